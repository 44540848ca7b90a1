// The skin file REVORIVE9.INI beside the host program: the library windows' colours, the
// host's customisation texts, and the drive layer's switches of section [General].
#pragma once

#include <string>

#include "platform/base/types.h"

class CSkinColours {
public:
    // Reads every colour and customisation key of the file; a missing file or key gives
    // the defaults.
    CSkinColours();
    virtual ~CSkinColours() = default;

    COLORREF GetBkColor() const { return colours_[0]; }
    COLORREF GetTextColor() const { return colours_[1]; }
    COLORREF GetDarkColor() const { return colours_[2]; }
    COLORREF GetHighColor() const { return colours_[3]; }
    COLORREF GetDaoBtnColor() const { return colours_[4]; }
    COLORREF GetCloseBtnColor() const { return colours_[5]; }
    COLORREF GetToolTextDisableColor() const { return colours_[6]; }
    COLORREF GetToolTextNormalColor() const { return colours_[7]; }
    COLORREF GetToolTextHitColor() const { return colours_[8]; }
    COLORREF GetTextBtnDisableColor() const { return colours_[9]; }
    COLORREF GetTextBtnNormalColor() const { return colours_[10]; }
    COLORREF GetTextBtnHitColor() const { return colours_[11]; }
    COLORREF GetProgColor() const { return colours_[12]; }
    COLORREF GetProgFrameColor() const { return colours_[13]; }
    COLORREF GetMediaBarTextColor() const { return colours_[14]; }

    int GetCompanyCustum() const { return companyCustum_; }
    int GetAboutCustum() const { return aboutCustum_; }
    LPCSTR GetCompanyLink() const { return companyLink_; }
    LPCSTR GetCompanyMenu() const { return companyMenu_; }
    LPCSTR GetCompanyPopupString() const { return companyPopup_; }
    LPCSTR GetCompanyStatusString() const { return companyStatus_; }
    LPCSTR GetAboutString() const { return aboutString_; }
    COLORREF GetAboutTextColor() const { return aboutText_; }
    void GetAboutRect(int* left, int* top, int* right, int* bottom) const;

    // The integer value of a key of [General] in the skin file beside the module's
    // executable (the host program for a null module); 0 when missing.
    static int ReadGeneralFlag(HMODULE module, const char* key);
    // The same for the skin file in a given folder (with its trailing separator); the drive
    // layer reads its switches (UseDeviceInq, UseCDRVLDRV) through it.
    static int ReadGeneralFlagIn(const std::string& folder, const char* key);
    // 1 when a key of the second section ("Switch") is non-zero, else 0.
    static int ReadSectionFlag(const char* key);
    // The skin file's path: in the folder set for tests, else beside the host program.
    static std::string SkinPath();
    // Tests point the skin file's folder elsewhere; empty restores the host program's folder.
    static void SetSkinFolder(const std::string& folder);

    // Drawing hooks of host skins, fourteen of them. This library draws nothing in any of
    // them and answers a fixed value: 1 (drawn) for eleven, 0 for the three whose callers
    // paint for themselves on 0 (background, frame, progress bar), so its windows paint
    // themselves there.
    virtual int DrawBackground(void* dc, const RECT* rect) { (void)dc, (void)rect; return 0; }
    virtual int DrawFrame(void* dc, const RECT* rect) { (void)dc, (void)rect; return 0; }
    virtual int DrawProgress(void* dc, const RECT* rect, int percent) { (void)dc, (void)rect, (void)percent; return 0; }
    virtual int DrawItem(HWND window, void* item) { (void)window, (void)item; return 1; }
    virtual int DrawButton(void* dc, const RECT* rect, UINT state) { (void)dc, (void)rect, (void)state; return 1; }
    virtual int DrawCheckBox(void* dc, const RECT* rect, UINT state) { (void)dc, (void)rect, (void)state; return 1; }
    virtual int DrawCaption(void* dc, const RECT* rect, LPCSTR text) { (void)dc, (void)rect, (void)text; return 1; }
    virtual int DrawLabel(void* dc, const RECT* rect, LPCSTR text) { (void)dc, (void)rect, (void)text; return 1; }
    virtual int DrawListItem(void* dc, const RECT* rect, int index) { (void)dc, (void)rect, (void)index; return 1; }
    virtual int DrawHeader(void* dc, const RECT* rect, int column) { (void)dc, (void)rect, (void)column; return 1; }
    virtual int DrawMenuItem(void* dc, const RECT* rect, void* item) { (void)dc, (void)rect, (void)item; return 1; }
    virtual int DrawScrollBar(void* dc, const RECT* rect, int bar) { (void)dc, (void)rect, (void)bar; return 1; }
    virtual int DrawTab(void* dc, const RECT* rect, int index) { (void)dc, (void)rect, (void)index; return 1; }
    virtual int DrawToolTip(void* dc, const RECT* rect, LPCSTR text) { (void)dc, (void)rect, (void)text; return 1; }

private:
    COLORREF colours_[15];
    int companyCustum_ = 0;
    char companyLink_[270] = {};
    char companyMenu_[270] = {};
    char companyPopup_[270] = {};
    char companyStatus_[270] = {};
    int aboutCustum_ = 0;
    char aboutString_[270] = {};
    COLORREF aboutText_ = 0;
    int aboutRect_[4] = {};
};

// CEditControlBaseDlg: the strip of controls the menu editor shows below its canvas for the
// object being edited. The base owns what every strip shares: the background music of the
// edited page (switch, file, browse, play and stop in one place, play length, volume pop-up),
// the confirmed request to delete the page's selected button, a progress window for long
// additions and the hooks the menu editor calls. The derived strips (menu page, chapter menu,
// music menu, music entry) fill the hooks; the base is never shown on its own.
#pragma once

#include <vector>

#include "app/dialogs/progress_dlg.h"
#include "app/ui/bmp_button.h"
#include "app/ui/filename_edit.h"
#include "platform/gui/afx/afxwin.h"
#include "platform/gui/afx/afxcmn.h"

class CDVDMenu;
class CVolumeDialog;

class CEditControlBaseDlg : public CDialog {
public:
    // The strips' kinds: the menu editor replaces its strip only when the kind changes.
    enum { KIND_MENU = 0, KIND_CHAPTER = 1, KIND_MUSIC_MENU = 2, KIND_MUSIC_ENTRY = 3, KIND_NONE = 4 };

    // Where the menu editor places a strip, and its size.
    static constexpr int kStripX = 12, kStripY = 542, kStripWidth = 687, kStripHeight = 150;

    // Runs an open-file dialog with `filter` and `flags` (OFN_ALLOWMULTISELECT asks for the
    // program's many-file dialog); fills the chosen paths in the dialog's order. Tests put
    // their own runner in place of the dialogs.
    using FileDialogRunner = BOOL (*)(CWnd* owner, const CString& filter, DWORD flags, std::vector<CString>* paths);
    static FileDialogRunner s_fileDialogRunner;

    CEditControlBaseDlg();
    ~CEditControlBaseDlg() override;

    // ---- Hooks of the menu editor, in slot order ----
    virtual void SelectChapter(int index) { (void)index; }
    // Asks 13118 and sends "Delete Item From Menu" (page, selected button) to the parent.
    virtual void DeleteSelectedItem();
    // Stops and closes the page's music preview (nothing while the strip is hidden).
    virtual void StopBGM();
    // The switch and the length row into every page of the edited menu.
    virtual void ApplyBGMSettings();
    virtual void SyncListSelection() {}
    virtual void SetEditItem(CDVDMenu* item, BOOL recalc);
    virtual void ClearEditItem() { m_pEditItem = nullptr; }
    virtual void PrepareEditItem(CDVDMenu* item) { (void)item; }
    virtual void RefreshList() {}
    // Stores the owner and creates the strip from template 10104 as its child.
    virtual BOOL Create(CWnd* owner);

    // ---- For the derived strips ----
    void ShowBGMControls(BOOL show);
    void SetBGMEnabled(BOOL enabled, BOOL recalc);
    // Sets the progress window's caption (when given), advances its bar and pumps messages;
    // FALSE when the user cancelled.
    BOOL UpdateProgress(const wchar_t* caption, int percent);
    void HideProgress();

    int GetDialogKind() const { return m_nDialogKind; }
    CDVDMenu* GetEditItem() const { return m_pEditItem; }
    CWnd* GetOwnerWnd() const { return m_pOwner; }

    // Row of the length combo for a stored play length (-1: none), and the length of a row.
    static int LengthRowOf(int seconds);
    static int LengthOfRow(int row);
    // "(" + list + ")|" + list + "|" of a type table, each "*" + type, "; " between them.
    static CString BuildTypeFilter(const std::vector<LPCWSTR>& types);
    // The page's whole chain as the model walks it: the first page and its followers.
    static std::vector<CDVDMenu*> PagesOf(CDVDMenu* page);

    CBmpMaskButton m_btnVolume;
    CBmpButton m_btnBrowse;
    CBmpMaskButton m_btnStop;
    CComboBox m_cmbLength;
    CBmpMaskButton m_btnPlay;
    CFilenameEdit m_edtFile;
    CBmpToggleButton m_btnBgm;
    CToolTipCtrl m_toolTip;
    CProgressDlg m_progress;
    CVolumeDialog* m_pVolumeDlg = nullptr;

    BOOL PreTranslateMessage(MSG* pMsg) override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

    // The project's disc size is estimated anew; the page is marked modified.
    void RecalcSize();
    void MarkModified();
    // The program's message box with OK only, a string formatted with one number.
    static void ShowFormatted(UINT id, int value);
    // Tiles the first pixel column of a bitmap across `width`.
    static void TileColumns(CDC* dc, UINT id, int width, int height);
    static void DrawBitmapId(CDC* dc, UINT id, int x, int y, int width, int height);
    // The music panel: 15109 while the switch is on, 15723 while it is off.
    void DrawMusicPanel(CDC* dc);
    // Sets the chosen or dropped path as the music of every page; FALSE when refused.
    BOOL SetMusicFile(LPCWSTR path);
    // Posts a caption drag to the window `levels` parents up.
    void DragWindowUp(int levels, CPoint point);

    void OnBnClickedBgm();
    void OnBnClickedPlay();
    void OnBnClickedStop();
    void OnBnClickedBrowse();
    void OnBnClickedVolume();
    void OnCbnSelchangeBgmLength();
    LRESULT OnChangedFile(WPARAM path, LPARAM);
    LRESULT OnVolumeSet(WPARAM level, LPARAM);
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnDestroy();

    CDVDMenu* m_pEditItem = nullptr;
    CWnd* m_pOwner = nullptr;
    int m_nDialogKind = KIND_NONE;

    DECLARE_MESSAGE_MAP()
};

// The menu and music templates: where they live, how they are found, loaded, ordered and
// looked up. Templates live in <program folder>\MainTemplate\<type folder>\<template>\.
//
// CTemplateManager holds every template of one type, ordered by Index. CRootTemplate holds one
// manager per loaded type and the current selection (menu kind, template Index, pattern), and
// answers every template question from the selected template, or with a fixed default when
// there is none. The rest of the program asks through CRootTemplate only.
#pragma once

#include <string>
#include <vector>

#include "app/model/template.h"
#include "platform/base/cstring.h"
#include "platform/base/types.h"

class IModelOwner;

class CTemplateManager {
public:
    explicit CTemplateManager(int type);
    virtual ~CTemplateManager();
    CTemplateManager(const CTemplateManager&) = delete;
    CTemplateManager& operator=(const CTemplateManager&) = delete;

    // The type folder of a type code ("MenuTemplate", "MusicTemplate", "CalendarTemplate"), or
    // an empty string for a code without one.
    static LPCWSTR GetTypeFolderName(int type);
    // The folder that holds the type folders: "<program folder>\MainTemplate" unless another
    // folder was set (a null or empty folder restores the default).
    static void SetTemplateRoot(LPCWSTR folder);
    static std::wstring GetTemplateRoot();

    // Scans the type folder of `type`; 0 when at least one template loaded, −1 otherwise.
    int Load(int type);
    // Loads every sub-folder of `folder` as a template of `type`, skipping ".", "..", ".svn"
    // and plain files; the templates that load are kept, ordered by ascending Index (equal
    // Indexes keep the order of their folder names). Returns their number.
    int ScanFolder(int type, LPCWSTR folder);
    // Forgets the folder and deletes every template.
    void Clear();

    int GetType() const { return m_nType; }
    int GetCount() const { return static_cast<int>(m_templates.size()); }
    // The folder scanned last, with a trailing "\" (empty when it could not be listed).
    const std::wstring& GetFolder() const { return m_strFolder; }
    // The template at a list position, or null outside 0..count − 1.
    CTemplate* GetAt(int position) const;
    // The first template in list order with that Index, or null.
    CTemplate* FindByIndex(int index) const;

    // The values of the template with an Index; FALSE (out-parameter untouched) when no
    // template has it.
    BOOL GetMenuTitleFont(int index, LOGFONTW& font) const;
    BOOL GetMenuTitleColor(int index, COLORREF& color) const;
    BOOL GetMenuTitleAlignment(int index, int& alignment) const;
    BOOL GetMenuTitleShadow(int index, int& shadow) const;
    BOOL GetButtonTitleFont(int index, LOGFONTW& font) const;
    BOOL GetButtonTitleColor(int index, COLORREF& color) const;
    BOOL GetButtonTitleAlignment(int index, int& alignment) const;
    BOOL GetButtonTitleShadow(int index, int& shadow) const;
    BOOL GetMenuTitlePos(int index, POINT& point) const;
    BOOL GetButtonTitlePos(int index, POINT& point) const;
    BOOL GetActionColor(int index, COLORREF& color) const;
    BOOL GetSelectColor(int index, COLORREF& color) const;
    BOOL GetContentRect(int index, RECT& rect) const;
    BOOL GetReturnPos(int index, POINT& point) const;
    BOOL GetButtonPos(int index, POINT& point, int column, int row) const;
    BOOL GetBackgroundPath(int index, CString& path) const;
    BOOL GetFramePath(int index, CString& path) const;
    BOOL GetFrameMaskPath(int index, CString& path) const;
    BOOL GetShapeMaskPath(int index, CString& path) const;
    BOOL GetSelectMaskPath(int index, CString& path) const;
    BOOL GetReturnPath(int index, CString& path) const;
    BOOL GetReturnMaskPath(int index, CString& path) const;
    BOOL GetReturnSelectMaskPath(int index, CString& path) const;
    BOOL GetTemplateName(int index, CString& name) const;

    // The template Index that the editor's template chooser keeps for its own use.
    int m_nChooserIndex = 0;

protected:
    BOOL GetStyle(int index, int which, TEMPLATE_TEXT_STYLE& style) const;
    BOOL GetPath(int index, int picture, CString& path) const;

    int m_nType = -1;
    int m_nCount = 0;
    std::wstring m_strFolder;
    std::vector<CTemplate*> m_templates;
};

// Menu kinds the owners select, and the manager slot each one uses.
enum {
    TEMPLATE_KIND_MENU = 0,        // ordinary menus: slot 0, the menu templates
    TEMPLATE_KIND_MUSICMENU = 1,   // music menu pages: slot 1, the music templates
    TEMPLATE_KIND_MUSICENTRY = 2,  // music entry pages: slot 1
    TEMPLATE_KIND_CALENDAR = 3,    // slot 3, which is never loaded
};

class CRootTemplate {
public:
    // `owner` is told when a type has no template and answers the font queries without one.
    explicit CRootTemplate(IModelOwner* owner = nullptr);
    virtual ~CRootTemplate();
    CRootTemplate(const CRootTemplate&) = delete;
    CRootTemplate& operator=(const CRootTemplate&) = delete;

    // A loaded manager of `type`, or null (after telling the owner) when the type has no
    // usable template.
    CTemplateManager* CreateManager(int type);

    // Loads the menu templates (slot 0), then the music templates (slot 1). 1 on success, 0
    // when a type has no usable template (the managers made before stay). The first manager
    // becomes current, with template Index 0.
    int LoadTemplates();
    // Makes the kind's slot current and records kind and slot; an unknown kind keeps the
    // current manager. Returns the current manager (null when the slot holds none).
    CTemplateManager* SelectKind(int kind);
    // Records the pattern number and makes it the current template's pattern (menu templates;
    // a number outside the patterns that read keeps the current one).
    void SelectPattern(int number);

    int GetManagerCount() const { return static_cast<int>(m_managers.size()); }
    int GetCurrentPatternNumber() const { return m_nCurPattern; }
    int GetManagerSlot() const { return m_nManagerSlot; }
    // The first template of the current manager with the current Index, or null.
    CTemplate* GetCurrentTemplate() const;

    // Queries: the value of the current template, or the default when there is none.
    LOGFONTW& GetMenuTitleFont(LOGFONTW& font) const;
    COLORREF GetMenuTitleColor() const;
    int GetMenuTitleAlignment() const;
    int GetMenuTitleShadow() const;
    LOGFONTW& GetButtonTitleFont(LOGFONTW& font) const;
    COLORREF GetButtonTitleColor() const;
    int GetButtonTitleAlignment() const;
    int GetButtonTitleShadow() const;
    LOGFONTW& GetMusicNameFont(LOGFONTW& font) const;
    COLORREF GetMusicNameColor() const;
    int GetMusicNameAlignment() const;
    LOGFONTW& GetOtherTextFont(LOGFONTW& font) const;
    COLORREF GetOtherTextColor() const;
    int GetOtherTextAlignment() const;
    COLORREF GetActionColor() const;
    COLORREF GetSelectColor() const;
    int IsMovieMenu() const;
    RECT& GetContentRect(RECT& rect) const;
    POINT& GetMenuTitlePos(POINT& point) const;
    POINT& GetButtonTitlePos(POINT& point) const;
    int GetMenuTitleBasePos() const;
    int GetButtonTitleBasePos() const;
    POINT& GetReturnPos(POINT& point) const;
    // The point of `column` (from 0) in `row` (from 1); FALSE, with `point` untouched, when
    // there is no current template or no such point.
    BOOL GetButtonPos(POINT& point, int column, int row) const;
    POINT& GetMusicNamePos(POINT& point) const;
    POINT& GetArtistNamePos(POINT& point) const;
    POINT& GetMusicLengthPos(POINT& point) const;
    POINT& GetMemoPos(POINT& point) const;
    POINT& GetLeftArrowPos(POINT& point) const;
    POINT& GetRightArrowPos(POINT& point) const;
    POINT& GetMusicReturnPos(POINT& point) const;
    int GetMusicNameBaseTextPos() const;
    int GetArtistNameBaseTextPos() const;
    int GetMusicLengthBaseTextPos() const;
    int GetMemoBaseTextPos() const;
    // Picture paths: the template folder + the file name, or "NonName".
    CString& GetBackgroundPath(CString& path) const;
    CString& GetFramePath(CString& path) const;
    CString& GetFrameMaskPath(CString& path) const;
    CString& GetShapeMaskPath(CString& path) const;
    CString& GetSelectMaskPath(CString& path) const;
    CString& GetReturnPath(CString& path) const;
    CString& GetReturnMaskPath(CString& path) const;
    CString& GetReturnSelectMaskPath(CString& path) const;
    CString& GetEntryReturnPath(CString& path) const;
    CString& GetEntryReturnMaskPath(CString& path) const;
    CString& GetEntryReturnSelectMaskPath(CString& path) const;
    CString& GetLeftArrowPath(CString& path) const;
    CString& GetLeftArrowMaskPath(CString& path) const;
    CString& GetLeftArrowSelectMaskPath(CString& path) const;
    CString& GetRightArrowPath(CString& path) const;
    CString& GetRightArrowMaskPath(CString& path) const;
    CString& GetRightArrowSelectMaskPath(CString& path) const;
    // [Template] Name, or "NonName".
    CString& GetTemplateName(CString& name) const;

    // The selection, written directly by the owners.
    int m_nCurTemplateIndex = 0;
    int m_nMenuKind = 0;
    CTemplateManager* m_pCurManager = nullptr;
    // The owner: its messages, and its font, which answers the font queries without a
    // template (an empty font without an owner or its font).
    IModelOwner* m_pOwner = nullptr;

protected:
    LOGFONTW& GetFont(int which, LOGFONTW& font) const;
    COLORREF GetColor(int which) const;
    int GetAlignment(int which) const;
    POINT& GetMusicPos(int which, POINT& point) const;
    int GetMusicBaseTextPos(int which) const;
    CString& GetPath(int picture, CString& path) const;

    int m_nCurPattern = 0;
    int m_nManagerSlot = 0;
    std::vector<CTemplateManager*> m_managers;
};

// File-kind tests on an extension with its dot (".bmp"), ignoring the case of A–Z.
BOOL IsPictureFile(LPCWSTR extension);  // .bmp .jpg .jpeg
BOOL IsMovieFile(LPCWSTR extension);    // .avi .mpg .mpeg .m1v .m2p .m2v
BOOL IsSoundFile(LPCWSTR extension);    // .wav .wave .aif .aiff .mp3 .mp2
// The movie kinds the movie file dialogs list, in their order: the six above, then the other
// containers the media probe reads (.mp4 .m4v .mov .mkv .webm .ts .mts .wmv .flv).
const std::vector<LPCWSTR>& MovieDialogExtensions();

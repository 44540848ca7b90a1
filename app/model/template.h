// One template folder in memory: its bitmap set, its definition file Template.ini and its
// patterns. A template is loaded once and never written back.
#pragma once

#include <string>
#include <vector>

#include "app/model/pattern.h"
#include "platform/base/types.h"
#include "platform/gui/gdi/gdi.h"

// Template types, which are also the codes of the type folders under MainTemplate.
enum {
    TEMPLATE_TYPE_MENU = 0,
    TEMPLATE_TYPE_MUSIC = 1,
    TEMPLATE_TYPE_CALENDAR = 3,
};

// The four text styles a template defines.
enum {
    TEMPLATE_TEXT_MENUTITLE = 0,    // [MenuTitle]
    TEMPLATE_TEXT_BUTTONTITLE,      // [ButtonTitle]
    TEMPLATE_TEXT_MUSICNAME,        // [MusicName], music templates
    TEMPLATE_TEXT_OTHERTEXT,        // [OtherText], music templates
    TEMPLATE_TEXT_COUNT
};

// The pictures of a template folder, in the order of the facade's path queries.
enum {
    TEMPLATE_PIC_BACKGROUND = 0,
    TEMPLATE_PIC_FRAME,
    TEMPLATE_PIC_FRAMEMASK,
    TEMPLATE_PIC_SHAPEMASK,
    TEMPLATE_PIC_SELECTMASK,
    TEMPLATE_PIC_RETURN,
    TEMPLATE_PIC_RETURNMASK,
    TEMPLATE_PIC_RETURNSELECTMASK,
    TEMPLATE_PIC_ENTRYRETURN,
    TEMPLATE_PIC_ENTRYRETURNMASK,
    TEMPLATE_PIC_ENTRYRETURNSELECTMASK,
    TEMPLATE_PIC_LEFTARROW,
    TEMPLATE_PIC_LEFTARROWMASK,
    TEMPLATE_PIC_LEFTARROWSELECTMASK,
    TEMPLATE_PIC_RIGHTARROW,
    TEMPLATE_PIC_RIGHTARROWMASK,
    TEMPLATE_PIC_RIGHTARROWSELECTMASK,
    TEMPLATE_PIC_COUNT
};

// Most patterns a menu template may declare. A larger Pattern_num rejects the template: the
// loader and the pattern chooser go through every declared pattern.
constexpr int TEMPLATE_MAX_PATTERNS = 99;

// One text style: font, colour (0x00BBGGRR), alignment and shadow flag.
struct TEMPLATE_TEXT_STYLE {
    LOGFONTW font;
    COLORREF color;
    int alignment;
    int shadow;
};

class CTemplate {
public:
    CTemplate();
    virtual ~CTemplate();
    CTemplate(const CTemplate&) = delete;
    CTemplate& operator=(const CTemplate&) = delete;

    // The file name of one picture (TEMPLATE_PIC_*), or null.
    static LPCWSTR GetPictureFileName(int picture);

    // Checks the required pictures of the type, then reads folder\Template.ini. TRUE when the
    // template is usable; the folder is kept with one trailing "\".
    BOOL Load(int type, LPCWSTR folder);
    // Reads the template-level keys and the patterns; FALSE at the first missing or empty key.
    BOOL ReadDefinition(LPCWSTR iniPath);
    // Reads Pattern_num menu patterns, keeping those that read; always TRUE.
    BOOL LoadPatterns(LPCWSTR iniPath, int count);
    // Reads the music pattern; FALSE when it does not read.
    BOOL LoadMusicPattern(LPCWSTR iniPath);
    void ClearPatterns();

    // A menu template makes the pattern at `position` current; a position outside the list
    // keeps the current pattern. Other types ignore it.
    void SelectPattern(int position);

    int GetType() const { return m_nType; }
    const std::wstring& GetName() const { return m_strName; }
    const std::wstring& GetFolder() const { return m_strFolder; }
    double GetVersion() const { return m_dVersion; }
    // Pattern_num as read, not the number of patterns that read.
    int GetPatternCount() const { return m_nPatternNum; }
    int GetLoadedPatternCount() const { return static_cast<int>(m_patterns.size()); }
    const CPattern* GetPatternAt(int position) const;
    const CPattern* GetCurrentPattern() const { return m_pCurPattern; }
    const CMusicPattern* GetMusicPattern() const { return m_pCurMusicPattern; }

    // TEMPLATE_TEXT_*; the menu title's style for another value.
    const TEMPLATE_TEXT_STYLE& GetTextStyle(int which) const;
    COLORREF GetSelectColor() const { return m_crSelect; }
    COLORREF GetActionColor() const { return m_crAction; }
    RECT GetContentRect() const { return m_rcContent; }
    // MovieMenu of a menu template, 0 for the other types.
    int IsMovieMenu() const { return m_nType == TEMPLATE_TYPE_MENU ? m_nMovieMenu : 0; }
    // Folder + file name of a picture; FALSE for an unknown picture.
    BOOL GetPicturePath(int picture, std::wstring& path) const;

    // Pattern values: from the current pattern of a menu template, from the music pattern of a
    // music template. FALSE (out-parameter untouched) when the template has no such pattern.
    BOOL GetMenuTitlePos(POINT& point) const;
    BOOL GetButtonTitlePos(POINT& point) const;
    BOOL GetMenuTitleBasePos(int& code) const;
    BOOL GetButtonTitleBasePos(int& code) const;
    BOOL GetReturnPos(POINT& point) const;
    BOOL GetButtonPos(POINT& point, int column, int row) const;
    // Music entry page values (MUSICPOS_*, MUSICTEXT_*) of a music template's pattern.
    BOOL GetMusicPos(int which, POINT& point) const;
    BOOL GetMusicBaseTextPos(int which, int& code) const;

    // [Template] Index; the key by which the facade and the menus name the template.
    int m_nIndex = -1;

protected:
    const CButtonLayout* GetLayout() const;
    BOOL ReadTextStyle(const class CTemplateIni& ini, LPCWSTR section, TEMPLATE_TEXT_STYLE& style);

    int m_nType = TEMPLATE_TYPE_MENU;
    std::wstring m_strFolder;
    std::wstring m_strName;
    double m_dVersion = 0.0;
    TEMPLATE_TEXT_STYLE m_styles[TEMPLATE_TEXT_COUNT];
    COLORREF m_crSelect = 0;
    COLORREF m_crAction = 0;
    RECT m_rcContent{};
    int m_nPatternNum = 0;
    int m_nMovieMenu = 0;
    std::vector<CPattern*> m_patterns;
    const CPattern* m_pCurPattern = nullptr;
    std::vector<CMusicPattern*> m_musicPatterns;
    const CMusicPattern* m_pCurMusicPattern = nullptr;
};

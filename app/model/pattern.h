// Button layouts of the templates. A menu pattern (CPattern) is one layout of a menu page,
// read from [ButtonInfo<n>] of Template.ini; a music pattern (CMusicPattern) lays out the
// music menu page ([ButtonInfo]) and the music entry page ([MusicButtonInfo]).
//
// Coordinates are pixels of the 640 × 480 menu canvas. Row r of the row table lists the
// top-left corners of the r buttons of a page that holds r buttons.
#pragma once

#include <string>
#include <vector>

#include "platform/base/types.h"

class CTemplateIni;

// Most rows a layout can hold (a music pattern's count).
constexpr int PATTERN_MAX_ROWS = 16;

// What a menu pattern and a music pattern share: the [ButtonInfo] values.
class CButtonLayout {
public:
    CButtonLayout() = default;
    virtual ~CButtonLayout() = default;

    const std::wstring& GetFolder() const { return m_strFolder; }
    int GetRowCount() const { return m_nRowCount; }
    POINT GetMenuTitlePos() const { return m_ptMenuTitle; }
    POINT GetButtonTitlePos() const { return m_ptButtonTitle; }
    int GetMenuTitleBasePos() const { return m_nMenuTitleBase; }
    int GetButtonTitleBasePos() const { return m_nButtonTitleBase; }
    POINT GetReturnPos() const { return m_ptReturn; }
    // The point at `column` (from 0) of `row` (from 1). FALSE, with `point` untouched, for a
    // row outside 1..row count or a column outside 0..row − 1.
    BOOL GetButtonPos(POINT& point, int column, int row) const;

protected:
    // Reads MenuTitlePos, ButtonTitlePos, the two base codes, ButtonPos_01 up to the row count
    // and ReturnPos from `section`.
    BOOL ReadButtonInfo(const CTemplateIni& ini, LPCWSTR section);
    void ClearRows();
    // The folder of a Template.ini path, ending in "\".
    static std::wstring FolderOf(const std::wstring& iniPath);

    std::wstring m_strFolder;
    POINT m_ptMenuTitle{};
    POINT m_ptButtonTitle{};
    int m_nMenuTitleBase = 0;
    int m_nButtonTitleBase = 0;
    int m_nRowCount = 6;
    std::vector<POINT> m_rows[PATTERN_MAX_ROWS];
    POINT m_ptReturn{};
};

// One layout of a menu template, with its chooser picture Pattern<n>.bmp.
class CPattern : public CButtonLayout {
public:
    CPattern() = default;
    ~CPattern() override = default;

    // Reads pattern position `position` (from 0) of the Template.ini at `iniPath`: the picture
    // Pattern<position + 1>.bmp must exist beside it and [ButtonInfo<position + 1>] must hold
    // every key. Six rows, sixteen for template type 1.
    BOOL Read(int templateType, int position, LPCWSTR iniPath);
    // Empties the rows and the folder.
    void Clear();
};

// Text points of a music entry page.
enum {
    MUSICPOS_MUSICNAME = 0,
    MUSICPOS_ARTISTNAME,
    MUSICPOS_MUSICLENGTH,
    MUSICPOS_MEMO,
    MUSICPOS_LEFTARROW,
    MUSICPOS_RIGHTARROW,
    MUSICPOS_RETURN,
    MUSICPOS_COUNT
};
// Texts of a music entry page that carry a base code.
enum {
    MUSICTEXT_MUSICNAME = 0,
    MUSICTEXT_ARTISTNAME,
    MUSICTEXT_MUSICLENGTH,
    MUSICTEXT_MEMO,
    MUSICTEXT_COUNT
};

// The one layout of a music template.
class CMusicPattern : public CButtonLayout {
public:
    CMusicPattern() { m_nRowCount = PATTERN_MAX_ROWS; }
    ~CMusicPattern() override = default;

    // Reads [ButtonInfo] (sixteen rows) and [MusicButtonInfo] of the Template.ini at `iniPath`.
    BOOL Read(LPCWSTR iniPath);
    // Empties the rows and sets the return points, the menu title point and the music entry
    // page's points to 0.
    void Clear();

    // One of MUSICPOS_*; (0, 0) for another value.
    POINT GetMusicPos(int which) const;
    // One of MUSICTEXT_*; 4 (centred) for another value.
    int GetBaseTextPos(int which) const;

private:
    POINT m_points[MUSICPOS_COUNT]{};
    int m_bases[MUSICTEXT_COUNT]{};
};

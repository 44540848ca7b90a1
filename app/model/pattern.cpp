#include "app/model/pattern.h"

#include <cstdio>

#include "app/base/multi_util.h"
#include "app/model/template_ini.h"

BOOL CButtonLayout::GetButtonPos(POINT& point, int column, int row) const {
    if (row < 1 || row > m_nRowCount || row > PATTERN_MAX_ROWS) return FALSE;
    const std::vector<POINT>& points = m_rows[row - 1];
    if (column < 0 || column >= row || column >= static_cast<int>(points.size())) return FALSE;
    point = points[static_cast<size_t>(column)];
    return TRUE;
}

BOOL CButtonLayout::ReadButtonInfo(const CTemplateIni& ini, LPCWSTR section) {
    if (!ini.GetPoint(section, L"MenuTitlePos", m_ptMenuTitle)) return FALSE;
    if (!ini.GetPoint(section, L"ButtonTitlePos", m_ptButtonTitle)) return FALSE;
    if (!ini.GetInt(section, L"MenuTitleBasePos", m_nMenuTitleBase)) return FALSE;
    if (!ini.GetInt(section, L"ButtonTitleBasePos", m_nButtonTitleBase)) return FALSE;
    for (int r = 1; r <= m_nRowCount; ++r) {
        wchar_t key[32];
        swprintf(key, 32, L"%ls_%02d", L"ButtonPos", r);
        int values[2 * PATTERN_MAX_ROWS] = {};
        if (!ini.GetIntList(section, key, values, 2 * r)) return FALSE;
        std::vector<POINT>& row = m_rows[r - 1];
        row.clear();
        for (int c = 0; c < r; ++c) row.push_back(POINT{values[2 * c], values[2 * c + 1]});
    }
    return ini.GetPoint(section, L"ReturnPos", m_ptReturn);
}

void CButtonLayout::ClearRows() {
    for (auto& row : m_rows) row.clear();
}

std::wstring CButtonLayout::FolderOf(const std::wstring& iniPath) {
    const size_t cut = iniPath.find_last_of(L"\\/");
    return cut == std::wstring::npos ? std::wstring() : iniPath.substr(0, cut) + L"\\";
}

BOOL CPattern::Read(int templateType, int position, LPCWSTR iniPath) {
    if (!iniPath || !*iniPath || position < 0) return FALSE;
    Clear();
    m_nRowCount = templateType == 1 ? PATTERN_MAX_ROWS : 6;
    const std::wstring folder = FolderOf(iniPath);
    const std::wstring picture = folder + L"Pattern" + std::to_wstring(position + 1) + L".bmp";
    if (!N_MultiUtil::PathExists(picture.c_str())) return FALSE;
    const std::wstring section = L"ButtonInfo" + std::to_wstring(position + 1);
    if (!ReadButtonInfo(CTemplateIni(iniPath), section.c_str())) return FALSE;
    m_strFolder = folder;
    return TRUE;
}

void CPattern::Clear() {
    ClearRows();
    m_strFolder.clear();
}

BOOL CMusicPattern::Read(LPCWSTR iniPath) {
    if (!iniPath || !*iniPath) return FALSE;
    Clear();
    m_nRowCount = PATTERN_MAX_ROWS;
    const CTemplateIni ini(iniPath);
    if (!ReadButtonInfo(ini, L"ButtonInfo")) return FALSE;
    const LPCWSTR section = L"MusicButtonInfo";
    if (!ini.GetPoint(section, L"MusicNamePos", m_points[MUSICPOS_MUSICNAME])) return FALSE;
    if (!ini.GetInt(section, L"MusicNameBaseTextPos", m_bases[MUSICTEXT_MUSICNAME])) return FALSE;
    if (!ini.GetPoint(section, L"ArtistNamePos", m_points[MUSICPOS_ARTISTNAME])) return FALSE;
    if (!ini.GetInt(section, L"ArtistNameBaseTextPos", m_bases[MUSICTEXT_ARTISTNAME])) return FALSE;
    if (!ini.GetPoint(section, L"MusicLengthPos", m_points[MUSICPOS_MUSICLENGTH])) return FALSE;
    if (!ini.GetInt(section, L"MusicLengthBaseTextPos", m_bases[MUSICTEXT_MUSICLENGTH])) return FALSE;
    if (!ini.GetPoint(section, L"MemoPos", m_points[MUSICPOS_MEMO])) return FALSE;
    if (!ini.GetInt(section, L"MemoBaseTextPos", m_bases[MUSICTEXT_MEMO])) return FALSE;
    if (!ini.GetPoint(section, L"LeftArrowPos", m_points[MUSICPOS_LEFTARROW])) return FALSE;
    if (!ini.GetPoint(section, L"RightArrowPos", m_points[MUSICPOS_RIGHTARROW])) return FALSE;
    if (!ini.GetPoint(section, L"ReturnPos", m_points[MUSICPOS_RETURN])) return FALSE;
    m_strFolder = FolderOf(iniPath);
    return TRUE;
}

void CMusicPattern::Clear() {
    ClearRows();
    m_ptReturn = POINT{};
    m_ptMenuTitle = POINT{};
    for (auto& p : m_points) p = POINT{};
}

POINT CMusicPattern::GetMusicPos(int which) const {
    return which >= 0 && which < MUSICPOS_COUNT ? m_points[which] : POINT{};
}

int CMusicPattern::GetBaseTextPos(int which) const {
    return which >= 0 && which < MUSICTEXT_COUNT ? m_bases[which] : 4;
}

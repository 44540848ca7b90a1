/*
 * Loads a template folder into memory and answers queries about it. Load tests the bitmaps its
 * type requires, then ReadDefinition takes names, colours, text styles and patterns from
 * Template.ini through CTemplateIni, giving up at the first required value it cannot read.
 * Patterns are owned here as raw pointers, and the current-pattern members only point into those
 * lists, so ClearPatterns frees and resets them together. The position getters go through
 * GetLayout, which picks the pattern by template type, and report FALSE until one is current.
 */
#include "app/model/template.h"

#include <cstdint>
#include <cwchar>

#include "app/base/multi_util.h"
#include "app/model/template_ini.h"

namespace {

// Indexed by TEMPLATE_PIC_*, so the order must follow that enum exactly. An enum value added
// without a name here would leave a null entry, which GetPictureFileName returns like an unknown
// picture.
const LPCWSTR kPictureNames[TEMPLATE_PIC_COUNT] = {
    L"Background.bmp",      L"Frame.bmp",           L"FrameMask.bmp",
    L"ShapeMask.bmp",       L"SelectMask.bmp",      L"Return.bmp",
    L"ReturnMask.bmp",      L"ReturnSelectMask.bmp", L"EntryReturn.bmp",
    L"EntryReturnMask.bmp", L"EntryReturnSelectMask.bmp", L"LeftArrow.bmp",
    L"LeftArrowMask.bmp",   L"LeftArrowSelectMask.bmp", L"RightArrow.bmp",
    L"RightArrowMask.bmp",  L"RightArrowSelectMask.bmp",
};

// The pictures every template must have, in the order they are tested.
const LPCWSTR kRequiredPictures[] = {
    L"Frame.bmp",  L"FrameMask.bmp",  L"ShapeMask.bmp",        L"SelectMask.bmp", L"Background.bmp",
    L"Return.bmp", L"ReturnMask.bmp", L"ReturnSelectMask.bmp", L"IconMiddle.bmp",
};
// What a music template must have besides.
const LPCWSTR kRequiredMusicPictures[] = {
    L"EntryReturn.bmp", L"EntryReturnMask.bmp",     L"EntryReturnSelectMask.bmp",
    L"LeftArrow.bmp",   L"LeftArrowMask.bmp",       L"LeftArrowSelectMask.bmp",
    L"RightArrow.bmp",  L"RightArrowMask.bmp",      L"RightArrowSelectMask.bmp",
};

// Strips every trailing slash of either kind from its own copy, so that Load can append exactly
// one: "Menu\01\/" becomes "Menu\01" and then "Menu\01\".
std::wstring WithoutTrailingSeparators(std::wstring path) {
    while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    return path;
}

// c0 + 256·c1 + 65 536·c2 + 16 777 216·c3, by arithmetic, so a component above 255 carries
// into the next one; the result keeps its low 32 bits.
BOOL ReadPackedColor(const CTemplateIni& ini, LPCWSTR key, COLORREF& color) {
    int c[4] = {};
    if (!ini.GetIntList(L"General", key, c, 4)) return FALSE;
    // The 64-bit terms keep large components from overflowing int. For 255,128,0,0 the sum is 255
    // + 32 768 = 33 023, or 0x000080FF; for 300,0,0,0 it is 0x0000012C, so red becomes 44 and
    // green 1.
    const int64_t sum = static_cast<int64_t>(c[0]) + 256LL * c[1] + 65536LL * c[2] + 16777216LL * c[3];
    color = static_cast<COLORREF>(static_cast<uint64_t>(sum) & 0xFFFFFFFFu);
    return TRUE;
}

BOOL ReadByte(const CTemplateIni& ini, LPCWSTR section, LPCWSTR key, BYTE& value) {
    int n = 0;
    if (!ini.GetInt(section, key, n)) return FALSE;
    // Only the low eight bits stay: 256 becomes 0 and -1 becomes 255.
    value = static_cast<BYTE>(static_cast<unsigned>(n) & 0xFFu);
    return TRUE;
}

}  // namespace

CTemplate::CTemplate() {
    // TEMPLATE_TEXT_STYLE has no default member values, so without this loop GetTextStyle would
    // hand out indeterminate data before a definition is read.
    for (auto& style : m_styles) style = TEMPLATE_TEXT_STYLE{};
}

CTemplate::~CTemplate() { ClearPatterns(); }

LPCWSTR CTemplate::GetPictureFileName(int picture) {
    return picture >= 0 && picture < TEMPLATE_PIC_COUNT ? kPictureNames[picture] : nullptr;
}

BOOL CTemplate::Load(int type, LPCWSTR folder) {
    // Set before anything is read, because ReadDefinition branches on the type.
    m_nType = type;
    if (!folder || !*folder) return FALSE;
    const std::wstring directory = WithoutTrailingSeparators(folder) + L"\\";
    for (LPCWSTR name : kRequiredPictures)
        if (!N_MultiUtil::PathExists((directory + name).c_str())) return FALSE;
    if (type == TEMPLATE_TYPE_MUSIC)
        for (LPCWSTR name : kRequiredMusicPictures)
            if (!N_MultiUtil::PathExists((directory + name).c_str())) return FALSE;
    const std::wstring ini = directory + L"Template.ini";
    if (!N_MultiUtil::PathExists(ini.c_str()) || !ReadDefinition(ini.c_str())) return FALSE;
    if (type == TEMPLATE_TYPE_MENU) {
        // A menu is always laid out by a pattern, so a menu template needs one that reads.
        if (m_patterns.empty()) return FALSE;
        m_pCurPattern = nullptr;
        // Position 0 is the first pattern that read, not necessarily the first declared: if
        // pattern 0 fails and pattern 1 reads, pattern 1 becomes current.
        SelectPattern(0);
    }
    // Stored only once everything has passed; a Load that fails returns earlier and leaves the
    // previous folder string in place.
    m_strFolder = directory;
    return TRUE;
}

BOOL CTemplate::ReadTextStyle(const CTemplateIni& ini, LPCWSTR section, TEMPLATE_TEXT_STYLE& style) {
    // Clears leftovers from an earlier read. A key that fails further down returns at once, so the
    // style then holds the values read so far and zeros elsewhere.
    style = TEMPLATE_TEXT_STYLE{};
    int color = 0;
    if (!ini.GetInt(section, L"FontColor", color)) return FALSE;
    // A single decimal number here, unlike the four-part colours of ReadPackedColor: 255 is pure
    // red, 65280 pure green.
    style.color = static_cast<COLORREF>(color);
    std::wstring face;
    if (!ini.GetString(section, L"FontFaceName", face)) return FALSE;
    // The face-name field holds 31 characters and its terminator; a longer name is cut.
    wcsncpy(style.font.lfFaceName, face.c_str(), LF_FACESIZE - 1);
    style.font.lfFaceName[LF_FACESIZE - 1] = 0;
    int n = 0;
    if (!ini.GetInt(section, L"FontHeight", n)) return FALSE;
    style.font.lfHeight = n;
    if (!ini.GetInt(section, L"FontWidth", n)) return FALSE;
    style.font.lfWidth = n;
    if (!ini.GetInt(section, L"FontEscapement", n)) return FALSE;
    style.font.lfEscapement = n;
    if (!ini.GetInt(section, L"FontOrientation", n)) return FALSE;
    style.font.lfOrientation = n;
    if (!ini.GetInt(section, L"FontWeight", n)) return FALSE;
    style.font.lfWeight = n;
    if (!ReadByte(ini, section, L"FontItalic", style.font.lfItalic)) return FALSE;
    if (!ReadByte(ini, section, L"FontUnderline", style.font.lfUnderline)) return FALSE;
    if (!ReadByte(ini, section, L"FontStrikeOut", style.font.lfStrikeOut)) return FALSE;
    if (!ReadByte(ini, section, L"FontCharSet", style.font.lfCharSet)) return FALSE;
    if (!ReadByte(ini, section, L"FontOutPrecision", style.font.lfOutPrecision)) return FALSE;
    if (!ReadByte(ini, section, L"FontClipPrecision", style.font.lfClipPrecision)) return FALSE;
    if (!ReadByte(ini, section, L"FontQuality", style.font.lfQuality)) return FALSE;
    if (!ReadByte(ini, section, L"FontPitchAndFamily", style.font.lfPitchAndFamily)) return FALSE;
    if (!ini.GetInt(section, L"Alignment", style.alignment)) return FALSE;
    return ini.GetInt(section, L"Shadow", style.shadow);
}

BOOL CTemplate::ReadDefinition(LPCWSTR iniPath) {
    if (!iniPath || !*iniPath) return FALSE;
    // Comes first so that a repeated read does not append to the old patterns; it also means that
    // a failed read has already dropped the old ones.
    ClearPatterns();
    const CTemplateIni ini(iniPath);

    if (!ini.GetString(L"Template", L"Name", m_strName)) return FALSE;
    std::wstring text;
    if (!ini.GetString(L"Template", L"Version", text)) return FALSE;
    m_dVersion = wcstod(text.c_str(), nullptr);
    // A missing or empty Index reads as −1, and a negative Index names no template.
    m_nIndex = -1;
    if (ini.GetString(L"Template", L"Index", text)) m_nIndex = CTemplateIni::ParseInt(text.c_str());
    if (m_nIndex < 0) return FALSE;

    if (!ReadPackedColor(ini, L"SelectColor", m_crSelect)) return FALSE;
    if (!ReadPackedColor(ini, L"ActionColor", m_crAction)) return FALSE;
    m_nPatternNum = 0;
    if (m_nType == TEMPLATE_TYPE_MENU) {
        if (!ini.GetInt(L"General", L"Pattern_num", m_nPatternNum)) return FALSE;
        // Only the upper bound is tested here. Zero or a negative count makes the LoadPatterns
        // loop run no times, and Load then rejects the menu template for its empty list.
        if (m_nPatternNum > TEMPLATE_MAX_PATTERNS) return FALSE;
        if (!ini.GetInt(L"General", L"MovieMenu", m_nMovieMenu)) return FALSE;
    }

    if (!ReadTextStyle(ini, L"MenuTitle", m_styles[TEMPLATE_TEXT_MENUTITLE])) return FALSE;
    if (!ReadTextStyle(ini, L"ButtonTitle", m_styles[TEMPLATE_TEXT_BUTTONTITLE])) return FALSE;
    int rect[4] = {};
    if (!ini.GetIntList(L"ButtonTitle", L"ContentRect", rect, 4)) return FALSE;
    m_rcContent = RECT{rect[0], rect[1], rect[2], rect[3]};

    if (m_nType != TEMPLATE_TYPE_MUSIC) return LoadPatterns(iniPath, m_nPatternNum);

    if (!ReadTextStyle(ini, L"MusicName", m_styles[TEMPLATE_TEXT_MUSICNAME])) return FALSE;
    if (!ReadTextStyle(ini, L"OtherText", m_styles[TEMPLATE_TEXT_OTHERTEXT])) return FALSE;
    // Every music query reads the music pattern, so a music template needs one.
    if (!LoadMusicPattern(iniPath)) return FALSE;
    m_pCurMusicPattern = m_musicPatterns.front();
    return TRUE;
}

BOOL CTemplate::LoadPatterns(LPCWSTR iniPath, int count) {
    for (int p = 0; p < count; ++p) {
        auto* pattern = new CPattern;
        // The declared number p goes to Read, but failures are dropped and the list closes up:
        // with a count of 3 and pattern 1 unreadable, positions 0 and 1 hold patterns 0 and 2,
        // while GetPatternCount still says 3.
        if (pattern->Read(m_nType, p, iniPath))
            m_patterns.push_back(pattern);
        else
            delete pattern;
    }
    return TRUE;
}

BOOL CTemplate::LoadMusicPattern(LPCWSTR iniPath) {
    auto* pattern = new CMusicPattern;
    if (!pattern->Read(iniPath)) {
        delete pattern;
        return FALSE;
    }
    m_musicPatterns.push_back(pattern);
    return TRUE;
}

void CTemplate::ClearPatterns() {
    for (CPattern* p : m_patterns) delete p;
    m_patterns.clear();
    // This pointed into the list just deleted; once it is null, GetLayout returns null instead of
    // a dangling pointer.
    m_pCurPattern = nullptr;
    for (CMusicPattern* p : m_musicPatterns) delete p;
    m_musicPatterns.clear();
    m_pCurMusicPattern = nullptr;
}

void CTemplate::SelectPattern(int position) {
    if (m_nType != TEMPLATE_TYPE_MENU) return;
    if (position < 0 || position >= static_cast<int>(m_patterns.size())) return;
    m_pCurPattern = m_patterns[static_cast<size_t>(position)];
}

const CPattern* CTemplate::GetPatternAt(int position) const {
    if (position < 0 || position >= static_cast<int>(m_patterns.size())) return nullptr;
    return m_patterns[static_cast<size_t>(position)];
}

const TEMPLATE_TEXT_STYLE& CTemplate::GetTextStyle(int which) const {
    return m_styles[which >= 0 && which < TEMPLATE_TEXT_COUNT ? which : TEMPLATE_TEXT_MENUTITLE];
}

BOOL CTemplate::GetPicturePath(int picture, std::wstring& path) const {
    const LPCWSTR name = GetPictureFileName(picture);
    if (!name) return FALSE;
    // Joins without a separator because Load keeps the trailing one in m_strFolder. Whether the
    // file exists is not checked: a menu template also gets a path for LeftArrow.bmp, which Load
    // tests only for music.
    path = m_strFolder + name;
    return TRUE;
}

// Gives the getters below one base-class view of either pattern kind. The result is null, and so
// FALSE from them, for other types and while no pattern is current.
const CButtonLayout* CTemplate::GetLayout() const {
    if (m_nType == TEMPLATE_TYPE_MENU) return m_pCurPattern;
    if (m_nType == TEMPLATE_TYPE_MUSIC) return m_pCurMusicPattern;
    return nullptr;
}

BOOL CTemplate::GetMenuTitlePos(POINT& point) const {
    const CButtonLayout* layout = GetLayout();
    if (!layout) return FALSE;
    point = layout->GetMenuTitlePos();
    return TRUE;
}

BOOL CTemplate::GetButtonTitlePos(POINT& point) const {
    const CButtonLayout* layout = GetLayout();
    if (!layout) return FALSE;
    point = layout->GetButtonTitlePos();
    return TRUE;
}

BOOL CTemplate::GetMenuTitleBasePos(int& code) const {
    const CButtonLayout* layout = GetLayout();
    if (!layout) return FALSE;
    code = layout->GetMenuTitleBasePos();
    return TRUE;
}

BOOL CTemplate::GetButtonTitleBasePos(int& code) const {
    const CButtonLayout* layout = GetLayout();
    if (!layout) return FALSE;
    code = layout->GetButtonTitleBasePos();
    return TRUE;
}

BOOL CTemplate::GetReturnPos(POINT& point) const {
    const CButtonLayout* layout = GetLayout();
    if (!layout) return FALSE;
    point = layout->GetReturnPos();
    return TRUE;
}

BOOL CTemplate::GetButtonPos(POINT& point, int column, int row) const {
    const CButtonLayout* layout = GetLayout();
    // Passes on the layout's own result, where the getters above report TRUE as soon as a layout
    // exists.
    return layout ? layout->GetButtonPos(point, column, row) : FALSE;
}

BOOL CTemplate::GetMusicPos(int which, POINT& point) const {
    if (m_nType != TEMPLATE_TYPE_MUSIC || !m_pCurMusicPattern) return FALSE;
    if (which < 0 || which >= MUSICPOS_COUNT) return FALSE;
    point = m_pCurMusicPattern->GetMusicPos(which);
    return TRUE;
}

BOOL CTemplate::GetMusicBaseTextPos(int which, int& code) const {
    if (m_nType != TEMPLATE_TYPE_MUSIC || !m_pCurMusicPattern) return FALSE;
    if (which < 0 || which >= MUSICTEXT_COUNT) return FALSE;
    code = m_pCurMusicPattern->GetBaseTextPos(which);
    return TRUE;
}

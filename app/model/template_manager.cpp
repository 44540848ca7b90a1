/*
 * Finds the template folders on disk, loads them, and answers questions about fonts, colours,
 * positions and picture paths. A scan turns each sub-folder into a CTemplate, and the manager owns
 * those that load, sorted by Index. CRootTemplate owns the managers and finds the current template
 * afresh for each query, from the current manager and the current Index. Manager getters take an
 * Index and report a miss with FALSE, while most root getters put a default in its place.
 * LoadTemplates has to run before SelectKind can find a manager, because the slots are positions
 * in the order of loading.
 */
#include "app/model/template_manager.h"

#include <algorithm>

#include "app/base/tool.h"
#include "app/model/model_owner.h"
#include "app/resources/resource_ids.h"
#include "platform/kernel/fileapi.h"

namespace {

// Answers of the facade when no template is selected.
constexpr COLORREF kDefaultColor = 0x808080;
constexpr int kDefaultAlignment = 1;
constexpr int kDefaultBaseCode = 4;
constexpr POINT kDefaultPoint{100, 100};
// The fields are left, top, right and bottom, so this is a square of 150 - 100 = 50 on each side,
// not one of 150.
constexpr RECT kDefaultContentRect{100, 100, 150, 150};
constexpr const wchar_t* kNoName = L"NonName";

// Set by CTemplateManager::SetTemplateRoot; empty means beside the program.
std::wstring g_templateRoot;

// Strips every separator at the end, so callers can append their own "\" without doubling it.
// "C:\Data\\" becomes "C:\Data", "C:\" becomes "C:", and a text of separators alone becomes empty.
std::wstring WithoutTrailingSeparators(std::wstring path) {
    while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    return path;
}

// Compares in step and folds A–Z only, independent of the locale, so accented letters must match
// exactly. ".JPG" equals ".jpg", while ".jpeg" and ".jpg" part at "e" against "g". Both pointers
// must be valid.
bool EqualsNoCaseAZ(LPCWSTR a, LPCWSTR b) {
    for (;; ++a, ++b) {
        wchar_t ca = *a, cb = *b;
        if (ca >= L'A' && ca <= L'Z') ca = static_cast<wchar_t>(ca - L'A' + L'a');
        if (cb >= L'A' && cb <= L'Z') cb = static_cast<wchar_t>(cb - L'A' + L'a');
        if (ca != cb) return false;
        // The characters are equal here, so a zero means both texts ended together. A shorter text
        // has already failed above, where its zero met a letter.
        if (!ca) return true;
    }
}

BOOL IsOneOf(LPCWSTR extension, std::initializer_list<LPCWSTR> kinds) {
    // The comparison reads through the pointer at once, so a null extension has to be turned away
    // here.
    if (!extension) return FALSE;
    for (LPCWSTR kind : kinds)
        if (EqualsNoCaseAZ(extension, kind)) return TRUE;
    return FALSE;
}

}  // namespace

// ---- CTemplateManager ------------------------------------------------------------------------

CTemplateManager::CTemplateManager(int type) {
    // Any other code leaves m_nType at its initial -1. The type given to Load is a separate
    // argument and is not checked against this one.
    if (type == TEMPLATE_TYPE_MENU || type == TEMPLATE_TYPE_MUSIC || type == TEMPLATE_TYPE_CALENDAR)
        m_nType = type;
}

CTemplateManager::~CTemplateManager() { Clear(); }

// These names are the actual folder names on disk below the template root, so changing one here
// means renaming the folder as well.
LPCWSTR CTemplateManager::GetTypeFolderName(int type) {
    switch (type) {
    case TEMPLATE_TYPE_MENU: return L"MenuTemplate";
    case TEMPLATE_TYPE_MUSIC: return L"MusicTemplate";
    case TEMPLATE_TYPE_CALENDAR: return L"CalendarTemplate";
    default: return L"";
    }
}

// The root is shared by all managers and is read when Load runs, so a change affects later loads
// and leaves templates already in memory alone. A text made only of separators is stripped to
// nothing and restores the default, like null.
void CTemplateManager::SetTemplateRoot(LPCWSTR folder) {
    g_templateRoot = folder ? WithoutTrailingSeparators(folder) : std::wstring();
}

// The result has no separator at its end, which Load relies on when it adds "\" and the type
// folder. It is empty when no root was set and the program folder can't be found.
std::wstring CTemplateManager::GetTemplateRoot() {
    if (!g_templateRoot.empty()) return g_templateRoot;
    wchar_t folder[MAX_PATH] = {};
    if (!Ferrin::CTool::GetProgramFolder(folder)) return std::wstring();
    return WithoutTrailingSeparators(folder) + L"\\MainTemplate";
}

int CTemplateManager::Load(int type) {
    const std::wstring root = GetTemplateRoot();
    // Without this test the path would start with "\" and the scan would look in the root of the
    // current drive.
    if (root.empty()) return -1;
    std::wstring folder = root + L"\\" + GetTypeFolderName(type);
    // ScanFolder returns only the number it added, and that is what m_nCount keeps. GetCount reads
    // the list itself, so the two can differ when templates were there before.
    m_nCount = ScanFolder(type, folder.c_str());
    return m_nCount > 0 ? 0 : -1;
}

// Adds to the templates already held and doesn't clear them first; call Clear to start again. The
// returned count covers this scan only, while the sort at the end covers the whole list.
int CTemplateManager::ScanFolder(int type, LPCWSTR folder) {
    if (!folder || !*folder) return 0;
    const std::wstring directory = WithoutTrailingSeparators(folder) + L"\\";
    WIN32_FIND_DATAW data{};
    // On Windows the pattern "*.*" also matches names without a dot, so folders of any name are
    // found.
    HANDLE find = FindFirstFileW((directory + L"*.*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return 0;
    // The names are gathered first and the search handle is closed before any template loads. This
    // also allows sorting them, since the order in which the system reports entries depends on the
    // file system.
    std::vector<std::wstring> names;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L".." || name == L".svn") continue;
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        names.push_back(name);
    } while (FindNextFileW(find, &data));
    FindClose(find);

    // Folder-name order first, so templates of equal Index come out in a defined order.
    std::sort(names.begin(), names.end());
    int count = 0;
    for (const std::wstring& name : names) {
        // The manager takes ownership only once the template has loaded. A folder that fails to
        // load is dropped without a message and the scan goes on with the next.
        auto* item = new CTemplate;
        if (item->Load(type, (directory + name).c_str())) {
            m_templates.push_back(item);
            ++count;
        } else {
            delete item;
        }
    }
    // The stable sort keeps the name order among equal Indexes. The names "T10" and "T2" sort as
    // text, so T10 comes first; if both have Index 5, T10 stays in front and is the one
    // FindByIndex returns.
    if (count > 0)
        std::stable_sort(m_templates.begin(), m_templates.end(),
                         [](const CTemplate* a, const CTemplate* b) { return a->m_nIndex < b->m_nIndex; });
    m_strFolder = directory;
    return count;
}

// Pointers handed out by GetAt and FindByIndex dangle after this call. The type stays, so the
// manager can be loaded again.
void CTemplateManager::Clear() {
    m_strFolder.clear();
    for (CTemplate* item : m_templates) delete item;
    m_templates.clear();
    m_nCount = 0;
}

CTemplate* CTemplateManager::GetAt(int position) const {
    // The range is tested while the position is still signed, because the cast below would turn -1
    // into a huge index.
    if (position < 0 || position >= GetCount()) return nullptr;
    return m_templates[static_cast<size_t>(position)];
}

// An Index is a value of the template, not its place in the list: with Indexes 2, 5 and 9,
// FindByIndex(5) gives the same template as GetAt(1), and FindByIndex(1) gives null.
CTemplate* CTemplateManager::FindByIndex(int index) const {
    for (CTemplate* item : m_templates)
        if (item->m_nIndex == index) return item;
    return nullptr;
}

// Fetches the whole text style, from which the generated getters below take one member each.
BOOL CTemplateManager::GetStyle(int index, int which, TEMPLATE_TEXT_STYLE& style) const {
    const CTemplate* item = FindByIndex(index);
    if (!item) return FALSE;
    style = item->GetTextStyle(which);
    return TRUE;
}

BOOL CTemplateManager::GetPath(int index, int picture, CString& path) const {
    const CTemplate* item = FindByIndex(index);
    std::wstring text;
    // Two misses give the same FALSE: no template with this Index, or a template without that
    // picture. The path is written only after both tests pass.
    if (!item || !item->GetPicturePath(picture, text)) return FALSE;
    path = text.c_str();
    return TRUE;
}

// Each use defines one getter, which reads the style into a local and copies a single member out.
// The caller's value is therefore left alone when the Index is unknown.
#define STYLE_GETTER(Name, Which, Type, Member)                                   \
    BOOL CTemplateManager::Name(int index, Type& value) const {                   \
        TEMPLATE_TEXT_STYLE style;                                                \
        if (!GetStyle(index, Which, style)) return FALSE;                         \
        value = style.Member;                                                     \
        return TRUE;                                                              \
    }
STYLE_GETTER(GetMenuTitleFont, TEMPLATE_TEXT_MENUTITLE, LOGFONTW, font)
STYLE_GETTER(GetMenuTitleColor, TEMPLATE_TEXT_MENUTITLE, COLORREF, color)
STYLE_GETTER(GetMenuTitleAlignment, TEMPLATE_TEXT_MENUTITLE, int, alignment)
STYLE_GETTER(GetMenuTitleShadow, TEMPLATE_TEXT_MENUTITLE, int, shadow)
STYLE_GETTER(GetButtonTitleFont, TEMPLATE_TEXT_BUTTONTITLE, LOGFONTW, font)
STYLE_GETTER(GetButtonTitleColor, TEMPLATE_TEXT_BUTTONTITLE, COLORREF, color)
STYLE_GETTER(GetButtonTitleAlignment, TEMPLATE_TEXT_BUTTONTITLE, int, alignment)
STYLE_GETTER(GetButtonTitleShadow, TEMPLATE_TEXT_BUTTONTITLE, int, shadow)
#undef STYLE_GETTER

BOOL CTemplateManager::GetMenuTitlePos(int index, POINT& point) const {
    // Unlike a colour, a position may be missing from a template that exists, so the template's
    // own answer is passed on and FALSE doesn't prove that the Index is unknown.
    const CTemplate* item = FindByIndex(index);
    return item ? item->GetMenuTitlePos(point) : FALSE;
}

BOOL CTemplateManager::GetButtonTitlePos(int index, POINT& point) const {
    const CTemplate* item = FindByIndex(index);
    return item ? item->GetButtonTitlePos(point) : FALSE;
}

BOOL CTemplateManager::GetActionColor(int index, COLORREF& color) const {
    const CTemplate* item = FindByIndex(index);
    if (!item) return FALSE;
    color = item->GetActionColor();
    return TRUE;
}

BOOL CTemplateManager::GetSelectColor(int index, COLORREF& color) const {
    const CTemplate* item = FindByIndex(index);
    if (!item) return FALSE;
    color = item->GetSelectColor();
    return TRUE;
}

BOOL CTemplateManager::GetContentRect(int index, RECT& rect) const {
    const CTemplate* item = FindByIndex(index);
    if (!item) return FALSE;
    rect = item->GetContentRect();
    return TRUE;
}

BOOL CTemplateManager::GetReturnPos(int index, POINT& point) const {
    const CTemplate* item = FindByIndex(index);
    return item ? item->GetReturnPos(point) : FALSE;
}

BOOL CTemplateManager::GetButtonPos(int index, POINT& point, int column, int row) const {
    // Column and row go through unchanged; the template decides whether such a button exists.
    const CTemplate* item = FindByIndex(index);
    return item ? item->GetButtonPos(point, column, row) : FALSE;
}

BOOL CTemplateManager::GetBackgroundPath(int index, CString& path) const { return GetPath(index, TEMPLATE_PIC_BACKGROUND, path); }
BOOL CTemplateManager::GetFramePath(int index, CString& path) const { return GetPath(index, TEMPLATE_PIC_FRAME, path); }
BOOL CTemplateManager::GetFrameMaskPath(int index, CString& path) const { return GetPath(index, TEMPLATE_PIC_FRAMEMASK, path); }
BOOL CTemplateManager::GetShapeMaskPath(int index, CString& path) const { return GetPath(index, TEMPLATE_PIC_SHAPEMASK, path); }
BOOL CTemplateManager::GetSelectMaskPath(int index, CString& path) const { return GetPath(index, TEMPLATE_PIC_SELECTMASK, path); }
BOOL CTemplateManager::GetReturnPath(int index, CString& path) const { return GetPath(index, TEMPLATE_PIC_RETURN, path); }
BOOL CTemplateManager::GetReturnMaskPath(int index, CString& path) const { return GetPath(index, TEMPLATE_PIC_RETURNMASK, path); }
BOOL CTemplateManager::GetReturnSelectMaskPath(int index, CString& path) const {
    return GetPath(index, TEMPLATE_PIC_RETURNSELECTMASK, path);
}

BOOL CTemplateManager::GetTemplateName(int index, CString& name) const {
    const CTemplate* item = FindByIndex(index);
    if (!item) return FALSE;
    name = item->GetName().c_str();
    return TRUE;
}

// ---- CRootTemplate ---------------------------------------------------------------------------

CRootTemplate::CRootTemplate(IModelOwner* owner) : m_pOwner(owner) {}

// Deleting a manager deletes its templates too, through its destructor. m_pCurManager owns nothing
// and is just reset, so it must not be deleted separately.
CRootTemplate::~CRootTemplate() {
    for (CTemplateManager* manager : m_managers) delete manager;
    m_managers.clear();
    m_pCurManager = nullptr;
}

// The caller owns the manager that comes back. LoadTemplates hands it on to m_managers, which the
// destructor empties; a manager that found no template is deleted here.
CTemplateManager* CRootTemplate::CreateManager(int type) {
    auto* manager = new CTemplateManager(type);
    if (manager->Load(type) == -1) {
        // The class library's box, which shows nothing for a text the string table lacks.
        const CString text = ModelString(IDS_TEMPLATE_LOAD_FAILED);
        // Without an owner, or with an empty text, the failure is reported by the null result
        // alone.
        if (m_pOwner && !text.IsEmpty()) m_pOwner->ShowMessage(text, MB_OK, MODEL_MESSAGE_LIBRARY);
        delete manager;
        return nullptr;
    }
    return manager;
}

// The order of the two loads fixes the slots that SelectKind uses: menus at 0, music at 1.
// Swapping them would give menu pages the music templates.
int CRootTemplate::LoadTemplates() {
    CTemplateManager* menus = CreateManager(TEMPLATE_TYPE_MENU);
    if (!menus) return 0;
    m_managers.push_back(menus);
    CTemplateManager* music = CreateManager(TEMPLATE_TYPE_MUSIC);
    // The menu manager stays in slot 0 in this case, but the current manager is not set here, so
    // queries keep giving defaults until one is selected.
    if (!music) return 0;
    m_managers.push_back(music);
    // The kind and slot follow with the owner's first SelectKind.
    m_pCurManager = m_managers.front();
    m_nCurTemplateIndex = 0;
    return 1;
}

// Changes the manager but not m_nCurTemplateIndex, so the same Index is then looked up among the
// other manager's templates and may find none.
CTemplateManager* CRootTemplate::SelectKind(int kind) {
    m_nMenuKind = kind;
    switch (kind) {
    case TEMPLATE_KIND_MENU: m_nManagerSlot = 0; break;
    case TEMPLATE_KIND_MUSICMENU:
    case TEMPLATE_KIND_MUSICENTRY: m_nManagerSlot = 1; break;
    case TEMPLATE_KIND_CALENDAR: m_nManagerSlot = 3; break;
    // An unknown kind has already been recorded in m_nMenuKind, while the slot and the manager
    // keep their earlier values.
    default: return m_pCurManager;
    }
    // After one LoadTemplates there are two managers, so the calendar's slot 3 fails the test 3 <
    // 2. The current manager becomes null and the queries fall back to their defaults.
    m_pCurManager = m_nManagerSlot < GetManagerCount() ? m_managers[static_cast<size_t>(m_nManagerSlot)] : nullptr;
    return m_pCurManager;
}

void CRootTemplate::SelectPattern(int number) {
    // The number is kept even without a current template, and even if the template doesn't accept
    // it. GetCurrentPatternNumber therefore tells what was asked for, not which pattern the
    // template uses.
    m_nCurPattern = number;
    if (CTemplate* item = GetCurrentTemplate()) item->SelectPattern(number);
}

// The lookup runs on every call and nothing is cached, so owners can write m_pCurManager or
// m_nCurTemplateIndex directly and the next query follows.
CTemplate* CRootTemplate::GetCurrentTemplate() const {
    return m_pCurManager ? m_pCurManager->FindByIndex(m_nCurTemplateIndex) : nullptr;
}

// Fills the caller's font and returns that same object. The template's font comes first, then the
// owner's, then a zeroed LOGFONTW.
LOGFONTW& CRootTemplate::GetFont(int which, LOGFONTW& font) const {
    if (const CTemplate* item = GetCurrentTemplate()) {
        font = item->GetTextStyle(which).font;
    } else {
        font = LOGFONTW{};
        // The font is zeroed a second time because a failing owner may have written part of it.
        if (m_pOwner && !m_pOwner->GetFont(font)) font = LOGFONTW{};
    }
    return font;
}

// The default 0x808080 has 0x80 in all three channels, a middle grey, so the blue-green-red order
// of a COLORREF makes no difference to it.
COLORREF CRootTemplate::GetColor(int which) const {
    const CTemplate* item = GetCurrentTemplate();
    return item ? item->GetTextStyle(which).color : kDefaultColor;
}

int CRootTemplate::GetAlignment(int which) const {
    const CTemplate* item = GetCurrentTemplate();
    return item ? item->GetTextStyle(which).alignment : kDefaultAlignment;
}

LOGFONTW& CRootTemplate::GetMenuTitleFont(LOGFONTW& font) const { return GetFont(TEMPLATE_TEXT_MENUTITLE, font); }
COLORREF CRootTemplate::GetMenuTitleColor() const { return GetColor(TEMPLATE_TEXT_MENUTITLE); }
int CRootTemplate::GetMenuTitleAlignment() const { return GetAlignment(TEMPLATE_TEXT_MENUTITLE); }
int CRootTemplate::GetMenuTitleShadow() const {
    const CTemplate* item = GetCurrentTemplate();
    return item ? item->GetTextStyle(TEMPLATE_TEXT_MENUTITLE).shadow : 0;
}
LOGFONTW& CRootTemplate::GetButtonTitleFont(LOGFONTW& font) const { return GetFont(TEMPLATE_TEXT_BUTTONTITLE, font); }
COLORREF CRootTemplate::GetButtonTitleColor() const { return GetColor(TEMPLATE_TEXT_BUTTONTITLE); }
int CRootTemplate::GetButtonTitleAlignment() const { return GetAlignment(TEMPLATE_TEXT_BUTTONTITLE); }
int CRootTemplate::GetButtonTitleShadow() const {
    const CTemplate* item = GetCurrentTemplate();
    return item ? item->GetTextStyle(TEMPLATE_TEXT_BUTTONTITLE).shadow : 0;
}
LOGFONTW& CRootTemplate::GetMusicNameFont(LOGFONTW& font) const { return GetFont(TEMPLATE_TEXT_MUSICNAME, font); }
COLORREF CRootTemplate::GetMusicNameColor() const { return GetColor(TEMPLATE_TEXT_MUSICNAME); }
int CRootTemplate::GetMusicNameAlignment() const { return GetAlignment(TEMPLATE_TEXT_MUSICNAME); }
LOGFONTW& CRootTemplate::GetOtherTextFont(LOGFONTW& font) const { return GetFont(TEMPLATE_TEXT_OTHERTEXT, font); }
COLORREF CRootTemplate::GetOtherTextColor() const { return GetColor(TEMPLATE_TEXT_OTHERTEXT); }
int CRootTemplate::GetOtherTextAlignment() const { return GetAlignment(TEMPLATE_TEXT_OTHERTEXT); }

COLORREF CRootTemplate::GetActionColor() const {
    const CTemplate* item = GetCurrentTemplate();
    return item ? item->GetActionColor() : kDefaultColor;
}

COLORREF CRootTemplate::GetSelectColor() const {
    const CTemplate* item = GetCurrentTemplate();
    return item ? item->GetSelectColor() : kDefaultColor;
}

int CRootTemplate::IsMovieMenu() const {
    const CTemplate* item = GetCurrentTemplate();
    return item ? item->IsMovieMenu() : 0;
}

RECT& CRootTemplate::GetContentRect(RECT& rect) const {
    const CTemplate* item = GetCurrentTemplate();
    // The ternary copies one of the two rectangles into the caller's, so later changes to it don't
    // reach the template.
    rect = item ? item->GetContentRect() : kDefaultContentRect;
    return rect;
}

POINT& CRootTemplate::GetMenuTitlePos(POINT& point) const {
    const CTemplate* item = GetCurrentTemplate();
    // A missing template and a template without this position both end in the default point (100,
    // 100), so the caller can't tell them apart.
    if (!item || !item->GetMenuTitlePos(point)) point = kDefaultPoint;
    return point;
}

POINT& CRootTemplate::GetButtonTitlePos(POINT& point) const {
    const CTemplate* item = GetCurrentTemplate();
    if (!item || !item->GetButtonTitlePos(point)) point = kDefaultPoint;
    return point;
}

int CRootTemplate::GetMenuTitleBasePos() const {
    const CTemplate* item = GetCurrentTemplate();
    int code = kDefaultBaseCode;
    // The default is assigned again on failure, so the result doesn't depend on whether the
    // template touched the code before it gave up.
    if (!item || !item->GetMenuTitleBasePos(code)) code = kDefaultBaseCode;
    return code;
}

int CRootTemplate::GetButtonTitleBasePos() const {
    const CTemplate* item = GetCurrentTemplate();
    int code = kDefaultBaseCode;
    if (!item || !item->GetButtonTitleBasePos(code)) code = kDefaultBaseCode;
    return code;
}

POINT& CRootTemplate::GetReturnPos(POINT& point) const {
    const CTemplate* item = GetCurrentTemplate();
    if (!item || !item->GetReturnPos(point)) point = kDefaultPoint;
    return point;
}

// There is no default point here, unlike the other position queries. FALSE tells the caller that
// the button doesn't exist, where a made-up point would place one.
BOOL CRootTemplate::GetButtonPos(POINT& point, int column, int row) const {
    const CTemplate* item = GetCurrentTemplate();
    return item ? item->GetButtonPos(point, column, row) : FALSE;
}

// The named music positions below all come through here and differ only in the code they pass, so
// they share the fallback to the default point.
POINT& CRootTemplate::GetMusicPos(int which, POINT& point) const {
    const CTemplate* item = GetCurrentTemplate();
    if (!item || !item->GetMusicPos(which, point)) point = kDefaultPoint;
    return point;
}

// Takes a MUSICTEXT_ code, whereas GetMusicPos takes a MUSICPOS_ code; the two sets must not be
// mixed.
int CRootTemplate::GetMusicBaseTextPos(int which) const {
    const CTemplate* item = GetCurrentTemplate();
    int code = kDefaultBaseCode;
    if (!item || !item->GetMusicBaseTextPos(which, code)) code = kDefaultBaseCode;
    return code;
}

POINT& CRootTemplate::GetMusicNamePos(POINT& point) const { return GetMusicPos(MUSICPOS_MUSICNAME, point); }
POINT& CRootTemplate::GetArtistNamePos(POINT& point) const { return GetMusicPos(MUSICPOS_ARTISTNAME, point); }
POINT& CRootTemplate::GetMusicLengthPos(POINT& point) const { return GetMusicPos(MUSICPOS_MUSICLENGTH, point); }
POINT& CRootTemplate::GetMemoPos(POINT& point) const { return GetMusicPos(MUSICPOS_MEMO, point); }
POINT& CRootTemplate::GetLeftArrowPos(POINT& point) const { return GetMusicPos(MUSICPOS_LEFTARROW, point); }
POINT& CRootTemplate::GetRightArrowPos(POINT& point) const { return GetMusicPos(MUSICPOS_RIGHTARROW, point); }
POINT& CRootTemplate::GetMusicReturnPos(POINT& point) const { return GetMusicPos(MUSICPOS_RETURN, point); }
int CRootTemplate::GetMusicNameBaseTextPos() const { return GetMusicBaseTextPos(MUSICTEXT_MUSICNAME); }
int CRootTemplate::GetArtistNameBaseTextPos() const { return GetMusicBaseTextPos(MUSICTEXT_ARTISTNAME); }
int CRootTemplate::GetMusicLengthBaseTextPos() const { return GetMusicBaseTextPos(MUSICTEXT_MUSICLENGTH); }
int CRootTemplate::GetMemoBaseTextPos() const { return GetMusicBaseTextPos(MUSICTEXT_MEMO); }

// Without a template or without the picture, the result is the text "NonName", not an empty
// string. Callers that test for a missing picture have to compare with that text.
CString& CRootTemplate::GetPath(int picture, CString& path) const {
    const CTemplate* item = GetCurrentTemplate();
    std::wstring text;
    if (item && item->GetPicturePath(picture, text))
        path = text.c_str();
    else
        path = kNoName;
    return path;
}

CString& CRootTemplate::GetBackgroundPath(CString& p) const { return GetPath(TEMPLATE_PIC_BACKGROUND, p); }
CString& CRootTemplate::GetFramePath(CString& p) const { return GetPath(TEMPLATE_PIC_FRAME, p); }
CString& CRootTemplate::GetFrameMaskPath(CString& p) const { return GetPath(TEMPLATE_PIC_FRAMEMASK, p); }
CString& CRootTemplate::GetShapeMaskPath(CString& p) const { return GetPath(TEMPLATE_PIC_SHAPEMASK, p); }
CString& CRootTemplate::GetSelectMaskPath(CString& p) const { return GetPath(TEMPLATE_PIC_SELECTMASK, p); }
CString& CRootTemplate::GetReturnPath(CString& p) const { return GetPath(TEMPLATE_PIC_RETURN, p); }
CString& CRootTemplate::GetReturnMaskPath(CString& p) const { return GetPath(TEMPLATE_PIC_RETURNMASK, p); }
CString& CRootTemplate::GetReturnSelectMaskPath(CString& p) const { return GetPath(TEMPLATE_PIC_RETURNSELECTMASK, p); }
CString& CRootTemplate::GetEntryReturnPath(CString& p) const { return GetPath(TEMPLATE_PIC_ENTRYRETURN, p); }
CString& CRootTemplate::GetEntryReturnMaskPath(CString& p) const { return GetPath(TEMPLATE_PIC_ENTRYRETURNMASK, p); }
CString& CRootTemplate::GetEntryReturnSelectMaskPath(CString& p) const {
    return GetPath(TEMPLATE_PIC_ENTRYRETURNSELECTMASK, p);
}
CString& CRootTemplate::GetLeftArrowPath(CString& p) const { return GetPath(TEMPLATE_PIC_LEFTARROW, p); }
CString& CRootTemplate::GetLeftArrowMaskPath(CString& p) const { return GetPath(TEMPLATE_PIC_LEFTARROWMASK, p); }
CString& CRootTemplate::GetLeftArrowSelectMaskPath(CString& p) const { return GetPath(TEMPLATE_PIC_LEFTARROWSELECTMASK, p); }
CString& CRootTemplate::GetRightArrowPath(CString& p) const { return GetPath(TEMPLATE_PIC_RIGHTARROW, p); }
CString& CRootTemplate::GetRightArrowMaskPath(CString& p) const { return GetPath(TEMPLATE_PIC_RIGHTARROWMASK, p); }
CString& CRootTemplate::GetRightArrowSelectMaskPath(CString& p) const {
    return GetPath(TEMPLATE_PIC_RIGHTARROWSELECTMASK, p);
}

CString& CRootTemplate::GetTemplateName(CString& name) const {
    const CTemplate* item = GetCurrentTemplate();
    if (item)
        name = item->GetName().c_str();
    else
        name = kNoName;
    return name;
}

// ---- File kinds ------------------------------------------------------------------------------

BOOL IsPictureFile(LPCWSTR extension) { return IsOneOf(extension, {L".bmp", L".jpg", L".jpeg"}); }

// Narrower than the dialog list below: ".mp4" can be offered in a dialog, yet gives FALSE here.
// The dot is part of the comparison, so "avi" gives FALSE too.
BOOL IsMovieFile(LPCWSTR extension) {
    return IsOneOf(extension, {L".avi", L".mpg", L".mpeg", L".m1v", L".m2p", L".m2v"});
}

const std::vector<LPCWSTR>& MovieDialogExtensions() {
    // Built on the first call and kept until the program ends, so the returned reference and the
    // literals it points to stay valid for callers.
    static const std::vector<LPCWSTR> kinds = {L".avi", L".mpg", L".mpeg", L".m1v", L".m2p", L".m2v", L".mp4", L".m4v",
                                               L".mov", L".mkv", L".webm", L".ts",  L".mts",  L".wmv", L".flv"};
    return kinds;
}

BOOL IsSoundFile(LPCWSTR extension) {
    return IsOneOf(extension, {L".wav", L".wave", L".aif", L".aiff", L".mp3", L".mp2"});
}

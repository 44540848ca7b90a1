/*
 * Runs the button strip of an ordinary menu page and the chapter list strip of a movie title. In
 * the first, an add button asks the shown page to create an object, then either reports it to the
 * owner window or explains the refusal. In the second, the shown page leads to its title, whose
 * chapters fill the list, while an index and the previous and current chapter pointers carry the
 * selection through refreshes and deletions. Both strips create their controls without a size in
 * OnCreate and place them in OnInitDialog. Changes travel up the chain of parent windows as
 * synchronous messages.
 */
#include "app/editor/menu_edit_ctrl_dlgs.h"

#include <cmath>

#include "app/base/registered_messages.h"
#include "app/dialogs/message_dlg.h"
#include "app/dialogs/volume_dlg.h"
#include "platform/gui/shell/commdlg.h"
#include "platform/gui/user/accessible.h"
#include "app/model/template_manager.h"
#include "app/model/titles.h"
#include "app/movie/timeline/moviedat.h"
#include "app/resources/resource_ids.h"

namespace {

// A string that cannot be loaded gives an empty text, so callers use the result without a check.
CString LoadText(UINT id)
{
    CString text;
    if (!text.LoadString(id)) text.Empty();
    return text;
}

// The string resource is itself the format, so it has to take two integers, the running number
// first and the total second.
CString RegisteringCaption(int done, int total)
{
    CString text;
    text.Format(LoadText(IDS_STRIP_REGISTERING).GetString(), done, total);
    return text;
}

// The add buttons of the menu strip: id, place, the six state bitmaps, the mask, the tip.
struct AddButtonRow {
    int id;
    int x, y, width, height;
    UINT normal, pushed, disabled, hover, mask;
    UINT tip;  // 0: "キャプチャー開始", which has no string of its own
};
// Rows run from left to right on the screen, not by id; OnInitDialog finds each button by its id,
// so the order is free. The five large buttons are 41 wide and 45 apart (17, 62, 107, 152, 197),
// which leaves gaps of 4, and they share one mask. The smaller delete button has its own.
constexpr AddButtonRow kAddButtons[] = {
    {CCommonMenuEditCtrlDlg::IDC_START_CAPTURE, 17, 0, 41, 42, 15709, 15708, 15711, 15713, 15099, 0},
    {CCommonMenuEditCtrlDlg::IDC_ADD_SUBMENU, 62, 0, 41, 42, 15100, 15101, 15097, 15098, 15099, IDS_STRIP_TIP_SUBMENU},
    {CCommonMenuEditCtrlDlg::IDC_ADD_MOVIES, 107, 0, 41, 42, 15087, 15088, 15085, 15086, 15099, IDS_STRIP_TIP_MOVIE},
    {CCommonMenuEditCtrlDlg::IDC_ADD_SLIDESHOW, 152, 0, 41, 42, 15095, 15096, 15093, 15094, 15099,
     IDS_STRIP_TIP_SLIDESHOW},
    {CCommonMenuEditCtrlDlg::IDC_ADD_MUSICMENU, 197, 0, 41, 42, 15091, 15092, 15089, 15090, 15099,
     IDS_STRIP_TIP_MUSICMENU},
    {CCommonMenuEditCtrlDlg::IDC_DELETE_ITEM, 249, 16, 31, 30, 15105, 15106, 15102, 15103, 15104,
     IDS_STRIP_TIP_DELETE},
};

// Dialog handling would take Enter as OK and Escape as Cancel, and Space would press the focused
// button. Both strips test for these before anything else sees the message.
BOOL SwallowedKey(const MSG* msg)
{
    return msg->message == WM_KEYDOWN &&
           (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE || msg->wParam == VK_SPACE);
}

}  // namespace

// ---- CCommonMenuEditCtrlDlg ---------------------------------------------------------------

BEGIN_MESSAGE_MAP(CCommonMenuEditCtrlDlg, CEditControlBaseDlg)
    ON_WM_CREATE()
    ON_BN_CLICKED(IDC_ADD_SUBMENU, &CCommonMenuEditCtrlDlg::OnAddSubMenu)
    ON_BN_CLICKED(IDC_ADD_SLIDESHOW, &CCommonMenuEditCtrlDlg::OnAddSlideShow)
    ON_BN_CLICKED(IDC_ADD_MOVIES, &CCommonMenuEditCtrlDlg::OnAddMovieTitles)
    ON_BN_CLICKED(IDC_ADD_MUSICMENU, &CCommonMenuEditCtrlDlg::OnAddMusicMenu)
    ON_BN_CLICKED(IDC_DELETE_ITEM, &CCommonMenuEditCtrlDlg::OnDeleteItem)
    ON_BN_CLICKED(IDC_START_CAPTURE, &CCommonMenuEditCtrlDlg::OnStartCapture)
END_MESSAGE_MAP()

CCommonMenuEditCtrlDlg::CCommonMenuEditCtrlDlg() { m_nDialogKind = KIND_MENU; }

// WM_CREATE arrives before WM_INITDIALOG, so the buttons exist by the time OnInitDialog looks them
// up. Returning -1 aborts the creation of the window.
int CCommonMenuEditCtrlDlg::OnCreate(LPCREATESTRUCT cs)
{
    if (CDialog::OnCreate(cs) == -1) return -1;
    // The order must match the ids 11 to 16 in the header, since the loop gives entry i the id
    // IDC_ADD_SUBMENU + i. A swapped pair would make a button run the other one's command.
    CBmpMaskButton* buttons[] = {&m_btnSubMenu, &m_btnSlideShow, &m_btnMovies,
                                 &m_btnMusicMenu, &m_btnDelete, &m_btnCapture};
    const RECT none = {0, 0, 0, 0};
    for (int i = 0; i < 6; ++i)
        buttons[i]->Create(L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, none, this, IDC_ADD_SUBMENU + i);
    return 0;
}

BOOL CCommonMenuEditCtrlDlg::OnInitDialog()
{
    CEditControlBaseDlg::OnInitDialog();
    const BOOL tips = m_menuToolTip.Create(this);
    for (const AddButtonRow& row : kAddButtons) {
        // The cast relies on OnCreate having attached these member buttons to their windows, so
        // the lookup returns the member object itself and not a temporary wrapper.
        auto* button = static_cast<CBmpMaskButton*>(GetDlgItem(row.id));
        if (!button) continue;
        button->MoveWindow(row.x, row.y, row.width, row.height);
        button->LoadBitmaps(row.normal, 0, row.pushed, 0, row.disabled, row.hover);
        button->SetMaskBitmap(row.mask);
        if (tips) m_menuToolTip.AddTool(button, row.tip ? LoadText(row.tip) : CString(L"キャプチャー開始"));
    }
    if (tips) m_menuToolTip.Activate(TRUE);
    return TRUE;
}

BOOL CCommonMenuEditCtrlDlg::PreTranslateMessage(MSG* pMsg)
{
    if (SwallowedKey(pMsg)) return TRUE;
    if (m_menuToolTip.m_hWnd) m_menuToolTip.RelayEvent(pMsg);
    return CEditControlBaseDlg::PreTranslateMessage(pMsg);
}

// Besides testing, this tells the user about the limit, so callers simply return on TRUE. The
// count comes from the whole project, not from the shown page. Without a manager the limit does
// not apply.
BOOL CCommonMenuEditCtrlDlg::AtTitleLimit()
{
    CDVDItemManager* manager = CDVDItemManager::GetInstance();
    if (!manager || manager->m_nProjectTitles < kTitleLimit) return FALSE;
    ShowFormatted(IDS_STRIP_TITLE_LIMIT, kTitleLimit);
    return TRUE;
}

// The count has to be taken before the attempt, because it decides the reason: a page that already
// held its full capacity was full, and anything else counts as an unusable file. Without an edited
// page the capacity is 0, so the first message is chosen.
void CCommonMenuEditCtrlDlg::ShowRefusal(int countBefore, LPCWSTR path)
{
    const int capacity = m_pEditItem ? m_pEditItem->GetCapacity() : 0;
    if (countBefore >= capacity) ShowFormatted(IDS_STRIP_MENU_FULL, capacity);
    else if (path) ShowInvalidFileDlg(path);
    else ShowMessageDlg(LoadText(IDS_STRIP_INVALID_FILE), 0);
}

void CCommonMenuEditCtrlDlg::ReportAdded(CDVDItem* object)
{
    if (m_pOwner && m_pOwner->m_hWnd)
        m_pOwner->SendMessage(UWM_ADD_ITEM_TO_MENU, reinterpret_cast<WPARAM>(m_pEditItem),
                              reinterpret_cast<LPARAM>(object));
}

// A sub-menu is not counted as a title, so this is the one add handler that skips AtTitleLimit.
void CCommonMenuEditCtrlDlg::OnAddSubMenu()
{
    auto* page = dynamic_cast<CDVDCommonMenu*>(m_pEditItem);
    if (!page) return;
    const int before = page->GetButtonCount();
    if (CDVDMenu* added = page->AddSubMenu()) ReportAdded(added);
    else ShowRefusal(before);
}

void CCommonMenuEditCtrlDlg::OnAddSlideShow()
{
    auto* page = dynamic_cast<CDVDCommonMenu*>(m_pEditItem);
    if (!page || AtTitleLimit()) return;
    const int before = page->GetButtonCount();
    if (CDVDSlide* added = page->AddSlideShow()) ReportAdded(added);
    else ShowRefusal(before);
}

void CCommonMenuEditCtrlDlg::OnAddMusicMenu()
{
    auto* page = dynamic_cast<CDVDCommonMenu*>(m_pEditItem);
    if (!page || AtTitleLimit()) return;
    const int before = page->GetButtonCount();
    if (CDVDMusicMenu* added = page->AddMusicMenu()) ReportAdded(added);
    else ShowRefusal(before);
}

// Scales the percentage of one file to the whole batch. With 4 files, the second one (index 1) at
// 60 percent gives 60 / 4 + 25 * 1 = 40. A total of 0 is treated as 1 to avoid dividing by zero.
// The index is zero-based while the model works on a file, hence the + 1 in the caption.
int CCommonMenuEditCtrlDlg::MovieProgress(int percent, void* strip)
{
    auto* self = static_cast<CCommonMenuEditCtrlDlg*>(strip);
    const int total = self->m_nFileTotal > 0 ? self->m_nFileTotal : 1;
    self->UpdateProgress(RegisteringCaption(self->m_nFileIndex + 1, total),
                         percent / total + (100 / total) * self->m_nFileIndex);
    return TRUE;
}

// Registers the chosen files one after the other. The first refusal ends the batch, but titles
// added before it stay on the page and have already been reported.
void CCommonMenuEditCtrlDlg::OnAddMovieTitles()
{
    auto* page = dynamic_cast<CDVDCommonMenu*>(m_pEditItem);
    if (!page || AtTitleLimit()) return;
    CString filter;
    filter.Format(LoadText(IDS_STRIP_MOVIE_FILTER).GetString(),
                  BuildTypeFilter(MovieDialogExtensions()).GetString());
    std::vector<CString> paths;
    if (!s_fileDialogRunner(this, filter, OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, &paths) ||
        paths.empty())
        return;
    // MovieProgress reads these two fields through the strip pointer, so they must be set before
    // the first AddMovieTitle call.
    m_nFileTotal = static_cast<int>(paths.size());
    m_nFileIndex = 0;
    UpdateProgress(RegisteringCaption(1, m_nFileTotal), 0);
    for (const CString& path : paths) {
        const int before = page->GetButtonCount();
        CDVDChapterMenu* title = page->AddMovieTitle(path, FALSE, &CCommonMenuEditCtrlDlg::MovieProgress, this);
        // From here the index counts finished files. It is raised only after AddMovieTitle
        // returns, because the callback still needs the zero-based position. After the second of 4
        // files the bar below shows 100 * 2 / 4 = 50.
        ++m_nFileIndex;
        if (!title) {
            ShowRefusal(before, path);
            break;
        }
        ReportAdded(title);
        if (m_nFileTotal > 1)
            UpdateProgress(RegisteringCaption(m_nFileIndex, m_nFileTotal), 100 * m_nFileIndex / m_nFileTotal);
    }
    // Reached after a refusal as well as after a full run, so the progress display does not stay
    // up.
    HideProgress();
}

void CCommonMenuEditCtrlDlg::OnStartCapture()
{
    // The main window sits three levels up (menu editor, editor window, main window).
    CWnd* main = this;
    for (int i = 0; i < 3 && main; ++i) main = main->GetParent();
    if (main && main->m_hWnd) main->SendMessage(UWM_WIZARD_CAPTURE, 1, 0);
}

// ---- CChapterMenuEditCtrlDlg --------------------------------------------------------------

BEGIN_MESSAGE_MAP(CChapterMenuEditCtrlDlg, CEditControlBaseDlg)
    ON_WM_CREATE()
    ON_BN_CLICKED(IDC_DELETE_CHAPTER, &CChapterMenuEditCtrlDlg::DeleteSelectedItem)
    ON_NOTIFY(NM_CLICK, IDC_CHAPTER_LIST, &CChapterMenuEditCtrlDlg::OnClickChapterList)
    ON_REGISTERED_MESSAGE(UWM_CHAPTER_SEL_CHANGE, &CChapterMenuEditCtrlDlg::OnChapterSelChange)
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CChapterMenuEditCtrlDlg::CChapterMenuEditCtrlDlg() { m_nDialogKind = KIND_CHAPTER; }

// The list needs its window here so that OnInitDialog can add columns. LVS_SINGLESEL lets
// SelectRow move the selection without clearing the old row, and LVS_SHOWSELALWAYS keeps the row
// marked while the canvas has the focus.
int CChapterMenuEditCtrlDlg::OnCreate(LPCREATESTRUCT cs)
{
    if (CDialog::OnCreate(cs) == -1) return -1;
    const RECT none = {0, 0, 0, 0};
    m_btnDelete.Create(L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, none, this, IDC_DELETE_CHAPTER);
    m_list.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, none, this,
                  IDC_CHAPTER_LIST);
    m_list.ModifyStyleEx(0, WS_EX_CLIENTEDGE);
    return 0;
}

BOOL CChapterMenuEditCtrlDlg::OnInitDialog()
{
    CEditControlBaseDlg::OnInitDialog();
    m_btnDelete.MoveWindow(21, 15, 30, 31);
    m_btnDelete.LoadBitmaps(15105, 0, 15106, 0, 15102, 15103);
    m_list.MoveWindow(66, 55, 264, 91);
    // No label stands beside the list: a screen reader says what it lists.
    plat::gui::SetWindowAccessibleName(m_list.m_hWnd, L"チャプター一覧");
    // The widths add up to 257 of the list's 264, which leaves a little room for the border.
    m_list.InsertColumn(0, LoadText(IDS_CHAPTER_COLUMN_NO), LVCFMT_CENTER, 40);
    m_list.InsertColumn(1, LoadText(IDS_CHAPTER_COLUMN_NAME), LVCFMT_CENTER, 122);
    m_list.InsertColumn(2, LoadText(IDS_CHAPTER_COLUMN_START), LVCFMT_CENTER, 95);
    if (m_pVolumeDlg && m_pVolumeDlg->m_hWnd) m_pVolumeDlg->InitLevel(15495, 15494, 15491, 15496);
    if (m_chapterToolTip.Create(this)) {
        m_chapterToolTip.AddTool(&m_btnDelete, LoadText(IDS_STRIP_TIP_DELETE));
        m_chapterToolTip.Activate(TRUE);
    }
    return TRUE;
}

BOOL CChapterMenuEditCtrlDlg::PreTranslateMessage(MSG* pMsg)
{
    if (SwallowedKey(pMsg)) return TRUE;
    if (m_chapterToolTip.m_hWnd) m_chapterToolTip.RelayEvent(pMsg);
    return CEditControlBaseDlg::PreTranslateMessage(pMsg);
}

// Any page of a chapter menu can be the edited one, but the chapters are counted and indexed from
// the first page, which stands for the title. The result is null when the edited object is no
// chapter menu.
CDVDChapterMenu* CChapterMenuEditCtrlDlg::Title() const
{
    auto* page = dynamic_cast<CDVDChapterMenu*>(m_pEditItem);
    return page ? page->GetFirstPage() : nullptr;
}

// The timeline's value is taken only when the call succeeds and the value is positive. The
// fallbacks are 25 frames per second for PAL (400000 units) and about 29.97 otherwise (333667).
double CChapterMenuEditCtrlDlg::FrameDuration() const
{
    CDVDChapterMenu* title = Title();
    int64_t duration = 0;
    if (title && title->m_pMovieDat && title->m_pMovieDat->GetFrameDuration(&duration) && duration > 0)
        return static_cast<double>(duration);
    return ProjectTVStandard() == CTVStandard::PAL ? 400000.0 : 333667.0;
}

// Example: 36655000000 is 3665 seconds with a rest of 5000000; at 333667 per frame the rest holds
// 14 whole frames, so the text is "1 : 01 : 05 : 14". Hours wrap at 24, and a frame duration of 0
// or less shows frame 0 instead of dividing by it.
CString CChapterMenuEditCtrlDlg::FormatStart(int64_t time, double frameDuration)
{
    const int64_t seconds = time / 10000000;
    const int64_t rest = time % 10000000;
    const int frames = frameDuration > 0 ? static_cast<int>(static_cast<double>(rest) / frameDuration) : 0;
    CString text;
    text.Format(L"%1d : %02d : %02d : %02d", static_cast<int>(seconds / 3600 % 24), static_cast<int>(seconds % 3600 / 60),
                static_cast<int>(seconds % 60), frames);
    return text;
}

CString CChapterMenuEditCtrlDlg::FirstLine(const CString& text)
{
    const int end = text.Find(L"\r\n");
    return end < 0 ? text : text.Left(end);
}

// Level 1 is the parent. The result is null when the chain ends early or the window found has no
// handle, so callers test it before sending.
CWnd* CChapterMenuEditCtrlDlg::Ancestor(int levels)
{
    CWnd* wnd = this;
    for (int i = 0; i < levels && wnd; ++i) wnd = wnd->GetParent();
    return wnd && wnd->m_hWnd ? wnd : nullptr;
}

void CChapterMenuEditCtrlDlg::SelectRow(int row)
{
    m_list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    m_list.EnsureVisible(row, FALSE);
}

// Rebuilds all rows from the title, then brings the selected index, the current chapter and the
// shown page into agreement. Nothing happens without an edited page and its title.
void CChapterMenuEditCtrlDlg::RefreshList()
{
    CDVDChapterMenu* title = Title();
    if (!m_pEditItem || !title) return;
    m_list.DeleteAllItems();
    const double frameDuration = FrameDuration();
    const int count = title->GetChapterCount();
    for (int i = 0; i < count; ++i) {
        CChapterButton* chapter = title->GetChapter(i);
        CString number;
        number.Format(L"%d", i + 1);
        m_list.InsertItem(i, number);
        // The row is inserted before this test, so a row number equals the chapter index even
        // where a chapter is missing.
        if (!chapter) continue;
        m_list.SetItemText(i, 1, FirstLine(chapter->GetTextInfo().text));
        m_list.SetItemText(i, 2, FormatStart(chapter->m_chapterTime, frameDuration));
    }
    SelectRow(m_nSelected);
    m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_FULLROWSELECT);

    m_pCurChapter = title->GetChapter(m_nSelected);
    // The index counts through the whole title, while the edited page holds only its own buttons.
    // With the second page shown and index 0, chapter 0 is not found there, so the page's first
    // button is taken and the index becomes 6.
    bool onPage = false;
    for (int i = 0; i < m_pEditItem->GetButtonCount(); ++i) onPage = onPage || m_pEditItem->GetButton(i) == m_pCurChapter;
    if (!onPage) {
        m_pCurChapter = m_pEditItem->GetButton(0);
        const int index = m_pCurChapter ? title->GetChapterIndex(m_pCurChapter) : 0;
        m_nSelected = index < 0 ? 0 : index;
        SelectRow(m_nSelected);
    }

    // With no previous chapter the current one is selected straight away. Otherwise both chapters
    // must belong to the same chain of pages, so a previous chapter left over from another title
    // leaves the selection alone.
    if (!m_pPrevChapter) {
        m_pEditItem->SelectItem(m_pCurChapter);
    } else if (m_pCurChapter) {
        auto* prevPage = dynamic_cast<CDVDMenu*>(m_pPrevChapter->GetParent());
        auto* curPage = dynamic_cast<CDVDMenu*>(m_pCurChapter->GetParent());
        if (prevPage && curPage && prevPage->GetFirstPageOfChain() == curPage->GetFirstPageOfChain()) {
            m_pEditItem->SelectItem(m_pCurChapter);
            if (CWnd* view = Ancestor(2)) view->SendMessage(UWM_REDRAW_MESSAGE, 0, 0);
        }
    }
}

void CChapterMenuEditCtrlDlg::SetEditItem(CDVDMenu* item, BOOL recalc)
{
    if (!item) return;
    // Title() works from the stored edit item, so the base class has to store the new page first.
    CEditControlBaseDlg::SetEditItem(item, recalc);
    CDVDChapterMenu* title = Title();
    if (title && title->GetChapterCount() > 0 && m_pPrevChapter && m_pCurChapter) m_pPrevChapter = m_pCurChapter;
    else m_pPrevChapter = item->GetButton(0);
    m_nSelected = 0;
}

// Follows a selection without sending UWM_CHANGE_EDIT_ITEM, unlike MoveToRow. Choosing the current
// chapter again returns early and spares the redraw.
void CChapterMenuEditCtrlDlg::SelectChapter(int index)
{
    CDVDChapterMenu* title = Title();
    if (!title) return;
    m_pPrevChapter = m_pCurChapter;
    m_pCurChapter = title->GetChapter(index);
    if (m_pCurChapter == m_pPrevChapter) return;
    SelectRow(index);
    if (m_pEditItem) m_pEditItem->SelectItem(m_pCurChapter);
    if (CWnd* view = Ancestor(2)) view->SendMessage(UWM_REDRAW_MESSAGE, 0, 0);
}

// Changes one name cell without rebuilding the list. An index outside the rows, or a list that has
// no window yet, is ignored, and a null text clears the cell.
void CChapterMenuEditCtrlDlg::SetChapterName(int index, LPCWSTR text)
{
    if (m_list.m_hWnd && index >= 0 && index < m_list.GetItemCount())
        m_list.SetItemText(index, 1, FirstLine(CString(text ? text : L"")));
}

// Only records the move and reports it to the parent; the highlight and the canvas are not touched
// here.
void CChapterMenuEditCtrlDlg::MoveToRow(int row)
{
    CDVDChapterMenu* title = Title();
    if (!title) return;
    m_nSelected = row;
    // Gives the receiver a previous chapter on the very first move: choosing row 4 then reports
    // chapter 4 as current and chapter 0 as previous.
    if (!m_pCurChapter) m_pCurChapter = title->GetChapter(0);
    m_pPrevChapter = m_pCurChapter;
    m_pCurChapter = title->GetChapter(row);
    if (CWnd* parent = GetParent())
        parent->SendMessage(UWM_CHANGE_EDIT_ITEM, reinterpret_cast<WPARAM>(m_pCurChapter),
                            reinterpret_cast<LPARAM>(m_pPrevChapter));
}

void CChapterMenuEditCtrlDlg::OnClickChapterList(NMHDR* hdr, LRESULT* result)
{
    CWaitCursor wait;
    *result = 0;
    CDVDChapterMenu* title = Title();
    const int row = reinterpret_cast<NMITEMACTIVATE*>(hdr)->iItem;
    // A click beside the rows arrives with row -1.
    if (!title || row < 0 || row > title->GetChapterCount() - 1) return;
    MoveToRow(row);
}

LRESULT CChapterMenuEditCtrlDlg::OnChapterSelChange(WPARAM row, LPARAM)
{
    MoveToRow(static_cast<int>(row));
    return 0;
}

// Title-wide index 0 is kept and only brings a message. For others the order matters: ask, choose
// the page to show, have the parent delete, then renumber and refresh. SendMessage returns after
// the handling, so counts read later reflect the deletion.
void CChapterMenuEditCtrlDlg::DeleteSelectedItem()
{
    CDVDChapterMenu* title = Title();
    CDVDMenu* page = m_pEditItem;
    if (!title || !page) return;
    CDVDButton* selected = page->GetSelectedButton();
    if (!selected) return;
    const int index = title->GetChapterIndex(selected);
    if (index == 0) {
        ShowMessageDlgId(IDS_CHAPTER_FIRST_KEPT, 0);
    } else {
        CString question;
        question.Format(LoadText(IDS_CHAPTER_ASK_DELETE).GetString(), index + 1);
        if (ShowMessageDlg(question, MB_OKCANCEL) != IDOK) return;

        // The last page holding this one chapter goes away with it: show the page before.
        CDVDMenu* showPage = nullptr;
        const int count = title->GetChapterCount();
        // Pages hold six chapters. With 13 chapters the third page holds only the last one (13 % 6
        // is 1), so the second page is looked up while the chain is still whole. The chapter
        // pointers move there too, so they do not keep naming the deleted button.
        if (count > 6 && count % 6 == 1 && page->GetButtonCount() == 1) {
            showPage = page->GetPrevPage();
            m_pPrevChapter = m_pCurChapter = showPage ? showPage->GetButton(0) : nullptr;
        }
        auto* chapterPage = dynamic_cast<CDVDMenu*>(selected->GetParent());
        if (CWnd* parent = GetParent())
            parent->SendMessage(UWM_DELETE_ITEM_FROM_MENU, reinterpret_cast<WPARAM>(chapterPage ? chapterPage : page),
                                reinterpret_cast<LPARAM>(selected));
        if (showPage) {
            // The base version is called on purpose: this class's own SetEditItem would work out
            // the previous chapter again.
            CEditControlBaseDlg::SetEditItem(showPage, FALSE);
            page = showPage;
        }

        CWnd* editor = Ancestor(3);
        // Of two chapters only the first is left now, and a single chapter is not kept as a menu.
        // It is deleted through the editor window, the movie view is told to change its dialog,
        // and the pointers are cleared. The return skips the list refresh below.
        if (title->GetChapterCount() == 1) {
            if (editor)
                editor->SendMessage(UWM_DELETE_ITEM_FROM_MENU, reinterpret_cast<WPARAM>(title),
                                    reinterpret_cast<LPARAM>(title->GetButton(0)));
            if (CWnd* view = Ancestor(2)) view->SendMessage(UWM_CHANGE_MOVIE_DIALOG, 0, 0);
            title->UpdateTitleKind();
            m_pPrevChapter = m_pCurChapter = nullptr;
            return;
        }
        title->RenumberChapters();
        // Numbers after the deleted chapter have shifted, so each caption is sent out again. The
        // local copy keeps the text pointer valid during the call; a receiver that wants to keep
        // the text must copy it.
        for (int i = 0; i < title->GetChapterCount(); ++i) {
            CChapterButton* chapter = title->GetChapter(i);
            if (!chapter || !editor) continue;
            const CString text = chapter->GetTextInfo().text;
            editor->SendMessage(UWM_CHANGE_ITEM_TEXT, reinterpret_cast<WPARAM>(chapter),
                                reinterpret_cast<LPARAM>(text.GetString()));
        }
    }
    // Also reached when the first chapter was kept. Either way the selection ends on the first
    // button of the shown page, and its title-wide index drives the refresh.
    m_pPrevChapter = m_pCurChapter = page->GetButton(0);
    const int first = m_pCurChapter ? title->GetChapterIndex(m_pCurChapter) : 0;
    m_nSelected = first < 0 ? 0 : first;
    RefreshList();
    SelectChapter(m_nSelected);
    if (CWnd* parent = GetParent())
        parent->SendMessage(UWM_CHANGE_EDIT_ITEM, reinterpret_cast<WPARAM>(m_pCurChapter),
                            reinterpret_cast<LPARAM>(m_pPrevChapter));
}

// The tiles go first because the panel and the bitmap are drawn over them. TRUE tells Windows that
// the background is done.
BOOL CChapterMenuEditCtrlDlg::OnEraseBkgnd(CDC* pDC)
{
    CRect client;
    GetClientRect(&client);
    TileColumns(pDC, 15792, client.Width(), 154);
    DrawMusicPanel(pDC);
    DrawBitmapId(pDC, 28284, 15, 55, 44, 38);
    return TRUE;
}

void CChapterMenuEditCtrlDlg::OnLButtonDown(UINT flags, CPoint point)
{
    // Four levels up from this strip is the main window: menu editor, movie view, editor window,
    // main window.
    DragWindowUp(4, point);
    CDialog::OnLButtonDown(flags, point);
}

/*
 * Hosts two editors in one window, one for the movie and one for its chapter menu, and shows one
 * of them at a time. SelectMovie takes a title, has CreateEditors make whichever editor is
 * lacking, and loads the title. SetMode then does the switching, for SelectMovie as well as for
 * the mode buttons, and keeps the buttons, the visible editor and the stored mode in step.
 * Messages arriving from the editors are handled here or passed on to the owner or parent window.
 * CloseEditors shuts the previews before it destroys the editors.
 */
#include "app/movie/editor/root_movie_dlg.h"

#include <algorithm>

#include "app/base/registered_messages.h"
#include "app/editor/menu_edit_base_dlg.h"
#include "app/model/chapter_button.h"
#include "app/model/chapter_menu.h"
#include "app/movie/editor/movie_edit_common.h"
#include "app/movie/editor/movie_edit_dlg.h"
#include "app/movie/timeline/moviedat.h"
#include "app/resources/resource_ids.h"
#include "app/ui/menu_edit_ctrl.h"
#include "platform/gui/user/accessible.h"

namespace {

// An id without a string gives an empty text.
CString RootText(UINT id)
{
    CString text;
    if (!text.LoadString(id)) text.Empty();
    return text;
}

// The TV safe-area switch of chapter-menu editing, below the canvas after the chapter strip's
// delete button: as wide as its faces (40), which a 26-pixel square would cut, and 4 pixels
// right of the delete button (at 64 the two faces touched and read as one).
constexpr int kTvSafeX = 68, kTvSafeY = 557, kTvSafeWidth = 40, kTvSafeHeight = 26;

}  // namespace

BEGIN_MESSAGE_MAP(CRootMovieDialog, CDialog)
    ON_BN_CLICKED(IDC_ROOT_MOVIE_MODE, &CRootMovieDialog::OnMovieModeClicked)
    ON_BN_CLICKED(IDC_ROOT_CHAPTER_MODE, &CRootMovieDialog::OnChapterModeClicked)
    ON_BN_CLICKED(IDC_ROOT_END_MOVIE, &CRootMovieDialog::OnEndMovieClicked)
    ON_BN_CLICKED(IDC_ROOT_END_CHAPTER, &CRootMovieDialog::OnEndChapterClicked)
    ON_BN_CLICKED(IDC_ROOT_TV_SAFE, &CRootMovieDialog::OnTvSafeClicked)
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_WM_KEYDOWN()
    ON_WM_KEYUP()
    ON_REGISTERED_MESSAGE(UWM_MOVIE_EDIT_CLOSE, &CRootMovieDialog::OnMovieEditClose)
    ON_REGISTERED_MESSAGE(UWM_CHANGE_MOVIE_DIALOG, &CRootMovieDialog::OnChangeMovieDialog)
    ON_REGISTERED_MESSAGE(UWM_CHECK_CHAPTER_BUTTON, &CRootMovieDialog::OnCheckChapterButton)
    ON_REGISTERED_MESSAGE(UWM_CHANGE_EDIT_ITEM, &CRootMovieDialog::OnChangeEditItem)
    ON_REGISTERED_MESSAGE(UWM_CHANGE_ITEM_TEXT, &CRootMovieDialog::OnChangeItemText)
    ON_REGISTERED_MESSAGE(UWM_REDRAW_MESSAGE, &CRootMovieDialog::OnRedrawMessage)
    ON_REGISTERED_MESSAGE(UWM_MOVIE_SET_CONTROL, &CRootMovieDialog::OnMovieSetControl)
    ON_REGISTERED_MESSAGE(UWM_DELETE_ITEM_FROM_MENU, &CRootMovieDialog::OnDeleteItemFromMenu)
END_MESSAGE_MAP()

CRootMovieDialog::CRootMovieDialog(CWnd* owner) : CDialog(IDD, owner), m_pOwner(owner) {}

CRootMovieDialog::~CRootMovieDialog()
{
    // Destroying this window also destroys the editors' child windows, so it happens while the
    // editor objects still exist. They belong to this dialog and are deleted afterwards.
    if (m_hWnd) DestroyWindow();
    delete m_pMovieEditDlg;
    delete m_pMenuEditDlg;
}

BOOL CRootMovieDialog::Create(CWnd* owner)
{
    // The title is reset before the window is made, because OnInitDialog asks HasChapters. With no
    // first page the answer is FALSE, so the chapter button starts out disabled.
    m_pTitle = nullptr;
    m_pFirstPage = nullptr;
    m_pOwner = owner;
    return CDialog::Create(IDD, owner);
}

void CRootMovieDialog::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_ROOT_END_CHAPTER, m_btnEndChapter);
    DDX_Control(pDX, IDC_ROOT_TV_SAFE, m_btnTvSafe);
    DDX_Control(pDX, IDC_ROOT_END_MOVIE, m_btnEndMovie);
    DDX_Control(pDX, IDC_ROOT_MOVIE_MODE, m_btnMovieMode);
    DDX_Control(pDX, IDC_ROOT_CHAPTER_MODE, m_btnChapterMode);
}

BOOL CRootMovieDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Both editors are made later by CreateEditors, once a title is selected.
    m_pMovieEditDlg = nullptr;
    m_pMenuEditDlg = nullptr;
    m_nMode = MODE_NONE;

    // The two mode buttons are a radio group down the left edge, movie editing selected.
    m_group.AddButton(&m_btnMovieMode, 28229, 28230, 0, 28327, 0, 28326, 0, 28231);
    m_group.AddButton(&m_btnChapterMode, 28232, 28233, 0, 28235, 0, 28234, 0, 28236);
    // At the left edge itself: a column further left would lie outside the window.
    m_btnMovieMode.MoveWindow(0, 64, 21, 104);
    m_btnChapterMode.MoveWindow(0, 172, 21, 104);
    m_group.SelectButton(0);
    m_btnChapterMode.EnableWindow(HasChapters());

    // The two end buttons share a place; one of them shows at a time.
    m_btnEndMovie.LoadBitmaps(28237, 0, 28238, 0, 15586, 28239);
    m_btnEndMovie.SetWindowPos(nullptr, 588, 8, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    m_btnEndMovie.ShowWindow(SW_SHOW);
    m_btnEndChapter.LoadBitmaps(15505, 0, 15506, 0, 0, 15507);
    m_btnEndChapter.SetWindowPos(nullptr, 588, 8, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    m_btnEndChapter.ShowWindow(SW_HIDE);

    m_btnTvSafe.SetToggleBitmaps(15070, 0, 15071, 0, 15065, 15067, 15701, 15071, 0, 15071, 0, 15066, 15068, 15701);
    m_btnTvSafe.MoveWindow(kTvSafeX, kTvSafeY, kTvSafeWidth, kTvSafeHeight);
    m_btnTvSafe.ShowWindow(SW_HIDE);

    SetWindowText(L"ROOTMOVIEDIALOG");
    // A screen reader names the window by what it is for, not by its window text.
    plat::gui::SetWindowAccessibleName(m_hWnd, L"動画編集");
    // The tool tip sees the mouse only through PreTranslateMessage, which relays each message that
    // it does not swallow.
    if (m_toolTip.Create(this)) {
        const struct {
            CWnd* control;
            UINT text;
        } tips[] = {{&m_btnMovieMode, IDS_ROOT_TIP_MOVIE_MODE},
                    {&m_btnChapterMode, IDS_ROOT_TIP_CHAPTER_MODE},
                    {&m_btnEndMovie, IDS_ROOT_TIP_END_MOVIE},
                    {&m_btnEndChapter, IDS_ROOT_TIP_END_CHAPTER},
                    {&m_btnTvSafe, IDS_MENU_EDIT_TIP_TV}};
        for (const auto& tip : tips) m_toolTip.AddTool(tip.control, RootText(tip.text));
        m_toolTip.Activate(TRUE);
    }
    return TRUE;
}

BOOL CRootMovieDialog::PreTranslateMessage(MSG* msg)
{
    // These keys would otherwise press the focused button or trigger the dialog's default OK and
    // Cancel handling. Only the key-down is swallowed, so their key-up messages still get through.
    if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE || msg->wParam == VK_SPACE))
        return TRUE;
    if (m_toolTip.GetSafeHwnd()) m_toolTip.RelayEvent(msg);
    return CDialog::PreTranslateMessage(msg);
}

BOOL CRootMovieDialog::HasChapters() const
{
    // The count is taken from the title's first page, and without a title the answer is FALSE.
    return m_pFirstPage && m_pFirstPage->GetChapterCount() > 0;
}

void CRootMovieDialog::UpdateChapterButton()
{
    if (m_btnChapterMode.GetSafeHwnd()) m_btnChapterMode.EnableWindow(HasChapters());
}

void CRootMovieDialog::RedrawCanvas()
{
    if (!m_pMenuEditDlg) return;
    if (CMenuEditCtrl* canvas = m_pMenuEditDlg->GetCanvas())
        if (canvas->GetSafeHwnd()) canvas->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

BOOL CRootMovieDialog::SelectMovie(CDVDChapterMenu* title, LPARAM movieArg, int mode)
{
    // Loading is skipped for a title that is already current, so the movie editor keeps its movie.
    // The menu editor may be showing another item, and only then is it set back to the title.
    if (title == m_pTitle) {
        // The same title: only the shown menu and the mode follow.
        if (m_pMenuEditDlg && m_pMenuEditDlg->GetCurrentItem() != title && title)
            m_pMenuEditDlg->SetEditItem(title, static_cast<BOOL>(movieArg));
        if (mode != m_nMode) SetMode(mode, FALSE);
        return TRUE;
    }
    // Both members are set before CreateEditors, which hands the title to the menu editor.
    m_pTitle = title;
    m_pFirstPage = title ? title->GetFirstPage() : nullptr;
    CreateEditors();
    // Only the movie editor is required. The menu editor may be null, and its uses are guarded for
    // that.
    if (!m_pMovieEditDlg) return FALSE;
    if (mode == MODE_MOVIE) {
        // The movie is loaded before the switch, so if loading fails the current mode and the
        // visible editor stay as they were. A null title is still passed on to the movie editor
        // but changes no mode.
        if (!m_pMovieEditDlg->SetMovie(title, static_cast<BOOL>(movieArg))) return FALSE;
        if (title) SetMode(MODE_MOVIE, FALSE);
    } else if (mode == MODE_CHAPTER) {
        // Here the switch comes first. When the mode really changes, SetMode stops the playback in
        // the movie editor before the new title is loaded into it.
        if (title) SetMode(MODE_CHAPTER, FALSE);
        if (!m_pMovieEditDlg->SetMovie(title, static_cast<BOOL>(movieArg))) return FALSE;
    }
    return TRUE;
}

// Makes whichever editor is lacking, so repeated calls are harmless to those that exist. A pointer
// is stored only after its window has been created. If creation fails the pointer stays null, and
// the next call tries again.
void CRootMovieDialog::CreateEditors()
{
    const UINT place = SWP_NOZORDER | SWP_NOACTIVATE;
    // The editors fill the window, at most their own height: the editor's surface is
    // 694 pixels high, and the rows below it would lie outside the window.
    CRect client;
    GetClientRect(&client);
    // A client area 600 pixels high gives editors 600 high, while an empty one, whose height is 0,
    // falls back to the full editor height.
    const int height = client.Height() > 0 ? std::min(movie_edit::kEditorHeight, client.Height()) : movie_edit::kEditorHeight;
    if (!m_pMovieEditDlg) {
        auto* dialog = new CMovieEditDialog;
        if (dialog->Create(this)) {
            // The mode buttons stand over the editors: the editors paint around them.
            dialog->ModifyStyle(0, WS_CLIPSIBLINGS);
            dialog->SetWindowPos(nullptr, 0, 0, movie_edit::kEditorWidth, height, place);
            m_pMovieEditDlg = dialog;
        } else {
            delete dialog;
        }
    }
    if (!m_pMenuEditDlg) {
        auto* dialog = new CMenuEditBaseDlg;
        if (dialog->Create(this)) {
            dialog->SetChapterMenuLayout();
            dialog->ModifyStyle(0, WS_CLIPSIBLINGS);
            dialog->SetWindowPos(nullptr, 0, 0, movie_edit::kEditorWidth, height, place);
            m_pMenuEditDlg = dialog;
        } else {
            delete dialog;
        }
    }
    if (m_pMenuEditDlg && m_pTitle) m_pMenuEditDlg->SetEditItem(m_pTitle, FALSE);
    CDVDItemManager* manager = CDVDItemManager::GetInstance();
    // The safe area shows when it is switched on and not suppressed while targets are resolved.
    if (m_btnTvSafe.GetSafeHwnd())
        m_btnTvSafe.SetToggle(manager && manager->IsSafeAreaShown());
}

// Switches the visible editor. With notify set, the owner is told of the change: the buttons and
// the editor's own request pass TRUE, and SelectMovie passes FALSE because its caller chose the
// mode. Asking for the current mode tells nobody, whatever notify says.
void CRootMovieDialog::SetMode(int mode, BOOL notify)
{
    // This runs even when the mode stays the same, since the title or its chapters may have
    // changed.
    UpdateChapterButton();
    if (mode == m_nMode) {
        if (mode == MODE_CHAPTER) {
            // Another title may have come in the same mode: its chapters fill the list.
            if (m_pMenuEditDlg) m_pMenuEditDlg->RefreshList();
            RedrawCanvas();
        }
        return;
    }
    m_nMode = mode;
    // The radio group shows the mode however it was reached.
    m_group.SelectButton(mode == MODE_CHAPTER ? 1 : 0);
    const UINT redraw = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN;
    if (mode == MODE_CHAPTER) {
        // Playback stops before the movie editor is disabled and hidden, so that it does not run
        // on out of sight.
        if (m_pMovieEditDlg) m_pMovieEditDlg->StopPlayback();
        // The chapter strip's list shows the title's chapters as they are now, made or moved
        // in movie editing.
        if (m_pMenuEditDlg) m_pMenuEditDlg->RefreshList();
        RedrawCanvas();
        m_btnTvSafe.MoveWindow(kTvSafeX, kTvSafeY, kTvSafeWidth, kTvSafeHeight);
        m_btnTvSafe.Invalidate();
        m_btnEndChapter.ShowWindow(SW_SHOW);
        m_btnEndMovie.ShowWindow(SW_HIDE);
        // The incoming editor is shown and painted before the other is hidden. The window erases
        // no background of its own, so a gap between the two would leave old pixels on the screen.
        if (m_pMenuEditDlg) {
            m_pMenuEditDlg->EnableWindow(TRUE);
            m_pMenuEditDlg->ShowWindow(SW_SHOW);
            m_pMenuEditDlg->RedrawWindow(nullptr, nullptr, redraw);
        }
        if (m_pMovieEditDlg) {
            m_pMovieEditDlg->EnableWindow(FALSE);
            m_pMovieEditDlg->ShowWindow(SW_HIDE);
        }
        // The owner gets 1 with the title's first button, or null without a title. Movie mode
        // sends 0 with the first page instead.
        if (notify && m_pOwner && m_pOwner->GetSafeHwnd())
            m_pOwner->SendMessage(UWM_MOVIE_SETTING_DIALOG_DRAW, 1,
                                  reinterpret_cast<LPARAM>(m_pTitle ? m_pTitle->GetButton(0) : nullptr));
        m_btnTvSafe.ShowWindow(SW_SHOW);
        const RECT editors = {0, 0, movie_edit::kEditorWidth, movie_edit::kEditorHeight};
        InvalidateRect(&editors, TRUE);
        UpdateWindow();
    } else if (mode == MODE_MOVIE) {
        if (notify && m_pFirstPage && !HasChapters()) m_pFirstPage->UpdateThumbnailFile(1);
        // Chapters may have been changed in the menu editor, so the movie editor reads its list
        // again before it is shown.
        if (m_pMovieEditDlg) m_pMovieEditDlg->RefreshChapterList();
        m_btnEndChapter.ShowWindow(SW_HIDE);
        m_btnEndMovie.ShowWindow(SW_SHOW);
        if (m_pMovieEditDlg) {
            m_pMovieEditDlg->EnableWindow(TRUE);
            m_pMovieEditDlg->ShowWindow(SW_SHOW);
            m_pMovieEditDlg->RedrawWindow(nullptr, nullptr, redraw);
        }
        if (m_pMenuEditDlg) {
            m_pMenuEditDlg->EnableWindow(FALSE);
            m_pMenuEditDlg->ShowWindow(SW_HIDE);
        }
        if (notify && m_pOwner && m_pOwner->GetSafeHwnd())
            m_pOwner->SendMessage(UWM_MOVIE_SETTING_DIALOG_DRAW, 0, reinterpret_cast<LPARAM>(m_pFirstPage));
        m_btnTvSafe.ShowWindow(SW_HIDE);
    }
}

void CRootMovieDialog::CloseEditors()
{
    if (m_pMovieEditDlg) {
        // The order matters: the editor's preview closes first, then the movie's own, and only
        // then do the window and the object go. The pointers are cleared at the end so that
        // CreateEditors can build new editors.
        m_pMovieEditDlg->ClosePreview();
        if (CMovieDat* movie = MovieDatOf(m_pFirstPage)) movie->ClosePreview();
        if (m_pMovieEditDlg->GetSafeHwnd()) m_pMovieEditDlg->DestroyWindow();
        delete m_pMovieEditDlg;
        m_pMovieEditDlg = nullptr;
    }
    if (m_pMenuEditDlg) {
        if (m_pMenuEditDlg->GetSafeHwnd()) m_pMenuEditDlg->DestroyWindow();
        delete m_pMenuEditDlg;
        m_pMenuEditDlg = nullptr;
    }
}

int CRootMovieDialog::ForwardTrimRange(DWORD fromLow, DWORD fromHigh, DWORD toLow, DWORD toHigh)
{
    // Without a movie editor the result is 0.
    return m_pMovieEditDlg ? m_pMovieEditDlg->ApplyTrimRange(fromLow, fromHigh, toLow, toHigh) : 0;
}

void CRootMovieDialog::RecheckSource()
{
    // The streams are checked before the editor is told, because SendMessage runs its handler at
    // once and that handler should find the new result.
    if (m_pTitle) m_pTitle->GetFirstPage()->CheckStreams();
    if (m_pMovieEditDlg && m_pMovieEditDlg->GetSafeHwnd())
        m_pMovieEditDlg->SendMessage(UWM_DVDSTANDARD_OR_NEED_ENC, 1, 0);
}

void CRootMovieDialog::CloseMovieEdit()
{
    // Nothing is closed here. The owner receives the title and its parent and decides what
    // follows.
    if (m_pOwner && m_pOwner->GetSafeHwnd())
        m_pOwner->SendMessage(UWM_MOVIE_EDIT_CLOSE, reinterpret_cast<WPARAM>(m_pTitle ? m_pTitle->GetParent() : nullptr),
                              reinterpret_cast<LPARAM>(m_pTitle));
}

void CRootMovieDialog::OnMovieModeClicked() { SetMode(MODE_MOVIE, TRUE); }

void CRootMovieDialog::OnChapterModeClicked()
{
    // The test is repeated here because the button's enabled state is only as recent as the last
    // UpdateChapterButton.
    if (HasChapters()) SetMode(MODE_CHAPTER, TRUE);
}

void CRootMovieDialog::OnEndMovieClicked() { CloseMovieEdit(); }

void CRootMovieDialog::OnEndChapterClicked()
{
    // The way out of chapter editing leads from the first chapter to its page and on to that
    // page's parent. The owner receives the chapter and that parent, and both are null when the
    // title has no chapters.
    CChapterButton* chapter = m_pFirstPage ? m_pFirstPage->GetChapter(0) : nullptr;
    CDVDItem* page = chapter ? chapter->GetParent() : nullptr;
    if (m_pOwner && m_pOwner->GetSafeHwnd())
        m_pOwner->SendMessage(UWM_MOVIE_EDIT_CLOSE, reinterpret_cast<WPARAM>(page ? page->GetParent() : nullptr),
                              reinterpret_cast<LPARAM>(chapter));
}

void CRootMovieDialog::OnTvSafeClicked()
{
    // SendMessage returns after the owner has handled the switch, so the canvas is invalidated
    // afterwards and repaints with the new setting.
    if (m_pOwner && m_pOwner->GetSafeHwnd()) m_pOwner->SendMessage(UWM_SWITCH_TV_SAFE_AREA, 0, 0);
    if (m_pMenuEditDlg)
        if (CMenuEditCtrl* canvas = m_pMenuEditDlg->GetCanvas())
            if (canvas->GetSafeHwnd()) canvas->Invalidate(FALSE);
}

BOOL CRootMovieDialog::OnEraseBkgnd(CDC*)
{
    // The editors cover the window.
    return FALSE;
}

void CRootMovieDialog::OnLButtonDown(UINT flags, CPoint point)
{
    // A click on the background drags the program's main window.
    CWnd* parent = GetParent();
    // The main window is told that its caption was pressed, which starts the system's move loop.
    // The message is posted, so this handler finishes before the loop begins.
    if (CWnd* top = parent ? parent->GetParent() : nullptr)
        top->PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
    CDialog::OnLButtonDown(flags, point);
}

void CRootMovieDialog::OnKeyDown(UINT key, UINT repeat, UINT flags)
{
    // Keys go to the movie editor only in movie mode. MAKELPARAM rebuilds the message's original
    // layout, with the repeat count in the low word and the flags in the high word.
    if (m_nMode == MODE_MOVIE && m_pMovieEditDlg && m_pMovieEditDlg->GetSafeHwnd())
        m_pMovieEditDlg->SendMessage(WM_KEYDOWN, key, MAKELPARAM(repeat, flags));
    CDialog::OnKeyDown(key, repeat, flags);
}

void CRootMovieDialog::OnKeyUp(UINT key, UINT repeat, UINT flags)
{
    if (m_nMode == MODE_MOVIE && m_pMovieEditDlg && m_pMovieEditDlg->GetSafeHwnd())
        m_pMovieEditDlg->SendMessage(WM_KEYUP, key, MAKELPARAM(repeat, flags));
    CDialog::OnKeyUp(key, repeat, flags);
}

LRESULT CRootMovieDialog::OnMovieEditClose(WPARAM, LPARAM)
{
    // Unlike CloseMovieEdit, this reports the first chapter, or null if there is none, together
    // with the parent of the first page.
    CChapterButton* chapter = m_pFirstPage ? m_pFirstPage->GetChapter(0) : nullptr;
    if (m_pOwner && m_pOwner->GetSafeHwnd())
        m_pOwner->SendMessage(UWM_MOVIE_EDIT_CLOSE,
                              reinterpret_cast<WPARAM>(m_pFirstPage ? m_pFirstPage->GetParent() : nullptr),
                              reinterpret_cast<LPARAM>(chapter));
    return 0;
}

LRESULT CRootMovieDialog::OnChangeMovieDialog(WPARAM, LPARAM)
{
    // The editor's request takes the same path as a click on the movie button, owner notification
    // included.
    SetMode(MODE_MOVIE, TRUE);
    return 0;
}

LRESULT CRootMovieDialog::OnCheckChapterButton(WPARAM, LPARAM)
{
    UpdateChapterButton();
    return 0;
}

LRESULT CRootMovieDialog::OnChangeEditItem(WPARAM wParam, LPARAM lParam)
{
    // The editors are children of this dialog and their messages end here, so edits are relayed to
    // the owner with both parameters unchanged.
    if (m_pOwner && m_pOwner->GetSafeHwnd()) m_pOwner->SendMessage(UWM_CHANGE_EDIT_ITEM, wParam, lParam);
    return 0;
}

LRESULT CRootMovieDialog::OnChangeItemText(WPARAM wParam, LPARAM lParam)
{
    if (m_pOwner && m_pOwner->GetSafeHwnd()) m_pOwner->SendMessage(UWM_CHANGE_ITEM_TEXT, wParam, lParam);
    return 0;
}

LRESULT CRootMovieDialog::OnRedrawMessage(WPARAM, LPARAM)
{
    if (m_pOwner && m_pOwner->GetSafeHwnd()) m_pOwner->SendMessage(UWM_REDRAW_MESSAGE, 0, 0);
    return 0;
}

LRESULT CRootMovieDialog::OnMovieSetControl(WPARAM enable, LPARAM)
{
    for (CWnd* control : {static_cast<CWnd*>(&m_btnEndChapter), static_cast<CWnd*>(&m_btnTvSafe),
                          static_cast<CWnd*>(&m_btnEndMovie), static_cast<CWnd*>(&m_btnMovieMode)})
        control->EnableWindow(enable ? TRUE : FALSE);
    // The chapter button needs chapters as well, so enabling the controls leaves it disabled for a
    // title that has none.
    m_btnChapterMode.EnableWindow(enable && HasChapters());
    if (CWnd* parent = GetParent()) parent->SendMessage(UWM_MOVIE_SET_CONTROL, enable, 0);
    return 0;
}

LRESULT CRootMovieDialog::OnDeleteItemFromMenu(WPARAM item, LPARAM lParam)
{
    // A page about to lose its last button goes with it: the page before it becomes the
    // current title. The first page of a title stays, and so does the title.
    auto* page = dynamic_cast<CDVDChapterMenu*>(reinterpret_cast<CDVDItem*>(item));
    // The count is read before the message goes out, since the page may no longer exist once the
    // parent has handled the deletion. For the same reason the current title moves off the page
    // first. The cast gives null for an item that is not a page, and then the title stays.
    if (page && page->GetButtonCount() == 1)
        if (auto* previous = dynamic_cast<CDVDChapterMenu*>(page->GetPrevPage())) m_pTitle = previous;
    if (CWnd* parent = GetParent()) parent->SendMessage(UWM_DELETE_ITEM_FROM_MENU, item, lParam);
    return 0;
}

/*
 * Plays a disc project inside a window much as a player would, following buttons, return targets
 * and the remote control. Navigate is the hub: it ends what is running and, by the kind of the
 * target, shows a menu page, a still slide show or a timeline preview. Player notifications about
 * a finished film or song lead back into it, so playback goes on by itself. m_pShown is the item
 * on screen, m_pPreview exists only for timeline playback, and m_nState decides whether menu input
 * is heeded. SetDisplayObject supplies the project first, and a tree-release callback drops the
 * pointers into it again.
 */
#include "app/ui/display_wnd.h"

#include "app/base/registered_messages.h"
#include "app/dialogs/message_dlg.h"
#include "app/dialogs/progress_dlg.h"
#include "app/model/titles.h"
#include "app/movie/timeline/previewobj.h"
#include "app/ui/menu_edit_ctrl.h"
#include "app/ui/slide_edit_ctrl.h"
#include "platform/media/strmif.h"

namespace {

// Navigation runs through return targets and first buttons; a project whose targets go round
// in a circle (every menu passed over) is stopped after this many steps.
constexpr int kMaxNavigationDepth = 64;

CDVDMenu* AsMenu(CDVDItem* item) { return dynamic_cast<CDVDMenu*>(item); }

CDVDMusicEntry* AsEntry(CDVDItem* item)
{
    return item && item->GetKind() == DVDITEM_MUSICENTRY ? dynamic_cast<CDVDMusicEntry*>(item) : nullptr;
}

// Null for anything that is not a button or has no target; Navigate takes null as "back to the
// last menu".
CDVDItem* ReturnTarget(CDVDItem* item)
{
    auto* button = dynamic_cast<CDVDButton*>(item);
    return button ? button->m_pReturnTarget : nullptr;
}

// The first page of the menu an object stands on; null for a root.
CDVDMenu* ParentFirstPage(CDVDItem* item)
{
    if (!item) return nullptr;
    // A later page of a chain is traced back to the first one, whose parent counts for the whole
    // menu.
    if (CDVDMenu* page = AsMenu(item)) item = page->GetFirstPageOfChain();
    CDVDMenu* parent = AsMenu(item->GetParent());
    return parent ? parent->GetFirstPageOfChain() : nullptr;
}

// The button standing before / after a page (or any button) on its parent's page list.
CDVDButton* Sibling(CDVDItem* item, bool next)
{
    CDVDMenu* page = AsMenu(item);
    // For a menu the first page of its chain holds the place among the siblings, so its links are
    // used whichever page is shown.
    auto* button = page ? static_cast<CDVDButton*>(page->GetFirstPageOfChain()) : dynamic_cast<CDVDButton*>(item);
    if (!button) return nullptr;
    return next ? button->m_pNext : button->m_pPrev;
}

// A menu page's background music; a music entry plays its song through its own forms.
void MusicOpen(CDVDItem* i)
{
    // A music entry counts as a menu kind too, so it is tested first here and in the functions
    // below; otherwise its own song would be passed over.
    if (CDVDMusicEntry* e = AsEntry(i)) e->OpenBGM();
    else if (CDVDMenu* m = AsMenu(i)) m->OpenBGM();
}
void MusicNotify(CDVDItem* i, HWND window)
{
    if (CDVDMusicEntry* e = AsEntry(i)) e->SetBGMNotifyWindow(window);
    else if (CDVDMenu* m = AsMenu(i)) m->SetBGMNotifyWindow(window);
}
void MusicPlay(CDVDItem* i)
{
    if (CDVDMusicEntry* e = AsEntry(i)) e->PlayBGM();
    else if (CDVDMenu* m = AsMenu(i)) m->PlayBGM();
}
void MusicPause(CDVDItem* i)
{
    if (CDVDMusicEntry* e = AsEntry(i)) e->HaltBGM();
    else if (CDVDMenu* m = AsMenu(i)) m->HaltBGM();
}
void MusicStop(CDVDItem* i)
{
    if (CDVDMusicEntry* e = AsEntry(i)) e->StopBGM();
    else if (CDVDMenu* m = AsMenu(i)) m->StopBGM();
}
void MusicClose(CDVDItem* i)
{
    if (CDVDMusicEntry* e = AsEntry(i)) e->CloseBGM();
    else if (CDVDMenu* m = AsMenu(i)) m->CloseBGM();
}
BOOL HasMusic(CDVDItem* i)
{
    if (AsEntry(i)) return TRUE;
    CDVDMenu* m = AsMenu(i);
    return m && m->HasBGM();
}

// -1 for a null page or a button that is not on it; ShowMenuPage reads a negative index as "select
// an object, not a button".
int IndexOnPage(CDVDMenu* page, CDVDItem* button)
{
    for (int i = 0; page && i < page->GetButtonCount(); ++i)
        if (page->GetButton(i) == button) return i;
    return -1;
}

}  // namespace

BEGIN_MESSAGE_MAP(CDisplayWnd, CWnd)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONDOWN()
    ON_REGISTERED_MESSAGE(UWM_MOVIE_FILTER_GRAPH_NOTIFY, &CDisplayWnd::OnMovieGraphNotify)
    ON_REGISTERED_MESSAGE(UWM_MOVIE_END, &CDisplayWnd::OnMovieEnd)
    ON_REGISTERED_MESSAGE(UWM_MUSIC_GRAPH_NOTIFY, &CDisplayWnd::OnMusicGraphNotify)
END_MESSAGE_MAP()

CDisplayWnd::CDisplayWnd() { CDVDItemManager::AddTreeReleaseCallback(&CDisplayWnd::OnTreeRelease, this); }

CDisplayWnd::~CDisplayWnd()
{
    // Unregistered first, so that no release of the tree can call into a window that is being
    // destroyed.
    CDVDItemManager::RemoveTreeReleaseCallback(&CDisplayWnd::OnTreeRelease, this);
    if (m_pProgress) {
        m_pProgress->DestroyWindow();
        delete m_pProgress;
        m_pProgress = nullptr;
    }
    ClosePreview();
}

BOOL CDisplayWnd::Create(RECT rect, CWnd* parent)
{
    // Both redraw styles repaint the whole window after a size change, because the pictures are
    // placed by the client size.
    LPCWSTR cls = AfxRegisterWndClass(CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS, ::LoadCursorW(nullptr, IDC_ARROW));
    return CreateEx(0, cls, L"", WS_CHILD | WS_VISIBLE, rect, parent, 0);
}

// Items that pass this test are used through AsMenu without a null check, so a kind added here has
// to be a CDVDMenu.
BOOL CDisplayWnd::IsMenuKind(CDVDItem* item)
{
    if (!item) return FALSE;
    const int kind = item->GetKind();
    return kind == DVDITEM_COMMONMENU || kind == DVDITEM_MUSICMENU || kind == DVDITEM_MUSICENTRY ||
           kind == DVDITEM_MOVIE_CHAPTERS;
}

// Tells whether an item needs a preview rather than plain drawing. A slide show does with movie
// mode or music, a menu only as a movie page. A music entry does not, as its song has its own
// player.
BOOL CDisplayWnd::UsesTimeline(CDVDItem* item)
{
    if (!item) return FALSE;
    switch (item->GetKind()) {
    case DVDITEM_SLIDE: {
        auto* show = dynamic_cast<CDVDSlide*>(item);
        return show && (show->MovieMode || show->MusicOn);
    }
    case DVDITEM_MOVIE_SINGLE:
    case DVDITEM_CHAPTER: return TRUE;
    case DVDITEM_COMMONMENU:
    case DVDITEM_MUSICMENU:
    case DVDITEM_MOVIE_CHAPTERS: {
        CDVDMenu* page = AsMenu(item);
        return page && page->IsMovieMenuPage();
    }
    default: return FALSE;
    }
}

// The message is sent, not posted, so the parent has handled it before this returns. lParam is 1
// after a navigation and 0 after a chapter step inside a running preview.
void CDisplayWnd::NotifyParent(LPARAM lParam)
{
    HWND parent = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
    if (parent) ::SendMessageW(parent, UWM_CHANGE_ACTIVE_TITLE, reinterpret_cast<WPARAM>(m_pShown), lParam);
}

void CDisplayWnd::SetDisplayObject(CDVDItem* first, CDVDItem* root, int mode)
{
    CWaitCursor wait;
    // This must come before m_pShown is cleared, since Navigate could not find the old page's
    // music afterwards. A running preview is left for Navigate to close.
    if (!m_pPreview && IsMenuKind(m_pShown)) EndMenuMusic(m_pShown);
    m_pShown = nullptr;
    m_nPlayMode = mode;
    m_pFirst = first;
    m_pRoot = root;
    // The root serves as the last menu until a menu is left by a choice, so that a null target has
    // somewhere to go.
    m_pLastMenu = root;
    m_adjacent.m_items.clear();
    Navigate(first ? first : root, FALSE, 0, 1);
}

void CDisplayWnd::EndMenuMusic(CDVDItem* page)
{
    MusicStop(page);
    // The window is detached between stopping and closing, so that closing the music does not
    // notify it.
    MusicNotify(page, nullptr);
    MusicClose(page);
}

// byUser makes a menu appear even in a play mode that would pass over it. buttonIndex picks the
// button selected on the page; when it is negative, objectIndex picks a navigation object instead.
void CDisplayWnd::Navigate(CDVDItem* target, BOOL byUser, int buttonIndex, int objectIndex)
{
    static thread_local int depth = 0;
    if (depth >= kMaxNavigationDepth) return;
    // The guard counts nested calls and takes the count back on each way out, including the early
    // returns below.
    struct Depth {
        Depth() { ++depth; }
        ~Depth() { --depth; }
    } guard;
    CWaitCursor wait;

    // A disabled item is replaced by its return target, which is examined in the same way, until
    // an enabled item or null is reached.
    if (target && !target->m_bEnabled) {
        Navigate(ReturnTarget(target), byUser, 0, 1);
        return;
    }
    // Preview and menu music end before anything new starts. m_pShown is kept, because navigation
    // objects act relative to the page still shown.
    if (m_pPreview) ClosePreview();
    else if (IsMenuKind(m_pShown)) EndMenuMusic(m_pShown);

    if (!target) {
        ShowMenuPage(m_pLastMenu, buttonIndex, objectIndex);
        NotifyParent(1);
        return;
    }
    // Shared by films, chapters and slide shows with a timeline. m_pShown is set first because
    // OpenPreview repaints the window at once. If the preview cannot be opened, playback goes on
    // at the return target, as if the title had ended.
    auto timelineCase = [&] {
        m_pShown = target;
        if (OpenPreview(target)) {
            NotifyParent(1);
            Play();
        } else {
            ShowMessageDlg(UiText(IDS_UI_TITLE_NO_PREVIEW), 0);
            Navigate(ReturnTarget(target), FALSE, 0, 1);
        }
    };
    switch (target->GetKind()) {
    case DVDITEM_OBJECT: {
        CDVDMenu* page = AsMenu(m_pShown);
        if (page) {
            // The index gives the move from the shown page: 0 the next sibling, 1 the parent menu,
            // 2 the previous sibling, 3 the previous page and 4 the next page.
            switch (static_cast<CDVDObject*>(target)->m_nIndex) {
            case 0: ShowMenuPage(Sibling(page, true), buttonIndex, objectIndex); break;
            case 1: ShowMenuPage(ParentFirstPage(page), buttonIndex, objectIndex); break;
            case 2: ShowMenuPage(Sibling(page, false), buttonIndex, objectIndex); break;
            case 3: ShowMenuPage(page->GetPrevPage(), 0, objectIndex); break;
            case 4: ShowMenuPage(page->GetNextPage(), 0, objectIndex); break;
            default: break;
            }
        }
        NotifyParent(1);
        break;
    }
    case DVDITEM_SLIDE:
        m_nShownSlide = 1;
        if (!UsesTimeline(target)) {
            ShowStillSlideShow(target);
            NotifyParent(1);
        } else {
            timelineCase();
        }
        break;
    case DVDITEM_MOVIE_SINGLE:
    case DVDITEM_CHAPTER: timelineCase(); break;
    case DVDITEM_MUSICENTRY:
        ShowMenuPage(target, buttonIndex, objectIndex);
        NotifyParent(1);
        break;
    case DVDITEM_OTHER: break;
    default:
        // Mode 0 shows menus as they come, mode 1 only the root and mode 2 none, unless the user
        // asked for one. Just before the depth limit a menu is shown in any case, so that a circle
        // of targets ends on a page.
        if (byUser || m_nPlayMode == 0 || (m_nPlayMode == 1 && target == m_pRoot) || depth >= kMaxNavigationDepth - 1) {
            ShowMenuPage(target, buttonIndex, objectIndex);
            NotifyParent(1);
        } else if (m_nPlayMode == 1 || m_nPlayMode == 2) {
            // A menu passed over continues with its first button, or with its return target if it
            // has no buttons.
            CDVDMenu* menu = AsMenu(target);
            CDVDButton* first = menu ? menu->GetButton(0) : nullptr;
            Navigate(first ? first : ReturnTarget(target), FALSE, 0, 1);
        }
        break;
    }
}

void CDisplayWnd::ShowMenuPage(CDVDItem* item, int buttonIndex, int objectIndex)
{
    if (IsMenuKind(m_pShown)) AsMenu(m_pShown)->SelectItem(nullptr);
    m_adjacent.m_items.clear();
    CDVDMenu* page = AsMenu(item);
    if (!page) return;
    // Links from an earlier showing are cleared, since they are worked out anew for the items of
    // this page.
    for (int i = 0; i < page->GetButtonCount(); ++i) page->GetButton(i)->ClearLinks();
    for (int i = 0; i < 5; ++i)
        if (CDVDObject* o = page->GetObject(i)) o->ClearLinks();

    m_pShown = page;
    if (buttonIndex >= 0) {
        CDVDButton* button = page->GetButton(buttonIndex);
        // An index beyond the last button, or a page without buttons, falls back to the first
        // navigation object.
        page->SelectItem(button ? static_cast<CDVDItem*>(button) : page->GetFirstNavigationObject());
    } else if (objectIndex < 5) {
        page->SelectItem(page->GetObject(objectIndex));
    }
    // Buttons and navigation objects go into one list, so that the arrow keys can move from one
    // sort to the other. MoveHighlight later follows the links.
    for (int i = 0; i < page->GetButtonCount(); ++i) m_adjacent.m_items.push_back(page->GetButton(i));
    for (int i = 0; i < 5; ++i)
        if (CDVDObject* o = page->GetObject(i)) m_adjacent.m_items.push_back(o);
    m_adjacent.CalcAdjacent();

    // The selection has to be made before this point, because OpenPreview takes the highlight's
    // mask, colour and place from it.
    if (UsesTimeline(page)) {
        if (OpenPreview(page)) {
            Play();
        } else {
            ShowMessageDlg(UiText(IDS_UI_MENU_NO_PREVIEW), 0);
            // Without a return target the way on would be the last menu: when that is this
            // page, it would fail again and again, so playback stops here.
            CDVDItem* next = ReturnTarget(page);
            if (!next && m_pLastMenu == page) {
                m_nState = STATE_STOPPED;
                Invalidate();
                return;
            }
            Navigate(next, FALSE, 0, 1);
            return;
        }
    } else if (HasMusic(page)) {
        Play();
    }
    // A page without music or film counts as playing too; the arrow keys, the mouse and activation
    // work only in this state.
    m_nState = STATE_PLAYING;
    Invalidate();
}

void CDisplayWnd::ShowStillSlideShow(CDVDItem* item)
{
    // The old menu page loses its selection and its neighbours before m_pShown moves on to the
    // slide show.
    if (IsMenuKind(m_pShown)) {
        AsMenu(m_pShown)->SelectItem(nullptr);
        m_adjacent.m_items.clear();
    }
    m_pShown = item;
    if (auto* show = dynamic_cast<CDVDSlide*>(item)) show->SelectSlide(0, TRUE);
    m_nShownSlide = 1;
    Invalidate();
    m_nState = STATE_PLAYING;
}

void CDisplayWnd::ClosePreview()
{
    // Deleting null does nothing, so callers may close without asking whether a preview is open.
    delete m_pPreview;
    m_pPreview = nullptr;
}

// Called back while a slide show is being built, with this window as the user pointer. It returns
// 1 once the user has cancelled and 0 otherwise, also when no progress dialog exists.
BYTE CDisplayWnd::SlideBuildProgress(const wchar_t* text, int percent, void* window)
{
    auto* self = static_cast<CDisplayWnd*>(window);
    if (!self || !self->m_pProgress) return 0;
    self->m_pProgress->SetCaption(text ? text : L"", FALSE);
    self->m_pProgress->StepAndPump(percent);
    return self->m_pProgress->PollCancel() ? 1 : 0;
}

BOOL CDisplayWnd::OpenPreview(CDVDItem* object)
{
    ClosePreview();
    // TRUE means that nothing failed, not that a preview exists: with previews turned off or an
    // item without a timeline, m_pPreview stays null. Callers such as Play therefore test the
    // pointer.
    if (!m_bPreviewsAllowed || !UsesTimeline(object)) return TRUE;
    m_pPreview = new CPreviewObj(FALSE);
    if (IsMenuKind(object)) {
        CDVDMenu* page = AsMenu(object);
        const CDIB* mask = nullptr;
        COLORREF colour = 0;
        POINT at{0, 0};
        // A selected button uses the page's shared mask and colour at the corner of its frame,
        // while a navigation object brings its own. With neither, mask stays null and no highlight
        // is placed.
        if (CDVDButton* button = page->GetDefaultButton()) {
            colour = page->m_selectColour;
            mask = &page->m_framePictures.selectMask;
            const RECT frame = button->GetFrameRect();
            at = POINT{frame.left, frame.top};
        } else if (CDVDObject* o = page->GetSelectedObject()) {
            colour = o->m_selectColour;
            mask = &o->m_selectMask;
            at = POINT{o->m_x, o->m_y};
        }
        if (m_pPreview->CreatePreview(object, m_hWnd, m_hWnd, mask, colour)) {
            // The highlight is placed once the graph has settled.
            ::Sleep(300);
            if (mask) m_pPreview->SetHighlightPos(at.x, at.y);
            return TRUE;
        }
        ClosePreview();
        return FALSE;
    }
    // Erases the old picture before the slow build. m_pPreview is already set, so Draw leaves the
    // window black instead of drawing the item.
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    if (object->GetKind() == DVDITEM_SLIDE) {
        // The dialog must exist before CreatePreview starts, because the progress callback writes
        // to it. It is destroyed right after the build, whatever the result.
        m_pProgress = new CProgressDlg(nullptr);
        m_pProgress->Create(nullptr, FALSE);
        m_pProgress->ShowCancelButton(TRUE);
        m_pPreview->m_pfnSlideProgress = &CDisplayWnd::SlideBuildProgress;
        m_pPreview->m_pSlideProgressUser = this;
    }
    const BOOL ok = m_pPreview->CreatePreview(object, m_hWnd, m_hWnd, nullptr, 0xFFFFFF);
    if (m_pProgress) {
        m_pProgress->DestroyWindow();
        delete m_pProgress;
        m_pProgress = nullptr;
    }
    if (!ok) {
        ClosePreview();
        return FALSE;
    }
    return TRUE;
}

// ---- Remote control -------------------------------------------------------------------------

void CDisplayWnd::ApplyHighlight(CDVDMenu* page, CDVDItem* item)
{
    // Without a preview a repaint shows the new selection. A preview draws its own highlight over
    // the video, so position, mask and colour are handed to it instead.
    page->SelectItem(item);
    if (!m_pPreview) {
        Invalidate();
    } else if (item->GetKind() == DVDITEM_OBJECT) {
        auto* o = static_cast<CDVDObject*>(item);
        m_pPreview->SetHighlightPos(o->m_x, o->m_y);
        m_pPreview->SetHighlightMask(&o->m_selectMask);
        m_pPreview->SetHighlightColor(o->m_selectColour);
    } else if (auto* button = dynamic_cast<CDVDButton*>(item)) {
        const RECT frame = button->GetFrameRect();
        m_pPreview->SetHighlightPos(frame.left, frame.top);
        m_pPreview->SetHighlightMask(&page->m_framePictures.selectMask);
        m_pPreview->SetHighlightColor(page->m_selectColour);
    }
}

void CDisplayWnd::MoveHighlight(int direction)
{
    if (m_nState != STATE_PLAYING || !IsMenuKind(m_pShown)) return;
    CDVDMenu* page = AsMenu(m_pShown);
    // A page has either a button or a navigation object selected; the button is asked for first.
    // Where no link leads in the direction, the highlight stays put.
    CDVDItem* from = page->GetDefaultButton();
    if (!from) from = page->GetSelectedObject();
    if (!from) return;
    if (CDVDItem* to = from->GetLink(direction)) ApplyHighlight(page, to);
}

void CDisplayWnd::ActivateSelection()
{
    if (m_nState != STATE_PLAYING || !IsMenuKind(m_pShown)) return;
    CDVDMenu* page = AsMenu(m_pShown);
    // Remembered before leaving, so that an item without a return target leads back here. A music
    // entry is not remembered, so the end of a song leads to the menu it was started from.
    if (m_pShown->GetKind() != DVDITEM_MUSICENTRY) m_pLastMenu = m_pShown;
    CDVDItem* target = page->GetDefaultButton();
    if (!target) target = page->GetSelectedObject();
    if (target) Navigate(target, TRUE, 0, 1);
}

// Puts playback back into the state saved before a skip, so skipping while paused stays paused. A
// stopped state calls for nothing.
void CDisplayWnd::ResumeAsBefore(int state)
{
    if (state == STATE_PLAYING) Play();
    else if (state == STATE_PAUSED) Pause();
}

void CDisplayWnd::Next()
{
    CWaitCursor wait;
    if (!m_pShown) return;
    // Saved first, because Navigate and Play overwrite m_nState.
    const int state = m_nState;
    switch (m_pShown->GetKind()) {
    case DVDITEM_CHAPTER:
        if (m_pPreview) {
            // The step stays inside the running preview. Null, as at the last chapter, keeps the
            // present one, and the parent is notified either way.
            if (CDVDButton* chapter = m_pPreview->NextChapter()) m_pShown = chapter;
            ResumeAsBefore(state);
            NotifyParent(0);
        }
        break;
    case DVDITEM_SLIDE: {
        auto* show = dynamic_cast<CDVDSlide*>(m_pShown);
        if (UsesTimeline(m_pShown)) {
            if (m_pPreview) {
                m_pPreview->NextSlide();
                ResumeAsBefore(state);
            }
        } else if (show && show->CurrentSlide + 1 < static_cast<int>(show->m_slides.size())) {
            show->SelectSlide(show->CurrentSlide + 1, TRUE);
            ++m_nShownSlide;
            Invalidate();
        }
        break;
    }
    case DVDITEM_MUSICENTRY:
        if (CDVDButton* next = Sibling(m_pShown, true)) {
            Navigate(next, FALSE, 0, 1);
            ResumeAsBefore(state);
        }
        break;
    default: break;
    }
}

void CDisplayWnd::Previous()
{
    CWaitCursor wait;
    if (!m_pShown) return;
    const int state = m_nState;
    switch (m_pShown->GetKind()) {
    // A single film takes part here but not in Next, where only chapters do.
    case DVDITEM_MOVIE_SINGLE:
    case DVDITEM_CHAPTER:
        if (m_pPreview) {
            if (CDVDButton* chapter = m_pPreview->PrevChapter()) m_pShown = chapter;
            ResumeAsBefore(state);
            NotifyParent(0);
        }
        break;
    case DVDITEM_SLIDE: {
        auto* show = dynamic_cast<CDVDSlide*>(m_pShown);
        if (UsesTimeline(m_pShown)) {
            if (m_pPreview) {
                m_pPreview->PrevSlide();
                ResumeAsBefore(state);
            }
        } else if (show && show->CurrentSlide - 1 >= 0) {
            show->SelectSlide(show->CurrentSlide - 1, TRUE);
            --m_nShownSlide;
            Invalidate();
        }
        break;
    }
    case DVDITEM_MUSICENTRY: {
        auto* entry = dynamic_cast<CDVDButton*>(m_pShown);
        // Entry number 1 has no song before it, so the step back ends there even if another button
        // stands in front of it.
        if (entry && entry->GetButtonNumber() != 1) {
            if (CDVDButton* previous = Sibling(m_pShown, false)) {
                Navigate(previous, FALSE, 0, 1);
                ResumeAsBefore(state);
            }
        }
        break;
    }
    default: break;
    }
}

void CDisplayWnd::GoTop()
{
    // Does nothing after Stop, which clears m_pShown; Play is then the way to start again.
    if (m_pShown) Navigate(m_pRoot, TRUE, 0, 1);
}

void CDisplayWnd::GoMenu()
{
    if (!m_pShown) return;
    // Goes up one level, or to the root when the shown item has no parent menu.
    CDVDMenu* parent = ParentFirstPage(m_pShown);
    Navigate(parent ? static_cast<CDVDItem*>(parent) : m_pRoot, TRUE, 0, 1);
}

void CDisplayWnd::Play()
{
    if (m_pPreview) {
        m_pPreview->Play();
    } else if (IsMenuKind(m_pShown)) {
        // Paused music is still open and only needs to go on. In any other state it is opened
        // first and told which window to notify at its end.
        if (m_nState != STATE_PAUSED) {
            MusicOpen(m_pShown);
            MusicNotify(m_pShown, m_hWnd);
        }
        MusicPlay(m_pShown);
    } else if (!m_pShown) {
        // After Stop nothing is shown, so playback begins again with the first-play item, or with
        // the root if there is none.
        Navigate(m_pFirst ? m_pFirst : m_pRoot, FALSE, 0, 1);
    }
    m_nState = STATE_PLAYING;
}

void CDisplayWnd::Pause()
{
    if (m_pPreview) m_pPreview->Pause();
    else if (IsMenuKind(m_pShown)) MusicPause(m_pShown);
    m_nState = STATE_PAUSED;
}

void CDisplayWnd::Stop()
{
    if (m_pPreview) ClosePreview();
    else if (IsMenuKind(m_pShown)) EndMenuMusic(m_pShown);
    // With nothing shown, Draw paints the logo and the next Play starts from the beginning.
    m_pShown = nullptr;
    if (m_hWnd) Invalidate();
    m_nState = STATE_STOPPED;
}

void CDisplayWnd::ReleaseProject()
{
    // Stop comes first, as it still needs m_pShown to end the menu's music; only then are the
    // pointers into the project dropped.
    Stop();
    m_pFirst = m_pRoot = m_pLastMenu = nullptr;
    m_adjacent.m_items.clear();
    m_nShownSlide = 0;
}

void CDisplayWnd::OnTreeRelease(void* window) { static_cast<CDisplayWnd*>(window)->ReleaseProject(); }

BOOL CDisplayWnd::IsStillSlideShowShown() const
{
    return m_pShown && m_pShown->GetKind() == DVDITEM_SLIDE && !UsesTimeline(m_pShown);
}

BOOL CDisplayWnd::IsMenuPageShown() const
{
    return m_pShown && m_pShown->GetKind() != DVDITEM_MUSICENTRY && IsMenuKind(m_pShown);
}

CDVDItem* CDisplayWnd::GetShownObject()
{
    // Playback runs from chapter to chapter within one preview, so m_pShown can lag behind. Asking
    // for the shown object also updates it.
    if (m_pShown && m_pShown->GetKind() == DVDITEM_CHAPTER && m_pPreview)
        if (CDVDButton* chapter = m_pPreview->GetCurrentChapter()) m_pShown = chapter;
    return m_pShown;
}

void CDisplayWnd::GetPlayTime(int* hours, int* minutes, int* seconds)
{
    int64_t position = 0;
    bool known = false;
    if (m_pPreview) {
        known = m_pPreview->GetPosition(&position) != FALSE;
    } else if (CDVDMusicEntry* entry = AsEntry(m_pShown)) {
        position = entry->m_music.GetPosition();
        known = true;
    }
    // Positions count units of 100 nanoseconds. 37250000000 makes 3725 seconds, which is 1 hour, 2
    // minutes and 5 seconds. An unknown position gives -1 in all three values, and null pointers
    // are skipped.
    const int64_t total = known ? position / 10000000 : -1;
    if (hours) *hours = known ? static_cast<int>(total / 3600) : -1;
    if (minutes) *minutes = known ? static_cast<int>((total / 60) % 60) : -1;
    if (seconds) *seconds = known ? static_cast<int>(total % 60) : -1;
}

int CDisplayWnd::UpdateSlideNumber()
{
    // Without a preview the stored number is left alone, because a still show counts its slides in
    // Next and Previous.
    if (!m_pPreview) return -1;
    m_nShownSlide = m_pPreview->GetCurrentSlide();
    return m_nShownSlide;
}

// ---- Mouse ----------------------------------------------------------------------------------

void CDisplayWnd::HandleMouseMove(UINT, CPoint point)
{
    if (m_nState == STATE_PLAYING && IsMenuKind(m_pShown)) {
        CDVDMenu* page = AsMenu(m_pShown);
        const POINT p{point.x, point.y};
        // Navigation objects are tested before buttons, so they win where the two overlap. Over
        // empty space the last highlight remains.
        CDVDItem* hit = page->HitTestObject(p);
        if (!hit) hit = page->HitTestButton(p);
        if (hit) ApplyHighlight(page, hit);
    }
    Default();
}

void CDisplayWnd::HandleLButtonDown(UINT, CPoint point)
{
    if (m_nState == STATE_PLAYING && IsMenuKind(m_pShown)) {
        CWaitCursor wait;
        CDVDMenu* page = AsMenu(m_pShown);
        if (m_pShown->GetKind() != DVDITEM_MUSICENTRY) m_pLastMenu = m_pShown;
        const POINT p{point.x, point.y};
        CDVDItem* hit = page->HitTestObject(p);
        if (!hit) hit = page->HitTestButton(p);
        // A click goes straight to the item under the pointer, whatever is highlighted, and counts
        // as the user's own choice.
        if (hit) Navigate(hit, TRUE, 0, 1);
    }
    Default();
}

// ---- Player notifications -------------------------------------------------------------------

LRESULT CDisplayWnd::OnMovieGraphNotify(WPARAM, LPARAM)
{
    // A notification may still arrive after its preview was closed, so both pointers are checked.
    if (m_pPreview && m_pPreview->GetCurrent()) m_pPreview->GetCurrent()->HandleGraphEvents();
    return 0;
}

LRESULT CDisplayWnd::OnMovieEnd(WPARAM finished, LPARAM)
{
    CWaitCursor wait;
    if (!m_pShown) return 0;
    const int kind = m_pShown->GetKind();
    if (kind == DVDITEM_COMMONMENU || kind == DVDITEM_MUSICMENU || kind == DVDITEM_MOVIE_CHAPTERS) {
        if (m_pPreview) {
            // A movie menu has no end of its own: it starts over until the user chooses something.
            m_pPreview->SeekTo(0);
            m_pPreview->Play();
        }
    } else if (kind == DVDITEM_CHAPTER) {
        // The message may name the chapter that ended, which need not be the one playback began
        // with. Its return target then decides where to go.
        if (finished) m_pShown = reinterpret_cast<CDVDItem*>(finished);
        Navigate(ReturnTarget(m_pShown), FALSE, 0, 1);
    } else {
        Navigate(ReturnTarget(m_pShown), FALSE, 0, 1);
    }
    return 0;
}

LRESULT CDisplayWnd::OnMusicGraphNotify(WPARAM, LPARAM events)
{
    auto* source = reinterpret_cast<IMediaEventEx*>(events);
    bool complete = false;
    if (source) {
        long code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        // The queue is read without waiting until it is empty or the end of the music is found;
        // the limit stops a source that never runs dry.
        for (int i = 0; i < 10000 && source->GetEvent(&code, &p1, &p2, 0) == S_OK; ++i) {
            // The parameters of each event have to be released after reading; only the code is
            // used, so this can happen at once.
            source->FreeEventParams(code, p1, p2);
            if (code == EC_COMPLETE) {
                complete = true;
                break;
            }
        }
    }
    if (!complete || !m_pShown) return 0;
    // Detached before moving on, so that the finished music sends no further notifications here.
    MusicNotify(m_pShown, nullptr);
    if (m_pShown->GetKind() == DVDITEM_MUSICENTRY) {
        Navigate(ReturnTarget(m_pShown), FALSE, 0, 1);
    } else if (IsMenuKind(m_pShown)) {
        CDVDMenu* page = AsMenu(m_pShown);
        if (CDVDButton* selected = page->GetDefaultButton()) {
            // Navigating to the page already shown restarts its music and keeps the selected
            // button. Passing TRUE prevents play modes 1 and 2 from skipping the page.
            Navigate(page, TRUE, IndexOnPage(page, selected), 1);
        } else {
            CDVDObject* object = page->GetSelectedObject();
            // The negative button index makes ShowMenuPage select by object index; without a
            // selected object, object 1 is taken.
            Navigate(page, TRUE, -2, object ? object->m_nIndex : 1);
        }
    } else {
        Navigate(m_pShown, TRUE, 0, 1);
    }
    return 0;
}

// ---- Drawing --------------------------------------------------------------------------------

void CDisplayWnd::OnPaint()
{
    CPaintDC dc(this);
    Draw(&dc);
}

void CDisplayWnd::Draw(CDC* pDC)
{
    HDC dc = pDC ? pDC->m_hDC : nullptr;
    if (!dc) return;
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    // The picture is put together in memory and copied once, so the black fill never flashes on
    // screen.
    HDC mem = ::CreateCompatibleDC(dc);
    HBITMAP bitmap = ::CreateCompatibleBitmap(dc, client.right, client.bottom);
    HGDIOBJ old = ::SelectObject(mem, bitmap);
    HBRUSH white = static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
    HBRUSH black = static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH));
    ::FillRect(mem, &client, black);

    if (m_pPreview) {
        // The preview's renderer draws the video; around a picture of another shape than the
        // window the area stays black, as the bars of a TV picture are.
    } else if (m_pShown) {
        if (IsMenuKind(m_pShown)) {
            // A movie menu without a preview, as when previews are turned off, is not drawn and
            // leaves the window black.
            if (!UsesTimeline(m_pShown)) AsMenu(m_pShown)->DrawPage(mem);
        } else if (!UsesTimeline(m_pShown)) {
            ::FillRect(mem, &client, white);
            auto* show = dynamic_cast<CDVDSlide*>(m_pShown);
            // Without a picture for the current slide the window simply stays white.
            if (const CDIB* picture = show ? show->GetPreviewImage() : nullptr) {
                const RECT r = TvPictureRect(client, TRUE);
                picture->Draw(mem, r.left, r.top, r.right, r.bottom, 0, 0, picture->GetWidth(), picture->GetHeight());
            }
        }
    } else {
        // The idle window shows the logo in the middle: a logo 300 wide in a client area of 800
        // starts at 250. If it cannot be loaded, the area stays black.
        CBitmap logo;
        if (logo.LoadBitmap(kLogoBitmap)) {
            BITMAP info{};
            ::GetObjectW(logo.GetSafeHandle(), sizeof info, &info);
            HDC src = ::CreateCompatibleDC(dc);
            HGDIOBJ was = ::SelectObject(src, logo.GetSafeHandle());
            ::BitBlt(mem, (client.right - info.bmWidth) / 2, (client.bottom - info.bmHeight) / 2, info.bmWidth,
                     info.bmHeight, src, 0, 0, SRCCOPY);
            ::SelectObject(src, was);
            ::DeleteDC(src);
        }
    }
    ::BitBlt(dc, 0, 0, client.right, client.bottom, mem, 0, 0, SRCCOPY);
    ::SelectObject(mem, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(mem);
}

// The editor window's object editing: selecting objects and switching the editing surface,
// adding, loading, removing and re-placing tree items, relabelling, templates and text styles,
// the TV safe area, the ends of slide-show and movie editing, and the titles the main window
// adds.
#include <algorithm>

#include "app/base/registered_messages.h"
#include "app/dialogs/message_dlg.h"
#include "app/editor/dvd_edit_dlg.h"
#include "app/editor/main_font_dialog.h"
#include "app/editor/main_template_dialog.h"
#include "app/editor/menu_edit_base_dlg.h"
#include "app/editor/menu_tree_dlg.h"
#include "app/editor/movie_mode.h"
#include "app/model/chapter_button.h"
#include "app/model/menu_template_style.h"
#include "app/model/template_manager.h"
#include "app/model/titles.h"
#include "app/resources/resource_ids.h"
#include "app/ui/menu_edit_ctrl.h"
#include "app/ui/slide_edit_ctrl.h"
#include "app/workflow/slide_edit_dlg.h"

namespace {

// The first two texts carry a %d, so they go through ShowTitleMessage, which fills in the number;
// the third has none and is shown by its id alone.
constexpr UINT kTitleLimitText = 13568;    // "作成できるタイトルは%d個までです"
constexpr UINT kMenuFullText = 13117;      // "メニューに登録できるアイテムは%d個までです"
constexpr UINT kInvalidFileText = 13589;   // "無効な形式のファイルです"

// A null item gives -1, so the selection code can compare the kinds of both the new and the
// previous object without testing either pointer first.
int KindOf(const CDVDItem* item) { return item ? item->GetKind() : -1; }
bool IsMovieTitle(int kind) { return kind == DVDITEM_MOVIE_SINGLE || kind == DVDITEM_MOVIE_CHAPTERS; }

// The movie title a chapter button belongs to (its first page), or the title itself.
CDVDChapterMenu* MovieTitleOf(CDVDItem* item)
{
    // Returning the first page of the chain makes the result usable as the title's identity: two
    // chapters on different pages of one title yield the same pointer, and SwitchEditItem compares
    // these pointers directly. A null item, a chapter with no chapter page above it, and anything
    // that is not a chapter menu all give null.
    if (!item) return nullptr;
    if (item->GetKind() == DVDITEM_CHAPTER) {
        auto* page = dynamic_cast<CDVDChapterMenu*>(item->GetParent());
        return page ? static_cast<CDVDChapterMenu*>(page->GetFirstPageOfChain()) : nullptr;
    }
    auto* title = dynamic_cast<CDVDChapterMenu*>(item);
    return title ? static_cast<CDVDChapterMenu*>(title->GetFirstPageOfChain()) : nullptr;
}

// A movie title holds its movie when the file was found and is named.
bool HasMovie(CDVDChapterMenu* title) { return title && title->m_bPresent && !title->GetMovieFilePath().IsEmpty(); }

// A music entry holds its song when the file was found.
bool HasContent(CDVDItem* item)
{
    // An object that is not a button counts as having no content, so the caller refuses it just
    // like an entry whose file was not found.
    auto* button = dynamic_cast<CDVDButton*>(item);
    return button && button->m_bPresent;
}

// The page chain an object stands on: the first page of its parent menu.
CDVDMenu* ChainOf(CDVDItem* item)
{
    // Only the direct parent is looked at. An object whose parent is not a menu, or that has no
    // parent, stands on no chain and gives null.
    auto* page = item ? dynamic_cast<CDVDMenu*>(item->GetParent()) : nullptr;
    return page ? page->GetFirstPageOfChain() : nullptr;
}

// The chapter's index in its title (over all pages).
int ChapterIndexOf(CDVDItem* chapter)
{
    // Gives -1 when the object is not a button on a chapter page; the callers hand the result on
    // to SelectChapter unchecked.
    auto* page = chapter ? dynamic_cast<CDVDChapterMenu*>(chapter->GetParent()) : nullptr;
    auto* button = dynamic_cast<CDVDButton*>(chapter);
    return page && button ? page->GetChapterIndex(button) : -1;
}

// Loads a text with one %d and shows it with the number put in. The resource must hold exactly
// that one integer placeholder, because Format trusts the string to match its arguments.
void ShowTitleMessage(UINT id, int value)
{
    CString format;
    format.LoadString(id);
    CString text;
    text.Format(format.GetString(), value);
    ShowMessageDlg(text, 0);
}

}  // namespace

// Compares the menus the two objects stand on, not the objects themselves. Two different movie
// titles on pages 1 and 3 of one menu match, while two objects without a parent menu do not, since
// a null chain is never accepted as equal.
BOOL CDVDEditDlg::SamePageChain(CDVDItem* a, CDVDItem* b) const
{
    CDVDMenu* first = ChainOf(a);
    return first && first == ChainOf(b);
}

// ---- Selecting objects ------------------------------------------------------------------------------

LRESULT CDVDEditDlg::OnItemSelected(WPARAM nowParam, LPARAM beforeParam)
{
    // Decides by the pair of kinds, new and previous. Slide to slide is handled first and needs
    // only an open slide editor; the other special pairs also need the movie editing mode.
    // Whatever is left goes to SwitchEditItem, so without that mode nearly every change ends up
    // there.
    auto* now = reinterpret_cast<CDVDItem*>(nowParam);
    auto* before = reinterpret_cast<CDVDItem*>(beforeParam);
    if (now == before) return 0;
    CWaitCursor wait;
    // An open inline text edit is ended before the editing surface is given another object further
    // down.
    if (m_pMenuEditor && m_pMenuEditor->GetCanvas()) m_pMenuEditor->GetCanvas()->EndTextEdit();
    const int n = KindOf(now), p = KindOf(before);
    // Used where the movie of the new object is missing: the tree has already moved to it, so the
    // selection is put back on the object still being edited.
    auto treeBack = [&] { SelectTree(before); };
    // Without the movie editing mode, movie titles and chapters are edited in the menu editor.
    const bool movieMode = movie_mode::Available() != FALSE;

    // The open slide editor is kept and only given another show. If it is not open, the pair falls
    // through to SwitchEditItem, which opens it.
    if (n == DVDITEM_SLIDE && p == DVDITEM_SLIDE && m_pSlideEditor) {
        StopPlayback();
        ShowSlideShow(static_cast<CDVDSlide*>(now));
    } else if (n == DVDITEM_SLIDE && (IsMovieTitle(p) || p == DVDITEM_CHAPTER) && movieMode) {
        StopPlayback();
        OpenSlideEditor(static_cast<CDVDSlide*>(now));
    } else if (IsMovieTitle(n) && p == DVDITEM_SLIDE && movieMode) {
        StopPlayback();
        OpenMovieEditor(static_cast<CDVDChapterMenu*>(now), before);
        CloseSlideEditor(FALSE);
    } else if (n == DVDITEM_CHAPTER && p == DVDITEM_SLIDE && movieMode) {
        StopPlayback();
        OpenChapterEditor(static_cast<CDVDButton*>(now), before);
        CloseSlideEditor(FALSE);
    } else if (n == DVDITEM_CHAPTER && IsMovieTitle(p) && movieMode) {
        // The movie belongs to the title, not to the chapter, so the title is what gets checked
        // and loaded. The chapter is then picked in the surface editor by its index over all
        // pages.
        CDVDChapterMenu* title = MovieTitleOf(now);
        if (!HasMovie(title)) {
            treeBack();
            return 0;
        }
        StopPlayback();
        movie_mode::SelectMovie(m_pMovieEditor, title, TRUE);
        if (CMenuEditBaseDlg* editor = movie_mode::SurfaceEditor(m_pCurrentSurface)) editor->SelectChapter(ChapterIndexOf(now));
        InvalidateCanvas();
        SetMode(kMenuEditorFlags, MODE_TREE);
    } else if (n == DVDITEM_CHAPTER && p == DVDITEM_CHAPTER && movieMode) {
        CDVDChapterMenu* title = MovieTitleOf(now);
        if (!HasMovie(title)) {
            treeBack();
            return 0;
        }
        CMenuEditBaseDlg* editor = movie_mode::SurfaceEditor(m_pCurrentSurface);
        // What is compared is the menu the two titles stand on. Moving from a chapter of title A
        // to a chapter of title B, both on the same menu, only retargets the surface editor;
        // titles on different menus stop playback and load the movie anew.
        if (SamePageChain(MovieTitleOf(now), MovieTitleOf(before))) {
            if (editor) editor->SetEditItem(title, FALSE);
        } else {
            StopPlayback();
            movie_mode::SelectMovie(m_pMovieEditor, title, TRUE);
        }
        if (auto* page = dynamic_cast<CDVDMenu*>(now->GetParent())) page->SelectItem(now);
        InvalidateCanvas();
        if (editor) editor->SelectChapter(ChapterIndexOf(now));
    } else if (IsMovieTitle(n) && p == DVDITEM_CHAPTER && movieMode) {
        if (!HasMovie(MovieTitleOf(now))) {
            treeBack();
            return 0;
        }
        StopPlayback();
        // The last argument tells the movie editor whether chapters are wanted: FALSE here for the
        // title itself, TRUE in the branches above that lead to a chapter.
        movie_mode::SelectMovie(m_pMovieEditor, static_cast<CDVDChapterMenu*>(now), FALSE);
        SetMode(kMovieEditorFlags, MODE_TREE);
    } else if (IsMovieTitle(n) && IsMovieTitle(p) && movieMode) {
        if (!HasMovie(MovieTitleOf(now))) {
            treeBack();
            return 0;
        }
        StopPlayback();
        movie_mode::SelectMovie(m_pMovieEditor, static_cast<CDVDChapterMenu*>(now), FALSE);
    } else if (SwitchEditItem(now, before)) {
        if (p == DVDITEM_SLIDE && n != DVDITEM_SLIDE) CloseSlideEditor(FALSE);
        else if ((IsMovieTitle(p) || p == DVDITEM_CHAPTER) && m_pMovieEditor) CloseMovieEditor(FALSE);
    }
    return 0;
}

LRESULT CDVDEditDlg::OnChangeEditItem(WPARAM nowParam, LPARAM beforeParam)
{
    // Unlike OnItemSelected, the tree is moved here first, and the sender gets SwitchEditItem's
    // result: 1 when the object is shown, 0 when it was refused.
    auto* now = reinterpret_cast<CDVDItem*>(nowParam);
    SelectTree(now);
    return SwitchEditItem(now, reinterpret_cast<CDVDItem*>(beforeParam));
}

int CDVDEditDlg::SwitchEditItem(CDVDItem* now, CDVDItem* before)
{
    // Returns 1 when the object is on show, which includes the case that nothing changed, and 0
    // for a null object, missing content or a kind without an editor. OnItemSelected relies on
    // this to decide whether the previous editor may be closed.
    if (now == before) return 1;
    if (!now) return 0;
    const int n = KindOf(now), p = KindOf(before);
    const bool movieMode = movie_mode::Available() != FALSE;
    CMenuEditBaseDlg* surfaceEditor = movie_mode::SurfaceEditor(m_pCurrentSurface);

    if (movieMode && n == DVDITEM_CHAPTER && p == DVDITEM_CHAPTER) {
        // Within one title only the selected chapter changes, so this returns before StopPlayback
        // and leaves the loaded movie alone.
        if (MovieTitleOf(now) == MovieTitleOf(before)) {
            if (auto* page = dynamic_cast<CDVDMenu*>(now->GetParent())) page->SelectItem(now);
            InvalidateCanvas();
            if (surfaceEditor) surfaceEditor->SelectChapter(ChapterIndexOf(now));
            return 1;
        }
        // A different title on the same menu: the surface editor must get the new title before
        // SelectChapter, because the index counts within that title. There is no return here, so
        // playback is stopped and the switch below still runs.
        if (SamePageChain(MovieTitleOf(now), MovieTitleOf(before))) {
            if (surfaceEditor) surfaceEditor->SetEditItem(MovieTitleOf(now), FALSE);
            if (auto* page = dynamic_cast<CDVDMenu*>(now->GetParent())) page->SelectItem(now);
            if (surfaceEditor) surfaceEditor->SelectChapter(ChapterIndexOf(now));
        }
    } else if (movieMode && n == DVDITEM_CHAPTER && p == DVDITEM_MOVIE_CHAPTERS &&
               SamePageChain(MovieTitleOf(now), before)) {
        if (surfaceEditor) surfaceEditor->SelectChapter(ChapterIndexOf(now));
    }

    StopPlayback();
    CMenuEditBaseDlg* editor = m_pMenuEditor;
    switch (n) {
        case DVDITEM_MUSICENTRY:
            // A music entry without its song cannot be opened, so the tree goes back to the
            // previous object. With its song it is edited in the menu editor exactly like the
            // menus below, hence the fallthrough.
            if (!HasContent(now)) {
                SelectTree(before);
                return 0;
            }
            [[fallthrough]];
        case DVDITEM_COMMONMENU:
        case DVDITEM_MUSICMENU: {
            m_pCurrentObject = now;
            editor->SetEditItem(now, FALSE);
            InvalidateCanvas();
            // The template lists are numbered 0 for common menus, 1 for music menus and 2 for
            // music entries, the same numbering AddItemToMenu and OnSelectTemplate use.
            ShowTemplateOf(now, n == DVDITEM_COMMONMENU ? 0 : (n == DVDITEM_MUSICMENU ? 1 : 2));
            ShowMenuTextsInFontPane(now, FALSE);
            // A music entry keeps the pane the user has open. A menu keeps it only when both
            // objects stand on the same page chain; otherwise the window goes back to the tree
            // pane.
            if (n == DVDITEM_MUSICENTRY) SetMode(kMenuEditorFlags, m_nMode);
            else SetMode(kMenuEditorFlags, SamePageChain(now, before) ? m_nMode : MODE_TREE);
            break;
        }
        case DVDITEM_SLIDE:
            // Returns instead of breaking, because OpenSlideEditor swaps the surfaces and sets the
            // mode itself; the shared redraw at the end is not wanted here.
            OpenSlideEditor(static_cast<CDVDSlide*>(now));
            return 1;
        case DVDITEM_MOVIE_SINGLE:
        case DVDITEM_MOVIE_CHAPTERS:
        case DVDITEM_CHAPTER: {
            CDVDChapterMenu* title = MovieTitleOf(now);
            // Coming from a title with chapters while the movie editor is open, the surface editor
            // is only given another item. A chapter is passed as its title, since the surface
            // editor edits the title and picks chapters by index.
            if (movieMode && p == DVDITEM_MOVIE_CHAPTERS && m_pMovieEditor) {
                if (surfaceEditor) surfaceEditor->SetEditItem(n == DVDITEM_CHAPTER ? title : now, FALSE);
                InvalidateCanvas();
                break;
            }
            if (!HasMovie(title)) {
                // The selection is put back only while the tree pane is visible; the refusal
                // itself is reported by the 0 either way.
                if (m_pMenuTreePane && m_pMenuTreePane->IsWindowVisible()) SelectTree(before);
                return 0;
            }
            // For a chapter too, the current object is its title, so what later works on the
            // current object sees the whole title.
            m_pCurrentObject = title;
            if (!movieMode) {
                // The title's chapter page in the menu editor.
                editor->SetEditItem(title, FALSE);
                if (n == DVDITEM_CHAPTER) {
                    if (auto* page = dynamic_cast<CDVDMenu*>(now->GetParent())) page->SelectItem(now);
                    editor->SelectChapter(ChapterIndexOf(now));
                }
                InvalidateCanvas();
                ShowTemplateOf(title, 0);
                ShowMenuTextsInFontPane(title, FALSE);
                // When the previous object was neither a movie title nor a chapter, MovieTitleOf
                // gives null, SamePageChain is false and the tree pane is shown.
                SetMode(kMenuEditorFlags, SamePageChain(title, MovieTitleOf(before)) ? m_nMode : MODE_TREE);
                break;
            }
            if (!m_pMovieEditor) {
                m_pMovieEditor = movie_mode::CreateEditor(this);
                if (!m_pMovieEditor || !movie_mode::SelectMovie(m_pMovieEditor, title, n == DVDITEM_CHAPTER)) {
                    // A movie the mode cannot play stays where it is, like a missing one.
                    movie_mode::CloseAndDelete(m_pMovieEditor);
                    m_pMovieEditor = nullptr;
                    SelectTree(before);
                    return 0;
                }
                // The surface is saved only when the movie editor has just been made. Doing it
                // again with the editor open would overwrite the saved menu surface with the movie
                // editor's own, and there would be nothing to go back to.
                m_pSavedSurface = m_pCurrentSurface;
                m_pCurrentSurface = movie_mode::SettingSurface(m_pMovieEditor);
            }
            if (n == DVDITEM_CHAPTER) {
                if (auto* page = dynamic_cast<CDVDMenu*>(now->GetParent())) page->SelectItem(now);
                InvalidateCanvas();
                // The surface editor is looked up again because m_pCurrentSurface may have been
                // replaced just above; the one fetched at the top of the function belongs to the
                // previous surface.
                if (CMenuEditBaseDlg* surfaceEditor = movie_mode::SurfaceEditor(m_pCurrentSurface))
                    surfaceEditor->SelectChapter(ChapterIndexOf(now));
                ShowMenuTextsInFontPane(title, FALSE);
                SetMode(kMenuEditorFlags, SamePageChain(title, MovieTitleOf(before)) ? m_nMode : MODE_TREE);
            } else {
                SetMode(kMovieEditorFlags, MODE_TREE);
            }
            if (CWnd* window = movie_mode::Window(m_pMovieEditor)) window->ShowWindow(SW_SHOW);
            // The replaced surface is hidden and also disabled, after the movie window has been
            // shown. The handle test covers a surface whose window does not exist.
            if (m_pSavedSurface && m_pSavedSurface->m_hWnd) {
                m_pSavedSurface->EnableWindow(FALSE);
                m_pSavedSurface->ShowWindow(SW_HIDE);
            }
            break;
        }
        default: return 0;
    }
    // Reached only by the cases that break; refusals and the slide show have returned before this.
    RedrawSurfaceArea(kTopArea);
    return 1;
}

// ---- The slide-show editor and the movie editing mode ------------------------------------------------

void CDVDEditDlg::OpenSlideEditor(CDVDSlide* show)
{
    if (!show) return;
    m_pCurrentObject = show;
    // At most one slide editor exists. If it is open it just takes the new show, and the surface
    // swapping below is skipped because it was done when the editor was made.
    if (m_pSlideEditor) {
        ShowSlideShow(show);
        return;
    }
    m_pSlideEditor = new CSlideEditDlg;
    m_pSlideEditor->Create(this);
    m_pSlideEditor->MoveWindow(&kSurfaceRect);
    m_pSlideEditor->SetSlideShow(show, FALSE);
    // The caption settings are copied into a local because the font pane takes them by address.
    const DVDTEXTINFO caption = show->GetSelectedCaptionInfo();
    ShowTextInFontPane(&caption, nullptr, FALSE);
    SetMode(kSlideEditorFlags, MODE_TREE);
    m_pSlideEditor->ShowWindow(SW_SHOW);
    m_pSlideEditor->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    // A saved surface means the movie editor had put its own in place. The pointer is set back
    // before the movie editor is deleted, since m_pCurrentSurface would otherwise still refer to
    // the surface taken from it.
    if (m_pSavedSurface) {
        m_pCurrentSurface = m_pSavedSurface;
        m_pSavedSurface = nullptr;
    }
    if (m_pMovieEditor) {
        movie_mode::CloseAndDelete(m_pMovieEditor);
        m_pMovieEditor = nullptr;
    }
    // Hides the menu surface but leaves m_pCurrentSurface pointing at it, so the surface remains
    // known while the slide editor covers it. This has to come after the restore above, or the
    // movie editor's surface would be the one hidden.
    if (m_pCurrentSurface && m_pCurrentSurface->m_hWnd) {
        m_pCurrentSurface->EnableWindow(FALSE);
        m_pCurrentSurface->ShowWindow(SW_HIDE);
    }
}

void CDVDEditDlg::ShowSlideShow(CDVDSlide* show)
{
    if (!m_pSlideEditor || !show) return;
    // The music of the show on screen is stopped before the editor is given another one.
    m_pSlideEditor->StopMusic();
    m_pCurrentObject = show;
    m_pSlideEditor->SetSlideShow(show, FALSE);
    const DVDTEXTINFO caption = show->GetSelectedCaptionInfo();
    ShowTextInFontPane(&caption, nullptr, FALSE);
}

// Shows the movie editor on a title (its chapters when `chapters`), made on first use in place
// of the current editing surface. FALSE, with `before` selected again, when the title has no
// movie or the editor cannot take it.
BOOL CDVDEditDlg::EnterMovieEditor(CDVDChapterMenu* title, CDVDItem* before, BOOL chapters)
{
    m_pCurrentObject = title;
    if (!HasMovie(title)) {
        SelectTree(before);
        return FALSE;
    }
    if (!m_pMovieEditor) {
        m_pMovieEditor = movie_mode::CreateEditor(this);
        // The new editor is tried with the movie before any surface is touched, so a failure only
        // has to delete the editor and reselect the previous object.
        if (!m_pMovieEditor || !movie_mode::SelectMovie(m_pMovieEditor, title, chapters)) {
            movie_mode::CloseAndDelete(m_pMovieEditor);
            m_pMovieEditor = nullptr;
            SelectTree(before);
            return FALSE;
        }
        // Done only for a newly made editor. On later calls m_pCurrentSurface is already the movie
        // editor's, and saving it would lose the surface to return to.
        m_pSavedSurface = m_pCurrentSurface;
        m_pCurrentSurface = movie_mode::SettingSurface(m_pMovieEditor);
        if (chapters) ShowMenuTextsInFontPane(title, FALSE);
    } else {
        movie_mode::SelectMovie(m_pMovieEditor, title, chapters);
    }
    SetMode(kMovieEditorFlags, MODE_TREE);
    if (CWnd* window = movie_mode::Window(m_pMovieEditor)) window->ShowWindow(SW_SHOW);
    if (m_pSavedSurface && m_pSavedSurface->m_hWnd) {
        m_pSavedSurface->EnableWindow(FALSE);
        m_pSavedSurface->ShowWindow(SW_HIDE);
    }
    return TRUE;
}

void CDVDEditDlg::OpenMovieEditor(CDVDChapterMenu* title, CDVDItem* before)
{
    // On failure EnterMovieEditor has already reselected the previous object, and this returns
    // before the slide editor is closed. On success the movie editor is in place before the slide
    // editor goes.
    if (!title || !EnterMovieEditor(title, before, FALSE)) return;
    CloseSlideEditor(FALSE);
    SelectTree(title);
}

void CDVDEditDlg::OpenChapterEditor(CDVDButton* chapter, CDVDItem* before)
{
    CDVDChapterMenu* title = MovieTitleOf(chapter);
    if (!title || !EnterMovieEditor(title, before, TRUE)) return;
    // The chapter is selected twice on purpose: on its page in the model and by index in the
    // surface editor. The index is valid only now, after EnterMovieEditor has loaded the chapter's
    // title.
    if (auto* page = dynamic_cast<CDVDMenu*>(chapter->GetParent())) page->SelectItem(chapter);
    if (CMenuEditBaseDlg* surfaceEditor = movie_mode::SurfaceEditor(m_pCurrentSurface))
        surfaceEditor->SelectChapter(ChapterIndexOf(chapter));
    CloseSlideEditor(FALSE);
    // The tree ends up on the title, not on the chapter.
    SelectTree(title);
}

int CDVDEditDlg::SelectObject(CDVDItem* object, CDVDItem* before, int64_t value1, int64_t value2, int value3,
                              int value4)
{
    if (!object) return 0;
    SelectTree(object);
    SwitchEditItem(object, before);
    // If the switch left a movie editor open, it receives the four values first and is then asked
    // to close. The message is sent, not posted, so its handler has finished when this returns. An
    // object that is neither a title nor a chapter sends a null title.
    if (m_pMovieEditor) {
        movie_mode::SetSelectValues(m_pMovieEditor, value1, value2, value3, value4);
        SendMessage(UWM_MOVIE_EDIT_CLOSE, reinterpret_cast<WPARAM>(MovieTitleOf(object)), 0);
    }
    return 0;
}

LRESULT CDVDEditDlg::OnMovieEditClose(WPARAM titleParam, LPARAM)
{
    CWaitCursor wait;
    auto* title = reinterpret_cast<CDVDItem*>(titleParam);
    // The panes, the tree and the menu editor are all moved to the title first, and the movie
    // editor is closed last, so the menu editor already has its content when it comes back. With a
    // null title the menu editor keeps the item it had.
    ShowTemplateOf(title, 0);
    ShowMenuTextsInFontPane(title, FALSE);
    SelectTree(title);
    SetMode(kMenuEditorFlags, MODE_TREE);
    if (title && m_pMenuEditor) m_pMenuEditor->SetEditItem(title, FALSE);
    CloseMovieEditor(FALSE);
    return 0;
}

LRESULT CDVDEditDlg::OnSlideEditEnd(WPARAM showParam, LPARAM)
{
    CWaitCursor wait;
    auto* show = reinterpret_cast<CDVDItem*>(showParam);
    SelectTree(show);
    SetMode(kMenuEditorFlags, MODE_TREE);
    // The menu editor shows the page the slide show stands on.
    if (auto* page = show ? dynamic_cast<CDVDMenu*>(show->GetParent()) : nullptr) {
        // The slide show itself is not a page, so the menu editor gets its parent page and the
        // show is selected on it. This happens before the slide editor is closed.
        m_pMenuEditor->SetEditItem(page, FALSE);
        page->SelectItem(show);
    }
    CloseSlideEditor(TRUE);
    return 0;
}

LRESULT CDVDEditDlg::OnMovieSettingDialogDraw(WPARAM code, LPARAM objectParam)
{
    auto* object = reinterpret_cast<CDVDItem*>(objectParam);
    // Code 0 switches to the movie editor's mode, code 1 to the menu editor's with the template
    // and texts of the object's parent; any other code changes nothing. The result is -1 when the
    // object is missing or, for code 1, has no parent. With code 0 the mode has already changed by
    // the time a null object is noticed.
    if (code == 0) {
        SetMode(kMovieEditorFlags, MODE_TREE);
    } else if (code == 1) {
        CDVDItem* parent = object ? object->GetParent() : nullptr;
        if (!parent) return -1;
        ShowTemplateOf(parent, 0);
        SetMode(kMenuEditorFlags, MODE_TREE);
        ShowMenuTextsInFontPane(parent, FALSE);
    } else {
        return 0;
    }
    if (!object) return -1;
    SelectTree(object);
    return 0;
}

// ---- Tree items --------------------------------------------------------------------------------------

LRESULT CDVDEditDlg::OnAddItemToMenu(WPARAM menuParam, LPARAM objectParam)
{
    auto* menu = reinterpret_cast<CDVDMenu*>(menuParam);
    // The menu's selection is cleared before the new object is styled and entered in the tree.
    if (menu) menu->SelectItem(nullptr);
    AddItemToMenu(menu, reinterpret_cast<CDVDItem*>(objectParam));
    return 0;
}

void CDVDEditDlg::AddItemToMenu(CDVDMenu* menu, CDVDItem* object)
{
    // The object must already be part of the model: this styles it, adds it to the tree and
    // updates the size, but does not attach it to the menu.
    if (!object) return;
    CWaitCursor wait;
    const int kind = object->GetKind();
    // Chooses the template list for the kind. Other kinds, slide shows among them, keep -1 and get
    // no template here.
    int list = -1;
    if (kind == DVDITEM_COMMONMENU || IsMovieTitle(kind)) list = 0;
    else if (kind == DVDITEM_MUSICMENU) list = 1;
    else if (kind == DVDITEM_MUSICENTRY) list = 2;
    if (list >= 0 && m_pTemplatePane) {
        // ApplyTemplate reads the root template's current choice, so the list for this kind is
        // made current around the call and put back afterwards. The two calls must stay paired.
        m_pTemplatePane->BeginTemporaryList(list);
        ApplyTemplate(object, FALSE);
        m_pTemplatePane->EndTemporaryList();
    }
    auto* button = dynamic_cast<CDVDButton*>(object);
    if (m_pMenuTreePane && button && button->m_bVisible) {
        if (menu) {
            CDVDMenu* page = dynamic_cast<CDVDMenu*>(object->GetParent());
            // The tree node of a menu is looked up through its first page, whichever page the
            // object actually landed on. The object's own parent is preferred over the menu passed
            // in.
            HTREEITEM parent = m_pMenuTreePane->GetTreeItem(page ? page->GetFirstPageOfChain() : menu->GetFirstPageOfChain());
            CDVDButton* previous = button->m_pPrev;
            // The new node goes behind the button that precedes it in the model: a third button
            // lands after the second. Without a previous button, or when that one has no tree
            // node, it goes first.
            HTREEITEM after = previous ? m_pMenuTreePane->GetTreeItem(previous) : nullptr;
            m_pMenuTreePane->InsertTreeObject(object, parent, after ? after : TVI_FIRST);
        } else {
            m_pMenuTreePane->InsertTreeObject(object, nullptr, TVI_LAST);
        }
    }
    if (m_pItemManager) m_pItemManager->RecalcTotalSize();
    InvalidateCanvas();
}

LRESULT CDVDEditDlg::OnLoad(WPARAM parentParam, LPARAM objectParam)
{
    auto* parent = reinterpret_cast<CDVDItem*>(parentParam);
    auto* object = reinterpret_cast<CDVDItem*>(objectParam);
    if (!object || !m_pMenuTreePane) return 0;
    auto* button = dynamic_cast<CDVDButton*>(object);
    // Hidden buttons and the opening movie get no tree node.
    if ((button && !button->m_bVisible) || (m_pItemManager && object == m_pItemManager->GetOpeningMovie())) return 0;
    HTREEITEM under = parent ? m_pMenuTreePane->GetTreeItem(parent) : nullptr;
    // Each object is appended, so the tree follows the order in which the messages arrive, and a
    // parent has to be entered before its children for its node to be found.
    m_pMenuTreePane->InsertTreeObject(object, under, TVI_LAST);
    return 0;
}

LRESULT CDVDEditDlg::OnDeleteItemFromMenu(WPARAM menuParam, LPARAM objectParam)
{
    auto* menu = reinterpret_cast<CDVDMenu*>(menuParam);
    // The parameter is read straight as a CDVDButton pointer, while other handlers read a CDVDItem
    // pointer. The cast does not adjust the address, so the sender must convert to exactly this
    // type before packing it.
    auto* button = reinterpret_cast<CDVDButton*>(objectParam);
    if (!button) return 0;
    HTREEITEM item = m_pMenuTreePane ? m_pMenuTreePane->GetTreeItem(button) : nullptr;
    auto* page = dynamic_cast<CDVDMenu*>(button->GetParent());
    if (!page) page = menu;
    // The tree node, the page and the first page are all fetched before RemoveButton alters the
    // links, because the chain may no longer be reachable from the page afterwards.
    CDVDMenu* first = page ? page->GetFirstPageOfChain() : nullptr;
    if (item) m_pMenuTreePane->DeleteTreeItem(item);
    if (page) {
        // A last page left empty leaves its chain but lives on until no view shows it.
        const bool hadPrevious = page->GetPrevPage() != nullptr;
        page->RemoveButton(button);
        // Losing its previous page is the sign that the page was taken out of the chain. Removing
        // the only button of page 3 leaves page 3 without a link to page 2, so it is kept here for
        // DropOrphanPages. A first page never had a previous one and is never added.
        if (hadPrevious && !page->GetPrevPage()) m_orphanPages.push_back(page);
    }
    if (m_pItemManager) m_pItemManager->RecalcTotalSize();
    InvalidateCanvas();
    if (first) first->SetModified(TRUE);
    if (m_pItemManager) m_pItemManager->SetModified(TRUE);
    return 0;
}

void CDVDEditDlg::DropOrphanPages()
{
    // May run only when no view shows these pages any more. Clearing the list afterwards keeps a
    // later call from deleting the same pages twice.
    for (CDVDMenu* page : m_orphanPages) page->Delete();
    m_orphanPages.clear();
}

LRESULT CDVDEditDlg::OnSwapItems(WPARAM objectParam, LPARAM)
{
    if (auto* object = reinterpret_cast<CDVDItem*>(objectParam); object && m_pMenuTreePane)
        m_pMenuTreePane->ReinsertObject(object);
    return 0;
}

LRESULT CDVDEditDlg::OnChangeItemText(WPARAM objectParam, LPARAM text)
{
    auto* object = reinterpret_cast<CDVDItem*>(objectParam);
    // The text arrives as a bare pointer, so the sender's string has to stay valid until this
    // handler has run.
    if (object && m_pMenuTreePane)
        m_pMenuTreePane->SetTreeItemText(m_pMenuTreePane->GetTreeItem(object), reinterpret_cast<LPCWSTR>(text));
    return 0;
}

void CDVDEditDlg::SetRootMenuTitle(LPCWSTR text)
{
    // An empty text is ignored and the present title stays. Otherwise the title is set on all
    // pages and the tree label with it, so the two do not drift apart.
    if (!text || !*text || !m_pItemManager) return;
    CDVDCommonMenu* root = m_pItemManager->GetTitleRoot();
    if (!root) return;
    root->SetTextAllPages(0, text, TRUE, 0);
    if (m_pMenuTreePane) m_pMenuTreePane->SetTreeItemText(m_pMenuTreePane->GetTreeItem(root), text);
}

// ---- Templates ---------------------------------------------------------------------------------------

void CDVDEditDlg::ApplyTemplate(CDVDItem* object, BOOL patternOnly)
{
    // Applies whatever template and pattern are current in the root template; callers that want
    // another choice must set it there first. Slide shows and other objects that are not menus are
    // left alone. With `patternOnly` it stops after the layout, so the style is not applied.
    auto* menu = dynamic_cast<CDVDMenu*>(object);
    CRootTemplate* root = m_pTemplatePane ? m_pTemplatePane->m_pRootTemplate : nullptr;
    if (!menu || !root) return;
    menu->SetTemplateAllPages(root->m_nCurTemplateIndex, root->GetCurrentPatternNumber());
    ApplyMenuTemplateLayout(menu, root);
    if (patternOnly) return;
    // The style redraws the pages once at the end of each group (the shadow), not at each
    // call; a title that takes the template's name is renamed in the tree too.
    if (ApplyMenuTemplateStyle(menu, root, FALSE) && m_pMenuTreePane) {
        CString name;
        root->GetTemplateName(name);
        m_pMenuTreePane->SetTreeItemText(m_pMenuTreePane->GetTreeItem(menu), name);
    }
}

LRESULT CDVDEditDlg::OnChangeMenuTemplate(WPARAM, LPARAM)
{
    CDVDMenu* menu = CurrentMenu();
    CRootTemplate* root = m_pTemplatePane ? m_pTemplatePane->m_pRootTemplate : nullptr;
    if (!menu || !root) return 0;
    // Choosing the template the menu already has does nothing, so the style is not applied again
    // and the project is not marked as modified. The first page stands for the whole chain.
    if (root->m_nCurTemplateIndex == menu->GetFirstPageOfChain()->m_nTemplate) return 0;
    ApplyTemplate(menu, FALSE);
    // The style may have changed the menu's texts, so the font pane is filled again from the menu.
    ShowMenuTextsInFontPane(menu, FALSE);
    if (m_pItemManager) m_pItemManager->SetModified(TRUE);
    InvalidateCanvas();
    if (m_pItemManager) m_pItemManager->RecalcTotalSize();
    return 0;
}

LRESULT CDVDEditDlg::OnChangePatternTemplate(WPARAM, LPARAM)
{
    CDVDMenu* menu = CurrentMenu();
    CRootTemplate* root = m_pTemplatePane ? m_pTemplatePane->m_pRootTemplate : nullptr;
    if (!menu || !root) return 0;
    // The font pane has made the pattern the user picked the root template's current one.
    if (root->GetCurrentPatternNumber() == menu->GetFirstPageOfChain()->m_nPattern) return 0;
    ApplyTemplate(menu, TRUE);
    if (m_pItemManager) m_pItemManager->SetModified(TRUE);
    InvalidateCanvas();
    return 0;
}

LRESULT CDVDEditDlg::OnSelectTemplate(WPARAM objectParam, LPARAM flag)
{
    auto* menu = dynamic_cast<CDVDMenu*>(reinterpret_cast<CDVDItem*>(objectParam));
    CRootTemplate* root = m_pTemplatePane ? m_pTemplatePane->m_pRootTemplate : nullptr;
    if (!menu || !root) return 0;
    const int kind = menu->GetKind();
    int list = -1;
    if (kind == DVDITEM_COMMONMENU) list = 0;
    else if (kind == DVDITEM_MUSICMENU) list = 1;
    else if (kind == DVDITEM_MUSICENTRY) list = 2;
    // Movie titles have no list here and keep -1. For them the root template's current choice is
    // saved and put back by hand below; for the other kinds EndTemporaryList closes the temporary
    // choice.
    if (list >= 0) m_pTemplatePane->BeginTemporaryList(list);
    CDVDMenu* first = menu->GetFirstPageOfChain();
    const int savedTemplate = root->m_nCurTemplateIndex, savedPattern = root->GetCurrentPatternNumber();
    // Since ApplyTemplate works from the root template's current choice, the menu's own template
    // and pattern are made current first. The effect is to apply again what the menu already uses.
    root->m_nCurTemplateIndex = first->m_nTemplate;
    root->SelectPattern(first->m_nPattern);
    ApplyTemplate(menu, flag ? TRUE : FALSE);
    // The pictures of the style again, the background excepted.
    menu->SetMovieMenuAllPages(root->IsMovieMenu());
    ApplyMenuTemplatePictures(menu, root);
    if (list >= 0) m_pTemplatePane->EndTemporaryList();
    else {
        root->m_nCurTemplateIndex = savedTemplate;
        root->SelectPattern(savedPattern);
    }
    root->SelectPattern(first->m_nPattern);
    return 0;
}

// ---- Text styles from the font pane ------------------------------------------------------------------

LRESULT CDVDEditDlg::OnChangeMenuTitleFont(WPARAM, LPARAM)
{
    if (!m_pFontPane) return 0;
    LOGFONTW font{};
    m_pFontPane->GetTitleFont(&font);
    const COLORREF colour = m_pFontPane->GetTitleColor();
    const int alignment = m_pFontPane->GetTitleAlignment();
    const int shadow = m_pFontPane->GetTitleShadow();
    if (m_pItemManager) m_pItemManager->SetModified(TRUE);
    // The title controls of the font pane serve two purposes: with the slide editor open they
    // style the selected caption, otherwise the title text of the current menu.
    if (m_pSlideEditor) {
        CDVDSlide* show = m_pSlideEditor->GetSlideShow();
        if (!show) return 0;
        show->SetSelectedCaptionFont(font, FALSE);
        show->SetModified(TRUE);
        show->SetSelectedCaptionColor(colour, FALSE);
        show->SetModified(TRUE);
        show->SetSelectedCaptionAlignment(alignment, FALSE);
        show->SetModified(TRUE);
        // Only the last call of the group passes TRUE; the earlier ones pass FALSE. The menu calls
        // below follow the same pattern, so the order matters: shadow has to stay last.
        show->SetSelectedCaptionShadow(shadow, TRUE);
        show->SetModified(TRUE);
        if (m_pSlideEditor->m_pCanvas && m_pSlideEditor->m_pCanvas->m_hWnd) m_pSlideEditor->m_pCanvas->Invalidate(FALSE);
        return 0;
    }
    CDVDMenu* menu = CurrentMenu();
    if (!menu) return 0;
    // Text 0 is the menu's title, the same index SetRootMenuTitle writes to. Button texts go
    // through the chain calls in OnChangeMenuButtonFont instead.
    menu->SetTextAttributesAllPages(0, font, FALSE);
    menu->SetTextColorAllPages(0, colour, FALSE);
    menu->SetTextAlignmentAllPages(0, alignment, FALSE);
    menu->SetTextShadowAllPages(0, shadow, TRUE);
    InvalidateCanvas();
    return 0;
}

LRESULT CDVDEditDlg::OnChangeMenuButtonFont(WPARAM, LPARAM)
{
    CDVDMenu* menu = CurrentMenu();
    if (!m_pFontPane || !menu) return 0;
    LOGFONTW font{};
    m_pFontPane->GetButtonFont(&font);
    menu->ApplyTextAttributesChain(font, FALSE);
    menu->ApplyTextColorChain(m_pFontPane->GetButtonColor(), FALSE);
    menu->ApplyTextAlignmentChain(m_pFontPane->GetButtonAlignment(), FALSE);
    menu->ApplyTextShadowChain(m_pFontPane->GetButtonShadow(), TRUE);
    if (m_pItemManager) m_pItemManager->SetModified(TRUE);
    InvalidateCanvas();
    return 0;
}

LRESULT CDVDEditDlg::OnChangeFontPosition(WPARAM, LPARAM)
{
    if (!m_pSlideEditor || !m_pFontPane || !m_pItemManager) return 0;
    CDVDSlide* show = m_pSlideEditor->GetSlideShow();
    if (!show) return 0;
    // The pane's list entry is turned into a position code, and the code together with the TV
    // system into a point. NTSC gives 0, PAL 1 and any other standard -1. If CaptionPointOf finds
    // no point, the caption stays where it is.
    const int code = PositionCodeOfEntry(m_pFontPane->GetFontPosition());
    const CTVStandard standard = m_pItemManager->GetTVStandard();
    const int tvSystem = standard == CTVStandard::NTSC ? 0 : (standard == CTVStandard::PAL ? 1 : -1);
    POINT point{};
    if (!CaptionPointOf(code, tvSystem, &point)) return 0;
    show->SetSelectedCaptionAnchor(point.x, point.y, code);
    if (m_pSlideEditor->m_pCanvas && m_pSlideEditor->m_pCanvas->m_hWnd) m_pSlideEditor->m_pCanvas->Invalidate(FALSE);
    return 0;
}

// ---- TV safe area and redrawing ----------------------------------------------------------------------

LRESULT CDVDEditDlg::OnSwitchTVSafeArea(WPARAM, LPARAM)
{
    if (!m_pItemManager) return 0;
    // The flag lives in the item manager and is shared by the menu and slide canvases, so both are
    // redrawn after the toggle.
    m_pItemManager->m_bShowSafeArea = m_pItemManager->m_bShowSafeArea ? FALSE : TRUE;
    InvalidateCanvas();
    if (m_pSlideEditor && m_pSlideEditor->m_pCanvas && m_pSlideEditor->m_pCanvas->m_hWnd)
        m_pSlideEditor->m_pCanvas->Invalidate(FALSE);
    return 0;
}

LRESULT CDVDEditDlg::OnRedrawMessage(WPARAM, LPARAM)
{
    InvalidateCanvas(FALSE);
    RedrawSurfaceArea(kTopArea);
    RedrawSurfaceArea(kLowerArea);
    return 0;
}

// ---- Titles the main window adds ---------------------------------------------------------------------

namespace {
// Ignores its arguments and returns the same value on every call, so adding a movie shows no
// progress here.
int MovieProgress(int, void*) { return 1; }
}  // namespace

CDVDChapterMenu* CDVDEditDlg::AddMovieFile(LPCWSTR path)
{
    CWaitCursor wait;
    if (!m_pItemManager || !path) return nullptr;
    CDVDCommonMenu* root = m_pItemManager->GetTitleRoot();
    if (!root || root->GetKind() != DVDITEM_COMMONMENU) return nullptr;
    // A movie extension, or a file whose video the media detector decodes (phone and camera
    // movies); anything else is passed over.
    if (!IsMovieSource(path)) return nullptr;
    // Checked after the file type, so an unsuitable file is passed over silently even when the
    // project is full. With exactly kTitleLimit titles present the next one is refused.
    if (m_pItemManager->m_nProjectTitles >= kTitleLimit) {
        ShowTitleMessage(kTitleLimitText, kTitleLimit);
        return nullptr;
    }
    CDVDChapterMenu* title = root->AddMovieTitle(path, FALSE, &MovieProgress, this);
    if (!title) {
        // AddMovieTitle gives the same null for two causes, told apart by the button count. With a
        // capacity of 10, for instance, 9 buttons mean the file was at fault, and 10 mean the menu
        // is full.
        const int capacity = root->GetCapacity();
        if (root->GetButtonCount() < capacity) ShowInvalidFileDlg(path);
        else ShowTitleMessage(kMenuFullText, capacity);
        return nullptr;
    }
    ApplyTemplate(title, FALSE);
    m_pItemManager->RecalcTotalSize();
    m_pItemManager->SetModified(TRUE);
    m_pItemManager->RecalcTotalSize();
    // The receiver turns the message parameters straight back into CDVDMenu and CDVDItem pointers.
    // The static_casts to exactly those types come first because, with base classes, the address
    // can differ from that of the derived object.
    SendMessage(UWM_ADD_ITEM_TO_MENU, reinterpret_cast<WPARAM>(static_cast<CDVDMenu*>(root)),
                reinterpret_cast<LPARAM>(static_cast<CDVDItem*>(title)));
    return title;
}

int CDVDEditDlg::AddSlideShowTitle(CDVDSlide** out)
{
    // The result is cleared at once, so the caller never reads a stale pointer after one of the -1
    // returns; it is filled only when the show exists.
    if (out) *out = nullptr;
    if (!m_pItemManager) return -1;
    if (m_pItemManager->m_nProjectTitles >= kTitleLimit) {
        ShowTitleMessage(kTitleLimitText, kTitleLimit);
        return -1;
    }
    CDVDCommonMenu* root = m_pItemManager->GetTitleRoot();
    CDVDSlide* show = root ? root->AddSlideShow() : nullptr;
    if (!show) {
        const int capacity = root ? root->GetCapacity() : 0;
        if (root && root->GetButtonCount() < capacity) ShowMessageDlgId(kInvalidFileText, 0);
        else ShowTitleMessage(kMenuFullText, capacity);
        return -1;
    }
    m_pItemManager->SetModified(TRUE);
    m_pItemManager->RecalcTotalSize();
    if (out) *out = show;
    SendMessage(UWM_ADD_ITEM_TO_MENU, reinterpret_cast<WPARAM>(static_cast<CDVDMenu*>(root)),
                reinterpret_cast<LPARAM>(static_cast<CDVDItem*>(show)));
    return 0;
}

int CDVDEditDlg::SetRootMenuMusic(LPCWSTR path, int playLength)
{
    if (!m_pItemManager) return -1;
    CDVDCommonMenu* root = m_pItemManager->GetTitleRoot();
    if (!root) return -1;
    // The menu editor moves to the root menu before the path is looked at, so an empty path still
    // brings the root menu up although the result is -1.
    m_pMenuEditor->SetEditItem(root, TRUE);
    if (!path || !*path) return -1;
    root->SetBGMAllPages(path);
    // Reading the path back shows whether the menu took the file. Only then is the music switched
    // on and its length set, on all pages alike.
    if (root->GetMusicFilePath().IsEmpty()) return -1;
    root->SetBGMEnabledAllPages(TRUE);
    root->SetBGMLengthAllPages(playLength);
    UpdateCurrentItemView();
    return 0;
}

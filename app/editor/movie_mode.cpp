// The movie editing mode as the editor window reaches it: its root window with the movie edit
// dialog and the chapter-menu editor that stands in for the editor's menu editor, and the
// movie-information and movie-settings panes.
#include "app/editor/movie_mode.h"

#include <memory>
#include <vector>

#include "app/editor/menu_edit_base_dlg.h"
#include "app/model/chapter_menu.h"
#include "app/movie/editor/movie_edit_dlg.h"
#include "app/movie/editor/movie_item_dlg.h"
#include "app/movie/editor/movie_setting_dlg.h"
#include "app/movie/editor/root_movie_dlg.h"
#include "app/movie/timeline/moviedat.h"

namespace movie_mode {

BOOL Available() { return TRUE; }

CRootMovieDialog* CreateEditor(CWnd* editor)
{
    auto* mode = new CRootMovieDialog(editor);
    if (!mode->Create(editor)) {
        delete mode;
        return nullptr;
    }
    mode->MoveWindow(0, 0, 710, 694);
    return mode;
}

namespace {
std::vector<std::unique_ptr<CMovieDat>>& MadeData()
{
    static std::vector<std::unique_ptr<CMovieDat>> made;
    return made;
}
}  // namespace

BOOL EnsureMovieData(CDVDChapterMenu* title)
{
    CDVDChapterMenu* first = title ? title->GetFirstPage() : nullptr;
    if (!first) return FALSE;
    if (first->m_pMovieDat) return TRUE;
    // The title's saved trim, display setting, field order, filters and fades come with it:
    // the editing windows show them and write them back on the next change.
    std::unique_ptr<CMovieDat> dat = MakeTitleMovieDat(first);
    if (!dat) return FALSE;
    first->m_pMovieDat = dat.get();
    MadeData().push_back(std::move(dat));
    return TRUE;
}

void ReleaseMovieData() { MadeData().clear(); }

BOOL SelectMovie(CRootMovieDialog* mode, CDVDChapterMenu* title, BOOL chapterView)
{
    if (title && !EnsureMovieData(title)) return FALSE;
    return mode && mode->SelectMovie(title, 0, chapterView ? CRootMovieDialog::MODE_CHAPTER : CRootMovieDialog::MODE_MOVIE);
}

CWnd* SettingSurface(CRootMovieDialog* mode)
{
    if (!mode) return nullptr;
    mode->CreateEditors();
    return mode->GetMenuEditDialog();
}

CMenuEditBaseDlg* SurfaceEditor(CWnd* surface) { return dynamic_cast<CMenuEditBaseDlg*>(surface); }

CWnd* Window(CRootMovieDialog* mode) { return mode && mode->m_hWnd ? mode : nullptr; }

void StopPlayTimer(CRootMovieDialog* mode)
{
    if (mode && mode->GetMovieEditDialog()) mode->GetMovieEditDialog()->StopPlayTimer();
}

void Recheck(CRootMovieDialog* mode)
{
    if (mode) mode->RecheckSource();
}

void SetSelectValues(CRootMovieDialog* mode, long long value1, long long value2, int value3, int value4)
{
    if (mode)
        mode->ForwardTrimRange(static_cast<DWORD>(value1), static_cast<DWORD>(value2), static_cast<DWORD>(value3),
                               static_cast<DWORD>(value4));
}

void CloseAndDelete(CRootMovieDialog* mode)
{
    if (!mode) return;
    mode->CloseEditors();
    if (mode->m_hWnd) mode->DestroyWindow();
    delete mode;
}

CMovieItemDialog* CreateInfoPane(CWnd* editor)
{
    auto* pane = new CMovieItemDialog;
    if (!pane->Create(editor)) {
        delete pane;
        return nullptr;
    }
    return pane;
}

CMovieSettingDialog* CreateSettingPane(CWnd* editor)
{
    auto* pane = new CMovieSettingDialog;
    if (!pane->Create(editor)) {
        delete pane;
        return nullptr;
    }
    return pane;
}

CWnd* PaneWindow(CMovieItemDialog* pane) { return pane; }
CWnd* PaneWindow(CMovieSettingDialog* pane) { return pane; }

void AttachPane(CRootMovieDialog* mode, CMovieItemDialog* info, CMovieSettingDialog* settings, CDVDChapterMenu* title)
{
    CMovieEditDialog* edit = mode ? mode->GetMovieEditDialog() : nullptr;
    if (!edit) return;
    if (info) edit->AttachItemDialog(title, info);
    if (settings) edit->AttachSettingDialog(title, settings);
}

void UpdateSettingPane(CMovieSettingDialog* pane)
{
    if (pane) pane->UpdateFadeButtons();
}

void DeletePanes(CWnd*, CMovieItemDialog*& info, CMovieSettingDialog*& settings)
{
    delete info;
    delete settings;
    info = nullptr;
    settings = nullptr;
}

}  // namespace movie_mode

// The movie editing mode as the editor window reaches it. Until the mode's windows are part of
// the program, the mode is not available: movie titles and chapters cannot be opened for
// editing (the editor keeps the menu editor), and the two movie panes are not made.
#include "app/editor/movie_mode.h"

namespace movie_mode {

BOOL Available() { return FALSE; }
CRootMovieDialog* CreateEditor(CWnd*) { return nullptr; }
void SelectMovie(CRootMovieDialog*, CDVDChapterMenu*, BOOL) {}
CWnd* SettingSurface(CRootMovieDialog*) { return nullptr; }
CMenuEditBaseDlg* SurfaceEditor(CWnd*) { return nullptr; }
CWnd* Window(CRootMovieDialog*) { return nullptr; }
void StopPlayTimer(CRootMovieDialog*) {}
void Recheck(CRootMovieDialog*) {}
void SetSelectValues(CRootMovieDialog*, long long, long long, int, int) {}
void CloseAndDelete(CRootMovieDialog*) {}
CMovieItemDialog* CreateInfoPane(CWnd*) { return nullptr; }
CMovieSettingDialog* CreateSettingPane(CWnd*) { return nullptr; }
CWnd* PaneWindow(CMovieItemDialog*) { return nullptr; }
CWnd* PaneWindow(CMovieSettingDialog*) { return nullptr; }
void AttachPane(CRootMovieDialog*, CMovieItemDialog*, CMovieSettingDialog*, CDVDChapterMenu*) {}
void UpdateSettingPane(CMovieSettingDialog*) {}
void DeletePanes(CWnd*, CMovieItemDialog*& info, CMovieSettingDialog*& settings)
{
    info = nullptr;
    settings = nullptr;
}

}  // namespace movie_mode

// The editor window's side of the movie editing mode: the few operations the window asks of
// the mode's root window and its two panes, in one place, so the window's own code reads the
// same whichever way the mode is built.
#pragma once

#include "platform/gui/afx/afxwin.h"

class CDVDChapterMenu;
class CDVDItem;
class CMenuEditBaseDlg;
class CMovieItemDialog;
class CMovieSettingDialog;
class CRootMovieDialog;

namespace movie_mode {

// TRUE when the movie editing mode is part of the program.
BOOL Available();
// The mode's root window made under `editor` at (0, 0), 710 x 694 (null when the mode is not
// available or its window cannot be made).
CRootMovieDialog* CreateEditor(CWnd* editor);
// Lets the mode show `title` (null: none), in chapter view when asked; FALSE when the mode
// cannot take the title's movie.
BOOL SelectMovie(CRootMovieDialog* mode, CDVDChapterMenu* title, BOOL chapterView);
// The mode's setting dialog, which stands in for the menu editor while the mode is open.
CWnd* SettingSurface(CRootMovieDialog* mode);
// The menu editor inside a surface that is the mode's setting dialog (null otherwise).
CMenuEditBaseDlg* SurfaceEditor(CWnd* surface);
// The mode's window (null for none).
CWnd* Window(CRootMovieDialog* mode);
void StopPlayTimer(CRootMovieDialog* mode);
void Recheck(CRootMovieDialog* mode);
// The four values of the editor's SelectObject.
void SetSelectValues(CRootMovieDialog* mode, long long value1, long long value2, int value3, int value4);
// Gives a movie title whose first page has no movie edit data one made from its movie file
// and what the project keeps of its edit (trim, display setting, field order, filters,
// fades); FALSE when the file gives no movie. The data made here live until ReleaseMovieData.
BOOL EnsureMovieData(CDVDChapterMenu* title);
// Deletes the movie edit data made here; the project is about to drop its tree, so no title
// is touched.
void ReleaseMovieData();
// Closes the mode's dialogs with its preview, destroys and deletes it.
void CloseAndDelete(CRootMovieDialog* mode);

// The two side panes of the mode.
CMovieItemDialog* CreateInfoPane(CWnd* editor);
CMovieSettingDialog* CreateSettingPane(CWnd* editor);
CWnd* PaneWindow(CMovieItemDialog* pane);
CWnd* PaneWindow(CMovieSettingDialog* pane);
// Hands a pane (either may be null) to the mode together with the current movie title.
void AttachPane(CRootMovieDialog* mode, CMovieItemDialog* info, CMovieSettingDialog* settings,
                CDVDChapterMenu* title);
void UpdateSettingPane(CMovieSettingDialog* pane);
void DeletePanes(CWnd* editor, CMovieItemDialog*& info, CMovieSettingDialog*& settings);

}  // namespace movie_mode

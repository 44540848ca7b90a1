// The project commands of the editor window as placeholders, built only while their own source
// is not there yet: nothing is saved, loaded or built, and every command reports that it was
// not done.
#include "app/editor/dvd_edit_dlg.h"

int CDVDEditDlg::SaveProject() { return 2; }
int CDVDEditDlg::SaveProjectAs() { return 2; }
BOOL CDVDEditDlg::QuerySaveChanges() { return TRUE; }
int CDVDEditDlg::LoadProject(LPCWSTR, int) { return 2; }
void CDVDEditDlg::ResetToEmptyProject() {}
int CDVDEditDlg::AskSaveChanges() { return IDNO; }
int CDVDEditDlg::BuildAndWrite() { return 2; }
int CDVDEditDlg::AuthorDVDFolder() { return 2; }
int CDVDEditDlg::WriteDVDFolder() { return 2; }
int CDVDEditDlg::CheckDiscForWriting() { return 2; }
int CDVDEditDlg::CheckWorkFolderSpace() { return 0; }
BOOL CDVDEditDlg::ProjectFileProgressCallback(LPCWSTR, int, void*) { return TRUE; }
BOOL CDVDEditDlg::MediaBuildProgressCallback(int, void*) { return TRUE; }
int CDVDEditDlg::AuthoringProgressCallback(int, int, int, int, void*, LPCWSTR) { return 1; }
void CDVDEditDlg::OnSave() {}
void CDVDEditDlg::OnSaveAs() {}
LRESULT CDVDEditDlg::OnCreateNewFile(WPARAM, LPARAM) { return 0; }
LRESULT CDVDEditDlg::OnOpenFile(WPARAM, LPARAM) { return 0; }
LRESULT CDVDEditDlg::OnStartAuthoring(WPARAM, LPARAM) { return 0; }

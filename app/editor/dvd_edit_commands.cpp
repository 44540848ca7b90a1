// The editor window's project commands: saving the project to its file or under a new name,
// the question before a project is replaced, loading a project file by its format, starting
// an empty project, and building the project into its DVD-Video folder with the authoring
// library and writing that folder to a disc through the drive manager, with the progress
// window those long steps pump through.

#include <algorithm>
#include <string>

#include "app/base/multi_util.h"
#include "app/base/registered_messages.h"
#include "app/base/private_profile.h"
#include "app/dialogs/confirm_build_dlg.h"
#include "app/dialogs/message_dlg.h"
#include "app/dialogs/progress_dlg.h"
#include "app/editor/dvd_edit_dlg.h"
#include "app/editor/main_dummy_dialog.h"
#include "app/editor/menu_edit_base_dlg.h"
#include "app/editor/menu_tree_dlg.h"
#include "app/frame/drive_manager.h"
#include "app/frame/sys_settings.h"
#include "app/model/titles.h"
#include "app/resources/resource_ids.h"
#include "app/ui/menu_edit_ctrl.h"
#include "app/workflow/dvd_write_common.h"
#include "app/workflow/dvd_writer_dialog.h"
#include "app/workflow/project_open_dlg.h"
#include "app/workflow/project_save_dlg.h"
#include "app/workflow/slide_edit_dlg.h"
#include "platform/kernel/afxfile.h"
#include "platform/kernel/archive.h"
#include "platform/kernel/drivetable.h"
#include "platform/kernel/fileapi.h"
#include "platform/kernel/path.h"
#include "platform/kernel/system.h"
#include "vtsauthor/vtsauthor.h"

using namespace dvdwrite;

namespace {

constexpr UINT kArchiveBuffer = 4096;

CDVDEditDlg::DiskSpaceSource g_diskSpace = nullptr;
CDVDEditDlg::AuthorFunction g_author = nullptr;

// The folder part of a file path, without trailing separators.
CString FolderOf(const CString& path) {
    const int cut = std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
    return cut >= 0 ? WithoutTrailingSeparators(path.Left(cut + 1)) : CString();
}

// The authoring library's callback form: the user value is the editor.
int AuthoringThunk(int stage, int count, int index, int percent, LONG_PTR user, const wchar_t* text) {
    return CDVDEditDlg::AuthoringProgressCallback(stage, count, index, percent, reinterpret_cast<void*>(user), text);
}

// The menu editor lets go of its page before the project's tree is deleted: its strip and
// selection, and the canvas, which keeps the page it draws.
void DetachMenuEditor(CMenuEditBaseDlg* editor) {
    if (!editor) return;
    editor->ClearEditItem();
    if (CMenuEditCtrl* canvas = editor->GetCanvas()) canvas->SetMenu(nullptr);
}

// The program installs its shut-down (which saves and releases the settings first) on the
// writer dialog once; the editor's builds use the same one.
void ShutDownComputer(int flags) {
    CDVDWriterDialog::ShutDownHandler handler = CDVDWriterDialog::SetShutDownHandler(nullptr);
    CDVDWriterDialog::SetShutDownHandler(handler);
    if (handler) {
        handler(flags);
    } else if (CSysSettings* settings = CSysSettings::GetInstance()) {
        settings->Save();
    }
}

// The project model's media preparation reports through this: its per-item percent moves the
// progress window's first bar, its overall share (0 to 50) the second.
class CEditorMediaProgress : public IMediaProgress {
public:
    explicit CEditorMediaProgress(CDVDEditDlg* editor) : m_pEditor(editor) {}
    void SetStatusText(const CString& text) override {
        if (CProgressDlg* progress = m_pEditor->GetProgressWindow()) progress->SetCaption(text, FALSE);
    }
    void SetSubStatusText(const CString& text) override {
        if (CProgressDlg* progress = m_pEditor->GetProgressWindow()) progress->SetSubCaption(text);
    }
    BOOL SetSubProgress(int percent) override {
        CProgressDlg* progress = m_pEditor->GetProgressWindow();
        return progress ? progress->StepSubAndPump(percent) : TRUE;
    }
    BOOL SetProgress(int percent) override { return CDVDEditDlg::MediaBuildProgressCallback(percent, m_pEditor); }

private:
    CDVDEditDlg* m_pEditor;
};

}  // namespace

// ---- hooks ---------------------------------------------------------------------------------

CDVDEditDlg::DiskSpaceSource CDVDEditDlg::SetDiskSpaceSource(DiskSpaceSource source) {
    DiskSpaceSource old = g_diskSpace;
    g_diskSpace = source;
    return old;
}

CDVDEditDlg::AuthorFunction CDVDEditDlg::SetAuthorFunction(AuthorFunction function) {
    AuthorFunction old = g_author;
    g_author = function;
    return old;
}

// ---- folders -------------------------------------------------------------------------------

CString CDVDEditDlg::ProjectDVDFolder() const {
    CSysSettings* settings = CSysSettings::GetInstance();
    if (!settings || !m_pItemManager) return CString();
    return settings->GetDVDFolder(m_pItemManager->m_strProjectFolder, FALSE);
}

CString CDVDEditDlg::AuthorWorkFolder(BOOL create) const {
    CSysSettings* settings = CSysSettings::GetInstance();
    return settings ? WithoutTrailingSeparators(settings->GetAuthorWorkFolder(create)) : CString();
}

// ---- progress ------------------------------------------------------------------------------

BOOL CDVDEditDlg::ProjectFileProgressCallback(LPCWSTR text, int percent, void* editor) {
    auto* self = static_cast<CDVDEditDlg*>(editor);
    if (!self || !self->m_pProgress) return TRUE;
    self->m_pProgress->SetCaption(text ? text : L"", FALSE);
    return self->m_pProgress->StepAndPump(percent);
}

BOOL CDVDEditDlg::MediaBuildProgressCallback(int percent, void* editor) {
    auto* self = static_cast<CDVDEditDlg*>(editor);
    if (!self || !self->m_pProgress) return TRUE;
    return self->m_pProgress->StepAndPump(percent);
}

int CDVDEditDlg::AuthoringOverallPosition(int count, int index, int percent) {
    // The authoring fills the upper half of the overall bar, item by item. A stage that
    // reports no items (the script being read) has only its own percent to go by.
    if (count > 0) return 50 + index * 50 / count;
    return 50 + std::clamp(percent, 0, 100) / 2;
}

int CDVDEditDlg::AuthoringProgressCallback(int stage, int count, int index, int percent, void* editor, LPCWSTR) {
    auto* self = static_cast<CDVDEditDlg*>(editor);
    const UINT caption = StageCaption(stage);
    if (caption == 0) return 0;
    if (!self || !self->m_pProgress) return 1;
    CProgressDlg* progress = self->m_pProgress;
    progress->SetCaption(LoadText(caption), FALSE);
    progress->SetSubCaption(LoadText(IDS_WRITER_OVERALL_PROGRESS));
    if (!progress->StepAndPump(std::min(percent, 100))) return 0;
    return progress->StepSubAndPump(AuthoringOverallPosition(count, index, percent)) ? 1 : 0;
}

CProgressDlg* CDVDEditDlg::OpenProgress(BOOL twoBars) {
    CloseProgress();
    auto* progress = new CProgressDlg(this);
    if (!progress->Create(this, twoBars)) {
        delete progress;
        return nullptr;
    }
    m_pProgress = progress;
    return progress;
}

void CDVDEditDlg::CloseProgress() {
    CProgressDlg* progress = m_pProgress;
    m_pProgress = nullptr;
    if (!progress) return;
    if (progress->m_hWnd) progress->DestroyWindow();
    delete progress;
}

// ---- saving --------------------------------------------------------------------------------

int CDVDEditDlg::AskSaveChanges() { return ShowMessageDlgId(IDS_WRITER_ASK_SAVE, MB_YESNOCANCEL); }

void CDVDEditDlg::ReportSaveResult(int result) {
    if (result == 2) ShowMessageDlgId(IDS_WRITER_SAVE_FAILED, MB_OK);
    if (result == 1111) ShowMessageDlgId(IDS_EDIT_NOTHING_TO_SAVE, MB_OK);
}

void CDVDEditDlg::OnSave() { ReportSaveResult(SaveProject()); }

void CDVDEditDlg::OnSaveAs() { ReportSaveResult(SaveProjectAs()); }

int CDVDEditDlg::SaveProject() {
    CWaitCursor wait;
    if (!m_pItemManager) return 2;
    if (m_pItemManager->m_nProjectTitles <= 0) return 1111;
    if (!m_pItemManager->IsModified()) return 0;
    if (m_strProjectPath.IsEmpty() || m_pItemManager->m_bSaveAsRequired) return SaveProjectAs();
    return WriteProjectFile();
}

int CDVDEditDlg::WriteProjectFile() {
    CSysSettings* settings = CSysSettings::GetInstance();
    const CString folder = m_pItemManager->m_strProjectFolder;
    if (settings) {
        CDVDWriterDialog::DeleteFilesInFolder(settings->GetImageFolder(folder, TRUE));
        settings->GetImageFolder(folder, TRUE);
        settings->GetThumbnailFolder(folder, TRUE);
    }
    OpenProgress(FALSE);
    // The model composes the whole file (the three version strings, then the project) and
    // replaces the old file only once all of it is there, so a save that fails or is
    // cancelled leaves the previous project file as it was.
    const int saved = m_pItemManager->SaveProjectFile(m_strProjectPath, &CDVDEditDlg::ProjectFileProgressCallback, this);
    CloseProgress();
    if (!saved) {
        m_pItemManager->SetModified(TRUE);
        return 2;
    }
    m_pItemManager->SetModified(FALSE);
    return 0;
}

int CDVDEditDlg::SaveProjectAs() {
    if (!m_pItemManager) return 2;
    if (m_pItemManager->m_nProjectTitles <= 0) return 1111;
    CSysSettings* settings = CSysSettings::GetInstance();
    CProjectSaveDlg dialog(this);
    dialog.SetFolder(settings ? settings->GetProjectFolder() : CString());
    if (dialog.DoModal() != IDOK) return 1;
    const CString folder = WithoutTrailingSeparators(dialog.GetProjectFolder());
    if (folder.IsEmpty()) return 1;

    CWaitCursor wait;
    m_strProjectPath = folder;
    m_pItemManager->m_strProjectFolder = folder;
    // The save dialog has asked before an existing project folder is reused; a folder the
    // program must never empty (the root, the home or the work folder) is refused.
    const CString work = settings ? settings->m_strWorkFolder : CString();
    BOOL ready = FALSE;
    if (CDVDWriterDialog::IsProtectedFolder(folder, work))
        ready = FALSE;
    else if (IsFolder(folder))
        ready = N_MultiUtil::DeleteFolder(folder, FALSE) == DELETEFOLDER_DONE;
    else
        ready = ::CreateDirectoryW(folder, nullptr) ? TRUE : FALSE;
    if (!ready) {
        m_strProjectPath.Empty();
        return 2;
    }
    m_strProjectPath = folder + L"\\" + dialog.GetProjectName() + L".dfp";
    m_pItemManager->m_strProjectName = dialog.GetProjectName();
    m_pItemManager->m_bSaveAsRequired = FALSE;
    // The file is written whether or not the project has unsaved changes: the folder was just
    // emptied or made, and must not be left without its project.
    const int result = WriteProjectFile();
    if (result == 0 && settings) settings->AddProjectHistory(m_strProjectPath);
    return result;
}

BOOL CDVDEditDlg::QuerySaveChanges() {
    if (!m_pItemManager || !m_pItemManager->IsModified()) return TRUE;
    if (m_pParent && m_pParent->m_hWnd && m_pParent->IsIconic()) m_pParent->ShowWindow(SW_RESTORE);
    if (m_pItemManager->m_nProjectTitles <= 0) return TRUE;
    switch (AskSaveChanges()) {
        case IDYES: return SaveProject() == 0;
        case IDCANCEL: return FALSE;
        default: return TRUE;
    }
}

// ---- loading -------------------------------------------------------------------------------

int CDVDEditDlg::LoadProject(LPCWSTR file, int format) {
    const CString path = file ? file : L"";
    CWaitCursor wait;
    const int n = path.GetLength();
    const CString extension = n >= 4 ? path.Mid(n - 4) : CString();
    if (!m_pItemManager || !N_MultiUtil::PathExists(path) || IsFolder(path) ||
        (extension != L".dfp" && extension != L".dap")) {
        ShowMessageDlgId(IDS_MAIN_LOAD_PROJECT_FAILED, MB_OK);
        return 2;
    }
    if (format >= 11) return 2;

    // The editing surfaces that show objects of the old project let go of them before the
    // project's tree is deleted.
    if (m_pSlideEditor) CloseSlideEditor(TRUE);
    if (m_pMovieEditor) CloseMovieEditor(TRUE);

    m_strProjectPath = path;
    OpenProgress(FALSE);
    int loaded = 0;
    CMenuEditCtrl* canvas = MenuEditor() ? MenuEditor()->GetCanvas() : nullptr;
    try {
        CFile file(path, CFile::modeRead);
        CArchive archive(&file, CArchive::load, kArchiveBuffer);

        if (m_pMenuTreePane) m_pMenuTreePane->DeleteAllTreeItems();
        DetachMenuEditor(MenuEditor());
        m_pItemManager->ResetProject();
        m_pItemManager->Reinitialise();
        m_pItemManager->m_strProjectFolder = FolderOf(path);
        m_pItemManager->m_strProjectFile = path;
        m_pItemManager->RemoveStaleSaveFiles();

        CString version;
        CDVDItemManager::ReadProjectHeader(archive, version);
        if (canvas && canvas->m_hWnd) canvas->SendMessage(WM_SETREDRAW, FALSE, 0);
        // The file's own header tells the exact format (the caller's code comes from the same
        // header, but without the distinction of the current release's key format).
        const ProjectFormatCode code = CDVDItemManager::ClassifyProjectFile(path, version);
        if (code <= 2) {
            CString extra;
            archive >> extra;
            loaded = m_pItemManager->LoadProjectDap(archive, &CDVDEditDlg::ProjectFileProgressCallback, this, code);
            if (loaded) m_pItemManager->m_bSaveAsRequired = TRUE;
        } else if (code <= 6) {
            loaded = m_pItemManager->LoadProjectV1(archive, &CDVDEditDlg::ProjectFileProgressCallback, this, code);
        } else if (code <= 10) {
            loaded = m_pItemManager->LoadProjectV2(archive, &CDVDEditDlg::ProjectFileProgressCallback, this, code);
            archive.Close();
            file.Close();
            if (loaded)
                loaded = m_pItemManager->LoadSecretTitleProject(m_pItemManager->GetSecretProjectPath(),
                                                                &CDVDEditDlg::ProjectFileProgressCallback, this);
        }
    } catch (CException* e) {
        e->Delete();
        loaded = 0;
    }
    if (MenuEditor()) m_pItemManager->m_bShowSafeArea = MenuEditor()->m_btnTv.GetToggle() ? TRUE : FALSE;
    if (canvas && canvas->m_hWnd) canvas->SendMessage(WM_SETREDRAW, TRUE, 0);

    if (!loaded) {
        CloseProgress();
        ResetToEmptyProject();
        ShowMessageDlgId(IDS_MAIN_LOAD_PROJECT_FAILED, MB_OK);
        return 2;
    }
    if (CSysSettings* settings = CSysSettings::GetInstance()) settings->AddProjectHistory(path);
    m_pItemManager->RecalcTotalSize();
    CloseProgress();
    return 0;
}

void CDVDEditDlg::ResetToEmptyProject() {
    CWaitCursor wait;
    if (!m_pItemManager) return;
    if (m_pMovieEditor && m_pSavedSurface) m_pCurrentSurface = m_pSavedSurface;
    m_strProjectPath.Empty();
    if (m_pMenuTreePane) m_pMenuTreePane->DeleteAllTreeItems();
    DetachMenuEditor(MenuEditor());
    if (m_pSlideEditor) CloseSlideEditor(TRUE);
    if (m_pMovieEditor) CloseMovieEditor(TRUE);
    m_pItemManager->NewProject();
    UpdateCurrentItemView();
    if (m_pCurrentSurface && m_pCurrentSurface->m_hWnd) {
        const RECT top = {154, 10, 200, 39};
        m_pCurrentSurface->InvalidateRect(&top, FALSE);
    }
    SelectRootInTree();
}

void CDVDEditDlg::SelectRootInTree() {
    if (!m_pMenuTreePane || !m_pItemManager) return;
    m_pMenuTreePane->SelectTreeItem(m_pMenuTreePane->GetTreeItem(m_pItemManager->GetTitleRoot()));
}

// ---- the project button's and the main window's commands -----------------------------------

LRESULT CDVDEditDlg::OnOpenFile(WPARAM, LPARAM) {
    CWaitCursor wait;
    if (!m_pItemManager) return 0;
    BOOL discarded = FALSE;
    if (m_pItemManager->IsModified()) {
        switch (AskSaveChanges()) {
            case IDYES:
                if (SaveProject() != 0) return 0;
                break;
            case IDCANCEL:
                return 0;
            default:
                discarded = TRUE;
                break;
        }
    }
    CSysSettings* settings = CSysSettings::GetInstance();
    CProjectOpenDlg dialog(this);
    dialog.SetFolder(settings ? settings->GetProjectFolder() : CString());
    if (dialog.DoModal() != IDOK) return 0;
    const CString path = dialog.GetProjectPath();
    if (path.IsEmpty()) return 0;
    if (m_pMovieEditor) {
        StopPlayback();
        if (m_pSavedSurface) m_pCurrentSurface = m_pSavedSurface;
    }
    if (!N_MultiUtil::PathExists(path)) {
        RemoveProjectFromHistory(path);
        ShowMessageDlgId(IDS_MAIN_LOAD_PROJECT_FAILED, MB_OK);
        return 0;
    }
    if (path == m_strProjectPath && !discarded) return 0;

    StopPlayback();
    int format = 11;
    CProjectOpenDlg::ReadProjectFormat(path, format);
    // A file whose header does not read gets no code of its own (11) from the dialog; the
    // loader reads the header again and reports such a file with its message instead of
    // ending without a word.
    LoadProject(path, format >= 11 ? 3 : format);
    UpdateCurrentItemView();
    if (m_pSlideEditor) CloseSlideEditor(TRUE);
    if (m_pMovieEditor) CloseMovieEditor(TRUE);
    SelectRootInTree();
    if (CMenuEditCtrl* canvas = MenuEditor() ? MenuEditor()->GetCanvas() : nullptr)
        if (canvas->m_hWnd) canvas->Invalidate(FALSE);
    if (m_pSecretPane && m_pSecretPane->m_hWnd) m_pSecretPane->RedrawKeyFocus();
    return 0;
}

LRESULT CDVDEditDlg::OnCreateNewFile(WPARAM, LPARAM) {
    if (m_pItemManager && m_pItemManager->IsModified()) {
        switch (AskSaveChanges()) {
            case IDYES: {
                const int saved = SaveProject();
                if (saved == 2) {
                    ShowMessageDlgId(IDS_WRITER_SAVE_FAILED, MB_OK);
                    return -1;
                }
                if (saved == 1) return -1;
                break;
            }
            case IDCANCEL:
                return 0;
            default:
                break;
        }
    }
    if (m_pMovieEditor) StopPlayback();
    if (m_pParent && m_pParent->m_hWnd) m_pParent->SendMessage(UWM_BACK_TO_WIZARD_MAIN, 0, 0);
    return 0;
}

// ---- building and writing ------------------------------------------------------------------

LRESULT CDVDEditDlg::OnStartAuthoring(WPARAM, LPARAM) {
    StopPlayback();
    CSysSettings* settings = CSysSettings::GetInstance();
    if (!settings || !m_pItemManager) return 0;
    const CString dvd = ProjectDVDFolder();
    const CString videoTs = dvd + L"\\VIDEO_TS";
    const CString videoVob = videoTs + L"\\VIDEO_TS.VOB";
    if (!m_pItemManager->m_strProjectFolder.IsEmpty() && N_MultiUtil::PathExists(dvd) &&
        N_MultiUtil::PathExists(videoTs) && N_MultiUtil::PathExists(videoVob)) {
        CConfirmBuildDlg confirm;
        if (confirm.DoModal() != IDOK) return 0;
        if (confirm.IsWriteExistingChosen()) {
            WriteExistingBuild();
            return 0;
        }
    }
    // The build goes to the recorder when "Auto" is on (the editor writes no image file): the
    // message then says the disc was written, otherwise that the DVD image was made.
    const UINT done = settings->m_bAutoWriting ? IDS_WRITER_WRITE_DONE : IDS_WRITER_BUILD_DONE;
    switch (BuildAndWrite()) {
        case 0: ShowMessageDlgId(done, MB_OK); break;
        case 2: ShowMessageDlgId(IDS_WRITER_BUILD_FAILED, MB_OK); break;
        default: break;
    }
    return 0;
}

void CDVDEditDlg::WriteExistingBuild() {
    CSysSettings* settings = CSysSettings::GetInstance();
    const int check = CheckDiscForWriting();
    if (check == 1) return;
    if (check == 2) {
        ShowMessageDlgId(IDS_WRITER_CANNOT_WRITE, MB_OK);
        return;
    }
    const int written = WriteDVDFolder();
    const CString dvd = ProjectDVDFolder();
    if (written == 2) ShowMessageDlgId(IDS_WRITER_CANNOT_WRITE, MB_OK);
    if (written != 0) return;
    // Only a write that worked ends in a shut-down; a failed one leaves its message up.
    if (settings && settings->m_bShutDown) {
        if (settings->m_bDeleteAfterWriting) N_MultiUtil::DeleteFolder(dvd, TRUE);
        ShutDownComputer(1);
        return;
    }
    ShowMessageDlgId(IDS_WRITER_WRITE_DONE, MB_OK);
    if (settings && settings->m_bDeleteAfterWriting) N_MultiUtil::DeleteFolder(dvd, TRUE);
}

int CDVDEditDlg::BuildAndWrite() {
    CSysSettings* settings = CSysSettings::GetInstance();
    if (!settings || !m_pItemManager) return 2;
    if (m_pItemManager->IsModified()) {
        if (AskSaveChanges() != IDYES) return 1;
        const int saved = SaveProject();
        if (saved == 1) return 1;
        if (saved == 2) {
            // A project that could not be saved is not built: the disc would hold a project
            // that exists nowhere.
            ShowMessageDlgId(IDS_WRITER_SAVE_FAILED, MB_OK);
            return 1;
        }
    }

    const int invalid = m_pItemManager->Validate(1);
    if (invalid != 0) {
        static const UINT kReasons[6] = {0,
                                         IDS_MAIN_REASON_EMPTY_MENU,
                                         IDS_MAIN_REASON_EMPTY_SLIDE,
                                         IDS_MAIN_REASON_NO_TITLE,
                                         IDS_MAIN_REASON_OPENING_ONLY,
                                         IDS_MAIN_REASON_BROKEN_LINK};
        const CString reason = invalid >= 1 && invalid <= 5 ? LoadText(kReasons[invalid]) : CString();
        ShowMessageDlg(reason + LoadText(IDS_WRITER_CANNOT_BUILD), MB_OK);
        return 1;
    }

    const CString work = AuthorWorkFolder(TRUE);
    // Without a usable work folder nothing is built: the menus and the authoring files would
    // go to the root of the file system.
    if (const UINT refusal = WorkFolderRefusal(work)) {
        ShowMessageDlgId(refusal, MB_OK);
        return 1;
    }
    if (!work.IsEmpty()) {
        if (N_MultiUtil::PathExists(work))
            N_MultiUtil::DeleteFolder(work, FALSE);
        else
            ::CreateDirectoryW(work, nullptr);
    }
    if (!CheckWorkFolderSpace()) return 2;
    const BOOL writes = settings->m_bAutoWriting ? TRUE : FALSE;
    if (writes) {
        const int check = CheckDiscForWriting();
        if (check != 0) return check;
    }

    OpenProgress(TRUE);
    if (m_pProgress) m_pProgress->ShowCancelButton(TRUE);
    CEditorMediaProgress media(this);
    if (!m_pItemManager->BuildMedia(AuthorWorkFolder(TRUE), &media)) {
        CloseProgress();
        return 2;
    }
    int result = AuthorDVDFolder();
    CloseProgress();
    const CString dvd = ProjectDVDFolder();
    if (result != 0) {
        N_MultiUtil::DeleteFolder(dvd, TRUE);
        return 2;
    }
    if (writes) {
        result = WriteDVDFolder();
        if (result == 0 && settings->m_bDeleteAfterWriting) N_MultiUtil::DeleteFolder(dvd, TRUE);
        if (result == 2) ShowMessageDlgId(IDS_WRITER_CANNOT_WRITE, MB_OK);
    }
    if (result == 0 && settings->m_bShutDown) {
        // Shut down only after a run that worked (a build without a requested write counts);
        // a failed write ends with its message instead.
        ShutDownComputer(1);
        return 3;
    }
    if (result == 0) {
        const CString done = AuthorWorkFolder(FALSE);
        if (!done.IsEmpty()) N_MultiUtil::DeleteFolder(done, TRUE);
    }
    return result;
}

const char* CDVDEditDlg::AuthoringResultName(int result) { return CDVDWriterDialog::AuthoringErrorName(result); }

int CDVDEditDlg::AuthorDVDFolder() {
    const CString work = AuthorWorkFolder(TRUE);
    if (work.IsEmpty() || !m_pItemManager) return 2;
    CString script;
    if (!WriteAuthoringScript(m_pItemManager, work, &script)) return 2;
    const AuthorFunction author = g_author ? g_author : &AuthorWithLibrary;
    const int result = author(script, &AuthoringThunk, reinterpret_cast<LONG_PTR>(this));
    if (result == DVD_ERR_NONE) return 0;
    // The name goes to the debugger output; the caller shows the general failure message.
    CString line;
    line.Format(L"AuthoringDVDFiles: %d %hs\n", result, AuthoringResultName(result));
    ::OutputDebugStringW(line);
    return 2;
}

int CDVDEditDlg::WriteDVDFolder() {
    CDriveManager* drives = CDriveManager::GetInstance(nullptr);
    CSysSettings* settings = CSysSettings::GetInstance();
    if (!drives || !settings) return 2;
    const CString dvd = WithoutTrailingSeparators(ProjectDVDFolder()) + L"\\";
    // The editor always writes to a disc: the image-file choice of the start-writing page is
    // set aside for this write, or the drive manager would ask for an image path.
    const int imageFile = settings->m_bImageFile;
    settings->m_bImageFile = 0;
    drives->LockDisc(TRUE);
    const int result = drives->WriteDisc(dvd + L"AUDIO_TS", dvd + L"VIDEO_TS", CString(), settings->GetWorkFolder(),
                                         m_strCompanionProject, CString(),
                                         m_pItemManager ? m_pItemManager->m_strProjectName : CString());
    drives->LockDisc(FALSE);
    settings->m_bImageFile = imageFile;
    if (result == 0) return 0;
    if (result == 4) {
        ShowMessageDlgId(IDS_WRITER_DISC_FULL, MB_OK);
        return 1;
    }
    return 2;
}

int CDVDEditDlg::CheckDiscForWriting() {
    CDriveManager* drives = CDriveManager::GetInstance(nullptr);
    if (!drives) return 2;
    switch (drives->CheckDisc()) {
        case 0:
            return 0;
        case 2:
        case 3:
            drives->Eject();
            ShowMessageDlgId(IDS_EDIT_INSERT_BLANK_DISC, MB_OK);
            return 1;
        case 4:
            drives->Eject();
            ShowMessageDlgId(IDS_WRITER_DISC_FULL, MB_OK);
            return 1;
        case 5:
            if (ShowMessageDlgId(IDS_WRITER_ASK_ERASE, MB_YESNOCANCEL) == IDYES) {
                if (drives->EraseDisc()) return 0;
                drives->Eject();
                return 1;
            }
            drives->Eject();
            ShowMessageDlgId(IDS_WRITER_CANNOT_WRITE, MB_OK);
            return 1;
        default:
            drives->Eject();
            ShowMessageDlgId(IDS_WRITER_CANNOT_WRITE, MB_OK);
            return 1;
    }
}

int CDVDEditDlg::JudgeFreeSpace(ULONGLONG size, ULONGLONG dvdFree, ULONGLONG dvdVolume, ULONGLONG workFree,
                                ULONGLONG workVolume) {
    return dvdwrite::JudgeFreeSpace(size, dvdFree, dvdVolume, workFree, workVolume);
}

int CDVDEditDlg::CheckWorkFolderSpace() {
    if (!m_pItemManager) return FALSE;
    const CString dvd = ProjectDVDFolder();
    const CString work = AuthorWorkFolder(TRUE);
    const LONGLONG estimate = m_pItemManager->RecalcTotalSize();
    const ULONGLONG size = estimate > 0 ? static_cast<ULONGLONG>(estimate) : 0;
    const DiskSpaceSource space = g_diskSpace ? g_diskSpace : &FolderDiskSpace;
    ULONGLONG dvdFree = 0, dvdVolume = 0, workFree = 0, workVolume = 1;
    space(dvd, &dvdFree, &dvdVolume);
    space(work, &workFree, &workVolume);
    const int shortage = JudgeFreeSpace(size, dvdFree, dvdVolume, workFree, workVolume);
    if (shortage == 0) return TRUE;
    CString text;
    if (shortage == 1)
        text.Format(LoadText(IDS_WRITER_NO_SPACE_FOLDER), plat::DisplayPath(dvd.GetString()).c_str());
    else
        text.Format(LoadText(IDS_EDIT_NO_SPACE_WORK_FOLDER), plat::DisplayPath(work.GetString()).c_str());
    ShowMessageDlg(text, MB_OK);
    if (!work.IsEmpty()) N_MultiUtil::DeleteFolder(work, TRUE);
    return FALSE;
}

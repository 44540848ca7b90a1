// The wizard frame's project saving: "保存" and "名前をつけて保存" of the Project menu write the
// project into its folder as a ".dfp" file with its "IMAGE" and "TBNAIL" sub-folders, under a
// progress window. A save that fails or is cancelled leaves the previous project as it was:
// the new file is written beside the old one and the old pictures are set aside until the new
// project is complete.
#include "app/base/multi_util.h"
#include "app/dialogs/message_dlg.h"
#include "app/dialogs/progress_dlg.h"
#include "app/frame/sys_settings.h"
#include "app/wizard/ez_base_dlg.h"
#include "platform/kernel/afxfile.h"
#include "platform/kernel/archive.h"
#include "platform/kernel/fileapi.h"

namespace {

constexpr int kArchiveBuffer = 4096;

class CWaitCursorScope {
public:
    CWaitCursorScope()
    {
        if (CWinApp* app = AfxGetApp()) app->DoWaitCursor(1);
    }
    ~CWaitCursorScope()
    {
        if (CWinApp* app = AfxGetApp()) app->DoWaitCursor(-1);
    }
};

BOOL IsFolder(const CString& path)
{
    const DWORD attributes = ::GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

CString WithoutTrailingSeparator(CString path)
{
    while (path.GetLength() > 3 && (path.Right(1) == L"\\" || path.Right(1) == L"/")) path = path.Left(path.GetLength() - 1);
    return path;
}

// The project's "IMAGE" folder while a save runs: the old one is renamed aside and a fresh
// one made; Commit drops the old pictures, Restore brings them back.
class CImageFolderSwap {
public:
    explicit CImageFolderSwap(const CString& projectFolder)
    {
        m_strImage = WithoutTrailingSeparator(projectFolder) + L"\\IMAGE";
        m_strAside = m_strImage + L".old";
        if (IsFolder(m_strAside)) N_MultiUtil::DeleteFolder(m_strAside, TRUE);
        m_bAside = IsFolder(m_strImage) && ::MoveFileW(m_strImage, m_strAside);
        // A folder that could not be moved aside is emptied as before (its files only).
        if (!m_bAside && IsFolder(m_strImage)) CEZWizardBaseDlg::DeleteFolderFiles(m_strImage);
    }
    void Commit()
    {
        if (m_bAside) N_MultiUtil::DeleteFolder(m_strAside, TRUE);
        m_bAside = FALSE;
    }
    void Restore()
    {
        if (!m_bAside) return;
        if (IsFolder(m_strImage)) N_MultiUtil::DeleteFolder(m_strImage, TRUE);
        ::MoveFileW(m_strAside, m_strImage);
        m_bAside = FALSE;
    }

private:
    CString m_strImage, m_strAside;
    BOOL m_bAside = FALSE;
};

}  // namespace

BOOL CEZWizardBaseDlg::DeleteFolderFiles(const CString& folder)
{
    const CString base = WithoutTrailingSeparator(folder);
    WIN32_FIND_DATAW data{};
    HANDLE find = ::FindFirstFileW(base + L"\\*", &data);
    if (find == INVALID_HANDLE_VALUE) return TRUE;
    BOOL ok = TRUE;
    do {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        if (!::DeleteFileW(base + L"\\" + data.cFileName)) {
            ok = FALSE;
            break;
        }
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    return ok;
}

BOOL CEZWizardBaseDlg::SaveProgress(LPCWSTR text, int position, void* frame)
{
    auto* self = static_cast<CEZWizardBaseDlg*>(frame);
    CProgressDlg* progress = self ? self->m_pSaveProgress : nullptr;
    if (!progress) return TRUE;
    if (self->m_bSaveCancelled) return FALSE;
    progress->SetCaption(text ? text : L"", TRUE);
    if (progress->StepAndPump(position)) return TRUE;
    self->m_bSaveCancelled = TRUE;
    return FALSE;
}

CProgressDlg* CEZWizardBaseDlg::CreateSaveProgress()
{
    auto* progress = new CProgressDlg(nullptr);
    progress->Create(this, FALSE);
    return progress;
}

int CEZWizardBaseDlg::SaveProject()
{
    CWaitCursorScope wait;
    if (!m_pManager) return 2;
    if (m_strProjectPath.IsEmpty() || m_pManager->m_bSaveAsRequired) return SaveProjectAs();
    return WriteProjectFile();
}

int CEZWizardBaseDlg::WriteProjectFile()
{
    const CString folder = m_pManager->m_strProjectFolder;
    CImageFolderSwap images(folder);
    if (CSysSettings* settings = CSysSettings::GetInstance()) {
        settings->GetImageFolder(folder, TRUE);
        settings->GetThumbnailFolder(folder, TRUE);
    } else {
        ::CreateDirectoryW(WithoutTrailingSeparator(folder) + L"\\IMAGE", nullptr);
        ::CreateDirectoryW(WithoutTrailingSeparator(folder) + L"\\TBNAIL", nullptr);
    }

    // The project goes into a file beside the old one, which it replaces once complete.
    const CString temporary = m_strProjectPath + L".tmp";
    CFile file;
    CFileException error;
    if (!file.Open(temporary, CFile::modeCreate | CFile::modeWrite, &error)) {
        WCHAR text[512] = {};
        error.GetErrorMessage(text, 512);
        ShowMessageDlg(text[0] ? text : static_cast<LPCWSTR>(temporary), MB_OK);
        images.Restore();
        return 2;
    }

    int saved = 0;
    m_bSaveCancelled = FALSE;
    m_pSaveProgress = CreateSaveProgress();
    try {
        CArchive archive(&file, CArchive::store, kArchiveBuffer);
        CDVDItemManager::WriteProjectHeader(archive);
        // The project's file (not the temporary one written here) names its thumbnails.
        m_pManager->m_strProjectFile = m_strProjectPath;
        saved = m_pManager->SaveProject(archive, &CEZWizardBaseDlg::SaveProgress, this);
        archive.Close();
        file.Close();
    } catch (CException* e) {
        e->Delete();
        saved = 0;
    }
    if (m_pSaveProgress->m_hWnd) m_pSaveProgress->DestroyWindow();
    delete m_pSaveProgress;
    m_pSaveProgress = nullptr;
    if (file.m_hFile != CFile::hFileNull) file.Abort();
    // A save stopped in the progress window fails, whatever the project answered.
    if (m_bSaveCancelled) saved = 0;

    if (saved && ::MoveFileExW(temporary, m_strProjectPath, MOVEFILE_REPLACE_EXISTING)) {
        images.Commit();
        m_pManager->SetModified(FALSE);
        return 0;
    }
    ::DeleteFileW(temporary);
    images.Restore();
    m_pManager->SetModified(TRUE);
    return 2;
}

int CEZWizardBaseDlg::SaveProjectAs()
{
    if (!m_pManager) return 2;
    CSysSettings* settings = CSysSettings::GetInstance();
    const CString preselected = settings ? settings->GetProjectFolder() : CString();
    CString folder, name;
    SaveAsChooser chooser = s_saveAsChooser ? s_saveAsChooser : &DefaultSaveAsChooser;
    if (!chooser(this, preselected, folder, name)) return 1;

    CWaitCursorScope wait;
    folder = WithoutTrailingSeparator(folder);
    m_strProjectPath = folder;
    m_pManager->m_strProjectFolder = folder;
    if (IsFolder(folder)) {
        // The save dialog has asked before an existing project folder is replaced.
        N_MultiUtil::DeleteFolder(folder, FALSE);
    } else if (!::CreateDirectoryW(folder, nullptr)) {
        m_strProjectPath.Empty();
        return 2;
    }
    m_strProjectPath = folder + L"\\" + name + L".dfp";
    m_pManager->m_strProjectName = name;
    m_pManager->m_bSaveAsRequired = FALSE;
    const int result = SaveProject();
    if (result == 0 && settings) settings->AddProjectHistory(m_strProjectPath);
    return result;
}

#include "app/frame/sys_settings.h"

#include "app/base/project_folders.h"
#include "app/frame/drive_manager.h"
#include "app/frame/user_folders.h"
#include "app/resources/frame_ids.h"
#include "app/ui/ui_util.h"
#include "platform/gui/afx/afxwin.h"
#include "platform/gui/shell/shlobj.h"
#include "platform/kernel/fileapi.h"

CSysSettings* CSysSettings::s_pInstance = nullptr;

namespace {

const wchar_t kFolder[] = L"Folder";
const wchar_t kWriting[] = L"Writing";
const wchar_t kAuthoring[] = L"Authoring";
const wchar_t kOthers[] = L"Others";

BOOL ShellFolderChooser(const CString& prompt, CString& path) {
    return BrowseForFolderString(nullptr, path, prompt);
}

CSysSettings::FolderChooser g_chooser = &ShellFolderChooser;

BOOL Ask(UINT promptId, CString& path) {
    CString prompt;
    prompt.LoadString(promptId);
    return g_chooser(prompt, path);
}

CString WithoutTrailingBackslashes(CString path) {
    while (!path.IsEmpty() && path[path.GetLength() - 1] == L'\\')
        path = path.Left(path.GetLength() - 1);
    return path;
}

BOOL IsFolder(const CString& path) {
    const DWORD attributes = ::GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The folder exists or could be created (one level only).
BOOL ExistsOrCreated(const CString& path) {
    if (path.IsEmpty()) return FALSE;
    if (IsFolder(path)) return TRUE;
    return ::CreateDirectoryW(WithoutTrailingBackslashes(path), nullptr) || IsFolder(path);
}

CString TempPath() {
    wchar_t buffer[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH, buffer);
    return buffer;
}

// Without a documents folder the default folders go to the XDG documents folder or the
// home folder, never to the root of the file system.
CString DocumentsFolder() { return DefaultDocumentsFolder(); }

CString ProfileString(LPCWSTR section, LPCWSTR key, const CString& defaultValue) {
    CWinApp* app = AfxGetApp();
    if (!app) return defaultValue;
    return app->GetProfileString<LPCWSTR>(section, key, defaultValue);
}

int ProfileInt(LPCWSTR section, LPCWSTR key, int defaultValue) {
    CWinApp* app = AfxGetApp();
    if (!app) return defaultValue;
    return static_cast<int>(app->GetProfileInt<LPCWSTR>(section, key, defaultValue));
}

void WriteString(LPCWSTR section, LPCWSTR key, const CString& value) {
    if (CWinApp* app = AfxGetApp()) app->WriteProfileString<LPCWSTR>(section, key, value);
}

void WriteInt(LPCWSTR section, LPCWSTR key, int value) {
    if (CWinApp* app = AfxGetApp()) app->WriteProfileInt<LPCWSTR>(section, key, value);
}

int Bool01(int value) { return value ? 1 : 0; }

CString HistoryKey(int index) {
    CString key;
    key.Format(L"Project History%d", index + 1);
    return key;
}

}  // namespace

CSysSettings::FolderChooser CSysSettings::SetFolderChooser(FolderChooser chooser) {
    FolderChooser previous = g_chooser;
    g_chooser = chooser ? chooser : &ShellFolderChooser;
    return previous;
}

CString CSysSettings::GetProgramName() {
    CWinApp* app = AfxGetApp();
    if (app && app->m_pszExeName && *app->m_pszExeName) return app->m_pszExeName;
    return L"authorstudio";
}

CSysSettings* CSysSettings::GetInstance() {
    if (s_pInstance) return s_pInstance;
    s_pInstance = new CSysSettings;
    int status = 0;
    s_pInstance->m_pDriveManager = CDriveManager::GetInstance(&status);
    if (status != 1) s_pInstance->Load();
    return s_pInstance;
}

void CSysSettings::ReleaseInstance() {
    if (!s_pInstance) return;
    s_pInstance->Save();
    if (s_pInstance->m_pDriveManager) CDriveManager::Release();
    s_pInstance->m_pDriveManager = nullptr;
    delete s_pInstance;
    s_pInstance = nullptr;
}

CSysSettings::CSysSettings() {
    m_strDocumentsFolder = DocumentsFolder();
    CString base = UserFolderBase(m_strDocumentsFolder) + L"\\Menwr2";
    ExistsOrCreated(base);
    base += L"\\";
    m_strCaptureFolder = base + L"Capture";
    m_strProjectFolder = base + L"Project";
    m_strDefaultProjectFolder = base + L"Project";
    m_strChapterInfoFolder = base + L"ChapterInfo";
    m_strRippingFolder = base + L"Ripping";
    m_strWorkFolder = DefaultWorkFolder(GetProgramName());
}

CSysSettings::~CSysSettings() = default;

void CSysSettings::Load() {
    // An emptied or root documents folder never puts the fall-backs at the root.
    const CString menwr2 = UserFolderBase(m_strDocumentsFolder) + L"\\Menwr2\\";

    m_strCaptureFolder = ProfileString(kFolder, L"Capture", m_strCaptureFolder);
    if (!ExistsOrCreated(m_strCaptureFolder)) {
        CString chosen;
        if (Ask(IDS_FRAME_CAPTURE_NOT_FOUND, chosen)) {
            m_strCaptureFolder = chosen;
        } else {
            const CString fallback = menwr2 + L"Capture";
            m_strCaptureFolder = ExistsOrCreated(fallback) ? fallback : CString();
        }
    }

    m_strProjectFolder = ProfileString(kFolder, L"Project", m_strProjectFolder);
    if (!ExistsOrCreated(m_strProjectFolder)) {
        const CString fallback = menwr2 + L"Project";
        m_strProjectFolder = ExistsOrCreated(fallback) ? fallback : CString();
    }

    m_strWorkFolder = ProfileString(kFolder, L"Work", m_strWorkFolder);
    // The work folder once shared by every user in the temporary folder, or one there that
    // another user could have planted, gives way to the user's own.
    if (m_strWorkFolder.CompareNoCase(TempPath() + GetProgramName()) == 0 || !IsSafeWorkFolder(m_strWorkFolder))
        m_strWorkFolder = DefaultWorkFolder(GetProgramName());
    if (!ExistsOrCreated(m_strWorkFolder)) {
        CString chosen;
        if (Ask(IDS_FRAME_WORK_NOT_FOUND, chosen)) {
            m_strWorkFolder = chosen;
        } else {
            const CString fallback = DefaultWorkFolder(GetProgramName());
            m_strWorkFolder = ExistsOrCreated(fallback) ? fallback : CString();
        }
    }

    m_tvStandard = CTVStandard::FromCode(ProfileInt(kAuthoring, L"TV System", m_tvStandard.Code()));
    m_bAutoWriting = ProfileInt(kWriting, L"Auto", m_bAutoWriting);
    m_bDeleteAfterWriting = ProfileInt(kWriting, L"Delete", m_bDeleteAfterWriting);
    m_bShutDown = ProfileInt(kWriting, L"Shut Down", m_bShutDown);
    m_bImageFile = ProfileInt(kWriting, L"ImageFile", m_bImageFile);

    if (CDriveManager* drives = m_pDriveManager) {
        drives->SelectDrive(ProfileInt(kWriting, L"Drive", 0));
        drives->m_nSpeed = ProfileInt(kWriting, L"Speed", 0);
        drives->m_bHDBurn = ProfileInt(kWriting, L"HD Burn", 0);
        drives->m_bOnTheFly = ProfileInt(kWriting, L"On The Fly", 1);
        drives->m_bVerify = ProfileInt(kWriting, L"Verify", 0);
        drives->m_bCompare = ProfileInt(kWriting, L"Compare", 0);
    }

    m_nEncodeType = ProfileInt(kOthers, L"EncodeType", 0);
    m_nCaptureQuality = ProfileInt(kOthers, L"CaptureQuality", 1);
    m_bCapAutoWriting = ProfileInt(kOthers, L"CapAutoWriting", m_bCapAutoWriting ? 1 : 0) != 0;
    m_nLanguageType = ProfileInt(kOthers, L"Langage Type", m_nLanguageType);
    m_strSecretKeys = ProfileString(kOthers, L"Secret Keys", m_strSecretKeys);

    for (int i = 0; i < 5; ++i) {
        m_strProjectHistory[i] = ProfileString(kOthers, HistoryKey(i), CString());
        if (!m_strProjectHistory[i].IsEmpty()) ++m_nHistoryCount;
    }
}

void CSysSettings::Save() {
    WriteString(kFolder, L"Capture", m_strCaptureFolder);
    WriteString(kFolder, L"Project", m_strProjectFolder);
    WriteString(kFolder, L"Work", m_strWorkFolder);
    WriteInt(kAuthoring, L"TV System", m_tvStandard.Code());
    WriteInt(kWriting, L"Auto", Bool01(m_bAutoWriting));
    WriteInt(kWriting, L"Delete", Bool01(m_bDeleteAfterWriting));
    WriteInt(kWriting, L"Shut Down", Bool01(m_bShutDown));
    WriteInt(kWriting, L"ImageFile", Bool01(m_bImageFile));
    if (CDriveManager* drives = m_pDriveManager) {
        WriteInt(kWriting, L"Drive", drives->m_nSelectedDrive);
        WriteInt(kWriting, L"Speed", drives->m_nSpeed);
        WriteInt(kWriting, L"HD Burn", Bool01(drives->m_bHDBurn));
        WriteInt(kWriting, L"On The Fly", Bool01(drives->m_bOnTheFly));
        WriteInt(kWriting, L"Verify", Bool01(drives->m_bVerify));
        WriteInt(kWriting, L"Compare", Bool01(drives->m_bCompare));
    }
    WriteInt(kOthers, L"EncodeType", m_nEncodeType);
    WriteInt(kOthers, L"CaptureQuality", m_nCaptureQuality);
    WriteInt(kOthers, L"CapAutoWriting", m_bCapAutoWriting ? 1 : 0);
    WriteInt(kOthers, L"Langage Type", m_nLanguageType);
    for (int i = 0; i < 5; ++i) WriteString(kOthers, HistoryKey(i), m_strProjectHistory[i]);
}

CString CSysSettings::GetCaptureFolder() {
    while (m_strCaptureFolder.IsEmpty()) Ask(IDS_FRAME_CAPTURE_NOT_SET, m_strCaptureFolder);
    while (!ExistsOrCreated(m_strCaptureFolder))
        Ask(IDS_FRAME_CAPTURE_NOT_FOUND, m_strCaptureFolder);
    return m_strCaptureFolder;
}

CString CSysSettings::GetProjectFolder() {
    while (m_strProjectFolder.IsEmpty()) Ask(IDS_FRAME_PROJECT_NOT_SET, m_strProjectFolder);
    while (!ExistsOrCreated(m_strProjectFolder))
        Ask(IDS_FRAME_PROJECT_NOT_FOUND, m_strProjectFolder);
    return m_strProjectFolder;
}

CString CSysSettings::GetWorkFolder() {
    if (!m_strWorkFolder.IsEmpty() && !IsSafeWorkFolder(m_strWorkFolder))
        m_strWorkFolder = DefaultWorkFolder(GetProgramName());
    while (m_strWorkFolder.IsEmpty()) Ask(IDS_FRAME_WORK_NOT_SET, m_strWorkFolder);
    if (!ExistsOrCreated(m_strWorkFolder)) {
        const CString fallback = DefaultWorkFolder(GetProgramName());
        if (ExistsOrCreated(fallback)) {
            m_strWorkFolder = fallback;
        } else {
            while (!ExistsOrCreated(m_strWorkFolder))
                Ask(IDS_FRAME_WORK_NOT_FOUND, m_strWorkFolder);
        }
    }
    return m_strWorkFolder;
}

CString CSysSettings::GetPictureBackupFolder() {
    return WithoutTrailingBackslashes(GetWorkFolder()) + L"\\PictureBackUp";
}

CString CSysSettings::GetImageFolder(const CString& base, BOOL create) { return ProjectImageFolder(base, create); }

CString CSysSettings::GetThumbnailFolder(const CString& base, BOOL create) {
    return ProjectThumbnailFolder(base, create);
}

CString CSysSettings::GetDVDFolder(const CString& base, BOOL create) { return ProjectDVDFolder(base, create); }

CString CSysSettings::GetAuthorWorkFolder(BOOL create) {
    if (m_strWorkFolder.IsEmpty()) return CString();
    m_strWorkFolder = WithoutTrailingBackslashes(m_strWorkFolder) + L"\\";
    const CString folder = m_strWorkFolder + L"AUTHOR_WORK";
    if (create) {
        if (!IsFolder(m_strWorkFolder)) ::CreateDirectoryW(m_strWorkFolder, nullptr);
        if (!IsFolder(folder)) ::CreateDirectoryW(folder, nullptr);
    }
    return folder;
}

void CSysSettings::AddProjectHistory(const CString& path) {
    int gap = m_nHistoryCount;
    for (int i = 0; i < m_nHistoryCount && i < 5; ++i) {
        if (m_strProjectHistory[i] == path) {
            gap = i;
            --m_nHistoryCount;
            break;
        }
    }
    if (gap >= 5) {
        --m_nHistoryCount;
        gap = 4;
    }
    for (int k = gap - 1; k >= 0; --k) m_strProjectHistory[k + 1] = m_strProjectHistory[k];
    m_strProjectHistory[0] = path;
    ++m_nHistoryCount;
}

void CSysSettings::RemoveProjectHistory(int index) {
    if (index < 0 || index > 4 || m_strProjectHistory[index].IsEmpty()) return;
    for (int k = index; k < 4; ++k) m_strProjectHistory[k] = m_strProjectHistory[k + 1];
    m_strProjectHistory[4].Empty();
    --m_nHistoryCount;
}

int CSysSettings::GetCaptureQuality() const {
    return m_nCaptureQuality < 0 || m_nCaptureQuality > 2 ? 1 : m_nCaptureQuality;
}

int CSysSettings::GetDriveCount() const {
    return m_pDriveManager ? static_cast<int>(m_pDriveManager->GetDriveCount()) : 0;
}

CString CSysSettings::GetDriveName(int index) const {
    return m_pDriveManager ? m_pDriveManager->GetDriveName(index) : CString();
}

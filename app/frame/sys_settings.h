// CSysSettings: the process-wide store of the user's choices (folders, TV system, writing and
// capture options, language type, recently used projects), kept in the application's
// per-user profile (section and key per value) and read once at start-up, written once at
// shut-down. The writing options that belong to the drive manager are loaded and saved here.
#pragma once

#include "app/base/tv_standard.h"
#include "platform/base/cstring.h"
#include "platform/base/types.h"

class CDriveManager;

class CSysSettings {
public:
    // The singleton; the first call creates it, attaches the recorder manager and loads the
    // profile (unless the manager's creation asked for a restart, status 1).
    static CSysSettings* GetInstance();
    // Saves, releases the recorder manager, deletes the singleton.
    static void ReleaseInstance();

    // The folder-selection dialog the settings ask through: (prompt, in/out path) -> TRUE
    // when a folder was chosen. Replaceable so that a caller can answer without a window;
    // null restores the shell's folder dialog. Returns the previous chooser.
    typedef BOOL (*FolderChooser)(const CString& prompt, CString& path);
    static FolderChooser SetFolderChooser(FolderChooser chooser);

    virtual ~CSysSettings();

    void Load();
    void Save();

    CString GetCaptureFolder();
    CString GetProjectFolder();
    CString GetWorkFolder();
    void SetProjectFolder(const CString& path) { m_strProjectFolder = path; }
    // Plain setters of the other two folders (the value only; the profile gets it on Save).
    void SetCaptureFolder(const CString& path) { m_strCaptureFolder = path; }
    void SetWorkFolder(const CString& path) { m_strWorkFolder = path; }
    CString GetPictureBackupFolder();
    CString GetImageFolder(const CString& base, BOOL create);
    CString GetThumbnailFolder(const CString& base, BOOL create);
    CString GetDVDFolder(const CString& base, BOOL create);
    CString GetAuthorWorkFolder(BOOL create);

    void AddProjectHistory(const CString& path);
    void RemoveProjectHistory(int index);
    // A copy of history entry `index` (0 the most recent); empty when unset or out of range.
    CString GetProjectHistory(int index) const {
        return index >= 0 && index < 5 ? m_strProjectHistory[index] : CString();
    }

    int GetLanguageType() const { return m_nLanguageType; }
    BOOL IsEncodeTypeOne() const { return m_nEncodeType == 1; }
    int GetCaptureQuality() const;
    int GetDriveCount() const;
    CString GetDriveName(int index) const;

    // The program name: the executable's base name as the application object knows it.
    static CString GetProgramName();

    CString m_strCaptureFolder;
    CString m_strProjectFolder;
    CString m_strWorkFolder;
    int m_bAutoWriting = 1;
    int m_bDeleteAfterWriting = 0;
    int m_bShutDown = 0;
    int m_bImageFile = 0;
    // "Authoring"/"TV System" in the profile, kept as its integer code.
    CTVStandard m_tvStandard;
    int m_nLanguageType = 0;
    CString m_strProjectHistory[5];
    int m_nHistoryCount = 0;
    CDriveManager* m_pDriveManager = nullptr;
    int m_nEncodeType = 0;
    int m_nCaptureQuality = 1;
    bool m_bCapAutoWriting = false;
    int m_nPictureBackup = 0;
    // The remote-control keys ("8" up, "2" down, "4" left, "6" right) that open a new
    // project's secret title; "Others"/"Secret Keys" in the profile, read by Load.
    CString m_strSecretKeys = L"8822";
    // Defaults prepared at construction, never stored.
    CString m_strDefaultProjectFolder;
    CString m_strChapterInfoFolder;
    CString m_strRippingFolder;

protected:
    CSysSettings();

private:
    CString m_strDocumentsFolder;  // documents folder without trailing backslashes
    static CSysSettings* s_pInstance;
};

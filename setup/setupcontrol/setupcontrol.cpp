// setupcontrol: where the suite's programs and its installer keep things. The user's folder
// tree under "My KETH", the shared-library and common folders of the maker's products, the
// table of installed programs (Radevid.txt) and the running-instance lock that every program
// of the family honours. Apart from the path buffer of QKCtrl_GetFolder and the language
// module, nothing is kept between calls: the registry and the files hold the state.
//
// Every path read from the registry or from Radevid.txt is copied into a fixed buffer; a value
// that does not fit counts as absent (an empty path), never as a cut one.
#include <cctype>
#include <cstring>
#include <string>

#include "drivers/core/drivemutex.h"
#include "drivers/core/utility.h"
#include "platform/gui/shell/shlobj.h"
#include "platform/kernel/fileapi.h"
#include "platform/kernel/module.h"
#include "platform/kernel/system.h"
#include "platform/registry/privprofile.h"
#include "platform/registry/registry.h"

using drvcore::GetModuleFolder;
using drvcore::IsWow64;
using plat::ModuleOfAddress;

namespace {

// Finds the family's folders, taking recorded values from Radevid.txt and the registry before
// falling back on built-in defaults. The helpers read, check and create paths and answer failure
// with an empty string or false, so the exported functions choose the next source by testing for
// that. BuildTree creates the user's folders and runs at the start of QKCtrl_GetFolder, so even a
// query can create folders and write the registry. Results leave through the caller's buffer or
// one shared buffer, and the lock functions go straight to the drivers core.
constexpr size_t kPathChars = 270;
constexpr const char* kMachineKey = "SOFTWARE\\HALVERN\\Vell's Common";
constexpr const char* kUserKey = "SOFTWARE\\HALVERN\\Vell'sKETH9";
constexpr const char* kRootValue = "My KETH";
constexpr const char* kAppPathsKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\VAVEVE9.exe";
constexpr const char* kShellFoldersKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders\\";
// The folder constants carry no drive; a drive such as "D:" is put in front at run time, so each
// must begin with a backslash.
constexpr const char* kSharedLibFolder = "\\Program files\\HALVERN\\Vell's Shared Lib";
constexpr const char* kSharedLibFolder64 = "\\Program files (x86)\\HALVERN\\Vell's Shared Lib";
constexpr const char* kCommonFolder = "\\Program files\\HALVERN\\Vell's Common";
constexpr const char* kCommonFolder64 = "\\Program files (x86)\\HALVERN\\Vell's Common";
// The order is part of the interface: QKCtrl_GetFolder picks entries 0 to 6 by type - 2 and entry
// 7 for type 20.
constexpr const char* kSubfolders[] = {"My Picture",  "My Music", "My Movie",    "My Download",
                                       "My Project",  "My Image", "My PlayList", "My Capture"};

// Every QKCtrl_GetFolder call overwrites this buffer and no lock guards it, so a caller must copy
// the path before the next call.
char g_pathBuffer[kPathChars];
HMODULE g_language = nullptr;

// Does nothing; only its address counts, as a point known to lie inside this module.
void SelfMarker() {}

HMODULE SelfModule() { return ModuleOfAddress(reinterpret_cast<const void*>(&SelfMarker)); }

// The folder is expected to end in a backslash, since callers append a file name to it directly.
std::string FolderOf(HMODULE module) {
    char folder[kPathChars] = {};
    GetModuleFolder(module, folder, sizeof(folder));
    return folder;
}

// The language library "setupcontrol.lng" beside the library, else the library itself.
HMODULE LanguageModule() {
    if (!g_language) {
        // Tried again on each call until one of the two modules is stored; after that the cached
        // handle is returned.
        std::string lng = FolderOf(SelfModule()) + "setupcontrol.lng";
        g_language = LoadLibraryA(lng.c_str());
        if (!g_language) g_language = SelfModule();
    }
    return g_language;
}

// A string value, empty when absent, not a string or longer than a path buffer.
std::string ReadString(HKEY root, const char* subkey, const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    char value[kPathChars] = {};
    // One byte is held back for the terminator. Data of more than 269 bytes makes the query fail,
    // which gives an empty result instead of a cut path.
    DWORD size = sizeof(value) - 1, type = 0;
    LONG rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(value), &size);
    RegCloseKey(key);
    // A REG_EXPAND_SZ value is accepted but its %variables% are not expanded.
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
    // The registry does not promise a terminated string, so the end is set from the number of
    // bytes read.
    value[size < sizeof(value) ? size : sizeof(value) - 1] = 0;
    return value;
}

// Asks for neither type nor data, so a value that ReadString would refuse as too long or not a
// string still counts as present.
bool ValueExists(HKEY key, const char* name) {
    return RegQueryValueExA(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

bool WriteString(HKEY root, const char* subkey, const char* name, const std::string& text) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(root, subkey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    // The size includes the terminator, as REG_SZ data requires.
    LONG rc = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

// A key of section "App" (or another) of an ini file; empty when absent or too long.
std::string ReadProfile(const char* section, const char* key, const std::string& file) {
    char value[kPathChars] = {};
    DWORD n = GetPrivateProfileStringA(section, key, "", value, sizeof(value), file.c_str());
    // A cut value is reported as buffer size less one, here 269. A value of exactly 269 characters
    // looks the same and is dropped too, so 268 is the longest accepted.
    if (n >= sizeof(value) - 1) return {};
    return value;
}

bool IsFolder(const std::string& path) {
    // An empty path is never a folder, which lets callers pass an absent setting without testing
    // it first.
    if (path.empty()) return false;
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool HasDrive(const std::string& path) {
    // The cast matters: isalpha is undefined for negative char values, which non-ASCII path bytes
    // can be. Network paths have no drive letter and fail here.
    return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

std::string WithoutTrailingBackslashes(std::string path) {
    while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    return path;
}

// Stripping first keeps one separator: "C:\" and "C:" both give "C:\name".
std::string Join(const std::string& folder, const char* name) {
    return WithoutTrailingBackslashes(folder) + "\\" + name;
}

// Creates every missing folder of the path (a trailing backslash is ignored).
bool MakePath(const std::string& path) {
    std::string full = WithoutTrailingBackslashes(path);
    if (full.empty()) return false;
    // Running up to and including the size handles the last part as well. "C:\A\B" stops at 2, 4
    // and 6: "C:" is skipped, then "C:\A" and "C:\A\B" are created if missing.
    for (size_t i = 0; i <= full.size(); ++i) {
        if (i < full.size() && full[i] != '\\' && full[i] != '/') continue;
        std::string part = full.substr(0, i);
        if (part.empty() || (part.size() == 2 && part[1] == ':')) continue;
        if (!IsFolder(part)) CreateDirectoryA(part.c_str(), nullptr);
    }
    // Single creation failures are ignored; only whether the full path is a folder at the end
    // decides.
    return IsFolder(full);
}

std::string WindowsDrive() {
    char windows[kPathChars] = {};
    UINT n = GetWindowsDirectoryA(windows, sizeof(windows));
    // GetWindowsDirectoryA answers 0 on failure and the needed size when the buffer is too small,
    // so both cases fall back to "C:".
    if (n == 0 || n >= sizeof(windows) || !HasDrive(windows)) return "C:";
    return std::string(windows, 2);
}

std::string SpecialFolder(int csidl) {
    char path[MAX_PATH + 1] = {};
    // FALSE asks the shell not to create the folder.
    if (!SHGetSpecialFolderPathA(nullptr, path, csidl, FALSE)) return {};
    return path;
}

std::string DefaultRoot() {
    std::string personal = SpecialFolder(CSIDL_PERSONAL);
    // Without a personal folder the root goes directly on the Windows drive, for example "C:\My
    // KETH".
    if (personal.empty()) personal = WindowsDrive();
    return Join(personal, kRootValue);
}

std::string RecordedRoot() { return ReadString(HKEY_CURRENT_USER, kUserKey, kRootValue); }

std::string InstallFolder() { return ReadString(HKEY_LOCAL_MACHINE, kAppPathsKey, "Path"); }

std::string FirstRadevid() { return FolderOf(LanguageModule()) + "Radevid.txt"; }

// The root (recorded one when usable, else the default), written back, and its subfolders.
bool BuildTree() {
    std::string root = RecordedRoot();
    // MakePath does work here as well as testing: a recorded root that was deleted is created
    // again, and only one that cannot be made gives way to the default.
    if (root.empty() || !HasDrive(root) || !MakePath(root)) {
        root = DefaultRoot();
        MakePath(root);
    }
    // True means that the root was recorded; failures to create subfolders are not reported.
    if (!WriteString(HKEY_CURRENT_USER, kUserKey, kRootValue, root)) return false;
    for (const char* sub : kSubfolders) {
        std::string folder = Join(root, sub);
        if (!IsFolder(folder)) CreateDirectoryA(folder.c_str(), nullptr);
    }
    return true;
}

void SetBuffer(const std::string& path) {
    // The terminator needs a place too, so 269 characters is the longest path that fits.
    if (path.size() >= kPathChars) {
        g_pathBuffer[0] = 0;
        return;
    }
    std::memcpy(g_pathBuffer, path.c_str(), path.size() + 1);
}

// `size` counts the terminator. On false a non-null buffer holds an empty string, so the caller
// never reads old contents.
bool CopyOut(LPSTR out, size_t size, const std::string& text) {
    if (!out) return false;
    if (text.size() >= size) {
        out[0] = 0;
        return false;
    }
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

}  // namespace

int WEP(int) { return 1; }

int QKCtrl_Init() {
    // The result is dropped: the answer is 1 even when the root could not be recorded.
    BuildTree();
    return 1;
}

// Declared ahead because QKCtrl_GetFolder falls back on both.
int QKCtrl_GetSharedPath(LPSTR output, LPCSTR explicitPath);
int QKCtrl_GetCommonPath(LPSTR output);

// Never returns null: an unknown type or a folder that cannot be determined gives an empty string.
// The pointer is to the shared buffer and must not be freed.
LPSTR QKCtrl_GetFolder(int type) {
    BuildTree();
    std::string path;
    // Read after BuildTree, so it sees the root that was just written back.
    std::string root = RecordedRoot();
    // Runs in step with kSampleDefaults: type 10 takes "SampleMusicFolder" and, failing that,
    // "Sample\Music" under the install folder. A new entry needs a partner at the same index.
    static constexpr const char* kSampleKeys[] = {"SamplePictureFolder", "SampleMusicFolder", "SampleLabelFolder",
                                                  "SampleMovieFolder", "DocFolder"};
    static constexpr const char* kSampleDefaults[] = {"Sample\\Picture", "Sample\\Music", "Sample\\Label",
                                                      "Sample\\Movie", "Doc"};
    if (type == 0) {
        path = root;
    } else if (type == 1) {
        // The default root even when another root is recorded.
        path = DefaultRoot();
    } else if (type >= 2 && type <= 8) {
        if (!root.empty()) path = Join(root, kSubfolders[type - 2]);
    } else if (type >= 9 && type <= 13) {
        std::string listed = ReadProfile("App", kSampleKeys[type - 9], FirstRadevid());
        // The length test keeps the backslash of a bare root: "D:\" has three characters and stays
        // whole, since "D:" alone means the current folder on that drive.
        if (listed.size() >= 4 && listed.back() == '\\') listed.pop_back();
        if (IsFolder(listed)) {
            path = listed;
        } else {
            std::string install = InstallFolder();
            // Unlike the listed folder, this default is not checked for existence.
            if (!install.empty()) path = Join(install, kSampleDefaults[type - 9]);
        }
    } else if (type == 14) {
        path = InstallFolder();
    } else if (type == 15) {
        std::string appData = SpecialFolder(CSIDL_APPDATA);
        if (!appData.empty()) {
            path = Join(appData, "HALVERN\\KETH");
            MakePath(path);
        }
    } else if (type == 16) {
        std::string common = ReadString(HKEY_LOCAL_MACHINE, kShellFoldersKey, "Common AppData");
        if (!common.empty()) {
            path = Join(common, "HALVERN\\KETH");
            MakePath(path);
        }
    } else if (type == 17) {
        std::string shared = ReadProfile("App", "SharedFolder", FirstRadevid());
        if (IsFolder(shared)) {
            path = shared;
        } else {
            char out[kPathChars] = {};
            // The null explicit path makes QKCtrl_GetSharedPath work out the drive and also create
            // the folder.
            if (QKCtrl_GetSharedPath(out, nullptr)) path = out;
        }
    } else if (type == 18 || type == 19) {
        char out[kPathChars] = {};
        // The result is ignored on purpose of the contract: 0 with a valid buffer means that the
        // default was filled in.
        QKCtrl_GetCommonPath(out);
        path = type == 18 ? std::string(out) : Join(out, "KETH9");
    } else if (type == 20) {
        if (!root.empty()) path = Join(root, kSubfolders[7]);
    }
    SetBuffer(path);
    return g_pathBuffer;
}

int QKCtrl_SetMyRootFolder(LPCSTR path) {
    // The folder is made before it is recorded, so a path that cannot be created leaves the old
    // root in place.
    if (!path || !*path || !MakePath(path)) return 0;
    if (!WriteString(HKEY_CURRENT_USER, kUserKey, kRootValue, path)) return 0;
    return BuildTree() ? 1 : 0;
}

// Looks beside the language module first, then in the KETH9 folder under the recorded common path.
// `output` must hold 262 bytes. It is filled before the folder is checked, so a result of 0 can
// still come with a path in it.
int QKCtrl_GetAppPath(LPCSTR key, LPSTR output) {
    if (!key || !output) return 0;
    output[0] = 0;
    std::string file = FirstRadevid();
    std::string value = ReadProfile("App", key, file);
    if (value.empty()) {
        // With all three names null the call writes nothing; it flushes the cached copy of the
        // file.
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str());
        std::string common = ReadString(HKEY_LOCAL_MACHINE, kMachineKey, "CommonPath");
        if (common.empty()) return 0;
        file = Join(Join(common, "KETH9"), "Radevid.txt");
        value = ReadProfile("App", key, file);
    }
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str());
    if (value.empty() || !CopyOut(output, 262, value)) return 0;
    return IsFolder(value) ? 1 : 0;
}

// `output` must hold kPathChars bytes. The answer is a drive plus the fixed shared-library folder,
// never the rest of a given or recorded path.
int QKCtrl_GetSharedPath(LPSTR output, LPCSTR explicitPath) {
    if (!output) return 0;
    std::string drive;
    int result = 0;
    if (explicitPath && *explicitPath) {
        // An explicit "E:\Tools" contributes only "E:"; one without a drive leaves the choice to
        // WindowsDrive below.
        if (HasDrive(explicitPath)) drive.assign(explicitPath, 2);
        result = 1;
    } else {
        // A program run from the shared-library folder itself takes that folder's drive.
        char program[kPathChars] = {};
        GetModuleFolder(nullptr, program, sizeof(program));
        std::string folder = program;
        std::string expected(kSharedLibFolder);
        expected += '\\';
        // HasDrive comes first because it guarantees two characters, without which the unsigned
        // subtraction would wrap. The comparison ignores case, as Windows paths do.
        if (HasDrive(folder) && folder.size() - 2 == expected.size() &&
            strcasecmp(folder.c_str() + 2, expected.c_str()) == 0) {
            drive = folder.substr(0, 2);
        } else {
            std::string shared = ReadString(HKEY_LOCAL_MACHINE, kMachineKey, "SharedLib");
            // The recorded shared folder goes before the install folder, and only its drive is
            // used.
            std::string source = HasDrive(shared) ? shared : InstallFolder();
            if (HasDrive(source)) drive = source.substr(0, 2);
        }
        result = 1;
    }
    if (drive.empty()) drive = WindowsDrive();
    std::string path = drive + (IsWow64() ? kSharedLibFolder64 : kSharedLibFolder);
    if (!CopyOut(output, kPathChars, path)) return 0;
    // An explicit path is a pure question; the folder is created only when the drive was worked
    // out here.
    if (!explicitPath || !*explicitPath) MakePath(path);
    return result;
}

int QKCtrl_GetCommonPath(LPSTR output) {
    if (!output) return 0;
    std::string common = ReadString(HKEY_LOCAL_MACHINE, kMachineKey, "CommonPath");
    // 1 means a recorded path. The default below is also copied out but answers 0, and neither
    // folder is created.
    if (!common.empty()) return CopyOut(output, kPathChars, common) ? 1 : 0;
    CopyOut(output, kPathChars, WindowsDrive() + (IsWow64() ? kCommonFolder64 : kCommonFolder));
    return 0;
}

int QKCtrl_AppendRadevid(LPCSTR folder, LPCSTR key, LPCSTR path, int overwrite) {
    if (!key || !*key || !path) return 0;
    std::string file;
    if (folder && *folder) {
        file = Join(folder, "Radevid.txt");
    } else {
        std::string common = ReadString(HKEY_LOCAL_MACHINE, kMachineKey, "CommonPath");
        if (common.empty()) return 0;
        // The same file that QKCtrl_GetAppPath tries second, so entries added without a folder are
        // found there.
        file = Join(Join(common, "KETH9"), "Radevid.txt");
    }
    // A key listed with a folder stays unless the caller asks to overwrite it.
    if (!overwrite && !ReadProfile("App", key, file).empty()) return 1;
    std::string value = WithoutTrailingBackslashes(path);
    // A path that is not an existing folder is stored as an empty entry. ReadProfile reports that
    // as absent, so a later call can fill it without `overwrite`.
    if (!IsFolder(value)) value.clear();
    // An empty string keeps the key with no value; a null pointer would delete the key.
    BOOL written = WritePrivateProfileStringA("App", key, value.c_str(), file.c_str());
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str());
    // A write that failed answers 0: 1 would tell the installer a program is listed that is not.
    return written ? 1 : 0;
}

namespace {

void SetMachineValueOnce(const char* name, LPCSTR path) {
    if (!path) return;
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kMachineKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    // The first writer wins: an existing value stays, even an empty one.
    if (!ValueExists(key, name))
        RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                       static_cast<DWORD>(std::strlen(path) + 1));
    RegCloseKey(key);
}

}  // namespace

void QKCtrl_SetSharedPath(LPCSTR path) { SetMachineValueOnce("SharedLib", path); }

void QKCtrl_SetCommonPath(LPCSTR path) { SetMachineValueOnce("CommonPath", path); }

int QKCtrl_CleanupRegistry() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kMachineKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return 0;
    bool deleted = false;
    for (const char* name : {"SharedLib", "CommonPath"}) {
        std::string value = ReadString(HKEY_LOCAL_MACHINE, kMachineKey, name);
        // Only a readable value whose folder is gone is deleted; SetMachineValueOnce can then
        // record a new one.
        if (!value.empty() && !IsFolder(value) && RegDeleteValueA(key, name) == ERROR_SUCCESS) deleted = true;
    }
    // With nothing deleted, the answer tells whether "CommonPath" is present.
    if (!deleted) {
        bool readable = ValueExists(key, "CommonPath");
        RegCloseKey(key);
        return readable ? 1 : 0;
    }
    DWORD subkeys = 0;
    LONG rc = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr);
    RegCloseKey(key);
    // A key that still has subkeys is left in place, and the cleanup counts as done.
    if (rc != ERROR_SUCCESS || subkeys != 0) return 1;
    HKEY parent = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\HALVERN", 0, KEY_ALL_ACCESS, &parent) != ERROR_SUCCESS) return 0;
    rc = RegDeleteKeyA(parent, "Vell's Common");
    RegCloseKey(parent);
    return rc == ERROR_SUCCESS ? 1 : 0;
}

// The running-instance lock is the recording library's own test (drivers core), so a
// program sees every other program of the family whichever of the two it asks. Its rule for
// the "Global\" prefix is the library's too (5.1, 5.2 and 6.x): a rule of its own (any minor
// version but 0) would probe other names than the library on 6.0 and 10.0, and the two would
// disagree on whether a program of the family runs.
int QKCtrl_IsLaunch(LPCSTR name) { return IsMutexPresent(MakeMutexName(name)) ? 1 : 0; }

// Takes the caller's name as it is, whereas QKCtrl_IsLaunch builds the full name first. Give the
// handle back through QKCtrl_FreeMutex.
HANDLE QKCtrl_GetMutex(LPCSTR name, int flag) { return AcquireDriveMutex(name, flag); }

BOOL QKCtrl_FreeMutex(HANDLE mutex) { return ReleaseDriveMutex(mutex); }

DVDSUITE_EXPORTS(DVDSUITE_EXPORT(1, WEP), DVDSUITE_EXPORT(2, QKCtrl_Init), DVDSUITE_EXPORT(3, QKCtrl_GetFolder),
                 DVDSUITE_EXPORT(4, QKCtrl_SetMyRootFolder), DVDSUITE_EXPORT(5, QKCtrl_GetAppPath),
                 DVDSUITE_EXPORT(6, QKCtrl_GetSharedPath), DVDSUITE_EXPORT(7, QKCtrl_IsLaunch),
                 DVDSUITE_EXPORT(8, QKCtrl_GetMutex), DVDSUITE_EXPORT(9, QKCtrl_FreeMutex),
                 DVDSUITE_EXPORT(10, QKCtrl_GetCommonPath), DVDSUITE_EXPORT(11, QKCtrl_AppendRadevid),
                 DVDSUITE_EXPORT(12, QKCtrl_SetSharedPath), DVDSUITE_EXPORT(13, QKCtrl_SetCommonPath),
                 DVDSUITE_EXPORT(14, QKCtrl_CleanupRegistry));

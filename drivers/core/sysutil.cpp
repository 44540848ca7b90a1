#include "drivers/core/sysutil.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/base/errors.h"
#include "platform/base/handles.h"
#include "platform/base/wintime.h"
#include "platform/kernel/drivetable.h"
#include "platform/kernel/fileapi.h"
#include "platform/kernel/globalmem.h"
#include "platform/kernel/module.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/system.h"
#include "platform/registry/privprofile.h"

namespace drvutil {

namespace {

DWORD Result(BOOL ok) { return ok ? 0 : 1; }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char* CopyText(const char* text) {
    size_t n = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(n + 1));
    if (copy) std::memcpy(copy, text, n + 1);
    return copy;
}

PathObject* Adopt(char* text) {
    if (!text) return nullptr;
    PathObject* object = static_cast<PathObject*>(std::malloc(sizeof(PathObject)));
    if (!object) {
        std::free(text);
        return nullptr;
    }
    object->text = text;
    return object;
}

// A drive root: a letter, a colon and a backslash (and nothing more).
bool IsDriveRoot(const char* p) {
    return std::strlen(p) == 3 && ((p[0] | 0x20) >= 'a' && (p[0] | 0x20) <= 'z') && p[1] == ':' && IsSeparator(p[2]);
}

// The root folder "X:\" of a drive index.
void RootOf(DWORD index, char* root) {
    root[0] = static_cast<char>('A' + (index % 26));
    root[1] = ':';
    root[2] = '\\';
    root[3] = '\0';
}

void FileTimeToDate(const FILETIME& time, bool local, DateTime* out) {
    FILETIME t = time;
    if (local) FileTimeToLocalFileTime(&time, &t);
    SYSTEMTIME st = {};
    FileTimeToSystemTime(&t, &st);
    ConvertDateTime(&st, out, 1);
}

}  // namespace

namespace {
void (*g_sleepHook)(DWORD) = nullptr;
}  // namespace

void SetSleepMsHook(void (*hook)(DWORD)) { g_sleepHook = hook; }

namespace {
// The longest wait DVDSUITE_DRIVE_WAIT_MS allows (a count of milliseconds), or none.
DWORD WaitCap() {
    static const DWORD cap = [] {
        const char* text = std::getenv("DVDSUITE_DRIVE_WAIT_MS");
        if (!text || !*text) return DWORD(INFINITE);
        char* end = nullptr;
        const unsigned long value = std::strtoul(text, &end, 10);
        return *end == '\0' && value < INFINITE ? static_cast<DWORD>(value) : DWORD(INFINITE);
    }();
    return cap;
}
}  // namespace

DWORD SleepMs(DWORD milliseconds) {
    if (g_sleepHook)
        g_sleepHook(milliseconds);
    else
        Sleep(std::min(milliseconds, WaitCap()));
    return 0;
}

// ---- INI ----

DWORD WriteIniString(const char* const* iniPath, const char* section, const char* key, const char* value) {
    return Result(WritePrivateProfileStringA(section, key, value, *iniPath));
}

DWORD WriteIniInt(const char* const* iniPath, const char* section, const char* key, int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return WriteIniString(iniPath, section, key, text);
}

DWORD ReadIniString(const char* const* iniPath, const char* section, const char* key, char* output) {
    DWORD n = GetPrivateProfileStringA(section, key, "", output, 256, *iniPath);
    return n == 0 ? 1 : 0;
}

DWORD ReadIniInt(const char* const* iniPath, const char* section, const char* key, int* output) {
    *output = static_cast<int>(GetPrivateProfileIntA(section, key, 0, *iniPath));
    return 0;
}

// ---- Path objects ----

PathObject* NewPathObject(const char* text) { return text ? Adopt(CopyText(text)) : nullptr; }

PathObject* JoinPath(const PathObject* folder, const char* fileName) {
    if (!folder || !fileName) return nullptr;
    size_t n = std::strlen(folder->text);
    bool needSeparator = n > 0 && !IsSeparator(folder->text[n - 1]);
    char* text = static_cast<char*>(std::malloc(n + 1 + std::strlen(fileName) + 1));
    if (!text) return nullptr;
    std::strcpy(text, folder->text);
    if (needSeparator) std::strcat(text, "\\");
    std::strcat(text, fileName);
    return Adopt(text);
}

PathObject* GetParentFolder(const PathObject* path) {
    if (!path) return nullptr;
    const char* text = path->text;
    const char* last = nullptr;
    for (const char* p = text; *p; ++p)
        if (IsSeparator(*p)) last = p;
    if (!last || last[1] == '\0') return nullptr;  // no file-name part
    size_t keep = static_cast<size_t>(last - text);
    // The root keeps its separator.
    if (keep == 2 && text[1] == ':') keep = 3;
    char* parent = static_cast<char*>(std::malloc(keep + 1));
    if (!parent) return nullptr;
    std::memcpy(parent, text, keep);
    parent[keep] = '\0';
    return Adopt(parent);
}

PathObject* NewTempFilePath(const char* const* folder) {
    char name[MAX_PATH];
    if (GetTempFileNameA(*folder, "VL", 0, name) == 0) return nullptr;
    return NewPathObject(name);
}

void FreePathObject(PathObject* path) {
    if (!path) return;
    std::free(path->text);
    std::free(path);
}

DWORD CopyPathText(const char* const* path, char* output) {
    std::strcpy(output, *path);
    return 0;
}

DWORD GetFileNamePart(const PathObject* path, char* output) {
    const char* name = path->text;
    for (const char* p = path->text; *p; ++p)
        if (IsSeparator(*p) || *p == ':') name = p + 1;
    std::strcpy(output, name);
    return 0;
}

DWORD GetPathKind(const char* const* path) {
    const char* p = *path;
    if (!p || std::strlen(p) < 3) return 0;
    if (IsDriveRoot(p)) return 1;
    DWORD attributes = GetFileAttributesA(p);
    if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 2 : 3;
}

// ---- Files ----

DWORD OpenFileHandle(const char* const* path, DWORD flags, HANDLE* handle) {
    DWORD access = 0;
    if (flags & 1) access = GENERIC_READ;
    if (flags & 2) access = GENERIC_WRITE;
    if (flags & 4) access = GENERIC_READ | GENERIC_WRITE;
    DWORD share = ((flags & 0x20) ? FILE_SHARE_READ : 0) | ((flags & 0x40) ? FILE_SHARE_WRITE : 0);
    DWORD disposition = (flags & 8) ? CREATE_ALWAYS : OPEN_EXISTING;
    *handle = CreateFileA(*path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    return *handle == INVALID_HANDLE_VALUE || *handle == nullptr ? 1 : 0;
}

DWORD CloseFileHandle(HANDLE* handle) { return Result(CloseHandle(*handle)); }

DWORD SeekFileHandle(HANDLE* handle, LONG distance, DWORD origin) {
    DWORD method = origin == 2 ? FILE_END : origin == 3 ? FILE_CURRENT : FILE_BEGIN;
    return SetFilePointer(*handle, distance, nullptr, method) == INVALID_SET_FILE_POINTER ? 1 : 0;
}

DWORD ReadFileHandle(HANDLE* handle, void* buffer, DWORD count) {
    DWORD done = 0;
    return Result(ReadFile(*handle, buffer, count, &done, nullptr));
}

DWORD WriteFileHandle(HANDLE* handle, const void* buffer, DWORD count) {
    DWORD done = 0;
    return Result(WriteFile(*handle, buffer, count, &done, nullptr));
}

DWORD GetFileInfo(const char* const* path, FileInfo* info) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(*path, &found);
    if (search == INVALID_HANDLE_VALUE || search == nullptr) return 1;
    FindClose(search);
    return ConvertFindData(&found, info);
}

DWORD GetFileSizeOf(const char* const* path, DWORD* size) {
    HANDLE file;
    if (OpenFileHandle(path, 1 | 0x20, &file) != 0) return 1;
    *size = GetFileSize(file, nullptr);
    CloseHandle(file);
    return *size == INVALID_FILE_SIZE ? 1 : 0;
}

DWORD GetFileAttributesOf(const char* const* path, DWORD* bits) {
    DWORD attributes = GetFileAttributesA(*path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return 1;
    return ConvertAttributes(attributes, bits, 1);
}

DWORD SetFileAttributesOf(const char* const* path, DWORD bits) {
    DWORD attributes = 0;
    ConvertAttributes(bits, &attributes, 0);
    return Result(SetFileAttributesA(*path, attributes ? attributes : FILE_ATTRIBUTE_NORMAL));
}

DWORD GetFileDate(const char* const* path, DateTime* date) {
    HANDLE file;
    if (OpenFileHandle(path, 1 | 0x20, &file) != 0) return 1;
    FILETIME written = {};
    BOOL ok = GetFileTime(file, nullptr, nullptr, &written);
    CloseHandle(file);
    if (!ok) return 1;
    FileTimeToDate(written, false, date);
    return 0;
}

DWORD SetFileDate(const char* const* path, const DateTime* date) {
    SYSTEMTIME st = {};
    ConvertDateTime(&st, const_cast<DateTime*>(date), 0);
    FILETIME time;
    if (!SystemTimeToFileTime(&st, &time)) return 1;
    HANDLE file;
    if (OpenFileHandle(path, 4 | 0x20, &file) != 0) return 1;
    BOOL ok = SetFileTime(file, &time, &time, &time);
    CloseHandle(file);
    return Result(ok);
}

DWORD DeletePath(const char* const* path) { return Result(DeleteFileA(*path)); }

PathObject* RenameFile(const PathObject* path, const char* newName) {
    PathObject* folder = GetParentFolder(path);
    if (!folder) return nullptr;
    PathObject* target = JoinPath(folder, newName);
    FreePathObject(folder);
    if (!target) return nullptr;
    if (!MoveFileA(path->text, target->text)) {
        FreePathObject(target);
        return nullptr;
    }
    return target;
}

DWORD CreateFolder(const char* const* path) { return Result(CreateDirectoryA(*path, nullptr)); }
DWORD RemoveFolder(const char* const* path) { return Result(RemoveDirectoryA(*path)); }

PathObject* GetModuleFolderPath(HMODULE module) {
    char name[MAX_PATH];
    if (GetModuleFileNameA(module, name, sizeof name) == 0) return nullptr;
    PathObject file{name};
    return GetParentFolder(&file);
}

// ---- Folder searches ----

DWORD OpenFolderSearch(const char* const* folder, FolderSearch* search) {
    search->handle = nullptr;
    size_t n = std::strlen(*folder) + 5;
    search->pattern = static_cast<char*>(std::malloc(n));
    if (!search->pattern) return 1;
    std::snprintf(search->pattern, n, "%s\\*.*", *folder);
    return 0;
}

DWORD FindFolderEntry(FolderSearch* search, FileInfo* info, DWORD next) {
    WIN32_FIND_DATAA found;
    if (!next || !search->handle) {
        if (search->handle) FindClose(search->handle);
        search->handle = nullptr;
        if (!search->pattern) return 1;
        HANDLE h = FindFirstFileA(search->pattern, &found);
        if (h == INVALID_HANDLE_VALUE || h == nullptr) return 1;
        search->handle = h;
    } else if (!FindNextFileA(search->handle, &found)) {
        return 1;
    }
    return ConvertFindData(&found, info);
}

DWORD CloseFolderSearch(FolderSearch* search) {
    BOOL ok = TRUE;
    if (search->handle) ok = FindClose(search->handle);
    search->handle = nullptr;
    std::free(search->pattern);
    search->pattern = nullptr;
    return Result(ok);
}

// ---- Drives ----

WORD* DriveIndexOfPath(const char* const* path) {
    WORD* index = static_cast<WORD*>(AllocMemory(sizeof(WORD), 1));
    if (!index) return nullptr;
    char c = *path && **path ? **path : 0;
    if (c >= 'a' && c <= 'z') *index = static_cast<WORD>(c - 'a');
    if (c >= 'A' && c <= 'Z') *index = static_cast<WORD>(c - 'A');
    return index;
}

DWORD GetDriveKind(DWORD driveIndex) {
    char root[4];
    RootOf(driveIndex, root);
    switch (GetDriveTypeA(root)) {
        case DRIVE_REMOVABLE: return 1;
        case DRIVE_FIXED: return 2;
        case DRIVE_REMOTE: return 3;
        case DRIVE_CDROM: return 4;
        case DRIVE_RAMDISK: return 5;
        default: return 0;
    }
}

DWORD GetDiskSpace(DWORD driveIndex, DWORD* freeBytes, DWORD* totalBytes) {
    char root[4];
    RootOf(driveIndex, root);
    DWORD perCluster = 0, perSector = 0, freeClusters = 0, clusters = 0;
    if (!GetDiskFreeSpaceA(root, &perCluster, &perSector, &freeClusters, &clusters)) return 1;
    auto clamp = [&](DWORD count) {
        unsigned long long bytes = 1ULL * perCluster * perSector * count;
        return bytes > 0xFFFFFFFFULL ? 0xFFFFFFFFu : static_cast<DWORD>(bytes);
    };
    if (freeBytes) *freeBytes = clamp(freeClusters);
    if (totalBytes) *totalBytes = clamp(clusters);
    return 0;
}

DWORD GetDiskGeometry(DWORD driveIndex, DWORD* sectorsPerCluster, DWORD* bytesPerSector) {
    char root[4];
    RootOf(driveIndex, root);
    DWORD freeClusters = 0, clusters = 0;
    return Result(GetDiskFreeSpaceA(root, sectorsPerCluster, bytesPerSector, &freeClusters, &clusters));
}

// ---- Memory ----

HGLOBAL AllocGlobalMemory(DWORD size, DWORD flags) {
    UINT mode = ((flags & 1) ? GMEM_ZEROINIT : 0) | ((flags & 2) ? GMEM_FIXED : GMEM_MOVEABLE);
    return GlobalAlloc(mode, size);
}
HGLOBAL FreeGlobalMemory(HGLOBAL handle) { return GlobalFree(handle); }
void* LockGlobalMemory(HGLOBAL handle) { return GlobalLock(handle); }
BOOL UnlockGlobalMemory(HGLOBAL handle) { return GlobalUnlock(handle); }

void* AllocMemory(DWORD size, DWORD flags) { return (flags & 1) ? std::calloc(1, size ? size : 1) : std::malloc(size ? size : 1); }
void FreeMemory(void* memory) { std::free(memory); }

// ---- Text, ticks, dates ----

char* ConvertLineEnds(const char* text, BOOL crlf) {
    size_t n = std::strlen(text);
    char* out = static_cast<char*>(AllocMemory(static_cast<DWORD>(n * 2 + 1), 1));
    if (!out) return nullptr;
    char* o = out;
    for (size_t i = 0; i < n; ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            // A CR LF or LF CR pair is one line break; a lone CR or LF is one as well.
            char pair = c == '\r' ? '\n' : '\r';
            if (i + 1 < n && text[i + 1] == pair) ++i;
            if (crlf) *o++ = '\r';
            *o++ = '\n';
        } else {
            *o++ = c;
        }
    }
    *o = '\0';
    return out;
}

void PutLineEnd(char* output, BOOL crlf) { std::strcpy(output, crlf ? "\r\n" : "\n"); }

DWORD GetTickCountMs() { return GetTickCount(); }

DWORD StartTickTimer(DWORD* output) {
    *output = GetTickCount();
    return 0;
}

DWORD ElapsedTicks(DWORD start, DWORD* output) {
    *output = GetTickCount() - start;
    return 0;
}

DWORD GetLocalDateTime(DateTime* output) {
    SYSTEMTIME st = {};
    GetLocalTime(&st);
    return ConvertDateTime(&st, output, 1);
}

DWORD GetLastErrorCode() { return GetLastError(); }

DWORD ConvertAttributes(DWORD bits, DWORD* output, DWORD direction) {
    struct Pair {
        DWORD system, library;
    } static const kPairs[] = {{FILE_ATTRIBUTE_READONLY, kAttrReadOnly},
                               {FILE_ATTRIBUTE_HIDDEN, kAttrHidden},
                               {FILE_ATTRIBUTE_ARCHIVE, kAttrArchive},
                               {FILE_ATTRIBUTE_SYSTEM, kAttrSystem},
                               {FILE_ATTRIBUTE_DIRECTORY, kAttrFolder}};
    DWORD out = 0;
    for (const Pair& p : kPairs) {
        if (direction ? (bits & p.system) : (bits & p.library)) out |= direction ? p.library : p.system;
    }
    *output = out;
    return 0;
}

DWORD ConvertDateTime(SYSTEMTIME* system, DateTime* library, DWORD direction) {
    if (direction) {
        *library = {system->wYear, system->wMonth, system->wDay, system->wHour, system->wMinute, system->wSecond,
                    system->wMilliseconds, 0};
    } else {
        *system = {library->year, library->month, 0, library->day, library->hour, library->minute, library->second,
                   library->milliseconds};
    }
    return 0;
}

DWORD ConvertFindData(const WIN32_FIND_DATAA* found, FileInfo* info) {
    std::memset(info, 0, sizeof *info);
    ConvertAttributes(found->dwFileAttributes, &info->attributes, 1);
    info->size = found->nFileSizeLow;
    FileTimeToDate(found->ftCreationTime, true, &info->created);
    FileTimeToDate(found->ftLastWriteTime, true, &info->written);
    FileTimeToDate(found->ftLastAccessTime, true, &info->accessed);
    // A long name of MAX_PATH bytes is cut to the record's 256 characters.
    std::memcpy(info->longName, found->cFileName, sizeof info->longName - 1);
    std::memcpy(info->shortName, found->cAlternateFileName,
                std::min(sizeof info->shortName, sizeof found->cAlternateFileName) - 1);
    return 0;
}

// ---- System checks and stubs ----

DWORD IsServerEdition() {
    OSVERSIONINFOEXA info = {};
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&info))) return 0;
    return info.wProductType == 3 || info.wProductType == 2 ? 1 : 0;
}

DWORD IsUserAdministrator() {
    HMODULE advapi = LoadLibraryA("ADVAPI32.dll");
    if (!advapi) return 0;
    DWORD result = 0;
    using Membership = BOOL (*)(HANDLE, PSID, PBOOL);
    auto check = reinterpret_cast<Membership>(GetProcAddress(advapi, "CheckTokenMembership"));
    if (check) {
        SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
        PSID administrators = nullptr;
        if (AllocateAndInitializeSid(&nt, 2, 32, 544, 0, 0, 0, 0, 0, 0, &administrators)) {
            BOOL member = FALSE;
            if (check(nullptr, administrators, &member) && member) result = 1;
            FreeSid(administrators);
        }
    }
    FreeLibrary(advapi);
    return result;
}

DWORD ReturnZero() { return 0; }
void EmptyStub() {}
void EmptyStub2() {}
void EmptyStub3() {}

BOOL DllMain(HINSTANCE, DWORD, LPVOID) { return 1; }
int WEP() { return 1; }

}  // namespace drvutil

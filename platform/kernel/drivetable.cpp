/*
 * Turns drives.ini into a table of drive letters and answers the Win32-style drive, volume and
 * free-space calls. Text runs from ParseTable through ReadTable into one process-wide cache behind
 * a mutex; LookUp then resolves a single letter, while GetDriveMappings builds the whole list.
 * Both give the table precedence, then the implicit C:, then the drives of the installed provider.
 * The resolver and the provider are atomic pointers, so they can be set while other threads look
 * drives up. Free-space queries take another road: the path is resolved to a native folder and
 * statvfs measures that.
 */
#include "platform/kernel/drivetable.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/base/settings.h"
#include "platform/base/text.h"
#include "platform/kernel/path.h"

namespace plat {
namespace {

constexpr const char* kTableFile = "drives.ini";

// Readers load each pointer once into a local, so the null test and the call that follows use the
// same function even if a setter runs in between.
std::atomic<DriveTypeResolver> g_resolver{nullptr};
std::atomic<ExtraDriveProvider> g_extraProvider{nullptr};

// Blank text gives an empty string. Stripping \r matters because the table is opened in binary
// mode and getline cuts at \n, so a file with CRLF ends leaves a \r on its lines.
std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Reads one "letter=value" line: "e = device:linux:/dev/sr0" gives letter E, provider "linux" and
// deviceId "/dev/sr0". When it returns false, `out` may be partly filled and must be dropped.
bool ParseLine(const std::string& line, DriveMapping& out) {
    // The first '=' is the separator, so a folder or device id may itself contain one.
    size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    std::string key = Trim(line.substr(0, eq));
    std::string value = Trim(line.substr(eq + 1));
    if (key.size() != 1) return false;
    char letter = key[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z') return false;
    // Clears the previous contents and starts as a device entry; the folder branch alone switches
    // isFolder on.
    out = DriveMapping{static_cast<wchar_t>(letter), false, {}, {}, {}};
    if (value.rfind("folder:", 0) == 0) {
        out.isFolder = true;
        out.folder = value.substr(7);
        // After this test trailing slashes are cut, but never the last character: "/srv/media//"
        // becomes "/srv/media" and "/" stays "/". GetVolumeInformationW takes its label from the
        // text after the last slash, so a slash left at the end would empty it.
        if (out.folder.empty() || out.folder[0] != '/') return false;
        while (out.folder.size() > 1 && out.folder.back() == '/') out.folder.pop_back();
        return true;
    }
    if (value.rfind("device:", 0) == 0) {
        std::string rest = value.substr(7);
        // The first colon ends the provider, so the device id may contain more of them.
        // WriteDriveTable refuses a provider with a colon for the same reason.
        size_t colon = rest.find(':');
        if (colon == std::string::npos || colon == 0) return false;
        out.provider = rest.substr(0, colon);
        out.deviceId = rest.substr(colon + 1);
        return !out.deviceId.empty();
    }
    return false;
}

// Entries count while the latest header was [Drives]; lines before any header are ignored.
std::vector<DriveMapping> ParseTable(std::istream& in) {
    std::vector<DriveMapping> table;
    bool inDrives = false;
    std::string line;
    while (std::getline(in, line)) {
        std::string t = Trim(line);
        if (t.empty() || t[0] == ';' || t[0] == '#') continue;
        if (t.front() == '[') {
            // A header lacking its ']' also ends the section. That test comes first, so the length
            // size() - 2 is used just when both brackets are there: "[Drives]" has 8 characters
            // and the 6 from index 1 are compared.
            inDrives = t.back() == ']' &&
                       CompareNoCaseAscii(std::string_view(t).substr(1, t.size() - 2), "Drives") == 0;
            continue;
        }
        if (!inDrives) continue;
        DriveMapping m;
        if (!ParseLine(t, m)) continue;
        // The first valid line for a letter wins and later ones are dropped.
        bool seen = std::any_of(table.begin(), table.end(),
                                [&](const DriveMapping& d) { return d.letter == m.letter; });
        if (!seen) table.push_back(std::move(m));
    }
    return table;
}

// The parsed table, kept until the file changes (path, inode, size or time). Resolving a
// path (every file call does) looks at the file no more than once a second for the same
// settings root; a change made through this layer (WriteDriveTable, RefreshDriveTable), a
// new settings root or any full read (ReadDriveTable and the calls that list drives) is seen
// at once.
constexpr std::chrono::milliseconds kRecheckInterval{1000};

// One record for the process; everything but the mutex itself is read and written with `lock`
// held.
struct TableCache {
    std::mutex lock;
    bool valid = false;
    std::string path;
    // A missing file is a cacheable answer too: valid is true, exists is false and the table is
    // empty.
    bool exists = false;
    struct stat st {};
    // A steady clock, so setting the system time neither stretches nor cuts the recheck interval.
    std::chrono::steady_clock::time_point checkedAt;
    std::vector<DriveMapping> table;
};

// Allocated once and never freed, so a look-up made while static objects are being destroyed still
// finds a live mutex and table.
TableCache& Cache() {
    static TableCache* cache = new TableCache;
    return *cache;
}

// Inode and device reveal a file renamed over the old one, as WriteDriveTable does; size and
// modification time reveal edits in place.
bool SameStat(const struct stat& a, const struct stat& b) {
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

namespace {

// The table; `recent` takes the cached one without looking at the file when it was looked
// at less than kRecheckInterval ago.
std::vector<DriveMapping> ReadTable(bool recent) {
    // Worked out on each call, so a new settings root no longer matches cache.path and forces a
    // read.
    const std::string path = SettingsPath(kTableFile);
    TableCache& cache = Cache();
    const auto now = std::chrono::steady_clock::now();
    // The quick way out returns a copy made under the lock. The lock is released before stat, so a
    // slow file system does not hold up threads that can use the cache; the state is therefore
    // tested afresh below.
    if (recent) {
        std::lock_guard<std::mutex> guard(cache.lock);
        if (cache.valid && cache.path == path && now - cache.checkedAt < kRecheckInterval)
            return cache.table;
    }
    struct stat st {};
    // Any stat failure counts as "no file", not just a missing one.
    const bool exists = ::stat(path.c_str(), &st) == 0;
    std::lock_guard<std::mutex> guard(cache.lock);
    // Nothing changed, so the parsed table is kept and the interval restarts. When the file was
    // absent both times there is no stat to compare.
    if (cache.valid && cache.path == path && cache.exists == exists &&
        (!exists || SameStat(cache.st, st))) {
        cache.checkedAt = now;
        return cache.table;
    }
    std::vector<DriveMapping> table;
    if (exists) {
        // A file that cannot be opened gives an empty table, as a missing one does.
        std::ifstream in(path, std::ios::binary);
        if (in) table = ParseTable(in);
    }
    // `st` was taken before the file was opened, so an edit between the two steps is compared
    // against the older stat at the next check.
    cache.valid = true;
    cache.path = path;
    cache.exists = exists;
    cache.st = st;
    cache.checkedAt = now;
    cache.table = table;
    return table;
}

// The mapping of `letter` (upper case) among the table's entries, the implicit "C:" and the
// extra-drive provider's drives, as GetDriveMappings lists them; the provider is asked only
// for a letter that the table and "C:" leave free.
bool LookUp(const std::vector<DriveMapping>& table, wchar_t letter, DriveMapping& mapping) {
    // Rejects anything but A..Z before the provider is called, which may be costly.
    if (letter < L'A' || letter > L'Z') return false;
    for (const DriveMapping& d : table) {
        if (d.letter == letter) {
            mapping = d;
            return true;
        }
    }
    // Reached when the table has no C entry, so a C line in drives.ini overrides the root folder.
    if (letter == L'C') {
        mapping = DriveMapping{L'C', true, "/", {}, {}};
        return true;
    }
    if (ExtraDriveProvider provider = g_extraProvider.load()) {
        for (DriveMapping& d : provider()) {
            // Provider letters may come in lower case while `letter` is upper case, so 'e' must
            // become 'E' before the comparison.
            if (d.letter >= L'a' && d.letter <= L'z') d.letter = d.letter - L'a' + L'A';
            if (d.letter == letter) {
                mapping = std::move(d);
                return true;
            }
        }
    }
    return false;
}

// 'd' becomes 'D'; characters outside a..z pass through and LookUp rejects those that are not
// A..Z.
wchar_t UpperDrive(wchar_t letter) {
    return (letter >= L'a' && letter <= L'z') ? letter - L'a' + L'A' : letter;
}

}  // namespace

// Looks at the file each time but parses it again only if its stat, path or existence changed.
std::vector<DriveMapping> ReadDriveTable() { return ReadTable(false); }

// Clearing `valid` is enough: both cache tests in ReadTable check it first, and the next read
// overwrites the other fields.
void RefreshDriveTable() {
    std::lock_guard<std::mutex> guard(Cache().lock);
    Cache().valid = false;
}

// The whole text is built in memory first, so a bad entry returns before any file is touched.
// Repeated letters are written as given, and ParseTable then keeps the first.
BOOL WriteDriveTable(const std::vector<DriveMapping>& drives) {
    std::ostringstream text;
    text << "[Drives]\n";
    for (const DriveMapping& d : drives) {
        wchar_t letter = d.letter;
        if (letter >= L'a' && letter <= L'z') letter = letter - L'a' + L'A';
        if (letter < L'A' || letter > L'Z') return Fail(ERROR_INVALID_PARAMETER);
        // A line break inside a value would start a new line in the file and be read back as a
        // separate entry.
        auto badText = [](const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; };
        text << static_cast<char>(letter) << '=';
        if (d.isFolder) {
            if (d.folder.empty() || d.folder[0] != '/' || badText(d.folder))
                return Fail(ERROR_INVALID_PARAMETER);
            text << "folder:" << d.folder << '\n';
        } else {
            // Provider "a:b" with id "c" would be written as "device:a:b:c" and read back as
            // provider "a" with id "b:c", hence the colon test.
            if (d.provider.empty() || d.deviceId.empty() || d.provider.find(':') != std::string::npos ||
                badText(d.provider) || badText(d.deviceId))
                return Fail(ERROR_INVALID_PARAMETER);
            text << "device:" << d.provider << ':' << d.deviceId << '\n';
        }
    }
    const std::string path = SettingsPath(kTableFile);
    // Lies in the same folder as the target, so rename can replace it in one step. The process id
    // keeps two processes from writing the same temporary file.
    const std::string temp = path + ".new." + std::to_string(::getpid());
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return FailFromErrno();
    const std::string data = text.str();
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // The call stands left of `&& ok`, here and below, so each step runs even after a failure and
    // the file is closed in every case.
    ok = (std::fflush(f) == 0) && ok;
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    ok = (::fsync(fileno(f)) == 0) && ok;
    // Kept now because fclose and remove may overwrite errno.
    int savedErrno = errno;
    ok = (std::fclose(f) == 0) && ok;
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        // `ok` still true here means the writing succeeded and rename failed, so its errno is the
        // one to report.
        if (ok) savedErrno = errno;
        std::remove(temp.c_str());
        SetLastError(ErrnoToWin32(savedErrno));
        return FALSE;
    }
    // Done after the rename: cleared earlier, another thread could cache the old file again and
    // path look-ups would use it for up to a second.
    std::lock_guard<std::mutex> guard(Cache().lock);
    Cache().valid = false;
    return TRUE;
}

// The order of additions sets the precedence. With E in the table and a provider reporting d and
// E, the result is C, D, E, and E keeps the table's meaning. The result has one entry per letter,
// within A..Z.
std::vector<DriveMapping> GetDriveMappings() {
    std::vector<DriveMapping> all = ReadDriveTable();
    // Captures `all` by reference, so it also sees drives added below and a letter the provider
    // repeats is taken once.
    auto has = [&](wchar_t letter) {
        return std::any_of(all.begin(), all.end(),
                           [&](const DriveMapping& d) { return d.letter == letter; });
    };
    if (!has(L'C')) all.push_back(DriveMapping{L'C', true, "/", {}, {}});
    if (ExtraDriveProvider provider = g_extraProvider.load()) {
        for (DriveMapping& d : provider()) {
            if (d.letter >= L'a' && d.letter <= L'z') d.letter = d.letter - L'a' + L'A';
            if (d.letter < L'A' || d.letter > L'Z' || has(d.letter)) continue;
            all.push_back(std::move(d));
        }
    }
    std::sort(all.begin(), all.end(),
              [](const DriveMapping& a, const DriveMapping& b) { return a.letter < b.letter; });
    return all;
}

bool FindDriveMapping(wchar_t letter, DriveMapping& mapping) {
    return LookUp(ReadTable(false), UpperDrive(letter), mapping);
}

bool FindDriveMappingForPath(wchar_t letter, DriveMapping& mapping) {
    return LookUp(ReadTable(true), UpperDrive(letter), mapping);
}

// Neither setter waits for calls in progress: a thread that has loaded the old pointer may still
// call it, so the old function must remain callable.
void SetDriveTypeResolver(DriveTypeResolver resolver) { g_resolver.store(resolver); }
void SetExtraDriveProvider(ExtraDriveProvider provider) { g_extraProvider.store(provider); }

namespace {

// The drive letter named by a root path ("C:\", "C:", "C:/"); 0 when it is not a root.
// A null path means the current folder's drive.
wchar_t RootLetter(const wchar_t* root) {
    std::wstring path;
    if (root == nullptr) {
        // Only the first character is used; a current folder without a drive letter ends as 0 in
        // the range test below.
        path = FullWindowsPath(L".");
        if (path.size() < 2) return 0;
    } else {
        path = root;
        if (path.size() < 2 || path[1] != L':') return 0;
        // Accepts "C:", "C:\" and "C:/"; "C:x" and "C:\dir" are not roots.
        if (path.size() > 3 || (path.size() == 3 && path[2] != L'\\' && path[2] != L'/')) return 0;
    }
    wchar_t letter = path[0];
    if (letter >= L'a' && letter <= L'z') letter = letter - L'a' + L'A';
    return (letter >= L'A' && letter <= L'Z') ? letter : 0;
}

// The native folder for GetDiskFreeSpace: a drive root or any existing folder.
bool SpaceFolder(const wchar_t* path, std::string& native) {
    std::wstring p = path ? std::wstring(path) : std::wstring(L".");
    // On Windows a bare "D:" means the current folder of that drive; the added backslash makes it
    // the root.
    if (p.size() == 2 && p[1] == L':') p += L'\\';
    native = ToNativePath(p);
    if (native.empty()) return false;
    struct stat st {};
    if (::stat(native.c_str(), &st) != 0) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    // statvfs would accept a plain file as well, so this test is what limits the calls to folders.
    if (!S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return false;
    }
    return true;
}

// Types not listed, such as ext4, are reported as NTFS.
std::wstring FileSystemName(long type) {
    switch (static_cast<unsigned long>(type)) {
        case 0x4d44: return L"FAT32";       // vfat/msdos
        case 0x2011BAB0: return L"exFAT";
        case 0x9660: return L"CDFS";
        case 0x15013346: return L"UDF";
        default: return L"NTFS";  // no FAT limits: behaves as an NTFS volume does
    }
}

}  // namespace
}  // namespace plat

using namespace plat;

// Bit 0 is A, so C and E give 4 + 16 = 20. GetDriveMappings yields letters A..Z and always a C,
// which keeps the shift within 0..25 and the mask nonzero.
DWORD GetLogicalDrives() {
    DWORD mask = 0;
    for (const DriveMapping& d : GetDriveMappings()) mask |= 1u << (d.letter - L'A');
    SetLastError(NO_ERROR);
    return mask;
}

DWORD GetLogicalDriveStringsW(DWORD bufferLength, LPWSTR buffer) {
    std::wstring list;
    for (const DriveMapping& d : GetDriveMappings()) {
        list += d.letter;
        list += L":\\";
        // Added as a character, because appending the literal above copies just the text before
        // its own terminator.
        list += L'\0';
    }
    // The list ends with a second terminator; the count excludes that final one.
    DWORD needed = static_cast<DWORD>(list.size());
    // C and E make 8 characters, so the buffer needs 9. A short or null buffer gets 9 back, while
    // success returns 8, so a result above bufferLength means "call again with this size".
    if (bufferLength < needed + 1 || buffer == nullptr) return needed + 1;
    std::copy(list.begin(), list.end(), buffer);
    buffer[needed] = L'\0';
    return needed;
}

DWORD GetLogicalDriveStringsA(DWORD bufferLength, LPSTR buffer) {
    std::string list;
    for (const DriveMapping& d : GetDriveMappings()) {
        list += static_cast<char>(d.letter);
        list += ":\\";
        list += '\0';
    }
    DWORD needed = static_cast<DWORD>(list.size());
    if (bufferLength < needed + 1 || buffer == nullptr) return needed + 1;
    std::copy(list.begin(), list.end(), buffer);
    buffer[needed] = '\0';
    return needed;
}

// Anything that is not a root, or whose letter is unmapped, has no root folder. Folder letters
// count as fixed disks whatever lies beneath; the resolver is asked about device letters alone.
UINT GetDriveTypeW(LPCWSTR rootPath) {
    wchar_t letter = RootLetter(rootPath);
    DriveMapping d;
    if (letter == 0 || !FindDriveMapping(letter, d)) return DRIVE_NO_ROOT_DIR;
    if (d.isFolder) return DRIVE_FIXED;
    if (DriveTypeResolver resolver = g_resolver.load()) {
        UINT type = resolver(letter);
        if (type != DRIVE_UNKNOWN) return type;
    }
    return DRIVE_CDROM;
}

UINT GetDriveTypeA(LPCSTR rootPath) {
    if (rootPath == nullptr) return GetDriveTypeW(nullptr);
    return GetDriveTypeW(PathAnsiToWide(rootPath).c_str());
}

BOOL GetVolumeInformationW(LPCWSTR rootPath, LPWSTR volumeName, DWORD volumeNameSize,
                           LPDWORD serialNumber, LPDWORD maxComponentLength,
                           LPDWORD fileSystemFlags, LPWSTR fileSystemName,
                           DWORD fileSystemNameSize) {
    wchar_t letter = RootLetter(rootPath);
    DriveMapping d;
    if (letter == 0) return Fail(ERROR_INVALID_NAME);
    if (!FindDriveMapping(letter, d)) return Fail(ERROR_PATH_NOT_FOUND);
    // A device letter has no folder to examine, so it answers as a drive without a readable disc.
    if (!d.isFolder) return Fail(ERROR_NOT_READY);
    struct statfs fs {};
    struct stat st {};
    if (::statfs(d.folder.c_str(), &fs) != 0 || ::stat(d.folder.c_str(), &st) != 0)
        return Fail(ERROR_NOT_READY);
    // The label is the letter's folder name ("" for "/"); the serial number comes from the
    // device and folder, so it is stable for one mapping.
    std::wstring label;
    size_t slash = d.folder.find_last_of('/');
    if (slash != std::string::npos) label = Utf8ToWide(d.folder.substr(slash + 1));
    std::wstring fsName = FileSystemName(fs.f_type);
    if (volumeName) {
        // Sizes count characters with the terminator: folder "/srv/media" has the label "media",
        // which needs 6.
        if (volumeNameSize < label.size() + 1) return Fail(ERROR_INSUFFICIENT_BUFFER);
        std::copy(label.begin(), label.end(), volumeName);
        volumeName[label.size()] = L'\0';
    }
    if (fileSystemName) {
        if (fileSystemNameSize < fsName.size() + 1) return Fail(ERROR_INSUFFICIENT_BUFFER);
        std::copy(fsName.begin(), fsName.end(), fileSystemName);
        fileSystemName[fsName.size()] = L'\0';
    }
    if (serialNumber) {
        // The product is formed before the ^, so the device number is spread over 64 bits and the
        // inode mixed in; folding the high half into the low lets both affect the 32-bit result.
        uint64_t v = static_cast<uint64_t>(st.st_dev) * 0x9E3779B97F4A7C15ull ^ st.st_ino;
        *serialNumber = static_cast<DWORD>(v ^ (v >> 32));
    }
    if (maxComponentLength) *maxComponentLength = fs.f_namelen ? fs.f_namelen : 255;
    if (fileSystemFlags) {
        DWORD flags = FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK | FILE_SUPPORTS_SPARSE_FILES;
        struct statvfs vfs {};
        // If statvfs fails the read-only flag is left out and the call still succeeds.
        if (::statvfs(d.folder.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY))
            flags |= FILE_READ_ONLY_VOLUME;
        *fileSystemFlags = flags;
    }
    SetLastError(NO_ERROR);
    return TRUE;
}

BOOL GetVolumeInformationA(LPCSTR rootPath, LPSTR volumeName, DWORD volumeNameSize,
                           LPDWORD serialNumber, LPDWORD maxComponentLength,
                           LPDWORD fileSystemFlags, LPSTR fileSystemName,
                           DWORD fileSystemNameSize) {
    std::wstring root = rootPath ? PathAnsiToWide(rootPath) : std::wstring();
    wchar_t label[MAX_PATH + 1];
    wchar_t fsName[MAX_PATH + 1];
    // Both names are fetched into local buffers even when the caller wants neither. The caller's
    // sizes are checked after conversion, since the ANSI length can differ from the wide one.
    if (!GetVolumeInformationW(rootPath ? root.c_str() : nullptr, label, MAX_PATH + 1,
                               serialNumber, maxComponentLength, fileSystemFlags, fsName,
                               MAX_PATH + 1))
        return FALSE;
    std::string a = PathWideToAnsi(label);
    std::string b = PathWideToAnsi(fsName);
    if (volumeName) {
        if (volumeNameSize < a.size() + 1) return Fail(ERROR_INSUFFICIENT_BUFFER);
        std::copy(a.begin(), a.end(), volumeName);
        volumeName[a.size()] = '\0';
    }
    if (fileSystemName) {
        if (fileSystemNameSize < b.size() + 1) return Fail(ERROR_INSUFFICIENT_BUFFER);
        std::copy(b.begin(), b.end(), fileSystemName);
        fileSystemName[b.size()] = '\0';
    }
    return TRUE;
}

BOOL GetDiskFreeSpaceExW(LPCWSTR directory, PULARGE_INTEGER freeBytesAvailable,
                         PULARGE_INTEGER totalBytes, PULARGE_INTEGER totalFreeBytes) {
    std::string native;
    if (!SpaceFolder(directory, native)) return FALSE;
    struct statvfs vfs {};
    if (::statvfs(native.c_str(), &vfs) != 0) return FailFromErrno();
    // statvfs counts blocks in f_frsize units; f_bsize stands in when that is zero.
    const ULONGLONG unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    // f_bavail leaves out blocks reserved for the superuser, while f_bfree includes them, so the
    // caller's figure can be below the total free one.
    if (freeBytesAvailable) freeBytesAvailable->QuadPart = unit * vfs.f_bavail;
    if (totalBytes) totalBytes->QuadPart = unit * vfs.f_blocks;
    if (totalFreeBytes) totalFreeBytes->QuadPart = unit * vfs.f_bfree;
    SetLastError(NO_ERROR);
    return TRUE;
}

BOOL GetDiskFreeSpaceExA(LPCSTR directory, PULARGE_INTEGER freeBytesAvailable,
                         PULARGE_INTEGER totalBytes, PULARGE_INTEGER totalFreeBytes) {
    // A null directory must stay null, as it stands for the current folder, so the converted
    // string is passed only when there was one.
    std::wstring wide = directory ? PathAnsiToWide(directory) : std::wstring();
    return GetDiskFreeSpaceExW(directory ? wide.c_str() : nullptr, freeBytesAvailable, totalBytes,
                               totalFreeBytes);
}

BOOL GetDiskFreeSpaceW(LPCWSTR rootPath, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                       LPDWORD freeClusters, LPDWORD totalClusters) {
    std::string native;
    if (!SpaceFolder(rootPath, native)) return FALSE;
    struct statvfs vfs {};
    if (::statvfs(native.c_str(), &vfs) != 0) return FailFromErrno();
    // Clusters are the file system's blocks in 512-byte sectors; counts that do not fit
    // in 32 bits are capped, as the old call cannot describe large volumes.
    const ULONGLONG unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    // A 4096-byte block gives 8 sectors. The counts below go through bytes, so they stay right
    // when a block is smaller than a sector or not a multiple of it.
    const DWORD sectors = unit >= 512 ? static_cast<DWORD>(unit / 512) : 1;
    const ULONGLONG clusterBytes = static_cast<ULONGLONG>(sectors) * 512;
    // A bare cast would wrap: 4294967301 clusters would be reported as 5.
    auto cap = [](ULONGLONG v) { return static_cast<DWORD>(std::min<ULONGLONG>(v, 0xFFFFFFFFull)); };
    if (sectorsPerCluster) *sectorsPerCluster = sectors;
    if (bytesPerSector) *bytesPerSector = 512;
    if (freeClusters) *freeClusters = cap(unit * vfs.f_bavail / clusterBytes);
    if (totalClusters) *totalClusters = cap(unit * vfs.f_blocks / clusterBytes);
    SetLastError(NO_ERROR);
    return TRUE;
}

BOOL GetDiskFreeSpaceA(LPCSTR rootPath, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                       LPDWORD freeClusters, LPDWORD totalClusters) {
    std::wstring wide = rootPath ? PathAnsiToWide(rootPath) : std::wstring();
    return GetDiskFreeSpaceW(rootPath ? wide.c_str() : nullptr, sectorsPerCluster,
                             bytesPerSector, freeClusters, totalClusters);
}

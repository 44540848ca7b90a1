#include "platform/kernel/path.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/codepage.h"
#include "platform/base/text.h"
#include "platform/kernel/drivetable.h"
#include "platform/kernel/file_internal.h"

namespace plat {

std::wstring PathAnsiToWide(std::string_view text) { return AnsiToWide(text); }
std::string PathWideToAnsi(std::wstring_view text) { return WideToAnsi(text); }

wchar_t FoldNameChar(wchar_t c) {
    if (c < 0x80) return (c >= L'a' && c <= L'z') ? c - 32 : c;
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 32;            // Latin-1
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x17F) {                                      // Latin Extended-A
        bool oddLower = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
        if (oddLower) return (c % 2 == 0) ? c - 1 : c;
        return (c % 2 == 1) ? c - 1 : c;
    }
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 32;           // Greek
    if (c >= 0x430 && c <= 0x44F) return c - 32;                         // Cyrillic
    if (c >= 0x450 && c <= 0x45F) return c - 80;
    if (c >= 0xFF41 && c <= 0xFF5A) return c - 32;                       // full-width Latin
    return c;
}

bool NamesEqualNoCase(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldNameChar(a[i]) != FoldNameChar(b[i])) return false;
    return true;
}

DWORD CopyPathOut(const std::wstring& text, DWORD bufferLength, wchar_t* buffer) {
    if (buffer == nullptr || bufferLength < text.size() + 1)
        return static_cast<DWORD>(text.size() + 1);
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = L'\0';
    return static_cast<DWORD>(text.size());
}

DWORD CopyPathOut(const std::string& text, DWORD bufferLength, char* buffer) {
    if (buffer == nullptr || bufferLength < text.size() + 1)
        return static_cast<DWORD>(text.size() + 1);
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = '\0';
    return static_cast<DWORD>(text.size());
}

namespace {

struct WinPath {
    wchar_t drive = L'C';
    std::vector<std::wstring> parts;
    bool trailingSeparator = false;
};

struct CurrentFolder {
    std::mutex lock;
    std::wstring path;  // "C:\dir" (no trailing separator except at a root)
};

CurrentFolder& Current() {
    static CurrentFolder* current = new CurrentFolder;
    return *current;
}

bool IsSep(wchar_t c) { return c == L'\\' || c == L'/'; }

wchar_t UpperLetter(wchar_t c) { return (c >= L'a' && c <= L'z') ? c - 32 : c; }
bool IsLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

void AppendParts(WinPath& out, std::wstring_view rest) {
    size_t i = 0;
    while (i <= rest.size()) {
        size_t j = i;
        while (j < rest.size() && !IsSep(rest[j])) ++j;
        std::wstring part(rest.substr(i, j - i));
        if (part.empty() || part == L".") {
        } else if (part == L"..") {
            if (!out.parts.empty()) out.parts.pop_back();
        } else {
            out.parts.push_back(std::move(part));
        }
        if (j >= rest.size()) break;
        i = j + 1;
    }
}

std::wstring FormatWinPath(const WinPath& p) {
    std::wstring s;
    s += p.drive;
    s += L":\\";
    for (size_t i = 0; i < p.parts.size(); ++i) {
        if (i) s += L'\\';
        s += p.parts[i];
    }
    return s;
}

std::wstring CurrentFolderPath();

// Parses a Windows path into a drive and folded components; relative forms resolve against
// the current folder.
bool ParseWindowsPath(std::wstring_view in, WinPath& out) {
    out = WinPath{};
    if (in.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    // "\\?\C:\..." is the long-path form of "C:\..."; "\\?\UNC\..." is a UNC path.
    if (in.size() >= 4 && IsSep(in[0]) && IsSep(in[1]) && in[2] == L'?' && IsSep(in[3])) {
        in.remove_prefix(4);
        if (in.size() >= 2 && in[1] != L':') {
            SetLastError(ERROR_BAD_PATHNAME);
            return false;
        }
    }
    if (in.size() >= 2 && IsSep(in[0]) && IsSep(in[1])) {
        SetLastError(ERROR_BAD_PATHNAME);  // UNC or device namespace
        return false;
    }
    out.trailingSeparator = IsSep(in.back());
    if (in.size() >= 2 && in[1] == L':') {
        if (!IsLetter(in[0])) {
            SetLastError(ERROR_INVALID_NAME);
            return false;
        }
        out.drive = UpperLetter(in[0]);
        std::wstring_view rest = in.substr(2);
        if (rest.empty() || !IsSep(rest[0])) {
            // "X:name" is relative to the current folder when it is on X, else to X's root.
            std::wstring cwd = CurrentFolderPath();
            if (UpperLetter(cwd[0]) == out.drive) AppendParts(out, std::wstring_view(cwd).substr(2));
        }
        AppendParts(out, rest);
        return true;
    }
    std::wstring cwd = CurrentFolderPath();
    out.drive = UpperLetter(cwd[0]);
    if (!IsSep(in[0])) AppendParts(out, std::wstring_view(cwd).substr(2));
    AppendParts(out, in);
    return true;
}

bool ValidComponent(const std::wstring& part) {
    for (wchar_t c : part) {
        if (c < 32 || c == L'<' || c == L'>' || c == L':' || c == L'"' || c == L'|' ||
            c == L'?' || c == L'*')
            return false;
    }
    return true;
}

std::string JoinNative(const std::string& base, const std::string& name) {
    if (base == "/") return "/" + name;
    return base + "/" + name;
}

// The entry of folder `dir` whose name equals `part` without regard to case (the smallest
// such name when several do), or "" when there is none.
std::string FindNoCase(const std::string& dir, const std::wstring& part) {
    std::string match;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
            if (NamesEqualNoCase(Utf8ToWide(e->d_name), part) && (match.empty() || match > e->d_name))
                match = e->d_name;
        }
        ::closedir(d);
    }
    return match;
}

// Walks the components below `base`, taking an entry that differs only in case when the
// name as written does not exist. Components below a missing folder are appended as given.
std::string WalkComponents(const std::string& base, const std::vector<std::wstring>& parts) {
    std::string cur = base;
    bool scanning = true;
    for (const std::wstring& part : parts) {
        std::string candidate = JoinNative(cur, WideToUtf8(part));
        struct stat st {};
        if (!scanning || ::lstat(candidate.c_str(), &st) == 0) {
            cur = std::move(candidate);
            continue;
        }
        std::string match = FindNoCase(cur, part);
        if (match.empty()) {
            scanning = false;  // nothing below a missing entry can exist
            cur = std::move(candidate);
        } else {
            cur = JoinNative(cur, match);
        }
    }
    return cur;
}

// The walk's answer with fewer look-ups. When the path as written exists, every component
// exists as written and the walk would take each one unchanged: one stat answers (and its
// result goes to `st`, `statValid` set, for a caller that would stat the file next). When
// only the last component is missing, its folder is searched for a name differing in case,
// as the walk's last step does. Anything else takes the walk itself.
std::string ResolveComponents(const std::string& base, const std::vector<std::wstring>& parts,
                              struct stat* st, bool* statValid) {
    if (statValid) *statValid = false;
    if (parts.empty()) return base;
    std::string parent = base;
    for (size_t i = 0; i + 1 < parts.size(); ++i) parent = JoinNative(parent, WideToUtf8(parts[i]));
    std::string whole = JoinNative(parent, WideToUtf8(parts.back()));
    struct stat local {};
    struct stat& s = st ? *st : local;
    if (::stat(whole.c_str(), &s) == 0) {
        if (statValid) *statValid = true;
        return whole;
    }
    const int err = errno;
    if (::lstat(whole.c_str(), &local) == 0) return whole;  // a link to nothing is an entry too
    if (err == ENOENT && parts.size() > 1 && ::lstat(parent.c_str(), &local) == 0) {
        std::string match = FindNoCase(parent, parts.back());
        return match.empty() ? whole : JoinNative(parent, match);
    }
    return WalkComponents(base, parts);
}

std::string NormaliseNative(const std::string& path) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string part = path.substr(i, j - i);
        if (part.empty() || part == ".") {
        } else if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (const auto& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

std::wstring CurrentFolderPath() {
    CurrentFolder& c = Current();
    {
        std::lock_guard<std::mutex> guard(c.lock);
        if (!c.path.empty()) return c.path;
    }
    // First use: the process's working folder as a Windows path.
    std::string native = "/";
    if (char* wd = ::getcwd(nullptr, 0)) {
        native = wd;
        std::free(wd);
    }
    std::wstring win = ToWindowsPath(native);
    std::lock_guard<std::mutex> guard(c.lock);
    if (c.path.empty()) c.path = win;
    return c.path;
}

}  // namespace

bool IsDevicePath(std::wstring_view p) {
    return p.size() >= 4 && IsSep(p[0]) && IsSep(p[1]) && p[2] == L'.' && IsSep(p[3]);
}

std::wstring FullWindowsPath(std::wstring_view windowsPath) {
    WinPath p;
    if (!ParseWindowsPath(windowsPath, p)) return std::wstring();
    return FormatWinPath(p);
}

std::string ToNativePath(std::wstring_view windowsPath) {
    return files::ToNativePathWithStat(windowsPath, nullptr, nullptr);
}

namespace {

// The parsed path and its drive's folder, or false with the last error set.
bool ParseFolderPath(std::wstring_view windowsPath, WinPath& p, DriveMapping& drive) {
    if (!ParseWindowsPath(windowsPath, p)) return false;
    for (const auto& part : p.parts) {
        if (!ValidComponent(part)) return Fail(ERROR_INVALID_NAME);
    }
    if (!FindDriveMappingForPath(p.drive, drive)) return Fail(ERROR_PATH_NOT_FOUND);
    if (!drive.isFolder) return Fail(ERROR_NOT_READY);
    return true;
}

}  // namespace

std::string files::ToNativePathWithStat(std::wstring_view windowsPath, struct stat* st,
                                        bool* statValid) {
    if (statValid) *statValid = false;
    WinPath p;
    DriveMapping drive;
    if (!ParseFolderPath(windowsPath, p, drive)) return std::string();
    return ResolveComponents(drive.folder, p.parts, st, statValid);
}

bool files::NativePathAsWritten(std::wstring_view windowsPath, std::string& native) {
    WinPath p;
    DriveMapping drive;
    if (!ParseFolderPath(windowsPath, p, drive)) return false;
    native = drive.folder;
    for (const std::wstring& part : p.parts) native = JoinNative(native, WideToUtf8(part));
    return true;
}

std::string ToNativePath(std::string_view ansiWindowsPath) {
    return ToNativePath(PathAnsiToWide(ansiWindowsPath));
}

std::wstring ToWindowsPath(const std::string& nativePath) {
    std::string path = nativePath;
    if (path.empty() || path[0] != '/') {
        std::string base = ToNativePath(CurrentFolderPath());
        if (base.empty()) base = "/";
        path = JoinNative(base, path);
    }
    path = NormaliseNative(path);
    const DriveMapping* best = nullptr;
    std::vector<DriveMapping> drives = GetDriveMappings();
    for (const DriveMapping& d : drives) {
        if (!d.isFolder) continue;
        bool under = d.folder == "/" || path == d.folder ||
                     (path.size() > d.folder.size() && path.compare(0, d.folder.size(), d.folder) == 0 &&
                      path[d.folder.size()] == '/');
        if (!under) continue;
        if (!best || d.folder.size() > best->folder.size() ||
            (d.folder.size() == best->folder.size() && d.letter == L'C'))
            best = &d;
    }
    std::wstring out;
    std::string rest = path;
    if (best) {
        out = std::wstring(1, best->letter) + L":";
        rest = best->folder == "/" ? path : path.substr(best->folder.size());
    } else {
        out = L"C:";  // no letter covers "/": name it as the system drive
    }
    std::wstring wrest = Utf8ToWide(rest);
    std::replace(wrest.begin(), wrest.end(), L'/', L'\\');
    if (wrest.empty()) wrest = L"\\";
    return out + wrest;
}

std::wstring DisplayPath(std::wstring_view windowsPath) {
    const std::wstring given(windowsPath);
    const bool drivePath = windowsPath.size() >= 2 && windowsPath[1] == L':' && IsLetter(windowsPath[0]);
    const bool rooted = !windowsPath.empty() && IsSep(windowsPath[0]) &&
                        (windowsPath.size() == 1 || !IsSep(windowsPath[1]));
    if (!drivePath && !rooted) return given;
    const DWORD error = GetLastError();
    std::string native = ToNativePath(windowsPath);
    if (native.empty() && !files::NativePathAsWritten(windowsPath, native)) native.clear();
    SetLastError(error);
    if (native.empty()) return given;
    std::wstring shown = Utf8ToWide(native);
    if (IsSep(windowsPath.back()) && shown != L"/") shown += L'/';
    return shown;
}

std::wstring PathFromDisplay(std::wstring_view text) {
    if (!text.empty() && text[0] == L'~' && (text.size() == 1 || IsSep(text[1]))) {
        const char* home = std::getenv("HOME");
        std::wstring base = ToWindowsPath(home && home[0] == '/' ? home : "/");
        std::wstring_view rest = text.substr(1);
        while (!rest.empty() && IsSep(rest[0])) rest.remove_prefix(1);
        if (rest.empty()) return base;
        std::wstring joined = base.back() == L'\\' ? base : base + L'\\';
        for (wchar_t c : rest) joined += c == L'/' ? L'\\' : c;
        return joined;
    }
    if (!text.empty() && text[0] == L'/' && (text.size() == 1 || text[1] != L'/'))
        return ToWindowsPath(WideToUtf8(text));
    return std::wstring(text);
}

}  // namespace plat

using namespace plat;

DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer) {
    SetLastError(NO_ERROR);
    return CopyPathOut(CurrentFolderPath(), bufferLength, buffer);
}

DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer) {
    SetLastError(NO_ERROR);
    return CopyPathOut(PathWideToAnsi(CurrentFolderPath()), bufferLength, buffer);
}

BOOL SetCurrentDirectoryW(LPCWSTR path) {
    if (path == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    std::wstring full = FullWindowsPath(path);
    if (full.empty()) return FALSE;
    std::string native = ToNativePath(full);
    if (native.empty()) return FALSE;
    struct stat st {};
    if (::stat(native.c_str(), &st) != 0) {
        if (errno == ENOENT) {
            // The folder is missing: say whether its parent exists.
            std::string parent = native.substr(0, native.find_last_of('/'));
            struct stat pst {};
            return Fail(parent.empty() || ::stat(parent.c_str(), &pst) == 0 ? ERROR_FILE_NOT_FOUND
                                                                            : ERROR_PATH_NOT_FOUND);
        }
        return FailFromErrno();
    }
    if (!S_ISDIR(st.st_mode)) return Fail(ERROR_DIRECTORY);
    // The working folder of the process follows, so relative native paths (given to outside
    // libraries) agree with the Windows one.
    if (::chdir(native.c_str()) != 0) return FailFromErrno();
    std::lock_guard<std::mutex> guard(Current().lock);
    Current().path = full;
    return TRUE;
}

BOOL SetCurrentDirectoryA(LPCSTR path) {
    if (path == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    return SetCurrentDirectoryW(PathAnsiToWide(path).c_str());
}

namespace {

// The full path with the caller's trailing separator kept, as GetFullPathName reports it.
std::wstring FullPathKeepingSeparator(const wchar_t* name) {
    std::wstring full = FullWindowsPath(name);
    if (full.empty()) return full;
    size_t n = std::wcslen(name);
    if (n && IsSep(name[n - 1]) && full.back() != L'\\') full += L'\\';
    return full;
}

}  // namespace

DWORD GetFullPathNameW(LPCWSTR fileName, DWORD bufferLength, LPWSTR buffer, LPWSTR* filePart) {
    if (fileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::wstring full = FullPathKeepingSeparator(fileName);
    if (full.empty()) return 0;
    DWORD r = CopyPathOut(full, bufferLength, buffer);
    if (filePart && r < bufferLength) {
        size_t slash = full.find_last_of(L'\\');
        *filePart = (slash == full.size() - 1) ? nullptr : buffer + slash + 1;
    }
    SetLastError(NO_ERROR);
    return r;
}

DWORD GetFullPathNameA(LPCSTR fileName, DWORD bufferLength, LPSTR buffer, LPSTR* filePart) {
    if (fileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::wstring wide = PathAnsiToWide(fileName);
    std::wstring full = FullPathKeepingSeparator(wide.c_str());
    if (full.empty()) return 0;
    std::string ansi = PathWideToAnsi(full);
    DWORD r = CopyPathOut(ansi, bufferLength, buffer);
    if (filePart && r < bufferLength) {
        size_t slash = ansi.find_last_of('\\');
        // A CP932 trail byte can be 0x5C: find the last real separator by walking.
        const char* last = nullptr;
        for (const char* q = buffer; *q; q = CharNextA(q))
            if (*q == '\\') last = q;
        (void)slash;
        *filePart = (last == nullptr || last[1] == '\0') ? nullptr : const_cast<char*>(last + 1);
    }
    SetLastError(NO_ERROR);
    return r;
}

namespace {

template <class C>
DWORD IdentityPathName(const std::wstring& wide, const C* in, C* out, DWORD bufferLength) {
    std::string native = ToNativePath(wide);
    if (native.empty()) return 0;
    struct stat st {};
    if (::stat(native.c_str(), &st) != 0) {
        FailFromErrno();
        return 0;
    }
    SetLastError(NO_ERROR);
    return CopyPathOut(std::basic_string<C>(in), bufferLength, out);
}

}  // namespace

DWORD GetShortPathNameW(LPCWSTR longPath, LPWSTR shortPath, DWORD bufferLength) {
    if (!longPath) return (SetLastError(ERROR_INVALID_PARAMETER), 0);
    return IdentityPathName<wchar_t>(longPath, longPath, shortPath, bufferLength);
}
DWORD GetShortPathNameA(LPCSTR longPath, LPSTR shortPath, DWORD bufferLength) {
    if (!longPath) return (SetLastError(ERROR_INVALID_PARAMETER), 0);
    return IdentityPathName<char>(PathAnsiToWide(longPath), longPath, shortPath, bufferLength);
}
DWORD GetLongPathNameW(LPCWSTR shortPath, LPWSTR longPath, DWORD bufferLength) {
    if (!shortPath) return (SetLastError(ERROR_INVALID_PARAMETER), 0);
    return IdentityPathName<wchar_t>(shortPath, shortPath, longPath, bufferLength);
}
DWORD GetLongPathNameA(LPCSTR shortPath, LPSTR longPath, DWORD bufferLength) {
    if (!shortPath) return (SetLastError(ERROR_INVALID_PARAMETER), 0);
    return IdentityPathName<char>(PathAnsiToWide(shortPath), shortPath, longPath, bufferLength);
}

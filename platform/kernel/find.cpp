// FindFirstFile/FindNextFile: a snapshot of the matching entries of one folder, taken when
// the search starts, in the order of their case-folded names ("." and ".." first).
#include <algorithm>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

#include "platform/base/handles.h"
#include "platform/base/text.h"
#include "platform/kernel/file_internal.h"
#include "platform/kernel/path.h"

namespace plat {
namespace {

// Wildcards as the Windows file system evaluates them after FindFirstFile has rewritten
// the pattern: '?' becomes DOS_QM, '*' before '.' DOS_STAR, '.' before '?', '*' or the end
// DOS_DOT. So "*.*" matches every name, "*." names without an extension, "a?" also "a".
constexpr wchar_t kDosStar = 1, kDosQm = 2, kDosDot = 3;

std::wstring RewritePattern(std::wstring_view pattern) {
    std::wstring out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        wchar_t c = pattern[i];
        wchar_t next = i + 1 < pattern.size() ? pattern[i + 1] : 0;
        if (c == L'?')
            out += kDosQm;
        else if (c == L'*' && next == L'.')
            out += kDosStar;
        else if (c == L'.' && (next == L'?' || next == L'*' || next == 0))
            out += kDosDot;
        else
            out += FoldNameChar(c);
    }
    return out;
}

bool MatchFrom(const std::wstring& p, size_t pi, const std::wstring& n, size_t ni, size_t lastDot) {
    while (pi < p.size()) {
        wchar_t c = p[pi];
        if (c == L'*') {
            for (size_t k = ni; k <= n.size(); ++k)
                if (MatchFrom(p, pi + 1, n, k, lastDot)) return true;
            return false;
        }
        if (c == kDosStar) {
            // Any run of characters that stops short of the name's last dot.
            for (size_t k = ni; k <= n.size(); ++k) {
                if (MatchFrom(p, pi + 1, n, k, lastDot)) return true;
                if (k == lastDot) return false;
            }
            return false;
        }
        if (c == kDosQm) {
            if (ni < n.size() && n[ni] != L'.') ++ni;  // one character, or none at a dot or the end
            ++pi;
            continue;
        }
        if (c == kDosDot) {
            if (ni < n.size() && n[ni] == L'.') ++ni;
            else if (ni != n.size()) return false;
            ++pi;
            continue;
        }
        if (ni >= n.size()) return false;
        if (c != L'?' && c != FoldNameChar(n[ni])) return false;
        ++pi;
        ++ni;
    }
    return ni == n.size();
}

bool MatchName(const std::wstring& rewritten, const std::wstring& name) {
    size_t lastDot = name.find_last_of(L'.');
    if (lastDot == std::wstring::npos) lastDot = name.size() + 1;  // never reached
    return MatchFrom(rewritten, 0, name, 0, lastDot);
}

struct FoundEntry {
    std::wstring name;
    DWORD attributes;
    FILETIME creation, access, write;
    uint64_t size;
};

class FindObject : public KernelObject {
public:
    std::vector<FoundEntry> entries;
    size_t next = 0;
};

bool Fill(const FoundEntry& e, WIN32_FIND_DATAW& d) {
    if (e.name.size() >= MAX_PATH) return false;
    std::memset(&d, 0, sizeof(d));
    d.dwFileAttributes = e.attributes;
    d.ftCreationTime = e.creation;
    d.ftLastAccessTime = e.access;
    d.ftLastWriteTime = e.write;
    d.nFileSizeHigh = static_cast<DWORD>(e.size >> 32);
    d.nFileSizeLow = static_cast<DWORD>(e.size);
    std::copy(e.name.begin(), e.name.end(), d.cFileName);
    return true;
}

bool Fill(const FoundEntry& e, WIN32_FIND_DATAA& d) {
    std::string name = PathWideToAnsi(e.name);
    if (name.size() >= MAX_PATH) return false;
    std::memset(&d, 0, sizeof(d));
    d.dwFileAttributes = e.attributes;
    d.ftCreationTime = e.creation;
    d.ftLastAccessTime = e.access;
    d.ftLastWriteTime = e.write;
    d.nFileSizeHigh = static_cast<DWORD>(e.size >> 32);
    d.nFileSizeLow = static_cast<DWORD>(e.size);
    std::copy(name.begin(), name.end(), d.cFileName);
    return true;
}

bool IsSep(wchar_t c) { return c == L'\\' || c == L'/'; }

template <class Data>
bool NextEntry(FindObject& find, Data& data) {
    while (find.next < find.entries.size()) {
        if (Fill(find.entries[find.next++], data)) return true;  // names too long are skipped
    }
    return false;
}

template <class Data>
HANDLE StartFind(const std::wstring& path, Data& data, bool directoriesOnly) {
    size_t sep = std::wstring::npos;
    for (size_t i = 0; i < path.size(); ++i)
        if (IsSep(path[i])) sep = i;
    std::wstring folder, pattern;
    if (sep != std::wstring::npos) {
        folder = path.substr(0, sep + 1);
        pattern = path.substr(sep + 1);
    } else if (path.size() >= 2 && path[1] == L':') {
        folder = path.substr(0, 2);
        pattern = path.substr(2);
    } else {
        folder = L".";
        pattern = path;
    }
    if (pattern.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::string native = ToNativePath(folder);
    if (native.empty()) return INVALID_HANDLE_VALUE;
    DIR* dir = ::opendir(native.c_str());
    if (!dir) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    const std::wstring rewritten = RewritePattern(pattern);
    const std::wstring full = FullWindowsPath(folder);
    const bool isRoot = full.size() == 3;  // "X:\": a drive root has no "." or ".."
    auto find = std::make_shared<FindObject>();
    std::vector<FoundEntry> dots;
    while (dirent* e = ::readdir(dir)) {
        std::wstring name = Utf8ToWide(e->d_name);
        const bool dot = name == L"." || name == L"..";
        if (dot && isRoot) continue;
        if (!MatchName(rewritten, name)) continue;
        if (directoriesOnly && e->d_type == DT_REG) continue;  // a file, and no link to a folder
        std::string entryPath = (native == "/" ? "" : native) + "/" + e->d_name;
        struct stat st {};
        FILETIME creation {};
        // A plain file or folder (the entry's type says it is no link) needs one look-up for
        // its metadata and creation time; links and unknown types take the long way.
        const bool plain = !dot && (e->d_type == DT_REG || e->d_type == DT_DIR);
        const bool quick = plain && files::StatWithCreation(entryPath, st, creation) &&
                           (st.st_mode & S_IFMT) == (e->d_type == DT_DIR ? S_IFDIR : S_IFREG);
        if (!quick) {
            if (::stat(entryPath.c_str(), &st) != 0 && ::lstat(entryPath.c_str(), &st) != 0) continue;
        }
        if (directoriesOnly && !S_ISDIR(st.st_mode)) continue;
        if (!quick) creation = files::CreationTimeOf(entryPath, st);
        DWORD attributes = dot ? static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY) : files::AttributesOf(entryPath, st);
        // A symbolic link reports the reparse-point attribute, as Windows does for its links, so
        // callers that walk a tree can take the link as an entry instead of following it.
        struct stat link {};
        if (!dot && !quick && ::lstat(entryPath.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        FoundEntry found{name,
                         attributes,
                         creation,
                         files::ToFileTime(st.st_atim),
                         files::ToFileTime(st.st_mtim),
                         S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size)};
        (dot ? dots : find->entries).push_back(std::move(found));
    }
    ::closedir(dir);
    auto folded = [](const std::wstring& s) {
        std::wstring f = s;
        for (auto& c : f) c = FoldNameChar(c);
        return f;
    };
    std::sort(find->entries.begin(), find->entries.end(),
              [&](const FoundEntry& a, const FoundEntry& b) { return folded(a.name) < folded(b.name); });
    std::sort(dots.begin(), dots.end(), [](const FoundEntry& a, const FoundEntry& b) { return a.name < b.name; });
    find->entries.insert(find->entries.begin(), dots.begin(), dots.end());
    if (!NextEntry(*find, data)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = InsertHandle(find);
    if (!h) return INVALID_HANDLE_VALUE;
    SetLastError(NO_ERROR);
    return h;
}

template <class Data>
BOOL ContinueFind(HANDLE handle, Data* data) {
    if (!data) return Fail(ERROR_INVALID_PARAMETER);
    auto find = LookupHandleAs<FindObject>(handle);
    if (!find) return FALSE;
    if (!NextEntry(*find, *data)) return Fail(ERROR_NO_MORE_FILES);
    return TRUE;
}

}  // namespace
}  // namespace plat

using namespace plat;

HANDLE FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findData) {
    if (!fileName || !findData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    return StartFind(fileName, *findData, false);
}

HANDLE FindFirstFileA(LPCSTR fileName, LPWIN32_FIND_DATAA findData) {
    if (!fileName || !findData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    return StartFind(PathAnsiToWide(fileName), *findData, false);
}

HANDLE FindFirstFileExW(LPCWSTR fileName, FINDEX_INFO_LEVELS infoLevel, LPVOID findData,
                        FINDEX_SEARCH_OPS searchOp, LPVOID searchFilter, DWORD) {
    if (!fileName || !findData || searchFilter || infoLevel >= FindExInfoMaxInfoLevel ||
        searchOp > FindExSearchLimitToDirectories) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    return StartFind(fileName, *static_cast<WIN32_FIND_DATAW*>(findData),
                     searchOp == FindExSearchLimitToDirectories);
}

HANDLE FindFirstFileExA(LPCSTR fileName, FINDEX_INFO_LEVELS infoLevel, LPVOID findData,
                        FINDEX_SEARCH_OPS searchOp, LPVOID searchFilter, DWORD) {
    if (!fileName || !findData || searchFilter || infoLevel >= FindExInfoMaxInfoLevel ||
        searchOp > FindExSearchLimitToDirectories) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    return StartFind(PathAnsiToWide(fileName), *static_cast<WIN32_FIND_DATAA*>(findData),
                     searchOp == FindExSearchLimitToDirectories);
}

BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW findData) { return ContinueFind(find, findData); }
BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA findData) { return ContinueFind(find, findData); }

BOOL FindClose(HANDLE find) {
    if (!LookupHandleAs<FindObject>(find)) return FALSE;
    return CloseKernelHandle(find);
}

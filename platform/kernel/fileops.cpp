// Folder creation and removal, delete, copy and move, temporary names.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/text.h"
#include "platform/kernel/file_internal.h"
#include "platform/kernel/path.h"

namespace plat::files {
namespace {

std::string ParentOf(const std::string& native) {
    size_t slash = native.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : native.substr(0, slash);
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // The file system cannot refuse atomically: a link fails on an existing name.
    if (::link(from.c_str(), to.c_str()) != 0) {
        if (errno == EEXIST) return false;
        struct stat st {};
        if (::lstat(to.c_str(), &st) == 0) {
            errno = EEXIST;
            return false;
        }
        return ::rename(from.c_str(), to.c_str()) == 0;
    }
    ::unlink(from.c_str());
    return true;
}

bool CopyData(int in, int out) {
    for (;;) {
        ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (n == 0) return true;
        if (n > 0) continue;
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
        break;  // not supported between these files: copy by hand
    }
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            done += w;
        }
    }
}

}  // namespace

bool CopyRegularFile(const std::string& from, const std::string& to, bool failIfExists) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return FailPath(errno, from);
    struct stat st {};
    if (::fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(in);
        return Fail(ERROR_ACCESS_DENIED);
    }
    auto readLock = ShareLock::Acquire(st, GENERIC_READ, FILE_SHARE_READ, in);
    if (!readLock) {
        ::close(in);
        return false;
    }
    struct stat dst {};
    if (::stat(to.c_str(), &dst) == 0) {
        DWORD error = 0;
        if (failIfExists) error = ERROR_FILE_EXISTS;
        else if (dst.st_dev == st.st_dev && dst.st_ino == st.st_ino) error = ERROR_SHARING_VIOLATION;
        else if (S_ISDIR(dst.st_mode) || IsReadOnlyMode(dst)) error = ERROR_ACCESS_DENIED;
        else if (!ShareLock::Acquire(dst, GENERIC_WRITE, 0, -1)) error = ERROR_SHARING_VIOLATION;
        if (error) {
            ::close(in);
            return Fail(error);
        }
    }
    // Copy into a new file beside the target and put it in place only when complete, so a
    // failed copy leaves an existing target as it was.
    std::string temp;
    int out = -1;
    std::random_device rd;
    for (int attempt = 0; attempt < 100 && out < 0; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof(suffix), "/.~copy%08x", static_cast<unsigned>(rd()));
        temp = ParentOf(to) + suffix;
        out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (out < 0 && errno != EEXIST) break;
    }
    if (out < 0) {
        int err = errno;
        ::close(in);
        return FailPath(err, to);
    }
    bool ok = CopyData(in, out);
    int err = errno;
    if (ok) {
        ::fchmod(out, st.st_mode & 07777);
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out, times);
        ok = ::close(out) == 0;
        err = errno;
    } else {
        ::close(out);
    }
    ::close(in);
    if (ok) {
        CopyDosBits(from, temp);
        ok = failIfExists ? RenameNoReplace(temp, to) : ::rename(temp.c_str(), to.c_str()) == 0;
        err = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        if (err == EEXIST) return Fail(ERROR_FILE_EXISTS);
        SetLastError(ErrnoToWin32(err));
        return false;
    }
    return true;
}

}  // namespace plat::files

using namespace plat;
using namespace plat::files;

namespace {

// The native path of a Windows path whose last component is taken as written (a rename
// that only changes the letter case must not find the old name).
std::string NativeWithLiteralName(const wchar_t* path) {
    std::wstring full = FullWindowsPath(path);
    if (full.empty()) return std::string();
    size_t slash = full.find_last_of(L'\\');
    std::wstring name = full.substr(slash + 1);
    std::string parent = ToNativePath(full.substr(0, slash + 1));
    if (parent.empty()) return parent;
    if (name.empty()) return parent;
    return (parent == "/" ? "" : parent) + "/" + WideToUtf8(name);
}

}  // namespace

BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES) {
    if (!pathName) return Fail(ERROR_INVALID_PARAMETER);
    std::string native = ToNativePath(pathName);
    if (native.empty()) return FALSE;
    if (::mkdir(native.c_str(), 0777) != 0) {
        if (errno == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
        if (errno == ENOENT || errno == ENOTDIR) return Fail(ERROR_PATH_NOT_FOUND);
        return FailFromErrno();
    }
    return TRUE;
}

BOOL CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES security) {
    if (!pathName) return Fail(ERROR_INVALID_PARAMETER);
    return CreateDirectoryW(PathAnsiToWide(pathName).c_str(), security);
}

BOOL RemoveDirectoryW(LPCWSTR pathName) {
    if (!pathName) return Fail(ERROR_INVALID_PARAMETER);
    std::string native = ToNativePath(pathName);
    if (native.empty()) return FALSE;
    struct stat st {};
    if (::lstat(native.c_str(), &st) != 0) return FailPath(errno, native);
    if (!S_ISDIR(st.st_mode)) return Fail(ERROR_DIRECTORY);
    if (::rmdir(native.c_str()) != 0) {
        if (errno == ENOTEMPTY || errno == EEXIST) return Fail(ERROR_DIR_NOT_EMPTY);
        return FailPath(errno, native);
    }
    return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR pathName) {
    if (!pathName) return Fail(ERROR_INVALID_PARAMETER);
    return RemoveDirectoryW(PathAnsiToWide(pathName).c_str());
}

BOOL DeleteFileW(LPCWSTR fileName) {
    if (!fileName) return Fail(ERROR_INVALID_PARAMETER);
    std::string native = ToNativePath(fileName);
    if (native.empty()) return FALSE;
    struct stat st {};
    if (::lstat(native.c_str(), &st) != 0) return FailPath(errno, native);
    if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && IsReadOnlyMode(st))) return Fail(ERROR_ACCESS_DENIED);
    if (!DeleteAllowed(st)) return Fail(ERROR_SHARING_VIOLATION);
    if (::unlink(native.c_str()) != 0) return FailPath(errno, native);
    return TRUE;
}

BOOL DeleteFileA(LPCSTR fileName) {
    if (!fileName) return Fail(ERROR_INVALID_PARAMETER);
    return DeleteFileW(PathAnsiToWide(fileName).c_str());
}

BOOL CopyFileW(LPCWSTR existingFileName, LPCWSTR newFileName, BOOL failIfExists) {
    if (!existingFileName || !newFileName) return Fail(ERROR_INVALID_PARAMETER);
    std::string from = ToNativePath(existingFileName);
    if (from.empty()) return FALSE;
    std::string to = ToNativePath(newFileName);
    if (to.empty()) return FALSE;
    return CopyRegularFile(from, to, failIfExists != FALSE);
}

BOOL CopyFileA(LPCSTR existingFileName, LPCSTR newFileName, BOOL failIfExists) {
    if (!existingFileName || !newFileName) return Fail(ERROR_INVALID_PARAMETER);
    return CopyFileW(PathAnsiToWide(existingFileName).c_str(), PathAnsiToWide(newFileName).c_str(),
                     failIfExists);
}

BOOL MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags) {
    if (!existingFileName) return Fail(ERROR_INVALID_PARAMETER);
    if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) return Fail(ERROR_NOT_SUPPORTED);
    if (!newFileName) return Fail(ERROR_INVALID_PARAMETER);
    const bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
    std::string from = ToNativePath(existingFileName);
    if (from.empty()) return FALSE;
    struct stat src {};
    if (::lstat(from.c_str(), &src) != 0) return FailPath(errno, from);
    if (!DeleteAllowed(src)) return Fail(ERROR_SHARING_VIOLATION);
    std::string to = ToNativePath(newFileName);
    if (to.empty()) return FALSE;
    struct stat dst {};
    if (::lstat(to.c_str(), &dst) == 0) {
        if (dst.st_dev == src.st_dev && dst.st_ino == src.st_ino) {
            // The same file under another spelling: a change of letter case.
            to = NativeWithLiteralName(newFileName);
            if (to.empty()) return FALSE;
            if (to == from) return TRUE;
            if (::rename(from.c_str(), to.c_str()) != 0) return FailPath(errno, to);
            return TRUE;
        }
        if (!replace) return Fail(ERROR_ALREADY_EXISTS);
        if (S_ISDIR(dst.st_mode) || S_ISDIR(src.st_mode) || IsReadOnlyMode(dst)) return Fail(ERROR_ACCESS_DENIED);
        if (!DeleteAllowed(dst)) return Fail(ERROR_SHARING_VIOLATION);
    }
    bool ok = replace ? ::rename(from.c_str(), to.c_str()) == 0 : RenameNoReplace(from, to);
    if (ok) return TRUE;
    if (errno == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
    if (errno != EXDEV) return FailPath(errno, to);
    // Another file system: files may be copied and the source removed, folders not.
    if (!(flags & MOVEFILE_COPY_ALLOWED) || !S_ISREG(src.st_mode)) return Fail(ERROR_NOT_SAME_DEVICE);
    if (!CopyRegularFile(from, to, !replace)) return FALSE;
    if (::unlink(from.c_str()) != 0) return FailPath(errno, from);
    return TRUE;
}

BOOL MoveFileExA(LPCSTR existingFileName, LPCSTR newFileName, DWORD flags) {
    if (!existingFileName) return Fail(ERROR_INVALID_PARAMETER);
    std::wstring to = newFileName ? PathAnsiToWide(newFileName) : std::wstring();
    return MoveFileExW(PathAnsiToWide(existingFileName).c_str(), newFileName ? to.c_str() : nullptr, flags);
}

BOOL MoveFileW(LPCWSTR existingFileName, LPCWSTR newFileName) {
    return MoveFileExW(existingFileName, newFileName, MOVEFILE_COPY_ALLOWED);
}

BOOL MoveFileA(LPCSTR existingFileName, LPCSTR newFileName) {
    return MoveFileExA(existingFileName, newFileName, MOVEFILE_COPY_ALLOWED);
}

namespace {
std::wstring TempFolder() {
    const char* env = std::getenv("TMPDIR");
    std::string native = (env && env[0] == '/') ? env : "/tmp";
    std::wstring win = ToWindowsPath(native);
    if (win.empty() || win.back() != L'\\') win += L'\\';
    return win;
}
}  // namespace

DWORD GetTempPathW(DWORD bufferLength, LPWSTR buffer) {
    SetLastError(NO_ERROR);
    return CopyPathOut(TempFolder(), bufferLength, buffer);
}

DWORD GetTempPathA(DWORD bufferLength, LPSTR buffer) {
    SetLastError(NO_ERROR);
    return CopyPathOut(PathWideToAnsi(TempFolder()), bufferLength, buffer);
}

UINT GetTempFileNameW(LPCWSTR pathName, LPCWSTR prefixString, UINT unique, LPWSTR tempFileName) {
    if (!pathName || !tempFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::wstring base = pathName;
    if (base.empty() || (base.back() != L'\\' && base.back() != L'/')) base += L'\\';
    std::wstring prefix = prefixString ? std::wstring(prefixString).substr(0, 3) : std::wstring();
    auto nameFor = [&](UINT number) {
        wchar_t digits[16];
        std::swprintf(digits, 16, L"%X", number);
        return base + prefix + digits + L".tmp";
    };
    auto put = [&](const std::wstring& name) {
        if (name.size() >= MAX_PATH) {
            SetLastError(ERROR_BUFFER_OVERFLOW);
            return false;
        }
        std::copy(name.begin(), name.end(), tempFileName);
        tempFileName[name.size()] = L'\0';
        return true;
    };
    unique &= 0xFFFF;
    if (unique != 0) {
        if (!put(nameFor(unique))) return 0;
        SetLastError(NO_ERROR);
        return unique;
    }
    DWORD attributes = GetFileAttributesW(base.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        SetLastError(ERROR_DIRECTORY);
        return 0;
    }
    // Numbers start at a point taken from the clock and the process, and run through all
    // 65535 values once before giving up.
    static std::atomic<unsigned> counter{0};
    auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    UINT start = static_cast<UINT>((now ^ (::getpid() << 8)) + counter.fetch_add(1)) & 0xFFFF;
    for (UINT i = 0; i < 0xFFFF; ++i) {
        UINT number = ((start + i) % 0xFFFF) + 1;
        std::wstring name = nameFor(number);
        if (name.size() >= MAX_PATH) {
            SetLastError(ERROR_BUFFER_OVERFLOW);
            return 0;
        }
        HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            put(name);
            SetLastError(NO_ERROR);
            return number;
        }
        DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS &&
            error != ERROR_SHARING_VIOLATION)
            return 0;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

UINT GetTempFileNameA(LPCSTR pathName, LPCSTR prefixString, UINT unique, LPSTR tempFileName) {
    if (!pathName || !tempFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::wstring prefix = prefixString ? PathAnsiToWide(prefixString) : std::wstring();
    wchar_t wide[MAX_PATH];
    UINT r = GetTempFileNameW(PathAnsiToWide(pathName).c_str(), prefixString ? prefix.c_str() : nullptr,
                              unique, wide);
    if (r == 0) return 0;
    std::string ansi = PathWideToAnsi(wide);
    if (ansi.size() >= MAX_PATH) {
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return 0;
    }
    std::copy(ansi.begin(), ansi.end(), tempFileName);
    tempFileName[ansi.size()] = '\0';
    return r;
}

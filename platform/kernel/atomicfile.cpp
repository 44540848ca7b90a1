#include "platform/kernel/atomicfile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/base/errors.h"
#include "platform/base/text.h"
#include "platform/kernel/path.h"

namespace plat {

bool WriteAllToFd(int fd, std::string_view data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

namespace {

// 0666 less the umask. The umask is read from the process status rather than set and put
// back, which would change it for every thread meanwhile.
unsigned DefaultMode() {
    unsigned mask = 022;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[128];
        while (std::fgets(line, sizeof line, status))
            if (std::strncmp(line, "Umask:", 6) == 0) {
                mask = static_cast<unsigned>(std::strtoul(line + 6, nullptr, 8));
                break;
            }
        std::fclose(status);
    }
    return 0666u & ~mask;
}

// mkstemp's six characters after the dot.
constexpr size_t kTemporaryTail = 6;

// Whether `entry` is a temporary file's name, "." + NAME + "." + six ASCII letters or
// digits; NAME goes to `name`.
bool SplitTemporaryName(std::string_view entry, std::string_view* name) {
    if (entry.size() < 2 + 1 + kTemporaryTail || entry[0] != '.') return false;
    const size_t dot = entry.size() - kTemporaryTail - 1;
    if (entry[dot] != '.') return false;
    for (size_t i = dot + 1; i < entry.size(); ++i) {
        const char c = entry[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    }
    *name = entry.substr(1, dot - 1);
    return true;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Locks the new temporary file for its writer: TRUE when it is locked, or when the file
// system has no such locks (the file is then used unlocked, as it always could be); FALSE
// when a cleaner removed the file between its creation and the lock (the name then names
// another file or none), and the caller makes a new one.
bool LockTemporary(int fd, const std::string& temp) {
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    struct stat held {}, named {};
    return ::fstat(fd, &held) == 0 && ::lstat(temp.c_str(), &named) == 0 && SameFile(held, named);
}

}  // namespace

bool ReplaceFileDurably(const std::string& nativePath, std::string_view data, int& err, unsigned mode) {
    if (nativePath.empty()) {
        err = ENOENT;
        return false;
    }
    std::string path = nativePath;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved)) path = resolved;
    }
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        err = EISDIR;
        return false;
    }
    if (mode == kKeepFileMode) mode = exists ? static_cast<unsigned>(st.st_mode & 07777) : DefaultMode();

    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A hidden name of its own in the same folder (so the rename stays on one file system);
    // mkstemp makes it unique, so two writers of one file never share a temporary file. The
    // lock held on it until the end tells a cleaner that it is in use.
    const std::string pattern = (folder == "/" ? std::string() : folder) + "/." + name + ".XXXXXX";
    std::string temp;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temp = pattern;
        fd = ::mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0) {
            err = errno;
            return false;
        }
        if (LockTemporary(fd, temp)) break;
        ::close(fd);
        fd = -1;
        if (attempt == 8) {
            err = EAGAIN;
            return false;
        }
    }
    auto fail = [&] {
        err = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    };
    if (::fchmod(fd, mode) != 0) return fail();
    if (exists && ::geteuid() == 0) (void)::fchown(fd, st.st_uid, st.st_gid);
    if (!WriteAllToFd(fd, data) || ::fsync(fd) != 0) return fail();
    // Renamed while still locked, so no cleaner takes the finished file away before it is in
    // place; the data is on the disk already, so closing afterwards can no longer lose it.
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail();
    ::close(fd);
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

int RemoveStaleReplacements(const std::string& nativeFolder, const std::function<bool(std::string_view)>& owned) {
    if (nativeFolder.empty() || !owned) return 0;
    DIR* dir = ::opendir(nativeFolder.c_str());
    if (!dir) return 0;
    const int dfd = ::dirfd(dir);
    // The names first: removing entries while reading the folder may skip others.
    std::vector<std::string> candidates;
    while (const dirent* e = ::readdir(dir)) {
        std::string_view name;
        if (SplitTemporaryName(e->d_name, &name) && owned(name)) candidates.emplace_back(e->d_name);
    }
    int removed = 0;
    for (const std::string& entry : candidates) {
        struct stat st {};
        if (::fstatat(dfd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        const int fd = ::openat(dfd, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        // A writer that is alive holds its lock: only a file whose lock is free is stale.
        // The name must still be the file locked here when it is removed.
        struct stat held {}, named {};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
            ::fstatat(dfd, entry.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(held, named) &&
            ::unlinkat(dfd, entry.c_str(), 0) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

int RemoveStaleReplacements(std::wstring_view windowsFolder, const std::function<bool(std::wstring_view)>& owned) {
    if (!owned) return 0;
    const DWORD lastError = ::GetLastError();
    const std::string native = ToNativePath(windowsFolder);
    ::SetLastError(lastError);
    if (native.empty()) return 0;
    return RemoveStaleReplacements(native, [&](std::string_view name) { return owned(Utf8ToWide(name)); });
}

BOOL ReplaceFileContents(std::wstring_view windowsPath, std::string_view data) {
    const std::string native = ToNativePath(windowsPath);
    if (native.empty()) return FALSE;  // the last error is set
    int err = 0;
    if (!ReplaceFileDurably(native, data, err))
        return Fail(err == ENOENT || err == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrnoToWin32(err));
    ::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

}  // namespace plat

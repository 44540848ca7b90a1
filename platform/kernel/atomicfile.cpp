#include "platform/kernel/atomicfile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/errors.h"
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
    // mkstemp makes it unique, so two writers of one file never share a temporary file.
    std::string temp = (folder == "/" ? std::string() : folder) + "/." + name + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        return false;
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
    if (::close(fd) != 0) {
        err = errno;
        ::unlink(temp.c_str());
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        err = errno;
        ::unlink(temp.c_str());
        return false;
    }
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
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

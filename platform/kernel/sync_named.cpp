// Names of kernel objects shared between processes.
//
// A named object (event, mutex, semaphore, file mapping) is a shared-memory file named by
// its kind and encoded object name, in a folder that belongs to the user and the settings
// root (see ObjectFolder below). Its lifetime follows the handles open on it in every
// process: each process that holds the object keeps a shared flock() on it. Creating or
// opening runs under an exclusive flock() on "sync/names.lock" in the settings root; under
// that lock, an object that nobody holds any more (its last holder closed it, or crashed:
// the kernel drops the flock of a dead process) can be locked exclusively, and is then
// treated as absent: a creator starts it afresh, an opener gets ERROR_FILE_NOT_FOUND. So a
// name held by a process killed with SIGKILL becomes free again, and nothing stale is ever
// reused. The last holder to close an object removes its file, and the folder with its
// last file.
//
// Other users must not be able to make or change the objects a process relies on (a
// service running as root would otherwise take requests from whoever made its objects
// first): the folder is open to its owner only, and a folder or object that is not the
// user's own, or that others may write, is never used.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/base/settings.h"
#include "platform/base/text.h"
#include "platform/base/codepage.h"
#include "platform/kernel/sync_internal.h"

namespace plat {
namespace {

uint64_t Fnv1a(std::string_view text) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// Holds the name-registry lock of the settings root for its lifetime.
class NamesGuard {
public:
    NamesGuard() {
        std::string path = SettingsPath("sync");
        ::mkdir(path.c_str(), 0700);
        path += "/names.lock";
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~NamesGuard() {
        if (fd_ >= 0) ::close(fd_);  // closing drops the lock
    }
    NamesGuard(const NamesGuard&) = delete;
    NamesGuard& operator=(const NamesGuard&) = delete;

private:
    int fd_ = -1;
};

// Whether `path` is a folder of the effective user that nobody else may write into or
// list, made (mode 0700) when `make` and it is missing. A symbolic link is no folder.
bool PrivateFolder(const std::string& path, bool make) {
    if (make && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

// Whether only root and the effective user can change `path` and the folders above it:
// each is theirs, and one that others may write into is sticky (others cannot move or
// delete in it what is not theirs).
bool OnlyOwnerCanChange(const std::string& path) {
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) return false;
    std::string current = resolved;
    for (;;) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0) return false;
        if (st.st_uid != 0 && st.st_uid != ::geteuid()) return false;
        if ((st.st_mode & 022) != 0 && (st.st_mode & S_ISVTX) == 0) return false;
        if (current == "/") return true;
        const size_t slash = current.rfind('/');
        current = slash == 0 ? std::string("/") : current.substr(0, slash);
    }
}

// The folder of this user's named objects for the settings root (called under the names
// lock): "/dev/shm/dvdsuite.<euid>.<hash of the settings root>", in memory. Anybody may
// make entries in /dev/shm, so when that name is taken by something that is not our
// private folder, the objects live in "sync/objects" under the settings root instead,
// and only where nobody but the user and root can change that folder or those above it.
// Every process of the user must find the same folder: one that holds objects in the
// fallback keeps using it after the name in /dev/shm has come free again (the fallback
// goes with its last object), so the one who took that name cannot split the user's
// processes between two folders by letting it go. A folder that is missing is made
// again when `make`; empty when neither can be had.
std::string ObjectFolder(bool make) {
    const std::string fallback = SettingsPath("sync/objects");
    if (PrivateFolder(fallback, false) && OnlyOwnerCanChange(SettingsPath("sync"))) return fallback;
    char memory[96];
    std::snprintf(memory, sizeof memory, "/dev/shm/dvdsuite.%u.%016llx", static_cast<unsigned>(::geteuid()),
                  static_cast<unsigned long long>(Fnv1a(SettingsRoot())));
    if (PrivateFolder(memory, make)) return memory;
    if (make && OnlyOwnerCanChange(SettingsPath("sync")) && PrivateFolder(fallback, true)) return fallback;
    return {};
}

// Removes an object's file and, when it was the last, its folder (under the names lock).
void RemoveObjectFile(const std::string& path) {
    ::unlink(path.c_str());
    ::rmdir(path.substr(0, path.rfind('/')).c_str());  // fails while other objects remain
}

}  // namespace

// Narrow object names are in the ANSI code page, as every narrow name of the layer.
std::wstring NarrowToWide(const char* text) { return AnsiToWide(text ? text : ""); }

std::string EncodeObjectName(const std::wstring& name, bool foldCase) {
    std::wstring_view rest = name;
    for (std::wstring_view prefix : {std::wstring_view(L"Global\\"), std::wstring_view(L"Local\\")}) {
        if (rest.substr(0, prefix.size()) == prefix) {
            rest.remove_prefix(prefix.size());
            break;
        }
    }
    std::wstring folded(rest);
    if (foldCase)
        for (auto& c : folded)
            if (c >= L'A' && c <= L'Z') c = c - L'A' + L'a';
    std::string utf8 = WideToUtf8(folded);
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '_' || c == '-' || (c == '.' && i != 0);
        if (plain) {
            out += static_cast<char>(c);
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    if (out.empty()) out = "%00";
    // Keep the whole shared-memory / socket path within the system's limits: a long
    // name keeps its head and gets a hash of the full text.
    if (out.size() > 80) {
        char hash[24];
        std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(Fnv1a(out)));
        out = out.substr(0, 60) + hash;
    }
    return out;
}

std::string SharedObjectPath(const std::string& kind, const std::string& encoded) { return kind + "." + encoded; }

uint64_t ProcessStartTime(int pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) return 0;
    // Field 2 (comm) may hold spaces; count fields after its closing parenthesis.
    size_t close = line.rfind(')');
    if (close == std::string::npos) return 0;
    const char* p = line.c_str() + close + 1;
    int field = 2;
    while (*p && field < 22) {
        while (*p == ' ') ++p;
        ++field;
        if (field == 22) break;
        while (*p && *p != ' ') ++p;
    }
    if (field != 22) return 0;
    // A zombie (state Z) has ended; treat it as gone.
    const char* state = line.c_str() + close + 2;
    if (*state == 'Z' || *state == 'X') return 0;
    return std::strtoull(p, nullptr, 10);
}

uint64_t OwnProcessStartTime() {
    static uint64_t cached = 0;
    static int cachedPid = 0;
    int pid = ::getpid();
    if (cachedPid != pid) {  // refreshed in a forked child
        cached = ProcessStartTime(pid);
        cachedPid = pid;
    }
    return cached;
}

std::unique_ptr<NamedShm> NamedShm::Open(const std::string& path, size_t size, bool mustExist,
                                         bool& created, const std::function<void(void*)>& init,
                                         const std::function<bool(void*, size_t)>& check) {
    created = false;
    NamesGuard guard;
    const std::string folder = ObjectFolder(true);
    if (folder.empty()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    const std::string file = folder + "/" + path;
    int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (mustExist ? 0 : O_CREAT), 0600);
    if (fd < 0) {
        const int error = errno;
        ::rmdir(folder.c_str());  // made for nothing (fails while other objects remain)
        SetLastError(error == ENOENT ? ERROR_FILE_NOT_FOUND : ErrnoToWin32(error));
        return nullptr;
    }
    auto shm = std::unique_ptr<NamedShm>(new NamedShm);
    shm->path_ = file;
    shm->fd_ = fd;
    // Failure paths run under the guard, so they undo here instead of in the destructor
    // (which takes the guard itself).
    auto fail = [&](DWORD code, bool unlink) -> std::unique_ptr<NamedShm> {
        if (shm->data_) ::munmap(shm->data_, shm->size_);
        if (unlink) RemoveObjectFile(file);
        ::close(fd);
        shm->fd_ = -1;
        SetLastError(code);
        return nullptr;
    };
    // Only a plain file of our own that others cannot write (the folder keeps others out;
    // this also refuses anything put there by other means).
    struct stat own {};
    if (::fstat(fd, &own) != 0 || !S_ISREG(own.st_mode) || own.st_uid != ::geteuid() || (own.st_mode & 022) != 0)
        return fail(ERROR_ACCESS_DENIED, false);
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Nobody holds it: new, or left behind by processes that have all gone.
        if (mustExist || size == 0) return fail(ERROR_FILE_NOT_FOUND, true);
        if (::ftruncate(fd, 0) != 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0)
            return fail(ErrnoToWin32(errno), true);
        created = true;
    } else if (errno != EWOULDBLOCK) {
        return fail(ErrnoToWin32(errno), false);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(ErrnoToWin32(errno), created);
    shm->size_ = static_cast<size_t>(st.st_size);
    if (shm->size_ > 0) {
        void* data = ::mmap(nullptr, shm->size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (data == MAP_FAILED) return fail(ErrnoToWin32(errno), created);
        shm->data_ = data;
    }
    if (created) {
        if (init) init(shm->data_);
    } else if (check && !check(shm->data_, shm->size_)) {
        return fail(ERROR_INVALID_HANDLE, false);
    }
    // Hold the object (shared) for as long as this process uses it.
    while (::flock(fd, LOCK_SH) != 0)
        if (errno != EINTR) return fail(ErrnoToWin32(errno), created);
    SetLastError(created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
    return shm;
}

bool NamedShm::Reachable() const {
    if (fd_ < 0) return false;
    NamesGuard guard;
    const std::string folder = ObjectFolder(false);
    if (folder.empty()) return false;
    struct stat named {}, own {};
    return ::lstat((folder + path_.substr(path_.rfind('/'))).c_str(), &named) == 0 && ::fstat(fd_, &own) == 0 &&
           named.st_dev == own.st_dev && named.st_ino == own.st_ino;
}

NamedShm::~NamedShm() {
    if (fd_ < 0) return;
    NamesGuard guard;
    if (data_) ::munmap(data_, size_);
    // Exclusive succeeds only when no other process holds the object any more.
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) RemoveObjectFile(path_);
    ::close(fd_);
}

}  // namespace plat

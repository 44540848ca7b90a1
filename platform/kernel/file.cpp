// CreateFile and the calls on file handles.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/base/codepage.h"
#include "platform/base/text.h"
#include "platform/kernel/file_internal.h"
#include "platform/kernel/iocp.h"
#include "platform/kernel/path.h"

namespace plat::files {
namespace {

// Holds the attribute bits that Unix modes cannot express, as decimal text: hidden (2) with
// archive (32) is stored as "34".
constexpr const char* kDosAttributeName = "user.dvdsuite.attrib";
// Read-only is kept in the file mode and the directory flag comes from stat, so neither belongs in
// this mask.
constexpr DWORD kDosBits = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

// Generic and specific rights both count, and execute counts as reading. The same three tests
// steer share checks, open flags and the permission checks on a finished handle, so a change here
// reaches them all.
bool ReadsData(DWORD a) {
    return (a & (GENERIC_READ | GENERIC_ALL | GENERIC_EXECUTE | FILE_READ_DATA | FILE_EXECUTE)) != 0;
}
// Append-only access is writing too; OpenWindowsFile tells it apart later to choose O_APPEND.
bool WritesData(DWORD a) {
    return (a & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0;
}
bool Deletes(DWORD a) { return (a & (DELETE | GENERIC_ALL)) != 0; }

// One entry per opening, not per file. Device and inode identify the file, so hard links and
// different spellings of a path meet in the same check.
struct ShareEntry {
    dev_t dev;
    ino_t ino;
    DWORD access;
    DWORD share;
};

struct ShareTable {
    std::mutex lock;
    std::vector<ShareEntry> entries;
};

// Never freed, so a ShareLock destroyed during process exit can still remove its entry.
ShareTable& Shares() {
    static ShareTable* table = new ShareTable;
    return *table;
}

bool TakesPart(DWORD access) { return ReadsData(access) || WritesData(access) || Deletes(access); }

// Openings without data or delete access (attribute queries) neither check nor restrict.
bool Compatible(const ShareEntry& e, DWORD access, DWORD share) {
    if (!TakesPart(access) || !TakesPart(e.access)) return true;
    // The test runs both ways: first what the new opening does against what the old one shares,
    // then the reverse. If a reader is open with FILE_SHARE_READ, a writer fails in the first
    // half, and a second reader that shares nothing fails in the second.
    if (ReadsData(access) && !(e.share & FILE_SHARE_READ)) return false;
    if (WritesData(access) && !(e.share & FILE_SHARE_WRITE)) return false;
    if (Deletes(access) && !(e.share & FILE_SHARE_DELETE)) return false;
    if (ReadsData(e.access) && !(share & FILE_SHARE_READ)) return false;
    if (WritesData(e.access) && !(share & FILE_SHARE_WRITE)) return false;
    if (Deletes(e.access) && !(share & FILE_SHARE_DELETE)) return false;
    return true;
}

}  // namespace

// Registers an opening, or returns null with ERROR_SHARING_VIOLATION. The descriptor remains the
// caller's to close either way. Check and insertion happen under one lock, so two conflicting
// openings cannot both pass. An fd of -1 skips the check against other processes.
std::unique_ptr<ShareLock> ShareLock::Acquire(const struct stat& st, DWORD access, DWORD share,
                                              int fd) {
    ShareTable& t = Shares();
    std::lock_guard<std::mutex> guard(t.lock);
    for (const ShareEntry& e : t.entries) {
        if (e.dev == st.st_dev && e.ino == st.st_ino && !Compatible(e, access, share)) {
            SetLastError(ERROR_SHARING_VIOLATION);
            return nullptr;
        }
    }
    // Other processes: an opening that shares nothing excludes every other one; the rest
    // only keep such an exclusive opening out.
    if (fd >= 0 && (ReadsData(access) || WritesData(access))) {
        // Share mode 0 asks for LOCK_EX, FILE_SHARE_READ for LOCK_SH. LOCK_NB is essential: the
        // table's mutex is held here, and waiting would block every other opening in the process.
        int op = ((share & (FILE_SHARE_READ | FILE_SHARE_WRITE)) == 0 ? LOCK_EX : LOCK_SH) | LOCK_NB;
        // Other flock errors, such as a file system without locks, are ignored and leave just the
        // check within this process.
        if (::flock(fd, op) != 0 && errno == EWOULDBLOCK) {
            SetLastError(ERROR_SHARING_VIOLATION);
            return nullptr;
        }
    }
    std::unique_ptr<ShareLock> lock(new ShareLock);
    lock->dev_ = st.st_dev;
    lock->ino_ = st.st_ino;
    lock->access_ = access;
    lock->share_ = share;
    // The entry repeats the four values kept in the lock object, because the destructor finds it
    // by them.
    t.entries.push_back(ShareEntry{st.st_dev, st.st_ino, access, share});
    return lock;
}

// Removes a single match. Two equal openings leave two equal entries, and it makes no difference
// which goes first, but erasing both would drop the protection of the one still open.
ShareLock::~ShareLock() {
    ShareTable& t = Shares();
    std::lock_guard<std::mutex> guard(t.lock);
    for (auto it = t.entries.begin(); it != t.entries.end(); ++it) {
        if (it->dev == dev_ && it->ino == ino_ && it->access == access_ && it->share == share_) {
            t.entries.erase(it);
            break;
        }
    }
}

// Consults the openings of this process and not the flocks of others. An opening without data or
// delete access does not stand in the way.
bool DeleteAllowed(const struct stat& st) {
    ShareTable& t = Shares();
    std::lock_guard<std::mutex> guard(t.lock);
    for (const ShareEntry& e : t.entries)
        if (e.dev == st.st_dev && e.ino == st.st_ino && TakesPart(e.access) && !(e.share & FILE_SHARE_DELETE))
            return false;
    return true;
}

OpenedFile::OpenedFile(OpenedFile&& other) noexcept
    : fd(other.fd),
      native(std::move(other.native)),
      windowsPath(std::move(other.windowsPath)),
      lock(std::move(other.lock)),
      isDirectory(other.isDirectory) {
    // Without this the moved-from object's destructor would close the descriptor that now belongs
    // to the new one.
    other.fd = -1;
}

// The share entry is withdrawn first; closing the descriptor then gives up the flock taken on it.
OpenedFile::~OpenedFile() {
    lock.reset();
    if (fd >= 0) ::close(fd);
}

// Separates the two Win32 errors by looking at the parent: for "/a/b/c.txt" the file is missing if
// "/a/b" is a folder, otherwise the path is. A name directly under the root has "/" as its parent.
DWORD MissingError(const std::string& native) {
    size_t slash = native.find_last_of('/');
    if (slash == std::string::npos) return ERROR_FILE_NOT_FOUND;
    std::string parent = slash == 0 ? "/" : native.substr(0, slash);
    struct stat st {};
    if (::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ERROR_FILE_NOT_FOUND;
    return ERROR_PATH_NOT_FOUND;
}

// Takes the error as an argument, because cleanup before the call, such as close, can overwrite
// errno. ENOTDIR means a component in the middle of the path is not a folder. The result is FALSE
// in every case, so callers can return it directly.
BOOL FailPath(int err, const std::string& native) {
    if (err == ENOENT) return Fail(MissingError(native));
    if (err == ENOTDIR) return Fail(ERROR_PATH_NOT_FOUND);
    SetLastError(ErrnoToWin32(err));
    return FALSE;
}

// Read-only means that nobody has a write bit: 0444 is, 0644 and 0200 are not. Folders never
// count.
bool IsReadOnlyMode(const struct stat& st) {
    return !S_ISDIR(st.st_mode) && (st.st_mode & 0222) == 0;
}

// Merges three sources: the stat mode, the stored extended attribute and the file's name.
DWORD AttributesOf(const std::string& native, const struct stat& st) {
    DWORD attributes = 0;
    const bool dir = S_ISDIR(st.st_mode);
    if (dir) attributes |= FILE_ATTRIBUTE_DIRECTORY;
    // One byte is held back and the array starts zeroed, so the text is terminated for strtoul. A
    // longer value makes getxattr fail and is treated as absent.
    char value[16] = {};
    ssize_t n = ::getxattr(native.c_str(), kDosAttributeName, value, sizeof(value) - 1);
    // A stored value replaces the default, so "0" means the archive bit was cleared, while no
    // attribute at all means archive is set on anything but a folder. StoreDosBits relies on the
    // same rule.
    if (n > 0) {
        attributes |= static_cast<DWORD>(std::strtoul(value, nullptr, 10)) & kDosBits;
    } else if (!dir) {
        attributes |= FILE_ATTRIBUTE_ARCHIVE;
    }
    if (IsReadOnlyMode(st)) attributes |= FILE_ATTRIBUTE_READONLY;
    size_t slash = native.find_last_of('/');
    std::string name = slash == std::string::npos ? native : native.substr(slash + 1);
    // Unix dot files appear hidden whatever is stored: ".profile" does, "." and ".." do not.
    if (name.size() > 1 && name[0] == '.' && name != "..") attributes |= FILE_ATTRIBUTE_HIDDEN;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) attributes |= FILE_ATTRIBUTE_DEVICE;
    // FILE_ATTRIBUTE_NORMAL is valid only on its own, so it stands in when no other bit is set,
    // such as for a writable file with its archive bit cleared.
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

// Stores the hidden, system and archive bits so that AttributesOf reads them back. For a file,
// FILE_ATTRIBUTE_NORMAL leaves 0, which differs from the default and is written as "0". On false
// the last error is set.
bool StoreDosBits(const std::string& native, bool isDirectory, DWORD attributes) {
    const DWORD bits = attributes & kDosBits;
    const DWORD defaults = isDirectory ? 0 : FILE_ATTRIBUTE_ARCHIVE;
    // The default is expressed by having no attribute, so ordinary files carry none.
    if (bits == defaults) {
        // ENODATA says there was nothing to remove and ENOTSUP that the file system stores none;
        // either way the default already holds.
        if (::removexattr(native.c_str(), kDosAttributeName) != 0 && errno != ENODATA &&
            errno != ENOTSUP) {
            FailFromErrno();
            return false;
        }
        return true;
    }
    std::string value = std::to_string(bits);
    if (::setxattr(native.c_str(), kDosAttributeName, value.data(), value.size(), 0) != 0) {
        // Without extended attributes only the archive bit may be lost silently.
        if ((errno == ENOTSUP || errno == EOPNOTSUPP) &&
            !(bits & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)))
            return true;
        SetLastError(errno == ENOTSUP ? ERROR_NOT_SUPPORTED : ErrnoToWin32(errno));
        return false;
    }
    return true;
}

// Best effort: failures are not reported, and when the source has no stored bits the target keeps
// what it had.
void CopyDosBits(const std::string& from, const std::string& to) {
    char value[16] = {};
    ssize_t n = ::getxattr(from.c_str(), kDosAttributeName, value, sizeof(value) - 1);
    if (n > 0) ::setxattr(to.c_str(), kDosAttributeName, value, static_cast<size_t>(n), 0);
}

// FILETIME counts 100 ns units from 1601-01-01.
constexpr int64_t kEpochDifference = 11644473600LL;

// Second 1 with 250 ns gives 11644473601 * 10000000 + 2 = 116444736010000002. Fractions below 100
// ns are dropped, and times before 1601 become 0.
FILETIME ToFileTime(const struct timespec& ts) {
    int64_t v = (static_cast<int64_t>(ts.tv_sec) + kEpochDifference) * 10000000LL + ts.tv_nsec / 100;
    if (v < 0) v = 0;
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(v);
    ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(v) >> 32);
    return ft;
}

// The inverse of ToFileTime. It refuses values with the top bit set and leaves `ts` untouched
// then.
bool FromFileTime(const FILETIME& ft, struct timespec& ts) {
    uint64_t v = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    if (v > 0x7FFFFFFFFFFFFFFFull) return false;
    // Division and remainder are taken on the unsigned value before the epoch is shifted, so
    // tv_nsec stays within 0..999999900 even for dates before 1970, where tv_sec is negative.
    ts.tv_sec = static_cast<time_t>(static_cast<int64_t>(v / 10000000) - kEpochDifference);
    ts.tv_nsec = static_cast<long>((v % 10000000) * 100);
    return true;
}

// Falls back to the modification time when the name is empty, statx fails or no birth time is
// recorded. A successful statx is not enough: the mask says whether the field was filled in.
FILETIME CreationTimeOf(const std::string& native, const struct stat& st) {
    struct statx sx {};
    if (!native.empty() && ::statx(AT_FDCWD, native.c_str(), 0, STATX_BTIME, &sx) == 0 &&
        (sx.stx_mask & STATX_BTIME)) {
        struct timespec ts {static_cast<time_t>(sx.stx_btime.tv_sec), static_cast<long>(sx.stx_btime.tv_nsec)};
        return ToFileTime(ts);
    }
    return ToFileTime(st.st_mtim);
}

// Gets stat data and creation time from one statx call instead of two system calls. False means
// the file could not be examined, and `creation` is then not set.
bool StatWithCreation(const std::string& native, struct stat& st, FILETIME& creation) {
    struct statx sx {};
    if (native.empty() ||
        ::statx(AT_FDCWD, native.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return false;
    constexpr unsigned kNeeded = STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_ATIME |
                                 STATX_MTIME;
    if ((sx.stx_mask & kNeeded) != kNeeded) {
        // A file system that leaves basic fields out: take them the usual way.
        if (::stat(native.c_str(), &st) != 0) return false;
        creation = CreationTimeOf(native, st);
        return true;
    }
    // Cleared first so that fields not assigned below have a defined value. makedev joins the
    // device number from its halves, giving the form that share entries hold and DeleteAllowed
    // compares.
    st = {};
    st.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    st.st_ino = sx.stx_ino;
    st.st_mode = sx.stx_mode;
    st.st_nlink = sx.stx_nlink;
    st.st_uid = sx.stx_uid;
    st.st_gid = sx.stx_gid;
    st.st_rdev = makedev(sx.stx_rdev_major, sx.stx_rdev_minor);
    st.st_size = static_cast<off_t>(sx.stx_size);
    st.st_blksize = static_cast<blksize_t>(sx.stx_blksize);
    st.st_blocks = static_cast<blkcnt_t>(sx.stx_blocks);
    st.st_atim = {static_cast<time_t>(sx.stx_atime.tv_sec), static_cast<long>(sx.stx_atime.tv_nsec)};
    st.st_mtim = {static_cast<time_t>(sx.stx_mtime.tv_sec), static_cast<long>(sx.stx_mtime.tv_nsec)};
    st.st_ctim = {static_cast<time_t>(sx.stx_ctime.tv_sec), static_cast<long>(sx.stx_ctime.tv_nsec)};
    if (sx.stx_mask & STATX_BTIME) {
        struct timespec ts {static_cast<time_t>(sx.stx_btime.tv_sec), static_cast<long>(sx.stx_btime.tv_nsec)};
        creation = ToFileTime(ts);
    } else {
        // The same fallback as in CreationTimeOf, so both ways report one creation time for a
        // file.
        creation = ToFileTime(st.st_mtim);
    }
    return true;
}

// Opens a file or folder by Windows path. On success `out` owns the descriptor and the share
// entry, and the last error is NO_ERROR or ERROR_ALREADY_EXISTS; on failure `out` is untouched.
// Plain reads try a direct open first. The rest is resolved, examined, opened, share-checked and
// only then truncated, so a refused opening does not alter an existing file's contents.
bool OpenWindowsFile(std::wstring_view path, DWORD access, DWORD share, DWORD disposition,
                     DWORD flagsAndAttributes, OpenedFile& out) {
    // Relies on the five dispositions being consecutive numbers from CREATE_NEW to
    // TRUNCATE_EXISTING.
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) return Fail(ERROR_INVALID_PARAMETER);
    if (disposition == TRUNCATE_EXISTING && !WritesData(access)) return Fail(ERROR_INVALID_PARAMETER);
    if (disposition == OPEN_EXISTING && ReadsData(access) && !WritesData(access) && !Deletes(access) &&
        !(flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE)) {
        // Reading a file that exists as written, the common case: the opening itself
        // resolves the path, and its fstat tells what the look-up before it would have.
        // Whatever else it finds (a folder, a name in another case, an error) goes the
        // long way below, which answers as always.
        std::string written;
        if (NativePathAsWritten(path, written)) {
            int fd = ::open(written.c_str(), O_RDONLY | O_CLOEXEC);
            struct stat st {};
            if (fd >= 0 && ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode)) {
                auto lock = ShareLock::Acquire(st, access, share, fd);
                // A sharing conflict is final: the long way would meet the same entry or lock, so
                // it is not tried.
                if (!lock) {
                    ::close(fd);
                    return false;
                }
                out.fd = fd;
                out.native = std::move(written);
                out.windowsPath = FullWindowsPath(path);
                out.lock = std::move(lock);
                out.isDirectory = false;
                SetLastError(NO_ERROR);
                return true;
            }
            if (fd >= 0) ::close(fd);
        }
    }
    struct stat resolved {};
    bool resolvedValid = false;
    std::string native = ToNativePathWithStat(path, &resolved, &resolvedValid);
    if (native.empty()) return false;
    // Makes the share and read-only checks below treat the opening as one that deletes. `access`
    // is a copy, so the caller has to add the bit for itself.
    if (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) access |= DELETE;

    // Another process may create or remove the file between the look and the open. Such a race
    // starts a new round, with three rounds at most.
    for (int attempt = 0; attempt < 3; ++attempt) {
        struct stat st {};
        // The resolution's stat of the file serves the first look; a retry looks again.
        const bool exists = (attempt == 0 && resolvedValid) ? (st = resolved, true)
                                                            : ::stat(native.c_str(), &st) == 0;
        // When `exists` is false stat has just run, so errno is its own. Anything but ENOENT, such
        // as a denied folder on the way, ends the call.
        if (!exists && errno != ENOENT) return FailPath(errno, native);
        if (exists && disposition == CREATE_NEW) return Fail(ERROR_FILE_EXISTS);
        if (!exists && (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING))
            return Fail(MissingError(native));
        // A folder opens only with backup semantics and cannot be emptied or recreated. CREATE_NEW
        // on a folder has already ended above with ERROR_FILE_EXISTS.
        if (exists && S_ISDIR(st.st_mode)) {
            if (!(flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) || disposition == CREATE_ALWAYS ||
                disposition == TRUNCATE_EXISTING)
                return Fail(ERROR_ACCESS_DENIED);
            int fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) return FailPath(errno, native);
            // The -1 leaves flock out, so folder sharing is checked within this process alone.
            auto lock = ShareLock::Acquire(st, access, share, -1);
            if (!lock) {
                ::close(fd);
                return false;
            }
            out.fd = fd;
            out.native = native;
            out.windowsPath = FullWindowsPath(path);
            out.lock = std::move(lock);
            out.isDirectory = true;
            SetLastError(disposition == OPEN_ALWAYS ? ERROR_ALREADY_EXISTS : NO_ERROR);
            return true;
        }
        // Truncation is not left to O_TRUNC, which would empty the file during open, before the
        // share check could refuse it.
        const bool truncate = disposition == TRUNCATE_EXISTING || (exists && disposition == CREATE_ALWAYS);
        // The read-only attribute holds for every user, the superuser included.
        if (exists && IsReadOnlyMode(st) && (WritesData(access) || truncate || Deletes(access)))
            return Fail(ERROR_ACCESS_DENIED);

        int flags = O_CLOEXEC;
        if (ReadsData(access) && WritesData(access))
            flags |= O_RDWR;
        else if (WritesData(access))
            flags |= O_WRONLY;
        else
            flags |= O_RDONLY;
        // With append as the sole write right, the kernel places writes at the end. Any wider
        // write right brings normal positioning back.
        if ((access & FILE_APPEND_DATA) && !(access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA)))
            flags |= O_APPEND;
        // O_EXCL turns a file created since the look into EEXIST instead of opening it unnoticed.
        if (!exists) flags |= O_CREAT | O_EXCL;
        // The process umask narrows 0666 further. A new file with mode 0444 can still be written
        // through this descriptor, because the mode is checked at later openings.
        const mode_t mode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
        int fd = ::open(native.c_str(), flags, mode);
        // The next round sees the new file, so CREATE_NEW then answers ERROR_FILE_EXISTS and
        // OPEN_ALWAYS opens it.
        if (fd < 0 && !exists && errno == EEXIST) continue;  // created meanwhile: look again
        if (fd < 0 && exists && errno == ENOENT) continue;   // removed meanwhile
        // An attribute query must work on a file the user may not read. O_PATH needs no permission
        // on the file itself and still allows fstat.
        if (fd < 0 && errno == EACCES && !ReadsData(access) && !WritesData(access))
            fd = ::open(native.c_str(), O_PATH | O_CLOEXEC);
        if (fd < 0) return FailPath(errno, native);
        // Replaces the stat taken by name, which may describe another file by now or, for a new
        // one, nothing at all. The share entry must carry the identity of the file actually
        // opened.
        if (::fstat(fd, &st) != 0) {
            int err = errno;
            ::close(fd);
            return FailPath(err, native);
        }
        auto lock = ShareLock::Acquire(st, access, share, fd);
        if (!lock) {
            ::close(fd);
            return false;
        }
        if (truncate && ::ftruncate(fd, 0) != 0) {
            int err = errno;
            ::close(fd);
            return FailPath(err, native);
        }
        // Opening an existing file with OPEN_ALWAYS leaves its attributes alone. The archive bit
        // is added because StoreDosBits writes the complete set, and a failure to store does not
        // undo the opening.
        if (!exists || disposition == CREATE_ALWAYS) {
            DWORD dos = flagsAndAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
            if (dos) StoreDosBits(native, false, dos | FILE_ATTRIBUTE_ARCHIVE);
        }
        out.fd = fd;
        out.native = native;
        out.windowsPath = FullWindowsPath(path);
        out.lock = std::move(lock);
        out.isDirectory = false;
        // The call succeeds and yet leaves ERROR_ALREADY_EXISTS, which is how callers learn that
        // the file was there before.
        SetLastError(exists && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)
                         ? ERROR_ALREADY_EXISTS
                         : NO_ERROR);
        return true;
    }
    return Fail(ERROR_SHARING_VIOLATION);  // the file kept appearing and vanishing
}

namespace {

// A file or folder opened by CreateFile.
class FileObject : public IoObject {
public:
    // Takes over the descriptor and share entry; both are released when the last reference to the
    // object goes.
    FileObject(OpenedFile&& file, DWORD access, DWORD flags)
        : file_(std::move(file)), access_(access), flags_(flags) {}

    // The body runs before file_ is destroyed, so the name disappears while the share entry still
    // stands. The data lives until the last descriptor closes. A folder goes only if it is empty,
    // and a failure is not reported.
    ~FileObject() override {
        if (flags_ & FILE_FLAG_DELETE_ON_CLOSE) {
            if (file_.isDirectory)
                ::rmdir(file_.native.c_str());
            else
                ::unlink(file_.native.c_str());
        }
    }

    // Reads until the buffer is full or the file ends, so a short read from the kernel does not
    // reach the caller. Without an OVERLAPPED record the offset is -1, which selects the
    // descriptor's own position.
    BOOL Read(void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped) override {
        if (file_.isDirectory || !ReadsData(access_)) return Fail(ERROR_ACCESS_DENIED);
        int64_t offset = overlapped ? OverlappedOffset(*overlapped) : -1;
        size_t total = 0;
        auto* p = static_cast<char*>(buffer);
        while (total < size) {
            // Linux moves less than 2 GiB per call while `size` can approach 4 GiB, so a 3 GiB
            // request takes at least three rounds.
            size_t chunk = std::min<size_t>(size - total, 1u << 30);
            ssize_t n = offset >= 0 ? ::pread(file_.fd, p + total, chunk, offset + static_cast<int64_t>(total))
                                    : ::read(file_.fd, p + total, chunk);
            if (n < 0) {
                if (errno == EINTR) continue;
                // FailFromErrno sets the last error while the arguments are evaluated, and
                // Complete then reads it. Bytes moved before the failure are still reported.
                return Complete(FailFromErrno(), total, done, overlapped);
            }
            if (n == 0) break;
            total += static_cast<size_t>(n);
        }
        // pread leaves the position alone, whereas a synchronous Windows handle advances it even
        // when an offset is given. Reading 100 bytes at offset 50 therefore leaves it at 150.
        if (offset >= 0 && !(flags_ & FILE_FLAG_OVERLAPPED))
            ::lseek(file_.fd, offset + static_cast<int64_t>(total), SEEK_SET);
        // Without the record, the end of the file is a success with 0 bytes. A request for 0 bytes
        // is not an end of file.
        if (overlapped && total == 0 && size > 0) {
            // At the end of the file an offset read reports ERROR_HANDLE_EOF.
            SetLastError(ERROR_HANDLE_EOF);
            return Complete(FALSE, 0, done, overlapped);
        }
        return Complete(TRUE, total, done, overlapped);
    }

    BOOL Write(const void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped) override {
        if (file_.isDirectory || !WritesData(access_)) return Fail(ERROR_ACCESS_DENIED);
        int64_t offset = overlapped ? OverlappedOffset(*overlapped) : -1;
        // All ones in both halves asks for an append. It must be caught here, because
        // OverlappedOffset would turn it into the largest possible offset.
        if (overlapped && overlapped->Offset == 0xFFFFFFFFu && overlapped->OffsetHigh == 0xFFFFFFFFu) {
            struct stat st {};
            offset = ::fstat(file_.fd, &st) == 0 ? st.st_size : 0;  // write at the end
        }
        size_t total = 0;
        auto* p = static_cast<const char*>(buffer);
        while (total < size) {
            size_t chunk = std::min<size_t>(size - total, 1u << 30);
            ssize_t n = offset >= 0 ? ::pwrite(file_.fd, p + total, chunk, offset + static_cast<int64_t>(total))
                                    : ::write(file_.fd, p + total, chunk);
            if (n < 0) {
                if (errno == EINTR) continue;
                return Complete(FailFromErrno(), total, done, overlapped);
            }
            total += static_cast<size_t>(n);
        }
        if (offset >= 0 && !(flags_ & FILE_FLAG_OVERLAPPED))
            ::lseek(file_.fd, offset + static_cast<int64_t>(total), SEEK_SET);
        // Comes before Complete, so the caller is told of the write after the data has been sent
        // to disk.
        if (flags_ & FILE_FLAG_WRITE_THROUGH) ::fdatasync(file_.fd);
        return Complete(TRUE, total, done, overlapped);
    }

    BOOL Flush() override {
        if (!WritesData(access_)) return Fail(ERROR_ACCESS_DENIED);
        // EINVAL means the descriptor is of a kind that cannot be synchronised, which counts as
        // success.
        if (::fsync(file_.fd) != 0 && errno != EINVAL) return FailFromErrno();
        return TRUE;
    }

    BOOL IoControl(DWORD code, void*, DWORD, void*, DWORD, DWORD* returned,
                   OVERLAPPED* overlapped) override {
        if (code == FSCTL_SET_SPARSE) {
            // Files here are sparse by nature: unwritten ranges take no space.
            if (returned) *returned = 0;
            // `returned` is already zero, so null is passed for the count; Complete is still
            // needed to signal an OVERLAPPED record.
            return Complete(TRUE, 0, nullptr, overlapped);
        }
        return Fail(ERROR_INVALID_FUNCTION);
    }

    OpenedFile& File() { return file_; }
    DWORD Access() const { return access_; }

private:
    // Clearing the top bit keeps the result from being negative, since Read and Write take a
    // negative offset to mean "use the current position".
    static int64_t OverlappedOffset(const OVERLAPPED& o) {
        return static_cast<int64_t>((static_cast<uint64_t>(o.OffsetHigh) << 32) | o.Offset) &
               0x7FFFFFFFFFFFFFFFll;
    }

    // Finishes a call: I/O with an OVERLAPPED record completes at once.
    BOOL Complete(BOOL ok, size_t bytes, DWORD* done, OVERLAPPED* overlapped) {
        if (done) *done = static_cast<DWORD>(bytes);
        if (overlapped) {
            // Fills the record, sets its event and queues the completion to a port the
            // handle is tied to, as for every overlapped operation of the layer.
            DWORD error = ok ? 0 : GetLastError();
            CompleteOverlapped(this, overlapped, error, static_cast<DWORD>(bytes));
            // Set again after the completion work, which may have changed the last error.
            SetLastError(ok ? NO_ERROR : error);
        }
        return ok;
    }

    OpenedFile file_;
    DWORD access_;
    DWORD flags_;
};

// Gives null for a handle of another kind. The shared pointer keeps the file open for the rest of
// the call even if another thread closes the handle.
std::shared_ptr<FileObject> LookupFile(HANDLE h) { return LookupHandleAs<FileObject>(h); }

}  // namespace
}  // namespace plat::files

using namespace plat;
using namespace plat::files;

namespace plat {
// Gives an empty string when the handle is not a file. The last error is put back, so asking about
// some other handle leaves no trace for the caller.
std::string NativePathOfHandle(HANDLE file) {
    DWORD saved = GetLastError();
    auto f = LookupFile(file);
    SetLastError(saved);
    return f ? f->File().native : std::string();
}
// The descriptor is lent: it belongs to the handle's object, must not be closed by the caller and
// is good only while the handle stays open.
int FileDescriptorOfHandle(HANDLE file) {
    DWORD saved = GetLastError();
    auto f = LookupFile(file);
    SetLastError(saved);
    return f ? f->File().fd : -1;
}
}  // namespace plat

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE) {
    if (fileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::wstring path = fileName;
    // Device names never reach the file system. A registered opener creates the handle, and its
    // result is passed on unchanged.
    if (IsDevicePath(path)) {
        DeviceOpener opener = FindDeviceOpener(path);
        if (!opener) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        return opener(DeviceOpenRequest{path, desiredAccess, shareMode, creationDisposition,
                                        flagsAndAttributes});
    }
    OpenedFile file;
    if (!OpenWindowsFile(path, desiredAccess, shareMode, creationDisposition, flagsAndAttributes, file))
        return INVALID_HANDLE_VALUE;
    // Saved because creating the handle may change it, and ERROR_ALREADY_EXISTS has to reach the
    // caller.
    const DWORD error = GetLastError();
    // OpenWindowsFile added this bit to its own copy; the handle needs it as well to record the
    // access it was opened with.
    if (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) desiredAccess |= DELETE;
    HANDLE h = InsertHandle(std::make_shared<FileObject>(std::move(file), desiredAccess, flagsAndAttributes));
    // The handle table signals failure with null, CreateFile with INVALID_HANDLE_VALUE. The file
    // object is gone by then, which closes the file.
    if (!h) return INVALID_HANDLE_VALUE;
    SetLastError(error);
    return h;
}

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES security, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile) {
    if (fileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    return CreateFileW(PathAnsiToWide(fileName).c_str(), desiredAccess, shareMode, security,
                       creationDisposition, flagsAndAttributes, templateFile);
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
              LPOVERLAPPED overlapped) {
    // Zeroed before any check, so a failing call reports no bytes.
    if (bytesRead) *bytesRead = 0;
    // With neither a counter nor a record the caller could not learn how much was read.
    if (!bytesRead && !overlapped) return Fail(ERROR_INVALID_PARAMETER);
    if (!buffer && bytesToRead) return Fail(ERROR_NOACCESS);
    // The look-up is for the base class, so files and other I/O objects share this entry point and
    // the virtual Read picks the behaviour.
    auto io = LookupHandleAs<IoObject>(file);
    if (!io) return FALSE;
    return io->Read(buffer, bytesToRead, bytesRead, overlapped);
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped) {
    if (bytesWritten) *bytesWritten = 0;
    if (!bytesWritten && !overlapped) return Fail(ERROR_INVALID_PARAMETER);
    if (!buffer && bytesToWrite) return Fail(ERROR_NOACCESS);
    auto io = LookupHandleAs<IoObject>(file);
    if (!io) return FALSE;
    return io->Write(buffer, bytesToWrite, bytesWritten, overlapped);
}

BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize,
                     LPVOID outBuffer, DWORD outBufferSize, LPDWORD bytesReturned,
                     LPOVERLAPPED overlapped) {
    if (bytesReturned) *bytesReturned = 0;
    // A null buffer is fine with size 0; together with a size it would hand the object a length it
    // cannot use.
    if ((!inBuffer && inBufferSize) || (!outBuffer && outBufferSize)) return Fail(ERROR_INVALID_PARAMETER);
    auto io = LookupHandleAs<IoObject>(device);
    if (!io) return FALSE;
    return io->IoControl(ioControlCode, inBuffer, inBufferSize, outBuffer, outBufferSize,
                         bytesReturned, overlapped);
}

BOOL FlushFileBuffers(HANDLE file) {
    auto io = LookupHandleAs<IoObject>(file);
    if (!io) return FALSE;
    return io->Flush();
}

namespace {
// Works out the absolute target before seeking, so a bad request leaves the position where it was.
// `position` is written on success only.
bool MoveFilePointer(HANDLE file, int64_t distance, DWORD method, int64_t& position) {
    auto f = LookupFile(file);
    if (!f) return false;
    if (f->File().isDirectory) return Fail(ERROR_INVALID_FUNCTION);
    int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR
               : method == FILE_END   ? SEEK_END : -1;
    if (whence < 0) return Fail(ERROR_INVALID_PARAMETER);
    int64_t base = 0;
    if (whence == SEEK_CUR) base = ::lseek(f->File().fd, 0, SEEK_CUR);
    if (whence == SEEK_END) {
        struct stat st {};
        // The size comes from fstat because seeking to the end would move the position before the
        // target has been checked.
        if (::fstat(f->File().fd, &st) != 0) return FailFromErrno();
        base = st.st_size;
    }
    // A negative base means lseek failed, as on a pipe, and errno still belongs to it.
    if (base < 0) return FailFromErrno();
    // Position 10 moved by -20 gives -10 and is refused. A target beyond the end is allowed and
    // does not lengthen the file by itself.
    if ((distance < 0 && base + distance < 0)) return Fail(ERROR_NEGATIVE_SEEK);
    int64_t target = base + distance;
    if (::lseek(f->File().fd, target, SEEK_SET) < 0) return Fail(ERROR_INVALID_PARAMETER);
    position = target;
    return true;
}
}  // namespace

// High -1 and low -10 join to 0xFFFFFFFFFFFFFFF6, which is -10. The low half goes through uint32_t
// first, or its sign would spread over the high half.
DWORD SetFilePointer(HANDLE file, LONG distanceToMove, PLONG distanceToMoveHigh, DWORD moveMethod) {
    // Without a high part the distance is a signed 32-bit value; with one, the two halves
    // form a signed 64-bit distance and the high half of the new position is returned in it.
    int64_t distance = distanceToMoveHigh
                           ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceToMoveHigh)) << 32) |
                                                  static_cast<uint32_t>(distanceToMove))
                           : static_cast<int64_t>(distanceToMove);
    if (!distanceToMoveHigh) {
        // The new position must fit the 32-bit result; check before moving.
        auto f = LookupFile(file);
        if (!f) return INVALID_SET_FILE_POINTER;
        int64_t base = 0;
        if (moveMethod == FILE_CURRENT) base = ::lseek(f->File().fd, 0, SEEK_CUR);
        if (moveMethod == FILE_END) {
            struct stat st {};
            if (::fstat(f->File().fd, &st) == 0) base = st.st_size;
        }
        // The limit is 0xFFFFFFFE because 0xFFFFFFFF is the failure value: 4294967290 moved by 10
        // is refused. Negative targets and unknown methods pass on to MoveFilePointer, which has
        // its own errors for them.
        if (base + distance > 0xFFFFFFFEll && moveMethod <= FILE_END && base + distance >= 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_SET_FILE_POINTER;
        }
    }
    int64_t position = 0;
    if (!MoveFilePointer(file, distance, moveMethod, position)) return INVALID_SET_FILE_POINTER;
    if (distanceToMoveHigh) *distanceToMoveHigh = static_cast<LONG>(static_cast<uint64_t>(position) >> 32);
    SetLastError(NO_ERROR);  // tells a low part of 0xFFFFFFFF from a failure
    return static_cast<DWORD>(position);
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distanceToMove, PLARGE_INTEGER newFilePointer,
                      DWORD moveMethod) {
    int64_t position = 0;
    if (!MoveFilePointer(file, distanceToMove.QuadPart, moveMethod, position)) return FALSE;
    if (newFilePointer) newFilePointer->QuadPart = position;
    return TRUE;
}

DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) return INVALID_FILE_SIZE;
    if (fileSizeHigh) *fileSizeHigh = static_cast<DWORD>(size.QuadPart >> 32);
    // A size whose low half is 0xFFFFFFFF looks like INVALID_FILE_SIZE; a cleared last error tells
    // the two apart. 5 GiB comes back as high 1 and low 1073741824.
    SetLastError(NO_ERROR);
    return static_cast<DWORD>(size.QuadPart);
}

BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER fileSize) {
    if (!fileSize) return Fail(ERROR_INVALID_PARAMETER);
    auto f = LookupFile(file);
    if (!f) return FALSE;
    struct stat st {};
    if (::fstat(f->File().fd, &st) != 0) return FailFromErrno();
    // A folder's stat size is a detail of its file system, so 0 is reported instead.
    fileSize->QuadPart = S_ISDIR(st.st_mode) ? 0 : st.st_size;
    return TRUE;
}

// Cuts or extends the file to the current position, so callers set the pointer first. An extended
// part reads as zeros.
BOOL SetEndOfFile(HANDLE file) {
    auto f = LookupFile(file);
    if (!f) return FALSE;
    if (f->File().isDirectory || !WritesData(f->Access())) return Fail(ERROR_ACCESS_DENIED);
    off_t position = ::lseek(f->File().fd, 0, SEEK_CUR);
    if (position < 0 || ::ftruncate(f->File().fd, position) != 0) return FailFromErrno();
    return TRUE;
}

DWORD GetFileType(HANDLE file) {
    auto object = LookupHandle(file);
    if (!object) return FILE_TYPE_UNKNOWN;
    // FILE_TYPE_UNKNOWN is also the answer for a bad handle; NO_ERROR marks a valid one of unknown
    // kind.
    SetLastError(NO_ERROR);
    if (auto f = std::dynamic_pointer_cast<FileObject>(object)) {
        struct stat st {};
        // If fstat fails, the zeroed record matches neither test and the answer is a disk file.
        if (::fstat(f->File().fd, &st) == 0 && S_ISCHR(st.st_mode)) return FILE_TYPE_CHAR;
        if (S_ISFIFO(st.st_mode)) return FILE_TYPE_PIPE;
        return FILE_TYPE_DISK;
    }
    return FILE_TYPE_UNKNOWN;  // pipes and devices of other modules say nothing of their kind
}

BOOL GetFileTime(HANDLE file, LPFILETIME creationTime, LPFILETIME lastAccessTime,
                 LPFILETIME lastWriteTime) {
    auto f = LookupFile(file);
    if (!f) return FALSE;
    struct stat st {};
    if (::fstat(f->File().fd, &st) != 0) return FailFromErrno();
    // The birth time is looked up by the name used at opening, the other times by descriptor. If
    // that name no longer resolves, the modification time stands in.
    if (creationTime) *creationTime = CreationTimeOf(f->File().native, st);
    if (lastAccessTime) *lastAccessTime = ToFileTime(st.st_atim);
    if (lastWriteTime) *lastWriteTime = ToFileTime(st.st_mtim);
    return TRUE;
}

BOOL SetFileTime(HANDLE file, const FILETIME* creationTime, const FILETIME* lastAccessTime,
                 const FILETIME* lastWriteTime) {
    (void)creationTime;  // the file system keeps its own birth time
    auto f = LookupFile(file);
    if (!f) return FALSE;
    // futimens expects the access time first and the write time second.
    struct timespec times[2];
    auto pick = [](const FILETIME* ft, struct timespec& ts) {
        // Null, zero and all-ones leave a time unchanged.
        if (!ft || (ft->dwLowDateTime == 0 && ft->dwHighDateTime == 0) ||
            (ft->dwLowDateTime == 0xFFFFFFFFu && ft->dwHighDateTime == 0xFFFFFFFFu)) {
            // UTIME_OMIT tells futimens to skip this time, so one can be set without first reading
            // the other.
            ts.tv_sec = 0;
            ts.tv_nsec = UTIME_OMIT;
            return true;
        }
        // Other values with the top bit set cannot be converted and make the whole call fail
        // before either time is changed.
        return FromFileTime(*ft, ts);
    };
    if (!pick(lastAccessTime, times[0]) || !pick(lastWriteTime, times[1])) return Fail(ERROR_INVALID_PARAMETER);
    if (::futimens(f->File().fd, times) != 0) return FailFromErrno();
    return TRUE;
}

BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info) {
    if (!info) return Fail(ERROR_INVALID_PARAMETER);
    auto f = LookupFile(file);
    if (!f) return FALSE;
    struct stat st {};
    if (::fstat(f->File().fd, &st) != 0) return FailFromErrno();
    info->dwFileAttributes = AttributesOf(f->File().native, st);
    info->ftCreationTime = CreationTimeOf(f->File().native, st);
    info->ftLastAccessTime = ToFileTime(st.st_atim);
    info->ftLastWriteTime = ToFileTime(st.st_mtim);
    // Volume number and file index together let callers see whether two handles mean the same
    // file. The device is folded to 32 bits, while the inode keeps all 64 across two fields.
    uint64_t dev = static_cast<uint64_t>(st.st_dev);
    info->dwVolumeSerialNumber = static_cast<DWORD>(dev ^ (dev >> 32));
    uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    info->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    info->nFileSizeLow = static_cast<DWORD>(size);
    info->nNumberOfLinks = static_cast<DWORD>(st.st_nlink);
    uint64_t ino = static_cast<uint64_t>(st.st_ino);
    info->nFileIndexHigh = static_cast<DWORD>(ino >> 32);
    info->nFileIndexLow = static_cast<DWORD>(ino);
    return TRUE;
}

DWORD GetFinalPathNameByHandleW(HANDLE file, LPWSTR path, DWORD size, DWORD) {
    auto f = LookupFile(file);
    if (!f) return 0;
    std::wstring windows = plat::ToWindowsPath(f->File().native);
    if (windows.empty()) return Fail(ERROR_PATH_NOT_FOUND), 0;
    // A short buffer gets the size with the terminator, success the length without it: for
    // "C:\a.txt" a size of 8 returns 9, and a size of 9 copies the text and returns 8.
    if (!path || size <= windows.size()) return static_cast<DWORD>(windows.size() + 1);
    windows.copy(path, windows.size());
    path[windows.size()] = 0;
    return static_cast<DWORD>(windows.size());
}

// --- attributes by name ---

namespace {
// Resolves a name and fills in `st` for the attribute calls. `st` means something only on true;
// otherwise the result is false and the caller returns its own failure value.
bool StatWindowsPath(const wchar_t* fileName, std::string& native, struct stat& st) {
    if (!fileName) return Fail(ERROR_INVALID_PARAMETER);
    bool statValid = false;
    native = ToNativePathWithStat(fileName, &st, &statValid);
    if (native.empty()) return false;
    // Resolution often has the stat already, and a second system call is made only when it has
    // not. For a missing file this stat supplies the errno that FailPath translates.
    if (!statValid && ::stat(native.c_str(), &st) != 0) return FailPath(errno, native);
    return true;
}
}  // namespace

// Works by name without opening the file, so share modes held by others do not get in the way.
DWORD GetFileAttributesW(LPCWSTR fileName) {
    std::string native;
    struct stat st {};
    if (!StatWindowsPath(fileName, native, st)) return INVALID_FILE_ATTRIBUTES;
    return AttributesOf(native, st);
}

DWORD GetFileAttributesA(LPCSTR fileName) {
    if (!fileName) return (SetLastError(ERROR_INVALID_PARAMETER), INVALID_FILE_ATTRIBUTES);
    return GetFileAttributesW(PathAnsiToWide(fileName).c_str());
}

// Supports just the standard level, whose layout the cast relies on. Size and times follow the
// same rules as in GetFileInformationByHandle, including 0 for folders.
BOOL GetFileAttributesExW(LPCWSTR fileName, GET_FILEEX_INFO_LEVELS level, LPVOID info) {
    if (level != GetFileExInfoStandard || !info) return Fail(ERROR_INVALID_PARAMETER);
    std::string native;
    struct stat st {};
    if (!StatWindowsPath(fileName, native, st)) return FALSE;
    auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(info);
    data->dwFileAttributes = AttributesOf(native, st);
    data->ftCreationTime = CreationTimeOf(native, st);
    data->ftLastAccessTime = ToFileTime(st.st_atim);
    data->ftLastWriteTime = ToFileTime(st.st_mtim);
    uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(size);
    return TRUE;
}

BOOL GetFileAttributesExA(LPCSTR fileName, GET_FILEEX_INFO_LEVELS level, LPVOID info) {
    if (!fileName) return Fail(ERROR_INVALID_PARAMETER);
    return GetFileAttributesExW(PathAnsiToWide(fileName).c_str(), level, info);
}

BOOL SetFileAttributesW(LPCWSTR fileName, DWORD attributes) {
    std::string native;
    struct stat st {};
    if (!StatWindowsPath(fileName, native, st)) return FALSE;
    const bool dir = S_ISDIR(st.st_mode);
    // Stored before the mode changes, since writing a user extended attribute needs write
    // permission on the file, which a read-only mode takes away from ordinary users.
    if (!StoreDosBits(native, dir, attributes)) return FALSE;
    // The read-only flag is ignored for folders, in line with IsReadOnlyMode.
    if (!dir) {
        mode_t mode = st.st_mode & 07777;
        // Setting read-only removes all three write bits, so 0664 becomes 0444. Clearing it gives
        // back the owner's alone, so 0444 becomes 0644.
        mode_t wanted = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~0222) : (mode | 0200);
        // An unchanged mode skips chmod, which only the file's owner or the superuser may call and
        // which could fail needlessly for others.
        if (wanted != mode && ::chmod(native.c_str(), wanted) != 0) return FailFromErrno();
    }
    return TRUE;
}

BOOL SetFileAttributesA(LPCSTR fileName, DWORD attributes) {
    if (!fileName) return Fail(ERROR_INVALID_PARAMETER);
    return SetFileAttributesW(PathAnsiToWide(fileName).c_str(), attributes);
}

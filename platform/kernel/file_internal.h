// Shared inside the files area: opening a Windows path with CreateFile's rules (used by
// CreateFile and by the C runtime's _wfopen family), the in-process share-mode table, and
// the mapping of file-system metadata to Windows attributes and times.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include <sys/stat.h>

#include "platform/kernel/fileapi.h"

namespace plat::files {

// One entry of the share-mode table, held for as long as its opening lives. Creating one
// fails (null, ERROR_SHARING_VIOLATION) when the access or share mode clashes with another
// opening of the same file in this process, or when another process holds a lock that
// excludes it.
class ShareLock {
public:
    static std::unique_ptr<ShareLock> Acquire(const struct stat& st, DWORD access, DWORD share,
                                              int fd);
    ~ShareLock();
    ShareLock(const ShareLock&) = delete;
    ShareLock& operator=(const ShareLock&) = delete;

private:
    ShareLock() = default;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    DWORD access_ = 0;
    DWORD share_ = 0;
};

// True when no opening in this process withholds FILE_SHARE_DELETE (delete and rename
// are allowed).
bool DeleteAllowed(const struct stat& st);

// An opened file or folder.
struct OpenedFile {
    int fd = -1;
    std::string native;
    std::wstring windowsPath;
    std::unique_ptr<ShareLock> lock;
    bool isDirectory = false;
    OpenedFile() = default;
    OpenedFile(OpenedFile&& other) noexcept;
    OpenedFile& operator=(OpenedFile&&) = delete;
    ~OpenedFile();
};

// Opens a Windows path with CreateFile's access, share, disposition and flags. On success
// the last error is ERROR_ALREADY_EXISTS when CREATE_ALWAYS or OPEN_ALWAYS found the file,
// else 0. Device-namespace paths are not handled here.
bool OpenWindowsFile(std::wstring_view path, DWORD access, DWORD share, DWORD disposition,
                     DWORD flagsAndAttributes, OpenedFile& out);

// ToNativePath that also hands over the stat (following links) it made of the resolved
// path when that found the file: `*statValid` tells whether `*st` holds it.
std::string ToNativePathWithStat(std::wstring_view windowsPath, struct stat* st, bool* statValid);

// The file-system path for a Windows path with every component taken as written (no
// look-up on disk): the path ToNativePath gives whenever that path exists. False with the
// last error set when the path cannot be mapped.
bool NativePathAsWritten(std::wstring_view windowsPath, std::string& native);

// Stats a file (following links) and reads its creation time in one call; false with errno
// set when the file cannot be reached.
bool StatWithCreation(const std::string& native, struct stat& st, FILETIME& creation);

// ERROR_FILE_NOT_FOUND when the parent folder exists, else ERROR_PATH_NOT_FOUND.
DWORD MissingError(const std::string& native);

// Sets the last error from an errno of a call on `native`, telling a missing file from a
// missing folder.
BOOL FailPath(int err, const std::string& native);

bool IsReadOnlyMode(const struct stat& st);
DWORD AttributesOf(const std::string& native, const struct stat& st);
// Stores the HIDDEN, SYSTEM and ARCHIVE bits; false with the last error set on failure.
bool StoreDosBits(const std::string& native, bool isDirectory, DWORD attributes);
// Copies the stored HIDDEN/SYSTEM/ARCHIVE bits from one file to another (best effort).
void CopyDosBits(const std::string& from, const std::string& to);

FILETIME ToFileTime(const struct timespec& ts);
bool FromFileTime(const FILETIME& ft, struct timespec& ts);
FILETIME CreationTimeOf(const std::string& native, const struct stat& st);

// Copies one regular file's data, permissions, times and attribute bits to a new file,
// replacing `to` only once the copy is complete.
bool CopyRegularFile(const std::string& from, const std::string& to, bool failIfExists);

}  // namespace plat::files

namespace plat::files {
// A stream (as _wfopen makes) over a duplicate of an open descriptor: it shares the
// descriptor's file position and takes no share-table entry of its own. ANSI text when
// `text`, else binary.
FILE* OpenStreamOnDescriptor(int fd, bool read, bool write, bool text);
}  // namespace plat::files

// The registry's storage: one hive (a tree of keys and values) per file under the settings
// root, in a text format of our own.
//
// File format (UTF-8, LF line ends):
//
//   DVDSUITE-REGISTRY-HIVE 1
//   nextid=<n>
//   [Software\Company\App] id=<n> time=<100 ns units since 1601>
//   @=sz:"default value"
//   "Name"=dword:0000002a
//   "Blob"=binary:hex:0a0b0c
//
// Key paths are separated by '\' (a '\' inside a key name is written %5C). In key names,
// value names and string data, '%', '"', ']', control characters and code points that are
// not Unicode scalar values are written as %HH (below 0x80) or %{H...} escapes; everything
// else is the character itself in UTF-8. String types (sz, expand_sz, multi_sz) written as "text" hold
// that text plus one NUL terminator (NULs inside a multi_sz are %00); any value whose
// bytes do not take that form, or whose type is another one, is written as hex:<bytes>.
// Values keep their insertion order; sub-keys are kept sorted by name ignoring case.
//
// Concurrency and crashes: every operation runs under an exclusive advisory lock
// (flock on "<hive>.lock", waited for at most kLockTimeoutMs) and first re-reads the file
// when its identity (inode, size, times) changed since it was loaded. A change writes the
// whole hive to a temporary file in its folder, fsyncs it, renames it over the hive and
// fsyncs the folder, so a crash leaves either the old or the new file, never a mix.
//
// Damaged files: lines that do not parse are skipped; every key and value that parses is
// kept. Before anything else happens the damaged file is copied byte for byte to
// "<hive>.corrupt-<YYYYMMDD-HHMMSS>" and only then replaced by a clean file holding what
// parsed, so nothing stored is lost: the unparsed lines remain in the set-aside copy. The
// operation that found the damage fails with ERROR_REGISTRY_CORRUPT (and a line on
// stderr); the operations after it work on the salvaged hive. When the copy cannot be
// made, the hive stays readable but every write fails with ERROR_REGISTRY_CORRUPT, so the
// damaged file is never overwritten. A hive file that cannot be read at all (permissions)
// fails every operation with the read's error and is never written.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/errors.h"

namespace plat::regimpl {

struct Value {
    std::wstring name;
    DWORD type = 0;
    std::vector<BYTE> data;  // strings are held as wchar_t units, as the W calls see them
};

struct Key {
    std::wstring name;
    uint64_t id = 0;
    uint64_t lastWrite = 0;  // FILETIME units
    std::vector<Value> values;
    std::vector<std::unique_ptr<Key>> subkeys;  // sorted by CompareNames

    Key* FindSub(std::wstring_view name) const;
    // Adds a sub-key in sorted position (the caller checked that it does not exist).
    Key* AddSub(std::wstring_view name, uint64_t id, uint64_t time);
    bool RemoveSub(const Key* child);
    Value* FindValue(std::wstring_view name);
};

// The current time in FILETIME units.
uint64_t NowFileTime();

// Text form of a hive.
std::string SerializeHive(const Key& root, uint64_t nextId);
// Parses a hive file into root (fresh, named ""); returns false when any line was bad or
// the header is missing. Whatever parsed is in root either way; error describes the first
// problem.
bool ParseHive(std::string_view text, Key& root, uint64_t& nextId, std::string& error);

class HiveStore {
public:
    static constexpr int kLockTimeoutMs = 30000;

    explicit HiveStore(std::string fileName);

    // Runs op on the up-to-date hive under the lock. When op returns ERROR_SUCCESS and set
    // changed, the hive is written back before the lock is released.
    using Operation = std::function<LONG(Key& root, uint64_t& nextId, bool& changed)>;
    LONG Transact(const Operation& op);

    // Drops the in-memory copy, so the next operation reads the file again.
    void Forget();

    const std::string& Path() const { return path_; }

private:
    struct FileIdentity {
        bool exists = false;
        uint64_t dev = 0, ino = 0, size = 0;
        int64_t mtimeSec = 0, mtimeNsec = 0, ctimeSec = 0, ctimeNsec = 0;
        bool operator==(const FileIdentity&) const = default;
    };
    LONG Refresh();
    LONG Save();
    bool SetAside(std::string_view bytes);
    static bool Identify(const std::string& path, FileIdentity& id, int& err);

    std::mutex mutex_;
    std::string fileName_;
    std::string path_;
    bool loaded_ = false;
    bool writable_ = true;
    FileIdentity identity_;
    Key root_;
    uint64_t nextId_ = 2;
};

// Reads a whole file; false with err set (an errno value) on failure.
bool ReadWholeFile(const std::string& path, std::string& out, int& err);

// Writes data to path through a temporary file in its folder (plat::ReplaceFileDurably):
// write, fsync, rename over path, fsync the folder. On failure path is untouched and err
// holds the errno value.
bool ReplaceFileDurably(const std::string& path, std::string_view data, int& err, unsigned mode);

// Opens (creating) lockPath and takes an exclusive flock on it, waiting at most timeoutMs.
// Returns the descriptor, or -1 with err set (EWOULDBLOCK when the wait ran out).
int LockFile(const std::string& lockPath, int timeoutMs, int& err);
void UnlockFile(int fd);

// The hives: 0 HKEY_CURRENT_USER, 1 HKEY_LOCAL_MACHINE, 2 HKEY_USERS.
enum HiveIndex { kHiveCurrentUser = 0, kHiveLocalMachine = 1, kHiveUsers = 2, kHiveCount = 3 };
HiveStore& GetHive(int index);

}  // namespace plat::regimpl

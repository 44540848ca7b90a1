/*
 * Serves the Windows profile (INI) calls from files on this system. The exported A and W functions
 * turn their arguments into optional wide strings, where a null pointer becomes an empty optional,
 * and hand them to shared Impl functions. Reads go from ProfilePath through ReadParsed, which
 * keeps parsed files in a small cache guarded by g_cacheLock, to Lookup or a walk over the
 * section, and the text is then fitted to the caller's buffer. Writes go through EditIni, which
 * locks, loads a private copy, lets a callback change its lines, replaces the file and drops the
 * cached parse. Readers take no file lock, so they depend on the file being replaced whole.
 */
#include "platform/registry/privprofile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/settings.h"
#include "platform/base/text.h"
#include "platform/registry/hive.h"
#include "platform/registry/regtext.h"

using namespace plat::regimpl;

namespace {

// Milliseconds EditIni waits for another writer of the same file; when they run out the call fails
// with ERROR_LOCK_VIOLATION.
constexpr int kLockTimeoutMs = 30000;

// How the file's bytes are stored. DecodeIni picks the form and EncodeIni writes an existing file
// back in the same one.
enum class Encoding { Ansi, Utf8, Utf8Bom, Utf16Bom };

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// Returns a view into s, so s must outlive the result. A carriage return is dropped at the end but
// not at the front.
std::wstring_view Trim(std::wstring_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && (IsBlank(s.back()) || s.back() == L'\r')) s.remove_suffix(1);
    return s;
}

// Tells UTF-8 from ANSI text for files without a byte order mark. Pure ASCII and empty input pass,
// so such files count as UTF-8 and later additions to them are written as UTF-8.
bool IsValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        // Number of continuation bytes the lead byte asks for. An ANSI byte E9 followed by a plain
        // letter looks like a three-byte lead (n = 2), and the letter then fails the 10xxxxxx
        // test, so the text is taken as ANSI.
        int n;
        if (b < 0x80) n = 0;
        else if ((b & 0xE0) == 0xC0 && b >= 0xC2) n = 1;
        else if ((b & 0xF0) == 0xE0) n = 2;
        else if ((b & 0xF8) == 0xF0 && b <= 0xF4) n = 3;
        else return false;
        // The last byte of the sequence sits at i + n and must exist before the loop below reads
        // it.
        if (n && i + n >= s.size()) return false;
        for (int k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n + 1;
    }
    return true;
}

// One parsed line of an INI file.
struct Line {
    // Other covers blank lines and ';' comments. A line without '=' is still an Entry, told apart
    // by hasEquals.
    enum Kind { Other, Section, Entry } kind = Other;
    std::wstring_view name;   // section or key name, trimmed
    std::wstring_view value;  // entry value, trimmed (raw, quotes kept)
    bool hasEquals = false;
};

// Classifies one line without copying: name and value are views into text, so the Line is valid
// only while that string lives unchanged.
Line ParseLine(const std::wstring& text) {
    Line line;
    std::wstring_view s = Trim(text);
    if (s.empty() || s[0] == L';') return line;
    if (s[0] == L'[') {
        // Text after the first ']' is ignored, and a header without ']' takes the rest of the
        // line: "[ Net ] x" and "[Net" both give the name "Net".
        const size_t close = s.find(L']');
        line.kind = Line::Section;
        line.name = Trim(s.substr(1, close == std::wstring_view::npos ? std::wstring_view::npos : close - 1));
        return line;
    }
    line.kind = Line::Entry;
    // The first '=' splits, so "a=b=c" has the name "a" and the value "b=c".
    const size_t eq = s.find(L'=');
    if (eq == std::wstring_view::npos) {
        line.name = s;
    } else {
        line.name = Trim(s.substr(0, eq));
        line.value = Trim(s.substr(eq + 1));
        line.hasEquals = true;
    }
    return line;
}

// Strips one pair of equal quotes, single or double. A lone quote or an unmatched pair stays,
// which is why the size must be at least 2.
std::wstring_view Unquote(std::wstring_view v) {
    if (v.size() >= 2 && (v.front() == L'"' || v.front() == L'\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

// An INI file as its lines, with what is needed to write it back the same way.
struct IniFile {
    // Line texts without their terminators; EncodeIni adds these back from crlf.
    std::vector<std::wstring> lines;
    Encoding encoding = Encoding::Ansi;
    bool crlf = true;
    bool exists = false;
    // Permission bits passed on when the file is replaced, since the replacement is a new file;
    // this default serves files that do not exist yet.
    unsigned mode = 0644;

    // Index of the first line of the first section named name, or npos.
    size_t FindSection(std::wstring_view name) const {
        // Parses the lines anew on each call, because the edit callbacks insert and erase lines
        // between calls and stored positions would go stale.
        for (size_t i = 0; i < lines.size(); ++i) {
            const Line l = ParseLine(lines[i]);
            if (l.kind == Line::Section && SameName(l.name, name)) return i;
        }
        return std::wstring::npos;
    }
    // One past the last line of the section starting at header.
    size_t SectionEnd(size_t header) const {
        size_t i = header + 1;
        while (i < lines.size() && ParseLine(lines[i]).kind != Line::Section) ++i;
        return i;
    }
};

// Where a profile file named by a Windows path lives on this system.
std::string ProfilePath(std::wstring_view name) {
    // A drive letter or a leading slash makes the path a full one. Anything else, "sub\x.ini"
    // included, lies under the "windows" settings folder.
    const bool full = (name.size() >= 2 && name[1] == L':') ||
                      (!name.empty() && (name[0] == L'\\' || name[0] == L'/'));
    // EditIni treats the empty path as failure and leaves the last error as it was set here.
    if (full) return ToFsPath(name);  // "" (last error set) when it cannot be mapped
    const std::string dir = plat::SettingsPath("windows");
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::wstring rel(name);
    for (auto& c : rel)
        if (c == L'\\') c = L'/';
    // Windows file names ignore case: an existing file of another case is the one meant.
    if (rel.find(L'/') == std::wstring::npos && !std::filesystem::exists(dir + "/" + plat::WideToUtf8(rel), ec)) {
        // An exact spelling was ruled out above, so it wins over other cases. When nothing
        // matches, the path keeps the caller's spelling, and a write creates the file under that
        // name.
        for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
            const std::wstring existing = plat::Utf8ToWide(entry.path().filename().string());
            if (SameName(existing, rel)) return entry.path().string();
        }
    }
    return dir + "/" + plat::WideToUtf8(rel);
}

// Decodes the bytes of an existing profile file into its lines.
void DecodeIni(const std::string& bytes, IniFile& ini) {
    // The byte order marks are tested first, then UTF-8 validity, and ANSI takes what is left.
    // Appends to ini.lines, so the caller passes a fresh IniFile.
    ini.exists = true;
    std::wstring text;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        ini.encoding = Encoding::Utf16Bom;
        // Two bytes per unit after the mark, low byte first; an odd last byte is left out, so 7
        // bytes give 2 units.
        std::u16string u16((bytes.size() - 2) / 2, u'\0');
        for (size_t i = 0; i < u16.size(); ++i)
            u16[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 + 2 * i]) |
                                           (static_cast<unsigned char>(bytes[3 + 2 * i]) << 8));
        text = plat::Utf16ToWide(u16);
    } else if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        ini.encoding = Encoding::Utf8Bom;
        text = plat::Utf8ToWide(std::string_view(bytes).substr(3));
    } else if (IsValidUtf8(bytes)) {
        ini.encoding = Encoding::Utf8;
        text = plat::Utf8ToWide(bytes);
    } else {
        ini.encoding = Encoding::Ansi;
        text = FromAnsi(bytes);
    }
    // The first line break decides for the whole file, so a file with mixed endings becomes
    // uniform when an edit rewrites it. Without a line break CRLF is used.
    const size_t firstLf = text.find(L'\n');
    ini.crlf = firstLf == std::wstring::npos || (firstLf > 0 && text[firstLf - 1] == L'\r');
    size_t pos = 0;
    // A final line without a break is kept, and a break at the very end adds no empty line:
    // "a\n\nb\n" gives "a", "" and "b".
    while (pos < text.size()) {
        size_t end = text.find(L'\n', pos);
        if (end == std::wstring::npos) end = text.size();
        std::wstring line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        ini.lines.push_back(std::move(line));
        pos = end + 1;
    }
}

// What a failed read of a profile file means: a missing file is an empty one (true, last
// error ERROR_FILE_NOT_FOUND); any other failure is false with the last error set.
bool MissingIni(int err) {
    // ENOTDIR means that a parent in the path is a plain file, so the profile file cannot exist
    // there either.
    if (err == ENOENT || err == ENOTDIR) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return true;
    }
    SetLastError(plat::ErrnoToWin32(err));
    return false;
}

// Reads and decodes a profile file. A missing file is an empty one (exists == false);
// false (with the last error set) when the file cannot be read.
bool LoadIni(const std::string& path, IniFile& ini) {
    // Starts from defaults so that nothing of an earlier load remains. EditIni uses this rather
    // than the cached parse, because it needs lines it may change and must see the file as it is
    // under the lock.
    ini = IniFile();
    std::string bytes;
    int err = 0;
    if (!ReadWholeFile(path, bytes, err)) return MissingIni(err);
    struct stat st;
    // Keeps the permission bits without the file type. If stat fails, the default mode stays.
    if (::stat(path.c_str(), &st) == 0) ini.mode = st.st_mode & 07777;
    DecodeIni(bytes, ini);
    return true;
}

// ---- parsed files, kept between reads ----

// A profile file read for look-ups: its lines, each parsed once, where the first section of
// each name lies, and in it the line of the first entry (with "=") of each key. The parsed
// lines point into `ini`, so a ParsedIni is never copied or moved once indexed.
struct ParsedIni {
    // The section's lines run from header + 1 up to, but not including, end.
    struct Section {
        size_t header = 0, end = 0;
        std::unordered_map<std::wstring, size_t> keys;  // folded key name -> line
    };
    // Must be filled before Index runs and left alone afterwards, because the views in parsed
    // point into its strings.
    IniFile ini;
    // Runs parallel to ini.lines: parsed[i] describes ini.lines[i].
    std::vector<Line> parsed;
    std::vector<Section> sections;                    // the first section of each name, in order
    std::unordered_map<std::wstring, size_t> byName;  // folded section name -> index in sections

    ParsedIni() = default;
    // A copy would hold views into the lines of the object it was copied from, and these would
    // dangle once that object is gone.
    ParsedIni(const ParsedIni&) = delete;
    ParsedIni& operator=(const ParsedIni&) = delete;

    // Used both when indexing and when looking up, so that names differing only in what FoldChar
    // evens out meet at the same map key.
    static std::wstring Fold(std::wstring_view name) {
        std::wstring folded(name.size(), L'\0');
        for (size_t i = 0; i < name.size(); ++i) folded[i] = FoldChar(name[i]);
        return folded;
    }
    void Index() {
        parsed.reserve(ini.lines.size());
        for (const auto& text : ini.lines) parsed.push_back(ParseLine(text));
        Section* current = nullptr;  // null outside a first section of its name
        for (size_t i = 0; i < parsed.size(); ++i) {
            const Line& l = parsed[i];
            if (l.kind == Line::Section) {
                if (current) current->end = i;
                current = nullptr;
                // emplace inserts nothing when the name is already known, which keeps the first
                // section. sections.size() is the index that the push_back below will fill.
                if (byName.emplace(Fold(l.name), sections.size()).second) {
                    sections.push_back(Section{i, parsed.size(), {}});
                    // A push_back may move the vector's elements, so the pointer is taken after
                    // it; the old one was already cleared above.
                    current = &sections.back();
                }
            } else if (current && l.kind == Line::Entry && l.hasEquals) {
                // emplace leaves an earlier entry in place, so the first of several equal keys is
                // the one that reads see.
                current->keys.emplace(Fold(l.name), i);
            }
        }
        if (current) current->end = parsed.size();
    }
    // Returns null when there is no such section. The pointer is into this object, so callers must
    // hold the ParsedIni while they use it.
    const Section* Find(std::wstring_view name) const {
        const auto it = byName.find(Fold(name));
        return it == byName.end() ? nullptr : &sections[it->second];
    }
};

// Files parsed before, by their file-system path. A file is parsed again only when it is no
// longer the file that was parsed (another inode or device, size, modification or change
// time), and a write through these functions forgets it. A file whose times lie within
// kRacySeconds of when it was read may still change without its times showing it (they
// advance in coarse steps); its bytes are kept and compared on every read until it is older.
constexpr size_t kCachedFiles = 8;
// 16 MiB, a limit per file and not for the cache as a whole. A larger file is still answered, but
// parsed again on each read.
constexpr size_t kCachedBytes = 16u << 20;
constexpr time_t kRacySeconds = 2;

// Identifies one state of a file. Inode and device catch a replacement by rename, size and times a
// change made in place.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{}, changed{};
    bool operator==(const FileStamp& o) const {
        return device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
               changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
    static FileStamp Of(const struct stat& st) {
        FileStamp f;
        f.device = st.st_dev;
        f.inode = st.st_ino;
        f.size = st.st_size;
        f.modified = st.st_mtim;
        f.changed = st.st_ctim;
        return f;
    }
    // Whether the file's times are too close to `readAt` to tell a later change.
    bool RacyAt(const timespec& readAt) const {
        // Compares whole seconds, so doubt falls on the racy side. A file changed at 100.9 and
        // read at 102.1 is racy (100 + 2 >= 102); read at 103.0 it is not. A time in the future
        // counts as racy too.
        const time_t latest = modified.tv_sec > changed.tv_sec ? modified.tv_sec : changed.tv_sec;
        return latest + kRacySeconds >= readAt.tv_sec;
    }
};

// Copying an entry shares the bytes and the parse instead of duplicating them, and a reader's
// parse stays alive after the entry is evicted.
struct CachedIni {
    std::string path;
    FileStamp stamp;
    // Null means that a matching stamp alone proves the file unchanged.
    std::shared_ptr<const std::string> bytes;  // kept while the stamp is racy
    std::shared_ptr<const ParsedIni> parsed;
    // Value of g_cacheClock at the last use; the smallest one marks the entry to evict.
    uint64_t used = 0;
};

// Guards g_cache and g_cacheClock. It is not held while a file is read or parsed, so a slow file
// does not hold up look-ups of others.
std::mutex g_cacheLock;
std::vector<CachedIni> g_cache;
uint64_t g_cacheClock = 0;
std::atomic<uint64_t> g_parses{0};

// KeepParsed leaves at most one entry per path, so nothing is missed when the element that slides
// into the erased place is passed over.
void ForgetParsed(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_cacheLock);
    for (size_t i = 0; i < g_cache.size(); ++i)
        if (g_cache[i].path == path) g_cache.erase(g_cache.begin() + static_cast<long>(i));
}

// Replaces the entry of the same path, whatever its stamp, or else adds one, evicting the least
// recently used entry when the cache is full.
void KeepParsed(CachedIni entry) {
    std::lock_guard<std::mutex> lock(g_cacheLock);
    entry.used = ++g_cacheClock;
    for (auto& e : g_cache) {
        if (e.path == entry.path) {
            e = std::move(entry);
            return;
        }
    }
    if (g_cache.size() >= kCachedFiles) {
        size_t oldest = 0;
        for (size_t i = 1; i < g_cache.size(); ++i)
            if (g_cache[i].used < g_cache[oldest].used) oldest = i;
        g_cache.erase(g_cache.begin() + static_cast<long>(oldest));
    }
    g_cache.push_back(std::move(entry));
}

// Reads from the descriptor's current position to the end. It works on a descriptor and not on a
// path so that the bytes come from the very file that ReadParsed took the stamp of.
bool ReadFd(int fd, std::string& out, int& err) {
    out.clear();
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            // A signal that interrupts the read is no failure; the read is simply repeated.
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        if (n == 0) return true;
        out.append(buf, static_cast<size_t>(n));
    }
}

// The parsed file at `path`, from an earlier read when the file is unchanged. A missing or
// unreadable file gives an empty one, with the last error as LoadIni sets it.
std::shared_ptr<const ParsedIni> ReadParsed(const std::string& path) {
    // One shared empty file stands for missing and unreadable ones, so callers never get a null
    // pointer and their look-ups fall through to the default.
    static const auto kEmpty = std::make_shared<const ParsedIni>();
    // Stamp and content are both taken through this one descriptor. If a writer renames a new file
    // over the path meanwhile, they still belong together.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        MissingIni(errno);
        return kEmpty;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        // Saved first because close may overwrite errno.
        const int err = errno;
        ::close(fd);
        MissingIni(err);
        return kEmpty;
    }
    const FileStamp stamp = FileStamp::Of(st);
    timespec readAt{};
    // Taken before the content is read. An earlier time can only make RacyAt say yes more often,
    // never hide a racy file.
    clock_gettime(CLOCK_REALTIME, &readAt);
    CachedIni known;
    {
        std::lock_guard<std::mutex> lock(g_cacheLock);
        for (auto& e : g_cache) {
            if (e.path != path || !(e.stamp == stamp)) continue;
            e.used = ++g_cacheClock;
            // Without kept bytes the stamp is enough, and the answer comes back without reading
            // the file.
            if (!e.bytes) {
                ::close(fd);
                return e.parsed;
            }
            // The copy keeps bytes and parse alive, so the lock can go before the file is read and
            // compared.
            known = e;
        }
    }
    std::string bytes;
    int err = 0;
    const bool read = ReadFd(fd, bytes, err);
    // False when the file changed while it was being read. The parse made from such bytes is still
    // returned, but not cached, since the stamp may not describe it.
    const bool same = read && ::fstat(fd, &st) == 0 && FileStamp::Of(st) == stamp &&
                      bytes.size() == static_cast<size_t>(stamp.size);
    ::close(fd);
    if (!read) {
        MissingIni(err);
        return kEmpty;
    }
    const bool racy = stamp.RacyAt(readAt);
    // known was filled only from an entry that has bytes, so a non-null parsed also means that
    // bytes may be dereferenced.
    if (known.parsed && same && bytes == *known.bytes) {
        // A racy file read again unchanged: its parse stands, and once its times are old
        // enough its bytes are no longer kept.
        if (!racy) {
            known.bytes.reset();
            KeepParsed(known);
        }
        return known.parsed;
    }
    // Heap-allocated and indexed in place before it is shared as const, so readers need no lock.
    // Two threads may parse the same file at once; the later KeepParsed then replaces the earlier
    // entry.
    auto parsed = std::make_shared<ParsedIni>();
    DecodeIni(bytes, parsed->ini);
    parsed->Index();
    g_parses.fetch_add(1, std::memory_order_relaxed);
    if (same && bytes.size() <= kCachedBytes) {
        CachedIni entry;
        entry.path = path;
        entry.stamp = stamp;
        // Moves the bytes away, so they must not be used below this point. The parse does not need
        // them, as it has its own decoded lines.
        if (racy) entry.bytes = std::make_shared<const std::string>(std::move(bytes));
        entry.parsed = parsed;
        KeepParsed(std::move(entry));
    }
    return parsed;
}

// Every line gets a terminator, the last one included, so a file that lacked its final line break
// gains one when rewritten.
std::string EncodeIni(const IniFile& ini) {
    std::wstring text;
    for (const auto& line : ini.lines) {
        text += line;
        text += ini.crlf ? L"\r\n" : L"\n";
    }
    Encoding enc = ini.encoding;
    // A new file is written as ANSI unless the text does not survive the round trip through it;
    // then it becomes UTF-16 with a mark. An existing file keeps its encoding.
    if (!ini.exists && enc == Encoding::Ansi && FromAnsi(ToAnsi(text)) != text) enc = Encoding::Utf16Bom;
    switch (enc) {
        case Encoding::Utf16Bom: {
            const std::u16string u16 = plat::WideToUtf16(text);
            std::string out = "\xFF\xFE";
            // Low byte first, to agree with the FF FE mark and with how DecodeIni reads the units.
            for (char16_t c : u16) {
                out += static_cast<char>(c & 0xFF);
                out += static_cast<char>(c >> 8);
            }
            return out;
        }
        case Encoding::Utf8Bom: return "\xEF\xBB\xBF" + plat::WideToUtf8(text);
        case Encoding::Utf8: return plat::WideToUtf8(text);
        case Encoding::Ansi: break;
    }
    return ToAnsi(text);
}

// Runs edit on the file's current content under the file's lock and writes the result
// back when edit returns true and changed something.
BOOL EditIni(const std::wstring& fileName, const std::function<bool(IniFile&)>& edit) {
    const std::string path = ProfilePath(fileName);
    if (path.empty()) return FALSE;
    const std::string lockDir = plat::SettingsPath("locks");
    std::error_code ec;
    std::filesystem::create_directories(lockDir, ec);
    char lockName[64];
    // The lock lives in a file of its own because the profile file is replaced by rename, and a
    // lock on it would stay with the old inode. Its name comes from a hash of the path; two paths
    // with the same hash merely wait for each other.
    std::snprintf(lockName, sizeof lockName, "/profile-%016zx.lock", std::hash<std::string>()(path));
    int err = 0;
    const int lockFd = LockFile(lockDir + lockName, kLockTimeoutMs, err);
    if (lockFd < 0) return plat::Fail(err == EWOULDBLOCK ? ERROR_LOCK_VIOLATION : plat::ErrnoToWin32(err));
    BOOL ok = FALSE;
    IniFile ini;
    // A missing file loads as an empty one and goes on to the edit. Any other read failure skips
    // the edit and returns FALSE with the last error from LoadIni, but still releases the lock
    // below.
    if (LoadIni(path, ini)) {
        const std::vector<std::wstring> before = ini.lines;
        if (edit(ini)) {
            ok = TRUE;
            // An edit that changes nothing writes nothing, so the file's times stay and deleting
            // from a missing file does not create it.
            if (ini.lines != before || (!ini.exists && !ini.lines.empty())) {
                if (!ReplaceFileDurably(path, EncodeIni(ini), err, ini.mode)) {
                    ok = plat::Fail(err == ENOENT || err == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                                    : plat::ErrnoToWin32(err));
                }
            }
        }
    }
    // Whatever was written, the next read parses the file afresh.
    ForgetParsed(path);
    UnlockFile(lockFd);
    // Clears the ERROR_FILE_NOT_FOUND that LoadIni leaves behind when the call has just created
    // the file.
    if (ok) SetLastError(ERROR_SUCCESS);
    return ok;
}

// ---- reading ----

// The text GetPrivateProfileString answers with, before it is fitted to the buffer.
struct Answer {
    // Owns its characters, so it outlives the parse it came from. In a list each name brings its
    // own NUL, and FitAnswer adds the closing one.
    std::wstring text;
    bool list = false;  // NUL-separated names
};

// Without a section it lists the section names, without a key the key names of the section, and
// with both it gives the value. The default plays a part only in the last case; a missing section
// gives an empty key list.
Answer Lookup(const ParsedIni& file, const std::optional<std::wstring>& section,
              const std::optional<std::wstring>& key, const std::optional<std::wstring>& def) {
    Answer a;
    if (!section) {
        a.list = true;
        for (const auto& s : file.sections) {
            a.text.append(file.parsed[s.header].name);
            a.text += L'\0';
        }
        return a;
    }
    const ParsedIni::Section* found = file.Find(*section);
    if (!key) {
        a.list = true;
        if (!found) return a;
        std::vector<std::wstring_view> seen;
        for (size_t i = found->header + 1; i < found->end; ++i) {
            const Line& l = file.parsed[i];
            // Lines without '=' are listed as keys here, although a look-up of their value falls
            // back to the default, because Index records only entries with '='.
            if (l.kind != Line::Entry) continue;
            bool dup = false;
            for (auto s : seen) dup = dup || SameName(s, l.name);
            if (dup) continue;
            seen.push_back(l.name);
            a.text.append(l.name);
            a.text += L'\0';
        }
        return a;
    }
    if (found) {
        const auto it = found->keys.find(ParsedIni::Fold(*key));
        if (it != found->keys.end()) {
            // A key stored as "k=" answers with empty text, not with the default.
            a.text = Unquote(file.parsed[it->second].value);
            return a;
        }
    }
    // The default loses its trailing blanks but keeps leading ones and quotes; a null default acts
    // as an empty string.
    std::wstring_view d = def ? std::wstring_view(*def) : std::wstring_view();
    while (!d.empty() && IsBlank(d.back())) d.remove_suffix(1);
    a.text = d;
    return a;
}

// Fits an answer into the caller's buffer with Windows' return values: the characters
// copied without the terminator; nSize - 1 for a cut value, nSize - 2 for a cut list.
template <class C>
DWORD FitAnswer(const std::basic_string<C>& text, bool list, C* out, DWORD size) {
    // size counts units of C, terminator included.
    if (!out || size == 0) return 0;
    if (!list) {
        // Leaves room for the terminator: "hello" in a buffer of 4 copies "hel" and returns 3, and
        // in a buffer of 6 it fits and returns 5.
        const size_t n = text.size() < size ? text.size() : size - 1;
        std::memcpy(out, text.data(), n * sizeof(C));
        out[n] = 0;
        return static_cast<DWORD>(n);
    }
    // The list "a", "b" is 4 units with its NULs. A buffer of 5 takes it with the closing NUL and
    // returns 4; a buffer of 4 gets the first 2 units and two NULs and returns 2.
    if (text.size() + 1 <= size) {
        std::memcpy(out, text.data(), text.size() * sizeof(C));
        out[text.size()] = 0;
        // An empty list also ends in two NULs where there is room, so callers that scan for the
        // double NUL stop inside the buffer.
        if (text.empty() && size >= 2) out[1] = 0;
        return static_cast<DWORD>(text.size());
    }
    // Keeps size - 2 below from wrapping around for a buffer of one unit.
    if (size < 2) {
        out[0] = 0;
        return 0;
    }
    std::memcpy(out, text.data(), (size - 2) * sizeof(C));
    out[size - 2] = 0;
    out[size - 1] = 0;
    return size - 2;
}

using Opt = std::optional<std::wstring>;
// Null and empty strings stay distinct: a null section or key asks for a list or a deletion, while
// "" is looked for as a name.
Opt W(LPCWSTR s) { return s ? Opt(s) : std::nullopt; }
Opt A(LPCSTR s) { return s ? Opt(FromAnsi(s)) : std::nullopt; }

// Fills out in either case. Without a file name the look-up runs on an empty file, so the caller
// still receives its default, and false reports the invalid parameter.
bool ReadAnswer(const Opt& file, const Opt& section, const Opt& key, const Opt& def, Answer& out) {
    if (!file) {
        SetLastError(ERROR_INVALID_PARAMETER);
        out = Lookup(ParsedIni(), section, key, def);
        return false;
    }
    out = Lookup(*ReadParsed(ProfilePath(*file)), section, key, def);
    return true;
}

DWORD GetStringImpl(const Opt& section, const Opt& key, const Opt& def, LPWSTR out, DWORD size,
                    const Opt& file) {
    if (!out || size == 0) return 0;
    Answer a;
    ReadAnswer(file, section, key, def, a);
    return FitAnswer(a.text, a.list, out, size);
}

// Converts to ANSI before fitting, so that the buffer size, the cut and the returned count are all
// in bytes.
DWORD GetStringImplA(const Opt& section, const Opt& key, const Opt& def, LPSTR out, DWORD size,
                     const Opt& file) {
    if (!out || size == 0) return 0;
    Answer a;
    ReadAnswer(file, section, key, def, a);
    return FitAnswer(ToAnsi(a.text), a.list, out, size);
}

// Reads a decimal number the lenient way: optional blanks, an optional sign, then digits up to the
// first other character. "12abc" gives 12, and "0x10" gives 0.
UINT GetIntImpl(const Opt& section, const Opt& key, INT def, const Opt& file) {
    if (!section || !key) return static_cast<UINT>(def);
    Answer a;
    // The empty default makes a missing key end at the no-digit test below, which returns def.
    ReadAnswer(file, section, key, std::wstring(), a);
    std::wstring_view s = a.text;
    size_t i = 0;
    while (i < s.size() && IsBlank(s[i])) ++i;
    bool negative = false;
    // Steps past either sign and remembers only the minus.
    if (i < s.size() && (s[i] == L'-' || s[i] == L'+')) negative = s[i++] == L'-';
    if (i >= s.size() || s[i] < L'0' || s[i] > L'9') return static_cast<UINT>(def);
    uint32_t v = 0;
    // Unsigned arithmetic wraps modulo 2^32 instead of overflowing: 4294967297 gives 1.
    for (; i < s.size() && s[i] >= L'0' && s[i] <= L'9'; ++i) v = v * 10u + static_cast<uint32_t>(s[i] - L'0');
    // "-5" gives 4294967291, which is -5 once the caller takes it as an INT.
    return negative ? 0u - v : v;
}

// "key=value" lines of a section, NUL-separated.
DWORD GetSectionImpl(const Opt& section, LPWSTR outW, LPSTR outA, DWORD size, const Opt& file) {
    // Exactly one of outW and outA is passed by the exported functions; the one that is set
    // selects the character type of the answer.
    if ((!outW && !outA) || size == 0) return 0;
    std::wstring text;
    if (section && file) {
        const std::shared_ptr<const ParsedIni> ini = ReadParsed(ProfilePath(*file));
        if (const ParsedIni::Section* found = ini->Find(*section)) {
            for (size_t i = found->header + 1; i < found->end; ++i) {
                const Line& l = ini->parsed[i];
                // Leaves out comments and blank lines. Unlike the key list in Lookup, repeated
                // keys all appear, and values keep their quotes.
                if (l.kind != Line::Entry) continue;
                text.append(l.name);
                if (l.hasEquals) {
                    text += L'=';
                    text.append(l.value);
                }
                text += L'\0';
            }
        }
    } else {
        // Falls through with empty text, so the caller's buffer still gets a properly ended empty
        // list.
        SetLastError(ERROR_INVALID_PARAMETER);
    }
    if (outW) return FitAnswer(text, true, outW, size);
    return FitAnswer(ToAnsi(text), true, outA, size);
}

// ---- writing ----

std::wstring EntryLine(std::wstring_view key, std::wstring_view value) {
    std::wstring s(key);
    s += L'=';
    s += value;
    return s;
}

// Applied to values and whole entry lines as well as to names.
bool ValidName(std::wstring_view s) { return s.find_first_of(L"\r\n") == std::wstring_view::npos; }

// A null key deletes the section, a null value deletes the key. ']' in a section name and '=' in a
// key are refused because ParseLine would cut the name there, and the entry could not be found
// again.
BOOL WriteStringImpl(const Opt& section, const Opt& key, const Opt& value, const Opt& file) {
    if (!file) return plat::Fail(ERROR_INVALID_PARAMETER);
    if (!section) {
        // (null, null, null) asks to flush held-back writes; every write is made at once.
        if (!key && !value) return TRUE;
        return plat::Fail(ERROR_INVALID_PARAMETER);
    }
    // A line break would let a value add lines (and so keys or sections) of its own.
    if (!ValidName(*section) || (key && !ValidName(*key)) || (value && !ValidName(*value)) ||
        section->find(L']') != std::wstring::npos || (key && key->find(L'=') != std::wstring::npos))
        return plat::Fail(ERROR_INVALID_PARAMETER);
    return EditIni(*file, [&](IniFile& ini) {
        if (!key) {
            // Remove every section of that name, header to the next header.
            for (size_t h; (h = ini.FindSection(*section)) != std::wstring::npos;)
                ini.lines.erase(ini.lines.begin() + h, ini.lines.begin() + ini.SectionEnd(h));
            // Also the result when no such section existed; EditIni then sees unchanged lines and
            // writes nothing.
            return true;
        }
        size_t header = ini.FindSection(*section);
        if (header == std::wstring::npos) {
            if (!value) return true;
            ini.lines.push_back(L"[" + *section + L"]");
            ini.lines.push_back(EntryLine(*key, *value));
            return true;
        }
        size_t end = ini.SectionEnd(header);
        // Last line of the section that is not blank. It starts at the header, so a new key in an
        // empty section goes right below it.
        size_t lastEntry = header;
        bool replaced = false;
        for (size_t i = header + 1; i < end;) {
            const Line l = ParseLine(ini.lines[i]);
            // A bare line holding just the key counts as a copy too, so it is deleted or turned
            // into "key=value" like the others.
            if (l.kind == Line::Entry && SameName(l.name, *key)) {
                if (!value) {
                    // Every copy goes, or deleting would bring a shadowed duplicate to light.
                    ini.lines.erase(ini.lines.begin() + i);
                    // The next line has moved into index i, so end shrinks and i stays.
                    --end;
                    continue;
                }
                if (!replaced) {
                    // EntryLine builds the new string before the assignment destroys the text that
                    // l.name points into. After this line l.name and l.value must not be used;
                    // l.kind is a plain value and still good.
                    ini.lines[i] = EntryLine(l.name, *value);  // the stored spelling of the key stays
                    replaced = true;
                }
            }
            if (l.kind == Line::Entry || l.kind == Line::Other) {
                if (!Trim(ini.lines[i]).empty()) lastEntry = i;
            }
            ++i;
        }
        // Puts a new key above the blank lines that separate sections. With "[A]", "x=1", "",
        // "[B]" lastEntry is 1, and the key is inserted at index 2, before the blank line.
        if (value && !replaced) ini.lines.insert(ini.lines.begin() + lastEntry + 1, EntryLine(*key, *value));
        return true;
    });
}

// Replaces the whole content of a section. An absent list removes the section, while an empty list
// keeps its header and comments but drops its entries.
BOOL WriteSectionImpl(const Opt& section, const std::optional<std::vector<std::wstring>>& entries, const Opt& file) {
    if (!file || !section) return plat::Fail(ERROR_INVALID_PARAMETER);
    if (!ValidName(*section) || section->find(L']') != std::wstring::npos) return plat::Fail(ERROR_INVALID_PARAMETER);
    if (!entries) return WriteStringImpl(section, std::nullopt, std::nullopt, file);
    for (const auto& e : *entries)
        if (!ValidName(e)) return plat::Fail(ERROR_INVALID_PARAMETER);
    return EditIni(*file, [&](IniFile& ini) {
        size_t header = ini.FindSection(*section);
        if (header == std::wstring::npos) {
            ini.lines.push_back(L"[" + *section + L"]");
            for (const auto& e : *entries) ini.lines.push_back(e);
            return true;
        }
        // Replace the entries of the first section; comments in it stay.
        const size_t end = ini.SectionEnd(header);
        // Comment and blank lines, copied out because the section's body is erased as one block
        // below; they end up after the new entries.
        std::vector<std::wstring> kept;
        for (size_t i = header + 1; i < end; ++i)
            if (ParseLine(ini.lines[i]).kind != Line::Entry) kept.push_back(ini.lines[i]);
        std::vector<std::wstring> body = *entries;
        body.insert(body.end(), kept.begin(), kept.end());
        // Erasing before inserting keeps end valid, since it was computed on the old lines. Later
        // sections, also those of the same name, are untouched.
        ini.lines.erase(ini.lines.begin() + header + 1, ini.lines.begin() + end);
        ini.lines.insert(ini.lines.begin() + header + 1, body.begin(), body.end());
        return true;
    });
}

// Splits a list of NUL-terminated strings that ends with an empty one: "a=1", "b=2" and a further
// NUL give two items. A null pointer gives no list, which WriteSectionImpl takes as a request to
// delete.
template <class C>
std::optional<std::vector<std::wstring>> SplitList(const C* list) {
    if (!list) return std::nullopt;
    std::vector<std::wstring> out;
    for (const C* p = list; *p;) {
        std::basic_string<C> item(p);
        // Counted in units of C before any conversion, because the wide text may differ in length
        // from the ANSI bytes.
        p += item.size() + 1;
        if constexpr (sizeof(C) == 1) out.push_back(FromAnsi(item));
        else out.push_back(item);
    }
    return out;
}

// Decodes what WriteStructImpl stored: two hex digits per byte and a checksum byte at the end. The
// caller's buffer is written only after length, digits and checksum have all passed.
BOOL GetStructImpl(const Opt& section, const Opt& key, LPVOID data, UINT size, const Opt& file) {
    if (!section || !key || !file || (!data && size)) return plat::Fail(ERROR_INVALID_PARAMETER);
    Answer a;
    ReadAnswer(file, section, key, std::wstring(), a);
    // The extra 1 is the checksum byte, so a struct of 2 bytes needs 6 digits. A missing key reads
    // as empty text and fails here as well.
    if (a.text.size() != (static_cast<size_t>(size) + 1) * 2) return plat::Fail(ERROR_INVALID_DATA);
    std::vector<BYTE> bytes(size + 1);
    for (size_t i = 0; i < bytes.size(); ++i) {
        auto digit = [](wchar_t c) -> int {
            if (c >= L'0' && c <= L'9') return c - L'0';
            if (c >= L'A' && c <= L'F') return c - L'A' + 10;
            if (c >= L'a' && c <= L'f') return c - L'a' + 10;
            return -1;
        };
        const int h = digit(a.text[2 * i]), l = digit(a.text[2 * i + 1]);
        if (h < 0 || l < 0) return plat::Fail(ERROR_INVALID_DATA);
        bytes[i] = static_cast<BYTE>(h * 16 + l);
    }
    BYTE sum = 0;
    for (UINT i = 0; i < size; ++i) sum = static_cast<BYTE>(sum + bytes[i]);
    // The sum is kept modulo 256 in a BYTE, just as it was when written: 01 and FF add up to 00.
    if (sum != bytes[size]) return plat::Fail(ERROR_INVALID_DATA);
    // data may be null when size is 0, and memcpy must not be given a null pointer.
    if (size) std::memcpy(data, bytes.data(), size);
    return TRUE;
}

// Encodes the bytes as text so that they can live in an INI value. Null data deletes the key
// instead.
BOOL WriteStructImpl(const Opt& section, const Opt& key, LPVOID data, UINT size, const Opt& file) {
    if (!section || !key || !file) return plat::Fail(ERROR_INVALID_PARAMETER);
    if (!data) return WriteStringImpl(section, key, std::nullopt, file);
    static const wchar_t* hex = L"0123456789ABCDEF";
    std::wstring text;
    BYTE sum = 0;
    const BYTE* p = static_cast<const BYTE*>(data);
    // Runs one round more than there are bytes; the extra round writes the checksum. The bytes 01
    // FF become "01FF00".
    for (UINT i = 0; i <= size; ++i) {
        const BYTE b = i < size ? p[i] : sum;
        if (i < size) sum = static_cast<BYTE>(sum + b);
        text += hex[b >> 4];
        text += hex[b & 15];
    }
    return WriteStringImpl(section, key, text, file);
}

// A bare file name, so ProfilePath places it in the "windows" settings folder.
const Opt kWinIni = std::wstring(L"win.ini");

}  // namespace

// Counts files parsed by ReadParsed. Cache hits and the loads made by EditIni do not add to it.
uint64_t plat::ProfileFileParses() { return g_parses.load(std::memory_order_relaxed); }

// nSize and the returned length count wchar_t units; in the A variants they count bytes.
DWORD GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault,
                               LPWSTR lpReturnedString, DWORD nSize, LPCWSTR lpFileName) {
    return GetStringImpl(W(lpAppName), W(lpKeyName), W(lpDefault), lpReturnedString, nSize, W(lpFileName));
}
DWORD GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault,
                               LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName) {
    return GetStringImplA(A(lpAppName), A(lpKeyName), A(lpDefault), lpReturnedString, nSize, A(lpFileName));
}
UINT GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault, LPCWSTR lpFileName) {
    return GetIntImpl(W(lpAppName), W(lpKeyName), nDefault, W(lpFileName));
}
UINT GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault, LPCSTR lpFileName) {
    return GetIntImpl(A(lpAppName), A(lpKeyName), nDefault, A(lpFileName));
}
DWORD GetPrivateProfileSectionW(LPCWSTR lpAppName, LPWSTR lpReturnedString, DWORD nSize, LPCWSTR lpFileName) {
    return GetSectionImpl(W(lpAppName), lpReturnedString, nullptr, nSize, W(lpFileName));
}
DWORD GetPrivateProfileSectionA(LPCSTR lpAppName, LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName) {
    return GetSectionImpl(A(lpAppName), nullptr, lpReturnedString, nSize, A(lpFileName));
}
// A null section makes Lookup list the section names, each one once even if the file repeats it.
DWORD GetPrivateProfileSectionNamesW(LPWSTR lpszReturnBuffer, DWORD nSize, LPCWSTR lpFileName) {
    return GetStringImpl(std::nullopt, std::nullopt, std::nullopt, lpszReturnBuffer, nSize, W(lpFileName));
}
DWORD GetPrivateProfileSectionNamesA(LPSTR lpszReturnBuffer, DWORD nSize, LPCSTR lpFileName) {
    return GetStringImplA(std::nullopt, std::nullopt, std::nullopt, lpszReturnBuffer, nSize, A(lpFileName));
}
BOOL WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString, LPCWSTR lpFileName) {
    return WriteStringImpl(W(lpAppName), W(lpKeyName), W(lpString), W(lpFileName));
}
BOOL WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString, LPCSTR lpFileName) {
    return WriteStringImpl(A(lpAppName), A(lpKeyName), A(lpString), A(lpFileName));
}
// lpString must end with two NULs, as SplitList reads on until it meets an empty string.
BOOL WritePrivateProfileSectionW(LPCWSTR lpAppName, LPCWSTR lpString, LPCWSTR lpFileName) {
    return WriteSectionImpl(W(lpAppName), SplitList(lpString), W(lpFileName));
}
BOOL WritePrivateProfileSectionA(LPCSTR lpAppName, LPCSTR lpString, LPCSTR lpFileName) {
    return WriteSectionImpl(A(lpAppName), SplitList(lpString), A(lpFileName));
}
// uSizeStruct is the size of the caller's data alone; the stored text is one byte longer for the
// checksum.
BOOL GetPrivateProfileStructW(LPCWSTR lpszSection, LPCWSTR lpszKey, LPVOID lpStruct, UINT uSizeStruct, LPCWSTR szFile) {
    return GetStructImpl(W(lpszSection), W(lpszKey), lpStruct, uSizeStruct, W(szFile));
}
BOOL GetPrivateProfileStructA(LPCSTR lpszSection, LPCSTR lpszKey, LPVOID lpStruct, UINT uSizeStruct, LPCSTR szFile) {
    return GetStructImpl(A(lpszSection), A(lpszKey), lpStruct, uSizeStruct, A(szFile));
}
BOOL WritePrivateProfileStructW(LPCWSTR lpszSection, LPCWSTR lpszKey, LPVOID lpStruct, UINT uSizeStruct, LPCWSTR szFile) {
    return WriteStructImpl(W(lpszSection), W(lpszKey), lpStruct, uSizeStruct, W(szFile));
}
BOOL WritePrivateProfileStructA(LPCSTR lpszSection, LPCSTR lpszKey, LPVOID lpStruct, UINT uSizeStruct, LPCSTR szFile) {
    return WriteStructImpl(A(lpszSection), A(lpszKey), lpStruct, uSizeStruct, A(szFile));
}

// The calls from here on take no file name and work on win.ini through the same functions, cache
// and locking as the private ones.
DWORD GetProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault, LPWSTR lpReturnedString, DWORD nSize) {
    return GetStringImpl(W(lpAppName), W(lpKeyName), W(lpDefault), lpReturnedString, nSize, kWinIni);
}
DWORD GetProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPSTR lpReturnedString, DWORD nSize) {
    return GetStringImplA(A(lpAppName), A(lpKeyName), A(lpDefault), lpReturnedString, nSize, kWinIni);
}
UINT GetProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault) {
    return GetIntImpl(W(lpAppName), W(lpKeyName), nDefault, kWinIni);
}
UINT GetProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault) {
    return GetIntImpl(A(lpAppName), A(lpKeyName), nDefault, kWinIni);
}
BOOL WriteProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString) {
    return WriteStringImpl(W(lpAppName), W(lpKeyName), W(lpString), kWinIni);
}
BOOL WriteProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString) {
    return WriteStringImpl(A(lpAppName), A(lpKeyName), A(lpString), kWinIni);
}

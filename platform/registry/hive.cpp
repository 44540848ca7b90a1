#include "platform/registry/hive.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>
#include <unordered_set>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/settings.h"
#include "platform/kernel/atomicfile.h"
#include "platform/registry/regtext.h"

namespace plat::regimpl {

namespace {

constexpr std::string_view kHeader = "DVDSUITE-REGISTRY-HIVE 1";

// ---- escaping ----

void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Key names escape '\\' too, since it separates them in a key line.
void AppendEscaped(std::string& out, std::wstring_view text, bool keyName = false) {
    static const char* hex = "0123456789ABCDEF";
    for (wchar_t wc : text) {
        const uint32_t c = static_cast<uint32_t>(wc);
        if (c < 0x20 || c == 0x7F || c == '%' || c == '"' || c == ']' || (keyName && c == '\\')) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else if (c < 0x80 || (c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF))) {
            AppendUtf8(out, c);
        } else {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%%{%X}", c);
            out += buf;
        }
    }
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes one UTF-8 sequence; false on an invalid one.
bool DecodeUtf8(std::string_view s, size_t& i, uint32_t& c) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    int n;
    if (b0 < 0x80) { c = b0; ++i; return true; }
    if ((b0 & 0xE0) == 0xC0) { n = 1; c = b0 & 0x1F; }
    else if ((b0 & 0xF0) == 0xE0) { n = 2; c = b0 & 0x0F; }
    else if ((b0 & 0xF8) == 0xF0) { n = 3; c = b0 & 0x07; }
    else return false;
    for (int k = 1; k <= n; ++k) {
        if (i + k >= s.size()) return false;
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return false;
        c = (c << 6) | (b & 0x3F);
    }
    i += n + 1;
    return true;
}

// Reverses AppendEscaped on s (which holds no unescaped terminator).
bool Unescape(std::string_view s, std::wstring& out) {
    out.clear();
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] == '%') {
            if (i + 1 < s.size() && s[i + 1] == '{') {
                const size_t close = s.find('}', i + 2);
                if (close == std::string_view::npos || close == i + 2 || close - i - 2 > 8) return false;
                uint32_t c = 0;
                for (size_t k = i + 2; k < close; ++k) {
                    const int d = HexDigit(s[k]);
                    if (d < 0) return false;
                    c = (c << 4) | static_cast<uint32_t>(d);
                }
                out += static_cast<wchar_t>(c);
                i = close + 1;
                continue;
            }
            if (i + 2 >= s.size()) return false;
            const int h = HexDigit(s[i + 1]), l = HexDigit(s[i + 2]);
            if (h < 0 || l < 0) return false;
            out += static_cast<wchar_t>(h * 16 + l);
            i += 3;
            continue;
        }
        uint32_t c;
        if (!DecodeUtf8(s, i, c)) return false;
        out += static_cast<wchar_t>(c);
    }
    return true;
}

std::string HexBytes(const std::vector<BYTE>& data) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(data.size() * 2);
    for (BYTE b : data) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

bool ParseHexBytes(std::string_view s, std::vector<BYTE>& out) {
    if (s.size() % 2) return false;
    out.clear();
    out.reserve(s.size() / 2);
    for (size_t i = 0; i < s.size(); i += 2) {
        const int h = HexDigit(s[i]), l = HexDigit(s[i + 1]);
        if (h < 0 || l < 0) return false;
        out.push_back(static_cast<BYTE>(h * 16 + l));
    }
    return true;
}

bool ParseUnsigned(std::string_view s, int base, uint64_t& v) {
    if (s.empty() || s.size() > 20) return false;
    v = 0;
    for (char ch : s) {
        const int d = HexDigit(ch);
        if (d < 0 || d >= base) return false;
        const uint64_t next = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        if (next / static_cast<uint64_t>(base) != v && v != 0) return false;
        v = next;
    }
    return true;
}

struct TypeName {
    DWORD type;
    const char* name;
};
constexpr TypeName kTypeNames[] = {{0, "none"},     {1, "sz"},     {2, "expand_sz"},
                                   {3, "binary"},   {4, "dword"},  {5, "dword_be"},
                                   {6, "link"},     {7, "multi_sz"}, {11, "qword"}};

std::string TypeToken(DWORD type) {
    for (const auto& t : kTypeNames)
        if (t.type == type) return t.name;
    return "type" + std::to_string(type);
}

bool ParseTypeToken(std::string_view s, DWORD& type) {
    for (const auto& t : kTypeNames)
        if (s == t.name) {
            type = t.type;
            return true;
        }
    uint64_t v;
    if (s.substr(0, 4) == "type" && ParseUnsigned(s.substr(4), 10, v) && v <= 0xFFFFFFFFu) {
        type = static_cast<DWORD>(v);
        return true;
    }
    return false;
}

bool IsStringType(DWORD type) { return type == 1 || type == 2 || type == 7; }

void AppendValue(std::string& out, const Value& v) {
    if (v.name.empty()) {
        out += '@';
    } else {
        out += '"';
        AppendEscaped(out, v.name);
        out += '"';
    }
    out += '=';
    out += TypeToken(v.type);
    out += ':';
    const size_t n = v.data.size();
    if (IsStringType(v.type) && n >= sizeof(wchar_t) && n % sizeof(wchar_t) == 0) {
        std::wstring text(n / sizeof(wchar_t), L'\0');
        std::memcpy(text.data(), v.data.data(), n);
        if (text.back() == L'\0') {
            text.pop_back();
            out += '"';
            AppendEscaped(out, text);
            out += "\"\n";
            return;
        }
    }
    if ((v.type == 4 && n == 4) || (v.type == 11 && n == 8)) {
        uint64_t x = 0;
        for (size_t i = 0; i < n; ++i) x |= static_cast<uint64_t>(v.data[i]) << (8 * i);
        char buf[24];
        std::snprintf(buf, sizeof buf, n == 4 ? "%08llx\n" : "%016llx\n",
                      static_cast<unsigned long long>(x));
        out += buf;
        return;
    }
    out += "hex:";
    out += HexBytes(v.data);
    out += '\n';
}

void AppendKey(std::string& out, const Key& key, const std::string& path) {
    out += '[';
    out += path;
    out += "] id=" + std::to_string(key.id) + " time=" + std::to_string(key.lastWrite) + "\n";
    for (const auto& v : key.values) AppendValue(out, v);
    for (const auto& sub : key.subkeys) {
        std::string subPath = path;
        if (!subPath.empty()) subPath += '\\';
        AppendEscaped(subPath, sub->name, true);
        AppendKey(out, *sub, subPath);
    }
}

bool ParseValueLine(std::string_view line, Value& v) {
    size_t pos;
    if (line[0] == '@') {
        v.name.clear();
        pos = 1;
    } else {
        const size_t close = line.find('"', 1);
        if (close == std::string_view::npos || !Unescape(line.substr(1, close - 1), v.name) ||
            v.name.empty())
            return false;
        pos = close + 1;
    }
    if (pos >= line.size() || line[pos] != '=') return false;
    ++pos;
    const size_t colon = line.find(':', pos);
    if (colon == std::string_view::npos || !ParseTypeToken(line.substr(pos, colon - pos), v.type))
        return false;
    std::string_view data = line.substr(colon + 1);
    if (data.substr(0, 4) == "hex:") return ParseHexBytes(data.substr(4), v.data);
    if (IsStringType(v.type)) {
        if (data.size() < 2 || data.front() != '"' || data.back() != '"') return false;
        std::wstring text;
        if (!Unescape(data.substr(1, data.size() - 2), text)) return false;
        text.push_back(L'\0');
        v.data.resize(text.size() * sizeof(wchar_t));
        std::memcpy(v.data.data(), text.data(), v.data.size());
        return true;
    }
    if (v.type == 4 || v.type == 11) {
        const size_t n = v.type == 4 ? 4 : 8;
        uint64_t x;
        if (data.size() != n * 2 || !ParseUnsigned(data, 16, x)) return false;
        v.data.resize(n);
        for (size_t i = 0; i < n; ++i) v.data[i] = static_cast<BYTE>(x >> (8 * i));
        return true;
    }
    return false;
}

// "[path] id=N time=T"
bool ParseKeyLine(std::string_view line, std::vector<std::wstring>& path, uint64_t& id,
                  uint64_t& time) {
    const size_t close = line.find(']');
    if (close == std::string_view::npos) return false;
    const std::string_view full = line.substr(1, close - 1);
    path.clear();
    size_t start = 0;
    while (start < full.size()) {
        size_t sep = full.find('\\', start);
        if (sep == std::string_view::npos) sep = full.size();
        std::wstring part;
        if (sep == start || !Unescape(full.substr(start, sep - start), part)) return false;
        path.push_back(std::move(part));
        start = sep + 1;
    }
    if (!full.empty() && full.back() == '\\') return false;
    id = 0;
    time = 0;
    std::string_view rest = line.substr(close + 1);
    while (!rest.empty()) {
        if (rest[0] == ' ') {
            rest.remove_prefix(1);
            continue;
        }
        size_t end = rest.find(' ');
        std::string_view field = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        if (field.substr(0, 3) == "id=") {
            if (!ParseUnsigned(field.substr(3), 10, id)) return false;
        } else if (field.substr(0, 5) == "time=") {
            if (!ParseUnsigned(field.substr(5), 10, time)) return false;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

uint64_t NowFileTime() {
    using namespace std::chrono;
    const auto since1970 =
        duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
    return static_cast<uint64_t>(since1970) + 116444736000000000ull;
}

Key* Key::FindSub(std::wstring_view name) const {
    auto it = std::lower_bound(subkeys.begin(), subkeys.end(), name,
                               [](const std::unique_ptr<Key>& k, std::wstring_view n) {
                                   return CompareNames(k->name, n) < 0;
                               });
    if (it != subkeys.end() && CompareNames((*it)->name, name) == 0) return it->get();
    return nullptr;
}

Key* Key::AddSub(std::wstring_view name, uint64_t newId, uint64_t time) {
    auto it = std::lower_bound(subkeys.begin(), subkeys.end(), name,
                               [](const std::unique_ptr<Key>& k, std::wstring_view n) {
                                   return CompareNames(k->name, n) < 0;
                               });
    auto key = std::make_unique<Key>();
    key->name = std::wstring(name);
    key->id = newId;
    key->lastWrite = time;
    Key* raw = key.get();
    subkeys.insert(it, std::move(key));
    return raw;
}

bool Key::RemoveSub(const Key* child) {
    for (auto it = subkeys.begin(); it != subkeys.end(); ++it)
        if (it->get() == child) {
            subkeys.erase(it);
            return true;
        }
    return false;
}

Value* Key::FindValue(std::wstring_view n) {
    for (auto& v : values)
        if (SameName(v.name, n)) return &v;
    return nullptr;
}

std::string SerializeHive(const Key& root, uint64_t nextId) {
    std::string out;
    out += kHeader;
    out += "\nnextid=" + std::to_string(nextId) + "\n";
    AppendKey(out, root, std::string());
    return out;
}

bool ParseHive(std::string_view text, Key& root, uint64_t& nextId, std::string& error) {
    root = Key();
    root.id = 1;
    nextId = 2;
    bool ok = true;
    auto bad = [&](size_t lineNo, const char* what) {
        if (ok) error = "line " + std::to_string(lineNo) + ": " + what;
        ok = false;
    };
    std::unordered_set<uint64_t> seenIds;
    Key* current = nullptr;     // key that the value lines belong to; null after a bad key line
    bool sawHeader = false;
    size_t lineNo = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!sawHeader) {
            if (line != kHeader) {
                bad(lineNo, "not a registry hive file");
                return false;
            }
            sawHeader = true;
            continue;
        }
        if (line.empty() || line[0] == ';') continue;
        if (line.substr(0, 7) == "nextid=") {
            uint64_t v;
            if (!ParseUnsigned(line.substr(7), 10, v)) bad(lineNo, "bad nextid");
            else nextId = std::max(nextId, v);
            continue;
        }
        if (line[0] == '[') {
            std::vector<std::wstring> path;
            uint64_t id, time;
            if (!ParseKeyLine(line, path, id, time)) {
                bad(lineNo, "bad key line");
                current = nullptr;
                continue;
            }
            Key* k = &root;
            for (const auto& part : path) {
                Key* sub = k->FindSub(part);
                if (!sub) sub = k->AddSub(part, 0, time);  // id given below or at the end
                k = sub;
            }
            if (k->id == 0 || k == &root) {
                // First mention of this key: take its id unless another key has it.
                if (id > 1 && !seenIds.count(id)) {
                    if (k != &root) k->id = id;
                    seenIds.insert(id);
                }
                k->lastWrite = time;
            }
            current = k;
            continue;
        }
        if (line[0] == '@' || line[0] == '"') {
            if (!current) {
                bad(lineNo, "value outside a readable key");
                continue;
            }
            Value v;
            if (!ParseValueLine(line, v)) {
                bad(lineNo, "bad value line");
                continue;
            }
            if (current->FindValue(v.name)) {
                bad(lineNo, "duplicate value");
                continue;
            }
            current->values.push_back(std::move(v));
            continue;
        }
        bad(lineNo, "unknown line");
    }
    if (!sawHeader) {
        // An empty file is an empty hive; anything else lacked the header.
        if (!text.empty()) bad(1, "not a registry hive file");
        return ok;
    }
    for (uint64_t id : seenIds) nextId = std::max(nextId, id + 1);
    // Keys that came without a usable id get fresh ones.
    std::vector<Key*> stack{&root};
    while (!stack.empty()) {
        Key* k = stack.back();
        stack.pop_back();
        if (k->id == 0) k->id = nextId++;
        for (auto& sub : k->subkeys) stack.push_back(sub.get());
    }
    return ok;
}

// ---- HiveStore ----

HiveStore::HiveStore(std::string fileName) : fileName_(std::move(fileName)) {}

void HiveStore::Forget() {
    std::lock_guard<std::mutex> guard(mutex_);
    loaded_ = false;
}

bool HiveStore::Identify(const std::string& path, FileIdentity& id, int& err) {
    struct stat st;
    id = FileIdentity();
    if (::stat(path.c_str(), &st) != 0) {
        err = errno;
        return err == ENOENT;
    }
    id.exists = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = static_cast<uint64_t>(st.st_size);
    id.mtimeSec = st.st_mtim.tv_sec;
    id.mtimeNsec = st.st_mtim.tv_nsec;
    id.ctimeSec = st.st_ctim.tv_sec;
    id.ctimeNsec = st.st_ctim.tv_nsec;
    return true;
}

bool ReadWholeFile(const std::string& path, std::string& out, int& err) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        return false;
    }
    out.clear();
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

bool ReplaceFileDurably(const std::string& path, std::string_view data, int& err, unsigned mode) {
    return plat::ReplaceFileDurably(path, data, err, mode);
}

int LockFile(const std::string& lockPath, int timeoutMs, int& err) {
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        err = errno;
        return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int sleepUs = 200;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            err = errno;
            ::close(fd);
            return -1;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            err = EWOULDBLOCK;
            ::close(fd);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(sleepUs));
        sleepUs = std::min(sleepUs * 2, 20000);
    }
}

void UnlockFile(int fd) {
    if (fd < 0) return;
    ::flock(fd, LOCK_UN);
    ::close(fd);
}

bool HiveStore::SetAside(std::string_view bytes) {
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    struct tm tmv;
    localtime_r(&now, &tmv);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tmv);
    std::string target = path_ + ".corrupt-" + stamp;
    for (int n = 1; ::access(target.c_str(), F_OK) == 0 && n < 1000; ++n)
        target = path_ + ".corrupt-" + stamp + "-" + std::to_string(n);
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool ok = plat::WriteAllToFd(fd, bytes) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) ::unlink(target.c_str());
    else std::fprintf(stderr, "registry: %s is damaged; kept a copy as %s\n", path_.c_str(),
                      target.c_str());
    return ok;
}

LONG HiveStore::Refresh() {
    FileIdentity id;
    int err = 0;
    if (!Identify(path_, id, err)) {
        loaded_ = false;
        return static_cast<LONG>(plat::ErrnoToWin32(err));
    }
    if (loaded_ && id == identity_) return ERROR_SUCCESS;
    if (!id.exists) {
        root_ = Key();
        root_.id = 1;
        nextId_ = 2;
        identity_ = id;
        writable_ = true;
        loaded_ = true;
        return ERROR_SUCCESS;
    }
    std::string text;
    if (!ReadWholeFile(path_, text, err)) {
        loaded_ = false;
        return static_cast<LONG>(plat::ErrnoToWin32(err));
    }
    std::string error;
    Key parsed;
    uint64_t nextId = 2;
    const bool clean = ParseHive(text, parsed, nextId, error);
    root_ = std::move(parsed);
    nextId_ = nextId;
    identity_ = id;
    loaded_ = true;
    writable_ = true;
    if (clean) return ERROR_SUCCESS;
    std::fprintf(stderr, "registry: %s: %s\n", path_.c_str(), error.c_str());
    if (!SetAside(text)) {
        // Without a copy the damaged file must not be replaced.
        writable_ = false;
        return ERROR_REGISTRY_CORRUPT;
    }
    // The original bytes are safe; replace the damaged file by what parsed.
    Save();
    return ERROR_REGISTRY_CORRUPT;
}

LONG HiveStore::Save() {
    const std::string text = SerializeHive(root_, nextId_);
    int err = 0;
    if (!ReplaceFileDurably(path_, text, err, 0600)) {
        loaded_ = false;  // memory is ahead of the file: read it again next time
        return static_cast<LONG>(plat::ErrnoToWin32(err));
    }
    if (!Identify(path_, identity_, err)) loaded_ = false;
    return ERROR_SUCCESS;
}

LONG HiveStore::Transact(const Operation& op) {
    std::lock_guard<std::mutex> guard(mutex_);
    const std::string dir = plat::SettingsPath("registry");
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::string path = dir + "/" + fileName_;
    if (path != path_) {
        path_ = path;
        loaded_ = false;
    }
    int err = 0;
    const int lockFd = LockFile(path_ + ".lock", kLockTimeoutMs, err);
    if (lockFd < 0)
        return err == EWOULDBLOCK ? ERROR_LOCK_VIOLATION : static_cast<LONG>(plat::ErrnoToWin32(err));
    LONG rc = Refresh();
    if (rc == ERROR_SUCCESS) {
        bool changed = false;
        rc = op(root_, nextId_, changed);
        if (rc == ERROR_SUCCESS && changed) {
            if (!writable_) {
                loaded_ = false;
                rc = ERROR_REGISTRY_CORRUPT;
            } else {
                rc = Save();
            }
        }
    }
    UnlockFile(lockFd);
    return rc;
}

HiveStore& GetHive(int index) {
    static HiveStore hives[kHiveCount] = {HiveStore("HKEY_CURRENT_USER.hive"),
                                          HiveStore("HKEY_LOCAL_MACHINE.hive"),
                                          HiveStore("HKEY_USERS.hive")};
    return hives[index];
}

}  // namespace plat::regimpl

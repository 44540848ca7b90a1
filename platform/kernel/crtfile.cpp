#include "platform/kernel/crtfile.h"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <cwchar>
#include <locale.h>
#include <memory>
#include <string>
#include <mutex>
#include <unordered_map>

#include <dlfcn.h>

#include <fcntl.h>
#include <unistd.h>

#include "platform/base/codepage.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/kernel/file_internal.h"
#include "platform/kernel/path.h"

namespace plat::files {
namespace {

enum class Encoding { Bytes, Utf8, Utf16le };

// One stream's state under glibc's buffering. glibc hands over and takes UTF-8 (wide
// streams are pinned to UTF-8, see PinWideToUtf8) or plain bytes; this layer turns them
// into the file's encoding and line ends.
struct CrtStream {
    OpenedFile file;
    Encoding encoding = Encoding::Bytes;
    bool text = true;
    std::string out;         // translated bytes waiting for glibc
    size_t outPos = 0;
    std::string rawCarry;    // an odd byte or a high surrogate waiting for its partner
    bool heldCR = false;     // a '\r' at the end of a chunk, until the next byte is known
    std::string writeCarry;  // an incomplete UTF-8 sequence from glibc
    FILE* stream = nullptr;
    bool utf8Side = false;   // wide calls exchange UTF-8 (ccs streams) or ANSI text
};

// The streams opened here, for the wide-character calls below.
struct StreamRegistry {
    std::mutex lock;
    std::unordered_map<FILE*, CrtStream*> streams;
};

StreamRegistry& Registry() {
    static StreamRegistry* registry = new StreamRegistry;
    return *registry;
}

void RegisterStream(FILE* f, CrtStream* s) {
    std::lock_guard<std::mutex> guard(Registry().lock);
    Registry().streams[f] = s;
}

// -1 for a stream not opened here, else 1 for UTF-8 and 0 for ANSI text.
int StreamSide(FILE* f) {
    std::lock_guard<std::mutex> guard(Registry().lock);
    auto it = Registry().streams.find(f);
    return it == Registry().streams.end() ? -1 : it->second->utf8Side ? 1 : 0;
}

void AppendUtf8(std::string& s, char32_t c) { s += WideToUtf8(std::wstring(1, static_cast<wchar_t>(c))); }

std::string DecodeUtf16(CrtStream& s, const std::string& data, bool atEnd) {
    auto unit = [&](size_t i) {
        return static_cast<char16_t>(static_cast<unsigned char>(data[i]) |
                                     (static_cast<unsigned char>(data[i + 1]) << 8));
    };
    std::string utf8;
    size_t i = 0;
    while (i + 1 < data.size()) {
        char16_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 3 < data.size()) {
                char16_t v = unit(i + 2);
                if (v >= 0xDC00 && v <= 0xDFFF) {
                    AppendUtf8(utf8, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
                    i += 4;
                } else {
                    AppendUtf8(utf8, 0xFFFD);
                    i += 2;
                }
                continue;
            }
            if (!atEnd) break;  // the low half comes with the next chunk
            AppendUtf8(utf8, 0xFFFD);
            i += 2;
            continue;
        }
        AppendUtf8(utf8, (u >= 0xDC00 && u <= 0xDFFF) ? 0xFFFD : u);
        i += 2;
    }
    s.rawCarry = atEnd ? std::string() : data.substr(i);
    return utf8;
}

// Text mode: "\r\n" reads as "\n"; a '\r' that ends a chunk waits for the next byte.
std::string FoldLineEnds(CrtStream& s, const std::string& in, bool atEnd) {
    std::string result;
    result.reserve(in.size() + 1);
    std::string data = (s.heldCR ? std::string("\r") : std::string()) + in;
    s.heldCR = false;
    for (size_t i = 0; i < data.size(); ++i) {
        if (data[i] == '\r') {
            if (i + 1 == data.size() && !atEnd) {
                s.heldCR = true;
                break;
            }
            if (i + 1 < data.size() && data[i + 1] == '\n') continue;
        }
        result += data[i];
    }
    return result;
}

ssize_t CookieRead(void* cookie, char* buffer, size_t size) {
    auto* s = static_cast<CrtStream*>(cookie);
    while (s->outPos >= s->out.size()) {
        char raw[65536];
        ssize_t n;
        do n = ::read(s->file.fd, raw, sizeof(raw));
        while (n < 0 && errno == EINTR);
        if (n < 0) return -1;
        const bool atEnd = n == 0;
        if (atEnd && s->rawCarry.empty() && !s->heldCR) return 0;
        std::string data = s->rawCarry + std::string(raw, static_cast<size_t>(n));
        s->rawCarry.clear();
        std::string utf8 = s->encoding == Encoding::Utf16le ? DecodeUtf16(*s, data, atEnd) : data;
        s->out = s->text ? FoldLineEnds(*s, utf8, atEnd) : utf8;
        s->outPos = 0;
        if (atEnd && s->out.empty()) return 0;
    }
    size_t n = std::min(size, s->out.size() - s->outPos);
    std::memcpy(buffer, s->out.data() + s->outPos, n);
    s->outPos += n;
    return static_cast<ssize_t>(n);
}

bool WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// The length of `s` without an incomplete UTF-8 sequence at its end.
size_t CompleteUtf8Length(const std::string& s) {
    size_t n = s.size();
    for (size_t back = 1; back <= 3 && back <= n; ++back) {
        unsigned char c = static_cast<unsigned char>(s[n - back]);
        if ((c & 0xC0) == 0x80) continue;  // continuation byte: look further back
        size_t need = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        return need > back ? n - back : n;
    }
    return n;
}

ssize_t CookieWrite(void* cookie, const char* buffer, size_t size) {
    auto* s = static_cast<CrtStream*>(cookie);
    std::string data = s->writeCarry + std::string(buffer, size);
    s->writeCarry.clear();
    if (s->encoding == Encoding::Utf16le) {
        size_t complete = CompleteUtf8Length(data);
        s->writeCarry = data.substr(complete);
        data.resize(complete);
    }
    if (s->text) {
        std::string crlf;
        crlf.reserve(data.size() + data.size() / 16);
        for (char c : data) {
            if (c == '\n') crlf += '\r';
            crlf += c;
        }
        data.swap(crlf);
    }
    if (s->encoding == Encoding::Utf16le) {
        std::u16string units = WideToUtf16(Utf8ToWide(data));
        std::string bytes;
        bytes.reserve(units.size() * 2);
        for (char16_t u : units) {
            bytes += static_cast<char>(u & 0xFF);
            bytes += static_cast<char>(u >> 8);
        }
        data.swap(bytes);
    }
    if (!WriteAll(s->file.fd, data)) return -1;
    return static_cast<ssize_t>(size);
}

int CookieSeek(void* cookie, off64_t* position, int whence) {
    auto* s = static_cast<CrtStream*>(cookie);
    off64_t r = ::lseek64(s->file.fd, *position, whence);
    if (r < 0) return -1;
    s->out.clear();
    s->outPos = 0;
    s->rawCarry.clear();
    s->heldCR = false;
    *position = r;
    return 0;
}

int CookieClose(void* cookie) {
    auto* s = static_cast<CrtStream*>(cookie);
    {
        std::lock_guard<std::mutex> guard(Registry().lock);
        Registry().streams.erase(s->stream);
    }
    int rc = 0;
    if (!s->writeCarry.empty()) {
        // An incomplete character at the very end is written as a replacement character.
        s->writeCarry.clear();
        rc = CookieWrite(s, "\xEF\xBF\xBD", 3) < 0 ? EOF : 0;
    }
    delete s;
    return rc;
}

int ErrnoFromWin32(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_NOT_READY: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
        case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
        case ERROR_DISK_FULL: return ENOSPC;
        case ERROR_NOT_SAME_DEVICE: return EXDEV;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        default: return EINVAL;
    }
}

struct Mode {
    DWORD access = 0;
    DWORD disposition = 0;
    bool read = false, write = false, append = false;
    bool text = true;
    bool ccs = false;
    Encoding encoding = Encoding::Bytes;
};

bool ParseMode(std::wstring mode, Mode& m) {
    std::wstring ccs;
    size_t comma = mode.find(L',');
    if (comma != std::wstring::npos) {
        std::wstring rest = mode.substr(comma + 1);
        mode.resize(comma);
        std::wstring key;
        for (wchar_t c : rest)
            if (c != L' ') key += c;
        if (CompareNoCaseAscii(key.substr(0, 4), L"ccs=") != 0) return false;
        ccs = key.substr(4);
        m.ccs = true;
        if (CompareNoCaseAscii(ccs, L"UTF-8") == 0) m.encoding = Encoding::Utf8;
        else if (CompareNoCaseAscii(ccs, L"UTF-16LE") == 0 || CompareNoCaseAscii(ccs, L"UNICODE") == 0)
            m.encoding = Encoding::Utf16le;
        else return false;
    }
    size_t i = 0;
    while (i < mode.size() && mode[i] == L' ') ++i;
    if (i >= mode.size()) return false;
    bool exclusive = false;
    switch (mode[i++]) {
        case L'r': m.read = true; m.disposition = OPEN_EXISTING; break;
        case L'w': m.write = true; m.disposition = CREATE_ALWAYS; break;
        case L'a': m.write = m.append = true; m.disposition = OPEN_ALWAYS; break;
        default: return false;
    }
    bool sawType = false;
    for (; i < mode.size(); ++i) {
        switch (mode[i]) {
            case L'+': m.read = m.write = true; break;
            case L'b': if (sawType) return false; sawType = true; m.text = false; break;
            case L't': if (sawType) return false; sawType = true; m.text = true; break;
            case L'x': exclusive = true; break;
            case L'c': case L'n': case L'N': case L'S': case L'R': case L'T': case L'D': case L' ': break;
            default: return false;
        }
    }
    if (exclusive) {
        if (m.disposition != CREATE_ALWAYS) return false;
        m.disposition = CREATE_NEW;
    }
    if (m.read) m.access |= GENERIC_READ;
    if (m.write) m.access |= m.append ? static_cast<DWORD>(FILE_APPEND_DATA) : static_cast<DWORD>(GENERIC_WRITE);
    return true;
}

DWORD ShareFromFlag(int flag) {
    switch (flag) {
        case _SH_DENYRW: return 0;
        case _SH_DENYWR: return FILE_SHARE_READ;
        case _SH_DENYRD: return FILE_SHARE_WRITE;
        default: return FILE_SHARE_READ | FILE_SHARE_WRITE;
    }
}

FILE* OpenStream(const wchar_t* fileName, const wchar_t* modeText, int shareFlag) {
    if (!fileName || !modeText) {
        errno = EINVAL;
        return nullptr;
    }
    Mode m;
    if (!ParseMode(modeText, m) || (shareFlag != _SH_DENYNO && shareFlag != _SH_DENYRW &&
                                    shareFlag != _SH_DENYWR && shareFlag != _SH_DENYRD)) {
        errno = EINVAL;
        return nullptr;
    }
    auto stream = std::make_unique<CrtStream>();
    if (!OpenWindowsFile(fileName, m.access, ShareFromFlag(shareFlag), m.disposition, 0, stream->file)) {
        errno = ErrnoFromWin32(GetLastError());
        return nullptr;
    }
    stream->text = m.text;
    stream->encoding = m.encoding;
    if (m.ccs) {
        // A byte-order mark in the file decides the encoding; a new or emptied file gets one.
        unsigned char bom[3] = {};
        ssize_t got = ::pread(stream->file.fd, bom, 3, 0);
        if (got < 0 && errno == EBADF) {  // a write-only stream: look through a reading descriptor
            int fd = ::open(stream->file.native.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                got = ::pread(fd, bom, 3, 0);
                ::close(fd);
            }
        }
        off_t skip = 0;
        if (got >= 3 && bom[0] == 0xEF && bom[1] == 0xBB && bom[2] == 0xBF) {
            stream->encoding = Encoding::Utf8;
            skip = 3;
        } else if (got >= 2 && bom[0] == 0xFF && bom[1] == 0xFE) {
            stream->encoding = Encoding::Utf16le;
            skip = 2;
        }
        if (got <= 0 && m.write) {
            const char* mark = stream->encoding == Encoding::Utf8 ? "\xEF\xBB\xBF" : "\xFF\xFE";
            if (!WriteAll(stream->file.fd, std::string(mark))) {
                errno = EIO;
                return nullptr;
            }
        } else if (skip && !m.append) {
            ::lseek(stream->file.fd, skip, SEEK_SET);
        }
    }
    cookie_io_functions_t functions{CookieRead, CookieWrite, CookieSeek, CookieClose};
    const char* glibcMode = m.read && m.write ? "r+" : m.write ? "w" : "r";
    CrtStream* raw = stream.release();
    FILE* f = ::fopencookie(raw, glibcMode, functions);
    if (!f) {
        delete raw;
        errno = ENOMEM;
        return nullptr;
    }
    raw->stream = f;
    raw->utf8Side = m.ccs;
    RegisterStream(f, raw);
    return f;
}

}  // namespace

FILE* OpenStreamOnDescriptor(int fd, bool read, bool write, bool text) {
    int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return nullptr;
    auto* stream = new CrtStream;
    stream->file.fd = copy;
    stream->text = text;
    cookie_io_functions_t functions{CookieRead, CookieWrite, CookieSeek, CookieClose};
    FILE* f = ::fopencookie(stream, read && write ? "r+" : write ? "w" : "r", functions);
    if (!f) {
        delete stream;
        return nullptr;
    }
    stream->stream = f;
    RegisterStream(f, stream);
    return f;
}

namespace {

std::wstring WidenMode(const char* mode) {
    std::wstring w;
    for (const char* p = mode; *p; ++p) w += static_cast<wchar_t>(static_cast<unsigned char>(*p));
    return w;
}

int FailErrno() {
    errno = ErrnoFromWin32(GetLastError());
    return -1;
}

}  // namespace
}  // namespace plat::files

using namespace plat;
using namespace plat::files;

FILE* _wfopen(const wchar_t* fileName, const wchar_t* mode) { return OpenStream(fileName, mode, _SH_DENYNO); }

FILE* _wfsopen(const wchar_t* fileName, const wchar_t* mode, int shareFlag) {
    return OpenStream(fileName, mode, shareFlag);
}

errno_t _wfopen_s(FILE** stream, const wchar_t* fileName, const wchar_t* mode) {
    if (!stream) return EINVAL;
    *stream = OpenStream(fileName, mode, _SH_DENYNO);
    return *stream ? 0 : errno;
}

FILE* _fsopen(const char* fileName, const char* mode, int shareFlag) {
    if (!fileName || !mode) {
        errno = EINVAL;
        return nullptr;
    }
    return OpenStream(PathAnsiToWide(fileName).c_str(), WidenMode(mode).c_str(), shareFlag);
}

errno_t fopen_s(FILE** stream, const char* fileName, const char* mode) {
    if (!stream) return EINVAL;
    *stream = _fsopen(fileName, mode, _SH_DENYNO);
    return *stream ? 0 : errno;
}

int _wremove(const wchar_t* path) {
    if (!path) return (errno = EINVAL, -1);
    return DeleteFileW(path) ? 0 : FailErrno();
}

int _wrename(const wchar_t* oldName, const wchar_t* newName) {
    if (!oldName || !newName) return (errno = EINVAL, -1);
    return MoveFileExW(oldName, newName, MOVEFILE_COPY_ALLOWED) ? 0 : FailErrno();
}

int _wstat64(const wchar_t* path, struct _stat64* buffer) {
    if (!path || !buffer) return (errno = EINVAL, -1);
    std::string native = ToNativePath(path);
    if (native.empty()) return FailErrno();
    struct stat st {};
    if (::stat(native.c_str(), &st) != 0) return -1;  // errno from stat
    std::memset(buffer, 0, sizeof(*buffer));
    std::wstring full = FullWindowsPath(path);
    unsigned drive = full.empty() ? 2u : static_cast<unsigned>(full[0] - L'A');
    buffer->st_dev = buffer->st_rdev = drive;
    unsigned short mode = S_ISDIR(st.st_mode) ? (_S_IFDIR | _S_IEXEC) : S_ISREG(st.st_mode) ? _S_IFREG : _S_IFCHR;
    mode |= _S_IREAD;
    if (!IsReadOnlyMode(st)) mode |= _S_IWRITE;
    // The owner's bits are repeated for group and others, as the runtime reports them.
    mode |= static_cast<unsigned short>(((mode & 0700) >> 3) | ((mode & 0700) >> 6));
    buffer->st_mode = mode;
    buffer->st_nlink = static_cast<short>(st.st_nlink);
    buffer->st_size = S_ISDIR(st.st_mode) ? 0 : st.st_size;
#ifdef st_mtime
    buffer->st_atim.tv_sec = st.st_atim.tv_sec;
    buffer->st_mtim.tv_sec = st.st_mtim.tv_sec;
    buffer->st_ctim.tv_sec = st.st_ctim.tv_sec;
#else
    buffer->st_atime = st.st_atime;
    buffer->st_mtime = st.st_mtime;
    buffer->st_ctime = st.st_ctime;
#endif
    return 0;
}

int _wstat(const wchar_t* path, struct _stat* buffer) { return _wstat64(path, buffer); }

int _waccess(const wchar_t* path, int mode) {
    if (!path || (mode & ~6)) return (errno = EINVAL, -1);
    DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return FailErrno();
    if ((mode & 2) && (attributes & FILE_ATTRIBUTE_READONLY)) return (errno = EACCES, -1);
    return 0;
}

int _wmkdir(const wchar_t* path) {
    if (!path) return (errno = EINVAL, -1);
    return CreateDirectoryW(path, nullptr) ? 0 : FailErrno();
}

int _wrmdir(const wchar_t* path) {
    if (!path) return (errno = EINVAL, -1);
    if (RemoveDirectoryW(path)) return 0;
    if (GetLastError() == ERROR_DIRECTORY) return (errno = ENOTDIR, -1);
    return FailErrno();
}

// --- wide-character calls on these streams ---
//
// glibc cannot make a custom (fopencookie) stream wide-oriented, so the wide calls are
// provided here in front of the C library's: on a stream opened by this layer they encode
// wide text as UTF-8 (ccs streams, whose layer then writes the file's encoding) or in the
// ANSI code page (the other text streams, as the Microsoft runtime does); on any other
// stream they hand over to the C library's own function. fwprintf follows Microsoft's
// format conventions on these streams ("%s" takes a wide string).

namespace {

template <class F>
F Next(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

std::string EncodeForStream(int side, std::wstring_view text) {
    return side == 1 ? WideToUtf8(text) : WideToAnsi(text);
}

int PutText(FILE* f, int side, std::wstring_view text) {
    std::string bytes = EncodeForStream(side, text);
    return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() ? 0 : -1;
}

wint_t GetWide(FILE* f, int side) {
    int c = std::getc(f);
    if (c == EOF) return WEOF;
    std::string bytes(1, static_cast<char>(c));
    size_t need = 1;
    if (side == 0 && GetACP() == CP_UTF8) side = 1;  // the ANSI code page is UTF-8 here
    if (side == 1) {
        need = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    } else if (IsDBCSLeadByte(static_cast<BYTE>(c))) {
        need = 2;
    }
    while (bytes.size() < need) {
        int d = std::getc(f);
        if (d == EOF) break;
        if (side == 1 && (d & 0xC0) != 0x80) {
            std::ungetc(d, f);
            break;
        }
        bytes += static_cast<char>(d);
    }
    std::wstring w = side == 1 ? Utf8ToWide(bytes) : AnsiToWide(bytes);
    return w.empty() ? static_cast<wint_t>(0xFFFD) : static_cast<wint_t>(w[0]);
}

}  // namespace

extern "C" {

int fputws(const wchar_t* __restrict text, FILE* __restrict f) {
    int side = StreamSide(f);
    if (side < 0) {
        static auto real = Next<int (*)(const wchar_t*, FILE*)>("fputws");
        return real ? real(text, f) : -1;
    }
    return PutText(f, side, text);
}

wint_t fputwc(wchar_t c, FILE* f) {
    int side = StreamSide(f);
    if (side < 0) {
        static auto real = Next<wint_t (*)(wchar_t, FILE*)>("fputwc");
        return real ? real(c, f) : WEOF;
    }
    return PutText(f, side, std::wstring_view(&c, 1)) == 0 ? static_cast<wint_t>(c) : WEOF;
}

wint_t putwc(wchar_t c, FILE* f) {
    int side = StreamSide(f);
    if (side < 0) {
        static auto real = Next<wint_t (*)(wchar_t, FILE*)>("putwc");
        return real ? real(c, f) : WEOF;
    }
    return PutText(f, side, std::wstring_view(&c, 1)) == 0 ? static_cast<wint_t>(c) : WEOF;
}

wint_t fgetwc(FILE* f) {
    int side = StreamSide(f);
    if (side < 0) {
        static auto real = Next<wint_t (*)(FILE*)>("fgetwc");
        return real ? real(f) : WEOF;
    }
    return GetWide(f, side);
}

wint_t getwc(FILE* f) {
    int side = StreamSide(f);
    if (side < 0) {
        static auto real = Next<wint_t (*)(FILE*)>("getwc");
        return real ? real(f) : WEOF;
    }
    return GetWide(f, side);
}

wint_t ungetwc(wint_t c, FILE* f) {
    int side = StreamSide(f);
    if (side < 0) {
        static auto real = Next<wint_t (*)(wint_t, FILE*)>("ungetwc");
        return real ? real(c, f) : WEOF;
    }
    if (c == WEOF) return WEOF;
    wchar_t w = static_cast<wchar_t>(c);
    std::string bytes = EncodeForStream(side, std::wstring_view(&w, 1));
    for (auto it = bytes.rbegin(); it != bytes.rend(); ++it)
        if (std::ungetc(static_cast<unsigned char>(*it), f) == EOF) return WEOF;
    return c;
}

wchar_t* fgetws(wchar_t* __restrict buffer, int count, FILE* __restrict f) {
    int side = StreamSide(f);
    if (side < 0) {
        static auto real = Next<wchar_t* (*)(wchar_t*, int, FILE*)>("fgetws");
        return real ? real(buffer, count, f) : nullptr;
    }
    if (!buffer || count <= 0) return nullptr;
    int n = 0;
    while (n < count - 1) {
        wint_t c = GetWide(f, side);
        if (c == WEOF) break;
        buffer[n++] = static_cast<wchar_t>(c);
        if (c == L'\n') break;
    }
    if (n == 0) return nullptr;
    buffer[n] = L'\0';
    return buffer;
}

wchar_t* __fgetws_chk(wchar_t* buffer, size_t size, int count, FILE* f) {
    if (static_cast<size_t>(count) > size) count = static_cast<int>(size);
    return fgetws(buffer, count, f);
}

int vfwprintf(FILE* __restrict f, const wchar_t* __restrict format, va_list args) {
    int side = StreamSide(f);
    if (side < 0) {
        static auto real = Next<int (*)(FILE*, const wchar_t*, va_list)>("vfwprintf");
        return real ? real(f, format, args) : -1;
    }
    std::wstring text = plat::FormatV(format, args);
    return PutText(f, side, text) == 0 ? static_cast<int>(text.size()) : -1;
}

int fwprintf(FILE* __restrict f, const wchar_t* __restrict format, ...) {
    va_list args;
    va_start(args, format);
    int r = vfwprintf(f, format, args);
    va_end(args);
    return r;
}

}  // extern "C"

// --- _splitpath / _makepath ---

namespace {

template <class C>
struct PathParts {
    std::basic_string<C> drive, dir, fname, ext;
};

template <class C>
const C* NextChar(const C* p) {
    if constexpr (sizeof(C) == 1)
        return CharNextA(p);
    else
        return p + 1;
}

template <class C>
PathParts<C> Split(const C* path) {
    PathParts<C> parts;
    const C* p = path;
    if (p[0] && p[1] == C(':')) {
        parts.drive.assign(p, 2);
        p += 2;
    }
    const C* lastSep = nullptr;
    const C* lastDot = nullptr;
    for (const C* q = p; *q; q = NextChar(q)) {
        if (*q == C('\\') || *q == C('/')) {
            lastSep = q;
            lastDot = nullptr;
        } else if (*q == C('.')) {
            lastDot = q;
        }
    }
    const C* nameStart = p;
    if (lastSep) {
        parts.dir.assign(p, lastSep + 1);
        nameStart = lastSep + 1;
    }
    const C* end = nameStart;
    while (*end) ++end;
    if (lastDot) {
        parts.fname.assign(nameStart, lastDot);
        parts.ext.assign(lastDot, end);
    } else {
        parts.fname.assign(nameStart, end);
    }
    return parts;
}

template <class C>
void PutUnchecked(C* out, const std::basic_string<C>& s, size_t limit) {
    if (!out) return;
    size_t n = std::min(s.size(), limit - 1);
    std::copy(s.begin(), s.begin() + n, out);
    out[n] = C(0);
}

template <class C>
errno_t SplitChecked(const C* path, C* drive, size_t driveSize, C* dir, size_t dirSize, C* fname,
                     size_t fnameSize, C* ext, size_t extSize) {
    auto clear = [&] {
        if (drive && driveSize) drive[0] = 0;
        if (dir && dirSize) dir[0] = 0;
        if (fname && fnameSize) fname[0] = 0;
        if (ext && extSize) ext[0] = 0;
    };
    if (!path || (!drive && driveSize) || (drive && !driveSize) || (!dir && dirSize) || (dir && !dirSize) ||
        (!fname && fnameSize) || (fname && !fnameSize) || (!ext && extSize) || (ext && !extSize)) {
        clear();
        return errno = EINVAL;
    }
    PathParts<C> parts = Split(path);
    if ((drive && parts.drive.size() >= driveSize) || (dir && parts.dir.size() >= dirSize) ||
        (fname && parts.fname.size() >= fnameSize) || (ext && parts.ext.size() >= extSize)) {
        clear();
        return errno = ERANGE;
    }
    PutUnchecked(drive, parts.drive, driveSize);
    PutUnchecked(dir, parts.dir, dirSize);
    PutUnchecked(fname, parts.fname, fnameSize);
    PutUnchecked(ext, parts.ext, extSize);
    return 0;
}

template <class C>
std::basic_string<C> Make(const C* drive, const C* dir, const C* fname, const C* ext) {
    std::basic_string<C> s;
    if (drive && *drive) {
        s += drive[0];
        s += C(':');
    }
    if (dir && *dir) {
        s += dir;
        // The last character decides; a CP932 trail byte of 0x5C is not a separator.
        const C* last = dir;
        for (const C* q = dir; *q; q = NextChar(q)) last = q;
        if (*last != C('\\') && *last != C('/')) s += C('\\');
    }
    if (fname) s += fname;
    if (ext && *ext) {
        if (*ext != C('.')) s += C('.');
        s += ext;
    }
    return s;
}

template <class C>
errno_t MakeChecked(C* path, size_t size, const C* drive, const C* dir, const C* fname, const C* ext) {
    if (!path || size == 0) return errno = EINVAL;
    std::basic_string<C> s = Make(drive, dir, fname, ext);
    if (s.size() >= size) {
        path[0] = 0;
        return errno = ERANGE;
    }
    std::copy(s.begin(), s.end(), path);
    path[s.size()] = 0;
    return 0;
}

}  // namespace

void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext) {
    if (!path) return;
    PathParts<char> parts = Split(path);
    PutUnchecked(drive, parts.drive, _MAX_DRIVE);
    PutUnchecked(dir, parts.dir, _MAX_DIR);
    PutUnchecked(fname, parts.fname, _MAX_FNAME);
    PutUnchecked(ext, parts.ext, _MAX_EXT);
}

void _wsplitpath(const wchar_t* path, wchar_t* drive, wchar_t* dir, wchar_t* fname, wchar_t* ext) {
    if (!path) return;
    PathParts<wchar_t> parts = Split(path);
    PutUnchecked(drive, parts.drive, _MAX_DRIVE);
    PutUnchecked(dir, parts.dir, _MAX_DIR);
    PutUnchecked(fname, parts.fname, _MAX_FNAME);
    PutUnchecked(ext, parts.ext, _MAX_EXT);
}

errno_t _splitpath_s(const char* path, char* drive, size_t driveSize, char* dir, size_t dirSize,
                     char* fname, size_t fnameSize, char* ext, size_t extSize) {
    return SplitChecked(path, drive, driveSize, dir, dirSize, fname, fnameSize, ext, extSize);
}

errno_t _wsplitpath_s(const wchar_t* path, wchar_t* drive, size_t driveSize, wchar_t* dir,
                      size_t dirSize, wchar_t* fname, size_t fnameSize, wchar_t* ext, size_t extSize) {
    return SplitChecked(path, drive, driveSize, dir, dirSize, fname, fnameSize, ext, extSize);
}

void _makepath(char* path, const char* drive, const char* dir, const char* fname, const char* ext) {
    if (!path) return;
    std::string s = Make(drive, dir, fname, ext);
    PutUnchecked(path, s, _MAX_PATH);
}

void _wmakepath(wchar_t* path, const wchar_t* drive, const wchar_t* dir, const wchar_t* fname,
                const wchar_t* ext) {
    if (!path) return;
    std::wstring s = Make(drive, dir, fname, ext);
    PutUnchecked(path, s, _MAX_PATH);
}

errno_t _makepath_s(char* path, size_t size, const char* drive, const char* dir, const char* fname,
                    const char* ext) {
    return MakeChecked(path, size, drive, dir, fname, ext);
}

errno_t _wmakepath_s(wchar_t* path, size_t size, const wchar_t* drive, const wchar_t* dir,
                     const wchar_t* fname, const wchar_t* ext) {
    return MakeChecked(path, size, drive, dir, fname, ext);
}

#include "service/trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cwchar>

#include "platform/base/codepage.h"
#include "platform/base/wintime.h"
#include "platform/kernel/fileapi.h"
#include "platform/kernel/path.h"
#include "platform/kernel/system.h"
#include "platform/kernel/thread.h"

namespace devsvc {
namespace {

constexpr size_t kLineLimit = 255;
constexpr size_t kDumpLimit = 245;

std::string ToAnsi(const std::wstring& text) {
    if (text.empty()) return {};
    int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace

void CTraceLog::Configure(bool on, const std::string& file) {
    on_ = on;
    file_ = file;
}

std::wstring CTraceLog::ThreadPrefix() {
    wchar_t buffer[32];
    std::swprintf(buffer, 32, L"[0x%08X]", static_cast<unsigned>(GetCurrentThreadId()));
    return buffer;
}

void CTraceLog::Line(const wchar_t* format, ...) {
    if (!on_) return;
    va_list args;
    va_start(args, format);
    LineV(format, args);
    va_end(args);
}

void CTraceLog::LineV(const wchar_t* format, va_list args) {
    if (!on_ || !format) return;
    wchar_t buffer[kLineLimit + 1];
    va_list again;
    va_copy(again, args);
    int n = std::vswprintf(buffer, kLineLimit + 1, format, args);
    // A line longer than the limit is cut at it (vswprintf reports the overflow as -1
    // and leaves the buffer's contents unspecified, so it is formatted again larger).
    if (n < 0) {
        std::wstring big(4096, L'\0');
        int m = std::vswprintf(big.data(), big.size(), format, again);
        va_end(again);
        if (m < 0) return;
        big.resize(std::min<size_t>(static_cast<size_t>(m), kLineLimit));
        Emit(big);
        return;
    }
    va_end(again);
    Emit(std::wstring(buffer, static_cast<size_t>(n)));
}

std::wstring CTraceLog::FormatDump(const std::wstring& message, const BYTE* bytes, DWORD count) {
    wchar_t head[64];
    std::swprintf(head, 64, message.empty() ? L"(%dbyte) :" : L" (%dbyte) :", static_cast<int>(count));
    std::wstring line = message + head;
    for (DWORD i = 0; i < count && bytes; ++i) {
        if (line.size() + 3 > kDumpLimit) {
            line += L"...";
            break;
        }
        wchar_t hex[8];
        std::swprintf(hex, 8, L" %02X", bytes[i]);
        line += hex;
    }
    return line;
}

void CTraceLog::Dump(const std::wstring& message, const BYTE* bytes, DWORD count) {
    if (!on_) return;
    std::wstring line = FormatDump(message, bytes, count);
    if (line.size() > kLineLimit) line.resize(kLineLimit);
    Emit(line);
}

void CTraceLog::Emit(const std::wstring& text) {
    if (text.empty()) return;
    // Tracing never changes the error the traced code is about to report.
    struct KeepError {
        DWORD error = GetLastError();
        ~KeepError() { SetLastError(error); }
    } keep;
    OutputDebugStringW(text.size() < kLineLimit ? (text + L"\n").c_str() : text.c_str());
    if (file_.empty()) return;
    // The file is the tracing user's own: made for that user only, and never opened
    // through a link (a root service must not append to what a link points at), nor
    // anything but a plain file.
    const std::string path = plat::ToNativePath(std::string_view(file_));
    if (path.empty()) return;
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    SYSTEMTIME now;
    GetLocalTime(&now);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "[%d/%02d/%02d %02d:%02d:%02d] ", now.wYear, now.wMonth, now.wDay, now.wHour,
                  now.wMinute, now.wSecond);
    const std::string line = stamp + ToAnsi(text) + "\r\n";
    for (size_t at = 0; at < line.size();) {
        const ssize_t n = ::write(fd, line.data() + at, line.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += static_cast<size_t>(n);
    }
    ::close(fd);
}

}  // namespace devsvc

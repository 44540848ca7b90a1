// The trace log of the device-access service and its controller library. A line is
// formatted from a wide format string into at most 255 characters (an empty one is
// dropped) and sent to the debugger output, with a line feed added when it is shorter than
// 255 characters. When a trace file is named, the line is also appended to it as
// "[Y/MM/DD hh:mm:ss] " (local time) + text + "\r\n" in the ANSI code page; the file is
// opened for every line and closed after it, made for its owner only and never opened
// through a symbolic link.
#pragma once

#include <cstdarg>
#include <string>

#include "platform/base/types.h"

namespace devsvc {

class CTraceLog {
public:
    // Off until switched on; `file` may be empty (debugger output only).
    void Configure(bool on, const std::string& file);
    bool IsOn() const { return on_; }
    const std::string& File() const { return file_; }

    // A formatted line (wide format, as swprintf: %ls for wide text, %hs for narrow).
    void Line(const wchar_t* format, ...);
    void LineV(const wchar_t* format, va_list args);
    // A dump line: `message` (may be empty) + " (%dbyte) :" + " %02X" per byte; when the
    // line would grow beyond 245 characters "..." ends it.
    void Dump(const std::wstring& message, const BYTE* bytes, DWORD count);
    // The thread-id prefix every line of the controller begins with: "[0x%08X]".
    static std::wstring ThreadPrefix();

    // What a dump line holds, without writing it (for the tests of its format).
    static std::wstring FormatDump(const std::wstring& message, const BYTE* bytes, DWORD count);

private:
    void Emit(const std::wstring& text);

    bool on_ = false;
    std::string file_;
};

}  // namespace devsvc

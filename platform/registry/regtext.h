// Text and path helpers shared by the registry and the profile functions: the ANSI code
// page conversions and the mapping of Windows paths onto the file system.
#pragma once

#include <string>
#include <string_view>

namespace plat::regimpl {

// Wide <-> ANSI code page. Embedded NULs pass through unchanged.
std::wstring FromAnsi(std::string_view text);
std::string ToAnsi(std::wstring_view text);

// A Windows path as a UTF-8 file-system path (through the kernel's path mapping); "" with
// the last error set when it cannot be mapped.
std::string ToFsPath(std::wstring_view path);

// Case folding used to compare key, value, section and entry names: names compare equal
// when they match ignoring case, as the Windows registry and profile functions do.
wchar_t FoldChar(wchar_t c);
int CompareNames(std::wstring_view a, std::wstring_view b);
inline bool SameName(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() && CompareNames(a, b) == 0;
}

}  // namespace plat::regimpl

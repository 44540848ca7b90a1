// Conversions between wide strings (wchar_t, 32-bit here) and UTF-8, and between wide
// strings and UTF-16 for file and wire formats. Invalid input never throws: an invalid
// UTF-8 byte becomes U+FFFD, and a lone surrogate likewise.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

std::string WideToUtf8(std::wstring_view text);
std::wstring Utf8ToWide(std::string_view text);
std::u16string WideToUtf16(std::wstring_view text);
std::wstring Utf16ToWide(std::u16string_view text);

// Case-insensitive comparison of ASCII letters only, as used for keys and file names.
int CompareNoCaseAscii(std::wstring_view a, std::wstring_view b);
int CompareNoCaseAscii(std::string_view a, std::string_view b);

}  // namespace plat

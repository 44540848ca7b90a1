// Text and path helpers of the module and resource code: ANSI code page conversions and
// Windows <-> native path forms.
#pragma once

#include <string>
#include <string_view>

namespace plat::modtext {

bool IsJapaneseLocale();
// ANSI code page (CP932 under a Japanese locale, UTF-8 otherwise) <-> wide.
std::wstring AnsiToWide(std::string_view text);
std::string WideToAnsi(std::wstring_view text);
// "C:\dir\file" or "dir\file" -> native UTF-8 path ("/dir/file", "dir/file").
std::string ToNativePath(const std::string& utf8Path);
// Native absolute path -> Windows form ("/dir/file" -> "C:\dir\file").
std::wstring ToWindowsPath(const std::wstring& nativePath);

}  // namespace plat::modtext

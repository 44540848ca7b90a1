#include "platform/kernel/module_text.h"

#include <iconv.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/base/text.h"

namespace plat::modtext {
namespace {

std::string Convert(const char* to, const char* from, const char* data, size_t size) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    std::string out;
    std::vector<char> buffer(size * 4 + 16);
    char* in = const_cast<char*>(data);
    size_t inLeft = size;
    while (inLeft > 0) {
        char* outPtr = buffer.data();
        size_t outLeft = buffer.size();
        size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer.data(), buffer.size() - outLeft);
        if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
            // Skip one unconvertible unit and go on.
            out.append(std::strcmp(from, "WCHAR_T") == 0 ? "?" : "");
            size_t step = std::strcmp(from, "WCHAR_T") == 0 ? sizeof(wchar_t) : 1;
            if (std::strcmp(to, "WCHAR_T") == 0) {
                wchar_t replacement = 0xFFFD;
                out.append(reinterpret_cast<const char*>(&replacement), sizeof(replacement));
            }
            step = step > inLeft ? inLeft : step;
            in += step;
            inLeft -= step;
        }
    }
    iconv_close(cd);
    return out;
}

}  // namespace

bool IsJapaneseLocale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) return std::strncmp(value, "ja", 2) == 0;
    }
    return false;
}

std::wstring AnsiToWide(std::string_view text) {
    if (!IsJapaneseLocale()) return Utf8ToWide(text);
    std::string raw = Convert("WCHAR_T", "CP932", text.data(), text.size());
    return std::wstring(reinterpret_cast<const wchar_t*>(raw.data()), raw.size() / sizeof(wchar_t));
}

std::string WideToAnsi(std::wstring_view text) {
    if (!IsJapaneseLocale()) return WideToUtf8(text);
    return Convert("CP932", "WCHAR_T", reinterpret_cast<const char*>(text.data()),
                   text.size() * sizeof(wchar_t));
}

std::string ToNativePath(const std::string& utf8Path) {
    std::string path = utf8Path;
    for (char& c : path)
        if (c == '\\') c = '/';
    if (path.size() >= 2 && path[1] == ':' && (path[0] == 'C' || path[0] == 'c'))
        path = path.substr(2);
    return path;
}

std::wstring ToWindowsPath(const std::wstring& nativePath) {
    std::wstring path = nativePath;
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    if (!path.empty() && path[0] == L'\\') path = L"C:" + path;
    return path;
}

}  // namespace plat::modtext

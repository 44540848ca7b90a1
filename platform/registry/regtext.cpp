#include "platform/registry/regtext.h"

#include "platform/base/codepage.h"
#include "platform/kernel/path.h"

namespace plat::regimpl {

std::wstring FromAnsi(std::string_view text) { return plat::AnsiToWide(text); }

std::string ToAnsi(std::wstring_view text) { return plat::WideToAnsi(text); }

std::string ToFsPath(std::wstring_view path) { return plat::ToNativePath(path); }

wchar_t FoldChar(wchar_t c) { return plat::FoldNameChar(c); }

int CompareNames(std::wstring_view a, std::wstring_view b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const wchar_t x = FoldChar(a[i]), y = FoldChar(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

}  // namespace plat::regimpl

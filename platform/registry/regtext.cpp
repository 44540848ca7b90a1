#include "platform/registry/regtext.h"

#include "platform/base/text.h"

namespace plat::regimpl {

std::wstring FromAnsi(std::string_view text) { return plat::Utf8ToWide(text); }

std::string ToAnsi(std::wstring_view text) { return plat::WideToUtf8(text); }

std::string ToFsPath(std::wstring_view path) {
    std::wstring p(path);
    for (auto& c : p)
        if (c == L'\\') c = L'/';
    // A drive prefix maps to the root of the file system.
    if (p.size() >= 2 && p[1] == L':' &&
        ((p[0] >= L'A' && p[0] <= L'Z') || (p[0] >= L'a' && p[0] <= L'z'))) {
        p.erase(0, 2);
        if (p.empty() || p[0] != L'/') p.insert(p.begin(), L'/');
    }
    return plat::WideToUtf8(p);
}

wchar_t FoldChar(wchar_t c) {
    if (c >= L'a' && c <= L'z') return c - 0x20;
    if (c < 0x80) return c;
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;  // Latin-1
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149) {
        // Latin Extended-A pairs upper/lower on even/odd code points in two runs.
        if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c & ~1;
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : c - 1;
        return c;
    }
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;  // Greek
    if (c >= 0x430 && c <= 0x44F) return c - 0x20;                // Cyrillic
    if (c >= 0x450 && c <= 0x45F) return c - 0x50;
    if (c >= 0xFF41 && c <= 0xFF5A) return c - 0x20;  // full-width Latin
    return c;
}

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

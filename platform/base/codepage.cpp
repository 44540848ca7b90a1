#include "platform/base/codepage.h"

#include <iconv.h>
#include <locale.h>

#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/base/text.h"

namespace plat {
namespace {

constexpr wchar_t kReplacement = 0xFFFD;
constexpr wchar_t kCp932Unmapped = 0x30FB;  // KATAKANA MIDDLE DOT, CP932's default

bool Is932Lead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool Is932Trail(unsigned char b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

// The program's own ANSI code page (CP_ACP and its aliases) under a Japanese locale is CP932,
// but the names it carries (files, folders, projects, disc labels) may hold any character. A
// character CP932 lacks is carried losslessly as two double-byte codes of CP932's user-defined
// area (lead bytes F0-F9, trail bytes 80-FC: 1,250 codes, so two of them number every code
// point), and read back as that character. Both codes are ordinary double-byte characters to
// code that walks CP932 text, and no byte of them is ASCII (no '\', '/' or '?'). The
// user-defined characters themselves (U+E000-U+E757) are carried the same way, so every wide
// text comes back as it went. A code page named by its number (932) has no such escape: it is
// what goes to other programs and discs.
constexpr unsigned kEscapeTrails = 0xFC - 0x80 + 1;      // 125 trail bytes per lead byte
constexpr unsigned kEscapeUnits = 10 * kEscapeTrails;  // 1,250 codes, lead bytes F0-F9

bool IsEscapeUnit(const unsigned char* p, size_t left) {
    return left >= 2 && p[0] >= 0xF0 && p[0] <= 0xF9 && p[1] >= 0x80 && p[1] <= 0xFC;
}
unsigned EscapeUnitValue(const unsigned char* p) { return (p[0] - 0xF0u) * kEscapeTrails + (p[1] - 0x80u); }
void AppendEscapeUnit(unsigned value, std::string& out) {
    out += static_cast<char>(0xF0 + value / kEscapeTrails);
    out += static_cast<char>(0x80 + value % kEscapeTrails);
}
bool IsUserDefinedArea(char32_t c) { return c >= 0xE000 && c <= 0xE757; }

// Converts one short byte sequence through iconv to a single code point; 0 when the
// sequence does not map to exactly one character.
char32_t IconvOne(iconv_t cd, const unsigned char* bytes, size_t count) {
    char in[4];
    std::memcpy(in, bytes, count);
    char out[16];
    char* ip = in;
    char* op = out;
    size_t il = count, ol = sizeof(out);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return 0;
    if (sizeof(out) - ol != 4) return 0;
    const unsigned char* u = reinterpret_cast<const unsigned char*>(out);
    return static_cast<char32_t>(u[0] | (u[1] << 8) | (u[2] << 16) | (static_cast<uint32_t>(u[3]) << 24));
}

// A code page held as tables: single bytes, double bytes (CP932 only) and the reverse map.
struct Table {
    bool loaded = false;
    bool dbcs = false;
    char32_t single[256] = {};  // 0 = not a valid single byte (except byte 0)
    std::vector<char32_t> dbl;  // [(lead - 0x80) * 256 + trail]
    std::unordered_map<char32_t, uint16_t> reverse;  // code point -> byte or lead<<8|trail
    char defaultChar = '?';
    wchar_t defaultWide = kReplacement;
};

void AddReverse(Table& t, char32_t c, uint16_t code) {
    auto it = t.reverse.find(c);
    if (it == t.reverse.end()) {
        t.reverse.emplace(c, code);
        return;
    }
    // CP932 holds some characters twice; Windows encodes the IBM extension rows
    // (FA-FC) rather than the NEC-selected copies (ED-EE).
    unsigned oldLead = it->second >> 8, newLead = code >> 8;
    if ((oldLead == 0xED || oldLead == 0xEE) && newLead >= 0xFA) it->second = code;
}

void Load932(Table& t) {
    t.dbcs = true;
    t.defaultWide = kCp932Unmapped;
    for (int b = 0; b < 0x80; ++b) t.single[b] = static_cast<char32_t>(b);
    for (int b = 0xA1; b <= 0xDF; ++b) t.single[b] = 0xFF61 + (b - 0xA1);
    // Windows maps the remaining single bytes into the private use area.
    t.single[0x80] = 0x80;
    t.single[0xA0] = 0xF8F0;
    t.single[0xFD] = 0xF8F1;
    t.single[0xFE] = 0xF8F2;
    t.single[0xFF] = 0xF8F3;
    for (int b = 0; b < 256; ++b)
        if (t.single[b] || b == 0) AddReverse(t, t.single[b], static_cast<uint16_t>(b));
    t.dbl.assign(128 * 256, 0);
    iconv_t cd = iconv_open("UTF-32LE", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) return;
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        if (!Is932Lead(static_cast<unsigned char>(lead))) continue;
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            if (!Is932Trail(static_cast<unsigned char>(trail))) continue;
            unsigned char pair[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
            char32_t c = IconvOne(cd, pair, 2);
            if (!c) continue;
            t.dbl[(lead - 0x80) * 256 + trail] = c;
            AddReverse(t, c, static_cast<uint16_t>(lead << 8 | trail));
        }
    }
    iconv_close(cd);
}

void LoadSingle(Table& t, const char* iconvName, bool identityForUndefined) {
    iconv_t cd = iconv_open("UTF-32LE", iconvName);
    for (int b = 0; b < 256; ++b) {
        unsigned char byte = static_cast<unsigned char>(b);
        char32_t c = b < 0x80 ? static_cast<char32_t>(b) : 0;
        if (b >= 0x80 && cd != reinterpret_cast<iconv_t>(-1)) c = IconvOne(cd, &byte, 1);
        if (!c && b >= 0x80 && identityForUndefined) c = static_cast<char32_t>(b);
        t.single[b] = c;
        if (c || b == 0) AddReverse(t, c, static_cast<uint16_t>(b));
    }
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
}

UINT ResolveCodePage(UINT codePage) {
    switch (codePage) {
        case CP_ACP:
        case CP_THREAD_ACP: return GetACP();
        case CP_OEMCP: return GetOEMCP();
        default: return codePage;
    }
}

// Whether a conversion through `codePage` (as the caller named it) carries the characters
// CP932 lacks escaped: the program's own ANSI code page when it is CP932.
bool Escapes(UINT codePage) {
    return (codePage == CP_ACP || codePage == CP_THREAD_ACP || codePage == CP_OEMCP) &&
           ResolveCodePage(codePage) == 932;
}

// The table for a code page, loaded once; null for UTF-8 and unsupported pages.
const Table* TableFor(UINT codePage) {
    static std::mutex mutex;
    static std::unordered_map<UINT, Table> tables;
    const char* name = nullptr;
    bool identity = false;
    switch (codePage) {
        case 932: break;
        case 1252: name = "CP1252"; identity = true; break;  // Windows keeps 81 8D 8F 90 9D as C1
        case 437: name = "CP437"; break;
        case 850: name = "CP850"; break;
        case 1250: name = "CP1250"; break;
        case 1251: name = "CP1251"; break;
        case 28591: name = "ISO-8859-1"; break;
        case 20127: name = "ASCII"; break;
        default: return nullptr;
    }
    std::lock_guard<std::mutex> lock(mutex);
    Table& t = tables[codePage];
    if (!t.loaded) {
        if (codePage == 932)
            Load932(t);
        else
            LoadSingle(t, name, identity);
        t.loaded = true;
    }
    return &t;
}

// Decodes UTF-8 strictly or with U+FFFD for each bad byte.
bool DecodeUtf8(const unsigned char* p, size_t n, bool strict, std::wstring& out) {
    size_t i = 0;
    while (i < n) {
        unsigned char b = p[i];
        if (b < 0x80) {
            out += static_cast<wchar_t>(b);
            ++i;
            continue;
        }
        int extra = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        char32_t c = extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        bool ok = extra > 0;
        for (int k = 1; ok && k <= extra; ++k) {
            if (i + k >= n || (p[i + k] & 0xC0) != 0x80)
                ok = false;
            else
                c = (c << 6) | (p[i + k] & 0x3F);
        }
        static const char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
        if (ok && (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
        if (!ok) {
            if (strict) return false;
            out += kReplacement;
            ++i;
            continue;
        }
        out += static_cast<wchar_t>(c);
        i += extra + 1;
    }
    return true;
}

bool DecodeTable(const Table& t, const unsigned char* p, size_t n, bool strict, std::wstring& out,
                 bool escaped = false) {
    size_t i = 0;
    while (i < n) {
        unsigned char b = p[i];
        if (escaped && IsEscapeUnit(p + i, n - i) && IsEscapeUnit(p + i + 2, n - i - 2)) {
            const char32_t c = EscapeUnitValue(p + i) * kEscapeUnits + EscapeUnitValue(p + i + 2);
            // Only a character the escape is for: one the code page lacks, or one of its
            // user-defined area. Anything else is two user-defined characters as written.
            if (c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF) && c != 0 &&
                (IsUserDefinedArea(c) || t.reverse.find(c) == t.reverse.end())) {
                out += static_cast<wchar_t>(c);
                i += 4;
                continue;
            }
        }
        if (t.dbcs && Is932Lead(b)) {
            if (i + 1 < n && Is932Trail(p[i + 1])) {
                char32_t c = t.dbl[(b - 0x80) * 256 + p[i + 1]];
                if (!c && strict) return false;
                out += c ? static_cast<wchar_t>(c) : t.defaultWide;
                i += 2;
            } else {
                // A lead byte without a valid trail byte: the lead alone is bad.
                if (strict) return false;
                out += t.defaultWide;
                ++i;
            }
            continue;
        }
        char32_t c = t.single[b];
        if (!c && b != 0) {
            if (strict) return false;
            out += t.defaultWide;
        } else {
            out += static_cast<wchar_t>(c);
        }
        ++i;
    }
    return true;
}

// Reads one code point from a wide string, joining UTF-16 surrogate pairs that a
// careless conversion may have left in it; a lone surrogate comes back as 0xFFFFFFFF.
char32_t NextCodePoint(const wchar_t* p, size_t n, size_t& i) {
    char32_t c = static_cast<char32_t>(p[i++]);
    if (c >= 0xD800 && c <= 0xDBFF && i < n) {
        char32_t d = static_cast<char32_t>(p[i]);
        if (d >= 0xDC00 && d <= 0xDFFF) {
            ++i;
            return 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
        }
    }
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return 0xFFFFFFFFu;
    return c;
}

bool EncodeUtf8(const wchar_t* p, size_t n, bool strict, std::string& out) {
    size_t i = 0;
    std::wstring one;
    while (i < n) {
        char32_t c = NextCodePoint(p, n, i);
        if (c == 0xFFFFFFFFu) {
            if (strict) return false;
            c = kReplacement;
        }
        one.assign(1, static_cast<wchar_t>(c));
        out += WideToUtf8(one);
    }
    return true;
}

void EncodeTable(const Table& t, const wchar_t* p, size_t n, const char* defaultChar,
                 bool& usedDefault, std::string& out, bool escaped = false) {
    std::string def;
    if (defaultChar && *defaultChar) {
        def += defaultChar[0];
        if (t.dbcs && Is932Lead(static_cast<unsigned char>(defaultChar[0])) && defaultChar[1])
            def += defaultChar[1];
    } else {
        def = t.defaultChar;
    }
    size_t i = 0;
    while (i < n) {
        char32_t c = NextCodePoint(p, n, i);
        auto it = c == 0xFFFFFFFFu ? t.reverse.end() : t.reverse.find(c);
        if (escaped && c != 0xFFFFFFFFu && (it == t.reverse.end() || IsUserDefinedArea(c))) {
            AppendEscapeUnit(static_cast<unsigned>(c / kEscapeUnits), out);
            AppendEscapeUnit(static_cast<unsigned>(c % kEscapeUnits), out);
            continue;
        }
        if (it == t.reverse.end()) {
            out += def;
            usedDefault = true;
            continue;
        }
        if (it->second > 0xFF) out += static_cast<char>(it->second >> 8);
        out += static_cast<char>(it->second & 0xFF);
    }
}

locale_t CaseLocale() {
    static locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (!l) l = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(0));
        return l;
    }();
    return loc;
}

}  // namespace

// Case mapping over the whole of Unicode, independent of the process locale.
wchar_t ToUpperWide(wchar_t c) {
    locale_t l = CaseLocale();
    if (l) return static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), l));
    if ((c >= L'a' && c <= L'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 32;
    return c;
}
wchar_t ToLowerWide(wchar_t c) {
    locale_t l = CaseLocale();
    if (l) return static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), l));
    if ((c >= L'A' && c <= L'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
    return c;
}

bool IsJapaneseLocale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) return std::strncmp(value, "ja", 2) == 0;
    }
    return false;
}

bool IsCodePageSupported(UINT codePage) {
    codePage = ResolveCodePage(codePage);
    return codePage == CP_UTF8 || TableFor(codePage) != nullptr;
}

std::wstring CodePageToWide(UINT codePage, std::string_view text) {
    const bool escaped = Escapes(codePage);
    codePage = ResolveCodePage(codePage);
    std::wstring out;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    if (codePage == CP_UTF8) {
        DecodeUtf8(p, text.size(), false, out);
    } else if (const Table* t = TableFor(codePage)) {
        DecodeTable(*t, p, text.size(), false, out, escaped);
    } else {
        out = Utf8ToWide(text);
    }
    return out;
}

std::string WideToCodePage(UINT codePage, std::wstring_view text) {
    const bool escaped = Escapes(codePage);
    codePage = ResolveCodePage(codePage);
    std::string out;
    if (codePage == CP_UTF8) {
        EncodeUtf8(text.data(), text.size(), false, out);
    } else if (const Table* t = TableFor(codePage)) {
        bool used = false;
        EncodeTable(*t, text.data(), text.size(), nullptr, used, out, escaped);
    } else {
        out = WideToUtf8(text);
    }
    return out;
}

std::wstring AnsiToWide(std::string_view text) { return CodePageToWide(CP_ACP, text); }
std::string WideToAnsi(std::wstring_view text) { return WideToCodePage(CP_ACP, text); }

}  // namespace plat

UINT GetACP() { return plat::IsJapaneseLocale() ? 932u : 65001u; }
UINT GetOEMCP() { return GetACP(); }
BOOL IsValidCodePage(UINT codePage) {
    if (codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_THREAD_ACP) return FALSE;
    return plat::IsCodePageSupported(codePage) ? TRUE : FALSE;
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteCount,
                        LPWSTR wide, int wideCount) {
    if (!multiByte || multiByteCount == 0 || multiByteCount < -1 || wideCount < 0 ||
        (wideCount > 0 && !wide)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    UINT cp = plat::ResolveCodePage(codePage);
    const bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;
    // Only a caller that names UTF-8 gets its stricter flag rules; CP_ACP callers written
    // for a DBCS or single-byte code page keep working when the ANSI code page is UTF-8.
    if (codePage == CP_UTF8 && (flags & ~static_cast<DWORD>(MB_ERR_INVALID_CHARS))) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    size_t n = multiByteCount == -1 ? std::strlen(multiByte) + 1 : static_cast<size_t>(multiByteCount);
    const auto* p = reinterpret_cast<const unsigned char*>(multiByte);
    std::wstring out;
    bool ok;
    if (cp == CP_UTF8) {
        ok = plat::DecodeUtf8(p, n, strict, out);
    } else if (const plat::Table* t = plat::TableFor(cp)) {
        ok = plat::DecodeTable(*t, p, n, strict, out, plat::Escapes(codePage));
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!ok) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    if (out.size() > 0x7FFFFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (wideCount == 0) return static_cast<int>(out.size());
    if (out.size() > static_cast<size_t>(wideCount)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::wmemcpy(wide, out.data(), out.size());
    return static_cast<int>(out.size());
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideCount,
                        LPSTR multiByte, int multiByteCount, LPCSTR defaultChar,
                        LPBOOL usedDefaultChar) {
    if (!wide || wideCount == 0 || wideCount < -1 || multiByteCount < 0 ||
        (multiByteCount > 0 && !multiByte)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    UINT cp = plat::ResolveCodePage(codePage);
    size_t n = wideCount == -1 ? std::wcslen(wide) + 1 : static_cast<size_t>(wideCount);
    std::string out;
    if (usedDefaultChar) *usedDefaultChar = FALSE;
    if (cp == CP_UTF8) {
        // UTF-8 has no default character; Windows refuses the arguments that ask for one.
        // Only a caller that names UTF-8 itself gets these rules (see MultiByteToWideChar).
        if (codePage == CP_UTF8 && (defaultChar || usedDefaultChar)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        if (codePage == CP_UTF8 && (flags & ~static_cast<DWORD>(WC_ERR_INVALID_CHARS))) {
            SetLastError(ERROR_INVALID_FLAGS);
            return 0;
        }
        if (!plat::EncodeUtf8(wide, n, (flags & WC_ERR_INVALID_CHARS) != 0, out)) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return 0;
        }
    } else if (const plat::Table* t = plat::TableFor(cp)) {
        bool used = false;
        plat::EncodeTable(*t, wide, n, defaultChar, used, out, plat::Escapes(codePage));
        if (usedDefaultChar) *usedDefaultChar = used ? TRUE : FALSE;
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (out.size() > 0x7FFFFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (multiByteCount == 0) return static_cast<int>(out.size());
    if (out.size() > static_cast<size_t>(multiByteCount)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(multiByte, out.data(), out.size());
    return static_cast<int>(out.size());
}

BOOL IsDBCSLeadByteEx(UINT codePage, BYTE testChar) {
    switch (plat::ResolveCodePage(codePage)) {
        case 932: return plat::Is932Lead(testChar) ? TRUE : FALSE;
        case 936:  // Simplified Chinese, Korean and Traditional Chinese: 81-FE
        case 949:
        case 950: return testChar >= 0x81 && testChar <= 0xFE ? TRUE : FALSE;
        default: return FALSE;
    }
}
BOOL IsDBCSLeadByte(BYTE testChar) { return IsDBCSLeadByteEx(CP_ACP, testChar); }

namespace {
// Length in bytes of the character at p (never past the terminator).
size_t AnsiCharLength(UINT cp, const unsigned char* p) {
    if (!*p) return 0;
    if (cp == 932 || cp == 936 || cp == 949 || cp == 950) return IsDBCSLeadByteEx(cp, p[0]) && p[1] ? 2 : 1;
    if (cp == CP_UTF8 && p[0] >= 0xC0) {
        size_t want = p[0] >= 0xF0 ? 4 : p[0] >= 0xE0 ? 3 : 2;
        size_t len = 1;
        while (len < want && (p[len] & 0xC0) == 0x80) ++len;
        return len;
    }
    return 1;
}
}  // namespace

LPSTR CharNextExA(WORD codePage, LPCSTR current, DWORD flags) {
    (void)flags;
    if (!current) return nullptr;
    UINT cp = plat::ResolveCodePage(codePage);
    return const_cast<LPSTR>(current + AnsiCharLength(cp, reinterpret_cast<const unsigned char*>(current)));
}

LPSTR CharNextA(LPCSTR current) { return CharNextExA(CP_ACP, current, 0); }

LPSTR CharPrevA(LPCSTR start, LPCSTR current) {
    if (!start || !current || current <= start) return const_cast<LPSTR>(start);
    UINT cp = GetACP();
    // Walk forward from the start: in a DBCS string only a forward walk knows which
    // bytes are trail bytes.
    const char* p = start;
    while (true) {
        size_t len = AnsiCharLength(cp, reinterpret_cast<const unsigned char*>(p));
        if (len == 0 || p + len >= current) return const_cast<LPSTR>(p);
        p += len;
    }
}

LPWSTR CharNextW(LPCWSTR current) {
    if (!current) return nullptr;
    return const_cast<LPWSTR>(*current ? current + 1 : current);
}

LPWSTR CharPrevW(LPCWSTR start, LPCWSTR current) {
    if (!start || !current || current <= start) return const_cast<LPWSTR>(start);
    return const_cast<LPWSTR>(current - 1);
}

namespace {
bool IsSingleCharArg(const void* p) { return (reinterpret_cast<uintptr_t>(p) >> 16) == 0; }

void MapAnsi(LPSTR text, DWORD length, bool upper) {
    UINT cp = GetACP();
    auto* p = reinterpret_cast<unsigned char*>(text);
    DWORD i = 0;
    while (i < length) {
        unsigned char b = p[i];
        if (b < 0x80) {
            if (upper && b >= 'a' && b <= 'z') p[i] = b - 32;
            if (!upper && b >= 'A' && b <= 'Z') p[i] = b + 32;
            ++i;
            continue;
        }
        if (cp == 932) {
            i += plat::Is932Lead(b) && i + 1 < length ? 2 : 1;
            continue;
        }
        // UTF-8: map the character when its mapping keeps the same byte length.
        size_t len = 1;
        if (cp == CP_UTF8 && b >= 0xC0) {
            size_t want = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
            while (len < want && i + len < length && (p[i + len] & 0xC0) == 0x80) ++len;
            std::wstring w = plat::CodePageToWide(CP_UTF8, std::string_view(text + i, len));
            if (w.size() == 1) {
                w[0] = upper ? plat::ToUpperWide(w[0]) : plat::ToLowerWide(w[0]);
                std::string back = plat::WideToCodePage(CP_UTF8, w);
                if (back.size() == len) std::memcpy(text + i, back.data(), len);
            }
        }
        i += static_cast<DWORD>(len);
    }
}
}  // namespace

DWORD CharUpperBuffA(LPSTR text, DWORD length) {
    if (!text) return 0;
    MapAnsi(text, length, true);
    return length;
}
DWORD CharLowerBuffA(LPSTR text, DWORD length) {
    if (!text) return 0;
    MapAnsi(text, length, false);
    return length;
}
DWORD CharUpperBuffW(LPWSTR text, DWORD length) {
    if (!text) return 0;
    for (DWORD i = 0; i < length; ++i) text[i] = plat::ToUpperWide(text[i]);
    return length;
}
DWORD CharLowerBuffW(LPWSTR text, DWORD length) {
    if (!text) return 0;
    for (DWORD i = 0; i < length; ++i) text[i] = plat::ToLowerWide(text[i]);
    return length;
}

LPSTR CharUpperA(LPSTR text) {
    if (IsSingleCharArg(text)) {
        char c = static_cast<char>(reinterpret_cast<uintptr_t>(text) & 0xFF);
        if (c >= 'a' && c <= 'z') c -= 32;
        return reinterpret_cast<LPSTR>(static_cast<uintptr_t>(static_cast<unsigned char>(c)));
    }
    CharUpperBuffA(text, static_cast<DWORD>(std::strlen(text)));
    return text;
}
LPSTR CharLowerA(LPSTR text) {
    if (IsSingleCharArg(text)) {
        char c = static_cast<char>(reinterpret_cast<uintptr_t>(text) & 0xFF);
        if (c >= 'A' && c <= 'Z') c += 32;
        return reinterpret_cast<LPSTR>(static_cast<uintptr_t>(static_cast<unsigned char>(c)));
    }
    CharLowerBuffA(text, static_cast<DWORD>(std::strlen(text)));
    return text;
}
LPWSTR CharUpperW(LPWSTR text) {
    if (IsSingleCharArg(text)) {
        wchar_t c = plat::ToUpperWide(static_cast<wchar_t>(reinterpret_cast<uintptr_t>(text)));
        return reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(c));
    }
    CharUpperBuffW(text, static_cast<DWORD>(std::wcslen(text)));
    return text;
}
LPWSTR CharLowerW(LPWSTR text) {
    if (IsSingleCharArg(text)) {
        wchar_t c = plat::ToLowerWide(static_cast<wchar_t>(reinterpret_cast<uintptr_t>(text)));
        return reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(c));
    }
    CharLowerBuffW(text, static_cast<DWORD>(std::wcslen(text)));
    return text;
}

/*
 * Reads a sectioned key=value script into memory and answers typed lookups from it. Load turns the
 * file into wide text and cuts it into lines, which ParseSectionLine tries first and ParseKeyLine
 * handles otherwise, filling m_sections. Lookups run from GetInt through GetInt64 to GetString, so
 * defaults and quote removal are settled in one place. Load has to run before the lookups can find
 * anything.
 */
#include "vtsauthor/authoring/private_profile.h"

#include <algorithm>
#include <cwctype>
#include <vector>

#include "platform/base/text.h"
#include "vtsauthor/media/media_file.h"

namespace vtsauthor {

// Parsing stops at the first character that isn't a digit: " -42x" gives -42, and text without
// leading digits gives 0.
long long WideToInt64(const std::wstring& text) {
    size_t i = 0;
    while (i < text.size() && std::iswspace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
    unsigned long long value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = value * 10 + static_cast<unsigned>(text[i] - L'0');
        if (value > (1ULL << 63)) value = 1ULL << 63;  // saturate instead of wrapping
    }
    // The magnitude 2^63 doesn't fit a long long, so it can't be cast and then negated; INT64_MIN
    // is returned directly.
    if (negative) return value >= (1ULL << 63) ? INT64_MIN : -static_cast<long long>(value);
    return value >= (1ULL << 63) ? INT64_MAX : static_cast<long long>(value);
}

std::wstring CPrivateProfile::Trim(const std::wstring& text) {
    size_t b = 0, e = text.size();
    while (b < e && (text[b] == L' ' || text[b] == L'\t')) ++b;
    while (e > b && (text[e - 1] == L' ' || text[e - 1] == L'\t')) --e;
    return text.substr(b, e - b);
}

std::wstring CPrivateProfile::StripQuotes(const std::wstring& text) {
    // The size test keeps a lone quote from counting as both the opening and the closing one.
    if (text.size() >= 2 && text.front() == L'"' && text.back() == L'"')
        return text.substr(1, text.size() - 2);
    return text;
}

int CPrivateProfile::ParseSectionLine(const std::wstring& line, std::wstring& name) {
    std::wstring t = Trim(line);
    // "[ Menu ]" yields "Menu", whereas "[]" is too short to be a heading and falls through to the
    // key parser.
    if (t.size() > 2 && t.front() == L'[' && t.back() == L']') {
        name = Trim(t.substr(1, t.size() - 2));
        return 1;
    }
    return 0;
}

int CPrivateProfile::ParseKeyLine(const std::wstring& line, CMapSection* section) {
    if (line.empty()) return 0;
    if (line[0] == L';') return 1;
    size_t eq = line.find(L'=');
    // Only the first equals sign splits the line, so "a=b=c" stores "b=c" under "a".
    if (eq != std::wstring::npos && eq + 1 < line.size()) {
        m_key = line.substr(0, eq);
        m_value = line.substr(eq + 1);
    } else {
        m_key = line;
        m_value.clear();
    }
    m_key = Trim(m_key);
    m_value = Trim(m_value);
    // Keys ahead of the first heading have no section to go into and are dropped; Load ignores
    // this result and reads on.
    if (m_key.empty() || !section) return 0;
    // A key repeated within a section takes the later value.
    section->values[m_key] = m_value;
    return 1;
}

int CPrivateProfile::Load(LPCWSTR path) {
    Clear();
    if (!path || !*path) return 0;
    vts::CMediaReader reader;
    if (!reader.Open(path)) return 0;
    std::string bytes;
    {
        std::vector<char> chunk(1 << 16);
        for (size_t n; (n = reader.Read(chunk.data(), chunk.size())) > 0;) bytes.append(chunk.data(), n);
    }
    // Scripts are written with a UTF-8 byte-order mark: reading starts at byte 3 whatever the
    // first three bytes are.
    bytes.erase(0, std::min<size_t>(3, bytes.size()));
    // Decoding waits for the complete file, because a multi-byte character may straddle two
    // chunks.
    const std::wstring text = plat::Utf8ToWide(bytes);

    CMapSection* current = nullptr;
    size_t pos = 0;
    while (pos < text.size()) {
        // Text-mode lines: CR LF reads as LF; a line longer than the limit is cut and its
        // rest is read as the next line.
        size_t nl = text.find(L'\n', pos);
        size_t end = nl == std::wstring::npos ? text.size() : nl;
        size_t take = end - pos;
        bool cut = false;
        if (take > kMaxLine) {
            take = kMaxLine;
            cut = true;
        }
        std::wstring line = text.substr(pos, take);
        pos += take;
        // After a cut, pos stays at the remainder of the same line, so the line break is skipped
        // only once that line is used up.
        if (!cut) {
            if (!line.empty() && line.back() == L'\r') line.pop_back();
            if (nl != std::wstring::npos) ++pos;
        }
        std::wstring name;
        if (ParseSectionLine(line, name)) {
            if (m_sections.count(name)) return 0;  // a repeated section fails the load
            auto section = std::make_unique<CMapSection>();
            // The raw pointer is taken before the move and stays valid, since moving the
            // unique_ptr doesn't relocate the section it owns.
            current = section.get();
            m_sections.emplace(name, std::move(section));
        } else {
            ParseKeyLine(line, current);
        }
    }
    return 1;
}

int CPrivateProfile::GetString(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue,
                               std::wstring& value) const {
    // The default is stored first, so value is set on every return. A result of 0 means a null or
    // empty name; a missing section or key still returns 1 with the default.
    value = defaultValue ? defaultValue : L"";
    if (!section || !*section || !key || !*key) return 0;
    auto s = m_sections.find(section);
    if (s == m_sections.end()) return 1;
    auto v = s->second->values.find(key);
    if (v == s->second->values.end()) return 1;
    // Quotes come off only here, after the parser has trimmed, so blanks inside them survive.
    value = StripQuotes(v->second);
    return 1;
}

int CPrivateProfile::GetInt(LPCWSTR section, LPCWSTR key, int defaultValue, int& value) const {
    long long wide = 0;
    // The default also passes through the 64-bit lookup and, being an int, survives the clamp
    // below unchanged, while a stored 3000000000 becomes 2147483647.
    int ok = GetInt64(section, key, defaultValue, wide);
    // As the C runtime does, values beyond the int range saturate.
    value = wide > INT32_MAX ? INT32_MAX : wide < INT32_MIN ? INT32_MIN : static_cast<int>(wide);
    return ok;
}

int CPrivateProfile::GetInt64(LPCWSTR section, LPCWSTR key, long long defaultValue,
                              long long& value) const {
    value = defaultValue;
    std::wstring text;
    if (!GetString(section, key, nullptr, text)) return 0;
    // Empty text stands for a missing key or an empty value, and both keep the default.
    if (!text.empty()) value = WideToInt64(text);
    return 1;
}

}  // namespace vtsauthor

/*
 * Holds an INI file as a map from section name to a heap-allocated section, which the profile
 * owns. Load splits the bytes into lines and feeds them to ParseLine, which carries the current
 * section from line to line; the getters and writers then work on the maps alone until Save writes
 * them out. Only sections, keys and values are stored, so comments and the original order do not
 * survive a Load followed by a Save.
 */
#include "app/base/private_profile.h"

#include <climits>
#include <cstdio>
#include <string_view>

#include "app/base/multi_util.h"
#include "platform/base/text.h"
#include "platform/kernel/atomicfile.h"
#include "platform/kernel/crtfile.h"

namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

std::wstring TrimBlanks(std::wstring_view text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && IsBlank(text[first])) ++first;
    while (last > first && IsBlank(text[last - 1])) --last;
    return std::wstring(text.substr(first, last - first));
}

bool IsEmptyText(LPCWSTR text) { return !text || !*text; }

// A line break inside a name or value would end its line in the file: the reader would
// take the rest as a line of its own, a key or a section the writer never stored.
bool HasLineBreak(LPCWSTR text) {
    // Null counts as having no break, which lets WriteString take a null value.
    for (; text && *text; ++text)
        if (*text == L'\r' || *text == L'\n') return true;
    return false;
}

// One byte, one character: how files without a byte-order mark are read.
std::wstring BytesAsCharacters(std::string_view bytes) {
    std::wstring out;
    out.reserve(bytes.size());
    // The unsigned type matters: byte 0xE9 must become U+00E9 and not be sign-extended.
    for (unsigned char b : bytes) out += static_cast<wchar_t>(b);
    return out;
}

void AppendUtf8Line(std::string& file, const std::wstring& line) {
    file += plat::WideToUtf8(line);
    file += "\r\n";
}

}  // namespace

CPrivateProfile::CPrivateProfile() = default;

CPrivateProfile::~CPrivateProfile() { DeleteAllSections(); }

void CPrivateProfile::DeleteAllSections() {
    // The map holds plain pointers, so the sections are deleted by hand. Pointers obtained through
    // GetSections die here, also at the start of each Load.
    for (auto& [name, section] : m_sections) delete section;
    m_sections.clear();
}

// The old content goes before the path is checked, so a failed Load does not bring it back.
BOOL CPrivateProfile::Load(LPCWSTR path) {
    DeleteAllSections();
    if (IsEmptyText(path) || !N_MultiUtil::PathExists(path)) return FALSE;
    FILE* file = _wfsopen(path, L"rb", _SH_DENYNO);
    if (!file) return FALSE;
    // Set once the file is open, so the path is kept even if reading or parsing fails afterwards.
    m_strFilePath = path;

    std::string bytes;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) bytes.append(buffer, got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return FALSE;

    // Save writes a UTF-8 byte-order mark; such a file is read back as UTF-8 without the mark,
    // so its first section line is recognised. Other files are taken byte by byte.
    std::string_view rest(bytes);
    const bool utf8 = rest.size() >= 3 && rest.substr(0, 3) == "\xEF\xBB\xBF";
    if (utf8) rest.remove_prefix(3);

    CMapSection* current = nullptr;
    // A last line without a line feed is still parsed, and a final line feed adds no empty line.
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view raw = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // A CR is dropped only directly before a LF.
        if (end != std::string_view::npos && !raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        std::wstring line = utf8 ? plat::Utf8ToWide(raw) : BytesAsCharacters(raw);
        if (!ParseLine(line, current)) return FALSE;
    }
    return TRUE;
}

// m_strKey and m_strValue are scratch space for the line in hand. Lines before the first section
// header are ignored.
BOOL CPrivateProfile::ParseLine(const std::wstring& line, CMapSection*& current) {
    const std::wstring trimmed = TrimBlanks(line);
    // Trimming first lets headers be indented; at least one character is needed between the
    // brackets.
    if (trimmed.size() >= 3 && trimmed.front() == L'[' && trimmed.back() == L']') {
        std::wstring name = TrimBlanks(std::wstring_view(trimmed).substr(1, trimmed.size() - 2));
        if (m_sections.count(name)) return FALSE;
        current = new CMapSection;
        m_sections.emplace(std::move(name), current);
        return TRUE;
    }
    if (!current || line.empty() || line[0] == L';') return TRUE;
    // The first equals sign splits the line: "a = b=c" gives key "a" and value "b=c". Without one,
    // the whole line is a key with an empty value.
    const size_t eq = line.find(L'=');
    if (eq == std::wstring::npos) {
        m_strKey = TrimBlanks(line);
        m_strValue.clear();
    } else {
        m_strKey = TrimBlanks(std::wstring_view(line).substr(0, eq));
        m_strValue = TrimBlanks(std::wstring_view(line).substr(eq + 1));
    }
    // A line with an empty key is dropped, and a repeated key overwrites the earlier value.
    if (!m_strKey.empty()) current->m_entries[m_strKey] = m_strValue;
    return TRUE;
}

BOOL CPrivateProfile::Save(LPCWSTR path) const {
    if (IsEmptyText(path)) return FALSE;
    std::string text = "\xEF\xBB\xBF";
    for (const auto& [name, section] : m_sections) {
        AppendUtf8Line(text, L"[" + name + L"]");
        for (const auto& [key, value] : section->m_entries) AppendUtf8Line(text, key + L"=" + value);
        text += "\r\n";
    }
    // Through a temporary file renamed over the old one: a save cut short leaves the old file.
    return plat::ReplaceFileContents(path, text);
}

// A missing section or key still returns TRUE with the default in out, so the result does not tell
// whether the key exists.
BOOL CPrivateProfile::GetString(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, CString& out) const {
    out = defaultValue ? defaultValue : L"";
    if (IsEmptyText(section) || IsEmptyText(key)) return FALSE;
    auto s = m_sections.find(section);
    if (s == m_sections.end()) return TRUE;
    auto e = s->second->m_entries.find(key);
    if (e == s->second->m_entries.end()) return TRUE;
    const std::wstring& value = e->second;
    // The size test keeps a value that is a single quote character from being treated as a pair.
    if (value.size() >= 2 && value.front() == L'"' && value.back() == L'"')
        out = value.substr(1, value.size() - 2).c_str();
    else
        out = value.c_str();
    return TRUE;
}

BOOL CPrivateProfile::GetInt(LPCWSTR section, LPCWSTR key, int defaultValue, int& out) const {
    out = defaultValue;
    CString text;
    // The null default makes a missing key look like an empty value, and both leave defaultValue
    // in out.
    if (!GetString(section, key, nullptr, text)) return FALSE;
    if (text.IsEmpty()) return TRUE;
    const wchar_t* p = text.GetString();
    while (*p == L' ' || (*p >= L'\t' && *p <= L'\r')) ++p;
    bool negative = false;
    // Steps past either sign, but only a minus sets the flag.
    if (*p == L'+' || *p == L'-') negative = *p++ == L'-';
    long long value = 0;
    for (; *p >= L'0' && *p <= L'9'; ++p) {
        value = value * 10 + (*p - L'0');
        // Capping at 2147483648 in each step prevents overflow however many digits follow, and
        // still lets -2147483648 through; the positive case is cut to INT_MAX below. Text without
        // leading digits, such as "abc", gives 0 and not the default.
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    out = static_cast<int>(value);
    return TRUE;
}

BOOL CPrivateProfile::WriteString(LPCWSTR section, LPCWSTR key, LPCWSTR value) {
    if (!section || !key) return FALSE;
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) return FALSE;
    // Indexing creates a null slot for a new section, and the reference lets the next line fill it
    // in place.
    CMapSection*& entry = m_sections[section];
    if (!entry) entry = new CMapSection;
    entry->m_entries[key] = value ? value : L"";
    return TRUE;
}

BOOL CPrivateProfile::WriteInt(LPCWSTR section, LPCWSTR key, int value) {
    return WriteString(section, key, std::to_wstring(value).c_str());
}

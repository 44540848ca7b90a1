/*
 * Fetches text values from a private-profile file and turns them into numbers. The typed getters
 * all go through GetString, so an absent value is refused in one place, and the static parsers
 * then work on plain text without touching the file. Text without digits parses as 0 rather than
 * failing.
 */
#include "app/model/template_ini.h"

#include <climits>

#include "platform/registry/privprofile.h"

namespace {
// The reader's buffer: 256 wide characters, so at most 255 of a value are seen.
constexpr DWORD kValueBuffer = 256;
}  // namespace

BOOL CTemplateIni::GetString(LPCWSTR section, LPCWSTR key, std::wstring& value) const {
    value.clear();
    if (m_path.empty()) return FALSE;
    wchar_t buffer[kValueBuffer] = {};
    GetPrivateProfileStringW(section, key, L"", buffer, kValueBuffer, m_path.c_str());
    buffer[kValueBuffer - 1] = 0;
    value = buffer;
    return value.empty() ? FALSE : TRUE;
}

BOOL CTemplateIni::GetInt(LPCWSTR section, LPCWSTR key, int& value) const {
    std::wstring text;
    if (!GetString(section, key, text)) return FALSE;
    value = ParseInt(text.c_str());
    return TRUE;
}

BOOL CTemplateIni::GetIntList(LPCWSTR section, LPCWSTR key, int* values, int count) const {
    std::wstring text;
    if (!GetString(section, key, text)) return FALSE;
    return ParseIntList(text, values, count);
}

BOOL CTemplateIni::GetPoint(LPCWSTR section, LPCWSTR key, POINT& point) const {
    // Parsing into a local array leaves point untouched when the second number is missing.
    int xy[2] = {};
    if (!GetIntList(section, key, xy, 2)) return FALSE;
    point.x = xy[0];
    point.y = xy[1];
    return TRUE;
}

int CTemplateIni::ParseInt(const wchar_t* text) {
    if (!text) return 0;
    while (*text == L' ' || *text == L'\t') ++text;
    bool negative = false;
    if (*text == L'+' || *text == L'-') {
        negative = *text == L'-';
        ++text;
    }
    long long magnitude = 0;
    for (; *text >= L'0' && *text <= L'9'; ++text) {
        // Stop growing once past the 32-bit range; the clamp below decides the value.
        if (magnitude <= static_cast<long long>(INT_MAX) + 1) magnitude = magnitude * 10 + (*text - L'0');
    }
    // The 64-bit magnitude has room for 2147483648, so "-2147483648" comes out exactly, while
    // "2147483648" is clamped to 2147483647.
    const long long value = negative ? -magnitude : magnitude;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

BOOL CTemplateIni::ParseIntList(const std::wstring& text, int* values, int count) {
    if (!values || count <= 0) return FALSE;
    size_t start = 0;
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            const size_t comma = text.find(L',', start);
            if (comma == std::wstring::npos) return FALSE;
            start = comma + 1;
        }
        // ParseInt stops at the first non-digit, the comma included, so "10,,30" gives 10, 0, 30.
        // Slots filled before a missing comma stay written when FALSE is returned.
        values[i] = ParseInt(text.c_str() + start);
    }
    return TRUE;
}

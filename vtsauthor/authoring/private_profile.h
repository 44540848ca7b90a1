// The authoring script held in memory: sections of key/value pairs read from a UTF-8 text
// file. Names compare exactly (case matters); the last value of a repeated key wins and a
// repeated section fails the load.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/base/types.h"

namespace vtsauthor {

class CMapSection {
public:
    virtual ~CMapSection() = default;
    std::map<std::wstring, std::wstring> values;
};

class CPrivateProfile {
public:
    static constexpr size_t kMaxLine = 4095;

    virtual ~CPrivateProfile() { Clear(); }

    int Load(LPCWSTR path);
    void Clear() { m_sections.clear(); }
    int GetString(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, std::wstring& value) const;
    int GetInt(LPCWSTR section, LPCWSTR key, int defaultValue, int& value) const;
    // The 64-bit form used for masks.
    int GetInt64(LPCWSTR section, LPCWSTR key, long long defaultValue, long long& value) const;
    bool HasSection(const std::wstring& name) const { return m_sections.count(name) != 0; }

    static int ParseSectionLine(const std::wstring& line, std::wstring& name);
    int ParseKeyLine(const std::wstring& line, CMapSection* section);
    static std::wstring Trim(const std::wstring& text);
    static std::wstring StripQuotes(const std::wstring& text);

private:
    std::map<std::wstring, std::unique_ptr<CMapSection>> m_sections;
    std::wstring m_key;
    std::wstring m_value;
};

// The platform's wide-string-to-integer rule: leading blanks, optional sign, decimal digits,
// stopping at the first other character; no digits give 0.
long long WideToInt64(const std::wstring& text);

}  // namespace vtsauthor

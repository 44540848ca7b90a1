// Reading the values of a template's definition file (Template.ini) through the platform's
// private-profile reader: section and key names match without regard to case, a value is the
// text after "=" without surrounding blanks, at most 255 characters of it are seen, and a
// missing key and an empty value both count as missing.
#pragma once

#include <string>

#include "platform/base/types.h"

class CTemplateIni {
public:
    explicit CTemplateIni(const std::wstring& path) : m_path(path) {}

    // FALSE when the key is missing or its value is empty.
    BOOL GetString(LPCWSTR section, LPCWSTR key, std::wstring& value) const;
    // A decimal integer (see ParseInt); FALSE when the key is missing or empty.
    BOOL GetInt(LPCWSTR section, LPCWSTR key, int& value) const;
    // `count` integers separated by commas; FALSE when the key is missing or empty or the value
    // has fewer commas than the list needs.
    BOOL GetIntList(LPCWSTR section, LPCWSTR key, int* values, int count) const;
    // x,y.
    BOOL GetPoint(LPCWSTR section, LPCWSTR key, POINT& point) const;

    // Leading blanks and one sign are skipped and the digits up to the first other character
    // are read; no digits give 0; the value is clamped to the signed 32-bit range.
    static int ParseInt(const wchar_t* text);
    // The first integer from the start, each further one from just after the next ",". Text
    // after the last expected number is ignored. FALSE when a comma is missing.
    static BOOL ParseIntList(const std::wstring& text, int* values, int count);

private:
    std::wstring m_path;
};

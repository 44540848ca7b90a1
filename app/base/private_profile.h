// An INI-style file held in memory: sections of key/value strings, read from and written to
// disk. Written files are UTF-8 with a byte-order mark and CR LF line ends; see Load for how
// files are read back.
#pragma once

#include <map>
#include <string>

#include "platform/base/cstring.h"
#include "platform/base/types.h"

// One section: its keys and values, ordered by plain comparison of their code units, so keys
// are case-sensitive and upper case sorts before lower case.
class CMapSection {
public:
    CMapSection() = default;
    virtual ~CMapSection() = default;

    std::map<std::wstring, std::wstring> m_entries;
};

class CPrivateProfile {
public:
    CPrivateProfile();
    virtual ~CPrivateProfile();
    CPrivateProfile(const CPrivateProfile&) = delete;
    CPrivateProfile& operator=(const CPrivateProfile&) = delete;

    // Replaces the content with the file's. FALSE for an empty or missing path, a file that
    // cannot be opened or read, or a section name met twice (the sections before it stay).
    BOOL Load(LPCWSTR path);
    // Writes every section; FALSE for an empty path or a file that cannot be created. The file
    // is replaced as a whole (a temporary file renamed over it), so a failed or interrupted
    // save leaves the old file as it was.
    BOOL Save(LPCWSTR path) const;

    // out = default (empty when null); FALSE when the section or key is null or empty.
    // A stored value wrapped in a pair of double quotes is returned without them.
    BOOL GetString(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, CString& out) const;
    // The stored value's leading decimal number (clamped to 32 bits); the default when the
    // section, key or value is missing or empty.
    BOOL GetInt(LPCWSTR section, LPCWSTR key, int defaultValue, int& out) const;
    // FALSE when the section or key is null, or when the section, key or value holds a line
    // break (CR or LF), which the file's one-line entries cannot carry; creates the section
    // when needed.
    BOOL WriteString(LPCWSTR section, LPCWSTR key, LPCWSTR value);
    BOOL WriteInt(LPCWSTR section, LPCWSTR key, int value);

    // The path that the last Load opened (empty before).
    const CString& GetFilePath() const { return m_strFilePath; }
    const std::map<std::wstring, CMapSection*>& GetSections() const { return m_sections; }

protected:
    void DeleteAllSections();
    // Parses one line of a file into the current section; FALSE on a duplicate section.
    BOOL ParseLine(const std::wstring& line, CMapSection*& current);

    CString m_strFilePath;
    std::map<std::wstring, CMapSection*> m_sections;
    std::wstring m_strKey;
    std::wstring m_strValue;
};

// The application profile behind CWinApp's profile calls (CWinApp forwards to it).
//
// After SetRegistryKey(company) the profile lives in the registry under
// HKEY_CURRENT_USER\Software\<company>\<profile name>\<section>, the profile name being the
// application's name; integers are REG_DWORD, strings REG_SZ and binary data REG_BINARY.
// Without SetRegistryKey it is the INI file "<application name>.INI" in the Windows folder,
// read and written through the private-profile functions; integers are decimal text and
// binary data is text of two letters per byte ('A' + low nibble, then 'A' + high nibble).
//
// The m_psz fields may be read, and m_pszProfileName pointed at another name, as MFC
// code does; the strings they point at by default belong to the object.
#pragma once

#include <string>

#include "platform/base/cstring.h"
#include "platform/base/errors.h"

class CAppProfile {
public:
    explicit CAppProfile(LPCWSTR appName = nullptr);
    CAppProfile(const CAppProfile&) = delete;
    CAppProfile& operator=(const CAppProfile&) = delete;

    // The application's name; unless SetRegistryKey was called, the profile becomes
    // "<name>.INI".
    void SetAppName(LPCWSTR appName);
    // Moves the profile into the registry under the company's key.
    void SetRegistryKey(LPCWSTR company);
    void SetRegistryKey(LPCSTR company);
    void SetRegistryKey(UINT companyStringId);

    // HKEY_CURRENT_USER\Software\<company>\<app>, and a section's key below it, created
    // when missing, opened for reading and writing; the caller closes them. NULL without
    // a registry key or on failure.
    HKEY GetAppRegistryKey();
    HKEY GetSectionKey(LPCWSTR section);

    UINT GetProfileInt(LPCWSTR section, LPCWSTR entry, int defaultValue);
    BOOL WriteProfileInt(LPCWSTR section, LPCWSTR entry, int value);
    CString GetProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR defaultValue = nullptr);
    // A null value deletes the entry; a null entry deletes the whole section.
    BOOL WriteProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR value);
    // *data receives a block from new[] (the caller delete[]s it) and *bytes its size;
    // FALSE (with *data null and *bytes 0) when the entry is missing or not binary.
    BOOL GetProfileBinary(LPCWSTR section, LPCWSTR entry, LPBYTE* data, UINT* bytes);
    BOOL WriteProfileBinary(LPCWSTR section, LPCWSTR entry, LPBYTE data, UINT bytes);

    // ANSI forms for modules built without UNICODE.
    UINT GetProfileInt(LPCSTR section, LPCSTR entry, int defaultValue);
    BOOL WriteProfileInt(LPCSTR section, LPCSTR entry, int value);
    CString GetProfileString(LPCSTR section, LPCSTR entry, LPCSTR defaultValue = nullptr);
    BOOL WriteProfileString(LPCSTR section, LPCSTR entry, LPCSTR value);
    BOOL GetProfileBinary(LPCSTR section, LPCSTR entry, LPBYTE* data, UINT* bytes);
    BOOL WriteProfileBinary(LPCSTR section, LPCSTR entry, LPBYTE data, UINT bytes);

    LPCWSTR m_pszAppName = nullptr;
    LPCWSTR m_pszRegistryKey = nullptr;
    LPCWSTR m_pszProfileName = nullptr;

private:
    // Reads never create keys: a missing section simply gives the defaults.
    HKEY OpenSectionForReading(LPCWSTR section) const;

    std::wstring m_appName;
    std::wstring m_registryKey;
    std::wstring m_profileName;
};

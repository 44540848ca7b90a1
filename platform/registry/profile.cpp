#include "platform/registry/profile.h"

#include <cstring>
#include <optional>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/registry/privprofile.h"
#include "platform/registry/registry.h"

namespace {

std::optional<std::wstring> Widen(LPCSTR s) {
    return s ? std::optional<std::wstring>(plat::AnsiToWide(s)) : std::nullopt;
}
LPCWSTR Ptr(const std::optional<std::wstring>& s) { return s ? s->c_str() : nullptr; }

class KeyCloser {
public:
    explicit KeyCloser(HKEY key) : key_(key) {}
    ~KeyCloser() {
        if (key_) RegCloseKey(key_);
    }
    HKEY get() const { return key_; }

private:
    HKEY key_;
};

}  // namespace

CAppProfile::CAppProfile(LPCWSTR appName) { SetAppName(appName); }

void CAppProfile::SetAppName(LPCWSTR appName) {
    m_appName = appName ? appName : L"";
    m_pszAppName = m_appName.c_str();
    if (m_pszRegistryKey) {
        m_profileName = m_appName;
    } else {
        m_profileName = m_appName + L".INI";
    }
    m_pszProfileName = m_profileName.c_str();
}

void CAppProfile::SetRegistryKey(LPCWSTR company) {
    if (!company) return;
    m_registryKey = company;
    m_pszRegistryKey = m_registryKey.c_str();
    m_profileName = m_appName;
    m_pszProfileName = m_profileName.c_str();
}

void CAppProfile::SetRegistryKey(LPCSTR company) {
    if (company) SetRegistryKey(plat::AnsiToWide(company).c_str());
}

void CAppProfile::SetRegistryKey(UINT companyStringId) {
    CString company;
    if (company.LoadString(companyStringId)) SetRegistryKey(static_cast<LPCWSTR>(company));
}

HKEY CAppProfile::GetAppRegistryKey() {
    if (!m_pszRegistryKey || !m_pszProfileName) return nullptr;
    const std::wstring path = std::wstring(L"Software\\") + m_pszRegistryKey + L"\\" + m_pszProfileName;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_READ | KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

HKEY CAppProfile::GetSectionKey(LPCWSTR section) {
    if (!section) return nullptr;
    KeyCloser app(GetAppRegistryKey());
    if (!app.get()) return nullptr;
    HKEY key = nullptr;
    if (RegCreateKeyExW(app.get(), section, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

HKEY CAppProfile::OpenSectionForReading(LPCWSTR section) const {
    if (!m_pszRegistryKey || !m_pszProfileName || !section) return nullptr;
    const std::wstring path =
        std::wstring(L"Software\\") + m_pszRegistryKey + L"\\" + m_pszProfileName + L"\\" + section;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return nullptr;
    return key;
}

UINT CAppProfile::GetProfileInt(LPCWSTR section, LPCWSTR entry, int defaultValue) {
    if (!section || !entry) return static_cast<UINT>(defaultValue);
    if (m_pszRegistryKey) {
        KeyCloser key(OpenSectionForReading(section));
        if (!key.get()) return static_cast<UINT>(defaultValue);
        DWORD value = 0, type = 0, size = sizeof value;
        if (RegQueryValueExW(key.get(), entry, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) ==
                ERROR_SUCCESS &&
            type == REG_DWORD && size == sizeof value)
            return value;
        return static_cast<UINT>(defaultValue);
    }
    return GetPrivateProfileIntW(section, entry, defaultValue, m_pszProfileName);
}

BOOL CAppProfile::WriteProfileInt(LPCWSTR section, LPCWSTR entry, int value) {
    if (!section || !entry) return plat::Fail(ERROR_INVALID_PARAMETER);
    if (m_pszRegistryKey) {
        KeyCloser key(GetSectionKey(section));
        if (!key.get()) return FALSE;
        const DWORD v = static_cast<DWORD>(value);
        return RegSetValueExW(key.get(), entry, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v) ==
               ERROR_SUCCESS;
    }
    return WritePrivateProfileStringW(section, entry, std::to_wstring(value).c_str(), m_pszProfileName);
}

CString CAppProfile::GetProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR defaultValue) {
    const CString fallback(defaultValue ? defaultValue : L"");
    if (!section || !entry) return fallback;
    if (m_pszRegistryKey) {
        KeyCloser key(OpenSectionForReading(section));
        if (!key.get()) return fallback;
        DWORD type = 0, size = 0;
        if (RegQueryValueExW(key.get(), entry, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
            (type != REG_SZ && type != REG_EXPAND_SZ))
            return fallback;
        std::vector<wchar_t> text(size / sizeof(wchar_t) + 1, L'\0');
        if (RegQueryValueExW(key.get(), entry, nullptr, &type, reinterpret_cast<LPBYTE>(text.data()), &size) !=
            ERROR_SUCCESS)
            return fallback;
        text[size / sizeof(wchar_t)] = L'\0';
        return CString(text.data());
    }
    // Grow the buffer until the value fits (a cut value answers size - 1).
    for (DWORD size = 256;; size *= 2) {
        std::vector<wchar_t> buf(size);
        const DWORD n = GetPrivateProfileStringW(section, entry, defaultValue ? defaultValue : L"", buf.data(),
                                                 size, m_pszProfileName);
        if (n < size - 1 || size >= (1u << 24)) return CString(buf.data(), static_cast<int>(n));
    }
}

BOOL CAppProfile::WriteProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR value) {
    if (!section) return plat::Fail(ERROR_INVALID_PARAMETER);
    if (m_pszRegistryKey) {
        if (!entry) {
            KeyCloser app(GetAppRegistryKey());
            if (!app.get()) return FALSE;
            const LONG rc = RegDeleteTreeW(app.get(), section);
            SetLastError(static_cast<DWORD>(rc));
            return rc == ERROR_SUCCESS;
        }
        KeyCloser key(GetSectionKey(section));
        if (!key.get()) return FALSE;
        LONG rc;
        if (!value) {
            rc = RegDeleteValueW(key.get(), entry);
        } else {
            const size_t bytes = (std::wcslen(value) + 1) * sizeof(wchar_t);
            rc = RegSetValueExW(key.get(), entry, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                                static_cast<DWORD>(bytes));
        }
        SetLastError(static_cast<DWORD>(rc));
        return rc == ERROR_SUCCESS;
    }
    return WritePrivateProfileStringW(section, entry, value, m_pszProfileName);
}

BOOL CAppProfile::GetProfileBinary(LPCWSTR section, LPCWSTR entry, LPBYTE* data, UINT* bytes) {
    if (!data || !bytes) return plat::Fail(ERROR_INVALID_PARAMETER);
    *data = nullptr;
    *bytes = 0;
    if (!section || !entry) return plat::Fail(ERROR_INVALID_PARAMETER);
    if (m_pszRegistryKey) {
        KeyCloser key(OpenSectionForReading(section));
        if (!key.get()) return FALSE;
        DWORD type = 0, size = 0;
        if (RegQueryValueExW(key.get(), entry, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
            type != REG_BINARY)
            return FALSE;
        LPBYTE block = new BYTE[size ? size : 1];
        if (RegQueryValueExW(key.get(), entry, nullptr, &type, block, &size) != ERROR_SUCCESS) {
            delete[] block;
            return FALSE;
        }
        *data = block;
        *bytes = size;
        return TRUE;
    }
    const CString text = GetProfileString(section, entry, nullptr);
    const int length = text.GetLength();
    if (length == 0 || length % 2 != 0) return FALSE;
    const LPCWSTR p = text;
    for (int i = 0; i < length; ++i)
        if (p[i] < L'A' || p[i] > L'P') return FALSE;
    const UINT n = static_cast<UINT>(length / 2);
    LPBYTE block = new BYTE[n];
    for (UINT i = 0; i < n; ++i)
        block[i] = static_cast<BYTE>((p[2 * i] - L'A') | ((p[2 * i + 1] - L'A') << 4));
    *data = block;
    *bytes = n;
    return TRUE;
}

BOOL CAppProfile::WriteProfileBinary(LPCWSTR section, LPCWSTR entry, LPBYTE data, UINT bytes) {
    if (!section || !entry || (!data && bytes)) return plat::Fail(ERROR_INVALID_PARAMETER);
    if (m_pszRegistryKey) {
        KeyCloser key(GetSectionKey(section));
        if (!key.get()) return FALSE;
        const LONG rc = RegSetValueExW(key.get(), entry, 0, REG_BINARY, data, bytes);
        SetLastError(static_cast<DWORD>(rc));
        return rc == ERROR_SUCCESS;
    }
    std::wstring text;
    text.reserve(static_cast<size_t>(bytes) * 2);
    for (UINT i = 0; i < bytes; ++i) {
        text += static_cast<wchar_t>(L'A' + (data[i] & 0x0F));
        text += static_cast<wchar_t>(L'A' + ((data[i] >> 4) & 0x0F));
    }
    return WritePrivateProfileStringW(section, entry, text.c_str(), m_pszProfileName);
}

UINT CAppProfile::GetProfileInt(LPCSTR section, LPCSTR entry, int defaultValue) {
    return GetProfileInt(Ptr(Widen(section)), Ptr(Widen(entry)), defaultValue);
}
BOOL CAppProfile::WriteProfileInt(LPCSTR section, LPCSTR entry, int value) {
    return WriteProfileInt(Ptr(Widen(section)), Ptr(Widen(entry)), value);
}
CString CAppProfile::GetProfileString(LPCSTR section, LPCSTR entry, LPCSTR defaultValue) {
    return GetProfileString(Ptr(Widen(section)), Ptr(Widen(entry)), Ptr(Widen(defaultValue)));
}
BOOL CAppProfile::WriteProfileString(LPCSTR section, LPCSTR entry, LPCSTR value) {
    return WriteProfileString(Ptr(Widen(section)), Ptr(Widen(entry)), Ptr(Widen(value)));
}
BOOL CAppProfile::GetProfileBinary(LPCSTR section, LPCSTR entry, LPBYTE* data, UINT* bytes) {
    return GetProfileBinary(Ptr(Widen(section)), Ptr(Widen(entry)), data, bytes);
}
BOOL CAppProfile::WriteProfileBinary(LPCSTR section, LPCSTR entry, LPBYTE data, UINT bytes) {
    return WriteProfileBinary(Ptr(Widen(section)), Ptr(Widen(entry)), data, bytes);
}

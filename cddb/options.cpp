// Connection settings in HKEY_CURRENT_USER\Software\HALVERN\cddbclient, their defaults from
// the system's Internet settings and mail account, the e-mail check, and the result cache.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstdlib>
#include <cstring>

#include "cddb/cddb_internal.h"
#include "cddb/resids.h"
#include "platform/gui/comctl/commctrl.h"
#include "platform/registry/privprofile.h"
#include "platform/registry/registry.h"

namespace cddb {

namespace {

// Keeps the user's connection settings in the registry and the records of found discs in a profile
// file. EnsureCddbOptions ties the settings half together: it tries LoadCddbOptions and, when that
// fails, builds a full set from the system's proxy and mail settings and saves it. The cache half
// writes one section per disc id and reads it back, with LookupCddbCache computing the id from the
// table of contents. Nothing is held between calls: each registry handle opened here is closed in
// the same function.
constexpr char kOptionsKey[] = "Software\\HALVERN\\cddbclient";

bool ReadValue(HKEY key, const char* name, void* data, DWORD size) {
    DWORD type = 0;
    // Goes in as the room in the buffer, so a stored value larger than that makes the call fail
    // instead of overrunning it.
    DWORD n = size;
    return RegQueryValueExA(key, name, nullptr, &type, static_cast<BYTE*>(data), &n) == ERROR_SUCCESS;
}

bool ReadText(HKEY key, const char* name, char* out, DWORD size) {
    out[0] = '\0';
    bool ok = ReadValue(key, name, out, size);
    // Stored registry text may lack its terminating zero, so the last byte is forced to zero;
    // unterminated text that fills the buffer loses its last byte.
    out[size - 1] = '\0';
    return ok;
}

bool WriteDword(HKEY key, const char* name, DWORD value) {
    return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)) ==
           ERROR_SUCCESS;
}

bool WriteText(HKEY key, const char* name, const char* text) {
    // REG_SZ data counts its terminating zero in the size, hence the extra byte.
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                          static_cast<DWORD>(std::strlen(text) + 1)) == ERROR_SUCCESS;
}

}  // namespace

// Requires an '@' that is not the first character and at least one character after the last such
// '@'. The counter becomes 1 at the '@' and grows with each character after it: "a@b" ends at 2
// and passes, "a@" ends at 1 and "@b" at 0, so both fail.
BOOL IsValidEmailAddress(const char* address) {
    if (!address || !*address) return FALSE;
    int counter = 0;
    for (int i = 0; address[i]; ++i) {
        if (counter != 0) ++counter;
        if (address[i] == '@' && i != 0) counter = 1;
    }
    return counter >= 2;
}

BOOL LoadCddbOptions(QKCDDBOption* options) {
    std::memset(options, 0, sizeof(*options));
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kOptionsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return FALSE;
    // The chain stops at the first value that can't be read, and the fields after it keep the
    // zeros set above. One missing value therefore fails the whole load, which makes
    // EnsureCddbOptions replace the full set with defaults.
    bool ok = ReadValue(key, "Connect", &options->connect, 4) && ReadValue(key, "Proxy", &options->proxy, 4) &&
              ReadValue(key, "Port", &options->port, 4) &&
              ReadText(key, "Email", options->email, kCddbOptionTextSize) &&
              ReadText(key, "Server", options->server, kCddbOptionTextSize) &&
              ReadValue(key, "ServerPort", &options->serverPort, 4);
    RegCloseKey(key);
    return ok ? TRUE : FALSE;
}

BOOL SaveCddbOptions(const QKCDDBOption* options) {
    HKEY software = nullptr;
    // "Software" always exists on a configured system; a fresh settings root may lack it.
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &software, nullptr) !=
        ERROR_SUCCESS)
        return FALSE;
    HKEY key = nullptr;
    LONG r = RegCreateKeyExA(software, "HALVERN\\cddbclient", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    // The parent is closed before the result is tested, so the failure path doesn't leak it.
    RegCloseKey(software);
    if (r != ERROR_SUCCESS) return FALSE;
    char email[kCddbOptionTextSize], server[kCddbOptionTextSize];
    // The caller's texts may fill their arrays without a terminating zero; the bounded length and
    // the terminated copies let WriteText use strlen.
    CopyText(email, sizeof(email), std::string_view(options->email, strnlen(options->email, sizeof(email) - 1)));
    CopyText(server, sizeof(server), std::string_view(options->server, strnlen(options->server, sizeof(server) - 1)));
    bool ok = WriteDword(key, "Connect", static_cast<DWORD>(options->connect)) &&
              WriteDword(key, "Proxy", options->proxy) && WriteDword(key, "Port", static_cast<DWORD>(options->port)) &&
              WriteText(key, "Email", email) && WriteText(key, "Server", server) &&
              WriteDword(key, "ServerPort", static_cast<DWORD>(options->serverPort));
    RegCloseKey(key);
    return ok ? TRUE : FALSE;
}

void ParseProxyServer(const char* text, DWORD* address, int* port) {
    DWORD parts[4] = {};
    const char* p = text;
    const char* const limit = text + 48;
    for (int i = 0; i < 4; ++i) {
        const char* start = p;
        while (*p && *p != '.' && *p != ':' && p < limit) ++p;
        parts[i] = static_cast<DWORD>(std::atoi(std::string(start, p).c_str()));
        if (*p && p < limit) ++p;
    }
    *address = (parts[0] << 24) + (parts[1] << 16) + (parts[2] << 8) + parts[3];
    *port = std::atoi(p);
}

// Fills in what the registry offers and leaves the other members as they were. The mail address
// takes two steps: the default account's name is read first, then the address from that account's
// own key.
void CddbInternetSettings::ReadInternetSettings() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", 0,
                      KEY_READ, &key) != ERROR_SUCCESS)
        return;
    DWORD enable = 0;
    if (ReadValue(key, "ProxyEnable", &enable, sizeof(enable))) proxyEnabled = enable != 0;
    char server[kCddbOptionTextSize];
    if (ReadText(key, "ProxyServer", server, sizeof(server))) ParseProxyServer(server, &proxyAddress, &proxyPort);
    RegCloseKey(key);

    HKEY accounts = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Internet Account Manager", 0, KEY_READ, &accounts) !=
        ERROR_SUCCESS)
        return;
    char name[kCddbOptionTextSize];
    // An empty name would make the path below end at the Accounts key itself instead of at one
    // account.
    const bool haveName = ReadText(accounts, "Default Mail Account", name, sizeof(name)) && name[0];
    RegCloseKey(accounts);
    if (!haveName) return;
    char path[512];
    std::snprintf(path, sizeof(path), "Software\\Microsoft\\Internet Account Manager\\Accounts\\%s", name);
    HKEY account = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &account) != ERROR_SUCCESS) return;
    ReadText(account, "SMTP Email Address", email, sizeof(email));
    RegCloseKey(account);
}

void MakeDefaultCddbOptions(QKCDDBOption* options) {
    std::memset(options, 0, sizeof(*options));
    CddbInternetSettings system;
    options->connect = 0;
    // With the system proxy off, proxy address and port stay at the zeros set above.
    if (system.proxyEnabled) {
        options->proxy = system.proxyAddress;
        options->port = system.proxyPort;
    }
    CopyText(options->email, kCddbOptionTextSize, system.email);
    CopyText(options->server, kCddbOptionTextSize, Res(IDS_CDDB_DEFAULT_SERVER));
    options->serverPort = 80;
}

// Safe to repeat: once a complete set is stored, later calls leave it alone. The result of the
// save is ignored, so a caller that needs the settings still has to check its own load.
void EnsureCddbOptions() {
    INITCOMMONCONTROLSEX icc{sizeof(icc), 0x0DFF};
    InitCommonControlsEx(&icc);
    QKCDDBOption options;
    if (LoadCddbOptions(&options)) return;
    MakeDefaultCddbOptions(&options);
    SaveCddbOptions(&options);
}

ReceiveLimits LoadReceiveLimits() {
    ReceiveLimits limits;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kOptionsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return limits;
    DWORD value = 0;
    // A missing or zero value keeps the built-in limit, so a stored 0 doesn't switch the limit
    // off. The test on the read comes first, so a failed read never uses a value left from the one
    // before.
    if (ReadValue(key, "ReceiveTimeout", &value, sizeof(value)) && value) limits.timeoutMs = value;
    if (ReadValue(key, "ReceiveLimit", &value, sizeof(value)) && value) limits.maxBytes = value;
    RegCloseKey(key);
    return limits;
}

// ---- Result cache --------------------------------------------------------------------------

void WriteCddbCache(LPCSTR path, DWORD discId, int trackCount, const QKCDDBResult& result) {
    if (!path || !*path) return;
    char section[16];
    // The section name is the id in lower-case hex without leading zeros, such as "200b201" for
    // 0x0200B201. ReadCddbCache has to build it the same way or it finds nothing.
    std::snprintf(section, sizeof(section), "%x", static_cast<unsigned>(discId));
    const int n = std::clamp(trackCount, 0, kCddbMaxTracks);
    char number[16];
    std::snprintf(number, sizeof(number), "%d", trackCount);
    WritePrivateProfileStringA(section, "numtracks", number, path);
    WritePrivateProfileStringA(section, "artist", CutText(result.artist, 160).c_str(), path);
    WritePrivateProfileStringA(section, "title", CutText(result.texts[0], 160).c_str(), path);
    for (int i = 0; i < n; ++i) {
        // Tracks are keyed from 0 while texts[0] holds the disc title, so key "0" goes with
        // texts[1]. The buffer that held the track count is reused for the key.
        std::snprintf(number, sizeof(number), "%d", i);
        WritePrivateProfileStringA(section, number, CutText(result.texts[i + 1], 160).c_str(), path);
    }
}

int ReadCddbCache(LPCSTR path, DWORD discId, QKCDDBResult* result) {
    if (!path || !*path) return 0;
    char section[16];
    std::snprintf(section, sizeof(section), "%x", static_cast<unsigned>(discId));
    int n = static_cast<int>(GetPrivateProfileIntA(section, "numtracks", 0, path));
    // A missing section or count reads as 0, which counts as a miss and leaves the result
    // untouched.
    if (n <= 0) return 0;
    // The record's count is the titles it holds: a stored count above 99 left in it would send
    // a caller that shows tracks 1 to n past the last title, into the artist and beyond.
    if (n > kCddbMaxTracks) n = kCddbMaxTracks;
    result->trackCount = n;
    // The empty default clears a field whose key is missing, so no text of an earlier disc stays
    // in the result.
    GetPrivateProfileStringA(section, "artist", "", result->artist, kCddbTextSize, path);
    GetPrivateProfileStringA(section, "title", "", result->texts[0], kCddbTextSize, path);
    for (int i = 0; i < n; ++i) {
        char key[16];
        std::snprintf(key, sizeof(key), "%d", i);
        GetPrivateProfileStringA(section, key, "", result->texts[i + 1], kCddbTextSize, path);
    }
    return 1;
}

int LookupCddbCache(const QKCDDBToc& toc, QKCDDBResult* result, LPCSTR path) {
    CddbDisc disc;
    if (!ComputeCddbDiscId(toc, &disc)) return 0;
    if (!ReadCddbCache(path, disc.discId, result)) return 0;
    // ReadCddbCache fills texts and count but not the double-byte flag; this call settles the flag
    // and converts the texts where needed.
    MakeResultDoubleByte(result);
    return 1;
}

}  // namespace cddb

#include "drivers/core/utility.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/base/codepage.h"
#include "platform/base/errors.h"
#include "platform/base/wintime.h"
#include "platform/kernel/drivetable.h"
#include "platform/kernel/fileapi.h"
#include "platform/kernel/module.h"
#include "platform/kernel/system.h"
#include "platform/kernel/thread.h"
#include "platform/resources/resources.h"

namespace drvcore {

namespace {

// Copies text into a caller's buffer of `size` bytes, cut and terminated.
void CopyOut(const std::string& text, LPSTR out, DWORD size) {
    if (!out || size == 0) return;
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// How many bytes the character at p takes in the code page: 1 for a single byte, 2 for a
// double-byte character, the sequence length for UTF-8; 0 when a multi-byte character is
// cut short by the terminator.
size_t CharLength(const unsigned char* p, UINT codePage) {
    unsigned char b = p[0];
    if (b < 0x80) return 1;
    switch (codePage) {
        case 936:
        case 949:
        case 950:
            if (!IsTableLeadByte(codePage, b)) return 1;
            return p[1] ? 2 : 0;
        case 932:
            if (!IsDBCSLeadByteEx(932, b)) return 1;
            return p[1] ? 2 : 0;
        case CP_UTF8: {
            size_t n = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 1;
            if (n == 1) return 1;  // a stray byte is judged on its own
            for (size_t i = 1; i < n; ++i)
                if ((p[i] & 0xC0) != 0x80) return p[i] ? 1 : 0;
            return n;
        }
        default:
            return 1;
    }
}

// Walks the text as IsValidPathText does; when `upper` is given, the ASCII letters of the
// single-byte characters are upper-cased in it.
BOOL WalkPathText(LPSTR upper, LPCSTR text, UINT codePage) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (p[i]) {
        size_t n = CharLength(p + i, codePage);
        if (n == 0) return FALSE;
        if (n == 1) {
            if (kValidPathChars[p[i]] == 0) return FALSE;
            if (upper && p[i] >= 'a' && p[i] <= 'z') upper[i] = static_cast<char>(p[i] - 'a' + 'A');
        }
        i += n;
    }
    return TRUE;
}

// Lead-byte test of the current ANSI code page, as the runtime's classification.
bool IsAnsiLead(unsigned char b) { return b >= 0x80 && IsDBCSLeadByte(b); }

std::string Grouped(ULONGLONG value) {
    std::string digits = std::to_string(value);
    std::string out;
    size_t lead = digits.size() % 3;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i && (i - lead) % 3 == 0 && i >= lead) out += ',';
        out += digits[i];
    }
    return out;
}

int g_loadedNumber = 0;

}  // namespace

const WORD kValidPathChars[256] = {
    // 00h-1Fh: control bytes
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 20h-3Fh: '"' '*' '/' '<' '>' '?' refused
    0x20, 0x21, 0, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0, 0x2B, 0x2C, 0x2D, 0x2E, 0,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0, 0x3D, 0, 0,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    // 7Ch '|' refused
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0, 0x7D, 0x7E, 0x7F,
    // 80h-9Fh: Windows-1252, 81h 8Dh 8Fh 90h 9Dh undefined
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
    // A0h-FFh: Latin-1
    0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,
    0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF,
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,
    0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF,
    0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
};

bool IsTableLeadByte(UINT codePage, BYTE b) {
    switch (codePage) {
        case 936: return b >= 0x81 && b <= 0xFE;
        case 949: return (b >= 0x81 && b <= 0x9A) || (b >= 0x9C && b <= 0xC8) || (b >= 0xCA && b <= 0xFD);
        case 950: return (b >= 0xA1 && b <= 0xC6) || (b >= 0xC9 && b <= 0xF9);
        default: return false;
    }
}

BOOL IsValidPathTextCp(LPCSTR text, UINT codePage) {
    if (!text) return FALSE;
    return WalkPathText(nullptr, text, codePage);
}

BOOL IsValidPathText(LPCSTR text) { return IsValidPathTextCp(text, GetACP()); }

BOOL UpperValidPathTextCp(LPCSTR source, LPSTR destination, UINT codePage) {
    if (!source || !destination) return FALSE;
    if (destination != source) std::memmove(destination, source, std::strlen(source) + 1);
    return WalkPathText(destination, destination, codePage);
}

BOOL UpperValidPathText(LPCSTR source, LPSTR destination) {
    return UpperValidPathTextCp(source, destination, GetACP());
}

BOOL ToUpperSbcs(LPSTR buffer, DWORD length) {
    if (!buffer) return FALSE;
    if (!plat::IsJapaneseLocale()) return UpperValidPathText(buffer, buffer);
    for (DWORD i = 0; i < length && buffer[i]; ++i) {
        unsigned char b = static_cast<unsigned char>(buffer[i]);
        if (IsAnsiLead(b)) {
            if (i + 1 < length && buffer[i + 1]) ++i;
            continue;
        }
        if (b >= 'a' && b <= 'z') buffer[i] = static_cast<char>(b - 'a' + 'A');
    }
    return TRUE;
}

BOOL EndsWithSbcs(LPCSTR text, LPCSTR suffix) {
    if (!text || !suffix) return FALSE;
    size_t textLength = std::strlen(text), suffixLength = std::strlen(suffix);
    if (suffixLength == 0 || textLength < suffixLength) return FALSE;
    size_t tail = textLength - suffixLength;
    if (std::memcmp(text + tail, suffix, suffixLength) != 0) return FALSE;
    // Walk from the start: only a forward walk knows which bytes are trail bytes.
    for (size_t i = 0; i < textLength;) {
        if (IsAnsiLead(static_cast<unsigned char>(text[i])) && text[i + 1]) {
            if (i + 1 >= tail) return FALSE;  // the character reaches into the tail
            i += 2;
        } else {
            ++i;
        }
    }
    return TRUE;
}

LPCSTR FindCharSbcs(LPCSTR text, char character, int* index) {
    if (index) *index = 0;
    if (!text) return nullptr;
    for (size_t i = 0; text[i];) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        if (IsAnsiLead(b) && text[i + 1]) {
            i += 2;
            continue;
        }
        if (text[i] == character) {
            if (index) *index = static_cast<int>(i);
            return text + i;
        }
        ++i;
    }
    return nullptr;
}

// ---- Paths and files ---------------------------------------------------------------------

BOOL GetModuleFolder(HMODULE module, LPSTR folder, DWORD size) {
    char path[MAX_PATH * 4] = {};
    DWORD n = GetModuleFileNameA(module, path, sizeof(path));
    if (n == 0) {
        CopyOut("", folder, size);
        return FALSE;
    }
    GetFolderPart(path, folder, size);
    return TRUE;
}

void GetFolderPart(LPCSTR path, LPSTR folder, DWORD size) {
    std::string p = path ? path : "";
    size_t cut = std::string::npos;
    for (size_t i = 0; i < p.size();) {
        unsigned char b = static_cast<unsigned char>(p[i]);
        if (IsAnsiLead(b) && i + 1 < p.size()) {
            i += 2;
            continue;
        }
        if (IsSeparator(p[i]) || (p[i] == ':' && i == 1)) cut = i;
        ++i;
    }
    CopyOut(cut == std::string::npos ? std::string() : p.substr(0, cut + 1), folder, size);
}

int PathDepth(LPCSTR path, int start) {
    std::string p = path ? path : "";
    int count = start;
    while (true) {
        while (p.size() > 1 && IsSeparator(p.back()) && !(p.size() == 3 && p[1] == ':')) p.pop_back();
        bool isRoot = p.empty() || (p.size() <= 3 && p.size() >= 2 && p[1] == ':') ||
                      (p.size() == 1 && IsSeparator(p[0]));
        if (isRoot) return count;
        size_t cut = p.find_last_of("\\/");
        if (cut == std::string::npos) {
            p.clear();
        } else if (cut == 2 && p[1] == ':') {
            p.resize(3);
        } else if (cut == 0) {
            p.resize(1);
        } else {
            p.resize(cut);
        }
        ++count;
    }
}

ULONGLONG GetFileSizeByName(LPCSTR path) {
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(path, &data);
    if (find == INVALID_HANDLE_VALUE) return 0;
    FindClose(find);
    return MakeUInt64(data.nFileSizeHigh, data.nFileSizeLow);
}

int CountFolderEntries(LPCSTR folder) {
    std::string pattern = folder ? folder : "";
    if (!pattern.empty() && !IsSeparator(pattern.back())) pattern += '\\';
    pattern += "*.*";
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return -1;
    int count = 0;
    do {
        ++count;
    } while (FindNextFileA(find, &data));
    FindClose(find);
    return count;
}

BOOL PathExists(LPCSTR path) {
    if (!path || !*path) return FALSE;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(path, &data);
    if (find == INVALID_HANDLE_VALUE) return FALSE;
    FindClose(find);
    return TRUE;
}

BOOL ExpandPathNames(LPCSTR path, LPSTR out, DWORD size) {
    std::string p = path ? path : "";
    while (p.size() > 3 && IsSeparator(p.back())) p.pop_back();
    // The root stays as written ("C:\" or "\").
    size_t pos = 0;
    std::string result;
    if (p.size() >= 2 && p[1] == ':') {
        result = p.substr(0, 2);
        pos = 2;
    }
    if (pos < p.size() && IsSeparator(p[pos])) {
        result += '\\';
        ++pos;
    }
    while (pos < p.size()) {
        size_t next = p.find_first_of("\\/", pos);
        std::string part = p.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
        pos = next == std::string::npos ? p.size() : next + 1;
        if (part.empty()) continue;
        std::string probe = result + part;
        WIN32_FIND_DATAA data;
        HANDLE find = (part == "." || part == "..") ? INVALID_HANDLE_VALUE
                                                    : FindFirstFileA(probe.c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) {
            CopyOut(path ? path : "", out, size);
            return FALSE;
        }
        FindClose(find);
        result += data.cFileName;
        if (pos < p.size()) result += '\\';
    }
    CopyOut(result, out, size);
    return TRUE;
}

BOOL IsWritableFolder(LPCSTR path) {
    if (!path || !*path) return FALSE;
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return FALSE;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_READONLY);
}

BOOL MakeTempFileName(LPCSTR folder, LPCSTR prefix, LPSTR out) {
    if (!out) return FALSE;
    std::string where = folder ? folder : "";
    if (where.size() == 2 && where[1] == ':') where += '\\';
    if (!IsWritableFolder(where.c_str())) {
        char temp[MAX_PATH] = {};
        if (!GetTempPathA(MAX_PATH, temp)) return FALSE;
        where = temp;
    }
    return GetTempFileNameA(where.c_str(), prefix ? prefix : "", 0, out) != 0;
}

BOOL HasFreeSpace(LPCSTR path, ULONGLONG size) {
    if (!path || !*path) return FALSE;
    char root[4] = {path[0], ':', '\\', '\0'};
    ULARGE_INTEGER available = {}, total = {}, free = {};
    if (!GetDiskFreeSpaceExA(root, &available, &total, &free)) return FALSE;
    return available.QuadPart >= size;
}

BOOL GetDiskSpace(int driveIndex, ULONGLONG* freeBytes, ULONGLONG* totalBytes) {
    if (driveIndex < 0 || driveIndex >= 26) return FALSE;
    char root[4] = {static_cast<char>('A' + driveIndex), ':', '\\', '\0'};
    ULARGE_INTEGER available = {}, total = {}, free = {};
    if (!GetDiskFreeSpaceExA(root, &available, &total, &free)) return FALSE;
    if (freeBytes) *freeBytes = available.QuadPart;
    if (totalBytes) *totalBytes = total.QuadPart;
    return TRUE;
}

BOOL GetVolumeLabel(int driveIndex, LPSTR label) {
    if (!label) return FALSE;
    label[0] = '\0';
    if (driveIndex < 0 || driveIndex >= 26) return FALSE;
    char root[4] = {static_cast<char>('A' + driveIndex), ':', '\\', '\0'};
    return GetVolumeInformationA(root, label, MAX_PATH, nullptr, nullptr, nullptr, nullptr, 0);
}

BOOL FitsFileSystem(LPCSTR path, ULONGLONG size) {
    if (!path || !*path) return TRUE;
    char root[4] = {path[0], ':', '\\', '\0'};
    char fileSystem[MAX_PATH] = {};
    if (!GetVolumeInformationA(root, nullptr, 0, nullptr, nullptr, nullptr, fileSystem, MAX_PATH))
        return TRUE;
    if (std::strcmp(fileSystem, "FAT") == 0 || std::strcmp(fileSystem, "FAT16") == 0)
        return size > (1ull << 31) ? FALSE : TRUE;
    if (std::strcmp(fileSystem, "FAT32") == 0) return size > (1ull << 32) ? FALSE : TRUE;
    return TRUE;
}

BOOL IsWow64() {
    BOOL wow64 = FALSE;
    if (!IsWow64Process(GetCurrentProcess(), &wow64)) return FALSE;
    return wow64 ? TRUE : FALSE;
}

BOOL IsVistaFamily() {
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    if (!GetVersionExA(&info)) return FALSE;
    return info.dwPlatformId == VER_PLATFORM_WIN32_NT && info.dwMajorVersion == 6;
}

BOOL EnablePrivilege(LPCSTR name, BOOL on) {
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    if (!GetVersionExA(&info) || info.dwPlatformId != VER_PLATFORM_WIN32_NT) return FALSE;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return FALSE;
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    BOOL ok = LookupPrivilegeValueA(nullptr, name, &privileges.Privileges[0].Luid);
    if (ok) {
        privileges.Privileges[0].Attributes = on ? SE_PRIVILEGE_ENABLED : 0;
        ok = AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    }
    CloseHandle(token);
    return ok;
}

// ---- Numbers and time --------------------------------------------------------------------

LPCSTR FormatMsf(DWORD blocks) {
    static thread_local char text[32];
    std::snprintf(text, sizeof(text), "%02u:%02u.%02u", blocks / 4500, blocks / 75 % 60, blocks % 75);
    return text;
}

LPCSTR FormatBlocksMsf(DWORD blocks) {
    static thread_local char text[48];
    std::snprintf(text, sizeof(text), "%u (%02u:%02u.%02u)", blocks, blocks / 4500, blocks / 75 % 60,
                  blocks % 75);
    return text;
}

LPCSTR FormatThousands(ULONGLONG value) {
    static thread_local char text[40];
    CopyOut(Grouped(value), text, sizeof(text));
    return text;
}

LPCSTR FormatKilobytes(ULONGLONG value, BOOL isKilobytes) {
    static thread_local char text[48];
    ULONGLONG kib = isKilobytes ? value : value / 1024 + (value % 1024 ? 1 : 0);
    CopyOut(Grouped(kib) + "KB", text, sizeof(text));
    return text;
}

int FormatMegabytes(LPSTR out, DWORD size, HMODULE module, UINT formatId, ULONGLONG bytes) {
    if (!out || size == 0) return 0;
    ULONGLONG kib = bytes / 1024 + (bytes % 1024 ? 1 : 0);
    ULONGLONG whole = kib / 1000;
    ULONGLONG tenths = (kib % 1000 + 99) / 100;
    if (bytes != 0 && tenths == 0) tenths = 1;
    char format[512] = {};
    LoadStringA(module, formatId, format, sizeof(format));
    // The format comes from the resources; only its %s and %d are filled, so a malformed
    // string can never read arguments that are not there.
    std::string result;
    bool wholeDone = false, tenthsDone = false;
    for (const char* p = format; *p; ++p) {
        if (p[0] == '%' && p[1] == '%') {
            result += '%';
            ++p;
        } else if (p[0] == '%' && p[1] == 's' && !wholeDone) {
            result += Grouped(whole);
            wholeDone = true;
            ++p;
        } else if (p[0] == '%' && (p[1] == 'd' || p[1] == 'u') && !tenthsDone) {
            result += std::to_string(tenths);
            tenthsDone = true;
            ++p;
        } else {
            result += *p;
        }
    }
    CopyOut(result, out, size);
    return static_cast<int>(std::strlen(out));
}

int Percent(DWORD total, DWORD done) {
    if (total == done) return 100;
    if (done == 0) return 0;
    if (total == 0) return 1;
    int value = static_cast<int>(100.0 / total * done);
    return value < 1 ? 1 : value;
}

LPCSTR FormatFileTime(const FILETIME* time, BOOL isLocal) {
    static thread_local char text[64];
    text[0] = '\0';
    if (!time) return text;
    FILETIME local = *time;
    if (!isLocal && !FileTimeToLocalFileTime(time, &local)) return text;
    SYSTEMTIME st = {};
    if (!FileTimeToSystemTime(&local, &st)) return text;
    std::snprintf(text, sizeof(text), "%04u/%02u/%02u %02u:%02u", st.wYear, st.wMonth, st.wDay,
                  st.wHour, st.wMinute);
    return text;
}

int LoadNumberResource(HMODULE module, UINT id) {
    char text[64] = {};
    LoadStringA(module, id, text, sizeof(text));
    g_loadedNumber = std::atoi(text);
    return g_loadedNumber;
}

int GetLoadedNumber() { return g_loadedNumber; }

void BusyWait(DWORD milliseconds) {
    DWORD start = GetTickCount();
    while (GetTickCount() - start < milliseconds) std::this_thread::yield();
}

LPCSTR LoadResString(HMODULE module, UINT id) {
    static thread_local char buffers[3][512];
    static thread_local int next = 0;
    char* buffer = buffers[next];
    next = (next + 1) % 3;
    buffer[0] = '\0';
    LoadStringA(module, id, buffer, 512);
    return buffer;
}

WORD UdfCrc16(const BYTE* data, DWORD length) {
    static const auto table = [] {
        struct Table {
            WORD v[256];
        } t{};
        for (int i = 0; i < 256; ++i) {
            WORD crc = static_cast<WORD>(i << 8);
            for (int b = 0; b < 8; ++b) crc = static_cast<WORD>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
            t.v[i] = crc;
        }
        return t;
    }();
    WORD crc = 0;
    if (!data) return 0;
    for (DWORD i = 0; i < length; ++i) crc = static_cast<WORD>((crc << 8) ^ table.v[((crc >> 8) ^ data[i]) & 0xFF]);
    return crc;
}

}  // namespace drvcore

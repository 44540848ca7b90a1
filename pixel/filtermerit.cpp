/*
 * Decides whether three media filters can be used, by creating each one and then comparing its
 * registered merit with a minimum. A merit comes from the filter's FilterData registry value:
 * GetRegValueSize finds the length, ReadBinaryValue fetches the bytes, and GetFilterMerit takes
 * the merit out of them. Registry failures end up as merit 0, which fails the comparison. COM must
 * be initialised on the calling thread before McDecodersUsable runs.
 */
#include "pixel/filtermerit.h"

#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/media/strmif.h"

namespace {

// Ends in a backslash because MeritOf appends the class id directly.
const wchar_t kInstanceKey[] =
    L"SOFTWARE\\Classes\\CLSID\\{083863F1-70DE-11d0-BD40-00A0C911CE86}\\Instance\\";

DWORD MeritOf(FilterInfo& info, const wchar_t* clsid) {
    const std::wstring key = std::wstring(kInstanceKey) + clsid;
    return info.GetFilterMerit(HKEY_LOCAL_MACHINE, key.c_str());
}

}  // namespace

DWORD FilterInfo::GetRegValueSize(const wchar_t* valueName, const wchar_t* key, HKEY hive) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(hive, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return 1;
    BYTE one = 0;
    DWORD size = 1;
    // The one-byte buffer is meant to be too small: ERROR_MORE_DATA then brings back the full
    // length. Every other outcome returns 1, which is too short to hold a merit.
    const LONG r = RegQueryValueExW(k, valueName, nullptr, nullptr, &one, &size);
    RegCloseKey(k);
    return r == ERROR_MORE_DATA ? size : 1;
}

BOOL FilterInfo::ReadBinaryValue(HKEY hive, const wchar_t* key, const wchar_t* valueName, BYTE* buffer,
                                 DWORD* size) {
    if (!size) return FALSE;
    HKEY k = nullptr;
    if (RegOpenKeyExW(hive, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return FALSE;
    DWORD type = 0;
    // On entry size is the buffer's capacity, on return the bytes stored.
    const LONG r = RegQueryValueExW(k, valueName, nullptr, &type, buffer, size);
    RegCloseKey(k);
    return r == ERROR_SUCCESS && type == REG_BINARY;
}

DWORD FilterInfo::GetFilterMerit(HKEY hive, const wchar_t* key) {
    const DWORD size = GetRegValueSize(L"FilterData", key, hive);
    std::vector<BYTE> data(size, 0);
    DWORD got = size;
    // A differing length means the value changed between the two queries.
    if (!ReadBinaryValue(hive, key, L"FilterData", data.data(), &got) || got != size) return 0;
    // A value too short to hold the second word has no merit.
    if (size < 8) return 0;
    // Bytes 4 to 7 form a little-endian number: 00 00 60 00 gives 0x600000.
    return static_cast<DWORD>(data[4]) | static_cast<DWORD>(data[5]) << 8 | static_cast<DWORD>(data[6]) << 16 |
           static_cast<DWORD>(data[7]) << 24;
}

DWORD FilterInfo::GetMerit140() { return MeritOf(*this, L"{2BE4D140-6F2E-4B3A-B0BD-E880917238DC}"); }
DWORD FilterInfo::GetMerit130() { return MeritOf(*this, L"{2BE4D130-6F2E-4B3A-B0BD-E880917238DC}"); }
DWORD FilterInfo::GetMerit120() { return MeritOf(*this, L"{2BE4D120-6F2E-4B3A-B0BD-E880917238DC}"); }

BOOL FilterInfo::McDecodersUsable() {
    for (const GUID& id : {kMcSplitter, kMcAudioDecoder, kMcVideoDecoder}) {
        IBaseFilter* filter = nullptr;
        if (FAILED(CoCreateInstance(id, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                    reinterpret_cast<void**>(&filter))) ||
            !filter)
            return FALSE;
        // Creation was the whole test, so the instance is released at once.
        filter->Release();
    }
    FilterInfo info;
    const DWORD m140 = info.GetMerit140();
    const DWORD m130 = info.GetMerit130();
    const DWORD m120 = info.GetMerit120();
    constexpr DWORD kUnlikely = 0x400000;
    return m140 >= kUnlikely && m130 >= kUnlikely && m120 >= kUnlikely;
}

/*
 * Builds and frees the entries of a device list, converts broken-down times, and carries out the
 * capture owner's reporting. Device reports are sent synchronously, so a pointer passed with one
 * only has to live until the call returns. A new chapter is posted without data, and its mark is
 * read back through GetLastChapter. A mutex guards the chapter array, which one thread may extend
 * while another reads it. The auto-tune loader reads a registry value twice, first for its size
 * and then for its data, and turns it into channel numbers.
 */
#include "app/capture/capture_types.h"

#include <cwchar>

#include "app/base/registered_messages.h"
#include "platform/registry/registry.h"

void CopyCaptureName(wchar_t* field, const wchar_t* text)
{
    size_t i = 0;
    // The bound keeps one element back for the NUL, so a 300-character name is cut to 259. A null
    // text copies nothing and leaves an empty string.
    for (; text && text[i] && i + 1 < kCaptureNameLength; ++i) field[i] = text[i];
    field[i] = 0;
}

CaptureDeviceEntry* NewCaptureDeviceEntry(const wchar_t* name, const wchar_t* inputName,
                                          const wchar_t* devicePath, int kind, int route)
{
    auto* entry = new CaptureDeviceEntry{};
    CopyCaptureName(entry->szName, name);
    CopyCaptureName(entry->szInputName, inputName);
    CopyCaptureName(entry->szDevicePath, devicePath);
    entry->nEntryKind = kind;
    entry->nRouteIndex = route;
    return entry;
}

void ClearCaptureDeviceList(CCaptureDeviceList* list)
{
    if (!list) return;
    // The array holds bare pointers, so RemoveAll alone would leak the entries.
    for (INT_PTR i = 0; i < list->GetSize(); ++i) delete list->GetAt(i);
    list->RemoveAll();
}

CaptureDateTime ToCaptureDateTime(const std::tm& t)
{
    return {t.tm_sec, t.tm_min, t.tm_hour, t.tm_mday, t.tm_mon, t.tm_year, t.tm_wday, t.tm_yday, t.tm_isdst};
}

std::tm FromCaptureDateTime(const CaptureDateTime& d)
{
    std::tm t{};
    t.tm_sec = d.tm_sec;
    t.tm_min = d.tm_min;
    t.tm_hour = d.tm_hour;
    t.tm_mday = d.tm_mday;
    t.tm_mon = d.tm_mon;
    t.tm_year = d.tm_year;
    t.tm_wday = d.tm_wday;
    t.tm_yday = d.tm_yday;
    t.tm_isdst = d.tm_isdst;
    return t;
}

void CCaptureOwner::NotifyDeviceList()
{
    if (m_hOwnerWnd)
        ::SendMessageW(m_hOwnerWnd, UWM_SET_DEVICE_MESSAGE, reinterpret_cast<WPARAM>(m_pDeviceList), 0);
}

void CCaptureOwner::NotifySearchStart()
{
    if (m_hOwnerWnd) ::SendMessageW(m_hOwnerWnd, UWM_DEVICE_SEARCH_START, 0, 0);
}

void CCaptureOwner::NotifyCurrentDevice(const CaptureDeviceEntry& entry, int tvSystem)
{
    m_nTvSystem = tvSystem;
    // The window receives a pointer to this stack copy, valid only while SendMessageW runs; a
    // receiver that wants to keep the entry must copy it.
    CaptureDeviceEntry copy = entry;
    if (m_hOwnerWnd)
        ::SendMessageW(m_hOwnerWnd, UWM_CURRENT_DEVICE_MESSAGE, reinterpret_cast<WPARAM>(&copy), tvSystem);
}

void CCaptureOwner::NotifyDeviceCheck(CCaptureDeviceList* checkList)
{
    if (m_hOwnerWnd)
        ::SendMessageW(m_hOwnerWnd, UWM_CHECK_DEVICE_MESSAGE, reinterpret_cast<WPARAM>(checkList), 0);
}

void CCaptureOwner::AddChapter(const CaptureDateTime& when, DWORD timeCode)
{
    {
        // The lock's scope ends before the post, so a window that reacts at once does not find it
        // still held.
        std::lock_guard<std::mutex> lock(m_chapterLock);
        m_chapters.Add(ChapterMark{when, timeCode});
    }
    if (m_hOwnerWnd) ::PostMessageW(m_hOwnerWnd, UWM_CAPTURE_NEW_CHAPTER, 0, 0);
}

ChapterMark CCaptureOwner::GetLastChapter() const
{
    std::lock_guard<std::mutex> lock(m_chapterLock);
    if (m_chapters.GetSize() == 0) return ChapterMark{};
    return m_chapters[m_chapters.GetSize() - 1];
}

int CCaptureOwner::GetChapterCount() const
{
    std::lock_guard<std::mutex> lock(m_chapterLock);
    return static_cast<int>(m_chapters.GetSize());
}

void CCaptureOwner::ClearChapters()
{
    std::lock_guard<std::mutex> lock(m_chapterLock);
    m_chapters.RemoveAll();
}

namespace {

// Opens `subKey` under a root with the given access, reads one value of a further subkey
// (type, buffer and size in and out) and closes both keys. Returns the read's result.
LONG ReadRegistryValue(HKEY root, const wchar_t* subKey, REGSAM access, const wchar_t* valueKey,
                       const wchar_t* valueName, DWORD* type, BYTE* data, DWORD* size)
{
    HKEY key = nullptr, inner = nullptr;
    LONG rc = ::RegOpenKeyExW(root, subKey, 0, access, &key);
    if (rc != ERROR_SUCCESS) return rc;
    rc = ::RegOpenKeyExW(key, valueKey, 0, access, &inner);
    if (rc == ERROR_SUCCESS) {
        rc = ::RegQueryValueExW(inner, valueName, nullptr, type, data, size);
        ::RegCloseKey(inner);
    }
    ::RegCloseKey(key);
    return rc;
}

}  // namespace

BOOL CCaptureOwner::LoadAutoTuneChannels(long countryCode, long tuningSpace)
{
    const wchar_t* root = L"SOFTWARE\\Microsoft\\TV System Services\\TVAutoTune";
    wchar_t subKey[64];
    // Country 1 with tuning space 0 gives "TS1-0".
    std::swprintf(subKey, 64, L"TS%ld-%ld", countryCode, tuningSpace);
    // A small read learns the size of the value.
    BYTE probe[3] = {};
    DWORD type = 0, size = sizeof(probe);
    LONG rc = ReadRegistryValue(HKEY_LOCAL_MACHINE, root, 0x20019, subKey, L"AutoTune", &type, probe, &size);
    // Only ERROR_MORE_DATA goes on, with the needed byte count now in size. A value that fits in
    // the three probe bytes could not hold even one 32-bit element.
    if (rc == ERROR_SUCCESS || rc != ERROR_MORE_DATA || size <= sizeof(probe))
        return FALSE;
    CArray<BYTE, BYTE> value;
    value.SetSize(size);
    if (ReadRegistryValue(HKEY_LOCAL_MACHINE, root, 0x20019, subKey, L"AutoTune", &type, value.GetData(), &size) !=
        ERROR_SUCCESS)
        return FALSE;
    // An incomplete last element is skipped: 10 bytes yield two elements.
    for (DWORD k = 0; k + 4 <= size; k += 4) {
        const BYTE* p = value.GetData() + k;
        // The bytes are joined in little-endian order, the top one widened to unsigned first so
        // that its shift cannot run into a sign bit. A positive element at k = 8 adds channel 3.
        const int32_t element = static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
        if (element > 0) m_channelList.Add(static_cast<int>(k / 4 + 1));
    }
    m_bChannelListValid = TRUE;
    return TRUE;
}

// Records the capture windows, the capture state machine and the capture graph share: one
// capture source of a device list, a recording break, and the reporting side of the graph's
// owner (the capture state machine builds on it).
#pragma once

#include <ctime>
#include <mutex>

#include "platform/base/collections.h"
#include "platform/base/types.h"
#include "platform/gui/user/winuser.h"

// Video standard of a source: 0 NTSC (30 frames per second), 1 PAL (25), 2 detect from the
// picture size at the next preview.
enum TvSystem { TV_SYSTEM_NTSC = 0, TV_SYSTEM_PAL = 1, TV_SYSTEM_DETECT = 2 };

// Kind of an opened capture device.
enum CaptureSourceKind {
    CAPTURE_SOURCE_NONE = -1,      // nothing usable, or a failed bind
    CAPTURE_SOURCE_REJECTED = 0,   // an analog device without a routable input
    CAPTURE_SOURCE_DV = 1,
    CAPTURE_SOURCE_ANALOG = 2,
    CAPTURE_SOURCE_HDV = 3,
};

// Entry kinds of a device list.
enum { CAPTURE_ENTRY_DEVICE = 1, CAPTURE_ENTRY_CROSSBAR_INPUT = 2 };

constexpr int kCaptureNameLength = 260;

struct CaptureDeviceEntry {
    wchar_t szName[kCaptureNameLength];        // "FriendlyName"
    wchar_t szInputName[kCaptureNameLength];   // connector name, or the friendly name again
    wchar_t szDevicePath[kCaptureNameLength];  // "DevicePath"
    int nEntryKind;                             // CAPTURE_ENTRY_*, or a CaptureSourceKind in
                                                // the copy sent with "Current DeviceMessage"
    int nRouteIndex;                            // crossbar route, -1 for a device used directly
};

// A new entry with the three names copied (cut to fit); the caller frees it with delete.
CaptureDeviceEntry* NewCaptureDeviceEntry(const wchar_t* name, const wchar_t* inputName,
                                          const wchar_t* devicePath, int kind, int route);
// Copies a name into one of an entry's fields, cut to fit and NUL-terminated.
void CopyCaptureName(wchar_t* field, const wchar_t* text);

// A device list holds entries allocated by whoever adds them; clearing frees them.
typedef CArray<CaptureDeviceEntry*, CaptureDeviceEntry*> CCaptureDeviceList;
void ClearCaptureDeviceList(CCaptureDeviceList* list);

// The C library's broken-down time as nine 32-bit fields in its order.
struct CaptureDateTime {
    int32_t tm_sec, tm_min, tm_hour, tm_mday, tm_mon, tm_year, tm_wday, tm_yday, tm_isdst;
};
static_assert(sizeof(CaptureDateTime) == 36);
CaptureDateTime ToCaptureDateTime(const std::tm& t);
std::tm FromCaptureDateTime(const CaptureDateTime& d);

// A recording break: the date and time of the frame after it, and the tape time code from
// the first frame of the recording.
struct ChapterMark {
    CaptureDateTime when;
    DWORD dwTimeCode;
};
static_assert(sizeof(ChapterMark) == 40);

// What the capture graph reports to, and reads from, its owner. Reports go to the owner
// window as the registered messages of the capture windows; the chapter array and the
// channel list live here.
class CCaptureOwner {
public:
    CCaptureOwner() = default;
    virtual ~CCaptureOwner() = default;

    // "Set Device Message" (device list, 0).
    virtual void NotifyDeviceList();
    // "DEVICE SEARCH START" (0, 0).
    virtual void NotifySearchStart();
    // Keeps the TV system and sends "Current DeviceMessage" (entry copy, TV system).
    virtual void NotifyCurrentDevice(const CaptureDeviceEntry& entry, int tvSystem);
    // "CHECK DEVICE MESSAGE" (check list, 0).
    virtual void NotifyDeviceCheck(CCaptureDeviceList* checkList);

    // Called on the streaming thread: stores the mark and posts "Capture New Chapter"
    // (0, 0), so a stop on the window's thread never waits on a send from the stream.
    virtual void AddChapter(const CaptureDateTime& when, DWORD timeCode);
    // The newest mark, all zero when there is none; the number of marks; forget them all.
    ChapterMark GetLastChapter() const;
    int GetChapterCount() const;
    void ClearChapters();

    // Reads the channel list the system's TV auto-tune stored for a country and tuning
    // space: channel k + 1 for each positive 32-bit element k of the "AutoTune" value.
    BOOL LoadAutoTuneChannels(long countryCode, long tuningSpace);

    HWND m_hOwnerWnd = nullptr;
    CCaptureDeviceList* m_pDeviceList = nullptr;
    BOOL m_bDvOnly = FALSE;
    int m_nState = 0;
    int m_nTvSystem = TV_SYSTEM_NTSC;
    // DV: 0 camera, 1 tape deck, 4 none; analog: 2 line input, 3 tuner.
    int m_nDeviceMode = 4;
    long m_nTunerChannel = 0;
    CArray<int, int> m_channelList;
    BOOL m_bChannelListValid = FALSE;

protected:
    mutable std::mutex m_chapterLock;
    CArray<ChapterMark, const ChapterMark&> m_chapters;
};

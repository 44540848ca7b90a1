// The library handle record that QKOpen allocates and every export takes first. Clients
// treat it as opaque; the fields keep the order of the record the interface describes,
// with natural pointer sizes.
#pragma once

#include "burnengine/api/qkapi.h"
#include "platform/base/types.h"

class CDriverProxy;
class CDriverRegistry;
class CTrackList;
struct VcdStreamState;

// One supported-driver name from Support.ini: 16 bytes, terminated only when shorter.
struct QKSupportedName {
    char name[16];
};

struct QKLibHandle {
    CDriverProxy* writer;            // selected recorder's proxy, or null
    CDriverRegistry* writerRegistry; // recorder registry (reading mode 0)
    CDriverProxy* reader;            // selected reading drive's proxy, or null
    CDriverRegistry* readerRegistry; // reader registry (reading mode 1)
    CTrackList* trackList;
    QKCallBackFunc callback;
    ULONG_PTR callbackUser;
    DWORD lastProgress;
    DWORD cdTextSize;
    DWORD hiddenDriveMask;           // bit 0 = drive A
    DWORD passCount;                 // sessions ended in the current write
    DWORD lastPosition;
    DWORD progressTotal;
    DWORD testPass;                  // 1 while the test pass runs
    DWORD cancelFlag;
    DWORD writeMode;                 // mode word of the running write's QKWriteParam
    const QKWriteParam* writeParams;
    DWORD writerBusPresent;
    DWORD readerBusPresent;
    DWORD streamFirstReadPending;
    DWORD streamTrackKind;           // 0 Mode 1, 1 Mode 2, 2 audio
    WORD streamBlockSize;
    DWORD readerLast;                // the last drive operation went to the reader
    DWORD findOpen;
    void* findEntry;
    DWORD cddaReadMode;
    char tempFolder[272];
    DWORD updateFlag;
    BYTE streamWriteParams[48];
    BYTE streamWriteTracks[99][48];
    BYTE* streamWriteBuffer;
    DWORD streamWriteOpen;
    DWORD forceSpeed;                // 2 QKWriteParam's speed, 1 fastest, 0 slowest
    DWORD generalScan;
    DWORD packetRead;
    QKVCDTrkInfo vcdTrackInfo;
    VcdStreamState* vcdStream;       // buffers and counters of the Video CD stream write
    char vcdPbcFolder[272];
    DWORD vcdComposing;              // 1 between QKVCDStart and QKVCDEnd
    DWORD mirrorPercent;             // progress mirror read by QKVCDQueryProgress
    DWORD mirrorPhase;
    DWORD mirrorPass;
    DWORD supportFP;
    DWORD noSessionClose;
    DWORD cueSheetScan;
    DWORD cancelEnable;
    QKEnumFileFunc enumCallback;
    ULONG_PTR enumCallbackUser;
    CDriverProxy* savedWriter;       // writer put aside while the CD-ROM mode is on
    DWORD udfConfig[2];
    DWORD customFlags;
    HANDLE exclusiveMutex;
    DWORD writeIntervalAmount;
    DWORD writeIntervalSeconds;
    DWORD writtenSincePause;
    DWORD incrementalRecording;
    DWORD dvdVideoLayerMode;
    QKCallBackFunc stdCallback;
    ULONG_PTR stdCallbackUser;
    DWORD supportedCount;
    QKSupportedName* supportedList;
    DWORD verifyTimeout;             // milliseconds
    // Kept beside the record's own fields: whether the CD-ROM mode is on (the saved writer
    // may be null when no writer was selected), and whether the running write's track list
    // is written track at once (its time estimate is then 0).
    DWORD cdromMode;
    DWORD trackAtOnceWrite;
};

// Frees the Video CD stream write's buffers; QKVCDStreamEnd and QKClose call it.
void ReleaseVcdStream(QKLibHandle* handle);

// Frees the handle's listings (the one of QKFindFirst and those of QKFindFileFirst); QKClose
// calls it.
void ReleaseListings(QKLibHandle* handle);

// The write engine's default verify time-out, milliseconds.
inline constexpr DWORD kDefaultVerifyTimeout = 60000;
// QKGetDLLVersion: major version 9 in the high word, 84 in the low word.
inline constexpr DWORD kLibraryVersion = 0x00090054;

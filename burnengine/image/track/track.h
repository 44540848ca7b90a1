// The track interface: the abstract source of one track of a disc, read block by block by
// the write engine and the read-ahead thread, plus the kind codes, block sizes, mode codes
// and the result codes of the track classes.
#pragma once

#include "platform/base/types.h"

class CDriverProxy;

// ---- Kind codes ------------------------------------------------------------------------
enum TrackKind : int {
    TRACK_KIND_DATA = 0,           // data track built from folders and files (ISO 9660 Mode 1)
    TRACK_KIND_IMAGE = 1,          // disc image (the object reports the kind it detects)
    TRACK_KIND_WAVE = 2,           // WAV or AIFF audio file
    TRACK_KIND_VCD = 11,           // Video CD track 1 (file system and control files)
    TRACK_KIND_RAW_MODE1 = 20,     // raw Mode 1 blocks, 2048 or 2352 bytes
    TRACK_KIND_RAW_MODE2 = 21,     // raw Mode 2 blocks, 2336 or 2352 bytes
    TRACK_KIND_RAW_AUDIO = 25,     // raw CD-DA, 2352 bytes
    TRACK_KIND_XA_DATA = 30,
    TRACK_KIND_XA_IMAGE = 31,
    TRACK_KIND_CDI = 32,
    TRACK_KIND_CDI_IMAGE = 33,
    TRACK_KIND_CDDA = 34,          // CD-DA track of a disc in a reading drive (marker file)
    TRACK_KIND_MPEG = 35,          // Video CD MPEG-1 program stream
    TRACK_KIND_AUDIO_36 = 36,
    TRACK_KIND_AUDIO_37 = 37,
    TRACK_KIND_UDF = 38,
    TRACK_KIND_UDF_BRIDGE = 39,
    TRACK_KIND_UDF_IMAGE = 40,
    TRACK_KIND_UDF_BRIDGE_IMAGE = 41,
    TRACK_KIND_FAT32 = 42,
    TRACK_KIND_FAT32_IMAGE = 43,
    TRACK_KIND_AUDIO_44 = 44,
    TRACK_KIND_AUDIO_45 = 45,
    TRACK_KIND_AUDIO_46 = 46,
};

// ---- Block sizes, data offsets and mode codes --------------------------------------------
constexpr DWORD kBlockMode1 = 2048;  // user data of a Mode 1 sector; DVD/BD logical block
constexpr DWORD kBlockMode2 = 2336;  // Mode 2 sector without sync and header
constexpr DWORD kBlockRaw = 2352;    // whole raw sector, or one CD-DA frame block
constexpr DWORD kSamplesPerBlock = 588;

constexpr int kModeAudio = 0;
constexpr int kModeData1 = 16;
constexpr int kModeData2 = 17;

// ---- Result codes of the track classes ---------------------------------------------------
enum TrackResult : int {
    TRACKERR_NO_MEMORY = 1202,
    TRACKERR_NO_SPACE = 1204,
    TRACKERR_SOURCE_CHANGED = 1206,
    TRACKERR_TEMP_CREATE = 1208,
    TRACKERR_OPEN = 1209,
    TRACKERR_TEMP_WRITE = 1210,
    TRACKERR_READ = 1212,
    TRACKERR_CANCELLED = 1213,
    TRACKERR_WRONG_KIND = 1214,
    TRACKERR_INVALID_AUDIO = 1215,
    TRACKERR_UNSUPPORTED_AUDIO = 1216,
    TRACKERR_AUDIO_OPEN = 1217,
    TRACKERR_AUDIO_READ = 1218,
    TRACKERR_HEADER_MEMORY = 1219,
    TRACKERR_PREVIEW_OPEN = 1220,
    TRACKERR_PREVIEW_PLAY = 1221,
    TRACKERR_SOURCE_DRIVE_READ = 1244,
    TRACKERR_SOURCE_DRIVE_ABSENT = 1249,
    // A track kind or builder whose class is not part of this build (a data track without
    // its UDF builders). Unmapped codes read as "not supported" at the library's interface.
    TRACKERR_NOT_AVAILABLE = 1299,
};

// The hook through which audio tracks pass every block they read (the file-filter plug-in
// manager implements it). Blocks are 44,100 Hz 16-bit stereo PCM.
class CAudioFilterHook {
public:
    virtual ~CAudioFilterHook() = default;
    virtual int BeginTrack(const int* filterIds, int count, ULONGLONG streamBytes) = 0;
    virtual int Process(BYTE* data, DWORD bytes) = 0;
    virtual int EndTrack() = 0;
};

// ---- The interface -----------------------------------------------------------------------
// The operations keep their fixed order. Operations 0 to 16 are supplied by every
// implementation; 17 to 38 carry the shared defaults (most have a meaning only for the
// data track).
class CTrack {
public:
    virtual ~CTrack() = default;

    virtual int Prepare(CDriverProxy* drive) = 0;                       // 0
    virtual int Open() = 0;                                             // 1
    virtual int Read(BYTE* buffer, DWORD blocks, DWORD* blocksRead) = 0;  // 2
    virtual int Close() = 0;                                            // 3
    virtual int Cleanup(int reserved) = 0;                              // 4
    virtual int GetKind(LPSTR path) = 0;                                // 5
    virtual DWORD GetBlockCount() = 0;                                  // 6
    virtual DWORD GetBlockSize() = 0;                                   // 7
    virtual DWORD GetDataOffset() = 0;                                  // 8
    virtual int GetSourceFlag() = 0;                                    // 9
    virtual ULONGLONG GetTempSpace() = 0;                               // 10
    virtual int NeedsPostGap() = 0;                                     // 11
    virtual int CanVerifyByReadBack() = 0;                              // 12
    virtual int CanVerifyByCommand() = 0;                               // 13
    virtual int GetModeCode() = 0;                                      // 14
    virtual int IsCached() = 0;                                         // 15
    virtual void SetCached(int flag) = 0;                               // 16
    virtual int GetDeferredBlockCount() { return 0; }                   // 17
    virtual int QueryDeferred() { return 0; }                           // 18
    virtual int OpenDeferred() { return 0; }                            // 19
    virtual int ReadDeferred(DWORD* start, BYTE* buffer, DWORD maxBlocks, DWORD* blocks) {  // 20
        (void)start; (void)buffer; (void)maxBlocks; (void)blocks;
        return 0;
    }
    virtual int CloseDeferred() { return 0; }                           // 21
    virtual void SetReserveSize(int size) { (void)size; }               // 22
    virtual int GetReserveSize() { return 0; }                          // 23
    virtual void SetFilterManager(CAudioFilterHook* manager) { (void)manager; }  // 24
    virtual void SetFilterIds(const int* ids, int count) { (void)ids; (void)count; }  // 25
    virtual void GetFilterIds(int* ids, int* count) {                   // 26
        (void)ids;
        if (count) *count = 0;
    }
    virtual void SetBridgeMarkMode(int mode) { (void)mode; }            // 27
    virtual int GetBridgeMarkMode() { return 2; }                       // 28
    virtual void SetUseConverted(int flag) { (void)flag; }              // 29
    // Takes ownership of a path allocated with new[].
    virtual void SetConvertedFile(char* path) { delete[] path; }        // 30
    virtual LPCSTR GetSourcePath() { return nullptr; }                  // 31
    virtual int InspectDrive(CDriverProxy* drive) { (void)drive; return 0; }  // 32
    virtual int GetMetadataBlockCount() { return 0; }                   // 33
    virtual int OpenMetadata() { return 0; }                            // 34
    virtual int ReadMetadata(DWORD start, BYTE* buffer, DWORD count, DWORD* read) {  // 35
        (void)start; (void)buffer; (void)count; (void)read;
        return 0;
    }
    virtual int CloseMetadata() { return 0; }                           // 36
    virtual int SetMetadataOption(int option) { (void)option; return 0; }  // 37
    virtual int GetCloseFlag() { return 0; }                            // 38
};

// The fixed-length rule of every file-backed track: how many of `blocks` come from the
// source at `position` (of `count`), advancing the position.
DWORD TakeBlocks(DWORD& position, DWORD count, DWORD blocks);

// Copies at most size - 1 bytes and a terminating zero; null source gives "".
void CopyText(LPSTR out, size_t size, LPCSTR text);

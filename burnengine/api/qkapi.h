// The recording library's exported interface: the records, codes and callback type a
// client uses, and the exports implemented so far. Every export is a plain C function; the
// ordinal of each is fixed (exporttable.cpp) and clients may bind by ordinal only.
//
// Values the interface carries as 32-bit integers but that may hold a pointer (the
// callback's user value and extra value) are pointer-sized here.
#pragma once

#include <cstddef>

#include "platform/base/types.h"

struct QKLibHandle;

// Public error codes (the library's last error, read with QKGetDLLLastError).
enum QKErrorCode : DWORD {
    QKERR_NONE = 0,
    QKERR_USAGE = 1,              // wrong usage of the library
    QKERR_PARAMETER = 2,          // parameter error (also: null or invalid handle)
    QKERR_TOO_MANY_TRACKS = 3,
    QKERR_NO_MEMORY = 4,
    QKERR_AUDIO_TRACK = 5,
    QKERR_NO_ASPI = 6,            // never stored
    QKERR_FILE_IO = 7,
    QKERR_ISRC = 8,
    QKERR_CATALOG = 9,
    QKERR_DRIVE = 10,             // drive error with sense data; texts from the driver
    QKERR_TRANSPORT = 11,         // transport error; texts from the driver
    QKERR_CDTEXT_TOO_LONG = 12,
    QKERR_CDTEXT_TITLES = 13,
    QKERR_CDTEXT_ARTIST = 14,
    QKERR_DISC_FULL = 15,
    QKERR_CANCELLED = 16,
    QKERR_UNDEFINED = 17,
    QKERR_NO_CDTEXT = 18,
    QKERR_NOT_READY = 19,
    QKERR_NO_DATA = 20,
    QKERR_VERIFY = 21,
    QKERR_COMPARE = 22,
    QKERR_IMAGE_SPACE = 23,
    QKERR_FILE_FOLDER_CLASH = 24,
    QKERR_FILE_NAME_FORM = 25,
    QKERR_FILE_NAME_CHARS = 26,
    QKERR_DISC_FORMAT = 27,
    QKERR_CANNOT_MOVE = 28,
    QKERR_NAME_EXISTS = 29,
    QKERR_PATH_TOO_LONG = 30,
    QKERR_TOO_MANY_FOLDERS = 31,
    QKERR_TRACK_ORDER = 32,
    QKERR_SESSION_MISMATCH = 33,
    QKERR_DEVICE_ADDED = 34,
    QKERR_ISO9660_FILE = 35,
    QKERR_RESERVED_36 = 36,       // never stored
    QKERR_OTHER_INSTANCE = 37,
    QKERR_DISC_UNFINISHED = 38,   // the disc holds a track an earlier write left unfinished
    QKERR_TRACK_PLACE = 39,       // an image cannot go behind the data already on the disc
    QKERR_DISC_STATE = 40,        // after writing, the disc is not closed with what was asked
    QKERR_DISC_CLOSED = 41,       // the disc is closed: nothing more can be written to it
    QKERR_NO_TEST_WRITE = 42,     // the medium has no test write: a test-only write is refused
    QKERR_NOT_FORMATTED = 43,     // the rewritable disc must be formatted before it is written
};

// Events of QKCallBackFunc.
enum QKCallBackEvent : WORD {
    QKEVENT_BEGIN = 1,            // show the progress display
    QKEVENT_END = 2,              // hide it
    QKEVENT_PERCENT_FOLLOWS = 3,
    QKEVENT_STATUS_ONLY = 4,
    QKEVENT_PROGRESS = 5,         // value 0..1000; the return value asks to cancel
    QKEVENT_CANCEL_ALLOWED = 6,
    QKEVENT_CANCEL_FORBIDDEN = 7,
    QKEVENT_STATUS = 8,           // QKWriteStatus phase in bits 31-16, detail in 15-0
};

// Phases of event 8 (bits 31-16 of its value).
enum QKWriteStatus : WORD {
    QKSTATUS_TEST_SESSION = 1,
    QKSTATUS_TEST_TRACK = 2,
    QKSTATUS_TEST_SESSION_END = 3,
    QKSTATUS_WRITE_SESSION = 4,
    QKSTATUS_WRITE_TRACK = 5,
    QKSTATUS_WRITE_SESSION_END = 6,
    QKSTATUS_RECOVERY = 7,
    QKSTATUS_ERASE = 8,
    QKSTATUS_READ = 9,
    QKSTATUS_FILE_EVENT6 = 10,
    QKSTATUS_FILE_EVENT0 = 11,
    QKSTATUS_FILE_EVENT2 = 12,
    QKSTATUS_FILE_EVENT10 = 13,
    QKSTATUS_IMAGE_FILE = 14,
    QKSTATUS_IMAGE_WRITE = 15,
    QKSTATUS_VERIFY_COMMAND = 16,
    QKSTATUS_VERIFY_READBACK = 17,
};


// Drive search and information records.
struct QKSearchFilter {
    DWORD adapter;      // low byte used
    DWORD target;
    DWORD lun;
    DWORD adapterMask;  // 0xFFFF: every adapter
    DWORD addressOnly;  // 1: only the device at adapter, target and unit
};
static_assert(sizeof(QKSearchFilter) == 20);

struct QKDriveInq {
    DWORD adapter;
    DWORD target;
    DWORD lun;
    LONG letterIndex;   // 0 = A ... 25 = Z; -23 without a letter
    DWORD listed;       // writer: 0 when the bound model's capability word 3 has 0x20
    char vendor[9];
    char product[17];
    char revision[6];
};
static_assert(sizeof(QKDriveInq) == 52);

struct QKDriveInfo {
    QKDriveInq inquiry;
    DWORD readSpeed;    // word +40 of the driver's full drive information
    DWORD readSpeed2;
    DWORD speedMask;    // word +36
    DWORD speedMask2;
    DWORD flags;        // capability flags
};
static_assert(sizeof(QKDriveInfo) == 72);

struct QKDriveInfoEx {
    QKDriveInfo info;
    DWORD extended;     // bit 0: word D 0x4, bit 1: word D 0x8
};
static_assert(sizeof(QKDriveInfoEx) == 76);

// Medium records (QKGetDiscInfo, QKGetDiscInfoEx, QKGetTrackInfo).
struct QKDiscInfo {
    DWORD size;          // written by the caller, never changed
    DWORD rewritable;
    DWORD packetWritten;
    DWORD status;        // 3 nothing recorded; 1 or 2 from the driver's disc status; else 0
    char catalog[16];
    DWORD capacity;      // the larger of total capacity and free blocks
    DWORD freeBlocks;
    DWORD sessionCount;
    DWORD trackCount;
};
static_assert(sizeof(QKDiscInfo) == 48);

struct QKDiscInfoEx {
    QKDiscInfo info;
    WORD profile;
    WORD reserved;
};
static_assert(sizeof(QKDiscInfoEx) == 52);

struct QKTrackInfo {
    DWORD size;          // not written
    DWORD mode;          // 0 Mode 1, 1 Mode 2, 2 audio or other
    DWORD start;
    DWORD length;        // corrected for the gap before a following session
    DWORD session;
    DWORD control;
};
static_assert(sizeof(QKTrackInfo) == 24);

// Track list records.
struct QKTrackDetail {
    DWORD preGap;
    DWORD length;
    DWORD start;
    DWORD postGap;
    DWORD gapMode;
    char source[272];
};
static_assert(sizeof(QKTrackDetail) == 292);

inline constexpr int kCDTextEntrySize = 161;
struct QKCDTextBlock {
    char titles[100][161];      // 0 the album, 1..99 the tracks
    char performers[100][161];
};
static_assert(sizeof(QKCDTextBlock) == 32200);
static_assert(offsetof(QKCDTextBlock, performers) == 16100);

// One entry of the data layout (QKGetFileAttribute, the listings), 576 bytes.
#pragma pack(push, 4)
struct QKFileEntry {
    DWORD attributes;      // 0x10 folder, 0x02 hidden, 0x100 from an earlier session
    ULONGLONG timeStamp;   // 64-bit file time
    DWORD sizeLow;
    char sourcePath[270];
    char name[270];
    char shortText[16];
    DWORD sizeHigh;
};
#pragma pack(pop)
static_assert(sizeof(QKFileEntry) == 576);
static_assert(offsetof(QKFileEntry, timeStamp) == 4 && offsetof(QKFileEntry, sizeLow) == 12);
static_assert(offsetof(QKFileEntry, sourcePath) == 16 && offsetof(QKFileEntry, name) == 286);
static_assert(offsetof(QKFileEntry, shortText) == 556 && offsetof(QKFileEntry, sizeHigh) == 572);

// A session with a readable file system and its volume information, 844 bytes: the fields
// of the session's ISO 9660 primary volume descriptor, dates as eight 16-bit values (year,
// month, 0, day, hour, minute, second, hundredths).
struct QKSessionInfo {
    DWORD track;
    DWORD session;
    char systemId[34];
    char volumeId[34];
    char volumeSetId[130];
    char publisherId[130];
    char preparerId[130];
    char applicationId[130];
    char copyrightFileId[38];
    char abstractFileId[38];
    char bibliographicFileId[38];
    WORD creationDate[8];
    WORD modificationDate[8];
    WORD expirationDate[8];
    WORD effectiveDate[8];
    WORD reserved766;
    DWORD present;         // 1
    BYTE reserved[64];
};
static_assert(sizeof(QKSessionInfo) == 844);
static_assert(offsetof(QKSessionInfo, creationDate) == 8 + 702 && offsetof(QKSessionInfo, present) == 8 + 768);

// What QKEnumFile hands its callback for one entry of the layout. It holds pointers, so the
// pointers take their natural size: attributes (+0), time stamp (+4), size (+16), then the
// source path and the entry's path in the layout (allocated for the call, freed after it).
#pragma pack(push, 4)
struct QKEnumFileInfo {
    DWORD attributes;      // as QKFileEntry
    ULONGLONG timeStamp;
    DWORD unused;
    ULONGLONG size;
    LPCSTR sourcePath;
    LPCSTR path;
};
#pragma pack(pop)
static_assert(offsetof(QKEnumFileInfo, timeStamp) == 4 && offsetof(QKEnumFileInfo, size) == 16 &&
              offsetof(QKEnumFileInfo, sourcePath) == 24);

// An independent listing of QKFindFileFirst, owned by the library.
typedef void* QKFindHandle;

extern "C" {

// QKEnumFile's callback: non-zero stops the walk.
typedef int (*QKEnumFileFunc)(const QKEnumFileInfo* info, ULONG_PTR user);

// The client's callback: (event code, value, user value, extra) -> int. The return value
// is read only after event 5. Both registration forms (QKSetCallBackFunc and
// QKSetCallBackFuncStd) take this type; calling conventions are one here.
typedef int (*QKCallBackFunc)(WORD event, DWORD value, ULONG_PTR user, ULONG_PTR extra);

// The write parameters of a write export (28 bytes, stored and passed as is).
struct QKWriteParam {
    DWORD mode;          // 1 write only, 2 test pass then write pass
    DWORD flags;
    DWORD speed;         // the driver's speed code
    DWORD cacheData;     // read-ahead cache choice for data tracks
    DWORD cacheVideoCD;  // ... for Video CD tracks
    DWORD cacheOther;    // ... for other tracks
    DWORD tempDrive;     // drive index of the fallback temporary folder
};
static_assert(sizeof(QKWriteParam) == 28);

// The track layout of a Video CD (1192 bytes): the track count with the Video CD data track
// (track 1), and per track 1 to 99 its start address and length in blocks and its video
// standard code (0 NTSC, 1 PAL, 2 film rate, 255 other; 0 for track 1).
struct QKVCDTrkInfo {
    DWORD count;
    DWORD start[99];
    DWORD length[99];
    DWORD standard[99];
};
static_assert(sizeof(QKVCDTrkInfo) == 1192);
static_assert(offsetof(QKVCDTrkInfo, start) == 4 && offsetof(QKVCDTrkInfo, length) == 400 &&
              offsetof(QKVCDTrkInfo, standard) == 796);

BOOL WEP();
BOOL QKOpen(QKLibHandle** handle);
BOOL QKClose(QKLibHandle* handle);
DWORD QKGetDLLVersion();
// Returns the last error; message and advice receive up to 511 bytes each (buffers of at
// least 512 bytes), each only when given.
DWORD QKGetDLLLastError(QKLibHandle* handle, DWORD* sense, LPSTR message, LPSTR advice);

BOOL QKSetCallBackFunc(QKLibHandle* handle, QKCallBackFunc function, ULONG_PTR user);
BOOL QKSetCallBackFuncStd(QKLibHandle* handle, QKCallBackFunc function, ULONG_PTR user);

BOOL QKSetRamScan(QKLibHandle* handle, DWORD on);
BOOL QKSetGeneralScan(QKLibHandle* handle, DWORD on);
BOOL QKSetPacketRead(QKLibHandle* handle, DWORD on);
BOOL QKSetForceSpeed(QKLibHandle* handle, DWORD mode);
BOOL QKGetForceSpeed(QKLibHandle* handle, DWORD* mode);
BOOL QKSetReadCDDAMode(QKLibHandle* handle, DWORD on);
BOOL QKSetTempFolder(QKLibHandle* handle, LPCSTR folder);
BOOL QKGetTempFolder(QKLibHandle* handle, LPSTR folder);
BOOL QKSetUpdate(QKLibHandle* handle, DWORD on);
BOOL QKSetNoSessionClose(QKLibHandle* handle, DWORD on);
DWORD QKGetNoSessionClose(QKLibHandle* handle);
BOOL QKSetCueSheetScan(QKLibHandle* handle, DWORD on);
DWORD QKGetCueSheetScan(QKLibHandle* handle);
BOOL QKSetCancelEnable(QKLibHandle* handle, DWORD on);
BOOL QKGetCancelEnable(QKLibHandle* handle, DWORD* on);
BOOL QKSetCustomFlag(QKLibHandle* handle, DWORD flags);
BOOL QKSetWriteInterval(QKLibHandle* handle, DWORD amount, DWORD seconds);
BOOL QKSetSupportFP(QKLibHandle* handle, DWORD on);
BOOL QKSetVerifyTimeout(QKLibHandle* handle, DWORD milliseconds);
BOOL QKGetVerifyTimeout(QKLibHandle* handle, DWORD* milliseconds);
BOOL QKSetIncRec(QKLibHandle* handle, DWORD on);
BOOL QKSetDVDVideoLayerMode(QKLibHandle* handle, DWORD mode);
BOOL QKSetUdfConfig(QKLibHandle* handle, const DWORD* config);
BOOL QKGetUdfConfig(QKLibHandle* handle, DWORD* config);
BOOL QKSetCDROMMode(QKLibHandle* handle, DWORD on);
BOOL QKGetMutex(QKLibHandle* handle);
BOOL QKFreeMutex(QKLibHandle* handle);
BOOL QKIsATAPISupport(QKLibHandle* handle, DWORD* supported);
BOOL QKGetBusCount(QKLibHandle* handle, DWORD* count);
// The manager and adapter texts are 17 bytes each (16 characters and a NUL).
BOOL QKGetBusName(QKLibHandle* handle, DWORD bus, LPSTR manager, LPSTR adapter);
BOOL QKCDROMEnableStatus(QKLibHandle* handle, DWORD* mask);

BOOL QKSearch(QKLibHandle* handle, const QKSearchFilter* filter);
BOOL QKSearchROM(QKLibHandle* handle, const QKSearchFilter* filter);
BOOL QKGetDriveCount(QKLibHandle* handle, DWORD* count);
BOOL QKGetDriveCountROM(QKLibHandle* handle, DWORD* count);
BOOL QKSelectDrive(QKLibHandle* handle, DWORD number);
BOOL QKSelectDriveROM(QKLibHandle* handle, DWORD number);
BOOL QKUnSelectDriveROM(QKLibHandle* handle);
BOOL QKGetSelectDriveNo(QKLibHandle* handle, DWORD* number);
BOOL QKGetSelectDriveNoROM(QKLibHandle* handle, DWORD* number);
BOOL QKGetDriveInq(QKLibHandle* handle, DWORD number, QKDriveInq* inquiry);
BOOL QKGetDriveInqROM(QKLibHandle* handle, DWORD number, QKDriveInq* inquiry);
BOOL QKGetDriveInfo(QKLibHandle* handle, QKDriveInfo* info);
BOOL QKGetDriveInfoROM(QKLibHandle* handle, QKDriveInfo* info);
BOOL QKGetDriveInfoEx(QKLibHandle* handle, QKDriveInfoEx* info);
BOOL QKSupportCount(QKLibHandle* handle, DWORD* count);
// Vendor 9 bytes, product 17 bytes.
BOOL QKSupportName(QKLibHandle* handle, DWORD number, LPSTR vendor, LPSTR product);

// Medium queries and drive control. The ROM twins run the same code on the selected reader.
BOOL QKReady(QKLibHandle* handle);
BOOL QKReadyROM(QKLibHandle* handle);
BOOL QKGetDiscInfo(QKLibHandle* handle, QKDiscInfo* info);
BOOL QKGetDiscInfoROM(QKLibHandle* handle, QKDiscInfo* info);
BOOL QKGetDiscInfoEx(QKLibHandle* handle, QKDiscInfoEx* info);
BOOL QKGetTrackInfo(QKLibHandle* handle, DWORD track, QKTrackInfo* info);
BOOL QKGetTrackInfoROM(QKLibHandle* handle, DWORD track, QKTrackInfo* info);
BOOL QKGetTrackISRC(QKLibHandle* handle, DWORD track, LPSTR isrc);  // 13 bytes
BOOL QKGetFirstTrack(QKLibHandle* handle, DWORD* first);
BOOL QKEject(QKLibHandle* handle);
BOOL QKEjectROM(QKLibHandle* handle);
BOOL QKLoad(QKLibHandle* handle);
BOOL QKDiscLock(QKLibHandle* handle, DWORD lock);
BOOL QKDiscLockROM(QKLibHandle* handle, DWORD lock);
BOOL QKIsOpenTray(QKLibHandle* handle, DWORD* open);
BOOL QKIsMediaInsert(QKLibHandle* handle, DWORD* inserted);
BOOL QKGetWriteSpeed(QKLibHandle* handle, DWORD* mask);
BOOL QKGetDiscID(QKLibHandle* handle, BYTE* id);  // 3 bytes
BOOL QKIsDVD(QKLibHandle* handle, DWORD* flag, WORD* profile);
BOOL QKGetProfile(QKLibHandle* handle, WORD* profile);
BOOL QKGetL0Capacity(QKLibHandle* handle, DWORD* blocks);
BOOL QKGetLockStatus(QKLibHandle* handle, DWORD* locked);
BOOL QKGetFirstWriteAddress(QKLibHandle* handle, DWORD* address);
BOOL QKGetDVDWritePerf(QKLibHandle* handle, DWORD* count, DWORD* speeds, DWORD medium, DWORD plus);
BOOL QKSetDVDWritePerf(QKLibHandle* handle, DWORD speed, DWORD medium, DWORD plus);
BOOL QKGetBDWritePerf(QKLibHandle* handle, DWORD* count, DWORD* speeds);
BOOL QKSetBDWritePerf(QKLibHandle* handle, DWORD speed);
BOOL QKGetCopyMode(QKLibHandle* handle, ULONG_PTR a, ULONG_PTR b);
BOOL QKGetCopyModeROM(QKLibHandle* handle, ULONG_PTR a, ULONG_PTR b);
BOOL QKIsDDCD(QKLibHandle* handle, DWORD* flag);
BOOL QKIsDDCDROM(QKLibHandle* handle, DWORD* flag);
// direction: the driver's raw-command direction (2 data in, 3 data out).
BOOL QKCommand(QKLibHandle* handle, const BYTE* cdb, DWORD cdbLength, BYTE* data, DWORD dataLength, BYTE* sense,
               DWORD senseLength, DWORD direction);
BOOL QKCommandCDROM(QKLibHandle* handle, const BYTE* cdb, DWORD cdbLength, BYTE* data, DWORD dataLength,
                    BYTE* sense, DWORD senseLength, DWORD direction);
BOOL QKReadTrackInfo(QKLibHandle* handle, DWORD track, BYTE* buffer, WORD length);

// The track list.
BOOL QKAddTrack(QKLibHandle* handle, DWORD position, LPCSTR source, HWND parent);
BOOL QKDeleteTrack(QKLibHandle* handle, DWORD track);
BOOL QKGetTrackNum(QKLibHandle* handle, DWORD* count);
BOOL QKChangeTrack(QKLibHandle* handle, DWORD from, DWORD to);
BOOL QKGetTrackDetail(QKLibHandle* handle, DWORD track, QKTrackDetail* detail);
BOOL QKGetTotalSize(QKLibHandle* handle, DWORD* blocks);
BOOL QKGetDAOorTAO(QKLibHandle* handle, DWORD* mode);
BOOL QKSetDAOorTAO(QKLibHandle* handle, DWORD discAtOnce);
BOOL QKGetONP(QKLibHandle* handle, DWORD* value);
BOOL QKSetONP(QKLibHandle* handle, DWORD value);
BOOL QKGetCatalog(QKLibHandle* handle, LPSTR text);  // 14 bytes
BOOL QKSetCatalog(QKLibHandle* handle, LPCSTR text);
BOOL QKGetCDLg(QKLibHandle* handle, DWORD* format);
BOOL QKGetCDPy(QKLibHandle* handle, DWORD* type);
BOOL QKGetTrackLg(QKLibHandle* handle, DWORD track, DWORD* format);
BOOL QKGetTrackPy(QKLibHandle* handle, DWORD track, DWORD* mode);
BOOL QKSetRawTrackMode(QKLibHandle* handle, DWORD track, DWORD mode, DWORD blockSize);
BOOL QKGetRawTrackMode(QKLibHandle* handle, DWORD track, DWORD* mode, DWORD* blockSize);
BOOL QKGetTrackCtrl(QKLibHandle* handle, DWORD track, DWORD* flags);
BOOL QKSetTrackCtrl(QKLibHandle* handle, DWORD track, DWORD flags);
BOOL QKGetPreGap(QKLibHandle* handle, DWORD track, DWORD* blocks);
BOOL QKSetPreGap(QKLibHandle* handle, DWORD track, DWORD blocks);
BOOL QKGetPostGap(QKLibHandle* handle, DWORD track, DWORD* blocks);
BOOL QKSetPostGap(QKLibHandle* handle, DWORD track, DWORD blocks);
BOOL QKGetISRC(QKLibHandle* handle, DWORD track, LPSTR isrc);  // 13 bytes
BOOL QKSetISRC(QKLibHandle* handle, DWORD track, LPCSTR isrc);
BOOL QKSetCDText(QKLibHandle* handle, const QKCDTextBlock* block, DWORD language);
BOOL QKGetCDText(QKLibHandle* handle, QKCDTextBlock* block, DWORD language);

// Reading. Formats: 0 WAV, 1 AIFF, other raw blocks.
BOOL QKReadCD(QKLibHandle* handle, DWORD first, DWORD count, LPCSTR path, DWORD format, DWORD speed);
BOOL QKReadCDROM(QKLibHandle* handle, DWORD first, DWORD count, LPCSTR path, DWORD format, DWORD speed);
BOOL QKReadCDStreamOpen(QKLibHandle* handle, DWORD speed);
BOOL QKReadCDStreamOpenROM(QKLibHandle* handle, DWORD speed);
BOOL QKReadCDStreamRead(QKLibHandle* handle, DWORD first, DWORD count, BYTE* buffer);
BOOL QKReadCDStreamReadROM(QKLibHandle* handle, DWORD first, DWORD count, BYTE* buffer);
BOOL QKReadCDStreamClose(QKLibHandle* handle);
BOOL QKReadCDStreamCloseROM(QKLibHandle* handle);
BOOL QKSearchRealLength(QKLibHandle* handle, DWORD track, DWORD first, DWORD length, DWORD* out);
BOOL QKSearchRealLengthROM(QKLibHandle* handle, DWORD track, DWORD first, DWORD length, DWORD* out);
BOOL QKLoadCDText(QKLibHandle* handle, BYTE** buffer);
BOOL QKLoadCDTextROM(QKLibHandle* handle, BYTE** buffer);
BOOL QKUnloadCDText(QKLibHandle* handle, BYTE* buffer);
BOOL QKGetTEXTLanguageNum(QKLibHandle* handle, const BYTE* buffer, DWORD* count);
BOOL QKGetTEXTLanguageCode(QKLibHandle* handle, const BYTE* buffer, BYTE* code, DWORD block);
BOOL QKGetTEXTFirstTrack(QKLibHandle* handle, const BYTE* buffer, DWORD* first, DWORD* last, DWORD unused);
BOOL QKGetTEXTAlbumTitle(QKLibHandle* handle, const BYTE* buffer, LPSTR text, DWORD track, DWORD block);
BOOL QKGetTEXTAlbumArtist(QKLibHandle* handle, const BYTE* buffer, LPSTR text, DWORD track, DWORD block);

// Data layout and session import.
BOOL QKSetOnTheFly(QKLibHandle* handle, DWORD flag);
BOOL QKGetOnTheFly(QKLibHandle* handle, DWORD* flag);
BOOL QKSetVolume(QKLibHandle* handle, LPCSTR label);
BOOL QKGetVolume(QKLibHandle* handle, LPSTR label);
BOOL QKAddFile(QKLibHandle* handle, LPCSTR folder, LPCSTR source);
BOOL QKDeleteFile(QKLibHandle* handle, LPCSTR path);
BOOL QKMoveFile(QKLibHandle* handle, LPCSTR path, LPCSTR folder);
BOOL QKCreateDir(QKLibHandle* handle, LPCSTR parent, LPCSTR name);
BOOL QKRename(QKLibHandle* handle, LPCSTR path, LPCSTR newName);
BOOL QKGetFileAttribute(QKLibHandle* handle, LPCSTR path, QKFileEntry* entry);
BOOL QKGetNumFile(QKLibHandle* handle, DWORD* files, DWORD* folders);
BOOL QKSetLgType(QKLibHandle* handle, DWORD type);  // 0 Joliet, 1 plain ISO 9660
BOOL QKGetLgType(QKLibHandle* handle, DWORD* type);
BOOL QKSetPyType(QKLibHandle* handle, DWORD type);
BOOL QKCreateImg(QKLibHandle* handle, LPCSTR path);
BOOL QKIsLoadSes(QKLibHandle* handle, DWORD* loaded);
BOOL QKLoadSes(QKLibHandle* handle, DWORD track);
BOOL QKUnloadSes(QKLibHandle* handle);
BOOL QKGetDVDFileSystem(QKLibHandle* handle, DWORD track, DWORD* out);  // two words
// Listings of one folder of the layout: one per handle, and any number of independent ones.
BOOL QKFindFirst(QKLibHandle* handle, LPCSTR folder, QKFileEntry* entry);
BOOL QKFindNext(QKLibHandle* handle, QKFileEntry* entry);
BOOL QKFindClose(QKLibHandle* handle);
BOOL QKFindFileFirst(QKLibHandle* handle, LPCSTR folder, QKFileEntry* entry, QKFindHandle* find);
BOOL QKFindFileNext(QKLibHandle* handle, QKFindHandle find, QKFileEntry* entry);
BOOL QKFindFileClose(QKLibHandle* handle, QKFindHandle* find);
BOOL QKSetFileHidden(QKLibHandle* handle, LPCSTR path, DWORD hidden);
BOOL QKGetFileHidden(QKLibHandle* handle, LPCSTR path, DWORD* hidden);
BOOL QKEnumFile(QKLibHandle* handle, QKEnumFileFunc callback, ULONG_PTR user);
// Sessions with a readable file system; the arrays need room for 99 elements.
BOOL QKGetEnumLoadSes(QKLibHandle* handle, DWORD* count, DWORD* tracks);
BOOL QKGetEnumLoadSesEx(QKLibHandle* handle, DWORD* count, QKSessionInfo* sessions);
BOOL QKGetEnumLoadSesExROM(QKLibHandle* handle, DWORD* count, QKSessionInfo* sessions);
BOOL QKLoadSesEx(QKLibHandle* handle, DWORD track, QKSessionInfo* session);
BOOL QKLoadSesExROM(QKLibHandle* handle, DWORD track, QKSessionInfo* session);

// QKWriteAudioCDBuf's supply callback: (operation, buffer, length in/out, user value).
typedef int (*QKAudioBufFunc)(int operation, BYTE* buffer, DWORD* length, ULONG_PTR user);

// Fixed-packet track information (QKGetInfoFP), 16 bytes.
struct QKFPInfo {
    WORD trackNumber;
    WORD dataMode;       // low four bits of the track's mode byte
    DWORD start;         // blocks
    DWORD packetSize;    // blocks
    DWORD trackSize;     // blocks
};
static_assert(sizeof(QKFPInfo) == 16);

// Writing, erasing and closing discs. Erase modes: 0 the last session, 1 minimal, 2 the
// whole disc, 3 unclose the last session.
BOOL QKWriteCD(QKLibHandle* handle, QKWriteParam* param);
BOOL QKWriteCDByCueSheet(QKLibHandle* handle, QKWriteParam* param, LPCSTR cueSheet);
BOOL QKWriteCDFP(QKLibHandle* handle, QKWriteParam* param, DWORD start);
BOOL QKErase(QKLibHandle* handle, DWORD mode);
BOOL QKCloseDisc(QKLibHandle* handle);

// Caller-fed and packet writing.
BOOL QKFWriteGetSector(QKLibHandle* handle, DWORD* blocks);
BOOL QKFWriteOpen(QKLibHandle* handle, DWORD blockCount, DWORD speed);
BOOL QKFWrite(QKLibHandle* handle, BYTE* buffer, WORD count);
BOOL QKFWriteClose(QKLibHandle* handle);
BOOL QKWriteAudioCDBuf(QKLibHandle* handle, QKAudioBufFunc callback, ULONG_PTR user);
BOOL QKFormatFP(QKLibHandle* handle, DWORD value, BYTE option);
BOOL QKStartWriteFP(QKLibHandle* handle, DWORD speed);
BOOL QKWriteFP(QKLibHandle* handle, DWORD address, BYTE* buffer, WORD count);
BOOL QKEndWriteFP(QKLibHandle* handle);
BOOL QKGetInfoFP(QKLibHandle* handle, DWORD* flag, QKFPInfo* info);

// Video CD writing: composed from MPEG files into the track list, or streamed while the
// client produces the MPEG data (track 1 reserved for the file system, written last).
BOOL QKVCDStart(QKLibHandle* handle);
BOOL QKVCDSetPBCFolder(QKLibHandle* handle, LPCSTR folder);
BOOL QKVCDAddMPEG(QKLibHandle* handle, LPCSTR path, HWND parent);
BOOL QKVCDGetTrkInfo(QKLibHandle* handle, QKVCDTrkInfo* info);
BOOL QKVCDWrite(QKLibHandle* handle, QKWriteParam* param);
BOOL QKVCDAbortWrite(QKLibHandle* handle);
BOOL QKVCDQueryProgress(QKLibHandle* handle, DWORD* percent, DWORD* phase, DWORD* pass);
BOOL QKVCDEnd(QKLibHandle* handle);
BOOL QKVCDStreamStart(QKLibHandle* handle, DWORD reservedBlocks, DWORD speed);
BOOL QKVCDStreamTrkStart(QKLibHandle* handle);
BOOL QKVCDStreamTrkWrite(QKLibHandle* handle, DWORD count, const BYTE* data);
BOOL QKVCDStreamTrkEnd(QKLibHandle* handle);
BOOL QKVCDStreamEnd(QKLibHandle* handle);

// The library's own windows: the about box, the supported-drive list; hiding drives from the
// system (letter 0 to 25, 255 = all; switch 0 hides).
BOOL QKAboutLibDlg(HWND parent);
BOOL QKSupportNameDsp(QKLibHandle* handle, HWND parent);
BOOL QKCDROMEnable(QKLibHandle* handle, DWORD letter, DWORD on);

}  // extern "C"

// The drive, medium and track records a drive driver fills for the recording library.
// They live in the caller's memory and cross the plug-in boundary, so their sizes and field
// offsets are fixed (pinned below and checked by the driver tests); every field has an
// explicit width and the records hold no pointer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/base/types.h"

// Bit set of CD speeds: bit 0 1x, bit 1 2x, bit k (k >= 3) 2(k - 1)x; bit 2 is never set.
// The same bits are the speed codes of DrvSFFSetSpeed (255 = maximum).
typedef DWORD SffSpeedMask;

// The drive-capability record (ordinal 47), 64 bytes.
struct SffDriveInfo3 {
    // Copy of the command block from `adapter` up to and including the zero behind
    // `revision`: adapter, target, lun, two device bytes, vendor (8 + 1), product (16 + 1),
    // revision (4 + 1).
    BYTE identity[36];
    SffSpeedMask writeSpeeds;
    SffSpeedMask readSpeeds;
    DWORD capsA;
    DWORD capsB;
    DWORD capsC;
    DWORD capsD;
    DWORD modelQuirks;
};
static_assert(sizeof(SffDriveInfo3) == 64);

// The basic drive record (ordinal 3), 48 bytes, cut from SffDriveInfo3.
struct SffDriveInfo {
    BYTE identity[36];
    SffSpeedMask writeSpeeds;
    DWORD capsA;
    DWORD capsB;
};
static_assert(sizeof(SffDriveInfo) == 48);

// Medium information (ordinal 48), 72 bytes.
struct SffMediaInfo3 {
    DWORD recordValid;         // 1 when the record was filled
    DWORD noFreeSpace;         // 1 when nothing more can be written
    DWORD mediumPresent;       // 1 when disc information could be read
    DWORD multiSession;        // 1 with more than one session
    DWORD writable;            // 1 when free blocks are not 0 (CD path)
    DWORD reserved20;
    DWORD rewritable;          // 1 when the medium is erasable
    BYTE discKind;             // CD: 0 audio/unknown, 1 Mode 1, 2 Mode 2, 3 CD-I; else 1 not blank
    BYTE reserved29[3];
    DWORD reserved32;          // copied into SffMediaInfo as it is
    char mediaCatalogNumber[13];  // CD: catalogue number; DVD/BD: byte 7 of disc info, profile
    BYTE reserved49[3];
    DWORD totalBlocks;
    DWORD freeBlocks;
    WORD sessionCount;
    WORD recordedTrackCount;
    DWORD lastSessionOpen;     // BD path only
    BYTE resultFlags;          // 02h catalogue number present, 04h record complete
    BYTE requestFlags;         // caller: 02h no catalogue number, 04h no capacity
    BYTE reserved70[2];
};
static_assert(sizeof(SffMediaInfo3) == 72);

// Medium information, second layout (ordinal 32), 52 bytes: the first 49 bytes of
// SffMediaInfo3, a reserved byte, the request flags and a reserved byte.
struct SffMediaInfo2 {
    BYTE head[49];
    BYTE reserved49;
    BYTE requestFlags;
    BYTE reserved51;
};
static_assert(sizeof(SffMediaInfo2) == 52);

// Medium information, first layout (ordinal 12), 24 bytes.
struct SffMediaInfo {
    DWORD status;  // 1 closed, 2 writable, 3 closed without information, 4 writable without
    DWORD reserved4;
    char mediaCatalogNumber[13];
    BYTE reserved21;
    BYTE requestFlags;
    BYTE reserved23;
};
static_assert(sizeof(SffMediaInfo) == 24);

// Track information (ordinals 49 and 30), 68 bytes.
struct SffTrackInfo3 {
    WORD trackNumber;
    BYTE reserved2[2];
    DWORD trackLength;
    DWORD trackStart;
    BYTE sessionNumber;
    BYTE trackModeNibble;      // low four bits of byte 5 of the track information
    BYTE reserved14[2];
    BYTE dataMode;             // 1 Mode 1, 2 Mode 2, 15 audio
    BYTE reserved17[3];
    DWORD freeBlocks;
    DWORD fixedPacketSize;
    BYTE reserved28;
    BYTE adr;
    BYTE control;
    BYTE layoutCode;           // 9 on every successful path
    BYTE reserved32[8];
    char isrc[12];
    BYTE reserved52;
    BYTE requestFlags;         // caller: 02h no ISRC; 04h and 08h set by ordinal 13
    BYTE reserved54[14];
};
static_assert(sizeof(SffTrackInfo3) == 68);

// Track information, first layout (ordinal 13), 24 bytes.
struct SffTrackInfo {
    DWORD trackLength;
    DWORD trackStart;
    BYTE trackKind;  // 1 Mode 1, 2 Mode 2, 0 audio or other
    BYTE sessionNumber;
    char isrc[12];
    BYTE reserved22;
    BYTE requestFlags;
};
static_assert(sizeof(SffTrackInfo) == 24);

// Request and result flags of the records.
enum : BYTE {
    kSffMediaNoCatalog = 0x02,   // request: do not read the catalogue number
    kSffMediaNoCapacity = 0x04,  // request: do not compute totalBlocks
    kSffMediaHasCatalog = 0x02,  // result: mediaCatalogNumber holds a number
    kSffMediaComplete = 0x04,    // result: the record is complete
    kSffTrackNoIsrc = 0x02,      // request: do not read the ISRC
};

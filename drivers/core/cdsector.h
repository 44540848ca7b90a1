// The drivers' CD sector encoder: turns the blocks a recording library delivers for a track
// (2048, 2336, 2340 or 2352 bytes) into the layout a drive takes, filling in what the drive
// does not build itself: sync, header, Mode 2 form bits, EDC, P/Q parity (ECMA-130 RSPC),
// scrambling and byte swapping. Also the BCD and minute:second:frame helpers shared by the
// command builders and the reading driver.
//
// The tables are built once by InitSectorEncoder and read-only afterwards. The encoder
// state is global to the module that links this library: one encoding at a time, on the
// thread that drives the writer.
#pragma once

#include "platform/base/types.h"

// Sector and block sizes.
inline constexpr DWORD kCdRawSectorSize = 2352;
inline constexpr DWORD kCdSectorBodySize = 2340;  // raw sector without the sync
inline constexpr DWORD kCdMode2BlockSize = 2336;  // raw sector without sync and header
inline constexpr DWORD kCdUserDataSize = 2048;

// Drive capability flags of SetupSectorFormat.
enum : DWORD {
    kCdCapTaoMode1Block2048 = 0x1,
    kCdCapTaoMode2Block2336 = 0x2,
    kCdCapRawMode1Block2048 = 0x100,
    kCdCapRawMode1Raw2352 = 0x200,
    kCdCapRawMode2Block2336 = 0x400,
    kCdCapRawMode2Raw2352 = 0x800,
    kCdCapScrambleSwap = 0x10000000,
    kCdCapHostComplete = 0x20000000,  // the host blocks carry every field already
    kCdCapAudioSwap = 0x40000000,
    kCdCapScramble = 0x80000000,
};

// Write method 1 is track at once; every other value is the raw disc-at-once method.
inline constexpr DWORD kCdWriteMethodTao = 1;

// Results of SetupSectorFormat.
enum : DWORD {
    kCdFormatOk = 0,
    kCdFormatScrambleNeedsRaw = 1,
    kCdFormatBadHostBlock = 2,
    kCdFormatNoLayout = 3,
    kCdFormatBadAttribute = 4,
};

// Block kinds of EncodeBlocksInPlace: kind 0 marks the header's minute with +A0h, kind 3
// is the track's own data (EncodeBlocksForWrite); others are the caller's business.
inline constexpr DWORD kCdBlockKindLeadIn = 0;
inline constexpr DWORD kCdBlockKindData = 3;

// Mode characters of the blank-sector operations.
enum : BYTE {
    kCdBlankMode1 = 0x20,
    kCdBlankMode2 = 0x21,
    kCdBlankMode2Form1 = 0x22,
    kCdBlankMode2Form2 = 0x23,
};

// The layout record of ConvertBlockLayout.
struct CdBlockLayout {
    const BYTE* source;
    DWORD sourceBlockSize;
    DWORD blockCount;
    BYTE* destination;
    DWORD destinationBlockSize;
    WORD offset;
};

void InitSectorEncoder();
void SetEncoderBuffer(BYTE* buffer, DWORD size);
DWORD SetupSectorFormat(DWORD writeMethod, BYTE sectorMode, WORD trackAttribute, WORD hostBlockSize,
                        DWORD capabilities);
// The drive block size and whether a conversion is set up (for sizing the caller's buffer).
DWORD SectorEncoderDriveBlockSize();
// Null when a conversion is set up but no buffer was given.
BYTE* EncodeBlocksForWrite(BYTE* blocks, DWORD count, LONG address);
void EncodeBlocksInPlace(BYTE* blocks, DWORD count, LONG address, DWORD kind);
void ConvertBlockLayout(const CdBlockLayout* layout);
BYTE* SwapBytePairs(BYTE* buffer, DWORD length);

// EDC (ECMA-130) of length bytes from state; the 4 bytes are stored after the data, least
// significant first. Returns a pointer to them.
BYTE* ComputeEdc(BYTE* data, DWORD state, DWORD length);
// The EDC state without storing it.
DWORD CdEdcState(const BYTE* data, DWORD state, DWORD length);
inline constexpr DWORD kCdEdcAfterSync = 0xDF1DFF92;

// P and Q parity of a 2340-byte body (header first), at body offsets 2064 to 2339.
void ComputeEccPQ(BYTE* body);
// The same with the four header bytes taken as zero (Mode 2 Form 1).
void ComputeEccPQZeroHeader(BYTE* body);
// The same on a 2336-byte block without header, parity at block offsets 2060 to 2335.
void ComputeEccPQByUnits(BYTE* block);
// Only the parity that the header and EDC bytes of an otherwise zero sector affect.
void ComputeEccPartial(BYTE* body);

void ScrambleSectors(BYTE* sectors, DWORD count);
void ScrambleSectorsSwapped(BYTE* sectors, DWORD count);
void ScrambleSector(BYTE* sector);
void ScrambleSectorsByMode(BYTE* sectors, DWORD count, BYTE modeCharacter);
// The scrambler sequence (2340 bytes), for checks.
const BYTE* CdScramblerTable();

void SynthesizeRawSectors(BYTE* buffer, LONG address, DWORD count, BYTE modeCharacter, DWORD kind);

BYTE ToBcd(BYTE value);
BYTE FromBcd(BYTE bcd);
// Packed MSF: lowest byte minute, then second, then frame.
inline DWORD CdPackMsf(BYTE m, BYTE s, BYTE f) { return DWORD(m) | DWORD(s) << 8 | DWORD(f) << 16; }
DWORD MsfToLba(DWORD packedMsf, LONG* address, BOOL absolute);
DWORD LbaToMsf(LONG address, BYTE* msf, BOOL absolute);
DWORD AddMsf(DWORD a, DWORD b, DWORD* out);
DWORD SubtractMsf(DWORD a, DWORD b, DWORD* out);

// CRC of the Q sub-channel (CRC-16, polynomial 1021h, preset 0, inverted at the end).
WORD CdQCrc(const BYTE* data, DWORD length);

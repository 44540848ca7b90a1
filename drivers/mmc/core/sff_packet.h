// Fixed-packet writing of CD-RW media, reserved tracks, and the packet checks.
#pragma once

#include "drivers/mmc/core/sff_driver.h"

// The fixed-packet track information record, 16 bytes.
struct SffFixedPacketInfo {
    WORD trackNumber;
    BYTE dataMode;     // track information byte 6, low four bits
    BYTE reserved3;    // not written
    DWORD trackStart;
    DWORD packetSize;  // blocks
    DWORD trackSize;   // blocks
};
static_assert(sizeof(SffFixedPacketInfo) == 16);

DWORD DrvSFFGetInfoFP(DrvSffContext* ctx, DWORD* isFixedPacket, SffFixedPacketInfo* record);
DWORD DrvSFFStartSessionFP(DrvSffContext* ctx);
DWORD DrvSFFWriteContinueFP(DrvSffContext* ctx, WORD count, BYTE* data);
DWORD DrvSFFEndTrackFP(DrvSffContext* ctx);
DWORD DrvSFFFormatFP(DrvSffContext* ctx, DWORD packetSize, BYTE blockType);
DWORD DrvSFFReserveTrack(DrvSffContext* ctx, DWORD size);
DWORD DrvSFFRsvWriteStart(DrvSffContext* ctx);
DWORD DrvSFFRsvWrite(DrvSffContext* ctx, WORD count, BYTE* data);
DWORD DrvSFFRsvWriteEnd(DrvSffContext* ctx);
DWORD DrvSFFIsPacket(DrvSffContext* ctx, WORD* flag);
DWORD DrvSFFGetFixWriteLen(DrvSffContext* ctx, DWORD* length);
DWORD SffSetFixedPacketParams(DrvSffContext* ctx, BYTE blockType, DWORD packetSize);
DWORD SffFormatForFixedPacket(DrvSffContext* ctx, DWORD blocks);
DWORD SffWaitBufferDrain(DrvSffContext* ctx);

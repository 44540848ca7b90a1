// Reading back: raw CD sectors in the caller's layout, the end of a track's readable blocks,
// and the disc and drive queries that only read (CD-Text, copy permission, PMA, INQUIRY,
// capabilities page).
#pragma once

#include "drivers/mmc/core/sff_driver.h"

DWORD DrvSFFVerify(DrvSffContext* ctx, DWORD address, DWORD count);
DWORD DrvSFFReadEx(DrvSffContext* ctx, DWORD phase, DWORD address, DWORD count, BYTE* buffer, DWORD blockSize,
                   DWORD layout);
DWORD SffReadRawSectors(DrvSffContext* ctx, DWORD phase, DWORD address, DWORD count, BYTE* buffer,
                        DWORD blockSize, DWORD layout);
DWORD SffReadRawWithSubHeaders(DrvSffContext* ctx, DWORD address, DWORD count, BYTE* subHeaders, BYTE* raw);

// Real track length.
DWORD DrvSFFGetRealTrackLength(DrvSffContext* ctx, DWORD track, DWORD mode, DWORD start, DWORD end,
                               DWORD* length);
DWORD SffFindTrackEndBySubQ(DrvSffContext* ctx, DWORD track, DWORD start, DWORD end, DWORD* length);
DWORD SffFindTrackEndByRead(DrvSffContext* ctx, DWORD track, DWORD start, DWORD end, DWORD* length);
DWORD SffFindTrackEndBySubcode(DrvSffContext* ctx, DWORD track, DWORD start, DWORD end, DWORD* length);
// The last readable block of a data track (end when none is found).
DWORD SffFindTrackEnd(DrvSffContext* ctx, DWORD track, DWORD mode, DWORD start, DWORD end);
DWORD SffScanTrackEnd1(DrvSffContext* ctx, DWORD mode, DWORD start, DWORD end);
DWORD SffScanTrackEnd2(DrvSffContext* ctx, DWORD track, DWORD start, DWORD end);
DWORD SffScanTrackEnd3(DrvSffContext* ctx, DWORD start, DWORD end);
DWORD SffScanTrackEnd4(DrvSffContext* ctx, DWORD start, DWORD end);
DWORD SffScanTrackEnd5(DrvSffContext* ctx, DWORD start, DWORD end);
DWORD SffTypeReadsPastEnd(const DrvSffContext* ctx);

// Disc and drive queries.
DWORD DrvSFFGetCDText(DrvSffContext* ctx, BYTE* buffer, WORD* length);
DWORD DrvSFFGetCopyPermit(DrvSffContext* ctx, DWORD address, DWORD* state);
DWORD SffCopyBitByPlay(DrvSffContext* ctx, DWORD address, DWORD* state);
DWORD SffCopyBitByReadCd(DrvSffContext* ctx, DWORD address, DWORD* state);
DWORD DrvSFFIsTao(DrvSffContext* ctx, DWORD* blocks);
DWORD DrvSFFInquiry(DrvSffContext* ctx, BYTE* buffer, WORD length);
DWORD DrvSFFGetCapability(DrvSffContext* ctx, DWORD length, BYTE* buffer);

// CD medium adaptability.
DWORD DrvSFFMediaAdaptability(DrvSffContext* ctx, DWORD request, DWORD* answer);
DWORD DrvSFFMediaTypeAdaptability(DrvSffContext* ctx, DWORD* suits);
DWORD DrvSFFIsSupportCdrwUS(DrvSffContext* ctx);
DWORD DrvSFFGetATIP(DrvSffContext* ctx, WORD length, BYTE* buffer);
DWORD SffReadAtipDiscType(DrvSffContext* ctx);

// DVD-RAM writing, formatting, write protection and the check operations.
#pragma once

#include "drivers/mmc/core/sff_driver.h"

// The speed (kB/s) the format estimate assumes where the drive names none (or names 0).
inline constexpr DWORD kSffDvdRamDefaultSpeed = 1418;
// The format wait: one poll every 3 s, at most 3 hours.
inline constexpr DWORD kSffDvdRamFormatPollMs = 3000;
inline constexpr DWORD kSffDvdRamFormatMaxRounds = 3600;

DWORD SffIsDvdRam(DrvSffContext* ctx);
DWORD SffSetDvdRamVerify(DrvSffContext* ctx, DWORD on);
DWORD SffIsFormatTimeQuirk(DrvSffContext* ctx);
DWORD SffSetWriteParamsDvdRam(DrvSffContext* ctx);
DWORD SffStartSessionDvdRam(DrvSffContext* ctx);
// Where a session behind a recorded volume of `recordedLength` blocks starts: one block before
// that length, or the next 16-block boundary when the volume's closing anchor sits there.
DWORD SffDvdRamSessionStart(DrvSffContext* ctx, DWORD recordedLength);
DWORD SffWriteBlocksDvdRam(DrvSffContext* ctx, WORD count, BYTE* buffer);
DWORD SffWriteDvdRamAt(DrvSffContext* ctx, DWORD address, WORD count, BYTE* buffer);
DWORD SffEndTrackDvdRam(DrvSffContext* ctx);
DWORD SffEndSessionDvdRam(DrvSffContext* ctx);
DWORD SffFormatDvdRam(DrvSffContext* ctx, DWORD mode, DWORD unused);

// Ordinals 106-108, 112-115 and 130.
DWORD DrvSFFIsDVDRamHardProtect(DrvSffContext* ctx);
DWORD DrvSFFIsDVDRamSoftProtect(DrvSffContext* ctx, DWORD set);
DWORD DrvSFFDVDRamCheckOpen(DrvSffContext* ctx);
DWORD DrvSFFDVDRamCheck(DrvSffContext* ctx, DWORD address, DWORD count, BYTE* buffer, DWORD verify);
DWORD DrvSFFDVDRamCheckEx(DrvSffContext* ctx, DWORD address, DWORD count, BYTE* buffer, DWORD repeat);
DWORD DrvSFFDVDRamCheckClose(DrvSffContext* ctx, DWORD keep);

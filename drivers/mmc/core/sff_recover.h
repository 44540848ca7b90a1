// Recovery after an aborted write, the tray operations, and the check and repair of a CD
// left open.
#pragma once

#include "drivers/mmc/core/sff_driver.h"

// Readiness polls of the settling wait after an aborted write (one second apart).
inline constexpr DWORD kSffSettleMaxPolls = 120;

// Repair state flags of DrvSFFMediaCheck.
enum : DWORD {
    kSffRepairTrackOpen = 1,
    kSffRepairSessionOpen = 2,
    kSffRepairBlank = 4,
    kSffRepairNothing = 8,
};

DWORD DrvSFFRecover(DrvSffContext* ctx);
DWORD DrvSFFOpenTrayBeforeVerify(DrvSffContext* ctx);
DWORD DrvSFFMediaCheck(DrvSffContext* ctx, DWORD* flags);
DWORD DrvSFFMediaRepair(DrvSffContext* ctx);
DWORD SffRecoverSession(DrvSffContext* ctx);
// The check behind DrvSFFMediaCheck; keeps the 30-byte disc and 28-byte track information.
DWORD SffInspectOpenSession(DrvSffContext* ctx, DWORD* flags, BYTE* disc, BYTE* track);
DWORD SffSetRepairWriteParams(DrvSffContext* ctx, const BYTE* disc, const BYTE* track, DWORD sessionFormatZero);
// The length of the write-parameters page the recovery page writers read, and their MODE
// SELECT (header cleared but byte 2; the save flag and 60 bytes for the mode-page quirk drives).
WORD SffRecoverPageLength(const DrvSffContext* ctx);
DWORD SffSelectRecoverPage(DrvSffContext* ctx, BYTE* page, WORD length);

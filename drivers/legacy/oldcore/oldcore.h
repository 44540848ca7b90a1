// The older driver core's command builders, as the build-B plug-ins call them: the SCSI-2
// group (Legacy*), the TEAC/JVC vendor group (C1*) and the C1 mode-page setters. They run
// on the same command mechanism (ScsiCmdSetupData / ScsiCmdSetup / ScsiCmdExecute) and the
// same encoder as the shared core: one implementation under the older names.
#pragma once

#include <vector>

#include "drivers/core/sff_context.h"
#include "drivers/core/sff_records.h"

namespace oldcore {

// ---- SCSI-2 group -----------------------------------------------------------------------
DWORD LegacyTestUnitReady(SffCommandBlock* b);
// READ(6) with the alternative input direction; READ(10) (same direction) when the address
// is above 65535 or the count above 255 (or 0, which READ(6) would take as 256).
DWORD LegacyRead6(SffCommandBlock* b, DWORD address, WORD count, void* buffer);
// Both outputs are written only on success.
DWORD LegacyReadCapacity(SffCommandBlock* b, DWORD* lastAddress, DWORD* blockLength);
DWORD LegacyReadSubChannel(SffCommandBlock* b, void* buffer, WORD length, BYTE format, BYTE track, BYTE msf = 0,
                           BYTE subQ = 0x40);
DWORD LegacyReadToc(SffCommandBlock* b, BYTE track, BYTE control, WORD length, void* buffer, BYTE msf = 0);
DWORD LegacyReadCdda(SffCommandBlock* b, DWORD address, void* buffer, DWORD count, BYTE subCode = 0);
// The drive's block length by its device type (0/7 READ CAPACITY, 4/5 MODE SENSE(6) page
// 1 of 20 bytes), kept as the current block size; other types, and a length beyond 16 bits,
// give 1001 and size 0 (the current block size stays).
DWORD LegacyGetBlockSize(SffCommandBlock* b, DWORD* size);

// ---- Shared mechanism names ---------------------------------------------------------------
DWORD SffCmdModeSense6(SffCommandBlock* b, BYTE page, BYTE length, void* buffer);
// MODE SELECT(6) with the page-format bit.
DWORD SffCmdModeSelect6(SffCommandBlock* b, BYTE length, void* buffer);
DWORD SffCmdStartStopUnit(SffCommandBlock* b, BYTE value);
DWORD SffModeSelectBlockSize(SffCommandBlock* b, DWORD size);

// ---- C1 group -----------------------------------------------------------------------------
DWORD C1CmdTestUnitReady(SffCommandBlock* b);
DWORD C1CmdSendDiagnostic(SffCommandBlock* b);
DWORD C1CmdPreventAllow(SffCommandBlock* b, BYTE flag);
DWORD C1CmdReadToc(SffCommandBlock* b, BYTE track, BYTE control, WORD length, void* buffer, BYTE msf = 0);
// control 0 or 80h (the vendor form) in byte 9; outputs only on success.
DWORD C1CmdReadCapacity(SffCommandBlock* b, BYTE control, DWORD* lastAddress, DWORD* blockLength);
// WRITE(10) with the second output direction; `flags` ORed into byte 9 (80h: more follows).
DWORD C1CmdWrite10(SffCommandBlock* b, DWORD address, WORD count, BYTE flags, void* buffer);
DWORD C1CmdVendorB3(SffCommandBlock* b, DWORD start, DWORD count);
DWORD C1CmdVendorC2(SffCommandBlock* b, void* list, WORD length, BYTE selector);
DWORD C1CmdVendorC4(SffCommandBlock* b, void* buffer, WORD length);
DWORD C1CmdVendorE1(SffCommandBlock* b);
DWORD C1CmdVendorE3(SffCommandBlock* b, BYTE bits);
DWORD C1CmdVendorE4(SffCommandBlock* b);
DWORD C1CmdVendorEB(SffCommandBlock* b, void* buffer, WORD length);
DWORD C1CmdVendorEC(SffCommandBlock* b, BYTE bits);

// Mode-page setters: MODE SENSE(6) of the page, the listed bytes patched, MODE SELECT(6)
// with PF of the same length. A failed MODE SENSE is returned and nothing is sent.
DWORD C1SetTestWritePage(SffCommandBlock* b, DWORD first, DWORD second);  // page 21h, 15 bytes
DWORD C1SetSpeedPage(SffCommandBlock* b, BYTE code);                      // page 31h, 16 bytes
DWORD C1SetPage22(SffCommandBlock* b, BYTE first, BYTE second);           // page 22h, 21 bytes
// Header and block descriptor (12 bytes): selector 1 density 04h 2352, 3 density 83h 2336,
// any other density 0 2048.
DWORD C1SetBlockFormat(SffCommandBlock* b, DWORD selector);

// The last readable block of a data track (the frame's search).
DWORD C1FindLastReadableBlock(DrvSffContext* ctx, DWORD first, DWORD last);

// The whole table of contents in the vendor form (control 80h): the 4-byte header first,
// then the whole reply (its length from the header). 1003 when no buffer can be had.
DWORD C1ReadFullToc(SffCommandBlock* b, std::vector<BYTE>& toc);
// The SEC byte of the first point-C0h entry of the full table of contents into `value`
// (left as it is when the disc has none); the read's failure is returned.
DWORD C1ReadPointC0(SffCommandBlock* b, DWORD* value);
// The disc kind from the data mode of the first track of the last session: 1 for Mode 1, 2
// for Mode 2, else 0; each track's record comes from `trackInfo`, whose failure is returned.
DWORD C1DiscTypeFromTracks(DrvSffContext* ctx, WORD count, BYTE* kind,
                           DWORD (*trackInfo)(DrvSffContext* ctx, WORD track, SffTrackInfo3* record));

}  // namespace oldcore

// The older driver core's command names, as the build-B plug-ins call them. They are the
// same command mechanism and builders as the shared core (one implementation): each name
// is the shared builder with the older core's argument order or fixed fields.
#pragma once

#include "drivers/core/mmccmd.h"
#include "drivers/core/scsicmd.h"
#include "drivers/legacy/frame/legacy_frame.h"

namespace oldcore {

inline DWORD LegacyTestUnitReady(SffCommandBlock* b) { return ScsiTestUnitReady(b); }
// READ(6) with the alternative input direction; READ(10) past 6-byte reach.
inline DWORD LegacyRead6(SffCommandBlock* b, DWORD address, WORD count, void* buffer) {
    return ScsiRead6Alt(b, address, count, buffer);
}
inline DWORD LegacyReadCapacity(SffCommandBlock* b, DWORD* last, DWORD* blockLength) {
    return ScsiReadCapacity(b, last, blockLength);
}
inline DWORD LegacyReadSubChannel(SffCommandBlock* b, void* buffer, WORD length, BYTE format, BYTE track) {
    return ScsiReadSubChannel(b, buffer, length, format, 0, 0x40, track);
}
inline DWORD LegacyReadToc(SffCommandBlock* b, BYTE track, BYTE control, WORD length, void* buffer) {
    return ScsiReadToc(b, 0, track, control, length, buffer);
}
inline DWORD LegacyReadCdda(SffCommandBlock* b, DWORD address, void* buffer, DWORD count) {
    return ScsiReadCdda(b, address, buffer, count, 0);
}
inline DWORD SffCmdModeSense6(SffCommandBlock* b, BYTE page, BYTE length, void* buffer) {
    return ScsiModeSense6(b, page, length, buffer);
}
inline DWORD SffCmdModeSelect6(SffCommandBlock* b, BYTE length, void* buffer) {
    return ScsiModeSelect6(b, 0x10, length, buffer);
}
inline DWORD SffCmdStartStopUnit(SffCommandBlock* b, BYTE value) { return ScsiStartStopUnit(b, value); }
inline DWORD C1CmdPreventAllow(SffCommandBlock* b, BYTE flag) { return ScsiPreventAllowRemoval(b, flag); }
// MODE SELECT(6) of a block descriptor with the size; on success it becomes current.
inline DWORD SffModeSelectBlockSize(SffCommandBlock* b, DWORD size) { return ScsiSetBlockSize(b, size); }
inline DWORD LegacyGetBlockSize(SffCommandBlock* b, DWORD* size) { return ScsiGetBlockSize(b, size); }
// WRITE(10) with the second output direction and the control byte ORed into byte 9.
inline DWORD C1CmdWrite10(SffCommandBlock* b, DWORD address, WORD count, BYTE control, void* buffer) {
    BYTE cdb[10] = {0x2A};
    legacy::Put32(cdb + 2, address);
    legacy::Put16(cdb + 7, count);
    cdb[9] = control;
    return legacy::ExecuteCdb(b, cdb, 10, kSffDirOut2, buffer, DWORD(count) * b->blockSize);
}
inline DWORD C1FindLastReadableBlock(DrvSffContext* ctx, DWORD first, DWORD last) {
    return legacy::FindLastReadableBlock(ctx, first, last);
}

}  // namespace oldcore

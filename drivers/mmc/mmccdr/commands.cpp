// The command layer of mmccdr beyond the core's builders: the commands only this build sends
// (changer, audio play, rezero), the 10-byte mode select of the DVD recorder that takes no
// 6-byte one, and the block-size operations.
#include <new>

#include "drivers/core/block_fit.h"
#include "drivers/mmc/mmccdr/mmccdr.h"
#include "platform/base/byteorder.h"

namespace mmccdr {

namespace {

void Load(SffCommandBlock* block, OwnTemplateId id, void* data = nullptr, DWORD length = 0) {
    SffCmdSetupData(block, kOwnTemplates[id], data, length);
}

}  // namespace

bool RevisionOk(const DrvSffContext* ctx, char letter) {
    return RevisionChar(ctx, 0) > '1' || RevisionChar(ctx, 2) > '0' ||
           RevisionChar(ctx, 3) >= letter;
}

DWORD SffCmdRezeroUnit(SffCommandBlock* block, BYTE byte5) {
    Load(block, kOwnRezero);
    block->cdb[5] = byte5;
    return SffCmdExecute(block);
}

DWORD SffCmdPlayAudio(SffCommandBlock* block, DWORD start, DWORD length) {
    if (length > 0xFFFF) return SffCmdPlayAudio12(block, start, length);
    SffCmdSetupData(block, kTemplates[kTplPlayAudio], nullptr, 0);
    plat::PutBe32(block->cdb + 2, start);
    plat::PutBe16(block->cdb + 7, length);
    return SffCmdExecute(block);
}

DWORD SffCmdPlayAudio12(SffCommandBlock* block, DWORD start, DWORD length) {
    Load(block, kOwnPlayAudio12);
    plat::PutBe32(block->cdb + 2, start);
    plat::PutBe32(block->cdb + 6, length);
    return SffCmdExecute(block);
}

DWORD SffCmdPauseResume(SffCommandBlock* block, BYTE resume) {
    Load(block, kOwnPauseResume);
    if (resume) block->cdb[8] |= 0x01;
    return SffCmdExecute(block);
}

DWORD SffCmdLoadUnloadCd(SffCommandBlock* block, BYTE immediate, BYTE loUnloStart, BYTE slot) {
    Load(block, kOwnLoadUnload);
    if (immediate) block->cdb[1] |= 0x01;
    block->cdb[4] |= loUnloStart;
    block->cdb[8] = slot;
    return SffCmdExecute(block);
}

DWORD SffCmdMechanismStatus(SffCommandBlock* block, BYTE* data, WORD length) {
    Load(block, kOwnMechanismStatus, data, length);
    plat::PutBe16(block->cdb + 8, length);
    return SffCmdExecute(block);
}

DWORD SffModeSelectAs10(DrvSffContext* ctx, const BYTE* list, DWORD length) {
    // The 10-byte list is 4 bytes longer; its length field is 16 bits.
    if (!list || length + 4 > 0xFFFF) return kSffErrHostAdapter;
    const DWORD size = length + 8;
    BYTE* buffer = new (std::nothrow) BYTE[size];
    // Without a buffer the page cannot be written: the caller must not go on as if it had.
    if (!buffer) return kSffErrNoMemory;
    SffMemZero(buffer, size);
    // The drive wants the current write parameters read before a page is written; what it
    // answers is not used.
    SffCmdModeSense10(&ctx->command, 0x05, buffer, static_cast<WORD>(size));
    SffMemZero(buffer, length + 4);
    // Behind four zero bytes the 6-byte header's bytes 2 and 3 become bytes 6 and 7 of the
    // 10-byte header, the block descriptor length, so a block descriptor stays valid.
    SffMemCopy(list, buffer + 4, length);
    DWORD rc = SffCmdModeSelect10(&ctx->command, 0, buffer, static_cast<WORD>(length + 4));
    delete[] buffer;
    return rc;
}

DWORD SffWriteModePage(DrvSffContext* ctx, BYTE* list, BYTE length) {
    if (ctx->driveType == kDvdRecorderB) return SffModeSelectAs10(ctx, list, length);
    return SffCmdModeSelect6(&ctx->command, 0x10, list, length);
}

}  // namespace mmccdr

using namespace mmccdr;

namespace {
// The drive's block length as the current block size; a length beyond 16 bits is no transfer
// block size (0xFFFFFF would have become 65535): refused, the size 0 and the block's kept.
DWORD TakeBlockLength(SffCommandBlock* block, DWORD length, WORD* size) {
    if (length > 0xFFFF) return kScsiErrBlockLength;
    *size = static_cast<WORD>(length);
    block->blockSize = *size;
    return 0;
}
}  // namespace

DWORD DrvMMCGetIOBlockSize(DrvSffContext* ctx, WORD* size) {
    if (!ctx || !size) return kSffErrHostAdapter;
    *size = 0;
    SffCommandBlock* block = &ctx->command;
    switch (block->deviceBytes[1] & 0x1F) {
        case 0:    // direct access
        case 7: {  // optical memory
            BYTE reply[8] = {};
            DWORD rc = SffCmdReadCapacity(block, reply);
            if (rc) return rc;
            return TakeBlockLength(block, plat::GetBe32(reply + 4), size);
        }
        case 4:    // write-once
        case 5: {  // CD/DVD
            BYTE reply[20] = {};
            DWORD rc = SffCmdModeSense6(block, 0x01, reply, sizeof(reply));
            if (rc) return rc;
            return TakeBlockLength(block, plat::GetBe32(reply + 8) & 0xFFFFFF, size);
        }
        default:
            return 0;
    }
}

DWORD DrvMMCSetIOBlockSize(DrvSffContext* ctx, WORD size) {
    if (!ctx) return kSffErrHostAdapter;
    // These drives take the transfer size as it comes; nothing is sent.
    if (SffTypeIn(ctx->driveType, {12, 18, 25, 26})) {
        ctx->command.blockSize = size;
        return 0;
    }
    BYTE list[12] = {0x00, 0x00, 0x00, 0x08};
    list[9] = 0;
    list[10] = static_cast<BYTE>(size >> 8);
    list[11] = static_cast<BYTE>(size);
    DWORD rc = SffWriteModePage(ctx, list, sizeof(list));
    if (rc == 0) ctx->command.blockSize = size;
    return rc;
}

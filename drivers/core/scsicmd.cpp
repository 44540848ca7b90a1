#include "drivers/core/scsicmd.h"

#include <cstring>

#include "platform/base/byteorder.h"

const CommandDescriptor g_ScsiCommandTable[kCmdRowCount] = {
    {0x00, 6, 0, kSffDirNone, 0},       // TEST UNIT READY
    {0x01, 6, 0, kSffDirNone, 0},       // REZERO UNIT
    {0x03, 6, 0, kSffDirIn, 1},         // REQUEST SENSE
    {0x08, 6, 0, kSffDirIn, 2},         // READ(6)
    {0x08, 6, 0, kSffDirIn2, 2},        // READ(6), second form
    {0x0A, 6, 0, kSffDirOut, 2},        // WRITE(6)
    {0x0A, 6, 0, kSffDirOut2, 2},       // WRITE(6), second form
    {0x0B, 6, 0, kSffDirNone, 0},       // SEEK(6)
    {0x15, 6, 0, kSffDirOut, 1},        // MODE SELECT(6)
    {0x1A, 6, 0, kSffDirIn, 1},         // MODE SENSE(6)
    {0x1B, 6, 0, kSffDirNone, 0},       // START STOP UNIT
    {0x1E, 6, 0, kSffDirNone, 0},       // PREVENT ALLOW MEDIUM REMOVAL
    {0x25, 10, 0, kSffDirIn, 1},        // READ CAPACITY
    {0x28, 10, 0, kSffDirIn, 2},        // READ(10)
    {0x28, 10, 0, kSffDirIn2, 2},       // READ(10), second form
    {0x2A, 10, 0, kSffDirOut, 2},       // WRITE(10)
    {0x2A, 10, 0, kSffDirOut2, 2},      // WRITE(10), second form
    {0x2B, 10, 0, kSffDirNone, 0},      // SEEK(10)
    {0x42, 10, 0, kSffDirIn, 1},        // READ SUB-CHANNEL
    {0x43, 10, 0, kSffDirIn, 1},        // READ TOC
    {0x45, 10, 0, kSffDirNone, 0},      // PLAY AUDIO(10)
    {0x47, 10, 0, kSffDirNone, 0},      // PLAY AUDIO MSF
    {0x48, 10, 0, kSffDirNone, 0},      // PLAY AUDIO TRACK INDEX
    {0x4B, 10, 0, kSffDirNone, 0},      // PAUSE/RESUME
    {0xA5, 12, 0, kSffDirNone, 0},      // PLAY AUDIO(12)
    {0xD8, 12, 0, kSffDirIn, 2},        // READ CD-DA (vendor command)
    {0xD9, 12, 0, kSffDirIn, 2},        // READ CD-DA MSF (vendor command)
    {0x12, 6, 0, kSffDirIn, 1},         // INQUIRY
    {0x5A, 10, 0, kSffDirIn, 1},        // MODE SENSE(10)
};

namespace {

const CommandDescriptor* Row(ScsiCommandRow row) { return &g_ScsiCommandTable[row]; }

// READ(6) and WRITE(6): a 21-bit address and an 8-bit count.
DWORD Transfer6(SffCommandBlock* block, ScsiCommandRow row, DWORD address, WORD count, void* buffer) {
    ScsiCmdSetupData(block, Row(row), buffer, count);
    block->cdb[1] = static_cast<BYTE>((address >> 16) & 0x1F);
    plat::PutBe16(block->cdb + 2, address & 0xFFFF);
    block->cdb[4] = static_cast<BYTE>(count);
    return ScsiCmdExecute(block);
}

DWORD Transfer10(SffCommandBlock* block, ScsiCommandRow row, DWORD address, WORD count, void* buffer) {
    ScsiCmdSetupData(block, Row(row), buffer, count);
    plat::PutBe32(block->cdb + 2, address);
    plat::PutBe16(block->cdb + 7, count);
    return ScsiCmdExecute(block);
}

bool Needs10(DWORD address, WORD count) { return address > 0xFFFF || count == 0 || count >= 256; }

}  // namespace

void ScsiCmdSetupData(SffCommandBlock* block, const CommandDescriptor* descriptor, void* data, DWORD count) {
    ScsiCmdSetup(block, descriptor);
    block->data = data;
    block->byteCount = 0;
    block->blockCount = 0;
    if (descriptor->direction != kSffDirNone) {
        if (descriptor->unit == kSffUnitBlocks) {
            block->blockCount = count;
            block->byteCount = count * block->blockSize;
        } else {
            block->byteCount = count;
            block->blockCount = 1;
        }
    }
}

void ScsiCmdSetup(SffCommandBlock* block, const CommandDescriptor* descriptor) {
    std::memset(block->cdb, 0, sizeof(block->cdb));
    block->cdb[0] = descriptor->opcode;
    block->cdbLength = descriptor->cdbLength;
    block->unit = descriptor->unit;
    block->direction = descriptor->direction;
}

DWORD ScsiCmdExecute(SffCommandBlock* block) {
    if (!block || !block->transport) return kSffErrHostAdapter;
    return block->transport->ExecuteCommand(block);
}

DWORD ScsiTestUnitReady(SffCommandBlock* block) {
    ScsiCmdSetup(block, Row(kCmdTestUnitReady));
    block->data = nullptr;
    block->byteCount = 0;
    block->blockCount = 0;
    return ScsiCmdExecute(block);
}

DWORD ScsiRezeroUnit(SffCommandBlock* block) {
    ScsiCmdSetupData(block, Row(kCmdRezeroUnit), nullptr, 0);
    return ScsiCmdExecute(block);
}

DWORD ScsiRequestSense(SffCommandBlock* block, BYTE length, void* buffer) {
    ScsiCmdSetupData(block, Row(kCmdRequestSense), buffer, length);
    block->cdb[4] = length;
    return ScsiCmdExecute(block);
}

DWORD ScsiRead6(SffCommandBlock* block, DWORD address, WORD count, void* buffer) {
    if (Needs10(address, count)) return ScsiRead10(block, address, count, buffer);
    return Transfer6(block, kCmdRead6, address, count, buffer);
}

DWORD ScsiRead6Alt(SffCommandBlock* block, DWORD address, WORD count, void* buffer) {
    if (Needs10(address, count)) return ScsiRead10Alt(block, address, count, buffer);
    return Transfer6(block, kCmdRead6Alt, address, count, buffer);
}

DWORD ScsiWrite6(SffCommandBlock* block, DWORD address, WORD count, void* buffer) {
    if (Needs10(address, count)) return ScsiWrite10(block, address, count, buffer);
    return Transfer6(block, kCmdWrite6, address, count, buffer);
}

DWORD ScsiWrite6Alt(SffCommandBlock* block, DWORD address, WORD count, void* buffer) {
    if (Needs10(address, count)) return ScsiWrite10Alt(block, address, count, buffer);
    return Transfer6(block, kCmdWrite6Alt, address, count, buffer);
}

DWORD ScsiSeek6(SffCommandBlock* block, DWORD address) {
    if (address > 0x1FFFFF) return ScsiSeek10(block, address);
    ScsiCmdSetupData(block, Row(kCmdSeek6), nullptr, 0);
    block->cdb[1] = static_cast<BYTE>((address >> 16) & 0x1F);
    plat::PutBe16(block->cdb + 2, address & 0xFFFF);
    return ScsiCmdExecute(block);
}

DWORD ScsiModeSelect6(SffCommandBlock* block, BYTE flags, BYTE length, void* buffer) {
    ScsiCmdSetupData(block, Row(kCmdModeSelect6), buffer, length);
    block->cdb[1] |= flags;
    block->cdb[4] = length;
    return ScsiCmdExecute(block);
}

DWORD ScsiModeSense6(SffCommandBlock* block, BYTE pageCode, BYTE length, void* buffer) {
    ScsiCmdSetupData(block, Row(kCmdModeSense6), buffer, length);
    block->cdb[2] = pageCode;
    block->cdb[4] = length;
    return ScsiCmdExecute(block);
}

DWORD ScsiStartStopUnit(SffCommandBlock* block, BYTE value) {
    ScsiCmdSetupData(block, Row(kCmdStartStopUnit), nullptr, 0);
    block->cdb[4] = value;
    return ScsiCmdExecute(block);
}

DWORD ScsiPreventAllowRemoval(SffCommandBlock* block, BYTE flag) {
    ScsiCmdSetupData(block, Row(kCmdPreventAllowRemoval), nullptr, 0);
    block->cdb[4] = flag ? 1 : 0;
    return ScsiCmdExecute(block);
}

DWORD ScsiReadCapacity(SffCommandBlock* block, DWORD* lastAddress, DWORD* blockLength) {
    BYTE reply[8] = {};
    ScsiCmdSetupData(block, Row(kCmdReadCapacity), reply, sizeof(reply));
    DWORD result = ScsiCmdExecute(block);
    if (result == 0) {
        if (lastAddress) *lastAddress = plat::GetBe32(reply);
        if (blockLength) *blockLength = plat::GetBe32(reply + 4);
    }
    return result;
}

DWORD ScsiRead10(SffCommandBlock* block, DWORD address, WORD count, void* buffer) {
    return Transfer10(block, kCmdRead10, address, count, buffer);
}

DWORD ScsiRead10Alt(SffCommandBlock* block, DWORD address, WORD count, void* buffer) {
    return Transfer10(block, kCmdRead10Alt, address, count, buffer);
}

DWORD ScsiWrite10(SffCommandBlock* block, DWORD address, WORD count, void* buffer) {
    return Transfer10(block, kCmdWrite10, address, count, buffer);
}

DWORD ScsiWrite10Alt(SffCommandBlock* block, DWORD address, WORD count, void* buffer) {
    return Transfer10(block, kCmdWrite10Alt, address, count, buffer);
}

DWORD ScsiSeek10(SffCommandBlock* block, DWORD address) {
    ScsiCmdSetupData(block, Row(kCmdSeek10), nullptr, 0);
    plat::PutBe32(block->cdb + 2, address);
    return ScsiCmdExecute(block);
}

DWORD ScsiReadSubChannel(SffCommandBlock* block, void* buffer, WORD length, BYTE dataFormat, BYTE msf, BYTE subQ,
                         BYTE track) {
    ScsiCmdSetupData(block, Row(kCmdReadSubChannel), buffer, length);
    block->cdb[1] |= msf;
    block->cdb[2] = subQ;
    block->cdb[3] = dataFormat;
    block->cdb[6] = track;
    plat::PutBe16(block->cdb + 7, length);
    return ScsiCmdExecute(block);
}

DWORD ScsiReadToc(SffCommandBlock* block, BYTE msf, BYTE startTrack, BYTE control, WORD length, void* buffer) {
    ScsiCmdSetupData(block, Row(kCmdReadToc), buffer, length);
    block->cdb[1] |= msf;
    block->cdb[6] = startTrack;
    plat::PutBe16(block->cdb + 7, length);
    block->cdb[9] = control;
    return ScsiCmdExecute(block);
}

DWORD ScsiPlayAudio10(SffCommandBlock* block, DWORD address, DWORD length) {
    if (length > 0xFFFF) return ScsiPlayAudio12(block, address, length);
    ScsiCmdSetupData(block, Row(kCmdPlayAudio10), nullptr, 0);
    plat::PutBe32(block->cdb + 2, address);
    plat::PutBe16(block->cdb + 7, length);
    return ScsiCmdExecute(block);
}

DWORD ScsiPlayAudio12(SffCommandBlock* block, DWORD address, DWORD length) {
    ScsiCmdSetupData(block, Row(kCmdPlayAudio12), nullptr, 0);
    plat::PutBe32(block->cdb + 2, address);
    plat::PutBe32(block->cdb + 6, length);
    return ScsiCmdExecute(block);
}

DWORD ScsiReadCdda(SffCommandBlock* block, DWORD address, void* buffer, DWORD count, BYTE subCode) {
    ScsiCmdSetupData(block, Row(kCmdReadCdda), buffer, count);
    plat::PutBe32(block->cdb + 2, address);
    plat::PutBe32(block->cdb + 6, count);
    block->cdb[10] = subCode;
    return ScsiCmdExecute(block);
}

DWORD ScsiInquiry(SffCommandBlock* block, BYTE length, void* buffer) {
    ScsiCmdSetupData(block, Row(kCmdInquiry), buffer, length);
    block->cdb[4] = length;
    return ScsiCmdExecute(block);
}

DWORD ScsiModeSense10(SffCommandBlock* block, BYTE pageCode, WORD length, void* buffer) {
    ScsiCmdSetupData(block, Row(kCmdModeSense10), buffer, length);
    block->cdb[2] = pageCode;
    plat::PutBe16(block->cdb + 7, length);
    return ScsiCmdExecute(block);
}

DWORD ScsiGetBlockSize(SffCommandBlock* block, DWORD* size) {
    *size = 0;
    DWORD result = 0;
    switch (block->deviceBytes[1]) {
    case 4:
    case 5: {
        BYTE reply[20] = {};
        result = ScsiModeSense6(block, 0x01, sizeof(reply), reply);
        if (result == 0)
            *size = (static_cast<DWORD>(reply[9]) << 16) | (static_cast<DWORD>(reply[10]) << 8) | reply[11];
        break;
    }
    case 0:
    case 7: {
        DWORD last = 0, length = 0;
        result = ScsiReadCapacity(block, &last, &length);
        if (result == 0) *size = length;
        break;
    }
    default: return 0;
    }
    if (result != 0) return result;
    if (*size > 0xFFFF) {
        *size = 0;
        return kScsiErrBlockLength;
    }
    block->blockSize = static_cast<WORD>(*size);
    return 0;
}

DWORD ScsiSetBlockSize(SffCommandBlock* block, DWORD size) {
    BYTE list[12] = {};
    list[3] = 8;  // block descriptor length
    list[9] = static_cast<BYTE>(size >> 16);
    list[10] = static_cast<BYTE>(size >> 8);
    list[11] = static_cast<BYTE>(size);
    DWORD result = ScsiModeSelect6(block, 0, sizeof(list), list);
    if (result == 0) block->blockSize = static_cast<WORD>(size);
    return result;
}

void ScsiMemZero(void* buffer, DWORD length) {
    if (buffer && length) std::memset(buffer, 0, length);
}

DWORD ScsiMemCopy(const void* source, void* destination, DWORD length) {
    if (source && destination && length) std::memmove(destination, source, length);
    return 0;
}

int ScsiMemCompare(const void* first, const void* second, DWORD length) {
    const auto* a = static_cast<const signed char*>(first);
    const auto* b = static_cast<const signed char*>(second);
    for (DWORD i = 0; i < length; ++i) {
        if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
    }
    return 0;
}

#include "drivers/core/mmccmd.h"

#include <cstring>

#include "drivers/core/cdsector.h"
#include "drivers/core/cmdbytes.h"
#include "platform/base/byteorder.h"

using namespace drvcmd;

namespace {

// One descriptor row per command variant: opcode, CDB length, direction, unit.
constexpr CommandDescriptor kTestUnitReady = {0x00, 6, 0, kSffDirNone, 0};
constexpr CommandDescriptor kRezeroUnit = {0x01, 6, 0, kSffDirNone, 0};
constexpr CommandDescriptor kRequestSense = {0x03, 6, 0, kSffDirIn, kSffUnitBytes};
constexpr CommandDescriptor kFormatUnit = {0x04, 6, 0, kSffDirOut, kSffUnitBytes};
constexpr CommandDescriptor kInquiry = {0x12, 6, 0, kSffDirIn, kSffUnitBytes};
constexpr CommandDescriptor kModeSelect6 = {0x15, 6, 0, kSffDirOut, kSffUnitBytes};
constexpr CommandDescriptor kModeSelect10 = {0x55, 10, 0, kSffDirOut, kSffUnitBytes};
constexpr CommandDescriptor kModeSense6 = {0x1A, 6, 0, kSffDirIn, kSffUnitBytes};
constexpr CommandDescriptor kModeSense10 = {0x5A, 10, 0, kSffDirIn, kSffUnitBytes};
constexpr CommandDescriptor kStartStopUnit = {0x1B, 6, 0, kSffDirNone, 0};
constexpr CommandDescriptor kSendDiagnostic = {0x1D, 6, 0, kSffDirNone, 0};
constexpr CommandDescriptor kPreventAllow = {0x1E, 6, 0, kSffDirNone, 0};
constexpr CommandDescriptor kReadCapacity = {0x25, 10, 0, kSffDirIn, kSffUnitBytes};
constexpr CommandDescriptor kRead10 = {0x28, 10, 0, kSffDirIn, kSffUnitBlocks};
constexpr CommandDescriptor kRead10Ex = {0x28, 10, 0, kSffDirIn2, kSffUnitBlocks};
constexpr CommandDescriptor kWrite10 = {0x2A, 10, 0, kSffDirOut, kSffUnitBlocks};
constexpr CommandDescriptor kWrite10Ex = {0x2A, 10, 0, kSffDirOut2, kSffUnitBlocks};
constexpr CommandDescriptor kSeek10 = {0x2B, 10, 0, kSffDirNone, 0};
constexpr CommandDescriptor kSynchronizeCache = {0x35, 10, 0, kSffDirNone, 0};
constexpr CommandDescriptor kReadSubChannel = {0x42, 10, 0, kSffDirIn, kSffUnitBytes};
constexpr CommandDescriptor kReadToc = {0x43, 10, 0, kSffDirIn, kSffUnitBytes};
constexpr CommandDescriptor kReadHeader = {0x44, 10, 0, kSffDirIn, kSffUnitBytes};
constexpr CommandDescriptor kPlayAudio10 = {0x45, 10, 0, kSffDirNone, 0};
constexpr CommandDescriptor kPlayAudioMsf = {0x47, 10, 0, kSffDirNone, 0};
constexpr CommandDescriptor kPauseResume = {0x4B, 10, 0, kSffDirNone, 0};
constexpr CommandDescriptor kStopPlayScan = {0x4E, 10, 0, kSffDirNone, 0};
constexpr CommandDescriptor kReadDiscInformation = {0x51, 10, 0, kSffDirIn, kSffUnitBytes};
constexpr CommandDescriptor kReadTrackInformation = {0x52, 10, 0, kSffDirIn, kSffUnitBytes};
constexpr CommandDescriptor kReserveTrack = {0x53, 10, 0, kSffDirNone, 0};
constexpr CommandDescriptor kSendOpcNone = {0x54, 10, 0, kSffDirNone, 0};
constexpr CommandDescriptor kSendOpcData = {0x54, 10, 0, kSffDirOut, kSffUnitBytes};
constexpr CommandDescriptor kRepairTrack = {0x58, 10, 0, kSffDirNone, 0};
constexpr CommandDescriptor kReadMasterCue = {0x59, 10, 0, kSffDirIn, kSffUnitBytes};
constexpr CommandDescriptor kCloseTrackSession = {0x5B, 10, 0, kSffDirNone, 0};
constexpr CommandDescriptor kReadBufferCapacity = {0x5C, 10, 0, kSffDirIn, kSffUnitBytes};
constexpr CommandDescriptor kSendCueSheet = {0x5D, 10, 0, kSffDirOut, kSffUnitBytes};
constexpr CommandDescriptor kBlank = {0xA1, 12, 0, kSffDirNone, 0};
constexpr CommandDescriptor kVerify12 = {0xAF, 12, 0, kSffDirNone, 0};
constexpr CommandDescriptor kPlayAudio12 = {0xA5, 12, 0, kSffDirNone, 0};
constexpr CommandDescriptor kLoadUnloadMedium = {0xA6, 12, 0, kSffDirNone, 0};
constexpr CommandDescriptor kVerify10 = {0x2F, 10, 0, kSffDirNone, 0};
constexpr CommandDescriptor kReadCdMsf = {0xB9, 12, 0, kSffDirIn, kSffUnitBlocks};
constexpr CommandDescriptor kScan = {0xBA, 12, 0, kSffDirNone, 0};
constexpr CommandDescriptor kSetCdSpeed = {0xBB, 12, 0, kSffDirNone, 0};
constexpr CommandDescriptor kSetCdSpeedEx = {0xBB, 12, 0, kSffDirNone, 0};
constexpr CommandDescriptor kPlayCd = {0xBC, 12, 0, kSffDirNone, 0};
constexpr CommandDescriptor kMechanismStatus = {0xBD, 12, 0, kSffDirIn, kSffUnitBytes};
constexpr CommandDescriptor kReadCd = {0xBE, 12, 0, kSffDirIn, kSffUnitBlocks};
constexpr CommandDescriptor kReadCdda = {0xD8, 12, 0, kSffDirIn, kSffUnitBlocks};
constexpr CommandDescriptor kReadCddaMsf = {0xD9, 12, 0, kSffDirIn, kSffUnitBlocks};
constexpr CommandDescriptor kVendorF0 = {0xF0, 10, 0, kSffDirIn, kSffUnitBytes};
constexpr CommandDescriptor kWriteBufferData = {0x3B, 10, 0, kSffDirOut, kSffUnitBytes};
constexpr CommandDescriptor kWriteBufferNone = {0x3B, 10, 0, kSffDirNone, 0};
constexpr CommandDescriptor kVendorE9 = {0xE9, 12, 0, kSffDirIn, kSffUnitBytes};

// Loads a row: with data for rows that have a data phase, without otherwise.
BYTE* Load(SffCommandBlock* b, const CommandDescriptor& row, void* data = nullptr, DWORD count = 0) {
    ScsiCmdSetupData(b, &row, row.direction == kSffDirNone ? nullptr : data, count);
    return b->cdb;
}

}  // namespace

DWORD MmcTestUnitReady(SffCommandBlock* b) {
    Load(b, kTestUnitReady);
    return ScsiCmdExecute(b);
}

DWORD MmcRezeroUnit(SffCommandBlock* b, BYTE value) {
    Load(b, kRezeroUnit)[5] = value;
    return ScsiCmdExecute(b);
}

DWORD MmcRequestSense(SffCommandBlock* b, WORD length, void* buffer) {
    Load(b, kRequestSense, buffer, length & 0xFF)[4] = static_cast<BYTE>(length);
    return ScsiCmdExecute(b);
}

DWORD MmcFormatUnit(SffCommandBlock* b, BYTE bits1, BYTE bits2, WORD interleave, DWORD length, void* buffer) {
    BYTE* c = Load(b, kFormatUnit, buffer, length);
    c[1] |= bits1 | bits2;
    plat::PutBe16(c + 3, interleave);
    return ScsiCmdExecute(b);
}

DWORD MmcInquiry(SffCommandBlock* b, WORD length, void* buffer) {
    Load(b, kInquiry, buffer, length & 0xFF)[4] = static_cast<BYTE>(length);
    return ScsiCmdExecute(b);
}

DWORD MmcModeSelect6(SffCommandBlock* b, BYTE bits, BYTE length, void* buffer) {
    BYTE* c = Load(b, kModeSelect6, buffer, length);
    c[1] |= bits;
    c[4] = length;
    return ScsiCmdExecute(b);
}

DWORD MmcModeSelect10(SffCommandBlock* b, BYTE bits, WORD length, void* buffer) {
    BYTE* c = Load(b, kModeSelect10, buffer, length);
    c[1] |= bits;
    plat::PutBe16(c + 7, length);
    return ScsiCmdExecute(b);
}

DWORD MmcModeSense6(SffCommandBlock* b, BYTE page, BYTE length, void* buffer) {
    BYTE* c = Load(b, kModeSense6, buffer, length);
    c[2] = page;
    c[4] = length;
    return ScsiCmdExecute(b);
}

DWORD MmcModeSense10(SffCommandBlock* b, BYTE page, WORD length, void* buffer) {
    BYTE* c = Load(b, kModeSense10, buffer, length);
    c[2] = page;
    plat::PutBe16(c + 7, length);
    return ScsiCmdExecute(b);
}

DWORD MmcStartStopUnit(SffCommandBlock* b, BYTE value) {
    Load(b, kStartStopUnit)[4] = value;
    return ScsiCmdExecute(b);
}

DWORD MmcSendDiagnostic(SffCommandBlock* b, BYTE bits) {
    Load(b, kSendDiagnostic)[1] |= bits;
    return ScsiCmdExecute(b);
}

DWORD MmcPreventAllowMediumRemoval(SffCommandBlock* b, BYTE bits) {
    Load(b, kPreventAllow)[4] |= bits;
    return ScsiCmdExecute(b);
}

DWORD MmcReadCapacity(SffCommandBlock* b, DWORD* lastBlock, DWORD* blockLength) {
    BYTE reply[8] = {};
    Load(b, kReadCapacity, reply, sizeof reply);
    DWORD rc = ScsiCmdExecute(b);
    if (rc == 0) {
        if (lastBlock) *lastBlock = plat::GetBe32(reply);
        if (blockLength) *blockLength = plat::GetBe32(reply + 4);
    }
    return rc;
}

static DWORD Rw10(SffCommandBlock* b, const CommandDescriptor& row, DWORD lba, BYTE bits, WORD count, void* buffer) {
    BYTE* c = Load(b, row, buffer, count);
    c[1] |= bits;
    plat::PutBe32(c + 2, lba);
    plat::PutBe16(c + 7, count);
    return ScsiCmdExecute(b);
}

DWORD MmcRead10(SffCommandBlock* b, DWORD lba, WORD count, void* buffer) { return Rw10(b, kRead10, lba, 0, count, buffer); }
DWORD MmcRead10Ex(SffCommandBlock* b, DWORD lba, WORD count, void* buffer) {
    return Rw10(b, kRead10Ex, lba, 0, count, buffer);
}
DWORD MmcWrite10(SffCommandBlock* b, DWORD lba, BYTE bits, WORD count, void* buffer) {
    return Rw10(b, kWrite10, lba, bits, count, buffer);
}
DWORD MmcWrite10Ex(SffCommandBlock* b, DWORD lba, BYTE bits, WORD count, void* buffer) {
    return Rw10(b, kWrite10Ex, lba, bits, count, buffer);
}

DWORD MmcSeek10(SffCommandBlock* b, DWORD lba) {
    plat::PutBe32(Load(b, kSeek10) + 2, lba);
    return ScsiCmdExecute(b);
}

DWORD MmcSynchronizeCache(SffCommandBlock* b, BOOL immediate) {
    BYTE* c = Load(b, kSynchronizeCache);
    if (immediate) c[1] |= 2;
    return ScsiCmdExecute(b);
}

DWORD MmcReadSubChannel(SffCommandBlock* b, BYTE bits1, BYTE bits2, BYTE format, BYTE track, WORD length,
                        void* buffer) {
    BYTE* c = Load(b, kReadSubChannel, buffer, length);
    c[1] |= bits1;
    c[2] |= bits2;
    c[3] = format;
    c[6] = track;
    plat::PutBe16(c + 7, length);
    return ScsiCmdExecute(b);
}

DWORD MmcReadToc(SffCommandBlock* b, BYTE bits1, BYTE bits2, BYTE track, WORD length, void* buffer) {
    BYTE* c = Load(b, kReadToc, buffer, length);
    c[1] |= bits1;
    c[2] |= bits2;
    c[6] = track;
    plat::PutBe16(c + 7, length);
    return ScsiCmdExecute(b);
}

DWORD MmcReadHeader(SffCommandBlock* b, BYTE bits, DWORD lba, WORD length, void* buffer) {
    BYTE* c = Load(b, kReadHeader, buffer, length);
    c[1] |= bits;
    plat::PutBe32(c + 2, lba);
    plat::PutBe16(c + 7, length);
    return ScsiCmdExecute(b);
}

DWORD MmcPlayAudio10(SffCommandBlock* b, DWORD lba, DWORD length) {
    if (length > 0xFFFF) return MmcPlayAudio12(b, lba, length);
    BYTE* c = Load(b, kPlayAudio10);
    plat::PutBe32(c + 2, lba);
    plat::PutBe16(c + 7, length);
    return ScsiCmdExecute(b);
}

DWORD MmcPlayAudioMsf(SffCommandBlock* b, DWORD startMsf, DWORD endMsf) {
    BYTE* c = Load(b, kPlayAudioMsf);
    Msf(c + 3, startMsf);
    Msf(c + 6, endMsf);
    return ScsiCmdExecute(b);
}

DWORD MmcPauseResume(SffCommandBlock* b, BOOL resume) {
    BYTE* c = Load(b, kPauseResume);
    if (resume) c[8] |= 1;
    return ScsiCmdExecute(b);
}

DWORD MmcStopPlayScan(SffCommandBlock* b) {
    Load(b, kStopPlayScan);
    return ScsiCmdExecute(b);
}

DWORD MmcReadDiscInformation(SffCommandBlock* b, WORD length, void* buffer) {
    plat::PutBe16(Load(b, kReadDiscInformation, buffer, length) + 7, length);
    return ScsiCmdExecute(b);
}

DWORD MmcReadTrackInformation(SffCommandBlock* b, BYTE value, DWORD address, WORD length, void* buffer) {
    BYTE* c = Load(b, kReadTrackInformation, buffer, length);
    c[1] = value;
    plat::PutBe32(c + 2, address);
    plat::PutBe16(c + 7, length);
    return ScsiCmdExecute(b);
}

DWORD MmcReserveTrack(SffCommandBlock* b, DWORD size) {
    plat::PutBe32(Load(b, kReserveTrack) + 5, size);
    return ScsiCmdExecute(b);
}

DWORD MmcSendOpcInformation(SffCommandBlock* b, BOOL doOpc, WORD length, void* buffer) {
    if (doOpc) {
        Load(b, kSendOpcNone)[1] |= 1;
    } else {
        plat::PutBe16(Load(b, kSendOpcData, buffer, length) + 7, length);
    }
    return ScsiCmdExecute(b);
}

DWORD MmcRepairTrack(SffCommandBlock* b, BYTE track) {
    Load(b, kRepairTrack)[5] = track;
    return ScsiCmdExecute(b);
}

DWORD MmcReadMasterCue(SffCommandBlock* b, BYTE sheet, DWORD length, void* buffer) {
    BYTE* c = Load(b, kReadMasterCue, buffer, length);
    c[4] = sheet;
    plat::PutBe24(c + 6, length);
    return ScsiCmdExecute(b);
}

DWORD MmcCloseTrackSession(SffCommandBlock* b, BYTE number, BYTE functionBits, BOOL immediate) {
    BYTE* c = Load(b, kCloseTrackSession);
    if (immediate) c[1] |= 1;
    c[2] |= functionBits;
    c[5] = number;
    return ScsiCmdExecute(b);
}

DWORD MmcReadBufferCapacity(SffCommandBlock* b, WORD length, void* buffer) {
    plat::PutBe16(Load(b, kReadBufferCapacity, buffer, length) + 7, length);
    return ScsiCmdExecute(b);
}

DWORD MmcSendCueSheet(SffCommandBlock* b, DWORD length, void* buffer) {
    plat::PutBe24(Load(b, kSendCueSheet, buffer, length) + 6, length);
    return ScsiCmdExecute(b);
}

DWORD MmcBlank(SffCommandBlock* b, BYTE bits, DWORD address) {
    BYTE* c = Load(b, kBlank);
    c[1] |= bits;
    plat::PutBe32(c + 2, address);
    return ScsiCmdExecute(b);
}

DWORD MmcVerify12(SffCommandBlock* b) {
    Load(b, kVerify12)[2] = 0xFF;
    return ScsiCmdExecute(b);
}

DWORD MmcPlayAudio12(SffCommandBlock* b, DWORD lba, DWORD length) {
    BYTE* c = Load(b, kPlayAudio12);
    plat::PutBe32(c + 2, lba);
    plat::PutBe32(c + 6, length);
    return ScsiCmdExecute(b);
}

DWORD MmcLoadUnloadMedium(SffCommandBlock* b, BYTE slot, BYTE bits, BOOL immediate) {
    BYTE* c = Load(b, kLoadUnloadMedium);
    if (immediate) c[1] |= 1;
    c[4] |= bits;
    c[8] = slot;
    return ScsiCmdExecute(b);
}

DWORD MmcVerify10(SffCommandBlock* b, DWORD lba, WORD length) {
    BYTE* c = Load(b, kVerify10);
    plat::PutBe32(c + 2, lba);
    plat::PutBe16(c + 7, length);
    return ScsiCmdExecute(b);
}

DWORD MmcReadCdMsf(SffCommandBlock* b, BYTE bits, DWORD startMsf, DWORD endMsf, BYTE flags9a, BYTE flags9b,
                   BYTE flags10, void* buffer) {
    LONG start = 0, end = 0;
    if (MsfToLba(startMsf, &start, FALSE) != 0 || MsfToLba(endMsf, &end, FALSE) != 0 || end < start) return 1;
    BYTE* c = Load(b, kReadCdMsf, buffer, static_cast<DWORD>(end - start));
    c[1] |= bits;
    Msf(c + 3, startMsf);
    Msf(c + 6, endMsf);
    c[9] |= flags9a | flags9b;
    c[10] |= flags10;
    return ScsiCmdExecute(b);
}

DWORD MmcScan(SffCommandBlock* b, BYTE bits, LONG address, BYTE type) {
    BYTE msf[3] = {};
    if (type == 0x40 && LbaToMsf(address, msf, FALSE) != 0) return 1;
    BYTE* c = Load(b, kScan);
    c[1] |= bits;
    c[9] |= type;
    if (type == 0)
        plat::PutBe32(c + 2, static_cast<DWORD>(address));
    else if (type == 0x40)
        std::memcpy(c + 3, msf, 3);
    else if (type == 0x80)
        c[5] = static_cast<BYTE>(address);
    return ScsiCmdExecute(b);
}

DWORD MmcSetCdSpeed(SffCommandBlock* b, WORD readSpeed, WORD writeSpeed) {
    BYTE* c = Load(b, kSetCdSpeed);
    plat::PutBe16(c + 2, readSpeed);
    plat::PutBe16(c + 4, writeSpeed);
    return ScsiCmdExecute(b);
}

DWORD MmcSetCdSpeedEx(SffCommandBlock* b, WORD readSpeed, WORD writeSpeed, BOOL flag) {
    BYTE* c = Load(b, kSetCdSpeedEx);
    plat::PutBe16(c + 2, readSpeed);
    plat::PutBe16(c + 4, writeSpeed);
    if (!flag) c[11] |= 0x80;
    return ScsiCmdExecute(b);
}

DWORD MmcPlayCd(SffCommandBlock* b, BYTE bits, LONG start, DWORD length, BYTE flags10, BOOL msfMode) {
    BYTE first[3] = {}, last[3] = {};
    if (msfMode && (LbaToMsf(start, first, FALSE) != 0 ||
                    LbaToMsf(start + static_cast<LONG>(length) - 1, last, FALSE) != 0))
        return 1;
    BYTE* c = Load(b, kPlayCd);
    c[1] |= bits;
    c[10] |= flags10;
    if (msfMode) {
        c[1] |= 2;
        std::memcpy(c + 3, first, 3);
        std::memcpy(c + 6, last, 3);
    } else {
        plat::PutBe32(c + 2, static_cast<DWORD>(start));
        plat::PutBe32(c + 6, length);
    }
    return ScsiCmdExecute(b);
}

DWORD MmcMechanismStatus(SffCommandBlock* b, WORD length, void* buffer) {
    plat::PutBe16(Load(b, kMechanismStatus, buffer, length) + 8, length);
    return ScsiCmdExecute(b);
}

DWORD MmcReadCd(SffCommandBlock* b, BYTE bits, DWORD lba, DWORD count, BYTE flags9a, BYTE flags9b, BYTE flags10,
                void* buffer) {
    BYTE* c = Load(b, kReadCd, buffer, count);
    c[1] |= bits;
    plat::PutBe32(c + 2, lba);
    plat::PutBe24(c + 6, count);
    c[9] |= flags9a | flags9b;
    c[10] |= flags10;
    return ScsiCmdExecute(b);
}

DWORD MmcReadCdda(SffCommandBlock* b, DWORD lba, void* buffer, DWORD count, BYTE subcode) {
    BYTE* c = Load(b, kReadCdda, buffer, count);
    plat::PutBe32(c + 2, lba);
    plat::PutBe32(c + 6, count);
    c[10] = subcode;
    return ScsiCmdExecute(b);
}

DWORD MmcReadCddaMsf(SffCommandBlock* b, DWORD startMsf, DWORD endMsf, BYTE subcode, DWORD count, void* buffer) {
    BYTE* c = Load(b, kReadCddaMsf, buffer, count);
    Msf(c + 3, startMsf);
    Msf(c + 7, endMsf);
    c[10] = subcode;
    return ScsiCmdExecute(b);
}

DWORD MmcVendorF0(SffCommandBlock* b, BYTE bits, void* buffer, WORD length) {
    Load(b, kVendorF0, buffer, length)[1] |= bits;
    return ScsiCmdExecute(b);
}

DWORD MmcWriteBuffer(SffCommandBlock* b, BYTE mode, BYTE bufferId, DWORD offset, DWORD length, void* buffer) {
    BYTE* c = length ? Load(b, kWriteBufferData, buffer, length) : Load(b, kWriteBufferNone);
    if (length) plat::PutBe24(c + 6, length / 2048);
    c[1] = mode;
    c[2] = bufferId;
    plat::PutBe24(c + 3, offset);
    return ScsiCmdExecute(b);
}

DWORD MmcVendorE9(SffCommandBlock* b, void* buffer, WORD length, BYTE byte3, BYTE byte4) {
    BYTE* c = Load(b, kVendorE9, buffer, length);
    c[1] = 0x10;
    c[2] = 2;
    c[3] = byte3;
    c[4] = byte4;
    plat::PutBe16(c + 9, length);
    return ScsiCmdExecute(b);
}

DWORD MmcGetBlockSize(SffCommandBlock* b, DWORD* size) {
    DWORD value = 0, rc = 0;
    const BYTE type = b->deviceBytes[1];
    if (type == 0 || type == 7) {
        DWORD last = 0;
        rc = MmcReadCapacity(b, &last, &value);
    } else if (type == 4 || type == 5) {
        BYTE reply[20] = {};
        rc = MmcModeSense6(b, 1, sizeof reply, reply);
        if (rc == 0) value = (DWORD(reply[9]) << 16) | (DWORD(reply[10]) << 8) | reply[11];
    }
    if (size) *size = value;
    if (rc == 0 && (type == 0 || type == 7 || type == 4 || type == 5)) b->blockSize = static_cast<WORD>(value);
    return rc;
}

DWORD MmcSetBlockSize(SffCommandBlock* b, DWORD size) {
    BYTE list[12] = {};
    list[3] = 8;
    plat::PutBe24(list + 9, size);
    DWORD rc = MmcModeSelect6(b, 0x10, sizeof list, list);
    if (rc == 0) b->blockSize = static_cast<WORD>(size);
    return rc;
}

DWORD MmcExecuteRawCommand(SffCommandBlock* b, const BYTE* command, DWORD commandLength, DWORD direction,
                           void* buffer, DWORD byteCount) {
    if (!command || commandLength == 0 || commandLength > sizeof(b->cdb)) return kSffErrHostAdapter;
    std::memset(b->cdb, 0, sizeof(b->cdb));
    std::memcpy(b->cdb, command, commandLength);
    b->cdbLength = static_cast<BYTE>(commandLength);
    b->direction = direction;
    b->unit = kSffUnitBytes;
    b->data = nullptr;
    b->byteCount = 0;
    b->blockCount = 0;
    if (direction != kSffDirNone) {
        b->data = buffer;
        b->byteCount = byteCount;
        b->blockCount = 1;
    }
    return ScsiCmdExecute(b);
}

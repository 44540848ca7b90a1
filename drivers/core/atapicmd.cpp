#include "drivers/core/atapicmd.h"

#include "drivers/core/mmccmd.h"
#include "platform/base/byteorder.h"

namespace {

constexpr CommandDescriptor kTestUnitReady = {0x00, 12, 0, kSffDirNone, 0};
constexpr CommandDescriptor kStartStopUnit = {0x1B, 12, 0, kSffDirNone, 0};
constexpr CommandDescriptor kStopPlayScan = {0x4E, 12, 0, kSffDirNone, 0};
constexpr CommandDescriptor kSetCdSpeed = {0xBB, 12, 0, kSffDirNone, 0};
constexpr CommandDescriptor kSeek10 = {0x2B, 12, 0, kSffDirNone, 0};
constexpr CommandDescriptor kScan = {0xBA, 12, 0, kSffDirNone, 0};
constexpr CommandDescriptor kRequestSense = {0x03, 12, 0, kSffDirIn, kSffUnitBytes};
constexpr CommandDescriptor kReadTocRetry = {0x43, 12, 0, kSffDirIn, kSffUnitBytes};
constexpr CommandDescriptor kReadSubChannel = {0x42, 12, 0, kSffDirIn, kSffUnitBytes};
constexpr CommandDescriptor kReadHeader = {0x44, 12, 0, kSffDirIn, kSffUnitBytes};
constexpr CommandDescriptor kInquiry = {0x12, 12, 0, kSffDirIn, kSffUnitBytes};
constexpr CommandDescriptor kLoadUnloadMedium = {0xA6, 12, 0, kSffDirNone, 0};
constexpr CommandDescriptor kMechanismStatus = {0xBD, 12, 0, kSffDirIn, kSffUnitBytes};
constexpr CommandDescriptor kModeSelect10 = {0x55, 12, 0, kSffDirOut, kSffUnitBytes};
constexpr CommandDescriptor kModeSense10 = {0x5A, 12, 0, kSffDirIn, kSffUnitBytes};
constexpr CommandDescriptor kPauseResume = {0x4B, 12, 0, kSffDirNone, 0};
constexpr CommandDescriptor kPlayAudio10 = {0x45, 12, 0, kSffDirNone, 0};
constexpr CommandDescriptor kPlayCd = {0xBC, 12, 0, kSffDirNone, 0};
constexpr CommandDescriptor kPreventAllow = {0x1E, 12, 0, kSffDirNone, 0};
constexpr CommandDescriptor kRead10 = {0x28, 12, 0, kSffDirIn, kSffUnitBlocks};
constexpr CommandDescriptor kRead12 = {0xA8, 12, 0, kSffDirIn, kSffUnitBlocks};
constexpr CommandDescriptor kReadCapacity = {0x25, 12, 0, kSffDirIn, kSffUnitBytes};
constexpr CommandDescriptor kReadCd = {0xBE, 12, 0, kSffDirIn, kSffUnitBlocks};
constexpr CommandDescriptor kWriteBufferData = {0x3B, 10, 0, kSffDirOut, kSffUnitBytes};
constexpr CommandDescriptor kWriteBufferNone = {0x3B, 10, 0, kSffDirNone, 0};
constexpr CommandDescriptor kBlank = {0xA1, 12, 0, kSffDirNone, 0};
constexpr CommandDescriptor kSendDiagnostic = {0x1D, 12, 0, kSffDirNone, 0};
constexpr CommandDescriptor kSetCdSpeedFixed = {0xBB, 12, 0, kSffDirNone, 0};
constexpr CommandDescriptor kSetCdSpeedEx = {0xBB, 12, 0, kSffDirNone, 0};
constexpr CommandDescriptor kCloseTrackSession = {0x5B, 12, 0, kSffDirNone, 0};
constexpr CommandDescriptor kReadDiscInformation = {0x51, 12, 0, kSffDirIn, kSffUnitBytes};
constexpr CommandDescriptor kReadTrackInformation = {0x52, 12, 0, kSffDirIn, kSffUnitBytes};
constexpr CommandDescriptor kReserveTrack = {0x53, 12, 0, kSffDirNone, 0};
constexpr CommandDescriptor kSendOpcData = {0x54, 12, 0, kSffDirOut, kSffUnitBytes};
constexpr CommandDescriptor kSendOpcNone = {0x54, 12, 0, kSffDirNone, 0};
constexpr CommandDescriptor kSynchronizeCache = {0x35, 12, 0, kSffDirNone, 0};
constexpr CommandDescriptor kWrite12 = {0xAA, 12, 0, kSffDirOut, kSffUnitBlocks};
constexpr CommandDescriptor kWrite10 = {0x2A, 10, 0, kSffDirOut, kSffUnitBlocks};
constexpr CommandDescriptor kVerify12 = {0xAF, 12, 0, kSffDirNone, 0};
constexpr CommandDescriptor kVerify10 = {0x2F, 10, 0, kSffDirNone, 0};
constexpr CommandDescriptor kWriteAndVerify10 = {0x2E, 10, 0, kSffDirOut, kSffUnitBlocks};
constexpr CommandDescriptor kVendorE1 = {0xE1, 12, 0, kSffDirOut, kSffUnitBytes};
constexpr CommandDescriptor kReadToc = {0x43, 12, 0, kSffDirIn, kSffUnitBytes};
constexpr CommandDescriptor kSendCueSheet = {0x5D, 12, 0, kSffDirOut, kSffUnitBytes};
constexpr CommandDescriptor kRepairTrack = {0x58, 12, 0, kSffDirNone, 0};
constexpr CommandDescriptor kReadBufferCapacity = {0x5C, 12, 0, kSffDirIn, kSffUnitBytes};
constexpr CommandDescriptor kVendorF0 = {0xF0, 12, 0, kSffDirIn, kSffUnitBytes};
constexpr CommandDescriptor kReadBuffer = {0x3C, 12, 0, kSffDirIn, kSffUnitBytes};
constexpr CommandDescriptor kVendorE3 = {0xE3, 12, 0, kSffDirIn, kSffUnitBytes};
constexpr CommandDescriptor kVendorE9Page02 = {0xE9, 12, 0, kSffDirIn, kSffUnitBytes};
constexpr CommandDescriptor kVendorE9Page12 = {0xE9, 12, 0, kSffDirIn, kSffUnitBytes};
constexpr CommandDescriptor kVendorCmdED = {0xED, 12, 0, kSffDirIn, kSffUnitBytes};
constexpr CommandDescriptor kFormatUnit = {0x04, 12, 0, kSffDirOut, kSffUnitBytes};
constexpr CommandDescriptor kFormatUnitDefault = {0x04, 12, 0, kSffDirOut, kSffUnitBytes};
constexpr CommandDescriptor kGetPerformance = {0xAC, 12, 0, kSffDirIn, kSffUnitBytes};
constexpr CommandDescriptor kCommandAF = {0xAF, 12, 0, kSffDirNone, 0};
constexpr CommandDescriptor kVendorF6None = {0xF6, 12, 0, kSffDirNone, 0};
constexpr CommandDescriptor kVendorF6Data = {0xF6, 12, 0, kSffDirIn, kSffUnitBytes};
constexpr CommandDescriptor kVendorE4 = {0xE4, 12, 0, kSffDirIn, kSffUnitBytes};
constexpr CommandDescriptor kVendorEB = {0xEB, 12, 0, kSffDirIn, kSffUnitBytes};

BYTE* Load(SffCommandBlock* b, const CommandDescriptor& row, void* data = nullptr, DWORD count = 0) {
    ScsiCmdSetupData(b, &row, row.direction == kSffDirNone ? nullptr : data, count);
    return b->cdb;
}

DWORD Run(SffCommandBlock* b) { return ScsiCmdExecute(b); }

DWORD SpeedCommand(SffCommandBlock* b, const CommandDescriptor& row, WORD read, WORD write) {
    BYTE* c = Load(b, row);
    plat::PutBe16(c + 2, read);
    plat::PutBe16(c + 4, write);
    return Run(b);
}

}  // namespace

DWORD AtapiTestUnitReady(SffCommandBlock* b) {
    Load(b, kTestUnitReady);
    return Run(b);
}

DWORD AtapiStartStopUnit(SffCommandBlock* b, BYTE byte1, BYTE byte4) {
    BYTE* c = Load(b, kStartStopUnit);
    c[1] = byte1;
    c[4] = byte4;
    return Run(b);
}

DWORD AtapiStopPlayScan(SffCommandBlock* b) {
    Load(b, kStopPlayScan);
    return Run(b);
}

DWORD AtapiSetCdSpeed(SffCommandBlock* b, WORD read, WORD write) { return SpeedCommand(b, kSetCdSpeed, read, write); }

DWORD AtapiSeek10(SffCommandBlock* b, DWORD lba) {
    plat::PutBe32(Load(b, kSeek10) + 2, lba);
    return Run(b);
}

DWORD AtapiScan(SffCommandBlock* b, BYTE bits, DWORD address, BYTE type) {
    BYTE* c = Load(b, kScan);
    c[1] |= bits;
    plat::PutBe32(c + 2, address);
    c[9] |= type;
    return Run(b);
}

DWORD AtapiRequestSense(SffCommandBlock* b, WORD length, void* buffer) {
    Load(b, kRequestSense, buffer, length & 0xFF)[4] = static_cast<BYTE>(length);
    return Run(b);
}

DWORD AtapiReadTocRetry(SffCommandBlock* b, BYTE byte1, BYTE format, BYTE track, WORD length, void* buffer) {
    BYTE* c = Load(b, kReadTocRetry, buffer, length);
    c[1] = byte1;
    c[2] = format;
    c[6] = track;
    plat::PutBe16(c + 7, length);
    c[9] = static_cast<BYTE>(format << 6);
    DWORD first = Run(b);
    if (first == 0) return 0;
    c = Load(b, kReadTocRetry, buffer, length);
    c[1] = byte1;
    c[6] = track;
    plat::PutBe16(c + 7, length);
    c[9] = static_cast<BYTE>(format << 6);
    return Run(b) == 0 ? 0 : first;
}

DWORD AtapiReadSubChannel(SffCommandBlock* b, BYTE byte1, BYTE byte2, BYTE format, BYTE track, WORD length,
                          void* buffer) {
    BYTE* c = Load(b, kReadSubChannel, buffer, length);
    c[1] = byte1;
    c[2] = byte2;
    c[3] = format;
    c[6] = track;
    plat::PutBe16(c + 7, length);
    return Run(b);
}

DWORD AtapiReadHeader(SffCommandBlock* b, BYTE byte1, DWORD lba, WORD length, void* buffer) {
    BYTE* c = Load(b, kReadHeader, buffer, length);
    c[1] = byte1;
    plat::PutBe32(c + 2, lba);
    plat::PutBe16(c + 7, length);
    return Run(b);
}

DWORD AtapiInquiry(SffCommandBlock* b, WORD length, void* buffer) {
    Load(b, kInquiry, buffer, length & 0xFF)[4] = static_cast<BYTE>(length);
    return Run(b);
}

DWORD AtapiLoadUnloadMedium(SffCommandBlock* b, BYTE byte1, BYTE byte4, BYTE slot) {
    BYTE* c = Load(b, kLoadUnloadMedium);
    c[1] = byte1;
    c[4] = byte4;
    c[8] = slot;
    return Run(b);
}

DWORD AtapiMechanismStatus(SffCommandBlock* b, WORD length, void* buffer) {
    plat::PutBe16(Load(b, kMechanismStatus, buffer, length) + 8, length);
    return Run(b);
}

DWORD AtapiModeSelect10(SffCommandBlock* b, BYTE bits, WORD length, void* buffer) {
    BYTE* c = Load(b, kModeSelect10, buffer, length);
    c[1] = bits | 0x10;
    plat::PutBe16(c + 7, length);
    return Run(b);
}

DWORD AtapiModeSense10(SffCommandBlock* b, BYTE page, WORD length, void* buffer) {
    BYTE* c = Load(b, kModeSense10, buffer, length);
    c[1] = 8;
    c[2] = page;
    plat::PutBe16(c + 7, length);
    if (Run(b) == 0) return 0;
    c = Load(b, kModeSense10, buffer, length);
    c[2] = page;
    plat::PutBe16(c + 7, length);
    return Run(b);
}

DWORD AtapiPauseResume(SffCommandBlock* b, BYTE value) {
    Load(b, kPauseResume)[8] = value;
    return Run(b);
}

DWORD AtapiPlayAudio10(SffCommandBlock* b, DWORD lba, WORD length) {
    BYTE* c = Load(b, kPlayAudio10);
    plat::PutBe32(c + 2, lba);
    plat::PutBe16(c + 7, length);
    return Run(b);
}

DWORD AtapiPlayCd(SffCommandBlock* b, BYTE byte1, BYTE byte10, DWORD start, DWORD end) {
    BYTE* c = Load(b, kPlayCd);
    c[1] = byte1;
    c[10] = byte10;
    plat::PutBe32(c + 2, start);
    plat::PutBe32(c + 6, end);
    return Run(b);
}

DWORD AtapiPreventAllowMediumRemoval(SffCommandBlock* b, BYTE value) {
    Load(b, kPreventAllow)[4] = value;
    return Run(b);
}

DWORD AtapiRead10(SffCommandBlock* b, DWORD lba, WORD count, void* buffer) {
    BYTE* c = Load(b, kRead10, buffer, count);
    plat::PutBe32(c + 2, lba);
    plat::PutBe16(c + 7, count);
    return Run(b);
}

DWORD AtapiRead12(SffCommandBlock* b, DWORD lba, DWORD count, void* buffer) {
    BYTE* c = Load(b, kRead12, buffer, count);
    plat::PutBe32(c + 2, lba);
    plat::PutBe32(c + 6, count);
    return Run(b);
}

DWORD AtapiReadCapacity(SffCommandBlock* b, WORD length, void* buffer) {
    Load(b, kReadCapacity, buffer, length);
    return Run(b);
}

DWORD AtapiReadCd(SffCommandBlock* b, DWORD lba, BYTE byte1, BYTE byte9, BYTE byte10, DWORD count, void* buffer) {
    BYTE* c = Load(b, kReadCd, buffer, count);
    c[1] = byte1;
    plat::PutBe32(c + 2, lba);
    plat::PutBe24(c + 6, count);
    c[9] = byte9;
    c[10] = byte10;
    return Run(b);
}

DWORD AtapiExecuteRawCommand(SffCommandBlock* b, const BYTE* command, DWORD commandLength, DWORD direction,
                             void* buffer, DWORD byteCount) {
    return MmcExecuteRawCommand(b, command, commandLength, direction, buffer, byteCount);
}

DWORD AtapiWriteBuffer(SffCommandBlock* b, BYTE mode, BYTE bufferId, DWORD offset, DWORD length, void* buffer) {
    BYTE* c = length ? Load(b, kWriteBufferData, buffer, length) : Load(b, kWriteBufferNone);
    if (length) plat::PutBe24(c + 6, length / 2048);
    c[1] = mode;
    c[2] = bufferId;
    plat::PutBe24(c + 3, offset);
    return Run(b);
}

DWORD AtapiBlank(SffCommandBlock* b, DWORD address, BYTE bits) {
    BYTE* c = Load(b, kBlank);
    c[1] |= bits;
    plat::PutBe32(c + 2, address);
    return Run(b);
}

DWORD AtapiSendDiagnostic(SffCommandBlock* b) {
    Load(b, kSendDiagnostic)[1] |= 4;
    return Run(b);
}

DWORD AtapiSetCdSpeedFixed(SffCommandBlock* b, WORD read, WORD write) {
    return SpeedCommand(b, kSetCdSpeedFixed, read, write);
}

DWORD AtapiSetCdSpeedEx(SffCommandBlock* b, WORD read, WORD write, BOOL flag) {
    BYTE* c = Load(b, kSetCdSpeedEx);
    plat::PutBe16(c + 2, read);
    plat::PutBe16(c + 4, write);
    if (!flag) c[11] |= 0x80;
    return Run(b);
}

DWORD AtapiCloseTrackSession(SffCommandBlock* b, BYTE byte1, BYTE byte2, BYTE number) {
    BYTE* c = Load(b, kCloseTrackSession);
    c[1] = byte1;
    c[2] = byte2;
    c[5] = number;
    return Run(b);
}

DWORD AtapiReadDiscInformation(SffCommandBlock* b, WORD length, void* buffer) {
    plat::PutBe16(Load(b, kReadDiscInformation, buffer, length) + 7, length);
    return Run(b);
}

DWORD AtapiReadTrackInformation(SffCommandBlock* b, BYTE byte1, DWORD address, WORD length, void* buffer) {
    BYTE* c = Load(b, kReadTrackInformation, buffer, length);
    c[1] = byte1;
    plat::PutBe32(c + 2, address);
    plat::PutBe16(c + 7, length);
    return Run(b);
}

DWORD AtapiReserveTrack(SffCommandBlock* b, DWORD size) {
    plat::PutBe32(Load(b, kReserveTrack) + 5, size);
    return Run(b);
}

DWORD AtapiSendOpcInformation(SffCommandBlock* b, BYTE byte1, BYTE byte9, WORD length, void* buffer) {
    BYTE* c = length ? Load(b, kSendOpcData, buffer, length) : Load(b, kSendOpcNone);
    c[1] = byte1;
    plat::PutBe16(c + 7, length);
    c[9] = byte9;
    return Run(b);
}

DWORD AtapiSynchronizeCache(SffCommandBlock* b, BYTE byte1, DWORD lba, WORD count) {
    BYTE* c = Load(b, kSynchronizeCache);
    c[1] = byte1;
    plat::PutBe32(c + 2, lba);
    plat::PutBe16(c + 7, count);
    return Run(b);
}

DWORD AtapiWrite12(SffCommandBlock* b, BYTE byte1, DWORD lba, DWORD count, void* buffer) {
    BYTE* c = Load(b, kWrite12, buffer, count);
    c[1] = byte1;
    plat::PutBe32(c + 2, lba);
    plat::PutBe32(c + 6, count);
    return Run(b);
}

DWORD AtapiWrite10(SffCommandBlock* b, BYTE byte1, DWORD lba, WORD count, void* buffer) {
    BYTE* c = Load(b, kWrite10, buffer, count);
    c[1] = byte1;
    plat::PutBe32(c + 2, lba);
    plat::PutBe16(c + 7, count);
    return Run(b);
}

DWORD AtapiVerify12(SffCommandBlock* b, DWORD lba, DWORD length) {
    BYTE* c = Load(b, kVerify12);
    plat::PutBe32(c + 2, lba);
    plat::PutBe32(c + 6, length);
    return Run(b);
}

DWORD AtapiVerify10(SffCommandBlock* b, DWORD lba, WORD length, BYTE byte9) {
    BYTE* c = Load(b, kVerify10);
    plat::PutBe32(c + 2, lba);
    plat::PutBe16(c + 7, length);
    c[9] = byte9;
    return Run(b);
}

DWORD AtapiWriteAndVerify10(SffCommandBlock* b, DWORD lba, WORD count, void* buffer) {
    BYTE* c = Load(b, kWriteAndVerify10, buffer, count);
    plat::PutBe32(c + 2, lba);
    plat::PutBe16(c + 7, count);
    return Run(b);
}

DWORD AtapiVendorE1(SffCommandBlock* b, DWORD length, void* buffer) {
    plat::PutBe32(Load(b, kVendorE1, buffer, length) + 6, length);
    return Run(b);
}

DWORD AtapiReadToc(SffCommandBlock* b, BYTE byte1, BYTE format, BYTE track, WORD length, void* buffer) {
    BYTE* c = Load(b, kReadToc, buffer, length);
    c[1] = byte1;
    c[2] = format;
    c[6] = track;
    plat::PutBe16(c + 7, length);
    return Run(b);
}

DWORD AtapiSendCueSheet(SffCommandBlock* b, void* buffer, DWORD length) {
    plat::PutBe32(Load(b, kSendCueSheet, buffer, length) + 5, length);
    return Run(b);
}

DWORD AtapiRepairTrack(SffCommandBlock* b, BYTE track) {
    Load(b, kRepairTrack)[5] = track;
    return Run(b);
}

DWORD AtapiReadBufferCapacity(SffCommandBlock* b, void* buffer, WORD length) {
    plat::PutBe16(Load(b, kReadBufferCapacity, buffer, length) + 7, length);
    return Run(b);
}

DWORD AtapiVendorF0(SffCommandBlock* b, BYTE bits, void* buffer, WORD length) {
    Load(b, kVendorF0, buffer, length)[1] |= bits;
    return Run(b);
}

DWORD AtapiReadBuffer(SffCommandBlock* b, void* buffer, DWORD length, BYTE mode, BYTE id, BYTE o3, BYTE o4,
                      BYTE o5) {
    BYTE* c = Load(b, kReadBuffer, buffer, length);
    c[1] = mode;
    c[2] = id;
    c[3] = o3;
    c[4] = o4;
    c[5] = o5;
    plat::PutBe24(c + 6, length);
    return Run(b);
}

DWORD AtapiVendorE3(SffCommandBlock* b, void* buffer, WORD length) {
    BYTE* c = Load(b, kVendorE3, buffer, length);
    c[2] = 1;
    plat::PutBe16(c + 7, length);
    return Run(b);
}

static DWORD VendorE9(SffCommandBlock* b, const CommandDescriptor& row, BYTE page, void* buffer, WORD length,
                      BYTE byte3, BYTE byte4) {
    BYTE* c = Load(b, row, buffer, length);
    c[1] = 0x10;
    c[2] = page;
    c[3] = byte3;
    c[4] = byte4;
    plat::PutBe16(c + 9, length);
    return Run(b);
}

DWORD AtapiVendorE9Page02(SffCommandBlock* b, void* buffer, WORD length, BYTE byte3, BYTE byte4) {
    return VendorE9(b, kVendorE9Page02, 0x02, buffer, length, byte3, byte4);
}

DWORD AtapiVendorE9Page12(SffCommandBlock* b, void* buffer, WORD length, BYTE byte3, BYTE byte4) {
    return VendorE9(b, kVendorE9Page12, 0x12, buffer, length, byte3, byte4);
}

DWORD AtapiVendorCmdED(SffCommandBlock* b, void* buffer, WORD length, BYTE byte1) {
    BYTE* c = Load(b, kVendorCmdED, buffer, length);
    c[1] = byte1;
    plat::PutBe16(c + 8, length);
    return Run(b);
}

DWORD AtapiFormatUnit(SffCommandBlock* b, BYTE byte1, void* buffer, WORD length) {
    Load(b, kFormatUnit, buffer, length)[1] = byte1;
    return Run(b);
}

DWORD AtapiFormatUnitDefault(SffCommandBlock* b) {
    BYTE list[12] = {};
    list[1] = 2;
    list[3] = 8;
    BYTE* c = Load(b, kFormatUnitDefault, list, sizeof list);
    c[1] = 1;
    c[2] = 0x80;
    return Run(b);
}

DWORD AtapiGetPerformance(SffCommandBlock* b, void* buffer, WORD n, BYTE byte1, DWORD lba, BYTE byte10) {
    BYTE* c = Load(b, kGetPerformance, buffer, DWORD(n) * 16 + 8);
    c[1] = byte1;
    plat::PutBe32(c + 2, lba);
    plat::PutBe16(c + 8, n);
    c[10] = byte10;
    return Run(b);
}

DWORD AtapiCommandAF(SffCommandBlock* b) {
    Load(b, kCommandAF)[2] = 0xFF;
    return Run(b);
}

DWORD AtapiVendorF6(SffCommandBlock* b, BOOL flag, void* buffer, WORD length) {
    BYTE* c;
    if (flag) {
        c = Load(b, kVendorF6None);
        c[1] = 1;
    } else {
        c = Load(b, kVendorF6Data, buffer, length);
        plat::PutBe16(c + 7, length);
    }
    c[2] = 0x83;
    return Run(b);
}

DWORD AtapiVendorE4(SffCommandBlock* b, BYTE byte2, WORD length, void* buffer) {
    BYTE* c = Load(b, kVendorE4, buffer, length);
    c[2] = byte2;
    plat::PutBe16(c + 9, length);
    return Run(b);
}

DWORD AtapiVendorEB(SffCommandBlock* b, BYTE byte2, BYTE byte3, WORD length, void* buffer) {
    BYTE* c = Load(b, kVendorEB, buffer, length);
    c[2] = byte2;
    c[3] = byte3;
    plat::PutBe16(c + 8, length);
    return Run(b);
}

DWORD AtapiSetBlockSize(SffCommandBlock* b, DWORD size) {
    b->blockSize = static_cast<WORD>(size);
    return 0;
}

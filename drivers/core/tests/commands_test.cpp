// The MMC and ATAPI command builders: for every builder the exact command bytes, the data
// direction and the byte count it hands to the transport, the retry forms, the block-size
// helpers and the refusals of malformed input. A recording transport stands in for the
// drive.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "drivers/core/atapicmd.h"
#include "drivers/core/cdsector.h"
#include "drivers/core/mmccmd.h"

namespace {

using Bytes = std::vector<BYTE>;

// One command as it reached the transport, copied at once because the tests use the same command
// block and buffer again for the next command.
struct Sent {
    Bytes cdb;
    DWORD direction;
    DWORD unit;
    DWORD byteCount;
    Bytes dataOut;
};

// Stands in for the drive and keeps what it is sent. Each command is recorded first, then `fill`
// may write a reply into its data buffer, and last the next scripted result is taken from the
// queue. With an empty queue a command succeeds, so tests script only the failures they need.
class Recorder : public SffTransport {
public:
    std::vector<Sent> sent;
    std::deque<DWORD> results;  // next results; 0 once empty
    // Plays the data phase of the drive; when it is unset the data buffer stays as the builder
    // left it.
    std::function<void(SffCommandBlock*)> fill;

    DWORD ExecuteCommand(SffCommandBlock* b) override {
        // Only cdbLength bytes are taken, so comparing the vectors also checks the packet length:
        // a 10-byte command and the same command padded to 12 bytes differ.
        Sent s{Bytes(b->cdb, b->cdb + b->cdbLength), b->direction, b->unit, b->byteCount, {}};
        // Outgoing data is read for the full byteCount, so a row that sends data needs a buffer at
        // least that long. Incoming transfers are not touched here, which is why the ReadCd row
        // can name 0x10203 blocks of 2048 bytes with a much smaller buffer.
        if ((b->direction == kSffDirOut || b->direction == kSffDirOut2) && b->data)
            s.dataOut.assign(static_cast<BYTE*>(b->data), static_cast<BYTE*>(b->data) + b->byteCount);
        sent.push_back(s);
        // The reply is written even when the scripted result is a failure. Tests use this to show
        // that a builder ignores the data of a failed command.
        if (fill) fill(b);
        DWORD rc = 0;
        if (!results.empty()) {
            rc = results.front();
            results.pop_front();
        }
        return rc;
    }
};

// Gives each test a zeroed command block tied to its own recorder, with 2048-byte blocks. Builders
// that count in blocks multiply by this block size, so 16 blocks in a table row mean 32768 bytes.
class Builders : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(&block, 0, sizeof block);
        // Has to follow the memset, which would otherwise wipe the pointer.
        block.transport = &drive;
        block.blockSize = 2048;
    }
    SffCommandBlock block;
    Recorder drive;
    BYTE buf[0x20000] = {};  // room for the longest transfer in the tables (0x10203 bytes)
};

// One table line: a call that runs a single builder on the shared block and buffer, and the
// packet, direction and byte count it is expected to hand over.
struct Row {
    const char* name;
    std::function<DWORD(SffCommandBlock*, BYTE*)> call;
    Bytes cdb;
    DWORD direction;
    DWORD byteCount;
};

// Runs each row as one command that must succeed and send exactly one packet. The packet count is
// an ASSERT, since the checks after it index sent[0]; if it fails, the rest of the table is
// skipped. The other checks are EXPECTs, so a wrong packet is reported by name and the next row
// still runs.
void RunTable(Builders* t, SffCommandBlock& block, Recorder& drive, BYTE* buf, const std::vector<Row>& rows) {
    (void)t;
    for (const Row& r : rows) {
        drive.sent.clear();
        // The block is shared by the rows, so the size is set again for each one; byte counts must
        // not depend on the row before.
        block.blockSize = 2048;
        EXPECT_EQ(r.call(&block, buf), 0u) << r.name;
        ASSERT_EQ(drive.sent.size(), 1u) << r.name;
        EXPECT_EQ(drive.sent[0].cdb, r.cdb) << r.name;
        EXPECT_EQ(drive.sent[0].direction, r.direction) << r.name;
        EXPECT_EQ(drive.sent[0].byteCount, r.byteCount) << r.name;
        // A command without data must clear what the previous row left in the shared block. Blank,
        // for example, follows SendCueSheet, whose data pointer would still be there.
        if (r.direction == kSffDirNone) {
            EXPECT_EQ(drive.sent[0].unit, 0u) << r.name;
            EXPECT_EQ(block.data, nullptr) << r.name;
        }
    }
}

// Short names keep the table rows on one line. The second in and out directions are written out in
// the two Ex rows that use them.
constexpr DWORD N = kSffDirNone, I = kSffDirIn, O = kSffDirOut;

TEST_F(Builders, MmcFamilyRows) {
    // Six different numbers, so that a minute, second or frame put into the wrong packet byte
    // cannot go unnoticed.
    const DWORD s1 = CdPackMsf(1, 2, 3), s2 = CdPackMsf(4, 5, 6);
    // Arguments are picked so that each packet byte tells where it came from: 0x010203 must appear
    // as 1, 2, 3, high byte first. Some rows hold edge cases. RequestSense has a one-byte length,
    // so 0x112 becomes 0x12 in the packet and in the byte count. PlayAudio10 changes to the
    // 12-byte A5h command once the length exceeds 16 bits, as 0x10000 does. WriteBuffer carries
    // its length in blocks: 32768 / 2048 = 16, or 0x10.
    std::vector<Row> rows = {
        {"TestUnitReady", [](auto* b, auto*) { return MmcTestUnitReady(b); }, {0, 0, 0, 0, 0, 0}, N, 0},
        {"RezeroUnit", [](auto* b, auto*) { return MmcRezeroUnit(b, 7); }, {1, 0, 0, 0, 0, 7}, N, 0},
        {"RequestSense", [](auto* b, auto* d) { return MmcRequestSense(b, 0x112, d); }, {3, 0, 0, 0, 0x12, 0}, I, 0x12},
        {"FormatUnit", [](auto* b, auto* d) { return MmcFormatUnit(b, 0x10, 0x01, 0x0203, 12, d); },
         {4, 0x11, 0, 2, 3, 0}, O, 12},
        {"Inquiry", [](auto* b, auto* d) { return MmcInquiry(b, 36, d); }, {0x12, 0, 0, 0, 36, 0}, I, 36},
        {"ModeSelect6", [](auto* b, auto* d) { return MmcModeSelect6(b, 0x10, 12, d); }, {0x15, 0x10, 0, 0, 12, 0}, O, 12},
        {"ModeSelect10", [](auto* b, auto* d) { return MmcModeSelect10(b, 0x10, 0x13C, d); },
         {0x55, 0x10, 0, 0, 0, 0, 0, 1, 0x3C, 0}, O, 0x13C},
        {"ModeSense6", [](auto* b, auto* d) { return MmcModeSense6(b, 0x2A, 34, d); }, {0x1A, 0, 0x2A, 0, 34, 0}, I, 34},
        {"ModeSense10", [](auto* b, auto* d) { return MmcModeSense10(b, 0x2A, 28, d); },
         {0x5A, 0, 0x2A, 0, 0, 0, 0, 0, 28, 0}, I, 28},
        {"StartStopUnit", [](auto* b, auto*) { return MmcStartStopUnit(b, 2); }, {0x1B, 0, 0, 0, 2, 0}, N, 0},
        {"SendDiagnostic", [](auto* b, auto*) { return MmcSendDiagnostic(b, 4); }, {0x1D, 4, 0, 0, 0, 0}, N, 0},
        {"PreventAllow", [](auto* b, auto*) { return MmcPreventAllowMediumRemoval(b, 1); }, {0x1E, 0, 0, 0, 1, 0}, N, 0},
        {"ReadCapacity", [](auto* b, auto*) { DWORD x, y; return MmcReadCapacity(b, &x, &y); },
         {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, I, 8},
        {"Read10", [](auto* b, auto* d) { return MmcRead10(b, 0x12345, 16, d); },
         {0x28, 0, 0x00, 0x01, 0x23, 0x45, 0, 0x00, 0x10, 0}, I, 32768},
        {"Read10Ex", [](auto* b, auto* d) { return MmcRead10Ex(b, 5, 2, d); }, {0x28, 0, 0, 0, 0, 5, 0, 0, 2, 0},
         kSffDirIn2, 4096},
        {"Write10", [](auto* b, auto* d) { return MmcWrite10(b, 0x100, 0x08, 3, d); },
         {0x2A, 0x08, 0, 0, 1, 0, 0, 0, 3, 0}, O, 6144},
        {"Write10Ex", [](auto* b, auto* d) { return MmcWrite10Ex(b, 1, 0, 1, d); }, {0x2A, 0, 0, 0, 0, 1, 0, 0, 1, 0},
         kSffDirOut2, 2048},
        {"Seek10", [](auto* b, auto*) { return MmcSeek10(b, 0x01020304); }, {0x2B, 0, 1, 2, 3, 4, 0, 0, 0, 0}, N, 0},
        {"SynchronizeCache", [](auto* b, auto*) { return MmcSynchronizeCache(b, TRUE); },
         {0x35, 2, 0, 0, 0, 0, 0, 0, 0, 0}, N, 0},
        {"ReadSubChannel", [](auto* b, auto* d) { return MmcReadSubChannel(b, 2, 0x40, 1, 3, 16, d); },
         {0x42, 2, 0x40, 1, 0, 0, 3, 0, 16, 0}, I, 16},
        {"ReadToc", [](auto* b, auto* d) { return MmcReadToc(b, 2, 1, 0xAA, 12, d); },
         {0x43, 2, 1, 0, 0, 0, 0xAA, 0, 12, 0}, I, 12},
        {"ReadHeader", [](auto* b, auto* d) { return MmcReadHeader(b, 2, 16, 8, d); }, {0x44, 2, 0, 0, 0, 16, 0, 0, 8, 0},
         I, 8},
        {"PlayAudio10", [](auto* b, auto*) { return MmcPlayAudio10(b, 0x100, 0xFFFF); },
         {0x45, 0, 0, 0, 1, 0, 0, 0xFF, 0xFF, 0}, N, 0},
        {"PlayAudio10 long", [](auto* b, auto*) { return MmcPlayAudio10(b, 0x100, 0x10000); },
         {0xA5, 0, 0, 0, 1, 0, 0x00, 0x01, 0x00, 0x00, 0, 0}, N, 0},
        {"PlayAudioMsf", [=](auto* b, auto*) { return MmcPlayAudioMsf(b, s1, s2); }, {0x47, 0, 0, 1, 2, 3, 4, 5, 6, 0},
         N, 0},
        {"PauseResume", [](auto* b, auto*) { return MmcPauseResume(b, TRUE); }, {0x4B, 0, 0, 0, 0, 0, 0, 0, 1, 0}, N, 0},
        {"StopPlayScan", [](auto* b, auto*) { return MmcStopPlayScan(b); }, {0x4E, 0, 0, 0, 0, 0, 0, 0, 0, 0}, N, 0},
        {"ReadDiscInformation", [](auto* b, auto* d) { return MmcReadDiscInformation(b, 34, d); },
         {0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}, I, 34},
        {"ReadTrackInformation", [](auto* b, auto* d) { return MmcReadTrackInformation(b, 1, 2, 36, d); },
         {0x52, 1, 0, 0, 0, 2, 0, 0, 36, 0}, I, 36},
        {"ReserveTrack", [](auto* b, auto*) { return MmcReserveTrack(b, 0x01020304); },
         {0x53, 0, 0, 0, 0, 1, 2, 3, 4, 0}, N, 0},
        {"SendOpc do", [](auto* b, auto*) { return MmcSendOpcInformation(b, TRUE, 8, nullptr); },
         {0x54, 1, 0, 0, 0, 0, 0, 0, 0, 0}, N, 0},
        {"SendOpc data", [](auto* b, auto* d) { return MmcSendOpcInformation(b, FALSE, 8, d); },
         {0x54, 0, 0, 0, 0, 0, 0, 0, 8, 0}, O, 8},
        {"RepairTrack", [](auto* b, auto*) { return MmcRepairTrack(b, 3); }, {0x58, 0, 0, 0, 0, 3, 0, 0, 0, 0}, N, 0},
        {"ReadMasterCue", [](auto* b, auto* d) { return MmcReadMasterCue(b, 2, 0x10203, d); },
         {0x59, 0, 0, 0, 2, 0, 1, 2, 3, 0}, I, 0x10203},
        {"CloseTrackSession", [](auto* b, auto*) { return MmcCloseTrackSession(b, 5, 2, TRUE); },
         {0x5B, 1, 2, 0, 0, 5, 0, 0, 0, 0}, N, 0},
        {"ReadBufferCapacity", [](auto* b, auto* d) { return MmcReadBufferCapacity(b, 12, d); },
         {0x5C, 0, 0, 0, 0, 0, 0, 0, 12, 0}, I, 12},
        {"SendCueSheet", [](auto* b, auto* d) { return MmcSendCueSheet(b, 0x10203, d); },
         {0x5D, 0, 0, 0, 0, 0, 1, 2, 3, 0}, O, 0x10203},
        {"Blank", [](auto* b, auto*) { return MmcBlank(b, 0x11, 7); }, {0xA1, 0x11, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0}, N, 0},
        {"Verify12", [](auto* b, auto*) { return MmcVerify12(b); }, {0xAF, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0}, N, 0},
        {"PlayAudio12", [](auto* b, auto*) { return MmcPlayAudio12(b, 1, 2); }, {0xA5, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0},
         N, 0},
        {"LoadUnload", [](auto* b, auto*) { return MmcLoadUnloadMedium(b, 4, 3, TRUE); },
         {0xA6, 1, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}, N, 0},
        {"Verify10", [](auto* b, auto*) { return MmcVerify10(b, 9, 10); }, {0x2F, 0, 0, 0, 0, 9, 0, 0, 10, 0}, N, 0},
        {"ReadCdMsf", [](auto* b, auto* d) {
             // The end address is not included: 00:02:00 to 00:02:10 is 10 frames, so 10 x 2048
             // bytes. The arguments 0x10 and 0x08 are combined into the one flag byte 0x18.
             return MmcReadCdMsf(b, 4, CdPackMsf(0, 2, 0), CdPackMsf(0, 2, 10), 0x10, 0x08, 2, d);
         },
         {0xB9, 4, 0, 0, 2, 0, 0, 2, 10, 0x18, 2, 0}, I, 10 * 2048},
        {"Scan lba", [](auto* b, auto*) { return MmcScan(b, 0x10, 0x1234, 0); },
         {0xBA, 0x10, 0, 0, 0x12, 0x34, 0, 0, 0, 0, 0, 0}, N, 0},
        {"Scan msf", [](auto* b, auto*) { return MmcScan(b, 0, 0, 0x40); }, {0xBA, 0, 0, 0, 2, 0, 0, 0, 0, 0x40, 0, 0}, N,
         0},
        {"Scan track", [](auto* b, auto*) { return MmcScan(b, 0, 5, 0x80); }, {0xBA, 0, 0, 0, 0, 5, 0, 0, 0, 0x80, 0, 0},
         N, 0},
        {"SetCdSpeed", [](auto* b, auto*) { return MmcSetCdSpeed(b, 2112, 0xFFFF); },
         {0xBB, 0, 0x08, 0x40, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}, N, 0},
        {"SetCdSpeedEx flag 0", [](auto* b, auto*) { return MmcSetCdSpeedEx(b, 176, 0, FALSE); },
         {0xBB, 0, 0, 176, 0, 0, 0, 0, 0, 0, 0, 0x80}, N, 0},
        {"SetCdSpeedEx flag 1", [](auto* b, auto*) { return MmcSetCdSpeedEx(b, 176, 0, TRUE); },
         {0xBB, 0, 0, 176, 0, 0, 0, 0, 0, 0, 0, 0}, N, 0},
        {"PlayCd lba", [](auto* b, auto*) { return MmcPlayCd(b, 0x01, 100, 75, 0x80, FALSE); },
         {0xBC, 1, 0, 0, 0, 100, 0, 0, 0, 75, 0x80, 0}, N, 0},
        {"PlayCd msf", [](auto* b, auto*) { return MmcPlayCd(b, 0, 0, 75, 0, TRUE); },
         {0xBC, 2, 0, 0, 2, 0, 0, 2, 74, 0, 0, 0}, N, 0},
        {"MechanismStatus", [](auto* b, auto* d) { return MmcMechanismStatus(b, 8, d); },
         {0xBD, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0}, I, 8},
        {"ReadCd", [](auto* b, auto* d) { return MmcReadCd(b, 4, 0x10, 0x010203, 0xF0, 0x08, 1, d); },
         {0xBE, 4, 0, 0, 0, 0x10, 1, 2, 3, 0xF8, 1, 0}, I, 0x010203u * 2048},
        {"ReadCdda", [](auto* b, auto* d) { return MmcReadCdda(b, 0x20, d, 3, 1); },
         {0xD8, 0, 0, 0, 0, 0x20, 0, 0, 0, 3, 1, 0}, I, 3 * 2048},
        {"ReadCddaMsf", [=](auto* b, auto* d) { return MmcReadCddaMsf(b, s1, s2, 2, 4, d); },
         {0xD9, 0, 0, 1, 2, 3, 0, 4, 5, 6, 2, 0}, I, 4 * 2048},
        {"VendorF0", [](auto* b, auto* d) { return MmcVendorF0(b, 3, d, 20); }, {0xF0, 3, 0, 0, 0, 0, 0, 0, 0, 0}, I, 20},
        {"WriteBuffer data", [](auto* b, auto* d) { return MmcWriteBuffer(b, 2, 1, 0x010203, 32768, d); },
         {0x3B, 2, 1, 1, 2, 3, 0, 0, 0x10, 0}, O, 32768},
        {"WriteBuffer none", [](auto* b, auto*) { return MmcWriteBuffer(b, 5, 0, 0, 0, nullptr); },
         {0x3B, 5, 0, 0, 0, 0, 0, 0, 0, 0}, N, 0},
        {"VendorE9", [](auto* b, auto* d) { return MmcVendorE9(b, d, 0x102, 3, 4); },
         {0xE9, 0x10, 2, 3, 4, 0, 0, 0, 0, 1, 2, 0}, I, 0x102},
    };
    // The MSF rows above turn block 0 into 00:02:00. PlayCd names its last frame rather than the
    // one after it, so 75 blocks from block 0 end at 00:02:74.
    RunTable(this, block, drive, buf, rows);
}

// The same check for the ATAPI builders. Most packets are padded with zeros to 12 bytes, but
// WriteBuffer, Write10, Verify10 and WriteAndVerify10 are expected with 10, and the recorder's
// length check keeps the two kinds apart.
TEST_F(Builders, AtapiFamilyRows) {
    // Some builders add bits of their own: ModeSelect10 turns 1 into 0x11, and ReadTocRetry
    // repeats format 1 in the top two bits of byte 9 as 0x40. GetPerformance works out its byte
    // count from the number of descriptors: 8 + 3 x 16 = 56. WriteBuffer again counts in blocks,
    // so 4096 bytes give 2.
    std::vector<Row> rows = {
        {"TestUnitReady", [](auto* b, auto*) { return AtapiTestUnitReady(b); }, Bytes(12, 0), N, 0},
        {"StartStopUnit", [](auto* b, auto*) { return AtapiStartStopUnit(b, 1, 2); }, {0x1B, 1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}, N, 0},
        {"StopPlayScan", [](auto* b, auto*) { return AtapiStopPlayScan(b); }, {0x4E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, N, 0},
        {"SetCdSpeed", [](auto* b, auto*) { return AtapiSetCdSpeed(b, 2118, 0); }, {0xBB, 0, 0x08, 0x46, 0, 0, 0, 0, 0, 0, 0, 0}, N, 0},
        {"Seek10", [](auto* b, auto*) { return AtapiSeek10(b, 0x10); }, {0x2B, 0, 0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0}, N, 0},
        {"Scan", [](auto* b, auto*) { return AtapiScan(b, 0x10, 0x100, 0x40); }, {0xBA, 0x10, 0, 0, 1, 0, 0, 0, 0, 0x40, 0, 0}, N, 0},
        {"RequestSense", [](auto* b, auto* d) { return AtapiRequestSense(b, 18, d); }, {3, 0, 0, 0, 18, 0, 0, 0, 0, 0, 0, 0}, I, 18},
        {"ReadTocRetry", [](auto* b, auto* d) { return AtapiReadTocRetry(b, 2, 1, 0, 12, d); },
         {0x43, 2, 1, 0, 0, 0, 0, 0, 12, 0x40, 0, 0}, I, 12},
        {"ReadSubChannel", [](auto* b, auto* d) { return AtapiReadSubChannel(b, 2, 0x40, 1, 0, 16, d); },
         {0x42, 2, 0x40, 1, 0, 0, 0, 0, 16, 0, 0, 0}, I, 16},
        {"ReadHeader", [](auto* b, auto* d) { return AtapiReadHeader(b, 2, 16, 8, d); }, {0x44, 2, 0, 0, 0, 16, 0, 0, 8, 0, 0, 0}, I, 8},
        {"Inquiry", [](auto* b, auto* d) { return AtapiInquiry(b, 36, d); }, {0x12, 0, 0, 0, 36, 0, 0, 0, 0, 0, 0, 0}, I, 36},
        {"LoadUnload", [](auto* b, auto*) { return AtapiLoadUnloadMedium(b, 1, 3, 2); }, {0xA6, 1, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0}, N, 0},
        {"MechanismStatus", [](auto* b, auto* d) { return AtapiMechanismStatus(b, 8, d); }, {0xBD, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0}, I, 8},
        {"ModeSelect10", [](auto* b, auto* d) { return AtapiModeSelect10(b, 1, 60, d); }, {0x55, 0x11, 0, 0, 0, 0, 0, 0, 60, 0, 0, 0}, O, 60},
        {"ModeSense10", [](auto* b, auto* d) { return AtapiModeSense10(b, 0x2A, 28, d); }, {0x5A, 8, 0x2A, 0, 0, 0, 0, 0, 28, 0, 0, 0}, I, 28},
        {"PauseResume", [](auto* b, auto*) { return AtapiPauseResume(b, 1); }, {0x4B, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}, N, 0},
        {"PlayAudio10", [](auto* b, auto*) { return AtapiPlayAudio10(b, 0x100, 0x200); }, {0x45, 0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 0}, N, 0},
        {"PlayCd", [](auto* b, auto*) { return AtapiPlayCd(b, 2, 0x80, 1, 2); }, {0xBC, 2, 0, 0, 0, 1, 0, 0, 0, 2, 0x80, 0}, N, 0},
        {"PreventAllow", [](auto* b, auto*) { return AtapiPreventAllowMediumRemoval(b, 2); }, {0x1E, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}, N, 0},
        {"Read10", [](auto* b, auto* d) { return AtapiRead10(b, 0x12345, 16, d); }, {0x28, 0, 0, 1, 0x23, 0x45, 0, 0, 16, 0, 0, 0}, I, 32768},
        {"Read12", [](auto* b, auto* d) { return AtapiRead12(b, 1, 2, d); }, {0xA8, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0}, I, 4096},
        {"ReadCapacity", [](auto* b, auto* d) { return AtapiReadCapacity(b, 8, d); }, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, I, 8},
        {"ReadCd", [](auto* b, auto* d) { return AtapiReadCd(b, 0x10, 4, 0xF8, 1, 2, d); }, {0xBE, 4, 0, 0, 0, 0x10, 0, 0, 2, 0xF8, 1, 0}, I, 4096},
        {"WriteBuffer", [](auto* b, auto* d) { return AtapiWriteBuffer(b, 2, 0, 0, 4096, d); }, {0x3B, 2, 0, 0, 0, 0, 0, 0, 2, 0}, O, 4096},
        {"Blank", [](auto* b, auto*) { return AtapiBlank(b, 5, 0x11); }, {0xA1, 0x11, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0}, N, 0},
        {"SendDiagnostic", [](auto* b, auto*) { return AtapiSendDiagnostic(b); }, {0x1D, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, N, 0},
        {"SetCdSpeedFixed", [](auto* b, auto*) { return AtapiSetCdSpeedFixed(b, 1, 2); }, {0xBB, 0, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0}, N, 0},
        {"SetCdSpeedEx", [](auto* b, auto*) { return AtapiSetCdSpeedEx(b, 1, 2, FALSE); }, {0xBB, 0, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0x80}, N, 0},
        {"CloseTrackSession", [](auto* b, auto*) { return AtapiCloseTrackSession(b, 1, 2, 3); }, {0x5B, 1, 2, 0, 0, 3, 0, 0, 0, 0, 0, 0}, N, 0},
        {"ReadDiscInformation", [](auto* b, auto* d) { return AtapiReadDiscInformation(b, 30, d); }, {0x51, 0, 0, 0, 0, 0, 0, 0, 30, 0, 0, 0}, I, 30},
        {"ReadTrackInformation", [](auto* b, auto* d) { return AtapiReadTrackInformation(b, 1, 7, 36, d); }, {0x52, 1, 0, 0, 0, 7, 0, 0, 36, 0, 0, 0}, I, 36},
        {"ReserveTrack", [](auto* b, auto*) { return AtapiReserveTrack(b, 0x100); }, {0x53, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}, N, 0},
        {"SendOpc data", [](auto* b, auto* d) { return AtapiSendOpcInformation(b, 0, 3, 8, d); }, {0x54, 0, 0, 0, 0, 0, 0, 0, 8, 3, 0, 0}, O, 8},
        {"SendOpc none", [](auto* b, auto*) { return AtapiSendOpcInformation(b, 1, 0, 0, nullptr); }, {0x54, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, N, 0},
        {"SynchronizeCache", [](auto* b, auto*) { return AtapiSynchronizeCache(b, 2, 3, 4); }, {0x35, 2, 0, 0, 0, 3, 0, 0, 4, 0, 0, 0}, N, 0},
        {"Write12", [](auto* b, auto* d) { return AtapiWrite12(b, 8, 1, 2, d); }, {0xAA, 8, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0}, O, 4096},
        {"Write10", [](auto* b, auto* d) { return AtapiWrite10(b, 8, 1, 2, d); }, {0x2A, 8, 0, 0, 0, 1, 0, 0, 2, 0}, O, 4096},
        {"Verify12", [](auto* b, auto*) { return AtapiVerify12(b, 1, 2); }, {0xAF, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0}, N, 0},
        {"Verify10", [](auto* b, auto*) { return AtapiVerify10(b, 1, 2, 3); }, {0x2F, 0, 0, 0, 0, 1, 0, 0, 2, 3}, N, 0},
        {"WriteAndVerify10", [](auto* b, auto* d) { return AtapiWriteAndVerify10(b, 1, 1, d); }, {0x2E, 0, 0, 0, 0, 1, 0, 0, 1, 0}, O, 2048},
        {"VendorE1", [](auto* b, auto* d) { return AtapiVendorE1(b, 0x20, d); }, {0xE1, 0, 0, 0, 0, 0, 0, 0, 0, 0x20, 0, 0}, O, 0x20},
        {"ReadToc", [](auto* b, auto* d) { return AtapiReadToc(b, 2, 4, 0, 4, d); }, {0x43, 2, 4, 0, 0, 0, 0, 0, 4, 0, 0, 0}, I, 4},
        {"SendCueSheet", [](auto* b, auto* d) { return AtapiSendCueSheet(b, d, 0x40); }, {0x5D, 0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0}, O, 0x40},
        {"RepairTrack", [](auto* b, auto*) { return AtapiRepairTrack(b, 2); }, {0x58, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0}, N, 0},
        {"ReadBufferCapacity", [](auto* b, auto* d) { return AtapiReadBufferCapacity(b, d, 12); }, {0x5C, 0, 0, 0, 0, 0, 0, 0, 12, 0, 0, 0}, I, 12},
        {"VendorF0", [](auto* b, auto* d) { return AtapiVendorF0(b, 1, d, 10); }, {0xF0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, I, 10},
        {"ReadBuffer", [](auto* b, auto* d) { return AtapiReadBuffer(b, d, 0x108, 2, 0x80, 3, 4, 5); }, {0x3C, 2, 0x80, 3, 4, 5, 0, 1, 8, 0, 0, 0}, I, 0x108},
        {"VendorE3", [](auto* b, auto* d) { return AtapiVendorE3(b, d, 16); }, {0xE3, 0, 1, 0, 0, 0, 0, 0, 16, 0, 0, 0}, I, 16},
        {"VendorE9Page02", [](auto* b, auto* d) { return AtapiVendorE9Page02(b, d, 0x20, 1, 2); }, {0xE9, 0x10, 2, 1, 2, 0, 0, 0, 0, 0, 0x20, 0}, I, 0x20},
        {"VendorE9Page12", [](auto* b, auto* d) { return AtapiVendorE9Page12(b, d, 0x20, 1, 2); }, {0xE9, 0x10, 0x12, 1, 2, 0, 0, 0, 0, 0, 0x20, 0}, I, 0x20},
        {"VendorCmdED", [](auto* b, auto* d) { return AtapiVendorCmdED(b, d, 0x30, 5); }, {0xED, 5, 0, 0, 0, 0, 0, 0, 0, 0x30, 0, 0}, I, 0x30},
        {"FormatUnit", [](auto* b, auto* d) { return AtapiFormatUnit(b, 0x11, d, 12); }, {0x04, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, O, 12},
        {"FormatUnitDefault", [](auto* b, auto*) { return AtapiFormatUnitDefault(b); }, {0x04, 1, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0}, O, 12},
        {"GetPerformance", [](auto* b, auto* d) { return AtapiGetPerformance(b, d, 3, 0x10, 0x20, 3); }, {0xAC, 0x10, 0, 0, 0, 0x20, 0, 0, 0, 3, 3, 0}, I, 56},
        {"CommandAF", [](auto* b, auto*) { return AtapiCommandAF(b); }, {0xAF, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0}, N, 0},
        {"VendorF6 flag", [](auto* b, auto*) { return AtapiVendorF6(b, TRUE, nullptr, 0); }, {0xF6, 1, 0x83, 0, 0, 0, 0, 0, 0, 0, 0, 0}, N, 0},
        {"VendorF6 data", [](auto* b, auto* d) { return AtapiVendorF6(b, FALSE, d, 8); }, {0xF6, 0, 0x83, 0, 0, 0, 0, 0, 8, 0, 0, 0}, I, 8},
        {"VendorE4", [](auto* b, auto* d) { return AtapiVendorE4(b, 7, 0x10, d); }, {0xE4, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0x10, 0}, I, 0x10},
        {"VendorEB", [](auto* b, auto* d) { return AtapiVendorEB(b, 7, 8, 0x10, d); }, {0xEB, 0, 7, 8, 0, 0, 0, 0, 0, 0x10, 0, 0}, I, 0x10},
    };
    RunTable(this, block, drive, buf, rows);
    // The default format list goes out with the command.
    drive.sent.clear();
    // Sent once more outside the table, because RunTable does not compare outgoing data and this
    // builder supplies its own.
    AtapiFormatUnitDefault(&block);
    // A four-byte header whose last two bytes give the length 8, then one descriptor of eight zero
    // bytes: together the 12 bytes of the table row.
    EXPECT_EQ(drive.sent[0].dataOut, (Bytes{0, 2, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(Builders, RetryFormsSendTheirSecondPacketOnlyAfterAFailure) {
    // READ TOC: the retry drops byte 2 and keeps the format in byte 9; its success wins,
    // its failure reports the first error.
    drive.results = {kSffErrCheckCondition, 0};
    // The first packet fails and the second succeeds, so the caller sees success and learns
    // nothing of the first error.
    EXPECT_EQ(AtapiReadTocRetry(&block, 0, 2, 0, 24, buf), 0u);
    ASSERT_EQ(drive.sent.size(), 2u);
    EXPECT_EQ(drive.sent[0].cdb[2], 2);
    // Format 2 shifted into the top two bits of byte 9 is 0x80. The first packet already carries
    // it in both places, and the retry keeps only this one.
    EXPECT_EQ(drive.sent[0].cdb[9], 0x80);
    EXPECT_EQ(drive.sent[1].cdb[2], 0);
    EXPECT_EQ(drive.sent[1].cdb[9], 0x80);
    drive.sent.clear();
    drive.results = {kSffErrCheckCondition, kSffErrHostAdapter};
    // Both packets fail with different errors, which shows whose error is returned: the one from
    // the first packet.
    EXPECT_EQ(AtapiReadTocRetry(&block, 0, 2, 0, 24, buf), static_cast<DWORD>(kSffErrCheckCondition));
    drive.sent.clear();
    // The two scripted results are used up, so the first packet succeeds and no second one may
    // follow.
    EXPECT_EQ(AtapiReadTocRetry(&block, 0, 2, 0, 24, buf), 0u);
    EXPECT_EQ(drive.sent.size(), 1u);

    // MODE SENSE(10): the retry clears byte 1 and reports its own result.
    drive.sent.clear();
    // Two different errors again, but here the second one is expected back, the opposite of the
    // READ TOC retry.
    drive.results = {kSffErrCheckCondition, kSffErrHostAdapter};
    EXPECT_EQ(AtapiModeSense10(&block, 0x2A, 28, buf), static_cast<DWORD>(kSffErrHostAdapter));
    ASSERT_EQ(drive.sent.size(), 2u);
    // Bit 3 of byte 1 asks the drive to leave out block descriptors. The retry drops it, so a
    // reply to the second packet may contain them, while the page code stays the same.
    EXPECT_EQ(drive.sent[0].cdb[1], 8);
    EXPECT_EQ(drive.sent[1].cdb[1], 0);
    EXPECT_EQ(drive.sent[1].cdb[2], 0x2A);
}

TEST_F(Builders, BlockSizeHelpers) {
    // MODE SELECT(6) with the block descriptor of 2352 bytes; current only on success.
    EXPECT_EQ(MmcSetBlockSize(&block, 2352), 0u);
    // The parameter list is a 4-byte header and an 8-byte block descriptor, hence length 12.
    EXPECT_EQ(drive.sent[0].cdb, (Bytes{0x15, 0x10, 0, 0, 12, 0}));
    // Byte 3 is the descriptor length, 8. The last three bytes hold the block size high byte
    // first: 0x0930 = 2352.
    EXPECT_EQ(drive.sent[0].dataOut, (Bytes{0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0x09, 0x30}));
    EXPECT_EQ(block.blockSize, 2352);
    drive.results = {kSffErrCheckCondition};
    EXPECT_NE(MmcSetBlockSize(&block, 2048), 0u);
    // The drive refused the change, so the block keeps 2352. Taking over 2048 here would make
    // later byte counts disagree with the drive.
    EXPECT_EQ(block.blockSize, 2352);

    // One row per device type, with the scripted result and what must follow. Types 5 and 4 are
    // asked with MODE SENSE(6), types 0 and 7 with READ CAPACITY. For type 1 nothing is sent, yet
    // the call returns 0 with size 0. The last row fails, which also gives size 0. In both of
    // these cases the block keeps its old size.
    struct Case {
        BYTE deviceType;
        DWORD result;
        BYTE opcode;  // 0: nothing sent
        DWORD size;
        WORD blockSize;
    } cases[] = {
        {5, 0, 0x1A, 2336, 2336},    {4, 0, 0x1A, 2336, 2336},   {0, 0, 0x25, 2048, 2048},
        {7, 0, 0x25, 2048, 2048},    {1, 0, 0, 0, 512},          {5, kSffErrCheckCondition, 0x1A, 0, 512},
    };
    for (const Case& c : cases) {
        drive.sent.clear();
        // Neither reply contains 512, so finding it afterwards means that the block size was left
        // alone.
        block.blockSize = 512;
        // MmcGetBlockSize picks its command by this byte, so it must be set before the call.
        block.deviceBytes[1] = c.deviceType;
        // Assigning replaces the whole queue. This matters after the type 1 row, which sends
        // nothing and leaves its result unused.
        drive.results = {c.result};
        // Answers by opcode, so each query finds the block size where its own reply format puts
        // it. It also runs for the row that fails, where the 2336 it writes must be ignored.
        drive.fill = [](SffCommandBlock* b) {
            BYTE* d = static_cast<BYTE*>(b->data);
            // Bytes 9 to 11 are the block length of the first descriptor behind the 4-byte header:
            // 0x000920 = 2336.
            if (b->cdb[0] == 0x1A) d[9] = 0, d[10] = 0x09, d[11] = 0x20;  // 2336
            // The block length is the second big-endian number of the reply, bytes 4 to 7; 0x0800
            // in its low half is 2048.
            if (b->cdb[0] == 0x25) d[6] = 0x08, d[7] = 0;                // 2048
        };
        // The marker 99 must be gone in every row: the output is written even when nothing was
        // sent or the command failed, with 0 in those cases.
        DWORD size = 99;
        EXPECT_EQ(MmcGetBlockSize(&block, &size), c.result) << int(c.deviceType);
        EXPECT_EQ(size, c.size) << int(c.deviceType);
        EXPECT_EQ(block.blockSize, c.blockSize) << int(c.deviceType);
        if (c.opcode) {
            ASSERT_EQ(drive.sent.size(), 1u);
            EXPECT_EQ(drive.sent[0].cdb[0], c.opcode);
        } else {
            EXPECT_TRUE(drive.sent.empty());
        }
    }
    drive.fill = nullptr;
    drive.sent.clear();
    // Unlike the MMC form this sends no command. It only notes the size in the block, so a caller
    // cannot take its 0 as the drive's consent.
    EXPECT_EQ(AtapiSetBlockSize(&block, 2352), 0u);
    EXPECT_EQ(block.blockSize, 2352);
    EXPECT_TRUE(drive.sent.empty());
}

TEST_F(Builders, ReadCapacityWritesItsOutputsOnlyOnSuccess) {
    drive.fill = [](SffCommandBlock* b) {
        // Two big-endian numbers: the last block address 0x00030FFF and the block length
        // 0x00000800.
        BYTE reply[8] = {0, 0x03, 0x0F, 0xFF, 0, 0, 0x08, 0};
        std::memcpy(b->data, reply, 8);
    };
    DWORD last = 1, length = 1;
    EXPECT_EQ(MmcReadCapacity(&block, &last, &length), 0u);
    EXPECT_EQ(last, 0x30FFFu);
    EXPECT_EQ(length, 2048u);
    drive.results = {kSffErrCheckCondition};
    // The reply is still filled in for the failing command, so the markers survive only if the
    // builder checks the result before it decodes the data.
    last = length = 7;
    EXPECT_EQ(MmcReadCapacity(&block, &last, &length), static_cast<DWORD>(kSffErrCheckCondition));
    EXPECT_EQ(last, 7u);
    EXPECT_EQ(length, 7u);
}

TEST_F(Builders, MalformedInputIsRefusedWithoutSending) {
    // Twelve bytes of an INQUIRY packet followed by four EEh bytes, which would show up in the
    // recorded packet if more than 12 were copied.
    const BYTE command[16] = {0x12, 0, 0, 0, 36, 0, 0, 0, 0, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE};
    // Length 0 is empty, 13 is one past the longest packet accepted here, and 16 is the full size
    // of the array.
    for (DWORD length : {0u, 13u, 16u}) {
        EXPECT_NE(MmcExecuteRawCommand(&block, command, length, kSffDirIn, buf, 36), 0u) << length;
        EXPECT_NE(AtapiExecuteRawCommand(&block, command, length, kSffDirIn, buf, 36), 0u) << length;
    }
    // Invalid MSF values (second 60, frame 75) and an end before the start.
    EXPECT_EQ(MmcReadCdMsf(&block, 0, CdPackMsf(0, 60, 0), CdPackMsf(1, 0, 0), 0, 0, 0, buf), 1u);
    // Frames run from 0 to 74, so 75 is refused even though it could be read as 00:03:00.
    EXPECT_EQ(MmcReadCdMsf(&block, 0, CdPackMsf(0, 2, 0), CdPackMsf(0, 2, 75), 0, 0, 0, buf), 1u);
    // Both addresses are valid by themselves. The end lies 75 frames before the start, and the
    // unsigned byte count could not express such a negative length.
    EXPECT_EQ(MmcReadCdMsf(&block, 0, CdPackMsf(0, 3, 0), CdPackMsf(0, 2, 0), 0, 0, 0, buf), 1u);
    // An MSF scan below the first addressable block.
    EXPECT_EQ(MmcScan(&block, 0, -151, 0x40), 1u);
    // Nothing has cleared the list since the test began, so this one check covers each refusal
    // above.
    EXPECT_TRUE(drive.sent.empty());

    // A raw command of 12 bytes goes out as given, with unit bytes.
    EXPECT_EQ(AtapiExecuteRawCommand(&block, command, 12, kSffDirIn, buf, 36), 0u);
    ASSERT_EQ(drive.sent.size(), 1u);
    EXPECT_EQ(drive.sent[0].cdb, Bytes(command, command + 12));
    // The count of a raw command is taken as bytes and passed on unchanged, not multiplied by the
    // block size.
    EXPECT_EQ(drive.sent[0].unit, static_cast<DWORD>(kSffUnitBytes));
    EXPECT_EQ(drive.sent[0].byteCount, 36u);
    EXPECT_EQ(MmcExecuteRawCommand(&block, command, 6, kSffDirNone, buf, 36), 0u);
    // The list was not cleared after the previous command, so this packet is the second entry; its
    // 6 bytes show that the given length is kept without padding.
    EXPECT_EQ(drive.sent[1].cdb, Bytes(command, command + 6));
    // The caller passed 36, but a command without a data direction must report no bytes to
    // transfer.
    EXPECT_EQ(drive.sent[1].byteCount, 0u);
}

}  // namespace

// The driver on the emulated recorder: a drive of a chosen product identification with its
// context, and the discs the information tests read (written through command blocks as a
// recording program would write them).
#pragma once

#include <gtest/gtest.h>

#include "drivers/mmc/core/sff_cdwrite.h"
#include "drivers/mmc/tests/test_support.h"
#include "testing/recorder/recorder.h"
#include "testing/recorder/tests/host.h"

namespace mmctest {

struct EmuDrive {
    explicit EmuDrive(const char* product = "EMU RECORDER") {
        emurec::DriveProfile profile = emurec::DriveProfile::AllMedia();
        profile.product = product;
        drive = std::make_shared<emurec::Drive>(profile);
        device = emurec::MakeDevice(drive, emurec::InfoFor(*drive, "emu0"));
        transport = std::make_unique<SffDeviceTransport>(device);
        ctx = NewContext(transport.get());
        transport->Attach(&ctx->command, false);
        DrvSFFInit(ctx.get());
    }
    rectest::Host Host() { return rectest::Host{*drive}; }
    // SET CD SPEED blocks the driver sent since the log was last cleared.
    std::vector<emurec::LogEntry> Sent(uint8_t opcode) const {
        std::vector<emurec::LogEntry> out;
        for (const auto& e : drive->Log())
            if (!e.cdb.empty() && e.cdb[0] == opcode) out.push_back(e);
        return out;
    }

    std::shared_ptr<emurec::Drive> drive;
    std::shared_ptr<plat::scsi::Device> device;
    std::unique_ptr<SffDeviceTransport> transport;
    std::unique_ptr<DrvSffContext> ctx;
};

inline const char kCatalog[] = "4901234567894";
inline const char kIsrc[] = "JPABC0800001";

// A closed audio CD written disc at once: track 1 at 0 (with an ISRC), track 2 at 750 after
// a 150-block pre-gap, lead-out at 1200, and a catalogue number.
inline void WriteAudioCd(emurec::Drive& drive) {
    using namespace rectest;
    drive.LoadBlank(emurec::MediumKind::CdR);
    Host h{drive};
    h.SetWriteParams(2, 0, 0, 0);
    std::vector<uint8_t> cue = CueBytes({
        Cue(0x01, 0, 0, 0x01, -150),
        Cue(0x01, 1, 0, 0x00, -150), Cue(0x01, 1, 1, 0x00, 0),
        Cue(0x01, 2, 0, 0x00, 600),  Cue(0x01, 2, 1, 0x00, 750),
        Cue(0x01, 0xAA, 1, 0x01, 1200),
    });
    std::array<uint8_t, 8> mcn1 = {0x02, '4', '9', '0', '1', '2', '3', '4'};
    std::array<uint8_t, 8> mcn2 = {0x02, '5', '6', '7', '8', '9', '4', 0};
    std::array<uint8_t, 8> isrc1 = {0x03, 1, 'J', 'P', 'A', 'B', 'C', '0'};
    std::array<uint8_t, 8> isrc2 = {0x03, 1, '8', '0', '0', '0', '0', '1'};
    std::vector<uint8_t> extra;
    for (const auto& e : {mcn1, mcn2, isrc1, isrc2}) extra.insert(extra.end(), e.begin(), e.end());
    cue.insert(cue.begin() + 8, extra.begin(), extra.end());
    ASSERT_TRUE(SendCue(h, cue).Good());
    for (int64_t a = -150; a < 1200; a += 50) {
        const uint32_t n = (uint32_t)std::min<int64_t>(50, 1200 - a);
        ASSERT_TRUE(h.Write10(a, n, Pattern(a, n, 2352)).Good()) << a;
    }
    ASSERT_TRUE(h.Sync().Good());
}

// A CD-R with two closed sessions written track at once: a 300-block Mode 1 track in
// session 1 (lead-out at 302 behind the run-out) and a 100-block one at 11702 in session 2.
inline constexpr uint32_t kSecondSessionStart = 302 + 6750 + 4500 + 150;
inline void WriteTwoSessionCd(emurec::Drive& drive, bool closeDisc = true) {
    using namespace rectest;
    drive.LoadBlank(emurec::MediumKind::CdR);
    Host h{drive};
    h.SetWriteParams(1, 8, 4, 3);
    ASSERT_TRUE(h.Write10(0, 300, Pattern(0, 300, 2048)).Good());
    ASSERT_TRUE(h.Sync().Good());
    ASSERT_TRUE(h.Close(2).Good());
    ASSERT_TRUE(h.Write10(kSecondSessionStart, 100, Pattern(kSecondSessionStart, 100, 2048)).Good());
    ASSERT_TRUE(h.Sync().Good());
    h.SetWriteParams(1, 8, 4, closeDisc ? 0 : 3);
    ASSERT_TRUE(h.Close(2).Good());
}

// A DVD-R with one closed 1000-block session; the next session is open and empty.
inline void WritePartDvdR(emurec::Drive& drive) {
    using namespace rectest;
    drive.LoadBlank(emurec::MediumKind::DvdR);
    Host h{drive};
    h.SetWriteParams(0, 8, 5, 3);  // incremental, next session allowed
    ASSERT_TRUE(h.Write10(0, 1000, Pattern(0, 1000, 2048)).Good());
    ASSERT_TRUE(h.Sync().Good());
    ASSERT_TRUE(h.Close(1, 1).Good());
    ASSERT_TRUE(h.Close(2).Good());
}

// One 2048-byte data track for the disc-at-once operations: the track row and a work
// buffer, attached to a context as a writing program sets them up.
struct DvdJob {
    SffTrackRow row{};
    std::vector<BYTE> work = std::vector<BYTE>(32 * 2048);
    void Attach(DrvSffContext* ctx, DWORD blocks) {
        row.trackKind = 1;
        row.sourceBlockSize = 2048;
        row.dataBlocks = blocks;
        ctx->writeDescription.writeMode = 0;
        ctx->writeDescription.trackCount = 1;
        ctx->trackTable = &row;
        ctx->workBuffer = work.data();
        ctx->workBufferSize = static_cast<DWORD>(work.size());
        ctx->writeSettings.speedCode = 255;
        ctx->writeState = 1;
    }
};

// Writes `data` (2048-byte blocks, padded to 16) as one DVD track through the disc-at-once
// operations, 32 blocks at a time; stops at the first failure and detaches the job.
inline DWORD WriteDvdDao(DrvSffContext* ctx, std::vector<BYTE> data) {
    const DWORD blocks = static_cast<DWORD>(data.size() / 2048);
    data.resize((static_cast<size_t>(blocks) + 16) * 2048);
    DvdJob job;
    job.Attach(ctx, blocks);
    DWORD rc = DrvSFFStartSessionDO(ctx);
    if (!rc) rc = DrvSFFWriteNewTrackDO(ctx);
    for (DWORD a = 0; !rc && a < blocks; a += 32)
        rc = DrvSFFWriteContinueDO(ctx, static_cast<WORD>(blocks - a < 32 ? blocks - a : 32),
                                   data.data() + static_cast<size_t>(a) * 2048);
    if (!rc) rc = DrvSFFEndTrackDO(ctx);
    if (!rc) rc = DrvSFFEndSessionDO(ctx);
    ctx->trackTable = nullptr;
    ctx->workBuffer = nullptr;
    return rc;
}

}  // namespace mmctest

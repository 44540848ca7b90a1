// The reading driver on the emulated recorder, in process: a transport that hands the
// driver's command blocks to an emurec::Drive, a context started as the library starts it,
// and the discs the tests read (written through command blocks as a recording program
// writes them).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "drivers/core/tests/emu_transport.h"
#include "drivers/rom/romdrive.h"
#include "drivers/rom/tests/rom_support.h"
#include "platform/base/byteorder.h"
#include "testing/recorder/internal.h"
#include "testing/recorder/recorder.h"
#include "testing/recorder/tests/host.h"

namespace romtest {

using drvtest::EmuTransport;
using drvtest::ToolPresent;

// An emulated reader with the given identity; `scsi` chooses the SCSI command forms.
struct EmuReader {
    EmuReader(const char* vendor, const char* product, bool scsi, bool vendorCdda = false) {
        emurec::DriveProfile profile = emurec::DriveProfile::AllMedia();
        profile.vendor = vendor;
        profile.product = product;
        profile.vendorCdda = vendorCdda;
        profile.changerSlots = 4;
        drive = std::make_unique<emurec::Drive>(profile);
        transport = std::make_unique<EmuTransport>(*drive);
        ctx.reset(new DrvSffContext);
        std::memset(ctx.get(), 0, sizeof(DrvSffContext));
        ctx->command.transport = transport.get();
        ctx->command.blockSize = 2048;
        ctx->command.scsiBus = scsi ? 1 : 0;
        ctx->command.deviceBytes[1] = 5;
        ctx->command.senseData = ctx->command.senseBuffer;
        std::strncpy(ctx->command.vendorIdRaw, vendor, 8);
        std::strncpy(ctx->command.productIdRaw, product, 16);
        std::memcpy(ctx->command.revision, "1.00", 5);
        Sleeps().clear();
        drvutil::SetSleepMsHook([](DWORD ms) { Sleeps().push_back(ms); });
    }
    ~EmuReader() {
        drvutil::SetSleepMsHook(nullptr);
        std::free(rom().rawReadBuffer);
    }
    void Start() { ASSERT_EQ(DrvInitRom(ctx.get()), 0u); }
    DrvSffContext* get() { return ctx.get(); }
    RomDriveState& rom() { return ctx->driverPrivate.rom; }
    std::vector<emurec::LogEntry> Sent(uint8_t opcode) const {
        std::vector<emurec::LogEntry> out;
        for (const auto& e : drive->Log())
            if (!e.cdb.empty() && e.cdb[0] == opcode) out.push_back(e);
        return out;
    }
    std::unique_ptr<emurec::Drive> drive;
    std::unique_ptr<EmuTransport> transport;
    std::unique_ptr<DrvSffContext> ctx;
};

// CD-Text packs of one type: the texts, each ended by a zero, cut into 12-byte pieces.
inline std::vector<uint8_t> TextPacks(uint8_t type, const std::vector<std::string>& texts, uint8_t& sequence) {
    std::vector<uint8_t> packs;
    std::string all;
    std::vector<std::pair<int, int>> owner;  // track and character position of each byte
    for (size_t t = 0; t < texts.size(); ++t)
        for (size_t k = 0; k <= texts[t].size(); ++k) {
            all += k < texts[t].size() ? texts[t][k] : '\0';
            owner.emplace_back((int)t, (int)k);
        }
    while (all.size() % 12) {
        all += '\0';
        owner.emplace_back((int)texts.size(), 0);
    }
    for (size_t at = 0; at < all.size(); at += 12) {
        std::array<uint8_t, 18> p{};
        p[0] = type;
        p[1] = (uint8_t)owner[at].first;
        p[2] = sequence++;
        p[3] = (uint8_t)std::min(owner[at].second, 15);
        std::memcpy(&p[4], all.data() + at, 12);
        const uint16_t crc = emurec::CrcCcitt(p.data(), 16);
        p[16] = (uint8_t)(crc >> 8);
        p[17] = (uint8_t)crc;
        packs.insert(packs.end(), p.begin(), p.end());
    }
    return packs;
}

// The lead-in blocks carrying packs, four 18-byte packs and padding to 24 bytes each per
// 96-byte block.
inline std::vector<uint8_t> LeadInText(const std::vector<uint8_t>& packs, uint32_t blocks) {
    std::vector<uint8_t> out;
    const size_t count = packs.size() / 18;
    size_t next = 0;
    for (uint32_t b = 0; b < blocks; ++b) {
        std::vector<uint8_t> block(96, 0);
        for (int k = 0; k < 4; ++k) {
            std::copy(packs.begin() + (next % count) * 18, packs.begin() + (next % count) * 18 + 18,
                      block.begin() + k * 24);
            ++next;
        }
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

// Audio samples that differ from block to block and sample to sample.
inline std::vector<uint8_t> Samples(int64_t first, uint32_t count) {
    std::vector<uint8_t> v(count * 2352);
    for (size_t i = 0; i < v.size(); ++i) v[i] = (uint8_t)((i * 131 + first * 17 + (i >> 9)) & 0xFF);
    return v;
}

inline const char kCatalog[] = "4901234567894";
inline const char kIsrc1[] = "JPABC0800001";
inline const char kIsrc3[] = "JPABC0800003";

// Session 1 of the audio CD: tracks 1 (0 to 599, ISRC) and 2 (pause of 150 blocks from 600,
// body from 750 to 1199), lead-out at 1200, catalogue number and CD-Text; session 2 (track
// at once, after the 6750-block lead-out, 4500-block lead-in and 150-block pre-gap): track
// 3 at 12600, 300 blocks, with its ISRC.
inline constexpr int64_t kLeadOut1 = 1200;
inline constexpr int64_t kTrack3 = kLeadOut1 + 6750 + 4500 + 150;
inline void WriteTwoSessionAudioCd(emurec::Drive& drive) {
    using namespace rectest;
    drive.LoadBlank(emurec::MediumKind::CdR);
    Host h{drive};
    h.SetWriteParams(2, 0, 0, 3);
    std::vector<uint8_t> cue = CueBytes({
        Cue(0x01, 0, 0, 0x41, -150),
        Cue(0x01, 1, 0, 0x00, -150), Cue(0x01, 1, 1, 0x00, 0),
        Cue(0x01, 2, 0, 0x00, 600),  Cue(0x01, 2, 1, 0x00, 750),
        Cue(0x01, 0xAA, 1, 0x01, kLeadOut1),
    });
    std::array<uint8_t, 8> mcn1 = {0x02, '4', '9', '0', '1', '2', '3', '4'};
    std::array<uint8_t, 8> mcn2 = {0x02, '5', '6', '7', '8', '9', '4', 0};
    std::array<uint8_t, 8> isrc1 = {0x03, 1, 'J', 'P', 'A', 'B', 'C', '0'};
    std::array<uint8_t, 8> isrc2 = {0x03, 1, '8', '0', '0', '0', '0', '1'};
    std::vector<uint8_t> extra;
    for (const auto& e : {mcn1, mcn2, isrc1, isrc2}) extra.insert(extra.end(), e.begin(), e.end());
    cue.insert(cue.begin() + 8, extra.begin(), extra.end());
    ASSERT_TRUE(SendCue(h, cue).Good());
    uint8_t sequence = 0;
    std::vector<uint8_t> packs = TextPacks(0x80, {"EMU ALBUM", "FIRST SONG", "SECOND SONG", "THIRD SONG"}, sequence);
    const std::vector<uint8_t> artists = TextPacks(0x81, {"EMU BAND", "EMU BAND", "EMU BAND", "EMU BAND"}, sequence);
    packs.insert(packs.end(), artists.begin(), artists.end());
    ASSERT_TRUE(h.Write10(-200, 50, LeadInText(packs, 50)).Good());
    for (int64_t a = -150; a < kLeadOut1; a += 50) {
        const uint32_t n = (uint32_t)std::min<int64_t>(50, kLeadOut1 - a);
        ASSERT_TRUE(h.Write10(a, n, Samples(a, n)).Good()) << a;
    }
    ASSERT_TRUE(h.Sync().Good());
    // Session 2, track at once.
    h.SetWriteParams(1, 0, 0, 0);
    Answer ti = h.TrackInfo(0xFF);
    ASSERT_TRUE(ti.Good());
    ASSERT_EQ(plat::GetBe32(&ti.data[12]), (uint32_t)kTrack3);
    std::array<uint8_t, 8> unused{};
    (void)unused;
    for (int64_t a = kTrack3; a < kTrack3 + 300; a += 50)
        ASSERT_TRUE(h.Write10(a, 50, Samples(a, 50)).Good()) << a;
    ASSERT_TRUE(h.Sync().Good());
    ASSERT_TRUE(h.Close(1, 3).Good());
    ASSERT_TRUE(h.Close(2).Good());
}

// A closed data CD of one track, written at once in Mode 1 (blockType 8) or Mode 2 Form 1
// (blockType 10), `blocks` long: run-out blocks follow it.
inline void WriteDataCd(emurec::Drive& drive, uint8_t blockType, uint32_t blocks) {
    using namespace rectest;
    drive.LoadBlank(emurec::MediumKind::CdR);
    Host h{drive};
    h.SetWriteParams(1, blockType, 4, 0);
    const size_t size = blockType == 8 ? 2048 : 2056;
    for (uint32_t a = 0; a < blocks; a += 25) {
        const uint32_t n = std::min<uint32_t>(25, blocks - a);
        std::vector<uint8_t> data = Pattern(a, n, size);
        ASSERT_TRUE(h.Write10(a, n, data).Good()) << a;
    }
    ASSERT_TRUE(h.Sync().Good());
    ASSERT_TRUE(h.Close(1, 1).Good());
    ASSERT_TRUE(h.Close(2).Good());
}

}  // namespace romtest

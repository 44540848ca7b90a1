// A Y3 writer on the emulated recorder as one of the Yamaha models, with a track table the
// test fills and a helper that writes every track with blocks naming their track and index.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "drivers/legacy/tests/legacy_support.h"
#include "platform/base/byteorder.h"
#include "testing/recorder/legacy_models.h"

namespace legacytest {

struct Writer {
    explicit Writer(const char* product = "CDR400") : drive(emurec::MakeLegacyWriter(product)), transport(*drive),
                                                     ctx(&transport, "YAMAHA", product) {
        drive->LoadBlank(emurec::MediumKind::CdR);
    }
    SffTrackRow& AddTrack(BYTE kind, WORD blockSize, DWORD blocks, DWORD pregap = 0) {
        SffTrackRow r = {};
        r.trackKind = kind;
        r.sourceBlockSize = blockSize;
        r.dataBlocks = blocks;
        r.pregap = pregap;
        tracks.push_back(r);
        return tracks.back();
    }
    void Describe(DWORD writeMode, DWORD discType) {
        ctx->writeDescription.writeMode = writeMode;
        ctx->writeDescription.discType = discType;
        ctx->writeDescription.trackCount = static_cast<SHORT>(tracks.size());
        ctx->writeDescription.firstTrackNumber = 1;
        ctx->trackTable = tracks.data();
    }
    // Writes every track with blocks whose first bytes name the track and the block.
    void WriteTracks(bool dao) {
        for (size_t t = 0; t < tracks.size(); ++t) {
            const SffTrackRow& r = tracks[t];
            ASSERT_EQ(dao ? DrvY3WriteNewTrackDO(ctx.get()) : DrvY3WriteNewTrack(ctx.get()), 0u) << t;
            std::vector<BYTE> run(16 * r.sourceBlockSize);
            for (DWORD done = 0; done < r.dataBlocks;) {
                const WORD n = static_cast<WORD>(std::min<DWORD>(16, r.dataBlocks - done));
                for (WORD i = 0; i < n; ++i) {
                    BYTE* b = run.data() + i * r.sourceBlockSize;
                    std::memset(b, 0x11 * (t + 1), r.sourceBlockSize);
                    plat::PutBe32(b, done + i);
                }
                ASSERT_EQ(dao ? DrvY3WriteContinueDO(ctx.get(), n, run.data())
                              : DrvY3WriteContinue(ctx.get(), n, run.data()),
                          0u);
                done += n;
            }
            ASSERT_EQ(dao ? DrvY3EndTrackDO(ctx.get()) : DrvY3EndTrack(ctx.get()), 0u) << t;
        }
    }
    std::unique_ptr<emurec::Drive> drive;
    EmuTransport transport;
    Context ctx;
    std::vector<SffTrackRow> tracks;
    NoSleep noSleep;
};


// Three audio tracks (the first and last with an ISRC, pauses of 150 and 75 blocks) and a
// catalogue number, written disc at once.
inline void WriteAudioDisc(Writer& w) {
    std::memcpy(w.AddTrack(0, 2352, 600, 150).isrc, "JPYAM9600001", 12);
    w.AddTrack(0, 2352, 450, 75);
    std::memcpy(w.AddTrack(0, 2352, 300).isrc, "JPYAM9600003", 12);
    w.Describe(0, 0);
    std::memcpy(w.ctx->writeDescription.catalogNumber, "4901234567894", 13);
    ASSERT_EQ(DrvY3Init(w.ctx.get()), 0u);
    ASSERT_EQ(DrvY3StartSessionDO(w.ctx.get()), 0u);
    EXPECT_EQ(w.ctx->nextWriteAddress, -150);
    w.WriteTracks(true);
    ASSERT_EQ(DrvY3EndSessionDO(w.ctx.get()), 0u);
}

}  // namespace legacytest

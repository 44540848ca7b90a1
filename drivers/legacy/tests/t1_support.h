// A scripted T1 writer: a blank disc whose first writable address is -150, lead-area sizes
// from EEh, and every data-out of WRITE(6)/(10) and E6h collected in order.
#pragma once

#include "drivers/legacy/t1/t1set.h"
#include "drivers/legacy/tests/legacy_support.h"
#include "platform/base/byteorder.h"

namespace legacytest {

struct T1Drive {
    explicit T1Drive(const char* vendor = "T.YUDEN", const char* product = "CD-WO EW-50")
        : ctx(&t, vendor, product) {
        // The function captures this, so a T1Drive must not be copied or moved once built.
        t.answer = [this](SffCommandBlock* b) -> DWORD {
            if (fail) {
                // Failures are decided before anything else, so a command that fails here adds
                // nothing to written.
                const DWORD rc = fail(b);
                if (rc != ~0u) return rc;
            }
            BYTE* d = static_cast<BYTE*>(b->data);
            // Clearing the whole answer first lets the cases below set just the bytes that matter;
            // a mode page other than 23h reads as zeros.
            if (b->direction == kSffDirIn || b->direction == kSffDirIn2) std::memset(d, 0, b->byteCount);
            switch (b->cdb[0]) {
                case 0x43: d[2] = 0; d[3] = 0; break;
                case 0x1A:
                    if (b->cdb[2] == 0x23) d[14] = 9, d[15] = 9;
                    break;
                // As an unsigned big-endian value -150 is FF FF FF 6A, stored from byte 1 on.
                case 0xE2: plat::PutBe32(d + 1, static_cast<DWORD>(-150)); break;
                case 0xEE: d[1] = leadIn, d[3] = leadOut; break;
                case 0x25: plat::PutBe32(d, capacity); break;
                case 0x0A:
                case 0x2A:
                case 0xE6: written.insert(written.end(), d, d + b->byteCount); break;
                default: break;
            }
            return 0;
        };
    }
    void Tracks(std::vector<SffTrackRow> rows) {
        tracks = std::move(rows);
        // The context points into the member vector, so a changed track list has to go through
        // this method again.
        ctx->trackTable = tracks.data();
        ctx->writeDescription.trackCount = static_cast<SHORT>(tracks.size());
        ctx->writeDescription.firstTrackNumber = 1;
    }
    std::vector<std::vector<BYTE>> Cdbs() const {
        std::vector<std::vector<BYTE>> out;
        for (const auto& s : t.log) out.push_back(s.cdb);
        return out;
    }
    // Counts nth from 0 among the commands with this opcode. Without a match it returns an empty
    // record, so a caller should check the size before indexing into it.
    const Sent& Find(BYTE opcode, int nth = 0) const {
        for (const auto& s : t.log)
            if (s.cdb[0] == opcode && nth-- == 0) return s;
        static Sent none;
        return none;
    }
    ScriptTransport t;
    Context ctx;
    std::vector<SffTrackRow> tracks;
    // Returning ~0u leaves the command to the normal answer; any other value, 0 included, ends it
    // with that result and no data.
    std::function<DWORD(SffCommandBlock*)> fail;
    std::vector<BYTE> written;
    BYTE leadIn = 10, leadOut = 7;
    DWORD capacity = 300000;
    NoSleep noSleep;
};

inline SffTrackRow T1Track(BYTE kind, WORD size, DWORD blocks, DWORD pregap = 0, BYTE flags = 0) {
    SffTrackRow r = {};
    r.trackKind = kind;
    r.sourceBlockSize = size;
    r.dataBlocks = blocks;
    r.pregap = pregap;
    r.controlFlags = flags;
    return r;
}

// Host blocks of a Mode 1 (2048) or Mode 2 (2336, sub-header first) track whose bytes name
// the block.
inline std::vector<BYTE> HostBlocks(const SffTrackRow& r, DWORD first, DWORD count, bool form2 = false) {
    std::vector<BYTE> data(DWORD(r.sourceBlockSize) * count, 0);
    for (DWORD i = 0; i < count; ++i) {
        BYTE* b = data.data() + i * r.sourceBlockSize;
        // The fill byte repeats every 64 blocks (block 70 gets 0x46, as block 6 does), so the full
        // block number written below is what tells them apart.
        std::memset(b, 0x40 + (first + i) % 64, r.sourceBlockSize);
        if (r.trackKind == 2) {
            std::memset(b, 0, 8);
            // The sub-header holds its four bytes twice, so the submode is set in both copies:
            // 0x20 marks Form 2, 0x08 data.
            b[2] = b[6] = form2 ? 0x20 : 0x08;
        }
        plat::PutBe32(b + (r.trackKind == 2 ? 8 : 0), first + i);
    }
    return data;
}

// A disc-at-once session of a Mode 1 track (2048-byte blocks, 150-block pre-gap) and a
// Mode 2 Form 1 track (2336-byte blocks, 150-block pre-gap), disc type 4.
inline void WriteDataDiscAtOnce(T1Drive& y) {
    y.Tracks({T1Track(1, 2048, 300, 150), T1Track(2, 2336, 200, 150)});
    y.ctx->writeDescription.writeMode = 0;
    y.ctx->writeDescription.discType = 4;
    std::memcpy(y.ctx->writeDescription.catalogNumber, "4988001234567", 13);
    // A failed ASSERT leaves just this helper, so a test that must stop as well has to check for a
    // fatal failure after the call.
    ASSERT_EQ(DrvT1Init(y.ctx.get()), 0u);
    ASSERT_EQ(DrvT1StartSessionDO(y.ctx.get()), 0u);
    DWORD done[2] = {0, 0};
    for (int t = 0; t < 2; ++t) {
        ASSERT_EQ(DrvT1WriteNewTrackDO(y.ctx.get()), 0u);
        const SffTrackRow& r = y.tracks[t];
        while (done[t] < r.dataBlocks) {
            // Both tracks divide evenly, into 12 and 8 writes; the minimum shortens the last write
            // for lengths that do not.
            const WORD n = static_cast<WORD>(std::min<DWORD>(25, r.dataBlocks - done[t]));
            std::vector<BYTE> data = HostBlocks(r, done[t], n);
            ASSERT_EQ(DrvT1WriteContinueDO(y.ctx.get(), n, data.data()), 0u);
            done[t] += n;
        }
        ASSERT_EQ(DrvT1EndTrackDO(y.ctx.get()), 0u);
    }
    ASSERT_EQ(DrvT1EndSessionDO(y.ctx.get()), 0u);
}

}  // namespace legacytest

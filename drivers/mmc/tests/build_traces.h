// Small scenarios on a scripted drive whose command traces tell the driver builds apart: each
// runs one step of the core under the build the test program carries and reports what the
// step sent, so each build's tests hold their own expectations for the same scenarios.
#pragma once

#include <cstring>

#include "drivers/mmc/core/sff_cdwrite.h"
#include "drivers/mmc/core/sff_dvdram.h"
#include "drivers/mmc/core/sff_dvdwrite.h"
#include "drivers/mmc/core/sff_packet.h"
#include "drivers/mmc/tests/test_support.h"

namespace mmctest {

// A scripted drive of a type and product whose GET CONFIGURATION reports `profile` as
// current; the driver does not sleep while the scenario runs.
struct BuildScenario {
    FakeDrive drive;
    std::unique_ptr<DrvSffContext> ctx;
    BuildScenario(DWORD type, const char* product, WORD profile) {
        SffSetSleepHook(+[](DWORD) {});
        ctx = TypedContext(&drive, type, product);
        drive.on[0x46] = [profile](SffCommandBlock*, BYTE* d, DWORD n) {
            return Answer(d, n, {0, 0, 0, 8, 0, 0, static_cast<BYTE>(profile >> 8), static_cast<BYTE>(profile)});
        };
    }
    ~BuildScenario() { SffSetSleepHook(nullptr); }
    size_t Count(BYTE opcode) const { return drive.Of(opcode).size(); }
    // MODE SENSE answers a write-parameters page holding 05h and 0Ah in bytes 3 and 4.
    void AnswerWritePage() {
        drive.on[0x5A] = [](SffCommandBlock*, BYTE* d, DWORD n) {
            Bytes page(72, 0);
            page[8] = 0x05;
            page[9] = 0x32;
            page[8 + 3] = 0x05;
            page[8 + 4] = 0x0A;
            return Answer(d, n, page);
        };
    }
};

// The CTL/ADR byte of track 1's entry in the cue sheet of a data track whose row allows
// copying (its 20h bit is the copy bit).
inline BYTE CueTrackControl(DWORD type, const char* product) {
    BuildScenario s(type, product, 0x09);
    SffTrackRow row{};
    row.trackKind = 1;
    row.controlFlags = 0x08;
    row.sourceBlockSize = 2048;
    row.dataBlocks = 600;
    s.ctx->trackTable = &row;
    s.ctx->writeDescription.trackCount = 1;
    s.ctx->writeDescription.firstTrackNumber = 1;
    if (SffSendCueSheet(s.ctx.get(), 0, 0) != 0) return 0xFF;
    const auto sheets = s.drive.OutOf(0x5D);
    if (sheets.size() != 1 || sheets[0].size() < 16) return 0xFF;
    return sheets[0][8];  // behind the lead-in entry
}

// Bytes 3 and 4 of the track-at-once page set around the first-write-address question (the
// drive's own page holds 05h and 0Ah there); FFFFh when nothing was sent.
inline WORD TaoQuestionPageBytes(DWORD type, const char* product) {
    BuildScenario s(type, product, 0x09);
    s.AnswerWritePage();
    BYTE saved[72] = {};
    SffSwapTaoWriteParams(s.ctx.get(), saved, 1);
    const auto pages = s.drive.OutOf(0x55);
    if (pages.empty() || pages[0].size() < 13) return 0xFFFF;
    return static_cast<WORD>(pages[0][8 + 3] << 8 | pages[0][8 + 4]);
}

// MODE SELECTs sent while the first write address of a CD-R is asked (two when the page is
// set and put back).
inline size_t FirstWriteAddressPages(DWORD type, const char* product) {
    BuildScenario s(type, product, 0x09);
    s.AnswerWritePage();
    DWORD address = 0;
    DrvSFFGetFirstWriteAddress(s.ctx.get(), &address);
    return s.Count(0x55);
}

// Write-parameters pages (page 05h) sent by the session start of a DVD-RAM.
inline size_t DvdRamStartWritePages(DWORD type, const char* product) {
    BuildScenario s(type, product, 0x12);
    s.ctx->writeState = 1;
    SffStartSessionDvdRam(s.ctx.get());
    size_t pages = 0;
    for (const Bytes& out : s.drive.OutOf(0x55)) pages += out.size() > 8 && (out[8] & 0x3F) == 0x05;
    return pages;
}

// READ DISC INFORMATION commands of a DVD completion wait whose first TEST UNIT READY succeeds.
inline size_t DvdWaitDiscInfoReads(DWORD type, const char* product) {
    BuildScenario s(type, product, 0x11);
    SffWaitDvdDone(s.ctx.get(), 0);
    return s.Count(0x51);
}

// How the packet test looked at the disc: 'D' through disc information, 'P' through the PMA,
// '-' not at all.
inline char PacketTestWay(DWORD type, const char* product, WORD profile) {
    BuildScenario s(type, product, profile);
    WORD flag = 0;
    DrvSFFIsPacket(s.ctx.get(), &flag);
    if (s.Count(0x51)) return 'D';
    for (const Bytes& cdb : s.drive.Of(0x43))
        if ((cdb[2] & 0x0F) == 3) return 'P';
    return '-';
}

}  // namespace mmctest

// Changer and audio-play operations: the current slot and magazine of a CD changer, loading
// and unloading a slot with the waits that follow, and audio played through the drive's own
// output with its current position.
#include "drivers/mmc/mmccdr/mmccdr.h"
#include "platform/scsi/sense.h"

using namespace mmccdr;

namespace {

constexpr BYTE kMediumTypeNoMagazine = 0x71;
constexpr BYTE kAscNoMedium = 0x3A;
constexpr DWORD kChangerPause = 300;  // ms between reads once the changer settled
constexpr DWORD kMovingPause = 100;   // ms between reads while a disc moves
constexpr int kMovingReads = 600;     // bound of the moving wait (about a minute)
constexpr int kReadyPolls = 300;      // TEST UNIT READY polls (about 90 seconds)
constexpr DWORD kReadyPause = 300;

// The changer-state field of a MECHANISM STATUS header: 1 loading, 2 unloading.
BYTE ChangerState(const BYTE* header) { return static_cast<BYTE>((header[0] >> 5) & 0x03); }

}  // namespace

DWORD DrvMMC_CHGGetPrevSlot(DrvSffContext* ctx, WORD* slot) {
    if (slot) *slot = 0;
    if (!ctx) return 0;
    BYTE header[8] = {};
    if (SffCmdMechanismStatus(&ctx->command, header, sizeof(header)) == 0 && slot)
        *slot = header[0] & 0x1F;
    return 0;
}

DWORD DrvMMC_CHGMagazineReady(DrvSffContext* ctx, WORD* ready) {
    if (!ctx) return kSffErrHostAdapter;
    if (ready) *ready = 1;
    BYTE header[4] = {};
    DWORD rc = SffCmdModeSense6(&ctx->command, 0x3F, header, sizeof(header));
    if (ready && (rc != 0 || header[1] == kMediumTypeNoMagazine)) *ready = 0;
    return rc;
}

DWORD DrvMMC_CHGSlotInOut(DrvSffContext* ctx, int slot, int load) {
    if (!ctx) return kSffErrHostAdapter;
    SffCommandBlock* block = &ctx->command;
    const DWORD result = load ? SffCmdLoadUnloadCd(block, 0, 0x03, static_cast<BYTE>(slot))
                              : SffCmdLoadUnloadCd(block, 0, 0x02, 0);

    // Wait for the changer while it reports a disc moving; a changer that cannot report goes
    // straight on to the readiness polls. Reading the status again at once, without end, would
    // hold the caller in a busy loop behind a changer that never settles: the reads pause and
    // are bounded.
    for (int reads = 0; reads < kMovingReads; ++reads) {
        BYTE header[8] = {};
        if (SffCmdMechanismStatus(block, header, sizeof(header)) != 0) break;
        const BYTE state = ChangerState(header);
        if (state != 1 && state != 2) {
            SffSleep(kChangerPause);
            break;
        }
        if (SffLoopTick(ctx)) return result;
        SffSleep(kMovingPause);
    }

    // Wait for the drive: ready, or no disc in the slot.
    for (int poll = 0; poll < kReadyPolls; ++poll) {
        const DWORD rc = SffCmdTestUnitReady(block);
        if (rc == 0) break;
        if (rc == kSffErrCheckCondition && plat::scsi::SenseAsc(block->senseBuffer) == kAscNoMedium) break;
        if (SffLoopTick(ctx)) break;
        SffSleep(kReadyPause);
    }
    return result;
}

DWORD DrvMMC_CHGSlotMove(DrvSffContext* ctx, int slot) {
    if (!ctx) return kSffErrHostAdapter;
    // Two readiness tests clear a pending unit attention.
    SffCmdTestUnitReady(&ctx->command);
    SffCmdTestUnitReady(&ctx->command);
    return DrvMMC_CHGSlotInOut(ctx, slot, 1);
}

DWORD DrvMMCPlay(DrvSffContext* ctx, DWORD start, DWORD length) {
    if (!ctx) return kSffErrHostAdapter;
    return mmccdr::SffCmdPlayAudio(&ctx->command, start, length);
}

DWORD DrvMMCStop(DrvSffContext* ctx) {
    if (!ctx) return kSffErrHostAdapter;
    return SffCmdStopPlayScan(&ctx->command);
}

DWORD DrvMMCPauseResume(DrvSffContext* ctx, int resume) {
    if (!ctx) return kSffErrHostAdapter;
    return SffCmdPauseResume(&ctx->command, resume ? 1 : 0);
}

DWORD DrvMMCCurrentPos(DrvSffContext* ctx, BYTE* track, BYTE* minute, BYTE* second, BYTE* frame,
                       BYTE* audioStatus) {
    if (!ctx) return kSffErrHostAdapter;
    BYTE reply[16] = {};
    // Current position (format 1) in minutes, seconds and frames, with the Q sub-channel.
    DWORD rc = SffCmdReadSubChannel(&ctx->command, 0x02, 0x40, 0x01, 0, reply, sizeof(reply));
    if (rc) return rc;
    if (track) *track = reply[6];
    if (minute) *minute = reply[13];
    if (second) *second = reply[14];
    if (frame) *frame = reply[15];
    if (audioStatus) *audioStatus = reply[1];
    return 0;
}

// Changer and audio-play operations on a scripted drive: the current slot, the magazine,
// loading and unloading with the waits that follow, and playing audio.
#include "drivers/mmc/mmccdr/tests/support.h"

using namespace cdrtest;

namespace {

Bytes MechanismHeader(BYTE slot, BYTE changerState) {
    Bytes h(8, 0);
    h[0] = static_cast<BYTE>((changerState & 3) << 5 | (slot & 0x1F));
    return h;
}

TEST(CdrChanger, CurrentSlotFromTheMechanismStatus) {
    FakeDrive drive;
    drive.on[0xBD] = [](SffCommandBlock*, BYTE* data, DWORD length) {
        return Answer(data, length, MechanismHeader(5, 0));
    };
    auto ctx = Drive(&drive, 35);
    WORD slot = 99;
    EXPECT_EQ(DrvMMC_CHGGetPrevSlot(ctx.get(), &slot), 0u);
    EXPECT_EQ(slot, 5);
    ASSERT_EQ(drive.sent.size(), 1u);
    EXPECT_EQ(drive.sent[0], (Bytes{0xBD, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0}));

    // A drive that rejects the command: slot 0, still success.
    drive.on[0xBD] = [](SffCommandBlock* b, BYTE*, DWORD) { return SenseAnswer(b, 5, 0x20, 0); };
    slot = 99;
    EXPECT_EQ(DrvMMC_CHGGetPrevSlot(ctx.get(), &slot), 0u);
    EXPECT_EQ(slot, 0);
}

TEST(CdrChanger, MagazineReadyByTheMediumTypeOfTheModeHeader) {
    const struct {
        BYTE mediumType;
        bool fails;
        WORD ready;
        DWORD result;
    } cases[] = {{0x00, false, 1, 0},
                 {0x71, false, 0, 0},
                 {0x70, false, 1, 0},
                 {0x00, true, 0, kSffErrCheckCondition}};
    for (const auto& c : cases) {
        FakeDrive drive;
        drive.on[0x1A] = [c](SffCommandBlock* b, BYTE* data, DWORD length) {
            if (c.fails) return SenseAnswer(b, 5, 0x24, 0);
            return Answer(data, length, Bytes{3, c.mediumType, 0, 0});
        };
        auto ctx = Drive(&drive, 35);
        WORD ready = 7;
        EXPECT_EQ(DrvMMC_CHGMagazineReady(ctx.get(), &ready), c.result);
        EXPECT_EQ(ready, c.ready);
        EXPECT_EQ(drive.sent[0], (Bytes{0x1A, 0, 0x3F, 0, 4, 0}));
    }
}

TEST(CdrChanger, LoadWaitsForTheChangerAndThenTheDrive) {
    NoSleep quiet;
    FakeDrive drive;
    int statusReads = 0;
    drive.on[0xBD] = [&](SffCommandBlock*, BYTE* data, DWORD length) {
        ++statusReads;
        return Answer(data, length,
                      MechanismHeader(3, statusReads < 4 ? 1 : 0));  // loading, then idle
    };
    int readyPolls = 0;
    drive.on[0x00] = [&](SffCommandBlock* b, BYTE*, DWORD) {
        return ++readyPolls < 3 ? SenseAnswer(b, 2, 0x04, 0x01) : DWORD{0};
    };
    auto ctx = Drive(&drive, 35);
    static int rounds;
    rounds = 0;
    ctx->loopCallback = [](DWORD_PTR user) { rounds += static_cast<int>(user); };
    ctx->loopUser = 1;
    EXPECT_EQ(DrvMMC_CHGSlotInOut(ctx.get(), 3, 1), 0u);
    EXPECT_EQ(rounds, 3 + 2);  // once per round of each wait
    const auto loads = drive.Of(0xA6);
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0], (Bytes{0xA6, 0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0}));
    EXPECT_EQ(statusReads, 4);
    EXPECT_EQ(readyPolls, 3);
    // The moving wait pauses between its reads; the settled changer and each failed poll
    // pause 300 ms.
    EXPECT_EQ(NoSleep::slept, 3u * 100 + 300 + 2u * 300);

    // Unloading: no slot, LoUnlo only.
    DrvMMC_CHGSlotInOut(ctx.get(), 3, 0);
    EXPECT_EQ(drive.Of(0xA6).back(), (Bytes{0xA6, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(CdrChanger, WaitsAreBoundedAndTheLoadResultStands) {
    NoSleep quiet;
    // The load fails, the changer reports "loading" for ever, the drive never gets ready.
    FakeDrive drive;
    drive.on[0xA6] = [](SffCommandBlock* b, BYTE*, DWORD) { return SenseAnswer(b, 2, 0x3A, 0); };
    drive.on[0xBD] = [](SffCommandBlock*, BYTE* data, DWORD length) {
        return Answer(data, length, MechanismHeader(1, 1));
    };
    drive.on[0x00] = [](SffCommandBlock* b, BYTE*, DWORD) { return SenseAnswer(b, 2, 0x04, 0x01); };
    auto ctx = Drive(&drive, 35);
    EXPECT_EQ(DrvMMC_CHGSlotInOut(ctx.get(), 1, 1), kSffErrCheckCondition);
    EXPECT_GT(drive.Of(0xBD).size(), 1u);
    EXPECT_LE(drive.Of(0xBD).size(), 600u);
    EXPECT_EQ(drive.Of(0x00).size(), 300u);

    // A drive that rejects MECHANISM STATUS goes straight on to the ready polls; the
    // successful load's result stands although the drive never becomes ready.
    FakeDrive plain;
    plain.on[0xBD] = [](SffCommandBlock* b, BYTE*, DWORD) { return SenseAnswer(b, 5, 0x20, 0); };
    plain.on[0x00] = [](SffCommandBlock* b, BYTE*, DWORD) { return SenseAnswer(b, 2, 0x04, 0x01); };
    auto ctx2 = Drive(&plain, 35);
    NoSleep::slept = 0;
    EXPECT_EQ(DrvMMC_CHGSlotInOut(ctx2.get(), 2, 1), 0u);
    EXPECT_EQ(plain.Of(0xBD).size(), 1u);
    EXPECT_EQ(plain.Of(0x00).size(), 300u);
    EXPECT_EQ(NoSleep::slept, 300u * 300);

    // An empty slot ends the ready polls at once.
    plain.on[0x00] = [](SffCommandBlock* b, BYTE*, DWORD) { return SenseAnswer(b, 2, 0x3A, 0); };
    plain.sent.clear();
    EXPECT_EQ(DrvMMC_CHGSlotInOut(ctx2.get(), 2, 1), 0u);
    EXPECT_EQ(plain.Of(0x00).size(), 1u);
}

TEST(CdrChanger, TheCallerEndsTheWaitsAndTheLoadResultStands) {
    NoSleep quiet;
    FakeDrive drive;
    drive.on[0x00] = [](SffCommandBlock* b, BYTE*, DWORD) { return SenseAnswer(b, 2, 0x04, 0x01); };
    auto ctx = Drive(&drive, 35);
    ctx->loopCallback = [](DWORD_PTR user) {
        reinterpret_cast<DrvSffContext*>(user)->cancelRequested = 1;
    };
    ctx->loopUser = reinterpret_cast<DWORD_PTR>(ctx.get());
    EXPECT_EQ(DrvMMC_CHGSlotInOut(ctx.get(), 1, 1), 0u);
    EXPECT_EQ(drive.Of(0x00).size(), 1u);
    EXPECT_EQ(ctx->cancelRequested, 0u);
}

TEST(CdrChanger, SlotMoveClearsAUnitAttentionFirst) {
    NoSleep quiet;
    FakeDrive drive;
    auto ctx = Drive(&drive, 35);
    EXPECT_EQ(DrvMMC_CHGSlotMove(ctx.get(), 4), 0u);
    ASSERT_GE(drive.sent.size(), 3u);
    EXPECT_EQ(drive.sent[0][0], 0x00);
    EXPECT_EQ(drive.sent[1][0], 0x00);
    EXPECT_EQ(drive.sent[2], (Bytes{0xA6, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}));
}

TEST(CdrAudio, PlayLengthChoosesTheCommand) {
    const struct {
        DWORD length;
        Bytes cdb;
    } cases[] = {
        {65535, {0x45, 0, 0x00, 0x01, 0x02, 0x03, 0, 0xFF, 0xFF, 0}},
        {65536, {0xA5, 0, 0x00, 0x01, 0x02, 0x03, 0x00, 0x01, 0x00, 0x00, 0, 0}},
        {0, {0x45, 0, 0x00, 0x01, 0x02, 0x03, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        FakeDrive drive;
        auto ctx = Drive(&drive, 35);
        EXPECT_EQ(DrvMMCPlay(ctx.get(), 0x00010203, c.length), 0u);
        ASSERT_EQ(drive.sent.size(), 1u);
        EXPECT_EQ(drive.sent[0], c.cdb);
    }
}

TEST(CdrAudio, StopPauseResumeAndTheirResults) {
    FakeDrive drive;
    auto ctx = Drive(&drive, 35);
    EXPECT_EQ(DrvMMCStop(ctx.get()), 0u);
    EXPECT_EQ(DrvMMCPauseResume(ctx.get(), 0), 0u);
    EXPECT_EQ(DrvMMCPauseResume(ctx.get(), 7), 0u);
    ASSERT_EQ(drive.sent.size(), 3u);
    EXPECT_EQ(drive.sent[0], (Bytes{0x4E, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(drive.sent[1], (Bytes{0x4B, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(drive.sent[2], (Bytes{0x4B, 0, 0, 0, 0, 0, 0, 0, 1, 0}));
    drive.on[0x4B] = [](SffCommandBlock* b, BYTE*, DWORD) { return SenseAnswer(b, 5, 0x2C, 0); };
    EXPECT_EQ(DrvMMCPauseResume(ctx.get(), 1), kSffErrCheckCondition);
}

TEST(CdrAudio, CurrentPositionToEachGivenOutput) {
    FakeDrive drive;
    drive.on[0x42] = [](SffCommandBlock*, BYTE* data, DWORD length) {
        Bytes reply(16, 0);
        reply[1] = 0x11;  // playing
        reply[6] = 4;     // track
        reply[13] = 2;
        reply[14] = 30;
        reply[15] = 74;
        return Answer(data, length, reply);
    };
    auto ctx = Drive(&drive, 35);
    BYTE track = 0, minute = 0, second = 0, frame = 0, status = 0;
    EXPECT_EQ(DrvMMCCurrentPos(ctx.get(), &track, &minute, &second, &frame, &status), 0u);
    EXPECT_EQ(track, 4);
    EXPECT_EQ(minute, 2);
    EXPECT_EQ(second, 30);
    EXPECT_EQ(frame, 74);
    EXPECT_EQ(status, 0x11);
    EXPECT_EQ(drive.sent[0], (Bytes{0x42, 0x02, 0x40, 0x01, 0, 0, 0, 0, 16, 0}));

    // All outputs null: the command still goes out and its result comes back.
    drive.on[0x42] = [](SffCommandBlock* b, BYTE*, DWORD) { return SenseAnswer(b, 5, 0x24, 0); };
    EXPECT_EQ(DrvMMCCurrentPos(ctx.get(), nullptr, nullptr, nullptr, nullptr, nullptr),
              kSffErrCheckCondition);
    EXPECT_EQ(drive.sent.size(), 2u);
    // Nothing is written on failure.
    track = 77;
    DrvMMCCurrentPos(ctx.get(), &track, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(track, 77);
}

}  // namespace

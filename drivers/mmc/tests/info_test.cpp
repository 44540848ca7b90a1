// Medium, track and area information on the emulated recorder (a blank CD-R, a closed audio
// CD, a two-session CD, blank and partly written DVD-R) and the drive-type rules of the free
// area and the first write address.
#include <gtest/gtest.h>

#include "drivers/mmc/tests/emu_support.h"
#include "platform/base/byteorder.h"

using namespace mmctest;

namespace {

constexpr DWORD kCdR80Free = 359849;     // free blocks of the recorder's blank 80-minute CD-R
constexpr DWORD kDvdRCapacity = 2298496;  // the recorder's single-layer DVD-R
constexpr const char* kPathC = "XR-W2080";          // type 11: track lengths to the next TOC entry
constexpr const char* kPathB = "CQ8060A";           // type 3: track lengths from the track size
constexpr const char* kDvdWriter = "DVD RW AD-5190A";  // type 160

SffMediaInfo3 MediaInfo(EmuDrive& d, BYTE request = 0, DWORD* rc = nullptr) {
    SffMediaInfo3 m;
    std::memset(&m, 0xEE, sizeof(m));  // every field but the request flags is output
    m.requestFlags = request;
    DWORD r = DrvSFFGetMediaInfo3(d.ctx.get(), &m);
    if (rc) *rc = r;
    EXPECT_EQ(m.requestFlags, request);
    return m;
}

SffTrackInfo3 TrackInfo(EmuDrive& d, WORD track, BYTE request = 0) {
    SffTrackInfo3 t;
    std::memset(&t, 0xEE, sizeof(t));
    t.requestFlags = request;
    EXPECT_EQ(DrvSFFGetTrackInfo3(d.ctx.get(), track, &t), 0u) << "track " << track;
    EXPECT_EQ(t.requestFlags, request);
    return t;
}

TEST(SffMediumInfo, BlankCdR) {
    for (const char* product : {"EMU RECORDER", kPathC}) {
        SCOPED_TRACE(product);
        EmuDrive d(product);
        d.drive->LoadBlank(emurec::MediumKind::CdR);
        const SffMediaInfo3 m = MediaInfo(d);
        EXPECT_EQ(m.recordValid, 1u);
        EXPECT_EQ(m.mediumPresent, 1u);
        EXPECT_EQ(m.writable, 1u);
        EXPECT_EQ(m.noFreeSpace, 0u);
        EXPECT_EQ(m.multiSession, 0u);
        EXPECT_EQ(m.rewritable, 0u);
        EXPECT_EQ(m.discKind, 0u);
        EXPECT_EQ(m.sessionCount, 0u);
        EXPECT_EQ(m.recordedTrackCount, 0u);
        EXPECT_EQ(m.freeBlocks, kCdR80Free);
        EXPECT_EQ(m.totalBlocks, kCdR80Free);
        EXPECT_EQ(m.resultFlags, kSffMediaComplete);
        EXPECT_EQ(m.reserved20 | m.reserved32 | m.lastSessionOpen, 0u);
        EXPECT_EQ(m.mediaCatalogNumber[0], 0);

        SffMediaInfo small;
        std::memset(&small, 0xEE, sizeof(small));
        small.requestFlags = 0;
        ASSERT_EQ(DrvSFFGetMediaInfo(d.ctx.get(), &small), 0u);
        EXPECT_EQ(small.status, 2u);
        WORD first = 9, last = 9, tracks = 9, sessions = 9;
        EXPECT_EQ(DrvSFFGetFirstTrackNo(d.ctx.get(), &first, &last), 0u);
        EXPECT_EQ(first, 1u);  // the empty last session takes its track away; READ TOC fails
        EXPECT_EQ(last, 0u);
        EXPECT_EQ(DrvSFFGetNumTrack(d.ctx.get(), &tracks), 0u);
        EXPECT_EQ(tracks, 0u);
        DWORD nwa = 99;
        EXPECT_EQ(DrvSFFGetFirstWriteAddress(d.ctx.get(), &nwa), 0u);
        EXPECT_EQ(nwa, 0u);
        (void)sessions;
    }
}

TEST(SffMediumInfo, ClosedAudioCd) {
    EmuDrive d(kPathC);
    WriteAudioCd(*d.drive);
    SffMediaInfo3 m = MediaInfo(d);
    EXPECT_EQ(m.noFreeSpace, 1u);
    EXPECT_EQ(m.writable, 0u);
    EXPECT_EQ(m.discKind, 0u);
    EXPECT_EQ(m.sessionCount, 1u);
    EXPECT_EQ(m.recordedTrackCount, 2u);
    EXPECT_EQ(m.freeBlocks, 0u);
    EXPECT_EQ(m.totalBlocks, 1200u);  // the lead-out start
    EXPECT_EQ(std::string(m.mediaCatalogNumber, 13), kCatalog);
    EXPECT_EQ(m.resultFlags, kSffMediaComplete | kSffMediaHasCatalog);

    // Without the catalogue question and the capacity.
    d.drive->ClearLog();
    m = MediaInfo(d, kSffMediaNoCatalog | kSffMediaNoCapacity);
    EXPECT_EQ(m.totalBlocks, 0u);
    EXPECT_EQ(m.mediaCatalogNumber[0], 0);
    EXPECT_EQ(m.resultFlags, kSffMediaComplete);
    for (const auto& e : d.Sent(0x42)) EXPECT_EQ(e.cdb[3], 3) << "only the ISRC of the probed track";

    SffMediaInfo small = {};
    ASSERT_EQ(DrvSFFGetMediaInfo(d.ctx.get(), &small), 0u);
    EXPECT_EQ(small.status, 1u);
    EXPECT_EQ(std::string(small.mediaCatalogNumber, 13), kCatalog);
    SffMediaInfo2 second = {};
    second.requestFlags = kSffMediaNoCatalog;
    ASSERT_EQ(DrvSFFGetMediaInfo2(d.ctx.get(), &second), 0u);
    EXPECT_EQ(second.requestFlags, kSffMediaNoCatalog);
    SffMediaInfo3 head;
    std::memcpy(&head, second.head, sizeof(second.head));
    EXPECT_EQ(head.noFreeSpace, 1u);
    EXPECT_EQ(head.mediaCatalogNumber[0], 0);

    // Audio tracks: dataMode 15 from the probe, control and ADR of the TOC, the ISRC of track
    // 1, lengths to the next TOC entry (the pre-gap of track 2 counts to track 1).
    SffTrackInfo3 t1 = TrackInfo(d, 1);
    EXPECT_EQ(t1.trackNumber, 1u);
    EXPECT_EQ(t1.trackStart, 0u);
    EXPECT_EQ(t1.trackLength, 750u);
    EXPECT_EQ(t1.sessionNumber, 1u);
    EXPECT_EQ(t1.dataMode, 15u);
    EXPECT_EQ(t1.adr, 1u);
    EXPECT_EQ(t1.control, 0u);
    EXPECT_EQ(t1.layoutCode, 9u);
    EXPECT_EQ(std::string(t1.isrc, 12), kIsrc);
    SffTrackInfo3 t2 = TrackInfo(d, 2);
    EXPECT_EQ(t2.trackStart, 750u);
    EXPECT_EQ(t2.trackLength, 450u);
    EXPECT_EQ(t2.isrc[0], 0);
    EXPECT_EQ(TrackInfo(d, 1, kSffTrackNoIsrc).isrc[0], 0);

    SffTrackInfo small1;
    std::memset(&small1, 0xEE, sizeof(small1));
    small1.requestFlags = 0;
    ASSERT_EQ(DrvSFFGetTrackInfo(d.ctx.get(), 1, &small1), 0u);
    EXPECT_EQ(small1.trackKind, 0u);
    EXPECT_EQ(small1.trackLength, 750u);
    EXPECT_EQ(small1.sessionNumber, 1u);
    EXPECT_EQ(std::string(small1.isrc, 12), kIsrc);
    EXPECT_EQ(small1.reserved22, 0u);

    // Audio blocks come back whole, 2352 bytes each.
    std::vector<BYTE> audio(4 * 2352);
    ASSERT_EQ(DrvSFFReadCDDA(d.ctx.get(), 0, 750, 4, audio.data()), 0u);
    EXPECT_EQ(plat::GetBe32(&audio[0]), 750u);
    EXPECT_EQ(plat::GetBe32(&audio[3 * 2352]), 753u);
    WORD size = 0;
    DrvSFFGetIOBlockSize(d.ctx.get(), &size);
    EXPECT_EQ(size, 2352u);
    EXPECT_EQ(DrvSFFReadCDDA(d.ctx.get(), 2, 0, 0, nullptr), 0u);
}

TEST(SffMediumInfo, TwoSessionCdOnBothLengthPaths) {
    for (const char* product : {kPathC, kPathB}) {
        SCOPED_TRACE(product);
        EmuDrive d(product);
        WriteTwoSessionCd(*d.drive);
        const SffMediaInfo3 m = MediaInfo(d);
        EXPECT_EQ(m.sessionCount, 2u);
        EXPECT_EQ(m.multiSession, 1u);
        EXPECT_EQ(m.recordedTrackCount, 2u);
        EXPECT_EQ(m.discKind, 1u);  // the last session starts with a Mode 1 track
        EXPECT_EQ(m.noFreeSpace, 1u);
        EXPECT_EQ(m.totalBlocks, kSecondSessionStart + 102);

        // Track 1 ends at its lead-out: the gap to session 2 (11400 blocks) is not its own.
        SffTrackInfo3 t1 = TrackInfo(d, 1);
        EXPECT_EQ(t1.trackLength, 302u);
        EXPECT_EQ(t1.sessionNumber, 1u);
        EXPECT_EQ(t1.dataMode, 1u);
        EXPECT_EQ(t1.control, 4u);
        SffTrackInfo3 t2 = TrackInfo(d, 2);
        EXPECT_EQ(t2.trackStart, kSecondSessionStart);
        EXPECT_EQ(t2.trackLength, 102u);
        EXPECT_EQ(t2.sessionNumber, 2u);
        WORD sessions = 0;
        EXPECT_EQ(DrvSFFGetNumSession(d.ctx.get(), &sessions), 0u);
        EXPECT_EQ(sessions, 2u);
    }
}

TEST(SffMediumInfo, AppendableCdReportsTheNextSession) {
    EmuDrive d(kPathC);
    WriteTwoSessionCd(*d.drive, false);
    const DWORD leadOut = kSecondSessionStart + 102;
    const DWORD next = leadOut + 6900;
    DWORD nwa = 0, free = 0, all = 0;
    EXPECT_EQ(DrvSFFGetFirstWriteAddress(d.ctx.get(), &nwa), 0u);
    EXPECT_EQ(nwa, next);
    EXPECT_EQ(DrvSFFGetFreeArea(d.ctx.get(), &free), 0u);
    EXPECT_EQ(free, kCdR80Free - next);
    DWORD multi = 0;
    EXPECT_EQ(DrvSFFGetFreeAreaMultiSes(d.ctx.get(), &multi), 0u);
    EXPECT_EQ(multi, free);
    EXPECT_EQ(DrvSFFGetAllArea(d.ctx.get(), &all), 0u);
    EXPECT_EQ(all, leadOut + free);
    const SffMediaInfo3 m = MediaInfo(d);
    EXPECT_EQ(m.writable, 1u);
    EXPECT_EQ(m.freeBlocks, free);
    EXPECT_EQ(m.totalBlocks, all);
}

TEST(SffMediumInfo, DvdRBlankAndPartlyWritten) {
    EmuDrive d(kDvdWriter);
    d.drive->LoadBlank(emurec::MediumKind::DvdR);
    SffMediaInfo3 m = MediaInfo(d);
    EXPECT_EQ(m.recordValid, 1u);
    EXPECT_EQ(m.mediumPresent, 1u);
    EXPECT_EQ(m.discKind, 0u);
    EXPECT_EQ(m.noFreeSpace, 0u);
    EXPECT_EQ(m.recordedTrackCount, 0u);
    EXPECT_EQ(m.sessionCount, 0u);
    EXPECT_EQ(m.freeBlocks, kDvdRCapacity);
    EXPECT_EQ(m.totalBlocks, kDvdRCapacity);
    EXPECT_EQ(static_cast<BYTE>(m.mediaCatalogNumber[0]), 0x20);  // disc information byte 7
    EXPECT_EQ(m.mediaCatalogNumber[1], 0x11);                     // profile 0011h, low byte first
    EXPECT_EQ(m.mediaCatalogNumber[2], 0x00);
    EXPECT_EQ(m.resultFlags, kSffMediaComplete);
    DWORD nwa = 99;
    EXPECT_EQ(DrvSFFGetFirstWriteAddress(d.ctx.get(), &nwa), 0u);
    EXPECT_EQ(nwa, 0u);

    WritePartDvdR(*d.drive);
    rectest::Host h = d.Host();
    const DWORD next = plat::GetBe32(&h.TrackInfo(2).data[8]);
    ASSERT_GT(next, 1000u);
    m = MediaInfo(d);
    EXPECT_EQ(m.discKind, 1u);
    EXPECT_EQ(m.recordedTrackCount, 1u);  // the open track of the new session is not counted
    EXPECT_EQ(m.sessionCount, 1u);
    EXPECT_EQ(m.multiSession, 0u);
    EXPECT_EQ(m.totalBlocks, kDvdRCapacity);
    EXPECT_EQ(m.freeBlocks, kDvdRCapacity - next);
    EXPECT_EQ(m.noFreeSpace, 0u);
    EXPECT_EQ(DrvSFFGetFirstWriteAddress(d.ctx.get(), &nwa), 0u);
    EXPECT_EQ(nwa, next);
    DWORD end = 0;
    EXPECT_EQ(DrvSFFGetFreeAreaDVDmR(d.ctx.get(), &end), 0u);
    EXPECT_EQ(end, kDvdRCapacity);

    SffTrackInfo3 t1 = TrackInfo(d, 1);
    EXPECT_EQ(t1.trackStart, 0u);
    EXPECT_EQ(t1.trackLength, plat::GetBe32(&h.TrackInfo(1).data[24]));
    EXPECT_GE(t1.trackLength, 1000u);
    EXPECT_EQ(t1.sessionNumber, 1u);
    EXPECT_EQ(t1.dataMode, 1u);
    EXPECT_EQ(t1.layoutCode, 9u);
    EXPECT_EQ(t1.fixedPacketSize, 16u);
    SffTrackInfo3 t2 = TrackInfo(d, 2);
    EXPECT_EQ(t2.trackStart, next);
    EXPECT_EQ(t2.freeBlocks, kDvdRCapacity - next);
    EXPECT_EQ(t2.sessionNumber, 2u);
}

TEST(SffFreeArea, DriveTypeRulesOnABlankCdR) {
    // Audio-master recording maps an 80-minute disc to its audio capacity; the drive's own
    // write-parameters page is back after the question.
    {
        EmuDrive d("CRW-F1E");  // type 101
        d.drive->LoadBlank(emurec::MediumKind::CdR);
        rectest::Host h = d.Host();
        const auto before = h.In({0x5A, 0, 0x05, 0, 0, 0, 0, 0, 60, 0}, 60).data;
        DWORD free = 0;
        EXPECT_EQ(DrvSFFGetFreeArea(d.ctx.get(), &free), 0u);
        EXPECT_EQ(free, kCdR80Free);
        d.ctx->amMode = 1;
        EXPECT_EQ(DrvSFFGetFreeArea(d.ctx.get(), &free), 0u);
        EXPECT_EQ(free, 305850u);
        EXPECT_EQ(d.Sent(0x55).size(), 4u) << "a track-at-once page for each question, then the old one";
        EXPECT_EQ(h.In({0x5A, 0, 0x05, 0, 0, 0, 0, 0, 60, 0}, 60).data, before);
    }
    {
        EmuDrive d("DVD-RAM UJ-815");  // type 134: two more blocks on a blank disc
        d.drive->LoadBlank(emurec::MediumKind::CdR);
        DWORD free = 0;
        EXPECT_EQ(DrvSFFGetFreeArea(d.ctx.get(), &free), 0u);
        EXPECT_EQ(free, kCdR80Free + 2);
    }
    {
        EmuDrive d("CDRW/DVD SM-304B");  // type 40: no track, no question
        d.drive->LoadBlank(emurec::MediumKind::CdR);
        d.drive->ClearLog();
        DWORD nwa = 7;
        EXPECT_EQ(DrvSFFGetFirstWriteAddress(d.ctx.get(), &nwa), 0u);
        EXPECT_EQ(nwa, 0u);
        EXPECT_TRUE(d.Sent(0x52).empty());
    }
}

TEST(SffFreeArea, FailuresAndInvalidAddresses) {
    FakeDrive fake;
    auto ctx = TypedContext(&fake, kSffUnknownDriveType, "");
    // A next writable address with its top bit set is no address.
    fake.on[0x52] = [](SffCommandBlock*, BYTE* d, DWORD n) {
        return Answer(d, n, {0, 26, 1, 1, 0, 4, 0x4F, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
    };
    DWORD nwa = 5;
    EXPECT_EQ(DrvSFFGetFirstWriteAddress(ctx.get(), &nwa), 0u);
    EXPECT_EQ(nwa, 0u);
    // A failing page read leaves the drive's page alone: nothing is written back.
    FakeDrive pageless;
    auto typed = TypedContext(&pageless, 4, "CDD2000");  // type 4 swaps the page
    pageless.on[0x5A] = [](SffCommandBlock*, BYTE*, DWORD) { return DWORD{kSffErrCheckCondition}; };
    pageless.on[0x51] = [](SffCommandBlock*, BYTE* d, DWORD n) { return Answer(d, n, {0, 32, 0x0E}); };
    DWORD free = 9;
    EXPECT_EQ(DrvSFFGetFreeArea(typed.get(), &free), 0u);
    EXPECT_EQ(free, 0u);  // a complete disc
    EXPECT_TRUE(pageless.Of(0x55).empty());
}

TEST(SffMediumInfo, MissingRecordsAreRefused) {
    EmuDrive d;
    EXPECT_EQ(DrvSFFGetMediaInfo3(d.ctx.get(), nullptr), kSffErrHostAdapter);
    EXPECT_EQ(DrvSFFGetTrackInfo3(nullptr, 1, nullptr), kSffErrHostAdapter);
}

}  // namespace

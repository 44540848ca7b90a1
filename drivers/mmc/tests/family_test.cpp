// DVD-RAM, HD DVD and DDCD on the emulated recorder and on scripted drives: each family
// written and read back, the commands that make each family what it is, DVD-RAM protection,
// checks, quick erase and full format, HD DVD speeds, DDCD detection and free area, blanking
// progress and the cancel of a driver wait.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <unistd.h>

#include "drivers/mmc/core/sff_cdwrite.h"
#include "drivers/mmc/core/sff_ddcd.h"
#include "drivers/mmc/core/sff_dvdram.h"
#include "drivers/mmc/core/sff_dvdwrite.h"
#include "drivers/mmc/core/sff_hddvd.h"
#include "drivers/mmc/tests/emu_support.h"
#include "platform/base/byteorder.h"
#include "platform/base/wintime.h"
#include "platform/scsi/sense.h"

namespace mmctest {
namespace {

using emurec::MediumKind;

// Installed as the driver's sleep hook, it returns at once, so a wait that polls for many rounds
// ends without real time passing.
void NoSleep(DWORD) {}

// The sleep hook is set through a free function and not per context, so it must be removed after
// each test. Tests that only compute a value use plain TEST and do not need the fixture.
class Family : public ::testing::Test {
protected:
    void SetUp() override { SffSetSleepHook(&NoSleep); }
    void TearDown() override { SffSetSleepHook(nullptr); }
};

// The driver on an emulated recorder of a given product whose long operations end quickly.
struct Emu {
    // The order of these members matters: they are destroyed in reverse, so the context goes
    // first, then the transport it points to, then the device and the drive below them.
    std::shared_ptr<emurec::Drive> drive;
    std::shared_ptr<plat::scsi::Device> device;
    std::unique_ptr<SffDeviceTransport> transport;
    std::unique_ptr<DrvSffContext> ctx;
    // The product string determines the driveType that the driver settles on, which the tests
    // assert right after construction: "DVD RW AD-5910A" gives 160 and "CD-RW  CRX200E" gives 45.
    // The profile has to be complete before the drive is built from it.
    explicit Emu(const char* product, int steps = 1, bool highDensityCd = false) {
        emurec::DriveProfile p = emurec::DriveProfile::AllMedia();
        p.product = product;
        p.progressSteps = steps;
        p.highDensityCd = highDensityCd;
        drive = std::make_shared<emurec::Drive>(p);
        device = emurec::MakeDevice(drive, emurec::InfoFor(*drive, "emu0"));
        transport = std::make_unique<SffDeviceTransport>(device);
        ctx = NewContext(transport.get());
        transport->Attach(&ctx->command, false);
        // Initialisation comes last because it works through the context, which must already be
        // joined to its transport.
        DrvSFFInit(ctx.get());
    }
    // Gives direct access to the same emulated drive without going through the driver. Tests use
    // it to prepare a disc and to read back what the driver left there.
    rectest::Host Host() { return rectest::Host{*drive}; }
    // The commands the drive refused, with their sense, for failure messages.
    std::string Refused() const {
        std::string out;
        // Status 2 is CHECK CONDITION, the status that comes with sense data.
        for (const auto& e : drive->Log())
            if (e.status == 2) out += Hex(e.cdb) + " -> " + Hex({e.senseKey, e.asc, e.ascq}) + "\n";
        return out;
    }
    // Returns copies in the order sent, counting from the last ClearLog. Tests therefore clear the
    // log after loading the medium, so that only the operation under test is counted.
    std::vector<emurec::LogEntry> Sent(uint8_t opcode) const {
        std::vector<emurec::LogEntry> out;
        for (const auto& e : drive->Log())
            if (!e.cdb.empty() && e.cdb[0] == opcode) out.push_back(e);
        return out;
    }
    // The saved image begins with `source`.
    void ExpectSaved(const std::vector<BYTE>& source) {
        // The process id in the name keeps test processes that run at the same time from
        // overwriting each other's image.
        const auto path = std::filesystem::temp_directory_path() / ("family_" + std::to_string(getpid()) + ".iso");
        // A failed ASSERT here leaves only this helper; the calling test carries on.
        ASSERT_TRUE(drive->SaveIso(path.string()));
        std::ifstream in(path, std::ios::binary);
        // The extra parentheses around the first argument keep this from being parsed as a
        // function declaration.
        std::vector<BYTE> saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::filesystem::remove(path);
        // The size check must come before the comparison, because std::equal walks the whole
        // source length through the saved bytes. A longer image is accepted; only its beginning is
        // compared.
        ASSERT_GE(saved.size(), source.size());
        EXPECT_TRUE(std::equal(source.begin(), source.end(), saved.begin())) << "the image differs from the source";
    }
};

// The pattern depends on the block address and starts at 0 here, so a block that lands at the
// wrong place shows up as a difference and not only as a missing one.
std::vector<BYTE> Source(DWORD blocks) { return rectest::Pattern(0, blocks, 2048); }

// Writes `data` as one Mode 1 track through the track-at-once operations.
DWORD WriteTao(DrvSffContext* ctx, const std::vector<BYTE>& data, BYTE trackFlags = 0, DWORD writeMode = 1,
               DWORD speedCode = 255) {
    // The division drops an incomplete last block, so data should be a whole number of 2048-byte
    // blocks.
    const DWORD blocks = static_cast<DWORD>(data.size() / 2048);
    // The row and the work buffer below live only as long as this call, and the context merely
    // points to them. That is why both pointers are cleared at the end on success and failure
    // alike.
    SffTrackRow row{};
    row.trackKind = 1;
    row.sourceBlockSize = 2048;
    row.dataBlocks = blocks;
    row.trackFlags = trackFlags;
    std::vector<BYTE> work(32 * 2048);
    ctx->writeDescription.writeMode = writeMode;
    ctx->writeDescription.discType = 5;
    ctx->writeDescription.trackCount = 1;
    ctx->trackTable = &row;
    ctx->workBuffer = work.data();
    ctx->workBufferSize = static_cast<DWORD>(work.size());
    ctx->writeSettings.speedCode = speedCode;
    ctx->writeState = 1;
    // The write call takes a pointer to non-const data, so it is given a copy and the caller's
    // source stays as it was for the later comparison.
    std::vector<BYTE> copy = data;
    DWORD rc = DrvSFFStartSession(ctx);
    if (!rc) rc = DrvSFFWriteNewTrack(ctx);
    // Runs hold at most 32 blocks, the size of the work buffer. With 100 blocks the runs are 32,
    // 32, 32 and 4. Once rc is non-zero the loop and the closing steps are skipped and that first
    // error is returned.
    for (DWORD a = 0; !rc && a < blocks; a += 32)
        rc = DrvSFFWriteContinue(ctx, static_cast<WORD>(blocks - a < 32 ? blocks - a : 32),
                                 copy.data() + static_cast<size_t>(a) * 2048);
    if (!rc) rc = DrvSFFEndTrack(ctx);
    if (!rc) rc = DrvSFFEndSession(ctx);
    ctx->trackTable = nullptr;
    ctx->workBuffer = nullptr;
    return rc;
}

// ---- Writing each family ------------------------------------------------------------------------

TEST_F(Family, EachDvdFamilyIsWrittenAndReadBack) {
    // 100 is a multiple of neither 16 nor 32, so every family also has to cope with a short last
    // run.
    const DWORD blocks = 100;
    struct Case {
        const char* name;
        MediumKind kind;
        // What the family's steps must have sent.
        std::function<void(Emu&)> check;
    };
    // Collects the close function from byte 2 of each CLOSE TRACK/SESSION, in the order sent. The
    // comparisons below therefore check the sequence as well as the set: {1, 2, 6} fails if the
    // session is closed before the track.
    auto closes = [](Emu& e) {
        std::vector<int> fns;
        for (const auto& c : e.Sent(0x5B)) fns.push_back(c.cdb[2] & 7);
        return fns;
    };
    // A FORMAT UNIT parameter list is a 4-byte header and an 8-byte descriptor, and the format
    // type sits in the upper six bits of byte 8. A byte of 54h gives 54h >> 2 = 15h. Lists shorter
    // than 12 bytes carry no descriptor and are passed over.
    auto formatTypes = [](Emu& e) {
        std::vector<int> types;
        for (const auto& c : e.Sent(0x04))
            if (c.dataOut.size() >= 12) types.push_back(c.dataOut[8] >> 2);
        return types;
    };
    const Case cases[] = {
        {"DVD-RAM", MediumKind::DvdRam,
         [&](Emu& e) {
             EXPECT_TRUE(closes(e).empty()) << "no track or session is closed";
             EXPECT_TRUE(e.Sent(0x53).empty()) << "no track is reserved";
             std::vector<int> verify;  // page 00h byte 2 of each MODE SELECT of it
             for (const auto& c : e.Sent(0x55))
                 if (c.dataOut.size() >= 12 && c.dataOut[8] == 0x00 && c.dataOut[9] == 0x02)
                     verify.push_back(c.dataOut[10]);
             EXPECT_EQ(verify, (std::vector<int>{0x20, 0x00})) << "verify as set (off), and on at the end";
         }},
        {"HD DVD-R", MediumKind::HdDvdR, [&](Emu& e) { EXPECT_EQ(closes(e), (std::vector<int>{1, 2, 6})); }},
        {"HD DVD-RW", MediumKind::HdDvdRw,
         [&](Emu& e) {
             EXPECT_EQ(formatTypes(e), (std::vector<int>{0x15})) << "quick format of a blank disc";
             EXPECT_EQ(closes(e), (std::vector<int>{2}));
         }},
        {"HD DVD-R DL", MediumKind::HdDvdRDl,
         [&](Emu& e) {
             const auto boundary = e.Sent(0xBF);
             // ASSERT ends only this lambda, but it still protects the index into the vector on
             // the next lines.
             ASSERT_EQ(boundary.size(), 1u);
             EXPECT_EQ(boundary[0].cdb[7], 0x20);
             // The structure data has a 4-byte header and 4 further bytes before the boundary
             // address, hence offset 8. The value must match what the driver's own function gives
             // for the same block count.
             EXPECT_EQ(plat::GetBe32(boundary[0].dataOut.data() + 8), SffHdDvdLayerBoundary(blocks));
             EXPECT_TRUE(e.Sent(0x53).empty()) << "no track is reserved";
             EXPECT_EQ(formatTypes(e), (std::vector<int>{0x17})) << "the closing format";
             EXPECT_EQ(closes(e), (std::vector<int>{1, 6}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new drive and context, so neither the medium nor any driver state
        // carries over from the family before.
        Emu emu("DVD RW AD-5910A");
        ASSERT_EQ(emu.ctx->driveType, 160u);
        emu.drive->LoadBlank(c.kind);
        emu.drive->ClearLog();
        const std::vector<BYTE> source = Source(blocks);
        ASSERT_EQ(WriteDvdDao(emu.ctx.get(), source), 0u) << emu.Refused();
        c.check(emu);
        emu.ExpectSaved(source);
    }
}

TEST_F(Family, DdcdTakesItsOwnPathOnlyInTheDdcdRecorder) {
    const struct {
        const char* product;
        DWORD type;
        bool ddcdPage;
    } cases[] = {{"CD-RW  CRX200E", 45, true}, {"CD-RW  CRX120E", 16, false}};
    // Both recorders hold the same kind of disc. Only the type-45 drive may send page 05h with
    // length byte 34h and mark the medium as DDCD; the type-16 drive uses the ordinary path, and
    // its image must still equal the source.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.product);
        Emu emu(c.product);
        ASSERT_EQ(emu.ctx->driveType, c.type);
        emu.drive->LoadBlank(MediumKind::DdcdR);
        emu.drive->ClearLog();
        const std::vector<BYTE> source = Source(64);
        ASSERT_EQ(WriteTao(emu.ctx.get(), source), 0u) << emu.Refused();
        bool sawDdcdPage = false;
        for (const auto& s : emu.Sent(0x55))
            sawDdcdPage = sawDdcdPage || (s.dataOut.size() > 10 && s.dataOut[8] == 0x05 && s.dataOut[9] == 0x34);
        EXPECT_EQ(sawDdcdPage, c.ddcdPage);
        EXPECT_EQ(emu.ctx->ddcdMedium, c.ddcdPage ? 1u : 0u);
        emu.ExpectSaved(source);
    }
}

// The high-density CD mode of a drive listing profile 81h, switched on: a blank CD-R is
// formatted for the mode and written by the DVD routines with the page's high-density block
// type. Write type 2 stamps the disc with the local time and reserves the track; write type 1
// does neither and closes the session. Both stream with the write size of the speed code and
// cycle the tray at the end.
TEST_F(Family, HdBurnWritesABlankCdR) {
    const DWORD blocks = 100;
    const struct {
        const char* name;
        DWORD writeMode, speedCode, writeSize;
        bool stamped;
    } cases[] = {{"write type 2", 0, 255, 2700, true}, {"write type 1", 1, 16, 900, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Emu emu("CRD-BPDV3", 1, true);
        ASSERT_EQ(emu.ctx->driveType, 153u);
        emu.drive->LoadBlank(MediumKind::CdR);
        // The mode is switched on before the log is cleared, so the commands this sends do not
        // enter the counts below, such as the single MODE SELECT.
        ASSERT_EQ(DrvSFFSetHDBurn(emu.ctx.get(), 1), 0u);
        emu.drive->ClearLog();
        const std::vector<BYTE> source = Source(blocks);
        // The clock is read on both sides of the write, so the stamp on the disc can be checked
        // against a range without knowing the exact second.
        SYSTEMTIME before{}, after{};
        GetLocalTime(&before);
        ASSERT_EQ(WriteTao(emu.ctx.get(), source, 0, c.writeMode, c.speedCode), 0u) << emu.Refused();
        GetLocalTime(&after);
        EXPECT_EQ(emu.ctx->hdBurnMode, 1u);
        EXPECT_TRUE(emu.drive->GetMedium().highDensity);
        EXPECT_TRUE(emu.drive->GetMedium().complete);
        emu.ExpectSaved(source);

        const auto pages = emu.Sent(0x55);
        ASSERT_EQ(pages.size(), 1u);
        // The write parameters page follows the 8-byte mode header, so 8 + 4 is page byte 4, the
        // data block type.
        EXPECT_EQ(pages[0].dataOut[8 + 4], 0x88) << "high-density block type";
        // The low four bits of page byte 2 are the write type. The driver's writeMode 0 becomes
        // write type 2, and writeMode 1 becomes write type 1.
        EXPECT_EQ(pages[0].dataOut[8 + 2] & 0x0F, c.writeMode == 1 ? 1 : 2);
        size_t tocs = 0;  // the session start's READ TOC of 28 bytes (format 0)
        // The condition adds 1 or 0. Other READ TOC commands may occur, and only a format 0
        // request with an allocation length of 28 in bytes 7 and 8 is counted.
        for (const auto& t : emu.Sent(0x43)) tocs += (t.cdb[2] & 0x0F) == 0 && plat::GetBe16(&t.cdb[7]) == 28;
        EXPECT_EQ(tocs, 1u);
        const auto formats = emu.Sent(0x04);
        ASSERT_EQ(formats.size(), 1u) << "the blank disc is formatted";
        // Format code 1 with the format data bit (10h) clear: no parameter list goes with this
        // format, unlike the 11h of the DVD-RAM full format.
        EXPECT_EQ(formats[0].cdb[1], 0x01);

        const auto streams = emu.Sent(0xB6);
        ASSERT_EQ(streams.size(), 2u) << "at session start and at track start";
        for (const auto& d : streams) {
            ASSERT_EQ(d.dataOut.size(), 28u);
            EXPECT_EQ(plat::GetBe32(&d.dataOut[4]), 0u);
            // The end address in the streaming descriptor is the block count itself, 100 here, and
            // not the last block's address, 99.
            EXPECT_EQ(plat::GetBe32(&d.dataOut[8]), blocks);
            EXPECT_EQ(plat::GetBe32(&d.dataOut[20]), c.writeSize);
        }
        const auto stamps = emu.Sent(0xBF);
        ASSERT_EQ(stamps.size(), c.stamped ? 1u : 0u);
        if (c.stamped) {
            EXPECT_EQ(stamps[0].cdb[7], 0x0F);
            ASSERT_EQ(stamps[0].dataOut.size(), 22u);
            // The length field does not count its own two bytes: 22 bytes of data give 20. Behind
            // the first 8 bytes follow the 14 digits of the stamp, year first.
            EXPECT_EQ(plat::GetBe16(&stamps[0].dataOut[0]), 20u);
            const std::string stamp(stamps[0].dataOut.begin() + 8, stamps[0].dataOut.end());
            // Fixed widths with leading zeros, from year down to second, make the order of the
            // strings the order of the times. Both comparisons below allow equality, since the
            // whole write can fall within one second.
            auto digits = [](const SYSTEMTIME& t) {
                char b[32];
                std::snprintf(b, sizeof(b), "%04d%02d%02d%02d%02d%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                              t.wSecond);
                return std::string(b);
            };
            EXPECT_LE(digits(before), stamp) << "the local time of the write";
            EXPECT_LE(stamp, digits(after));
            EXPECT_EQ(emu.drive->GetMedium().timestamp, stamp);
        }
        EXPECT_EQ(emu.Sent(0x53).size(), c.stamped ? 1u : 0u) << "RESERVE TRACK";
        std::vector<int> closes;
        for (const auto& e : emu.Sent(0x5B)) closes.push_back(e.cdb[2] & 7);
        EXPECT_EQ(closes, c.writeMode == 1 ? std::vector<int>{2} : std::vector<int>{});
        std::vector<int> tray;
        for (const auto& e : emu.Sent(0x1B)) tray.push_back(e.cdb[4]);
        // Byte 4 of START STOP UNIT is 02h to eject and 03h to load again, so the order of the two
        // values matters.
        EXPECT_EQ(tray, (std::vector<int>{0x02, 0x03})) << "the tray is cycled";
    }
}

TEST(HdBurn, WriteSizeFollowsTheSpeedCode) {
    // The rows sit on both sides of each step: the upper limits 16, 128 and 1024 still belong to
    // the smaller size, and the next code takes the larger one. Code 255 therefore falls in the
    // 2700 range and code 16 in the 900 range, as the writing test expects.
    const struct {
        DWORD code, size;
    } cases[] = {{1, 900}, {16, 900}, {17, 1800}, {128, 1800}, {129, 2700}, {1024, 2700}, {1025, 3600}};
    for (const auto& c : cases) {
        DrvSffContext ctx{};
        ctx.writeSettings.speedCode = c.code;
        EXPECT_EQ(SffHdBurnWriteSize(&ctx), c.size) << c.code;
    }
}

// ---- DDCD on a scripted drive ----------------------------------------------------------------------

TEST_F(Family, DdcdDetectionPageAndFreeArea) {
    {
        FakeDrive drive;
        drive.on[0x43] = [](SffCommandBlock*, BYTE* data, DWORD length) { return Answer(data, length, {0, 2, 0, 0}); };
        auto ctx = TypedContext(&drive, 45, "CD-RW  CRX200E");
        // Starts at a value the function would not return, so the 0 below proves that the result
        // was written.
        DWORD ddcd = 9;
        EXPECT_EQ(DrvSFFIsDDCD(ctx.get(), &ddcd), 0u);
        EXPECT_EQ(ddcd, 0u);
        EXPECT_EQ(drive.Of(0x43).size(), 1u) << "a short ATIP is not read again";
    }
    {
        FakeDrive drive;
        drive.on[0x43] = [](SffCommandBlock*, BYTE* data, DWORD length) {
            // Length 26 plus the two bytes of the field itself makes a full 28-byte answer. Byte 4
            // is 58h, which has bit 08h set, and the caller receives 8 and not 1, so callers must
            // test for non-zero.
            return Answer(data, length, {0, 26, 0, 0, 0x58, 0x80});
        };
        auto ctx = TypedContext(&drive, 45, "CD-RW  CRX200E");
        DWORD ddcd = 0;
        EXPECT_EQ(DrvSFFIsDDCD(ctx.get(), &ddcd), 0u);
        EXPECT_EQ(ddcd, 8u) << "the bit itself";
    }
    {
        FakeDrive drive;
        auto ctx = TypedContext(&drive, 45, "CD-RW  CRX200E");
        SffTrackRow row{};
        row.trackFlags = 0x01;
        ctx->trackTable = &row;
        ctx->writeDescription.trackCount = 1;
        ctx->writeDescription.keepOpen = 1;
        ctx->writeSettings.testWrite = 1;
        EXPECT_EQ(SffSetDdcdWriteParams(ctx.get(), 0), 0u);
        // at(0) throws when no MODE SELECT was sent, which fails the test instead of reading a
        // vector that is empty.
        const Bytes page = drive.OutOf(0x55).at(0);
        ASSERT_EQ(page.size(), 60u);
        // Page byte 2 is 11h: the test-write bit 10h with write type 1. Byte 3 is D4h: C0h, which
        // allows a next session as keepOpen asks, with the copy bit 10h and track mode 4.
        EXPECT_EQ(Hex(Bytes(page.begin() + 8, page.begin() + 17)),
                  Hex({0x05, 0x34, 0x11, 0xD4, 0x0A, 0x00, 0x00, 0x00, 0x20}));
    }
    {
        // Lead-out start 80:00:00 in disc information bytes 20-23, the next track at 1000.
        FakeDrive drive;
        drive.on[0x51] = [](SffCommandBlock*, BYTE* data, DWORD length) {
            Bytes info(30, 0);
            info[2] = 0x01;
            info[21] = 80;
            return Answer(data, length, info);
        };
        drive.on[0x52] = [](SffCommandBlock*, BYTE* data, DWORD length) {
            Bytes track(28, 0);
            track[10] = 0x03;
            track[11] = 0xE8;
            return Answer(data, length, track);
        };
        auto ctx = TypedContext(&drive, 45, "CD-RW  CRX200E");
        DWORD free = 0;
        EXPECT_EQ(SffGetCdFreeBlocks(ctx.get(), &free), 0u);
        // One minute is 60 * 75 = 4500 blocks, so 80 minutes are 360000. Taking off 54019 and the
        // track start at 1000 leaves 304981 free blocks.
        EXPECT_EQ(free, 80u * 4500 - 54019 - 1000);
    }
}

// ---- DVD-RAM -------------------------------------------------------------------------------------------

TEST_F(Family, DvdRamWriteProtection) {
    {
        Emu emu("DVD RW AD-5910A");
        emu.drive->LoadBlank(MediumKind::DvdPlusRw);
        emu.drive->ClearLog();
        EXPECT_EQ(DrvSFFIsDVDRamHardProtect(emu.ctx.get()), 0u);
        EXPECT_TRUE(emu.Sent(0xAD).empty()) << "not a DVD-RAM: nothing asked";
    }
    // Bit 04h wins over bit 02h: 06h gives 1, just as 04h alone does, and 2 is answered only when
    // 02h stands alone.
    const struct {
        BYTE bits;
        DWORD answer;
    } cases[] = {{0x00, 0}, {0x02, 2}, {0x04, 1}, {0x06, 1}};
    for (const auto& c : cases) {
        Emu emu("DVD RW AD-5910A");
        emu.drive->LoadBlank(MediumKind::DvdRam);
        emu.drive->SetRamProtect(c.bits);
        EXPECT_EQ(DrvSFFIsDVDRamHardProtect(emu.ctx.get()), c.answer) << int(c.bits);
    }
    Emu emu("DVD RW AD-5910A");
    emu.drive->LoadBlank(MediumKind::DvdRam);
    std::vector<BYTE> block(2048, 0x11);
    // The steps below depend on each other. Setting the soft protection makes the protection query
    // answer 2 and the write check fail; clearing it brings back 0 and lets the same check pass on
    // the same block.
    ASSERT_EQ(DrvSFFDVDRamCheckOpen(emu.ctx.get()), 0u);
    EXPECT_EQ(DrvSFFIsDVDRamSoftProtect(emu.ctx.get(), 1), 0u);
    EXPECT_EQ(DrvSFFIsDVDRamHardProtect(emu.ctx.get()), 2u);
    EXPECT_EQ(DrvSFFDVDRamCheck(emu.ctx.get(), 0, 1, block.data(), 0), kSffErrCheckCondition);
    EXPECT_EQ(plat::scsi::SenseKey(emu.ctx->command.senseBuffer), 7) << "write protected";
    EXPECT_EQ(DrvSFFIsDVDRamSoftProtect(emu.ctx.get(), 0), 0u);
    EXPECT_EQ(DrvSFFIsDVDRamHardProtect(emu.ctx.get()), 0u);
    EXPECT_EQ(DrvSFFDVDRamCheck(emu.ctx.get(), 0, 1, block.data(), 0), 0u);
}

TEST_F(Family, DvdRamChecksWriteAndVerifyRuns) {
    Emu emu("DVD RW AD-5910A");
    emu.drive->LoadBlank(MediumKind::DvdRam);
    emu.drive->ClearLog();
    ASSERT_EQ(DrvSFFDVDRamCheckOpen(emu.ctx.get()), 0u);
    const auto page = emu.Sent(0x55).at(0).dataOut;
    EXPECT_EQ(Hex(Bytes(page.begin() + 8, page.begin() + 12)), Hex({0x00, 0x02, 0x20, 0x00})) << "verify off";

    std::vector<BYTE> run = rectest::Pattern(7, 16, 2048);
    emu.drive->ClearLog();
    // The 16-block buffer is written three times in a row, at 1000, 1016 and 1032, and not once as
    // 48 blocks.
    ASSERT_EQ(DrvSFFDVDRamCheckEx(emu.ctx.get(), 1000, 16, run.data(), 3), 0u);
    std::vector<std::string> order;
    for (const auto& e : emu.drive->Log())
        if (e.cdb[0] == 0x2A || e.cdb[0] == 0x2F)
            order.push_back(Hex({e.cdb[0], BYTE(plat::GetBe32(e.cdb.data() + 2) - 1000), BYTE(plat::GetBe16(e.cdb.data() + 7))}));
    EXPECT_EQ(order, (std::vector<std::string>{"2A 00 10", "2A 10 10", "2A 20 10", "2F 00 10", "2F 10 10",
                                               "2F 20 10"}));
    rectest::Host h = emu.Host();
    for (int64_t at : {1000, 1016, 1032}) {
        const auto read = h.Read10(at, 16);
        ASSERT_TRUE(read.Good());
        EXPECT_EQ(read.data, run) << at;
    }

    emu.drive->ClearLog();
    EXPECT_EQ(DrvSFFDVDRamCheck(emu.ctx.get(), 2000, 16, run.data(), 1), 0u);
    EXPECT_EQ(emu.Sent(0x2A).at(0).cdb[1], 0x08) << "forced unit access";
    EXPECT_EQ(emu.Sent(0x2F).at(0).cdb[9], 0x40);
    EXPECT_TRUE(emu.Sent(0x2E).empty());

    emu.drive->ClearLog();
    // A medium error (sense 3/11/00) on VERIFY. The run is written again with WRITE AND VERIFY,
    // yet the call still returns the check condition, so the caller learns of the bad run.
    emu.drive->GetScript().AddFailure(0x2F, 1, {3, 0x11, 0x00});
    EXPECT_EQ(DrvSFFDVDRamCheck(emu.ctx.get(), 2000, 16, run.data(), 1), kSffErrCheckCondition);
    EXPECT_EQ(emu.Sent(0x2E).size(), 1u) << "the failed run is written again with verification";
    EXPECT_EQ(DrvSFFDVDRamCheckClose(emu.ctx.get(), 0), 0u);
}

// A DVD-RAM session written behind a UDF volume already on the disc: the volume's anchor at
// 256 names a descriptor sequence at 32 whose partition runs from 257 for `length` blocks,
// and the volume's last block, just behind the partition, holds its closing anchor.
TEST_F(Family, DvdRamSessionStartsBehindTheVolumeAlreadyThere) {
    // Builds a 2048-byte UDF descriptor: identifier at 0, CRC at 8, CRC length at 10, contents
    // from 16. The contents must be filled in before the CRC is taken, because it covers the 496
    // bytes from offset 16.
    auto tagged = [](WORD id, const std::function<void(std::vector<BYTE>&)>& fill) {
        std::vector<BYTE> b(2048, 0);
        plat::PutLe16(&b[0], id);
        fill(b);
        plat::PutLe16(&b[10], 496);
        plat::PutLe16(&b[8], SffCrc16(b.data() + 16, 496));
        return b;
    };
    // The start is the first 16-block boundary strictly beyond the closing anchor: (closing / 16 +
    // 1) * 16. For 288 that is 19 * 16 = 304, and for 357 it is 23 * 16 = 368. Rounding up alone
    // would give 288 in the first row and overwrite the anchor.
    const struct {
        DWORD length;  // of the partition
        DWORD start;   // where the new session must begin
    } cases[] = {
        {31, 304},   // the closing anchor at 288, on a 16-block boundary: the next one
        {100, 368},  // the closing anchor at 357: the boundary behind it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        Emu emu("DVD RW AD-5910A");
        emu.drive->LoadBlank(MediumKind::DvdRam);
        rectest::Host h = emu.Host();
        const DWORD closing = 257 + c.length;
        // The anchor holds the length of the descriptor sequence in bytes at 16 and its first
        // block at 20, so the sequence covers blocks 32 to 47.
        const auto anchor = tagged(2, [](std::vector<BYTE>& b) {
            plat::PutLe32(&b[16], 16 * 2048);
            plat::PutLe32(&b[20], 32);
        });
        const auto partition = tagged(5, [&](std::vector<BYTE>& b) {
            plat::PutLe32(&b[188], 257);
            plat::PutLe32(&b[192], c.length);
        });
        // The partition descriptor goes to the third block of the sequence; blocks 32 and 33 are
        // not written, so it has to be found by searching the sequence.
        ASSERT_TRUE(h.Write10(34, 1, partition).Good());
        ASSERT_TRUE(h.Write10(256, 1, anchor).Good());
        ASSERT_TRUE(h.Write10(257, c.length, rectest::Pattern(257, c.length, 2048)).Good());
        ASSERT_TRUE(h.Write10(closing, 1, anchor).Good());

        // The medium record counts the free blocks from where the new session will start
        // (its total less the start and one, as for a session at the track length less one).
        SffMediaInfo3 medium{};
        ASSERT_EQ(SffGetDvdMediaInfo(emu.ctx.get(), &medium), 0u);
        EXPECT_EQ(medium.freeBlocks, medium.totalBlocks - c.start - 1);

        const std::vector<BYTE> source = Source(40);
        emu.drive->ClearLog();
        ASSERT_EQ(WriteDvdDao(emu.ctx.get(), source), 0u) << emu.Refused();
        EXPECT_EQ(h.Read10(closing, 1).data, anchor) << "the volume's last block is kept";
        EXPECT_EQ(h.Read10(closing - 1, 1).data, rectest::Pattern(closing - 1, 1, 2048));
        const auto writes = emu.Sent(0x2A);
        ASSERT_FALSE(writes.empty());
        // The very first write must already go to the new start, which shows that nothing is put
        // in front of it. The source is read back from there, since the image as a whole still
        // begins with the old volume.
        EXPECT_EQ(plat::GetBe32(writes.front().cdb.data() + 2), c.start);
        EXPECT_EQ(h.Read10(c.start, 40).data, source);
    }
}

TEST_F(Family, DvdRamQuickEraseKeepsOnlyTheMarkedDescriptorPair) {
    for (const bool marked : {true, false}) {
        SCOPED_TRACE(marked ? "marked" : "plain");
        Emu emu("DVD RW AD-5910A");
        emu.drive->LoadBlank(MediumKind::DvdRam);
        rectest::Host h = emu.Host();
        const int64_t last = emu.drive->GetMedium().formattedBlocks - 1;
        // Fills more than the 320 blocks that the erase clears, so that block 320 has known
        // contents to prove where the erase stops.
        ASSERT_TRUE(h.Write10(0, 400, rectest::Pattern(0, 400, 2048)).Good());
        ASSERT_TRUE(h.Write10(last, 1, rectest::Pattern(last, 1, 2048)).Good());
        // The body is filled with 33h, which the expected descriptor does not contain. A marked
        // descriptor is thus shown to be built anew, with only its type, identifier, version and
        // mark, and not merely left in place.
        std::vector<uint8_t> pvd(2048, 0x33);
        pvd[0] = 1;
        std::memcpy(pvd.data() + 1, "CD001", 5);
        // The mark B2h at byte 883 is the only difference between the two runs and decides whether
        // blocks 16 and 17 hold descriptors or zeros afterwards.
        pvd[883] = marked ? 0xB2 : 0x00;
        ASSERT_TRUE(h.Write10(16, 1, pvd).Good());

        SffTrackRow callerRow{};
        emu.ctx->trackTable = &callerRow;
        ASSERT_EQ(DrvSFFBlank(emu.ctx.get(), 1, 0), 0u);
        EXPECT_EQ(emu.ctx->eraseProgress, 100u);
        EXPECT_EQ(emu.ctx->trackTable, nullptr) << "the erase leaves no track table behind";
        std::vector<uint8_t> zeros(2048, 0), first(2048, 0), second(2048, 0);
        first[0] = 1;
        std::memcpy(first.data() + 1, "CD001", 5);
        first[6] = 1;
        first[883] = 0xB2;
        // Type FFh is the volume descriptor set terminator, the block that must follow the primary
        // descriptor at 16.
        second[0] = 0xFF;
        std::memcpy(second.data() + 1, "CD001", 5);
        second[6] = 1;
        for (int64_t a = 0; a < 320; ++a) {
            // In the marked run block 16 must be the new primary descriptor and block 17 the
            // terminator. Every other block up to 319, and all of them in the plain run, must be
            // zero.
            const auto& want = marked && a == 16 ? first : marked && a == 17 ? second : zeros;
            ASSERT_EQ(h.Read10(a, 1).data, want) << a;
        }
        EXPECT_EQ(h.Read10(last, 1).data, zeros) << "the last block";
        EXPECT_EQ(h.Read10(320, 1).data, rectest::Pattern(320, 1, 2048)) << "beyond the erased area";
    }
}

// A scripted DVD-RAM drive for the full format: GET PERFORMANCE with the given speeds and
// a format list with the given descriptor types after the current one.
void ServeFormat(FakeDrive& drive, DWORD readSpeed, DWORD writeSpeed, std::vector<BYTE> types) {
    // The captures are copies, because the handler is called long after this function's parameters
    // are gone.
    drive.on[0xAC] = [=](SffCommandBlock*, BYTE* data, DWORD length) {
        Bytes b(24, 0);
        // The length does not count its own four bytes: an 8-byte header and one 16-byte
        // descriptor make 24, so 20. Speeds are stored big-endian in the low two bytes of their
        // fields; 2770 is 0AD2h and becomes 0Ah, D2h.
        b[3] = 20;
        b[8 + 6] = 0x0F;  // end block 0FFFh
        b[8 + 7] = 0xFF;
        b[8 + 10] = static_cast<BYTE>(readSpeed >> 8);
        b[8 + 11] = static_cast<BYTE>(readSpeed);
        b[8 + 14] = static_cast<BYTE>(writeSpeed >> 8);
        b[8 + 15] = static_cast<BYTE>(writeSpeed);
        return Answer(data, length, b);
    };
    drive.on[0x23] = [=](SffCommandBlock*, BYTE* data, DWORD length) {
        // Byte 3 is the length of the descriptors: 8 for the current one and 8 for each type, so
        // two types give 24. The count must match what is appended below.
        Bytes b = {0, 0, 0, static_cast<BYTE>(8 + 8 * types.size()), 0, 0x22, 0x1C, 0x20, 0x02, 0, 0x08, 0};
        for (BYTE t : types) {
            const Bytes d = {0x00, 0x22, 0x1C, 0x20, t, 0x00, 0x08, 0x00};
            b.insert(b.end(), d.begin(), d.end());
        }
        return Answer(data, length, b);
    };
}

TEST_F(Family, DvdRamFullFormatTakesTheFirstFormattableDescriptor) {
    const struct {
        const char* name;
        DWORD readSpeed, writeSpeed;
        std::vector<BYTE> types;
        bool formats;
    } cases[] = {
        {"speeds reported", 2770, 2770, {0x00, 0x04}, true},
        {"a drive that reports speed 0", 0, 0, {0x00}, true},
        {"nothing formattable", 2770, 2770, {0x01, 0x02}, false},
    };
    for (const auto& c : cases) {
        FakeDrive drive;
        ServeFormat(drive, c.readSpeed, c.writeSpeed, c.types);
        auto ctx = TypedContext(&drive, 160, "DVD RW AD-5910A");
        // A list with nothing to format is not an error: the call returns 0 and sends no FORMAT
        // UNIT. A reported speed of 0 must not stop the format either.
        EXPECT_EQ(SffFormatDvdRam(ctx.get(), 0, 0), 0u) << c.name;
        const auto lists = drive.OutOf(0x04);
        ASSERT_EQ(lists.size(), c.formats ? 1u : 0u) << c.name;
        if (c.formats) {
            // The 4-byte header has 82h in byte 1, which includes the immediate bit 02h, so the
            // drive answers at once and the driver has to poll for the end. The 8 bytes after it
            // repeat the chosen descriptor unchanged.
            EXPECT_EQ(Hex(lists[0]), Hex({0x00, 0x82, 0x00, 0x08, 0x00, 0x22, 0x1C, 0x20, c.types[0], 0x00, 0x08, 0x00}))
                << c.name;
            EXPECT_EQ(drive.Of(0x04)[0][1], 0x11) << c.name;
        }
        // The format routine itself stops short of 100.
        EXPECT_LE(ctx->eraseProgress, 99u) << c.name;
    }
}

// The loop callback of the cancel test: asks for the cancel on its third call.
struct CancelAfter {
    DrvSffContext* ctx;
    int calls = 0;
    int at = 3;
};
void CancelCallback(DWORD_PTR user) {
    auto* c = reinterpret_cast<CancelAfter*>(user);
    // Compares for equality, so the request is made exactly once. If later calls set it again, the
    // check that the driver has taken the request would prove nothing.
    if (++c->calls == c->at) c->ctx->cancelRequested = 1;
}

TEST_F(Family, FormatWaitEndsAtTheNextPollOnCancelAndAtItsBoundOtherwise) {
    FakeDrive drive;
    ServeFormat(drive, 2770, 2770, {0x00});
    // Sense 2/04/04, format in progress, on every TEST UNIT READY: this drive never becomes ready,
    // so only the cancel or the limit on rounds can end the wait.
    drive.on[0x00] = [](SffCommandBlock* b, BYTE*, DWORD) { return SenseAnswer(b, 2, 0x04, 0x04); };
    auto ctx = TypedContext(&drive, 160, "DVD RW AD-5910A");
    CancelAfter cancel{ctx.get()};
    DrvSetLoopCallback(ctx.get(), &CancelCallback, reinterpret_cast<DWORD_PTR>(&cancel));
    EXPECT_EQ(SffFormatDvdRam(ctx.get(), 0, 0), kSffErrCancelled);
    EXPECT_EQ(cancel.calls, 3);
    // Three callback calls against two polls show that the callback runs before each poll, and
    // that the cancel is looked at between the two.
    EXPECT_EQ(drive.Of(0x00).size(), 2u) << "no poll after the cancel";
    EXPECT_EQ(ctx->cancelRequested, 0u) << "the request is taken";

    // The callback is removed first, so that nothing can cancel the second wait and it runs all
    // its rounds. The sent commands are cleared to count that wait's polls alone.
    DrvSetLoopCallback(ctx.get(), nullptr, 0);
    drive.sent.clear();
    EXPECT_EQ(SffFormatDvdRam(ctx.get(), 0, 0), kSffErrCheckCondition) << "still formatting at the bound";
    EXPECT_EQ(drive.Of(0x00).size(), kSffDvdRamFormatMaxRounds);
}

// Blanking waits for the drive without the loop callback: the drive erases on whatever the
// callback answers, and the wait ends when the drive is ready again.
TEST_F(Family, BlankWaitPollsWithoutTheLoopCallback) {
    FakeDrive drive;
    int busy = 3;  // answers "format in progress" to the first three polls after the BLANK
    drive.on[0x51] = [&busy, &drive](SffCommandBlock* b, BYTE*, DWORD) -> DWORD {
        // Until a BLANK (A1h) has been sent, the first condition answers ready without touching
        // the counter, so earlier reads of disc information use up no busy answer. Afterwards the
        // counter goes 3, 2, 1 for busy answers and the fourth poll finds the drive ready.
        if (drive.Of(0xA1).empty() || busy-- <= 0) return 0;
        return SenseAnswer(b, 2, 0x04, 0x07);
    };
    auto ctx = TypedContext(&drive, 152, "DVDRAM GSA-4081B");
    int calls = 0;
    // The plus sign turns the lambda into the plain function pointer that the driver takes; this
    // works only because it captures nothing and gets the counter through the user value.
    DrvSetLoopCallback(ctx.get(), +[](DWORD_PTR user) { ++*reinterpret_cast<int*>(user); },
                       reinterpret_cast<DWORD_PTR>(&calls));
    EXPECT_EQ(DrvSFFBlank(ctx.get(), 1, 0), 0u);
    ASSERT_EQ(drive.Of(0xA1).size(), 1u);
    EXPECT_EQ(calls, 0);
    size_t polls = 0;
    bool blanked = false;
    // Only polls from the BLANK onwards count, since the driver may read disc information before
    // it as well.
    for (const Bytes& c : drive.sent) {
        blanked = blanked || c[0] == 0xA1;
        if (blanked && c[0] == 0x51) ++polls;
    }
    EXPECT_EQ(polls, 4u) << "three busy answers, then ready";
}

// ---- HD DVD speeds ---------------------------------------------------------------------------------

// A type-166 "L912A" recorder whose GET PERFORMANCE lists the given write speeds.
void ServeHdSpeeds(FakeDrive& drive, std::vector<DWORD> speeds) {
    // The length byte counts everything after the 4-byte field: 4 header bytes and 16 for each
    // speed, so two speeds give 36. One byte is enough for up to 15 speeds.
    drive.on[0xAC] = [=](SffCommandBlock*, BYTE* data, DWORD length) {
        Bytes b(8, 0);
        b[3] = static_cast<BYTE>(4 + 16 * speeds.size());
        for (DWORD s : speeds) {
            Bytes d(16, 0);
            d[14] = static_cast<BYTE>(s >> 8);
            d[15] = static_cast<BYTE>(s);
            b.insert(b.end(), d.begin(), d.end());
        }
        return Answer(data, length, b);
    };
}

TEST_F(Family, HdDvdMediumAdaptabilityChoosesTheSpeedClass) {
    // The driver's classes here are 9136 and 4568. With 4600 and 9200 listed and 9136 asked for,
    // 4600 comes first and is near 4568, so 4568 is taken although 9200 is near the request. A
    // listed speed equal to the request beats that order, as the fourth row shows.
    const struct {
        const char* name;
        const char* product;
        DWORD type;
        std::vector<DWORD> listed;
        DWORD speed, start, chosen;
    } cases[] = {
        {"no row, nothing chosen", "GENERIC", 2, {}, 4568, 0, 0},
        {"no row, the start is taken", "GENERIC", 2, {}, 4568, 4568, 4568},
        {"the first close class wins", "DVD/HDW SD-L912A", 166, {4600, 9200}, 9136, 0, 4568},
        {"an exact match wins", "DVD/HDW SD-L912A", 166, {4568, 9136}, 9136, 0, 9136},
        {"nothing near: the best class", "DVD/HDW SD-L912A", 166, {9150}, 4000, 0, 9136},
    };
    for (const auto& c : cases) {
        FakeDrive drive;
        ServeHdSpeeds(drive, c.listed);
        auto ctx = TypedContext(&drive, c.type, c.product);
        // Carries the start value in and the choice out. A drive without a speed table leaves it
        // as it was, so the caller's start survives.
        DWORD inout = c.start;
        EXPECT_EQ(DrvSFFMediaAdaptabilityHDDVD(ctx.get(), c.speed, &inout), 0u) << c.name;
        EXPECT_EQ(inout, c.chosen) << c.name;
    }
    FakeDrive drive;
    auto ctx = TypedContext(&drive, 166, "DVD/HDW SD-L912A");
    // s2 begins at 1 so that the 0 expected for index 2, which lies past the two classes, has to
    // come from the call.
    DWORD n = 0, s1 = 0, s2 = 1;
    DrvSFFGetHDDVDPerfNum(ctx.get(), &n);
    DrvSFFGetHDDVDPerf(ctx.get(), 1, &s1);
    DrvSFFGetHDDVDPerf(ctx.get(), 2, &s2);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(s1, 9136u);
    EXPECT_EQ(s2, 0u);
}

TEST(HdDvd, LayerBoundaryOfADualLayerDisc) {
    // Half of 4000000 plus 6559 is 2006559; rounded down to a multiple of 32 it is 2006528, and
    // adding 256 gives 2006784.
    EXPECT_EQ(SffHdDvdLayerBoundary(4000000), ((2000000u + 6559) & ~31u) + 256);
    // Half of 1000 plus 6559 rounds down to only 7040, so the lower limit of 126720 applies before
    // the 256 is added.
    EXPECT_EQ(SffHdDvdLayerBoundary(1000), 126720u + 256);
}

// ---- Blanking progress -----------------------------------------------------------------------------

// Keeps the erase progress the driver holds each time it sends a command.
class SamplingTransport : public SffTransport {
public:
    // Neither pointer is owned; the wrapped transport and the context must outlive the sampling.
    SamplingTransport(SffTransport* inner, const DrvSffContext* ctx) : inner_(inner), ctx_(ctx) {}
    DWORD ExecuteCommand(SffCommandBlock* block) override {
        // The sample is taken before the command goes on, so it shows the progress from earlier
        // answers and not the effect of this one.
        seen.push_back(ctx_->eraseProgress);
        return inner_->ExecuteCommand(block);
    }
    std::vector<WORD> seen;

private:
    SffTransport* inner_;
    const DrvSffContext* ctx_;
};

TEST_F(Family, BlankingProgressFromTheDrivesSenseRisesToTheWhole) {
    // Three progress steps keep the drive busy over several polls, so there are values between
    // start and end to compare.
    Emu emu("CD-R/RW MP7060A", 3);  // a type-13 recorder: progress from REQUEST SENSE
    ASSERT_EQ(emu.ctx->driveType, 13u);
    emu.drive->LoadBlank(MediumKind::CdRw);
    ASSERT_EQ(WriteTao(emu.ctx.get(), Source(16)), 0u);
    SamplingTransport sampler(emu.transport.get(), emu.ctx.get());
    // The sampler is put in only after the disc has been written, so the write's commands leave no
    // samples.
    emu.ctx->command.transport = &sampler;
    ASSERT_EQ(DrvSFFBlank(emu.ctx.get(), 1, 0), 0u);
    // Adds the value left after the last command, which no further command would record.
    sampler.seen.push_back(emu.ctx->eraseProgress);
    // Without at least two samples the loop below would compare nothing and pass.
    ASSERT_GE(sampler.seen.size(), 2u);
    for (size_t i = 1; i < sampler.seen.size(); ++i) EXPECT_GE(sampler.seen[i], sampler.seen[i - 1]);
    WORD polled = 0;
    DrvSFFGetEraseProgress(emu.ctx.get(), &polled);
    // The value is on a scale that ends at FFFFh, so it is turned into a percentage before it is
    // compared with the whole.
    EXPECT_EQ(SffPercent(0xFFFF, polled), 100u);
    // The low two bits of disc information byte 2 are the disc status, and 0 means an empty disc.
    EXPECT_EQ(emu.Host().DiscInfo().data[2] & 3, 0) << "blank again";
}

}  // namespace
}  // namespace mmctest

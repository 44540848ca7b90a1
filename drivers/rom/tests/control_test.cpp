// Drive information, speed, eject, tray lock, medium profile and disc structures of the
// reading driver, on a drive made of answers.
#include <gtest/gtest.h>

#include "drivers/rom/tests/rom_support.h"

using namespace romtest;

namespace {

// A drive whose start-up found nothing (every command of the probe failed).
struct Quiet : Drive {
    // Each command of DrvInitRom fails here, so the state left behind depends only on the vendor
    // and product strings and the bus. The catch-all handler must then be removed, or it would go
    // on answering in place of the handlers a test installs by opcode. The records and the shared
    // Sleeps() list are emptied so that a test counts only its own commands and waits.
    Quiet(const char* vendor, const char* product, DWORD scsiBus) : Drive(vendor, product, scsiBus) {
        drive.all = [](SffCommandBlock*, BYTE*) -> DWORD { return kSffErrHostAdapter; };
        DrvInitRom(get());
        drive.all = nullptr;
        drive.sent.clear();
        drive.outs.clear();
        drive.counts.clear();
        Sleeps().clear();
    }
};

// The paired rows show what the bus changes for one product. With speeds 0x3 the PX-20 reports 0x3
// on ATAPI, but 0x82B on SCSI, which is 0x1, 0x2, 0x8, 0x20 and 0x800 together: the five bits that
// VendorSpeedPage sets through the vendor page. The CD-RW4420J5 gains 0x1000000 in capsB on SCSI.
TEST(RomControl, DriveInformationRecord) {
    struct Case {
        const char* vendor;
        const char* product;
        DWORD scsiBus;
        DWORD extraQuirks, speeds, caps, bd;
        DWORD readSpeeds, capsA, capsB, capsC, capsD;
    } cases[] = {
        {"X", "X", 0, 0, 0x7B, 0x20000, 0, 0x7B, 0x40000000, 0x8031000, 0, 0},
        {"PLEXTOR", "CD-ROM PX-20", 1, 0, 0x3, 0, 0, 0x82B, 0x40000000, 0x8031000, 0, 0},
        {"PLEXTOR", "CD-ROM PX-20", 0, 0, 0x3, 0, 0, 0x3, 0x40000000, 0x8011000, 0, 0},
        {"X", "CD-RW  CRX200E", 0, RomQuirkReadsDvd | RomQuirkReadsDvdRam, 0, 0, 1, 0, 0x44040000, 0x8211000, 0x40, 0x10},
        {"X", "CD-RW4420J5", 1, 0, 0, 0, 0, 0, 0x40000000, 0x9211000, 0, 0},
        {"X", "CD-RW4420J5", 0, 0, 0, 0, 0, 0, 0x40000000, 0x8211000, 0, 0},
    };
    for (const Case& c : cases) {
        Quiet d(c.vendor, c.product, c.scsiBus);
        // Quirks and BD flags are added with OR to keep what DrvInitRom derived from the product
        // name; the speed and capability fields are replaced outright.
        d.rom().RomQuirkFlags |= c.extraQuirks;
        d.rom().RomReadSpeedBits = c.speeds;
        d.rom().RomCapabilityFlags = c.caps;
        d.rom().RomBdFlags |= c.bd;
        SffDriveInfo3 info;
        // The 0xEE fill makes a field the driver forgets to write differ from an expected 0.
        std::memset(&info, 0xEE, sizeof info);
        EXPECT_EQ(DrvGetDriveInfo3Rom(d.get(), &info), 0u);
        EXPECT_EQ(std::memcmp(info.identity, &d->command.adapter, 36), 0);
        // The vendor text starts at byte 5 of the identity block and has to end in a zero byte to
        // be read as a string here.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(info.identity) + 5), c.vendor);
        EXPECT_EQ(info.writeSpeeds, 0u);
        EXPECT_EQ(info.readSpeeds, c.readSpeeds) << c.product;
        EXPECT_EQ(info.capsA, c.capsA) << c.product;
        EXPECT_EQ(info.capsB, c.capsB) << std::hex << c.product << " " << c.scsiBus;
        EXPECT_EQ(info.capsC, c.capsC) << c.product;
        EXPECT_EQ(info.capsD, c.capsD) << c.product;
        EXPECT_EQ(info.modelQuirks, 0u);
        // The record is built from the stored state alone, so asking for it sends nothing to the
        // drive.
        EXPECT_TRUE(d.drive.sent.empty());
    }
}

// Both the bus and RomTopSpeedBit decide the speed sent. Bit 0x80 gives 2112 on SCSI and 2118 on
// ATAPI; when it is also the top bit, ATAPI asks for 0xFFFF while SCSI stays at 2112. Bit 254 is
// kRomSpeedUnchanged and sends nothing.
TEST(RomControl, SetSpeed) {
    struct Case {
        DWORD scsiBus;
        DWORD topBit;
        DWORD bit;
        DWORD speed;  // read speed of the SET CD SPEED; 0 when nothing is sent
    } cases[] = {
        {1, 0, 254, 0},        {0, 0, 254, 0},        {1, 0, 0x200000, 7060}, {0, 0, 0x200000, 0xFFFF},
        {1, 0, 0x80, 2112},    {0, 0, 0x80, 2118},    {0, 0x80, 0x80, 0xFFFF}, {1, 0x80, 0x80, 2112},
        {1, 0, 0x4, 0xFFFF},   {0, 0, 0x1, 176},
    };
    for (const Case& c : cases) {
        Quiet d("X", "X", c.scsiBus);
        d.rom().RomTopSpeedBit = c.topBit;
        EXPECT_EQ(DrvSetSpeedRom(d.get(), c.bit), 0u);
        if (!c.speed) {
            EXPECT_TRUE(d.drive.sent.empty());
            continue;
        }
        // ASSERT stops the test here, because indexing sent[0] of an empty list would be
        // undefined.
        ASSERT_EQ(d.drive.sent.size(), 1u);
        const Bytes& cdb = d.drive.sent[0];
        EXPECT_EQ(cdb[0], 0xBB);
        // The read speed is stored high byte first: 2112 is 0x0840, so byte 2 holds 0x08 and byte
        // 3 holds 0x40.
        EXPECT_EQ((DWORD(cdb[2]) << 8) | cdb[3], c.speed) << std::hex << c.bit << " " << c.scsiBus;
        EXPECT_EQ(cdb[4] | cdb[5], 0);
    }
    // A refused request is sent once more with write speed FFFFh, and still reports 0.
    Quiet r("X", "X", 0);
    r.drive.on[0xBB] = [](SffCommandBlock* b, BYTE*) { return Sense(b, 5); };
    EXPECT_EQ(DrvSetSpeedRom(r.get(), 0x8), 0u);
    // The handler refuses both requests, so a count of two also shows that there is no third
    // attempt.
    ASSERT_EQ(r.drive.sent.size(), 2u);
    EXPECT_EQ(r.drive.sent[1][4], 0xFF);
    // No speed requests at all for the drives that take none.
    Quiet n("X", "CD-ROM 48X", 0);
    EXPECT_EQ(DrvSetSpeedRom(n.get(), 0x8), 0u);
    EXPECT_TRUE(n.drive.sent.empty());
}

// On this drive the speed goes through a vendor mode page instead of SET CD SPEED: the page is
// read with MODE SENSE, changed, and written back with MODE SELECT. The recognizable fill 0x10 to
// 0x1F shows which bytes the driver clears, replaces or keeps.
TEST(RomControl, VendorSpeedPage) {
    struct Case {
        DWORD bit;
        BYTE code;
    } cases[] = {{0x1, 0}, {0x2, 1}, {0x8, 2}, {0x20, 3}, {0x800, 255}};
    for (const Case& c : cases) {
        Quiet d("PLEXTOR", "CD-ROM PX-20", 1);
        d.drive.on[0x1A] = [](SffCommandBlock*, BYTE* data) -> DWORD {
            for (int i = 0; i < 16; ++i) data[i] = static_cast<BYTE>(0x10 + i);
            return 0;
        };
        EXPECT_EQ(DrvSetSpeedRom(d.get(), c.bit), 0u);
        ASSERT_EQ(d.drive.sent.size(), 2u);
        EXPECT_EQ(d.drive.sent[0], (Bytes{0x1A, 0, 0x31, 0, 16, 0}));
        EXPECT_EQ(d.drive.sent[1], (Bytes{0x15, 0x10, 0, 0, 16, 0}));
        // outs runs parallel to sent, so index 1 is the data of the MODE SELECT.
        Bytes page = d.drive.outs[1];
        EXPECT_EQ(page[0] | page[1] | page[2] | page[8], 0);
        EXPECT_EQ(page[14], c.code);
        // Byte 15 keeps its fill value 0x1F, since the driver must return the part of the page it
        // does not own as it was read.
        EXPECT_EQ(page[15], 0x1F);
    }
    Quiet f("PLEXTOR", "CD-ROM PX-20", 1);
    f.drive.on[0x1A] = [](SffCommandBlock* b, BYTE*) { return Sense(b, 5); };
    EXPECT_EQ(DrvSetSpeedRom(f.get(), 0x1), 0u);
    // Without a page to write back the request ends after the failed MODE SENSE. The result is
    // still 0, and SET CD SPEED is not tried instead.
    EXPECT_EQ(f.drive.sent.size(), 1u);
}

TEST(RomControl, MaximumSpeedOfOneBdDrive) {
    Quiet d("X", "BD-MLT SW-5582A", 0);
    d.drive.on[0xB6] = [](SffCommandBlock* b, BYTE*) { return Sense(b, 5); };
    // Unlike DrvSetSpeedRom, this operation passes the drive's error on to its caller.
    EXPECT_EQ(DrvSFFSetSpeedMax(d.get()), static_cast<DWORD>(kSffErrCheckCondition));
    ASSERT_EQ(d.drive.sent.size(), 1u);
    // The 28 in byte 10 is the length of the parameter list compared on the next line.
    EXPECT_EQ(d.drive.sent[0], (Bytes{0xB6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 28, 0}));
    EXPECT_EQ(d.drive.outs[0], (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF,
                                      0, 0, 0x03, 0xE8, 0, 0, 0xFF, 0xFF, 0, 0, 0x03, 0xE8}));
    // A product name that is only the beginning of the expected one does not match, so the call
    // succeeds without sending anything.
    Quiet other("X", "BD-MLT SW-558", 0);
    EXPECT_EQ(DrvSFFSetSpeedMax(other.get()), 0u);
    EXPECT_TRUE(other.drive.sent.empty());
}

TEST(RomControl, EjectAndTrayLock) {
    Quiet s("X", "X", 1);
    s.rom().fullTocLength = 1984;
    EXPECT_EQ(DrvEjectRom(s.get()), 0u);
    EXPECT_EQ(s.drive.sent[0], (Bytes{0x1B, 0, 0, 0, 2, 0}));
    // Ejecting has to drop the stored full TOC, or a later call could answer from the disc that
    // was taken out.
    EXPECT_EQ(s.rom().fullTocLength, 0u);
    Quiet a("X", "X", 0);
    a.drive.on[0x1B] = [](SffCommandBlock* b, BYTE*) { return Sense(b, 2); };
    EXPECT_EQ(DrvEjectRom(a.get()), static_cast<DWORD>(kSffErrCheckCondition));
    // ATAPI commands are padded with zeros to 12 bytes, while the SCSI form above has 6.
    EXPECT_EQ(a.drive.sent[0], (Bytes{0x1B, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}));

    // Locking takes one removal command and unlocking takes two, the last with 0 in byte 4; the
    // first carries 2 on ATAPI and 1 on SCSI. A lockSupported of 0 silences ATAPI but is ignored
    // on SCSI, and the KME drives get no command on either bus. The PX-40 has its vendor page
    // changed before the removal command.
    struct Case {
        const char* vendor;
        const char* product;
        DWORD scsiBus;
        DWORD lockSupported;
        BYTE lock;
        std::vector<Bytes> commands;
    } cases[] = {
        {"X", "X", 0, 1, 1, {{0x1E, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}}},
        {"X", "X", 0, 1, 0, {{0x1E, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}, {0x1E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}},
        {"X", "X", 0, 0, 1, {}},
        {"X", "KME CD-ROM10 ", 0, 1, 1, {}},
        {"X", "KME CD-ROM", 1, 1, 1, {}},
        {"X", "X", 1, 0, 1, {{0x1E, 0, 0, 0, 1, 0}}},
        {"X", "X", 1, 0, 0, {{0x1E, 0, 0, 0, 1, 0}, {0x1E, 0, 0, 0, 0, 0}}},
        {"ACME", "CD-ROM PX-40", 1, 0, 1, {{0x1A, 0, 0x31, 0, 16, 0}, {0x15, 0x10, 0, 0, 16, 0}, {0x1E, 0, 0, 0, 1, 0}}},
    };
    for (const Case& c : cases) {
        Quiet d(c.vendor, c.product, c.scsiBus);
        d.rom().lockSupported = c.lockSupported;
        d.drive.on[0x1A] = [](SffCommandBlock*, BYTE* data) -> DWORD {
            data[15] = 0x81;
            return 0;
        };
        EXPECT_EQ(DrvCtlEjectButtonRom(d.get(), c.lock), 0u) << c.product;
        EXPECT_EQ(d.drive.sent, c.commands) << c.product << " lock " << int(c.lock);
        if (c.commands.size() == 3) {
            // Locking sets bit 0x04 and keeps the others: 0x81 becomes 0x85.
            EXPECT_EQ(d.drive.outs[1][15], 0x85);
        }
    }
    // Unlocking the vendor page clears its byte; the last removal command's error returns.
    Quiet v("ACME", "CD-ROM PX-40", 1);
    v.drive.on[0x1A] = [](SffCommandBlock*, BYTE* data) -> DWORD {
        data[15] = 0x85;
        return 0;
    };
    // Only the final command, with 0 in byte 4, fails, so the error expected below must come from
    // it and not from the one before.
    v.drive.on[0x1E] = [](SffCommandBlock* b, BYTE*) { return b->cdb[4] ? 0u : Sense(b, 5); };
    EXPECT_EQ(DrvCtlEjectButtonRom(v.get(), 0), static_cast<DWORD>(kSffErrCheckCondition));
    EXPECT_EQ(v.drive.outs[1][15], 0);
}

// Answers GET CONFIGURATION with a current profile.
void AnswerProfile(FakeDrive& d, WORD profile) {
    // The profile is captured by value because the handler runs after this function has returned.
    // Bytes 6 and 7 carry it high byte first, so 0x0110 is stored as 01h, 10h.
    d.on[0x46] = [profile](SffCommandBlock*, BYTE* data) -> DWORD {
        data[6] = static_cast<BYTE>(profile >> 8);
        data[7] = static_cast<BYTE>(profile);
        return 0;
    };
}

// Profile 0x10 turns into 0x16 only when three things hold: the last track differs from the first,
// the book byte is 0x21 rather than 0x01, and the layer byte is 0x20 rather than 0. The disc
// structure is read only after the track test has passed; each remaining row breaks one condition.
TEST(RomProfile, DualLayerDvdRReportedAsDvdRom) {
    struct Case {
        BYTE firstTrack, lastTrack;
        bool discInfoFails;
        BYTE book, layers;
        WORD profile;
        bool structureRead;
    } cases[] = {
        {1, 1, false, 0x21, 0x20, 0x10, false}, {1, 2, false, 0x21, 0x20, 0x16, true},
        {1, 2, false, 0x01, 0x20, 0x10, true},  {1, 2, false, 0x21, 0x00, 0x10, true},
        {1, 5, true, 0x21, 0x20, 0x10, false},
    };
    for (const Case& c : cases) {
        Quiet d("X", "X", 0);
        AnswerProfile(d.drive, 0x10);
        d.drive.on[0x51] = [c](SffCommandBlock* b, BYTE* data) -> DWORD {
            data[3] = c.firstTrack;
            data[6] = c.lastTrack;
            // The track numbers are filled in before the failure, so the last row shows that data
            // from a failed read is not used, although tracks 1 and 5 differ.
            if (c.discInfoFails) return Sense(b, 3);
            return 0;
        };
        d.drive.on[0xAD] = [c](SffCommandBlock*, BYTE* data) -> DWORD {
            data[4] = c.book;
            data[6] = c.layers;
            return 0;
        };
        WORD profile = 0;
        EXPECT_EQ(RomGetProfile(d.get(), &profile), 0u);
        EXPECT_EQ(profile, c.profile) << int(c.lastTrack) << " " << c.discInfoFails;
        EXPECT_EQ(!d.drive.Of(0xAD).empty(), c.structureRead);
        if (c.structureRead) {
            EXPECT_EQ(d.drive.Of(0xAD)[0], (Bytes{0xAD, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x04, 0, 0}));
        }
        if (c.discInfoFails) {
            // Eleven commands are the first attempt and ten retries.
            EXPECT_EQ(d.drive.Of(0x51).size(), 11u);
        }
    }
}

// Group membership depends on the bus as well: 0x0110 counts as DVD on ATAPI but not on SCSI. HD
// DVD profiles such as 0x0051 set the DVD flag too on ATAPI, so a caller telling them apart must
// also ask DrvSFFIsHDDVD.
TEST(RomProfile, GroupsByForm) {
    struct Case {
        DWORD scsiBus;
        WORD profile;
        int dvd, bd, hddvd;
    } cases[] = {
        {1, 0x0010, 1, 0, 0}, {1, 0x001A, 1, 0, 0}, {1, 0x0015, 0, 0, 0}, {1, 0x0110, 0, 0, 0},
        {0, 0x0110, 1, 0, 0}, {0, 0x002B, 1, 0, 0}, {0, 0x0051, 1, 0, 1}, {0, 0x0080, 0, 0, 0},
        {0, 0x0143, 0, 1, 0}, {1, 0x0040, 0, 1, 0}, {0, 0x005A, 1, 0, 1}, {0, 0x0008, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Quiet d("X", "X", c.scsiBus);
        AnswerProfile(d.drive, c.profile);
        int dvd = -1, bd = -1, hddvd = -1;
        WORD profile = 0;
        EXPECT_EQ(Drv_GetProfile(d.get(), &profile), 0u);
        EXPECT_EQ(profile, c.profile);
        EXPECT_EQ(d.drive.sent[0].size(), c.scsiBus ? 10u : 12u);
        EXPECT_EQ(Drv_IsDVD(d.get(), &dvd), 0u);
        EXPECT_EQ(DrvSFFIsBD(d.get(), &bd), 0u);
        EXPECT_EQ(DrvSFFIsHDDVD(d.get(), &hddvd), 0u);
        EXPECT_EQ(dvd, c.dvd) << std::hex << c.profile << " " << c.scsiBus;
        EXPECT_EQ(bd, c.bd) << std::hex << c.profile;
        EXPECT_EQ(hddvd, c.hddvd) << std::hex << c.profile;
    }
    Quiet f("X", "X", 0);
    f.drive.on[0x46] = [](SffCommandBlock* b, BYTE*) { return Sense(b, 5); };
    int flag = -1;
    WORD profile = 7;
    EXPECT_EQ(Drv_IsDVD(f.get(), &flag), static_cast<DWORD>(kSffErrCheckCondition));
    // On failure the outputs are still written: the flag goes from -1 to 0 and the profile from 7
    // to 0, with the error in the return value.
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(Drv_GetProfile(f.get(), &profile), static_cast<DWORD>(kSffErrCheckCondition));
    EXPECT_EQ(profile, 0);
}

TEST(RomProfile, InformationRetries) {
    Quiet d("X", "X", 0);
    d.drive.on[0x51] = [](SffCommandBlock* b, BYTE*) -> DWORD {
        b->adapterStatus = kSffHaDataOverrun;
        return kSffErrHostAdapter;
    };
    BYTE buffer[36];
    // A data overrun reported by the host adapter counts as success, so there is neither a retry
    // nor a wait.
    EXPECT_EQ(RomReadDiscInfoRetry(d.get(), 34, buffer), 0u);
    EXPECT_EQ(d.drive.sent.size(), 1u);
    EXPECT_TRUE(Sleeps().empty());

    Quiet t("X", "X", 0);
    t.drive.on[0x52] = [](SffCommandBlock* b, BYTE*) { return Sense(b, 2); };
    EXPECT_EQ(RomReadTrackInfoRetry(t.get(), 1, 2, 36, buffer), static_cast<DWORD>(kSffErrCheckCondition));
    EXPECT_EQ(t.drive.sent.size(), 11u);
    EXPECT_EQ(t.drive.sent[0], (Bytes{0x52, 1, 0, 0, 0, 2, 0, 0, 36, 0, 0, 0}));
    // Ten waits for eleven commands: the wait lies between attempts, and none follows the last.
    // Constructing t emptied the shared list, so these entries are its own.
    EXPECT_EQ(Sleeps(), std::vector<DWORD>(10, 500));
}

TEST(RomProfile, ProtectionCapacityBcaAndDoubleDensity) {
    // CSS: a DVD-RAM on the ATAPI form is not asked; the SCSI form always is.
    Quiet ram("X", "X", 0);
    AnswerProfile(ram.drive, 0x12);
    // The answer would mean protected, so the 0 below can only come from not asking.
    ram.drive.on[0xAD] = [](SffCommandBlock*, BYTE* data) -> DWORD { data[4] = 1; return 0; };
    EXPECT_EQ(Drv_GetCSS(ram.get()), 0u);
    EXPECT_TRUE(ram.drive.Of(0xAD).empty());
    Quiet css("X", "X", 1);
    css.drive.on[0xAD] = [](SffCommandBlock*, BYTE* data) -> DWORD { data[4] = 1; return 0; };
    EXPECT_EQ(Drv_GetCSS(css.get()), 1u);
    EXPECT_EQ(css.drive.Of(0xAD)[0], (Bytes{0xAD, 0, 0, 0, 0, 0, 0, 1, 0, 8, 0, 0}));
    css.drive.on[0xAD] = [](SffCommandBlock* b, BYTE*) { return Sense(b, 5); };
    // The return value is the answer itself and not an error code, so a refused read gives 0.
    EXPECT_EQ(Drv_GetCSS(css.get()), 0u);

    // Capacity: last block + 1; left alone on failure.
    for (DWORD bus : {0u, 1u}) {
        Quiet cap("X", "X", bus);
        cap.drive.on[0x25] = [](SffCommandBlock*, BYTE* data) -> DWORD { data[2] = 1; data[3] = 0x2F; return 0; };
        int blocks = -1;
        EXPECT_EQ(Drv_GetCapacity(cap.get(), &blocks), 0u);
        // The last block is read high byte first as 0x0000012F, and adding 1 gives 0x130, or 304
        // blocks.
        EXPECT_EQ(blocks, 0x130);
        cap.drive.on[0x25] = [](SffCommandBlock* b, BYTE*) { return Sense(b, 2); };
        // The failure is not reported either, so a caller can notice it only by giving blocks a
        // known value beforehand.
        EXPECT_EQ(Drv_GetCapacity(cap.get(), &blocks), 0u);
        EXPECT_EQ(blocks, 0x130);
    }

    // BCA: the data length decides the second read's length.
    struct Bca {
        WORD dataLength;
        WORD read;
    } bcas[] = {{51, 52}, {300, 256}, {64, 66}, {0, 2}};
    // The expected lengths equal the data length plus 2, rounded down to an even number and held
    // to 256: 51 gives 53 and then 52, 64 gives 66, 0 gives 2, and 300 is cut to 256.
    for (const Bca& c : bcas) {
        Quiet d("X", "X", 0);
        d.drive.on[0xAD] = [c](SffCommandBlock* b, BYTE* data) -> DWORD {
            data[0] = static_cast<BYTE>(c.dataLength >> 8);
            data[1] = static_cast<BYTE>(c.dataLength);
            // The first read asks for 4 bytes only, so the handler must not write byte 4 then.
            if (b->byteCount > 4) data[4] = 0xBC;
            return 0;
        };
        BYTE out[300] = {};
        int length = -1;
        EXPECT_EQ(DrvGetBCA(d.get(), out, &length), 0u);
        auto reads = d.drive.Of(0xAD);
        ASSERT_EQ(reads.size(), 2u);
        EXPECT_EQ(reads[0][7], 3);
        EXPECT_EQ((reads[0][8] << 8) | reads[0][9], 4);
        EXPECT_EQ((reads[1][8] << 8) | reads[1][9], c.read) << c.dataLength;
        EXPECT_EQ(length, c.read);
        // Byte 4 of the answer arrives as byte 4 of the buffer, so the header is delivered along
        // with the data. A 2-byte read ends before it.
        EXPECT_EQ(out[4], c.read > 4 ? 0xBC : 0);
    }
    Quiet none("X", "X", 0);
    int length = -1;
    // A null buffer is accepted, and the length is still reported. With no handler the data length
    // reads as 0, which gives 2.
    EXPECT_EQ(DrvGetBCA(none.get(), nullptr, &length), 0u);
    EXPECT_EQ(length, 2);
    none.drive.on[0xAD] = [](SffCommandBlock* b, BYTE*) { return Sense(b, 5); };
    length = -1;
    EXPECT_EQ(DrvGetBCA(none.get(), nullptr, &length), static_cast<DWORD>(kSffErrCheckCondition));
    EXPECT_EQ(length, -1);

    // Double-density CD: ATIP byte 4 bit 3, ATAPI form only.
    Quiet ddcd("X", "X", 0);
    ddcd.drive.on[0x43] = [](SffCommandBlock* b, BYTE* data) -> DWORD {
        data[1] = 26;
        // The second read is 28 bytes, the reported 26 plus the 2 bytes of the length field
        // itself.
        if (b->byteCount == 28) data[4] = 0x0F;
        return 0;
    };
    int flag = -1;
    EXPECT_EQ(Drv_IsDDCD(ddcd.get(), &flag), 0u);
    // The flag is the masked bit, 0x0F & 0x08 = 8, and not 1, so callers must test it for nonzero.
    EXPECT_EQ(flag, 8);
    ASSERT_EQ(ddcd.drive.sent.size(), 2u);
    EXPECT_EQ(ddcd.drive.sent[0], (Bytes{0x43, 0, 4, 0, 0, 0, 0, 0, 4, 0, 0, 0}));
    EXPECT_EQ(ddcd.drive.sent[1][8], 28);
    Quiet scsi("X", "X", 1);
    flag = -1;
    EXPECT_EQ(Drv_IsDDCD(scsi.get(), &flag), 0u);
    EXPECT_EQ(flag, 0);
    EXPECT_TRUE(scsi.drive.sent.empty());
    Quiet shortAtip("X", "X", 0);
    // A data length of 2 means 4 bytes in all, which end before byte 4, so the second read is left
    // out and the flag becomes 0.
    shortAtip.drive.on[0x43] = [](SffCommandBlock*, BYTE* data) -> DWORD { data[1] = 2; return 0; };
    flag = -1;
    EXPECT_EQ(Drv_IsDDCD(shortAtip.get(), &flag), 0u);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(shortAtip.drive.sent.size(), 1u);
}

}  // namespace

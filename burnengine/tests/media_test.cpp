// Medium queries, reading and CD-Text on the real MMC driver over the emulated recorder, and
// the track list exports.
#include <cstring>
#include <functional>
#include <strings.h>
#include <vector>

#include "burnengine/api/mediumaccess.h"
#include "burnengine/drive/drivedevice.h"
#include "burnengine/drive/driverproxy.h"
#include "burnengine/image/cdtext/cdtext.h"
#include "burnengine/image/track/tracklist.h"
#include "platform/base/byteorder.h"
#include "platform/scsi/sense.h"
#include "testing/fixtures/emu_library.h"

namespace {

using emulib::EmuLibrary;

TEST_F(EmuLibrary, DiscRecordsOfBlankAppendableAndClosedMedia) {
    struct Case {
        const char* name;
        std::function<void(EmuLibrary*)> load;
        DWORD status, sessions, tracks;
        bool freeSpace;
    };
    const Case cases[] = {
        {"blank CD-R", [](EmuLibrary* t) { t->drive_->LoadBlank(emurec::MediumKind::CdR); }, 3, 0, 0, true},
        {"appendable CD-R", [](EmuLibrary* t) { t->WriteAppendableCd(); }, 0, 1, 1, true},
        {"closed audio CD", [](EmuLibrary* t) { t->WriteAudioCd(); }, 0, 1, 2, false},
        {"blank DVD-R", [](EmuLibrary* t) { t->drive_->LoadBlank(emurec::MediumKind::DvdR); }, 3, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.load(this);
        QKDiscInfo info;
        std::memset(&info, 0xEE, sizeof(info));
        info.size = 48;
        ASSERT_TRUE(QKGetDiscInfo(handle_, &info)) << GetLibLastError();
        EXPECT_EQ(info.size, 48u);
        EXPECT_EQ(info.status, c.status);
        EXPECT_EQ(info.sessionCount, c.sessions);
        EXPECT_EQ(info.trackCount, c.tracks);
        EXPECT_EQ(info.freeBlocks != 0, c.freeSpace);
        EXPECT_GE(info.capacity, info.freeBlocks);
        EXPECT_EQ(info.packetWritten, 0u);
    }
    QKDiscInfoEx ex;
    std::memset(&ex, 0, sizeof(ex));
    ex.info.size = 52;
    ASSERT_TRUE(QKGetDiscInfoEx(handle_, &ex));
    EXPECT_EQ(ex.info.size, 52u) << "the caller's size word stays";
    EXPECT_EQ(ex.profile, 0x11);
    DWORD dvd = 0;
    WORD profile = 0;
    ASSERT_TRUE(QKIsDVD(handle_, &dvd, &profile));
    EXPECT_EQ(dvd, 1u);
    EXPECT_EQ(profile, 0x11);
}

TEST_F(EmuLibrary, TrackRecordsOfAnAudioCd) {
    DWORD first = 9;
    ASSERT_TRUE(QKGetFirstTrack(handle_, &first)) << "no medium: the driver's call fails, the export does not";
    EXPECT_EQ(first, 0u);
    WriteAudioCd();
    QKTrackInfo info = {};
    ASSERT_TRUE(QKGetTrackInfo(handle_, 1, &info));
    EXPECT_EQ(info.mode, 2u);
    EXPECT_EQ(info.start, 0u);
    EXPECT_EQ(info.length, 600u) << "the drive's track size: track 2's pre-gap is not part of track 1";
    EXPECT_EQ(info.session, 1u);
    ASSERT_TRUE(QKGetTrackInfo(handle_, 2, &info));
    EXPECT_EQ(info.start, 750u);
    EXPECT_EQ(info.length, 450u);
    for (DWORD bad : {0u, 100u}) {
        EXPECT_FALSE(QKGetTrackInfo(handle_, bad, &info));
        EXPECT_EQ(GetLibLastError(), 2u);
    }
    ASSERT_TRUE(QKGetFirstTrack(handle_, &first));
    EXPECT_EQ(first, 1u);

    // An appendable data disc: one Mode 1 track.
    WriteAppendableCd();
    ASSERT_TRUE(QKGetTrackInfo(handle_, 1, &info));
    EXPECT_EQ(info.mode, 0u);
    EXPECT_EQ(info.length, 302u) << "a track written track at once ends with two run-out blocks";
}

TEST_F(EmuLibrary, ReadinessAndTraySense) {
    DWORD flag = 9;
    ASSERT_TRUE(QKIsMediaInsert(handle_, &flag));
    EXPECT_EQ(flag, 0u) << "no medium: the loop stops at 2/3A";
    EXPECT_FALSE(QKReady(handle_));
    EXPECT_EQ(GetLibLastError(), 19u);
    drive_->LoadBlank(emurec::MediumKind::CdR);
    ASSERT_TRUE(QKReady(handle_));
    ASSERT_TRUE(QKIsMediaInsert(handle_, &flag));
    EXPECT_EQ(flag, 1u);
    ASSERT_TRUE(QKIsOpenTray(handle_, &flag));
    EXPECT_EQ(flag, 0u);
    ASSERT_TRUE(QKEject(handle_));
    ASSERT_TRUE(QKIsOpenTray(handle_, &flag));
    EXPECT_EQ(flag, 1u) << "tray open: 2/3A/02";
    EXPECT_FALSE(QKReady(nullptr));
    EXPECT_EQ(GetLibLastError(), 2u);
}

TEST_F(EmuLibrary, RawCommandReadsTheTrackInformation) {
    WriteAudioCd();
    BYTE buffer[36];
    std::memset(buffer, 0xEE, sizeof(buffer));
    ASSERT_TRUE(QKReadTrackInfo(handle_, 2, buffer, sizeof(buffer)));
    EXPECT_EQ(buffer[2], 2) << "track number";
    EXPECT_EQ(buffer[3], 1) << "session number";
    EXPECT_EQ(plat::GetBe32(buffer + 8), 750u) << "start address";
    // A command the drive refuses hands back its sense data.
    BYTE cdb[10] = {0xFF};
    BYTE sense[18] = {};
    EXPECT_FALSE(QKCommand(handle_, cdb, 10, nullptr, 0, sense, sizeof(sense), 2));
    EXPECT_EQ(plat::scsi::SenseKey(sense), 5) << "illegal request";
}

TEST_F(EmuLibrary, StreamReadsAudioBlocksAndFileReadsFailCleanly) {
    WriteAudioCd();
    ASSERT_TRUE(QKReadCDStreamOpen(handle_, 255));
    std::vector<BYTE> blocks(3 * 2352);
    ASSERT_TRUE(QKReadCDStreamRead(handle_, 10, 3, blocks.data())) << GetLibLastError();
    EXPECT_EQ(handle_->streamTrackKind, 2u);
    EXPECT_EQ(blocks, rectest::Pattern(10, 3, 2352));
    ASSERT_TRUE(QKReadCDStreamClose(handle_));

    const std::string missing = WinPath(emulib::TestRoot() + "/no/such/folder/out.wav");
    EXPECT_FALSE(QKReadCD(handle_, 0, 21, missing.c_str(), 0, 255));
    EXPECT_EQ(GetLibLastError(), 7u);

    // AIFF: 54 header bytes, FORM size of data + 46, samples byte-swapped.
    const std::string aiff = emulib::TestRoot() + "/t1.aiff";
    ASSERT_TRUE(QKReadCD(handle_, 0, 21, WinPath(aiff).c_str(), 1, 255)) << GetLibLastError();
    std::vector<uint8_t> bytes = rectest::ReadFile(aiff);
    ASSERT_EQ(bytes.size(), 54u + 21 * 2352);
    EXPECT_EQ(plat::GetBe32(bytes.data() + 4), 21u * 2352 + 46);
    std::vector<uint8_t> expect = rectest::Pattern(0, 21, 2352);
    EXPECT_EQ(bytes[54], expect[1]);
    EXPECT_EQ(bytes[55], expect[0]);
}

int CancelAtFirstProgress(WORD event, DWORD, ULONG_PTR, ULONG_PTR) { return event == QKEVENT_PROGRESS ? 1 : 0; }

TEST_F(EmuLibrary, CancelledReadDeletesItsFile) {
    WriteAudioCd();
    ASSERT_TRUE(QKSetCallBackFunc(handle_, CancelAtFirstProgress, 0));
    const std::string path = emulib::TestRoot() + "/cancel.wav";
    EXPECT_FALSE(QKReadCD(handle_, 0, 100, WinPath(path).c_str(), 0, 255));
    EXPECT_EQ(GetLibLastError(), 16u);
    EXPECT_FALSE(std::filesystem::exists(path));
}

// CD-Text packs as a drive answers READ TOC format 5: a 4-byte header, then the packs.
std::vector<BYTE> g_cdText;
int CdTextFromPacks(DrvSffContext*, BYTE* buffer, DWORD* length) {
    if (!buffer) {
        *length = static_cast<DWORD>(g_cdText.size());
        return 0;
    }
    std::memcpy(buffer, g_cdText.data(), std::min<size_t>(*length, g_cdText.size()));
    return 0;
}

TEST_F(EmuLibrary, CdTextReadBackFromPacks) {
    WriteAudioCd();
    // The packs of a two-track list with album and track texts.
    CTrackList list(1, 0);
    const std::string wav = emulib::TestRoot() + "/silence.wav";
    {
        std::vector<BYTE> header(44);
        FillWaveHeader(header.data(), 2352 * 10, 2, 44100, 16);
        std::ofstream out(wav, std::ios::binary);
        out.write(reinterpret_cast<const char*>(header.data()), 44);
        out << std::string(2352 * 10, '\0');
    }
    ASSERT_EQ(list.AddTrack(0, TRACK_KIND_WAVE, WinPath(wav).c_str()), 0);
    ASSERT_EQ(list.AddTrack(0, TRACK_KIND_WAVE, WinPath(wav).c_str()), 0);
    list.SetWriteMode(0);
    list.SetTitle(0, "Album", 1);
    list.SetPerformer(0, "Band", 1);
    list.SetTitle(1, "First", 1);
    list.SetTitle(2, "Second", 1);
    list.SetPerformer(1, "Singer", 1);
    list.SetPerformer(2, "Singer", 1);
    list.SetCdTextBlocks(1);
    CCdText text;
    std::vector<BYTE> packs(250 * 18);
    const int count = text.GetPackCount(&list, 1);
    ASSERT_GT(count, 0);
    ASSERT_EQ(text.BuildPacks(&list, packs.data()), count);
    g_cdText.assign(4, 0);
    g_cdText.insert(g_cdText.end(), packs.begin(), packs.begin() + count * 18);
    handle_->writer->SetEntry(65, reinterpret_cast<void*>(&CdTextFromPacks));

    BYTE* buffer = nullptr;
    ASSERT_TRUE(QKLoadCDText(handle_, &buffer)) << GetLibLastError();
    ASSERT_NE(buffer, nullptr);
    DWORD n = 0, first = 0, last = 0;
    ASSERT_TRUE(QKGetTEXTLanguageNum(handle_, buffer, &n));
    EXPECT_EQ(n, 1u);
    ASSERT_TRUE(QKGetTEXTFirstTrack(handle_, buffer, &first, &last, 0));
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(last, 2u);
    char out[200];
    ASSERT_TRUE(QKGetTEXTAlbumTitle(handle_, buffer, out, 0, 1));
    EXPECT_STREQ(out, "Album");
    ASSERT_TRUE(QKGetTEXTAlbumTitle(handle_, buffer, out, 2, 1));
    EXPECT_STREQ(out, "Second");
    ASSERT_TRUE(QKGetTEXTAlbumArtist(handle_, buffer, out, 1, 1));
    EXPECT_STREQ(out, "Singer");
    EXPECT_FALSE(QKGetTEXTAlbumTitle(handle_, buffer, out, 3, 1)) << "past the last track";
    EXPECT_EQ(GetLibLastError(), 2u);
    EXPECT_FALSE(QKGetTEXTAlbumTitle(handle_, buffer, out, 1, 2)) << "one block only";
    ASSERT_TRUE(QKUnloadCDText(handle_, buffer));
    EXPECT_FALSE(QKGetTEXTLanguageNum(handle_, buffer, &n)) << "nothing loaded";

    // Too short to be CD-Text: error 18 and the caller's pointer untouched.
    g_cdText.assign(20, 0);
    BYTE* untouched = reinterpret_cast<BYTE*>(0x1);
    EXPECT_FALSE(QKLoadCDText(handle_, &untouched));
    EXPECT_EQ(GetLibLastError(), 18u);
    EXPECT_EQ(untouched, reinterpret_cast<BYTE*>(0x1));
}

// ---- Track list exports ---------------------------------------------------------------------

class TrackListExports : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(QKOpen(&handle_)); }
    void TearDown() override { QKClose(handle_); }
    std::string Wave(const char* name, WORD channels) {
        const std::string path = emulib::TestRoot() + "/" + name;
        std::vector<BYTE> header(44);
        const DWORD bytes = 2352 * 75;
        FillWaveHeader(header.data(), bytes, channels, 44100, 16);
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(header.data()), 44);
        out << std::string(bytes, '\0');
        return WinPath(path);
    }
    QKLibHandle* handle_ = nullptr;
};

TEST_F(TrackListExports, AudioTracksGapsAndChecks) {
    EXPECT_FALSE(QKAddTrack(handle_, 0, Wave("mono.wav", 1).c_str(), nullptr));
    EXPECT_EQ(GetLibLastError(), 5u);
    DWORD count = 9;
    ASSERT_TRUE(QKGetTrackNum(handle_, &count));
    EXPECT_EQ(count, 0u);
    const std::string stereo = Wave("stereo.wav", 2);
    ASSERT_TRUE(QKAddTrack(handle_, 0, stereo.c_str(), nullptr)) << GetLibLastError();
    ASSERT_TRUE(QKAddTrack(handle_, 0, stereo.c_str(), nullptr));
    ASSERT_TRUE(QKGetTrackNum(handle_, &count));
    EXPECT_EQ(count, 2u);
    DWORD value = 0;
    ASSERT_TRUE(QKGetTrackLg(handle_, 1, &value));
    EXPECT_EQ(value, 4u);
    ASSERT_TRUE(QKGetTrackPy(handle_, 1, &value));
    EXPECT_EQ(value, 2u);
    ASSERT_TRUE(QKGetCDLg(handle_, &value));
    EXPECT_EQ(value, 2u) << "audio disc";

    // Track at once: the disc-at-once settings refuse.
    ASSERT_TRUE(QKSetDAOorTAO(handle_, 0));
    EXPECT_FALSE(QKSetISRC(handle_, 1, "JPABC0800001"));
    EXPECT_EQ(GetLibLastError(), 1u);
    EXPECT_FALSE(QKSetPreGap(handle_, 1, 150));
    EXPECT_EQ(GetLibLastError(), 1u);
    EXPECT_FALSE(QKSetCatalog(handle_, "4901234567894"));
    EXPECT_EQ(GetLibLastError(), 1u);
    // The track number is checked first; only reading an ISRC asks for disc at once before it.
    EXPECT_FALSE(QKSetISRC(handle_, 3, "JPABC0800001"));
    EXPECT_EQ(GetLibLastError(), 2u);
    EXPECT_FALSE(QKSetPreGap(handle_, 3, 150));
    EXPECT_EQ(GetLibLastError(), 2u);
    char unread[13];
    EXPECT_FALSE(QKGetISRC(handle_, 3, unread));
    EXPECT_EQ(GetLibLastError(), 1u);

    // Disc at once (the list's switch; the export needs a drive that can).
    handle_->trackList->SetWriteMode(0);
    EXPECT_FALSE(QKSetONP(handle_, 1));
    EXPECT_EQ(GetLibLastError(), 1u);
    struct IsrcCase {
        const char* text;
        bool ok;
    };
    for (const IsrcCase& c : {IsrcCase{"JPABC0800001", true}, IsrcCase{"12345", false},
                              IsrcCase{"JP-BC0800001", false}, IsrcCase{"JPABC08000A1", false},
                              IsrcCase{"", true}}) {
        EXPECT_EQ(QKSetISRC(handle_, 2, c.text), c.ok ? TRUE : FALSE) << c.text;
        if (!c.ok) {
            EXPECT_EQ(GetLibLastError(), 8u);
        }
    }
    ASSERT_TRUE(QKSetISRC(handle_, 2, "JPABC0800001"));
    char isrc[13];
    ASSERT_TRUE(QKGetISRC(handle_, 2, isrc));
    EXPECT_STREQ(isrc, "JPABC0800001");
    EXPECT_FALSE(QKSetCatalog(handle_, "490123456789"));
    EXPECT_EQ(GetLibLastError(), 9u);
    ASSERT_TRUE(QKSetCatalog(handle_, "4901234567894"));
    char catalog[14];
    ASSERT_TRUE(QKGetCatalog(handle_, catalog));
    EXPECT_STREQ(catalog, "4901234567894");
    ASSERT_TRUE(QKSetCatalog(handle_, ""));
    ASSERT_TRUE(QKGetCatalog(handle_, catalog));
    EXPECT_STREQ(catalog, "");
    ASSERT_TRUE(QKSetPreGap(handle_, 2, 300));
    ASSERT_TRUE(QKGetPreGap(handle_, 2, &value));
    EXPECT_EQ(value, 300u);
    ASSERT_TRUE(QKSetTrackCtrl(handle_, 1, 0x3));
    ASSERT_TRUE(QKGetTrackCtrl(handle_, 1, &value));
    EXPECT_EQ(value, 0x3u);
    QKTrackDetail detail = {};
    ASSERT_TRUE(QKGetTrackDetail(handle_, 2, &detail));
    EXPECT_EQ(detail.preGap, 300u);
    EXPECT_EQ(detail.length, 75u);
    EXPECT_EQ(detail.gapMode, 0u);
    EXPECT_FALSE(QKGetTrackDetail(handle_, 3, &detail));
    EXPECT_EQ(GetLibLastError(), 2u);
    EXPECT_FALSE(QKChangeTrack(handle_, 1, 1));
    ASSERT_TRUE(QKDeleteTrack(handle_, 1));
    ASSERT_TRUE(QKGetTrackNum(handle_, &count));
    EXPECT_EQ(count, 1u);
}

TEST_F(TrackListExports, CdTextBlockRoundTrip) {
    ASSERT_TRUE(QKAddTrack(handle_, 0, Wave("a.wav", 2).c_str(), nullptr));
    handle_->trackList->SetWriteMode(0);
    auto block = std::make_unique<QKCDTextBlock>();
    std::memset(block.get(), 0, sizeof(*block));
    std::strcpy(block->titles[0], "Album");
    std::strcpy(block->titles[1], "Song");
    std::strcpy(block->performers[1], "Singer");
    auto back = std::make_unique<QKCDTextBlock>();
    EXPECT_FALSE(QKGetCDText(handle_, back.get(), 0)) << "no block yet";
    ASSERT_TRUE(QKSetCDText(handle_, block.get(), 0));
    ASSERT_TRUE(QKGetCDText(handle_, back.get(), 0));
    EXPECT_STREQ(back->titles[0], "Album");
    EXPECT_STREQ(back->titles[1], "Song");
    EXPECT_STREQ(back->performers[1], "Singer");
    EXPECT_FALSE(QKGetCDText(handle_, back.get(), 1)) << "the second block is absent";
    ASSERT_TRUE(QKSetCDText(handle_, nullptr, 0));
    EXPECT_FALSE(QKGetCDText(handle_, back.get(), 0));
}

}  // namespace

namespace {

// An ISO 9660 image with hello.txt, built by the data layout, pressed as a disc of `kind`.
void LoadIsoDisc(emurec::Drive& drive, emurec::MediumKind kind) {
    const std::string src = emulib::TestRoot() + "/ses_src";
    emulib::WriteText(src + "/hello.txt", "hello\n");
    QKLibHandle* builder = nullptr;
    ASSERT_TRUE(QKOpen(&builder));
    ASSERT_TRUE(QKAddTrack(builder, 0, nullptr, nullptr));
    ASSERT_TRUE(QKSetVolume(builder, "SESSIONVOL"));
    ASSERT_TRUE(QKAddFile(builder, "", WinPath(src + "/hello.txt").c_str())) << GetLibLastError();
    const std::string iso = emulib::TestRoot() + "/ses.iso";
    ASSERT_TRUE(QKCreateImg(builder, WinPath(iso).c_str())) << GetLibLastError();
    QKClose(builder);
    std::string error;
    ASSERT_TRUE(drive.LoadImage(kind, iso, &error)) << error;
}

// Session enumeration on a DVD-ROM pressed from an image the data layout built (the drive
// is locked while its sessions are read).
TEST_F(EmuLibrary, SessionEnumerationReadsTheVolumeOfAnIsoDisc) {
    ASSERT_NO_FATAL_FAILURE(LoadIsoDisc(*drive_, emurec::MediumKind::DvdRom));
    ASSERT_TRUE(QKReady(handle_));  // the medium change is reported once
    DWORD count = 9, tracks[99] = {};
    ASSERT_TRUE(QKGetEnumLoadSes(handle_, &count, tracks)) << GetLibLastError();
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(tracks[0], 1u);
    QKSessionInfo sessions[99];
    ASSERT_TRUE(QKGetEnumLoadSesEx(handle_, &count, sessions)) << GetLibLastError();
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(sessions[0].track, 1u);
    EXPECT_EQ(sessions[0].session, 1u);
    EXPECT_EQ(std::string(sessions[0].volumeId).substr(0, 10), "SESSIONVOL");
    EXPECT_EQ(sessions[0].present, 1u);
    EXPECT_GE(sessions[0].creationDate[0], 2000u);
    EXPECT_EQ(sessions[0].creationDate[2], 0u);
    QKSessionInfo one{};
    ASSERT_TRUE(QKLoadSesEx(handle_, 1, &one)) << GetLibLastError();
    EXPECT_EQ(std::memcmp(&one, &sessions[0], sizeof(one)), 0);
    EXPECT_FALSE(QKLoadSesEx(handle_, 0, &one));
    EXPECT_EQ(GetLibLastError(), 2u);
}

// Importing the disc's session: a list without tracks gets its data track, the disc's file
// comes in as an earlier-session entry, and no image can be built over an imported session.
TEST_F(EmuLibrary, LoadSesImportsTheDiscIntoANewDataTrack) {
    ASSERT_NO_FATAL_FAILURE(LoadIsoDisc(*drive_, emurec::MediumKind::DvdRom));
    ASSERT_TRUE(QKReady(handle_));
    DWORD count = 9, loaded = 9;
    ASSERT_TRUE(QKGetTrackNum(handle_, &count));
    ASSERT_EQ(count, 0u);
    EXPECT_FALSE(QKLoadSes(handle_, 0));
    EXPECT_EQ(GetLibLastError(), 2u);
    ASSERT_TRUE(QKLoadSes(handle_, 1)) << GetLibLastError();
    ASSERT_TRUE(QKGetTrackNum(handle_, &count));
    EXPECT_EQ(count, 1u);
    ASSERT_TRUE(QKIsLoadSes(handle_, &loaded));
    EXPECT_EQ(loaded, 1u);
    QKFileEntry entry;
    ASSERT_TRUE(QKFindFirst(handle_, "", &entry)) << GetLibLastError();
    EXPECT_EQ(strcasecmp(entry.name, "hello.txt"), 0) << entry.name;
    EXPECT_EQ(entry.sizeLow, 6u);
    EXPECT_EQ(entry.attributes & 0x100, 0x100u) << "an entry of the earlier session";
    QKFindClose(handle_);
    EXPECT_FALSE(QKLoadSes(handle_, 1)) << "a second import";
    EXPECT_EQ(GetLibLastError(), 2u);
    EXPECT_FALSE(QKCreateImg(handle_, WinPath(emulib::TestRoot() + "/over.iso").c_str()));
    EXPECT_EQ(GetLibLastError(), 2u);
    ASSERT_TRUE(QKUnloadSes(handle_));
    ASSERT_TRUE(QKIsLoadSes(handle_, &loaded));
    EXPECT_EQ(loaded, 0u);
}

// The file system of a DVD session; CD media are refused.
TEST_F(EmuLibrary, DvdFileSystemOfAnIsoDvdAndRefusedOnCd) {
    ASSERT_NO_FATAL_FAILURE(LoadIsoDisc(*drive_, emurec::MediumKind::DvdRom));
    QKReady(handle_);
    DWORD out[2] = {7, 7};
    ASSERT_TRUE(QKGetDVDFileSystem(handle_, 1, out)) << GetLibLastError();
    EXPECT_EQ(out[1], 0u) << "ISO 9660";
    EXPECT_EQ(out[0], 255u) << "no UDF revision";
    EXPECT_FALSE(QKGetDVDFileSystem(handle_, 0, out));
    EXPECT_EQ(GetLibLastError(), 2u);

    ASSERT_NO_FATAL_FAILURE(LoadIsoDisc(*drive_, emurec::MediumKind::CdRom));
    QKReady(handle_);
    EXPECT_FALSE(QKGetDVDFileSystem(handle_, 1, out));
    EXPECT_EQ(GetLibLastError(), 2u);
    EXPECT_EQ(out[0] | out[1], 0u);
}

// Whether a DVD-RAM or BD file-system driver mounts the drive: such drivers are not on this
// system, so both answer 2 ("not mounted that way"); with one present (stood in for by the
// helpers' own installation tests) the capability bit decides, and the emulated drive's
// letter is a CD-ROM drive, not a removable one.
TEST_F(EmuLibrary, MountStatesWithoutAndWithTheFileSystemDriver) {
    struct RamDriverPresent : CDriveDevice {
        DWORD IsDvdRamDriverInstalled() override { return 1; }
    };
    struct BdDriverPresent : CDvdRamDriver {
        BOOL IsDvdRamDriverVersionOk() override { return TRUE; }
    };
    CDriverProxy* proxy = handle_->writer;
    BYTE record[64] = {};
    ASSERT_EQ(proxy->GetDriveInfo3(record), 0);
    auto withBit = [&](int offset, DWORD bit, bool on) {
        std::vector<BYTE> copy(record, record + sizeof record);
        DWORD word = plat::GetLe32(copy.data() + offset);
        plat::PutLe32(copy.data() + offset, on ? (word | bit) : (word & ~bit));
        return copy;
    };
    CDriveDevice device;
    RamDriverPresent ramDriver;
    CDvdRamDriver bd;
    BdDriverPresent bdDriver;
    for (bool on : {false, true}) {
        SCOPED_TRACE(on ? "capability bit set" : "capability bit clear");
        const std::vector<BYTE> ram = withBit(52, 0x40, on), blu = withBit(56, 0x8, on);
        EXPECT_EQ(device.GetDvdRamMountState(ram.data()), 2u);
        EXPECT_EQ(bd.GetBdMountState(blu.data()), 2u);
        EXPECT_EQ(ramDriver.GetDvdRamMountState(ram.data()), on ? 0u : 2u);
        EXPECT_EQ(bdDriver.GetBdMountState(blu.data()), on ? 0u : 2u);
    }
    const bool ramBit = plat::GetLe32(record + 52) & 0x40, bdBit = plat::GetLe32(record + 56) & 0x8;
    EXPECT_EQ(device.GetDvdRamMountStateOf(proxy), 2u);
    EXPECT_EQ(ramDriver.GetDvdRamMountStateOf(proxy), ramBit ? 0u : 2u);
    EXPECT_EQ(bd.GetBdMountStateOf(proxy), 2u);
    EXPECT_EQ(bdDriver.GetBdMountStateOf(proxy), bdBit ? 0u : 2u);
    EXPECT_TRUE(device.AlwaysAccept(0, 0, 0));
    EXPECT_TRUE(bd.AlwaysAccept(1, 2, 3));
}

}  // namespace

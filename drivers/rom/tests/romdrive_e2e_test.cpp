// The recording library binds romdrive.drv to reading drives: a plain client of the
// library's exports finds an emulated drive reached as a SCSI device and one reached as an
// ATAPI device in its reader scan, reads romdrive's drive record and sends eject and tray
// lock through it to the emulator.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "burnengine/api/qkapi.h"
#include "drivers/rom/tests/emu_support.h"
#include "platform/scsi/drives.h"
#include "testing/recorder/setup.h"

namespace {

void WriteText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

template <class F>
F Bind(void* library, const char* name) {
    return reinterpret_cast<F>(dlsym(library, name));
}

TEST(RomdriveThroughTheExports, ReaderScanDriveRecordEjectAndLock) {
    const std::string root = std::getenv("DVDSUITE_TEST_ROOT");
    const std::string scsiLog = root + "/emu/scsi.log", atapiLog = root + "/emu/atapi.log";
    WriteText(root + "/emu/setup.ini",
              "[device rom0]\nvendor = PLEXTOR\nproduct = CD-ROM PX-40\nrevision = 1.00\nbus = scsi\n"
              "medium = cd-rom\nunit_attention = no\nlog_file = " + scsiLog + "\n"
              "[device rom1]\nvendor = TOSHIBA\nproduct = DVD-ROM SD-R1002\nrevision = 1.00\nbus = atapi\n"
              "medium = dvd-rom\nunit_attention = no\nlog_file = " + atapiLog + "\n");
    WriteText(root + "/scsi.ini", "[Options]\nLinuxDevices=0\n[Providers]\nemu=" EMURECORDER_PLUGIN "|" + root +
                                      "/emu/setup.ini\n");
    WriteText(root + "/drives.ini", "[Drives]\nE=device:emu:rom0\nF=device:emu:rom1\n");

    void* library = dlopen(BURNENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto open = Bind<BOOL (*)(QKLibHandle**)>(library, "QKOpen");
    auto searchRom = Bind<BOOL (*)(QKLibHandle*, const QKSearchFilter*)>(library, "QKSearchROM");
    auto countRom = Bind<BOOL (*)(QKLibHandle*, DWORD*)>(library, "QKGetDriveCountROM");
    auto inquiryRom = Bind<BOOL (*)(QKLibHandle*, DWORD, QKDriveInq*)>(library, "QKGetDriveInqROM");
    auto selectRom = Bind<BOOL (*)(QKLibHandle*, DWORD)>(library, "QKSelectDriveROM");
    auto infoRom = Bind<BOOL (*)(QKLibHandle*, QKDriveInfo*)>(library, "QKGetDriveInfoROM");
    auto ejectRom = Bind<BOOL (*)(QKLibHandle*)>(library, "QKEjectROM");
    auto lockRom = Bind<BOOL (*)(QKLibHandle*, DWORD)>(library, "QKDiscLockROM");
    auto close = Bind<BOOL (*)(QKLibHandle*)>(library, "QKClose");
    ASSERT_TRUE(open && searchRom && countRom && inquiryRom && selectRom && infoRom && ejectRom && lockRom && close);

    QKLibHandle* handle = nullptr;
    ASSERT_TRUE(open(&handle));
    ASSERT_TRUE(searchRom(handle, nullptr));
    DWORD drives = 0;
    ASSERT_TRUE(countRom(handle, &drives));
    ASSERT_EQ(drives, 2u);
    for (DWORD n = 1; n <= 2; ++n) {
        QKDriveInq inq = {};
        ASSERT_TRUE(inquiryRom(handle, n, &inq));
        ASSERT_TRUE(selectRom(handle, n));
        QKDriveInfo info = {};
        ASSERT_TRUE(infoRom(handle, &info));
        EXPECT_STREQ(info.inquiry.product, inq.product);
        // romdrive's capability word always carries 8000000h.
        EXPECT_TRUE(info.flags & 0x800) << n;
        ASSERT_TRUE(ejectRom(handle)) << n;
        ASSERT_TRUE(lockRom(handle, 1)) << n;
    }
    EXPECT_TRUE(close(handle));
    dlclose(library);

    // The SCSI-form drive got 6-byte commands, the ATAPI-form drive 12-byte packets: the
    // capabilities page of romdrive's probes, the BD Read feature, eject and lock.
    const std::string scsi = ReadText(scsiLog), atapi = ReadText(atapiLog);
    EXPECT_TRUE(std::regex_search(scsi, std::regex(R"((^|\n)1A 00 2A 00 22 00 \|)"))) << scsi;
    EXPECT_TRUE(std::regex_search(atapi, std::regex(R"((^|\n)5A 08 2A 00 00 00 00 00 1C 00 00 00 \|)"))) << atapi;
    EXPECT_TRUE(std::regex_search(atapi, std::regex(R"((^|\n)46 02 00 40 00 00 00 00 08 00 00 00 \|)"))) << atapi;
    EXPECT_TRUE(std::regex_search(scsi, std::regex(R"((^|\n)1B 00 00 00 02 00 \|)"))) << scsi;
    EXPECT_TRUE(std::regex_search(scsi, std::regex(R"((^|\n)1E 00 00 00 01 00 \|)"))) << scsi;
    EXPECT_TRUE(std::regex_search(atapi, std::regex(R"((^|\n)1B 00 00 00 02 00 00 00 00 00 00 00 \|)"))) << atapi;
    EXPECT_TRUE(std::regex_search(atapi, std::regex(R"((^|\n)1E 00 00 00 01 00 00 00 00 00 00 00 \|)"))) << atapi;
}

// An audio CD in an emulated SCSI-form reader (vendor READ CD-DA) and an ATAPI-form one,
// read through the library's reader exports: disc and track information, CD-Text, a track
// ripped to a WAV file that ffprobe reads and whose samples are the disc's, and the real
// length of a track followed by a pause.
TEST(RomdriveThroughTheExports, AudioCdInformationRipCdTextAndRealLength) {
    const std::string root = std::getenv("DVDSUITE_TEST_ROOT");
    std::vector<emurec::DeviceSetup> devices;
    for (const char* id : {"rom0", "rom1"}) {
        emurec::DriveProfile profile = emurec::DriveProfile::AllMedia();
        const bool scsi = std::string(id) == "rom0";
        profile.vendor = scsi ? "PLEXTOR" : "DVDSUITE";
        profile.product = scsi ? "CD-ROM PX-40" : "EMU READER";
        profile.bus = scsi ? plat::scsi::BusType::Scsi : plat::scsi::BusType::Atapi;
        profile.vendorCdda = scsi;
        auto drive = std::make_shared<emurec::Drive>(profile);
        romtest::WriteTwoSessionAudioCd(*drive);
        devices.push_back({id, drive});
    }
    const std::string dir = root + "/rip";
    std::filesystem::create_directories(dir);
    std::string error;
    ASSERT_TRUE(devices[0].drive->SaveBinCue(dir + "/disc.bin", dir + "/disc.cue", &error)) << error;
    const std::vector<uint8_t> bin = rectest::ReadFile(dir + "/disc.bin");
    plat::scsi::RegisterProvider("emu", std::make_shared<emurec::EmuProvider>(devices));
    WriteText(root + "/scsi.ini", "[Options]\nLinuxDevices=0\n");
    WriteText(root + "/drives.ini", "[Drives]\nE=device:emu:rom0\nF=device:emu:rom1\n");

    void* library = dlopen(BURNENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto open = Bind<BOOL (*)(QKLibHandle**)>(library, "QKOpen");
    auto searchRom = Bind<BOOL (*)(QKLibHandle*, const QKSearchFilter*)>(library, "QKSearchROM");
    auto countRom = Bind<BOOL (*)(QKLibHandle*, DWORD*)>(library, "QKGetDriveCountROM");
    auto selectRom = Bind<BOOL (*)(QKLibHandle*, DWORD)>(library, "QKSelectDriveROM");
    auto discRom = Bind<BOOL (*)(QKLibHandle*, QKDiscInfo*)>(library, "QKGetDiscInfoROM");
    auto trackRom = Bind<BOOL (*)(QKLibHandle*, DWORD, QKTrackInfo*)>(library, "QKGetTrackInfoROM");
    auto readRom = Bind<BOOL (*)(QKLibHandle*, DWORD, DWORD, LPCSTR, DWORD, DWORD)>(library, "QKReadCDROM");
    auto textRom = Bind<BOOL (*)(QKLibHandle*, BYTE**)>(library, "QKLoadCDTextROM");
    auto unloadText = Bind<BOOL (*)(QKLibHandle*, BYTE*)>(library, "QKUnloadCDText");
    auto realRom = Bind<BOOL (*)(QKLibHandle*, DWORD, DWORD, DWORD, DWORD*)>(library, "QKSearchRealLengthROM");
    auto close = Bind<BOOL (*)(QKLibHandle*)>(library, "QKClose");
    ASSERT_TRUE(open && searchRom && countRom && selectRom && discRom && trackRom && readRom && textRom &&
                unloadText && realRom && close);

    QKLibHandle* handle = nullptr;
    ASSERT_TRUE(open(&handle));
    ASSERT_TRUE(searchRom(handle, nullptr));
    DWORD drives = 0;
    ASSERT_TRUE(countRom(handle, &drives));
    ASSERT_EQ(drives, 2u);
    for (DWORD n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(selectRom(handle, n));
        QKDiscInfo disc = {};
        disc.size = sizeof disc;
        ASSERT_TRUE(discRom(handle, &disc));
        EXPECT_EQ(disc.sessionCount, 2u);
        EXPECT_EQ(disc.trackCount, 3u);
        const DWORD starts[] = {0, 750, (DWORD)romtest::kTrack3}, lengths[] = {750, 450, 302};
        for (DWORD t = 1; t <= 3; ++t) {
            QKTrackInfo track = {};
            ASSERT_TRUE(trackRom(handle, t, &track)) << t;
            EXPECT_EQ(track.mode, 2u) << t;
            EXPECT_EQ(track.start, starts[t - 1]) << t;
            EXPECT_EQ(track.length, lengths[t - 1]) << t;
            EXPECT_EQ(track.session, t == 3 ? 2u : 1u) << t;
        }
        BYTE* text = nullptr;
        ASSERT_TRUE(textRom(handle, &text));
        ASSERT_NE(text, nullptr);
        const std::string packs(reinterpret_cast<char*>(text) + 4, 18 * 4);
        EXPECT_NE(packs.find("EMU ALBUM"), std::string::npos);
        EXPECT_TRUE(unloadText(handle, text));

        // The SCSI-form reader finds from the Q sub-channel that the pause of track 2 is not
        // track 1's; the ATAPI-form one probes which blocks read, and the pause reads.
        DWORD real = 0;
        ASSERT_TRUE(realRom(handle, 1, 0, 750, &real));
        EXPECT_EQ(real, n == 1 ? 600u : 750u);

        const std::string wav = dir + "/track2-" + std::to_string(n) + ".wav";
        ASSERT_TRUE(readRom(handle, 750, 450, wav.c_str(), 0, 0));
        const std::vector<uint8_t> file = rectest::ReadFile(wav);
        ASSERT_EQ(file.size(), 44u + 450 * 2352);
        EXPECT_TRUE(std::equal(file.begin() + 44, file.end(), bin.begin() + 750 * 2352)) << "the disc's samples";
        if (!romtest::ToolPresent("ffprobe")) continue;
        const std::string probe = rectest::RunTool(
            "ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,duration_ts -of default=nw=1 " +
            wav + " 2>&1");
        EXPECT_NE(probe.find("codec_name=pcm_s16le"), std::string::npos) << probe;
        EXPECT_NE(probe.find("sample_rate=44100"), std::string::npos) << probe;
        EXPECT_NE(probe.find("channels=2"), std::string::npos) << probe;
        EXPECT_NE(probe.find("duration_ts=" + std::to_string(450 * 588)), std::string::npos) << probe;
    }
    EXPECT_TRUE(close(handle));
    dlclose(library);
    plat::scsi::RegisterProvider("emu", nullptr);
}

}  // namespace

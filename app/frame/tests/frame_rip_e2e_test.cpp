// The reading-drive manager on the real recording library and an emulated reader holding an
// audio CD (registered in process): every track ripped to a WAV file that ffprobe reads, and
// a cancel confirmed in the progress window marking the remaining tracks not done.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "app/dialogs/progress_dlg.h"
#include "app/frame/tests/frame_test_support.h"
#include "app/resources/dialogs_ids.h"
#include "drivers/rom/tests/emu_support.h"
#include "platform/scsi/drives.h"
#include "testing/fixtures/recorder_session.h"
#include "testing/recorder/setup.h"

using namespace frametest;

namespace {

class FrameRip : public FrameTest {
protected:
    bool UsesStandIn() const override { return false; }

    void SetUp() override {
        FrameTest::SetUp();
        if (!fixtures::HaveTool("ffprobe")) {
            if (std::getenv("CI")) FAIL() << "missing: ffprobe";
            GTEST_SKIP() << "not installed: ffprobe";
        }
        emurec::DriveProfile profile = emurec::DriveProfile::AllMedia();
        profile.vendor = "DVDSUITE";
        profile.product = "EMU READER";
        auto drive = std::make_shared<emurec::Drive>(profile);
        romtest::WriteTwoSessionAudioCd(*drive);
        plat::scsi::RegisterProvider("emu", std::make_shared<emurec::EmuProvider>(
                                                std::vector<emurec::DeviceSetup>{{"rom0", drive}}));
        fixtures::WriteText(Root() + "/scsi.ini", "[Options]\nLinuxDevices=0\n");
        fixtures::WriteText(Root() + "/drives.ini", "[Drives]\nG=device:emu:rom0\n");
        dir_ = Root() + "/rip";
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        FrameTest::TearDown();
        plat::scsi::RegisterProvider("emu", nullptr);
    }

    // Entries for tracks 1 to 3 of the disc, written into the rip folder.
    void Fill(DRIVEENTRY (&entries)[3]) {
        for (int i = 0; i < 3; ++i) {
            entries[i] = DRIVEENTRY{};
            entries[i].nTrack = i + 1;
            std::snprintf(entries[i].szTitle, sizeof entries[i].szTitle, "Song %d", i + 1);
            const std::string path = std::string(CStringA(Win(dir_)).GetString()) + "\\track" +
                                     std::to_string(i + 1) + ".wav";
            std::snprintf(entries[i].szPath, sizeof entries[i].szPath, "%s", path.c_str());
        }
    }
    std::string Wav(int track) const { return dir_ + "/track" + std::to_string(track) + ".wav"; }

    std::string dir_;
};

TEST_F(FrameRip, TracksBecomeWavFilesAndACancelLeavesTheRestUndone) {
    int status = -1;
    CDriveManagerRom* rom = CDriveManagerRom::GetInstance(&status);
    ASSERT_NE(rom, nullptr) << "status " << status;
    ASSERT_EQ(rom->GetDriveCount(), 1u);
    EXPECT_EQ(rom->GetDriveName(0), CString(L"(G): DVDSUITE EMU READER       1.00"));

    DRIVEENTRY entries[3];
    Fill(entries);
    EXPECT_EQ(rom->RipTracks(entries, 3, L"CD を読み込んでいます"), 0);
    const struct {
        int track;
        int blocks;  // the library's track lengths
    } tracks[] = {{1, 750}, {2, 450}, {3, 302}};
    for (const auto& t : tracks) {
        SCOPED_TRACE(t.track);
        EXPECT_EQ(entries[t.track - 1].bDone, TRUE);
        std::string out;
        ASSERT_EQ(
            fixtures::Shell(
                "ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,duration_ts "
                "-of default=nw=1 '" +
                    Wav(t.track) + "'",
                &out),
            0)
            << out;
        EXPECT_NE(out.find("codec_name=pcm_s16le"), std::string::npos) << out;
        EXPECT_NE(out.find("sample_rate=44100"), std::string::npos) << out;
        EXPECT_NE(out.find("channels=2"), std::string::npos) << out;
        EXPECT_NE(out.find("duration_ts=" + std::to_string(t.blocks * 588)), std::string::npos)
            << out;
    }
    EXPECT_TRUE(plat::gui::MessageBoxLog().empty());

    // Cancel while the first track is read, confirm at its next step.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    Fill(entries);
    static int steps;
    steps = 0;
    CDriveManager::SetEventObserver([](CDriveManager* manager, WORD event, DWORD) {
        CProgressDlg* w = manager->GetProgressWindow();
        if (event != 5 || !w) return;
        if (++steps == 1) dlgtest::ClickItem(w->m_hWnd, IDC_PROGRESS_CANCEL);
        if (steps == 2)
            plat::gui::RunWhenIdle([] { dlgtest::ClickItem(::GetActiveWindow(), IDYES); });
    });
    EXPECT_EQ(rom->RipTracks(entries, 3, L"CD を読み込んでいます"), 0);
    EXPECT_GE(steps, 2) << "the read reports its progress";
    EXPECT_EQ(entries[0].bDone, FALSE);
    EXPECT_EQ(entries[1].bDone, FALSE);
    EXPECT_EQ(entries[2].bDone, FALSE);
    EXPECT_FALSE(std::filesystem::exists(Wav(2)));
    EXPECT_FALSE(std::filesystem::exists(Wav(3)));
    EXPECT_EQ(plat::gui::MessageBoxLog().size(), 1u) << "the cancelled read's error";
}

}  // namespace

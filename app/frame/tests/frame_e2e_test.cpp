// The drive manager on the real recording library (loaded from the program's folder, as
// authorstudio loads it) and the emulated recorder: an authored VIDEO_TS written to a blank
// DVD-R and to an image file, judged by lsdvd, udfinfo and xorriso; a medium too small,
// an imported project's data folder; the drive list, the disc check and erasing.
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <cstring>
#include <fstream>

#include "app/dialogs/progress_dlg.h"
#include "app/resources/dialogs_ids.h"
#include "app/frame/tests/frame_test_support.h"
#include "testing/fixtures/recorder_session.h"

using namespace frametest;
namespace fs = std::filesystem;

namespace {

class FrameE2E : public FrameTest {
protected:
    bool UsesStandIn() const override { return false; }

    static void SetUpTestSuite() {
        missing_ = fixtures::MissingTools({"ffmpeg", "lsdvd", "udfinfo", "xorriso"});
        if (!missing_.empty()) return;
        const std::string dir = fixtures::TestRoot() + "/authored";
        setupError_ = fixtures::AuthorSampleTitle(VTSAUTHOR_LIBRARY, dir);
        authored_ = dir + "/prod";
        // A small closed data disc for the media that hold data already.
        fs::create_directories(dir + "/data/docs");
        fixtures::WriteText(dir + "/data/docs/readme.txt", "some data\n");
        std::string out;
        if (setupError_.empty() && fixtures::Shell("xorriso -as mkisofs -quiet -o '" + dir +
                                                       "/data.iso' '" + dir + "/data'",
                                                   &out) != 0)
            setupError_ = "xorriso: " + out;
        dataIso_ = dir + "/data.iso";
    }

    void SetUp() override {
        FrameTest::SetUp();
        if (!missing_.empty()) {
            if (std::getenv("CI")) FAIL() << "missing:" << missing_;
            GTEST_SKIP() << "not installed:" << missing_;
        }
        ASSERT_EQ(setupError_, "");
    }

    // One emulated writer at E: with the given medium lines; the settings and the recorder
    // manager opened on it.
    CDriveManager* OpenWriter(const std::string& name, const std::string& lines) {
        saved_ = fixtures::InstallRecorders(EMURECORDER_PLUGIN, name, {{"emu0", 'E', lines}}).at(0);
        settings_ = CSysSettings::GetInstance();
        return settings_ ? settings_->m_pDriveManager : nullptr;
    }

    int Write(CDriveManager* m, const CString& project = CString(),
              const CString& image = CString()) {
        return m->WriteDisc(Win(authored_ + "/AUDIO_TS"), Win(authored_ + "/VIDEO_TS"), CString(),
                            Win(Root() + "/work"), project, image);
    }

    // The DVD-Video as lsdvd reads it from a disc image.
    static void ExpectDvdVideo(const std::string& image) {
        std::string out;
        EXPECT_EQ(fixtures::Shell("lsdvd '" + image + "'", &out), 0) << out;
        EXPECT_NE(out.find("Title: 01, Length: 00:00:04"), std::string::npos) << out;
        EXPECT_NE(out.find("Chapters: 02"), std::string::npos) << out;
    }
    // A file of the disc, extracted by xorriso, equals the source.
    static void ExpectFileOnDisc(const std::string& image, const std::string& inDisc,
                                 const std::string& source) {
        const std::string out = Root() + "/extracted" + inDisc;
        fs::remove_all(Root() + "/extracted");
        std::string log;
        ASSERT_EQ(fixtures::Shell("xorriso -osirrox on -indev '" + image + "' -extract '" + inDisc +
                                      "' '" + out + "'",
                                  &log),
                  0)
            << log;
        EXPECT_EQ(fixtures::ReadText(out), fixtures::ReadText(source)) << inDisc;
    }

    static inline std::string missing_, setupError_, authored_, dataIso_;
    CSysSettings* settings_ = nullptr;
    std::string saved_;
};

TEST_F(FrameE2E, AFolderAndAnImportedProjectsDataAreWrittenToABlankDvdR) {
    CDriveManager* m = OpenWriter("blank", "medium = dvd-r\n");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetDriveName(0), CString(L"(E): Optiarc  DVD RW AD-5910A  1.00"));
    ASSERT_EQ(m->CheckDisc(), 0);
    const std::string project = Root() + "/import.ini";
    const std::string data = fixtures::TestRoot() + "/authored/data/docs";
    fixtures::WriteText(project, "[generic]\r\nnumberofdata=1\r\n[data0]\r\ndata=" +
                                     std::string(CStringA(Win(data)).GetString()) + "\r\n");
    ASSERT_EQ(Write(m, Win(project)), 0) << "message boxes: " << plat::gui::MessageBoxLog().size();
    EXPECT_TRUE(plat::gui::MessageBoxLog().empty());
    ASSERT_TRUE(fs::exists(saved_)) << "the recorder saves the disc when its session closes";
    ExpectDvdVideo(saved_);
    std::string out;
    EXPECT_EQ(fixtures::Shell("udfinfo '" + saved_ + "'", &out), 0) << out;
    EXPECT_NE(out.find("udfrev=1.02"), std::string::npos) << out;
    EXPECT_EQ(out.find("rror"), std::string::npos) << out;
    ExpectFileOnDisc(saved_, "/VIDEO_TS/VTS_01_0.IFO", authored_ + "/VIDEO_TS/VTS_01_0.IFO");
    // The volume's Joliet bridge keeps the folder's own names, which xorriso reads.
    ExpectFileOnDisc(saved_, "/docs/readme.txt", data + "/readme.txt");
}

TEST_F(FrameE2E, TheFolderThroughAnImageFile) {
    CDriveManager* m = OpenWriter("image", "medium = none\n");
    ASSERT_NE(m, nullptr);
    settings_->m_bImageFile = 1;
    const std::string image = Root() + "/out/disc.iso";
    fs::create_directories(Root() + "/out");
    ASSERT_EQ(Write(m, CString(), Win(image)), 0);
    ExpectDvdVideo(image);
    std::string out;
    EXPECT_EQ(fixtures::Shell("xorriso -indev '" + image + "' -find /VIDEO_TS -type f", &out), 0)
        << out;
    EXPECT_NE(out.find("VIDEO_TS.IFO"), std::string::npos) << out;
    ExpectFileOnDisc(image, "/VIDEO_TS/VTS_01_1.VOB", authored_ + "/VIDEO_TS/VTS_01_1.VOB");
}

// No recorder at all: the library lists none, and the image is still written.
TEST_F(FrameE2E, AnImageFileWithNoRecorderAtAll) {
    fixtures::InstallRecorders(EMURECORDER_PLUGIN, "none", {});
    settings_ = CSysSettings::GetInstance();
    ASSERT_NE(settings_, nullptr);
    CDriveManager* m = settings_->m_pDriveManager;
    ASSERT_NE(m, nullptr) << "the library opens without a drive";
    ASSERT_EQ(m->GetDriveCount(), 0u);
    settings_->m_bImageFile = 1;
    const std::string image = Root() + "/out/nodrive.img";
    fs::create_directories(Root() + "/out");
    ASSERT_EQ(Write(m, CString(), Win(image)), 0)
        << (plat::gui::MessageBoxLog().empty() ? std::string()
                                               : CStringA(plat::gui::MessageBoxLog().back().text.c_str()).GetString());
    EXPECT_TRUE(plat::gui::MessageBoxLog().empty());
    ExpectDvdVideo(image);
    std::string out;
    EXPECT_EQ(fixtures::Shell("udfinfo '" + image + "'", &out), 0) << out;
    EXPECT_NE(out.find("udfrev=1.02"), std::string::npos) << out;
    ExpectFileOnDisc(image, "/VIDEO_TS/VTS_01_1.VOB", authored_ + "/VIDEO_TS/VTS_01_1.VOB");
}

// A recorder that no driver's model table lists is driven by the generic MMC driver: the
// start names it in the unsupported-drive notice, it counts as a DVD writer, and the disc is
// written to it.
TEST_F(FrameE2E, ARecorderNoTableListsIsAnnouncedAndStillWritten) {
    std::vector<CString> notices;
    plat::gui::RunWhenIdle([&] {
        CString text;
        ::GetDlgItemTextW(::GetActiveWindow(), IDC_DRIVE_DETECTION_MESSAGE, text.GetBuffer(512), 512);
        text.ReleaseBuffer();
        notices.push_back(text);
        dlgtest::Key(VK_ESCAPE);
    });
    CDriveManager* m = OpenWriter("unlisted", "vendor = DVDSUITE\nproduct = EMU RECORDER\nmedium = dvd-r\n");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->GetDriveCount(), 1u);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_GE(notices[0].Find(L"未対応"), 0) << CStringA(notices[0]).GetString();
    EXPECT_GT(notices[0].Find(m->GetDriveName(0)), 0) << CStringA(notices[0]).GetString();
    EXPECT_TRUE(m->HasDVDWriter());
    ASSERT_EQ(m->CheckDisc(), 0);
    ASSERT_EQ(Write(m), 0);
    EXPECT_TRUE(plat::gui::MessageBoxLog().empty());
    ASSERT_TRUE(fs::exists(saved_)) << "the recorder saved the closed disc";
    ExpectDvdVideo(saved_);
}

// The disc's name labels the volume: isoinfo reads the ISO 9660 identifier (d-characters,
// so blanks and characters beyond ASCII become '_'), udfinfo the UDF identifiers (the name
// itself, 16-bit where it needs to be; the primary descriptor's 32-byte field holds 30 8-bit
// or 15 16-bit characters).
TEST_F(FrameE2E, TheDiscNameLabelsTheVolume) {
    missing_ = fixtures::MissingTools({"isoinfo"});
    if (!missing_.empty()) {
        if (std::getenv("CI")) FAIL() << "missing:" << missing_;
        GTEST_SKIP() << "not installed:" << missing_;
    }
    CDriveManager* m = OpenWriter("label", "medium = none\n");
    ASSERT_NE(m, nullptr);
    settings_->m_bImageFile = 1;
    fs::create_directories(Root() + "/out");
    const struct {
        const wchar_t* name;
        const char* iso;    // isoinfo's "Volume id"
        const char* label;  // udfinfo's label (the logical volume)
        const char* vid;    // udfinfo's vid (the primary descriptor)
    } cases[] = {
        {L"Road Movie", "ROAD_MOVIE", "Road Movie", "Road Movie"},
        {L"A Long Summer Holiday At The Seaside", "A_LONG_SUMMER_HOLIDAY_AT_THE_SEA", "A Long Summer Holiday At The Sea",
         "A Long Summer Holiday At The S"},
        {L"夏の思い出", "_____", "夏の思い出", "夏の思い出"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.iso);
        const std::string image = Root() + "/out/label" + std::to_string(++n) + ".iso";
        ASSERT_EQ(m->WriteDisc(Win(authored_ + "/AUDIO_TS"), Win(authored_ + "/VIDEO_TS"), CString(),
                               Win(Root() + "/work"), CString(), Win(image), c.name),
                  0);
        std::string out;
        ASSERT_EQ(fixtures::Shell("isoinfo -d -i '" + image + "'", &out), 0) << out;
        EXPECT_NE(out.find(std::string("Volume id: ") + c.iso + "\n"), std::string::npos) << out;
        ASSERT_EQ(fixtures::Shell("udfinfo '" + image + "'", &out), 0) << out;
        auto value = [&out](const std::string& key) {
            const size_t at = out.find("\n" + key + "=");
            if (at == std::string::npos) return std::string("(none)");
            const size_t from = at + key.size() + 2;
            return out.substr(from, out.find('\n', from) - from);
        };
        EXPECT_EQ(value("label"), c.label) << out;
        EXPECT_EQ(value("vid"), c.vid) << out;
        EXPECT_EQ(value("fsid"), c.vid) << out;
        // The volume set identifier ends with the whole label, in the label's own characters.
        const std::string vsid = value("vsid");
        EXPECT_EQ(vsid.substr(vsid.size() - std::min(vsid.size(), std::strlen(c.label))), c.label) << out;
        EXPECT_EQ(out.find("rror"), std::string::npos) << out;
        ExpectDvdVideo(image);
    }
}

TEST_F(FrameE2E, AMediumTooSmallGivesFour) {
    CDriveManager* m = OpenWriter("small", "medium = dvd-r\ncapacity = 300\n");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->CheckDisc(), 0);
    EXPECT_EQ(Write(m), 4);
    EXPECT_TRUE(plat::gui::MessageBoxLog().empty());
    EXPECT_FALSE(fs::exists(saved_));
}

TEST_F(FrameE2E, DrivesDiscStatesAndErasing) {
    const std::vector<fixtures::EmuDevice> devices = {
        {"first", 'D', "medium = cd-r\n"},
        {"writer", 'E', "medium = dvd-r\ntray = open\n"},
        {"third", 0, "medium = none\n"},
    };
    fixtures::InstallRecorders(EMURECORDER_PLUGIN, "three", devices);
    int status = -1;
    CDriveManager* m = CDriveManager::GetInstance(&status);
    ASSERT_NE(m, nullptr);
    std::vector<CString> names;
    for (int i = 0; i < 3; ++i) names.push_back(m->GetDriveName(i));
    ASSERT_EQ(m->GetDriveCount(), 3u);
    EXPECT_EQ(names, (std::vector<CString>{L"(D): Optiarc  DVD RW AD-5910A  1.00",
                                           L"(E): Optiarc  DVD RW AD-5910A  1.00",
                                           L"(F): Optiarc  DVD RW AD-5910A  1.00"}))
        << "a drive without a letter in the drive table takes the next free one";
    // The emulated drives share one model, a DVD writer: the first one answers.
    EXPECT_TRUE(m->HasDVDWriter());
    EXPECT_EQ(m->GetSelectedDrive(), 0);
    m->SelectDrive(1);
    EXPECT_EQ(m->CheckDisc(), 2) << "open tray";
    EXPECT_TRUE(plat::gui::MessageBoxLog().empty());
    CDriveManager::Release();

    const struct {
        const char* name;
        const char* file;
        std::string lines;
        int result;
    } discs[] = {
        {"blank DVD-R", "blank-dvd-r", "medium = dvd-r\n", 0},
        {"written DVD-RW", "written-dvd-rw", "medium = dvd-rw\nimage = " + dataIso_ + "\n", 5},
        {"closed DVD-R", "closed-dvd-r", "medium = dvd-r\nimage = " + dataIso_ + "\n", 3},
    };
    for (const auto& d : discs) {
        SCOPED_TRACE(d.name);
        // A set-up file of its own, so that the search loads a fresh recorder.
        fixtures::InstallRecorders(EMURECORDER_PLUGIN, d.file, {{"emu0", 'E', d.lines}});
        m = CDriveManager::GetInstance(&status);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->CheckDisc(), d.result);
        CDriveManager::Release();
    }

    // Erasing a written CD-RW: the bar ends at 100 and the disc reads blank afterwards.
    fixtures::InstallRecorders(EMURECORDER_PLUGIN, "erase",
                               {{"emu0", 'E', "medium = cd-rw\nimage = " + dataIso_ + "\n"}});
    m = CDriveManager::GetInstance(&status);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->CheckDisc(), 5);
    static int lastPos;
    lastPos = -1;
    CDriveManager::SetEventObserver([](CDriveManager* manager, WORD event, DWORD) {
        if (event == 2 && manager->GetProgressWindow())
            lastPos = manager->GetProgressWindow()->GetPos();
    });
    EXPECT_TRUE(m->EraseDisc());
    EXPECT_EQ(lastPos, 100);
    EXPECT_EQ(m->CheckDisc(), 0);
}

// A DVD writer among drives that write CDs only: the search stops at the first drive whose
// capabilities name DVD writing and leaves it selected.
TEST_F(FrameE2E, TheDvdWriterIsFoundAmongCdWriters) {
    // A combo drive: reads DVDs, writes CDs only (served by the earlier recorders' driver).
    const std::string combo =
        "vendor = Slimtype\nproduct = COMBO LSC-24081\nreads = cd-rom cd-r cd-rw dvd-rom\n"
        "writes = cd-r cd-rw\nmedium = none\n";
    const struct {
        const char* name;
        std::vector<fixtures::EmuDevice> devices;
        BOOL found;
        int selected;
    } cases[] = {
        {"reader-writer-reader",
         {{"r1", 'D', combo}, {"w", 'E', "medium = none\n"}, {"r2", 'F', combo}}, TRUE, 1},
        {"readers-only", {{"r1", 'D', combo}, {"r2", 'E', combo}}, FALSE, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::InstallRecorders(EMURECORDER_PLUGIN, c.name, c.devices);
        int status = -1;
        CDriveManager* m = CDriveManager::GetInstance(&status);
        ASSERT_NE(m, nullptr) << "status " << status;
        ASSERT_EQ(m->GetDriveCount(), c.devices.size());
        EXPECT_EQ(m->HasDVDWriter(), c.found);
        EXPECT_EQ(m->GetDriveName(0), CString(L"(D): Slimtype COMBO LSC-24081  1.00"));
        if (c.selected >= 0) {
            EXPECT_EQ(m->GetSelectedDrive(), c.selected);
            EXPECT_EQ(m->GetDriveName(c.selected), CString(L"(E): Optiarc  DVD RW AD-5910A  1.00"));
        }
        CDriveManager::Release();
    }
}

// A cancel confirmed in the progress window while the image is built: the library stops,
// its error is shown and the result is 6; no image is left behind.
TEST_F(FrameE2E, ACancelWhileTheImageIsBuiltGivesSix) {
    CDriveManager* m = OpenWriter("cancel", "medium = none\n");
    ASSERT_NE(m, nullptr);
    settings_->m_bImageFile = 1;
    const std::string image = Root() + "/out/cancelled.iso";
    fs::create_directories(Root() + "/out");
    static int steps;
    steps = 0;
    // Cancel at the first step of the bar, confirm at the next.
    CDriveManager::SetEventObserver([](CDriveManager* manager, WORD event, DWORD) {
        CProgressDlg* w = manager->GetProgressWindow();
        if (event != 5 || !w) return;
        if (++steps == 1) dlgtest::ClickItem(w->m_hWnd, IDC_PROGRESS_CANCEL);
        if (steps == 2)
            plat::gui::RunWhenIdle([] { dlgtest::ClickItem(::GetActiveWindow(), IDYES); });
    });
    EXPECT_EQ(Write(m, CString(), Win(image)), 6);
    EXPECT_GE(steps, 2) << "the image building reports its progress";
    EXPECT_EQ(plat::gui::MessageBoxLog().size(), 1u) << "the library's error";
    EXPECT_FALSE(fs::exists(image));
}

// A cancel confirmed while the disc itself is written: the write pass stops (the library
// was told that cancelling is allowed there), its error is shown and the result is 6; the
// disc is left as the library reports it, without the DVD-Video that a finished write
// would have closed onto it.
TEST_F(FrameE2E, ACancelDuringTheDiscWriteStopsTheWriteAndGivesSix) {
    CDriveManager* m = OpenWriter("cancelwrite", "medium = dvd-r\n");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->CheckDisc(), 0);
    static int steps;
    static DWORD lastValue;
    steps = 0;
    lastValue = 0;
    CDriveManager::SetEventObserver([](CDriveManager* manager, WORD event, DWORD value) {
        CProgressDlg* w = manager->GetProgressWindow();
        if (event != 5 || !w) return;
        lastValue = value;
        if (++steps == 1) dlgtest::ClickItem(w->m_hWnd, IDC_PROGRESS_CANCEL);
        if (steps == 2)
            plat::gui::RunWhenIdle([] { dlgtest::ClickItem(::GetActiveWindow(), IDYES); });
    });
    EXPECT_EQ(Write(m), 6);
    EXPECT_GE(steps, 2) << "the write pass reports its progress";
    EXPECT_LT(lastValue, 1000u) << "the write stopped before its end";
    EXPECT_EQ(plat::gui::MessageBoxLog().size(), 1u) << "the library's error";
    const int state = m->CheckDisc();
    EXPECT_NE(state, 6) << "the disc information still reads";
    if (fs::exists(saved_)) {
        std::string out;
        EXPECT_NE(fixtures::Shell("lsdvd '" + saved_ + "'", &out), 0) << out;
    }
}

}  // namespace

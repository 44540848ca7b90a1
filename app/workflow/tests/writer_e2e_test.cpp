// A user's whole path through the start-writing page: a project with one PAL movie (made by
// ffmpeg) under a root menu, the emulated recorder from scsi.ini as the drive (a blank DVD-R
// that saves what it closes) and "Auto" on. A posted click on Start builds VIDEO_TS with
// vtsauthor and writes it through the real recording library and drive plug-in; lsdvd and
// udfinfo judge the disc. The image entry then writes the existing build to an .img without
// rebuilding, and a click on Start during authoring cancels the build.
#include <chrono>

#include "app/movie/timeline/menu_encoder.h"
#include "app/movie/timeline/title_encoder.h"
#include "app/model/titles.h"
#include "app/resources/workflow_ids.h"
#include "app/workflow/start_writing_dlg.h"
#include "app/workflow/tests/writer_test_support.h"
#include "components/comserver/vlmediadet.h"
#include "platform/com/com.h"
#include "platform/gui/shell/commdlg.h"
#include "testing/fixtures/recorder_session.h"

using namespace writertest;

namespace {

std::string Native(const CString& path) { return plat::ToNativePath(std::wstring_view(path.GetString())); }

class WriterE2E : public WriterTest {
protected:
    bool UsesStandIn() const override { return false; }

    void SetUp() override {
        WriterTest::SetUp();
        const std::string missing = fixtures::MissingTools({"ffmpeg", "lsdvd", "udfinfo"});
        if (!missing.empty()) {
            if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") FAIL() << "missing:" << missing;
            GTEST_SKIP() << "not installed:" << missing;
        }
        CoInitialize(nullptr);
        plat::RegisterComClass(CLSID_VlMediaDet, CreateVlMediaDet);
        InstallMenuEncoder();
        InstallTitleEncoder();
        CDVDWriterDialog::InstallCancelQuery();
    }
    void TearDown() override {
        page_.reset();
        if (host_.m_hWnd) host_.DestroyWindow();
        WriterTest::TearDown();
    }

    // Clicks Start and pumps until the run (which runs inside the click's dispatch) has
    // ended with a message, or two minutes passed.
    void ClickStartAndWait(size_t messagesBefore) {
        ClickItem(page_->m_hWnd, IDC_SW_START);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        auto done = [&] { return messages_.size() > messagesBefore && !CStartWritingDlg::IsWriting(); };
        MSG msg{};
        while (std::chrono::steady_clock::now() < until && !done()) {
            while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                ::TranslateMessage(&msg);
                ::DispatchMessageW(&msg);
            }
            if (!done()) ::Sleep(5);
        }
    }
    std::string Last() const { return messages_.empty() ? std::string() : messages_.back(); }

    CHost host_;
    std::unique_ptr<CStartWritingDlg> page_;
};

// Authoring through the library, with a click on Start posted at its first progress step.
AuthoringProgressProc g_progress = nullptr;
HWND g_start = nullptr;
int g_steps = 0;
int ClickingProgress(int stage, int count, int index, int percent, LONG_PTR user, const wchar_t* text) {
    if (++g_steps == 1) ClickItem(::GetParent(g_start), IDC_SW_START);
    return g_progress(stage, count, index, percent, user, text);
}
int AuthorWithAClick(LPCWSTR script, AuthoringProgressProc progress, LONG_PTR user) {
    g_progress = progress;
    return AuthoringDVDFiles(script, &ClickingProgress, user);
}

TEST_F(WriterE2E, StartBuildsAndWritesTheProjectThenTheImageEntryWritesTheBuildAgain) {
    const std::string saved =
        fixtures::InstallRecorders(EMURECORDER_PLUGIN, "writer", {{"emu0", 'E', "medium = dvd-r\n"}}).at(0);
    CSysSettings* settings = OpenSettings();
    ASSERT_NE(settings, nullptr);
    ASSERT_NE(settings->m_pDriveManager, nullptr) << "the real library opened on the emulated drive";
    settings->m_bAutoWriting = 1;
    settings->m_bImageFile = 0;
    settings->m_bDeleteAfterWriting = 0;
    settings->m_bShutDown = 0;

    // One PAL movie of 4 seconds with sound, DVD-compliant, under the root menu.
    const std::string movie = base_ + "/movie.mpg";
    std::string out;
    ASSERT_EQ(fixtures::Shell("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i "
                              "sine=frequency=440:sample_rate=48000 -t 4 -target pal-dvd -aspect 4:3 -ac 2 '" +
                                  movie + "'",
                              &out),
              0)
        << out;
    CDVDItemManager* project = CDVDItemManager::GetInstance();
    ASSERT_NE(project->GetTitleRoot()->AddMovieTitle(Win(movie), TRUE, nullptr, nullptr), nullptr);
    project->SetModified(TRUE);

    ASSERT_TRUE(host_.CreateHost(1024, 768));
    page_ = std::make_unique<CStartWritingDlg>(nullptr);
    ASSERT_TRUE(page_->Create(&host_));
    page_->SetWindowPos(nullptr, 5, 29, CStartWritingDlg::kWidth, CStartWritingDlg::kHeight, SWP_NOZORDER);
    page_->ShowWindow(SW_SHOW);
    ASSERT_EQ(page_->m_cmbDrive.GetCount(), 2) << "the emulated recorder and the image entry";

    // 1. Build and write to the blank DVD-R.
    answers_ = {IDYES};  // save the project first
    ClickStartAndWait(0);
    ASSERT_EQ(Last(), Narrow(Text(IDS_WRITER_WRITE_DONE))) << "the disc was written: "
                                                            << ::testing::PrintToString(messages_);
    EXPECT_TRUE(fs::exists(Native(project->m_strProjectFolder) + "/disc.dfp"));
    EXPECT_FALSE(fs::exists(Native(settings->GetAuthorWorkFolder(FALSE)))) << "the work folder is gone";
    const std::string dvd = Native(project->m_strProjectFolder) + "/DVD";
    EXPECT_TRUE(fs::exists(dvd + "/VIDEO_TS/VIDEO_TS.IFO")) << "the build stays (Delete is off)";
    ASSERT_TRUE(fs::exists(saved)) << "the recorder saved the closed disc";
    ASSERT_EQ(fixtures::Shell("lsdvd -x '" + saved + "' 2>&1", &out), 0) << out;
    EXPECT_NE(out.find("Title: 01, Length: 00:00:04"), std::string::npos) << out;
    EXPECT_NE(out.find("Audio streams: 01"), std::string::npos) << out;
    EXPECT_NE(out.find("Format: PAL"), std::string::npos) << out;
    EXPECT_NE(out.find("Audio: 1, Language:"), std::string::npos) << out;
    ASSERT_EQ(fixtures::Shell("udfinfo '" + saved + "' 2>&1", &out), 0) << out;
    EXPECT_NE(out.find("udfrev=1.02"), std::string::npos) << out;
    SaveWindow(host_.m_hWnd, "writer_e2e_written.png");

    // 2. The image entry: the build is there, so Start asks; writing the existing build to an
    // .img needs no rebuild.
    page_->m_cmbDrive.SetCurSel(1);
    page_->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_SW_DRIVE, CBN_SELCHANGE),
                       reinterpret_cast<LPARAM>(page_->m_cmbDrive.m_hWnd));
    ASSERT_EQ(settings->m_bImageFile, 1);
    const std::string image = base_ + "/out/disc.img";
    fs::create_directories(base_ + "/out");
    plat::gui::ScriptFileDialogAnswer({plat::ToWindowsPath(image)});
    bool asked = false;
    plat::gui::RunWhenIdle([&] {
        asked = true;
        HWND confirm = ::GetActiveWindow();
        ClickItem(confirm, 20);  // write the existing DVD image
        ClickItem(confirm, IDOK);
    });
    const auto vob = fs::last_write_time(dvd + "/VIDEO_TS/VTS_01_1.VOB");
    messages_.clear();
    ClickStartAndWait(0);
    EXPECT_TRUE(asked) << "the build confirmation was shown";
    ASSERT_EQ(Last(), Narrow(Text(IDS_WRITER_WRITE_DONE))) << ::testing::PrintToString(messages_);
    EXPECT_EQ(fs::last_write_time(dvd + "/VIDEO_TS/VTS_01_1.VOB"), vob) << "nothing was rebuilt";
    ASSERT_EQ(fixtures::Shell("lsdvd '" + image + "' 2>&1", &out), 0) << out;
    EXPECT_NE(out.find("Title: 01, Length: 00:00:04"), std::string::npos) << out;

    // 3. A new build cancelled from the Start button while the library authors: the
    // cancellation message, and the half-made DVD folder is gone.
    plat::gui::ScriptFileDialogAnswer({plat::ToWindowsPath(base_ + "/out/cancelled.img")});
    plat::gui::RunWhenIdle([] { ClickItem(::GetActiveWindow(), IDOK); });  // create a new image
    g_start = page_->m_btnStart.m_hWnd;
    g_steps = 0;
    CDVDWriterDialog::SetAuthorFunction(&AuthorWithAClick);
    messages_.clear();
    ClickStartAndWait(0);
    EXPECT_GE(g_steps, 1);
    ASSERT_EQ(Last(), Narrow(Text(IDS_WRITER_BUILD_CANCELLED))) << ::testing::PrintToString(messages_);
    EXPECT_FALSE(fs::exists(dvd));
    EXPECT_FALSE(fs::exists(base_ + "/out/cancelled.img"));
    EXPECT_FALSE(CStartWritingDlg::IsWriting());
}

// The disc check and the layer mode on the emulated recorder's media: a written DVD+R gives the
// library's error and comes out; a written DVD-RW asks to be erased (No: it comes out with
// "cannot write"); dual-layer DVD-R and DVD+R select layer mode 2, single-layer media 1.
TEST_F(WriterE2E, DiscOutcomesAndLayerModesOnTheEmulatedRecorder) {
    std::string out;
    fs::create_directories(base_ + "/data/docs");
    fixtures::WriteText(base_ + "/data/docs/readme.txt", "some data\n");
    ASSERT_EQ(fixtures::Shell("xorriso -as mkisofs -quiet -o '" + base_ + "/data.iso' '" + base_ + "/data'", &out), 0)
        << out;
    const std::string written = "image = " + base_ + "/data.iso\n";
    const struct {
        const char* name;
        std::string lines;
        std::vector<int> answers;
        int check;
        std::string firstMessage;
        int layerMode;
    } cases[] = {
        {"written DVD+R", "medium = dvd+r\n" + written, {}, 1, "error no:", -1},
        {"written DVD-RW, not erased", "medium = dvd-rw\n" + written, {IDNO}, 1, Narrow(Text(IDS_WRITER_ASK_ERASE)), -1},
        {"blank DVD-R DL", "medium = dvd-r-dl\n", {}, 0, "", 2},
        {"blank DVD+R DL", "medium = dvd+r-dl\n", {}, 0, "", 2},
        {"blank DVD-R", "medium = dvd-r\n", {}, 0, "", 1},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CSysSettings::ReleaseInstance();
        CDriveManager::Release();
        fixtures::InstallRecorders(EMURECORDER_PLUGIN, "outcome" + std::to_string(++n), {{"emu0", 'E', c.lines}});
        ASSERT_NE(OpenSettings(), nullptr);
        ASSERT_TRUE(host_.m_hWnd || host_.CreateHost(1024, 768));
        CDVDWriterDialog writer(nullptr);
        ASSERT_TRUE(writer.Create(&host_));
        messages_.clear();
        answers_ = c.answers;
        EXPECT_EQ(writer.CheckRecorder(), c.check);
        if (c.firstMessage.empty()) {
            EXPECT_TRUE(messages_.empty()) << ::testing::PrintToString(messages_);
        } else {
            ASSERT_FALSE(messages_.empty());
            EXPECT_EQ(messages_[0].rfind(c.firstMessage, 0), 0u) << messages_[0];
            if (!c.answers.empty()) {
                EXPECT_EQ(messages_.back(), Narrow(Text(IDS_WRITER_CANNOT_WRITE)));
            }
            EXPECT_EQ(CDriveManager::GetInstance(nullptr)->CheckDisc(), 2) << "the disc came out";
        }
        if (c.layerMode > 0) {
            EXPECT_EQ(writer.SelectLayerMode(), c.layerMode);
        }
    }
}

}  // namespace

// A user's whole path through the easy wizard's DV capture mode: the disc is named, the
// simulated tape deck (whose recording date jumps at a break on the tape) is found by the
// capture page, ten seconds of tape or so are recorded to MPEG-2 by the automatic recording's
// buttons, and with automatic writing on, the end of the recording moves on to the writing
// page, which writes the themed project to an image through the real recording library on
// the emulated recorder. lsdvd reads the one title with its start chapter, the one-second
// chapter and the break's chapter; its length matches ffprobe's length of the recording
// within a group of pictures.
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <ctime>
#include <regex>

#include "app/capture/capture_types.h"
#include "app/capture/tests/capture_test_support.h"
#include "app/model/chapter_menu.h"
#include "app/movie/timeline/menu_encoder.h"
#include "app/movie/timeline/title_encoder.h"
#include "app/resources/workflow_ids.h"
#include "app/wizard/ez_dvcap_page.h"
#include "app/wizard/ez_writing.h"
#include "app/wizard/tests/wizard_test_support.h"
#include "app/workflow/dvd_writer_dialog.h"
#include "components/comserver/vlmediadet.h"
#include "platform/com/com.h"
#include "platform/gui/shell/commdlg.h"
#include "testing/fixtures/recorder_session.h"

using namespace wiztest;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kInstrumented = true;
#else
constexpr bool kInstrumented = false;
#endif

namespace fs = std::filesystem;

class DVCapE2E : public WizardTest {
protected:
    bool UsesStandIn() const override { return false; }
    void SetUp() override
    {
        WizardTest::SetUp();
        const std::string missing = fixtures::MissingTools({"ffprobe", "lsdvd"});
        if (!missing.empty()) {
            if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") FAIL() << "missing:" << missing;
            GTEST_SKIP() << "not installed:" << missing;
        }
        CoInitialize(nullptr);
        plat::RegisterComClass(CLSID_VlMediaDet, CreateVlMediaDet);
        InstallMenuEncoder();
        InstallTitleEncoder();
        CDVDWriterDialog::InstallCancelQuery();
        CDVDWriterDialog::SetMessageHook([this](const CString& text, UINT type) {
            messages.push_back(CStringA(text).GetString());
            return type == MB_YESNOCANCEL || type == MB_YESNO ? IDYES : IDOK;
        });
    }
    void TearDown() override
    {
        if (auto* page = frame_ ? dynamic_cast<CEZWizardDVCap*>(frame_->GetPageOfRole(EZPAGE_DVCAP)) : nullptr)
            page->StopStateMachine();
        CDVDWriterDialog::SetMessageHook(nullptr);
        WizardTest::TearDown();
    }
    std::vector<std::string> messages;
};

double Seconds(const std::string& hms)
{
    int h = 0, m = 0;
    double s = 0;
    return std::sscanf(hms.c_str(), "%d:%d:%lf", &h, &m, &s) == 3 ? h * 3600 + m * 60 + s : -1;
}

TEST_F(DVCapE2E, RecordedTapeBecomesATitleWithItsChaptersOnTheWrittenDisc)
{
    fixtures::InstallRecorders(EMURECORDER_PLUGIN, "wizard", {{"emu0", 'E', "medium = dvd-r\n"}});
    const std::string base = Dir("dvcap-e2e");
    for (const char* sub : {"/work", "/project", "/capture", "/out"}) fs::create_directories(base + sub);
    CSysSettings* settings = CSysSettings::GetInstance();
    ASSERT_NE(settings, nullptr);
    ASSERT_NE(settings->m_pDriveManager, nullptr) << "the real library opened on the emulated drive";
    settings->m_strWorkFolder = frametest::Win(base + "/work");
    settings->m_strProjectFolder = frametest::Win(base + "/project");
    settings->m_strCaptureFolder = frametest::Win(base + "/capture");
    settings->m_tvStandard = CTVStandard::FromCode(CTVStandard::NTSC);
    settings->m_bImageFile = 1;
    settings->m_bAutoWriting = 0;
    settings->m_nEncodeType = 1;
    settings->m_nCaptureQuality = 1;
    settings->m_bCapAutoWriting = true;
    CProjectSettings project;
    project.tvStandard = CTVStandard::FromCode(CTVStandard::NTSC);
    project.workFolder = settings->m_strWorkFolder;
    project.authorWorkFolder = settings->GetAuthorWorkFolder(FALSE);
    CDVDItemManager::DestroyInstance();
    CDVDItemManager* manager = CDVDItemManager::GetInstance(CEZWizardBaseDlg::ModelOwner(), project);
    manager->m_strProjectFolder = frametest::Win(base + "/project");
    manager->m_strProjectName = L"dvdisc";

    // The tape: its recording date jumps by an hour at frame 240 (8 s in), late enough to fall
    // inside the recording however long the capture takes to start on a loaded machine.
    captest::Devices(1, 0, 0);
    captest::SetSimulation(L"SimulatedDVDate", 1230000000);
    captest::SetSimulationText(L"SimulatedDVBreaks", L"240:3600");

    StartMode(EZMODE_DVCAPTURE);
    auto* title = static_cast<CEZWizardTitleDlg*>(frame_->GetPageOfRole(EZPAGE_TITLE));
    title->m_titleEdit.SetWindowText(L"Tape 1");
    ClickItem(frame_->m_hWnd, IDC_EZ_NEXT);
    Pump();
    ClickItem(frame_->m_hWnd, IDC_EZ_NEXT);
    Pump();
    auto* page = dynamic_cast<CEZWizardDVCap*>(frame_->GetPageOfRole(EZPAGE_DVCAP));
    ASSERT_NE(page, nullptr) << "the frame makes the capture page";
    ASSERT_EQ(frame_->GetPageManager().GetCurrentPage(), page);
    ASSERT_TRUE(captest::PumpUntil([&] { return page->GetDeviceStatus() == CEZWizardDVCap::STATUS_DECK; }, 15000));

    // A recording by the two buttons; the writing page will ask for the image.
    ClickItem(page->m_hWnd, IDC_EZD_AUTO);
    Pump();
    ASSERT_TRUE(page->IsRecording());
    ASSERT_TRUE(captest::PumpUntil([&] { return page->GetStateMachine()->IsCaptureRunning(); }, 5000));
    // The break's row, with its place in the recording (" hh : mm : ss : ff " from the
    // recording's first frame).
    ASSERT_TRUE(captest::PumpUntil([&] { return page->m_lstChapters.GetItemCount() > 0; }, 60000))
        << "the break at eight seconds of tape is listed";
    EXPECT_EQ(page->m_lstChapters.GetItemCount(), 1) << "one row for the break";
    int hh = 0, mm = 0, ss = 0, ff = 0;
    ASSERT_EQ(std::swscanf(page->m_lstChapters.GetItemText(0, 1).GetString(), L" %d : %d : %d : %d", &hh, &mm, &ss, &ff),
              4);
    const double breakAt = hh * 3600 + mm * 60 + ss + ff * 1001 / 30000.0;
    // The break makes a chapter half a second or more after the one-second chapter.
    ASSERT_GE(breakAt, 1.5 + 0.1) << "the recording started " << breakAt << " s before the break";
    // Until the recording holds a second past the break. The wait follows the frames written
    // to the file, not the clock nor the tape: a loaded machine takes in fewer frames than the
    // tape plays, and the file then reaches the break's place later.
    const std::string recording = base + "/capture/Tape 1.mpg";
    const long needed = static_cast<long>((breakAt + 1.0) * 30000 / 1001) + 15;
    auto written = [&] {
        std::string count;
        if (fixtures::Shell("ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets "
                            "-of csv=p=0 '" + recording + "' 2>/dev/null",
                            &count) != 0)
            return 0L;
        return std::atol(count.c_str());
    };
    ASSERT_TRUE(captest::PumpUntil([&] { return written() >= needed; }, 120000))
        << written() << " of " << needed << " frames written";
    const std::string image = base + "/out/disc.img";
    plat::gui::ScriptFileDialogAnswer({plat::ToWindowsPath(image)});
    ClickItem(page->m_hWnd, IDC_EZD_END_AUTO);

    // The end moves on to the writing page, which writes by itself.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (std::chrono::steady_clock::now() < until && (messages.empty() || g_bWizardWriting)) {
        Pump();
        if (messages.empty() || g_bWizardWriting) ::Sleep(5);
    }
    auto* writing = dynamic_cast<CEZWizardWriting*>(frame_->GetPageOfRole(EZPAGE_WRITING));
    ASSERT_NE(writing, nullptr);
    EXPECT_EQ(frame_->GetPageManager().GetCurrentPage(), writing);
    ASSERT_FALSE(messages.empty()) << "the writing started by itself";
    EXPECT_EQ(messages.back(), std::string(CStringA(Text(IDS_WRITER_BUILD_DONE).c_str()).GetString()))
        << ::testing::PrintToString(messages);
    SaveWindow(main_.m_hWnd, "wizard_dvcap_written.png");

    // The project: one title of the recording, with the start, one-second and break chapters.
    ASSERT_EQ(page->GetRecordings().size(), 1u);
    ASSERT_TRUE(fs::exists(recording));
    ASSERT_EQ(frame_->GetRootMenu()->GetButtonCount(), 1);
    auto* made = dynamic_cast<CDVDChapterMenu*>(frame_->GetRootMenu()->GetButton(0));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetMovieFilePath(), frametest::Win(recording));
    // An instrumented build cannot encode in real time: the capture drops the frames it has no
    // time for, so the recording is shorter than the wall time and its break may fall too near
    // the one-second chapter to make its own.
    EXPECT_GE(made->GetChapterCount(), kInstrumented ? 2 : 3);
    EXPECT_LE(made->GetChapterCount(), 3);

    // ffprobe's length of the recording, and lsdvd's of the written title with its chapters.
    std::string out;
    ASSERT_EQ(fixtures::Shell("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + recording + "'", &out),
              0)
        << out;
    const double recorded = std::atof(out.c_str());
    EXPECT_GT(recorded, kInstrumented ? 2.0 : 4.0);
    // The end stopped the recording: the file, written behind the capture by as much as the
    // machine is loaded, was seen to pass the break when the end was clicked.
    EXPECT_LT(recorded, 60.0);
    ASSERT_TRUE(fs::exists(image));
    ASSERT_EQ(fixtures::Shell("lsdvd -x '" + image + "' 2>&1", &out), 0) << out;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex("Title: 01, Length: ([0-9:.]+)"))) << out;
    // Within one group of pictures (15 frames at 30000/1001 per second).
    EXPECT_NEAR(Seconds(m[1]), recorded, 15 * 1001 / 30000.0) << out;
    EXPECT_EQ(out.find("Title: 02"), std::string::npos) << out;
    EXPECT_NE(out.find("Format: NTSC"), std::string::npos) << out;
    EXPECT_NE(out.find(kInstrumented ? "Chapter: 02" : "Chapter: 03"), std::string::npos) << out;
    EXPECT_EQ(out.find("Chapter: 04"), std::string::npos) << out;
}

}  // namespace

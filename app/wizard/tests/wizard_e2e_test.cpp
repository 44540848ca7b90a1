// A user's whole path through the easy wizard's movie mode: two PAL movies made by ffmpeg (an
// MPEG-2 and an AVI one) are added on the movie page through its add button (the first title
// then gets a chapter through AddChapter), the second menu template is chosen on the template
// page, the disc is named, and the writing page writes the themed project to an image file
// (ImageFile on) through the real recording library on the emulated recorder. lsdvd reads the two titles and the chapters from the image; xorriso reads the
// image's file system and the title table of its VIDEO_TS.IFO.
#include <chrono>
#include <fstream>

#include "app/movie/timeline/menu_encoder.h"
#include "app/movie/timeline/title_encoder.h"
#include "app/resources/workflow_ids.h"
#include "app/wizard/ez_movie_page.h"
#include "app/wizard/ez_sel_theme.h"
#include "app/wizard/ez_writing.h"
#include "app/wizard/tests/wizard_test_support.h"
#include "app/workflow/dvd_writer_dialog.h"
#include "components/comserver/vlmediadet.h"
#include "platform/com/com.h"
#include "platform/gui/shell/commdlg.h"
#include "testing/fixtures/recorder_session.h"

using namespace wiztest;

namespace {

namespace fs = std::filesystem;
constexpr int64_t kSec = 10000000;

class WizardE2E : public WizardTest {
protected:
    bool UsesStandIn() const override { return false; }
    void SetUp() override
    {
        WizardTest::SetUp();
        const std::string missing = fixtures::MissingTools({"ffmpeg", "lsdvd", "xorriso"});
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
        CDVDWriterDialog::SetMessageHook(nullptr);
        WizardTest::TearDown();
    }
    std::vector<std::string> messages;
};

// The 16-bit and 32-bit big-endian numbers of a byte string.
unsigned Be16(const std::string& b, size_t at) { return (static_cast<unsigned char>(b[at]) << 8) | static_cast<unsigned char>(b[at + 1]); }
unsigned Be32(const std::string& b, size_t at) { return (Be16(b, at) << 16) | Be16(b, at + 2); }

TEST_F(WizardE2E, MovieModeWritesTwoThemedTitlesToAnImage)
{
    fixtures::InstallRecorders(EMURECORDER_PLUGIN, "wizard", {{"emu0", 'E', "medium = dvd-r\n"}});
    const std::string base = Dir("e2e");
    fs::create_directories(base + "/work");
    fs::create_directories(base + "/project");
    CSysSettings* settings = CSysSettings::GetInstance();
    ASSERT_NE(settings, nullptr);
    ASSERT_NE(settings->m_pDriveManager, nullptr) << "the real library opened on the emulated drive";
    settings->m_strWorkFolder = frametest::Win(base + "/work");
    settings->m_strProjectFolder = frametest::Win(base + "/project");
    settings->m_tvStandard = CTVStandard::FromCode(CTVStandard::PAL);
    settings->m_bImageFile = 1;
    settings->m_bAutoWriting = 0;
    settings->m_bDeleteAfterWriting = 1;
    CProjectSettings project;
    project.tvStandard = CTVStandard::FromCode(CTVStandard::PAL);
    project.workFolder = settings->m_strWorkFolder;
    project.authorWorkFolder = settings->GetAuthorWorkFolder(FALSE);
    CDVDItemManager::DestroyInstance();
    CDVDItemManager* manager = CDVDItemManager::GetInstance(CEZWizardBaseDlg::ModelOwner(), project);
    manager->m_strProjectFolder = frametest::Win(base + "/project");
    manager->m_strProjectName = L"disc";

    // Two PAL movies of 4 seconds with sound: a DVD-compliant MPEG-2 one and an AVI one that
    // is re-encoded.
    std::string out;
    std::vector<std::string> movies;
    for (int i = 0; i < 2; ++i) {
        const std::string movie = base + "/movie" + std::to_string(i) + (i == 0 ? ".mpg" : ".avi");
        const std::string format = i == 0 ? " -target pal-dvd -aspect 4:3" : " -c:v mpeg4 -q:v 4 -c:a pcm_s16le";
        ASSERT_EQ(fixtures::Shell("ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi -i "
                                  "sine=frequency=" + std::to_string(440 + 220 * i) +
                                      ":sample_rate=48000 -t 4" + format + " -ac 2 '" + movie + "'",
                                  &out),
                  0)
            << out;
        movies.push_back(movie);
    }

    StartMode(EZMODE_MOVIE);
    ASSERT_EQ(frame_->GetItemManager(), manager);
    auto* title = static_cast<CEZWizardTitleDlg*>(frame_->GetPageOfRole(EZPAGE_TITLE));
    title->m_titleEdit.SetWindowText(L"wizard disc");
    ClickItem(frame_->m_hWnd, IDC_EZ_NEXT);
    Pump();
    ASSERT_EQ(frame_->GetPageManager().GetCurrentIndex(), 1);

    // The movie page: both files chosen at once through its add button (each lands at the
    // top, so the MPEG-2 movie chosen last comes first), then Next makes the two titles.
    auto* moviePage = dynamic_cast<CEZWizardMovie*>(frame_->GetPageOfRole(EZPAGE_MOVIE));
    ASSERT_NE(moviePage, nullptr);
    ASSERT_TRUE(moviePage->IsWindowVisible());
    plat::gui::ScriptFileDialogAnswer({plat::ToWindowsPath(movies[1]), plat::ToWindowsPath(movies[0])});
    ClickItem(moviePage->m_hWnd, IDC_EZM_ADD);
    Pump();
    ASSERT_EQ(moviePage->m_movieList.GetItemCount(), 2);
    EXPECT_EQ(moviePage->m_movieList.GetItemText(1, 1), CString(L"あり")) << "the AVI movie is re-encoded";
    SaveWindow(main_.m_hWnd, "wizard_e2e_movies.png");
    ClickItem(frame_->m_hWnd, IDC_EZ_NEXT);
    Pump();
    ASSERT_EQ(frame_->GetRootMenu()->GetButtonCount(), 2);
    std::vector<CDVDChapterMenu*> titles;
    for (int i = 0; i < 2; ++i) titles.push_back(dynamic_cast<CDVDChapterMenu*>(frame_->GetRootMenu()->GetButton(i)));
    ASSERT_TRUE(titles[0] && titles[1]);
    EXPECT_EQ(titles[0]->GetMovieFilePath(), frametest::Win(movies[0]));
    // A chapter at 2 s in the first title.
    EXPECT_TRUE(frame_->AddChapter(titles[0], 2 * kSec));
    EXPECT_EQ(titles[0]->GetChapterCount(), 2) << "the start chapter and the one at 2 s";

    // The second menu template.
    auto* theme = dynamic_cast<CEZWizardSelTheme*>(frame_->GetPageOfRole(EZPAGE_THEME));
    ASSERT_NE(theme, nullptr);
    ASSERT_TRUE(theme->IsActive());
    theme->SelectEntry(theme->FindEntry(1));
    Pump();
    CString templateName;
    theme->GetRootTemplate()->SelectKind(TEMPLATE_KIND_MENU);
    theme->GetRootTemplate()->GetTemplateName(templateName);

    // The writing page themes the project again and writes it to an image.
    ClickItem(frame_->m_hWnd, IDC_EZ_NEXT);
    Pump();
    auto* writing = dynamic_cast<CEZWizardWriting*>(frame_->GetPageOfRole(EZPAGE_WRITING));
    ASSERT_NE(writing, nullptr);
    ASSERT_TRUE(writing->IsWindowVisible());
    EXPECT_EQ(frame_->GetRootMenu()->m_nTemplate, 1);
    EXPECT_EQ(frame_->GetRootMenu()->GetText(0)->m_strText, CString(L"wizard disc"));
    const std::string image = base + "/out/disc.img";
    fs::create_directories(base + "/out");
    plat::gui::ScriptFileDialogAnswer({plat::ToWindowsPath(image)});
    ClickItem(writing->m_hWnd, IDC_EZW_WRITE);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while (std::chrono::steady_clock::now() < until && (messages.empty() || g_bWizardWriting)) {
        Pump();
        if (messages.empty() || g_bWizardWriting) ::Sleep(5);
    }
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), std::string(CStringA(Text(IDS_WRITER_BUILD_DONE).c_str()).GetString()))
        << ::testing::PrintToString(messages);
    SaveWindow(main_.m_hWnd, "wizard_e2e_written.png");
    // Auto, Delete and Shut Down are the user's again.
    EXPECT_EQ(settings->m_bAutoWriting, 0);
    EXPECT_EQ(settings->m_bDeleteAfterWriting, 1);
    ASSERT_TRUE(fs::exists(image));

    // lsdvd: two PAL titles of 4 seconds, the first in two chapters.
    ASSERT_EQ(fixtures::Shell("lsdvd -x '" + image + "' 2>&1", &out), 0) << out;
    EXPECT_NE(out.find("Title: 01, Length: 00:00:04"), std::string::npos) << out;
    EXPECT_NE(out.find("Title: 02, Length: 00:00:04"), std::string::npos) << out;
    EXPECT_EQ(out.find("Title: 03"), std::string::npos) << out;
    EXPECT_NE(out.find("Format: PAL"), std::string::npos) << out;
    const size_t second = out.find("Title: 02");
    const std::string firstTitle = out.substr(0, second);
    EXPECT_NE(firstTitle.find("Chapter: 02"), std::string::npos) << out;

    // xorriso: the DVD-Video file set, and two titles in the title table of VIDEO_TS.IFO.
    ASSERT_EQ(fixtures::Shell("xorriso -indev '" + image + "' -ls /VIDEO_TS 2>&1", &out), 0) << out;
    EXPECT_NE(out.find("VIDEO_TS.IFO"), std::string::npos) << out;
    EXPECT_NE(out.find("VTS_01_0.IFO"), std::string::npos) << out;
    const std::string ifo = base + "/out/VIDEO_TS.IFO";
    ASSERT_EQ(fixtures::Shell("xorriso -osirrox on -indev '" + image + "' -extract /VIDEO_TS/VIDEO_TS.IFO '" + ifo +
                                  "' 2>&1",
                              &out),
              0)
        << out;
    std::ifstream in(ifo, std::ios::binary);
    const std::string vmgi((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(vmgi.size(), 0x100u);
    EXPECT_EQ(vmgi.substr(0, 12), "DVDVIDEO-VMG");
    const size_t table = static_cast<size_t>(Be32(vmgi, 0xC4)) * 2048;
    ASSERT_GE(vmgi.size(), table + 2) << "the title table lies inside the file";
    EXPECT_EQ(Be16(vmgi, table), 2u) << "two titles";
}

}  // namespace

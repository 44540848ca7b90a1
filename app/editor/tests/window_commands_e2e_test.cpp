// A user's whole path through the editor window: a PAL movie made by ffmpeg and a slide show of
// generated pictures (a movie slide show over a generated tune) are added to the root menu
// through the editor, a shipped menu template is picked in the template pane, and "Start
// Authoring" with "Auto" on saves the project (its name typed into the save dialog), builds
// VIDEO_TS with vtsauthor and writes it through the real recording library to the emulated
// recorder (a blank DVD-R that saves what it closes); lsdvd reads both titles from the saved
// disc. Then "Shut Down": after a new build without a write it shuts down, and a refused disc
// does not.
#include <filesystem>
#include <string>
#include <vector>

#include "app/base/registered_messages.h"
#include "app/dialogs/confirm_build_dlg.h"
#include "app/dialogs/message_dlg.h"
#include "app/editor/dvd_edit_dlg.h"
#include "app/editor/main_template_dialog.h"
#include "app/movie/timeline/menu_encoder.h"
#include "app/movie/timeline/title_encoder.h"
#include "app/model/titles.h"
#include "app/pictures/dib/dib.h"
#include "app/resources/resource_ids.h"
#include "app/workflow/project_save_dlg.h"
#include "app/workflow/tests/project_test_support.h"
#include "app/workflow/tests/writer_test_support.h"
#include "components/comserver/vlmediadet.h"
#include "platform/com/com.h"
#include "testing/fixtures/recorder_session.h"

using namespace writertest;

namespace {

struct PeekBox : CMessageDlg {
    using CMessageDlg::m_strText;
};

class EditorE2E : public WriterTest {
protected:
    bool UsesStandIn() const override { return false; }

    void SetUp() override {
        WriterTest::SetUp();
        const std::string missing = fixtures::MissingTools({"ffmpeg", "lsdvd"});
        if (!missing.empty()) {
            if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") FAIL() << "missing:" << missing;
            GTEST_SKIP() << "not installed:" << missing;
        }
        CoInitialize(nullptr);
        plat::RegisterComClass(CLSID_VlMediaDet, CreateVlMediaDet);
        InstallMenuEncoder();
        InstallTitleEncoder();
        s_current = this;
    }
    void TearDown() override {
        s_current = nullptr;
        if (editor_.m_hWnd) editor_.DestroyWindow();
        if (host_.m_hWnd) host_.DestroyWindow();
        WriterTest::TearDown();
    }

    // Answers the modal windows of the next command in order, each once it is on top (the
    // build's progress windows come and go between them): a box with `button` (its text
    // kept), the save dialog with a typed name, the build confirmation with its default
    // choice (build anew). What was shown lands in shown_.
    struct Answer {
        enum Kind { BOX, SAVE, CONFIRM } kind;
        int button;
        std::wstring name;
    };
    void Expect(const std::vector<Answer>& answers) {
        pending_.assign(answers.begin(), answers.end());
        shown_.clear();
        plat::gui::RunWhenIdle(&EditorE2E::DriveCurrent);
    }
    static inline EditorE2E* s_current = nullptr;
    static void DriveCurrent() {
        if (s_current) s_current->Drive();
    }
    void Drive() {
        if (pending_.empty()) return;
        HWND active = ::GetActiveWindow();
        CWnd* wnd = CWnd::FromHandlePermanent(active);
        const Answer a = pending_.front();
        if (auto* box = dynamic_cast<CMessageDlg*>(wnd)) {
            shown_.push_back((box->*(&PeekBox::m_strText)).GetString());
            ::SendMessageW(active, WM_COMMAND, a.kind == Answer::BOX ? a.button : IDCANCEL, 0);
        } else if (dynamic_cast<CProjectSaveDlg*>(wnd)) {
            shown_.push_back(L"<save>");
            projtest::TypeInto(active, IDC_PSAVE_NAME, a.name);
            dlgtest::Key(VK_RETURN);
        } else if (dynamic_cast<CConfirmBuildDlg*>(wnd)) {
            shown_.push_back(L"<confirm>");
            ClickItem(active, IDOK);
        } else {
            plat::gui::RunWhenIdle(&EditorE2E::DriveCurrent);
            return;
        }
        pending_.erase(pending_.begin());
        if (!pending_.empty()) plat::gui::RunWhenIdle(&EditorE2E::DriveCurrent);
    }

    CHost host_;
    CDVDEditDlg editor_;
    std::vector<Answer> pending_;
    std::vector<std::wstring> shown_;
};

TEST_F(EditorE2E, StartAuthoringBuildsAndWritesAMovieAndASlideShowToTheRecorder) {
    const std::string saved =
        fixtures::InstallRecorders(EMURECORDER_PLUGIN, "editor", {{"emu0", 'E', "medium = dvd-r\n"}}).at(0);
    CSysSettings* settings = OpenSettings();
    ASSERT_NE(settings, nullptr);
    ASSERT_NE(settings->m_pDriveManager, nullptr) << "the real library opened on the emulated drive";
    settings->m_tvStandard = CTVStandard::FromCode(CTVStandard::PAL);
    settings->m_bAutoWriting = 1;
    settings->m_bImageFile = 0;
    settings->m_bDeleteAfterWriting = 0;
    settings->m_bShutDown = 0;
    CDVDItemManager::GetInstance()->m_strProjectFolder.Empty();

    // One PAL movie of 4 seconds with sound, DVD-compliant, and three pictures.
    const std::string movie = base_ + "/movie.mpg";
    std::string out;
    ASSERT_EQ(fixtures::Shell("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i "
                              "sine=frequency=440:sample_rate=48000 -t 4 -target pal-dvd -aspect 4:3 -ac 2 '" +
                                  movie + "'",
                              &out),
              0)
        << out;
    const std::string music = base_ + "/tune.wav";
    ASSERT_EQ(fixtures::Shell("ffmpeg -loglevel error -y -f lavfi -i sine=frequency=660:sample_rate=48000 -t 6 -ac 2 '" +
                                  music + "'",
                              &out),
              0)
        << out;
    const COLORREF colours[3] = {RGB(200, 60, 40), RGB(40, 160, 80), RGB(50, 80, 200)};
    std::vector<CString> pictures;
    for (int i = 0; i < 3; ++i) {
        CDIB dib;
        ASSERT_TRUE(dib.CreateFilled(640, 480, colours[i]));
        pictures.push_back(Win(base_ + "/picture" + std::to_string(i) + ".bmp"));
        ASSERT_TRUE(dib.SaveBMP24(pictures.back()));
    }

    ASSERT_TRUE(host_.CreateHost(1024, 768));
    ASSERT_TRUE(editor_.Create(&host_));
    editor_.SetWindowPos(nullptr, 5, 29, 1010, 700, SWP_NOZORDER);
    editor_.ShowWindow(SW_SHOW);
    CDVDItemManager* project = editor_.GetItemManager();
    ASSERT_NE(project, nullptr);

    // Composed through the editor.
    ASSERT_NE(editor_.AddMovieFile(Win(movie)), nullptr);
    CDVDSlide* show = nullptr;
    ASSERT_EQ(editor_.AddSlideShowTitle(&show), 0);
    ASSERT_NE(show, nullptr);
    for (const CString& picture : pictures) ASSERT_GE(show->AddSlide(picture), 0);
    // A movie slide show over a generated tune, two seconds a slide.
    ASSERT_TRUE(show->SetMovieSlideShow(TRUE));
    show->SlideTime = 2;
    show->MusicOn = 1;
    ASSERT_EQ(show->SetBGMFile(Win(music)), 1);
    ASSERT_EQ(project->GetTitleRoot()->GetButtonCount(), 2);
    EXPECT_EQ(project->m_nProjectTitles, 2);
    // The second shipped menu template, picked in the template pane, dresses the root menu.
    editor_.OnModeButton(CDVDEditDlg::MODE_TEMPLATE);
    CMainTemplateDialog* templates = editor_.GetTemplatePane();
    ASSERT_NE(templates, nullptr);
    ASSERT_GE(templates->m_list.GetItemCount(), 2) << "the shipped menu templates";
    RECT item{LVIR_BOUNDS, 0, 0, 0};
    templates->m_list.SendMessage(LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&item));
    POINT at{(item.left + item.right) / 2, item.top + 30};
    ::ClientToScreen(templates->m_list.m_hWnd, &at);
    dlgtest::ClickScreen(at.x, at.y);
    projtest::gt::PumpMessages();
    ASSERT_EQ(templates->m_list.GetNextItem(-1, LVNI_SELECTED), 1);
    EXPECT_EQ(project->GetTitleRoot()->m_nTemplate, templates->GetSelectedTemplateId());
    SaveWindow(host_.m_hWnd, "editor_e2e_composed.png");

    // Start Authoring: save first (Yes, then the name), build, write; the message says the
    // disc was written.
    Expect({{Answer::BOX, IDYES, L""}, {Answer::SAVE, IDOK, L"EditorDisc"}, {Answer::BOX, IDOK, L""}});
    editor_.SendMessage(UWM_START_AUTHORING, 0, 0);
    EXPECT_EQ(shown_, std::vector<std::wstring>({Text(IDS_WRITER_ASK_SAVE).GetString(), L"<save>",
                                                 Text(IDS_WRITER_WRITE_DONE).GetString()}));
    const std::string folder = base_ + "/project/EditorDisc";
    EXPECT_TRUE(fs::exists(folder + "/EditorDisc.dfp"));
    EXPECT_TRUE(fs::exists(folder + "/DVD/VIDEO_TS/VIDEO_TS.IFO")) << "the build stays (Delete is off)";
    EXPECT_FALSE(fs::exists(plat::ToNativePath(std::wstring_view(settings->GetAuthorWorkFolder(FALSE).GetString()))))
        << "the work folder goes after a complete success";
    SaveWindow(host_.m_hWnd, "editor_e2e_written.png");

    ASSERT_TRUE(fs::exists(saved)) << "the recorder saved the closed disc";
    ASSERT_EQ(fixtures::Shell("lsdvd -x '" + saved + "' 2>&1", &out), 0) << out;
    EXPECT_NE(out.find("Format: PAL"), std::string::npos) << out;
    EXPECT_NE(out.find("Title: 01, Length: 00:00:04"), std::string::npos) << out;
    EXPECT_NE(out.find("Title: 02"), std::string::npos) << out;
    EXPECT_EQ(out.find("Title: 03"), std::string::npos) << out;

    // "Shut Down" with "Auto" off: the earlier build is there, so the confirmation comes
    // first; a new build that worked shuts the computer down (a build without a requested
    // write counts) and shows nothing more.
    const auto ifo = fs::last_write_time(folder + "/DVD/VIDEO_TS/VIDEO_TS.IFO");
    settings->m_bAutoWriting = 0;
    settings->m_bShutDown = 1;
    project->SetModified(FALSE);
    Expect({{Answer::CONFIRM, IDOK, L""}});
    editor_.SendMessage(UWM_START_AUTHORING, 0, 0);
    EXPECT_EQ(shown_, std::vector<std::wstring>({L"<confirm>"}));
    EXPECT_EQ(shutDowns_, std::vector<int>({1}));
    EXPECT_NE(fs::last_write_time(folder + "/DVD/VIDEO_TS/VIDEO_TS.IFO"), ifo) << "built anew";

    // With "Auto" on again the closed disc is refused before anything is built: no shut-down.
    settings->m_bAutoWriting = 1;
    Expect({{Answer::CONFIRM, IDOK, L""}, {Answer::BOX, IDOK, L""}});
    editor_.SendMessage(UWM_START_AUTHORING, 0, 0);
    EXPECT_EQ(shown_, std::vector<std::wstring>({L"<confirm>", Text(IDS_EDIT_INSERT_BLANK_DISC).GetString()}));
    EXPECT_EQ(shutDowns_, std::vector<int>({1}));
}

}  // namespace

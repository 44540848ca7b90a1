// The program started with "/EZD" goes straight to the easy wizard's movie mode; a user then
// names the disc, adds an MPEG-2 and an AVI movie through the movie page's own file dialog,
// picks the second menu template by clicking its icon, and writes the disc to an image file
// on the emulated recorder through the real recording library, naming the project in the save
// dialog on the way. Everything after the start
// is posted input and typed file names; lsdvd and xorriso judge the image.
#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/frame/drive_manager.h"
#include "app/frame/sys_settings.h"
#include "app/main/main_dlg.h"
#include "app/main/splash_wnd.h"
#include "app/main/tests/main_test_support.h"
#include "app/resources/resource_ids.h"
#include "app/wizard/ez_base_dlg.h"
#include "app/wizard/ez_movie_page.h"
#include "app/wizard/ez_sel_theme.h"
#include "app/wizard/ez_title_dlg.h"
#include "app/wizard/ez_writing.h"
#include "app/workflow/dvd_writer_dialog.h"
#include "platform/gui/shell/commdlg.h"
#include "platform/kernel/path.h"
#include "testing/fixtures/recorder_session.h"

using namespace maintest;
namespace fs = std::filesystem;

namespace {

CString LoadText(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}

CEZWizardBaseDlg* Wizard()
{
    auto* main = dynamic_cast<CVlDVDVer2Dlg*>(AfxGetMainWnd());
    return main ? main->GetWizard() : nullptr;
}

// The wizard's page of `role` when it is the one shown.
template <class Page>
Page* ShownPage(int role)
{
    CEZWizardBaseDlg* wizard = Wizard();
    auto* page = wizard ? dynamic_cast<Page*>(wizard->GetPageOfRole(role)) : nullptr;
    return page && page->m_hWnd && page->IsWindowVisible() ? page : nullptr;
}

void ClickChild(CWnd& child)
{
    const RECT r = WindowRect(child.m_hWnd);
    ClickScreen((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

class WizardStart : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        const std::string missing = fixtures::MissingTools({"ffmpeg", "lsdvd", "xorriso"});
        if (!missing.empty()) {
            if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") FAIL() << "missing:" << missing;
            GTEST_SKIP() << "not installed:" << missing;
        }
        base_ = std::string(std::getenv("DVDSUITE_TEST_ROOT")) + "/ezd-start";
        std::error_code ec;
        fs::remove_all(base_, ec);
        for (const char* sub : {"/work", "/project", "/out"}) fs::create_directories(base_ + sub);
        ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\HALVERN");
        m_app.WriteProfileInt(L"Update", L"NotShow", 1);
        // The user's saved settings: folders under the test's root, NTSC, writing to an image
        // file, no automatic writing.
        m_app.WriteProfileString(L"Folder", L"Work", plat::ToWindowsPath(base_ + "/work").c_str());
        m_app.WriteProfileString(L"Folder", L"Project", plat::ToWindowsPath(base_ + "/project").c_str());
        m_app.WriteProfileInt(L"Authoring", L"TV System", CTVStandard::NTSC);
        m_app.WriteProfileInt(L"Writing", L"ImageFile", 1);
        m_app.WriteProfileInt(L"Writing", L"Auto", 0);
        fixtures::InstallRecorders(EMURECORDER_PLUGIN, "wizard", {{"emu0", 'E', "medium = dvd-r\n"}});
        CDVDWriterDialog::SetMessageHook([this](const CString& text, UINT type) {
            messages_.push_back(CStringA(text).GetString());
            return type == MB_YESNOCANCEL || type == MB_YESNO ? IDYES : IDOK;
        });
    }
    void TearDown() override
    {
        CDVDWriterDialog::SetMessageHook(nullptr);
        CSysSettings::ReleaseInstance();
        CDriveManager::Release();
        CDriveManagerRom::Release();
        AppTest::TearDown();
    }
    int Run(std::vector<std::string> args)
    {
        args.insert(args.begin(), "authorstudio");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        return AfxWinMain(static_cast<int>(argv.size()), argv.data());
    }

    std::string base_;
    std::vector<std::string> messages_;
};

TEST_F(WizardStart, MovieModeFromTheCommandLineWritesTwoTitlesToAnImage)
{
    // Two NTSC movies of 4 seconds with sound: a DVD-compliant MPEG-2 one and an AVI one.
    std::vector<std::string> movies;
    std::string out;
    for (int i = 0; i < 2; ++i) {
        const std::string movie = base_ + "/movie" + std::to_string(i) + (i == 0 ? ".mpg" : ".avi");
        const std::string format = i == 0 ? " -target ntsc-dvd -aspect 4:3" : " -c:v mpeg4 -q:v 4 -c:a pcm_s16le";
        ASSERT_EQ(fixtures::Shell("ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=720x480:rate=30000/1001 -f lavfi "
                                  "-i sine=frequency=" + std::to_string(440 + 220 * i) +
                                      ":sample_rate=48000 -t 4" + format + " -ac 2 '" + movie + "'",
                                  &out),
                  0)
            << out;
        movies.push_back(movie);
    }
    const std::string image = base_ + "/out/disc.img";

    bool written = false;
    Script script;
    // The main window comes up with the wizard's title page (the user acts once the splash has
    // gone and the window is active).
    script.Then("title page", [] {
        return ShownPage<CEZWizardTitleDlg>(EZPAGE_TITLE) != nullptr && !CSplashWnd::GetSplash() &&
               ::GetActiveWindow() == AfxGetMainWnd()->m_hWnd;
    }, [&] {
        auto* title = ShownPage<CEZWizardTitleDlg>(EZPAGE_TITLE);
        ClickChild(title->m_titleEdit);
        Key(VK_END);
        plat::gui::test::TypeText(L"ezd disc");
        SaveWindow(AfxGetMainWnd()->m_hWnd, "ezd_title_page.png");
        ClickItem(Wizard()->m_hWnd, IDC_EZ_NEXT);
    });
    // The movie page: both files chosen at once in its file dialog.
    script.Then("movie page", [] { return ShownPage<CEZWizardMovie>(EZPAGE_MOVIE) != nullptr; }, [&] {
        auto* page = ShownPage<CEZWizardMovie>(EZPAGE_MOVIE);
        plat::gui::ScriptFileDialogAnswer({plat::ToWindowsPath(movies[1]), plat::ToWindowsPath(movies[0])});
        ClickItem(page->m_hWnd, IDC_EZM_ADD);
    });
    script.Then("two movies", [] {
        auto* page = ShownPage<CEZWizardMovie>(EZPAGE_MOVIE);
        return page && page->m_movieList.GetItemCount() == 2;
    }, [&] {
        SaveWindow(AfxGetMainWnd()->m_hWnd, "ezd_movie_page.png");
        ClickItem(Wizard()->m_hWnd, IDC_EZ_NEXT);
    });
    // The template page: the second template's icon clicked.
    script.Then("template page", [] { return ShownPage<CEZWizardSelTheme>(EZPAGE_THEME) != nullptr; }, [&] {
        auto* theme = ShownPage<CEZWizardSelTheme>(EZPAGE_THEME);
        CRect item;
        ASSERT_TRUE(theme->m_templateList.GetItemRect(theme->FindEntry(1), &item, LVIR_ICON));
        theme->m_templateList.ClientToScreen(&item);
        ClickScreen(item.CenterPoint().x, item.CenterPoint().y);
    });
    script.Then("template chosen", [] {
        auto* theme = ShownPage<CEZWizardSelTheme>(EZPAGE_THEME);
        return theme && theme->m_templateList.GetItemState(theme->FindEntry(1), LVIS_SELECTED) != 0;
    }, [&] {
        SaveWindow(AfxGetMainWnd()->m_hWnd, "ezd_template_page.png");
        ClickItem(Wizard()->m_hWnd, IDC_EZ_NEXT);
    });
    // The writing page: the image file named in the save dialog.
    script.Then("writing page", [] { return ShownPage<CEZWizardWriting>(EZPAGE_WRITING) != nullptr; }, [&] {
        auto* writing = ShownPage<CEZWizardWriting>(EZPAGE_WRITING);
        plat::gui::ScriptFileDialogAnswer({plat::ToWindowsPath(image)});
        ClickItem(writing->m_hWnd, IDC_EZW_WRITE);
    });
    // Writing asks to save the project first: yes (the writer's question), then the project's
    // name typed into the save dialog, in the project folder it opens on.
    script.Then("save dialog", [] {
        HWND active = ::GetActiveWindow();
        HWND name = active ? ::GetDlgItem(active, IDC_PSAVE_NAME) : nullptr;
        return name && ::IsWindowVisible(name);
    }, [] {
        HWND dialog = ::GetActiveWindow();
        const RECT r = WindowRect(::GetDlgItem(dialog, IDC_PSAVE_NAME));
        ClickScreen((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        plat::gui::test::TypeText(L"ezd project");
        SaveWindow(dialog, "ezd_save_dialog.png");
        ClickItem(dialog, IDOK);
    });
    script.Then("written", [&] { return !messages_.empty() && !g_bWizardWriting; }, [&] {
        written = true;
        SaveWindow(AfxGetMainWnd()->m_hWnd, "ezd_written.png");
        ClickItem(AfxGetMainWnd()->m_hWnd, IDC_MAIN_CLOSE);
    });
    // Leaving asks whether the project should be saved: no.
    script.Then("save question", [] { return ActiveMessageBox(AfxGetMainWnd() ? AfxGetMainWnd()->m_hWnd : nullptr) != nullptr; },
                [] {
                    HWND box = ActiveMessageBox(AfxGetMainWnd()->m_hWnd);
                    ClickItem(box, ::GetDlgItem(box, IDNO) ? IDNO : IDOK);
                });
    script.Start(300000);
    Run({"/EZD"});
    EXPECT_TRUE(written) << "missed: " << script.Missed();
    ASSERT_FALSE(messages_.empty());
    EXPECT_EQ(messages_.back(), std::string(CStringA(LoadText(IDS_WRITER_BUILD_DONE)).GetString()))
        << ::testing::PrintToString(messages_);
    ASSERT_TRUE(fs::exists(image));

    // lsdvd: a menu and two NTSC titles of 4 seconds.
    ASSERT_EQ(fixtures::Shell("lsdvd -x '" + image + "' 2>&1", &out), 0) << out;
    EXPECT_NE(out.find("Title: 01, Length: 00:00:04"), std::string::npos) << out;
    EXPECT_NE(out.find("Title: 02, Length: 00:00:04"), std::string::npos) << out;
    EXPECT_EQ(out.find("Title: 03"), std::string::npos) << out;
    EXPECT_NE(out.find("Format: NTSC"), std::string::npos) << out;
    // xorriso: the DVD-Video file set with the menu's VOB.
    ASSERT_EQ(fixtures::Shell("xorriso -indev '" + image + "' -ls /VIDEO_TS 2>&1", &out), 0) << out;
    EXPECT_NE(out.find("VIDEO_TS.VOB"), std::string::npos) << out;
    EXPECT_NE(out.find("VTS_01_1.VOB"), std::string::npos) << out;
}

}  // namespace

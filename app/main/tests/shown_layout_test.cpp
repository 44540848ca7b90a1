// The program's windows as it shows them: the main window on each of its pages, the editor in
// each of its modes and with each kind of object chosen (menu strips, slide editor, movie
// mode), the preview and writing pages, and the dialogs and boxes the program opens over them.
// Each is checked, whole and with every window inside it, for the faults a user sees
// (layout_check.h) and saved as DVDSUITE_PNG_DIR/shown_<name>.png for a person to look at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "app/base/registered_messages.h"
#include "app/base/ui_language.h"
#include "app/dialogs/confirm_build_dlg.h"
#include "app/dialogs/drive_detection_dlg.h"
#include "app/dialogs/message_dlg.h"
#include "app/dialogs/progress_dlg.h"
#include "app/dialogs/tests/layout_check.h"
#include "app/dialogs/version_info_dlg.h"
#include "app/dialogs/volume_dlg.h"
#include "app/editor/dvd_edit_dlg.h"
#include "app/editor/menu_edit_base_dlg.h"
#include "app/editor/menu_edit_ctrl_dlgs.h"
#include "app/editor/menu_tree_dlg.h"
#include "app/frame/sys_settings.h"
#include "app/main/main_dlg.h"
#include "app/main/tests/main_test_support.h"
#include "app/main/update_dlg.h"
#include "app/movie/editor/movie_setting_dlg.h"
#include "app/movie/editor/root_movie_dlg.h"
#include "app/pictures/filter_dialogs.h"
#include "app/model/chapter_menu.h"
#include "app/model/item.h"
#include "app/model/slide.h"
#include "app/model/slide_item.h"
#include "app/model/titles.h"
#include "app/resources/resource_ids.h"
#include "app/workflow/project_open_dlg.h"
#include "app/workflow/project_save_dlg.h"
#include "platform/com/com.h"
#include "platform/gui/shell/commdlg.h"
#include "platform/kernel/path.h"
#include "testing/server_call.h"

using namespace maintest;

namespace {

namespace fs = std::filesystem;

// Faults the shown windows keep for now; each names why. The key is (picture, control).
// A fault listed here that is no longer found in its picture fails the test too.
const std::map<std::pair<std::string, int>, const char*>& KnownShownFaults()
{
    static const std::map<std::pair<std::string, int>, const char*> known = {};
    return known;
}

int ValidProject() { return 0; }

#ifdef COMSERVER_PATH
HRESULT CallServer(const char* name) { return testing_support::CallServerExport(COMSERVER_PATH, name); }
#endif

class ShownLayout : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // As the program does at start: COM, and its own language on every window.
        static const bool com = SUCCEEDED(CoInitialize(nullptr)) && UseProgramLanguage();
        ASSERT_TRUE(com);
#ifdef COMSERVER_PATH
        ASSERT_EQ(CallServer("DllRegisterServer"), S_OK);
#endif
        CVlDVDVer2Dlg::SetProjectValidator(ValidProject);
    }
    void TearDown() override
    {
        m_app.m_pMainWnd = nullptr;
        if (m_dlg.m_hWnd) m_dlg.DestroyWindow();
        CVlDVDVer2Dlg::SetProjectValidator(nullptr);
        CSysSettings::ReleaseInstance();
        AppTest::TearDown();
#ifdef COMSERVER_PATH
        CallServer("DllUnregisterServer");
#endif
    }
    void Pump() { plat::gui::test::PumpMessages(); }
    void ClickButton(int id)
    {
        ClickItem(m_dlg.m_hWnd, id);
        Pump();
    }
    // A shown window as it is now, painted whole: checked and saved as shown_<name>.png.
    void Check(const std::string& name, HWND window)
    {
        Pump();
        ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        Pump();
        plat::gui::test::SaveWindowPng(window, PngPath("shown_" + name + ".png"));
        ++checked_;
        names_.insert(name);
        for (const layoutcheck::Fault& f : layoutcheck::ShownFaults(window)) {
            const std::pair<std::string, int> key{name, f.control};
            const bool known = KnownShownFaults().count(key) != 0;
            if (known) seen_.insert(key);
            else ++unexpected_;
            report_ << (known ? "known  " : "FAULT  ") << name << ": " << layoutcheck::Describe({f});
        }
    }
    // Runs `open` (which shows a modal window over the main window) and checks the window it
    // shows, then closes that window with `closeId` (IDCANCEL by default).
    void CheckModal(const std::string& name, const std::function<void()>& open, int closeId = IDCANCEL)
    {
        HWND main = m_dlg.m_hWnd;
        auto shown = [main] {
            HWND active = ::GetActiveWindow();
            return active && active != main && ::IsWindowVisible(active) ? active : nullptr;
        };
        Script script;
        script.Then(name, [&] { return shown() != nullptr; }, [&] {
            HWND h = shown();
            Check(name, h);
            ::SendMessageW(h, WM_COMMAND, MAKEWPARAM(closeId, BN_CLICKED), 0);
            if (::IsWindow(h) && ::IsWindowVisible(h)) ::EndDialog(h, closeId);
        });
        script.Start(10000);
        open();
        EXPECT_TRUE(script.Done()) << name << " was not shown";
    }
    void Finish()
    {
        for (const auto& [key, why] : KnownShownFaults()) {
            if (names_.count(key.first) && !seen_.count(key)) {
                report_ << "mended  " << key.first << " control " << key.second << " (" << why
                        << "): take it off the list\n";
                ++unexpected_;
            }
        }
        std::cout << report_.str();
        EXPECT_EQ(unexpected_, 0) << report_.str();
    }
    // An NTSC movie made by ffmpeg; false without it.
    static bool MakeMovie(const fs::path& path)
    {
        const std::string command = "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001 -f lavfi "
                                    "-i sine=frequency=440:sample_rate=48000 -t 2 -c:v mjpeg -q:v 5 -pix_fmt yuvj420p "
                                    "-c:a pcm_s16le '" +
                                    path.string() + "'";
        return std::system(command.c_str()) == 0 && fs::exists(path);
    }

    CVlDVDVer2Dlg m_dlg;
    std::ostringstream report_;
    std::set<std::pair<std::string, int>> seen_;
    std::set<std::string> names_;  // the pictures checked
    int unexpected_ = 0;
    int checked_ = 0;
};

// The main window's pages, the editor's modes and every object of a project with a movie
// title, a slide show, a music menu and a sub-menu chosen in turn, the preview and the
// writing page.
TEST_F(ShownLayout, EveryPageModeAndObjectOfTheMainWindowIsWhole)
{
    const fs::path movie = fs::path(std::getenv("DVDSUITE_TEST_ROOT")) / "shown.avi";
    const bool haveMovie = MakeMovie(movie);
    if (!haveMovie && std::getenv("CI")) FAIL() << "ffmpeg is needed";

    // A project with a movie title; the strip adds the other kinds of object below, and each
    // object is chosen in the tree.
    CDVDItemManager::DestroyInstance();
    CDVDItemManager* manager = CDVDItemManager::GetInstance(nullptr, CProjectSettings{});
    ASSERT_NE(manager, nullptr);
    CDVDCommonMenu* root = manager->GetTitleRoot();
    CDVDChapterMenu* title = nullptr;
    if (haveMovie) {
        title = root->AddMovieTitle(plat::ToWindowsPath(movie.string()).c_str(), TRUE, nullptr, nullptr);
        ASSERT_NE(title, nullptr);
        // Two chapters (the title's picture on both): choosing one in the tree opens
        // chapter-menu editing.
        for (int i = 0; i < 2; ++i)
            ASSERT_NE(title->AppendChapterButton(title->m_strThumbnailFile, i * 10'000'000LL, i * 30), nullptr);
        title->UpdateTitleKind();
    }

    ASSERT_TRUE(m_dlg.Create(IDD_MAIN_DLG, nullptr));
    m_app.m_pMainWnd = &m_dlg;
    m_dlg.ShowWindow(SW_SHOW);
    Check("main_start", m_dlg.m_hWnd);

    m_dlg.SendMessage(UWM_WIZARD_NEW_TITLE, 0, 0);
    Pump();
    CDVDEditDlg* editor = m_dlg.GetEditor();
    ASSERT_NE(editor, nullptr);
    Check("main_editor", m_dlg.m_hWnd);
    for (int mode : {CDVDEditDlg::MODE_TEMPLATE, CDVDEditDlg::MODE_FONT, CDVDEditDlg::MODE_EXPLORER,
                     CDVDEditDlg::MODE_PROJECT, CDVDEditDlg::MODE_OPENING, CDVDEditDlg::MODE_VIDEO,
                     CDVDEditDlg::MODE_SECRET, CDVDEditDlg::MODE_TREE}) {
        editor->OnModeButton(mode);
        Pump();
        Check("editor_mode_" + std::to_string(mode), m_dlg.m_hWnd);
    }

    // Buttons drawn without a mask stand square on their pane: their corners show the pane,
    // not black.
    const struct {
        int mode;
        std::vector<int> buttons;
    } unmasked[] = {
        {CDVDEditDlg::MODE_FONT,
         {IDC_FONT_TITLE_LEFT, IDC_FONT_TITLE_CENTRE, IDC_FONT_TITLE_RIGHT, IDC_FONT_ITEM_LEFT, IDC_FONT_ITEM_CENTRE,
          IDC_FONT_ITEM_RIGHT}},
        {CDVDEditDlg::MODE_OPENING,
         {IDC_OPENING_PAUSE, IDC_OPENING_STOP, IDC_OPENING_PREV_FRAME, IDC_OPENING_NEXT_FRAME, IDC_OPENING_TRIM_START}},
    };
    for (const auto& u : unmasked) {
        editor->OnModeButton(u.mode);
        Pump();
        CWnd* pane = editor->GetModePane(u.mode);
        ASSERT_NE(pane, nullptr);
        ::RedrawWindow(pane->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        Pump();
        for (int id : u.buttons) {
            HWND button = ::GetDlgItem(pane->m_hWnd, id);
            ASSERT_TRUE(button && ::IsWindowVisible(button)) << id;
            RECT r{};
            ::GetClientRect(button, &r);
            for (POINT corner : {POINT{0, 0}, POINT{r.right - 1, 0}, POINT{0, r.bottom - 1}, POINT{r.right - 1, r.bottom - 1}})
                EXPECT_NE(plat::gui::test::ClientPixel(button, corner.x, corner.y) & 0xFFFFFFu, 0u)
                    << "button " << id << " corner " << corner.x << "," << corner.y;
        }
    }
    editor->OnModeButton(CDVDEditDlg::MODE_TREE);
    Pump();

    CMenuTreeDlg* tree = editor->GetMenuTreePane();
    ASSERT_NE(tree, nullptr);
    // The root menu's strip adds a slide show, a music menu and a sub-menu as its buttons do.
    CCommonMenuEditCtrlDlg* strip = nullptr;
    for (CWnd* c = editor->GetMenuEditor()->GetWindow(GW_CHILD); c && !strip; c = c->GetWindow(GW_HWNDNEXT))
        strip = dynamic_cast<CCommonMenuEditCtrlDlg*>(c);
    ASSERT_NE(strip, nullptr);
    for (int button : {CCommonMenuEditCtrlDlg::IDC_ADD_SLIDESHOW, CCommonMenuEditCtrlDlg::IDC_ADD_MUSICMENU,
                       CCommonMenuEditCtrlDlg::IDC_ADD_SUBMENU}) {
        strip->SendMessage(WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                           reinterpret_cast<LPARAM>(::GetDlgItem(strip->m_hWnd, button)));
        Pump();
        tree->m_tree.SelectItem(tree->m_tree.GetRootItem());
        Pump();
    }
    EXPECT_EQ(root->GetButtonCount(), haveMovie ? 4 : 3);
    if (auto* show = dynamic_cast<CDVDSlide*>(root->GetButton(haveMovie ? 1 : 0))) show->AddSlide(new CSlideItem);
    std::vector<HTREEITEM> items;
    std::function<void(HTREEITEM)> collect = [&](HTREEITEM item) {
        for (; item; item = tree->m_tree.GetNextSiblingItem(item)) {
            items.push_back(item);
            collect(tree->m_tree.GetChildItem(item));
        }
    };
    collect(tree->m_tree.GetRootItem());
    EXPECT_GE(items.size(), 4u) << "the root menu and its titles are in the tree";
    bool sawChapters = false, filtersChecked = false;
    for (size_t i = 0; i < items.size(); ++i) {
        tree->m_tree.SelectItem(items[i]);
        Pump();
        Check("editor_object_" + std::to_string(i), m_dlg.m_hWnd);
        // Chapter-menu editing lists the title's chapters beside its menu.
        CRootMovieDialog* movieMode = editor->GetMovieEditor();
        if (movieMode && movieMode->GetMode() == CRootMovieDialog::MODE_CHAPTER) {
            sawChapters = true;
            auto* strip = dynamic_cast<CChapterMenuEditCtrlDlg*>(movieMode->GetMenuEditDialog()->GetStrip());
            ASSERT_NE(strip, nullptr);
            EXPECT_EQ(strip->m_list.GetItemCount(), title->GetChapterCount()) << "editor_object_" << i;
        }
        if (editor->GetMovieEditor()) {
            for (int mode : {CDVDEditDlg::MODE_MOVIE_INFO, CDVDEditDlg::MODE_MOVIE_SETTINGS}) {
                editor->OnModeButton(mode);
                Pump();
                Check("editor_object_" + std::to_string(i) + "_mode_" + std::to_string(mode), m_dlg.m_hWnd);
            }
            // Each filter's settings dialog as its button opens it over the settings pane.
            auto* settings = dynamic_cast<CMovieSettingDialog*>(editor->GetModePane(CDVDEditDlg::MODE_MOVIE_SETTINGS));
            if (settings && !filtersChecked) {
                filtersChecked = true;
                CFilterListCtrl& list = settings->m_lstFilters;
                EXPECT_EQ(list.GetItemCount(), kFilterKindCount);
                for (int row = 0; row < list.GetItemCount(); ++row) {
                    for (int other = 0; other < list.GetItemCount(); ++other)
                        list.SetItemState(other, other == row ? LVIS_SELECTED | LVIS_FOCUSED : 0,
                                          LVIS_SELECTED | LVIS_FOCUSED);
                    settings->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_MSET_FILTER_SETTINGS, BN_CLICKED),
                                          reinterpret_cast<LPARAM>(settings->m_btnFilterSettings.m_hWnd));
                    Pump();
                    const int kind = settings->GetCurrentKind();
                    CFilterDialog* dialog = settings->GetFilterDialog(kind);
                    ASSERT_TRUE(settings->IsFilterDialogOpen() && dialog) << "filter row " << row;
                    Check("filter_" + std::to_string(kind), m_dlg.m_hWnd);
                    dialog->SendMessage(WM_COMMAND, IDCANCEL, 0);
                    Pump();
                }
            }
            editor->OnModeButton(CDVDEditDlg::MODE_TREE);
            Pump();
        }
    }
    EXPECT_EQ(sawChapters, haveMovie) << "a chapter chosen in the tree opens chapter-menu editing";
    EXPECT_EQ(filtersChecked, haveMovie) << "the movie's filter dialogs are shown";
    tree->m_tree.SelectItem(items.front());
    Pump();
    // Back on the root menu after chapter-menu editing, its music bar shows play only with its
    // music switched on.
    auto* rootStrip = dynamic_cast<CCommonMenuEditCtrlDlg*>(editor->GetMenuEditor()->GetStrip());
    ASSERT_NE(rootStrip, nullptr);
    EXPECT_EQ(rootStrip->m_btnPlay.IsWindowVisible() != FALSE, rootStrip->m_btnBgm.GetToggle() != 0);
    Check("editor_back_to_root", m_dlg.m_hWnd);

    ClickButton(IDC_MAIN_PREVIEW);
    ASSERT_EQ(m_dlg.GetVisiblePane(), MAINMODE_PREVIEW);
    Check("main_preview", m_dlg.m_hWnd);
    ClickButton(IDC_MAIN_WRITE);
    ASSERT_EQ(m_dlg.GetVisiblePane(), MAINMODE_WRITING);
    Check("main_writing", m_dlg.m_hWnd);
    ClickButton(IDC_MAIN_MENU_EDIT);
    m_dlg.SetMode(MAINMODE_EDITOR);
    manager->SetModified(FALSE);
    Finish();
}

// The dialogs and boxes the program opens over the main window, as they show.
TEST_F(ShownLayout, EveryDialogAndBoxOverTheMainWindowIsWhole)
{
    ASSERT_TRUE(m_dlg.Create(IDD_MAIN_DLG, nullptr));
    m_app.m_pMainWnd = &m_dlg;
    m_dlg.ShowWindow(SW_SHOW);
    Pump();

    CheckModal("settings", [&] { ClickButton(IDC_MAIN_SETTINGS); }, IDC_SETTING_CLOSE);
    const struct {
        UINT type;
        const wchar_t* text;
        const char* name;
    } boxes[] = {
        {MB_OK, L"プロジェクトの読み込みに失敗しました", "message_ok"},
        {MB_OKCANCEL, L"現在のプロジェクトを閉じます。よろしいですか？", "message_ok_cancel"},
        {MB_YESNOCANCEL, L"プロジェクトが変更されています。保存しますか？", "message_yes_no_cancel"},
        {MB_YESNO,
         L"ディスクの空き容量が足りません。作業フォルダに別のドライブを選ぶか、不要なファイルを削除してから"
         L"もう一度お試しください。作業フォルダは設定画面で変更できます。",
         "message_yes_no_long"},
    };
    for (const auto& b : boxes)
        CheckModal(b.name, [&] { ShowMessageDlg(b.text, b.type); }, (b.type & 0x0F) == MB_OK ? IDOK : IDNO);

    for (BOOL two : {FALSE, TRUE}) {
        CProgressDlg progress(&m_dlg);
        ASSERT_TRUE(progress.Create(&m_dlg, two));
        progress.SetCaption(L"DVDイメージを作成しています", FALSE);
        if (two) progress.SetSubCaption(L"メニューを作成しています");
        progress.SetPos(40);
        progress.SetSubPos(70);
        progress.ShowWindow(SW_SHOW);
        Check(two ? "progress_two_bars" : "progress_one_bar", progress.m_hWnd);
        progress.DestroyWindow();
    }
    {
        CWritingProgressDlg writing;
        ASSERT_TRUE(writing.Create(&m_dlg, TRUE));
        writing.SetCaption(L"ディスクに書き込んでいます", FALSE);
        writing.SetSubCaption(L"書き込み中");
        writing.SetPos(30);
        writing.ShowWindow(SW_SHOW);
        Check("progress_writing", writing.m_hWnd);
        writing.DestroyWindow();
    }
    {
        CVolumeDialog volume;
        ASSERT_TRUE(volume.Create(&m_dlg));
        volume.InitLevel(15493, 15494, 15491, 15496);  // the menu strip's pop-up
        volume.ShowWindow(SW_SHOW);
        Check("volume", volume.m_hWnd);
        volume.DestroyWindow();
    }
    CheckModal("version_info", [&] {
        CVersionInfoDlg about(IDB_SPLASH, &m_dlg);
        about.DoModal();
    });
    CheckModal("confirm_build", [&] {
        CConfirmBuildDlg confirm;
        confirm.DoModal();
    });
    CheckModal("project_open", [&] {
        CProjectOpenDlg open(&m_dlg);
        open.DoModal();
    });
    CheckModal("project_save", [&] {
        CProjectSaveDlg save(&m_dlg);
        save.DoModal();
    });
    CheckModal("update_notice", [&] {
        CUpdateDlg update(&m_dlg);
        update.DoModal();
    });
    // The common file dialog, as the movie and music buttons open it, with a folder of long
    // names in its tree.
    const fs::path folder = fs::path(std::getenv("DVDSUITE_TEST_ROOT")) / "ビデオカメラで撮影した運動会の動画フォルダ";
    fs::create_directories(folder);
    CheckModal("file_open", [&] {
        wchar_t file[MAX_PATH] = {};
        const std::wstring initial = plat::ToWindowsPath(folder.string());
        OPENFILENAMEW ofn{};
        ofn.lStructSize = sizeof(ofn);
        ofn.hwndOwner = m_dlg.m_hWnd;
        ofn.lpstrFilter = L"動画ファイル\0*.mpg;*.mp4\0すべてのファイル\0*.*\0";
        ofn.lpstrFile = file;
        ofn.nMaxFile = MAX_PATH;
        ofn.lpstrInitialDir = initial.c_str();
        ofn.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
        ::GetOpenFileNameW(&ofn);
    });
    CheckModal("drive_detection", [&] {
        NDriveDitection detection(&m_dlg);
        detection.DoModal();
    });
    // The system's boxes: the start-up's drive notice and a framework box.
    CheckModal("drive_notice", [&] { CVlDVDVer2App::ShowDriveNotice(IDS_MAIN_NO_DRIVE); }, IDOK);
    CheckModal("framework_box", [&] { AfxMessageBox(L"Direct Showフィルタの登録に失敗しました", MB_OK); }, IDOK);
    EXPECT_GT(checked_, 10);
    Finish();
}

}  // namespace

// The model's owner as the program's windows implement it: the model's notices arrive at the
// owning window as the registered messages with their parameters, the model's messages come up
// in the program's box and the class library's (their pictures saved for a person to look at),
// the window's font answers, progress moves a progress window, and the project settings are
// read from the user's settings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/base/registered_messages.h"
#include "app/dialogs/progress_dlg.h"
#include "app/frame/sys_settings.h"
#include "app/model/template_manager.h"
#include "app/model/titles.h"
#include "app/movie/project/model_owner_window.h"
#include "app/resources/model_ids.h"
#include "app/resources/resource_ids.h"
#include "platform/gui/mfc/winctrl.h"
#include "platform/gui/user/test_input.h"
#include "platform/kernel/afxfile.h"

namespace fs = std::filesystem;

namespace {

CString W(const fs::path& p) { return CString(p.wstring().c_str()); }

std::string PngPath(const std::string& name) {
    const char* env = std::getenv("DVDSUITE_PNG_DIR");
    const char* root = std::getenv("DVDSUITE_TEST_ROOT");
    return std::string(env ? env : (root ? root : "/tmp")) + "/" + name;
}

struct Received {
    UINT message;
    WPARAM w;
    LPARAM l;
};

// A headless window that keeps the model's registered messages and answers WM_GETFONT.
struct OwningWindow {
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
        auto* self = reinterpret_cast<OwningWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self && (msg == UWM_ADD_ITEM_TO_MENU || msg == UWM_RECALCULATE_USED_RATIO || msg == UWM_LOAD ||
                     msg == UWM_SELECT_TEMPLATE || msg == UWM_CHANGE_MENU_TEMPLATE)) {
            self->got.push_back({msg, w, l});
            return 0;
        }
        if (self && msg == WM_GETFONT) return reinterpret_cast<LRESULT>(self->font);
        return DefWindowProcW(hwnd, msg, w, l);
    }
    OwningWindow() {
        static bool registered = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = Proc;
            wc.lpszClassName = L"ModelOwningWindow";
            return RegisterClassW(&wc) != 0;
        }();
        (void)registered;
        hwnd = CreateWindowExW(0, L"ModelOwningWindow", L"project", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr,
                               nullptr, nullptr, nullptr);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~OwningWindow() {
        if (IsWindow(hwnd)) DestroyWindow(hwnd);
        if (font) DeleteObject(font);
    }
    std::vector<Received> Of(UINT message) const {
        std::vector<Received> out;
        for (const Received& r : got)
            if (r.message == message) out.push_back(r);
        return out;
    }
    HWND hwnd = nullptr;
    HFONT font = nullptr;
    std::vector<Received> got;
};

class ModelOwnerWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("movie_owner_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        owner_.SetWindow(window_.hwnd);
        CDVDItemManager::DestroyInstance();
        CProjectSettings settings;
        settings.workFolder = W(dir_);
        manager_ = CDVDItemManager::GetInstance(&owner_, settings);
        manager_->m_strProjectFolder = W(dir_);
        plat::gui::SetModalIdleBound(3000);
    }
    void TearDown() override {
        CDVDItemManager::DestroyInstance();
        if (!std::getenv("KEEP")) fs::remove_all(dir_);
    }

    fs::path dir_;
    OwningWindow window_;
    CModelOwnerWindow owner_;
    CDVDItemManager* manager_ = nullptr;
};

TEST_F(ModelOwnerWindowTest, NoticesArriveAsTheRegisteredMessages) {
    manager_->NewProject();
    // A new project has no folder yet; the save below keeps its pictures in the test's.
    manager_->m_strProjectFolder = W(dir_);
    CDVDCommonMenu* root = manager_->GetTitleRoot();
    ASSERT_EQ(window_.got.size(), 1u);
    EXPECT_EQ(window_.got[0].message, UWM_ADD_ITEM_TO_MENU);
    EXPECT_EQ(window_.got[0].w, 0u);
    EXPECT_EQ(window_.got[0].l, reinterpret_cast<LPARAM>(static_cast<CDVDItem*>(root)));

    window_.got.clear();
    manager_->RecalcTotalSize();
    ASSERT_EQ(window_.got.size(), 1u);
    EXPECT_EQ(window_.got[0].message, UWM_RECALCULATE_USED_RATIO);

    // A page without a picture asks for a template; (0, 0) as the message always carried.
    window_.got.clear();
    HDC dc = CreateCompatibleDC(nullptr);
    root->DrawPage(dc);
    DeleteDC(dc);
    ASSERT_EQ(window_.got.size(), 1u);
    EXPECT_EQ(window_.got[0].message, UWM_CHANGE_MENU_TEMPLATE);
    EXPECT_EQ(window_.got[0].w, 0u);
    EXPECT_EQ(window_.got[0].l, 0);

    // A project read back: "Select Template" (page, 1) and "Load" (first page of the page it
    // stands on, item) for the root and its sub-menu, in the file's order.
    CDVDMenu* sub = root->AddSubMenu();
    ASSERT_NE(sub, nullptr);
    const CString file = W(dir_ / "p.dfp");
    ASSERT_EQ(manager_->SaveProjectFile(file, nullptr, nullptr), 1);
    window_.got.clear();
    ASSERT_EQ(manager_->OpenProjectFile(file, nullptr, nullptr), 1);
    root = manager_->GetTitleRoot();
    sub = dynamic_cast<CDVDMenu*>(root->GetButton(0));
    ASSERT_NE(sub, nullptr);
    const Received want[] = {
        {UWM_SELECT_TEMPLATE, reinterpret_cast<WPARAM>(static_cast<CDVDMenu*>(root)), 1},
        {UWM_LOAD, 0, reinterpret_cast<LPARAM>(static_cast<CDVDMenu*>(root))},
        {UWM_SELECT_TEMPLATE, reinterpret_cast<WPARAM>(sub), 1},
        {UWM_LOAD, reinterpret_cast<WPARAM>(static_cast<CDVDMenu*>(root)), reinterpret_cast<LPARAM>(sub)},
    };
    ASSERT_EQ(window_.got.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(window_.got[i].message, want[i].message) << i;
        EXPECT_EQ(window_.got[i].w, want[i].w) << i;
        EXPECT_EQ(window_.got[i].l, want[i].l) << i;
    }

    // A window that is gone hears nothing, and nothing breaks.
    DestroyWindow(window_.hwnd);
    manager_->RecalcTotalSize();
    EXPECT_EQ(window_.got.size(), std::size(want));
}

TEST_F(ModelOwnerWindowTest, TheWindowsFontAnswersForNewCaptions) {
    LOGFONTW font{};
    font.lfHeight = -14;
    font.lfWeight = FW_BOLD;
    std::wcscpy(font.lfFaceName, L"IPAGothic");
    window_.font = CreateFontIndirectW(&font);
    ASSERT_NE(window_.font, nullptr);
    LOGFONTW answered{};
    ASSERT_TRUE(owner_.GetFont(answered));
    EXPECT_STREQ(answered.lfFaceName, L"IPAGothic");
    CDVDSlide* show = manager_->GetTitleRoot()->AddSlideShow();
    ASSERT_NE(show, nullptr);
    EXPECT_STREQ(show->DefaultCaptionFont.lfFaceName, L"IPAGothic");
    EXPECT_EQ(show->DefaultCaptionFont.lfWeight, FW_BOLD);
    DeleteObject(window_.font);
    window_.font = nullptr;
    EXPECT_FALSE(owner_.GetFont(answered));
}

// Answers the next modal box: notes that one came up, saves its picture and presses Enter.
struct BoxAnswer {
    bool shown = false;
    explicit BoxAnswer(const char* png) {
        plat::gui::RunWhenIdle([this, png] {
            HWND box = ::GetActiveWindow();
            shown = box != nullptr;
            if (box) plat::gui::test::SaveWindowPng(box, PngPath(png));
            plat::gui::InputKey(VK_RETURN, true);
            plat::gui::InputKey(VK_RETURN, false);
        });
    }
};

TEST_F(ModelOwnerWindowTest, MessagesComeUpInTheProgramsBoxAndTheLibrarys) {
    // The secret title's project without a title: the program's own box.
    const CString empty = W(dir_ / "empty.dfp");
    ASSERT_EQ(manager_->SaveProjectFile(empty, nullptr, nullptr), 1);
    manager_->SetSecretTitle(TRUE);
    {
        BoxAnswer box("secret_no_title_box.png");
        EXPECT_EQ(manager_->LoadSecretTitleProject(empty, nullptr, nullptr), 0);
        EXPECT_TRUE(box.shown);
    }
    // A template type without templates: the class library's box with OK and the load text.
    plat::gui::ClearMessageBoxLog();
    fs::create_directories(dir_ / "templates" / "MenuTemplate");
    CTemplateManager::SetTemplateRoot(W(dir_ / "templates"));
    CRootTemplate templates(&owner_);
    EXPECT_EQ(templates.LoadTemplates(), 0);
    CTemplateManager::SetTemplateRoot(nullptr);
    CString expected;
    expected.LoadString(IDS_TEMPLATE_LOAD_FAILED);
    const auto log = plat::gui::MessageBoxLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].text, std::wstring(expected.GetString()));
    EXPECT_EQ(log[0].type & 0xF, static_cast<UINT>(MB_OK));
}

TEST_F(ModelOwnerWindowTest, ProgressMovesTheProgressWindow) {
    CProgressDlg progress;
    ASSERT_TRUE(progress.Create(nullptr, FALSE));
    owner_.SetProgressWindow(&progress);
    manager_->GetTitleRoot()->AddSubMenu();
    ASSERT_EQ(manager_->SaveProjectFile(W(dir_ / "p.dfp"), &ModelOwnerProgress, &owner_), 1);
    EXPECT_FALSE(progress.GetCaption().IsEmpty());
    EXPECT_EQ(progress.GetPos(), 50) << "the second of two pages begins half-way";
    progress.DestroyWindow();
}

TEST(ProjectSettings, ReadFromTheUsersSettings) {
    CSysSettings* settings = CSysSettings::GetInstance();
    const fs::path work = fs::temp_directory_path() / ("movie_owner_settings_" + std::to_string(::getpid()));
    fs::create_directories(work);
    const CTVStandard savedStandard = settings->m_tvStandard;
    const int savedLanguage = settings->m_nLanguageType;
    const CString savedKeys = settings->m_strSecretKeys, savedWork = settings->m_strWorkFolder;
    settings->m_tvStandard = CTVStandard::PAL;
    settings->m_nLanguageType = 1;
    settings->m_strSecretKeys = L"4646";
    settings->m_strWorkFolder = W(work);
    const CProjectSettings s = ReadProjectSettings();
    EXPECT_EQ(s.tvStandard, CTVStandard(CTVStandard::PAL));
    EXPECT_EQ(s.languageType, 1);
    EXPECT_EQ(s.secretKeys, CString(L"4646"));
    EXPECT_EQ(s.workFolder, W(work));
    EXPECT_EQ(s.authorWorkFolder, W(work) + L"\\AUTHOR_WORK");
    settings->m_tvStandard = savedStandard;
    settings->m_nLanguageType = savedLanguage;
    settings->m_strSecretKeys = savedKeys;
    settings->m_strWorkFolder = savedWork;
    fs::remove_all(work);
}

}  // namespace

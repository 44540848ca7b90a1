// The wizard's template pages and their read-only display window, driven headless on the
// generated template pack: the icon list with names and images, the preview of the first
// menu, the notices to the frame, the kept choice, a template without its icon; the display
// window's placeholder, its deaf mouse and the bars of a playing movie per TV system. PNGs
// for a person to look at.
#include <filesystem>
#include <fstream>

#include "app/frame/sys_settings.h"
#include "app/model/template.h"
#include "app/model/template_pictures.h"
#include "app/ui/ez_display_wnd.h"
#include "app/wizard/ez_music_page.h"
#include "app/wizard/ez_sel_theme.h"
#include "app/wizard/tests/wizard_test_support.h"
#include "testing/fixtures/recorder_session.h"

using namespace wiztest;
namespace fs = std::filesystem;

namespace {

// A frame that counts the template notices its pages send.
class CCountingFrame : public CEZWizardBaseDlg {
public:
    int rootChanges = 0;
    int musicChanges = 0;

protected:
    LRESULT OnRoot(WPARAM w, LPARAM l)
    {
        ++rootChanges;
        return CEZWizardBaseDlg::OnRootTemplateChanged(w, l);
    }
    LRESULT OnMusic(WPARAM w, LPARAM l)
    {
        ++musicChanges;
        return CEZWizardBaseDlg::OnMusicTemplateChanged(w, l);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CCountingFrame, CEZWizardBaseDlg)
    ON_REGISTERED_MESSAGE(UWM_ROOT_TEMPLATE_CHANGED, &CCountingFrame::OnRoot)
    ON_REGISTERED_MESSAGE(UWM_MUSIC_TEMPLATE_CHANGED, &CCountingFrame::OnMusic)
END_MESSAGE_MAP()

// One pixel of a 640 x 480 canvas the display window composes.
class Canvas {
public:
    Canvas()
    {
        HDC screen = ::GetDC(nullptr);
        m_dc = ::CreateCompatibleDC(screen);
        m_bitmap = ::CreateCompatibleBitmap(screen, 640, 480);
        m_old = ::SelectObject(m_dc, m_bitmap);
        ::ReleaseDC(nullptr, screen);
    }
    ~Canvas()
    {
        ::SelectObject(m_dc, m_old);
        ::DeleteObject(m_bitmap);
        ::DeleteDC(m_dc);
    }
    HDC dc() const { return m_dc; }
    COLORREF At(int x, int y) const { return ::GetPixel(m_dc, x, y) & 0xFFFFFF; }

private:
    HDC m_dc;
    HBITMAP m_bitmap;
    HGDIOBJ m_old;
};

class WizardThemePage : public WizardTest {
protected:
    void SetUp() override
    {
        WizardTest::SetUp();
        newFrame = [] { return new CCountingFrame; };
    }
    void TearDown() override
    {
        CTemplateManager::SetTemplateRoot(nullptr);
        WizardTest::TearDown();
    }
    CCountingFrame* Frame() { return static_cast<CCountingFrame*>(frame_.get()); }
    CEZWizardSelTheme* Page(int role) { return dynamic_cast<CEZWizardSelTheme*>(frame_->GetPageOfRole(role)); }
    // Shows the page of `role` through the frame.
    void GoToRole(int role)
    {
        // The title page lets go forward only with a disc title.
        if (auto* title = dynamic_cast<CEZWizardTitleDlg*>(frame_->GetPageOfRole(EZPAGE_TITLE)))
            title->m_titleEdit.SetWindowText(L"theme disc");
        CEZPageManager& pages = frame_->GetPageManager();
        for (int i = 0; i < pages.GetCount(); ++i)
            if (pages.GetPage(i) == frame_->GetPageOfRole(role)) frame_->GoToPage(i);
        Pump();
    }
    // A click on the icon of list entry `position`.
    void ClickEntry(CEZWizardSelTheme* page, int position)
    {
        RECT r{};
        ASSERT_TRUE(page->m_templateList.GetItemRect(position, &r, LVIR_ICON));
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        const LPARAM at = MAKELPARAM(p.x, p.y);
        page->m_templateList.PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
        page->m_templateList.PostMessage(WM_LBUTTONUP, 0, at);
        Pump();
    }
    int Selected(CEZWizardSelTheme* page) { return page->m_templateList.GetNextItem(-1, LVNI_SELECTED); }
};

// The menu template page lists every template of the pack with its name and its own icon,
// and shows the project's first menu.
TEST_F(WizardThemePage, ListsTemplatesWithNamesAndIcons)
{
    StartMode(EZMODE_MOVIE);
    GoToRole(EZPAGE_THEME);
    CEZWizardSelTheme* page = Page(EZPAGE_THEME);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->IsWindowVisible());
    EXPECT_EQ(page->m_strTitle, CString(L"テンプレート選択"));
    CRootTemplate* root = page->GetRootTemplate();
    CTemplateManager* menus = root->SelectKind(TEMPLATE_KIND_MENU);
    ASSERT_NE(menus, nullptr);
    ASSERT_GE(menus->GetCount(), 2);
    ASSERT_EQ(page->m_templateList.GetItemCount(), menus->GetCount());
    CImageList* images = page->m_templateList.GetImageList(LVSIL_NORMAL);
    ASSERT_NE(images, nullptr);
    EXPECT_EQ(images->GetImageCount(), menus->GetCount());
    for (int i = 0; i < menus->GetCount(); ++i) {
        EXPECT_EQ(page->m_templateList.GetItemText(i, 0), CString(menus->GetAt(i)->GetName().c_str())) << i;
        LVITEMW item{};
        item.mask = LVIF_IMAGE;
        item.iItem = i;
        ASSERT_TRUE(page->m_templateList.GetItem(&item));
        EXPECT_EQ(item.iImage, i);
    }
    EXPECT_EQ(Selected(page), 0);
    // The preview shows the project's first menu: the root title menu.
    ASSERT_NE(page->GetPreview(), nullptr);
    EXPECT_EQ(page->GetPreview()->GetShownObject(), frame_->GetRootMenu());
    SaveWindow(frame_->m_hWnd, "wizard_theme_page.png");
}

// One notice per choice of the user and none while the list is filled; the choice is kept
// across visits, and leaving the page in any direction applies the theme.
TEST_F(WizardThemePage, NoticesAndKeptChoice)
{
    StartMode(EZMODE_MOVIE);
    CEZWizardSelTheme* page = Page(EZPAGE_THEME);
    ASSERT_NE(page, nullptr);
    // Filling the list while the page is hidden tells the frame nothing.
    Frame()->rootChanges = 0;
    page->LoadTemplates();
    Pump();
    EXPECT_EQ(Frame()->rootChanges, 0);
    EXPECT_FALSE(page->IsActive());

    GoToRole(EZPAGE_THEME);
    ASSERT_TRUE(page->IsActive());
    Frame()->rootChanges = 0;
    ClickEntry(page, 1);
    EXPECT_EQ(Frame()->rootChanges, 1);
    EXPECT_EQ(Selected(page), 1);
    const int chosen = reinterpret_cast<CTemplate*>(page->m_templateList.GetItemData(1))->m_nIndex;
    EXPECT_EQ(page->GetSelectedIndex(), chosen);
    EXPECT_EQ(frame_->GetRootMenu()->m_nTemplate, chosen) << "the frame applied the choice";
    ClickEntry(page, 1);
    EXPECT_EQ(Frame()->rootChanges, 1) << "clicking the chosen entry again is no new choice";
    SaveWindow(frame_->m_hWnd, "wizard_theme_page_second.png");

    // Back, then the page again: the second template is still chosen and applied.
    ClickItem(frame_->m_hWnd, IDC_EZ_BACK);
    Pump();
    EXPECT_FALSE(page->IsActive());
    EXPECT_EQ(frame_->m_bTemplateChanged, 1);
    EXPECT_EQ(frame_->GetRootMenu()->m_nTemplate, chosen);
    GoToRole(EZPAGE_THEME);
    EXPECT_EQ(Selected(page), 1);
    EXPECT_EQ(page->GetRootTemplate()->m_nCurTemplateIndex, chosen);
    EXPECT_EQ(frame_->GetRootMenu()->m_nTemplate, chosen);
}

// A template whose "IconMiddle.bmp" does not load keeps its name in the list, and the
// templates after it keep their own icons.
TEST_F(WizardThemePage, MissingIconKeepsTheOthersRight)
{
    const fs::path pack = fs::path(frametest::Root()) / "pack";
    fs::create_directories(pack);
    const fs::path source = fs::read_symlink("/proc/self/exe").parent_path() / "MainTemplate";
    fs::copy(source, pack / "MainTemplate", fs::copy_options::recursive);
    CTemplateManager::SetTemplateRoot(frametest::Win((pack / "MainTemplate").string()));

    CRootTemplate probe;
    probe.LoadTemplates();
    CTemplateManager* menus = probe.SelectKind(TEMPLATE_KIND_MENU);
    ASSERT_TRUE(menus && menus->GetCount() >= 3);
    const std::wstring missing = GetTemplateIconPath(menus->GetAt(1));
    std::string missingNative(missing.begin(), missing.end());
    for (char& c : missingNative)
        if (c == '\\') c = '/';
    if (missingNative.rfind("C:", 0) == 0) missingNative.erase(0, 2);
    // The file stays (the template manager keeps only folders with their files) but is no
    // picture, so it does not load.
    ASSERT_TRUE(fs::exists(missingNative)) << missingNative;
    std::ofstream(missingNative, std::ios::trunc) << "not a picture";

    StartMode(EZMODE_MOVIE);
    GoToRole(EZPAGE_THEME);
    CEZWizardSelTheme* page = Page(EZPAGE_THEME);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->m_templateList.GetItemCount(), menus->GetCount());
    EXPECT_EQ(page->m_templateList.GetItemText(1, 0), CString(menus->GetAt(1)->GetName().c_str()));
    CImageList* images = page->m_templateList.GetImageList(LVSIL_NORMAL);
    ASSERT_NE(images, nullptr);
    ASSERT_EQ(images->GetImageCount(), menus->GetCount());
    // The third entry's image is its own icon.
    HBITMAP own = LoadTemplatePicture(GetTemplateIconPath(menus->GetAt(2)), TEMPLATE_ICON_WIDTH, TEMPLATE_ICON_HEIGHT);
    ASSERT_NE(own, nullptr);
    Canvas drawn;
    images->Draw(CDC::FromHandle(drawn.dc()), 2, CPoint(0, 0), ILD_NORMAL);
    HDC ownDc = ::CreateCompatibleDC(drawn.dc());
    HGDIOBJ was = ::SelectObject(ownDc, own);
    int same = 0;
    for (int y = 5; y < TEMPLATE_ICON_HEIGHT; y += 10)
        for (int x = 5; x < TEMPLATE_ICON_WIDTH; x += 10)
            same += drawn.At(x, y) == (::GetPixel(ownDc, x, y) & 0xFFFFFF);
    ::SelectObject(ownDc, was);
    ::DeleteDC(ownDc);
    ::DeleteObject(own);
    EXPECT_EQ(same, 48);
    SaveWindow(frame_->m_hWnd, "wizard_theme_page_missing_icon.png");
}

// The music template page refuses to show without a music menu in the project, and shows
// with one, telling the frame with "Music Template Changed".
TEST_F(WizardThemePage, MusicPageNeedsAMusicMenu)
{
    StartMode(EZMODE_MUSIC);
    auto* music = dynamic_cast<CEZWizardMusicTheme*>(frame_->GetPageOfRole(EZPAGE_MUSIC_THEME));
    ASSERT_NE(music, nullptr);
    EXPECT_FALSE(music->ShowPage(PAGEDIR_JUMP));
    EXPECT_FALSE(music->IsActive());
    // The music page makes the music menu from its tree as the user leaves it.
    const std::string missing = fixtures::MissingTools({"sox"});
    if (!missing.empty()) {
        if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") FAIL() << "missing:" << missing;
        GTEST_SKIP() << "not installed:" << missing;
    }
    const std::string tone = frametest::Root() + "/theme-tone.wav";
    std::string out;
    ASSERT_EQ(fixtures::Shell("sox -n -r 8000 -c 1 -b 16 '" + tone + "' synth 2 sine 440", &out), 0) << out;
    auto* musicPage = dynamic_cast<CEZWizardMusic*>(frame_->GetPageOfRole(EZPAGE_MUSIC));
    ASSERT_NE(musicPage, nullptr);
    ASSERT_TRUE(musicPage->AddMusicFile(frametest::Win(tone), musicPage->InsertGroup(L"music")));
    Frame()->musicChanges = 0;
    GoToRole(EZPAGE_MUSIC_THEME);
    ASSERT_TRUE(music->IsWindowVisible());
    CDVDMenu* menu = music->GetMusicMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->GetKind(), DVDITEM_MUSICMENU);
    EXPECT_GE(Frame()->musicChanges, 1);
    Frame()->musicChanges = 0;
    if (music->m_templateList.GetItemCount() > 1) {
        ClickEntry(music, 1);
        EXPECT_EQ(Frame()->musicChanges, 1);
    }
    SaveWindow(frame_->m_hWnd, "wizard_music_theme_page.png");
    ClickItem(frame_->m_hWnd, IDC_EZ_NEXT);
    Pump();
    EXPECT_EQ(frame_->m_bModeStarted, 1);
}

class WizardDisplayWnd : public WizardTest {
protected:
    void TearDown() override
    {
        if (wnd_.m_hWnd) wnd_.DestroyWindow();
        if (CSysSettings* s = CSysSettings::GetInstance()) s->m_tvStandard = CTVStandard::NTSC;
        WizardTest::TearDown();
    }
    CEZDisplayWnd wnd_;
};

// Nothing shown: the placeholder centred on black.
TEST_F(WizardDisplayWnd, PlaceholderOnBlack)
{
    ASSERT_TRUE(wnd_.Create(CRect(10, 10, 330, 250), &main_));
    wnd_.ShowWindow(SW_SHOW);
    Canvas canvas;
    wnd_.ComposeCanvas(canvas.dc(), CTVStandard::NTSC);
    EXPECT_EQ(canvas.At(2, 2), 0u);
    EXPECT_EQ(canvas.At(637, 477), 0u);
    int lit = 0;
    for (int x = 180; x < 460; x += 4) lit += canvas.At(x, 240) != 0;
    EXPECT_GT(lit, 0) << "the placeholder sits in the middle";
    SaveWindow(wnd_.m_hWnd, "wizard_display_placeholder.png");
}

// The white bars of a playing movie title: above and below for NTSC, left and right for PAL;
// other objects keep the whole canvas.
TEST(WizardDisplayGeometry, PreviewBarsByTvSystem)
{
    struct Case {
        int kind;
        CTVStandard tv;
        RECT area;
    };
    const Case cases[] = {
        {DVDITEM_MOVIE_SINGLE, CTVStandard::NTSC, {0, 27, 640, 453}},
        {DVDITEM_MOVIE_SINGLE, CTVStandard::PAL, {20, 0, 620, 480}},
        {DVDITEM_CHAPTER, CTVStandard::NTSC, {0, 27, 640, 453}},
        {DVDITEM_CHAPTER, CTVStandard::PAL, {20, 0, 620, 480}},
        {DVDITEM_COMMONMENU, CTVStandard::NTSC, {0, 0, 640, 480}},
        {DVDITEM_SLIDE, CTVStandard::PAL, {0, 0, 640, 480}},
    };
    for (const Case& c : cases) {
        const RECT r = CEZDisplayWnd::PreviewPictureRect(c.kind, c.tv);
        EXPECT_TRUE(EqualRect(&r, &c.area)) << c.kind << " tv " << c.tv.Code();
    }
}

// A menu shown in the window: the mouse over and clicks on its buttons change nothing.
TEST_F(WizardDisplayWnd, MenuIgnoresTheMouse)
{
    StartMode(EZMODE_MOVIE);
    CDVDCommonMenu* root = frame_->GetRootMenu();
    ASSERT_NE(root, nullptr);
    root->AddSubMenu();
    root->AddSubMenu();
    frame_->ApplyRootTheme();
    ASSERT_TRUE(wnd_.Create(CRect(0, 0, 640, 480), &main_));
    wnd_.ShowWindow(SW_SHOW);
    wnd_.SetDisplayObject(root, root, 0);
    Pump();
    ASSERT_EQ(wnd_.GetShownObject(), root);
    Canvas before;
    wnd_.ComposeCanvas(before.dc(), CTVStandard::NTSC);
    for (int y = 20; y < 480; y += 40)
        for (int x = 20; x < 640; x += 40) {
            wnd_.PostMessage(WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
            wnd_.PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
            wnd_.PostMessage(WM_LBUTTONUP, 0, MAKELPARAM(x, y));
        }
    Pump();
    EXPECT_EQ(wnd_.GetShownObject(), root) << "a click navigated";
    Canvas after;
    wnd_.ComposeCanvas(after.dc(), CTVStandard::NTSC);
    int differ = 0;
    for (int y = 0; y < 480; y += 3)
        for (int x = 0; x < 640; x += 3) differ += before.At(x, y) != after.At(x, y);
    EXPECT_EQ(differ, 0) << "a highlight moved";
    SaveWindow(wnd_.m_hWnd, "wizard_display_menu.png");
}

}  // namespace

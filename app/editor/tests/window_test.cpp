// The editor window: its frame (panes made at start or on first use, the mode buttons and their
// flag sets, the disc-usage gauge, keys) and its object editing (selection with a missing
// movie, the title limit, templates, text positions of slide captions).
#include <filesystem>
#include <functional>
#include <optional>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/message_dlg.h"
#include "app/editor/dvd_edit_dlg.h"
#include "app/editor/edit_control_base_dlg.h"
#include "app/editor/main_font_dialog.h"
#include "app/editor/main_template_dialog.h"
#include "app/editor/menu_edit_base_dlg.h"
#include "app/editor/menu_edit_ctrl_dlgs.h"
#include "app/editor/menu_tree_dlg.h"
#include "app/model/template_manager.h"
#include "app/model/titles.h"
#include "app/movie/editor/movie_edit_dlg.h"
#include "app/movie/editor/movie_setting_dlg.h"
#include "app/movie/editor/root_movie_dlg.h"
#include "app/movie/timeline/moviedat.h"
#include "app/resources/resource_ids.h"
#include "app/ui/menu_edit_ctrl.h"
#include "app/ui/tests/views_test_support.h"
#include "app/editor/tests/strips_test_support.h"
#include "app/workflow/slide_edit_dlg.h"
#include "platform/gui/mfc/ctrl_internal.h"
#include "platform/gui/user/accessible.h"

namespace {

namespace fs = std::filesystem;
using viewtest::BoxesDuring;
using viewtest::Pump;
using viewtest::SavePng;
using viewtest::Text;
using viewtest::W;

class EditorWindowTest : public viewtest::ProjectTest {
protected:
    void SetUp() override
    {
        viewtest::ProjectTest::SetUp();
#ifdef COMSERVER_PATH
        ASSERT_EQ(striptest::CallServer("DllRegisterServer"), S_OK);
#endif
        host_.MoveWindow(0, 0, 1014, 739);
    }
    void TearDown() override
    {
        // The window destroys the project with itself.
        if (editor_) {
            if (editor_->m_hWnd) editor_->DestroyWindow();
            editor_.reset();
        }
        viewtest::ProjectTest::TearDown();
#ifdef COMSERVER_PATH
        striptest::CallServer("DllUnregisterServer");
#endif
    }
    // An NTSC movie of `seconds` made by ffmpeg (Motion JPEG with a tone, in AVI); false without it.
    bool MakeMovie(const fs::path& path, int seconds)
    {
        const std::string command = "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001 -f lavfi "
                                    "-i sine=frequency=440:sample_rate=48000 -t " +
                                    std::to_string(seconds) + " -c:v mjpeg -q:v 5 -pix_fmt yuvj420p -c:a pcm_s16le '" +
                                    path.string() + "'";
        return std::system(command.c_str()) == 0 && fs::exists(path);
    }
    CDVDEditDlg* Open()
    {
        editor_ = std::make_unique<CDVDEditDlg>();
        EXPECT_TRUE(editor_->Create(&host_));
        editor_->MoveWindow(0, 0, 1014, 739);
        editor_->ShowWindow(SW_SHOW);
        Pump();
        return editor_.get();
    }
    // Clicks the middle of a control of the editor with real (screen) input.
    void Click(CWnd& control)
    {
        RECT r{};
        control.GetWindowRect(&r);
        wndtest::ClickScreen((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        Pump();
    }
    static POINT PlaceOf(CWnd& control)
    {
        RECT r{};
        control.GetWindowRect(&r);
        ::MapWindowPoints(nullptr, control.GetParent()->m_hWnd, reinterpret_cast<POINT*>(&r), 2);
        return POINT{r.left, r.top};
    }
    static bool Shown(CWnd* wnd) { return wnd && wnd->m_hWnd && wnd->IsWindowVisible(); }
    // The modes whose buttons show, in slot order (first row, then second).
    std::vector<int> VisibleButtons()
    {
        std::vector<std::pair<POINT, int>> shown;
        for (int mode = 0; mode < CDVDEditDlg::MODE_COUNT; ++mode) {
            CGroupButton* button = editor_->GetModeButton(mode);
            if (button->IsWindowVisible()) shown.push_back({PlaceOf(*button), mode});
        }
        std::sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) {
            return a.first.y != b.first.y ? a.first.y < b.first.y : a.first.x < b.first.x;
        });
        std::vector<int> modes;
        for (const auto& s : shown) modes.push_back(s.second);
        return modes;
    }
    // A key pressed on a window, posted as the keyboard would and pumped.
    static void PressOn(CWnd* wnd, UINT key)
    {
        wnd->PostMessage(WM_KEYDOWN, key, 1);
        wnd->PostMessage(WM_KEYUP, key, 0xC0000001);
        Pump();
    }
    // The colour of the middle of gauge segment `i` as the desktop shows it.
    uint32_t SegmentColour(int i)
    {
        Pump();
        ::UpdateWindow(editor_->m_hWnd);
        const POINT p = viewtest::ToScreen(editor_->m_hWnd, 805 + i * 10 + 5, 637 + 8);
        auto desk = plat::gui::ComposeDesktop();
        return desk->pixels[static_cast<size_t>(p.y) * desk->width + p.x] & 0xFFFFFF;
    }
    std::wstring UsageText()
    {
        CString text;
        editor_->m_stcUsage.GetWindowText(text);
        return text.GetString();
    }
    static std::string ReadFile(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::unique_ptr<CDVDEditDlg> editor_;
};

// ---- Frame -------------------------------------------------------------------------------------

// The editor starts in mode 0 with the menu-tree pane; the template, tree and secret panes exist
// from the start, the others come on first use. Clicking the visible mode's button changes
// nothing; another button makes its pane, shows it alone and stores the mode.
TEST_F(EditorWindowTest, ModeButtonsMakeTheirPanesOnFirstUseAndTheVisibleOneChangesNothing)
{
    CDVDEditDlg* editor = Open();
    EXPECT_EQ(editor->GetMode(), CDVDEditDlg::MODE_TREE);
    EXPECT_TRUE(Shown(editor->GetMenuTreePane()));
    EXPECT_NE(editor->GetTemplatePane(), nullptr);
    EXPECT_NE(editor->GetSecretPane(), nullptr);
    for (int mode : {CDVDEditDlg::MODE_FONT, CDVDEditDlg::MODE_EXPLORER, CDVDEditDlg::MODE_PROJECT,
                     CDVDEditDlg::MODE_OPENING, CDVDEditDlg::MODE_VIDEO})
        EXPECT_EQ(editor->GetModePane(mode), nullptr) << mode;
    EXPECT_EQ(VisibleButtons(), (std::vector<int>{0, 1, 2, 3, 8, 7, 6, 9}));
    const struct {
        int mode;
        POINT at;
    } places[] = {{0, {728, 10}}, {1, {798, 10}}, {2, {868, 10}}, {3, {938, 10}},
                  {8, {728, 39}}, {7, {798, 39}}, {6, {868, 39}}, {9, {938, 39}}};
    for (const auto& p : places) {
        const POINT at = PlaceOf(*editor->GetModeButton(p.mode));
        EXPECT_EQ(at.x, p.at.x) << p.mode;
        EXPECT_EQ(at.y, p.at.y) << p.mode;
    }
    SavePng(editor->m_hWnd, "editor_window_start.png");

    Click(*editor->GetModeButton(CDVDEditDlg::MODE_TREE));
    EXPECT_EQ(editor->GetMode(), CDVDEditDlg::MODE_TREE);
    EXPECT_TRUE(Shown(editor->GetMenuTreePane()));
    EXPECT_EQ(editor->GetFontPane(), nullptr);

    for (int mode : {CDVDEditDlg::MODE_FONT, CDVDEditDlg::MODE_EXPLORER, CDVDEditDlg::MODE_PROJECT,
                     CDVDEditDlg::MODE_VIDEO, CDVDEditDlg::MODE_OPENING, CDVDEditDlg::MODE_SECRET,
                     CDVDEditDlg::MODE_TEMPLATE, CDVDEditDlg::MODE_TREE}) {
        Click(*editor->GetModeButton(mode));
        EXPECT_EQ(editor->GetMode(), mode);
        for (int other = 0; other < CDVDEditDlg::MODE_COUNT; ++other)
            EXPECT_EQ(Shown(editor->GetModePane(other)), other == mode) << mode << " " << other;
        const RECT pane = [&] {
            RECT r{};
            editor->GetModePane(mode)->GetWindowRect(&r);
            ::MapWindowPoints(nullptr, editor->m_hWnd, reinterpret_cast<POINT*>(&r), 2);
            return r;
        }();
        EXPECT_EQ(pane.left, 730);
        EXPECT_EQ(pane.top, 68);
        EXPECT_EQ(pane.right - pane.left, 274);
        EXPECT_EQ(pane.bottom - pane.top, 558);
        if (mode == CDVDEditDlg::MODE_FONT) SavePng(editor->m_hWnd, "editor_window_font_mode.png");
    }
    // Again on the font button: its pane is made once and the second click changes nothing.
    CWnd* font = editor->GetFontPane();
    Click(*editor->GetModeButton(CDVDEditDlg::MODE_FONT));
    Click(*editor->GetModeButton(CDVDEditDlg::MODE_FONT));
    EXPECT_EQ(editor->GetFontPane(), font);
    EXPECT_EQ(editor->GetMode(), CDVDEditDlg::MODE_FONT);
}

// The three flag sets: the buttons that show and the slots they take.
TEST_F(EditorWindowTest, EachSurfaceShowsItsOwnModeButtons)
{
    CDVDEditDlg* editor = Open();
    const struct {
        const CDVDEditDlg::ModeFlags* flags;
        std::vector<int> buttons;
        const char* name;
    } cases[] = {
        {&CDVDEditDlg::kSlideEditorFlags, {0, 2, 3}, "slide editor"},
        {&CDVDEditDlg::kMovieEditorFlags, {0, 4, 5}, "movie mode"},
        {&CDVDEditDlg::kMenuEditorFlags, {0, 1, 2, 3, 8, 7, 6, 9}, "menu editor"},
    };
    for (const auto& c : cases) {
        editor->SetMode(*c.flags, CDVDEditDlg::MODE_TREE);
        Pump();
        EXPECT_EQ(VisibleButtons(), c.buttons) << c.name;
    }
    // The slide editor's buttons close up: font and explorer take the second and third slots.
    editor->SetMode(CDVDEditDlg::kSlideEditorFlags, CDVDEditDlg::MODE_TREE);
    EXPECT_EQ(PlaceOf(*editor->GetModeButton(CDVDEditDlg::MODE_FONT)).x, 798);
    EXPECT_EQ(PlaceOf(*editor->GetModeButton(CDVDEditDlg::MODE_EXPLORER)).x, 868);
    // The movie buttons keep the template's and the font's places.
    editor->SetMode(CDVDEditDlg::kMovieEditorFlags, CDVDEditDlg::MODE_TREE);
    EXPECT_EQ(PlaceOf(*editor->GetModeButton(CDVDEditDlg::MODE_MOVIE_INFO)).x, 798);
    EXPECT_EQ(PlaceOf(*editor->GetModeButton(CDVDEditDlg::MODE_MOVIE_SETTINGS)).x, 868);
    editor->SetMode(CDVDEditDlg::kMenuEditorFlags, CDVDEditDlg::MODE_TREE);
    EXPECT_EQ(PlaceOf(*editor->GetModeButton(CDVDEditDlg::MODE_FONT)).x, 868);
}

// The gauge on "DVD(4.7GB)": 4,198 MB is 99 % with 19 segments, 4,199 MB 100 % with 20, and
// 4,241 MB overflows. Other media change the label and nothing else.
TEST_F(EditorWindowTest, TheUsageGaugeFollowsTheProjectSizeAndTheMedia)
{
    CDVDEditDlg* editor = Open();
    EXPECT_EQ(editor->m_cmbMedia.GetCurSel(), 1);
    std::vector<uint32_t> segmentColours;  // of the full gauges, in order
    const struct {
        int64_t megabytes;
        int ratio;
        int segments;
    } cases[] = {{4198, 99, 19}, {4199, 100, 20}, {4241, 101, 20}, {0, 0, 0}, {4240, 100, 20}};
    for (const auto& c : cases) {
        manager_->m_totalSize = c.megabytes * 1024 * 1024 + 1023;
        editor->SendMessage(UWM_RECALCULATE_USED_RATIO, 0, 0);
        Pump();
        EXPECT_EQ(editor->GetUsedRatio(), c.ratio) << c.megabytes;
        EXPECT_EQ(CDVDEditDlg::GaugeSegmentsOf(editor->GetUsedRatio()), c.segments) << c.megabytes;
        EXPECT_EQ(UsageText(), L"使用率 " + std::to_wstring(c.ratio) + L"%") << c.megabytes;
        // Drawn segments share one colour; the slot after the last shows the gauge's back.
        const uint32_t back = SegmentColour(19);
        if (c.segments > 0) {
            EXPECT_EQ(SegmentColour(c.segments - 1), SegmentColour(0)) << c.megabytes;
        }
        if (c.segments > 0 && c.segments < 20) {
            EXPECT_NE(SegmentColour(c.segments), SegmentColour(0)) << c.megabytes;
        }
        if (c.segments == 20) segmentColours.push_back(back);
        if (c.megabytes == 4241) SavePng(editor->m_hWnd, "editor_window_gauge_overflow.png");
        if (c.megabytes == 4198) SavePng(editor->m_hWnd, "editor_window_gauge_99.png");
    }
    // 4,241 MB draws the overflow picture, unlike the full gauges of 4,199 and 4,240 MB.
    ASSERT_EQ(segmentColours.size(), 3u);
    EXPECT_NE(segmentColours[1], segmentColours[0]);
    EXPECT_EQ(segmentColours[2], segmentColours[0]);
    // The capacities of the four media.
    EXPECT_EQ(CDVDEditDlg::UsedRatioOf(7884LL * 1024 * 1024, 0), 99);
    EXPECT_EQ(CDVDEditDlg::UsedRatioOf(700LL * 1024 * 1024, 2), 100);
    EXPECT_EQ(CDVDEditDlg::UsedRatioOf(325LL * 1024 * 1024, 3), 50);

    // The media combo: the size is worked out again from the project, the label follows, the
    // mode and panes stay.
    editor->m_cmbMedia.SetCurSel(2);
    editor->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_EDIT_MEDIA, CBN_SELCHANGE),
                        reinterpret_cast<LPARAM>(editor->m_cmbMedia.m_hWnd));
    Pump();
    EXPECT_EQ(editor->GetUsedRatio(), CDVDEditDlg::UsedRatioOf(manager_->m_totalSize, 2));
    EXPECT_EQ(UsageText(), L"使用率 " + std::to_wstring(editor->GetUsedRatio()) + L"%");
    EXPECT_EQ(editor->GetMode(), CDVDEditDlg::MODE_TREE);
    EXPECT_TRUE(Shown(editor->GetMenuTreePane()));
}

// Enter, Escape and Space do nothing; Delete deletes the selected button of the menu page
// (after the strip's question) and, in the slide editor, the selected slides.
TEST_F(EditorWindowTest, KeysAreSwallowedAndDeleteRemovesTheSelection)
{
    CDVDCommonMenu* root = manager_->GetTitleRoot();
    CDVDMenu* sub = root->AddSubMenu();
    ASSERT_NE(sub, nullptr);
    CDVDSlide* show = root->AddSlideShow();
    ASSERT_NE(show, nullptr);
    for (int i = 0; i < 3; ++i)
        ASSERT_GE(show->AddSlide(Picture("slide" + std::to_string(i) + ".bmp", 320, 240, RGB(40 * i, 90, 160))), 0);
    CDVDEditDlg* editor = Open();
    ASSERT_EQ(root->GetButtonCount(), 2);
    for (UINT key : {VK_RETURN, VK_ESCAPE, VK_SPACE}) PressOn(editor->GetMenuTreePane(), key);
    EXPECT_EQ(root->GetButtonCount(), 2);
    EXPECT_NE(editor->m_hWnd, nullptr);

    root->SelectButton(sub);
    ASSERT_EQ(root->GetSelectedButton(), sub);
    ASSERT_NE(editor->GetMenuEditor()->GetStrip(), nullptr);
    ASSERT_EQ(editor->GetMenuEditor()->GetStrip()->GetEditItem(), root);
    // The key reaches the editor with the focus on one of its own controls (a mode button).
    const auto boxes = BoxesDuring([&] { PressOn(editor->GetModeButton(CDVDEditDlg::MODE_TREE), VK_DELETE); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(root->GetButtonCount(), 1) << "the sub-menu goes";
    EXPECT_EQ(editor->GetMenuTreePane()->GetTreeItem(sub), nullptr);

    // The slide show opens in the slide editor; Delete deletes its selected slide.
    editor->SendMessage(UWM_ITEM_SELECTED, reinterpret_cast<WPARAM>(static_cast<CDVDItem*>(show)),
                        reinterpret_cast<LPARAM>(static_cast<CDVDItem*>(root)));
    Pump();
    ASSERT_NE(editor->GetSlideEditor(), nullptr);
    EXPECT_EQ(VisibleButtons(), (std::vector<int>{0, 2, 3}));
    SavePng(editor->m_hWnd, "editor_window_slide_editor.png");
    show->DeselectAllSlides();
    show->SelectSlide(1, TRUE);
    const auto asked = BoxesDuring([&] { PressOn(editor, VK_DELETE); });
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(show->m_slides.size(), 2u);

    // Its end brings the menu editor back with the page of the slide show.
    editor->SendMessage(UWM_SLIDE_EDIT_END, reinterpret_cast<WPARAM>(static_cast<CDVDItem*>(show)), 0);
    Pump();
    EXPECT_EQ(editor->GetSlideEditor(), nullptr);
    EXPECT_TRUE(Shown(editor->GetMenuEditor()));
    EXPECT_EQ(VisibleButtons(), (std::vector<int>{0, 1, 2, 3, 8, 7, 6, 9}));
}

// A user clicks a button's picture on the menu canvas and presses Delete on the keyboard: the
// strip asks, and the button goes.
TEST_F(EditorWindowTest, DeleteOnTheCanvasDeletesTheClickedButton)
{
    CDVDCommonMenu* root = manager_->GetTitleRoot();
    ASSERT_NE(root->AddSubMenu(), nullptr);
    CDVDMenu* sub = root->AddSubMenu();
    ASSERT_NE(sub, nullptr);
    CDVDEditDlg* editor = Open();
    ASSERT_EQ(root->GetButtonCount(), 2);
    CMenuEditCtrl* canvas = editor->GetMenuEditor()->GetCanvas();
    ASSERT_TRUE(Shown(canvas));
    // A point on the button away from its caption (a click on the caption edits it).
    const RECT r = sub->GetDisplayRect();
    std::optional<POINT> at;
    for (int y = r.top; y < r.bottom && !at; y += 2)
        for (int x = r.left; x < r.right && !at; x += 2)
            if (root->HitTestButton(POINT{x, y}) == sub && !sub->HitTestCaption(x, y)) at = POINT{x, y};
    ASSERT_TRUE(at.has_value());
    POINT screen = *at;
    canvas->ClientToScreen(&screen);
    wndtest::ClickScreen(screen.x, screen.y);
    Pump();
    ASSERT_EQ(root->GetSelectedButton(), sub);
    SavePng(editor->m_hWnd, "editor_window_canvas_selected.png");
    const auto boxes = BoxesDuring([] { viewtest::Key(VK_DELETE); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], Text(IDS_STRIP_ASK_DELETE));
    EXPECT_EQ(root->GetButtonCount(), 1) << "the sub-menu goes";

    // In the in-place edit of the page's title, Delete deletes text, not the selected button.
    CDVDButton* left = root->GetButton(0);
    ASSERT_NE(left, nullptr);
    root->SelectButton(left);
    CDVDText* title = root->GetText(0);
    ASSERT_NE(title, nullptr);
    const RECT tr = title->GetRect();
    POINT onTitle{(tr.left + tr.right) / 2, (tr.top + tr.bottom) / 2};
    canvas->ClientToScreen(&onTitle);
    wndtest::ClickScreen(onTitle.x, onTitle.y);
    Pump();
    wchar_t cls[16] = {};
    ::GetClassNameW(::GetFocus(), cls, 16);
    ASSERT_EQ(std::wstring(cls), L"Edit");
    ASSERT_TRUE(::IsChild(canvas->m_hWnd, ::GetFocus()));
    EXPECT_TRUE(BoxesDuring([] { viewtest::Key(VK_DELETE); }).empty()) << "no question";
    while (plat::gui::detail::RunOneIdleAction()) {
    }  // the answer that was not needed
    EXPECT_EQ(root->GetButtonCount(), 1);
}

// What a screen reader reads: every button the editor shows has a name, its caption or its
// tool tip (most of them show only a picture).
TEST_F(EditorWindowTest, EveryShownButtonHasAName)
{
    CDVDCommonMenu* root = manager_->GetTitleRoot();
    ASSERT_NE(root->AddSubMenu(), nullptr);
    CDVDEditDlg* editor = Open();
    std::vector<std::string> unnamed;
    std::function<void(HWND)> walk = [&](HWND parent) {
        for (HWND h = ::GetWindow(parent, GW_CHILD); h; h = ::GetWindow(h, GW_HWNDNEXT)) {
            if (!::IsWindowVisible(h)) continue;
            wchar_t cls[32] = {};
            ::GetClassNameW(h, cls, 32);
            if (::wcscasecmp(cls, L"Button") == 0 && plat::gui::WindowAccessibleName(h).empty()) {
                RECT r{};
                ::GetWindowRect(h, &r);
                unnamed.push_back(std::to_string(::GetDlgCtrlID(h)) + " at " + std::to_string(r.left) + "," +
                                  std::to_string(r.top));
            }
            walk(h);
        }
    };
    walk(editor->m_hWnd);
    EXPECT_TRUE(unnamed.empty()) << ::testing::PrintToString(unnamed);
}

// ---- Object editing -------------------------------------------------------------------------------

// Selecting another object on the same menu page keeps the mode and its pane; an object on
// another page goes back to mode 0 and the menu tree. Selecting the selected object does
// nothing.
TEST_F(EditorWindowTest, ASelectionOnTheSamePageKeepsTheModeAndAnotherPageResetsIt)
{
    CDVDCommonMenu* root = manager_->GetTitleRoot();
    CDVDMenu* first = root->AddSubMenu();
    CDVDMenu* second = root->AddSubMenu();
    ASSERT_TRUE(first && second);
    CDVDEditDlg* editor = Open();
    auto select = [&](CDVDItem* now, CDVDItem* before) {
        editor->SendMessage(UWM_ITEM_SELECTED, reinterpret_cast<WPARAM>(now), reinterpret_cast<LPARAM>(before));
        Pump();
    };
    const struct {
        CDVDItem* now;
        CDVDItem* before;
        int mode;
        CDVDItem* shown;
        const char* why;
    } steps[] = {
        {first, root, CDVDEditDlg::MODE_TREE, first, "the root stands on no page: another page"},
        {second, first, CDVDEditDlg::MODE_FONT, second, "both on the root's page"},
        {second, second, CDVDEditDlg::MODE_FONT, second, "the selected object again"},
        {root, second, CDVDEditDlg::MODE_TREE, root, "back to the root"},
    };
    for (const auto& step : steps) {
        editor->OnModeButton(CDVDEditDlg::MODE_FONT);
        select(step.now, step.before);
        EXPECT_EQ(editor->GetMode(), step.mode) << step.why;
        EXPECT_TRUE(Shown(editor->GetModePane(step.mode))) << step.why;
        EXPECT_EQ(editor->GetMenuEditor()->GetCurrentItem(), step.shown) << step.why;
    }
}

// A sub-menu added with the menu strip's button joins the tree under its page, after the
// button before it, dressed in the first menu template with its name as title and name; the
// project's size is worked out again.
TEST_F(EditorWindowTest, AnAddedSubMenuJoinsTheTreeDressedInTheFirstTemplate)
{
    CDVDEditDlg* editor = Open();
    CDVDCommonMenu* root = manager_->GetTitleRoot();
    CMainTemplateDialog* pane = editor->GetTemplatePane();
    CTemplateManager* list = pane->m_pRootTemplate->SelectKind(0);
    ASSERT_NE(list, nullptr);
    ASSERT_GE(list->GetCount(), 1);
    CString name;
    ASSERT_TRUE(list->GetTemplateName(list->GetAt(0)->m_nIndex, name));
    CEditControlBaseDlg* strip = editor->GetMenuEditor()->GetStrip();
    ASSERT_NE(strip, nullptr);
    for (int i = 0; i < 2; ++i) {
        strip->SendMessage(WM_COMMAND, MAKEWPARAM(CCommonMenuEditCtrlDlg::IDC_ADD_SUBMENU, BN_CLICKED), 0);
        Pump();
    }
    ASSERT_EQ(root->GetButtonCount(), 2);
    CMenuTreeDlg* tree = editor->GetMenuTreePane();
    for (int i = 0; i < 2; ++i) {
        auto* sub = static_cast<CDVDMenu*>(root->GetButton(i));
        HTREEITEM item = tree->GetTreeItem(sub);
        ASSERT_NE(item, nullptr) << i;
        EXPECT_EQ(tree->m_tree.GetParentItem(item), tree->GetTreeItem(root)) << i;
        EXPECT_EQ(sub->m_nTemplate, list->GetAt(0)->m_nIndex) << i;
        EXPECT_FALSE(sub->m_strBackgroundPath.IsEmpty()) << i;
        ASSERT_NE(sub->GetText(0), nullptr);
        EXPECT_EQ(sub->GetText(0)->m_strText, name) << i;
        EXPECT_EQ(tree->m_tree.GetItemText(item), name) << i;
    }
    EXPECT_EQ(tree->m_tree.GetNextSiblingItem(tree->GetTreeItem(root->GetButton(0))),
              tree->GetTreeItem(root->GetButton(1)))
        << "in the page's order";
    EXPECT_TRUE(manager_->IsModified());
    SavePng(editor->m_hWnd, "editor_window_sub_menus.png");
}

// A movie title whose file is missing: selecting it in the tree leaves the editor where it was
// and puts the tree's selection back on the previous object.
TEST_F(EditorWindowTest, AMovieTitleWithoutItsMoviePutsTheTreeSelectionBack)
{
    CDVDCommonMenu* root = manager_->GetTitleRoot();
    CDVDChapterMenu* title = root->AddMovieTitle(W(dir_ / "missing.mpg"), TRUE, nullptr, nullptr);
    ASSERT_NE(title, nullptr);
    CDVDEditDlg* editor = Open();
    CMenuTreeDlg* tree = editor->GetMenuTreePane();
    ASSERT_NE(tree->GetTreeItem(title), nullptr);
    ASSERT_EQ(tree->m_tree.GetSelectedItem(), tree->GetTreeItem(root));

    // The user selects the title's item: the tree reports it, the editor refuses it.
    tree->m_tree.SelectItem(tree->GetTreeItem(title));
    Pump();
    EXPECT_EQ(tree->m_tree.GetSelectedItem(), tree->GetTreeItem(root));
    EXPECT_EQ(editor->GetMenuEditor()->GetCurrentItem(), root);
    EXPECT_EQ(editor->GetMovieEditor(), nullptr);
    EXPECT_EQ(editor->GetSlideEditor(), nullptr);
}

// Movies as phones and cameras give them (H.264 with AAC sound in MP4, MOV and MKV) become
// movie titles through the editor as an AVI does, their video to be re-encoded.
TEST_F(EditorWindowTest, PhoneAndCameraMoviesBecomeTitles)
{
    const bool x264 = std::system("ffmpeg -hide_banner -encoders 2>/dev/null | grep -q libx264") == 0;
    CDVDEditDlg* editor = Open();
    for (const char* name : {"phone.mp4", "camera.mov", "clip.mkv"}) {
        const fs::path movie = dir_ / name;
        const std::string command = "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=640x360:rate=30 -f lavfi "
                                    "-i sine=frequency=440:sample_rate=44100 -t 2 -c:a aac " +
                                    std::string(x264 ? "-c:v libx264 -preset ultrafast -pix_fmt yuv420p" : "-c:v mpeg4") +
                                    " '" + movie.string() + "'";
        if (std::system(command.c_str()) != 0) {
            if (std::getenv("CI")) FAIL() << "ffmpeg is needed";
            GTEST_SKIP() << "ffmpeg is missing";
        }
        // No message: the one box shown is the test's own, which takes the answer queued.
        CDVDChapterMenu* title = nullptr;
        const auto boxes = BoxesDuring([&] {
            title = editor->AddMovieFile(W(movie));
            ShowMessageDlg(L"(none)", MB_OK);
        });
        EXPECT_EQ(boxes, std::vector<std::wstring>({L"(none)"})) << name;
        ASSERT_NE(title, nullptr) << name;
        EXPECT_EQ(title->GetParent(), manager_->GetTitleRoot()) << name;
        EXPECT_EQ(title->ReencodesVideo(), 1) << name;
    }
    EXPECT_EQ(manager_->m_nProjectTitles, 3);
}

// A movie title with its movie opens the movie editing mode: only the tree, movie-information
// and movie-settings buttons show, the menu editor waits hidden, the movie panes come on first
// use; "Movie Edit Close" brings the menu editor back.
TEST_F(EditorWindowTest, AMovieTitleOpensTheMovieModeWithItsOwnButtons)
{
    const fs::path movie = dir_ / "clip.avi";
    if (!MakeMovie(movie, 2)) {
        if (std::getenv("CI")) FAIL() << "ffmpeg is needed";
        GTEST_SKIP() << "ffmpeg is missing";
    }
    CDVDCommonMenu* root = manager_->GetTitleRoot();
    CDVDChapterMenu* title = root->AddMovieTitle(W(movie), TRUE, nullptr, nullptr);
    ASSERT_NE(title, nullptr);
    CDVDEditDlg* editor = Open();
    CMenuTreeDlg* tree = editor->GetMenuTreePane();
    tree->m_tree.SelectItem(tree->GetTreeItem(title));
    Pump();
    ASSERT_NE(editor->GetMovieEditor(), nullptr);
    EXPECT_EQ(VisibleButtons(), (std::vector<int>{0, 4, 5}));
    EXPECT_EQ(editor->GetSavedSurface(), editor->GetMenuEditor());
    EXPECT_FALSE(Shown(editor->GetMenuEditor()));
    EXPECT_NE(editor->GetCurrentSurface(), editor->GetMenuEditor());
    EXPECT_EQ(editor->GetCurrentObject(), title);

    editor->OnModeButton(CDVDEditDlg::MODE_MOVIE_INFO);
    Pump();
    EXPECT_EQ(editor->GetMode(), CDVDEditDlg::MODE_MOVIE_INFO);
    EXPECT_TRUE(Shown(editor->GetModePane(CDVDEditDlg::MODE_MOVIE_INFO)));
    EXPECT_FALSE(Shown(editor->GetMenuTreePane()));
    SavePng(editor->m_hWnd, "editor_window_movie_mode.png");
    editor->OnModeButton(CDVDEditDlg::MODE_MOVIE_SETTINGS);
    Pump();
    EXPECT_TRUE(Shown(editor->GetModePane(CDVDEditDlg::MODE_MOVIE_SETTINGS)));
    EXPECT_FALSE(Shown(editor->GetModePane(CDVDEditDlg::MODE_MOVIE_INFO)));

    editor->SendMessage(UWM_MOVIE_EDIT_CLOSE, reinterpret_cast<WPARAM>(static_cast<CDVDItem*>(title)), 0);
    Pump();
    EXPECT_EQ(editor->GetMovieEditor(), nullptr);
    EXPECT_EQ(editor->GetCurrentSurface(), editor->GetMenuEditor());
    EXPECT_TRUE(Shown(editor->GetMenuEditor()));
    EXPECT_EQ(VisibleButtons(), (std::vector<int>{0, 1, 2, 3, 8, 7, 6, 9}));
    EXPECT_EQ(editor->GetMode(), CDVDEditDlg::MODE_TREE);
}

// A saved movie title opened again shows in the movie mode what was saved (trim range,
// display setting, field order, filters, fades), and a setting clicked without a change
// writes the same values back: the project saves to the same bytes.
TEST_F(EditorWindowTest, AReopenedTitleKeepsItsEditsInTheMovieMode)
{
    const fs::path movie = dir_ / "clip.avi";
    if (!MakeMovie(movie, 6)) {
        if (std::getenv("CI")) FAIL() << "ffmpeg is needed";
        GTEST_SKIP() << "ffmpeg is missing";
    }
    CDVDChapterMenu* title = manager_->GetTitleRoot()->AddMovieTitle(W(movie), TRUE, nullptr, nullptr);
    ASSERT_NE(title, nullptr);
    // Its thumbnail, as the movie mode makes it when it first shows a title.
    ASSERT_EQ(title->UpdateThumbnailFile(0), 1);
    MovieEditValues& edit = title->GetFirstPage()->m_edit;
    edit.inPoint = 18700000;  // 1.87 s
    edit.outPoint = 50000000;
    edit.displayMode = 2;
    edit.fieldOrder = 1;
    edit.fadeIn = edit.fadeOut = 1;
    edit.transition = 3;
    // The default filter set, its contrast filter switched on.
    {
        CMovieDat defaults;
        edit.filters.clear();
        for (CDigitalFilter* entry : defaults.m_filters) {
            DIGITALFILTERINFO info = *entry->info;
            if (info.kind == kFilterContrast) {
                info.enabled = info.active = 1;
                info.contrast = 150;
            }
            std::vector<BYTE> record(kFilterInfoBytes);
            WriteFilterInfo(info, record.data());
            edit.filters.push_back(std::move(record));
        }
    }
    const MovieEditValues saved = edit;
    const fs::path file = dir_ / "edits.dfp";
    ASSERT_EQ(manager_->SaveProjectFile(W(file), nullptr, nullptr), 1);

    // Opened again in the editor (which dresses the root menu it shows) and saved as it is.
    ASSERT_EQ(manager_->OpenProjectFile(W(file), nullptr, nullptr), 1);
    title = dynamic_cast<CDVDChapterMenu*>(manager_->GetTitleRoot()->GetButton(0));
    ASSERT_NE(title, nullptr);
    CDVDEditDlg* editor = Open();
    ASSERT_EQ(manager_->SaveProjectFile(W(file), nullptr, nullptr), 1);
    const std::string bytes = ReadFile(file);
    CMenuTreeDlg* tree = editor->GetMenuTreePane();
    tree->m_tree.SelectItem(tree->GetTreeItem(title));
    Pump();
    ASSERT_NE(editor->GetMovieEditor(), nullptr);
    CMovieEditDialog* movieEdit = editor->GetMovieEditor()->GetMovieEditDialog();
    ASSERT_NE(movieEdit, nullptr);
    CMovieDat* dat = MovieDatOf(title);
    ASSERT_NE(dat, nullptr);
    int64_t in = 0, out = 0, frame = 0;
    ASSERT_TRUE(dat->GetTrimRange(&in, &out));
    EXPECT_EQ(in, saved.inPoint);
    EXPECT_EQ(out, saved.outPoint);
    EXPECT_EQ(dat->GetDisplaySetting(), 2);
    EXPECT_EQ(dat->m_nFieldOrder, 1);
    EXPECT_EQ(dat->m_bFadeIn, 1);
    EXPECT_EQ(dat->m_bFadeOut, 1);
    EXPECT_EQ(dat->m_nTransition, 3);
    bool contrastOn = false;
    for (const CDigitalFilter* entry : dat->m_filters)
        if (entry->info->kind == kFilterContrast) contrastOn = entry->info->enabled && entry->info->contrast == 150;
    EXPECT_TRUE(contrastOn);
    // The trim range as the movie editor shows it.
    ASSERT_TRUE(dat->GetFrameDuration(&frame));
    auto label = [&](int i) {
        CString text;
        movieEdit->m_stcValue[i].GetWindowText(text);
        return std::wstring(text.GetString());
    };
    auto timeText = [&](int64_t time) { return std::wstring(CMovieEditDialog::TimeText(time, frame).GetString()); };
    EXPECT_EQ(label(2), timeText(saved.inPoint));
    EXPECT_EQ(label(3), timeText(saved.outPoint));
    EXPECT_NE(label(2), timeText(0));

    // The display setting already chosen, clicked again in the settings pane.
    editor->OnModeButton(CDVDEditDlg::MODE_MOVIE_SETTINGS);
    Pump();
    auto* settings = dynamic_cast<CMovieSettingDialog*>(editor->GetModePane(CDVDEditDlg::MODE_MOVIE_SETTINGS));
    ASSERT_NE(settings, nullptr);
    SavePng(editor->m_hWnd, "editor_window_reopened_movie.png");
    Click(settings->m_btnDisplay[2]);
    const MovieEditValues& now = title->GetFirstPage()->m_edit;
    EXPECT_EQ(now.inPoint, saved.inPoint);
    EXPECT_EQ(now.outPoint, saved.outPoint);
    EXPECT_EQ(now.displayMode, saved.displayMode);
    EXPECT_EQ(now.fieldOrder, saved.fieldOrder);
    EXPECT_EQ(now.fadeIn, saved.fadeIn);
    EXPECT_EQ(now.fadeOut, saved.fadeOut);
    EXPECT_EQ(now.transition, saved.transition);
    EXPECT_TRUE(now.filters == saved.filters);
    ASSERT_EQ(manager_->SaveProjectFile(W(file), nullptr, nullptr), 1);
    EXPECT_TRUE(ReadFile(file) == bytes) << "the project file changed";
}

// At 99 titles the next movie file is refused with the title-limit message before the file is
// read (no "not found" message for a file that does not exist); other files add nothing.
TEST_F(EditorWindowTest, TheHundredthTitleIsRefusedBeforeTheFileIsRead)
{
    CDVDEditDlg* editor = Open();
    manager_->m_nProjectTitles = 99;
    CDVDChapterMenu* added = reinterpret_cast<CDVDChapterMenu*>(1);
    const auto boxes = BoxesDuring([&] { added = editor->AddMovieFile(W(dir_ / "nowhere.mpg")); });
    EXPECT_EQ(added, nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], Text(13568, 99));
    EXPECT_EQ(manager_->GetTitleRoot()->GetButtonCount(), 0);

    CDVDSlide* show = reinterpret_cast<CDVDSlide*>(1);
    const auto again = BoxesDuring([&] { EXPECT_EQ(editor->AddSlideShowTitle(&show), -1); });
    EXPECT_EQ(show, nullptr);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0], Text(13568, 99));

    // Not a movie file: nothing, silently.
    manager_->m_nProjectTitles = 0;
    EXPECT_EQ(BoxesDuring([&] { EXPECT_EQ(editor->AddMovieFile(W(dir_ / "notes.txt")), nullptr); }, 0).size(), 0u);

    // A slide-show title below the limit joins the root menu, the tree and the modified project.
    manager_->SetModified(FALSE);
    EXPECT_EQ(editor->AddSlideShowTitle(&show), 0);
    ASSERT_NE(show, nullptr);
    EXPECT_EQ(show->GetParent(), manager_->GetTitleRoot());
    EXPECT_NE(editor->GetMenuTreePane()->GetTreeItem(show), nullptr);
    EXPECT_TRUE(manager_->IsModified());
}

// "Change Menu Template" with the menu's own template changes nothing and marks nothing; a
// different one restyles the menu and marks the project modified.
TEST_F(EditorWindowTest, TheSameTemplateAgainMarksNothingModified)
{
    CDVDEditDlg* editor = Open();
    CMainTemplateDialog* pane = editor->GetTemplatePane();
    ASSERT_NE(pane->m_pRootTemplate, nullptr);
    CTemplateManager* list = pane->m_pRootTemplate->SelectKind(0);
    ASSERT_NE(list, nullptr);
    ASSERT_GE(list->GetCount(), 2) << "the shipped menu templates";
    CDVDCommonMenu* root = manager_->GetTitleRoot();
    EXPECT_EQ(root->m_nTemplate, pane->m_pRootTemplate->m_nCurTemplateIndex) << "a new project takes the template";

    manager_->SetModified(FALSE);
    editor->SendMessage(UWM_CHANGE_MENU_TEMPLATE, 0, 0);
    Pump();
    EXPECT_FALSE(manager_->IsModified());

    const int other = list->GetAt(1)->m_nIndex;
    ASSERT_NE(other, root->m_nTemplate);
    pane->m_pRootTemplate->m_nCurTemplateIndex = other;
    editor->SendMessage(UWM_CHANGE_MENU_TEMPLATE, 0, 0);
    Pump();
    EXPECT_TRUE(manager_->IsModified());
    EXPECT_EQ(root->m_nTemplate, other);
    SavePng(editor->m_hWnd, "editor_window_other_template.png");
}

// The caption points of the seven positions under both TV systems, and the font pane's
// position moving the selected slides' captions only while the slide editor is open.
TEST_F(EditorWindowTest, SlideCaptionsMoveToThePositionsPointUnderTheTVSystem)
{
    const struct {
        int entry, code;
        POINT ntsc, pal;
    } table[] = {{0, 0, {82, 73}, {80, 66}},      {1, 2, {82, 407}, {80, 414}},  {2, 3, {320, 73}, {320, 66}},
                 {3, 4, {320, 240}, {320, 240}},  {4, 5, {320, 407}, {320, 414}}, {5, 6, {558, 73}, {560, 66}},
                 {6, 8, {558, 407}, {560, 414}}};
    for (const auto& row : table) {
        EXPECT_EQ(CDVDEditDlg::PositionCodeOfEntry(row.entry), row.code);
        EXPECT_EQ(CDVDEditDlg::PositionEntryOfCode(row.code), row.entry);
        POINT p{};
        ASSERT_TRUE(CDVDEditDlg::CaptionPointOf(row.code, 0, &p));
        EXPECT_EQ(p.x, row.ntsc.x);
        EXPECT_EQ(p.y, row.ntsc.y);
        ASSERT_TRUE(CDVDEditDlg::CaptionPointOf(row.code, 1, &p));
        EXPECT_EQ(p.x, row.pal.x);
        EXPECT_EQ(p.y, row.pal.y);
    }
    for (int code : {1, 7}) EXPECT_EQ(CDVDEditDlg::PositionEntryOfCode(code), 0);
    POINT untouched{-1, -1};
    EXPECT_FALSE(CDVDEditDlg::CaptionPointOf(8, 2, &untouched));
    EXPECT_EQ(untouched.x, -1);

    CProjectSettings pal = manager_->GetSettings();
    pal.tvStandard = CTVStandard::PAL;
    manager_->SetSettings(pal);
    CDVDSlide* show = manager_->GetTitleRoot()->AddSlideShow();
    ASSERT_GE(show->AddSlide(Picture("a.bmp", 320, 240, RGB(200, 100, 50))), 0);
    show->SelectSlide(0, FALSE);
    CDVDEditDlg* editor = Open();
    editor->OnModeButton(CDVDEditDlg::MODE_FONT);
    CMainFontDialog* font = editor->GetFontPane();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->GetFontPosition(), 2) << "the pane starts on top centre";

    // Without the slide editor the position changes nothing.
    const POINT before = show->GetSlide(0)->GetCaptionAnchor();
    font->SetFontPosition(6);
    editor->SendMessage(UWM_CHANGE_FONT_POSITION, 0, 0);
    EXPECT_EQ(show->GetSlide(0)->GetCaptionAnchor().x, before.x);
    EXPECT_EQ(show->GetSlide(0)->GetCaptionAnchor().y, before.y);

    editor->SendMessage(UWM_ITEM_SELECTED, reinterpret_cast<WPARAM>(static_cast<CDVDItem*>(show)),
                        reinterpret_cast<LPARAM>(static_cast<CDVDItem*>(manager_->GetTitleRoot())));
    Pump();
    ASSERT_NE(editor->GetSlideEditor(), nullptr);
    font->SetFontPosition(6);
    editor->SendMessage(UWM_CHANGE_FONT_POSITION, 0, 0);
    const POINT after = show->GetSlide(0)->GetCaptionAnchor();
    EXPECT_EQ(after.x, 560);
    EXPECT_EQ(after.y, 414);
    EXPECT_EQ(show->GetSlide(0)->GetCaptionAnchorMode(), 8);
}

// The TV safe-area switch toggles the project's flag.
TEST_F(EditorWindowTest, TheSafeAreaSwitchTogglesTheProjectsFlag)
{
    CDVDEditDlg* editor = Open();
    manager_->m_bShowSafeArea = FALSE;
    editor->SendMessage(UWM_SWITCH_TV_SAFE_AREA, 0, 0);
    EXPECT_TRUE(manager_->m_bShowSafeArea);
    editor->SendMessage(UWM_SWITCH_TV_SAFE_AREA, 0, 0);
    EXPECT_FALSE(manager_->m_bShowSafeArea);
}

}  // namespace

// Every dialog template of the program created headless from its template, checked for the
// faults a user sees (layout_check.h), and saved as a PNG under DVDSUITE_PNG_DIR/layout for a
// person to look at (scripts/contact-sheet tiles them into one sheet).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "app/dialogs/tests/layout_check.h"
#include "app/ui/bmp_button.h"
#include "app/ui/static_ctrls.h"
#include "app/main/tests/main_test_support.h"
#include "platform/resources/resource_table.h"

namespace {

// Faults the templates keep on purpose, or that another change mends; each names why. The key
// is (template, control), control 0 standing for every control of the template. A fault
// listed here that is no longer found fails the test too, so the list empties as they land.
const std::map<std::pair<int, int>, const char*>& KnownFaults()
{
    static const std::map<std::pair<int, int>, const char*> known = {
        // Panes and pages whose dialogs place every control in pixels when they start, so the
        // template's rough rows are never seen: their shown windows are what counts.
        {{15624, 0}, "movie settings pane, controls placed by CMainVideoStgDlg::OnInitDialog"},
        {{15625, 0}, "opening movie pane, controls placed by CMainOpeningMovDlg::OnInitDialog"},
        {{10105, 0}, "slide editor, controls placed by CSlideEditDlg::OnInitDialog"},
        // The writing page's start button: its 174 x 58 face and place come with the mend of
        // its blank face (the writing page's drawing).
        {{15621, 10631}, "writing page start button, mended with its blank face"},
        // The base dialog's close button: the template's stand-in caption, covered by the
        // button's face once CAllPurposeDlg starts.
        {{15504, 10463}, "the base dialog's close button, given its face by CAllPurposeDlg"},
    };
    return known;
}

std::string DialogName(const plat::res::Dialog& d)
{
    return d.name.name ? std::string(d.name.name) : std::to_string(d.name.id);
}

class Layout : public ::testing::Test {
protected:
    void SetUp() override
    {
        maintest::LoadSkin();
        host_.CreateEx(0, AfxRegisterWndClass(0, nullptr, reinterpret_cast<HBRUSH>(::GetStockObject(LTGRAY_BRUSH))),
                       L"host", WS_POPUP | WS_VISIBLE, 0, 0, 1280, 1024, nullptr, nullptr);
    }
    void TearDown() override
    {
        if (host_.m_hWnd) host_.DestroyWindow();
    }
    CWnd host_;
};

// The check itself: a window with one of each fault, and the same window mended.
TEST_F(Layout, TheCheckFindsEachKindOfFault)
{
    auto make = [&](const wchar_t* cls, const wchar_t* text, DWORD style, RECT r, int id) {
        return ::CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                                 r.bottom - r.top, host_.m_hWnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 nullptr, nullptr);
    };
    ::SetWindowPos(host_.m_hWnd, nullptr, 0, 0, 400, 300, SWP_NOZORDER | SWP_NOMOVE);
    HWND outside = make(L"Button", L"OK", BS_PUSHBUTTON, {350, 10, 450, 40}, 1);
    HWND blank = make(L"Button", L"", BS_PUSHBUTTON, {10, 10, 80, 40}, 2);
    HWND cut = make(L"Static", L"Beach Beach Beach Beach", SS_LEFT, {10, 60, 60, 75}, 3);
    HWND picture = make(L"Static", L"", SS_BITMAP, {0, 100, 200, 200}, 4);
    make(L"Button", L"実行", BS_PUSHBUTTON, {100, 150, 160, 180}, 5);
    make(L"Button", L"", BS_AUTOCHECKBOX, {10, 250, 24, 264}, 6);  // a check box shows its box
    // Stand-in captions where a face or the program's own words belong; "OK" and symbols
    // are captions of their own.
    HWND standIn = make(L"Button", L"STT", BS_PUSHBUTTON, {220, 10, 260, 30}, 7);
    HWND toggle = make(L"Button", L"EXT", BS_AUTOCHECKBOX | BS_PUSHLIKE, {270, 10, 300, 30}, 8);
    HWND emptyToggle = make(L"Button", L"", BS_AUTOCHECKBOX | BS_PUSHLIKE, {220, 40, 260, 60}, 9);
    make(L"Button", L"OK", BS_PUSHBUTTON, {270, 40, 300, 60}, 10);
    make(L"Button", L"+", BS_PUSHBUTTON, {310, 40, 330, 60}, 11);
    std::map<int, int> found;
    for (const layoutcheck::Fault& f : layoutcheck::Faults(host_.m_hWnd)) ++found[f.control];
    EXPECT_EQ(found, (std::map<int, int>{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {7, 1}, {8, 1}, {9, 1}}));

    ::MoveWindow(outside, 300, 10, 80, 30, FALSE);
    ::SetWindowTextW(blank, L"開く");
    ::MoveWindow(cut, 10, 60, 300, 20, FALSE);
    ::MoveWindow(picture, 0, 100, 90, 40, FALSE);
    ::SetWindowTextW(standIn, L"再生");
    ::SetWindowTextW(toggle, L"拡張");
    ::SetWindowTextW(emptyToggle, L"詳細");
    EXPECT_TRUE(layoutcheck::Faults(host_.m_hWnd).empty());
}

// The check of shown windows: a control outside the window it lies in, however deep, and a
// button whose drawn pixels are all of one colour, which the template check passes.
TEST_F(Layout, TheShownCheckLooksIntoEveryWindowAndAtWhatButtonsDrew)
{
    ::SetWindowPos(host_.m_hWnd, nullptr, 0, 0, 400, 300, SWP_NOZORDER | SWP_NOMOVE);
    const CString paneClass = AfxRegisterWndClass(0, nullptr, reinterpret_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    auto make = [&](const wchar_t* cls, const wchar_t* text, DWORD style, RECT r, HWND parent, int id) {
        return ::CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                                 r.bottom - r.top, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr,
                                 nullptr);
    };
    // A pane named by its template's word.
    HWND pane = make(paneClass.GetString(), L"EDITBASE", 0, {10, 10, 210, 160}, host_.m_hWnd, 7);
    HWND inner = make(paneClass.GetString(), L"", 0, {10, 10, 190, 140}, pane, 8);
    // Inside the host, but past the right edge of the window it lies in.
    HWND wide = make(L"Static", L"Beach", SS_LEFT, {150, 10, 250, 30}, inner, 9);
    make(L"Button", L"浜辺", BS_PUSHBUTTON, {10, 40, 90, 70}, inner, 10);
    // Drawn by its owner, who draws nothing on it.
    HWND blank = make(L"Button", L"", BS_OWNERDRAW, {10, 200, 90, 230}, host_.m_hWnd, 11);
    make(L"Button", L"OK", BS_PUSHBUTTON, {100, 200, 180, 230}, host_.m_hWnd, 12);
    // A coloured label draws a text of its own, not its window text.
    CColorStatic label;
    ASSERT_TRUE(label.Create(L"", WS_CHILD | WS_VISIBLE | SS_LEFT, RECT{220, 10, 280, 30}, &host_, 13));
    label.SetText(L"Beach Beach Beach Beach");
    // Names a screen reader says: an edit without a label, a slider named by its template's
    // word, a box named by one letter; an edit after its label is named by it.
    make(L"Static", L"名前", SS_LEFT, {10, 240, 50, 256}, host_.m_hWnd, 14);
    make(L"Edit", L"", WS_BORDER, {60, 240, 160, 256}, host_.m_hWnd, 15);
    HWND unnamed = make(L"Edit", L"", WS_BORDER, {170, 240, 260, 256}, host_.m_hWnd, 16);
    HWND slider = make(L"msctls_trackbar32", L"", 0, {270, 240, 390, 260}, host_.m_hWnd, 17);
    plat::gui::SetWindowAccessibleName(slider, L"Static");
    HWND letter = make(L"Button", L"C", BS_PUSHBUTTON, {300, 200, 330, 230}, host_.m_hWnd, 18);
    // A label whose text runs over a check box beside it.
    make(L"Button", L"", BS_AUTOCHECKBOX, {10, 270, 24, 284}, host_.m_hWnd, 19);
    HWND over = make(L"Static", L"浜辺浜辺浜辺浜辺", SS_LEFT, {28, 270, 140, 286}, host_.m_hWnd, 20);
    make(L"Button", L"", BS_AUTOCHECKBOX, {70, 270, 84, 284}, host_.m_hWnd, 21);
    make(L"Static", L"海辺", SS_LEFT, {88, 270, 140, 286}, host_.m_hWnd, 22);
    // A switch shown at a place's size smaller than its 40 x 26 face.
    CBmpToggleButton tv;
    ASSERT_TRUE(tv.Create(L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{150, 270, 176, 296}, &host_, 23));
    tv.SetToggleBitmaps(15070, 0, 15071, 0, 15065, 15067, 15701, 15071, 0, 15071, 0, 15066, 15068, 15701);
    tv.MoveWindow(150, 270, 26, 26);
    plat::gui::SetWindowAccessibleName(tv.m_hWnd, L"TVの安全領域の表示/非表示");
    // A large picture button without a word on it, a caption and a name in half-width
    // katakana, a text named by its template's word, two windows' buttons that touch, and an
    // empty raised plate the window paints itself.
    CBmpMaskButton start;
    ASSERT_TRUE(start.Create(L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{200, 160, 374, 218}, &host_, 24));
    start.LoadBitmaps(15818, 0, 15819, 0, 15815, 15816);
    start.MoveWindow(200, 160, 174, 58);
    plat::gui::SetWindowAccessibleName(start.m_hWnd, L"書き込み");
    HWND kana = make(L"Button", L"ｷｬﾝｾﾙ", BS_PUSHBUTTON, {200, 120, 260, 144}, host_.m_hWnd, 25);
    CColorStatic info;
    ASSERT_TRUE(info.Create(L"Static", WS_CHILD | WS_VISIBLE | SS_LEFT, RECT{300, 40, 390, 70}, &host_, 26));
    info.SetBkColor(RGB(255, 255, 255));
    HWND touching = make(L"Button", L"走査", BS_PUSHBUTTON, {100, 120, 180, 150}, pane, 27);
    make(L"Button", L"設定", BS_PUSHBUTTON, {120, 160, 170, 180}, host_.m_hWnd, 28);  // touches 27 from below
    // Drawn over the host's ground after it paints: a raised plate, light above and to the
    // left, dark below and to the right, one grey inside.
    bool plate = true;
    auto paintPlate = [&] {
        HDC dc = ::GetDC(host_.m_hWnd);
        const RECT frame = {270, 76, 392, 106}, inner = {271, 77, 391, 105};
        HBRUSH light = ::CreateSolidBrush(RGB(255, 255, 255)), dark = ::CreateSolidBrush(RGB(0x60, 0x60, 0x60)),
               grey = ::CreateSolidBrush(RGB(0xD0, 0xD0, 0xD0));
        ::FillRect(dc, &frame, dark);
        const RECT lightEdge = {270, 76, 391, 105};
        ::FillRect(dc, &lightEdge, light);
        ::FillRect(dc, &inner, grey);
        for (HBRUSH b : {light, dark, grey}) ::DeleteObject(b);
        ::ReleaseDC(host_.m_hWnd, dc);
    };
    auto found = [&] {
        ::RedrawWindow(host_.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        plat::gui::test::PumpMessages();
        if (plate) paintPlate();
        std::map<int, std::string> faults;
        for (const layoutcheck::Fault& f : layoutcheck::ShownFaults(host_.m_hWnd)) faults[f.control] += f.where + ";";
        return faults;
    };
    const std::map<int, std::string> faults = found();
    std::set<int> ids;
    for (const auto& [id, where] : faults) ids.insert(id);
    EXPECT_EQ(ids, (std::set<int>{0, 7, 9, 11, 13, 16, 17, 18, 20, 23, 24, 25, 26, 27})) << layoutcheck::Describe(layoutcheck::ShownFaults(host_.m_hWnd));
    ASSERT_TRUE(faults.count(0) && faults.count(27));
    EXPECT_EQ(faults.at(0), ";") << "the plate, on the host itself";
    ASSERT_TRUE(faults.count(9) && faults.count(11));
    EXPECT_NE(faults.at(9).find(" 7 > "), std::string::npos) << faults.at(9);
    EXPECT_NE(faults.at(9).find(" 8;"), std::string::npos) << faults.at(9);
    EXPECT_EQ(faults.at(11), ";;") << "drawn blank, and nothing names it";
    for (const layoutcheck::Fault& f : layoutcheck::Faults(host_.m_hWnd))
        EXPECT_TRUE(f.control != 7 && f.control != 9 && f.control != 11 && f.control != 16 && f.control != 17 &&
                    f.control != 20 && f.control != 23 && f.control != 24 && f.control != 25 && f.control != 26 &&
                    f.control != 27)
            << "the template check sees none of these: " << f.what;

    ::MoveWindow(wide, 80, 10, 100, 20, FALSE);
    ::SetWindowLongW(blank, GWL_STYLE, (::GetWindowLongW(blank, GWL_STYLE) & ~BS_TYPEMASK) | BS_PUSHBUTTON);
    ::SetWindowTextW(blank, L"開く");
    label.SetText(L"Beach");
    plat::gui::SetWindowAccessibleName(unnamed, L"コメント");
    plat::gui::SetWindowAccessibleName(slider, L"音量");
    ::SetWindowTextW(letter, L"コピー");
    ::SetWindowTextW(over, L"浜辺");
    tv.MoveWindow(150, 270, 40, 26);
    plat::gui::SetWindowAccessibleName(pane, L"メニュー編集");
    start.DestroyWindow();
    ::SetWindowTextW(kana, L"キャンセル");
    info.SetText(L"ビデオ\nAVI");
    ::MoveWindow(touching, 100, 110, 80, 30, FALSE);
    plate = false;
    EXPECT_TRUE(found().empty()) << layoutcheck::Describe(layoutcheck::ShownFaults(host_.m_hWnd));
}

// A title bar with no title: a caption bar without a caption, and a skinned window's shaded
// strip with nothing drawn on it; named, neither is a fault.
TEST_F(Layout, TheShownCheckFindsATitleBarWithNoTitle)
{
    const auto titleFaults = [](HWND h) {
        int n = 0;
        for (const layoutcheck::Fault& f : layoutcheck::ShownFaults(h)) n += f.what.find("title") != std::string::npos;
        return n;
    };
    const LPCWSTR cls = AfxRegisterWndClass(0, nullptr, reinterpret_cast<HBRUSH>(::GetStockObject(LTGRAY_BRUSH)));
    CWnd captioned;
    ASSERT_TRUE(captioned.CreateEx(0, cls, L"", WS_POPUP | WS_CAPTION | WS_VISIBLE, 100, 100, 300, 150, nullptr, nullptr));
    plat::gui::test::PumpMessages();
    EXPECT_EQ(titleFaults(captioned.m_hWnd), 1);
    captioned.SetWindowText(L"書き込み");
    EXPECT_EQ(titleFaults(captioned.m_hWnd), 0);
    captioned.DestroyWindow();

    CWnd skinned;
    ASSERT_TRUE(skinned.CreateEx(0, cls, L"", WS_POPUP | WS_VISIBLE, 100, 300, 400, 160, nullptr, nullptr));
    plat::gui::test::PumpMessages();
    EXPECT_EQ(titleFaults(skinned.m_hWnd), 0) << "a plain window has no strip";
    const auto shade = [&] {
        CClientDC dc(&skinned);
        for (int y = 0; y < 28; ++y) dc.FillSolidRect(0, y, 360, 1, RGB(20, 40 + 4 * y, 120 + 4 * y));
    };
    shade();
    EXPECT_EQ(titleFaults(skinned.m_hWnd), 0) << "without a close button the shading is a picture's";
    ASSERT_TRUE(::CreateWindowExW(0, L"Button", L"×", WS_CHILD | WS_VISIBLE, 378, 0, 18, 28, skinned.m_hWnd,
                                  reinterpret_cast<HMENU>(1), nullptr, nullptr));
    plat::gui::test::PumpMessages();
    shade();
    EXPECT_EQ(titleFaults(skinned.m_hWnd), 1);
    {
        CClientDC dc(&skinned);
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(RGB(255, 255, 255));
        dc.TextOut(15, 6, CString(L"タイトル"));
    }
    EXPECT_EQ(titleFaults(skinned.m_hWnd), 0);
    skinned.DestroyWindow();
}

INT_PTR CALLBACK PlainDialog(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

TEST_F(Layout, EveryDialogTemplateIsWholeInItsOwnFont)
{
    const std::string folder = wndtest::PngPath("layout");
    std::filesystem::create_directories(folder);
    const plat::res::Table<plat::res::Dialog>& dialogs = dvdsuite_module_resources.dialogs;
    ASSERT_GT(dialogs.size(), 0u);
    std::ostringstream report;
    std::set<std::pair<int, int>> seen;
    int unexpected = 0;
    for (const plat::res::Dialog& d : dialogs) {
        const std::string name = DialogName(d) + (d.lang ? "_" + std::to_string(d.lang) : std::string());
        // Child templates live inside the host; pop-ups are owned by it. Their own classes and
        // handlers are left out: this is the template as written.
        plat::res::Dialog plain = d;
        plain.className = nullptr;
        plain.style &= ~static_cast<DWORD>(WS_VISIBLE);
        HWND w = ::CreateDialogIndirectParamW(::GetModuleHandleW(nullptr), &plain, host_.m_hWnd, PlainDialog, 0);
        if (!w) {
            report << name << ": cannot be created from its template\n";
            ++unexpected;
            continue;
        }
        if (GetWindowLongW(w, GWL_STYLE) & WS_CHILD) ::SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE);
        ::ShowWindow(w, SW_SHOWNA);
        ::UpdateWindow(w);
        plat::gui::test::SaveWindowPng(w, folder + "/" + name + ".png");
        for (const layoutcheck::Fault& f : layoutcheck::Faults(w)) {
            std::pair<int, int> key{static_cast<int>(d.name.id), f.control};
            if (!KnownFaults().count(key)) key.second = 0;
            const bool known = KnownFaults().count(key) != 0;
            if (known) seen.insert(key);
            else ++unexpected;
            report << (known ? "known  " : "FAULT  ") << name << " control " << f.control << " " << f.what << "\n";
        }
        ::DestroyWindow(w);
    }
    for (const auto& [key, why] : KnownFaults()) {
        if (!seen.count(key)) {
            report << "mended  " << key.first << " control " << key.second << " (" << why
                   << "): take it off the list\n";
            ++unexpected;
        }
    }
    std::cout << report.str();
    EXPECT_EQ(unexpected, 0) << report.str();
}

}  // namespace

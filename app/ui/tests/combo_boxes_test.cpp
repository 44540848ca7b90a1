// Owner-drawn colour, font and size lists, and the combo box that hands arrow keys to its
// dialog.
#include <gtest/gtest.h>

#include <vector>

#include "app/ui/combo_boxes.h"
#include "app/ui/tests/ui_test_support.h"

namespace test = plat::gui::test;

namespace {

// Runs the combo classes on real windows. The fixture opens a parent that logs key messages and
// creates plain combo boxes under it; a test subclasses one of these and then works through the
// class's own calls. Drawing is checked without waiting for a paint: RowCanvas supplies a memory
// DC and a filled-in DRAWITEMSTRUCT, DrawItem is called directly and pixels are read back. The
// last test injects keys, runs a small message loop and compares the parent's log with the keys
// sent.
class CKeyParent : public CWnd {
public:
    std::vector<std::pair<UINT, WPARAM>> keys;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_KEYDOWN || message == WM_KEYUP)
            keys.emplace_back(message, wParam);
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class ComboFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, so no combo is created under a null
        // parent.
        ASSERT_TRUE(parent.CreateEx(0, static_cast<LPCWSTR>(nullptr), L"Combos", WS_POPUP | WS_VISIBLE, 0, 0, 400,
                                    300, nullptr, nullptr));
    }
    void TearDown() override { parent.DestroyWindow(); }
    HWND MakeCombo(UINT id, DWORD extra)
    {
        // For a child window the HMENU argument carries the control id. The height of 200 covers
        // the opened list as well as the closed box.
        return CreateWindowExW(0, L"ComboBox", L"", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | extra, 10, 10, 200,
                               200, parent.m_hWnd, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr,
                               nullptr);
    }
    // CBS_HASSTRINGS makes an owner-drawn combo keep its item text; without it GetLBText could not
    // return the font names.
    static constexpr DWORD kOwnerDraw = CBS_OWNERDRAWFIXED | CBS_HASSTRINGS;

    CKeyParent parent;
};

// Draws one row of an owner-drawn list into a white 100 x 14 bitmap; returns its DC.
struct RowCanvas {
    RowCanvas()
    {
        HDC screen = GetDC(nullptr);
        // The bitmap is made from the screen DC because a new memory DC holds a 1 x 1 monochrome
        // bitmap, and a bitmap compatible with that would have no colours.
        bitmap = CreateCompatibleBitmap(screen, 100, 14);
        ReleaseDC(nullptr, screen);
        dc = CreateCompatibleDC(nullptr);
        old = SelectObject(dc, bitmap);
    }
    ~RowCanvas()
    {
        // The old bitmap goes back first: a bitmap still selected into a DC cannot be deleted.
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    DRAWITEMSTRUCT Request(int row, UINT state) const
    {
        DRAWITEMSTRUCT dis{};
        dis.CtlType = ODT_COMBOBOX;
        // Row -1 becomes 0xFFFFFFFF, the item id Windows uses when a combo has no item to draw.
        dis.itemID = static_cast<UINT>(row);
        dis.itemState = state;
        dis.hDC = dc;
        dis.rcItem = RECT{0, 0, 100, 14};
        return dis;
    }
    bool AllOf(COLORREF color) const
    {
        for (int y = 0; y < 14; ++y)
            for (int x = 0; x < 100; ++x)
                if (GetPixel(dc, x, y) != color)
                    return false;
        return true;
    }
    HBITMAP bitmap;
    HDC dc;
    HGDIOBJ old;
};

TEST_F(ComboFixture, ColourListFindsWrappingAndDrawsSwatches)
{
    CClrPickerCmbBox colours;
    ASSERT_TRUE(colours.SubclassWindow(MakeCombo(10, kOwnerDraw)));
    const COLORREF wanted = 0x123456;
    for (int i = 0; i < 64; ++i) {
        CString name;
        name.Format(L"Colour %d", i);
        // Rows 3 and 20 share the wanted colour. The others have blue 7 while 0x123456 has blue
        // 0x12, so no other row can match by accident.
        colours.AddColor(i == 3 || i == 20 ? wanted : RGB(i * 4, 255 - i * 4, 7), name);
    }
    EXPECT_EQ(colours.GetCount(), 64);
    // Index -1 asks for the height of the closed selection field, index 0 for that of a list row.
    EXPECT_EQ(colours.GetItemHeight(-1), CCustomCmbBox::kRowHeight);
    EXPECT_EQ(colours.GetItemHeight(0), CCustomCmbBox::kRowHeight);
    EXPECT_EQ(colours.GetEntryCount(), 64);
    EXPECT_EQ(colours.GetCurSel(), 0);

    struct Case {
        int start;
        COLORREF color;
        int row;
    };
    // The start row is itself examined: 3 gives 3 and 20 gives 20, while 21 meets no match up to
    // row 63 and wraps round to 3. Starts of -1 and 100 still find the first match, but -2 is
    // refused although the colour is present.
    const Case cases[] = {{10, wanted, 20}, {21, wanted, 3},  {-1, wanted, 3},         {3, wanted, 3},
                          {20, wanted, 20}, {-2, wanted, -1}, {0, 0xFEDCBA, -1},      {63, wanted, 3},
                          {100, wanted, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(colours.FindColor(c.start, c.color), c.row) << "from " << c.start;
    EXPECT_EQ(colours.GetColor(3), wanted);
    // Out-of-range rows give 0, which is also the value of black, so the result alone cannot tell
    // the two apart.
    EXPECT_EQ(colours.GetColor(-1), 0u);
    EXPECT_EQ(colours.GetColor(64), 0u);

    // A row: swatch over the first quarter, framed in black.
    RECT swatch = CClrPickerCmbBox::SwatchRect(RECT{0, 0, 100, 14});
    // A quarter of the 100-wide row is 25. The swatch spans 2 to 24 across and keeps 2 clear above
    // and below in the 14-high row.
    EXPECT_EQ(swatch.left, 2);
    EXPECT_EQ(swatch.top, 2);
    EXPECT_EQ(swatch.right, 24);
    EXPECT_EQ(swatch.bottom, 12);
    colours.SetBkColor(0xFFFFFF);
    RowCanvas canvas;
    DRAWITEMSTRUCT dis = canvas.Request(3, 0);
    colours.DrawItem(&dis);
    // The three probes are the inside of the swatch, its left frame column and the row's corner
    // outside it.
    EXPECT_EQ(GetPixel(canvas.dc, 12, 7), wanted);
    EXPECT_EQ(GetPixel(canvas.dc, 2, 7), 0u);
    EXPECT_EQ(GetPixel(canvas.dc, 0, 0), 0xFFFFFFu);
    dis = canvas.Request(3, ODS_SELECTED);
    colours.DrawItem(&dis);
    EXPECT_EQ(GetPixel(canvas.dc, 0, 0), GetSysColor(COLOR_HIGHLIGHT));

    // Deleting a row frees its entry and moves the later ones up.
    COLORREF sixth = colours.GetColor(6);
    // Row 6's colour was read before this call, because afterwards the same entry answers to row
    // 5.
    colours.DeleteString(5);
    EXPECT_EQ(colours.GetEntryCount(), 63);
    EXPECT_EQ(colours.GetColor(5), sixth);
}

TEST_F(ComboFixture, ColourRowTheListDoesNotHoldDrawsOnlyItsBackground)
{
    CClrPickerCmbBox colours;
    ASSERT_TRUE(colours.SubclassWindow(MakeCombo(11, kOwnerDraw)));
    colours.SetBkColor(0x00E0F0);
    RowCanvas canvas;
    // The list is empty, so each of these rows is out of range; deleting them must leave the entry
    // count at 0.
    for (int row : {-1, 0, 5}) {
        DRAWITEMSTRUCT dis = canvas.Request(row, 0);
        colours.DrawItem(&dis);
        EXPECT_TRUE(canvas.AllOf(0x00E0F0)) << row;
        DELETEITEMSTRUCT del{};
        del.itemID = static_cast<UINT>(row);
        colours.DeleteItem(&del);
        EXPECT_EQ(colours.GetEntryCount(), 0);
    }
}

TEST_F(ComboFixture, SizeListHoldsSixteenSizesShownPadded)
{
    CFontSizeCmbBox sizes;
    ASSERT_TRUE(sizes.SubclassWindow(MakeCombo(12, kOwnerDraw)));
    // The 16 rows exist as soon as the combo is subclassed. Adding the table's sizes then succeeds
    // yet leaves 16 entries, whereas the further size 96 is refused.
    EXPECT_EQ(sizes.GetCount(), 16);
    const int table[] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};
    for (int s : table)
        EXPECT_TRUE(sizes.AddSize(s));
    EXPECT_FALSE(sizes.AddSize(96));
    EXPECT_EQ(sizes.GetEntryCount(), 16);
    struct Case {
        int row, size;
    };
    for (Case c : {Case{0, 8}, Case{15, 72}, Case{16, -1}, Case{-1, -1}})
        EXPECT_EQ(sizes.GetSize(c.row), c.size) << c.row;
    // The search from row 10 wraps to find 8 at row 0; -1 is accepted as a start and -3 is not.
    EXPECT_EQ(sizes.FindSize(10, 8), 0);
    EXPECT_EQ(sizes.FindSize(-1, 72), 15);
    EXPECT_EQ(sizes.FindSize(-3, 72), -1);

    struct Text {
        int points;
        const wchar_t* shown;
    };
    // The number is padded to three characters, so one, two and three digits line up at the right.
    for (Text t : {Text{8, L"  8 pt"}, Text{72, L" 72 pt"}, Text{100, L"100 pt"}})
        EXPECT_EQ(CFontSizeCmbBox::SizeText(t.points), CString(t.shown));

    sizes.DeleteString(0);
    EXPECT_EQ(sizes.GetSize(0), 9);
    EXPECT_EQ(sizes.GetSize(14), 72);
    // Row 15 is now an empty place and gives 0, unlike row 16 above, which gave -1. The free place
    // is also why 96 is accepted next.
    EXPECT_EQ(sizes.GetSize(15), 0);
    EXPECT_TRUE(sizes.AddSize(96));
    EXPECT_EQ(sizes.GetSize(15), 96);
}

TEST_F(ComboFixture, FontListKeepsOnlyHorizontalTrueTypeFamilies)
{
    struct Case {
        const wchar_t* face;
        DWORD type;
        bool kept;
    };
    // The type is a set of flags: the printer face has the TrueType bit too, so testing that bit
    // alone would wrongly keep it. A leading @ marks the vertical variant of a face.
    const Case cases[] = {{L"Sans", TRUETYPE_FONTTYPE, true},
                          {L"@Sans", TRUETYPE_FONTTYPE, false},
                          {L"Fixed", 0x0001 /* raster */, false},
                          {L"Printer", 0x0002 /* device */ | TRUETYPE_FONTTYPE, false}};
    CFontCmbBox probe;
    for (const Case& c : cases) {
        LOGFONTW lf{};
        wcscpy(lf.lfFaceName, c.face);
        // The probe has no window; the callback reaches it through the LPARAM. It returns 1 for
        // dropped faces too, since 0 would end the enumeration.
        EXPECT_EQ(CFontCmbBox::EnumFontProc(&lf, nullptr, c.type, reinterpret_cast<LPARAM>(&probe)), 1);
    }
    ASSERT_NE(probe.GetEntry(0), nullptr);
    EXPECT_EQ(CString(probe.GetEntry(0)->lfFaceName), CString(L"Sans"));
    EXPECT_EQ(probe.GetEntry(1), nullptr);

    CFontCmbBox fonts;
    // With CBS_SORT a row's position need not follow the order of insertion, so the loop below
    // checks that each row's LOGFONT still belongs to its text.
    ASSERT_TRUE(fonts.SubclassWindow(MakeCombo(13, kOwnerDraw | CBS_SORT)));
    // Needs at least one installed font family that passes the filter.
    ASSERT_GT(fonts.GetCount(), 0);
    EXPECT_EQ(fonts.GetCurSel(), 0);
    EXPECT_EQ(fonts.GetItemHeight(0), CFontCmbBox::kListRowHeight);
    for (int row = 0; row < fonts.GetCount(); ++row) {
        CString text;
        fonts.GetLBText(row, text);
        EXPECT_NE(text.Left(1), CString(L"@"));
        EXPECT_EQ(CString(fonts.GetLogFont(row).lfFaceName), text);
    }
    EXPECT_EQ(fonts.GetLogFont(fonts.GetCount()).lfFaceName[0], L'\0');
    fonts.ShowDropDown(TRUE);
    // Lets the opened list paint before the desktop is captured.
    test::PumpMessages();
    test::SaveDesktopPng(uitest::PngPath("font_combo.png"));
    fonts.ShowDropDown(FALSE);
}

TEST_F(ComboFixture, ArrowKeysInAComboReachTheDialogAndLeaveTheSelection)
{
    CComboBoxCtrl combo;
    ASSERT_TRUE(combo.SubclassWindow(MakeCombo(14, 0)));
    for (const wchar_t* s : {L"one", L"two", L"three"})
        combo.AddString(s);
    // The middle row is selected so that a step either way would show, as 0 or 2.
    combo.SetCurSel(1);
    combo.SetFocus();
    test::PumpMessages();
    // The dialog's loop: each message is offered to the windows' PreTranslateMessage first.
    auto run = [] {
        // PeekMessageW ends the loop once the queue is empty, where GetMessage would block; the
        // count stops it if messages keep coming.
        MSG msg;
        for (int n = 0; n < 1000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++n) {
            // A message claimed here must not be dispatched as well, or the combo would also act
            // on the arrow key.
            if (AfxPreTranslateTree(nullptr, &msg))
                continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    };
    for (UINT vk : {VK_RIGHT, VK_LEFT}) {
        plat::gui::InputKey(vk, true);
        plat::gui::InputKey(vk, false);
        run();
    }
    using Key = std::pair<UINT, WPARAM>;
    EXPECT_EQ(parent.keys, (std::vector<Key>{{WM_KEYDOWN, VK_RIGHT}, {WM_KEYUP, VK_RIGHT}, {WM_KEYDOWN, VK_LEFT},
                                             {WM_KEYUP, VK_LEFT}}));
    EXPECT_EQ(combo.GetCurSel(), 1);
    // The down arrow is not claimed, so it stays with the combo's normal handling.
    MSG other{combo.m_hWnd, WM_KEYDOWN, VK_DOWN, 0, 0, {}};
    EXPECT_FALSE(combo.PreTranslateMessage(&other));
}

}  // namespace

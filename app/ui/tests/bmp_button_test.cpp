// Bitmap buttons, caption buttons and radio groups in headless windows, driven with the
// platform's test input and checked by pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "app/ui/bmp_button.h"
#include "app/ui/tests/ui_test_support.h"

namespace test = plat::gui::test;

namespace {

uint32_t Rgb(COLORREF c) { return static_cast<uint32_t>(GetRValue(c) << 16 | GetGValue(c) << 8 | GetBValue(c)); }

// Pumps until the button's face shows `face` (hover and leave are noticed by a timer, which
// a loaded machine may run late), for at most two seconds.
void PumpUntilFace(HWND button, COLORREF face) {
    for (int i = 0; i < 200 && test::ClientPixel(button, 20, 10) != Rgb(face); ++i) test::PumpFor(10);
}

// A memory bitmap of one colour.
HBITMAP SolidBitmap(int width, int height, COLORREF color)
{
    HDC screen = GetDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HDC dc = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT rc{0, 0, width, height};
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &rc, brush);
    DeleteObject(brush);
    SelectObject(dc, old);
    DeleteDC(dc);
    return bitmap;
}

// Black with a white rectangle.
HBITMAP MaskBitmap(int width, int height, RECT white)
{
    HBITMAP bitmap = SolidBitmap(width, height, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    HBRUSH brush = CreateSolidBrush(0xFFFFFF);
    FillRect(dc, &white, brush);
    DeleteObject(brush);
    SelectObject(dc, old);
    DeleteDC(dc);
    return bitmap;
}

struct Command {
    UINT id;
    UINT code;
    HWND from;
};

// A parent that records every WM_COMMAND it gets.
class CRecordingParent : public CWnd {
public:
    std::vector<Command> commands;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        commands.push_back({LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam)});
        return TRUE;
    }
};

// The state bitmaps' colours, one per draw state.
const COLORREF kFaces[BMPBTN_STATES] = {0x202020, 0x00A000, 0x0000C0, 0xC00000, 0x808080, 0x00C0C0};

class ButtonFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(parent.CreateEx(0, static_cast<LPCWSTR>(nullptr), L"Buttons", WS_POPUP | WS_VISIBLE, 0, 0, 400,
                                    200, nullptr, nullptr));
        test::PumpMessages();
    }
    void TearDown() override
    {
        parent.DestroyWindow();
        for (HBITMAP b : owned)
            DeleteObject(b);
    }
    HWND MakeControl(UINT id, int x, int y, int w = 40, int h = 20)
    {
        return CreateWindowExW(0, L"Button", L"", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, x, y, w, h, parent.m_hWnd,
                               reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
    }
    // Faces for the states whose bit is set in `present`.
    void GiveFaces(CBmpButton& button, unsigned present)
    {
        HBITMAP faces[BMPBTN_STATES] = {};
        for (int i = 0; i < BMPBTN_STATES; ++i)
            if (present & (1u << i))
                owned.push_back(faces[i] = SolidBitmap(40, 20, kFaces[i]));
        button.SetBitmaps(faces[0], faces[1], faces[2], faces[3], faces[4], faces[5]);
    }
    // A press and a release with the messages handled in between, as a person clicks.
    static void PressRelease(int x0, int y0, int x1, int y1)
    {
        test::MoveMouse(x0, y0);
        test::MouseDown(x0, y0);
        test::PumpMessages();
        test::MoveMouse(x1, y1);
        test::MouseUp(x1, y1);
        test::PumpMessages();
    }
    size_t CommandsFrom(UINT id) const
    {
        size_t n = 0;
        for (const Command& c : parent.commands)
            n += c.id == id;
        return n;
    }

    CRecordingParent parent;
    std::vector<HBITMAP> owned;
};

// The draw state chosen for a draw request, by the bitmaps present and the item state.
TEST_F(ButtonFixture, DrawStateChoiceAndFallbacks)
{
    struct Case {
        const char* name;
        unsigned present;  // bit per state with a bitmap
        int before;        // draw state before the request
        BOOL on;
        UINT itemState;
        int expected;
    };
    const unsigned normalPushed = 1u << 0 | 1u << 2;
    const unsigned all = 0x3F;
    const Case cases[] = {
        {"hover without hover bitmap", normalPushed, BMPBTN_HOVER, FALSE, 0, BMPBTN_NORMAL},
        {"focus without focus bitmap", normalPushed, BMPBTN_NORMAL, FALSE, ODS_FOCUS, BMPBTN_NORMAL},
        {"hover with hover bitmap", all, BMPBTN_HOVER, FALSE, 0, BMPBTN_HOVER},
        {"focused hover falls back to focus", normalPushed | 1u << 3, BMPBTN_HOVER, FALSE, ODS_FOCUS, BMPBTN_FOCUS},
        {"focus", all, BMPBTN_NORMAL, FALSE, ODS_FOCUS, BMPBTN_FOCUS},
        {"disabled", all, BMPBTN_NORMAL, FALSE, ODS_DISABLED, BMPBTN_DISABLED},
        {"disabled without bitmap", normalPushed, BMPBTN_NORMAL, FALSE, ODS_DISABLED, BMPBTN_NORMAL},
        {"latched", all, BMPBTN_NORMAL, TRUE, 0, BMPBTN_ON},
        {"latched disabled without bitmaps", normalPushed | 1u << 1, BMPBTN_NORMAL, TRUE, ODS_DISABLED, BMPBTN_ON},
    };
    UINT id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBmpButton button;
        ASSERT_TRUE(button.SubclassWindow(MakeControl(++id, 10, 10)));
        GiveFaces(button, c.present);
        button.SetOnState(c.on);
        if (c.before == BMPBTN_HOVER)
            button.SendMessage(WM_MOUSEHOVER, 0, MAKELPARAM(5, 5));
        HBITMAP target = SolidBitmap(40, 20, 0xFFFFFF);
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, target);
        DRAWITEMSTRUCT dis{};
        dis.CtlType = ODT_BUTTON;
        dis.hwndItem = button.m_hWnd;
        dis.hDC = dc;
        dis.rcItem = RECT{0, 0, 40, 20};
        dis.itemState = c.itemState;
        button.DrawItem(&dis);
        EXPECT_EQ(button.GetDrawState(), c.expected);
        EXPECT_EQ(GetPixel(dc, 20, 10), kFaces[c.expected]);
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(target);
        button.DestroyWindow();
    }
}

TEST_F(ButtonFixture, HoverShowsHoverFaceAndLeavingRestoresNormal)
{
    CBmpButton button;
    ASSERT_TRUE(button.SubclassWindow(MakeControl(200, 10, 10)));
    GiveFaces(button, 0x3F);
    test::PumpMessages();
    EXPECT_EQ(test::ClientPixel(button.m_hWnd, 20, 10), Rgb(kFaces[BMPBTN_NORMAL]));
    test::MoveMouse(30, 20);
    PumpUntilFace(button.m_hWnd, kFaces[BMPBTN_HOVER]);
    EXPECT_EQ(button.GetDrawState(), BMPBTN_HOVER);
    EXPECT_EQ(test::ClientPixel(button.m_hWnd, 20, 10), Rgb(kFaces[BMPBTN_HOVER]));
    test::SaveWindowPng(parent.m_hWnd, uitest::PngPath("bmp_button_hover.png"));
    test::MoveMouse(300, 150);
    PumpUntilFace(button.m_hWnd, kFaces[BMPBTN_NORMAL]);
    EXPECT_EQ(test::ClientPixel(button.m_hWnd, 20, 10), Rgb(kFaces[BMPBTN_NORMAL]));
}

TEST_F(ButtonFixture, OnBitmapLatchesAtTheFirstClickUntilSetOff)
{
    CBmpButton button;
    ASSERT_TRUE(button.SubclassWindow(MakeControl(300, 10, 10)));
    GiveFaces(button, 0x3F);
    test::PumpMessages();
    PressRelease(20, 20, 20, 20);
    EXPECT_TRUE(button.GetOnState());
    EXPECT_EQ(CommandsFrom(300), 1u);
    test::MoveMouse(300, 150);
    PumpUntilFace(button.m_hWnd, kFaces[BMPBTN_FOCUS]);
    // Focused, it shows its focus face; without the focus, the latched face.
    EXPECT_EQ(test::ClientPixel(button.m_hWnd, 20, 10), Rgb(kFaces[BMPBTN_FOCUS]));
    parent.SetFocus();
    button.SetOnState(TRUE);
    test::PumpMessages();
    EXPECT_EQ(test::ClientPixel(button.m_hWnd, 20, 10), Rgb(kFaces[BMPBTN_ON]));
    PressRelease(20, 20, 20, 20);
    EXPECT_TRUE(button.GetOnState());
    EXPECT_EQ(CommandsFrom(300), 2u);
    parent.SetFocus();
    button.SetOnState(FALSE);
    test::PumpMessages();
    EXPECT_FALSE(button.GetOnState());
    EXPECT_EQ(test::ClientPixel(button.m_hWnd, 20, 10), Rgb(kFaces[BMPBTN_NORMAL]));

    // Without an on bitmap a click never latches.
    CBmpButton plain;
    ASSERT_TRUE(plain.SubclassWindow(MakeControl(301, 100, 10)));
    GiveFaces(plain, 1u << 0 | 1u << 2);
    PressRelease(110, 20, 110, 20);
    EXPECT_FALSE(plain.GetOnState());
    EXPECT_EQ(CommandsFrom(301), 1u);
}

TEST_F(ButtonFixture, ReleaseOutsideReportsNothingAndDoubleClickGivesTwoCommands)
{
    CBmpButton button;
    ASSERT_TRUE(button.SubclassWindow(MakeControl(400, 10, 10)));
    GiveFaces(button, 0x3F);
    PressRelease(20, 20, 200, 150);
    EXPECT_EQ(CommandsFrom(400), 0u);
    EXPECT_EQ(GetCapture(), nullptr);

    test::DoubleClick(20, 20);
    test::PumpMessages();
    ASSERT_EQ(CommandsFrom(400), 2u);
    for (const Command& c : parent.commands) {
        EXPECT_EQ(c.code, 0u);
        EXPECT_EQ(c.from, button.m_hWnd);
    }
}

// A button whose tick count the test sets.
class CTickedButton : public CBmpButton {
public:
    DWORD now = 0;

protected:
    DWORD CurrentTick() override { return now; }
};

TEST_F(ButtonFixture, AutoRepeatCadenceFollowsTheTimeHeld)
{
    CTickedButton button;
    ASSERT_TRUE(button.SubclassWindow(MakeControl(500, 10, 10)));
    GiveFaces(button, 0x3F & ~(1u << BMPBTN_ON));  // no latching
    button.SetRepeatTiming(TRUE, 200);
    button.now = 0xFFFFFF00u;  // the tick count wraps while the button is held
    button.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    EXPECT_EQ(button.GetRepeatTimerInterval(), 200u);
    struct Step {
        DWORD elapsed;
        size_t commands;  // repeat commands so far
        UINT interval;
    };
    const Step steps[] = {{200, 0, 200}, {500, 0, 200}, {700, 1, 200}, {2900, 2, 200},
                          {3100, 3, 100}, {4900, 4, 100}, {5100, 5, 50},  {9000, 6, 50}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.elapsed);
        button.now = 0xFFFFFF00u + s.elapsed;
        button.SendMessage(WM_TIMER, CBmpButton::kRepeatTimer);
        EXPECT_EQ(CommandsFrom(500), s.commands);
        EXPECT_EQ(button.GetRepeatTimerInterval(), s.interval);
    }
    button.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(button.GetRepeatTimerInterval(), 0u);
    size_t afterRelease = CommandsFrom(500);
    button.SendMessage(WM_TIMER, CBmpButton::kRepeatTimer);
    EXPECT_EQ(CommandsFrom(500), afterRelease);

    // Disabling a held button stops its repeat when it is drawn disabled.
    button.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    EXPECT_EQ(button.GetRepeatTimerInterval(), 200u);
    button.EnableWindow(FALSE);
    test::PumpMessages();
    EXPECT_EQ(button.GetDrawState(), BMPBTN_DISABLED);
    EXPECT_EQ(button.GetRepeatTimerInterval(), 0u);
}

TEST(MaskRegion, BrightPixelsAboveTheThresholdBelongToTheButton)
{
    struct Case {
        COLORREF color;
        BOOL inside;
    };
    const Case cases[] = {{0x000000, FALSE}, {0x040404, FALSE}, {0x040405, TRUE},  {0x0000FF, FALSE},
                          {0x00FF00, FALSE}, {0xFF0000, TRUE},  {0xFFFFFF, TRUE}, {0x050000, TRUE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.color);
        HBITMAP mask = MaskBitmap(8, 4, RECT{0, 0, 0, 0});
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, mask);
        SetPixel(dc, 3, 1, c.color);
        SetPixel(dc, 4, 1, c.color);
        SelectObject(dc, old);
        DeleteDC(dc);
        HRGN region = CBmpMaskButton::BuildMaskRegion(mask);
        ASSERT_TRUE(region);
        EXPECT_EQ(PtInRegion(region, 3, 1), c.inside);
        EXPECT_EQ(PtInRegion(region, 4, 1), c.inside);
        EXPECT_FALSE(PtInRegion(region, 2, 1));
        EXPECT_FALSE(PtInRegion(region, 5, 1));
        EXPECT_FALSE(PtInRegion(region, 3, 0));
        DeleteObject(region);
        DeleteObject(mask);
    }
    EXPECT_EQ(CBmpMaskButton::BuildMaskRegion(nullptr), nullptr);
}

TEST_F(ButtonFixture, MaskShapesTheButtonAndBlackPixelsTakeNoClicks)
{
    CBmpMaskButton button;
    ASSERT_TRUE(button.SubclassWindow(MakeControl(600, 10, 10)));
    GiveFaces(button, 0x3F);
    HBITMAP mask = MaskBitmap(40, 20, RECT{20, 0, 40, 20});  // right half white
    owned.push_back(mask);
    button.SetMaskBitmapHandle(mask);
    EXPECT_TRUE(button.HasMask());
    EXPECT_TRUE(button.HitTest(25, 5));
    EXPECT_FALSE(button.HitTest(5, 5));
    test::PumpMessages();
    // The left half is not part of the window: the parent shows through.
    EXPECT_NE(test::ClientPixel(parent.m_hWnd, 15, 15), Rgb(kFaces[BMPBTN_NORMAL]));
    EXPECT_EQ(test::ClientPixel(parent.m_hWnd, 40, 15), Rgb(kFaces[BMPBTN_NORMAL]));
    test::SaveWindowPng(parent.m_hWnd, uitest::PngPath("bmp_mask_button.png"));

    PressRelease(15, 15, 15, 15);
    EXPECT_EQ(CommandsFrom(600), 0u);
    PressRelease(40, 15, 40, 15);
    EXPECT_EQ(CommandsFrom(600), 1u);

    // A null handle or identifier 0 leaves the shape as it is.
    button.SetMaskBitmapHandle(nullptr);
    button.SetMaskBitmap(0);
    EXPECT_FALSE(button.HitTest(5, 5));
}

TEST_F(ButtonFixture, ToggleButtonFlipsItsSetAtEveryClickInside)
{
    // The program's own button faces: an off set and an on set of the same size (the caption
    // button's faces, the on set with normal and pushed swapped).
    CBmpToggleButton button;
    ASSERT_TRUE(button.SubclassWindow(MakeControl(700, 10, 10)));
    button.SetToggleBitmaps(15449, 0, 15450, 0, 15446, 15447, 15448, 15450, 0, 15449, 0, 15446, 15447, 15448);
    RECT rc{};
    button.GetClientRect(&rc);
    EXPECT_EQ(rc.right, 95);
    EXPECT_EQ(rc.bottom, 24);
    EXPECT_EQ(button.GetToggle(), 0);
    PressRelease(50, 20, 50, 20);
    EXPECT_EQ(button.GetToggle(), 1);
    EXPECT_EQ(CommandsFrom(700), 1u);
    PressRelease(50, 20, 300, 150);
    EXPECT_EQ(button.GetToggle(), 1);
    button.SetToggle(FALSE);
    EXPECT_EQ(button.GetToggle(), 0);
}

// ---- caption buttons --------------------------------------------------------------------

bool Near(COLORREF a, COLORREF b)
{
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) >= 0x50)
            return false;
    return true;
}

// Rows of `dc` over `x0..x1` that hold a pixel close to `color` (glyph edges are blended):
// first and last (or -1).
std::pair<int, int> RowsWithColor(HDC dc, int x0, int x1, int height, COLORREF color)
{
    int first = -1, last = -1;
    for (int y = 0; y < height; ++y)
        for (int x = x0; x < x1; ++x)
            if (Near(GetPixel(dc, x, y), color)) {
                if (first < 0)
                    first = y;
                last = y;
                break;
            }
    return {first, last};
}

TEST_F(ButtonFixture, CaptionFontIsTwelvePixelsWhateverTheControlHad)
{
    struct Case {
        const char* name;
        int controlHeight;  // 0: the control has no font
        int expected;
    };
    const Case cases[] = {{"no font", 0, -12}, {"negative", -16, -12}, {"positive", 20, 12}, {"already 12", -12, -12}};
    UINT id = 800;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND control = MakeControl(++id, 10, 10);
        HFONT font = nullptr;
        if (c.controlHeight) {
            font = CreateFontW(c.controlHeight, 0, 0, 0, 400, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Arial");
            SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        }
        CBmpMaskTextButton button;
        ASSERT_TRUE(button.SubclassWindow(control));
        LOGFONTW lf{};
        ASSERT_TRUE(GetObjectW(button.GetTextFont(), sizeof(lf), &lf));
        EXPECT_EQ(lf.lfHeight, c.expected);
        EXPECT_EQ(reinterpret_cast<HFONT>(button.SendMessage(WM_GETFONT)), button.GetTextFont());
        button.DestroyWindow();
        if (font)
            DeleteObject(font);
    }
}

TEST_F(ButtonFixture, CaptionFontGivenByTheCallerStaysTheCallers)
{
    HFONT given = CreateFontW(-14, 0, 0, 0, 400, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Arial");
    LOGFONTW lf{};
    {
        CBmpMaskTextButton button;
        ASSERT_TRUE(button.SubclassWindow(MakeControl(890, 10, 10)));
        HFONT own = button.GetTextFont();
        EXPECT_EQ(button.SetTextFont(given, TRUE), own);  // its own font is deleted
        EXPECT_EQ(GetObjectW(own, sizeof(lf), &lf), 0);
        EXPECT_EQ(button.GetTextFont(), given);
        button.DestroyWindow();
    }
    EXPECT_NE(GetObjectW(given, sizeof(lf), &lf), 0);  // not deleted with the button
    EXPECT_EQ(lf.lfHeight, -14);
    DeleteObject(given);
}

TEST_F(ButtonFixture, CaptionOffsetsPerStateAndMultiLineLayout)
{
    CBmpMaskTextButton button;
    ASSERT_TRUE(button.SubclassWindow(MakeControl(900, 10, 10, 120, 60)));
    button.SetCaption(L"Go\nOn");
    button.SetTextRect(BMPBTN_PUSHED, 0, 2, 0, 2);
    button.SetTextRect(BMPBTN_ON, 0, 9, 0, 9);  // state 1 has no offsets: ignored
    button.SetPushedTextColor(0xFFFFFF);
    button.SetTextColor(0xFFFFFF);
    HBITMAP target = SolidBitmap(120, 60, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, target);
    auto draw = [&](int state) {
        RECT all{0, 0, 120, 60};
        HBRUSH black = CreateSolidBrush(0);
        FillRect(dc, &all, black);
        DeleteObject(black);
        button.DrawCaption(CDC::FromHandle(dc), all, state);
        return RowsWithColor(dc, 0, 120, 60, 0xFFFFFF);
    };
    auto normal = draw(BMPBTN_NORMAL);
    auto pushed = draw(BMPBTN_PUSHED);
    auto on = draw(BMPBTN_ON);
    ASSERT_GE(normal.first, 0);
    EXPECT_EQ(pushed.first, normal.first + 2);
    EXPECT_EQ(on.first, normal.first);
    int singleHeight = normal.second - normal.first;
    button.SetMultiLine(TRUE);
    auto multi = draw(BMPBTN_NORMAL);
    EXPECT_GT(multi.second - multi.first, singleHeight + 6);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(target);

    // The caption over the face, on screen.
    button.LoadBitmaps(15449, 0, 15450, 0, 15446, 15447);
    button.SetMaskBitmap(15448);
    button.SetCaption(L"Start");
    test::PumpMessages();
    test::SaveWindowPng(parent.m_hWnd, uitest::PngPath("bmp_caption_button.png"));
}

TEST_F(ButtonFixture, BannerDescriptionIsCentredBetweenItsRectangleRows)
{
    CBmpMaskTopMenuButton button;
    ASSERT_TRUE(button.SubclassWindow(MakeControl(950, 0, 0, 620, 60)));
    button.SetTitle(L"Title");
    button.SetDescription(L"A description");
    HBITMAP target = SolidBitmap(620, 60, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, target);
    button.DrawCaptions(CDC::FromHandle(dc), BMPBTN_NORMAL);
    auto rows = RowsWithColor(dc, 314, 606, 60, 0xFFFFFF);
    ASSERT_GE(rows.first, 12);
    EXPECT_LE(rows.second, 47);
    EXPECT_NEAR((rows.first + rows.second) / 2.0, (12 + 47) / 2.0, 4.0);
    // Disabled captions take the fixed light grey.
    HBRUSH black = CreateSolidBrush(0);
    RECT all{0, 0, 620, 60};
    FillRect(dc, &all, black);
    DeleteObject(black);
    button.DrawCaptions(CDC::FromHandle(dc), BMPBTN_DISABLED);
    EXPECT_GE(RowsWithColor(dc, 84, 306, 60, 0xC7C1BC).first, 12);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(target);
}

// ---- radio groups -----------------------------------------------------------------------

// The program's group faces: normal, on, (no focus), disabled, disabled-on, hover, hover-on.
constexpr UINT kGroupFaces[7] = {15070, 15071, 0, 15065, 15066, 15067, 15068};
constexpr UINT kGroupMask = 15701;

class GroupFixture : public ButtonFixture {
protected:
    void SetUp() override
    {
        ButtonFixture::SetUp();
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(members[i].SubclassWindow(MakeControl(1000 + i, 10 + 80 * i, 10)));
            group.AddButton(&members[i], kGroupFaces[0], kGroupFaces[1], kGroupFaces[2], kGroupFaces[3],
                            kGroupFaces[4], kGroupFaces[5], i == 2 ? 0 : kGroupFaces[6], kGroupMask);
        }
        test::PumpMessages();
    }
    // The face's centre pixel in the parent.
    uint32_t Centre(int i) { return test::ClientPixel(parent.m_hWnd, 10 + 80 * i + 20, 10 + 13); }

    CGroupButton members[3];
    CGroupCtrl group;
};

TEST_F(GroupFixture, SelectThenClickChecksTheClickedMemberAndKeepsTheRememberedIndex)
{
    RECT rc{};
    members[0].GetClientRect(&rc);
    EXPECT_EQ(rc.right, 40);
    EXPECT_EQ(rc.bottom, 26);
    EXPECT_EQ(group.GetCheckedIndex(), -1);
    EXPECT_TRUE(group.SelectButton(1));
    test::PumpMessages();
    EXPECT_EQ(group.GetCheckedIndex(), 1);
    EXPECT_EQ(members[1].GetGroupState(), GRPBTN_SELECTED);
    uint32_t selectedFace = Centre(1);
    EXPECT_NE(selectedFace, Centre(0));

    PressRelease(10 + 160 + 32, 23, 10 + 160 + 32, 23);
    test::MoveMouse(390, 190);
    test::PumpFor(30);
    EXPECT_EQ(group.GetCheckedIndex(), 2);
    EXPECT_EQ(group.GetRememberedIndex(), 1);
    EXPECT_TRUE(members[2].IsSelected());
    EXPECT_FALSE(members[1].IsSelected());
    EXPECT_EQ(CommandsFrom(1002), 1u);
    EXPECT_EQ(Centre(2), selectedFace);
    EXPECT_EQ(Centre(1), Centre(0));
    test::SaveWindowPng(parent.m_hWnd, uitest::PngPath("group_buttons.png"));

    // A release outside the member selects nothing.
    PressRelease(10 + 32, 23, 390, 190);
    EXPECT_EQ(group.GetCheckedIndex(), 2);
}

TEST(GroupButton, CaptionStateOfEachGroupState)
{
    const int expected[GRPBTN_STATES] = {BMPBTN_NORMAL,   BMPBTN_PUSHED, BMPBTN_FOCUS, BMPBTN_DISABLED,
                                         BMPBTN_DISABLED, BMPBTN_HOVER,  BMPBTN_HOVER};
    for (int state = 0; state < GRPBTN_STATES; ++state)
        EXPECT_EQ(CGroupButton::CaptionState(state), expected[state]) << state;
}

TEST_F(GroupFixture, IndexOutsideTheGroupChangesNothing)
{
    ASSERT_TRUE(group.SelectButton(0));
    for (int bad : {-1, 3, 100}) {
        EXPECT_FALSE(group.SelectButton(bad));
        EXPECT_EQ(group.GetCheckedIndex(), 0);
        EXPECT_EQ(group.GetRememberedIndex(), 0);
    }
}

TEST_F(GroupFixture, HoverAndDisabledStatesOfMembers)
{
    group.SelectButton(0);
    test::PumpMessages();
    struct Case {
        const char* name;
        int member;
        int expected;  // group state while hovered
    };
    // Member 2 has no hover-while-selected face: it keeps its selected look.
    const Case cases[] = {{"selected with hover-on face", 0, GRPBTN_HOVER_SELECTED},
                          {"unselected", 1, GRPBTN_HOVER}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::MoveMouse(10 + 80 * c.member + 32, 23);
        test::PumpFor(30);
        EXPECT_EQ(members[c.member].GetGroupState(), c.expected);
        test::MoveMouse(390, 190);
        test::PumpFor(30);
    }
    group.SelectButton(2);
    test::PumpMessages();
    test::MoveMouse(10 + 160 + 32, 23);
    test::PumpFor(30);
    EXPECT_EQ(members[2].GetGroupState(), GRPBTN_SELECTED);
    test::MoveMouse(390, 190);
    test::PumpFor(30);

    members[2].EnableWindow(FALSE);
    members[1].EnableWindow(FALSE);
    test::PumpMessages();
    EXPECT_EQ(members[2].GetGroupState(), GRPBTN_DISABLED_SELECTED);
    EXPECT_EQ(members[1].GetGroupState(), GRPBTN_DISABLED);
}

TEST_F(GroupFixture, OnlyTheFirstMaskShapesAMember)
{
    EXPECT_TRUE(members[0].HitTest(32, 13));
    EXPECT_FALSE(members[0].HitTest(0, 0));  // the mask's cut corner
    // A wider mask would take (70, 5): the first shape stays.
    members[0].SetMaskBitmap(15448);
    EXPECT_FALSE(members[0].HitTest(70, 5));
    EXPECT_TRUE(members[0].HitTest(32, 13));
}

}  // namespace

// The in-place text editor (fitting about its anchor, Escape) and the file-name field (drops
// asked of the parent, refusals) on real windows with injected input and shell drops.
#include "app/ui/filename_edit.h"
#include "app/ui/tests/views_test_support.h"
#include "app/ui/title_edit.h"
#include "platform/base/text.h"
#include "platform/gui/afx/afxole.h"

using namespace viewtest;

namespace {

// Checks a text edit that resizes about a fixed point and a path field that takes a dropped file
// only if its parent agrees. The geometry test calls the origin calculation alone, without a
// window. The two fixture tests make their controls children of host_, inject input, then compare
// rectangles, text and the messages host_ logged. host_ also answers the field's requests with a
// value set beforehand, so the answer has to be in place before the drop.
class EditFieldsTest : public ProjectTest {
protected:
    void SetUp() override
    {
        ProjectTest::SetUp();
        AfxOleInit();
    }
};

// Gives the rectangle in the parent's client coordinates, the same space as the one passed to
// Create. The RECT is mapped as two POINTs, hence the count of 2.
RECT ChildRect(HWND child)
{
    RECT r = ScreenRect(child);
    ::MapWindowPoints(nullptr, ::GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

TEST(TitleEditGeometry, AnchoredOriginKeepsTheChosenPoint)
{
    const RECT old{100, 200, 140, 220};  // 40 x 20, grown to 60 x 31
    // The anchor divided by 3 picks left, centre or right, and the remainder picks top, middle or
    // bottom. Anchor 5 is centre and bottom: x = 100 - 20 / 2 = 90, y = 200 - 11 = 189. Values
    // outside 0 to 8 leave the origin where it was.
    struct Case {
        int anchor;
        POINT origin;
    } cases[] = {
        {0, {100, 200}}, {1, {100, 195}}, {2, {100, 189}}, {3, {90, 200}}, {4, {90, 195}},
        {5, {90, 189}},  {6, {80, 200}},  {7, {80, 195}},  {8, {80, 189}}, {9, {100, 200}}, {-1, {100, 200}},
    };
    for (const Case& c : cases) {
        const POINT p = CTitleEdit::AnchoredOrigin(old, 60, 31, c.anchor);
        EXPECT_EQ(p.x, c.origin.x) << c.anchor;
        EXPECT_EQ(p.y, c.origin.y) << c.anchor;
    }
    // Shrinking halves round toward zero: (20 - 40) / 2 = -10, (9 - 20) / 2 = -5.
    const POINT p = CTitleEdit::AnchoredOrigin(old, 20, 9, 4);
    EXPECT_EQ(p.x, 110);
    EXPECT_EQ(p.y, 205);
}

TEST_F(EditFieldsTest, TitleEditGrowsAboutItsAnchorAndEscapeShrinksItBack)
{
    LOGFONTW lf{};
    // A negative height asks for 20 pixels of character height, without the internal leading.
    lf.lfHeight = -20;
    wcscpy(lf.lfFaceName, L"Arial");
    CFont font;
    font.CreateFontIndirect(&lf);
    for (int anchor : {0, 4, 8}) {
        CTitleEdit edit;
        ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_AUTOHSCROLL, RECT{300, 250, 340, 280}, &host_, 1));
        edit.SetAnchor(anchor);
        // The control does not own the font, so the CFont is declared outside the loop and
        // outlives each edit.
        edit.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font.GetSafeHandle()), FALSE);
        edit.SetWindowText(L"Hi");
        // Fitting first makes the baseline the size of "Hi" rather than the 40 x 30 given to
        // Create; Escape has to return to this size.
        edit.FitToText();
        const RECT before = ChildRect(edit.m_hWnd);
        edit.SetFocus();
        EXPECT_EQ(edit.GetRememberedText(), CString(L"Hi"));
        edit.SetSel(2, 2);
        // One change (a paste): the halves of a centred fit round once.
        edit.ReplaceSel(L" there, everyone");
        Pump();
        CString text;
        edit.GetWindowText(text);
        ASSERT_EQ(std::wstring(text.GetString()), L"Hi there, everyone") << anchor;
        const RECT after = ChildRect(edit.m_hWnd);
        EXPECT_GT(after.right - after.left, before.right - before.left) << anchor;
        switch (anchor) {
        case 0:
            EXPECT_EQ(after.left, before.left);
            EXPECT_EQ(after.top, before.top);
            break;
        case 4:
            // The sum of two opposite edges is twice the centre, so a tolerance of 1 allows half a
            // pixel of drift.
            EXPECT_NEAR(after.left + after.right, before.left + before.right, 1);
            EXPECT_NEAR(after.top + after.bottom, before.top + before.bottom, 1);
            break;
        case 8:
            EXPECT_EQ(after.right, before.right);
            EXPECT_EQ(after.bottom, before.bottom);
            break;
        }
        if (anchor == 4) {
            SavePng(host_.m_hWnd, "title_edit_anchor4.png");
        }
        Key(VK_ESCAPE);
        edit.GetWindowText(text);
        EXPECT_EQ(std::wstring(text.GetString()), L"Hi") << anchor;
        const RECT back = ChildRect(edit.m_hWnd);
        const int slack = anchor == 4 ? 1 : 0;  // one rounding each way about the centre
        EXPECT_NEAR(back.left, before.left, slack) << anchor;
        EXPECT_NEAR(back.top, before.top, slack) << anchor;
        EXPECT_EQ(back.right - back.left, before.right - before.left) << anchor;
        EXPECT_EQ(back.bottom - back.top, before.bottom - before.top) << anchor;
        edit.DestroyWindow();
    }
}

TEST_F(EditFieldsTest, FilenameEditAsksTheParentForEachDroppedFileAndShowsTheRefusal)
{
    HWND raw = ::CreateWindowExW(0, L"Edit", L"", WS_CHILD | WS_VISIBLE | WS_BORDER, 100, 100, 400, 24, host_.m_hWnd,
                                 reinterpret_cast<HMENU>(7), nullptr, nullptr);
    CFilenameEdit edit;
    ASSERT_TRUE(edit.SubclassWindow(raw));
    edit.SetAcceptedTypes(DROPTYPE_MUSIC);
    const POINT at = ToScreen(raw, 20, 10);
    const std::wstring first = W(dir_ / "one.wav").GetString(), second = W(dir_ / "two.mp3").GetString();

    host_.answers[UWM_CHANGED_FILE] = 1;
    std::vector<std::wstring> boxes = BoxesDuring([&] { EXPECT_TRUE(plat::gui::DropExternalFiles(at, {first, second})); }, 0);
    const auto asked = host_.Of(UWM_CHANGED_FILE);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].text, first);
    EXPECT_EQ(asked[1].text, second);
    EXPECT_EQ(asked[1].lParam, 0);
    // Both files were accepted in turn, so the last one stays.
    EXPECT_EQ(edit.GetFileName(), CString(second.c_str()));
    // The field shows the path the user knows.
    CString shown;
    edit.GetWindowText(shown);
    EXPECT_EQ(shown, CString(plat::Utf8ToWide((dir_ / "two.mp3").string()).c_str()));
    EXPECT_TRUE(boxes.empty());

    // A picture is of a known type the field does not take: nobody is asked.
    host_.sent.clear();
    EXPECT_FALSE(plat::gui::DropExternalFiles(at, {W(dir_ / "photo.jpg").GetString()}));
    EXPECT_TRUE(host_.Of(UWM_CHANGED_FILE).empty());

    // The parent refuses: the field keeps its path and the invalid-format message shows.
    host_.answers[UWM_CHANGED_FILE] = 0;
    boxes = BoxesDuring([&] { plat::gui::DropExternalFiles(at, {W(dir_ / "bad.wav").GetString()}); });
    // The log was not cleared again, but the picture added nothing to it, so the single entry is
    // the request for bad.wav.
    EXPECT_EQ(host_.Of(UWM_CHANGED_FILE).size(), 1u);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], Text(IDS_UI_INVALID_FILE) + L"\n" + plat::DisplayPath(W(dir_ / "bad.wav").GetString()));
    // The path from the first drop survives the refusal.
    EXPECT_EQ(edit.GetFileName(), CString(second.c_str()));
    SavePng(host_.m_hWnd, "filename_edit.png");
    edit.DestroyWindow();
}

}  // namespace

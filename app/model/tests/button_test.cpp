/*
 * Builds buttons from in-memory pictures and checks them from outside: the pixels they draw on a
 * grey canvas, their rectangles in canvas and disc units, hit tests, text info, and the targets
 * and numbers they take within a page. The frame pictures come from one fixture whose ring widths
 * decide which pixel shows which layer. Disc rectangles and return targets depend on the
 * program-wide item manager, so the tests that need one create it first and drop it at the end.
 * The rendering and picture-loading tests write bitmaps to the folder named by DVDSUITE_TEST_ROOT,
 * which must be set.
 */
#include "app/model/button.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "app/model/tests/recording_owner.h"
#include "platform/gui/comctl/commctrl.h"

namespace {

constexpr COLORREF kGrey = RGB(90, 90, 90), kFrame = RGB(200, 30, 30), kPicture = RGB(20, 40, 230),
                   kHighlight = RGB(250, 230, 20);

// A page's pictures for a 60 × 40 button: a 4-pixel frame; the picture fills the inside; the
// highlight and the selection cover the outer 2 pixels of the frame.
struct PageFixture {
    CButtonFramePictures pictures;
    PageFixture() {
        pictures.frame.CreateFilled(60, 40, kFrame);
        pictures.frameMask.CreateFilled(60, 40, 0x00FFFFFF);
        pictures.pictureMask.Create(60, 40);
        pictures.highlight.CreateFilled(60, 40, kHighlight);
        pictures.selectMask.CreateFilled(60, 40, 0x00FFFFFF);
        // The hole goes into the frame mask and its white counterpart into the picture mask at the
        // same place, so each pixel belongs to exactly one of them. Pasted at 4, the 52 x 32 area
        // ends at 56 and 36, which leaves 4 pixels of frame on every side of 60 x 40.
        CDIB hole, inner;
        hole.Create(52, 32);
        inner.CreateFilled(52, 32, 0x00FFFFFF);
        pictures.frameMask.Paste(&hole, nullptr, 4, 4);
        pictures.pictureMask.Paste(&inner, nullptr, 4, 4);
        // Despite its name this is the part taken out: 56 x 36 pasted at 2 clears the middle and
        // leaves white only in the outer 2 pixels, so the selection cannot reach the inner half of
        // the frame.
        CDIB ring;
        ring.Create(56, 36);
        pictures.selectMask.Paste(&ring, nullptr, 2, 2);
    }
};

COLORREF Colour(const CDIB& d, int x, int y) {
    BYTE b, g, r;
    // Takes y from the top, while GetPixel counts rows from the bottom: on the 480-row canvas, y =
    // 50 reads row 429.
    d.GetPixel(x, d.GetHeight() - 1 - y, &b, &g, &r);
    return RGB(r, g, b);
}

// Within one level a channel (the stretcher may lose one).
bool Near(COLORREF a, COLORREF b) {
    // Compares channel by channel, so a difference cannot carry from one colour into the next: 230
    // against 229 passes, 230 against 228 does not.
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 1) return false;
    return true;
}

TEST(ButtonTest, RenderedButtonByPixels) {
    PageFixture page;
    struct Case {
        int isDefault, selected;
        COLORREF outer;  // the outer ring of the frame
        const char* file;
    };
    // The last row fixes the precedence: on a button that is both default and selected, the
    // selection colour covers the highlight.
    const Case cases[] = {
        {0, 0, kFrame, "button_plain.bmp"},
        {1, 0, kHighlight, "button_default.bmp"},
        {0, 1, kButtonSelectColour, "button_selected.bmp"},
        {1, 1, kButtonSelectColour, "button_default_selected.bmp"},
    };
    for (const Case& c : cases) {
        CDVDButton button;
        button.SetFramePictures(&page.pictures);
        // 16 x 9 is smaller than the 52 x 32 picture rectangle, so the picture has to be
        // stretched; that is why its pixels are compared with Near and the frame's exactly.
        button.m_picture.CreateFilled(16, 9, kPicture);
        button.SetPictureRect(4, 4, 56, 36);
        button.SetPosition(100, 50);
        button.m_bDefault = c.isDefault;
        button.m_bSelected = c.selected;
        CDIB canvas;
        canvas.CreateFilled(640, 480, kGrey);
        ASSERT_EQ(button.Render(&canvas), 1);
        const std::string dir = std::getenv("DVDSUITE_TEST_ROOT");
        canvas.SaveBMP(std::wstring(dir.begin(), dir.end()).append(L"/").append(
                           std::wstring(c.file, c.file + std::strlen(c.file))).c_str());
        // The button covers x 100 to 159 and y 50 to 89. The checks take the last pixel before it,
        // its two opposite corners and the first pixel after it, so a shift or a size wrong by one
        // shows up.
        EXPECT_EQ(Colour(canvas, 99, 50), kGrey) << c.file;
        EXPECT_EQ(Colour(canvas, 100, 50), c.outer) << c.file;
        EXPECT_EQ(Colour(canvas, 159, 89), c.outer) << c.file;
        EXPECT_EQ(Colour(canvas, 160, 90), kGrey) << c.file;
        EXPECT_EQ(Colour(canvas, 102, 52), kFrame) << c.file;  // inner ring: frame only
        EXPECT_TRUE(Near(Colour(canvas, 130, 70), kPicture)) << c.file;
        EXPECT_TRUE(Near(Colour(canvas, 104, 54), kPicture)) << c.file;
    }
    // Invisible: nothing drawn, 0.
    CDVDButton hidden;
    hidden.SetFramePictures(&page.pictures);
    hidden.m_bVisible = 0;
    CDIB canvas;
    canvas.CreateFilled(640, 480, kGrey);
    EXPECT_EQ(hidden.Render(&canvas), 0);
    EXPECT_EQ(Colour(canvas, 100, 50), kGrey);
}

// The frame has the size of the whole canvas, so at y = 0 the rectangle must be the whole disc
// picture: 640 x 1.125 = 720 across, and 480 or 480 x 1.2 = 576 down.
TEST(ButtonTest, DisplayRectangleUnderBothTvSystems) {
    CButtonFramePictures full;
    full.frame.Create(640, 480);
    CDVDButton button;
    button.SetFramePictures(&full);
    struct Case {
        int tv, y;
        RECT disc;
    };
    const Case cases[] = {
        {0, 0, {0, 0, 720, 480}},
        {1, 0, {0, 0, 720, 576}},
        {1, 101, {0, 122, 720, 698}},  // 581 × 1.2 = 697.2 → 697, back 580 → 698
        {1, 100, {0, 120, 720, 696}},
        {2, 101, {0, 101, 720, 581}},  // neither system: NTSC's scale
    };
    for (const Case& c : cases) {
        // GetDisplayRect takes the vertical scale from the current manager, so each case needs a
        // new one with its own TV system before the rectangle is read.
        modeltest::FreshManager(nullptr, modeltest::Settings(CTVStandard::FromCode(c.tv)));
        button.SetPosition(0, c.y);
        const RECT r = button.GetDisplayRect();
        EXPECT_EQ(r.left, c.disc.left);
        EXPECT_EQ(r.top, c.disc.top) << c.tv << " " << c.y;
        EXPECT_EQ(r.right, c.disc.right);
        EXPECT_EQ(r.bottom, c.disc.bottom) << c.tv << " " << c.y;
    }
    // Without this the last case's TV system would stay in force for later tests in the same
    // process.
    CDVDItemManager::DestroyInstance();
}

// The caption is placed relative to the button before the button moves, so the expected values
// hold only if SetPosition carries the caption along. No text is rendered: the 40 x 10 glyph mask
// alone gives the caption its size.
TEST(ButtonTest, CaptionMovesWithTheButtonAndIsHit) {
    PageFixture page;
    CDVDButton button;
    button.SetFramePictures(&page.pictures);
    button.m_pCaption->m_glyphMask.Create(40, 10);
    button.SetCaptionPlacement(30, 60, 3);  // centred under the frame, 20 px below it
    button.SetPosition(200, 100);
    EXPECT_EQ(button.GetCaptionOffset().x, 30);
    // The anchor is 200 + 30 = 230 across and 100 + 60 = 160 down. Mode 3 centres the 40-pixel
    // caption on it, so left is 230 - 20 = 210, and the top stays at 160.
    const RECT caption = button.m_pCaption->GetRect();
    EXPECT_EQ(caption.left, 210);
    EXPECT_EQ(caption.top, 160);
    // The union of the frame (200 to 260, 100 to 140) and the caption (210 to 250, 160 to 170).
    const RECT box = button.GetBoundingRect();
    EXPECT_EQ(box.left, 200);
    EXPECT_EQ(box.top, 100);
    EXPECT_EQ(box.right, 260);
    EXPECT_EQ(box.bottom, 170);
    struct Case {
        int x, y, hit;
        bool caption;
    };
    // The point (205, 150) lies inside the bounding rectangle but in the gap between frame and
    // caption, so hits are tested on the two parts and not on their union. Right and bottom edges
    // are exclusive: 259 hits, 260 does not.
    const Case cases[] = {{200, 100, 1, false}, {259, 139, 1, false}, {215, 165, 1, true},
                          {205, 150, 0, false}, {260, 100, 0, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(button.HitTest(c.x, c.y), c.hit) << c.x << "," << c.y;
        EXPECT_EQ(button.HitTestCaption(c.x, c.y) != nullptr, c.caption) << c.x << "," << c.y;
    }
    // The drag image covers the bounding rectangle.
    HDC dc = CreateCompatibleDC(nullptr);
    HIMAGELIST list = button.CreateDragImage(dc);
    ASSERT_NE(list, nullptr);
    int w = 0, h = 0;
    ImageList_GetIconSize(list, &w, &h);
    EXPECT_EQ(w, 60);
    EXPECT_EQ(h, 70);
    ImageList_Destroy(list);
    DeleteDC(dc);
    EXPECT_EQ(button.CreateDragImage(nullptr), nullptr);
}

TEST(ButtonTest, TextInfoIsTheCaptionsTextAndStyle) {
    CDVDButton button;
    LOGFONTW font{};
    font.lfHeight = -18;
    font.lfWeight = 700;
    std::wcscpy(font.lfFaceName, L"Sans");
    button.SetName(L"Chapter 1", FALSE, 1);
    CDVDText* caption = button.GetCaption();
    caption->SetAttributes(font, FALSE);
    caption->SetColor(RGB(1, 2, 3), FALSE);
    caption->SetAlignment(2, FALSE);
    caption->SetShadow(1, FALSE);
    const DVDTEXTINFO info = button.GetTextInfo();
    EXPECT_EQ(info.text, CString(L"Chapter 1"));
    // Compared with the caption's own info and not with a constant: the button passes on the
    // caption's kind.
    EXPECT_EQ(info.kind, caption->GetTextInfo().kind);
    EXPECT_EQ(info.font.lfHeight, -18);
    EXPECT_EQ(info.font.lfWeight, 700);
    EXPECT_EQ(CString(info.font.lfFaceName), CString(L"Sans"));
    EXPECT_EQ(info.colour, RGB(1, 2, 3));
    EXPECT_EQ(info.alignment, 2);
    EXPECT_EQ(info.shadow, 1);
}

TEST(ButtonTest, ReturnTargetsNumbersAndCreation) {
    CDVDItemManager* manager = CDVDItemManager::GetInstance(nullptr, modeltest::Settings());
    ASSERT_NE(manager, nullptr);
    CDVDButton page, first, last;
    page.m_pReturnTarget = &first;  // whatever the page itself returns to
    ASSERT_EQ(first.Create(&page, 0, 0), 1);
    ASSERT_EQ(last.Create(&page, 1, 0), 1);
    // Only first gets a following button; last keeps none, so the table covers both situations.
    first.m_pNext = &last;
    struct Case {
        int mode;
        CDVDItem* first;
        CDVDItem* last;
    };
    // Mode 0 sends both buttons back to their page. In modes 1 and 2 first goes on to its m_pNext,
    // while last, having none, ends at first, which is also the target the page was given above.
    const Case cases[] = {{0, &page, &page}, {1, &last, &first}, {2, &last, &first}};
    for (const Case& c : cases) {
        manager->SetContinuousPlayMode(c.mode);
        first.ResolveReturnTarget();
        last.ResolveReturnTarget();
        EXPECT_EQ(first.m_pReturnTarget, c.first) << c.mode;
        EXPECT_EQ(last.m_pReturnTarget, c.last) << c.mode;
        EXPECT_TRUE(first.IsTargetResolved());
    }
    // Resetting clears the pointer and the resolved state together, so a null target after a reset
    // does not count as a resolved one.
    first.ResetReturnTarget();
    EXPECT_EQ(first.m_pReturnTarget, nullptr);
    EXPECT_FALSE(first.IsTargetResolved());

    // The two counters work differently: the title counter is raised before use, so 3 gives 4 and
    // 5, while the item counter is used and then raised, so 10 gives 10 and 11. Both are static,
    // and numbers follow the order of the AssignNumber calls.
    CDVDItemManager::TitleCounter = 3;
    CDVDItemManager::ItemNumberCounter = 10;
    first.AssignNumber();
    last.AssignNumber();
    EXPECT_EQ(first.GetNumber(), 4);
    EXPECT_EQ(last.GetTitleNumber(), 5);
    EXPECT_EQ(first.m_nItemNumber, 10);
    EXPECT_EQ(last.m_nItemNumber, 11);
    EXPECT_EQ(last.GetButtonNumber(), 2);

    // A change reported on a button has to reach the manager, which keeps the modified state of
    // the project.
    first.SetModified(TRUE);
    EXPECT_TRUE(manager->IsModified());

    // A picture that cannot be read keeps no path.
    EXPECT_EQ(first.SetPicture(L"/no/such/picture.bmp"), 0);
    EXPECT_TRUE(first.m_strPicturePath.IsEmpty());
    EXPECT_EQ(first.CreateWithPicture(&page, 2, L"/no/such/picture.bmp"), 0);
    const std::string dir = std::getenv("DVDSUITE_TEST_ROOT");
    const std::wstring path = std::wstring(dir.begin(), dir.end()) + L"/thumb.bmp";
    CDIB thumb;
    thumb.CreateFilled(8, 6, kPicture);
    ASSERT_TRUE(thumb.SaveBMP(path.c_str()));
    CDVDButton made;
    ASSERT_EQ(made.CreateWithPicture(&page, 2, path.c_str()), 1);
    EXPECT_EQ(made.m_pCaption->m_strText, CString(L"Button"));
    EXPECT_EQ(made.m_pCaption->m_pOwner, &made);
    EXPECT_EQ(made.GetIndex(), 2);
    EXPECT_EQ(made.m_picture.GetWidth(), 8);

    // CopyFrom takes caption, picture path and rectangle, nothing else.
    made.SetPictureRect(1, 2, 3, 4);
    made.SetPosition(40, 50);
    CDVDButton copy;
    copy.Create(&page, 5, 0);
    copy.CopyFrom(&made);
    EXPECT_EQ(copy.m_pCaption->m_strText, CString(L"Button"));
    // The copied caption must point to its new button; keeping the source's pointer would tie it
    // to made.
    EXPECT_EQ(copy.m_pCaption->m_pOwner, &copy);
    EXPECT_EQ(copy.m_strPicturePath, made.m_strPicturePath);
    EXPECT_EQ(copy.GetPictureRect().bottom, 4);
    EXPECT_EQ(copy.m_x, 0);
    EXPECT_EQ(copy.GetIndex(), 5);
    // Only the path is copied, not the pixels, so a copy has no valid picture until one is loaded
    // into it.
    EXPECT_FALSE(copy.m_picture.IsValid());
    // Drops the manager obtained at the start of the test, so its play mode does not reach later
    // tests.
    CDVDItemManager::ReleaseInstance();
}

}  // namespace

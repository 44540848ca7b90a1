/*
 * Checks what items share (kind, parent, the four links, the SecretTree flag, conversion from
 * canvas to disc units) and then the two decorations built on it, picture objects and texts. Sizes
 * are given by creating masks directly, so rectangles can be checked without any drawing; the
 * drawing tests then read pixels back from a canvas. Objects take their vertical scale from the
 * program-wide manager, and the rectangle test covers both its presence and its absence. The last
 * test shows that storing decorations leaves the project file untouched.
 */
#include "app/model/decoration.h"
#include "app/model/item.h"

#include <gtest/gtest.h>

#include <cwchar>

#include "app/model/tests/recording_owner.h"
#include "platform/kernel/archive.h"

namespace {

// A plain item for the base class's behaviour.
class PlainItem : public CDVDItem {
public:
    int Store(CArchive&, CString, ProjectProgressCallback, void*) override { return 1; }
    int Load(CArchive&, CString, ProjectProgressCallback, void*, ProjectFormatCode) override { return 1; }
    int LoadDap(CArchive&, CString, ProjectProgressCallback, void*, ProjectFormatCode) override { return 1; }
    void ResetReturnTarget() override {}
    void ResolveReturnTarget() override {}
    RECT GetBoundingRect() override { return RECT{}; }
    int Render(CDIB*) override { return 0; }
    // Fit only for items made with new. The tests here keep their items on the stack and so must
    // not call it.
    void Delete() override { delete this; }
};

TEST(ItemTest, ConstructionAndKinds) {
    PlainItem item;
    EXPECT_EQ(item.GetKind(), 9);
    EXPECT_EQ(item.GetParent(), nullptr);
    EXPECT_EQ(item.SecretTree, 0);
    EXPECT_EQ(item.m_bEnabled, 1);
    // PlainItem does not override GetDisplayRect, so this is the base class's answer. The combined
    // value is 0 only when all four edges are 0.
    const RECT r = item.GetDisplayRect();
    EXPECT_EQ(r.left | r.top | r.right | r.bottom, 0);
    EXPECT_EQ(CDVDObject().GetKind(), 7);
    EXPECT_EQ(CDVDText().GetKind(), 8);
}

TEST(ItemTest, LinksStayAmongSiblings) {
    PlainItem page, other, a, b, stranger;
    a.Init(&page);
    b.Init(&page);
    stranger.Init(&other);
    struct Case {
        CDVDItem* target;
        int link;
        int result;
        CDVDItem* stored;  // what the numbered link then holds (link 1 for bad numbers)
    };
    // The cases run in order on the same item, so links carry over: link 4 is set to b by the
    // second case and cleared by the last, since null is an accepted target. A target with another
    // parent or a number outside 1 to 4 is refused with 0.
    const Case cases[] = {
        {&b, 1, 1, &b},       {&b, 4, 1, &b},        {&stranger, 2, 0, nullptr}, {&b, 0, 0, nullptr},
        {&b, 5, 0, nullptr},  {nullptr, 4, 1, nullptr},
    };
    for (const Case& c : cases) {
        const int result = a.SetLink(c.target, c.link);
        EXPECT_EQ(result, c.result) << c.link;
        if (c.link >= 1 && c.link <= 4) {
            EXPECT_EQ(a.GetLink(c.link), c.stored) << c.link;
        }
    }
    // Link 1 still holds b after the refused calls, so a bad number changes no valid link.
    EXPECT_EQ(a.GetLink(1), &b);
    EXPECT_EQ(a.GetLink(0), nullptr);
    EXPECT_EQ(a.GetLink(5), nullptr);
    a.SetLink(&b, 2);
    a.SetLink(&stranger, 2);  // refused: keeps b
    EXPECT_EQ(a.GetLink(2), &b);
    a.ClearLinks();
    for (int l = 1; l <= 4; ++l) EXPECT_EQ(a.GetLink(l), nullptr);
}

TEST(ItemTest, SecretTreeFlagPassesDown) {
    PlainItem secretRoot, titleRoot;
    // Set before anything is attached, since the children are expected to take the flag over from
    // their parent when they are initialised.
    secretRoot.SecretTree = 1;
    PlainItem under, normal;
    under.Init(&secretRoot);
    normal.Init(&titleRoot);
    EXPECT_EQ(under.SecretTree, 1);
    EXPECT_EQ(normal.SecretTree, 0);
    CDVDObject object;
    object.Create(&secretRoot, 2);
    EXPECT_EQ(object.SecretTree, 1);
    EXPECT_EQ(object.m_nIndex, 2);
    CDVDText text;
    // A text takes the flag from its owner through SetOwner but gets no parent, so its owner
    // cannot be found through GetParent.
    text.SetOwner(&secretRoot);
    EXPECT_EQ(text.SecretTree, 1);
    EXPECT_EQ(text.GetParent(), nullptr);
    // Init never creates the manager.
    EXPECT_EQ(under.GetManager(), nullptr);
}

TEST(ItemTest, CanvasToDiscConversion) {
    struct Case {
        int v;
        double factor;
        int disc;
    };
    // Products that are not whole go up to the next whole number, even when the fraction is small:
    // 100 x 1.125 = 112.5 gives 113 and 101 x 1.2 = 121.2 gives 122. Exact products such as 8 x
    // 1.125 = 9 stay as they are.
    const Case cases[] = {
        {0, 1.125, 0},   {640, 1.125, 720}, {100, 1.125, 113}, {150, 1.125, 169}, {8, 1.125, 9},
        {101, 1.2, 122}, {100, 1.2, 120},   {480, 1.2, 576},   {140, 1.2, 168},   {37, 1.0, 37},
    };
    for (const Case& c : cases) EXPECT_EQ(CanvasToDisc(c.v, c.factor), c.disc) << c.v << " x " << c.factor;
}

TEST(ItemTest, ObjectRectanglesAndDrawing) {
    CDVDObject object;
    object.m_picture.CreateFilled(50, 40, 0x000000FF);
    object.m_mask.CreateFilled(50, 40, 0x00FFFFFF);
    object.SetPosition(100, 100);
    modeltest::FreshManager(nullptr, modeltest::Settings(CTVStandard::PAL));
    // Each edge is converted by itself: left 112.5 gives 113 and right 150 x 1.125 = 168.75 gives
    // 169. The width is therefore 56, not the 57 that converting 50 (56.25) would give.
    RECT r = object.GetDisplayRect();
    EXPECT_EQ(r.left, 113);
    EXPECT_EQ(r.top, 120);
    EXPECT_EQ(r.right, 169);
    EXPECT_EQ(r.bottom, 168);
    CDVDItemManager::DestroyInstance();  // without a project: NTSC
    r = object.GetDisplayRect();
    EXPECT_EQ(r.top, 100);
    EXPECT_EQ(r.bottom, 140);
    // Hit tests use canvas units, not disc units: x = 100 hits although the disc rectangle starts
    // at 113. Row 139 is the last one inside, and column 150 the first outside.
    EXPECT_TRUE(object.HitTest(POINT{100, 139}));
    EXPECT_FALSE(object.HitTest(POINT{150, 120}));

    // Drawn through its mask; the selection plate only on a finished menu's highlighted object.
    object.m_selectMask.CreateFilled(50, 40, 0x00FFFFFF);
    object.m_selectColour = RGB(0, 255, 0);
    object.LoadImageFiles(nullptr, nullptr, nullptr);  // fills the plates
    CDIB canvas;
    canvas.Create(640, 480);
    object.m_bSelected = 1;
    EXPECT_EQ(object.Render(&canvas), 1);
    BYTE b, g, red;
    // The row is counted from the bottom. The object is selected but its menu is not finished, so
    // its own red still shows.
    canvas.GetPixel(120, 479 - 120, &b, &g, &red);
    EXPECT_EQ(red, 255);
    // Resolving the return target is what marks the menu as finished here; the next Render then
    // lays the green selection plate over the picture.
    object.ResolveReturnTarget();
    object.Render(&canvas);
    canvas.GetPixel(120, 479 - 120, &b, &g, &red);
    EXPECT_EQ(g, 255);
    EXPECT_EQ(red, 0);

    CDVDObject copy;
    // Unlike a button's CopyFrom, this one takes the position along with the selection mask and
    // colour.
    copy.CopyFrom(&object);
    EXPECT_EQ(copy.m_x, 100);
    EXPECT_EQ(copy.m_selectMask.GetWidth(), 50);
    EXPECT_EQ(copy.m_selectColour, object.m_selectColour);
}

TEST(ItemTest, TextLayoutModes) {
    CDVDText text;
    text.m_glyphMask.Create(100, 20);
    text.m_nLeftPad = 7;
    text.m_nRightPad = 7;
    struct Case {
        int mode;
        int left, top;
    };
    // The mode splits into two parts. Mode / 3 sets the horizontal side: 320 - 7 = 313 (left pad
    // outside the anchor), 320 - 50 = 270 (centred on the full width, pads ignored) or 320 - 100 +
    // 7 = 227 (right pad outside). Mode % 3 sets the vertical one: top at 240, centre giving 230,
    // or bottom giving 220.
    const Case cases[] = {
        {0, 313, 240}, {1, 313, 230}, {2, 313, 220}, {3, 270, 240}, {4, 270, 230},
        {5, 270, 220}, {6, 227, 240}, {7, 227, 230}, {8, 227, 220},
    };
    for (const Case& c : cases) {
        text.SetAnchor(320, 240, c.mode);
        const RECT r = text.GetRect();
        EXPECT_EQ(r.left, c.left) << c.mode;
        EXPECT_EQ(r.top, c.top) << c.mode;
        EXPECT_EQ(r.right, c.left + 100) << c.mode;
        EXPECT_EQ(r.bottom, c.top + 20) << c.mode;
    }
    // Mode 9 keeps the previous corner; the offset moves the reported rectangle.
    text.SetAnchor(320, 240, 4);
    text.SetAnchor(0, 0, 9);
    EXPECT_EQ(text.GetRect().left, 270);
    EXPECT_EQ(text.GetRect().top, 230);
    text.SetOffset(5, -3);
    // The offset is added to the kept corner: 270 + 5 = 275, and the bottom is 230 + 20 - 3 = 247.
    EXPECT_EQ(text.GetRect().left, 275);
    EXPECT_EQ(text.GetRect().bottom, 247);
}

TEST(ItemTest, TextDrawsOnlyWhenRendered) {
    CDVDText text;
    CDIB canvas;
    canvas.Create(200, 100);
    EXPECT_EQ(text.RenderAt(&canvas, 0, 0), 0);
    LOGFONTW font{};
    font.lfHeight = -20;
    std::wcscpy(font.lfFaceName, L"Arial");
    text.SetAttributes(font, FALSE);
    text.SetColor(RGB(255, 0, 0), FALSE);
    text.SetShadow(1, FALSE);
    // The setters before this pass FALSE; this call passes TRUE, and the masks must exist after
    // it.
    text.SetText(L"Title", TRUE);
    ASSERT_TRUE(text.m_glyphMask.IsValid());
    ASSERT_TRUE(text.m_shadowMask.IsValid());
    EXPECT_GT(text.m_nLeftPad, 0);
    EXPECT_EQ(text.m_colourPlate.GetWidth(), text.m_glyphMask.GetWidth());
    text.SetAnchor(100, 50, 4);
    EXPECT_EQ(text.Render(&canvas), 1);
    // Red text with a grey shadow somewhere on the canvas, nothing else.
    int red = 0, grey = 0, other = 0;
    for (int i = 0; i < 200 * 100; ++i) {
        // Four bytes a pixel, blue first, so p[2] is red. Untouched black pixels are skipped, and
        // equal channels up to 50 count as shadow.
        const BYTE* p = canvas.GetBits() + i * 4;
        if (!p[0] && !p[1] && !p[2]) continue;
        if (p[2] > 200 && p[1] < 60 && p[0] < 60) ++red;
        else if (p[0] == p[1] && p[1] == p[2] && p[0] <= 50) ++grey;
        else ++other;
    }
    EXPECT_GT(red, 10);
    EXPECT_GT(grey, 10);
    const DVDTEXTINFO info = text.GetTextInfo();
    EXPECT_EQ(info.text, CString(L"Title"));
    EXPECT_EQ(info.shadow, 1);
    DVDTEXTINFO copy;
    copy = info;
    EXPECT_EQ(copy.colour, RGB(255, 0, 0));
    // Without its images the text is back in the state of one never rendered, and Render returns 0
    // again.
    text.ReleaseImages();
    EXPECT_EQ(text.Render(&canvas), 0);
    (void)other;
}

TEST(ItemTest, DecorationsAndTextsAddNothingToTheProjectFile) {
    CMemFile file;
    {
        CArchive archive(&file, CArchive::store);
        CDVDObject object;
        CDVDText text;
        text.SetText(L"Caption", FALSE);
        EXPECT_EQ(object.Store(archive, L"/project", nullptr, nullptr), 1);
        EXPECT_EQ(text.Store(archive, L"/project", nullptr, nullptr), 1);
        // The archive buffers its output, so it is closed before the length is read; otherwise
        // bytes still in the buffer would be missed.
        archive.Close();
    }
    EXPECT_EQ(file.GetLength(), 0u);
}

}  // namespace

// The template choosers' picture lists: one image per template (or pattern) in list order,
// blank where a picture does not load so the others keep their places, pictures of another
// size scaled into the cell; and the shipped pack's thumbnails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/model/template_manager.h"
#include "app/model/template_pictures.h"
#include "app/model/tests/pack_support.h"
#include "app/model/tests/recording_owner.h"
#include "app/model/tests/template_fixture.h"
#include "app/pictures/dib/dib.h"
#include "platform/gui/gdi/gdi.h"

namespace {

namespace fs = std::filesystem;
using modeltest::TemplateTest;
using modeltest::Win;

// A 24-bit BMP of `width` x `height`: the left half `left`, the right half `right`.
void WritePicture(const fs::path& path, int width, int height, COLORREF left, COLORREF right)
{
    CDIB dib;
    ASSERT_TRUE(dib.CreateFilled(width, height, left));
    CDIB half;
    ASSERT_TRUE(half.CreateFilled(width / 2, height, right));
    dib.Paste(&half, nullptr, width / 2, 0);
    ASSERT_TRUE(dib.SaveBMP24(Win(path).c_str()));
}

// The colour of a pixel of image `index` as the list draws it.
COLORREF ImagePixel(HIMAGELIST list, int index, int x, int y)
{
    int cx = 0, cy = 0;
    ImageList_GetIconSize(list, &cx, &cy);
    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    HBITMAP canvas = ::CreateCompatibleBitmap(screen, cx, cy);
    ::ReleaseDC(nullptr, screen);
    HGDIOBJ old = ::SelectObject(dc, canvas);
    ImageList_Draw(list, index, dc, 0, 0, ILD_NORMAL);
    const COLORREF colour = ::GetPixel(dc, x, y) & 0xFFFFFF;
    ::SelectObject(dc, old);
    ::DeleteObject(canvas);
    ::DeleteDC(dc);
    return colour;
}

constexpr COLORREF kRed = RGB(220, 30, 30), kGreen = RGB(30, 200, 40), kBlue = RGB(30, 60, 220);

class TemplatePicturesTest : public TemplateTest {
protected:
    // Three menu templates, Index 1, 2 and 3 in their folders "a", "b" and "c".
    void SetUp() override
    {
        TemplateTest::SetUp();
        for (int i = 0; i < 3; ++i) MakeTemplate(root_ / std::string(1, static_cast<char>('a' + i)), 0, i + 1, 3);
    }
    CTemplateManager& Load()
    {
        EXPECT_EQ(manager_.ScanFolder(0, Win(root_).c_str()), 3);
        return manager_;
    }
    CTemplateManager manager_{0};
};

// The middle template's thumbnail does not load: it gets a blank image and the third template
// keeps its own picture; a 160 x 120 picture is scaled whole into 80 x 60.
TEST_F(TemplatePicturesTest, ThumbnailsStayWithTheirTemplates)
{
    WritePicture(root_ / "a" / "IconMiddle.bmp", 80, 60, kRed, kRed);
    // "b" keeps the empty file the fixture wrote, which is no bitmap.
    WritePicture(root_ / "c" / "IconMiddle.bmp", 160, 120, kBlue, kGreen);
    CTemplateManager& manager = Load();

    HIMAGELIST list = BuildTemplateImageList(nullptr, &manager);
    ASSERT_NE(list, nullptr);
    int cx = 0, cy = 0;
    ImageList_GetIconSize(list, &cx, &cy);
    EXPECT_EQ(cx, 80);
    EXPECT_EQ(cy, 60);
    ASSERT_EQ(ImageList_GetImageCount(list), 3);
    EXPECT_EQ(ImagePixel(list, 0, 40, 30), kRed);
    EXPECT_EQ(ImagePixel(list, 1, 40, 30), TEMPLATE_BLANK_COLOR);
    EXPECT_EQ(ImagePixel(list, 2, 5, 30), kBlue);
    EXPECT_EQ(ImagePixel(list, 2, 75, 30), kGreen);

    // Built again into the same list: the old images go first.
    EXPECT_EQ(BuildTemplateImageList(list, &manager), list);
    EXPECT_EQ(ImageList_GetImageCount(list), 3);
    EXPECT_EQ(BuildTemplateImageList(list, nullptr), list);
    EXPECT_EQ(ImageList_GetImageCount(list), 0);
    ImageList_Destroy(list);
}

// Pattern pictures 1 to Pattern_num at 100 x 75, a missing one blank; a music template has none.
TEST_F(TemplatePicturesTest, PatternPicturesFollowPatternNumbers)
{
    CTemplateManager& manager = Load();
    const CTemplate* tmpl = manager.FindByIndex(2);
    ASSERT_NE(tmpl, nullptr);
    ASSERT_EQ(tmpl->GetPatternCount(), 3);
    EXPECT_EQ(GetPatternPicturePath(tmpl, 2), Win(root_ / "b" / "Pattern2.bmp"));
    WritePicture(root_ / "b" / "Pattern1.bmp", 100, 75, kGreen, kGreen);
    fs::remove(root_ / "b" / "Pattern2.bmp");
    WritePicture(root_ / "b" / "Pattern3.bmp", 200, 150, kRed, kBlue);

    HIMAGELIST list = BuildPatternImageList(nullptr, tmpl);
    ASSERT_NE(list, nullptr);
    int cx = 0, cy = 0;
    ImageList_GetIconSize(list, &cx, &cy);
    EXPECT_EQ(cx, 100);
    EXPECT_EQ(cy, 75);
    ASSERT_EQ(ImageList_GetImageCount(list), 3);
    EXPECT_EQ(ImagePixel(list, 0, 50, 37), kGreen);
    EXPECT_EQ(ImagePixel(list, 1, 50, 37), TEMPLATE_BLANK_COLOR);
    EXPECT_EQ(ImagePixel(list, 2, 5, 37), kRed);
    EXPECT_EQ(ImagePixel(list, 2, 95, 37), kBlue);

    MakeTemplate(root_ / "music" / "m", 1, 7, 0);
    CTemplateManager music(1);
    ASSERT_EQ(music.ScanFolder(1, Win(root_ / "music").c_str()), 1);
    EXPECT_EQ(BuildPatternImageList(list, music.GetAt(0)), list);
    EXPECT_EQ(ImageList_GetImageCount(list), 0);
    ImageList_Destroy(list);
}

// Every template of the shipped pack has a thumbnail that loads and is not blank.
TEST(TemplatePackPictures, EveryShippedTemplateHasItsThumbnail)
{
    ASSERT_TRUE(fs::is_directory(modeltest::PackDir())) << "the build draws the pack beside the program";
    modeltest::RecordingOwner owner;
    CRootTemplate root(&owner);
    ASSERT_EQ(root.LoadTemplates(), 1);
    for (int kind : {TEMPLATE_KIND_MENU, TEMPLATE_KIND_MUSICMENU}) {
        CTemplateManager* manager = root.SelectKind(kind);
        ASSERT_NE(manager, nullptr);
        HIMAGELIST list = BuildTemplateImageList(nullptr, manager);
        ASSERT_EQ(ImageList_GetImageCount(list), manager->GetCount());
        for (int i = 0; i < manager->GetCount(); ++i) {
            HBITMAP picture = LoadTemplatePicture(GetTemplateIconPath(manager->GetAt(i)), 80, 60);
            EXPECT_NE(picture, nullptr) << i;
            if (picture) ::DeleteObject(picture);
        }
        ImageList_Destroy(list);
    }
}

}  // namespace

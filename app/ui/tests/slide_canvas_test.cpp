// The slide canvas on a real slide show (the current slide placed by the TV system, the safe
// area in XOR, caption editing with Escape and with a click elsewhere) and the video window's
// still frame in the picture area of each TV system.
#include "app/model/slide.h"
#include "app/ui/slide_edit_ctrl.h"
#include "app/ui/tests/views_test_support.h"

using namespace viewtest;

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;

class SlideCanvasTest : public ProjectTest {
protected:
    void SetUp() override
    {
        ProjectTest::SetUp();
        show_ = manager_->GetTitleRoot()->AddSlideShow();
        ASSERT_NE(show_, nullptr);
        ASSERT_TRUE(canvas_.Create(RECT{0, 0, 640, 480}, &host_));
    }
    void TearDown() override
    {
        canvas_.DestroyWindow();
        ProjectTest::TearDown();
    }
    uint32_t Pixel(int x, int y)
    {
        Pump();
        return gt::ClientPixel(canvas_.m_hWnd, x, y);
    }
    CDVDSlide* show_ = nullptr;
    CSlideEditCtrl canvas_;
};

TEST_F(SlideCanvasTest, ShowsTheCurrentSlideOrWhiteWithTheSafeArea)
{
    EXPECT_EQ(Pixel(320, 240), kWhite);  // no slide show
    canvas_.SetSlideShow(show_);
    canvas_.Invalidate();
    EXPECT_EQ(Pixel(320, 240), kWhite);  // a show without a current picture
    manager_->m_bShowSafeArea = TRUE;
    canvas_.Invalidate();
    // The pen is COLORREF 0xFFFF00 (cyan); white XOR cyan is red (pixels read as 0xRRGGBB).
    EXPECT_EQ(Pixel(40, 40), 0xFF0000u);
    EXPECT_EQ(Pixel(599, 300), 0xFF0000u);
    EXPECT_EQ(Pixel(41, 41), kWhite);

    ASSERT_EQ(show_->AddSlide(Picture("red.bmp", 320, 240, RGB(220, 30, 30))), 0);
    show_->SetSelectedFitMode(3);  // stretched over the whole picture
    show_->SelectSlide(0, TRUE);
    canvas_.Invalidate();
    const uint32_t red = Pixel(320, 240);
    EXPECT_GT(red >> 16, 0xC0u);
    EXPECT_LT((red >> 8) & 0xFF, 0x40u);
    EXPECT_LT(red & 0xFF, 0x40u);
    EXPECT_EQ(Pixel(2, 2), red);  // the whole 640 x 480 under NTSC
    EXPECT_EQ(Pixel(40, 40), red ^ 0x00FFFFu);
    SavePng(host_.m_hWnd, "slide_canvas.png");
    canvas_.m_bSuspended = TRUE;
    show_->m_preview.Free();
    canvas_.Invalidate();
    EXPECT_EQ(Pixel(320, 240), red);  // suspended: nothing is painted over the last picture
}

TEST_F(SlideCanvasTest, CaptionEditsCommitOnAClickElsewhereAndEscapePutsTheOldCaptionBack)
{
    for (int i = 0; i < 3; ++i) ASSERT_EQ(show_->AddSlide(Picture("s" + std::to_string(i) + ".bmp", 320, 240, RGB(30, 60, 90 + 40 * i))), i);
    show_->DeselectAllSlides();
    show_->SelectSlide(1, FALSE);
    show_->SelectSlide(0, TRUE);  // slides 0 and 1 selected, 0 current
    canvas_.SetSlideShow(show_);
    const CString before = show_->GetSlide(0)->GetCaptionInfo().text;
    ASSERT_FALSE(before.IsEmpty());
    const RECT caption = show_->m_pCaptionRenderer->GetRect();
    const POINT at = ToScreen(canvas_.m_hWnd, (caption.left + caption.right) / 2, (caption.top + caption.bottom) / 2);

    gt::Click(at.x, at.y);
    ASSERT_TRUE(canvas_.GetEditBox().IsWindowVisible());
    EXPECT_EQ(canvas_.GetEditText(), before);
    EXPECT_TRUE(show_->GetSlide(0)->GetCaptionInfo().text.IsEmpty());
    gt::TypeText(L"Sunset");
    Pump();
    SavePng(host_.m_hWnd, "slide_canvas_caption.png");
    Key(VK_ESCAPE);
    EXPECT_FALSE(canvas_.GetEditBox().IsWindowVisible());
    EXPECT_EQ(show_->GetSlide(0)->GetCaptionInfo().text, before);

    manager_->SetModified(FALSE);
    gt::PumpFor(::GetDoubleClickTime() + 50);
    gt::Click(at.x, at.y);
    ASSERT_TRUE(canvas_.GetEditBox().IsWindowVisible());
    gt::TypeText(L"Harbour");
    const POINT away = ToScreen(canvas_.m_hWnd, 600, 20);
    gt::Click(away.x, away.y);
    EXPECT_FALSE(canvas_.GetEditBox().IsWindowVisible());
    EXPECT_EQ(std::wstring(show_->GetSlide(0)->GetCaptionInfo().text.GetString()), L"Harbour");
    EXPECT_EQ(std::wstring(show_->GetSlide(1)->GetCaptionInfo().text.GetString()), L"Harbour");  // every selected slide
    EXPECT_NE(std::wstring(show_->GetSlide(2)->GetCaptionInfo().text.GetString()), L"Harbour");
    EXPECT_TRUE(manager_->IsModified());
}

class VideoWindowTest : public ProjectTest {};

TEST_F(VideoWindowTest, StillFrameFillsThePictureAreaOfTheTvSystem)
{
    CVideoWindow video;
    ASSERT_TRUE(video.Create(RECT{0, 0, 640, 480}, &host_));
    auto pixel = [&](int x, int y) {
        video.Invalidate();
        Pump();
        return gt::ClientPixel(video.m_hWnd, x, y);
    };
    EXPECT_EQ(pixel(320, 240), kWhite);  // no frame: plain white
    CDIB frame;
    frame.CreateFilled(720, 480, RGB(10, 20, 200));
    video.SetFrame(frame);
    ASSERT_NE(video.GetFrame(), nullptr);
    struct Case {
        CTVStandard tv;
        POINT inside, outside;
    } cases[] = {{CTVStandard::NTSC, {320, 27}, {320, 26}}, {CTVStandard::NTSC, {320, 452}, {320, 453}},
                 {CTVStandard::PAL, {20, 240}, {19, 240}}, {CTVStandard::PAL, {619, 240}, {620, 240}}};
    for (const Case& c : cases) {
        manager_->SetSettings(modeltest::Settings(c.tv));
        EXPECT_EQ(pixel(c.inside.x, c.inside.y), 0x0A14C8u) << c.inside.x << "," << c.inside.y;
        EXPECT_EQ(pixel(c.outside.x, c.outside.y), kWhite) << c.outside.x << "," << c.outside.y;
    }
    manager_->SetSettings(modeltest::Settings(CTVStandard::NTSC));
    video.Invalidate();
    SavePng(host_.m_hWnd, "video_window.png");
    video.ClearFrame();
    EXPECT_EQ(pixel(320, 240), kWhite);
    video.DestroyWindow();
}

}  // namespace

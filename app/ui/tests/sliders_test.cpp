// The movie and plain sliders driven with the platform's test input: page steps while the
// button is held beside the thumb, drags clamped at the ends, the selection drawing and the
// WM_HSCROLL codes each event reports.
#include <gtest/gtest.h>

#include <vector>

#include "app/ui/sliders.h"
#include "app/ui/tests/ui_test_support.h"

namespace test = plat::gui::test;

namespace {

class CScrollParent : public CWnd {
public:
    std::vector<UINT> codes;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_HSCROLL)
            codes.push_back(LOWORD(wParam));
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// A slider whose pauses between page steps are counted instead of waited; after `releaseAfter`
// pauses the mouse button is released.
template <class Base>
class CTestSlider : public Base {
public:
    std::vector<DWORD> pauses;
    std::vector<int> positions;
    size_t releaseAfter = 12;

protected:
    void Pause(DWORD ms) override
    {
        pauses.push_back(ms);
        positions.push_back(this->GetPos());
        if (pauses.size() == releaseAfter)
            plat::gui::InputMouseButton(plat::gui::MouseButton::Left, false);
    }
};

struct Kind {
    const char* name;
    bool movie;
    DWORD pause;
    UINT leftCode;   // reported after each step to the left
    UINT rightCode;  // ... to the right
    UINT releaseCode;
};
const Kind kKinds[] = {{"movie", true, 100, SB_ENDSCROLL, SB_ENDSCROLL, SB_ENDSCROLL},
                       {"plain", false, 300, SB_PAGELEFT, SB_PAGERIGHT, SB_THUMBPOSITION}};

class SliderFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(parent.CreateEx(0, static_cast<LPCWSTR>(nullptr), L"Sliders", WS_POPUP | WS_VISIBLE, 0, 0, 400,
                                    100, nullptr, nullptr));
    }
    void TearDown() override { parent.DestroyWindow(); }
    HWND MakeTrackbar(UINT id)
    {
        HWND h = CreateWindowExW(0, TRACKBAR_CLASSW, L"", WS_CHILD | WS_VISIBLE | TBS_NOTICKS | TBS_ENABLESELRANGE, 20,
                                 20, 320, 40, parent.m_hWnd, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)),
                                 nullptr, nullptr);
        return h;
    }
    template <class Slider>
    void Prepare(Slider& slider, UINT id)
    {
        ASSERT_TRUE(slider.SubclassWindow(MakeTrackbar(id)));
        slider.SetRange(0, 100, TRUE);
        slider.SetPageSize(10);
        slider.SetPos(50);
        test::PumpMessages();
    }
    // `check(slider, kind)` on a movie slider (control `id`) and then on a plain one (`id` + 1),
    // each with the program's bitmaps.
    template <class Check>
    void OnBothSliders(UINT id, Check check)
    {
        {
            SCOPED_TRACE("movie");
            CTestSlider<CMovieSlider> slider;
            Prepare(slider, id);
            slider.SetBitmaps(28314, 28320, 28318, 28321, 28319, 28325, 28315, 28316, 28317);
            check(slider, kKinds[0]);
            slider.DestroyWindow();
        }
        {
            SCOPED_TRACE("plain");
            CTestSlider<CNormalSlider> slider;
            Prepare(slider, id + 1);
            slider.SetBitmaps(28314, 28325, 28339, 28340, 15537);
            check(slider, kKinds[1]);
            slider.DestroyWindow();
        }
    }
    CScrollParent parent;
};

CRect Thumb(CSliderCtrl& slider)
{
    CRect r;
    slider.SendMessage(TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&r));
    return r;
}

// Holds the button at client x of the slider until the slider has paused 12 times.
template <class Slider>
void HoldAt(Slider& slider, int x)
{
    POINT pt{x, 20};
    slider.ClientToScreen(&pt);
    plat::gui::InputMouseMove(pt.x, pt.y);
    plat::gui::InputMouseButton(plat::gui::MouseButton::Left, true);
    test::PumpMessages();
}

template <class Slider>
void CheckPageSteps(SliderFixture* fixture, Slider& slider, CScrollParent& parent, const Kind& kind)
{
    (void)fixture;
    for (bool left : {true, false}) {
        SCOPED_TRACE(left ? "left" : "right");
        slider.SetPos(50);
        slider.pauses.clear();
        slider.positions.clear();
        parent.codes.clear();
        test::PumpMessages();
        int x = left ? 40 : 280;
        HoldAt(slider, x);
        ASSERT_EQ(slider.pauses.size(), slider.releaseAfter);
        for (DWORD p : slider.pauses)
            EXPECT_EQ(p, kind.pause);
        // Steps of one page until the thumb reaches the pointer, then nothing more.
        int steps = 0;
        int previous = 50;
        for (int pos : slider.positions) {
            if (pos != previous) {
                EXPECT_EQ(pos, previous + (left ? -10 : 10));
                ++steps;
            }
            previous = pos;
        }
        EXPECT_GE(steps, 2);
        EXPECT_LT(static_cast<size_t>(steps), slider.pauses.size());
        CRect thumb = Thumb(slider);
        EXPECT_TRUE(left ? x >= thumb.left - 12 : x <= thumb.right + 12) << thumb.left << ".." << thumb.right;
        std::vector<UINT> expected(steps, left ? kind.leftCode : kind.rightCode);
        EXPECT_EQ(parent.codes, expected);
        EXPECT_EQ(GetCapture(), nullptr);
    }
}

TEST_F(SliderFixture, PageStepsWhileHeldStopAtThePointer)
{
    OnBothSliders(10, [&](auto& slider, const Kind& kind) { CheckPageSteps(this, slider, parent, kind); });
}

template <class Slider>
void CheckDrags(Slider& slider, CScrollParent& parent, const Kind& kind)
{
    struct Case {
        int dx;
        int pos;
    };
    for (Case c : {Case{+600, 100}, Case{-600, 0}}) {
        SCOPED_TRACE(c.dx);
        slider.SetPos(50);
        test::PumpMessages();
        parent.codes.clear();
        CRect thumb = Thumb(slider);
        POINT from{thumb.CenterPoint().x, thumb.CenterPoint().y};
        slider.ClientToScreen(&from);
        test::Drag(from.x, from.y, from.x + c.dx, from.y, 4);
        test::PumpMessages();
        EXPECT_EQ(slider.GetPos(), c.pos);
        EXPECT_FALSE(slider.IsDragging());
        ASSERT_FALSE(parent.codes.empty());
        EXPECT_EQ(parent.codes.back(), kind.releaseCode);
        for (size_t i = 0; i + 1 < parent.codes.size(); ++i)
            EXPECT_EQ(parent.codes[i], static_cast<UINT>(SB_THUMBTRACK));
        EXPECT_EQ(parent.codes.size(), 5u);  // four moves and the release
    }
}

TEST_F(SliderFixture, DragsClampAtTheEndsAndReportTrackThenRelease)
{
    OnBothSliders(20, [&](auto& slider, const Kind& kind) { CheckDrags(slider, parent, kind); });
}

// A click on the track beside the thumb (press and release queued together, as a quick click
// arrives) moves the thumb one page towards the pointer, as a trackbar does.
template <class Slider>
void CheckTrackClicks(Slider& slider, CScrollParent& parent, const Kind& kind)
{
    for (bool left : {true, false}) {
        SCOPED_TRACE(left ? "left" : "right");
        slider.SetPos(50);
        test::PumpMessages();
        parent.codes.clear();
        POINT pt{left ? 40 : 280, 20};
        slider.ClientToScreen(&pt);
        test::Click(pt.x, pt.y);
        EXPECT_EQ(slider.GetPos(), left ? 40 : 60);
        EXPECT_EQ(parent.codes, std::vector<UINT>{left ? kind.leftCode : kind.rightCode});
        EXPECT_FALSE(slider.IsDragging());
        EXPECT_EQ(GetCapture(), nullptr);
    }
}

TEST_F(SliderFixture, AClickOnTheTrackStepsOnePage)
{
    OnBothSliders(40, [&](auto& slider, const Kind& kind) { CheckTrackClicks(slider, parent, kind); });
}

TEST_F(SliderFixture, OnlyANonEmptySelectionIsDrawn)
{
    int from = 0, to = 0;
    CMovieSlider::SelectionSpan(10, 300, 25, 50, 100, &from, &to);
    EXPECT_EQ(from, 85);
    EXPECT_EQ(to, 160);
    CMovieSlider::SelectionSpan(10, 300, 50, 50, 100, &from, &to);
    EXPECT_EQ(from, to);

    CMovieSlider slider;
    Prepare(slider, 30);
    slider.SetBitmaps(28314, 28320, 28318, 28321, 28319, 28325, 28315, 28316, 28317);
    slider.SetPos(0);
    auto snapshot = [&] {
        slider.Invalidate();
        test::PumpMessages();
        std::vector<uint32_t> pixels;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 320; ++x)
                pixels.push_back(test::ClientPixel(slider.m_hWnd, x, y));
        return pixels;
    };
    auto none = snapshot();
    slider.SetSelection(60, 20);  // start not below end
    EXPECT_EQ(snapshot(), none);
    slider.SetSelection(20, 60);
    auto shown = snapshot();
    EXPECT_NE(shown, none);
    test::SaveWindowPng(parent.m_hWnd, uitest::PngPath("movie_slider_selection.png"));
    // Outside the selected part the slider looks as before.
    CRect channel;
    slider.SendMessage(TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
    int right = channel.left + channel.Width() * 60 / 100;
    for (int y = 0; y < 40; ++y)
        for (int x = right + 1; x < channel.right; ++x)
            ASSERT_EQ(shown[y * 320 + x], none[y * 320 + x]) << x << "," << y;
}

}  // namespace

// The volume pop-up over the platform mixer: its shape, the thumb for a level, dragging,
// and closing when it loses activation.
#include <gtest/gtest.h>

#include "app/base/registered_messages.h"
#include "app/base/tests/speaker_line.h"
#include "app/dialogs/volume_dlg.h"
#include "app/resources/resource_ids.h"
#include "platform/audio/mmsystem.h"
#include "platform/gui/user/test_input.h"

namespace {

using speaker_test::Line;
using speaker_test::ReadLine;

// An owner window that records "VOLUME SET".
class COwner : public CWnd {
public:
    // Levels in order of arrival. The drag test needs this empty while the thumb moves and holding
    // exactly one entry once the pop-up has closed.
    std::vector<WPARAM> levels;
    LRESULT OnVolumeSet(WPARAM level, LPARAM)
    {
        levels.push_back(level);
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(COwner, CWnd)
    ON_REGISTERED_MESSAGE(UWM_VOLUME_SET, &COwner::OnVolumeSet)
END_MESSAGE_MAP()

std::string PngPath(const std::string& name)
{
    const char* env = std::getenv("DVDSUITE_PNG_DIR");
    const char* root = std::getenv("DVDSUITE_TEST_ROOT");
    // DVDSUITE_PNG_DIR wins over DVDSUITE_TEST_ROOT, and /tmp serves when neither is set.
    return std::string(env ? env : (root ? root : "/tmp")) + "/" + name;
}

class VolumePopup : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(owner.CreateEx(0, AfxRegisterWndClass(0), L"owner", WS_POPUP | WS_VISIBLE, CRect(40, 40, 240, 200),
                                   nullptr, 0));
        // Set before the pop-up is made, so that each test starts at full volume whatever an
        // earlier one left in the mixer.
        CVolumeCtrl().SetSpeakerVolume(65535);
        ASSERT_TRUE(dlg.Create(&owner));
        dlg.InitLevel(IDB_VOLUME_CHANNEL, IDB_VOLUME_STRIP, IDB_VOLUME_THUMB, IDB_VOLUME_SHAPE);
        // The owner covers x 40 to 240 and y 40 to 200, so the pop-up lies over it and still
        // leaves the point (60, 180) free for the click outside. SWP_NOSIZE makes the two zeros
        // count for nothing.
        dlg.SetWindowPos(nullptr, 100, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        dlg.ShowWindow(SW_SHOW);
        // The pop-up closes on losing activation, so it has to be active before a click elsewhere
        // can close it.
        dlg.SetActiveWindow();
        plat::gui::test::PumpMessages();
    }
    void TearDown() override
    {
        // Also runs when an assertion in SetUp failed, in which case the pop-up may have no
        // window. It goes before its owner, whose destruction would take owned windows along.
        if (::IsWindow(dlg.m_hWnd)) dlg.DestroyWindow();
        owner.DestroyWindow();
    }
    // The thumb's centre in screen coordinates, as Drag takes them. Ask again after every change
    // of level, since the point moves with the thumb.
    POINT Thumb()
    {
        CRect thumb;
        dlg.m_slider.GetThumbRect(&thumb);
        dlg.m_slider.ClientToScreen(&thumb);
        return thumb.CenterPoint();
    }
    COwner owner;
    CVolumeDialog dlg;
};

TEST_F(VolumePopup, LevelSetsTheThumbAndTheShapeCutsTheWindow)
{
    int lo = 0, hi = 0;
    dlg.m_slider.GetRange(lo, hi);
    EXPECT_EQ(dlg.m_slider.GetPos(), lo);  // 65535 at initialisation: the thumb on top
    plat::gui::test::SaveWindowPng(dlg.m_hWnd, PngPath("volume_popup_loud.png"));
    const POINT top = Thumb();
    dlg.SetVolume(0);
    plat::gui::test::PumpMessages();
    EXPECT_EQ(dlg.m_slider.GetPos(), hi);
    EXPECT_GT(Thumb().y, top.y + 40);
    EXPECT_EQ(ReadLine().muted, 1u);
    dlg.SetVolume(32768);
    plat::gui::test::PumpMessages();
    // Position runs against level, with integer division. For a range of 0 to 100, 100 * 32768 /
    // 65535 gives 50, and 100 - 50 leaves the thumb at 50.
    EXPECT_EQ(dlg.m_slider.GetPos(), (hi - lo) - (hi - lo) * 32768 / 65535);
    plat::gui::test::SaveWindowPng(dlg.m_hWnd, PngPath("volume_popup_half.png"));
    plat::gui::test::SaveDesktopPng(PngPath("volume_popup_desktop.png"));
    // The shape's black pixels are outside the window.
    HRGN region = ::CreateRectRgn(0, 0, 0, 0);
    // GetWindowRgn fills a region that must already exist, hence the empty one above. It returns
    // ERROR for a window without a region, so this also proves that a shape was set.
    ASSERT_NE(::GetWindowRgn(dlg.m_hWnd, region), ERROR);
    CBitmap shape;
    ASSERT_TRUE(shape.LoadBitmap(IDB_VOLUME_SHAPE));
    CDC memory;
    memory.CreateCompatibleDC(nullptr);
    CBitmap* old = memory.SelectObject(&shape);
    int inside = 0, outside = 0;
    for (int y = 0; y < 82; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool black = memory.GetPixel(x, y) == RGB(0, 0, 0);
            // Window regions count from the window's top left corner, so bitmap pixel and region
            // point share x and y without an offset.
            EXPECT_EQ(::PtInRegion(region, x, y) != FALSE, !black) << x << "," << y;
            (black ? outside : inside) += 1;
        }
    memory.SelectObject(old);
    ::DeleteObject(region);
    EXPECT_GT(inside, 0);
    EXPECT_GT(outside, 0);  // the art has a shaped outline
}

TEST_F(VolumePopup, DraggingToTheBottomMutesAndAClickOutsideReportsAndCloses)
{
    const POINT thumb = Thumb();
    // 120 pixels is more than the 82 rows of the shape, so the pointer ends below the pop-up and
    // the position has to stop at the end of the range.
    plat::gui::test::Drag(thumb.x, thumb.y, thumb.x, thumb.y + 120, 6);
    plat::gui::test::PumpMessages();
    int lo = 0, hi = 0;
    dlg.m_slider.GetRange(lo, hi);
    EXPECT_EQ(dlg.m_slider.GetPos(), hi);
    EXPECT_FALSE(dlg.m_slider.IsDragging());
    EXPECT_EQ(ReadLine().level, 0);
    EXPECT_EQ(ReadLine().muted, 1u);
    plat::gui::test::SaveWindowPng(dlg.m_hWnd, PngPath("volume_popup_muted.png"));
    // Halfway up again, then a click on the owner outside the pop-up.
    const POINT bottom = Thumb();
    plat::gui::test::Drag(bottom.x, bottom.y, bottom.x, bottom.y - 30, 3);
    plat::gui::test::PumpMessages();
    const WORD level = ReadLine().level;
    EXPECT_GT(level, 0);
    EXPECT_EQ(ReadLine().muted, 0u);
    // Dragging has already changed the mixer, but the owner is told nothing until the pop-up
    // closes.
    EXPECT_TRUE(owner.levels.empty());
    plat::gui::test::Click(60, 180);
    plat::gui::test::PumpMessages();
    ASSERT_EQ(owner.levels.size(), 1u);
    EXPECT_EQ(owner.levels[0], level);
    EXPECT_FALSE(::IsWindowVisible(dlg.m_hWnd));
}

// A slider whose waits between page steps count the steps and let the button go after
// a set number of them.
class CPagingSlider : public CVolumeSlider {
public:
    int steps = 0, releaseAfter = 3;
    std::vector<DWORD> waits;

protected:
    // Stands in for the real wait, so the test takes no time. The button-up is posted to the
    // slider's own queue, and the equality test posts it just once.
    void Pause(DWORD ms) override
    {
        waits.push_back(ms);
        if (++steps == releaseAfter) ::PostMessageW(m_hWnd, WM_LBUTTONUP, 0, 0);
    }
};

class CScrollParent : public CWnd {
public:
    std::vector<UINT> codes;
    void OnVScroll(UINT code, UINT, CScrollBar*) { codes.push_back(code); }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CScrollParent, CWnd)
    ON_WM_VSCROLL()
END_MESSAGE_MAP()

TEST(VolumeSlider, HoldingBesideTheThumbPagesEveryThreeHundredMillisecondsUntilRelease)
{
    struct Case {
        bool above;
        int start;
        int releaseAfter;
        // Each step moves 20: three steps up from 100 give 40, and two down from 0 give 40. Six
        // steps up reach 0 at the fifth; the sixth stays there but is still reported to the
        // parent.
        int end;
        UINT code;
    };
    // Range 0..100, page 20: holding above pages up, even past the pointer, until the
    // button comes up; below pages down.
    const Case cases[] = {{true, 100, 3, 40, SB_PAGEUP}, {true, 100, 6, 0, SB_PAGEUP}, {false, 0, 2, 40, SB_PAGEDOWN}};
    for (const Case& c : cases) {
        CScrollParent parent;
        ASSERT_TRUE(parent.CreateEx(0, AfxRegisterWndClass(0), L"parent", WS_POPUP | WS_VISIBLE,
                                    CRect(300, 100, 400, 250), nullptr, 0));
        CPagingSlider slider;
        ASSERT_TRUE(slider.Create(WS_CHILD | WS_VISIBLE | TBS_VERT | TBS_BOTH | TBS_NOTICKS, CRect(0, 0, 20, 80),
                                  &parent, 1));
        slider.SetRange(0, 100);
        slider.SetPageSize(20);
        slider.SetBitmaps(IDB_VOLUME_CHANNEL, IDB_VOLUME_THUMB);
        slider.SetPos(c.start);
        slider.releaseAfter = c.releaseAfter;
        CRect thumb;
        slider.GetThumbRect(&thumb);
        // Twelve pixels clear of the thumb, because a press on the thumb itself would not page.
        // The start positions leave room on the side that is pressed.
        const int y = c.above ? thumb.top - 12 : thumb.bottom + 12;
        slider.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, y));
        plat::gui::test::PumpMessages();
        EXPECT_EQ(slider.GetPos(), c.end) << c.releaseAfter;
        // Round brackets matter here: they make releaseAfter copies of 300, where braces would
        // make a list of two values. One wait is expected for each page step, the last included.
        EXPECT_EQ(slider.waits, std::vector<DWORD>(c.releaseAfter, 300u));
        EXPECT_EQ(parent.codes, std::vector<UINT>(c.releaseAfter, c.code));
        EXPECT_FALSE(slider.IsDragging());
        EXPECT_EQ(::GetCapture(), nullptr);
        parent.DestroyWindow();
    }
}

TEST(VolumePopupLevels, PositionsAndLevelsAreInverse)
{
    // A slider of range 0..100: position 0 is loud, 100 silent.
    struct Case {
        int position;
        WORD level;
    };
    CVolumeDialog dlg;
    const Case cases[] = {{0, 65535}, {100, 0}, {50, 32767}, {1, 64879}};
    // Sets the range members directly, so the conversions can be checked without a window or a
    // slider.
    struct Probe : CVolumeDialog {
        void Range(int lo, int hi)
        {
            m_nRangeMin = lo;
            m_nRangeMax = hi;
        }
    } probe;
    probe.Range(0, 100);
    for (const Case& c : cases) {
        EXPECT_EQ(probe.LevelOfPosition(c.position), c.level) << c.position;
        // Both directions drop fractions, so a round trip may be one off. Position 50 gives 32767
        // (from 32767.5); by the formula in the first test, 100 * 32767 / 65535 is 49, which leads
        // back to 51.
        EXPECT_NEAR(probe.PositionOfLevel(c.level), c.position, 1) << c.position;
    }
    // The ends must be exact, which the tolerance above would not show.
    EXPECT_EQ(probe.PositionOfLevel(65535), 0);
    EXPECT_EQ(probe.PositionOfLevel(0), 100);
}

}  // namespace

// The movie page's preview panel on clips made by ffmpeg (testsrc2) in both TV systems: the
// frame steps at the ends, the trim buttons at and past the ends, a trim that changes the
// re-encoding, the extended view stopping playback, and the thumbnail of the current frame;
// the clip made a title and played in the read-only display window between the white bars of
// its TV system. PNGs of the panel and the window for a person to look at.
#include <filesystem>
#include <vector>

#include "app/dialogs/tests/layout_check.h"
#include "app/frame/sys_settings.h"
#include "app/model/chapter_menu.h"
#include "app/movie/editor/movietimer.h"
#include "app/movie/timeline/moviedat.h"
#include "app/ui/ez_display_wnd.h"
#include "app/wizard/ez_movie_page.h"
#include "app/wizard/tests/wizard_test_support.h"
#include "components/comserver/vlmediadet.h"
#include "platform/com/com.h"
#include "testing/fixtures/recorder_session.h"

using namespace wiztest;
namespace fs = std::filesystem;

namespace {

using Range = std::pair<int64_t, int64_t>;

struct System {
    const char* name;
    CTVStandard tv;
    const char* size;
    const char* rate;
    const char* target;
};
const System kSystems[] = {
    {"NTSC", CTVStandard::NTSC, "720x480", "30000/1001", "ntsc-dvd"},
    {"PAL", CTVStandard::PAL, "720x576", "25", "pal-dvd"},
};

class WizardMoviePreview : public WizardTest, public ::testing::WithParamInterface<System> {
protected:
    void SetUp() override
    {
        WizardTest::SetUp();
        CoInitialize(nullptr);
        plat::RegisterComClass(CLSID_VlMediaDet, CreateVlMediaDet);
        const std::string missing = fixtures::MissingTools({"ffmpeg"});
        if (!missing.empty()) {
            if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") FAIL() << "missing:" << missing;
            GTEST_SKIP() << "not installed:" << missing;
        }
        const System& s = GetParam();
        if (CSysSettings* settings = CSysSettings::GetInstance()) settings->m_tvStandard = s.tv;
        clip_ = frametest::Root() + "/preview-" + s.name + ".mpg";
        std::string out;
        ASSERT_EQ(fixtures::Shell(std::string("ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=") + s.size +
                                      ":rate=" + s.rate + " -f lavfi -i sine=sample_rate=48000 -t 3 -target " +
                                      s.target + " -aspect 4:3 -ac 2 '" + clip_ + "'",
                                  &out),
                  0)
            << out;
        StartMode(EZMODE_MOVIE);
        auto* title = dynamic_cast<CEZWizardTitleDlg*>(frame_->GetPageOfRole(EZPAGE_TITLE));
        ASSERT_NE(title, nullptr);
        title->m_titleEdit.SetWindowText(L"preview");
        ClickItem(frame_->m_hWnd, IDC_EZ_NEXT);
        Pump();
        page_ = dynamic_cast<CEZWizardMovie*>(frame_->GetPageOfRole(EZPAGE_MOVIE));
        ASSERT_NE(page_, nullptr);
        ASSERT_TRUE(page_->AddMovieFile(frametest::Win(clip_)));
        ASSERT_NE(page_->GetTimer(), nullptr) << "the preview started";
        ASSERT_TRUE(page_->IsPreviewEnabled());
        // The panel, as the user opens it.
        Click(IDC_EZM_EXTENDED);
        ASSERT_TRUE(page_->IsExtendedView());
    }
    void TearDown() override
    {
        if (CSysSettings* settings = CSysSettings::GetInstance()) settings->m_tvStandard = CTVStandard::NTSC;
        WizardTest::TearDown();
    }
    // The slider dragged to `value` and let go.
    void SeekSlider(int value)
    {
        page_->m_slider.SetPos(value);
        const LPARAM slider = reinterpret_cast<LPARAM>(page_->m_slider.m_hWnd);
        page_->SendMessage(WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, value), slider);
        page_->SendMessage(WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), slider);
    }
    // A button's click as the page hears it (the toggle switched first, as a click does).
    void Click(UINT id)
    {
        HWND button = ::GetDlgItem(page_->m_hWnd, id);
        if (id == IDC_EZM_EXTENDED)
            ::SendMessageW(button, BM_SETCHECK, page_->m_btnExtended.GetCheck() == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
        page_->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
        Pump();
    }
    std::pair<int64_t, int64_t> Trim()
    {
        int64_t in = -1, out = -1;
        page_->GetPreviewMovie()->GetTrimRange(&in, &out);
        return {in, out};
    }
    std::string clip_;
    CEZWizardMovie* page_ = nullptr;
};

// One slider step a frame; the steps stop at the ends but still reach the timer.
TEST_P(WizardMoviePreview, StepsKeepThePositionAtTheEnds)
{
    const int64_t frame = GetParam().tv.FrameDuration();
    const int64_t duration = page_->GetPreviewDuration();
    ASSERT_GT(duration, 0);
    EXPECT_NEAR(page_->m_slider.GetRangeMax(), static_cast<double>(duration) / frame, 1.0);

    Click(IDC_EZM_STEP_BACK);
    EXPECT_EQ(page_->GetCurrentTime(), 0);
    EXPECT_EQ(page_->m_slider.GetPos(), 0);
    EXPECT_EQ(page_->GetTimer()->GetCommand(), 4);

    Click(IDC_EZM_STEP_FORWARD);
    EXPECT_NEAR(static_cast<double>(page_->GetCurrentTime()), static_cast<double>(frame), 1.0);
    EXPECT_EQ(page_->GetTimer()->GetCommand(), 5);

    SeekSlider(page_->m_slider.GetRangeMax());
    const int64_t atEnd = page_->GetCurrentTime();
    EXPECT_LE(atEnd, duration);
    EXPECT_GE(atEnd, duration - frame);
    Click(IDC_EZM_STEP_FORWARD);
    EXPECT_EQ(page_->GetCurrentTime(), atEnd);
    EXPECT_EQ(page_->m_slider.GetPos(), page_->m_slider.GetRangeMax());
    EXPECT_EQ(page_->GetTimer()->GetCommand(), 5);
}

// The current-time read-out follows the picture: after a seek it shows the new time, not the
// time of the last full repaint of the page.
TEST_P(WizardMoviePreview, TheCurrentTimeReadOutFollowsASeek)
{
    auto readout = [&] {
        page_->UpdateWindow();
        std::vector<uint32_t> px;
        for (int y = 235; y < 255; ++y)
            for (int x = 565; x < 700; ++x) px.push_back(plat::gui::test::ClientPixel(page_->m_hWnd, x, y));
        return px;
    };
    page_->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    const std::vector<uint32_t> atStart = readout();
    SeekSlider(page_->m_slider.GetRangeMax() / 2);
    Pump();
    ASSERT_GT(page_->GetCurrentTime(), 0);
    const std::vector<uint32_t> afterSeek = readout();
    EXPECT_NE(afterSeek, atStart) << "the read-out still shows the old time";
    // Drawn whole again, the page shows what the read-out already shows.
    page_->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    EXPECT_EQ(readout(), afterSeek);
    SaveWindow(frame_->m_hWnd, std::string("wizard_movie_readout_") + GetParam().name + ".png");
}

// Trim start at or after the end changes nothing; trim end at the slider's end keeps the full
// duration; a trim that makes the title re-encoded updates its row, its estimate and the gauge.
TEST_P(WizardMoviePreview, TrimsAtTheEndsAndTheGauge)
{
    const int64_t duration = page_->GetPreviewDuration();
    EZMovieEntry* entry = page_->GetCurrentEntry();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(Trim(), Range(0, duration));
    EXPECT_EQ(entry->bNeedsConversion, 0) << "a DVD-compliant clip";
    const LONGLONG estimateBefore = entry->llEstimatedSize;

    // Trim end with the slider at its far end: the whole movie, though the last frame's time
    // is a little short of the duration.
    SeekSlider(page_->m_slider.GetRangeMax());
    EXPECT_LT(page_->GetCurrentTime(), duration);
    Click(IDC_EZM_TRIM_END);
    EXPECT_EQ(Trim(), Range(0, duration));

    // The middle: a trim start there makes the title re-encoded.
    SeekSlider(page_->m_slider.GetRangeMax() / 2);
    const int64_t middle = page_->GetCurrentTime();
    ASSERT_GT(middle, 0);
    Click(IDC_EZM_TRIM_START);
    EXPECT_EQ(Trim(), Range(middle, duration));
    EXPECT_EQ(entry->llTrimStart, middle);
    EXPECT_EQ(entry->bNeedsConversion, 1);
    EXPECT_EQ(page_->m_movieList.GetItemText(0, 1), CString(L"あり"));
    EXPECT_NE(entry->llEstimatedSize, estimateBefore);
    EXPECT_EQ(page_->GetUsageRatio(), CEZWizardMovie::UsagePercent(entry->llEstimatedSize, CEZWizardMovie::kCapacityMB[1]));
    int first = -1, last = -1;
    page_->m_slider.GetSelection(first, last);
    EXPECT_EQ(first, page_->PositionToSlider(middle));
    EXPECT_EQ(last, page_->m_slider.GetRangeMax());

    // A trim end before the trim start changes nothing.
    SeekSlider(1);
    Click(IDC_EZM_TRIM_END);
    EXPECT_EQ(Trim(), Range(middle, duration));
    // A trim end at three quarters, then a trim start after it: nothing changes.
    SeekSlider(page_->m_slider.GetRangeMax() * 3 / 4);
    const int64_t threeQuarters = page_->GetCurrentTime();
    Click(IDC_EZM_TRIM_END);
    EXPECT_EQ(Trim(), Range(middle, threeQuarters));
    EXPECT_EQ(entry->llTrimEnd, threeQuarters);
    SeekSlider(page_->m_slider.GetRangeMax());
    Click(IDC_EZM_TRIM_START);
    EXPECT_EQ(Trim(), Range(middle, threeQuarters)) << "trim start after the trim end";
}

// The panel's playback and trim buttons wear the player's faces (no stand-in captions), and
// clicked with the mouse they do what they do: play and pause latch while the preview plays
// or stands paused, the frame steps move the position, stop returns to the start, the trim
// buttons set the range from the position.
TEST_P(WizardMoviePreview, PanelButtonsWearFacesAndAnswerClicks)
{
    for (const layoutcheck::Fault& f : layoutcheck::Faults(page_->m_hWnd))
        ADD_FAILURE() << "control " << f.control << " " << f.what;
    for (UINT id = IDC_EZM_PLAY; id <= IDC_EZM_TRIM_END; ++id) {
        HWND button = ::GetDlgItem(page_->m_hWnd, id);
        EXPECT_EQ(::GetWindowLongW(button, GWL_STYLE) & BS_TYPEMASK, BS_OWNERDRAW) << id;
        const RECT r = ChildRect(page_->m_hWnd, id);
        EXPECT_EQ(r.right - r.left, 33) << id;
        EXPECT_EQ(r.bottom - r.top, 27) << id;
    }
    CMovieTimer* timer = page_->GetTimer();
    CBmpButton& play = page_->m_btnPreview[0];
    CBmpButton& pause = page_->m_btnPreview[2];
    auto click = [&](UINT id) {
        ClickItem(page_->m_hWnd, id);
        Pump();
    };
    auto tick = [&] {
        for (int i = 0; i < 3; ++i) ::SendMessageW(timer->m_hWnd, WM_TIMER, CMovieTimer::kTimerId, 0);
        Pump();
    };
    click(IDC_EZM_PLAY);
    EXPECT_EQ(timer->GetCommand(), 1);
    tick();
    EXPECT_EQ(timer->GetState(), CMovieTimer::STATE_PLAYING);
    EXPECT_TRUE(play.GetOnState());
    SaveWindow(frame_->m_hWnd, std::string("wizard_movie_buttons_playing_") + GetParam().name + ".png");

    click(IDC_EZM_PAUSE);
    EXPECT_EQ(timer->GetState(), CMovieTimer::STATE_PAUSED);
    EXPECT_FALSE(play.GetOnState());
    EXPECT_TRUE(pause.GetOnState());

    click(IDC_EZM_STOP);
    EXPECT_EQ(timer->GetState(), CMovieTimer::STATE_STOPPED);
    EXPECT_EQ(timer->GetCommand(), 2);
    EXPECT_EQ(page_->GetCurrentTime(), 0);
    EXPECT_FALSE(play.GetOnState());
    EXPECT_FALSE(pause.GetOnState());

    const int64_t frame = GetParam().tv.FrameDuration();
    click(IDC_EZM_STEP_FORWARD);
    click(IDC_EZM_STEP_FORWARD);
    EXPECT_NEAR(static_cast<double>(page_->GetCurrentTime()), 2.0 * frame, 2.0);
    EXPECT_EQ(timer->GetCommand(), 5);
    click(IDC_EZM_STEP_BACK);
    EXPECT_NEAR(static_cast<double>(page_->GetCurrentTime()), static_cast<double>(frame), 1.0);
    EXPECT_EQ(timer->GetCommand(), 4);

    const int64_t start = page_->GetCurrentTime();
    click(IDC_EZM_TRIM_START);
    EXPECT_EQ(Trim().first, start);
    SeekSlider(page_->m_slider.GetRangeMax() / 2);
    const int64_t end = page_->GetCurrentTime();
    ASSERT_GT(end, start);
    click(IDC_EZM_TRIM_END);
    EXPECT_EQ(Trim(), Range(start, end));
    EXPECT_EQ(timer->GetCommand(), 7);
    SaveWindow(frame_->m_hWnd, std::string("wizard_movie_buttons_trimmed_") + GetParam().name + ".png");
}

// The extended view shows the panel; turning it off stops a playing preview. The thumbnail
// button makes a picture file of the current frame, which the title takes.
TEST_P(WizardMoviePreview, ExtendedViewAndThumbnail)
{
    ASSERT_TRUE(page_->IsExtendedView());
    EXPECT_TRUE(page_->m_slider.IsWindowVisible());
    EXPECT_TRUE(page_->m_videoArea.IsWindowVisible());
    CRect list;
    page_->m_movieList.GetWindowRect(&list);
    EXPECT_EQ(list.Width(), 410);

    SeekSlider(page_->m_slider.GetRangeMax() / 3);
    Click(IDC_EZM_THUMBNAIL);
    const CString thumbnail = page_->GetThumbnailPath();
    ASSERT_FALSE(thumbnail.IsEmpty());
    std::string native = CStringA(thumbnail).GetString();
    for (char& c : native)
        if (c == '\\') c = '/';
    if (native.rfind("C:", 0) == 0) native.erase(0, 2);
    EXPECT_TRUE(fs::exists(native)) << native;
    EXPECT_EQ(page_->GetPreviewTitle()->GetThumbnailSource(), thumbnail);

    Click(IDC_EZM_PLAY);
    for (int i = 0; i < 3; ++i) ::SendMessageW(page_->GetTimer()->m_hWnd, WM_TIMER, CMovieTimer::kTimerId, 0);
    Pump();
    EXPECT_EQ(page_->GetTimer()->GetState(), CMovieTimer::STATE_PLAYING);
    SaveWindow(frame_->m_hWnd, std::string("wizard_movie_preview_") + GetParam().name + ".png");
    Click(IDC_EZM_EXTENDED);
    EXPECT_FALSE(page_->IsExtendedView());
    EXPECT_EQ(page_->GetTimer()->GetState(), CMovieTimer::STATE_STOPPED);
    EXPECT_FALSE(page_->m_slider.IsWindowVisible());
    page_->m_movieList.GetWindowRect(&list);
    EXPECT_EQ(list.Width(), 680);
}

// The clip made a title and played in the read-only display window: the white bars of the TV
// system stay (above and below for NTSC, left and right for PAL) and the picture moves between
// them.
TEST_P(WizardMoviePreview, DisplayWindowPlaysBetweenTheBars)
{
    CDVDChapterMenu* title = page_->AddMovieTitle(frametest::Win(clip_), 0, 0);
    ASSERT_NE(title, nullptr);
    CEZDisplayWnd wnd;
    ASSERT_TRUE(wnd.Create(CRect(0, 0, 320, 240), &main_));
    wnd.ShowWindow(SW_SHOW);
    wnd.SetDisplayObject(title, frame_->GetRootMenu(), 0);
    plat::gui::test::PumpFor(800);
    const RECT area = CEZDisplayWnd::PreviewPictureRect(title->GetKind(), GetParam().tv);
    // Canvas rows and columns in the half-size window.
    const bool ntsc = GetParam().tv == CTVStandard::NTSC;
    const POINT bar = ntsc ? POINT{160, static_cast<LONG>(area.top / 2 - 3)} : POINT{static_cast<LONG>(area.left / 2 - 3), 120};
    const POINT farBar = ntsc ? POINT{160, static_cast<LONG>(area.bottom / 2 + 3)} : POINT{static_cast<LONG>(area.right / 2 + 3), 120};
    EXPECT_EQ(plat::gui::test::ClientPixel(wnd.m_hWnd, bar.x, bar.y) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(plat::gui::test::ClientPixel(wnd.m_hWnd, farBar.x, farBar.y) & 0xFFFFFF, 0xFFFFFFu);
    // testsrc2 is colourful: the picture area is neither the black ground nor a bar.
    int coloured = 0;
    for (int y = area.top / 2 + 8; y < area.bottom / 2 - 8; y += 6)
        for (int x = area.left / 2 + 8; x < area.right / 2 - 8; x += 6) {
            const uint32_t p = plat::gui::test::ClientPixel(wnd.m_hWnd, x, y) & 0xFFFFFF;
            coloured += p != 0 && p != 0xFFFFFF;
        }
    EXPECT_GT(coloured, 50) << "the movie shows between the bars";
    SaveWindow(wnd.m_hWnd, std::string("wizard_display_playing_") + GetParam().name + ".png");
    wnd.DestroyWindow();
}

INSTANTIATE_TEST_SUITE_P(TvSystems, WizardMoviePreview, ::testing::ValuesIn(kSystems),
                         [](const ::testing::TestParamInfo<System>& info) { return std::string(info.param.name); });

}  // namespace

// The preview player on small projects made with the model, driven by posted clicks on its
// remote: navigation from the root menu into a slide show and a movie title, the counters
// that follow what is shown (and turn blank on a menu and on Stop), the one counter refresh
// after previous or next while paused, Top and Menu only while playing, the speaker volume
// and its gauge, keys that do nothing, and dragging the background. PNGs of the panel go to
// DVDSUITE_PNG_DIR for a person to look at.
#include <cstdlib>
#include <fstream>

#include "app/base/volume_ctrl.h"
#include "platform/base/text.h"
#include "app/model/music.h"
#include "app/model/music_menu.h"
#include "app/resources/resource_ids.h"
#include "app/ui/display_wnd.h"
#include "app/movie/timeline/moviedat.h"
#include "app/ui/tests/views_test_support.h"
#include "app/workflow/preview_dlg.h"
#include "components/comserver/vlmediadet.h"

using namespace viewtest;

namespace {

// The main window as far as the panel sees it: 1024 x 768 at the desktop's origin, recording
// the caption presses the panel hands it.
class CMainStandIn : public CHostWnd {
public:
    std::vector<LPARAM> captionPresses;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_NCLBUTTONDOWN && wParam == HTCAPTION) {
            captionPresses.push_back(lParam);
            return 0;
        }
        return CHostWnd::WindowProc(message, wParam, lParam);
    }
};

constexpr uint32_t kGaugeGreen = 0x3A9A4A;  // the inside of a gauge step (bitmap 15499)

class PreviewTest : public ProjectTest {
protected:
    void SetUp() override
    {
        ProjectTest::SetUp();
        static bool com = [] {
            plat::RegisterComClass(CLSID_VlMediaDet, CreateVlMediaDet);
            return true;
        }();
        (void)com;
        CMusic::s_savedSpeakerVolume = 32767;
        ASSERT_TRUE(main_.CreateHost());
        main_.SetWindowPos(nullptr, 0, 0, 1024, 768, SWP_NOZORDER | SWP_NOACTIVATE);
        root_ = manager_->GetTitleRoot();
        Dress(root_);
    }
    void TearDown() override
    {
        if (panel_) {
            panel_->EndPreview();
            panel_.reset();
        }
        main_.DestroyWindow();
        ProjectTest::TearDown();
    }
    // Creates the panel where the main window puts it (after the project is made).
    void Open()
    {
        panel_ = std::make_unique<CPreviewDlg>();
        ASSERT_TRUE(panel_->Create(&main_));
        const RECT p = CPreviewDlg::kPlacement;
        panel_->SetWindowPos(nullptr, p.left, p.top, p.right - p.left, p.bottom - p.top, SWP_NOZORDER | SWP_SHOWWINDOW);
        Pump();
    }
    void Start(int mode = 0)
    {
        manager_->SetContinuousPlay(mode != 0, mode == 1);
        ASSERT_EQ(manager_->Validate(1), 0);
        ASSERT_TRUE(panel_->StartPreview());
        Pump();
    }
    CDisplayWnd* Display() { return panel_->GetDisplay(); }
    CDVDItem* Shown() { return Display()->GetShownObject(); }
    // A posted click in the middle of a remote button.
    void Press(CBmpButton& button)
    {
        RECT r = ScreenRect(button.m_hWnd);
        gt::Click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        Pump();
    }
    // The same while a movie plays: its frames keep the queue busy, so the messages are pumped
    // for a while rather than until none is left.
    void PressWhilePlaying(CBmpButton& button, DWORD ms = 250)
    {
        RECT r = ScreenRect(button.m_hWnd);
        const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
        gt::MoveMouse(x, y);
        gt::MouseDown(x, y);
        gt::MouseUp(x, y);
        gt::PumpFor(ms);
    }
    // The panel's pixel, painted afresh.
    uint32_t Pixel(int x, int y)
    {
        panel_->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        Pump();
        return gt::ClientPixel(panel_->m_hWnd, x, y);
    }
    // The pixels of a counter box, as shown now.
    std::vector<uint32_t> Box(const RECT& r)
    {
        panel_->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        Pump();
        std::vector<uint32_t> out;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) out.push_back(gt::ClientPixel(panel_->m_hWnd, x, y));
        return out;
    }
    void ExpectCounters(int title, int chapter, const char* where)
    {
        EXPECT_EQ(panel_->GetTitleNumber(), title) << where;
        EXPECT_EQ(panel_->GetChapterNumber(), chapter) << where;
    }
    void ExpectBlank(const char* where)
    {
        ExpectCounters(-1, -1, where);
        EXPECT_EQ(panel_->GetHours(), -1) << where;
        EXPECT_EQ(panel_->GetMinutes(), -1) << where;
        EXPECT_EQ(panel_->GetSeconds(), -1) << where;
    }
    CDVDSlide* SlideShow(int slides)
    {
        CDVDSlide* show = static_cast<CDVDCommonMenu*>(root_)->AddSlideShow();
        EXPECT_NE(show, nullptr);
        for (int i = 0; i < slides; ++i)
            EXPECT_EQ(show->AddSlide(Picture("s" + std::to_string(i) + ".bmp", 320, 240, RGB(200, 40 + 70 * i, 40))),
                      i);
        return show;
    }
    // One second of silence as a 16-bit stereo 44.1 kHz WAV file.
    CString Silence(const std::string& name)
    {
        const uint32_t bytes = 44100 * 4;
        std::ofstream out(dir_ / name, std::ios::binary);
        auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        out.write("RIFF", 4);
        u32(36 + bytes);
        out.write("WAVEfmt ", 8);
        u32(16);
        u16(1);
        u16(2);
        u32(44100);
        u32(44100 * 4);
        u16(4);
        u16(16);
        out.write("data", 4);
        u32(bytes);
        out.write(std::string(bytes, '\0').data(), bytes);
        return W(dir_ / name);
    }
    static WORD Speaker()
    {
        WORD level = 0;
        EXPECT_TRUE(GetSpeakerVolume(&level));
        return level;
    }

    void ExpectDiscShownAsItIs(bool wide);

    static constexpr RECT kTitleBox = {184, 623, 228, 654};
    static constexpr RECT kChapterBox = {268, 623, 338, 654};
    static constexpr RECT kTimeBox = {386, 623, 626, 654};

    CMainStandIn main_;
    std::unique_ptr<CPreviewDlg> panel_;
    CDVDMenu* root_ = nullptr;
};

TEST_F(PreviewTest, TheRemoteWalksIntoASlideShowAndTheCountersFollowUntilStop)
{
    CDVDMenu* spring = root_->AddSubMenu();
    ASSERT_NE(spring, nullptr);
    spring->SetName(L"Spring", TRUE, 1);
    Dress(spring);
    CDVDSlide* inner = static_cast<CDVDCommonMenu*>(spring)->AddSlideShow();
    ASSERT_NE(inner, nullptr);
    ASSERT_EQ(inner->AddSlide(Picture("inner.bmp", 320, 240, RGB(20, 90, 200))), 0);
    CDVDSlide* show = SlideShow(3);
    Open();
    const std::vector<uint32_t> blankTitle = Box(kTitleBox), blankChapter = Box(kChapterBox), blankTime = Box(kTimeBox);
    Start();

    // The root menu first: play latched, counters blank and still.
    ASSERT_EQ(Shown(), root_);
    EXPECT_TRUE(panel_->m_btnPlay.GetOnState());
    EXPECT_FALSE(panel_->m_btnPause.GetOnState());
    ExpectBlank("root menu");
    EXPECT_FALSE(panel_->IsCounterTimerRunning());
    SavePng(panel_->m_hWnd, "preview_menu.png");

    // Right moves the highlight to the slide show's button, Enter shows the show.
    EXPECT_EQ(root_->GetDefaultButton(), spring);
    Press(panel_->m_btnRight);
    EXPECT_EQ(root_->GetDefaultButton(), show);
    Press(panel_->m_btnEnter);
    ASSERT_EQ(Shown(), show);
    ASSERT_TRUE(Display()->IsStillSlideShowShown());
    ExpectCounters(show->GetTitleNumber(), 1, "slide show shown");
    EXPECT_GE(show->GetTitleNumber(), 1);
    EXPECT_TRUE(panel_->IsCounterTimerRunning());

    // On a still slide show, Right and Enter step to the next slide and Left back; the
    // counter shows the slide at the next tick.
    struct Step {
        CBmpMaskButton CPreviewDlg::*button;
        int slide;
    };
    for (const Step& s : {Step{&CPreviewDlg::m_btnRight, 2}, Step{&CPreviewDlg::m_btnEnter, 3},
                          Step{&CPreviewDlg::m_btnEnter, 3}, Step{&CPreviewDlg::m_btnLeft, 2}}) {
        Press((*panel_).*s.button);
        EXPECT_EQ(Shown(), show);
        EXPECT_EQ(show->CurrentSlide, s.slide - 1);
        gt::PumpFor(CPreviewDlg::kCounterTimerMs + 200);
        ExpectCounters(show->GetTitleNumber(), s.slide, "after a step");
    }
    EXPECT_NE(Box(kTitleBox), blankTitle) << "the title number is drawn";
    EXPECT_NE(Box(kChapterBox), blankChapter) << "the slide number is drawn";
    EXPECT_EQ(Box(kTimeBox), blankTime) << "a still show has no play time";
    SavePng(panel_->m_hWnd, "preview_slide_show.png");

    // Stop: nothing shown, blank counters, and Top and Menu do nothing until Play.
    Press(panel_->m_btnStop);
    EXPECT_EQ(Shown(), nullptr);
    EXPECT_EQ(Display()->GetState(), CDisplayWnd::STATE_STOPPED);
    ExpectBlank("stopped");
    EXPECT_FALSE(panel_->IsCounterTimerRunning());
    EXPECT_FALSE(panel_->m_btnPlay.GetOnState());
    EXPECT_EQ(Box(kTitleBox), blankTitle);
    EXPECT_EQ(Box(kChapterBox), blankChapter);
    SavePng(panel_->m_hWnd, "preview_stopped.png");
    Press(panel_->m_btnTop);
    Press(panel_->m_btnMenu);
    EXPECT_EQ(Shown(), nullptr);
    Press(panel_->m_btnPlay);
    EXPECT_EQ(Shown(), root_);
    EXPECT_TRUE(panel_->m_btnPlay.GetOnState());

    // Into the show again; Menu goes back to the menu the show stands on: blank and still.
    Press(panel_->m_btnRight);
    Press(panel_->m_btnEnter);
    ASSERT_EQ(Shown(), show);
    EXPECT_TRUE(panel_->IsCounterTimerRunning());
    Press(panel_->m_btnMenu);
    EXPECT_EQ(Shown(), root_);
    ExpectBlank("back on the menu");
    EXPECT_FALSE(panel_->IsCounterTimerRunning());
    Press(panel_->m_btnTop);
    EXPECT_EQ(Shown(), root_);
}

// A movie made by ffmpeg (skipped without it, failing under CI).
bool MakeMovie(const fs::path& movie)
{
    const std::string make = "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=352x240:rate=25 -t 12 -c:v mpeg2video '" +
                             movie.string() + "'";
    return std::system(make.c_str()) == 0;
}

TEST_F(PreviewTest, AMovieTitleCountsItsPlayTimeAndPausedStepsRefreshTheCountersOnce)
{
    const fs::path movie = dir_ / "trip.mpg";
    if (!MakeMovie(movie)) {
        if (std::getenv("CI")) FAIL() << "ffmpeg is needed";
        GTEST_SKIP() << "ffmpeg is missing";
    }
    SlideShow(1);
    auto* title = static_cast<CDVDCommonMenu*>(root_)->AddMovieTitle(W(movie), TRUE, nullptr, nullptr);
    ASSERT_NE(title, nullptr);
    // The movie's data as the movie-editing mode leaves it (the model does not own it).
    CMovieDat dat;
    dat.SetSourceFile(W(movie));
    ASSERT_GT(dat.m_duration, 0);
    title->m_pMovieDat = &dat;
    struct Detach {
        CDVDChapterMenu* title;
        std::unique_ptr<CPreviewDlg>& panel;
        ~Detach()
        {
            if (panel) panel->EndPreview();  // the preview lets go of the data first
            title->m_pMovieDat = nullptr;
        }
    } detach{title, panel_};
    Open();
    Start();
    ASSERT_EQ(Shown(), root_);

    Press(panel_->m_btnRight);
    EXPECT_EQ(root_->GetDefaultButton(), title);
    std::vector<std::wstring> boxes = BoxesDuring([&] { PressWhilePlaying(panel_->m_btnEnter); }, 1);
    for (auto& b : boxes) ADD_FAILURE() << plat::WideToUtf8(b);
    ASSERT_EQ(Shown(), title) << (Shown() ? Shown()->GetKind() : -1);
    ASSERT_NE(Display()->GetPreview(), nullptr) << "the title plays through a preview";
    EXPECT_EQ(panel_->GetTitleNumber(), title->GetTitleNumber());
    EXPECT_EQ(panel_->GetChapterNumber(), 1);
    EXPECT_TRUE(panel_->IsCounterTimerRunning());
    gt::PumpFor(2300);
    EXPECT_EQ(panel_->GetHours(), 0);
    EXPECT_EQ(panel_->GetMinutes(), 0);
    EXPECT_GE(panel_->GetSeconds(), 1) << "two seconds in";
    SavePng(panel_->m_hWnd, "preview_title.png");

    // Pause: the timer stops, play unlatches; Top and Menu do nothing.
    PressWhilePlaying(panel_->m_btnPause);
    EXPECT_TRUE(panel_->m_btnPause.GetOnState());
    EXPECT_FALSE(panel_->m_btnPlay.GetOnState());
    EXPECT_FALSE(panel_->IsCounterTimerRunning());
    EXPECT_EQ(Display()->GetState(), CDisplayWnd::STATE_PAUSED);
    PressWhilePlaying(panel_->m_btnTop);
    PressWhilePlaying(panel_->m_btnMenu);
    EXPECT_EQ(Shown(), title);

    // Previous while paused: one 1 ms tick brings the counters up to date, then nothing runs.
    panel_->SendMessage(UWM_CHANGE_ACTIVE_TITLE, 0, 0);  // (an unknown object changes nothing)
    PressWhilePlaying(panel_->m_btnPrevious);
    EXPECT_FALSE(panel_->IsOneShotPending());
    EXPECT_FALSE(panel_->IsCounterTimerRunning());
    EXPECT_EQ(panel_->GetTitleNumber(), title->GetTitleNumber());
    EXPECT_EQ(panel_->GetSeconds(), 0) << "back at the start of the chapter";

    // Play again: the timer runs, pause unlatches.
    PressWhilePlaying(panel_->m_btnPlay);
    EXPECT_TRUE(panel_->m_btnPlay.GetOnState());
    EXPECT_FALSE(panel_->m_btnPause.GetOnState());
    EXPECT_TRUE(panel_->IsCounterTimerRunning());
    PressWhilePlaying(panel_->m_btnStop);
    ExpectBlank("stopped");
    EXPECT_EQ(Display()->GetPreview(), nullptr);
}

// The player shows a movie as it is: black stays black, the letterbox bars around the picture
// are black, and a round disc stays round, in a 4:3 and in a 16:9 movie.
void PreviewTest::ExpectDiscShownAsItIs(bool wide)
{
    const fs::path movie = dir_ / (wide ? "disc169.mpg" : "disc43.mpg");
    if (!viewtest::MakeDiscMovie(movie, wide)) {
        if (std::getenv("CI")) FAIL() << "ffmpeg is needed";
        GTEST_SKIP() << "ffmpeg is missing";
    }
    auto* title = static_cast<CDVDCommonMenu*>(root_)->AddMovieTitle(W(movie), TRUE, nullptr, nullptr);
    ASSERT_NE(title, nullptr);
    CMovieDat dat;
    dat.SetSourceFile(W(movie));
    title->m_pMovieDat = &dat;
    struct Detach {
        CDVDChapterMenu* title;
        std::unique_ptr<CPreviewDlg>& panel;
        ~Detach()
        {
            if (panel) panel->EndPreview();
            title->m_pMovieDat = nullptr;
        }
    } detach{title, panel_};
    Open();
    Start();
    Press(panel_->m_btnRight);
    BoxesDuring([&] { PressWhilePlaying(panel_->m_btnEnter); }, 1);
    ASSERT_EQ(Shown(), title);
    gt::PumpFor(800);
    PressWhilePlaying(panel_->m_btnPause);
    gt::PumpFor(300);
    HWND display = Display()->m_hWnd;
    RECT client{};
    ::GetClientRect(display, &client);
    SavePng(panel_->m_hWnd, wide ? "preview_disc_169.png" : "preview_disc_43.png");
    const viewtest::DiscPicture seen = viewtest::ReadDisc(display, client);
    EXPECT_TRUE(seen.darkCorners) << "black, and black bars, at the corners";
    EXPECT_NEAR(seen.Roundness(), 1.0, 0.06) << seen.left << "," << seen.top << " " << seen.right << "," << seen.bottom;
    EXPECT_LT(seen.WhiteShare(), 0.5) << "a white disc on black";
}

TEST_F(PreviewTest, AFourThreeMovieShowsBlackAsBlackAndRound) { ExpectDiscShownAsItIs(false); }
TEST_F(PreviewTest, ASixteenNineMovieShowsBlackAsBlackAndRound) { ExpectDiscShownAsItIs(true); }

TEST_F(PreviewTest, TheShownObjectDecidesTheCounters)
{
    CDVDSlide* show = SlideShow(1);
    CDVDMusicMenu* music = static_cast<CDVDCommonMenu*>(root_)->AddMusicMenu();
    ASSERT_NE(music, nullptr);
    music->AddMusicEntry(Silence("one.wav"));
    CDVDMusicEntry* second = music->AddMusicEntry(Silence("two.wav"));
    ASSERT_NE(second, nullptr);
    CDVDText* text = root_->GetText(0);
    ASSERT_NE(text, nullptr);
    Open();
    ASSERT_EQ(manager_->Validate(1), 0);

    struct Case {
        const char* name;
        CDVDItem* item;
        LRESULT result;
        int title, chapter;  // -2: left as they were
        bool timer;
    };
    const Case cases[] = {
        {"slide show", show, 0, show->GetTitleNumber(), 1, true},
        {"music entry", second, 0, second->GetTitleNumber(), second->GetButtonNumber(), true},
        {"text", text, -1, -2, -2, true},
        {"music menu", music, 0, -1, -1, false},
        {"root menu", root_, 0, -1, -1, false},
    };
    int title = -1, chapter = -1;
    for (const Case& c : cases) {
        EXPECT_EQ(panel_->SendMessage(UWM_CHANGE_ACTIVE_TITLE, reinterpret_cast<WPARAM>(c.item), 1), c.result)
            << c.name;
        if (c.title != -2) title = c.title, chapter = c.chapter;
        ExpectCounters(title, chapter, c.name);
        EXPECT_EQ(panel_->IsCounterTimerRunning(), c.timer) << c.name;
    }
    EXPECT_EQ(second->GetButtonNumber(), 2);
}

TEST_F(PreviewTest, TheVolumeGoesToTheSpeakerLineInTenStepsAndTheGaugeShowsThem)
{
    SlideShow(1);
    struct Case {
        WORD saved;
        int level;
    };
    for (const Case& c : {Case{32767, 5}, Case{65535, 10}, Case{6552, 0}, Case{0, 0}}) {
        CMusic::s_savedSpeakerVolume = c.saved;
        Open();
        EXPECT_EQ(panel_->GetVolumeLevel(), c.level) << c.saved;
        EXPECT_EQ(Speaker(), c.saved) << "the saved volume is applied as it is";
        Start();
        EXPECT_EQ(Speaker(), c.level * CPreviewDlg::kVolumeStep) << c.saved;
        panel_->EndPreview();
        panel_.reset();
    }

    CMusic::s_savedSpeakerVolume = 32767;
    Open();
    Start();
    auto gauge = [&] {
        Pixel(0, 0);  // painted afresh once
        int steps = 0;
        for (int i = 0; i < 10; ++i)
            steps += gt::ClientPixel(panel_->m_hWnd, CPreviewDlg::kGaugeRect.left + 11 * i + 4, 440) == kGaugeGreen;
        return steps;
    };
    EXPECT_EQ(gauge(), 5);
    SavePng(panel_->m_hWnd, "preview_volume_5.png");
    // Down to 0 and once more (nothing), then up to 10 and once more (nothing).
    for (int expected : {4, 3, 2, 1, 0, 0}) {
        Press(panel_->m_btnVolumeDown);
        EXPECT_EQ(panel_->GetVolumeLevel(), expected);
        EXPECT_EQ(Speaker(), expected * CPreviewDlg::kVolumeStep);
        EXPECT_EQ(gauge(), expected);
    }
    DWORD muted = 0;
    EXPECT_TRUE(GetSpeakerMute(&muted));
    EXPECT_EQ(muted, 1u) << "level 0 mutes the line";
    for (int expected : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10}) {
        Press(panel_->m_btnVolumeUp);
        EXPECT_EQ(panel_->GetVolumeLevel(), expected);
        EXPECT_EQ(Speaker(), expected * CPreviewDlg::kVolumeStep);
    }
    EXPECT_TRUE(GetSpeakerMute(&muted));
    EXPECT_EQ(muted, 0u);
    EXPECT_EQ(gauge(), 10);
    SavePng(panel_->m_hWnd, "preview_volume_10.png");
}

TEST_F(PreviewTest, KeysDoNothingAndDraggingTheBackgroundMovesTheMainWindow)
{
    SlideShow(2);
    Open();
    Start();
    ASSERT_EQ(Shown(), root_);
    // Focus on the enter button: Space would press it, Enter and Escape would end a dialog.
    panel_->m_btnEnter.SetFocus();
    for (UINT vk : {static_cast<UINT>(VK_SPACE), static_cast<UINT>(VK_RETURN), static_cast<UINT>(VK_ESCAPE)}) {
        Key(vk);
        EXPECT_EQ(Shown(), root_) << vk;
        EXPECT_TRUE(panel_->IsWindowVisible()) << vk;
    }

    // A press on the background (right of the picture, above the remote) goes to the main
    // window as a press on its caption, at the same screen point.
    const POINT p = ToScreen(panel_->m_hWnd, 720, 5);
    gt::Click(p.x, p.y);
    Pump();
    ASSERT_EQ(main_.captionPresses.size(), 1u);
    EXPECT_EQ(GET_X_LPARAM(main_.captionPresses[0]), p.x);
    EXPECT_EQ(GET_Y_LPARAM(main_.captionPresses[0]), p.y);
}

TEST_F(PreviewTest, PauseAndResumeFromTheMainWindowAndEndPreview)
{
    CDVDSlide* show = SlideShow(2);
    Open();
    Start();
    Press(panel_->m_btnRight);
    Press(panel_->m_btnEnter);
    ASSERT_EQ(Shown(), show);

    // The main window pauses around its quit question and lets it play on when the user stays.
    panel_->Pause();
    EXPECT_FALSE(panel_->m_btnPlay.GetOnState());
    EXPECT_FALSE(panel_->IsCounterTimerRunning());
    EXPECT_EQ(Display()->GetState(), CDisplayWnd::STATE_PAUSED);
    panel_->Resume();
    EXPECT_TRUE(panel_->m_btnPlay.GetOnState());
    EXPECT_TRUE(panel_->IsCounterTimerRunning());
    EXPECT_EQ(Display()->GetState(), CDisplayWnd::STATE_PLAYING);
    Press(panel_->m_btnMenu);  // the lit play button lets Menu work
    EXPECT_EQ(Shown(), root_);
    Press(panel_->m_btnEnter);
    ASSERT_EQ(Shown(), show);

    // A tick that finds nothing shown (the display stopped behind the panel's back) leaves
    // the numbers as they are and blanks only the time.
    const int titleNumber = panel_->GetTitleNumber();
    Display()->Stop();
    panel_->SendMessage(WM_TIMER, CPreviewDlg::kCounterTimer, 0);
    ExpectCounters(titleNumber, 1, "nothing shown");
    EXPECT_EQ(panel_->GetSeconds(), -1);
    Display()->Play();
    Press(panel_->m_btnRight);
    Press(panel_->m_btnEnter);
    ASSERT_EQ(Shown(), show);

    Press(panel_->m_btnPause);
    ASSERT_TRUE(panel_->m_btnPause.GetOnState());
    panel_->EndPreview();
    EXPECT_EQ(Shown(), nullptr);
    EXPECT_FALSE(panel_->m_btnPlay.GetOnState());
    EXPECT_FALSE(panel_->m_btnPause.GetOnState());
    EXPECT_FALSE(panel_->IsCounterTimerRunning());
    EXPECT_FALSE(manager_->AreTargetsResolved());

    // Started again, it plays from the first object.
    Start();
    EXPECT_EQ(Shown(), root_);
    EXPECT_TRUE(panel_->m_btnPlay.GetOnState());
}

}  // namespace

// The opening-movie pane: the switch under the title limit, a movie chosen by drop with its
// preview (one slider step per frame, the trim range as the selection, trims from the current
// position, frame steps) and a file replaced while the old one plays.
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "app/editor/edit_control_base_dlg.h"
#include "app/editor/main_opening_mov_dlg.h"
#include "app/editor/tests/strips_test_support.h"
#include "app/model/titles.h"
#include "app/movie/editor/movietimer.h"
#include "app/movie/timeline/moviedat.h"
#include "app/resources/resource_ids.h"
#include "app/ui/tests/views_test_support.h"

namespace {

namespace fs = std::filesystem;
using viewtest::BoxesDuring;
using viewtest::Pump;
using viewtest::SavePng;
using viewtest::Text;
using viewtest::W;

// A test movie from ffmpeg's test source: `seconds` at 25 frames a second, Motion JPEG in AVI
// (its length is exactly the frames'). False when ffmpeg is not there.
bool MakeMovie(const fs::path& path, int seconds)
{
    const std::string command = "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25 -t " +
                                std::to_string(seconds) + " -c:v mjpeg -q:v 5 '" + path.string() +
                                "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0 && fs::exists(path);
}

class OpeningPaneTest : public viewtest::ProjectTest {
protected:
    void SetUp() override
    {
        viewtest::ProjectTest::SetUp();
#ifdef COMSERVER_PATH
        ASSERT_EQ(striptest::CallServer("DllRegisterServer"), S_OK);
#endif
        host_.MoveWindow(0, 0, 1010, 700);
    }
    void TearDown() override
    {
        if (pane_.m_hWnd) pane_.DestroyWindow();
        viewtest::ProjectTest::TearDown();
#ifdef COMSERVER_PATH
        striptest::CallServer("DllUnregisterServer");
#endif
    }
    void Open()
    {
        ASSERT_TRUE(pane_.Create(&host_));
        pane_.MoveWindow(730, 68, 274, 558);
        pane_.ShowWindow(SW_SHOW);
        Pump();
    }
    void Click(CWnd& control)
    {
        pane_.SendMessage(WM_COMMAND, MAKEWPARAM(control.GetDlgCtrlID(), BN_CLICKED),
                          reinterpret_cast<LPARAM>(control.m_hWnd));
        Pump();
    }
    void Switch(BOOL on)
    {
        pane_.m_btnUse.SetToggle(on);
        Click(pane_.m_btnUse);
    }
    // Pumps until the movie timer is in `state` (a bounded wait on its 100 ms ticks).
    bool WaitForState(int state, int tries = 100)
    {
        for (int i = 0; i < tries; ++i) {
            if (pane_.GetMovieTimer() && pane_.GetMovieTimer()->GetState() == state) return true;
            ::Sleep(20);
            Pump();
        }
        return false;
    }
    // A movie or a skip (a failure under CI) when ffmpeg is missing.
    fs::path Movie(const std::string& name, int seconds)
    {
        const fs::path path = dir_ / name;
        if (!MakeMovie(path, seconds)) return {};
        return path;
    }
    int SelStart() { return static_cast<int>(pane_.m_slider.SendMessage(TBM_GETSELSTART)); }
    int SelEnd() { return static_cast<int>(pane_.m_slider.SendMessage(TBM_GETSELEND)); }
    CMainOpeningMovDlg pane_;
};

#define REQUIRE_MOVIE(path)                                              \
    if ((path).empty()) {                                                \
        if (std::getenv("CI")) FAIL() << "ffmpeg is needed";             \
        GTEST_SKIP() << "ffmpeg is missing";                             \
    }

TEST_F(OpeningPaneTest, TheSwitchCountsATitleAndKeepsTheLimit)
{
    Open();
    manager_->m_nProjectTitles = 99;
    const auto boxes = BoxesDuring([&] { Switch(TRUE); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], Text(IDS_STRIP_TITLE_LIMIT, 99));
    EXPECT_FALSE(pane_.m_btnUse.GetToggle()) << "the switch returns to off";
    EXPECT_EQ(manager_->m_nProjectTitles, 99);
    EXPECT_FALSE(manager_->m_bOpeningMovieEnabled);

    manager_->m_nProjectTitles = 3;
    manager_->SetModified(FALSE);
    Switch(TRUE);
    EXPECT_EQ(manager_->m_nProjectTitles, 4);
    EXPECT_TRUE(manager_->m_bOpeningMovieEnabled);
    EXPECT_TRUE(manager_->IsModified());
    // Switched on without a file: only the file field and its button work.
    EXPECT_TRUE(pane_.m_edtFile.IsWindowEnabled());
    EXPECT_TRUE(pane_.m_btnOpen.IsWindowEnabled());
    EXPECT_FALSE(pane_.m_btnPlay.IsWindowEnabled());
    EXPECT_FALSE(pane_.m_slider.IsWindowEnabled());
    EXPECT_FALSE(pane_.m_video.IsWindowVisible());
    EXPECT_FALSE(pane_.IsOpeningMovieActive());
    SavePng(host_.m_hWnd, "strips_opening_no_file.png");

    // The file button's dialog lists every movie kind the program reads, an MP4 among them.
    static CString filter;
    const auto runner = CEditControlBaseDlg::s_fileDialogRunner;
    CEditControlBaseDlg::s_fileDialogRunner = [](CWnd*, const CString& f, DWORD, std::vector<CString>*) -> BOOL {
        filter = f;
        return FALSE;
    };
    Click(pane_.m_btnOpen);
    CEditControlBaseDlg::s_fileDialogRunner = runner;
    EXPECT_NE(filter.Find(L"*.m2v; *.mp4; *.m4v; *.mov; *.mkv; *.webm; *.ts; *.mts; *.wmv; *.flv)|"), -1)
        << filter.GetString();

    Switch(FALSE);
    EXPECT_EQ(manager_->m_nProjectTitles, 3);
    EXPECT_FALSE(pane_.m_edtFile.IsWindowEnabled());

    for (UINT key : {VK_RETURN, VK_ESCAPE, VK_SPACE}) {
        MSG msg{pane_.m_edtFile.m_hWnd, WM_KEYDOWN, key, 0, 0, {}};
        EXPECT_TRUE(pane_.PreTranslateMessage(&msg));
    }
}

TEST_F(OpeningPaneTest, OneSliderStepPerFrameAndTheTrimRange)
{
    const fs::path movie = Movie("opening.avi", 10);
    REQUIRE_MOVIE(movie);
    Open();
    Switch(TRUE);
    const std::wstring path = W(movie).GetString();
    ASSERT_EQ(pane_.SendMessage(UWM_CHANGED_FILE, reinterpret_cast<WPARAM>(path.c_str()), 0), 1);
    pane_.m_edtFile.SetFileName(path.c_str());
    ASSERT_NE(pane_.GetMovieTimer(), nullptr);
    CMovieDat* data = pane_.MovieData();
    ASSERT_NE(data, nullptr);
    int64_t length = 0;
    ASSERT_TRUE(data->GetDuration(&length));
    EXPECT_EQ(length, 100000000);
    EXPECT_EQ(pane_.m_slider.GetRangeMin(), 0);
    EXPECT_EQ(pane_.m_slider.GetRangeMax(), 250);
    EXPECT_TRUE(pane_.m_btnPlay.IsWindowEnabled());
    EXPECT_TRUE(pane_.m_video.IsWindowVisible());

    // Trim points and the selection they show.
    const struct {
        int64_t start, end;
        int selStart, selEnd;
    } cases[] = {{20000000, 40000000, 50, 100},
                 {20000000, 20100000, 50, 51},     // one step wide, not empty
                 {0, length, 0, 250},
                 {length - 10000, length, 250, 250}};  // at the maximum it cannot grow
    for (const auto& c : cases) {
        data->SetTrimRange(c.start, c.end);
        pane_.SendMessage(UWM_RESUME_MOVIE, 0, 0);
        EXPECT_EQ(SelStart(), c.selStart) << c.start;
        EXPECT_EQ(SelEnd(), c.selEnd) << c.end;
    }

    // Trim start from the current position; a start at or after the end changes nothing.
    data->SetTrimRange(0, length);
    pane_.SendMessage(UWM_RESUME_MOVIE, 0, 0);
    pane_.GetMovieTimer()->SeekTo(30000000);
    Click(pane_.m_btnTrimStart);
    int64_t in = 0, out = 0;
    data->GetTrimRange(&in, &out);
    EXPECT_NEAR(static_cast<double>(in), 30000000.0, 400000.0);
    EXPECT_EQ(out, length);

    // Trim end with the slider at its maximum keeps the whole length.
    pane_.GetMovieTimer()->SeekTo(length - 400000);
    pane_.m_slider.SetPos(pane_.m_slider.GetRangeMax());
    Click(pane_.m_btnTrimEnd);
    data->GetTrimRange(&in, &out);
    EXPECT_EQ(out, length);
    EXPECT_EQ(pane_.m_trimEnd, length);
    EXPECT_TRUE(manager_->IsModified());
    SavePng(host_.m_hWnd, "strips_opening_trimmed.png");
}

// The opening movie's trim reaches the project: trims made in the pane are saved with it, and
// the project opened again shows them in a new pane.
TEST_F(OpeningPaneTest, TheTrimIsSavedWithTheProjectAndShownAgain)
{
    const fs::path movie = Movie("opening.avi", 10);
    REQUIRE_MOVIE(movie);
    Open();
    Switch(TRUE);
    const std::wstring path = W(movie).GetString();
    ASSERT_EQ(pane_.SendMessage(UWM_CHANGED_FILE, reinterpret_cast<WPARAM>(path.c_str()), 0), 1);
    CMovieDat* data = pane_.MovieData();
    ASSERT_NE(data, nullptr);
    pane_.GetMovieTimer()->SeekTo(30000000);
    Click(pane_.m_btnTrimStart);
    pane_.GetMovieTimer()->SeekTo(80000000);
    pane_.m_slider.SetPos(200);
    Click(pane_.m_btnTrimEnd);
    int64_t in = 0, out = 0;
    data->GetTrimRange(&in, &out);
    EXPECT_NEAR(static_cast<double>(in), 30000000.0, 400000.0);
    EXPECT_NEAR(static_cast<double>(out), 80000000.0, 400000.0);
    const MovieEditValues& edit = manager_->GetOpeningMovie()->GetFirstPage()->m_edit;
    EXPECT_EQ(edit.inPoint, in);
    EXPECT_EQ(edit.outPoint, out);

    const fs::path file = dir_ / "opening.dfp";
    ASSERT_EQ(manager_->SaveProjectFile(W(file), nullptr, nullptr), 1);
    pane_.DestroyWindow();
    ASSERT_EQ(manager_->OpenProjectFile(W(file), nullptr, nullptr), 1);
    ASSERT_NE(manager_->GetOpeningMovie(), nullptr);
    CMainOpeningMovDlg again;
    ASSERT_TRUE(again.Create(&host_));
    again.MoveWindow(730, 68, 274, 558);
    again.ShowWindow(SW_SHOW);
    Pump();
    ASSERT_NE(again.MovieData(), nullptr);
    int64_t loadedIn = 0, loadedOut = 0;
    again.MovieData()->GetTrimRange(&loadedIn, &loadedOut);
    EXPECT_EQ(loadedIn, in);
    EXPECT_EQ(loadedOut, out);
    EXPECT_EQ(again.m_trimStart, in);
    EXPECT_EQ(again.m_slider.SendMessage(TBM_GETSELSTART), 75);  // 3 s of 10 in 250 steps
    SavePng(host_.m_hWnd, "strips_opening_reopened_trim.png");
    again.DestroyWindow();
}

// The mean brightness (0..255) of the preview area as it is on screen, once it is not black
// (a bounded wait: a picture that has come shows when the window next paints). Nothing is
// made to repaint: the user sees what the windows painted themselves.
double PreviewMean(CMainOpeningMovDlg& pane)
{
    double mean = 0;
    for (int i = 0; i < 300 && mean < 1.0; ++i) {
        if (i) ::Sleep(10);
        Pump();
        RECT area{};
        pane.m_video.GetClientRect(&area);
        double sum = 0;
        int count = 0;
        for (int y = 2; y < area.bottom - 2; y += 3)
            for (int x = 2; x < area.right - 2; x += 3) {
                const uint32_t p = plat::gui::test::ClientPixel(pane.m_video.m_hWnd, x, y);
                sum += ((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) / 3.0;
                ++count;
            }
        mean = count ? sum / count : 0;
    }
    return mean;
}

// Runs a loop as the registering pop-up's: paints are handled, every other message is dropped,
// until `done` (a bounded wait).
bool DropMessagesUntil(const std::function<bool()>& done)
{
    for (int i = 0; i < 1000; ++i) {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            if (msg.message == WM_PAINT) ::DispatchMessageW(&msg);
        if (done()) return true;
        ::Sleep(10);
    }
    return false;
}

// A movie chosen with the file button shows in the preview: its first picture comes while
// the registering pop-up's loop drops what is posted, and shows all the same; then while it
// plays and after its end.
TEST_F(OpeningPaneTest, TheChosenMovieShowsInThePreview)
{
    const fs::path movie = Movie("shown.avi", 1);
    REQUIRE_MOVIE(movie);
    Open();
    Switch(TRUE);
    EXPECT_FALSE(pane_.m_video.IsWindowVisible()) << "no movie yet";
    static std::wstring chosen;
    chosen = W(movie).GetString();
    const auto runner = CEditControlBaseDlg::s_fileDialogRunner;
    CEditControlBaseDlg::s_fileDialogRunner = [](CWnd*, const CString&, DWORD, std::vector<CString>* paths) -> BOOL {
        paths->push_back(chosen.c_str());
        return TRUE;
    };
    pane_.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_OPENING_OPEN, BN_CLICKED), reinterpret_cast<LPARAM>(pane_.m_btnOpen.m_hWnd));
    CEditControlBaseDlg::s_fileDialogRunner = runner;
    ASSERT_NE(pane_.GetMovieTimer(), nullptr);
    ASSERT_TRUE(pane_.m_video.IsWindowVisible());
    CMovieDat* data = pane_.MovieData();
    ASSERT_TRUE(data && data->m_pBasicVideo);
    ASSERT_TRUE(DropMessagesUntil([&] {
        long size = 0;
        return data->m_pBasicVideo->GetCurrentImage(&size, nullptr) == S_OK;
    })) << "the first picture comes";
    // testsrc's bars and gradients: far from black.
    EXPECT_GT(PreviewMean(pane_), 40.0) << "chosen";
    SavePng(host_.m_hWnd, "strips_opening_chosen.png");

    pane_.m_btnPlay.SetOnState(TRUE);
    Click(pane_.m_btnPlay);
    ASSERT_TRUE(WaitForState(CMovieTimer::STATE_PLAYING));
    EXPECT_GT(PreviewMean(pane_), 40.0) << "playing";
    SavePng(host_.m_hWnd, "strips_opening_playing.png");
    ASSERT_TRUE(WaitForState(CMovieTimer::STATE_STOPPED, 1500)) << "the one-second movie ends";
    EXPECT_GT(PreviewMean(pane_), 40.0) << "ended";
    SavePng(host_.m_hWnd, "strips_opening_ended.png");
}

TEST_F(OpeningPaneTest, AFrameStepWhilePlayingPauses)
{
    const fs::path movie = Movie("steps.avi", 4);
    REQUIRE_MOVIE(movie);
    Open();
    Switch(TRUE);
    const std::wstring path = W(movie).GetString();
    ASSERT_EQ(pane_.SendMessage(UWM_CHANGED_FILE, reinterpret_cast<WPARAM>(path.c_str()), 0), 1);

    // Pause on a stopped movie does nothing.
    pane_.m_btnPause.SetOnState(TRUE);
    Click(pane_.m_btnPause);
    EXPECT_FALSE(pane_.m_btnPause.GetOnState());

    pane_.m_btnPlay.SetOnState(TRUE);
    Click(pane_.m_btnPlay);
    ASSERT_TRUE(WaitForState(CMovieTimer::STATE_PLAYING));
    Click(pane_.m_btnNextFrame);
    EXPECT_EQ(pane_.GetMovieTimer()->GetState(), CMovieTimer::STATE_PAUSED);
    EXPECT_TRUE(pane_.m_btnPause.GetOnState());
    EXPECT_FALSE(pane_.m_btnPlay.GetOnState());

    Click(pane_.m_btnStop);
    EXPECT_EQ(pane_.GetMovieTimer()->GetState(), CMovieTimer::STATE_STOPPED);
    EXPECT_EQ(pane_.m_slider.GetPos(), 0);
    EXPECT_FALSE(pane_.m_btnPause.GetOnState());
}

TEST_F(OpeningPaneTest, ReplacingTheFileWhilePlaying)
{
    const fs::path first = Movie("first.avi", 4), second = Movie("second.avi", 2);
    REQUIRE_MOVIE(first);
    REQUIRE_MOVIE(second);
    Open();
    Switch(TRUE);
    const std::wstring a = W(first).GetString(), b = W(second).GetString();
    ASSERT_EQ(pane_.SendMessage(UWM_CHANGED_FILE, reinterpret_cast<WPARAM>(a.c_str()), 0), 1);
    CDVDChapterMenu* old = manager_->GetOpeningMovie();
    pane_.m_btnPlay.SetOnState(TRUE);
    Click(pane_.m_btnPlay);
    ASSERT_TRUE(WaitForState(CMovieTimer::STATE_PLAYING));

    // The old preview goes before the item manager replaces the movie; ticks keep coming.
    ASSERT_EQ(pane_.SendMessage(UWM_CHANGED_FILE, reinterpret_cast<WPARAM>(b.c_str()), 0), 1);
    EXPECT_NE(manager_->GetOpeningMovie(), old);
    EXPECT_EQ(pane_.GetCurrentMovie(), manager_->GetOpeningMovie());
    ASSERT_NE(pane_.GetMovieTimer(), nullptr);
    EXPECT_EQ(pane_.GetMovieTimer()->GetState(), CMovieTimer::STATE_STOPPED);
    EXPECT_EQ(pane_.m_slider.GetRangeMax(), 50);
    for (int i = 0; i < 10; ++i) {
        ::Sleep(20);
        Pump();
    }

    // A refused file leaves the movie and a working preview.
    std::ofstream(dir_ / "notes.mpg") << "not a movie";
    const std::wstring bad = W(dir_ / "notes.mpg").GetString();
    CDVDChapterMenu* kept = manager_->GetOpeningMovie();
    EXPECT_EQ(pane_.SendMessage(UWM_CHANGED_FILE, reinterpret_cast<WPARAM>(bad.c_str()), 0), 0);
    EXPECT_EQ(manager_->GetOpeningMovie(), kept);
    EXPECT_NE(pane_.GetMovieTimer(), nullptr);
    EXPECT_EQ(pane_.m_slider.GetRangeMax(), 50);
}

TEST_F(OpeningPaneTest, TimesSplitIntoTimeCodes)
{
    const struct {
        int64_t time;
        double frame;
        int h, m, s, f;
    } cases[] = {{0, 400000, 0, 0, 0, 0},
                 {(3600LL + 61) * 10000000 + 1200000, 400000, 1, 1, 1, 3},
                 {25LL * 3600 * 10000000, 400000, 1, 0, 0, 0},
                 {9999999, 333667, 0, 0, 0, 29}};
    for (const auto& c : cases) {
        int h, m, s, f;
        CMainOpeningMovDlg::SplitTime(c.time, c.frame, &h, &m, &s, &f);
        EXPECT_EQ(h, c.h) << c.time;
        EXPECT_EQ(m, c.m) << c.time;
        EXPECT_EQ(s, c.s) << c.time;
        EXPECT_EQ(f, c.f) << c.time;
    }
}

}  // namespace

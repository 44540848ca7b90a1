// The movie edit dialog: its controls, attaching a movie, the time text, playback commands
// through the play-control window, frame steps, the held arrow keys, slider drags, position
// updates near the end and painting after the play timer is stopped.
#include <cstring>
#include <regex>
#include <set>

#include "app/base/registered_messages.h"
#include "app/model/titles.h"
#include "app/movie/editor/movie_edit_dlg.h"
#include "app/movie/editor/movietimer.h"
#include "app/movie/editor/tests/movie_edit_dialog_support.h"
#include "app/movie/timeline/moviedat.h"
#include "app/resources/resource_ids.h"
#include "platform/gui/user/test_input.h"

namespace {

using namespace movieedit_test;

TEST(MovieEditTimeText, HoursMinutesSecondsAndFramesOfTheSecond)
{
    constexpr int64_t ntsc = 333'667, pal = 400'000, s = 10'000'000;
    const struct {
        int64_t time, frame;
        const wchar_t* text;
    } cases[] = {
        {0, ntsc, L"0 : 00 : 00 : 00"},
        {ntsc - 1, ntsc, L"0 : 00 : 00 : 00"},                 // frames are truncated
        {ntsc, ntsc, L"0 : 00 : 00 : 01"},
        {s - 1, ntsc, L"0 : 00 : 00 : 29"},                    // the last frame of a second
        {3661 * s + 5 * ntsc, ntsc, L"1 : 01 : 01 : 05"},
        {24 * pal, pal, L"0 : 00 : 00 : 24"},
        {59 * 60 * s + 59 * s + 24 * pal, pal, L"0 : 59 : 59 : 24"},
        {25 * 3600 * s, pal, L"1 : 00 : 00 : 00"},             // hours wrap at a day
        {12 * s + 7, 0, L"0 : 00 : 12 : 00"},                  // no frame duration: no frames
    };
    for (const auto& c : cases) EXPECT_EQ(std::wstring(CMovieEditDialog::TimeText(c.time, c.frame).GetString()), c.text) << c.time;
}

TEST(MovieEditChapterMarks, MarkFollowsThePositionLessThePartOfTheThumb)
{
    const struct {
        int position, max, channelLeft, channelWidth, thumbWidth, sliderLeft, x;
    } cases[] = {
        {0, 100, 5, 200, 11, 299, 304},      // at the start: channel left plus slider left
        {50, 100, 5, 200, 11, 299, 399},     // d = 100, less trunc(100/200*11) = 5
        {100, 100, 5, 200, 11, 299, 493},    // d = 200, less 11
        {33, 99, 8, 260, 11, 299, 390},      // d = trunc(86.67) = 86, less trunc(3.64) = 3
    };
    for (const auto& c : cases)
        EXPECT_EQ(CMovieEditDialog::ChapterMarkX(c.position, c.max, c.channelLeft, c.channelWidth, c.thumbWidth,
                                                 c.sliderLeft),
                  c.x)
            << c.position;
}

class EditDialogTest : public EditDialogFixture {
protected:
    // Opens `movie` and starts it playing; its frame duration in `frame`.
    void OpenPlaying(const fs::path& movie, int64_t* frame)
    {
        ASSERT_NO_FATAL_FAILURE(Open(movie));
        ASSERT_TRUE(Dat()->GetFrameDuration(frame));
        Click(dlg_.m_btnPlay);
        ASSERT_TRUE(WaitForState(CMovieTimer::STATE_PLAYING));
    }
};

TEST_F(EditDialogTest, AMovieFillsTheControlsInTheirPlaces)
{
    const fs::path movie = Movie("clip.avi", 6);
    REQUIRE_MOVIE(movie);
    ASSERT_NO_FATAL_FAILURE(Open(movie));
    CString text;
    dlg_.GetWindowText(text);
    EXPECT_EQ(text, L"MOVIEEDITDLG");
    const struct {
        CWnd* control;
        RECT place;
    } places[] = {
        {&dlg_.m_video, {34, 48, 674, 528}},          {&dlg_.m_btnPlay, {32, 542, 68, 570}},
        {&dlg_.m_btnStop, {70, 542, 106, 570}},       {&dlg_.m_btnSusp, {108, 542, 144, 570}},
        {&dlg_.m_btnPrevFrame, {146, 542, 182, 570}}, {&dlg_.m_btnNextFrame, {184, 542, 220, 570}},
        {&dlg_.m_btnTrimStart, {222, 542, 258, 570}}, {&dlg_.m_btnTrimEnd, {260, 542, 296, 570}},
        {&dlg_.m_slider, {301, 544, 577, 564}},       {&dlg_.m_btnSetPos, {588, 544, 613, 569}},
        {&dlg_.m_btnChapter, {619, 544, 644, 569}},   {&dlg_.m_btnDelete, {650, 544, 675, 569}},
        {&dlg_.m_chapterList, {78, 580, 342, 689}},   {&dlg_.m_stcCaption[0], {411, 625, 511, 642}},
        {&dlg_.m_stcValue[3], {534, 676, 674, 693}},
    };
    for (const auto& p : places) {
        const RECT r = ChildRect(*p.control);
        EXPECT_EQ(r.left, p.place.left) << p.control->GetDlgCtrlID();
        EXPECT_EQ(r.top, p.place.top) << p.control->GetDlgCtrlID();
        EXPECT_EQ(r.right, p.place.right) << p.control->GetDlgCtrlID();
        EXPECT_EQ(r.bottom, p.place.bottom) << p.control->GetDlgCtrlID();
    }
    // Column captions and widths of the chapter list.
    const struct {
        UINT text;
        int width;
    } columns[] = {{31587, 40}, {31588, 122}, {31589, 95}};
    for (int i = 0; i < 3; ++i) {
        wchar_t caption[64] = {};
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.pszText = caption;
        column.cchTextMax = 64;
        ASSERT_TRUE(dlg_.m_chapterList.GetColumn(i, &column));
        EXPECT_EQ(std::wstring(caption), Text(columns[i].text));
        EXPECT_EQ(column.cx, columns[i].width);
    }

    // One slider step per frame, the whole movie selected, the information labels filled.
    int64_t duration = 0, frame = 0;
    ASSERT_TRUE(Dat()->GetDuration(&duration));
    ASSERT_TRUE(Dat()->GetFrameDuration(&frame));
    const int n = static_cast<int>(static_cast<double>(duration) / frame + 0.5);
    EXPECT_EQ(dlg_.m_slider.GetRangeMax(), n);
    EXPECT_EQ(SelStart(), 0);
    EXPECT_EQ(SelEnd(), n);
    EXPECT_EQ(WindowText(dlg_.m_stcValue[0]), L"clip.avi");
    EXPECT_EQ(WindowText(dlg_.m_stcValue[1]), std::wstring(CMovieEditDialog::TimeText(duration, frame).GetString()));
    EXPECT_EQ(WindowText(dlg_.m_stcValue[2]), L"0 : 00 : 00 : 00");
    EXPECT_EQ(WindowText(dlg_.m_stcValue[3]), std::wstring(CMovieEditDialog::TimeText(duration, frame).GetString()));
    EXPECT_EQ(dlg_.m_chapterList.GetItemCount(), 0);
    EXPECT_EQ(dlg_.GetDisplayTime(), 0);
    ASSERT_NE(Timer(), nullptr);
    EXPECT_EQ(Timer()->GetState(), CMovieTimer::STATE_STOPPED);
    // The first frame reaches the video window from the graph's streaming thread.
    for (int i = 0; i < 10; ++i) {
        ::Sleep(30);
        Pump();
    }
    SavePng(host_.m_hWnd, "movie_edit_dialog.png");
}

// The movie view shows a movie as it is, in each of its display settings: black stays black,
// the bars around a picture of another shape are black, and a round disc stays round, in a
// 4:3 and in a 16:9 movie. While a filter's still stands in for the video (a filter dialog is
// open) its bars are black too, and once it goes the video is shown whole again, nothing of
// the still left on it.
TEST_F(EditDialogTest, TheViewShowsBlackAsBlackAndARoundDiscRound)
{
    const RECT area = {34, 48, 674, 528};  // the video area in the dialog
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "16:9" : "4:3");
        const fs::path movie = dir_ / (wide ? "disc169.mpg" : "disc43.mpg");
        if (!viewtest::MakeDiscMovie(movie, wide)) {
            if (std::getenv("CI")) FAIL() << "ffmpeg is needed";
            GTEST_SKIP() << "ffmpeg is missing";
        }
        if (dlg_.m_hWnd) dlg_.DestroyWindow();
        ASSERT_NO_FATAL_FAILURE(Open(movie));
        for (int setting = 0; setting < 4; ++setting) {
            SCOPED_TRACE(setting);
            Dat()->SetDisplaySetting(setting);
            Dat()->StopAt(10000000);  // one second in
            for (int i = 0; i < 10; ++i) {
                ::Sleep(30);
                Pump();
            }
            dlg_.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            Pump();
            const viewtest::DiscPicture seen = viewtest::ReadDisc(dlg_.m_hWnd, area);
            EXPECT_TRUE(seen.darkCorners);
            EXPECT_LT(seen.WhiteShare(), 0.5);
            // Stretched to the whole frame (setting 3) the picture takes the frame's shape.
            if (setting != 3) {
                EXPECT_NEAR(seen.Roundness(), 1.0, 0.06)
                    << seen.left << "," << seen.top << " " << seen.right << "," << seen.bottom;
            }
            if (setting == 1) SavePng(host_.m_hWnd, wide ? "movie_edit_disc_169.png" : "movie_edit_disc_43.png");
        }

        // A filter's still: a black picture of the movie's size.
        SIZE size{};
        ASSERT_TRUE(Dat()->GetOutputSize(&size));
        std::vector<BYTE> still(54 + static_cast<size_t>(size.cx) * 4 * size.cy, 0);
        BITMAPINFOHEADER header{};
        header.biSize = sizeof header;
        header.biWidth = size.cx;
        header.biHeight = size.cy;
        header.biPlanes = 1;
        header.biBitCount = 32;
        std::memcpy(still.data() + 14, &header, sizeof header);
        const viewtest::DiscPicture before = viewtest::ReadDisc(dlg_.m_hWnd, area);
        dlg_.SendMessage(UWM_DRAW_START_IMAGE, reinterpret_cast<WPARAM>(still.data()), 0);
        Pump();
        const viewtest::DiscPicture onStill = viewtest::ReadDisc(dlg_.m_hWnd, area);
        EXPECT_EQ(onStill.white, 0) << "the black still and its bars";
        SavePng(host_.m_hWnd, wide ? "movie_edit_still_169.png" : "movie_edit_still_43.png");
        dlg_.SendMessage(UWM_DRAW_END_IMAGE, 0, 0);
        for (int i = 0; i < 10; ++i) {
            ::Sleep(30);
            Pump();
        }
        const viewtest::DiscPicture after = viewtest::ReadDisc(dlg_.m_hWnd, area);
        EXPECT_TRUE(after.darkCorners);
        EXPECT_NEAR(static_cast<double>(after.white), static_cast<double>(before.white), before.white * 0.02 + 1)
            << "the video back whole";
        EXPECT_EQ(after.left, before.left);
        EXPECT_EQ(after.top, before.top);
    }
}

TEST_F(EditDialogTest, TitlePicturesOfTitlesLoadedInOneSecondGetFilesOfTheirOwn)
{
    const fs::path movie = Movie("pictures.avi", 2);
    REQUIRE_MOVIE(movie);
    CDVDChapterMenu* first = AddTitle(movie);
    CDVDChapterMenu* second = AddTitle(movie);
    ASSERT_TRUE(first && second);
    ASSERT_NO_FATAL_FAILURE(Create());
    ASSERT_EQ(dlg_.SetMovie(first, TRUE), 1);
    ASSERT_EQ(dlg_.SetMovie(second, TRUE), 1);
    const CString a = first->GetThumbnailSource(), b = second->GetThumbnailSource();
    ASSERT_FALSE(a.IsEmpty());
    ASSERT_FALSE(b.IsEmpty());
    EXPECT_NE(a, b);
    const std::wregex form(LR"(.*\\Tmp\d+\.bmp)");
    for (const CString& path : {a, b}) {
        EXPECT_TRUE(std::regex_match(std::wstring(path.GetString()), form)) << path.GetString();
        EXPECT_TRUE(fs::exists(Native(path))) << path.GetString();
        EXPECT_EQ(Native(path).parent_path(), dir_) << "the work folder";
    }
    EXPECT_NE(std::find(first->GetWorkFiles().begin(), first->GetWorkFiles().end(), a), first->GetWorkFiles().end());
    EXPECT_NE(std::find(second->GetWorkFiles().begin(), second->GetWorkFiles().end(), b), second->GetWorkFiles().end());
    // A title that already has its item-image source keeps it.
    ASSERT_EQ(dlg_.SetMovie(first, TRUE), 1);
    EXPECT_EQ(first->GetThumbnailSource(), a);
    EXPECT_EQ(dlg_.GetItemImagePath(), a);
}

TEST_F(EditDialogTest, PlayStopAndPauseCommands)
{
    const fs::path movie = Movie("play.avi", 6);
    REQUIRE_MOVIE(movie);
    ASSERT_NO_FATAL_FAILURE(Open(movie));

    // STOP while stopped only records command 2.
    dlg_.m_slider.SetPos(7);
    Click(dlg_.m_btnStop);
    EXPECT_EQ(Timer()->GetCommand(), CMovieEditDialog::CMD_STOP);
    EXPECT_EQ(Timer()->GetState(), CMovieTimer::STATE_STOPPED);
    EXPECT_EQ(dlg_.m_slider.GetPos(), 7);

    // PLAY writes command 1 and starts the play-control window's ticks.
    Click(dlg_.m_btnPlay);
    EXPECT_EQ(Timer()->GetCommand(), CMovieEditDialog::CMD_PLAY);
    ASSERT_TRUE(WaitForState(CMovieTimer::STATE_PLAYING));
    EXPECT_TRUE(dlg_.m_btnPlay.GetOnState());
    // PLAY while playing changes nothing.
    Timer()->SetCommand(0);
    Click(dlg_.m_btnPlay);
    EXPECT_EQ(Timer()->GetCommand(), 0);
    EXPECT_EQ(Timer()->GetState(), CMovieTimer::STATE_PLAYING);

    // Pause: command 3, paused, SUSP latched, PLAY normal, the time code where the movie is.
    Click(dlg_.m_btnSusp);
    EXPECT_EQ(Timer()->GetCommand(), CMovieEditDialog::CMD_PAUSE);
    EXPECT_EQ(Timer()->GetState(), CMovieTimer::STATE_PAUSED);
    EXPECT_TRUE(dlg_.m_btnSusp.GetOnState());
    EXPECT_FALSE(dlg_.m_btnPlay.GetOnState());
    int64_t position = 0;
    ASSERT_TRUE(Dat()->QueryCurrentPosition(&position));
    EXPECT_EQ(dlg_.GetDisplayTime(), position);
    EXPECT_EQ(dlg_.m_slider.GetPos(), dlg_.PosToSlider(position));

    // PLAY resumes a paused movie and releases SUSP.
    Click(dlg_.m_btnPlay);
    EXPECT_FALSE(dlg_.m_btnSusp.GetOnState());
    ASSERT_TRUE(WaitForState(CMovieTimer::STATE_PLAYING));

    // STOP while playing: back to the start, both buttons normal, command 2.
    Click(dlg_.m_btnStop);
    EXPECT_EQ(Timer()->GetState(), CMovieTimer::STATE_STOPPED);
    EXPECT_EQ(Timer()->GetCommand(), CMovieEditDialog::CMD_STOP);
    EXPECT_EQ(dlg_.m_slider.GetPos(), 0);
    EXPECT_EQ(dlg_.GetDisplayTime(), 0);
    EXPECT_FALSE(dlg_.m_btnPlay.GetOnState());
    EXPECT_FALSE(dlg_.m_btnSusp.GetOnState());
}

// A click on the slider's track right of the thumb (as a user clicks, press and release at
// once) moves the thumb one page and the picture with it.
TEST_F(EditDialogTest, AClickOnTheSliderTrackMovesThePosition)
{
    const fs::path movie = Movie("track.avi", 6);
    REQUIRE_MOVIE(movie);
    ASSERT_NO_FATAL_FAILURE(Open(movie));
    ASSERT_EQ(dlg_.m_slider.GetPos(), 0);
    const int page = dlg_.m_slider.GetPageSize();
    ASSERT_GT(page, 0);
    RECT r{};
    dlg_.m_slider.GetWindowRect(&r);
    plat::gui::test::Click(r.right - 12, (r.top + r.bottom) / 2);
    Pump();
    EXPECT_EQ(dlg_.m_slider.GetPos(), page);
    EXPECT_EQ(dlg_.GetDisplayTime(), dlg_.SliderToTime(page));
    EXPECT_EQ(Timer()->GetState(), CMovieTimer::STATE_STOPPED);
}

TEST_F(EditDialogTest, FrameStepsAtTheEnds)
{
    const fs::path movie = Movie("steps.avi", 3);
    REQUIRE_MOVIE(movie);
    ASSERT_NO_FATAL_FAILURE(Open(movie));
    int64_t frame = 0, duration = 0, position = 0;
    ASSERT_TRUE(Dat()->GetFrameDuration(&frame));
    ASSERT_TRUE(Dat()->GetDuration(&duration));
    const int64_t f = RoundToInt64(static_cast<double>(frame));
    const int max = dlg_.m_slider.GetRangeMax();

    // At position 0 nothing moves.
    Click(dlg_.m_btnPrevFrame);
    EXPECT_EQ(dlg_.m_slider.GetPos(), 0);
    EXPECT_EQ(dlg_.GetDisplayTime(), 0);
    EXPECT_EQ(Timer()->GetCommand(), CMovieEditDialog::CMD_PREV_FRAME);

    // At the slider's maximum PRV_FR moves the time code one frame back, not the movie.
    DropSliderAt(max);
    const int64_t shown = dlg_.GetDisplayTime();
    ASSERT_TRUE(Dat()->QueryCurrentPosition(&position));
    const int64_t before = position;
    Click(dlg_.m_btnPrevFrame);
    EXPECT_EQ(dlg_.GetDisplayTime(), shown - f);
    EXPECT_EQ(dlg_.m_slider.GetPos(), dlg_.PosToSlider(shown - f));
    ASSERT_TRUE(Dat()->QueryCurrentPosition(&position));
    EXPECT_EQ(position, before) << "the movie is not stepped";
    EXPECT_EQ(Timer()->GetCommand(), CMovieEditDialog::CMD_PREV_FRAME);

    // Inside the movie PRV_FR steps the movie one frame back.
    DropSliderAt(max / 2);
    ASSERT_TRUE(Dat()->QueryCurrentPosition(&position));
    const int64_t middle = position;
    Click(dlg_.m_btnPrevFrame);
    ASSERT_TRUE(Dat()->QueryCurrentPosition(&position));
    EXPECT_NEAR(static_cast<double>(position), static_cast<double>(middle - f), 2.0);
    EXPECT_EQ(dlg_.GetDisplayTime(), position);

    // NXT_FR one frame before the end: the slider stays below the end, the movie is not
    // stepped past it.
    DropSliderAt(max - 1);
    ASSERT_TRUE(Dat()->QueryCurrentPosition(&position));
    const int64_t lastButOne = position;
    Click(dlg_.m_btnNextFrame);
    EXPECT_LE(dlg_.m_slider.GetPos(), max);
    EXPECT_LT(dlg_.GetDisplayTime(), duration);
    ASSERT_TRUE(Dat()->QueryCurrentPosition(&position));
    EXPECT_EQ(position, lastButOne) << "no step at the last position but one";
    EXPECT_EQ(Timer()->GetCommand(), CMovieEditDialog::CMD_NEXT_FRAME);

    // NXT_FR inside the movie steps one frame forward.
    DropSliderAt(10);
    ASSERT_TRUE(Dat()->QueryCurrentPosition(&position));
    const int64_t at10 = position;
    Click(dlg_.m_btnNextFrame);
    ASSERT_TRUE(Dat()->QueryCurrentPosition(&position));
    EXPECT_NEAR(static_cast<double>(position), static_cast<double>(at10 + f), 2.0);
    EXPECT_EQ(dlg_.GetDisplayTime(), position);

    // An empty range is position 0, not the end: PRV_FR moves nothing there.
    DropSliderAt(0);
    dlg_.m_slider.SetRange(0, 0);
    Click(dlg_.m_btnPrevFrame);
    EXPECT_EQ(dlg_.GetDisplayTime(), 0) << "no negative time code";
    EXPECT_EQ(dlg_.m_slider.GetPos(), 0);
}

TEST_F(EditDialogTest, SidePanesAndANullTitleLeaveNoPreviewBehind)
{
    const fs::path movie = Movie("panes.avi", 2);
    REQUIRE_MOVIE(movie);
    ASSERT_NO_FATAL_FAILURE(Open(movie));
    CDVDChapterMenu* first = title_;
    CDVDChapterMenu* second = AddTitle(movie);
    ASSERT_NE(second, nullptr);
    CMovieDat* firstDat = Dat();
    ASSERT_NE(firstDat, nullptr);

    // While a preview runs, the dialog keeps the title that preview belongs to.
    dlg_.AttachSettingDialog(second, nullptr);
    EXPECT_EQ(dlg_.GetTitle(), first->GetFirstPage());
    EXPECT_EQ(firstDat->GetTimer(), Timer());

    // Without one, a side pane's title becomes the dialog's title.
    dlg_.ClosePreview();
    ASSERT_EQ(Timer(), nullptr);
    dlg_.AttachSettingDialog(second, nullptr);
    EXPECT_EQ(dlg_.GetTitle(), second->GetFirstPage());
    dlg_.AttachItemDialog(first, nullptr);
    EXPECT_EQ(dlg_.GetTitle(), first->GetFirstPage());

    // A null title closes the running preview: nothing stays bound to the old movie.
    ASSERT_EQ(dlg_.SetMovie(second, FALSE), 1);
    CMovieDat* secondDat = Dat();
    ASSERT_NE(Timer(), nullptr);
    ASSERT_EQ(dlg_.SetMovie(nullptr, FALSE), 1);
    EXPECT_EQ(Timer(), nullptr);
    EXPECT_EQ(dlg_.GetTitle(), nullptr);
    EXPECT_EQ(secondDat->GetTimer(), nullptr);
}

TEST_F(EditDialogTest, ThePlayControlWindowIsAHiddenWindowOfTheMainWindow)
{
    const fs::path movie = Movie("owner.avi", 2);
    REQUIRE_MOVIE(movie);
    ASSERT_NO_FATAL_FAILURE(Create());
    title_ = AddTitle(movie);
    ASSERT_NE(title_, nullptr);
    CWnd* main = root_.GetTopLevelParent();
    ASSERT_NE(main, nullptr);
    CWinApp app;
    app.m_pMainWnd = main;
    ASSERT_EQ(dlg_.SetMovie(title_, TRUE), 1);
    ASSERT_NE(Timer(), nullptr);
    EXPECT_EQ(::GetWindow(Timer()->m_hWnd, GW_OWNER), main->m_hWnd);
    EXPECT_EQ(Timer()->GetStyle() & (WS_POPUP | WS_CHILD | WS_VISIBLE), 0u);
    CRect r;
    Timer()->GetWindowRect(&r);
    EXPECT_TRUE(r.IsRectEmpty());
    dlg_.SetMovie(nullptr, FALSE);
    app.m_pMainWnd = nullptr;
}

TEST_F(EditDialogTest, AClickReportedOnlyByItsEndKeepsPlaybackRunning)
{
    const fs::path movie = Movie("lone_end.avi", 4);
    REQUIRE_MOVIE(movie);
    int64_t frame = 0, position = 0;
    ASSERT_NO_FATAL_FAILURE(OpenPlaying(movie, &frame));
    DropSliderAt(40);
    EXPECT_EQ(Dat()->m_nPlayState, 1) << "the movie runs on from the drop";
    EXPECT_EQ(Timer()->m_seekPosition, 40 * frame);
    ASSERT_TRUE(Dat()->QueryCurrentPosition(&position));
    EXPECT_GE(position, 40 * frame);
    // A lone end while paused does not start it.
    Click(dlg_.m_btnSusp);
    DropSliderAt(20);
    EXPECT_NE(Dat()->m_nPlayState, 1);
}

TEST_F(EditDialogTest, FrameStepWhilePlayingPausesFirst)
{
    const fs::path movie = Movie("interrupt.avi", 6);
    REQUIRE_MOVIE(movie);
    ASSERT_NO_FATAL_FAILURE(Open(movie));
    Click(dlg_.m_btnPlay);
    ASSERT_TRUE(WaitForState(CMovieTimer::STATE_PLAYING));
    Click(dlg_.m_btnNextFrame);
    EXPECT_EQ(Timer()->GetState(), CMovieTimer::STATE_PAUSED);
    EXPECT_FALSE(dlg_.m_btnPlay.GetOnState());
    EXPECT_TRUE(dlg_.m_btnSusp.GetOnState());
    EXPECT_EQ(Timer()->GetCommand(), CMovieEditDialog::CMD_NEXT_FRAME);
    // The play-control window's ticks stopped: the command stays pending.
    ::Sleep(250);
    Pump();
    EXPECT_EQ(Timer()->GetCommand(), CMovieEditDialog::CMD_NEXT_FRAME);
}

TEST_F(EditDialogTest, HeldArrowKeysStepTheSliderAndSeekOnRelease)
{
    const fs::path movie = Movie("keys.avi", 3);
    REQUIRE_MOVIE(movie);
    ASSERT_NO_FATAL_FAILURE(Open(movie));
    int64_t frame = 0, position = 0;
    ASSERT_TRUE(Dat()->GetFrameDuration(&frame));
    const int max = dlg_.m_slider.GetRangeMax();

    // Right arrow held: one slider position per key-down; the release seeks and records 5.
    DropSliderAt(20);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(KeyDown(VK_RIGHT));
    EXPECT_EQ(dlg_.m_slider.GetPos(), 23);
    EXPECT_EQ(dlg_.GetDisplayTime(), 23 * frame);
    EXPECT_TRUE(KeyUp(VK_RIGHT));
    EXPECT_EQ(Timer()->GetState(), CMovieTimer::STATE_PAUSED);
    EXPECT_EQ(Timer()->GetCommand(), CMovieEditDialog::CMD_NEXT_FRAME);
    ASSERT_TRUE(Dat()->QueryCurrentPosition(&position));
    EXPECT_EQ(position, 23 * frame);

    // Left arrow: down, never below 0; command 4.
    for (int i = 0; i < 30; ++i) KeyDown(VK_LEFT);
    EXPECT_EQ(dlg_.m_slider.GetPos(), 0);
    EXPECT_EQ(dlg_.GetDisplayTime(), 0);
    KeyUp(VK_LEFT);
    EXPECT_EQ(Timer()->GetCommand(), CMovieEditDialog::CMD_PREV_FRAME);

    // Held at the maximum the slider stays there; the release still seeks and records 5.
    DropSliderAt(max);
    for (int i = 0; i < 3; ++i) KeyDown(VK_RIGHT);
    EXPECT_EQ(dlg_.m_slider.GetPos(), max);
    EXPECT_EQ(dlg_.GetDisplayTime(), max * frame);
    Timer()->SetCommand(0);
    KeyUp(VK_RIGHT);
    EXPECT_EQ(Timer()->GetCommand(), CMovieEditDialog::CMD_NEXT_FRAME);
    EXPECT_EQ(Timer()->GetState(), CMovieTimer::STATE_PAUSED);
    ASSERT_TRUE(Dat()->QueryCurrentPosition(&position));
    EXPECT_LE(position, max * frame);
    EXPECT_GT(position, (max - 2) * frame) << "seeked to the last frame";

    // The keys the editor passes on reach the dialog as window messages.
    dlg_.SendMessage(WM_KEYDOWN, VK_LEFT, 0);
    EXPECT_EQ(dlg_.m_slider.GetPos(), max - 1);
    dlg_.SendMessage(WM_KEYUP, VK_LEFT, 0);
    EXPECT_EQ(Timer()->GetCommand(), CMovieEditDialog::CMD_PREV_FRAME);

    // Return, Escape and Space are swallowed.
    for (UINT key : {VK_RETURN, VK_ESCAPE, VK_SPACE}) EXPECT_TRUE(KeyDown(key)) << key;
}

TEST_F(EditDialogTest, PositionUpdatesLeaveTheSliderInTheLastFiveMilliseconds)
{
    const fs::path movie = Movie("end.avi", 3);
    REQUIRE_MOVIE(movie);
    ASSERT_NO_FATAL_FAILURE(Open(movie));
    int64_t duration = 0, position = 0;
    ASSERT_TRUE(Dat()->GetDuration(&duration));
    // Updates count only while the play-control window is not stopped.
    Timer()->SeekTo(duration / 2);
    dlg_.SendMessage(UWM_MOVIE_FILTER_GRAPH_PREVIEW, 0, 0);
    EXPECT_EQ(dlg_.GetDisplayTime(), 0);
    Timer()->m_nState = CMovieTimer::STATE_PAUSED;

    // The movie stands in its middle; the length it is measured against is set so that the
    // position lies the given distance before the end.
    Timer()->SeekTo(duration / 2);
    ASSERT_TRUE(Dat()->QueryCurrentPosition(&position));
    const struct {
        int64_t beforeEnd;
        bool moves;
    } cases[] = {{1, false}, {CMovieEditDialog::kEndGuard - 1, false}, {CMovieEditDialog::kEndGuard, true},
                 {duration - position, true}};
    for (const auto& c : cases) {
        Dat()->SetDuration(position + c.beforeEnd);
        dlg_.m_slider.SetPos(1);
        const int64_t shown = dlg_.GetDisplayTime();
        dlg_.SendMessage(UWM_MOVIE_FILTER_GRAPH_PREVIEW, 0, 0);
        if (c.moves) {
            EXPECT_EQ(dlg_.m_slider.GetPos(), dlg_.PosToSlider(position)) << c.beforeEnd;
            EXPECT_EQ(dlg_.GetDisplayTime(), position) << c.beforeEnd;
        } else {
            EXPECT_EQ(dlg_.m_slider.GetPos(), 1) << c.beforeEnd;
            EXPECT_EQ(dlg_.GetDisplayTime(), shown) << c.beforeEnd;
            EXPECT_NE(shown, position);
        }
    }
    Dat()->SetDuration(duration);
}

TEST_F(EditDialogTest, ADragEndingDuringPlaybackResumesAtTheDrop)
{
    const fs::path movie = Movie("drag.avi", 8);
    REQUIRE_MOVIE(movie);
    int64_t frame = 0, position = 0;
    ASSERT_NO_FATAL_FAILURE(OpenPlaying(movie, &frame));

    // The thumb is dragged: the movie pauses; the time code follows the thumb.
    dlg_.m_slider.SetPos(60);
    Scroll(SB_THUMBTRACK);
    EXPECT_EQ(Dat()->m_nPlayState, 2);
    EXPECT_EQ(dlg_.GetDisplayTime(), 60 * frame);
    dlg_.m_slider.SetPos(120);
    Scroll(SB_THUMBTRACK);
    EXPECT_EQ(dlg_.GetDisplayTime(), 120 * frame);

    // The drop seeks there and the movie runs on from it.
    Scroll(SB_ENDSCROLL);
    EXPECT_EQ(dlg_.GetDisplayTime(), 120 * frame);
    EXPECT_EQ(Dat()->m_nPlayState, 1);
    EXPECT_EQ(Timer()->m_seekPosition, 120 * frame);
    ASSERT_TRUE(Dat()->QueryCurrentPosition(&position));
    EXPECT_GE(position, 120 * frame);
    EXPECT_LT(position, 120 * frame + 10'000'000) << "not back at the start";

    // A drop while paused seeks without running.
    Click(dlg_.m_btnSusp);
    dlg_.m_slider.SetPos(30);
    Scroll(SB_THUMBTRACK);
    Scroll(SB_ENDSCROLL);
    EXPECT_NE(Dat()->m_nPlayState, 1);
    ASSERT_TRUE(Dat()->QueryCurrentPosition(&position));
    EXPECT_EQ(position, 30 * frame);
}

TEST_F(EditDialogTest, TheRebuiltPreviewStandsWhereTheOldOneStood)
{
    const fs::path movie = Movie("rebuild.avi", 4);
    REQUIRE_MOVIE(movie);
    ASSERT_NO_FATAL_FAILURE(Open(movie));
    int64_t frame = 0, position = 0;
    ASSERT_TRUE(Dat()->GetFrameDuration(&frame));
    DropSliderAt(45);
    Dat()->m_bFadeIn = 1;
    dlg_.SendMessage(UWM_TL_CREATE, 0, 0);
    ASSERT_TRUE(Dat()->QueryCurrentPosition(&position));
    EXPECT_NEAR(static_cast<double>(position), static_cast<double>(45 * frame), static_cast<double>(frame));
    // The play-control window works on the new graph.
    Click(dlg_.m_btnNextFrame);
    ASSERT_TRUE(Dat()->QueryCurrentPosition(&position));
    EXPECT_NEAR(static_cast<double>(position), static_cast<double>(46 * frame), static_cast<double>(frame));
}

TEST_F(EditDialogTest, NoPaintingAfterThePlayTimerIsStopped)
{
    const fs::path movie = Movie("paint.avi", 3);
    REQUIRE_MOVIE(movie);
    ASSERT_NO_FATAL_FAILURE(Open(movie));
    // The background: drawn into a magenta canvas while painting is on, left alone after.
    auto erased = [&] {
        CClientDC screen(&dlg_);
        CDC memory;
        memory.CreateCompatibleDC(&screen);
        CBitmap canvas;
        canvas.CreateCompatibleBitmap(&screen, 710, 697);
        CBitmap* old = memory.SelectObject(&canvas);
        memory.FillSolidRect(0, 0, 710, 697, RGB(255, 0, 255));
        dlg_.SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(memory.GetSafeHdc()), 0);
        const COLORREF band = memory.GetPixel(5, 100), top = memory.GetPixel(5, 10), panel = memory.GetPixel(450, 600);
        memory.SelectObject(old);
        return band != RGB(255, 0, 255) || top != RGB(255, 0, 255) || panel != RGB(255, 0, 255);
    };
    // The time code's pixels after the display time moved on one frame.
    auto timeCode = [&] {
        KeyDown(VK_RIGHT);
        KeyUp(VK_RIGHT);
        dlg_.UpdateWindow();
        std::vector<uint32_t> pixels;
        for (int y = CMovieEditDialog::kTimeCodeRect.top; y < CMovieEditDialog::kTimeCodeRect.bottom; ++y)
            for (int x = CMovieEditDialog::kTimeCodeRect.left; x < CMovieEditDialog::kTimeCodeRect.right; ++x)
                pixels.push_back(plat::gui::test::ClientPixel(dlg_.m_hWnd, x, y));
        return pixels;
    };
    EXPECT_TRUE(dlg_.IsPaintingEnabled());
    EXPECT_TRUE(erased());
    const auto first = timeCode();
    const auto second = timeCode();
    EXPECT_NE(first, second) << "the time code is drawn while painting is on";

    dlg_.StopPlayTimer();
    EXPECT_FALSE(dlg_.IsPaintingEnabled());
    EXPECT_FALSE(erased());
    const auto third = timeCode();
    EXPECT_EQ(third, second) << "no time code after the play timer stopped";
}

TEST_F(EditDialogTest, ControlsEnabledTogetherAndTheParentTold)
{
    const fs::path movie = Movie("enable.avi", 2);
    REQUIRE_MOVIE(movie);
    ASSERT_NO_FATAL_FAILURE(Open(movie));
    for (BOOL enable : {FALSE, TRUE}) {
        root_.sent.clear();
        dlg_.SendMessage(UWM_MOVIE_SET_CONTROL, enable, 0);
        for (CWnd* c : std::initializer_list<CWnd*>{&dlg_.m_slider, &dlg_.m_btnPlay, &dlg_.m_btnStop, &dlg_.m_btnSusp,
                                                    &dlg_.m_btnPrevFrame, &dlg_.m_btnNextFrame, &dlg_.m_btnTrimStart,
                                                    &dlg_.m_btnTrimEnd, &dlg_.m_btnSetPos, &dlg_.m_btnChapter,
                                                    &dlg_.m_btnDelete, &dlg_.m_chapterList})
            EXPECT_EQ(c->IsWindowEnabled(), enable) << c->GetDlgCtrlID();
        const auto told = root_.Of(UWM_MOVIE_SET_CONTROL);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].wParam, static_cast<WPARAM>(enable));
    }
}

}  // namespace

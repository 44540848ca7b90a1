// The disc objects' timelines read back from their track lists (page lengths, the music rule,
// moving thumbnails, slides, a title's audio), a movie title's edit data and its preview, the
// play control timer driven by its window timer, and the object preview's chapter and slide
// steps on real previews of ffmpeg clips.
#include "app/movie/tests/playback_support.h"

#include "app/model/titles.h"
#include "app/movie/editor/movietimer.h"
#include "app/movie/timeline/moviedat.h"
#include "app/movie/timeline/objtimelines.h"
#include "app/movie/timeline/previewobj.h"
#include "app/movie/timeline/title_encoder.h"
#include "platform/com/atl.h"

namespace {

// Timeline positions and lengths count in units of 100 ns, so ten million make a second; 0.5 s is
// kSec / 2 = 5000000.
constexpr int64_t kSec = 10000000;

// A sine of `seconds` as a small WAV file.
std::wstring Music(double seconds) {
    // The name carries the length in tenths of a second, 1.5 giving music_15.wav and 20 giving
    // music_200.wav, so lengths that differ by less than a tenth would share one file.
    const std::string path = Root() + "/music_" + std::to_string(static_cast<int>(seconds * 10)) + ".wav";
    // A file that is already there is taken as it is. A change to the ffmpeg command below shows
    // only once the old file is gone.
    if (!fs::exists(path)) {
        const std::string cmd = "ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=8000:duration=" +
                                std::to_string(seconds) + " -ac 1 '" + path + "' </dev/null";
        // An empty path is the sign of failure, so a caller has to check it before giving it to a
        // menu as its music.
        if (std::system(cmd.c_str()) != 0) return L"";
    }
    return Win(path);
}

// A clip with picture and sound.
std::wstring ClipWithAudio(int seconds) {
    // Kept and reused by whole seconds, like the music files. The .mkv ending matters as well: the
    // movie title test tells the movie's sound from separate music by the file ending.
    const std::string path = Root() + "/av_" + std::to_string(seconds) + ".mkv";
    if (!fs::exists(path)) {
        // Both generated inputs get the same duration, so picture and sound end together and a
        // span that runs to the end of the clip is the same for either.
        const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=10:duration=" +
                                std::to_string(seconds) + " -f lavfi -i sine=frequency=330:sample_rate=48000:duration=" +
                                std::to_string(seconds) + " -c:v ffv1 -c:a pcm_s16le '" + path + "' </dev/null";
        if (std::system(cmd.c_str()) != 0) return L"";
    }
    return Win(path);
}

// Puts the background straight into memory, so a page can be built without a template or a picture
// file.
void FillPage(CDVDMenu& page) { page.m_picture.CreateFilled(640, 480, 0x00336699); }

// One source's in and out point as a comparable value, so that a track can be checked against a
// plain list such as {{0, 5 * kSec}}.
struct Span {
    int64_t in, out;
    bool operator==(const Span& o) const { return in == o.in && out == o.out; }
};
// Lets a failed comparison print spans as "0..50000000". It has to stay in the same namespace as
// Span, where googletest finds it by argument-dependent lookup.
std::ostream& operator<<(std::ostream& os, const Span& s) { return os << s.in << ".." << s.out; }

// Keeps the order of the track's source list. A movie that is repeated to fill a page therefore
// shows up as several spans, one for each pass. The track must not be null.
std::vector<Span> Spans(const TrackDesc* t) {
    std::vector<Span> out;
    for (const SourceDesc* s : t->sources) out.push_back({s->inPoint, s->outPoint});
    return out;
}

// Type 0 is picture and type 1 is sound. The timeline's track order is kept, which the thumbnail
// test needs: there index 0 is the page's background and index 1 the thumbnail. The pointers are
// the timeline's own, not copies.
std::vector<const TrackDesc*> TracksOf(const CBaseTimeline& tl, uint32_t type) {
    std::vector<const TrackDesc*> out;
    for (const TrackDesc* t : tl.m_tracks)
        if (t->trackType == type) out.push_back(t);
    return out;
}

TEST(PageTimelines, LengthsWithoutMusicAndTheMusicRule) {
    // The argument is the TV system's code, 0 for NTSC and 1 for PAL. The object stands first in a
    // test so that the settings are in place before a timeline or preview is built.
    Settings settings(0);
    {
        // A menu page without music lasts 10 s; encoded without moving thumbnails it has no
        // tracks at all.
        CDVDCommonMenu menu;
        FillPage(menu);
        CMenuTimeline tl;
        // A null result means failure. A timeline without tracks is still a success here, and its
        // length is set all the same, so the length cannot be worked out from the tracks.
        ASSERT_NE(tl.BuildForEncoding(&menu), nullptr);
        EXPECT_EQ(tl.m_videoLength, 10 * kSec);
        EXPECT_TRUE(tl.m_tracks.empty());
        EXPECT_EQ(tl.m_nBitsPerPixel, 24);
        // With nothing moving on the page the grabber stays off; the moving thumbnail test below
        // sees the same call switch it on.
        EXPECT_FALSE(tl.m_bWantGrabber);
    }
    {
        // Chapter and music menus without music last 5 s.
        CDVDChapterMenu page;
        FillPage(page);
        CChapterTimeline chapter;
        // Build() called directly needs the owner and the grabber flag set by hand, which
        // BuildForEncoding takes care of itself. With the flag on, the page gets its picture track
        // although nothing on it moves.
        chapter.m_pOwner = static_cast<CDVDItem*>(&page);
        chapter.m_bWantGrabber = TRUE;
        ASSERT_TRUE(chapter.Build());
        ASSERT_EQ(TracksOf(chapter, 0).size(), 1u);
        EXPECT_EQ(Spans(TracksOf(chapter, 0)[0]), (std::vector<Span>{{0, 5 * kSec}}));
        EXPECT_TRUE(TracksOf(chapter, 1).empty());

        CDVDMusicMenu music;
        FillPage(music);
        CMusicTimeline tl;
        tl.m_pOwner = static_cast<CDVDItem*>(&music);
        tl.m_bWantGrabber = TRUE;
        ASSERT_TRUE(tl.Build());
        EXPECT_EQ(Spans(TracksOf(tl, 0)[0]), (std::vector<Span>{{0, 5 * kSec}}));
        // For encoding, without music, a music menu's timeline has no tracks.
        CMusicTimeline enc;
        ASSERT_NE(enc.BuildForEncoding(&music), nullptr);
        EXPECT_TRUE(enc.m_tracks.empty());
    }
    // The play-length override on 20 s of music.
    const std::wstring music = Music(20);
    ASSERT_FALSE(music.empty());
    struct Row {
        int override;
        int64_t length;
        uint32_t fade;
    } rows[] = {{30, 20 * kSec, 1}, {10, 10 * kSec, 1}, {0, 20 * kSec, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.override);
        CDVDCommonMenu menu;
        FillPage(menu);
        menu.m_bBackgroundMusic = TRUE;
        menu.m_strMusicPath = music.c_str();
        menu.m_nMusicPlayLength = r.override;
        CMenuTimeline tl;
        EXPECT_EQ(tl.GetOwnerPlayLength(), 0) << "no owner: the whole file";
        ASSERT_NE(tl.BuildForEncoding(&menu), nullptr);
        // The build has attached the menu as owner, so the same call that answered 0 before now
        // gives the menu's own setting, in seconds.
        EXPECT_EQ(tl.GetOwnerPlayLength(), r.override);
        EXPECT_EQ(tl.m_videoLength, r.length);
        auto audio = TracksOf(tl, 1);
        ASSERT_EQ(audio.size(), 1u);
        EXPECT_EQ(audio[0]->audioFade, r.fade);
        // The sound is one source from its start to the page's end, so music and page always have
        // the same length in these rows.
        EXPECT_EQ(Spans(audio[0]), (std::vector<Span>{{0, r.length}}));
    }
    // Music that cannot be read fails the page.
    CDVDMusicMenu broken;
    FillPage(broken);
    broken.m_bBackgroundMusic = TRUE;
    // A path at which this test creates no file. The page must fail with null and not fall back to
    // the length it has without music.
    broken.m_strMusicPath = Win(Root() + "/no_music.wav").c_str();
    CMusicTimeline tl;
    EXPECT_EQ(tl.BuildForEncoding(&broken), nullptr);
}

// A movie title standing on a menu page as a button with a moving thumbnail.
struct ThumbnailTitle {
    // The title keeps a plain pointer to this member, so the struct has to stay alive while a
    // timeline is built from the title.
    CMovieDat dat;
    // Made on the heap and not deleted here, because the tests hand it to a menu with AddButton.
    CDVDChapterMenu* title = new CDVDChapterMenu;
    ThumbnailTitle(const std::wstring& movie, int64_t duration, int64_t start) {
        title->m_strMoviePath = movie.c_str();
        title->m_pMovieDat = &dat;
        // Where in the movie the thumbnail starts to play; each repeat goes back to this point and
        // not to the movie's beginning.
        title->m_motionStart = start;
        title->m_x = 100, title->m_y = 60;
        // Left, top, right and bottom edges measured from the corner of the button's frame, so the
        // picture is 112 x 84 and not 120 x 90.
        title->m_pictureRect = RECT{8, 6, 120, 90};
        dat.SetDuration(duration);
    }
};

TEST(PageTimelines, MovingThumbnailsSplitTheMovieOverThePage) {
    Settings settings(0);
    // The clip holds only 20 frames at 10 a second, 2 s. The durations of 10 and 14 s in the rows
    // come from the edit data, which is what the spans are computed from.
    const std::wstring movie = Win(ClipPath(160, 120, "10", 20));
    const std::wstring music = Music(20);
    struct Row {
        int pageSeconds;  // 10: no music; 5: 20 s of music played for 5 s
        int64_t duration, start;
        std::vector<Span> spans;
    } rows[] = {
        {10, 10 * kSec, 6 * kSec, {{6 * kSec, 10 * kSec}, {6 * kSec, 10 * kSec}, {6 * kSec, 8 * kSec}}},
        {10, 14 * kSec, 2 * kSec, {{2 * kSec, 12 * kSec}}},
        {5, 10 * kSec, 2 * kSec, {{2 * kSec, 10 * kSec}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.pageSeconds << " s page, " << r.duration - r.start << " left");
        CDVDCommonMenu menu;
        FillPage(menu);
        menu.m_bMotionThumbnail = TRUE;
        // The page's length is steered through its music: 20 s of it with a play length of 5 makes
        // a 5 s page.
        if (r.pageSeconds == 5) {
            menu.m_bBackgroundMusic = TRUE;
            menu.m_strMusicPath = music.c_str();
            menu.m_nMusicPlayLength = 5;
        }
        ThumbnailTitle t(movie, r.duration, r.start);
        menu.AddButton(t.title);
        CMenuTimeline tl;
        ASSERT_NE(tl.BuildForEncoding(&menu), nullptr);
        EXPECT_TRUE(tl.m_bWantGrabber);
        auto video = TracksOf(tl, 0);
        // One track for the page's background and one for the thumbnail on it, in that order.
        ASSERT_EQ(video.size(), 2u);
        EXPECT_EQ(Spans(video[0]), (std::vector<Span>{{0, r.pageSeconds * kSec}}));
        EXPECT_EQ(video[1]->ownerButton, static_cast<CDVDButton*>(t.title));
        EXPECT_EQ(Spans(video[1]), r.spans);
        // The expected place is the title's picture rectangle moved by the frame's corner. All
        // four edges move by the same amount, so right is f.left + 120 and not left plus a width.
        const RECT f = t.title->GetFrameRect();
        const RECT& p = video[1]->sources.front()->placement;
        EXPECT_EQ(p.left, f.left + 8);
        EXPECT_EQ(p.top, f.top + 6);
        EXPECT_EQ(p.right, f.left + 120);
        EXPECT_EQ(p.bottom, f.top + 90);
        EXPECT_EQ(video[1]->sources.front()->filePath.empty(), false);
    }
    {
        // A still thumbnail adds no track.
        CDVDCommonMenu menu;
        FillPage(menu);
        menu.m_bMotionThumbnail = TRUE;
        ThumbnailTitle t(movie, 10 * kSec, 0);
        // The title's own flag wins over the menu's moving thumbnails, which are switched on just
        // above.
        t.title->m_bStillThumbnail = 1;
        menu.AddButton(t.title);
        CMenuTimeline tl;
        tl.m_pOwner = static_cast<CDVDItem*>(&menu);
        // The grabber is asked for so that the background track exists. The count of one then
        // shows that the thumbnail is missing, which an empty timeline would not.
        tl.m_bWantGrabber = TRUE;
        ASSERT_TRUE(tl.Build());
        EXPECT_EQ(TracksOf(tl, 0).size(), 1u);
    }
    {
        // A movie that cannot be read fails the whole menu.
        const std::string junk = Root() + "/not_a_movie.avi";
        // The temporary stream closes at the end of this statement, so the text is in the file
        // before the build opens it.
        std::ofstream(junk) << "junk";
        CDVDCommonMenu menu;
        FillPage(menu);
        menu.m_bMotionThumbnail = TRUE;
        ThumbnailTitle t(Win(junk), 10 * kSec, 0);
        menu.AddButton(t.title);
        CMenuTimeline tl;
        EXPECT_EQ(tl.BuildForEncoding(&menu), nullptr);
    }
}

// A slide show of `count` pictures saved as bitmaps.
struct Show {
    CDVDSlide show;
    // The bitmaps are written under fixed names, slide0.bmp and so on, so each new show overwrites
    // the pictures of the one before.
    explicit Show(int count) {
        for (int i = 0; i < count; ++i) {
            CDIB dib;
            // Each slide gets its own colour as a multiple of one base. Up to five slides no
            // colour byte runs over into the next: five times 0x30 is 0xF0.
            dib.CreateFilled(640, 480, 0x00102030u * static_cast<DWORD>(i + 1));
            const std::string path = Root() + "/slide" + std::to_string(i) + ".bmp";
            dib.SaveBMP(Win(path).c_str());
            auto* s = new CSlideItem;
            s->m_strPath = Win(path).c_str();
            // Cycles through the four fit modes, so the first three slides carry 0, 1 and 2, which
            // the slide test expects to find as stretch modes 1, 2 and 3.
            s->m_nFitMode = i % 4;
            show.AddSlide(s);
        }
    }
};

// Global because the progress callback is a plain function. A test clears it before a build whose
// calls it wants to count.
std::vector<std::wstring> g_progress;
// A result other than zero stops the build. The user pointer serves as the switch: null lets the
// build go on, and a pointer to anything cancels it at the first call.
BYTE RecordProgress(const wchar_t* text, int percent, void* user) {
    g_progress.push_back(std::wstring(text) + L" " + std::to_wstring(percent));
    return user ? 1 : 0;
}

TEST(SlideTimelines, SlideTimesFromTheMusicAndTheProgressText) {
    Settings settings(0);
    struct Row {
        double musicSeconds;
        int64_t perSlide, total;
        std::vector<Span> audio;
    } rows[] = {
        {3, 1 * kSec, 5 * kSec, {{0, 3 * kSec}, {0, 2 * kSec}}},
        {60, 12 * kSec, 60 * kSec, {{0, 60 * kSec}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.musicSeconds);
        Show s(5);
        // Zero leaves the time per slide to the music; with a time set, as in the second half of
        // this test, that time is used.
        s.show.SlideTime = 0;
        s.show.MusicOn = 1;
        s.show.m_music.m_strPath = Music(r.musicSeconds).c_str();
        // Set to show that it has no effect on a slide show: the 60 s row still plays its music
        // for the whole 60 s.
        s.show.m_music.PlayLength = 4;
        CSlideTimeline tl;
        ASSERT_NE(tl.BuildForEncoding(&s.show), nullptr);
        EXPECT_EQ(tl.GetOwnerPlayLength(), 0) << "a show is no menu page";
        EXPECT_EQ(tl.m_slideDuration, r.perSlide);
        EXPECT_EQ(tl.m_totalDuration, r.total);
        auto audio = TracksOf(tl, 1);
        ASSERT_EQ(audio.size(), 1u);
        EXPECT_EQ(audio[0]->audioFade, 1u);
        EXPECT_EQ(Spans(audio[0]), r.audio);
        // Built for encoding, the show yields its sound alone; the picture track appears only in
        // the direct build below, which asks for the grabber.
        EXPECT_TRUE(TracksOf(tl, 0).empty());
    }
    // With pictures: one source per slide, fitted by its display setting, and the progress.
    Show s(3);
    s.show.SlideTime = 4;
    CSlideTimeline tl;
    tl.m_pOwner = static_cast<CDVDItem*>(&s.show);
    tl.m_bWantGrabber = TRUE;
    // The user pointer is left alone here, so the callback answers 0 and the build runs through
    // all the slides.
    tl.m_pfnProgress = RecordProgress;
    g_progress.clear();
    ASSERT_TRUE(tl.Build());
    auto video = TracksOf(tl, 0);
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(Spans(video[0]), (std::vector<Span>{{0, 4 * kSec}, {0, 4 * kSec}, {0, 4 * kSec}}));
    std::vector<uint32_t> stretch;
    for (const SourceDesc* src : video[0]->sources) stretch.push_back(src->stretchMode);
    EXPECT_EQ(stretch, (std::vector<uint32_t>{1, 2, 3}));
    ASSERT_EQ(g_progress.size(), 3u);
    // The count is in the text and the percentage is added by the recorder: slide 1 of 3 gives 100
    // / 3 = 33, cut to a whole number. The words before the count are not checked.
    EXPECT_NE(g_progress[0].find(L"(01 / 03) 33"), std::wstring::npos);
    EXPECT_NE(g_progress[2].find(L"(03 / 03) 100"), std::wstring::npos);
    EXPECT_EQ(tl.m_totalDuration, 12 * kSec);
    // The callback cancels the build.
    int cancel = 1;
    CSlideTimeline cancelled;
    cancelled.m_pOwner = static_cast<CDVDItem*>(&s.show);
    cancelled.m_bWantGrabber = TRUE;
    cancelled.m_pfnProgress = RecordProgress;
    // Only the address counts, because the callback tests the pointer and does not read the value.
    cancelled.m_pProgressUser = &cancel;
    g_progress.clear();
    EXPECT_FALSE(cancelled.Build());
    // The build stops at the first slide's report and does not work through the other two.
    EXPECT_EQ(g_progress.size(), 1u);
}

TEST(MovieTimelines, TheTitlesAudioByMusicAndInPoint) {
    Settings settings(0);
    const std::wstring movie = ClipWithAudio(3);
    ASSERT_FALSE(movie.empty());
    struct Row {
        const char* name;
        double musicSeconds;  // 0: no own music
        int64_t in, out;
        bool audio;
        Span span;
        bool fromMusic;
        int timing = 1;
    } rows[] = {
        {"movie sound", 0, kSec / 2, 2 * kSec, true, {kSec / 2, 2 * kSec}, false},
        {"own music", 1.5, kSec / 2, 2 * kSec, true, {kSec / 2, kSec * 3 / 2}, true},
        {"music ends before the in point", 1, kSec * 3 / 2, 3 * kSec, false, {}, true},
        // Every source over its whole file (the edit data's preview).
        {"whole movie sound", 0, kSec / 2, 2 * kSec, true, {kSec / 2, 3 * kSec}, false, 0},
        {"whole own music", 1.5, kSec / 2, 2 * kSec, true, {0, kSec * 3 / 2}, true, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        CMovieDat dat;
        dat.SetDuration(3 * kSec);
        // Stores the range directly. SetTrimRange would refuse it, since no preview graph is open
        // here.
        dat.SetTrimRangeRaw(r.in, r.out);
        dat.m_bFadeIn = 1;
        dat.m_nTransition = 2;
        dat.m_nDisplaySetting = 3;
        CDVDChapterMenu title;
        title.m_pMovieDat = &dat;
        title.m_strMoviePath = movie.c_str();
        if (r.musicSeconds > 0) {
            title.m_music.m_strPath = Music(r.musicSeconds).c_str();
            // Naming a music file and setting this flag go together here; the rows without music
            // set neither and get the movie's sound.
            title.m_bOwnAudio = 1;
        }
        CMovieTimeline tl;
        tl.m_pOwner = static_cast<CDVDItem*>(&title);
        tl.m_nSourceTiming = r.timing;
        ASSERT_TRUE(tl.Build());
        auto video = TracksOf(tl, 0);
        ASSERT_EQ(video.size(), 1u);
        EXPECT_EQ(Spans(video[0]), (std::vector<Span>{{r.in, r.out}}));
        const SourceDesc* v = video[0]->sources.front();
        // Display setting 3 comes out as stretch mode 0. The setting and the mode number are not
        // the same thing, as the table in the preview test below shows.
        EXPECT_EQ(v->stretchMode, 0u);
        EXPECT_EQ(v->fadeIn, 1u);
        EXPECT_EQ(v->transitionType, 2u);
        auto audio = TracksOf(tl, 1);
        ASSERT_EQ(audio.size(), r.audio ? 1u : 0u);
        if (r.audio) {
            EXPECT_EQ(Spans(audio[0]), (std::vector<Span>{r.span}));
            // The file ending tells the source: the clip is an .mkv and the separate music a .wav.
            EXPECT_EQ(audio[0]->sources.front()->filePath.find(L".wav") != std::wstring::npos, r.fromMusic);
        }
    }
    // No movie: the build fails.
    CMovieDat dat;
    CDVDChapterMenu title;
    title.m_pMovieDat = &dat;
    CMovieTimeline tl;
    EXPECT_EQ(tl.BuildForEncoding(&title), nullptr);
}

// ---- Movie edit data ----

TEST(MovieDat, FreshStateFiltersAndTrimWithoutPreview) {
    CMovieDat dat;
    int64_t d = 0;
    EXPECT_FALSE(dat.GetDuration(&d));
    // An unknown duration gives FALSE and also writes -1, so the 0 set before the call does not
    // survive.
    EXPECT_EQ(d, -1);
    EXPECT_FALSE(dat.GetDuration(nullptr));
    int64_t in = 0, out = 0;
    // Unlike the duration, an unset range is no failure: the call succeeds and gives -1 for both
    // ends, so a caller has to look at the values.
    ASSERT_TRUE(dat.GetTrimRange(&in, &out));
    EXPECT_EQ(in, -1);
    EXPECT_EQ(out, -1);
    EXPECT_FALSE(dat.GetTrimRange(nullptr, &out));

    ASSERT_EQ(dat.m_nFilterCount, 8);
    std::vector<int> kinds;
    for (CDigitalFilter* f : dat.m_filters) {
        kinds.push_back(f->info->kind);
        EXPECT_EQ(f->info->enabled, 0);
        EXPECT_FALSE(f->GetName().empty());
        // A stage is found by the entry's kind and not by its place in the list: entry 0 has kind
        // 3 and uses m_stages[3].
        EXPECT_EQ(f->stage, dat.m_stages[f->info->kind]);
    }
    EXPECT_EQ(kinds, (std::vector<int>{3, 2, 7, 6, 4, 5, 1, 0}));
    dat.LoadFilterChain();
    EXPECT_EQ(dat.m_chain.stageCount, 0);
    // Enabled entries go into the chain in list order.
    dat.m_filters[6]->info->enabled = 1;
    dat.m_filters[1]->info->enabled = 1;
    dat.LoadFilterChain();
    ASSERT_EQ(dat.m_chain.stageCount, 2);
    EXPECT_EQ(dat.m_chain.GetStage(0), dat.m_stages[2]);
    EXPECT_EQ(dat.m_chain.GetStage(1), dat.m_stages[1]);
    // Loading the chain also sets the flag in the stage itself, which is separate from the entry's
    // flag and is taken back by DisableFilterStages.
    EXPECT_EQ(dat.m_stages[2]->enabled, 1);
    dat.DisableFilterStages();
    EXPECT_EQ(dat.m_stages[2]->enabled, 0);
    dat.ClearFilterChain();
    EXPECT_EQ(dat.m_chain.stageCount, 0);
    // An entry of an unknown kind gets no stage; the count follows the list.
    DIGITALFILTERINFO odd{};
    // The eight entries made by default use kinds 0 to 7, so 9 has no stage. The entry is still
    // accepted and counted, and code that walks the list has to expect a null stage.
    odd.kind = 9;
    EXPECT_TRUE(dat.AddFilter(odd));
    EXPECT_EQ(dat.m_nFilterCount, 9);
    EXPECT_EQ(dat.m_filters.back()->stage, nullptr);
    // The list and the chain as a title's pixel-filter effect finds them through the title.
    CDVDChapterMenu title;
    title.m_pMovieDat = &dat;
    ASSERT_EQ(MovieDatOf(&title), &dat);
    MovieEffectData* effect = MovieDatOf(&title)->GetEffectData();
    ASSERT_EQ(effect->filters.size(), 9u);
    // The pointers are compared and not the contents: the effect has to work on the very entries,
    // stages and chain that the edit data holds, so that a later change reaches it.
    EXPECT_EQ(effect->filters[1].info, dat.m_filters[1]->info);
    EXPECT_EQ(effect->filters[1].stage, dat.m_stages[2]);
    EXPECT_EQ(effect->chain, &dat.m_chain);
    CDVDCommonMenu menu;
    EXPECT_EQ(MovieDatOf(&menu), nullptr);

    // Without a preview graph a trim range is refused.
    dat.SetDuration(10 * kSec);
    // Knowing the duration is not enough; the range is valid and is refused only because no graph
    // is open.
    EXPECT_FALSE(dat.SetTrimRange(0, kSec));
    EXPECT_FALSE(dat.AttachTimer(nullptr));
    SIZE size{1, 1};
    // The two size calls differ without a preview: this one succeeds and sets the size to zero,
    // overwriting the 1 x 1, while GetOutputSize fails.
    EXPECT_TRUE(dat.GetVideoSize(&size));
    EXPECT_EQ(size.cx, 0);
    EXPECT_FALSE(dat.GetOutputSize(&size));
}

// A headless window that counts the registered messages of the movie preview.
struct Recorder {
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        // Null while CreateWindowExW is still running, since the pointer is stored only
        // afterwards. Messages from that time go to the default procedure.
        auto* self = reinterpret_cast<Recorder*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self && (msg == UWM_MOVIE_FILTER_GRAPH_PREVIEW || msg == UWM_SET_POSTER_FRAME ||
                     msg == UWM_CHAPTER_LIST_PREVIEW || msg == UWM_MOVIE_EDIT_END_MESSAGE)) {
            // Only the message and its WPARAM are kept, which is what the tests compare; the
            // LPARAM is dropped.
            self->got.push_back({msg, wp});
            return 0;
        }
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
    Recorder() {
        // The static initialiser registers the window class once per process, however many
        // recorders the tests create.
        static bool registered = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = Proc;
            wc.lpszClassName = L"MovieEditRecorder";
            return RegisterClassW(&wc) != 0;
        }();
        (void)registered;
        hwnd = CreateWindowExW(0, L"MovieEditRecorder", L"edit", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr,
                               nullptr, nullptr, nullptr);
        // The window keeps the recorder's own address, so a recorder must stay where it was built
        // and must not be copied or moved.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~Recorder() { DestroyWindow(hwnd); }
    int Count(UINT msg) const {
        int n = 0;
        for (auto& g : got) n += g.first == msg;
        return n;
    }
    HWND hwnd = nullptr;
    std::vector<std::pair<UINT, WPARAM>> got;
};

// A movie title previewed as the movie edit dialog does: timer attached, then the graph.
struct EditedTitle {
    CMovieDat dat;
    CDVDChapterMenu title;
    CMovieTimer timer;
    Recorder window;
    explicit EditedTitle(const std::string& clip) {
        title.m_pMovieDat = &dat;
        title.m_strMoviePath = Win(clip).c_str();
        // The edit data needs the path as well as the title. It is enough to know the duration,
        // which the trim test reads before any graph is open.
        dat.SetSourceFile(Win(clip).c_str());
        timer.CreateHidden();
    }
    // The order is the point: the timer is attached before the graph is built, and if that fails
    // no graph is made. The recorder's window is passed for every window, so all the messages end
    // up in one list.
    bool Open() { return timer.Attach(&dat, window.hwnd, window.hwnd) && dat.BuildPreviewGraph(window.hwnd, window.hwnd, &title); }
    // Sent and not posted, so the timer's handler has finished when Tick returns. The tests need
    // neither a message loop nor real waiting time.
    void Tick() { ::SendMessageW(timer.m_hWnd, WM_TIMER, CMovieTimer::kTimerId, 0); }
};

TEST(MovieDat, PreviewTrimDisplayAndEndEvents) {
    Settings settings(0);
    EditedTitle e(ClipPath(160, 120, "30000/1001", 60));
    int64_t duration = 0;
    ASSERT_TRUE(e.dat.GetDuration(&duration));
    EXPECT_EQ(e.dat.m_nDisplaySetting, 1);
    ASSERT_TRUE(e.Open());
    EXPECT_EQ(e.dat.m_nDisplayMode, 2);
    SIZE size{};
    ASSERT_TRUE(e.dat.GetVideoSize(&size));
    EXPECT_EQ(size.cx, 160);
    EXPECT_EQ(size.cy, 120);

    struct Trim {
        int64_t in, out;
        BOOL ok;
        int64_t wantIn, wantOut;
    } trims[] = {
        {-5 * kSec, 2 * duration, TRUE, 0, duration},
        {duration + 1, kSec, TRUE, 0, kSec},
        {kSec / 2, kSec / 2, FALSE, 0, kSec},
    };
    for (const Trim& t : trims) {
        EXPECT_EQ(e.dat.SetTrimRange(t.in, t.out), t.ok) << t.in << " " << t.out;
        int64_t in = -1, out = -1;
        e.dat.GetTrimRange(&in, &out);
        EXPECT_EQ(in, t.wantIn);
        EXPECT_EQ(out, t.wantOut);
    }
    // Pairs of display setting and resulting display mode: 3 gives 0, and 0, 1 and 2 each give one
    // more than themselves.
    for (auto [setting, mode] : {std::pair{3, 0}, {0, 1}, {1, 2}, {2, 3}}) {
        e.dat.SetDisplaySetting(setting);
        EXPECT_EQ(e.dat.m_nDisplayMode, mode) << setting;
    }

    // An end event 0.6 s before the stop position is not the end; 0.4 s before it is.
    CComPtr<IMediaEventSink> sink;
    // The sink lets the test put an end event into the graph's queue itself, without playing the
    // clip to its end.
    ASSERT_EQ(e.dat.m_pGraph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink)), S_OK);
    LONGLONG stop = 0;
    ASSERT_EQ(e.dat.m_pMediaSeeking->GetStopPosition(&stop), S_OK);
    // Set by hand to a state other than stopped, so that the change made by a real end, and its
    // absence after the early event, can both be seen.
    e.timer.m_nState = CMovieTimer::STATE_PAUSED;
    ASSERT_TRUE(e.dat.StopAt(stop - 6000000));
    ASSERT_EQ(sink->Notify(EC_COMPLETE, 0, 0), S_OK);
    EXPECT_EQ(e.dat.HandleGraphEvents(), 0);
    EXPECT_EQ(e.window.Count(UWM_MOVIE_EDIT_END_MESSAGE), 0);
    EXPECT_EQ(e.timer.GetState(), CMovieTimer::STATE_PAUSED);
    ASSERT_TRUE(e.dat.StopAt(stop - 4000000));
    ASSERT_EQ(sink->Notify(EC_COMPLETE, 0, 0), S_OK);
    e.dat.HandleGraphEvents();
    EXPECT_EQ(e.window.Count(UWM_MOVIE_EDIT_END_MESSAGE), 1);
    EXPECT_EQ(e.timer.GetState(), CMovieTimer::STATE_STOPPED);
    // A real end sends two messages: the end message and one report of the new state.
    EXPECT_EQ(e.window.Count(UWM_MOVIE_FILTER_GRAPH_PREVIEW), 1);

    EXPECT_TRUE(e.dat.ClosePreview());
    // After closing, the event handler gives an error and trimming is refused again, just as
    // before the first preview was opened.
    EXPECT_EQ(e.dat.HandleGraphEvents(), E_FAIL);
    EXPECT_FALSE(e.dat.SetTrimRange(0, kSec));
}

// A TV-system change forwarded to the title shown: its preview is built again for the new
// system in the same windows, stopped where the old one stood; a title whose edit data shows
// no preview stays without one, and a movie that went away fails the rebuild.
TEST(MovieDat, TitlePreviewSetUpAgainForTheNewTvSystem) {
    Settings ntsc(0);
    // A copy of its own, because the test deletes the movie at the end and the generated clip may
    // be used by other tests.
    const fs::path copy = fs::path(Root()) / "tv_change_clip.mpg";
    fs::copy_file(ClipPath(160, 120, "30000/1001", 60), copy, fs::copy_options::overwrite_existing);
    EditedTitle e(copy.string());
    CTitlePreview preview;
    // A static pointer to a local object, so it is set back to null at the end of the test, before
    // the object goes away.
    CDVDChapterMenu::s_pTitlePreview = &preview;
    ASSERT_TRUE(e.Open());
    EXPECT_EQ(e.dat.m_tvStandard.Code(), 0);
    // A position other than the start, so that the rebuilt preview can be seen to take it over.
    ASSERT_TRUE(e.dat.StopAt(kSec));
    {
        Settings pal(1);
        // This command is the only thing done between the old preview and the checks, so the new
        // system, the position and the windows below all come from it.
        e.title.ItemCommand(0, 1);
        EXPECT_TRUE(e.dat.HasPreview());
        EXPECT_EQ(e.dat.m_tvStandard.Code(), 1);
        int64_t position = 0;
        ASSERT_TRUE(e.dat.QueryCurrentPosition(&position));
        EXPECT_EQ(position, kSec);
        EXPECT_EQ(e.dat.m_hEndWnd, e.window.hwnd);
        EXPECT_EQ(e.dat.m_hVideoOwner, e.window.hwnd);
    }
    // No preview open: nothing is built.
    EXPECT_TRUE(e.dat.ClosePreview());
    // Having nothing to rebuild counts as success, so a result of 1 does not mean that a preview
    // is open.
    EXPECT_EQ(e.title.ResetPreview(), 1);
    EXPECT_FALSE(e.dat.HasPreview());
    // The movie is gone: the preview cannot be built again.
    ASSERT_TRUE(e.Open());
    fs::remove(copy);
    EXPECT_EQ(e.title.ResetPreview(), 0);
    // A failed rebuild leaves no preview at all; the old one is not kept.
    EXPECT_FALSE(e.dat.HasPreview());
    CDVDChapterMenu::s_pTitlePreview = nullptr;
}

struct BmpSize {
    int w = 0, h = 0;
};
// Reads the width at byte 18 and the height at byte 22 of the bitmap header, low byte first. A
// negative height marks rows stored from the top down, hence the absolute value. A file that
// cannot be read leaves zeros and gives 0 x 0.
BmpSize ReadBmpSize(const CString& path) {
    std::ifstream in(plat::ToNativePath(static_cast<const wchar_t*>(path)), std::ios::binary);
    unsigned char b[26] = {};
    in.read(reinterpret_cast<char*>(b), 26);
    auto i32 = [&](int at) { return static_cast<int>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24); };
    return {i32(18), std::abs(i32(22))};
}

TEST(MovieTimer, CommandTableOnTheWindowTimer) {
    Settings settings(0);
    EditedTitle e(ClipPath(720, 480, "30000/1001", 30));
    ASSERT_TRUE(e.Open());
    EXPECT_EQ(e.timer.GetState(), CMovieTimer::STATE_STOPPED);

    // Stop while stopped stays pending and reports nothing.
    e.timer.SetCommand(2);
    e.Tick();
    e.Tick();
    // Two ticks have passed and the command is still there: it waits for a state in which it can
    // act and is not thrown away.
    EXPECT_EQ(e.timer.GetCommand(), 2);
    EXPECT_EQ(e.window.Count(UWM_MOVIE_FILTER_GRAPH_PREVIEW), 0);
    // Report answers the state and stays pending too.
    e.timer.SetCommand(0);
    e.Tick();
    ASSERT_EQ(e.window.got.size(), 1u);
    // The report carries the state in its WPARAM, 0 for stopped.
    EXPECT_EQ(e.window.got[0], (std::pair<UINT, WPARAM>{UWM_MOVIE_FILTER_GRAPH_PREVIEW, 0}));

    struct Step {
        int command, stateBefore, stateAfter;
    } steps[] = {
        {1, 0, 1},   // play
        {4, 1, 2},   // frame back while playing: paused
        {5, 2, 2},   // frame forward while paused
        {1, 2, 1},   // play again
        {3, 1, 2},   // pause
        {9, 2, 2},   // hold
        {2, 2, 0},   // stop, with a report
        {10, 0, 0},  // clear
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.command);
        ASSERT_EQ(e.timer.GetState(), s.stateBefore);
        e.timer.SetCommand(s.command);
        e.Tick();
        EXPECT_EQ(e.timer.GetState(), s.stateAfter);
        // A command that was carried out is cleared to 0, unlike the stop above that stayed
        // pending.
        EXPECT_EQ(e.timer.GetCommand(), 0);
    }
    // One report from command 0 earlier and one from the stop row; play, pause and the frame steps
    // send none.
    EXPECT_EQ(e.window.Count(UWM_MOVIE_FILTER_GRAPH_PREVIEW), 2);
    e.timer.SetCommand(6);
    e.Tick();
    EXPECT_EQ(e.window.Count(UWM_CHAPTER_LIST_PREVIEW), 1);
    // Seek to the stored position.
    e.timer.SetPlayRange(kSec / 2);
    e.timer.SetCommand(8);
    e.Tick();
    int64_t pos = 0;
    ASSERT_TRUE(e.dat.QueryCurrentPosition(&pos));
    // The tolerance of 34 ms is just over one frame at 30000/1001 frames a second, which lasts
    // about 33.4 ms.
    EXPECT_NEAR(static_cast<double>(pos), kSec / 2.0, 340000.0);

    // Poster frame while playing: paused for the frame, reported, and stopped after it.
    e.timer.SetCommand(1);
    e.Tick();
    ASSERT_EQ(e.timer.GetState(), CMovieTimer::STATE_PLAYING);
    e.timer.SetCommand(11);
    e.Tick();
    EXPECT_EQ(e.timer.GetState(), CMovieTimer::STATE_STOPPED);
    EXPECT_EQ(e.window.Count(UWM_SET_POSTER_FRAME), 1);
    const CString poster = e.timer.GetSnapshotPath();
    ASSERT_FALSE(poster.IsEmpty());
    const BmpSize size = ReadBmpSize(poster);
    // A quarter of the 720 x 480 picture each way; the PAL test below expects 160 x 128 from 720 x
    // 576. Both keep the movie's proportions.
    EXPECT_EQ(size.w, 180);
    EXPECT_EQ(size.h, 120);
}

TEST(MovieTimer, PosterSizesAndClamping) {
    Settings settings(1);
    EditedTitle e(ClipPath(720, 576, "25", 25));
    ASSERT_TRUE(e.Open());
    int64_t duration = 0;
    ASSERT_TRUE(e.dat.GetDuration(&duration));
    ASSERT_TRUE(e.timer.SaveSnapshot(duration + 5 * kSec));
    // A position 5 s past the end is moved to the end, and one before the start to 0 further down;
    // neither is treated as an error.
    EXPECT_EQ(e.timer.m_posterPosition, duration);
    const BmpSize size = ReadBmpSize(e.timer.GetSnapshotPath());
    EXPECT_EQ(size.w, 160);
    EXPECT_EQ(size.h, 128);
    // The poster path is reused for the next frame.
    const CString first = e.timer.GetSnapshotPath();
    ASSERT_TRUE(e.timer.SaveSnapshot(-kSec));
    EXPECT_EQ(e.timer.m_posterPosition, 0);
    EXPECT_EQ(e.timer.GetSnapshotPath(), first);

    // Without a duration nothing is written.
    CMovieTimer fresh;
    CMovieDat empty;
    empty.SetDuration(0);
    // Set directly, without Attach and without a graph, so that the zero duration is what the
    // snapshot meets.
    fresh.m_pMovie = &empty;
    EXPECT_FALSE(fresh.SaveSnapshot(kSec));
    EXPECT_TRUE(fresh.GetSnapshotPath().IsEmpty());
}

// ---- Object preview ----

// A 30 s title with chapters at the given seconds.
struct ChapteredTitle {
    CMovieDat dat;
    CDVDChapterMenu title;
    // The same pointers that the title receives, kept so that a test can compare what a chapter
    // step answers with a chapter's index.
    std::vector<CChapterButton*> chapters;
    ChapteredTitle(std::initializer_list<int> seconds, int64_t in) {
        // 300 frames at 10 a second are 30 s, matching the duration and the out point set below.
        const std::string clip = ClipPath(160, 120, "10", 300);
        title.m_pMovieDat = &dat;
        title.m_strMoviePath = Win(clip).c_str();
        dat.SetDuration(30 * kSec);
        dat.SetTrimRangeRaw(in, 30 * kSec);
        for (int s : seconds) {
            auto* c = new CChapterButton;
            c->SetChapterTime(s * kSec, CTVStandard::NTSC);
            title.AddChapterButton(c);
            chapters.push_back(c);
        }
    }
};

TEST(PreviewObj, ChapterSteps) {
    Settings settings(0);
    Recorder w;
    ChapteredTitle t({0, 5, 10, 15, 20}, 0);
    CPreviewObj preview;
    ASSERT_TRUE(preview.CreatePreview(t.chapters[2], w.hwnd, w.hwnd, nullptr, 0xFFFFFF));
    int64_t pos = -1;
    ASSERT_TRUE(preview.GetPosition(&pos));
    // Index 2 is the chapter at 10 s: a preview made for a chapter opens at its start.
    EXPECT_EQ(pos, 10 * kSec);
    struct Row {
        int64_t at;
        int op;  // 0 previous, 1 next, 2 current
        int answer;  // chapter index, -1 null
        int64_t after;
    } rows[] = {
        {105 * kSec / 10, 0, 1, 5 * kSec},   // 0.5 s into chapter 3: back to chapter 2
        {13 * kSec, 0, 2, 10 * kSec},        // 3 s into chapter 3: its start
        {7 * kSec, 1, 2, 10 * kSec},         // next from chapter 2
        {7 * kSec, 2, 1, 7 * kSec},          // current
        {22 * kSec, 1, 4, 22 * kSec},        // inside the last: the last, no seek
        {205 * kSec / 10, 0, 3, 15 * kSec},  // just into the last: the one before it
        {25 * kSec, 0, 4, 20 * kSec},        // well into the last: its start
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.at << " op " << r.op);
        // Each row seeks first, so it does not depend on where the previous step left the preview.
        ASSERT_TRUE(preview.SeekTo(r.at));
        CDVDButton* got = r.op == 0 ? preview.PrevChapter() : r.op == 1 ? preview.NextChapter() : preview.GetCurrentChapter();
        EXPECT_EQ(got, r.answer < 0 ? nullptr : t.chapters[static_cast<size_t>(r.answer)]);
        ASSERT_TRUE(preview.GetPosition(&pos));
        // Allows 0.05 s, half a frame of the clip at 10 frames a second.
        EXPECT_NEAR(static_cast<double>(pos), static_cast<double>(r.after), 500000.0);
    }

    // Inside the only chapter of a title: null.
    ChapteredTitle one({0}, 0);
    CPreviewObj single;
    ASSERT_TRUE(single.CreatePreview(one.chapters[0], w.hwnd, w.hwnd, nullptr, 0xFFFFFF));
    ASSERT_TRUE(single.SeekTo(3 * kSec));
    EXPECT_EQ(single.NextChapter(), nullptr);

    // A chapter at 25 s of a title trimmed from 10 s previews from 15 s.
    ChapteredTitle trimmed({10, 25}, 10 * kSec);
    CPreviewObj late;
    ASSERT_TRUE(late.CreatePreview(trimmed.chapters[1], w.hwnd, w.hwnd, nullptr, 0xFFFFFF));
    ASSERT_TRUE(late.GetPosition(&pos));
    // Preview positions count from the in point: 25 s in the movie less the 10 s trimmed away
    // gives 15 s.
    EXPECT_NEAR(static_cast<double>(pos), 15.0 * kSec, 500000.0);
    // A chapter has no encoding timeline.
    CPreviewObj enc;
    EXPECT_EQ(enc.SetObject(trimmed.chapters[0]), nullptr);
    EXPECT_EQ(enc.GetCurrent(), nullptr);
}

TEST(PreviewObj, SlideStepsAndEncodingTimelines) {
    Settings settings(0);
    Recorder w;
    Show s(4);
    s.show.SlideTime = 5;
    CPreviewObj preview;
    ASSERT_TRUE(preview.CreatePreview(&s.show, w.hwnd, w.hwnd, nullptr, 0xFFFFFF));
    ASSERT_TRUE(preview.m_pSlide);
    EXPECT_EQ(preview.m_pSlide->m_slideDuration, 5 * kSec);
    int64_t pos = 0;
    ASSERT_TRUE(preview.SeekTo(12 * kSec));
    // Slides are numbered from 1: 12 s at 5 s a slide falls in the third, which runs from 10 to 15
    // s.
    EXPECT_EQ(preview.GetCurrentSlide(), 3);
    EXPECT_TRUE(preview.NextSlide());
    EXPECT_EQ(s.show.CurrentSlide, 4);
    ASSERT_TRUE(preview.GetPosition(&pos));
    // Slide 4 starts after three slides of 5 s.
    EXPECT_NEAR(static_cast<double>(pos), 15.0 * kSec, 500000.0);
    // At the last slide the number stays and nothing seeks.
    EXPECT_TRUE(preview.NextSlide());
    EXPECT_EQ(s.show.CurrentSlide, 4);
    ASSERT_TRUE(preview.SeekTo(105 * kSec / 10));
    // The show's slide number is set to match the position of 10.5 s. That is only 0.5 s into
    // slide 3, so the step goes to slide 2 at 5 s.
    s.show.CurrentSlide = 3;
    EXPECT_TRUE(preview.PrevSlide());
    EXPECT_EQ(s.show.CurrentSlide, 2);
    ASSERT_TRUE(preview.GetPosition(&pos));
    EXPECT_NEAR(static_cast<double>(pos), 5.0 * kSec, 500000.0);
    // More than 1 s into the slide: back to its start.
    ASSERT_TRUE(preview.SeekTo(7 * kSec));
    // 7 s is 2 s into slide 2, so the step keeps the number and goes back to 5 s.
    s.show.CurrentSlide = 2;
    EXPECT_TRUE(preview.PrevSlide());
    EXPECT_EQ(s.show.CurrentSlide, 2);
    ASSERT_TRUE(preview.GetPosition(&pos));
    EXPECT_NEAR(static_cast<double>(pos), 5.0 * kSec, 500000.0);
    EXPECT_TRUE(preview.Play());
    EXPECT_TRUE(preview.Pause());

    // Encoding timelines by kind; the chapter flag picks the chapter menu for a title.
    ChapteredTitle t({0, 5}, 0);
    // The title itself is the page of its chapter menu, so it needs a background for the second of
    // the two builds.
    FillPage(t.title);
    // The flag is fixed at construction, so the same title needs two preview objects to give both
    // its movie and its chapter menu.
    CPreviewObj movie(FALSE), chapters(TRUE);
    ASSERT_NE(movie.SetObject(&t.title), nullptr);
    EXPECT_EQ(movie.GetCurrent(), movie.m_pMovie);
    ASSERT_NE(chapters.SetObject(&t.title), nullptr);
    EXPECT_EQ(chapters.GetCurrent(), chapters.m_pChapter);
    // Only the timeline that was asked for is made; the other pointer stays null.
    EXPECT_EQ(chapters.m_pMovie, nullptr);
    CPreviewObj none;
    EXPECT_EQ(none.SetObject(nullptr), nullptr);
    EXPECT_FALSE(none.CreatePreview(nullptr, w.hwnd, w.hwnd, nullptr, 0));
}

}  // namespace

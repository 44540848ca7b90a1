// The slide-show maker's timeline: groups, tracks, slide times, fades and the audio group, read
// back from the timeline it builds; and the job checks that fail before anything is rendered.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/pictures/slideshow/slideshow.h"
#include "platform/media/streams.h"
#include "testing/crafted_files.h"

namespace {

constexpr LONGLONG kSecond = 10000000;

template <class T>
T* As(IUnknown* from, REFIID iid) {
    T* out = nullptr;
    if (from) from->QueryInterface(iid, reinterpret_cast<void**>(&out));
    return out;
}

struct Slides {
    std::vector<std::wstring> names;
    std::vector<const wchar_t*> ptrs;
    SlideShowMovieParams job;
    explicit Slides(int count) {
        // The pictures exist: the timeline's name check looks for them.
        for (int i = 0; i < count; ++i) {
            const char* root = std::getenv("DVDSUITE_TEST_ROOT");
            const std::string path =
                std::string(root ? root : "/tmp") + "/slide_" + std::to_string(i) + ".bmp";
            if (FILE* f = std::fopen(path.c_str(), "wb")) std::fclose(f);
            names.emplace_back(path.begin(), path.end());
        }
        for (const auto& n : names) ptrs.push_back(n.c_str());
        job.pictures = ptrs.data();
        job.count = static_cast<UINT>(ptrs.size());
    }
};

struct SourceTimes {
    REFERENCE_TIME start, stop;
};

// Every source of one track of group 0, in time order, with the track's effect and transition
// counts.
std::vector<SourceTimes> TrackSources(IAMTimeline* tl, long which, long* effects, long* transitions) {
    std::vector<SourceTimes> out;
    IAMTimelineObj* group = nullptr;
    tl->GetGroup(&group, 0);
    auto* comp = As<IAMTimelineComp>(group, IID_IAMTimelineComp);
    IAMTimelineObj* track = nullptr;
    if (comp) comp->GetVTrack(&track, which);
    auto* t = As<IAMTimelineTrack>(track, IID_IAMTimelineTrack);
    REFERENCE_TIME at = 0;
    IAMTimelineObj* src = nullptr;
    while (t && t->GetNextSrc(&src, &at) == S_OK && src) {
        SourceTimes s{};
        src->GetStartStop(&s.start, &s.stop);
        out.push_back(s);
        src->Release();
        src = nullptr;
    }
    auto* fx = As<IAMTimelineEffectable>(track, IID_IAMTimelineEffectable);
    auto* tr = As<IAMTimelineTransable>(track, IID_IAMTimelineTransable);
    *effects = 0;
    *transitions = 0;
    if (fx) fx->EffectGetCount(effects);
    if (tr) tr->TransGetCount(transitions);
    for (IUnknown* u : {static_cast<IUnknown*>(fx), static_cast<IUnknown*>(tr),
                        static_cast<IUnknown*>(t), static_cast<IUnknown*>(track),
                        static_cast<IUnknown*>(comp), static_cast<IUnknown*>(group)})
        if (u) u->Release();
    return out;
}

TEST(SlideShowMaker, VideoGroupAlternatesTracksWithOverlapAndFades) {
    struct Case {
        LONGLONG overlap;
        std::vector<SourceTimes> a, b;
    } cases[] = {
        {0, {{0, 5 * kSecond}, {10 * kSecond, 15 * kSecond}}, {{5 * kSecond, 10 * kSecond}}},
        {kSecond, {{0, 5 * kSecond}, {9 * kSecond, 15 * kSecond}}, {{4 * kSecond, 10 * kSecond}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.overlap);
        Slides slides(3);
        slides.job.slideDuration = 5 * kSecond;
        slides.job.overlap = c.overlap;
        slides.job.pal = TRUE;
        CSlideShowMaker maker;
        ASSERT_EQ(maker.CreateTimeline(), S_OK);
        ASSERT_EQ(maker.BuildVideoGroup(&slides.job), S_OK);
        IAMTimeline* tl = maker.Timeline();
        long groups = 0;
        tl->GetGroupCount(&groups);
        ASSERT_EQ(groups, 1);
        long fxA = 0, trA = 0, fxB = 0, trB = 0;
        const auto a = TrackSources(tl, 0, &fxA, &trA);
        const auto b = TrackSources(tl, 1, &fxB, &trB);
        ASSERT_EQ(a.size(), c.a.size());
        ASSERT_EQ(b.size(), c.b.size());
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].start, c.a[i].start) << i;
            EXPECT_EQ(a[i].stop, c.a[i].stop) << i;
        }
        EXPECT_EQ(b[0].start, c.b[0].start);
        EXPECT_EQ(b[0].stop, c.b[0].stop);
        // Only the odd slide's track fades: an alpha ramp in and out, each with its alpha key.
        EXPECT_EQ(fxA, 0);
        EXPECT_EQ(trA, 0);
        if (c.overlap > 0) {
            EXPECT_EQ(fxB, 2);
            EXPECT_EQ(trB, 2);
        }
    }
}

TEST(SlideShowMaker, VideoGroupTypeAndRateByStandard) {
    struct Case {
        int width, height;
        BOOL pal;
        double fps;
        ULONG imageSize;
    } cases[] = {
        {720, 480, TRUE, 25.0, 720 * 3 * 480},
        {720, 480, FALSE, 30000.0 / 1001.0, 720 * 3 * 480},
        {721, -10, TRUE, 25.0, 2164 * 10},  // rows padded to 4 bytes; a top-down height counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        Slides slides(1);
        slides.job.slideDuration = kSecond;
        slides.job.width = c.width;
        slides.job.height = c.height;
        slides.job.pal = c.pal;
        CSlideShowMaker maker;
        ASSERT_EQ(maker.CreateTimeline(), S_OK);
        ASSERT_EQ(maker.BuildVideoGroup(&slides.job), S_OK);
        IAMTimelineObj* group = nullptr;
        maker.Timeline()->GetGroup(&group, 0);
        auto* g = As<IAMTimelineGroup>(group, IID_IAMTimelineGroup);
        ASSERT_NE(g, nullptr);
        CMediaType mt;
        ASSERT_EQ(g->GetMediaType(&mt), S_OK);
        EXPECT_EQ(mt.majortype, MEDIATYPE_Video);
        EXPECT_EQ(mt.subtype, MEDIASUBTYPE_RGB24);
        EXPECT_EQ(mt.lSampleSize, c.imageSize);
        const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
        ASSERT_NE(vih, nullptr);
        EXPECT_EQ(vih->bmiHeader.biWidth, c.width);
        EXPECT_EQ(vih->bmiHeader.biHeight, c.height);
        EXPECT_EQ(vih->bmiHeader.biBitCount, 24);
        double fps = 0;
        g->GetOutputFPS(&fps);
        EXPECT_NEAR(fps, c.fps, 1e-9);
        BOOL preview = TRUE;
        g->GetPreviewMode(&preview);
        EXPECT_FALSE(preview);
        g->Release();
        group->Release();
    }
}

TEST(SlideShowMaker, AudioGroupIsPcmAndSilentWithoutMusic) {
    CSlideShowMaker maker;
    ASSERT_EQ(maker.CreateTimeline(), S_OK);
    AM_MEDIA_TYPE none{};
    double seconds = -1;
    EXPECT_EQ(maker.GetAudioInfo(nullptr, &none, &seconds), 1);
    EXPECT_EQ(maker.GetAudioInfo(L"", &none, &seconds), 1);
    EXPECT_EQ(seconds, -1);  // nothing written without music
    EXPECT_TRUE(FAILED(maker.GetAudioInfo(L"/no/such/music.wav", &none, &seconds)));
    // Music declaring a length the program cannot hold (10^15 ms, past 64 bits in 100-ns
    // units) is refused as a file of an invalid format; a length it holds is answered.
    const char* root = std::getenv("DVDSUITE_TEST_ROOT");
    const std::string music = std::string(root ? root : "/tmp") + "/declared.mkv";
    for (double milliseconds : {1e15, 5000.0}) {
        const crafted::Bytes bytes = crafted::MatroskaDeclaring(milliseconds, false);
        FILE* f = std::fopen(music.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        CMediaType type;
        seconds = -1;
        const HRESULT hr = maker.GetAudioInfo(std::wstring(music.begin(), music.end()).c_str(), &type, &seconds);
        if (milliseconds > 5000) {
            EXPECT_EQ(hr, VFW_E_INVALID_FILE_FORMAT);
            EXPECT_EQ(seconds, 0);
        } else {
            EXPECT_EQ(hr, S_OK);
            EXPECT_DOUBLE_EQ(seconds, 5.0);
        }
    }
    ASSERT_EQ(maker.BuildAudioGroup(nullptr, &none, 15), S_OK);
    IAMTimelineObj* group = nullptr;
    maker.Timeline()->GetGroup(&group, 0);
    auto* g = As<IAMTimelineGroup>(group, IID_IAMTimelineGroup);
    ASSERT_NE(g, nullptr);
    CMediaType mt;
    ASSERT_EQ(g->GetMediaType(&mt), S_OK);
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_PCM);
    const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
    ASSERT_NE(wfx, nullptr);
    EXPECT_EQ(wfx->nChannels, 2);
    EXPECT_EQ(wfx->nSamplesPerSec, 48000u);
    EXPECT_EQ(wfx->nAvgBytesPerSec, 192000u);
    EXPECT_EQ(wfx->nBlockAlign, 4);
    EXPECT_EQ(wfx->wBitsPerSample, 16);
    auto* comp = As<IAMTimelineComp>(group, IID_IAMTimelineComp);
    long tracks = 0;
    comp->VTrackGetCount(&tracks);
    EXPECT_EQ(tracks, 1);
    IAMTimelineObj* track = nullptr;
    comp->GetVTrack(&track, 0);
    auto* t = As<IAMTimelineTrack>(track, IID_IAMTimelineTrack);
    long sources = -1;
    t->GetSourcesCount(&sources);
    EXPECT_EQ(sources, 0);
    for (IUnknown* u : {static_cast<IUnknown*>(t), static_cast<IUnknown*>(track),
                        static_cast<IUnknown*>(comp), static_cast<IUnknown*>(g),
                        static_cast<IUnknown*>(group)})
        u->Release();
}

}  // namespace

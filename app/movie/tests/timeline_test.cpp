// Editing timelines built from track descriptions, read back from the timeline's nodes:
// group formats per kind and depth, sources and fades, the audio fade, the pixel-filter
// effect, probing, temporary pictures and failures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/movie/timeline/basetimeline.h"
#include "app/pictures/dib/dib.h"
#include "pixel/filterinfo.h"
#include "pixel/pixelfilter.h"
#include "pixel/stages.h"
#include "components/comserver/vlmediadet.h"
#include "components/effectfilter/effectfilter.h"
#include "platform/com/atl.h"
#include "platform/com/com.h"
#include "platform/kernel/module.h"
#include "platform/kernel/path.h"
#include "testing/crafted_files.h"

namespace fs = std::filesystem;

namespace {

// The one object of this type sits at namespace scope, so its constructor runs during static
// initialisation. COM is therefore set up on the main thread, and the media detector class is
// registered, before a test body starts.
struct ComApartment {
    ComApartment() {
        CoInitialize(nullptr);
        plat::RegisterComClass(CLSID_VlMediaDet, CreateVlMediaDet);
    }
} g_apartment;

std::string Root() { return std::getenv("DVDSUITE_TEST_ROOT"); }

// A clip made once by ffmpeg under the test root.
std::wstring Clip(const std::string& name, const std::string& args) {
    // The file name alone is the cache key. If the arguments change but the name stays, an
    // existing file under the test root is reused as it is, so give a changed clip a new name or
    // delete the old file.
    const std::string path = Root() + "/" + name;
    if (!fs::exists(path)) {
        // Standard input comes from /dev/null because ffmpeg otherwise reads the terminal for
        // interactive commands. A failed run gives an empty path, which callers can test for.
        const std::string cmd = "ffmpeg -v error -y " + args + " '" + path + "' </dev/null";
        if (std::system(cmd.c_str()) != 0) return L"";
    }
    return plat::ToWindowsPath(path);
}

// Two seconds at 25 pictures a second, with sound. Other tests rely on these numbers: a frame
// lasts 10,000,000 / 25 = 400,000 units, and the length is 20,000,000.
std::wstring Pal() {
    return Clip("pal_av.mkv", "-f lavfi -i testsrc=size=720x576:rate=25:duration=2 -f lavfi -i "
                              "sine=frequency=440:duration=2 -c:v ffv1 -c:a pcm_s16le");
}
// Differs from the PAL clip in size and rate and has no sound, so a result read back shows which
// of the two files it came from.
std::wstring Small() {
    return Clip("small_v.mkv", "-f lavfi -i testsrc=size=320x240:rate=30:duration=1 -c:v ffv1");
}

std::wstring WorkFolder() {
    const std::string dir = Root() + "/work";
    fs::create_directories(dir);
    return plat::ToWindowsPath(dir);
}

// Replaces the process-wide settings source for one scope and puts the previous one back, even
// when a failed ASSERT leaves the test early. The lambda holds its own copy of the folder. Declare
// it before the timeline, so that the timeline is destroyed while these settings still apply.
struct SettingsGuard {
    explicit SettingsGuard(std::wstring folder) {
        old = CBaseTimeline::SetSettingsSource([folder] {
            TimelineSettings s;
            s.tvStandard = CTVStandard::PAL;
            s.workFolder = folder;
            return s;
        });
    }
    ~SettingsGuard() { CBaseTimeline::SetSettingsSource(old); }
    CBaseTimeline::SettingsSource old;
};

// In and out points are in 100-ns units. Fields not set here keep the defaults of SourceDesc, and
// tests change them through the returned pointer before or after the track takes it.
SourceDesc* Source(const std::wstring& path, int64_t in, int64_t out) {
    auto* s = new SourceDesc;
    s->filePath = path;
    s->inPoint = in;
    s->outPoint = out;
    return s;
}

// In these tests type 0 tracks are read back from the video composition and type 1 tracks from the
// audio one, while type 2 makes BuildTracks fail. The track stores the source pointers themselves,
// not copies.
TrackDesc* Track(uint32_t kind, uint32_t type, std::initializer_list<SourceDesc*> sources) {
    auto* t = new TrackDesc;
    t->kind = kind;
    t->trackType = type;
    for (SourceDesc* s : sources) t->sources.push_back(s);
    return t;
}

// Gives a null pointer both for a null object and for one without the interface. The reference
// added by QueryInterface belongs to the returned CComPtr, so callers release nothing.
template <class T>
CComPtr<T> As(IUnknown* u) {
    CComPtr<T> p;
    if (u) u->QueryInterface(__uuidof(T), reinterpret_cast<void**>(&p));
    return p;
}

// Track `which` of a composition.
CComPtr<IAMTimelineObj> TrackAt(IAMTimelineComp* comp, long which) {
    // The result code is dropped: a track that does not exist shows up as a null pointer, which
    // must be checked before the pointer goes to Sources or Transitions, as those use the queried
    // interface unchecked.
    CComPtr<IAMTimelineObj> t;
    comp->GetVTrack(&t, which);
    return t;
}

std::vector<CComPtr<IAMTimelineObj>> Sources(IAMTimelineObj* track) {
    std::vector<CComPtr<IAMTimelineObj>> out;
    CComPtr<IAMTimelineTrack> tr = As<IAMTimelineTrack>(track);
    REFERENCE_TIME at = 0;
    // `at` is both input and output: each call moves it past the source found, so the sources come
    // out in time order. The CComPtr is declared inside the loop because its address may only be
    // taken while it is empty.
    for (;;) {
        CComPtr<IAMTimelineObj> s;
        if (tr->GetNextSrc(&s, &at) != S_OK || !s) break;
        out.push_back(s);
    }
    return out;
}

// The same walk as in Sources, but through the transitions interface of the track, again in time
// order. Tests can therefore pair the n-th transition with the n-th colour source.
std::vector<CComPtr<IAMTimelineObj>> Transitions(IAMTimelineObj* track) {
    std::vector<CComPtr<IAMTimelineObj>> out;
    CComPtr<IAMTimelineTransable> tr = As<IAMTimelineTransable>(track);
    REFERENCE_TIME at = 0;
    for (;;) {
        CComPtr<IAMTimelineObj> t;
        if (tr->GetNextTrans(&t, &at) != S_OK || !t) break;
        out.push_back(t);
    }
    return out;
}

struct Prop {
    std::wstring name;
    std::vector<DEXTER_VALUE> values;  // VARIANTs copied by value (numbers only)
};

// An object without a property setter, or one whose properties cannot be read, gives an empty
// list, so callers check the size before indexing.
std::vector<Prop> Props(IAMTimelineObj* obj) {
    std::vector<Prop> out;
    CComPtr<IPropertySetter> setter;
    if (FAILED(obj->GetPropertySetter(&setter)) || !setter) return out;
    LONG n = 0;
    DEXTER_PARAM* params = nullptr;
    DEXTER_VALUE* values = nullptr;
    if (FAILED(setter->GetProps(&n, &params, &values))) return out;
    // The values of all properties lie in one flat array, each property's run following the one
    // before. A single property with three values takes v[0] to v[2]; four properties with one
    // value each take one step apiece. That is why `v` is never reset between properties.
    DEXTER_VALUE* v = values;
    for (LONG i = 0; i < n; ++i) {
        Prop p;
        p.name = params[i].Name;
        for (LONG k = 0; k < params[i].nValues; ++k) p.values.push_back(*v++);
        out.push_back(p);
    }
    // Frees the arrays and what their variants own. The copies in `out` are plain bitwise ones, so
    // a string or interface value would dangle from here on; numbers stay valid.
    setter->FreeProps(n, params, values);
    return out;
}

// Times are in 100-ns units on the timeline, not in the source's media. A failed call leaves the
// pair at zero.
std::pair<int64_t, int64_t> StartStop(IAMTimelineObj* o) {
    REFERENCE_TIME a = 0, b = 0;
    o->GetStartStop(&a, &b);
    return {a, b};
}

GUID SubObject(IAMTimelineObj* o) {
    GUID g{};
    o->GetSubObjectGUID(&g);
    return g;
}

constexpr int64_t kSecond = 10000000;

// ---- groups ----

TEST(TimelineGroups, OutputFormatPerKindAndDepth) {
    const std::wstring pal = Pal();
    ASSERT_FALSE(pal.empty());
    // Kind 1 takes the size of the probed clip, while kinds 0 and 3 give 640 x 480 whatever the
    // clip's size. The bit depth picks the RGB subtype independently of the kind.
    struct Case {
        int kind, bits;
        LONG width, height;
        GUID subtype;
    } cases[] = {
        {1, 32, 720, 576, MEDIASUBTYPE_RGB32},
        {1, 24, 720, 576, MEDIASUBTYPE_RGB24},
        {0, 24, 640, 480, MEDIASUBTYPE_RGB24},
        {3, 32, 640, 480, MEDIASUBTYPE_RGB32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " bits " << c.bits);
        CBaseTimeline tl;
        tl.m_nObjectKind = c.kind;
        tl.m_nBitsPerPixel = c.bits;
        // Probing has to come first: AddVideoGroup fails when no video has been found. The kind
        // and depth are set before it too, since the group's format is made from them.
        ASSERT_TRUE(tl.ProbeMediaFile(pal.c_str()));
        ASSERT_TRUE(tl.AddVideoGroup());
        ASSERT_TRUE(tl.AddAudioGroup());
        AM_MEDIA_TYPE mt{};
        ASSERT_EQ(tl.m_pVideoGroup->GetMediaType(&mt), S_OK);
        EXPECT_EQ(mt.majortype, MEDIATYPE_Video);
        EXPECT_EQ(mt.subtype, c.subtype);
        ASSERT_EQ(mt.formattype, FORMAT_VideoInfo);
        // A VIDEOINFOHEADER without palette or masks: 48 bytes ahead of the bitmap header plus the
        // 40 of the header itself.
        ASSERT_EQ(mt.cbFormat, 88u);
        const BITMAPINFOHEADER& bih = reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader;
        EXPECT_EQ(bih.biWidth, c.width);
        EXPECT_EQ(bih.biHeight, c.height);
        EXPECT_EQ(bih.biBitCount, c.bits);
        // Rows are padded to whole 32-bit words. At 720 pixels and 24 bits, a row is (17280 + 31)
        // / 32 = 540 words or 2160 bytes, and 576 rows make 1,244,160 bytes.
        EXPECT_EQ(bih.biSizeImage, DWORD(((c.width * c.bits + 31) / 32) * 4 * c.height));
        EXPECT_EQ(mt.lSampleSize, bih.biSizeImage);
        EXPECT_EQ(tl.m_outputHeader.biSizeImage, bih.biSizeImage);
        // Frees the format block that `bih` refers into, so `bih` must not be read below this
        // line.
        FreeMediaType(mt);
        int w = 0, h = 0;
        // The source size stays that of the probed file, even in the cases where the group's
        // output is 640 x 480.
        EXPECT_TRUE(tl.GetSourceSize(&w, &h));
        EXPECT_EQ(w, 720);
        EXPECT_EQ(h, 576);
        EXPECT_EQ(tl.m_tvStandard, CTVStandard()) << "no settings source and no project: NTSC";
    }
}

TEST(TimelineGroups, WideMoviePreviewIs405High) {
    SettingsGuard settings(WorkFolder());
    const std::wstring wide = Clip("wide.mpg", "-f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=1 "
                                               "-c:v mpeg2video -aspect 16:9 -f vob");
    const std::wstring narrow = Clip("narrow.mpg", "-f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=1 "
                                                   "-c:v mpeg2video -aspect 4:3 -f vob");
    const std::wstring pal = Pal();
    // Both movies have 720 x 480 samples and differ only in the declared aspect ratio. The lower
    // picture needs a 16:9 movie and an owner window together; taking away either one gives 480
    // lines.
    struct Case {
        const std::wstring* movie;
        bool window;
        LONG height;
    } cases[] = {{&wide, true, 405}, {&wide, false, 480}, {&narrow, true, 480}};
    for (const Case& c : cases) {
        CBaseTimeline tl;
        tl.m_nObjectKind = 0;
        // No window stands behind this handle. The cases differ only in whether it is null.
        tl.m_hOwnerWnd = c.window ? reinterpret_cast<HWND>(0x1234) : nullptr;
        // The probed file is the same PAL clip in each case, so a difference in height can only
        // come from this movie path and the owner window.
        tl.m_strMovieShortPath = *c.movie;
        ASSERT_TRUE(tl.ProbeMediaFile(pal.c_str()));
        ASSERT_TRUE(tl.AddVideoGroup());
        EXPECT_EQ(tl.m_outputHeader.biHeight, c.height);
        EXPECT_EQ(tl.m_outputHeader.biWidth, 640);
        EXPECT_EQ(tl.m_tvStandard, CTVStandard(CTVStandard::PAL));
    }
}

TEST(TimelineProbe, FirstFormatKeptUntilReleased) {
    const std::wstring pal = Pal(), small = Small();
    CBaseTimeline tl;
    ASSERT_TRUE(tl.ProbeMediaFile(pal.c_str()));
    EXPECT_TRUE(tl.m_bVideoFound);
    EXPECT_TRUE(tl.m_bAudioFound);
    EXPECT_EQ(tl.m_frameDuration, 400000);
    EXPECT_EQ(tl.m_videoLength, 2 * kSecond);
    // The second probe succeeds, yet the format of the first file stays: the group built next is
    // still 720 wide, not 320.
    ASSERT_TRUE(tl.ProbeMediaFile(small.c_str()));
    tl.m_nObjectKind = 1;
    ASSERT_TRUE(tl.AddVideoGroup());
    EXPECT_EQ(tl.m_outputHeader.biWidth, 720);
    // Dropping the graph also forgets the kept format. The timeline then has to be created again
    // before a group can be added, and the next probe sets the format afresh, here 320 x 240.
    tl.ReleaseGraph();
    ASSERT_TRUE(tl.CreateTimeline());
    ASSERT_TRUE(tl.ProbeMediaFile(small.c_str()));
    ASSERT_TRUE(tl.AddVideoGroup());
    EXPECT_EQ(tl.m_outputHeader.biWidth, 320);
    EXPECT_EQ(tl.m_outputHeader.biHeight, 240);
    EXPECT_TRUE(tl.HasAudioStream(pal.c_str()));
    EXPECT_FALSE(tl.HasAudioStream(small.c_str()));
}

// A stream declaring a length the program cannot hold (a Matroska file of 10^15 ms, past
// 64 bits in 100-ns units) makes the probe fail as a file of an invalid format; the
// longest length it holds is taken.
TEST(TimelineProbe, LengthsPastWhatTheProgramHoldsAreRefused) {
    // 10^15 ms would be 10^19 units, above the signed 64-bit limit of about 9.22 x 10^18. The
    // other two lengths fit easily in 64 bits but lie on either side of 2,147,483,647 ms, the
    // largest signed 32-bit number: 2,147,484,000 is refused and 2,147,483,000 is taken.
    const struct {
        double milliseconds;
        bool video;
        bool taken;
    } cases[] = {{1e15, true, false}, {1e15, false, false}, {2147484000.0, true, false}, {2147483000.0, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.milliseconds << (c.video ? " ms of video" : " ms of audio"));
        // One file name serves all cases and is rewritten each time. It is closed before the probe
        // so that the buffered bytes have reached the file.
        const std::string path = Root() + "/declared.mkv";
        const crafted::Bytes bytes = crafted::MatroskaDeclaring(c.milliseconds, c.video);
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        CBaseTimeline tl;
        EXPECT_EQ(tl.ProbeMediaFile(plat::ToWindowsPath(path).c_str()) != FALSE, c.taken);
        if (c.taken) {
            EXPECT_EQ(tl.m_audioLength, static_cast<int64_t>(c.milliseconds) * 10000);
        } else {
            EXPECT_EQ(tl.m_hr, VFW_E_INVALID_FILE_FORMAT);
        }
    }
}

TEST(TimelineProbe, BadInputFailsAndKeepsTheResult) {
    CBaseTimeline tl;
    EXPECT_FALSE(tl.ProbeMediaFile(L""));
    EXPECT_TRUE(FAILED(tl.m_hr));
    EXPECT_FALSE(tl.ProbeMediaFile(nullptr));
    EXPECT_TRUE(FAILED(tl.m_hr));
    const std::string junk = Root() + "/junk.bin";
    FILE* f = std::fopen(junk.c_str(), "wb");
    std::fputs("not a media file at all", f);
    std::fclose(f);
    const std::wstring bad = plat::ToWindowsPath(junk);
    EXPECT_FALSE(tl.ProbeMediaFile(bad.c_str()));
    EXPECT_TRUE(FAILED(tl.m_hr));
    EXPECT_FALSE(tl.m_bVideoFound);
    EXPECT_FALSE(tl.AddVideoGroup()) << "no probed video";
    EXPECT_FALSE(tl.HasAudioStream(bad.c_str()));

    const std::wstring pal = Pal();
    // The same object is used again after its failures: a good file still probes and gets its
    // group, so a failed probe does not spoil the timeline for later ones.
    ASSERT_TRUE(tl.ProbeMediaFile(pal.c_str()));
    ASSERT_TRUE(tl.AddVideoGroup());
    // Type 2 is neither of the track types the other tests build, and BuildTracks answers it with
    // failure and a failed m_hr.
    tl.m_tracks.push_back(Track(0, 2, {Source(pal, 0, kSecond)}));
    EXPECT_FALSE(tl.BuildTracks());
    EXPECT_TRUE(FAILED(tl.m_hr));
}

// ---- video tracks ----

struct Built {
    CBaseTimeline tl;
    std::wstring pal = Pal();
    explicit Built(int kind, int timing = 1) {
        tl.m_nObjectKind = kind;
        tl.m_nSourceTiming = timing;
        EXPECT_TRUE(tl.ProbeMediaFile(pal.c_str()));
        EXPECT_TRUE(tl.AddVideoGroup());
        EXPECT_TRUE(tl.AddAudioGroup());
    }
};

TEST(TimelineTracks, FadesPutColourSourcesAndTransitionsOnOneAuxiliaryTrack) {
    // The last case has no fade and expects no auxiliary track at all. Transition type 7 expects
    // the plain fade, as type 1 does.
    struct Case {
        uint32_t fadeIn, fadeOut, type;
        LONG colour;
        GUID trans;
    } cases[] = {
        {1, 1, 1, 0xFFFFFF, CLSID_DxtFade},  {1, 0, 0, 0, CLSID_DxtFade},     {0, 1, 2, 0, CLSID_DxtWipeRight},
        {1, 1, 6, 0, CLSID_DxtBarnDoor},     {0, 1, 7, 0, CLSID_DxtFade},     {0, 0, 1, 0, CLSID_DxtFade},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "in " << c.fadeIn << " out " << c.fadeOut << " type " << c.type);
        Built b(3);
        // Media times past the clip's end are only recorded here: 8 s keeps both fades apart.
        SourceDesc* s = Source(b.pal, 0, 8 * kSecond);
        // The flags are also used as counts below: fadeIn + fadeOut is the number of colour
        // sources expected, so they must be 0 or 1.
        s->fadeIn = c.fadeIn;
        s->fadeOut = c.fadeOut;
        s->transitionType = c.type;
        s->stretchMode = 2;
        b.tl.m_tracks.push_back(Track(3, 0, {s}));
        ASSERT_TRUE(b.tl.BuildTracks());
        long tracks = 0;
        b.tl.m_pVideoComp->VTrackGetCount(&tracks);
        const bool fades = c.fadeIn || c.fadeOut;
        ASSERT_EQ(tracks, fades ? 2 : 1);
        auto main = Sources(TrackAt(b.tl.m_pVideoComp, 0));
        ASSERT_EQ(main.size(), 1u);
        int stretch = -1;
        As<IAMTimelineSrc>(main[0])->GetStretchMode(&stretch);
        EXPECT_EQ(stretch, 2);
        if (!fades) continue;
        auto aux = TrackAt(b.tl.m_pVideoComp, 1);
        auto colours = Sources(aux);
        auto trans = Transitions(aux);
        ASSERT_EQ(colours.size(), size_t(c.fadeIn + c.fadeOut));
        ASSERT_EQ(trans.size(), colours.size());
        // Each fade lasts three seconds, measured from its end of the clip: 0 to 3 s for the fade
        // in, 8 - 3 = 5 to 8 s for the fade out. The order is by time, matching what Sources and
        // Transitions return.
        std::vector<std::pair<int64_t, int64_t>> want;
        if (c.fadeIn) want.push_back({0, 3 * kSecond});
        if (c.fadeOut) want.push_back({5 * kSecond, 8 * kSecond});
        for (size_t i = 0; i < colours.size(); ++i) {
            EXPECT_EQ(StartStop(colours[i]), want[i]);
            EXPECT_EQ(StartStop(trans[i]), want[i]);
            EXPECT_EQ(SubObject(colours[i]), CLSID_GenBlkVid);
            auto props = Props(colours[i]);
            ASSERT_EQ(props.size(), 1u);
            EXPECT_EQ(props[0].name, L"Color");
            ASSERT_EQ(props[0].values.size(), 1u);
            EXPECT_EQ(props[0].values[0].v.vt, VT_I4);
            EXPECT_EQ(props[0].values[0].v.lVal, c.colour);
            EXPECT_EQ(SubObject(trans[i]), c.trans);
        }
        // Transition order on the track is by time; the fade-in one swaps its inputs.
        for (auto& t : trans) {
            // A transition normally runs from the picture beneath to the track it is on, here the
            // colour. That suits a fade out; a fade in starts from the colour, so its inputs are
            // exchanged.
            BOOL swap = FALSE;
            As<IAMTimelineTrans>(t)->GetSwapInputs(&swap);
            const auto ss = StartStop(t);
            EXPECT_EQ(swap, c.fadeIn && ss.first == 0 && ss.second == 3 * kSecond ? TRUE : FALSE);
        }
    }
}

TEST(TimelineTracks, ShortClipsShareTheirLengthBetweenTheFades) {
    // Clip from `in` to `out`; the expected fade windows, in order, on the auxiliary track.
    using Span = std::pair<int64_t, int64_t>;
    // One fade takes three seconds or the whole clip if that is shorter; two fades take at most
    // half the clip each. A 5 s clip with both gives 2.5 s each, one of 6 s exactly 3 s each. With
    // timing 1 the windows count from zero, so a clip from 1 to 3 s fades over 0 to 2 s; with
    // timing 0 they keep the clip's own times, so 1 to 6 s splits at 3.5 s.
    struct Case {
        int timing;
        int64_t in, out;
        uint32_t fadeIn, fadeOut;
        std::vector<Span> want;
    } cases[] = {
        {1, 0, 2 * kSecond, 1, 1, {{0, kSecond}, {kSecond, 2 * kSecond}}},
        {1, 0, 5 * kSecond, 1, 1, {{0, 25 * kSecond / 10}, {25 * kSecond / 10, 5 * kSecond}}},
        {1, 0, 6 * kSecond, 1, 1, {{0, 3 * kSecond}, {3 * kSecond, 6 * kSecond}}},
        {1, kSecond, 3 * kSecond, 1, 0, {{0, 2 * kSecond}}},
        {1, 0, 2 * kSecond, 0, 1, {{0, 2 * kSecond}}},
        {1, 0, 5 * kSecond, 0, 1, {{2 * kSecond, 5 * kSecond}}},
        {0, kSecond, 3 * kSecond, 1, 1, {{kSecond, 2 * kSecond}, {2 * kSecond, 3 * kSecond}}},
        {0, kSecond, 6 * kSecond, 1, 1, {{kSecond, 35 * kSecond / 10}, {35 * kSecond / 10, 6 * kSecond}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "timing " << c.timing << " clip " << c.in << ".." << c.out << " in "
                                        << c.fadeIn << " out " << c.fadeOut);
        Built b(1, c.timing);
        SourceDesc* s = Source(b.pal, c.in, c.out);
        s->fadeIn = c.fadeIn;
        s->fadeOut = c.fadeOut;
        b.tl.m_tracks.push_back(Track(1, 0, {s}));
        ASSERT_TRUE(b.tl.BuildTracks()) << std::hex << b.tl.m_hr;
        auto aux = TrackAt(b.tl.m_pVideoComp, 1);
        // Stops the case here when the fades made no second track, because Sources would call
        // through a null interface.
        ASSERT_TRUE(aux);
        auto colours = Sources(aux);
        auto trans = Transitions(aux);
        ASSERT_EQ(colours.size(), c.want.size());
        ASSERT_EQ(trans.size(), c.want.size());
        for (size_t i = 0; i < c.want.size(); ++i) {
            EXPECT_EQ(StartStop(colours[i]), c.want[i]) << i;
            EXPECT_EQ(StartStop(trans[i]), c.want[i]) << i;
        }
    }
}

TEST(TimelineTracks, TimingModesPlaceSources) {
    for (int timing : {1, 0}) {
        SCOPED_TRACE(timing);
        Built b(3, timing);
        b.tl.m_tracks.push_back(
            Track(3, 0, {Source(b.pal, kSecond / 2, 3 * kSecond / 2), Source(b.pal, 0, kSecond / 2)}));
        ASSERT_TRUE(b.tl.BuildTracks());
        auto src = Sources(TrackAt(b.tl.m_pVideoComp, 0));
        ASSERT_EQ(src.size(), 2u);
        REFERENCE_TIME ms = 0, me = 0;
        As<IAMTimelineSrc>(src[1])->GetMediaTimes(&ms, &me);
        // Timing 1 lays the trimmed pieces end to end: 1 s, then 0.5 s, total 1.5 s, with media
        // times from the in and out points. Timing 0 gives each source the clip's full 2 s
        // whatever its points, and media times run on with the timeline, so the second source has
        // 2 to 4 s in both.
        if (timing == 1) {
            EXPECT_EQ(StartStop(src[0]), std::make_pair(int64_t(0), kSecond));
            EXPECT_EQ(StartStop(src[1]), std::make_pair(kSecond, 3 * kSecond / 2));
            EXPECT_EQ(ms, 0);
            EXPECT_EQ(me, kSecond / 2);
            EXPECT_EQ(b.tl.m_totalVideoLength, 3 * kSecond / 2);
        } else {
            EXPECT_EQ(StartStop(src[0]), std::make_pair(int64_t(0), 2 * kSecond));
            EXPECT_EQ(StartStop(src[1]), std::make_pair(2 * kSecond, 4 * kSecond));
            EXPECT_EQ(ms, 2 * kSecond);
            EXPECT_EQ(me, 4 * kSecond);
            EXPECT_EQ(b.tl.m_totalVideoLength, 4 * kSecond);
        }
    }
}

TEST(TimelineTracks, MenuTrackGetsTheCompositorFromThePlacement) {
    Built b(0);
    SourceDesc* s = Source(b.pal, 0, kSecond);
    // The compositor's size is the rectangle's extent and its offset the left top corner: 240 - 40
    // = 200 wide, 130 - 30 = 100 high, at 40, 30.
    s->placement = RECT{40, 30, 240, 130};
    b.tl.m_tracks.push_back(Track(0, 0, {s, Source(b.pal, 0, kSecond / 2)}));
    ASSERT_TRUE(b.tl.BuildTracks());
    auto trans = Transitions(TrackAt(b.tl.m_pVideoComp, 0));
    ASSERT_EQ(trans.size(), 1u);
    EXPECT_EQ(SubObject(trans[0]), CLSID_DxtCompositor);
    // One transition covers the whole track, 1 s plus 0.5 s, rather than one for each source.
    EXPECT_EQ(StartStop(trans[0]), std::make_pair(int64_t(0), 3 * kSecond / 2));
    auto props = Props(trans[0]);
    const std::pair<const wchar_t*, LONG> want[] = {{L"Width", 200}, {L"Height", 100}, {L"OffsetX", 40}, {L"OffsetY", 30}};
    ASSERT_EQ(props.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(props[i].name, want[i].first);
        EXPECT_EQ(props[i].values[0].v.vt, VT_I4);
        EXPECT_EQ(props[i].values[0].v.lVal, want[i].second);
    }
}

// ---- audio ----

TEST(TimelineAudio, VolumeCurveOnlyFromFiveSeconds) {
    // The curve needs at least five seconds of sound, the fade flag, and kind 0 or 3. The cases
    // fail one condition at a time: 4.9 s, then kind 1, then no flag.
    struct Case {
        int64_t total;
        uint32_t kind, fade;
        bool curve;
    } cases[] = {
        {49 * kSecond / 10, 0, 1, false}, {5 * kSecond, 0, 1, true}, {5 * kSecond, 3, 1, true},
        {5 * kSecond, 1, 1, false},       {5 * kSecond, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.total << " kind " << c.kind);
        Built b(0);
        // The length is split over two sources, 1 s and the rest, so the limit is checked against
        // the whole track and not against a single source.
        b.tl.m_tracks.push_back(
            Track(c.kind, 1, {Source(b.pal, 0, kSecond), Source(b.pal, 0, c.total - kSecond)}));
        b.tl.m_tracks.back()->audioFade = c.fade;
        ASSERT_TRUE(b.tl.BuildTracks());
        auto track = TrackAt(b.tl.m_pAudioComp, 0);
        CComPtr<IAMTimelineEffectable> fx = As<IAMTimelineEffectable>(track);
        long n = 0;
        fx->EffectGetCount(&n);
        ASSERT_EQ(n, c.curve ? 1 : 0);
        if (!c.curve) continue;
        CComPtr<IAMTimelineObj> e;
        fx->GetEffect(&e, 0);
        EXPECT_EQ(SubObject(e), CLSID_AudMixer);
        EXPECT_EQ(StartStop(e), std::make_pair(int64_t(0), c.total));
        auto props = Props(e);
        ASSERT_EQ(props.size(), 1u);
        EXPECT_EQ(props[0].name, L"Vol");
        ASSERT_EQ(props[0].values.size(), 3u);
        // Full volume is set at 0 and again at 2 s, both as jumps (0), then interpolated (1) down
        // to silence at 5 s. The second point holds the level until three seconds before the end;
        // without it the ramp would begin at 0.
        const struct {
            double v;
            int64_t t;
            DWORD interp;
        } want[] = {{1.0, 0, 0}, {1.0, 2 * kSecond, 0}, {0.0, 5 * kSecond, 1}};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(props[0].values[i].v.vt, VT_R8);
            EXPECT_EQ(props[0].values[i].v.dblVal, want[i].v);
            EXPECT_EQ(props[0].values[i].rt, want[i].t);
            EXPECT_EQ(props[0].values[i].dwInterp, want[i].interp);
        }
    }
}

// ---- the pixel-filter effect ----

struct EffectRegistration {
    EffectRegistration() {
        HMODULE server = LoadLibraryA(EFFECTFILTER_PATH);
        auto reg = server ? reinterpret_cast<HRESULT (*)()>(GetProcAddress(server, "DllRegisterServer")) : nullptr;
        ok = reg && reg() == S_OK;
    }
    bool ok = false;
};

struct MovieData {
    DIGITALFILTERINFO edgeInfo{}, sharpInfo{};
    CEdgeFilter edge;
    CSharpnessFilter sharp;
    CFilterManager chain;
    MovieEffectData data;
    MovieData(bool edgeOn, bool sharpOn) {
        edgeInfo.kind = kFilterEdge;
        edgeInfo.enabled = edgeOn;
        edgeInfo.edgeStrength = 7;
        sharpInfo.kind = kFilterSharpness;
        sharpInfo.enabled = sharpOn;
        sharpInfo.sharpnessStrength = 9;
        sharpInfo.sharpnessNeighbourhood = 1;
        // `data` points at members of this same object, so a MovieData must not be copied or
        // moved: the copy would still refer to the original's filters and chain. The two
        // strengths, 7 and 9, differ so that a mix-up between the filters would show.
        data.filters = {{&edgeInfo, &edge}, {&sharpInfo, &sharp}};
        data.chain = &chain;
        data.duration = 2 * kSecond;
        data.frameDuration = 400000;
    }
};

// Hands out the same borrowed data whatever object is asked about, and restores the former source
// at scope end. The MovieData must outlive it, hence the order of declaration in the tests.
struct EffectSource {
    explicit EffectSource(MovieEffectData* d) {
        old = CBaseTimeline::SetEffectDataSource([d](void*) { return d; });
    }
    ~EffectSource() { CBaseTimeline::SetEffectDataSource(old); }
    CBaseTimeline::EffectDataSource old;
};

TEST(TimelineEffect, AddedPerTimingModeWithTheChainAddress) {
    static EffectRegistration reg;
    ASSERT_TRUE(reg.ok);
    ASSERT_TRUE(CBaseTimeline::IsEffectFilterInstalled());
    // With timing 1 the effect appears only when a filter is enabled. With timing 0 it is added
    // even for an empty chain of 0 stages. Otherwise the stages equal the number of enabled
    // filters.
    struct Case {
        int timing;
        bool edgeOn, sharpOn;
        bool effect;
        int stages;
    } cases[] = {
        {1, false, false, false, 0}, {0, false, false, true, 0}, {1, true, false, true, 1}, {1, true, true, true, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "timing " << c.timing << " edge " << c.edgeOn << " sharp " << c.sharpOn);
        MovieData movie(c.edgeOn, c.sharpOn);
        EffectSource source(&movie.data);
        Built b(1, c.timing);
        b.tl.m_tracks.push_back(Track(1, 0, {Source(b.pal, 0, kSecond)}));
        ASSERT_TRUE(b.tl.BuildTracks());
        CComPtr<IAMTimelineEffectable> fx = As<IAMTimelineEffectable>(TrackAt(b.tl.m_pVideoComp, 0));
        long n = 0;
        fx->EffectGetCount(&n);
        ASSERT_EQ(n, c.effect ? 1 : 0);
        if (!c.effect) continue;
        EXPECT_EQ(movie.chain.stageCount, c.stages);
        // The movie's length in pictures: 20,000,000 / 400,000 = 50.
        EXPECT_EQ(movie.chain.length, 50u);
        if (c.edgeOn) {
            EXPECT_EQ(movie.edge.strength, 7);
        }
        if (c.sharpOn) {
            EXPECT_EQ(movie.sharp.strength, 9);
        }
        CComPtr<IAMTimelineObj> e;
        fx->GetEffect(&e, 0);
        EXPECT_EQ(SubObject(e), CLSID_EffectFilter);
        EXPECT_EQ(StartStop(e).second, b.tl.m_totalVideoLength);
        auto props = Props(e);
        ASSERT_EQ(props.size(), 1u);
        EXPECT_EQ(props[0].name, L"ManagerAddr");
        EXPECT_EQ(props[0].values[0].v.vt, VT_UI8);
        // The property carries the address of the movie's own chain as a 64-bit number, not a copy
        // of it. `movie` is declared before `b` and so outlives the timeline that holds this
        // address.
        EXPECT_EQ(props[0].values[0].v.ullVal, reinterpret_cast<uintptr_t>(&movie.chain));
        BOOL enabled = FALSE;
        b.tl.m_pTimeline->EffectsEnabled(&enabled);
        EXPECT_TRUE(enabled);
        ASSERT_TRUE(b.tl.RemoveAllEffects());
        // Starting from -1 keeps a failed call, which may leave `n` untouched, from passing as a
        // count of zero.
        n = -1;
        fx->EffectGetCount(&n);
        EXPECT_EQ(n, 0);
    }
}

TEST(TimelineEffect, FrameCountWithoutMovieFrameDuration) {
    static EffectRegistration reg;
    ASSERT_TRUE(reg.ok);
    struct Case {
        // A rate of zero or below falls back to 333,666 units a picture: 100,000,000 / 333,666
        // gives 299 whole pictures. A rate of 25 gives 400,000 units and 250 pictures.
        double rate;
        uint32_t frames;
    } cases[] = {{-1, uint32_t(100000000 / 333666)}, {0, uint32_t(100000000 / 333666)}, {25, 250}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        MovieData movie(true, false);
        // Zero means the movie has no frame duration of its own, so the count has to come from the
        // timeline's rate, which is set below before BuildTracks works out the chain's length.
        movie.data.frameDuration = 0;
        movie.data.duration = 10 * kSecond;
        EffectSource source(&movie.data);
        Built b(1, 0);
        b.tl.m_dFrameRate = c.rate;
        b.tl.m_tracks.push_back(Track(1, 0, {Source(b.pal, 0, kSecond)}));
        ASSERT_TRUE(b.tl.BuildTracks());
        EXPECT_EQ(movie.chain.length, c.frames);
    }
}

// ---- picture sources and installed transforms ----

TEST(TimelinePictures, TemporaryBitmapNamedInTheWorkFolderAndRemoved) {
    const std::wstring folder = WorkFolder();
    const std::string native = Root() + "/work";
    CDIB picture;
    ASSERT_TRUE(picture.CreateFilled(16, 8, 0xFF336699u));
    std::vector<std::string> paths;
    // The folder is given once plain and once with two trailing backslashes. Both must yield the
    // same form of name, with a single separator before "Tmp".
    for (const std::wstring& given : {folder, folder + L"\\\\"}) {
        SettingsGuard settings(given);
        CBaseTimeline tl;
        // Several pictures in one second each keep their own file.
        for (int i = 0; i < 5; ++i) {
            // Marks each picture with its index in the low byte of the first pixel. That byte
            // comes first in memory and lands at offset 54 of the file, right after the 14-byte
            // and 40-byte headers, where it is read back below.
            reinterpret_cast<uint32_t*>(picture.GetBits())[0] = 0xFF000000u | i;
            ASSERT_TRUE(tl.SavePictureSource(&picture));
            const std::wstring& p = tl.m_strPictureSource;
            ASSERT_EQ(p.substr(0, folder.size() + 4), folder + L"\\Tmp");
            ASSERT_EQ(p.substr(p.size() - 4), L".bmp");
            // Eight characters are not digits: the four of "\Tmp" in front and the four of ".bmp"
            // behind.
            const std::wstring digits = p.substr(folder.size() + 4, p.size() - folder.size() - 8);
            EXPECT_EQ(digits.find_first_not_of(L"0123456789"), std::wstring::npos);
            EXPECT_EQ(tl.m_strWorkPath, p.substr(0, p.size() - 4) + L".tmp");
            paths.push_back(plat::ToNativePath(p));
            ASSERT_TRUE(fs::exists(paths.back()));
            EXPECT_EQ(fs::file_size(paths.back()), 14u + 40u + 16u * 8u * 4u);
        }
        // Read only after the five are written, so that an overwritten file would show, and while
        // `tl` still exists, since the files are gone once it is destroyed.
        for (int i = 0; i < 5; ++i) {
            FILE* f = std::fopen(paths[paths.size() - 5 + i].c_str(), "rb");
            ASSERT_NE(f, nullptr);
            std::fseek(f, 54, SEEK_SET);
            EXPECT_EQ(std::fgetc(f), i) << "a later picture replaced an earlier one";
            std::fclose(f);
        }
    }
    // Both timelines have ended by now. The whole list is checked, not just the last name each one
    // held, so a timeline has to remove every picture it saved.
    for (const std::string& p : paths) EXPECT_FALSE(fs::exists(p)) << p;
}

TEST(TimelineInstalled, TransitionsFoundInTheRegistry) {
    BOOL flags[6] = {};
    ASSERT_TRUE(CBaseTimeline::GetInstalledTransitions(flags));
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(flags[i]) << i;
    // The index is the transition type. Types 0 and 7, either side of the six named ones, give the
    // plain fade.
    const GUID classes[] = {CLSID_DxtFade, CLSID_DxtFade, CLSID_DxtWipeRight, CLSID_DxtWipeDown,
                            CLSID_DxtSlideLeft, CLSID_DxtIris, CLSID_DxtBarnDoor, CLSID_DxtFade};
    for (uint32_t t = 0; t < 8; ++t) EXPECT_EQ(CBaseTimeline::TransitionClass(t), classes[t]) << t;
}

}  // namespace

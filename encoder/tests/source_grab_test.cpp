// The grab stage's ring (producer on another thread, consumer here), its end and time-out,
// the settings file and the decoder policy.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "encoder/api/field_order.h"
#include "encoder/api/media_grab.h"
#include "encoder/api/mpegencoder.h"
#include "encoder/common/aligned.h"
#include "encoder/common/cpu.h"
#include "encoder/source/grab_policy.h"
#include "encoder/tests/test_files.h"
#include "platform/media/streams.h"
#include "testing/crafted_files.h"

using namespace mpegenc;

namespace {

std::vector<BYTE> Pattern(size_t n, int seed) {
    std::vector<BYTE> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<BYTE>(seed * 31 + i * 7);
    return v;
}

}  // namespace

TEST(GrabRing, DeliversFramesInOrderThenEndsAtEndOfStream) {
    CMediaGrab grab;
    const int w = 8, h = 4, frame = w * h * 4;
    ASSERT_EQ(grab.PrepareVideo(w, h, w, h, w, h, 3, 0), S_OK);
    long size = 0;
    ASSERT_EQ(grab.GetSample(nullptr, &size), S_OK);
    EXPECT_EQ(size, frame);

    const int frames = 15;  // more than the ring holds: the producer waits for free slots
    std::thread producer([&] {
        for (int i = 0; i < frames; ++i) {
            auto f = Pattern(frame, i);
            grab.PutSample(f.data(), frame);
        }
        grab.NotifyEndOfStream();
    });
    std::vector<BYTE> out(frame);
    for (int i = 0; i < frames; ++i) {
        long got = 0;
        ASSERT_EQ(grab.GetSample(out.data(), &got), S_OK) << "frame " << i;
        ASSERT_EQ(got, frame);
        ASSERT_EQ(out, Pattern(frame, i)) << "frame " << i;
    }
    long got = 0;
    EXPECT_EQ(grab.GetSample(out.data(), &got), GRAB_E_END_OF_STREAM);
    EXPECT_EQ(got, 0);
    producer.join();
    EXPECT_TRUE(grab.EndOfStream());
    EXPECT_EQ(grab.Delivered(), frames);
    grab.Stop();
    EXPECT_EQ(grab.GetSample(out.data(), &got), E_ABORT);
}

// Frames going out at the size they come in are lent where they lie in the ring: each one
// the bytes a copy would give, its slot kept from the producer until the next call, mixed
// freely with copies, ending as GetSample ends. Stretched frames are never lent.
TEST(GrabRing, UnstretchedFramesAreLentInPlace) {
    CMediaGrab stretched;
    ASSERT_EQ(stretched.PrepareVideo(8, 4, 4, 2, 4, 2, 0, 0), S_OK);
    BYTE* data = nullptr;
    long got = -1;
    EXPECT_EQ(stretched.LendSample(&data, &got), S_FALSE);
    EXPECT_EQ(data, nullptr);
    stretched.Stop();

    CMediaGrab grab;
    const int w = 8, h = 4, frame = w * h * 4, frames = 15;
    ASSERT_EQ(grab.PrepareVideo(w, h, w, h, w, h, 3, 0), S_OK);
    std::atomic<int> put{0};
    std::thread producer([&] {
        for (int i = 0; i < frames; ++i) {
            auto f = Pattern(frame, i);
            grab.PutSample(f.data(), frame);
            ++put;
        }
        grab.NotifyEndOfStream();
    });
    std::vector<BYTE> copy(frame);
    std::map<int, BYTE*> lent;
    for (int i = 0; i < frames; ++i) {
        if (i == 0) {
            // With the first frame lent, the producer fills the other five slots and no more.
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (put.load() < CMediaGrab::kSlots && std::chrono::steady_clock::now() < limit)
                std::this_thread::yield();
            ASSERT_EQ(grab.LendSample(&data, &got), S_OK);
            EXPECT_EQ(put.load(), CMediaGrab::kSlots) << "the lent slot is not refilled";
        } else if (i % 3 == 2) {
            ASSERT_EQ(grab.GetSample(copy.data(), &got), S_OK) << "frame " << i;
            EXPECT_EQ(copy, Pattern(frame, i)) << "frame " << i;
            continue;
        } else {
            ASSERT_EQ(grab.LendSample(&data, &got), S_OK) << "frame " << i;
        }
        ASSERT_EQ(got, frame);
        EXPECT_EQ(std::vector<BYTE>(data, data + frame), Pattern(frame, i)) << "frame " << i;
        lent[i] = data;
    }
    EXPECT_EQ(grab.LendSample(&data, &got), GRAB_E_END_OF_STREAM);
    producer.join();
    EXPECT_EQ(grab.Delivered(), frames);
    // Frame i lies in slot i mod 6: the ring's own buffers are handed out, in turn.
    EXPECT_NE(lent[0], lent[1]);
    for (const auto& [i, at] : lent) {
        if (lent.count(i + CMediaGrab::kSlots)) {
            EXPECT_EQ(lent[i + CMediaGrab::kSlots], at) << "frame " << i;
        }
    }
    grab.Stop();
    EXPECT_EQ(grab.LendSample(&data, &got), S_FALSE);
}

// Stands in for the graph: stopping it waits for the streaming thread, as the graph's
// own stop does, so Stop has released a producer blocked on a full ring by then.
class ThreadGrab : public CMediaGrab {
public:
    std::thread producer;

protected:
    void ReleaseGraph() override {
        if (producer.joinable()) producer.join();
    }
};

TEST(GrabRing, StopReleasesAProducerWaitingForAFreeSlot) {
    ThreadGrab grab;
    ASSERT_EQ(grab.PrepareVideo(4, 2, 4, 2, 4, 2, 3, 0), S_OK);
    std::atomic<int> put{0};
    grab.producer = std::thread([&] {
        auto f = Pattern(32, 1);
        for (int i = 0; i < CMediaGrab::kSlots + 1; ++i) {
            grab.PutSample(f.data(), 32);
            ++put;
        }
    });
    // Six buffers fill the ring; the seventh waits for a free slot (its wait limit is the
    // default ten minutes) until the stop releases it.
    while (put.load() < CMediaGrab::kSlots) std::this_thread::yield();
    EXPECT_EQ(put.load(), CMediaGrab::kSlots) << "the seventh buffer waits for a free slot";
    grab.Stop();
    EXPECT_EQ(put.load(), CMediaGrab::kSlots + 1) << "the waiting buffer was dropped and the producer returned";
    EXPECT_FALSE(grab.EndOfStream()) << "released by the stop, not by its wait limit";
    EXPECT_EQ(grab.Delivered(), 0);
}

TEST(GrabRing, LongBuffersAreBoundedBySlots) {
    // Audio: 8 Hz, 16 bits, 2 channels gives 32-byte slots; a longer buffer spans slots.
    CMediaGrab audio;
    ASSERT_EQ(audio.PrepareAudio(8, 16, 2), S_OK);
    long size = 0;
    audio.GetSample(nullptr, &size);
    ASSERT_EQ(size, 32);
    auto pcm = Pattern(80, 3);
    audio.PutSample(pcm.data(), 80);
    audio.NotifyEndOfStream();
    std::vector<BYTE> got;
    std::vector<BYTE> buf(32);
    long n = 0;
    std::vector<long> sizes;
    while (audio.GetSample(buf.data(), &n) == S_OK) {
        sizes.push_back(n);
        got.insert(got.end(), buf.begin(), buf.begin() + n);
    }
    EXPECT_EQ(sizes, (std::vector<long>{32, 32, 16}));
    EXPECT_EQ(got, pcm);

    // Video: a buffer longer than a frame is cut to the frame; nothing spills over.
    CMediaGrab video;
    ASSERT_EQ(video.PrepareVideo(4, 2, 4, 2, 4, 2, 0, 0), S_OK);
    auto big = Pattern(32 * 3, 4);
    video.PutSample(big.data(), static_cast<long>(big.size()));
    video.NotifyEndOfStream();
    std::vector<BYTE> frame(32);
    ASSERT_EQ(video.GetSample(frame.data(), &n), S_OK);
    EXPECT_EQ(n, 32);
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), big.begin()));
    EXPECT_EQ(video.GetSample(frame.data(), &n), GRAB_E_END_OF_STREAM);
}

TEST(GrabRing, WaitsAreBounded) {
    CMediaGrab grab;
    ASSERT_EQ(grab.PrepareVideo(4, 2, 4, 2, 4, 2, 3, 0), S_OK);
    grab.SetWaitLimits(200, 200);
    std::vector<BYTE> frame(32);
    long n = 0;
    // The limit set, not the default two minutes: at least the 200 ms, and far less than the
    // default however busy the machine.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(grab.GetSample(frame.data(), &n), GRAB_E_TIMEOUT);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(200));
    EXPECT_LT(waited, std::chrono::seconds(60));

    // A producer that finds no free slot within its limit drops the buffer and ends the run.
    auto f = Pattern(32, 5);
    for (int i = 0; i < CMediaGrab::kSlots + 1; ++i) grab.PutSample(f.data(), 32);
    for (int i = 0; i < CMediaGrab::kSlots; ++i) ASSERT_EQ(grab.GetSample(frame.data(), &n), S_OK);
    EXPECT_EQ(grab.GetSample(frame.data(), &n), GRAB_E_TIMEOUT);
}

TEST(GrabRing, ScalesAndDeinterlacesOnTheWayOut) {
    const int sw = 16, sh = 8, dw = 8, dh = 6;
    std::vector<BYTE> src(sw * sh * 4);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<BYTE>((i / 4 % sw) * 9 + (i / 4 / sw) * 60 * ((i / 4 / sw) % 2));
    for (int deinterlace : {0, 1}) {
        CMediaGrab grab;
        ASSERT_EQ(grab.PrepareVideo(sw, sh, dw, dh, 4, 3, 2, deinterlace), S_OK);
        grab.PutSample(src.data(), static_cast<long>(src.size()));
        std::vector<BYTE> out(dw * dh * 4, 0), expected(dw * dh * 4, 0);
        long n = 0;
        ASSERT_EQ(grab.GetSample(out.data(), &n), S_OK);
        EXPECT_EQ(n, dw * dh * 4);
        std::vector<BYTE> prepared = src;
        if (deinterlace) deinterlace_reference(prepared.data(), sw * 4, sh);
        FrameRect sr, dr;
        compute_stretch_rects(2, sw, sh, dw, dh, 4, 3, &sr, &dr);
        stretch_kernel_for(kernel_set_code())(prepared.data(), sr, sw * 4, expected.data(), dr, dw * 4);
        EXPECT_EQ(out, expected) << "deinterlace " << deinterlace;
        EXPECT_EQ(grab.DestRect().top, dr.top);
    }
}

namespace {

// A decoder filter without pins whose class identifier is chosen by the test.
template <int N>
struct FakeDecoder : CBaseFilter {
    static GUID clsid;
    CCritSec lock;
    FakeDecoder() : CBaseFilter(L"Fake decoder", nullptr, &lock, clsid) {}
    int GetPinCount() override { return 0; }
    CBasePin* GetPin(int) override { return nullptr; }
    static HRESULT Create(REFIID riid, void** ppv) {
        auto* f = new FakeDecoder();
        f->NonDelegatingAddRef();
        HRESULT hr = f->NonDelegatingQueryInterface(riid, ppv);
        f->NonDelegatingRelease();
        return hr;
    }
};
template <int N>
GUID FakeDecoder<N>::clsid;

// Makes class `N` known to COM as `id` and registers it as a decoder taking `subtypes`.
template <int N>
DWORD RegisterFake(const GUID& id, const wchar_t* name, std::vector<GUID> subtypes, DWORD merit,
                   IMoniker** moniker) {
    FakeDecoder<N>::clsid = id;
    auto* factory = new plat::ComClassFactory(&FakeDecoder<N>::Create);
    DWORD cookie = 0;
    EXPECT_EQ(CoRegisterClassObject(id, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
    factory->Release();
    std::vector<REGPINTYPES> types;
    for (const GUID& s : subtypes) types.push_back({&MEDIATYPE_Video, new GUID(s)});
    REGFILTERPINS2 pins[2] = {};
    pins[0].nMediaTypes = static_cast<UINT>(types.size());
    pins[0].lpMediaType = types.data();
    static const REGPINTYPES kOut = {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB32};
    pins[1].dwFlags = REG_PINFLAG_B_OUTPUT;
    pins[1].nMediaTypes = 1;
    pins[1].lpMediaType = &kOut;
    REGFILTER2 rf2{};
    rf2.dwVersion = 2;
    rf2.dwMerit = merit;
    rf2.cPins2 = 2;
    rf2.rgPins2 = pins;
    IFilterMapper2* mapper = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                               reinterpret_cast<void**>(&mapper)),
              S_OK);
    EXPECT_EQ(mapper->RegisterFilter(id, name, moniker, &CLSID_LegacyAmFilterCategory, nullptr, &rf2), S_OK);
    mapper->Release();
    for (auto& t : types) delete t.clsMinorType;
    return cookie;
}

struct ComScope {
    ComScope() { CoInitialize(nullptr); }
    ~ComScope() { CoUninitialize(); }
};

constexpr GUID kPlainDecoder = {0x1B2E3C4D, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 1}};
constexpr GUID kRefusedDecoder = {0x0F40E1E5, 0x4F79, 0x4988, {0xB1, 0xA9, 0xCC, 0x98, 0x79, 0x4E, 0x6B, 0x55}};
constexpr GUID kTrustedDecoder = {0xCB4EFD83, 0x3979, 0x4425, {0x9A, 0x1A, 0xEB, 0x09, 0xD8, 0x90, 0x80, 0xC2}};
constexpr GUID kMc120 = {0x2BE4D120, 0x6F2E, 0x4B3A, {0xB0, 0xBD, 0xE8, 0x80, 0x91, 0x72, 0x38, 0xDC}};
constexpr GUID kMc130 = {0x2BE4D130, 0x6F2E, 0x4B3A, {0xB0, 0xBD, 0xE8, 0x80, 0x91, 0x72, 0x38, 0xDC}};
constexpr GUID kMc140 = {0x2BE4D140, 0x6F2E, 0x4B3A, {0xB0, 0xBD, 0xE8, 0x80, 0x91, 0x72, 0x38, 0xDC}};

}  // namespace

TEST(GrabSettings, ReadFromTheSettingsFile) {
    const auto dir = enctest::TestDir();
    const auto missing = dir / "absent.ini";
    GrabSettings d = ReadGrabSettings(missing.wstring());
    EXPECT_EQ(d.selectFilter, 1);
    EXPECT_EQ(d.mcMpeg2Dec, 0);
    EXPECT_TRUE(d.graphFolder.empty());

    const auto ini = dir / "mpegencoder.ini";
    std::ofstream(ini) << "[settings]\r\nselectfilter=0\r\nmcmpeg2dec=1\r\n[dbg]\r\ngrfpath=C:\\graphs\r\n";
    GrabSettings s = ReadGrabSettings(ini.wstring());
    EXPECT_EQ(s.selectFilter, 0);
    EXPECT_EQ(s.mcMpeg2Dec, 1);
    EXPECT_EQ(s.graphFolder, L"C:\\graphs\\");
    EXPECT_NE(GrabSettingsPath().find(L"mpegencoder.ini"), std::wstring::npos);
}

TEST(DecoderPolicy, RefusesByNameClassAndMpeg2Rule) {
    ComScope com;
    struct Case {
        const char* what;
        GUID clsid;
        const wchar_t* name;
        std::vector<GUID> takes;
        int selectFilter, mpeg2;
        bool accepted;
    } cases[] = {
        {"an ordinary decoder", kPlainDecoder, L"Plain Decoder", {MEDIASUBTYPE_H264}, 1, 1, true},
        {"a name containing Sonic", kPlainDecoder, L"Sonic Cinemaster", {MEDIASUBTYPE_H264}, 1, 0, false},
        {"the name test is case-sensitive", kPlainDecoder, L"sonic thing", {MEDIASUBTYPE_H264}, 1, 0, true},
        {"Inter Video", kPlainDecoder, L"Inter Video Decoder", {MEDIASUBTYPE_H264}, 1, 0, false},
        {"a listed name ignoring case", kPlainDecoder, L"ligos mpeg video decoder", {MEDIASUBTYPE_H264}, 1, 0, false},
        {"the policy off accepts all", kPlainDecoder, L"Sonic Cinemaster", {MEDIASUBTYPE_H264}, 0, 1, true},
        {"a refused class", kRefusedDecoder, L"Some Decoder", {MEDIASUBTYPE_H264}, 1, 0, false},
        {"MPEG-2 video only, rule on", kPlainDecoder, L"Plain Decoder", {MEDIASUBTYPE_MPEG2_VIDEO}, 1, 1, false},
        {"MPEG-2 video only, rule off", kPlainDecoder, L"Plain Decoder", {MEDIASUBTYPE_MPEG2_VIDEO}, 1, 0, true},
        {"MPEG-2 audio with AC-3", kPlainDecoder, L"Plain Decoder",
         {MEDIASUBTYPE_MPEG2_VIDEO, MEDIASUBTYPE_MPEG2_AUDIO, MEDIASUBTYPE_DOLBY_AC3}, 1, 1, true},
        {"LPCM without AC-3", kPlainDecoder, L"Plain Decoder", {MEDIASUBTYPE_DVD_LPCM_AUDIO}, 1, 1, false},
        {"a trusted class skips the rule", kTrustedDecoder, L"Trusted", {MEDIASUBTYPE_MPEG2_VIDEO}, 1, 1, true},
    };
    for (const Case& c : cases) {
        IMoniker* moniker = nullptr;
        const DWORD cookie = RegisterFake<0>(c.clsid, c.name, c.takes, MERIT_NORMAL, &moniker);
        ASSERT_NE(moniker, nullptr) << c.what;
        auto* cb = new GraphBuilderCB();
        cb->AddRef();
        cb->SetFlags(c.selectFilter, c.mpeg2);
        EXPECT_EQ(cb->SelectedFilter(moniker), c.accepted ? S_OK : E_NOINTERFACE) << c.what;
        EXPECT_EQ(cb->SelectedFilter(nullptr), S_OK);
        EXPECT_EQ(cb->Release(), 0u);
        moniker->Release();
        CoRevokeClassObject(cookie);
    }
}

TEST(DecoderPolicy, MainConceptDecodersCountOnlyWithEnoughMerit) {
    ComScope com;
    EXPECT_FALSE(IsMcDecoderRegistered());
    IMoniker* m = nullptr;
    const DWORD c1 = RegisterFake<1>(kMc120, L"MC 1", {}, 0x400000, &m);
    m->Release();
    const DWORD c2 = RegisterFake<2>(kMc130, L"MC 2", {}, 0x400000, &m);
    m->Release();
    const DWORD c3 = RegisterFake<3>(kMc140, L"MC 3", {}, 0x400000, &m);
    m->Release();
    EXPECT_TRUE(IsMcDecoderRegistered());
    const wchar_t* key =
        L"SOFTWARE\\Classes\\CLSID\\{083863F1-70DE-11d0-BD40-00A0C911CE86}\\Instance\\"
        L"{2BE4D130-6F2E-4B3A-B0BD-E880917238DC}";
    EXPECT_EQ(GetFilterMerit(HKEY_LOCAL_MACHINE, key), 0x400000u);
    EXPECT_GT(GetRegValueSize(L"FilterData", key, HKEY_LOCAL_MACHINE), 8u);
    EXPECT_EQ(GetRegValueSize(L"FilterData", L"SOFTWARE\\NoSuchKey", HKEY_LOCAL_MACHINE), 1u);
    EXPECT_EQ(GetFilterMerit(HKEY_LOCAL_MACHINE, L"SOFTWARE\\NoSuchKey"), 0u);

    const DWORD c4 = RegisterFake<2>(kMc130, L"MC 2", {}, 0x3FFFFF, &m);
    m->Release();
    EXPECT_FALSE(IsMcDecoderRegistered()) << "one decoder below the merit";
    for (DWORD c : {c1, c2, c3, c4}) CoRevokeClassObject(c);
    EXPECT_FALSE(IsMcDecoderRegistered()) << "the decoders cannot be created";
}

TEST(FieldOrderChecker, KeepsItsResultWhenTheCheckCannotRun) {
    CFieldOrderChecker checker;
    EXPECT_EQ(checker.IsTopfieldFirst(), 1);
    checker.m_topfieldFirst = 0;
    const auto missing = enctest::TestDir() / "no-such-clip.mpg";
    EXPECT_EQ(checker.CheckFieldorder(missing.wstring().c_str(), nullptr, nullptr), 5);
    EXPECT_EQ(checker.IsTopfieldFirst(), 0);
}

namespace {

// A grab stage whose ring is fed by a thread that delivers `delivered` frames (a pattern, or
// with `moving` a picture in motion) while the stage announces `announced`, then ends the
// stream with `endResult`. Without `planarAllowed` it takes no encoder's planar request.
class ShortSourceGrab : public CMediaGrab {
public:
    static int delivered;
    static LONGLONG announced;
    static bool moving;
    static bool planarAllowed;
    static bool sawPlanar;  // a start delivered planar pictures
    static HRESULT endResult;  // how the source ends
    static CMediaGrab* Make() { return new ShortSourceGrab(); }

    HRESULT StartVideo(IAMTimeline*, int w, int h, int dw, int dh, int mode, int deint, double) override {
        Stop();
        if (!planarAllowed) DeliverPlanar(false, 0);
        HRESULT hr = PrepareVideo(w, h, w, h, dw, dh, mode, deint);
        if (FAILED(hr)) return hr;
        sawPlanar = sawPlanar || DeliversPlanar();
        producer_ = std::thread([this, w, h] {
            for (int i = 0; i < delivered; ++i) {
                auto f = moving ? MovingFrame(w, h, i) : Pattern(static_cast<size_t>(w) * h * 4, i);
                PutSample(f.data(), static_cast<long>(f.size()));
            }
            m_endResult = endResult;
            NotifyEndOfStream();
        });
        return S_OK;
    }
    // A bottom-up BGRx frame: colour gradients, a bright square that moves and some texture.
    static std::vector<BYTE> MovingFrame(int w, int h, int i) {
        std::vector<BYTE> f(static_cast<size_t>(w) * h * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                BYTE* px = &f[(static_cast<size_t>(y) * w + x) * 4];
                const bool square = x >= 40 + 6 * i && x < 140 + 6 * i && y >= 60 + 3 * i && y < 160 + 3 * i;
                px[0] = static_cast<BYTE>(square ? 230 : (x + 2 * i) & 255);
                px[1] = static_cast<BYTE>(square ? 240 : (y * 3 + ((x * y) & 15)) & 255);
                px[2] = static_cast<BYTE>(square ? 30 : (x + y + 5 * i) & 255);
                px[3] = 0;
            }
        return f;
    }
    HRESULT GetFrameCount(IAMTimeline*, double, LONGLONG* n) override {
        *n = announced;
        return S_OK;
    }
    ~ShortSourceGrab() override { Stop(); }

protected:
    void ReleaseGraph() override {
        if (producer_.joinable()) producer_.join();
    }

private:
    std::thread producer_;
};
int ShortSourceGrab::delivered = 0;
LONGLONG ShortSourceGrab::announced = 0;
bool ShortSourceGrab::moving = false;
bool ShortSourceGrab::planarAllowed = true;
bool ShortSourceGrab::sawPlanar = false;
HRESULT ShortSourceGrab::endResult = GRAB_E_END_OF_STREAM;

}  // namespace

// A source picture beyond the limit is refused before its ring or timeline is made: a
// 38-byte GIF declaring a 46208 x 4097 canvas (one 1 x 1 image) would have taken gigabytes.
TEST(GrabRing, SourcesBeyondTheLimitAreRefusedUnallocated) {
    CMediaGrab grab;
    EXPECT_EQ(grab.PrepareVideo(46208, 4097, 352, 240, 352, 240, 3, 0), E_OUTOFMEMORY);
    EXPECT_EQ(grab.PrepareVideo(7680, 4320, 352, 240, 352, 240, 3, 0), S_OK);  // 8K UHD still goes
    grab.Stop();

    ComScope com;
    const auto gif = enctest::TestDir() / "huge_canvas.gif";
    enctest::WriteAll(gif, {'G', 'I', 'F', '8', '9', 'a', 0x80, 0xB4, 0x01, 0x10, 0x00, 0x00, 0x00,  // canvas, no palette
                   0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x80,                                  // one 1 x 1 image
                   0, 0, 0, 255, 255, 255,                                             // its two colours
                   0x02, 0x02, 0x44, 0x01, 0x00,                                       // LZW data
                   0x3B});
    // The media layer refuses a canvas that large in a file that small before it decodes it.
    IAMTimeline* timeline = nullptr;
    EXPECT_FALSE(SUCCEEDED(grab.BuildFileTimeline(enctest::WPath(gif).c_str(), 0, &timeline)));
    EXPECT_EQ(timeline, nullptr);

    // A 312-byte run-length coded bitmap declaring 16 x 262156 pixels holds fewer pixels than
    // the limit, but a side far beyond any picture's: the media layer refuses to open it, so
    // no timeline renders it and nothing scales it (that took seconds).
    std::vector<unsigned char> bmp = {'B', 'M', 0x38, 0x01, 0, 0, 0, 0, 0, 0, 0x46, 0, 0, 0,  // file header
                                      40, 0, 0, 0, 16, 0, 0, 0, 0x0C, 0x00, 0x04, 0x00,       // 16 x 262156
                                      1, 0, 8, 0, 1, 0, 0, 0, 0xF2, 0, 0, 0,                  // 8 bits, RLE8
                                      0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0};
    for (unsigned char c = 0; c < 16; ++c) bmp.push_back(static_cast<unsigned char>(c * 60));  // 4 colours
    for (int row = 0; row < 60; ++row)
        for (unsigned char b : {0x10, row % 4, 0x00, 0x00}) bmp.push_back(static_cast<unsigned char>(b));
    bmp.push_back(0x00), bmp.push_back(0x01);  // end of the picture
    ASSERT_EQ(bmp.size(), 312u);
    const auto tall = enctest::TestDir() / "tall.bmp";
    enctest::WriteAll(tall, bmp);
    EXPECT_FALSE(SUCCEEDED(grab.BuildFileTimeline(enctest::WPath(tall).c_str(), 0, &timeline)));
    EXPECT_EQ(timeline, nullptr);
}

// A source declaring a length the program cannot hold (10^15 ms, past 64 bits in 100-ns
// units) is refused as a file of an invalid format before its timeline is made.
TEST(GrabRing, LengthsPastWhatTheProgramHoldsAreRefused) {
    ComScope com;
    CMediaGrab grab;
    for (bool video : {true, false}) {
        SCOPED_TRACE(video ? "video" : "audio");
        const auto path = enctest::TestDir() / "declared.mkv";
        const crafted::Bytes bytes = crafted::MatroskaDeclaring(1e15, video);
        enctest::WriteAll(path, std::vector<unsigned char>(bytes.begin(), bytes.end()));
        IAMTimeline* timeline = nullptr;
        EXPECT_EQ(grab.BuildFileTimeline(enctest::WPath(path).c_str(), 0, &timeline), VFW_E_INVALID_FILE_FORMAT);
        EXPECT_EQ(timeline, nullptr);
    }
}

// A source that ends before the announced count ends the engine's input and the run
// succeeds; one whose graph failed on the way gives that failure.
TEST(GrabRing, VideoRunOnAShortSourceEndsTheInput) {
    SetMediaGrabFactory(ShortSourceGrab::Make);
    IAMTimeline* const timeline = reinterpret_cast<IAMTimeline*>(0x1000);
    const auto out = enctest::TestDir() / "short.m2v";
    struct Case {
        int delivered;
        LONGLONG announced;
        HRESULT end;
        tag_ENCODE_ERR result;
        HRESULT dsErr;
    } cases[] = {{6, 6, GRAB_E_END_OF_STREAM, ENCODE_ERR_NONE, S_OK},
                 {4, 9, GRAB_E_END_OF_STREAM, ENCODE_ERR_NONE, S_OK},
                 {4, 9, E_FAIL, ENCODE_ERR_DIRECTSHOW, E_FAIL}};
    for (const Case& c : cases) {
        ShortSourceGrab::delivered = c.delivered;
        ShortSourceGrab::announced = c.announced;
        ShortSourceGrab::endResult = c.end;
        CMpegVideoEncoder enc(VIDEO_FORMAT_352x240_MPEG2);
        EXPECT_EQ(enc.Encode(timeline, out.wstring().c_str(), nullptr, nullptr), c.result) << c.delivered;
        EXPECT_EQ(enc.GetDirectShowErr(), c.dsErr);
        EXPECT_GT(std::filesystem::file_size(out), 1000u) << "the stream written so far stays";
    }
    ShortSourceGrab::endResult = GRAB_E_END_OF_STREAM;
    SetMediaGrabFactory(nullptr);
}

// A video stage asked for planar pictures converts each frame as it comes in: the planes are
// those of the engine's own conversion of the BGRx frame (the full-size pass, then the 2:1
// decimation), handed out in exchange for the taker's planes, which later frames fill, or
// copied. Where the frames are stretched, deinterlaced or of odd size, or where nobody asked,
// the BGRx bytes go out as before.
namespace {
// The kernel set a started program runs with (the processor's best), for one test.
class ProgramKernelSet {
public:
    ProgramKernelSet() : saved_(kernel_set_code()) { set_kernel_set_code(5); }
    ~ProgramKernelSet() { set_kernel_set_code(saved_); }

private:
    int saved_;
};
}  // namespace

TEST(GrabRing, PlanarDeliveryConvertsAsTheFrameComesIn) {
    ProgramKernelSet kernels;
    install_input_kernels();
    ASSERT_NE(convert_decimate_ycbcr, nullptr);
    const int w = 48, h = 32, frame = w * h * 4;
    // What the engine makes of a BGRx frame whose rows are in bottom-up order.
    const auto reference = [&](const std::vector<BYTE>& rgb, int matrixCode) {
        std::vector<uint8_t> y(w * h), cb(w * h), cr(w * h), out(w * h * 3 / 2);
        convert_to_ycbcr(load_colour_matrix(matrixCode), rgb.data() + static_cast<size_t>(h - 1) * w * 4, y.data(),
                         cb.data(), cr.data(), w * 4, w, w, h);
        std::copy(y.begin(), y.end(), out.begin());
        decimate_2x2(cb.data(), out.data() + w * h, w, w / 2, h / 2);
        decimate_2x2(cr.data(), out.data() + w * h + w * h / 4, w, w / 2, h / 2);
        return out;
    };
    for (int matrixCode : {1, 5}) {
        SCOPED_TRACE(matrixCode);
        CMediaGrab grab;
        grab.DeliverPlanar(true, matrixCode);
        ASSERT_EQ(grab.PrepareVideo(w, h, w, h, w, h, 3, 0), S_OK);
        ASSERT_TRUE(grab.DeliversPlanar());
        std::vector<std::vector<BYTE>> frames = {ShortSourceGrab::MovingFrame(w, h, 0), Pattern(frame, 1),
                                                 ShortSourceGrab::MovingFrame(w, h, 2)};
        // A short buffer: its bytes are the picture's bottom rows, the rest black.
        std::vector<BYTE> shortFrame = Pattern(frame / 2, 3), whole = shortFrame;
        whole.resize(frame, 0);
        std::thread producer([&] {
            for (const auto& f : frames) grab.PutSample(f.data(), frame);
            grab.PutSample(shortFrame.data(), static_cast<long>(shortFrame.size()));
            grab.NotifyEndOfStream();
        });
        frames.push_back(whole);
        // The taker's own planes, marked; each exchange hands three of them to the stage.
        std::vector<BYTE*> mine;
        for (int k = 0; k < 3; ++k) {
            mine.push_back(static_cast<BYTE*>(aligned_alloc_16(k ? w * h / 4 : w * h)));
            std::memset(mine.back(), 0xA5, k ? w * h / 4 : w * h);
        }
        BYTE* lent = nullptr;
        long lentBytes = 0;
        EXPECT_EQ(grab.LendSample(&lent, &lentBytes), S_FALSE) << "planar pictures are not lent";
        for (size_t i = 0; i < frames.size(); ++i) {
            const auto want = reference(frames[i], matrixCode);
            std::vector<BYTE> got;
            if (i % 2 == 0) {
                BYTE* planes[3] = {mine[0], mine[1], mine[2]};
                ASSERT_EQ(grab.ExchangePlanar(planes), S_OK) << i;
                for (int k = 0; k < 3; ++k) {
                    EXPECT_NE(planes[k], mine[k]) << "frame " << i << " plane " << k;
                    got.insert(got.end(), planes[k], planes[k] + (k ? w * h / 4 : w * h));
                    mine[k] = planes[k];
                }
            } else {
                got.resize(frame);
                long bytes = 0;
                ASSERT_EQ(grab.GetSample(got.data(), &bytes), S_OK) << i;
                ASSERT_EQ(bytes, static_cast<long>(want.size())) << i;
                got.resize(static_cast<size_t>(bytes));
            }
            EXPECT_TRUE(got == want) << "frame " << i;
        }
        producer.join();
        grab.Stop();
        EXPECT_FALSE(grab.DeliversPlanar());
        BYTE* planes[3] = {mine[0], mine[1], mine[2]};
        EXPECT_EQ(grab.ExchangePlanar(planes), S_FALSE);
        EXPECT_EQ(planes[0], mine[0]);
        for (BYTE* plane : mine) aligned_free_16(plane);
    }

    struct Refused {
        const char* what;
        bool asked;
        int sw, sh, dw, dh, deinterlace;
    } refused[] = {{"not asked", false, 48, 32, 48, 32, 0},
                   {"stretched", true, 64, 32, 48, 32, 0},
                   {"deinterlaced", true, 48, 32, 48, 32, 1},
                   {"odd height", true, 48, 33, 48, 33, 0}};
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.what);
        CMediaGrab grab;
        grab.DeliverPlanar(c.asked, 1);
        ASSERT_EQ(grab.PrepareVideo(c.sw, c.sh, c.dw, c.dh, c.dw, c.dh, 3, c.deinterlace), S_OK);
        EXPECT_FALSE(grab.DeliversPlanar());
        const auto f = Pattern(static_cast<size_t>(c.sw) * c.sh * 4, 7);
        grab.PutSample(f.data(), static_cast<long>(f.size()));
        std::vector<BYTE> out(static_cast<size_t>(c.dw) * c.dh * 4);
        long got = 0;
        ASSERT_EQ(grab.GetSample(out.data(), &got), S_OK);
        if (c.sw == c.dw && !c.deinterlace) {
            EXPECT_EQ(out, f);
        }
        grab.Stop();
    }
    CMediaGrab audio;
    audio.DeliverPlanar(true, 1);
    ASSERT_EQ(audio.PrepareAudio(48000, 16, 2), S_OK);
    EXPECT_FALSE(audio.DeliversPlanar());
}

// The encoder takes planar pictures from its grab stage wherever they fill the coded
// picture; the stream is the one coded from the BGRx frames, on one thread and on several.
TEST(GrabRing, PlanarFramesCodeToTheBytesOfBgrxFrames) {
    ProgramKernelSet kernels;
    SetMediaGrabFactory(ShortSourceGrab::Make);
    ShortSourceGrab::delivered = ShortSourceGrab::announced = 14;
    ShortSourceGrab::moving = true;
    IAMTimeline* const timeline = reinterpret_cast<IAMTimeline*>(0x1000);
    const char* saved = std::getenv("DVDSUITE_ENCODER_THREADS");
    const std::string savedThreads = saved ? saved : "";
    for (const auto& [threads, antiFlicker] : {std::pair{"1", 0}, {"1", 1}, {"3", 0}, {"3", 1}}) {
        SCOPED_TRACE(std::string(threads) + " threads, anti-flicker " + std::to_string(antiFlicker));
        setenv("DVDSUITE_ENCODER_THREADS", threads, 1);
        std::vector<uint8_t> streams[2];
        for (int planar = 0; planar < 2; ++planar) {
            ShortSourceGrab::planarAllowed = planar == 1;
            ShortSourceGrab::sawPlanar = false;
            const auto out = enctest::TestDir() / (planar ? "planar.m2v" : "bgrx.m2v");
            CMpegVideoEncoder enc(VIDEO_FORMAT_720x480);
            enc.SetAntiFlicker(antiFlicker);  // the prefilter reads the luminance where it came in
            ASSERT_EQ(enc.Encode(timeline, out.wstring().c_str(), nullptr, nullptr), ENCODE_ERR_NONE);
            EXPECT_EQ(ShortSourceGrab::sawPlanar, planar == 1);
            streams[planar] = enctest::ReadAll(out);
        }
        EXPECT_GT(streams[0].size(), 1000u);
        EXPECT_TRUE(streams[0] == streams[1]) << "the planar pictures code differently";
    }
    if (saved)
        setenv("DVDSUITE_ENCODER_THREADS", savedThreads.c_str(), 1);
    else
        unsetenv("DVDSUITE_ENCODER_THREADS");
    ShortSourceGrab::moving = false;
    ShortSourceGrab::planarAllowed = true;
    SetMediaGrabFactory(nullptr);
}

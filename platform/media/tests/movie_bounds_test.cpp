// What opening a movie and taking a picture from it may cost, over MP4 files written box by
// box (testing/crafted_movies.h): the sample counts a file declares against what it holds,
// the streams a probe decodes, and the pixels a grab decodes past its key frame.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/media/ffcommon.h"
#include "platform/media/media_internal.h"
#include "platform/media/grabbound.h"
#include "testing/crafted_movies.h"

using namespace plat::media;
using crafted::Bytes;

namespace movie_bounds_test {

struct MovieApartment {
    MovieApartment() { CoInitialize(nullptr); }
} g_movieApartment;

std::string Write(const std::string& name, const Bytes& bytes) {
    const std::string path = std::string(std::getenv("DVDSUITE_TEST_ROOT")) + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}

// A movie of one video track whose sample table is `t`, its samples in an mdat of `data`.
Bytes WithTable(crafted::SampleTable t, const Bytes& data, const Bytes& extraTrack = {}) {
    const Bytes ftyp = crafted::Ftyp();
    t.chunkOffset = static_cast<uint32_t>(ftyp.size() + 8);
    const Bytes moov = crafted::Join({crafted::Mvhd(1000, 3), crafted::VideoTrack(1, 64, 64, t), extraTrack});
    return crafted::Join({ftyp, crafted::Box("mdat", data), crafted::Box("moov", moov)});
}

// The movie's moov box compressed the way old QuickTime files carry it: cmov holding dcom
// (zlib) and cmvd (the inflated size, then the deflated box); `claimed` overrides the size.
Bytes Compressed(const Bytes& movie, uint32_t claimed = 0) {
    // The movie's top-level boxes, up to its moov box (the last one).
    size_t at = 0;
    while (at + 8 <= movie.size() && std::string(movie.begin() + static_cast<long>(at) + 4,
                                                 movie.begin() + static_cast<long>(at) + 8) != "moov")
        at += static_cast<size_t>(movie[at]) << 24 | movie[at + 1] << 16 | movie[at + 2] << 8 | movie[at + 3];
    const Bytes moov(movie.begin() + static_cast<long>(at), movie.end());
    uLongf packed = compressBound(static_cast<uLong>(moov.size()));
    Bytes deflated(packed);
    compress(deflated.data(), &packed, moov.data(), static_cast<uLong>(moov.size()));
    deflated.resize(packed);
    Bytes cmvd;
    crafted::Put32(cmvd, claimed ? claimed : static_cast<uint32_t>(moov.size()));
    cmvd.insert(cmvd.end(), deflated.begin(), deflated.end());
    const Bytes cmov = crafted::Box("cmov", crafted::Join({crafted::Box("dcom", {'z', 'l', 'i', 'b'}), crafted::Box("cmvd", cmvd)}));
    return crafted::Join({Bytes(movie.begin(), movie.begin() + static_cast<long>(at)), crafted::Box("moov", cmov)});
}

// The file with the size field of its first box of `type` set to `size`.
Bytes Resized(Bytes file, const char* type, uint32_t size) {
    for (size_t i = 4; i + 4 <= file.size(); ++i)
        if (std::equal(type, type + 4, file.begin() + static_cast<long>(i))) {
            for (int k = 0; k < 4; ++k) file[i - 4 + k] = static_cast<uint8_t>(size >> (24 - 8 * k));
            break;
        }
    return file;
}

// The file with `box` put after the box of `type` inside the boxes `around` (outermost
// first, each the first of its type after the one before), each of those grown to hold it.
Bytes Inserted(Bytes file, const char* type, const Bytes& box, std::initializer_list<const char*> around) {
    size_t from = 4;
    auto find = [&file, &from](const char* t) {
        const auto it = std::search(file.begin() + static_cast<long>(from), file.end(), t, t + 4);
        from = static_cast<size_t>(it - file.begin()) + 4;
        return from - 8;
    };
    auto size = [&file](size_t at) {
        return static_cast<uint32_t>(file[at]) << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3];
    };
    for (const char* t : around) {
        const size_t p = find(t);
        const uint32_t grown = size(p) + static_cast<uint32_t>(box.size());
        for (int k = 0; k < 4; ++k) file[p + k] = static_cast<uint8_t>(grown >> (24 - 8 * k));
    }
    const size_t after = find(type);
    file.insert(file.begin() + static_cast<long>(after + size(after)), box.begin(), box.end());
    return file;
}

IMediaDet* Detector() {
    EnsureRegistered();
    IMediaDet* det = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_MediaDet, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaDet, reinterpret_cast<void**>(&det)),
              S_OK);
    return det;
}

// Keeps the size of the first picture that passes the grabber.
struct FirstPicture : ISampleGrabberCB {
    std::atomic<long> bytes{-1};
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT SampleCB(double, IMediaSample*) override { return S_OK; }
    HRESULT BufferCB(double, BYTE*, long length) override {
        long none = -1;
        bytes.compare_exchange_strong(none, length);
        return S_OK;
    }
};

HRESULT Open(IMediaDet* det, const std::string& path) {
    const std::wstring wide(path.begin(), path.end());
    BSTR name = SysAllocString(wide.c_str());
    const HRESULT hr = det->put_Filename(name);
    SysFreeString(name);
    return hr;
}

}  // namespace movie_bounds_test

using namespace movie_bounds_test;

// The counts a file's boxes declare against what a file of its size holds. The MP4 reader
// built the whole declared index on open: 4.6 KB declaring eighty million one-byte samples
// took 3.2 GB; a table declaring more entries than its box holds was allocated before it was
// read; every edit of a track copies the track's index; tiny samples were read by the million
// to probe the stream.
TEST(MovieBounds, DeclaredCountsAreHeldAgainstTheFile) {
    const Bytes key = crafted::Sample(crafted::H264KeyFrame(64, 64));
    crafted::SampleTable overSized;
    overSized.count = 1000;  // a table of 1,000 sizes in a box holding two
    overSized.sizes = {static_cast<uint32_t>(key.size()), 1};
    crafted::SampleTable manyEdits;
    manyEdits.count = 400;
    manyEdits.constantSize = 1;
    manyEdits.edits = 200;  // 200 edits of 400 samples each: 80,000 entries for a 3 KB file
    Bytes trun;
    crafted::Put32(trun, 50000000);  // fifty million samples of default size and duration
    const Bytes fragment = crafted::Box("moof", crafted::Box("traf", crafted::FullBox("trun", 0, trun)));
    const Bytes plain = crafted::Movie(64, 64, 50, 10);
    Bytes bombSizes;
    crafted::Put32(bombSizes, 1), crafted::Put32(bombSizes, 80000000);  // one byte each
    Bytes title = {0, 19, 0x55, 0xC4};  // a text's length and language, then the text
    for (char c : std::string("stsz trak stts test")) title.push_back(static_cast<uint8_t>(c));
    const struct {
        const char* name;
        Bytes file;
        MovieBoxes verdict;
    } cases[] = {
        {"plain", plain, MovieBoxes::kAllowed},
        {"one key frame, 2,000 frames", crafted::Movie(64, 64, 2000), MovieBoxes::kAllowed},
        {"64 tracks", crafted::Movie(64, 64, 5, 0, 64), MovieBoxes::kAllowed},
        {"65 tracks", crafted::Movie(64, 64, 5, 0, 65), MovieBoxes::kRefused},
        {"80,000,000 samples", crafted::IndexBomb(80000000), MovieBoxes::kRefused},
        {"as many samples as bytes", crafted::IndexBomb(20000, 1000, 20000), MovieBoxes::kAllowed},
        {"twice as many samples as bytes", crafted::IndexBomb(40000, 1000, 20000), MovieBoxes::kRefused},
        {"20,000 samples of 40 us", crafted::IndexBomb(20000, 1, 20000), MovieBoxes::kRefused},
        {"4,000 samples of 40 us", crafted::IndexBomb(4000, 1, 20000), MovieBoxes::kAllowed},
        {"a size table larger than its box", WithTable(overSized, key), MovieBoxes::kRefused},
        // The reader reads boxes in a data information box too, and a box past its parent's
        // end up to that end (found by the fuzz target: a sample table inside an oversized
        // data information box passed).
        {"80,000,000 samples in a table inside dinf", Resized(crafted::IndexBomb(80000000), "dinf", 3211300),
         MovieBoxes::kRefused},
        {"80,000,000 samples in a sample size box past its parent",
         Resized(crafted::IndexBomb(80000000), "stsz", 0x7FFFFFF0), MovieBoxes::kRefused},
        // ... and the boxes after a sample entry's own fields, each cut at the entry's end.
        {"80,000,000 samples in a sample size box past its sample entry",
         Inserted(plain, "avcC", Resized(crafted::FullBox("stsz", 0, bombSizes), "stsz", 0x7FFFFFF0),
                  {"moov", "trak", "mdia", "minf", "stbl", "stsd", "avc1"}),
         MovieBoxes::kRefused},
        // Bytes that only look like boxes, outside a sample description, are no boxes: a
        // title naming the tables was refused.
        {"a title naming the tables",
         Inserted(plain, "mvhd", crafted::Box("udta", crafted::Box("\xa9nam", title)), {"moov"}), MovieBoxes::kAllowed},
        {"200 edits of the whole track", WithTable(manyEdits, Bytes(400, 0)), MovieBoxes::kWithoutEditLists},
        {"a fragment of 50,000,000 samples", crafted::Join({plain, fragment}), MovieBoxes::kRefused},
        {"a compressed header", Compressed(plain), MovieBoxes::kAllowed},
        {"a compressed header of 80,000,000 samples", Compressed(crafted::IndexBomb(80000000)), MovieBoxes::kRefused},
        {"a compressed header claiming 60 MB", Compressed(plain, 60u << 20), MovieBoxes::kRefused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WeighMovieBoxes(Write("weigh.mp4", c.file)), c.verdict);
    }
}

// A refused file never reaches the MP4 reader, through the detector or the file source; a
// file allowed without its edit lists opens.
TEST(MovieBounds, RefusedFilesAreRefusedByTheDetectorAndTheSource) {
    IMediaDet* det = Detector();
    ASSERT_NE(det, nullptr);
    EXPECT_EQ(Open(det, Write("bomb.mp4", crafted::IndexBomb(80000000))), VFW_E_INVALID_FILE_FORMAT);
    EXPECT_EQ(Open(det, Write("tracks.mp4", crafted::Movie(64, 64, 5, 0, 65))), VFW_E_INVALID_FILE_FORMAT);
    EXPECT_EQ(Open(det, Write("fine.mp4", crafted::Movie(64, 64, 50, 10))), S_OK);
    det->Release();

    IBaseFilter* source = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_FFFileSource, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&source)),
              S_OK);
    IFileSourceFilter* file = nullptr;
    ASSERT_EQ(source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&file)), S_OK);
    const std::string bomb = Write("bomb.mp4", crafted::IndexBomb(80000000));
    EXPECT_FALSE(SUCCEEDED(file->Load(std::wstring(bomb.begin(), bomb.end()).c_str(), nullptr)));
    file->Release();
    source->Release();
}

// The probe decodes the first video and the first audio stream only (a hundred tracks of
// 2880 x 2880 pictures cost 2.2 GB, a decoder each; the bad-input benchmark shows what they
// cost now): the other streams are discarded, and the detector and the file source offer
// only the first ones.
TEST(MovieBounds, OnlyTheFirstVideoAndAudioStreamsAreOffered) {
    const std::string path = Write("three.mp4", crafted::Movie(64, 64, 5, 0, 3));
    AVFormatContext* ctx = nullptr;
    ASSERT_GE(OpenMediaFile(&ctx, path), 0);
    ASSERT_EQ(ctx->nb_streams, 3u);
    ASSERT_GE(FindStreamInfo(ctx), 0);
    EXPECT_EQ(FirstStreams(ctx).video, 0);
    EXPECT_EQ(FirstStreams(ctx).audio, -1);
    // The other streams were never read, so never decoded.
    for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(ctx->streams[i]->discard, i == 0 ? AVDISCARD_DEFAULT : AVDISCARD_ALL) << i;
    avformat_close_input(&ctx);

    IMediaDet* det = Detector();
    ASSERT_NE(det, nullptr);
    ASSERT_EQ(Open(det, path), S_OK);
    long streams = 0;
    EXPECT_EQ(det->get_OutputStreams(&streams), S_OK);
    EXPECT_EQ(streams, 1);
    det->Release();

    IBaseFilter* source = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_FFFileSource, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&source)),
              S_OK);
    IFileSourceFilter* file = nullptr;
    ASSERT_EQ(source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&file)), S_OK);
    ASSERT_EQ(file->Load(std::wstring(path.begin(), path.end()).c_str(), nullptr), S_OK);
    IEnumPins* pins = nullptr;
    ASSERT_EQ(source->EnumPins(&pins), S_OK);
    IPin* pin[4] = {};
    ULONG got = 0;
    pins->Next(4, pin, &got);
    EXPECT_EQ(got, 1u);
    for (ULONG i = 0; i < got; ++i) pin[i]->Release();
    pins->Release();
    file->Release();
    source->Release();
}

// A grab decodes from the key frame before its time; in a movie of one key frame that was
// every frame up to the time (36 s for one chapter picture of a 194 KB file). Past the grab's
// budget of pixels it takes the nearest picture decoded and says so; within the budget, and
// in a movie with key frames near the time, the grab is exact.
TEST(MovieBounds, AGrabStopsAtItsBudgetAndSaysSo) {
    // 320 x 240 pictures, 400 frames at 25 a second: a budget of a few dozen frames.
    const std::string oneKey = Write("onekey.mp4", crafted::Movie(320, 240, 400));
    const std::string keys = Write("keys.mp4", crafted::Movie(320, 240, 400, 10));
    const int64_t budget = GrabPixelBudget(320 * 240, 8000);
    ASSERT_LT(budget / (320 * 240), 100);
    const struct {
        const std::string* file;
        double time;
        HRESULT want;
    } cases[] = {
        {&oneKey, 0.4, S_OK},               // frame 10: within the budget
        {&oneKey, 12.0, VFW_S_ESTIMATED},   // frame 300
        {&keys, 12.0, S_OK},                // frame 300, a key frame at 300
        {&keys, 12.3, S_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(*c.file + " at " + std::to_string(c.time));
        IMediaDet* det = Detector();
        ASSERT_NE(det, nullptr);
        ASSERT_EQ(Open(det, *c.file), S_OK);
        long size = 0;
        ASSERT_EQ(det->GetBitmapBits(c.time, &size, nullptr, 80, 60), S_OK);
        std::vector<char> picture(static_cast<size_t>(size));
        EXPECT_EQ(det->GetBitmapBits(c.time, &size, picture.data(), 80, 60), c.want);
        // The key frame's grey, whichever frame was taken.
        const auto* bits = reinterpret_cast<const uint8_t*>(picture.data() + sizeof(BITMAPINFOHEADER));
        EXPECT_NEAR(bits[80 * 3 * 30 + 40 * 3], 130, 8);
        det->Release();
    }
}

// The same bound in the file source, for a caller that arms it before its seek: the seek's
// first picture comes at the seek's start, and the source tells where it landed.
TEST(MovieBounds, TheFileSourceBoundsAnArmedSeek) {
    const std::string path = Write("onekey.mp4", crafted::Movie(320, 240, 400));
    EnsureRegistered();
    IGraphBuilder* graph = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&graph)),
              S_OK);
    IBaseFilter *source = nullptr, *grabber = nullptr, *null = nullptr;
    const std::wstring wide(path.begin(), path.end());
    ASSERT_EQ(graph->AddSourceFilter(wide.c_str(), L"Source", &source), S_OK);
    ASSERT_EQ(CreateSampleGrabber(IID_IBaseFilter, reinterpret_cast<void**>(&grabber)), S_OK);
    ASSERT_EQ(CreateNullRenderer(IID_IBaseFilter, reinterpret_cast<void**>(&null)), S_OK);
    ISampleGrabber* grab = nullptr;
    ASSERT_EQ(grabber->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&grab)), S_OK);
    AM_MEDIA_TYPE want{};
    want.majortype = MEDIATYPE_Video;
    want.subtype = MEDIASUBTYPE_RGB24;
    want.formattype = FORMAT_VideoInfo;
    grab->SetMediaType(&want);
    FirstPicture first;
    grab->SetCallback(&first, 1);
    graph->AddFilter(grabber, L"Grabber");
    graph->AddFilter(null, L"Null");
    auto pin = [](IBaseFilter* f, PIN_DIRECTION dir) {
        IEnumPins* pins = nullptr;
        f->EnumPins(&pins);
        IPin* p = nullptr;
        while (pins->Next(1, &p, nullptr) == S_OK) {
            PIN_DIRECTION d;
            p->QueryDirection(&d);
            if (d == dir) break;
            p->Release();
            p = nullptr;
        }
        pins->Release();
        return p;
    };
    IPin *out = pin(source, PINDIR_OUTPUT), *in = pin(grabber, PINDIR_INPUT);
    ASSERT_EQ(graph->Connect(out, in), S_OK);
    IPin *grabOut = pin(grabber, PINDIR_OUTPUT), *nullIn = pin(null, PINDIR_INPUT);
    ASSERT_EQ(graph->Connect(grabOut, nullIn), S_OK);
    IGrabBound* bound = nullptr;
    ASSERT_EQ(source->QueryInterface(IID_IGrabBound, reinterpret_cast<void**>(&bound)), S_OK);
    IMediaControl* control = nullptr;
    IMediaSeeking* seeking = nullptr;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
    IMediaFilter* filter = nullptr;
    graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&filter));
    filter->SetSyncSource(nullptr);
    filter->Release();

    // Armed, a seek to frame 300 lands early; unarmed, the next seek decodes to its frame.
    for (const bool armed : {true, false}) {
        SCOPED_TRACE(armed ? "armed" : "unarmed");
        control->Stop();
        first.bytes = -1;
        if (armed) {
            ASSERT_EQ(bound->BoundNextSeek(), S_OK);
        }
        LONGLONG at = 12 * 10000000LL;
        ASSERT_EQ(seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
        ASSERT_TRUE(SUCCEEDED(control->Pause()));
        OAFilterState state;
        ASSERT_EQ(control->GetState(60000, &state), S_OK);
        ASSERT_EQ(state, State_Paused);
        EXPECT_EQ(first.bytes, 320 * 240 * 3);
        REFERENCE_TIME landed = -1;
        if (armed) {
            ASSERT_EQ(bound->GetGrabLanding(&landed), S_OK);
            EXPECT_GT(landed, 0);
            EXPECT_LT(landed, at - 100 * 400000LL);
        } else {
            EXPECT_EQ(bound->GetGrabLanding(&landed), S_FALSE);
        }
        // The decoder behind the source asks its input's peer whether it feeds one grab (a
        // grab's decoder runs on one thread); the answer follows the armed seek.
        IGrabBound* fromPin = nullptr;
        ASSERT_EQ(out->QueryInterface(IID_IGrabBound, reinterpret_cast<void**>(&fromPin)), S_OK);
        EXPECT_EQ(fromPin->IsGrabSegment(), armed ? S_OK : S_FALSE);
        fromPin->Release();
    }
    control->Stop();
    grab->SetCallback(nullptr, 1);
    for (IPin* p : {out, in, grabOut, nullIn}) p->Release();
    bound->Release();
    control->Release();
    seeking->Release();
    grab->Release();
    grabber->Release();
    null->Release();
    source->Release();
    graph->Release();
}

// Filter registry records, media types and allocators.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/media/ffcommon.h"
#include "platform/media/media_internal.h"
#include "testing/processor_mask.h"

using namespace plat::media;

namespace {
// COM is used from the test thread.
struct ComApartment {
    ComApartment() { CoInitialize(nullptr); }
} g_apartment;
}  // namespace

TEST(FilterData, RoundTripsPinsTypesAndMerit) {
    const REGPINTYPES in[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG2_VIDEO}, {&MEDIATYPE_Audio, &MEDIASUBTYPE_DOLBY_AC3}};
    const REGPINTYPES out[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_RGB32}};
    const REGFILTERPINS pins[] = {{const_cast<LPWSTR>(L"In"), FALSE, FALSE, FALSE, FALSE, nullptr, nullptr, 2, in},
                                  {const_cast<LPWSTR>(L"Out"), FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, 1, out}};
    REGFILTER2 rf2{};
    rf2.dwVersion = 1;
    rf2.dwMerit = 0x600123;
    rf2.cPins = 2;
    rf2.rgPins = pins;
    std::vector<BYTE> data = EncodeFilterData(rf2);
    // Version 2 layout: merit is the second 32-bit word.
    ASSERT_GE(data.size(), 16u);
    EXPECT_EQ(data[0], 2);
    EXPECT_EQ(data[4] | (data[5] << 8) | (data[6] << 16), 0x600123);
    EXPECT_EQ(data[16], '0');
    EXPECT_EQ(data[17], 'p');
    DWORD merit = 0;
    std::vector<RegisteredPin> decoded;
    ASSERT_TRUE(DecodeFilterData(data.data(), data.size(), merit, decoded));
    EXPECT_EQ(merit, 0x600123u);
    ASSERT_EQ(decoded.size(), 2u);
    EXPECT_EQ(decoded[0].flags & REG_PINFLAG_B_OUTPUT, 0u);
    ASSERT_EQ(decoded[0].types.size(), 2u);
    EXPECT_TRUE(decoded[0].types[1].second == MEDIASUBTYPE_DOLBY_AC3);
    EXPECT_NE(decoded[1].flags & REG_PINFLAG_B_OUTPUT, 0u);
    // Truncated data is refused, never read past its end.
    for (size_t cut : {size_t(0), size_t(8), size_t(20), data.size() - 1})
        EXPECT_FALSE(DecodeFilterData(data.data(), cut, merit, decoded)) << cut;
}

// A video type's bit rate is the picture's bits at its frame rate, held to the 32-bit field.
TEST(MediaTypes, VideoBitRateIsHeldToItsField) {
    const struct {
        LONG width, height;
        REFERENCE_TIME frameTime;
        DWORD bitRate;
    } cases[] = {
        {720, 480, 400000, 207360000u},       // 25 frames a second of 720 x 480 x 24 bits
        {85, 21940, 1, 0xFFFFFFFFu},          // a tall picture at a rate no field holds
        {85, 21940, 0, 0u},                   // no rate, no bit rate
    };
    for (const auto& c : cases) {
        CMediaType mt;
        MakeVideoType(mt, MEDIASUBTYPE_RGB24, c.width, c.height, c.frameTime);
        const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
        ASSERT_TRUE(vih);
        EXPECT_EQ(vih->dwBitRate, c.bitRate) << c.width << "x" << c.height << " at " << c.frameTime;
    }
}

TEST(FilterMapper, RegistersIntoTheRegistryAndEnumeratesByMerit) {
    EnsureRegistered();
    IFilterMapper2* mapper = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                               reinterpret_cast<void**>(&mapper)), S_OK);
    auto filters = ReadFilterRegistry(CLSID_LegacyAmFilterCategory);
    ASSERT_FALSE(filters.empty());
    for (size_t i = 1; i < filters.size(); ++i) EXPECT_GE(filters[i - 1].merit, filters[i].merit);
    IEnumMoniker* e = nullptr;
    GUID types[2] = {MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO};
    ASSERT_EQ(mapper->EnumMatchingFilters(&e, 0, FALSE, MERIT_DO_NOT_USE + 1, TRUE, 1, types, nullptr, nullptr, FALSE,
                                          FALSE, 0, nullptr, nullptr, nullptr), S_OK);
    IMoniker* m = nullptr;
    ASSERT_EQ(e->Next(1, &m, nullptr), S_OK);
    IPropertyBag* bag = nullptr;
    ASSERT_EQ(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag)), S_OK);
    VARIANT v;
    VariantInit(&v);
    ASSERT_EQ(bag->Read(L"FriendlyName", &v, nullptr), S_OK);
    EXPECT_EQ(std::wstring(v.bstrVal), L"Video Decoder (Media Library)");
    VariantClear(&v);
    bag->Release();
    m->Release();
    e->Release();
    mapper->Release();
}

TEST(MemAllocator, HandsOutBuffersUntilDecommitted) {
    auto* a = new CMemAllocator(L"a", nullptr, nullptr);
    IMemAllocator* alloc = nullptr;
    ASSERT_EQ(HandOut(a, IID_IMemAllocator, reinterpret_cast<void**>(&alloc)), S_OK);
    ALLOCATOR_PROPERTIES want{2, 1000, 16, 0}, got{};
    ASSERT_EQ(alloc->SetProperties(&want, &got), S_OK);
    IMediaSample* s1 = nullptr;
    EXPECT_EQ(alloc->GetBuffer(&s1, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    ASSERT_EQ(alloc->Commit(), S_OK);
    IMediaSample* s2 = nullptr;
    ASSERT_EQ(alloc->GetBuffer(&s1, nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(alloc->GetBuffer(&s2, nullptr, nullptr, 0), S_OK);
    IMediaSample* s3 = nullptr;
    EXPECT_EQ(alloc->GetBuffer(&s3, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
    EXPECT_GE(s1->GetSize(), 1000);
    s1->Release();
    ASSERT_EQ(alloc->GetBuffer(&s3, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
    alloc->Decommit();
    s2->Release();
    s3->Release();
    alloc->Release();
}

// A filter's state changes on the application's thread (Pause, Run, Stop) while its streaming
// thread reads it without the filter's lock: an input pin asks IsStopped before every sample,
// a renderer reads the state as it waits. Every read gives one of the three states, and the
// reads and the changes are not a data race (the thread sanitizer watches this test).
TEST(BaseFilter, StateIsReadOnTheStreamingThreadWhileItChanges) {
    struct Filter : CBaseFilter {
        CCritSec lock;
        Filter() : CBaseFilter(L"State", nullptr, &lock, GUID_NULL) {}
        int GetPinCount() override { return 0; }
        CBasePin* GetPin(int) override { return nullptr; }
    } filter;
    std::atomic<bool> reading{false}, done{false};
    std::atomic<long> stopped{0}, active{0}, odd{0};
    std::thread streaming([&] {
        reading = true;
        while (!done) {
            FILTER_STATE s = State_Stopped;
            filter.GetState(0, &s);
            if (s != State_Stopped && s != State_Paused && s != State_Running) ++odd;
            (filter.IsStopped() ? stopped : active)++;
        }
    });
    while (!reading) std::this_thread::yield();
    for (int i = 0; i < 5000; ++i) {
        ASSERT_EQ(filter.Pause(), S_OK);
        ASSERT_EQ(filter.Run(0), S_OK);
        ASSERT_EQ(filter.Stop(), S_OK);
    }
    done = true;
    streaming.join();
    EXPECT_EQ(odd.load(), 0);
    EXPECT_TRUE(filter.IsStopped());
    EXPECT_GT(stopped.load() + active.load(), 0);
}

// Video decoders run on one thread where the process has two processors or fewer, and on
// libavcodec's own choice of threads where it has more.
TEST(VideoDecoder, ThreadsFollowTheProcessors) {
    const struct {
        int processors, threads;
    } cases[] = {{1, 1}, {2, 1}, {3, 0}, {8, 0}, {0, 0}};
    for (const auto& c : cases) EXPECT_EQ(VideoDecoderThreads(c.processors), c.threads) << c.processors;
    for (int count : {1, 2, 4}) {
        ProcessorMask mask(count);
        if (mask.Count() != count) continue;  // the machine has fewer
        EXPECT_EQ(VideoDecoderThreads(), count <= 2 ? 1 : 0) << count << " processors";
    }
}

// The effect filter: registration and creation, its properties through the interface and
// IDispatch, frames run through a chain of the pixel library (directly through the
// transform host and on a rendered timeline), the copy without a chain or without an enabled
// stage, the chain's time argument and the work area's life; persistence, embedding and
// marshalling as a control answers them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "pixel/cpu.h"
#include "pixel/pixelfilter.h"
#include "pixel/stages.h"
#include "components/effectfilter/effectfilter.h"
#include "platform/com/atl.h"
#include "platform/kernel/module.h"
#include "platform/media/media_internal.h"
#include "platform/media/timeline_render.h"
#include "platform/registry/registry.h"

namespace {

// Tests the effect at three levels: calls on an object from CreateEffectFilter, single frames
// through RunHostedTransform, and a one-second clip rendered by a timeline engine. Expected pixels
// are not stored: ChainResult runs the same chain outside the effect, and RecordingStage tells
// which time each run was given. The effect receives the chain as a bare address, so a test keeps
// the chain and its stages alive while frames are rendered. The global object below initialises
// COM before a test body runs. The timeline test also registers the built server first, since its
// effect is named only by class id.
struct ComApartment {
    ComApartment() { CoInitialize(nullptr); }
} g_apartment;

// A stand-in stage: a fixed change of every sample, and a record of the times it was given.
class RecordingStage : public CPixelFilter {
public:
    RecordingStage() : CPixelFilter(kStageEdge) {}
    ~RecordingStage() = default;
    // Changes each byte of a pixel in its own way, so swapped channels or a skipped stage show in
    // the result. The second byte takes in the time: with frameNumber 20, a source value of 250
    // becomes 270, which wraps to 14. The fourth byte passes through unchanged. Returning 0 is
    // what ChainResult expects of a successful run.
    int Process(const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height,
                uint32_t frameNumber) override {
        // A render may call the stage from a thread other than the test's, so the list grows under
        // a lock.
        std::lock_guard<std::mutex> lock(m);
        times.push_back(frameNumber);
        for (size_t i = 0; i < size_t(width) * height * 4; i += 4) {
            destination[i] = static_cast<uint8_t>(source[i] ^ 0x5A);
            destination[i + 1] = static_cast<uint8_t>(source[i + 1] + frameNumber);
            destination[i + 2] = static_cast<uint8_t>(255 - source[i + 2]);
            destination[i + 3] = source[i + 3];
        }
        return 0;
    }
    std::mutex m;
    std::vector<uint32_t> times;
};

// The holder owns the only reference; the returned pointer is borrowed and ends with it. The cast
// goes down to IDXTransform first because CEffectFilter has several IUnknown bases, and relies on
// QueryInterface answering IID_IUnknown with the IDXTransform side. The dynamic_cast then gives
// null for an object of another class.
CEffectFilter* Effect(CComPtr<IUnknown>& holder) {
    EXPECT_EQ(CreateEffectFilter(IID_IUnknown, reinterpret_cast<void**>(&holder)), S_OK);
    return dynamic_cast<CEffectFilter*>(static_cast<IDXTransform*>(static_cast<IUnknown*>(holder.p)));
}

// Builds an opaque picture whose three colour bytes change at different rates along x and y, so
// shifted rows or columns do not match. For x 1, y 2 and seed 3 the bytes are 37+22+3 = 62, 5+58+3
// = 66 and 13+6+21 = 40, giving 0xFF3E4228.
plat::media::Picture Pattern(int width, int height, uint32_t seed) {
    plat::media::Picture p;
    p.Resize(width, height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.Row(y)[x] = 0xFF000000u | ((x * 37 + y * 11 + seed) & 0xFF) << 16 | ((x * 5 + y * 29 + seed) & 0xFF) << 8 |
                          ((x * 13 + y * 3 + seed * 7) & 0xFF);
    return p;
}

// One frame through the effect, as the render engine hosts it.
plat::media::Picture RunFrame(IUnknown* effect, const plat::media::Picture& in, double progress,
                              HRESULT* result = nullptr) {
    plat::media::Picture out;
    // The output starts with a value whose top byte is 0x12, while Pattern gives 0xFF, so a pixel
    // the effect fails to write cannot pass for a copied one.
    out.Resize(in.width, in.height, 0x12345678u);
    const plat::media::Picture* inputs[1] = {&in};
    HRESULT hr = plat::media::RunHostedTransform(effect, nullptr, 0, progress, 1.0, inputs, 1, out);
    // A caller that passes a result pointer judges the code itself; otherwise a failure is
    // reported here.
    if (result) *result = hr;
    else EXPECT_EQ(hr, S_OK);
    return out;
}

// What the chain makes of a frame: the effect's own conversions around the chain's Run.
std::vector<uint32_t> ChainResult(CFilterManager& chain, const std::vector<uint32_t>& argb, int width, int height,
                                  uint32_t time) {
    const pixel::ColorConverters* conv = nullptr;
    // Picks the conversions by the processor level, the same level the effect is tested to report,
    // so both sides of a comparison should go through the same kernels.
    EXPECT_EQ(pixel::SelectColorConverters(&conv, GetProcessorLevel()), 0);
    // The conversion works in place, so it gets a copy and the caller's frame stays as it was. The
    // second buffer receives the chain's output.
    std::vector<uint32_t> a = argb, b(argb.size());
    conv->rgbToYCbCr(reinterpret_cast<uint8_t*>(a.data()), reinterpret_cast<uint8_t*>(a.data()), a.size());
    // This is a real run of the caller's chain: a RecordingStage in it records another time.
    // Callers must check or copy the recorded times before calling here.
    EXPECT_EQ(chain.Run(reinterpret_cast<uint8_t*>(a.data()), reinterpret_cast<uint8_t*>(b.data()), width, height, time),
              0);
    conv->yCbCrToRgb(reinterpret_cast<uint8_t*>(b.data()), reinterpret_cast<uint8_t*>(b.data()), b.size());
    return b;
}

// The case 10 × 0.25 = 2.5 must give 3, where rounding to the nearest even number would give 2.
// The case 10 × 0.24 = 2.4 stays at 2. 0.04f is stored slightly below 0.04, yet 25 × 0.04f must
// still come out as 1 and not be cut to 0.
TEST(EffectFilterTest, ChainTimeRoundsHalvesUp) {
    struct Case {
        uint32_t length;
        float progress;
        uint32_t time;
    } cases[] = {{3, 0.5f, 2}, {4, 0.5f, 2}, {0, 0.7f, 0}, {10, 0.25f, 3}, {10, 0.24f, 2}, {25, 0.04f, 1},
                 {7, 1.0f, 7}, {1000, 0.0f, 0}};
    for (const Case& c : cases) EXPECT_EQ(CEffectFilter::ChainTime(c.length, c.progress), c.time) << c.length;
}

TEST(EffectFilterTest, PropertiesThroughInterfaceAndDispatch) {
    CComPtr<IUnknown> holder;
    CEffectFilter* effect = Effect(holder);
    ASSERT_NE(effect, nullptr);
    for (const IID* iid : {&IID_IEffectFilter, &IID_IDXEffect, &IID_IDispatch, &IID_IDXTransform, &IID_IObjectSafety}) {
        CComPtr<IUnknown> other;
        EXPECT_EQ(holder->QueryInterface(*iid, reinterpret_cast<void**>(&other)), S_OK);
    }
    CComQIPtr<IEffectFilter> fx(holder.p);
    ASSERT_TRUE(fx);
    // Starts at a value other than the expected 0, so the check proves that the getter wrote it.
    long caps = -1;
    EXPECT_EQ(fx->get_Capabilities(&caps), S_OK);
    EXPECT_EQ(caps, 0);
    float value = 0;
    ASSERT_EQ(fx->put_Progress(0.25f), S_OK);
    // Progress is limited to 0 through 1. A refused value must leave the earlier one in place,
    // which the read of 0.25 below confirms.
    EXPECT_EQ(fx->put_Progress(1.5f), E_INVALIDARG);
    EXPECT_EQ(fx->put_Progress(-0.1f), E_INVALIDARG);
    EXPECT_EQ(fx->get_Progress(&value), S_OK);
    EXPECT_EQ(value, 0.25f);
    // A duration must be above zero; zero itself is refused, unlike for progress.
    EXPECT_EQ(fx->put_Duration(0.0f), E_INVALIDARG);
    EXPECT_EQ(fx->put_Duration(-1.0f), E_INVALIDARG);
    EXPECT_EQ(fx->put_Duration(2.5f), S_OK);
    EXPECT_EQ(fx->get_Duration(&value), S_OK);
    EXPECT_EQ(value, 2.5f);
    EXPECT_EQ(fx->get_Progress(nullptr), E_POINTER);
    EXPECT_EQ(fx->get_Duration(nullptr), E_POINTER);
    EXPECT_EQ(fx->get_StepResolution(nullptr), E_POINTER);

    // The address as the timeline's property setter gives it: by name, a 32-bit value taken
    // as unsigned, or the whole pointer-sized value.
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"managerADDR")};
    DISPID id = 0;
    ASSERT_EQ(fx->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    EXPECT_EQ(id, 10004);
    // Automation requires a property put to label its new value with this reserved id, so every
    // put below passes it as the one named argument.
    DISPID put = DISPID_PROPERTYPUT;
    // The first value is negative as an int. Extended with its sign it would become
    // 0xFFFFFFFF80001234, so the expected 0x80001234 shows that the upper half is filled with
    // zeros. The last entry shows that a decimal string is converted to a number as well.
    struct {
        CComVariant value;
        uintptr_t address;
    } puts[] = {{CComVariant(int(0x80001234)), 0x80001234u},
                {CComVariant(LONGLONG(0x7F1234567890LL)), uintptr_t(0x7F1234567890LL)},
                {CComVariant(L"4096"), 4096}};
    for (auto& p : puts) {
        DISPPARAMS params = {&p.value, &put, 1, 1};
        EXPECT_EQ(fx->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr), S_OK);
        EXPECT_EQ(effect->ManagerAddr(), p.address);
    }
    CComVariant half(0.5f), tooMuch(1.5f);
    DISPPARAMS progress = {&half, &put, 1, 1}, bad = {&tooMuch, &put, 1, 1};
    EXPECT_EQ(fx->Invoke(10001, IID_NULL, 0, DISPATCH_PROPERTYPUT, &progress, nullptr, nullptr, nullptr), S_OK);
    // The dispatch route must apply the same range check as put_Progress, and the get that follows
    // must still find 0.5.
    EXPECT_EQ(fx->Invoke(10001, IID_NULL, 0, DISPATCH_PROPERTYPUT, &bad, nullptr, nullptr, nullptr), E_INVALIDARG);
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    CComVariant got;
    EXPECT_EQ(fx->Invoke(10001, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &got, nullptr, nullptr), S_OK);
    EXPECT_EQ(got.vt, VT_R4);
    EXPECT_EQ(got.fltVal, 0.5f);
    // Write-only: the address cannot be read.
    EXPECT_EQ(fx->Invoke(10004, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &got, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    CComQIPtr<IObjectSafety> safety(holder.p);
    // The 9 is a filler that the getter has to overwrite with the option set just before.
    DWORD supported = 0, enabled = 9;
    ASSERT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, INTERFACESAFE_FOR_UNTRUSTED_CALLER,
                                                INTERFACESAFE_FOR_UNTRUSTED_CALLER),
              S_OK);
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
    EXPECT_EQ(enabled, DWORD(INTERFACESAFE_FOR_UNTRUSTED_CALLER));
}

// A container's site or advise sink: counts its references.
template <class I>
class Counted : public plat::ComObject<I> {
public:
    // Reads the count without changing it: Release returns what is left after undoing the AddRef.
    // The number includes the test's own creation reference, so a fresh object gives 1.
    ULONG Refs() {
        this->AddRef();
        return this->Release();
    }
};

// The interfaces of an embeddable control: each one leads back to the same object, the
// storage protocol keeps its states, the container's site and sinks are held and let go,
// and the free-threaded marshaler hands the object itself through a stream.
TEST(EffectFilterTest, PersistenceEmbeddingAndMarshalling) {
    CComPtr<IUnknown> holder;
    CEffectFilter* effect = Effect(holder);
    ASSERT_NE(effect, nullptr);
    for (const IID* iid : {&IID_IPersistStorage, &IID_IPersist, &IID_IOleObject, &IID_IMarshal}) {
        CComPtr<IUnknown> other, identity;
        ASSERT_EQ(holder->QueryInterface(*iid, reinterpret_cast<void**>(&other)), S_OK);
        // COM requires one IUnknown pointer per object, whichever interface is asked. This matters
        // most for IMarshal, which comes from the aggregated marshaler: it has to pass the
        // question on to the effect instead of answering with its own identity.
        ASSERT_EQ(other->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
        EXPECT_EQ(identity.p, holder.p) << "one identity";
        CComPtr<IUnknown> back;
        EXPECT_EQ(other->QueryInterface(IID_IEffectFilter, reinterpret_cast<void**>(&back)), S_OK);
    }

    CComQIPtr<IPersistStorage> persist(holder.p);
    ASSERT_TRUE(persist);
    CLSID clsid = {};
    EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_EffectFilter);
    // S_FALSE means there is no unsaved change.
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    int storageBytes = 0;  // the storage is opaque: the effect never calls it
    auto* storage = reinterpret_cast<IStorage*>(&storageBytes);
    EXPECT_EQ(persist->InitNew(nullptr), E_POINTER);
    EXPECT_EQ(persist->InitNew(storage), S_OK);
    EXPECT_EQ(persist->Save(nullptr, TRUE), E_POINTER);
    // From here the effect has let go of its storage. Save is refused, and SaveCompleted without a
    // storage is refused too, until SaveCompleted brings a new one.
    EXPECT_EQ(persist->HandsOffStorage(), S_OK);
    EXPECT_EQ(persist->Save(storage, FALSE), E_UNEXPECTED) << "hands off";
    EXPECT_EQ(persist->SaveCompleted(nullptr), E_UNEXPECTED);
    EXPECT_EQ(persist->SaveCompleted(storage), S_OK);
    // After a plain save the effect only waits to hear that it is complete, so the null that was
    // refused after HandsOffStorage is accepted now.
    EXPECT_EQ(persist->Save(storage, TRUE), S_OK);
    EXPECT_EQ(persist->SaveCompleted(nullptr), S_OK);
    EXPECT_EQ(persist->Load(storage), S_OK);

    CComQIPtr<IOleObject> ole(holder.p);
    ASSERT_TRUE(ole);
    auto* site = new Counted<IOleClientSite>();
    ASSERT_EQ(ole->SetClientSite(site), S_OK);
    EXPECT_EQ(site->Refs(), 2u) << "the effect holds the site";
    IOleClientSite* got = nullptr;
    ASSERT_EQ(ole->GetClientSite(&got), S_OK);
    EXPECT_EQ(got, site);
    // GetClientSite hands out a reference of its own, which the caller must release or the count
    // checked at the end would be too high.
    got->Release();
    auto* sink = new Counted<IAdviseSink>();
    DWORD first = 0, second = 0;
    ASSERT_EQ(ole->Advise(sink, &first), S_OK);
    // The same sink is advised twice on purpose. Each connection holds its own reference, so the
    // count is 1 for the test plus 2, and removing one connection must leave the other working.
    ASSERT_EQ(ole->Advise(sink, &second), S_OK);
    EXPECT_NE(first, second);
    EXPECT_EQ(sink->Refs(), 3u);
    EXPECT_EQ(ole->Unadvise(first), S_OK);
    EXPECT_EQ(ole->Unadvise(first), OLE_E_NOCONNECTION);
    EXPECT_EQ(sink->Refs(), 2u);
    SIZEL extent = {2540, 1905}, read = {};
    EXPECT_EQ(ole->SetExtent(DVASPECT_CONTENT, &extent), S_OK);
    EXPECT_EQ(ole->GetExtent(DVASPECT_CONTENT, &read), S_OK);
    EXPECT_EQ(read.cx, 2540);
    EXPECT_EQ(read.cy, 1905);
    // An aspect other than the content one set above is refused.
    EXPECT_EQ(ole->GetExtent(4, &read), E_INVALIDARG);
    EXPECT_EQ(ole->GetUserClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_EffectFilter);
    LPOLESTR type = nullptr;
    ASSERT_EQ(ole->GetUserType(1, &type), S_OK);
    EXPECT_EQ(std::wstring(type), L"EffectFilter");
    // The string was allocated for the caller, who frees it with the COM task allocator.
    CoTaskMemFree(type);
    // Starts as a non-null pointer that is never followed, so the null check proves that the call
    // clears its output even when it reports no verbs.
    IEnumOLEVERB* verbs = reinterpret_cast<IEnumOLEVERB*>(&storageBytes);
    EXPECT_EQ(ole->EnumVerbs(&verbs), OLEOBJ_E_NOVERBS);
    EXPECT_EQ(verbs, nullptr);
    EXPECT_EQ(ole->DoVerb(0, nullptr, nullptr, 0, nullptr, nullptr), OLEOBJ_E_INVALIDVERB);
    EXPECT_EQ(ole->Close(0), S_OK);
    // Setting a null site releases the one held, leaving only the test's reference.
    EXPECT_EQ(ole->SetClientSite(nullptr), S_OK);
    EXPECT_EQ(site->Refs(), 1u) << "the site is let go";

    CComQIPtr<IMarshal> marshal(holder.p);
    ASSERT_TRUE(marshal);
    CLSID unmarshaler = {};
    EXPECT_EQ(marshal->GetUnmarshalClass(IID_IEffectFilter, nullptr, MSHCTX_INPROC, nullptr, MSHLFLAGS_NORMAL,
                                         &unmarshaler),
              S_OK);
    EXPECT_EQ(unmarshaler, CLSID_InProcFreeMarshaler);
    DWORD size = 0;
    // The size is an upper bound, compared with the bytes really written for each kind of packet
    // below.
    EXPECT_EQ(marshal->GetMarshalSizeMax(IID_IEffectFilter, nullptr, MSHCTX_INPROC, nullptr, 0, &size), S_OK);
    CComQIPtr<IEffectFilter> fx(holder.p);
    // AddRef returns the raised count, so one less is the count before the call. The Release on
    // the next line restores it. The loop measures the same way, to show that each round trip ends
    // where it began.
    const ULONG before = fx.p->AddRef() - 1;
    fx.p->Release();
    // A normal packet is used up by one unmarshalling. A table-strong packet can be read
    // repeatedly and keeps its reference until ReleaseMarshalData, so it needs the extra step at
    // the end of the loop.
    for (const DWORD flags : {DWORD(MSHLFLAGS_NORMAL), DWORD(MSHLFLAGS_TABLESTRONG)}) {
        SCOPED_TRACE(flags);
        CComPtr<IStream> stream;
        stream.p = SHCreateMemStream(nullptr, 0);
        ASSERT_TRUE(stream);
        ASSERT_EQ(marshal->MarshalInterface(stream, IID_IEffectFilter, nullptr, MSHCTX_INPROC, nullptr, flags), S_OK);
        STATSTG stat = {};
        ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
        EXPECT_LE(stat.cbSize.QuadPart, size);
        LARGE_INTEGER zero = {};
        // Writing left the stream position behind the packet; it must go back to the start before
        // the packet can be read.
        stream->Seek(zero, 0, nullptr);
        IEffectFilter* unmarshalled = nullptr;
        ASSERT_EQ(marshal->UnmarshalInterface(stream, IID_IEffectFilter, reinterpret_cast<void**>(&unmarshalled)),
                  S_OK);
        EXPECT_EQ(unmarshalled, fx.p) << "the object itself";
        // Writing through the unmarshalled pointer and reading from the original object confirms
        // that no proxy or copy lies between them.
        EXPECT_EQ(unmarshalled->put_ManagerAddr(0x1234), S_OK);
        EXPECT_EQ(effect->ManagerAddr(), 0x1234u);
        unmarshalled->Release();
        if (flags == MSHLFLAGS_TABLESTRONG) {
            stream->Seek(zero, 0, nullptr);
            EXPECT_EQ(marshal->ReleaseMarshalData(stream), S_OK);
        }
        EXPECT_EQ(fx.p->AddRef() - 1, before) << "no reference left behind";
        fx.p->Release();
    }
    CComPtr<IStream> empty;
    empty.p = SHCreateMemStream(nullptr, 0);
    IUnknown* none = nullptr;
    // A stream with no packet must give an error and not a pointer.
    EXPECT_EQ(marshal->UnmarshalInterface(empty, IID_IUnknown, reinterpret_cast<void**>(&none)), E_INVALIDARG);
    EXPECT_EQ(sink->Refs(), 2u);
    // The second connection survived the removal of the first and the marshalling, and its id
    // still releases the sink.
    EXPECT_EQ(ole->Unadvise(second), S_OK);
    EXPECT_EQ(sink->Refs(), 1u);
    sink->Release();
    site->Release();
}

TEST(EffectFilterTest, CopiesWithoutChainOrEnabledStage) {
    CComPtr<IUnknown> holder;
    CEffectFilter* effect = Effect(holder);
    // Odd dimensions, so a copy that handles pixels only in groups would leave some behind.
    const plat::media::Picture in = Pattern(17, 9, 3);
    EXPECT_EQ(RunFrame(holder, in, 0.5).px, in.px);
    // With no chain address the frame is copied directly, and no conversion memory is made.
    EXPECT_EQ(effect->WorkArea(), nullptr);

    CFilterManager chain;
    RecordingStage stage;
    // The chain now exists and has a stage, but the stage is switched off, which must lead to the
    // same plain copy.
    stage.enabled = 0;
    ASSERT_EQ(chain.AddStage(&stage), 0);
    chain.length = 100;
    ASSERT_EQ(effect->put_ManagerAddr(reinterpret_cast<uintptr_t>(&chain)), S_OK);
    EXPECT_EQ(RunFrame(holder, in, 0.5).px, in.px);
    EXPECT_EQ(effect->WorkArea(), nullptr);
    // The chain made no buffer of its own and the stage was not called, so a disabled stage costs
    // no processing.
    EXPECT_EQ(chain.workBuffer, nullptr);
    EXPECT_TRUE(stage.times.empty());
    // Set-up chose the kernels of this processor.
    EXPECT_EQ(effect->ProcessorLevel(), GetProcessorLevel());
}

TEST(EffectFilterTest, RunsTheChainAndKeepsItsWorkAreaPerSize) {
    CComPtr<IUnknown> holder;
    CEffectFilter* effect = Effect(holder);
    CFilterManager chain;
    CSharpnessFilter sharp;
    RecordingStage stage;
    ASSERT_EQ(chain.AddStage(&sharp), 0);
    ASSERT_EQ(chain.AddStage(&stage), 0);
    ASSERT_EQ(effect->put_ManagerAddr(reinterpret_cast<uintptr_t>(&chain)), S_OK);
    // The times follow from length × progress: 3 × 0.5 = 1.5 rounds to 2, 4 × 0.5 = 2, 4 × 0.25 =
    // 1 and 20 × 1 = 20. Sizes come in pairs so that both a repeated and a changed size occur.
    struct Step {
        int width, height;
        uint32_t length;
        double progress;
        uint32_t time;
    } steps[] = {{16, 12, 3, 0.5, 2}, {16, 12, 4, 0.5, 2}, {10, 7, 4, 0.25, 1}, {10, 7, 20, 1.0, 20}};
    const void* area = nullptr;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.width * 100 + s.length);
        chain.length = s.length;
        stage.times.clear();
        const plat::media::Picture in = Pattern(s.width, s.height, s.length);
        const plat::media::Picture out = RunFrame(holder, in, s.progress);
        // One entry means the chain ran exactly once for the frame. The check comes before
        // ChainResult, which runs the same stage again.
        ASSERT_EQ(stage.times, std::vector<uint32_t>{s.time});
        stage.times.clear();
        EXPECT_EQ(out.px, ChainResult(chain, in.px, s.width, s.height, s.time));
        // The count goes from 192 for 16×12 to 70 for 10×7. A change of size is checked by this
        // number, because a new block may happen to get the old address.
        EXPECT_EQ(effect->WorkAreaPixels(), uint32_t(s.width * s.height));
        ASSERT_NE(effect->WorkArea(), nullptr);
        // The same size keeps the block; another size replaces it.
        if (area && s.width == 10 && s.length == 20) {
            // Reached only in the last step, whose 10×7 frame follows another of that size; the
            // different length must not cause a new block.
            EXPECT_EQ(effect->WorkArea(), area);
        }
        area = effect->WorkArea();
    }
}

// Frames of a timeline rendered into a grabber (bottom-up 32-bit rows).
struct Collector : plat::ComObject<ISampleGrabberCB> {
    std::mutex m;
    std::vector<std::vector<BYTE>> frames;
    // Not used by these renders: the callback is installed in the mode that calls BufferCB.
    HRESULT SampleCB(double, IMediaSample*) override { return S_OK; }
    HRESULT BufferCB(double, BYTE* data, long n) override {
        std::lock_guard<std::mutex> l(m);
        // The bytes are copied because the buffer belongs to the graph and may be refilled after
        // the callback returns.
        frames.emplace_back(data, data + n);
        return S_OK;
    }
};

template <class T>
CComPtr<T> Make(REFCLSID clsid) {
    CComPtr<T> p;
    // A failure is recorded and an empty pointer returned. The fatal ASSERT form cannot be used in
    // a function that returns a value.
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(T), reinterpret_cast<void**>(&p)), S_OK);
    return p;
}

// One second of a 48×32 clip at 25 frames a second on one track, with the effect (given the
// chain's address through a property setter) over all of it when `chain` is set.
std::vector<std::vector<BYTE>> RenderClip(const std::string& clip, CFilterManager* chain) {
    // Builds the timeline from the outside in: a group that fixes the output format and rate, a
    // track in the group, then the source and the optional effect on the track.
    CComPtr<IAMTimeline> tl = Make<IAMTimeline>(CLSID_AMTimeline);
    CComPtr<IAMTimelineObj> group, track, source, effect;
    tl->CreateEmptyNode(&group, TIMELINE_MAJOR_TYPE_GROUP);
    CMediaType mt;
    plat::media::MakeVideoType(mt, MEDIASUBTYPE_RGB32, 48, 32, 0);
    CComQIPtr<IAMTimelineGroup>(group.p)->SetMediaType(&mt);
    CComQIPtr<IAMTimelineGroup>(group.p)->SetOutputFPS(25);
    EXPECT_EQ(tl->AddGroup(group), S_OK);
    tl->CreateEmptyNode(&track, TIMELINE_MAJOR_TYPE_TRACK);
    CComQIPtr<IAMTimelineComp>(group.p)->VTrackInsBefore(track, -1);
    tl->CreateEmptyNode(&source, TIMELINE_MAJOR_TYPE_SOURCE);
    source->SetStartStop2(0, 1);
    CComQIPtr<IAMTimelineSrc> src(source.p);
    // The media range is as long as the source's place on the timeline, so the clip plays at its
    // normal speed.
    src->SetMediaTimes2(0, 1);
    std::wstring wide(clip.begin(), clip.end());
    CComBSTR name(wide.c_str());
    src->SetMediaName(name);
    EXPECT_EQ(CComQIPtr<IAMTimelineTrack>(track.p)->SrcAdd(source), S_OK);
    if (chain) {
        tl->CreateEmptyNode(&effect, TIMELINE_MAJOR_TYPE_EFFECT);
        effect->SetSubObjectGUID(CLSID_EffectFilter);
        // The effect covers the same second as the source, so its progress follows the clip: frame
        // f of 25 is rendered at f/25.
        effect->SetStartStop2(0, 1);
        CComPtr<IPropertySetter> setter = Make<IPropertySetter>(CLSID_PropertySetter);
        DEXTER_PARAM param{SysAllocString(L"ManagerAddr"), 0, 1};
        DEXTER_VALUE value{};
        VariantInit(&value.v);
        // A 64-bit variant carries the whole pointer; a 32-bit one would lose its upper half.
        value.v.vt = VT_UI8;
        value.v.ullVal = reinterpret_cast<uintptr_t>(chain);
        EXPECT_EQ(setter->AddProp(param, &value), S_OK);
        SysFreeString(param.Name);
        effect->SetPropertySetter(setter);
        EXPECT_EQ(CComQIPtr<IAMTimelineEffectable>(track.p)->EffectInsBefore(effect, -1), S_OK);
    }
    CComPtr<IRenderEngine> engine = Make<IRenderEngine>(CLSID_RenderEngine);
    EXPECT_EQ(engine->SetTimelineObject(tl), S_OK);
    // The engine needs the timeline before it can build the front end, and the group's output pin
    // used below belongs to that front end.
    EXPECT_EQ(engine->ConnectFrontEnd(), S_OK);
    CComPtr<IGraphBuilder> graph;
    EXPECT_EQ(engine->GetFilterGraph(&graph), S_OK);
    CComPtr<IBaseFilter> grabberFilter = Make<IBaseFilter>(CLSID_SampleGrabber);
    // The grabber passes samples on, so a renderer that discards them ends the graph without
    // opening a window.
    CComPtr<IBaseFilter> null = Make<IBaseFilter>(CLSID_NullRenderer);
    graph->AddFilter(grabberFilter, L"Grabber");
    graph->AddFilter(null, L"Null Renderer");
    CComQIPtr<ISampleGrabber> grabber(grabberFilter.p);
    auto* collector = new Collector();
    // Mode 1 selects BufferCB, which receives the raw bytes of each frame.
    grabber->SetCallback(collector, 1);
    CComPtr<IPin> pin, gin, gout, nin;
    EXPECT_EQ(engine->GetGroupOutputPin(0, &pin), S_OK);
    grabberFilter->FindPin(L"In", &gin);
    grabberFilter->FindPin(L"Out", &gout);
    null->FindPin(L"In", &nin);
    EXPECT_EQ(graph->Connect(pin, gin), S_OK);
    EXPECT_EQ(graph->Connect(gout, nin), S_OK);
    // Without a clock the graph runs as fast as it can instead of taking a real second.
    CComQIPtr<IMediaFilter>(graph.p)->SetSyncSource(nullptr);
    CComQIPtr<IMediaControl> control(graph.p);
    CComQIPtr<IMediaEvent> events(graph.p);
    EXPECT_EQ(control->Run(), S_OK);
    long code = 0;
    // Waits up to 60 seconds for the end of the stream, so a stalled graph fails the test instead
    // of hanging it.
    EXPECT_EQ(events->WaitForCompletion(60000, &code), S_OK);
    // Stopping comes before the frames are read, so that no callback is still adding to them.
    control->Stop();
    std::vector<std::vector<BYTE>> frames = collector->frames;
    // The grabber has to give up its reference to the collector as well; the Release below returns
    // only the one from creation.
    grabber->SetCallback(nullptr, 1);
    collector->Release();
    engine->ScrapIt();
    tl->ClearAllGroups();
    return frames;
}

// A bottom-up 32-bit frame as samples in picture order (top row first).
std::vector<uint32_t> TopDown(const std::vector<BYTE>& frame, int width, int height) {
    // Picture row y is stored as row height − 1 − y. For a 48×32 frame the top row is stored row
    // 31, at byte 31 × 48 × 4 = 5952.
    std::vector<uint32_t> out(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        std::memcpy(out.data() + size_t(y) * width, frame.data() + size_t(height - 1 - y) * width * 4, size_t(width) * 4);
    return out;
}

TEST(EffectFilterTimelineTest, RenderedFramesAreTheChainsRunOfTheSourceFrames) {
    HMODULE server = LoadLibraryA(EFFECTFILTER_PATH);
    ASSERT_NE(server, nullptr);
    auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(server, "DllRegisterServer"));
    // The timeline names the effect by class id alone, so the server must be registered before a
    // render can create it.
    ASSERT_EQ(reg(), S_OK);
    const std::string clip = std::string(std::getenv("DVDSUITE_TEST_ROOT")) + "/effect_clip.mkv";
    // The ffv1 codec is lossless and the clip is kept in RGB order, so decoding adds no
    // differences. One second at 25 frames a second gives the 25 frames counted below. Input comes
    // from /dev/null so that ffmpeg does not read the terminal.
    const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc=size=48x32:rate=25:duration=1 -c:v ffv1 "
                            "-pix_fmt bgr0 '" + clip + "' </dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);

    CFilterManager chain;
    CAdjustContrastFilter contrast;
    CSharpnessFilter sharp;
    RecordingStage stage;
    // The recording stage comes last, so its change, which depends on the time, is not altered by
    // another stage.
    for (CPixelFilter* s : std::initializer_list<CPixelFilter*>{&contrast, &sharp, &stage}) ASSERT_EQ(chain.AddStage(s), 0);
    chain.length = 50;
    // The render without the effect shows what the source frames look like on this timeline, and
    // serves as the input for the expected results.
    const auto plain = RenderClip(clip, nullptr);
    const auto filtered = RenderClip(clip, &chain);
    ASSERT_EQ(plain.size(), 25u);
    ASSERT_EQ(filtered.size(), 25u);
    // Copied before the loop, because each ChainResult call below adds another entry to the
    // stage's own list.
    std::vector<uint32_t> times = stage.times;
    ASSERT_EQ(times.size(), 25u);
    for (size_t f = 0; f < plain.size(); ++f) {
        SCOPED_TRACE(f);
        // Progress f/25 of a length of 50: the chain is given time 2f.
        EXPECT_EQ(times[f], 2 * f);
        const std::vector<uint32_t> source = TopDown(plain[f], 48, 32);
        // The expected frames are computed from full alpha, so the source frames must really have
        // 0xFF in each top byte.
        ASSERT_TRUE(std::all_of(source.begin(), source.end(), [](uint32_t p) { return (p >> 24) == 0xFF; }));
        EXPECT_EQ(TopDown(filtered[f], 48, 32), ChainResult(chain, source, 48, 32, times[f]));
        // Guards against a render in which the effect was left out, which would leave both clips
        // equal.
        EXPECT_NE(filtered[f], plain[f]);
    }
    // Without a chain the effect leaves the frames as they were.
    chain.RemoveAll();
    // The address is still passed, but the chain behind it is now empty, so the effect has to
    // notice that itself and copy.
    const auto copied = RenderClip(clip, &chain);
    ASSERT_EQ(copied.size(), plain.size());
    EXPECT_EQ(copied[7], plain[7]);
    CoFreeUnusedLibraries();
}

TEST(EffectFilterServerTest, RegistrationAndCreationByProgId) {
    HMODULE server = LoadLibraryA(EFFECTFILTER_PATH);
    ASSERT_NE(server, nullptr);
    // The entry points are exported with C linkage, so they can be found under their plain names.
    auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(server, "DllRegisterServer"));
    auto unreg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(server, "DllUnregisterServer"));
    ASSERT_TRUE(reg && unreg);
    ASSERT_EQ(reg(), S_OK);
    // Only tells whether the key can be opened; the values under it are not compared.
    auto exists = [](const std::wstring& path) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
        RegCloseKey(key);
        return true;
    };
    const std::wstring cls = L"CLSID\\{5936964D-50EC-44BB-9D6F-AF64DA9F8384}";
    // Covers the class, its category, both ProgIDs and the type library, so a part left out by
    // registration or left behind by removal is noticed.
    const std::wstring keys[] = {cls + L"\\InprocServer32", cls + L"\\Programmable", cls + L"\\TypeLib",
                                 cls + L"\\Implemented Categories\\{C501EDBE-9E70-11D1-9053-00C04FD9189D}",
                                 L"effectfilter.effectfilter\\CurVer", L"effectfilter.effectfilter.1\\CLSID",
                                 L"TypeLib\\{DE020F9C-A0FC-4C42-BC35-60A0576F8867}\\1.0"};
    for (const auto& k : keys) EXPECT_TRUE(exists(k)) << std::wstring(k);
    CLSID clsid{};
    // The name without a version number must lead to the class too.
    ASSERT_EQ(CLSIDFromProgID(L"effectfilter.effectfilter", &clsid), S_OK);
    {
        // The pointer lives in its own block so that the effect is released while the server's
        // code is still loaded.
        CComPtr<IEffectFilter> fx;
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IEffectFilter,
                                   reinterpret_cast<void**>(&fx)),
                  S_OK);
        // Zero is a valid address value and means that there is no chain.
        EXPECT_EQ(fx->put_ManagerAddr(0), S_OK);
    }
    ASSERT_EQ(unreg(), S_OK);
    for (const auto& k : keys) EXPECT_FALSE(exists(k)) << std::wstring(k);
    FreeLibrary(server);
}

}  // namespace

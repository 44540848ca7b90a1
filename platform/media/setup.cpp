// Class registration of the media library, filter registration helpers for filter
// servers, and media type helpers.
#include <cstring>
#include <mutex>

#include "platform/media/capture_internal.h"
#include "platform/media/media_internal.h"
#include "platform/media/timeline_internal.h"
#include "platform/registry/registry.h"

namespace plat::media {

HRESULT HandOut(CUnknown* object, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!object) return E_OUTOFMEMORY;
    object->NonDelegatingAddRef();
    HRESULT hr = object->NonDelegatingQueryInterface(riid, ppv);
    object->NonDelegatingRelease();
    return hr;
}

void MakeVideoType(CMediaType& mt, REFGUID subtype, LONG width, LONG height, REFERENCE_TIME avgTimePerFrame) {
    mt.InitMediaType();
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = subtype;
    mt.formattype = FORMAT_VideoInfo;
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    std::memset(vih, 0, sizeof(*vih));
    WORD bits = subtype == MEDIASUBTYPE_RGB24 ? 24 : subtype == MEDIASUBTYPE_YUY2 ? 16 : 32;
    vih->AvgTimePerFrame = avgTimePerFrame;
    vih->rcSource = RECT{0, 0, width, height};
    vih->rcTarget = vih->rcSource;
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = width;
    vih->bmiHeader.biHeight = height;
    vih->bmiHeader.biPlanes = 1;
    vih->bmiHeader.biBitCount = bits;
    vih->bmiHeader.biCompression = subtype == MEDIASUBTYPE_YUY2 ? 0x32595559 : BI_RGB;
    vih->bmiHeader.biSizeImage = DibRowBytes(width, bits) * static_cast<DWORD>(height < 0 ? -height : height);
    if (avgTimePerFrame > 0) {
        // The picture's bits at its frame rate, held to what the field holds: a tall picture
        // at a rate a file may claim (thousands a second) exceeds it.
        const double rate = static_cast<double>(vih->bmiHeader.biSizeImage) * 8 * UNITS / avgTimePerFrame;
        vih->dwBitRate = rate < 4294967295.0 ? static_cast<DWORD>(rate) : 0xFFFFFFFFu;
    }
    mt.SetSampleSize(vih->bmiHeader.biSizeImage);
    mt.SetTemporalCompression(FALSE);
}

void MakePcmType(CMediaType& mt, WORD channels, DWORD rate, WORD bits) {
    mt.InitMediaType();
    mt.majortype = MEDIATYPE_Audio;
    mt.subtype = MEDIASUBTYPE_PCM;
    mt.formattype = FORMAT_WaveFormatEx;
    auto* wfx = reinterpret_cast<WAVEFORMATEX*>(mt.AllocFormatBuffer(sizeof(WAVEFORMATEX)));
    std::memset(wfx, 0, sizeof(*wfx));
    wfx->wFormatTag = WAVE_FORMAT_PCM;
    wfx->nChannels = channels;
    wfx->nSamplesPerSec = rate;
    wfx->wBitsPerSample = bits;
    wfx->nBlockAlign = static_cast<WORD>(bits / 8 * channels);
    wfx->nAvgBytesPerSec = rate * wfx->nBlockAlign;
    mt.SetSampleSize(wfx->nBlockAlign);
}

const BITMAPINFOHEADER* VideoHeader(const AM_MEDIA_TYPE& mt) {
    if (!mt.pbFormat) return nullptr;
    if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER))
        return &reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader;
    if (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2))
        return &reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->bmiHeader;
    return nullptr;
}

REFERENCE_TIME VideoFrameTime(const AM_MEDIA_TYPE& mt) {
    if (!mt.pbFormat) return 0;
    if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER))
        return reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->AvgTimePerFrame;
    if (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2))
        return reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->AvgTimePerFrame;
    return 0;
}

namespace {

// What the built-in filters take and give, as written to the filter registry.
const REGPINTYPES kAnyVideo[] = {{&MEDIATYPE_Video, &GUID_NULL}};
[[maybe_unused]] const REGPINTYPES kAnyAudio[] = {{&MEDIATYPE_Audio, &GUID_NULL}};
const REGPINTYPES kAnyStream[] = {{&MEDIATYPE_Stream, &GUID_NULL}};
const REGPINTYPES kCompressedVideo[] = {
    {&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG2_VIDEO}, {&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG1Payload},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG1Packet}, {&MEDIATYPE_Video, &MEDIASUBTYPE_H264},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_AVC1},        {&MEDIATYPE_Video, &MEDIASUBTYPE_HEVC},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_dvsd},        {&MEDIATYPE_Video, &MEDIASUBTYPE_MJPG},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_WMV1},        {&MEDIATYPE_Video, &MEDIASUBTYPE_WMV2},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_WMV3},        {&MEDIATYPE_Video, &MEDIASUBTYPE_WVC1},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_MP4V},        {&MEDIATYPE_Video, &MEDIASUBTYPE_FFCodec}};
const REGPINTYPES kCompressedAudio[] = {
    {&MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG1Audio},    {&MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG1Payload},
    {&MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG2_AUDIO},   {&MEDIATYPE_Audio, &MEDIASUBTYPE_MP3},
    {&MEDIATYPE_Audio, &MEDIASUBTYPE_DOLBY_AC3},     {&MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG_ADTS_AAC},
    {&MEDIATYPE_Audio, &MEDIASUBTYPE_RAW_AAC1},      {&MEDIATYPE_Audio, &MEDIASUBTYPE_WMAUDIO2},
    {&MEDIATYPE_Audio, &MEDIASUBTYPE_FLAC},          {&MEDIATYPE_Audio, &MEDIASUBTYPE_DVD_LPCM_AUDIO},
    {&MEDIATYPE_Audio, &MEDIASUBTYPE_FFCodec}};
const REGPINTYPES kRgbVideo[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_RGB32},
                                 {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24},
                                 {&MEDIATYPE_Video, &MEDIASUBTYPE_YUY2}};
const REGPINTYPES kPcm[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};

#define PIN(name, rendered, output, types) {const_cast<LPWSTR>(name), rendered, output, FALSE, FALSE, nullptr, nullptr, \
                                            sizeof(types) / sizeof(types[0]), types}
const REGFILTERPINS kSourcePins[] = {PIN(L"Output", FALSE, TRUE, kAnyStream)};
const REGFILTERPINS kVideoDecoderPins[] = {PIN(L"In", FALSE, FALSE, kCompressedVideo), PIN(L"Out", FALSE, TRUE, kRgbVideo)};
const REGFILTERPINS kAudioDecoderPins[] = {PIN(L"In", FALSE, FALSE, kCompressedAudio), PIN(L"Out", FALSE, TRUE, kPcm)};
const REGFILTERPINS kVideoRendererPins[] = {PIN(L"Input", TRUE, FALSE, kRgbVideo)};
const REGFILTERPINS kAudioRendererPins[] = {PIN(L"Audio Input pin (rendered)", TRUE, FALSE, kPcm)};
const REGFILTERPINS kColourPins[] = {PIN(L"Input", FALSE, FALSE, kRgbVideo), PIN(L"Output", FALSE, TRUE, kRgbVideo)};
const REGFILTERPINS kTeePins[] = {PIN(L"Input", FALSE, FALSE, kAnyVideo), PIN(L"Capture", FALSE, TRUE, kAnyVideo),
                                  PIN(L"Preview", FALSE, TRUE, kAnyVideo)};
const REGFILTERPINS kGrabberPins[] = {PIN(L"Input", FALSE, FALSE, kAnyVideo), PIN(L"Output", FALSE, TRUE, kAnyVideo)};
const REGFILTERPINS kNullPins[] = {PIN(L"In", TRUE, FALSE, kAnyVideo)};
#undef PIN

struct Builtin {
    const CLSID* clsid;
    const wchar_t* name;
    DWORD merit;
    const REGFILTERPINS* pins;
    ULONG count;
    ComCreateFunction create;
};
#define N(a) (sizeof(a) / sizeof(a[0]))
const Builtin kBuiltins[] = {
    {&CLSID_FFFileSource, L"File Source (Media Library)", MERIT_NORMAL, kSourcePins, N(kSourcePins), CreateFileSource},
    {&CLSID_FFVideoDecoder, L"Video Decoder (Media Library)", MERIT_NORMAL + 0x100, kVideoDecoderPins,
     N(kVideoDecoderPins), CreateVideoDecoder},
    {&CLSID_FFAudioDecoder, L"Audio Decoder (Media Library)", MERIT_NORMAL + 0x100, kAudioDecoderPins,
     N(kAudioDecoderPins), CreateAudioDecoder},
    {&CLSID_VideoRenderer, L"Video Renderer", MERIT_PREFERRED + 1, kVideoRendererPins, N(kVideoRendererPins),
     CreateVideoRenderer},
    {&CLSID_DSoundRender, L"Default DirectSound Device", MERIT_PREFERRED, kAudioRendererPins, N(kAudioRendererPins),
     CreateAudioRenderer},
    {&CLSID_Colour, L"Color Space Converter", MERIT_UNLIKELY + 1, kColourPins, N(kColourPins), CreateColourConverter},
    {&CLSID_SmartTee, L"Smart Tee", MERIT_DO_NOT_USE, kTeePins, N(kTeePins), CreateSmartTee},
    {&CLSID_SampleGrabber, L"SampleGrabber", MERIT_DO_NOT_USE, kGrabberPins, N(kGrabberPins), CreateSampleGrabber},
    {&CLSID_NullRenderer, L"Null Renderer", MERIT_DO_NOT_USE, kNullPins, N(kNullPins), CreateNullRenderer},
};
#undef N

std::once_flag g_classes;

}  // namespace

void EnsureRegistered() {
    std::call_once(g_classes, [] {
        plat::RegisterComClass(CLSID_FilterGraphNoThread, CreateFilterGraph);
        plat::RegisterComClass(CLSID_SystemClock, CreateSystemClock);
        plat::RegisterComClass(CLSID_AudioRender, CreateAudioRenderer);
        plat::RegisterComClass(CLSID_VideoRendererDefault, CreateVideoRenderer);
        for (const Builtin& b : kBuiltins) plat::RegisterComClass(*b.clsid, b.create);
    });
    // The registry may have been replaced (a new settings root), so entries are checked
    // each time and written when missing.
    std::wstring probe = L"CLSID\\" + GuidString(CLSID_LegacyAmFilterCategory) + L"\\Instance\\" +
                         GuidString(CLSID_FFVideoDecoder);
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, probe.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
        RegCloseKey(key);
        return;
    }
    IFilterMapper2* mapper = nullptr;
    if (FAILED(CreateFilterMapper(IID_IFilterMapper2, reinterpret_cast<void**>(&mapper)))) return;
    for (const Builtin& b : kBuiltins) {
        REGFILTER2 rf2{};
        rf2.dwVersion = 1;
        rf2.dwMerit = b.merit;
        rf2.cPins = b.count;
        rf2.rgPins = b.pins;
        mapper->RegisterFilter(*b.clsid, b.name, nullptr, &CLSID_LegacyAmFilterCategory, nullptr, &rf2);
    }
    mapper->Release();
}

namespace {
// The library's classes are known to COM as soon as it is loaded; registry entries
// follow on first use.
struct AutoRegister {
    AutoRegister() {
        plat::RegisterComClass(CLSID_FilterGraph, [](REFIID riid, void** ppv) {
            EnsureRegistered();
            return CreateFilterGraph(riid, ppv);
        });
        plat::RegisterComClass(CLSID_FilterMapper2, [](REFIID riid, void** ppv) {
            EnsureRegistered();
            return CreateFilterMapper(riid, ppv);
        });
        plat::RegisterComClass(CLSID_MediaDet, [](REFIID riid, void** ppv) {
            EnsureRegistered();
            return CreateMediaDet(riid, ppv);
        });
        RegisterTimelineClasses();
        RegisterCaptureClasses();
    }
} g_autoRegister;
}  // namespace

}  // namespace plat::media

// ---- Filter server helpers ------------------------------------------------------------------------
namespace {
class TemplateFactory : public plat::ComObject<IClassFactory> {
public:
    explicit TemplateFactory(const CFactoryTemplate* t) : t_(t) {}
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer && riid != IID_IUnknown) return E_NOINTERFACE;
        HRESULT hr = S_OK;
        CUnknown* object = t_->CreateInstance(outer, &hr);
        if (!object) return FAILED(hr) ? hr : E_OUTOFMEMORY;
        if (FAILED(hr)) {
            delete object;
            return hr;
        }
        return plat::media::HandOut(object, riid, ppv);
    }
    HRESULT LockServer(BOOL lock) override {
        lock ? ++locks_ : --locks_;
        return S_OK;
    }
    static std::atomic<long> locks_;

private:
    const CFactoryTemplate* t_;
};
std::atomic<long> TemplateFactory::locks_{0};
}  // namespace

HRESULT AMovieDllGetClassObject(const CFactoryTemplate* templates, int count, REFCLSID clsid, REFIID riid, void** pv) {
    if (!pv) return E_POINTER;
    *pv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    for (int i = 0; i < count; ++i) {
        if (templates[i].IsClassID(clsid)) {
            *pv = static_cast<IClassFactory*>(new TemplateFactory(&templates[i]));
            return S_OK;
        }
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT AMovieDllCanUnloadNow() {
    return (CUnknown::ObjectCount() == 0 && TemplateFactory::locks_ == 0) ? S_OK : S_FALSE;
}

HRESULT AMovieSetupRegisterFilter2(const AMOVIESETUP_FILTER* setup, IFilterMapper2* mapper, BOOL reg) {
    if (!setup || !mapper) return E_POINTER;
    const CLSID* category =
        setup->filterCategory == GUID_NULL ? &CLSID_LegacyAmFilterCategory : &setup->filterCategory;
    if (!reg) return mapper->UnregisterFilter(category, nullptr, *setup->clsID);
    REGFILTER2 rf2{};
    rf2.dwVersion = 1;
    rf2.dwMerit = setup->dwMerit;
    rf2.cPins = setup->nPins;
    rf2.rgPins = setup->lpPin;
    return mapper->RegisterFilter(*setup->clsID, setup->strName, nullptr, category, nullptr, &rf2);
}

HRESULT AMovieDllRegisterServer2(BOOL reg, const CFactoryTemplate* templates, int count, const wchar_t* path) {
    plat::media::EnsureRegistered();
    IFilterMapper2* mapper = nullptr;
    HRESULT hr = plat::media::CreateFilterMapper(IID_IFilterMapper2, reinterpret_cast<void**>(&mapper));
    if (FAILED(hr)) return hr;
    for (int i = 0; i < count && SUCCEEDED(hr); ++i) {
        const CFactoryTemplate& t = templates[i];
        if (reg) {
            if (path) hr = plat::RegisterInprocServer(*t.m_ClsID, t.m_Name, path, L"Both");
            if (SUCCEEDED(hr) && t.m_pAMovieSetup_Filter)
                hr = AMovieSetupRegisterFilter2(t.m_pAMovieSetup_Filter, mapper, TRUE);
        } else {
            if (t.m_pAMovieSetup_Filter) AMovieSetupRegisterFilter2(t.m_pAMovieSetup_Filter, mapper, FALSE);
            plat::UnregisterInprocServer(*t.m_ClsID);
        }
        if (t.m_lpfnInit) t.m_lpfnInit(reg, t.m_ClsID);
    }
    mapper->Release();
    return hr;
}

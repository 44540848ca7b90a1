// Shared inside the media library: the filter registry as read from the registry, the
// built-in classes and small helpers.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/media/qedit.h"
#include "platform/media/streams.h"

namespace plat::media {

struct RegisteredPin {
    DWORD flags = 0;  // REG_PINFLAG_B_*
    std::vector<std::pair<GUID, GUID>> types;  // major, minor
};

struct RegisteredFilter {
    CLSID clsid{};
    CLSID category{};
    std::wstring name;
    DWORD merit = 0;
    std::vector<BYTE> filterData;
    std::vector<RegisteredPin> pins;
};

// FilterData in the registry's binary layout (versions 1 and 2 read, version 2 written).
std::vector<BYTE> EncodeFilterData(const REGFILTER2& rf2);
bool DecodeFilterData(const BYTE* data, size_t size, DWORD& merit, std::vector<RegisteredPin>& pins);

// Filters of a category (HKCR\CLSID\{category}\Instance), in merit order, best first.
std::vector<RegisteredFilter> ReadFilterRegistry(REFCLSID category);
// A moniker whose property bag gives FriendlyName, CLSID and FilterData and whose
// BindToObject creates the filter.
HRESULT CreateFilterMoniker(const RegisteredFilter& filter, IMoniker** moniker);

// Registers the classes of this library with COM (once per process) and writes their
// entries into the filter registry when missing.
void EnsureRegistered();

// Creation functions of the built-in classes.
HRESULT CreateFilterGraph(REFIID riid, void** ppv);
HRESULT CreateFilterMapper(REFIID riid, void** ppv);
HRESULT CreateSystemClock(REFIID riid, void** ppv);
HRESULT CreateFileSource(REFIID riid, void** ppv);
HRESULT CreateVideoDecoder(REFIID riid, void** ppv);
HRESULT CreateAudioDecoder(REFIID riid, void** ppv);
HRESULT CreateSampleGrabber(REFIID riid, void** ppv);
HRESULT CreateNullRenderer(REFIID riid, void** ppv);
HRESULT CreateVideoRenderer(REFIID riid, void** ppv);
HRESULT CreateAudioRenderer(REFIID riid, void** ppv);
HRESULT CreateSmartTee(REFIID riid, void** ppv);
HRESULT CreateColourConverter(REFIID riid, void** ppv);
HRESULT CreateMediaDet(REFIID riid, void** ppv);

// Hands out an interface of a CUnknown-based object just created (one reference kept by
// the caller on success; the object is deleted on failure).
HRESULT HandOut(CUnknown* object, REFIID riid, void** ppv);

// Video types of the decoded pictures: RGB32, RGB24 and YUY2 with a VIDEOINFOHEADER.
void MakeVideoType(CMediaType& mt, REFGUID subtype, LONG width, LONG height, REFERENCE_TIME avgTimePerFrame);
void MakePcmType(CMediaType& mt, WORD channels, DWORD rate, WORD bits);
// The picture size and bit depth of a video type (VIDEOINFOHEADER or VIDEOINFOHEADER2).
const BITMAPINFOHEADER* VideoHeader(const AM_MEDIA_TYPE& mt);
REFERENCE_TIME VideoFrameTime(const AM_MEDIA_TYPE& mt);

std::wstring GuidString(REFGUID guid);

// The allocator an output pin settles on: at least `buffers` buffers of at least `size`
// bytes each, aligned to `align` where the input named no alignment.
inline HRESULT AskBuffers(IMemAllocator* alloc, const ALLOCATOR_PROPERTIES& req, long buffers, long size,
                          long align = 16) {
    ALLOCATOR_PROPERTIES want = req, got{};
    want.cBuffers = std::max<long>(want.cBuffers, buffers);
    want.cbBuffer = std::max<long>(want.cbBuffer, size);
    if (want.cbAlign <= 0) want.cbAlign = align;
    return alloc->SetProperties(&want, &got);
}

// Seeking a stream of known length offers: set, read and ask for the positions.
constexpr DWORD kPlainSeekingCaps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                                    AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanGetCurrentPos |
                                    AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;

// IMediaSeeking::CheckCapabilities: keeps in *asked those of `have`; S_OK when all were
// there, S_FALSE when some, E_FAIL when none.
inline HRESULT MatchCapabilities(DWORD have, DWORD* asked) {
    if (!asked) return E_POINTER;
    const DWORD wanted = *asked;
    *asked &= have;
    return *asked == wanted ? S_OK : (*asked ? S_FALSE : E_FAIL);
}

// GetMediaType of a pin that offers a single type.
inline HRESULT OfferOneType(int i, CMediaType* mt, const CMediaType& only) {
    if (i < 0) return E_INVALIDARG;
    if (i > 0) return VFW_S_NO_MORE_ITEMS;
    *mt = only;
    return S_OK;
}

// The usual end of a getter: E_POINTER without a place to write, else the value and S_OK.
template <class T, class V>
inline HRESULT Give(T* out, V value) {
    if (!out) return E_POINTER;
    *out = static_cast<T>(value);
    return S_OK;
}

}  // namespace plat::media

// Renderers of this library answer this private interface, so the graph can find the
// video renderer and step frames through it.
DEFINE_GUID(IID_IRendererStep, 0x5F4C6D40, 0x3B1E, 0x4C57, 0x9A, 0x62, 0x2E, 0x8D, 0x41, 0x70, 0xC3, 0x11);
struct IRendererStep : IUnknown {
    typedef IUnknown BaseInterface;
    virtual BOOL IsVideoRenderer() = 0;
    // While paused, lets this many frames through, then sends EC_STEP_COMPLETE.
    virtual HRESULT SetStep(DWORD frames) = 0;
    virtual HRESULT CancelStep() = 0;
    // While paused, waits at most `ms` until the frames asked for have been played and the
    // next sample is held (or the stream has ended); VFW_E_TIMEOUT when that did not happen.
    virtual HRESULT WaitStepped(DWORD ms) = 0;
};
PLAT_INTERFACE_IID(IRendererStep, IID_IRendererStep)

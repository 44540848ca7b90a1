// The Smart Tee (one input copied to a capture and a preview output) and the colour-space
// converter between the uncompressed picture types (RGB32, RGB24, YUY2).
#include <cstring>

extern "C" {
#include <libswscale/swscale.h>
}

#include "platform/media/media_internal.h"

namespace plat::media {
namespace {

// ---- Smart Tee -----------------------------------------------------------------------------------
class CSmartTee;

class CTeeInputPin : public CBaseInputPin {
public:
    CTeeInputPin(CSmartTee* tee, CCritSec* lock);
    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT BreakConnect() override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

private:
    CSmartTee* tee_;
};

class CTeeOutputPin : public CBaseOutputPin {
public:
    CTeeOutputPin(CSmartTee* tee, CCritSec* lock, const wchar_t* name, bool preview);
    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT GetMediaType(int i, CMediaType* mt) override;
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* req) override;
    // Copies one input sample into a buffer of this pin and passes it on. The preview copy
    // carries no time stamps, so whatever shows it never waits for the clock.
    HRESULT DeliverCopy(IMediaSample* in);
    bool IsPreview() const { return preview_; }

private:
    CSmartTee* tee_;
    bool preview_;
};

class CSmartTee : public CBaseFilter {
public:
    CSmartTee()
        : CBaseFilter(L"Smart Tee", nullptr, &lock_, CLSID_SmartTee),
          input_(this, &lock_),
          capture_(this, &lock_, L"Capture", false),
          preview_(this, &lock_, L"Preview", true) {}
    int GetPinCount() override { return 3; }
    CBasePin* GetPin(int n) override {
        switch (n) {
            case 0: return &input_;
            case 1: return &capture_;
            case 2: return &preview_;
            default: return nullptr;
        }
    }
    CTeeInputPin& Input() { return input_; }
    CTeeOutputPin* Output(int i) { return i == 0 ? &capture_ : &preview_; }

private:
    CCritSec lock_;
    CTeeInputPin input_;
    CTeeOutputPin capture_;
    CTeeOutputPin preview_;
};

CTeeInputPin::CTeeInputPin(CSmartTee* tee, CCritSec* lock)
    : CBaseInputPin(L"Tee input", tee, lock, nullptr, L"Input"), tee_(tee) {}
HRESULT CTeeInputPin::CheckMediaType(const CMediaType* mt) {
    return mt->majortype == GUID_NULL ? VFW_E_TYPE_NOT_ACCEPTED : S_OK;
}
HRESULT CTeeInputPin::BreakConnect() {
    // The outputs give the input's type: without it they cannot stay connected.
    for (int i = 0; i < 2; ++i) {
        CTeeOutputPin* out = tee_->Output(i);
        if (out->IsConnected()) {
            out->GetConnected()->Disconnect();
            out->Disconnect();
        }
    }
    return CBaseInputPin::BreakConnect();
}
HRESULT CTeeInputPin::Receive(IMediaSample* sample) {
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK) return hr;
    HRESULT result = S_FALSE;
    for (int i = 0; i < 2; ++i) {
        CTeeOutputPin* out = tee_->Output(i);
        if (!out->IsConnected()) continue;
        hr = out->DeliverCopy(sample);
        // The capture stream decides; a preview that stops taking samples is left behind.
        if (!out->IsPreview() || result == S_FALSE) result = FAILED(hr) && out->IsPreview() ? S_OK : hr;
    }
    return result;
}
HRESULT CTeeInputPin::EndOfStream() {
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    for (int i = 0; i < 2; ++i)
        if (tee_->Output(i)->IsConnected()) tee_->Output(i)->DeliverEndOfStream();
    return S_OK;
}
HRESULT CTeeInputPin::BeginFlush() {
    CBaseInputPin::BeginFlush();
    for (int i = 0; i < 2; ++i)
        if (tee_->Output(i)->IsConnected()) tee_->Output(i)->DeliverBeginFlush();
    return S_OK;
}
HRESULT CTeeInputPin::EndFlush() {
    for (int i = 0; i < 2; ++i)
        if (tee_->Output(i)->IsConnected()) tee_->Output(i)->DeliverEndFlush();
    return CBaseInputPin::EndFlush();
}
HRESULT CTeeInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    CBasePin::NewSegment(start, stop, rate);
    for (int i = 0; i < 2; ++i)
        if (tee_->Output(i)->IsConnected()) tee_->Output(i)->DeliverNewSegment(start, stop, rate);
    return S_OK;
}

CTeeOutputPin::CTeeOutputPin(CSmartTee* tee, CCritSec* lock, const wchar_t* name, bool preview)
    : CBaseOutputPin(L"Tee output", tee, lock, nullptr, name), tee_(tee), preview_(preview) {}
HRESULT CTeeOutputPin::CheckMediaType(const CMediaType* mt) {
    if (!tee_->Input().IsConnected()) return VFW_E_NOT_CONNECTED;
    return *mt == tee_->Input().CurrentMediaType() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}
HRESULT CTeeOutputPin::GetMediaType(int i, CMediaType* mt) {
    if (i < 0) return E_INVALIDARG;
    if (!tee_->Input().IsConnected() || i > 0) return VFW_S_NO_MORE_ITEMS;
    *mt = tee_->Input().CurrentMediaType();
    return S_OK;
}
HRESULT CTeeOutputPin::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* req) {
    ALLOCATOR_PROPERTIES want = *req, in{}, got{};
    if (IMemAllocator* upstream = tee_->Input().PeekAllocator()) upstream->GetProperties(&in);
    want.cBuffers = std::max<long>(want.cBuffers, 2);
    want.cbBuffer = std::max<long>({want.cbBuffer, in.cbBuffer,
                                    static_cast<long>(tee_->Input().CurrentMediaType().GetSampleSize()), 1});
    if (want.cbAlign <= 0) want.cbAlign = 16;
    HRESULT hr = alloc->SetProperties(&want, &got);
    if (FAILED(hr)) return hr;
    return got.cbBuffer < want.cbBuffer ? E_FAIL : S_OK;
}
HRESULT CTeeOutputPin::DeliverCopy(IMediaSample* in) {
    IMediaSample* out = nullptr;
    HRESULT hr = GetDeliveryBuffer(&out, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    BYTE *src = nullptr, *dst = nullptr;
    in->GetPointer(&src);
    out->GetPointer(&dst);
    long n = in->GetActualDataLength();
    if (n > out->GetSize()) {
        out->Release();
        return VFW_E_BUFFER_OVERFLOW;
    }
    std::memcpy(dst, src, n);
    out->SetActualDataLength(n);
    REFERENCE_TIME s = 0, e = 0;
    if (!preview_ && in->GetTime(&s, &e) != VFW_E_SAMPLE_TIME_NOT_SET) out->SetTime(&s, &e);
    out->SetSyncPoint(in->IsSyncPoint() == S_OK);
    out->SetDiscontinuity(in->IsDiscontinuity() == S_OK);
    out->SetPreroll(in->IsPreroll() == S_OK);
    hr = Deliver(out);
    out->Release();
    return hr;
}

// ---- Colour-space converter ----------------------------------------------------------------------
const GUID* const kPictureTypes[] = {&MEDIASUBTYPE_RGB32, &MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_YUY2};

AVPixelFormat PixelFormat(REFGUID subtype) {
    if (subtype == MEDIASUBTYPE_RGB32) return AV_PIX_FMT_BGRA;
    if (subtype == MEDIASUBTYPE_RGB24) return AV_PIX_FMT_BGR24;
    if (subtype == MEDIASUBTYPE_YUY2) return AV_PIX_FMT_YUYV422;
    return AV_PIX_FMT_NONE;
}

class CColourConverter : public CTransformFilter {
public:
    CColourConverter() : CTransformFilter(L"Color Space Converter", nullptr, CLSID_Colour) {}
    ~CColourConverter() override { sws_freeContext(sws_); }

    HRESULT CheckInputType(const CMediaType* mt) override {
        if (mt->majortype != MEDIATYPE_Video || PixelFormat(mt->subtype) == AV_PIX_FMT_NONE) return VFW_E_TYPE_NOT_ACCEPTED;
        const BITMAPINFOHEADER* bih = VideoHeader(*mt);
        return bih && bih->biWidth > 0 && bih->biHeight != 0 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override {
        if (CheckInputType(in) != S_OK || CheckInputType(out) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
        const BITMAPINFOHEADER* a = VideoHeader(*in);
        const BITMAPINFOHEADER* b = VideoHeader(*out);
        return a->biWidth == b->biWidth && std::abs(a->biHeight) == std::abs(b->biHeight) ? S_OK
                                                                                          : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int i, CMediaType* mt) override {
        if (i < 0) return E_INVALIDARG;
        if (!m_pInput->IsConnected() || i >= 3) return VFW_S_NO_MORE_ITEMS;
        const CMediaType& in = m_pInput->CurrentMediaType();
        const BITMAPINFOHEADER* bih = VideoHeader(in);
        if (!bih) return VFW_S_NO_MORE_ITEMS;
        MakeVideoType(*mt, *kPictureTypes[i], bih->biWidth, std::abs(bih->biHeight), VideoFrameTime(in));
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* req) override {
        ALLOCATOR_PROPERTIES want = *req, got{};
        want.cBuffers = std::max<long>(want.cBuffers, 2);
        want.cbBuffer = std::max<long>(want.cbBuffer, static_cast<long>(VideoHeader(m_pOutput->CurrentMediaType())->biSizeImage));
        if (want.cbAlign <= 0) want.cbAlign = 16;
        HRESULT hr = alloc->SetProperties(&want, &got);
        if (FAILED(hr)) return hr;
        return got.cbBuffer < want.cbBuffer ? E_FAIL : S_OK;
    }
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override {
        const CMediaType& ti = m_pInput->CurrentMediaType();
        const CMediaType& to = m_pOutput->CurrentMediaType();
        const BITMAPINFOHEADER* a = VideoHeader(ti);
        const BITMAPINFOHEADER* b = VideoHeader(to);
        int w = a->biWidth, h = std::abs(a->biHeight);
        int strideIn = static_cast<int>(DibRowBytes(w, a->biBitCount));
        int strideOut = static_cast<int>(DibRowBytes(w, b->biBitCount));
        if (in->GetActualDataLength() < strideIn * h || out->GetSize() < strideOut * h) return VFW_E_BUFFER_OVERFLOW;
        BYTE *src = nullptr, *dst = nullptr;
        in->GetPointer(&src);
        out->GetPointer(&dst);
        AVPixelFormat fi = PixelFormat(ti.subtype), fo = PixelFormat(to.subtype);
        sws_ = sws_getCachedContext(sws_, w, h, fi, w, h, fo, SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
        if (!sws_) return E_FAIL;
        // RGB with a positive height is stored bottom-up, YUY2 always top-down: walk
        // bottom-up pictures from their last row so both sides run top to bottom.
        auto bottomUp = [](const CMediaType& t, const BITMAPINFOHEADER* bih) {
            return t.subtype != MEDIASUBTYPE_YUY2 && bih->biHeight > 0;
        };
        uint8_t* srcPlanes[4] = {src, nullptr, nullptr, nullptr};
        int srcStrides[4] = {strideIn, 0, 0, 0};
        if (bottomUp(ti, a)) srcPlanes[0] = src + static_cast<size_t>(strideIn) * (h - 1), srcStrides[0] = -strideIn;
        uint8_t* dstPlanes[4] = {dst, nullptr, nullptr, nullptr};
        int dstStrides[4] = {strideOut, 0, 0, 0};
        if (bottomUp(to, b)) dstPlanes[0] = dst + static_cast<size_t>(strideOut) * (h - 1), dstStrides[0] = -strideOut;
        sws_scale(sws_, srcPlanes, srcStrides, 0, h, dstPlanes, dstStrides);
        out->SetActualDataLength(strideOut * h);
        return S_OK;
    }

private:
    SwsContext* sws_ = nullptr;
};

}  // namespace

HRESULT CreateSmartTee(REFIID riid, void** ppv) { return HandOut(new CSmartTee(), riid, ppv); }
HRESULT CreateColourConverter(REFIID riid, void** ppv) { return HandOut(new CColourConverter(), riid, ppv); }

}  // namespace plat::media

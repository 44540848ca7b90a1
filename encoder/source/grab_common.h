// Small pieces that the grab stage and the field-order checker share.
#pragma once

#include <cstdlib>

#include "platform/media/qedit.h"

namespace mpegenc {

template <class T>
void SafeRelease(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// A grabber callback owned by the code that uses it: it answers its interfaces without
// counting references and takes buffers only (BufferCB).
class CUncountedGrabberCB : public ISampleGrabberCB {
public:
    virtual ~CUncountedGrabberCB() = default;
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_ISampleGrabberCB || riid == IID_IUnknown) {
            *ppv = static_cast<ISampleGrabberCB*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT SampleCB(double, IMediaSample*) override { return 0; }
};

// Frame size of a video media type (the height as an absolute value); false for any other.
inline bool VideoSizeOf(const AM_MEDIA_TYPE& mt, int* width, int* height) {
    if (mt.majortype != MEDIATYPE_Video || !mt.pbFormat || mt.cbFormat < sizeof(VIDEOINFOHEADER)) return false;
    const BITMAPINFOHEADER* bih = mt.formattype == FORMAT_VideoInfo2
                                      ? &reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->bmiHeader
                                      : &reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader;
    *width = bih->biWidth;
    *height = std::abs(static_cast<int>(bih->biHeight));
    return true;
}

}  // namespace mpegenc

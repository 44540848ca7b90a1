// The Sample Grabber, the Null Renderer and the media detector.
#pragma once

#include "platform/media/strmif.h"

DEFINE_GUID(IID_ISampleGrabberCB, 0x0579154A, 0x2B53, 0x4994, 0xB0, 0xD0, 0xE7, 0x73, 0x14, 0x8E, 0xFF, 0x85);
DEFINE_GUID(IID_ISampleGrabber, 0x6B652FFF, 0x11FE, 0x4FCE, 0x92, 0xAD, 0x02, 0x66, 0xB5, 0xD7, 0xC7, 0x8F);
DEFINE_GUID(CLSID_SampleGrabber, 0xC1F400A0, 0x3F08, 0x11D3, 0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37);
DEFINE_GUID(CLSID_NullRenderer, 0xC1F400A4, 0x3F08, 0x11D3, 0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37);
DEFINE_GUID(IID_IMediaDet, 0x65BD0710, 0x24D2, 0x4FF7, 0x93, 0x24, 0xED, 0x2E, 0x5D, 0x3A, 0xBA, 0xFA);
DEFINE_GUID(CLSID_MediaDet, 0x65BD0711, 0x24D2, 0x4FF7, 0x93, 0x24, 0xED, 0x2E, 0x5D, 0x3A, 0xBA, 0xFA);

struct ISampleGrabberCB : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT SampleCB(double SampleTime, IMediaSample* pSample) = 0;
    virtual HRESULT BufferCB(double SampleTime, BYTE* pBuffer, long BufferLen) = 0;
};
PLAT_INTERFACE_IID(ISampleGrabberCB, IID_ISampleGrabberCB)

struct ISampleGrabber : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT SetOneShot(BOOL OneShot) = 0;
    virtual HRESULT SetMediaType(const AM_MEDIA_TYPE* pType) = 0;
    virtual HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* pType) = 0;
    virtual HRESULT SetBufferSamples(BOOL BufferThem) = 0;
    // With pBuffer null gives the size needed; otherwise copies the last buffered sample.
    virtual HRESULT GetCurrentBuffer(long* pBufferSize, long* pBuffer) = 0;
    virtual HRESULT GetCurrentSample(IMediaSample** ppSample) = 0;
    // WhichMethodToCallback: 0 SampleCB, 1 BufferCB. Called on the streaming thread.
    virtual HRESULT SetCallback(ISampleGrabberCB* pCallback, long WhichMethodToCallback) = 0;
};
PLAT_INTERFACE_IID(ISampleGrabber, IID_ISampleGrabber)

struct IMediaDet : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT get_Filter(IUnknown** pVal) = 0;
    virtual HRESULT put_Filter(IUnknown* newVal) = 0;
    virtual HRESULT get_OutputStreams(long* pVal) = 0;
    virtual HRESULT get_CurrentStream(long* pVal) = 0;
    virtual HRESULT put_CurrentStream(long newVal) = 0;
    virtual HRESULT get_StreamType(GUID* pVal) = 0;
    virtual HRESULT get_StreamTypeB(BSTR* pVal) = 0;
    virtual HRESULT get_StreamLength(double* pVal) = 0;
    virtual HRESULT get_Filename(BSTR* pVal) = 0;
    virtual HRESULT put_Filename(BSTR newVal) = 0;
    // A BITMAPINFOHEADER and bottom-up 24-bit rows of Width x Height; with pBuffer null
    // gives the size needed.
    virtual HRESULT GetBitmapBits(double StreamTime, long* pBufferSize, char* pBuffer, long Width,
                                  long Height) = 0;
    virtual HRESULT WriteBitmapBits(double StreamTime, long Width, long Height, BSTR Filename) = 0;
    virtual HRESULT get_StreamMediaType(AM_MEDIA_TYPE* pVal) = 0;
    virtual HRESULT GetSampleGrabber(ISampleGrabber** ppVal) = 0;
    virtual HRESULT get_FrameRate(double* pVal) = 0;
    virtual HRESULT EnterBitmapGrabMode(double SeekTime) = 0;
};
PLAT_INTERFACE_IID(IMediaDet, IID_IMediaDet)

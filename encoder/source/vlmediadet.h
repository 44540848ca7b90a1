// The media detector of the program's COM server, as its callers reach it: the operations in
// the order of its interface table, the last one (the frame graph's grabber) outside its
// type library.
#pragma once

#include "platform/com/oleauto.h"
#include "platform/media/qedit.h"

DEFINE_GUID(CLSID_VlMediaDet, 0x39A69812, 0x5E41, 0x4370, 0xB0, 0x04, 0x50, 0xF1, 0xC1, 0x24, 0x7C, 0x23);
DEFINE_GUID(IID_IVlMediaDet, 0xB5BFD96D, 0x8798, 0x4E9C, 0xA7, 0xA4, 0xF5, 0xAA, 0x01, 0x5C, 0x31, 0x80);

struct IVlMediaDet : IDispatch {
    typedef IDispatch BaseInterface;
    virtual HRESULT get_FrameRate(double* pVal) = 0;
    virtual HRESULT get_OutputStreams(long* pVal) = 0;
    virtual HRESULT get_StreamLength(double* pVal) = 0;
    virtual HRESULT GetBitmapBits(double StreamTime, long* pBufferSize, unsigned char* pBuffer, long Width,
                                  long Height) = 0;
    virtual HRESULT put_CurrentStream(long newVal) = 0;
    virtual HRESULT put_Filename(BSTR newVal) = 0;
    virtual HRESULT get_StreamMediaType(unsigned char* pVal) = 0;  // an AM_MEDIA_TYPE*
    virtual HRESULT get_StreamType(unsigned char* pVal) = 0;       // a GUID*
    virtual HRESULT SetCallback(unsigned char* pVal) = 0;
    virtual HRESULT SetMainConceptFlag(long bFlag) = 0;
    virtual HRESULT SetSubtype(unsigned char* pVal) = 0;  // a GUID*
    virtual HRESULT SetKeyFrameSeeking(long bEnable) = 0;
    virtual HRESULT GetSampleGrabber(ISampleGrabber** ppVal) = 0;
};
PLAT_INTERFACE_IID(IVlMediaDet, IID_IVlMediaDet)

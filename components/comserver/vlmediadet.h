// The media detector class VlMediaDet: stream count, types, length and frame rate of a media
// file, and single decoded frames as device-independent bitmaps. It builds its own media
// graphs; AVI and Windows Media files go to the system's media detector, and Plyx container
// files to the Plyx frame reader.
#pragma once

#include <cstdint>

#include "platform/com/oleauto.h"
#include "platform/media/qedit.h"

// {39A69812-5E41-4370-B004-50F1C1247C23}
DEFINE_GUID(CLSID_VlMediaDet, 0x39A69812, 0x5E41, 0x4370, 0xB0, 0x04, 0x50, 0xF1, 0xC1, 0x24, 0x7C, 0x23);
// {B5BFD96D-8798-4E9C-A7A4-F5AA015C3180}
DEFINE_GUID(IID_IVlMediaDet, 0xB5BFD96D, 0x8798, 0x4E9C, 0xA7, 0xA4, 0xF5, 0xAA, 0x01, 0x5C, 0x31, 0x80);
// The type library COMSERVERLib {4503719F-C625-4D96-9BB1-4B8CA8CBBD9F}, version 1.0.
DEFINE_GUID(LIBID_COMSERVERLib, 0x4503719F, 0xC625, 0x4D96, 0x9B, 0xB1, 0x4B, 0x8C, 0xA8, 0xCB, 0xBD, 0x9F);
// The MPEG filters the detector adds to its graphs when they are installed.
DEFINE_GUID(CLSID_MainConceptMpegSplitter, 0x2BE4D120, 0x6F2E, 0x4B3A, 0xB0, 0xBD, 0xE8, 0x80, 0x91, 0x72, 0x38,
            0xDC);
DEFINE_GUID(CLSID_MainConceptMpegVideoDecoder, 0x2BE4D140, 0x6F2E, 0x4B3A, 0xB0, 0xBD, 0xE8, 0x80, 0x91, 0x72,
            0x38, 0xDC);
DEFINE_GUID(CLSID_MainConceptMpegAudioDecoder, 0x2BE4D130, 0x6F2E, 0x4B3A, 0xB0, 0xBD, 0xE8, 0x80, 0x91, 0x72,
            0x38, 0xDC);
// The source filter of Plyx container files.
DEFINE_GUID(CLSID_PlyxSource, 0x5F7CD501, 0xC9E5, 0x44D4, 0x9C, 0xC9, 0xCF, 0x80, 0x7A, 0xEE, 0x65, 0xA1);

// The detector's interface (dual). The first twelve operations have dispatch ids 1 to 12 in
// this order; GetSampleGrabber is reached only through the table.
struct IVlMediaDet : IDispatch {
    typedef IDispatch BaseInterface;
    virtual HRESULT get_FrameRate(double* pVal) = 0;
    virtual HRESULT get_OutputStreams(long* pVal) = 0;
    virtual HRESULT get_StreamLength(double* pVal) = 0;
    virtual HRESULT GetBitmapBits(double StreamTime, long* pBufferSize, unsigned char* pBuffer, long Width,
                                  long Height) = 0;
    virtual HRESULT put_CurrentStream(long newVal) = 0;
    virtual HRESULT put_Filename(BSTR newVal) = 0;
    // pVal: an AM_MEDIA_TYPE*.
    virtual HRESULT get_StreamMediaType(unsigned char* pVal) = 0;
    // pVal: a GUID*.
    virtual HRESULT get_StreamType(unsigned char* pVal) = 0;
    // pVal: an IVlMediaDetGraphCallback* or null.
    virtual HRESULT SetCallback(unsigned char* pVal) = 0;
    virtual HRESULT SetMainConceptFlag(long bFlag) = 0;
    // pVal: a GUID*, MEDIASUBTYPE_RGB24 or MEDIASUBTYPE_YUY2.
    virtual HRESULT SetSubtype(unsigned char* pVal) = 0;
    virtual HRESULT SetKeyFrameSeeking(long bEnable) = 0;
    virtual HRESULT GetSampleGrabber(ISampleGrabber** ppVal) = 0;
};
PLAT_INTERFACE_IID(IVlMediaDet, IID_IVlMediaDet)

// The caller's object that SetCallback takes: called with every graph the detector builds,
// right after the graph is made and the MPEG filters are added. Its result is not looked at.
struct IVlMediaDetGraphCallback {
    virtual HRESULT OnGraph(IGraphBuilder* graph) = 0;
};

// What the probe learns of a file.
struct MediaDetSummary {
    uint32_t length;  // whole milliseconds
    BOOL hasAudio;
    BOOL hasVideo;
    int32_t streamCount;  // hasVideo + hasAudio
    double frameRate;     // frames per second, 0 when unknown
    int32_t width;
    int32_t height;  // keeps its sign
    AM_MEDIA_TYPE videoType;
    AM_MEDIA_TYPE audioType;
};

// Takes a renderer's connection type into the summary: the first video and the first audio
// type are kept; a video type's picture size and frame rate come from a VIDEOINFOHEADER
// block of at least 88 bytes or a VIDEOINFOHEADER2 block of at least 112. Returns whether the
// type was taken.
bool TakeRendererType(MediaDetSummary& summary, const AM_MEDIA_TYPE& type);

// Byte counts of a picture: a 24-bit bitmap's rows rounded up to 4 bytes, and the packed
// 4:2:2 rule ((w + w mod 4) × h × 4) ÷ 2.
uint32_t Stride24(int32_t width);
uint32_t ImageBytes(int format, int32_t width, int32_t height);

// Writes a bottom-up bitmap file (14-byte file header, 40-byte header, the image) into a
// folder the user owns, never through a link. 0 written, 1 not written.
int WriteDebugBitmap(const char* path, const void* image, int32_t width, int32_t height, int bits);

HRESULT CreateVlMediaDet(REFIID riid, void** ppv);

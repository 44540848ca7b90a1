// Media graphs: media types, samples, pins, filters, the filter graph and its control,
// seeking and event interfaces, the filter mapper and the result codes of the media layer.
#pragma once

#include "platform/audio/mmsystem.h"
#include "platform/com/objidl.h"
#include "platform/imaging/dib.h"

typedef LONGLONG REFERENCE_TIME;
typedef double REFTIME;
typedef LONG_PTR OAEVENT;
typedef LONG_PTR OAHWND;
typedef long OAFilterState;
typedef DWORD_PTR HSEMAPHORE;
typedef DWORD_PTR HEVENT;

#define UNITS 10000000LL
#define MILLISECONDS 10000LL

// ---- Media type and format identifiers -------------------------------------------------
#define PLAT_FOURCC_GUID(name, fcc) \
    DEFINE_GUID(name, fcc, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71)

PLAT_FOURCC_GUID(MEDIATYPE_Video, 0x73646976);
PLAT_FOURCC_GUID(MEDIATYPE_Audio, 0x73647561);
PLAT_FOURCC_GUID(MEDIATYPE_Text, 0x73747874);
PLAT_FOURCC_GUID(MEDIATYPE_Interleaved, 0x73766169);
DEFINE_GUID(MEDIATYPE_Stream, 0xE436EB83, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DEFINE_GUID(MEDIATYPE_MPEG1SystemStream, 0xE436EB82, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DEFINE_GUID(MEDIATYPE_MPEG2_PES, 0xE06D8020, 0xDB46, 0x11CF, 0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA);
#define MEDIATYPE_NULL GUID_NULL
#define MEDIASUBTYPE_NULL GUID_NULL

DEFINE_GUID(MEDIASUBTYPE_None, 0xE436EB8E, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DEFINE_GUID(MEDIASUBTYPE_RGB8, 0xE436EB7A, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DEFINE_GUID(MEDIASUBTYPE_RGB565, 0xE436EB7B, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DEFINE_GUID(MEDIASUBTYPE_RGB555, 0xE436EB7C, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DEFINE_GUID(MEDIASUBTYPE_RGB24, 0xE436EB7D, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DEFINE_GUID(MEDIASUBTYPE_RGB32, 0xE436EB7E, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DEFINE_GUID(MEDIASUBTYPE_ARGB32, 0x773C9AC0, 0x3274, 0x11D0, 0xB7, 0x24, 0x00, 0xAA, 0x00, 0x6C, 0x1A, 0x01);
PLAT_FOURCC_GUID(MEDIASUBTYPE_YUY2, 0x32595559);
PLAT_FOURCC_GUID(MEDIASUBTYPE_UYVY, 0x59565955);
PLAT_FOURCC_GUID(MEDIASUBTYPE_YV12, 0x32315659);
PLAT_FOURCC_GUID(MEDIASUBTYPE_IYUV, 0x56555949);
PLAT_FOURCC_GUID(MEDIASUBTYPE_NV12, 0x3231564E);
PLAT_FOURCC_GUID(MEDIASUBTYPE_dvsd, 0x64737664);
PLAT_FOURCC_GUID(MEDIASUBTYPE_dvhd, 0x64687664);
PLAT_FOURCC_GUID(MEDIASUBTYPE_dvsl, 0x6C737664);
PLAT_FOURCC_GUID(MEDIASUBTYPE_dv25, 0x35327664);
PLAT_FOURCC_GUID(MEDIASUBTYPE_dv50, 0x30357664);
PLAT_FOURCC_GUID(MEDIASUBTYPE_H264, 0x34363248);
PLAT_FOURCC_GUID(MEDIASUBTYPE_AVC1, 0x31435641);
PLAT_FOURCC_GUID(MEDIASUBTYPE_HEVC, 0x43564548);
PLAT_FOURCC_GUID(MEDIASUBTYPE_MJPG, 0x47504A4D);
PLAT_FOURCC_GUID(MEDIASUBTYPE_WMV1, 0x31564D57);
PLAT_FOURCC_GUID(MEDIASUBTYPE_WMV2, 0x32564D57);
PLAT_FOURCC_GUID(MEDIASUBTYPE_WMV3, 0x33564D57);
PLAT_FOURCC_GUID(MEDIASUBTYPE_WVC1, 0x31435657);
PLAT_FOURCC_GUID(MEDIASUBTYPE_MP4V, 0x5634504D);
PLAT_FOURCC_GUID(MEDIASUBTYPE_PCM, 0x00000001);
PLAT_FOURCC_GUID(MEDIASUBTYPE_IEEE_FLOAT, 0x00000003);
PLAT_FOURCC_GUID(MEDIASUBTYPE_MP3, 0x00000055);
PLAT_FOURCC_GUID(MEDIASUBTYPE_MPEG_ADTS_AAC, 0x00001600);
PLAT_FOURCC_GUID(MEDIASUBTYPE_RAW_AAC1, 0x000000FF);
PLAT_FOURCC_GUID(MEDIASUBTYPE_WMAUDIO2, 0x00000161);
PLAT_FOURCC_GUID(MEDIASUBTYPE_FLAC, 0x0000F1AC);
DEFINE_GUID(MEDIASUBTYPE_MPEG1Packet, 0xE436EB80, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DEFINE_GUID(MEDIASUBTYPE_MPEG1Payload, 0xE436EB81, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DEFINE_GUID(MEDIASUBTYPE_MPEG1System, 0xE436EB84, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DEFINE_GUID(MEDIASUBTYPE_MPEG1VideoCD, 0xE436EB85, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DEFINE_GUID(MEDIASUBTYPE_MPEG1Video, 0xE436EB86, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DEFINE_GUID(MEDIASUBTYPE_MPEG1Audio, 0xE436EB87, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DEFINE_GUID(MEDIASUBTYPE_Avi, 0xE436EB88, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DEFINE_GUID(MEDIASUBTYPE_WAVE, 0xE436EB8B, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DEFINE_GUID(MEDIASUBTYPE_AIFF, 0xE436EB8D, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DEFINE_GUID(MEDIASUBTYPE_MPEG2_PROGRAM, 0xE06D8022, 0xDB46, 0x11CF, 0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA);
DEFINE_GUID(MEDIASUBTYPE_MPEG2_TRANSPORT, 0xE06D8023, 0xDB46, 0x11CF, 0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA);
DEFINE_GUID(MEDIASUBTYPE_MPEG2_VIDEO, 0xE06D8026, 0xDB46, 0x11CF, 0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA);
DEFINE_GUID(MEDIASUBTYPE_MPEG2_AUDIO, 0xE06D802B, 0xDB46, 0x11CF, 0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA);
DEFINE_GUID(MEDIASUBTYPE_DOLBY_AC3, 0xE06D802C, 0xDB46, 0x11CF, 0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA);
DEFINE_GUID(MEDIASUBTYPE_DVD_LPCM_AUDIO, 0xE06D8032, 0xDB46, 0x11CF, 0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA);
// Containers the file source opens that have no subtype of their own.
DEFINE_GUID(MEDIASUBTYPE_FFContainer, 0x5F4C6D20, 0x3B1E, 0x4C57, 0x9A, 0x62, 0x2E, 0x8D, 0x41, 0x70, 0xC3, 0x11);
// Compressed elementary streams without a subtype of their own (the codec id of the
// decoder library is in the format block, FORMAT_FFCodec).
DEFINE_GUID(MEDIASUBTYPE_FFCodec, 0x5F4C6D21, 0x3B1E, 0x4C57, 0x9A, 0x62, 0x2E, 0x8D, 0x41, 0x70, 0xC3, 0x11);

DEFINE_GUID(FORMAT_None, 0x0F6417D6, 0xC318, 0x11D0, 0xA4, 0x3F, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96);
DEFINE_GUID(FORMAT_VideoInfo, 0x05589F80, 0xC356, 0x11CE, 0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A);
DEFINE_GUID(FORMAT_WaveFormatEx, 0x05589F81, 0xC356, 0x11CE, 0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A);
DEFINE_GUID(FORMAT_MPEGVideo, 0x05589F82, 0xC356, 0x11CE, 0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A);
DEFINE_GUID(FORMAT_MPEGStreams, 0x05589F83, 0xC356, 0x11CE, 0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A);
DEFINE_GUID(FORMAT_DvInfo, 0x05589F84, 0xC356, 0x11CE, 0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A);
DEFINE_GUID(FORMAT_VideoInfo2, 0xF72A76A0, 0xEB0A, 0x11D0, 0xAC, 0xE4, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA);
DEFINE_GUID(FORMAT_MPEG2Video, 0xE06D80E3, 0xDB46, 0x11CF, 0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA);
// FFCODECINFO (platform/media/ffmpeg_types.h) followed by the codec's extra data.
DEFINE_GUID(FORMAT_FFCodec, 0x5F4C6D22, 0x3B1E, 0x4C57, 0x9A, 0x62, 0x2E, 0x8D, 0x41, 0x70, 0xC3, 0x11);

// ---- Result codes ---------------------------------------------------------------------------
#define VFW_E_INVALIDMEDIATYPE ((HRESULT)0x80040200L)
#define VFW_E_INVALIDSUBTYPE ((HRESULT)0x80040201L)
#define VFW_E_NEED_OWNER ((HRESULT)0x80040202L)
#define VFW_E_ENUM_OUT_OF_SYNC ((HRESULT)0x80040203L)
#define VFW_E_ALREADY_CONNECTED ((HRESULT)0x80040204L)
#define VFW_E_FILTER_ACTIVE ((HRESULT)0x80040205L)
#define VFW_E_NO_TYPES ((HRESULT)0x80040206L)
#define VFW_E_NO_ACCEPTABLE_TYPES ((HRESULT)0x80040207L)
#define VFW_E_INVALID_DIRECTION ((HRESULT)0x80040208L)
#define VFW_E_NOT_CONNECTED ((HRESULT)0x80040209L)
#define VFW_E_NO_PALETTE_AVAILABLE ((HRESULT)0x80040220L)
#define VFW_E_NO_ALLOCATOR ((HRESULT)0x8004020AL)
#define VFW_E_RUNTIME_ERROR ((HRESULT)0x8004020BL)
#define VFW_E_BUFFER_NOTSET ((HRESULT)0x8004020CL)
#define VFW_E_BUFFER_OVERFLOW ((HRESULT)0x8004020DL)
#define VFW_E_BADALIGN ((HRESULT)0x8004020EL)
#define VFW_E_ALREADY_COMMITTED ((HRESULT)0x8004020FL)
#define VFW_E_BUFFERS_OUTSTANDING ((HRESULT)0x80040210L)
#define VFW_E_NOT_COMMITTED ((HRESULT)0x80040211L)
#define VFW_E_SIZENOTSET ((HRESULT)0x80040212L)
#define VFW_E_NO_CLOCK ((HRESULT)0x80040213L)
#define VFW_E_NO_SINK ((HRESULT)0x80040214L)
#define VFW_E_NO_INTERFACE ((HRESULT)0x80040215L)
#define VFW_E_NOT_FOUND ((HRESULT)0x80040216L)
#define VFW_E_CANNOT_CONNECT ((HRESULT)0x80040217L)
#define VFW_E_CANNOT_RENDER ((HRESULT)0x80040218L)
#define VFW_E_CHANGING_FORMAT ((HRESULT)0x80040219L)
#define VFW_E_STATE_CHANGED ((HRESULT)0x80040223L)
#define VFW_E_NOT_STOPPED ((HRESULT)0x80040224L)
#define VFW_E_NOT_PAUSED ((HRESULT)0x80040225L)
#define VFW_E_NOT_RUNNING ((HRESULT)0x80040226L)
#define VFW_E_WRONG_STATE ((HRESULT)0x80040227L)
#define VFW_E_START_TIME_AFTER_END ((HRESULT)0x80040228L)
#define VFW_E_INVALID_RECT ((HRESULT)0x80040229L)
#define VFW_E_TYPE_NOT_ACCEPTED ((HRESULT)0x8004022AL)
#define VFW_E_SAMPLE_REJECTED ((HRESULT)0x8004022BL)
#define VFW_E_SAMPLE_REJECTED_EOS ((HRESULT)0x8004022CL)
#define VFW_E_DUPLICATE_NAME ((HRESULT)0x8004022DL)
#define VFW_S_DUPLICATE_NAME ((HRESULT)0x0004022DL)
#define VFW_E_TIMEOUT ((HRESULT)0x8004022EL)
#define VFW_E_INVALID_FILE_FORMAT ((HRESULT)0x8004022FL)
#define VFW_E_ENUM_OUT_OF_RANGE ((HRESULT)0x80040230L)
#define VFW_E_CIRCULAR_GRAPH ((HRESULT)0x80040231L)
#define VFW_E_NOT_ALLOWED_TO_SAVE ((HRESULT)0x80040232L)
#define VFW_E_TIME_ALREADY_PASSED ((HRESULT)0x80040233L)
#define VFW_E_ALREADY_CANCELLED ((HRESULT)0x80040234L)
#define VFW_E_CORRUPT_GRAPH_FILE ((HRESULT)0x80040235L)
#define VFW_E_ADVISE_ALREADY_SET ((HRESULT)0x80040236L)
#define VFW_S_STATE_INTERMEDIATE ((HRESULT)0x00040237L)
#define VFW_E_NO_ADVISE_SET ((HRESULT)0x80040239L)
#define VFW_E_UNKNOWN_FILE_TYPE ((HRESULT)0x80040240L)
#define VFW_E_CANNOT_LOAD_SOURCE_FILTER ((HRESULT)0x80040241L)
#define VFW_S_PARTIAL_RENDER ((HRESULT)0x00040242L)
#define VFW_E_FILE_TOO_SHORT ((HRESULT)0x80040243L)
#define VFW_E_INVALID_FILE_VERSION ((HRESULT)0x80040244L)
#define VFW_S_SOME_DATA_IGNORED ((HRESULT)0x00040245L)
#define VFW_S_CONNECTIONS_DEFERRED ((HRESULT)0x00040246L)
#define VFW_E_INVALID_CLSID ((HRESULT)0x80040247L)
#define VFW_E_INVALID_MEDIA_TYPE ((HRESULT)0x80040248L)
#define VFW_E_SAMPLE_TIME_NOT_SET ((HRESULT)0x80040249L)
#define VFW_S_RESOURCE_NOT_NEEDED ((HRESULT)0x00040250L)
#define VFW_E_MEDIA_TIME_NOT_SET ((HRESULT)0x80040251L)
#define VFW_E_NO_TIME_FORMAT_SET ((HRESULT)0x80040252L)
#define VFW_E_MONO_AUDIO_HW ((HRESULT)0x80040253L)
#define VFW_S_MEDIA_TYPE_IGNORED ((HRESULT)0x00040254L)
#define VFW_E_NO_DECOMPRESSOR ((HRESULT)0x80040255L)
#define VFW_E_NO_AUDIO_HARDWARE ((HRESULT)0x80040256L)
#define VFW_S_VIDEO_NOT_RENDERED ((HRESULT)0x00040257L)
#define VFW_S_AUDIO_NOT_RENDERED ((HRESULT)0x00040258L)
#define VFW_E_UNSUPPORTED_AUDIO ((HRESULT)0x8004025CL)
#define VFW_E_UNSUPPORTED_VIDEO ((HRESULT)0x8004025DL)
#define VFW_E_NOT_IN_GRAPH ((HRESULT)0x8004025FL)
#define VFW_S_ESTIMATED ((HRESULT)0x00040260L)
#define VFW_E_NO_TIME_FORMAT ((HRESULT)0x80040261L)
#define VFW_E_READ_ONLY ((HRESULT)0x80040262L)
#define VFW_E_BUFFER_UNDERFLOW ((HRESULT)0x80040264L)
#define VFW_E_UNSUPPORTED_STREAM ((HRESULT)0x80040265L)
#define VFW_E_NO_TRANSPORT ((HRESULT)0x80040266L)
#define VFW_S_STREAM_OFF ((HRESULT)0x00040267L)
#define VFW_S_CANT_CUE ((HRESULT)0x00040268L)
#define VFW_S_NO_STOP_TIME ((HRESULT)0x00040270L)
#define VFW_E_FRAME_STEP_UNSUPPORTED ((HRESULT)0x8004028EL)
#define VFW_E_BAD_KEY ((HRESULT)0x800403F2L)
#define VFW_S_NOPREVIEWPIN ((HRESULT)0x0004027EL)

// ---- Event codes ----------------------------------------------------------------------------
#define EC_COMPLETE 0x01
#define EC_USERABORT 0x02
#define EC_ERRORABORT 0x03
#define EC_TIME 0x04
#define EC_REPAINT 0x05
#define EC_STREAM_ERROR_STOPPED 0x06
#define EC_STREAM_ERROR_STILLPLAYING 0x07
#define EC_ERROR_STILLPLAYING 0x08
#define EC_PALETTE_CHANGED 0x09
#define EC_VIDEO_SIZE_CHANGED 0x0A
#define EC_QUALITY_CHANGE 0x0B
#define EC_SHUTTING_DOWN 0x0C
#define EC_CLOCK_CHANGED 0x0D
#define EC_PAUSED 0x0E
#define EC_OPENING_FILE 0x10
#define EC_BUFFERING_DATA 0x11
#define EC_FULLSCREEN_LOST 0x12
#define EC_ACTIVATE 0x13
#define EC_NEED_RESTART 0x14
#define EC_WINDOW_DESTROYED 0x15
#define EC_DISPLAY_CHANGED 0x16
#define EC_STARVATION 0x17
#define EC_NOTIFY_WINDOW 0x19
#define EC_LENGTH_CHANGED 0x1E
#define EC_DEVICE_LOST 0x1F
#define EC_STEP_COMPLETE 0x24
#define EC_CLOCK_UNSET 0x51
#define AM_MEDIAEVENT_NONOTIFY 0x01

// ---- Records -------------------------------------------------------------------------------
struct AM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    IUnknown* pUnk;
    ULONG cbFormat;
    BYTE* pbFormat;  // CoTaskMemAlloc'd
};
typedef AM_MEDIA_TYPE* PAM_MEDIA_TYPE;

struct VIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(VIDEOINFOHEADER) == 88);

struct VIDEOINFOHEADER2 {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    DWORD dwInterlaceFlags;
    DWORD dwCopyProtectFlags;
    DWORD dwPictAspectRatioX;
    DWORD dwPictAspectRatioY;
    DWORD dwControlFlags;
    DWORD dwReserved2;
    BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(VIDEOINFOHEADER2) == 112);

#define AMINTERLACE_IsInterlaced 0x00000001
#define AMINTERLACE_1FieldPerSample 0x00000002
#define AMINTERLACE_Field1First 0x00000004

// Both video headers give their bitmap header through this.
#define HEADER(pVideoInfo) (&(((VIDEOINFOHEADER*)(pVideoInfo))->bmiHeader))

enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };
#define MAX_PIN_NAME 128
#define MAX_FILTER_NAME 128

struct IBaseFilter;
struct IFilterGraph;
struct PIN_INFO {
    IBaseFilter* pFilter;  // counted
    PIN_DIRECTION dir;
    WCHAR achName[MAX_PIN_NAME];
};
struct FILTER_INFO {
    WCHAR achName[MAX_FILTER_NAME];
    IFilterGraph* pGraph;  // counted
};
enum FILTER_STATE { State_Stopped = 0, State_Paused = 1, State_Running = 2 };

struct ALLOCATOR_PROPERTIES {
    long cBuffers;
    long cbBuffer;
    long cbAlign;
    long cbPrefix;
};

// ---- Interface identifiers ----------------------------------------------------------------
#define PLAT_DS_GUID(name, l) DEFINE_GUID(name, l, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70)
PLAT_DS_GUID(IID_IPin, 0x56A86891);
PLAT_DS_GUID(IID_IEnumPins, 0x56A86892);
PLAT_DS_GUID(IID_IEnumFilters, 0x56A86893);
PLAT_DS_GUID(IID_IBaseFilter, 0x56A86895);
PLAT_DS_GUID(IID_IReferenceClock, 0x56A86897);
PLAT_DS_GUID(IID_IMediaFilter, 0x56A86899);
PLAT_DS_GUID(IID_IMediaSample, 0x56A8689A);
PLAT_DS_GUID(IID_IMemAllocator, 0x56A8689C);
PLAT_DS_GUID(IID_IMemInputPin, 0x56A8689D);
PLAT_DS_GUID(IID_IFilterGraph, 0x56A8689F);
PLAT_DS_GUID(IID_IMediaEventSink, 0x56A868A2);
PLAT_DS_GUID(IID_IFileSourceFilter, 0x56A868A6);
PLAT_DS_GUID(IID_IGraphBuilder, 0x56A868A9);
PLAT_DS_GUID(IID_IMediaControl, 0x56A868B1);
PLAT_DS_GUID(IID_IMediaPosition, 0x56A868B2);
PLAT_DS_GUID(IID_IBasicAudio, 0x56A868B3);
PLAT_DS_GUID(IID_IVideoWindow, 0x56A868B4);
PLAT_DS_GUID(IID_IBasicVideo, 0x56A868B5);
PLAT_DS_GUID(IID_IMediaEvent, 0x56A868B6);
PLAT_DS_GUID(IID_IMediaEventEx, 0x56A868C0);
DEFINE_GUID(IID_IEnumMediaTypes, 0x89C31040, 0x846B, 0x11CE, 0x97, 0xD3, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A);
DEFINE_GUID(IID_IMediaSeeking, 0x36B73880, 0xC2C8, 0x11CF, 0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60);
DEFINE_GUID(IID_IFilterGraph2, 0x36B73882, 0xC2C8, 0x11CF, 0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60);
DEFINE_GUID(IID_IMediaSample2, 0x36B73884, 0xC2C8, 0x11CF, 0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60);
DEFINE_GUID(IID_IVideoFrameStep, 0xE46A9787, 0x2B71, 0x444D, 0xA4, 0xB5, 0x1F, 0xAB, 0x7B, 0x70, 0x8D, 0x6A);
DEFINE_GUID(IID_IFilterMapper2, 0xB79BB0B0, 0x33C1, 0x11D1, 0xAB, 0xE1, 0x00, 0xA0, 0xC9, 0x05, 0xF3, 0x75);
DEFINE_GUID(IID_IAMFilterData, 0x97F7C4D4, 0x547B, 0x4A5F, 0x83, 0x32, 0x53, 0x64, 0x30, 0xAD, 0x2E, 0x4D);
DEFINE_GUID(IID_IAMGraphBuilderCallback, 0x4995F511, 0x9DDB, 0x4F12, 0xBD, 0x3B, 0xF0, 0x46, 0x11, 0x80, 0x7B, 0x79);
DEFINE_GUID(IID_IObjectWithSite, 0xFC4801A3, 0x2BA9, 0x11CF, 0xA2, 0x29, 0x00, 0xAA, 0x00, 0x3D, 0x73, 0x52);
DEFINE_GUID(IID_IAMovieSetup, 0xA3D8CEC0, 0x7E5A, 0x11CF, 0xBB, 0xC5, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x20);

// ---- Class identifiers ------------------------------------------------------------------------
DEFINE_GUID(CLSID_FilterGraph, 0xE436EBB3, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DEFINE_GUID(CLSID_FilterGraphNoThread, 0xE436EBB8, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DEFINE_GUID(CLSID_SystemClock, 0xE436EBB1, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DEFINE_GUID(CLSID_FilterMapper2, 0xCDA42200, 0xBD88, 0x11D0, 0xBD, 0x4E, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86);
DEFINE_GUID(CLSID_AsyncReader, 0xE436EBB5, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DEFINE_GUID(CLSID_VideoRenderer, 0x70E102B0, 0x5556, 0x11CE, 0x97, 0xC0, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A);
DEFINE_GUID(CLSID_VideoRendererDefault, 0x6BC1CFFA, 0x8FC1, 0x4261, 0xAC, 0x22, 0xCF, 0xB4, 0xCC, 0x38, 0xDB, 0x50);
DEFINE_GUID(CLSID_DSoundRender, 0x79376820, 0x07D0, 0x11CF, 0xA2, 0x4D, 0x00, 0x20, 0xAF, 0xD7, 0x97, 0x67);
DEFINE_GUID(CLSID_AudioRender, 0xE30629D1, 0x27E5, 0x11CE, 0x87, 0x5D, 0x00, 0x60, 0x8C, 0xB7, 0x80, 0x66);
DEFINE_GUID(CLSID_SmartTee, 0xCC58E280, 0x8AA1, 0x11D1, 0xB3, 0xF1, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5);
DEFINE_GUID(CLSID_Colour, 0x1643E180, 0x90F5, 0x11CE, 0x97, 0xD5, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A);
// The classes the file source reports for AVI and Windows Media files, the demultiplexers
// that open those files on the system the programs were written for.
DEFINE_GUID(CLSID_AviSplitter, 0x1B544C20, 0xFD0B, 0x11CE, 0x8C, 0x63, 0x00, 0xAA, 0x00, 0x44, 0xB5, 0x1E);
DEFINE_GUID(CLSID_WMAsfReader, 0x187463A0, 0x5BB7, 0x11D3, 0xAC, 0xBE, 0x00, 0x80, 0xC7, 0x5E, 0x24, 0x6E);
// The file source and decoders of this system, on FFmpeg's libraries.
DEFINE_GUID(CLSID_FFFileSource, 0x5F4C6D30, 0x3B1E, 0x4C57, 0x9A, 0x62, 0x2E, 0x8D, 0x41, 0x70, 0xC3, 0x11);
DEFINE_GUID(CLSID_FFVideoDecoder, 0x5F4C6D31, 0x3B1E, 0x4C57, 0x9A, 0x62, 0x2E, 0x8D, 0x41, 0x70, 0xC3, 0x11);
DEFINE_GUID(CLSID_FFAudioDecoder, 0x5F4C6D32, 0x3B1E, 0x4C57, 0x9A, 0x62, 0x2E, 0x8D, 0x41, 0x70, 0xC3, 0x11);

// ---- Interfaces -----------------------------------------------------------------------------
struct IPin;
struct IEnumMediaTypes;
struct IReferenceClock;

struct IEnumPins : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) = 0;
    virtual HRESULT Skip(ULONG cPins) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumPins** ppEnum) = 0;
};
PLAT_INTERFACE_IID(IEnumPins, IID_IEnumPins)

struct IEnumMediaTypes : IUnknown {
    typedef IUnknown BaseInterface;
    // Each type is allocated with CoTaskMemAlloc (DeleteMediaType frees it).
    virtual HRESULT Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) = 0;
    virtual HRESULT Skip(ULONG cMediaTypes) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumMediaTypes** ppEnum) = 0;
};
PLAT_INTERFACE_IID(IEnumMediaTypes, IID_IEnumMediaTypes)

struct IPin : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT ConnectedTo(IPin** pPin) = 0;
    virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT QueryPinInfo(PIN_INFO* pInfo) = 0;
    virtual HRESULT QueryDirection(PIN_DIRECTION* pPinDir) = 0;
    virtual HRESULT QueryId(LPWSTR* Id) = 0;
    virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT EnumMediaTypes(IEnumMediaTypes** ppEnum) = 0;
    virtual HRESULT QueryInternalConnections(IPin** apPin, ULONG* nPin) = 0;
    virtual HRESULT EndOfStream() = 0;
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;
    virtual HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) = 0;
};
PLAT_INTERFACE_IID(IPin, IID_IPin)

struct IReferenceClock : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT GetTime(REFERENCE_TIME* pTime) = 0;
    virtual HRESULT AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                               DWORD_PTR* pdwAdviseCookie) = 0;
    virtual HRESULT AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                                   HSEMAPHORE hSemaphore, DWORD_PTR* pdwAdviseCookie) = 0;
    virtual HRESULT Unadvise(DWORD_PTR dwAdviseCookie) = 0;
};
PLAT_INTERFACE_IID(IReferenceClock, IID_IReferenceClock)

struct IMediaFilter : IPersist {
    typedef IPersist BaseInterface;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Run(REFERENCE_TIME tStart) = 0;
    virtual HRESULT GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) = 0;
    virtual HRESULT SetSyncSource(IReferenceClock* pClock) = 0;
    virtual HRESULT GetSyncSource(IReferenceClock** pClock) = 0;
};
PLAT_INTERFACE_IID(IMediaFilter, IID_IMediaFilter)

struct IBaseFilter : IMediaFilter {
    typedef IMediaFilter BaseInterface;
    virtual HRESULT EnumPins(IEnumPins** ppEnum) = 0;
    virtual HRESULT FindPin(LPCWSTR Id, IPin** ppPin) = 0;
    virtual HRESULT QueryFilterInfo(FILTER_INFO* pInfo) = 0;
    virtual HRESULT JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) = 0;
    virtual HRESULT QueryVendorInfo(LPWSTR* pVendorInfo) = 0;
};
PLAT_INTERFACE_IID(IBaseFilter, IID_IBaseFilter)

struct IEnumFilters : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT Next(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched) = 0;
    virtual HRESULT Skip(ULONG cFilters) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumFilters** ppEnum) = 0;
};
PLAT_INTERFACE_IID(IEnumFilters, IID_IEnumFilters)

struct IMediaSample : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT GetPointer(BYTE** ppBuffer) = 0;
    virtual long GetSize() = 0;
    virtual HRESULT GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) = 0;
    virtual HRESULT SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) = 0;
    virtual HRESULT IsSyncPoint() = 0;
    virtual HRESULT SetSyncPoint(BOOL bIsSyncPoint) = 0;
    virtual HRESULT IsPreroll() = 0;
    virtual HRESULT SetPreroll(BOOL bIsPreroll) = 0;
    virtual long GetActualDataLength() = 0;
    virtual HRESULT SetActualDataLength(long lLen) = 0;
    // S_FALSE when the type did not change; otherwise a CoTaskMemAlloc'd copy.
    virtual HRESULT GetMediaType(AM_MEDIA_TYPE** ppMediaType) = 0;
    virtual HRESULT SetMediaType(AM_MEDIA_TYPE* pMediaType) = 0;
    virtual HRESULT IsDiscontinuity() = 0;
    virtual HRESULT SetDiscontinuity(BOOL bDiscontinuity) = 0;
    virtual HRESULT GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) = 0;
    virtual HRESULT SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) = 0;
};
PLAT_INTERFACE_IID(IMediaSample, IID_IMediaSample)

#define AM_GBF_PREVFRAMESKIPPED 1
#define AM_GBF_NOTASYNCPOINT 2
#define AM_GBF_NOWAIT 4

struct IMemAllocator : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) = 0;
    virtual HRESULT GetProperties(ALLOCATOR_PROPERTIES* pProps) = 0;
    virtual HRESULT Commit() = 0;
    virtual HRESULT Decommit() = 0;
    virtual HRESULT GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime,
                              REFERENCE_TIME* pEndTime, DWORD dwFlags) = 0;
    virtual HRESULT ReleaseBuffer(IMediaSample* pBuffer) = 0;
};
PLAT_INTERFACE_IID(IMemAllocator, IID_IMemAllocator)

struct IMemInputPin : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT GetAllocator(IMemAllocator** ppAllocator) = 0;
    virtual HRESULT NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) = 0;
    virtual HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) = 0;
    virtual HRESULT Receive(IMediaSample* pSample) = 0;
    virtual HRESULT ReceiveMultiple(IMediaSample** pSamples, long nSamples, long* nSamplesProcessed) = 0;
    virtual HRESULT ReceiveCanBlock() = 0;
};
PLAT_INTERFACE_IID(IMemInputPin, IID_IMemInputPin)

struct IFilterGraph : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT AddFilter(IBaseFilter* pFilter, LPCWSTR pName) = 0;
    virtual HRESULT RemoveFilter(IBaseFilter* pFilter) = 0;
    virtual HRESULT EnumFilters(IEnumFilters** ppEnum) = 0;
    virtual HRESULT FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) = 0;
    virtual HRESULT ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT Reconnect(IPin* ppin) = 0;
    virtual HRESULT Disconnect(IPin* ppin) = 0;
    virtual HRESULT SetDefaultSyncSource() = 0;
};
PLAT_INTERFACE_IID(IFilterGraph, IID_IFilterGraph)

struct IGraphBuilder : IFilterGraph {
    typedef IFilterGraph BaseInterface;
    virtual HRESULT Connect(IPin* ppinOut, IPin* ppinIn) = 0;
    virtual HRESULT Render(IPin* ppinOut) = 0;
    virtual HRESULT RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) = 0;
    virtual HRESULT AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName,
                                    IBaseFilter** ppFilter) = 0;
    virtual HRESULT SetLogFile(DWORD_PTR hFile) = 0;
    virtual HRESULT Abort() = 0;
    virtual HRESULT ShouldOperationContinue() = 0;
};
PLAT_INTERFACE_IID(IGraphBuilder, IID_IGraphBuilder)

#define AM_RENDEREX_RENDERTOEXISTINGRENDERERS 0x01
struct IFilterGraph2 : IGraphBuilder {
    typedef IGraphBuilder BaseInterface;
    virtual HRESULT AddSourceFilterForMoniker(IMoniker* pMoniker, IBindCtx* pCtx, LPCWSTR lpcwstrFilterName,
                                              IBaseFilter** ppFilter) = 0;
    virtual HRESULT ReconnectEx(IPin* ppin, const AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT RenderEx(IPin* pPinOut, DWORD dwFlags, DWORD* pvContext) = 0;
};
PLAT_INTERFACE_IID(IFilterGraph2, IID_IFilterGraph2)

struct IFileSourceFilter : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) = 0;
};
PLAT_INTERFACE_IID(IFileSourceFilter, IID_IFileSourceFilter)

struct IMediaEventSink : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT Notify(long EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) = 0;
};
PLAT_INTERFACE_IID(IMediaEventSink, IID_IMediaEventSink)

// Seeking.
DEFINE_GUID(TIME_FORMAT_NONE, 0x00000000, 0x0000, 0x0000, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00);
DEFINE_GUID(TIME_FORMAT_FRAME, 0x7B785570, 0x8C82, 0x11CF, 0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6);
DEFINE_GUID(TIME_FORMAT_BYTE, 0x7B785571, 0x8C82, 0x11CF, 0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6);
DEFINE_GUID(TIME_FORMAT_SAMPLE, 0x7B785572, 0x8C82, 0x11CF, 0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6);
DEFINE_GUID(TIME_FORMAT_FIELD, 0x7B785573, 0x8C82, 0x11CF, 0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6);
DEFINE_GUID(TIME_FORMAT_MEDIA_TIME, 0x7B785574, 0x8C82, 0x11CF, 0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6);

enum AM_SEEKING_SEEKING_FLAGS {
    AM_SEEKING_NoPositioning = 0,
    AM_SEEKING_AbsolutePositioning = 0x1,
    AM_SEEKING_RelativePositioning = 0x2,
    AM_SEEKING_IncrementalPositioning = 0x3,
    AM_SEEKING_PositioningBitsMask = 0x3,
    AM_SEEKING_SeekToKeyFrame = 0x4,
    AM_SEEKING_ReturnTime = 0x8,
    AM_SEEKING_Segment = 0x10,
    AM_SEEKING_NoFlush = 0x20
};
enum AM_SEEKING_SEEKING_CAPABILITIES {
    AM_SEEKING_CanSeekAbsolute = 0x1,
    AM_SEEKING_CanSeekForwards = 0x2,
    AM_SEEKING_CanSeekBackwards = 0x4,
    AM_SEEKING_CanGetCurrentPos = 0x8,
    AM_SEEKING_CanGetStopPos = 0x10,
    AM_SEEKING_CanGetDuration = 0x20,
    AM_SEEKING_CanPlayBackwards = 0x40,
    AM_SEEKING_CanDoSegments = 0x80,
    AM_SEEKING_Source = 0x100
};

struct IMediaSeeking : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT GetCapabilities(DWORD* pCapabilities) = 0;
    virtual HRESULT CheckCapabilities(DWORD* pCapabilities) = 0;
    virtual HRESULT IsFormatSupported(const GUID* pFormat) = 0;
    virtual HRESULT QueryPreferredFormat(GUID* pFormat) = 0;
    virtual HRESULT GetTimeFormat(GUID* pFormat) = 0;
    virtual HRESULT IsUsingTimeFormat(const GUID* pFormat) = 0;
    virtual HRESULT SetTimeFormat(const GUID* pFormat) = 0;
    virtual HRESULT GetDuration(LONGLONG* pDuration) = 0;
    virtual HRESULT GetStopPosition(LONGLONG* pStop) = 0;
    virtual HRESULT GetCurrentPosition(LONGLONG* pCurrent) = 0;
    virtual HRESULT ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                      const GUID* pSourceFormat) = 0;
    virtual HRESULT SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                 DWORD dwStopFlags) = 0;
    virtual HRESULT GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) = 0;
    virtual HRESULT GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) = 0;
    virtual HRESULT SetRate(double dRate) = 0;
    virtual HRESULT GetRate(double* pdRate) = 0;
    virtual HRESULT GetPreroll(LONGLONG* pllPreroll) = 0;
};
PLAT_INTERFACE_IID(IMediaSeeking, IID_IMediaSeeking)

// Automation interfaces of the graph (dual in the system; their IDispatch part answers
// E_NOTIMPL here).
struct IMediaControl : IDispatch {
    typedef IDispatch BaseInterface;
    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT GetState(LONG msTimeout, OAFilterState* pfs) = 0;
    virtual HRESULT RenderFile(BSTR strFilename) = 0;
    virtual HRESULT AddSourceFilter(BSTR strFilename, IDispatch** ppUnk) = 0;
    virtual HRESULT get_FilterCollection(IDispatch** ppUnk) = 0;
    virtual HRESULT get_RegFilterCollection(IDispatch** ppUnk) = 0;
    virtual HRESULT StopWhenReady() = 0;
};
PLAT_INTERFACE_IID(IMediaControl, IID_IMediaControl)

struct IMediaEvent : IDispatch {
    typedef IDispatch BaseInterface;
    virtual HRESULT GetEventHandle(OAEVENT* hEvent) = 0;
    virtual HRESULT GetEvent(long* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, long msTimeout) = 0;
    virtual HRESULT WaitForCompletion(long msTimeout, long* pEvCode) = 0;
    virtual HRESULT CancelDefaultHandling(long lEvCode) = 0;
    virtual HRESULT RestoreDefaultHandling(long lEvCode) = 0;
    virtual HRESULT FreeEventParams(long lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) = 0;
};
PLAT_INTERFACE_IID(IMediaEvent, IID_IMediaEvent)

struct IMediaEventEx : IMediaEvent {
    typedef IMediaEvent BaseInterface;
    virtual HRESULT SetNotifyWindow(OAHWND hwnd, long lMsg, LONG_PTR lInstanceData) = 0;
    virtual HRESULT SetNotifyFlags(long lNoNotifyFlags) = 0;
    virtual HRESULT GetNotifyFlags(long* lplNoNotifyFlags) = 0;
};
PLAT_INTERFACE_IID(IMediaEventEx, IID_IMediaEventEx)

struct IBasicAudio : IDispatch {
    typedef IDispatch BaseInterface;
    virtual HRESULT put_Volume(long lVolume) = 0;  // -10000 (silence) .. 0 in 1/100 dB
    virtual HRESULT get_Volume(long* plVolume) = 0;
    virtual HRESULT put_Balance(long lBalance) = 0;
    virtual HRESULT get_Balance(long* plBalance) = 0;
};
PLAT_INTERFACE_IID(IBasicAudio, IID_IBasicAudio)

#define OATRUE (-1)
#define OAFALSE (0)

struct IVideoWindow : IDispatch {
    typedef IDispatch BaseInterface;
    virtual HRESULT put_Caption(BSTR strCaption) = 0;
    virtual HRESULT get_Caption(BSTR* strCaption) = 0;
    virtual HRESULT put_WindowStyle(long WindowStyle) = 0;
    virtual HRESULT get_WindowStyle(long* WindowStyle) = 0;
    virtual HRESULT put_WindowStyleEx(long WindowStyleEx) = 0;
    virtual HRESULT get_WindowStyleEx(long* WindowStyleEx) = 0;
    virtual HRESULT put_AutoShow(long AutoShow) = 0;
    virtual HRESULT get_AutoShow(long* AutoShow) = 0;
    virtual HRESULT put_WindowState(long WindowState) = 0;
    virtual HRESULT get_WindowState(long* WindowState) = 0;
    virtual HRESULT put_BackgroundPalette(long pBackgroundPalette) = 0;
    virtual HRESULT get_BackgroundPalette(long* pBackgroundPalette) = 0;
    virtual HRESULT put_Visible(long Visible) = 0;
    virtual HRESULT get_Visible(long* pVisible) = 0;
    virtual HRESULT put_Left(long Left) = 0;
    virtual HRESULT get_Left(long* pLeft) = 0;
    virtual HRESULT put_Width(long Width) = 0;
    virtual HRESULT get_Width(long* pWidth) = 0;
    virtual HRESULT put_Top(long Top) = 0;
    virtual HRESULT get_Top(long* pTop) = 0;
    virtual HRESULT put_Height(long Height) = 0;
    virtual HRESULT get_Height(long* pHeight) = 0;
    virtual HRESULT put_Owner(OAHWND Owner) = 0;
    virtual HRESULT get_Owner(OAHWND* Owner) = 0;
    virtual HRESULT put_MessageDrain(OAHWND Drain) = 0;
    virtual HRESULT get_MessageDrain(OAHWND* Drain) = 0;
    virtual HRESULT get_BorderColor(long* Color) = 0;
    virtual HRESULT put_BorderColor(long Color) = 0;
    virtual HRESULT get_FullScreenMode(long* FullScreenMode) = 0;
    virtual HRESULT put_FullScreenMode(long FullScreenMode) = 0;
    virtual HRESULT SetWindowForeground(long Focus) = 0;
    virtual HRESULT NotifyOwnerMessage(OAHWND hwnd, long uMsg, LONG_PTR wParam, LONG_PTR lParam) = 0;
    virtual HRESULT SetWindowPosition(long Left, long Top, long Width, long Height) = 0;
    virtual HRESULT GetWindowPosition(long* pLeft, long* pTop, long* pWidth, long* pHeight) = 0;
    virtual HRESULT GetMinIdealImageSize(long* pWidth, long* pHeight) = 0;
    virtual HRESULT GetMaxIdealImageSize(long* pWidth, long* pHeight) = 0;
    virtual HRESULT GetRestorePosition(long* pLeft, long* pTop, long* pWidth, long* pHeight) = 0;
    virtual HRESULT HideCursor(long HideCursor) = 0;
    virtual HRESULT IsCursorHidden(long* CursorHidden) = 0;
};
PLAT_INTERFACE_IID(IVideoWindow, IID_IVideoWindow)

struct IBasicVideo : IDispatch {
    typedef IDispatch BaseInterface;
    virtual HRESULT get_AvgTimePerFrame(REFTIME* pAvgTimePerFrame) = 0;
    virtual HRESULT get_BitRate(long* pBitRate) = 0;
    virtual HRESULT get_BitErrorRate(long* pBitErrorRate) = 0;
    virtual HRESULT get_VideoWidth(long* pVideoWidth) = 0;
    virtual HRESULT get_VideoHeight(long* pVideoHeight) = 0;
    virtual HRESULT put_SourceLeft(long SourceLeft) = 0;
    virtual HRESULT get_SourceLeft(long* pSourceLeft) = 0;
    virtual HRESULT put_SourceWidth(long SourceWidth) = 0;
    virtual HRESULT get_SourceWidth(long* pSourceWidth) = 0;
    virtual HRESULT put_SourceTop(long SourceTop) = 0;
    virtual HRESULT get_SourceTop(long* pSourceTop) = 0;
    virtual HRESULT put_SourceHeight(long SourceHeight) = 0;
    virtual HRESULT get_SourceHeight(long* pSourceHeight) = 0;
    virtual HRESULT put_DestinationLeft(long DestinationLeft) = 0;
    virtual HRESULT get_DestinationLeft(long* pDestinationLeft) = 0;
    virtual HRESULT put_DestinationWidth(long DestinationWidth) = 0;
    virtual HRESULT get_DestinationWidth(long* pDestinationWidth) = 0;
    virtual HRESULT put_DestinationTop(long DestinationTop) = 0;
    virtual HRESULT get_DestinationTop(long* pDestinationTop) = 0;
    virtual HRESULT put_DestinationHeight(long DestinationHeight) = 0;
    virtual HRESULT get_DestinationHeight(long* pDestinationHeight) = 0;
    virtual HRESULT SetSourcePosition(long Left, long Top, long Width, long Height) = 0;
    virtual HRESULT GetSourcePosition(long* pLeft, long* pTop, long* pWidth, long* pHeight) = 0;
    virtual HRESULT SetDefaultSourcePosition() = 0;
    virtual HRESULT SetDestinationPosition(long Left, long Top, long Width, long Height) = 0;
    virtual HRESULT GetDestinationPosition(long* pLeft, long* pTop, long* pWidth, long* pHeight) = 0;
    virtual HRESULT SetDefaultDestinationPosition() = 0;
    virtual HRESULT GetVideoSize(long* pWidth, long* pHeight) = 0;
    virtual HRESULT GetVideoPaletteEntries(long StartIndex, long Entries, long* pRetrieved, long* pPalette) = 0;
    virtual HRESULT GetCurrentImage(long* pBufferSize, long* pDIBImage) = 0;
    virtual HRESULT IsUsingDefaultSource() = 0;
    virtual HRESULT IsUsingDefaultDestination() = 0;
};
PLAT_INTERFACE_IID(IBasicVideo, IID_IBasicVideo)

struct IVideoFrameStep : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT Step(DWORD dwFrames, IUnknown* pStepObject) = 0;
    virtual HRESULT CanStep(long bMultiple, IUnknown* pStepObject) = 0;
    virtual HRESULT CancelStep() = 0;
};
PLAT_INTERFACE_IID(IVideoFrameStep, IID_IVideoFrameStep)

struct IObjectWithSite : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT SetSite(IUnknown* pUnkSite) = 0;
    virtual HRESULT GetSite(REFIID riid, void** ppvSite) = 0;
};
PLAT_INTERFACE_IID(IObjectWithSite, IID_IObjectWithSite)

// Asked by the graph before it adds a filter during intelligent connect: a failure from
// SelectedFilter skips the candidate, a failure from CreatedFilter discards it.
struct IAMGraphBuilderCallback : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT SelectedFilter(IMoniker* pMon) = 0;
    virtual HRESULT CreatedFilter(IBaseFilter* pFil) = 0;
};
PLAT_INTERFACE_IID(IAMGraphBuilderCallback, IID_IAMGraphBuilderCallback)

// ---- Filter registration --------------------------------------------------------------------
#define MERIT_PREFERRED 0x800000
#define MERIT_NORMAL 0x600000
#define MERIT_UNLIKELY 0x400000
#define MERIT_DO_NOT_USE 0x200000
#define MERIT_SW_COMPRESSOR 0x100000
#define MERIT_HW_COMPRESSOR 0x100050

#define REG_PINFLAG_B_ZERO 0x1
#define REG_PINFLAG_B_RENDERER 0x2
#define REG_PINFLAG_B_MANY 0x4
#define REG_PINFLAG_B_OUTPUT 0x8

struct REGPINTYPES {
    const CLSID* clsMajorType;
    const CLSID* clsMinorType;
};
struct REGPINMEDIUM {
    CLSID clsMedium;
    DWORD dw1;
    DWORD dw2;
};
struct REGFILTERPINS {
    LPWSTR strName;
    BOOL bRendered;
    BOOL bOutput;
    BOOL bZero;
    BOOL bMany;
    const CLSID* clsConnectsToFilter;
    const WCHAR* strConnectsToPin;
    UINT nMediaTypes;
    const REGPINTYPES* lpMediaType;
};
struct REGFILTERPINS2 {
    DWORD dwFlags;
    UINT cInstances;
    UINT nMediaTypes;
    const REGPINTYPES* lpMediaType;
    UINT nMediums;
    const REGPINMEDIUM* lpMedium;
    const CLSID* clsPinCategory;
};
struct REGFILTER2 {
    DWORD dwVersion;  // 1: rgPins, 2: rgPins2
    DWORD dwMerit;
    union {
        struct {
            ULONG cPins;
            const REGFILTERPINS* rgPins;
        };
        struct {
            ULONG cPins2;
            const REGFILTERPINS2* rgPins2;
        };
    };
};

struct IFilterMapper2 : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT CreateCategory(REFCLSID clsidCategory, DWORD dwCategoryMerit, LPCWSTR Description) = 0;
    virtual HRESULT UnregisterFilter(const CLSID* pclsidCategory, LPCOLESTR szInstance, REFCLSID Filter) = 0;
    virtual HRESULT RegisterFilter(REFCLSID clsidFilter, LPCWSTR Name, IMoniker** ppMoniker,
                                   const CLSID* pclsidCategory, LPCOLESTR szInstance, const REGFILTER2* prf2) = 0;
    // Filters of the legacy filter category in merit order, best first.
    virtual HRESULT EnumMatchingFilters(IEnumMoniker** ppEnum, DWORD dwFlags, BOOL bExactMatch, DWORD dwMerit,
                                        BOOL bInputNeeded, DWORD cInputTypes, const GUID* pInputTypes,
                                        const REGPINMEDIUM* pMedIn, const CLSID* pPinCategoryIn, BOOL bRender,
                                        BOOL bOutputNeeded, DWORD cOutputTypes, const GUID* pOutputTypes,
                                        const REGPINMEDIUM* pMedOut, const CLSID* pPinCategoryOut) = 0;
};
PLAT_INTERFACE_IID(IFilterMapper2, IID_IFilterMapper2)

struct IAMFilterData : IUnknown {
    typedef IUnknown BaseInterface;
    // *prgbRegFilter2 receives one CoTaskMemAlloc'd block that starts with a REGFILTER2*
    // pointing into the same block.
    virtual HRESULT ParseFilterData(BYTE* rgbFilterData, ULONG cb, BYTE** prgbRegFilter2) = 0;
    virtual HRESULT CreateFilterData(REGFILTER2* prf2, BYTE** prgbFilterData, ULONG* pcb) = 0;
};
PLAT_INTERFACE_IID(IAMFilterData, IID_IAMFilterData)

// ---- Media type helpers ---------------------------------------------------------------------
void FreeMediaType(AM_MEDIA_TYPE& mt);
void DeleteMediaType(AM_MEDIA_TYPE* pmt);
HRESULT CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource);
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* pSrc);

// mpegencoder: the exported encoder classes. Callers construct them in their own memory
// (on the stack or as members), set them, run them and destroy them; every run returns a
// tag_ENCODE_ERR. Each object keeps the state of its runs to itself: objects in one process
// may run at the same time on different threads (one run at a time per object); state shared
// by the process would let one run's cancel or error reach another.
#pragma once

#include "platform/base/types.h"

#define MPEGENCODER_API __attribute__((visibility("default")))

struct IAMTimeline;
class CMediaGrab;
namespace mpegenc {
struct MpegVideoParam;
struct MpegAudioParam;
struct MuxParams;
struct EngineContext;
struct EncoderAccess;  // encoder/api/encoder_access.h
}  // namespace mpegenc

enum tag_VIDEO_FORMAT : int {
    VIDEO_FORMAT_720x480 = 0,   // MPEG-2, DVD-Video 525 lines
    VIDEO_FORMAT_720x576 = 1,   // MPEG-2, DVD-Video 625 lines
    VIDEO_FORMAT_704x480 = 2,
    VIDEO_FORMAT_704x576 = 3,
    VIDEO_FORMAT_352x480 = 4,
    VIDEO_FORMAT_352x576 = 5,
    VIDEO_FORMAT_352x480_2 = 6,
    VIDEO_FORMAT_352x576_2 = 7,
    VIDEO_FORMAT_352x240_MPEG2 = 8,
    VIDEO_FORMAT_352x288_MPEG2 = 9,
    VIDEO_FORMAT_SVCD_480x480 = 10,
    VIDEO_FORMAT_SVCD_480x576 = 11,
    VIDEO_FORMAT_VCD_352x240 = 12,
    VIDEO_FORMAT_VCD_352x288 = 13,
};

enum tag_AUDIO_FORMAT : int {
    AUDIO_FORMAT_48000 = 0,
    AUDIO_FORMAT_44100 = 1,
    AUDIO_FORMAT_44100_2 = 2,
};

enum tag_SYSTEM_FORMAT : int {
    SYSTEM_FORMAT_DVD = 0,
    SYSTEM_FORMAT_SVCD = 1,
    SYSTEM_FORMAT_VCD = 2,
};

enum tag_STILL_FORMAT : int {
    STILL_FORMAT_0 = 0,  // no encoding
    STILL_FORMAT_1 = 1,  // no encoding
    STILL_FORMAT_SVCD_525 = 2,
    STILL_FORMAT_SVCD_625 = 3,
    STILL_FORMAT_VCD_525 = 4,
    STILL_FORMAT_VCD_625 = 5,
};

enum tag_ENCODE_ERR : int {
    ENCODE_ERR_NONE = 0,
    ENCODE_ERR_CANCELLED = 1,
    ENCODE_ERR_OUT_OF_MEMORY = 2,
    ENCODE_ERR_FILE = 3,
    ENCODE_ERR_ENGINE = 4,
    ENCODE_ERR_DIRECTSHOW = 5,
    ENCODE_ERR_NO_VIDEO = 6,
    ENCODE_ERR_NO_AUDIO = 7,
};

enum tag_RATE_MODE : int {
    RATE_MODE_CBR = 0,
    RATE_MODE_CBR_2PASS = 1,
    RATE_MODE_VBR = 2,
    RATE_MODE_VBR_2PASS = 3,
};

enum tag_VIDEO_QUALITY : int {
    VIDEO_QUALITY_NEAR = 0,  // B pictures search the nearer reference only
    VIDEO_QUALITY_BOTH = 1,  // both references and their average
};

enum tag_FIELD_ORDER : int {
    FIELD_ORDER_BOTTOM_FIRST = 0,
    FIELD_ORDER_TOP_FIRST = 1,
};

enum tag_ASPECT_RATIO : int {
    ASPECT_RATIO_SQUARE = 1,
    ASPECT_RATIO_4_3 = 2,
    ASPECT_RATIO_16_9 = 3,
    ASPECT_RATIO_221_1 = 4,
};

enum tag_PULL_DOWN : int {
    PULL_DOWN_NONE = 0,
    PULL_DOWN_1 = 1,
    PULL_DOWN_2 = 2,
};

enum tag_STRECTH_MODE : int {
    STRECTH_MODE_STRETCH = 0,
    STRECTH_MODE_CENTER = 1,
    STRECTH_MODE_FIT = 2,
    STRECTH_MODE_FILL = 3,
};

// The caller's progress callback: percent 0..100 and the user value; 0 asks the run to stop.
typedef int (*ENCODE_PROGRESS_CALLBACK)(int percent, void* user);

class MPEGENCODER_API CMpegVideoEncoder {
public:
    explicit CMpegVideoEncoder(tag_VIDEO_FORMAT format);
    virtual ~CMpegVideoEncoder();

    void SetWidth(int width);
    int GetWidth();
    void SetHeight(int height);
    int GetHeight();
    void SetDispWidth(int width);
    int GetDispWidth();
    void SetDispHeight(int height);
    int GetDispHeight();
    void SetRateMode(tag_RATE_MODE mode);
    tag_RATE_MODE GetRateMode();
    void SetBitRate(double bitsPerSecond);
    double GetBitRate();
    void SetVideoQuality(tag_VIDEO_QUALITY quality);
    tag_VIDEO_QUALITY GetVideoQuality();
    void SetFieldOrder(tag_FIELD_ORDER order);
    tag_FIELD_ORDER GetFieldOrder();
    void SetAspectRatio(tag_ASPECT_RATIO aspect);
    tag_ASPECT_RATIO GetAspectRatio();
    void SetPulldown(tag_PULL_DOWN pulldown);
    tag_PULL_DOWN GetPulldown();
    void SetVBVBufferSize(int size);
    int GetVBVBufferSize();
    void SetAntiFlicker(int on);
    int GetAntiFlicker();
    void SetDeinterlace(int on);
    int GetDeinterlace();
    void SetStretchMode(tag_STRECTH_MODE mode);
    tag_STRECTH_MODE GetStretchMode();
    void SetGopStruct(int n, int m);
    void GetGopStruct(int* n, int* m);
    // The shape of one pixel of the frames the source delivers (width : height; 1 : 1 until
    // set). The stretch places the source by its displayed shape, so a source of non-square
    // pixels (a 16:9 DVD or DV picture of 720 x 480) keeps its shape on the disc.
    void SetSourcePixelAspect(int width, int height);
    void GetSourcePixelAspect(int* width, int* height);
    LONG GetDirectShowErr();

    tag_ENCODE_ERR Encode(const wchar_t* source, const wchar_t* output,
                          ENCODE_PROGRESS_CALLBACK callback, void* user);
    tag_ENCODE_ERR Encode(IAMTimeline* timeline, const wchar_t* output,
                          ENCODE_PROGRESS_CALLBACK callback, void* user);

    // The display area the stretch places the source in, in units of the source's pixels:
    // the displayed shape of the coded picture (its aspect ratio over the coded height; the
    // display size for square samples and MPEG-1), widened or narrowed by the source's pixel
    // shape (the width rounded; the height is the display height).
    void GetPlacementArea(int* width, int* height);

    // Engine hooks.
    int VideoFunc(unsigned frame, unsigned* stride, unsigned char** data);
    int ExchangeFunc(unsigned frame, unsigned char* planes[3]);
    void ProgressFunc(const wchar_t* text, int percent);

private:
    CMpegVideoEncoder(const CMpegVideoEncoder&) = delete;
    CMpegVideoEncoder& operator=(const CMpegVideoEncoder&) = delete;
    friend struct mpegenc::EncoderAccess;

    mpegenc::EngineContext* m_engine;  // the state of this encoder's runs
    int m_format;
    mpegenc::MpegVideoParam* m_param;
    CMediaGrab* m_grab;
    unsigned char* m_frameBuffer;
    unsigned char* m_frameAlloc;
    int m_width;
    int m_height;
    int m_dispWidth;
    int m_dispHeight;
    tag_RATE_MODE m_rateMode;
    tag_VIDEO_QUALITY m_quality;
    tag_FIELD_ORDER m_fieldOrder;
    double m_bitRate;
    int m_gopM;
    int m_gopN;
    int m_vbvBufferSize;
    int m_antiFlicker;
    int m_deinterlace;
    tag_ASPECT_RATIO m_aspect;
    tag_PULL_DOWN m_pulldown;
    tag_STRECTH_MODE m_stretch;
    ENCODE_PROGRESS_CALLBACK m_callback;
    void* m_user;
    LONG m_dsErr;
    int m_sourcePixelWidth;
    int m_sourcePixelHeight;
};

class MPEGENCODER_API CMpegAudioEncoder {
public:
    explicit CMpegAudioEncoder(tag_AUDIO_FORMAT format);
    virtual ~CMpegAudioEncoder();

    LONG GetDirectShowErr();
    tag_ENCODE_ERR Encode(const wchar_t* source, const wchar_t* output,
                          ENCODE_PROGRESS_CALLBACK callback, void* user);
    tag_ENCODE_ERR Encode(IAMTimeline* timeline, const wchar_t* output,
                          ENCODE_PROGRESS_CALLBACK callback, void* user);

    int AudioFunc(unsigned first, unsigned* samples, unsigned* bytes, unsigned char** data);
    void ProgressFunc(const wchar_t* text, int percent);

private:
    CMpegAudioEncoder(const CMpegAudioEncoder&) = delete;
    CMpegAudioEncoder& operator=(const CMpegAudioEncoder&) = delete;
    friend struct mpegenc::EncoderAccess;

    mpegenc::EngineContext* m_engine;  // the state of this encoder's runs
    int m_format;
    mpegenc::MpegAudioParam* m_param;
    CMediaGrab* m_grab;
    unsigned char* m_pcmBuffer;
    unsigned char* m_pcmAlloc;
    ENCODE_PROGRESS_CALLBACK m_callback;
    void* m_user;
    LONG m_dsErr;
};

class MPEGENCODER_API CPcmAudioEncoder {
public:
    CPcmAudioEncoder();
    virtual ~CPcmAudioEncoder();

    LONG GetDirectShowErr();
    tag_ENCODE_ERR Encode(const wchar_t* source, const wchar_t* output,
                          ENCODE_PROGRESS_CALLBACK callback, void* user);
    tag_ENCODE_ERR Encode(IAMTimeline* timeline, const wchar_t* output,
                          ENCODE_PROGRESS_CALLBACK callback, void* user);

private:
    CPcmAudioEncoder(const CPcmAudioEncoder&) = delete;
    CPcmAudioEncoder& operator=(const CPcmAudioEncoder&) = delete;

    CMediaGrab* m_grab;
    LONG m_dsErr;
};

class MPEGENCODER_API CMpegStillEncoder {
public:
    explicit CMpegStillEncoder(tag_STILL_FORMAT format);
    virtual ~CMpegStillEncoder();

    void SetAntiFlicker(int on);
    int GetAntiFlicker();
    void SetStretchMode(tag_STRECTH_MODE mode);
    tag_STRECTH_MODE GetStretchMode();
    LONG GetDirectShowErr();

    tag_ENCODE_ERR Encode(const wchar_t* picture, const wchar_t* output);

protected:
    tag_ENCODE_ERR EncodeVCD(const wchar_t* picture, const wchar_t* output);
    tag_ENCODE_ERR EncodeSVCD(const wchar_t* picture, const wchar_t* output);

private:
    int m_format;
    int m_antiFlicker;
    tag_STRECTH_MODE m_stretch;
    LONG m_dsErr;
};

class MPEGENCODER_API CMpegSystemMuliplexer {
public:
    explicit CMpegSystemMuliplexer(tag_SYSTEM_FORMAT format);
    virtual ~CMpegSystemMuliplexer();

    void SetWritePEndcode(int flag);
    int GetWritePEndcode();

    tag_ENCODE_ERR Multiplex(const wchar_t* video, const wchar_t* audio, const wchar_t* output,
                             ENCODE_PROGRESS_CALLBACK callback, void* user);

    void ProgressFunc(const wchar_t* text, int percent);

private:
    CMpegSystemMuliplexer(const CMpegSystemMuliplexer&) = delete;
    CMpegSystemMuliplexer& operator=(const CMpegSystemMuliplexer&) = delete;
    friend struct mpegenc::EncoderAccess;

    mpegenc::EngineContext* m_engine;  // the state of this multiplexer's runs
    mpegenc::MuxParams* m_param;
    int m_writeEndCode;
    ENCODE_PROGRESS_CALLBACK m_callback;
    void* m_user;
};

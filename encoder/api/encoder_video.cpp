#include <cmath>
#include <cstdlib>
#include <new>

#include "encoder/api/engine.h"
#include "encoder/api/media_grab.h"
#include "encoder/api/mpegencoder.h"
#include "encoder/api/params.h"
#include "encoder/video/video_engine.h"

using namespace mpegenc;

namespace {

// tag_VIDEO_FORMAT -> internal preset number; 0 applies none.
int VideoPresetOf(int format) {
    static const int kPresets[14] = {2, 3, 4, 5, 6, 7, 6, 7, 8, 9, 10, 11, 12, 13};
    return format >= 0 && format <= 13 ? kPresets[format] : 0;
}

int PullVideo(unsigned frame, unsigned* stride, unsigned char** data, void* user) {
    return static_cast<CMpegVideoEncoder*>(user)->VideoFunc(frame, stride, data);
}

// The engine asks for frame 0 again at the start of the second pass: the source starts over.
void StartOverAtFrameZero(CMediaGrab* grab, unsigned frame) {
    if (frame == 0 && grab->Delivered() > 0) grab->Restart();
}

int ExchangeVideo(unsigned frame, unsigned char* planes[3], void* user) {
    return static_cast<CMpegVideoEncoder*>(user)->ExchangeFunc(frame, planes);
}

void VideoProgress(const wchar_t* text, int percent, void* user) {
    static_cast<CMpegVideoEncoder*>(user)->ProgressFunc(text, percent);
}

// Rate mode -> (constant_bit_rate, two_pass); other values leave the block alone.
bool RateFields(int mode, int* cbr, int* twoPass) {
    switch (mode) {
        case RATE_MODE_CBR: *cbr = 1; *twoPass = 0; return true;
        case RATE_MODE_CBR_2PASS: *cbr = 1; *twoPass = 1; return true;
        case RATE_MODE_VBR: *cbr = 0; *twoPass = 0; return true;
        case RATE_MODE_VBR_2PASS: *cbr = 0; *twoPass = 1; return true;
        default: return false;
    }
}

}  // namespace

CMpegVideoEncoder::CMpegVideoEncoder(tag_VIDEO_FORMAT format)
    : m_engine(new (std::nothrow) EngineContext()),
      m_format(format),
      m_param(mpeg_video_param_new()),
      m_grab(CreateMediaGrab()),
      m_frameBuffer(nullptr),
      m_frameAlloc(nullptr),
      m_width(0), m_height(0), m_dispWidth(0), m_dispHeight(0),
      m_rateMode(RATE_MODE_CBR),
      m_quality(VIDEO_QUALITY_BOTH),
      m_fieldOrder(FIELD_ORDER_BOTTOM_FIRST),
      m_bitRate(0), m_gopM(0), m_gopN(0), m_vbvBufferSize(0),
      m_antiFlicker(0), m_deinterlace(0),
      m_aspect(ASPECT_RATIO_4_3),
      m_pulldown(PULL_DOWN_NONE),
      m_stretch(STRECTH_MODE_FILL),
      m_callback(nullptr), m_user(nullptr),
      m_dsErr(S_OK),
      m_sourcePixelWidth(1), m_sourcePixelHeight(1) {
    if (!m_param) return;  // out of memory: every run reports it
    mpeg_video_param_preset(m_param, VideoPresetOf(format));
    const MpegVideoParam& p = *m_param;
    m_width = p.horizontal_size;
    m_height = p.vertical_size;
    m_dispWidth = p.display_horizontal_size;
    m_dispHeight = p.display_vertical_size;
    m_bitRate = p.bit_rate;
    m_vbvBufferSize = p.vbv_buffer_size;
    m_antiFlicker = p.prefilter;
    m_fieldOrder = static_cast<tag_FIELD_ORDER>(p.top_field_first);
    m_aspect = static_cast<tag_ASPECT_RATIO>(p.aspect_ratio_information);
    m_pulldown = static_cast<tag_PULL_DOWN>(p.pulldown);
    m_gopN = p.gop_n;
    m_gopM = p.gop_m;
    if (p.constant_bit_rate == 1)
        m_rateMode = p.two_pass ? RATE_MODE_CBR_2PASS : RATE_MODE_CBR;
    else
        m_rateMode = p.two_pass ? RATE_MODE_VBR_2PASS : RATE_MODE_VBR;
}

CMpegVideoEncoder::~CMpegVideoEncoder() {
    delete m_engine;
    mpeg_video_param_free(m_param);
    delete m_grab;
    std::free(m_frameAlloc);
}

void CMpegVideoEncoder::SetWidth(int v) { m_width = v; }
int CMpegVideoEncoder::GetWidth() { return m_width; }
void CMpegVideoEncoder::SetHeight(int v) { m_height = v; }
int CMpegVideoEncoder::GetHeight() { return m_height; }
void CMpegVideoEncoder::SetDispWidth(int v) { m_dispWidth = v; }
int CMpegVideoEncoder::GetDispWidth() { return m_dispWidth; }
void CMpegVideoEncoder::SetDispHeight(int v) { m_dispHeight = v; }
int CMpegVideoEncoder::GetDispHeight() { return m_dispHeight; }
void CMpegVideoEncoder::SetRateMode(tag_RATE_MODE v) { m_rateMode = v; }
tag_RATE_MODE CMpegVideoEncoder::GetRateMode() { return m_rateMode; }
void CMpegVideoEncoder::SetBitRate(double v) { m_bitRate = v; }
double CMpegVideoEncoder::GetBitRate() { return m_bitRate; }
void CMpegVideoEncoder::SetVideoQuality(tag_VIDEO_QUALITY v) { m_quality = v; }
tag_VIDEO_QUALITY CMpegVideoEncoder::GetVideoQuality() { return m_quality; }
void CMpegVideoEncoder::SetFieldOrder(tag_FIELD_ORDER v) { m_fieldOrder = v; }
tag_FIELD_ORDER CMpegVideoEncoder::GetFieldOrder() { return m_fieldOrder; }
void CMpegVideoEncoder::SetAspectRatio(tag_ASPECT_RATIO v) { m_aspect = v; }
tag_ASPECT_RATIO CMpegVideoEncoder::GetAspectRatio() { return m_aspect; }
void CMpegVideoEncoder::SetPulldown(tag_PULL_DOWN v) { m_pulldown = v; }
tag_PULL_DOWN CMpegVideoEncoder::GetPulldown() { return m_pulldown; }
void CMpegVideoEncoder::SetVBVBufferSize(int v) { m_vbvBufferSize = v; }
int CMpegVideoEncoder::GetVBVBufferSize() { return m_vbvBufferSize; }
void CMpegVideoEncoder::SetAntiFlicker(int v) { m_antiFlicker = v; }
int CMpegVideoEncoder::GetAntiFlicker() { return m_antiFlicker; }
void CMpegVideoEncoder::SetDeinterlace(int v) { m_deinterlace = v; }
int CMpegVideoEncoder::GetDeinterlace() { return m_deinterlace; }
void CMpegVideoEncoder::SetStretchMode(tag_STRECTH_MODE v) { m_stretch = v; }
tag_STRECTH_MODE CMpegVideoEncoder::GetStretchMode() { return m_stretch; }
void CMpegVideoEncoder::SetGopStruct(int n, int m) {
    m_gopN = n;
    m_gopM = m;
}
void CMpegVideoEncoder::GetGopStruct(int* n, int* m) {
    if (n) *n = m_gopN;
    if (m) *m = m_gopM;
}
void CMpegVideoEncoder::SetSourcePixelAspect(int width, int height) {
    // Anything but a positive shape is a square pixel.
    const bool valid = width > 0 && height > 0;
    m_sourcePixelWidth = valid ? width : 1;
    m_sourcePixelHeight = valid ? height : 1;
}
void CMpegVideoEncoder::GetSourcePixelAspect(int* width, int* height) {
    if (width) *width = m_sourcePixelWidth;
    if (height) *height = m_sourcePixelHeight;
}

void CMpegVideoEncoder::GetPlacementArea(int* width, int* height) {
    // The 352-wide formats show each sample twice as wide as a full-width one.
    const int k = (m_format >= 4 && m_format <= 7) ? 2 : 1;
    double w = static_cast<double>(m_dispWidth) * k;
    const int h = m_dispHeight;
    // MPEG-2's aspect ratio is the shape of the displayed picture: the area is that shape
    // over the picture's lines (640 x 480 for a 4:3 picture of 480 lines, 853 x 480 for 16:9).
    if (m_param && m_param->mpeg2) {
        switch (m_aspect) {
            case ASPECT_RATIO_4_3: w = h * 4.0 / 3.0; break;
            case ASPECT_RATIO_16_9: w = h * 16.0 / 9.0; break;
            case ASPECT_RATIO_221_1: w = h * 2.21; break;
            default: break;
        }
    }
    // In units of the source's pixels: a wide source pixel covers more of the area.
    w = w * m_sourcePixelHeight / m_sourcePixelWidth;
    if (width) *width = static_cast<int>(std::lround(w));
    if (height) *height = h;
}

LONG CMpegVideoEncoder::GetDirectShowErr() { return m_dsErr; }

tag_ENCODE_ERR CMpegVideoEncoder::Encode(const wchar_t* source, const wchar_t* output,
                                         ENCODE_PROGRESS_CALLBACK callback, void* user) {
    return EncodeFileThroughTimeline(m_grab, source, m_dsErr, ENCODE_ERR_OUT_OF_MEMORY, ENCODE_ERR_DIRECTSHOW,
                                     [&](IAMTimeline* timeline) { return Encode(timeline, output, callback, user); });
}

tag_ENCODE_ERR CMpegVideoEncoder::Encode(IAMTimeline* timeline, const wchar_t* output,
                                         ENCODE_PROGRESS_CALLBACK callback, void* user) {
    m_callback = callback;
    m_user = user;
    if (!m_engine || !m_param || !m_grab) return ENCODE_ERR_OUT_OF_MEMORY;
    MpegVideoParam* p = m_param;

    mpeg_video_set_horizontal_size(p, m_width);
    mpeg_video_set_vertical_size(p, m_height);
    mpeg_video_set_display_horizontal_size(p, m_dispWidth);
    mpeg_video_set_display_vertical_size(p, m_dispHeight);
    mpeg_video_set_bit_rate(p, m_bitRate);
    // The 352 x 240 MPEG-2 format is progressive: bottom field first, whatever is asked.
    mpeg_video_set_top_field_first(p, m_format == VIDEO_FORMAT_352x240_MPEG2 ? 0 : m_fieldOrder);
    mpeg_video_set_vbv_buffer_size(p, m_vbvBufferSize);
    mpeg_video_set_aspect_ratio(p, m_aspect);
    mpeg_video_set_prefilter(p, m_antiFlicker);

    if (m_format >= 0 && m_format <= 13) {
        int code;
        if (m_format == VIDEO_FORMAT_VCD_352x240)
            code = 4;
        else if (m_format & 1)
            code = 3;
        else
            code = (m_pulldown == PULL_DOWN_1 || m_pulldown == PULL_DOWN_2) ? 1 : 4;
        mpeg_video_set_frame_rate_code(p, code);
    }

    mpeg_video_set_gop(p, m_gopN, m_gopM);
    int cbr, twoPass;
    if (RateFields(m_rateMode, &cbr, &twoPass)) {
        mpeg_video_set_constant_bit_rate(p, cbr);
        mpeg_video_set_two_pass(p, twoPass);
    }
    mpeg_video_set_bidirectional_search(p, m_quality != VIDEO_QUALITY_NEAR ? 1 : 0);
    mpeg_video_set_search(p, 4, 1, 40, 32);

    if (!timeline) {
        m_dsErr = E_POINTER;
        return ENCODE_ERR_DIRECTSHOW;
    }
    // The stretch places the source in the displayed shape of the coded picture rather than
    // the display width (doubled for the half-width formats): that width squeezes or stretches
    // 16:9 and non-square sources out of their shape.
    int areaWidth = 0, areaHeight = 0;
    GetPlacementArea(&areaWidth, &areaHeight);
    // Frames that fill the coded picture exactly are converted as the grab stage takes them
    // in, with the engine's own matrix and kernel: the engine codes the same samples and
    // nobody copies the BGRx frame.
    m_grab->DeliverPlanar(m_width % 16 == 0 && m_height % 32 == 0, p->matrix_coefficients);
    m_dsErr = m_grab->StartVideo(timeline, m_width, m_height, areaWidth, areaHeight,
                                 m_stretch, m_deinterlace, p->frame_rate);
    if (FAILED(m_dsErr)) return m_dsErr == VFW_E_NOT_FOUND ? ENCODE_ERR_NO_VIDEO : ENCODE_ERR_DIRECTSHOW;

    // From here on the grab stage runs; every way out stops it.
    LONGLONG frames = 0;
    m_dsErr = m_grab->GetFrameCount(timeline, p->frame_rate, &frames);
    if (FAILED(m_dsErr)) {
        m_grab->Stop();
        return ENCODE_ERR_DIRECTSHOW;
    }
    long frameBytes = 0;
    HRESULT hr = m_grab->GetSample(nullptr, &frameBytes);
    // The engine reads width x 4 bytes per row for `height` rows from the buffer: a smaller
    // frame would be read past the end of its allocation, so it is refused here.
    const long long needed = static_cast<long long>(m_width) * 4 * m_height;
    if (FAILED(hr) || m_width <= 0 || m_height <= 0 || frameBytes < needed) {
        m_dsErr = FAILED(hr) ? hr : E_UNEXPECTED;
        m_grab->Stop();
        return ENCODE_ERR_DIRECTSHOW;
    }
    std::free(m_frameAlloc);
    m_frameAlloc = static_cast<unsigned char*>(std::calloc(1, static_cast<size_t>(frameBytes) + 31));
    if (!m_frameAlloc) {
        m_grab->Stop();
        return ENCODE_ERR_OUT_OF_MEMORY;
    }
    m_frameBuffer = reinterpret_cast<unsigned char*>(
        (reinterpret_cast<uintptr_t>(m_frameAlloc) + 31) & ~uintptr_t{31});

    // The timeline decodes and composes the frames on a thread of its own beside the engine.
    video_engine_set_source_threads(*m_engine, 1);
    // Planar pictures are traded for the engine's planes rather than copied into them. A
    // caller that set planar input itself (a grab stage of its own that gives planar frames)
    // keeps it.
    const bool callersPlanar = video_engine_planar_input(*m_engine);
    video_engine_set_planar_input(*m_engine, callersPlanar || m_grab->DeliversPlanar());
    video_engine_set_exchange(*m_engine, m_grab->DeliversPlanar() ? ExchangeVideo : nullptr);
    const int ok = mpeg_video_encode(*m_engine, p, output, 0, frames - 1, PullVideo, VideoProgress, this);
    video_engine_set_planar_input(*m_engine, callersPlanar);
    video_engine_set_exchange(*m_engine, nullptr);
    // The engine takes a missing frame after the first as the end of its input: a source that
    // simply ends before the announced count is a finished run. A graph that failed or stalled
    // before the count stays a DirectShow error (with the stream written so far kept):
    // taking it as the end would report a broken decode as a whole encode.
    const bool shortSource = ok && m_grab->EndOfStream() && m_grab->Delivered() < frames &&
                             m_grab->EndResult() != GRAB_E_END_OF_STREAM;
    if (shortSource) m_dsErr = m_grab->EndResult();

    m_grab->Stop();
    std::free(m_frameAlloc);
    m_frameAlloc = nullptr;
    m_frameBuffer = nullptr;
    if (shortSource) return ENCODE_ERR_DIRECTSHOW;
    if (ok) return ENCODE_ERR_NONE;
    return static_cast<tag_ENCODE_ERR>(encode_err_from_engine(mpeg_engine_error(*m_engine)));
}

int CMpegVideoEncoder::VideoFunc(unsigned frame, unsigned* stride, unsigned char** data) {
    if (!m_grab || !m_frameBuffer) return 11;
    StartOverAtFrameZero(m_grab, frame);
    long bytes = 0;
    // A frame that needs no stretch is read where the grab stage keeps it; the engine is
    // done with it by its next pull.
    unsigned char* pixels = nullptr;
    HRESULT hr = m_grab->LendSample(&pixels, &bytes);
    if (hr == S_FALSE) {
        hr = m_grab->GetSample(m_frameBuffer, &bytes);
        pixels = m_frameBuffer;
    }
    if (FAILED(hr)) return 11;
    *stride = static_cast<unsigned>(m_width) * 4;
    *data = pixels;
    return 0;
}

int CMpegVideoEncoder::ExchangeFunc(unsigned frame, unsigned char* planes[3]) {
    if (!m_grab) return 11;
    StartOverAtFrameZero(m_grab, frame);
    return m_grab->ExchangePlanar(planes) == S_OK ? 0 : 11;
}

void CMpegVideoEncoder::ProgressFunc(const wchar_t*, int percent) {
    if (m_callback && m_callback(percent, m_user) == 0 && m_engine) mpeg_engine_cancel(*m_engine);
}

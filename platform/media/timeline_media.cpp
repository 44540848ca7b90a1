// Decoding for the render engine: pictures by media time and sound read forward, on
// libavformat, libavcodec, libswscale and libswresample.
#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "platform/kernel/path.h"
#include "platform/media/ffcommon.h"
#include "platform/media/timeline_render.h"

namespace plat::media {
namespace {

// Turns media files into pictures and sound addressed by media time, counted in 100 ns units from
// the stream's own start. One decoding helper opens a stream, seeks and hands out decoded frames;
// the video clip and the audio clip each own one and pull frames from it on demand. The video clip
// keeps a current frame and one look-ahead frame, and seeks only when stepping forward would not
// do. The audio clip resamples into a queue of interleaved floats that reads drain. The scaler
// stands apart and turns a decoded frame into BGRA rows. A clip must be opened before it is asked
// for frames or sound.
constexpr AVRational kRefTime{1, 10000000};

// An opened stream of one kind with its decoder.
struct Decoding {
    AVFormatContext* fmt = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* pkt = nullptr;
    int stream = -1;
    // Start time of the stream, added when seeking and subtracted from frame times, so that
    // callers see the stream begin at 0. With a start of 90000 in a 1/90000 time base this is
    // 10000000, and a frame stamped 93600 is reported at 400000 (40 ms).
    REFERENCE_TIME origin = 0;
    bool drained = false;  // end of file sent to the decoder

    ~Decoding() { Close(); }
    // The FFmpeg free calls set their pointers to null, so this may run again, and it also cleans
    // up after an Open that stopped halfway.
    void Close() {
        if (codec) avcodec_free_context(&codec);
        if (fmt) avformat_close_input(&fmt);
        if (pkt) av_packet_free(&pkt);
        stream = -1;
    }
    HRESULT Open(const std::wstring& path, AVMediaType kind, long number) {
        std::string native = plat::ToNativePath(std::wstring_view(path));
        if (native.empty()) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        if (OpenMediaFile(&fmt, native) < 0) {
            fmt = nullptr;
            return VFW_E_UNKNOWN_FILE_TYPE;
        }
        // Only the stream asked for is decoded to learn its format.
        const auto find = [&] {
            // Counts only streams of the wanted kind and passes over cover art: in a file of
            // sound, cover picture and film, video number 0 is stream index 2.
            long seen = 0;
            for (unsigned i = 0; i < fmt->nb_streams; ++i) {
                if (fmt->streams[i]->codecpar->codec_type != kind) continue;
                if (fmt->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
                if (seen++ == number) return static_cast<int>(i);
            }
            return -1;
        };
        UsedStreams used;
        (kind == AVMEDIA_TYPE_VIDEO ? used.video : used.audio) = find();
        if (FindStreamInfo(fmt, used) < 0) return VFW_E_INVALID_FILE_FORMAT;
        // Searched again because probing can add streams or fill in their types; the index found
        // before it may no longer hold.
        stream = find();
        if (stream < 0) return VFW_E_UNSUPPORTED_STREAM;
        AVStream* st = fmt->streams[stream];
        const int64_t fileBytes = FileBytes(fmt);
        if (kind == AVMEDIA_TYPE_VIDEO && !FrameSizeAllowed(st->codecpar->width, st->codecpar->height, fileBytes))
            return VFW_E_INVALID_FILE_FORMAT;
        const AVCodec* dec = avcodec_find_decoder(st->codecpar->codec_id);
        if (!dec) return VFW_E_NO_DECOMPRESSOR;
        codec = avcodec_alloc_context3(dec);
        pkt = av_packet_alloc();
        if (!codec || !pkt) return E_OUTOFMEMORY;
        avcodec_parameters_to_context(codec, st->codecpar);
        if (kind == AVMEDIA_TYPE_VIDEO) BoundFrameSize(codec, fileBytes);
        codec->thread_count = VideoDecoderThreads();
        if (avcodec_open2(codec, dec, nullptr) < 0) return VFW_E_NO_DECOMPRESSOR;
        origin = st->start_time != AV_NOPTS_VALUE
                     ? av_rescale_q(st->start_time, st->time_base, kRefTime)
                     : 0;
        // Discarded streams are dropped by the demuxer, so av_read_frame does not spend time
        // returning their packets.
        for (unsigned i = 0; i < fmt->nb_streams; ++i)
            if (static_cast<int>(i) != stream) fmt->streams[i]->discard = AVDISCARD_ALL;
        return S_OK;
    }
    // Lands on a key frame at or before t where the file allows it, so the first frames that
    // follow may be earlier than t and callers must decode forward. If that seek fails, it goes
    // back to the stream's start.
    void SeekTo(REFERENCE_TIME t) {
        int64_t ts = av_rescale_q(t + origin, kRefTime, fmt->streams[stream]->time_base);
        if (av_seek_frame(fmt, stream, ts, AVSEEK_FLAG_BACKWARD) < 0)
            av_seek_frame(fmt, stream,
                          fmt->streams[stream]->start_time != AV_NOPTS_VALUE
                              ? fmt->streams[stream]->start_time
                              : 0,
                          AVSEEK_FLAG_BACKWARD);
        // Drops frames still held from the old position and takes the decoder out of its draining
        // state; without this it would accept no packets after an end of file.
        avcodec_flush_buffers(codec);
        drained = false;
    }
    // The next decoded frame; false at the end.
    bool Next(AVFrame* frame) {
        // Asks the decoder first and feeds it a packet only when it has nothing ready, since one
        // packet may yield no frame or several.
        for (;;) {
            int r = avcodec_receive_frame(codec, frame);
            if (r == 0) return true;
            if (r == AVERROR_EOF) return false;
            if (drained) return false;
            r = av_read_frame(fmt, pkt);
            if (r < 0) {
                // A null packet starts draining, so the loop goes on to collect the frames the
                // decoder still holds. Any read error is treated like the end of the file.
                avcodec_send_packet(codec, nullptr);
                drained = true;
                continue;
            }
            // The result is not checked: a packet the decoder rejects is passed over and reading
            // goes on.
            if (pkt->stream_index == stream) avcodec_send_packet(codec, pkt);
            av_packet_unref(pkt);
        }
    }
    REFERENCE_TIME TimeOf(const AVFrame* f) const {
        int64_t pts =
            f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
        // A frame without any time stamp counts as time 0.
        if (pts == AV_NOPTS_VALUE) return 0;
        return av_rescale_q(pts, fmt->streams[stream]->time_base, kRefTime) - origin;
    }
};

}  // namespace

// ---- Video ------------------------------------------------------------------------------------
struct VideoClip::Impl {
    Decoding d;
    AVFrame* cur = av_frame_alloc();
    AVFrame* next = av_frame_alloc();
    // The flags say which of the two frames hold a picture; "ended" means the decoder has no more
    // to give until the next seek.
    bool haveCur = false, haveNext = false, ended = false, started = false;
    REFERENCE_TIME curTime = 0, nextTime = 0, frameTime = 400000;
    // Goes up whenever the current picture is replaced and is not reset by a seek, so an unchanged
    // value means an unchanged picture.
    uint64_t serial = 0;
    ~Impl() {
        av_frame_free(&cur);
        av_frame_free(&next);
    }
};

VideoClip::VideoClip() : impl_(std::make_unique<Impl>()) {}
VideoClip::~VideoClip() = default;

HRESULT VideoClip::Open(const std::wstring& path, long number) {
    HRESULT hr = impl_->d.Open(path, AVMEDIA_TYPE_VIDEO, number);
    if (FAILED(hr)) return hr;
    AVStream* st = impl_->d.fmt->streams[impl_->d.stream];
    AVRational fr = st->avg_frame_rate.num ? st->avg_frame_rate : st->r_frame_rate;
    // Length of one frame in 100 ns units: 25/1 gives 400000, 30000/1001 gives 333667. When the
    // file states no rate, the initial 400000 stays.
    if (fr.num > 0 && fr.den > 0) impl_->frameTime = av_rescale(UNITS, fr.den, fr.num);
    return S_OK;
}
int VideoClip::Width() const { return impl_->d.codec ? impl_->d.codec->width : 0; }
int VideoClip::Height() const { return impl_->d.codec ? impl_->d.codec->height : 0; }

// Steps forward until the look-ahead frame lies beyond the target, then returns the current one.
// The frame stays owned by the clip and is good only until the next call. Past the end the last
// picture is held; null means that nothing could be decoded.
const AVFrame* VideoClip::FrameAt(REFERENCE_TIME t, uint64_t* serial) {
    Impl& m = *impl_;
    if (!m.d.codec) return nullptr;
    // A picture counts from a quarter frame before its time (time stamps are rounded).
    const REFERENCE_TIME target = t + m.frameTime / 4;
    bool seek = false;
    if (!m.started) {
        m.started = true;
        // A freshly opened file already stands at its start, so a first request within one frame
        // of it needs no seek.
        seek = t > m.frameTime;
    } else if (m.haveCur && t + m.frameTime < m.curTime) {
        // Steps back of up to one frame keep the current picture rather than pay for a seek and
        // decoding from a key frame.
        seek = true;  // backwards
    } else if (!m.ended && m.haveCur && target > m.curTime + 2 * UNITS &&
               (!m.haveNext || m.nextTime <= target)) {
        // Beyond two seconds a seek replaces decoding everything between, unless the look-ahead
        // frame is already later than the target. After the end there is nothing further to seek
        // to.
        seek = true;  // far ahead
    }
    if (seek) {
        m.d.SeekTo(std::max<REFERENCE_TIME>(0, t));
        m.haveCur = m.haveNext = m.ended = false;
    }
    for (;;) {
        if (m.haveNext) {
            // Without a current frame the look-ahead one is taken even if it is later than the
            // target, so a stream whose first picture comes late still shows something.
            if (m.nextTime > target && m.haveCur) break;
            // Swapping passes the picture on without copying; the old current frame becomes the
            // spare that is cleared before the next decode.
            std::swap(m.cur, m.next);
            m.curTime = m.nextTime;
            m.haveCur = true;
            m.haveNext = false;
            ++m.serial;
            continue;
        }
        if (m.ended) break;
        av_frame_unref(m.next);
        if (!m.d.Next(m.next)) {
            m.ended = true;
            break;
        }
        m.nextTime = m.d.TimeOf(m.next);
        m.haveNext = true;
    }
    if (!m.haveCur) return nullptr;
    if (serial) *serial = m.serial;
    return m.cur;
}

// ---- Scaling ------------------------------------------------------------------------------------
PictureScaler::~PictureScaler() { sws_freeContext(sws_); }

bool PictureScaler::Scale(const AVFrame* f, int w, int h, Picture& out) {
    if (!f || w <= 0 || h <= 0) return false;
    // Every pixel is written by the scaler: no need to clear a picture of the right size.
    if (out.width != w || out.height != h) out.Resize(w, h, 0xFF000000u);
    return ScaleInto(f, w, h, reinterpret_cast<uint8_t*>(out.px.data()), w * 4);
}

// The caller's buffer must hold h rows of stride bytes, with at least w * 4 bytes of pixels in
// each.
bool PictureScaler::ScaleInto(const AVFrame* f, int w, int h, uint8_t* rows, int stride) {
    if (!f || w <= 0 || h <= 0 || !rows) return false;
    // The full-range ("J") formats are their plain formats with full-range samples.
    AVPixelFormat fmt = static_cast<AVPixelFormat>(f->format);
    bool fullRange = f->color_range == AVCOL_RANGE_JPEG;
    switch (fmt) {
        case AV_PIX_FMT_YUVJ420P:
            fmt = AV_PIX_FMT_YUV420P, fullRange = true;
            break;
        case AV_PIX_FMT_YUVJ422P:
            fmt = AV_PIX_FMT_YUV422P, fullRange = true;
            break;
        case AV_PIX_FMT_YUVJ444P:
            fmt = AV_PIX_FMT_YUV444P, fullRange = true;
            break;
        case AV_PIX_FMT_YUVJ440P:
            fmt = AV_PIX_FMT_YUV440P, fullRange = true;
            break;
        default:
            break;
    }
    // Returns the same context while sizes and format stay the same, otherwise frees it and makes
    // another, so the result must replace the stored pointer.
    sws_ = sws_getCachedContext(sws_, f->width, f->height, fmt, w, h, AV_PIX_FMT_BGRA, SWS_BICUBIC,
                                nullptr, nullptr, nullptr);
    if (!sws_) return false;
    if (fullRange) {
        int* inv = nullptr;
        int* table = nullptr;
        int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
        // The current settings are read first so that only the source range changes. Read as
        // limited range, luma of 16 and below would all turn black and that of 235 and above
        // white.
        if (sws_getColorspaceDetails(sws_, &inv, &srcRange, &table, &dstRange, &brightness,
                                     &contrast, &saturation) >= 0)
            sws_setColorspaceDetails(sws_, inv, 1, table, dstRange, brightness, contrast,
                                     saturation);
    }
    uint8_t* planes[4] = {rows, nullptr, nullptr, nullptr};
    int strides[4] = {stride, 0, 0, 0};
    sws_scale(sws_, f->data, f->linesize, 0, f->height, planes, strides);
    return true;
}

// ---- Audio --------------------------------------------------------------------------------------
struct AudioClip::Impl {
    Decoding d;
    AVFrame* frame = av_frame_alloc();
    SwrContext* swr = nullptr;
    int rate = 48000, channels = 2;
    std::vector<float> fifo;
    // Index of the next unread float, not of a sample frame; in stereo it moves by two for each
    // frame.
    size_t fifoPos = 0;
    REFERENCE_TIME skipUntil = 0;  // media time before which decoded sound is dropped
    bool ended = false;
    ~Impl() {
        av_frame_free(&frame);
        swr_free(&swr);
    }
    // Appends the sound of at least one decoded frame to the queue; false means the end or a
    // resampler that could not be set up.
    bool Fill() {
        while (!ended) {
            av_frame_unref(frame);
            if (!d.Next(frame)) {
                ended = true;
                return false;
            }
            REFERENCE_TIME t = d.TimeOf(frame);
            int skip = 0;
            if (t < skipUntil && frame->sample_rate > 0) {
                // After a seek to 10000000, a 48 kHz frame at 9900000 starts 100000 too early, so
                // 480 samples are dropped; of 1024 samples, 544 remain.
                skip = static_cast<int>(std::min<int64_t>(
                    frame->nb_samples, av_rescale(skipUntil - t, frame->sample_rate, UNITS)));
                if (skip >= frame->nb_samples) continue;
            }
            // Trimming ends with the first frame kept, so later frames with missing or smaller
            // time stamps are not cut.
            skipUntil = 0;
            // Made only now because the input format is taken from a decoded frame.
            if (!swr) {
                AVChannelLayout outLayout;
                av_channel_layout_default(&outLayout, channels);
                if (swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_FLT, rate,
                                        &frame->ch_layout,
                                        static_cast<AVSampleFormat>(frame->format),
                                        frame->sample_rate, 0, nullptr) < 0 ||
                    swr_init(swr) < 0) {
                    ended = true;
                    return false;
                }
            }
            const int bytesPer =
                av_get_bytes_per_sample(static_cast<AVSampleFormat>(frame->format));
            const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame->format));
            const int inCh = frame->ch_layout.nb_channels;
            const uint8_t* in[AV_NUM_DATA_POINTERS] = {};
            // Planar sound has one pointer per channel, packed sound a single one for all.
            // Skipping 480 samples moves each float plane by 480 × 4 bytes, and packed 16-bit
            // stereo by 480 × 2 × 2.
            for (int c = 0; c < (planar ? inCh : 1) && c < AV_NUM_DATA_POINTERS; ++c)
                in[c] = frame->extended_data[c] +
                        static_cast<size_t>(skip) * bytesPer * (planar ? 1 : inCh);
            // An upper bound in samples per channel, including what the resampler holds back; the
            // queue is cut to the real count after the conversion.
            int capacity = swr_get_out_samples(swr, frame->nb_samples - skip) + 32;
            size_t base = fifo.size();
            fifo.resize(base + static_cast<size_t>(capacity) * channels);
            uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(fifo.data() + base)};
            int got = swr_convert(swr, outPlanes, capacity, in, frame->nb_samples - skip);
            fifo.resize(base + static_cast<size_t>(std::max(got, 0)) * channels);
            // The resampler may keep its input and give nothing yet; then another frame is
            // decoded.
            if (got > 0) return true;
        }
        return false;
    }
};

AudioClip::AudioClip() : impl_(std::make_unique<Impl>()) {}
AudioClip::~AudioClip() = default;

HRESULT AudioClip::Open(const std::wstring& path, long number, int rate, int channels) {
    impl_->rate = rate;
    impl_->channels = channels;
    return impl_->d.Open(path, AVMEDIA_TYPE_AUDIO, number);
}

void AudioClip::Seek(REFERENCE_TIME t) {
    Impl& m = *impl_;
    if (!m.d.codec) return;
    m.d.SeekTo(std::max<REFERENCE_TIME>(0, t));
    // Freed so that samples held from the old position do not sound at the new one; the next Fill
    // makes it again.
    swr_free(&m.swr);
    m.fifo.clear();
    m.fifoPos = 0;
    m.ended = false;
    // The seek may land before t; Fill drops the sound up to this time, which makes the start
    // exact to the sample.
    m.skipUntil = t;
}

// Always writes frames × channels floats, going on from where the last read or seek left off.
void AudioClip::Read(float* out, int frames) {
    Impl& m = *impl_;
    size_t want = static_cast<size_t>(frames) * m.channels;
    size_t done = 0;
    while (done < want) {
        if (m.fifoPos >= m.fifo.size()) {
            m.fifo.clear();
            m.fifoPos = 0;
            if (!m.d.codec || !m.Fill()) break;
            continue;
        }
        // For 480 stereo frames 960 floats are wanted; with 400 left in the queue, those are
        // copied first and the other 560 come after a refill.
        size_t n = std::min(want - done, m.fifo.size() - m.fifoPos);
        std::memcpy(out + done, m.fifo.data() + m.fifoPos, n * sizeof(float));
        done += n;
        m.fifoPos += n;
    }
    // Silence fills whatever could not be decoded, be it past the end, after a failure or with no
    // file open.
    std::fill(out + done, out + want, 0.0f);
}

}  // namespace plat::media

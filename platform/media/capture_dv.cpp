// DV frames for the simulated camcorders, and DV audio out of DV frames, on libavcodec and
// libavformat.
#include <cmath>
#include <cstring>
#include <ctime>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

#include "platform/media/capture_internal.h"

namespace plat::media {

namespace {
// A multiplexer writing into memory: what each packet adds is in `written`.
struct MemoryMux {
    AVFormatContext* ctx = nullptr;
    std::vector<uint8_t> written;
    ~MemoryMux() {
        if (!ctx) return;
        if (ctx->pb) {
            av_freep(&ctx->pb->buffer);
            avio_context_free(&ctx->pb);
        }
        avformat_free_context(ctx);
    }
    bool Create(const char* format) {
        return avformat_alloc_output_context2(&ctx, nullptr, format, nullptr) >= 0;
    }
    bool Start() {
        auto* io = static_cast<uint8_t*>(av_malloc(65536));
        ctx->pb = avio_alloc_context(io, 65536, 1, this, nullptr, &Write, nullptr);
        return ctx->pb && avformat_write_header(ctx, nullptr) >= 0;
    }
    // Encodes one picture and writes its packets.
    bool Encode(AVCodecContext* enc, AVFrame* picture, AVPacket* pkt) {
        if (avcodec_send_frame(enc, picture) < 0) return false;
        while (avcodec_receive_packet(enc, pkt) == 0) {
            pkt->stream_index = 0;
            av_packet_rescale_ts(pkt, enc->time_base, ctx->streams[0]->time_base);
            av_interleaved_write_frame(ctx, pkt);
        }
        avio_flush(ctx->pb);
        return true;
    }
    static int Write(void* opaque, uint8_t* buf, int size) {
        auto* self = static_cast<MemoryMux*>(opaque);
        self->written.insert(self->written.end(), buf, buf + size);
        return size;
    }
};
}  // namespace

struct DvFrameMaker::Impl {
    AVCodecContext* enc = nullptr;
    MemoryMux out;
    AVFrame* picture = nullptr;
    AVPacket* pkt = nullptr;
    int64_t frames = 0, samplesSent = 0;
    bool ok = false;
    ~Impl() {
        avcodec_free_context(&enc);
        av_frame_free(&picture);
        av_packet_free(&pkt);
    }
    bool Encode(int64_t position);
};

DvFrameMaker::DvFrameMaker(bool pal)
    : impl_(std::make_unique<Impl>()), pal_(pal), start_(std::time(nullptr)) {
    Impl& m = *impl_;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_DVVIDEO);
    if (!codec) return;
    m.enc = avcodec_alloc_context3(codec);
    m.enc->width = 720;
    m.enc->height = pal ? 576 : 480;
    m.enc->pix_fmt = pal ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV411P;
    m.enc->time_base = pal ? AVRational{1, 25} : AVRational{1001, 30000};
    m.enc->sample_aspect_ratio = pal ? AVRational{16, 15} : AVRational{8, 9};
    if (avcodec_open2(m.enc, codec, nullptr) < 0) return;
    m.picture = av_frame_alloc();
    m.pkt = av_packet_alloc();
    m.picture->width = m.enc->width;
    m.picture->height = m.enc->height;
    m.picture->format = m.enc->pix_fmt;
    if (av_frame_get_buffer(m.picture, 32) < 0) return;
    if (!m.out.Create("dv")) return;
    AVFormatContext* mux = m.out.ctx;
    AVStream* vs = avformat_new_stream(mux, nullptr);
    avcodec_parameters_from_context(vs->codecpar, m.enc);
    vs->time_base = m.enc->time_base;
    AVStream* as = avformat_new_stream(mux, nullptr);
    as->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    as->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
    as->codecpar->sample_rate = 48000;
    av_channel_layout_default(&as->codecpar->ch_layout, 2);
    as->time_base = AVRational{1, 48000};
    // The recording date and time the camcorder writes into each frame.
    char when[32];
    std::time_t now = std::time(nullptr);
    std::strftime(when, sizeof(when), "%Y-%m-%dT%H:%M:%S", std::gmtime(&now));
    av_dict_set(&mux->metadata, "creation_time", when, 0);
    m.ok = m.out.Start();
}

DvFrameMaker::~DvFrameMaker() = default;
bool DvFrameMaker::Ok() const { return impl_->ok; }

void DvFrameMaker::SetRecordingDates(int64_t start,
                                     std::vector<std::pair<int64_t, int64_t>> breaks) {
    start_ = start;
    breaks_ = std::move(breaks);
}

int64_t DvFrameMaker::RecordingDateAt(int64_t position) const {
    // Whole seconds of frames: 25 per second, or 30000/1001.
    int64_t when = start_ + (pal_ ? position / 25 : position * 1001 / 30000);
    for (const auto& [at, jump] : breaks_)
        if (position >= at) when += jump;
    return when;
}

void WriteDvRecordingDate(uint8_t* frame, size_t size, int64_t when) {
    std::time_t t = static_cast<std::time_t>(when);
    std::tm tc{};
    gmtime_r(&t, &tc);
    auto bcd = [](int v) { return static_cast<uint8_t>(((v / 10) << 4) | (v % 10)); };
    const uint8_t date[5] = {0x62, 0xFF, static_cast<uint8_t>(0xC0 | bcd(tc.tm_mday)),
                             bcd(tc.tm_mon + 1), bcd(tc.tm_year % 100)};
    const uint8_t time[5] = {0x63, 0xFF, static_cast<uint8_t>(0x80 | bcd(tc.tm_sec)),
                             static_cast<uint8_t>(0x80 | bcd(tc.tm_min)),
                             static_cast<uint8_t>(0xC0 | bcd(tc.tm_hour))};
    auto rewrite = [&](uint8_t* pack) {
        if (pack[0] == 0x62) std::memcpy(pack, date, 5);
        if (pack[0] == 0x63) std::memcpy(pack, time, 5);
    };
    // Each DIF sequence: a header block, two subcode blocks (six 8-byte sync blocks whose
    // last five bytes are a pack) and three video auxiliary blocks (fifteen packs each).
    for (size_t seq = 0; seq + 12000 <= size; seq += 12000) {
        for (size_t block = 1; block <= 2; ++block)
            for (size_t k = 0; k < 6; ++k) rewrite(frame + seq + block * 80 + 6 + k * 8);
        for (size_t block = 3; block <= 5; ++block)
            for (size_t k = 0; k < 15; ++k) rewrite(frame + seq + block * 80 + 3 + k * 5);
    }
}

bool DvFrameMaker::Make(int64_t position, std::vector<uint8_t>& out) {
    Impl& m = *impl_;
    if (!m.ok) return false;
    // The multiplexer may hold a frame back until it has the sound for it.
    std::vector<uint8_t>& written = m.out.written;
    for (int tries = 0; written.size() < FrameBytes() && tries < 4; ++tries)
        if (!m.Encode(position)) return false;
    if (written.size() < FrameBytes()) return false;
    out.assign(written.begin(), written.begin() + static_cast<ptrdiff_t>(FrameBytes()));
    written.erase(written.begin(), written.begin() + static_cast<ptrdiff_t>(FrameBytes()));
    WriteDvRecordingDate(out.data(), out.size(), RecordingDateAt(position));
    return true;
}

bool DvFrameMaker::Impl::Encode(int64_t position) {
    Impl& m = *this;
    // Sound first: the multiplexer puts the samples due for a frame into it.
    const int64_t due =
        av_rescale(m.frames + 1, 48000LL * m.enc->time_base.num, m.enc->time_base.den);
    const int count = static_cast<int>(due - m.samplesSent);
    std::vector<int16_t> pcm(static_cast<size_t>(count) * 2);
    for (int i = 0; i < count; ++i) {
        const double t = static_cast<double>(m.samplesSent + i) / 48000.0;
        const auto v = static_cast<int16_t>(8000.0 * std::sin(2 * 3.14159265358979 * 1000.0 * t));
        pcm[2 * i] = pcm[2 * i + 1] = v;
    }
    AVPacket* a = av_packet_alloc();
    if (!a || av_new_packet(a, count * 4) < 0) {
        av_packet_free(&a);
        return false;
    }
    std::memcpy(a->data, pcm.data(), static_cast<size_t>(count) * 4);
    a->stream_index = 1;
    a->pts = a->dts = m.samplesSent;
    a->duration = count;
    av_interleaved_write_frame(m.out.ctx, a);
    av_packet_free(&a);
    m.samplesSent = due;
    // A picture of moving bars whose place follows the tape position.
    av_frame_make_writable(m.picture);
    const int w = m.picture->width, h = m.picture->height;
    for (int y = 0; y < h; ++y) {
        uint8_t* row = m.picture->data[0] + static_cast<ptrdiff_t>(y) * m.picture->linesize[0];
        for (int x = 0; x < w; ++x)
            row[x] = static_cast<uint8_t>(32 + ((x + position * 4) / 90 % 8) * 24);
    }
    const bool is411 = m.enc->pix_fmt == AV_PIX_FMT_YUV411P;
    const int cw = AV_CEIL_RSHIFT(w, is411 ? 2 : 1), ch = AV_CEIL_RSHIFT(h, is411 ? 0 : 1);
    for (int p = 1; p < 3; ++p)
        for (int y = 0; y < ch; ++y)
            std::memset(m.picture->data[p] + static_cast<ptrdiff_t>(y) * m.picture->linesize[p],
                        p == 1 ? 110 : 150, cw);
    m.picture->pts = m.frames++;
    return m.out.Encode(m.enc, m.picture, m.pkt);
}

namespace {
struct MemoryRead {
    const uint8_t* data;
    size_t size, pos;
    static int Read(void* opaque, uint8_t* buf, int n) {
        auto* self = static_cast<MemoryRead*>(opaque);
        size_t left = self->size - self->pos;
        if (left == 0) return AVERROR_EOF;
        size_t k = std::min(left, static_cast<size_t>(n));
        std::memcpy(buf, self->data + self->pos, k);
        self->pos += k;
        return static_cast<int>(k);
    }
};
}  // namespace

bool DvFrameAudio(const uint8_t* frame, size_t size, std::vector<int16_t>& pcm, int* rate,
                  int* channels) {
    pcm.clear();
    MemoryRead src{frame, size, 0};
    AVFormatContext* ctx = avformat_alloc_context();
    uint8_t* buffer = static_cast<uint8_t*>(av_malloc(32768));
    AVIOContext* io =
        avio_alloc_context(buffer, 32768, 0, &src, &MemoryRead::Read, nullptr, nullptr);
    if (!ctx || !io) {
        avformat_free_context(ctx);
        return false;
    }
    ctx->pb = io;
    ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
    bool ok = false;
    if (avformat_open_input(&ctx, nullptr, av_find_input_format("dv"), nullptr) == 0) {
        AVPacket* pkt = av_packet_alloc();
        while (av_read_frame(ctx, pkt) >= 0) {
            AVStream* st = ctx->streams[pkt->stream_index];
            if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO &&
                st->codecpar->codec_id == AV_CODEC_ID_PCM_S16LE) {
                const auto* s = reinterpret_cast<const int16_t*>(pkt->data);
                pcm.insert(pcm.end(), s, s + pkt->size / 2);
                *rate = st->codecpar->sample_rate;
                *channels = st->codecpar->ch_layout.nb_channels;
                ok = true;
                if (*channels == 2) {
                    av_packet_unref(pkt);
                    break;  // the first pair is the stereo sound
                }
            }
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
        avformat_close_input(&ctx);
    } else {
        avformat_free_context(ctx);
    }
    av_freep(&io->buffer);
    avio_context_free(&io);
    return ok;
}

}  // namespace plat::media

namespace plat::media {

struct TsFrameMaker::Impl {
    AVCodecContext* enc = nullptr;
    MemoryMux out;
    AVFrame* picture = nullptr;
    AVPacket* pkt = nullptr;
    int64_t frames = 0;
    bool ok = false;
    ~Impl() {
        avcodec_free_context(&enc);
        av_frame_free(&picture);
        av_packet_free(&pkt);
    }
};

TsFrameMaker::TsFrameMaker() : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
    if (!codec) return;
    m.enc = avcodec_alloc_context3(codec);
    m.enc->width = 1440;
    m.enc->height = 1080;
    m.enc->pix_fmt = AV_PIX_FMT_YUV420P;
    m.enc->time_base = AVRational{1001, 30000};
    m.enc->gop_size = 15;
    m.enc->max_b_frames = 0;
    m.enc->bit_rate = 25000000;
    m.enc->sample_aspect_ratio = AVRational{4, 3};
    if (avcodec_open2(m.enc, codec, nullptr) < 0) return;
    m.picture = av_frame_alloc();
    m.pkt = av_packet_alloc();
    m.picture->width = 1440;
    m.picture->height = 1080;
    m.picture->format = AV_PIX_FMT_YUV420P;
    if (av_frame_get_buffer(m.picture, 32) < 0) return;
    if (!m.out.Create("mpegts")) return;
    AVStream* vs = avformat_new_stream(m.out.ctx, nullptr);
    avcodec_parameters_from_context(vs->codecpar, m.enc);
    vs->time_base = AVRational{1, 90000};
    m.ok = m.out.Start();
}
TsFrameMaker::~TsFrameMaker() = default;
bool TsFrameMaker::Ok() const { return impl_->ok; }

bool TsFrameMaker::Make(int64_t position, std::vector<uint8_t>& out) {
    Impl& m = *impl_;
    if (!m.ok) return false;
    av_frame_make_writable(m.picture);
    for (int y = 0; y < 1080; ++y) {
        uint8_t* row = m.picture->data[0] + static_cast<ptrdiff_t>(y) * m.picture->linesize[0];
        for (int x = 0; x < 1440; ++x)
            row[x] = static_cast<uint8_t>(32 + ((x + position * 8) / 180 % 8) * 24);
    }
    for (int p = 1; p < 3; ++p)
        for (int y = 0; y < 540; ++y)
            std::memset(m.picture->data[p] + static_cast<ptrdiff_t>(y) * m.picture->linesize[p],
                        128, 720);
    m.picture->pts = m.frames++;
    m.out.written.clear();
    if (!m.out.Encode(m.enc, m.picture, m.pkt)) return false;
    out = m.out.written;
    return true;
}

}  // namespace plat::media

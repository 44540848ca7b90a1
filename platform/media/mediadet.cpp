// The media detector: stream types, lengths and frame rates of a file, and pictures at a
// given time as DIBs.
#include <cmath>
#include <cstring>

extern "C" {
#include <libswscale/swscale.h>
}

#include "platform/kernel/path.h"
#include "platform/media/ffcommon.h"
#include "platform/media/field_order.h"
#include "platform/media/pixel_aspect.h"

namespace plat::media {
namespace {

// Answers questions about one media file from an open libavformat context. put_Filename must
// succeed first: it fills streams_ with the usable streams, and the getters read from the one that
// current_ selects. Pictures come by two separate routes: GetBitmapBits decodes straight from the
// context through Grab, while GetSampleGrabber builds a filter graph that opens the file by name.
// Close drops both, so a new file name also ends the graph made for the old one.
class MediaDet : public plat::ComObject<IMediaDet> {
public:
    ~MediaDet() override { Close(); }
    HRESULT get_Filter(IUnknown** p) override {
        if (p) *p = nullptr;
        return E_NOTIMPL;
    }
    HRESULT put_Filter(IUnknown*) override { return E_NOTIMPL; }
    HRESULT get_OutputStreams(long* n) override {
        if (!n) return E_POINTER;
        // Without an open file the stream getters answer E_INVALIDARG, so a caller can tell that
        // from a count of zero.
        if (!ctx_) return E_INVALIDARG;
        *n = static_cast<long>(streams_.size());
        return S_OK;
    }
    HRESULT get_CurrentStream(long* n) override {
        if (!n) return E_POINTER;
        if (!ctx_) return E_INVALIDARG;
        *n = current_;
        return S_OK;
    }
    HRESULT put_CurrentStream(long n) override {
        if (!ctx_) return E_INVALIDARG;
        // The number counts within streams_, not within the file. If the file holds data, video
        // and audio as streams 0, 1 and 2, the valid numbers here are 0 for the video and 1 for
        // the audio.
        if (n < 0 || n >= static_cast<long>(streams_.size())) return E_INVALIDARG;
        current_ = n;
        return S_OK;
    }
    HRESULT get_StreamType(GUID* g) override {
        if (!g) return E_POINTER;
        AVStream* st = Current();
        // Current gives null both without a file and for a selection out of range, so this one
        // test covers both.
        if (!st) return E_INVALIDARG;
        *g = st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? MEDIATYPE_Video : MEDIATYPE_Audio;
        return S_OK;
    }
    HRESULT get_StreamTypeB(BSTR* b) override {
        if (!b) return E_POINTER;
        GUID g;
        // Takes the same path as get_StreamType, so the text and the GUID agree and failures pass
        // through unchanged; nothing is written to *b then.
        HRESULT hr = get_StreamType(&g);
        if (FAILED(hr)) return hr;
        *b = SysAllocString(GuidString(g).c_str());
        return S_OK;
    }
    HRESULT get_StreamLength(double* len) override {
        if (!len) return E_POINTER;
        AVStream* st = Current();
        if (!st) return E_INVALIDARG;
        // The stream's own length comes first, counted in its time base: 900000 ticks of 1/90000 s
        // are 10 seconds. Otherwise the container's length is used, which counts in AV_TIME_BASE
        // units (microseconds). With neither known the answer is 0 with S_OK, so callers must read
        // 0 as a length not known.
        if (st->duration != AV_NOPTS_VALUE && st->duration > 0) {
            *len = st->duration * av_q2d(st->time_base);
        } else if (ctx_->duration != AV_NOPTS_VALUE) {
            *len = static_cast<double>(ctx_->duration) / AV_TIME_BASE;
        } else {
            *len = 0;
        }
        return S_OK;
    }
    HRESULT get_Filename(BSTR* b) override {
        // With no file open this still succeeds, handing back a null string; file_ may then hold
        // the name of an earlier file, which is why ctx_ decides.
        if (!b) return E_POINTER;
        *b = ctx_ ? SysAllocString(file_.c_str()) : nullptr;
        return S_OK;
    }
    HRESULT put_Filename(BSTR name) override {
        if (!name) return E_POINTER;
        // The old file goes before the new one is tried, so a failed call leaves the detector
        // empty rather than still on the previous file.
        Close();
        std::string native = plat::ToNativePath(std::wstring_view(name));
        if (OpenMediaFile(&ctx_, native) < 0) {
            ctx_ = nullptr;
            return VFW_E_INVALID_FILE_FORMAT;
        }
        if (FindStreamInfo(ctx_) < 0) {
            Close();
            return VFW_E_INVALID_FILE_FORMAT;
        }
        // The first video and the first audio stream: the streams probed.
        const UsedStreams used = FirstStreams(ctx_);
        // Streams are taken in file order, so audio can be number 0 when it comes first in the
        // file. A stream without a decoder, without a size or sample rate, or with a picture size
        // that FrameSizeAllowed refuses is left out, and no later stream of its kind takes its
        // place.
        for (unsigned i = 0; i < ctx_->nb_streams; ++i) {
            AVStream* st = ctx_->streams[i];
            AVCodecParameters* p = st->codecpar;
            if (static_cast<int>(i) != used.video && static_cast<int>(i) != used.audio) continue;
            if (p->codec_type == AVMEDIA_TYPE_VIDEO && p->width > 0 && avcodec_find_decoder(p->codec_id) &&
                FrameSizeAllowed(p->width, p->height, FileBytes(ctx_)))
                streams_.push_back(static_cast<int>(i));
            if (p->codec_type == AVMEDIA_TYPE_AUDIO && p->sample_rate > 0 && avcodec_find_decoder(p->codec_id))
                streams_.push_back(static_cast<int>(i));
        }
        // A file that opens but has nothing decodable counts as an invalid format, so after a
        // success streams_ holds at least one entry and the default selection 0 is valid.
        if (streams_.empty()) {
            Close();
            return VFW_E_INVALID_FILE_FORMAT;
        }
        // Kept for get_Filename and for BuildGrabGraph, which opens the file a second time by this
        // name.
        file_ = name;
        return S_OK;
    }
    HRESULT GetBitmapBits(double time, long* size, char* buffer, long width, long height) override {
        if (!size) return E_POINTER;
        // Uses VideoStream rather than Current, so a picture can be had while the audio stream is
        // selected.
        AVStream* st = VideoStream();
        if (!st) return VFW_E_INVALIDMEDIATYPE;
        if (width <= 0 || height <= 0) return E_INVALIDARG;
        long need = static_cast<long>(sizeof(BITMAPINFOHEADER) + DibRowBytes(width, 24) * height);
        // Callers ask twice: first with a null buffer to learn the size, then with a buffer of at
        // least that size. A 320 x 240 picture has rows of 960 bytes, so it needs 40 + 960 * 240 =
        // 230440 bytes, header included.
        if (!buffer) {
            *size = need;
            return S_OK;
        }
        if (*size < need) return E_OUTOFMEMORY;
        return Grab(st, time, reinterpret_cast<BYTE*>(buffer), width, height);
    }
    HRESULT WriteBitmapBits(double, long, long, BSTR) override { return E_NOTIMPL; }
    HRESULT get_StreamMediaType(AM_MEDIA_TYPE* mt) override {
        if (!mt) return E_POINTER;
        AVStream* st = Current();
        if (!st) return E_INVALIDARG;
        // Describes the stream as decoded, RGB24 or 16-bit PCM, rather than its coded form.
        // CopyMediaType gives the caller its own format block, which the caller must free; the
        // local one goes with t.
        CMediaType t;
        const AVCodecParameters* p = st->codecpar;
        if (p->codec_type == AVMEDIA_TYPE_VIDEO) {
            // The time per picture is in 100-ns units, rounded: 25 pictures a second give 400000,
            // and 30000/1001 give 333667. An unknown rate comes as 0 and must not be divided by,
            // so the time is then 0 too.
            double rate = FrameRate(st);
            MakeVideoType(t, MEDIASUBTYPE_RGB24, p->width, p->height,
                          rate > 0 ? static_cast<REFERENCE_TIME>(std::llround(UNITS / rate)) : 0);
        } else {
            MakePcmType(t, static_cast<WORD>(p->ch_layout.nb_channels), static_cast<DWORD>(p->sample_rate), 16);
            // MPEG audio keeps the file's own format tag (0x50 Layer I/II, 0x55 Layer III), so
            // callers can tell it apart and measure it frame by frame.
            WORD tag = 0;
            if (p->codec_id == AV_CODEC_ID_MP1 || p->codec_id == AV_CODEC_ID_MP2) tag = 0x50;
            else if (p->codec_id == AV_CODEC_ID_MP3) tag = 0x55;
            if (tag) {
                // A wave subtype GUID carries the format tag in Data1, so subtype and wFormatTag
                // change together; a reader may go by either one.
                t.subtype.Data1 = tag;
                reinterpret_cast<WAVEFORMATEX*>(t.pbFormat)->wFormatTag = tag;
            }
        }
        return CopyMediaType(mt, &t);
    }
    // The grabber of the detector's bitmap graph (file, decoder, grabber taking RGB24,
    // null renderer), built on first use.
    HRESULT GetSampleGrabber(ISampleGrabber** pp) override {
        if (!pp) return E_POINTER;
        *pp = nullptr;
        if (!VideoStream()) return VFW_E_INVALIDMEDIATYPE;
        if (!grabber_) {
            HRESULT hr = BuildGrabGraph();
            // BuildGrabGraph sets graph_ and grabber_ as it goes. Releasing a half-built graph
            // keeps a later call from finding grabber_ set and handing it out as ready.
            if (FAILED(hr)) {
                ReleaseGrabGraph();
                return hr;
            }
        }
        // The caller gets a reference of its own; the detector keeps its reference until Close.
        grabber_->AddRef();
        *pp = grabber_;
        return S_OK;
    }
    HRESULT get_FrameRate(double* rate) override {
        if (!rate) return E_POINTER;
        AVStream* st = Current();
        if (!st) return E_INVALIDARG;
        if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) return VFW_E_INVALIDMEDIATYPE;
        *rate = FrameRate(st);
        return S_OK;
    }
    // Only tells whether there is a video stream to grab from. The time is not used, since
    // GetBitmapBits is given its own.
    HRESULT EnterBitmapGrabMode(double) override { return VideoStream() ? S_OK : VFW_E_INVALIDMEDIATYPE; }

private:
    static double FrameRate(AVStream* st) {
        // The average rate is preferred, with r_frame_rate standing in when the average is not
        // known. A result of 0 means no rate, and callers test for it before dividing.
        AVRational fr = st->avg_frame_rate.num ? st->avg_frame_rate : st->r_frame_rate;
        return fr.den ? av_q2d(fr) : 0;
    }
    AVStream* Current() {
        if (!ctx_ || current_ < 0 || current_ >= static_cast<long>(streams_.size())) return nullptr;
        return ctx_->streams[streams_[current_]];
    }
    AVStream* VideoStream() {
        if (!ctx_) return nullptr;
        // The selected stream wins when it is video; otherwise the first video stream in streams_
        // is used, without changing the selection.
        AVStream* st = Current();
        if (st && st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) return st;
        for (int i : streams_)
            if (ctx_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) return ctx_->streams[i];
        return nullptr;
    }
    HRESULT BuildGrabGraph() {
        // Each step runs only if the ones before it succeeded. What has been stored in the members
        // by the time of a failure is left for the caller to release.
        HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                      reinterpret_cast<void**>(&graph_));
        if (FAILED(hr)) return hr;
        IBaseFilter *grabber = nullptr, *null = nullptr;
        hr = CreateSampleGrabber(IID_IBaseFilter, reinterpret_cast<void**>(&grabber));
        if (SUCCEEDED(hr)) hr = grabber->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&grabber_));
        if (SUCCEEDED(hr)) hr = CreateNullRenderer(IID_IBaseFilter, reinterpret_cast<void**>(&null));
        if (SUCCEEDED(hr)) {
            AM_MEDIA_TYPE mt{};
            mt.majortype = MEDIATYPE_Video;
            mt.subtype = MEDIASUBTYPE_RGB24;
            mt.formattype = FORMAT_VideoInfo;
            // Set before any pin is connected, because the grabber's type decides what its input
            // accepts; this makes the graph bring in whatever decoding and conversion RGB24 needs.
            grabber_->SetMediaType(&mt);
            // Makes the grabber keep a copy of the sample passing through, so that its buffer can
            // be read afterwards.
            grabber_->SetBufferSamples(TRUE);
            graph_->AddFilter(grabber, L"Sample Grabber");
            graph_->AddFilter(null, L"Null Renderer");
            IBaseFilter* source = nullptr;
            hr = graph_->AddSourceFilter(file_.c_str(), file_.c_str(), &source);
            if (SUCCEEDED(hr)) {
                // The source delivers coded data, so the graph may insert filters on this link.
                // The link from grabber to null renderer is made directly, as both sides handle
                // the same type.
                hr = ConnectFirst(source, PINDIR_OUTPUT, grabber, PINDIR_INPUT, true);
                source->Release();
            }
            if (SUCCEEDED(hr)) hr = ConnectFirst(grabber, PINDIR_OUTPUT, null, PINDIR_INPUT, false);
        }
        // These are only the local references: the graph holds its own on the filters added to it,
        // and grabber_ is a separate one.
        if (grabber) grabber->Release();
        if (null) null->Release();
        return hr;
    }
    // Connects the first pin of `from` that reaches `to` (through decoders when `via`).
    HRESULT ConnectFirst(IBaseFilter* from, PIN_DIRECTION fromDir, IBaseFilter* to, PIN_DIRECTION toDir, bool via) {
        auto pins = [](IBaseFilter* f, PIN_DIRECTION want) {
            std::vector<IPin*> out;
            IEnumPins* e = nullptr;
            if (FAILED(f->EnumPins(&e)) || !e) return out;
            IPin* p = nullptr;
            // Next returns each pin with a reference. Pins of the wanted direction keep it in the
            // list until the end of ConnectFirst; the others are released at once.
            while (e->Next(1, &p, nullptr) == S_OK) {
                PIN_DIRECTION d;
                if (SUCCEEDED(p->QueryDirection(&d)) && d == want) out.push_back(p);
                else p->Release();
            }
            e->Release();
            return out;
        };
        auto outs = pins(from, fromDir), ins = pins(to, toDir);
        HRESULT hr = VFW_E_CANNOT_CONNECT;
        // Tries every pair until one connects; after that hr no longer reads as failed and the
        // remaining pairs are skipped. If either filter has no fitting pin, the answer stays
        // VFW_E_CANNOT_CONNECT.
        for (IPin* o : outs)
            for (IPin* i : ins)
                if (FAILED(hr)) hr = via ? graph_->Connect(o, i) : graph_->ConnectDirect(o, i, nullptr);
        for (IPin* p : outs) p->Release();
        for (IPin* p : ins) p->Release();
        return hr;
    }
    void ReleaseGrabGraph() {
        if (grabber_) grabber_->Release();
        if (graph_) graph_->Release();
        // The null pointers make repeated calls harmless and tell GetSampleGrabber to build anew.
        grabber_ = nullptr;
        graph_ = nullptr;
    }
    void Close() {
        ReleaseGrabGraph();
        if (ctx_) avformat_close_input(&ctx_);
        ctx_ = nullptr;
        // The entries are indexes into the context just closed, so they must not outlive it.
        streams_.clear();
        current_ = 0;
    }

    // Decodes from the key frame before the time up to the frame that covers it, within the
    // grab's budget of decoded pixels: past it the nearest picture decoded is taken and the
    // grab answers VFW_S_ESTIMATED.
    HRESULT Grab(AVStream* st, double time, BYTE* out, long width, long height) {
        const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
        AVCodecContext* dec = avcodec_alloc_context3(codec);
        if (!dec) return E_OUTOFMEMORY;
        avcodec_parameters_to_context(dec, st->codecpar);
        dec->pkt_timebase = st->time_base;
        BoundFrameSize(dec, FileBytes(ctx_));
        if (avcodec_open2(dec, codec, nullptr) < 0) {
            avcodec_free_context(&dec);
            return VFW_E_UNSUPPORTED_VIDEO;
        }
        // Timestamps count from the stream's start time, which need not be 0. With a time base of
        // 1/90000 and a start of 3600, a time of 2 seconds becomes 3600 + 180000 = 183600.
        int64_t origin = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
        int64_t target = origin + static_cast<int64_t>(std::llround(time / av_q2d(st->time_base)));
        // Seeking backward lands on a key frame at or before the target, where decoding can begin;
        // the pictures between it and the target have to be decoded too.
        av_seek_frame(ctx_, st->index, target, AVSEEK_FLAG_BACKWARD);
        AVPacket* pkt = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        AVFrame* best = av_frame_alloc();
        bool have = false, done = false;
        double fr = FrameRate(st);
        // The length of one picture in stream ticks, about 3600 for 25 pictures a second at
        // 1/90000. With no known rate it is 1, so only a picture at or past the target ends the
        // search.
        int64_t frameTicks = fr > 0 ? static_cast<int64_t>(1.0 / fr / av_q2d(st->time_base)) : 1;
        auto take = [&]() {
            while (avcodec_receive_frame(dec, frame) >= 0) {
                int64_t ts = frame->best_effort_timestamp;
                // best holds the latest picture not past the target, or the very first one
                // whatever its time, so there is something to show even if the stream starts
                // later. For target 183600 and 3600 ticks a picture, the one at 180000 is kept but
                // ends exactly at the target, so the search goes on; the one at 183600 replaces it
                // and sets done.
                if (!have || ts == AV_NOPTS_VALUE || ts <= target) {
                    // av_frame_move_ref overwrites its destination without freeing it, so the old
                    // picture has to be let go first. The move passes the buffers on without
                    // copying pixels.
                    av_frame_unref(best);
                    av_frame_move_ref(best, frame);
                    have = true;
                } else {
                    av_frame_unref(frame);
                }
                if (ts != AV_NOPTS_VALUE && ts + frameTicks > target) done = true;
            }
        };
        // Each packet of the stream decodes a picture of the declared size; past the budget
        // the nearest picture decoded so far is taken.
        const int64_t framePixels = static_cast<int64_t>(st->codecpar->width) * st->codecpar->height;
        const int64_t budget = GrabPixelBudget(framePixels, FileBytes(ctx_));
        int64_t spent = 0;
        bool bounded = false;
        int reads = 0;
        // done is tested first, so nothing more is read once the picture is found. The packet
        // limit counts packets of other streams as well, which the pixel budget does not.
        while (!done && av_read_frame(ctx_, pkt) >= 0 && ++reads < 100000) {
            if (pkt->stream_index == st->index) {
                // Tested before sending, so the last packet may overshoot. A 1920 x 1080 picture
                // costs 2073600 pixels; under a budget of 10000000, five packets would be sent and
                // the sixth would stop the loop.
                if (spent >= budget) {
                    av_packet_unref(pkt);
                    bounded = true;
                    break;
                }
                avcodec_send_packet(dec, pkt);
                spent += framePixels;
            }
            av_packet_unref(pkt);
            take();
        }
        if (!done) {
            // A null packet drains the decoder, which can hold back pictures for reordering.
            // Without it the last pictures of a file would never reach take. This also runs after
            // the budget has stopped the loop.
            avcodec_send_packet(dec, nullptr);
            take();
        }
        // Draining may still have found the right picture, so only a bounded search that is not
        // done counts as estimated. A time past the end of the file gives the last picture with
        // S_OK.
        HRESULT hr = have ? (bounded && !done ? VFW_S_ESTIMATED : S_OK) : E_FAIL;
        if (have) {
            auto* bih = reinterpret_cast<BITMAPINFOHEADER*>(out);
            std::memset(bih, 0, sizeof(*bih));
            bih->biSize = sizeof(BITMAPINFOHEADER);
            bih->biWidth = width;
            // A positive height marks the DIB as bottom-up, which the row order below must match.
            bih->biHeight = height;
            bih->biPlanes = 1;
            bih->biBitCount = 24;
            bih->biCompression = BI_RGB;
            int stride = static_cast<int>(DibRowBytes(width, 24));
            bih->biSizeImage = static_cast<DWORD>(stride) * height;
            // Converts from the size and format of the decoded picture itself and scales to the
            // size asked for, without keeping the proportions. BGR24 is the byte order of a 24-bit
            // DIB.
            SwsContext* sws = sws_getContext(best->width, best->height, static_cast<AVPixelFormat>(best->format), width,
                                             height, AV_PIX_FMT_BGR24, SWS_BICUBIC,
                                             nullptr, nullptr, nullptr);
            if (sws) {
                BYTE* bits = out + sizeof(BITMAPINFOHEADER);
                // Writing starts at the last row and moves backward through the negative stride,
                // which turns the top-down picture into a bottom-up one. At 320 x 240 the first
                // row goes to offset 960 * 239 = 229440 of the pixel data.
                uint8_t* planes[4] = {bits + static_cast<size_t>(stride) * (height - 1), nullptr, nullptr, nullptr};
                int strides[4] = {-stride, 0, 0, 0};
                sws_scale(sws, best->data, best->linesize, 0, best->height, planes, strides);
                sws_freeContext(sws);
            } else {
                hr = E_FAIL;
            }
        }
        av_frame_free(&frame);
        av_frame_free(&best);
        av_packet_free(&pkt);
        avcodec_free_context(&dec);
        return hr;
    }

    AVFormatContext* ctx_ = nullptr;
    IGraphBuilder* graph_ = nullptr;
    ISampleGrabber* grabber_ = nullptr;
    // Indexes into ctx_->streams, at most one video and one audio.
    std::vector<int> streams_;
    // A position in streams_, not a stream index of the file.
    long current_ = 0;
    std::wstring file_;
};

}  // namespace

HRESULT CreateMediaDet(REFIID riid, void** ppv) { return plat::CreateComObject<MediaDet>(riid, ppv); }

}  // namespace plat::media

HRESULT GetVideoPixelAspect(LPCWSTR path, long* width, long* height, long* pictureWidth, long* pictureHeight) {
    // width and height receive the pixel's ratio, not a size; the picture size goes to the last
    // two pointers, which may be null. The defaults of 1:1 and 0 x 0 are written before the file
    // is opened, so they stand when it cannot be read.
    if (!path || !width || !height) return E_POINTER;
    *width = *height = 1;
    if (pictureWidth) *pictureWidth = 0;
    if (pictureHeight) *pictureHeight = 0;
    const std::string native = plat::ToNativePath(std::wstring_view(path));
    AVFormatContext* ctx = nullptr;
    if (plat::media::OpenMediaFile(&ctx, native) < 0) return VFW_E_INVALID_FILE_FORMAT;
    HRESULT hr = VFW_E_INVALID_FILE_FORMAT;
    if (plat::media::FindStreamInfo(ctx) >= 0) {
        const int video = plat::media::FirstStreams(ctx).video;
        for (unsigned i = 0; i < ctx->nb_streams; ++i) {
            AVStream* st = ctx->streams[i];
            // Without a video stream video matches no index, and a refused picture size leaves the
            // loop without a result; both end as an invalid format.
            if (static_cast<int>(i) != video) continue;
            if (!plat::media::FrameSizeAllowed(st->codecpar->width, st->codecpar->height, plat::media::FileBytes(ctx)))
                continue;
            // The container's word first, then the stream's own.
            AVRational sar = av_guess_sample_aspect_ratio(ctx, st, nullptr);
            // An unknown ratio has a zero in it and leaves the 1:1 default, still with S_OK.
            if (sar.num > 0 && sar.den > 0) {
                // Brings the ratio to lowest terms with both parts at most 1048576, so 128:108
                // comes out as 32:27.
                av_reduce(&sar.num, &sar.den, sar.num, sar.den, 1 << 20);
                *width = sar.num;
                *height = sar.den;
            }
            if (pictureWidth) *pictureWidth = st->codecpar->width;
            if (pictureHeight) *pictureHeight = st->codecpar->height;
            hr = S_OK;
            break;
        }
    }
    avformat_close_input(&ctx);
    return hr;
}

StatedFieldOrder GetStatedFieldOrder(LPCWSTR path) {
    // Unknown stands for failures too: no path, a file that does not open, or one without video.
    if (!path) return StatedFieldOrder::Unknown;
    const std::string native = plat::ToNativePath(std::wstring_view(path));
    AVFormatContext* ctx = nullptr;
    if (plat::media::OpenMediaFile(&ctx, native) < 0) return StatedFieldOrder::Unknown;
    StatedFieldOrder order = StatedFieldOrder::Unknown;
    // Streams are looked up before FindStreamInfo runs, because probing can fill in field_order
    // itself and the container's statement could then no longer be told apart.
    const int video = plat::media::FirstStreams(ctx).video;
    if (video >= 0) {
        // The display order: TT and BT show the top field first, BB and TB the bottom one.
        auto shown = [](int fieldOrder) {
            switch (fieldOrder) {
                case AV_FIELD_PROGRESSIVE: return StatedFieldOrder::Progressive;
                case AV_FIELD_TT:
                case AV_FIELD_BT: return StatedFieldOrder::TopFirst;
                case AV_FIELD_BB:
                case AV_FIELD_TB: return StatedFieldOrder::BottomFirst;
                default: return StatedFieldOrder::Unknown;
            }
        };
        // What the container says, read with its header, is the file's own word.
        order = shown(ctx->streams[video]->codecpar->field_order);
        // Otherwise the stream's headers, as the parser reads them: trusted only for
        // progressive (an H.264 sequence of frame macroblocks only); the parser takes the
        // interlaced order of an H.264 stream from picture order counts that say top first
        // for either order.
        if (order == StatedFieldOrder::Unknown && plat::media::FindStreamInfo(ctx) >= 0 &&
            shown(ctx->streams[video]->codecpar->field_order) == StatedFieldOrder::Progressive)
            order = StatedFieldOrder::Progressive;
    }
    avformat_close_input(&ctx);
    return order;
}

// The file source: opens a media file with libavformat and pushes the packets of each
// audio and video stream from its own thread, one output pin per stream.
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/path.h"
#include "platform/media/ffcommon.h"
#include "platform/media/grabbound.h"

namespace plat::media {

void MakeCompressedType(CMediaType& mt, const AVStream* st) {
    const AVCodecParameters* p = st->codecpar;
    mt.InitMediaType();
    bool video = p->codec_type == AVMEDIA_TYPE_VIDEO;
    mt.majortype = video ? MEDIATYPE_Video : MEDIATYPE_Audio;
    GUID sub = MEDIASUBTYPE_FFCodec;
    switch (p->codec_id) {
    case AV_CODEC_ID_MPEG2VIDEO: sub = MEDIASUBTYPE_MPEG2_VIDEO; break;
    case AV_CODEC_ID_MPEG1VIDEO: sub = MEDIASUBTYPE_MPEG1Payload; break;
    case AV_CODEC_ID_H264: sub = MEDIASUBTYPE_H264; break;
    case AV_CODEC_ID_HEVC: sub = MEDIASUBTYPE_HEVC; break;
    case AV_CODEC_ID_DVVIDEO: sub = MEDIASUBTYPE_dvsd; break;
    case AV_CODEC_ID_MJPEG: sub = MEDIASUBTYPE_MJPG; break;
    case AV_CODEC_ID_WMV1: sub = MEDIASUBTYPE_WMV1; break;
    case AV_CODEC_ID_WMV2: sub = MEDIASUBTYPE_WMV2; break;
    case AV_CODEC_ID_WMV3: sub = MEDIASUBTYPE_WMV3; break;
    case AV_CODEC_ID_VC1: sub = MEDIASUBTYPE_WVC1; break;
    case AV_CODEC_ID_MPEG4: sub = MEDIASUBTYPE_MP4V; break;
    case AV_CODEC_ID_MP2: sub = MEDIASUBTYPE_MPEG2_AUDIO; break;
    case AV_CODEC_ID_MP1: sub = MEDIASUBTYPE_MPEG1Audio; break;
    case AV_CODEC_ID_MP3: sub = MEDIASUBTYPE_MP3; break;
    case AV_CODEC_ID_AC3: sub = MEDIASUBTYPE_DOLBY_AC3; break;
    case AV_CODEC_ID_AAC: sub = MEDIASUBTYPE_RAW_AAC1; break;
    case AV_CODEC_ID_WMAV2: sub = MEDIASUBTYPE_WMAUDIO2; break;
    case AV_CODEC_ID_FLAC: sub = MEDIASUBTYPE_FLAC; break;
    default: break;
    }
    mt.subtype = sub;
    mt.formattype = FORMAT_FFCodec;
    mt.SetVariableSize();
    mt.SetTemporalCompression(video);
    ULONG size = sizeof(FFCODECINFO) + (p->extradata ? p->extradata_size : 0);
    BYTE* block = mt.AllocFormatBuffer(size);
    FFCODECINFO info{};
    info.codecType = p->codec_type;
    info.codecId = p->codec_id;
    info.codecTag = p->codec_tag;
    info.format = p->format;
    info.bitRate = p->bit_rate;
    info.bitsPerCodedSample = p->bits_per_coded_sample;
    info.bitsPerRawSample = p->bits_per_raw_sample;
    info.profile = p->profile;
    info.level = p->level;
    info.width = p->width;
    info.height = p->height;
    info.sarNum = p->sample_aspect_ratio.num;
    info.sarDen = p->sample_aspect_ratio.den;
    info.fieldOrder = p->field_order;
    info.channels = p->ch_layout.nb_channels;
    info.sampleRate = p->sample_rate;
    info.blockAlign = p->block_align;
    info.frameSize = p->frame_size;
    AVRational fr = st->avg_frame_rate.num ? st->avg_frame_rate : st->r_frame_rate;
    info.frameRateNum = fr.num;
    info.frameRateDen = fr.den;
    info.extradataSize = p->extradata ? p->extradata_size : 0;
    std::memcpy(block, &info, sizeof(info));
    if (info.extradataSize) std::memcpy(block + sizeof(info), p->extradata, info.extradataSize);
}

AVCodecParameters* ParametersFromType(const AM_MEDIA_TYPE& mt) {
    if (mt.formattype != FORMAT_FFCodec || !mt.pbFormat || mt.cbFormat < sizeof(FFCODECINFO)) return nullptr;
    FFCODECINFO info;
    std::memcpy(&info, mt.pbFormat, sizeof(info));
    if (info.extradataSize < 0 || sizeof(info) + static_cast<size_t>(info.extradataSize) > mt.cbFormat) return nullptr;
    AVCodecParameters* p = avcodec_parameters_alloc();
    if (!p) return nullptr;
    p->codec_type = static_cast<AVMediaType>(info.codecType);
    p->codec_id = static_cast<AVCodecID>(info.codecId);
    p->codec_tag = info.codecTag;
    p->format = info.format;
    p->bit_rate = info.bitRate;
    p->bits_per_coded_sample = info.bitsPerCodedSample;
    p->bits_per_raw_sample = info.bitsPerRawSample;
    p->profile = info.profile;
    p->level = info.level;
    p->width = info.width;
    p->height = info.height;
    p->sample_aspect_ratio = AVRational{info.sarNum, info.sarDen};
    p->field_order = static_cast<AVFieldOrder>(info.fieldOrder);
    if (info.channels > 0) av_channel_layout_default(&p->ch_layout, info.channels);
    p->sample_rate = info.sampleRate;
    p->block_align = info.blockAlign;
    p->frame_size = info.frameSize;
    if (info.extradataSize > 0) {
        p->extradata = static_cast<uint8_t*>(av_mallocz(info.extradataSize + AV_INPUT_BUFFER_PADDING_SIZE));
        if (p->extradata) {
            std::memcpy(p->extradata, mt.pbFormat + sizeof(info), info.extradataSize);
            p->extradata_size = info.extradataSize;
        }
    }
    return p;
}

int64_t FramePixelLimit(int64_t fileBytes) {
    constexpr int64_t kFloor = 8ll * 1024 * 1024, kPerByte = 2;
    if (fileBytes <= 0) return kFloor;
    if (fileBytes >= (kMaxFramePixels - kFloor) / kPerByte) return kMaxFramePixels;
    return kFloor + kPerByte * fileBytes;
}

int VideoDecoderThreads(int processors) { return processors > 0 && processors <= 2 ? 1 : 0; }

int VideoDecoderThreads() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const int processors = sched_getaffinity(0, sizeof(allowed), &allowed) == 0 ? CPU_COUNT(&allowed) : 0;
    return VideoDecoderThreads(processors);
}

int64_t FileBytes(const AVFormatContext* ctx) {
    if (!ctx || !ctx->pb) return 0;
    const int64_t size = avio_size(ctx->pb);
    return size > 0 ? size : 0;
}

bool FrameSizeAllowed(int width, int height, int64_t fileBytes) {
    if (width <= 0 || height <= 0) return true;  // not declared: the decoder's bound holds
    if (width > kMaxFrameSide || height > kMaxFrameSide) return false;
    return static_cast<int64_t>(width) * height <= FramePixelLimit(fileBytes);
}

void BoundFrameSize(AVCodecContext* codec, int64_t fileBytes) {
    if (codec) codec->max_pixels = FramePixelLimit(fileBytes);
}

int FindStreamInfo(AVFormatContext* ctx, UsedStreams used) {
    const std::string limit = std::to_string(FramePixelLimit(FileBytes(ctx)));
    std::vector<AVDictionary*> options(ctx->nb_streams, nullptr);
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        av_dict_set(&options[i], "max_pixels", limit.c_str(), 0);
        // Another stream of a known kind is read no further (its packets are skipped from
        // here on), and its decoder, which the probe opens before it reads a packet, is
        // refused by a list of decoders no name matches; without a packet of the stream
        // the probe never opens it again.
        AVStream* st = ctx->streams[i];
        if (static_cast<int>(i) == used.video || static_cast<int>(i) == used.audio) continue;
        if (st->codecpar->codec_type == AVMEDIA_TYPE_UNKNOWN) continue;
        st->discard = AVDISCARD_ALL;
        av_dict_set(&options[i], "codec_whitelist", "none", 0);
    }
    const int result = avformat_find_stream_info(ctx, options.empty() ? nullptr : options.data());
    for (AVDictionary*& o : options) av_dict_free(&o);
    return result;
}

namespace {

class CFFSource;

class CFFSourcePin : public CBaseOutputPin {
public:
    CFFSourcePin(CBaseFilter* filter, CCritSec* lock, int stream, const CMediaType& mt, const wchar_t* name)
        : CBaseOutputPin(L"Source pin", filter, lock, nullptr, name),
          stream_(stream), type_(mt) {}
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    HRESULT CheckMediaType(const CMediaType* mt) override { return *mt == type_ ? S_OK : S_FALSE; }
    HRESULT GetMediaType(int i, CMediaType* mt) override { return OfferOneType(i, mt, type_); }
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* req) override {
        return AskBuffers(alloc, *req, 8, 4 * 1024 * 1024, 1);
    }
    int Stream() const { return stream_; }

private:
    int stream_;
    CMediaType type_;
};

class CFFSource : public CBaseFilter, public IFileSourceFilter, public IMediaSeeking, public IGrabBound {
public:
    CFFSource() : CBaseFilter(L"File Source", nullptr, &lock_, CLSID_FFFileSource) {}
    ~CFFSource() override {
        StopThread();
        for (auto* p : pins_) delete p;
        if (ctx_) avformat_close_input(&ctx_);
    }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
        if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
        if (riid == IID_IGrabBound) return GetInterface(static_cast<IGrabBound*>(this), ppv);
        return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
    }
    int GetPinCount() override { return static_cast<int>(pins_.size()); }
    CBasePin* GetPin(int n) override { return n >= 0 && n < GetPinCount() ? pins_[n] : nullptr; }

    // ---- IFileSourceFilter ----
    HRESULT Load(LPCOLESTR file, const AM_MEDIA_TYPE*) override {
        if (!file) return E_POINTER;
        CAutoLock lock(&lock_);
        if (ctx_) return E_UNEXPECTED;
        std::string native = plat::ToNativePath(std::wstring_view(file));
        if (native.empty()) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        if (OpenMediaFile(&ctx_, native) < 0) {
            ctx_ = nullptr;
            return VFW_E_UNKNOWN_FILE_TYPE;
        }
        if (FindStreamInfo(ctx_) < 0) {
            avformat_close_input(&ctx_);
            return VFW_E_INVALID_FILE_FORMAT;
        }
        // A pin for the first video and the first audio stream: the streams probed.
        const UsedStreams used = FirstStreams(ctx_);
        int videos = 0, audios = 0;
        for (unsigned i = 0; i < ctx_->nb_streams; ++i) {
            AVStream* st = ctx_->streams[i];
            AVCodecParameters* p = st->codecpar;
            if (static_cast<int>(i) != used.video && static_cast<int>(i) != used.audio) continue;
            bool video = p->codec_type == AVMEDIA_TYPE_VIDEO;
            if (!avcodec_find_decoder(p->codec_id)) continue;
            if (video && (p->width <= 0 || p->height <= 0)) continue;
            if (video && !FrameSizeAllowed(p->width, p->height, FileBytes(ctx_))) continue;
            if (!video && (p->sample_rate <= 0 || p->ch_layout.nb_channels <= 0)) continue;
            CMediaType mt;
            MakeCompressedType(mt, st);
            wchar_t name[32];
            swprintf(name, 32, video ? L"Video %d" : L"Audio %d", video ? videos++ : audios++);
            pins_.push_back(new CFFSourcePin(this, &lock_, static_cast<int>(i), mt, name));
        }
        if (pins_.empty()) {
            avformat_close_input(&ctx_);
            return VFW_E_INVALID_FILE_FORMAT;
        }
        file_ = file;
        // An AVI or Windows Media file answers as the demultiplexer that opens it elsewhere,
        // so callers that look for those classes in a graph find them.
        const char* container = ctx_->iformat ? ctx_->iformat->name : "";
        if (std::strcmp(container, "avi") == 0) m_clsid = CLSID_AviSplitter;
        if (std::strcmp(container, "asf") == 0) m_clsid = CLSID_WMAsfReader;
        origin_ = ctx_->start_time != AV_NOPTS_VALUE ? av_rescale(ctx_->start_time, UNITS, AV_TIME_BASE) : 0;
        duration_ = ctx_->duration != AV_NOPTS_VALUE ? av_rescale(ctx_->duration, UNITS, AV_TIME_BASE) : 0;
        stop_ = duration_;
        return S_OK;
    }
    // ---- IGrabBound ----
    HRESULT BoundNextSeek() override {
        boundNext_ = true;
        return S_OK;
    }
    HRESULT GetGrabLanding(REFERENCE_TIME* landed) override {
        if (!landed) return E_POINTER;
        if (!estimated_) return S_FALSE;
        *landed = landed_;
        return S_OK;
    }
    HRESULT IsGrabSegment() override { return boundSegment_ ? S_OK : S_FALSE; }
    HRESULT WouldLandAsLast(REFERENCE_TIME start) override {
        // Not under the filter's lock, which a seek holds while it waits for the streaming
        // thread: the index of a container that has one is fixed once the file is open.
        int64_t keyDts = 0;
        {
            std::lock_guard<std::mutex> landing(landingLock_);
            if (!ctx_ || !lastLanding_ || start <= lastLanded_ || (duration_ > 0 && start >= duration_)) return S_FALSE;
            keyDts = lastKeyDts_;
        }
        int videoStream = -1;
        for (auto* p : pins_)
            if (p->IsConnected() && ctx_->streams[p->Stream()]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) videoStream = p->Stream();
        if (videoStream < 0 || GrowsIndex()) return S_FALSE;
        // The key frame the seek would decode from: the index's at or before where it aims.
        AVStream* vs = ctx_->streams[videoStream];
        const int64_t aim = av_rescale_q(AimBefore(start, true, videoStream), AV_TIME_BASE_Q, vs->time_base);
        const int entry = av_index_search_timestamp(vs, aim, AVSEEK_FLAG_BACKWARD);
        const AVIndexEntry* key = entry >= 0 ? avformat_index_get_entry(vs, entry) : nullptr;
        return key && key->timestamp == keyDts ? S_OK : S_FALSE;
    }

    HRESULT GetCurFile(LPOLESTR* name, AM_MEDIA_TYPE* mt) override {
        if (!name) return E_POINTER;
        *name = static_cast<LPOLESTR>(CoTaskMemAlloc((file_.size() + 1) * sizeof(wchar_t)));
        if (!*name) return E_OUTOFMEMORY;
        std::wmemcpy(*name, file_.c_str(), file_.size() + 1);
        if (mt) std::memset(mt, 0, sizeof(*mt));
        return S_OK;
    }

    // ---- State ----
    HRESULT Stop() override {
        CAutoLock lock(&lock_);
        quit_ = true;
        HRESULT hr = CBaseFilter::Stop();  // decommits: a blocked GetBuffer returns
        StopThread();
        return hr;
    }
    HRESULT Pause() override {
        CAutoLock lock(&lock_);
        bool wasStopped = m_State == State_Stopped;
        HRESULT hr = CBaseFilter::Pause();
        if (SUCCEEDED(hr) && wasStopped) StartThread();
        return hr;
    }

    // ---- IMediaSeeking ----
    HRESULT GetCapabilities(DWORD* c) override {
        if (!c) return E_POINTER;
        *c = kPlainSeekingCaps;
        return S_OK;
    }
    HRESULT CheckCapabilities(DWORD* c) override { return MatchCapabilities(kPlainSeekingCaps, c); }
    HRESULT IsFormatSupported(const GUID* f) override {
        if (!f) return E_POINTER;
        return (*f == TIME_FORMAT_MEDIA_TIME || (*f == TIME_FORMAT_FRAME && FrameTime() > 0)) ? S_OK : S_FALSE;
    }
    HRESULT QueryPreferredFormat(GUID* f) override {
        if (!f) return E_POINTER;
        *f = TIME_FORMAT_MEDIA_TIME;
        return S_OK;
    }
    HRESULT GetTimeFormat(GUID* f) override {
        if (!f) return E_POINTER;
        *f = format_;
        return S_OK;
    }
    HRESULT IsUsingTimeFormat(const GUID* f) override {
        if (!f) return E_POINTER;
        return *f == format_ ? S_OK : S_FALSE;
    }
    HRESULT SetTimeFormat(const GUID* f) override {
        if (!f) return E_POINTER;
        if (IsFormatSupported(f) != S_OK) return E_INVALIDARG;
        format_ = *f;
        return S_OK;
    }
    HRESULT GetDuration(LONGLONG* d) override { return Give(d, ToFormat(duration_)); }
    HRESULT GetStopPosition(LONGLONG* s) override { return Give(s, ToFormat(stop_)); }
    HRESULT GetCurrentPosition(LONGLONG* c) override {
        if (!c) return E_POINTER;
        REFERENCE_TIME pos = start_;
        REFERENCE_TIME streamTime = 0;
        if (m_State == State_Running && SUCCEEDED(StreamTime(streamTime))) {
            pos = start_ + std::max<REFERENCE_TIME>(0, streamTime);
        } else if (delivered_ > start_) {
            pos = delivered_;
        }
        *c = ToFormat(std::min(pos, stop_));
        return S_OK;
    }
    HRESULT ConvertTimeFormat(LONGLONG* t, const GUID* tf, LONGLONG src, const GUID* sf) override {
        if (!t) return E_POINTER;
        const GUID from = sf ? *sf : format_;
        const GUID to = tf ? *tf : format_;
        REFERENCE_TIME media = from == TIME_FORMAT_FRAME ? src * FrameTime() : src;
        *t = to == TIME_FORMAT_FRAME ? (FrameTime() ? media / FrameTime() : 0) : media;
        return S_OK;
    }
    HRESULT SetPositions(LONGLONG* cur, DWORD cf, LONGLONG* stop, DWORD sf) override {
        CAutoLock lock(&lock_);
        REFERENCE_TIME newStart = start_, newStop = stop_;
        DWORD cpos = cf & AM_SEEKING_PositioningBitsMask;
        if (cpos && !cur) return E_POINTER;
        if (cpos == AM_SEEKING_AbsolutePositioning) newStart = FromFormat(*cur);
        if (cpos == AM_SEEKING_RelativePositioning) {
            LONGLONG now = 0;
            GetCurrentPosition(&now);
            newStart = FromFormat(now) + FromFormat(*cur);
        }
        DWORD spos = sf & AM_SEEKING_PositioningBitsMask;
        if (spos && !stop) return E_POINTER;
        if (spos == AM_SEEKING_AbsolutePositioning) newStop = FromFormat(*stop);
        if (spos == AM_SEEKING_RelativePositioning) newStop = stop_ + FromFormat(*stop);
        if (spos == AM_SEEKING_IncrementalPositioning) newStop = newStart + FromFormat(*stop);
        if (newStart < 0) newStart = 0;
        // A start at or past the end has nothing to deliver. The length is the container's
        // figure, which can end inside the last frame (a program stream whose last picture
        // carries no time stamp): clamped to it, a seek far past the end would still decode
        // and deliver that frame.
        const bool pastEnd = duration_ > 0 && newStart >= duration_;
        if (newStart > duration_) newStart = duration_;
        if (newStop > duration_ || newStop <= 0) newStop = duration_;
        bool restart = cpos != AM_SEEKING_NoPositioning;
        stop_ = newStop;
        if (!restart) return S_OK;
        keyFrameSeek_ = (cf & AM_SEEKING_SeekToKeyFrame) != 0;
        boundSegment_ = boundNext_.exchange(false);
        estimated_ = false;
        if (thread_.joinable()) {
            // Flush downstream so a blocked renderer lets go, then restart from the new place.
            quit_ = true;
            for (auto* p : pins_)
                if (p->IsConnected()) p->DeliverBeginFlush();
            StopThread();
            for (auto* p : pins_)
                if (p->IsConnected()) p->DeliverEndFlush();
            start_ = newStart;
            pastEnd_ = pastEnd;
            delivered_ = 0;
            needSeek_ = true;
            if (m_State != State_Stopped) StartThread();
        } else {
            start_ = newStart;
            pastEnd_ = pastEnd;
            delivered_ = 0;
            needSeek_ = true;
        }
        if (cur && (cf & AM_SEEKING_ReturnTime)) *cur = ToFormat(start_);
        if (stop && (sf & AM_SEEKING_ReturnTime)) *stop = ToFormat(stop_);
        return S_OK;
    }
    HRESULT GetPositions(LONGLONG* cur, LONGLONG* stop) override {
        if (cur) GetCurrentPosition(cur);
        if (stop) *stop = ToFormat(stop_);
        return S_OK;
    }
    HRESULT GetAvailable(LONGLONG* e, LONGLONG* l) override {
        if (e) *e = 0;
        if (l) *l = ToFormat(duration_);
        return S_OK;
    }
    HRESULT SetRate(double r) override { return r == 1.0 ? S_OK : E_NOTIMPL; }
    HRESULT GetRate(double* r) override {
        if (!r) return E_POINTER;
        *r = 1.0;
        return S_OK;
    }
    HRESULT GetPreroll(LONGLONG* p) override {
        if (!p) return E_POINTER;
        *p = 0;
        return S_OK;
    }

private:
    REFERENCE_TIME FrameTime() {
        for (auto* p : pins_) {
            AVStream* st = ctx_->streams[p->Stream()];
            if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
                AVRational fr = st->avg_frame_rate.num ? st->avg_frame_rate : st->r_frame_rate;
                if (fr.num > 0) return av_rescale(UNITS, fr.den, fr.num);
            }
        }
        return 0;
    }
    LONGLONG ToFormat(REFERENCE_TIME t) {
        if (format_ == TIME_FORMAT_FRAME && FrameTime()) return t / FrameTime();
        return t;
    }
    REFERENCE_TIME FromFormat(LONGLONG v) {
        if (format_ == TIME_FORMAT_FRAME) return v * FrameTime();
        return v;
    }

    // The thread streams the segment set when it starts: a stop position changed while it
    // runs (with no new start) is the next run's, and is never read under its feet.
    void StartThread() {
        quit_ = false;
        thread_ = std::thread(
            [this, segStart = start_, segStop = stop_, bounded = boundSegment_.load()] { Push(segStart, segStop, bounded); });
    }
    void StopThread() {
        quit_ = true;
        if (thread_.joinable()) thread_.join();
    }

    // MPEG program and transport streams build their index only as packets are read, so an
    // index there does not reach back to the key frame before the time.
    bool GrowsIndex() const { return ctx_->iformat && std::strncmp(ctx_->iformat->name, "mpeg", 4) == 0; }
    // Where a seek to `start` aims (AV_TIME_BASE): before the time, never after it, since the
    // decoders drop the frames before the segment start. Containers without a key-frame
    // index (program streams) seek to any packet at or before the time, and decoding can only
    // begin at the next key frame, so it aims one second earlier to have a key frame before
    // the target. A bounded seek in a stream with an index aims only as many frames earlier as
    // its budget allows at least (enough for frames decoded ahead of their time), and counts
    // the pictures it decodes from the key frame it lands on.
    int64_t AimBefore(REFERENCE_TIME start, bool bounded, int videoStream) {
        const int64_t ts = av_rescale(start + origin_, AV_TIME_BASE, UNITS);
        int64_t margin = AV_TIME_BASE;
        if (bounded && !GrowsIndex() && videoStream >= 0 && avformat_index_get_entries_count(ctx_->streams[videoStream]) > 0) {
            const AVStream* vs = ctx_->streams[videoStream];
            const AVRational fr = vs->avg_frame_rate.num ? vs->avg_frame_rate : vs->r_frame_rate;
            if (fr.num > 0 && fr.den > 0)
                margin = std::min<int64_t>(margin, av_rescale(kGrabFramesPastKey * AV_TIME_BASE, fr.den, fr.num));
        }
        const int64_t first = ctx_->start_time != AV_NOPTS_VALUE ? ctx_->start_time : 0;
        return std::max<int64_t>(first, ts - margin);
    }
    void SeekTo(int64_t aim, int64_t ts) {
        if (avformat_seek_file(ctx_, -1, INT64_MIN, aim, aim, 0) < 0 && av_seek_frame(ctx_, -1, aim, AVSEEK_FLAG_BACKWARD) < 0)
            av_seek_frame(ctx_, -1, ts, AVSEEK_FLAG_ANY);
    }
    // A packet's decode time as the samples carry it before a segment's start is taken off.
    REFERENCE_TIME DecodeTime(const AVPacket* pkt) {
        return av_rescale_q(pkt->dts, ctx_->streams[pkt->stream_index]->time_base, AVRational{1, 10000000}) - origin_;
    }
    // The continuation side of the decoder behind the video pin, when that pin is the only
    // one connected (no other stream's packets are owed to anyone); nullptr otherwise.
    IGrabContinuation* VideoDecoderAlone(int videoStream) {
        IGrabContinuation* found = nullptr;
        if (!OnlyVideoConnected(videoStream)) return nullptr;
        CFFSourcePin* pin = PinFor(videoStream);
        IPin* peer = pin ? pin->GetConnected() : nullptr;
        PIN_INFO info{};
        if (!peer || FAILED(peer->QueryPinInfo(&info)) || !info.pFilter) return nullptr;
        info.pFilter->QueryInterface(IID_IGrabContinuation, reinterpret_cast<void**>(&found));
        info.pFilter->Release();
        return found;
    }

    bool OnlyVideoConnected(int videoStream) {
        if (videoStream < 0) return false;
        for (auto* p : pins_)
            if (p->IsConnected() && p->Stream() != videoStream) return false;
        return true;
    }

    CFFSourcePin* PinFor(int stream) {
        for (auto* p : pins_)
            if (p->Stream() == stream) return p;
        return nullptr;
    }

    // The pixels a bounded seek may decode before its start, and those of one picture of the
    // video pin's stream (0 when no video pin is connected).
    void GrabBudget(int* videoStream, int64_t* framePixels, int64_t* budget) {
        *videoStream = -1;
        *framePixels = 0;
        *budget = 0;
        for (auto* p : pins_) {
            const AVCodecParameters* par = ctx_->streams[p->Stream()]->codecpar;
            if (par->codec_type != AVMEDIA_TYPE_VIDEO || !p->IsConnected()) continue;
            *videoStream = p->Stream();
            *framePixels = static_cast<int64_t>(par->width) * par->height;
            *budget = GrabPixelBudget(*framePixels, FileBytes(ctx_));
        }
    }

    // The streaming thread. A bounded segment counts the pictures its video stream decodes
    // before the segment's start; once they pass the budget, the next packet that has a time
    // becomes the start: it and every packet after it are stamped from its time, so the
    // decoder delivers its picture first.
    void Push(REFERENCE_TIME segStart, REFERENCE_TIME segStop, bool bounded) {
        const bool mayContinue = continuable_;
        continuable_ = false;
        {
            std::lock_guard<std::mutex> landing(landingLock_);
            lastLanding_ = false;
        }
        if (pastEnd_) {
            for (auto* p : pins_)
                if (p->IsConnected()) p->DeliverNewSegment(segStart, segStop, 1.0);
            // Past the end: the stream ends at once, with no sample.
            for (auto* p : pins_)
                if (p->IsConnected() && !quit_) p->DeliverEndOfStream();
            return;
        }
        int videoStream = -1;
        int64_t framePixels = 0, budget = 0, spent = 0;
        GrabBudget(&videoStream, &framePixels, &budget);
        const bool growsIndex = GrowsIndex();
        // A grab after one that reached its time (so its packets were stamped from its start)
        // may continue from the packets the decoder took last, when the decoder has given out
        // no picture at or past this segment's start.
        IGrabContinuation* decoder = bounded && mayContinue && !growsIndex ? VideoDecoderAlone(videoStream) : nullptr;
        REFERENCE_TIME taken = 0, shown = 0;
        bool continuing = decoder && decoder->GetContinuity(&taken, &shown) == S_OK && shown <= segStart;
        int64_t aim = 0;
        bool didSeek = false;
        if (needSeek_ || segStart > 0) {
            int64_t ts = av_rescale(segStart + origin_, AV_TIME_BASE, UNITS);
            aim = AimBefore(segStart, bounded, videoStream);
            didSeek = true;
            SeekTo(aim, ts);
            needSeek_ = false;
        } else if (rewind_) {
            av_seek_frame(ctx_, -1, ctx_->start_time != AV_NOPTS_VALUE ? ctx_->start_time : 0, AVSEEK_FLAG_BACKWARD);
            continuing = false;
        } else {
            continuing = false;
        }
        rewind_ = true;
        estimated_ = false;
        bool reached = !bounded || videoStream < 0;
        REFERENCE_TIME base = segStart;  // the time the samples are stamped from
        AVPacket* pkt = av_packet_alloc();
        // The first video packet after the seek is the key frame the segment decodes from:
        // the decoder holds its pictures when it took that packet already.
        bool ahead = false;  // pkt holds a packet read ahead
        if (continuing && pkt) {
            while (!ahead && av_read_frame(ctx_, pkt) >= 0) {
                if (pkt->stream_index == videoStream) ahead = true;
                else av_packet_unref(pkt);
            }
            continuing = ahead && pkt->dts != AV_NOPTS_VALUE && DecodeTime(pkt) <= taken;
        }
        if (continuing) decoder->KeepStateThroughNextSegment();
        if (decoder) decoder->Release();
        for (auto* p : pins_)
            if (p->IsConnected()) p->DeliverNewSegment(segStart, segStop, 1.0);
        continuable_ = true;
        const bool sought = didSeek && bounded && !continuing;
        int64_t keyDts = AV_NOPTS_VALUE;  // the first video packet's after the seek
        bool failed = false;
        bool refused = false;  // downstream is stopping: the stream has no end to deliver
        // A grab's picture is taken once its video declines samples (S_FALSE): what would
        // follow is decoded for nothing, and a grab after it continues from there.
        const bool grabOnly = bounded && OnlyVideoConnected(videoStream);
        std::vector<bool> first(ctx_->nb_streams, true);
        while (!quit_ && pkt) {
            if (!ahead) {
                int r = av_read_frame(ctx_, pkt);
                if (r < 0) break;
            }
            ahead = false;
            CFFSourcePin* pin = PinFor(pkt->stream_index);
            if (!pin || !pin->IsConnected() || pkt->size <= 0) {
                av_packet_unref(pkt);
                continue;
            }
            if (continuing && pkt->stream_index == videoStream) {
                if (pkt->dts == AV_NOPTS_VALUE) {
                    // Which packets the decoder holds can no longer be told: it is emptied and
                    // the segment decodes from the key frame again.
                    av_packet_unref(pkt);
                    pin->DeliverBeginFlush();
                    pin->DeliverEndFlush();
                    SeekTo(aim, av_rescale(segStart + origin_, AV_TIME_BASE, UNITS));
                    continuing = false;
                    continue;
                }
                if (DecodeTime(pkt) <= taken) {  // decoded already
                    av_packet_unref(pkt);
                    continue;
                }
                continuing = false;
            }
            AVStream* st = ctx_->streams[pkt->stream_index];
            if (pkt->stream_index == videoStream && keyDts == AV_NOPTS_VALUE) keyDts = pkt->dts;
            bool hasTime = pkt->pts != AV_NOPTS_VALUE;
            REFERENCE_TIME t = hasTime ? av_rescale_q(pkt->pts, st->time_base, AVRational{1, 10000000}) - origin_ : 0;
            if (!reached && pkt->stream_index == videoStream) {
                if (hasTime && t >= segStart) {
                    reached = true;
                } else if (hasTime && spent >= budget) {
                    reached = true;
                    base = t;
                    continuable_ = false;  // stamped from another time than the segment's start
                    landed_ = t;
                    estimated_ = true;
                    // A later grab decoding from the same key frame stops here again.
                    if (sought && !growsIndex && keyDts != AV_NOPTS_VALUE) {
                        std::lock_guard<std::mutex> landing(landingLock_);
                        lastLanding_ = true;
                        lastLanded_ = t;
                        lastKeyDts_ = keyDts;
                    }
                } else {
                    spent += framePixels;
                }
            }
            if (hasTime && t - base > segStop - segStart && segStop < duration_) {
                av_packet_unref(pkt);
                // Past the stop position for this stream.
                continue;
            }
            IMediaSample* sample = nullptr;
            HRESULT hr = pin->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
            if (FAILED(hr)) {
                av_packet_unref(pkt);
                break;
            }
            BYTE* data = nullptr;
            sample->GetPointer(&data);
            long n = std::min<long>(pkt->size, sample->GetSize());
            std::memcpy(data, pkt->data, n);
            sample->SetActualDataLength(n);
            if (hasTime) {
                REFERENCE_TIME s = t - base;
                REFERENCE_TIME e = s + (pkt->duration > 0 ? av_rescale_q(pkt->duration, st->time_base, AVRational{1, 10000000}) : 1);
                sample->SetTime(&s, &e);
                if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && t > delivered_) delivered_ = t;
            }
            if (pkt->dts != AV_NOPTS_VALUE) {
                // Our decoders read the decode time from the media time: a program stream
                // stamps only some packets with a presentation time, and the decoder times
                // the other frames from the decode times as ffmpeg does.
                REFERENCE_TIME d = av_rescale_q(pkt->dts, st->time_base, AVRational{1, 10000000}) - origin_ - base;
                REFERENCE_TIME de = d + 1;
                sample->SetMediaTime(&d, &de);
            }
            sample->SetSyncPoint((pkt->flags & AV_PKT_FLAG_KEY) != 0);
            sample->SetDiscontinuity(first[pkt->stream_index]);
            first[pkt->stream_index] = false;
            av_packet_unref(pkt);
            hr = pin->Deliver(sample);
            sample->Release();
            if (hr != S_OK) {
                if (FAILED(hr) && !quit_ && hr != VFW_E_WRONG_STATE && hr != VFW_E_NOT_COMMITTED) failed = true;
                refused = hr == VFW_E_WRONG_STATE || hr == VFW_E_NOT_COMMITTED || (hr == S_FALSE && grabOnly);
                if (FAILED(hr) || quit_ || refused) break;
            }
        }
        av_packet_free(&pkt);
        // A graph stopping stops the filters downstream first: the end of the stream sent to
        // a decoder before its own stop would empty it of what the next grab continues from.
        if (quit_ || refused) return;
        if (failed) NotifyEvent(EC_ERRORABORT, VFW_E_RUNTIME_ERROR, 0);
        for (auto* p : pins_)
            if (p->IsConnected()) p->DeliverEndOfStream();
    }

    CCritSec lock_;
    std::vector<CFFSourcePin*> pins_;
    AVFormatContext* ctx_ = nullptr;
    std::wstring file_;
    REFERENCE_TIME origin_ = 0;
    REFERENCE_TIME duration_ = 0;
    REFERENCE_TIME start_ = 0;
    REFERENCE_TIME stop_ = 0;
    std::atomic<REFERENCE_TIME> delivered_{0};
    GUID format_ = TIME_FORMAT_MEDIA_TIME;
    bool keyFrameSeek_ = false;
    std::atomic<bool> boundNext_{false};  // armed for the next seek
    std::atomic<bool> boundSegment_{false};  // the current segment's seek is bounded
    std::atomic<bool> estimated_{false};  // the bound ended the current segment's seek
    std::atomic<REFERENCE_TIME> landed_{0};
    bool pastEnd_ = false;  // the last seek's start was at or past the end
    // The last segment's samples were stamped from its start to its end: a decoder fed by it
    // holds media times the next segment's can be matched with.
    bool continuable_ = false;
    // The last bounded seek's landing, when the bound ended it: the picture's time, and the
    // decode time (stream units) of the key frame it decoded from.
    std::mutex landingLock_;
    bool lastLanding_ = false;
    REFERENCE_TIME lastLanded_ = 0;
    int64_t lastKeyDts_ = 0;
    bool needSeek_ = false;
    bool rewind_ = false;
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

HRESULT CFFSourcePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IMediaSeeking || riid == IID_IGrabBound) return m_pFilter->QueryInterface(riid, ppv);
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

}  // namespace

HRESULT CreateFileSource(REFIID riid, void** ppv) { return HandOut(new CFFSource(), riid, ppv); }

}  // namespace plat::media

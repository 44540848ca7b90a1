// Video and audio decoders on libavcodec, written on CTransformFilter. A packet may give
// no picture or several, so Receive is replaced; frames that end before the segment start
// (decoded only to reach the seek target) are dropped.
#include <algorithm>
#include <cstring>

extern "C" {
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include "platform/media/ffcommon.h"
#include "platform/media/grabbound.h"

namespace plat::media {
namespace {

constexpr AVRational kRefTime{1, 10000000};

// Times handed to libavcodec are media times (a sample's time plus its segment's start), so a
// picture still inside the codec when a segment follows on from the last keeps its time.
class CFFDecoder : public CTransformFilter, public IGrabContinuation {
public:
    CFFDecoder(bool video) : CTransformFilter(video ? L"Video Decoder" : L"Audio Decoder", nullptr,
                                              video ? CLSID_FFVideoDecoder : CLSID_FFAudioDecoder),
                             video_(video) {}
    ~CFFDecoder() override { Close(); }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (video_ && riid == IID_IGrabContinuation) return GetInterface(static_cast<IGrabContinuation*>(this), ppv);
        return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
    }

    // ---- IGrabContinuation ----
    HRESULT GetContinuity(REFERENCE_TIME* taken, REFERENCE_TIME* shown) override {
        if (!taken || !shown) return E_POINTER;
        CAutoLock lock(&m_csReceive);
        if (!ctx_ || !continuous_ || !taken_) return S_FALSE;
        *taken = lastTaken_;
        *shown = shownUntil_;
        return S_OK;
    }
    HRESULT KeepStateThroughNextSegment() override {
        CAutoLock lock(&m_csReceive);
        keepNext_ = true;
        return S_OK;
    }

    HRESULT CheckInputType(const CMediaType* mt) override {
        if (mt->majortype != (video_ ? MEDIATYPE_Video : MEDIATYPE_Audio)) return VFW_E_TYPE_NOT_ACCEPTED;
        AVCodecParameters* p = ParametersFromType(*mt);
        if (!p) return VFW_E_TYPE_NOT_ACCEPTED;
        bool ok = avcodec_find_decoder(p->codec_id) != nullptr;
        avcodec_parameters_free(&p);
        return ok ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int i, CMediaType* mt) override {
        if (i < 0) return E_INVALIDARG;
        FFCODECINFO info;
        if (!InputInfo(info)) return E_UNEXPECTED;
        if (video_) {
            static const GUID* subtypes[] = {&MEDIASUBTYPE_RGB32, &MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_YUY2};
            if (i >= 3) return VFW_S_NO_MORE_ITEMS;
            REFERENCE_TIME frame = info.frameRateNum > 0 ? av_rescale(UNITS, info.frameRateDen, info.frameRateNum) : 0;
            MakeVideoType(*mt, *subtypes[i], info.width, info.height, frame);
            return S_OK;
        }
        if (i >= 1) return VFW_S_NO_MORE_ITEMS;
        MakePcmType(*mt, static_cast<WORD>(info.channels), static_cast<DWORD>(info.sampleRate), 16);
        return S_OK;
    }
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override {
        (void)in;
        FFCODECINFO info;
        if (!InputInfo(info)) return VFW_E_TYPE_NOT_ACCEPTED;
        if (video_) {
            if (out->majortype != MEDIATYPE_Video) return VFW_E_TYPE_NOT_ACCEPTED;
            if (out->subtype != MEDIASUBTYPE_RGB32 && out->subtype != MEDIASUBTYPE_RGB24 &&
                out->subtype != MEDIASUBTYPE_YUY2)
                return VFW_E_TYPE_NOT_ACCEPTED;
            const BITMAPINFOHEADER* bih = VideoHeader(*out);
            if (!bih || bih->biWidth != info.width || std::abs(bih->biHeight) != info.height) return VFW_E_TYPE_NOT_ACCEPTED;
            return S_OK;
        }
        if (out->majortype != MEDIATYPE_Audio || out->subtype != MEDIASUBTYPE_PCM || out->formattype != FORMAT_WaveFormatEx ||
            out->cbFormat < sizeof(WAVEFORMATEX))
            return VFW_E_TYPE_NOT_ACCEPTED;
        auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(out->pbFormat);
        if (wfx->wBitsPerSample != 16 || wfx->nChannels != info.channels ||
            static_cast<int>(wfx->nSamplesPerSec) != info.sampleRate)
            return VFW_E_TYPE_NOT_ACCEPTED;
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* req) override {
        const CMediaType& mt = m_pOutput->CurrentMediaType();
        ALLOCATOR_PROPERTIES want = *req, got{};
        if (video_) {
            const BITMAPINFOHEADER* bih = VideoHeader(mt);
            if (!bih) return E_UNEXPECTED;
            want.cBuffers = std::max<long>(want.cBuffers, 3);
            want.cbBuffer = std::max<long>(want.cbBuffer, static_cast<long>(bih->biSizeImage));
        } else {
            auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
            want.cBuffers = std::max<long>(want.cBuffers, 4);
            // Frames of every audio codec here hold well under a second.
            want.cbBuffer = std::max<long>(want.cbBuffer, static_cast<long>(wfx->nAvgBytesPerSec));
        }
        if (want.cbAlign <= 0) want.cbAlign = 16;
        HRESULT hr = alloc->SetProperties(&want, &got);
        if (FAILED(hr)) return hr;
        return got.cbBuffer < want.cbBuffer ? E_FAIL : S_OK;
    }
    HRESULT StartStreaming() override {
        const int threads = video_ ? (GrabsOnePicture() ? 1 : VideoDecoderThreads()) : 0;
        keepNext_ = false;
        if (ctx_ && threads == openThreads_ && m_pInput->CurrentMediaType() == openType_) {
            // The codec kept from the last grab: reset before the first packet unless the
            // source continues from where it stopped.
            needReset_ = true;
            nextAudio_ = AV_NOPTS_VALUE;
            lastVideo_ = AV_NOPTS_VALUE;
            return S_OK;
        }
        Close();
        AVCodecParameters* p = ParametersFromType(m_pInput->CurrentMediaType());
        if (!p) return VFW_E_TYPE_NOT_ACCEPTED;
        const AVCodec* codec = avcodec_find_decoder(p->codec_id);
        ctx_ = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (!ctx_ || avcodec_parameters_to_context(ctx_, p) < 0) {
            avcodec_parameters_free(&p);
            Close();
            return VFW_E_UNSUPPORTED_STREAM;
        }
        avcodec_parameters_free(&p);
        ctx_->pkt_timebase = kRefTime;
        if (video_) ctx_->thread_count = threads;
        if (avcodec_open2(ctx_, codec, nullptr) < 0) {
            Close();
            return VFW_E_UNSUPPORTED_STREAM;
        }
        openThreads_ = threads;
        openType_ = m_pInput->CurrentMediaType();
        ResetState();
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        nextAudio_ = AV_NOPTS_VALUE;
        lastVideo_ = AV_NOPTS_VALUE;
        return frame_ && packet_ ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT StopStreaming() override {
        // A grab's decoder stays open while stopped: the next grab starts from it (with no
        // codec to open, no picture pool to allocate and clear, and perhaps no packet to
        // decode again). Any other stream's is closed.
        if (!video_ || !GrabsOnePicture()) Close();
        return S_OK;
    }
    HRESULT Receive(IMediaSample* in) override {
        if (!ctx_) return VFW_E_WRONG_STATE;
        if (!m_pOutput->IsConnected()) return S_OK;
        BYTE* data = nullptr;
        in->GetPointer(&data);
        if (needReset_) ResetState();
        av_packet_unref(packet_);
        if (av_new_packet(packet_, in->GetActualDataLength()) < 0) return E_OUTOFMEMORY;
        std::memcpy(packet_->data, data, in->GetActualDataLength());
        REFERENCE_TIME s = 0, e = 0;
        HRESULT timed = in->GetTime(&s, &e);
        packet_->pts = SUCCEEDED(timed) ? s + segmentStart_ : AV_NOPTS_VALUE;
        // Our source puts the packet's decode time in the media time.
        LONGLONG ds = 0, de = 0;
        packet_->dts = in->GetMediaTime(&ds, &de) == S_OK ? ds + segmentStart_ : AV_NOPTS_VALUE;
        if (in->IsSyncPoint() == S_OK) packet_->flags |= AV_PKT_FLAG_KEY;
        if (in->IsDiscontinuity() == S_OK && !video_) nextAudio_ = AV_NOPTS_VALUE;
        int r = avcodec_send_packet(ctx_, packet_);
        // The packet taken (or refused as damaged, which the decoder would do again); one
        // left out, or one without a decode time, breaks the chain a continuation needs.
        if (r == AVERROR(EAGAIN) || packet_->dts == AV_NOPTS_VALUE) continuous_ = false;
        taken_ = true;
        lastTaken_ = packet_->dts;
        if (r < 0 && r != AVERROR(EAGAIN)) return S_OK;  // a damaged packet is skipped
        return Drain();
    }
    HRESULT EndOfStream() override {
        if (ctx_) {
            if (needReset_) ResetState();
            avcodec_send_packet(ctx_, nullptr);
            Drain();
            ResetState();
        }
        return CTransformFilter::EndOfStream();
    }
    HRESULT EndFlush() override {
        CAutoLock lock(&m_csReceive);
        keepNext_ = false;
        ResetState();
        return CTransformFilter::EndFlush();
    }
    HRESULT NewSegment(REFERENCE_TIME a, REFERENCE_TIME b, double r) override {
        // Called on the streaming thread, between samples; under the streaming lock, as a
        // Stop on the application's thread frees the codec under it.
        {
            CAutoLock lock(&m_csReceive);
            if (keepNext_) needReset_ = false;
            else ResetState();
            keepNext_ = false;
            segmentStart_ = a;
            nextAudio_ = AV_NOPTS_VALUE;
            lastVideo_ = AV_NOPTS_VALUE;
        }
        return CTransformFilter::NewSegment(a, b, r);
    }

private:
    // True when the pin feeding this decoder streams a segment set for one picture's grab.
    bool GrabsOnePicture() {
        IPin* upstream = m_pInput ? m_pInput->GetConnected() : nullptr;
        IGrabBound* bound = nullptr;
        if (!upstream || FAILED(upstream->QueryInterface(IID_IGrabBound, reinterpret_cast<void**>(&bound))) || !bound)
            return false;
        const bool grab = bound->IsGrabSegment() == S_OK;
        bound->Release();
        return grab;
    }
    bool InputInfo(FFCODECINFO& info) {
        const CMediaType& mt = m_pInput->CurrentMediaType();
        if (mt.formattype != FORMAT_FFCodec || mt.cbFormat < sizeof(FFCODECINFO)) return false;
        std::memcpy(&info, mt.pbFormat, sizeof(info));
        return true;
    }
    // Empties the codec: what follows starts at a key frame.
    void ResetState() {
        if (ctx_) avcodec_flush_buffers(ctx_);
        needReset_ = false;
        continuous_ = true;
        taken_ = false;
        shownUntil_ = INT64_MIN;
        nextAudio_ = AV_NOPTS_VALUE;
        lastVideo_ = AV_NOPTS_VALUE;
    }
    void Close() {
        taken_ = false;
        needReset_ = false;
        if (ctx_) avcodec_free_context(&ctx_);
        if (frame_) av_frame_free(&frame_);
        if (packet_) av_packet_free(&packet_);
        if (sws_) sws_freeContext(sws_);
        sws_ = nullptr;
        if (swr_) swr_free(&swr_);
    }
    HRESULT Drain() {
        for (;;) {
            int r = avcodec_receive_frame(ctx_, frame_);
            if (r < 0) return S_OK;
            HRESULT hr = video_ ? DeliverVideo() : DeliverAudio();
            av_frame_unref(frame_);
            if (hr != S_OK) return hr;
        }
    }
    HRESULT DeliverVideo() {
        const CMediaType& mt = m_pOutput->CurrentMediaType();
        const BITMAPINFOHEADER* bih = VideoHeader(mt);
        REFERENCE_TIME frameTime = VideoFrameTime(mt);
        if (frameTime <= 0) frameTime = 400000;
        int64_t ts = frame_->best_effort_timestamp;
        // A frame with no time of its own follows the last one; the first frame of a
        // segment with no time at all starts the segment (a stream without time stamps).
        REFERENCE_TIME start = ts != AV_NOPTS_VALUE ? ts - segmentStart_ : lastVideo_ != AV_NOPTS_VALUE ? lastVideo_ + frameTime : 0;
        REFERENCE_TIME stop = start + frameTime * (2 + frame_->repeat_pict) / 2;
        lastVideo_ = start;
        shownUntil_ = std::max(shownUntil_, stop + segmentStart_);
        if (stop <= 0) return S_OK;  // before the seek target
        IMediaSample* out = nullptr;
        HRESULT hr = m_pOutput->GetDeliveryBuffer(&out, &start, &stop, 0);
        if (FAILED(hr)) return hr;
        BYTE* dst = nullptr;
        out->GetPointer(&dst);
        AVPixelFormat fmt = mt.subtype == MEDIASUBTYPE_RGB32 ? AV_PIX_FMT_BGRA
                            : mt.subtype == MEDIASUBTYPE_RGB24 ? AV_PIX_FMT_BGR24
                                                               : AV_PIX_FMT_YUYV422;
        int w = bih->biWidth, h = std::abs(bih->biHeight);
        sws_ = sws_getCachedContext(sws_, frame_->width, frame_->height, static_cast<AVPixelFormat>(frame_->format), w, h,
                                    fmt, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!sws_) {
            out->Release();
            return E_FAIL;
        }
        int stride = static_cast<int>(DibRowBytes(w, bih->biBitCount));
        uint8_t* planes[4] = {dst, nullptr, nullptr, nullptr};
        int strides[4] = {stride, 0, 0, 0};
        if (fmt != AV_PIX_FMT_YUYV422 && bih->biHeight > 0) {
            // Bottom-up rows: start at the last row and walk backwards.
            planes[0] = dst + static_cast<size_t>(stride) * (h - 1);
            strides[0] = -stride;
        }
        sws_scale(sws_, frame_->data, frame_->linesize, 0, frame_->height, planes, strides);
        out->SetActualDataLength(static_cast<long>(bih->biSizeImage));
        out->SetTime(&start, &stop);
        out->SetSyncPoint(TRUE);
        hr = m_pOutput->Deliver(out);
        out->Release();
        return hr;
    }
    HRESULT DeliverAudio() {
        const CMediaType& mt = m_pOutput->CurrentMediaType();
        auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
        if (!swr_) {
            AVChannelLayout outLayout;
            av_channel_layout_default(&outLayout, wfx->nChannels);
            if (swr_alloc_set_opts2(&swr_, &outLayout, AV_SAMPLE_FMT_S16, wfx->nSamplesPerSec, &frame_->ch_layout,
                                    static_cast<AVSampleFormat>(frame_->format), frame_->sample_rate, 0, nullptr) < 0 ||
                swr_init(swr_) < 0) {
                av_channel_layout_uninit(&outLayout);
                return E_FAIL;
            }
            av_channel_layout_uninit(&outLayout);
        }
        int64_t ts = frame_->best_effort_timestamp;
        REFERENCE_TIME start = ts != AV_NOPTS_VALUE ? ts - segmentStart_ : (nextAudio_ != AV_NOPTS_VALUE ? nextAudio_ : 0);
        REFERENCE_TIME stop = start + av_rescale(frame_->nb_samples, UNITS, wfx->nSamplesPerSec);
        nextAudio_ = stop;
        if (stop <= 0) return S_OK;
        IMediaSample* out = nullptr;
        HRESULT hr = m_pOutput->GetDeliveryBuffer(&out, &start, &stop, 0);
        if (FAILED(hr)) return hr;
        BYTE* dst = nullptr;
        out->GetPointer(&dst);
        int capacity = out->GetSize() / wfx->nBlockAlign;
        uint8_t* planes[1] = {dst};
        int got = swr_convert(swr_, planes, capacity, const_cast<const uint8_t**>(frame_->extended_data), frame_->nb_samples);
        if (got <= 0) {
            out->Release();
            return S_OK;
        }
        out->SetActualDataLength(got * wfx->nBlockAlign);
        out->SetTime(&start, &stop);
        out->SetSyncPoint(TRUE);
        hr = m_pOutput->Deliver(out);
        out->Release();
        return hr;
    }

    bool video_;
    AVCodecContext* ctx_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwsContext* sws_ = nullptr;
    SwrContext* swr_ = nullptr;
    REFERENCE_TIME lastVideo_ = AV_NOPTS_VALUE;
    REFERENCE_TIME nextAudio_ = AV_NOPTS_VALUE;
    // The codec's shape when opened, kept with it across a grab's stop.
    CMediaType openType_;
    int openThreads_ = -1;
    REFERENCE_TIME segmentStart_ = 0;  // the current segment's start: sample times count from it
    bool needReset_ = false;  // the codec kept from a stop is emptied before its next packet
    bool keepNext_ = false;   // the next segment continues the stream the codec holds
    // The chain of packets the codec took since its last reset (media times).
    bool continuous_ = true;
    bool taken_ = false;
    REFERENCE_TIME lastTaken_ = 0;
    REFERENCE_TIME shownUntil_ = INT64_MIN;  // the end of the latest picture given out
};

}  // namespace

HRESULT CreateVideoDecoder(REFIID riid, void** ppv) { return HandOut(new CFFDecoder(true), riid, ppv); }
HRESULT CreateAudioDecoder(REFIID riid, void** ppv) { return HandOut(new CFFDecoder(false), riid, ppv); }

}  // namespace plat::media

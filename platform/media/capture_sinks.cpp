// Capture outputs: the file writer, the AVI multiplexer (type-2 DV: the DV frames as video
// and their sound as PCM; raw video with PCM), the DV splitter and the transport-stream
// writer. Multiplexers hand their bytes with file positions to the writer behind them.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "platform/kernel/path.h"
#include "platform/media/capture_internal.h"
#include "platform/media/ffcommon.h"

// Bytes at file positions, from a multiplexer to the writer connected to it. Finish closes
// the file; it is called after the graph stopped, when the multiplexer completes its file.
DEFINE_GUID(IID_IByteStreamSink, 0x5F4C6D61, 0x3B1E, 0x4C57, 0x9A, 0x62, 0x2E, 0x8D, 0x41, 0x70,
            0xC3, 0x11);
// Connects a multiplexer to the file writer without media samples: CByteOutPin asks its peer for
// this interface on connection, and SinkIo calls Write for the blocks libavformat produces.
// Positions may go backwards, because header fields are rewritten once the file's length is known.
struct IByteStreamSink : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT Write(LONGLONG position, const BYTE* data, long size) = 0;
    virtual HRESULT Finish() = 0;
};
PLAT_INTERFACE_IID(IByteStreamSink, IID_IByteStreamSink)

#ifndef STG_E_WRITEFAULT
#define STG_E_WRITEFAULT ((HRESULT)0x8003001DL)
#endif

namespace plat::media {
namespace {

// Allocates the copy with CoTaskMemAlloc, so the caller frees it with CoTaskMemFree. The size adds
// one for the terminating zero: a three-letter name takes four wide characters. An empty name
// gives an empty string, not an error.
HRESULT CopyName(const std::wstring& name, LPOLESTR* out, AM_MEDIA_TYPE* mt) {
    if (!out) return E_POINTER;
    *out = static_cast<LPOLESTR>(CoTaskMemAlloc((name.size() + 1) * sizeof(wchar_t)));
    if (!*out) return E_OUTOFMEMORY;
    std::wmemcpy(*out, name.c_str(), name.size() + 1);
    // The media type is optional; when asked for, it comes back zeroed, as the writers here keep
    // no type with the name.
    if (mt) std::memset(mt, 0, sizeof(*mt));
    return S_OK;
}

// ---- File writer --------------------------------------------------------------------------------
class CFileWriter;

// Input of the file writer and at the same time the sink a multiplexer writes to. Both routes,
// samples through Receive and direct calls from a multiplexer, end in Write, which opens the file
// on first use. The mutex covers the path, the handle and the failure flag, since SetPath, Write
// and Finish may come from different threads.
class CWriterPin : public CBaseInputPin, public IByteStreamSink {
public:
    CWriterPin(CBaseFilter* f, CCritSec* lock)
        : CBaseInputPin(L"Writer input", f, lock, nullptr, L"in") {}
    // Closes a file still open when the filter goes away. Finish sees a null handle after an
    // earlier close and does nothing.
    ~CWriterPin() override { Finish(); }
    // Both bases bring their own IUnknown. These three overrides serve both copies and send them
    // to the base pin's non-delegating methods, so a reference taken through IByteStreamSink
    // counts the same as one taken through the pin.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return NonDelegatingQueryInterface(riid, ppv);
    }
    ULONG AddRef() override { return CBasePin::NonDelegatingAddRef(); }
    ULONG Release() override { return CBasePin::NonDelegatingRelease(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IByteStreamSink)
            return GetInterface(static_cast<IByteStreamSink*>(this), ppv);
        return CBaseInputPin::NonDelegatingQueryInterface(riid, ppv);
    }
    HRESULT CheckMediaType(const CMediaType* mt) override {
        return mt->majortype == MEDIATYPE_Stream ? S_OK : S_FALSE;
    }
    // Samples of a byte stream carry their file position as start time.
    HRESULT Receive(IMediaSample* s) override {
        HRESULT hr = CBaseInputPin::Receive(s);
        // Anything other than S_OK from the base class, S_FALSE included, means the sample is not
        // to be stored, so it is passed back before the data is touched.
        if (hr != S_OK) return hr;
        REFERENCE_TIME a = 0, b = 0;
        // A sample without a time is appended at the highest position written so far.
        if (FAILED(s->GetTime(&a, &b))) a = end_;
        BYTE* data = nullptr;
        s->GetPointer(&data);
        return Write(a, data, s->GetActualDataLength());
    }
    // Opens lazily, so a run that delivers no data creates no file. Mode "wb" empties an existing
    // file, which means a Write after Finish starts the file again from nothing; callers must
    // finish their output before calling Finish.
    HRESULT Write(LONGLONG pos, const BYTE* data, long size) override {
        std::lock_guard<std::mutex> l(m_);
        if (!file_) {
            // No file name was set before data arrived.
            if (path_.empty()) return E_UNEXPECTED;
            file_ = std::fopen(path_.c_str(), "wb");
            if (!file_) return STG_E_ACCESSDENIED;
            end_ = 0;
        }
        if (std::fseek(file_, static_cast<long>(pos), SEEK_SET) != 0 ||
            std::fwrite(data, 1, static_cast<size_t>(size), file_) != static_cast<size_t>(size)) {
            // Remembered until Finish, so the failure still shows in the final result when a
            // caller drops the result of this call.
            failed_ = true;
            return STG_E_WRITEFAULT;
        }
        // Keeps the highest end, not the latest one. After 1000 bytes at position 0, a 4-byte
        // header update at position 40 ends at 44 and leaves end_ at 1000.
        end_ = std::max<LONGLONG>(end_, pos + size);
        return S_OK;
    }
    HRESULT Finish() override {
        std::lock_guard<std::mutex> l(m_);
        // S_FALSE is a success code: nothing was open, so repeated calls do no harm.
        if (!file_) return S_FALSE;
        // fclose stands first in the condition so that the handle is closed even after a failed
        // write. Its own result matters too, because buffered bytes may reach the disk only here.
        bool ok = std::fclose(file_) == 0 && !failed_;
        file_ = nullptr;
        failed_ = false;
        return ok ? S_OK : STG_E_WRITEFAULT;
    }
    // Takes effect at the next opening; a file that is already open keeps receiving data under its
    // old path.
    void SetPath(const std::string& p) {
        std::lock_guard<std::mutex> l(m_);
        path_ = p;
    }

private:
    std::mutex m_;
    std::string path_;
    std::FILE* file_ = nullptr;
    LONGLONG end_ = 0;
    bool failed_ = false;
};

// The filter around CWriterPin: it holds the name and leaves all file work to the pin. It has no
// Stop of its own that closes the file, because a multiplexer still writes its index while the
// graph stops, and a Write after an early close would empty the file.
class CFileWriter : public CBaseFilter, public IFileSinkFilter {
public:
    CFileWriter()
        : CBaseFilter(L"File writer", nullptr, &lock_, CLSID_FileWriter), pin_(this, &lock_) {}
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IFileSinkFilter)
            return GetInterface(static_cast<IFileSinkFilter*>(this), ppv);
        return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
    }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &pin_ : nullptr; }
    HRESULT SetFileName(LPCOLESTR name, const AM_MEDIA_TYPE*) override {
        if (!name) return E_POINTER;
        std::string native = plat::ToNativePath(std::wstring_view(name));
        // A name that converts to nothing is refused before name_ or the pin's path changes, so
        // the previous name stays in force.
        if (native.empty()) return E_INVALIDARG;
        name_ = name;
        pin_.SetPath(native);
        return S_OK;
    }
    HRESULT GetCurFile(LPOLESTR* out, AM_MEDIA_TYPE* mt) override {
        return CopyName(name_, out, mt);
    }
    // A new run starts a new file; a file still open from the last run is closed first.
    HRESULT Pause() override {
        if (m_State == State_Stopped) pin_.Finish();
        return CBaseFilter::Pause();
    }

private:
    CCritSec lock_;
    // Declared after lock_, whose address it receives, and therefore destroyed before it.
    CWriterPin pin_;
    std::wstring name_;
};

// ---- The byte-stream output of a multiplexer
// ---------------------------------------------------------
class CByteOutPin : public CBaseOutputPin {
public:
    CByteOutPin(CBaseFilter* f, CCritSec* lock, const wchar_t* name, REFGUID subtype)
        : CBaseOutputPin(L"Stream out", f, lock, nullptr, name), subtype_(subtype) {}
    HRESULT CheckMediaType(const CMediaType* mt) override {
        return mt->majortype == MEDIATYPE_Stream ? S_OK : S_FALSE;
    }
    // Offers one type, a stream with the subtype given to the constructor; index 0 returns it and
    // higher indexes end the enumeration.
    HRESULT GetMediaType(int i, CMediaType* mt) override {
        if (i < 0) return E_INVALIDARG;
        if (i > 0) return VFW_S_NO_MORE_ITEMS;
        mt->InitMediaType();
        mt->majortype = MEDIATYPE_Stream;
        mt->subtype = subtype_;
        mt->formattype = FORMAT_None;
        return S_OK;
    }
    // The connection succeeds only if the peer offers IByteStreamSink; its failure code becomes
    // the result here. A sink left from an earlier attempt is released first so that its reference
    // is not lost. The base version is not called, because no allocator is needed.
    HRESULT CompleteConnect(IPin* peer) override {
        if (sink_) sink_->Release();
        sink_ = nullptr;
        return peer->QueryInterface(IID_IByteStreamSink, reinterpret_cast<void**>(&sink_));
    }
    HRESULT BreakConnect() override {
        if (sink_) sink_->Release();
        sink_ = nullptr;
        return CBaseOutputPin::BreakConnect();
    }
    // There are no buffers to size, commit or decommit, so this and the next two methods simply
    // succeed.
    HRESULT DecideBufferSize(IMemAllocator*, ALLOCATOR_PROPERTIES*) override { return S_OK; }
    HRESULT Active() override { return S_OK; }
    HRESULT Inactive() override { return S_OK; }
    // Null while not connected. The pin keeps the reference, so a caller may use the pointer only
    // as long as the connection lasts.
    IByteStreamSink* Sink() const { return sink_; }
    ~CByteOutPin() override {
        if (sink_) sink_->Release();
    }

private:
    GUID subtype_;
    IByteStreamSink* sink_ = nullptr;
};

// libavformat output through a byte sink, with seeking for header updates.
struct SinkIo {
    IByteStreamSink* sink = nullptr;
    int64_t pos = 0, size = 0;
    HRESULT error = S_OK;
    static int Write(void* opaque, uint8_t* buf, int n) {
        auto* io = static_cast<SinkIo*>(opaque);
        // Without a sink the write fails, which libavformat reports back through the calls that
        // caused it.
        HRESULT hr = io->sink ? io->sink->Write(io->pos, buf, n) : E_UNEXPECTED;
        if (FAILED(hr)) {
            // The callback can return only an FFmpeg error number, so the HRESULT is kept here for
            // Put and Close to hand on.
            io->error = hr;
            return AVERROR(EIO);
        }
        io->pos += n;
        io->size = std::max(io->size, io->pos);
        return n;
    }
    static int64_t Seek(void* opaque, int64_t offset, int whence) {
        auto* io = static_cast<SinkIo*>(opaque);
        // The force bit is only a hint; it is removed so that the comparisons below match the
        // plain values.
        whence &= ~AVSEEK_FORCE;
        // A question about the length, not a move: pos stays as it is.
        if (whence == AVSEEK_SIZE) return io->size;
        if (whence == SEEK_SET)
            io->pos = offset;
        else if (whence == SEEK_CUR)
            io->pos += offset;
        else if (whence == SEEK_END)
            io->pos = io->size + offset;
        else
            return -1;
        return io->pos;
    }
};

// An open output file of a multiplexer.
class MuxOutput {
public:
    // Frees what is left without finishing the sink. After a Close(true) there is no context any
    // more and nothing happens.
    ~MuxOutput() { Close(false); }
    // Creates the context by format name and a 65536-byte buffer for writing. On false the
    // destructor cleans up whatever was created.
    bool Open(const char* format, IByteStreamSink* sink) {
        io_.sink = sink;
        if (avformat_alloc_output_context2(&ctx_, nullptr, format, nullptr) < 0) return false;
        auto* buffer = static_cast<uint8_t*>(av_malloc(1 << 16));
        ctx_->pb =
            avio_alloc_context(buffer, 1 << 16, 1, &io_, nullptr, &SinkIo::Write, &SinkIo::Seek);
        return ctx_->pb != nullptr;
    }
    AVFormatContext* Ctx() { return ctx_; }
    // started_ becomes true only when the header was written. Close depends on that, because a
    // trailer may not be written without a header.
    bool Start() { return avformat_write_header(ctx_, nullptr) >= 0 && (started_ = true); }
    bool Started() const { return started_; }
    // Times go to libavformat unscaled, so pts and duration are in the stream's time base:
    // pictures for video, sample frames for sound. At 1001/30000 seconds per picture, pts 30
    // stands for 1.001 seconds.
    HRESULT Put(int stream, const uint8_t* data, int size, int64_t pts, int64_t duration,
                bool key) {
        AVPacket* p = av_packet_alloc();
        if (!p || av_new_packet(p, size) < 0) {
            av_packet_free(&p);
            return E_OUTOFMEMORY;
        }
        // The bytes are copied because interleaving can hold the packet back until another stream
        // catches up, long after the caller's media sample has been reused.
        std::memcpy(p->data, data, static_cast<size_t>(size));
        p->stream_index = stream;
        p->pts = p->dts = pts;
        p->duration = duration;
        if (key) p->flags |= AV_PKT_FLAG_KEY;
        // Takes over the packet's data even on failure; the call below frees the emptied packet
        // structure.
        int r = av_interleaved_write_frame(ctx_, p);
        av_packet_free(&p);
        // Prefers the sink's own error, such as a full disk reported as STG_E_WRITEFAULT, to a
        // general failure.
        return r < 0 ? (FAILED(io_.error) ? io_.error : E_FAIL) : S_OK;
    }
    // Writes the index and header updates; the sink then closes the file.
    HRESULT Close(bool finish) {
        HRESULT hr = S_OK;
        if (ctx_) {
            if (started_ && av_write_trailer(ctx_) < 0) hr = FAILED(io_.error) ? io_.error : E_FAIL;
            if (ctx_->pb) {
                avio_flush(ctx_->pb);
                // The I/O context was supplied from outside, so freeing the format context does
                // not free it. The buffer is taken from the context because libavformat may have
                // replaced the one allocated in Open.
                av_freep(&ctx_->pb->buffer);
                avio_context_free(&ctx_->pb);
            }
            avformat_free_context(ctx_);
            ctx_ = nullptr;
        }
        if (finish && io_.sink) {
            HRESULT f = io_.sink->Finish();
            if (FAILED(f) && SUCCEEDED(hr)) hr = f;
        }
        started_ = false;
        return hr;
    }

private:
    SinkIo io_;
    AVFormatContext* ctx_ = nullptr;
    bool started_ = false;
};

// ---- AVI multiplexer
// --------------------------------------------------------------------------------
class CAviMux;

// An input of a filter that writes one file from its inputs: samples go to `Take` (a failure
// aborts the graph); the end of the stream marks the input ended and calls `Ended`, where
// the filter completes its file once every connected input has ended.
class CFileInputPin : public CBaseInputPin {
public:
    using CBaseInputPin::CBaseInputPin;
    HRESULT Receive(IMediaSample* s) override {
        HRESULT hr = CBaseInputPin::Receive(s);
        if (hr != S_OK) return hr;
        hr = Take(s);
        // Only failures abort the graph. S_FALSE, which the filters return for a sample that comes
        // too late, passes through quietly.
        if (FAILED(hr)) m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
        return hr;
    }
    HRESULT EndOfStream() override {
        HRESULT hr = CheckStreaming();
        if (hr != S_OK) return hr;
        // Set before Ended(), because the filter checks the flags of its connected inputs, this
        // one included; the other way round the last input would still look unfinished.
        ended = true;
        Ended();
        return S_OK;
    }
    // Clears the flag when streaming starts, so a second run does not look finished from the
    // beginning.
    HRESULT Active() override {
        ended = false;
        return CBaseInputPin::Active();
    }
    // Atomic because the thread that ends one input reads the flags of the others.
    std::atomic<bool> ended{false};

protected:
    virtual HRESULT Take(IMediaSample* s) = 0;
    virtual void Ended() = 0;
};

// One input of the AVI multiplexer. It holds the numbering for its streams, while the writing
// itself happens in CAviMux::Write under that filter's mutex.
class CMuxInPin : public CFileInputPin {
public:
    CMuxInPin(CAviMux* mux, CCritSec* lock, const wchar_t* name);
    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT CompleteConnect(IPin* peer) override;
    // Streams of the file for this input: the first, and a second for interleaved DV.
    int stream = -1;
    // Next time stamps: count in pictures or sound frames for the first stream, audioCount in
    // sound frames for the PCM stream beside interleaved DV. StartFile sets both to zero.
    int64_t count = 0, audioCount = 0;

private:
    HRESULT Take(IMediaSample* s) override;
    void Ended() override;
    CAviMux* mux_;
};

// Accepts DV under either major type. The difference matters later: interleaved DV also gets a
// sound stream, DV under the video type gets its picture stream alone.
bool IsDvType(const AM_MEDIA_TYPE& mt) {
    return (mt.majortype == MEDIATYPE_Interleaved || mt.majortype == MEDIATYPE_Video) &&
           (mt.subtype == MEDIASUBTYPE_dvsd || mt.subtype == MEDIASUBTYPE_dv25);
}

// Writes one AVI file per run. Pause clears the way, the first sample of any input creates the
// file with streams for the connected inputs, and either the end of the last input or Stop
// completes it. The mutex mux_ makes samples from several streaming threads, and the completion,
// take turns.
class CAviMux : public CBaseFilter {
public:
    CAviMux()
        : CBaseFilter(L"AVI Mux", nullptr, &lock_, CLSID_AviDest),
          out_(this, &lock_, L"AVI Out", MEDIASUBTYPE_Avi) {
        AddInput();
    }
    ~CAviMux() override {
        // The inputs are created with new in AddInput and belong to this filter.
        for (auto* p : ins_) delete p;
    }
    int GetPinCount() override { return static_cast<int>(ins_.size()) + 1; }
    // Number 0 is the output; inputs follow from 1, so GetPin(1) is ins_[0]. Out-of-range numbers
    // give null.
    CBasePin* GetPin(int n) override {
        if (n == 0) return &out_;
        return n > 0 && n <= static_cast<int>(ins_.size()) ? ins_[n - 1] : nullptr;
    }
    // Names count from one: "Input 01", then "Input 02". Pins are added at the end and not removed
    // before the destructor, so existing pin numbers stay valid.
    void AddInput() {
        wchar_t name[32];
        swprintf(name, 32, L"Input %02d", static_cast<int>(ins_.size()) + 1);
        ins_.push_back(new CMuxInPin(this, &lock_, name));
    }
    // Keeps a free input available. When "Input 01" is connected, "Input 02" appears; connecting
    // an input while another is still free adds nothing.
    void OnInputConnected() {
        bool allUsed =
            std::all_of(ins_.begin(), ins_.end(), [](CMuxInPin* p) { return p->IsConnected(); });
        if (allUsed) AddInput();
    }
    HRESULT Pause() override {
        CAutoLock l(&lock_);
        // Only the step out of the stopped state begins a new file. Pausing a running graph keeps
        // the current one.
        if (m_State == State_Stopped) {
            std::lock_guard<std::mutex> g(mux_);
            output_.reset();
            accepting_ = true;
        }
        return CBaseFilter::Pause();
    }
    // Completes the file when the graph is stopped before its sources end. If InputEnded has
    // already done so, output_ is null and nothing is written twice. Clearing accepting_ under the
    // mutex makes a waiting sample drop out in Write.
    HRESULT Stop() override {
        HRESULT hr = CBaseFilter::Stop();
        std::lock_guard<std::mutex> g(mux_);
        accepting_ = false;
        if (output_) {
            HRESULT c = output_->Close(true);
            output_.reset();
            if (FAILED(c)) NotifyEvent(EC_ERRORABORT, c, 0);
        }
        return hr;
    }
    // The file is complete once every connected input has ended; then the graph is told.
    void InputEnded() {
        // Unconnected inputs, such as the spare one, do not hold up completion.
        for (CMuxInPin* p : ins_)
            if (p->IsConnected() && !p->ended) return;
        HRESULT hr = S_OK;
        {
            std::lock_guard<std::mutex> g(mux_);
            accepting_ = false;
            // If no sample ever came there is no output, hr stays S_OK and the graph is still told
            // that it is complete.
            if (output_) hr = output_->Close(true);
            output_.reset();
        }
        // Sent after the mutex is released and the file is finished, so whoever reacts to the
        // event finds a completed file.
        NotifyEvent(FAILED(hr) ? EC_ERRORABORT : EC_COMPLETE, hr, 0);
    }
    // A sample that passed its pin's state check just before the graph stopped can wait here
    // while Stop completes the file; it is dropped instead of starting (and truncating) a new one.
    HRESULT Write(CMuxInPin* pin, IMediaSample* s) {
        std::lock_guard<std::mutex> g(mux_);
        if (!accepting_) return S_FALSE;
        if (!output_) {
            // The header needs the formats of the connected inputs, which are settled by the time
            // data flows. A failure leaves output_ null and goes back to the pin, which aborts the
            // graph.
            HRESULT hr = StartFile();
            if (FAILED(hr)) return hr;
        }
        BYTE* data = nullptr;
        s->GetPointer(&data);
        const long n = s->GetActualDataLength();
        const AM_MEDIA_TYPE& mt = pin->CurrentMediaType();
        if (mt.majortype == MEDIATYPE_Audio) {
            const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
            // Counts sample frames, not bytes: 19200 bytes of 16-bit stereo with a block of 4 are
            // 4800 frames. The lower limit of 1 prevents a division by zero.
            const int64_t frames = n / std::max<int>(1, wfx->nBlockAlign);
            HRESULT hr = output_->Put(pin->stream, data, n, pin->count, frames, true);
            pin->count += frames;
            return hr;
        }
        // Each picture advances the count by one with a duration of one, whatever time the sample
        // carries. DV frames are coded independently, so they are marked as key frames even
        // without the sample's flag.
        HRESULT hr = output_->Put(pin->stream, data, n, pin->count++, 1,
                                  s->IsSyncPoint() == S_OK || IsDvType(mt));
        if (FAILED(hr) || mt.majortype != MEDIATYPE_Interleaved) return hr;
        // Type-2 DV: the frame's sound as its own PCM stream.
        std::vector<int16_t> pcm;
        int rate = 0, channels = 0;
        // A frame without readable sound adds nothing to the PCM stream and still counts as
        // written.
        if (DvFrameAudio(data, static_cast<size_t>(n), pcm, &rate, &channels) && channels > 0) {
            // The vector holds single samples: 3200 values in two channels are 1600 frames and
            // 6400 bytes.
            const int64_t frames = static_cast<int64_t>(pcm.size()) / channels;
            // StartFile creates the sound stream directly after the picture stream of the same
            // input, so its index is one higher.
            hr = output_->Put(pin->stream + 1, reinterpret_cast<const uint8_t*>(pcm.data()),
                              static_cast<int>(pcm.size() * 2), pin->audioCount, frames, true);
            pin->audioCount += frames;
        }
        return hr;
    }

private:
    // Called with mux_ held. Builds the output in a local variable and moves it to output_ only
    // after the header is written, so an early return discards the half-built file and a non-null
    // output_ means ready for packets.
    HRESULT StartFile() {
        if (!out_.Sink()) return VFW_E_NOT_CONNECTED;
        auto out = std::make_unique<MuxOutput>();
        if (!out->Open("avi", out_.Sink())) return E_FAIL;
        AVFormatContext* ctx = out->Ctx();
        for (CMuxInPin* pin : ins_) {
            // The spare input has no media type and gets no stream.
            if (!pin->IsConnected()) continue;
            const AM_MEDIA_TYPE& mt = pin->CurrentMediaType();
            AVStream* st = avformat_new_stream(ctx, nullptr);
            pin->stream = st->index;
            pin->count = pin->audioCount = 0;
            AVCodecParameters* p = st->codecpar;
            if (mt.majortype == MEDIATYPE_Audio) {
                const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
                p->codec_type = AVMEDIA_TYPE_AUDIO;
                // Matches CheckMediaType, which lets in 16-bit PCM only.
                p->codec_id = AV_CODEC_ID_PCM_S16LE;
                p->sample_rate = static_cast<int>(wfx->nSamplesPerSec);
                av_channel_layout_default(&p->ch_layout, wfx->nChannels);
                p->bits_per_coded_sample = 16;
                p->block_align = wfx->nBlockAlign;
                // One tick per sample frame, the unit in which Write counts.
                st->time_base = AVRational{1, p->sample_rate};
                continue;
            }
            p->codec_type = AVMEDIA_TYPE_VIDEO;
            if (IsDvType(mt)) {
                // A 625-line DV frame has 144000 bytes, a 525-line frame 120000. If the type does
                // not state the size, a picture height of 576 decides; otherwise 480 lines are
                // assumed.
                const bool pal = mt.lSampleSize == 144000 ||
                                 (VideoHeader(mt) && std::abs(VideoHeader(mt)->biHeight) == 576);
                p->codec_id = AV_CODEC_ID_DVVIDEO;
                p->codec_tag = MKTAG('d', 'v', 's', 'd');
                p->width = 720;
                p->height = pal ? 576 : 480;
                st->time_base = pal ? AVRational{1, 25} : AVRational{1001, 30000};
                st->avg_frame_rate = av_inv_q(st->time_base);
                if (mt.majortype == MEDIATYPE_Interleaved) {
                    // Must follow the picture stream without another stream between them, since
                    // Write addresses it as stream + 1.
                    AVStream* as = avformat_new_stream(ctx, nullptr);
                    as->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
                    as->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
                    as->codecpar->sample_rate = 48000;
                    av_channel_layout_default(&as->codecpar->ch_layout, 2);
                    as->codecpar->bits_per_coded_sample = 16;
                    // Two channels of two bytes each.
                    as->codecpar->block_align = 4;
                    as->time_base = AVRational{1, 48000};
                }
                continue;
            }
            const BITMAPINFOHEADER* bih = VideoHeader(mt);
            if (!bih) return VFW_E_INVALIDMEDIATYPE;
            p->codec_id = AV_CODEC_ID_RAWVIDEO;
            p->width = bih->biWidth;
            // The height in a bitmap header is negative for top-down pictures, so the sign is
            // dropped for the stream's size.
            p->height = std::abs(bih->biHeight);
            if (mt.subtype == MEDIASUBTYPE_YUY2) {
                p->format = AV_PIX_FMT_YUYV422;
                p->codec_tag = MKTAG('Y', 'U', 'Y', '2');
            } else {
                p->format = bih->biBitCount == 24 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_BGRA;
                p->bits_per_coded_sample = bih->biBitCount;
            }
            // The frame time is in units of 100 ns and becomes the time base directly: 400000 /
            // 10000000 is 1/25 second. Without a frame time, 25 pictures per second are assumed.
            REFERENCE_TIME ft = VideoFrameTime(mt);
            st->time_base = ft > 0 ? AVRational{static_cast<int>(ft), 10000000} : AVRational{1, 25};
            st->avg_frame_rate = av_inv_q(st->time_base);
        }
        if (!out->Start()) return E_FAIL;
        output_ = std::move(out);
        return S_OK;
    }

    CCritSec lock_;
    CByteOutPin out_;
    std::vector<CMuxInPin*> ins_;
    // Guards output_, accepting_ and the stream numbers and counts of the inputs. Pause takes it
    // while holding lock_, so code that holds mux_ must not wait for lock_.
    std::mutex mux_;
    // Declared after out_ and so destroyed before it: writing the trailer may still need the sink
    // that out_ keeps alive.
    std::unique_ptr<MuxOutput> output_;
    bool accepting_ = false;  // between the start of a run and its stop or end of streams
};

CMuxInPin::CMuxInPin(CAviMux* mux, CCritSec* lock, const wchar_t* name)
    : CFileInputPin(L"Mux input", mux, lock, nullptr, name), mux_(mux) {}
HRESULT CMuxInPin::CheckMediaType(const CMediaType* mt) {
    if (IsDvType(*mt)) return S_OK;
    // 16 bytes are the part of the wave format that ends with wBitsPerSample, so the size check
    // has to come before that field is read. Other sample sizes are refused because StartFile
    // declares 16-bit PCM.
    if (mt->majortype == MEDIATYPE_Audio)
        return mt->subtype == MEDIASUBTYPE_PCM && mt->formattype == FORMAT_WaveFormatEx &&
                       mt->cbFormat >= 16 &&
                       reinterpret_cast<const WAVEFORMATEX*>(mt->pbFormat)->wBitsPerSample == 16
                   ? S_OK
                   : S_FALSE;
    // Raw pictures need a readable bitmap header, from which StartFile takes the size.
    if (mt->majortype == MEDIATYPE_Video)
        return (mt->subtype == MEDIASUBTYPE_RGB24 || mt->subtype == MEDIASUBTYPE_RGB32 ||
                mt->subtype == MEDIASUBTYPE_YUY2) &&
                       VideoHeader(*mt)
                   ? S_OK
                   : S_FALSE;
    return S_FALSE;
}
HRESULT CMuxInPin::CompleteConnect(IPin* peer) {
    HRESULT hr = CBaseInputPin::CompleteConnect(peer);
    // Only after the base class has succeeded, so a refused connection does not produce another
    // spare input.
    if (SUCCEEDED(hr)) mux_->OnInputConnected();
    return hr;
}
HRESULT CMuxInPin::Take(IMediaSample* s) { return mux_->Write(this, s); }
void CMuxInPin::Ended() { mux_->InputEnded(); }

// ---- DV splitter --------------------------------------------------------------------------------
class CDvSplitter;

// One output of the DV splitter, for the compressed pictures or for the sound, as video_ says. The
// input pin calls Send, which copies the data into a buffer of the connected peer's allocator.
class CSplitOutPin : public CBaseOutputPin {
public:
    CSplitOutPin(CBaseFilter* f, CCritSec* lock, const wchar_t* name, bool video)
        : CBaseOutputPin(L"Split out", f, lock, nullptr, name), video_(video) {}
    HRESULT CheckMediaType(const CMediaType* mt) override {
        CMediaType mine;
        GetMediaType(0, &mine);
        // Compares the major type and subtype only, so a change of pal alters the offered format
        // without making a connected type invalid.
        return mt->majortype == mine.majortype && mt->subtype == mine.subtype ? S_OK : S_FALSE;
    }
    HRESULT GetMediaType(int i, CMediaType* mt) override {
        if (i < 0) return E_INVALIDARG;
        if (i > 0) return VFW_S_NO_MORE_ITEMS;
        if (!video_) {
            // The sound type is fixed at 48 kHz, 16-bit stereo, because it must be offered before
            // a frame has arrived.
            MakePcmType(*mt, 2, 48000, 16);
            return S_OK;
        }
        // The compressed frames, described for this library's decoders.
        mt->InitMediaType();
        mt->majortype = MEDIATYPE_Video;
        mt->subtype = MEDIASUBTYPE_dvsd;
        mt->formattype = FORMAT_FFCodec;
        mt->SetVariableSize();
        FFCODECINFO info{};
        info.codecType = AVMEDIA_TYPE_VIDEO;
        info.codecId = AV_CODEC_ID_DVVIDEO;
        info.codecTag = MKTAG('d', 'v', 's', 'd');
        info.width = 720;
        info.height = pal ? 576 : 480;
        info.frameRateNum = pal ? 25 : 30000;
        info.frameRateDen = pal ? 1 : 1001;
        mt->SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof(info));
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* req) override {
        // 144000 bytes hold the larger of the two DV frame sizes. For sound, a 25th of a second of
        // 48 kHz stereo is 1920 frames or 7680 bytes, well inside 16384.
        return AskBuffers(alloc, *req, 4, video_ ? 144000 : 16384);
    }
    HRESULT Send(const BYTE* data, long n, REFERENCE_TIME a, REFERENCE_TIME b) {
        // An output nobody connected is not an error, so the splitter works with either output
        // alone.
        if (!IsConnected()) return S_OK;
        IMediaSample* s = nullptr;
        HRESULT hr = GetDeliveryBuffer(&s, nullptr, nullptr, 0);
        if (FAILED(hr)) return hr;
        BYTE* out = nullptr;
        s->GetPointer(&out);
        // Never copies more than the buffer holds; longer data is cut.
        n = std::min<long>(n, s->GetSize());
        std::memcpy(out, data, static_cast<size_t>(n));
        s->SetActualDataLength(n);
        s->SetTime(&a, &b);
        s->SetSyncPoint(TRUE);
        hr = Deliver(s);
        // Gives back this method's own reference; a receiver that keeps the sample holds another.
        s->Release();
        return hr;
    }
    // Written by the input pin, from the media type on connection and from each frame's size while
    // streaming.
    bool pal = false;

private:
    bool video_;
};

// The working part of the splitter: it sends every frame unchanged to the video output and the
// sound decoded from it to the audio output, both on the caller's thread and with the frame's
// times.
class CDvInPin : public CBaseInputPin {
public:
    CDvInPin(CDvSplitter* f, CCritSec* lock);
    HRESULT CheckMediaType(const CMediaType* mt) override {
        return mt->majortype == MEDIATYPE_Interleaved && IsDvType(*mt) ? S_OK : S_FALSE;
    }
    HRESULT Receive(IMediaSample* s) override;
    HRESULT EndOfStream() override;
    // The video output describes 625-line pictures as soon as the input is connected to a
    // 625-line source, before the first frame.
    HRESULT SetMediaType(const CMediaType* mt) override;

private:
    CDvSplitter* split_;
};

// Holds the three pins and gives the input access to both outputs.
class CDvSplitter : public CBaseFilter {
public:
    CDvSplitter()
        : CBaseFilter(L"DV Splitter", nullptr, &lock_, CLSID_DVSplitter),
          in_(this, &lock_),
          video_(this, &lock_, L"DVVidOut0", true),
          audio_(this, &lock_, L"AudOut00", false) {}
    int GetPinCount() override { return 3; }
    CBasePin* GetPin(int n) override {
        switch (n) {
            case 0:
                return &in_;
            case 1:
                return &video_;
            case 2:
                return &audio_;
            default:
                return nullptr;
        }
    }
    CSplitOutPin& Video() { return video_; }
    CSplitOutPin& Audio() { return audio_; }

private:
    CCritSec lock_;
    CDvInPin in_;
    CSplitOutPin video_, audio_;
};

CDvInPin::CDvInPin(CDvSplitter* f, CCritSec* lock)
    : CBaseInputPin(L"DV in", f, lock, nullptr, L"Input"), split_(f) {}
HRESULT CDvInPin::Receive(IMediaSample* s) {
    HRESULT hr = CBaseInputPin::Receive(s);
    if (hr != S_OK) return hr;
    BYTE* data = nullptr;
    s->GetPointer(&data);
    const long n = s->GetActualDataLength();
    REFERENCE_TIME a = 0, b = 0;
    s->GetTime(&a, &b);
    // The frame size tells the system: 144000 bytes are 625 lines, anything else counts as 525.
    split_->Video().pal = n == 144000;
    hr = split_->Video().Send(data, n, a, b);
    std::vector<int16_t> pcm;
    int rate = 0, channels = 0;
    // The connection is checked first to spare the sound decoding when nobody listens. Sound with
    // other than two channels is left out, since the output promised stereo.
    if (split_->Audio().IsConnected() &&
        DvFrameAudio(data, static_cast<size_t>(n), pcm, &rate, &channels) && channels == 2) {
        HRESULT ha = split_->Audio().Send(reinterpret_cast<const BYTE*>(pcm.data()),
                                          static_cast<long>(pcm.size() * 2), a, b);
        // The sound is sent even if the picture failed, and the picture's error takes precedence
        // in the result.
        if (FAILED(ha) && SUCCEEDED(hr)) hr = ha;
    }
    return hr;
}
HRESULT CDvInPin::SetMediaType(const CMediaType* mt) {
    HRESULT hr = CBaseInputPin::SetMediaType(mt);
    // A size of zero means the type does not say, and pal keeps its value.
    if (SUCCEEDED(hr) && mt->lSampleSize != 0) split_->Video().pal = mt->lSampleSize == 144000;
    return hr;
}
HRESULT CDvInPin::EndOfStream() {
    if (split_->Video().IsConnected()) split_->Video().DeliverEndOfStream();
    if (split_->Audio().IsConnected()) split_->Audio().DeliverEndOfStream();
    return S_OK;
}

// ---- Transport-stream writer (stores the stream unchanged) -------------------------------------
class CTsWriter;
// Appends the bytes of each sample to a file that CTsWriter opens and closes. The mutex keeps the
// handle from being closed during a write.
class CTsInPin : public CBaseInputPin {
public:
    CTsInPin(CBaseFilter* f, CCritSec* lock)
        : CBaseInputPin(L"TS in", f, lock, nullptr, L"Input") {}
    HRESULT CheckMediaType(const CMediaType* mt) override {
        return mt->majortype == MEDIATYPE_Stream ? S_OK : S_FALSE;
    }
    HRESULT Receive(IMediaSample* s) override {
        HRESULT hr = CBaseInputPin::Receive(s);
        if (hr != S_OK) return hr;
        std::lock_guard<std::mutex> l(m);
        // No file is open, because no name was set or the filter has stopped; the data is dropped
        // and the stream goes on.
        if (!file) return S_OK;
        BYTE* data = nullptr;
        s->GetPointer(&data);
        const size_t n = static_cast<size_t>(s->GetActualDataLength());
        if (std::fwrite(data, 1, n, file) != n) {
            m_pFilter->NotifyEvent(EC_ERRORABORT, STG_E_WRITEFAULT, 0);
            return STG_E_WRITEFAULT;
        }
        return S_OK;
    }
    std::mutex m;
    std::FILE* file = nullptr;
};

// Opens its file when leaving the stopped state and closes it in Stop. That is possible here
// because the transport stream needs no index afterwards, and a late sample finds a null handle
// and is dropped.
class CTsWriter : public CBaseFilter, public IFileSinkFilter {
public:
    CTsWriter()
        : CBaseFilter(L"MPEG-TS Writer", nullptr, &lock_, CLSID_MpegTsWriter), in_(this, &lock_) {}
    ~CTsWriter() override { Close(); }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IFileSinkFilter)
            return GetInterface(static_cast<IFileSinkFilter*>(this), ppv);
        return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
    }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &in_ : nullptr; }
    HRESULT SetFileName(LPCOLESTR name, const AM_MEDIA_TYPE*) override {
        if (!name) return E_POINTER;
        path_ = plat::ToNativePath(std::wstring_view(name));
        if (path_.empty()) return E_INVALIDARG;
        name_ = name;
        return S_OK;
    }
    HRESULT GetCurFile(LPOLESTR* out, AM_MEDIA_TYPE* mt) override {
        return CopyName(name_, out, mt);
    }
    HRESULT Pause() override {
        CAutoLock l(&lock_);
        // Without a path the filter runs and stores nothing. Opening here rather than at the first
        // sample lets the caller of Pause see the failure; the return below comes before the base
        // class changes state, so the filter stays stopped.
        if (m_State == State_Stopped && !path_.empty()) {
            std::lock_guard<std::mutex> g(in_.m);
            if (!in_.file) in_.file = std::fopen(path_.c_str(), "wb");
            if (!in_.file) return STG_E_ACCESSDENIED;
        }
        return CBaseFilter::Pause();
    }
    HRESULT Stop() override {
        // The state changes first, then Close waits for a write in progress before it takes the
        // handle away.
        HRESULT hr = CBaseFilter::Stop();
        Close();
        return hr;
    }

private:
    void Close() {
        std::lock_guard<std::mutex> g(in_.m);
        if (in_.file) std::fclose(in_.file);
        in_.file = nullptr;
    }
    CCritSec lock_;
    CTsInPin in_;
    std::wstring name_;
    std::string path_;
};

// ---- MPEG-2 encoder and program-stream multiplexer (stand-in for an outside filter) -----------
// Video: RGB24, RGB32 or YUY2 pictures, or interleaved DV (decoded, its sound used when no
// audio pin is connected); audio: 16-bit PCM. Output: a DVD program stream of MPEG-2 video
// and MPEG-1 Layer II audio at 48 kHz.
class CMpeg2Encoder;

// Input of the MPEG-2 encoder; the video flag decides which types it accepts and which path its
// samples take in CMpeg2Encoder::Take.
class CEncInPin : public CFileInputPin {
public:
    CEncInPin(CMpeg2Encoder* f, CCritSec* lock, const wchar_t* name, bool video);
    HRESULT CheckMediaType(const CMediaType* mt) override;
    bool video;

private:
    HRESULT Take(IMediaSample* s) override;
    void Ended() override;
    CMpeg2Encoder* enc_;
};

// Encodes pictures and sound and multiplexes them into one stream per run. The first sample calls
// Start, which sets up codecs and header; samples then pass through PutPicture, PutDv or PutAudio
// to an encoder, and Drain writes the packets. At the end Flush empties the encoders before the
// output is closed. m_ guards all of this state.
class CMpeg2Encoder : public CBaseFilter,
                      public IMpeg2VideoSettings,
                      public IMpeg2AudioSettings,
                      public IMpeg2MuxSettings {
public:
    CMpeg2Encoder()
        : CBaseFilter(L"MPEG-2 Encoder", nullptr, &lock_, CLSID_Mpeg2EncoderMux),
          video_(this, &lock_, L"Video In", true),
          audio_(this, &lock_, L"Audio In", false),
          out_(this, &lock_, L"Out", MEDIASUBTYPE_MPEG2_PROGRAM) {
        // Fills the records before any client does, so Start finds usable values: 30000/1001
        // pictures per second at 8 Mbit/s and sound at 224 kbit/s.
        GetVideoDefaults(videoRec_, 4, FALSE);
        GetAudioDefaults(audioRec_, 4);
        GetMuxDefaults(muxRec_, 4);
    }
    ~CMpeg2Encoder() override { Reset(); }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IMpeg2VideoSettings)
            return GetInterface(static_cast<IMpeg2VideoSettings*>(this), ppv);
        if (riid == IID_IMpeg2AudioSettings)
            return GetInterface(static_cast<IMpeg2AudioSettings*>(this), ppv);
        if (riid == IID_IMpeg2MuxSettings)
            return GetInterface(static_cast<IMpeg2MuxSettings*>(this), ppv);
        return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
    }
    int GetPinCount() override { return 3; }
    CBasePin* GetPin(int n) override {
        switch (n) {
            case 0:
                return &video_;
            case 1:
                return &audio_;
            case 2:
                return &out_;
            default:
                return nullptr;
        }
    }
    // ---- Settings ----
    HRESULT VideoReserved3() override { return E_NOTIMPL; }
    HRESULT VideoReserved4() override { return E_NOTIMPL; }
    HRESULT VideoReserved5() override { return E_NOTIMPL; }
    HRESULT VideoReserved6() override { return E_NOTIMPL; }
    HRESULT VideoReserved7() override { return E_NOTIMPL; }
    HRESULT SetVideoOption(long, long, long) override { return S_OK; }
    HRESULT VideoReserved9() override { return E_NOTIMPL; }
    HRESULT VideoReserved10() override { return E_NOTIMPL; }
    HRESULT QueryVideoProfile(long, long* a, long* b, long* c) override {
        if (a) *a = 0;
        if (b) *b = 0;
        if (c) *c = 0;
        return S_OK;
    }
    HRESULT VideoReserved12() override { return E_NOTIMPL; }
    // Replaces the whole record, and src must supply its full size. Start reads the values at the
    // first sample of a run, so a change during a run waits for the next one.
    HRESULT SetVideoSettings(const BYTE* r) override {
        return Copy(videoRec_, r, sizeof(videoRec_));
    }
    HRESULT GetVideoDefaults(BYTE* r, long profile, BOOL pal) override {
        if (!r) return E_POINTER;
        // Fields not set below are zero. For the aspect code at offset 48 that means a 4:3 picture
        // in Start.
        std::memset(r, 0, MPEG2_VIDEO_SETTINGS_SIZE);
        PutInt(r, 0, profile);
        // Start reads this code back: 3 means 25 pictures per second, other values 30000/1001.
        PutInt(r, 52, pal ? 3 : 4);
        const double rate = 8000000.0;
        // Copied bytewise, because a byte record guarantees no alignment for a double.
        std::memcpy(r + 64, &rate, 8);
        PutInt(r, 408, 720);
        PutInt(r, 412, pal ? 576 : 480);
        return S_OK;
    }
    HRESULT AudioReserved3() override { return E_NOTIMPL; }
    HRESULT AudioReserved4() override { return E_NOTIMPL; }
    HRESULT AudioReserved5() override { return E_NOTIMPL; }
    HRESULT AudioReserved6() override { return E_NOTIMPL; }
    HRESULT AudioReserved7() override { return E_NOTIMPL; }
    HRESULT AudioReserved8() override { return E_NOTIMPL; }
    HRESULT AudioReserved9() override { return E_NOTIMPL; }
    HRESULT AudioReserved10() override { return E_NOTIMPL; }
    HRESULT AudioReserved11() override { return E_NOTIMPL; }
    HRESULT SetAudioSettings(const BYTE* r) override {
        return Copy(audioRec_, r, sizeof(audioRec_));
    }
    HRESULT GetAudioDefaults(BYTE* r, long) override {
        if (!r) return E_POINTER;
        std::memset(r, 0, MPEG2_AUDIO_SETTINGS_SIZE);
        PutInt(r, 4, 2);
        // An index into the rate table in Start, where entry 11 is 224 kbit/s.
        PutInt(r, 12, 11);
        return S_OK;
    }
    HRESULT MuxReserved3() override { return E_NOTIMPL; }
    HRESULT MuxReserved4() override { return E_NOTIMPL; }
    HRESULT MuxReserved5() override { return E_NOTIMPL; }
    HRESULT SetMuxSettings(const BYTE* r) override { return Copy(muxRec_, r, sizeof(muxRec_)); }
    HRESULT GetMuxDefaults(BYTE* r, long) override {
        if (!r) return E_POINTER;
        std::memset(r, 0, MPEG2_MUX_SETTINGS_SIZE);
        return S_OK;
    }

    HRESULT Pause() override {
        CAutoLock l(&lock_);
        if (m_State == State_Stopped) {
            std::lock_guard<std::mutex> g(m_);
            // Reset frees codecs that Take uses, so it runs under the mutex.
            Reset();
            accepting_ = true;
        }
        return CBaseFilter::Pause();
    }
    HRESULT Stop() override {
        HRESULT hr = CBaseFilter::Stop();
        std::lock_guard<std::mutex> g(m_);
        accepting_ = false;
        if (output_) {
            // Encoders hold back pictures and sound; both are emptied before Close writes the
            // trailer, after which packets can no longer be added.
            Flush(venc_, vstream_);
            Flush(aenc_, astream_);
            HRESULT c = output_->Close(true);
            if (FAILED(c)) NotifyEvent(EC_ERRORABORT, c, 0);
        }
        // Runs even without an output, since a failed Start can leave codecs behind.
        Reset();
        return hr;
    }
    // The file is complete once every connected input has ended; then the graph is told.
    void InputEnded() {
        // With one input connected, its end alone completes the file.
        for (CEncInPin* p : {&video_, &audio_})
            if (p->IsConnected() && !p->ended) return;
        HRESULT hr = S_OK;
        {
            std::lock_guard<std::mutex> g(m_);
            accepting_ = false;
            if (output_) {
                Flush(venc_, vstream_);
                Flush(aenc_, astream_);
                hr = output_->Close(true);
            }
            Reset();
        }
        // Sent without the mutex and after the sink has closed its file.
        NotifyEvent(FAILED(hr) ? EC_ERRORABORT : EC_COMPLETE, hr, 0);
    }
    // Late samples after a stop are dropped, as in the AVI multiplexer.
    HRESULT Take(CEncInPin* pin, IMediaSample* s) {
        std::lock_guard<std::mutex> g(m_);
        if (!accepting_) return S_FALSE;
        if (!output_) {
            HRESULT hr = Start();
            if (FAILED(hr)) return hr;
        }
        BYTE* data = nullptr;
        s->GetPointer(&data);
        const long n = s->GetActualDataLength();
        const AM_MEDIA_TYPE& mt = pin->CurrentMediaType();
        // The pin decides first, then the type: sound, DV frames that need decoding, or plain
        // pictures.
        if (!pin->video) return PutAudio(reinterpret_cast<const int16_t*>(data), n, mt);
        if (mt.majortype == MEDIATYPE_Interleaved) return PutDv(data, n);
        return PutPicture(data, mt);
    }

private:
    // Values sit at byte offsets in the records; memcpy avoids unaligned access.
    static void PutInt(BYTE* r, size_t at, int32_t v) { std::memcpy(r + at, &v, 4); }
    static int32_t GetInt(const BYTE* r, size_t at) {
        int32_t v;
        std::memcpy(&v, r + at, 4);
        return v;
    }
    static HRESULT Copy(BYTE* dst, const BYTE* src, size_t n) {
        if (!src) return E_POINTER;
        std::memcpy(dst, src, n);
        return S_OK;
    }
    // Brings the filter back to its state before a run. The FFmpeg free functions accept null and
    // clear the pointer passed to them; sws_freeContext takes the pointer by value, so sws_ is
    // cleared by hand. Callers hold m_, except the destructor.
    void Reset() {
        avcodec_free_context(&venc_);
        avcodec_free_context(&aenc_);
        avcodec_free_context(&dvdec_);
        sws_freeContext(sws_);
        sws_ = nullptr;
        swr_free(&swr_);
        av_frame_free(&vframe_);
        av_frame_free(&aframe_);
        output_.reset();
        vcount_ = acount_ = 0;
        pcm_.clear();
    }
    // Called with m_ held. Each encoder is opened before its stream is described, because the
    // stream parameters are copied from the open encoder. output_ is set last, after the header,
    // and marks the setup as complete.
    HRESULT Start() {
        if (!out_.Sink()) return VFW_E_NOT_CONNECTED;
        auto out = std::make_unique<MuxOutput>();
        if (!out->Open("dvd", out_.Sink())) return E_FAIL;
        AVFormatContext* ctx = out->Ctx();
        const int code = GetInt(videoRec_, 52);
        const AVRational rate = code == 3 ? AVRational{25, 1} : AVRational{30000, 1001};
        if (video_.IsConnected()) {
            const AM_MEDIA_TYPE& mt = video_.CurrentMediaType();
            // Used when the type has no bitmap header, which interleaved DV may lack; the height
            // follows the chosen rate.
            int w = 720, h = rate.num == 25 ? 576 : 480;
            if (const BITMAPINFOHEADER* bih = VideoHeader(mt)) {
                w = bih->biWidth;
                h = std::abs(bih->biHeight);
            }
            const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
            venc_ = avcodec_alloc_context3(codec);
            venc_->width = w;
            venc_->height = h;
            venc_->pix_fmt = AV_PIX_FMT_YUV420P;
            venc_->time_base = av_inv_q(rate);
            venc_->framerate = rate;
            // About half a second between intra pictures: 12 / 25 is 0.48 s, 15 pictures at
            // 30000/1001 are 0.5005 s.
            venc_->gop_size = rate.num == 25 ? 12 : 15;
            venc_->max_b_frames = 2;
            double bitRate = 0;
            std::memcpy(&bitRate, videoRec_ + 64, 8);
            // Values outside the two limits, such as the zero of an empty record, are replaced by
            // 8 Mbit/s.
            venc_->bit_rate =
                bitRate > 100000 && bitRate < 15000000 ? static_cast<int64_t>(bitRate) : 8000000;
            // The settings' aspect code as an MPEG sequence codes it: 1 square pixels, 3 16:9,
            // 4 2.21:1, anything else a 4:3 picture (what DVD-Video takes by default).
            AVRational display{4, 3};
            switch (GetInt(videoRec_, 48)) {
                case 1: display = AVRational{w, h}; break;
                case 3: display = AVRational{16, 9}; break;
                case 4: display = AVRational{221, 100}; break;
                default: break;
            }
            // The encoder wants the shape of a pixel, not of the picture: display ratio times
            // height over width. For 4:3 at 720x480 this is 1920:2160, reduced to 8:9; for 16:9 at
            // 720x576 it is 9216:6480, or 64:45. Code 1 gives 1:1.
            av_reduce(&venc_->sample_aspect_ratio.num, &venc_->sample_aspect_ratio.den,
                      static_cast<int64_t>(display.num) * h, static_cast<int64_t>(display.den) * w, 1 << 30);
            // Constant rate, as a capture encoder for DVD writes it: the picture's content
            // never lets the stream fall below the rate it was asked for (stuffing fills up).
            venc_->rc_max_rate = venc_->rc_min_rate = venc_->bit_rate;
            venc_->rc_buffer_size = 1835008;
            // Three quarters of the buffer, 1376256 bits.
            venc_->rc_initial_buffer_occupancy = venc_->rc_buffer_size * 3 / 4;
            if (avcodec_open2(venc_, codec, nullptr) < 0) return E_FAIL;
            AVStream* st = avformat_new_stream(ctx, nullptr);
            avcodec_parameters_from_context(st->codecpar, venc_);
            st->time_base = venc_->time_base;
            vstream_ = st->index;
            vframe_ = av_frame_alloc();
            vframe_->width = w;
            vframe_->height = h;
            vframe_->format = AV_PIX_FMT_YUV420P;
            if (av_frame_get_buffer(vframe_, 32) < 0) return E_OUTOFMEMORY;
        }
        // The sound inside DV frames is used only when no separate sound source is connected;
        // PutDv checks the same condition.
        const bool dvSound = video_.IsConnected() &&
                             video_.CurrentMediaType().majortype == MEDIATYPE_Interleaved &&
                             !audio_.IsConnected();
        if (audio_.IsConnected() || dvSound) {
            static const int kRates[] = {0,   32,  48,  56,  64,  80,  96, 112,
                                         128, 160, 192, 224, 256, 320, 384};
            // The index is checked before it is used on the table; 0 and anything beyond 14 give
            // 224 kbit/s. For example, 8 selects 128.
            const int index = GetInt(audioRec_, 12);
            const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MP2);
            aenc_ = avcodec_alloc_context3(codec);
            aenc_->sample_rate = 48000;
            aenc_->sample_fmt = AV_SAMPLE_FMT_S16;
            av_channel_layout_default(&aenc_->ch_layout, 2);
            aenc_->bit_rate = (index >= 1 && index <= 14 ? kRates[index] : 224) * 1000;
            aenc_->time_base = AVRational{1, 48000};
            if (avcodec_open2(aenc_, codec, nullptr) < 0) return E_FAIL;
            AVStream* st = avformat_new_stream(ctx, nullptr);
            avcodec_parameters_from_context(st->codecpar, aenc_);
            st->time_base = aenc_->time_base;
            astream_ = st->index;
            // Only the structure; PutAudio attaches a fresh buffer for each frame.
            aframe_ = av_frame_alloc();
        }
        if (!out->Start()) return E_FAIL;
        output_ = std::move(out);
        return S_OK;
    }
    // Fetches packets until the encoder has no more for now. This has to follow each frame sent,
    // or the encoder would eventually refuse input. A failed write does not end the loop, so the
    // encoder is still emptied, and the failure is returned.
    HRESULT Drain(AVCodecContext* enc, int stream) {
        AVPacket* p = av_packet_alloc();
        HRESULT hr = S_OK;
        while (avcodec_receive_packet(enc, p) == 0) {
            // The multiplexer may choose its own time base when the header is written. With
            // 1/90000, time stamp 1 of a 25-per-second encoder becomes 3600.
            av_packet_rescale_ts(p, enc->time_base, output_->Ctx()->streams[stream]->time_base);
            p->stream_index = stream;
            if (av_interleaved_write_frame(output_->Ctx(), p) < 0) hr = STG_E_WRITEFAULT;
        }
        av_packet_free(&p);
        return hr;
    }
    // A null frame tells the encoder that no more input follows, and it releases what it held
    // back. It accepts no frames after that, so this belongs at the end of a run, with output_
    // still set.
    void Flush(AVCodecContext* enc, int stream) {
        if (!enc) return;
        avcodec_send_frame(enc, nullptr);
        Drain(enc, stream);
    }
    // Common end of the path for raw and decoded DV pictures: converts to the encoder's size and
    // planar 4:2:0, numbers the picture and encodes it.
    HRESULT EncodePicture(const uint8_t* const planes[], const int strides[], AVPixelFormat fmt,
                          int w, int h) {
        if (!venc_) return S_OK;
        // Returns the same converter while size and format stay equal and builds a new one when
        // they change, so the pointer must be replaced by the result.
        sws_ = sws_getCachedContext(sws_, w, h, fmt, venc_->width, venc_->height,
                                    AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
        // With B-pictures the encoder keeps references to earlier frames. This call gives the
        // frame a new buffer if the old one is still in use, so a waiting picture is not
        // overwritten.
        if (!sws_ || av_frame_make_writable(vframe_) < 0) return E_FAIL;
        sws_scale(sws_, planes, strides, 0, h, vframe_->data, vframe_->linesize);
        // Pictures are numbered in order of arrival and sample times are not used: at 25 per
        // second, number 50 is shown at 2 seconds.
        vframe_->pts = vcount_++;
        if (avcodec_send_frame(venc_, vframe_) < 0) return E_FAIL;
        return Drain(venc_, vstream_);
    }
    HRESULT PutPicture(const BYTE* data, const AM_MEDIA_TYPE& mt) {
        const BITMAPINFOHEADER* bih = VideoHeader(mt);
        if (!bih) return VFW_E_INVALIDMEDIATYPE;
        const int w = bih->biWidth, h = std::abs(bih->biHeight);
        AVPixelFormat fmt = mt.subtype == MEDIASUBTYPE_YUY2 ? AV_PIX_FMT_YUYV422
                            : bih->biBitCount == 24         ? AV_PIX_FMT_BGR24
                                                            : AV_PIX_FMT_BGRA;
        int stride = static_cast<int>(DibRowBytes(w, bih->biBitCount));
        const uint8_t* top = data;
        // Bottom-up RGB: start at the last row and walk backwards.
        if (fmt != AV_PIX_FMT_YUYV422 && bih->biHeight > 0) {
            // With 480 rows of 2160 bytes the first row shown starts at 479 * 2160 = 1034640, and
            // the stride of -2160 leads up to the start of the data. YUY2 pictures are not turned.
            top = data + static_cast<ptrdiff_t>(h - 1) * stride;
            stride = -stride;
        }
        const uint8_t* planes[4] = {top, nullptr, nullptr, nullptr};
        const int strides[4] = {stride, 0, 0, 0};
        return EncodePicture(planes, strides, fmt, w, h);
    }
    // Decodes one DV frame and encodes its pictures, then feeds the frame's own sound to PutAudio
    // if Start set up an encoder for it.
    HRESULT PutDv(const BYTE* data, long n) {
        // The decoder is created at the first DV frame and kept until Reset.
        if (!dvdec_) {
            const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVVIDEO);
            dvdec_ = avcodec_alloc_context3(codec);
            if (!dvdec_ || avcodec_open2(dvdec_, codec, nullptr) < 0) return E_FAIL;
        }
        AVPacket* p = av_packet_alloc();
        // The copy gives the decoder the padding it needs behind the data, which a media sample
        // does not promise.
        av_new_packet(p, n);
        std::memcpy(p->data, data, static_cast<size_t>(n));
        AVFrame* f = av_frame_alloc();
        HRESULT hr = S_OK;
        if (avcodec_send_packet(dvdec_, p) == 0)
            while (SUCCEEDED(hr) && avcodec_receive_frame(dvdec_, f) == 0)
                hr = EncodePicture(f->data, f->linesize, static_cast<AVPixelFormat>(f->format),
                                   f->width, f->height);
        av_frame_free(&f);
        av_packet_free(&p);
        // aenc_ exists without a connected sound input only if Start chose the sound of the DV
        // frames.
        if (SUCCEEDED(hr) && !audio_.IsConnected() && aenc_) {
            std::vector<int16_t> pcm;
            int rate = 0, channels = 0;
            if (DvFrameAudio(data, static_cast<size_t>(n), pcm, &rate, &channels) &&
                channels == 2) {
                CMediaType pcmType;
                // The rate comes from the frame itself, so PutAudio can convert it to 48 kHz.
                MakePcmType(pcmType, 2, static_cast<DWORD>(rate), 16);
                hr = PutAudio(pcm.data(), static_cast<long>(pcm.size() * 2), pcmType);
            }
        }
        return hr;
    }
    // Converts any input rate and channel count to 48 kHz stereo, collects the result in pcm_ and
    // encodes it in the fixed frame size the encoder demands. What does not fill a frame waits in
    // pcm_ for the next call.
    HRESULT PutAudio(const int16_t* data, long bytes, const AM_MEDIA_TYPE& mt) {
        if (!aenc_) return S_OK;
        const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
        // Built from the first block's format, because the rate of DV sound is known only once a
        // frame has been read.
        if (!swr_) {
            AVChannelLayout in, out;
            av_channel_layout_default(&in, wfx->nChannels);
            av_channel_layout_default(&out, 2);
            if (swr_alloc_set_opts2(&swr_, &out, AV_SAMPLE_FMT_S16, 48000, &in, AV_SAMPLE_FMT_S16,
                                    static_cast<int>(wfx->nSamplesPerSec), 0, nullptr) < 0 ||
                swr_init(swr_) < 0)
                return E_FAIL;
        }
        const int frames = bytes / std::max<int>(1, wfx->nBlockAlign);
        // An upper estimate that includes samples the resampler still holds, with some room added;
        // the vector is cut to the real number below.
        const int cap = swr_get_out_samples(swr_, frames) + 64;
        const size_t base = pcm_.size();
        // pcm_ counts single samples, two per stereo frame, hence the factor 2 here and below.
        pcm_.resize(base + static_cast<size_t>(cap) * 2);
        uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(pcm_.data() + base)};
        const uint8_t* inPlanes[1] = {reinterpret_cast<const uint8_t*>(data)};
        const int got = swr_convert(swr_, outPlanes, cap, inPlanes, frames);
        // A negative result is an error code and counts as no new samples, which restores the old
        // length.
        pcm_.resize(base + static_cast<size_t>(std::max(got, 0)) * 2);
        const int size = aenc_->frame_size;
        size_t used = 0;
        HRESULT hr = S_OK;
        // With a frame size of 1152, a frame takes 2304 values. If 3200 are waiting, one frame is
        // encoded and 896 remain.
        while (SUCCEEDED(hr) && pcm_.size() - used >= static_cast<size_t>(size) * 2) {
            // Set again in every round, because av_frame_unref below clears the fields and
            // releases the buffer, which the encoder may still be holding.
            aframe_->nb_samples = size;
            aframe_->format = AV_SAMPLE_FMT_S16;
            av_channel_layout_default(&aframe_->ch_layout, 2);
            aframe_->sample_rate = 48000;
            if (av_frame_get_buffer(aframe_, 0) < 0) return E_OUTOFMEMORY;
            // Four bytes per stereo frame: two channels of two bytes.
            std::memcpy(aframe_->data[0], pcm_.data() + used, static_cast<size_t>(size) * 4);
            used += static_cast<size_t>(size) * 2;
            aframe_->pts = acount_;
            // Time stamps count sample frames at 48 kHz, so the sound's time follows from the
            // amount of data: 48000 frames are one second.
            acount_ += size;
            if (avcodec_send_frame(aenc_, aframe_) < 0) hr = E_FAIL;
            av_frame_unref(aframe_);
            if (SUCCEEDED(hr)) hr = Drain(aenc_, astream_);
        }
        pcm_.erase(pcm_.begin(), pcm_.begin() + static_cast<ptrdiff_t>(used));
        return hr;
    }

    CCritSec lock_;
    CEncInPin video_, audio_;
    CByteOutPin out_;
    BYTE videoRec_[MPEG2_VIDEO_SETTINGS_SIZE] = {};
    BYTE audioRec_[MPEG2_AUDIO_SETTINGS_SIZE] = {};
    BYTE muxRec_[MPEG2_MUX_SETTINGS_SIZE] = {};
    std::mutex m_;
    // Non-null from a successful Start until Reset. Drain uses it without a check.
    std::unique_ptr<MuxOutput> output_;
    AVCodecContext *venc_ = nullptr, *aenc_ = nullptr, *dvdec_ = nullptr;
    SwsContext* sws_ = nullptr;
    SwrContext* swr_ = nullptr;
    AVFrame *vframe_ = nullptr, *aframe_ = nullptr;
    // Stream numbers given by Start; meaningful only while the encoder of the same kind exists.
    int vstream_ = -1, astream_ = -1;
    int64_t vcount_ = 0, acount_ = 0;
    // Interleaved 48 kHz stereo that has not yet filled an encoder frame.
    std::vector<int16_t> pcm_;
    bool accepting_ = false;  // between the start of a run and its stop or end of streams
};

CEncInPin::CEncInPin(CMpeg2Encoder* f, CCritSec* lock, const wchar_t* name, bool isVideo)
    : CFileInputPin(L"Encoder input", f, lock, nullptr, name), video(isVideo), enc_(f) {}
HRESULT CEncInPin::CheckMediaType(const CMediaType* mt) {
    // The sound side checks the size of the format block before it reads the sample width from it,
    // as the AVI input does.
    if (!video)
        return mt->majortype == MEDIATYPE_Audio && mt->subtype == MEDIASUBTYPE_PCM &&
                       mt->cbFormat >= 16 &&
                       reinterpret_cast<const WAVEFORMATEX*>(mt->pbFormat)->wBitsPerSample == 16
                   ? S_OK
                   : S_FALSE;
    // DV is accepted here in interleaved form only; Take sends it to PutDv by that major type.
    if (mt->majortype == MEDIATYPE_Interleaved && IsDvType(*mt)) return S_OK;
    return mt->majortype == MEDIATYPE_Video && VideoHeader(*mt) &&
                   (mt->subtype == MEDIASUBTYPE_RGB24 || mt->subtype == MEDIASUBTYPE_RGB32 ||
                    mt->subtype == MEDIASUBTYPE_YUY2)
               ? S_OK
               : S_FALSE;
}
HRESULT CEncInPin::Take(IMediaSample* s) { return enc_->Take(this, s); }
void CEncInPin::Ended() { enc_->InputEnded(); }

}  // namespace

HRESULT CreateMpeg2EncoderMux(REFIID riid, void** ppv) {
    // Cleared first because the early return below does not reach HandOut. With the setting on,
    // the filter looks as if it were not registered on this machine, which lets that case be tried
    // out.
    if (ppv) *ppv = nullptr;
    if (CaptureSimulationSetting(L"MissingMpeg2Encoder")) return REGDB_E_CLASSNOTREG;
    return HandOut(new (std::nothrow) CMpeg2Encoder(), riid, ppv);
}

HRESULT CreateFileWriter(REFIID riid, void** ppv) {
    // The non-throwing new gives null when memory runs out, so that case reaches HandOut as a null
    // pointer and no exception leaves the factory.
    return HandOut(new (std::nothrow) CFileWriter(), riid, ppv);
}
HRESULT CreateAviMux(REFIID riid, void** ppv) {
    return HandOut(new (std::nothrow) CAviMux(), riid, ppv);
}
HRESULT CreateDvSplitter(REFIID riid, void** ppv) {
    return HandOut(new (std::nothrow) CDvSplitter(), riid, ppv);
}
HRESULT CreateTsWriter(REFIID riid, void** ppv) {
    if (ppv) *ppv = nullptr;
    // Simulates a machine without this filter in the same way as CreateMpeg2EncoderMux.
    if (CaptureSimulationSetting(L"MissingTsWriter")) return REGDB_E_CLASSNOTREG;
    return HandOut(new (std::nothrow) CTsWriter(), riid, ppv);
}

}  // namespace plat::media

// The Sample Grabber: passes samples through unchanged, calling the application's
// callback on the streaming thread and keeping a copy of the last one when asked.
#include <cstring>
#include <mutex>

#include "platform/media/media_internal.h"

namespace plat::media {
namespace {

// Settings come in through ISampleGrabber and act in the streaming calls. CheckInputType limits
// connections by wanted_; Receive runs the callback, delivers the sample, then copies it for
// GetCurrentBuffer. The callback thus sees the data before downstream does. shotTaken_ carries the
// one-shot state from Receive to EndOfStream, and StartStreaming and EndFlush clear it.
class CSampleGrabber : public CTransformFilter, public ISampleGrabber {
public:
    CSampleGrabber() : CTransformFilter(L"SampleGrabber", nullptr, CLSID_SampleGrabber) {}
    ~CSampleGrabber() override {
        if (callback_) callback_->Release();
    }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_ISampleGrabber) return GetInterface(static_cast<ISampleGrabber*>(this), ppv);
        return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
    }

    // ---- ISampleGrabber ----
    HRESULT SetOneShot(BOOL b) override {
        oneShot_ = b;
        return S_OK;
    }
    HRESULT SetMediaType(const AM_MEDIA_TYPE* mt) override {
        CAutoLock lock(&m_csFilter);
        if (mt) {
            wanted_ = *mt;
        } else {
            // Null lifts the restriction: CheckInputType reads a GUID_NULL field as a match for
            // whatever is offered.
            wanted_.InitMediaType();
            wanted_.majortype = GUID_NULL;
        }
        return S_OK;
    }
    HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* mt) override {
        if (!mt) return E_POINTER;
        // The transform base class makes its pins on the first GetPin, so m_pInput may be null
        // before this call.
        GetPin(0);
        if (!m_pInput->IsConnected()) return VFW_E_NOT_CONNECTED;
        // The copy has its own format block, which the caller frees.
        return CopyMediaType(mt, &m_pInput->CurrentMediaType());
    }
    HRESULT SetBufferSamples(BOOL b) override {
        std::lock_guard<std::mutex> lock(bufferLock_);
        buffering_ = b;
        // Dropping the copy means that buffering switched on again answers VFW_E_WRONG_STATE until
        // a new sample has passed.
        if (!b) buffer_.clear(), haveBuffer_ = false;
        return S_OK;
    }
    HRESULT GetCurrentBuffer(long* size, long* out) override {
        if (!size) return E_POINTER;
        std::lock_guard<std::mutex> lock(bufferLock_);
        if (!buffering_) return E_INVALIDARG;
        if (!haveBuffer_) return VFW_E_WRONG_STATE;
        // A null out asks for the size. Sizes are in bytes although out is a long pointer: with
        // 1000 bytes held, a *size of 999 gives E_OUTOFMEMORY and copies nothing.
        if (!out) {
            *size = static_cast<long>(buffer_.size());
            return S_OK;
        }
        if (*size < static_cast<long>(buffer_.size())) return E_OUTOFMEMORY;
        std::memcpy(out, buffer_.data(), buffer_.size());
        *size = static_cast<long>(buffer_.size());
        return S_OK;
    }
    HRESULT GetCurrentSample(IMediaSample** pp) override {
        if (pp) *pp = nullptr;
        return E_NOTIMPL;
    }
    HRESULT SetCallback(ISampleGrabberCB* cb, long which) override {
        if (which != 0 && which != 1) return E_INVALIDARG;
        CAutoLock lock(&m_csReceive);
        // The new reference is taken before the old one goes, so setting the same callback again
        // cannot destroy it in between.
        if (cb) cb->AddRef();
        if (callback_) callback_->Release();
        callback_ = cb;
        which_ = which;
        return S_OK;
    }

    // ---- Transform ----
    HRESULT CheckInputType(const CMediaType* mt) override {
        // A wanted major type of video with a null subtype accepts video of whatever subtype.
        if (wanted_.majortype != GUID_NULL && mt->majortype != wanted_.majortype) return VFW_E_TYPE_NOT_ACCEPTED;
        if (wanted_.subtype != GUID_NULL && mt->subtype != wanted_.subtype) return VFW_E_TYPE_NOT_ACCEPTED;
        if (wanted_.formattype != GUID_NULL && mt->formattype != wanted_.formattype) return VFW_E_TYPE_NOT_ACCEPTED;
        return S_OK;
    }
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override {
        // The input sample itself goes downstream, so the output type has to be the input type. An
        // output type with a null format type passes if major type and subtype agree.
        return *in == *out || (in->majortype == out->majortype && in->subtype == out->subtype &&
                               out->formattype == GUID_NULL)
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int i, CMediaType* mt) override { return OfferOneType(i, mt, m_pInput->CurrentMediaType()); }
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* req) override {
        IMemAllocator* upstream = m_pInput->PeekAllocator();
        ALLOCATOR_PROPERTIES in{};
        if (upstream) upstream->GetProperties(&in);
        // Without an upstream allocator cbBuffer stays 0, and the sample size may be 0 too; the 1
        // keeps the request from being for empty buffers.
        return AskBuffers(alloc, *req, 2,
                          std::max<long>({in.cbBuffer, static_cast<long>(m_pInput->CurrentMediaType().lSampleSize), 1}));
    }
    HRESULT Receive(IMediaSample* sample) override {
        // S_FALSE tells the upstream filter to send no more samples.
        if (oneShot_ && shotTaken_) return S_FALSE;
        REFERENCE_TIME s = 0, e = 0;
        sample->GetTime(&s, &e);
        // Sample times count 100 ns units and the callback takes seconds: 5,000,000 becomes 0.5.
        double when = static_cast<double>(s) / UNITS;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        long n = sample->GetActualDataLength();
        if (callback_) {
            if (which_ == 0) {
                callback_->SampleCB(when, sample);
            } else {
                callback_->BufferCB(when, data, n);
            }
        }
        HRESULT hr = S_OK;
        // Read once, so the delivery and the decision to copy below rest on the same answer.
        const bool connected = m_pOutput->IsConnected();
        // The grabber changes nothing: the sample itself goes on downstream, as an in-place
        // filter passes it, instead of a copy in a buffer of its own.
        if (connected) hr = m_pOutput->Deliver(sample);
        // The current buffer is the last frame passed on: a paused renderer holds the next
        // one unplayed, and a frame step lets exactly that one through.
        if (buffering_ && (!connected || hr == S_OK)) {
            std::lock_guard<std::mutex> lock(bufferLock_);
            buffer_.assign(data, data + n);
            haveBuffer_ = true;
        }
        // EC_COMPLETE lets an application waiting for completion go on after the one sample,
        // though the stream has not ended.
        if (oneShot_) {
            shotTaken_ = true;
            NotifyEvent(EC_COMPLETE, S_OK, 0);
            return S_FALSE;
        }
        return hr;
    }
    HRESULT EndOfStream() override {
        // A one-shot grabber that has its sample sent EC_COMPLETE from Receive, so it is not sent
        // a second time here.
        if (!m_pOutput->IsConnected()) {
            // Without anything downstream the grabber ends the stream itself.
            if (!oneShot_ || !shotTaken_) NotifyEvent(EC_COMPLETE, S_OK, 0);
            return S_OK;
        }
        return CTransformFilter::EndOfStream();
    }
    HRESULT StartStreaming() override {
        shotTaken_ = false;
        return S_OK;
    }
    // A seek flushes the stream: a one-shot grabber takes the first sample after it.
    HRESULT EndFlush() override {
        shotTaken_ = false;
        return CTransformFilter::EndFlush();
    }

private:
    CMediaType wanted_{&GUID_NULL};
    ISampleGrabberCB* callback_ = nullptr;
    long which_ = 0;
    std::atomic<bool> oneShot_{false};
    std::atomic<bool> shotTaken_{false};
    std::atomic<bool> buffering_{false};
    // Guards buffer_ and haveBuffer_, which the streaming thread writes and GetCurrentBuffer
    // reads.
    std::mutex bufferLock_;
    std::vector<BYTE> buffer_;
    bool haveBuffer_ = false;
};

}  // namespace

HRESULT CreateSampleGrabber(REFIID riid, void** ppv) { return HandOut(new CSampleGrabber(), riid, ppv); }

}  // namespace plat::media

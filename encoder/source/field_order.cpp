#include "encoder/api/field_order.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "encoder/source/grab_common.h"
#include "encoder/source/grab_policy.h"
#include "encoder/source/vlmediadet.h"

using namespace mpegenc;

namespace {

constexpr long kCannotRun = 5;
// The span that is decoded: four seconds in 100 ns units.
constexpr LONGLONG kCheckSpan = 40000000;
// How long the decoding of that span may take before the check gives up.
constexpr long kCompletionWaitMs = 300000;
// How often the waiting caller looks at the graph between progress reports.
constexpr int kPollMs = 20;
// How long a decoded frame waits for the caller to take its progress report.
constexpr int kHandOverMs = 2000;

// Progress reports handed from the graph's streaming thread to the thread that runs the
// check: the caller's callback draws windows, which only that thread may do while it waits
// for the graph (a report drawn from the streaming thread waited on the blocked caller).
class ProgressHandOver {
public:
    // Streaming thread: leaves `percent` and waits, bounded, until the caller took it.
    void Post(int percent) {
        std::unique_lock<std::mutex> lock(m_lock);
        if (m_closed) return;
        m_pending = percent;
        m_changed.notify_all();
        m_changed.wait_for(lock, std::chrono::milliseconds(kHandOverMs), [&] { return m_pending < 0 || m_closed; });
    }
    // Caller: the report left (waiting up to `ms` for one), or -1.
    int Take(int ms) {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_pending >= 0; });
        const int percent = m_pending;
        m_pending = -1;
        m_changed.notify_all();
        return percent;
    }
    // Caller: takes no more reports; a waiting frame goes on.
    void Close() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_closed = true;
        m_pending = -1;
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_pending = -1;
    bool m_closed = false;
};

// Subtype for which the program's detector hands over to the system's.
DEFINE_GUID(kHandOverSubtype, 0x564D4756, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);

// Receives the decoded 24-bit frames and sums the two cross-field differences. Lives on the
// checker's stack for one check.
class CCallback : public CUncountedGrabberCB {
public:
    CCallback(int width, int height, ProgressHandOver* progress)
        : m_width(width),
          m_height(height),
          m_stride(((width * 3) + 3) & ~3),
          m_frameBytes(static_cast<size_t>(width) * height * 4),
          m_prev(m_frameBytes, 0),
          m_cur(m_frameBytes, 0),
          m_progress(progress) {}

    HRESULT BufferCB(double time, BYTE* buffer, long length) override {
        if (!buffer || length <= 0) return 0;
        // A sample longer than a frame buffer is taken up to the buffer's size.
        const size_t n = std::min(static_cast<size_t>(length), m_frameBytes);
        if (m_firstFrame) {
            std::memcpy(m_cur.data(), buffer, n);
            m_startTime = time;
            m_firstFrame = false;
            return 0;
        }
        if (m_startTime == -1) m_startTime = time;
        m_prev.swap(m_cur);
        std::memcpy(m_cur.data(), buffer, n);

        int r = m_height / 2;
        if (r & 1) ++r;
        // Rows are the 24-bit rows of the frame, each padded to a multiple of 4 bytes.
        if (r + 1 < m_height && static_cast<size_t>(r + 2) * m_stride <= m_frameBytes) {
            const BYTE* prevR = m_prev.data() + static_cast<size_t>(r) * m_stride;
            const BYTE* prevR1 = prevR + m_stride;
            const BYTE* curR = m_cur.data() + static_cast<size_t>(r) * m_stride;
            const BYTE* curR1 = curR + m_stride;
            double d1 = 0, d2 = 0;
            for (int i = 0; i < m_width * 3; ++i) {
                d1 += std::abs(prevR1[i] - curR[i]);
                d2 += std::abs(prevR[i] - curR1[i]);
            }
            m_d1 += d1;
            m_d2 += d2;
        }
        if (m_progress) {
            int p = static_cast<int>(std::floor((time - m_startTime) * 100)) / 4;
            if (p < 0) p = 0;
            if (p > 100) p = 100;
            m_progress->Post(p);
        }
        return 0;
    }

    int GetFieldOrderResult() const { return m_d1 > m_d2 * 95 / 100 ? 1 : 0; }

private:
    int m_width, m_height, m_stride;
    size_t m_frameBytes;
    double m_d1 = 0, m_d2 = 0;
    double m_startTime = -1;
    std::vector<BYTE> m_prev, m_cur;
    bool m_firstFrame = true;
    ProgressHandOver* m_progress;
};

// Walks a detector's streams to the first video stream and gives `use` its subtype and
// frame size; 5 when a step fails or there is no video stream.
template <class Det, class GetType, class Use>
long WithFirstVideoStream(Det* det, GetType getType, Use use) {
    long streams = 0;
    if (FAILED(det->get_OutputStreams(&streams))) return kCannotRun;
    for (long i = 0; i < streams; ++i) {
        AM_MEDIA_TYPE mt{};
        if (FAILED(det->put_CurrentStream(i)) || FAILED(getType(mt))) return kCannotRun;
        int width = 0, height = 0;
        const bool video = VideoSizeOf(mt, &width, &height);
        const GUID subtype = mt.subtype;
        FreeMediaType(mt);
        if (video) return use(subtype, width, height);
    }
    return kCannotRun;
}

// Runs the grabber's graph over the first four seconds. Returns 0 with the result, or 5.
long Measure(ISampleGrabber* grabber, int width, int height, ENCODE_PROGRESS_CALLBACK callback, void* user,
             int* result) {
    if (width <= 0 || height <= 0) return kCannotRun;
    ProgressHandOver progress;
    CCallback cb(width, height, callback ? &progress : nullptr);
    AM_MEDIA_TYPE mt{};
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = MEDIASUBTYPE_RGB24;
    mt.formattype = GUID_NULL;
    if (FAILED(grabber->SetCallback(&cb, 1)) || FAILED(grabber->SetOneShot(FALSE)) ||
        FAILED(grabber->SetBufferSamples(FALSE)) || FAILED(grabber->SetMediaType(&mt))) {
        grabber->SetCallback(nullptr, 1);
        return kCannotRun;
    }
    IBaseFilter* filter = nullptr;
    IMediaSeeking* seeking = nullptr;
    IMediaEvent* events = nullptr;
    IMediaControl* control = nullptr;
    FILTER_INFO info{};
    long rc = kCannotRun;
    bool ran = false;
    if (SUCCEEDED(grabber->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter))) &&
        SUCCEEDED(filter->QueryFilterInfo(&info)) && info.pGraph &&
        SUCCEEDED(info.pGraph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking))) &&
        SUCCEEDED(info.pGraph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events))) &&
        SUCCEEDED(info.pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)))) {
        LONGLONG duration = 0;
        if (SUCCEEDED(seeking->GetDuration(&duration))) {
            if (duration == 0) {
                *result = 1;
                rc = 0;
            } else {
                LONGLONG start = 0, stop = duration > kCheckSpan ? kCheckSpan : duration;
                long code = 0;
                if (SUCCEEDED(seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop,
                                                    AM_SEEKING_AbsolutePositioning)) &&
                    SUCCEEDED(control->Run())) {
                    ran = true;
                    // Bounded: a graph that never completes ends the check as failed. The
                    // frames' progress reports reach the callback on this thread meanwhile.
                    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCompletionWaitMs);
                    HRESULT hr = E_ABORT;
                    for (;;) {
                        const int percent = progress.Take(kPollMs);
                        if (percent >= 0 && callback) callback(percent, user);
                        hr = events->WaitForCompletion(0, &code);
                        if (hr != E_ABORT || std::chrono::steady_clock::now() >= end) break;
                    }
                    if (const int last = progress.Take(0); last >= 0 && callback) callback(last, user);
                    progress.Close();
                    if (hr == S_OK) {
                        control->Stop();
                        ran = false;
                        if (callback) callback(100, user);
                        *result = cb.GetFieldOrderResult();
                        rc = 0;
                    }
                }
            }
        }
    }
    // The callback object dies with this call: the graph stops delivering to it first (a
    // frame waiting with its report goes on at once).
    progress.Close();
    if (ran && control) control->Stop();
    grabber->SetCallback(nullptr, 1);
    SafeRelease(control);
    SafeRelease(events);
    SafeRelease(seeking);
    SafeRelease(info.pGraph);
    SafeRelease(filter);
    return rc;
}

// Measures a detector's first video stream with its grabber.
template <class Det>
long MeasureWith(Det* det, int width, int height, ENCODE_PROGRESS_CALLBACK callback, void* user, int* result) {
    ISampleGrabber* grabber = nullptr;
    if (FAILED(det->GetSampleGrabber(&grabber)) || !grabber) return kCannotRun;
    const long rc = Measure(grabber, width, height, callback, user, result);
    grabber->Release();
    return rc;
}

long CheckWithSystemDetector(const wchar_t* file, ENCODE_PROGRESS_CALLBACK callback, void* user, int* result) {
    IMediaDet* det = nullptr;
    if (FAILED(CoCreateInstance(CLSID_MediaDet, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaDet,
                                reinterpret_cast<void**>(&det))))
        return kCannotRun;
    BSTR name = SysAllocString(file ? file : L"");
    long rc = kCannotRun;
    if (name && SUCCEEDED(det->put_Filename(name))) {
        rc = WithFirstVideoStream(
            det, [&](AM_MEDIA_TYPE& mt) { return det->get_StreamMediaType(&mt); },
            [&](const GUID&, int width, int height) -> long {
                // A detector that cannot grab pictures counts as top field first.
                if (FAILED(det->EnterBitmapGrabMode(0))) {
                    *result = 1;
                    return 0;
                }
                return MeasureWith(det, width, height, callback, user, result);
            });
    }
    SysFreeString(name);
    det->Release();
    return rc;
}

// 0 or 5 as the check's result, or -1 when the system detector is to do the check.
long CheckWithProgramDetector(const wchar_t* file, ENCODE_PROGRESS_CALLBACK callback, void* user, int* result) {
    IVlMediaDet* det = nullptr;
    if (FAILED(CoCreateInstance(CLSID_VlMediaDet, nullptr, CLSCTX_INPROC_SERVER, IID_IVlMediaDet,
                                reinterpret_cast<void**>(&det))) ||
        !det)
        return -1;
    BSTR name = SysAllocString(file ? file : L"");
    long rc = kCannotRun;
    if (name && SUCCEEDED(det->put_Filename(name)) && SUCCEEDED(det->SetMainConceptFlag(1))) {
        rc = WithFirstVideoStream(
            det, [&](AM_MEDIA_TYPE& mt) { return det->get_StreamMediaType(reinterpret_cast<unsigned char*>(&mt)); },
            [&](const GUID& subtype, int width, int height) -> long {
                if (subtype == kHandOverSubtype) return -1;
                return MeasureWith(det, width, height, callback, user, result);
            });
    }
    SysFreeString(name);
    det->Release();
    return rc;
}

}  // namespace

CFieldOrderChecker::CFieldOrderChecker() : m_topfieldFirst(1) {
    m_comInitialised = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
}

CFieldOrderChecker::~CFieldOrderChecker() {
    if (m_comInitialised) CoUninitialize();
}

int CFieldOrderChecker::IsTopfieldFirst() { return m_topfieldFirst; }

long CFieldOrderChecker::CheckFieldorder(const wchar_t* fileName, ENCODE_PROGRESS_CALLBACK callback, void* user) {
    int result = m_topfieldFirst;
    long rc = -1;
    if (IsMcDecoderRegistered()) rc = CheckWithProgramDetector(fileName, callback, user, &result);
    if (rc == -1) rc = CheckWithSystemDetector(fileName, callback, user, &result);
    if (rc == 0) m_topfieldFirst = result;
    return rc;
}

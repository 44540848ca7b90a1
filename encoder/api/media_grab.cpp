#include "encoder/api/media_grab.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "encoder/common/aligned.h"
#include "encoder/common/cpu.h"
#include "encoder/source/grab_policy.h"
#include "platform/base/handles.h"
#include "platform/com/com.h"
#include "platform/kernel/sync.h"

using namespace mpegenc;

namespace {
std::atomic<MediaGrabFactory> g_factory{nullptr};
// How long the consumer waits at once before it looks at the graph's events.
constexpr DWORD kPollSliceMs = 50;
}  // namespace

CMediaGrab::CMediaGrab() {
    m_debugFolder = ReadGrabSettings(GrabSettingsPath()).graphFolder;
    m_kernelSet = kernel_set_code();
    m_comInitialised = SUCCEEDED(CoInitialize(nullptr));
}

CMediaGrab::~CMediaGrab() {
    CMediaGrab::Stop();
    if (m_comInitialised) CoUninitialize();
}

BOOL CMediaGrab::AllocRing(int slotSize) {
    FreeRing();
    m_writeCounter = m_readCounter = 0;
    m_lent = -1;
    m_ended = false;
    m_endResult = GRAB_E_END_OF_STREAM;
    if (slotSize <= 0) return FALSE;
    m_slotSize = slotSize;
    m_stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_endEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    bool ok = m_stopEvent && m_endEvent;
    for (int i = 0; ok && i < kSlots; ++i) {
        m_freeEvent[i] = CreateEventW(nullptr, FALSE, TRUE, nullptr);
        m_filledEvent[i] = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        m_slotAlloc[i] = static_cast<BYTE*>(std::calloc(1, static_cast<size_t>(slotSize) + 31));
        ok = m_freeEvent[i] && m_filledEvent[i] && m_slotAlloc[i];
        if (ok)
            m_slot[i] = reinterpret_cast<BYTE*>((reinterpret_cast<uintptr_t>(m_slotAlloc[i]) + 31) & ~uintptr_t{31});
        m_slotBytes[i] = 0;
    }
    if (!ok) FreeRing();
    return ok ? TRUE : FALSE;
}

void CMediaGrab::FreeRing() {
    auto close = [](HANDLE& h) {
        if (h) CloseHandle(h);
        h = nullptr;
    };
    close(m_stopEvent);
    close(m_endEvent);
    for (int i = 0; i < kSlots; ++i) {
        close(m_freeEvent[i]);
        close(m_filledEvent[i]);
        std::free(m_slotAlloc[i]);
        m_slotAlloc[i] = nullptr;
        m_slot[i] = nullptr;
        m_slotBytes[i] = 0;
    }
    FreePlanes();
    m_slotSize = 0;
    m_lent = -1;
}

void CMediaGrab::PutSample(const BYTE* data, long length) {
    if (!m_stopEvent || !data || length <= 0) return;
    long offset = 0;
    do {
        const int slot = m_writeCounter % kSlots;
        HANDLE waits[2] = {m_stopEvent, m_freeEvent[slot]};
        const DWORD w = WaitForMultipleObjects(2, waits, FALSE, m_producerWaitMs);
        if (w != WAIT_OBJECT_0 + 1) {
            // Stopped: the sample is dropped. Nobody took a slot within the limit: the run
            // cannot go on, and the consumer learns it once the ring is empty.
            if (w != WAIT_OBJECT_0) {
                m_endResult = GRAB_E_TIMEOUT;
                NotifyEndOfStream();
            }
            return;
        }
        // A slot holds one frame or one second of sound; a frame never spills over.
        const long n = std::min<long>(length - offset, m_slotSize);
        if (m_planarConvert) {
            m_slotBytes[slot] = PutPlanar(slot, data, n);
        } else {
            std::memcpy(m_slot[slot], data + offset, static_cast<size_t>(n));
            m_slotBytes[slot] = n;
        }
        offset += n;
        ++m_writeCounter;
        SetEvent(m_filledEvent[slot]);
    } while (m_mode == 2 && offset < length);
}

long CMediaGrab::PutPlanar(int slot, const BYTE* data, long length) {
    const int w = m_srcWidth, h = m_srcHeight;
    const long frame = static_cast<long>(h) * m_srcStride;
    if (length < frame) {
        // A short buffer gives the picture's bottom rows, where a copy would place them; the
        // rows it lacks are black.
        m_shortFrame.assign(static_cast<size_t>(frame), 0);
        std::memcpy(m_shortFrame.data(), data, static_cast<size_t>(length));
        data = m_shortFrame.data();
    }
    // The picture's top row is the buffer's last (a bottom-up frame).
    const BYTE* top = data + static_cast<size_t>(h - 1) * m_srcStride;
    BYTE* const* planes = m_planes[slot];
    m_planarConvert(m_planarMatrix, top, planes[0], planes[1], planes[2], m_srcStride, w, w / 2, w, h);
    return static_cast<long>(w) * h * 3 / 2;
}

bool CMediaGrab::AllocPlanes() {
    const size_t luma = static_cast<size_t>(m_srcWidth) * m_srcHeight;
    bool ok = true;
    for (auto& planes : m_planes)
        for (int k = 0; k < 3 && ok; ++k)
            ok = (planes[k] = static_cast<BYTE*>(aligned_alloc_16(k ? luma / 4 : luma))) != nullptr;
    if (!ok) FreePlanes();
    return ok;
}

void CMediaGrab::FreePlanes() {
    for (auto& planes : m_planes)
        for (BYTE*& plane : planes) {
            aligned_free_16(plane);
            plane = nullptr;
        }
}

void CMediaGrab::DeliverPlanar(bool on, int matrixCode) {
    m_planarWanted = on;
    m_planarMatrixCode = matrixCode;
}

void CMediaGrab::NotifyEndOfStream() {
    m_ended = true;
    if (m_endEvent) SetEvent(m_endEvent);
}

bool CMediaGrab::EndOfStream() const { return m_ended; }

long CMediaGrab::Delivered() const { return m_readCounter; }

HRESULT CMediaGrab::WaitFilled(int* filled) {
    const int slot = m_readCounter % kSlots;
    HANDLE waits[3] = {m_stopEvent, m_filledEvent[slot], m_endEvent};
    DWORD waited = 0;
    for (;;) {
        const DWORD slice = std::min(kPollSliceMs, m_consumerWaitMs - waited);
        const DWORD w = WaitForMultipleObjects(3, waits, FALSE, slice);
        if (w == WAIT_OBJECT_0) return E_ABORT;
        if (w == WAIT_OBJECT_0 + 1) break;
        if (w == WAIT_OBJECT_0 + 2) {
            // The source has ended; a buffer that came just before the end is still taken.
            if (WaitForSingleObject(m_filledEvent[slot], 0) == WAIT_OBJECT_0) break;
            return m_endResult;
        }
        if (w != WAIT_TIMEOUT) return E_FAIL;
        waited += slice;
        PollGraphEvents();
        if (waited >= m_consumerWaitMs) return GRAB_E_TIMEOUT;
    }
    *filled = slot;
    return S_OK;
}

void CMediaGrab::ReturnLent() {
    if (m_lent < 0) return;
    SetEvent(m_freeEvent[m_lent]);
    m_lent = -1;
}

HRESULT CMediaGrab::GetSample(BYTE* buffer, long* bytes) {
    if (!bytes) return E_POINTER;
    if (!buffer) {
        *bytes = m_mode == 1 ? m_dstHeight * m_dstStride : m_slotSize;
        return S_OK;
    }
    *bytes = 0;
    if (!m_stopEvent) return E_ABORT;
    ReturnLent();
    int slot = 0;
    const HRESULT hr = WaitFilled(&slot);
    if (hr != S_OK) return hr;

    BYTE* data = m_slot[slot];
    const long n = m_slotBytes[slot];
    if (m_mode == 1 && m_planarConvert) {
        // The three planes one after the other.
        const size_t luma = static_cast<size_t>(m_srcWidth) * m_srcHeight;
        std::memcpy(buffer, m_planes[slot][0], luma);
        std::memcpy(buffer + luma, m_planes[slot][1], luma / 4);
        std::memcpy(buffer + luma + luma / 4, m_planes[slot][2], luma / 4);
        *bytes = n;
    } else if (m_mode == 1) {
        if (m_deinterlace) deinterlace_kernel_for(m_kernelSet)(data, m_srcStride, m_srcHeight);
        const long frame = static_cast<long>(m_dstHeight) * m_dstStride;
        if (m_srcWidth == m_dstWidth && m_srcHeight == m_dstHeight) {
            std::memcpy(buffer, data, static_cast<size_t>(std::min(n, frame)));
            *bytes = std::min(n, frame);
        } else {
            stretch_kernel_for(m_kernelSet)(data, m_srcRect, m_srcStride, buffer, m_dstRect, m_dstStride);
            *bytes = frame;
        }
    } else {
        std::memcpy(buffer, data, static_cast<size_t>(n));
        *bytes = n;
    }
    ++m_readCounter;
    SetEvent(m_freeEvent[slot]);
    return S_OK;
}

HRESULT CMediaGrab::LendSample(BYTE** data, long* bytes) {
    if (!data || !bytes) return E_POINTER;
    *data = nullptr;
    *bytes = 0;
    if (m_mode != 1 || !m_stopEvent || m_srcWidth != m_dstWidth || m_srcHeight != m_dstHeight || m_planarConvert)
        return S_FALSE;
    ReturnLent();
    int slot = 0;
    const HRESULT hr = WaitFilled(&slot);
    if (hr != S_OK) return hr;
    // The frame is handed out where it lies, deinterlaced in place as GetSample does.
    BYTE* frame = m_slot[slot];
    if (m_deinterlace) deinterlace_kernel_for(m_kernelSet)(frame, m_srcStride, m_srcHeight);
    *data = frame;
    *bytes = std::min(m_slotBytes[slot], static_cast<long>(m_dstHeight) * m_dstStride);
    ++m_readCounter;
    m_lent = slot;
    return S_OK;
}

HRESULT CMediaGrab::ExchangePlanar(BYTE* planes[3]) {
    if (!planes) return E_POINTER;
    if (!DeliversPlanar() || !m_stopEvent) return S_FALSE;
    ReturnLent();
    int slot = 0;
    const HRESULT hr = WaitFilled(&slot);
    if (hr != S_OK) return hr;
    for (int k = 0; k < 3; ++k) std::swap(planes[k], m_planes[slot][k]);
    ++m_readCounter;
    SetEvent(m_freeEvent[slot]);
    return S_OK;
}

HRESULT CMediaGrab::PrepareVideo(int srcWidth, int srcHeight, int width, int height, int displayWidth,
                                 int displayHeight, int stretchMode, int deinterlace) {
    if (srcWidth <= 0 || srcHeight <= 0 || width <= 0 || height <= 0) return E_INVALIDARG;
    if (static_cast<long long>(srcWidth) * srcHeight > kMaxSourcePixels) return E_OUTOFMEMORY;
    m_srcWidth = srcWidth;
    m_srcHeight = srcHeight;
    m_srcStride = srcWidth * 4;
    m_dstWidth = width;
    m_dstHeight = height;
    m_dstStride = width * 4;
    m_dispWidth = displayWidth;
    m_dispHeight = displayHeight;
    m_stretchMode = stretchMode;
    m_deinterlace = deinterlace;
    // A mode outside the four known ones places the picture as the default (fill, cropped).
    if (!compute_stretch_rects(stretchMode, srcWidth, srcHeight, width, height, displayWidth, displayHeight,
                               &m_srcRect, &m_dstRect))
        compute_stretch_rects(3, srcWidth, srcHeight, width, height, displayWidth, displayHeight, &m_srcRect,
                              &m_dstRect);
    if (!AllocRing(m_srcHeight * m_srcStride)) return E_OUTOFMEMORY;
    m_planarConvert = nullptr;
    if (m_planarWanted && srcWidth == width && srcHeight == height && !deinterlace && srcWidth % 2 == 0 &&
        srcHeight % 2 == 0) {
        install_input_kernels();
        // Without the memory for the planes the frames go out as BGRx.
        if (convert_decimate_ycbcr && AllocPlanes()) {
            m_planarConvert = convert_decimate_ycbcr;
            m_planarMatrix = load_colour_matrix(m_planarMatrixCode);
        }
    }
    m_mode = 1;
    return S_OK;
}

HRESULT CMediaGrab::PrepareAudio(int sampleRate, int bits, int channels) {
    if (sampleRate <= 0 || bits <= 0 || channels <= 0) return E_INVALIDARG;
    m_sampleRate = sampleRate;
    m_bits = static_cast<short>(bits);
    m_channels = static_cast<short>(channels);
    if (!AllocRing(bits * channels * sampleRate / 8)) return E_OUTOFMEMORY;
    m_planarConvert = nullptr;
    m_mode = 2;
    return S_OK;
}

void CMediaGrab::Stop() {
    // The stop event first: a streaming thread waiting for a free slot returns before the
    // graph waits for it.
    if (m_stopEvent) SetEvent(m_stopEvent);
    ReleaseGraph();
    FreeRing();
    m_planarConvert = nullptr;
    m_mode = 0;
}

HRESULT CMediaGrab::Restart() {
    const int last = m_lastStart;
    IAMTimeline* timeline = m_timeline;
    Stop();
    if (last == 1)
        return StartVideo(timeline, m_argWidth, m_argHeight, m_argDispWidth, m_argDispHeight, m_stretchMode,
                          m_deinterlace, m_frameRate);
    if (last == 2) return StartAudio(timeline, m_sampleRate, m_bits, m_channels);
    return E_UNEXPECTED;
}

void SetMediaGrabFactory(MediaGrabFactory factory) { g_factory.store(factory); }

CMediaGrab* CreateMediaGrab() {
    MediaGrabFactory f = g_factory.load();
    return f ? f() : new (std::nothrow) CMediaGrab();
}

// The DV grabber callback, and the capture graph's DV tape members: device type, transport,
// time code and recording-break detection.
#include "app/capture/dv_grabber.h"

#include <cstdlib>

#include "app/capture/capture_graph.h"

namespace {

constexpr long kSequenceBytes = 12000;  // one DIF sequence: 150 blocks of 80 bytes

// A pair of date (0x62) and time (0x63) packs at the given offsets of the frame.
bool DecodePacks(const BYTE* f, long date, long time, std::tm* out)
{
    auto digits = [](BYTE b, int tensMask) { return ((b >> 4) & tensMask) * 10 + (b & 15); };
    std::tm t{};
    t.tm_mday = digits(f[date + 2], 3);
    t.tm_mon = digits(f[date + 3], 1) - 1;
    const int year = digits(f[date + 4], 15);
    t.tm_year = year <= 68 ? year + 100 : year;
    t.tm_sec = digits(f[time + 2], 7);
    t.tm_min = digits(f[time + 3], 7);
    t.tm_hour = digits(f[time + 4], 3);
    if (t.tm_mday < 1 || t.tm_mday > 31 || t.tm_mon < 0 || t.tm_mon > 11 || t.tm_sec > 59 || t.tm_min > 59 ||
        t.tm_hour > 23)
        return false;
    t.tm_wday = t.tm_yday = t.tm_isdst = -1;
    if (std::mktime(&t) == static_cast<std::time_t>(-1)) return false;
    *out = t;
    return true;
}

}  // namespace

bool DecodeDvRecordingDate(const BYTE* frame, long length, std::tm* out)
{
    if (!frame || !out || length < 120000) return false;
    // Sequence 6 (offset 72,000) of both systems: its second subcode block holds the date
    // pack at 118 and the time pack at 126.
    const long base = 6 * kSequenceBytes;
    if (frame[base + 118] == 0x62 && frame[base + 126] == 0x63)
        return DecodePacks(frame, base + 118, base + 126, out);
    // Otherwise search the subcode and auxiliary packs of the second half.
    const long sequences = length >= 144000 ? 12 : 10;
    long date = -1, time = -1;
    for (long seq = sequences / 2; seq < sequences && (date < 0 || time < 0); ++seq) {
        const long s = seq * kSequenceBytes;
        auto look = [&](long at) {
            if (date < 0 && frame[at] == 0x62) date = at;
            if (time < 0 && frame[at] == 0x63) time = at;
        };
        for (long block = 1; block <= 2; ++block)
            for (long k = 0; k < 6; ++k) look(s + block * 80 + 6 + k * 8);
        for (long block = 3; block <= 5; ++block)
            for (long k = 0; k < 15; ++k) look(s + block * 80 + 3 + k * 5);
    }
    if (date < 0 || time < 0) return false;
    return DecodePacks(frame, date, time, out);
}

HRESULT CGrabberCB::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv) return E_POINTER;
    if (riid == IID_ISampleGrabberCB || riid == IID_IUnknown) {
        *ppv = static_cast<ISampleGrabberCB*>(this);
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

HRESULT CGrabberCB::BufferCB(double, BYTE* buffer, long length)
{
    m_pFrame = buffer;

    if (!buffer || length < 120000) return E_FAIL;
    std::tm when{};
    if (!DecodeDvRecordingDate(buffer, length, &when)) return E_FAIL;
    m_recordingTime = when;

    if (m_pGraph) m_pGraph->OnRecordingTime(when);
    return S_OK;
}

// ---- the capture graph's DV members -------------------------------------------------------------

void CCaptureGraph::OnRecordingTime(const std::tm& when)
{
    std::tm copy = when;
    const int64_t t = std::mktime(&copy);
    bool first = false, jump = false;
    DWORD reference = 0;
    {
        std::lock_guard<std::mutex> lock(m_dateLock);
        m_recordingTime = ToCaptureDateTime(when);
        if (!m_bRecording) return;
        if (m_previousTime == 0)
            first = true;
        else
            jump = std::llabs(t - m_previousTime) > 5;
        m_previousTime = t;
        reference = m_dwFirstTimeCode;
    }
    // The tape is read outside the lock.
    if (first) {
        const DWORD now = ReadTimecode();
        std::lock_guard<std::mutex> lock(m_dateLock);
        m_dwFirstTimeCode = now;
        return;
    }
    if (jump && m_pOwner) m_pOwner->AddChapter(ToCaptureDateTime(when), m_timeCode.Subtract(ReadTimecode(), reference));
}

CaptureDateTime CCaptureGraph::GetRecordingTime() const
{
    std::lock_guard<std::mutex> lock(m_dateLock);
    return m_recordingTime;
}

BOOL CCaptureGraph::GetDeviceType(int* type)
{
    if (!type || !m_pExtDevice) return FALSE;
    long value = 0;
    if (FAILED(m_pExtDevice->GetCapability(ED_DEVCAP_DEVICE_TYPE, &value, nullptr))) return FALSE;
    if (value == 0) {
        *type = CAPTURE_DEVICE_NONE;
        return FALSE;
    }
    if (value == ED_DEVTYPE_VCR)
        *type = CAPTURE_DEVICE_DECK;
    else if (value == ED_DEVTYPE_CAMERA)
        *type = CAPTURE_DEVICE_CAMERA;
    return TRUE;
}

BOOL CCaptureGraph::SetTransportMode(long mode)
{
    int type = CAPTURE_DEVICE_NONE;
    if (!IsReady() || !GetDeviceType(&type) || type != CAPTURE_DEVICE_DECK || !m_pTransport) return FALSE;
    if (FAILED(m_pTransport->put_Mode(mode))) return FALSE;
    if (mode == CAPTURE_MODE_PLAY && m_pMediaControl) m_pMediaControl->Run();
    if (mode == CAPTURE_MODE_STOP && m_pMediaControl) m_pMediaControl->Stop();
    return TRUE;
}

long CCaptureGraph::GetTransportMode()
{
    long mode = 0;
    if (!m_pTransport || FAILED(m_pTransport->get_Mode(&mode))) return -1;
    return mode;
}

DWORD CCaptureGraph::ReadTimecode()
{
    if (!m_pTimecodeReader) return 0;
    TIMECODE_SAMPLE sample{};
    sample.dwFlags = ED_DEVCAP_TIMECODE_READ;
    if (FAILED(m_pTimecodeReader->GetTimecode(&sample))) return 0;
    return sample.timecode.dwFrames;
}

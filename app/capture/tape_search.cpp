// Tape search and batch capture: winding a DV deck to a time code with ever finer transport
// modes, and the table handlers that record each segment of the owner's list into a file of
// its own.
#include <climits>

#include "app/base/registered_messages.h"
#include "app/capture/capture_timer.h"
#include "app/resources/resource_ids.h"

// Either output pointer may be null. On FALSE the outputs keep their old values, so callers preset
// them.
BOOL CCaptureTimer::GetSegment(int index, DWORD* in, DWORD* out) const
{
    if (!m_pSegmentList || index < 0 || index >= m_pSegmentList->GetSize()) return FALSE;
    const CaptureSegment& segment = m_pSegmentList->GetAt(index);
    if (in) *in = segment.dwIn;
    if (out) *out = segment.dwOut;
    return TRUE;
}

// The distance in frames, without direction: the smaller code is subtracted from the larger. A
// difference of 00:01:10:05 at 25 frames a second gives 70 * 25 + 5 = 1755.
long CCaptureTimer::SearchDistance(DWORD target, DWORD current) const
{
    CTimeCode code;
    code.SetFrameRate(m_nTvSystem == TV_SYSTEM_PAL ? 1 : 0);
    const DWORD difference = target >= current ? code.Subtract(target, current) : code.Subtract(current, target);
    int hours = 0, minutes = 0, seconds = 0, frames = 0;
    CTimeCode::Unpack(difference, &hours, &minutes, &seconds, &frames);
    return (seconds + 60L * minutes + 3600L * hours) * FrameRate() + frames;
}

BOOL CCaptureTimer::SeekTo(DWORD target)
{
    SearchTimecode(target, m_pGraph->ReadTimecode());
    return TRUE;
}

// One step of the search: picks a transport mode from the distance left and returns 0, or returns
// 1 without touching the deck when the target is less than two frames away. At 25 frames a second,
// 2 to 9 frames use single steps, up to 99 slow play, up to 749 kind 2, up to 3124 fast play, and
// anything beyond that winds.
int CCaptureTimer::SearchTimecode(DWORD target, DWORD current)
{
    const long distance = SearchDistance(target, current);
    if (distance < 2) return 1;
    int kind = 0;
    if (distance <= 9) {
        Transport(CAPTURE_MODE_PAUSE);
        kind = 4;
    } else if (distance < 4L * FrameRate()) {
        kind = 3;
    } else if (distance < 30L * FrameRate()) {
        kind = 2;
    } else if (distance < 125L * FrameRate()) {
        kind = 1;
    }
    SetShuttle(target, current, kind);
    return 0;
}

void CCaptureTimer::SetShuttle(DWORD target, DWORD current, int stepKind)
{
    // Both tables are indexed by stepKind, from coarse to fine. Backward, kinds 1 and 2 share the
    // fast reverse mode.
    static const long kForward[] = {CAPTURE_MODE_FF, CAPTURE_MODE_FAST_FWD_PLAY, CAPTURE_MODE_PLAY,
                                    CAPTURE_MODE_SLOW_FWD_PLAY, CAPTURE_MODE_STEP_FWD};
    static const long kBackward[] = {CAPTURE_MODE_REW, CAPTURE_MODE_FAST_REV_PLAY, CAPTURE_MODE_FAST_REV_PLAY,
                                     CAPTURE_MODE_SLOW_REV_PLAY, CAPTURE_MODE_STEP_REV};
    if (stepKind < 0 || stepKind > 4) return;
    const long mode = target >= current ? kForward[stepKind] : kBackward[stepKind];
    // A deck that is still winding is paused before it changes to fast play.
    if (stepKind == 1) {
        const long now = m_pGraph->GetTransportMode();
        if (now == CAPTURE_MODE_FF || now == CAPTURE_MODE_REW) Transport(CAPTURE_MODE_PAUSE);
    }
    // The mode is sent only when the deck is not already in it, so repeated search steps do not
    // restart the same movement.
    if (m_pGraph->GetTransportMode() != mode) Transport(mode);
}

// Converts to units of 100 nanoseconds. 00:00:02:15 at 25 frames a second gives 20,000,000 +
// 6,000,000 = 26,000,000. The rate is checked first because it is the divisor.
BOOL CCaptureTimer::TimecodeToTime(int hours, int minutes, int seconds, int frames, int frameRate,
                                   REFERENCE_TIME* time)
{
    if (frameRate <= 0 || !time) return FALSE;
    *time = (static_cast<REFERENCE_TIME>(hours) * 3600 + minutes * 60 + seconds) * 10000000LL +
            static_cast<REFERENCE_TIME>(frames) * 10000000LL / frameRate;
    return TRUE;
}

// Clears what the previous search left behind, then gives the deck its first order before the
// state changes to searching.
void CCaptureTimer::StartSearch(DWORD target)
{
    m_dwSearchTarget = target;
    m_bSearching = TRUE;
    m_nSearchBest = LONG_MAX;
    m_nSearchStall = 0;
    m_nSearchEndSteps = 0;
    m_dwSearchLast = 0xFFFFFFFF;
    SeekTo(target);
    m_nState = CAPTURE_STATE_SEARCHING;
    m_nCommand = CAPTURE_CMD_NONE;
}

void CCaptureTimer::ShowSegmentRefused(int index) { ShowMessage(IDS_CAPTURE_SEGMENT_INVALID, index + 1); }

// Without a batch, the deck plays and recording starts immediately. With one, the first segment is
// searched for, and its recording is started separately by StartSegment.
void CCaptureTimer::StartTapeCapture()
{
    if (!m_bBatch) {
        // A manual recording: play and record at once.
        const int idle = m_nState;
        // Read before the play order, since afterwards the earlier mode could no longer be
        // restored on failure.
        const long before = m_pGraph->GetTransportMode();
        Transport(CAPTURE_MODE_PLAY);
        m_nState = CAPTURE_STATE_DECK_RECORDING;
        m_nCommand = CAPTURE_CMD_NONE;
        if (!m_pGraph->StartCapture(m_strPath, m_nOutputFormat, m_nQuality)) {
            // The deck goes back to what it was doing.
            m_nState = idle;
            if (before > 0 && before != CAPTURE_MODE_PLAY) Transport(before);
            m_pGraph->ShowVideo(1);
            ReportStartFailure();
            return;
        }
        m_bCaptureRunning = TRUE;
        m_pGraph->ShowVideo(1);
        return;
    }
    m_nSegmentIndex = 0;
    m_nSegmentCount = m_pSegmentList ? static_cast<int>(m_pSegmentList->GetSize()) : 0;
    if (m_nSegmentCount == 0) {
        m_nCommand = CAPTURE_CMD_NONE;
        return;
    }
    DWORD in = 0, out = 0;
    GetSegment(0, &in, &out);
    // A segment must end after it starts. A refused first one is stepped over before NextSegment
    // runs, so it is not reported twice.
    if (in < out) {
        StartSearch(in);
    } else {
        ShowSegmentRefused(m_nSegmentIndex);
        ++m_nSegmentIndex;
        NextSegment();
    }
    m_pGraph->ShowVideo(1);
}

// Records the segment at m_nSegmentIndex. Only the difference of the two converted time codes goes
// into the request, as the length of the recording.
void CCaptureTimer::StartSegment()
{
    GetSegment(m_nSegmentIndex, &m_dwSegmentIn, &m_dwSegmentOut);
    int h = 0, m = 0, s = 0, f = 0;
    REFERENCE_TIME start = 0, stop = 0;
    CTimeCode::Unpack(m_dwSegmentIn, &h, &m, &s, &f);
    TimecodeToTime(h, m, s, f, FrameRate(), &start);
    CTimeCode::Unpack(m_dwSegmentOut, &h, &m, &s, &f);
    TimecodeToTime(h, m, s, f, FrameRate(), &stop);

    CString file = m_strPath;
    // The segment number goes between name and extension, counted from 1: take.mpg becomes
    // take_01.mpg for index 0. The extension itself follows the output format, not the given path.
    const int dot = file.ReverseFind(L'.');
    if (dot >= 1) file = file.Left(dot);
    CString number;
    number.Format(L"_%02d", m_nSegmentIndex + 1);
    file += number;
    file += m_nOutputFormat == CAPTURE_FORMAT_AVI ? L".avi" : L".mpg";

    m_nState = CAPTURE_STATE_SEGMENT_RECORDING;
    m_nCommand = CAPTURE_CMD_NONE;
    const CaptureRequest request{file, m_nOutputFormat, m_nQuality, 0, stop - start};
    if (!m_pGraph->StartTimedCapture(request)) {
        // The batch ends here: the deck stops and the owner's buttons come back.
        ResetStats();
        Transport(CAPTURE_MODE_STOP);
        m_nState = CAPTURE_STATE_DECK_STOPPED;
        m_pGraph->ShowVideo(0);
        ReportStartFailure();
        return;
    }
    m_dwSegmentStart = Now();
    // From 100-nanosecond units to milliseconds: a segment of 30 seconds is 300,000,000 units and
    // becomes 30,000.
    m_dwSegmentDuration = static_cast<DWORD>((stop - start) / 10000);
    m_bSegmentRecording = TRUE;
}

// Refuses invalid segments in a loop until one can be searched for. When none is left, the deck is
// stopped and the owner is told that the batch is over.
void CCaptureTimer::NextSegment()
{
    while (m_nSegmentIndex < m_nSegmentCount) {
        DWORD in = 0, out = 0;
        GetSegment(m_nSegmentIndex, &in, &out);
        if (in < out) {
            StartSearch(in);
            m_pGraph->ShowVideo(1);
            return;
        }
        ShowSegmentRefused(m_nSegmentIndex);
        ++m_nSegmentIndex;
    }
    ResetStats();
    Transport(CAPTURE_MODE_STOP);
    m_nState = CAPTURE_STATE_DECK_STOPPED;
    m_nCommand = CAPTURE_CMD_NONE;
    m_pGraph->ShowVideo(0);
    // Sent last, so the owner finds the deck state and command already settled when it handles the
    // message.
    Send(UWM_AUTO_CAPTURE_END, 0, 0);
}

void CCaptureTimer::AbandonSearch()
{
    // A time code the tape does not reach: the segment counts as invalid and the batch goes
    // on with the next one.
    Transport(CAPTURE_MODE_STOP);
    // The message needs the index of the failed segment, so it comes before the increment.
    ShowSegmentRefused(m_nSegmentIndex);
    ++m_nSegmentIndex;
    m_nState = CAPTURE_STATE_SEGMENT_DONE;
    // The next segment is left to the command instead of being started from here.
    m_nCommand = CAPTURE_CMD_NEXT_SEGMENT;
}

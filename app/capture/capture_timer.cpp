// The capture state machine: set-up, the timer step, the device poll, the event check, the
// table of handlers and the channel scan. The tape search and batch handlers are in
// tape_search.cpp.
#include "app/capture/capture_timer.h"

#include "app/base/registered_messages.h"
#include "app/dialogs/message_dlg.h"
#include "app/frame/sys_settings.h"
#include "app/resources/resource_ids.h"

namespace {

// Runs recording, tape transport and channel scanning from a repeating timer. The owner leaves a
// command in m_nCommand, and each tick of OnTimer first looks for search and watchdog events, then
// polls the device for the current state, then calls the one handler that m_table holds for that
// state and command. A handler clears the command, or leaves or sets one for the next tick, which
// is how scans and batches advance step by step. Results go back to the owner window as messages.
// While m_bCaptureRunning is set the poll is skipped, so the recording handlers alone decide the
// state.
constexpr DWORD kWatchdogPeriod = 20000;
// One pointer serves every machine in the process, so replacing it through SetMessageShower
// changes them all.
CCaptureTimer::MessageShower g_showMessage = &ShowMessageDlg;

}  // namespace

BEGIN_MESSAGE_MAP(CCaptureTimer, CWnd)
    ON_WM_TIMER()
END_MESSAGE_MAP()

CCaptureTimer::MessageShower CCaptureTimer::SetMessageShower(MessageShower shower)
{
    MessageShower previous = g_showMessage;
    g_showMessage = shower ? shower : &ShowMessageDlg;
    return previous;
}

CCaptureTimer::CCaptureTimer() : CCaptureTimer(new CCaptureGraph) {}

CCaptureTimer::CCaptureTimer(CCaptureGraph* graph) : m_pGraph(graph)
{
    // Has to come before any tick, because OnTimer calls through the table without testing a cell
    // for null.
    FillTable();
    // Neither 2 nor 3, the two modes PollDevice handles by themselves, so the first poll of an
    // open device asks the graph for its type.
    m_nDeviceMode = 4;
    m_dwCaptureStart = 0;
    m_bInStep = FALSE;
    Reset();
}

CCaptureTimer::~CCaptureTimer()
{
    // Needs the graph to end a recording and halt the tape, so it runs before the delete.
    StopAll();
    delete m_pGraph;
    m_pGraph = nullptr;
    m_channelList.RemoveAll();
    if (m_hWnd) DestroyWindow();
}

// Returns FALSE as soon as the graph refuses the device list or fails to initialise. The window
// handles and TV system are already stored by then, but the graph gets this machine as its owner
// only after Init has succeeded.
BOOL CCaptureTimer::Setup(HWND ownerWnd, HWND videoWnd, int tvSystem, CCaptureDeviceList* deviceList)
{
    m_hOwnerWnd = ownerWnd;
    m_hVideoWnd = videoWnd;
    m_nTvSystem = tvSystem;
    if (!m_pGraph->SetDeviceList(deviceList)) return FALSE;
    m_pDeviceList = deviceList;
    m_timeCode.SetFrameRate(tvSystem == TV_SYSTEM_PAL ? 1 : 0);
    if (FAILED(m_pGraph->Init(ownerWnd, videoWnd, tvSystem))) return FALSE;
    m_pGraph->SetOwner(this);
    m_nScanLowest = m_nScanHighest = 0;
    m_bScanRunning = FALSE;
    m_nScanChannel = 0;
    m_nTunerChannel = 0;
    m_bChannelListValid = FALSE;
    m_bCaptureRunning = FALSE;
    return TRUE;
}

// Puts back only the machine's own fields. It makes no graph call and leaves m_bCaptureRunning and
// m_nDeviceMode alone, so a running recording has to be ended separately, for example with
// StopAll.
void CCaptureTimer::Reset()
{
    m_nState = CAPTURE_STATE_NO_DEVICE;
    m_nCommand = CAPTURE_CMD_NONE;
    ResetStats();
    DisarmWatchdog();
    m_bRewinding = FALSE;
}

// Ends a tape search and a batch as far as the machine's fields go: with m_bSearching clear,
// CheckEvents no longer compares time codes. The deck itself keeps doing what it was last told, so
// callers that want it halted send the stop themselves.
void CCaptureTimer::ResetStats()
{
    m_nSegmentIndex = 0;
    m_nSegmentCount = 0;
    m_bSearching = FALSE;
    m_dwSearchTarget = 0;
    m_bSegmentRecording = FALSE;
    m_dwSegmentIn = m_dwSegmentOut = 0;
    m_dwSegmentDuration = 0;
    m_dwSegmentStart = 0;
}

void CCaptureTimer::SetFileName(const CString& folder, const CString& fileName)
{
    CSysSettings* settings = CSysSettings::GetInstance();
    // Without a settings object the output falls back to AVI with quality 1.
    m_nOutputFormat = settings && settings->IsEncodeTypeOne() ? CAPTURE_FORMAT_MPEG2 : CAPTURE_FORMAT_AVI;
    m_nQuality = settings ? settings->GetCaptureQuality() : 1;
    CString name = fileName;
    const int dot = name.ReverseFind(L'.');
    // Cuts only the last extension, and not when the dot is the first character: "clip.01.mov"
    // becomes "clip.01.avi", while ".take" becomes ".take.avi".
    if (dot >= 1) name = name.Left(dot);
    if (m_nOutputFormat == CAPTURE_FORMAT_AVI)
        m_strFileName = name + L".avi";
    else if (m_nOutputFormat == CAPTURE_FORMAT_MPEG2)
        m_strFileName = name + L".mpg";
    // Nothing is put between the two parts, so the folder must already end with a separator.
    m_strPath = folder + m_strFileName;
}

// Only prepares the scan and is accepted only in the idle tuner row. The tuning is done by
// AutoTuneStep, one channel per tick, once the command set here is dispatched. If the graph can't
// give a channel range, the earlier channel list is kept, but the watchdog has already been
// disarmed.
BOOL CCaptureTimer::StartAutoTune()
{
    if (m_nState != CAPTURE_STATE_TUNER) return FALSE;
    DisarmWatchdog();
    if (!m_pGraph->GetChannelRange(&m_nScanLowest, &m_nScanHighest)) return FALSE;
    m_channelList.RemoveAll();
    m_nCommand = CAPTURE_CMD_SCAN_STEP;
    return TRUE;
}

void CCaptureTimer::StopAll()
{
    ResetStats();
    if (m_pGraph) {
        if (m_bCaptureRunning || m_pGraph->IsRecording()) m_pGraph->StopCapture();
        // Covers rows 2 to 9, the camera recording row and all the deck rows. Tuner and line input
        // have no tape to stop.
        if (m_nState >= CAPTURE_STATE_CAMERA_RECORDING && m_nState <= CAPTURE_STATE_SEGMENT_DONE)
            m_pGraph->SetTransportMode(CAPTURE_MODE_STOP);
        m_pGraph->ShowVideo(0);
    }
    m_bCaptureRunning = FALSE;
}

void CCaptureTimer::HandleGraphEvents() { m_pGraph->HandleGraphEvents(); }

BOOL CCaptureTimer::OpenDevice(const CaptureDeviceEntry* entry) { return m_pGraph->OpenDevice(entry); }

BOOL CCaptureTimer::IsHdv() const { return m_pGraph && m_pGraph->GetSourceKind() == CAPTURE_SOURCE_HDV; }

CaptureDateTime CCaptureTimer::GetRecordingTime() const { return m_pGraph->GetRecordingTime(); }

// ---- reporting -----------------------------------------------------------------------------------

void CCaptureTimer::Send(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (m_hOwnerWnd) ::SendMessageW(m_hOwnerWnd, message, wParam, lParam);
}

void CCaptureTimer::TickReport(DWORD timeCode)
{
    Send(UWM_CAPTURE_PREV_DRAW, static_cast<WPARAM>(m_nDeviceMode), static_cast<LPARAM>(timeCode));
    Send(UWM_CAPTURE_DATE_TIME_CODE, 0, 0);
}

void CCaptureTimer::ElapsedReport(bool posted)
{
    // Unsigned subtraction keeps this right when the tick count wraps: a start of 0xFFFFFF00 and a
    // present count of 0x00000100 give 0x200, or 512 ms.
    m_dwCaptureElapsed = Now() - m_dwCaptureStart;
    const WPARAM mode = static_cast<WPARAM>(m_nDeviceMode);
    const LPARAM elapsed = static_cast<LPARAM>(m_dwCaptureElapsed);
    if (!m_hOwnerWnd) return;
    // A posted report returns at once, while a sent one holds the step until the owner has handled
    // it. The line input handlers post; OnElapsed and OnTunerWatchdog send.
    if (posted)
        ::PostMessageW(m_hOwnerWnd, UWM_PREVIEW_TIMER_DRAW, mode, elapsed);
    else
        ::SendMessageW(m_hOwnerWnd, UWM_PREVIEW_TIMER_DRAW, mode, elapsed);
}

void CCaptureTimer::ShowMessage(UINT stringId, int number)
{
    CString format, text;
    format.LoadString(stringId);
    if (format.Find(L'%') >= 0)
        text.Format(format.GetString(), number);
    else
        text = format;
    // The box pumps messages: the timer is off meanwhile, and the in-step flag keeps a
    // queued tick from running inside it.
    if (m_hWnd) KillTimer(CaptureTimerId);
    g_showMessage(text, MB_OK);
    if (m_hWnd) SetTimer(CaptureTimerId, CaptureTimerPeriod);
}

// OnCameraStart and StartAnalog put m_nState back to its idle row before calling this, so code
// that runs from the message box's loop no longer sees a recording state.
void CCaptureTimer::ReportStartFailure()
{
    m_bCaptureRunning = FALSE;
    ShowMessage(IDS_CAPTURE_START_FAILED, 0);
    Send(UWM_AUTO_CAPTURE_END, 0, 0);
}

// ---- one step -------------------------------------------------------------------------------------

void CCaptureTimer::OnTimer(UINT_PTR id)
{
    // A tick that arrives during a step is dropped, not saved. Nothing is lost, as the next tick
    // works from the current state and command.
    if (id != CaptureTimerId || m_bInStep) return;
    m_bInStep = TRUE;
    // Fast reverse play sets m_bRewinding as well as rewind, so a tape that comes to a stop in
    // either way is reported. Clearing the flag keeps the message to one per movement.
    if (m_bRewinding && m_pGraph->GetTransportMode() == CAPTURE_MODE_STOP) {
        Send(UWM_REV_STOP_MESSAGE, 0, 0);
        m_bRewinding = FALSE;
    }
    // Asks again on each tick until a device is open. PollDevice opens the first one when the
    // graph reports its list ready.
    if (!m_pGraph->IsDeviceOpened()) {
        if (m_bDvOnly)
            m_pGraph->ListDvDevices();
        else
            m_pGraph->ListAllDevices();
    }
    // A scan lives on CAPTURE_CMD_SCAN_STEP staying in m_nCommand from tick to tick. An expired
    // watchdog would overwrite it, so events are not looked at until the scan is over.
    if (!m_bScanRunning) {
        switch (CheckEvents()) {
            // An event replaces whatever command the owner has set since the last tick.
            case 1: m_nCommand = CAPTURE_CMD_SEARCH_REACHED; break;
            case 2: AbandonSearch(); break;
            case 3: m_nCommand = CAPTURE_CMD_WATCHDOG; break;
            default: break;
        }
    }
    // Polling during a recording would lose its row: with device mode 2, PollDevice returns row 12
    // each time, which would turn row 13 back into idle.
    if (!m_bCaptureRunning) m_nState = PollDevice();
    const int state = m_nState, command = m_nCommand;
    // SetCommand takes any integer, so the indexes are checked before the table is read. A command
    // outside 0 to 19 ends in OnDefault, which clears it.
    if (state >= 0 && state < CAPTURE_STATE_COUNT && command >= 0 && command < CAPTURE_CMD_COUNT)
        (this->*m_table[state][command])();
    else
        OnDefault();
    if (m_hWnd) DefWindowProc(WM_TIMER, id, 0);
    // Every path through the step has to reach this line. An early return above it would leave the
    // flag set, and all later ticks would be ignored.
    m_bInStep = FALSE;
}

// Returns the row for this tick and is meant to run only while nothing is being recorded. Where
// the graph is not ready or the device type has not changed, it hands back m_nState, so rows
// chosen by the handlers survive the poll.
int CCaptureTimer::PollDevice()
{
    if (!m_pGraph->IsDeviceOpened()) {
        if (!m_pGraph->IsListReady() || !m_pGraph->IsReady()) return m_nState;
        // Zero counts as success here. Either way this tick stays in row 0, and the type of a
        // newly opened device is read on a later tick.
        if (m_pGraph->OpenFirstDevice() == 0)
            Send(UWM_DEVICE_SEARCH_END, 0, 0);
        else
            m_pGraph->Teardown();
        return CAPTURE_STATE_NO_DEVICE;
    }
    if (!m_pGraph->IsListReady()) return m_nState;
    // A scan asked for but not yet stepped counts as running.
    const bool scanning = m_bScanRunning || m_nCommand == CAPTURE_CMD_SCAN_STEP;
    if (m_nDeviceMode == 2) {
        if (!m_bWatchdogArmed && scanning) {
            m_bWatchdogArmed = TRUE;
            m_dwWatchdogStart = Now();
        }
        Send(UWM_SELECT_DIALOG, 2, 0);
        return CAPTURE_STATE_LINE;
    }
    if (m_nDeviceMode == 3) {
        // Armed only when it is not armed already, otherwise each tick would push the start time
        // forward and it would never expire. With the tuner idle this makes a cycle: after more
        // than 20 seconds CheckEvents returns 3, OnWatchdogRecheck rechecks the devices and
        // disarms, and the next poll arms it again.
        if (!m_bWatchdogArmed && !scanning) {
            m_bWatchdogArmed = TRUE;
            m_dwWatchdogStart = Now();
        }
        Send(UWM_SELECT_DIALOG, 3, 0);
        return CAPTURE_STATE_TUNER;
    }
    int type = CAPTURE_DEVICE_NONE;
    if (!m_pGraph->GetDeviceType(&type)) {
        if (m_pGraph->IsDeviceOpened()) Send(UWM_CAPTURE_DEVICE_LOST, 0, 0);
        // Marks the device closed so that the next tick goes back to listing devices and opening
        // one.
        m_pGraph->m_bDeviceOpened = FALSE;
        return CAPTURE_STATE_NO_DEVICE;
    }
    // The poll knows only the kind of device, not what the tape is doing. A deck in row 4
    // (playing) therefore stays in row 4 until a handler moves it.
    if (type == m_nDeviceMode) return m_nState;
    m_nDeviceMode = type;
    m_pGraph->ShowVideo(1);
    switch (type) {
        case CAPTURE_DEVICE_CAMERA:
            Send(UWM_SELECT_DIALOG, 0, 0);
            return CAPTURE_STATE_CAMERA;
        case CAPTURE_DEVICE_DECK:
            Send(UWM_SELECT_DIALOG, 1, static_cast<LPARAM>(m_pGraph->ReadTimecode()));
            return CAPTURE_STATE_DECK_STOPPED;
        case CAPTURE_DEVICE_NONE:
            return CAPTURE_STATE_NO_DEVICE;
        default:
            return m_nState;
    }
}

int CCaptureTimer::CheckEvents()
{
    if (m_bSearching) {
        const DWORD current = m_pGraph->ReadTimecode();
        const long distance = SearchDistance(m_dwSearchTarget, current);
        // Only a strictly smaller distance counts as progress. Standing still or moving away both
        // add to the stall count.
        if (distance < m_nSearchBest) {
            m_nSearchBest = distance;
            m_nSearchStall = 0;
        } else {
            ++m_nSearchStall;
        }
        // A deck that stands stopped although the search keeps moving it has run into one
        // end of its tape.
        if (distance >= 2 && current == m_dwSearchLast && m_pGraph->GetTransportMode() == CAPTURE_MODE_STOP)
            ++m_nSearchEndSteps;
        else
            m_nSearchEndSteps = 0;
        m_dwSearchLast = current;
        // Giving up is considered only from a distance of 2 upwards, so a search that has come
        // within one frame is left to the arrival test below. At 100 ms a step, the end-of-tape
        // limit of 10 steps is about one second.
        if (distance >= 2 && (m_nSearchStall >= kSearchStallSteps || m_nSearchEndSteps >= kSearchEndSteps)) {
            // Cleared before returning, here and on arrival, so that each search reports its
            // outcome once.
            m_bSearching = FALSE;
            return 2;
        }
        if (SearchTimecode(m_dwSearchTarget, current) == 1) {
            m_bSearching = FALSE;
            return 1;
        }
    }
    // Reached only if the search has nothing to report. A watchdog that expires on such a tick
    // stays armed and is found on a later one. The test is strict: 20000 ms is not yet expired,
    // 20001 ms is.
    if (m_bWatchdogArmed && Now() - m_dwWatchdogStart > kWatchdogPeriod) return 3;
    return 0;
}

// Tries one channel per call and leaves the command in place, so the next tick carries on with the
// next channel. This keeps the owner window responsive between channels.
void CCaptureTimer::AutoTuneStep()
{
    if (!m_bScanRunning) {
        m_bScanRunning = TRUE;
        m_nScanChannel = m_nScanLowest;
    }
    if (m_pGraph->TuneAndCheck(m_nScanChannel)) {
        m_channelList.Add(static_cast<int>(m_nScanChannel));
        Send(UWM_PRESET_TV_CHANNEL, static_cast<WPARAM>(m_nScanChannel), 0);
    }
    // With a range of 2 to 4 the first two calls return here. The third tunes channel 4, raises
    // the counter to 5 and goes on to finish the scan.
    if (++m_nScanChannel <= m_nScanHighest) return;
    m_nScanLowest = m_nScanHighest = 0;
    m_bScanRunning = FALSE;
    m_nScanChannel = 0;
    // The scan has moved the tuner, so the channel chosen before it is set again.
    m_pGraph->SetChannel(m_nTunerChannel);
    m_bChannelListValid = TRUE;
    m_nCommand = CAPTURE_CMD_NONE;
    // Channel 0 with an lParam of 1 marks the end of the scan. Found channels are sent with an
    // lParam of 0.
    Send(UWM_PRESET_TV_CHANNEL, 0, 1);
}

// ---- the table ---------------------------------------------------------------------------------

void CCaptureTimer::FillTable()
{
    // Every cell gets a handler first, so a pair not listed below drops its command instead of
    // calling through an unset pointer.
    for (auto& row : m_table)
        for (Handler& cell : row) cell = &CCaptureTimer::OnDefault;
    // The numbers in braces are CaptureState values. A later entry for the same cell would replace
    // an earlier one.
    auto set = [this](std::initializer_list<int> states, int command, Handler handler) {
        for (int state : states) m_table[state][command] = handler;
    };
    set({0, 1}, CAPTURE_CMD_NONE, &CCaptureTimer::OnIdleTick);
    set({0}, CAPTURE_CMD_UNUSED_1, &CCaptureTimer::OnKeepCommand);
    set({1, 2}, CAPTURE_CMD_STOP_RECORDING, &CCaptureTimer::OnCameraStop);
    set({1}, CAPTURE_CMD_START_RECORDING, &CCaptureTimer::OnCameraStart);
    set({2}, CAPTURE_CMD_NONE, &CCaptureTimer::OnElapsed);
    set({3, 4, 5, 6, 7, 8, 9}, CAPTURE_CMD_NONE, &CCaptureTimer::OnDeckTick);
    set({3, 4, 5, 6, 7, 8, 9}, CAPTURE_CMD_STOP_RECORDING, &CCaptureTimer::OnDeckStopRecording);
    set({3, 4, 5}, CAPTURE_CMD_START_RECORDING, &CCaptureTimer::OnDeckStartRecording);
    set({3}, CAPTURE_CMD_REWIND, &CCaptureTimer::OnStoppedRewind);
    set({3}, CAPTURE_CMD_STOP, &CCaptureTimer::OnStoppedStop);
    set({3}, CAPTURE_CMD_FAST_FORWARD, &CCaptureTimer::OnStoppedFastForward);
    set({3}, CAPTURE_CMD_FAST_REVERSE_PLAY, &CCaptureTimer::OnStoppedFastReversePlay);
    set({3}, CAPTURE_CMD_PLAY, &CCaptureTimer::OnStoppedPlay);
    set({3}, CAPTURE_CMD_FAST_FORWARD_PLAY, &CCaptureTimer::OnStoppedFastForwardPlay);
    set({4, 5}, CAPTURE_CMD_REWIND, &CCaptureTimer::OnMovingRewind);
    set({4, 5}, CAPTURE_CMD_STOP, &CCaptureTimer::OnMovingStop);
    set({4, 5}, CAPTURE_CMD_FAST_FORWARD, &CCaptureTimer::OnMovingFastForward);
    set({4}, CAPTURE_CMD_FAST_REVERSE_PLAY, &CCaptureTimer::OnPlayingFastReversePlay);
    set({4}, CAPTURE_CMD_PLAY, &CCaptureTimer::OnPlayingPlay);
    set({4}, CAPTURE_CMD_FAST_FORWARD_PLAY, &CCaptureTimer::OnPlayingFastForwardPlay);
    set({4}, CAPTURE_CMD_PAUSE, &CCaptureTimer::OnPlayingPause);
    set({5}, CAPTURE_CMD_FAST_REVERSE_PLAY, &CCaptureTimer::OnPausedFastReversePlay);
    set({5}, CAPTURE_CMD_PLAY, &CCaptureTimer::OnPausedPlay);
    set({5}, CAPTURE_CMD_FAST_FORWARD_PLAY, &CCaptureTimer::OnPausedFastForwardPlay);
    set({5}, CAPTURE_CMD_FRAME_BACK, &CCaptureTimer::OnPausedFrameBack);
    set({5}, CAPTURE_CMD_FRAME_FORWARD, &CCaptureTimer::OnPausedFrameForward);
    set({6}, CAPTURE_CMD_SEARCH_REACHED, &CCaptureTimer::OnSearchReached);
    set({8}, CAPTURE_CMD_TIMED_STOPPED, &CCaptureTimer::OnSegmentStopped);
    set({9}, CAPTURE_CMD_NEXT_SEGMENT, &CCaptureTimer::OnNextSegment);
    set({10, 12}, CAPTURE_CMD_NONE, &CCaptureTimer::OnNothing);
    set({10, 11}, CAPTURE_CMD_STOP_RECORDING, &CCaptureTimer::OnAnalogStop);
    set({10}, CAPTURE_CMD_START_RECORDING, &CCaptureTimer::OnTunerStart);
    set({10}, CAPTURE_CMD_SET_CHANNEL, &CCaptureTimer::OnSetChannel);
    set({10}, CAPTURE_CMD_SCAN_STEP, &CCaptureTimer::OnScanStep);
    set({10, 12}, CAPTURE_CMD_WATCHDOG, &CCaptureTimer::OnWatchdogRecheck);
    set({11}, CAPTURE_CMD_NONE, &CCaptureTimer::OnElapsed);
    set({11}, CAPTURE_CMD_WATCHDOG, &CCaptureTimer::OnTunerWatchdog);
    set({12, 13}, CAPTURE_CMD_STOP_RECORDING, &CCaptureTimer::OnAnalogStop);
    set({12}, CAPTURE_CMD_START_RECORDING, &CCaptureTimer::OnLineStart);
    set({13}, CAPTURE_CMD_NONE, &CCaptureTimer::OnLineTick);
    set({13}, CAPTURE_CMD_WATCHDOG, &CCaptureTimer::OnLineWatchdog);
}

// A command that means nothing in the present row is forgotten, not held for a later state: a play
// command in row 1, the idle camera, has no effect even if a deck is connected afterwards.
void CCaptureTimer::OnDefault() { m_nCommand = CAPTURE_CMD_NONE; }

// Leaves m_nCommand as it is, so the same cell is called again on each tick until another command
// is set or the state changes.
void CCaptureTimer::OnKeepCommand() {}

void CCaptureTimer::OnIdleTick()
{
    TickReport(0);
    m_nCommand = CAPTURE_CMD_NONE;
}

void CCaptureTimer::OnNothing() { m_nCommand = CAPTURE_CMD_NONE; }

void CCaptureTimer::OnCameraStop()
{
    m_nState = CAPTURE_STATE_CAMERA;
    m_nCommand = CAPTURE_CMD_NONE;
    m_pGraph->StopCapture();
    m_pGraph->ShowVideo(1);
    m_bCaptureRunning = FALSE;
}

void CCaptureTimer::OnCameraStart()
{
    m_nState = CAPTURE_STATE_CAMERA_RECORDING;
    m_nCommand = CAPTURE_CMD_NONE;
    const BOOL started = m_pGraph->StartCapture(m_strPath, m_nOutputFormat, m_nQuality);
    // Taken after StartCapture returns, so the time spent starting is not counted as recording
    // time.
    m_dwCaptureStart = Now();
    m_pGraph->ShowVideo(1);
    if (!started) {
        m_nState = CAPTURE_STATE_CAMERA;
        ReportStartFailure();
        return;
    }
    // Set only after a successful start, since this flag stops the device poll.
    m_bCaptureRunning = TRUE;
}

void CCaptureTimer::OnElapsed()
{
    ElapsedReport(false);
    m_nCommand = CAPTURE_CMD_NONE;
}

void CCaptureTimer::OnDeckTick()
{
    TickReport(m_pGraph->ReadTimecode());
    m_nCommand = CAPTURE_CMD_NONE;
}

// Serves all the deck rows, 3 to 9, so it also has to break off a search or a batch. ResetStats
// does that part; without it, CheckEvents would go on following the old search target.
void CCaptureTimer::OnDeckStopRecording()
{
    m_nState = CAPTURE_STATE_DECK_STOPPED;
    m_nCommand = CAPTURE_CMD_NONE;
    ResetStats();
    m_pGraph->StopCapture();
    Transport(CAPTURE_MODE_STOP);
    m_pGraph->ShowVideo(1);
    m_bCaptureRunning = FALSE;
}

void CCaptureTimer::OnDeckStartRecording() { StartTapeCapture(); }

namespace {
// What one transport handler does, as the values passed to CAPTURE_MOVE. When first is not zero,
// it is sent to the deck ahead of mode.
struct Move {
    long first;     // 0: none
    long mode;
    int show;       // 1 show, 0 hide, -1 leave the picture as it is
    BOOL rewinding;
    int next;
};
}  // namespace

// Builds one handler per use. For OnMovingRewind, called while playing or paused, the state
// becomes 3, the deck gets a stop and then a rewind, the picture is hidden and m_bRewinding is
// set, so that OnTimer can report when the tape comes to rest.
#define CAPTURE_MOVE(name, FIRST, MODE, SHOW, REWINDING, NEXT)     \
    void CCaptureTimer::name()                                       \
    {                                                                \
        const Move m{FIRST, MODE, SHOW, REWINDING, NEXT};            \
        m_nState = m.next;                                           \
        m_nCommand = CAPTURE_CMD_NONE;                               \
        if (m.first) Transport(m.first);                             \
        Transport(m.mode);                                           \
        if (m.show >= 0) m_pGraph->ShowVideo(m.show);                \
        m_bRewinding = m.rewinding;                                  \
    }

// The last value is the next row. Winding ends in row 3, which stands for both stopped and
// winding, while play at any speed gives row 4, and pause and single frames give row 5. The
// handlers for the paused row pass -1 because the picture is already as it should be.
CAPTURE_MOVE(OnStoppedRewind, 0, CAPTURE_MODE_REW, 0, TRUE, 3)
CAPTURE_MOVE(OnStoppedStop, 0, CAPTURE_MODE_STOP, 0, FALSE, 3)
CAPTURE_MOVE(OnStoppedFastForward, 0, CAPTURE_MODE_FF, 0, FALSE, 3)
CAPTURE_MOVE(OnStoppedFastReversePlay, 0, CAPTURE_MODE_FAST_REV_PLAY, 1, TRUE, 4)
CAPTURE_MOVE(OnStoppedPlay, 0, CAPTURE_MODE_PLAY, 1, FALSE, 4)
CAPTURE_MOVE(OnStoppedFastForwardPlay, 0, CAPTURE_MODE_FAST_FWD_PLAY, 1, FALSE, 4)
CAPTURE_MOVE(OnMovingRewind, CAPTURE_MODE_STOP, CAPTURE_MODE_REW, 0, TRUE, 3)
CAPTURE_MOVE(OnMovingStop, 0, CAPTURE_MODE_STOP, 0, FALSE, 3)
CAPTURE_MOVE(OnMovingFastForward, CAPTURE_MODE_STOP, CAPTURE_MODE_FF, 0, FALSE, 3)
CAPTURE_MOVE(OnPlayingFastReversePlay, 0, CAPTURE_MODE_FAST_REV_PLAY, 1, TRUE, 4)
CAPTURE_MOVE(OnPlayingPlay, 0, CAPTURE_MODE_PLAY, 1, FALSE, 4)
CAPTURE_MOVE(OnPlayingFastForwardPlay, 0, CAPTURE_MODE_FAST_FWD_PLAY, 1, FALSE, 4)
CAPTURE_MOVE(OnPlayingPause, 0, CAPTURE_MODE_PAUSE, -1, FALSE, 5)
CAPTURE_MOVE(OnPausedFastReversePlay, 0, CAPTURE_MODE_FAST_REV_PLAY, -1, TRUE, 4)
CAPTURE_MOVE(OnPausedPlay, 0, CAPTURE_MODE_PLAY, -1, FALSE, 4)
CAPTURE_MOVE(OnPausedFastForwardPlay, 0, CAPTURE_MODE_FAST_FWD_PLAY, -1, FALSE, 4)
CAPTURE_MOVE(OnPausedFrameBack, 0, CAPTURE_MODE_STEP_REV, -1, FALSE, 5)
CAPTURE_MOVE(OnPausedFrameForward, 0, CAPTURE_MODE_STEP_FWD, -1, FALSE, 5)

#undef CAPTURE_MOVE

void CCaptureTimer::OnSearchReached() { StartSegment(); }

// Closes one segment of a batch. It sets row 9 together with CAPTURE_CMD_NEXT_SEGMENT, the pair
// under which the table holds OnNextSegment, so the following tick goes on with the batch. The
// index has already moved on by then.
void CCaptureTimer::OnSegmentStopped()
{
    m_nState = CAPTURE_STATE_SEGMENT_DONE;
    m_pGraph->StopCapture();
    Transport(CAPTURE_MODE_STOP);
    m_pGraph->ShowVideo(0);
    m_bSegmentRecording = FALSE;
    ++m_nSegmentIndex;
    m_nCommand = CAPTURE_CMD_NEXT_SEGMENT;
}

void CCaptureTimer::OnNextSegment() { NextSegment(); }

void CCaptureTimer::OnAnalogStop()
{
    // The tuner row returns to 10 at once; the line input row is put back by the next poll.
    if (m_nState == CAPTURE_STATE_TUNER_RECORDING) m_nState = CAPTURE_STATE_TUNER;
    m_nCommand = CAPTURE_CMD_NONE;
    m_pGraph->StopAnalogCapture();
    // Lets PollDevice run again on the next tick.
    m_bCaptureRunning = FALSE;
}

// Shared by the tuner and line input. The row it was called from is kept in idle, so a failed
// start returns to row 10 or 12 as the case may be.
BOOL CCaptureTimer::StartAnalog(int recordingState)
{
    const int idle = m_nState;
    m_nState = recordingState;
    m_nCommand = CAPTURE_CMD_NONE;
    const CaptureRequest request{m_strPath, m_nOutputFormat, m_nQuality, 0, 0};
    const BOOL started = m_pGraph->StartAnalogCapture(request);
    m_dwCaptureStart = Now();
    m_pGraph->ShowVideo(1);
    if (!started) {
        m_nState = idle;
        ReportStartFailure();
        return FALSE;
    }
    m_bCaptureRunning = TRUE;
    return TRUE;
}

void CCaptureTimer::OnTunerStart() { StartAnalog(CAPTURE_STATE_TUNER_RECORDING); }

void CCaptureTimer::OnLineStart() { StartAnalog(CAPTURE_STATE_LINE_RECORDING); }

// The command carries no channel number, so SetTunerChannel has to be called before the command is
// set; otherwise the previous channel is tuned again.
void CCaptureTimer::OnSetChannel()
{
    m_nCommand = CAPTURE_CMD_NONE;
    m_pGraph->SetChannel(m_nTunerChannel);
}

void CCaptureTimer::OnScanStep() { AutoTuneStep(); }

void CCaptureTimer::OnWatchdogRecheck()
{
    m_nCommand = CAPTURE_CMD_NONE;
    // The command can also arrive through SetCommand, so the devices are rechecked only if the
    // watchdog is really armed.
    if (m_bWatchdogArmed) m_pGraph->RecheckDevices();
    DisarmWatchdog();
}

// A watchdog armed while idle can expire after recording has begun. The devices are left alone
// then; it is only disarmed, and the elapsed time is still reported so that this tick's update is
// not missed. PollDevice, which arms it, does not run during a recording.
void CCaptureTimer::OnTunerWatchdog()
{
    m_nCommand = CAPTURE_CMD_NONE;
    DisarmWatchdog();
    ElapsedReport(false);
}

void CCaptureTimer::OnLineTick()
{
    ElapsedReport(true);
    m_nCommand = CAPTURE_CMD_NONE;
}

// The line input counterpart of OnTunerWatchdog, with the elapsed time posted as in OnLineTick.
void CCaptureTimer::OnLineWatchdog()
{
    m_nCommand = CAPTURE_CMD_NONE;
    DisarmWatchdog();
    ElapsedReport(true);
}

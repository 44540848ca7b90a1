// CCaptureTimer: the capture state machine. A hidden window that owns one capture graph,
// polls its device ten times a second, turns the owner window's commands (recording, tape
// transport, tuner channel and channel scan) into graph and transport calls through a table
// of 14 states by 20 commands, runs the tape search and batch capture of tape segments, and
// reports everything to the owner window through registered window messages.
#pragma once

#include "app/capture/capture_graph.h"
#include "platform/base/collections.h"
#include "platform/base/cstring.h"
#include "platform/base/wintime.h"
#include "platform/gui/afx/afxwin.h"

// The identifier of the machine's 100-ms timer, which the owner starts.
constexpr UINT_PTR CaptureTimerId = 31617;
constexpr UINT CaptureTimerPeriod = 100;

// Rows of the table.
enum CaptureState {
    CAPTURE_STATE_NO_DEVICE = 0,
    CAPTURE_STATE_CAMERA = 1,
    CAPTURE_STATE_CAMERA_RECORDING = 2,
    CAPTURE_STATE_DECK_STOPPED = 3,  // stopped or winding
    CAPTURE_STATE_DECK_PLAYING = 4,
    CAPTURE_STATE_DECK_PAUSED = 5,
    CAPTURE_STATE_SEARCHING = 6,  // winding to a segment's in point
    CAPTURE_STATE_DECK_RECORDING = 7,
    CAPTURE_STATE_SEGMENT_RECORDING = 8,
    CAPTURE_STATE_SEGMENT_DONE = 9,
    CAPTURE_STATE_TUNER = 10,
    CAPTURE_STATE_TUNER_RECORDING = 11,
    CAPTURE_STATE_LINE = 12,
    CAPTURE_STATE_LINE_RECORDING = 13,
    CAPTURE_STATE_COUNT = 14
};

// Columns of the table: the owner's commands and the machine's own events. 4 to 12 are the
// DV panel's control codes 0 to 8 plus 4; 1 and 18 are not used.
enum CaptureCommand {
    CAPTURE_CMD_NONE = 0,
    CAPTURE_CMD_UNUSED_1 = 1,
    CAPTURE_CMD_STOP_RECORDING = 2,
    CAPTURE_CMD_START_RECORDING = 3,
    CAPTURE_CMD_REWIND = 4,
    CAPTURE_CMD_STOP = 5,
    CAPTURE_CMD_FAST_FORWARD = 6,
    CAPTURE_CMD_FAST_REVERSE_PLAY = 7,
    CAPTURE_CMD_PLAY = 8,
    CAPTURE_CMD_FAST_FORWARD_PLAY = 9,
    CAPTURE_CMD_FRAME_BACK = 10,
    CAPTURE_CMD_PAUSE = 11,
    CAPTURE_CMD_FRAME_FORWARD = 12,
    CAPTURE_CMD_SEARCH_REACHED = 13,
    CAPTURE_CMD_TIMED_STOPPED = 14,
    CAPTURE_CMD_NEXT_SEGMENT = 15,
    CAPTURE_CMD_SET_CHANNEL = 16,
    CAPTURE_CMD_SCAN_STEP = 17,
    CAPTURE_CMD_UNUSED_18 = 18,
    CAPTURE_CMD_WATCHDOG = 19,
    CAPTURE_CMD_COUNT = 20
};

// One segment of a batch capture: in and out time codes, packed.
struct CaptureSegment {
    DWORD dwIn;
    DWORD dwOut;
};
typedef CArray<CaptureSegment, const CaptureSegment&> CCaptureSegmentList;

class CCaptureTimer : public CWnd, public CCaptureOwner {
public:
    CCaptureTimer();
    // Takes over a graph made by the caller (a graph that stands in for the devices).
    explicit CCaptureTimer(CCaptureGraph* graph);
    ~CCaptureTimer() override;

    // ---- set-up
    BOOL Setup(HWND ownerWnd, HWND videoWnd, int tvSystem, CCaptureDeviceList* deviceList);
    void Reset();
    void ResetStats();
    void SetFileName(const CString& folder, const CString& fileName);
    BOOL StartAutoTune();
    void StopAll();

    // ---- accessors the owners use
    void SetCommand(int command) { m_nCommand = command; }
    int GetCommand() const { return m_nCommand; }
    void SetBatchFlag(BOOL flag) { m_bBatch = flag; }
    void SetSegmentList(const CCaptureSegmentList* list) { m_pSegmentList = list; }
    void SetDvOnly(BOOL flag) { m_bDvOnly = flag; }
    BOOL IsDvOnly() const { return m_bDvOnly; }
    void SetDeviceMode(int mode) { m_nDeviceMode = mode; }
    int GetState() const { return m_nState; }
    void HandleGraphEvents();
    BOOL OpenDevice(const CaptureDeviceEntry* entry);
    BOOL IsHdv() const;
    CaptureDateTime GetRecordingTime() const;
    CCaptureGraph* GetGraph() const { return m_pGraph; }
    const CString& GetFileName() const { return m_strFileName; }
    const CString& GetPath() const { return m_strPath; }
    int GetOutputFormat() const { return m_nOutputFormat; }
    int GetQuality() const { return m_nQuality; }
    void SetOutput(int format, int quality)
    {
        m_nOutputFormat = format;
        m_nQuality = quality;
    }
    BOOL IsCaptureRunning() const { return m_bCaptureRunning; }
    BOOL IsWatchdogArmed() const { return m_bWatchdogArmed; }
    BOOL IsSearching() const { return m_bSearching; }
    BOOL IsRewinding() const { return m_bRewinding; }
    int GetSegmentIndex() const { return m_nSegmentIndex; }
    void SetTunerChannel(long channel) { m_nTunerChannel = channel; }

    // ---- one timer step and its parts
    void OnTimer(UINT_PTR id);
    int PollDevice();
    // 1 the search target was reached, 2 the search was given up, 3 the watchdog expired,
    // otherwise 0.
    int CheckEvents();
    void AutoTuneStep();
    void DisarmWatchdog() { m_bWatchdogArmed = FALSE; }

    // ---- tape search and batch capture
    BOOL GetSegment(int index, DWORD* in, DWORD* out) const;
    BOOL SeekTo(DWORD target);
    int SearchTimecode(DWORD target, DWORD current);
    void SetShuttle(DWORD target, DWORD current, int stepKind);
    static BOOL TimecodeToTime(int hours, int minutes, int seconds, int frames, int frameRate, REFERENCE_TIME* time);
    void StartTapeCapture();
    void StartSegment();
    void NextSegment();
    // The frames between two time codes at the machine's frame rate.
    long SearchDistance(DWORD target, DWORD current) const;

    // A search that gets no closer for this many steps (two minutes of ticks), or that finds
    // the tape stopped at one of its ends for this many steps, gives the segment up.
    static constexpr int kSearchStallSteps = 1200;
    static constexpr int kSearchEndSteps = 10;

    // How the machine asks the user (the program's message box by default; a test answers
    // without a window). Returns the previous one; null restores the message box.
    typedef int (*MessageShower)(const wchar_t* text, UINT type);
    static MessageShower SetMessageShower(MessageShower shower);
    // The millisecond clock (GetTickCount by default).
    typedef DWORD (*TickSource)();
    void SetTickSource(TickSource source) { m_pfnTicks = source ? source : &::GetTickCount; }

protected:
    typedef void (CCaptureTimer::*Handler)();
    void FillTable();
    DWORD Now() const { return m_pfnTicks(); }
    int FrameRate() const { return m_nTvSystem == TV_SYSTEM_PAL ? 25 : 30; }
    void Send(UINT message, WPARAM wParam, LPARAM lParam);
    void TickReport(DWORD timeCode);
    void ElapsedReport(bool posted);
    void Transport(long mode) { m_pGraph->SetTransportMode(mode); }
    // Shows a string-table message (formatted with a number when it has one) with the timer
    // stopped meanwhile.
    void ShowMessage(UINT stringId, int number);
    // A recording that did not start: the row keeps its idle state, the user is told and the
    // owner gets "AUTO CAPTURE END" so its buttons come back.
    void ReportStartFailure();
    void ShowSegmentRefused(int index);
    void StartSearch(DWORD target);
    void AbandonSearch();

    // Table handlers.
    void OnDefault();
    void OnKeepCommand();
    void OnIdleTick();
    void OnNothing();
    void OnCameraStop();
    void OnCameraStart();
    void OnElapsed();
    void OnDeckTick();
    void OnDeckStopRecording();
    void OnDeckStartRecording();
    void OnStoppedRewind();
    void OnStoppedStop();
    void OnStoppedFastForward();
    void OnStoppedFastReversePlay();
    void OnStoppedPlay();
    void OnStoppedFastForwardPlay();
    void OnMovingRewind();
    void OnMovingStop();
    void OnMovingFastForward();
    void OnPlayingFastReversePlay();
    void OnPlayingPlay();
    void OnPlayingFastForwardPlay();
    void OnPlayingPause();
    void OnPausedFastReversePlay();
    void OnPausedPlay();
    void OnPausedFastForwardPlay();
    void OnPausedFrameBack();
    void OnPausedFrameForward();
    void OnSearchReached();
    void OnSegmentStopped();
    void OnNextSegment();
    void OnAnalogStop();
    void OnTunerStart();
    void OnSetChannel();
    void OnScanStep();
    void OnWatchdogRecheck();
    void OnTunerWatchdog();
    void OnLineStart();
    void OnLineTick();
    void OnLineWatchdog();
    BOOL StartAnalog(int recordingState);

    CCaptureGraph* m_pGraph = nullptr;
    int m_nCommand = 0;
    CString m_strFileName;
    CString m_strPath;
    HWND m_hVideoWnd = nullptr;
    BOOL m_bInStep = FALSE;
    DWORD m_dwCaptureStart = 0;
    DWORD m_dwCaptureElapsed = 0;
    CTimeCode m_timeCode;
    BOOL m_bBatch = FALSE;
    const CCaptureSegmentList* m_pSegmentList = nullptr;
    int m_nSegmentIndex = 0;
    int m_nSegmentCount = 0;
    BOOL m_bRewinding = FALSE;
    DWORD m_dwSearchTarget = 0;
    DWORD m_dwSegmentIn = 0;
    DWORD m_dwSegmentOut = 0;
    DWORD m_dwSegmentDuration = 0;
    DWORD m_dwSegmentStart = 0;
    BOOL m_bSegmentRecording = FALSE;
    BOOL m_bSearching = FALSE;
    BOOL m_bCaptureRunning = FALSE;
    BOOL m_bWatchdogArmed = FALSE;
    DWORD m_dwWatchdogStart = 0;
    long m_nScanLowest = 0;
    long m_nScanHighest = 0;
    BOOL m_bScanRunning = FALSE;
    long m_nScanChannel = 0;
    int m_nOutputFormat = 0;
    int m_nQuality = 0;
    Handler m_table[CAPTURE_STATE_COUNT][CAPTURE_CMD_COUNT];
    // The search's progress: the nearest distance so far, the steps since it last came
    // closer, the steps the tape has stood stopped, and the time code of the last step.
    long m_nSearchBest = 0;
    int m_nSearchStall = 0;
    int m_nSearchEndSteps = 0;
    DWORD m_dwSearchLast = 0;
    TickSource m_pfnTicks = &::GetTickCount;

    DECLARE_MESSAGE_MAP()
};

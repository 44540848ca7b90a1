// The capture state machine driven tick by tick (OnTimer called directly) against a scripted
// graph: every listed cell of the table, the device poll, the channel scan and the watchdog,
// the tape search's choice of transport modes, batch capture, and the starts that fail.
#include <algorithm>
#include <map>
#include <set>

#include "app/capture/capture_timer.h"
#include "app/capture/tests/capture_test_support.h"
#include "app/frame/sys_settings.h"
#include "app/resources/resource_ids.h"

namespace timertest {

using captest::Message;

// A hidden window that keeps every registered message it gets, in order.
class Recorder {
public:
    // The static registers the window class once for all instances. The map entry is made after
    // CreateWindowExW returns, so messages sent during creation find no recorder and get the
    // default handling.
    Recorder()
    {
        static ATOM atom = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = &Recorder::Proc;
            wc.lpszClassName = L"CaptureTimerTestWindow";
            return ::RegisterClassW(&wc);
        }();
        (void)atom;
        m_hWnd = ::CreateWindowExW(0, L"CaptureTimerTestWindow", L"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr,
                                   nullptr, nullptr);
        Windows()[m_hWnd] = this;
    }
    ~Recorder()
    {
        // Taken out of the map first, so messages sent by DestroyWindow no longer reach this
        // object.
        Windows().erase(m_hWnd);
        ::DestroyWindow(m_hWnd);
    }
    HWND hwnd() const { return m_hWnd; }
    std::vector<Message> Received(UINT msg) const
    {
        std::vector<Message> out;
        for (const Message& m : all)
            if (m.msg == msg) out.push_back(m);
        return out;
    }
    void Clear() { all.clear(); }
    std::vector<Message> all;

private:
    // A local static is built on first use, so it does not depend on the order in which globals
    // are initialised.
    static std::map<HWND, Recorder*>& Windows()
    {
        static std::map<HWND, Recorder*> windows;
        return windows;
    }
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        auto found = Windows().find(hwnd);
        // Registered messages are numbered from 0xC000 up. Window management messages lie below
        // and go to the default procedure, so the list holds only reports.
        if (found != Windows().end() && msg >= 0xC000) {
            found->second->all.push_back({msg, wParam, lParam});
            return 0;
        }
        return ::DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    HWND m_hWnd = nullptr;
};

// A graph that records what the state machine asks of it and answers from a script. Its
// deck moves its time code per tick by the transport mode, and stops at either end of a
// one-hour tape.
class ScriptedGraph : public CCaptureGraph {
public:
    // The log that tests compare as one string. Actions are entered in call order; queries such as
    // GetTransportMode and ReadTimecode leave no entry, so a test need not know how often the
    // machine polls.
    std::vector<std::string> calls;
    int deviceType = CAPTURE_DEVICE_DECK;
    // When false, GetDeviceType fails, as with a deck that has stopped answering.
    bool typeReadable = true;
    long mode = CAPTURE_MODE_STOP;
    long position = 0;  // frames
    int fps = 30;
    // 108000 frames, one hour at 30 frames a second. It is not rescaled when a test changes fps.
    long tapeEnd = 3600L * 30;
    // When false the time code stands still whatever the mode, which keeps the reports
    // predictable.
    bool tapeMoves = true;
    // The shared answer of the three start methods; FALSE plays a recording that cannot start.
    BOOL startResult = TRUE;
    // 0 means a device was opened; any other value also clears the opened flag.
    int openResult = 0;
    long lowest = 1, highest = 62;
    // Channels on which TuneAndCheck finds a picture.
    std::set<long> signals;
    std::vector<long> tuned;
    std::vector<CaptureRequest> timed;
    // The path text is copied during the call, so a test does not depend on the request's own path
    // staying valid afterwards.
    std::vector<std::wstring> timedFiles;

    // Fills the base members directly and builds no filter graph. The device counts as opened from
    // the start, so a test that wants the device search must clear m_bDeviceOpened itself.
    HRESULT Init(HWND notifyWnd, HWND videoWnd, int tvSystem) override
    {
        m_hNotifyWnd = notifyWnd;
        m_hVideoOwnerWnd = videoWnd;
        m_nTvSystem = tvSystem;
        m_bListReady = TRUE;
        m_bDeviceOpened = TRUE;
        return S_OK;
    }
    BOOL IsReady() const override { return TRUE; }
    // The comma expression logs the call and then yields the result; the same form is used in the
    // other one-line overrides.
    HRESULT ListDvDevices() override { return Log("list dv"), S_OK; }
    HRESULT ListAllDevices() override { return Log("list all"), S_OK; }
    int OpenFirstDevice() override
    {
        Log("open");
        m_bDeviceOpened = openResult == 0;
        return openResult;
    }
    // Only logs; the base members keep their values, so a test can still inspect them.
    void Teardown() override { Log("teardown"); }
    BOOL GetDeviceType(int* type) override
    {
        if (!typeReadable) return FALSE;
        *type = deviceType;
        return TRUE;
    }
    BOOL SetTransportMode(long m) override
    {
        Log("mode " + std::to_string(m));
        // A step moves one frame, held between 0 and tapeEnd, and leaves the deck in pause.
        // GetTransportMode therefore never reports a step mode; other modes stay in force until
        // changed or until the tape reaches an end.
        if (m == CAPTURE_MODE_STEP_FWD || m == CAPTURE_MODE_STEP_REV) {
            position = std::clamp(position + (m == CAPTURE_MODE_STEP_FWD ? 1 : -1), 0L, tapeEnd);
            mode = CAPTURE_MODE_PAUSE;
        } else {
            mode = m;
        }
        return TRUE;
    }
    long GetTransportMode() override { return mode; }
    DWORD ReadTimecode() override
    {
        // Splits the frame count by the rate: 33 frames at 30 a second give 1 second and 3 frames,
        // 00:00:01:03.
        return CTimeCode::Pack(position / fps / 3600, position / fps / 60 % 60, position / fps % 60, position % fps);
    }
    BOOL StartCapture(LPCWSTR path, int format, int quality) override
    {
        // Path, format and quality in that order, as in "start C:\cap\CAP.avi 0 1".
        Log("start " + Narrow(path) + " " + std::to_string(format) + " " + std::to_string(quality));
        return startResult;
    }
    BOOL StartTimedCapture(const CaptureRequest& r) override
    {
        Log("timed");
        timed.push_back(r);
        timedFiles.push_back(r.path);
        return startResult;
    }
    BOOL StartAnalogCapture(const CaptureRequest& r) override
    {
        Log("analog " + Narrow(r.path));
        return startResult;
    }
    BOOL StopCapture() override { return Log("stop"), TRUE; }
    BOOL StopAnalogCapture() override { return Log("stop analog"), TRUE; }
    BOOL ShowVideo(int show) override
    {
        Log(show ? "show" : "hide");
        // The base version still runs, so its effect on the video window is tested along with the
        // logged call.
        return CCaptureGraph::ShowVideo(show);
    }
    BOOL SetChannel(long channel) override { return Log("channel " + std::to_string(channel)), TRUE; }
    BOOL TuneAndCheck(long channel) override
    {
        // Kept apart from the call log, so a scan of 62 channels does not bury the one SetChannel
        // that follows it.
        tuned.push_back(channel);
        return signals.count(channel) != 0;
    }
    BOOL GetChannelRange(long* lo, long* hi) override
    {
        *lo = lowest;
        *hi = highest;
        return TRUE;
    }
    BOOL RecheckDevices() override { return Log("recheck"), TRUE; }

    // One tick of tape movement, in frames per 100 ms.
    void Advance()
    {
        if (!tapeMoves) return;
        // Play at 3 frames per tick of 100 ms is 30 frames a second; winding runs at twenty times
        // that. Modes without an entry, such as stop and pause, leave the tape where it is.
        static const std::map<long, long> speeds = {
            {CAPTURE_MODE_PLAY, 3},           {CAPTURE_MODE_FF, 60},          {CAPTURE_MODE_REW, -60},
            {CAPTURE_MODE_FAST_FWD_PLAY, 6},  {CAPTURE_MODE_FAST_REV_PLAY, -6}, {CAPTURE_MODE_SLOW_FWD_PLAY, 1},
            {CAPTURE_MODE_SLOW_REV_PLAY, -1}};
        auto found = speeds.find(mode);
        if (found == speeds.end()) return;
        position += found->second;
        // At either end the deck stops by itself: rewinding from frame 30 gives -30, which becomes
        // 0 with the mode set to stop.
        if (position <= 0 || position >= tapeEnd) {
            position = std::clamp(position, 0L, tapeEnd);
            mode = CAPTURE_MODE_STOP;
        }
    }
    std::string Calls() const
    {
        std::string out;
        for (const std::string& c : calls) out += (out.empty() ? "" : ",") + c;
        return out;
    }
    void Log(const std::string& call) { calls.push_back(call); }
    // Null gives an empty string. Each character is cut to one byte, which is enough for the ASCII
    // paths used here.
    static std::string Narrow(LPCWSTR text)
    {
        std::string out;
        for (const wchar_t* p = text; p && *p; ++p) out += static_cast<char>(*p);
        return out;
    }
};

// The state machine with its protected members open to the tests.
class TestTimer : public CCaptureTimer {
public:
    explicit TestTimer(ScriptedGraph* graph) : CCaptureTimer(graph) {}
    using CCaptureTimer::m_bCaptureRunning;
    using CCaptureTimer::m_bWatchdogArmed;
    using CCaptureTimer::m_nSegmentCount;
    using CCaptureTimer::m_strPath;
};

// Messages the machine showed to the user, by the message shower.
std::vector<std::wstring>& Shown()
{
    // Shared by the whole process, so each Fixture empties it on construction.
    static std::vector<std::wstring> shown;
    return shown;
}
// Answers OK immediately in place of a real box, which would block the test.
int RecordMessage(const wchar_t* text, UINT)
{
    Shown().push_back(text);
    return IDOK;
}

// Milliseconds for the machine's clock. Tests add to it to pass a period of 20 seconds without
// waiting.
DWORD g_now = 0;
DWORD FakeClock() { return g_now; }

std::string Name(UINT msg)
{
    // Registered message numbers are handed out at run time, so they are looked up in a map and
    // not in a switch. An unlisted message becomes "?" and so breaks the comparison visibly.
    static const std::map<UINT, std::string> names = {
        {UWM_CAPTURE_PREV_DRAW, "PrevDraw"},     {UWM_CAPTURE_DATE_TIME_CODE, "DateTime"},
        {UWM_PREVIEW_TIMER_DRAW, "Elapsed"},     {UWM_SELECT_DIALOG, "Select"},
        {UWM_REV_STOP_MESSAGE, "RevStop"},       {UWM_PRESET_TV_CHANNEL, "Preset"},
        {UWM_AUTO_CAPTURE_END, "AutoEnd"},       {UWM_CAPTURE_DEVICE_LOST, "Lost"},
        {UWM_DEVICE_SEARCH_END, "SearchEnd"},    {UWM_VIDEO_BACK_GROUND, "VideoBackGround"}};
    auto found = names.find(msg);
    return found == names.end() ? "?" : found->second;
}

// A scripted graph in a machine with an owner window and a video window.
struct Fixture {
    Recorder owner, video;
    CCaptureDeviceList list;
    // Declared before the timer, whose initialiser takes this pointer.
    ScriptedGraph* graph = new ScriptedGraph;
    TestTimer timer{graph};
    CCaptureSegmentList segments;
    CCaptureTimer::MessageShower previousShower;

    explicit Fixture(int tvSystem = TV_SYSTEM_NTSC)
    {
        // Setup connects the two windows and the list; the fake clock, segment list and message
        // recorder are put in place before the first tick can use them.
        EXPECT_TRUE(timer.Setup(owner.hwnd(), video.hwnd(), tvSystem, &list));
        timer.SetTickSource(&FakeClock);
        timer.SetSegmentList(&segments);
        previousShower = CCaptureTimer::SetMessageShower(&RecordMessage);
        Shown().clear();
        g_now = 1000;
    }
    ~Fixture()
    {
        // The shower is a static setting of the machine's class, so leaving it changed would
        // affect the tests that follow.
        CCaptureTimer::SetMessageShower(previousShower);
        ClearCaptureDeviceList(&list);
    }
    // Puts the machine into a row as the poll would keep it.
    void Enter(int state)
    {
        // Sets the state together with the device mode and type that belong to it. With the state
        // alone, the poll in the next tick would see a mismatch and could move the machine to
        // another row before the command is handled.
        timer.m_nState = state;
        // Indexed by state: row 0 gets mode 4, the camera rows 1 and 2 get 0, the deck rows 3 to 9
        // get 1, the tuner rows 10 and 11 get 3, the line rows 12 and 13 get 2.
        static const int modes[] = {4, 0, 0, 1, 1, 1, 1, 1, 1, 1, 3, 3, 2, 2};
        timer.m_nDeviceMode = modes[state];
        graph->deviceType = state == 0 ? CAPTURE_DEVICE_NONE : state <= 2 ? CAPTURE_DEVICE_CAMERA : CAPTURE_DEVICE_DECK;
        // Rows 2, 7, 11 and 13 are entered as recording under way. Row 8, the timed segment
        // recording, does not set the flag.
        timer.m_bCaptureRunning = state == 2 || state == 7 || state == 11 || state == 13;
    }
    void Tick()
    {
        // The tape moves first, so the machine sees the position reached since the last tick.
        // Posted reports are pumped last; otherwise they would turn up in the next tick's
        // comparison.
        graph->Advance();
        timer.OnTimer(CaptureTimerId);
        plat::gui::test::PumpMessages();  // posted reports
    }
    // The reports the owner got since the last call, "Name(w,l)" joined by spaces.
    std::string Reports()
    {
        std::string text;
        // Builds text such as "PrevDraw(1,259) DateTime(0,0)" and then empties the owner's list,
        // so each call covers only what came since the one before.
        for (const Message& m : owner.all) {
            // The elapsed time is the clock's, which the tests keep still.
            const long l = m.msg == UWM_PREVIEW_TIMER_DRAW ? 0 : static_cast<long>(m.lParam);
            text += (text.empty() ? "" : " ") + Name(m.msg) + "(" + std::to_string(m.wParam) + "," +
                    std::to_string(l) + ")";
        }
        owner.Clear();
        return text;
    }
    // The shown (1) and hidden (0) reports the video window got since the last call.
    std::string VideoReports()
    {
        std::string text;
        // Joins the flags into one string: "10" would mean shown, then hidden. Other messages to
        // the video window are dropped by the Clear below.
        for (const Message& m : video.Received(UWM_VIDEO_BACK_GROUND)) text += std::to_string(m.wParam);
        video.Clear();
        return text;
    }
    void AddSegment(DWORD in, DWORD out) { segments.Add(CaptureSegment{in, out}); }
};

DWORD TC(int h, int m, int s, int f) { return CTimeCode::Pack(h, m, s, f); }

// ---- the table ----------------------------------------------------------------------------------

struct Cell {
    // One row of the transition table: the state and command to start from, and what a single tick
    // must leave behind.
    int state, command;
    const char* calls;     // graph calls of the tick, in order
    // The next command is mostly 0, as a tick uses its command up. Exceptions are row 0 with
    // command 1, which stays, row 8 with 14, which goes on to 15, and the scan step 17, which
    // repeats itself.
    int next, nextCommand;
    const char* reports;   // reports to the owner
    const char* video;     // "VideoBackGround" to the video window: 1 shown, 0 hidden
    int rewinding;         // -1 unchanged
    int running;           // capture running afterwards, -1 unchanged
};

// The deck's tape stands at 00:00:01:03 (33 frames) in the rows that read it.
const Cell kCells[] = {
    {0, 0, "", 0, 0, "PrevDraw(4,0) DateTime(0,0)", "", -1, -1},
    {0, 1, "", 0, 1, "", "", -1, -1},
    {1, 0, "", 1, 0, "PrevDraw(0,0) DateTime(0,0)", "", -1, -1},
    {1, 2, "stop,show", 1, 0, "", "1", -1, 0},
    {1, 3, "start C:\\cap\\CAP.avi 0 1,show", 2, 0, "", "1", -1, 1},
    {2, 0, "", 2, 0, "Elapsed(0,0)", "", -1, 1},
    {2, 2, "stop,show", 1, 0, "", "1", -1, 0},
    {3, 0, "", 3, 0, "PrevDraw(1,259) DateTime(0,0)", "", -1, -1},
    {4, 0, "", 4, 0, "PrevDraw(1,259) DateTime(0,0)", "", -1, -1},
    {5, 0, "", 5, 0, "PrevDraw(1,259) DateTime(0,0)", "", -1, -1},
    {6, 0, "", 6, 0, "PrevDraw(1,259) DateTime(0,0)", "", -1, -1},
    {7, 0, "", 7, 0, "PrevDraw(1,259) DateTime(0,0)", "", -1, 1},
    {8, 0, "", 8, 0, "PrevDraw(1,259) DateTime(0,0)", "", -1, -1},
    {9, 0, "", 9, 0, "PrevDraw(1,259) DateTime(0,0)", "", -1, -1},
    {3, 2, "stop,mode 4297,show", 3, 0, "", "1", -1, 0},
    {4, 2, "stop,mode 4297,show", 3, 0, "", "1", -1, 0},
    {5, 2, "stop,mode 4297,show", 3, 0, "", "1", -1, 0},
    {6, 2, "stop,mode 4297,show", 3, 0, "", "1", -1, 0},
    {7, 2, "stop,mode 4297,show", 3, 0, "", "1", -1, 0},
    {8, 2, "stop,mode 4297,show", 3, 0, "", "1", -1, 0},
    {9, 2, "stop,mode 4297,show", 3, 0, "", "1", -1, 0},
    {3, 3, "mode 4296,start C:\\cap\\CAP.avi 0 1,show", 7, 0, "", "1", -1, 1},
    {4, 3, "mode 4296,start C:\\cap\\CAP.avi 0 1,show", 7, 0, "", "1", -1, 1},
    {5, 3, "mode 4296,start C:\\cap\\CAP.avi 0 1,show", 7, 0, "", "1", -1, 1},
    {3, 4, "mode 4301,hide", 3, 0, "", "0", 1, -1},
    {3, 5, "mode 4297,hide", 3, 0, "", "0", 0, -1},
    {3, 6, "mode 4300,hide", 3, 0, "", "0", 0, -1},
    {3, 7, "mode 5031,show", 4, 0, "", "1", 1, -1},
    {3, 8, "mode 4296,show", 4, 0, "", "1", 0, -1},
    {3, 9, "mode 5029,show", 4, 0, "", "1", 0, -1},
    {4, 4, "mode 4297,mode 4301,hide", 3, 0, "", "0", 1, -1},
    {5, 4, "mode 4297,mode 4301,hide", 3, 0, "", "0", 1, -1},
    {4, 5, "mode 4297,hide", 3, 0, "", "0", 0, -1},
    {5, 5, "mode 4297,hide", 3, 0, "", "0", 0, -1},
    {4, 6, "mode 4297,mode 4300,hide", 3, 0, "", "0", 0, -1},
    {5, 6, "mode 4297,mode 4300,hide", 3, 0, "", "0", 0, -1},
    {4, 7, "mode 5031,show", 4, 0, "", "1", 1, -1},
    {4, 8, "mode 4296,show", 4, 0, "", "1", 0, -1},
    {4, 9, "mode 5029,show", 4, 0, "", "1", 0, -1},
    {4, 11, "mode 4298", 5, 0, "", "", 0, -1},
    {5, 7, "mode 5031", 4, 0, "", "", 1, -1},
    {5, 8, "mode 4296", 4, 0, "", "", 0, -1},
    {5, 9, "mode 5029", 4, 0, "", "", 0, -1},
    {5, 10, "mode 4905", 5, 0, "", "", 0, -1},
    {5, 12, "mode 4304", 5, 0, "", "", 0, -1},
    {6, 13, "timed", 8, 0, "", "", -1, -1},
    {8, 14, "stop,mode 4297,hide", 9, 15, "", "0", -1, -1},
    {9, 15, "mode 4297,hide", 3, 0, "AutoEnd(0,0)", "0", -1, -1},
    {10, 0, "", 10, 0, "Select(3,0)", "", -1, -1},
    {10, 2, "stop analog", 10, 0, "Select(3,0)", "", -1, 0},
    {11, 2, "stop analog", 10, 0, "", "", -1, 0},
    {10, 3, "analog C:\\cap\\CAP.avi,show", 11, 0, "Select(3,0)", "1", -1, 1},
    {10, 16, "channel 7", 10, 0, "Select(3,0)", "", -1, -1},
    {10, 17, "", 10, 17, "Select(3,0)", "", -1, -1},
    {10, 19, "recheck", 10, 0, "Select(3,0)", "", -1, -1},
    {11, 0, "", 11, 0, "Elapsed(3,0)", "", -1, 1},
    {11, 19, "", 11, 0, "Elapsed(3,0)", "", -1, 1},
    {12, 0, "", 12, 0, "Select(2,0)", "", -1, -1},
    {12, 2, "stop analog", 12, 0, "Select(2,0)", "", -1, 0},
    {13, 2, "stop analog", 13, 0, "", "", -1, 0},
    {12, 3, "analog C:\\cap\\CAP.avi,show", 13, 0, "Select(2,0)", "1", -1, 1},
    {12, 19, "", 12, 0, "Select(2,0)", "", -1, -1},
    {13, 0, "", 13, 0, "Elapsed(2,0)", "", -1, 1},
    {13, 19, "", 13, 0, "Elapsed(2,0)", "", -1, 1},
};

// Each row gets a fresh Fixture and exactly one tick, so rows cannot influence each other and a
// failure points to a single cell.
TEST(CaptureTimerTable, EveryListedCellMakesItsCallsReportsAndNextState)
{
    for (const Cell& c : kCells) {
        Fixture f;
        // Format 0 and quality 1 reappear in the expected "start" calls, and channel 7 in the row
        // for command 16.
        f.timer.SetOutput(CAPTURE_FORMAT_AVI, 1);
        f.timer.m_strPath = L"C:\\cap\\CAP.avi";
        f.timer.SetTunerChannel(7);
        // 33 frames read as 00:00:01:03, which packs to 1 * 256 + 3 = 259, the number in the deck
        // rows' PrevDraw reports.
        f.graph->position = 33;
        f.graph->tapeMoves = false;
        // Segment 6 -> 8 needs a segment, and 9 -> 3 a batch at its end.
        f.AddSegment(TC(0, 0, 1, 0), TC(0, 0, 3, 0));
        f.Enter(c.state);
        f.timer.SetCommand(c.command);
        // The flag is set by hand, so the row can be tested without running the clock past the
        // watchdog's period.
        if (c.state == 10 && c.command == 19) f.timer.m_bWatchdogArmed = TRUE;
        // The scan step needs a scan already begun, and StartAutoTune works only in state 10,
        // hence after Enter. The braces keep the ASSERT macro's own if and else apart from this
        // condition.
        if (c.state == 10 && c.command == 17) { ASSERT_TRUE(f.timer.StartAutoTune()); }
        f.Tick();
        SCOPED_TRACE("cell " + std::to_string(c.state) + "," + std::to_string(c.command));
        EXPECT_EQ(f.graph->Calls(), c.calls);
        EXPECT_EQ(f.timer.GetState(), c.next);
        EXPECT_EQ(f.timer.GetCommand(), c.nextCommand);
        EXPECT_EQ(f.Reports(), c.reports);
        EXPECT_EQ(f.VideoReports(), c.video);
        // A -1 in the table means the row makes no statement, so nothing is compared.
        if (c.rewinding >= 0) { EXPECT_EQ(f.timer.IsRewinding(), c.rewinding); }
        if (c.running >= 0) { EXPECT_EQ(f.timer.IsCaptureRunning(), c.running); }
        // The analog recording rows must leave the watchdog disarmed, so no device re-check falls
        // into a recording.
        if (c.state == 11 || c.state == 13) { EXPECT_FALSE(f.timer.IsWatchdogArmed()); }
    }
}

// Walks the complement of the table: for a pair not listed there, the tick must make no graph
// call, send nothing to the video window, stay in its state and drop the command. A new transition
// therefore needs a row in the table, or this test fails.
TEST(CaptureTimerTable, EveryOtherCellOnlyClearsTheCommand)
{
    std::set<std::pair<int, int>> listed;
    for (const Cell& c : kCells) listed.insert({c.state, c.command});
    for (int state = 0; state < CAPTURE_STATE_COUNT; ++state)
        for (int command = 1; command < CAPTURE_CMD_COUNT; ++command) {
            if (listed.count({state, command})) continue;
            Fixture f;
            f.graph->tapeMoves = false;
            f.Enter(state);
            f.timer.SetCommand(command);
            f.Tick();
            SCOPED_TRACE("cell " + std::to_string(state) + "," + std::to_string(command));
            EXPECT_EQ(f.graph->Calls(), "");
            EXPECT_EQ(f.timer.GetCommand(), 0);
            EXPECT_EQ(f.timer.GetState(), state);
            EXPECT_EQ(f.VideoReports(), "");
        }
}

// ---- the device poll -----------------------------------------------------------------------------

TEST(CaptureTimerPoll, CameraTurnedIntoADeckAsksForTheOtherPanelOnce)
{
    Fixture f;
    f.graph->position = 33;
    f.graph->tapeMoves = false;
    f.graph->deviceType = CAPTURE_DEVICE_CAMERA;
    f.Tick();
    EXPECT_EQ(f.timer.GetState(), CAPTURE_STATE_CAMERA);
    // The first tick notices the camera and asks for its panel, then sends the camera row's normal
    // reports. Reading them also empties the owner's list for the count below.
    EXPECT_EQ(f.Reports(), "Select(0,0) PrevDraw(0,0) DateTime(0,0)");
    EXPECT_EQ(f.VideoReports(), "1");
    f.graph->deviceType = CAPTURE_DEVICE_DECK;
    // Three ticks but a single request: the panel is asked for on the change and not while the
    // deck remains.
    for (int i = 0; i < 3; ++i) f.Tick();
    EXPECT_EQ(f.timer.GetState(), CAPTURE_STATE_DECK_STOPPED);
    EXPECT_EQ(f.owner.Received(UWM_SELECT_DIALOG).size(), 1u);
    // The request carries the tape position, so the new panel can show it at once.
    EXPECT_EQ(f.owner.Received(UWM_SELECT_DIALOG)[0].lParam, static_cast<LPARAM>(TC(0, 0, 1, 3)));
}

TEST(CaptureTimerPoll, PlayThenRewindStopsFirstHidesThePictureAndReportsTheTapeStart)
{
    Fixture f;
    f.Enter(CAPTURE_STATE_DECK_STOPPED);
    // Frame 150 leaves the tape a few ticks of rewinding.
    f.graph->position = 150;
    f.timer.SetCommand(CAPTURE_CMD_PLAY);
    f.Tick();
    EXPECT_EQ(f.timer.GetState(), CAPTURE_STATE_DECK_PLAYING);
    // Drops the call and the picture report made by the play command, so the checks below see the
    // rewind alone.
    f.graph->calls.clear();
    f.VideoReports();
    f.timer.SetCommand(CAPTURE_CMD_REWIND);
    f.Tick();
    // A playing deck is stopped before it is wound, and the picture is hidden while it winds.
    EXPECT_EQ(f.graph->Calls(), "mode 4297,mode 4301,hide");
    EXPECT_EQ(f.VideoReports(), "0");
    EXPECT_TRUE(f.timer.IsRewinding());
    f.Reports();
    int ticks = 0;
    while (f.owner.Received(UWM_REV_STOP_MESSAGE).empty() && ++ticks < 20) f.Tick();
    // One tick of play brings 150 to 153; rewinding then passes 93 and 33 and is held at 0 on the
    // third tick, where the deck stops. The limit of 20 ticks only ends a run that goes wrong.
    EXPECT_EQ(f.graph->position, 0);
    EXPECT_EQ(f.owner.Received(UWM_REV_STOP_MESSAGE).size(), 1u);
    EXPECT_FALSE(f.timer.IsRewinding());
    // A further tick at the start of the tape must not report the stop again.
    f.Tick();
    EXPECT_EQ(f.owner.Received(UWM_REV_STOP_MESSAGE).size(), 1u);
}

TEST(CaptureTimerPoll, AnalogSourcesAskForTheirPanelEveryTick)
{
    Fixture f;
    // Chooses the line input; the state follows on the first tick.
    f.timer.SetDeviceMode(2);
    for (int i = 0; i < 5; ++i) f.Tick();
    EXPECT_EQ(f.timer.GetState(), CAPTURE_STATE_LINE);
    // Unlike the camera and deck, which ask once per change, the line row repeats its request each
    // tick, and sends nothing else while idle.
    EXPECT_EQ(f.Reports(), "Select(2,0) Select(2,0) Select(2,0) Select(2,0) Select(2,0)");
    // The line input never arms the device re-check.
    EXPECT_FALSE(f.timer.IsWatchdogArmed());
}

TEST(CaptureTimerPoll, LostAndMissingDevices)
{
    {
        // A deck that stops answering is reported once and the machine waits for a device.
        Fixture f;
        f.Enter(CAPTURE_STATE_DECK_STOPPED);
        f.graph->typeReadable = false;
        f.Tick();
        EXPECT_EQ(f.timer.GetState(), CAPTURE_STATE_NO_DEVICE);
        // Clearing this flag is what sends the next tick into the device search.
        EXPECT_FALSE(f.graph->IsDeviceOpened());
        // The device stays away, so the second tick has to go through the failing open. The loss
        // must still have been reported only once over both ticks.
        f.graph->openResult = -1;
        f.Tick();
        EXPECT_EQ(f.owner.Received(UWM_CAPTURE_DEVICE_LOST).size(), 1u);
        // No device: the list is read again and the open fails into a teardown.
        EXPECT_EQ(f.graph->Calls(), "list all,open,teardown");
    }
    {
        Fixture f;
        // Restricts the search to DV devices, which shows as "list dv" in place of "list all".
        f.timer.SetDvOnly(TRUE);
        f.graph->m_bDeviceOpened = FALSE;
        f.Tick();
        EXPECT_EQ(f.graph->Calls(), "list dv,open");
        // The open succeeds, yet this tick still reports mode 4: the end of the search comes
        // first, then the usual reports of the row without a device.
        EXPECT_EQ(f.Reports(), "SearchEnd(0,0) PrevDraw(4,0) DateTime(0,0)");
    }
}

// ---- channel scan and watchdog ----------------------------------------------------------------

TEST(CaptureTimerTuner, ScanOfSixtyTwoChannelsTakesSixtyTwoTicksWithoutTheWatchdog)
{
    Fixture f;
    f.timer.SetDeviceMode(3);
    // The channel to return to when the scan has ended.
    f.timer.SetTunerChannel(5);
    f.Tick();
    ASSERT_EQ(f.timer.GetState(), CAPTURE_STATE_TUNER);
    EXPECT_TRUE(f.timer.IsWatchdogArmed());
    f.graph->signals = {4, 7, 62};
    ASSERT_TRUE(f.timer.StartAutoTune());
    f.Reports();
    f.graph->calls.clear();
    // Channels 1 to 62 inclusive, one per tick. The command stays in place up to tick 61 and is
    // cleared on the last.
    for (int tick = 1; tick <= 62; ++tick) {
        g_now += 25000;  // a slow machine: each tick later than the re-check's period
        f.Tick();
        // Each tick comes 25 s after the previous one, beyond the 20 s period, so an armed
        // watchdog would fire in the middle of the scan.
        EXPECT_FALSE(f.timer.IsWatchdogArmed()) << tick;
        if (tick < 62) { EXPECT_EQ(f.timer.GetCommand(), CAPTURE_CMD_SCAN_STEP) << tick; }
    }
    EXPECT_EQ(f.graph->tuned.size(), 62u);
    EXPECT_EQ(f.graph->tuned.front(), 1);
    EXPECT_EQ(f.graph->tuned.back(), 62);
    EXPECT_EQ(f.timer.GetCommand(), 0);
    // The only logged call is the return to channel 5; the tuning itself is recorded in the
    // graph's separate list.
    EXPECT_EQ(f.graph->Calls(), "channel 5");
    std::string presets;
    for (const Message& m : f.owner.Received(UWM_PRESET_TV_CHANNEL))
        presets += "(" + std::to_string(m.wParam) + "," + std::to_string(m.lParam) + ")";
    // A channel with a signal is reported as (channel,0); the closing (0,1) marks the end of the
    // scan.
    EXPECT_EQ(presets, "(4,0)(7,0)(62,0)(0,1)");
    ASSERT_EQ(f.timer.m_channelList.GetSize(), 3);
    EXPECT_EQ(f.timer.m_channelList[2], 62);
    EXPECT_TRUE(f.timer.m_bChannelListValid);
    // Outside state 10 there is no scan to start.
    f.Enter(CAPTURE_STATE_LINE);
    // Refused in the line row, which has no tuner to scan with.
    EXPECT_FALSE(f.timer.StartAutoTune());
}

TEST(CaptureTimerTuner, IdleTunerRechecksItsDevicesEveryTwentySeconds)
{
    Fixture f;
    f.timer.SetDeviceMode(3);
    f.Tick();
    ASSERT_TRUE(f.timer.IsWatchdogArmed());
    // The limit is exclusive: exactly 20000 ms after arming nothing happens, and one millisecond
    // more triggers the re-check.
    g_now += 20000;
    f.Tick();
    EXPECT_EQ(f.graph->Calls(), "");
    g_now += 1;
    f.Tick();
    EXPECT_EQ(f.graph->Calls(), "recheck");
    EXPECT_FALSE(f.timer.IsWatchdogArmed());
    // The re-check disarms the watchdog; the next idle tick arms it again for a new period.
    f.Tick();
    EXPECT_TRUE(f.timer.IsWatchdogArmed());
}

// ---- tape search ----------------------------------------------------------------------------------

struct SearchCase {
    // 1 selects 25 frames a second in the loop below, any other value 30.
    int tv;
    long from, to;     // frames
    long running;      // the mode the deck reports before the step
    const char* modes; // what the step puts
    int reached;
};

// At 30 frames a second the search winds from 125 s of distance, plays fast from 30 s, plays from
// 4 s, plays slowly from 10 frames, steps from 2 frames, and counts as arrived at 1 frame or less.
// Backwards there is no normal play, so 10 s uses the fast reverse mode. Each limit is tried on
// both sides, and the deck is paused first when it leaves winding or starts stepping.
TEST(CaptureTimerSearch, StepKindFollowsTheDistance)
{
    const SearchCase cases[] = {
        {0, 0, 180 * 30, CAPTURE_MODE_STOP, "mode 4300", 0},
        {0, 0, 180 * 30, CAPTURE_MODE_FF, "", 0},  // already winding: nothing put
        {0, 0, 125 * 30, CAPTURE_MODE_STOP, "mode 4300", 0},
        {0, 0, 125 * 30 - 1, CAPTURE_MODE_FF, "mode 4298,mode 5029", 0},
        {0, 0, 30 * 30, CAPTURE_MODE_STOP, "mode 5029", 0},
        {0, 0, 30 * 30 - 1, CAPTURE_MODE_STOP, "mode 4296", 0},
        {0, 0, 4 * 30, CAPTURE_MODE_STOP, "mode 4296", 0},
        {0, 0, 4 * 30 - 1, CAPTURE_MODE_STOP, "mode 5030", 0},
        {0, 0, 10, CAPTURE_MODE_STOP, "mode 5030", 0},
        {0, 0, 9, CAPTURE_MODE_SLOW_FWD_PLAY, "mode 4298,mode 4304", 0},
        {0, 0, 2, CAPTURE_MODE_PAUSE, "mode 4298,mode 4304", 0},
        {0, 0, 1, CAPTURE_MODE_PAUSE, "", 1},
        {0, 5, 5, CAPTURE_MODE_PAUSE, "", 1},
        {0, 50 * 30, 10 * 30, CAPTURE_MODE_REW, "mode 4298,mode 5031", 0},
        {0, 50 * 30, 10 * 30, CAPTURE_MODE_STOP, "mode 5031", 0},
        {0, 200 * 30, 10 * 30, CAPTURE_MODE_STOP, "mode 4301", 0},
        {0, 20 * 30, 10 * 30, CAPTURE_MODE_STOP, "mode 5031", 0},
        {0, 13 * 30, 10 * 30, CAPTURE_MODE_STOP, "mode 5032", 0},
        {0, 305, 300, CAPTURE_MODE_PAUSE, "mode 4298,mode 4905", 0},
        {1, 0, 4 * 25, CAPTURE_MODE_STOP, "mode 4296", 0},
        {1, 0, 4 * 25 - 1, CAPTURE_MODE_STOP, "mode 5030", 0},
        {1, 0, 125 * 25 - 1, CAPTURE_MODE_STOP, "mode 5029", 0},
    };
    for (const SearchCase& c : cases) {
        Fixture f(c.tv);
        // Must agree with the machine's TV system, because it decides how many frames the time
        // code counts to a second.
        f.graph->fps = c.tv == 1 ? 25 : 30;
        f.graph->mode = c.running;
        // The tape is placed on the target and then on the start only to have both packed by
        // ReadTimecode. No tick runs, so it does not move during the step.
        f.graph->position = c.to;
        const DWORD target = f.graph->ReadTimecode();
        f.graph->position = c.from;
        const DWORD current = f.graph->ReadTimecode();
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        EXPECT_EQ(f.timer.SearchTimecode(target, current), c.reached);
        EXPECT_EQ(f.graph->Calls(), c.modes);
    }
}

TEST(CaptureTimerSearch, ThreeMinutesAheadConvergesThroughEveryStepKind)
{
    Fixture f;
    f.Enter(CAPTURE_STATE_DECK_STOPPED);
    // 3 minutes are 5400 frames, above the 3750 (125 s) from which the search winds, so it has to
    // come down through each shorter distance band.
    f.AddSegment(TC(0, 3, 0, 0), TC(0, 3, 5, 0));
    // With the batch flag set, the start command searches for the segment's in point instead of
    // recording at once.
    f.timer.SetBatchFlag(TRUE);
    f.timer.SetCommand(CAPTURE_CMD_START_RECORDING);
    int ticks = 0;
    while (f.timer.GetState() != CAPTURE_STATE_SEGMENT_RECORDING && ++ticks < 5000) f.Tick();
    ASSERT_EQ(f.timer.GetState(), CAPTURE_STATE_SEGMENT_RECORDING);
    // One frame off is accepted, as the search itself counts that as arrived.
    EXPECT_LE(std::abs(f.graph->position - 180 * 30), 1);
    // The distinct modes put, in order.
    std::vector<std::string> order;
    // Keeps only transport calls, leaves out the pauses put between modes, and merges repeats,
    // since single steps come several in a row. The rfind with position 0 tests for a prefix.
    for (const std::string& c : f.graph->calls)
        if (c.rfind("mode", 0) == 0 && (order.empty() || order.back() != c) && c != "mode 4298") order.push_back(c);
    const std::vector<std::string> expected = {"mode 4300", "mode 5029", "mode 4296", "mode 5030", "mode 4304"};
    EXPECT_EQ(order, expected);
}

// ---- batch capture ------------------------------------------------------------------------------------

TEST(CaptureTimerBatch, ThreeSegmentsWithAnEmptyMiddleOneGiveTheFirstAndThirdFiles)
{
    Fixture f;
    f.Enter(CAPTURE_STATE_DECK_STOPPED);
    f.timer.SetOutput(CAPTURE_FORMAT_AVI, 0);
    f.timer.m_strPath = L"C:\\cap\\CAP.avi";
    f.AddSegment(TC(0, 0, 1, 0), TC(0, 0, 3, 15));
    // In and out points are equal, so there is nothing to record; the batch must report the
    // segment and go on.
    f.AddSegment(TC(0, 0, 5, 0), TC(0, 0, 5, 0));
    f.AddSegment(TC(0, 0, 4, 0), TC(0, 0, 6, 0));
    f.timer.SetBatchFlag(TRUE);
    f.timer.SetCommand(CAPTURE_CMD_START_RECORDING);
    // Ends when the owner hears that the batch is over; the guard only stops a run that never gets
    // there. The scripted graph has no recording that ends by itself, so the command for it is
    // given here as soon as a segment records.
    for (int guard = 0; guard < 2000 && f.owner.Received(UWM_AUTO_CAPTURE_END).empty(); ++guard) {
        f.Tick();
        // The graph reports the end of each timed recording.
        if (f.timer.GetState() == CAPTURE_STATE_SEGMENT_RECORDING) f.timer.SetCommand(CAPTURE_CMD_TIMED_STOPPED);
    }
    ASSERT_EQ(f.owner.Received(UWM_AUTO_CAPTURE_END).size(), 1u);
    EXPECT_EQ(f.timer.GetState(), CAPTURE_STATE_DECK_STOPPED);
    ASSERT_EQ(f.graph->timedFiles.size(), 2u);
    // The suffix is the segment's number in the list, not a count of files, so the skipped second
    // segment leaves a gap.
    EXPECT_EQ(f.graph->timedFiles[0], L"C:\\cap\\CAP_01.avi");
    EXPECT_EQ(f.graph->timedFiles[1], L"C:\\cap\\CAP_03.avi");
    // Times count from the start of the recording and not from the tape's time code, in units of
    // 100 ns.
    EXPECT_EQ(f.graph->timed[0].start, 0);
    EXPECT_EQ(f.graph->timed[0].stop, 25000000);  // 2 s and 15 of 30 frames
    EXPECT_EQ(f.graph->timed[1].stop, 20000000);
    EXPECT_EQ(f.graph->timed[1].quality, 0);
    // Exactly one message, naming segment 2 as counted from 1.
    ASSERT_EQ(Shown().size(), 1u);
    CString expected;
    expected.Format(IDS_CAPTURE_SEGMENT_INVALID, 2);
    EXPECT_EQ(Shown()[0], std::wstring(expected.GetString()));
}

TEST(CaptureTimerBatch, EmptyListLeavesTheDeckUntouched)
{
    Fixture f;
    f.Enter(CAPTURE_STATE_DECK_PAUSED);
    f.graph->mode = CAPTURE_MODE_PAUSE;
    // No segments were added, so the start command is dropped before any transport call, and a
    // paused deck stays paused.
    f.timer.SetBatchFlag(TRUE);
    f.timer.SetCommand(CAPTURE_CMD_START_RECORDING);
    f.Tick();
    EXPECT_EQ(f.graph->Calls(), "");
    EXPECT_EQ(f.timer.GetState(), CAPTURE_STATE_DECK_PAUSED);
    EXPECT_EQ(f.timer.GetCommand(), 0);
    EXPECT_EQ(f.graph->mode, CAPTURE_MODE_PAUSE);
}

TEST(CaptureTimerBatch, SearchThatCannotReachItsTargetGivesTheSegmentUp)
{
    struct Case {
        const char* what;
        long tapeEnd;
        bool moves;
        long runningMode;
        // Ticks allowed: the machine's own step limit for the case plus some slack, so the test
        // follows if the limit is changed.
        int bound;
    } cases[] = {
        // The in point lies beyond the end of the tape: the deck stops there.
        {"tape end", 60 * 30, true, CAPTURE_MODE_STOP, CCaptureTimer::kSearchEndSteps + 1000},
        // A deck whose time code stands still while it reports winding.
        {"no progress", 3600 * 30, false, CAPTURE_MODE_FF, CCaptureTimer::kSearchStallSteps + 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.Enter(CAPTURE_STATE_DECK_STOPPED);
        f.graph->tapeEnd = c.tapeEnd;
        f.graph->tapeMoves = c.moves;
        f.graph->mode = c.runningMode;
        // The in point is frame 3600, twice as far as the 1800 frames of the short tape in the
        // first case.
        f.AddSegment(TC(0, 2, 0, 0), TC(0, 2, 5, 0));
        f.timer.SetBatchFlag(TRUE);
        f.timer.SetCommand(CAPTURE_CMD_START_RECORDING);
        int ticks = 0;
        while (f.owner.Received(UWM_AUTO_CAPTURE_END).empty() && ++ticks < c.bound) f.Tick();
        // Giving up the only segment ends the batch: one end report, a stopped deck, no recording
        // begun and one message naming segment 1.
        EXPECT_EQ(f.owner.Received(UWM_AUTO_CAPTURE_END).size(), 1u);
        EXPECT_EQ(f.timer.GetState(), CAPTURE_STATE_DECK_STOPPED);
        EXPECT_FALSE(f.timer.IsSearching());
        EXPECT_TRUE(f.graph->timed.empty());
        ASSERT_EQ(Shown().size(), 1u);
        CString expected;
        expected.Format(IDS_CAPTURE_SEGMENT_INVALID, 1);
        EXPECT_EQ(Shown()[0], std::wstring(expected.GetString()));
    }
}

// ---- starts that fail -------------------------------------------------------------------------------

TEST(CaptureTimerStartFailure, EveryRecordingRowKeepsItsIdleStateAndTellsTheOwner)
{
    // Each case starts from an idle or searching row and gives the calls expected when the graph
    // refuses. A deck is set playing before the start and must be put back afterwards: 4297 for
    // one that was stopped, 4298 for one that was paused.
    struct Case {
        int state, command;
        int batch;
        const char* calls;
        int after;
    } cases[] = {
        {CAPTURE_STATE_CAMERA, CAPTURE_CMD_START_RECORDING, 0, "start C:\\cap\\CAP.mpg 1 2,show", 1},
        {CAPTURE_STATE_DECK_STOPPED, CAPTURE_CMD_START_RECORDING, 0,
         "mode 4296,start C:\\cap\\CAP.mpg 1 2,mode 4297,show", 3},
        {CAPTURE_STATE_DECK_PAUSED, CAPTURE_CMD_START_RECORDING, 0,
         "mode 4296,start C:\\cap\\CAP.mpg 1 2,mode 4298,show", 5},
        {CAPTURE_STATE_TUNER, CAPTURE_CMD_START_RECORDING, 0, "analog C:\\cap\\CAP.mpg,show", 10},
        {CAPTURE_STATE_LINE, CAPTURE_CMD_START_RECORDING, 0, "analog C:\\cap\\CAP.mpg,show", 12},
        {CAPTURE_STATE_SEARCHING, CAPTURE_CMD_SEARCH_REACHED, 1, "timed,mode 4297,hide", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.state));
        Fixture f;
        f.graph->tapeMoves = false;
        f.timer.SetOutput(CAPTURE_FORMAT_MPEG2, 2);
        f.timer.m_strPath = L"C:\\cap\\CAP.mpg";
        f.AddSegment(TC(0, 0, 1, 0), TC(0, 0, 2, 0));
        f.timer.SetBatchFlag(c.batch);
        // Set by hand, because the searching row is entered directly and not through the start of
        // a batch.
        f.timer.m_nSegmentCount = 1;
        f.Enter(c.state);
        // The poll compares the deck's mode with the row, so a paused row needs a paused deck.
        f.graph->mode = c.state == CAPTURE_STATE_DECK_PAUSED ? CAPTURE_MODE_PAUSE : CAPTURE_MODE_STOP;
        f.graph->startResult = FALSE;
        f.timer.SetCommand(c.command);
        f.Tick();
        EXPECT_EQ(f.graph->Calls(), c.calls);
        EXPECT_EQ(f.timer.GetState(), c.after);
        EXPECT_FALSE(f.timer.IsCaptureRunning());
        // Whatever the row, the owner gets one end report and the user one message.
        EXPECT_EQ(f.owner.Received(UWM_AUTO_CAPTURE_END).size(), 1u);
        CString expected;
        expected.LoadString(IDS_CAPTURE_START_FAILED);
        ASSERT_EQ(Shown().size(), 1u);
        EXPECT_EQ(Shown()[0], std::wstring(expected.GetString()));
        // The next tick is an idle one again.
        f.graph->calls.clear();
        // The failed start must leave no command behind that moves the machine on the next tick.
        f.Tick();
        EXPECT_EQ(f.timer.GetState(), c.after);
    }
}

// ---- set-up, names and the message box ----------------------------------------------------------------

TEST(CaptureTimerSetup, FileNamesFollowTheEncodeTypeAndTimesTheFrameRate)
{
    CSysSettings* settings = CSysSettings::GetInstance();
    // The settings object is shared by the process, so both values are put back after the loop.
    const int savedType = settings->m_nEncodeType, savedQuality = settings->m_nCaptureQuality;
    const struct {
        // Type 0 gives .avi and type 1 gives .mpg. Only the last extension is replaced, and a
        // leading dot does not count as one, so ".hidden" gets its extension added.
        int encodeType, quality;
        const wchar_t* name;
        const wchar_t* file;
        int format, usedQuality;
    } cases[] = {
        {0, 0, L"CAP2026_12_15", L"CAP2026_12_15.avi", 0, 0},
        {1, 2, L"a.b.avi", L"a.b.mpg", 1, 2},
        {0, 7, L"take.mpg", L"take.avi", 0, 1},  // a quality out of range reads as 1
        {1, 1, L".hidden", L".hidden.mpg", 1, 1},
    };
    for (const auto& c : cases) {
        settings->m_nEncodeType = c.encodeType;
        settings->m_nCaptureQuality = c.quality;
        Fixture f;
        f.timer.SetFileName(L"C:\\Capture\\", c.name);
        EXPECT_EQ(std::wstring(f.timer.GetFileName().GetString()), c.file);
        EXPECT_EQ(std::wstring(f.timer.GetPath().GetString()), std::wstring(L"C:\\Capture\\") + c.file);
        EXPECT_EQ(f.timer.GetOutputFormat(), c.format);
        EXPECT_EQ(f.timer.GetQuality(), c.usedQuality);
    }
    settings->m_nEncodeType = savedType;
    settings->m_nCaptureQuality = savedQuality;

    const struct {
        // 1 s and 15 of 30 frames make 15000000 units of 100 ns. 1:02:03 is 3723 s, and 24 of 25
        // frames add 9600000. One frame of 30 is cut down to 333333. A rate of 0 is refused.
        int h, m, s, f, rate;
        BOOL ok;
        REFERENCE_TIME time;
    } times[] = {{0, 0, 1, 15, 30, TRUE, 15000000},
                 {1, 2, 3, 24, 25, TRUE, 37230000000LL + 9600000},
                 {0, 0, 0, 1, 30, TRUE, 333333},
                 {0, 0, 1, 0, 0, FALSE, -1}};
    for (const auto& t : times) {
        // The starting value shows in the refused case that the output was not written.
        REFERENCE_TIME out = -1;
        EXPECT_EQ(CCaptureTimer::TimecodeToTime(t.h, t.m, t.s, t.f, t.rate, &out), t.ok);
        EXPECT_EQ(out, t.time);
    }

    TestTimer timer(new ScriptedGraph);
    // Without windows and a device list the set-up must be refused.
    EXPECT_FALSE(timer.Setup(nullptr, nullptr, TV_SYSTEM_NTSC, nullptr));
}

TEST(CaptureTimerSetup, StepsDoNotNestWhileTheMessageBoxIsUp)
{
    Fixture f;
    ASSERT_TRUE(f.timer.CreateEx(0, nullptr, L"", 0, 0, 0, 0, 0, nullptr, nullptr));
    f.Enter(CAPTURE_STATE_DECK_STOPPED);
    // In and out points are equal, so the batch start brings up the message on which this test
    // depends.
    f.AddSegment(TC(0, 0, 2, 0), TC(0, 0, 2, 0));
    f.timer.SetBatchFlag(TRUE);
    f.timer.SetCommand(CAPTURE_CMD_START_RECORDING);
    // Statics, because the shower below is a plain function pointer and its lambda cannot capture.
    static TestTimer* inner = nullptr;
    static std::string seenInside;
    inner = &f.timer;
    seenInside.clear();
    CCaptureTimer::SetMessageShower([](const wchar_t*, UINT) {
        const int before = inner->GetState();
        // The outer step is still inside the shower, so this tick has to return without acting.
        // "kept" means that the state did not change and the start command is still pending.
        inner->OnTimer(CaptureTimerId);  // a queued tick arrives while the box pumps
        seenInside = before == inner->GetState() && inner->GetCommand() == CAPTURE_CMD_START_RECORDING ? "kept"
                                                                                                    : "stepped";
        return IDOK;
    });
    f.Tick();
    EXPECT_EQ(seenInside, "kept");
    // A nested step could have worked through the batch a second time and reported its end twice.
    EXPECT_EQ(f.owner.Received(UWM_AUTO_CAPTURE_END).size(), 1u);
    // A tick on another timer does nothing either.
    f.owner.Clear();
    // The idle row would send PrevDraw for its own timer, so silence shows that the id was
    // checked.
    f.timer.OnTimer(CaptureTimerId + 1);
    EXPECT_TRUE(f.owner.Received(UWM_CAPTURE_PREV_DRAW).empty());
}

}  // namespace timertest

// Event sequences: the exports' own, the write engine's state changes, cancel rules, the
// write pause and the two registration forms.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "burnengine/api/callback.h"
#include "burnengine/api/handle.h"
#include "burnengine/api/qkapi.h"

namespace {

struct Event {
    WORD code;
    DWORD value;
    ULONG_PTR extra;
    bool operator==(const Event& o) const { return code == o.code && value == o.value && extra == o.extra; }
};

std::ostream& operator<<(std::ostream& os, const Event& e) {
    return os << "{" << e.code << ", " << std::hex << e.value << std::dec << ", " << e.extra << "}";
}

// Records every event; `answer` decides what event 5 returns.
struct Recorder {
    std::vector<Event> events;
    std::function<int(DWORD)> answer = [](DWORD) { return 0; };
    std::vector<ULONG_PTR> users;
};

int Record(WORD code, DWORD value, ULONG_PTR user, ULONG_PTR extra) {
    auto* r = reinterpret_cast<Recorder*>(user);
    r->events.push_back({code, value, extra});
    return code == QKEVENT_PROGRESS ? r->answer(value) : 0;
}

Recorder* g_stdRecorder = nullptr;
int RecordStd(WORD code, DWORD value, ULONG_PTR user, ULONG_PTR extra) {
    g_stdRecorder->users.push_back(user);
    g_stdRecorder->events.push_back({code, value, extra});
    return 0;
}

constexpr DWORD Status(WORD phase, WORD detail = 0) { return (static_cast<DWORD>(phase) << 16) | detail; }

class Events : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QKOpen(&handle_));
        ASSERT_TRUE(QKSetCallBackFunc(handle_, &Record, reinterpret_cast<ULONG_PTR>(&recorder_)));
    }
    void TearDown() override {
        SetWritePauseSleeper(nullptr);
        QKClose(handle_);
    }
    void State(INT32 state, int16_t track = 0, DWORD done = 0, DWORD total = 0, LPCSTR text = nullptr) {
        WriteEngineStatus s = {};
        s.state = state;
        s.currentTrack = track;
        s.trackBlocksDone = s.sessionBlocksDone = done;
        s.trackBlocks = s.sessionBlocks = total;
        s.text = text;
        EngineEvent(&s, handle_);
    }
    std::vector<Event> Take() {
        auto out = recorder_.events;
        recorder_.events.clear();
        return out;
    }
    QKLibHandle* handle_ = nullptr;
    Recorder recorder_;
};

TEST_F(Events, ExportSequencesBeforeAndAfterTheWork) {
    struct Case {
        QKOperation op;
        bool ok;
        std::vector<Event> expected;
    } cases[] = {
        {QKOperation::Write, true, {{1, 0, 0}, {7, 0, 0}, {3, 0, 0}, {5, 1000, 0}, {2, 0, 0}}},
        {QKOperation::Write, false, {{1, 0, 0}, {7, 0, 0}, {3, 0, 0}, {2, 0, 0}}},
        {QKOperation::Erase, true, {{1, 0, 0}, {7, 0, 0}, {3, 0, 0}, {8, Status(8), 0}, {5, 1000, 0}, {2, 0, 0}}},
        {QKOperation::Read, true, {{1, 0, 0}, {6, 0, 0}, {3, 0, 0}, {8, Status(9), 0}, {2, 0, 0}}},
        {QKOperation::CreateImage, true, {{1, 0, 0}, {6, 0, 0}, {3, 0, 0}, {2, 0, 0}}},
        {QKOperation::FileLayout, true, {{1, 0, 0}, {7, 0, 0}, {4, 0, 0}, {2, 0, 0}}},
    };
    for (const auto& c : cases) {
        NotifyOperationBegin(handle_, c.op);
        NotifyOperationEnd(handle_, c.op, c.ok);
        EXPECT_EQ(Take(), c.expected) << static_cast<int>(c.op);
    }
    // Nothing is sent without a callback.
    QKSetCallBackFunc(handle_, nullptr, 0);
    NotifyOperationBegin(handle_, QKOperation::Write);
    EXPECT_TRUE(recorder_.events.empty());
}

TEST_F(Events, TestThenWriteGivesBothPassesAndTheirCancelRules) {
    QKWriteParam params = {2, 0, 8, 0, 0, 0, 2};
    PrepareWriteProgress(handle_, &params, false);
    recorder_.answer = [](DWORD value) { return value == 500 ? 1 : 0; };

    State(ENGINE_SESSION_START);
    State(ENGINE_TRACK_START, 1);
    State(ENGINE_PROGRESS_A, 1, 50, 100);
    EXPECT_EQ(EngineStopQuery(ENGINE_PROGRESS_A, handle_), 1);  // a test-pass answer cancels
    handle_->cancelFlag = 0;
    State(ENGINE_PROGRESS_B, 1, 100, 100);
    State(ENGINE_SESSION_END);
    EXPECT_EQ(Take(), (std::vector<Event>{{7, 0, 0}, {8, Status(1, 37), 0}, {6, 0, 0}, {8, Status(2, 1), 0},
                                          {5, 500, 0}, {5, 1000, 0}, {7, 0, 0}, {8, Status(3), 0}}));

    State(ENGINE_SESSION_START);
    State(ENGINE_TRACK_START, 2);
    State(ENGINE_PROGRESS_A, 2, 50, 100);
    EXPECT_EQ(EngineStopQuery(ENGINE_PROGRESS_A, handle_), 0);  // ignored in the write pass
    State(ENGINE_PROGRESS_A, 2, 100, 100);
    State(ENGINE_SESSION_END);
    EXPECT_EQ(Take(), (std::vector<Event>{{7, 0, 0}, {8, Status(4, 37), 0}, {7, 0, 0}, {8, Status(5, 2), 0},
                                          {5, 500, 0}, {5, 1000, 0}, {7, 0, 0}, {8, Status(6), 0}}));
    EXPECT_EQ(handle_->passCount, 2u);

    // With cancelling enabled the write pass allows and honours it.
    QKSetCancelEnable(handle_, 1);
    PrepareWriteProgress(handle_, &params, false);
    handle_->passCount = 1;
    State(ENGINE_SESSION_START);
    State(ENGINE_TRACK_START, 1);
    State(ENGINE_PROGRESS_A, 1, 50, 100);
    EXPECT_EQ(EngineStopQuery(0, handle_), 1);
    auto events = Take();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[2], (Event{6, 0, 0}));
}

TEST_F(Events, TimeEstimates) {
    struct Case {
        DWORD speed;
        WORD estimate;
    } cases[] = {{2, 75}, {4, 150}, {8, 37}, {16, 25}, {32, 18}, {64, 15}, {128, 12}, {255, 150}};
    for (const auto& c : cases) EXPECT_EQ(SessionTimeEstimate(c.speed), c.estimate) << c.speed;

    QKWriteParam params = {1, 0, 16, 0, 0, 0, 2};
    PrepareWriteProgress(handle_, &params, true);  // track at once: no estimate
    State(ENGINE_SESSION_START);
    EXPECT_EQ(Take(), (std::vector<Event>{{7, 0, 0}, {8, Status(4, 0), 0}}));  // mode 1: write pass
    PrepareWriteProgress(handle_, &params, false);
    State(ENGINE_SESSION_START);
    EXPECT_EQ(Take(), (std::vector<Event>{{7, 0, 0}, {8, Status(4, 25), 0}}));
}

int g_sleeps = 0;
void CountSleep(DWORD) { ++g_sleeps; }

TEST_F(Events, WriteIntervalPausesAndReportsEachSecond) {
    SetWritePauseSleeper(&CountSleep);
    g_sleeps = 0;
    QKSetWriteInterval(handle_, 10, 3);
    QKWriteParam params = {1, 0, 8, 0, 0, 0, 2};
    PrepareWriteProgress(handle_, &params, false);
    State(ENGINE_SESSION_START);
    Take();
    State(ENGINE_PROGRESS_A, 1, 6, 100);  // below the amount: no pause
    EXPECT_EQ(g_sleeps, 0);
    State(ENGINE_PROGRESS_A, 1, 12, 100);  // 12 since the last pause: pause 3 s
    EXPECT_EQ(g_sleeps, 3);
    EXPECT_EQ(Take(), (std::vector<Event>{{5, 60, 0}, {5, 120, 0}, {5, 120, 0}, {5, 120, 0}, {5, 120, 0}}));
    EXPECT_EQ(handle_->writtenSincePause, 2u);

    // The client ends the pause early by answering non-zero; in the write pass without
    // cancel enable that does not cancel.
    recorder_.answer = [this](DWORD) { return recorder_.events.size() >= 2 ? 1 : 0; };
    State(ENGINE_PROGRESS_A, 1, 22, 100);
    EXPECT_EQ(g_sleeps, 4);
    EXPECT_EQ(Take().size(), 2u);
    EXPECT_EQ(handle_->cancelFlag, 0u);
}

TEST_F(Events, ImageBuildingVerifyAndRecoveryStates) {
    const char* file = "C:\\Data\\a.txt";
    State(ENGINE_IMAGE_FILE_A, 0, 0, 0, file);
    State(ENGINE_IMAGE_WRITE, 0, 1, 3, file);
    State(ENGINE_RECOVERY);
    recorder_.answer = [](DWORD) { return 1; };
    State(ENGINE_VERIFY_COMMAND, 4, 0, 0);
    EXPECT_EQ(handle_->cancelFlag, 1u);
    recorder_.answer = [](DWORD) { return 0; };
    State(ENGINE_VERIFY_READBACK, 4, 5, 10);
    EXPECT_EQ(handle_->cancelFlag, 0u);
    State(3);  // a state without events
    const auto text = reinterpret_cast<ULONG_PTR>(file);
    EXPECT_EQ(Take(), (std::vector<Event>{{7, 0, 0}, {8, Status(14), text}, {6, 0, 0}, {8, Status(15), text},
                                          {5, 330, 0}, {7, 0, 0}, {8, Status(7), 0}, {6, 0, 0},
                                          {8, Status(16, 4), 0}, {5, 1000, 0}, {6, 0, 0},
                                          {8, Status(17, 4), 0}, {5, 500, 0}}));
}

TEST_F(Events, ProgressMirrorWhileComposingVideoCD) {
    handle_->vcdComposing = 1;
    QKWriteParam params = {2, 0, 8, 0, 0, 0, 2};
    PrepareWriteProgress(handle_, &params, false);
    State(ENGINE_SESSION_START);
    EXPECT_EQ(handle_->mirrorPass, 0u);
    State(ENGINE_PROGRESS_A, 1, 25, 100);
    EXPECT_EQ(handle_->mirrorPercent, 250u);
    State(ENGINE_SESSION_END);
    EXPECT_EQ(handle_->mirrorPercent, 100u);
    EXPECT_EQ(handle_->mirrorPhase, 1u);
    State(ENGINE_SESSION_START);
    EXPECT_EQ(handle_->mirrorPass, 1u);
    EXPECT_EQ(handle_->mirrorPercent, 0u);
    State(ENGINE_VERIFY_READBACK, 1, 1, 2);
    EXPECT_EQ(handle_->mirrorPhase, 3u);
}

TEST_F(Events, FileEventsBecomeStatusPhases) {
    struct Case {
        int event;
        WORD phase;
    } cases[] = {{0, 11}, {2, 12}, {6, 10}, {10, 13}};
    for (const auto& c : cases) {
        EXPECT_EQ(FileEvent(c.event, 42, handle_), 0);
        EXPECT_EQ(Take(), (std::vector<Event>{{8, Status(c.phase), 42}})) << c.event;
    }
    EXPECT_EQ(FileEvent(1, 42, handle_), 0);
    EXPECT_TRUE(Take().empty());
}

TEST_F(Events, StandardFormGoesThroughTheAdapterUntilReplaced) {
    Recorder stdRecorder;
    g_stdRecorder = &stdRecorder;
    ASSERT_TRUE(QKSetCallBackFuncStd(handle_, &RecordStd, 77));
    SendEvent(handle_, QKEVENT_BEGIN, 0);
    ASSERT_EQ(stdRecorder.users.size(), 1u);
    EXPECT_EQ(stdRecorder.users[0], 77u);
    EXPECT_EQ(StdCallbackAdapter(QKEVENT_BEGIN, 0, 0, 0), 0);  // no handle: nothing called
    EXPECT_EQ(stdRecorder.users.size(), 1u);

    ASSERT_TRUE(QKSetCallBackFunc(handle_, &Record, reinterpret_cast<ULONG_PTR>(&recorder_)));
    SendEvent(handle_, QKEVENT_END, 0);
    EXPECT_EQ(stdRecorder.users.size(), 1u);
    EXPECT_EQ(Take(), (std::vector<Event>{{2, 0, 0}}));
    g_stdRecorder = nullptr;
}

}  // namespace

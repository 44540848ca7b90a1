// The recording date of DV frames: hand-made frames of both systems, frames of the simulated
// camcorder, and recording breaks found while a recording runs.
#include <cstring>

#include "app/capture/dv_grabber.h"
#include "app/capture/tests/capture_test_support.h"

using namespace captest;

namespace {

// Date and time packs (2025-03-14 09:26:53 unless given) at two offsets of a frame.
void PutPacks(std::vector<BYTE>& f, size_t date, size_t time, BYTE year = 0x25)
{
    const BYTE d[5] = {0x62, 0xFF, 0xC0 | 0x14, 0x03, year};
    const BYTE t[5] = {0x63, 0xFF, 0x80 | 0x53, 0x80 | 0x26, 0xC0 | 0x09};
    std::memcpy(&f[date], d, 5);
    std::memcpy(&f[time], t, 5);
}

std::string Text(const std::tm& t)
{
    char s[96];
    std::snprintf(s, sizeof(s), "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return s;
}

TEST(DvDate, HandMadeFramesOfBothSystems)
{
    enum Place { kSequence6, kAuxiliarySecondHalf, kSubcodeFirstHalf, kNone, kUnsetClock };
    struct Case {
        size_t size;
        Place place;
        BYTE year;
        const char* expected;  // nullptr: no date
    };
    const Case cases[] = {
        {120000, kSequence6, 0x25, "2025-03-14 09:26:53"},
        {144000, kSequence6, 0x25, "2025-03-14 09:26:53"},
        {120000, kSequence6, 0x24, "2024-03-14 09:26:53"},
        {144000, kSequence6, 0x68, "2068-03-14 09:26:53"},
        {120000, kSequence6, 0x69, "1969-03-14 09:26:53"},
        {120000, kSequence6, 0x99, "1999-03-14 09:26:53"},
        {144000, kSequence6, 0x00, "2000-03-14 09:26:53"},
        // Packs found elsewhere in the frame's second half, not in its first half.
        {144000, kAuxiliarySecondHalf, 0x25, "2025-03-14 09:26:53"},
        {120000, kAuxiliarySecondHalf, 0x25, "2025-03-14 09:26:53"},
        {144000, kSubcodeFirstHalf, 0x25, nullptr},
        {120000, kNone, 0x25, nullptr},
        // A camcorder whose clock was never set writes its packs with every digit 0xF.
        {120000, kUnsetClock, 0xFF, nullptr},
        {119999, kSequence6, 0x25, nullptr},  // not a whole frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " place " + std::to_string(c.place) + " year " + std::to_string(c.year));
        std::vector<BYTE> frame(std::max<size_t>(c.size, 120000), 0xFF);
        const size_t seq = 12000;
        const size_t lastSeq = (c.size >= 144000 ? 11 : 9) * seq;
        if (c.place == kSequence6) PutPacks(frame, 6 * seq + 118, 6 * seq + 126, c.year);
        if (c.place == kAuxiliarySecondHalf) PutPacks(frame, lastSeq + 243 + 10, lastSeq + 243 + 15, c.year);
        if (c.place == kSubcodeFirstHalf) PutPacks(frame, 5 * seq + 118, 5 * seq + 126, c.year);
        if (c.place == kUnsetClock) {
            frame[6 * seq + 118] = 0x62;
            frame[6 * seq + 126] = 0x63;
        }
        std::tm when{};
        const bool ok = DecodeDvRecordingDate(frame.data(), static_cast<long>(c.size), &when);
        EXPECT_EQ(ok, c.expected != nullptr);
        if (ok && c.expected) {
            EXPECT_EQ(Text(when), c.expected);
        }
        // The grabber refuses what cannot be decoded and hands the rest to the graph.
        CCaptureGraph graph;
        CGrabberCB grabber(&graph, c.size >= 144000);
        EXPECT_EQ(grabber.BufferCB(0, frame.data(), static_cast<long>(c.size)), ok ? S_OK : E_FAIL);
        EXPECT_EQ(graph.GetRecordingTime().tm_year, ok ? when.tm_year : 0);
    }
    CGrabberCB grabber(nullptr, FALSE);
    void* self = nullptr;
    EXPECT_EQ(grabber.QueryInterface(IID_ISampleGrabberCB, &self), S_OK);
    EXPECT_EQ(self, static_cast<ISampleGrabberCB*>(&grabber));
    EXPECT_EQ(grabber.QueryInterface(IID_IBaseFilter, &self), E_NOINTERFACE);
    EXPECT_EQ(grabber.SampleCB(0, nullptr), E_NOTIMPL);
}

// 2025-03-14 09:26:53 UTC as the simulated tape's date at its start.
constexpr DWORD kTapeStart = 1741944413;

std::tm Utc(int64_t when)
{
    std::time_t t = static_cast<std::time_t>(when);
    std::tm out{};
    gmtime_r(&t, &out);
    return out;
}

TEST(DvDate, SimulatedCamcorderFramesOfBothSystems)
{
    for (DWORD pal : {0u, 1u}) {
        SCOPED_TRACE(pal);
        Devices(2, 0, 0, pal);
        SetSimulation(L"SimulatedDVDate", kTapeStart);
        SetSimulationText(L"SimulatedDVBreaks", L"");
        GraphFixture f;
        ASSERT_EQ(f.graph.OpenFirstDevice(), 0);
        EXPECT_EQ(f.graph.GetTvSystem(), pal ? TV_SYSTEM_PAL : TV_SYSTEM_NTSC);
        ASSERT_TRUE(PumpUntil([&] { return f.graph.GetRecordingTime().tm_year != 0; }, 5000));
        const std::string got = Text(FromCaptureDateTime(f.graph.GetRecordingTime()));
        // The camera's clock runs from the tape start with the frames.
        EXPECT_GE(got, Text(Utc(kTapeStart)));
        EXPECT_LE(got, Text(Utc(kTapeStart + 3)));
    }
    SetSimulation(L"SimulatedDVDate", 0);
}

TEST(DvDate, ClockJumpDuringARecordingGivesOneChapter)
{
    Devices(1, 0, 0);
    SetSimulation(L"SimulatedDVDate", kTapeStart);
    // Two seconds into the tape the clock goes back six seconds from the frame before.
    SetSimulationText(L"SimulatedDVBreaks", L"60:-7");
    GraphFixture f;
    ASSERT_EQ(f.graph.OpenFirstDevice(), 0);
    ASSERT_TRUE(PumpUntil([&] { return f.graph.GetRecordingTime().tm_year != 0; }, 5000));
    f.graph.SetRecordingFlag(TRUE);
    ASSERT_TRUE(f.graph.SetTransportMode(CAPTURE_MODE_PLAY));
    EXPECT_TRUE(PumpUntil([&] { return f.owner.GetChapterCount() > 0; }, 8000));
    plat::gui::test::PumpFor(700);  // more frames after the break, none of them a break
    f.graph.SetTransportMode(CAPTURE_MODE_STOP);
    plat::gui::test::PumpFor(50);
    ASSERT_EQ(f.owner.GetChapterCount(), 1);
    EXPECT_EQ(f.window.Received(UWM_CAPTURE_NEW_CHAPTER).size(), 1u);
    const ChapterMark mark = f.owner.GetLastChapter();
    EXPECT_EQ(Text(FromCaptureDateTime(mark.when)), Text(Utc(kTapeStart + 2 - 7)));
    // Measured from the first frame of the recording, at the tape's start: about 00:00:02:00.
    CTimeCode tc;
    const int64_t frames = static_cast<int64_t>(tc.ToSixtieths(mark.dwTimeCode) / 2);
    EXPECT_NEAR(frames, 60, 4) << std::hex << mark.dwTimeCode;
    SetSimulation(L"SimulatedDVDate", 0);
    SetSimulationText(L"SimulatedDVBreaks", L"");
}

TEST(DvDate, StoppingWhileBreaksArriveFinishes)
{
    Devices(2, 0, 0);
    SetSimulation(L"SimulatedDVDate", kTapeStart);
    std::wstring breaks;
    for (int at = 4; at < 240; at += 4) breaks += std::to_wstring(at) + (at % 8 ? L":-10," : L":10,");
    SetSimulationText(L"SimulatedDVBreaks", breaks);
    GraphFixture f;
    ASSERT_EQ(f.graph.OpenFirstDevice(), 0);
    f.graph.SetRecordingFlag(TRUE);
    ASSERT_TRUE(PumpUntil([&] { return f.owner.GetChapterCount() >= 3; }, 8000));
    // The window's thread stops the graph while the streaming thread announces breaks.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(SUCCEEDED(f.graph.GetMediaControl()->Stop()));
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    plat::gui::test::PumpMessages();
    EXPECT_EQ(static_cast<int>(f.window.Received(UWM_CAPTURE_NEW_CHAPTER).size()), f.owner.GetChapterCount());
    SetSimulation(L"SimulatedDVDate", 0);
    SetSimulationText(L"SimulatedDVBreaks", L"");
}

}  // namespace

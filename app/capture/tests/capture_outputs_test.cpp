// The recording outputs: the MPEG-2 settings records written field by field, the transport
// stream's file name, and starts on the simulated devices that fail for want of an outside
// filter or a fitting path and leave the preview running without a recording.
#include <cstring>
#include <filesystem>

#include "app/capture/capture_timer.h"
#include "app/capture/tests/capture_test_support.h"
#include "app/frame/sys_settings.h"
#include "app/resources/resource_ids.h"

namespace outputtest {

using namespace captest;

// Fills each record with a marker pattern, lets the writers run, then checks two things: the
// listed offsets hold their values, and the other checked bytes still match the snapshot taken
// before. A writer that cleared or filled the whole record would pass the first check and fail the
// second.
TEST(CaptureOutputs, SettingsRecordsGetOnlyTheirListedMembers)
{
    struct Case {
        int quality;
        double bitRate;  // 0: the default stays
        int audioIndex;  // -1: the default stays
    } cases[] = {{0, 8000000.0, 13}, {1, 6000000.0, 11}, {2, 4500000.0, 8}, {3, 0, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quality);
        Mpeg2VideoSettings video;
        Mpeg2AudioSettings audio;
        Mpeg2MuxSettings mux;
        // With 0xAA in each byte, even a stray write of 0 shows up as a change; a zeroed record
        // would hide it.
        std::memset(&video, 0xAA, sizeof(video));
        std::memset(&audio, 0xAA, sizeof(audio));
        std::memset(&mux, 0xAA, sizeof(mux));
        const Mpeg2VideoSettings videoBefore = video;
        const Mpeg2AudioSettings audioBefore = audio;
        const Mpeg2MuxSettings muxBefore = mux;
        WriteCaptureVideoSettings(video, c.quality, 720, 576);
        WriteCaptureAudioSettings(audio, c.quality);
        WriteCaptureMuxSettings(mux);

        // Pairs of byte offset and expected 32-bit value. The entries at 408 and 412 are the 720
        // and 576 passed to the writer above.
        const std::pair<unsigned, int32_t> videoInts[] = {{0, 4},   {20, 1},  {28, 0},   {40, 32},  {88, 1},
                                                          {96, 1},  {100, 1}, {408, 720}, {412, 576}, {440, 0},
                                                          {544, 0}};
        // Marks the bytes that may differ from the snapshot; an int at offset 20 marks 20 to 23.
        std::vector<bool> written(sizeof(video), false);
        for (auto [offset, value] : videoInts) {
            EXPECT_EQ(Mpeg2SettingsInt(video.bytes, offset), value) << offset;
            for (unsigned k = 0; k < 4; ++k) written[offset + k] = true;
        }
        // A one-byte field: 813 to 815 stay unmarked, so writing a whole int here would fail the
        // sweep below.
        EXPECT_EQ(video.bytes[812], 0);
        written[812] = true;
        // For quality 3 the bytes 64 to 71 stay unmarked, so the sweep then demands that the bit
        // rate was left alone.
        if (c.bitRate > 0) {
            EXPECT_EQ(Mpeg2SettingsDouble(video.bytes, 64), c.bitRate);
            for (unsigned k = 0; k < 8; ++k) written[64 + k] = true;
        }
        for (size_t i = 0; i < sizeof(video); ++i)
            if (!written[i]) { EXPECT_EQ(video.bytes[i], videoBefore.bytes[i]) << "video byte " << i; }

        EXPECT_EQ(Mpeg2SettingsInt(audio.bytes, 0), 0);
        EXPECT_EQ(Mpeg2SettingsInt(audio.bytes, 4), 2);
        EXPECT_EQ(Mpeg2SettingsInt(audio.bytes, 24), 0);
        // An index of -1 means the writer must not touch the field, so the raw bytes are compared
        // with the snapshot.
        if (c.audioIndex >= 0)
            EXPECT_EQ(Mpeg2SettingsInt(audio.bytes, 12), c.audioIndex);
        else
            EXPECT_EQ(std::memcmp(audio.bytes + 12, audioBefore.bytes + 12, 4), 0);
        // The words between the written ones; with offsets 0, 4, 12 and 24 above, this covers
        // bytes 0 to 35.
        for (unsigned i : {8u, 16u, 20u, 28u, 32u}) EXPECT_EQ(std::memcmp(audio.bytes + i, audioBefore.bytes + i, 4), 0);

        EXPECT_EQ(Mpeg2SettingsInt(mux.bytes, 44), 4);
        EXPECT_EQ(Mpeg2SettingsInt(mux.bytes, 72), 1);
        // Skips the two written ints, bytes 44 to 47 and 72 to 75.
        for (size_t i = 0; i < sizeof(mux); ++i)
            if ((i < 44 || i >= 48) && (i < 72 || i >= 76)) { EXPECT_EQ(mux.bytes[i], muxBefore.bytes[i]) << i; }
    }
}

TEST(CaptureOutputs, TransportStreamFileNames)
{
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"C:\\Capture\\CAP2026_12_15", L"C:\\Capture\\CAP2026_12_15"},  // no dot: unchanged
        {L"C:\\Capture\\take.one.avi", L"C:\\Capture\\take.one.m2t"},    // only the last dot
        {L"C:\\Capture\\CAP.mpg", L"C:\\Capture\\CAP.m2t"},
        {L".avi", L".avi"},  // a dot at the first character is no extension
        {L"", L""},
    };
    for (auto [path, expected] : cases)
        EXPECT_EQ(std::wstring(CCaptureGraph::TsFileName(path).GetString()), expected) << path;
}

// A simulated device opened in a graph as the state machine opens it.
struct OpenedGraph : GraphFixture {
    // The simulated devices must be configured before construction, because the list is read here
    // and OpenFirstDevice works from it. The base constructor has already run Init. EXPECT is used
    // since ASSERT returns from the function, which a constructor does not allow.
    OpenedGraph()
    {
        graph.ListAllDevices();
        EXPECT_EQ(graph.OpenFirstDevice(), 0);
    }
    bool Running()
    {
        // Starts as stopped, so a missing media control or a failed query counts as not running.
        // GetState waits up to 1000 ms for a transition still under way.
        OAFilterState state = State_Stopped;
        return graph.GetMediaControl() && SUCCEEDED(graph.GetMediaControl()->GetState(1000, &state)) &&
               state == State_Running;
    }
    // The filters in the graph besides the device's own graph.
    int FilterCount()
    {
        IEnumFilters* filters = nullptr;
        int n = 0;
        if (SUCCEEDED(graph.GetFilterGraph()->EnumFilters(&filters))) {
            IBaseFilter* f = nullptr;
            // Next hands out a counted reference with each filter, so each one is released after
            // counting, and the enumerator after the loop. A failed enumeration gives 0.
            while (filters->Next(1, &f, nullptr) == S_OK) {
                ++n;
                f->Release();
            }
            filters->Release();
        }
        return n;
    }
};

std::wstring TestPath(const char* name)
{
    // Needs DVDSUITE_TEST_ROOT in the environment. An empty name gives the root with a trailing
    // slash, which serves as a folder. Widening character by character suits ASCII paths.
    const std::string native = std::string(std::getenv("DVDSUITE_TEST_ROOT")) + "/" + name;
    return std::wstring(native.begin(), native.end());
}

// Takes the filter count after opening and compares it after each refused start, so a start that
// fails halfway must take out whatever it had added.
TEST(CaptureOutputs, StartsThatCannotWriteAFileAnswerFalseAndKeepThePreview)
{
    struct Case {
        const char* what;
        DWORD dv, hdv;
        // The simulation value that removes an outside filter; null when the filters are present
        // and only the path's extension is at odds with the format.
        const wchar_t* missing;
        const char* file;
        int format;
    } cases[] = {
        {"no MPEG-2 encoder", 1, 0, L"MissingMpeg2Encoder", "enc.mpg", CAPTURE_FORMAT_MPEG2},
        {"no transport-stream writer", 0, 1, L"MissingTsWriter", "hdv.m2t", CAPTURE_FORMAT_AVI},
        {"path of the other format", 1, 0, nullptr, "wrong.avi", CAPTURE_FORMAT_MPEG2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written before the graph exists, because OpenedGraph lists and opens the devices in its
        // constructor.
        Devices(c.dv, c.hdv, 0);
        if (c.missing) SetSimulation(c.missing, 1);
        {
            // The inner scope tears the graph down before the simulation value is put back.
            OpenedGraph f;
            const int filters = f.FilterCount();
            const std::wstring path = TestPath(c.file);
            // Removes a leftover of an earlier run, so that the existence check below speaks of
            // this start alone.
            std::filesystem::remove(std::filesystem::path(std::string(path.begin(), path.end())));
            EXPECT_FALSE(f.graph.StartCapture(path.c_str(), c.format, 0));
            EXPECT_FALSE(f.graph.IsRecording());
            EXPECT_EQ(f.FilterCount(), filters);
            EXPECT_EQ(f.graph.m_pOutputFilter, nullptr);
            EXPECT_EQ(f.graph.m_pFileSink, nullptr);
            // The DV preview runs again; an HDV graph has no preview and runs all the same.
            EXPECT_TRUE(f.Running());
            EXPECT_FALSE(std::filesystem::exists(std::string(path.begin(), path.end())));
            // A timed recording refuses as well.
            const CaptureRequest request{path.c_str(), c.format, 0, 0, 10000000};
            // Runs on the same graph right after the first refusal, so it also shows that the
            // count stays level over repeated attempts.
            EXPECT_FALSE(f.graph.StartTimedCapture(request));
            EXPECT_EQ(f.FilterCount(), filters);
        }
        // The value is stored in the registry and would otherwise carry over into later tests.
        if (c.missing) SetSimulation(c.missing, 0);
    }
}

TEST(CaptureOutputs, Mpeg2OutputWritesTheQualityIntoTheEncodersRecords)
{
    Devices(1, 0, 0);
    // Two qualities with different rates (8000000 and 4500000 in the first test), so a start that
    // ignored its quality argument would fail one round.
    for (int quality : {0, 2}) {
        OpenedGraph f;
        const std::wstring path = TestPath("settings.mpg");
        // Must abort on failure: the lines below dereference the output filter.
        ASSERT_TRUE(f.graph.StartCapture(path.c_str(), CAPTURE_FORMAT_MPEG2, quality));
        EXPECT_TRUE(f.graph.IsRecording());
        EXPECT_EQ(Mpeg2SettingsDouble(f.graph.m_videoSettings.bytes, MPEG2_VIDEO_BIT_RATE_OFFSET),
                  CaptureVideoBitRate(quality));
        EXPECT_EQ(Mpeg2SettingsInt(f.graph.m_videoSettings.bytes, MPEG2_VIDEO_WIDTH_OFFSET), 720);
        EXPECT_EQ(Mpeg2SettingsInt(f.graph.m_videoSettings.bytes, MPEG2_VIDEO_HEIGHT_OFFSET), 480);
        EXPECT_EQ(Mpeg2SettingsInt(f.graph.m_audioSettings.bytes, MPEG2_AUDIO_BIT_RATE_OFFSET),
                  CaptureAudioRateIndex(quality));
        EXPECT_EQ(Mpeg2SettingsInt(f.graph.m_muxSettings.bytes, 44), 4);
        // The encoder holds what was set.
        IMpeg2AudioSettings* audio = nullptr;
        // Shows that the output filter offers the audio settings interface. The reference gained
        // is released before StopCapture drops the filter.
        ASSERT_EQ(f.graph.m_pOutputFilter->QueryInterface(IID_IMpeg2AudioSettings, reinterpret_cast<void**>(&audio)),
                  S_OK);
        audio->Release();
        EXPECT_TRUE(f.graph.StopCapture());
        EXPECT_FALSE(f.graph.IsRecording());
        EXPECT_EQ(f.graph.m_pOutputFilter, nullptr);
        EXPECT_TRUE(f.Running());
        // A teardown, which resets the members, zeroes the records.
        f.graph.Teardown();
        // Zeroed bytes read back as the double 0.0. The fixture's destructor tears the same graph
        // down a second time.
        EXPECT_EQ(Mpeg2SettingsDouble(f.graph.m_videoSettings.bytes, MPEG2_VIDEO_BIT_RATE_OFFSET), 0.0);
    }
    // A graph that was never initialised has no output to remove: -1 from one call and FALSE from
    // the other, without a crash.
    CCaptureGraph bare;
    EXPECT_EQ(bare.RemoveOutput(), -1);
    EXPECT_FALSE(bare.StopCapture());
}

int g_shown = 0;
// Answers OK at once, so no box waits for a user. The count is a global because the shower is a
// plain function without context.
int CountMessage(const wchar_t*, UINT)
{
    ++g_shown;
    return IDOK;
}

TEST(CaptureOutputs, MachineReportsAMissingEncoderAndStaysIdle)
{
    Devices(2, 0, 0);  // a camera
    SetSimulation(L"MissingMpeg2Encoder", 1);
    {
        Recorder owner;
        CCaptureDeviceList list;
        // Frees the list's entries on each way out, including a failed ASSERT. Being declared
        // before the timer, it is destroyed after it.
        struct ListOwner {
            CCaptureDeviceList& list;
            ~ListOwner() { ClearCaptureDeviceList(&list); }
        } listOwner{list};
        CCaptureTimer timer;
        const auto previous = CCaptureTimer::SetMessageShower(&CountMessage);
        g_shown = 0;
        ASSERT_TRUE(timer.Setup(owner.hwnd(), owner.hwnd(), TV_SYSTEM_NTSC, &list));
        // The machine needs some ticks to list and open the device; 50 is only the point of giving
        // up.
        for (int i = 0; i < 50 && timer.GetState() != CAPTURE_STATE_CAMERA; ++i) timer.OnTimer(CaptureTimerId);
        ASSERT_EQ(timer.GetState(), CAPTURE_STATE_CAMERA);
        CSysSettings* settings = CSysSettings::GetInstance();
        // The settings object is shared by the process. The type is needed only while SetFileName
        // runs, so it is put back right after, before the recording starts.
        const int savedType = settings->m_nEncodeType;
        settings->m_nEncodeType = 1;
        timer.SetFileName(CString(TestPath("").c_str()), L"CAPmissing");
        settings->m_nEncodeType = savedType;
        ASSERT_EQ(timer.GetOutputFormat(), CAPTURE_FORMAT_MPEG2);
        // Only stores the command; the OnTimer call below carries it out. The owner is cleared in
        // between so that the counts cover that tick alone.
        timer.SetCommand(CAPTURE_CMD_START_RECORDING);
        owner.Clear();
        timer.OnTimer(CaptureTimerId);
        EXPECT_EQ(timer.GetState(), CAPTURE_STATE_CAMERA);
        EXPECT_FALSE(timer.IsCaptureRunning());
        EXPECT_EQ(g_shown, 1);
        EXPECT_EQ(owner.Received(UWM_AUTO_CAPTURE_END).size(), 1u);
        // An idle tick afterwards must not retry the start or leave the camera row.
        timer.OnTimer(CaptureTimerId);
        EXPECT_EQ(timer.GetState(), CAPTURE_STATE_CAMERA);
        CCaptureTimer::SetMessageShower(previous);
        timer.StopAll();
        timer.GetGraph()->Teardown();
    }
    SetSimulation(L"MissingMpeg2Encoder", 0);
}

}  // namespace outputtest

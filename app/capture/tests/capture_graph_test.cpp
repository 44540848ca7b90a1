// The capture graph on the simulated devices: listing, classification and opening, the
// graph's events, the capture path check and the DV tape transport.
#include <filesystem>

#include "app/capture/crossbar.h"
#include "app/capture/dshow_util.h"
#include "app/capture/tests/capture_test_support.h"

using namespace captest;

namespace {

// The error_code overloads keep a missing directory from throwing. Existence is tested first
// because is_empty also returns false on error, which would otherwise read as devices being
// present.
bool RealVideoDevices()
{
    std::error_code ec;
    return std::filesystem::exists("/sys/class/video4linux", ec) &&
           !std::filesystem::is_empty("/sys/class/video4linux", ec);
}

// Describes the listed entries in list order, keeping only those with "sim#" in the device path,
// so that real hardware on the machine does not disturb the comparisons.
std::vector<std::wstring> Entries(const CCaptureDeviceList& list)
{
    std::vector<std::wstring> out;
    for (INT_PTR i = 0; i < list.GetSize(); ++i)
        if (std::wstring(list[i]->szDevicePath).find(L"sim#") != std::wstring::npos)
            out.push_back(Describe(*list[i]));
    return out;
}

// The fields run name, input, path, source kind, route. A route of -1 marks a device reached
// without the crossbar.
const std::wstring kDv = std::wstring(PLAT_SIMULATED_DV_NAME) + L"|" + PLAT_SIMULATED_DV_NAME + L"|" +
                         PLAT_SIMULATED_DV_PATH + L"|1|-1";
// The route is needed to tell entries apart: the card has two "Video Composite" connectors, at
// routes 1 and 3.
std::wstring TunerEntry(const wchar_t* connector, int route)
{
    return std::wstring(PLAT_SIMULATED_TUNER_NAME) + L"|" + connector + L"|" + PLAT_SIMULATED_TUNER_PATH + L"|2|" +
           std::to_wstring(route);
}

TEST(CaptureGraph, CapturePathCheck)
{
    struct Case {
        int format;
        bool hdv;
        const wchar_t* path;
        BOOL ok;
    };
    // Format 0 wants AVI and format 1 wants MPG, in all upper or all lower case, so ".Avi" fails.
    // The match is a search for the text rather than a test of the ending: a folder named x.avi is
    // enough, while ".mpeg" fails because it does not contain ".mpg". An HDV source accepts .m2t
    // even with format 0. Empty and null paths are refused.
    const Case cases[] = {
        {0, false, L"C:\\Capture\\Holiday.AVI", TRUE},
        {0, false, L"C:\\Capture\\Holiday.avi", TRUE},
        {0, false, L"C:\\Capture\\Holiday.Avi", FALSE},
        {0, false, L"C:\\x.avi\\Holiday.mpg", TRUE},  // anywhere in the path
        {1, false, L"C:\\Capture\\Holiday.mpeg", FALSE},
        {1, false, L"C:\\Capture\\Holiday.MPG", TRUE},
        {1, false, L"C:\\Capture\\Holiday.avi", FALSE},
        {0, true, L"C:\\Capture\\Holiday.m2t", TRUE},
        {1, true, L"", FALSE},
        {0, false, nullptr, FALSE},
    };
    for (const Case& c : cases) {
        CCaptureGraph graph;
        graph.SetOutputFormat(c.format, 0);
        graph.m_nSourceKind = c.hdv ? CAPTURE_SOURCE_HDV : CAPTURE_SOURCE_DV;
        EXPECT_EQ(graph.IsCapturePath(c.path), c.ok) << (c.path ? c.path : L"(null)") << " " << c.format;
    }
}

TEST(CaptureGraph, ListsEveryKindOfDeviceAndOnlyDvForTheDvList)
{
    // The arguments are the DV, HDV and tuner settings in that order, with an optional fourth that
    // selects PAL.
    Devices(1, 1, 1);
    {
        // The inner scope ends this fixture before the simulated devices are changed further down.
        GraphFixture f;
        EXPECT_FALSE(f.graph.SetDeviceList(nullptr));
        f.graph.ListAllDevices();
        EXPECT_TRUE(f.graph.IsListReady());
        // The tuner card gives one entry per video connector through both crossbars (never
        // its audio inputs); a DV device is used directly. The HDV camcorder offers no
        // interleaved or video stream configuration, so the full listing leaves it out (it
        // is still opened as the first device).
        EXPECT_EQ(Entries(f.list), (std::vector<std::wstring>{kDv, TunerEntry(L"Video Tuner", 0),
                                                               TunerEntry(L"Video Composite", 1),
                                                               TunerEntry(L"Video SVideo", 2),
                                                               TunerEntry(L"Video Composite", 3)}));
        EXPECT_EQ(f.window.Received(UWM_DEVICE_SEARCH_START).size(), 1u);
        ASSERT_EQ(f.window.Received(UWM_SET_DEVICE_MESSAGE).size(), 1u);
        // The message carries the address of the fixture's own list, so the window reads the same
        // object that the graph fills.
        EXPECT_EQ(f.window.Received(UWM_SET_DEVICE_MESSAGE)[0].wParam, reinterpret_cast<WPARAM>(&f.list));
        // The listing left nothing of the analog devices in the graph.
        IEnumFilters* filters = nullptr;
        IBaseFilter* any = nullptr;
        ASSERT_EQ(f.graph.GetFilterGraph()->EnumFilters(&filters), S_OK);
        // With no filters left, Next returns something other than S_OK. The release after it
        // covers the failing case, where a filter did come back with a reference.
        EXPECT_NE(filters->Next(1, &any, nullptr), S_OK);
        SafeRelease(any);
        filters->Release();
        // Listing again refills the list rather than adding to it.
        f.graph.ListDvDevices();
        EXPECT_EQ(Entries(f.list), (std::vector<std::wstring>{kDv}));
    }
    // What follows expects an empty listing, which cannot hold when the machine has video devices
    // of its own. The checks above have already run by then.
    if (RealVideoDevices()) GTEST_SKIP() << "video devices of this machine are listed too";
    Devices(0, 0, 0);
    GraphFixture f;
    // With nothing to list, both calls return -1, the list is not marked ready and the window gets
    // no list message.
    EXPECT_EQ(f.graph.ListAllDevices(), -1);
    EXPECT_EQ(f.graph.ListDvDevices(), -1);
    EXPECT_FALSE(f.graph.IsListReady());
    EXPECT_TRUE(f.window.Received(UWM_SET_DEVICE_MESSAGE).empty());
    EXPECT_EQ(f.graph.OpenFirstDevice(), -1);
}

TEST(CaptureGraph, OpensEachSimulatedDevice)
{
    struct Case {
        DWORD dv, hdv, tuner, pal;
        int kind;
        int tvSystem;
        const wchar_t* input;
        int route;
        int deviceMode;
        bool preview;
    };
    // A dv value of 2 is opened as DV just like 1. The digital sources have no route (-1) and give
    // device mode 4, while the tuner input at route 0 gives 3. HDV is the only case without a
    // preview.
    const Case cases[] = {
        {1, 0, 0, 0, CAPTURE_SOURCE_DV, TV_SYSTEM_NTSC, PLAT_SIMULATED_DV_NAME, -1, 4, true},
        {2, 0, 0, 1, CAPTURE_SOURCE_DV, TV_SYSTEM_PAL, PLAT_SIMULATED_DV_NAME, -1, 4, true},
        {0, 1, 0, 0, CAPTURE_SOURCE_HDV, TV_SYSTEM_NTSC, PLAT_SIMULATED_HDV_NAME, -1, 4, false},
        {0, 0, 1, 0, CAPTURE_SOURCE_ANALOG, TV_SYSTEM_NTSC, L"Video Tuner", 0, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Devices(c.dv, c.hdv, c.tuner, c.pal);
        GraphFixture f;
        std::wstring current;
        // The entry is turned into text while the message is being handled, so the test keeps no
        // reference to it.
        f.window.onCurrentDevice = [&](const CaptureDeviceEntry& e) { current = Describe(e); };
        f.graph.ListAllDevices();
        ASSERT_EQ(f.graph.OpenFirstDevice(), 0);
        EXPECT_TRUE(f.graph.IsDeviceOpened());
        EXPECT_EQ(f.graph.GetSourceKind(), c.kind);
        EXPECT_EQ(f.graph.GetTvSystem(), c.tvSystem);
        EXPECT_EQ(f.owner.m_nDeviceMode, c.deviceMode);
        ASSERT_EQ(f.window.Received(UWM_CURRENT_DEVICE_MESSAGE).size(), 1u);
        EXPECT_EQ(f.window.Received(UWM_CURRENT_DEVICE_MESSAGE)[0].lParam, c.tvSystem);
        const wchar_t* name = c.kind == CAPTURE_SOURCE_DV    ? PLAT_SIMULATED_DV_NAME
                              : c.kind == CAPTURE_SOURCE_HDV ? PLAT_SIMULATED_HDV_NAME
                                                             : PLAT_SIMULATED_TUNER_NAME;
        const wchar_t* path = c.kind == CAPTURE_SOURCE_DV    ? PLAT_SIMULATED_DV_PATH
                              : c.kind == CAPTURE_SOURCE_HDV ? PLAT_SIMULATED_HDV_PATH
                                                             : PLAT_SIMULATED_TUNER_PATH;
        EXPECT_EQ(current, std::wstring(name) + L"|" + c.input + L"|" + path + L"|" + std::to_wstring(c.kind) +
                               L"|" + std::to_wstring(c.route));
        // The live picture runs for DV and analog sources; an HDV source shows none.
        EXPECT_EQ(f.graph.m_pVideoPreviewPin != nullptr, c.preview);
        // The capture pin is required for every source, including HDV, which has no preview pin.
        EXPECT_NE(f.graph.m_pVideoCapturePin, nullptr);
        OAFilterState state = State_Stopped;
        f.graph.GetMediaControl()->GetState(100, &state);
        EXPECT_EQ(state, c.preview ? State_Running : State_Stopped);
        EXPECT_EQ(f.graph.ShowVideo(0), TRUE);
        // The count covers opening as well as ShowVideo, so the two together must send exactly one
        // message.
        EXPECT_EQ(f.window.Received(UWM_VIDEO_BACK_GROUND).size(), 1u);
    }
}

TEST(CaptureGraph, OpensAChosenEntryAndRejectsAPathInOtherLetterCase)
{
    Devices(1, 0, 1);
    GraphFixture f;
    f.graph.ListAllDevices();
    // One DV entry and four tuner connectors. The DV entry comes first, so index 3 is the tuner
    // connector with route 2.
    ASSERT_EQ(Entries(f.list).size(), 5u);
    CaptureDeviceEntry entry = *f.list[3];  // S-Video of the tuner card
    // A copy is altered, leaving the list entry intact for the real opening below. Only one letter
    // of the path differs, so the refusal shows that paths are compared with case.
    CaptureDeviceEntry wrongCase = entry;
    wrongCase.szDevicePath[4] = L'S';  // "sim" as "Sim"
    EXPECT_FALSE(f.graph.OpenDevice(&wrongCase));
    ASSERT_TRUE(f.graph.OpenDevice(f.list[3]));  // an entry of the list it refreshes
    EXPECT_EQ(f.graph.GetSourceKind(), CAPTURE_SOURCE_ANALOG);
    EXPECT_EQ(f.owner.m_nDeviceMode, 2);
    EXPECT_EQ(f.graph.GetCrossbarRouter()->GetCurrentRoute(), 2);
    const auto current = f.window.Received(UWM_CURRENT_DEVICE_MESSAGE);
    // One message in total, so the refused attempt announced no device.
    ASSERT_EQ(current.size(), 1u);
    EXPECT_EQ(current[0].lParam, TV_SYSTEM_NTSC);
}

TEST(CaptureGraph, LostDeviceIsReportedOnlyWhileAnAnalogRecordingRuns)
{
    // Both states see the same unplugging and the graph notification; only a state above 10 also
    // gets the lost-device message.
    for (int state : {10, 12}) {
        SCOPED_TRACE(state);
        Devices(0, 0, 1);
        GraphFixture f;
        f.graph.ListAllDevices();
        ASSERT_EQ(f.graph.OpenFirstDevice(), 0);
        f.owner.m_nState = state;
        plat::media::SetCaptureDevicePlugged(PLAT_SIMULATED_TUNER_PATH, false);
        PumpUntil([&] { return !f.window.Received(UWM_CAPTURE_FILTER_GRAPH_NOTIFY).empty(); }, 5000);
        // Pumping a little longer gives a wrongly sent lost-device message time to arrive, so that
        // the zero expected for state 10 means something.
        plat::gui::test::PumpFor(100);
        // The card is plugged back in before the next ASSERT, so a failure there cannot leave it
        // unplugged.
        plat::media::SetCaptureDevicePlugged(PLAT_SIMULATED_TUNER_PATH, true);
        EXPECT_FALSE(f.window.Received(UWM_CAPTURE_FILTER_GRAPH_NOTIFY).empty());
        EXPECT_EQ(f.window.Received(UWM_CAPTURE_DEVICE_LOST).size(), state > 10 ? 1u : 0u);
        // The re-check lists the devices again once the card is back.
        ASSERT_TRUE(f.graph.RecheckDevices());
        ASSERT_EQ(f.window.Received(UWM_CHECK_DEVICE_MESSAGE).size(), 1u);
        // The re-check fills a list of its own with one entry for the whole card, named after the
        // card and with route -1, not one entry per connector.
        EXPECT_EQ(Entries(*f.graph.GetCheckList()),
                  (std::vector<std::wstring>{std::wstring(PLAT_SIMULATED_TUNER_NAME) + L"|" +
                                             PLAT_SIMULATED_TUNER_NAME + L"|" + PLAT_SIMULATED_TUNER_PATH + L"|1|-1"}));
    }
}

TEST(CaptureGraph, DeckIsDrivenAndACameraRefusesEveryMode)
{
    Devices(1, 0, 0);
    {
        GraphFixture f;
        ASSERT_EQ(f.graph.OpenFirstDevice(), 0);
        int type = -1;
        ASSERT_TRUE(f.graph.GetDeviceType(&type));
        EXPECT_EQ(type, CAPTURE_DEVICE_DECK);
        CTimeCode tc;
        // Halving sixtieths gives thirtieths of a second, the frame unit for the comparisons
        // below.
        auto frames = [&] { return tc.ToSixtieths(f.graph.ReadTimecode()) / 2; };
        EXPECT_EQ(f.graph.ReadTimecode(), 0u);
        ASSERT_TRUE(f.graph.SetTransportMode(CAPTURE_MODE_PLAY));
        EXPECT_EQ(f.graph.GetTransportMode(), CAPTURE_MODE_PLAY);
        // 400 ms of play is about 12 frames at 30 a second; the range of 6 to 30 leaves room for
        // uneven timing. The tape is paused before reading so that the position holds still.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        ASSERT_TRUE(f.graph.SetTransportMode(CAPTURE_MODE_PAUSE));
        const uint64_t played = frames();
        EXPECT_GE(played, 6u);
        EXPECT_LE(played, 30u);
        ASSERT_TRUE(f.graph.SetTransportMode(CAPTURE_MODE_FF));
        // Playing for 200 ms would advance about 6 frames, so a gain of more than 60 shows that
        // the tape was really wound.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ASSERT_TRUE(f.graph.SetTransportMode(CAPTURE_MODE_PAUSE));
        const uint64_t wound = frames();
        EXPECT_GT(wound, played + 60);
        // Stepping starts from pause, where each step moves exactly one frame: one forward gives
        // wound + 1, and the two back then end at wound - 1.
        ASSERT_TRUE(f.graph.SetTransportMode(CAPTURE_MODE_STEP_FWD));
        EXPECT_EQ(frames(), wound + 1);
        ASSERT_TRUE(f.graph.SetTransportMode(CAPTURE_MODE_STEP_REV));
        ASSERT_TRUE(f.graph.SetTransportMode(CAPTURE_MODE_STEP_REV));
        EXPECT_EQ(frames(), wound - 1);
        ASSERT_TRUE(f.graph.SetTransportMode(CAPTURE_MODE_STOP));
        // Starts as running, so a GetState call that writes nothing cannot pass for a stopped
        // graph.
        OAFilterState state = State_Running;
        f.graph.GetMediaControl()->GetState(100, &state);
        EXPECT_EQ(state, State_Stopped);  // stopping the tape stops the graph
    }
    Devices(2, 0, 0);
    GraphFixture f;
    ASSERT_EQ(f.graph.OpenFirstDevice(), 0);
    int type = -1;
    ASSERT_TRUE(f.graph.GetDeviceType(&type));
    EXPECT_EQ(type, CAPTURE_DEVICE_CAMERA);
    // Even stop and pause are refused, although the camera opens normally and reports its type.
    for (long mode : {CAPTURE_MODE_PLAY, CAPTURE_MODE_STOP, CAPTURE_MODE_PAUSE, CAPTURE_MODE_FF, CAPTURE_MODE_REW,
                      CAPTURE_MODE_STEP_FWD, CAPTURE_MODE_STEP_REV, CAPTURE_MODE_FAST_FWD_PLAY,
                      CAPTURE_MODE_SLOW_FWD_PLAY, CAPTURE_MODE_FAST_REV_PLAY, CAPTURE_MODE_SLOW_REV_PLAY})
        EXPECT_FALSE(f.graph.SetTransportMode(mode)) << mode;
    // Without a device there is no transport to read.
    CCaptureGraph empty;
    EXPECT_EQ(empty.GetTransportMode(), -1);
    // Zero is also what a tape at its start reads, so the transport mode of -1 is what tells a
    // missing device apart.
    EXPECT_EQ(empty.ReadTimecode(), 0u);
    EXPECT_FALSE(empty.GetDeviceType(&type));
}

TEST(CaptureGraph, GraphSurgeryRemovesWhatHangsOffAFilter)
{
    Devices(1, 0, 0);
    GraphFixture f;
    ASSERT_EQ(f.graph.OpenFirstDevice(), 0);
    // DirectShow pins cannot be disconnected while their filter is running, so the graph is
    // stopped before any surgery.
    f.graph.GetMediaControl()->Stop();
    // FindFilterByName hands out a reference, which is released at once so that the lookup does
    // not keep a removed filter alive.
    auto present = [&](const wchar_t* name) {
        IBaseFilter* filter = nullptr;
        const bool found = SUCCEEDED(f.graph.GetFilterGraph()->FindFilterByName(name, &filter));
        SafeRelease(filter);
        return found;
    };
    EXPECT_TRUE(present(L"DV Splitter"));
    EXPECT_TRUE(present(L"Grabber"));
    // The tee's preview output leads to the splitter, the grabber and the renderers.
    IPin* preview = FindPinByIndex(f.graph.m_pVideoTee, PINDIR_OUTPUT, 1);
    ASSERT_NE(preview, nullptr);
    // Only what lies downstream of this pin goes: the splitter and grabber disappear, while the
    // capture filter that feeds the tee stays.
    f.graph.DisconnectPin(preview);
    preview->Release();
    EXPECT_FALSE(present(L"DV Splitter"));
    EXPECT_FALSE(present(L"Grabber"));
    EXPECT_TRUE(present(L"Video Capture"));
    // Works in the other direction and spares its starting point: the capture filter is removed,
    // but the tee itself remains in the graph.
    f.graph.RemoveUpstream(f.graph.m_pVideoTee);
    EXPECT_FALSE(present(L"Video Capture"));
    EXPECT_TRUE(present(L"Video Smart Tee0013"));
}

}  // namespace

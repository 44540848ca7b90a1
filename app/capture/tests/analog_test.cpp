// Analog inputs: connector names, routing through the simulated card's two crossbars with
// the paired audio, the tuner fallback to route 0, tuner access and the stored channels.
#include "app/capture/crossbar.h"
#include "app/capture/dshow_util.h"
#include "app/capture/tests/capture_test_support.h"

using namespace captest;

namespace {

// Covers both number ranges, 1 to 13 for video and 4096 to 4105 for audio, and the values just
// outside them (0, 14, 4106 and -1), which must give the unknown name.
TEST(Analog, ConnectorTypeNames)
{
    struct Case {
        long type;
        const wchar_t* name;
    };
    const Case cases[] = {
        {1, L"Video Tuner"},      {2, L"Video Composite"},   {3, L"Video SVideo"},    {4, L"Video RGB"},
        {5, L"Video YRYBY"},      {6, L"Video SerialDigital"}, {7, L"Video ParallelDigital"},
        {8, L"Video SCSI"},       {9, L"Video AUX"},         {10, L"Video 1394"},     {11, L"Video USB"},
        {12, L"Video Decoder"},   {13, L"Video Encoder"},    {4096, L"Audio Tuner"},  {4097, L"Audio Line"},
        {4098, L"Audio Mic"},     {4099, L"Audio AESDigital"}, {4100, L"Audio SPDIFDigital"},
        {4101, L"Audio SCSI"},    {4102, L"Audio AUX"},      {4103, L"Audio 1394"},   {4104, L"Audio USB"},
        {4105, L"Audio Decoder"}, {0, L"Unknown"},           {14, L"Unknown"},        {4106, L"Unknown"},
        {-1, L"Unknown"},
    };
    for (const Case& c : cases) {
        wchar_t buffer[64];
        ConnectorTypeName(c.type, buffer, 64);
        EXPECT_STREQ(buffer, c.name) << c.type;
    }
    // Six characters hold the five letters of the first word and the terminating zero.
    wchar_t small[6];
    ConnectorTypeName(2, small, 6);
    EXPECT_STREQ(small, L"Video");  // cut to the buffer
}

// The routed input of each crossbar output in the graph, by crossbar name.
std::vector<std::pair<std::wstring, long>> Routing(IGraphBuilder* graph)
{
    std::vector<std::pair<std::wstring, long>> out;
    for (const wchar_t* name : {L"Crossbar A", L"Crossbar B"}) {
        IBaseFilter* filter = nullptr;
        IAMCrossbar* crossbar = nullptr;
        // A crossbar that is not in the graph adds no entries, so a comparison with a full
        // expected list fails instead of passing unnoticed.
        if (FAILED(graph->FindFilterByName(name, &filter))) continue;
        if (SUCCEEDED(filter->QueryInterface(IID_IAMCrossbar, reinterpret_cast<void**>(&crossbar)))) {
            long outputs = 0, inputs = 0;
            crossbar->get_PinCounts(&outputs, &inputs);
            for (long o = 0; o < outputs; ++o) {
                // The preset -1 stays visible in the result if the query gives no input.
                long in = -1;
                crossbar->get_IsRoutedTo(o, &in);
                out.emplace_back(std::wstring(name) + L"." + std::to_wstring(o), in);
            }
            // QueryInterface and FindFilterByName each hand out a reference, so the interface and
            // the filter are released separately.
            crossbar->Release();
        }
        filter->Release();
    }
    return out;
}

// Each case compares the complete routing, so an output left on a wrong input is noticed even when
// the chosen connector is right. The entries come in the order A.0, A.1, B.0.
TEST(Analog, ChosenInputIsRoutedThroughBothCrossbarsWithItsAudio)
{
    struct Case {
        int listIndex;
        int result;  // device mode
        std::vector<std::pair<std::wstring, long>> routing;
    };
    const Case cases[] = {
        // S-Video on A with the line audio, A's output on B.
        {2, 2, {{L"Crossbar A.0", 2}, {L"Crossbar A.1", 4}, {L"Crossbar B.0", 0}}},
        // The tuner with the tuner's audio.
        {0, 3, {{L"Crossbar A.0", 0}, {L"Crossbar A.1", 3}, {L"Crossbar B.0", 0}}},
        // B's own composite connector.
        {3, 2, {{L"Crossbar A.0", 0}, {L"Crossbar A.1", 3}, {L"Crossbar B.0", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listIndex);
        // The simulated devices are set up anew for each case, before the graph lists them, so no
        // routing carries over from the case before.
        Devices(0, 0, 1);
        GraphFixture f;
        f.graph.ListAllDevices();
        ASSERT_EQ(f.list.GetSize(), 4);
        ASSERT_TRUE(f.graph.OpenDevice(f.list[c.listIndex]));
        EXPECT_EQ(f.owner.m_nDeviceMode, c.result);
        EXPECT_EQ(Routing(f.graph.GetFilterGraph()), c.routing);
    }
}

TEST(Analog, TunerConnectorWithoutTunerFallsBackToRouteZeroInTunerMode)
{
    Devices(0, 0, 2);
    GraphFixture f;
    f.graph.ListAllDevices();
    ASSERT_EQ(f.list.GetSize(), 4);
    std::wstring current;
    // The entry is turned into text inside the callback, because the tuner's entry leaves the list
    // while the device is being opened.
    f.window.onCurrentDevice = [&](const CaptureDeviceEntry& e) { current = Describe(e); };
    // Drops the messages of the first listing, so the single list message expected below can only
    // come from opening the device.
    f.window.Clear();
    ASSERT_EQ(f.graph.OpenFirstDevice(), 0);
    EXPECT_EQ(f.owner.m_nDeviceMode, 3);  // the tuner mode stays
    EXPECT_EQ(f.graph.m_pTuner, nullptr);
    EXPECT_EQ(f.graph.GetCrossbarRouter()->GetCurrentRoute(), 0);
    // The tuner's entry left the list, which was announced again.
    EXPECT_EQ(f.list.GetSize(), 3);
    for (INT_PTR i = 0; i < f.list.GetSize(); ++i) EXPECT_STRNE(f.list[i]->szInputName, L"Video Tuner");
    EXPECT_EQ(f.window.Received(UWM_SET_DEVICE_MESSAGE).size(), 1u);
    // The device announced as current is still the tuner's entry with route 0, although the list
    // no longer contains it.
    EXPECT_EQ(current, std::wstring(PLAT_SIMULATED_TUNER_NAME) + L"|Video Tuner|" + PLAT_SIMULATED_TUNER_PATH +
                           L"|2|0");
    EXPECT_TRUE(f.window.Received(UWM_TV_INFO_MESSAGE).empty());
}

// Stores a channel table under the key for the country and tuning space, such as TS81-0, where the
// owner looks it up.
void WriteAutoTune(long country, long space, const std::vector<int32_t>& values)
{
    HKEY key = nullptr;
    const std::wstring path = L"SOFTWARE\\Microsoft\\TV System Services\\TVAutoTune\\TS" +
                              std::to_wstring(country) + L"-" + std::to_wstring(space);
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    std::vector<BYTE> bytes;
    // Each value becomes four bytes, lowest first, whatever the host's byte order: 5 is stored as
    // 05 00 00 00 and -3 as FD FF FF FF.
    for (int32_t v : values)
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<BYTE>(static_cast<uint32_t>(v) >> (8 * i)));
    RegSetValueExW(key, L"AutoTune", 0, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));
    RegCloseKey(key);
}

// Copies the owner's list into a vector, which the test macros can compare and print as a whole.
std::vector<int> Channels(const CCaptureOwner& owner)
{
    std::vector<int> out;
    for (INT_PTR i = 0; i < owner.m_channelList.GetSize(); ++i) out.push_back(owner.m_channelList[i]);
    return out;
}

// The position in the table gives the channel, counted from 1, and only positive values count. {0,
// 5, 0, 7} has them at positions 1 and 3, giving channels 2 and 4; in {1, -3, 0, 0, 9} the
// negative entry is passed over, giving 1 and 5.
TEST(Analog, StoredAutoTuneChannels)
{
    struct Case {
        long country, space;
        std::vector<int32_t> value;  // empty: no value stored
        BOOL ok;
        std::vector<int> channels;
    };
    const Case cases[] = {
        {81, 0, {0, 5, 0, 7}, TRUE, {2, 4}},
        {81, 1, {1, -3, 0, 0, 9}, TRUE, {1, 5}},
        {44, 2, {}, FALSE, {}},
    };
    for (const Case& c : cases) {
        // The case without values writes nothing, so loading must fail and leave the list empty
        // and marked invalid.
        if (!c.value.empty()) WriteAutoTune(c.country, c.space, c.value);
        // A new owner for each case keeps the channels of one case out of the next.
        CCaptureOwner owner;
        EXPECT_EQ(owner.LoadAutoTuneChannels(c.country, c.space), c.ok) << c.country << "-" << c.space;
        EXPECT_EQ(owner.m_bChannelListValid, c.ok);
        EXPECT_EQ(Channels(owner), c.channels);
    }
}

// Follows a tuner from opening to tuning: the stored channels are loaded, the window is informed
// once, and later channel changes are checked by reading them back.
TEST(Analog, TunerOpensWithItsStoredChannelsAndTunes)
{
    // The simulated tuner is set to country 1, tuning space 0, channel 2.
    WriteAutoTune(1, 0, {0, 5, 0, 7});
    // The table above is written before this point because opening the device loads it.
    Devices(0, 0, 1);
    GraphFixture f;
    f.graph.ListAllDevices();
    ASSERT_EQ(f.graph.OpenFirstDevice(), 0);
    EXPECT_EQ(Channels(f.owner), (std::vector<int>{2, 4}));
    EXPECT_TRUE(f.owner.m_bChannelListValid);
    EXPECT_EQ(f.owner.m_nTunerChannel, 2);
    const auto info = f.window.Received(UWM_TV_INFO_MESSAGE);
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].wParam, 2u);
    EXPECT_EQ(info[0].lParam, 1);
    // `space` starts at -1 because 0 is the expected answer; a call that wrote nothing would
    // otherwise pass.
    long lowest = 0, highest = 0, channel = 0, country = 0, space = -1;
    ASSERT_TRUE(f.graph.GetChannelRange(&lowest, &highest));
    // The range ends at 69, which makes 70, tried further down, the first channel above it.
    EXPECT_EQ(std::make_pair(lowest, highest), std::make_pair(2L, 69L));
    ASSERT_TRUE(f.graph.GetCountryAndSpace(&country, &space));
    EXPECT_EQ(std::make_pair(country, space), std::make_pair(1L, 0L));
    EXPECT_TRUE(f.graph.SetChannel(4));
    EXPECT_EQ(f.graph.GetCurrentChannel(), 4);
    EXPECT_TRUE(f.graph.GetChannel(&channel));
    EXPECT_EQ(channel, 4);
    EXPECT_FALSE(f.graph.SetChannel(70));  // out of range: refused, current channel kept
    EXPECT_EQ(f.graph.GetCurrentChannel(), 4);
    // The simulation has a signal on channel 7 but none on 8, so these two calls show both results
    // of the check.
    EXPECT_TRUE(f.graph.TuneAndCheck(7));
    EXPECT_FALSE(f.graph.TuneAndCheck(8));  // no signal
    EXPECT_TRUE(f.graph.SetCountryCode(81));
    // A graph without a tuner answers nothing.
    CCaptureGraph none;
    EXPECT_FALSE(none.SetChannel(4));
    EXPECT_FALSE(none.GetChannelRange(&lowest, &highest));
    EXPECT_FALSE(none.TuneAndCheck(4));
}

}  // namespace

// The capture road, from outside the program: a user opens video capture from the start page,
// where the emulated DV deck is found, records about ten seconds to an MPEG-2 file, goes back
// to the start page, makes a disc of the recording with the movie wizard (the file typed in
// its file dialog) and writes it to an image on the emulated recorder. ffprobe measures the
// recording; lsdvd reads one title that lasts as long as it, within a group of pictures.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/main/tests/road_steps.h"
#include "app/resources/capture_ids.h"
#include "app/resources/dialogs_ids.h"
#include "app/resources/wizard_ids.h"
#include "platform/media/capture.h"

namespace {

// Ten seconds of recording, as long as the capture keeps up with the deck, and never longer
// than the time from the record click to the recording seen closed (`span`): the clicks reach
// the program a moment after they are sent, more so on a loaded machine, so the recording can
// run a little over the ten seconds between them. The capture drops the frames it has no time
// to encode, so a build or a machine that cannot encode in real time (an instrumented build,
// a busy machine: 8.8 seconds were seen on two loaded cores, 1.8 seconds in the sanitized
// build beside a full load) records less than the wall time; how fast the encoding is belongs
// to a benchmark, not to this road, which asks for more than a second of it.
void ExpectTenSeconds(double seconds, double span, const std::string& what)
{
    EXPECT_GT(seconds, 1.0) << what;
    EXPECT_LT(seconds, span + 0.5) << what << " (recorded over " << span << " s)";
}

namespace fs = std::filesystem;

// One group of pictures of the disc's NTSC video: 15 frames at 30000/1001 per second.
constexpr double kGop = 15 * 1001 / 30000.0;

TEST(RoadCapture, TenSecondsFromTheDvDeckBecomeTheDiscsTitle)
{
    if (!road::NeedTools({"ffprobe", "lsdvd"})) GTEST_SKIP();
    const std::string base = fixtures::TestRoot() + "/road4";
    std::error_code ec;
    fs::remove_all(base, ec);
    for (const char* sub : {"/work", "/project", "/capture", "/out"}) fs::create_directories(base + sub);
    // Only the simulated DV deck is attached; the emulated recorder holds a blank DVD-R.
    road::SetDword(PLAT_CAPTURE_SETTINGS_KEY, L"SimulatedDV", 1);
    road::SetDword(PLAT_CAPTURE_SETTINGS_KEY, L"SimulatedHDV", 0);
    road::SetDword(PLAT_CAPTURE_SETTINGS_KEY, L"SimulatedTuner", 0);
    road::SetDword(PLAT_CAPTURE_SETTINGS_KEY, L"SimulatedDVPal", 0);
    fixtures::InstallRecorders(EMURECORDER_PLUGIN, "road4", {{"emu0", 'E', "medium = dvd-r\n"}});

    // The user's saved settings: folders under the test's root, NTSC, MPEG-2 captures,
    // writing to an image file by the button.
    e2e::ProgramDriver driver({}, {},
                              {{"Update", "NotShow", 1u},
                               {"Folder", "Work", road::WindowsPath(base + "/work")},
                               {"Folder", "Project", road::WindowsPath(base + "/project")},
                               {"Folder", "Capture", road::WindowsPath(base + "/capture")},
                               {"Authoring", "TV System", 0u},
                               {"Writing", "ImageFile", 1u},
                               {"Writing", "Auto", 0u},
                               {"Others", "EncodeType", 1u},
                               {"Others", "CaptureQuality", 1u}});
    road::Road r(driver, "road4");
    ASSERT_TRUE(driver.Started()) << driver.Seen();

    // The start page: video capture.
    ASSERT_TRUE(driver.WaitFor("the start page", e2e::ProgramDriver::Bound(90000), [&] { return driver.FindControl(IDC_WIZ_CAPTURE).has_value(); }))
        << driver.Seen();
    r.Snap("start-page");
    ASSERT_TRUE(road::ClickSettled(driver, IDC_WIZ_CAPTURE, "the capture window", [&] { return driver.FindControl(IDC_CAP_START).has_value(); }))
        << driver.Seen();
    // The deck is found: its recording button becomes usable.
    ASSERT_TRUE(driver.WaitFor("the capture window's record button", e2e::ProgramDriver::Bound(60000), [&] {
        auto start = driver.FindControl(IDC_CAP_START);
        return start && start->enabled;
    })) << driver.Seen();
    r.Snap("capture-window");

    // Ten seconds recorded: the record button, then the end button ten seconds after the
    // recording started (the end button takes the record button's place when it starts; the
    // time code the window draws is the tape's, not a text on the map).
    const auto clicked = std::chrono::steady_clock::now();
    ASSERT_TRUE(driver.ClickControl(IDC_CAP_START)) << driver.Seen();
    ASSERT_TRUE(driver.WaitFor("the recording to run", e2e::ProgramDriver::Bound(30000), [&] { return driver.FindControl(IDC_CAP_END).has_value(); }))
        << driver.Seen();
    const auto started = std::chrono::steady_clock::now();
    r.Snap("recording");
    std::this_thread::sleep_until(started + std::chrono::seconds(10));
    ASSERT_TRUE(driver.ClickControl(IDC_CAP_END)) << driver.Seen();
    ASSERT_TRUE(driver.WaitFor("the recording to end", e2e::ProgramDriver::Bound(60000), [&] {
        auto start = driver.FindControl(IDC_CAP_START);
        return start && start->enabled;
    })) << driver.Seen();
    r.Snap("recorded");
    std::string recording;
    for (const auto& entry : fs::directory_iterator(base + "/capture"))
        if (entry.path().extension() == ".mpg") recording = entry.path().string();
    ASSERT_FALSE(recording.empty()) << "an MPEG-2 file in the capture folder";
    // The file is read, and the span ends, once the program has closed it.
    ASSERT_TRUE(road::WaitRecordingClosed(driver, recording)) << recording;
    const double span = std::chrono::duration<double>(std::chrono::steady_clock::now() - clicked).count();
    const double recorded = road::Duration(recording);
    ExpectTenSeconds(recorded, span, recording);

    // Back to the start page, then the movie wizard: the disc's name, the recording typed in
    // the movie page's file dialog, the first template, the writing page.
    ASSERT_TRUE(driver.ClickControl(IDC_CAP_CLOSE)) << driver.Seen();
    std::optional<e2e::MapWindow> title;
    ASSERT_TRUE(road::ClickSettled(driver, IDC_WIZ_EZ_MOVIE, "the title page", [&] { return (title = driver.FindControl(IDC_EZT_TITLE)).has_value(); }))
        << driver.Seen();
    ASSERT_TRUE(r.TypeInto(*title, "tape 10s")) << driver.Seen();
    r.Snap("title-page");
    ASSERT_TRUE(r.Next()) << driver.Seen();
    ASSERT_TRUE(driver.ClickControl(IDC_EZM_ADD, "", e2e::ProgramDriver::Bound(30000))) << driver.Seen();
    ASSERT_TRUE(r.ChooseFile(road::WindowsPath(recording))) << driver.Seen();
    ASSERT_TRUE(r.WaitMainAlone("the movie's information read")) << driver.Seen();
    r.Snap("movie-page");
    ASSERT_TRUE(r.Next()) << driver.Seen();
    ASSERT_TRUE(driver.WaitFor("the template page", e2e::ProgramDriver::Bound(30000), [&] { return driver.FindControl(IDC_EZ_TEMPLATE_LIST).has_value(); }))
        << driver.Seen();
    r.Snap("template-page");
    ASSERT_TRUE(r.Next()) << driver.Seen();
    const std::string image = base + "/out/tape.img";
    ASSERT_TRUE(r.WriteImage(image, "tape project")) << driver.Seen();
    driver.Close();

    // lsdvd: one NTSC title as long as the recording, about ten seconds.
    ASSERT_TRUE(fs::exists(image));
    std::string out;
    ASSERT_EQ(fixtures::Shell("lsdvd -x '" + image + "' 2>&1", &out), 0) << out;
    const auto titles = road::TitleLengths(out);
    ASSERT_EQ(titles.size(), 1u) << out;
    EXPECT_NEAR(titles.begin()->second, recorded, kGop) << out;
    ExpectTenSeconds(titles.begin()->second, span, out);
    EXPECT_NE(out.find("Format: NTSC"), std::string::npos) << out;
}

}  // namespace

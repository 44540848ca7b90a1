// The first start, from outside the program: authorstudio runs on a virtual display with a
// settings root of its own that nothing has touched (no profile, no registered servers, no
// capture settings), once in each locale. The user answers the start's notices, finds the
// program's own title on the window manager's frame, records a few seconds from the emulated
// DV deck that stands in for a camera, then opens a movie in the editor's movie mode, where the
// movie setting dialog's digital filter list is usable: a filter's settings dialog opens over
// a still picture of the frame and closes back to the playing picture.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "app/main/tests/road_steps.h"
#include "app/resources/capture_ids.h"
#include "app/resources/dialogs_ids.h"
#include "app/resources/movie_ids.h"

namespace fs = std::filesystem;

namespace {

using e2e::MapWindow;
using e2e::ProgramDriver;
using road::ControlBeside;
using road::OnlyMainWindow;

// The menu strip's buttons (their ids are the strip's own, told apart by their neighbours).
constexpr unsigned kStripAddMovies = 13, kStripCapture = 16;
// The movie editor's chapter button and play button.
constexpr unsigned kMovieChapter = 22119, kMoviePlay = 22101;

bool Enabled(const ProgramDriver& d, unsigned id)
{
    auto control = d.FindControl(id);
    return control && control->enabled;
}

class RoadFirstStart : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        if (!road::NeedTools({"ffmpeg", "ffprobe"})) GTEST_SKIP();
        // A settings root (and home) of this case's own, as on a computer the program never ran on.
        const std::string locale = GetParam();
        base_ = fixtures::TestRoot() + "/first-" + locale;
        std::error_code ec;
        fs::remove_all(base_, ec);
        fs::create_directories(base_ + "/settings");
        fs::create_directories(base_ + "/media");
        ::setenv("DVDSUITE_SETTINGS_ROOT", (base_ + "/settings").c_str(), 1);
        movie_ = base_ + "/media/movie.mpg";
        std::string out;
        ASSERT_EQ(fixtures::Shell("ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=720x480:rate=30000/1001 -f lavfi "
                                  "-i sine=frequency=440:sample_rate=48000 -t 6 -target ntsc-dvd -aspect 4:3 -ac 2 '" +
                                      movie_ + "'",
                                  &out),
                  0)
            << out;
    }
    void TearDown() override { ::setenv("DVDSUITE_SETTINGS_ROOT", fixtures::TestRoot().c_str(), 1); }

    std::string base_, movie_;
};

TEST_P(RoadFirstStart, TheDeckAndTheFilterListWorkFromTheFirstStart)
{
    const std::string locale = GetParam();
    ProgramDriver d({}, {{"LC_ALL", locale}, {"LANG", locale}});
    road::Road r(d, std::string("first-start-") + (locale[0] == 'j' ? "ja" : "c"));
    ASSERT_TRUE(d.Started()) << d.Seen();

    // The first start's notices (the update notice, no recorder found) are answered, each
    // gone before the next step, until the start page stands alone.
    const auto startPage = [&] { return OnlyMainWindow(d) && d.FindControl(IDC_WIZ_NEW_TITLE).has_value(); };
    for (int notices = 0; notices < 5 && !startPage(); ++notices) {
        std::optional<MapWindow> ok;
        ASSERT_TRUE(d.WaitFor("a notice or the start page", ProgramDriver::Bound(90000),
                              [&] { return startPage() || (ok = r.DialogControl({road::kOk})).has_value(); }))
            << d.Seen();
        if (!ok) break;
        r.Snap("notice");
        ASSERT_TRUE(d.ClickAt(ok->CenterX(), ok->CenterY()));
        ASSERT_TRUE(d.WaitFor("the notice answered", ProgramDriver::Bound(15000), [&] {
            for (const MapWindow& w : d.Windows())
                if (w.handle == ok->top && w.visible) return false;
            return true;
        })) << d.Seen();
    }
    ASSERT_TRUE(startPage()) << d.Seen();
    r.Snap("start-page");

    // The window manager's frame carries the main window's own title.
    std::string mainTitle;
    for (const MapWindow& w : d.Windows())
        if (w.parent == 0 && road::Road::IsMainWindow(d.Windows(), w)) mainTitle = w.text;
    ASSERT_FALSE(mainTitle.empty()) << d.Seen();
    EXPECT_TRUE(d.WaitFor("the frame titled \"" + mainTitle + "\"", ProgramDriver::Bound(10000),
                          [&] { return d.HostTitle() == mainTitle; }))
        << "the frame says \"" << d.HostTitle() << "\"";

    // Video capture: with no camera connected the emulated DV deck is found and records.
    ASSERT_TRUE(road::ClickUntil(d, IDC_WIZ_CAPTURE, "the capture window",
                                 [&] { return d.FindControl(IDC_CAP_START).has_value(); }))
        << d.Seen();
    ASSERT_TRUE(d.WaitFor("the deck found", ProgramDriver::Bound(60000), [&] { return Enabled(d, IDC_CAP_START); }))
        << d.Seen();
    // The deck is the list's first device: its transport pane (not the tuner's) is shown.
    ASSERT_TRUE(d.FindControl(IDC_CAP_DEVICE)) << d.Seen();
    EXPECT_TRUE(d.WaitFor("the deck's transport buttons", ProgramDriver::Bound(15000),
                          [&] { return Enabled(d, IDC_DVCAM_PLAY) && Enabled(d, IDC_DVCAM_STOP); }))
        << d.Seen();
    EXPECT_FALSE(d.FindControl(IDC_TUNER_CH1).has_value()) << "the tuner's pane";
    r.Snap("capture-window");
    ASSERT_TRUE(d.ClickControl(IDC_CAP_START)) << d.Seen();
    ASSERT_TRUE(d.WaitFor("the recording to run", ProgramDriver::Bound(30000),
                          [&] { return d.FindControl(IDC_CAP_END).has_value(); }))
        << d.Seen();
    r.Snap("recording");
    // The deck plays its tape in real time: a few seconds of it, so that a slow (sanitized)
    // build has written pictures before the end is clicked, as the capture road records ten.
    std::this_thread::sleep_for(std::chrono::seconds(6));
    ASSERT_TRUE(d.ClickControl(IDC_CAP_END)) << d.Seen();
    ASSERT_TRUE(d.WaitFor("the recording to end", ProgramDriver::Bound(60000), [&] { return Enabled(d, IDC_CAP_START); }))
        << d.Seen();
    std::string recording;
    for (const auto& entry : fs::recursive_directory_iterator(base_ + "/settings/home"))
        if (entry.path().extension() == ".avi" || entry.path().extension() == ".mpg") recording = entry.path().string();
    ASSERT_FALSE(recording.empty()) << "a recording in the default capture folder";
    ASSERT_TRUE(road::WaitRecordingClosed(d, recording)) << recording;
    EXPECT_GT(road::Duration(recording), 0.0) << recording;
    ASSERT_TRUE(d.ClickControl(IDC_CAP_CLOSE)) << d.Seen();

    // A new project with the movie, then the movie mode from the menu tree's second row.
    ASSERT_TRUE(road::ClickUntil(d, IDC_WIZ_NEW_TITLE, "the editor",
                                 [&] { return ControlBeside(d, kStripAddMovies, kStripCapture).has_value(); }))
        << d.Seen();
    auto addMovies = ControlBeside(d, kStripAddMovies, kStripCapture);
    ASSERT_TRUE(d.ClickAt(addMovies->CenterX(), addMovies->CenterY()));
    ASSERT_TRUE(r.ChooseFile(road::WindowsPath(movie_))) << d.Seen();
    ASSERT_TRUE(d.WaitFor("the movie registered", ProgramDriver::Bound(120000), [&] { return road::MainWindowSettled(d); }))
        << d.Seen();
    const auto movieMode = [&] { return d.FindControl(kMovieChapter).has_value(); };
    for (int attempt = 0; attempt < 3 && !movieMode(); ++attempt) {
        // The tree's first row is the root menu; Down moves to the movie.
        auto tree = d.FindControl(IDC_MENU_TREE);
        ASSERT_TRUE(tree) << d.Seen();
        d.ClickAt(tree->left + 60, tree->topEdge + 10);
        if (d.WaitFor("the menu tree focused", ProgramDriver::Bound(5000), [&] {
                auto t = d.FindControl(IDC_MENU_TREE);
                return t && t->focused;
            }))
            d.Key("Down");
        d.WaitFor("the movie mode", ProgramDriver::Bound(15000), movieMode);
    }
    ASSERT_TRUE(movieMode()) << d.Seen();

    // The movie setting dialog: its filter list and the list's buttons are usable.
    ASSERT_TRUE(road::ClickUntil(d, IDC_EDIT_MODE_MOVIE_SETTINGS, "the movie setting dialog",
                                 [&] { return d.FindControl(IDC_MSET_FILTER_LIST).has_value(); }))
        << d.Seen();
    ASSERT_TRUE(d.WaitFor("the filter list usable", ProgramDriver::Bound(15000), [&] {
        for (unsigned id : {IDC_MSET_FILTER_LIST, IDC_MSET_FILTER_UP, IDC_MSET_FILTER_DOWN, IDC_MSET_FILTER_SETTINGS})
            if (!Enabled(d, id)) return false;
        return true;
    })) << d.Seen();
    r.Snap("filter-list");

    // The first filter's settings dialog: the picture stands still (the movie's controls
    // rest) until the dialog is closed.
    auto list = d.FindControl(IDC_MSET_FILTER_LIST);
    ASSERT_TRUE(d.ClickAt(list->left + 60, list->topEdge + 8)) << d.Seen();
    ASSERT_TRUE(d.ClickControl(IDC_MSET_FILTER_SETTINGS)) << d.Seen();
    ASSERT_TRUE(d.WaitFor("a filter dialog over a still picture", ProgramDriver::Bound(30000), [&] {
        return d.FindControl(IDC_ALL_PURPOSE_CLOSE).has_value() && !Enabled(d, kMoviePlay);
    })) << d.Seen();
    EXPECT_TRUE(d.WaitFor("the setting dialog resting while a filter dialog is open", ProgramDriver::Bound(30000),
                          [&] { return !Enabled(d, IDC_MSET_FILTER_LIST); }))
        << d.Seen();
    r.Snap("filter-dialog");
    ASSERT_TRUE(d.ClickControl(IDC_ALL_PURPOSE_CLOSE)) << d.Seen();
    ASSERT_TRUE(d.WaitFor("the filter dialog closed", ProgramDriver::Bound(30000), [&] {
        return !d.FindControl(IDC_ALL_PURPOSE_CLOSE).has_value() && Enabled(d, kMoviePlay) &&
               Enabled(d, IDC_MSET_FILTER_LIST);
    })) << d.Seen();
    r.Snap("filter-closed");
}

// The locales a user starts the program in: the program speaks its own language in both.
INSTANTIATE_TEST_SUITE_P(Locales, RoadFirstStart, ::testing::Values("C.UTF-8", "ja_JP.UTF-8"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param[0] == 'j' ? "Japanese" : "C");
                         });

}  // namespace

// The editor road, from outside the program: authorstudio runs as its own process on a
// virtual display and is driven only by clicks and keys. From the start page a new project is
// made in the editor: a generated movie added with the menu strip and given a second chapter
// and a trimmed end in the movie editor (so its title has a chapter menu and lasts four of
// its six seconds), a slide show of three generated pictures, a menu template picked in the
// template pane. The project is saved, closed and opened again from the start page, its
// movie shown in the movie editor with the trim it was saved with, and saved once more
// without a change (the file keeps its bytes); then it is written from the writing page with
// "Auto" on to the emulated recorder. lsdvd and xorriso read the disc, and the saved project
// opens in a new start of the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "app/main/tests/road_steps.h"
#include "app/resources/resource_ids.h"

namespace fs = std::filesystem;

namespace {

using e2e::MapWindow;
using road::ClickStart;
using road::ControlBeside;
using road::MainWindowSettled;
using road::OnlyMainWindow;
using road::ReadBytes;
using road::Says;

// The menu strip's buttons (their ids are the strip's own, told apart by their neighbours).
constexpr unsigned kStripAddMovies = 13, kStripAddSlideShow = 12, kStripCapture = 16;
// The movie editor's controls.
constexpr unsigned kMovieNextFrame = 22104, kMovieChapter = 22119, kMovieChapterList = 22107,
                   kMovieEditEnd = 21003, kMovieTrimEnd = 21102, kMovieTrimEndValue = 22118;

class RoadEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!road::NeedTools({"ffmpeg", "lsdvd", "xorriso", "isoinfo", "udfinfo"})) GTEST_SKIP();
        base_ = fixtures::TestRoot() + "/road3";
        for (const char* sub : {"/work", "/project", "/media"}) fs::create_directories(base_ + sub);
        std::string out;
        // An NTSC 4:3 movie of 6 seconds with sound, and three pictures.
        movie_ = base_ + "/media/movie.mpg";
        ASSERT_EQ(fixtures::Shell("ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=720x480:rate=30000/1001 -f lavfi "
                                  "-i sine=frequency=440:sample_rate=48000 -t 6 -target ntsc-dvd -aspect 4:3 -ac 2 '" +
                                      movie_ + "'",
                                  &out),
                  0)
            << out;
        const char* colours[] = {"red", "green", "blue"};
        for (int i = 0; i < 3; ++i) {
            pictures_.push_back(base_ + "/media/picture" + std::to_string(i) + ".jpg");
            ASSERT_EQ(fixtures::Shell(std::string("ffmpeg -loglevel error -y -f lavfi -i color=c=") + colours[i] +
                                          ":size=640x480 -frames:v 1 '" + pictures_.back() + "'",
                                      &out),
                      0)
                << out;
        }
        disc_ = fixtures::InstallRecorders(EMURECORDER_PLUGIN, "road3", {{"emu0", 'E', "medium = dvd-r\n"}}).at(0);
    }

    std::vector<e2e::ProfileValue> Profile() const
    {
        return {{"Update", "NotShow", 1u},
                {"Folder", "Work", road::WindowsPath(base_ + "/work")},
                {"Folder", "Project", road::WindowsPath(base_ + "/project")},
                {"Authoring", "TV System", 0u},
                {"Writing", "ImageFile", 0u},
                {"Writing", "Auto", 0u}};
    }

    std::string base_, movie_, disc_;
    std::vector<std::string> pictures_;
};

TEST_F(RoadEditor, ANewProjectIsComposedSavedReopenedAndWrittenToTheRecorder)
{
    e2e::ProgramDriver program({}, {}, Profile());
    road::Road r(program, "road3");
    ASSERT_TRUE(program.Started()) << program.Seen();
    // Waits until the program settled on its main window (what the last steps asked for is
    // done: no progress window or dialog is up, and none is on its way).
    auto settled = [&](const std::string& what, int ms = 30000) {
        return program.WaitFor(what, e2e::ProgramDriver::Bound(ms), [&] { return MainWindowSettled(program); });
    };
    // Opens an editor from the tree: its first row (the root menu) clicked, then `key` moves
    // along the tree to the editor's row.
    auto treeStep = [&](const char* key, const char* what, const std::function<bool()>& ready) {
        std::optional<MapWindow> tree;
        return program.WaitFor("the menu tree with the program settled", e2e::ProgramDriver::Bound(30000),
                               [&] { return MainWindowSettled(program) && (tree = program.FindControl(IDC_MENU_TREE)).has_value(); }) &&
               program.ClickAt(tree->left + 60, tree->topEdge + 10) &&
               program.WaitFor("the menu tree focused", e2e::ProgramDriver::Bound(15000), [&] {
                   auto now = program.FindControl(IDC_MENU_TREE);
                   return now && now->focused;
               }) &&
               program.Key(key) &&
               program.WaitFor(what, e2e::ProgramDriver::Bound(30000), [&] { return ready() && MainWindowSettled(program); });
    };

    // The start page: a new project opens the editor on an empty root menu.
    ASSERT_TRUE(program.WaitFor("the start page", e2e::ProgramDriver::Bound(90000), [&] {
        return MainWindowSettled(program) && program.FindControl(IDC_WIZ_NEW_TITLE).has_value();
    })) << program.Seen();
    r.Snap("start-page");
    ASSERT_TRUE(road::ClickSettled(program, IDC_WIZ_NEW_TITLE, "the editor", [&] { return ControlBeside(program, kStripAddMovies, kStripCapture).has_value(); }))
        << program.Seen();
    r.Snap("editor");
    // What a screen reader reads: every button shown has a name, most of them only a picture.
    std::vector<std::string> unnamed;
    for (const e2e::MapWindow& w : program.Windows())
        if (w.visible && w.cls == "Button" && w.name.empty()) unnamed.push_back(std::to_string(w.id));
    EXPECT_TRUE(unnamed.empty()) << ::testing::PrintToString(unnamed);

    // The movie, chosen in the file dialog of the strip's movie button.
    auto addMovies = ControlBeside(program, kStripAddMovies, kStripCapture);
    ASSERT_TRUE(program.ClickAt(addMovies->CenterX(), addMovies->CenterY()));
    ASSERT_TRUE(r.ChooseFile(road::WindowsPath(movie_))) << program.Seen();
    ASSERT_TRUE(settled("the movie registered", 120000)) << program.Seen();
    r.Snap("movie-added");

    // The movie editor (the tree's second row): two seconds in by the next-frame button, a
    // chapter there.
    ASSERT_TRUE(treeStep("Down", "the movie editor", [&] { return program.FindControl(kMovieChapter).has_value(); }))
        << program.Seen();
    auto next = program.FindControl(kMovieNextFrame);
    ASSERT_TRUE(next && program.ClickAt(next->CenterX(), next->CenterY(), 60, 60));
    ASSERT_TRUE(settled("the frames stepped")) << program.Seen();
    const size_t boxesBefore = program.MessageBoxes().size();
    ASSERT_TRUE(program.ClickControl(kMovieChapter)) << program.Seen();
    ASSERT_TRUE(program.WaitFor("the chapter taken", e2e::ProgramDriver::Bound(30000), [&] { return program.Settled(); }))
        << program.Seen();
    r.Snap("chapter-added");
    EXPECT_EQ(program.MessageBoxes().size(), boxesBefore) << "the chapter is taken: " << program.Seen();
    // Two seconds further on, the movie's end trimmed there: the title lasts four seconds.
    auto trimEndLabel = [&] {
        auto label = program.FindControl(kMovieTrimEndValue);
        return label ? label->text : std::string();
    };
    const std::string untrimmed = trimEndLabel();
    next = program.FindControl(kMovieNextFrame);
    ASSERT_TRUE(next && program.ClickAt(next->CenterX(), next->CenterY(), 60, 60));
    ASSERT_TRUE(settled("the frames stepped again")) << program.Seen();
    ASSERT_TRUE(program.ClickControl(kMovieTrimEnd)) << program.Seen();
    ASSERT_TRUE(program.WaitFor("the trim end shown", e2e::ProgramDriver::Bound(15000), [&] {
        return !trimEndLabel().empty() && trimEndLabel() != untrimmed;
    })) << program.Seen();
    const std::string trimEnd = trimEndLabel();
    r.Snap("trimmed");
    ASSERT_TRUE(program.ClickControl(kMovieEditEnd)) << program.Seen();
    ASSERT_TRUE(program.WaitFor("the menu editor again", e2e::ProgramDriver::Bound(30000), [&] {
        return MainWindowSettled(program) && ControlBeside(program, kStripAddSlideShow, kStripCapture).has_value();
    })) << program.Seen();

    // A slide show (the strip's slide-show button), its three pictures added in the slide
    // editor (the tree's last row).
    auto addShow = ControlBeside(program, kStripAddSlideShow, kStripCapture);
    ASSERT_TRUE(program.ClickAt(addShow->CenterX(), addShow->CenterY()));
    ASSERT_TRUE(treeStep("End", "the slide editor", [&] { return program.FindControl(IDC_SLIDE_ADD).has_value(); }))
        << program.Seen();
    ASSERT_TRUE(program.ClickControl(IDC_SLIDE_ADD)) << program.Seen();
    std::string names;
    for (const std::string& picture : pictures_) names += "\"" + road::WindowsPath(picture) + "\" ";
    ASSERT_TRUE(r.ChooseFile(names)) << program.Seen();
    ASSERT_TRUE(settled("the pictures registered", 60000)) << program.Seen();
    r.Snap("slide-show");
    ASSERT_TRUE(program.ClickControl(IDC_SLIDE_END_EDIT)) << program.Seen();
    ASSERT_TRUE(program.WaitFor("the menu editor again", e2e::ProgramDriver::Bound(30000), [&] {
        return MainWindowSettled(program) && ControlBeside(program, kStripAddSlideShow, kStripCapture).has_value();
    })) << program.Seen();

    // The template pane: the second template, chosen from the keyboard in its list.
    ASSERT_TRUE(program.ClickControl(IDC_EDIT_MODE_TEMPLATE)) << program.Seen();
    std::optional<MapWindow> list;
    ASSERT_TRUE(program.WaitFor("the template list", e2e::ProgramDriver::Bound(15000), [&] {
        return MainWindowSettled(program) && (list = program.FindControl(IDC_TEMPLATE_LIST)).has_value();
    })) << program.Seen();
    ASSERT_TRUE(program.ClickAt(list->left + 40, list->topEdge + 40) && program.Key("Right"));
    EXPECT_TRUE(settled("the template applied")) << program.Seen();
    r.Snap("template");

    // Saved with the project button's "save", named in the save dialog.
    auto save = [&] {
        const std::optional<MapWindow> menu = road::OpenProjectMenu(program);
        if (!menu) return false;
        r.Snap("project-menu");
        return program.ClickAt(menu->left + 30, menu->topEdge + 10);
    };
    ASSERT_TRUE(save()) << program.Seen();
    std::optional<MapWindow> name;
    ASSERT_TRUE(program.WaitFor("the save dialog", e2e::ProgramDriver::Bound(30000), [&] { return (name = r.DialogControl({IDC_PSAVE_NAME})).has_value(); }))
        << program.Seen();
    ASSERT_TRUE(r.TypeInto(*name, "RoadDisc")) << program.Seen();
    r.Snap("save-dialog");
    ASSERT_TRUE(program.Key("Return"));
    const std::string project = base_ + "/project/RoadDisc/RoadDisc.dfp";
    ASSERT_TRUE(program.WaitFor("the project file", e2e::ProgramDriver::Bound(60000), [&] { return fs::exists(project) && MainWindowSettled(program); }))
        << program.Seen();
    const std::string saved = ReadBytes(project);
    ASSERT_FALSE(saved.empty());
    r.Snap("saved");

    // Closed (back to the start page, no question: nothing changed since the save) and opened
    // again from the start page's project dialog, where it is the folder's one project.
    ASSERT_TRUE(program.ClickControl(IDC_MAIN_MAIN)) << program.Seen();
    ASSERT_TRUE(program.WaitFor("the start page", e2e::ProgramDriver::Bound(30000), [&] {
        return program.Settled() && program.FindControl(IDC_WIZ_OPEN_TITLE).has_value();
    })) << program.Seen();
    EXPECT_TRUE(OnlyMainWindow(program)) << "no question on leaving a saved project: " << program.Seen();
    r.Snap("closed");
    ASSERT_TRUE(program.ClickControl(IDC_WIZ_OPEN_TITLE)) << program.Seen();
    std::optional<MapWindow> projects;
    ASSERT_TRUE(program.WaitFor("the open dialog", e2e::ProgramDriver::Bound(30000), [&] {
        return program.Settled() && (projects = r.DialogControl({IDC_POPEN_PROJECT_LIST})).has_value();
    })) << program.Seen();
    ASSERT_TRUE(program.ClickAt(projects->left + 40, projects->topEdge + 30));
    ASSERT_TRUE(program.WaitFor("the project chosen", e2e::ProgramDriver::Bound(30000), [&] { return program.Settled(); }))
        << program.Seen();
    r.Snap("open-dialog");
    auto open = r.DialogControl({road::kOk});
    ASSERT_TRUE(open && program.ClickAt(open->CenterX(), open->CenterY())) << program.Seen();
    ASSERT_TRUE(program.WaitFor("the project in the editor", e2e::ProgramDriver::Bound(60000), [&] {
        return MainWindowSettled(program) && ControlBeside(program, kStripAddMovies, kStripCapture).has_value();
    })) << program.Seen();
    r.Snap("reopened");
    // The reopened title in the movie editor keeps its trim.
    ASSERT_TRUE(treeStep("Down", "the movie editor", [&] { return program.FindControl(kMovieChapter).has_value(); }))
        << program.Seen();
    EXPECT_TRUE(program.WaitFor("the saved trim end \"" + trimEnd + "\"", e2e::ProgramDriver::Bound(15000),
                                [&] { return trimEndLabel() == trimEnd; }))
        << program.Seen();
    r.Snap("movie-reopened");
    ASSERT_TRUE(program.ClickControl(kMovieEditEnd)) << program.Seen();
    ASSERT_TRUE(program.WaitFor("the menu editor again", e2e::ProgramDriver::Bound(30000), [&] { return ControlBeside(program, kStripAddSlideShow, kStripCapture).has_value(); }))
        << program.Seen();
    // Saved again without a change: the same bytes.
    ASSERT_TRUE(save()) << program.Seen();
    ASSERT_TRUE(settled("the save's end")) << program.Seen();
    EXPECT_EQ(ReadBytes(project), saved) << "the project file changed on a save after reopening";

    // The writing page: "Auto" switched on, then Start; the build and the write end with the
    // success message (any question on the way answered Yes).
    ASSERT_TRUE(program.ClickControl(IDC_MAIN_WRITE)) << program.Seen();
    ASSERT_TRUE(program.WaitFor("the writing page", e2e::ProgramDriver::Bound(30000), [&] {
        return MainWindowSettled(program) && ControlBeside(program, IDC_SW_START, IDC_SW_AUTO).has_value();
    })) << program.Seen();
    ASSERT_TRUE(program.ClickControl(IDC_SW_AUTO)) << program.Seen();
    ASSERT_TRUE(settled("Auto switched on")) << program.Seen();
    r.Snap("writing-page");
    ASSERT_TRUE(ClickStart(program)) << program.Seen();
    std::vector<std::string> shown;
    size_t answered = program.MessageBoxes().size();
    const bool done = program.WaitFor("the disc written", e2e::ProgramDriver::Bound(300000), [&] {
        const auto boxes = program.MessageBoxes();
        if (boxes.size() <= answered) return false;
        auto button = r.DialogControl({road::kYes, road::kOk});
        if (!button) return false;
        shown.push_back(boxes[answered]);
        r.Snap("writing-message");
        // A screen reader reads the message: the box (or its text control) is named by it.
        const auto plain = [](std::string t) {
            t.erase(std::remove(t.begin(), t.end(), '\r'), t.end());
            return t;
        };
        bool named = false;
        for (const e2e::MapWindow& w : program.Windows())
            named = named || (w.visible && !w.name.empty() && plain(w.name) == plain(boxes[answered]));
        EXPECT_TRUE(named) << boxes[answered];
        program.ClickAt(button->CenterX(), button->CenterY());
        answered = boxes.size();
        return Says(shown.back(), {road::kDiscWrittenTexts[0].c_str(), road::kDiscWrittenTexts[1].c_str()});
    });
    ASSERT_TRUE(done) << program.Seen() << ::testing::PrintToString(shown);
    ASSERT_TRUE(settled("the writing's end", 60000)) << program.Seen();
    r.Snap("written");

    // The recorder's closed disc: one menu, the movie of 6 seconds and the slide show.
    ASSERT_TRUE(fs::exists(disc_)) << "the recorder saved no closed disc";
    std::string out;
    ASSERT_EQ(fixtures::Shell("lsdvd -x '" + disc_ + "' 2>&1", &out), 0) << out;
    const auto lengths = road::TitleLengths(out);
    ASSERT_EQ(lengths.size(), 2u) << out;
    EXPECT_NEAR(lengths.at(1), 4.0, 0.5) << "the trimmed movie: " << out;
    EXPECT_NE(out.find("Format: NTSC"), std::string::npos) << out;
    EXPECT_NE(out.find("Chapters: 02"), std::string::npos) << "the movie's two chapters: " << out;
    // The chapter set 60 pictures in (0:00:02:00 in the editor's read-out) starts with the group
    // of pictures of the first I picture shown there or after: the trimmed movie is encoded in
    // groups of 18 pictures, two B pictures shown before each I picture, so the second chapter
    // starts at most 15 pictures later or 2 earlier (lsdvd's time: a picture of rounding).
    const std::vector<double> chapters = road::ChapterLengths(out, 1);
    ASSERT_EQ(chapters.size(), 2u) << out;
    const double picture = 1001 / 30000.0;
    EXPECT_GE(chapters[0], (60 - 2 - 1) * picture) << out;
    EXPECT_LE(chapters[0], (60 + 15 + 1) * picture) << out;
    ASSERT_EQ(fixtures::Shell("xorriso -indev '" + disc_ + "' -ls /VIDEO_TS 2>&1", &out), 0) << out;
    for (const char* file : {"VIDEO_TS.IFO", "VIDEO_TS.VOB", "VTS_01_0.IFO", "VTS_01_1.VOB"})
        EXPECT_NE(out.find(file), std::string::npos) << file << "\n" << out;
    // The project's name labels the volume (isoinfo: the ISO 9660 identifier; udfinfo: UDF's).
    ASSERT_EQ(fixtures::Shell("isoinfo -d -i '" + disc_ + "' 2>&1", &out), 0) << out;
    EXPECT_NE(out.find("Volume id: ROADDISC\n"), std::string::npos) << out;
    ASSERT_EQ(fixtures::Shell("udfinfo '" + disc_ + "' 2>&1", &out), 0) << out;
    EXPECT_NE(out.find("\nlabel=RoadDisc\n"), std::string::npos) << out;
    program.Close();

    // The saved project opens in a new start of the program, named on its command line.
    e2e::ProgramDriver again({road::WindowsPath(project)}, {}, {});
    road::Road r2(again, "road3-reload");
    ASSERT_TRUE(again.WaitFor("the project in the editor", e2e::ProgramDriver::Bound(120000), [&] {
        return MainWindowSettled(again) && ControlBeside(again, kStripAddMovies, kStripCapture).has_value();
    })) << again.Seen();
    r2.Snap("editor");
    EXPECT_TRUE(again.MessageBoxes().empty()) << again.Seen();
    EXPECT_EQ(ReadBytes(project), saved);
}

}  // namespace

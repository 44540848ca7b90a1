// Failures a user meets, from outside the program: authorstudio runs as its own process on a
// virtual display and is driven by clicks and keys. No recorder, a recorder that fails in the
// middle of the disc, a work folder without room, a movie file that is no movie and a damaged
// project file: each time the program says so in a message box, keeps running (the next
// step a user takes still works) and loses no earlier file (the saved project keeps its
// bytes, the settings keep the user's folders).
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

#include "app/main/tests/road_steps.h"
#include "app/resources/resource_ids.h"

namespace fs = std::filesystem;

namespace {

using e2e::MapWindow;
using road::ClickStart;
using road::ControlBeside;
using road::MainWindowSettled;
using road::ReadBytes;
using road::Says;

constexpr unsigned kStripAddMovies = 13, kStripCapture = 16;

// The program's texts: Japanese, and the English form it shows outside a Japanese locale
// where it has one.
const std::initializer_list<const char*> kNoDrive = {"接続ドライブがありません"};
const std::initializer_list<const char*> kInvalidFile = {"無効な形式のファイルです", "The file has an invalid format."};
const std::initializer_list<const char*> kLoadFailed = {"プロジェクトの読み込みに失敗しました"};
// Either success: the disc written in the recorder, or the DVD image made.
const std::initializer_list<const char*> kWritten = {road::kImageWritten, "The DVD image was created",
                                                     "書き込みが完了しました", "Writing completed"};
const std::initializer_list<const char*> kNotCreated = {"DVDイメージの作成に失敗しました", "The DVD image could not be created"};
const std::initializer_list<const char*> kNoRoom = {"空き容量", "free space"};

class RoadFailures : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!road::NeedTools({"ffmpeg"})) GTEST_SKIP();
        // Each case starts from a program that has never run here: no profile of an
        // earlier case (its projects, its last pages) in the shared settings.
        ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\HALVERN");
        // A folder of each case's own (the work folder of one may have been a mount).
        base_ = fixtures::TestRoot() + "/road5-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (const char* sub : {"/work", "/project", "/media"}) fs::create_directories(base_ + sub);
        movie_ = base_ + "/media/movie.mpg";
        std::string out;
        ASSERT_EQ(fixtures::Shell("ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=720x480:rate=30000/1001 -f lavfi "
                                  "-i sine=frequency=440:sample_rate=48000 -t 3 -target ntsc-dvd -aspect 4:3 -ac 2 '" +
                                      movie_ + "'",
                                  &out),
                  0)
            << out;
    }
    void TearDown() override
    {
        if (mounted_) ::umount2((base_ + "/work").c_str(), MNT_DETACH);
    }

    std::vector<e2e::ProfileValue> Profile() const
    {
        return {{"Update", "NotShow", 1u},
                {"Folder", "Work", road::WindowsPath(base_ + "/work")},
                {"Folder", "Project", road::WindowsPath(base_ + "/project")},
                {"Authoring", "TV System", 0u},
                {"Writing", "ImageFile", 0u},
                {"Writing", "Auto", 1u}};
    }

    // Answers the message boxes that come (Yes where one asks, else OK), the first waited for
    // up to `ms`, until the program settles with none; the texts shown since `before`.
    std::vector<std::string> AnswerBoxes(e2e::ProgramDriver& d, road::Road& r, size_t before, int ms = 60000)
    {
        std::optional<MapWindow> button;
        bool more = d.WaitFor("a message box", e2e::ProgramDriver::Bound(ms), [&] { return (button = r.DialogControl({road::kYes, road::kOk})).has_value(); });
        // A button whose click does not take the box away (a dialog that wants more than a
        // click) ends the answering after a few rounds; the caller's checks then fail.
        for (int rounds = 0; more && rounds < 20; ++rounds) {
            r.Snap("message");
            d.ClickAt(button->CenterX(), button->CenterY());
            // What the answer led to: another box, or the program back at its main window.
            d.WaitFor("the answer taken", e2e::ProgramDriver::Bound(ms), [&] {
                std::vector<MapWindow> windows;
                return d.Settled(&windows) && (road::OnlyMainWindow(windows) || r.DialogControl({road::kYes, road::kOk}));
            });
            more = (button = r.DialogControl({road::kYes, road::kOk})).has_value();
        }
        const auto boxes = d.MessageBoxes();
        return std::vector<std::string>(boxes.begin() + static_cast<long>(std::min(before, boxes.size())), boxes.end());
    }
    static bool AnySays(const std::vector<std::string>& boxes, std::initializer_list<const char*> texts)
    {
        for (const std::string& box : boxes)
            if (Says(box, texts)) return true;
        return false;
    }

    // From the start page: a new project with the movie, saved as `name`; the project file.
    std::string ComposeAndSave(e2e::ProgramDriver& d, road::Road& r, const std::string& name,
                               const std::string& movie = {})
    {
        const bool editor = road::ClickSettled(d, IDC_WIZ_NEW_TITLE, "the editor", [&] {
            return MainWindowSettled(d) && ControlBeside(d, kStripAddMovies, kStripCapture).has_value();
        });
        if (!editor) {
            r.Snap("no-editor");
            return {};
        }
        auto add = ControlBeside(d, kStripAddMovies, kStripCapture);
        if (!d.ClickAt(add->CenterX(), add->CenterY()) || !r.ChooseFile(road::WindowsPath(movie.empty() ? movie_ : movie)) ||
            !d.WaitFor("the movie registered", e2e::ProgramDriver::Bound(120000), [&] { return MainWindowSettled(d); }))
            return {};
        r.Snap("composed");
        if (!Save(d, r, name)) return {};
        return base_ + "/project/" + name + "/" + name + ".dfp";
    }

    // The project button's "save"; a project never saved is named in the save dialog.
    bool Save(e2e::ProgramDriver& d, road::Road& r, const std::string& name)
    {
        const std::optional<MapWindow> menu = road::OpenProjectMenu(d);
        if (!menu) return false;
        if (!d.ClickAt(menu->left + 30, menu->topEdge + 10)) return false;
        std::optional<MapWindow> edit;
        if (d.WaitFor("the save dialog", e2e::ProgramDriver::Bound(5000), [&] { return (edit = r.DialogControl({IDC_PSAVE_NAME})).has_value(); })) {
            if (!r.TypeInto(*edit, name) || !d.Key("Return")) return false;
        }
        const std::string file = base_ + "/project/" + name + "/" + name + ".dfp";
        return d.WaitFor("the project saved", e2e::ProgramDriver::Bound(60000), [&] { return fs::exists(file) && MainWindowSettled(d); });
    }

    // The program still answers a user: the main window's Preview and back to the editor
    // (or, on the start page, a new project).
    bool StillRunning(e2e::ProgramDriver& d)
    {
        if (d.WaitExit(0) >= 0) return false;
        if (!d.WaitFor("the main window alone", e2e::ProgramDriver::Bound(30000), [&] { return MainWindowSettled(d); })) return false;
        if (d.FindControl(IDC_WIZ_NEW_TITLE)) {
            return d.ClickControl(IDC_WIZ_NEW_TITLE) &&
                   d.WaitFor("a new project", e2e::ProgramDriver::Bound(30000), [&] { return ControlBeside(d, kStripAddMovies, kStripCapture).has_value(); });
        }
        return d.ClickControl(IDC_MAIN_MENU_EDIT) &&
               d.WaitFor("the editor", e2e::ProgramDriver::Bound(30000), [&] { return ControlBeside(d, kStripAddMovies, kStripCapture).has_value(); });
    }

    // The settings root's files that hold the user's folders (the profile's hive) still name
    // them after the program ended.
    void ExpectSettingsKept(const std::string& root)
    {
        bool found = false;
        std::error_code ec;
        for (const auto& entry : fs::recursive_directory_iterator(root, ec)) {
            if (!entry.is_regular_file()) continue;
            const std::string text = ReadBytes(entry.path().string());
            if (text.find(base_.substr(base_.rfind('/') + 1)) != std::string::npos) found = true;
        }
        EXPECT_TRUE(found) << "the work folder setting is gone from " << root;
    }

    // The invalid-file box for `file`, come after `before` boxes over the main window: it names
    // the file and blocks the main window. A click on the button that asked for the file,
    // behind the box, opens no second file dialog and leaves the box on top; answered, the box
    // goes and the registering pop-up with it.
    void ExpectTheBoxBlocksUntilAnswered(e2e::ProgramDriver& d, road::Road& r, size_t before, const std::string& file,
                                         const std::function<std::optional<MapWindow>()>& add)
    {
        std::optional<MapWindow> ok;
        ASSERT_TRUE(d.WaitFor("the invalid-file box", e2e::ProgramDriver::Bound(60000), [&] {
            return r.BoxesSaying(road::Texts(kInvalidFile.begin(), kInvalidFile.end())) > before && (ok = r.DialogControl({road::kOk})).has_value();
        })) << d.Seen();
        std::vector<MapWindow> windows;
        ASSERT_TRUE(d.WaitFor("the box waiting", e2e::ProgramDriver::Bound(30000), [&] { return d.Settled(&windows); }))
            << d.Seen();
        r.Snap("invalid-file");
        EXPECT_NE(d.MessageBoxes().back().find(file), std::string::npos)
            << "the box names the file: " << d.MessageBoxes().back();
        for (const MapWindow& top : windows) {
            if (top.parent == 0 && road::Road::IsMainWindow(windows, top)) {
                EXPECT_FALSE(top.enabled) << "the main window is blocked";
            }
        }
        const std::optional<MapWindow> button = add();
        ASSERT_TRUE(button.has_value()) << d.Seen();
        ASSERT_TRUE(d.ClickAt(button->CenterX(), button->CenterY()));
        ASSERT_TRUE(d.WaitFor("the click behind the box taken", e2e::ProgramDriver::Bound(30000), [&] { return d.Settled(&windows); }))
            << d.Seen();
        r.Snap("clicked-behind");
        EXPECT_FALSE(r.DialogControl({road::kFileNameEdit}).has_value()) << "a second file dialog opened";
        const std::optional<MapWindow> top = d.TopWindow();
        ASSERT_TRUE(top.has_value());
        EXPECT_EQ(top->handle, ok->top) << "the box stays above the main window: " << top->text;
        ASSERT_TRUE(d.ClickAt(ok->CenterX(), ok->CenterY()));
        EXPECT_TRUE(r.WaitMainAlone("the box and the registering pop-up gone", 60000)) << d.Seen();
    }

    // The main window's close button ends the program once its questions are answered: Yes to
    // leaving, No to saving the project.
    bool EndsByItsCloseButton(e2e::ProgramDriver& d, road::Road& r)
    {
        size_t seen = d.MessageBoxes().size();
        if (!d.ClickControl(IDC_MAIN_CLOSE)) return false;
        for (int rounds = 0; rounds < 10; ++rounds) {
            std::optional<MapWindow> answer;
            bool ended = false;
            if (!d.WaitFor("a question or the program's end", e2e::ProgramDriver::Bound(30000), [&] {
                    if ((ended = d.WaitExit(0) >= 0)) return true;
                    const auto boxes = d.MessageBoxes();
                    if (boxes.size() <= seen) return false;
                    const bool save = Says(boxes.back(), {"保存", "save", "Save"});
                    return (answer = r.DialogControl({save ? road::kNo : road::kYes})).has_value();
                }))
                return false;
            if (ended) break;
            seen = d.MessageBoxes().size();
            r.Snap("closing");
            if (!d.ClickAt(answer->CenterX(), answer->CenterY())) return false;
        }
        return d.WaitExit(e2e::ProgramDriver::Bound(30000)) == 0;
    }

    std::string base_, movie_;
    bool mounted_ = false;
};

TEST_F(RoadFailures, NoRecorderIsToldAtTheStartAndTheProgramGoesOn)
{
    fixtures::InstallRecorders(EMURECORDER_PLUGIN, "road5", {});
    e2e::ProgramDriver program({}, {}, Profile());
    road::Road r(program, "road5-norecorder");
    ASSERT_TRUE(program.Started()) << program.Seen();
    const auto said = AnswerBoxes(program, r, 0, 90000);
    EXPECT_TRUE(AnySays(said, kNoDrive)) << ::testing::PrintToString(said) << "\n" << program.Seen();
    const std::string project = ComposeAndSave(program, r, "NoRecorder");
    ASSERT_FALSE(project.empty()) << program.Seen();
    const std::string before = ReadBytes(project);
    // The writing page has no recorder to offer, only the image file: Start asks for the
    // image's name, and the user thinks better of it.
    ASSERT_TRUE(program.ClickControl(IDC_MAIN_WRITE)) << program.Seen();
    ASSERT_TRUE(program.WaitFor("the writing page", e2e::ProgramDriver::Bound(30000), [&] { return ControlBeside(program, IDC_SW_START, IDC_SW_AUTO).has_value(); }))
        << program.Seen();
    r.Snap("writing-page");
    const size_t boxes = program.MessageBoxes().size();
    ASSERT_TRUE(ClickStart(program)) << program.Seen();
    std::optional<MapWindow> cancel;
    ASSERT_TRUE(program.WaitFor("the image name dialog", e2e::ProgramDriver::Bound(30000), [&] {
        return r.DialogControl({road::kFileNameEdit}) && (cancel = r.DialogControl({road::kCancel})).has_value();
    })) << program.Seen();
    r.Snap("image-name");
    ASSERT_TRUE(program.ClickAt(cancel->CenterX(), cancel->CenterY())) << program.Seen();
    EXPECT_TRUE(StillRunning(program)) << program.Seen();
    const auto boxesNow = program.MessageBoxes();
    const std::vector<std::string> start(boxesNow.begin() + static_cast<long>(std::min(boxes, boxesNow.size())), boxesNow.end());
    EXPECT_FALSE(AnySays(start, kWritten)) << ::testing::PrintToString(start);
    EXPECT_TRUE(fs::is_empty(base_ + "/work")) << "nothing is built for a write the user called off";
    r.Snap("after");
    EXPECT_EQ(ReadBytes(project), before);
    program.Close();
    ExpectSettingsKept(program.SettingsRoot());
}

TEST_F(RoadFailures, AWriteErrorInTheMiddleOfTheDiscIsToldAndNothingEarlierIsLost)
{
    if (!road::NeedTools({"lsdvd"})) GTEST_SKIP();
    const std::string disc =
        fixtures::InstallRecorders(EMURECORDER_PLUGIN, "road5", {{"emu0", 'E', "medium = dvd-r\nwrite_error = 600\n"}})
            .at(0);
    e2e::ProgramDriver program({}, {}, Profile());
    road::Road r(program, "road5-writeerror");
    ASSERT_TRUE(program.Started()) << program.Seen();
    const std::string project = ComposeAndSave(program, r, "WriteError");
    ASSERT_FALSE(project.empty()) << program.Seen();
    const std::string before = ReadBytes(project);
    ASSERT_TRUE(program.ClickControl(IDC_MAIN_WRITE)) << program.Seen();
    ASSERT_TRUE(program.WaitFor("the writing page", e2e::ProgramDriver::Bound(30000), [&] { return ControlBeside(program, IDC_SW_START, IDC_SW_AUTO).has_value(); }))
        << program.Seen();
    const size_t boxes = program.MessageBoxes().size();
    ASSERT_TRUE(ClickStart(program)) << program.Seen();
    // The build, then the write that fails in the middle of the disc; every box answered.
    const auto shown = AnswerBoxes(program, r, boxes, 600000);
    ASSERT_FALSE(shown.empty()) << program.Seen();
    EXPECT_FALSE(AnySays(shown, kWritten)) << ::testing::PrintToString(shown);
    EXPECT_TRUE(AnySays(shown, kNotCreated)) << ::testing::PrintToString(shown);
    EXPECT_TRUE(StillRunning(program)) << program.Seen();
    r.Snap("after");
    EXPECT_EQ(ReadBytes(project), before);
    program.Close();
    ExpectSettingsKept(program.SettingsRoot());
}

TEST_F(RoadFailures, AWorkFolderWithoutRoomIsToldBeforeAnythingIsBuilt)
{
    if (::geteuid() != 0) GTEST_SKIP() << "a small work folder needs a tmpfs mount, which only root may make";
    fixtures::InstallRecorders(EMURECORDER_PLUGIN, "road5", {{"emu0", 'E', "medium = dvd-r\n"}});
    // A movie of a minute, whose estimate (some 40 MB) is more than the 256 KiB filesystem
    // of the work folder holds with the program's margin; the free space the program reads
    // is that filesystem's.
    const std::string movie = base_ + "/media/long.mpg";
    std::string out;
    ASSERT_EQ(fixtures::Shell("ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=720x480:rate=30000/1001 -f lavfi "
                              "-i sine=frequency=440:sample_rate=48000 -t 60 -target ntsc-dvd -aspect 4:3 -ac 2 '" +
                                  movie + "'",
                              &out),
              0)
        << out;
    ASSERT_EQ(::mount("tmpfs", (base_ + "/work").c_str(), "tmpfs", 0, "size=256k,mode=0700"), 0) << std::strerror(errno);
    mounted_ = true;
    e2e::ProgramDriver program({}, {}, Profile());
    road::Road r(program, "road5-fullwork");
    ASSERT_TRUE(program.Started()) << program.Seen();
    const std::string project = ComposeAndSave(program, r, "FullWork", movie);
    ASSERT_FALSE(project.empty()) << program.Seen();
    const std::string before = ReadBytes(project);
    ASSERT_TRUE(program.ClickControl(IDC_MAIN_WRITE)) << program.Seen();
    ASSERT_TRUE(program.WaitFor("the writing page", e2e::ProgramDriver::Bound(30000), [&] { return ControlBeside(program, IDC_SW_START, IDC_SW_AUTO).has_value(); }))
        << program.Seen();
    const size_t boxes = program.MessageBoxes().size();
    ASSERT_TRUE(ClickStart(program)) << program.Seen();
    const auto shown = AnswerBoxes(program, r, boxes, 120000);
    EXPECT_TRUE(AnySays(shown, kNoRoom)) << ::testing::PrintToString(shown);
    EXPECT_FALSE(AnySays(shown, kWritten)) << ::testing::PrintToString(shown);
    EXPECT_TRUE(StillRunning(program)) << program.Seen();
    r.Snap("after");
    EXPECT_EQ(ReadBytes(project), before);
    program.Close();
    ExpectSettingsKept(program.SettingsRoot());
}

TEST_F(RoadFailures, AMovieFileThatIsNoMovieIsRefusedAndTheProjectStays)
{
    fixtures::InstallRecorders(EMURECORDER_PLUGIN, "road5", {{"emu0", 'E', "medium = dvd-r\n"}});
    const std::string fake = base_ + "/media/notamovie.mpg";
    fixtures::WriteText(fake, "this is a letter, not a movie\n");
    e2e::ProgramDriver program({}, {}, Profile());
    road::Road r(program, "road5-notmovie");
    ASSERT_TRUE(program.Started()) << program.Seen();
    const std::string project = ComposeAndSave(program, r, "NotMovie");
    ASSERT_FALSE(project.empty()) << program.Seen();
    const std::string before = ReadBytes(project);
    auto add = ControlBeside(program, kStripAddMovies, kStripCapture);
    const size_t boxes = program.MessageBoxes().size();
    ASSERT_TRUE(add && program.ClickAt(add->CenterX(), add->CenterY()));
    ASSERT_TRUE(r.ChooseFile(road::WindowsPath(fake))) << program.Seen();
    const auto said = AnswerBoxes(program, r, boxes);
    EXPECT_TRUE(AnySays(said, kInvalidFile)) << ::testing::PrintToString(said) << "\n" << program.Seen();
    EXPECT_TRUE(StillRunning(program)) << program.Seen();
    r.Snap("after");
    EXPECT_EQ(ReadBytes(project), before);
    EXPECT_EQ(ReadBytes(fake), "this is a letter, not a movie\n");
}

// A file that is no movie, added in the wizard's movie page and in the editor: the box that
// says so holds the window behind it until it is answered (a click on the add button behind
// it opens no second file dialog), the registering pop-up goes with it, and the window's close
// button and Yes to leaving still end the program.
TEST_F(RoadFailures, AFileThatIsNoMovieIsToldInABoxThatHoldsTheWindowUntilAnswered)
{
    fixtures::InstallRecorders(EMURECORDER_PLUGIN, "road5", {{"emu0", 'E', "medium = dvd-r\n"}});
    const std::string fake = base_ + "/media/notamovie.mpg";
    fixtures::WriteText(fake, "this is a letter, not a movie\n");
    {
        e2e::ProgramDriver program({}, {}, Profile());
        road::Road r(program, "road5-blocked-wizard");
        ASSERT_TRUE(program.Started()) << program.Seen();
        ASSERT_TRUE(road::ClickSettled(program, IDC_WIZ_EZ_MOVIE, "the title page", [&] { return program.FindControl(IDC_EZT_TITLE).has_value(); }))
            << program.Seen();
        const std::optional<MapWindow> title = program.FindControl(IDC_EZT_TITLE);
        ASSERT_TRUE(title && r.TypeInto(*title, "Blocked")) << program.Seen();
        ASSERT_TRUE(r.Next()) << program.Seen();
        ASSERT_TRUE(road::ClickSettled(program, IDC_EZM_ADD, "a file dialog", [&] { return r.DialogControl({road::kFileNameEdit}).has_value(); }))
            << program.Seen();
        const size_t boxes = r.BoxesSaying(road::Texts(kInvalidFile.begin(), kInvalidFile.end()));
        ASSERT_TRUE(r.ChooseFile(road::WindowsPath(fake))) << program.Seen();
        ExpectTheBoxBlocksUntilAnswered(program, r, boxes, fake, [&] { return program.FindControl(IDC_EZM_ADD); });
        r.Snap("after");
        EXPECT_TRUE(EndsByItsCloseButton(program, r)) << program.Seen();
    }
    {
        e2e::ProgramDriver program({}, {}, Profile());
        road::Road r(program, "road5-blocked-editor");
        ASSERT_TRUE(program.Started()) << program.Seen();
        ASSERT_TRUE(road::ClickSettled(program, IDC_WIZ_NEW_TITLE, "the editor", [&] {
            return MainWindowSettled(program) && ControlBeside(program, kStripAddMovies, kStripCapture).has_value();
        })) << program.Seen();
        const auto add = [&] { return ControlBeside(program, kStripAddMovies, kStripCapture); };
        ASSERT_TRUE(program.ClickAt(add()->CenterX(), add()->CenterY())) << program.Seen();
        const size_t boxes = r.BoxesSaying(road::Texts(kInvalidFile.begin(), kInvalidFile.end()));
        ASSERT_TRUE(r.ChooseFile(road::WindowsPath(fake))) << program.Seen();
        ExpectTheBoxBlocksUntilAnswered(program, r, boxes, fake, add);
        r.Snap("after");
        EXPECT_TRUE(EndsByItsCloseButton(program, r)) << program.Seen();
    }
    EXPECT_EQ(ReadBytes(fake), "this is a letter, not a movie\n");
}

TEST_F(RoadFailures, ADamagedProjectFileIsToldAndNeitherFileChanges)
{
    fixtures::InstallRecorders(EMURECORDER_PLUGIN, "road5", {{"emu0", 'E', "medium = dvd-r\n"}});
    std::string project, before;
    {
        e2e::ProgramDriver program({}, {}, Profile());
        road::Road r(program, "road5-damaged-made");
        ASSERT_TRUE(program.Started()) << program.Seen();
        project = ComposeAndSave(program, r, "Whole");
        ASSERT_FALSE(project.empty()) << program.Seen();
        before = ReadBytes(project);
    }
    // A copy cut off at a third, its middle overwritten.
    std::string damagedBytes = before.substr(0, before.size() / 3);
    for (size_t i = damagedBytes.size() / 2; i < damagedBytes.size() && i < damagedBytes.size() / 2 + 64; ++i)
        damagedBytes[i] = '\xff';
    const std::string damaged = base_ + "/media/Damaged.dfp";
    {
        std::ofstream out(damaged, std::ios::binary);
        out << damagedBytes;
    }
    e2e::ProgramDriver program({road::WindowsPath(damaged)}, {}, Profile());
    road::Road r(program, "road5-damaged");
    ASSERT_TRUE(program.Started()) << program.Seen();
    const auto said = AnswerBoxes(program, r, 0, 90000);
    EXPECT_TRUE(AnySays(said, kLoadFailed)) << ::testing::PrintToString(said) << "\n" << program.Seen();
    EXPECT_TRUE(StillRunning(program)) << program.Seen();
    r.Snap("after");
    EXPECT_EQ(ReadBytes(project), before);
    EXPECT_EQ(ReadBytes(damaged), damagedBytes);
}

}  // namespace

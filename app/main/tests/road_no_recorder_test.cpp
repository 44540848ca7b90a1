// A machine with no recorder at all, from outside the program: the start says that no drive
// was found, and a user still makes a disc image, once through the movie wizard and once
// through the editor's writing page, whose drive lists start on their only entry, the image
// file, by writing and naming the file (without its extension: the file dialog adds ".img").
// lsdvd reads the title.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/main/tests/road_steps.h"
#include "app/resources/resource_ids.h"

namespace fs = std::filesystem;

namespace {

using e2e::MapWindow;
using road::ControlBeside;

constexpr unsigned kStripAddMovies = 13, kStripCapture = 16;
const char* const kNoDrive = "接続ドライブがありません";

class RoadNoRecorder : public ::testing::Test {
public:
    void SetUp() override
    {
        if (!road::NeedTools({"ffmpeg", "lsdvd"})) GTEST_SKIP();
        ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\HALVERN");
        base_ = fixtures::TestRoot() + "/road6-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::error_code ec;
        fs::remove_all(base_, ec);
        for (const char* sub : {"/work", "/project", "/media", "/out"}) fs::create_directories(base_ + sub);
        movie_ = base_ + "/media/movie.mpg";
        std::string out;
        ASSERT_EQ(fixtures::Shell("ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=720x480:rate=30000/1001 -f lavfi "
                                  "-i sine=frequency=440:sample_rate=48000 -t 3 -target ntsc-dvd -aspect 4:3 -ac 2 '" +
                                      movie_ + "'",
                                  &out),
                  0)
            << out;
        // The plug-in is named but holds no device: the machine has no recorder.
        fixtures::InstallRecorders(EMURECORDER_PLUGIN, "road6", {});
    }

    // The user's settings: folders of the test, NTSC, and image output never chosen before.
    std::vector<e2e::ProfileValue> Profile() const
    {
        return {{"Update", "NotShow", 1u},
                {"Folder", "Work", road::WindowsPath(base_ + "/work")},
                {"Folder", "Project", road::WindowsPath(base_ + "/project")},
                {"Authoring", "TV System", 0u},
                {"Writing", "ImageFile", 0u},
                {"Writing", "Auto", 0u}};
    }

    // The start's notice that no drive was found, answered.
    void NoDriveNotice(e2e::ProgramDriver& d, road::Road& r)
    {
        ASSERT_TRUE(d.Started()) << d.Seen();
        // A system message box, logged once it is closed: waited for by its text on the screen.
        ASSERT_TRUE(d.WaitForMessageBox(kNoDrive, e2e::ProgramDriver::Bound(90000))) << d.Seen();
        r.Snap("no-drive");
        const auto ok = r.DialogControl({road::kOk});
        ASSERT_TRUE(ok && d.ClickAt(ok->CenterX(), ok->CenterY())) << d.Seen();
        ASSERT_TRUE(d.WaitFor("the notice closed", e2e::ProgramDriver::Bound(15000), [&] {
            for (const MapWindow& w : d.Windows())
                if (w.handle == ok->top && w.visible) return false;
            return true;
        })) << d.Seen();
    }

    // After a click that starts the writing: the image file named `typed` in the file dialog,
    // Yes to saving the project and `project` as its name, every other question answered;
    // done when the box saying the DVD image was created is answered. The boxes shown meanwhile
    // go to `shown`.
    bool NameAndWrite(e2e::ProgramDriver& d, road::Road& r, const std::string& typed, const std::string& project,
                      std::vector<std::string>* shown)
    {
        const size_t before = d.MessageBoxes().size();
        if (!r.ChooseFile(road::WindowsPath(typed), e2e::ProgramDriver::Bound(30000))) return false;
        size_t answered = before;
        bool named = false;
        const bool done = d.WaitFor("the image written", e2e::ProgramDriver::Bound(300000), [&] {
            if (r.BoxesSaying(road::kImageWrittenTexts) > 0) return true;
            if (!named) {
                if (auto name = r.DialogControl({IDC_PSAVE_NAME})) {
                    named = true;
                    if (r.TypeInto(*name, project)) {
                        r.Snap("project-name");
                        d.Key("Return");
                    }
                    return false;
                }
            }
            const auto boxes = d.MessageBoxes();
            if (boxes.size() > answered) {
                if (auto button = r.DialogControl({road::kYes, road::kOk})) {
                    r.Snap("message");
                    d.ClickAt(button->CenterX(), button->CenterY());
                    answered = boxes.size();
                }
            }
            return false;
        });
        const auto boxes = d.MessageBoxes();
        shown->assign(boxes.begin() + static_cast<long>(std::min(before, boxes.size())), boxes.end());
        if (!done) return false;
        r.Snap("written");
        return r.AnswerBox(road::kImageWrittenTexts, road::kOk);
    }

    // The image as lsdvd reads it: one NTSC title as long as the movie.
    static void ExpectTheMovie(const std::string& image)
    {
        ASSERT_TRUE(fs::exists(image)) << image;
        std::string out;
        ASSERT_EQ(fixtures::Shell("lsdvd -x '" + image + "' 2>&1", &out), 0) << out;
        const auto titles = road::TitleLengths(out);
        ASSERT_EQ(titles.size(), 1u) << out;
        EXPECT_NEAR(titles.at(1), 3.0, 0.5) << out;
        EXPECT_NE(out.find("Format: NTSC"), std::string::npos) << out;
    }

    std::string base_, movie_;
};

TEST_F(RoadNoRecorder, TheWizardWritesAnImageFile)
{
    e2e::ProgramDriver d({}, {}, Profile());
    road::Road r(d, "road6-wizard");
    NoDriveNotice(d, r);
    ASSERT_FALSE(HasFatalFailure());

    // The movie wizard: the disc's name, the movie, the first theme.
    ASSERT_TRUE(d.WaitFor("the start page", e2e::ProgramDriver::Bound(60000), [&] { return d.FindControl(IDC_WIZ_EZ_MOVIE).has_value(); }))
        << d.Seen();
    std::optional<MapWindow> title;
    ASSERT_TRUE(road::ClickUntil(d, IDC_WIZ_EZ_MOVIE, "the title page", [&] { return (title = d.FindControl(IDC_EZT_TITLE)).has_value(); }))
        << d.Seen();
    ASSERT_TRUE(r.TypeInto(*title, "No Recorder")) << d.Seen();
    ASSERT_TRUE(r.Next()) << d.Seen();
    ASSERT_TRUE(d.ClickControl(IDC_EZM_ADD, "", e2e::ProgramDriver::Bound(30000))) << d.Seen();
    ASSERT_TRUE(r.ChooseFile(road::WindowsPath(movie_))) << d.Seen();
    ASSERT_TRUE(r.WaitMainAlone("the movie registered")) << d.Seen();
    r.Snap("movie-page");
    ASSERT_TRUE(r.Next()) << d.Seen();
    ASSERT_TRUE(d.WaitFor("the theme page", e2e::ProgramDriver::Bound(60000), [&] { return d.FindControl(IDC_EZ_TEMPLATE_LIST).has_value(); }))
        << d.Seen();
    ASSERT_TRUE(r.Next()) << d.Seen();

    // The writing page: its drive list's only entry, the image file, is chosen already; Write
    // asks for the file's name.
    ASSERT_TRUE(d.WaitFor("the writing page", e2e::ProgramDriver::Bound(60000), [&] { return d.FindControl(IDC_EZW_DRIVE).has_value(); }))
        << d.Seen();
    r.Snap("writing-page");
    ASSERT_TRUE(d.ClickControl(IDC_EZW_WRITE)) << d.Seen();
    std::vector<std::string> shown;
    ASSERT_TRUE(NameAndWrite(d, r, base_ + "/out/wizard", "wizard project", &shown))
        << d.Seen() << ::testing::PrintToString(shown);
    for (const std::string& box : shown) EXPECT_FALSE(road::Says(box, {"error no:", "書き込みが完了しました"})) << box;
    d.Close();

    EXPECT_FALSE(fs::exists(base_ + "/out/wizard..img"));
    ExpectTheMovie(base_ + "/out/wizard.img");
}

// Through the editor: a new project with the movie, the writing page's Start, the image
// named `image` (without its extension) and the project `project`, in the locale `locale`
// (empty: the test's own).
void EditorWritesAnImage(RoadNoRecorder& t, const std::string& locale, const std::string& image, const std::string& project)
{
    std::vector<std::pair<std::string, std::string>> env;
    if (!locale.empty()) env = {{"LC_ALL", locale}, {"LANG", locale}};
    e2e::ProgramDriver d({}, env, t.Profile());
    road::Road r(d, "road6-editor");
    t.NoDriveNotice(d, r);
    if (::testing::Test::HasFatalFailure()) return;

    // A new project with the movie, in the editor.
    ASSERT_TRUE(d.WaitFor("the start page", e2e::ProgramDriver::Bound(60000), [&] { return d.FindControl(IDC_WIZ_NEW_TITLE).has_value(); }))
        << d.Seen();
    ASSERT_TRUE(road::ClickUntil(d, IDC_WIZ_NEW_TITLE, "the editor", [&] { return ControlBeside(d, kStripAddMovies, kStripCapture).has_value(); }))
        << d.Seen();
    auto add = ControlBeside(d, kStripAddMovies, kStripCapture);
    ASSERT_TRUE(add && d.ClickAt(add->CenterX(), add->CenterY())) << d.Seen();
    ASSERT_TRUE(r.ChooseFile(road::WindowsPath(t.movie_))) << d.Seen();
    // Settled: the file dialog's end is not taken for the end of the registration after it.
    ASSERT_TRUE(r.WaitMainAlone("the movie registered")) << d.Seen();
    r.Snap("editor");

    // The writing page: the drive list's one entry, the image file, is chosen already; Start
    // asks for its name.
    ASSERT_TRUE(road::ClickSettled(d, IDC_MAIN_WRITE, "the writing page", [&] { return ControlBeside(d, IDC_SW_START, IDC_SW_AUTO).has_value(); }))
        << d.Seen();
    r.Snap("writing-page");
    ASSERT_TRUE(road::ClickStart(d)) << d.Seen();
    std::vector<std::string> shown;
    ASSERT_TRUE(t.NameAndWrite(d, r, t.base_ + "/out/" + image, project, &shown))
        << d.Seen() << ::testing::PrintToString(shown);
    for (const std::string& box : shown) EXPECT_FALSE(road::Says(box, {"error no:", "Drive Error"})) << box;
    d.Close();

    EXPECT_FALSE(fs::exists(t.base_ + "/out/" + image + "..img"));
    RoadNoRecorder::ExpectTheMovie(t.base_ + "/out/" + image + ".img");
    EXPECT_TRUE(fs::exists(t.base_ + "/project/" + project + "/" + project + ".dfp")) << "the project saved under its name";
}

TEST_F(RoadNoRecorder, TheEditorsWritingPageWritesAnImageFile)
{
    EditorWritesAnImage(*this, "", "editor", "editor project");
}

// Under the Japanese locale, names with letters its code page lacks reach the file system
// unchanged: the image and the project are written under them.
TEST_F(RoadNoRecorder, NamesOutsideTheJapaneseCodePageUnderTheJapaneseLocale)
{
    EditorWritesAnImage(*this, "ja_JP.UTF-8", "Café_ß", "Projekt_ß");
}

}  // namespace

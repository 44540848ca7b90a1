// A user's road through the movie wizard, driven from outside: the built program starts on a
// virtual display, and the user clicks the start page's movie button, names the disc, adds
// two movies (a 4:3 DVD stream and a camera's 16:9 AVI) through the program's own file dialog,
// picks a theme and writes the disc to an image file on the emulated recorder. lsdvd reads
// the titles, their lengths and shapes, ffprobe and a frame of the 16:9 title its shape,
// xorriso the volume, isoinfo and udfinfo its label, and libdvdnav plays the menu and
// follows each of its buttons.
// Also: the driver reads the window map's lines back whole.
#include <dvdnav/dvdnav.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/main/tests/program_driver.h"
#include "app/main/tests/road_steps.h"
#include "app/resources/resource_ids.h"
#include "platform/base/codepage.h"
#include "platform/gui/shell/commdlg.h"
#include "platform/kernel/path.h"
#include "testing/fixtures/recorder_session.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kMainTitle = "Vell's Menuwright2";
const int kStep = e2e::ProgramDriver::Bound(30000);  // the bound of one step

// A menu with buttons, reached by playing from first play; which title each button starts.
struct MenuWalk {
    int buttons = 0;
    std::map<int, int> titleOfButton;  // button number -> title playback enters
};

// Plays the disc from first play to its first menu with buttons (skipping stills and waits
// on the way, as a viewer pressing Next would), selects button `button` there and activates
// it; the title playback then enters (0: none). `buttons` gets the menu's button count.
int FollowButton(const std::string& disc, int button, int* buttons)
{
    dvdnav_t* nav = nullptr;
    if (dvdnav_open(&nav, disc.c_str()) != DVDNAV_STATUS_OK) return 0;
    uint8_t block[DVD_VIDEO_LB_LEN];
    bool activated = false;
    int reached = 0;
    for (long i = 0; i < 400000 && !reached; ++i) {
        int event = 0, length = 0;
        if (dvdnav_get_next_block(nav, block, &event, &length) != DVDNAV_STATUS_OK || event == DVDNAV_STOP) break;
        if (event == DVDNAV_WAIT) dvdnav_wait_skip(nav);
        if (event == DVDNAV_STILL_FRAME) dvdnav_still_skip(nav);
        if (event == DVDNAV_CELL_CHANGE && activated) {
            int32_t title = 0, part = 0;
            if (dvdnav_current_title_info(nav, &title, &part) == DVDNAV_STATUS_OK && title > 0) reached = title;
        }
        if (event == DVDNAV_NAV_PACKET && !activated && (dvdnav_is_domain_vmgm(nav) || dvdnav_is_domain_vtsm(nav))) {
            pci_t* pci = dvdnav_get_current_nav_pci(nav);
            if (!pci || pci->hli.hl_gi.btn_ns == 0) continue;
            *buttons = pci->hli.hl_gi.btn_ns;
            if (button > *buttons) break;
            dvdnav_button_select(nav, pci, button);
            dvdnav_button_activate(nav, pci);
            activated = true;
        }
    }
    dvdnav_close(nav);
    return reached;
}

MenuWalk WalkMenu(const std::string& disc)
{
    MenuWalk walk;
    FollowButton(disc, 1, &walk.buttons);
    for (int b = 1; b <= walk.buttons && b <= 12; ++b) {
        int n = 0;
        walk.titleOfButton[b] = FollowButton(disc, b, &n);
    }
    return walk;
}

// Title number -> length in seconds, from `lsdvd -x`.
std::map<int, double> TitleLengths(const std::string& lsdvd)
{
    std::map<int, double> out;
    static const std::regex line(R"(Title: (\d+), Length: (\d+):(\d+):(\d+)\.(\d+))");
    for (std::sregex_iterator it(lsdvd.begin(), lsdvd.end(), line), end; it != end; ++it) {
        const auto& m = *it;
        out[std::stoi(m[1])] = std::stoi(m[2]) * 3600 + std::stoi(m[3]) * 60 + std::stoi(m[4]) +
                               std::stod("0." + m[5].str());
    }
    return out;
}

std::string WindowsPath(const std::string& path)
{
    return plat::WideToCodePage(65001, plat::ToWindowsPath(path));
}

class RoadWizardMovie : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        std::string missing = fixtures::MissingTools({"lsdvd", "xorriso", "ffprobe", "isoinfo", "udfinfo"});
        if (!e2e::ProgramDriver::Available(&why) || !missing.empty()) {
            if (e2e::ProgramDriver::UnderCi()) FAIL() << why << missing;
            GTEST_SKIP() << why << missing;
        }
        base_ = fixtures::TestRoot() + "/road-movie";
        std::error_code ec;
        fs::remove_all(base_, ec);
        for (const char* sub : {"/work", "/project", "/out"}) fs::create_directories(base_ + sub);
        // The movies lie in the user's video folder, below the home folder the program starts in.
        videos_ = fixtures::TestRoot() + "/home/Videos";
        fs::create_directories(videos_);
        fixtures::InstallRecorders(EMURECORDER_PLUGIN, "road", {{"emu0", 'E', "medium = dvd-r\n"}});
    }

    // Answers what the program asks on the way to the written disc: the image file's name and
    // the project's name in the program's own dialogs, and its questions with Yes, until the
    // box saying the disc is done (answered with OK). False, with what was seen, otherwise.
    bool AnswerTheWriting(e2e::ProgramDriver& d, const std::string& image, std::string* done)
    {
        bool imageNamed = false, projectNamed = false;
        int shot = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(e2e::ProgramDriver::Bound(240000));
        while (std::chrono::steady_clock::now() < end) {
            if (d.WaitExit(0) >= 0) return false;
            const auto top = d.TopWindow();
            if (top && top->text.find(kMainTitle) == std::string::npos) {
                // A dialog over the main window.
                const auto fileName = d.FindControl(edt1, top->text);
                const auto projectName = d.FindControl(IDC_PSAVE_NAME, top->text);
                const auto yes = d.FindControl(IDYES, top->text);
                const auto ok = d.FindControl(IDOK, top->text);
                // The program's own message box draws its text: the box log names it.
                const auto boxes = d.MessageBoxes();
                for (const char* text : {"DVDイメージの作成に成功しました", "The DVD image was created"})
                    if (ok && !boxes.empty() && boxes.back().find(text) != std::string::npos) {
                        d.Snap("road_movie_10_written");
                        *done = text;
                        return d.ClickAt(ok->CenterX(), ok->CenterY());
                    }
                if (fileName && !imageNamed && ok) {
                    d.ClickAt(fileName->CenterX(), fileName->CenterY());
                    d.Type(image);
                    d.Snap("road_movie_07_image_file");
                    d.ClickAt(ok->CenterX(), ok->CenterY());
                    imageNamed = true;
                } else if (projectName && !projectNamed && ok) {
                    d.ClickAt(projectName->CenterX(), projectName->CenterY());
                    d.Type("road project");
                    d.Snap("road_movie_09_project_name");
                    d.ClickAt(ok->CenterX(), ok->CenterY());
                    projectNamed = true;
                } else if (yes) {
                    d.Snap("road_movie_08_question_" + std::to_string(++shot));
                    d.ClickAt(yes->CenterX(), yes->CenterY());
                }
                // The map shows what came of the answer once the program took it.
                d.WaitFor("the answer taken", e2e::ProgramDriver::Bound(60000), [&] { return d.Settled(); });
                continue;
            }
            // The writing goes on: the next dialog, or the program's end.
            d.WaitFor("a dialog over the main window", e2e::ProgramDriver::Bound(10000), [&] {
                const auto now = d.TopWindow();
                return d.WaitExit(0) >= 0 || (now && now->text.find(kMainTitle) == std::string::npos);
            });
        }
        return false;
    }

    std::string base_, videos_;
};

// The driver reads the presenter's window map: escaped texts come back whole, fields keep
// their order, and lines that are not whole records are passed over.
TEST(WindowMap, LinesAreReadBackWhole)
{
    const std::string map =
        "# handle\tparent\ttop\tid\tclass\ttext\tleft\ttop\tright\tbottom\tvisible\tenabled\tfocused\tname\n"
        "0x10012\t0x0\t0x10012\t0\t#32770\tMain\\tone\t0\t0\t800\t600\t1\t1\t0\tMain\\tone\n"
        "0x10020\t0x10012\t0x10012\t1001\tButton\tLine\\nback\\\\slash 書き込み\t10\t20\t90\t44\t1\t0\t1\t書き込み\\n開始\n"
        "0x10030\t0x10012\t0x10012\t7\tEdit\ttruncated\n";
    const auto windows = e2e::ParseWindowMap(map);
    ASSERT_EQ(windows.size(), 2u);
    const e2e::MapWindow& top = windows[0];
    EXPECT_EQ(top.handle, 0x10012u);
    EXPECT_EQ(top.parent, 0u);
    EXPECT_EQ(top.text, "Main\tone");
    EXPECT_EQ(top.Width(), 800);
    const e2e::MapWindow& button = windows[1];
    EXPECT_EQ(button.parent, 0x10012u);
    EXPECT_EQ(button.top, 0x10012u);
    EXPECT_EQ(button.id, 1001u);
    EXPECT_EQ(button.cls, "Button");
    EXPECT_EQ(button.text, "Line\nback\\slash 書き込み");
    EXPECT_EQ(button.CenterX(), 50);
    EXPECT_EQ(button.CenterY(), 32);
    EXPECT_TRUE(button.visible);
    EXPECT_FALSE(button.enabled);
    EXPECT_TRUE(button.focused);
    EXPECT_EQ(button.name, "書き込み\n開始");
}

TEST_F(RoadWizardMovie, TwoMoviesThroughTheWizardToAPlayableDisc)
{
    // Two NTSC movies with sound: a camera's 16:9 AVI of 5 seconds (720 x 480 of wide pixels,
    // a white circle on grey, round as shown), which the disc needs encoded, and a 4:3 DVD
    // program stream of 3 seconds, which goes over as it is. The movie page lists each added
    // movie above those before it, and the titles follow the list.
    const struct {
        const char* name;
        const char* video;  // ffmpeg's video input and output arguments
        int seconds;
        int tone;
    } movies[] = {{"wide.avi",
                   "-f lavfi -i color=c=gray:size=720x480:rate=30000/1001 -vf 'geq=lum=if(lt(hypot((X-W/2)*32/27\\,"
                   "Y-H/2)\\,H/3)\\,235\\,128):cb=128:cr=128,setsar=32/27' -c:v mpeg4 -q:v 3 -c:a pcm_s16le",
                   5, 660},
                  {"square.mpg", "-f lavfi -i testsrc=size=720x480:rate=30000/1001 -target ntsc-dvd -aspect 4:3", 3,
                   440}};
    std::map<std::string, double> lengths;
    std::string out;
    for (const auto& m : movies) {
        const std::string path = videos_ + "/" + m.name;
        ASSERT_EQ(fixtures::Shell("ffmpeg -loglevel error -y -f lavfi -i sine=frequency=" + std::to_string(m.tone) +
                                      ":sample_rate=48000 " + m.video + " -map 1:v -map 0:a -t " +
                                      std::to_string(m.seconds) + " -ac 2 '" + path + "'",
                                  &out),
                  0)
            << out;
        ASSERT_EQ(fixtures::Shell("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "'", &out), 0);
        lengths[m.name] = std::atof(out.c_str());
    }
    const std::string image = base_ + "/out/road.img";

    e2e::ProgramDriver d({}, {},
                         {{"Update", "NotShow", 1u},
                          {"Folder", "Work", WindowsPath(base_ + "/work")},
                          {"Folder", "Project", WindowsPath(base_ + "/project")},
                          {"Authoring", "TV System", 0u},  // NTSC
                          {"Writing", "ImageFile", 1u},
                          {"Writing", "Auto", 0u}});
    ASSERT_TRUE(d.Started()) << d.Seen();

    // The start page: the easy wizard's movie button.
    ASSERT_TRUE(d.WaitForWindow(kMainTitle, e2e::ProgramDriver::Bound(60000))) << d.Seen();
    ASSERT_TRUE(d.WaitFor("the start page", kStep, [&] { return d.FindControl(IDC_WIZ_EZ_MOVIE, kMainTitle).has_value(); }))
        << d.Seen();
    d.Snap("road_movie_01_start_page");
    // The title page: the disc's name typed over the one offered.
    ASSERT_TRUE(road::ClickSettled(d, IDC_WIZ_EZ_MOVIE, "the title page", [&] { return d.FindControl(IDC_EZT_TITLE, kMainTitle).has_value(); }, kMainTitle))
        << d.Seen();
    ASSERT_TRUE(d.ClickControl(IDC_EZT_TITLE, kMainTitle, kStep)) << d.Seen();
    d.Key("End shift+Home BackSpace");
    d.Type("Road Movie");
    ASSERT_TRUE(d.WaitFor("the disc name", e2e::ProgramDriver::Bound(5000), [&] {
        auto edit = d.FindControl(IDC_EZT_TITLE, kMainTitle);
        return edit && edit->text == "Road Movie";
    })) << d.Seen();
    d.Snap("road_movie_02_disc_name");
    ASSERT_TRUE(d.ClickControl(IDC_EZ_NEXT, kMainTitle)) << d.Seen();

    // The movie page: each movie added through the file dialog by its typed name.
    int step = 3;
    for (const auto& m : movies) {
        ASSERT_TRUE(d.ClickControl(IDC_EZM_ADD, kMainTitle, kStep)) << d.Seen();
        std::optional<e2e::MapWindow> name;
        ASSERT_TRUE(d.WaitFor("the file dialog", kStep, [&] {
            auto top = d.TopWindow();
            name = top && top->text != kMainTitle ? d.FindControl(edt1, top->text) : std::nullopt;
            return name.has_value();
        })) << d.Seen();
        d.ClickAt(name->CenterX(), name->CenterY());
        d.Type(videos_ + "/" + m.name);
        d.Snap("road_movie_0" + std::to_string(step++) + "_open_" + fs::path(m.name).stem().string());
        d.Key("Return");
        // The movie registered (its progress window came and went) before the next is added.
        ASSERT_TRUE(d.WaitFor("the file dialog to close and the movie registered", kStep, [&] {
            auto top = d.TopWindow();
            return top && top->text == kMainTitle && road::MainWindowSettled(d);
        })) << d.Seen();
    }
    ASSERT_TRUE(d.WaitFor("the movies registered", e2e::ProgramDriver::Bound(120000), [&] { return road::MainWindowSettled(d); }))
        << d.Seen();
    d.Snap("road_movie_05_movies");
    ASSERT_TRUE(d.ClickControl(IDC_EZ_NEXT, kMainTitle)) << d.Seen();

    // The theme page: the second template's icon.
    std::optional<e2e::MapWindow> list;
    ASSERT_TRUE(d.WaitFor("the theme page", kStep, [&] {
        return road::MainWindowSettled(d) && (list = d.FindControl(IDC_EZ_TEMPLATE_LIST, kMainTitle)).has_value();
    })) << d.Seen();
    d.ClickAt(list->left + 112 + 56, list->topEdge + 35);
    ASSERT_TRUE(d.WaitFor("the theme chosen", kStep, [&] { return road::MainWindowSettled(d); })) << d.Seen();
    d.Snap("road_movie_06_theme");
    ASSERT_TRUE(d.ClickControl(IDC_EZ_NEXT, kMainTitle)) << d.Seen();

    // The writing page: Write, and what the program asks on the way.
    ASSERT_TRUE(d.ClickControl(IDC_EZW_WRITE, kMainTitle, kStep)) << d.Seen();
    std::string done;
    ASSERT_TRUE(AnswerTheWriting(d, image, &done)) << d.Seen();

    // Closing the program: whether to leave the wizard, Yes; whether to save the project
    // (saved before the writing), No.
    // The success box's OK is taken first: a click on the main window while the box still
    // disables it is dropped, and no question would come.
    ASSERT_TRUE(d.WaitFor("the main window enabled again", kStep, [&] {
        std::vector<e2e::MapWindow> windows;
        if (!d.Settled(&windows) || !road::OnlyMainWindow(windows)) return false;
        for (const e2e::MapWindow& w : windows)
            if (w.parent == 0 && w.visible) return w.enabled;
        return false;
    })) << d.Seen();
    size_t seenBoxes = d.MessageBoxes().size();
    ASSERT_TRUE(d.ClickControl(IDC_MAIN_CLOSE, kMainTitle, kStep)) << d.Seen();
    std::vector<std::string> asked;
    for (int i = 0; i < 60 && d.WaitExit(500) < 0; ++i) {
        auto top = d.TopWindow();
        const auto boxes = d.MessageBoxes();
        if (!top || top->text == kMainTitle || boxes.size() == seenBoxes) continue;
        seenBoxes = boxes.size();
        asked.push_back(boxes.back());
        const bool save = boxes.back().find("保存") != std::string::npos || boxes.back().find("Save") != std::string::npos;
        d.Snap("road_movie_11_closing_" + std::to_string(asked.size()));
        auto answer = d.FindControl(save ? IDNO : IDYES, top->text);
        if (!answer) answer = d.FindControl(IDOK, top->text);
        if (answer) d.ClickAt(answer->CenterX(), answer->CenterY());
    }
    EXPECT_EQ(d.WaitExit(30000), 0) << d.Seen();
    ASSERT_TRUE(fs::exists(image)) << d.Seen();

    // The disc's name reached the saved project (its text is UTF-16).
    std::string project = fixtures::ReadText(base_ + "/project/road project/road project.dfp");
    const std::string name16("R\0o\0a\0d\0 \0M\0o\0v\0i\0e\0", 20);
    EXPECT_NE(project.find(name16), std::string::npos) << "the typed disc name is in the project";

    // lsdvd: two NTSC titles as long as the movies (within a GOP), in the list's order.
    ASSERT_EQ(fixtures::Shell("lsdvd -x '" + image + "' 2>&1", &out), 0) << out;
    const auto titles = TitleLengths(out);
    ASSERT_EQ(titles.size(), 2u) << out;
    EXPECT_NEAR(titles.at(1), lengths["square.mpg"], 0.5) << out;
    EXPECT_NEAR(titles.at(2), lengths["wide.avi"], 0.5) << out;
    EXPECT_NE(out.find("Format: NTSC"), std::string::npos) << out;
    EXPECT_NE(out.find("Width: 720, Height: 480"), std::string::npos) << out;
    // Each title keeps its movie's shape: the 4:3 one 4:3, the 16:9 one 16:9.
    for (const auto& [title, aspect] : {std::pair{1, "4/3"}, std::pair{2, "16/9"}}) {
        const size_t at = out.find("Title: 0" + std::to_string(title) + ",");
        ASSERT_NE(at, std::string::npos) << out;
        const size_t shown = out.find("Aspect ratio: ", at);
        ASSERT_NE(shown, std::string::npos) << out;
        EXPECT_EQ(out.compare(shown + 14, std::strlen(aspect), aspect), 0) << "title " << title << ": " << out.substr(shown, 30);
    }

    // xorriso: the DVD-Video file set on the disc.
    ASSERT_EQ(fixtures::Shell("xorriso -indev '" + image + "' -ls /VIDEO_TS 2>&1", &out), 0) << out;
    for (const char* file : {"VIDEO_TS.IFO", "VIDEO_TS.VOB", "VTS_01_0.IFO", "VTS_01_1.VOB"})
        EXPECT_NE(out.find(file), std::string::npos) << file << "\n" << out;

    // The 16:9 title as ffprobe reads it from the disc: a 16:9 picture in which the circle is
    // round (its width in samples times the samples' shape equals its height in lines).
    const std::string vob = fixtures::TestRoot() + "/road-movie-wide.vob";
    ASSERT_EQ(fixtures::Shell("xorriso -osirrox on -indev '" + image + "' -extract /VIDEO_TS/VTS_02_1.VOB '" + vob +
                                  "' 2>&1",
                              &out),
              0)
        << out;
    ASSERT_EQ(fixtures::Shell("ffprobe -v error -select_streams v:0 -show_entries "
                              "stream=sample_aspect_ratio,display_aspect_ratio -of csv=p=0 '" + vob + "'",
                              &out),
              0);
    int sarWidth = 0, sarHeight = 0;
    char dar[8] = {};
    ASSERT_EQ(std::sscanf(out.c_str(), "%d:%d,%7[0-9:]", &sarWidth, &sarHeight, dar), 3) << out;
    EXPECT_STREQ(dar, "16:9") << out;
    const std::string gray = fixtures::TestRoot() + "/road-movie-wide.gray";
    ASSERT_EQ(fixtures::Shell("ffmpeg -v error -y -i '" + vob + "' -vf 'select=eq(n\\,60)' -frames:v 1 -f rawvideo "
                              "-pix_fmt gray '" + gray + "' 2>&1",
                              &out),
              0)
        << out;
    const std::string frame = fixtures::ReadText(gray);
    ASSERT_EQ(frame.size(), 720u * 480u);
    int left = 720, right = -1, top = 480, bottom = -1;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 720; ++x)
            if (static_cast<unsigned char>(frame[y * 720 + x]) > 190) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    EXPECT_NEAR((right - left + 1) * double(sarWidth) / sarHeight / (bottom - top + 1), 1.0, 0.04)
        << (right - left + 1) << " x " << (bottom - top + 1) << " samples";

    // The disc's name typed on the title page labels the volume: the ISO 9660 identifier in
    // capitals and '_' (isoinfo), the UDF one as typed (udfinfo).
    ASSERT_EQ(fixtures::Shell("isoinfo -d -i '" + image + "' 2>&1", &out), 0) << out;
    EXPECT_NE(out.find("Volume id: ROAD_MOVIE\n"), std::string::npos) << out;
    ASSERT_EQ(fixtures::Shell("udfinfo '" + image + "' 2>&1", &out), 0) << out;
    EXPECT_NE(out.find("\nlabel=Road Movie\n"), std::string::npos) << out;

    // libdvdnav: the menu shows buttons, and its buttons start both titles.
    const MenuWalk walk = WalkMenu(image);
    EXPECT_GE(walk.buttons, 2);
    std::set<int> reached;
    for (const auto& [button, title] : walk.titleOfButton) reached.insert(title);
    EXPECT_TRUE(reached.count(1) && reached.count(2)) << "buttons " << walk.buttons << ", titles reached: "
                                                      << ::testing::PrintToString(walk.titleOfButton);
}

// Movies as phones and cameras give them: H.264 with AAC sound in MP4, MOV and MKV, each at
// its own picture size and frame rate, typed together into the movie page's file dialog
// (whose filter lists only the six movie extensions). Each becomes a row marked for
// re-encoding, the Template step takes the user on (the rows become titles, without a
// message), and the written disc holds each one as an NTSC title of its length. ffmpeg's
// encoders make the files (libx264 when it has it, else its own MPEG-4 Part 2).
TEST_F(RoadWizardMovie, PhoneAndCameraMoviesBecomeTitles)
{
    std::string out;
    const bool x264 = fixtures::Shell("ffmpeg -hide_banner -encoders 2>/dev/null | grep -q libx264", &out) == 0;
    const std::string video = x264 ? "-c:v libx264 -preset ultrafast -pix_fmt yuv420p" : "-c:v mpeg4 -q:v 5";
    const struct {
        const char* name;
        const char* picture;  // size and frame rate
        int seconds;
    } movies[] = {{"phone.mp4", "1280x720:rate=30", 2},
                  {"camera.mov", "640x480:rate=30000/1001", 3},
                  {"clip.mkv", "854x480:rate=25", 4}};
    std::map<std::string, double> lengths;
    std::vector<std::string> names;
    for (const auto& m : movies) {
        const std::string path = videos_ + "/" + m.name;
        ASSERT_EQ(fixtures::Shell("ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=" + std::string(m.picture) +
                                      " -f lavfi -i sine=frequency=500:sample_rate=44100 -t " +
                                      std::to_string(m.seconds) + " " + video + " -c:a aac -ac 2 '" + path + "'",
                                  &out),
                  0)
            << out;
        lengths[m.name] = road::Duration(path);
        names.push_back(m.name);
    }
    const std::string image = base_ + "/out/phone.img";

    e2e::ProgramDriver d({}, {},
                         {{"Update", "NotShow", 1u},
                          {"Folder", "Work", WindowsPath(base_ + "/work")},
                          {"Folder", "Project", WindowsPath(base_ + "/project")},
                          {"Authoring", "TV System", 0u},  // NTSC
                          {"Writing", "ImageFile", 1u},
                          {"Writing", "Auto", 0u}});
    road::Road r(d, "road_movie_phone");
    ASSERT_TRUE(d.Started()) << d.Seen();
    ASSERT_TRUE(d.WaitFor("the start page", e2e::ProgramDriver::Bound(60000), [&] { return d.FindControl(IDC_WIZ_EZ_MOVIE).has_value(); }))
        << d.Seen();
    std::optional<e2e::MapWindow> title;
    ASSERT_TRUE(road::ClickUntil(d, IDC_WIZ_EZ_MOVIE, "the title page", [&] { return (title = d.FindControl(IDC_EZT_TITLE)).has_value(); }))
        << d.Seen();
    ASSERT_TRUE(r.TypeInto(*title, "Phone Movies")) << d.Seen();
    ASSERT_TRUE(r.Next()) << d.Seen();

    // The movie page: the folder opened in the add button's dialog, the three names typed.
    ASSERT_TRUE(d.ClickControl(IDC_EZM_ADD, "", kStep)) << d.Seen();
    ASSERT_TRUE(r.ChooseFolderThenFiles(road::WindowsPath(videos_), names)) << d.Seen();
    ASSERT_TRUE(r.WaitMainAlone("the movies listed", e2e::ProgramDriver::Bound(120000))) << d.Seen();
    r.Snap("movies-listed");
    EXPECT_TRUE(d.MessageBoxes().empty()) << d.Seen();

    // The Template step: the rows become titles and the template page comes.
    ASSERT_TRUE(road::ClickUntil(d, IDC_EZ_STEP2, "the template page", [&] { return d.FindControl(IDC_EZ_TEMPLATE_LIST).has_value(); }))
        << d.Seen();
    ASSERT_TRUE(r.WaitMainAlone("the titles registered", e2e::ProgramDriver::Bound(120000))) << d.Seen();
    r.Snap("template-page");
    EXPECT_TRUE(d.MessageBoxes().empty()) << "every movie became a title: " << d.Seen();
    ASSERT_TRUE(r.Next()) << d.Seen();
    ASSERT_TRUE(r.WriteImage(image, "phone project")) << d.Seen();
    d.Close();

    // lsdvd: three NTSC titles, in the list's order (the files chosen together land in
    // reverse order), each as long as its movie.
    ASSERT_EQ(fixtures::Shell("lsdvd -x '" + image + "' 2>&1", &out), 0) << out;
    const auto titles = road::TitleLengths(out);
    ASSERT_EQ(titles.size(), 3u) << out;
    EXPECT_NEAR(titles.at(1), lengths["clip.mkv"], 0.5) << out;
    EXPECT_NEAR(titles.at(2), lengths["camera.mov"], 0.5) << out;
    EXPECT_NEAR(titles.at(3), lengths["phone.mp4"], 0.5) << out;
    EXPECT_NE(out.find("Format: NTSC"), std::string::npos) << out;
    EXPECT_EQ(out.find("Width: 1280"), std::string::npos) << out;

    // ffprobe: the title set's video is MPEG-2 at the DVD's size, with its sound beside it.
    const std::string vob = fixtures::TestRoot() + "/phone_VTS_01_1.VOB";
    ASSERT_EQ(fixtures::Shell("xorriso -osirrox on -indev '" + image + "' -extract /VIDEO_TS/VTS_01_1.VOB '" + vob +
                                  "' 2>&1",
                              &out),
              0)
        << out;
    ASSERT_EQ(fixtures::Shell("ffprobe -v error -show_entries stream=codec_type,codec_name,width,height -of csv=p=0 '" +
                                  vob + "'",
                              &out),
              0)
        << out;
    EXPECT_NE(out.find("mpeg2video,video,720,480"), std::string::npos) << out;
    EXPECT_NE(out.find(",audio"), std::string::npos) << out;
}

}  // namespace

// The picture and music wizards' roads, from outside the program. A user makes a slide-show
// disc of twelve pictures (JPEG and bitmap, one JPEG turned by its Exif orientation; a PNG
// chosen with them is passed over, as the page takes no PNG) grouped by shooting day at two
// seconds a picture (once as the wizard writes it, once with music given to the show in the
// editor, which the wizard's detailed edit opens), and a music disc of an audio CD ripped in the emulated
// reader with its titles from a CDDB server on this machine; both are written to images on
// the emulated recorder. lsdvd reads the titles and their lengths.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>

#include "app/main/tests/road_steps.h"
#include "app/resources/dialogs_ids.h"
#include "app/resources/editor_ids.h"
#include "app/resources/main_ids.h"
#include "app/resources/workflow_ids.h"
#include "app/resources/wizard_ids.h"
#include "cddb/tests/test_support.h"

namespace {

namespace fs = std::filesystem;

std::string FreshFolder(const std::string& name)
{
    const std::string base = fixtures::TestRoot() + "/" + name;
    std::error_code ec;
    fs::remove_all(base, ec);
    for (const char* sub : {"/work", "/project", "/out"}) fs::create_directories(base + sub);
    return base;
}

// The chapter lengths `lsdvd -x` lists, in seconds, in the listing's order.
std::vector<double> ChapterLengths(const std::string& lsdvd)
{
    std::vector<double> out;
    static const std::regex line("Chapter: [0-9]+, Length: ([0-9]+):([0-9]+):([0-9.]+)");
    for (auto it = std::sregex_iterator(lsdvd.begin(), lsdvd.end(), line); it != std::sregex_iterator(); ++it)
        out.push_back(std::stoi((*it)[1]) * 3600.0 + std::stoi((*it)[2]) * 60.0 + std::stod((*it)[3]));
    return out;
}

// The user's saved settings: folders under the test's root, NTSC, writing to an image file by
// the button.
std::vector<e2e::ProfileValue> Profile(const std::string& base)
{
    return {{"Update", "NotShow", 1u},
            {"Folder", "Work", road::WindowsPath(base + "/work")},
            {"Folder", "Project", road::WindowsPath(base + "/project")},
            {"Authoring", "TV System", 0u},
            {"Writing", "ImageFile", 1u},
            {"Writing", "Auto", 0u}};
}

// ---- the picture wizard ----------------------------------------------------------------------

class RoadPicture : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!road::NeedTools({"lsdvd", "xorriso", "exiftool"})) GTEST_SKIP();
        base = FreshFolder("road2-pictures");
        // Twelve pictures of one day in the picture types the page takes: JPEGs and bitmaps of
        // ffmpeg's test pattern, upright and on their side; the third is a JPEG whose Exif
        // orientation says "turned 90 degrees clockwise". A PNG chosen last is passed over.
        pictures = base + "/pictures";
        fs::create_directories(pictures);
        std::string out;
        for (int i = 1; i <= 13; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "pic%02d.%s", i, i == 13 ? "png" : i % 4 == 0 ? "bmp" : "jpg");
            names.push_back(name);
            const std::string size = i % 2 ? "640x480" : "480x640";
            ASSERT_EQ(fixtures::Shell("ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=" + size + ":rate=1 -frames:v 1 '" +
                                          pictures + "/" + name + "'",
                                      &out),
                      0)
                << out;
        }
        ASSERT_EQ(fixtures::Shell("exiftool -q -overwrite_original -Orientation#=6 '" + pictures + "/pic03.jpg'", &out), 0)
            << out;
        fixtures::InstallRecorders(EMURECORDER_PLUGIN, "road2p", {{"emu0", 'E', "medium = dvd-r\n"}});
    }
    // From the start page through the picture wizard's pages to its writing page.
    void ToWritingPage(e2e::ProgramDriver& driver, road::Road& r)
    {
        ASSERT_TRUE(driver.Started()) << driver.Seen();
        ASSERT_TRUE(driver.WaitFor("the start page", e2e::ProgramDriver::Bound(90000), [&] { return driver.FindControl(IDC_WIZ_EZ_PICTURE).has_value(); }))
            << driver.Seen();
        r.Snap("start-page");
        // The picture title page: the disc's name, pictures grouped by their day (the files'
        // day: the generated pictures carry no shooting date).
        std::optional<e2e::MapWindow> title;
        ASSERT_TRUE(road::ClickSettled(driver, IDC_WIZ_EZ_PICTURE, "the picture title page", [&] { return (title = driver.FindControl(IDC_EZT_TITLE)).has_value(); }))
            << driver.Seen();
        ASSERT_TRUE(r.TypeInto(*title, "slides")) << driver.Seen();
        ASSERT_TRUE(driver.ClickControl(IDC_EZT_BY_DATE)) << driver.Seen();
        r.Snap("picture-title-page");
        ASSERT_TRUE(r.Next()) << driver.Seen();

        // The picture page: the folder typed in the add-files dialog opens it, then the twelve
        // names typed in quotes are taken at once.
        ASSERT_TRUE(driver.ClickControl(IDC_EZP_ADD_FILES, "", e2e::ProgramDriver::Bound(30000))) << driver.Seen();
        ASSERT_TRUE(r.ChooseFolderThenFiles(road::WindowsPath(pictures), names)) << driver.Seen();
        ASSERT_TRUE(r.WaitMainAlone("the pictures registered")) << driver.Seen();
        EXPECT_TRUE(driver.MessageBoxes().empty()) << "the PNG is passed over without a word: " << driver.Seen();
        // Two seconds a picture: the interval list's second entry.
        ASSERT_TRUE(r.PickFromList(IDC_EZP_INTERVAL, 1)) << driver.Seen();
        r.Snap("picture-page");
        ASSERT_TRUE(r.Next()) << driver.Seen();
        ASSERT_TRUE(driver.WaitFor("the template page", e2e::ProgramDriver::Bound(120000), [&] { return driver.FindControl(IDC_EZ_TEMPLATE_LIST).has_value(); }))
            << driver.Seen();
        r.Snap("template-page");
        ASSERT_TRUE(r.Next()) << driver.Seen();
    }

    std::string base, pictures;
    std::vector<std::string> names;
};

TEST_F(RoadPicture, TwelvePicturesBecomeASlideShowOfTheirDisplayTimes)
{
    e2e::ProgramDriver driver({}, {}, Profile(base));
    road::Road r(driver, "road2");
    ToWritingPage(driver, r);
    ASSERT_FALSE(HasFatalFailure());
    std::string out;
    const std::string image = base + "/out/slides.img";
    ASSERT_TRUE(r.WriteImage(image, "slides project")) << driver.Seen();
    driver.Close();

    // lsdvd: one NTSC title of twelve cells, a picture each. Each picture's cell plays for
    // the two seconds chosen (no still time on top), so lsdvd lists chapters of two seconds
    // and the show lasts the pictures' times.
    ASSERT_TRUE(fs::exists(image));
    ASSERT_EQ(fixtures::Shell("lsdvd -x '" + image + "' 2>&1", &out), 0) << out;
    const auto titles = road::TitleLengths(out);
    ASSERT_EQ(titles.size(), 1u) << out;
    EXPECT_NE(out.find("Chapters: 12, Cells: 12"), std::string::npos) << out;
    EXPECT_NE(out.find("Format: NTSC"), std::string::npos) << out;
    std::string why;
    const auto chains = road::TitleSetChains(image, 1, &why);
    ASSERT_EQ(chains.size(), 1u) << why;
    ASSERT_EQ(chains[0].cells.size(), 12u);
    double playback = 0;
    for (const road::Cell& cell : chains[0].cells) {
        EXPECT_EQ(cell.still, 0u);
        EXPECT_NEAR(cell.playback, 2.0, 0.05) << "the interval chosen on the page";
        playback += cell.playback;
    }
    EXPECT_NEAR(playback, 12 * 2.0, 0.2);
    EXPECT_NEAR(titles.begin()->second, playback, 0.05) << out;
    const auto chapters = ChapterLengths(out);
    ASSERT_EQ(chapters.size(), 12u) << out;
    for (double length : chapters) EXPECT_NEAR(length, 2.0, 0.05) << out;
}

// The same show with music: the writing page's detailed edit opens the project in the editor,
// where the show's slide editor takes a music file; written from the editor's writing page,
// the show becomes a movie of its pictures with the music, as long as the pictures' times.
TEST_F(RoadPicture, WithMusicTheShowLastsThePicturesTimes)
{
    const std::string music = base + "/music.wav";
    std::string out;
    ASSERT_EQ(fixtures::Shell("ffmpeg -loglevel error -y -f lavfi -i sine=frequency=330:sample_rate=48000 -t 30 -ac 2 '" +
                                  music + "'",
                              &out),
              0)
        << out;
    e2e::ProgramDriver driver({}, {}, Profile(base));
    road::Road r(driver, "road2", 30);
    ToWritingPage(driver, r);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(driver.WaitFor("the writing page", e2e::ProgramDriver::Bound(60000), [&] { return driver.FindControl(IDC_EZW_WRITE).has_value(); }))
        << driver.Seen();
    auto detail = driver.FindText("詳細編集");
    ASSERT_TRUE(detail) << driver.Seen();
    ASSERT_TRUE(driver.ClickAt(detail->CenterX(), detail->CenterY()));
    std::optional<e2e::MapWindow> tree;
    ASSERT_TRUE(driver.WaitFor("the editor", e2e::ProgramDriver::Bound(60000), [&] { return (tree = driver.FindControl(IDC_MENU_TREE)).has_value(); }))
        << driver.Seen();
    r.Snap("music-editor");
    ASSERT_TRUE(driver.ClickAt(tree->left + 60, tree->topEdge + 10) && driver.Key("End"));
    ASSERT_TRUE(driver.WaitFor("the slide editor", e2e::ProgramDriver::Bound(30000), [&] { return driver.FindControl(IDC_SLIDE_MUSIC_ON).has_value(); }))
        << driver.Seen();
    ASSERT_TRUE(driver.ClickControl(IDC_SLIDE_MUSIC_ON)) << driver.Seen();
    ASSERT_TRUE(driver.ClickControl(IDC_SLIDE_MUSIC_BROWSE)) << driver.Seen();
    ASSERT_TRUE(r.ChooseFile(road::WindowsPath(music))) << driver.Seen();
    ASSERT_TRUE(r.WaitMainAlone("the music taken")) << driver.Seen();
    r.Snap("music-slide-editor");
    ASSERT_TRUE(driver.ClickControl(IDC_SLIDE_END_EDIT)) << driver.Seen();
    ASSERT_TRUE(driver.ClickControl(IDC_MAIN_WRITE, "", e2e::ProgramDriver::Bound(30000))) << driver.Seen();
    std::optional<e2e::MapWindow> start;
    ASSERT_TRUE(driver.WaitFor("the editor's writing page", e2e::ProgramDriver::Bound(30000), [&] {
        const auto windows = driver.Windows();
        for (const e2e::MapWindow& w : windows)
            if (w.id == IDC_SW_START && w.visible && w.parent != w.top) return (start = w).has_value();
        return false;
    })) << driver.Seen();
    // Writing after the build switched on, then Start: the project named in the save
    // dialog, the image's file name, every question answered Yes (or OK).
    ASSERT_TRUE(driver.ClickControl(IDC_SW_AUTO)) << driver.Seen();
    r.Snap("music-writing-page");
    const std::string image = base + "/out/music-slides.img";
    const auto before = driver.MessageBoxes().size();
    ASSERT_TRUE(driver.ClickAt(start->CenterX(), start->CenterY()));
    size_t answered = before;
    bool named = false, projectNamed = false;
    ASSERT_TRUE(driver.WaitFor("the image written", e2e::ProgramDriver::Bound(300000), [&] {
        if (r.BoxesSaying(road::kImageWrittenTexts) > 0) return true;
        if (!projectNamed) {
            if (auto name = r.DialogControl({IDC_PSAVE_NAME})) {
                projectNamed = true;
                if (r.TypeInto(*name, "music slides")) {
                    r.Snap("music-project-name");
                    driver.Key("Return");
                }
                return false;
            }
        }
        if (!named) {
            if (r.DialogControl({road::kFileNameEdit})) {
                named = true;
                r.ChooseFile(road::WindowsPath(image));
                return false;
            }
        }
        const auto boxes = driver.MessageBoxes();
        if (boxes.size() > answered) {
            if (auto button = r.DialogControl({road::kYes, road::kOk})) {
                r.Snap("music-writing-message");
                driver.ClickAt(button->CenterX(), button->CenterY());
                answered = boxes.size();
            }
        }
        return false;
    })) << driver.Seen();
    r.Snap("music-written");
    driver.Close();

    ASSERT_TRUE(fs::exists(image));
    ASSERT_EQ(fixtures::Shell("lsdvd -x '" + image + "' 2>&1", &out), 0) << out;
    // lsdvd: one title of twelve chapters, a picture each, with the music's audio stream, as
    // long as twelve pictures of two seconds (within a group of pictures).
    const auto titles = road::TitleLengths(out);
    ASSERT_EQ(titles.size(), 1u) << out;
    EXPECT_NEAR(titles.begin()->second, 12 * 2.0, 15 * 1001 / 30000.0) << out;
    EXPECT_NE(out.find("Chapters: 12, Cells: 12, Audio streams: 01"), std::string::npos) << out;
    EXPECT_NE(out.find("Format: NTSC"), std::string::npos) << out;
}

// ---- the music wizard ------------------------------------------------------------------------

constexpr int kTracks = 12;

// Track t (from 0) holds 100 + 7t sectors of a sine tone.
int Sectors(int t) { return 100 + 7 * t; }

// The freedb disc id of a table of contents (start frames of the tracks, then the lead-out).
std::string FreedbId(const std::vector<int>& frames)
{
    const int n = static_cast<int>(frames.size()) - 1;
    unsigned sum = 0;
    for (int i = 0; i < n; ++i)
        for (int s = frames[i] / 75; s > 0; s /= 10) sum += s % 10;
    const unsigned id = ((sum % 0xFF) << 24) | (static_cast<unsigned>(frames[n] / 75 - frames[0] / 75) << 8) |
                        static_cast<unsigned>(n);
    char text[16];
    std::snprintf(text, sizeof text, "%08x", id);
    return text;
}

// Twelve tones as raw CD audio in one image with its cue sheet; the start frames of the
// tracks and the lead-out.
std::vector<int> MakeAudioCd(const std::string& dir)
{
    std::string cue = "FILE \"disc.bin\" BINARY\n", out;
    std::ofstream bin(dir + "/disc.bin", std::ios::binary);
    std::vector<int> frames;
    int frame = 0;
    for (int t = 0; t < kTracks; ++t) {
        const std::string raw = dir + "/tone" + std::to_string(t + 1) + ".raw";
        if (fixtures::Shell("sox -r 44100 -c 2 -n -t raw -b 16 -e signed-integer -L '" + raw + "' synth " +
                                std::to_string(Sectors(t) * 588) + "s sine " + std::to_string(220 + 40 * t) + " vol 0.5",
                            &out) != 0)
            return {};
        std::ifstream in(raw, std::ios::binary);
        bin << in.rdbuf();
        char line[96];
        std::snprintf(line, sizeof line, "  TRACK %02d AUDIO\n    INDEX 01 %02d:%02d:%02d\n", t + 1, frame / 4500,
                      frame / 75 % 60, frame % 75);
        cue += line;
        frames.push_back(frame + 150);
        frame += Sectors(t);
    }
    frames.push_back(frame + 150);
    fixtures::WriteText(dir + "/disc.cue", cue);
    return frames;
}

// The CDDB client's connection settings pointing at the local server.
void UseCddbServer(const std::string& url)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\HALVERN\\cddbclient", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    const auto dword = [&](const char* name, DWORD value) {
        RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    };
    const auto text = [&](const char* name, const std::string& value) {
        RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1));
    };
    dword("Connect", 1);
    dword("Proxy", 0);
    dword("Port", 0);
    text("Email", "me@mail.example");
    text("Server", url);
    dword("ServerPort", 80);
    RegCloseKey(key);
}

TEST(RoadMusic, AnAudioCdRippedWithItsCddbTitlesBecomesAMusicDisc)
{
    if (!road::NeedTools({"lsdvd", "xorriso", "sox", "python3"})) GTEST_SKIP();
    const std::string base = FreshFolder("road2-music");
    const std::string cd = base + "/cd";
    fs::create_directories(cd);
    const std::vector<int> frames = MakeAudioCd(cd);
    ASSERT_EQ(frames.size(), static_cast<size_t>(kTracks + 1)) << "the tones and the disc image";
    // The reader holds the audio CD; the recorder a blank DVD-R.
    fixtures::InstallRecorders(EMURECORDER_PLUGIN, "road2m",
                               {{"emu0", 'E', "medium = dvd-r\n"},
                                {"rom0", 'G', "vendor = DVDSUITE\nproduct = EMU READER\nmedium = cd-rom\nimage = " + cd +
                                                  "/disc.cue\n"}});
    // The local CDDB server answers the disc's query and read with twelve titles.
    cddbtest::LocalServer server(fs::path(base + "/cddb"));
    ASSERT_GT(server.port(), 0);
    const std::string id = FreedbId(frames);
    server.Reply(1, cddbtest::HttpReply("200 misc " + id + " Tone Artist / Tone Album\r\n"));
    std::string entry = "210 misc " + id + " CD database entry follows\r\n# xmcd\r\nDISCID=" + id +
                        "\r\nDTITLE=Tone Artist / Tone Album\r\n";
    for (int t = 0; t < kTracks; ++t) entry += "TTITLE" + std::to_string(t) + "=Tone " + std::to_string(t + 1) + "\r\n";
    server.Reply(2, cddbtest::HttpReply(entry + "EXTD=\r\n.\r\n"));
    UseCddbServer(server.Url());

    e2e::ProgramDriver driver({}, {}, Profile(base));
    road::Road r(driver, "road2", 60);
    ASSERT_TRUE(driver.Started()) << driver.Seen();
    // At its start the program may name the reader among the drives it does not write with;
    // the user closes that notice.
    // The notice is answered once the program settled on it: a map read before the answer was
    // taken still shows it, and a second click there would land on the start page behind it.
    ASSERT_TRUE(driver.WaitFor("the start page", e2e::ProgramDriver::Bound(90000), [&] {
        std::vector<e2e::MapWindow> windows;
        if (!driver.Settled(&windows)) return false;
        for (const e2e::MapWindow& notice : windows) {
            if (notice.id != IDC_DRIVE_DETECTION_MESSAGE || !notice.visible) continue;
            for (const e2e::MapWindow& w : windows)
                if (w.top == notice.top && w.id == road::kOk && w.visible) driver.ClickAt(w.CenterX(), w.CenterY());
            return false;
        }
        return road::MainWindowSettled(driver) && driver.FindControl(IDC_WIZ_EZ_MUSIC).has_value();
    })) << driver.Seen();
    r.Snap("start-page");
    // The music page lists the recorder first; the user picks the reader below it, whose CD
    // is read and its album, artist and rows filled from CDDB.
    ASSERT_TRUE(road::ClickSettled(driver, IDC_WIZ_EZ_MUSIC, "the music page", [&] { return driver.FindControl(IDC_EZMU_DRIVE).has_value(); }))
        << driver.Seen();
    ASSERT_TRUE(r.PickFromList(IDC_EZMU_DRIVE, 1)) << driver.Seen();
    ASSERT_TRUE(driver.WaitFor("the CDDB titles on the music page", e2e::ProgramDriver::Bound(60000), [&] {
        auto album = driver.FindControl(IDC_EZMU_ALBUM);
        return album && album->text == "Tone Album";
    })) << driver.Seen();
    EXPECT_NE(server.Request(1).find("cddb+query+" + id), std::string::npos);
    r.Snap("music-page-cddb");
    // Ripping: the folder browser opens on the suggested folder, which the user takes.
    ASSERT_TRUE(driver.ClickControl(IDC_EZMU_RIP)) << driver.Seen();
    std::optional<e2e::MapWindow> ok;
    ASSERT_TRUE(driver.WaitFor("the folder browser", e2e::ProgramDriver::Bound(30000), [&] { return (ok = r.DialogControl({road::kOk})).has_value(); }))
        << driver.Seen();
    r.Snap("rip-folder");
    ASSERT_TRUE(driver.ClickAt(ok->CenterX(), ok->CenterY()));
    ASSERT_TRUE(r.AnswerBox(road::kRipDone, road::kOk, 0, 120000)) << driver.Seen();
    ASSERT_TRUE(driver.WaitFor("the ripped album in the music tree", e2e::ProgramDriver::Bound(30000), [&] { return driver.FindText("Tone Album").has_value(); }))
        << driver.Seen();
    r.Snap("music-page-ripped");
    // The tracks went into the suggested folder under the CDDB names.
    std::vector<std::string> ripped;
    for (const auto& file : fs::recursive_directory_iterator(driver.SettingsRoot() + "/home"))
        if (file.path().extension() == ".wav") ripped.push_back(file.path().parent_path().filename().string() + "/" +
                                                                 file.path().filename().string());
    std::sort(ripped.begin(), ripped.end());
    ASSERT_EQ(ripped.size(), static_cast<size_t>(kTracks)) << ::testing::PrintToString(ripped);
    EXPECT_EQ(ripped.front(), "Tone Artist_Tone Album/01_Tone 1.wav");
    EXPECT_EQ(ripped.back(), "Tone Artist_Tone Album/12_Tone 12.wav");
    ASSERT_TRUE(r.Next()) << driver.Seen();

    // The title page, the menu template, the music template, the writing page.
    std::optional<e2e::MapWindow> title;
    ASSERT_TRUE(driver.WaitFor("the title page", e2e::ProgramDriver::Bound(30000), [&] { return (title = driver.FindControl(IDC_EZT_TITLE)).has_value(); }))
        << driver.Seen();
    ASSERT_TRUE(r.TypeInto(*title, "tones")) << driver.Seen();
    r.Snap("title-page");
    ASSERT_TRUE(r.Next()) << driver.Seen();
    ASSERT_TRUE(driver.WaitFor("the template page", e2e::ProgramDriver::Bound(60000), [&] { return driver.FindControl(IDC_EZ_TEMPLATE_LIST).has_value(); }))
        << driver.Seen();
    r.Snap("template-page");
    ASSERT_TRUE(r.Next()) << driver.Seen();
    r.Snap("music-template-page");
    ASSERT_TRUE(r.Next()) << driver.Seen();
    const std::string image = base + "/out/tones.img";
    ASSERT_TRUE(r.WriteImage(image, "tones project")) << driver.Seen();
    driver.Close();

    // lsdvd: the music title, starting with the first track's page; its title set holds a
    // page per track, each as long as its track.
    std::string out;
    ASSERT_TRUE(fs::exists(image));
    ASSERT_EQ(fixtures::Shell("lsdvd -x '" + image + "' 2>&1", &out), 0) << out;
    const auto titles = road::TitleLengths(out);
    ASSERT_EQ(titles.size(), 1u) << out;
    EXPECT_NEAR(titles.begin()->second, Sectors(0) / 75.0, 0.05) << out;
    std::string why;
    const auto chains = road::TitleSetChains(image, 1, &why);
    ASSERT_EQ(chains.size(), static_cast<size_t>(kTracks)) << why;
    for (int t = 0; t < kTracks; ++t) EXPECT_NEAR(chains[t].playback, Sectors(t) / 75.0, 0.05) << "track " << t + 1;
}

}  // namespace

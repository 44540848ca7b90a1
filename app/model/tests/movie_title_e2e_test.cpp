// A project with a root menu, an opening movie and two movie titles (one with three chapters)
// numbered, built into the work folder (menus and any conversion by ffmpeg standing in for the
// program's encoders), scripted, authored by vtsauthor into VIDEO_TS and read back: lsdvd
// lists the titles, chapters and audio, and libdvdnav follows first play and a menu button.
#include <dvdnav/dvdnav.h>

#include "app/base/private_profile.h"
#include "app/base/project_folders.h"
#include "app/model/tests/movie_support.h"
#include "vtsauthor/vtsauthor.h"

namespace {

using namespace movietest;

// Plays from first play: answers the first title played, then, at the first menu with
// buttons, activates the highlighted button and answers the title playback enters from it.
struct Playback {
    int firstTitle = 0;
    int fromButton = 0;
    int buttons = 0;
};

Playback Play(const std::string& folder) {
    Playback result;
    dvdnav_t* nav = nullptr;
    if (dvdnav_open(&nav, folder.c_str()) != DVDNAV_STATUS_OK) return result;
    uint8_t block[DVD_VIDEO_LB_LEN];
    bool activated = false;
    for (int i = 0; i < 200000 && !result.fromButton; ++i) {
        int event = 0, length = 0;
        if (dvdnav_get_next_block(nav, block, &event, &length) != DVDNAV_STATUS_OK) break;
        if (event == DVDNAV_STOP) break;
        if (event == DVDNAV_WAIT) dvdnav_wait_skip(nav);
        if (event == DVDNAV_STILL_FRAME && (activated || !result.firstTitle)) dvdnav_still_skip(nav);
        if (event == DVDNAV_CELL_CHANGE) {
            int32_t title = 0, part = 0;
            if (dvdnav_current_title_info(nav, &title, &part) == DVDNAV_STATUS_OK && title > 0) {
                if (!result.firstTitle) result.firstTitle = title;
                if (activated) result.fromButton = title;
            }
        }
        if (event == DVDNAV_NAV_PACKET && result.firstTitle && !activated && dvdnav_is_domain_vmgm(nav)) {
            pci_t* pci = dvdnav_get_current_nav_pci(nav);
            if (!pci || pci->hli.hl_gi.btn_ns == 0) continue;
            result.buttons = pci->hli.hl_gi.btn_ns;
            dvdnav_button_activate(nav, pci);
            activated = true;
        }
    }
    dvdnav_close(nav);
    return result;
}

int Continue(int, int, int, int, LONG_PTR, const wchar_t*) { return 1; }

TEST(MovieTitleE2e, OpeningMovieAndTitlesAuthoredIntoAPlayableVideoTs) {
    if (!Have("ffmpeg") || !Have("lsdvd")) {
        if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") FAIL() << "ffmpeg/lsdvd missing";
        GTEST_SKIP() << "ffmpeg or lsdvd is not installed";
    }
    StartCom();
    const fs::path dir = fs::temp_directory_path() / ("model_movie_e2e_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "work" / "AUTHOR_WORK");
    fs::create_directories(dir / "project" / "DVD");
    const std::string movie =
        "-f lavfi -i testsrc=size=720x480:rate=30000/1001 -f lavfi -i sine=frequency=440:sample_rate=48000 "
        "-target ntsc-dvd -aspect 4:3 -ac 2 -c:a mp2 -b:a 192k -t ";
    ASSERT_TRUE(Ffmpeg(movie + "2", dir / "opening.mpg"));
    ASSERT_TRUE(Ffmpeg(movie + "3", dir / "single.mpg"));
    ASSERT_TRUE(Ffmpeg(movie + "6", dir / "chapters.mpg"));

    // The settings as the program reads them: the work folder and the authoring library's below it.
    CProjectSettings settings = modeltest::Settings(CTVStandard::NTSC, W(dir / "work"));
    settings.authorWorkFolder = W(dir / "work") + L"\\AUTHOR_WORK";
    modeltest::RecordingOwner owner;
    CDVDItemManager* manager = modeltest::FreshManager(&owner, settings);
    manager->m_strProjectFolder = W(dir / "project");
    manager->SetUseMpegAudio(TRUE);
    FfmpegEncoders encoders;
    CDVDChapterMenu::s_pTitleEncoder = &encoders;
    CDVDMenu::s_pEncoder = &encoders;

    ASSERT_EQ(manager->SetOpeningMovie(W(dir / "opening.mpg")), 1);
    manager->m_bOpeningMovieEnabled = TRUE;
    CDVDCommonMenu* root = manager->GetTitleRoot();
    ASSERT_NE(root->AddMovieTitle(W(dir / "single.mpg"), TRUE, nullptr, nullptr), nullptr);
    CDVDChapterMenu* chapters = root->AddMovieTitle(W(dir / "chapters.mpg"), TRUE, nullptr, nullptr);
    ASSERT_NE(chapters, nullptr);
    ASSERT_NE(chapters->AddChapter(0, 0), nullptr);
    for (int64_t t : {20000000LL, 40000000LL})
        ASSERT_NE(chapters->AddChapter(t, chapters->FindChapterInsertIndex(t)), nullptr) << t;
    ASSERT_EQ(chapters->GetChapterCount(), 3);

    ASSERT_EQ(manager->Validate(1), 0);
    const CString work = settings.authorWorkFolder;
    ASSERT_EQ(manager->BuildMedia(work, nullptr), 1);
    // The root menu and the chapter menu are stills; the compliant movies are only split.
    EXPECT_EQ(encoders.calls, std::vector<std::string>(2, "still"));
    CPrivateProfile script;
    ASSERT_EQ(manager->WriteProjectSection(&script, work), 1);
    const CString scriptPath = work + L"\\AuthoringScript.ini";
    ASSERT_TRUE(script.Save(scriptPath));
    CString firstPlay;
    script.GetString(L"Project", L"FirstPlay", L"", firstPlay);
    EXPECT_EQ(firstPlay, CString(L"1"));

    // The authoring library reads the script and writes the disc's folder.
    ASSERT_EQ(AuthoringDVDFiles(scriptPath, Continue, 0), DVD_ERR_NONE);
    const std::string prod = Native(ProjectDVDFolder(manager->m_strProjectFolder, FALSE));
    ASSERT_TRUE(fs::exists(fs::path(prod) / "VIDEO_TS" / "VIDEO_TS.IFO"));

    const std::string listing = Capture("lsdvd -x '" + prod + "' 2>&1");
    EXPECT_NE(listing.find("Title: 01, Length: 00:00:02"), std::string::npos) << listing;
    EXPECT_NE(listing.find("Title: 02, Length: 00:00:03"), std::string::npos) << listing;
    EXPECT_NE(listing.find("Title: 03, Length: 00:00:06"), std::string::npos) << listing;
    EXPECT_NE(listing.find("Chapters: 03"), std::string::npos) << listing;
    EXPECT_NE(listing.find("Format: NTSC"), std::string::npos) << listing;
    const size_t audio = listing.find("Audio: 1, Language:");
    ASSERT_NE(audio, std::string::npos) << listing;
    EXPECT_NE(listing.find("Format: mpeg1", audio), std::string::npos) << listing;

    // First play is the opening movie; after it the root menu, whose first button plays title 2.
    const Playback played = Play(prod);
    EXPECT_EQ(played.firstTitle, 1);
    EXPECT_EQ(played.buttons, 2);
    EXPECT_EQ(played.fromButton, 2);

    CDVDChapterMenu::s_pTitleEncoder = nullptr;
    CDVDMenu::s_pEncoder = nullptr;
    CDVDItemManager::DestroyInstance();
    if (!getenv("KEEP")) fs::remove_all(dir);
}

}  // namespace

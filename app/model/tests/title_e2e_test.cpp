// A project of every title kind that this model prepares — a plain slide show with music, a
// movie slide show and a music title of two songs — numbered, built into the author work
// folder (stills and audio by ffmpeg standing in for the program's encoders, the movie by the
// slide-show movie maker), scripted, authored by vtsauthor and read back by lsdvd.
#include <cstring>

#include "app/model/tests/title_media_support.h"
#include "vtsauthor/vtsauthor.h"

namespace {

using namespace slidetest;

class TitleE2e : public ModelFolderTest {};

// The stage and output file the authoring library reached last, for the failure message.
std::string g_reached;
int Continue(int stage, int, int, int, LONG_PTR, const wchar_t* text) {
    g_reached = "stage " + std::to_string(stage) + " " + (text ? Native(text) : std::string());
    return 1;
}

// The text of one title's part of lsdvd's listing.
std::string TitleListing(const std::string& listing, int title) {
    char head[32];
    std::snprintf(head, sizeof head, "Title: %02d,", title);
    const size_t at = listing.find(head);
    if (at == std::string::npos) return std::string();
    std::snprintf(head, sizeof head, "Title: %02d,", title + 1);
    const size_t end = listing.find(head, at);
    return listing.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

TEST_F(TitleE2e, SlideShowsAndAMusicTitleReachTheDisc) {
    REQUIRE_TOOLS("ffmpeg", "ffprobe", "lsdvd");
    InstalledEncoders installed;
    manager_->SetUseMpegAudio(TRUE);
    manager_->SetContinuousPlay(TRUE, TRUE);
    manager_->m_strProjectFolder = W(dir_ / "proj");
    fs::create_directories(dir_ / "proj");
    const CString red = Picture("red.bmp", 320, 240, 0x000000FF), blue = Picture("blue.bmp", 400, 300, 0x00FF0000);
    CDVDCommonMenu* root = manager_->GetTitleRoot();

    CDVDSlide* plain = root->AddSlideShow();
    ASSERT_NE(plain, nullptr);
    for (const CString& p : {red, blue, red}) ASSERT_GE(plain->AddSlide(p.GetString()), 0);
    plain->SlideTime = 2;
    plain->MusicOn = 1;
    ASSERT_EQ(plain->SetBGMFile(Wave("bgm.wav", 6)), 1);

    CDVDSlide* movie = root->AddSlideShow();
    ASSERT_NE(movie, nullptr);
    for (const CString& p : {blue, red, blue}) ASSERT_GE(movie->AddSlide(p.GetString()), 0);
    ASSERT_TRUE(movie->SetMovieSlideShow(TRUE));
    movie->SlideTime = 2;
    movie->MusicOn = 1;
    ASSERT_EQ(movie->SetBGMFile(Wave("movie.wav", 6)), 1);

    CDVDMusicMenu* music = root->AddMusicMenu();
    ASSERT_NE(music, nullptr);
    ASSERT_NE(music->AddMusicEntry(Wave("song1.wav", 3).GetString()), nullptr);
    ASSERT_NE(music->AddMusicEntry(Wave("song2.wav", 4).GetString()), nullptr);

    ASSERT_EQ(manager_->Validate(1), 0);
    ASSERT_EQ(CDVDItemManager::TitleCounter, 3);
    const CString work = AuthorWorkFolder();
    ASSERT_FALSE(work.IsEmpty());
    ASSERT_EQ(manager_->BuildMedia(work, nullptr), 1);
    CPrivateProfile script;
    ASSERT_EQ(manager_->WriteProjectSection(&script, work + L"\\"), 1);
    const CString scriptPath = work + L"\\AuthoringScript.ini";
    ASSERT_TRUE(script.Save(scriptPath));
    // The writer dialog makes the disc folder before it authors.
    ASSERT_FALSE(ProjectDVDFolder(manager_->m_strProjectFolder, TRUE).IsEmpty());
    ASSERT_EQ(AuthoringDVDFiles(scriptPath, Continue, 0), DVD_ERR_NONE) << g_reached;

    const std::string disc = Native(ProjectDVDFolder(manager_->m_strProjectFolder, FALSE));
    const std::string listing = Capture("lsdvd -x '" + disc + "' 2>&1");
    SCOPED_TRACE(listing);
    const std::string shows = TitleListing(listing, plain->GetNumber());
    const std::string film = TitleListing(listing, movie->GetNumber());
    const std::string songs =
        TitleListing(listing, dynamic_cast<CDVDMusicEntry*>(music->GetButton(0))->GetTitleNumber());
    ASSERT_FALSE(shows.empty());
    ASSERT_FALSE(film.empty());
    ASSERT_FALSE(songs.empty());
    EXPECT_TRUE(TitleListing(listing, 4).empty());
    // The plain show: a part per still over the six seconds of its music; the movie show: a
    // chapter per slide, with its MPEG audio; the music title: its first song's part.
    EXPECT_NE(shows.find("Length: 00:00:06"), std::string::npos);
    EXPECT_NE(shows.find("Chapters: 03"), std::string::npos);
    EXPECT_NE(film.find("Length: 00:00:06"), std::string::npos);
    EXPECT_NE(film.find("Chapters: 03"), std::string::npos);
    EXPECT_NE(film.find("Chapter: 03"), std::string::npos);
    EXPECT_NE(film.find("Format: mpeg1"), std::string::npos);
    EXPECT_NE(songs.find("Length: 00:00:03"), std::string::npos);
    EXPECT_NE(songs.find("Chapter: 01"), std::string::npos);
}

}  // namespace

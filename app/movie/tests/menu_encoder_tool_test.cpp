// Menu media of a small project built through the program's menu encoder: a moving title menu
// (its page with a movie title's moving thumbnail and music) and a still sub-menu, judged by
// ffprobe as MPEG-2 video of 720 x 480 and MPEG-1 Layer II audio.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/base/private_profile.h"
#include "app/frame/sys_settings.h"
#include "app/model/titles.h"
#include "app/movie/project/model_owner_window.h"
#include "app/movie/tests/tool_test_support.h"
#include "app/movie/tests/work_folder_guard.h"
#include "app/movie/timeline/basetimeline.h"
#include "app/movie/timeline/menu_encoder.h"
#include "app/movie/timeline/moviedat.h"
#include "platform/kernel/path.h"
#include "vtsauthor/vtsauthor.h"

namespace fs = std::filesystem;

namespace {

using movietool::NeedTools;
using movietool::Output;
using movietool::QuietOwner;
using movietool::Root;
using movietool::Shell;
using movietool::WorkFolderGuard;

CString Win(const std::string& p) { return CString(plat::ToWindowsPath(p).c_str()); }

// The writer dialog as media building sees it: the upper bar's last value.
struct Progress : IMediaProgress {
    int last = -1;
    int calls = 0;
    void SetStatusText(const CString&) override {}
    void SetSubStatusText(const CString&) override {}
    BOOL SetSubProgress(int) override { return TRUE; }
    BOOL SetProgress(int percent) override {
        last = percent;
        ++calls;
        return TRUE;
    }
};

// A movie title on the menu: its own media (the title's video) are not this test's business.
struct MenuTitle : CDVDChapterMenu {
    int BuildMedia(const CString&, IMediaProgress*) override { return 1; }
};

CString SavePicture(const std::string& name, DWORD colour, int w, int h) {
    CDIB picture;
    picture.CreateFilled(w, h, colour);
    const CString path = Win(Root() + "/" + name);
    EXPECT_TRUE(picture.SaveBMP24(path)) << name;
    return path;
}

std::string Probe(const std::string& path, const std::string& entries) {
    return Output("ffprobe -v error -show_entries " + entries + " -of csv=p=0 '" + path + "'");
}

TEST(MenuEncoder, StillAndMovingMenusOfASmallProject) {
    if (!NeedTools({"ffmpeg", "ffprobe"})) GTEST_SKIP() << "ffmpeg or ffprobe missing";
    const std::string root = Root() + "/menu_encoder";
    fs::remove_all(root);
    fs::create_directories(root);
    auto oldTimeline = CBaseTimeline::SetSettingsSource([&] {
        TimelineSettings s;
        s.tvStandard = CTVStandard::NTSC;
        s.workFolder = plat::ToWindowsPath(root);
        return s;
    });
    CSysSettings::GetInstance()->m_tvStandard = CTVStandard::NTSC;
    InstallMenuEncoder();
    QuietOwner owner;
    CDVDItemManager* manager = CDVDItemManager::GetInstance(&owner, ReadProjectSettings());
    manager->SetUseMpegAudio(TRUE);

    const std::string clip = root + "/clip.mkv", music = root + "/music.wav";
    ASSERT_TRUE(Shell("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=30000/1001:duration=4 -c:v ffv1 '" +
                      clip + "'"));
    ASSERT_TRUE(Shell("ffmpeg -v error -y -f lavfi -i sine=frequency=330:sample_rate=48000:duration=3 '" + music + "'"));

    // The title menu: a background, 120 x 80 frames, a movie title and a sub-menu.
    CDVDCommonMenu* top = manager->GetTitleRoot();
    ASSERT_EQ(top->SetBackgroundImageAllPages(SavePicture("menu_encoder/bg.bmp", 0x00204060, 640, 480)), 1);
    CDIB frameMask, hole;
    frameMask.CreateFilled(120, 80, 0x00FFFFFF);
    hole.Create(112, 72);
    frameMask.Paste(&hole, nullptr, 4, 4);
    frameMask.SaveBMP24(Win(root + "/framemask.bmp"));
    CDIB shape;
    shape.Create(120, 80);
    CDIB inner;
    inner.CreateFilled(112, 72, 0x00FFFFFF);
    shape.Paste(&inner, nullptr, 4, 4);
    shape.SaveBMP24(Win(root + "/shape.bmp"));
    ASSERT_EQ(top->SetFrameImagesAllPages(Win(root + "/shape.bmp"), SavePicture("menu_encoder/frame.bmp", 0x00E0E0E0, 120, 80),
                                          Win(root + "/framemask.bmp")),
              1);
    for (int row = 0; row < 2; ++row)
        for (int i = 0; i <= row; ++i) top->SetButtonPositionsAllPages(120 + i * 260, 200, i, row);
    top->ApplyButtonRectAllPages(4, 4, 116, 76);
    CMovieDat dat;
    dat.SetDuration(4LL * 10000000);
    auto* title = new MenuTitle;
    title->Create(top, 0, 0);
    title->m_pMovieDat = &dat;
    title->m_strMoviePath = Win(clip);
    ASSERT_EQ(top->InsertButton(title, 0), 1);
    CDVDMenu* sub = top->AddSubMenu();
    ASSERT_NE(sub, nullptr);
    ASSERT_EQ(sub->SetBackgroundImage(SavePicture("menu_encoder/subbg.bmp", 0x00603020, 640, 480)), 1);
    top->SetMovieMenuAllPages(1);
    top->SetBGMAllPages(Win(music));
    top->SetBGMEnabledAllPages(TRUE);
    ASSERT_EQ(top->IsMovieMenuPage(), 1);
    ASSERT_EQ(sub->IsMovieMenuPage(), 0);

    manager->Validate(0);
    Progress progress;
    const CString work = Win(root);
    ASSERT_EQ(manager->BuildMedia(work, &progress), 1);
    EXPECT_GT(progress.calls, 0) << "the encoders' progress reaches the dialog's upper bar";

    char name[32];
    std::snprintf(name, sizeof name, "/MENU%02d.m2v", top->GetNumber());
    const std::string moving = root + name;
    std::snprintf(name, sizeof name, "/MENU%02d.m2v", sub->GetNumber());
    const std::string still = root + name;
    std::snprintf(name, sizeof name, "/AUDIO%02d.mp2", top->GetNumber());
    const std::string audio = root + name;
    for (const std::string& video : {moving, still}) {
        const std::string v = Probe(video, "stream=codec_name,width,height");
        EXPECT_EQ(v.rfind("mpeg2video,720,480", 0), 0u) << video << ": " << v;
    }
    // The moving menu runs at least as long as its 3 s of music (a title shorter than 10 s
    // plays whole, here 4 s); its thumbnail moves from frame to frame.
    const int frames = std::atoi(Probe(moving, "stream=nb_read_frames -count_frames").c_str());
    EXPECT_GE(frames, 88);
    EXPECT_LE(frames, 122);
    const std::string crop = "-vf crop=110:70:" + std::to_string(135 * 9 / 8) + ":205,format=gray -f md5 - 2>/dev/null";
    const std::string early = Output("ffmpeg -v error -ss 0.5 -i '" + moving + "' -frames:v 1 " + crop);
    const std::string late = Output("ffmpeg -v error -ss 2.0 -i '" + moving + "' -frames:v 1 " + crop);
    EXPECT_FALSE(early.empty());
    EXPECT_NE(early, late) << "the title's picture moves";
    EXPECT_EQ(Probe(audio, "stream=codec_name").rfind("mp2", 0), 0u);

    CDVDMenu::s_pEncoder = nullptr;
    CUtils::SetOptionsSource(nullptr);
    CBaseTimeline::SetSettingsSource(oldTimeline);
    CDVDItemManager::DestroyInstance();
    if (!std::getenv("KEEP")) fs::remove_all(root);
}

}  // namespace

namespace {

int KeepAuthoring(int, int, int, int, LONG_PTR, const wchar_t*) { return 1; }

// A small tree whose menus span two pages and lead to sub-menus and back: its media built by
// the program's menu encoder, its script written, and the authoring library reads the script
// and writes a disc folder that lsdvd lists.
TEST(MenuEncoder, ScriptOfATwoPageTreeIsAuthored) {
    if (!NeedTools({"ffmpeg", "ffprobe", "lsdvd"})) GTEST_SKIP() << "ffmpeg, ffprobe or lsdvd missing";
    const std::string root = Root() + "/menu_tree";
    fs::remove_all(root);
    fs::create_directories(root + "/work");
    fs::create_directories(root + "/project");
    const std::string movie =
        "ffmpeg -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001 -f lavfi -i "
        "sine=frequency=440:sample_rate=48000 -target ntsc-dvd -aspect 4:3 -ac 2 -c:a mp2 -b:a 192k -t 2 '";
    ASSERT_TRUE(Shell(movie + root + "/one.mpg'"));
    ASSERT_TRUE(Shell(movie + root + "/two.mpg'"));

    WorkFolderGuard workFolder(root + "/work", CTVStandard::NTSC);
    InstallMenuEncoder();
    // The project made as the program makes it: its settings read once from the user's.
    QuietOwner owner;
    CDVDItemManager::DestroyInstance();
    CDVDItemManager* manager = CDVDItemManager::GetInstance(&owner, ReadProjectSettings());
    manager->m_strProjectFolder = Win(root + "/project");
    manager->SetUseMpegAudio(TRUE);

    // Root: a title, five sub-menus and a second title: seven buttons over two pages. Frames
    // of 120 x 80 in a grid, and a return mark on every sub-menu, as a template gives them.
    CDVDCommonMenu* top = manager->GetTitleRoot();
    const CString frame = SavePicture("menu_tree/frame.bmp", 0x00E0E0E0, 120, 80);
    const CString mark = SavePicture("menu_tree/mark.bmp", 0x00FFFFFF, 40, 30);
    auto dress = [&](CDVDMenu* menu) {
        ASSERT_EQ(menu->SetBackgroundImageAllPages(SavePicture("menu_tree/bg.bmp", 0x00204060, 640, 480)), 1);
        ASSERT_EQ(menu->SetFrameImagesAllPages(frame, frame, frame), 1);
        for (int row = 0; row < 6; ++row)
            for (int i = 0; i <= row; ++i)
                menu->SetButtonPositionsAllPages(90 + (i % 3) * 170, 120 + (i / 3) * 160, i, row);
        if (menu->m_pObjects[1]) {
            ASSERT_EQ(menu->SetArrowImagesAllPages(1, mark, mark, mark), 1);
            menu->MoveObjectAllPages(1, 560, 400);
        }
    };
    dress(top);
    ASSERT_NE(top->AddMovieTitle(Win(root + "/one.mpg"), TRUE, nullptr, nullptr), nullptr);
    for (int i = 0; i < 5; ++i) {
        CDVDMenu* sub = top->AddSubMenu();
        ASSERT_NE(sub, nullptr);
        dress(sub);
    }
    ASSERT_NE(top->AddMovieTitle(Win(root + "/two.mpg"), TRUE, nullptr, nullptr), nullptr);
    ASSERT_NE(top->GetNextPage(), nullptr);

    manager->Validate(0);
    const CString work = CSysSettings::GetInstance()->GetAuthorWorkFolder(TRUE);
    ASSERT_EQ(manager->BuildMedia(work, nullptr), 1);
    CPrivateProfile script;
    ASSERT_EQ(manager->WriteProjectSection(&script, work + L"\\"), 1);
    const CString scriptPath = work + L"\\AuthoringScript.ini";
    ASSERT_TRUE(script.Save(scriptPath));
    CString buttons, next;
    script.GetString(L"Menu1", L"Buttons", L"", buttons);
    EXPECT_EQ(buttons, CString(L"7")) << "six buttons and the next-page button";

    ASSERT_EQ(AuthoringDVDFiles(scriptPath, KeepAuthoring, 0), DVD_ERR_NONE);
    const std::string prod = root + "/project/DVD";
    ASSERT_TRUE(fs::exists(prod + "/VIDEO_TS/VIDEO_TS.IFO"));
    const std::string listing = Output("lsdvd '" + prod + "' 2>&1");
    EXPECT_NE(listing.find("Title: 01, Length: 00:00:02"), std::string::npos) << listing;
    EXPECT_NE(listing.find("Title: 02, Length: 00:00:02"), std::string::npos) << listing;

    CDVDMenu::s_pEncoder = nullptr;
    CUtils::SetOptionsSource(nullptr);
    CDVDItemManager::DestroyInstance();
    if (!std::getenv("KEEP")) fs::remove_all(root);
}

}  // namespace

namespace {

// A slide show's music fitted to its slides and a music title's song, converted by the
// program's encoder into Layer II and LPCM; ffprobe reads the Layer II files.
TEST(MenuEncoder, SlideShowAudioAndSongs) {
    if (!NeedTools({"ffmpeg", "ffprobe"})) GTEST_SKIP() << "ffmpeg or ffprobe missing";
    const std::string root = Root() + "/menu_audio";
    fs::remove_all(root);
    fs::create_directories(root);
    const std::string music = root + "/music.wav";
    ASSERT_TRUE(Shell("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000:duration=3 -ac 2 '" +
                      music + "'"));
    auto oldTimeline = CBaseTimeline::SetSettingsSource([&] {
        TimelineSettings s;
        s.tvStandard = CTVStandard::NTSC;
        s.workFolder = plat::ToWindowsPath(root);
        return s;
    });
    CMenuEncoder encoder;
    Progress progress;
    // The song: both forms; a missing source fails.
    ASSERT_EQ(encoder.ConvertAudioFile(Win(music), Win(root + "/song.mp2"), 1, &progress), 1);
    EXPECT_EQ(Probe(root + "/song.mp2", "stream=codec_name").rfind("mp2", 0), 0u);
    ASSERT_EQ(encoder.ConvertAudioFile(Win(music), Win(root + "/song.pcm"), 0, &progress), 1);
    EXPECT_GT(fs::file_size(root + "/song.pcm"), 3u * 48000 * 4 * 9 / 10);
    EXPECT_EQ(encoder.ConvertAudioFile(Win(root + "/missing.wav"), Win(root + "/x.mp2"), 1, &progress), 0);

    // Five slides of two seconds with the music: ten seconds of audio.
    CDVDSlide show;
    show.SlideTime = 2;
    show.MusicOn = 1;
    show.m_music.m_strPath = Win(music);
    for (int i = 0; i < 5; ++i) show.AddSlide(new CSlideItem);
    ASSERT_EQ(encoder.EncodeSlideShowAudio(&show, Win(root + "/show.mp2"), 1, &progress), 1);
    EXPECT_NEAR(std::atof(Probe(root + "/show.mp2", "format=duration").c_str()), 10.0, 0.2);
    EXPECT_EQ(encoder.EncodeSlideShowAudio(nullptr, Win(root + "/none.mp2"), 1, &progress), 0);

    CBaseTimeline::SetSettingsSource(oldTimeline);
    if (!std::getenv("KEEP")) fs::remove_all(root);
}

}  // namespace

namespace {

// Picture types of a video elementary stream in decode order, one letter a picture.
std::string PictureTypes(const std::string& path) {
    std::string types;
    for (char c : Output("ffprobe -v error -select_streams v:0 -show_entries frame=pict_type -of csv=p=0 '" + path +
                         "'"))
        if (c == 'I' || c == 'P' || c == 'B') types += c;
    return types;
}

// A slide show of pictures made here, its stills encoded by the program's menu encoder and
// authored by the authoring library, with and without music: each still is a single I
// picture, the slide-show multiplexer takes them, and lsdvd and ffprobe read the disc.
TEST(MenuEncoder, SlideShowOfGeneratedPicturesIsAuthored) {
    if (!NeedTools({"ffmpeg", "ffprobe", "lsdvd"})) GTEST_SKIP() << "ffmpeg, ffprobe or lsdvd missing";
    struct Case {
        CTVStandard tv;
        bool music;
        const char* length;  // lsdvd's length of the show
    };
    // Without music a slide lasts half a second.
    for (const Case& c : {Case{CTVStandard::NTSC, true, "Length: 00:00:03"},
                          Case{CTVStandard::PAL, false, "Length: 00:00:01"}}) {
        SCOPED_TRACE(std::string(c.tv == CTVStandard::PAL ? "PAL" : "NTSC") + (c.music ? ", with music" : ", without music"));
        const std::string root = Root() + "/slide_show";
        fs::remove_all(root);
        fs::create_directories(root + "/work");
        fs::create_directories(root + "/project");
        WorkFolderGuard workFolder(root + "/work", c.tv);
        InstallMenuEncoder();
        QuietOwner owner;
        CDVDItemManager::DestroyInstance();
        CDVDItemManager* manager = CDVDItemManager::GetInstance(&owner, ReadProjectSettings());
        manager->m_strProjectFolder = Win(root + "/project");
        manager->SetUseMpegAudio(TRUE);

        CDVDSlide* show = manager->GetTitleRoot()->AddSlideShow();
        ASSERT_NE(show, nullptr);
        const DWORD colours[] = {0x000000FF, 0x0000FF00, 0x00FF0000};
        for (int i = 0; i < 3; ++i)
            ASSERT_GE(show->AddSlide(SavePicture("slide_show/p" + std::to_string(i) + ".bmp", colours[i], 320 + 80 * i,
                                                 240)
                                         .GetString()),
                      0);
        show->SlideTime = 1;
        if (c.music) {
            ASSERT_TRUE(Shell("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000:duration=3 -ac 2 '" +
                              root + "/music.wav'"));
            show->MusicOn = 1;
            ASSERT_EQ(show->SetBGMFile(Win(root + "/music.wav")), 1);
        }

        manager->Validate(0);
        const CString work = CSysSettings::GetInstance()->GetAuthorWorkFolder(TRUE);
        ASSERT_EQ(manager->BuildMedia(work, nullptr), 1);
        for (int i = 0; i < 3; ++i) {
            const std::string still = plat::ToNativePath(show->GetSlide(i)->GetPreparedStill().GetString());
            EXPECT_EQ(PictureTypes(still), "I") << still;
        }
        CPrivateProfile script;
        ASSERT_EQ(manager->WriteProjectSection(&script, work + L"\\"), 1);
        const CString scriptPath = work + L"\\AuthoringScript.ini";
        ASSERT_TRUE(script.Save(scriptPath));
        ASSERT_EQ(AuthoringDVDFiles(scriptPath, KeepAuthoring, 0), DVD_ERR_NONE);

        const std::string prod = root + "/project/DVD";
        char vob[40];
        std::snprintf(vob, sizeof vob, "/VIDEO_TS/VTS_%02d_1.VOB", show->GetNumber());
        ASSERT_TRUE(fs::exists(prod + vob)) << vob;
        const std::string listing = Output("lsdvd -x '" + prod + "' 2>&1");
        EXPECT_NE(listing.find(c.length), std::string::npos) << listing;
        EXPECT_NE(listing.find("Chapters: 03"), std::string::npos) << listing;
        // The VOB holds the three stills, as I pictures, with the music when there is any.
        const std::string types = Output("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + prod + vob + "'");
        EXPECT_NE(types.find("mpeg2video"), std::string::npos) << types;
        EXPECT_EQ(types.find("mp2") != std::string::npos, c.music) << types;
        const std::string pictures = PictureTypes(prod + vob);
        EXPECT_GE(pictures.size(), 3u) << pictures;
        EXPECT_EQ(pictures.find_first_not_of('I'), std::string::npos) << pictures;

        CDVDMenu::s_pEncoder = nullptr;
        CUtils::SetOptionsSource(nullptr);
        CDVDItemManager::DestroyInstance();
        if (!std::getenv("KEEP")) fs::remove_all(root);
    }
}

}  // namespace

// Slide shows and music titles in the authoring script and in the numbering pass: their
// "Title%d" sections, the music menu pages' "Menu%d" sections, the music title's song limit,
// the empty-show check and the project file round trip through the menus.
#include <cwchar>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "app/model/tests/slide_support.h"

namespace {

using namespace slidetest;

class TitleScriptTest : public ModelFolderTest {};

TEST_F(TitleScriptTest, PlainAndMovieShowSections) {
    const CString a = Picture("a.bmp", 64, 48, 0x000000FF);
    CDVDCommonMenu* root = manager_->GetTitleRoot();
    CDVDSlide* plain = root->AddSlideShow();
    CDVDSlide* movie = root->AddSlideShow();
    CDVDSlide* last = root->AddSlideShow();
    ASSERT_TRUE(plain && movie && last);
    for (CDVDSlide* s : {plain, movie, last}) {
        ASSERT_EQ(s->AddSlide(a.GetString()), 0);
        ASSERT_EQ(s->AddSlide(a.GetString()), 1);
    }
    // Together with the two picture slides this makes 120, more than the 99 chapters a title may
    // have, so the script must cut the list.
    for (int i = 2; i < 120; ++i) movie->AddSlide(new CSlideItem);
    ASSERT_TRUE(movie->SetMovieSlideShow(TRUE));
    movie->SlideTime = 5;
    movie->MusicOn = 1;
    movie->m_music.m_strPath = L"/music/m.mp2";
    // The prepared paths are filled in by hand, so the sections can be checked without building
    // any media.
    movie->m_strMovieVideoFile = L"/work/MOVIE_VIDEO02.m2v";
    movie->m_strMovieAudioFile = L"/work/MOVIE_AUDIO02.mp2";
    plain->SlideTime = 3;
    plain->PreparedMusicFile = L"/work/SLIDE_BGM01.mp2";
    plain->GetSlide(0)->SetPreparedStill(L"/work/SLIDE01_00.m2v");
    plain->GetSlide(1)->SetPreparedStill(L"/work/SLIDE01_01.m2v");
    manager_->SetContinuousPlay(TRUE, TRUE);
    // The numbering must be done before the script is written: section names, links and NextTitle
    // are all made from these numbers.
    ASSERT_EQ(manager_->Validate(1), 0);
    ASSERT_EQ(plain->GetNumber(), 1);
    ASSERT_EQ(last->GetNumber(), 3);
    CPrivateProfile script;
    ASSERT_EQ(manager_->WriteProjectSection(&script, W(dir_ / "work")), 1);
    std::wstring frames;
    // A 5 s slide counts as 150 frames, so the starts run 0, 150 and so on to 98 * 150 = 14700.
    // The comma is left off after the last one.
    for (int i = 0; i < 99; ++i) frames += std::to_wstring(i * 150) + (i < 98 ? L"," : L"");
    struct Row {
        const wchar_t *section, *key, *value;
    } rows[] = {
        {L"Title1", L"KindID", L"1"},          {L"Title1", L"RootMenu", L"1"},
        {L"Title1", L"NextTitle", L"2"},       {L"Title1", L"UserOperation", L"<none>"},
        {L"Title1", L"BGM", L"/work/SLIDE_BGM01.mp2"}, {L"Title1", L"PTime", L"3"},
        {L"Title1", L"Slides", L"2"},          {L"Title1", L"PIC1", L"/work/SLIDE01_00.m2v"},
        {L"Title1", L"PIC2", L"/work/SLIDE01_01.m2v"}, {L"Title1", L"PIC3", L"<none>"},
        {L"Title2", L"KindID", L"2"},          {L"Title2", L"Video", L"/work/MOVIE_VIDEO02.m2v"},
        {L"Title2", L"Chapters", L"99"},       {L"Title2", L"ChapterFrame", frames.c_str()},
        {L"Title2", L"Audio", L"/work/MOVIE_AUDIO02.mp2"}, {L"Title2", L"RootMenu", L"<none>"},
        {L"Title2", L"NextTitle", L"<none>"},  {L"Title3", L"NextTitle", L"<none>"},  // the last title
        {L"Title3", L"BGM", L"<none>"},        {L"Menu1", L"BtnLinkObj1", L"0,1,0"},
    };
    for (const Row& r : rows) EXPECT_EQ(Get(script, r.section, r.key), CString(r.value)) << r.section << " " << r.key;

    // Without continuous play no NextTitle; a show of the secret tree writes 167 instead.
    manager_->SetContinuousPlay(FALSE, TRUE);
    // A fresh profile for each variant, so a key left from an earlier write cannot answer for this
    // one.
    CPrivateProfile quiet;
    ASSERT_EQ(plain->WriteScript(&quiet), 1);
    EXPECT_EQ(Get(quiet, L"Title1", L"NextTitle"), CString(L"<none>"));
    // Continuous play is on again, so the missing NextTitle below can come only from the secret
    // tree.
    manager_->SetContinuousPlay(TRUE, TRUE);
    // The flag is set on the show itself; it stays where it is in the ordinary tree.
    plain->SecretTree = 1;
    CPrivateProfile secret;
    ASSERT_EQ(plain->WriteScript(&secret), 1);
    EXPECT_EQ(Get(secret, L"Title1", L"UserOperation"), CString(L"167"));
    EXPECT_EQ(Get(secret, L"Title1", L"NextTitle"), CString(L"<none>"));
    // Three slides of 5 s under NTSC: frames 0, 150, 300.
    CDVDSlide three;
    // This show belongs to no menu and is never numbered, so its number is still -1 and its
    // section is "Title-1".
    three.MovieMode = 1;
    three.SlideTime = 5;
    for (int i = 0; i < 3; ++i) three.AddSlide(new CSlideItem);
    CPrivateProfile small;
    ASSERT_EQ(three.WriteScript(&small), 1);
    EXPECT_EQ(Get(small, L"Title-1", L"ChapterFrame"), CString(L"0,150,300"));
}

// Validate(1) judges the contents and answers a code, 0 for no objection, while Validate(0) lets
// the empty show pass. The check counts slides and does not ask for a picture: one blank item
// satisfies it.
TEST_F(TitleScriptTest, AnEmptyShowStopsTheBuildWithCodeTwo) {
    CDVDSlide* show = manager_->GetTitleRoot()->AddSlideShow();
    ASSERT_NE(show, nullptr);
    EXPECT_EQ(manager_->Validate(1), 2);
    EXPECT_EQ(manager_->Validate(0), 0);
    show->AddSlide(new CSlideItem);
    EXPECT_EQ(manager_->Validate(1), 0);
}

// The limit holds for the whole title and not for one page: the songs spread over linked pages of
// sixteen, and the hundredth is refused with a null pointer.
TEST_F(TitleScriptTest, MusicTitleHoldsNinetyNineSongs) {
    CDVDMusicMenu* music = manager_->GetTitleRoot()->AddMusicMenu();
    ASSERT_NE(music, nullptr);
    for (int i = 0; i < 99; ++i) ASSERT_NE(music->AddMusicEntry(L"/no/song.mp2"), nullptr) << i;
    EXPECT_EQ(music->AddMusicEntry(L"/no/song.mp2"), nullptr);
    int pages = 0;
    CDVDMenu* lastPage = nullptr;
    // Leaves lastPage on the final page while counting, since the pages are linked one after
    // another.
    for (CDVDMenu* p = music; p; p = p->GetNextPage(), ++pages) lastPage = p;
    // Six full pages hold 6 * 16 = 96 songs, and the seventh takes the remaining 3.
    EXPECT_EQ(pages, 7);
    EXPECT_EQ(lastPage->GetButtonCount(), 3);
    // Every missing song was reported when it was added, and a missing song fails the check.
    EXPECT_EQ(Messages().size(), 99u);
    EXPECT_EQ(manager_->Validate(1), 5);
    // The number checks below read what this pass assigns; it runs without the check that has just
    // answered 5.
    manager_->Validate(0);
    auto* entry = dynamic_cast<CDVDMusicEntry*>(lastPage->GetButton(2));
    ASSERT_NE(entry, nullptr);
    // Songs are numbered through the whole title, so the third button of the seventh page is 96 +
    // 3 = 99.
    EXPECT_EQ(entry->GetButtonNumber(), 99);
    EXPECT_EQ(entry->GetTitleNumber(), 1);
    // The song's file is missing, so it adds nothing to the size.
    EXPECT_EQ(entry->GetEstimatedSize(), 0);
    // Durations are in units of 100 ns: 3723 s become 37,230,000,000, which does not fit 32 bits,
    // so the sum starts with a 64-bit constant.
    entry->m_music.Duration = (3600LL + 2 * 60 + 3) * 10000000;
    EXPECT_EQ(entry->FormatLength(), CString(L"01 : 02 : 03"));
}

TEST_F(TitleScriptTest, MusicEntriesWriteTheirNavigationAndTheTitle) {
    const CString song = Wave("song.wav", 0.5);
    struct Row {
        int songs;
        bool secret;
    } rows[] = {{1, false}, {3, false}, {3, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.songs << " songs" << (r.secret ? ", secret tree" : ""));
        // A new manager for each row starts the numbers afresh and drops the secret tree of an
        // earlier row.
        RemakeManager();
        manager_->SetContinuousPlay(TRUE, TRUE);
        CDVDCommonMenu* root = manager_->GetTitleRoot();
        if (r.secret) {
            // The secret title is switched on before its root is asked for.
            manager_->SetSecretTitle(TRUE);
            root = manager_->GetSecretRoot();
        }
        CDVDMusicMenu* music = root->AddMusicMenu();
        ASSERT_NE(music, nullptr);
        for (int i = 0; i < r.songs; ++i) ASSERT_NE(music->AddMusicEntry(song.GetString()), nullptr);
        manager_->Validate(0);
        CPrivateProfile script;
        // Writes the one tree under test, the secret root or the title root, with the music menu
        // and its title below it.
        ASSERT_EQ(root->WriteScript(&script, W(dir_ / "work")), 1);
        const int title = dynamic_cast<CDVDMusicEntry*>(music->GetButton(0))->GetTitleNumber();
        const CString t = CString(L"Title") + std::to_wstring(title).c_str();
        const CString m = CString(L"Menu") + std::to_wstring(music->GetNumber()).c_str();
        EXPECT_EQ(Get(script, t, L"KindID"), CString(L"3"));
        EXPECT_EQ(Get(script, t, L"Musics"), CString(std::to_wstring(r.songs).c_str()));
        // The title returns to the music menu that lists it and not to the root menu above.
        EXPECT_EQ(Get(script, t, L"RootMenu"), CString(std::to_wstring(music->GetNumber()).c_str()));
        // One button for each song and one more to return.
        EXPECT_EQ(Get(script, m, L"Buttons"), CString(std::to_wstring(r.songs + 1).c_str()));
        CString link;
        // The last song's button links with kind 3, the title's number and the song's place in it,
        // so three songs in title 1 give "3,1,3".
        link.Format(L"3,%d,%d", title, r.songs);
        EXPECT_EQ(Get(script, m, (CString(L"BtnLinkObj") + std::to_wstring(r.songs).c_str()).GetString()), link);
        // In the secret tree both sections restrict the user operations, but the menu page and the
        // title write different values.
        EXPECT_EQ(Get(script, m, L"UserOperation"), CString(r.secret ? L"2087" : L"<none>"));
        EXPECT_EQ(Get(script, t, L"UserOperation"), CString(r.secret ? L"167" : L"<none>"));
        // The entry looked at is the middle one of three, or the only one; the same choice gives n
        // below.
        const CString spu = CString(L"MUSIC_ENTRYSPU") + std::to_wstring(title).c_str() + L"_" +
                            std::to_wstring(r.songs == 1 ? 1 : 2).c_str() + L".bmp";
        EXPECT_TRUE(fs::exists(dir_ / "work" / std::wstring(spu.GetString())));
        const bool middle = r.songs == 3;
        const wchar_t* n = middle ? L"2" : L"1";
        for (const wchar_t* key : {L"BtnNextRect", L"BtnPrevRect", L"BtnBackRect"}) {
            // A lone song has nowhere to go forward or back, so of the three rectangles only the
            // return mark's is written.
            const bool present = middle || CString(key) == L"BtnBackRect";
            EXPECT_EQ(Get(script, t, (CString(key) + n).GetString()) != L"<none>", present) << key;
        }
        // The colours and action modes carry no song number: they are written once for the title.
        EXPECT_EQ(Get(script, t, L"BtnNextCol"), CString(L"1"));
        EXPECT_EQ(Get(script, t, L"BtnBackActMode"), CString(L"0"));
    }
}

TEST_F(TitleScriptTest, MusicEntryPagesStyleTheirOwnTexts) {
    CDVDMusicMenu* music = manager_->GetTitleRoot()->AddMusicMenu();
    ASSERT_NE(music, nullptr);
    // Two entries are needed: the first is styled as a page of its own, the second shows what
    // styling the music menu does.
    for (int i = 0; i < 2; ++i) ASSERT_NE(music->AddMusicEntry(L"/no/song.mp2"), nullptr);
    auto* entry = dynamic_cast<CDVDMusicEntry*>(music->GetButton(0));
    ASSERT_NE(entry, nullptr);
    LOGFONTW font{};
    font.lfHeight = -30;
    std::wcscpy(font.lfFaceName, L"Serif");
    // One way of styling a page and the test for its mark on a text. The same test is used to show
    // where the style must not arrive, so each value has to differ from the defaults.
    struct Op {
        const char* name;
        std::function<void(CDVDMenu*)> apply;
        std::function<bool(const DVDTEXTINFO&)> styled;
    };
    const Op ops[] = {
        {"attributes", [&](CDVDMenu* p) { p->ApplyTextAttributes(font, FALSE); },
         [](const DVDTEXTINFO& t) { return t.font.lfHeight == -30 && CString(t.font.lfFaceName) == L"Serif"; }},
        {"colour", [](CDVDMenu* p) { p->ApplyTextColor(RGB(9, 8, 7), FALSE); },
         [](const DVDTEXTINFO& t) { return t.colour == RGB(9, 8, 7); }},
        {"alignment", [](CDVDMenu* p) { p->ApplyTextAlignment(2, FALSE); },
         [](const DVDTEXTINFO& t) { return t.alignment == 2; }},
        {"shadow", [](CDVDMenu* p) { p->ApplyTextShadow(1, FALSE); },
         [](const DVDTEXTINFO& t) { return t.shadow == 1; }},
    };
    for (const Op& op : ops) {
        SCOPED_TRACE(op.name);
        // Through the page interface, as the editor and the template code call it.
        op.apply(entry);
        EXPECT_TRUE(op.styled(entry->GetTitleObject()->GetTextInfo()));
        // Texts 1 to 3 follow the page style; text 0, the song name, is checked separately.
        for (int i = 1; i < 4; ++i) EXPECT_TRUE(op.styled(entry->GetText(i)->GetTextInfo())) << "text " << i;
        EXPECT_FALSE(op.styled(entry->GetText(0)->GetTextInfo())) << "the song name keeps its style";
        // The music menu's own pages style the entries' captions, not their page texts.
        auto* other = dynamic_cast<CDVDMusicEntry*>(music->GetButton(1));
        op.apply(music);
        EXPECT_TRUE(op.styled(other->GetTextInfo()));
        EXPECT_FALSE(op.styled(other->GetText(1)->GetTextInfo()));
    }
    // The entry's title-object style is what its page record stores.
    EXPECT_EQ(entry->m_buttonStyle.colour, RGB(9, 8, 7));
    // Still the first operation's value: the later ones change colour, alignment and shadow but
    // leave the font alone.
    EXPECT_EQ(entry->m_buttonStyle.font.lfHeight, -30);
}

TEST_F(TitleScriptTest, ASaveReplacesTheThumbnailsOfTheEarlierSave) {
    const CString a = Picture("a.bmp", 64, 48, 0x000000FF);
    const fs::path project = dir_ / "proj", thumbnails = project / "TBNAIL";
    manager_->m_strProjectFolder = W(project);
    // Made before the first save, so that the save meets a folder which already holds other files.
    fs::create_directories(thumbnails);
    // Files of other kinds in the folder are never touched.
    for (const char* other : {"notes.txt", "SLIDE.tmp", "SLIDEX_00.tmp", "SLIDE1_00.bmp"})
        std::ofstream(thumbnails / other) << "keep";
    CDVDCommonMenu* root = manager_->GetTitleRoot();
    CDVDSlide* first = root->AddSlideShow();
    CDVDSlide* second = root->AddSlideShow();
    ASSERT_TRUE(first && second);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(first->AddSlide(a.GetString()), i);
    for (int i = 0; i < 2; ++i) ASSERT_EQ(second->AddSlide(a.GetString()), i);
    const fs::path file = project / "p.dfp";
    ASSERT_EQ(manager_->SaveProjectFile(W(file), nullptr, nullptr), 1);
    auto thumbnailsNow = [&] {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(thumbnails)) names.insert(e.path().filename().string());
        return names;
    };
    // Each name misses the thumbnail pattern in one way or another: no number, a letter where the
    // number belongs, or another extension, besides having no project name in front.
    const std::set<std::string> others = {"notes.txt", "SLIDE.tmp", "SLIDEX_00.tmp", "SLIDE1_00.bmp"};
    // Builds the full expected listing, so a comparison finds both a missing thumbnail and one
    // left over.
    auto with = [&](std::initializer_list<const char*> names) {
        std::set<std::string> all = others;
        all.insert(names.begin(), names.end());
        return all;
    };
    // The thumbnails are named after the project's file.
    EXPECT_EQ(thumbnailsNow(),
              with({"p_SLIDE1_00.tmp", "p_SLIDE1_01.tmp", "p_SLIDE1_02.tmp", "p_SLIDE2_00.tmp", "p_SLIDE2_01.tmp"}));
    // One slide less in each show: the second save's thumbnails are all there, both shows'
    // (the first show's were written before the second's), and nothing else of the kind.
    first->DeleteSlide(2, FALSE);
    second->DeleteSlide(1, FALSE);
    ASSERT_EQ(first->SlideCount + second->SlideCount, 3u);
    // Lower and upper case are mixed on purpose: the file must be recognised as this project's
    // whatever the case of its name.
    std::ofstream(thumbnails / "p_slide7_03.TMP") << "left by an older save";
    // The older names, which every project of the folder wrote alike, may be another
    // project's: they stay.
    std::ofstream(thumbnails / "SLIDE7_03.tmp") << "perhaps another project's";
    // A third show whose slide has no thumbnail to write: the old file of its name would show
    // another picture, so it goes too.
    CDVDSlide* third = root->AddSlideShow();
    ASSERT_NE(third, nullptr);
    // The blank item gives the show a slide with no picture, so nothing is written over the old
    // file of that name.
    third->AddSlide(new CSlideItem);
    std::ofstream(thumbnails / "p_SLIDE3_00.tmp") << "an older save's picture";
    ASSERT_EQ(manager_->SaveProjectFile(W(file), nullptr, nullptr), 1);
    // Three thumbnails for the three slides with pictures, the foreign files, and SLIDE7_03.tmp,
    // which has no project name in front.
    EXPECT_EQ(thumbnailsNow(), with({"p_SLIDE1_00.tmp", "p_SLIDE1_01.tmp", "p_SLIDE2_00.tmp", "SLIDE7_03.tmp"}));
    RemakeManager();
    ASSERT_EQ(manager_->OpenProjectFile(W(file), nullptr, nullptr), 1);
    auto* back = dynamic_cast<CDVDSlide*>(manager_->GetTitleRoot()->GetButton(1));
    ASSERT_NE(back, nullptr);
    // The second show went from two slides to one before the last save.
    ASSERT_EQ(back->SlideCount, 1u);
    EXPECT_NE(back->GetSlide(0)->GetThumbnail(), nullptr);
}

// Two projects saved in one folder keep their own slide thumbnails: the second save neither
// overwrites nor removes the first project's, which opens with its own pictures.
TEST_F(TitleScriptTest, TwoProjectsInOneFolderKeepTheirOwnThumbnails) {
    const fs::path project = dir_ / "proj", thumbnails = project / "TBNAIL";
    fs::create_directories(project);
    struct Project {
        const char* file;
        // A COLORREF has red in its lowest byte and the pixel has blue there, so red is 0x000000FF
        // here and 0x00FF0000 in the thumbnail.
        COLORREF colour;
        DWORD pixel;  // the colour as the thumbnail's pixels hold it
    } projects[] = {{"Summer.dfp", 0x000000FF, 0x00FF0000}, {"Winter.dfp", 0x00FF0000, 0x000000FF}};
    for (const Project& p : projects) {
        // Each project is made from an empty manager, so its show is number 1 in both and the two
        // thumbnails differ by the project name alone.
        RemakeManager();
        manager_->m_strProjectFolder = W(project);
        CDVDSlide* show = manager_->GetTitleRoot()->AddSlideShow();
        ASSERT_NE(show, nullptr);
        // The picture is named after the project, or the second would overwrite the first one's
        // source.
        const CString picture = Picture(std::string(p.file) + ".bmp", 64, 48, p.colour);
        for (int i = 0; i < 2; ++i) ASSERT_EQ(show->AddSlide(picture.GetString()), i);
        ASSERT_EQ(manager_->SaveProjectFile(W(project / p.file), nullptr, nullptr), 1);
    }
    EXPECT_TRUE(fs::exists(thumbnails / "Summer_SLIDE1_00.tmp"));
    EXPECT_TRUE(fs::exists(thumbnails / "Winter_SLIDE1_00.tmp"));
    for (const Project& p : projects) {
        SCOPED_TRACE(p.file);
        RemakeManager();
        ASSERT_EQ(manager_->OpenProjectFile(W(project / p.file), nullptr, nullptr), 1);
        auto* show = dynamic_cast<CDVDSlide*>(manager_->GetTitleRoot()->GetButton(0));
        ASSERT_NE(show, nullptr);
        // The second slide's thumbnail is the one from TBNAIL (the current slide's is made
        // anew on loading).
        const CDIB* thumbnail = show->GetSlide(1)->GetThumbnail();
        ASSERT_NE(thumbnail, nullptr);
        // The slide's picture sits at (10, 10) of the thumbnail.
        EXPECT_TRUE(Near(PixelAt(*thumbnail, 40, 35), p.pixel)) << std::hex << PixelAt(*thumbnail, 40, 35);
        // Saved again, each leaves the other's thumbnails where they are.
        ASSERT_EQ(manager_->SaveProjectFile(W(project / p.file), nullptr, nullptr), 1);
        EXPECT_TRUE(fs::exists(thumbnails / "Summer_SLIDE1_00.tmp"));
        EXPECT_TRUE(fs::exists(thumbnails / "Winter_SLIDE1_00.tmp"));
    }
}

TEST_F(TitleScriptTest, ProjectFileKeepsShowsAndMusicTitles) {
    const CString a = Picture("a.bmp", 64, 48, 0x000000FF);
    const CString song = Wave("song.wav", 0.5);
    manager_->m_strProjectFolder = W(dir_ / "proj");
    fs::create_directories(dir_ / "proj");
    CDVDCommonMenu* root = manager_->GetTitleRoot();
    CDVDSlide* show = root->AddSlideShow();
    ASSERT_NE(show, nullptr);
    ASSERT_EQ(show->AddSlide(a.GetString()), 0);
    show->SlideTime = 7;
    CDVDMusicMenu* music = root->AddMusicMenu();
    ASSERT_NE(music, nullptr);
    // One song more than a page holds, so the file must also carry a second page.
    for (int i = 0; i < 17; ++i) ASSERT_NE(music->AddMusicEntry(song.GetString()), nullptr);
    music->SetName(L"Songs", FALSE, 1);
    auto* last = dynamic_cast<CDVDMusicEntry*>(music->GetNextPage()->GetButton(0));
    ASSERT_NE(last, nullptr);
    // Texts 1 and 3 are typed here; texts 0 and 2 are left as the song gave them, its file name
    // and its length.
    last->GetText(1)->SetText(L"Summer album", FALSE);
    last->GetText(3)->SetText(L"Played last", FALSE);
    const fs::path file = dir_ / "proj" / "p.dfp";
    ASSERT_EQ(manager_->SaveProjectFile(W(file), nullptr, nullptr), 1);
    EXPECT_TRUE(fs::exists(dir_ / "proj" / "TBNAIL" / "p_SLIDE1_00.tmp"));

    RemakeManager();
    ASSERT_EQ(manager_->OpenProjectFile(W(file), nullptr, nullptr), 1);
    root = manager_->GetTitleRoot();
    ASSERT_EQ(root->GetButtonCount(), 2);
    auto* back = dynamic_cast<CDVDSlide*>(root->GetButton(0));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->SlideCount, 1u);
    EXPECT_EQ(back->SlideTime, 7);
    // Not set by the test: one slide of 7 s makes a show 7 s long.
    EXPECT_EQ(back->m_music.PlayLength, 7);
    EXPECT_NE(back->GetSlide(0)->GetThumbnail(), nullptr);
    auto* songs = dynamic_cast<CDVDMusicMenu*>(root->GetButton(1));
    ASSERT_NE(songs, nullptr);
    EXPECT_EQ(songs->GetButtonCount(), 16);
    ASSERT_NE(songs->GetNextPage(), nullptr);
    EXPECT_EQ(songs->GetNextPage()->GetButtonCount(), 1);
    EXPECT_EQ(songs->GetCaption()->m_strText, CString(L"Songs"));
    auto* entry = dynamic_cast<CDVDMusicEntry*>(songs->GetNextPage()->GetButton(0));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetMusicFilePath(), song);
    // The song name is the file's name without its extension.
    EXPECT_EQ(entry->GetText(0)->m_strText, CString(L"song"));
    EXPECT_EQ(entry->GetText(1)->m_strText, CString(L"Summer album"));
    EXPECT_EQ(entry->GetText(2)->m_strText, CString(L"00 : 00 : 00"));  // half a second
    EXPECT_EQ(entry->GetText(3)->m_strText, CString(L"Played last"));
    // Besides the check this numbers the loaded entries, which the next line needs: the first song
    // of the second page is 16 + 1.
    EXPECT_EQ(manager_->Validate(1), 0);
    EXPECT_EQ(entry->GetButtonNumber(), 17);
}

}  // namespace

// The frame's services on a project the test builds: theme application by object kind, the
// limits of the building services with their messages, and saving (a saved project reloads
// and saves again byte for byte; a cancelled save leaves the previous project loadable).
#include <fstream>

#include "app/dialogs/progress_dlg.h"
#include "app/model/chapter_button.h"
#include "app/model/tests/recording_owner.h"
#include "app/wizard/ez_sel_theme.h"
#include "app/wizard/tests/wizard_test_support.h"

using namespace wiztest;

namespace {

constexpr int64_t kSec = 10000000;

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class WizardServices : public WizardTest {
protected:
    void SetUp() override
    {
        WizardTest::SetUp();
        // The project's own messages (missing movies) are recorded, not shown.
        manager_ = modeltest::FreshManager(&owner_, modeltest::Settings(CTVStandard::NTSC, frametest::Win(temp_)));
    }
    // A movie title on `parent` for a movie that does not exist, with chapters at `times`.
    CDVDChapterMenu* AddTitle(CDVDMenu* parent, std::initializer_list<double> times, int64_t out = 60 * kSec)
    {
        auto* title = new CDVDChapterMenu;
        EXPECT_EQ(title->CreateForMovie(parent, parent->GetButtonCount(), frametest::Win(temp_ + "/movie.mpg"), 0), 1);
        EXPECT_EQ(parent->InsertButton(title, parent->GetButtonCount()), 1);
        title->m_edit.duration = title->m_edit.outPoint = out;
        for (double t : times) title->AppendChapterButton(L"", static_cast<int64_t>(t * kSec), 0);
        title->UpdateTitleKind();
        return title;
    }
    CEZWizardSelTheme* Theme(int role) { return dynamic_cast<CEZWizardSelTheme*>(frame_->GetPageOfRole(role)); }
    // What a template page does when the user chooses the template with `index` while it is
    // shown: the choice recorded, the frame told.
    void ChooseTemplate(int role, int index)
    {
        Theme(role)->GetRootTemplate()->m_nCurTemplateIndex = index;
        frame_->m_bTemplateChanged = 1;
        frame_->SendMessage(role == EZPAGE_THEME ? UWM_ROOT_TEMPLATE_CHANGED : UWM_MUSIC_TEMPLATE_CHANGED, 0, 0);
    }
    // The background a template of the given page would give.
    CString BackgroundOf(int role, int kind, int index)
    {
        CRootTemplate* root = Theme(role)->GetRootTemplate();
        const int keep = root->m_nCurTemplateIndex;
        root->SelectKind(kind);
        root->m_nCurTemplateIndex = index;
        CString path;
        root->GetBackgroundPath(path);
        root->m_nCurTemplateIndex = keep;
        return path;
    }
    CString NameOf(int role, int kind, int index)
    {
        CRootTemplate* root = Theme(role)->GetRootTemplate();
        const int keep = root->m_nCurTemplateIndex;
        root->SelectKind(kind);
        root->m_nCurTemplateIndex = index;
        CString name;
        root->GetTemplateName(name);
        root->m_nCurTemplateIndex = keep;
        return name;
    }

    modeltest::RecordingOwner owner_;
    CDVDItemManager* manager_ = nullptr;
};

TEST_F(WizardServices, ThemeByObjectKind)
{
    StartMode(EZMODE_MUSIC);  // the mode with both template pages
    CDVDCommonMenu* root = frame_->GetRootMenu();
    ASSERT_EQ(root, manager_->GetTitleRoot());
    CDVDSlide* show = root->AddSlideShow();
    CDVDChapterMenu* single = AddTitle(root, {0});
    CDVDChapterMenu* chapters = AddTitle(root, {0, 10, 20});
    auto* marked = static_cast<CDVDMenu*>(root->AddSubMenu());
    marked->SetTextAllPages(0, L"わたしのメニュー", TRUE, 1);
    auto* unmarked = static_cast<CDVDMenu*>(root->AddSubMenu());
    CDVDMusicMenu* music = root->AddMusicMenu();
    ASSERT_TRUE(show && single && chapters && marked && unmarked && music);
    ASSERT_EQ(single->GetKind(), DVDITEM_MOVIE_SINGLE);
    ASSERT_EQ(chapters->GetKind(), DVDITEM_MOVIE_CHAPTERS);
    for (CDVDMenu* m : {static_cast<CDVDMenu*>(single), static_cast<CDVDMenu*>(chapters)}) m->m_nTemplate = -7;
    const CString chaptersBackground = chapters->m_strBackgroundPath;

    frame_->ApplyRootTheme();

    const CString menu0 = BackgroundOf(EZPAGE_THEME, TEMPLATE_KIND_MENU, 0);
    const CString music0 = BackgroundOf(EZPAGE_MUSIC_THEME, TEMPLATE_KIND_MUSICMENU, 0);
    ASSERT_NE(menu0, music0);
    struct Expect {
        const char* what;
        CDVDMenu* menu;
        CString background;
        CString title;  // empty: not checked
    };
    const Expect themed[] = {
        {"root", root, menu0, NameOf(EZPAGE_THEME, TEMPLATE_KIND_MENU, 0)},
        {"marked sub-menu", marked, menu0, L"わたしのメニュー"},
        {"unmarked sub-menu", unmarked, menu0, NameOf(EZPAGE_THEME, TEMPLATE_KIND_MENU, 0)},
        {"music menu", music, music0, NameOf(EZPAGE_MUSIC_THEME, TEMPLATE_KIND_MUSICMENU, 0)},
    };
    for (const Expect& e : themed) {
        EXPECT_EQ(e.menu->m_strBackgroundPath, e.background) << e.what;
        EXPECT_EQ(e.menu->m_nTemplate, 0) << e.what;
        if (!e.title.IsEmpty()) {
            EXPECT_EQ(e.menu->GetText(0)->m_strText, e.title) << e.what;
        }
    }
    // The unmarked title stays unmarked, so it follows the next template.
    EXPECT_EQ(unmarked->m_textValues[0], 0);
    // Skipped: the slide show and the one-chapter title.
    EXPECT_EQ(single->m_nTemplate, -7);
    EXPECT_EQ(show->GetKind(), DVDITEM_SLIDE);
    // The chapter menu is laid out only: template recorded, its own pictures kept.
    EXPECT_EQ(chapters->m_nTemplate, 0);
    EXPECT_EQ(chapters->m_strBackgroundPath, chaptersBackground);
    POINT expected{};
    CRootTemplate* menuRoot = Theme(EZPAGE_THEME)->GetRootTemplate();
    menuRoot->SelectKind(TEMPLATE_KIND_MENU);
    menuRoot->m_nCurTemplateIndex = 0;
    ASSERT_TRUE(menuRoot->GetButtonPos(expected, 0, 3));
    EXPECT_EQ(chapters->m_positions[2][0].x, expected.x);
    EXPECT_EQ(chapters->m_positions[2][0].y, expected.y);

    // "Music Template Changed" restyles the music menus only.
    ChooseTemplate(EZPAGE_MUSIC_THEME, 1);
    EXPECT_EQ(music->m_strBackgroundPath, BackgroundOf(EZPAGE_MUSIC_THEME, TEMPLATE_KIND_MUSICMENU, 1));
    EXPECT_EQ(root->m_strBackgroundPath, menu0);
    EXPECT_EQ(unmarked->m_strBackgroundPath, menu0);
    // "Root Template Changed" restyles the root menu only; its unmarked title follows.
    ChooseTemplate(EZPAGE_THEME, 1);
    EXPECT_EQ(root->m_strBackgroundPath, BackgroundOf(EZPAGE_THEME, TEMPLATE_KIND_MENU, 1));
    EXPECT_EQ(root->GetText(0)->m_strText, NameOf(EZPAGE_THEME, TEMPLATE_KIND_MENU, 1));
    EXPECT_EQ(unmarked->m_strBackgroundPath, menu0);
    EXPECT_EQ(frame_->m_bTemplateChanged, 1);
}

TEST_F(WizardServices, LimitsAndTheirMessages)
{
    StartMode(EZMODE_MOVIE);
    CDVDCommonMenu* root = frame_->GetRootMenu();
    const std::wstring titleLimit = Text(IDS_EZ_TITLE_LIMIT, 99);
    // The 100th title of each kind.
    manager_->m_nProjectTitles = 99;
    struct Refusal {
        const char* what;
        std::function<bool()> add;
    };
    const Refusal refusals[] = {
        {"movie title", [&] { return frame_->AddMovieTitle(L"C:\\movies\\clip.mpg") == nullptr; }},
        {"music menu", [&] { return frame_->AddMusicMenu(L"曲") == nullptr; }},
        {"slide show", [&] { return frame_->AddSlideShowTitle(L"写真", root) == nullptr; }},
    };
    for (const Refusal& r : refusals) {
        BoxAnswers boxes({IDOK});
        EXPECT_TRUE(r.add()) << r.what;
        EXPECT_EQ(boxes.Texts(), std::vector<std::wstring>({titleLimit})) << r.what;
    }
    EXPECT_EQ(root->GetButtonCount(), 0);
    manager_->m_nProjectTitles = 0;

    // Not a movie extension: nothing added, nothing said.
    EXPECT_TRUE(NoBoxDuring([&] { EXPECT_EQ(frame_->AddMovieTitle(L"C:\\music\\song.wav"), nullptr); }));
    // A creation that fails with room on the page is an invalid item; on a full page the
    // capacity is named.
    CDVDChapterMenu* full = AddTitle(root, {0, 5, 10, 15, 20, 25});
    ASSERT_EQ(full->GetButtonCount(), 6);
    CDVDChapterMenu* roomy = AddTitle(root, {0});
    {
        BoxAnswers boxes({IDOK, IDOK});
        EXPECT_EQ(frame_->AddSubMenu(L"サブ", full), nullptr);
        EXPECT_EQ(frame_->AddSubMenu(L"サブ", roomy), nullptr);
        EXPECT_EQ(boxes.Texts(), std::vector<std::wstring>({Text(IDS_EZ_MENU_FULL, 6), Text(IDS_EZ_INVALID_FILE)}));
    }
    // A sub-menu that can be placed takes the name as its name and marked title.
    CDVDMenu* sub = frame_->AddSubMenu(L"サブ", root);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->GetCaption()->m_strText, CString(L"サブ"));
    EXPECT_EQ(sub->GetText(0)->m_strText, CString(L"サブ"));
    EXPECT_EQ(sub->m_textValues[0], 1);

    // Slides: the first picture becomes the button picture; the 100th is refused silently.
    const std::string picture = temp_ + "/photo.bmp";
    {
        CDIB dib;
        ASSERT_TRUE(dib.Create(64, 48));
        ASSERT_TRUE(dib.SaveBMP24(frametest::Win(picture)));
    }
    CDVDSlide* show = frame_->AddSlideShowTitle(L"写真", root);
    ASSERT_NE(show, nullptr);
    EXPECT_EQ(show->GetCaption()->m_strText, CString(L"写真"));
    EXPECT_EQ(frame_->AddPictureToSlideShow(L"p", frametest::Win(picture), show), show);
    EXPECT_EQ(show->GetButtonPictureSlide(), 0);
    while (show->m_slides.size() < 99) ASSERT_GE(show->AddSlide(frametest::Win(picture)), 0);
    EXPECT_TRUE(NoBoxDuring(
        [&] { EXPECT_EQ(frame_->AddPictureToSlideShow(L"p", frametest::Win(picture), show), nullptr); }));
    // The seconds per picture reach every slide show, also below sub-menus.
    CDVDSlide* deeper = frame_->AddSlideShowTitle(L"奥", sub);
    ASSERT_NE(deeper, nullptr);
    frame_->SetButtonsValue(7);
    EXPECT_EQ(show->SlideTime, 7);
    EXPECT_EQ(deeper->SlideTime, 7);
}

TEST_F(WizardServices, MusicMenusEntriesAndProjectSwitches)
{
    StartMode(EZMODE_MUSIC);
    CDVDMusicMenu* menu = frame_->AddMusicMenu(L"ドライブの曲");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->GetCaption()->m_strText, CString(L"ドライブの曲"));
    EXPECT_EQ(menu->m_bUserNamed, 1);
    EXPECT_EQ(menu->GetText(0)->m_strText, CString(L"ドライブの曲"));
    // Styled by the music template page's template.
    EXPECT_EQ(menu->m_strBackgroundPath, BackgroundOf(EZPAGE_MUSIC_THEME, TEMPLATE_KIND_MUSICMENU, 0));
    EXPECT_TRUE(manager_->IsModified());

    ASSERT_TRUE(frame_->AddMusicEntry(frametest::Win(temp_ + "/song.wav"), L"朝の歌", L"楽団", L"00 : 03 : 10", menu));
    ASSERT_EQ(menu->GetButtonCount(), 1);
    auto* entry = dynamic_cast<CDVDMusicEntry*>(menu->GetButton(0));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetCaption()->m_strText, CString(L"朝の歌"));
    const wchar_t* texts[4] = {L"朝の歌", L"楽団", L"00 : 03 : 10", L""};
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(entry->GetText(i), nullptr) << i;
        EXPECT_EQ(entry->GetText(i)->m_strText, CString(texts[i])) << i;
    }
    EXPECT_FALSE(frame_->AddMusicEntry(L"C:\\song.wav", L"t", L"a", L"l", nullptr));

    frame_->SetContinuousPlay(FALSE);
    EXPECT_EQ(manager_->GetContinuousPlayMode(), 0);
    frame_->SetContinuousPlay(TRUE);
    EXPECT_EQ(manager_->GetContinuousPlayMode(), 1);
    // An empty text leaves the root's title alone.
    frame_->SetRootTitleText(L"ベスト");
    frame_->SetRootTitleText(L"");
    EXPECT_EQ(frame_->GetRootMenu()->GetText(0)->m_strText, CString(L"ベスト"));
    // Clearing the root menu starts the titles again from nothing.
    EXPECT_EQ(frame_->ClearRootMenu(), 1);
    EXPECT_EQ(frame_->GetRootMenu()->GetButtonCount(), 0);
    EXPECT_EQ(manager_->m_nProjectTitles, 0);
    EXPECT_EQ(manager_->GetCurrentRoot(), frame_->GetRootMenu());
}

TEST_F(WizardServices, ChapterRefusalsAndTheirMessages)
{
    StartMode(EZMODE_MOVIE);
    CDVDCommonMenu* root = frame_->GetRootMenu();
    struct Case {
        const char* what;
        std::initializer_list<double> chapters;
        double at;             // seconds; the trim range is 2 s .. 50 s
        std::wstring message;
        int chaptersAfter;
    };
    const Case cases[] = {
        {"at the trim start", {}, 2.0, Text(IDS_EZ_CHAPTER_IN_TRIM), 0},
        {"at the trim end", {}, 50.0, Text(IDS_EZ_CHAPTER_IN_TRIM), 0},
        {"0.3 s after the start", {}, 2.3, Text(IDS_EZ_CHAPTER_NEAR_START), 1},
        {"too near another chapter", {2, 20}, 20.2, Text(IDS_EZ_CHAPTER_FAILED), 2},
        {"a frame that cannot be grabbed", {}, 20.0, Text(IDS_EZ_CHAPTER_FAILED), 0},
    };
    for (const Case& c : cases) {
        CDVDChapterMenu* title = AddTitle(root, {});
        for (double t : c.chapters) title->AppendChapterButton(L"", static_cast<int64_t>(t * kSec), 0);
        title->UpdateTitleKind();
        title->m_edit.inPoint = 2 * kSec;
        title->m_edit.outPoint = 50 * kSec;
        BoxAnswers boxes({IDOK});
        EXPECT_FALSE(frame_->AddChapter(title, static_cast<LONGLONG>(c.at * kSec))) << c.what;
        EXPECT_EQ(boxes.Texts(), std::vector<std::wstring>({c.message})) << c.what;
        EXPECT_EQ(title->GetChapterCount(), c.chaptersAfter) << c.what;

        // A chapter the program offers itself (a recording's break) is left out the same way,
        // without a box.
        CDVDChapterMenu* offered = AddTitle(root, {});
        for (double t : c.chapters) offered->AppendChapterButton(L"", static_cast<int64_t>(t * kSec), 0);
        offered->UpdateTitleKind();
        offered->m_edit.inPoint = 2 * kSec;
        offered->m_edit.outPoint = 50 * kSec;
        EXPECT_TRUE(NoBoxDuring([&] { EXPECT_FALSE(frame_->AddChapter(offered, static_cast<LONGLONG>(c.at * kSec), TRUE)); }))
            << c.what;
        EXPECT_EQ(offered->GetChapterCount(), c.chaptersAfter) << c.what;
    }
    // 99 chapters: no more.
    CDVDChapterMenu* title = AddTitle(root, {});
    for (int i = 0; i < 99; ++i) title->AppendChapterButton(L"", static_cast<int64_t>(i) * kSec / 2, 0);
    title->m_edit.inPoint = 0;
    title->m_edit.outPoint = 60 * kSec;
    EXPECT_TRUE(NoBoxDuring([&] { EXPECT_FALSE(frame_->AddChapter(title, 55 * kSec, TRUE)); }));
    BoxAnswers boxes({IDOK});
    EXPECT_FALSE(frame_->AddChapter(title, 55 * kSec));
    EXPECT_EQ(boxes.Texts(), std::vector<std::wstring>({Text(IDS_EZ_CHAPTER_LIMIT)}));
}

// A frame whose save progress window asks to stop at its first step.
class CancellingFrame : public CEZWizardBaseDlg {
protected:
    CProgressDlg* CreateSaveProgress() override
    {
        CProgressDlg* progress = CEZWizardBaseDlg::CreateSaveProgress();
        progress->m_bCancelRequested = 1;
        return progress;
    }
};

TEST_F(WizardServices, SavedProjectReloadsAndSavesAgainByteForByte)
{
    StartMode(EZMODE_MOVIE);
    CDVDCommonMenu* root = frame_->GetRootMenu();
    frame_->SetRootTitleText(L"旅の記録");
    ASSERT_NE(frame_->AddSubMenu(L"一日目", root), nullptr);
    CDVDChapterMenu* title = AddTitle(root, {0, 12});
    ASSERT_NE(title, nullptr);
    frame_->ApplyRootTheme();

    const std::string first = Dir("first"), second = Dir("second");
    static std::string s_folder;
    CEZWizardBaseDlg::SetSaveAsChooser([](CWnd*, const CString&, CString& folder, CString& name) {
        folder = frametest::Win(s_folder);
        name = L"trip";
        return TRUE;
    });
    // The first "保存" asks for folder and name like "名前をつけて保存".
    s_folder = first + "/trip";
    ASSERT_EQ(frame_->SaveProject(), 0);
    const std::string file1 = s_folder + "/trip.dfp";
    EXPECT_EQ(frame_->GetProjectPath(), frametest::Win(file1));
    EXPECT_TRUE(std::filesystem::is_directory(s_folder + "/IMAGE"));
    EXPECT_TRUE(std::filesystem::is_directory(s_folder + "/TBNAIL"));
    EXPECT_FALSE(std::filesystem::exists(file1 + ".tmp"));
    EXPECT_FALSE(manager_->IsModified());
    EXPECT_EQ(CSysSettings::GetInstance()->m_strProjectHistory[0], frametest::Win(file1));
    const std::string bytes1 = ReadBytes(file1);
    ASSERT_FALSE(bytes1.empty());
    // Saving again rewrites the same file (no question).
    ASSERT_EQ(frame_->SaveProject(), 0);
    EXPECT_EQ(ReadBytes(file1), bytes1);

    // Reloaded by the model into a new project and saved as again: the same bytes.
    frame_.reset();
    CDVDItemManager::DestroyInstance();
    manager_ = modeltest::FreshManager(&owner_, modeltest::Settings(CTVStandard::NTSC, frametest::Win(temp_)));
    ASSERT_EQ(manager_->OpenProjectFile(frametest::Win(file1), nullptr, nullptr), 1);
    manager_->m_strProjectFolder = frametest::Win(first + "/trip");
    StartMode(EZMODE_MOVIE);
    s_folder = second + "/trip";
    ASSERT_EQ(frame_->SaveProjectAs(), 0);
    EXPECT_EQ(ReadBytes(s_folder + "/trip.dfp"), bytes1);
}

TEST_F(WizardServices, CancelledSaveLeavesThePreviousProjectLoadable)
{
    newFrame = [] { return new CancellingFrame; };
    StartMode(EZMODE_MOVIE);
    CDVDCommonMenu* root = frame_->GetRootMenu();
    ASSERT_NE(frame_->AddSubMenu(L"一日目", root), nullptr);
    AddTitle(root, {0});
    static std::string s_folder;
    s_folder = Dir("cancel") + "/trip";
    CEZWizardBaseDlg::SetSaveAsChooser([](CWnd*, const CString&, CString& folder, CString& name) {
        folder = frametest::Win(s_folder);
        name = L"trip";
        return TRUE;
    });
    // The first save: the user answers No to the stop question, so it completes.
    {
        BoxAnswers boxes({IDNO});
        ASSERT_EQ(frame_->SaveProjectAs(), 0);
        EXPECT_EQ(boxes.Texts().size(), 1u);
    }
    const std::string file = s_folder + "/trip.dfp";
    const std::string before = ReadBytes(file);
    std::vector<std::string> imagesBefore;
    for (const auto& e : std::filesystem::directory_iterator(s_folder + "/IMAGE")) imagesBefore.push_back(e.path().filename());
    ASSERT_FALSE(imagesBefore.empty());

    // More content, then a save stopped in the progress window.
    ASSERT_NE(frame_->AddSubMenu(L"二日目", root), nullptr);
    {
        BoxAnswers boxes({IDYES});
        EXPECT_EQ(frame_->SaveProject(), 2);
        EXPECT_EQ(boxes.Texts(), std::vector<std::wstring>({L"中断しますか？"}));
    }
    EXPECT_TRUE(manager_->IsModified());
    EXPECT_EQ(ReadBytes(file), before);
    EXPECT_FALSE(std::filesystem::exists(file + ".tmp"));
    std::vector<std::string> imagesAfter;
    for (const auto& e : std::filesystem::directory_iterator(s_folder + "/IMAGE")) imagesAfter.push_back(e.path().filename());
    std::sort(imagesBefore.begin(), imagesBefore.end());
    std::sort(imagesAfter.begin(), imagesAfter.end());
    EXPECT_EQ(imagesAfter, imagesBefore);
    // The previous project still opens.
    frame_.reset();
    CDVDItemManager::DestroyInstance();
    manager_ = modeltest::FreshManager(&owner_, modeltest::Settings(CTVStandard::NTSC, frametest::Win(temp_)));
    ASSERT_EQ(manager_->OpenProjectFile(frametest::Win(file), nullptr, nullptr), 1);
    EXPECT_EQ(manager_->GetTitleRoot()->GetButtonCount(), 2);

    // Cancelling the save dialog changes nothing.
    StartMode(EZMODE_MOVIE);
    CEZWizardBaseDlg::SetSaveAsChooser([](CWnd*, const CString&, CString&, CString&) { return FALSE; });
    EXPECT_EQ(frame_->SaveProjectAs(), 1);
    EXPECT_TRUE(frame_->GetProjectPath().IsEmpty());
}

}  // namespace

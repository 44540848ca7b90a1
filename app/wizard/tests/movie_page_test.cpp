// The wizard's movie page driven headless on short clips made by ffmpeg (MPEG-2, and a phone's
// MP4): the add button's limit and order, the usage gauge per disc size, what leaving backwards
// and forwards does to the project, the trim range reaching the title, refused files, a commit
// that cannot make every title, and what each row says the build does. PNGs for a person to
// look at.
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/dialogs/progress_dlg.h"
#include "app/model/chapter_menu.h"
#include "app/wizard/ez_movie_page.h"
#include "app/wizard/tests/wizard_test_support.h"
#include "components/comserver/vlmediadet.h"
#include "platform/base/text.h"
#include "platform/com/com.h"
#include "testing/fixtures/recorder_session.h"

using namespace wiztest;
namespace fs = std::filesystem;

namespace {

constexpr int64_t kSec = 10000000;

// The paths the scripted file dialog answers, and how often it was asked.
std::vector<CString> g_answer;
int g_asked = 0;
BOOL ScriptedChooser(CWnd*, const CString&, std::vector<CString>& paths)
{
    ++g_asked;
    paths = g_answer;
    return !g_answer.empty();
}

// A media detector is made for each title: a test can look at the screen then, while the
// page makes its titles without a message loop. It answers whether it found what it looks
// for; once it has, it is not asked again.
std::function<bool()> g_whileRegistering;
HRESULT CreateWatchedMediaDet(REFIID riid, void** ppv)
{
    if (g_whileRegistering && g_whileRegistering()) g_whileRegistering = nullptr;
    return CreateVlMediaDet(riid, ppv);
}

class WizardMoviePage : public WizardTest {
protected:
    void SetUp() override
    {
        WizardTest::SetUp();
        // Titles take their pictures through the media detector.
        CoInitialize(nullptr);
        plat::RegisterComClass(CLSID_VlMediaDet, CreateWatchedMediaDet);
        g_answer.clear();
        g_asked = 0;
        CEZWizardMovie::SetFileChooser(&ScriptedChooser);
    }
    void TearDown() override
    {
        CEZWizardMovie::SetFileChooser(nullptr);
        WizardTest::TearDown();
    }
    // Short NTSC clips made once per test program.
    static const std::vector<std::string>& Clips()
    {
        static std::vector<std::string> clips;
        if (!clips.empty()) return clips;
        const std::string folder = frametest::Root() + "/clips";
        fs::create_directories(folder);
        std::string out;
        for (int i = 0; i < 3; ++i) {
            const std::string clip = folder + "/clip" + std::to_string(i) + ".mpg";
            if (fixtures::Shell("ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=720x480:rate=30000/1001 -f lavfi -i "
                                "sine=frequency=" + std::to_string(300 + 100 * i) +
                                    ":sample_rate=48000 -t " + std::to_string(2 + i) +
                                    " -target ntsc-dvd -aspect 4:3 -ac 2 '" + clip + "'",
                                &out) != 0)
                return clips;
            clips.push_back(clip);
        }
        return clips;
    }
    // A phone's movie: H.264 (ffmpeg's MPEG-4 Part 2 without libx264) with AAC sound in MP4,
    // small enough to stay under a megabyte; empty when it cannot be made.
    static const std::string& PhoneClip()
    {
        static std::string clip;
        if (!clip.empty()) return clip;
        const std::string folder = frametest::Root() + "/clips";
        fs::create_directories(folder);
        std::string out;
        const bool x264 = fixtures::Shell("ffmpeg -hide_banner -encoders 2>/dev/null | grep -q libx264", &out) == 0;
        const std::string path = folder + "/phone.mp4";
        if (fixtures::Shell("ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=30 -f lavfi -i "
                            "sine=frequency=500:sample_rate=44100 -t 2 -ac 2 -c:a aac " +
                                std::string(x264 ? "-c:v libx264 -preset ultrafast -pix_fmt yuv420p" : "-c:v mpeg4") +
                                " '" + path + "'",
                            &out) == 0)
            clip = path;
        return clip;
    }
    static void ClearRows(CEZWizardMovie* page)
    {
        while (page->m_movieList.GetItemCount() > 0) {
            page->m_movieList.SelectOnly(0);
            page->RemoveSelectedMovie();
        }
    }
    bool NeedClips()
    {
        const std::string missing = fixtures::MissingTools({"ffmpeg"});
        if (!missing.empty()) {
            if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") ADD_FAILURE() << "missing:" << missing;
            return false;
        }
        return Clips().size() == 3;
    }
    CEZWizardMovie* OpenPage()
    {
        StartMode(EZMODE_MOVIE);
        auto* title = dynamic_cast<CEZWizardTitleDlg*>(frame_->GetPageOfRole(EZPAGE_TITLE));
        if (title) title->m_titleEdit.SetWindowText(L"movies");
        ClickItem(frame_->m_hWnd, IDC_EZ_NEXT);
        Pump();
        auto* page = dynamic_cast<CEZWizardMovie*>(frame_->GetPageOfRole(EZPAGE_MOVIE));
        EXPECT_NE(page, nullptr);
        if (page) {
            EXPECT_TRUE(page->IsWindowVisible());
        }
        return page;
    }
    // A row with an entry of the given size, without a file.
    static void AddRow(CEZWizardMovie* page, const CString& path, LONGLONG bytes)
    {
        auto* entry = new EZMovieEntry;
        entry->strPath = path;
        entry->llEstimatedSize = bytes;
        const int row = page->m_movieList.InsertItem(page->m_movieList.GetItemCount(), path);
        page->m_movieList.SetItemData(row, reinterpret_cast<DWORD_PTR>(static_cast<EZMovieRecord*>(entry)));
    }
    static std::vector<CString> RowPaths(CEZWizardMovie* page)
    {
        std::vector<CString> paths;
        for (int i = 0; i < page->m_movieList.GetItemCount(); ++i) paths.push_back(page->GetEntry(i)->strPath);
        return paths;
    }
    std::vector<CString> TitlePaths()
    {
        std::vector<CString> paths;
        CDVDCommonMenu* root = frame_->GetRootMenu();
        for (int i = 0; i < root->GetButtonCount(); ++i)
            if (auto* title = dynamic_cast<CDVDChapterMenu*>(root->GetButton(i))) paths.push_back(title->GetMovieFilePath());
        return paths;
    }
    void ClickNext()
    {
        ClickItem(frame_->m_hWnd, IDC_EZ_NEXT);
        Pump();
    }
    void ClickBack()
    {
        ClickItem(frame_->m_hWnd, IDC_EZ_BACK);
        Pump();
    }
};

// The six MPEG and AVI kinds first, then every other container the media probe reads (a phone's
// MP4, a camera's MTS, a download's MKV or WebM...).
TEST(WizardMovieFilter, PatternsInTheDialogsOrder)
{
    const CString patterns =
        L"*.avi; *.mpg; *.mpeg; *.m1v; *.m2p; *.m2v; *.mp4; *.m4v; *.mov; *.mkv; *.webm; *.ts; *.mts; *.wmv; *.flv";
    CString expected;
    expected.Format(Text(13016).c_str(), (L"(" + patterns + L")|" + patterns + L"|").GetString());
    EXPECT_EQ(CEZWizardMovie::BuildFileFilter(), expected);
    EXPECT_NE(expected.Find(L"; *.flv)|*.avi; *.mpg;"), -1);
}

// Whole megabytes of the estimated sizes against the chosen disc, truncated.
TEST_F(WizardMoviePage, UsageFollowsTheDiscSize)
{
    CEZWizardMovie* page = OpenPage();
    ASSERT_NE(page, nullptr);
    constexpr LONGLONG kMB = 1024 * 1024;
    AddRow(page, L"C:\\a.mpg", 1000 * kMB);
    AddRow(page, L"C:\\b.mpg", 1100 * kMB + kMB / 2);  // the half megabyte is cut off
    struct Case {
        int selection;
        int percent;
    };
    for (const Case& c : {Case{1, 50}, Case{0, 26}, Case{2, 300}, Case{3, 323}}) {
        page->m_cmbDiscSize.SetCurSel(c.selection);
        page->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_EZM_DISC_SIZE, CBN_SELCHANGE),
                          reinterpret_cast<LPARAM>(page->m_cmbDiscSize.m_hWnd));
        EXPECT_EQ(page->GetUsageRatio(), c.percent) << c.selection;
    }
    page->m_cmbDiscSize.SetCurSel(1);
    page->UpdateUsage();
    CString text;
    page->m_stcUsage.GetWindowText(text);
    EXPECT_EQ(std::wstring(text.GetString()), Text(IDS_EZ_USAGE, 50));
    SaveWindow(frame_->m_hWnd, "wizard_movie_usage.png");
}

// With 99 rows the add button refuses with the title limit and asks for no file.
TEST_F(WizardMoviePage, NinetyNineRowsRefuseTheAdd)
{
    CEZWizardMovie* page = OpenPage();
    ASSERT_NE(page, nullptr);
    for (int i = 0; i < 98; ++i) AddRow(page, L"C:\\x.mpg", 0);
    g_answer = {L"C:\\missing.mpg"};
    ClickItem(page->m_hWnd, IDC_EZM_ADD);
    Pump();
    EXPECT_EQ(g_asked, 1) << "98 rows still ask";
    AddRow(page, L"C:\\x.mpg", 0);
    BoxAnswers boxes({IDOK});
    ClickItem(page->m_hWnd, IDC_EZM_ADD);
    Pump();
    EXPECT_EQ(g_asked, 1) << "no dialog at 99 rows";
    EXPECT_EQ(boxes.Texts(), std::vector<std::wstring>({Text(IDS_EZ_TITLE_LIMIT, 99)}));
    EXPECT_EQ(page->m_movieList.GetItemCount(), 99);
}

// Files chosen together land in reverse order; an unreadable file (a text, 4 KB of noise
// named as a movie) is refused with a message naming it, and the files after it still come;
// rows become titles in row order when leaving forward, going back never touches the project,
// and entering again takes the titles out.
TEST_F(WizardMoviePage, RowsBecomeTitlesInRowOrder)
{
    if (!NeedClips()) GTEST_SKIP() << "ffmpeg is not installed";
    CEZWizardMovie* page = OpenPage();
    ASSERT_NE(page, nullptr);
    const std::string bad = frametest::Root() + "/bad.mpg", noise = frametest::Root() + "/noise.mp4";
    std::ofstream(bad) << "no movie here";
    {
        std::ofstream out(noise, std::ios::binary);
        uint32_t x = 2463534242u;
        for (int i = 0; i < 4096; ++i) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            out.put(static_cast<char>(x & 0xFF));
        }
    }
    std::vector<CString> chosen;
    for (const std::string& clip : Clips()) chosen.push_back(frametest::Win(clip));
    g_answer = {chosen[0], chosen[1], frametest::Win(bad), frametest::Win(noise), chosen[2]};
    {
        BoxAnswers boxes({IDOK, IDOK, IDOK});
        ClickItem(page->m_hWnd, IDC_EZM_ADD);
        Pump();
        ShowMessageDlg(L"(none)", MB_OK);
        EXPECT_EQ(boxes.Texts(), std::vector<std::wstring>({Text(IDS_EZ_INVALID_FILE) + L"\n" + plat::Utf8ToWide(bad),
                                                            Text(IDS_EZ_INVALID_FILE) + L"\n" + plat::Utf8ToWide(noise),
                                                            L"(none)"}));
    }
    EXPECT_EQ(RowPaths(page), std::vector<CString>({chosen[2], chosen[1], chosen[0]}));
    EXPECT_TRUE(page->IsPreviewEnabled()) << "the last movie read is previewed";
    EXPECT_EQ(page->m_movieList.GetItemText(0, 1), CString(L"なし")) << "DVD-compliant MPEG-2";
    // The location column shows the file-system path the user chose the file by.
    EXPECT_EQ(page->m_movieList.GetItemText(0, 3), CString(plat::Utf8ToWide(Clips()[2]).c_str()));
    EXPECT_GT(page->GetEntry(0)->llEstimatedSize, 0);
    SaveWindow(frame_->m_hWnd, "wizard_movie_rows.png");

    // Back: the project keeps no titles.
    ClickBack();
    EXPECT_EQ(frame_->GetRootMenu()->GetButtonCount(), 0);
    ClickNext();
    ASSERT_TRUE(page->IsWindowVisible());
    // Up and down move the selected row.
    page->m_movieList.SelectOnly(2);
    ClickItem(page->m_hWnd, IDC_EZM_UP);
    Pump();
    EXPECT_EQ(RowPaths(page), std::vector<CString>({chosen[2], chosen[0], chosen[1]}));
    ClickItem(page->m_hWnd, IDC_EZM_DOWN);
    Pump();
    EXPECT_EQ(RowPaths(page), std::vector<CString>({chosen[2], chosen[1], chosen[0]}));

    // Forward: three titles in row order.
    ClickNext();
    EXPECT_FALSE(page->IsWindowVisible());
    EXPECT_EQ(TitlePaths(), RowPaths(page));
    EXPECT_EQ(frame_->m_bContentCommitted, 1);
    // Back onto the page: the titles go.
    ClickBack();
    ASSERT_TRUE(page->IsWindowVisible());
    EXPECT_TRUE(TitlePaths().empty());
    EXPECT_EQ(frame_->GetItemManager()->m_nProjectTitles, 0);

    // The Delete key removes the selected row.
    page->m_movieList.SelectOnly(0);
    MSG key = KeyDown(page->m_movieList.m_hWnd, VK_DELETE);
    EXPECT_TRUE(page->PreTranslateMessage(&key));
    EXPECT_EQ(RowPaths(page), std::vector<CString>({chosen[1], chosen[0]}));
}

// A range set on the page reaches the title as it is.
TEST_F(WizardMoviePage, TrimmedRangeReachesTheTitle)
{
    if (!NeedClips()) GTEST_SKIP() << "ffmpeg is not installed";
    CEZWizardMovie* page = OpenPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->AddMovieFile(frametest::Win(Clips()[2])));
    EZMovieEntry* entry = page->GetEntry(0);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->llTrimStart, 0);
    EXPECT_GT(entry->llTrimEnd, 3 * kSec);
    entry->llTrimStart = kSec / 2;
    entry->llTrimEnd = 3 * kSec + 1234;
    ClickNext();
    ASSERT_EQ(frame_->GetRootMenu()->GetButtonCount(), 1);
    auto* title = dynamic_cast<CDVDChapterMenu*>(frame_->GetRootMenu()->GetButton(0));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->m_edit.inPoint, kSec / 2);
    EXPECT_EQ(title->m_edit.outPoint, 3 * kSec + 1234);
    EXPECT_TRUE(title->m_streams.videoNeedsEncode) << "a trimmed title is re-encoded";
}

// Leaving with an empty list, or with a row whose file is no movie any more: the page stays, and no title
// of the failed commit is left in the project.
TEST_F(WizardMoviePage, FailedCommitKeepsThePage)
{
    CEZWizardMovie* page = OpenPage();
    ASSERT_NE(page, nullptr);
    {
        BoxAnswers boxes({IDOK});
        ClickNext();
        EXPECT_TRUE(page->IsWindowVisible());
        EXPECT_EQ(boxes.Texts(), std::vector<std::wstring>({Text(IDS_EZM_EMPTY)}));
    }
    if (!NeedClips() || PhoneClip().empty()) GTEST_SKIP() << "ffmpeg is not installed";
    // A movie of a movie extension and one of a phone's, each spoilt after it was listed; each
    // is named in the message, and once its row goes the page is left with the other. An
    // answer for each box expected and one for the test's own box at the end, which shows that
    // no other came.
    BoxAnswers boxes({IDOK, IDOK, IDOK});
    std::vector<std::wstring> expected;
    for (const std::string& source : {Clips()[0], PhoneClip()}) {
        const std::string gone = frametest::Root() + "/gone" + fs::path(source).extension().string();
        SCOPED_TRACE(gone);
        fs::copy_file(source, gone, fs::copy_options::overwrite_existing);
        ASSERT_TRUE(page->AddMovieFile(frametest::Win(Clips()[1])));
        ASSERT_TRUE(page->AddMovieFile(frametest::Win(gone)));
        std::ofstream(gone, std::ios::trunc) << "no movie any more";
        ClickNext();
        EXPECT_TRUE(page->IsWindowVisible()) << "the user stays to mend the list";
        expected.push_back(Text(IDS_EZ_INVALID_FILE) + L"\n" + plat::Utf8ToWide(gone));  // the path the user knows
        EXPECT_EQ(boxes.Texts(), expected);
        EXPECT_EQ(frame_->GetRootMenu()->GetButtonCount(), 0);
        EXPECT_EQ(frame_->m_bContentCommitted, 0);
        page->m_movieList.SelectOnly(0);
        page->RemoveSelectedMovie();
        ClickNext();
        EXPECT_FALSE(page->IsWindowVisible()) << "the mended list is taken";
        EXPECT_EQ(TitlePaths(), std::vector<CString>({frametest::Win(Clips()[1])}));
        ClickBack();
        ASSERT_TRUE(page->IsWindowVisible());
        ClearRows(page);
        frame_->m_bContentCommitted = 0;
    }
    ShowMessageDlg(L"(none)", MB_OK);
    expected.push_back(L"(none)");
    EXPECT_EQ(boxes.Texts(), expected);
}

// The registering window over the page while the rows become titles (no message loop runs
// then): it is drawn whole, its frame, its pale body and its caption, when the first title is
// being made.
TEST_F(WizardMoviePage, TheRegisteringWindowIsDrawnWhileTheTitlesAreMade)
{
    if (!NeedClips()) GTEST_SKIP() << "ffmpeg is not installed";
    CEZWizardMovie* page = OpenPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->AddMovieFile(frametest::Win(Clips()[0])));
    struct Seen {
        bool taken = false;
        CString caption;
        uint32_t corner = 0, edge = 0, body = 0;
        int inked = 0;
    } seen;
    g_whileRegistering = [&] {
        HWND found = nullptr;
        ::EnumWindows(
            [](HWND h, LPARAM out) {
                if (dynamic_cast<CProgressDlg*>(CWnd::FromHandlePermanent(h)) && ::IsWindowVisible(h))
                    *reinterpret_cast<HWND*>(out) = h;
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&found));
        if (!found) return false;
        auto* dlg = dynamic_cast<CProgressDlg*>(CWnd::FromHandlePermanent(found));
        seen.taken = true;
        seen.caption = dlg->GetCaption();
        seen.edge = plat::gui::test::ClientPixel(found, 0, 60);
        seen.corner = plat::gui::test::ClientPixel(found, 200, 0);
        seen.body = plat::gui::test::ClientPixel(found, 10, 10);
        // The caption's ink over its line of the body.
        for (int y = 25; y < 45; ++y)
            for (int x = 20; x < 370; ++x) seen.inked += plat::gui::test::ClientPixel(found, x, y) < 0x808080u;
        SaveWindow(found, "wizard_movie_registering.png");
        return true;
    };
    ClickNext();
    g_whileRegistering = nullptr;
    EXPECT_FALSE(page->IsWindowVisible());
    ASSERT_TRUE(seen.taken) << "the registering window was up while the title was made";
    CString want;
    want.Format(Text(IDS_EZM_REGISTERING).c_str(), 0, 1);
    EXPECT_EQ(seen.caption, want);
    EXPECT_EQ(seen.edge, 0x000000u) << "the frame's left edge";
    EXPECT_EQ(seen.corner, 0x000000u) << "the frame's top edge";
    EXPECT_EQ(seen.body, 0xF4F4F2u) << "the pale body";
    EXPECT_GT(seen.inked, 30) << "the caption's text";
}

// Each row tells what building the disc does with its movie, and the file's size: a compliant
// MPEG-2 is kept (its whole range, as the preview measures it, cuts nothing), a phone's MP4
// and, under the project's re-encode-all option, any movie are re-encoded; the size is rounded
// up to whole megabytes, so a small file does not read "0MB". Leaving the page makes each row
// a title that the build treats as the row said, of the size the gauge counted.
TEST_F(WizardMoviePage, RowsShowWhatTheBuildDoes)
{
    if (!NeedClips() || PhoneClip().empty()) GTEST_SKIP() << "ffmpeg is not installed";
    CEZWizardMovie* page = OpenPage();
    ASSERT_NE(page, nullptr);
    constexpr uintmax_t kMB = 1024 * 1024;
    const struct {
        std::string file;
        BOOL reencodeAll;
        const wchar_t* shown;
    } cases[] = {{Clips()[0], FALSE, L"なし"}, {PhoneClip(), FALSE, L"あり"}, {Clips()[0], TRUE, L"あり"}};
    // No message on the way: the one box is the test's own at the end.
    BoxAnswers boxes({IDOK});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + (c.reencodeAll ? " with every movie re-encoded" : ""));
        frame_->GetItemManager()->m_bReencodeAll = c.reencodeAll;
        ASSERT_TRUE(page->AddMovieFile(frametest::Win(c.file)));
        EXPECT_EQ(std::wstring(page->m_movieList.GetItemText(0, 1).GetString()), c.shown);
        const uintmax_t bytes = fs::file_size(c.file);
        CString size;
        size.Format(L"%dMB", static_cast<int>((bytes + kMB - 1) / kMB));
        EXPECT_EQ(page->m_movieList.GetItemText(0, 2), size);
        EXPECT_EQ(page->GetEntry(0)->llFileSize, static_cast<LONGLONG>(bytes));
        if (c.file == PhoneClip()) SaveWindow(frame_->m_hWnd, "wizard_movie_phone_row.png");
        const LONGLONG estimate = page->GetEntry(0)->llEstimatedSize;
        ClickNext();
        ASSERT_FALSE(page->IsWindowVisible()) << "the row became a title";
        auto* title = dynamic_cast<CDVDChapterMenu*>(frame_->GetRootMenu()->GetButton(0));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->ReencodesVideo(), std::wstring(c.shown) == L"あり" ? 1 : 0);
        EXPECT_EQ(title->GetEstimatedSize(), estimate);
        ClickBack();
        ASSERT_TRUE(page->IsWindowVisible());
        ClearRows(page);
    }
    ShowMessageDlg(L"(none)", MB_OK);
    EXPECT_EQ(boxes.Texts(), std::vector<std::wstring>({L"(none)"}));
}

}  // namespace

// The wizard's music page driven headless on sox tones: files of one add or drop form a new
// group listed in name order, refused files and folders, the delete question and the Delete key
// on a label, the disc estimate and the MPEG-audio toggle, and what leaving does to the project
// (music menus with their entries, an empty tree refused, a menu the frame refuses keeping the
// user on the page with no titles left). PNGs for a person to look at.
#include <filesystem>
#include <fstream>

#include "app/model/decoration.h"
#include "app/model/music_menu.h"
#include "app/wizard/ez_music_page.h"
#include "app/wizard/tests/wizard_test_support.h"
#include "platform/com/com.h"
#include "testing/fixtures/recorder_session.h"

using namespace wiztest;
namespace fs = std::filesystem;

namespace {

std::vector<CString> g_answer;
BOOL ScriptedChooser(CWnd*, const CString&, std::vector<CString>& paths)
{
    paths = g_answer;
    return !g_answer.empty();
}

class WizardMusicPage : public WizardTest {
protected:
    void SetUp() override
    {
        WizardTest::SetUp();
        CoInitialize(nullptr);
        g_answer.clear();
        CEZWizardMusic::SetFileChooser(&ScriptedChooser);
    }
    void TearDown() override
    {
        CEZWizardMusic::SetFileChooser(nullptr);
        WizardTest::TearDown();
    }
    // Tones made once per test program: a, b and c of 2, 3 and 1 seconds, a 180-second one, a
    // text file named like a sound file, a text file and a folder.
    static const std::string& Folder()
    {
        static std::string folder;
        if (!folder.empty()) return folder;
        const std::string dir = frametest::Root() + "/tones";
        fs::create_directories(dir + "/sub.wav");
        const struct {
            const char* name;
            int seconds;
        } tones[] = {{"a", 2}, {"b", 3}, {"c", 1}, {"long", 180}};
        std::string out;
        for (const auto& t : tones)
            if (fixtures::Shell("sox -n -r 8000 -c 1 -b 16 '" + dir + "/" + t.name + ".wav' synth " +
                                    std::to_string(t.seconds) + " sine 440",
                                &out) != 0) {
                ADD_FAILURE() << "sox: " << out;
                return folder;
            }
        std::ofstream(dir + "/bad.wav") << "not a sound";
        std::ofstream(dir + "/notes.txt") << "text";
        folder = dir;
        return folder;
    }
    bool NeedTones()
    {
        const std::string missing = fixtures::MissingTools({"sox"});
        if (!missing.empty()) {
            if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") ADD_FAILURE() << "missing:" << missing;
            return false;
        }
        return !Folder().empty();
    }
    static CString Tone(const char* name) { return CString(plat::ToWindowsPath(Folder() + "/" + name).c_str()); }

    CEZWizardMusic* OpenPage()
    {
        StartMode(EZMODE_MUSIC);
        auto* page = dynamic_cast<CEZWizardMusic*>(frame_->GetPageOfRole(EZPAGE_MUSIC));
        EXPECT_NE(page, nullptr);
        if (page) {
            EXPECT_TRUE(page->IsWindowVisible());
        }
        return page;
    }
    // The tree as "group: child child ...", one string per group.
    static std::vector<std::wstring> Tree(CEZWizardMusic* page)
    {
        std::vector<std::wstring> groups;
        CTreeCtrl& tree = page->m_tree;
        for (HTREEITEM g = tree.GetRootItem(); g; g = tree.GetNextSiblingItem(g)) {
            std::wstring line = tree.GetItemText(g).GetString() + std::wstring(L":");
            for (HTREEITEM c = tree.GetChildItem(g); c; c = tree.GetNextSiblingItem(c))
                line += L" " + std::wstring(tree.GetItemText(c).GetString());
            groups.push_back(line);
        }
        return groups;
    }
    // The music menus of the project as "menu: song files ...".
    std::vector<std::wstring> Menus()
    {
        std::vector<std::wstring> menus;
        CDVDCommonMenu* root = frame_->GetRootMenu();
        for (int i = 0; root && i < root->GetButtonCount(); ++i) {
            auto* menu = dynamic_cast<CDVDMusicMenu*>(root->GetButton(i));
            if (!menu) {
                menus.push_back(L"(other)");
                continue;
            }
            std::wstring line = std::wstring(menu->GetCaption() ? menu->GetCaption()->m_strText.GetString() : L"") + L":";
            for (CDVDMenu* page = menu->GetFirstPageOfChain(); page; page = page->GetNextPage())
                for (int b = 0; b < page->GetButtonCount(); ++b)
                    if (auto* entry = dynamic_cast<CDVDMusicEntry*>(page->GetButton(b)))
                        {
                            const CString path = entry->GetMusicFilePath();
                            const CString file = path.Mid(path.ReverseFind(L'\\') + 1);
                            line += L" " + std::wstring(file.Left(file.ReverseFind(L'.')).GetString());
                        }
            menus.push_back(line);
        }
        return menus;
    }
    void ClickNext()
    {
        ClickItem(frame_->m_hWnd, IDC_EZ_NEXT);
        Pump();
    }
};


TEST_F(WizardMusicPage, AddsAndDropsMakeSortedGroupsAndDeletesAsk)
{
    const std::wstring kGroup = Text(IDS_EZMU_NEW_GROUP);
    if (!NeedTones()) GTEST_SKIP() << "sox is not installed";
    CEZWizardMusic* page = OpenPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->m_strTitle, CString(L"ミュージックメニュー編集"));

    // One add: a new group, its files in name order whatever the order chosen.
    g_answer = {Tone("c.wav"), Tone("a.wav"), Tone("b.wav")};
    ClickItem(page->m_hWnd, IDC_EZMU_ADD);
    Pump();
    EXPECT_EQ(Tree(page), std::vector<std::wstring>({kGroup + L": a b c"}));
    EZMusicEntry* b = page->GetEntry(page->m_tree.GetNextSiblingItem(page->m_tree.GetChildItem(page->m_tree.GetRootItem())));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->strTitle, CString(L"b"));
    EXPECT_EQ(b->strPath, Tone("b.wav"));
    EXPECT_EQ(b->llLength, 3);
    EXPECT_GT(b->llEstimatedSize, 0);

    // An add whose only file is refused keeps its empty group, after the message.
    {
        BoxAnswers boxes({IDOK});
        g_answer = {Tone("bad.wav")};
        ClickItem(page->m_hWnd, IDC_EZMU_ADD);
        Pump();
        ASSERT_EQ(boxes.Texts().size(), 1u);
        EXPECT_EQ(boxes.Texts()[0], Text(IDS_EZ_INVALID_FILE) + L"\nbad.wav");
    }
    EXPECT_EQ(Tree(page), std::vector<std::wstring>({kGroup + L": a b c", kGroup + L":"}));

    // Drops on the tree: folders and other files are passed over; a drop that adds nothing
    // leaves no group behind.
    const RECT tree = wndtest::WindowRect(page->m_tree.m_hWnd);
    const POINT middle{(tree.left + tree.right) / 2, (tree.top + tree.bottom) / 2};
    EXPECT_TRUE(plat::gui::DropExternalFiles(
        middle, {Tone("sub.wav").GetString(), Tone("notes.txt").GetString(), Tone("c.wav").GetString()}));
    Pump();
    EXPECT_TRUE(plat::gui::DropExternalFiles(middle, {Tone("sub.wav").GetString(), Tone("notes.txt").GetString()}));
    Pump();
    EXPECT_EQ(Tree(page), std::vector<std::wstring>({kGroup + L": a b c", kGroup + L":", kGroup + L": c"}));

    // Selecting a file shows its length.
    page->m_tree.SelectItem(page->m_tree.GetNextSiblingItem(page->m_tree.GetChildItem(page->m_tree.GetRootItem())));
    Pump();
    CString length;
    page->m_edtLength.GetWindowText(length);
    EXPECT_EQ(length, CString(L"00 : 00 : 03"));
    SaveWindow(main_.m_hWnd, "wizard_music_page.png");

    // Delete on the selected item's text belongs to its label; elsewhere it asks first.
    HTREEITEM empty = page->m_tree.GetNextSiblingItem(page->m_tree.GetRootItem());
    page->m_tree.SelectItem(empty);
    RECT text{};
    page->m_tree.GetItemRect(empty, &text, TRUE);
    POINT onText{(text.left + text.right) / 2, (text.top + text.bottom) / 2};
    page->m_tree.ClientToScreen(&onText);
    wndtest::ClickScreen(onText.x, onText.y);
    Pump();
    MSG key = KeyDown(page->m_tree.m_hWnd, VK_DELETE);
    EXPECT_TRUE(NoBoxDuring([&] { page->PreTranslateMessage(&key); }));
    EXPECT_EQ(Tree(page).size(), 3u);
    wndtest::ClickScreen(tree.left + 5, tree.bottom - 5);
    Pump();
    {
        BoxAnswers boxes({IDNO, IDYES});
        EXPECT_TRUE(page->PreTranslateMessage(&key));
        EXPECT_EQ(Tree(page).size(), 3u) << "No keeps it";
        EXPECT_TRUE(page->PreTranslateMessage(&key));
        ASSERT_EQ(boxes.Texts().size(), 2u);
        CString question;
        question.Format(Text(IDS_EZMU_ASK_DELETE).c_str(), kGroup.c_str());
        EXPECT_EQ(boxes.Texts()[1], std::wstring(question.GetString()));
    }
    EXPECT_EQ(Tree(page), std::vector<std::wstring>({kGroup + L": a b c", kGroup + L": c"}));
}

TEST_F(WizardMusicPage, EstimatesUsageAndTheMpegToggle)
{
    if (!NeedTones()) GTEST_SKIP() << "sox is not installed";
    // A 180-second file adds its own estimate and 204,800 + (450 + 1) × 2048 + 4096 bytes.
    CMusic music;
    ASSERT_EQ(music.SetFile(Tone("long.wav")), 1);
    EXPECT_EQ(music.GetDuration() / 10000000, 180);
    EXPECT_EQ(CEZWizardMusic::EstimateMusicSize(Tone("long.wav")), music.EstimateDiscSize() + 1132544);

    CEZWizardMusic* page = OpenPage();
    ASSERT_NE(page, nullptr);
    g_answer = {Tone("long.wav"), Tone("a.wav")};
    ClickItem(page->m_hWnd, IDC_EZMU_ADD);
    Pump();
    const __int64 lpcm = page->SumMusicSizes();
    EXPECT_EQ(lpcm, CEZWizardMusic::EstimateMusicSize(Tone("long.wav")) + CEZWizardMusic::EstimateMusicSize(Tone("a.wav")));
    // The usage per disc size: whole megabytes × 100 ÷ the capacity.
    for (int size = 0; size < 4; ++size) {
        page->m_cmbDiscSize.SetCurSel(size);
        page->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_EZMU_DISC_SIZE, CBN_SELCHANGE),
                          reinterpret_cast<LPARAM>(page->m_cmbDiscSize.m_hWnd));
        EXPECT_EQ(page->GetUsageRatio(), static_cast<int>(static_cast<double>(lpcm / 1024 / 1024) * 100 /
                                                          CEZWizardMusic::kCapacityMB[size]))
            << size;
    }
    // MPEG audio makes the sound files' own estimates smaller at once.
    ClickItem(page->m_hWnd, IDC_EZMU_MPEG);
    Pump();
    EXPECT_EQ(frame_->GetItemManager()->GetUseMpegAudio(), 1);
    EXPECT_LT(page->SumMusicSizes(), lpcm);
    SaveWindow(main_.m_hWnd, "wizard_music_usage.png");
}

TEST_F(WizardMusicPage, LeavingMakesMusicMenusOrStays)
{
    const std::wstring kGroup = Text(IDS_EZMU_NEW_GROUP);
    if (!NeedTones()) GTEST_SKIP() << "sox is not installed";
    CEZWizardMusic* page = OpenPage();
    ASSERT_NE(page, nullptr);
    // An empty tree is refused in either direction.
    {
        BoxAnswers boxes({IDOK});
        ClickNext();
        ASSERT_EQ(boxes.Texts().size(), 1u);
        EXPECT_EQ(boxes.Texts()[0], Text(IDS_EZMU_EMPTY));
    }
    EXPECT_FALSE(page->HidePage(PAGEDIR_BACK));
    EXPECT_EQ(frame_->GetPageManager().GetCurrentIndex(), 0);

    g_answer = {Tone("b.wav"), Tone("a.wav")};
    ClickItem(page->m_hWnd, IDC_EZMU_ADD);
    Pump();
    g_answer = {Tone("c.wav")};
    ClickItem(page->m_hWnd, IDC_EZMU_ADD);
    Pump();
    page->m_tree.SetItemText(page->m_tree.GetRootItem(), L"First");

    // The frame refuses the first menu at the title limit: the page stays and no title is left.
    frame_->GetItemManager()->m_nProjectTitles = 99;
    {
        BoxAnswers boxes({IDOK, IDOK});
        ClickNext();
        EXPECT_EQ(boxes.Texts().size(), 1u) << "the frame's own message";
    }
    EXPECT_EQ(frame_->GetPageManager().GetCurrentIndex(), 0);
    EXPECT_TRUE(Menus().empty());
    EXPECT_EQ(frame_->m_bContentCommitted, 0);

    // Then every group becomes a music menu with its files in tree order.
    frame_->GetItemManager()->m_nProjectTitles = 0;
    ClickNext();
    EXPECT_EQ(frame_->GetPageManager().GetCurrentIndex(), 1);
    EXPECT_EQ(Menus(), std::vector<std::wstring>({L"First: a b", kGroup + L": c"}));
    EXPECT_EQ(frame_->m_bContentCommitted, 1);
    EXPECT_FALSE(page->IsReadingEnabled());

    // Coming back empties the project's titles again; the tree stays.
    ClickItem(frame_->m_hWnd, IDC_EZ_BACK);
    Pump();
    EXPECT_EQ(frame_->GetPageManager().GetCurrentIndex(), 0);
    EXPECT_TRUE(Menus().empty());
    EXPECT_EQ(Tree(page).size(), 2u);
}

}  // namespace

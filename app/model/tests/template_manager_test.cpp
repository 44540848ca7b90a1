// Finding, ordering and looking up templates, and the facade's answers with and without a
// selected template.
#include <cwchar>
#include <functional>

#include "app/model/menu_template_style.h"
#include "app/model/template_manager.h"
#include "app/model/titles.h"
#include "app/model/tests/recording_owner.h"
#include "app/model/tests/template_fixture.h"
#include "app/resources/resource_ids.h"
#include "platform/gui/mfc/winctrl.h"

namespace {

using modeltest::IniText;
using modeltest::TemplateTest;
using modeltest::Win;
namespace fs = std::filesystem;

// Walks the manager by position, so one comparison checks both which templates were loaded and the
// order they were put in.
std::vector<int> Indexes(const CTemplateManager& m) {
    std::vector<int> out;
    for (int i = 0; i < m.GetCount(); ++i) out.push_back(m.GetAt(i)->m_nIndex);
    return out;
}

TEST_F(TemplateTest, ScanFolderSkipsFilesAndDotFolders) {
    const fs::path type = root_ / "MenuTemplate";
    fs::create_directories(type);
    // A definition directly in the type folder is no template.
    modeltest::WriteUtf16(type / "Template.ini", modeltest::BaseIni(TEMPLATE_TYPE_MENU, 0, 1).Text());
    {
        CTemplateManager m(TEMPLATE_TYPE_MENU);
        // The folder is passed without a trailing backslash and comes back with one. It is kept
        // although no template was found in it, because the folder itself exists.
        EXPECT_EQ(m.ScanFolder(TEMPLATE_TYPE_MENU, Win(type).c_str()), 0);
        EXPECT_EQ(m.GetFolder(), Win(type) + L"\\");
    }
    MakeTemplate(type / ".svn", TEMPLATE_TYPE_MENU, 1);   // skipped by name
    MakeTemplate(type / ".SVN", TEMPLATE_TYPE_MENU, 2);   // not skipped: it is a whole template
    MakeTemplate(type / "good", TEMPLATE_TYPE_MENU, 3);
    fs::create_directories(type / "nopictures");
    // This folder gets a definition and nothing else. Its Index 4 must not turn up below, since a
    // template without its pictures is not taken.
    modeltest::WriteUtf16(type / "nopictures" / "Template.ini", modeltest::BaseIni(TEMPLATE_TYPE_MENU, 4, 1).Text());
    CTemplateManager m(TEMPLATE_TYPE_MENU);
    EXPECT_EQ(m.ScanFolder(TEMPLATE_TYPE_MENU, (Win(type) + L"\\").c_str()), 2);
    // The 2 comes from ".SVN", which shows that the name check for ".svn" respects case.
    EXPECT_EQ(Indexes(m), (std::vector<int>{2, 3}));
    EXPECT_EQ(m.GetCount(), 2);

    CTemplateManager missing(TEMPLATE_TYPE_MENU);
    // A folder that does not exist gives the same 0 as an empty one, and only the empty GetFolder
    // tells the two apart.
    EXPECT_EQ(missing.ScanFolder(TEMPLATE_TYPE_MENU, Win(root_ / "nothing").c_str()), 0);
    EXPECT_TRUE(missing.GetFolder().empty());
    EXPECT_EQ(missing.ScanFolder(TEMPLATE_TYPE_MENU, L""), 0);
}

TEST_F(TemplateTest, TemplatesAreOrderedByIndex) {
    const fs::path type = root_ / "MenuTemplate";
    MakeTemplate(type / "a", TEMPLATE_TYPE_MENU, 7);
    MakeTemplate(type / "b", TEMPLATE_TYPE_MENU, 2);
    MakeTemplate(type / "c", TEMPLATE_TYPE_MENU, 5);
    // Two templates of the same Index keep the order of their folder names.
    IniText second = modeltest::BaseIni(TEMPLATE_TYPE_MENU, 5, 3);
    // The name marks the template in folder "d", as its Index 5 is the same as that of folder "c".
    second.Set(L"Template", L"Name", L"second");
    MakeTemplate(type / "d", TEMPLATE_TYPE_MENU, second, 3);
    CTemplateManager m(TEMPLATE_TYPE_MENU);
    ASSERT_EQ(m.ScanFolder(TEMPLATE_TYPE_MENU, Win(type).c_str()), 4);
    // The indexes 7, 2, 5, 5 of folders a to d come out as 2, 5, 5, 7. Position and Index are
    // therefore different numbers: position 3 holds Index 7.
    EXPECT_EQ(Indexes(m), (std::vector<int>{2, 5, 5, 7}));
    EXPECT_EQ(m.GetAt(2)->GetName(), L"second");
    // With a duplicate Index the lookup answers the first match, so the template named "second"
    // can be reached by position but not by Index.
    EXPECT_EQ(m.FindByIndex(5), m.GetAt(1));
    EXPECT_EQ(m.FindByIndex(3), nullptr);
    // Valid positions here run from 0 to 3. One step outside at either end answers null instead of
    // reading past the list.
    EXPECT_EQ(m.GetAt(-1), nullptr);
    EXPECT_EQ(m.GetAt(4), nullptr);
    // Clearing forgets the folder along with the templates.
    m.Clear();
    EXPECT_EQ(m.GetCount(), 0);
    EXPECT_TRUE(m.GetFolder().empty());
}

TEST_F(TemplateTest, BadTemplatesAreLeftOutSilentlyAndTheOthersLoad) {
    const fs::path type = root_ / "MenuTemplate";
    MakeTemplate(type / "good1", TEMPLATE_TYPE_MENU, 1);
    MakeTemplate(type / "good2", TEMPLATE_TYPE_MENU, 0);
    const fs::path junk = MakeTemplate(type / "junk", TEMPLATE_TYPE_MENU, 2);
    std::string bytes;
    // A fixed pattern keeps the junk the same on each run: 7, 138, 13 and so on. As 131 is odd,
    // each run of 256 steps yields every byte value once, zero and line ends included, and 4096
    // bytes make 16 such runs.
    for (int i = 0; i < 4096; ++i) bytes += static_cast<char>((i * 131 + 7) % 256);
    modeltest::WriteBytes(junk / "Template.ini", bytes);
    IniText empty = modeltest::BaseIni(TEMPLATE_TYPE_MENU, 3, 3);
    // The ini reader treats an empty value as a missing key, so this one blank entry is enough to
    // keep the whole template out.
    empty.Set(L"MenuTitle", L"FontWeight", L"");
    MakeTemplate(type / "empty", TEMPLATE_TYPE_MENU, empty, 3);
    IniText hugePatterns = modeltest::BaseIni(TEMPLATE_TYPE_MENU, 4, 3);
    // This is 1000 times 2^32. Keeping just the low 32 bits would give a harmless looking 0,
    // whereas ParseInt clamps such a number to INT_MAX.
    hugePatterns.Set(L"General", L"Pattern_num", L"4294967296000");
    MakeTemplate(type / "hugepatterns", TEMPLATE_TYPE_MENU, hugePatterns, 3);
    IniText hugeIndex = modeltest::BaseIni(TEMPLATE_TYPE_MENU, 5, 3);
    // The low 32 bits are 0 here too, so a reader that cut the number down would let this template
    // in as a second Index 0 beside "good2".
    hugeIndex.Set(L"Template", L"Index", L"-4294967296000");
    MakeTemplate(type / "hugeindex", TEMPLATE_TYPE_MENU, hugeIndex, 3);

    // The log is not tied to this manager, so boxes noted earlier have to go before the check at
    // the end can speak for this scan alone.
    plat::gui::ClearMessageBoxLog();
    CTemplateManager m(TEMPLATE_TYPE_MENU);
    EXPECT_EQ(m.ScanFolder(TEMPLATE_TYPE_MENU, Win(type).c_str()), 2);
    // The order is by Index, so "good2" with 0 stands before "good1" with 1.
    EXPECT_EQ(Indexes(m), (std::vector<int>{0, 1}));
    EXPECT_TRUE(plat::gui::MessageBoxLog().empty());
}

// The first argument of these getters is the template's Index, not its position: the single
// template sits at position 0 but is asked for as 6. Each getter returns whether that Index exists
// and hands the answer over through its out-parameter.
TEST_F(TemplateTest, ManagerGettersByIndex) {
    const fs::path type = root_ / "MenuTemplate";
    const fs::path dir = MakeTemplate(type / "x", TEMPLATE_TYPE_MENU, 6);
    CTemplateManager m(TEMPLATE_TYPE_MENU);
    ASSERT_EQ(m.ScanFolder(TEMPLATE_TYPE_MENU, Win(type).c_str()), 1);
    COLORREF colour = 1;
    EXPECT_TRUE(m.GetSelectColor(6, colour));
    EXPECT_EQ(colour, 0x800000FFu);
    EXPECT_TRUE(m.GetButtonTitleColor(6, colour));
    EXPECT_EQ(colour, 255u);
    int value = 0;
    EXPECT_TRUE(m.GetMenuTitleAlignment(6, value));
    EXPECT_EQ(value, 2);
    POINT pt{};
    EXPECT_TRUE(m.GetButtonPos(6, pt, 1, 2));
    EXPECT_EQ(pt.x, 1021);
    EXPECT_TRUE(m.GetReturnPos(6, pt));
    EXPECT_EQ(pt.x, 501);
    CString text;
    EXPECT_TRUE(m.GetReturnSelectMaskPath(6, text));
    // A picture path is the template's own folder joined with the file name, so it is absolute and
    // does not depend on the current directory.
    EXPECT_EQ(std::wstring(text.GetString()), Win(dir) + L"\\ReturnSelectMask.bmp");
    EXPECT_TRUE(m.GetTemplateName(6, text));
    EXPECT_EQ(std::wstring(text.GetString()), L"テンプレート6");

    // An Index no template has: FALSE, and the out-parameters stay as they were.
    colour = 12345;
    // A caller may therefore fill in its default first and ignore the result, because a failed
    // query does not overwrite it.
    EXPECT_FALSE(m.GetActionColor(0, colour));
    EXPECT_EQ(colour, 12345u);
    RECT rc{1, 2, 3, 4};
    EXPECT_FALSE(m.GetContentRect(0, rc));
    EXPECT_EQ(rc.left, 1);
    text = L"kept";
    EXPECT_FALSE(m.GetBackgroundPath(0, text));
    EXPECT_EQ(std::wstring(text.GetString()), L"kept");
    LOGFONTW lf{};
    EXPECT_FALSE(m.GetMenuTitleFont(0, lf));
}

TEST_F(TemplateTest, TypeCodesAndTheirFolders) {
    EXPECT_STREQ(CTemplateManager::GetTypeFolderName(0), L"MenuTemplate");
    EXPECT_STREQ(CTemplateManager::GetTypeFolderName(1), L"MusicTemplate");
    EXPECT_STREQ(CTemplateManager::GetTypeFolderName(3), L"CalendarTemplate");
    // Code 2 lies between valid codes but has no folder. The answer is an empty string, not null,
    // so callers can use it directly.
    EXPECT_STREQ(CTemplateManager::GetTypeFolderName(2), L"");
    // An unknown code is not stored as given; the manager turns it into -1.
    EXPECT_EQ(CTemplateManager(2).GetType(), -1);
    EXPECT_EQ(CTemplateManager(3).GetType(), 3);

    // The root is static and so shared by all managers and facades. Load looks for the type's
    // folder beneath it, which is why it has to be set before the first Load.
    CTemplateManager::SetTemplateRoot(Win(root_).c_str());
    MakeTemplate(root_ / "CalendarTemplate" / "k", TEMPLATE_TYPE_CALENDAR,
                 modeltest::BaseIni(TEMPLATE_TYPE_CALENDAR, 0, 0), 0);
    CTemplateManager calendar(TEMPLATE_TYPE_CALENDAR);
    // Load answers 0 for success and -1 for failure, unlike ScanFolder, whose result is the number
    // of templates. A 0 means opposite things in the two.
    EXPECT_EQ(calendar.Load(TEMPLATE_TYPE_CALENDAR), 0);
    EXPECT_EQ(calendar.GetCount(), 1);
    CTemplateManager menus(TEMPLATE_TYPE_MENU);
    // The root holds no "MenuTemplate" folder at this point.
    EXPECT_EQ(menus.Load(TEMPLATE_TYPE_MENU), -1);
}

// The facade over a root with the given type folders, its owner recording what it is told.
class RootTest : public TemplateTest {
protected:
    void SetUp() override {
        TemplateTest::SetUp();
        // The static root outlives each test, so it is pointed at this test's own folder every
        // time. Without that, LoadTemplates would search wherever an earlier test left it.
        CTemplateManager::SetTemplateRoot(Win(root_).c_str());
    }
    // The messages the owner was told, each checked to be the class library's OK box with the
    // load failure's text.
    int Messages() const {
        CString expected;
        expected.LoadString(IDS_TEMPLATE_LOAD_FAILED);
        // Were the resource string missing, an empty message would match it and the comparison
        // below would prove nothing.
        EXPECT_FALSE(expected.IsEmpty());
        int n = 0;
        for (const auto& m : owner_.events) {
            EXPECT_EQ(m.kind, modeltest::OwnerEvent::MESSAGE);
            EXPECT_EQ(m.text, std::wstring(expected.GetString()));
            // The low four bits of a message box style hold its button set. Masking them out lets
            // the icon bits above vary without failing the check.
            EXPECT_EQ(static_cast<UINT>(m.value) & 0xF, static_cast<UINT>(MB_OK));
            EXPECT_EQ(m.box, MODEL_MESSAGE_LIBRARY);
            ++n;
        }
        return n;
    }
    modeltest::RecordingOwner owner_;
};

// The rows show an order: without menu templates the load ends with no manager at all, even when
// music templates exist, while missing music templates leave the menu manager in place. Either way
// the result is 0 and the owner gets one message.
TEST_F(RootTest, LoadTemplatesTellsOnceWhenATypeHasNoTemplate) {
    struct {
        const char* what;
        bool menus;
        bool music;
        bool musicEmpty;
        int result;
        int managers;
    } cases[] = {
        {"both", true, true, false, 1, 2},
        {"no MusicTemplate", true, false, false, 0, 1},
        {"empty MusicTemplate", true, false, true, 0, 1},
        {"no MenuTemplate", false, true, false, 0, 0},
    };
    for (const auto& c : cases) {
        // Every row starts from an empty root and an empty event list, so folders or messages of
        // the row before can't affect its counts.
        fs::remove_all(root_);
        fs::create_directories(root_);
        owner_.events.clear();
        if (c.menus) MakeTemplate(root_ / "MenuTemplate" / "m", TEMPLATE_TYPE_MENU, 0);
        if (c.music) MakeTemplate(root_ / "MusicTemplate" / "m", TEMPLATE_TYPE_MUSIC, 0);
        if (c.musicEmpty) fs::create_directories(root_ / "MusicTemplate" / "empty");
        CRootTemplate root(&owner_);
        EXPECT_EQ(root.LoadTemplates(), c.result) << c.what;
        EXPECT_EQ(root.GetManagerCount(), c.managers) << c.what;
        EXPECT_EQ(Messages(), c.result ? 0 : 1) << c.what;
        if (c.result) {
            EXPECT_EQ(root.m_pCurManager, root.SelectKind(TEMPLATE_KIND_MENU));
            EXPECT_EQ(root.m_nCurTemplateIndex, 0);
        }
        // Whatever loaded, the owners go on asking.
        for (int kind : {0, 1, 2, 3}) {
            // No answer is checked here. The calls only have to return in each state, with two
            // managers, one or none, and for kinds whose manager is missing.
            root.SelectKind(kind);
            root.SelectPattern(1);
            CString name;
            root.GetTemplateName(name);
            POINT pt{};
            root.GetMenuTitlePos(pt);
        }
    }
}

// Two facades go through the same checks: one that never loaded and so has no manager, and one
// whose manager has templates but none with the current Index 0. Callers get the same defaults in
// both states and need not tell them apart.
TEST_F(RootTest, EveryQueryAnswersItsDefaultWithoutATemplate) {
    // The owner's font answers the font queries.
    LOGFONTW expectedFont{};
    expectedFont.lfHeight = -16;
    std::wcscpy(expectedFont.lfFaceName, L"MS UI Gothic");
    owner_.font = expectedFont;
    owner_.hasFont = true;
    // No manager at all (nothing loaded), and a manager without the current Index.
    MakeTemplate(root_ / "MenuTemplate" / "m", TEMPLATE_TYPE_MENU, 3);
    MakeTemplate(root_ / "MusicTemplate" / "m", TEMPLATE_TYPE_MUSIC, 3);
    CRootTemplate empty(&owner_);
    CRootTemplate loaded(&owner_);
    ASSERT_EQ(loaded.LoadTemplates(), 1);
    loaded.SelectKind(TEMPLATE_KIND_MENU);
    ASSERT_EQ(loaded.GetCurrentTemplate(), nullptr);  // Index 0 names no template
    for (CRootTemplate* root : {&empty, &loaded}) {
        LOGFONTW lf{};
        EXPECT_STREQ(root->GetMenuTitleFont(lf).lfFaceName, expectedFont.lfFaceName);
        EXPECT_EQ(root->GetButtonTitleFont(lf).lfHeight, expectedFont.lfHeight);
        EXPECT_EQ(root->GetOtherTextFont(lf).lfHeight, expectedFont.lfHeight);
        for (COLORREF c : {root->GetMenuTitleColor(), root->GetButtonTitleColor(), root->GetMusicNameColor(),
                           root->GetOtherTextColor(), root->GetActionColor(), root->GetSelectColor()})
            EXPECT_EQ(c, 0x808080u);
        for (int a : {root->GetMenuTitleAlignment(), root->GetButtonTitleAlignment(), root->GetMusicNameAlignment(),
                      root->GetOtherTextAlignment()})
            EXPECT_EQ(a, 1);
        EXPECT_EQ(root->GetMenuTitleShadow(), 0);
        EXPECT_EQ(root->GetButtonTitleShadow(), 0);
        EXPECT_EQ(root->IsMovieMenu(), 0);
        RECT rc{};
        root->GetContentRect(rc);
        EXPECT_EQ(rc.left, 100);
        EXPECT_EQ(rc.top, 100);
        EXPECT_EQ(rc.right, 150);
        EXPECT_EQ(rc.bottom, 150);
        using PointQuery = POINT& (CRootTemplate::*)(POINT&) const;
        // Pointers to members let all ten point queries share one check. Each fills the caller's
        // point and returns a reference to it, so x is read through the result and y through the
        // variable.
        for (PointQuery q : {&CRootTemplate::GetMenuTitlePos, &CRootTemplate::GetButtonTitlePos,
                             &CRootTemplate::GetReturnPos, &CRootTemplate::GetMusicNamePos,
                             &CRootTemplate::GetArtistNamePos, &CRootTemplate::GetMusicLengthPos,
                             &CRootTemplate::GetMemoPos, &CRootTemplate::GetLeftArrowPos,
                             &CRootTemplate::GetRightArrowPos, &CRootTemplate::GetMusicReturnPos}) {
            POINT pt{};
            EXPECT_EQ((root->*q)(pt).x, 100);
            EXPECT_EQ(pt.y, 100);
        }
        for (int code : {root->GetMenuTitleBasePos(), root->GetButtonTitleBasePos(), root->GetMusicNameBaseTextPos(),
                         root->GetArtistNameBaseTextPos(), root->GetMusicLengthBaseTextPos(),
                         root->GetMemoBaseTextPos()})
            EXPECT_EQ(code, 4);
        POINT kept{7, 8};
        // Unlike the other point queries this one has no default: it answers FALSE and leaves the
        // caller's point alone, so its result has to be checked.
        EXPECT_FALSE(root->GetButtonPos(kept, 0, 1));
        EXPECT_EQ(kept.x, 7);
        CString text;
        EXPECT_EQ(std::wstring(root->GetFramePath(text).GetString()), L"NonName");
        EXPECT_EQ(std::wstring(root->GetRightArrowSelectMaskPath(text).GetString()), L"NonName");
        EXPECT_EQ(std::wstring(root->GetTemplateName(text).GetString()), L"NonName");
        // With no template to compare against, the number is simply kept.
        root->SelectPattern(2);
        EXPECT_EQ(root->GetCurrentPatternNumber(), 2);
    }
    // Without an owner's font, or without an owner, the font queries answer an empty font.
    owner_.hasFont = false;
    LOGFONTW lf{};
    // The 99 shows that the structure is really cleared; a query that left it alone would return
    // 99 instead of 0.
    lf.lfHeight = 99;
    EXPECT_EQ(empty.GetMenuTitleFont(lf).lfHeight, 0);
    // Switched on again so that the empty font below can only come from the missing owner.
    owner_.hasFont = true;
    empty.m_pOwner = nullptr;
    lf.lfHeight = 99;
    EXPECT_EQ(empty.GetMenuTitleFont(lf).lfHeight, 0);

    // Setting an existing Index makes the answers come from that template.
    loaded.m_nCurTemplateIndex = 3;
    CString name;
    EXPECT_EQ(std::wstring(loaded.GetTemplateName(name).GetString()), L"テンプレート3");
}

// The layout a template puts on a menu takes each of its points whole: the title's anchor
// and the captions' placement get the x and the y of their own point (the title once stood
// at y 0 on every disc and the captions at the title's y).
TEST_F(RootTest, TheMenuLayoutTakesEachPointWhole) {
    MakeTemplate(root_ / "MenuTemplate" / "m", TEMPLATE_TYPE_MENU, 0, 3);
    MakeTemplate(root_ / "MusicTemplate" / "m", TEMPLATE_TYPE_MUSIC, 0);
    // No owner is given; a load that finds both types can do without one.
    CRootTemplate root;
    ASSERT_EQ(root.LoadTemplates(), 1);
    root.SelectKind(TEMPLATE_KIND_MENU);
    CDVDItemManager* manager = modeltest::FreshManager(&owner_);
    CDVDCommonMenu* menu = manager->GetTitleRoot();
    // Pattern numbers count from 0, so these are the second and third layouts. Applying both to
    // the same menu also shows that a new layout replaces the values of the one before.
    for (int pattern : {1, 2}) {
        root.SelectPattern(pattern);
        ApplyMenuTemplateLayout(menu, &root);
        POINT title{}, caption{};
        root.GetMenuTitlePos(title);
        root.GetButtonTitlePos(caption);
        // If both points had the same y, a layout that mixed them up would still pass the checks
        // below.
        ASSERT_NE(title.y, caption.y);
        const CDVDText* text = menu->GetText(0);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->m_nAnchorX, title.x) << pattern;
        EXPECT_EQ(text->m_nAnchorY, title.y) << pattern;
        EXPECT_EQ(text->m_nAnchorMode, root.GetMenuTitleBasePos()) << pattern;
        const POINT placed = menu->GetTitleObject()->GetCaptionOffset();
        EXPECT_EQ(placed.x, caption.x) << pattern;
        EXPECT_EQ(placed.y, caption.y) << pattern;
    }
    // The manager is a single shared instance, so it is taken down here and the next test does not
    // inherit this menu.
    CDVDItemManager::DestroyInstance();
}

// Follows one facade through a series of selections, each building on the state left by the last.
// The kind picks the manager and the pattern number picks the layout within its template, so the
// order of the calls below matters.
TEST_F(RootTest, KindsSelectSlotsAndPatternsSelectLayouts) {
    MakeTemplate(root_ / "MenuTemplate" / "m", TEMPLATE_TYPE_MENU, 0, 3);
    const fs::path musicDir = MakeTemplate(root_ / "MusicTemplate" / "m", TEMPLATE_TYPE_MUSIC, 0);
    CRootTemplate root;
    ASSERT_EQ(root.LoadTemplates(), 1);
    CTemplateManager* menus = root.SelectKind(TEMPLATE_KIND_MENU);
    ASSERT_NE(menus, nullptr);
    EXPECT_EQ(menus->GetType(), TEMPLATE_TYPE_MENU);
    CTemplateManager* music = root.SelectKind(TEMPLATE_KIND_MUSICENTRY);
    // Both music kinds lead to the same manager, so switching between them keeps the same set of
    // templates.
    EXPECT_EQ(root.SelectKind(TEMPLATE_KIND_MUSICMENU), music);
    EXPECT_EQ(music->GetType(), TEMPLATE_TYPE_MUSIC);
    EXPECT_EQ(root.SelectKind(7), music);  // an unknown kind keeps the manager
    // The kind is recorded even when unknown, so m_nMenuKind and the current manager can disagree:
    // the kind is 7 while slot 1, music, goes on answering.
    EXPECT_EQ(root.m_nMenuKind, 7);
    EXPECT_EQ(root.GetManagerSlot(), 1);

    // Music answers come from the music template.
    POINT pt{};
    EXPECT_EQ(root.GetArtistNamePos(pt).y, 200);
    EXPECT_EQ(root.GetMusicReturnPos(pt).x, 536);
    EXPECT_EQ(root.GetReturnPos(pt).x, 500);
    EXPECT_EQ(root.GetMusicLengthBaseTextPos(), 6);
    EXPECT_EQ(root.GetMusicNameColor(), 65280u);
    EXPECT_EQ(root.IsMovieMenu(), 0);
    // Arguments are the button's place, counted from 0, and the number of buttons. Place 15 of 16
    // is thus the last button of the largest music layout.
    EXPECT_TRUE(root.GetButtonPos(pt, 15, 16));
    CString path;
    EXPECT_EQ(std::wstring(root.GetEntryReturnMaskPath(path).GetString()), Win(musicDir) + L"\\EntryReturnMask.bmp");

    // The menu template: its patterns, chosen by number.
    root.SelectKind(TEMPLATE_KIND_MENU);
    EXPECT_EQ(root.IsMovieMenu(), 1);
    EXPECT_EQ(root.GetArtistNamePos(pt).x, 100);  // a menu template has no music pattern
    // No pattern has been chosen yet, so this is the first layout with x 301; the third, chosen
    // next, has 303.
    EXPECT_EQ(root.GetMenuTitlePos(pt).x, 301);
    root.SelectPattern(2);
    EXPECT_EQ(root.GetMenuTitlePos(pt).x, 303);
    EXPECT_EQ(root.GetMenuTitleBasePos(), 3);
    root.SelectPattern(3);  // no fourth pattern: the third stays
    EXPECT_EQ(root.GetMenuTitlePos(pt).x, 303);
    // The number asked for is kept as it is, although the layout in use is still the third. It
    // can't serve as an index into the patterns without a check.
    EXPECT_EQ(root.GetCurrentPatternNumber(), 3);
    // Seven buttons are more than a menu layout provides for.
    EXPECT_FALSE(root.GetButtonPos(pt, 0, 7));
    LOGFONTW lf{};
    EXPECT_EQ(root.GetButtonTitleFont(lf).lfHeight, -18);
    EXPECT_EQ(std::wstring(root.GetLeftArrowPath(path).GetString()),
              Win(root_ / "MenuTemplate" / "m") + L"\\LeftArrow.bmp");

    // Kind 3 has no manager: defaults again.
    EXPECT_EQ(root.SelectKind(TEMPLATE_KIND_CALENDAR), nullptr);
    EXPECT_EQ(std::wstring(root.GetBackgroundPath(path).GetString()), L"NonName");
    EXPECT_EQ(root.GetSelectColor(), 0x808080u);
    root.SelectPattern(0);
}

// The text has to match a whole extension, dot included, with case ignored. So ".mp" and ".bmpx"
// fail although each is close to a known one, and no row belongs to more than one kind.
TEST(FileKinds, ExtensionsWithTheirDot) {
    struct {
        const wchar_t* ext;
        BOOL picture, movie, sound;
    } cases[] = {
        {L".bmp", TRUE, FALSE, FALSE},  {L".JPG", TRUE, FALSE, FALSE},  {L".Jpeg", TRUE, FALSE, FALSE},
        {L"jpg", FALSE, FALSE, FALSE},  {L".png", FALSE, FALSE, FALSE}, {L".avi", FALSE, TRUE, FALSE},
        {L".MPG", FALSE, TRUE, FALSE},  {L".mpeg", FALSE, TRUE, FALSE}, {L".m1v", FALSE, TRUE, FALSE},
        {L".M2P", FALSE, TRUE, FALSE},  {L".m2v", FALSE, TRUE, FALSE},  {L".mp4", FALSE, FALSE, FALSE},
        {L".wav", FALSE, FALSE, TRUE},  {L".WAVE", FALSE, FALSE, TRUE}, {L".aif", FALSE, FALSE, TRUE},
        {L".AIFF", FALSE, FALSE, TRUE}, {L".mp3", FALSE, FALSE, TRUE},  {L".Mp2", FALSE, FALSE, TRUE},
        {L".mp", FALSE, FALSE, FALSE},  {L"", FALSE, FALSE, FALSE},     {L".bmpx", FALSE, FALSE, FALSE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsPictureFile(c.ext), c.picture) << c.ext;
        EXPECT_EQ(IsMovieFile(c.ext), c.movie) << c.ext;
        EXPECT_EQ(IsSoundFile(c.ext), c.sound) << c.ext;
    }
    // Null is accepted and counts as no picture.
    EXPECT_FALSE(IsPictureFile(nullptr));
}

}  // namespace

// The template pane on the shipped templates and on templates made by the test: picking a
// template, showing one, temporary list switches, a missing thumbnail, no templates at all.
#include <filesystem>
#include <string>

#include "app/base/registered_messages.h"
#include "app/editor/main_template_dialog.h"
#include "app/editor/tests/panes_test_support.h"
#include "app/model/template_manager.h"
#include "app/model/tests/template_fixture.h"
#include "app/pictures/dib/dib.h"
#include "app/resources/resource_ids.h"

namespace {

using namespace panetest;
namespace fs = std::filesystem;
using viewtest::W;

class TemplatePaneTest : public PaneTest {
protected:
    void TearDown() override
    {
        if (pane_.m_hWnd) pane_.DestroyWindow();
        CTemplateManager::SetTemplateRoot(nullptr);
        PaneTest::TearDown();
    }
    // Creates, places and starts the pane as the editor does.
    void Open()
    {
        ASSERT_TRUE(pane_.Create(&host_));
        Place(pane_);
        pane_.SelectFirstTemplate();
        Pump();
    }
    int Selected() const { return pane_.m_list.GetNextItem(-1, LVNI_SELECTED); }
    const CTemplate* ItemTemplate(int item) const
    {
        return reinterpret_cast<const CTemplate*>(pane_.m_list.GetItemData(item));
    }
    void ClickItem(int item)
    {
        RECT r{LVIR_BOUNDS, 0, 0, 0};
        pane_.m_list.SendMessage(LVM_GETITEMRECT, item, reinterpret_cast<LPARAM>(&r));
        ClickClient(pane_.m_list.m_hWnd, (r.left + r.right) / 2, r.top + 30);
    }
    size_t Changes() const { return Count(UWM_CHANGE_MENU_TEMPLATE); }

    // A template folder under <root>/<type folder>/<name> with real pictures: the thumbnail in
    // `colour` (none: a file that is no bitmap).
    void MakeTemplate(const fs::path& root, int type, const std::string& name, int index, COLORREF colour, bool icon)
    {
        const fs::path dir = root / (type == 0 ? "MenuTemplate" : "MusicTemplate") / name;
        fs::create_directories(dir);
        CDIB dib;
        dib.CreateFilled(16, 16, RGB(128, 128, 128));
        for (const auto& picture : modeltest::RequiredPictures()) dib.SaveBMP24(W(dir / picture));
        if (type == 1)
            for (const auto& picture : modeltest::MusicPictures()) dib.SaveBMP24(W(dir / picture));
        for (int n = 1; n <= 3 && type == 0; ++n) dib.SaveBMP24(W(dir / ("Pattern" + std::to_string(n) + ".bmp")));
        if (icon) {
            CDIB thumb;
            thumb.CreateFilled(80, 60, colour);
            thumb.SaveBMP24(W(dir / "IconMiddle.bmp"));
        } else {
            modeltest::WriteBytes(dir / "IconMiddle.bmp", "not a bitmap");
        }
        modeltest::WriteUtf16(dir / "Template.ini", modeltest::BaseIni(type, index, type == 0 ? 3 : 0).Text());
    }

    CMainTemplateDialog pane_;
};

// The pane starts on the first menu template (told to the editor once); a click on another
// resets that template to its first pattern and sends one "Change Menu Template"; a click on
// the selected one sends nothing.
TEST_F(TemplatePaneTest, PickingAnotherTemplateResetsItsPatternAndTellsTheEditorOnce)
{
    Open();
    CRootTemplate* root = pane_.m_pRootTemplate;
    ASSERT_NE(root, nullptr);
    ASSERT_GE(pane_.m_list.GetItemCount(), 3);
    EXPECT_EQ(pane_.m_list.GetItemCount(), root->SelectKind(0)->GetCount());
    EXPECT_EQ(Selected(), 0);
    EXPECT_EQ(root->m_nCurTemplateIndex, ItemTemplate(0)->m_nIndex);
    EXPECT_EQ(pane_.GetSelectedTemplateId(), ItemTemplate(0)->m_nIndex);
    EXPECT_EQ(Changes(), 1u);

    CTemplate* second = const_cast<CTemplate*>(ItemTemplate(1));
    ASSERT_GE(second->GetLoadedPatternCount(), 2);
    second->SelectPattern(1);
    root->SelectPattern(1);
    host_.sent.clear();
    ClickItem(1);
    EXPECT_EQ(Selected(), 1);
    EXPECT_EQ(Changes(), 1u);
    EXPECT_EQ(host_.Of(UWM_CHANGE_MENU_TEMPLATE)[0].wParam, static_cast<WPARAM>(pane_.m_nNotifyParam));
    EXPECT_EQ(root->m_nCurTemplateIndex, second->m_nIndex);
    EXPECT_EQ(root->SelectKind(0)->m_nChooserIndex, second->m_nIndex);
    EXPECT_EQ(second->GetCurrentPattern(), second->GetPatternAt(0));
    EXPECT_EQ(root->GetCurrentPatternNumber(), 0);
    SavePng(host_.m_hWnd, "template_pane.png");

    host_.sent.clear();
    ClickItem(1);
    EXPECT_EQ(Changes(), 0u);
}

// ShowTemplate selects the template's item, or the first item for an unknown Index or a
// pattern index above the template's count (above 0 for the music lists); after a list switch
// its selection is not reported, a later one is.
TEST_F(TemplatePaneTest, ShowTemplateFallsBackToTheFirstItem)
{
    Open();
    const int third = ItemTemplate(2)->m_nIndex;
    const int patterns = ItemTemplate(2)->GetPatternCount();
    pane_.SwitchList(0);
    EXPECT_EQ(Selected(), -1);
    EXPECT_EQ(pane_.GetSelectedTemplateId(), 0);
    host_.sent.clear();
    struct Case {
        int list;  // switched to first; -1 stays on the list shown
        int templateIndex, pattern, expectedItem;
        size_t changes;
    };
    const Case cases[] = {
        {0, 9999, 0, 0, 0},          // unknown: the first item, not reported after the switch
        {-1, third, patterns + 1, 0, 0},  // too high a pattern: the first item (already selected)
        {-1, third, patterns, 2, 1},      // a later selection is reported
        {1, 9999, 0, 0, 0},
        {-1, -2, 1, 0, 0},           // music list: any pattern above 0 gives the first item
        {-1, -2, 0, 1, 1},
    };
    for (const Case& c : cases) {
        if (c.list >= 0) pane_.SwitchList(c.list);
        const int index = c.templateIndex == -2 ? ItemTemplate(1)->m_nIndex : c.templateIndex;
        host_.sent.clear();
        pane_.ShowTemplate(index, c.pattern);
        Pump();
        EXPECT_EQ(Selected(), c.expectedItem) << c.list << " " << index << " " << c.pattern;
        EXPECT_EQ(Changes(), c.changes) << c.list << " " << index << " " << c.pattern;
        EXPECT_EQ(pane_.m_pRootTemplate->m_nCurTemplateIndex, ItemTemplate(c.expectedItem)->m_nIndex);
    }
}

// A temporary switch to list 2 keeps the Index selected in the pane; to lists 0 and 1 it takes
// the first template of that list. Its end restores the list, kind and Index.
TEST_F(TemplatePaneTest, TemporaryListSwitchesChooseAndRestore)
{
    Open();
    ClickItem(1);
    CRootTemplate* root = pane_.m_pRootTemplate;
    CTemplateManager* menus = root->SelectKind(0);
    root->m_pCurManager = menus;
    const int shown = ItemTemplate(1)->m_nIndex;
    struct Case {
        int list;
        bool keepsShown;
    };
    for (const Case& c : {Case{2, true}, Case{1, false}, Case{0, false}}) {
        host_.sent.clear();
        pane_.BeginTemporaryList(c.list);
        CTemplateManager* other = pane_.m_pCurList;
        ASSERT_NE(other, nullptr);
        const int expected = c.keepsShown ? shown : other->GetAt(0)->m_nIndex;
        EXPECT_EQ(root->m_nCurTemplateIndex, expected) << c.list;
        EXPECT_EQ(pane_.m_nNotifyParam, expected) << c.list;
        EXPECT_EQ(root->m_pCurManager, other) << c.list;
        EXPECT_EQ(Selected(), 1) << "the pane keeps showing its list";
        pane_.EndTemporaryList();
        EXPECT_EQ(root->m_pCurManager, menus) << c.list;
        EXPECT_EQ(pane_.m_pCurList, menus) << c.list;
        EXPECT_EQ(root->m_nMenuKind, 0) << c.list;
        EXPECT_EQ(root->m_nCurTemplateIndex, shown) << c.list;
        EXPECT_EQ(Changes(), 0u);
    }
}

// A template whose thumbnail does not load gets a blank image: the others keep their own.
TEST_F(TemplatePaneTest, AMissingThumbnailLeavesTheOthersInPlace)
{
    const fs::path root = dir_ / "MainTemplate";
    MakeTemplate(root, 0, "a", 1, RGB(220, 40, 40), true);
    MakeTemplate(root, 0, "b", 2, 0, false);
    MakeTemplate(root, 0, "c", 3, RGB(40, 80, 220), true);
    MakeTemplate(root, 1, "m", 1, RGB(40, 180, 60), true);
    CTemplateManager::SetTemplateRoot(W(root));
    Open();
    ASSERT_EQ(pane_.m_list.GetItemCount(), 3);
    ASSERT_NE(pane_.m_pImageList, nullptr);
    EXPECT_EQ(pane_.m_pImageList->GetImageCount(), 3);
    for (int i = 0; i < 3; ++i) {
        LVITEMW item{};
        item.mask = LVIF_IMAGE;
        item.iItem = i;
        ASSERT_TRUE(pane_.m_list.GetItem(&item));
        EXPECT_EQ(item.iImage, i);
        EXPECT_EQ(ItemTemplate(i)->m_nIndex, i + 1);
    }
    // The third item's icon shows its own blue, not a neighbour's picture.
    RECT r{LVIR_ICON, 0, 0, 0};
    pane_.m_list.SendMessage(LVM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&r));
    SavePng(host_.m_hWnd, "template_pane_missing_thumbnail.png");
    bool blue = false, red = false;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            const uint32_t px = plat::gui::test::ClientPixel(pane_.m_list.m_hWnd, x, y);
            blue = blue || px == 0x2850DCu;
            red = red || px == 0xDC2828u;
        }
    EXPECT_TRUE(blue);
    EXPECT_FALSE(red);
}

// Without templates (the menu type has none, so the load fails and says so) the pane shows an
// empty list and every operation leaves it alone.
TEST_F(TemplatePaneTest, WithoutTemplatesThePaneStaysEmptyAndIgnoresSelections)
{
    const fs::path root = dir_ / "Empty";
    fs::create_directories(root / "MenuTemplate");
    fs::create_directories(root / "MusicTemplate");
    CTemplateManager::SetTemplateRoot(W(root));
    Open();
    EXPECT_EQ(owner_.Messages().size(), 1u);
    EXPECT_EQ(owner_.Messages()[0], Text(IDS_TEMPLATE_LOAD_FAILED));
    EXPECT_EQ(pane_.m_list.GetItemCount(), 0);
    EXPECT_EQ(pane_.GetSelectedTemplateId(), 0);
    for (int list : {0, 1, 2}) {
        pane_.SwitchList(list);
        pane_.ShowTemplate(1, 0);
        pane_.BeginTemporaryList(list == 0 ? 1 : 0);
        pane_.EndTemporaryList();
    }
    EXPECT_EQ(pane_.m_list.GetItemCount(), 0);
    EXPECT_EQ(Changes(), 0u);
    LOGFONTW font{};
    pane_.m_pRootTemplate->GetMenuTitleFont(font);
    LOGFONTW dialog{};
    pane_.GetFont()->GetLogFont(&dialog);
    EXPECT_EQ(font.lfHeight, dialog.lfHeight) << "without a template the pane's font answers";
    EXPECT_EQ(std::wstring(font.lfFaceName), std::wstring(dialog.lfFaceName));
    SavePng(host_.m_hWnd, "template_pane_empty.png");
}

// Enter, Esc and Space are swallowed.
TEST_F(TemplatePaneTest, EnterEscAndSpaceAreSwallowed)
{
    Open();
    for (UINT vk : {VK_RETURN, VK_ESCAPE, VK_SPACE}) {
        MSG msg{pane_.m_list.m_hWnd, WM_KEYDOWN, vk, 0, 0, {}};
        EXPECT_TRUE(pane_.PreTranslateMessage(&msg)) << vk;
    }
}

}  // namespace

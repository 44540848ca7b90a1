// The font pane: sizes and colours offered and kept, the font record the editor reads, the
// alignment groups, the title position list and the pattern pictures of a template.
#include <filesystem>
#include <map>
#include <string>

#include "app/editor/main_font_dialog.h"
#include "app/pictures/dib/dib.h"
#include "app/resources/resource_ids.h"
#include "app/ui/tests/views_test_support.h"

namespace {

namespace fs = std::filesystem;
using viewtest::Pump;
using viewtest::SavePng;
using viewtest::Text;
using viewtest::W;

// The pane is a child of the host window and tells its changes by messages, which the host
// records. Click and Choose act on its controls by sending the notifications these would send.
class FontPaneTest : public viewtest::ProjectTest {
protected:
    void SetUp() override
    {
        viewtest::ProjectTest::SetUp();
        host_.MoveWindow(0, 0, 1010, 700);
        ASSERT_TRUE(pane_.Create(&host_));
        pane_.MoveWindow(730, 68, 274, 558);
        pane_.ShowWindow(SW_SHOW);
        Pump();
    }
    void TearDown() override
    {
        // SetUp can end before the pane has a window, so the handle is checked. The pane goes
        // before the base takes down the host it belongs to.
        if (pane_.m_hWnd) pane_.DestroyWindow();
        viewtest::ProjectTest::TearDown();
    }
    void Click(CWnd& control)
    {
        pane_.SendMessage(WM_COMMAND, MAKEWPARAM(control.GetDlgCtrlID(), BN_CLICKED),
                          reinterpret_cast<LPARAM>(control.m_hWnd));
        Pump();
    }
    // SetCurSel doesn't notify the parent, so CBN_SELCHANGE is sent by hand.
    void Choose(CComboBox& combo, int row)
    {
        combo.SetCurSel(row);
        pane_.SendMessage(WM_COMMAND, MAKEWPARAM(combo.GetDlgCtrlID(), CBN_SELCHANGE),
                          reinterpret_cast<LPARAM>(combo.m_hWnd));
        Pump();
    }
    // Pumps as Pump does and counts the paints each window is handed.
    static std::map<HWND, int> PaintsUntilIdle()
    {
        std::map<HWND, int> paints;
        MSG msg;
        // Two empty looks at the queue in a row end the loop, as any message sets idle back to 0.
        // The upper limit ends it even if windows keep asking for paints.
        for (int i = 0, idle = 0; i < 100000 && idle < 2; ++i) {
            if (!::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                ++idle;
                continue;
            }
            idle = 0;
            // Counted before the message is handled, under the window it is meant for. A window
            // that is never painted has no entry.
            if (msg.message == WM_PAINT) ++paints[msg.hwnd];
            if (!AfxPreTranslateTree(nullptr, &msg)) {
                ::TranslateMessage(&msg);
                ::DispatchMessageW(&msg);
            }
        }
        return paints;
    }
    CMainFontDialog pane_;
};

TEST_F(FontPaneTest, SizesAndColoursOutsideTheListsLeaveTheCombos)
{
    ASSERT_EQ(pane_.m_title.size.GetCount(), 16);
    ASSERT_EQ(pane_.m_item.colour.GetCount(), 32);
    // Both values are in the lists, so they are taken. They are what the combos must still show
    // after each refused value below.
    pane_.SetTitleSize(14);
    EXPECT_EQ(pane_.GetTitleSize(), 14);
    // A COLORREF holds blue in its high byte and red in its low one, so this is red 0xA5, green
    // 0x2A and blue 0x2A.
    pane_.SetTitleColor(0x2A2AA5);
    EXPECT_EQ(pane_.GetTitleColor(), 0x2A2AA5u);

    LOGFONTW font{};
    // The record is filled from the pane first, so that only the height is out of the ordinary.
    pane_.GetTitleFont(&font);
    font.lfHeight = -17;  // 13 points: no row of the list
    pane_.SetTitleFont(font);
    EXPECT_EQ(pane_.GetTitleSize(), 14);
    pane_.SetTitleSize(13);
    EXPECT_EQ(pane_.GetTitleSize(), 14);
    pane_.SetTitleColor(RGB(1, 2, 3));
    EXPECT_EQ(pane_.GetTitleColor(), 0x2A2AA5u);

    // Every listed colour is found again, by its place in the list.
    for (int i = 0; i < 32; ++i) {
        // The colours must be distinct: if one occurred twice, a search by value could not give
        // both rows, and one of them would fail here.
        pane_.SetButtonColor(CMainFontDialog::kColours[i].colour);
        EXPECT_EQ(pane_.m_item.colour.GetCurSel(), i);
    }
}

// The height is the point size * 96 / 72, rounded and negative: 8 points give 10.67 and so -11, 14
// give 18.67 and so -19, and 36 give exactly -48.
TEST_F(FontPaneTest, TheFontRecordTheEditorReads)
{
    const struct {
        int points;
        LONG height;
    } sizes[] = {{8, -11}, {9, -12}, {14, -19}, {36, -48}, {72, -96}};
    for (const auto& s : sizes) {
        pane_.SetButtonSize(s.points);
        pane_.m_item.bold.SetToggle(TRUE);
        pane_.m_item.italic.SetToggle(FALSE);
        LOGFONTW font{};
        pane_.GetButtonFont(&font);
        EXPECT_EQ(font.lfHeight, s.height) << s.points;
        EXPECT_EQ(font.lfWeight, 700);
        EXPECT_EQ(font.lfItalic, 0);
        EXPECT_EQ(font.lfQuality, 4);
        EXPECT_EQ(std::wstring(font.lfFaceName), std::wstring(pane_.GetButtonFaceName().GetString()));
        // Read back, the record gives the same size, weight and face.
        font.lfWeight = 400;
        font.lfItalic = 1;
        // Weight and italic are turned round before the record goes back, so the checks below
        // can't pass on what the pane already held.
        pane_.SetButtonFont(font);
        EXPECT_EQ(pane_.GetButtonSize(), s.points);
        EXPECT_FALSE(pane_.GetButtonBold());
        EXPECT_TRUE(pane_.GetButtonItalic());
    }
}

TEST_F(FontPaneTest, AnAlignmentClickSendsOneMessage)
{
    EXPECT_EQ(pane_.GetTitleAlignment(), -1) << "no alignment button starts checked";
    Click(pane_.m_title.centre);
    EXPECT_EQ(host_.Of(UWM_CHANGE_MENU_TITLE_FONT).size(), 1u);
    EXPECT_TRUE(host_.Of(UWM_CHANGE_MENU_BUTTON_FONT).empty());
    // The centre button answers 1 and the right one 2; -1 stands for none checked.
    EXPECT_EQ(pane_.GetTitleAlignment(), 1);
    EXPECT_FALSE(pane_.m_title.left.IsSelected());
    EXPECT_FALSE(pane_.m_title.right.IsSelected());
    Click(pane_.m_item.right);
    EXPECT_EQ(pane_.GetButtonAlignment(), 2);
    EXPECT_EQ(pane_.GetTitleAlignment(), 1) << "the groups are apart";

    // Each group's other controls tell their own message.
    Click(pane_.m_item.shadow);
    Choose(pane_.m_title.size, 3);
    // The counts include the first clicks: centre and size for the title, right and shadow for the
    // buttons.
    EXPECT_EQ(host_.Of(UWM_CHANGE_MENU_TITLE_FONT).size(), 2u);
    EXPECT_EQ(host_.Of(UWM_CHANGE_MENU_BUTTON_FONT).size(), 2u);

    // Enter in a combo goes to the combo; the pane stays.
    MSG enter{pane_.m_title.font.m_hWnd, WM_KEYDOWN, VK_RETURN, 0, 0, {}};
    // FALSE lets the key go on to the combo. A dialog's usual handling would take Enter as OK.
    EXPECT_FALSE(pane_.PreTranslateMessage(&enter));
    EXPECT_TRUE(pane_.IsWindowVisible());
}

// The owner-drawn combos read their rows back while they draw; that must not ask for another
// paint, or the pane repaints its combos until the pump gives up.
TEST_F(FontPaneTest, AClickRepaintsEachComboOnce)
{
    // The windows are only marked for painting, not painted at once, so their paints are still to
    // come when the counting starts.
    pane_.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    // Posted, not sent, so the click is handled inside the counted loop. Posted messages come
    // before paints, so both causes end in a single paint.
    pane_.PostMessage(WM_COMMAND, MAKEWPARAM(pane_.m_title.right.GetDlgCtrlID(), BN_CLICKED),
                      reinterpret_cast<LPARAM>(pane_.m_title.right.m_hWnd));
    const std::map<HWND, int> paints = PaintsUntilIdle();
    EXPECT_EQ(pane_.GetTitleAlignment(), 2);
    EXPECT_EQ(host_.Of(UWM_CHANGE_MENU_TITLE_FONT).size(), 1u);
    for (const CMainFontDialog::TextGroup* group : {&pane_.m_title, &pane_.m_item})
        for (const CComboBox* combo : {static_cast<const CComboBox*>(&group->font),
                                       static_cast<const CComboBox*>(&group->size),
                                       static_cast<const CComboBox*>(&group->colour)}) {
            const auto found = paints.find(combo->m_hWnd);
            // A combo missing from the map counts as 0 and fails as well, so neither a missing nor
            // a repeated paint gets through.
            EXPECT_EQ(found == paints.end() ? 0 : found->second, 1) << combo->GetDlgCtrlID();
        }
    const auto pane = paints.find(pane_.m_hWnd);
    EXPECT_EQ(pane == paints.end() ? 0 : pane->second, 1);
}

TEST_F(FontPaneTest, PositionsTakeTheItemGroupsPlace)
{
    // The seven names have consecutive string ids. The first one added is also the one selected,
    // at position 0.
    for (UINT id = IDS_FONT_POSITION_FIRST; id < IDS_FONT_POSITION_FIRST + 7; ++id)
        pane_.AddPositionString(Text(id).c_str());
    EXPECT_EQ(pane_.GetFontPosition(), 0);
    EXPECT_FALSE(pane_.m_cmbPosition.IsWindowVisible());
    // FALSE hides the item group and puts the position list in its place.
    pane_.ShowButtonTextSettings(FALSE);
    EXPECT_TRUE(pane_.m_cmbPosition.IsWindowVisible());
    EXPECT_FALSE(pane_.m_item.font.IsWindowVisible());
    EXPECT_FALSE(pane_.m_lstPattern.IsWindowVisible());
    Choose(pane_.m_cmbPosition, 3);
    EXPECT_EQ(pane_.GetFontPosition(), 3);
    EXPECT_EQ(host_.Of(UWM_CHANGE_FONT_POSITION).size(), 1u);
    SavePng(host_.m_hWnd, "strips_font_positions.png");
}

TEST_F(FontPaneTest, PatternPicturesOfATemplate)
{
    const fs::path folder = dir_ / "Template1";
    fs::create_directories(folder);
    const COLORREF colours[] = {RGB(200, 60, 60), RGB(60, 160, 90), RGB(60, 90, 200)};
    // The files are numbered from 1, the rows of the list from 0.
    for (int i = 0; i < 3; ++i) {
        CDIB picture;
        ASSERT_TRUE(picture.CreateFilled(100, 75, colours[i]));
        ASSERT_TRUE(picture.SaveBMP24(W(folder / ("Pattern" + std::to_string(i + 1) + ".bmp"))));
    }
    // A fourth pattern without its picture still gets its place.
    pane_.ShowPatterns(W(folder), 4, 1);
    EXPECT_TRUE(pane_.HasPatterns());
    EXPECT_TRUE(pane_.m_lstPattern.IsWindowVisible());
    EXPECT_TRUE(pane_.m_stcPattern.IsWindowVisible());
    ASSERT_EQ(pane_.m_lstPattern.GetItemCount(), 4);
    EXPECT_EQ(pane_.m_patternImages.GetImageCount(), 3);
    // The last argument, 1, is the row to select, here the one of Pattern2.bmp.
    EXPECT_TRUE(pane_.m_lstPattern.GetItemState(1, LVIS_SELECTED) & LVIS_SELECTED);
    SavePng(host_.m_hWnd, "strips_font_patterns.png");

    // A count of 0 empties and hides the list, although the folder still has its pictures.
    pane_.ShowPatterns(W(folder), 0, 0);
    EXPECT_FALSE(pane_.HasPatterns());
    EXPECT_FALSE(pane_.m_lstPattern.IsWindowVisible());
    EXPECT_FALSE(pane_.m_stcPattern.IsWindowVisible());
    EXPECT_EQ(pane_.m_lstPattern.GetItemCount(), 0);
}

}  // namespace

// The slider strip and the filter dialogs, rendered headless and driven by posted clicks: their
// places and texts, what each strip move, combo box and check box writes into the record and
// the stage, and what the owner hears.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <memory>

#include "app/pictures/filter_dialogs.h"
#include "app/pictures/tests/fake_filter_movie.h"
#include "app/pictures/tests/filter_window_support.h"
#include "app/resources/pictures_ids.h"

using filtertest::ClickWindow;
using filtertest::FakeMovie;
using filtertest::OwnerWindow;
using filtertest::PngPath;
using filtertest::Stages;
using plat::gui::test::PumpMessages;

namespace {

CString Text(CWnd* w) {
    CString s;
    if (w && w->m_hWnd) w->GetWindowText(s);
    return s;
}

CString ValueText(CFilterDialog& dlg, int row) {
    CString s;
    dlg.GetValueLabel(row)->GetText(s);
    return s;
}

RECT ChildRect(CWnd* parent, CWnd* child) {
    RECT r{};
    ::GetWindowRect(child->m_hWnd, &r);
    ::MapWindowPoints(nullptr, parent->m_hWnd, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// Changes a combo box's selection as a user's pick does.
void Pick(CFilterDialog& dlg, int combo, int item) {
    CComboBox* box = dlg.GetCombo(combo);
    box->SetCurSel(item);
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(box->GetDlgCtrlID(), CBN_SELCHANGE), reinterpret_cast<LPARAM>(box->m_hWnd));
}

// Moves a strip's thumb as a drag does: the trackbar reports the new position.
void Drag(CScrollDlg* strip, int position) {
    strip->m_slider.SetPos(position);
    strip->SendMessage(WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, position), reinterpret_cast<LPARAM>(strip->m_slider.m_hWnd));
}

// The dialogs' texts are the Japanese ones of the resource table: the tests run under a
// Japanese locale.
class FilterDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("LC_ALL");
        saved_ = old ? old : "";
        had_ = old != nullptr;
        setenv("LC_ALL", "ja_JP.UTF-8", 1);
    }
    void TearDown() override {
        if (had_) setenv("LC_ALL", saved_.c_str(), 1);
        else unsetenv("LC_ALL");
    }
    std::string saved_;
    bool had_ = false;
};

struct DialogSet {
    Stages stages;
    DIGITALFILTERINFO records[kFilterKindCount];
    DialogSet() {
        for (int kind = 0; kind < kFilterKindCount; ++kind) records[kind] = FakeMovie::Record(kind, 1);
    }
    std::unique_ptr<CFilterDialog> Make(int kind, int lines = 480) {
        CPixelFilter* stage = stages.ForKind(kind);
        DIGITALFILTERINFO* r = &records[kind];
        switch (kind) {
        case kFilterColor: return std::make_unique<CAdjustColorDlg>(stage, r);
        case kFilterContrast: return std::make_unique<CAdjustContrastDlg>(stage, r);
        case kFilterNoiseCut: return std::make_unique<CNoisCutDlg>(stage, r);
        case kFilterDeinterlace: return std::make_unique<CNonInterlessDlg>(stage, r);
        case kFilterSharpness: return std::make_unique<CSharpnessDlg>(stage, r);
        case kFilterEdge: return std::make_unique<CEdgeDialog>(stage, r);
        case kFilterGhostCut: return std::make_unique<CGhostCutDlg>(stage, r);
        default: return std::make_unique<CVerticalGhostCutDlg>(stage, r, lines);
        }
    }
};

TEST_F(FilterDialogs, EachOpensCentredInItsOwnerWithItsTitleAndValues) {
    struct Case {
        int kind;
        int width, height;
        const wchar_t* title;
        std::vector<const wchar_t*> values;  // the value labels, in row order
        const char* png;
    } cases[] = {
        {kFilterColor, 300, 250, L"色調補正", {L"0", L"0", L"0"}, "filter_colour.png"},
        {kFilterContrast, 300, 200, L"コントラスト", {L"0"}, "filter_contrast.png"},
        {kFilterEdge, 300, 200, L"エッジ強調", {L"128"}, "filter_edge.png"},
        {kFilterSharpness, 300, 200, L"鮮鋭化", {L"128"}, "filter_sharpness.png"},
        {kFilterNoiseCut, 350, 250, L"ノイズ除去", {L"128", L"128"}, "filter_noise.png"},
        {kFilterDeinterlace, 300, 200, L"インターレス解除", {}, "filter_deinterlace.png"},
        {kFilterGhostCut, 350, 280, L"ゴースト除去", {L"0", L"0"}, "filter_ghost.png"},
        {kFilterVerticalGhostCut, 350, 250, L"縦線ゴースト除去", {L"100", L"200", L"128"}, "filter_vghost.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.png);
        OwnerWindow owner;
        DialogSet set;
        std::unique_ptr<CFilterDialog> dlg = set.Make(c.kind);
        ASSERT_TRUE(dlg->Create(&owner));
        PumpMessages();
        EXPECT_EQ(::GetParent(dlg->m_hWnd), owner.m_hWnd) << "a child of its owner";
        EXPECT_TRUE(dlg->GetStyle() & WS_CHILD);
        const RECT r = ChildRect(&owner, dlg.get());
        EXPECT_EQ(r.left, (640 - c.width) / 2);
        EXPECT_EQ(r.top, (480 - c.height) / 2);
        EXPECT_EQ(r.right - r.left, c.width);
        EXPECT_EQ(r.bottom - r.top, c.height);
        EXPECT_EQ(dlg->GetTitle(), CString(c.title));
        EXPECT_EQ(Text(dlg->GetDlgItem(IDC_ALL_PURPOSE_TITLE)), CString(c.title));
        ASSERT_EQ(dlg->GetRowCount(), int(c.values.size()));
        for (size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(ValueText(*dlg, int(i)), CString(c.values[i])) << i;
        EXPECT_EQ(dlg->GetCheck().GetToggle(), 1);
        EXPECT_EQ(Text(&dlg->m_stcEnable), CString(L"使用する"));
        const RECT check = ChildRect(dlg.get(), &dlg->GetCheck());
        EXPECT_EQ(check.left, 20);
        EXPECT_EQ(check.top, 45);
        EXPECT_TRUE(owner.sent.empty() || c.kind == kFilterGhostCut) << "only showing a layer reports";
        ::UpdateWindow(owner.m_hWnd);
        plat::gui::test::SaveWindowPng(owner.m_hWnd, PngPath(c.png));
    }
}

// A dialog wider or taller than its owner's client area would be cut off there; it opens in
// the enclosing window instead, centred over the owner as far as that window allows, with
// every control (check box, value rows, close button) inside it and still reporting to the owner.
TEST_F(FilterDialogs, ADialogLargerThanItsOwnerOpensWholeInTheEnclosingWindow) {
    struct Case {
        int kind;
        int ownerX, ownerWidth, ownerHeight;
        const char* png;
    } cases[] = {
        {kFilterNoiseCut, 300, 274, 400, "filter_noise_in_narrow_owner.png"},       // wider than the owner
        {kFilterGhostCut, 30, 274, 400, "filter_ghost_in_narrow_owner.png"},        // near the left edge
        {kFilterColor, 340, 274, 200, "filter_colour_in_narrow_owner.png"},         // near the right edge
        {kFilterContrast, 100, 400, 300, "filter_contrast_in_wide_owner.png"},      // fits: stays in the owner
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.png);
        OwnerWindow outer;
        CWnd owner;
        ASSERT_TRUE(owner.CreateEx(0, AfxRegisterWndClass(0, nullptr, reinterpret_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH))),
                                   L"setting", WS_CHILD | WS_VISIBLE, CRect(c.ownerX, 40, c.ownerX + c.ownerWidth, 40 + c.ownerHeight),
                                   &outer, 100));
        DialogSet set;
        std::unique_ptr<CFilterDialog> dlg = set.Make(c.kind);
        ASSERT_TRUE(dlg->Create(&owner));
        PumpMessages();
        const bool fits = c.ownerWidth >= 350;
        EXPECT_EQ(::GetParent(dlg->m_hWnd), fits ? owner.m_hWnd : outer.m_hWnd);
        RECT shown{}, area{};
        ::GetWindowRect(dlg->m_hWnd, &shown);
        ::GetClientRect(outer.m_hWnd, &area);
        ::MapWindowPoints(outer.m_hWnd, nullptr, reinterpret_cast<POINT*>(&area), 2);
        EXPECT_GE(shown.left, area.left);
        EXPECT_GE(shown.top, area.top);
        EXPECT_LE(shown.right, area.right);
        EXPECT_LE(shown.bottom, area.bottom);
        // Centred over the owner unless the enclosing window's edge is in the way.
        RECT ownerRect{};
        ::GetWindowRect(owner.m_hWnd, &ownerRect);
        const int centre = (ownerRect.left + ownerRect.right) / 2, want = centre - (shown.right - shown.left) / 2;
        EXPECT_EQ(shown.left, std::clamp(want, static_cast<int>(area.left), static_cast<int>(area.right - (shown.right - shown.left))));
        for (CWnd* control : {static_cast<CWnd*>(&dlg->GetCheck()), static_cast<CWnd*>(&dlg->m_stcEnable),
                              dlg->GetDlgItem(IDC_ALL_PURPOSE_CLOSE)}) {
            ASSERT_NE(control, nullptr);
            RECT r{};
            ::GetWindowRect(control->m_hWnd, &r);
            EXPECT_TRUE(r.left >= shown.left && r.right <= shown.right && r.left >= area.left && r.right <= area.right)
                << "control " << control->GetDlgCtrlID() << " out of reach";
        }
        // The close button still reports to the owner, which here is the small window.
        dlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_ALL_PURPOSE_CLOSE, BN_CLICKED), 0);
        ::UpdateWindow(outer.m_hWnd);
        plat::gui::test::SaveWindowPng(outer.m_hWnd, PngPath(c.png));
        dlg.reset();
        owner.DestroyWindow();
    }
}

TEST_F(FilterDialogs, ColourStripsWriteRecordAndStageAndReportEachMoveOnce) {
    OwnerWindow owner;
    DialogSet set;
    auto dlg = set.Make(kFilterColor);
    ASSERT_TRUE(dlg->Create(&owner));
    PumpMessages();
    DIGITALFILTERINFO& rec = set.records[kFilterColor];
    CAdjustColorFilter& stage = set.stages.color;
    // The strips sit in their middle.
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(dlg->GetStrip(row)->GetPos(), 256);
        EXPECT_EQ(dlg->GetStrip(row)->GetRangeMax(), 511);
    }
    stage.lumaRebuild = stage.chromaRebuild = 0;
    ClickWindow(dlg->GetStrip(0)->m_btnPlus.m_hWnd);
    EXPECT_EQ(owner.Count(UWM_PARAM_ACTION_MESSAGE, 0), 1);
    EXPECT_EQ(owner.sent.back().wParam, reinterpret_cast<WPARAM>(&rec));
    EXPECT_EQ(rec.brightness, 257);
    EXPECT_EQ(stage.brightness, 257);
    EXPECT_EQ(stage.lumaRebuild, 1);
    EXPECT_EQ(stage.chromaRebuild, 0);
    EXPECT_EQ(ValueText(*dlg, 0), CString(L"1"));
    ClickWindow(dlg->GetStrip(2)->m_btnMinus.m_hWnd);
    EXPECT_EQ(owner.Count(UWM_PARAM_ACTION_MESSAGE, 0), 2);
    EXPECT_EQ(rec.hue, 255);
    EXPECT_EQ(stage.hue, 255);
    EXPECT_EQ(stage.chromaRebuild, 1);
    EXPECT_EQ(ValueText(*dlg, 2), CString(L"-1"));

    // SetPos sends nothing; minus at 0 still reports 0, plus at the maximum the maximum.
    CScrollDlg* strip = dlg->GetStrip(1);
    strip->SetPos(0);
    PumpMessages();
    EXPECT_EQ(owner.Count(UWM_PARAM_ACTION_MESSAGE), 2);
    ClickWindow(strip->m_btnMinus.m_hWnd);
    EXPECT_EQ(owner.Count(UWM_PARAM_ACTION_MESSAGE), 3);
    EXPECT_EQ(rec.saturation, 0);
    EXPECT_EQ(ValueText(*dlg, 1), CString(L"-256"));
    strip->SetPos(511);
    ClickWindow(strip->m_btnPlus.m_hWnd);
    EXPECT_EQ(rec.saturation, 511);
    EXPECT_EQ(ValueText(*dlg, 1), CString(L"255"));
    // After SetMax the plus button stops at the new maximum; the stored maximum stays.
    strip->SetMax(300);
    strip->SetPos(300);
    ClickWindow(strip->m_btnPlus.m_hWnd);
    EXPECT_EQ(rec.saturation, 300);
    EXPECT_EQ(strip->GetStoredMax(), 511);
    // A thumb drag reports once too.
    const int before = owner.Count(UWM_PARAM_ACTION_MESSAGE);
    Drag(dlg->GetStrip(0), 400);
    EXPECT_EQ(owner.Count(UWM_PARAM_ACTION_MESSAGE), before + 1);
    EXPECT_EQ(rec.brightness, 400);
    EXPECT_EQ(ValueText(*dlg, 0), CString(L"144"));
    ::UpdateWindow(owner.m_hWnd);
    plat::gui::test::SaveWindowPng(owner.m_hWnd, PngPath("filter_colour_moved.png"));
}

TEST_F(FilterDialogs, CheckBoxSwitchesEveryOtherControlAndButtonsReport) {
    for (int kind : {kFilterColor, kFilterNoiseCut, kFilterGhostCut, kFilterDeinterlace}) {
        SCOPED_TRACE(kind);
        OwnerWindow owner;
        DialogSet set;
        auto dlg = set.Make(kind);
        ASSERT_TRUE(dlg->Create(&owner));
        PumpMessages();
        owner.sent.clear();
        DIGITALFILTERINFO& rec = set.records[kind];
        ClickWindow(dlg->GetCheck().m_hWnd);
        EXPECT_EQ(owner.Count(UWM_PARAM_ACTION_MESSAGE, 1), 1);
        EXPECT_EQ(owner.sent.size(), 1u);
        EXPECT_EQ(rec.enabled, 0);
        EXPECT_FALSE(dlg->ValueControls().empty());
        for (CWnd* c : dlg->ValueControls()) EXPECT_FALSE(c->IsWindowEnabled()) << c->GetDlgCtrlID();
        EXPECT_TRUE(dlg->GetCheck().IsWindowEnabled());
        EXPECT_TRUE(dlg->m_stcEnable.IsWindowEnabled());
        if (kind == kFilterColor) {
            ::UpdateWindow(owner.m_hWnd);
            plat::gui::test::SaveWindowPng(owner.m_hWnd, PngPath("filter_colour_off.png"));
        }
        ClickWindow(dlg->GetCheck().m_hWnd);
        EXPECT_EQ(owner.Count(UWM_PARAM_ACTION_MESSAGE, 1), 2);
        EXPECT_EQ(rec.enabled, 1);
        for (CWnd* c : dlg->ValueControls()) EXPECT_TRUE(c->IsWindowEnabled()) << c->GetDlgCtrlID();

        owner.sent.clear();
        ClickWindow(dlg->GetDlgItem(IDOK)->m_hWnd);
        ClickWindow(dlg->GetDlgItem(IDCANCEL)->m_hWnd);
        ClickWindow(dlg->GetDlgItem(IDC_ALL_PURPOSE_CLOSE)->m_hWnd);
        ASSERT_EQ(owner.sent.size(), 3u);
        const LPARAM expected[] = {1, 0, 0};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(owner.sent[size_t(i)].message, UWM_OK_CANCEL_MESSAGE);
            EXPECT_EQ(owner.sent[size_t(i)].wParam, reinterpret_cast<WPARAM>(&rec));
            EXPECT_EQ(owner.sent[size_t(i)].lParam, expected[i]);
        }
        EXPECT_TRUE(::IsWindow(dlg->m_hWnd)) << "the dialog stays for the next use";
    }
}

TEST_F(FilterDialogs, ComboBoxesAndAttach) {
    OwnerWindow owner;
    DialogSet set;
    auto noise = set.Make(kFilterNoiseCut);
    ASSERT_TRUE(noise->Create(&owner));
    PumpMessages();
    DIGITALFILTERINFO& rec = set.records[kFilterNoiseCut];
    EXPECT_EQ(noise->GetCombo(0)->GetCurSel(), 2) << "range 3";
    struct Row {
        int item, range;
    } rows[] = {{0, 1}, {4, 5}, {1, 2}};
    for (const Row& r : rows) {
        Pick(*noise, 0, r.item);
        EXPECT_EQ(rec.noiseRange, r.range);
        EXPECT_EQ(set.stages.noise.depth, r.range);
    }
    EXPECT_EQ(owner.Count(UWM_PARAM_ACTION_MESSAGE, 0), 3);
    // The noise cut's Attach reports once; the others' send nothing.
    DIGITALFILTERINFO other = FakeMovie::Record(kFilterNoiseCut, 0);
    other.noiseRange = 4;
    other.noiseThreshold = 10;
    static_cast<CNoisCutDlg*>(noise.get())->Attach(&set.stages.noise, &other);
    EXPECT_EQ(owner.Count(UWM_PARAM_ACTION_MESSAGE, 0), 4);
    EXPECT_EQ(noise->GetCombo(0)->GetCurSel(), 3);
    EXPECT_EQ(noise->GetStrip(1)->GetPos(), 10);
    EXPECT_EQ(ValueText(*noise, 1), CString(L"10"));
    EXPECT_FALSE(noise->GetStrip(0)->IsWindowEnabled()) << "the attached record is off";

    auto sharp = set.Make(kFilterSharpness);
    ASSERT_TRUE(sharp->Create(&owner));
    PumpMessages();
    owner.sent.clear();
    CString item;
    sharp->GetCombo(0)->GetLBText(0, item);
    EXPECT_EQ(item, CString(L"４近傍"));
    EXPECT_EQ(sharp->GetCombo(0)->GetCurSel(), 1) << "eight neighbours";
    Pick(*sharp, 0, 0);
    EXPECT_EQ(set.records[kFilterSharpness].sharpnessNeighbourhood, 0);
    EXPECT_EQ(set.stages.sharpness.neighbourhood, 0);
    DIGITALFILTERINFO edge = FakeMovie::Record(kFilterSharpness, 1);
    edge.sharpnessStrength = 7;
    static_cast<CSharpnessDlg*>(sharp.get())->Attach(&set.stages.sharpness, &edge);
    EXPECT_EQ(owner.Count(UWM_PARAM_ACTION_MESSAGE), 1) << "only the pick";
    EXPECT_EQ(sharp->GetStrip(0)->GetPos(), 7);

    auto deint = set.Make(kFilterDeinterlace);
    ASSERT_TRUE(deint->Create(&owner));
    PumpMessages();
    EXPECT_EQ(deint->GetCombo(0)->GetCount(), 5);
    Pick(*deint, 0, 3);
    EXPECT_EQ(set.records[kFilterDeinterlace].deinterlaceType, 3);
    EXPECT_EQ(set.stages.deinterlace.mode, 3);

    auto contrast = set.Make(kFilterContrast);
    ASSERT_TRUE(contrast->Create(&owner));
    PumpMessages();
    Drag(contrast->GetStrip(0), 200);
    EXPECT_EQ(set.records[kFilterContrast].contrast, 200);
    EXPECT_EQ(set.stages.contrast.factor, 200);
    EXPECT_EQ(ValueText(*contrast, 0), CString(L"72"));
}

TEST_F(FilterDialogs, GhostCutLayers) {
    OwnerWindow owner;
    DialogSet set;
    DIGITALFILTERINFO& rec = set.records[kFilterGhostCut];
    rec.ghostLayers[3] = {40, 200, 1, 0};
    auto dlg = set.Make(kFilterGhostCut);
    ASSERT_TRUE(dlg->Create(&owner));
    PumpMessages();
    auto& ghost = static_cast<CGhostCutDlg&>(*dlg);
    EXPECT_EQ(ghost.GetLayer(), 0);
    EXPECT_EQ(ValueText(ghost, 1), CString(L"0")) << "strength 128 shows 0";
    owner.sent.clear();
    // A layer change shows the layer and reports twice.
    Pick(ghost, 0, 3);
    EXPECT_EQ(owner.Count(UWM_PARAM_ACTION_MESSAGE, 0), 2);
    EXPECT_EQ(ghost.GetLayer(), 3);
    EXPECT_EQ(ghost.GetStrip(0)->GetPos(), 40);
    EXPECT_EQ(ValueText(ghost, 0), CString(L"40"));
    EXPECT_EQ(ValueText(ghost, 1), CString(L"72"));
    EXPECT_EQ(ghost.GetLayerCheck().GetToggle(), 1);
    EXPECT_EQ(set.stages.ghost.layers[3].offset, 40);
    EXPECT_EQ(set.stages.ghost.layers[3].strength, 200);
    // The layer check box and the strips write the selected layer only.
    ClickWindow(ghost.GetLayerCheck().m_hWnd);
    EXPECT_EQ(owner.Count(UWM_PARAM_ACTION_MESSAGE, 0), 3);
    EXPECT_EQ(rec.ghostLayers[3].on, 0);
    EXPECT_EQ(set.stages.ghost.layers[3].on, 0);
    ClickWindow(ghost.GetStrip(1)->m_btnPlus.m_hWnd);
    EXPECT_EQ(owner.Count(UWM_PARAM_ACTION_MESSAGE, 0), 4);
    EXPECT_EQ(rec.ghostLayers[3].strength, 201);
    EXPECT_EQ(set.stages.ghost.layers[3].strength, 201);
    EXPECT_EQ(rec.ghostLayers[0].strength, 128);
    ::UpdateWindow(owner.m_hWnd);
    plat::gui::test::SaveWindowPng(owner.m_hWnd, PngPath("filter_ghost_layer3.png"));
    // Opening it again shows layer 0.
    ghost.Attach(&set.stages.ghost, &rec);
    EXPECT_EQ(ghost.GetLayer(), 0);
    EXPECT_EQ(ghost.GetCombo(0)->GetCurSel(), 0);
    EXPECT_EQ(ghost.GetStrip(0)->GetPos(), 0);
}

TEST_F(FilterDialogs, VerticalGhostCutKeepsItsBand) {
    OwnerWindow owner;
    DialogSet set;
    DIGITALFILTERINFO& rec = set.records[kFilterVerticalGhostCut];
    CVerticalGhostCutFilter& stage = set.stages.vghost;
    auto dlg = set.Make(kFilterVerticalGhostCut, 480);
    ASSERT_TRUE(dlg->Create(&owner));
    PumpMessages();
    EXPECT_EQ(dlg->GetStrip(0)->GetRangeMax(), 479);
    EXPECT_EQ(dlg->GetStrip(1)->GetRangeMax(), 479);
    EXPECT_EQ(Text(dlg->GetDlgItem(29129)), CString(L"479"));
    owner.sent.clear();

    struct Move {
        const char* name;
        int row, to;
        int start, end;  // the record afterwards
        int reports;     // Param Action Messages sent
    } moves[] = {
        {"end onto 105 with the start at 100", 1, 105, 100, 110, 0},
        {"end to 200", 1, 200, 100, 200, 1},
        {"start onto 195 with the end at 200", 0, 195, 190, 200, 0},
        {"start to 20", 0, 20, 20, 200, 1},
        {"end to the last line", 1, 479, 20, 479, 1},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.name);
        owner.sent.clear();
        Drag(dlg->GetStrip(m.row), m.to);
        EXPECT_EQ(rec.startLine, m.start);
        EXPECT_EQ(rec.endLine, m.end);
        EXPECT_EQ(dlg->GetStrip(0)->GetPos(), m.start);
        EXPECT_EQ(dlg->GetStrip(1)->GetPos(), m.end);
        EXPECT_EQ(ValueText(*dlg, m.row), CString(std::to_wstring(m.row == 0 ? m.start : m.end).c_str()));
        EXPECT_EQ(m.row == 0 ? stage.startRow : stage.endRow, m.row == 0 ? m.start : m.end);
        EXPECT_EQ(owner.Count(UWM_PARAM_ACTION_MESSAGE), m.reports);
    }
    // The strength strip sets the stage's byte and asks for new gains.
    stage.rederive = 0;
    ClickWindow(dlg->GetStrip(2)->m_btnMinus.m_hWnd);
    EXPECT_EQ(rec.verticalGhostStrength, 127);
    EXPECT_EQ(stage.strength, 127);
    EXPECT_EQ(stage.rederive, 1);

    // A picture of fewer than 11 lines: the band is the whole height and its strips stay off.
    auto& vg = static_cast<CVerticalGhostCutDlg&>(*dlg);
    vg.Attach(&stage, &rec, 8, 1);
    EXPECT_EQ(rec.startLine, 0);
    EXPECT_EQ(rec.endLine, 7);
    EXPECT_EQ(dlg->GetStrip(1)->GetRangeMax(), 7);
    EXPECT_EQ(Text(dlg->GetDlgItem(29129)), CString(L"7"));
    EXPECT_FALSE(dlg->GetStrip(0)->IsWindowEnabled());
    EXPECT_FALSE(dlg->GetStrip(1)->IsWindowEnabled());
    EXPECT_TRUE(dlg->GetStrip(2)->IsWindowEnabled());
    ::UpdateWindow(owner.m_hWnd);
    plat::gui::test::SaveWindowPng(owner.m_hWnd, PngPath("filter_vghost_short.png"));
}

}  // namespace

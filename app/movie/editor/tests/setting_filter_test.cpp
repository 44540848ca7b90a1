// The setting dialog's digital filter list: opening a filter dialog over the movie's current
// frame, Cancel and OK, the vertical-ghost band at opening, moving entries, the missing
// selection, and the filtered still the edit dialog's picture area shows meanwhile (PNG).
#include <cstring>

#include "app/movie/editor/movie_picture_area.h"
#include "app/movie/editor/tests/setting_test_support.h"
#include "app/pictures/filter_dialogs.h"
#include "pixel/stages.h"
#include "platform/base/codepage.h"

namespace {

using namespace settingtest;

// The parameters a filter dialog changes in a stage of `kind`.
std::vector<int> StageParams(const CPixelFilter* stage, int kind)
{
    switch (kind) {
    case kFilterColor: {
        auto* s = static_cast<const CAdjustColorFilter*>(stage);
        return {s->brightness, s->saturation, s->hue};
    }
    case kFilterContrast: return {static_cast<const CAdjustContrastFilter*>(stage)->factor};
    case kFilterNoiseCut: {
        auto* s = static_cast<const CNoisCutFilter*>(stage);
        return {s->strength, s->depth, s->colorThreshold};
    }
    case kFilterDeinterlace: return {static_cast<const CNonInterlessFilter*>(stage)->mode};
    case kFilterSharpness: {
        auto* s = static_cast<const CSharpnessFilter*>(stage);
        return {s->strength, s->neighbourhood};
    }
    case kFilterEdge: return {static_cast<const CEdgeFilter*>(stage)->strength};
    case kFilterGhostCut: {
        std::vector<int> out;
        for (const PixelGhostLayer& l : static_cast<const CGhostCutFilter*>(stage)->layers)
            out.insert(out.end(), {l.offset, l.strength, l.on});
        return out;
    }
    default: {
        auto* s = static_cast<const CVerticalGhostCutFilter*>(stage);
        return {s->startRow, s->endRow, s->strength};
    }
    }
}

class FilterListTest : public SettingTest {
protected:
    // A bound title of a short movie with its preview graph; false when ffmpeg is missing.
    bool Prepare()
    {
        movie_ = Movie("filters.avi", 3);
        if (movie_.empty()) return false;
        Open();
        title_ = AddTitle(movie_);
        EXPECT_NE(title_, nullptr);
        if (!title_ || !StartPreview(title_)) return false;
        dat_ = MovieDat(title_);
        dat_->StopAt(15 * 333'667);
        Bind(title_);
        return true;
    }
    int RowOfKind(int kind)
    {
        for (int row = 0; row < dlg_.m_lstFilters.GetItemCount(); ++row)
            if (Entry(row)->info->kind == kind) return row;
        return -1;
    }
    CDigitalFilter* Entry(int row) { return reinterpret_cast<CDigitalFilter*>(dlg_.m_lstFilters.GetItemData(row)); }
    void Select(int row)
    {
        for (int i = 0; i < dlg_.m_lstFilters.GetItemCount(); ++i)
            dlg_.m_lstFilters.SetItemState(i, i == row ? LVIS_SELECTED | LVIS_FOCUSED : 0, LVIS_SELECTED | LVIS_FOCUSED);
        Pump();
    }
    // Opens the dialog of the entry of `kind` with the settings button.
    CFilterDialog* OpenKind(int kind)
    {
        Select(RowOfKind(kind));
        Click(dlg_.m_btnFilterSettings);
        return dlg_.GetFilterDialog(kind);
    }
    // Moves every value strip of the open dialog, as the user's drags do.
    void MoveStrips(CFilterDialog* dialog, int step)
    {
        for (int row = 0; row < dialog->GetRowCount(); ++row) {
            CScrollDlg* strip = dialog->GetStrip(row);
            if (!strip) continue;
            const int position = 40 + 17 * row + step;
            strip->SetPos(position);
            dialog->SendMessage(UWM_SCROLL_SHIFT_MESSAGE, reinterpret_cast<WPARAM>(strip), position);
            Pump();
        }
    }
    std::vector<CDigitalFilter*> Order() const { return dat_->m_filters; }

    fs::path movie_;
    CDVDChapterMenu* title_ = nullptr;
    CMovieDat* dat_ = nullptr;
};

#define REQUIRE_PREPARED()                                   \
    if (!Prepare()) {                                        \
        if (std::getenv("CI")) FAIL() << "ffmpeg is needed"; \
        if (movie_.empty()) GTEST_SKIP() << "ffmpeg is missing"; \
        FAIL() << "the title's preview could not be built";  \
    }

TEST_F(FilterListTest, CancelAfterSeveralChangesRestoresEntryAndStage)
{
    REQUIRE_PREPARED();
    for (int kind : {kFilterColor, kFilterNoiseCut, kFilterGhostCut, kFilterVerticalGhostCut, kFilterSharpness}) {
        SCOPED_TRACE(kind);
        CDigitalFilter* entry = Entry(RowOfKind(kind));
        entry->info->enabled = 1;
        const DIGITALFILTERINFO before = *entry->info;
        const std::vector<int> stageBefore = StageParams(entry->stage, kind);
        Forget();
        CFilterDialog* dialog = OpenKind(kind);
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(dlg_.IsFilterDialogOpen());
        EXPECT_EQ(dlg_.GetCurrentKind(), kind);
        EXPECT_EQ(std::memcmp(&dlg_.GetBackupBlock(), &before, sizeof before), 0);
        MoveStrips(dialog, 3);
        MoveStrips(dialog, 9);
        EXPECT_NE(std::memcmp(entry->info, &before, sizeof before), 0) << "the dialog changed the entry";
        EXPECT_NE(StageParams(entry->stage, kind), stageBefore) << "and the stage";
        EXPECT_GE(Got(UWM_DRAW_FILTER_IMAGE), 2u);

        dialog->SendMessage(WM_COMMAND, IDCANCEL, 0);
        Pump();
        EXPECT_EQ(std::memcmp(entry->info, &before, sizeof before), 0) << "the entry is back byte for byte";
        EXPECT_EQ(StageParams(entry->stage, kind), stageBefore);
        EXPECT_FALSE(dlg_.IsFilterDialogOpen());
        EXPECT_EQ(dlg_.GetCurrentKind(), CMovieSettingDialog::kNoFilterKind);
        EXPECT_FALSE(dialog->IsWindowVisible());
        EXPECT_EQ(Got(UWM_DRAW_END_IMAGE), 1u);
        EXPECT_EQ(Got(UWM_UPDATE_DIALOG), 1u);
        ASSERT_EQ(Got(UWM_DVDSTANDARD_OR_NEED_ENC), 1u);
        EXPECT_EQ(root_.Of(UWM_DVDSTANDARD_OR_NEED_ENC)[0].wParam, 1u);
        EXPECT_TRUE(dlg_.m_lstFilters.IsWindowEnabled());
        entry->info->enabled = 0;
    }
}

TEST_F(FilterListTest, OkWithTheFilterOffFreesTheStageAndKeepsTheEntryUnchecked)
{
    REQUIRE_PREPARED();
    const int row = RowOfKind(kFilterNoiseCut);
    CDigitalFilter* entry = Entry(row);
    entry->info->enabled = 1;
    entry->info->active = 1;
    dlg_.m_lstFilters.UpdateEntries(entry->info);
    ASSERT_EQ(entry->stage->EnsureScratch(4096), 0);
    const std::vector<CDigitalFilter*> order = Order();
    CFilterDialog* dialog = OpenKind(kFilterNoiseCut);
    ASSERT_NE(dialog, nullptr);
    // The dialog's check box switches the filter off.
    dialog->GetCheck().SetToggle(FALSE);
    dialog->SendMessage(WM_COMMAND, MAKEWPARAM(dialog->GetCheckId(), BN_CLICKED),
                        reinterpret_cast<LPARAM>(dialog->GetCheck().m_hWnd));
    Pump();
    EXPECT_EQ(entry->info->active, 0) << "the copy of the enabled flag follows";
    manager_->SetModified(FALSE);
    dialog->SendMessage(WM_COMMAND, IDOK, 0);
    Pump();
    EXPECT_EQ(entry->stage->scratch, nullptr);
    EXPECT_EQ(entry->stage->scratchSize, 0u);
    EXPECT_EQ(Order(), order) << "the entry stays in the list";
    EXPECT_EQ(entry->info->enabled, 0);
    EXPECT_EQ(dlg_.m_lstFilters.GetRowImage(row), 0) << "unchecked";
    EXPECT_TRUE(manager_->IsModified());
    EXPECT_EQ(dat_->m_chain.stageCount, 0) << "no enabled filter, no stage in the chain";
    std::vector<BYTE> stored(kFilterInfoBytes);
    WriteFilterInfo(*entry->info, stored.data());
    ASSERT_EQ(title_->GetFirstPage()->m_edit.filters.size(), dat_->m_filters.size());
    EXPECT_EQ(title_->GetFirstPage()->m_edit.filters[size_t(row)], stored) << "the project keeps the record";
}

TEST_F(FilterListTest, TheVerticalGhostBandIsLimitedToTheFrameAtOpening)
{
    REQUIRE_PREPARED();
    SIZE size{};
    ASSERT_TRUE(dat_->GetOutputSize(&size));
    ASSERT_EQ(size.cy, 480);
    struct Case {
        int first, last;
        int wantFirst, wantLast;
    } cases[] = {
        {100, 200, 100, 200},  // inside: unchanged
        {470, 500, 469, 479},  // the last line beyond the frame
        {600, 700, 469, 479},  // both beyond
        {300, 305, 295, 305},  // closer than 10 lines
        {2, 6, 0, 6},          // closer, and no room above
    };
    CDigitalFilter* entry = Entry(RowOfKind(kFilterVerticalGhostCut));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        entry->info->startLine = static_cast<uint16_t>(c.first);
        entry->info->endLine = static_cast<uint16_t>(c.last);
        auto* dialog = static_cast<CVerticalGhostCutDlg*>(OpenKind(kFilterVerticalGhostCut));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->GetLineCount(), 480);
        EXPECT_EQ(entry->info->startLine, c.wantFirst);
        EXPECT_EQ(entry->info->endLine, c.wantLast);
        EXPECT_EQ(dlg_.GetBackupBlock().startLine, c.first) << "the backup is the record before the limits";
        dialog->SendMessage(WM_COMMAND, IDOK, 0);
        Pump();
        EXPECT_FALSE(dlg_.IsFilterDialogOpen());
    }
    // The same dialog served every opening, in the setting dialog or, being wider than it
    // (350 pixels), in the window that holds the setting dialog, whole inside that window.
    CFilterDialog* dialog = dlg_.GetFilterDialog(kFilterVerticalGhostCut);
    CWnd* parent = dialog->GetParent();
    ASSERT_NE(parent, nullptr);
    EXPECT_TRUE(parent == &dlg_ || ::IsChild(parent->m_hWnd, dlg_.m_hWnd));
    CRect area, shown;
    parent->GetClientRect(&area);
    dialog->GetWindowRect(&shown);
    parent->ScreenToClient(&shown);
    CRect inside;
    inside.IntersectRect(&area, &shown);
    EXPECT_EQ(inside, shown) << "the dialog is cut by the window it opens in";
}

TEST_F(FilterListTest, MovingEntriesKeepsTheEndsInPlace)
{
    REQUIRE_PREPARED();
    const std::vector<CDigitalFilter*> start = Order();
    ASSERT_EQ(start.size(), 8u);
    // Steps in turn, each with the order after it (indices into the starting order).
    struct Step {
        const char* name;
        int row;
        bool up;
        std::vector<int> order;
    } steps[] = {
        {"the first up", 0, true, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"the last down", 7, false, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"the second up", 1, true, {1, 0, 2, 3, 4, 5, 6, 7}},
        {"the third down", 2, false, {1, 0, 3, 2, 4, 5, 6, 7}},
        {"the new first up", 0, true, {1, 0, 3, 2, 4, 5, 6, 7}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        Select(s.row);
        Forget();
        manager_->SetModified(FALSE);
        Click(s.up ? dlg_.m_btnFilterUp : dlg_.m_btnFilterDown);
        std::vector<CDigitalFilter*> want;
        for (int i : s.order) want.push_back(start[size_t(i)]);
        EXPECT_EQ(Order(), want);
        for (int row = 0; row < 8; ++row) EXPECT_EQ(Entry(row), want[size_t(row)]) << row;
        ASSERT_EQ(Got(UWM_DVDSTANDARD_OR_NEED_ENC), 1u);
        EXPECT_EQ(root_.Of(UWM_DVDSTANDARD_OR_NEED_ENC)[0].wParam, 1u);
        EXPECT_TRUE(manager_->IsModified());
        // The project's records follow the list.
        const auto& stored = title_->GetFirstPage()->m_edit.filters;
        ASSERT_EQ(stored.size(), 8u);
        for (int row = 0; row < 8; ++row) {
            DIGITALFILTERINFO info{};
            ASSERT_TRUE(ReadFilterInfo(stored[size_t(row)].data(), stored[size_t(row)].size(), &info));
            EXPECT_EQ(info.kind, want[size_t(row)]->info->kind) << row;
        }
    }
}

TEST_F(FilterListTest, NoSelectionShowsItsMessageAndOpensNothing)
{
    REQUIRE_PREPARED();
    Select(-1);
    for (bool doubleClick : {false, true}) {
        SCOPED_TRACE(doubleClick);
        ScriptedBoxes boxes({IDOK});
        if (doubleClick) {
            NMHDR hdr{dlg_.m_lstFilters.m_hWnd, IDC_MSET_FILTER_LIST, static_cast<UINT>(NM_DBLCLK)};
            EXPECT_EQ(dlg_.SendMessage(WM_NOTIFY, IDC_MSET_FILTER_LIST, reinterpret_cast<LPARAM>(&hdr)), 0);
            Pump();
        } else {
            Click(dlg_.m_btnFilterSettings);
        }
        ASSERT_EQ(boxes.Texts().size(), 1u);
        EXPECT_EQ(boxes.Texts()[0], Text(IDS_MSET_NO_FILTER_SELECTED));
        EXPECT_FALSE(dlg_.IsFilterDialogOpen());
    }
    if (plat::IsJapaneseLocale()) {
        EXPECT_EQ(Text(IDS_MSET_NO_FILTER_SELECTED), L"フィルターが選択されていません");
    }

    // Without a graph there is no position: the dialog does not open, silently.
    dat_->ClosePreview();
    Select(RowOfKind(kFilterEdge));
    Forget();
    Click(dlg_.m_btnFilterSettings);
    EXPECT_FALSE(dlg_.IsFilterDialogOpen());
    EXPECT_EQ(dlg_.GetFilterDialog(kFilterEdge), nullptr);
    EXPECT_TRUE(root_.sent.empty());
}

TEST_F(FilterListTest, SwitchingAnEntryRebuildsTheChainAndKeepsTheMeasuredGains)
{
    REQUIRE_PREPARED();
    // The user switches the noise cut on and off with the row's picture.
    const int row = RowOfKind(kFilterNoiseCut);
    CDigitalFilter* entry = Entry(row);
    auto clickPicture = [&] {
        RECT r{};
        dlg_.m_lstFilters.GetItemRect(row, &r, LVIR_BOUNDS);
        const POINT p = viewtest::ToScreen(dlg_.m_lstFilters.m_hWnd, r.left + 6, (r.top + r.bottom) / 2);
        plat::gui::test::Click(p.x, p.y);
        Pump();
    };
    Forget();
    clickPicture();
    ASSERT_EQ(entry->info->enabled, 1);
    EXPECT_EQ(dat_->m_chain.stageCount, 1);
    EXPECT_EQ(dat_->m_chain.GetStage(0), entry->stage);
    ASSERT_EQ(Got(UWM_DVDSTANDARD_OR_NEED_ENC), 1u);
    EXPECT_EQ(root_.Of(UWM_DVDSTANDARD_OR_NEED_ENC)[0].wParam, 1u);
    ASSERT_EQ(entry->stage->EnsureScratch(4096), 0);
    // A second press soon after the first would be a double click.
    ::Sleep(::GetDoubleClickTime() + 50);
    clickPicture();
    EXPECT_EQ(entry->info->enabled, 0);
    EXPECT_EQ(entry->stage->scratch, nullptr) << "a filter switched off lets its buffers go";
    EXPECT_EQ(dat_->m_chain.stageCount, 0);

    // An enabled vertical-ghost stage's measured gains go into its record.
    CDigitalFilter* ghost = Entry(RowOfKind(kFilterVerticalGhostCut));
    ghost->info->enabled = 1;
    auto* stage = static_cast<CVerticalGhostCutFilter*>(ghost->stage);
    stage->SetLines(2, 20);
    constexpr uint32_t kWidth = 64, kHeight = 24;
    std::vector<uint8_t> frame(kWidth * kHeight * 4), out(frame.size());
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) frame[(y * kWidth + x) * 4 + 2] = static_cast<uint8_t>(100 + x);
    ASSERT_EQ(stage->Process(frame.data(), out.data(), kWidth, kHeight, 0), 0);
    const uint16_t* gains = nullptr;
    int count = 0;
    ASSERT_EQ(stage->GetColumnGains(&gains, &count), 0);
    ASSERT_EQ(count, int(kWidth));
    dlg_.SendMessage(UWM_FILTER_LIST_CHANGE, 0, 0);
    Pump();
    EXPECT_EQ(ghost->info->columnCount, int(kWidth));
    for (int x = 0; x < count; ++x) EXPECT_EQ(ghost->info->columnValues[x], gains[x]) << x;
    EXPECT_EQ(dat_->m_chain.stageCount, 1);
}

// The edit dialog's picture area in a window of the edit dialog's place: it takes the still
// messages and paints the still, as the edit dialog hands them to it.
class CStillView : public CWnd {
public:
    BOOL CreateView(CWnd* parent, CMovieDat* movie)
    {
        LPCWSTR cls = AfxRegisterWndClass(0, nullptr, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
        if (!CreateEx(0, cls, L"edit", WS_CHILD | WS_VISIBLE, 0, 0, 710, 697, parent->m_hWnd, nullptr)) return FALSE;
        area.Attach(this, nullptr, 0);
        area.SetMovie(movie);
        area.SetEnableControlsHandler([this](BOOL enable) { controlsEnabled = enable; });
        return TRUE;
    }
    CMoviePictureArea area;
    BOOL controlsEnabled = TRUE;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == UWM_DRAW_START_IMAGE) return area.OnDrawStartImage(wParam, lParam);
        if (message == UWM_DRAW_FILTER_IMAGE) return area.OnDrawFilterImage(wParam, lParam);
        if (message == UWM_DRAW_END_IMAGE) return area.OnDrawEndImage(wParam, lParam);
        if (message == WM_PAINT) {
            CPaintDC dc(this);
            area.DrawStill(&dc);
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

TEST_F(FilterListTest, WhileADialogIsOpenTheEditDialogShowsTheFilteredStill)
{
    REQUIRE_PREPARED();
    CStillView view;
    ASSERT_TRUE(view.CreateView(&root_, dat_));
    dlg_.SetTitle(title_, view.m_hWnd);
    Pump();
    CDigitalFilter* entry = Entry(RowOfKind(kFilterColor));
    entry->info->enabled = 1;
    entry->info->brightness = 420;  // much brighter
    ApplyFilterInfoToStage(*entry->info, entry->stage);
    CFilterDialog* dialog = OpenKind(kFilterColor);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->IsWindowVisible());
    EXPECT_TRUE(view.area.IsStillMode());
    EXPECT_FALSE(view.controlsEnabled);
    EXPECT_EQ(view.area.GetStillPicture(), dlg_.GetFilterTool().GetPreviewImage());
    // Every control of the setting dialog is disabled; the filter dialog is not.
    for (CWnd* w : std::initializer_list<CWnd*>{&dlg_.m_btnOwnAudio, &dlg_.m_cmbTransition, &dlg_.m_btnDisplay[0],
                                                &dlg_.m_btnDisplay[3], &dlg_.m_btnFieldOrder, &dlg_.m_lstFilters,
                                                &dlg_.m_btnFilterUp, &dlg_.m_btnFilterSettings, &dlg_.m_stcFilterBox})
        EXPECT_FALSE(w->IsWindowEnabled()) << w->GetDlgCtrlID();
    EXPECT_TRUE(dialog->IsWindowEnabled());
    EXPECT_TRUE(dialog->GetCheck().IsWindowEnabled());
    viewtest::SavePng(host_.m_hWnd, "setting_filter_open.png");

    // The still is brighter than the unfiltered frame: switched off through the dialog, the
    // picture the area shows darkens.
    const auto brightness = [&] {
        const uint8_t* image = view.area.GetStillPicture();
        uint64_t sum = 0;
        for (size_t i = kBmpHeaderBytes; image && i < dlg_.GetFilterTool().GetImageSize(); ++i) sum += image[i];
        return sum;
    };
    const uint64_t filtered = brightness();
    dialog->GetCheck().SetToggle(FALSE);
    dialog->SendMessage(WM_COMMAND, MAKEWPARAM(dialog->GetCheckId(), BN_CLICKED),
                        reinterpret_cast<LPARAM>(dialog->GetCheck().m_hWnd));
    Pump();
    const uint64_t plain = brightness();
    EXPECT_GT(filtered, plain + plain / 10);
    viewtest::SavePng(host_.m_hWnd, "setting_filter_off.png");

    dialog->SendMessage(WM_COMMAND, IDCANCEL, 0);
    Pump();
    EXPECT_FALSE(view.area.IsStillMode());
    EXPECT_TRUE(view.controlsEnabled);
    EXPECT_TRUE(dlg_.m_lstFilters.IsWindowEnabled());
    EXPECT_TRUE(dlg_.m_btnDisplay[0].IsWindowEnabled());
    EXPECT_EQ(entry->info->enabled, 1) << "Cancel brings the filter back on";
    EXPECT_EQ(dat_->m_chain.stageCount, 1);
    view.DestroyWindow();
}

}  // namespace

// The setting dialog beside the movie edit dialog, attached as the editor attaches it: the
// filtered still and the vertical-ghost markers in the edit dialog's picture area while a
// filter dialog is open (PNG), and the edit dialog's controls back after it closes.
#include "app/movie/editor/movie_edit_dlg.h"
#include "app/movie/editor/movie_picture_area.h"
#include "app/movie/editor/tests/setting_test_support.h"
#include "app/pictures/filter_dialogs.h"
#include "pixel/stages.h"

namespace {

using namespace settingtest;

class SettingBesideEditTest : public SettingTest {
protected:
    void TearDown() override
    {
        if (dlg_.m_hWnd) dlg_.DestroyWindow();
        if (edit_.m_hWnd) edit_.DestroyWindow();
        SettingTest::TearDown();
    }
    // The edit dialog in the mode's place with the title's movie, the setting dialog beside it.
    bool Attach(const fs::path& movie)
    {
        Open();
        title_ = AddTitle(movie);
        if (!title_ || !edit_.Create(&root_)) return false;
        edit_.MoveWindow(0, 0, 710, 697);
        edit_.ShowWindow(SW_SHOW);
        if (edit_.SetMovie(title_, TRUE) != 1) return false;
        edit_.AttachSettingDialog(title_, &dlg_);
        Pump();
        return true;
    }
    CDigitalFilter* EntryOfKind(int kind)
    {
        for (int row = 0; row < dlg_.m_lstFilters.GetItemCount(); ++row) {
            auto* entry = reinterpret_cast<CDigitalFilter*>(dlg_.m_lstFilters.GetItemData(row));
            if (entry->info->kind == kind) {
                for (int i = 0; i < dlg_.m_lstFilters.GetItemCount(); ++i)
                    dlg_.m_lstFilters.SetItemState(i, i == row ? LVIS_SELECTED | LVIS_FOCUSED : 0,
                                                   LVIS_SELECTED | LVIS_FOCUSED);
                return entry;
            }
        }
        return nullptr;
    }

    CMovieEditDialog edit_;
    CDVDChapterMenu* title_ = nullptr;
};

TEST_F(SettingBesideEditTest, TheEditDialogShowsTheFilteredStillAndTheMarkers)
{
    const fs::path movie = Movie("beside.avi", 3);
    REQUIRE_MOVIE(movie);
    ASSERT_TRUE(Attach(movie));
    EXPECT_EQ(dlg_.GetEditWindow(), edit_.m_hWnd);
    CMoviePictureArea* area = edit_.GetPictureArea();
    ASSERT_NE(area, nullptr);

    // A much brighter colour correction, opened from the list.
    CDigitalFilter* colour = EntryOfKind(kFilterColor);
    ASSERT_NE(colour, nullptr);
    colour->info->enabled = 1;
    colour->info->brightness = 420;
    ApplyFilterInfoToStage(*colour->info, colour->stage);
    Click(dlg_.m_btnFilterSettings);
    ASSERT_TRUE(dlg_.IsFilterDialogOpen());
    EXPECT_TRUE(area->IsStillMode());
    EXPECT_EQ(area->GetStillPicture(), dlg_.GetFilterTool().GetPreviewImage());
    EXPECT_FALSE(area->MarkersShown()) << "a still of another filter has no markers";
    EXPECT_FALSE(edit_.m_btnPlay.IsWindowEnabled()) << "the edit dialog waits meanwhile";
    EXPECT_FALSE(dlg_.m_cmbTransition.IsWindowEnabled());
    viewtest::SavePng(host_.m_hWnd, "setting_beside_edit_still.png");
    dlg_.GetFilterDialog(kFilterColor)->SendMessage(WM_COMMAND, IDOK, 0);
    Pump();
    EXPECT_FALSE(area->IsStillMode());
    EXPECT_TRUE(edit_.m_btnPlay.IsWindowEnabled());
    EXPECT_TRUE(dlg_.m_cmbTransition.IsWindowEnabled());

    // The vertical-ghost filter: its band shows as markers; new lines from the area reach the
    // entry, its stage and the open dialog, and the area gets the still again.
    CDigitalFilter* ghost = EntryOfKind(kFilterVerticalGhostCut);
    ASSERT_NE(ghost, nullptr);
    ghost->info->enabled = 1;
    Click(dlg_.m_btnFilterSettings);
    ASSERT_TRUE(dlg_.IsFilterDialogOpen());
    EXPECT_TRUE(area->MarkersShown());
    DIGITALFILTERINFO moved = *ghost->info;
    moved.startLine = 150;
    moved.endLine = 300;
    dlg_.SendMessage(UWM_VGHOST_SET_PARAM, reinterpret_cast<WPARAM>(&moved), 0);
    Pump();
    EXPECT_EQ(ghost->info->startLine, 150);
    EXPECT_EQ(ghost->info->endLine, 300);
    auto* stage = static_cast<CVerticalGhostCutFilter*>(ghost->stage);
    EXPECT_EQ(stage->startRow, 150);
    EXPECT_EQ(stage->endRow, 300);
    EXPECT_EQ(area->GetFilterSetting().startLine, 150);
    EXPECT_EQ(area->GetFilterSetting().endLine, 300);
    EXPECT_TRUE(area->MarkersShown());
    viewtest::SavePng(host_.m_hWnd, "setting_beside_edit_markers.png");
    dlg_.GetFilterDialog(kFilterVerticalGhostCut)->SendMessage(WM_COMMAND, IDCANCEL, 0);
    Pump();
    EXPECT_EQ(ghost->info->startLine, 100) << "Cancel puts the band back";
    EXPECT_EQ(stage->startRow, 100);
    EXPECT_FALSE(area->IsStillMode());
}

}  // namespace

// The digital filter list of the movie setting dialog: moving entries, switching them, the
// filter dialogs (one per kind, kept for reuse) and the still picture the edit dialog shows
// while one is open.
#include <algorithm>
#include <cstring>

#include "app/base/registered_messages.h"
#include "app/base/volume_ctrl.h"
#include "app/dialogs/message_dlg.h"
#include "app/model/chapter_menu.h"
#include "app/movie/editor/movie_setting_dlg.h"
#include "app/movie/timeline/moviedat.h"
#include "app/pictures/filter_dialogs.h"
#include "app/resources/resource_ids.h"
#include "pixel/stages.h"

namespace {

// The list and its buttons: place, faces and the first of four face ids.
constexpr int kButtonSize = 23;
constexpr int kButtonY = 515;

// Rows of a vertical-ghost band keep this many lines between first and last.
constexpr int kLineGap = 10;

// Puts back the parameters a filter dialog changes, from a record of the stage's kind, and
// marks the stage changed. The vertical-ghost stage keeps its measured table: only the band
// and the strength come back.
void RestoreStageParams(const DIGITALFILTERINFO& record, CPixelFilter* stage)
{
    if (!stage) return;
    if (record.kind != kFilterVerticalGhostCut) {
        ApplyFilterInfoToStage(record, stage);
        return;
    }
    auto* s = static_cast<CVerticalGhostCutFilter*>(stage);
    s->SetStartLine(record.startLine);
    s->SetEndLine(record.endLine);
    s->strength = static_cast<uint8_t>(record.verticalGhostStrength);
    s->rederive = 1;
    s->SetLines(record.startLine, record.endLine);
}

}  // namespace

CFilterDialog* CMovieSettingDialog::GetFilterDialog(int kind) const
{
    return kind >= 0 && kind < kFilterKindCount ? m_filterDialogs[size_t(kind)].get() : nullptr;
}

void CMovieSettingDialog::InitFilterControls()
{
    m_lstFilters.MoveWindow(22, 391, 229, 118);
    const struct {
        CBmpMaskButton* button;
        int x;
        UINT first;
    } buttons[] = {
        {&m_btnFilterUp, 174, IDB_MSET_FILTER_UP_FIRST},
        {&m_btnFilterDown, 202, IDB_MSET_FILTER_DOWN_FIRST},
        {&m_btnFilterSettings, 230, IDB_MSET_FILTER_SETTINGS_FIRST},
    };
    for (const auto& b : buttons) {
        b.button->LoadBitmaps(b.first, 0, b.first + 1, 0, b.first + 2, b.first + 3);
        b.button->MoveWindow(b.x, kButtonY, kButtonSize, kButtonSize);
    }
    if (!EffectFilterInstalled()) EnableFilterControls(FALSE);
}

void CMovieSettingDialog::EnableFilterControls(BOOL enable)
{
    for (CWnd* control : {static_cast<CWnd*>(&m_lstFilters), static_cast<CWnd*>(&m_btnFilterUp),
                          static_cast<CWnd*>(&m_btnFilterDown), static_cast<CWnd*>(&m_btnFilterSettings)})
        control->EnableWindow(enable);
}

void CMovieSettingDialog::BindFilterList()
{
    m_filterSource.Bind(m_pTitle, m_pMovieDat);
    m_pFilterList = m_pMovieDat ? &m_pMovieDat->m_filters : nullptr;
    m_lstFilters.Attach(&m_filterSource, m_pFilterList);
    m_filterTool.Attach(&m_filterSource, m_pMovieDat ? &m_pMovieDat->m_chain : nullptr);
}

CDigitalFilter* CMovieSettingDialog::EntryOfKind(int kind) const
{
    if (!m_pFilterList) return nullptr;
    for (CDigitalFilter* entry : *m_pFilterList)
        if (entry && entry->info && entry->info->kind == kind) return entry;
    return nullptr;
}

void CMovieSettingDialog::RebuildChainAt(int64_t position)
{
    if (!m_pMovieDat) return;
    m_pMovieDat->ClearFilterChain();
    m_pMovieDat->LoadFilterChain();
    m_pMovieDat->StopAt(position);
}

// ---- Moving and opening -------------------------------------------------------------------

void CMovieSettingDialog::OnFilterUp()
{
    if (!m_pMovieDat || IsPlaying()) return;
    m_lstFilters.MoveUp();
    OnFilterListChange(0, 0);
    m_pMovieDat->ShowVideoWindow(TRUE);
    MarkModified();
}

void CMovieSettingDialog::OnFilterDown()
{
    if (!m_pMovieDat || IsPlaying()) return;
    m_lstFilters.MoveDown();
    OnFilterListChange(0, 0);
    m_pMovieDat->ShowVideoWindow(TRUE);
    MarkModified();
}

void CMovieSettingDialog::OnFilterSettings()
{
    if (IsPlaying()) return;
    if (m_lstFilters.GetSelectedRow() < 0)
        ShowMessageDlgId(IDS_MSET_NO_FILTER_SELECTED, MB_OK);
    else
        OpenFilterDialog();
    Invalidate();
}

void CMovieSettingDialog::OnFilterListDblClk(NMHDR*, LRESULT* pResult)
{
    if (pResult) *pResult = 0;
    if (IsPlaying()) return;
    if (m_lstFilters.GetSelectedRow() < 0)
        ShowMessageDlgId(IDS_MSET_NO_FILTER_SELECTED, MB_OK);
    else
        OpenFilterDialog();
}

BOOL CMovieSettingDialog::OpenFilterDialog()
{
    const int row = m_lstFilters.GetSelectedRow();
    if (m_bFilterDialogOpen || row < 0 || !m_pMovieDat) return FALSE;
    auto* entry = reinterpret_cast<CDigitalFilter*>(m_lstFilters.GetItemData(row));
    if (!entry || !entry->info) return FALSE;
    CWaitCursor wait;
    DIGITALFILTERINFO* record = entry->info;
    const int kind = record->kind;
    if (kind < 0 || kind >= kFilterKindCount) return FALSE;
    m_backup = *record;

    int64_t position = 0;
    // Without a position (no graph) the dialog does not open.
    if (!m_pMovieDat->QueryCurrentPosition(&position)) return FALSE;
    SetSpeakerMute(TRUE);
    m_pMovieDat->ShowVideoWindow(FALSE);
    m_savedPosition = position;
    // The preview graph may have been built after the title was bound: the tool takes the
    // frame size now.
    m_filterTool.Attach(&m_filterSource, &m_pMovieDat->m_chain);
    const uint8_t* still = m_filterTool.SelectFilter(kind);
    SIZE size{};
    m_nFrameHeight = m_pMovieDat->GetOutputSize(&size) ? static_cast<int>(size.cy) : 0;

    if (kind == kFilterVerticalGhostCut && m_nFrameHeight > 0) {
        const int last = m_nFrameHeight - 1;
        if (record->startLine >= m_nFrameHeight) record->startLine = static_cast<uint16_t>(last);
        if (record->endLine >= m_nFrameHeight) record->endLine = static_cast<uint16_t>(last);
        if (record->endLine - kLineGap < record->startLine)
            record->startLine = static_cast<uint16_t>(std::max(0, record->endLine - kLineGap));
    }

    std::unique_ptr<CFilterDialog>& dialog = m_filterDialogs[size_t(kind)];
    if (!dialog) {
        switch (kind) {
        case kFilterColor: dialog = std::make_unique<CAdjustColorDlg>(entry->stage, record); break;
        case kFilterContrast: dialog = std::make_unique<CAdjustContrastDlg>(entry->stage, record); break;
        case kFilterNoiseCut: dialog = std::make_unique<CNoisCutDlg>(entry->stage, record); break;
        case kFilterDeinterlace: dialog = std::make_unique<CNonInterlessDlg>(entry->stage, record); break;
        case kFilterSharpness: dialog = std::make_unique<CSharpnessDlg>(entry->stage, record); break;
        case kFilterEdge: dialog = std::make_unique<CEdgeDialog>(entry->stage, record); break;
        case kFilterGhostCut: dialog = std::make_unique<CGhostCutDlg>(entry->stage, record); break;
        default: dialog = std::make_unique<CVerticalGhostCutDlg>(entry->stage, record, m_nFrameHeight); break;
        }
        if (!dialog->Create(this)) {
            dialog.reset();
            return FALSE;
        }
    } else {
        switch (kind) {
        case kFilterColor: static_cast<CAdjustColorDlg*>(dialog.get())->Attach(entry->stage, record); break;
        case kFilterContrast: static_cast<CAdjustContrastDlg*>(dialog.get())->Attach(entry->stage, record); break;
        case kFilterNoiseCut: static_cast<CNoisCutDlg*>(dialog.get())->Attach(entry->stage, record); break;
        case kFilterDeinterlace: static_cast<CNonInterlessDlg*>(dialog.get())->Attach(entry->stage, record); break;
        case kFilterSharpness: static_cast<CSharpnessDlg*>(dialog.get())->Attach(entry->stage, record); break;
        case kFilterEdge: static_cast<CEdgeDialog*>(dialog.get())->Attach(entry->stage, record); break;
        case kFilterGhostCut: static_cast<CGhostCutDlg*>(dialog.get())->Attach(entry->stage, record); break;
        default:
            static_cast<CVerticalGhostCutDlg*>(dialog.get())->Attach(entry->stage, record, m_nFrameHeight, 1);
            break;
        }
    }
    // Above the setting dialog's own controls, which it covers.
    ::SetWindowPos(dialog->m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);

    // The still with the stage as the dialog set it up.
    if (const uint8_t* rendered = m_filterTool.RenderPreview()) still = rendered;
    Notify(UWM_DRAW_START_IMAGE, reinterpret_cast<WPARAM>(still), reinterpret_cast<LPARAM>(record));
    EnableAll(FALSE);
    m_bFilterDialogOpen = TRUE;
    m_nCurrentKind = kind;
    return TRUE;
}

void CMovieSettingDialog::ShowOpenFilterDialog()
{
    if (!m_bFilterDialogOpen) return;
    if (CFilterDialog* dialog = GetFilterDialog(m_nCurrentKind))
        ::SetWindowPos(dialog->m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
}

// ---- Messages of the open dialog and the list ------------------------------------------------

LRESULT CMovieSettingDialog::OnParamAction(WPARAM wParam, LPARAM lParam)
{
    auto* block = reinterpret_cast<DIGITALFILTERINFO*>(wParam);
    if (!block) return 0;
    block->active = static_cast<uint8_t>(block->enabled);
    CDigitalFilter* entry = EntryOfKind(block->kind);
    if (entry && entry->info != block) *entry->info = *block;
    if (lParam) m_filterTool.Reprocess(block);
    Notify(UWM_DRAW_FILTER_IMAGE, reinterpret_cast<WPARAM>(m_filterTool.RenderPreview()),
           reinterpret_cast<LPARAM>(block));
    return 0;
}

LRESULT CMovieSettingDialog::OnVGhostSetParam(WPARAM wParam, LPARAM)
{
    const auto* block = reinterpret_cast<const DIGITALFILTERINFO*>(wParam);
    if (!block) return 0;
    CDigitalFilter* entry = EntryOfKind(block->kind);
    if (!entry) return 0;
    if (entry->info != block) *entry->info = *block;
    if (entry->stage && block->kind == kFilterVerticalGhostCut) RestoreStageParams(*entry->info, entry->stage);
    if (auto* dialog = dynamic_cast<CVerticalGhostCutDlg*>(GetFilterDialog(kFilterVerticalGhostCut)))
        dialog->Attach(entry->stage, entry->info, m_nFrameHeight, 0);
    Notify(UWM_DRAW_FILTER_IMAGE, reinterpret_cast<WPARAM>(m_filterTool.RenderPreview()),
           reinterpret_cast<LPARAM>(entry->info));
    return 0;
}

LRESULT CMovieSettingDialog::OnOkCancel(WPARAM wParam, LPARAM lParam)
{
    auto* block = reinterpret_cast<DIGITALFILTERINFO*>(wParam);
    CDigitalFilter* entry = block ? EntryOfKind(block->kind) : nullptr;
    if (entry) {
        if (lParam) {
            if (entry->info != block) *entry->info = *block;
            m_lstFilters.UpdateEntries(entry->info);
            MarkModified();
            if (!entry->info->enabled && entry->stage) entry->stage->FreeScratch();
        } else {
            *entry->info = m_backup;
            m_lstFilters.UpdateEntries(&m_backup);
            RestoreStageParams(m_backup, entry->stage);
        }
    }

    if (CFilterDialog* dialog = GetFilterDialog(m_nCurrentKind)) dialog->ShowWindow(SW_HIDE);
    Notify(UWM_UPDATE_DIALOG);
    Invalidate();
    m_bFilterDialogOpen = FALSE;
    m_nCurrentKind = kNoFilterKind;
    m_filterTool.RestoreStages();
    if (m_pMovieDat) {
        m_pMovieDat->DisableFilterStages();
        SetSpeakerMute(FALSE);
        m_pMovieDat->StopAt(m_savedPosition);
        Notify(UWM_DRAW_END_IMAGE);
        // The frame shows again with the new chain.
        RebuildChainAt(m_savedPosition);
    } else {
        SetSpeakerMute(FALSE);
        Notify(UWM_DRAW_END_IMAGE);
    }
    EnableAll(TRUE);
    StoreEditValues();
    Notify(UWM_DVDSTANDARD_OR_NEED_ENC, 1);
    return 0;
}

LRESULT CMovieSettingDialog::OnFilterListChange(WPARAM wParam, LPARAM lParam)
{
    CWaitCursor wait;
    auto* entry = reinterpret_cast<CDigitalFilter*>(lParam);
    if (entry && entry->info && !entry->info->enabled && wParam == 1 && entry->stage) entry->stage->FreeScratch();
    if (m_pMovieDat) {
        int64_t position = 0;
        if (!m_pMovieDat->QueryCurrentPosition(&position)) position = 0;
        RebuildChainAt(position);
    }
    // The vertical-ghost stages' measured tables go into their records, so they are saved.
    if (m_pFilterList) {
        for (CDigitalFilter* e : *m_pFilterList) {
            if (!e || !e->info || !e->stage || !e->info->enabled || e->info->kind != kFilterVerticalGhostCut) continue;
            const uint16_t* values = nullptr;
            int count = 0;
            if (static_cast<CVerticalGhostCutFilter*>(e->stage)->GetColumnGains(&values, &count) != 0 || !values)
                continue;
            count = std::clamp(count, 0, kFilterColumnValues);
            std::memcpy(e->info->columnValues, values, sizeof(uint16_t) * size_t(count));
            e->info->columnCount = count;
        }
    }
    StoreEditValues();
    Notify(UWM_DVDSTANDARD_OR_NEED_ENC, 1);
    if (m_lstFilters.m_hWnd) m_lstFilters.Invalidate();
    return 0;
}

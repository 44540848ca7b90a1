// Trim and chapter editing of the movie edit dialog: chapters added and deleted at the current
// position under the spacing rules, the trim points set at it (chapters that no longer fit are
// removed after a confirmation), the chapter list and marks, the item image taken from the
// current frame, a frame saved as a bitmap file, and the title's source state kept in step.
#include <vector>

#include "app/base/registered_messages.h"
#include "app/dialogs/message_dlg.h"
#include "app/model/titles.h"
#include "app/movie/editor/movie_edit_common.h"
#include "app/movie/editor/movie_edit_dlg.h"
#include "app/movie/editor/movie_item_dlg.h"
#include "app/movie/editor/movie_setting_dlg.h"
#include "app/movie/editor/movietimer.h"
#include "app/movie/timeline/moviedat.h"
#include "app/resources/resource_ids.h"
#include "platform/gui/afx/afxdlgs.h"

#ifndef OFN_NONETWORKBUTTON
#define OFN_NONETWORKBUTTON 0x00020000
#endif

namespace {

using movie_edit::kChapterEndDistance;
using movie_edit::kChapterSpacing;

// Asks with the save dialog (default extension .bmp, overwrite prompt, no read-only box, no
// network button).
BOOL AskFramePath(CWnd* owner, const CString& filter, CString& path) {
    CFileDialog dialog(FALSE, L"bmp", nullptr, OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_NONETWORKBUTTON, filter,
                       owner);
    if (dialog.DoModal() != IDOK) return FALSE;
    path = dialog.GetPathName();
    return TRUE;
}

CMovieEditDialog::FrameFileChooser& Chooser() {
    static CMovieEditDialog::FrameFileChooser chooser = &AskFramePath;
    return chooser;
}

std::vector<CChapterButton*> Chapters(CDVDChapterMenu* title) {
    std::vector<CChapterButton*> out;
    const int count = title ? title->GetChapterCount() : 0;
    for (int i = 0; i < count; ++i)
        if (CChapterButton* c = title->GetChapter(i)) out.push_back(c);
    return out;
}

// The page that holds a chapter (the title for its first page).
CDVDItem* PageOf(CChapterButton* chapter) { return chapter->GetParent(); }

}  // namespace

CMovieEditDialog::FrameFileChooser CMovieEditDialog::SetFrameFileChooser(FrameFileChooser chooser) {
    FrameFileChooser old = Chooser();
    Chooser() = chooser ? chooser : &AskFramePath;
    return old;
}

// ---- Chapters ----

void CMovieEditDialog::SendChapterCaptions() {
    CWnd* editor = EditorWindow();
    const std::vector<CChapterButton*> chapters = Chapters(m_pTitle);
    for (size_t i = 0; i < chapters.size(); ++i) {
        chapters[i]->SetDefaultName(static_cast<int>(i) / kChapterMenuCapacity);
        if (editor && editor->m_hWnd && chapters[i]->GetCaption())
            editor->SendMessage(UWM_CHANGE_ITEM_TEXT, reinterpret_cast<WPARAM>(chapters[i]),
                                reinterpret_cast<LPARAM>(chapters[i]->GetCaption()->m_strText.GetString()));
    }
}

void CMovieEditDialog::RemoveAllChapters() {
    if (!m_pTitle) return;
    CWnd* editor = EditorWindow();
    const std::vector<CChapterButton*> chapters = Chapters(m_pTitle);
    for (auto it = chapters.rbegin(); it != chapters.rend(); ++it)
        if (editor && editor->m_hWnd)
            editor->SendMessage(UWM_DELETE_ITEM_FROM_MENU, reinterpret_cast<WPARAM>(static_cast<CDVDItem*>(m_pTitle)),
                                reinterpret_cast<LPARAM>(*it));
    m_pTitle->SetModified(TRUE);
    m_pTitle->RenumberChapters();
    SendCheckChapterButton();
}

void CMovieEditDialog::AddChapter() {
    if (!m_pTitle || !m_pMovieTimer) return;
    CMovieDat* dat = GetMovieDat();
    CWaitCursor wait;
    WriteCommand(CMD_ADD_CHAPTER);
    const int state = m_pMovieTimer->GetState();
    if (state == CMovieTimer::STATE_PLAYING) {
        m_btnPlay.SetOnState(FALSE);
        m_btnSusp.SetOnState(TRUE);
        KillPlayTimer();
        EnableSettingControls(TRUE);
    }
    int64_t p = 0;
    if (state != CMovieTimer::STATE_STOPPED) {
        m_pMovieTimer->Pause();
        if (ReadPosition(&p)) dat->StopAt(p);
    }

    int64_t in = 0, out = 0;
    dat->GetTrimRange(&in, &out);
    CWnd* editor = EditorWindow();
    const bool positioned = ReadPosition(&p) != FALSE;
    if (positioned) {
        if (m_pTitle->GetChapterCount() >= movie_edit::kMaxChapters) {
            ShowMessageDlgId(31461, MB_OK);
        } else if (p <= in || p >= out) {
            ShowMessageDlgId(31609, MB_OK);
        } else {
            CChapterButton* automatic = nullptr;
            if (m_pTitle->GetChapterCount() == 0) automatic = m_pTitle->AddChapter(in, 0);
            const int k = m_pTitle->FindChapterInsertIndex(p);
            if (k < 0) {
                if (m_pTitle->GetChapterCount() == 1) RemoveAllChapters();
                UINT message = IDS_MEDIT_CHAPTER_SPACING;
                if (p < in + kChapterSpacing)
                    message = 31619;
                else if (p + kChapterEndDistance > out)
                    message = IDS_MEDIT_CHAPTER_NEAR_END;
                ShowMessageDlgId(message, MB_OK);
            } else if (CChapterButton* chapter = m_pTitle->AddChapter(p, k)) {
                auto add = [&](CChapterButton* c) {
                    if (editor && editor->m_hWnd)
                        editor->SendMessage(UWM_ADD_ITEM_TO_MENU,
                                            reinterpret_cast<WPARAM>(static_cast<CDVDItem*>(m_pTitle)),
                                            reinterpret_cast<LPARAM>(c));
                };
                if (automatic) add(automatic);
                add(chapter);
                const std::vector<CChapterButton*> chapters = Chapters(m_pTitle);
                for (size_t i = 1; i < chapters.size(); ++i) {
                    chapters[i]->SetDefaultName(static_cast<int>(i) / kChapterMenuCapacity);
                    if (editor && editor->m_hWnd && chapters[i]->GetCaption())
                        editor->SendMessage(UWM_CHANGE_ITEM_TEXT, reinterpret_cast<WPARAM>(chapters[i]),
                                            reinterpret_cast<LPARAM>(chapters[i]->GetCaption()->m_strText.GetString()));
                }
                m_pTitle->SetModified(TRUE);
            } else {
                ShowMessageDlgId(31625, MB_OK);
                if (automatic && m_pTitle->GetChapterCount() == 1)
                    if (auto* page = dynamic_cast<CDVDMenu*>(PageOf(automatic))) page->RemoveButton(automatic);
            }
            m_pTitle->RenumberChapters();
            SendCheckChapterButton();
        }
    }
    RedrawWindow();
    RefreshChapterList();
    InvalidateTimeCode();
    if (CDVDItemManager* manager = CDVDItemManager::GetInstance()) manager->RecalcTotalSize();
}

void CMovieEditDialog::DeleteChapter() {
    if (!m_pTitle || !m_pMovieTimer) return;
    CWaitCursor wait;
    WriteCommand(CMD_DELETE_CHAPTER);
    if (m_chapterList.GetItemCount() <= 1) return;
    int64_t p = 0;
    if (ReadPosition(&p)) {
        std::vector<CChapterButton*> chapters = Chapters(m_pTitle);
        if (!chapters.empty() && chapters[0]->m_chapterTime == p) {
            ShowMessageDlgId(31620, MB_OK);
            return;
        }
        for (size_t j = 1; j < chapters.size(); ++j) {
            if (chapters[j]->m_chapterTime != p) continue;
            CString format, text;
            format.LoadString(31456);
            text.Format(format.GetString(), static_cast<int>(j) + 1);
            if (ShowMessageDlg(text, MB_OKCANCEL) != IDOK) return;
            m_chapterList.DeleteItem(static_cast<int>(j));
            if (chapters.size() == 2) {
                RemoveAllChapters();
            } else {
                if (CWnd* editor = EditorWindow(); editor && editor->m_hWnd)
                    editor->SendMessage(UWM_DELETE_ITEM_FROM_MENU, reinterpret_cast<WPARAM>(PageOf(chapters[j])),
                                        reinterpret_cast<LPARAM>(chapters[j]));
                m_pTitle->SetModified(TRUE);
            }
            m_pTitle->UpdateTitleKind();
            break;
        }
        if (m_chapterList.GetItemCount() > 1) {
            SendChapterCaptions();
            SendMessage(UWM_CHAPTER_LIST_PREVIEW, 0, 0);
        } else if (m_chapterList.GetItemCount() != m_pTitle->GetChapterCount()) {
            // The last two went together: the list keeps no row of a removed chapter.
            RefreshChapterList();
        }
    }
    SendCheckChapterButton();
    InvalidateMarks();
    RedrawWindow();
    m_chapterList.Invalidate();
    for (CTransparentStatic& label : m_stcValue) label.Invalidate();
}

void CMovieEditDialog::SeekToSelectedChapter() {
    if (!m_pTitle || !m_pMovieTimer) return;
    CWaitCursor wait;
    int row = m_chapterList.GetNextItem(-1, LVNI_SELECTED);
    if (row < 0) row = 0;
    CChapterButton* chapter = m_pTitle->GetChapter(row);
    if (!chapter) return;
    m_pMovieTimer->SeekTo(chapter->m_chapterTime);
    m_slider.SetPos(PosToSlider(chapter->m_chapterTime));
    SetDisplayTime(chapter->m_chapterTime);
    OnGraphPreview(0, 0);
    if (m_pMovieTimer->GetState() == CMovieTimer::STATE_PLAYING)
        if (CMovieDat* dat = GetMovieDat()) dat->Run();
}

void CMovieEditDialog::OnChapterListClick(NMHDR*, LRESULT* result) {
    SeekToSelectedChapter();
    *result = 0;
}

void CMovieEditDialog::RefreshChapterList() {
    if (!m_chapterList.m_hWnd) return;
    m_chapterList.DeleteAllItems();
    int64_t frame = 0;
    ReadFrameDuration(&frame);
    const std::vector<CChapterButton*> chapters = Chapters(m_pTitle);
    for (size_t i = 0; i < chapters.size(); ++i) {
        const int row = static_cast<int>(i);
        CString number;
        number.Format(L"%d", row + 1);
        m_chapterList.InsertItem(row, number);
        CString caption = chapters[i]->GetCaption() ? chapters[i]->GetCaption()->m_strText : CString();
        const int lineEnd = caption.Find(L"\r\n");
        if (lineEnd >= 0) caption = caption.Left(lineEnd);
        m_chapterList.SetItemText(row, 1, caption);
        m_chapterList.SetItemText(row, 2, TimeText(chapters[i]->m_chapterTime, frame));
    }
    if (!chapters.empty()) {
        m_chapterList.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }
    m_chapterList.SetExtendedStyle(m_chapterList.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
}

// ---- Chapter marks ----

void CMovieEditDialog::DrawChapterMarks(CDC* dc) {
    const std::vector<CChapterButton*> chapters = Chapters(m_pTitle);
    if (chapters.size() < 2 || !m_slider.m_hWnd) return;
    CRect slider;
    m_slider.GetWindowRect(&slider);
    ScreenToClient(&slider);
    slider.InflateRect(2, 2);
    CRect channel, thumb;
    m_slider.SendMessage(TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(static_cast<RECT*>(&channel)));
    m_slider.SendMessage(TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(static_cast<RECT*>(&thumb)));
    CBitmap mark;
    if (!mark.LoadBitmap(IDB_MEDIT_CHAPTER_MARK)) return;
    const int max = m_slider.GetRangeMax();
    for (size_t i = 1; i < chapters.size(); ++i) {
        const int x = ChapterMarkX(PosToSlider(chapters[i]->m_chapterTime), max, channel.left, channel.Width(),
                                   thumb.Width(), slider.left);
        CMenwrDrawTools().DrawBitmap(dc, static_cast<HBITMAP>(mark.GetSafeHandle()), x, slider.bottom);
    }
}

void CMovieEditDialog::InvalidateMarks() {
    if (!m_slider.m_hWnd) return;
    CRect slider;
    m_slider.GetWindowRect(&slider);
    ScreenToClient(&slider);
    CRect band(slider.left - 10, slider.bottom, slider.right + 10, slider.bottom + 20);
    InvalidateRect(&band, TRUE);
}

// ---- Trim ----

BOOL CMovieEditDialog::HasTrimConflict(int64_t in, int64_t out) {
    const std::vector<CChapterButton*> chapters = Chapters(m_pTitle);
    for (size_t i = 1; i < chapters.size(); ++i) {
        const int64_t t = chapters[i]->m_chapterTime;
        if (t <= in + kChapterSpacing || t >= out - kChapterSpacing) return TRUE;
    }
    return FALSE;
}

void CMovieEditDialog::FitChaptersToRange(int64_t in, int64_t out) {
    if (!m_pTitle) return;
    CWnd* editor = EditorWindow();
    std::vector<CChapterButton*> chapters = Chapters(m_pTitle);
    for (size_t i = 1; i < chapters.size(); ++i) {
        const int64_t t = chapters[i]->m_chapterTime;
        if ((t <= in || t > out) && editor && editor->m_hWnd)
            editor->SendMessage(UWM_DELETE_ITEM_FROM_MENU, reinterpret_cast<WPARAM>(PageOf(chapters[i])),
                                reinterpret_cast<LPARAM>(chapters[i]));
    }
    if (CChapterButton* first = m_pTitle->GetChapter(0); first && first->m_chapterTime != in)
        first->SetChapterTime(in);
    if (m_pTitle->GetChapterCount() == 1) RemoveAllChapters();
    InvalidateMarks();
    m_pTitle->UpdateTitleKind();
}

void CMovieEditDialog::KeepFadesInProject() {
    CMovieDat* dat = GetMovieDat();
    if (!m_pTitle || !dat) return;
    MovieEditValues& edit = m_pTitle->GetFirstPage()->m_edit;
    edit.fadeIn = dat->m_bFadeIn;
    edit.fadeOut = dat->m_bFadeOut;
    edit.transition = dat->m_nTransition;
}

// The new range reaches the movie edit data and the project's record of the title.
static void StoreTrimRange(CDVDChapterMenu* title, CMovieDat* dat, int64_t in, int64_t out) {
    dat->SetTitleTrimRange(title, in, out);
}

void CMovieEditDialog::SetTrimStart() {
    CMovieDat* dat = GetMovieDat();
    if (!m_pTitle || !m_pMovieTimer || !dat) return;
    int64_t in = 0, out = 0, p = 0;
    if (!dat->GetTrimRange(&in, &out) || !ReadPosition(&p)) return;
    if (p >= out) return;
    if (HasTrimConflict(p, out)) {
        const int answer = ShowMessageDlgId(IDS_MEDIT_TRIM_CONFLICT, MB_YESNO);
        if (answer != IDYES && answer != IDOK) return;
        FitChaptersToRange(p, out);
        m_pTitle->RenumberChapters();
        InvalidateMarks();
        SendChapterCaptions();
        RefreshChapterList();
        RedrawWindow();
    } else if (CChapterButton* first = m_pTitle->GetChapter(0); first && first->m_chapterTime != p) {
        first->SetChapterTime(p);
        RefreshChapterList();
    }
    StoreTrimRange(m_pTitle, dat, p, out);
    WriteCommand(CMD_TRIM_START);
    if (m_pSettingDialog && m_pSettingDialog->m_hWnd) {
        m_pSettingDialog->UpdateFadeButtons();
    } else if (!movie_edit::FadesAllowed(out - p)) {
        dat->m_bFadeIn = dat->m_bFadeOut = 0;
    }
    KeepFadesInProject();
    SendCheckChapterButton();
    // The first chapter's picture follows the new start when it has no file of its own.
    if (CChapterButton* first = m_pTitle->GetChapter(0)) {
        if (first->m_strThumbnailPath.IsEmpty() && m_pTitle->UpdateThumbnailFile(1))
            first->LoadPictureOnly(m_pTitle->GetFirstPage()->m_strThumbnailFile);
    } else {
        m_pTitle->UpdateThumbnailFile(1);
    }
    if (m_pMovieTimer->GetState() == CMovieTimer::STATE_PLAYING) dat->Run();
    RefreshTrimDisplay(TRUE);
    if (dat->m_bFadeIn || dat->m_bFadeOut) RebuildPreview();
    m_pTitle->SetModified(TRUE);
}

void CMovieEditDialog::SetTrimEnd() {
    CMovieDat* dat = GetMovieDat();
    if (!m_pTitle || !m_pMovieTimer || !dat) return;
    int64_t in = 0, out = 0, p = 0, duration = 0;
    if (!dat->GetTrimRange(&in, &out) || !ReadPosition(&p)) return;
    if (p <= in) return;
    if (HasTrimConflict(in, p)) {
        const int answer = ShowMessageDlgId(IDS_MEDIT_TRIM_CONFLICT, MB_YESNO);
        if (answer != IDYES && answer != IDOK) return;
        FitChaptersToRange(in, p);
        m_pTitle->RenumberChapters();
        InvalidateMarks();
        SendChapterCaptions();
        RefreshChapterList();
        RedrawWindow();
    }
    const bool atEnd = m_slider.GetPos() == m_slider.GetRangeMax() && dat->GetDuration(&duration);
    StoreTrimRange(m_pTitle, dat, in, atEnd ? duration : p);
    WriteCommand(CMD_TRIM_END);
    if (m_pSettingDialog && m_pSettingDialog->m_hWnd) {
        m_pSettingDialog->UpdateFadeButtons();
    } else if (!movie_edit::FadesAllowed(p - in)) {
        dat->m_bFadeIn = dat->m_bFadeOut = 0;
    }
    KeepFadesInProject();
    SendCheckChapterButton();
    RefreshTrimDisplay(TRUE);
    if (dat->m_bFadeIn || dat->m_bFadeOut) RebuildPreview();
    m_pTitle->SetModified(TRUE);
}

void CMovieEditDialog::RefreshTrimDisplay(BOOL recalc) {
    CMovieDat* dat = GetMovieDat();
    int64_t in = 0, out = 0;
    if (!dat || !dat->GetTrimRange(&in, &out)) return;
    const int max = m_slider.GetRangeMax();
    auto limit = [max](int v) { return v < 0 ? 0 : (v > max ? max : v); };
    const int b = limit(PosToSlider(in));
    int c = limit(PosToSlider(out));
    if (in != out && b == c && c != max) ++c;
    m_slider.SetSelection(b, c);
    m_slider.Invalidate();
    int64_t frame = 0;
    ReadFrameDuration(&frame);
    const int64_t points[2] = {in, out};
    for (int i = 0; i < 2; ++i) {
        CTransparentStatic& label = m_stcValue[2 + i];
        label.ShowWindow(SW_HIDE);
        label.SetWindowText(TimeText(points[i], frame));
        label.ShowWindow(SW_SHOW);
    }
    RefreshSourceState(recalc);
    m_chapterList.Invalidate();
    for (CTransparentStatic& label : m_stcValue) label.Invalidate();
}

void CMovieEditDialog::RefreshSourceState(BOOL recalc) {
    if (!m_pTitle) return;
    CDVDChapterMenu* first = m_pTitle->GetFirstPage();
    first->UpdateSourceState();
    const TitleStreamState& s = first->m_streams;
    if (m_pItemDialog && m_pItemDialog->m_hWnd) {
        m_pItemDialog->EnableCompliantLabel(s.videoCompliant != 0 && s.videoNeedsEncode == 0);
        m_pItemDialog->EnableReencodeLabel(s.videoNeedsEncode != 0);
    }
    if (!first->m_bAudioFit && first->m_bOwnAudio && !first->GetMusicFilePath().IsEmpty()) {
        const MovieEditValues& e = first->m_edit;
        if (e.inPoint > 0 || e.outPoint - e.inPoint < first->m_music.GetDuration()) first->m_bAudioFit = 1;
    }
    if (recalc)
        if (CDVDItemManager* manager = CDVDItemManager::GetInstance()) manager->RecalcTotalSize();
}

// ---- Item image and frames ----

int CMovieEditDialog::TakeItemImage() {
    if (!m_pTitle || !m_pMovieTimer) return 0;
    WriteCommand(CMD_SNAPSHOT);
    m_pTitle->SetModified(TRUE);
    if (m_pMovieTimer->GetState() == CMovieTimer::STATE_PLAYING) {
        m_btnPlay.SetOnState(FALSE);
        m_btnSusp.SetOnState(TRUE);
    }
    return m_pMovieTimer->TakeSnapshot();
}

LRESULT CMovieEditDialog::OnPosterFrame(WPARAM, LPARAM) {
    if (!m_pTitle || !m_pMovieTimer) return 0;
    CWaitCursor wait;
    m_strItemImagePath = m_pMovieTimer->GetSnapshotPath();
    m_pTitle->AddWorkFile(m_strItemImagePath);
    m_pTitle->m_itemImageTime = m_pMovieTimer->m_posterPosition;
    m_pTitle->SetThumbnailSource(m_strItemImagePath);
    m_pTitle->ReloadThumbnail();
    if (m_pItemDialog && m_pItemDialog->m_hWnd) m_pItemDialog->SetPictureFile(m_strItemImagePath);
    OnGraphPreview(0, 0);
    return 0;
}

void CMovieEditDialog::SaveCurrentFrame() {
    CMovieDat* dat = GetMovieDat();
    if (!dat || PlayState() == CMovieTimer::STATE_PLAYING) return;
    CString filter, path;
    filter.LoadString(IDS_MEDIT_BMP_FILTER);
    if (!Chooser()(this, filter, path) || path.IsEmpty()) return;
    SIZE size{};
    if (!dat->GetOutputSize(&size)) return;
    dat->SetBufferSamples(TRUE);
    dat->SaveFrameBitmap24(path, size.cx, size.cy);
    dat->SetBufferSamples(FALSE);
}

int CMovieEditDialog::ApplyTrimRange(DWORD fromLow, DWORD, DWORD toLow, DWORD) {
    if (!m_pMovieTimer) return 0;
    m_bSuppressBaseScroll = TRUE;
    m_slider.SetPos(static_cast<int>(fromLow));
    OnHScroll(SB_ENDSCROLL, 0, reinterpret_cast<CScrollBar*>(&m_slider));
    m_bSuppressBaseScroll = FALSE;
    const int result = TakeItemImage();
    SetTrimStart();
    m_bSuppressBaseScroll = TRUE;
    m_slider.SetPos(static_cast<int>(toLow));
    OnHScroll(SB_ENDSCROLL, 0, reinterpret_cast<CScrollBar*>(&m_slider));
    m_bSuppressBaseScroll = FALSE;
    SetTrimEnd();
    return result;
}

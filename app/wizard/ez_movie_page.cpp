#include "app/wizard/ez_movie_page.h"

#include <algorithm>

#include "app/dialogs/file_dialog_ex.h"
#include "app/dialogs/message_dlg.h"
#include "app/dialogs/progress_dlg.h"
#include "app/model/chapter_menu.h"
#include "app/model/template_manager.h"
#include "app/model/titles.h"
#include "app/base/registered_messages.h"
#include "app/movie/editor/movietimer.h"
#include "app/movie/timeline/moviedat.h"
#include "app/ui/digit_display.h"
#include "app/resources/wizard_ids.h"
#include "app/wizard/ez_file_choice.h"
#include "platform/gui/user/accessible.h"
#include "platform/kernel/fileapi.h"
#include "platform/kernel/path.h"

namespace {

// The read-outs are drawn with the page's background (its erase), so a changed time is shown
// by erasing their rectangles again: current position, duration, trim start, trim end.
void InvalidateReadouts(CWnd* page)
{
    static const RECT kReadouts[] = {{565, 235, 700, 255}, {605, 347, 740, 367}, {605, 381, 740, 401}, {605, 415, 740, 435}};
    for (const RECT& r : kReadouts) page->InvalidateRect(&r, TRUE);
}

CString LoadText(UINT id)
{
    CString text;
    if (!text.LoadString(id)) text.Empty();
    return text;
}

CString FormatText(UINT id, int value)
{
    CString text;
    text.Format(LoadText(id).GetString(), value);
    return text;
}

// The size of a file on disk; 0 when it cannot be found.
LONGLONG FileSizeOf(const CString& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(path.GetString(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<LONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// The size column's text: the file's size in whole megabytes, rounded up, so a file below a
// megabyte does not read as empty.
CString SizeText(LONGLONG bytes)
{
    constexpr LONGLONG kMegabyte = 1024 * 1024;
    CString text;
    text.Format(L"%dMB", static_cast<int>((bytes + kMegabyte - 1) / kMegabyte));
    return text;
}

// Gives a title the page's range as leaving the page gives it (the title's edit and its
// movie), re-runs the title's encoding decisions, and answers whether building the disc
// re-encodes its video: the row shows exactly what the build will do.
BOOL ApplyRange(CDVDChapterMenu* title, LONGLONG start, LONGLONG end)
{
    title->m_edit.inPoint = start;
    title->m_edit.outPoint = end;
    if (CMovieDat* dat = MovieDatOf(title)) dat->SetTrimRangeRaw(start, end);
    title->UpdateSourceState();
    return title->ReencodesVideo();
}

// The faces of the preview panel's playback and trim buttons (normal, on, pushed, focus,
// disabled, hover) and their masks (the faces' rounded outline), the program's player faces;
// in the order of the buttons.
struct PreviewFace {
    UINT bitmaps[6];
    UINT mask;
    UINT tip;
};
const PreviewFace kPreviewFaces[7] = {
    {{15865, 15867, 15867, 0, 15866, 15868}, 15869, IDS_EZM_TIP_PLAY},
    {{15877, 0, 15875, 0, 15866, 15876}, 15869, IDS_EZM_TIP_STOP},
    {{15870, 15872, 15872, 0, 15871, 15873}, 15869, IDS_EZM_TIP_PAUSE},
    {{15882, 0, 15884, 0, 15866, 15885}, 15869, IDS_EZM_TIP_STEP_BACK},
    {{15878, 0, 15880, 0, 15866, 15881}, 15869, IDS_EZM_TIP_STEP_FORWARD},
    {{15886, 0, 15888, 0, 15887, 15889}, 15869, IDS_EZM_TIP_TRIM_START},
    {{15893, 0, 15891, 0, 15890, 15892}, 28270, IDS_EZM_TIP_TRIM_END},
};


}  // namespace

CEZWizardMovie::FileChooser CEZWizardMovie::s_fileChooser = nullptr;

CEZWizardMovie::FileChooser CEZWizardMovie::SetFileChooser(FileChooser chooser)
{
    FileChooser previous = s_fileChooser;
    s_fileChooser = chooser;
    return previous;
}

BEGIN_MESSAGE_MAP(CEZWizardMovie, CEZWizardSheet)
    ON_BN_CLICKED(IDC_EZM_ADD, &CEZWizardMovie::OnAdd)
    ON_BN_CLICKED(IDC_EZM_REMOVE, &CEZWizardMovie::OnRemove)
    ON_BN_CLICKED(IDC_EZM_UP, &CEZWizardMovie::OnUp)
    ON_BN_CLICKED(IDC_EZM_DOWN, &CEZWizardMovie::OnDown)
    ON_CBN_SELCHANGE(IDC_EZM_DISC_SIZE, &CEZWizardMovie::OnDiscSizeChanged)
    ON_NOTIFY(NM_DBLCLK, IDC_EZM_LIST, &CEZWizardMovie::OnListDoubleClick)
    ON_BN_CLICKED(IDC_EZM_PLAY, &CEZWizardMovie::OnPlay)
    ON_BN_CLICKED(IDC_EZM_STOP, &CEZWizardMovie::OnStop)
    ON_BN_CLICKED(IDC_EZM_PAUSE, &CEZWizardMovie::OnPause)
    ON_BN_CLICKED(IDC_EZM_STEP_BACK, &CEZWizardMovie::OnStepBack)
    ON_BN_CLICKED(IDC_EZM_STEP_FORWARD, &CEZWizardMovie::OnStepForward)
    ON_BN_CLICKED(IDC_EZM_TRIM_START, &CEZWizardMovie::OnTrimStart)
    ON_BN_CLICKED(IDC_EZM_TRIM_END, &CEZWizardMovie::OnTrimEnd)
    ON_BN_CLICKED(IDC_EZM_THUMBNAIL, &CEZWizardMovie::OnThumbnail)
    ON_BN_CLICKED(IDC_EZM_EXTENDED, &CEZWizardMovie::OnExtended)
    ON_WM_HSCROLL()
    ON_REGISTERED_MESSAGE(UWM_MOVIE_FILTER_GRAPH_NOTIFY, &CEZWizardMovie::OnGraphNotify)
    ON_REGISTERED_MESSAGE(UWM_MOVIE_FILTER_GRAPH_PREVIEW, &CEZWizardMovie::OnGraphPreview)
    ON_REGISTERED_MESSAGE(UWM_MOVIE_EDIT_END_MESSAGE, &CEZWizardMovie::OnEditEnd)
    ON_REGISTERED_MESSAGE(UWM_DELETE_MOVIE, &CEZWizardMovie::OnDeleteMovie)
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CEZWizardMovie::CEZWizardMovie() : CEZWizardSheet(IDD_EZ_MOVIE, nullptr)
{
    m_strTitle = LoadText(IDS_EZM_TITLE);
    m_strGuide = LoadText(IDS_EZM_GUIDE);
}

CEZWizardMovie::~CEZWizardMovie()
{
    DestroyTimer();
    if (m_hWnd) DestroyWindow();
    delete m_pPreviewTitle;
    m_pPreviewTitle = nullptr;
    delete m_pPreviewDat;
    m_pPreviewDat = nullptr;
}

BOOL CEZWizardMovie::CreatePage(CEZWizardBaseDlg* frame)
{
    m_pFrame = frame;
    return CDialog::Create(IDD_EZ_MOVIE, frame);
}

void CEZWizardMovie::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_EZM_LIST, m_movieList);
    DDX_Control(pDX, IDC_EZM_DISC_SIZE, m_cmbDiscSize);
    DDX_Control(pDX, IDC_EZM_ADD, m_btnAdd);
    DDX_Control(pDX, IDC_EZM_REMOVE, m_btnRemove);
    DDX_Control(pDX, IDC_EZM_UP, m_btnUp);
    DDX_Control(pDX, IDC_EZM_DOWN, m_btnDown);
    DDX_Control(pDX, IDC_EZM_USAGE, m_stcUsage);
    DDX_Control(pDX, IDC_EZM_SLIDER, m_slider);
    DDX_Control(pDX, IDC_EZM_VIDEO, m_videoArea);
    for (int i = 0; i < 7; ++i) DDX_Control(pDX, IDC_EZM_PLAY + i, m_btnPreview[i]);
    DDX_Control(pDX, IDC_EZM_THUMBNAIL, m_btnThumbnail);
    DDX_Control(pDX, IDC_EZM_EXTENDED, m_btnExtended);
    for (int i = 0; i < 3; ++i) DDX_Control(pDX, IDC_EZM_LABEL_DURATION + i, m_stcTimeLabel[i]);
}

BOOL CEZWizardMovie::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_pItemManager = CDVDItemManager::GetInstance();
    m_nUsageRatio = 0;
    m_movieList.MoveWindow(30, 60, 680, 385);
    m_cmbDiscSize.MoveWindow(38, 450, 188, 20);
    // The page draws its headings: the list and the disc choice are named for a screen reader.
    plat::gui::SetWindowAccessibleName(m_movieList.m_hWnd, L"動画ファイル");
    plat::gui::SetWindowAccessibleName(m_cmbDiscSize.m_hWnd, L"メディア");
    m_stcUsage.MoveWindow(254, 450, 76, 20);
    m_btnAdd.MoveWindow(715, 69, 60, 40);
    m_btnRemove.MoveWindow(715, 114, 60, 40);
    m_btnUp.MoveWindow(715, 355, 60, 40);
    m_btnDown.MoveWindow(715, 400, 60, 40);
    for (UINT id : {IDS_EZM_DISC_85, IDS_EZM_DISC_47, IDS_EZM_DISC_CD700, IDS_EZM_DISC_CD650})
        m_cmbDiscSize.AddString(LoadText(id));
    m_cmbDiscSize.SetCurSel(1);
    m_stcUsage.SetWindowText(LoadText(IDS_EZM_USAGE_LABEL));
    // The preview panel, hidden until the extended view is turned on.
    m_videoArea.MoveWindow(522, 68, 212, 159);
    m_slider.MoveWindow(512, 260, 232, 24);
    for (int i = 0; i < 7; ++i) {
        const PreviewFace& face = kPreviewFaces[i];
        m_btnPreview[i].LoadBitmaps(face.bitmaps[0], face.bitmaps[1], face.bitmaps[2], face.bitmaps[3],
                                    face.bitmaps[4], face.bitmaps[5]);
        m_btnPreview[i].SetMaskBitmap(face.mask);
        m_btnPreview[i].MoveWindow(512 + i * 33, 292, 33, 27);
    }
    m_btnThumbnail.MoveWindow(508, 232, 54, 22);
    m_btnExtended.MoveWindow(715, 250, 50, 30);
    for (int i = 0; i < 3; ++i) m_stcTimeLabel[i].MoveWindow(512, 347 + i * 34, 90, 20);
    if (CFont* font = GetFont()) {
        LOGFONTW small{};
        font->GetLogFont(&small);
        small.lfHeight = 10;
        m_fontLabels.CreateFontIndirect(&small);
        for (CStatic& label : m_stcTimeLabel) label.SetFont(&m_fontLabels);
        // The thumbnail button's caption in the same small font, so that it fits beside the
        // current-time read-out.
        m_btnThumbnail.SetFont(&m_fontLabels);
    }
    EnablePreview(FALSE);
    ShowPreviewPanel(FALSE);

    const struct {
        UINT text;
        int width;
    } columns[] = {{IDS_EZM_COL_FILE, 200}, {IDS_EZM_COL_REENCODE, 100}, {IDS_EZM_COL_SIZE, 100}, {IDS_EZM_COL_PLACE, 273}};
    for (int i = 0; i < 4; ++i) m_movieList.InsertColumn(i, LoadText(columns[i].text), LVCFMT_LEFT, columns[i].width);
    m_movieList.SetExtendedStyle(m_movieList.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    m_movieList.RegisterDropTargets(this);

    if (m_tooltip.Create(this)) {
        m_tooltip.AddTool(&m_btnAdd, LoadText(IDS_EZM_TIP_ADD));
        m_tooltip.AddTool(&m_btnRemove, LoadText(IDS_EZM_TIP_REMOVE));
        m_tooltip.AddTool(&m_btnUp, LoadText(IDS_EZM_TIP_UP));
        m_tooltip.AddTool(&m_btnDown, LoadText(IDS_EZM_TIP_DOWN));
        m_tooltip.AddTool(&m_btnExtended, LoadText(IDS_EZM_TIP_EXTENDED));
        for (int i = 0; i < 7; ++i) m_tooltip.AddTool(&m_btnPreview[i], LoadText(kPreviewFaces[i].tip));
        m_tooltip.AddTool(&m_btnThumbnail, LoadText(IDS_EZM_TIP_THUMBNAIL));
    }
    return TRUE;
}

BOOL CEZWizardMovie::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg->message == WM_KEYDOWN) {
        if (pMsg->wParam == VK_DELETE) RemoveSelectedMovie();
        if (pMsg->wParam == VK_DELETE || pMsg->wParam == VK_RETURN || pMsg->wParam == VK_ESCAPE ||
            pMsg->wParam == VK_SPACE)
            return TRUE;
    }
    if (m_tooltip.m_hWnd) m_tooltip.RelayEvent(pMsg);
    return CEZWizardSheet::PreTranslateMessage(pMsg);
}

// ---- Page protocol -----------------------------------------------------------------------------

BOOL CEZWizardMovie::ShowPage(int direction)
{
    if (m_pFrame) m_pFrame->ClearRootMenu();
    return CEZWizardSheet::ShowPage(direction);
}

BOOL CEZWizardMovie::HidePage(int direction)
{
    if (direction == PAGEDIR_BACK) return CEZWizardSheet::HidePage(direction);
    if (!CommitMovies()) {
        // Rows whose files could not become titles have shown their own messages; an empty
        // list gets this one.
        if (m_movieList.GetItemCount() == 0) ShowMessageDlg(LoadText(IDS_EZM_EMPTY), MB_OK);
        return FALSE;
    }
    CEZWizardSheet::HidePage(direction);
    if (m_pFrame) m_pFrame->m_bContentCommitted = 1;
    return TRUE;
}

// ---- The list ----------------------------------------------------------------------------------

EZMovieEntry* CEZWizardMovie::GetEntry(int row) const
{
    if (!m_movieList.m_hWnd || row < 0 || row >= m_movieList.GetItemCount()) return nullptr;
    return dynamic_cast<EZMovieEntry*>(reinterpret_cast<EZMovieRecord*>(m_movieList.GetItemData(row)));
}

CString CEZWizardMovie::BuildFileFilter()
{
    CString patterns;
    for (const wchar_t* extension : MovieDialogExtensions()) patterns += CString(L"*") + extension + L"; ";
    patterns = patterns.Left(patterns.GetLength() - 2);
    const CString argument = L"(" + patterns + L")|" + patterns + L"|";
    CString filter;
    filter.Format(LoadText(IDS_EZM_FILTER).GetString(), argument.GetString());
    return filter;
}

void CEZWizardMovie::AddMovieFiles()
{
    if (m_movieList.GetItemCount() >= kMaxMovies) {
        ShowMessageDlg(FormatText(IDS_EZ_TITLE_LIMIT, kMaxMovies), MB_OK);
        return;
    }
    std::vector<CString> paths;
    FileChooser chooser = s_fileChooser ? s_fileChooser : &ezfiles::ChooseFiles;
    if (chooser(this, BuildFileFilter(), paths)) {
        m_pProgress = new CProgressDlg(this);
        if (m_pProgress->Create(this, FALSE)) m_pProgress->ShowWindow(SW_SHOW);
        const int total = static_cast<int>(paths.size());
        int count = 0;
        for (const CString& path : paths) {
            m_pProgress->SetCaption(LoadText(IDS_EZM_GETTING_INFO), TRUE);
            ++count;
            m_pProgress->SetPos(static_cast<int>(static_cast<double>(count) / total * 100));
            AddMovieFile(path);
        }
        if (m_pProgress->m_hWnd) {
            m_pProgress->ShowWindow(SW_HIDE);
            m_pProgress->DestroyWindow();
        }
        delete m_pProgress;
        m_pProgress = nullptr;
    }
    UpdateUsage();
}

BOOL CEZWizardMovie::AddMovieFile(CString path)
{
    if (!OpenPreviewTitle(path)) {
        // A file the page cannot read is told, as the editor tells it, and named, since several
        // may be added at once; the rows and the preview of the movie shown stay as they were.
        ShowMessageDlg(LoadText(IDS_EZ_INVALID_FILE) + L"\n" + plat::DisplayPath(path.GetString()).c_str(), MB_OK);
        return FALSE;
    }
    auto* entry = new EZMovieEntry;
    m_pCurrentEntry = entry;
    entry->strPath = path;
    entry->llFileSize = FileSizeOf(path);
    int64_t in = 0, out = 0;
    m_pPreviewDat->GetTrimRange(&in, &out);
    entry->llTrimStart = in;
    entry->llTrimEnd = out;
    entry->bNeedsConversion = ApplyRange(m_pPreviewTitle, in, out) ? 1 : 0;
    entry->llEstimatedSize = m_pPreviewTitle->GetEstimatedSize();

    const int mark = m_movieList.m_nInsertIndex;
    const int row = m_movieList.InsertItem(mark >= 0 ? mark : 0, ezfiles::FileNameOf(path));
    m_movieList.SetItemText(row, 1, entry->bNeedsConversion ? L"あり" : L"なし");
    m_movieList.SetItemText(row, 2, SizeText(entry->llFileSize));
    m_movieList.SetItemText(row, 3, plat::DisplayPath(path.GetString()).c_str());
    m_movieList.SetItemData(row, reinterpret_cast<DWORD_PTR>(static_cast<EZMovieRecord*>(entry)));
    EnablePreview(StartPreview());
    return TRUE;
}

void CEZWizardMovie::RemoveSelectedMovie()
{
    StopPreview();
    const int row = m_movieList.GetNextItem(-1, LVNI_SELECTED);
    if (row < 0) return;
    if (GetEntry(row) == m_pCurrentEntry) {
        ClosePreview();
        m_pCurrentEntry = nullptr;
    }
    m_movieList.DeleteItem(row);
    if (row < m_movieList.GetItemCount())
        m_movieList.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    UpdateUsage();
}

void CEZWizardMovie::MoveSelected(int step)
{
    const int row = m_movieList.GetNextItem(-1, LVNI_SELECTED);
    if (row < 0) return;
    const int moved = m_movieList.MoveItem(row, step < 0);
    m_movieList.SelectOnly(moved);
    m_movieList.SetItemState(moved, LVIS_FOCUSED, LVIS_FOCUSED);
    m_movieList.EnsureVisible(moved, FALSE);
}

int CEZWizardMovie::UsagePercent(LONGLONG bytes, double capacityMB)
{
    const LONGLONG megabytes = bytes / 1024 / 1024;
    return static_cast<int>(static_cast<double>(megabytes) * 100 / capacityMB);
}

void CEZWizardMovie::UpdateUsage()
{
    LONGLONG sum = 0;
    for (int row = 0; row < m_movieList.GetItemCount(); ++row)
        if (EZMovieEntry* entry = GetEntry(row)) sum += entry->llEstimatedSize;
    int selected = m_cmbDiscSize.m_hWnd ? m_cmbDiscSize.GetCurSel() : 1;
    if (selected < 0 || selected > 3) selected = 1;
    SetUsageRatio(UsagePercent(sum, kCapacityMB[selected]), IDC_EZM_USAGE);
    CRect gauge(kGaugeRect);
    InvalidateRect(&gauge, TRUE);
    Invalidate();
}

void CEZWizardMovie::OnListDoubleClick(NMHDR*, LRESULT* result)
{
    *result = 0;
    if (EZMovieEntry* entry = GetEntry(m_movieList.GetNextItem(-1, LVNI_SELECTED))) PreviewEntry(entry);
}

void CEZWizardMovie::PreviewEntry(EZMovieEntry* entry)
{
    m_pCurrentEntry = entry;
    BOOL opened = entry && OpenPreviewTitle(entry->strPath);
    if (opened) {
        m_llTrimStart = entry->llTrimStart;
        m_llTrimEnd = entry->llTrimEnd;
        m_pPreviewDat->SetTrimRangeRaw(entry->llTrimStart, entry->llTrimEnd);
        opened = StartPreview();
    }
    EnablePreview(opened);
}

// ---- Preview title -----------------------------------------------------------------------------

BOOL CEZWizardMovie::OpenPreviewTitle(const CString& path)
{
    auto* title = new CDVDChapterMenu(path.GetString());
    // The title's source opens when the file is found with a video stream of a known length.
    if (!title->m_edit.accepted || title->m_edit.duration <= 0) {
        delete title;
        return FALSE;
    }
    auto* movie = new CMovieDat;
    movie->SetSourceFile(path.GetString());
    if (movie->m_duration <= 0) {
        delete movie;
        delete title;
        return FALSE;
    }
    title->CheckStreams();
    title->m_pMovieDat = movie;
    DestroyTimer();
    delete m_pPreviewTitle;
    delete m_pPreviewDat;
    m_pPreviewTitle = title;
    m_pPreviewDat = movie;
    return TRUE;
}

void CEZWizardMovie::DestroyTimer()
{
    if (!m_pTimer) return;
    if (m_pTimer->m_hWnd) {
        m_pTimer->KillTimer(CMovieTimer::kTimerId);
        m_pTimer->DestroyWindow();
    }
    if (m_pPreviewDat) {
        m_pPreviewDat->ClosePreview();
        m_pPreviewDat->AttachTimer(nullptr);
    }
    delete m_pTimer;
    m_pTimer = nullptr;
}

void CEZWizardMovie::LatchPlayPause(BOOL play, BOOL pause)
{
    if (!m_hWnd) return;
    m_btnPreview[0].SetOnState(play);
    m_btnPreview[2].SetOnState(pause);
}

void CEZWizardMovie::ClosePreview()
{
    LatchPlayPause(FALSE, FALSE);
    if (m_slider.m_hWnd) m_slider.SetPos(0);
    m_llCurrent = 0;
    DestroyTimer();
    EnablePreview(FALSE);
}

void CEZWizardMovie::EnablePreview(BOOL enable)
{
    m_bPreviewEnabled = enable;
    if (!m_hWnd) return;
    for (CButton& button : m_btnPreview) button.EnableWindow(enable);
    m_slider.EnableWindow(enable);
    m_videoArea.ShowWindow(enable && m_bExtended ? SW_SHOW : SW_HIDE);
    if (!enable) m_slider.ClearSel(TRUE);
    Invalidate();
}

void CEZWizardMovie::ShowPreviewPanel(BOOL show)
{
    const int mode = show ? SW_SHOW : SW_HIDE;
    for (CStatic& label : m_stcTimeLabel) label.ShowWindow(mode);
    for (CButton& button : m_btnPreview) button.ShowWindow(mode);
    m_btnThumbnail.ShowWindow(mode);
    m_slider.ShowWindow(mode);
    m_videoArea.ShowWindow(show && m_bPreviewEnabled ? SW_SHOW : SW_HIDE);
}

int CEZWizardMovie::PositionToSlider(LONGLONG time) const
{
    if (!m_pTimer || !m_pPreviewDat || !m_slider.m_hWnd) return 0;
    int64_t duration = 0;
    if (!m_pPreviewDat->GetDuration(&duration) || duration <= 0) return 0;
    return static_cast<int>(static_cast<double>(time) / duration * m_slider.GetRangeMax() + 0.5);
}

BOOL CEZWizardMovie::StartPreview()
{
    if (m_pTimer) ClosePreview();
    if (!m_pPreviewTitle || !m_pPreviewDat) return FALSE;
    m_pTimer = new CMovieTimer;
    if (!m_pTimer->CreateHidden() || !m_pTimer->Attach(m_pPreviewDat, m_hWnd, m_videoArea.m_hWnd) ||
        !m_pPreviewDat->BuildPreviewGraph(m_hWnd, m_videoArea.m_hWnd, m_pPreviewTitle)) {
        DestroyTimer();
        return FALSE;
    }
    m_pPreviewDat->StopAt(0);
    int64_t duration = 0;
    m_pPreviewDat->GetDuration(&duration);
    m_llDuration = duration;
    m_llTrimEnd = duration;
    // One slider step a frame; a movie whose frame duration cannot be read gets no preview.
    int64_t frame = 0;
    if (!m_pPreviewDat->GetFrameDuration(&frame) || frame <= 0 || duration <= 0) {
        DestroyTimer();
        return FALSE;
    }
    m_slider.SetRange(0, static_cast<int>(static_cast<double>(duration) / frame + 0.5), TRUE);
    m_slider.SetPos(0);
    m_llCurrent = 0;
    if (m_pCurrentEntry) {
        int first = std::max(PositionToSlider(m_pCurrentEntry->llTrimStart), m_slider.GetRangeMin());
        int last = std::min(PositionToSlider(m_pCurrentEntry->llTrimEnd), m_slider.GetRangeMax());
        if (first == last && last < m_slider.GetRangeMax() && m_pCurrentEntry->llTrimStart != m_pCurrentEntry->llTrimEnd)
            ++last;
        m_slider.SetSelection(first, last);
        m_slider.Invalidate();
    }
    Invalidate();
    return TRUE;
}

void CEZWizardMovie::PlayPreview()
{
    // The play button stays latched while the preview plays; a click with nothing to play
    // leaves it up.
    if (!m_pTimer) {
        LatchPlayPause(FALSE, FALSE);
        return;
    }
    if (m_pTimer->GetState() != CMovieTimer::STATE_PLAYING) {
        m_pTimer->SetTimer(CMovieTimer::kTimerId, 100, nullptr);
        m_pTimer->SetCommand(1);
    }
    LatchPlayPause(TRUE, FALSE);
}

void CEZWizardMovie::StopPreview()
{
    LatchPlayPause(FALSE, FALSE);
    if (!m_pTimer) return;
    if (m_pTimer->GetState() != CMovieTimer::STATE_STOPPED) {
        m_slider.SetPos(0);
        m_llCurrent = 0;
        m_pTimer->KillTimer(CMovieTimer::kTimerId);
        m_pTimer->Stop();
        OnPreviewTick();
        m_pTimer->m_nState = CMovieTimer::STATE_STOPPED;
    }
    m_pTimer->SetCommand(2);
}

void CEZWizardMovie::PausePreview()
{
    if (!m_pTimer) {
        LatchPlayPause(FALSE, FALSE);
        return;
    }
    const int state = m_pTimer->GetState();
    if (state == CMovieTimer::STATE_PLAYING) {
        m_pTimer->SetCommand(3);
        m_pTimer->KillTimer(CMovieTimer::kTimerId);
        m_pTimer->Pause();
        OnPreviewTick();
    }
    // Pause stays latched while the preview stands paused; a stopped preview has nothing to
    // pause.
    LatchPlayPause(FALSE, state != CMovieTimer::STATE_STOPPED);
    int64_t position = 0;
    if (m_pPreviewDat->QueryCurrentPosition(&position)) {
        m_llCurrent = position;
        m_slider.SetPos(PositionToSlider(position));
    }
    InvalidateReadouts(this);
}

void CEZWizardMovie::StepPreview(BOOL forward)
{
    if (!m_pTimer) return;
    if (m_pTimer->GetState() == CMovieTimer::STATE_PLAYING) {
        m_pTimer->m_nState = CMovieTimer::STATE_PAUSED;
        LatchPlayPause(FALSE, TRUE);
    }
    const BOOL canMove = forward ? m_slider.GetPos() < m_slider.GetRangeMax() : m_slider.GetPos() > 0;
    if (canMove) {
        int64_t frame = 0;
        if (m_pPreviewDat->GetFrameDuration(&frame)) {
            const LONGLONG step = static_cast<LONGLONG>(static_cast<double>(frame) + 0.5);
            m_llCurrent = forward ? m_llCurrent + step : m_llCurrent - step;
            if (m_llCurrent < 0) m_llCurrent = 0;
            if (m_llCurrent > m_llDuration) m_llCurrent = m_llDuration;
            m_slider.SetPos(PositionToSlider(m_llCurrent));
        }
    }
    m_pTimer->KillTimer(CMovieTimer::kTimerId);
    if (canMove) {
        if (forward)
            m_pTimer->StepForward();
        else
            m_pTimer->StepBackward();
    }
    OnPreviewTick();
    m_slider.Invalidate();
    // The request reaches the timer even when the position stays.
    m_pTimer->SetCommand(forward ? 5 : 4);
    InvalidateReadouts(this);
}

void CEZWizardMovie::TrimChanged()
{
    ShowTrimSelection();
    if (m_pPreviewTitle) {
        const BOOL reencode = ApplyRange(m_pPreviewTitle, m_llTrimStart, m_llTrimEnd);
        if (m_pCurrentEntry) {
            m_pCurrentEntry->bNeedsConversion = static_cast<BYTE>(reencode);
            m_pCurrentEntry->llEstimatedSize = m_pPreviewTitle->GetEstimatedSize();
            for (int row = 0; row < m_movieList.GetItemCount(); ++row)
                if (GetEntry(row) == m_pCurrentEntry) m_movieList.SetItemText(row, 1, reencode ? L"あり" : L"なし");
        }
    }
    UpdateUsage();
}

void CEZWizardMovie::SetTrimStart()
{
    if (!m_pTimer || !m_pPreviewDat) return;
    CWaitCursor wait;
    m_pTimer->SetCommand(6);
    int64_t in = 0, out = 0;
    m_pPreviewDat->GetTrimRange(&in, &out);
    if (m_llCurrent < out && m_pPreviewDat->SetTrimRange(m_llCurrent, out)) TrimChanged();
}

void CEZWizardMovie::SetTrimEnd()
{
    if (!m_pTimer || !m_pPreviewDat) return;
    CWaitCursor wait;
    int64_t in = 0, out = 0;
    m_pPreviewDat->GetTrimRange(&in, &out);
    if (m_llCurrent <= in) return;
    // At the slider's far end the movie is kept to its very end.
    const LONGLONG end = m_slider.GetPos() >= m_slider.GetRangeMax() ? m_llDuration : m_llCurrent;
    if (!m_pPreviewDat->SetTrimRange(in, end)) return;
    m_pTimer->SetCommand(7);
    TrimChanged();
}

void CEZWizardMovie::ShowTrimSelection()
{
    if (!m_pTimer || !m_pCurrentEntry || !m_pPreviewDat) return;
    int64_t in = 0, out = 0;
    m_pPreviewDat->GetTrimRange(&in, &out);
    m_llTrimStart = in;
    m_llTrimEnd = out;
    int first = std::clamp(PositionToSlider(in), m_slider.GetRangeMin(), m_slider.GetRangeMax());
    int last = std::clamp(PositionToSlider(out), m_slider.GetRangeMin(), m_slider.GetRangeMax());
    if (in != out && first == last && last + 1 <= m_slider.GetRangeMax()) ++last;
    m_slider.SetSelection(first, last);
    m_slider.Invalidate();
    m_pCurrentEntry->llTrimStart = in;
    m_pCurrentEntry->llTrimEnd = out;
}

void CEZWizardMovie::OnHScroll(UINT code, UINT, CScrollBar* bar)
{
    if (!bar || bar->m_hWnd != m_slider.m_hWnd || !m_pTimer || !m_pPreviewDat) return;
    if (!m_bDragging && code != TB_ENDTRACK) {
        m_bDragging = TRUE;
        m_nSavedState = m_pTimer->GetState();
        if (m_nSavedState == CMovieTimer::STATE_PLAYING) m_pPreviewDat->Stop();
    }
    if (code == TB_ENDTRACK) {
        CWaitCursor wait;
        const BOOL wasPlaying = m_bDragging && m_nSavedState == CMovieTimer::STATE_PLAYING;
        m_bDragging = FALSE;
        const int p = m_slider.GetPos();
        const int maximum = m_slider.GetRangeMax();
        int64_t frame = 0;
        LONGLONG time = m_pPreviewDat->GetFrameDuration(&frame) && frame > 0
                            ? p * frame
                            : (maximum > 0 ? static_cast<LONGLONG>(static_cast<double>(p) / maximum * m_llDuration) : 0);
        if (time > m_llDuration) time = m_llDuration;
        m_llCurrent = time;
        m_pTimer->SetPlayRange(time);
        m_pTimer->SeekTo(time);
        if (wasPlaying) m_pPreviewDat->Run();
    }
    InvalidateReadouts(this);
}

void CEZWizardMovie::OnPreviewTick()
{
    if (!m_pTimer || !m_pPreviewDat) return;
    int64_t duration = 0;
    m_pPreviewDat->GetDuration(&duration);
    int64_t position = 0;
    if (m_pTimer->GetState() != CMovieTimer::STATE_STOPPED && !m_bDragging &&
        m_pPreviewDat->QueryCurrentPosition(&position) && (position <= duration - 50000 || duration <= 50000)) {
        m_slider.SetPos(PositionToSlider(position));
        m_llCurrent = position;
    }
    InvalidateReadouts(this);
    m_slider.Invalidate();
}

void CEZWizardMovie::OnPreviewEnd()
{
    LatchPlayPause(FALSE, FALSE);
    m_slider.SetPos(0);
    m_slider.Invalidate();
    m_llCurrent = 0;
    InvalidateReadouts(this);
}

LRESULT CEZWizardMovie::OnGraphNotify(WPARAM, LPARAM)
{
    if (m_pPreviewDat) m_pPreviewDat->HandleGraphEvents();
    return 0;
}

LRESULT CEZWizardMovie::OnGraphPreview(WPARAM, LPARAM)
{
    OnPreviewTick();
    return 0;
}

LRESULT CEZWizardMovie::OnEditEnd(WPARAM, LPARAM)
{
    OnPreviewEnd();
    return 0;
}

LRESULT CEZWizardMovie::OnDeleteMovie(WPARAM, LPARAM)
{
    StopPreview();
    return 0;
}

void CEZWizardMovie::SetThumbnailFromPreview()
{
    if (!m_pPreviewTitle || !m_pTimer) return;
    CWaitCursor wait;
    if (!m_pTimer->SaveSnapshot(m_llCurrent)) return;
    m_strThumbnailPath = m_pTimer->GetSnapshotPath();
    m_pPreviewTitle->SetThumbnailSource(m_strThumbnailPath);
    m_pPreviewTitle->m_itemImageTime = m_pTimer->m_posterPosition;
    m_pPreviewTitle->AddWorkFile(m_strThumbnailPath);
    m_pPreviewTitle->ReloadThumbnail();
}

void CEZWizardMovie::ToggleExtendedView()
{
    const BOOL on = m_btnExtended.GetCheck() == BST_CHECKED;
    ShowPreviewPanel(on);
    const int x = on ? 445 : 715;
    m_btnAdd.MoveWindow(x, 69, 50, 40);
    m_btnRemove.MoveWindow(x, 114, 50, 40);
    m_btnUp.MoveWindow(x, 355, 50, 40);
    m_btnDown.MoveWindow(x, 400, 50, 40);
    m_btnExtended.MoveWindow(x, 250, 50, 30);
    m_movieList.MoveWindow(30, 60, on ? 410 : 680, 385);
    if (!on) StopPreview();
    m_bExtended = on;
    m_videoArea.ShowWindow(on && m_bPreviewEnabled ? SW_SHOW : SW_HIDE);
    Invalidate();
}

HBRUSH CEZWizardMovie::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    // The usage text sits on the page's background, the preview panel's labels and slider on
    // the panel's grey.
    if (nCtlColor == CTLCOLOR_STATIC && pWnd) {
        const int id = pWnd->GetDlgCtrlID();
        const bool panel = id == IDC_EZM_SLIDER || (id >= IDC_EZM_LABEL_DURATION && id <= IDC_EZM_LABEL_TRIM_END);
        if (panel || id == IDC_EZM_USAGE) {
            CBrush& brush = panel ? m_brPanel : m_brPage;
            if (!brush.GetSafeHandle()) brush.CreateSolidBrush(panel ? kPanelColor : kBackground);
            pDC->SetBkMode(TRANSPARENT);
            pDC->SetBkColor(panel ? kPanelColor : kBackground);
            return static_cast<HBRUSH>(brush.GetSafeHandle());
        }
    }
    return CEZWizardSheet::OnCtlColor(pDC, pWnd, nCtlColor);
}

void CEZWizardMovie::SplitTime(LONGLONG time, LONGLONG frameDuration, int& hours, int& minutes, int& seconds, int& frames)
{
    const LONGLONG whole = time / 10000000;
    hours = static_cast<int>(whole / 3600);
    minutes = static_cast<int>(whole / 60 % 60);
    seconds = static_cast<int>(whole % 60);
    frames = frameDuration > 0 ? static_cast<int>(time % 10000000 / frameDuration) : 0;
}

void CEZWizardMovie::DrawPage(CDC* dc)
{
    if (dc && m_bExtended) {
        CRect box(500, 60, 755, 445);
        dc->FillSolidRect(box, RGB(255, 255, 255));
        dc->Draw3dRect(box, RGB(0x94, 0x94, 0x94), RGB(0x94, 0x94, 0x94));
        dc->FillSolidRect(CRect(503, 62, 751, 443), kPanelColor);
        CRect picture(520, 66, 736, 229);
        dc->Draw3dRect(picture, RGB(0x60, 0x60, 0x60), RGB(0xFF, 0xFF, 0xFF));
        for (int y : {331, 373}) dc->FillSolidRect(CRect(512, y, 744, y + 1), RGB(0x94, 0x94, 0x94));
        int64_t frame = 0;
        if (m_pPreviewDat) m_pPreviewDat->GetFrameDuration(&frame);
        CDrawDigitalNumber digits(2);
        digits.m_nBackgroundMode = CDrawDigitalNumber::BACKGROUND_COLOR;
        digits.m_crBackground = kPanelColor;
        const struct {
            LONGLONG time;
            RECT at;
        } readouts[] = {{m_llDuration, {605, 347, 740, 367}},
                        {m_llTrimStart, {605, 381, 740, 401}},
                        {m_llTrimEnd, {605, 415, 740, 435}},
                        {m_llCurrent, {565, 235, 700, 255}}};
        for (const auto& r : readouts) {
            int h = -1, m = -1, sec = -1, f = -1;
            if (m_bPreviewEnabled) SplitTime(r.time, frame, h, m, sec, f);
            digits.DrawTimeCode(dc, r.at.left, r.at.top, r.at.right, r.at.bottom, 1, 4, h, m, sec, f, TRUE);
        }
    }
    DrawUsageGauge(dc);
}

// ---- Leaving forward -----------------------------------------------------------------------

BOOL CEZWizardMovie::CommitMovies()
{
    if (m_pPreviewTitle) DestroyTimer();
    EnablePreview(FALSE);
    const int count = m_movieList.GetItemCount();
    if (count == 0) return FALSE;
    m_pProgress = new CProgressDlg(this);
    if (m_pProgress->Create(this, FALSE)) m_pProgress->ShowWindow(SW_SHOW);
    BOOL complete = TRUE;
    for (int row = 0; row < count; ++row) {
        CString caption;
        caption.Format(LoadText(IDS_EZM_REGISTERING).GetString(), row, count);
        m_pProgress->SetCaption(caption, FALSE);
        m_pProgress->SetPos(static_cast<int>(static_cast<double>(row) / count * 100));
        EZMovieEntry* entry = GetEntry(row);
        if (!entry || entry->strPath.IsEmpty()) {
            complete = FALSE;
            break;
        }
        // A file that cannot become a title has shown its message; the others are still
        // tried so every problem shows at once.
        if (!AddMovieTitle(entry->strPath, entry->llTrimStart, entry->llTrimEnd)) complete = FALSE;
    }
    if (m_pProgress->m_hWnd) m_pProgress->DestroyWindow();
    delete m_pProgress;
    m_pProgress = nullptr;
    // Every chosen file must reach the disc: when one did not, the titles this commit made
    // go again and the user stays on the page to mend the list.
    if (!complete && m_pFrame) m_pFrame->ClearRootMenu();
    return complete;
}

CDVDChapterMenu* CEZWizardMovie::AddMovieTitle(LPCWSTR path, LONGLONG trimStart, LONGLONG trimEnd)
{
    if (!m_pFrame) return nullptr;
    // The frame passes over a file that is no movie without a word; a row whose file is no
    // movie (any more) says so here, so the user learns why the page stays.
    if (!IsMovieSource(path)) {
        ShowMessageDlg(LoadText(IDS_EZ_INVALID_FILE) + L"\n" + plat::DisplayPath(path).c_str(), MB_OK);
        return nullptr;
    }
    CDVDChapterMenu* title = m_pFrame->AddMovieTitle(path);
    if (!title) return nullptr;
    // The range set on the page reaches the title as it is.
    ApplyRange(title, trimStart, trimEnd);
    if (CDVDItemManager* manager = m_pFrame->GetItemManager()) {
        manager->RecalcTotalSize();
        manager->SetModified(TRUE);
    }
    return title;
}

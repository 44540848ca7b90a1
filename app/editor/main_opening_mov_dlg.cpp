/*
 * Runs a modeless child dialog that previews one movie, trims it and records the result in the
 * item manager. Setup goes from OnInitDialog through LoadOpeningMovie to OpenPreview, which joins
 * a hidden CMovieTimer, the title's CMovieDat and the video control. Button handlers drive the
 * timer, while registered messages come back to handlers such as OnPreviewTick, which move the
 * slider and the times that OnPaint draws. The movie data hangs on the title's first page and
 * belongs to the pane when EnsureMovieData made it, so a preview must be closed before
 * ReleaseMovieData runs and before the title goes away.
 */
#include "app/editor/main_opening_mov_dlg.h"

#include <cmath>

#include "app/base/registered_messages.h"
#include "app/dialogs/message_dlg.h"
#include "app/dialogs/progress_dlg.h"
#include "app/editor/edit_control_base_dlg.h"
#include "app/model/template_manager.h"
#include "app/model/titles.h"
#include "app/movie/editor/movietimer.h"
#include "app/movie/timeline/moviedat.h"
#include "app/resources/resource_ids.h"
#include "app/ui/digit_display.h"
#include "app/ui/skin_sheet.h"
#include "app/ui/ui_tool.h"
#include "platform/gui/shell/commdlg.h"

namespace {

CString LoadText(UINT id)
{
    // An id without a string gives an empty text, so callers can use the result without a check.
    CString text;
    if (!text.LoadString(id)) text.Empty();
    return text;
}

// The same id the timer class uses, so SetTimer and KillTimer calls made here act on that one
// timer.
constexpr UINT_PTR kTimerId = CMovieTimer::kTimerId;
// Client areas in pixels, invalidated when a time changes. Their left and top corners must stay
// equal to those in the table in OnPaint, or a new time would be drawn outside the area marked for
// repainting.
constexpr RECT kLengthField = {118, 347, 251, 365};
constexpr RECT kTrimStartField = {118, 381, 251, 399};
constexpr RECT kTrimEndField = {118, 415, 251, 433};
constexpr RECT kPositionArea = {70, 288, 310, 319};

}  // namespace

// The UWM_ messages get their numbers at run time, so they need ON_REGISTERED_MESSAGE, which reads
// the number from a variable instead of a constant.
BEGIN_MESSAGE_MAP(CMainOpeningMovDlg, CDialog)
    ON_WM_ERASEBKGND()
    ON_WM_PAINT()
    ON_WM_LBUTTONDOWN()
    ON_WM_HSCROLL()
    ON_WM_DESTROY()
    ON_BN_CLICKED(IDC_OPENING_USE, &CMainOpeningMovDlg::OnBnClickedUse)
    ON_BN_CLICKED(IDC_OPENING_OPEN, &CMainOpeningMovDlg::OnBnClickedOpen)
    ON_BN_CLICKED(IDC_OPENING_PLAY, &CMainOpeningMovDlg::OnBnClickedPlay)
    ON_BN_CLICKED(IDC_OPENING_PAUSE, &CMainOpeningMovDlg::OnBnClickedPause)
    ON_BN_CLICKED(IDC_OPENING_STOP, &CMainOpeningMovDlg::OnBnClickedStop)
    ON_BN_CLICKED(IDC_OPENING_PREV_FRAME, &CMainOpeningMovDlg::OnBnClickedPrevFrame)
    ON_BN_CLICKED(IDC_OPENING_NEXT_FRAME, &CMainOpeningMovDlg::OnBnClickedNextFrame)
    ON_BN_CLICKED(IDC_OPENING_TRIM_START, &CMainOpeningMovDlg::OnBnClickedTrimStart)
    ON_BN_CLICKED(IDC_OPENING_TRIM_END, &CMainOpeningMovDlg::OnBnClickedTrimEnd)
    ON_REGISTERED_MESSAGE(UWM_MOVIE_FILTER_GRAPH_PREVIEW, &CMainOpeningMovDlg::OnPreviewTick)
    ON_REGISTERED_MESSAGE(UWM_MOVIE_FILTER_GRAPH_NOTIFY, &CMainOpeningMovDlg::OnGraphNotify)
    ON_REGISTERED_MESSAGE(UWM_MOVIE_EDIT_END_MESSAGE, &CMainOpeningMovDlg::OnMovieEnd)
    ON_REGISTERED_MESSAGE(UWM_CHANGED_FILE, &CMainOpeningMovDlg::OnChangedFile)
    ON_REGISTERED_MESSAGE(UWM_DELETE_MOVIE, &CMainOpeningMovDlg::OnDeleteMovie)
    ON_REGISTERED_MESSAGE(UWM_RESUME_MOVIE, &CMainOpeningMovDlg::OnResumeMovie)
END_MESSAGE_MAP()

CMainOpeningMovDlg::CMainOpeningMovDlg() : CDialog(IDD_MAIN_OPENING_MOV_DLG, nullptr)
{
    // The callback holds a raw pointer to this pane, so the destructor has to remove the same
    // function and pointer pair.
    CDVDItemManager::AddTreeReleaseCallback(&CMainOpeningMovDlg::OnTreeRelease, this);
}

CMainOpeningMovDlg::~CMainOpeningMovDlg()
{
    // The callback goes first, so that no tree release can reach a half-destroyed pane.
    // DestroyWindow then runs OnDestroy, which ends the preview while the movie data still exists,
    // and the data is released last.
    CDVDItemManager::RemoveTreeReleaseCallback(&CMainOpeningMovDlg::OnTreeRelease, this);
    if (m_hWnd) DestroyWindow();
    ReleaseMovieData();
}

void CMainOpeningMovDlg::OnTreeRelease(void* pane)
{
    // The order matters: ClosePreview finds the movie data through m_pCurrentMovie, and
    // ReleaseMovieData writes to the old title, so both must run before the pointer is cleared and
    // while the tree is still alive. ClosePreview touches the buttons and the slider, hence the
    // window check.
    auto* self = static_cast<CMainOpeningMovDlg*>(pane);
    if (self->m_hWnd) self->ClosePreview();
    self->ReleaseMovieData();
    self->m_pCurrentMovie = nullptr;
}

BOOL CMainOpeningMovDlg::Create(CWnd* parent)
{
    m_pOwner = parent;
    // Must be null before the dialog is created, because OnInitDialog runs inside CDialog::Create
    // and reaches OpenPreview, which closes a timer that is not null.
    m_pMovieTimer = nullptr;
    return CDialog::Create(IDD_MAIN_OPENING_MOV_DLG, parent);
}

void CMainOpeningMovDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_OPENING_LENGTH_LABEL, m_stcLength);
    DDX_Control(pDX, IDC_OPENING_TRIM_START_LABEL, m_stcTrimStartLabel);
    DDX_Control(pDX, IDC_OPENING_TRIM_END_LABEL, m_stcTrimEndLabel);
    DDX_Control(pDX, IDC_OPENING_FILE_LABEL, m_stcFileLabel);
    DDX_Control(pDX, IDC_OPENING_OPEN, m_btnOpen);
    DDX_Control(pDX, IDC_OPENING_TRIM_END, m_btnTrimEnd);
    DDX_Control(pDX, IDC_OPENING_TRIM_START, m_btnTrimStart);
    DDX_Control(pDX, IDC_OPENING_PREV_FRAME, m_btnPrevFrame);
    DDX_Control(pDX, IDC_OPENING_NEXT_FRAME, m_btnNextFrame);
    DDX_Control(pDX, IDC_OPENING_PAUSE, m_btnPause);
    DDX_Control(pDX, IDC_OPENING_STOP, m_btnStop);
    DDX_Control(pDX, IDC_OPENING_PLAY, m_btnPlay);
    DDX_Control(pDX, IDC_OPENING_SLIDER, m_slider);
    DDX_Control(pDX, IDC_OPENING_VIDEO, m_video);
    DDX_Control(pDX, IDC_OPENING_FILE, m_edtFile);
    DDX_Control(pDX, IDC_OPENING_TITLE, m_stcTitle);
    DDX_Control(pDX, IDC_OPENING_USE_LABEL, m_stcUse);
    DDX_Control(pDX, IDC_OPENING_USE, m_btnUse);
}

BOOL CMainOpeningMovDlg::OnInitDialog()
{
    // The base call runs DoDataExchange, which attaches the control members to their windows.
    // Layout and the loading below need those windows, so nothing may touch a control before this
    // line.
    CDialog::OnInitDialog();
    m_pManager = CDVDItemManager::GetInstance();
    Layout();
    LoadOpeningMovie();
    SetupToolTips();
    m_bDragging = FALSE;
    return TRUE;
}

void CMainOpeningMovDlg::Layout()
{
    // Positions and sizes in client pixels. The seven command buttons sit edge to edge, each 33
    // wide: play at 21, pause at 54, stop at 87 and so on up to trim end at 219.
    const struct {
        CWnd* wnd;
        int x, y, w, h;
    } places[] = {
        {&m_stcLength, 21, 347, 180, 20},      {&m_stcTrimStartLabel, 21, 381, 180, 20},
        {&m_stcTrimEndLabel, 21, 415, 180, 20}, {&m_stcFileLabel, 21, 64, 191, 20},
        {&m_btnOpen, 217, 83, 36, 17},         {&m_btnTrimEnd, 219, 451, 33, 27},
        {&m_btnTrimStart, 186, 451, 33, 27},   {&m_btnPrevFrame, 120, 451, 33, 27},
        {&m_btnNextFrame, 153, 451, 33, 27},   {&m_btnPause, 54, 451, 33, 27},
        {&m_btnStop, 87, 451, 33, 27},         {&m_btnPlay, 21, 451, 33, 27},
        {&m_slider, 21, 314, 233, 20},         {&m_video, 31, 117, 212, 159},
        {&m_edtFile, 21, 81, 191, 20},         {&m_stcTitle, 13, 13, 248, 20},
        {&m_stcUse, 38, 38, 191, 20},          {&m_btnUse, 21, 41, 14, 14},
    };
    for (const auto& p : places) p.wnd->MoveWindow(p.x, p.y, p.w, p.h);

    m_stcTitle.SetWindowText(LoadText(IDS_OPENING_TITLE));
    m_stcTitle.SetTextColor(RGB(255, 255, 255));
    m_stcUse.SetWindowText(LoadText(IDS_OPENING_USE));

    m_btnOpen.LoadBitmaps(28002, 0, 28003, 0, 15535, 28004);
    m_btnOpen.SetMaskBitmap(28005);
    m_btnTrimEnd.LoadBitmaps(15893, 0, 15891, 0, 15890, 15892);
    m_btnTrimEnd.SetMaskBitmap(28270);
    m_btnTrimStart.LoadBitmaps(15886, 0, 15888, 0, 15887, 15889);
    m_btnPrevFrame.LoadBitmaps(15882, 0, 15884, 0, 15866, 15885);
    m_btnNextFrame.LoadBitmaps(15878, 0, 15880, 0, 15866, 15881);
    m_btnPause.LoadBitmaps(15870, 15872, 15872, 0, 15871, 15873);
    m_btnStop.LoadBitmaps(15877, 0, 15875, 0, 15866, 15876);
    m_btnPlay.LoadBitmaps(15865, 15867, 15867, 0, 15866, 15868);
    m_btnPlay.SetMaskBitmap(15869);
    // These four buttons name the same bitmap, 15866, as their fifth argument, unlike the pause
    // and trim buttons, which have their own.
    for (CBmpButton* shared : {static_cast<CBmpButton*>(&m_btnPrevFrame), static_cast<CBmpButton*>(&m_btnNextFrame),
                               static_cast<CBmpButton*>(&m_btnStop), static_cast<CBmpButton*>(&m_btnPlay)})
        shared->SetSharedDisabledFace(TRUE);
    m_slider.SetBitmaps(28314, 28320, 28318, 28321, 28319, 28325, 28315, 28316, 28317);
    m_btnUse.SetToggleBitmaps(15313, 0, 15313, 0, 15544, 0, 15312, 15314, 0, 15314, 0, 15551, 0, 15312);
    m_edtFile.SetAcceptedTypes(2);

    // The labels take the dialog's font with a character height of 10 pixels; a negative lfHeight
    // means character height, not cell height. The font is a member because SetFont does not take
    // ownership, so it must live as long as the labels.
    LOGFONTW font{};
    if (CFont* dialogFont = GetFont()) dialogFont->GetLogFont(&font);
    font.lfHeight = -10;
    if (m_labelFont.CreateFontIndirect(&font))
        for (CWnd* label : {&m_stcLength, &m_stcTrimStartLabel, &m_stcTrimEndLabel}) label->SetFont(&m_labelFont);
}

void CMainOpeningMovDlg::SetupToolTips()
{
    // Without a tooltip window the pane works on without tips; PreTranslateMessage checks the
    // handle before it relays anything.
    if (!m_toolTip.Create(this)) return;
    const struct {
        CWnd* control;
        UINT text;
    } tips[] = {{&m_btnOpen, IDS_STRIP_TIP_BROWSE},        {&m_btnPlay, IDS_STRIP_TIP_PLAY},
                {&m_btnStop, IDS_STRIP_TIP_STOP},          {&m_btnPause, IDS_STRIP_TIP_PAUSE},
                {&m_btnPrevFrame, IDS_OPENING_TIP_PREV},   {&m_btnNextFrame, IDS_OPENING_TIP_NEXT},
                {&m_btnTrimStart, IDS_OPENING_TIP_TRIM_START}, {&m_btnTrimEnd, IDS_OPENING_TIP_TRIM_END}};
    for (const auto& tip : tips) m_toolTip.AddTool(tip.control, LoadText(tip.text));
    m_toolTip.Activate(TRUE);
}

void CMainOpeningMovDlg::LoadOpeningMovie()
{
    // A null manager is treated like a project without an opening movie: an empty file field and
    // disabled playback controls.
    m_pCurrentMovie = m_pManager ? m_pManager->GetOpeningMovie() : nullptr;
    if (m_pCurrentMovie) {
        m_edtFile.SetFileName(m_pCurrentMovie->GetMovieFilePath());
        OpenPreview();
        UpdateTrimSelection();
    } else {
        m_edtFile.SetFileName(L"");
    }
    // The file name and the toggle must both be set before EnableControls: IsOpeningMovieActive
    // reads the text of the field, and EnableControls reads the toggle.
    m_btnUse.SetToggle(m_pManager && m_pManager->m_bOpeningMovieEnabled);
    EnableControls(IsOpeningMovieActive());
}

BOOL CMainOpeningMovDlg::IsOpeningMovieActive()
{
    // The text in the file field decides, not m_pCurrentMovie, so whoever changes the movie must
    // also keep the field up to date.
    CString text;
    m_edtFile.GetWindowText(text);
    return m_pManager && m_pManager->m_bOpeningMovieEnabled && !text.IsEmpty();
}

void CMainOpeningMovDlg::EnableControls(BOOL enable)
{
    // Two conditions are at work. Playback and trim controls follow the argument, while the file
    // field and the open button follow the toggle. With the toggle on and no file yet, the user
    // can choose a file but not play.
    for (CWnd* w : {static_cast<CWnd*>(&m_btnPlay), static_cast<CWnd*>(&m_btnStop), static_cast<CWnd*>(&m_btnPause),
                    static_cast<CWnd*>(&m_btnPrevFrame), static_cast<CWnd*>(&m_btnNextFrame),
                    static_cast<CWnd*>(&m_btnTrimStart), static_cast<CWnd*>(&m_btnTrimEnd),
                    static_cast<CWnd*>(&m_slider)})
        w->EnableWindow(enable);
    const BOOL on = m_btnUse.GetToggle() ? TRUE : FALSE;
    m_edtFile.EnableWindow(on);
    m_btnOpen.EnableWindow(on);
    m_video.ShowWindow(enable ? SW_SHOW : SW_HIDE);
    Invalidate(FALSE);
}

CMovieDat* CMainOpeningMovDlg::MovieData() const
{
    // Null without a movie, and also when the first page carries no data yet, so callers test the
    // result.
    return m_pCurrentMovie ? m_pCurrentMovie->GetFirstPage()->m_pMovieDat : nullptr;
}

CMovieDat* CMainOpeningMovDlg::EnsureMovieData(CDVDChapterMenu* title)
{
    // Data already on the first page is used as it is, whoever owns it. Data made here goes into
    // m_ownData, and the page gets a plain pointer to it.
    CDVDChapterMenu* first = title->GetFirstPage();
    if (first->m_pMovieDat) return first->m_pMovieDat;
    // The movie with what the project keeps of its edit (the saved trim above all).
    std::unique_ptr<CMovieDat> data = MakeTitleMovieDat(first);
    if (!data) return nullptr;
    // The previous title must lose its pointer before m_ownData is replaced, or it would keep
    // pointing at deleted data. This waits until the new data exists, so a failure changes
    // nothing.
    ReleaseMovieData();
    m_ownData = std::move(data);
    m_pOwnDataTitle = first;
    first->m_pMovieDat = m_ownData.get();
    return first->m_pMovieDat;
}

void CMainOpeningMovDlg::ReleaseMovieData()
{
    // The title's pointer is cleared while m_ownData still holds the object, and just when it is
    // still the pane's own; data that someone else put there stays. A second call finds no title
    // and does nothing.
    if (m_pOwnDataTitle && m_pOwnDataTitle->m_pMovieDat == m_ownData.get()) m_pOwnDataTitle->m_pMovieDat = nullptr;
    m_pOwnDataTitle = nullptr;
    m_ownData.reset();
}

BOOL CMainOpeningMovDlg::FrameDuration(int64_t* duration)
{
    CMovieDat* data = MovieData();
    // A duration of zero or less counts as a failure, so callers may divide by the result after
    // TRUE.
    return data && data->GetFrameDuration(duration) && *duration > 0;
}

BOOL CMainOpeningMovDlg::OpenPreview()
{
    if (m_pMovieTimer) ClosePreview();
    if (!m_pCurrentMovie) return FALSE;
    // Each later step needs the one before it: the timer's window, the movie data, the link
    // between them, then the graph. When a step fails, the timer object stays in m_pMovieTimer
    // until the next ClosePreview, OpenPreview or OnDestroy deletes it.
    m_pMovieTimer = new CMovieTimer;
    if (!m_pMovieTimer->CreateHidden()) return FALSE;
    CMovieDat* data = EnsureMovieData(m_pCurrentMovie);
    if (!data || !m_pMovieTimer->Attach(data, m_hWnd, m_video.m_hWnd)) return FALSE;
    if (!data->BuildPreviewGraph(m_hWnd, m_video.m_hWnd, m_pCurrentMovie)) return FALSE;
    data->StopAt(0);
    if (!data->GetDuration(&m_length)) return FALSE;
    InvalidateRect(&kLengthField, FALSE);
    // The whole length stands as the trim end until UpdateTrimSelection puts the range kept in the
    // movie data over it.
    m_trimEnd = m_length;
    int64_t frame = 0;
    if (!data->GetFrameDuration(&frame) || frame <= 0) return FALSE;
    // One step per frame, rounded to the nearest whole number. A length of 100000000 (10 seconds)
    // with frames of 400000 gives 250 steps; with frames of 333667 the quotient 299.7 becomes 300.
    m_slider.SetRange(0, static_cast<int>(std::floor(static_cast<double>(m_length) / static_cast<double>(frame) + 0.5)),
                      FALSE);
    int64_t in = 0, out = 0;
    data->GetTrimRange(&in, &out);
    ApplySelection(in, out);
    return TRUE;
}

void CMainOpeningMovDlg::ClosePreview()
{
    m_btnPlay.SetOnState(FALSE);
    m_btnPause.SetOnState(FALSE);
    m_slider.SetPos(0);
    m_slider.Invalidate(FALSE);
    m_position = 0;
    if (m_pMovieTimer) {
        // The ticks end first, then the graph is closed while the timer's window still exists, and
        // the window and the object go last. The handle is null when CreateHidden failed, hence
        // the checks.
        if (m_pMovieTimer->m_hWnd) m_pMovieTimer->KillTimer(kTimerId);
        if (CMovieDat* data = MovieData()) data->ClosePreview();
        if (m_pMovieTimer->m_hWnd) m_pMovieTimer->DestroyWindow();
        delete m_pMovieTimer;
        m_pMovieTimer = nullptr;
    }
}

int CMainOpeningMovDlg::PositionToSlider(int64_t time)
{
    CMovieDat* data = MovieData();
    int64_t length = 0;
    // The time's share of the length is scaled to the slider's range and rounded. With a length of
    // 100000000 and 250 steps, time 40000000 gives step 100. The result is not clamped;
    // ApplySelection does that for the trim range.
    if (!m_pMovieTimer || !data || !data->GetDuration(&length) || length <= 0) return 0;
    return static_cast<int>(
        std::floor(static_cast<double>(time) / static_cast<double>(length) * m_slider.GetRangeMax() + 0.5));
}

void CMainOpeningMovDlg::ApplySelection(int64_t start, int64_t end)
{
    // Two close times can fall on one step. With 250 steps for 100000000, times 40000000 and
    // 40100000 both give 100, and the end is then moved to 101, unless it is already the last
    // step.
    int a = PositionToSlider(start), b = PositionToSlider(end);
    if (a < m_slider.GetRangeMin()) a = m_slider.GetRangeMin();
    if (b > m_slider.GetRangeMax()) b = m_slider.GetRangeMax();
    // A trim range that is not empty never shows as an empty selection.
    if (start != end && a == b && b != m_slider.GetRangeMax()) ++b;
    m_slider.SetSelection(a, b);
    m_slider.Invalidate(FALSE);
}

BOOL CMainOpeningMovDlg::UpdateTrimSelection()
{
    CMovieDat* data = MovieData();
    if (!m_pMovieTimer || !data) return FALSE;
    // The members are read back from the movie data, so they show what it really holds. The trim
    // time codes are not repainted here; callers do that with InvalidateRect or through
    // EnableControls.
    data->GetTrimRange(&m_trimStart, &m_trimEnd);
    ApplySelection(m_trimStart, m_trimEnd);
    return TRUE;
}

void CMainOpeningMovDlg::SetPosition(int64_t position)
{
    // Changes the shown time alone. It neither seeks the movie nor moves the slider, so callers do
    // those themselves.
    m_position = position;
    InvalidateRect(&kPositionArea, FALSE);
}

void CMainOpeningMovDlg::OnBnClickedUse()
{
    if (!m_pManager) return;
    const BOOL on = m_btnUse.GetToggle() ? TRUE : FALSE;
    // The opening movie takes one of the 99 titles. At 98 it may still be switched on; at 99 the
    // toggle goes back to off and the project stays unchanged.
    if (on && m_pManager->m_nProjectTitles >= kTitleLimit) {
        CString text;
        text.Format(LoadText(IDS_STRIP_TITLE_LIMIT).GetString(), kTitleLimit);
        ShowMessageDlg(text, 0);
        m_btnUse.SetToggle(FALSE);
        return;
    }
    if (on) {
        // The count moves by one in each direction, so switching on and off again leaves it where
        // it was.
        m_pManager->ChangeTitleCount(1);
    } else {
        m_pManager->ChangeTitleCount(-1);
        StopMovie();
    }
    // Must be set before the next line, as IsOpeningMovieActive reads this flag.
    m_pManager->m_bOpeningMovieEnabled = on;
    EnableControls(IsOpeningMovieActive());
    m_pManager->RecalcTotalSize();
    m_pManager->SetModified(TRUE);
}

void CMainOpeningMovDlg::OnBnClickedOpen()
{
    CString filter;
    filter.Format(LoadText(IDS_STRIP_MOVIE_FILTER).GetString(),
                  CEditControlBaseDlg::BuildTypeFilter(MovieDialogExtensions())
                      .GetString());
    std::vector<CString> paths;
    // Cancelling the dialog, or a result without a path, leaves the movie and its preview as they
    // are. Later code uses just the first path.
    if (!CEditControlBaseDlg::s_fileDialogRunner(nullptr, filter, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, &paths) ||
        paths.empty())
        return;
    CProgressDlg progress(this);
    const BOOL shown = progress.Create(this, FALSE);
    // The progress window is a convenience: when it can't be created, the file is still set and
    // the later progress calls are skipped.
    if (shown) {
        CString caption;
        caption.Format(LoadText(IDS_STRIP_REGISTERING).GetString(), 1, 1);
        progress.SetCaption(caption, FALSE);
        progress.ShowWindow(SW_SHOW);
        progress.StepAndPump(0);
    }
    // The file field changes after the movie is accepted, so a refused file leaves the old name
    // standing beside the old movie.
    if (SetMovieFile(paths.front())) {
        m_edtFile.SetFileName(paths.front());
        EnableControls(TRUE);
    } else {
        ShowInvalidFileDlg(paths.front());
    }
    if (shown) {
        progress.StepAndPump(100);
        progress.DestroyWindow();
    }
}

LRESULT CMainOpeningMovDlg::OnChangedFile(WPARAM path, LPARAM)
{
    // WPARAM carries a pointer to the path, so the text must stay valid while the message is
    // handled. The sender learns the outcome from the result, 1 or 0; this handler neither fills
    // the file field nor shows a message.
    if (!SetMovieFile(reinterpret_cast<LPCWSTR>(path))) return 0;
    EnableControls(TRUE);
    return 1;
}

BOOL CMainOpeningMovDlg::SetMovieFile(LPCWSTR path)
{
    if (!m_pManager) return FALSE;
    // The old preview's timer and graph let go of the old movie before the item manager may
    // delete it.
    const BOOL hadPreview = m_pMovieTimer != nullptr;
    ClosePreview();
    // Must follow ClosePreview, which finds the graph to close through the data released here.
    ReleaseMovieData();
    if (!m_pManager->SetOpeningMovie(path)) {
        // m_pCurrentMovie still names the old movie, so OpenPreview can build its preview again,
        // with new movie data if the pane owned the old. Playback does not resume; the movie
        // stands at its start.
        if (hadPreview) OpenPreview();
        return FALSE;
    }
    m_pManager->SetModified(TRUE);
    // Fetched anew because the manager may have deleted the movie the old pointer named.
    m_pCurrentMovie = m_pManager->GetOpeningMovie();
    OpenPreview();
    UpdateTrimSelection();
    m_pManager->RecalcTotalSize();
    return TRUE;
}

void CMainOpeningMovDlg::OnBnClickedPlay()
{
    if (!m_pMovieTimer) return;
    if (m_pMovieTimer->GetState() == CMovieTimer::STATE_PAUSED) m_btnPause.SetOnState(FALSE);
    // A click during playback changes nothing. Otherwise the timer runs at 100 ms, about ten
    // position updates a second.
    if (m_pMovieTimer->GetState() != CMovieTimer::STATE_PLAYING) {
        m_pMovieTimer->SetTimer(kTimerId, 100, nullptr);
        m_pMovieTimer->SetCommand(CMD_PLAY);
    }
}

void CMainOpeningMovDlg::OnBnClickedPause()
{
    if (!m_pMovieTimer) return;
    const int state = m_pMovieTimer->GetState();
    if (state == CMovieTimer::STATE_PLAYING) {
        m_pMovieTimer->SetCommand(CMD_PAUSE);
        m_btnPlay.SetOnState(FALSE);
        m_pMovieTimer->KillTimer(kTimerId);
        m_pMovieTimer->Pause();
        // The state is set before the tick, because OnPreviewTick reads the position in any state
        // but stopped.
        m_pMovieTimer->m_nState = CMovieTimer::STATE_PAUSED;
        OnPreviewTick(0, 0);
        m_btnPause.SetOnState(TRUE);
        m_btnPause.Invalidate(FALSE);
    } else if (state == CMovieTimer::STATE_STOPPED) {
        m_btnPause.SetOnState(FALSE);
    }
    // The position is read once more without the limits of OnPreviewTick, so a movie paused in its
    // last 5 ms still shows where it stands. A click while already paused does just this.
    int64_t position = 0;
    if (CMovieDat* data = MovieData(); data && data->QueryCurrentPosition(&position)) {
        SetPosition(position);
        m_slider.SetPos(PositionToSlider(position));
        m_slider.Invalidate(FALSE);
    }
}

void CMainOpeningMovDlg::StopMovie()
{
    if (!m_pMovieTimer) return;
    // A movie that is already stopped skips the reset and just gets the command again, so repeated
    // calls do no harm to the display.
    if (m_pMovieTimer->GetState() != CMovieTimer::STATE_STOPPED) {
        m_btnPlay.SetOnState(FALSE);
        m_btnPause.SetOnState(FALSE);
        m_slider.SetPos(0);
        m_slider.Invalidate(FALSE);
        SetPosition(0);
        m_pMovieTimer->KillTimer(kTimerId);
        m_pMovieTimer->Stop();
        OnPreviewTick(0, 0);
        m_pMovieTimer->m_nState = CMovieTimer::STATE_STOPPED;
    }
    m_pMovieTimer->SetCommand(CMD_STOP);
}

void CMainOpeningMovDlg::OnBnClickedPrevFrame()
{
    if (!m_pMovieTimer) return;
    // Stepping ends playback: the state and the two buttons change to paused before the frame
    // moves.
    if (m_pMovieTimer->GetState() == CMovieTimer::STATE_PLAYING) {
        m_btnPlay.SetOnState(FALSE);
        m_btnPause.SetOnState(TRUE);
        m_pMovieTimer->m_nState = CMovieTimer::STATE_PAUSED;
    }
    int64_t position = 0, frame = 0;
    CMovieDat* data = MovieData();
    // The expected time is shown at once: position 4000000 less a frame of 400000 gives 3600000.
    // At step 0 the display stays, so no negative time appears.
    if (m_slider.GetPos() > 0 && data && data->QueryCurrentPosition(&position) && FrameDuration(&frame)) {
        const int64_t t = position - RoundToInt64(static_cast<double>(frame));
        SetPosition(t);
        m_slider.SetPos(PositionToSlider(t));
    }
    m_pMovieTimer->KillTimer(kTimerId);
    m_pMovieTimer->StepBackward();
    // In the paused state this tick replaces the expected time with the one the movie reports. In
    // the stopped state it reads nothing, and the expected time stays.
    OnPreviewTick(0, 0);
    m_slider.Invalidate(FALSE);
    m_pMovieTimer->SetCommand(CMD_PREV_FRAME);
}

void CMainOpeningMovDlg::OnBnClickedNextFrame()
{
    if (!m_pMovieTimer) return;
    if (m_pMovieTimer->GetState() == CMovieTimer::STATE_PLAYING) {
        m_btnPlay.SetOnState(FALSE);
        m_btnPause.SetOnState(TRUE);
        m_pMovieTimer->m_nState = CMovieTimer::STATE_PAUSED;
    }
    int64_t position = 0, frame = 0;
    CMovieDat* data = MovieData();
    // The counterpart of the step back: at the last slider step the display stays, so the time
    // does not run past the range, though StepForward is still called.
    if (m_slider.GetPos() < m_slider.GetRangeMax() && data && data->QueryCurrentPosition(&position) &&
        FrameDuration(&frame)) {
        const int64_t t = position + RoundToInt64(static_cast<double>(frame));
        SetPosition(t);
        m_slider.SetPos(PositionToSlider(t));
    }
    m_pMovieTimer->KillTimer(kTimerId);
    m_pMovieTimer->StepForward();
    OnPreviewTick(0, 0);
    m_slider.Invalidate(FALSE);
    m_pMovieTimer->SetCommand(CMD_NEXT_FRAME);
}

LRESULT CMainOpeningMovDlg::OnPreviewTick(WPARAM, LPARAM)
{
    if (!m_pMovieTimer) return 0;
    CMovieDat* data = MovieData();
    int64_t position = 0, length = 0;
    // While the user drags the slider, the movie's position must not pull it away, so ticks then
    // do no more than repaint.
    if (m_pMovieTimer->GetState() != CMovieTimer::STATE_STOPPED && !m_bDragging && data &&
        data->QueryCurrentPosition(&position)) {
        // The last 50000 units, 5 ms, are not shown. For a length of 100000000, a position above
        // 99950000 leaves the display at its previous value. Movies of 50000 units or less have no
        // such limit.
        const bool nearEnd = m_length > 50000 && position > m_length - 50000;
        if (!nearEnd) {
            const int v = PositionToSlider(position);
            if (data->GetDuration(&length) && !m_bDragging) {
                SetPosition(position);
                m_slider.SetPos(v);
            }
        }
    }
    InvalidateRect(&kPositionArea, FALSE);
    m_slider.Invalidate(FALSE);
    return 0;
}

LRESULT CMainOpeningMovDlg::OnGraphNotify(WPARAM, LPARAM)
{
    // Events from the preview graph arrive as this window message and are passed to the movie
    // data, which handles them.
    if (CMovieDat* data = MovieData()) data->HandleGraphEvents();
    return 0;
}

LRESULT CMainOpeningMovDlg::OnMovieEnd(WPARAM, LPARAM)
{
    // Puts the display back to the start. The timer's state is not changed here.
    m_slider.SetPos(0);
    m_slider.Invalidate(FALSE);
    m_btnPlay.SetOnState(FALSE);
    m_btnPause.SetOnState(FALSE);
    SetPosition(0);
    return 0;
}

LRESULT CMainOpeningMovDlg::OnDeleteMovie(WPARAM, LPARAM)
{
    StopMovie();
    return 0;
}

// Builds the whole preview again, so the movie stands at its start and has to be played by the
// user.
LRESULT CMainOpeningMovDlg::OnResumeMovie(WPARAM, LPARAM) { return OpenPreview(); }

void CMainOpeningMovDlg::OnHScroll(UINT code, UINT pos, CScrollBar* bar)
{
    if (!bar || bar->m_hWnd != m_slider.m_hWnd) {
        CDialog::OnHScroll(code, pos, bar);
        return;
    }
    // The first scroll message of a drag saves the timer's state and halts a playing movie; later
    // ones must not overwrite that state, since it decides whether playback goes on at the end.
    if (!m_bDragging) {
        m_bDragging = TRUE;
        m_nDragState = m_pMovieTimer ? m_pMovieTimer->GetState() : 0;
        if (m_nDragState == CMovieTimer::STATE_PLAYING)
            if (CMovieDat* data = MovieData()) data->Stop();
    }
    // The movie is moved once, when the drag ends; until then just the slider changes.
    if (code == SB_ENDSCROLL && m_pMovieTimer) {
        CWaitCursor wait;
        m_bDragging = FALSE;
        CMovieDat* data = MovieData();
        int64_t length = 0, frame = 0;
        const int v = m_slider.GetPos(), m = m_slider.GetRangeMax();
        if (data && data->GetDuration(&length)) {
            // A step is one frame, so step 100 with frames of 400000 gives 40000000, 4 seconds.
            // Without a frame duration, the step's share of the range is applied to the length.
            const int64_t t = FrameDuration(&frame) ? static_cast<int64_t>(v) * frame
                                                    : static_cast<int64_t>(static_cast<double>(v) / m * length);
            SetPosition(t);
            // Rounding the range up can put the last step past the end: 300 steps of 333667 make
            // 100100100, more than a length of 100000000. The seek is therefore held to the
            // length.
            const int64_t target = t >= length ? length : t;
            m_pMovieTimer->SetPlayRange(target);
            m_pMovieTimer->SeekTo(target);
        }
        if (m_nDragState == CMovieTimer::STATE_PLAYING && data) data->Run();
        RedrawWindow(&kPositionArea, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    }
    m_slider.Invalidate(FALSE);
    CDialog::OnHScroll(code, pos, bar);
}

void CMainOpeningMovDlg::OnBnClickedTrimStart()
{
    CWaitCursor wait;
    if (!m_pMovieTimer) return;
    m_pMovieTimer->SetCommand(CMD_TRIM_START);
    CMovieDat* data = MovieData();
    int64_t s = 0, e = 0, p = 0;
    if (!data) return;
    const BOOL range = data->GetTrimRange(&s, &e), position = data->QueryCurrentPosition(&p);
    // The new start must lie before the present end, so the range can't become empty or reversed.
    // With a range of 0 to 100000000 and position 40000000, the trim becomes 40000000 to
    // 100000000.
    if ((range || position) && p < e) {
        m_trimStart = p;
        m_trimEnd = e;
        data->SetTitleTrimRange(m_pCurrentMovie, p, e);
        UpdateTrimSelection();
        m_pCurrentMovie->UpdateSourceState();
        InvalidateRect(&kTrimStartField, FALSE);
        m_pManager->RecalcTotalSize();
        m_pManager->SetModified(TRUE);
    }
}

void CMainOpeningMovDlg::OnBnClickedTrimEnd()
{
    CWaitCursor wait;
    if (!m_pMovieTimer) return;
    CMovieDat* data = MovieData();
    int64_t s = 0, e = 0, p = 0;
    if (!data) return;
    const BOOL range = data->GetTrimRange(&s, &e), position = data->QueryCurrentPosition(&p);
    // The new end must lie after the present start; otherwise the trim and the project stay as
    // they are.
    if (!(range || position) || p <= s) return;
    if (m_slider.GetPos() != m_slider.GetRangeMax()) {
        data->SetTitleTrimRange(m_pCurrentMovie, s, p);
        m_trimStart = s;
        m_trimEnd = p;
    } else {
        // At the slider's end the trim reaches the whole length, not the last frame's start.
        data->SetTitleTrimRange(m_pCurrentMovie, s, m_length);
        m_trimStart = s;
        m_trimEnd = m_length;
    }
    m_pMovieTimer->SetCommand(CMD_TRIM_END);
    // Runs after the new range is in the movie data, because it reads the range back from there.
    UpdateTrimSelection();
    m_pCurrentMovie->UpdateSourceState();
    InvalidateRect(&kTrimEndField, FALSE);
    m_pManager->RecalcTotalSize();
    m_pManager->SetModified(TRUE);
}

BOOL CMainOpeningMovDlg::PreTranslateMessage(MSG* pMsg)
{
    // Swallowed before the dialog sees them, so Return and Escape trigger no default action and
    // Space presses no focused button. The file field does not get them either.
    if (pMsg->message == WM_KEYDOWN &&
        (pMsg->wParam == VK_RETURN || pMsg->wParam == VK_ESCAPE || pMsg->wParam == VK_SPACE))
        return TRUE;
    // A tooltip control sees the mouse through relayed messages, so without this call no tip would
    // appear.
    if (m_toolTip.m_hWnd) m_toolTip.RelayEvent(pMsg);
    return CDialog::PreTranslateMessage(pMsg);
}

void CMainOpeningMovDlg::OnLButtonDown(UINT flags, CPoint point)
{
    // Lets the user move the main window, two parents up, by dragging the pane: a press on the
    // pane is posted as a press on the caption, which Windows expects in screen coordinates.
    CWnd* parent = GetParent();
    CWnd* main = parent ? parent->GetParent() : nullptr;
    if (main && main->m_hWnd) {
        CPoint screen = point;
        ClientToScreen(&screen);
        main->PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(screen.x, screen.y));
    }
    CDialog::OnLButtonDown(flags, point);
}

BOOL CMainOpeningMovDlg::OnEraseBkgnd(CDC* pDC)
{
    CRect client;
    GetClientRect(&client);
    CMenwrDrawTools tools;
    tools.DrawPaneBackground(pDC, client.TopLeft());
    const RECT white = {4, 4, 270, 554}, panel = {13, 13, 261, 545};
    tools.DrawWhiteBox(pDC, &white);
    tools.DrawHeaderPanel(pDC, &panel);
    tools.DrawPictureFrame(pDC, CPoint(31, 117));
    CPen pen(PS_SOLID, 1, RGB(0x94, 0x94, 0x94));
    CPen* old = pDC->SelectObject(&pen);
    // The lines stand 8 pixels above the rows: 339 above the length at 347, 373 above the trim
    // start at 381, 407 above the trim end at 415. The last, 441, closes the block above the
    // buttons.
    for (int y : {339, 373, 407, 441}) {
        pDC->MoveTo(21, y);
        pDC->LineTo(253, y);
    }
    // The old pen must be selected again before the local pen is destroyed, as a GDI object may
    // not be deleted while a device context uses it.
    pDC->SelectObject(old);
    // TRUE tells Windows that the background is done, so it is not erased a second time.
    return TRUE;
}

void CMainOpeningMovDlg::SplitTime(int64_t time, double frameDuration, int* hours, int* minutes, int* seconds,
                                   int* frames)
{
    // A second has 10000000 units. Time 36614000000 is 3661 seconds with a rest of 4000000; with
    // frames of 400000 that gives 1 hour, 1 minute, 1 second and 10 frames. Hours start again at 0
    // after 23. The frame duration must not be zero.
    const int64_t rest = time % 10000000;
    const int64_t whole = (time - rest) / 10000000;
    *seconds = static_cast<int>(whole % 60);
    *minutes = static_cast<int>(whole / 60 % 60);
    *hours = static_cast<int>(whole / 3600 % 24);
    *frames = static_cast<int>(std::floor(static_cast<double>(rest) / frameDuration));
}

void CMainOpeningMovDlg::OnPaint()
{
    CPaintDC dc(this);
    const BOOL active = IsOpeningMovieActive();
    int64_t frame = 1;
    // A failed call may have written zero to the variable, so it is set to 1 again to keep the
    // division in SplitTime valid.
    if (!FrameDuration(&frame)) frame = 1;
    CDrawDigitalNumber digits(0);
    digits.m_nBlankGlyph = 14;
    digits.m_nBackgroundMode = CDrawDigitalNumber::BACKGROUND_COLOR;
    digits.m_crBackground = 0xEBEBEB;
    const struct {
        int64_t time;
        RECT rect;
    } codes[] = {{m_length, {118, 347, 253, 367}},
                 {m_trimStart, {118, 381, 253, 401}},
                 {m_trimEnd, {118, 415, 253, 435}},
                 {m_position, {70, 288, 205, 308}}};
    for (const auto& c : codes) {
        // With the opening movie switched off or no file named, the four parts stay at -1 and no
        // time is passed to the drawing call.
        int h = -1, m = -1, s = -1, f = -1;
        if (active) SplitTime(c.time, static_cast<double>(frame), &h, &m, &s, &f);
        digits.DrawTimeCode(&dc, c.rect.left, c.rect.top, c.rect.right, c.rect.bottom, 5, 11, h, m, s, f, TRUE);
    }
}

void CMainOpeningMovDlg::OnDestroy()
{
    // Ends the preview without ClosePreview, as the buttons and the slider need no reset when the
    // pane goes away. The movie data itself stays until the destructor releases it.
    if (m_pMovieTimer) {
        if (m_pMovieTimer->m_hWnd) {
            m_pMovieTimer->KillTimer(kTimerId);
            m_pMovieTimer->DestroyWindow();
        }
        if (CMovieDat* data = MovieData()) data->ClosePreview();
        delete m_pMovieTimer;
        m_pMovieTimer = nullptr;
    }
    CDialog::OnDestroy();
}

/*
 * Runs the preview pane of one movie title: video, transport buttons, slider, time code, file
 * figures and chapter list. SetMovie binds a title and creates a hidden CMovieTimer, which works
 * with the title's CMovieDat on the preview graph. Play, Stop, Pause and the frame steps keep
 * timer state, button faces, slider and m_displayTime in step, and OnGraphPreview copies the
 * graph's position back to the display. Timer and graph belong to m_pTitle, so ClosePreview has to
 * run before m_pTitle changes. Other panes reach the dialog through registered messages, and still
 * pictures are left to CMoviePictureArea.
 */
#include "app/movie/editor/movie_edit_dlg.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "app/base/registered_messages.h"
#include "app/base/volume_ctrl.h"
#include "app/model/titles.h"
#include "app/movie/editor/movie_edit_common.h"
#include "app/movie/editor/movie_item_dlg.h"
#include "app/movie/editor/movie_picture_area.h"
#include "app/movie/editor/movie_setting_dlg.h"
#include "app/movie/editor/movietimer.h"
#include "app/movie/timeline/moviedat.h"
#include "app/resources/resource_ids.h"
#include "app/ui/digit_display.h"
#include "app/ui/skin_sheet.h"
#include "platform/kernel/path.h"
#include "platform/gui/user/accessible.h"

namespace {

// The id is the timer window's own, since StartPlayTimer and KillPlayTimer set and kill the timer
// on that window.
constexpr UINT_PTR kPlayTimer = CMovieTimer::kTimerId;
constexpr UINT kPlayPeriodMs = 100;

// One row describes a button completely. Through the pointer to member, the same table serves to
// create, paint, explain and enable the buttons.
struct ButtonPlace {
    CBmpMaskButton CMovieEditDialog::*button;
    int id;
    int x, y, w, h;
    UINT firstFace;  // normal, on, pushed, disabled, hover from here
    UINT mask;
    UINT tip;
};

// A new button needs a row here and an entry in the message map. Its five faces must have
// consecutive resource ids, because SetupButtons counts on from the first.
const ButtonPlace kButtons[] = {
    {&CMovieEditDialog::m_btnPlay, CMovieEditDialog::IDC_PLAY, 32, 542, 36, 28, IDB_MEDIT_PLAY, IDB_MEDIT_MASK, 13444},
    {&CMovieEditDialog::m_btnStop, CMovieEditDialog::IDC_STOP, 70, 542, 36, 28, IDB_MEDIT_STOP, IDB_MEDIT_MASK, 13445},
    {&CMovieEditDialog::m_btnSusp, CMovieEditDialog::IDC_SUSP, 108, 542, 36, 28, IDB_MEDIT_SUSP, IDB_MEDIT_MASK, 13453},
    {&CMovieEditDialog::m_btnPrevFrame, CMovieEditDialog::IDC_PRV_FR, 146, 542, 36, 28, IDB_MEDIT_PRV_FR, IDB_MEDIT_MASK,
     13466},
    {&CMovieEditDialog::m_btnNextFrame, CMovieEditDialog::IDC_NXT_FR, 184, 542, 36, 28, IDB_MEDIT_NXT_FR, IDB_MEDIT_MASK,
     13467},
    {&CMovieEditDialog::m_btnTrimStart, CMovieEditDialog::IDC_TRM_ST, 222, 542, 36, 28, IDB_MEDIT_TRM_ST, IDB_MEDIT_MASK,
     13468},
    {&CMovieEditDialog::m_btnTrimEnd, CMovieEditDialog::IDC_TRM_END, 260, 542, 36, 28, IDB_MEDIT_TRM_END, IDB_MEDIT_MASK,
     13469},
    {&CMovieEditDialog::m_btnSetPos, CMovieEditDialog::IDC_SET_POS, 588, 544, 25, 25, IDB_MEDIT_SET_POS,
     IDB_MEDIT_SMALL_MASK, IDS_MEDIT_TIP_SET_POS},
    {&CMovieEditDialog::m_btnChapter, CMovieEditDialog::IDC_CHAP, 619, 544, 25, 25, IDB_MEDIT_CHAP, IDB_MEDIT_SMALL_MASK,
     IDS_MEDIT_TIP_CHAPTER},
    {&CMovieEditDialog::m_btnDelete, CMovieEditDialog::IDC_DELETE, 650, 544, 25, 25, IDB_MEDIT_DELETE,
     IDB_MEDIT_SMALL_MASK, IDS_MEDIT_TIP_DELETE},
};

CString LoadText(UINT id) {
    CString text;
    text.LoadString(id);
    return text;
}

// A bitmap that cannot be loaded is left out without an error.
void DrawResourceBitmap(CDC* dc, UINT id, int x, int y) {
    CBitmap bitmap;
    if (!bitmap.LoadBitmap(id)) return;
    CMenwrDrawTools().DrawBitmap(dc, static_cast<HBITMAP>(bitmap.GetSafeHandle()), x, y);
}

// A bitmap repeated in one-pixel columns across `width` from x = 0.
void DrawColumns(CDC* dc, UINT id, int width) {
    CBitmap bitmap;
    if (!bitmap.LoadBitmap(id)) return;
    CDC memory;
    memory.CreateCompatibleDC(dc);
    CBitmap* old = memory.SelectObject(&bitmap);
    BITMAP info{};
    bitmap.GetBitmap(&info);
    // Each step copies the bitmap's first column to the next x, so a bitmap one pixel wide can
    // fill any width.
    for (int x = 0; x < width; ++x) dc->BitBlt(x, 0, 1, info.bmHeight, &memory, 0, 0, SRCCOPY);
    // The old bitmap goes back in before the locals are destroyed; a bitmap still selected into a
    // device context cannot be deleted.
    memory.SelectObject(old);
}

}  // namespace

// Key messages are mapped here for windows that send them directly, besides the way through
// PreTranslateMessage. Both fade messages share one handler, as the reaction is the same.
BEGIN_MESSAGE_MAP(CMovieEditDialog, CDialog)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_SETCURSOR()
ON_WM_HSCROLL()
ON_WM_CONTEXTMENU()
ON_WM_DESTROY()
ON_BN_CLICKED(CMovieEditDialog::IDC_PLAY, &CMovieEditDialog::OnPlayClicked)
ON_BN_CLICKED(CMovieEditDialog::IDC_STOP, &CMovieEditDialog::OnStopClicked)
ON_BN_CLICKED(CMovieEditDialog::IDC_SUSP, &CMovieEditDialog::OnSuspClicked)
ON_BN_CLICKED(CMovieEditDialog::IDC_PRV_FR, &CMovieEditDialog::OnPrevFrameClicked)
ON_BN_CLICKED(CMovieEditDialog::IDC_NXT_FR, &CMovieEditDialog::OnNextFrameClicked)
ON_BN_CLICKED(CMovieEditDialog::IDC_TRM_ST, &CMovieEditDialog::OnTrimStartClicked)
ON_BN_CLICKED(CMovieEditDialog::IDC_TRM_END, &CMovieEditDialog::OnTrimEndClicked)
ON_BN_CLICKED(CMovieEditDialog::IDC_SET_POS, &CMovieEditDialog::OnSetPosClicked)
ON_BN_CLICKED(CMovieEditDialog::IDC_CHAP, &CMovieEditDialog::OnChapterClicked)
ON_BN_CLICKED(CMovieEditDialog::IDC_DELETE, &CMovieEditDialog::OnDeleteClicked)
ON_COMMAND(CMovieEditDialog::ID_SAVE_FRAME, &CMovieEditDialog::OnSaveFrame)
ON_NOTIFY(NM_CLICK, CMovieEditDialog::IDC_CHAPTER_LIST, &CMovieEditDialog::OnChapterListClick)
ON_MESSAGE(WM_KEYDOWN, &CMovieEditDialog::OnKeyDownMessage)
ON_MESSAGE(WM_KEYUP, &CMovieEditDialog::OnKeyUpMessage)
ON_REGISTERED_MESSAGE(UWM_MOVIE_FILTER_GRAPH_PREVIEW, &CMovieEditDialog::OnGraphPreview)
ON_REGISTERED_MESSAGE(UWM_MOVIE_FILTER_GRAPH_NOTIFY, &CMovieEditDialog::OnGraphNotify)
ON_REGISTERED_MESSAGE(UWM_MOVIE_EDIT_END_MESSAGE, &CMovieEditDialog::OnEditEnd)
ON_REGISTERED_MESSAGE(UWM_SET_POSTER_FRAME, &CMovieEditDialog::OnPosterFrame)
ON_REGISTERED_MESSAGE(UWM_CHAPTER_LIST_PREVIEW, &CMovieEditDialog::OnChapterListPreview)
ON_REGISTERED_MESSAGE(UWM_MOVIE_FADE_IN, &CMovieEditDialog::OnFadeChanged)
ON_REGISTERED_MESSAGE(UWM_MOVIE_FADE_OUT, &CMovieEditDialog::OnFadeChanged)
ON_REGISTERED_MESSAGE(UWM_DVDSTANDARD_OR_NEED_ENC, &CMovieEditDialog::OnStandardOrNeedEnc)
ON_REGISTERED_MESSAGE(UWM_TL_CREATE, &CMovieEditDialog::OnTimelineCreate)
ON_REGISTERED_MESSAGE(UWM_MOVIE_SET_CONTROL, &CMovieEditDialog::OnSetControl)
ON_REGISTERED_MESSAGE(UWM_UPDATE_DIALOG, &CMovieEditDialog::OnUpdateDialog)
ON_REGISTERED_MESSAGE(UWM_UPDATE_WINDOW, &CMovieEditDialog::OnUpdateWindowMessage)
ON_REGISTERED_MESSAGE(UWM_DRAW_START_IMAGE, &CMovieEditDialog::OnDrawStartImage)
ON_REGISTERED_MESSAGE(UWM_DRAW_FILTER_IMAGE, &CMovieEditDialog::OnDrawFilterImage)
ON_REGISTERED_MESSAGE(UWM_DRAW_END_IMAGE, &CMovieEditDialog::OnDrawEndImage)
END_MESSAGE_MAP()

CMovieEditDialog::CMovieEditDialog() : m_pPictureArea(new CMoviePictureArea) {}

// If OnDestroy has already closed the preview, ClosePreview finds no timer and returns at once.
CMovieEditDialog::~CMovieEditDialog() {
    ClosePreview();
    delete m_pPictureArea;
}

// The members are set before CDialog::Create, because OnInitDialog runs inside that call.
BOOL CMovieEditDialog::Create(CWnd* parent) {
    m_pTitle = nullptr;
    m_pMovieTimer = nullptr;
    m_pItemDialog = nullptr;
    m_pSettingDialog = nullptr;
    m_pParent = parent;
    return CDialog::Create(IDD, parent);
}

// Null as long as no title is bound; callers have to test for it.
CMovieDat* CMovieEditDialog::GetMovieDat() const { return m_pTitle ? MovieDatOf(m_pTitle) : nullptr; }

// ---- Initialisation ----

BOOL CMovieEditDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    SetWindowText(L"MOVIEEDITDLG");
    // A screen reader names the pane by what it is for, not by its window text.
    plat::gui::SetWindowAccessibleName(m_hWnd, L"トリミングとチャプター");
    // The order matters: the windows must exist before they get their bitmaps, and the buttons
    // before they are added to the tool tip.
    PlaceControls();
    SetupButtons();
    SetupToolTips();
    m_bDragging = FALSE;
    m_bStepBackHeld = m_bStepForwardHeld = FALSE;
    m_bSuppressBaseScroll = FALSE;
    m_bPaintEnabled = TRUE;
    m_nTVSystem = CBaseTimeline::ReadSettings().tvStandard.IsPAL() ? 1 : 0;
    m_pPictureArea->Attach(this, &m_video, m_nTVSystem);
    // The handler holds a plain pointer to this dialog. That works because the dialog owns the
    // picture area and deletes it in its destructor.
    m_pPictureArea->SetEnableControlsHandler([this](BOOL enable) { EnableControls(enable); });
    return TRUE;
}

void CMovieEditDialog::PlaceControls() {
    const DWORD child = WS_CHILD | WS_VISIBLE;
    m_video.Create(L"", child | SS_BLACKRECT, CRect(34, 48, 34 + 640, 48 + 480), this, IDC_VIDEO);
    for (const ButtonPlace& b : kButtons)
        (this->*b.button).Create(L"", child | BS_OWNERDRAW, CRect(b.x, b.y, b.x + b.w, b.y + b.h), this, b.id);
    // TBS_ENABLESELRANGE is needed for the SetSelection call in LoadMovieInfo.
    m_slider.Create(child | TBS_HORZ | TBS_NOTICKS | TBS_ENABLESELRANGE, CRect(301, 544, 301 + 276, 544 + 20), this,
                    IDC_SLIDER);
    m_chapterList.Create(child | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SINGLESEL,
                         CRect(78, 580, 78 + 264, 580 + 109), this, IDC_CHAPTER_LIST);
    m_chapterList.SetExtendedStyle(m_chapterList.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    const struct {
        UINT text;
        int width;
    } columns[] = {{31587, 40}, {31588, 122}, {31589, 95}};
    for (int i = 0; i < 3; ++i) m_chapterList.InsertColumn(i, LoadText(columns[i].text), LVCFMT_CENTER, columns[i].width);
    const UINT captions[4] = {31478, IDS_MEDIT_LENGTH, IDS_MEDIT_TRIM_START, IDS_MEDIT_TRIM_END};
    for (int i = 0; i < 4; ++i) {
        // The four rows stand 17 pixels apart, so the third is at 625 + 34 = 659. Rows 0 and 1,
        // file name and length, are filled by LoadMovieInfo.
        const int y = 625 + 17 * i;
        m_stcCaption[i].Create(LoadText(captions[i]), child | SS_LEFT, CRect(411, y, 411 + 100, y + 17), this,
                               IDC_FILE_CAPTION + 2 * i);
        m_stcValue[i].Create(L"", child | SS_LEFT, CRect(534, y, 534 + 140, y + 17), this, IDC_FILE_VALUE + 2 * i);
        // Light text on the dark information panel.
        m_stcCaption[i].SetTextColor(RGB(0xE8, 0xEC, 0xF2));
        m_stcValue[i].SetTextColor(RGB(0xFF, 0xFF, 0xFF));
    }
    // Three labels of the template that this dialog keeps hidden.
    for (int id : {IDC_HIDDEN1, IDC_HIDDEN2, IDC_HIDDEN3})
        if (CWnd* label = GetDlgItem(id)) label->ShowWindow(SW_HIDE);
}

void CMovieEditDialog::SetupButtons() {
    for (const ButtonPlace& b : kButtons) {
        CBmpMaskButton& button = this->*b.button;
        // The faces follow the table's order: first normal, +1 on, +2 pushed, +3 disabled, +4
        // hover. The fourth argument is not one of them and stays 0.
        button.LoadBitmaps(b.firstFace, b.firstFace + 1, b.firstFace + 2, 0, b.firstFace + 3, b.firstFace + 4);
        button.SetMaskBitmap(b.mask);
        button.MoveWindow(b.x, b.y, b.w, b.h);
    }
    m_slider.SetBitmaps(28314, 28320, 28318, 28321, 28319, 28325, 28315, 28316, 28317);
    // No label stands beside the slider and the list: they are named for a screen reader.
    plat::gui::SetWindowAccessibleName(m_slider.m_hWnd, L"再生位置");
    plat::gui::SetWindowAccessibleName(m_chapterList.m_hWnd, L"チャプター");
    // Until a movie is loaded the range is empty, and the frame steps take a maximum of 0 as a
    // movie that cannot move.
    m_slider.SetRange(0, 0);
}

void CMovieEditDialog::SetupToolTips() {
    m_toolTip.Create(this);
    for (const ButtonPlace& b : kButtons) m_toolTip.AddTool(&(this->*b.button), LoadText(b.tip));
    m_toolTip.Activate(TRUE);
}

// ---- Small helpers ----

BOOL CMovieEditDialog::ReadPosition(int64_t* position) {
    // Without a title the variable is not touched, which is why callers start it at 0.
    CMovieDat* dat = GetMovieDat();
    return dat && dat->QueryCurrentPosition(position);
}

BOOL CMovieEditDialog::ReadFrameDuration(int64_t* frameDuration) {
    CMovieDat* dat = GetMovieDat();
    // Only a positive duration counts as success, so callers that test the result can divide by
    // it.
    return dat && dat->GetFrameDuration(frameDuration) && *frameDuration > 0;
}

void CMovieEditDialog::WriteCommand(int command) {
    if (m_pMovieTimer) m_pMovieTimer->SetCommand(command);
}

void CMovieEditDialog::KillPlayTimer() {
    // The timer object can exist before its window does, or without one if CreateHidden failed,
    // hence both tests.
    if (m_pMovieTimer && m_pMovieTimer->m_hWnd) m_pMovieTimer->KillTimer(kPlayTimer);
}

void CMovieEditDialog::StartPlayTimer() {
    if (m_pMovieTimer && m_pMovieTimer->m_hWnd) m_pMovieTimer->SetTimer(kPlayTimer, kPlayPeriodMs, nullptr);
}

int CMovieEditDialog::PlayState() const { return m_pMovieTimer ? m_pMovieTimer->GetState() : CMovieTimer::STATE_STOPPED; }

void CMovieEditDialog::EnableSettingControls(BOOL enable) {
    if (m_pSettingDialog && m_pSettingDialog->m_hWnd) m_pSettingDialog->EnableForPlayback(enable);
}

// Only marks the time code area for repainting; the digits change with the next paint.
void CMovieEditDialog::SetDisplayTime(int64_t time) {
    m_displayTime = time;
    InvalidateTimeCode();
}

void CMovieEditDialog::InvalidateTimeCode() {
    if (m_hWnd) InvalidateRect(&kTimeCodeRect, TRUE);
}

CWnd* CMovieEditDialog::EditorWindow() { return m_pParent ? m_pParent->GetParent() : nullptr; }

void CMovieEditDialog::SendCheckChapterButton() {
    if (m_pParent && m_pParent->m_hWnd) m_pParent->SendMessage(UWM_CHECK_CHAPTER_BUTTON, 0, 0);
}

// Used by the frame steps before they move. It acts on a playing movie only and leaves the pane as
// after a pause: play button off, pause button on, setting controls usable again.
void CMovieEditDialog::InterruptPlayback() {
    if (!m_pMovieTimer || m_pMovieTimer->GetState() != CMovieTimer::STATE_PLAYING) return;
    m_btnPlay.SetOnState(FALSE);
    m_btnSusp.SetOnState(TRUE);
    // The graph is held where it is; the timer's state becomes paused.
    m_pMovieTimer->Pause();
    m_pMovieTimer->m_nState = CMovieTimer::STATE_PAUSED;
    EnableSettingControls(TRUE);
}

// ---- Figures ----

int CMovieEditDialog::PosToSlider(int64_t time) {
    CMovieDat* dat = GetMovieDat();
    int64_t duration = 0;
    if (!dat || !dat->GetDuration(&duration)) return 0;
    const int n = m_slider.m_hWnd ? m_slider.GetRangeMax() : 0;
    // Half a step is added to round to the nearest position: 10 s of a 40 s movie on a range of
    // 1200 gives 300.
    return static_cast<int>(static_cast<double>(time) / static_cast<double>(duration) * n + 0.5);
}

int64_t CMovieEditDialog::SliderToTime(int position) {
    int64_t frame = 0;
    // One slider step is one frame, as LoadMovieInfo sets the range: step 300 at 333667 units a
    // frame is 100100100. Without a frame duration, the position is taken as a share of the whole
    // duration instead.
    if (ReadFrameDuration(&frame)) return position * frame;
    CMovieDat* dat = GetMovieDat();
    int64_t duration = 0;
    const int n = m_slider.m_hWnd ? m_slider.GetRangeMax() : 0;
    if (!dat || !dat->GetDuration(&duration) || n <= 0) return 0;
    return static_cast<int64_t>(static_cast<double>(position) / n * static_cast<double>(duration));
}

void CMovieEditDialog::SplitTime(int64_t time, int64_t frameDuration, int* hours, int* minutes, int* seconds,
                                 int* frames) {
    // The part below one second is turned into frames. A time of 37235000000 with 400000 units a
    // frame splits into 3723 s and 5000000 units: 1 h, 2 min, 3 s and 12 frames. Hours start again
    // at 0 after 23, and a frame duration of 0 gives frame 0.
    const int64_t rest = time % 10'000'000;
    const int64_t s = (time - rest) / 10'000'000;
    *seconds = static_cast<int>(s % 60);
    *minutes = static_cast<int>((s / 60) % 60);
    *hours = static_cast<int>((s / 3600) % 24);
    *frames = frameDuration > 0 ? static_cast<int>(rest / frameDuration) : 0;
}

CString CMovieEditDialog::TimeText(int64_t time, int64_t frameDuration) {
    int h = 0, m = 0, s = 0, f = 0;
    SplitTime(time, frameDuration, &h, &m, &s, &f);
    CString text;
    text.Format(L"%1d : %02d : %02d : %02d", h, m, s, f);
    return text;
}

int CMovieEditDialog::ChapterMarkX(int position, int rangeMax, int channelLeft, int channelWidth, int thumbWidth,
                                   int sliderLeft) {
    // Without a range or a channel width the mark stands at the channel's left end, which also
    // keeps the divisions below from dividing by zero.
    if (rangeMax <= 0 || channelWidth <= 0) return channelLeft + sliderLeft;
    const int d = static_cast<int>(static_cast<double>(position) / rangeMax * channelWidth);
    // The thumb's width is taken off in proportion, since the thumb travels less than the full
    // channel. With channel left 10, width 200, thumb 20 and slider left 301, position 50 of 100
    // gives d = 100 and x = 10 + 100 + 301 - 10 = 401.
    return channelLeft + d + sliderLeft - static_cast<int>(static_cast<double>(d) / channelWidth * thumbWidth);
}

// ---- Operations used by the other windows ----

int CMovieEditDialog::SetMovie(CDVDItem* titleItem, BOOL recalc) {
    // The old preview closes even when no new title is given: kept open, its play-control
    // window and graph would stay bound to a movie the dialog no longer knows, so nothing could
    // close them and the next title would leak them.
    if (m_pTitle) {
        if (CMovieDat* old = GetMovieDat()) old->ShowVideoWindow(FALSE);
        if (m_video.m_hWnd) m_video.Invalidate();
        ClosePreview();
    }
    // An item that is no movie title counts as none. A later page is replaced by the first page,
    // the one that carries the edit.
    auto* given = dynamic_cast<CDVDChapterMenu*>(titleItem);
    m_pTitle = given ? given->GetFirstPage() : nullptr;
    // The picture area lets go of the old movie now and gets the new one only after its graph has
    // been built.
    m_pPictureArea->SetMovie(nullptr);
    if (m_pTitle) {
        CMovieDat* dat = GetMovieDat();
        m_pMovieTimer = new CMovieTimer;
        // Window, attachment and graph build on each other in this order. If one fails, the timer
        // object stays set, so a later ClosePreview or the destructor still frees it.
        if (!m_pMovieTimer->CreateHidden(AfxGetMainWnd())) return 0;
        if (!m_pMovieTimer->Attach(dat, m_hWnd, m_video.m_hWnd)) return 0;
        if (!dat->BuildPreviewGraph(m_hWnd, m_video.m_hWnd, m_pTitle)) return 0;
        dat->StopAt(0);
        SetDisplayTime(0);
        m_pPictureArea->SetMovie(dat);
        LoadMovieInfo(recalc);
        m_video.Invalidate();
        RefreshChapterList();
        EnableSettingControls(TRUE);
    }
    SetFocus();
    Invalidate();
    return 1;
}

void CMovieEditDialog::ClosePreview() {
    // The timer object marks an open preview; without one there is nothing to close, so repeated
    // calls do no harm.
    if (!m_pMovieTimer) return;
    // The ticks stop first, then the graph closes, and only then do the timer's window and object
    // go. m_pTitle must still be the title the preview was built for, as the graph is reached
    // through it.
    KillPlayTimer();
    CMovieDat* dat = GetMovieDat();
    if (dat) {
        dat->ClosePreview();
        // The movie data points back to the timer; the pointer is cleared before the timer is
        // deleted, but only if it is this one.
        if (dat->m_pTimer == m_pMovieTimer) dat->m_pTimer = nullptr;
    }
    if (m_pMovieTimer->m_hWnd) m_pMovieTimer->DestroyWindow();
    delete m_pMovieTimer;
    m_pMovieTimer = nullptr;
}

// Takes the pane back to the start of the movie. Unlike Stop it writes no command, and it does
// nothing without a title or once painting is switched off.
void CMovieEditDialog::StopPlayback() {
    if (!m_bPaintEnabled || !m_pTitle || !m_pMovieTimer) return;
    if (m_pMovieTimer->GetState() != CMovieTimer::STATE_STOPPED) {
        m_btnPlay.SetOnState(FALSE);
        m_btnSusp.SetOnState(FALSE);
    }
    m_slider.SetPos(0);
    m_pMovieTimer->Stop();
    SetDisplayTime(0);
    EnableSettingControls(TRUE);
}

void CMovieEditDialog::StopPlayTimer() {
    if (m_hWnd) KillTimer(kPlayTimer);
    // With the flag off, OnEraseBkgnd and StopPlayback return early and OnPaint draws neither
    // chapter marks nor time code.
    m_bPaintEnabled = FALSE;
}

void CMovieEditDialog::RememberTitle(CDVDChapterMenu* title) {
    // A null title is accepted and clears the binding, as long as no preview is open for another
    // title.
    CDVDChapterMenu* page = title ? title->GetFirstPage() : nullptr;
    // A running preview keeps its own title: taking another one would leave the play-control
    // window bound to a movie that ClosePreview could no longer reach.
    if (m_pMovieTimer && page != m_pTitle) return;
    m_pTitle = page;
}

void CMovieEditDialog::AttachItemDialog(CDVDChapterMenu* title, CMovieItemDialog* itemDialog) {
    RememberTitle(title);
    m_pItemDialog = itemDialog;
    if (itemDialog && itemDialog->m_hWnd && title) itemDialog->SetPicture(&title->GetFirstPage()->CDVDButton::m_picture);
    RefreshSourceState(TRUE);
}

void CMovieEditDialog::AttachSettingDialog(CDVDChapterMenu* title, CMovieSettingDialog* settingDialog) {
    RememberTitle(title);
    m_pSettingDialog = settingDialog;
    m_pPictureArea->SetSettingDialog(settingDialog);
    if (settingDialog && settingDialog->m_hWnd) settingDialog->SetTitle(title, m_hWnd);
}

void CMovieEditDialog::EnableControls(BOOL enable) {
    m_slider.EnableWindow(enable);
    for (const ButtonPlace& b : kButtons) (this->*b.button).EnableWindow(enable);
    m_chapterList.EnableWindow(enable);
    // The parent gets the same message that OnSetControl answers here. A parent that sent it back
    // to this dialog would start an endless round.
    if (m_pParent && m_pParent->m_hWnd) m_pParent->SendMessage(UWM_MOVIE_SET_CONTROL, enable, 0);
}

// ---- Attaching a movie ----

void CMovieEditDialog::LoadMovieInfo(BOOL recalc) {
    CMovieDat* dat = GetMovieDat();
    int64_t duration = 0, frame = 0;
    if (!dat || !dat->GetDuration(&duration) || !ReadFrameDuration(&frame)) return;
    // The range is the number of frames, rounded: 100100000 units at 333667 a frame is 299.9997
    // and gives 300, where plain truncation would lose a step.
    const int n = static_cast<int>(static_cast<double>(duration) / static_cast<double>(frame) + 0.5);
    m_slider.SetRange(0, n);
    m_slider.SetSelection(0, n);
    m_stcValue[1].SetWindowText(TimeText(duration, frame));
    CString path = m_pTitle->GetMovieFilePath();
    // The later of the two separators ends the folder part. Without any, both searches give -1 and
    // the whole path is shown.
    const int slash = std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
    m_stcValue[0].SetWindowText(slash >= 0 ? path.Mid(slash + 1) : path);

    // A title that already has a thumbnail source keeps it. Otherwise its button picture is saved
    // to a new file, which is added to the title's work files and becomes the source.
    if (!m_pTitle->GetThumbnailSource().IsEmpty()) {
        m_strItemImagePath = m_pTitle->GetThumbnailSource();
    } else {
        m_strItemImagePath = SaveTitlePicture();
        if (!m_strItemImagePath.IsEmpty()) {
            m_pTitle->AddWorkFile(m_strItemImagePath);
            m_pTitle->SetThumbnailSource(m_strItemImagePath);
        }
    }
    m_pTitle->UpdateThumbnailFile(0);
    RefreshTrimDisplay(recalc);
    m_pPictureArea->RecalcGeometry();
}

CString CMovieEditDialog::SaveTitlePicture() {
    std::wstring folder = CBaseTimeline::ReadSettings().workFolder;
    while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
    // "Tmp" and the seconds count as its low and high 32-bit words. Two titles loaded within
    // one second would share that name, so the count moves on to a name no file has, which is
    // taken by creating the file exclusively.
    int64_t seconds = static_cast<int64_t>(std::time(nullptr));
    for (int attempt = 0; attempt < 1000; ++attempt, ++seconds) {
        CString name;
        name.Format(L"%ls\\Tmp%ld%ld.bmp", folder.c_str(), static_cast<long>(static_cast<uint32_t>(seconds)),
                    static_cast<long>(static_cast<uint32_t>(static_cast<uint64_t>(seconds) >> 32)));
        // The "x" mode makes the open fail on an existing file, so testing and taking the name are
        // one step. The empty file is closed again before SaveBMP writes to that name.
        FILE* f = std::fopen(plat::ToNativePath(std::wstring_view(name.GetString())).c_str(), "wbx");
        if (!f) {
            // Only a name already taken moves on to the next one. Any other error, such as a
            // folder that cannot be written to, would come back for each name, so the search ends
            // with an empty path.
            if (errno == EEXIST) continue;
            return CString();
        }
        std::fclose(f);
        if (!m_pTitle->CDVDButton::m_picture.SaveBMP(name)) {
            ::DeleteFileW(name);
            return CString();
        }
        return name;
    }
    // After 1000 taken names the search gives up; LoadMovieInfo then leaves the title without a
    // thumbnail source.
    return CString();
}

// ---- Playback ----

void CMovieEditDialog::Play() {
    if (!m_pMovieTimer) return;
    const int state = m_pMovieTimer->GetState();
    if (state == CMovieTimer::STATE_PAUSED) m_btnSusp.SetOnState(FALSE);
    // A second press during playback changes nothing.
    if (state == CMovieTimer::STATE_PLAYING) return;
    // Play does not run the graph itself: it starts the timer and leaves the play command with it.
    // The setting controls are locked until a pause or stop.
    StartPlayTimer();
    WriteCommand(CMD_PLAY);
    m_btnPlay.SetOnState(TRUE);
    EnableSettingControls(FALSE);
}

void CMovieEditDialog::Stop() {
    if (!m_pMovieTimer) return;
    // When the movie is already stopped, the command is written and the display stays as it is.
    if (m_pMovieTimer->GetState() == CMovieTimer::STATE_STOPPED) {
        WriteCommand(CMD_STOP);
        return;
    }
    m_btnPlay.SetOnState(FALSE);
    m_btnSusp.SetOnState(FALSE);
    m_slider.SetPos(0);
    SetDisplayTime(0);
    KillPlayTimer();
    m_pMovieTimer->Stop();
    // The state has to be stopped before OnGraphPreview is called, because that handler would
    // otherwise read the graph's position and overwrite the zeros just set.
    m_pMovieTimer->m_nState = CMovieTimer::STATE_STOPPED;
    OnGraphPreview(0, 0);
    EnableSettingControls(TRUE);
    WriteCommand(CMD_STOP);
}

void CMovieEditDialog::Pause() {
    if (!m_pMovieTimer) return;
    CMovieDat* dat = GetMovieDat();
    const int state = m_pMovieTimer->GetState();
    if (state == CMovieTimer::STATE_PLAYING) {
        // The graph is paused and then held at the position it reports. The state is set to paused
        // before OnGraphPreview, which then moves slider and time code to that position.
        WriteCommand(CMD_PAUSE);
        m_btnPlay.SetOnState(FALSE);
        KillPlayTimer();
        m_pMovieTimer->Pause();
        m_pMovieTimer->m_nState = CMovieTimer::STATE_PAUSED;
        int64_t position = 0;
        if (dat && ReadPosition(&position)) dat->StopAt(position);
        EnableSettingControls(TRUE);
        OnGraphPreview(0, 0);
        m_btnSusp.SetOnState(TRUE);
    } else if (state == CMovieTimer::STATE_STOPPED && m_btnSusp.GetOnState()) {
        m_btnSusp.SetOnState(FALSE);
    }
    int64_t position = 0;
    if (ReadPosition(&position)) {
        m_slider.SetPos(PosToSlider(position));
        SetDisplayTime(position);
    }
}

void CMovieEditDialog::PrevFrame() {
    if (!m_pMovieTimer) return;
    // A playing movie is paused first, so that the step starts from a picture that stands still.
    InterruptPlayback();
    int64_t frame = 0;
    ReadFrameDuration(&frame);
    const int64_t f = RoundToInt64(static_cast<double>(frame));
    const int pos = m_slider.GetPos(), max = m_slider.GetRangeMax();
    int64_t position = 0;
    // An empty range (maximum 0) counts as position 0, not as the end: stepping back from it
    // would show a negative time code for a movie that cannot move.
    if (pos == max && max > 0) {
        // At the end of the slider the step is counted from the time shown, not from the graph's
        // position, and the timer is not asked to step.
        SetDisplayTime(m_displayTime - f);
        m_slider.SetPos(PosToSlider(m_displayTime));
    } else if (pos > 0 && ReadPosition(&position)) {
        // Near the start the result can fall below 0; DrawTimeCode shows such a time as zero.
        SetDisplayTime(position - f);
        m_slider.SetPos(PosToSlider(m_displayTime));
        m_pMovieTimer->StepBackward();
    }
    KillPlayTimer();
    OnGraphPreview(0, 0);
    WriteCommand(CMD_PREV_FRAME);
}

void CMovieEditDialog::NextFrame() {
    if (!m_pMovieTimer) return;
    InterruptPlayback();
    int64_t frame = 0, duration = 0, position = 0;
    ReadFrameDuration(&frame);
    const int64_t f = RoundToInt64(static_cast<double>(frame));
    const int pos = m_slider.GetPos(), max = m_slider.GetRangeMax();
    CMovieDat* dat = GetMovieDat();
    if (pos < max && dat && dat->GetDuration(&duration) && ReadPosition(&position)) {
        const int64_t next = position + f;
        // A step that would reach or pass the end leaves slider and time where they are.
        if (next < duration) {
            SetDisplayTime(next);
            m_slider.SetPos(PosToSlider(next));
        }
    }
    // pos is the slider position from before the step. With a maximum of 300, the timer still
    // steps from 298 but no longer from 299.
    if (pos < max - 1) m_pMovieTimer->StepForward();
    KillPlayTimer();
    OnGraphPreview(0, 0);
    WriteCommand(CMD_NEXT_FRAME);
}

// ---- Keys ----

BOOL CMovieEditDialog::HandleKeyDown(UINT key) {
    // While an arrow key is held, only slider and time code move, one frame per key message. The
    // seek waits for HandleKeyUp, so key repeat does not make the graph seek each time.
    if (key == VK_LEFT) m_bStepBackHeld = TRUE;
    if (key == VK_RIGHT) m_bStepForwardHeld = TRUE;
    if (!m_bStepBackHeld && !m_bStepForwardHeld) return FALSE;
    const int max = m_slider.GetRangeMax();
    int pos = m_slider.GetPos() + (m_bStepBackHeld ? -1 : 1);
    // The position is kept within the slider's range before it is used for the time, so the time
    // cannot pass either end.
    if (pos < 0) pos = 0;
    if (pos > max) pos = max;
    m_slider.SetPos(pos);
    int64_t frame = 0;
    if (ReadFrameDuration(&frame)) SetDisplayTime(pos * frame);
    m_slider.Invalidate();
    return key == VK_LEFT || key == VK_RIGHT;
}

BOOL CMovieEditDialog::HandleKeyUp(UINT key) {
    if (!m_bStepBackHeld && !m_bStepForwardHeld) return FALSE;
    const BOOL back = m_bStepBackHeld;
    if (m_pMovieTimer) {
        // Here the graph catches up with the time the held key has reached. The state becomes
        // paused, whatever it was before.
        m_pMovieTimer->m_nState = CMovieTimer::STATE_PAUSED;
        m_pMovieTimer->SeekTo(m_displayTime);
    }
    if (back)
        m_bStepBackHeld = FALSE;
    else
        m_bStepForwardHeld = FALSE;
    // The command tells the direction from the value saved above, since the flag itself has been
    // cleared by now.
    WriteCommand(back ? CMD_PREV_FRAME : CMD_NEXT_FRAME);
    return key == VK_LEFT || key == VK_RIGHT;
}

LRESULT CMovieEditDialog::OnKeyDownMessage(WPARAM key, LPARAM) {
    HandleKeyDown(static_cast<UINT>(key));
    return 0;
}

LRESULT CMovieEditDialog::OnKeyUpMessage(WPARAM key, LPARAM) {
    HandleKeyUp(static_cast<UINT>(key));
    return 0;
}

BOOL CMovieEditDialog::PreTranslateMessage(MSG* msg) {
    // The tool tip has no other source of mouse messages for the buttons, so they are relayed
    // before the message goes on.
    if (m_toolTip.m_hWnd && msg->message >= WM_MOUSEFIRST && msg->message <= WM_MOUSELAST) m_toolTip.RelayEvent(msg);
    if (msg->message == WM_KEYDOWN) {
        const UINT key = static_cast<UINT>(msg->wParam);
        // Swallowed so that the dialog's default handling cannot close the window or press the
        // focused button.
        if (key == VK_RETURN || key == VK_ESCAPE || key == VK_SPACE) return TRUE;
        // An arrow key taken here does not reach the focused control, which would otherwise move a
        // second time, for example the slider.
        if (HandleKeyDown(key)) return TRUE;
    } else if (msg->message == WM_KEYUP) {
        if (HandleKeyUp(static_cast<UINT>(msg->wParam))) return TRUE;
    }
    return CDialog::PreTranslateMessage(msg);
}

// ---- The slider ----

void CMovieEditDialog::OnHScroll(UINT code, UINT pos, CScrollBar* bar) {
    // Scroll messages of other bars skip this block and go straight to the base class.
    const bool fromSlider = bar && bar->m_hWnd == m_slider.m_hWnd;
    if (fromSlider && m_pTitle && m_pMovieTimer) {
        // The first message of a drag remembers the play state and pauses a playing movie,
        // also when that message is already the end (a click or a page step).
        if (!m_bDragging) {
            m_bDragging = TRUE;
            m_nDragStartState = m_pMovieTimer->GetState();
            if (m_nDragStartState == CMovieTimer::STATE_PLAYING)
                if (CMovieDat* dat = GetMovieDat()) dat->Pause();
        }
        // During the drag only the time code follows the thumb; the seek comes once, in
        // EndSliderDrag.
        if (code != SB_ENDSCROLL) {
            int64_t frame = 0;
            if (ReadFrameDuration(&frame)) SetDisplayTime(m_slider.GetPos() * frame);
        } else {
            EndSliderDrag();
        }
        m_slider.Invalidate();
        InvalidateTimeCode();
    }
    if (!m_bSuppressBaseScroll) CDialog::OnHScroll(code, pos, bar);
}

void CMovieEditDialog::EndSliderDrag() {
    CMovieDat* dat = GetMovieDat();
    if (!m_pTitle || !m_pMovieTimer || !dat) return;
    m_bDragging = FALSE;
    CWaitCursor wait;
    const int64_t target = SliderToTime(m_slider.GetPos());
    SetDisplayTime(target);
    int64_t duration = 0;
    int64_t seek = target;
    // The rounded range can lead past the end: step 300 at 333667 units is 100100100 in a movie of
    // 100100000, so the seek is held to the duration.
    if (dat->GetDuration(&duration) && seek > duration) seek = duration;
    m_pMovieTimer->SetPlayRange(seek);
    m_pMovieTimer->SeekTo(seek);
    // OnHScroll paused a playing movie when the drag began; it runs on from the new place. A movie
    // that was paused or stopped then stays so.
    if (m_nDragStartState == CMovieTimer::STATE_PLAYING) dat->Run();
}

// ---- Registered messages ----

LRESULT CMovieEditDialog::OnGraphPreview(WPARAM, LPARAM) {
    if (!m_pMovieTimer) return 0;
    // A still picture covers the video here, so slider and time keep their values and only the
    // time code is redrawn.
    if (m_pPictureArea->IsStillMode()) {
        InvalidateTimeCode();
        return 0;
    }
    CMovieDat* dat = GetMovieDat();
    int64_t position = 0, duration = 0;
    // The position is not followed during a drag, as it would pull the thumb away from the mouse,
    // nor when stopped, where Stop has set the display to zero.
    if (m_pMovieTimer->GetState() != CMovieTimer::STATE_STOPPED && !m_bDragging && dat && ReadPosition(&position) &&
        dat->GetDuration(&duration)) {
        // Positions within kEndGuard of the end are not shown. The first test exempts movies no
        // longer than that, which would otherwise never move the slider.
        const bool lastMoment = duration > kEndGuard && position > duration - kEndGuard;
        if (!lastMoment) {
            m_slider.SetPos(PosToSlider(position));
            m_displayTime = position;
        }
    }
    InvalidateTimeCode();
    m_slider.Invalidate();
    return 0;
}

LRESULT CMovieEditDialog::OnGraphNotify(WPARAM, LPARAM) {
    if (CMovieDat* dat = GetMovieDat()) dat->HandleGraphEvents();
    return 0;
}

LRESULT CMovieEditDialog::OnEditEnd(WPARAM, LPARAM) {
    // Resets the display alone; neither the timer's state nor the graph is touched here.
    m_btnPlay.SetOnState(FALSE);
    m_btnSusp.SetOnState(FALSE);
    SetDisplayTime(0);
    m_slider.SetPos(0);
    EnableSettingControls(TRUE);
    return 0;
}

LRESULT CMovieEditDialog::OnChapterListPreview(WPARAM, LPARAM) {
    RefreshChapterList();
    return 0;
}

LRESULT CMovieEditDialog::OnFadeChanged(WPARAM, LPARAM) {
    WriteCommand(CMD_FADE);
    KeepFadesInProject();
    RefreshSourceState(TRUE);
    return 0;
}

LRESULT CMovieEditDialog::OnStandardOrNeedEnc(WPARAM recalc, LPARAM) {
    // A nonzero first parameter asks for a recalculation.
    RefreshSourceState(recalc != 0);
    return 0;
}

LRESULT CMovieEditDialog::OnTimelineCreate(WPARAM, LPARAM) {
    // A changed transition of a set fade comes this way.
    KeepFadesInProject();
    // The fades are kept first, as the preview is then built again from the title.
    RebuildPreview();
    return 0;
}

LRESULT CMovieEditDialog::OnSetControl(WPARAM enable, LPARAM) {
    EnableControls(enable != 0);
    return 0;
}

LRESULT CMovieEditDialog::OnUpdateDialog(WPARAM, LPARAM) {
    // Paints what is already marked as invalid at once, without waiting for the message loop.
    UpdateWindow();
    return 0;
}

LRESULT CMovieEditDialog::OnUpdateWindowMessage(WPARAM w, LPARAM l) { return m_pPictureArea->OnUpdateWindow(w, l); }
LRESULT CMovieEditDialog::OnDrawStartImage(WPARAM w, LPARAM l) { return m_pPictureArea->OnDrawStartImage(w, l); }
LRESULT CMovieEditDialog::OnDrawFilterImage(WPARAM w, LPARAM l) { return m_pPictureArea->OnDrawFilterImage(w, l); }
LRESULT CMovieEditDialog::OnDrawEndImage(WPARAM w, LPARAM l) { return m_pPictureArea->OnDrawEndImage(w, l); }

void CMovieEditDialog::RebuildPreview() {
    CMovieDat* dat = GetMovieDat();
    if (!m_pTitle || !m_pMovieTimer || !dat) return;
    int64_t position = 0;
    // Read before the old preview closes, because the position comes from it; if it cannot be
    // read, the new preview starts at 0.
    ReadPosition(&position);
    dat->ClosePreview();
    if (!dat->BuildPreviewGraph(m_hWnd, m_video.m_hWnd, m_pTitle)) return;
    // The speaker is muted so that the preroll is not heard. A failed build has already returned
    // above, so it cannot leave the sound off.
    SetSpeakerMute(1);
    dat->SeekWithPreroll(position);
    SetSpeakerMute(0);
}

// ---- Painting and the mouse ----

BOOL CMovieEditDialog::OnEraseBkgnd(CDC* dc) {
    // TRUE tells Windows that the background is done, so nothing is erased even when painting is
    // off.
    if (!m_bPaintEnabled) return TRUE;
    CRect client;
    GetClientRect(&client);
    DrawColumns(dc, IDB_MEDIT_BAND, client.Width());
    DrawColumns(dc, IDB_MEDIT_TOP_BAND, client.Width());
    // Surrounds the 640 x 480 video window at (34, 48) with 15 pixels on the left, 5 above, 16 on
    // the right and 10 below. The two must be moved together.
    const RECT frame = {19, 43, 690, 538};
    CMenwrDrawTools().DrawVideoFrame(dc, &frame);
    DrawResourceBitmap(dc, IDB_MEDIT_INFO_PANEL, 406, 580);
    DrawResourceBitmap(dc, IDB_MEDIT_ICON, 30, 581);
    DrawResourceBitmap(dc, IDB_MEDIT_INFO_ICON, 361, 581);
    return TRUE;
}

void CMovieEditDialog::OnPaint() {
    // The paint context is created even if nothing is drawn: it validates the area, and without it
    // Windows would keep sending WM_PAINT.
    CPaintDC dc(this);
    if (m_bPaintEnabled && m_pTitle) {
        DrawChapterMarks(&dc);
        DrawTimeCode(&dc);
        if (m_pPictureArea->IsStillMode()) m_pPictureArea->DrawStill(&dc);
    }
    if (!m_bPaintEnabled || m_pTitle) {
        // The slider is repainted after the dialog's own drawing, at once through UpdateWindow.
        m_slider.Invalidate();
        m_slider.UpdateWindow();
    }
}

void CMovieEditDialog::DrawTimeCode(CDC* dc) {
    int64_t frame = 0;
    ReadFrameDuration(&frame);
    int h = 0, m = 0, s = 0, f = 0;
    // A negative time, as a step back near the start can leave, is drawn as zero. Without a frame
    // duration the frame digits show 0.
    SplitTime(m_displayTime < 0 ? 0 : m_displayTime, frame, &h, &m, &s, &f);
    CDrawDigitalNumber digits(0);
    digits.LoadStrip(IDB_MEDIT_DIGITS, 7, 17);
    digits.DrawTimeCode(dc, kTimeCodeRect.left, kTimeCodeRect.top, kTimeCodeRect.right, kTimeCodeRect.bottom, 2, 9,
                        h, m, s, f, TRUE);
}

void CMovieEditDialog::OnLButtonDown(UINT flags, CPoint point) {
    // The picture area is asked first; only a click it does not use can move the window.
    if (m_pPictureArea->OnLButtonDown(flags, point)) return;
    CWnd* root = m_pParent;
    CWnd* editor = root ? root->GetParent() : nullptr;
    CWnd* main = editor ? editor->GetParent() : nullptr;
    if (main && main->m_hWnd) {
        CPoint screen = point;
        ClientToScreen(&screen);
        // The main window, three levels up, is told that its caption was pressed, so the user can
        // drag it by the pane. The point is converted because this message carries screen
        // coordinates.
        main->PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(screen.x, screen.y));
    }
}

void CMovieEditDialog::OnLButtonUp(UINT flags, CPoint point) { m_pPictureArea->OnLButtonUp(flags, point); }
void CMovieEditDialog::OnMouseMove(UINT flags, CPoint point) { m_pPictureArea->OnMouseMove(flags, point); }

BOOL CMovieEditDialog::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) {
    if (m_pPictureArea->OnSetCursor()) return TRUE;
    return CDialog::OnSetCursor(wnd, hitTest, message);
}

void CMovieEditDialog::OnContextMenu(CWnd*, CPoint point) {
    if (!m_video.m_hWnd) return;
    CRect video;
    m_video.GetWindowRect(&video);
    // Both are in screen coordinates, so no conversion is needed; a click outside the video opens
    // no menu.
    if (!video.PtInRect(point)) return;
    CMenu menu;
    if (!menu.CreatePopupMenu()) return;
    // Saving a frame is greyed out while the movie plays. The chosen entry comes back as a command
    // message and is answered by OnSaveFrame.
    const UINT grey = PlayState() == CMovieTimer::STATE_PLAYING ? MF_GRAYED : 0;
    menu.AppendMenu(MF_STRING | grey, ID_SAVE_FRAME, LoadText(IDS_MEDIT_SAVE_FRAME));
    menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, point.x, point.y, this);
}

void CMovieEditDialog::OnDestroy() {
    KillTimer(kPlayTimer);
    // The preview is bound to this window and the video window, so it closes while both handles
    // still exist.
    ClosePreview();
    CDialog::OnDestroy();
}

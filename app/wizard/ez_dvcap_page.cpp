// The wizard's DV capture page (see ez_dvcap_page.h).
#include "app/wizard/ez_dvcap_page.h"

#include <algorithm>
#include <cwchar>

#include "app/base/registered_messages.h"
#include "app/capture/device_combo.h"
#include "app/dialogs/message_dlg.h"
#include "app/frame/sys_settings.h"
#include "app/model/chapter_menu.h"
#include "app/movie/media/video_overlay_window.h"
#include "app/resources/resource_ids.h"
#include "app/ui/skin_sheet.h"
#include "app/wizard/ez_base_dlg.h"
#include "app/wizard/ez_writing.h"
#include "platform/gui/user/accessible.h"
#include "platform/kernel/fileapi.h"

namespace {

CString LoadText(UINT id)
{
    CString text;
    if (!text.LoadString(id)) text.Empty();
    return text;
}

// Asked of the page itself after the automatic writing moved the frame on to the writing page.
const UINT kStartWritingMessage = WM_APP + 0x2D1;

constexpr LONGLONG kSecond = 10000000;
// The start chapter every recorded title gets, and the least distance of a break's chapter
// from it and from the title's end (the frame refuses chapters closer than 0.4 s).
constexpr LONGLONG kFirstChapter = kSecond;
constexpr LONGLONG kChapterMargin = 5000000;

LONGLONG FileSizeOf(const CString& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (path.IsEmpty() || !::GetFileAttributesExW(path.GetString(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<LONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

CSysSettings* Settings() { return CSysSettings::GetInstance(); }

// The program's own face of transport button `button` (0 play to 6 frame forward) in `state`
// (0 normal, 1 hover, 2 pushed, 3 disabled); the numbers skip 28270.
UINT TransportFace(int button, int state)
{
    const UINT n = IDB_EZD_TRANSPORT_FIRST + button * 4 + state;
    return n >= 28270 ? n + 1 : n;
}

}  // namespace

BEGIN_MESSAGE_MAP(CEZWizardDVCap, CEZWizardSheet)
    ON_BN_CLICKED(IDC_EZD_PLAY, &CEZWizardDVCap::OnPlay)
    ON_BN_CLICKED(IDC_EZD_STOP, &CEZWizardDVCap::OnStop)
    ON_BN_CLICKED(IDC_EZD_PAUSE, &CEZWizardDVCap::OnPause)
    ON_BN_CLICKED(IDC_EZD_FAST_FORWARD, &CEZWizardDVCap::OnFastForward)
    ON_BN_CLICKED(IDC_EZD_REWIND, &CEZWizardDVCap::OnRewind)
    ON_BN_CLICKED(IDC_EZD_STEP_FORWARD, &CEZWizardDVCap::OnStepForward)
    ON_BN_CLICKED(IDC_EZD_STEP_BACK, &CEZWizardDVCap::OnStepBack)
    ON_BN_CLICKED(IDC_EZD_AUTO, &CEZWizardDVCap::OnAuto)
    ON_BN_CLICKED(IDC_EZD_END_AUTO, &CEZWizardDVCap::OnEndAuto)
    ON_BN_CLICKED(IDC_EZD_RECORD, &CEZWizardDVCap::OnRecord)
    ON_CBN_SELCHANGE(IDC_EZD_DEVICE, &CEZWizardDVCap::OnDeviceSelected)
    ON_CBN_SELCHANGE(IDC_EZD_MEDIUM, &CEZWizardDVCap::OnMediumSelected)
    ON_WM_TIMER()
    ON_WM_LBUTTONDOWN()
    ON_WM_ERASEBKGND()
    ON_WM_CTLCOLOR()
    ON_REGISTERED_MESSAGE(UWM_DEVICE_SEARCH_START, &CEZWizardDVCap::OnSearchStart)
    ON_REGISTERED_MESSAGE(UWM_SET_DEVICE_MESSAGE, &CEZWizardDVCap::OnSetDevice)
    ON_REGISTERED_MESSAGE(UWM_CURRENT_DEVICE_MESSAGE, &CEZWizardDVCap::OnCurrentDevice)
    ON_REGISTERED_MESSAGE(UWM_DEVICE_SEARCH_END, &CEZWizardDVCap::OnSearchEnd)
    ON_REGISTERED_MESSAGE(UWM_CHECK_DEVICE_MESSAGE, &CEZWizardDVCap::OnCheckDevice)
    ON_REGISTERED_MESSAGE(UWM_SELECT_DIALOG, &CEZWizardDVCap::OnSelectDialog)
    ON_REGISTERED_MESSAGE(UWM_CAPTURE_PREV_DRAW, &CEZWizardDVCap::OnPrevDraw)
    ON_REGISTERED_MESSAGE(UWM_CAPTURE_DATE_TIME_CODE, &CEZWizardDVCap::OnDateTimeCode)
    ON_REGISTERED_MESSAGE(UWM_CAPTURE_NEW_CHAPTER, &CEZWizardDVCap::OnNewChapter)
    ON_REGISTERED_MESSAGE(UWM_CONTROL_MESSAGE, &CEZWizardDVCap::OnControlMessage)
    ON_REGISTERED_MESSAGE(UWM_STOPPED_CAPTURE, &CEZWizardDVCap::OnStoppedCapture)
    ON_REGISTERED_MESSAGE(UWM_AUTO_CAPTURE_END, &CEZWizardDVCap::OnAutoCaptureEnd)
    ON_REGISTERED_MESSAGE(UWM_CAPTURE_DEVICE_LOST, &CEZWizardDVCap::OnDeviceLost)
    ON_REGISTERED_MESSAGE(UWM_CAPTURE_FILTER_GRAPH_NOTIFY, &CEZWizardDVCap::OnGraphNotify)
    ON_REGISTERED_MESSAGE(UWM_INVALID_CAP_WINDOW, &CEZWizardDVCap::OnInvalidCapWindow)
    ON_REGISTERED_MESSAGE(UWM_STATUS_CHANGED, &CEZWizardDVCap::OnStatusChanged)
    ON_REGISTERED_MESSAGE(UWM_REV_STOP_MESSAGE, &CEZWizardDVCap::OnRevStop)
    ON_MESSAGE(kStartWritingMessage, &CEZWizardDVCap::OnStartWriting)
END_MESSAGE_MAP()

CEZWizardDVCap::CEZWizardDVCap() : CEZWizardSheet(IDD_EZ_DVCAP, nullptr)
{
    m_strTitle = LoadText(IDS_EZ_STEP_CONTENT);
    m_strTitle.Replace(L"\n", L"");
    m_strGuide = L"DVキャプチャーを開始します。";
}

CEZWizardDVCap::~CEZWizardDVCap()
{
    if (m_hWnd) KillTimer(kRestartTimer);
    ClearDeviceList();
    delete m_pSegments;
    m_pSegments = nullptr;
    if (m_pTimer) StopStateMachine();
    if (m_pVideoWnd) {
        if (m_pVideoWnd->GetSafeHwnd()) m_pVideoWnd->DestroyWindow();
        delete m_pVideoWnd;
        m_pVideoWnd = nullptr;
    }
    CStrMessageDlg::DestroyNotice(m_pMessagePanel);
    if (m_hWnd) DestroyWindow();
}

BOOL CEZWizardDVCap::CreatePage(CEZWizardBaseDlg* frame)
{
    m_pFrame = frame;
    m_bFirstShow = 1;
    m_pTimer = nullptr;
    return CDialog::Create(IDD_EZ_DVCAP, frame);
}

void CEZWizardDVCap::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_EZD_TIME, m_stcTime);
    DDX_Control(pDX, IDC_EZD_STEP_BACK, m_btnStepBack);
    DDX_Control(pDX, IDC_EZD_STEP_FORWARD, m_btnStepForward);
    DDX_Control(pDX, IDC_EZD_DATE_LABEL, m_stcDateLabel);
    DDX_Control(pDX, IDC_EZD_MEDIUM, m_cmbMedium);
    DDX_Control(pDX, IDC_EZD_GAUGE_LABEL, m_btnGaugeLabel);
    DDX_Control(pDX, IDC_EZD_REWIND, m_btnRewind);
    DDX_Control(pDX, IDC_EZD_FAST_FORWARD, m_btnFastForward);
    DDX_Control(pDX, IDC_EZD_PAUSE, m_btnPause);
    DDX_Control(pDX, IDC_EZD_CHAPTERS, m_lstChapters);
    DDX_Control(pDX, IDC_EZD_DATE, m_edtDate);
    DDX_Control(pDX, IDC_EZD_END_AUTO, m_btnEndAuto);
    DDX_Control(pDX, IDC_EZD_AUTO, m_btnAuto);
    DDX_Control(pDX, IDC_EZD_POSITION, m_edtPosition);
    DDX_Control(pDX, IDC_EZD_DEVICE, m_cmbDevice);
    DDX_Control(pDX, IDC_EZD_RECORD, m_btnRecord);
    DDX_Control(pDX, IDC_EZD_PLAY, m_btnPlay);
    DDX_Control(pDX, IDC_EZD_STOP, m_btnStop);
}

BOOL CEZWizardDVCap::OnInitDialog()
{
    CDialog::OnInitDialog();

    // The live picture.
    m_pVideoWnd = new CVideoOverlayWindow;
    if (m_pVideoWnd->Create(WS_CHILD, CRect(65, 58, 403, 312), this, 0)) {
        m_pVideoWnd->SetWindowText(L"OLWNDW");
        m_pVideoWnd->ShowWindow(SW_SHOW);
    } else {
        delete m_pVideoWnd;
        m_pVideoWnd = nullptr;
    }

    // The chapter list: recording date and tape position.
    m_lstChapters.MoveWindow(458, 58, 290, 256);
    CRect list;
    m_lstChapters.GetClientRect(&list);
    m_lstChapters.InsertColumn(0, LoadText(IDS_CAPTURE_SHOOTING_DATE), LVCFMT_LEFT, list.Width() - 150);
    m_lstChapters.InsertColumn(1, L"位置", LVCFMT_LEFT, 150);
    m_lstChapters.SetExtendedStyle(m_lstChapters.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    m_stcDateLabel.SetWindowText(LoadText(IDS_CAPTURE_SHOOTING_DATE) + L" :");

    // The time display, the date and the tape position under the picture.
    if (CFont* font = GetFont()) {
        LOGFONTW large{};
        font->GetLogFont(&large);
        large.lfHeight = 18;
        large.lfWeight = FW_BOLD;
        m_fontTime.CreateFontIndirect(&large);
        m_stcTime.SetFont(&m_fontTime);
    }
    m_stcTime.MoveWindow(65, 318, 338, 22);
    m_stcTime.SetWindowText(L" 00 : 00 : 00 : 00 ");
    m_stcDateLabel.MoveWindow(65, 350, 88, 20);
    m_edtDate.MoveWindow(155, 347, 200, 22);
    if (CWnd* label = GetDlgItem(IDC_EZD_POSITION_LABEL)) label->MoveWindow(65, 378, 88, 20);
    m_edtPosition.MoveWindow(155, 375, 200, 22);
    m_edtDate.SetWindowText(L"--/--/-- --:--:--");
    m_edtPosition.SetWindowText(L" 00 : 00 : 00 : 00 ");
    m_cmbDevice.MoveWindow(458, 322, 290, 20);
    if (CWnd* info = GetDlgItem(IDC_EZD_INFO)) info->MoveWindow(458, 352, 290, 48);

    // The medium of the gauge and the gauge's label.
    m_cmbMedium.MoveWindow(38, 450, 188, 20);
    plat::gui::SetWindowAccessibleName(m_cmbMedium.m_hWnd, L"メディア");
    for (UINT id : {UINT(IDS_EZM_DISC_85), UINT(IDS_EZM_DISC_47), UINT(IDS_EZM_DISC_CD700), UINT(IDS_EZM_DISC_CD650)})
        m_cmbMedium.AddString(LoadText(id));
    m_cmbMedium.SetCurSel(1);
    m_btnGaugeLabel.MoveWindow(254, 450, 76, 20);
    m_btnGaugeLabel.LoadBitmaps(IDB_EZD_GAUGE_LABEL, 0, IDB_EZD_GAUGE_LABEL, 0, IDB_EZD_GAUGE_LABEL, IDB_EZD_GAUGE_LABEL);
    m_btnGaugeLabel.SetCaption(CString());

    EnableStepButtons(FALSE);

    // The transport buttons: normal, hover, pushed, disabled and mask pictures of the skin.
    const struct {
        CBmpMaskButton* button;
        int x;
        UINT first;
    } transport[] = {{&m_btnPlay, 49, 31},      {&m_btnPause, 89, 36},        {&m_btnStop, 129, 41},
                     {&m_btnRewind, 169, 56},   {&m_btnFastForward, 209, 61}, {&m_btnStepBack, 249, 46},
                     {&m_btnStepForward, 289, 51}};
    for (int i = 0; i < 7; ++i) {
        const auto& t = transport[i];
        if (HBITMAP normal = g_skinSheet.GetImage(t.first)) {
            t.button->SetBitmaps(normal, nullptr, g_skinSheet.GetImage(t.first + 2), nullptr,
                                 g_skinSheet.GetImage(t.first + 3), g_skinSheet.GetImage(t.first + 1));
            t.button->SetMaskBitmapHandle(g_skinSheet.GetImage(t.first + 4));
        } else {
            // A skin without the page's buttons: the program's own faces, in the same order.
            const UINT face = TransportFace(i, 0);
            t.button->LoadBitmaps(face, 0, TransportFace(i, 2), 0, TransportFace(i, 3), TransportFace(i, 1));
            t.button->SetMaskBitmap(IDB_EZD_TRANSPORT_MASK);
        }
        t.button->MoveWindow(t.x, 408, 36, 30);
    }
    // The record button is bound to nothing and stays out of sight.
    m_btnRecord.ShowWindow(SW_HIDE);

    m_btnAuto.MoveWindow(579, 417, 150, 36);
    m_btnEndAuto.MoveWindow(579, 417, 150, 36);
    m_btnAuto.ShowWindow(SW_SHOW);
    m_btnEndAuto.ShowWindow(SW_HIDE);

    m_nTapeHours = m_nTapeMinutes = m_nTapeSeconds = m_nTapeFrames = 0;
    m_timeCode.SetFrameRate(m_nFrameRate);
    m_bBatch = FALSE;
    m_nGaugePercent = 0;
    UpdateTransportButtons(STATUS_NONE);
    m_cmbDevice.EnableWindow(FALSE);
    return TRUE;
}

BOOL CEZWizardDVCap::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg->message == WM_KEYDOWN &&
        (pMsg->wParam == VK_RETURN || pMsg->wParam == VK_ESCAPE || pMsg->wParam == VK_SPACE))
        return TRUE;
    return CEZWizardSheet::PreTranslateMessage(pMsg);
}

// ---- page protocol -------------------------------------------------------------------------------

BOOL CEZWizardDVCap::ShowPage(int direction)
{
    if (m_bFirstShow) {
        m_bFirstShow = 0;
        StartDeviceSearch();
    } else if (m_pTimer && m_pTimer->GetSafeHwnd()) {
        // Entered again: the machine set up at the first entry polls its device again.
        m_pTimer->SetTimer(CaptureTimerId, CaptureTimerPeriod, nullptr);
    } else if (!m_pTimer && !m_bFirstShow) {
        // No machine survived (its window could not be made): search again.
        StartDeviceSearch();
    }
    CEZWizardSheet::ShowPage(direction);
    UpdateGauge();
    return TRUE;
}

BOOL CEZWizardDVCap::HidePage(int direction)
{
    // A recording still running ends first, so that its file is complete; the page is being
    // left already, so no automatic writing follows it.
    m_bLeaving = TRUE;
    if (m_bRecording) EndAutoRecording();
    m_bLeaving = FALSE;
    AddRecordedTitles();
    // The machine keeps its device but stops polling while another page is shown.
    if (m_pTimer && m_pTimer->GetSafeHwnd()) m_pTimer->KillTimer(CaptureTimerId);
    if (m_pFrame) m_pFrame->m_bContentCommitted = 1;
    CEZWizardSheet::HidePage(direction);
    return TRUE;
}

void CEZWizardDVCap::AddRecordedTitles()
{
    if (!m_pFrame) return;
    for (Recording& r : m_recordings) {
        if (r.added) continue;
        r.added = TRUE;
        if (FileSizeOf(r.path) <= 0) continue;
        CDVDChapterMenu* title = m_pFrame->AddMovieTitle(r.path);
        if (!title) continue;
        m_pFrame->ApplyTheme(title, nullptr);
        m_pFrame->AddChapter(title, kFirstChapter, TRUE);
        const LONGLONG length = title->GetFirstPage() ? title->GetFirstPage()->m_edit.duration : 0;
        LONGLONG previous = kFirstChapter;
        for (LONGLONG at : r.breaks) {
            // Breaks too near the start chapter, the one before or the end make no chapter.
            if (at < previous + kChapterMargin || (length > 0 && at > length - kChapterMargin)) continue;
            // Nor where the title takes no chapter: the frame leaves such a break out quietly
            // (the page is being left; a box would stop it).
            if (CDVDChapterMenu* first = title->GetFirstPage(); first && first->FindChapterInsertIndex(at) < 0) continue;
            if (m_pFrame->AddChapter(title, at, TRUE)) previous = at;
        }
    }
}

void CEZWizardDVCap::DrawPage(CDC* dc)
{
    if (!dc) return;
    const int saved = m_nUsageRatio;
    m_nUsageRatio = m_nGaugePercent;
    DrawUsageGauge(dc);
    m_nUsageRatio = saved;
}

// ---- the state machine ---------------------------------------------------------------------------

CCaptureTimer* CEZWizardDVCap::NewStateMachine()
{
    auto* timer = new CCaptureTimer;
    // Driven by the wizard page: every capture device is listed.
    timer->SetDvOnly(FALSE);
    CWnd* main = AfxGetMainWnd();
    if (!timer->CreateEx(0, AfxRegisterWndClass(0), L"", 0, CRect(0, 0, 0, 0), main, 0)) {
        delete timer;
        return nullptr;
    }
    return timer;
}

BOOL CEZWizardDVCap::SetUpStateMachine()
{
    if (!m_pTimer) return FALSE;
    const BOOL ok = m_pTimer->Setup(m_hWnd, m_pVideoWnd ? m_pVideoWnd->m_hWnd : nullptr, m_nFrameRate, &m_deviceList);
    if (ok) m_pTimer->SetTimer(CaptureTimerId, CaptureTimerPeriod, nullptr);
    return ok;
}

void CEZWizardDVCap::StartDeviceSearch()
{
    UpdateTransportButtons(STATUS_NONE);
    ClearDeviceList();
    m_cmbDevice.ResetContent();
    m_cmbDevice.EnableWindow(FALSE);
    if (m_pTimer) StopStateMachine();
    m_bLostMachine = FALSE;
    m_pTimer = NewStateMachine();
    if (!m_pTimer) return;
    SetUpStateMachine();
    UpdateWindow();
}

void CEZWizardDVCap::StopStateMachine()
{
    HideMessagePanel();
    if (m_btnStop.GetSafeHwnd() && m_btnStop.IsWindowVisible() && m_pTimer) {
        m_pTimer->ResetStats();
        m_btnPlay.ShowWindow(SW_SHOW);
    }
    if (!m_pTimer) return;
    CCaptureTimer* timer = m_pTimer;
    m_pTimer = nullptr;
    if (timer->GetSafeHwnd()) {
        timer->KillTimer(CaptureTimerId);
        timer->DestroyWindow();
    }
    delete timer;
}

void CEZWizardDVCap::SwitchDevice(const CaptureDeviceEntry* entry)
{
    if (!entry) return;
    UpdateTransportButtons(STATUS_NONE);
    StopStateMachine();
    m_bLostMachine = FALSE;
    if (m_hWnd) KillTimer(kRestartTimer);
    m_pTimer = NewStateMachine();
    if (!m_pTimer) return;
    const CaptureDeviceEntry chosen = *entry;  // the list that holds it is freed next
    if (m_pTimer->Setup(m_hWnd, m_pVideoWnd ? m_pVideoWnd->m_hWnd : nullptr, m_nFrameRate, &m_deviceList)) {
        ClearDeviceList();
        if (m_pTimer->GetGraph()->OpenDevice(&chosen))
            m_pTimer->SetTimer(CaptureTimerId, CaptureTimerPeriod, nullptr);
        else
            RestartAfterLoss();
        UpdateWindow();
    } else {
        CString text;
        text.Format(LoadText(IDS_CAPTURE_CANNOT_CONNECT).GetString(), chosen.szName);
        ShowMessageDlg(text, MB_OK);
        RestartAfterLoss();
    }
    HideMessagePanel();
}

void CEZWizardDVCap::RestartAfterLoss()
{
    UpdateTransportButtons(STATUS_CAMERA);
    // The lost machine may be reporting from inside its own timer step or graph events: it
    // only stops polling here and is deleted when the wait is over.
    if (m_pTimer && m_pTimer->GetSafeHwnd()) m_pTimer->KillTimer(CaptureTimerId);
    m_bLostMachine = m_pTimer != nullptr;
    HideMessagePanel();
    // The wait runs on a timer of the page, so the page answers the user meanwhile; every
    // attempt that fails arms it again.
    if (m_hWnd) SetTimer(kRestartTimer, m_nRestartDelay, nullptr);
}

void CEZWizardDVCap::OnTimer(UINT_PTR id)
{
    if (id != kRestartTimer) {
        Default();
        return;
    }
    KillTimer(kRestartTimer);
    if (m_bLostMachine) {
        m_bLostMachine = FALSE;
        StopStateMachine();
        ClearDeviceList();
        m_cmbDevice.ResetContent();
    } else if (m_pTimer) {
        return;  // a device search started meanwhile
    }
    m_pTimer = NewStateMachine();
    if (!m_pTimer) return;
    if (SetUpStateMachine()) {
        UpdateWindow();
        return;
    }
    RestartAfterLoss();
}

void CEZWizardDVCap::Request(int command)
{
    if (m_pTimer) m_pTimer->SetCommand(command);
}

void CEZWizardDVCap::HideMessagePanel()
{
    CStrMessageDlg::HideNotice(m_pMessagePanel);
}

void CEZWizardDVCap::ClearDeviceList() { ClearCaptureDeviceList(&m_deviceList); }

BOOL CEZWizardDVCap::IsSameDevice(const CaptureDeviceEntry* a, const CaptureDeviceEntry* b)
{
    return IsSameCaptureDevice(a, b);
}

// ---- buttons ---------------------------------------------------------------------------------------

void CEZWizardDVCap::UpdateTransportButtons(int status)
{
    if (status < STATUS_CAMERA || status > STATUS_NONE) {
        m_nDeviceStatus = status;
        return;
    }
    const BOOL transport = status == STATUS_DECK;
    const BOOL automatic = status <= STATUS_LINE;
    for (CWnd* b : {static_cast<CWnd*>(&m_btnPlay), static_cast<CWnd*>(&m_btnStop), static_cast<CWnd*>(&m_btnPause),
                    static_cast<CWnd*>(&m_btnFastForward), static_cast<CWnd*>(&m_btnRewind)})
        if (b->GetSafeHwnd()) b->EnableWindow(transport);
    if (m_btnAuto.GetSafeHwnd()) m_btnAuto.EnableWindow(automatic);
    EnableStepButtons(FALSE);
    if (status == STATUS_CAMERA || status == STATUS_LINE || status == STATUS_NONE) m_bBatch = FALSE;
    m_nDeviceStatus = status;
}

void CEZWizardDVCap::EnableStepButtons(BOOL enable)
{
    if (m_btnStepBack.GetSafeHwnd()) m_btnStepBack.EnableWindow(enable);
    if (m_btnStepForward.GetSafeHwnd()) m_btnStepForward.EnableWindow(enable);
}

void CEZWizardDVCap::OnPlay()
{
    EnableStepButtons(FALSE);
    if (m_pTimer) {
        if (m_nTransportState == TRANSPORT_PLAYING) {
            EnableStepButtons(TRUE);
            Request(CAPTURE_CMD_PAUSE);
            m_nTransportState = TRANSPORT_PAUSED;
        } else {
            Request(CAPTURE_CMD_PLAY);
            m_nTransportState = TRANSPORT_PLAYING;
        }
    }
    SendMessage(UWM_INVALID_CAP_WINDOW, 0, 0);
}

void CEZWizardDVCap::OnStop()
{
    EnableStepButtons(FALSE);
    if (m_pTimer) {
        Request(CAPTURE_CMD_STOP);
        m_nTransportState = TRANSPORT_STOPPED;
    }
    SendMessage(UWM_INVALID_CAP_WINDOW, 0, 0);
}

void CEZWizardDVCap::OnPause()
{
    EnableStepButtons(TRUE);
    if (m_pTimer) {
        Request(CAPTURE_CMD_PAUSE);
        m_nTransportState = TRANSPORT_PAUSED;
    }
}

void CEZWizardDVCap::OnFastForward()
{
    EnableStepButtons(FALSE);
    if (!m_pTimer) return;
    if (m_nTransportState == TRANSPORT_STOPPED) {
        Request(CAPTURE_CMD_FAST_FORWARD);
        m_nTransportState = TRANSPORT_FAST_FORWARD;
    } else {
        Request(CAPTURE_CMD_FAST_FORWARD_PLAY);
        m_nTransportState = TRANSPORT_FAST_FORWARD_PLAY;
    }
}

void CEZWizardDVCap::OnRewind()
{
    EnableStepButtons(FALSE);
    if (!m_pTimer) return;
    if (m_nTransportState == TRANSPORT_STOPPED) {
        Request(CAPTURE_CMD_REWIND);
        m_nTransportState = TRANSPORT_REWINDING;
    } else {
        Request(CAPTURE_CMD_FAST_REVERSE_PLAY);
        m_nTransportState = TRANSPORT_FAST_REVERSE_PLAY;
    }
}

void CEZWizardDVCap::OnStepForward() { Request(CAPTURE_CMD_FRAME_FORWARD); }

void CEZWizardDVCap::OnStepBack() { Request(CAPTURE_CMD_FRAME_BACK); }

void CEZWizardDVCap::OnDeviceSelected()
{
    if (CaptureDeviceEntry* entry = ChosenOtherDevice(m_cmbDevice, m_current)) SwitchDevice(entry);
}

HBRUSH CEZWizardDVCap::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    const int id = pWnd ? pWnd->GetDlgCtrlID() : 0;
    if (id == IDC_EZD_TIME) {
        // The time display is a dark counter; its text changes, so it paints its own ground.
        if (!m_brTime.GetSafeHandle()) m_brTime.CreateSolidBrush(kTimeBack);
        pDC->SetTextColor(kTimeText);
        pDC->SetBkColor(kTimeBack);
        return static_cast<HBRUSH>(m_brTime.GetSafeHandle());
    }
    if (id == IDC_EZD_DATE_LABEL || id == IDC_EZD_POSITION_LABEL || id == IDC_EZD_INFO) {
        // Fixed labels stand on the page's background.
        pDC->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
    }
    return CEZWizardSheet::OnCtlColor(pDC, pWnd, nCtlColor);
}

void CEZWizardDVCap::OnLButtonDown(UINT flags, CPoint point)
{
    DragMainWindow(point);
    CDialog::OnLButtonDown(flags, point);
}

// ---- the capture file and the automatic recording --------------------------------------------------

CString CEZWizardDVCap::CaptureFilePath(const CString& folder, const CString& discTitle, const std::tm* now, BOOL mpeg2)
{
    CString path = folder;
    while (!path.IsEmpty() && (path[path.GetLength() - 1] == L'\\' || path[path.GetLength() - 1] == L'/'))
        path = path.Left(path.GetLength() - 1);
    path += L"\\";
    CString name = discTitle;
    if (name.IsEmpty() && now) {
        wchar_t buffer[64] = {};
        if (std::wcsftime(buffer, 64, L"DV%y_%m_%d_%H_%M_%S", now) > 0) name = buffer;
    }
    // A disc title may hold characters no file name can.
    for (const wchar_t c : {L'\\', L'/', L':', L'*', L'?', L'"', L'<', L'>', L'|'}) name.Replace(CString(c), CString(L"_"));
    const int dot = name.ReverseFind(L'.');
    if (dot >= 0) name = name.Left(dot);
    return path + name + (mpeg2 ? L".mpg" : L".avi");
}

CString CEZWizardDVCap::NextCaptureFile() const
{
    CSysSettings* settings = Settings();
    const CString folder = settings ? settings->GetCaptureFolder() : CString();
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    const std::tm* now = localtime_r(&t, &local);
    return CaptureFilePath(folder, m_pFrame ? m_pFrame->GetDiscTitle() : CString(), now,
                           settings && settings->IsEncodeTypeOne());
}

void CEZWizardDVCap::StartAutoRecording()
{
    if (m_pFrame) m_pFrame->DisableControls();
    POINT cursor{};
    ::GetCursorPos(&cursor);
    if (m_pTimer && m_pTimer->GetSafeHwnd()) m_pTimer->KillTimer(CaptureTimerId);
    m_bBatch = FALSE;
    for (CWnd* b : {static_cast<CWnd*>(&m_btnPlay), static_cast<CWnd*>(&m_btnStop), static_cast<CWnd*>(&m_btnPause),
                    static_cast<CWnd*>(&m_btnAuto), static_cast<CWnd*>(&m_btnFastForward),
                    static_cast<CWnd*>(&m_btnRewind)})
        b->EnableWindow(FALSE);

    // The file of this recording, asked about when it exists.
    const CString path = NextCaptureFile();
    if (::GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES &&
        ShowMessageDlgId(IDS_CAPTURE_FILE_EXISTS, MB_OKCANCEL) != IDOK) {
        if (m_pTimer && m_pTimer->GetSafeHwnd()) m_pTimer->SetTimer(CaptureTimerId, CaptureTimerPeriod, nullptr);
        // Nothing starts: the user has the page and the frame again.
        UpdateTransportButtons(m_nDeviceStatus);
        if (m_pFrame) m_pFrame->EnableControls();
        return;
    }
    if (m_pTimer && m_pTimer->GetSafeHwnd()) m_pTimer->SetTimer(CaptureTimerId, CaptureTimerPeriod, nullptr);

    if (m_pTimer) {
        ::Sleep(100);
        if (m_nDeviceStatus == STATUS_DECK) m_pTimer->SetBatchFlag(m_bBatch);
        m_pTimer->SetSegmentList(m_pSegments);
        const int slash = std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
        m_pTimer->SetFileName(path.Left(slash + 1), path.Mid(slash + 1));
        m_pTimer->ClearChapters();
        ::SetCursorPos(std::max<LONG>(cursor.x - 300, 0), std::max<LONG>(cursor.y - 300, 0));
        Request(CAPTURE_CMD_START_RECORDING);
        m_bRecording = TRUE;
        m_strRecordingPath = m_pTimer->GetPath();
        m_dwRecordingStart = ::GetTickCount();
        m_breaks.clear();
    }
    SendMessage(UWM_INVALID_CAP_WINDOW, 0, 0);
    EnableWindow(TRUE);
    m_btnEndAuto.ShowWindow(SW_SHOW);
    m_btnEndAuto.EnableWindow(TRUE);
    m_btnAuto.ShowWindow(SW_HIDE);
    m_btnAuto.EnableWindow(TRUE);
    m_cmbDevice.EnableWindow(FALSE);
}

void CEZWizardDVCap::EndAutoRecording()
{
    for (CWnd* b : {static_cast<CWnd*>(&m_btnPlay), static_cast<CWnd*>(&m_btnStop), static_cast<CWnd*>(&m_btnPause),
                    static_cast<CWnd*>(&m_btnFastForward), static_cast<CWnd*>(&m_btnRewind),
                    static_cast<CWnd*>(&m_btnAuto)})
        b->EnableWindow(TRUE);
    if (m_pFrame) m_pFrame->EnableControls();
    if (m_pTimer) {
        m_pTimer->ResetStats();
        Request(CAPTURE_CMD_STOP_RECORDING);
        ::Sleep(100);
        // The stop is carried out at once, so that the file is closed before anything reads
        // it (the machine's own timer step would only come after the page's next messages).
        if (m_pTimer->IsCaptureRunning() || m_pTimer->GetCommand() == CAPTURE_CMD_STOP_RECORDING)
            m_pTimer->OnTimer(CaptureTimerId);
        m_btnAuto.ShowWindow(SW_SHOW);
        m_btnEndAuto.ShowWindow(SW_HIDE);
        m_cmbDevice.EnableWindow(TRUE);
    }
    // The buttons follow the device again.
    UpdateTransportButtons(m_nDeviceStatus);
    FinishRecording(TRUE);
}

DWORD CEZWizardDVCap::RecordingElapsed() const { return m_bRecording ? ::GetTickCount() - m_dwRecordingStart : 0; }

void CEZWizardDVCap::FinishRecording(BOOL autoWrite)
{
    if (!m_bRecording) return;
    m_bRecording = FALSE;
    const BOOL written = FileSizeOf(m_strRecordingPath) > 0;
    if (written) {
        // A recording that replaced the file of an earlier one takes its place (and its title,
        // when that is in the project already).
        BOOL titled = FALSE;
        for (const Recording& earlier : m_recordings)
            if (earlier.path.CompareNoCase(m_strRecordingPath) == 0) titled = titled || earlier.added;
        m_recordings.erase(std::remove_if(m_recordings.begin(), m_recordings.end(),
                                          [this](const Recording& r) {
                                              return r.path.CompareNoCase(m_strRecordingPath) == 0;
                                          }),
                           m_recordings.end());
        Recording r;
        r.path = m_strRecordingPath;
        r.breaks = m_breaks;
        r.added = titled;
        m_recordings.push_back(r);
    }
    m_breaks.clear();
    SetTimeDisplay(0);
    UpdateGauge();
    CSysSettings* settings = Settings();
    if (autoWrite && !m_bLeaving && written && settings && settings->m_bCapAutoWriting && m_pFrame && m_pFrame->m_hWnd) {
        // On to the writing page, and the writing starts once the page is shown.
        m_pFrame->PostMessage(UWM_EZWIZARD_NEXT_PAGE, 0, 0);
        PostMessage(kStartWritingMessage, 0, 0);
    }
}

LRESULT CEZWizardDVCap::OnStartWriting(WPARAM, LPARAM)
{
    if (!m_pFrame) return 0;
    CEZWizardSheet* writing = m_pFrame->GetPageOfRole(EZPAGE_WRITING);
    if (!writing || !writing->m_hWnd || m_pFrame->GetPageManager().GetCurrentPage() != writing) return 0;
    CWnd* button = writing->GetDlgItem(IDC_EZW_WRITE);
    if (button && button->IsWindowEnabled())
        writing->PostMessage(WM_COMMAND, MAKEWPARAM(IDC_EZW_WRITE, BN_CLICKED), reinterpret_cast<LPARAM>(button->m_hWnd));
    return 0;
}

// ---- figures -----------------------------------------------------------------------------------------

int CEZWizardDVCap::GaugePercent(LONGLONG bytes, int medium)
{
    if (medium < 0 || medium > 3 || bytes <= 0) return 0;
    const LONGLONG megabytes = bytes / 1024 / 1024;
    return static_cast<int>(static_cast<double>(megabytes) * 100 / kMediumMB[medium]);
}

void CEZWizardDVCap::UpdateGauge()
{
    LONGLONG bytes = 0;
    for (const Recording& r : m_recordings) bytes += FileSizeOf(r.path);
    if (m_bRecording) bytes += FileSizeOf(m_strRecordingPath);
    const int percent = GaugePercent(bytes, m_cmbMedium.GetSafeHwnd() ? m_cmbMedium.GetCurSel() : 1);
    if (percent == m_nGaugePercent) return;
    m_nGaugePercent = percent;
    if (m_hWnd) {
        CRect gauge(kGaugeRect);
        InvalidateRect(&gauge, TRUE);
    }
}

CString CEZWizardDVCap::FormatPosition(DWORD timeCode)
{
    int h = 0, m = 0, s = 0, f = 0;
    CTimeCode::Unpack(timeCode, &h, &m, &s, &f);
    CString text;
    text.Format(L" %02d : %02d : %02d : %02d ", h, m, s, f);
    return text;
}

CString CEZWizardDVCap::FormatDate(const CaptureDateTime& when)
{
    if (when.tm_year == 0) return L"--/--/-- --:--:--";
    CString text;
    text.Format(L"%04d/%02d/%02d %02d:%02d:%02d", when.tm_year + 1900, when.tm_mon + 1, when.tm_mday, when.tm_hour,
                when.tm_min, when.tm_sec);
    return text;
}

LONGLONG CEZWizardDVCap::TimeCodeToTime(DWORD timeCode, BOOL pal)
{
    int h = 0, m = 0, s = 0, f = 0;
    CTimeCode::Unpack(timeCode, &h, &m, &s, &f);
    REFERENCE_TIME time = 0;
    // A 30-frame time code counts the NTSC frames of 1001/30000 s each.
    if (pal) {
        CCaptureTimer::TimecodeToTime(h, m, s, f, 25, &time);
        return time;
    }
    const LONGLONG frames = ((static_cast<LONGLONG>(h) * 60 + m) * 60 + s) * 30 + f;
    return frames * 1001 * kSecond / 30000;
}

void CEZWizardDVCap::SetTimeDisplay(DWORD elapsedMs)
{
    if (!m_stcTime.GetSafeHwnd()) return;
    const int rate = m_nFrameRate == 1 ? 25 : 30;
    const DWORD seconds = elapsedMs / 1000;
    const int frames = static_cast<int>((elapsedMs % 1000) * rate / 1000);
    CString text;
    text.Format(L" %02d : %02d : %02d : %02d ", static_cast<int>(seconds / 3600 % 100),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60), frames);
    CString shown;
    m_stcTime.GetWindowText(shown);
    if (shown != text) m_stcTime.SetWindowText(text);
}

// ---- messages of the state machine -------------------------------------------------------------------

LRESULT CEZWizardDVCap::OnSearchStart(WPARAM, LPARAM)
{
    CStrMessageDlg::ShowNotice(m_pMessagePanel, this, LoadText(IDS_CAPTURE_SEARCHING));
    return 0;
}

LRESULT CEZWizardDVCap::OnSetDevice(WPARAM, LPARAM)
{
    FillDeviceCombo(m_cmbDevice, m_deviceList);
    return 0;
}

LRESULT CEZWizardDVCap::OnCurrentDevice(WPARAM wParam, LPARAM lParam)
{
    m_nFrameRate = static_cast<int>(lParam) == TV_SYSTEM_PAL ? 1 : 0;
    m_timeCode.SetFrameRate(m_nFrameRate);
    const auto* entry = reinterpret_cast<const CaptureDeviceEntry*>(wParam);
    if (!entry) return 0;
    m_current = *entry;
    SelectDeviceRow(m_cmbDevice, m_current);
    return 0;
}

LRESULT CEZWizardDVCap::OnSearchEnd(WPARAM, LPARAM)
{
    HideMessagePanel();
    m_cmbDevice.EnableWindow(!m_bRecording);
    return 0;
}

LRESULT CEZWizardDVCap::OnCheckDevice(WPARAM wParam, LPARAM)
{
    if (const auto* present = reinterpret_cast<const CCaptureDeviceList*>(wParam))
        SyncDeviceCombo(m_cmbDevice, m_deviceList, *present);
    return 0;
}

LRESULT CEZWizardDVCap::OnSelectDialog(WPARAM wParam, LPARAM lParam)
{
    HideMessagePanel();
    const int status = static_cast<int>(wParam);
    if (status == m_nDeviceStatus) return 0;
    if (static_cast<LONG>(lParam) > 0)
        CTimeCode::Unpack(static_cast<DWORD>(lParam), &m_nTapeHours, &m_nTapeMinutes, &m_nTapeSeconds, &m_nTapeFrames);
    if (status != STATUS_NONE) UpdateTransportButtons(status);
    return 0;
}

LRESULT CEZWizardDVCap::OnPrevDraw(WPARAM wParam, LPARAM lParam)
{
    if (wParam != STATUS_DECK) return 0;
    CTimeCode::Unpack(static_cast<DWORD>(lParam), &m_nTapeHours, &m_nTapeMinutes, &m_nTapeSeconds, &m_nTapeFrames);
    CString text;
    text.Format(L" %02d : %02d : %02d : %02d ", m_nTapeHours, m_nTapeMinutes, m_nTapeSeconds, m_nTapeFrames);
    CString shown;
    m_edtPosition.GetWindowText(shown);
    if (shown != text) m_edtPosition.SetWindowText(text);
    return 0;
}

LRESULT CEZWizardDVCap::OnDateTimeCode(WPARAM, LPARAM)
{
    if (m_pTimer) {
        const CString text = FormatDate(m_pTimer->GetRecordingTime());
        CString shown;
        m_edtDate.GetWindowText(shown);
        if (shown != text) m_edtDate.SetWindowText(text);
    }
    // The time display shows how long the running recording has gone on (zeros otherwise),
    // and the gauge follows the growing file.
    SetTimeDisplay(RecordingElapsed());
    if (m_bRecording) UpdateGauge();
    return 0;
}

LRESULT CEZWizardDVCap::OnNewChapter(WPARAM, LPARAM)
{
    ChapterMark mark{};
    if (m_pTimer) mark = m_pTimer->GetLastChapter();
    CString date;
    date.Format(L"%04d/%02d/%02d %02d:%02d:%02d ", mark.when.tm_year + 1900, mark.when.tm_mon + 1, mark.when.tm_mday,
                mark.when.tm_hour, mark.when.tm_min, mark.when.tm_sec);
    // The break's place in the recording: its tape time code from the recording's first
    // frame, or, where the tape gives none (a camera records live), the time recorded so far.
    DWORD position = mark.dwTimeCode;
    LONGLONG at = TimeCodeToTime(position, m_nFrameRate == 1);
    if (position == 0 && m_bRecording) {
        at = static_cast<LONGLONG>(RecordingElapsed()) * 10000;
        const int rate = m_nFrameRate == 1 ? 25 : 30;
        const LONGLONG ms = RecordingElapsed();
        position = CTimeCode::Pack(static_cast<int>(ms / 3600000), static_cast<int>(ms / 60000 % 60),
                                   static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000 * rate / 1000));
    }
    const int row = m_lstChapters.InsertItem(m_lstChapters.GetItemCount(), date);
    m_lstChapters.SetItemText(row, 1, FormatPosition(position));
    m_lstChapters.EnsureVisible(row, FALSE);
    if (m_bRecording) m_breaks.push_back(at);
    return 0;
}

LRESULT CEZWizardDVCap::OnControlMessage(WPARAM wParam, LPARAM)
{
    if (m_pTimer && wParam <= 8) Request(static_cast<int>(wParam) + 4);
    return 0;
}

LRESULT CEZWizardDVCap::OnStoppedCapture(WPARAM, LPARAM)
{
    Request(CAPTURE_CMD_TIMED_STOPPED);
    return 0;
}

LRESULT CEZWizardDVCap::OnAutoCaptureEnd(WPARAM, LPARAM)
{
    if (m_pTimer) {
        m_pTimer->ResetStats();
        ::Sleep(100);
        m_btnPlay.ShowWindow(SW_SHOW);
    }
    // The machine ended the recording (it could not start, or its segments are done): the
    // page and the frame are the user's again.
    if (m_bRecording) {
        for (CWnd* b : {static_cast<CWnd*>(&m_btnAuto), static_cast<CWnd*>(&m_btnEndAuto)}) b->EnableWindow(TRUE);
        m_btnAuto.ShowWindow(SW_SHOW);
        m_btnEndAuto.ShowWindow(SW_HIDE);
        m_cmbDevice.EnableWindow(TRUE);
        if (m_pFrame) m_pFrame->EnableControls();
        UpdateTransportButtons(m_nDeviceStatus);
        FinishRecording(TRUE);
    }
    return 0;
}

LRESULT CEZWizardDVCap::OnDeviceLost(WPARAM, LPARAM)
{
    if (m_bRecording) {
        // What was recorded until the loss stays a recording of its own.
        m_btnAuto.ShowWindow(SW_SHOW);
        m_btnEndAuto.ShowWindow(SW_HIDE);
        if (m_pFrame) m_pFrame->EnableControls();
        if (m_pTimer) m_pTimer->StopAll();
        FinishRecording(FALSE);
    }
    RestartAfterLoss();
    return 0;
}

LRESULT CEZWizardDVCap::OnGraphNotify(WPARAM, LPARAM)
{
    if (m_pTimer) m_pTimer->HandleGraphEvents();
    return 0;
}

LRESULT CEZWizardDVCap::OnInvalidCapWindow(WPARAM, LPARAM)
{
    if (m_pVideoWnd && m_pVideoWnd->GetSafeHwnd()) m_pVideoWnd->Invalidate(TRUE);
    return 0;
}

LRESULT CEZWizardDVCap::OnStatusChanged(WPARAM, LPARAM)
{
    Invalidate();
    return 0;
}

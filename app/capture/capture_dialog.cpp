// The capture window (see capture_dialog.h).
#include "app/capture/capture_dialog.h"

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <ctime>

#include "app/base/registered_messages.h"
#include "app/capture/device_combo.h"
#include "app/dialogs/message_dlg.h"
#include "app/frame/sys_settings.h"
#include "app/movie/media/video_overlay_window.h"
#include "app/resources/resource_ids.h"
#include "platform/gui/afx/afxdlgs.h"
#include "platform/gui/mfc/winctrl.h"
#include "platform/gui/user/accessible.h"
#include "platform/kernel/drivetable.h"
#include "platform/kernel/path.h"

namespace {

// The one stored runner, kept as a function-local static so that it is built on first use,
// whatever the order of static initialisation. SetSettingsRunner writes through the returned
// reference and OnEncodeSettings calls through it, so every capture dialog shares the same runner.
// It starts out empty.
std::function<void()>& SettingsRunner()
{
    static std::function<void()> runner;
    return runner;
}

CString Text(UINT id)
{
    CString s;
    s.LoadString(id);
    return s;
}

// With no settings object the answer is FALSE, so the dialog falls back to AVI output.
BOOL IsMpeg2Output()
{
    CSysSettings* settings = CSysSettings::GetInstance();
    return settings && settings->IsEncodeTypeOne();
}

// Without settings the quality is 1, the same middle row that OutputInfoText falls back to.
int CaptureQuality()
{
    CSysSettings* settings = CSysSettings::GetInstance();
    return settings ? settings->GetCaptureQuality() : 1;
}

// Read from the settings at each call, so a change of output format shows in the next name that is
// built.
CString Extension() { return IsMpeg2Output() ? CString(L".mpg") : CString(L".avi"); }

// Cuts every trailing separator, not just one: "D:\Video\\" becomes "D:\Video" and "C:\" becomes
// "C:". m_strFolder is kept in this form so that GetFolderPath can add exactly one backslash.
CString WithoutTrailingSeparators(CString path)
{
    while (!path.IsEmpty() && (path[path.GetLength() - 1] == L'\\' || path[path.GetLength() - 1] == L'/'))
        path = path.Left(path.GetLength() - 1);
    return path;
}

// The path without its extension (from the last "." after the last separator).
CString StripExtension(const CString& path, CString* extension)
{
    const int dot = path.ReverseFind(L'.');
    const int slash = std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
    // A dot counts only when it lies after the last separator. In "C:\a.b\clip" the dot is at 4
    // and the separator at 6, so the path has no extension and comes back whole. With neither a
    // dot nor a separator both are -1, which also means no extension.
    if (dot > slash) {
        if (extension)
            *extension = path.Mid(dot);
        return path.Left(dot);
    }
    if (extension)
        extension->Empty();
    return path;
}

}  // namespace

// The UWM_ messages get their numbers at run time from the system, so they need
// ON_REGISTERED_MESSAGE, which takes the address of the variable holding the number, and not
// ON_MESSAGE with a constant.
BEGIN_MESSAGE_MAP(CCaptureDialog, CDialog)
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_WM_TIMER()
    ON_BN_CLICKED(IDC_CAP_START, &CCaptureDialog::OnStart)
    ON_BN_CLICKED(IDC_CAP_END, &CCaptureDialog::OnEnd)
    ON_BN_CLICKED(IDC_CAP_BROWSE, &CCaptureDialog::OnBrowse)
    ON_BN_CLICKED(IDC_CAP_ENCODE, &CCaptureDialog::OnEncodeSettings)
    ON_CBN_SELCHANGE(IDC_CAP_DEVICE, &CCaptureDialog::OnDeviceChange)
    ON_BN_CLICKED(IDC_CAP_CLOSE, &CCaptureDialog::OnClose)
    ON_COMMAND(IDC_CAP_MINIMIZE, &CCaptureDialog::OnMinimize)
    ON_COMMAND(IDC_CAP_NOTHING, &CCaptureDialog::OnNothing)
    ON_REGISTERED_MESSAGE(UWM_CAPTURE_FILTER_GRAPH_NOTIFY, &CCaptureDialog::OnGraphNotify)
    ON_REGISTERED_MESSAGE(UWM_CAPTURE_DEVICE_LOST, &CCaptureDialog::OnDeviceLost)
    ON_REGISTERED_MESSAGE(UWM_STOPPED_CAPTURE, &CCaptureDialog::OnStoppedCapture)
    ON_REGISTERED_MESSAGE(UWM_AUTO_CAPTURE_END, &CCaptureDialog::OnAutoCaptureEnd)
    ON_REGISTERED_MESSAGE(UWM_SET_DEVICE_MESSAGE, &CCaptureDialog::OnSetDevice)
    ON_REGISTERED_MESSAGE(UWM_CURRENT_DEVICE_MESSAGE, &CCaptureDialog::OnCurrentDevice)
    ON_REGISTERED_MESSAGE(UWM_CHECK_DEVICE_MESSAGE, &CCaptureDialog::OnCheckDevice)
    ON_REGISTERED_MESSAGE(UWM_DEVICE_SEARCH_START, &CCaptureDialog::OnSearchStart)
    ON_REGISTERED_MESSAGE(UWM_DEVICE_SEARCH_END, &CCaptureDialog::OnSearchEnd)
    ON_REGISTERED_MESSAGE(UWM_SELECT_DIALOG, &CCaptureDialog::OnSelectDialog)
    ON_REGISTERED_MESSAGE(UWM_CAPTURE_PREV_DRAW, &CCaptureDialog::OnPrevDraw)
    ON_REGISTERED_MESSAGE(UWM_CAPTURE_DATE_TIME_CODE, &CCaptureDialog::OnDateTimeCode)
    ON_REGISTERED_MESSAGE(UWM_PREVIEW_TIMER_DRAW, &CCaptureDialog::OnPreviewTimerDraw)
    ON_REGISTERED_MESSAGE(UWM_CAPTURE_NEW_CHAPTER, &CCaptureDialog::OnNewChapter)
    ON_REGISTERED_MESSAGE(UWM_CONTROL_MESSAGE, &CCaptureDialog::OnControlMessage)
    ON_REGISTERED_MESSAGE(UWM_MANUAL_AUTO_MESSAGE, &CCaptureDialog::OnManualAuto)
    ON_REGISTERED_MESSAGE(UWM_REV_STOP_MESSAGE, &CCaptureDialog::OnRevStop)
    ON_REGISTERED_MESSAGE(UWM_TV_INFO_MESSAGE, &CCaptureDialog::OnTvInfo)
    ON_REGISTERED_MESSAGE(UWM_PRESET_TV_CHANNEL, &CCaptureDialog::OnPresetChannel)
    ON_REGISTERED_MESSAGE(UWM_INVALID_CAP_WINDOW, &CCaptureDialog::OnInvalidCapWindow)
END_MESSAGE_MAP()

void CCaptureDialog::SetSettingsRunner(std::function<void()> runner) { SettingsRunner() = std::move(runner); }

// Only stores the values; the child windows, the panels and the first file name are made in
// OnInitDialog, once the window exists.
CCaptureDialog::CCaptureDialog(const CString& folder, CWnd* pParent, int tvSystem)
    : CDialog(IDD_CAPTURE, pParent), m_strFolder(WithoutTrailingSeparators(folder)), m_nTvSystem(tvSystem)
{
}

CCaptureDialog::~CCaptureDialog()
{
    if (m_pSegments) {
        delete m_pSegments;
        m_pSegments = nullptr;
    }
    ClearDeviceList();
    // Must come before the panels are deleted: StopStateMachine still calls both of them to take
    // the machine's pointer away and to close the tuner's search panel.
    if (m_pTimer)
        StopStateMachine();
    delete m_pCameraPanel;
    m_pCameraPanel = nullptr;
    delete m_pTunerPanel;
    m_pTunerPanel = nullptr;
    CStrMessageDlg::DestroyNotice(m_pMessagePanel);
    // The video window is destroyed before its object is deleted, and while the dialog that is its
    // parent still exists.
    if (m_pVideoWnd) {
        if (m_pVideoWnd->GetSafeHwnd())
            m_pVideoWnd->DestroyWindow();
        delete m_pVideoWnd;
        m_pVideoWnd = nullptr;
    }
    if (GetSafeHwnd())
        DestroyWindow();
}

// The members are set before CDialog::Create because that call runs OnInitDialog, which fills the
// two panel pointers; clearing them afterwards would lose the panels. For the same reason this
// must not be called on a dialog that already has its panels.
BOOL CCaptureDialog::Create(CWnd* pParent)
{
    m_pParent = pParent;
    m_pCameraPanel = nullptr;
    m_pTunerPanel = nullptr;
    m_pTimer = nullptr;
    // WM_GETFONT answers null when the parent draws with the system font, so the handle can be
    // null even with a parent. The font stays the parent's.
    m_hParentFont = pParent ? reinterpret_cast<HFONT>(pParent->SendMessage(WM_GETFONT)) : nullptr;
    return CDialog::Create(IDD_CAPTURE, pParent);
}

void CCaptureDialog::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_CAP_INFO, m_stcInfo);
    DDX_Control(pDX, IDC_CAP_ENCODE, m_btnEncode);
    DDX_Control(pDX, IDC_CAP_FILE, m_edtFile);
    DDX_Control(pDX, IDC_CAP_CLOSE, m_btnClose);
    DDX_Control(pDX, IDC_CAP_FILE_LABEL, m_stcFileLabel);
    DDX_Control(pDX, IDC_CAP_BROWSE, m_btnBrowse);
    DDX_Control(pDX, IDC_CAP_END, m_btnEnd);
    DDX_Control(pDX, IDC_CAP_START, m_btnStart);
    DDX_Control(pDX, IDC_CAP_TIMECODE, m_stcTimeCode);
    DDX_Control(pDX, IDC_CAP_FREE_SPACE, m_stcFreeSpace);
    DDX_Control(pDX, IDC_CAP_RECORDABLE, m_stcRecordable);
    DDX_Control(pDX, IDC_CAP_DEVICE, m_cmbDevice);
}

BOOL CCaptureDialog::OnInitDialog()
{
    // The base call runs DoDataExchange, which ties the control members to their windows. Code
    // that moves or fills those controls has to stay below it.
    CDialog::OnInitDialog();
    // The size is in tenths of a point: 80 is an 8 point font.
    m_font.CreatePointFont(80, Text(IDS_CAPTURE_FONT_FACE));

    m_pVideoWnd = new CVideoOverlayWindow;
    // The rectangle gives a picture of 640 x 480 (674 - 34 by 530 - 50). The window is created
    // without WS_VISIBLE, hence the ShowWindow.
    if (m_pVideoWnd->Create(WS_CHILD, CRect(34, 50, 674, 530), this, 0))
        m_pVideoWnd->ShowWindow(SW_SHOW);

    // These template controls stay hidden: the time code and the disk figures go to m_drawing
    // (SetTimeCode, SetDisk) instead of to the labels.
    for (UINT id : {UINT(IDC_CAP_DISK_LABEL), UINT(IDC_CAP_FREE_SPACE), UINT(IDC_CAP_TIME_LABEL),
                    UINT(IDC_CAP_RECORDABLE), UINT(IDC_CAP_TIMECODE)})
        if (CWnd* w = GetDlgItem(id))
            w->ShowWindow(SW_HIDE);

    // The device list takes the panel's width right of its divider: a device's name with its
    // input ("Video Tuner (Analog TV Tuner Card)") shows whole.
    m_cmbDevice.MoveWindow(384, 544, 293, 20);
    m_cmbDevice.SetCurSel(0);
    plat::gui::SetWindowAccessibleName(m_cmbDevice.m_hWnd, L"キャプチャデバイス");
    m_drawing.SetTimeCode(capdraw::TimeFields{});
    m_stcFileLabel.MoveWindow(47, 558, 60, 14);
    m_stcFileLabel.SetWindowText(Text(IDS_CAPTURE_FILE_LABEL));
    // Light on the dark panel, as the panel's other captions.
    m_stcFileLabel.SetTextColor(RGB(224, 228, 232));

    m_btnBrowse.MoveWindow(316, 556, 40, 20);
    m_btnBrowse.LoadBitmaps(28002, 0, 28003, 0, 15535, 28004);
    m_btnBrowse.SetMaskBitmap(28005);
    m_btnBrowse.ShowWindow(SW_SHOW);
    m_btnEncode.MoveWindow(757, 629, 27, 27);
    m_btnEncode.LoadBitmaps(15751, 0, 15753, 0, 15752, 15754);
    m_btnStart.MoveWindow(858, 574, 114, 76);
    m_btnStart.LoadBitmaps(28149, 0, 28150, 0, 28152, 28151);
    m_btnStart.SetMaskBitmap(28153);
    m_btnStart.SetCaption(Text(IDS_CAPTURE_START));
    // The end button has the same rectangle as the start button, so just one of the two may be
    // visible at a time. Code that shows one hides the other, and StopStateMachine reads from the
    // end button whether a recording is on.
    m_btnEnd.MoveWindow(858, 574, 114, 76);
    m_btnEnd.LoadBitmaps(28154, 0, 28155, 0, 28157, 28156);
    m_btnEnd.SetMaskBitmap(28153);
    m_btnEnd.SetCaption(Text(IDS_CAPTURE_END));
    for (CBmpMaskTextButton* button : {&m_btnStart, &m_btnEnd}) {
        button->SetFont(&m_font);
        button->SetTextColor(RGB(0, 0, 0));
        button->SetHoverTextColor(RGB(0, 0, 0));
        button->SetPushedTextColor(RGB(0, 0, 0));
        for (int state : {BMPBTN_NORMAL, BMPBTN_HOVER, BMPBTN_DISABLED})
            button->SetTextRect(state, 0, 40, 1, 1);
        button->SetTextRect(BMPBTN_PUSHED, 0, 42, 1, 1);
    }
    m_btnClose.MoveWindow(592, 7, 23, 23);
    m_btnClose.LoadBitmaps(15720, 0, 15722, 0, 0, 15721);

    m_stcInfo.MoveWindow(748, 481, 236, 74);
    m_stcInfo.SetBkColor(RGB(255, 255, 255));
    m_stcInfo.SetTextColor(RGB(0, 0, 0));
    m_stcInfo.SetDrawTextFormat(0);
    // Comes before the first text is set: FitInfoFont installs the font without a redraw.
    FitInfoFont();
    UpdateOutputInfo();

    for (UINT id : {UINT(IDC_CAP_HIDDEN), UINT(IDC_CAP_EDIT2), UINT(IDC_CAP_EDIT1)})
        if (CWnd* w = GetDlgItem(id))
            w->ShowWindow(SW_HIDE);
    m_btnStart.ShowWindow(SW_SHOW);
    m_btnEnd.ShowWindow(SW_HIDE);

    m_pCameraPanel = new CDVCameraDialog;
    if (m_pCameraPanel->Create(this))
        m_pCameraPanel->MoveWindow(713, 0, 300, 694);
    m_pTunerPanel = new CTVTunerDialog;
    if (m_pTunerPanel->Create(this)) {
        // 779 pixels high would reach 40 pixels below the window's bottom edge (the window is
        // kHeight high where the program shows it): the panel ends where the window does.
        m_pTunerPanel->MoveWindow(713, 0, 300, std::min(779, static_cast<int>(kHeight)));
    }
    // SwitchPanel does nothing until both panel objects exist, so it can only be called from here
    // on.
    SwitchPanel(PANEL_DECK);
    m_pCameraPanel->EnableTransport(TRUE);

    // The name has to be set before ShowFileName below, because GetFileName puts the extension on
    // whatever m_strFileName holds.
    NewDefaultFileName(TRUE);
    m_edtFile.MoveWindow(108, 554, 205, 20);
    m_edtFile.SetReadOnly(TRUE);
    ShowFileName();
    UpdateDiskSpace();

    m_timeCode.SetFrameRate(m_nTvSystem);
    m_nCaptureMode = 0;
    // The tips appear only because PreTranslateMessage passes the mouse messages on to m_tooltip.
    if (m_tooltip.Create(this)) {
        m_tooltip.AddTool(&m_btnBrowse, Text(IDS_CAPTURE_TIP_BROWSE));
        m_tooltip.AddTool(&m_btnStart, Text(IDS_CAPTURE_START));
        m_tooltip.AddTool(&m_btnEnd, Text(IDS_CAPTURE_END));
        m_tooltip.AddTool(&m_btnEncode, Text(IDS_CAPTURE_TIP_ENCODE));
        m_tooltip.AddTool(&m_btnClose, Text(IDS_CAPTURE_TIP_CLOSE));
    }
    // This is a minimum: Windows never makes the dropped list narrower than the box itself. With
    // the box 293 wide, the list is 293 wide and the 250 would count only for a narrower box.
    m_cmbDevice.SendMessage(CB_SETDROPPEDWIDTH, 250);
    return TRUE;
}

// ---- the state machine ------------------------------------------------------------------------

CCaptureTimer* CCaptureDialog::NewStateMachine()
{
    // The caller owns the returned object and must free it through StopStateMachine; null means
    // its window could not be made.
    auto* timer = new CCaptureTimer;
    // Only DV devices are listed on the newest systems; this platform reports none of them.
    timer->SetDvOnly(FALSE);
    CWnd* main = AfxGetMainWnd();
    // An empty window without the visible style. It is there to own the polling timer and to
    // receive its ticks, not to be seen.
    if (!timer->CreateEx(0, AfxRegisterWndClass(0), L"", 0, CRect(0, 0, 0, 0), main ? main : nullptr, 0)) {
        delete timer;
        return nullptr;
    }
    return timer;
}

// Throws away the device list, the combo's rows and the running machine, then starts a new one.
// The results come back as messages: OnSetDevice fills the combo, OnCurrentDevice picks the row
// and OnSearchEnd hides the notice. The start button stays disabled until OnCurrentDevice finds
// its device among the rows, as nothing else enables it.
void CCaptureDialog::StartDeviceSearch()
{
    SwitchPanel(PANEL_NONE);
    // A new search starts from a zero time code, not the one the last recording left.
    m_drawing.SetTimeCode(capdraw::TimeFields{});
    DrawShownTime();
    if (m_pCameraPanel)
        m_pCameraPanel->EnableTransport(FALSE);
    ClearDeviceList();
    m_cmbDevice.ResetContent();
    m_btnStart.EnableWindow(FALSE);
    m_cmbDevice.EnableWindow(FALSE);
    if (m_pTimer)
        StopStateMachine();
    m_pTimer = NewStateMachine();
    if (!m_pTimer)
        return;
    // Polling begins only after Setup has succeeded, so a machine that was not set up gets no
    // ticks from here.
    if (m_pTimer->Setup(m_hWnd, m_pVideoWnd ? m_pVideoWnd->m_hWnd : nullptr, m_nTvSystem, &m_deviceList))
        m_pTimer->SetTimer(CaptureTimerId, CaptureTimerPeriod, nullptr);
    UpdateWindow();
}

// Replaces the running machine by a new one that opens the given device. The entry may lie in
// m_deviceList, which StopStateMachine leaves alone; it therefore stays readable until the copy is
// made, and in the failure branch for its name.
void CCaptureDialog::OpenDevice(const CaptureDeviceEntry* entry)
{
    StopStateMachine();
    m_pTimer = NewStateMachine();
    if (!m_pTimer)
        return;
    if (m_pTimer->Setup(m_hWnd, m_pVideoWnd ? m_pVideoWnd->m_hWnd : nullptr, m_nTvSystem, &m_deviceList)) {
        const CaptureDeviceEntry copy = *entry;  // the list is freed next
        ClearDeviceList();
        // The new machine counts as lost when the device does not open: RestartAfterLoss marks it,
        // and the wait timer deletes it and tries again.
        if (m_pTimer->GetGraph()->OpenDevice(&copy))
            m_pTimer->SetTimer(CaptureTimerId, CaptureTimerPeriod, nullptr);
        else
            RestartAfterLoss();
        return;
    }
    CString text;
    text.Format(Text(IDS_CAPTURE_CANNOT_CONNECT), entry->szName);
    ShowMessageDlg(text, MB_OK);
    RestartAfterLoss();
}

// First half of the recovery: stop using the machine, put the controls back and arm the wait.
// OnTimer does the second half, deleting the old machine and setting up a new one.
void CCaptureDialog::RestartAfterLoss()
{
    SwitchPanel(PANEL_CAMERA);
    // The lost machine may be reporting from inside its own timer step or graph events, which
    // go on using it when this returns: it only stops polling here and is deleted when the
    // wait is over.
    if (m_pTimer) {
        if (m_pTimer->GetSafeHwnd())
            m_pTimer->KillTimer(CaptureTimerId);
        // The panels let go of the machine at once, so a click during the wait cannot reach it
        // through them.
        if (m_pCameraPanel)
            m_pCameraPanel->SetStateMachine(nullptr);
        if (m_pTunerPanel)
            m_pTunerPanel->SetStateMachine(nullptr);
        // Tells OnTimer that the machine still in m_pTimer is the dead one. Without the flag
        // OnTimer would take it for the machine of a newer search and return without replacing it.
        m_bLostMachine = TRUE;
    }
    m_cmbDevice.ResetContent();
    m_btnStart.ShowWindow(SW_SHOW);
    m_btnEnd.ShowWindow(SW_HIDE);
    m_btnStart.EnableWindow(FALSE);
    HideMessagePanel();
    // The wait runs on a timer, so the window keeps answering the user meanwhile; each
    // failed attempt arms it again.
    SetTimer(kRestartTimer, m_nRestartDelay, nullptr);
}

void CCaptureDialog::OnTimer(UINT_PTR id)
{
    // Timers with other ids belong to the base class and go to the default handling.
    if (id != kRestartTimer) {
        Default();
        return;
    }
    // A window timer repeats until it is killed, so this makes the wait a single shot.
    // RestartAfterLoss arms it again if the attempt below fails.
    KillTimer(kRestartTimer);
    if (m_bLostMachine) {
        m_bLostMachine = FALSE;
        // By now the step that reported the loss has returned, so the machine can be deleted. The
        // list is emptied as well, so the next Setup does not start from the old devices.
        StopStateMachine();
        ClearDeviceList();
    } else if (m_pTimer) {
        return;  // a device search started meanwhile
    }
    m_pTimer = NewStateMachine();
    if (!m_pTimer)
        return;
    if (m_pTimer->Setup(m_hWnd, m_pVideoWnd ? m_pVideoWnd->m_hWnd : nullptr, m_nTvSystem, &m_deviceList)) {
        m_pTimer->SetTimer(CaptureTimerId, CaptureTimerPeriod, nullptr);
        UpdateWindow();
        return;
    }
    // Marks the machine just made as lost too; the next tick deletes it before making another.
    RestartAfterLoss();
}

// Ends the current machine and brings the controls back to the idle state. It can be called
// without a machine or, from the destructor, without a window, as each part checks for what it
// uses. The device list is left alone; callers that want it empty call ClearDeviceList themselves.
void CCaptureDialog::StopStateMachine()
{
    // A search or a device change may come while the restart wait is still running. With the flag
    // cleared here, the pending OnTimer finds the newer machine in m_pTimer and leaves it running.
    m_bLostMachine = FALSE;
    HideMessagePanel();
    // A visible end button marks a recording in progress; only then are the statistics reset, the
    // buttons swapped back and the panel enabled again.
    if (m_btnEnd.GetSafeHwnd() && m_btnEnd.IsWindowVisible()) {
        if (m_pTimer)
            m_pTimer->ResetStats();
        m_btnStart.ShowWindow(SW_SHOW);
        m_btnEnd.ShowWindow(SW_HIDE);
        EnablePanel(m_nPanelMode, TRUE);
    }
    if (m_pTimer) {
        if (m_pTimer->GetSafeHwnd())
            m_pTimer->KillTimer(CaptureTimerId);
        ::Sleep(100);
        // Both panels keep a pointer to the machine, so it is taken from them before the object
        // goes.
        if (m_pCameraPanel)
            m_pCameraPanel->SetStateMachine(nullptr);
        if (m_pTunerPanel)
            m_pTunerPanel->SetStateMachine(nullptr);
        // The member is cleared before the window is destroyed, so a handler that runs meanwhile
        // finds no machine instead of one half taken down.
        CCaptureTimer* timer = m_pTimer;
        m_pTimer = nullptr;
        if (timer->GetSafeHwnd())
            timer->DestroyWindow();
        delete timer;
    }
    if (GetSafeHwnd()) {
        m_cmbDevice.EnableWindow(TRUE);
        m_btnBrowse.EnableWindow(TRUE);
        m_btnEncode.EnableWindow(TRUE);
    }
    if (m_pTunerPanel)
        m_pTunerPanel->CloseSearchPanel();
}

// Takes the capture folder from the settings again; without settings the present folder stays and
// only the display is refreshed.
void CCaptureDialog::ReloadFolder()
{
    CSysSettings* settings = CSysSettings::GetInstance();
    if (settings)
        m_strFolder = WithoutTrailingSeparators(settings->GetCaptureFolder());
    ShowFileName();
    UpdateDiskSpace();
    UpdateWindow();
    Invalidate();
}

// ---- panels -------------------------------------------------------------------------------------

void CCaptureDialog::InvalidatePanelArea(int bottom)
{
    // The strip the panels occupy: from x = 713, 300 wide (1013 - 713), down to the given bottom.
    // TRUE has the background erased, which leads to OnEraseBkgnd.
    CRect area(713, 0, 1013, bottom);
    InvalidateRect(&area, TRUE);
}

// The deck page and the device-less pages share the camera panel, told apart by ShowForDevice(1)
// and ShowForDevice(0); the tuner page has its own. The panel not in use is disabled as well as
// hidden, so it cannot take input.
void CCaptureDialog::SwitchPanel(int mode)
{
    if (!m_pCameraPanel || !m_pTunerPanel)
        return;
    if (m_pTimer)
        m_pCameraPanel->EnableModes(m_pTimer->IsHdv());
    // The same page again needs no redraw, but the machine may be a new one. StopStateMachine took
    // the old pointer from the panels, and this is where the shown panel gets the current one.
    if (mode == m_nPanelMode) {
        if (mode == PANEL_DECK)
            m_pCameraPanel->SetStateMachine(m_pTimer);
        else if (mode == PANEL_TUNER)
            m_pTunerPanel->SetStateMachine(m_pTimer);
        return;
    }
    InvalidatePanelArea(664);
    if (mode == PANEL_DECK) {
        m_pCameraPanel->EnableWindow(TRUE);
        m_pCameraPanel->ShowWindow(SW_SHOW);
        m_pCameraPanel->ShowForDevice(1);
        m_pCameraPanel->SetStateMachine(m_pTimer);
        m_pTunerPanel->EnableWindow(FALSE);
        m_pTunerPanel->ShowWindow(SW_HIDE);
        m_btnStart.MoveWindow(858, 574, 114, 76);
        m_btnEnd.MoveWindow(858, 574, 114, 76);
        m_stcInfo.MoveWindow(748, 481, 236, 74);
    } else if (mode == PANEL_TUNER) {
        m_pCameraPanel->EnableWindow(FALSE);
        m_pCameraPanel->ShowWindow(SW_HIDE);
        m_pTunerPanel->EnableWindow(TRUE);
        m_pTunerPanel->ShowWindow(SW_SHOW);
        m_pTunerPanel->SetStateMachine(m_pTimer);
        m_pTunerPanel->EnableControls(TRUE);
        m_btnStart.MoveWindow(858, 579, 114, 76);
        m_btnEnd.MoveWindow(858, 579, 114, 76);
        m_stcInfo.MoveWindow(758, 468, 220, 72);
    } else if (mode == PANEL_CAMERA || mode == PANEL_LINE || mode == PANEL_NONE) {
        m_pCameraPanel->EnableWindow(TRUE);
        m_pCameraPanel->ShowWindow(SW_SHOW);
        m_pCameraPanel->ShowForDevice(0);
        m_pTunerPanel->EnableWindow(FALSE);
        m_pTunerPanel->ShowWindow(SW_HIDE);
        m_btnStart.MoveWindow(858, 574, 114, 76);
        m_btnEnd.MoveWindow(858, 574, 114, 76);
        m_stcInfo.MoveWindow(748, 481, 236, 74);
        // These pages have no segments to record, so the mode chosen on the deck page by
        // OnManualAuto does not carry over.
        m_nCaptureMode = 0;
    }
    // The start and end buttons and the info label stand over the panel.
    for (CWnd* w : {static_cast<CWnd*>(&m_btnStart), static_cast<CWnd*>(&m_btnEnd), static_cast<CWnd*>(&m_stcInfo),
                    static_cast<CWnd*>(&m_btnEncode)})
        ::SetWindowPos(w->m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // The label depends on the machine (HDV or not) as well as on the settings, so it is worked
    // out again for the new page.
    UpdateOutputInfo();
    m_nPanelMode = mode;
}

// Only the deck and tuner pages have controls to switch; for the other modes this does nothing.
void CCaptureDialog::EnablePanel(int mode, BOOL enable)
{
    if (mode == PANEL_DECK && m_pCameraPanel)
        m_pCameraPanel->EnableAll(enable);
    else if (mode == PANEL_TUNER && m_pTunerPanel)
        m_pTunerPanel->EnableControls(enable);
}

BOOL CCaptureDialog::IsSameDevice(const CaptureDeviceEntry* a, const CaptureDeviceEntry* b)
{
    return IsSameCaptureDevice(a, b);
}

void CCaptureDialog::ClearDeviceList() { ClearCaptureDeviceList(&m_deviceList); }

void CCaptureDialog::HideMessagePanel()
{
    CStrMessageDlg::HideNotice(m_pMessagePanel);
}

// ---- the capture file and the disk ------------------------------------------------------------

void CCaptureDialog::SetFolder(const CString& folder)
{
    m_strFolder = WithoutTrailingSeparators(folder);
    ShowFileName();
    UpdateDiskSpace();
}

// Always ends in one backslash: "D:\Video" gives "D:\Video\" and a drive root kept as "C:" gives
// "C:\".
CString CCaptureDialog::GetFolderPath() const { return m_strFolder + L"\\"; }

// Changes the stored name, not just the result: the old extension is replaced by that of the
// current output format, so "clip.avi" turns into "clip.mpg" after a switch to MPEG2. A dot at
// position 0 is not treated as an extension.
CString CCaptureDialog::GetFileName()
{
    const int dot = m_strFileName.ReverseFind(L'.');
    if (dot >= 1)
        m_strFileName = m_strFileName.Left(dot);
    m_strFileName += Extension();
    return m_strFileName;
}

// 5 March 2024, 14:07:09 gives "CAP24_03_05_14_07_09". A null time, or a result that does not fit
// the buffer (wcsftime returns 0), gives an empty name.
CString CCaptureDialog::DefaultFileName(const std::tm* now)
{
    if (!now)
        return CString();
    wchar_t buffer[128] = {};
    if (std::wcsftime(buffer, 128, L"CAP%y_%m_%d_%H_%M_%S", now) == 0)
        return CString();
    return CString(buffer);
}

void CCaptureDialog::NewDefaultFileName(BOOL withExtension)
{
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the local structure instead of a shared one; when it fails, the null it
    // returns makes the name empty.
    m_strFileName = DefaultFileName(localtime_r(&t, &local) ? &local : nullptr);
    if (withExtension)
        m_strFileName += Extension();
}

void CCaptureDialog::ShowFileName()
{
    // DisplayPath changes only what the edit box shows. OnStart builds its file path from
    // GetFolderPath and GetFileName, never from the box's text.
    if (m_edtFile.GetSafeHwnd())
        m_edtFile.SetWindowText(plat::DisplayPath((GetFolderPath() + GetFileName()).GetString()).c_str());
}

// HDV is tested first and wins over the output setting. For MPEG2, a quality outside 0 to 2 is
// read as 1, so 7 gives 6000kbps video and 224kbps sound.
CString CCaptureDialog::OutputInfoText(BOOL hdv, BOOL mpeg2, int quality)
{
    if (hdv)
        return L"Mpeg-TS";
    // An AVI recording keeps the source's own pictures and sound (DV as the camera wrote it);
    // the label names the format rather than standing empty.
    if (!mpeg2)
        return L"ビデオ\nAVI";
    static const wchar_t* const kVideo[3] = {L"8000kbps", L"6000kbps", L"4500kbps"};
    static const wchar_t* const kAudio[3] = {L"320kbps", L"224kbps", L"128kbps"};
    const int q = quality < 0 || quality > 2 ? 1 : quality;
    CString text = L"ビデオ\n";
    text += L"MPEG2 ビットレート\n";
    text += kVideo[q];
    text += L"\nオーディオ\nビットレート\n";
    text += kAudio[q];
    return text;
}

// The info label shows six lines in the smallest of its places (220 x 72 over the tuner
// panel). The dialog's face, mapped to a free font with taller lines, would cut the last line
// ("224kbps"), so the label takes that face at the largest height whose lines all fit.
void CCaptureDialog::FitInfoFont()
{
    // Measured with the MPEG2 text, as it has the most lines of the label's texts. Six lines in 72
    // pixels leave 12 pixels for each.
    const CString text = OutputInfoText(FALSE, TRUE, 1);
    CClientDC dc(&m_stcInfo);
    // FitFontHeight offers fonts to the test, which measures the text with DT_CALCRECT: that only
    // enlarges the rectangle and draws nothing. The height and the width must both fit.
    const bool fitted = capdraw::FitFontHeight(GetFont(), [&](CFont& candidate) {
        CFont* old = dc.SelectObject(&candidate);
        RECT need = {0, 0, kInfoSmallest.cx, 0};
        dc.DrawText(text, &need, DT_CALCRECT);
        // The former font goes back into the DC before the candidate can be freed, since GDI does
        // not properly delete a font that is still selected.
        dc.SelectObject(old);
        return need.bottom <= kInfoSmallest.cy && need.right <= kInfoSmallest.cx;
    }, m_fontInfo);
    if (fitted)
        m_stcInfo.SetFont(&m_fontInfo, FALSE);
}

void CCaptureDialog::UpdateOutputInfo()
{
    // Callers may come before the window exists or after it is gone.
    if (!m_stcInfo.GetSafeHwnd())
        return;
    m_stcInfo.SetText(OutputInfoText(m_pTimer && m_pTimer->IsHdv(), IsMpeg2Output(), CaptureQuality()));
    // The output format also decides the extension, so the shown file name has to follow the
    // label.
    ShowFileName();
}

void CCaptureDialog::UpdateDiskSpace()
{
    // The drive of the folder ("C:\"), or the folder itself where it names no drive.
    CString path = GetFolderPath();
    CString root = path;
    // "D:\Video\" is cut to "D:\". A network path has no colon at position 1 and is asked about as
    // it stands.
    if (path.GetLength() >= 2 && path[1] == L':')
        root = path.Left(2) + L"\\";
    ULARGE_INTEGER available{}, total{}, free{};
    // When the drive cannot be read both figures become 0, so the display does not keep those of
    // an earlier folder.
    if (!::GetDiskFreeSpaceExW(root, &available, &total, &free))
        total.QuadPart = free.QuadPart = 0;
    // Only stores the figures; the caller has to invalidate their area to get them painted, as
    // OnStart does.
    m_drawing.SetDisk(capdraw::ComputeDiskFigures(total.QuadPart, free.QuadPart));
}

// Fills the caller's array and returns it. "C:\v\CAP.avi" with 3 segments gives CAP_01.avi,
// CAP_02.avi and CAP_03.avi in that folder; with 0 segments the path itself is the only entry. The
// number has at least two digits, so the hundredth ends in _100.
CStringArray* CCaptureDialog::SegmentFiles(const CString& path, int segments, CStringArray* out)
{
    out->RemoveAll();
    if (segments <= 0) {
        out->Add(path);
        return out;
    }
    CString extension;
    const CString stem = StripExtension(path, &extension);
    for (int n = 1; n <= segments; ++n) {
        CString name;
        name.Format(L"%s_%02d%s", stem.GetString(), n, extension.GetString());
        out->Add(name);
    }
    return out;
}

// ---- commands -----------------------------------------------------------------------------------

void CCaptureDialog::OnStart()
{
    // Read before the overwrite question can move the pointer. When recording starts, the pointer
    // goes 400 left and 300 up from here, but not below 0: (500, 200) becomes (100, 0).
    POINT cursor{};
    ::GetCursorPos(&cursor);
    // The overwrite question runs its own message loop, in which the machine's timer would go on
    // ticking. Polling therefore stops for the check, and both ways out of it set the timer again.
    if (m_pTimer)
        m_pTimer->KillTimer(CaptureTimerId);
    CString path = StripExtension(GetFolderPath() + GetFileName(), nullptr) + Extension();

    CStringArray files;
    // Only the deck page in a mode other than 0 records in segments; the others check the one
    // file.
    if (m_nPanelMode == PANEL_DECK && m_nCaptureMode != 0 && m_pCameraPanel) {
        const CCaptureSegmentList& segments = m_pCameraPanel->BuildSegments();
        SegmentFiles(path, static_cast<int>(segments.GetSize()), &files);
    } else {
        SegmentFiles(path, 0, &files);
    }
    for (INT_PTR i = 0; i < files.GetSize(); ++i) {
        if (::GetFileAttributesW(files[i]) == INVALID_FILE_ATTRIBUTES)
            continue;
        // Asked once, at the first file that exists; OK covers the remaining segments too, hence
        // the break below.
        if (ShowMessageDlgId(IDS_CAPTURE_FILE_EXISTS, MB_OKCANCEL) != IDOK) {
            if (m_pTimer)
                m_pTimer->SetTimer(CaptureTimerId, CaptureTimerPeriod, nullptr);
            return;
        }
        break;
    }
    if (m_pTimer)
        m_pTimer->SetTimer(CaptureTimerId, CaptureTimerPeriod, nullptr);
    if (!m_pTimer)
        return;

    // The file name, the batch flag and the segment list are all handed over before the start
    // command further down, so the machine has them when it acts on it.
    m_pTimer->SetFileName(GetFolderPath(), GetFileName());
    ::Sleep(100);
    m_btnStart.ShowWindow(SW_HIDE);
    m_btnEnd.ShowWindow(SW_SHOW);
    if (m_nPanelMode == PANEL_DECK) {
        m_pTimer->SetBatchFlag(m_nCaptureMode);
        if ((m_nCaptureMode == 1 || m_nCaptureMode == 2) && m_pCameraPanel) {
            if (!m_pSegments)
                m_pSegments = new CCaptureSegmentList;
            // The machine is given the dialog's own copy, not the panel's list. The copy is made
            // on first use, refilled at later starts and freed in the destructor.
            m_pSegments->Copy(m_pCameraPanel->BuildSegments());
        }
    }
    UpdateDiskSpace();
    CRect figures(100, 630, 300, 700);
    InvalidateRect(&figures, TRUE);
    m_pTimer->SetSegmentList(m_pSegments);
    ::SetCursorPos(std::max<LONG>(cursor.x - 400, 0), std::max<LONG>(cursor.y - 300, 0));
    // Set before the command, so the first usable date that OnDateTimeCode sees during the
    // recording is listed as its first scene.
    m_bListFirstScene = TRUE;
    m_pTimer->SetCommand(CAPTURE_CMD_START_RECORDING);
    // The panel, the device list, Browse and the encode settings are locked while recording.
    // OnEnd, OnAutoCaptureEnd and StopStateMachine each unlock them, so a control added here has
    // to be added there too.
    EnablePanel(m_nPanelMode, FALSE);
    m_cmbDevice.EnableWindow(FALSE);
    m_btnBrowse.EnableWindow(FALSE);
    m_btnEncode.EnableWindow(FALSE);
}

void CCaptureDialog::OnEnd()
{
    if (m_pTimer) {
        m_pTimer->ResetStats();
        m_pTimer->SetCommand(CAPTURE_CMD_STOP_RECORDING);
        ::Sleep(100);
        m_btnStart.ShowWindow(SW_SHOW);
        m_btnEnd.ShowWindow(SW_HIDE);
        EnablePanel(m_nPanelMode, TRUE);
        m_cmbDevice.EnableWindow(TRUE);
        m_btnBrowse.EnableWindow(TRUE);
        m_btnEncode.EnableWindow(TRUE);
    }
    // A fresh time-stamped name, so the next recording does not meet the file just written. It is
    // made without an extension because ShowFileName adds it through GetFileName.
    NewDefaultFileName(FALSE);
    m_edtFile.SetReadOnly(TRUE);
    ShowFileName();
}

// The controls return to idle as in OnEnd, but no stop command is sent and the file name stays as
// it is.
LRESULT CCaptureDialog::OnAutoCaptureEnd(WPARAM, LPARAM)
{
    if (m_pTimer) {
        m_pTimer->ResetStats();
        ::Sleep(100);
        m_btnStart.ShowWindow(SW_SHOW);
        m_btnEnd.ShowWindow(SW_HIDE);
        EnablePanel(m_nPanelMode, TRUE);
        m_cmbDevice.EnableWindow(TRUE);
        m_btnBrowse.EnableWindow(TRUE);
        m_btnEncode.EnableWindow(TRUE);
    }
    return 0;
}

void CCaptureDialog::OnBrowse()
{
    CString folder = WithoutTrailingSeparators(GetFolderPath()) + L"\\";
    const BOOL mpeg2 = IsMpeg2Output();
    CString initial = folder + StripExtension(m_strFileName, nullptr) + Extension();
    // FALSE makes this a save dialog. The default extension and the filter follow the output
    // format, so the user is offered one type only.
    CFileDialog dialog(FALSE, mpeg2 ? L"*.mpg" : L"*.avi", initial, 0x806,
                       mpeg2 ? L"MPEG2(*.mpg)|*.mpg||" : L"AVI(*.avi)|*.avi||", nullptr);
    if (dialog.DoModal() == IDOK) {
        const CString chosen = dialog.GetPathName();
        const int slash = std::max(chosen.ReverseFind(L'\\'), chosen.ReverseFind(L'/'));
        // For "D:\v\a.avi" the last separator is at 4, which leaves "D:\v". For a file in a
        // drive's root the folder becomes "D:", and GetFolderPath puts the backslash back.
        m_strFolder = WithoutTrailingSeparators(slash >= 0 ? chosen.Left(slash) : CString());
        m_strFileName = dialog.GetFileName();
        ShowFileName();
        UpdateDiskSpace();
    }
    Invalidate();
}

void CCaptureDialog::OnEncodeSettings()
{
    // Calling an empty std::function throws, so without a runner the button only refreshes the
    // label.
    if (SettingsRunner())
        SettingsRunner()();
    UpdateOutputInfo();
    UpdateWindow();
}

void CCaptureDialog::OnDeviceChange()
{
    // Null means there is nothing to switch to, and the running machine is left as it is.
    CaptureDeviceEntry* entry = ChosenOtherDevice(m_cmbDevice, m_current);
    if (!entry)
        return;
    SwitchPanel(PANEL_NONE);
    OpenDevice(entry);
    HideMessagePanel();
}

void CCaptureDialog::OnClose()
{
    // The window does not close itself here; it tells the parent, which decides what follows.
    if (m_pParent)
        m_pParent->SendMessage(UWM_WIZARD_CAPTURE, 0, 0);
}

void CCaptureDialog::OnMinimize()
{
    CWnd* main = AfxGetMainWnd();
    if (!main)
        return;
    // Works as a toggle: a main window that is already minimised is restored.
    main->ShowWindow(main->IsIconic() ? SW_SHOWNORMAL : SW_MINIMIZE);
}

// ---- messages of the state machine ------------------------------------------------------------

LRESULT CCaptureDialog::OnGraphNotify(WPARAM, LPARAM)
{
    // A notification can still be waiting in the queue when its machine has been stopped, so the
    // pointer is checked first.
    if (m_pTimer)
        m_pTimer->HandleGraphEvents();
    return 0;
}

LRESULT CCaptureDialog::OnDeviceLost(WPARAM, LPARAM)
{
    RestartAfterLoss();
    return 0;
}

LRESULT CCaptureDialog::OnStoppedCapture(WPARAM, LPARAM)
{
    if (m_pTimer)
        m_pTimer->SetCommand(CAPTURE_CMD_TIMED_STOPPED);
    return 0;
}

LRESULT CCaptureDialog::OnSetDevice(WPARAM, LPARAM)
{
    FillDeviceCombo(m_cmbDevice, m_deviceList);
    UpdateWindow();
    return 0;
}

LRESULT CCaptureDialog::OnCurrentDevice(WPARAM wParam, LPARAM lParam)
{
    const auto* entry = reinterpret_cast<const CaptureDeviceEntry*>(wParam);
    // The TV system is taken over even when no device comes with it; the time code's frame rate
    // and the next Setup both depend on it.
    m_nTvSystem = static_cast<int>(lParam);
    m_timeCode.SetFrameRate(m_nTvSystem);
    if (!entry)
        return 0;
    // Copied by value, so the current device stays known after the list is cleared.
    m_current = *entry;
    // A negative row means the device is not among the combo's rows; the start button then stays
    // as it was.
    if (SelectDeviceRow(m_cmbDevice, m_current) >= 0) {
        m_cmbDevice.Invalidate();
        m_btnStart.EnableWindow(TRUE);
    }
    return 0;
}

LRESULT CCaptureDialog::OnCheckDevice(WPARAM wParam, LPARAM)
{
    if (const auto* present = reinterpret_cast<const CCaptureDeviceList*>(wParam))
        SyncDeviceCombo(m_cmbDevice, m_deviceList, *present);
    return 0;
}

LRESULT CCaptureDialog::OnSearchStart(WPARAM, LPARAM)
{
    CStrMessageDlg::ShowNotice(m_pMessagePanel, this, Text(IDS_CAPTURE_SEARCHING));
    return 0;
}

LRESULT CCaptureDialog::OnSearchEnd(WPARAM, LPARAM)
{
    HideMessagePanel();
    m_cmbDevice.EnableWindow(TRUE);
    return 0;
}

// Draws straight onto the window instead of waiting for a paint message, so the time keeps up with
// the messages that bring it.
void CCaptureDialog::DrawShownTime()
{
    if (!GetSafeHwnd())
        return;
    CClientDC dc(this);
    m_drawing.DrawTimeCode(&dc);
}

LRESULT CCaptureDialog::OnSelectDialog(WPARAM wParam, LPARAM lParam)
{
    HideMessagePanel();
    const int mode = static_cast<int>(wParam);
    if (mode != m_nPanelMode) {
        InvalidatePanelArea(664);
        // Another page shows another device: the time code of the one before (a tape's, or
        // an earlier recording's) would stay on a tuner, which sends none.
        m_drawing.SetTimeCode(capdraw::TimeFields{});
        DrawShownTime();
    }
    // The packed time code that may come with the page; 0 means none. It is set after the reset
    // above, so a time that was sent wins over the zero.
    if (static_cast<DWORD>(lParam) > 0) {
        capdraw::TimeFields t;
        CTimeCode::Unpack(static_cast<DWORD>(lParam), &t.hours, &t.minutes, &t.seconds, &t.frames);
        m_drawing.SetTimeCode(t);
        DrawShownTime();
    }
    // PANEL_NONE clears the notice and the time but leaves the present panel standing.
    if (mode != PANEL_NONE)
        SwitchPanel(mode);
    return 0;
}

LRESULT CCaptureDialog::OnPrevDraw(WPARAM wParam, LPARAM lParam)
{
    // Other values of wParam carry no time code to show and are ignored.
    if (wParam == 1) {
        capdraw::TimeFields t;
        CTimeCode::Unpack(static_cast<DWORD>(lParam), &t.hours, &t.minutes, &t.seconds, &t.frames);
        m_drawing.SetTimeCode(t);
        DrawShownTime();
    }
    return 0;
}

LRESULT CCaptureDialog::OnDateTimeCode(WPARAM, LPARAM)
{
    if (m_pTimer)
        m_drawing.SetRecordingDate(m_pTimer->GetRecordingTime());
    // The recording's first scene is listed by the date of its first frame; the breaks that
    // follow list theirs as they come ("Capture New Chapter").
    if (m_bListFirstScene && m_pTimer && m_pTimer->IsCaptureRunning()) {
        const CaptureDateTime when = m_pTimer->GetRecordingTime();
        // A date not yet read has zeros here. The flag stays set in that case, so a later message
        // gets another try, and it is cleared only once a usable date has been listed.
        if (when.tm_year > 0 && when.tm_mday > 0) {
            m_bListFirstScene = FALSE;
            if (m_pCameraPanel)
                m_pCameraPanel->AddDateText(SceneDateText(when));
        }
    }
    if (GetSafeHwnd()) {
        CClientDC dc(this);
        m_drawing.DrawRecordingDate(&dc);
    }
    return 0;
}

LRESULT CCaptureDialog::OnPreviewTimerDraw(WPARAM, LPARAM lParam)
{
    // The cast through DWORD keeps large values positive: 0xFFFFFFFF arrives as 4294967295 and not
    // as -1.
    m_drawing.SetTimeCode(capdraw::ElapsedTimeCode(static_cast<int64_t>(static_cast<DWORD>(lParam)), m_nTvSystem));
    DrawShownTime();
    return 0;
}

LRESULT CCaptureDialog::OnNewChapter(WPARAM, LPARAM)
{
    if (!m_pTimer || !m_pCameraPanel)
        return 0;
    m_pCameraPanel->AddDateText(SceneDateText(m_pTimer->GetLastChapter().when));
    return 0;
}

CString CCaptureDialog::SceneDateText(const CaptureDateTime& when)
{
    CString text;
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as 2024/01. The text ends in
    // a space.
    text.Format(L"%04d/%02d/%02d %02d:%02d:%02d ", when.tm_year + 1900, when.tm_mon + 1, when.tm_mday, when.tm_hour,
                when.tm_min, when.tm_sec);
    return text;
}

LRESULT CCaptureDialog::OnControlMessage(WPARAM wParam, LPARAM)
{
    // Panel codes 0 to 8 become the machine's commands 4 to 12. WPARAM is unsigned, so a negative
    // code turns into a huge number and fails the test.
    if (m_pTimer && wParam <= 8)
        m_pTimer->SetCommand(static_cast<int>(wParam) + 4);
    return 0;
}

LRESULT CCaptureDialog::OnManualAuto(WPARAM wParam, LPARAM)
{
    // Used at the next OnStart: any mode but 0 names the files by segment on the deck page, and
    // modes 1 and 2 also copy the segment list.
    m_nCaptureMode = static_cast<int>(wParam);
    return 0;
}

LRESULT CCaptureDialog::OnRevStop(WPARAM, LPARAM)
{
    if (m_pCameraPanel)
        m_pCameraPanel->SetLit(0);
    return 0;
}

LRESULT CCaptureDialog::OnTvInfo(WPARAM wParam, LPARAM lParam)
{
    if (m_pTunerPanel)
        m_pTunerPanel->SetCountryAndChannel(static_cast<long>(wParam), static_cast<long>(lParam));
    return 0;
}

LRESULT CCaptureDialog::OnPresetChannel(WPARAM wParam, LPARAM lParam)
{
    if (m_pTunerPanel)
        m_pTunerPanel->ShowSearchProgress(static_cast<long>(wParam), static_cast<BOOL>(lParam));
    return 0;
}

LRESULT CCaptureDialog::OnInvalidCapWindow(WPARAM, LPARAM)
{
    InvalidatePanelArea(684);
    if (m_pVideoWnd && m_pVideoWnd->GetSafeHwnd())
        m_pVideoWnd->Invalidate(TRUE);
    return 0;
}

// ---- painting, keys and the mouse -------------------------------------------------------------

BOOL CCaptureDialog::OnEraseBkgnd(CDC* pDC)
{
    CRect client;
    GetClientRect(&client);
    CRect update;
    // Only the part that needs repainting is drawn; an empty clip box is taken to mean the whole
    // client area.
    if (pDC->GetClipBox(&update) == NULLREGION || update.IsRectEmpty())
        update = client;
    m_drawing.PaintBackground(pDC, client, &update);
    m_drawing.DrawRecordingDate(pDC);
    // TRUE tells Windows the background is done, so the default brush does not paint over it.
    return TRUE;
}

void CCaptureDialog::OnLButtonDown(UINT, CPoint point)
{
    if (m_pParent) {
        CPoint screen = point;
        ClientToScreen(&screen);
        // Makes the parent believe its title bar was pressed, so dragging anywhere on this dialog
        // moves the parent window. Non-client messages carry screen coordinates, hence the
        // conversion. It is posted, so the move starts after this handler has returned.
        m_pParent->PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(screen.x, screen.y));
    }
    Default();
}

BOOL CCaptureDialog::PreTranslateMessage(MSG* pMsg)
{
    // Swallows Enter, Escape and Space. Otherwise the dialog would turn Enter into its default
    // button and Escape into Cancel, and Space would press the button that has the focus, possibly
    // stopping a recording.
    if (pMsg->message == WM_KEYDOWN &&
        (pMsg->wParam == VK_RETURN || pMsg->wParam == VK_ESCAPE || pMsg->wParam == VK_SPACE))
        return TRUE;
    // The tooltip sees the mouse messages meant for the buttons only if they are relayed here,
    // before the base class handles them.
    if (m_tooltip.GetSafeHwnd())
        m_tooltip.RelayEvent(pMsg);
    return CDialog::PreTranslateMessage(pMsg);
}

/*
 * Drives the page on which a writing job is set up and started. On creation it fetches the shared
 * settings, prepares its controls and the child writer panel, and fills the controls from the
 * settings and their drive manager. Later each handled choice goes straight back into those
 * objects, so there is no apply step. Start passes the job's inputs to the writer and stays inside
 * its Run until that returns. Meanwhile a shared flag turns the same button into a cancel request.
 */
#include "app/workflow/start_writing_dlg.h"

#include "app/frame/drive_manager.h"
#include "app/frame/sys_settings.h"
#include "app/model/item.h"
#include "app/resources/workflow_ids.h"
#include "app/ui/skin_sheet.h"
#include "app/workflow/dvd_writer_dialog.h"
#include "platform/gui/afx/afxdlgs.h"
#include "platform/kernel/module.h"

// Static, so it is shared by all instances of the page: while one of them is inside Run, a Start
// click on any of them counts as a cancel request.
BOOL CStartWritingDlg::s_bWriting = FALSE;

namespace {

// A string that cannot be loaded comes back as empty text, so callers can pass the result on
// without a check.
CString LoadText(UINT id) {
    CString text;
    if (!text.LoadString(id)) text.Empty();
    return text;
}

// Copies the first pixel column of a bitmap to every x from `left` to `right`, at `top`.
void TileColumn(CDC* dc, UINT id, int left, int right, int top) {
    CBitmap bitmap;
    // A bitmap that fails to load leaves the background as it is.
    if (!bitmap.LoadBitmap(id)) return;
    BITMAP info{};
    bitmap.GetBitmap(&info);
    CDC memory;
    if (!memory.CreateCompatibleDC(dc)) return;
    CBitmap* old = memory.SelectObject(&bitmap);
    // `right` itself is not drawn: with 0 and 1021 the loop covers x 0 to 1020, which suits a
    // client width passed as the end.
    for (int x = left; x < right; ++x) dc->BitBlt(x, top, 1, info.bmHeight, &memory, 0, 0, SRCCOPY);
    // Puts the DC's first bitmap back before the locals are destroyed, because GDI does not allow
    // a bitmap to be deleted while it is selected into a DC.
    memory.SelectObject(old);
}

}  // namespace

// Loads the library for one call and releases it again. A missing library or export is passed over
// silently, so the caller gets no sign of whether the setting was made.
void SetRamScanDefault() {
    HMODULE library = ::LoadLibraryW(L"burnengine.dll");
    if (!library) return;
    typedef BOOL (*SetRamScan)(QKLibHandle*, DWORD);
    // The export is looked up by ordinal 161, not by name, and the cast is all that fixes its
    // signature, so the typedef has to match the library. The pointer is valid only until
    // FreeLibrary.
    if (auto call = reinterpret_cast<SetRamScan>(::GetProcAddress(library, MAKEINTRESOURCEA(161)))) call(nullptr, 0);
    ::FreeLibrary(library);
}

BEGIN_MESSAGE_MAP(CStartWritingDlg, CDialog)
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_BN_CLICKED(IDC_SW_START, &CStartWritingDlg::OnBnClickedStart)
    ON_CBN_SELCHANGE(IDC_SW_DRIVE, &CStartWritingDlg::OnCbnSelchangeDrive)
    ON_CBN_SELCHANGE(IDC_SW_SPEED, &CStartWritingDlg::OnCbnSelchangeSpeed)
    ON_BN_CLICKED(IDC_SW_ONTHEFLY, &CStartWritingDlg::OnBnClickedOnTheFly)
    ON_BN_CLICKED(IDC_SW_VERIFY, &CStartWritingDlg::OnBnClickedVerify)
    ON_BN_CLICKED(IDC_SW_COMPARE, &CStartWritingDlg::OnBnClickedCompare)
    ON_BN_CLICKED(IDC_SW_HDBURN, &CStartWritingDlg::OnBnClickedHDBurn)
    ON_BN_CLICKED(IDC_SW_AUTO, &CStartWritingDlg::OnBnClickedAuto)
    ON_BN_CLICKED(IDC_SW_DELETE, &CStartWritingDlg::OnBnClickedDelete)
    ON_BN_CLICKED(IDC_SW_SHUTDOWN, &CStartWritingDlg::OnBnClickedShutDown)
END_MESSAGE_MAP()

CStartWritingDlg::CStartWritingDlg(CWnd* pParent) : CDialog(IDD_START_WRITING, pParent), m_pParent(pParent) {}

CStartWritingDlg::~CStartWritingDlg() {
    // The page owns the writer. It is deleted before the page's own window, whose destruction
    // would also destroy the child windows.
    delete m_pWriter;
    m_pWriter = nullptr;
    if (m_hWnd) DestroyWindow();
}

BOOL CStartWritingDlg::Create(CWnd* pParent) {
    m_pParent = pParent;
    // These resets must come before CDialog::Create, which runs OnInitDialog before it returns.
    // Placed after it, they would wipe the item manager and the writer just set there.
    m_pItemManager = nullptr;
    m_pWriter = nullptr;
    return CDialog::Create(IDD_START_WRITING, pParent);
}

void CStartWritingDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_SW_START, m_btnStart);
    DDX_Control(pDX, IDC_SW_HEADER_MEDIA, m_stcHeaderMedia);
    DDX_Control(pDX, IDC_SW_HEADER_SETTINGS, m_stcHeaderSettings);
    DDX_Control(pDX, IDC_SW_AUTO_LABEL, m_stcAuto);
    DDX_Control(pDX, IDC_SW_DELETE_LABEL, m_stcDelete);
    DDX_Control(pDX, IDC_SW_SHUTDOWN_LABEL, m_stcShutDown);
    DDX_Control(pDX, IDC_SW_ONTHEFLY_LABEL, m_stcOnTheFly);
    DDX_Control(pDX, IDC_SW_VERIFY_LABEL, m_stcVerify);
    DDX_Control(pDX, IDC_SW_COMPARE_LABEL, m_stcCompare);
    DDX_Control(pDX, IDC_SW_HDBURN_LABEL, m_stcHDBurn);
    DDX_Control(pDX, IDC_SW_DRIVE_LABEL, m_stcDrive);
    DDX_Control(pDX, IDC_SW_SPEED_LABEL, m_stcSpeed);
    DDX_Control(pDX, IDC_SW_AUTO, m_chkAuto);
    DDX_Control(pDX, IDC_SW_DELETE, m_chkDelete);
    DDX_Control(pDX, IDC_SW_SHUTDOWN, m_chkShutDown);
    DDX_Control(pDX, IDC_SW_ONTHEFLY, m_chkOnTheFly);
    DDX_Control(pDX, IDC_SW_VERIFY, m_chkVerify);
    DDX_Control(pDX, IDC_SW_COMPARE, m_chkCompare);
    DDX_Control(pDX, IDC_SW_HDBURN, m_chkHDBurn);
    DDX_Control(pDX, IDC_SW_DRIVE, m_cmbDrive);
    DDX_Control(pDX, IDC_SW_SPEED, m_cmbSpeed);
}

BOOL CStartWritingDlg::OnInitDialog() {
    // The base call runs DoDataExchange, which attaches the control members to their windows.
    // InitControls and LoadOptions work on those windows, so nothing may move ahead of it.
    CDialog::OnInitDialog();
    // Has to be set before LoadOptions, which returns at once without settings.
    m_pSettings = CSysSettings::GetInstance();
    m_pItemManager = CDVDItemManager::GetInstance();
    InitControls();
    LoadOptions();
    return TRUE;
}

BOOL CStartWritingDlg::PreTranslateMessage(MSG* pMsg) {
    // Enter (13), Escape (27) and the space bar (32) are swallowed here, so they can neither close
    // the page nor press the focused button, Start included.
    if (pMsg->message == WM_KEYDOWN && (pMsg->wParam == 13 || pMsg->wParam == 27 || pMsg->wParam == 32))
        return TRUE;
    // The tip sees mouse messages only when they are relayed. Its window exists only after
    // InitControls has created it, hence the check.
    if (m_tipStart.m_hWnd) m_tipStart.RelayEvent(pMsg);
    return CDialog::PreTranslateMessage(pMsg);
}

void CStartWritingDlg::SetStartLook(BOOL running) {
    if (running)
        m_btnStart.LoadBitmaps(IDB_SW_RUN_NORMAL, 0, IDB_SW_RUN_PUSHED, 0, IDB_SW_RUN_DISABLED, IDB_SW_RUN_HOVER);
    else
        m_btnStart.LoadBitmaps(IDB_SW_START_NORMAL, 0, IDB_SW_START_PUSHED, 0, IDB_SW_START_DISABLED,
                               IDB_SW_START_HOVER);
    // The button takes its bitmaps' size (its mask shapes where it can be clicked).
    m_btnStart.SetWindowPos(nullptr, 795, 626, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
    m_btnStart.Invalidate();
    // Paints at once instead of waiting for the next paint message, so the running look is on
    // screen before OnBnClickedStart enters Run.
    m_btnStart.UpdateWindow();
}

void CStartWritingDlg::InitControls() {
    CBmpToggleButton* boxes[7] = {&m_chkAuto,     &m_chkDelete,  &m_chkShutDown, &m_chkOnTheFly,
                                  &m_chkVerify,   &m_chkCompare, &m_chkHDBurn};
    for (CBmpToggleButton* box : boxes)
        box->SetToggleBitmaps(IDB_SW_CHECK_OFF, 0, IDB_SW_CHECK_OFF, 0, IDB_SW_CHECK_OFF_DISABLED, 0, IDB_SW_CHECK_MASK,
                              IDB_SW_CHECK_ON, 0, IDB_SW_CHECK_ON, 0, IDB_SW_CHECK_ON_DISABLED, 0, IDB_SW_CHECK_MASK);

    m_stcAuto.SetWindowText(LoadText(IDS_SW_AUTO));
    m_stcDelete.SetWindowText(LoadText(IDS_SW_DELETE));
    m_stcShutDown.SetWindowText(LoadText(IDS_SW_SHUTDOWN));
    m_stcHDBurn.SetWindowText(LoadText(IDS_SW_HDBURN));
    m_stcOnTheFly.SetWindowText(LoadText(IDS_SW_ONTHEFLY));
    m_stcVerify.SetWindowText(LoadText(IDS_SW_VERIFY));
    m_stcCompare.SetWindowText(LoadText(IDS_SW_COMPARE));
    // This option is switched off on the page: its box is hidden and disabled, it gets no row in
    // the table of places, and LoadOptions does not load a state for it.
    m_stcHDBurn.ShowWindow(SW_HIDE);
    m_chkHDBurn.EnableWindow(FALSE);
    m_chkHDBurn.ShowWindow(SW_HIDE);

    m_btnStart.SetMaskBitmap(IDB_SW_START_MASK);
    SetStartLook(FALSE);
    // Words on the face, as the wizard's writing button has: a disc and a start mark alone do
    // not say that the button builds and writes.
    m_btnStart.SetCaption(LoadText(IDS_SW_START_CAPTION));
    m_btnStart.SetTextColor(RGB(0, 0, 0));
    m_btnStart.SetHoverTextColor(RGB(0, 0, 0));
    m_btnStart.SetPushedTextColor(RGB(0, 0, 0));

    m_pWriter = new CDVDWriterDialog(nullptr);
    if (m_pWriter->Create(this)) {
        // The panel reaches down to y 252 (81 + 171) and so stays above the settings frame that
        // OnEraseBkgnd paints from y 301.
        m_pWriter->SetWindowPos(nullptr, 88, 81, 838, 171, SWP_NOZORDER);
        m_pWriter->Invalidate();
        m_pWriter->ShowWindow(SW_SHOW);
        // Needs the button's window handle, which exists only since DoDataExchange attached the
        // button.
        m_pWriter->SetPassThroughWindow(m_btnStart.m_hWnd);
    }

    struct Place {
        CWnd* control;
        int x, y, w, h;
    };
    // Client pixels as x, y, width, height. They must agree with the rectangles in OnEraseBkgnd: a
    // header at x 309 with width 603 ends at 912, the right edge of its painted panel. A label
    // starts 3 above its box so that their centres meet, as in 339 + 10 = 342 + 7.
    const Place places[] = {
        {&m_stcHeaderMedia, 309, 314, 603, 20}, {&m_stcHeaderSettings, 309, 447, 603, 20},
        {&m_chkAuto, 323, 342, 14, 14},         {&m_stcAuto, 345, 339, 500, 20},
        {&m_chkDelete, 323, 364, 14, 14},       {&m_stcDelete, 345, 361, 500, 20},
        {&m_chkShutDown, 323, 386, 14, 14},     {&m_stcShutDown, 345, 383, 500, 20},
        {&m_chkOnTheFly, 548, 513, 14, 14},     {&m_stcOnTheFly, 571, 510, 90, 20},
        {&m_chkCompare, 648, 513, 14, 14},      {&m_stcCompare, 671, 510, 90, 20},
        {&m_chkVerify, 548, 535, 14, 14},       {&m_stcVerify, 571, 532, 90, 20},
        {&m_cmbDrive, 405, 477, 300, 20},       {&m_stcDrive, 318, 477, 75, 20},
        {&m_cmbSpeed, 405, 507, 121, 20},       {&m_stcSpeed, 318, 507, 75, 20},
    };
    for (const Place& p : places) p.control->SetWindowPos(nullptr, p.x, p.y, p.w, p.h, SWP_NOZORDER);

    m_stcHeaderMedia.SetTextColor(RGB(255, 255, 255));
    m_stcHeaderSettings.SetTextColor(RGB(255, 255, 255));
    CTransparentStatic* labels[] = {&m_stcAuto,    &m_stcDelete, &m_stcShutDown, &m_stcOnTheFly, &m_stcVerify,
                                    &m_stcCompare, &m_stcHDBurn, &m_stcDrive,    &m_stcSpeed};
    for (CTransparentStatic* label : labels) label->SetTextColor(RGB(0, 0, 0));

    m_tipStart.Create(this);
    m_tipStart.AddTool(&m_btnStart, IDS_SW_TIP_START);
}

void CStartWritingDlg::LoadOptions() {
    if (!m_pSettings) return;
    m_chkAuto.SetToggle(m_pSettings->m_bAutoWriting ? TRUE : FALSE);
    m_chkDelete.SetToggle(m_pSettings->m_bDeleteAfterWriting ? TRUE : FALSE);
    m_chkShutDown.SetToggle(m_pSettings->m_bShutDown ? TRUE : FALSE);
    // Deleting can be chosen only while automatic writing is on. The stored choice is kept and
    // still shown when the box is disabled; OnBnClickedAuto applies the same rule.
    m_chkDelete.EnableWindow(m_pSettings->m_bAutoWriting ? TRUE : FALSE);
    m_stcDelete.EnableWindow(m_pSettings->m_bAutoWriting ? TRUE : FALSE);

    CDriveManager* drives = m_pSettings->m_pDriveManager;
    m_cmbDrive.ResetContent();
    const int count = m_pSettings->GetDriveCount();
    // The position in the list is used as the drive index here and in OnCbnSelchangeDrive, so the
    // drives must come first and in this order. With two drives they are items 0 and 1, and the
    // image entry is item 2.
    for (int i = 0; i < count; ++i) m_cmbDrive.AddString(m_pSettings->GetDriveName(i));
    // The last entry makes an image file instead of writing a disc.
    const int image = m_cmbDrive.AddString(LoadText(IDS_SW_IMAGE_ENTRY));
    // The image entry shows while image output is on. Without a recorder it is the list's only
    // entry and the only way to a disc: it is chosen, and Start makes an image.
    if (!m_pSettings->m_bImageFile && (!drives || count <= 0)) m_pSettings->m_bImageFile = 1;
    // If image output is still off at this point, there is a drive manager and at least one drive,
    // so the else branch can use `drives` without a check.
    if (m_pSettings->m_bImageFile)
        m_cmbDrive.SetCurSel(image);
    else
        m_cmbDrive.SetCurSel(drives->GetSelectedDrive());

    m_cmbSpeed.ResetContent();
    // The order of the two entries gives m_nSpeed its meaning, since the list index itself is
    // stored: 0 is the maximum entry, 1 the minimum.
    m_cmbSpeed.AddString(LoadText(IDS_SW_SPEED_MAX));
    m_cmbSpeed.AddString(LoadText(IDS_SW_SPEED_MIN));
    m_cmbSpeed.SetCurSel(drives ? drives->m_nSpeed : 0);

    // Without a drive manager the three boxes show as off.
    m_chkOnTheFly.SetToggle(drives && drives->m_bOnTheFly ? TRUE : FALSE);
    m_chkVerify.SetToggle(drives && drives->m_bVerify ? TRUE : FALSE);
    m_chkCompare.SetToggle(drives && drives->m_bCompare ? TRUE : FALSE);
}

// Paints from back to front: fill, bands, panel, then the settings frame with its headers.
// Returning TRUE tells Windows that no further erasing is needed.
BOOL CStartWritingDlg::OnEraseBkgnd(CDC* pDC) {
    CRect client;
    GetClientRect(&client);
    pDC->FillSolidRect(&client, RGB(255, 243, 203));
    TileColumn(pDC, IDB_SW_BAND_TOP, 0, client.Width(), 0);
    TileColumn(pDC, IDB_SW_BAND_BOTTOM, 0, client.Width(), client.Height() - 45);
    CBitmap first, middle, last;
    first.LoadBitmap(IDB_SW_PANEL_1);
    middle.LoadBitmap(IDB_SW_PANEL_2);
    last.LoadBitmap(IDB_SW_PANEL_3);
    const RECT panel = {30, 50, 991, 621};
    DrawThreePartBitmap(pDC, &panel, static_cast<HBITMAP>(first.GetSafeHandle()),
                        static_cast<HBITMAP>(middle.GetSafeHandle()), static_cast<HBITMAP>(last.GetSafeHandle()), 1,
                        1);
    CMenwrDrawTools tools;
    // These are left, top, right, bottom, unlike the sizes in InitControls. The white box lies 4
    // pixels inside the frame on each side (296 to 300, 924 to 920).
    const RECT frame = {296, 301, 924, 583};
    const RECT box = {300, 305, 920, 579};
    const RECT header1 = {309, 314, 912, 439};
    const RECT header2 = {309, 447, 912, 571};
    tools.DrawColorFrame(pDC, &frame);
    tools.DrawWhiteBox(pDC, &box);
    tools.DrawHeaderPanel(pDC, &header1);
    tools.DrawHeaderPanel(pDC, &header2);
    return TRUE;
}

void CStartWritingDlg::OnLButtonDown(UINT flags, CPoint point) {
    if (m_pParent && m_pParent->m_hWnd) {
        CPoint screen = point;
        ClientToScreen(&screen);
        // The parent takes this for a press on its title bar, so it can be dragged by the page's
        // background. Non-client messages carry screen coordinates, hence the conversion; posting
        // lets this handler finish before the drag begins.
        m_pParent->PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(screen.x, screen.y));
    }
    CDialog::OnLButtonDown(flags, point);
}

void CStartWritingDlg::OnBnClickedStart() {
    if (s_bWriting) {
        // A run is in progress: the Start button asks it to stop.
        if (m_pWriter) m_pWriter->SetCancelled(1);
        return;
    }
    if (!m_pWriter) return;
    // Stays empty when a disc is written. It is handed to the writer in either case, so a path
    // from an earlier run is replaced.
    CString image;
    if (m_pSettings && m_pSettings->m_bImageFile) {
        CString filter = LoadText(IDS_SW_IMAGE_FILTER);
        CFileDialog dialog(FALSE, L".img", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, filter, nullptr);
        const CString title = LoadText(IDS_SW_IMAGE_TITLE);
        // The structure keeps only the pointer, so the title has to be a named string that lives
        // until DoModal returns.
        dialog.m_ofn.lpstrTitle = title;
        // The file is asked for before any state changes, so backing out leaves nothing to undo.
        if (dialog.DoModal() != IDOK) return;
        image = dialog.GetPathName();
    }
    SetStartLook(TRUE);
    // Set before Run and cleared after it. An early return added in between would leave it set,
    // and later clicks would only ask for a cancel.
    s_bWriting = TRUE;
    m_pWriter->SetCompanionProjectFile(m_strCompanionFile);
    m_pWriter->SetModeFlag(m_nModeFlag);
    m_pWriter->SetImagePath(image);
    m_pWriter->Run();
    if (m_pParent && m_pParent->m_hWnd) {
        // The pair leaves the parent enabled, whatever state it was in after the run.
        m_pParent->EnableWindow(FALSE);
        m_pParent->EnableWindow(TRUE);
    }
    s_bWriting = FALSE;
    // The run may have shut the settings down; the page reads them again when needed.
    m_pSettings = CSysSettings::GetInstance();
    SetStartLook(FALSE);
}

void CStartWritingDlg::OnCbnSelchangeDrive() {
    if (!m_pSettings) return;
    const int selected = m_cmbDrive.GetCurSel();
    // The index is negative when nothing is selected.
    if (selected < 0) return;
    CString text;
    m_cmbDrive.GetLBText(selected, text);
    // The image entry is recognised by its text, so this must be the same string that LoadOptions
    // added. Choosing it leaves the drive manager's selected drive alone and skips the size
    // recalculation.
    if (text == LoadText(IDS_SW_IMAGE_ENTRY)) {
        m_pSettings->m_bImageFile = 1;
        return;
    }
    m_pSettings->m_bImageFile = 0;
    if (CDriveManager* drives = m_pSettings->m_pDriveManager) drives->SelectDrive(selected);
    if (m_pItemManager) m_pItemManager->RecalcTotalSize();
}

void CStartWritingDlg::OnCbnSelchangeSpeed() {
    // Stores the list index, not a speed value. Without settings or a drive manager the choice is
    // not kept.
    if (CDriveManager* drives = m_pSettings ? m_pSettings->m_pDriveManager : nullptr)
        drives->m_nSpeed = m_cmbSpeed.GetCurSel();
}

// This choice and the two after it belong to the drive manager, while the automatic, delete and
// shutdown choices are kept in the settings themselves.
void CStartWritingDlg::OnBnClickedOnTheFly() {
    if (CDriveManager* drives = m_pSettings ? m_pSettings->m_pDriveManager : nullptr)
        drives->m_bOnTheFly = m_chkOnTheFly.GetToggle();
}

void CStartWritingDlg::OnBnClickedVerify() {
    if (CDriveManager* drives = m_pSettings ? m_pSettings->m_pDriveManager : nullptr)
        drives->m_bVerify = m_chkVerify.GetToggle();
}

void CStartWritingDlg::OnBnClickedCompare() {
    if (CDriveManager* drives = m_pSettings ? m_pSettings->m_pDriveManager : nullptr)
        drives->m_bCompare = m_chkCompare.GetToggle();
}

void CStartWritingDlg::OnBnClickedAuto() {
    if (!m_pSettings) return;
    m_pSettings->m_bAutoWriting = m_chkAuto.GetToggle();
    const BOOL on = m_pSettings->m_bAutoWriting ? TRUE : FALSE;
    // Only the availability of the delete option follows; its stored value does not change, so it
    // returns as it was when automatic writing is switched on again.
    m_chkDelete.EnableWindow(on);
    m_stcDelete.EnableWindow(on);
}

void CStartWritingDlg::OnBnClickedDelete() {
    if (m_pSettings) m_pSettings->m_bDeleteAfterWriting = m_chkDelete.GetToggle();
}

// Only records the choice; nothing is shut down from here.
void CStartWritingDlg::OnBnClickedShutDown() {
    if (m_pSettings) m_pSettings->m_bShutDown = m_chkShutDown.GetToggle();
}

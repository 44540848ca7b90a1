// The DV camera panel (see dv_camera_dlg.h).
#include "app/capture/dv_camera_dlg.h"

#include <cstdlib>

#include "app/base/registered_messages.h"
#include "app/capture/capture_drawing.h"
#include "app/capture/dv_segments.h"
#include "app/resources/resource_ids.h"
#include "platform/gui/user/accessible.h"

namespace {

struct TransportRow {
    UINT id;
    int x, y, w, h;
    UINT tip;
    UINT bitmaps[6];  // normal, on, pushed, focus, disabled, hover
    UINT mask;
    UINT bit;
};

constexpr TransportRow kTransport[CDVCameraDialog::kTransportCount] = {
    {IDC_DVCAM_REWIND, 46, 102, 69, 69, IDS_DVCAM_TIP_REWIND, {28080, 15558, 28081, 0, 28083, 28082}, 28084, 1},
    {IDC_DVCAM_STOP, 194, 183, 52, 74, IDS_DVCAM_TIP_STOP, {28085, 0, 28086, 0, 28088, 28087}, 28089, 2},
    {IDC_DVCAM_FAST_FORWARD, 78, 70, 69, 69, IDS_DVCAM_TIP_FAST_FORWARD, {28090, 15554, 28091, 0, 28093, 28092}, 28094,
     4},
    {IDC_DVCAM_REVERSE_PLAY, 158, 70, 74, 52, IDS_DVCAM_TIP_REVERSE_PLAY, {28095, 15559, 28096, 0, 28098, 28097}, 28099,
     8},
    {IDC_DVCAM_PLAY, 115, 138, 64, 64, IDS_DVCAM_TIP_PLAY, {28100, 15556, 28101, 0, 28103, 28102}, 28104, 16},
    {IDC_DVCAM_FORWARD_PLAY, 194, 101, 74, 52, IDS_DVCAM_TIP_FORWARD_PLAY, {28105, 15557, 28106, 0, 28108, 28107},
     28109, 32},
    {IDC_DVCAM_FRAME_BACK, 46, 183, 69, 69, IDS_DVCAM_TIP_FRAME_BACK, {28110, 0, 28111, 0, 28113, 28112}, 28114, 64},
    {IDC_DVCAM_PAUSE, 158, 219, 52, 74, IDS_DVCAM_TIP_PAUSE, {28115, 15555, 28116, 0, 28118, 28117}, 28119, 128},
    {IDC_DVCAM_FRAME_FORWARD, 78, 219, 69, 69, IDS_DVCAM_TIP_FRAME_FORWARD, {28120, 0, 28121, 0, 28123, 28122}, 28124,
     256},
};

struct ModeRow {
    UINT id;
    int x, y, w, h;
    UINT tip;
    UINT ids[8];  // normal, on, focus, disabled, disabled-on, hover, hover-on, mask
};

constexpr ModeRow kModes[3] = {
    {IDC_DVCAM_MANUAL, 48, 268, 77, 44, IDS_DVCAM_TIP_MANUAL, {28125, 28126, 0, 28143, 28148, 28129, 28228, 28131}},
    {IDC_DVCAM_INOUT, 112, 295, 77, 44, IDS_DVCAM_TIP_INOUT, {28132, 28133, 0, 28145, 28146, 28135, 28227, 15763}},
    {IDC_DVCAM_EASY, 189, 268, 77, 44, IDS_DVCAM_TIP_EASY, {28137, 28138, 0, 28144, 28147, 28140, 28226, 28142}},
};

constexpr UINT kLabelIds[4] = {IDC_DVCAM_LABEL_NO, IDC_DVCAM_LABEL_START, IDC_DVCAM_LABEL_END, IDC_DVCAM_LABEL_DATE};

CString Text(UINT id)
{
    CString s;
    s.LoadString(id);
    return s;
}

}  // namespace

BEGIN_MESSAGE_MAP(CDVCameraDialog, CDialog)
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_COMMAND_RANGE(IDC_DVCAM_REWIND, IDC_DVCAM_FRAME_FORWARD, &CDVCameraDialog::OnTransport)
    ON_BN_CLICKED(IDC_DVCAM_MANUAL, &CDVCameraDialog::OnManual)
    ON_BN_CLICKED(IDC_DVCAM_INOUT, &CDVCameraDialog::OnStartLength)
    ON_BN_CLICKED(IDC_DVCAM_EASY, &CDVCameraDialog::OnStartEnd)
END_MESSAGE_MAP()

CDVCameraDialog::CDVCameraDialog() : CDialog(IDD_DV_CAMERA) {}

CDVCameraDialog::~CDVCameraDialog()
{
    if (GetSafeHwnd())
        CDialog::DestroyWindow();
}

BOOL CDVCameraDialog::Create(CWnd* pOwner)
{
    m_pOwner = pOwner;
    return CDialog::Create(IDD_DV_CAMERA, pOwner);
}

void CDVCameraDialog::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_DVCAM_DATE_LIST, m_lstDate);
    for (int i = 0; i < 4; ++i)
        DDX_Control(pDX, kLabelIds[i], m_stcLabels[i]);
    for (int i = 0; i < 3; ++i)
        DDX_Control(pDX, kModes[i].id, m_btnMode[i]);
    for (int i = 0; i < kTransportCount; ++i)
        DDX_Control(pDX, kTransport[i].id, m_btnTransport[i]);
    DDX_Control(pDX, IDC_DVCAM_TIME_LIST, m_lstTime);
}

// A time cell (" 00 : 00 : 00 : 00 ") must show whole in the narrowest time column, inside
// the list's three-pixel cell margins. The dialog's face, mapped to a free font with wider
// digits, cut it to "00 : 00 : 00 : …", so the list takes that face at the largest height
// whose time cells fit; the time code editor opened over a cell takes the list's font too.
void CDVCameraDialog::FitTimeFont(int columnWidth)
{
    CFont* dialogFont = GetFont();
    const int room = columnWidth - 2 * kTimeCellMargin;
    const bool fitted = capdraw::FitFontHeight(dialogFont, [&](CFont& candidate) {
        m_lstTime.SetFont(&candidate, FALSE);
        const int need = m_lstTime.GetStringWidth(CTimeListCtrl::kZeroCell);
        m_lstTime.SetFont(dialogFont, FALSE);
        return need <= room;
    }, m_fontTimes);
    if (fitted)
        m_lstTime.SetFont(&m_fontTimes, FALSE);
}

BOOL CDVCameraDialog::OnInitDialog()
{
    CDialog::OnInitDialog();

    for (int i = 0; i < kTransportCount; ++i) {
        const TransportRow& r = kTransport[i];
        m_btnTransport[i].MoveWindow(r.x, r.y, r.w, r.h);
        m_btnTransport[i].LoadBitmaps(r.bitmaps[0], r.bitmaps[1], r.bitmaps[2], r.bitmaps[3], r.bitmaps[4],
                                      r.bitmaps[5]);
        m_btnTransport[i].SetMaskBitmap(r.mask);
    }
    for (int i = 0; i < 3; ++i) {
        const ModeRow& r = kModes[i];
        m_btnMode[i].MoveWindow(r.x, r.y, r.w, r.h);
        m_modeGroup.AddButton(&m_btnMode[i], r.ids[0], r.ids[1], r.ids[2], r.ids[3], r.ids[4], r.ids[5], r.ids[6],
                              r.ids[7]);
    }
    m_modeGroup.SelectButton(0);

    if (CWnd* caption = GetDlgItem(IDC_DVCAM_TC_CAPTION))
        caption->ShowWindow(SW_HIDE);
    m_lstTime.MoveWindow(34, 379, 238, 97);
    m_lstDate.MoveWindow(34, 379, 238, 97);
    // The list's header is the label above it; its own name says what it lists.
    plat::gui::SetWindowAccessibleName(m_lstDate.m_hWnd, L"撮影日時");
    CRect client;
    m_lstDate.GetClientRect(&client);
    m_lstDate.InsertColumn(0, L"", LVCFMT_LEFT, client.Width());

    // The labels are the lists' caption row (the lists show no header of their own): one per
    // column over the time list, the last one filling the row to the frame.
    const UINT captions[3] = {IDS_CAPTURE_COLUMN_NO, IDS_CAPTURE_COLUMN_START, IDS_CAPTURE_COLUMN_END};
    const int widths[3] = {30, 100, 100};
    int left = 34;
    for (int i = 0; i < 3; ++i) {
        m_lstTime.InsertColumn(i, Text(captions[i]), LVCFMT_CENTER, widths[i]);
        m_stcLabels[i].SetText(Text(captions[i]));
        m_stcLabels[i].SetDrawTextFormat(DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        m_stcLabels[i].MoveWindow(left, 364, widths[i], 16);
        left += widths[i];
    }
    static const wchar_t* const kTimes[3][2] = {
        {L" 00 : 00 : 00 : 00 ", L" 00 : 00 : 10 : 00 "},
        {L" 00 : 00 : 20 : 00 ", L" 00 : 00 : 30 : 00 "},
        {L" 00 : 00 : 40 : 00 ", L" 00 : 00 : 50 : 00 "},
    };
    for (int row = 0; row < 3; ++row) {
        CString number;
        number.Format(L" %2d ", row + 1);
        m_lstTime.InsertItem(row, number);
        m_lstTime.SetItemText(row, 1, kTimes[row][0]);
        m_lstTime.SetItemText(row, 2, kTimes[row][1]);
    }
    m_lstTime.SetExtendedStyle(m_lstTime.GetExtendedStyle() | LVS_EX_GRIDLINES);
    FitTimeFont(widths[1]);

    EnableTransport(FALSE);
    m_nCaptureMode = MODE_MANUAL;
    if (CWnd* batch = GetDlgItem(IDC_DVCAM_BATCH))
        batch->ShowWindow(SW_HIDE);
    m_lstTime.ShowWindow(SW_HIDE);
    if (m_tooltip.Create(this)) {
        for (int i = 0; i < kTransportCount; ++i)
            m_tooltip.AddTool(&m_btnTransport[i], Text(kTransport[i].tip));
        for (int i = 0; i < 3; ++i)
            m_tooltip.AddTool(&m_btnMode[i], Text(kModes[i].tip));
    }
    SetLit(0);
    ArrangeLabels();
    return TRUE;
}

void CDVCameraDialog::EnableTransport(BOOL enable)
{
    for (auto& button : m_btnTransport)
        if (button.GetSafeHwnd())
            button.EnableWindow(enable);
}

void CDVCameraDialog::EnableAll(BOOL enable)
{
    SetLit(0);
    EnableTransport(enable);
    for (auto& button : m_btnMode)
        if (button.GetSafeHwnd())
            button.EnableWindow(enable);
    if (m_lstTime.GetSafeHwnd())
        m_lstTime.EnableWindow(enable);
}

void CDVCameraDialog::EnableModes(BOOL hdv)
{
    for (auto& button : m_btnMode)
        if (button.GetSafeHwnd())
            button.EnableWindow(!hdv);
    m_nCaptureMode = MODE_MANUAL;
    ArrangeLabels();
}

void CDVCameraDialog::SetLit(UINT bits)
{
    m_nLit = bits;
    for (int i = 0; i < kTransportCount; ++i)
        if (m_btnTransport[i].GetSafeHwnd())
            m_btnTransport[i].SetOnState((bits & kTransport[i].bit) != 0);
}

void CDVCameraDialog::ShowForDevice(int deviceMode)
{
    if (deviceMode == 0 || deviceMode == 2 || deviceMode == 4) {
        for (auto& button : m_btnMode)
            button.ShowWindow(SW_HIDE);
        m_lstTime.ShowWindow(SW_HIDE);
        EnableTransport(FALSE);
        m_modeGroup.SelectButton(0);
        SetLit(0);
    } else if (deviceMode == 1) {
        for (auto& button : m_btnMode)
            button.ShowWindow(SW_SHOW);
        EnableTransport(TRUE);
        if (m_nCaptureMode != MODE_MANUAL && !m_lstTime.IsWindowEnabled())
            m_lstTime.ShowWindow(SW_SHOW);
        else if (m_nCaptureMode == MODE_MANUAL && m_lstTime.IsWindowEnabled())
            m_lstTime.ShowWindow(SW_HIDE);
        SetLit(0);
    }
    if (CWnd* parent = GetParent())
        parent->SendMessage(UWM_INVALID_CAP_WINDOW, 0, 0);
}

void CDVCameraDialog::AddDateText(const CString& text)
{
    if (m_modeGroup.GetCheckedIndex() == 0)
        m_lstDate.InsertItem(0, text);
}

const CCaptureSegmentList& CDVCameraDialog::BuildSegments()
{
    m_segments.RemoveAll();
    const int tv = (m_pTimer && m_pTimer->GetGraph()) ? m_pTimer->GetGraph()->GetTvSystem() : 0;
    BuildCaptureSegments(m_lstTime, m_nCaptureMode, tv, m_segments);
    return m_segments;
}

void CDVCameraDialog::OnTransport(UINT id)
{
    const int index = static_cast<int>(id - IDC_DVCAM_REWIND);
    if (index < 0 || index >= kTransportCount)
        return;
    const UINT bit = kTransport[index].bit;
    switch (id) {
    case IDC_DVCAM_REWIND:
    case IDC_DVCAM_FAST_FORWARD:
    case IDC_DVCAM_REVERSE_PLAY:
    case IDC_DVCAM_PLAY:
    case IDC_DVCAM_FORWARD_PLAY:
        m_nRemembered = bit;
        SetLit(bit);
        break;
    case IDC_DVCAM_STOP:
        m_nRemembered = 0;
        SetLit(0);
        break;
    case IDC_DVCAM_PAUSE:
        SetLit(m_pTimer && m_pTimer->GetState() == CAPTURE_STATE_DECK_PLAYING ? bit : m_nRemembered);
        break;
    default:  // the single-frame steps
        SetLit(m_nRemembered);
        break;
    }
    if (CWnd* parent = GetParent())
        parent->SendMessage(UWM_CONTROL_MESSAGE, static_cast<WPARAM>(index), 0);
}

void CDVCameraDialog::OnManual()
{
    if (m_lstTime.IsWindowVisible()) {
        m_lstTime.ShowWindow(SW_HIDE);
        m_lstDate.ShowWindow(SW_SHOW);
        m_stcLabels[0].ShowWindow(SW_SHOW);
    }
    m_nCaptureMode = MODE_MANUAL;
    ArrangeLabels();
    if (CWnd* parent = GetParent()) {
        parent->SendMessage(UWM_INVALID_CAP_WINDOW, 0, 0);
        parent->SendMessage(UWM_MANUAL_AUTO_MESSAGE, 0, 0);
    }
    Invalidate();
}

void CDVCameraDialog::ShowAutomatic(UINT thirdColumnText, int mode)
{
    if (!m_lstTime.IsWindowVisible()) {
        m_lstTime.ShowWindow(SW_SHOW);
        m_lstDate.ShowWindow(SW_HIDE);
    }
    const int tv = (m_pTimer && m_pTimer->GetGraph()) ? m_pTimer->GetGraph()->GetTvSystem() : 0;
    m_lstTime.SetFrameRate(tv);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT;
    CString text = Text(thirdColumnText);
    column.pszText = const_cast<LPWSTR>(text.GetString());
    m_lstTime.SetColumn(2, &column);
    m_stcLabels[2].SetText(text);
    m_nCaptureMode = mode;
    ArrangeLabels();
    if (CWnd* parent = GetParent())
        parent->SendMessage(UWM_MANUAL_AUTO_MESSAGE, static_cast<WPARAM>(mode), 0);
    Invalidate();
}

void CDVCameraDialog::OnStartLength()
{
    ShowAutomatic(IDS_CAPTURE_COLUMN_LENGTH, MODE_START_LENGTH);
    UpdateWindow();
}

void CDVCameraDialog::OnStartEnd() { ShowAutomatic(IDS_CAPTURE_COLUMN_END, MODE_START_END); }

void CDVCameraDialog::ArrangeLabels()
{
    if (!m_stcLabels[0].GetSafeHwnd())
        return;
    if (m_nCaptureMode != MODE_MANUAL) {
        m_stcLabels[1].SetText(Text(IDS_CAPTURE_COLUMN_START));
        for (int i = 0; i < 3; ++i)
            m_stcLabels[i].ShowWindow(SW_SHOW);
        m_stcLabels[3].MoveWindow(264, 364, 9, 16);
    } else {
        m_stcLabels[1].SetText(Text(IDS_CAPTURE_SHOOTING_DATE));
        m_stcLabels[2].ShowWindow(SW_HIDE);
        m_stcLabels[3].MoveWindow(164, 364, 108, 16);
    }
}

BOOL CDVCameraDialog::OnEraseBkgnd(CDC* pDC)
{
    CRect client;
    GetClientRect(&client);
    pDC->FillSolidRect(&client, RGB(0xF4, 0xF4, 0xF2));
    // The caption row follows the capture mode; the labels are arranged when the mode
    // changes, and the automatic modes get a frame around the caption row and the list.
    if (m_nCaptureMode != MODE_MANUAL) {
        CBrush black(RGB(0, 0, 0));
        pDC->FrameRect(CRect(33, 363, 274, 478), &black);
    }
    CBitmap header;
    if (header.LoadBitmap(IDB_DVCAM_HEADER)) {
        CDC memory;
        memory.CreateCompatibleDC(pDC);
        CBitmap* old = memory.SelectObject(&header);
        pDC->BitBlt(15, 14, 279, 86, &memory, 0, 0, SRCCOPY);
        memory.SelectObject(old);
    }
    return TRUE;
}

void CDVCameraDialog::OnLButtonDown(UINT, CPoint point)
{
    CWnd* parent = GetParent();
    CWnd* top = parent ? parent->GetParent() : nullptr;
    if (top) {
        CPoint screen = point;
        ClientToScreen(&screen);
        top->PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(screen.x, screen.y));
    }
    Default();
}

BOOL CDVCameraDialog::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg->message == WM_KEYDOWN && (pMsg->wParam == VK_RETURN || pMsg->wParam == VK_ESCAPE))
        return FALSE;
    if (m_tooltip.GetSafeHwnd())
        m_tooltip.RelayEvent(pMsg);
    return CDialog::PreTranslateMessage(pMsg);
}

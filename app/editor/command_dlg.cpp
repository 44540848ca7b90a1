#include "app/editor/command_dlg.h"

#include <cstring>

#include "app/dialogs/message_dlg.h"
#include "app/model/item.h"
#include "app/resources/resource_ids.h"
#include "app/ui/skin_sheet.h"

namespace {

const wchar_t kRemainingFormat[] = L"コマンド残り：%d";
const wchar_t kFullText[] = L"コマンドは最大長です";

// The glyph bitmaps of the four directions, 13 x 13.
constexpr UINT kGlyphUp = 15848;
constexpr UINT kGlyphDown = 15849;
constexpr UINT kGlyphLeft = 15850;
constexpr UINT kGlyphRight = 15851;
constexpr int kGlyphSize = 13;

struct ButtonFace {
    int x, y;
    UINT normal, pushed, disabled, hover, mask;
};

CString LoadText(UINT id)
{
    CString text;
    if (!text.LoadString(id)) text.Empty();
    return text;
}

void Place(CWnd& wnd, int x, int y)
{
    wnd.SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

BEGIN_MESSAGE_MAP(CCommandDlg, CDialog)
    ON_BN_CLICKED(IDC_CMD_UP, &CCommandDlg::OnBnClickedUp)
    ON_BN_CLICKED(IDC_CMD_DOWN, &CCommandDlg::OnBnClickedDown)
    ON_BN_CLICKED(IDC_CMD_RIGHT, &CCommandDlg::OnBnClickedRight)
    ON_BN_CLICKED(IDC_CMD_LEFT, &CCommandDlg::OnBnClickedLeft)
    ON_BN_CLICKED(IDC_CMD_CLEAR, &CCommandDlg::OnBnClickedClear)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_WM_SETFOCUS()
    ON_WM_KILLFOCUS()
    ON_WM_SHOWWINDOW()
    ON_WM_SIZE()
END_MESSAGE_MAP()

CCommandDlg::CCommandDlg() : CDialog(IDD_COMMAND_DLG, nullptr) {}

CCommandDlg::~CCommandDlg()
{
    if (m_hWnd) DestroyWindow();
}

BOOL CCommandDlg::Create(CWnd* pParent)
{
    m_pParent = pParent;
    return CDialog::Create(IDD_COMMAND_DLG, pParent);
}

void CCommandDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_CMD_REMAINING, m_stcRemaining);
    DDX_Control(pDX, IDC_CMD_UP, m_btnUp);
    DDX_Control(pDX, IDC_CMD_RIGHT, m_btnRight);
    DDX_Control(pDX, IDC_CMD_LEFT, m_btnLeft);
    DDX_Control(pDX, IDC_CMD_DOWN, m_btnDown);
    DDX_Control(pDX, IDC_CMD_FIELD, m_stcCommand);
    DDX_Control(pDX, IDC_CMD_CLEAR, m_btnClear);
    DDX_Control(pDX, IDC_CMD_TITLE, m_stcTitle);
}

BOOL CCommandDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_codes[0] = 0;
    m_nCount = 0;
    m_bFocus = FALSE;

    // Faces from the skin sheet: normal, pushed, disabled and hover, then the mask.
    const struct {
        CBmpMaskButton* button;
        ButtonFace face;
    } buttons[] = {
        {&m_btnClear, {213, 57, 236, 238, 239, 237, 240}},
        {&m_btnUp, {69, 86, 250, 252, 253, 251, 254}},
        {&m_btnDown, {69, 159, 255, 257, 258, 256, 259}},
        {&m_btnLeft, {43, 105, 260, 262, 263, 261, 264}},
        {&m_btnRight, {148, 105, 265, 267, 268, 266, 269}},
    };
    for (const auto& b : buttons) {
        b.button->SetBitmaps(g_skinSheet.GetImage(b.face.normal), nullptr, g_skinSheet.GetImage(b.face.pushed), nullptr,
                             g_skinSheet.GetImage(b.face.disabled), g_skinSheet.GetImage(b.face.hover));
        b.button->SetMaskBitmapHandle(g_skinSheet.GetImage(b.face.mask));
        Place(*b.button, b.face.x, b.face.y);
    }

    CRect client;
    GetClientRect(&client);
    m_stcCommand.MoveWindow(8, 29, 232, 23);
    Place(m_stcRemaining, 8, 59);
    m_stcTitle.MoveWindow(0, 0, client.Width(), 20);
    m_stcTitle.SetTextColor(RGB(255, 255, 255));

    LoadFromProject();

    if (m_tooltip.Create(this)) {
        m_tooltip.AddTool(&m_btnUp, LoadText(IDS_PANE_CMD_TIP_UP));
        m_tooltip.AddTool(&m_btnDown, LoadText(IDS_PANE_CMD_TIP_DOWN));
        m_tooltip.AddTool(&m_btnLeft, LoadText(IDS_PANE_CMD_TIP_LEFT));
        m_tooltip.AddTool(&m_btnRight, LoadText(IDS_PANE_CMD_TIP_RIGHT));
        m_tooltip.AddTool(&m_btnClear, LoadText(IDS_PANE_CMD_TIP_CLEAR));
    }
    return TRUE;
}

void CCommandDlg::LoadFromProject()
{
    std::memset(m_codes, 0, sizeof(m_codes));
    m_nCount = 0;
    if (CDVDItemManager* manager = CDVDItemManager::GetInstance()) {
        std::memcpy(m_codes, manager->GetSecretCommand(), sizeof(m_codes));
        while (m_nCount < kMaxCodes && m_codes[m_nCount] != 0) ++m_nCount;
    }
    if (m_hWnd) {
        UpdateRemaining();
        Invalidate(TRUE);
    }
}

void CCommandDlg::SetEnabled(BOOL enable)
{
    m_bEnabled = enable;
    CBmpMaskButton* buttons[] = {&m_btnUp, &m_btnRight, &m_btnLeft, &m_btnDown, &m_btnClear};
    for (CBmpMaskButton* button : buttons)
        if (button->m_hWnd) button->EnableWindow(enable);
}

CString CCommandDlg::GetRemainingText() const
{
    if (m_nCount >= kMaxCodes) return CString(kFullText);
    CString text;
    text.Format(kRemainingFormat, kMaxCodes - m_nCount);
    return text;
}

void CCommandDlg::UpdateRemaining()
{
    if (!m_stcRemaining.m_hWnd) return;
    const CString text = GetRemainingText();
    CString shown;
    m_stcRemaining.GetWindowText(shown);
    if (shown == text) return;
    m_stcRemaining.SetWindowText(text);
    // The label is drawn over the panel: the panel repaints behind the old text.
    CRect rc;
    m_stcRemaining.GetWindowRect(&rc);
    ScreenToClient(&rc);
    InvalidateRect(&rc, TRUE);
}

void CCommandDlg::StoreCodes()
{
    if (CDVDItemManager* manager = CDVDItemManager::GetInstance()) manager->SetSecretCommand(m_codes);
}

void CCommandDlg::AddCode(WORD code)
{
    if (m_nCount == 0) OnBnClickedClear();
    UpdateRemaining();
    if (m_nCount >= kMaxCodes) return;
    m_codes[m_nCount++] = code;
    StoreCodes();
    UpdateRemaining();
    SetFocus();
    Invalidate(TRUE);
}

void CCommandDlg::OnBnClickedClear()
{
    SetFocus();
    std::memset(m_codes, 0, sizeof(m_codes));
    m_nCount = 0;
    StoreCodes();
    UpdateRemaining();
    Invalidate(TRUE);
}

void CCommandDlg::DrawFocusFrame()
{
    if (!m_hWnd) return;
    Invalidate(TRUE);
    UpdateWindow();
}

BOOL CCommandDlg::PreTranslateMessage(MSG* pMsg)
{
    if (m_bEnabled && pMsg->message == WM_KEYDOWN) {
        switch (pMsg->wParam) {
            case VK_LEFT: AddCode(kLeft); return TRUE;
            case VK_UP: AddCode(kUp); return TRUE;
            case VK_RIGHT: AddCode(kRight); return TRUE;
            case VK_DOWN: AddCode(kDown); return TRUE;
            case VK_DELETE: OnBnClickedClear(); return TRUE;
            case VK_RETURN:
            case VK_ESCAPE:
            case VK_SPACE: return TRUE;
            default: break;
        }
    }
    if (m_tooltip.m_hWnd) m_tooltip.RelayEvent(pMsg);
    return CDialog::PreTranslateMessage(pMsg);
}

void CCommandDlg::PaintCommandField()
{
    if (!m_stcCommand.m_hWnd) return;
    CClientDC dc(&m_stcCommand);
    CRect rc;
    m_stcCommand.GetClientRect(&rc);
    dc.FillSolidRect(&rc, RGB(255, 255, 255));
    CDC glyphs;
    if (!glyphs.CreateCompatibleDC(&dc)) return;
    for (int i = 0; i < m_nCount; ++i) {
        UINT id = 0;
        switch (m_codes[i]) {
            case kUp: id = kGlyphUp; break;
            case kDown: id = kGlyphDown; break;
            case kLeft: id = kGlyphLeft; break;
            case kRight: id = kGlyphRight; break;
            default: break;
        }
        if (!id) break;  // a code outside the four ends the drawing
        CBitmap glyph;
        if (!glyph.LoadBitmap(id)) continue;
        CBitmap* old = glyphs.SelectObject(&glyph);
        dc.BitBlt(10 + kGlyphSize * i, 3, kGlyphSize, kGlyphSize, &glyphs, 0, 0, SRCCOPY);
        glyphs.SelectObject(old);
    }
}

// The host sizes the panel after it is made: the title label keeps spanning the width.
void CCommandDlg::OnSize(UINT type, int cx, int cy)
{
    CDialog::OnSize(type, cx, cy);
    if (m_stcTitle.m_hWnd) m_stcTitle.MoveWindow(0, 0, cx, 20);
}

void CCommandDlg::OnPaint()
{
    CPaintDC dc(this);
    if (m_bFocus) {
        CRect rc;
        GetWindowRect(&rc);
        rc.OffsetRect(-rc.left, -rc.top);
        CPen pen(PS_SOLID, 1, kFocusColor);
        CPen* oldPen = dc.SelectObject(&pen);
        CGdiObject* oldBrush = dc.SelectStockObject(HOLLOW_BRUSH);
        dc.Rectangle(&rc);
        dc.SelectObject(oldPen);
        if (oldBrush) dc.SelectObject(oldBrush);
    }
    PaintCommandField();
    UpdateRemaining();
}

BOOL CCommandDlg::OnEraseBkgnd(CDC* pDC)
{
    CRect rc;
    GetClientRect(&rc);
    CMenwrDrawTools tools;
    tools.DrawHeaderPanel(pDC, &rc);
    return TRUE;
}

void CCommandDlg::OnLButtonDown(UINT nFlags, CPoint point)
{
    SetFocus();
    CDialog::OnLButtonDown(nFlags, point);
}

void CCommandDlg::OnSetFocus(CWnd*)
{
    // The panel keeps the focus itself (a dialog would hand it to a control).
    m_bFocus = TRUE;
    Invalidate(TRUE);
}

BOOL CCommandDlg::IsOwnButton(HWND hwnd) const
{
    const CBmpMaskButton* buttons[] = {&m_btnUp, &m_btnRight, &m_btnLeft, &m_btnDown, &m_btnClear};
    for (const CBmpMaskButton* button : buttons)
        if (hwnd && button->m_hWnd == hwnd) return TRUE;
    return FALSE;
}

void CCommandDlg::OnKillFocus(CWnd* pNewWnd)
{
    CDialog::OnKillFocus(pNewWnd);
    if (pNewWnd && IsOwnButton(pNewWnd->m_hWnd)) return;
    if (m_nCount >= 2) {
        m_bFocus = FALSE;
        Invalidate(TRUE);
        return;
    }
    ShowMessageDlgId(IDS_PANE_SECRET_TOO_SHORT, MB_OK);
    SetFocus();
}

void CCommandDlg::OnShowWindow(BOOL bShow, UINT nStatus) { CDialog::OnShowWindow(bShow, nStatus); }

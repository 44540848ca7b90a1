/*
 * Runs a modeless progress window for work that blocks the user-interface thread. Create stores
 * the one- or two-bar choice, then OnInitDialog has Layout place and skin the controls. The work
 * then calls StepAndPump or StepSubAndPump, which share Step: it settles a pending cancel, moves a
 * bar, shows the window and empties the message queue through Pump. A click on Cancel only sets
 * m_bCancelRequested, so it takes effect when the work next steps or polls. The plain setters do
 * not pump; they only repaint through PaintNow.
 */
#include "app/dialogs/progress_dlg.h"

#include "app/dialogs/message_dlg.h"
#include "app/resources/dialogs_ids.h"
#include "app/ui/app_host.h"

namespace {

constexpr COLORREF kBody = RGB(244, 244, 242);
constexpr COLORREF kBarFrame = RGB(83, 80, 69);
constexpr UINT kIdbBarBack = 15169;
constexpr UINT kIdbBar = 15170;

// An id without a string gives an empty text.
CString LoadText(UINT id)
{
    CString text;
    if (!text.LoadString(id)) text.Empty();
    return text;
}

// The frame runs one pixel outside the bar: top 49 encloses the bar that Layout puts at (20, 50),
// 350 x 19.
void FrameBar(CDC* dc, int top)
{
    CPen pen(PS_SOLID, 1, kBarFrame);
    CPen* old = dc->SelectObject(&pen);
    dc->MoveTo(19, top);
    dc->LineTo(370, top);
    dc->LineTo(370, top + 20);
    dc->LineTo(19, top + 20);
    dc->LineTo(19, top);
    dc->SelectObject(old);

    CBitmap back;
    if (!back.LoadBitmap(kIdbBarBack)) return;
    CDC mem;
    if (!mem.CreateCompatibleDC(dc)) return;
    CBitmap* oldBitmap = mem.SelectObject(&back);
    // Repeats the bitmap's first pixel column 350 times, x 20 to 369, to fill the inside of the
    // frame.
    for (int x = 20; x < 370; ++x) dc->BitBlt(x, top + 1, 1, 19, &mem, 0, 0, SRCCOPY);
    mem.SelectObject(oldBitmap);
}

}  // namespace

BEGIN_MESSAGE_MAP(CPercentProgress, CBmpProgress)
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

void CPercentProgress::SetShowPercent(BOOL show)
{
    // Reduced to TRUE or FALSE first, so that two different non-zero values do not count as a
    // change.
    show = show ? TRUE : FALSE;
    if (show == m_bShowPercent) return;
    m_bShowPercent = show;
    if (m_hWnd) RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

BOOL CPercentProgress::OnEraseBkgnd(CDC* dc)
{
    CBmpProgress::OnEraseBkgnd(dc);
    if (!dc || !m_bShowPercent) return TRUE;
    // The position in the window's font, black, centred over the bar with the bar behind it.
    CString text;
    // The raw position is written, not scaled to a range: 37 gives "37 %".
    text.Format(L"%d %%", GetPos());
    CRect rc;
    GetClientRect(&rc);
    CFont* font = GetFont();
    CFont* oldFont = font ? dc->SelectObject(font) : nullptr;
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    const COLORREF oldColour = dc->SetTextColor(RGB(0, 0, 0));
    dc->DrawText(text, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    dc->SetTextColor(oldColour);
    dc->SetBkMode(oldMode);
    if (oldFont) dc->SelectObject(oldFont);
    return TRUE;
}

BEGIN_MESSAGE_MAP(CProgressDlg, CDialog)
    ON_BN_CLICKED(IDC_PROGRESS_CANCEL, &CProgressDlg::OnBnClickedCancel)
    ON_WM_ERASEBKGND()
    ON_WM_NCHITTEST()
END_MESSAGE_MAP()

CProgressDlg::CProgressDlg(CWnd* pParent) : CDialog(IDD_PROGRESS_DLG, pParent) {}

CProgressDlg::~CProgressDlg()
{
    // Done here because the member controls are still alive; they are destroyed before the base
    // destructor runs.
    if (m_hWnd) DestroyWindow();
}

BOOL CProgressDlg::Create(CWnd* pParent, BOOL bTwoBars)
{
    // Must be set before the window is made: CDialog::Create runs OnInitDialog, and Layout reads
    // it there.
    m_bTwoBars = bTwoBars ? 1 : 0;
    return CDialog::Create(IDD_PROGRESS_DLG, pParent);
}

void CProgressDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_PROGRESS_MAIN, m_barMain);
    DDX_Control(pDX, IDC_PROGRESS_SUB, m_barSub);
    DDX_Control(pDX, IDC_PROGRESS_CAPTION, m_stcCaption);
    DDX_Control(pDX, IDC_PROGRESS_SUBCAPTION, m_stcSubCaption);
    DDX_Control(pDX, IDC_PROGRESS_CANCEL, m_btnCancel);
}

BOOL CProgressDlg::OnInitDialog()
{
    // The base call runs DoDataExchange, which attaches the member controls that Layout goes on to
    // use.
    CDialog::OnInitDialog();
    // The body is painted around the captions and bars, not over them: a caption set and
    // drawn at once (work that runs without a message loop) stays when the window's own
    // first paint comes after it.
    ModifyStyle(0, WS_CLIPCHILDREN);
    Layout();
    return TRUE;
}

void CProgressDlg::Layout()
{
    RECT main{};
    AppGetMainWndRect(&main);
    // For a main window of 800 x 600 at (112, 84), the left is 112 + (800 - 390) / 2 = 317 and the
    // top 84 + (600 - 113) / 2 = 327, with one bar or two.
    const int height = m_bTwoBars ? kHeightTwoBars : kHeightOneBar;
    // Both variants take the top of a centred one-bar window; two bars reach further down.
    MoveWindow(main.left + (main.right - main.left - kWidth) / 2,
               main.top + (main.bottom - main.top - kHeightOneBar) / 2, kWidth, height);
    m_stcSubCaption.ShowWindow(m_bTwoBars ? SW_SHOW : SW_HIDE);
    m_barSub.ShowWindow(m_bTwoBars ? SW_SHOW : SW_HIDE);

    CColorStatic* captions[] = {&m_stcCaption, &m_stcSubCaption};
    for (int i = 0; i < 2; ++i) {
        captions[i]->MoveWindow(20, i == 0 ? 25 : 84, 350, 20);
        captions[i]->SetDrawTextFormat(DT_SINGLELINE | DT_VCENTER);
        captions[i]->SetBkColor(kBody);
        captions[i]->SetTextColor(RGB(0, 0, 0));
    }
    // The second row repeats the first 59 pixels lower (captions 25 and 84, bars 50 and 109).
    // OnEraseBkgnd frames the bars at 49 and 108, so these numbers must move together.
    CBmpProgress* bars[] = {&m_barMain, &m_barSub};
    for (int i = 0; i < 2; ++i) {
        bars[i]->MoveWindow(20, i == 0 ? 50 : 109, 350, 19);
        bars[i]->LoadBitmaps(kIdbBarBack, kIdbBar, kIdbBar, kIdbBar);
    }

    CRect client;
    GetClientRect(&client);
    m_btnCancel.SetCaption(LoadText(IDS_PROGRESS_STOP));
    m_btnCancel.LoadBitmaps(15449, 0, 15450, 0, 15446, 15447);
    m_btnCancel.SetMaskBitmap(15448);
    m_btnCancel.MoveWindow(147, client.Height() - 34, 95, 24);
    m_btnCancel.SetTextColor(RGB(0, 0, 0));
    m_btnCancel.SetHoverTextColor(RGB(0, 0, 0));
    m_btnCancel.SetPushedTextColor(RGB(0, 0, 0));
}

void CProgressDlg::SetPos(int pos)
{
    m_barMain.SetPos(pos);
    PaintNow();
}

void CProgressDlg::SetSubPos(int pos)
{
    m_barSub.SetPos(pos);
    PaintNow();
}

void CProgressDlg::PaintNow()
{
    // Without RDW_INVALIDATE this paints only areas already marked as invalid, so an unchanged
    // window costs little.
    if (m_hWnd && IsWindowVisible()) RedrawWindow(nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}
int CProgressDlg::GetPos() const { return m_barMain.GetPos(); }
int CProgressDlg::GetSubPos() const { return m_barSub.GetPos(); }

void CProgressDlg::SetShowPercent(BOOL show)
{
    m_bShowPercent = show;
    m_barMain.SetShowPercent(show);
}

void CProgressDlg::ShowCancelButton(BOOL show) { m_btnCancel.ShowWindow(show ? SW_SHOW : SW_HIDE); }

void CProgressDlg::SetCaption(CString text, BOOL bResetBar)
{
    CString current;
    m_stcCaption.GetText(current);
    if (current == text) return;
    m_stcCaption.SetText(text);
    // Set on the bar itself, not through SetPos, so caption and bar are painted together by the
    // one PaintNow below.
    if (bResetBar) m_barMain.SetPos(0);
    PaintNow();
}

void CProgressDlg::SetSubCaption(CString text)
{
    m_stcSubCaption.SetText(text);
    PaintNow();
}

CString CProgressDlg::GetCaption() const
{
    CString text;
    const_cast<CColorStatic&>(m_stcCaption).GetText(text);
    return text;
}

CString CProgressDlg::GetSubCaption() const
{
    CString text;
    const_cast<CColorStatic&>(m_stcSubCaption).GetText(text);
    return text;
}

BOOL CProgressDlg::StepAndPump(int pos) { return Step(m_barMain, pos); }
BOOL CProgressDlg::StepSubAndPump(int pos) { return Step(m_barSub, pos); }

BOOL CProgressDlg::Step(CBmpProgress& bar, int pos)
{
    // The click came in during an earlier pump, so the question is put before the bar moves. Yes
    // leaves the request set, and another step would ask again; No clears both flags, so
    // PollCancel does not report the refused request.
    if (m_bCancelRequested) {
        if (ShowMessageDlgId(IDS_PROGRESS_ASK_STOP, 4) == IDYES) return FALSE;
        m_bCancelRequested = 0;
        m_bCancelLatched = 0;
    }
    bar.SetPos(pos);
    if (!IsWindowVisible()) ShowWindow(SW_SHOW);
    Pump();
    return TRUE;
}

void CProgressDlg::Pump()
{
    // Paint messages reach every window, anything for this window or its Cancel button is
    // handled; all other messages (input to other windows) are dropped, not deferred. A quit
    // request is not input: it is put back for the application's own loop.
    MSG msg;
    bool quit = false;
    WPARAM quitCode = 0;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            quit = true;
            quitCode = msg.wParam;
            continue;
        }
        // WM_PAINT has to be dispatched for whichever window it is meant: it stays in the queue
        // until its window is painted, and skipping it would keep this loop running forever. The
        // null test keeps thread messages from matching a Cancel button that has no window.
        if (msg.message == WM_PAINT || msg.hwnd == m_hWnd || (msg.hwnd && msg.hwnd == m_btnCancel.m_hWnd)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    // Posted only after the loop, which would otherwise fetch its own quit message again and
    // again.
    if (quit) ::PostQuitMessage(static_cast<int>(quitCode));
}

BOOL CProgressDlg::PollCancel()
{
    // After a click the first poll returns 0 and latches the request, and the second returns 1.
    // Polling does not clear m_bCancelRequested, so later polls also return 1 until it is reset
    // elsewhere.
    BOOL seen = m_bCancelLatched;
    m_bCancelLatched = m_bCancelRequested;
    return seen;
}

BOOL CProgressDlg::PreTranslateMessage(MSG* pMsg)
{
    // Swallows both keys, so Escape does not become the dialog's cancel command and Space does not
    // press a focused button.
    if (pMsg->message == WM_KEYDOWN && (pMsg->wParam == VK_ESCAPE || pMsg->wParam == VK_SPACE)) return TRUE;
    return CDialog::PreTranslateMessage(pMsg);
}

void CProgressDlg::OnBnClickedCancel() { m_bCancelRequested = 1; }

LRESULT CProgressDlg::OnNcHitTest(CPoint point)
{
    LRESULT hit = CDialog::OnNcHitTest(point);
    // Reporting the body as a caption lets the user drag the window by it.
    return hit == HTCLIENT ? HTCAPTION : hit;
}

BOOL CProgressDlg::OnEraseBkgnd(CDC* pDC)
{
    // Last pixel row, 112 or 191. The fill stops one pixel short of the border lines on each side.
    const int bottom = m_bTwoBars ? kHeightTwoBars - 1 : kHeightOneBar - 1;
    pDC->FillSolidRect(1, 1, 388, bottom - 1, kBody);
    pDC->MoveTo(0, 0);
    pDC->LineTo(389, 0);
    pDC->LineTo(389, bottom);
    pDC->LineTo(0, bottom);
    pDC->LineTo(0, 0);
    FrameBar(pDC, 49);
    if (m_bTwoBars) FrameBar(pDC, 108);
    return TRUE;
}

BOOL CWritingProgressDlg::Create(CWnd* pParent, BOOL bTwoBars)
{
    // Clears a cancel left from an earlier run, so that reusing the object does not open with the
    // stop question.
    m_bCancelRequested = 0;
    m_bCancelLatched = 0;
    return CProgressDlg::Create(pParent, bTwoBars);
}

void CWritingProgressDlg::Layout() { CProgressDlg::Layout(); }

/*
 * Runs a strip in which a slider sits between two step buttons, and sends each position the user
 * sets to the owner window. Dragging arrives through OnHScroll and button clicks through Step;
 * both end in the same synchronous message. Create must come before SetMax and SetValueName, which
 * do nothing while the slider has no window. The constructor's position and maximum, or a later
 * SetPos, are kept until OnInitDialog hands them to the slider.
 */
#include "app/pictures/scroll_dlg.h"

#include <algorithm>

#include "app/base/registered_messages.h"
#include "app/resources/pictures_ids.h"
#include "platform/gui/user/accessible.h"

namespace {

// The strip's background behind its three controls.
constexpr COLORREF kStripColour = 0xF2F4F4;
constexpr int kButtonSize = 15;

}  // namespace

BEGIN_MESSAGE_MAP(CScrollDlg, CDialog)
    ON_WM_ERASEBKGND()
    ON_WM_PAINT()
    ON_WM_HSCROLL()
    ON_BN_CLICKED(IDC_SCROLL_MINUS, &CScrollDlg::OnMinus)
    ON_BN_CLICKED(IDC_SCROLL_PLUS, &CScrollDlg::OnPlus)
END_MESSAGE_MAP()

CScrollDlg::CScrollDlg(int left, int top, int right, int bottom, int position, int maximum, CWnd* pParent)
    : CDialog(IDD_SCROLL_DLG, pParent), m_rcStrip{left, top, right, bottom}, m_nMax(maximum), m_nPos(position) {}

CScrollDlg::~CScrollDlg() = default;

// The owner is stored first because OnInitDialog runs inside the base call, so handlers running
// during creation already find it.
BOOL CScrollDlg::Create(CWnd* owner) {
    m_pOwner = owner;
    return CDialog::Create(IDD_SCROLL_DLG, owner);
}

void CScrollDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_SCROLL_SLIDER, m_slider);
    DDX_Control(pDX, IDC_SCROLL_MINUS, m_btnMinus);
    DDX_Control(pDX, IDC_SCROLL_PLUS, m_btnPlus);
}

BOOL CScrollDlg::OnInitDialog() {
    // The base call runs DoDataExchange, which attaches the three control members to their
    // windows; nothing below could reach them earlier.
    CDialog::OnInitDialog();
    const int width = m_rcStrip.right - m_rcStrip.left;
    m_btnMinus.MoveWindow(0, 0, kButtonSize, kButtonSize);
    // A strip 200 wide leaves the slider 170 pixels from x = 15. Below 30 the width is held at 0
    // instead of turning negative.
    m_slider.MoveWindow(kButtonSize, 0, std::max(0, width - 2 * kButtonSize), kButtonSize);
    m_btnPlus.MoveWindow(width - kButtonSize, 0, kButtonSize, kButtonSize);
    m_btnMinus.LoadBitmaps(IDB_SCROLL_MINUS, 0, IDB_SCROLL_MINUS_PUSHED, 0, 0, IDB_SCROLL_MINUS_HOVER);
    m_btnPlus.LoadBitmaps(IDB_SCROLL_PLUS, 0, IDB_SCROLL_PLUS_PUSHED, 0, 0, IDB_SCROLL_PLUS_HOVER);
    // Loading the bitmaps sizes the buttons from them; keep them where the strip wants them.
    m_btnMinus.MoveWindow(0, 0, kButtonSize, kButtonSize);
    m_btnPlus.MoveWindow(width - kButtonSize, 0, kButtonSize, kButtonSize);
    m_slider.SetBitmaps(28314, 28325, 28339, 28340, 15537);
    m_btnMinus.SetRepeatTiming(1, 100);
    m_btnPlus.SetRepeatTiming(1, 100);
    // The range is set before the position, since a trackbar keeps its position within its current
    // range.
    m_slider.SetRange(0, m_nMax, FALSE);
    m_slider.SetPos(m_nPos);
    m_slider.Invalidate();
    return TRUE;
}

// Returning TRUE tells Windows that the background is done, so no default brush is painted over
// it.
BOOL CScrollDlg::OnEraseBkgnd(CDC* pDC) {
    pDC->FillSolidRect(&m_rcStrip, kStripColour);
    return TRUE;
}

void CScrollDlg::OnPaint() {
    CPaintDC dc(this);
    dc.FillSolidRect(&m_rcStrip, kStripColour);
}

void CScrollDlg::SetPos(int position) {
    // Stored even without a window, so OnInitDialog can apply it later. User moves do not update
    // this member; GetPos asks the slider for them.
    m_nPos = position;
    if (!m_slider.m_hWnd) return;
    m_slider.SetPos(position);
    m_slider.Invalidate();
}

void CScrollDlg::SetMax(int maximum) {
    if (!m_slider.m_hWnd) return;
    m_slider.SetRange(0, maximum, FALSE);
    m_slider.Invalidate();
}

void CScrollDlg::SetValueName(const CString& value) {
    if (!m_slider.m_hWnd) return;
    // Puts the value's name into a button's text pattern. The result is returned as a wstring
    // because the local CString ends with the lambda.
    auto named = [&](UINT format) {
        CString pattern, text;
        pattern.LoadString(format);
        text.Format(pattern.GetString(), value.GetString());
        return std::wstring(text.GetString());
    };
    plat::gui::SetWindowAccessibleName(m_slider.m_hWnd, value.GetString());
    plat::gui::SetWindowAccessibleName(m_btnMinus.m_hWnd, named(IDS_SCROLL_LOWER));
    plat::gui::SetWindowAccessibleName(m_btnPlus.m_hWnd, named(IDS_SCROLL_RAISE));
}

int CScrollDlg::GetPos() const { return m_slider.m_hWnd ? m_slider.GetPos() : m_nPos; }

int CScrollDlg::GetRangeMax() const { return m_slider.m_hWnd ? m_slider.GetRangeMax() : m_nMax; }

void CScrollDlg::OnHScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar) {
    // Read from the slider because nPos carries a position only for the thumb codes, not for line
    // or page moves.
    const int position = m_slider.GetPos();
    m_slider.Invalidate();
    if (pScrollBar && pScrollBar->m_hWnd == m_slider.m_hWnd) {
        if (m_pOwner && m_pOwner->m_hWnd)
            m_pOwner->SendMessage(UWM_SCROLL_SHIFT_MESSAGE, reinterpret_cast<WPARAM>(this), position);
        CDialog::OnHScroll(nSBCode, nPos, pScrollBar);
    }
}

// Setting a trackbar's position from code sends no WM_HSCROLL, so the owner is told here directly.
void CScrollDlg::Step(int position) {
    m_slider.SetPos(position);
    m_slider.Invalidate();
    if (m_pOwner && m_pOwner->m_hWnd)
        m_pOwner->SendMessage(UWM_SCROLL_SHIFT_MESSAGE, reinterpret_cast<WPARAM>(this), position);
}

// At 0 the position stays 0, yet the owner still gets a report; OnPlus does the same at the
// maximum.
void CScrollDlg::OnMinus() { Step(std::max(0, m_slider.GetPos() - 1)); }

void CScrollDlg::OnPlus() { Step(std::min(m_slider.GetRangeMax(), m_slider.GetPos() + 1)); }

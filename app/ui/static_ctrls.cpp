/*
 * Paints several static controls and a progress bar that lives in a rectangle of its owner's
 * window. CBmpStatic, CColorStatic and CDrawProgress compose their picture in memory and copy it
 * in one go. CBmpProgress draws while erasing, so its redraws must request an erase, and
 * CTransparentStatic can have its parent draw the background behind it. CDrawProgress splits its
 * work: SetPos marks the owner's rectangle and pumps messages during a long operation, and Draw
 * puts the bar there when the owner's painting calls it.
 */
#include "app/ui/static_ctrls.h"

#include <algorithm>

#include "app/ui/ui_tool.h"
#include "app/ui/ui_util.h"
#include "platform/gui/user/accessible.h"

// ---- CBmpStatic -------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CBmpStatic, CStatic)
    ON_WM_PAINT()
END_MESSAGE_MAP()

CBmpStatic::~CBmpStatic()
{
    // The control owns this handle, since SetBitmap stores a copy that it made itself.
    if (m_hBitmap)
        ::DeleteObject(m_hBitmap);
}

BOOL CBmpStatic::PreCreateWindow(CREATESTRUCTW& cs)
{
    // Keeps the control's own painting from drawing over its child windows.
    cs.style |= WS_CLIPCHILDREN;
    return CStatic::PreCreateWindow(cs);
}

// Stores a copy in the window's colour format, so the caller keeps ownership of `bitmap`. Null
// just drops the current picture. The window must exist already, because the copy is made for its
// DC; without one the result is FALSE and no picture is held.
BOOL CBmpStatic::SetBitmap(HBITMAP bitmap)
{
    if (m_hBitmap) {
        ::DeleteObject(m_hBitmap);
        m_hBitmap = nullptr;
    }
    if (!bitmap)
        return TRUE;
    BITMAP bm{};
    if (!::GetObjectW(bitmap, sizeof(bm), &bm))
        return FALSE;
    HDC windowDC = m_hWnd ? ::GetDC(m_hWnd) : nullptr;
    if (!windowDC)
        return FALSE;
    // The window's DC is used here because a new memory DC holds a monochrome bitmap, and a copy
    // compatible with that would lose its colours.
    HBITMAP copy = ::CreateCompatibleBitmap(windowDC, bm.bmWidth, bm.bmHeight);
    HDC source = ::CreateCompatibleDC(windowDC);
    HDC target = ::CreateCompatibleDC(windowDC);
    BOOL ok = copy && source && target;
    if (ok) {
        // Both bitmaps are taken out of their DCs again after the copy: `bitmap` goes back to the
        // caller, and `copy` must be free for OnPaint to select it into another DC.
        HGDIOBJ oldSource = ::SelectObject(source, bitmap);
        HGDIOBJ oldTarget = ::SelectObject(target, copy);
        ::BitBlt(target, 0, 0, bm.bmWidth, bm.bmHeight, source, 0, 0, SRCCOPY);
        ::SelectObject(source, oldSource);
        ::SelectObject(target, oldTarget);
        m_hBitmap = copy;
    } else if (copy) {
        ::DeleteObject(copy);
    }
    if (source)
        ::DeleteDC(source);
    if (target)
        ::DeleteDC(target);
    ::ReleaseDC(m_hWnd, windowDC);
    if (ok)
        Invalidate(TRUE);
    return ok;
}

void CBmpStatic::OnPaint()
{
    CPaintDC dc(this);
    RECT rc{};
    GetClientRect(&rc);
    DrawCompatibleBitmap memory;
    if (!memory.Begin(&dc, rc.right, rc.bottom))
        return;
    ::SetMapMode(memory.m_dc.GetSafeHdc(), ::GetMapMode(dc.GetSafeHdc()));
    // Without a picture the control shows plain black.
    memory.m_dc.PatBlt(0, 0, rc.right, rc.bottom, BLACKNESS);
    BITMAP bm{};
    if (m_hBitmap && ::GetObjectW(m_hBitmap, sizeof(bm), &bm)) {
        HDC source = ::CreateCompatibleDC(dc.GetSafeHdc());
        HGDIOBJ old = ::SelectObject(source, m_hBitmap);
        // COLORONCOLOR drops surplus rows and columns when shrinking; the default mode would
        // combine them with AND and darken the picture. The picture fills the client area without
        // keeping its proportions.
        int oldMode = ::SetStretchBltMode(memory.m_dc.GetSafeHdc(), COLORONCOLOR);
        ::StretchBlt(memory.m_dc.GetSafeHdc(), 0, 0, rc.right, rc.bottom, source, 0, 0, bm.bmWidth, bm.bmHeight,
                     SRCCOPY);
        ::SetStretchBltMode(memory.m_dc.GetSafeHdc(), oldMode);
        ::SelectObject(source, old);
        ::DeleteDC(source);
    }
    ::BitBlt(dc.GetSafeHdc(), 0, 0, rc.right, rc.bottom, memory.m_dc.GetSafeHdc(), 0, 0, SRCCOPY);
}

// ---- CBmpProgress -----------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CBmpProgress, CStatic)
    ON_WM_ERASEBKGND()
    ON_WM_PAINT()
    ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

BOOL CBmpProgress::LoadBitmaps(UINT background, UINT bar, UINT spare, UINT overFull)
{
    // Slots and ids are paired by index, so both arrays must keep the same order.
    CBitmap* slots[4] = {&m_background, &m_bar, &m_spare, &m_overFull};
    const UINT ids[4] = {background, bar, spare, overFull};
    for (int i = 0; i < 4; ++i) {
        // Frees the previous bitmap before LoadBitmap attaches a new handle. A load that fails
        // leaves the slot empty, and StretchWhole then skips it.
        slots[i]->DeleteObject();
        slots[i]->LoadBitmap(ids[i]);
    }
    return TRUE;
}

void CBmpProgress::SetPos(int percent)
{
    if (percent == m_nPos)
        return;
    m_nPos = percent;
    // RDW_ERASE is essential, as the bar is drawn by OnEraseBkgnd. RDW_UPDATENOW does it before
    // the call returns, so progress shows even while the caller is busy and handles no messages.
    if (m_hWnd)
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

namespace {

void StretchWhole(HDC target, const RECT& to, HDC memory, CBitmap& bitmap)
{
    BITMAP bm{};
    if (!bitmap.GetSafeHandle() || !bitmap.GetBitmap(&bm))
        return;
    HGDIOBJ old = ::SelectObject(memory, bitmap.GetSafeHandle());
    ::StretchBlt(target, to.left, to.top, to.right - to.left, to.bottom - to.top, memory, 0, 0, bm.bmWidth,
                 bm.bmHeight, SRCCOPY);
    ::SelectObject(memory, old);
}

}  // namespace

BOOL CBmpProgress::OnEraseBkgnd(CDC* dc)
{
    if (!dc)
        return TRUE;
    HDC target = dc->GetSafeHdc();
    HDC memory = ::CreateCompatibleDC(target);
    if (!memory)
        return TRUE;
    ::SetMapMode(memory, ::GetMapMode(target));
    RECT rc{};
    GetClientRect(&rc);
    // The background goes first and stays visible to the right of the bar. Above 100 percent a
    // different bitmap covers the whole client area instead.
    StretchWhole(target, rc, memory, m_background);
    if (m_nPos <= 100)
        StretchWhole(target, RECT{0, 0, FillWidth(m_nPos, rc.right), rc.bottom}, memory, m_bar);
    else
        StretchWhole(target, rc, memory, m_overFull);
    ::DeleteDC(memory);
    // TRUE says that the background is done, so nothing else erases over the bar.
    return TRUE;
}

void CBmpProgress::OnPaint()
{
    // Everything is drawn while erasing; painting only validates.
    CPaintDC dc(this);
}

// ---- CColorStatic -----------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CColorStatic, CStatic)
    ON_WM_ERASEBKGND()
    ON_WM_PAINT()
    ON_MESSAGE(WM_ENABLE, &CColorStatic::OnEnable)
END_MESSAGE_MAP()

void CColorStatic::SetText(const CString& text)
{
    // Longer text is cut to kMaxText characters, with the terminating zero placed after them.
    // Before the window exists the text is only stored, and the first paint picks it up.
    int length = std::min(text.GetLength(), kMaxText);
    std::copy_n(static_cast<LPCWSTR>(text), length, m_szText);
    m_szText[length] = 0;
    if (m_hWnd) {
        // The label draws this text, not its window text (a template's "Static"): a screen
        // reader reads what shows.
        plat::gui::SetWindowAccessibleName(m_hWnd, m_szText);
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    }
}

void CColorStatic::OnPaint()
{
    CPaintDC dc(this);
    RECT rc{};
    GetClientRect(&rc);
    DrawCompatibleBitmap memory;
    if (!memory.Begin(&dc, rc.right, rc.bottom))
        return;
    HDC mem = memory.m_dc.GetSafeHdc();
    ::SetMapMode(mem, ::GetMapMode(dc.GetSafeHdc()));
    // The same colour fills the area and goes behind the letters, since DrawText fills the text
    // background in a DC's default mode.
    HBRUSH back = ::CreateSolidBrush(m_crBack);
    ::FillRect(mem, &rc, back);
    ::DeleteObject(back);
    ::SetBkColor(mem, m_crBack);

    // The label keeps the pixel size its font has at 96 dots per inch.
    HFONT windowFont = reinterpret_cast<HFONT>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0));
    LOGFONTW lf{};
    HGDIOBJ oldFont = nullptr;
    if (windowFont && ::GetObjectW(windowFont, sizeof(lf), &lf)) {
        // The size is worked out from the window's font on each paint and goes into a private
        // copy, so the window's font stays unchanged and the scaling cannot build up.
        lf.lfHeight = ScaleFontHeight(lf.lfHeight, DisplayDpi(&dc));
        m_font.DeleteObject();
        if (m_font.CreateFontIndirect(&lf))
            oldFont = ::SelectObject(mem, m_font.GetSafeHandle());
    }
    ::SetTextColor(mem, IsWindowEnabled() ? m_crText : m_crDisabled);
    ::DrawTextW(mem, m_szText, -1, &rc, m_nFormat);
    // The font has to leave the DC before it is deleted, as a selected font must not be deleted.
    if (oldFont)
        ::SelectObject(mem, oldFont);
    m_font.DeleteObject();
    ::BitBlt(dc.GetSafeHdc(), 0, 0, rc.right, rc.bottom, mem, 0, 0, SRCCOPY);
}

LRESULT CColorStatic::OnEnable(WPARAM, LPARAM)
{
    // The default handling runs first; the repaint then picks m_crText or m_crDisabled from the
    // enabled state. No erase is needed, because OnPaint fills the whole client area.
    LRESULT result = Default();
    Invalidate(FALSE);
    return result;
}

// ---- CTransparentStatic -----------------------------------------------------------------

BEGIN_MESSAGE_MAP(CTransparentStatic, CStatic)
    ON_WM_CTLCOLOR_REFLECT()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

BOOL CTransparentStatic::OnEraseBkgnd(CDC* dc)
{
    CWnd* parent = GetParent();
    // A parent with WS_CLIPCHILDREN leaves the area under this control unpainted, so its
    // background has to be fetched. For other parents the default handling is enough.
    if (!parent || !(parent->GetStyle() & WS_CLIPCHILDREN))
        return static_cast<BOOL>(Default());
    CRect place;
    GetWindowRect(&place);
    parent->ScreenToClient(&place);
    POINT origin{};
    ::OffsetViewportOrgEx(dc->GetSafeHdc(), -place.left, -place.top, &origin);
    parent->SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc->GetSafeHdc()), 0);
    ::SetViewportOrgEx(dc->GetSafeHdc(), origin.x, origin.y, nullptr);
    return TRUE;
}

void CTransparentStatic::SetTextColor(COLORREF color)
{
    m_crText = color;
    // The text is drawn without a background of its own, so the area is erased before it appears
    // in the new colour.
    if (m_hWnd)
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

HBRUSH CTransparentStatic::CtlColor(CDC* dc, UINT)
{
    dc->SetTextColor(m_crText);
    dc->SetBkMode(TRANSPARENT);
    // The hollow brush leaves the background as it is. It is a stock object, so it needs no
    // deleting.
    return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
}

// ---- CDrawProgress ----------------------------------------------------------------------

BOOL CDrawProgress::SetPos(int percent)
{
    // A bound on one pump, so that a window that keeps repainting cannot hold the caller.
    constexpr int kMaxPumped = 10000;
    // Without an owner window the percentage is not stored either, and the caller gets FALSE.
    if (!m_pOwner || !m_pOwner->GetSafeHwnd())
        return FALSE;
    // A long operation reports its progress far more often than the bar changes a column:
    // the bar is painted again only when its fill or its place changed since the last time.
    RECT bar{m_nLeft, m_nTop, m_nRight, m_nBottom};
    const int width = m_nRight - m_nLeft;
    // The first call counts as moved, since no rectangle has been recorded yet.
    const bool moved = !m_bInvalidated || !::EqualRect(&bar, &m_rcInvalidated);
    const bool changed = FillWidth(percent, width) != FillWidth(m_nPercent, width);
    // The percentage is stored even when no repaint is requested, so a later Draw uses the latest
    // value.
    m_nPercent = percent;
    if (moved || changed) {
        m_pOwner->InvalidateRect(&bar, FALSE);
        m_rcInvalidated = bar;
        m_bInvalidated = true;
    }
    // The operation runs on this thread: paint everything, let the allowed window (the
    // cancel button) through, and drop all other input.
    MSG msg{};
    // The null window handle fetches messages for all windows of this thread. Handlers of the
    // allowed window therefore run inside this call, and the caller must expect its state to have
    // changed on return.
    for (int handled = 0; handled < kMaxPumped && ::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++handled) {
        // PM_REMOVE has taken the quit message out, so it is posted again for the outer message
        // loop to end on.
        if (msg.message == WM_QUIT) {
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        bool allowed = msg.message == WM_PAINT || msg.message == WM_NCPAINT ||
                       (m_hAllowedWnd && msg.hwnd == m_hAllowedWnd);
        if (allowed) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    return TRUE;
}

// Loads both bitmaps on each call, and the local objects free them on return. The bar is laid over
// the back, and with no fill it is not loaded at all.
void CDrawProgress::DrawBar(CDC* dc, int width, int height, int fillWidth)
{
    CBitmap back;
    CBitmap bar;
    RECT all{0, 0, width, height};
    if (back.LoadBitmap(m_nBackBitmap))
        CTool::TileBitmap(dc, &all, back, TRUE, TRUE);
    RECT filled{0, 0, fillWidth, height};
    if (fillWidth > 0 && bar.LoadBitmap(m_nBarBitmap))
        CTool::TileBitmap(dc, &filled, bar, TRUE, TRUE);
}

BOOL CDrawProgress::Draw(CDC* dc)
{
    if (!dc || !dc->GetSafeHdc())
        return FALSE;
    int width = m_nRight - m_nLeft;
    int height = m_nBottom - m_nTop;
    DrawCompatibleBitmap memory;
    // An empty or inverted rectangle is refused before a bitmap of that size is requested.
    if (width <= 0 || height <= 0 || !memory.Begin(dc, width, height))
        return FALSE;
    // The memory bitmap starts at (0, 0), so only the final copy uses the bar's place in the
    // owner.
    DrawBar(&memory.m_dc, width, height, FillWidth(m_nPercent, width));
    ::BitBlt(dc->GetSafeHdc(), m_nLeft, m_nTop, width, height, memory.m_dc.GetSafeHdc(), 0, 0, SRCCOPY);
    return TRUE;
}

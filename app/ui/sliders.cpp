/*
 * Lets the native trackbar keep the range, position and geometry while the painting and mouse
 * tracking are done here. The mouse handlers of both sliders go to the shared base, which moves
 * the thumb with TBM_SETPOS and reports through Notify; virtual codes and pauses make the two
 * behave differently. OnPaint fetches the thumb and channel rectangles before Draw, which relies
 * on them and composes its layers off screen. Draw also resizes m_rcThumb to the bitmap, so a
 * press fetches that rectangle again before testing the click.
 */
#include "app/ui/sliders.h"

#include <algorithm>

#include "app/ui/ui_util.h"

namespace {

// A bitmap that was not loaded measures 0 x 0, which the helpers below take as nothing to draw.
SIZE BitmapSize(const CBitmap& bitmap)
{
    BITMAP bm{};
    if (!bitmap.GetSafeHandle() || !bitmap.GetBitmap(&bm))
        return SIZE{0, 0};
    return SIZE{bm.bmWidth, bm.bmHeight};
}

// Draws a bitmap at (x, y), at its own size or stretched to w x h.
void Put(HDC target, HDC scratch, const CBitmap& bitmap, int x, int y, int w = -1, int h = -1)
{
    SIZE size = BitmapSize(bitmap);
    if (!size.cx)
        return;
    // GDI allows a bitmap in only one DC at a time, so the previous object goes back in after the
    // copy; otherwise the bitmap would stay tied to the scratch DC.
    HGDIOBJ old = ::SelectObject(scratch, bitmap.GetSafeHandle());
    // A negative width asks for the bitmap's own size, while a width or height of zero draws
    // nothing.
    if (w < 0)
        ::BitBlt(target, x, y, size.cx, size.cy, scratch, 0, 0, SRCCOPY);
    else if (w > 0 && h > 0)
        ::StretchBlt(target, x, y, w, h, scratch, 0, 0, size.cx, size.cy, SRCCOPY);
    ::SelectObject(scratch, old);
}

// Repeats a bitmap across from x0 while x is below x1.
void Repeat(HDC target, HDC scratch, const CBitmap& bitmap, int x0, int x1, int y)
{
    SIZE size = BitmapSize(bitmap);
    // With a width of zero x would not advance and the loop would not end.
    if (size.cx <= 0)
        return;
    // The last copy may run past x1: a bitmap 8 wide from 0 to 20 is put at 0, 8 and 16 and ends
    // at 24. A caller that needs a sharp edge has to clip.
    for (int x = x0; x < x1; x += size.cx)
        Put(target, scratch, bitmap, x, y);
}

// The bar: left end, stretched middle and right end at their own heights.
void DrawBar(HDC target, HDC scratch, int width, int y, const CBitmap& left, const CBitmap& middle,
             const CBitmap& right)
{
    SIZE l = BitmapSize(left), m = BitmapSize(middle), r = BitmapSize(right);
    // In a bar 200 wide with ends of 10 and 12, the middle starts at 10 and is 178 wide. The clamp
    // to 0 matters on a bar narrower than its ends, since Put would read a negative width as "own
    // size".
    Put(target, scratch, middle, l.cx, y, std::max(0, static_cast<int>(width - r.cx - l.cx)), m.cy);
    Put(target, scratch, left, 0, y);
    Put(target, scratch, right, width - r.cx, y);
}

// Paints off screen in the client's size and mapping mode, then copies the result onto `dc`;
// `parts(mem, scratch)` draws, `scratch` being a DC to select the source bitmaps into.
template <class Parts>
void PaintOffScreen(CDC* dc, const CRect& client, Parts&& parts)
{
    DrawCompatibleBitmap memory;
    if (!memory.Begin(dc, client.Width(), client.Height()))
        return;
    HDC mem = memory.m_dc.GetSafeHdc();
    ::SetMapMode(mem, ::GetMapMode(dc->GetSafeHdc()));
    // A second DC is needed because `mem` already holds the off-screen bitmap that is being drawn
    // on.
    HDC scratch = ::CreateCompatibleDC(dc->GetSafeHdc());
    parts(mem, scratch);
    ::DeleteDC(scratch);
    ::BitBlt(dc->GetSafeHdc(), 0, 0, client.Width(), client.Height(), mem, 0, 0, SRCCOPY);
}

// Widens or narrows the thumb rectangle symmetrically to the bitmap's width.
void FitThumb(CRect& thumb, int width)
{
    if (width <= 0)
        return;
    // A thumb from 100 to 110 and a bitmap 20 wide give grow = 10, so the result runs from 95 to
    // 115. The right edge is derived from the left one, so the width is exact even when grow is
    // odd.
    int grow = width - thumb.Width();
    thumb.left -= grow / 2;
    thumb.right = thumb.left + width;
}

}  // namespace

// ---- shared mouse handling --------------------------------------------------------------

void CSkinSliderBase::Notify(UINT code, BOOL send)
{
    HWND parent = ::GetParent(m_hWnd);
    if (!parent)
        return;
    // Only the two thumb codes carry a position in the high word, as WM_HSCROLL defines it. With
    // other codes the parent has to ask the control, whose handle is in lParam.
    WORD position = (code == SB_THUMBTRACK || code == SB_THUMBPOSITION) ? static_cast<WORD>(GetPos()) : 0;
    WPARAM wParam = MAKEWPARAM(code, position);
    if (send)
        ::SendMessageW(parent, WM_HSCROLL, wParam, reinterpret_cast<LPARAM>(m_hWnd));
    else
        ::PostMessageW(parent, WM_HSCROLL, wParam, reinterpret_cast<LPARAM>(m_hWnd));
}

void CSkinSliderBase::HandleLButtonDown(CPoint point, int thumbWidth)
{
    SendMessage(TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&m_rcThumb));
    // Capture keeps the moves and the release coming here when the pointer leaves the control;
    // HandleLButtonUp gives it up.
    SetCapture();
    // Half the difference between the drawn thumb and the control's own. With a bitmap 20 wide
    // over a native thumb from 100 to 110, d is 5 and a press from 95 to 115 starts a drag.
    int d = (thumbWidth + m_rcThumb.left - m_rcThumb.right) / 2;
    bool left = point.x < m_rcThumb.left - d;
    bool right = point.x > m_rcThumb.right + d;
    if (!left && !right) {
        m_bDragging = TRUE;
        // Moves are measured from the press point and the position held then, so rounding does not
        // add up over a drag.
        m_nPressX = point.x;
        m_nStartPos = GetPos();
        return;
    }
    // Page steps while the button is held, until the thumb reaches the pointer; then only
    // the release is awaited. The first step is made before the release is looked for: a
    // quick click has its release queued already and still moves the thumb one page.
    for (int step = 0; step < kMaxPageSteps; ++step) {
        MSG msg;
        // The release stays in the queue, so that the normal message loop still delivers it and
        // HandleLButtonUp runs.
        if (step > 0 && ::PeekMessageW(&msg, m_hWnd, WM_LBUTTONUP, WM_LBUTTONUP, PM_NOREMOVE))
            break;
        if (::GetCapture() != m_hWnd)
            break;  // another window took the mouse
        CRect thumb;
        SendMessage(TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
        d = (thumbWidth + thumb.left - thumb.right) / 2;
        // The side is fixed at the press: a thumb that steps past the pointer stops there instead
        // of paging back.
        bool beside = left ? point.x < thumb.left - d : point.x > thumb.right + d;
        if (beside) {
            int page = GetPageSize();
            SendMessage(TBM_SETPOS, TRUE, GetPos() + (left ? -page : page));
            // A sent report is handled by the parent before the next step. A posted one waits,
            // because this loop fetches no messages for the parent.
            Notify(PageStepCode(left), PageStepSends());
            // WM_PAINT is not dispatched while the loop runs, so the moved thumb has to be painted
            // at once.
            UpdateWindow();
        }
        // The pause is also taken when no step was made, so that waiting for the release does not
        // spin.
        Pause(PageStepPause());
    }
}

void CSkinSliderBase::HandleMouseMove(CPoint point)
{
    if (!m_bDragging)
        return;
    SendMessage(TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&m_rcChannel));
    int span = GetRangeMax() - GetRangeMin();
    int width = m_rcChannel.right - m_rcChannel.left;
    if (width <= 0)
        return;
    // With a span of 1000 on a channel 200 pixels wide, a move of 30 pixels from position 400
    // gives 30 * 1000 / 200 + 400 = 550. Multiplying first matters, since 30 / 200 is 0 in
    // integers.
    int pos = (point.x - m_nPressX) * span / width + m_nStartPos;
    pos = std::clamp(pos, 0, std::max(0, span));
    SendMessage(TBM_SETPOS, TRUE, pos);
    Notify(SB_THUMBTRACK, FALSE);
}

void CSkinSliderBase::FetchThumbAndChannel()
{
    SendMessage(TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&m_rcThumb));
    SendMessage(TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&m_rcChannel));
}

void CSkinSliderBase::HandleLButtonUp()
{
    // After a page-step press no drag is on, and only the capture is given up. For a drag,
    // SB_THUMBPOSITION carries the final position to the parent, while SB_ENDSCROLL carries 0.
    if (m_bDragging) {
        m_bDragging = FALSE;
        Notify(ReleaseCode(), FALSE);
    }
    ::ReleaseCapture();
}

// ---- CMovieSlider -----------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CMovieSlider, CSkinSliderBase)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

BOOL CMovieSlider::SetBitmaps(UINT thumb, UINT leftCap, UINT body, UINT rightCap, UINT selection, UINT background,
                              UINT barLeft, UINT barMiddle, UINT barRight)
{
    // LoadBitmap attaches a new handle to each object, so the old ones are freed first and the
    // method can be called again to change the skin.
    DeleteBitmaps();
    m_thumb.LoadBitmap(thumb);
    m_leftCap.LoadBitmap(leftCap);
    m_body.LoadBitmap(body);
    m_rightCap.LoadBitmap(rightCap);
    m_selection.LoadBitmap(selection);
    m_background.LoadBitmap(background);
    m_barLeft.LoadBitmap(barLeft);
    m_barMiddle.LoadBitmap(barMiddle);
    m_barRight.LoadBitmap(barRight);
    m_nThumbWidth = BitmapSize(m_thumb).cx;
    // A failed load is not reported here; Put later skips that bitmap.
    return TRUE;
}

void CMovieSlider::DeleteBitmaps()
{
    for (CBitmap* b : {&m_thumb, &m_leftCap, &m_body, &m_rightCap, &m_selection, &m_background, &m_barLeft,
                       &m_barMiddle, &m_barRight})
        b->DeleteObject();
}

// Scales positions to pixels and cuts off fractions. A channel at 10, 200 wide, with a selection
// from 25 to 50 of 100 gives 60 to 110.
void CMovieSlider::SelectionSpan(int channelLeft, int channelWidth, int start, int end, int rangeMax, int* from,
                                 int* to)
{
    *from = *to = channelLeft;
    if (start >= end || rangeMax <= 0)
        return;
    *from = channelLeft + static_cast<int>(static_cast<double>(start) / rangeMax * channelWidth);
    *to = channelLeft + static_cast<int>(static_cast<double>(end) / rangeMax * channelWidth);
}

void CMovieSlider::OnPaint()
{
    CPaintDC dc(this);
    FetchThumbAndChannel();
    Draw(&dc);
}

void CMovieSlider::Draw(CDC* dc)
{
    if (!dc)
        return;
    CRect client;
    GetClientRect(&client);
    CRect box;
    if (dc->GetClipBox(&box) == COMPLEXREGION && box != client)
        return;
    PaintOffScreen(dc, client, [&](HDC mem, HDC scratch) {
        Put(mem, scratch, m_background, 0, 0, client.Width(), client.Height());
        DrawBar(mem, scratch, client.Width(), 3, m_barLeft, m_barMiddle, m_barRight);

        int y = m_rcChannel.top + 3;
        Repeat(mem, scratch, m_body, m_rcChannel.left, m_rcChannel.right, y);
        // The caps lie outside the channel rectangle, one ending at its left edge and the other
        // starting at its right edge.
        Put(mem, scratch, m_leftCap, m_rcChannel.left - BitmapSize(m_leftCap).cx, y);
        Put(mem, scratch, m_rightCap, m_rcChannel.right, y);

        int start = static_cast<int>(SendMessage(TBM_GETSELSTART));
        int end = static_cast<int>(SendMessage(TBM_GETSELEND));
        if (start < end) {
            int from = 0, to = 0;
            SelectionSpan(m_rcChannel.left, m_rcChannel.Width(), start, end, GetRangeMax(), &from, &to);
            // Repeat may overrun `to` by part of a bitmap, so the clip cuts the selection at its
            // exact end. RestoreDC lifts the clip before the thumb is drawn.
            int saved = ::SaveDC(mem);
            ::IntersectClipRect(mem, from, 0, to, client.Height());
            Repeat(mem, scratch, m_selection, from, to, y);
            ::RestoreDC(mem, saved);
        }

        FitThumb(m_rcThumb, m_nThumbWidth);
        SIZE thumb = BitmapSize(m_thumb);
        // SelectClipRgn works on a copy of the region, so the region can be deleted here as soon
        // as the drawing is done.
        HRGN clip =
            ::CreateRectRgn(m_rcThumb.left, m_rcThumb.top, m_rcThumb.left + thumb.cx, m_rcThumb.top + thumb.cy);
        ::SelectClipRgn(mem, clip);
        Put(mem, scratch, m_thumb, m_rcThumb.left, m_rcThumb.top);
        ::SelectClipRgn(mem, nullptr);
        ::DeleteObject(clip);
    });
}

void CMovieSlider::OnLButtonDown(UINT, CPoint point) { HandleLButtonDown(point, m_nThumbWidth); }
void CMovieSlider::OnMouseMove(UINT, CPoint point) { HandleMouseMove(point); }
void CMovieSlider::OnLButtonUp(UINT, CPoint) { HandleLButtonUp(); }

// ---- CNormalSlider ----------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CNormalSlider, CSkinSliderBase)
    ON_WM_PAINT()
    ON_WM_LBUTTONDOWN()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

BOOL CNormalSlider::SetBitmaps(UINT thumb, UINT background, UINT barLeft, UINT barMiddle, UINT barRight)
{
    for (CBitmap* b : {&m_thumb, &m_background, &m_barLeft, &m_barMiddle, &m_barRight})
        b->DeleteObject();
    m_thumb.LoadBitmap(thumb);
    m_background.LoadBitmap(background);
    m_barLeft.LoadBitmap(barLeft);
    m_barMiddle.LoadBitmap(barMiddle);
    m_barRight.LoadBitmap(barRight);
    // Kept for Draw and for the press test, so that the clickable thumb is as wide as the drawn
    // one.
    m_nThumbWidth = BitmapSize(m_thumb).cx;
    return TRUE;
}

void CNormalSlider::OnPaint()
{
    CPaintDC dc(this);
    FetchThumbAndChannel();
    Draw(&dc);
}

void CNormalSlider::Draw(CDC* dc)
{
    if (!dc)
        return;
    CRect client;
    GetClientRect(&client);
    PaintOffScreen(dc, client, [&](HDC mem, HDC scratch) {
        Put(mem, scratch, m_background, 0, 0, client.Width(), client.Height());
        DrawBar(mem, scratch, client.Width(), 0, m_barLeft, m_barMiddle, m_barRight);

        FitThumb(m_rcThumb, m_nThumbWidth);
        int w = m_nThumbWidth;
        // Rounds off the corners of the thumb bitmap so that they do not cover the bar. The extra
        // 1 is there because a region leaves out its right and bottom edges.
        HRGN round = ::CreateRoundRectRgn(m_rcThumb.left, m_rcThumb.top - 2, m_rcThumb.left + w + 1, m_rcThumb.top + w + 1,
                                          w + 1, w + 1);
        ::SelectClipRgn(mem, round);
        Put(mem, scratch, m_thumb, m_rcThumb.left, m_rcThumb.top - 2);
        ::SelectClipRgn(mem, nullptr);
        ::DeleteObject(round);
    });
}

void CNormalSlider::OnLButtonDown(UINT, CPoint point) { HandleLButtonDown(point, m_nThumbWidth); }
void CNormalSlider::OnMouseMove(UINT, CPoint point) { HandleMouseMove(point); }
void CNormalSlider::OnLButtonUp(UINT, CPoint) { HandleLButtonUp(); }

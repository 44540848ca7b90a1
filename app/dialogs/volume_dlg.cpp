/*
 * A self-drawn vertical slider and the pop-up dialog that turns its position into a 16-bit
 * loudspeaker level. The slider's mouse handlers set the position and report it to the parent as
 * WM_VSCROLL, and the dialog then reads the position back and writes the volume. Create comes
 * first: it binds the slider and stores its range, while InitLevel and SetVolume work on the
 * existing windows. Losing activation queues a check that reports the level to the owner and hides
 * the pop-up, ready to be shown again.
 */
#include "app/dialogs/volume_dlg.h"

#include "app/base/registered_messages.h"
#include "app/resources/resource_ids.h"
#include "platform/gui/user/accessible.h"

namespace {

// A bitmap that is missing or can't be read counts as 0 x 0, so after a failed load the thumb
// width is 0 and the shape loop in InitLevel is skipped.
SIZE BitmapSize(CBitmap& bitmap)
{
    BITMAP bm{};
    if (!bitmap.GetSafeHandle() || !bitmap.GetBitmap(&bm)) return SIZE{0, 0};
    return SIZE{bm.bmWidth, bm.bmHeight};
}

}  // namespace

// ---- CVolumeSlider ------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CVolumeSlider, CSliderCtrl)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

void CVolumeSlider::SetBitmaps(UINT channelId, UINT thumbId)
{
    // The old bitmaps go first, since a CBitmap must be empty before it takes a new handle.
    m_channel.DeleteObject();
    m_thumb.DeleteObject();
    m_nChannelId = channelId;
    m_nThumbId = thumbId;
    m_channel.LoadBitmap(channelId);
    m_thumb.LoadBitmap(thumbId);
    m_nThumbWidth = BitmapSize(m_thumb).cx;
    m_nRangeMin = GetRangeMin();
    m_nRangeMax = GetRangeMax();
}

// The thumb rectangle changes with the position, so the handlers that use these cached rectangles
// call this first.
void CVolumeSlider::RefreshRects()
{
    GetThumbRect(&m_rcThumb);
    GetChannelRect(&m_rcChannel);
}

// Composes channel and thumb in a memory bitmap and copies it once, which avoids flicker. It uses
// the cached thumb rectangle, so RefreshRects has to run before it, as OnPaint does.
void CVolumeSlider::Draw(CDC* dc)
{
    CRect client;
    GetClientRect(&client);
    CDC memory;
    memory.CreateCompatibleDC(dc);
    CBitmap picture;
    picture.CreateCompatibleBitmap(dc, client.Width(), client.Height());
    CBitmap* oldPicture = memory.SelectObject(&picture);
    memory.FillSolidRect(&client, RGB(0, 0, 0));
    CDC source;
    source.CreateCompatibleDC(dc);
    if (m_channel.GetSafeHandle()) {
        CBitmap* old = source.SelectObject(&m_channel);
        const SIZE size = BitmapSize(m_channel);
        memory.BitBlt(0, 0, size.cx, size.cy, &source, 0, 0, SRCCOPY);
        source.SelectObject(old);
    }
    if (m_thumb.GetSafeHandle()) {
        // The round thumb: its bitmap shown through a rounded rectangle of its own width.
        const int w = m_nThumbWidth;
        // With the thumb rectangle at left 2, top 30 and w = 16, the bitmap goes to (1, 25) and
        // the rounded box runs from there to (18, 42). Corner ellipses of w by w make that box
        // practically a circle.
        const int x = m_rcThumb.left - 1, y = m_rcThumb.top - 5;
        CRgn round;
        round.CreateRoundRectRgn(x, y, m_rcThumb.left + w, m_rcThumb.top + w - 4, w, w);
        memory.SelectClipRgn(&round);
        CBitmap* old = source.SelectObject(&m_thumb);
        const SIZE size = BitmapSize(m_thumb);
        memory.BitBlt(x, y, size.cx, size.cy, &source, 0, 0, SRCCOPY);
        source.SelectObject(old);
        memory.SelectClipRgn(nullptr);
    }
    dc->BitBlt(0, 0, client.Width(), client.Height(), &memory, 0, 0, SRCCOPY);
    // The bitmap is destroyed before the memory DC, so it must not stay selected.
    memory.SelectObject(oldPicture);
}

void CVolumeSlider::OnPaint()
{
    CPaintDC dc(this);
    RefreshRects();
    Draw(&dc);
}

void CVolumeSlider::OnLButtonDown(UINT, CPoint point)
{
    RefreshRects();
    // The drawn thumb can be taller than the control's own thumb rectangle, so the grab zone grows
    // by half the difference at both ends. With a width of 16 and a rectangle from 30 to 40, b is
    // 3 and a press from 27 to 43 starts a drag.
    const int b = (m_nThumbWidth - m_rcThumb.Height()) / 2;
    // Capture keeps the moves and the release coming here when the pointer leaves the narrow
    // slider.
    SetCapture();
    const bool above = point.y < m_rcThumb.top - b;
    const bool below = point.y > m_rcThumb.bottom + b;
    if (!above && !below) {
        m_bDragging = TRUE;
        // The offset counts up from the bottom end: at position 30 of 0 to 100 it is 70.
        m_nDragStartOffset = GetRangeMax() - GetPos();
        m_nDragStartY = point.y;
        return;
    }
    // Pages until the button is released, even after the thumb has passed the pointer (the
    // press is compared with the thumb where it was when pressed).
    CWnd* parent = GetParent();
    // The loop holds up normal message dispatch, so it looks for the release itself. PM_NOREMOVE
    // leaves that message queued for OnLButtonUp, which gives up the capture.
    for (int step = 0; step < kMaxPageSteps; ++step) {
        MSG msg;
        if (::PeekMessageW(&msg, m_hWnd, WM_LBUTTONUP, WM_LBUTTONUP, PM_NOREMOVE)) break;
        if (::GetCapture() != m_hWnd) break;  // another window took the mouse
        const int page = GetPageSize();
        // Setting the position by message does not notify the parent, hence the separate
        // WM_VSCROLL. It is sent, not posted, so that the volume follows at each step while the
        // loop runs.
        SendMessage(TBM_SETPOS, TRUE, GetPos() + (above ? -page : page));
        if (parent)
            parent->SendMessage(WM_VSCROLL, above ? SB_PAGEUP : SB_PAGEDOWN, reinterpret_cast<LPARAM>(m_hWnd));
        // Paints at once, since no queued paint message is dispatched before the loop ends.
        UpdateWindow();
        Pause(300);
    }
}

void CVolumeSlider::OnMouseMove(UINT, CPoint point)
{
    if (!m_bDragging) return;
    RefreshRects();
    const int span = GetRangeMax() - GetRangeMin();
    const int height = m_rcChannel.bottom - m_rcChannel.top;
    if (height <= 0) return;
    // Multiplying before dividing keeps the precision. With range 0 to 100, a channel 50 high and
    // a start offset of 70, a drag 10 pixels down gives delta -20, s = 50 and position 50.
    const int delta = -((point.y - m_nDragStartY) * span / height);
    const int s = m_nDragStartOffset + delta;
    int position = 0;
    // A drag past the bottom end stays at the maximum, and one past the top stays at 0.
    if (s < 0)
        position = GetRangeMax();
    else if (s > span)
        position = 0;
    else
        position = GetRangeMax() - s;
    SendMessage(TBM_SETPOS, TRUE, position);
    if (CWnd* parent = GetParent())
        parent->PostMessage(WM_VSCROLL, SB_THUMBTRACK, reinterpret_cast<LPARAM>(m_hWnd));
}

// Only a drag reports a final position, as the paging loop has already sent its steps. The capture
// is released in both cases because both kinds of press took it.
void CVolumeSlider::OnLButtonUp(UINT, CPoint)
{
    if (m_bDragging) {
        m_bDragging = FALSE;
        if (CWnd* parent = GetParent())
            parent->PostMessage(WM_VSCROLL, SB_THUMBPOSITION, reinterpret_cast<LPARAM>(m_hWnd));
    }
    ::ReleaseCapture();
}

// ---- CVolumeDialog ------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CVolumeDialog, CDialog)
    ON_WM_VSCROLL()
    ON_WM_ACTIVATE()
    ON_WM_ERASEBKGND()
    ON_WM_TIMER()
    ON_MESSAGE(kCheckActivation, &CVolumeDialog::OnCheckActivation)
    ON_WM_CLOSE()
END_MESSAGE_MAP()

CVolumeDialog::CVolumeDialog() : CDialog(IDD) {}

BOOL CVolumeDialog::Create(CWnd* owner)
{
    m_pOwner = owner;
    return CDialog::Create(IDD, owner);
}

void CVolumeDialog::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_VOLUME_SLIDER, m_slider);
}

// Position 0 is the loudest. With range 0 to 100, position 0 gives 65535, 30 gives 45874 and 100
// gives 0. The clamp comes before the cast because a WORD would wrap, and an empty range counts as
// silence.
WORD CVolumeDialog::LevelOfPosition(int position) const
{
    const int span = m_nRangeMax - m_nRangeMin;
    if (span <= 0) return 0;
    const double level = static_cast<double>(span - position) / span * 65535.0;
    return static_cast<WORD>(level < 0 ? 0 : level > 65535 ? 65535 : level);
}

int CVolumeDialog::PositionOfLevel(WORD level) const
{
    // The product is formed in 64 bits because a span above 32768 times 65535 no longer fits an
    // int. For a span of 100, level 65535 gives position 0 and level 0 gives 100.
    const int span = m_nRangeMax - m_nRangeMin;
    return span - static_cast<int>(static_cast<long long>(span) * level / 65535);
}

BOOL CVolumeDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The shape bitmap is 20 x 82: the slider over the strip.
    SetWindowPos(nullptr, 0, 0, 20, 82, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    m_slider.MoveWindow(0, 0, 20, 80);
    CString name;
    if (name.LoadString(IDS_VOLUME_NAME)) plat::gui::SetWindowAccessibleName(m_slider.m_hWnd, name.GetString());
    // The range has to be stored before PositionOfLevel is used: with a span of 0 it would return
    // 0, the loud end.
    m_nRangeMax = m_slider.GetRangeMax();
    m_nRangeMin = m_slider.GetRangeMin();
    // Without a readable level (no mixer) the slider starts at the bottom, as silence.
    WORD level = 0;
    GetSpeakerVolume(&level);
    m_slider.SetPos(PositionOfLevel(level));
    return TRUE;
}

// Needs the created window, because it sets that window's region. It may be called again with
// other bitmaps, and the regions are then rebuilt.
void CVolumeDialog::InitLevel(UINT channelId, UINT stripId, UINT thumbId, UINT shapeId)
{
    m_slider.SetBitmaps(channelId, thumbId);
    m_nStripId = stripId;
    if (m_nRegionBuilt) {
        m_maskRegion.DeleteObject();
        m_windowRegion.DeleteObject();
    }
    CBitmap shape;
    shape.LoadBitmap(shapeId);
    const SIZE size = BitmapSize(shape);
    // CombineRgn needs an existing destination, so the mask starts as an empty region and grows
    // from there.
    m_maskRegion.CreateRectRgn(0, 0, 0, 0);
    if (size.cx > 0) {
        CDC screen;
        // The wrapper only borrows the screen DC. It is detached before ReleaseDC, otherwise the
        // CDC destructor would try to delete it.
        screen.Attach(::GetDC(nullptr));
        CDC memory;
        memory.CreateCompatibleDC(&screen);
        CBitmap* old = memory.SelectObject(&shape);
        for (int y = 0; y < size.cy; ++y)
            for (int x = 0; x < size.cx; ++x) {
                // Black pixels stay outside the window. Each other pixel adds a 1 x 1 rectangle,
                // at most 1640 of them for a 20 x 82 shape.
                if (memory.GetPixel(x, y) == RGB(0, 0, 0)) continue;
                CRgn pixel;
                pixel.CreateRectRgn(x, y, x + 1, y + 1);
                m_maskRegion.CombineRgn(&m_maskRegion, &pixel, RGN_OR);
            }
        memory.SelectObject(old);
        ::ReleaseDC(nullptr, screen.Detach());
    }
    m_windowRegion.CreateRectRgn(0, 0, 0, 0);
    ::CombineRgn(static_cast<HRGN>(m_windowRegion.GetSafeHandle()), static_cast<HRGN>(m_maskRegion.GetSafeHandle()), nullptr,
                 RGN_COPY);
    // The window owns the region it is given, so it gets a copy of its own.
    HRGN given = ::CreateRectRgn(0, 0, 0, 0);
    ::CombineRgn(given, static_cast<HRGN>(m_windowRegion.GetSafeHandle()), nullptr, RGN_COPY);
    ::SetWindowRgn(m_hWnd, given, TRUE);
    m_nRegionBuilt = 1;
}

// Moving the slider from code raises no WM_VSCROLL, so OnVScroll does not run and the volume is
// written here directly.
void CVolumeDialog::SetVolume(WORD level)
{
    m_volume.SetSpeakerVolume(level);
    m_slider.SetPos(PositionOfLevel(level));
    m_slider.Invalidate();
}

void CVolumeDialog::OnVScroll(UINT code, UINT position, CScrollBar* bar)
{
    if (bar && bar->m_hWnd == m_slider.m_hWnd) {
        // The position is read from the control because the slider's own messages carry only the
        // scroll code. For a posted message this is the position at the time of handling, so a
        // late one still sets the newest level.
        m_volume.SetSpeakerVolume(LevelOfPosition(m_slider.GetPos()));
        m_slider.Invalidate();
    }
    CDialog::OnVScroll(code, position, bar);
}

void CVolumeDialog::OnActivate(UINT state, CWnd* other, BOOL minimized)
{
    CDialog::OnActivate(state, other, minimized);
    // Judged once the activation has settled: routing a click inside the pop-up may pass
    // the activation through its owner and straight back.
    if (state == WA_INACTIVE) PostMessage(kCheckActivation);
}

LRESULT CVolumeDialog::OnCheckActivation(WPARAM, LPARAM)
{
    // Stops when the activation has come back or the pop-up is already hidden. Hiding can itself
    // cost the activation and queue another check, which must not report again.
    if (::GetActiveWindow() == m_hWnd || !IsWindowVisible()) return 0;
    WORD level = 0;
    // The owner gets the level read back from the loudspeaker, not the slider position, and 0 if
    // the read stores nothing.
    GetSpeakerVolume(&level);
    if (m_pOwner && m_pOwner->m_hWnd) m_pOwner->SendMessage(UWM_VOLUME_SET, level, 0);
    PostMessage(WM_CLOSE);
    return 0;
}

BOOL CVolumeDialog::OnEraseBkgnd(CDC* dc)
{
    CBitmap strip;
    if (m_nStripId && strip.LoadBitmap(m_nStripId)) {
        CDC memory;
        memory.CreateCompatibleDC(dc);
        CBitmap* old = memory.SelectObject(&strip);
        // The slider covers rows 0 to 79 of the 82, so only the last two rows are painted here.
        dc->BitBlt(0, 80, 20, 2, &memory, 0, 0, SRCCOPY);
        memory.SelectObject(old);
    }
    return TRUE;
}

void CVolumeDialog::OnTimer(UINT_PTR id) { CDialog::OnTimer(id); }

// The owners create the pop-up once and show it again when needed, so closing hides it.
void CVolumeDialog::OnClose() { ShowWindow(SW_HIDE); }

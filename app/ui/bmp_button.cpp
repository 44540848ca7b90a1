/*
 * Draws owner-drawn buttons from one bitmap per state, with optional region masks, captions,
 * two-set toggles and radio-style groups. Mouse handlers change m_nDrawState, or m_nGroupState in
 * grouped buttons, and invalidate; DrawItem then settles the state from the owner-draw flags,
 * falls back where a state has no bitmap, and paints. Captioned kinds compose face and text in a
 * memory bitmap, so both show the state chosen in the same pass. Button releases are examined
 * before the control's own handling, which clears the pushed state and sends the click.
 */
#include "app/ui/bmp_button.h"

#include <cstdlib>

#include "app/ui/ui_util.h"
#include "platform/gui/user/accessible.h"

// The platform's bitmaps carry no 3-D system colours to remap; the flag is passed for
// callers that read it.
#ifndef LR_LOADMAP3DCOLORS
#define LR_LOADMAP3DCOLORS 0x00001000
#endif

namespace {

// The size of a resource bitmap, measured by loading it once.
bool ResourceBitmapSize(UINT id, int* width, int* height)
{
    HANDLE image = ::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0,
                                LR_LOADMAP3DCOLORS);
    if (!image)
        return false;
    BITMAP bm{};
    bool ok = ::GetObjectW(image, sizeof(bm), &bm) != 0;
    ::DeleteObject(image);
    // The outputs are written only on success, so a caller's initial values survive a failure.
    if (ok) {
        *width = bm.bmWidth;
        *height = bm.bmHeight;
    }
    return ok;
}

// Does nothing without a window, so faces set before the control exists do not size it.
void SizeWindowTo(HWND hwnd, int width, int height)
{
    if (hwnd)
        ::SetWindowPos(hwnd, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

// ---- CBmpButton -------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CBmpButton, CButton)
    ON_WM_MOUSEMOVE()
    ON_MESSAGE(WM_MOUSEHOVER, &CBmpButton::OnMouseHover)
    ON_MESSAGE(WM_MOUSELEAVE, &CBmpButton::OnMouseLeave)
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_TIMER()
END_MESSAGE_MAP()

CBmpButton::CBmpButton() = default;

CBmpButton::~CBmpButton()
{
    for (int i = 0; i < BMPBTN_STATES; ++i)
        ReleaseBitmap(i);
}

void CBmpButton::ReleaseBitmap(int state)
{
    // Bitmaps given by handle belong to the caller (the skin sheet): detach, never delete.
    if (m_bOwned[state])
        m_bitmaps[state].DeleteObject();
    else
        m_bitmaps[state].Detach();
    // SetBitmaps relies on this reset: a handle attached afterwards counts as the caller's.
    // LoadBitmaps sets the flag again after a successful load.
    m_bOwned[state] = false;
}

void CBmpButton::PreSubclassWindow()
{
    // DrawItem is called only for BS_OWNERDRAW buttons. The button types are numbers sharing the
    // same bits, not separate flags, so the old type has to be cleared rather than added to.
    ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW);
    CButton::PreSubclassWindow();
}

// A zero id is recorded but loads nothing: ChooseDrawState sees the zero and falls back to another
// face. The window takes the size of the normal bitmap, whatever the sizes of the others.
BOOL CBmpButton::LoadBitmaps(UINT normal, UINT on, UINT pushed, UINT focus, UINT disabled, UINT hover)
{
    const UINT ids[BMPBTN_STATES] = {normal, on, pushed, focus, disabled, hover};
    for (int i = 0; i < BMPBTN_STATES; ++i)
        m_nID[i] = ids[i];
    int width = 0, height = 0;
    if (normal && ResourceBitmapSize(normal, &width, &height))
        SizeWindowTo(m_hWnd, width, height);
    for (int i = 0; i < BMPBTN_STATES; ++i) {
        if (!ids[i])
            continue;
        ReleaseBitmap(i);
        m_bOwned[i] = m_bitmaps[i].LoadBitmap(ids[i]) != FALSE;
    }
    m_bOwnsBitmaps = TRUE;
    return TRUE;
}

// Gives 0 by 0 while no normal face is set.
SIZE CBmpButton::GetFaceSize() const
{
    BITMAP bm{};
    const HGDIOBJ face = m_bitmaps[BMPBTN_NORMAL].GetSafeHandle();
    if (!face || !::GetObjectW(face, sizeof(bm), &bm)) return SIZE{0, 0};
    return SIZE{bm.bmWidth, bm.bmHeight};
}

// The caller keeps ownership and must keep the bitmaps alive as long as the button may paint. The
// handle values stored in m_nID serve only as non-zero marks that a state has a face.
BOOL CBmpButton::SetBitmaps(HBITMAP normal, HBITMAP on, HBITMAP pushed, HBITMAP focus, HBITMAP disabled,
                            HBITMAP hover)
{
    const HBITMAP handles[BMPBTN_STATES] = {normal, on, pushed, focus, disabled, hover};
    for (int i = 0; i < BMPBTN_STATES; ++i) {
        if (handles[i]) {
            ReleaseBitmap(i);
            m_bitmaps[i].Attach(handles[i]);
        }
        m_nID[i] = reinterpret_cast<UINT_PTR>(handles[i]);
    }
    BITMAP bm{};
    if (normal && ::GetObjectW(normal, sizeof(bm), &bm))
        SizeWindowTo(m_hWnd, bm.bmWidth, bm.bmHeight);
    m_bOwnsBitmaps = FALSE;
    return TRUE;
}

BOOL CBmpButton::HitTest(int x, int y)
{
    RECT rc{};
    GetClientRect(&rc);
    return x >= rc.left && x <= rc.right && y >= rc.top && y <= rc.bottom;
}

void CBmpButton::SetOnState(BOOL on)
{
    m_bOn = on;
    m_nDrawState = on ? BMPBTN_ON : BMPBTN_NORMAL;
    if (m_hWnd)
        Invalidate(TRUE);
}

void CBmpButton::SetRepeatTiming(BOOL enable, UINT intervalMs)
{
    m_bRepeat = enable;
    m_nRepeatInterval = intervalMs;
}

// Settles the state for one paint, in order of precedence: pressed, then a held hover or latched
// look, then focus, disabled and plain. The result stays in m_nDrawState, where the caption code
// and the release handlers read it.
void CBmpButton::ChooseDrawState(UINT itemState)
{
    if (itemState & ODS_SELECTED) {
        POINT pt{};
        ::GetCursorPos(&pt);
        ScreenToClient(&pt);
        // While the button is held, the pushed face follows the cursor: dragging off shows the
        // latched or normal face, dragging back shows the pushed one.
        m_nDrawState = HitTest(pt.x, pt.y) ? BMPBTN_PUSHED : (m_bOn ? BMPBTN_ON : BMPBTN_NORMAL);
    } else if (m_nDrawState == BMPBTN_HOVER || m_nDrawState == BMPBTN_ON) {
        // Hover and the latched look stay until the mouse leaves or the owner changes them.
    } else if (itemState & ODS_FOCUS) {
        m_nDrawState = BMPBTN_FOCUS;
    } else if (itemState & ODS_DISABLED) {
        m_nDrawState = BMPBTN_DISABLED;
        StopRepeatTimer();
    } else {
        m_nDrawState = m_bOn ? BMPBTN_ON : BMPBTN_NORMAL;
    }
    // A state without a bitmap must not reach DrawItem. For example, a pushed button with no
    // pushed id but with focus and a focus id shows the focus face; without either it shows the
    // latched or normal one.
    if (!m_nID[m_nDrawState]) {
        if ((itemState & ODS_FOCUS) && m_nID[BMPBTN_FOCUS])
            m_nDrawState = BMPBTN_FOCUS;
        else
            m_nDrawState = m_bOn ? BMPBTN_ON : BMPBTN_NORMAL;
    }
}

void CBmpButton::DrawItem(LPDRAWITEMSTRUCT dis)
{
    if (!dis)
        return;
    // The state has to be chosen before the face is fetched, because it is the index into
    // m_bitmaps.
    ChooseDrawState(dis->itemState);
    HBITMAP face = static_cast<HBITMAP>(m_bitmaps[m_nDrawState].GetSafeHandle());
    if (!face)
        return;
    HDC memory = ::CreateCompatibleDC(dis->hDC);
    if (!memory)
        return;
    HGDIOBJ old = ::SelectObject(memory, face);
    ::BitBlt(dis->hDC, dis->rcItem.left, dis->rcItem.top, dis->rcItem.right, dis->rcItem.bottom, memory, 0, 0,
             SRCCOPY);
    HBITMAP normal = static_cast<HBITMAP>(m_bitmaps[BMPBTN_NORMAL].GetSafeHandle());
    // Lays the normal face faintly over a disabled face that several buttons share, so the button
    // can still be told apart.
    if (m_bSharedDisabledFace && m_nDrawState == BMPBTN_DISABLED && normal && normal != face) {
        BITMAP size{};
        ::GetObjectW(normal, sizeof(size), &size);
        ::SelectObject(memory, normal);
        // The constant alpha is 96 of 255, about 38 percent: a normal value of 200 over a disabled
        // value of 100 comes out near 138.
        const BLENDFUNCTION faint{AC_SRC_OVER, 0, 96, 0};
        ::AlphaBlend(dis->hDC, dis->rcItem.left, dis->rcItem.top, size.bmWidth, size.bmHeight, memory, 0, 0,
                     size.bmWidth, size.bmHeight, faint);
    }
    ::SelectObject(memory, old);
    ::DeleteDC(memory);
}

void CBmpButton::OnMouseMove(UINT, CPoint)
{
    TRACKMOUSEEVENT track{};
    track.cbSize = sizeof(track);
    track.dwFlags = TME_HOVER | TME_LEAVE;
    track.hwndTrack = m_hWnd;
    // Tracking ends once its message has been sent, so each move asks again. A hover time of 1 ms
    // makes the hover face appear almost at once.
    track.dwHoverTime = 1;
    ::TrackMouseEvent(&track);
    Default();
}

LRESULT CBmpButton::OnMouseHover(WPARAM, LPARAM lParam)
{
    // Mouse coordinates are signed 16-bit values: the cast turns 0xFFFF into -1 instead of 65535.
    int x = static_cast<short>(LOWORD(lParam));
    int y = static_cast<short>(HIWORD(lParam));
    if (HitTest(x, y))
        m_nDrawState = BMPBTN_HOVER;
    else
        m_nDrawState = m_bOn ? BMPBTN_ON : BMPBTN_NORMAL;
    Invalidate(FALSE);
    return 0;
}

LRESULT CBmpButton::OnMouseLeave(WPARAM, LPARAM)
{
    // A latched button gets its look back at the next paint, where ChooseDrawState turns the
    // normal state into the on state while m_bOn is set.
    m_nDrawState = BMPBTN_NORMAL;
    Invalidate(FALSE);
    return 0;
}

// Restarting begins a full new interval, so the next tick comes that long after this call.
void CBmpButton::StartRepeatTimer(UINT interval)
{
    KillTimer(kRepeatTimer);
    SetTimer(kRepeatTimer, interval);
    m_nRunningInterval = interval;
}

void CBmpButton::StopRepeatTimer()
{
    if (m_hWnd)
        KillTimer(kRepeatTimer);
    m_nRunningInterval = 0;
}

void CBmpButton::OnLButtonDown(UINT, CPoint)
{
    if (m_bRepeat) {
        m_bPressed = TRUE;
        // The repeat stages in OnTimer are measured from this moment.
        m_dwPressTick = CurrentTick();
        StartRepeatTimer(m_nRepeatInterval);
    }
    Default();
}

BOOL CBmpButton::IsPressedInside(CPoint point)
{
    if (!HitTest(point.x, point.y))
        return FALSE;
    // The pushed face is chosen while painting; a press released before the next paint is
    // still a press shown inside when the control holds it pushed.
    return m_nDrawState == BMPBTN_PUSHED || (GetState() & BST_PUSHED) != 0;
}

// Latches and repaints on a release inside, and drops a release outside. The latch is decided
// before Default, because the control clears its pushed state and sends the click there; the
// parent's handler therefore already finds the button on.
void CBmpButton::OnLButtonUp(UINT, CPoint point)
{
    if (m_bRepeat) {
        StopRepeatTimer();
        m_bRepeatFiring = FALSE;
        m_bPressed = FALSE;
    }
    if (HitTest(point.x, point.y)) {
        // Only a button with an on face latches. A further click leaves it on; SetOnState turns it
        // off.
        if (IsPressedInside(point) && !m_bOn && m_nID[BMPBTN_ON]) {
            m_nDrawState = BMPBTN_ON;
            m_bOn = TRUE;
        }
        Invalidate(FALSE);
        Default();
    } else {
        ::ReleaseCapture();
    }
}

// Sends what a click sends, since BN_CLICKED is 0, so the parent's ordinary click handler also
// serves repeats and double clicks.
void CBmpButton::SendDirectCommand()
{
    HWND parent = ::GetParent(m_hWnd);
    if (parent && ::IsWindow(parent))
        ::SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), 0), reinterpret_cast<LPARAM>(m_hWnd));
}

void CBmpButton::OnTimer(UINT_PTR id)
{
    if (m_bPressed) {
        // Unsigned subtraction gives the right span even when the tick count wraps past zero
        // during the press.
        DWORD elapsed = CurrentTick() - m_dwPressTick;
        // Until half a second has passed ticks send nothing, so a short press gives just the
        // ordinary click.
        if (elapsed > 500)
            m_bRepeatFiring = TRUE;
        // With an interval of 200 ms, ticks come every 200 ms at first, every 100 ms after three
        // seconds and every 50 ms after five. Past five seconds both calls run and the later one
        // holds.
        if (elapsed > 3000)
            StartRepeatTimer(m_nRepeatInterval >> 1);
        if (elapsed > 5000)
            StartRepeatTimer(m_nRepeatInterval >> 2);
    }
    if (id == kRepeatTimer && m_bRepeatFiring)
        SendDirectCommand();
    Default();
}

LRESULT CBmpButton::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_LBUTTONDBLCLK) {
        // A double click is a second press: shown pushed, reported at its release.
        SendMessage(BM_SETSTATE, TRUE);
        m_nDrawState = BMPBTN_HOVER;
        m_bDoubleClick = TRUE;
        return 0;
    }
    // The control never received the second press as a button-down, so the command is sent from
    // here. The pushed state is cleared first, so the parent's handler runs with the button up.
    if (message == WM_LBUTTONUP && m_bDoubleClick) {
        SendMessage(BM_SETSTATE, FALSE);
        m_bDoubleClick = FALSE;
        SendDirectCommand();
    }
    return CButton::DefWindowProc(message, wParam, lParam);
}

// ---- CBmpMaskButton ---------------------------------------------------------------------

HRGN CBmpMaskButton::BuildMaskRegion(HBITMAP mask)
{
    // Returns null when the bitmap cannot be measured or no memory DC is made. Otherwise the
    // caller owns the region, which is empty if the whole mask is dark.
    BITMAP bm{};
    if (!mask || !::GetObjectW(mask, sizeof(bm), &bm) || bm.bmWidth <= 0 || bm.bmHeight <= 0)
        return nullptr;
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    ::ReleaseDC(nullptr, screen);
    if (!memory)
        return nullptr;
    HGDIOBJ old = ::SelectObject(memory, mask);
    HRGN region = ::CreateRectRgn(0, 0, 0, 0);
    // Each row is cut into runs of bright pixels, and each run adds a rectangle one pixel high. A
    // row of two black, three white and one black pixel gives the run from 2 to 5, the right edge
    // being exclusive.
    for (int y = 0; y < bm.bmHeight; ++y) {
        int x = 0;
        while (x < bm.bmWidth) {
            // Values up to 0x040404 count as black, so a mask whose black is not quite pure still
            // works.
            while (x < bm.bmWidth && static_cast<DWORD>(::GetPixel(memory, x, y)) <= 0x040404u)
                ++x;
            int start = x;
            while (x < bm.bmWidth && static_cast<DWORD>(::GetPixel(memory, x, y)) > 0x040404u)
                ++x;
            // Dark pixels at the end of a row leave start at the row's width, which is no run.
            if (x > start) {
                HRGN run = ::CreateRectRgn(start, y, x, y + 1);
                ::CombineRgn(region, region, run, RGN_OR);
                ::DeleteObject(run);
            }
        }
    }
    ::SelectObject(memory, old);
    ::DeleteDC(memory);
    return region;
}

// Replaces the region used for hit tests and clipping, and gives the window its shape. Without a
// window only the member is set.
void CBmpMaskButton::ApplyMask(HBITMAP mask)
{
    m_rgnMask.DeleteObject();
    m_bMaskSet = FALSE;
    HRGN region = BuildMaskRegion(mask);
    if (!region)
        return;
    m_rgnMask.Attach(region);
    if (m_hWnd) {
        // SetWindowRgn takes the region over, while m_rgnMask must stay usable here, so the window
        // gets a copy.
        HRGN copy = ::CreateRectRgn(0, 0, 0, 0);
        ::CombineRgn(copy, region, nullptr, RGN_COPY);
        ::SetWindowRgn(m_hWnd, copy, TRUE);  // the window owns the copy from now on
    }
    m_bMaskSet = TRUE;
}

void CBmpMaskButton::SetMaskBitmap(UINT id)
{
    if (!id)
        return;
    CBitmap mask;
    if (!mask.LoadBitmap(id))
        return;
    // The bitmap is needed only while the region is built and is freed on return.
    ApplyMask(mask);
}

void CBmpMaskButton::SetMaskBitmapHandle(HBITMAP mask)
{
    if (mask)
        ApplyMask(mask);
}

// With a mask, inside means within its region, so the cut-off corners of the rectangle do not
// count.
BOOL CBmpMaskButton::HitTest(int x, int y)
{
    if (m_bMaskSet)
        return m_rgnMask.PtInRegion(x, y);
    return CBmpButton::HitTest(x, y);
}

void CBmpMaskButton::ClipToMask(HDC dc)
{
    // The clip region is in device coordinates, so it fits only a DC whose origin is the button's
    // top left corner.
    if (m_bMaskSet && dc)
        ::SelectClipRgn(dc, m_rgnMask);
}

void CBmpMaskButton::DrawItem(LPDRAWITEMSTRUCT dis)
{
    if (!dis)
        return;
    ClipToMask(dis->hDC);
    CBmpButton::DrawItem(dis);
}

// Paints the masked face into a memory bitmap, lets the overlay draw on it and copies the result
// out in one step, so no face without its text appears on screen.
void CBmpMaskButton::DrawItemWithOverlay(LPDRAWITEMSTRUCT dis, const std::function<void(CDC*, const RECT&)>& overlay)
{
    if (!dis)
        return;
    int width = dis->rcItem.right - dis->rcItem.left;
    int height = dis->rcItem.bottom - dis->rcItem.top;
    DrawCompatibleBitmap memory;
    if (!memory.Begin(CDC::FromHandle(dis->hDC), width, height))
        return;
    DRAWITEMSTRUCT copy = *dis;
    copy.hDC = memory.m_dc.GetSafeHdc();
    // The memory bitmap starts at its own origin, so the rectangle is moved to (0, 0).
    copy.rcItem = RECT{0, 0, width, height};
    // The qualified call is needed: derived DrawItem methods call this method, and a virtual call
    // would come back here without end. It also settles m_nDrawState, which the overlays read
    // next.
    CBmpMaskButton::DrawItem(&copy);
    ::SelectClipRgn(copy.hDC, nullptr);
    // The face drawing left the mask as clip region on the memory DC; it was removed just above so
    // that it does not cut the overlay.
    overlay(&memory.m_dc, copy.rcItem);
    // The mask is applied to the real DC instead, so pixels outside it keep their background.
    ClipToMask(dis->hDC);
    ::BitBlt(dis->hDC, dis->rcItem.left, dis->rcItem.top, width, height, copy.hDC, 0, 0, SRCCOPY);
    memory.End();
}

// ---- CBmpToggleButton -------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CBmpToggleButton, CBmpMaskButton)
    ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

BOOL CBmpToggleButton::SetToggleBitmaps(UINT off0, UINT off1, UINT off2, UINT off3, UINT off4, UINT off5,
                                        UINT offMask, UINT on0, UINT on1, UINT on2, UINT on3, UINT on4, UINT on5,
                                        UINT onMask)
{
    // Entries 0 to 5 are the off faces and 6 the off mask; 7 to 12 are the on faces and 13 the on
    // mask. LoadToggleSet depends on this layout.
    const UINT ids[14] = {off0, off1, off2, off3, off4, off5, offMask, on0, on1, on2, on3, on4, on5, onMask};
    for (int i = 0; i < 14; ++i)
        m_nToggleIDs[i] = ids[i];
    LoadBitmaps(off0, off1, off2, off3, off4, off5);
    SetMaskBitmap(m_nToggleIDs[m_nToggle ? 13 : 6]);
    return TRUE;
}

void CBmpToggleButton::LoadToggleSet()
{
    // Both halves have the same order, so set[6] is the mask either way: entry 6 when off, 7 + 6 =
    // 13 when on.
    const UINT* set = &m_nToggleIDs[m_nToggle ? 7 : 0];
    LoadBitmaps(set[0], set[1], set[2], set[3], set[4], set[5]);
    SetMaskBitmap(set[6]);
}

void CBmpToggleButton::SetToggle(BOOL on)
{
    m_nToggle = on ? 1 : 0;
    LoadToggleSet();
    if (m_hWnd)
        Invalidate(TRUE);
}

// Flips the toggle before Default sends the click, so the parent's handler reads the new state. A
// release outside leaves the toggle as it was.
void CBmpToggleButton::OnLButtonUp(UINT, CPoint point)
{
    if (IsPressedInside(point)) {
        m_nToggle = m_nToggle ? 0 : 1;
        LoadToggleSet();
    }
    Default();
}

// ---- CBmpMaskTextButton -----------------------------------------------------------------

CBmpMaskTextButton::CBmpMaskTextButton() = default;
CBmpMaskTextButton::~CBmpMaskTextButton()
{
    // A borrowed font belongs to the caller; detaching it keeps the CFont destructor from deleting
    // it.
    if (m_bFontBorrowed)
        m_font.Detach();
}

// Builds a font like the control's own, or else the dialog's or the stock GUI font, with the
// height set to 12. The old object in font is deleted, so a borrowed handle must be detached
// before the call.
BOOL MakeCaptionFont(HWND control, CFont* font)
{
    if (!control || !font)
        return FALSE;
    HFONT source = reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0));
    LOGFONTW lf{};
    bool usable = source && ::GetObjectW(source, sizeof(lf), &lf) && lf.lfHeight != 0;
    if (!usable) {
        // A control without a font (or with a height of 0) takes the dialog's font.
        HWND parent = ::GetParent(control);
        HFONT dialogFont = parent ? reinterpret_cast<HFONT>(::SendMessageW(parent, WM_GETFONT, 0, 0)) : nullptr;
        lf = LOGFONTW{};
        if (!dialogFont || !::GetObjectW(dialogFont, sizeof(lf), &lf))
            ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof(lf), &lf);
    }
    // The sign is kept because it gives the height its meaning: negative is character height,
    // positive is cell height. So -16 becomes -12 and 20 becomes 12.
    lf.lfHeight = lf.lfHeight < 0 ? -12 : 12;
    font->DeleteObject();
    return font->CreateFontIndirect(&lf);
}

void CBmpMaskTextButton::PreSubclassWindow()
{
    if (m_bFontBorrowed)
        m_font.Detach();
    m_bFontBorrowed = false;
    // The control uses this handle without owning it, so m_font has to keep it alive.
    if (MakeCaptionFont(m_hWnd, &m_font))
        ::SendMessageW(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(m_font.GetSafeHandle()), TRUE);
    CBmpMaskButton::PreSubclassWindow();
    // Covers a caption set before the window existed, when SetCaption could store the text but had
    // no window to name.
    if (!m_strCaption.IsEmpty())
        plat::gui::SetWindowAccessibleName(m_hWnd, m_strCaption.GetString());
}

void CBmpMaskTextButton::SetCaption(const CString& caption)
{
    m_strCaption = caption;
    if (m_hWnd) {
        // The caption is drawn, not held as the window's text: it is the name a screen
        // reader reads.
        plat::gui::SetWindowAccessibleName(m_hWnd, caption.GetString());
        Invalidate(TRUE);
    }
}

// Shared body of the colour setters below: stores the new colour, repaints if there is a window
// and returns the old colour so that a caller can restore it.
#define APP_UI_SET_COLOR(member)      \
    COLORREF previous = member;        \
    member = color;                    \
    if (m_hWnd)                        \
        Invalidate(TRUE);              \
    return previous;

COLORREF CBmpMaskTextButton::SetTextColor(COLORREF color) { APP_UI_SET_COLOR(m_crText) }
COLORREF CBmpMaskTextButton::SetPushedTextColor(COLORREF color) { APP_UI_SET_COLOR(m_crPushed) }
COLORREF CBmpMaskTextButton::SetHoverTextColor(COLORREF color) { APP_UI_SET_COLOR(m_crHover) }
COLORREF CBmpMaskTextButton::SetDisabledTextColor(COLORREF color) { APP_UI_SET_COLOR(m_crDisabled) }
#undef APP_UI_SET_COLOR

// Borrows the given font, which the caller must keep alive while the button uses it. The previous
// handle is returned; after deletePrevious it no longer names a usable font. A null font leaves
// the caption to the font already in the DC.
HFONT CBmpMaskTextButton::SetTextFont(HFONT font, BOOL deletePrevious)
{
    HFONT previous = static_cast<HFONT>(m_font.GetSafeHandle());
    if (previous) {
        if (deletePrevious)
            m_font.DeleteObject();
        else
            m_font.Detach();
    }
    m_bFontBorrowed = false;
    if (font) {
        m_font.Attach(font);
        m_bFontBorrowed = true;
    }
    if (m_hWnd)
        Invalidate(TRUE);
    return previous;
}

// The four values are added to the edges of the face, they are not a rectangle: left 10 and right
// -10 on a face 100 wide leave the text 10 to 90. Other states, the on state among them, are
// ignored.
void CBmpMaskTextButton::SetTextRect(int state, int left, int top, int right, int bottom)
{
    if (state != BMPBTN_NORMAL && state != BMPBTN_PUSHED && state != BMPBTN_FOCUS && state != BMPBTN_DISABLED &&
        state != BMPBTN_HOVER)
        return;
    m_offsets[state][0] = left;
    m_offsets[state][1] = top;
    m_offsets[state][2] = right;
    m_offsets[state][3] = bottom;
}

void CBmpMaskTextButton::DrawCaption(CDC* dc, const RECT& rect, int state)
{
    if (!dc || state < 0 || state >= BMPBTN_STATES)
        return;
    int oldMode = dc->SetBkMode(TRANSPARENT);
    // The on and focus states have no colour of their own and use the normal one.
    COLORREF color = m_crText;
    if (state == BMPBTN_PUSHED)
        color = m_crPushed;
    else if (state == BMPBTN_DISABLED)
        color = m_crDisabled;
    else if (state == BMPBTN_HOVER)
        color = m_crHover;
    COLORREF oldColor = dc->SetTextColor(color);
    RECT r = rect;
    r.left += m_offsets[state][0];
    r.top += m_offsets[state][1];
    r.right += m_offsets[state][2];
    r.bottom += m_offsets[state][3];
    HGDIOBJ oldFont = m_font.GetSafeHandle() ? ::SelectObject(dc->GetSafeHdc(), m_font.GetSafeHandle()) : nullptr;
    // DrawText centres vertically only for a single line, so a multi-line caption starts at the
    // top of r and breaks only at the line breaks it contains.
    UINT format = m_bMultiLine ? (DT_CENTER | DT_VCENTER) : (DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    dc->DrawText(m_strCaption, &r, format);
    if (oldFont)
        ::SelectObject(dc->GetSafeHdc(), oldFont);
    dc->SetTextColor(oldColor);
    dc->SetBkMode(oldMode);
}

void CBmpMaskTextButton::DrawItem(LPDRAWITEMSTRUCT dis)
{
    // The lambda reads m_nDrawState when it runs, after the face drawing has settled it, so
    // caption and face agree.
    DrawItemWithOverlay(dis, [this](CDC* dc, const RECT& rect) { DrawCaption(dc, rect, m_nDrawState); });
}

// ---- CBmpMaskTopMenuButton --------------------------------------------------------------

CBmpMaskTopMenuButton::CBmpMaskTopMenuButton()
{
    // Positive heights are cell heights: a bold title of 20 over a regular description of 14.
    m_titleFont.CreateFont(20, 0, 0, 0, 700, 0, 0, 0, SHIFTJIS_CHARSET, OUT_TT_ONLY_PRECIS, CLIP_DEFAULT_PRECIS,
                           PROOF_QUALITY, FF_SWISS, L"MS UI Gothic");
    m_descriptionFont.CreateFont(14, 0, 0, 0, 400, 0, 0, 0, SHIFTJIS_CHARSET, OUT_TT_ONLY_PRECIS,
                                 CLIP_DEFAULT_PRECIS, PROOF_QUALITY, FF_SWISS, L"MS UI Gothic");
}

void CBmpMaskTopMenuButton::PreSubclassWindow() { CBmpButton::PreSubclassWindow(); }

// Unlike the setters of CBmpMaskTextButton, these do not repaint; a new colour shows at the next
// paint.
#define APP_UI_SWAP_COLOR(member) \
    COLORREF previous = member;    \
    member = color;                \
    return previous;
COLORREF CBmpMaskTopMenuButton::SetTextColor(COLORREF color) { APP_UI_SWAP_COLOR(m_crText) }
COLORREF CBmpMaskTopMenuButton::SetPushedTextColor(COLORREF color) { APP_UI_SWAP_COLOR(m_crPushed) }
COLORREF CBmpMaskTopMenuButton::SetHoverTextColor(COLORREF color) { APP_UI_SWAP_COLOR(m_crHover) }
COLORREF CBmpMaskTopMenuButton::SetOnTextColor(COLORREF color) { APP_UI_SWAP_COLOR(m_crOn) }
#undef APP_UI_SWAP_COLOR

void CBmpMaskTopMenuButton::SetTextOffset(int state, int x, int y)
{
    if (state >= 0 && state < BMPBTN_STATES)
        m_offsets[state] = POINT{x, y};
}

// Draws the title on one line and the wrapped description below its own rectangle's computed top,
// working on copies of the fixed rectangles so that offsets do not add up from paint to paint.
void CBmpMaskTopMenuButton::DrawCaptions(CDC* dc, int state)
{
    if (!dc)
        return;
    RECT title = kTitleRect;
    RECT description = kDescriptionRect;
    if (state == BMPBTN_PUSHED) {
        ::OffsetRect(&title, m_offsets[BMPBTN_PUSHED].x, m_offsets[BMPBTN_PUSHED].y);
        ::OffsetRect(&description, m_offsets[BMPBTN_PUSHED].x, m_offsets[BMPBTN_PUSHED].y);
    }
    int oldMode = dc->SetBkMode(TRANSPARENT);
    COLORREF color = m_crText;
    switch (state) {
        case BMPBTN_ON: color = m_crOn; break;
        case BMPBTN_PUSHED: color = m_crPushed; break;
        // A COLORREF holds blue, green and red from high to low, so this is red 188, green 193,
        // blue 199.
        case BMPBTN_DISABLED: color = 0xC7C1BC; break;
        case BMPBTN_HOVER: color = m_crHover; break;
        default: break;
    }
    COLORREF oldColor = dc->SetTextColor(color);
    HDC hdc = dc->GetSafeHdc();
    HGDIOBJ oldFont = ::SelectObject(hdc, m_titleFont.GetSafeHandle());
    dc->DrawText(m_strTitle, &title, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    ::SelectObject(hdc, m_descriptionFont.GetSafeHandle());
    // DT_CALCRECT changes the rectangle it is given, so the text is measured on a copy.
    RECT measure = description;
    int h = dc->DrawText(m_strDescription, &measure, DT_CALCRECT | DT_WORDBREAK | DT_VCENTER);
    // Wrapped text is centred by hand, as DT_VCENTER works only on single lines. For a rectangle
    // from 40 to 80 and a text height of 28, the top becomes (120 - 28) / 2 = 46 and the bottom
    // 74.
    description.top = (description.top + description.bottom - h) / 2;
    description.bottom = description.top + h;
    dc->DrawText(m_strDescription, &description, DT_WORDBREAK | DT_VCENTER);
    ::SelectObject(hdc, oldFont);
    dc->SetTextColor(oldColor);
    dc->SetBkMode(oldMode);
}

void CBmpMaskTopMenuButton::DrawItem(LPDRAWITEMSTRUCT dis)
{
    DrawItemWithOverlay(dis, [this](CDC* dc, const RECT&) { DrawCaptions(dc, m_nDrawState); });
}

// ---- CGroupButton -----------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CGroupButton, CBmpMaskTextButton)
    ON_WM_MOUSEMOVE()
    ON_MESSAGE(WM_MOUSEHOVER, &CGroupButton::OnMouseHover)
    ON_MESSAGE(WM_MOUSELEAVE, &CGroupButton::OnMouseLeave)
    ON_WM_LBUTTONUP()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

int CGroupButton::CaptionState(int groupState)
{
    // Maps the seven group states to the caption's states, in the order in which AddButton lists
    // its ids. A selected button takes the pushed colour and offsets, and both disabled states
    // share one look.
    static const int kCaption[GRPBTN_STATES] = {BMPBTN_NORMAL,   BMPBTN_PUSHED, BMPBTN_FOCUS, BMPBTN_DISABLED,
                                                BMPBTN_DISABLED, BMPBTN_HOVER,  BMPBTN_HOVER};
    return groupState >= 0 && groupState < GRPBTN_STATES ? kCaption[groupState] : BMPBTN_NORMAL;
}

// Leaves out the step of CBmpMaskTextButton that makes the 12-high font, so captions use a font
// given with SetTextFont or else the one in the DC.
void CGroupButton::PreSubclassWindow() { CBmpButton::PreSubclassWindow(); }

// Only records the ids; DrawFace loads the bitmap it needs at each paint.
void CGroupButton::SetGroupBitmaps(const UINT ids[GRPBTN_STATES])
{
    for (int i = 0; i < GRPBTN_STATES; ++i)
        m_nGroupIDs[i] = ids[i];
    int width = 0, height = 0;
    if (ids[0] && ResourceBitmapSize(ids[0], &width, &height))
        SizeWindowTo(m_hWnd, width, height);
}

BOOL CGroupButton::HitTest(int x, int y) { return CBmpMaskButton::HitTest(x, y); }

void CGroupButton::SetMaskBitmap(UINT id)
{
    // The first mask stays for good: later calls are ignored.
    if (m_bMaskSet)
        return;
    CBmpMaskButton::SetMaskBitmap(id);
}

void CGroupButton::DrawFace(CDC* dc, int width, int height)
{
    CBitmap face;
    if (m_nGroupIDs[m_nGroupState] && face.LoadBitmap(m_nGroupIDs[m_nGroupState])) {
        HDC memory = ::CreateCompatibleDC(dc->GetSafeHdc());
        HGDIOBJ old = ::SelectObject(memory, face.GetSafeHandle());
        ::BitBlt(dc->GetSafeHdc(), 0, 0, width, height, memory, 0, 0, SRCCOPY);
        ::SelectObject(memory, old);
        ::DeleteDC(memory);
    }
    // The caption is drawn even when the state has no loadable face.
    DrawCaption(dc, RECT{0, 0, width, height}, CaptionState(m_nGroupState));
}

// Chooses the group state, then paints through a memory bitmap. Selection outranks pressing, hover
// and focus, but a disabled button skips that first branch so that it can reach the disabled
// faces.
void CGroupButton::DrawItem(LPDRAWITEMSTRUCT dis)
{
    if (!dis)
        return;
    ClipToMask(dis->hDC);
    UINT itemState = dis->itemState;
    if (m_bSelected && !(itemState & ODS_DISABLED)) {
        if (m_nGroupState != GRPBTN_HOVER_SELECTED)
            m_nGroupState = GRPBTN_SELECTED;
    } else if (itemState & ODS_SELECTED) {
        POINT pt{};
        ::GetCursorPos(&pt);
        ScreenToClient(&pt);
        m_nGroupState = HitTest(pt.x, pt.y) ? GRPBTN_SELECTED : GRPBTN_NORMAL;
    } else if (m_nGroupState == GRPBTN_HOVER || m_nGroupState == GRPBTN_HOVER_SELECTED) {
        // Hover stays until the mouse leaves.
    } else if (itemState & ODS_FOCUS) {
        m_nGroupState = GRPBTN_FOCUS;
    } else if (itemState & ODS_DISABLED) {
        m_nGroupState = m_bSelected ? GRPBTN_DISABLED_SELECTED : GRPBTN_DISABLED;
    } else {
        m_nGroupState = GRPBTN_NORMAL;
    }
    // A state without a face falls back to focus, if the button has focus and a focus face, and
    // otherwise to normal.
    if (!m_nGroupIDs[m_nGroupState])
        m_nGroupState = ((itemState & ODS_FOCUS) && m_nGroupIDs[GRPBTN_FOCUS]) ? GRPBTN_FOCUS : GRPBTN_NORMAL;

    int width = dis->rcItem.right - dis->rcItem.left;
    int height = dis->rcItem.bottom - dis->rcItem.top;
    DrawCompatibleBitmap memory;
    if (!memory.Begin(CDC::FromHandle(dis->hDC), width, height))
        return;
    DrawFace(&memory.m_dc, width, height);
    ::BitBlt(dis->hDC, dis->rcItem.left, dis->rcItem.top, width, height, memory.m_dc.GetSafeHdc(), 0, 0, SRCCOPY);
    memory.End();
}

void CGroupButton::OnMouseMove(UINT flags, CPoint point) { CBmpButton::OnMouseMove(flags, point); }

LRESULT CGroupButton::OnMouseHover(WPARAM, LPARAM lParam)
{
    int x = LOWORD(lParam);
    int y = HIWORD(lParam);
    if (HitTest(x, y)) {
        // A selected button without a hover-selected face keeps its present state, so the selected
        // face does not flicker to another.
        if (!m_bSelected)
            m_nGroupState = GRPBTN_HOVER;
        else if (m_nGroupIDs[GRPBTN_HOVER_SELECTED])
            m_nGroupState = GRPBTN_HOVER_SELECTED;
    } else {
        m_nGroupState = GRPBTN_NORMAL;
    }
    Invalidate(FALSE);
    return 0;
}

LRESULT CGroupButton::OnMouseLeave(WPARAM, LPARAM)
{
    // Selection is not lost: m_bSelected is untouched, and the next DrawItem brings the selected
    // face back.
    m_nGroupState = GRPBTN_NORMAL;
    Invalidate(FALSE);
    return 0;
}

// Moves the selection before Default sends the click, so the parent's handler finds the group
// already updated. Outside the button, capture is released first so that the control does not take
// the release as a click.
void CGroupButton::OnLButtonUp(UINT, CPoint point)
{
    if (HitTest(point.x, point.y)) {
        // Shown pressed: the pressed face, or pushed and not yet repainted.
        bool pressed = m_nGroupState == GRPBTN_SELECTED || (GetState() & BST_PUSHED) != 0;
        // A button that was not added to a group still sends its click but selects nothing.
        if (pressed && m_pGroup) {
            m_pGroup->OnButtonClicked(this);
            Invalidate(FALSE);
        }
        Default();
    } else {
        ::ReleaseCapture();
        Default();
    }
}

// ---- CGroupCtrl -------------------------------------------------------------------------

void CGroupCtrl::AddButton(CGroupButton* button, UINT normal, UINT on, UINT focus, UINT disabled, UINT disabledOn,
                           UINT hover, UINT hoverOn, UINT mask)
{
    if (!button)
        return;
    // This order fixes the meaning of the group state indexes, and CaptionState's table has to
    // match it.
    const UINT ids[GRPBTN_STATES] = {normal, on, focus, disabled, disabledOn, hover, hoverOn};
    button->SetGroupBitmaps(ids);
    if (mask)
        button->SetMaskBitmap(mask);
    // The group stores only the pointer, so the button must live as long as the group uses it. The
    // count has to grow with the array, because it bounds the loops and index checks.
    m_buttons.Add(button);
    ++m_nCount;
    button->SetGroup(this);
}

CGroupButton* CGroupCtrl::GetButton(int index) const
{
    return index >= 0 && index < m_nCount ? m_buttons.GetAt(index) : nullptr;
}

// Selects from code and sends no command to the parent. An index out of range returns FALSE and
// leaves the selection alone.
BOOL CGroupCtrl::SelectButton(int index)
{
    if (index < 0 || index >= m_nCount)
        return FALSE;
    for (int i = 0; i < m_nCount; ++i) {
        m_buttons[i]->SetSelected(FALSE);
        if (m_buttons[i]->GetSafeHwnd())
            m_buttons[i]->Invalidate(FALSE);
    }
    m_buttons[index]->SetSelected(TRUE);
    m_nSelected = index;
    return TRUE;
}

// Asks the buttons themselves, so a selection made by a click is found as well; -1 means none is
// selected.
int CGroupCtrl::GetCheckedIndex() const
{
    for (int i = 0; i < m_nCount; ++i)
        if (m_buttons[i]->IsSelected())
            return i;
    return -1;
}

// Called from the button's release handler. The comparison clears the others and sets the clicked
// one in one pass, so clicking the selected button leaves it selected.
void CGroupCtrl::OnButtonClicked(CGroupButton* button)
{
    for (int i = 0; i < m_nCount; ++i) {
        m_buttons[i]->SetSelected(m_buttons[i] == button);
        if (m_buttons[i]->GetSafeHwnd())
            m_buttons[i]->Invalidate(FALSE);
    }
}

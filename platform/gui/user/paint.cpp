// Painting: update regions, BeginPaint/EndPaint, the DCs of windows, the non-client
// frame, scrolling and the composition of the desktop from the top-level surfaces.
#include <algorithm>

#include "platform/gui/user/user_internal.h"
#include "platform/kernel/thread.h"

namespace plat::gui::detail {

namespace {

// A null handle and a failed GetRgnBox both count as empty: ERROR is 0 and NULLREGION is 1, so the
// single comparison covers failure and a real but empty region.
bool RegionEmpty(HRGN rgn) {
    RECT box;
    return !rgn || GetRgnBox(rgn, &box) <= NULLREGION;
}

// CombineRgn needs an existing destination, hence the empty rectangle made first. The caller owns
// the copy and must delete it.
HRGN CopyRegion(HRGN rgn) {
    HRGN copy = CreateRectRgn(0, 0, 0, 0);
    CombineRgn(copy, rgn, nullptr, RGN_COPY);
    return copy;
}

// The window rectangle of `w` (and its window region) in its top-level surface.
HRGN WindowShapeInTop(const Window& w) {
    POINT org = WindowOriginInTop(w);
    HRGN rgn = CreateRectRgn(org.x, org.y, org.x + Width(w.rect), org.y + Height(w.rect));
    if (w.windowRgn) {
        // The window region is kept relative to the window's own corner, and OffsetRgn changes its
        // argument in place, so a copy is shifted and the stored region stays as it was.
        HRGN shape = CopyRegion(w.windowRgn);
        OffsetRgn(shape, org.x, org.y);
        CombineRgn(rgn, rgn, shape, RGN_AND);
        DeleteObject(shape);
    }
    return rgn;
}

// `client` and `rect` share one coordinate space, so their difference is the thickness of the
// frame. With the window at x 10 in the surface, rect.left 100 and client.left 103, the client
// area starts at x 13.
RECT ClientInTop(const Window& w) {
    POINT org = WindowOriginInTop(w);
    LONG x = org.x + (w.client.left - w.rect.left), y = org.y + (w.client.top - w.rect.top);
    return RECT{x, y, x + Width(w.client), y + Height(w.client)};
}

bool HasFrame(const Window& w) {
    RECT in;
    FrameSize(w.style, w.exStyle, &in, nullptr);
    return in.left || in.top || in.right || in.bottom;
}

// A COLORREF holds red in its low byte while surface pixels hold blue there, so the outer bytes
// swap and green stays: 0x00332211 becomes 0x00112233.
COLORREF ToPixel(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

}  // namespace

// Gives the part of `w` that can be drawn on, in coordinates of its top-level surface: the
// window's shape, cut to each ancestor's client area and shape, less the siblings in front and, if
// asked, the children. A hidden window gives an empty region, not null. The caller deletes the
// result, and the window lock must be held because the window tree is walked.
HRGN VisibleRegion(const Window& w, bool clientArea, bool clipChildren, bool clipSiblings) {
    HRGN rgn = WindowShapeInTop(w);
    if (clientArea) {
        RECT c = ClientInTop(w);
        HRGN cr = CreateRectRgnIndirect(&c);
        CombineRgn(rgn, rgn, cr, RGN_AND);
        DeleteObject(cr);
    }
    if (!IsReallyVisible(w)) {
        SetRectRgn(rgn, 0, 0, 0, 0);
        return rgn;
    }
    const Window* cur = &w;
    bool siblings = clipSiblings;
    // The walk ends at the top-level window. Each top-level window has a surface of its own, so
    // other top-level windows lying over it take nothing from the region; ComposeDesktop settles
    // that overlap.
    while (cur && !IsTopLevel(*cur) && cur->handle != S().desktop) {
        auto parent = Find(cur->parent);
        if (!parent) break;
        RECT pc = ClientInTop(*parent);
        HRGN pr = CreateRectRgnIndirect(&pc);
        CombineRgn(rgn, rgn, pr, RGN_AND);
        DeleteObject(pr);
        if (parent->windowRgn) {
            HRGN shape = WindowShapeInTop(*parent);
            CombineRgn(rgn, rgn, shape, RGN_AND);
            DeleteObject(shape);
        }
        if (siblings) {
            for (HWND s : parent->children) {
                // Children are listed front to back, so the siblings met before `cur` lie over it,
                // and those after it cover nothing of it.
                if (s == cur->handle) break;
                auto sw = Find(s);
                if (!sw || !(sw->style & WS_VISIBLE)) continue;
                HRGN shape = WindowShapeInTop(*sw);
                CombineRgn(rgn, rgn, shape, RGN_DIFF);
                DeleteObject(shape);
            }
        }
        cur = parent.get();
        // The caller's `clipSiblings` speaks only for `w` itself. From the next level up, each
        // ancestor's own WS_CLIPSIBLINGS decides whether the windows in front of it are cut out.
        siblings = (cur->style & WS_CLIPSIBLINGS) != 0;
    }
    if (clipChildren) {
        for (HWND c : w.children) {
            auto cw = Find(c);
            if (!cw || !(cw->style & WS_VISIBLE)) continue;
            HRGN shape = WindowShapeInTop(*cw);
            CombineRgn(rgn, rgn, shape, RGN_DIFF);
            DeleteObject(shape);
        }
    }
    return rgn;
}

// Adds to or takes from what `w` still has to paint, then does the same for its children.
// `clientRgn` is in client coordinates, null means the whole client area, and it stays the
// caller's. Nothing is painted or sent here, only the window's state changes, so callers hold the
// lock.
void InvalidateWindow(Window& w, HRGN clientRgn, UINT flags) {
    RECT client{0, 0, Width(w.client), Height(w.client)};
    HRGN rgn = clientRgn ? CopyRegion(clientRgn) : CreateRectRgnIndirect(&client);
    HRGN bound = CreateRectRgnIndirect(&client);
    CombineRgn(rgn, rgn, bound, RGN_AND);
    DeleteObject(bound);
    if (flags & RDW_INVALIDATE) {
        // A non-null updateRgn is what marks a window as needing paint, so an empty region must
        // not create one. Without this test, a child outside the invalid area would get a needless
        // WM_PAINT.
        if (!RegionEmpty(rgn)) {
            if (!w.updateRgn) w.updateRgn = CreateRectRgn(0, 0, 0, 0);
            CombineRgn(w.updateRgn, w.updateRgn, rgn, RGN_OR);
            if (flags & RDW_ERASE) w.erase = true;
        }
        // The frame is marked apart from the client region, since the frame can need drawing even
        // when no part of the client area is touched.
        if ((flags & RDW_FRAME) && HasFrame(w)) w.ncPaint = true;
        if (flags & RDW_INTERNALPAINT) w.internalPaint = true;
    } else if (flags & RDW_VALIDATE) {
        if (w.updateRgn) {
            if (clientRgn)
                CombineRgn(w.updateRgn, w.updateRgn, rgn, RGN_DIFF);
            else
                SetRectRgn(w.updateRgn, 0, 0, 0, 0);
            // When validation leaves nothing, the region is deleted and not kept empty, which
            // holds to the rule that non-null means pending.
            if (RegionEmpty(w.updateRgn)) {
                DeleteObject(w.updateRgn);
                w.updateRgn = nullptr;
            }
        }
        // With no area left to paint there is nothing to erase, so the erase request goes as well;
        // RDW_NOERASE drops it while the area stays pending.
        if (!w.updateRgn || (flags & RDW_NOERASE)) w.erase = false;
        if (flags & RDW_NOINTERNALPAINT) w.internalPaint = false;
        if (flags & RDW_NOFRAME) w.ncPaint = false;
    }
    // RDW_ALLCHILDREN wins over everything else. Without it, children are included unless
    // RDW_NOCHILDREN is given or the parent clips its children, in which case painting the parent
    // does not draw over them.
    bool children = (flags & RDW_ALLCHILDREN) || (!(flags & RDW_NOCHILDREN) && !(w.style & WS_CLIPCHILDREN));
    if (children) {
        for (HWND c : w.children) {
            auto cw = Find(c);
            if (!cw || !(cw->style & WS_VISIBLE)) continue;
            HRGN crgn = CopyRegion(rgn);
            // Child client coordinates from the parent's client coordinates.
            OffsetRgn(crgn, -cw->client.left, -cw->client.top);
            RECT inParent = cw->rect;
            // The test uses the child's whole window rectangle, so invalidating a parent area that
            // touches only the child's border still marks that frame for painting.
            bool touchesFrame = HasFrame(*cw) && RectInRegion(rgn, &inParent);
            UINT childFlags = flags;
            if (touchesFrame && (flags & RDW_INVALIDATE)) childFlags |= RDW_FRAME;
            InvalidateWindow(*cw, crgn, childFlags);
            DeleteObject(crgn);
        }
    }
    DeleteObject(rgn);
}

// Draws the border, caption, close box and inner edge of a window. All it needs is copied under
// the lock first and the drawing is done after the lock is let go, so a later change to the window
// does not affect the values in use here.
void DrawFrame(HWND hwnd) {
    RECT in;
    int caption = 0;
    DWORD style, exStyle;
    RECT wr;
    std::wstring text;
    bool active;
    {
        auto lock = Lock();
        auto w = Find(hwnd);
        if (!w) return;
        style = w->style;
        exStyle = w->exStyle;
        FrameSize(style, exStyle, &in, &caption);
        wr = RECT{0, 0, Width(w->rect), Height(w->rect)};
        text = w->text;
        active = S().active == hwnd;
    }
    if (!in.left && !in.top && !in.right && !in.bottom) return;
    HDC dc = GetWindowDC(hwnd);
    if (!dc) return;
    // The left inset counts the inner client edge too, 2 pixels or 1, so that is taken off to get
    // the outer border. An inset of 5 with WS_EX_CLIENTEDGE leaves 3: the raised edge takes 2
    // pixels and the loop below adds one line of button face.
    int border = in.left - ((exStyle & WS_EX_CLIENTEDGE) ? 2 : (exStyle & WS_EX_STATICEDGE) ? 1 : 0);
    if (border == 1) {
        FrameRect(dc, &wr, GetSysColorBrush(COLOR_WINDOWFRAME));
    } else if (border > 1) {
        RECT r = wr;
        // BF_ADJUST shrinks `r` past the two pixels just drawn, which is why the loop starts
        // counting at 2.
        DrawEdge(dc, &r, EDGE_RAISED, BF_RECT | BF_ADJUST);
        for (int i = 2; i < border; ++i) {
            FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
            InflateRect(&r, -1, -1);
        }
    }
    if (caption) {
        RECT cap{border, border, wr.right - border, border + caption};
        FillRect(dc, &cap, GetSysColorBrush(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
        HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        RECT textRect = cap;
        textRect.left += 4;
        if (style & WS_SYSMENU) {
            // The box is caption - 2 wide and caption - 4 high. For a caption of 18 ending at x
            // 200 with its top at y 3, it spans (182,5)-(198,19), and the cross is centred on
            // (190,12).
            RECT close{cap.right - caption, cap.top + 2, cap.right - 2, cap.bottom - 2};
            FillRect(dc, &close, GetSysColorBrush(COLOR_BTNFACE));
            DrawEdge(dc, &close, EDGE_RAISED, BF_RECT);
            HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNTEXT));
            HGDIOBJ oldPen = SelectObject(dc, pen);
            int cx = (close.left + close.right) / 2, cy = (close.top + close.bottom) / 2;
            MoveToEx(dc, cx - 3, cy - 3, nullptr);
            // LineTo leaves out its end point, so ending at +4 draws up to +3 and the cross is
            // symmetric about its centre.
            LineTo(dc, cx + 4, cy + 4);
            MoveToEx(dc, cx + 3, cy - 3, nullptr);
            LineTo(dc, cx - 4, cy + 4);
            // The old pen goes back first, because a pen still selected into a DC cannot be
            // deleted properly.
            SelectObject(dc, oldPen);
            DeleteObject(pen);
            textRect.right = close.left - 2;
        }
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &textRect,
                  DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX | DT_END_ELLIPSIS);
        SelectObject(dc, old);
    }
    if (exStyle & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE)) {
        RECT r{border, border + caption, wr.right - border, wr.bottom - border};
        DrawEdge(dc, &r, (exStyle & WS_EX_CLIENTEDGE) ? EDGE_SUNKEN : BDR_SUNKENOUTER, BF_RECT);
    }
    ReleaseDC(hwnd, dc);
}

}  // namespace plat::gui::detail

using namespace plat::gui::detail;
using plat::gui::Surface;

namespace {

void WakeOwner(HWND hwnd) { WakeThread(GetWindowThreadProcessId(hwnd, nullptr), QS_PAINT); }

// The common path of the invalidate, validate and update calls. It changes the paint state under
// the lock, wakes the owning thread, and for RDW_UPDATENOW or RDW_ERASENOW sends WM_PAINT before
// returning. A region takes precedence over a rectangle, and a null window means the desktop.
BOOL Redraw(HWND hwnd, const RECT* rect, HRGN region, UINT flags) {
    {
        auto lock = Lock();
        EnsureDesktop();
        if (!hwnd) hwnd = S().desktop;
        auto w = FindOrFail(hwnd);
        if (!w) return FALSE;
        if (flags & (RDW_INVALIDATE | RDW_VALIDATE)) {
            HRGN rgn = nullptr;
            if (region) {
                rgn = CopyRegion(region);
            } else if (rect) {
                rgn = CreateRectRgnIndirect(rect);
            }
            if (hwnd == S().desktop) {
                // The desktop has no update region of its own here: every top-level window is
                // marked whole, with frame and children, whatever rectangle or region was passed.
                for (HWND top : w->children)
                    if (auto tw = Find(top)) InvalidateWindow(*tw, nullptr, flags | RDW_FRAME | RDW_ALLCHILDREN);
            } else {
                InvalidateWindow(*w, rgn, flags);
            }
            if (rgn) DeleteObject(rgn);
        }
    }
    WakeOwner(hwnd);
    if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) {
        // Paint now, parents before children.
        std::vector<HWND> order;
        {
            auto lock = Lock();
            // The handles are gathered before anything is sent, since a window procedure may
            // change the tree. Children are pushed in reverse so they pop in list order: a parent
            // with children A and B gives parent, A, A's descendants, B.
            std::vector<HWND> stack{hwnd};
            while (!stack.empty()) {
                HWND h = stack.back();
                stack.pop_back();
                auto w = Find(h);
                if (!w) continue;
                order.push_back(h);
                if ((flags & RDW_ALLCHILDREN) || !(flags & RDW_NOCHILDREN))
                    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) stack.push_back(*it);
            }
        }
        for (HWND h : order) {
            bool need;
            {
                // Looked at afresh for each window, because painting an earlier one may have
                // destroyed, hidden or already painted this one.
                auto lock = Lock();
                auto w = Find(h);
                need = w && IsReallyVisible(*w) && (w->updateRgn || w->internalPaint || w->ncPaint);
            }
            if (need) SendW(h, WM_PAINT, 0, 0);
        }
    }
    return TRUE;
}

}  // namespace

// Takes over the pending paint state of the window and makes a DC clipped to it. The lock is held
// in two stretches, with WM_NCPAINT sent between them, so the window procedure runs unlocked.
HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT paint) {
    if (!paint) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    *paint = PAINTSTRUCT{};
    HRGN update;
    bool erase, nc;
    {
        auto lock = Lock();
        auto w = FindOrFail(hwnd);
        if (!w || hwnd == S().desktop) return nullptr;
        // The window's region passes to this function, which must delete it on each way out.
        // Whatever is invalidated from here on builds a new region and stays pending for the next
        // paint. With nothing pending, an empty region stands in and clips all drawing away.
        update = w->updateRgn ? w->updateRgn : CreateRectRgn(0, 0, 0, 0);
        w->updateRgn = nullptr;
        erase = w->erase;
        w->erase = false;
        w->internalPaint = false;
        nc = w->ncPaint;
        w->ncPaint = false;
    }
    // A wParam of 1 in place of a region handle means the whole frame is to be drawn.
    if (nc) SendW(hwnd, WM_NCPAINT, 1, 0);
    HDC dc = nullptr;
    {
        auto lock = Lock();
        // The WM_NCPAINT handler may have destroyed the window, so it is looked up again and the
        // earlier pointer is not reused.
        auto w = Find(hwnd);
        if (!w) {
            DeleteObject(update);
            return nullptr;
        }
        auto top = TopLevelOf(w);
        HRGN clip = VisibleRegion(*w, true, (w->style & WS_CLIPCHILDREN) != 0, (w->style & WS_CLIPSIBLINGS) != 0);
        RECT c = RECT{0, 0, Width(w->client), Height(w->client)};
        HRGN bound = CreateRectRgnIndirect(&c);
        // The client area may have shrunk since it was invalidated, so the region is cut to its
        // present size.
        CombineRgn(update, update, bound, RGN_AND);
        DeleteObject(bound);
        POINT org = WindowOriginInTop(*w);
        org.x += w->client.left - w->rect.left;
        org.y += w->client.top - w->rect.top;
        // `update` must stay in client coordinates because rcPaint is read from it below; only
        // this copy moves to surface coordinates to be joined with the clip.
        HRGN inTop = CopyRegion(update);
        OffsetRgn(inTop, org.x, org.y);
        CombineRgn(clip, clip, inTop, RGN_AND);
        DeleteObject(inTop);
        dc = CreateSurfaceDC(top->surface, org, clip);
        DeleteObject(clip);
        if (dc) S().dcs[dc] = hwnd;
        GetRgnBox(update, &paint->rcPaint);
    }
    DeleteObject(update);
    if (!dc) return nullptr;
    paint->hdc = dc;
    paint->fErase = TRUE;
    if (erase) paint->fErase = SendW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
    return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
    (void)hwnd;
    if (!paint || !paint->hdc) return FALSE;
    {
        auto lock = Lock();
        // Forgotten before the DC is deleted: once deleted, the handle value could be given out
        // again, and erasing it then would remove another DC's entry.
        S().dcs.erase(paint->hdc);
    }
    DeleteDC(paint->hdc);
    // What was painted goes on screen.
    PresenterWindowsChanged();
    return TRUE;
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    return Redraw(hwnd, rect, nullptr, RDW_INVALIDATE | (erase ? RDW_ERASE : 0));
}
BOOL InvalidateRgn(HWND hwnd, HRGN region, BOOL erase) {
    return Redraw(hwnd, nullptr, region, RDW_INVALIDATE | (erase ? RDW_ERASE : 0));
}
// Validation stops at the window itself, so its children keep whatever they still have to paint.
BOOL ValidateRect(HWND hwnd, const RECT* rect) { return Redraw(hwnd, rect, nullptr, RDW_VALIDATE | RDW_NOCHILDREN); }
BOOL ValidateRgn(HWND hwnd, HRGN region) { return Redraw(hwnd, nullptr, region, RDW_VALIDATE | RDW_NOCHILDREN); }
BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags) { return Redraw(hwnd, rect, region, flags); }
BOOL UpdateWindow(HWND hwnd) {
    // Redraw takes a null window as the desktop, so a bad handle has to be turned away here.
    if (!IsWindow(hwnd)) return plat::Fail(ERROR_INVALID_WINDOW_HANDLE);
    // Neither RDW_INVALIDATE nor RDW_VALIDATE is passed, so the pending areas stay as they are and
    // only windows with something pending get WM_PAINT.
    return Redraw(hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

// Reports the bounding box of the pending area in client coordinates, all zeros when there is
// none, and leaves that area pending. Only the erase request may be used up.
BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase) {
    bool any;
    bool needErase;
    {
        auto lock = Lock();
        auto w = FindOrFail(hwnd);
        if (!w) return FALSE;
        RECT box{};
        any = w->updateRgn != nullptr;
        if (any) GetRgnBox(w->updateRgn, &box);
        if (rect) *rect = box;
        needErase = erase && any && w->erase;
    }
    if (needErase) {
        HDC dc = GetDCEx(hwnd, nullptr, DCX_INTERSECTUPDATE);
        if (dc) {
            {
                auto lock = Lock();
                // Cleared before the message goes out, so a handler that asks for the update
                // rectangle again does not set off a second erase.
                if (auto w = Find(hwnd)) w->erase = false;
            }
            SendW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
            ReleaseDC(hwnd, dc);
        }
    }
    return any;
}

int GetUpdateRgn(HWND hwnd, HRGN region, BOOL erase) {
    int result;
    {
        auto lock = Lock();
        auto w = FindOrFail(hwnd);
        if (!w || !region) return ERROR;
        if (!w->updateRgn) {
            SetRectRgn(region, 0, 0, 0, 0);
            return NULLREGION;
        }
        result = CombineRgn(region, w->updateRgn, nullptr, RGN_COPY);
    }
    if (erase) GetUpdateRect(hwnd, nullptr, TRUE);
    return result;
}

// Makes a DC on the surface of the window's top-level window, with its origin at the client
// corner, or at the window corner for DCX_WINDOW. The DC is recorded in S().dcs, which ReleaseDC
// and WindowFromDC rely on. A null window or the desktop gets a screen DC.
HDC GetDCEx(HWND hwnd, HRGN clipArg, DWORD flags) {
    {
        auto lock = Lock();
        EnsureDesktop();
        if (!hwnd || hwnd == S().desktop) {
            lock.unlock();
            HDC dc = plat::gui::CreateScreenDC();
            auto relock = Lock();
            if (dc) S().dcs[dc] = S().desktop;
            return dc;
        }
    }
    auto lock = Lock();
    auto w = FindOrFail(hwnd);
    if (!w) return nullptr;
    auto top = TopLevelOf(w);
    bool window = (flags & DCX_WINDOW) != 0;
    bool clipChildren = (flags & DCX_CLIPCHILDREN) || (w->style & WS_CLIPCHILDREN);
    bool clipSiblings = (flags & DCX_CLIPSIBLINGS) || (w->style & WS_CLIPSIBLINGS);
    HRGN clip = VisibleRegion(*w, !window, clipChildren, clipSiblings);
    POINT org = WindowOriginInTop(*w);
    if (!window) {
        org.x += w->client.left - w->rect.left;
        org.y += w->client.top - w->rect.top;
    }
    // `clipArg` is read relative to the DC's origin and has no effect without one of the two
    // flags; if both are set, intersection wins.
    if (clipArg && (flags & (DCX_INTERSECTRGN | DCX_EXCLUDERGN))) {
        HRGN extra = CopyRegion(clipArg);
        OffsetRgn(extra, org.x, org.y);
        CombineRgn(clip, clip, extra, (flags & DCX_INTERSECTRGN) ? RGN_AND : RGN_DIFF);
        DeleteObject(extra);
    }
    if ((flags & DCX_INTERSECTUPDATE) && !window) {
        // No update region means nothing is pending, so an empty region is used and the DC can
        // draw nowhere.
        HRGN upd = w->updateRgn ? CopyRegion(w->updateRgn) : CreateRectRgn(0, 0, 0, 0);
        OffsetRgn(upd, org.x, org.y);
        CombineRgn(clip, clip, upd, RGN_AND);
        DeleteObject(upd);
    }
    HDC dc = CreateSurfaceDC(top->surface, org, clip);
    DeleteObject(clip);
    if (dc) S().dcs[dc] = hwnd;
    return dc;
}

HDC GetDC(HWND hwnd) { return GetDCEx(hwnd, nullptr, 0); }
HDC GetWindowDC(HWND hwnd) { return GetDCEx(hwnd, nullptr, DCX_WINDOW); }

int ReleaseDC(HWND hwnd, HDC dc) {
    (void)hwnd;
    {
        auto lock = Lock();
        auto it = S().dcs.find(dc);
        // A DC that is not recorded, such as one released already, returns 0 and is not deleted.
        if (it == S().dcs.end()) return 0;
        S().dcs.erase(it);
    }
    DeleteDC(dc);
    PresenterWindowsChanged();
    return 1;
}

HWND WindowFromDC(HDC dc) {
    auto lock = Lock();
    auto it = S().dcs.find(dc);
    return it == S().dcs.end() ? nullptr : it->second;
}

// Moves pixels directly in the top-level surface, works out the strip left uncovered, invalidates
// it if asked, and moves the child windows last, once the lock is released.
int ScrollWindowEx(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clipRect, HRGN update,
                   LPRECT updateRect, UINT flags) {
    std::vector<HWND> moveChildren;
    {
        auto lock = Lock();
        auto w = FindOrFail(hwnd);
        if (!w) return ERROR;
        auto top = TopLevelOf(w);
        RECT client{0, 0, Width(w->client), Height(w->client)};
        RECT area = scroll ? *scroll : client;
        IntersectRect(&area, &area, &client);
        if (clipRect) IntersectRect(&area, &area, clipRect);
        // Move the pixels that stay visible.
        RECT ct = ClientInTop(*w);
        auto& surf = *top->surface;
        RECT src = area;
        OffsetRect(&src, ct.left, ct.top);
        RECT dst = src;
        OffsetRect(&dst, dx, dy);
        RECT inter;
        RECT bounds = src;
        RECT surfRect{0, 0, surf.width, surf.height};
        IntersectRect(&bounds, &bounds, &surfRect);
        // The target is cut to the source area, so moved pixels do not spill outside it. For an
        // area of rows 0 to 100 and dy -20, the target is -20 to 80 and rows 0 to 80 are written,
        // row 0 taking what was in row 20.
        if (IntersectRect(&inter, &dst, &bounds)) {
            // Source and target usually overlap, so reading goes through a copy; otherwise pixels
            // already overwritten could be read as source.
            std::vector<uint32_t> copy = surf.pixels;
            for (LONG y = inter.top; y < inter.bottom; ++y)
                for (LONG x = inter.left; x < inter.right; ++x) {
                    LONG sx = x - dx, sy = y - dy;
                    if (sx < 0 || sy < 0 || sx >= surf.width || sy >= surf.height) continue;
                    surf.pixels[static_cast<size_t>(y) * surf.width + x] = copy[static_cast<size_t>(sy) * surf.width + sx];
                }
        }
        // The uncovered part.
        HRGN exposed = CreateRectRgnIndirect(&area);
        RECT moved = area;
        OffsetRect(&moved, dx, dy);
        HRGN movedRgn = CreateRectRgnIndirect(&moved);
        // What the moved area no longer covers: in the example above, rows 80 to 100.
        CombineRgn(exposed, exposed, movedRgn, RGN_DIFF);
        DeleteObject(movedRgn);
        if (update) CombineRgn(update, exposed, nullptr, RGN_COPY);
        if (updateRect) GetRgnBox(exposed, updateRect);
        if (flags & SW_INVALIDATE)
            InvalidateWindow(*w, exposed, RDW_INVALIDATE | ((flags & SW_ERASE) ? RDW_ERASE : 0) | RDW_ALLCHILDREN);
        DeleteObject(exposed);
        if (flags & SW_SCROLLCHILDREN) moveChildren = w->children;
    }
    for (HWND c : moveChildren) {
        RECT r;
        {
            // The lock is held only to read the position, and a child destroyed in the meantime is
            // skipped. The rectangle is in the parent's client coordinates, as SetWindowPos takes
            // it for a child.
            auto lock = Lock();
            auto cw = Find(c);
            if (!cw) continue;
            r = cw->rect;
        }
        SetWindowPos(c, nullptr, r.left + dx, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    WakeOwner(hwnd);
    PresenterWindowsChanged();
    return SIMPLEREGION;
}

BOOL ScrollWindow(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip) {
    // Child windows move along only when the whole client area scrolls; with a `scroll` rectangle
    // they stay where they are.
    return ScrollWindowEx(hwnd, dx, dy, scroll, clip, nullptr, nullptr,
                          SW_INVALIDATE | SW_ERASE | (scroll ? 0 : SW_SCROLLCHILDREN)) != ERROR;
}

BOOL LockWindowUpdate(HWND) { return TRUE; }

// Copies what the surface already holds and sends the window no message, so areas still waiting
// for paint appear as they last were. The shared pointer keeps the surface alive after the lock is
// released.
BOOL PrintWindow(HWND hwnd, HDC dc, UINT flags) {
    std::shared_ptr<Surface> surface;
    POINT org;
    SIZE size;
    {
        auto lock = Lock();
        auto w = FindOrFail(hwnd);
        if (!w || !dc) return FALSE;
        surface = TopLevelOf(w)->surface;
        org = WindowOriginInTop(*w);
        size = SIZE{Width(w->rect), Height(w->rect)};
        if (flags & 1) {  // PW_CLIENTONLY
            org.x += w->client.left - w->rect.left;
            org.y += w->client.top - w->rect.top;
            size = SIZE{Width(w->client), Height(w->client)};
        }
    }
    HDC src = plat::gui::CreateSurfaceDC(surface, org, nullptr);
    if (!src) return FALSE;
    BOOL ok = BitBlt(dc, 0, 0, size.cx, size.cy, src, 0, 0, SRCCOPY);
    DeleteDC(src);
    return ok;
}

// ---- The desktop -------------------------------------------------------------------------

namespace plat::gui {

void SetDesktopSize(int width, int height) {
    // A size that is not positive is ignored and the current desktop stays.
    if (width <= 0 || height <= 0) return;
    {
        auto lock = Lock();
        auto& s = S();
        s.desktopSize = SIZE{width, height};
        EnsureDesktop();
        if (auto d = Find(s.desktop)) d->rect = d->client = RECT{0, 0, width, height};
    }
    auto surface = std::make_shared<Surface>();
    surface->width = width;
    surface->height = height;
    surface->pixels.assign(static_cast<size_t>(width) * height, 0);
    SetDesktopSurface(surface);
}

SIZE GetDesktopSize() {
    auto lock = Lock();
    return S().desktopSize;
}

std::shared_ptr<Surface> WindowSurface(HWND topLevel) {
    auto lock = Lock();
    auto w = Find(topLevel);
    // Only top-level windows have a surface to hand out here; a child or unknown handle gives
    // null.
    return w && IsTopLevel(*w) ? w->surface : nullptr;
}

// Redraws the whole desktop surface from the background up and returns that shared surface itself,
// not a copy, so the next call overwrites what an earlier caller holds.
std::shared_ptr<Surface> ComposeDesktop() {
    SIZE size = GetDesktopSize();
    auto desk = GetDesktopSurface();
    // The loops below index by the desktop surface's own size, so a missing surface or one of
    // another size is replaced first.
    if (!desk || desk->width != size.cx || desk->height != size.cy) {
        SetDesktopSize(size.cx, size.cy);
        desk = GetDesktopSurface();
    }
    if (!desk) return nullptr;
    uint32_t background = ToPixel(GetSysColor(COLOR_BACKGROUND));
    std::fill(desk->pixels.begin(), desk->pixels.end(), background);
    auto lock = Lock();
    EnsureDesktop();
    auto& tops = Find(S().desktop)->children;
    // The list runs front to back, so walking it in reverse lets windows nearer the front
    // overwrite those behind.
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
        auto w = Find(*it);
        if (!w || !(w->style & WS_VISIBLE) || (w->style & WS_MINIMIZE) || w->messageOnly || !w->surface) continue;
        const Surface& src = *w->surface;
        bool key = (w->exStyle & WS_EX_LAYERED) && (w->layerFlags & LWA_COLORKEY);
        // An alpha of 255 is fully opaque, so it counts as no blending and the window can take the
        // quicker plain path.
        bool alpha = (w->exStyle & WS_EX_LAYERED) && (w->layerFlags & LWA_ALPHA) && w->layerAlpha != 255;
        uint32_t keyPixel = ToPixel(w->layerKey);
        uint32_t a = w->layerAlpha;
        // The window's columns and rows that fall on the desktop.
        const int x0 = std::max(0, -static_cast<int>(w->rect.left));
        // A 200 wide window at left -30 on an 800 wide desktop copies columns 30 to 200; at left
        // 700 it copies 0 to 100. The surface's own width is a limit too, which keeps reads inside
        // its pixels.
        const int x1 = std::min(src.width, desk->width - static_cast<int>(w->rect.left));
        const int y0 = std::max(0, -static_cast<int>(w->rect.top));
        const int y1 = std::min(src.height, desk->height - static_cast<int>(w->rect.top));
        if (x0 >= x1 || y0 >= y1) continue;
        if (!w->windowRgn && !key && !alpha) {
            // A plain window: its visible rows go over as they are.
            for (int y = y0; y < y1; ++y) {
                const uint32_t* s = &src.pixels[static_cast<size_t>(y) * src.width];
                uint32_t* d = &desk->pixels[static_cast<size_t>(w->rect.top + y) * desk->width];
                const int left = w->rect.left;
                for (int x = x0; x < x1; ++x) d[left + x] = s[x] & 0x00FFFFFF;
            }
            continue;
        }
        for (int y = y0; y < y1; ++y) {
            int dy = w->rect.top + y;
            for (int x = x0; x < x1; ++x) {
                int dx = w->rect.left + x;
                // The window region is relative to the window's corner, so it is tested with x and
                // y, not the desktop position.
                if (w->windowRgn && !PtInRegion(w->windowRgn, x, y)) continue;
                uint32_t p = src.pixels[static_cast<size_t>(y) * src.width + x] & 0x00FFFFFF;
                // The key is compared before blending and with the top byte already masked off,
                // since ToPixel leaves that byte zero.
                if (key && p == keyPixel) continue;
                uint32_t& d = desk->pixels[static_cast<size_t>(dy) * desk->width + dx];
                if (alpha) {
                    // Each channel is weighted by alpha and by its remainder to 255: with alpha
                    // 128, 200 over 100 gives (25600 + 12700) / 255 = 150.
                    uint32_t r = (((p >> 16) & 0xFF) * a + ((d >> 16) & 0xFF) * (255 - a)) / 255;
                    uint32_t g = (((p >> 8) & 0xFF) * a + ((d >> 8) & 0xFF) * (255 - a)) / 255;
                    uint32_t b = ((p & 0xFF) * a + (d & 0xFF) * (255 - a)) / 255;
                    p = (r << 16) | (g << 8) | b;
                }
                d = p;
            }
        }
    }
    return desk;
}

}  // namespace plat::gui

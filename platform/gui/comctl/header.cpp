// The header control: column captions in a row, with widths dragged at the dividers,
// clickable items (HDS_BUTTONS), an order array and sort arrows.
#include <algorithm>
#include <vector>

#include "platform/gui/comctl/comctl_internal.h"

namespace plat::gui::comctl {
namespace {

// Implements the header control as a list of items plus a separate display order, so captions can
// move without changing their indexes. HeaderProc keeps both in step while it serves the HDM
// messages, and painting and hit testing walk the order and add up widths from the left edge. A
// mouse press starts either a divider drag or an item press, which may become a move of the item.
// Mouse capture holds the gesture together until the button is released, and losing it cancels the
// gesture. The parent hears of changes through notifications and can refuse several of them by
// answering nonzero.
struct HItem {
    std::wstring text;
    int width = 0;
    int fmt = HDF_LEFT | HDF_STRING;
    LPARAM lParam = 0;
    int image = -1;
};

struct HeaderData {
    std::vector<HItem> items;
    // Holds each index from 0 to items.size() - 1 exactly once. Painting and hit testing index
    // items through it unchecked, so any change to items must adjust it as well.
    std::vector<int> order;  // display position -> item index
    HIMAGELIST images = nullptr;
    HFONT font = nullptr;
    int tracking = -1;       // item whose right divider is dragged
    int trackStartX = 0, trackStartWidth = 0;
    // Item held down by the mouse, or -1. A press sets either this or tracking, not both.
    int pressed = -1;
    POINT pressPt{};
    bool dragging = false;  // an item dragged to a new place (HDS_DRAGDROP)
};

// Pixels on each side of a divider that still count as on it, which makes a grab zone 7 pixels
// wide.
constexpr int kDividerSlop = 3;

// The left edge is the sum of the widths displayed before the item. With widths 50, 80, 30 and
// order 2, 0, 1, item 0 spans 30 to 80. An index that is not in the order gives an empty
// rectangle.
RECT ItemRect(HWND h, const HeaderData& d, int index) {
    RECT client;
    GetClientRect(h, &client);
    int x = 0;
    for (int pos : d.order) {
        const HItem& it = d.items[static_cast<size_t>(pos)];
        if (pos == index) return RECT{x, 0, x + it.width, client.bottom};
        x += it.width;
    }
    return RECT{0, 0, 0, 0};
}

// Item under the point, and whether the point is on its right divider.
int HitTest(HWND h, const HeaderData& d, POINT pt, UINT* flags) {
    RECT client;
    GetClientRect(h, &client);
    if (flags) *flags = 0;
    if (pt.y < 0 || pt.y >= client.bottom) {
        if (flags) *flags = pt.y < 0 ? HHT_ABOVE : HHT_BELOW;
        return -1;
    }
    int x = 0;
    // Dividers are tested before item bodies because their zone reaches into the neighbour. With
    // widths 100 and 50, x = 102 lies in the second item but grabs the divider of the first. Where
    // zones overlap, the one displayed first wins.
    for (int pos : d.order) {
        int right = x + d.items[static_cast<size_t>(pos)].width;
        if (pt.x >= right - kDividerSlop && pt.x <= right + kDividerSlop) {
            if (flags) *flags = HHT_ONDIVIDER;
            return pos;
        }
        x = right;
    }
    x = 0;
    for (int pos : d.order) {
        int right = x + d.items[static_cast<size_t>(pos)].width;
        if (pt.x >= x && pt.x < right) {
            if (flags) *flags = HHT_ONHEADER;
            return pos;
        }
        x = right;
    }
    // Only points left of the first item or right of the last get here.
    if (flags) *flags = pt.x < 0 ? HHT_TOLEFT : HHT_NOWHERE;
    return -1;
}

// Writes only the fields the mask asks for. The display position is not part of an item, so
// HDM_GETITEMW adds HDI_ORDER itself.
void FillItem(const HItem& it, HDITEMW* out) {
    if (out->mask & HDI_WIDTH) out->cxy = it.width;
    if (out->mask & HDI_TEXT) CopyText(it.text, out->pszText, out->cchTextMax);
    if (out->mask & HDI_FORMAT) out->fmt = it.fmt;
    if (out->mask & HDI_LPARAM) out->lParam = it.lParam;
    if (out->mask & HDI_IMAGE) out->iImage = it.image;
}

void ApplyItem(HItem& it, const HDITEMW* in) {
    if (in->mask & HDI_WIDTH) it.width = std::max(0, in->cxy);
    // LPSTR_TEXTCALLBACKW is a marker value and not a string, so it must not be read as one.
    if ((in->mask & HDI_TEXT) && in->pszText && in->pszText != LPSTR_TEXTCALLBACKW) it.text = in->pszText;
    if (in->mask & HDI_FORMAT) it.fmt = in->fmt;
    if (in->mask & HDI_LPARAM) it.lParam = in->lParam;
    if (in->mask & HDI_IMAGE) it.image = in->iImage;
}

// Returns the parent's answer. For the changing, begin and end-drag codes callers treat nonzero as
// a refusal, and for the codes that report something already done they ignore it.
LRESULT NotifyHeader(HWND h, UINT code, int item, HDITEMW* pitem, int button = 0) {
    NMHEADERW nm{};
    nm.iItem = item;
    nm.iButton = button;
    nm.pitem = pitem;
    return Notify(h, code, &nm.hdr);
}

// Changes a width through HDN_ITEMCHANGING/HDN_ITEMCHANGED.
void ChangeWidth(HWND h, HeaderData& d, int item, int width) {
    HDITEMW hi{};
    hi.mask = HDI_WIDTH;
    hi.cxy = std::max(0, width);
    if (NotifyHeader(h, HDN_ITEMCHANGINGW, item, &hi)) return;
    // Takes the width from hi, not from the argument, so an adjustment the parent made during
    // HDN_ITEMCHANGING takes effect.
    d.items[static_cast<size_t>(item)].width = hi.cxy;
    InvalidateRect(h, nullptr, TRUE);
    NotifyHeader(h, HDN_ITEMCHANGEDW, item, &hi);
}

void Paint(HWND h, HeaderData& d, HDC dc) {
    RECT client;
    GetClientRect(h, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    HGDIOBJ oldFont = SelectObject(dc, d.font ? d.font : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    int x = 0;
    for (int pos : d.order) {
        const HItem& it = d.items[static_cast<size_t>(pos)];
        RECT rc{x, 0, x + it.width, client.bottom};
        x = rc.right;
        // A zero-width item is hidden. Its x has already been passed on, so the items after it
        // stay where HitTest expects them.
        if (it.width <= 0) continue;
        detail::Draw3dRect(dc, rc, pos == d.pressed);
        RECT tr{rc.left + 6, rc.top, rc.right - 6, rc.bottom};
        if (it.image >= 0 && d.images && (it.fmt & HDF_IMAGE)) {
            int cx = 0, cy = 0;
            ImageList_GetIconSize(d.images, &cx, &cy);
            ImageList_Draw(d.images, it.image, dc, tr.left, (rc.bottom - cy) / 2, ILD_TRANSPARENT);
            // The text starts after the icon and a 3 pixel gap.
            tr.left += cx + 3;
        }
        bool arrow = (it.fmt & (HDF_SORTUP | HDF_SORTDOWN)) != 0;
        // Keeps room for the sort arrow so long text is cut short before it. For an item ending at
        // 100 the text stops at 82 and the triangle spans 86 to 93.
        if (arrow) tr.right -= 12;
        UINT align = (it.fmt & HDF_JUSTIFYMASK) == HDF_RIGHT ? DT_RIGHT
                     : (it.fmt & HDF_JUSTIFYMASK) == HDF_CENTER ? DT_CENTER : DT_LEFT;
        DrawCellText(dc, it.text, tr, align);
        if (arrow) {
            // A small triangle: up for ascending, down for descending.
            int ax = tr.right + 4, ay = (rc.bottom - 4) / 2;
            POINT pts[3];
            if (it.fmt & HDF_SORTUP) {
                pts[0] = {ax, ay + 4}; pts[1] = {ax + 7, ay + 4}; pts[2] = {ax + 3, ay};
            } else {
                pts[0] = {ax, ay}; pts[1] = {ax + 7, ay}; pts[2] = {ax + 3, ay + 4};
            }
            HBRUSH b = CreateSolidBrush(GetSysColor(COLOR_BTNSHADOW));
            HGDIOBJ ob = SelectObject(dc, b);
            HGDIOBJ op = SelectObject(dc, GetStockObject(NULL_PEN));
            Polygon(dc, pts, 3);
            SelectObject(dc, ob);
            SelectObject(dc, op);
            DeleteObject(b);
        }
    }
    SelectObject(dc, oldFont);
}

}  // namespace

LRESULT HeaderProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    // StateLifetime sees each message first and can end its handling here. The null check below
    // covers messages that arrive while the window has no state.
    if (StateLifetime<HeaderData>(h, message, result)) return result;
    auto* d = StateOf<HeaderData>(h);
    if (!d) return DefWindowProcW(h, message, wParam, lParam);
    // The count before this message changes anything. The insert and delete branches rely on it
    // being the old one.
    const int n = static_cast<int>(d->items.size());
    switch (message) {
        case HDM_GETITEMCOUNT: return n;
        case HDM_INSERTITEMW: {
            auto* in = reinterpret_cast<const HDITEMW*>(lParam);
            if (!in) return -1;
            // An index past the end appends.
            int at = std::clamp(static_cast<int>(wParam), 0, n);
            HItem it;
            ApplyItem(it, in);
            d->items.insert(d->items.begin() + at, it);
            // Entries at or above the new index move up by one before the new item joins.
            // Inserting at 1 into order 1, 0 gives 2, 0 and then, with no HDI_ORDER, 2, 1, 0.
            for (int& o : d->order)
                if (o >= at) ++o;
            int pos = (in->mask & HDI_ORDER) ? std::clamp(in->iOrder, 0, n) : at;
            d->order.insert(d->order.begin() + std::min<int>(pos, static_cast<int>(d->order.size())), at);
            InvalidateRect(h, nullptr, TRUE);
            return at;
        }
        case HDM_DELETEITEM: {
            int i = static_cast<int>(wParam);
            if (i < 0 || i >= n) return FALSE;
            d->items.erase(d->items.begin() + i);
            // The entry has to be found and removed while the old numbering still holds. Deleting
            // item 1 from order 2, 1, 0 leaves 2, 0, which the loop then closes up to 1, 0.
            d->order.erase(std::find(d->order.begin(), d->order.end(), i));
            for (int& o : d->order)
                if (o > i) --o;
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
        case HDM_GETITEMW: {
            int i = static_cast<int>(wParam);
            auto* out = reinterpret_cast<HDITEMW*>(lParam);
            if (i < 0 || i >= n || !out) return FALSE;
            FillItem(d->items[static_cast<size_t>(i)], out);
            if (out->mask & HDI_ORDER)
                out->iOrder = static_cast<int>(std::find(d->order.begin(), d->order.end(), i) - d->order.begin());
            return TRUE;
        }
        case HDM_SETITEMW: {
            int i = static_cast<int>(wParam);
            auto* in = reinterpret_cast<const HDITEMW*>(lParam);
            if (i < 0 || i >= n || !in) return FALSE;
            // The parent is shown a copy, so it cannot write into the fields of the sender's
            // structure.
            HDITEMW copy = *in;
            if (NotifyHeader(h, HDN_ITEMCHANGINGW, i, &copy)) return FALSE;
            ApplyItem(d->items[static_cast<size_t>(i)], in);
            if (in->mask & HDI_ORDER) {
                d->order.erase(std::find(d->order.begin(), d->order.end(), i));
                // With the item's entry taken out, n - 1 places remain, so n - 1 as the position
                // means the very end.
                d->order.insert(d->order.begin() + std::clamp(in->iOrder, 0, n - 1), i);
            }
            InvalidateRect(h, nullptr, TRUE);
            NotifyHeader(h, HDN_ITEMCHANGEDW, i, &copy);
            return TRUE;
        }
        // Only calculates: it fills in where the header should go and takes its height off the top
        // of the caller's rectangle. The caller moves the window. A hidden header gets height 0
        // and leaves the rectangle unchanged.
        case HDM_LAYOUT: {
            auto* layout = reinterpret_cast<HDLAYOUT*>(lParam);
            if (!layout || !layout->prc || !layout->pwpos) return FALSE;
            int height = (Style(h) & HDS_HIDDEN) ? 0 : FontHeight(d->font) + 8;
            RECT* rc = layout->prc;
            *layout->pwpos = WINDOWPOS{h, nullptr, rc->left, rc->top, rc->right - rc->left, height, 0};
            rc->top += height;
            return TRUE;
        }
        case HDM_HITTEST: {
            auto* info = reinterpret_cast<HDHITTESTINFO*>(lParam);
            if (!info) return -1;
            info->iItem = HitTest(h, *d, info->pt, &info->flags);
            return info->iItem;
        }
        case HDM_GETITEMRECT: {
            int i = static_cast<int>(wParam);
            if (i < 0 || i >= n || !lParam) return FALSE;
            *reinterpret_cast<RECT*>(lParam) = ItemRect(h, *d, i);
            return TRUE;
        }
        case HDM_SETIMAGELIST: {
            // The previous list is handed back to the sender and is not destroyed here.
            HIMAGELIST old = d->images;
            d->images = reinterpret_cast<HIMAGELIST>(lParam);
            return reinterpret_cast<LRESULT>(old);
        }
        case HDM_GETIMAGELIST: return reinterpret_cast<LRESULT>(d->images);
        case HDM_ORDERTOINDEX: {
            int pos = static_cast<int>(wParam);
            // A position out of range is returned unchanged.
            return pos >= 0 && pos < n ? d->order[static_cast<size_t>(pos)] : pos;
        }
        case HDM_GETORDERARRAY: {
            // wParam is the number of entries the caller's array can hold, and fewer than n would
            // overrun it.
            if (static_cast<int>(wParam) < n || !lParam) return FALSE;
            std::copy(d->order.begin(), d->order.end(), reinterpret_cast<int*>(lParam));
            return TRUE;
        }
        case HDM_SETORDERARRAY: {
            auto* arr = reinterpret_cast<const int*>(lParam);
            if (static_cast<int>(wParam) != n || !arr) return FALSE;
            std::vector<int> order(arr, arr + n), sorted = order;
            // Accepts only a true permutation: sorted, the values must read 0, 1, 2 and so on. An
            // array such as 0, 0, 2 is refused and the old order stays.
            std::sort(sorted.begin(), sorted.end());
            for (int i = 0; i < n; ++i)
                if (sorted[static_cast<size_t>(i)] != i) return FALSE;
            d->order = order;
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
        case WM_SETFONT:
            d->font = reinterpret_cast<HFONT>(wParam);
            if (lParam) InvalidateRect(h, nullptr, TRUE);
            return 0;
        case WM_GETFONT: return reinterpret_cast<LRESULT>(d->font);
        // Reports the background as erased because Paint fills the whole client area, which avoids
        // a flicker between the two.
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: return PaintWith(h, [&](HDC dc) { Paint(h, *d, dc); });
        case WM_SETCURSOR: {
            POINT pt;
            // WM_SETCURSOR carries no coordinates, so the pointer position is fetched and
            // converted to client coordinates for HitTest.
            GetCursorPos(&pt);
            ScreenToClient(h, &pt);
            UINT flags = 0;
            HitTest(h, *d, pt, &flags);
            SetCursor(LoadCursorW(nullptr, (flags & HHT_ONDIVIDER) ? IDC_SIZEWE : IDC_ARROW));
            return TRUE;
        }
        case WM_LBUTTONDOWN: {
            POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            UINT flags = 0;
            int i = HitTest(h, *d, pt, &flags);
            if (i < 0) return 0;
            if (flags & HHT_ONDIVIDER) {
                HDITEMW hi{};
                hi.mask = HDI_WIDTH;
                hi.cxy = d->items[static_cast<size_t>(i)].width;
                // The parent can refuse the drag, for instance to keep a column fixed. Nothing has
                // been stored or captured yet at this point.
                if (NotifyHeader(h, HDN_BEGINTRACKW, i, &hi)) return 0;
                d->tracking = i;
                d->trackStartX = pt.x;
                d->trackStartWidth = hi.cxy;
            } else if (Style(h) & (HDS_BUTTONS | HDS_DRAGDROP)) {
                d->pressed = i;
                d->pressPt = pt;
                d->dragging = false;
                InvalidateRect(h, nullptr, TRUE);
            }
            // Capture brings the moves and the release here even when the pointer leaves the
            // header.
            SetCapture(h);
            return 0;
        }
        case WM_MOUSEMOVE:
            if (d->tracking >= 0) {
                // Measured from the start of the drag and not from the last move, so rounding or
                // clamping cannot build up. A width of 100 grabbed at x = 100 becomes 130 at x =
                // 130, and 0 at x = -50.
                int w = std::max(0, d->trackStartWidth + GET_X_LPARAM(lParam) - d->trackStartX);
                HDITEMW hi{};
                hi.mask = HDI_WIDTH;
                hi.cxy = w;
                // The column follows the pointer only with HDS_FULLDRAG. Otherwise the parent just
                // hears HDN_TRACK and the width changes on release.
                if (!NotifyHeader(h, HDN_TRACKW, d->tracking, &hi) && (Style(h) & HDS_FULLDRAG))
                    ChangeWidth(h, *d, d->tracking, w);
            } else if (d->pressed >= 0 && !d->dragging && (Style(h) & HDS_DRAGDROP) &&
                       std::abs(GET_X_LPARAM(lParam) - d->pressPt.x) > GetSystemMetrics(SM_CXDRAG)) {
                // Dragging starts unless the parent refuses it.
                d->dragging = !NotifyHeader(h, HDN_BEGINDRAG, d->pressed, nullptr);
            }
            return 0;
        case WM_LBUTTONUP: {
            // Releasing the capture resets the tracking state: take it first.
            int tracking = d->tracking, pressed = d->pressed;
            bool dragging = d->dragging;
            // Cleared for the duration of ReleaseCapture, so that the WM_CAPTURECHANGED it sends
            // finds no pressed item and does not repaint.
            d->tracking = d->pressed = -1;
            if (GetCapture() == h) ReleaseCapture();
            d->tracking = tracking;
            d->pressed = pressed;
            d->dragging = dragging;
            POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            if (d->tracking >= 0) {
                int i = d->tracking;
                d->tracking = -1;
                int w = std::max(0, d->trackStartWidth + pt.x - d->trackStartX);
                HDITEMW hi{};
                hi.mask = HDI_WIDTH;
                hi.cxy = w;
                NotifyHeader(h, HDN_ENDTRACKW, i, &hi);
                // The end of tracking is only announced. The parent's chance to refuse the final
                // width is the HDN_ITEMCHANGING sent by ChangeWidth.
                ChangeWidth(h, *d, i, w);
            } else if (d->pressed >= 0 && d->dragging) {
                // The item moves to the place under the pointer; the parent may refuse.
                int i = d->pressed;
                d->pressed = -1;
                d->dragging = false;
                RECT client;
                GetClientRect(h, &client);
                int to = 0, x = 0;
                for (size_t k = 0; k < d->order.size(); ++k) {
                    int w = d->items[static_cast<size_t>(d->order[k])].width;
                    // Counts the items whose middle the pointer has passed, which gives the gap to
                    // drop into. With three items of width 100, x = 160 passes the middles at 50
                    // and 150, so the gap is 2.
                    if (pt.x >= x + w / 2) to = static_cast<int>(k) + 1;
                    x += w;
                }
                auto from = std::find(d->order.begin(), d->order.end(), i) - d->order.begin();
                // The gap was counted with the dragged item still in place. Taking it out shifts
                // later places down by one, so item 0 dropped in gap 2 ends up at position 1,
                // giving order 1, 0, 2.
                if (to > from) --to;
                HDITEMW hi{};
                hi.mask = HDI_ORDER;
                hi.iOrder = std::clamp(to, 0, static_cast<int>(d->order.size()) - 1);
                if (!NotifyHeader(h, HDN_ENDDRAG, i, &hi)) {
                    d->order.erase(d->order.begin() + from);
                    d->order.insert(d->order.begin() + hi.iOrder, i);
                    NotifyHeader(h, HDN_ITEMCHANGEDW, i, &hi);
                }
                InvalidateRect(h, nullptr, TRUE);
            } else if (d->pressed >= 0) {
                int i = d->pressed;
                d->pressed = -1;
                InvalidateRect(h, nullptr, TRUE);
                UINT flags = 0;
                // A click counts only if the button comes up over the body of the item it went
                // down on, so sliding off cancels it. The style is checked again because
                // HDS_DRAGDROP alone also sets pressed.
                if (HitTest(h, *d, pt, &flags) == i && (flags & HHT_ONHEADER) && (Style(h) & HDS_BUTTONS))
                    NotifyHeader(h, HDN_ITEMCLICKW, i, nullptr);
            }
            return 0;
        }
        // The second press of a double click arrives here in place of WM_LBUTTONDOWN. On an item
        // it is reported as another click, so fast clicking loses none, and since pressed is not
        // set the following release adds no further one.
        case WM_LBUTTONDBLCLK: {
            POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            UINT flags = 0;
            int i = HitTest(h, *d, pt, &flags);
            if (i >= 0 && (flags & HHT_ONDIVIDER)) NotifyHeader(h, HDN_DIVIDERDBLCLICKW, i, nullptr);
            else if (i >= 0) NotifyHeader(h, HDN_ITEMCLICKW, i, nullptr);
            return 0;
        }
        // Something else took the capture, so the gesture ends without a notification. A width
        // already applied by HDS_FULLDRAG stays, and the order has not been touched.
        case WM_CAPTURECHANGED:
            d->tracking = -1;
            d->dragging = false;
            if (d->pressed >= 0) {
                d->pressed = -1;
                InvalidateRect(h, nullptr, TRUE);
            }
            return 0;
        default: break;
    }
    return DefWindowProcW(h, message, wParam, lParam);
}

}  // namespace plat::gui::comctl

// The list view: items with sub-items in report, list, small-icon and icon views, a
// header for the report view's columns, selection by mouse and keyboard (Ctrl and Shift),
// check boxes, label editing, custom drawing, sorting, insert marks and drag images.
#include <algorithm>
#include <cwctype>
#include <vector>

#include "platform/base/crtstring.h"
#include "platform/gui/comctl/comctl_internal.h"

namespace plat::gui::comctl {
namespace {

// Runs a list view as one window procedure over a ListData record per window. Painting, hit
// testing and the rectangle queries share one chain of geometry: ItemBounds gives an item's cell
// in the current view and Parts splits it into state image, icon and label. Column widths and
// order live in the child header window and are asked for when needed. Selection and focus are
// bits in the items, changed through SetState, which tells the parent before and after. Such
// notifications can call back into the list, so several routines check their indices again
// afterwards.
struct LvItem {
    std::wstring text;
    // The text is asked from the parent when it is needed, and the stored text is empty meanwhile.
    bool textCallback = false;
    std::vector<std::wstring> sub;  // sub-item texts, index 1.. at sub[index - 1]
    int image = 0;
    LPARAM lParam = 0;
    // LVIS_ bits; the state image's number, counted from 1, sits in bits 12 to 15, with 0 for
    // none.
    UINT state = 0;
    int indent = 0;
    // Doesn't include scrolling: ItemBounds subtracts the list's origin to get client coordinates.
    POINT pos{0, 0};  // icon views: upper-left of the cell
    // Set once the item has a position, from Arrange or from the program. A partial Arrange leaves
    // such items where they are.
    bool placed = false;
};

// Entry c belongs to the header's item c, so inserts and deletes must be made in both at the same
// index. Width, title and display order are held by the header alone.
struct LvColumn {
    int fmt = LVCFMT_LEFT;
    // The sub-item whose text the column shows; it need not equal the column's index.
    int subItem = 0;
    int image = -1;
};

// The font and the three image lists are borrowed handles: nothing here destroys them, so their
// owners must keep them while the list uses them.
struct ListData {
    std::vector<LvItem> items;
    std::vector<LvColumn> columns;
    HWND header = nullptr;
    HWND edit = nullptr;
    // Also holds the item that waits for the edit timer, before an edit window exists.
    int editItem = -1;
    HIMAGELIST normal = nullptr, small = nullptr, state = nullptr;
    HFONT font = nullptr;
    DWORD exStyle = 0;
    COLORREF bk = CLR_DEFAULT, text = CLR_DEFAULT, textBk = CLR_DEFAULT;
    UINT callbackMask = 0;
    // Counts rows in the report view but whole columns in the list view, so a change of view has
    // to reset it.
    int top = 0;              // report and list views: first visible row / column
    // Its x is the report view's horizontal scroll offset as well.
    POINT origin{0, 0};       // icon views: scroll position
    int anchor = -1;          // Shift selection anchor
    bool focus = false;
    // Mouse tracking of a press on an item.
    int pressItem = -1;
    POINT pressPt{};
    // Set by a plain press on an item already selected; the selection is then narrowed at button
    // up, unless a drag began.
    bool pressSelectOnly = false;
    bool pressEditCandidate = false;
    // Limits a press to one drag notification and keeps its button up from counting as a click.
    bool dragSent = false;
    bool rightPress = false;
    int insertMark = -1;
    bool insertAfter = false;
    int hot = -1;
    VScroll vbar;  // report view
    TypeAhead typed;
};

constexpr UINT_PTR kEditTimer = 0x4C56;
constexpr int kStateImageWidth = 16;

int ViewOf(HWND h) { return static_cast<int>(Style(h) & LVS_TYPEMASK); }
bool OwnerData(HWND h) { return (Style(h) & LVS_OWNERDATA) != 0; }

HFONT FontOf(const ListData& d) { return d.font ? d.font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

// Zero wherever no header shows. The height is read from the header window, so LayoutHeader must
// have run for the current style and font before row positions are right.
int HeaderHeight(HWND h, const ListData& d) {
    if (ViewOf(h) != LVS_REPORT || (Style(h) & LVS_NOCOLUMNHEADER) || !d.header) return 0;
    RECT r;
    GetWindowRect(d.header, &r);
    return r.bottom - r.top;
}

// The tallest need wins: text height plus 4, image heights plus 1, and 16 for check boxes. A font
// 13 high gives 17, and small images 32 high raise that to 33.
int RowHeight(const ListData& d) {
    int hgt = FontHeight(d.font) + 4;
    int cx = 0, cy = 0;
    if (d.small && ImageList_GetIconSize(d.small, &cx, &cy)) hgt = std::max(hgt, cy + 1);
    if (d.state && ImageList_GetIconSize(d.state, &cx, &cy)) hgt = std::max(hgt, cy + 1);
    if (d.exStyle & LVS_EX_CHECKBOXES) hgt = std::max(hgt, 16);
    return hgt;
}

// Room for the icon and two lines of text. Without an image list the icon counts as 32 x 32, which
// gives a width of 76; icons 64 wide give 92.
SIZE IconCell(const ListData& d) {
    int cx = 32, cy = 32;
    if (d.normal) ImageList_GetIconSize(d.normal, &cx, &cy);
    return SIZE{std::max(cx + 28, 76), cy + 2 * FontHeight(d.font) + 10};
}

int ListColumnWidth(HWND, const ListData&) { return 120; }

SIZE SmallCell(const ListData& d) { return SIZE{120, RowHeight(d)}; }

int ColumnCount(const ListData& d) { return static_cast<int>(d.columns.size()); }

// Asks the header, so the answer follows the user's resizing and reordering. It doesn't include
// horizontal scrolling; callers subtract d.origin.x.
RECT ColumnRect(const ListData& d, int col) {
    RECT r{0, 0, 0, 0};
    if (d.header) SendMessageW(d.header, HDM_GETITEMRECT, static_cast<WPARAM>(col), reinterpret_cast<LPARAM>(&r));
    return r;
}

int TotalColumnsWidth(const ListData& d) {
    int w = 0;
    for (int c = 0; c < ColumnCount(d); ++c) {
        RECT r = ColumnRect(d, c);
        // The largest right edge is needed, not the last index's, because columns can be shown in
        // another order than they are stored.
        w = std::max<int>(w, r.right);
    }
    return w;
}

int ClientHeight(HWND h) {
    RECT rc;
    GetClientRect(h, &rc);
    return rc.bottom;
}

// At least 1, since callers divide by it.
int RowsPerColumn(HWND h, const ListData& d) { return std::max(1, ClientHeight(h) / RowHeight(d)); }

// Counts rows that fit whole: a client height of 200, a header of 20 and rows of 17 give 180 / 17
// = 10. The icon views have no pages and return the item count.
int CountPerPage(HWND h, const ListData& d) {
    RECT rc;
    GetClientRect(h, &rc);
    switch (ViewOf(h)) {
        case LVS_REPORT: return std::max(0, (rc.bottom - HeaderHeight(h, d)) / RowHeight(d));
        case LVS_LIST: return RowsPerColumn(h, d) * std::max(1, static_cast<int>(rc.right / ListColumnWidth(h, d)));
        default: return static_cast<int>(d.items.size());
    }
}

// The report view's scroll bar, brought up to date.
VScroll& Bar(HWND h, ListData& d) {
    bool report = ViewOf(h) == LVS_REPORT && !(Style(h) & LVS_NOSCROLL);
    // Outside the report view, and with LVS_NOSCROLL, a total of 0 leaves the bar nothing to
    // scroll.
    d.vbar.total = report ? static_cast<int>(d.items.size()) : 0;
    d.vbar.page = std::max(1, CountPerPage(h, d));
    d.vbar.pos = d.top;
    // The values are the window's SB_VERT scroll values too, as a list's scroll bar is the
    // window's own: code that reads GetScrollInfo (drag auto-scroll) sees where the list is.
    SCROLLINFO si{sizeof(si), SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(d.vbar.total - 1, 0),
                  static_cast<UINT>(d.vbar.page), d.vbar.pos, 0};
    // The range's end is inclusive, hence total - 1 above. No redraw is asked for, because Paint
    // draws the bar itself.
    SetScrollInfo(h, SB_VERT, &si, FALSE);
    return d.vbar;
}

// Places items that have no position yet (icon views) in rows filling the width.
void Arrange(HWND h, ListData& d, bool all) {
    int view = ViewOf(h);
    if (view != LVS_ICON && view != LVS_SMALLICON) return;
    SIZE cell = view == LVS_ICON ? IconCell(d) : SmallCell(d);
    RECT rc;
    GetClientRect(h, &rc);
    // Rows across the width, or with LVS_ALIGNLEFT columns down the height.
    bool left = Style(h) & LVS_ALIGNLEFT;
    // At least one cell per line, so that a window narrower than a cell doesn't lead to a division
    // by zero below.
    int perLine = std::max(1, static_cast<int>(left ? rc.bottom / cell.cy : rc.right / cell.cx));
    int n = static_cast<int>(d.items.size());
    for (int i = 0; i < n; ++i) {
        LvItem& it = d.items[static_cast<size_t>(i)];
        // Without `all`, items placed by hand or by an earlier run keep their positions.
        if (!all && it.placed) continue;
        int along = i % perLine, across = i / perLine;
        it.pos = left ? POINT{across * cell.cx, along * cell.cy} : POINT{along * cell.cx, across * cell.cy};
        it.placed = true;
    }
}

bool AutoArrange(HWND h) { return (Style(h) & LVS_AUTOARRANGE) != 0; }

// The whole cell of an item in client coordinates.
RECT ItemBounds(HWND h, const ListData& d, int i) {
    int view = ViewOf(h);
    int rowH = RowHeight(d);
    switch (view) {
        case LVS_REPORT: {
            // Rows scrolled off the top get a y above the header's lower edge, so callers must
            // clip. With a header of 20, rows of 17 and top 3, item 5 starts at 54.
            int y = HeaderHeight(h, d) + (i - d.top) * rowH;
            RECT c = ColumnRect(d, 0);
            // A row is as wide as the columns together, not as the window, and moves left with
            // horizontal scrolling.
            int left = -d.origin.x, right = TotalColumnsWidth(d) - d.origin.x;
            (void)c;
            return RECT{left, y, right, y + rowH};
        }
        case LVS_LIST: {
            int rows = RowsPerColumn(h, d);
            // Items run down a column and then on to the next: with 10 rows and top 1, item 23 is
            // in row 3 of the second visible column, as 23 / 10 - 1 = 1.
            int col = i / rows - d.top, row = i % rows;
            int w = ListColumnWidth(h, d);
            return RECT{col * w, row * rowH, col * w + w, row * rowH + rowH};
        }
        // The index must be valid here, since the item's own position is read; the other views
        // just calculate.
        default: {
            const LvItem& it = d.items[static_cast<size_t>(i)];
            SIZE cell = view == LVS_ICON ? IconCell(d) : SmallCell(d);
            int x = it.pos.x - d.origin.x, y = it.pos.y - d.origin.y;
            return RECT{x, y, x + cell.cx, y + cell.cy};
        }
    }
}

// Client coordinates. The state and icon parts have no width when the list has nothing to show
// there.
struct ItemParts {
    RECT bounds, state, icon, label;
};

int SmallIconWidth(const ListData& d) {
    int cx = 0, cy = 0;
    if (d.small && ImageList_GetIconSize(d.small, &cx, &cy)) return cx;
    return 0;
}

bool HasStateArea(const ListData& d) { return d.state || (d.exStyle & LVS_EX_CHECKBOXES); }

// Splits an item's cell. In the icon view the icon stands centred over the label; elsewhere
// indent, state image, icon and label follow from left to right.
ItemParts Parts(HWND h, const ListData& d, int i) {
    ItemParts p{};
    p.bounds = ItemBounds(h, d, i);
    int view = ViewOf(h);
    if (view == LVS_ICON) {
        int cx = 32, cy = 32;
        if (d.normal) ImageList_GetIconSize(d.normal, &cx, &cy);
        int mid = (p.bounds.left + p.bounds.right) / 2;
        p.icon = RECT{mid - cx / 2, p.bounds.top + 2, mid + cx / 2, p.bounds.top + 2 + cy};
        p.state = RECT{p.icon.left - kStateImageWidth, p.icon.bottom - 16, p.icon.left, p.icon.bottom};
        // An empty rectangle, so that hit tests can't find a state image where none is drawn.
        if (!HasStateArea(d)) p.state = RECT{p.icon.left, p.icon.top, p.icon.left, p.icon.top};
        p.label = RECT{p.bounds.left + 2, p.icon.bottom + 2, p.bounds.right - 2, p.bounds.bottom - 2};
        return p;
    }
    int x = p.bounds.left + 2;
    if (view == LVS_REPORT && ColumnCount(d) > 0) {
        RECT c = ColumnRect(d, 0);
        // Column 0 may have been dragged away from the front, so its left edge comes from the
        // header and not from the row.
        x = c.left - d.origin.x + 2;
    }
    // One step of indent is a small icon's width but at least 16, so an indent of 2 without images
    // moves the item by 32.
    x += d.items.empty() ? 0 : d.items[static_cast<size_t>(i)].indent * std::max(SmallIconWidth(d), 16);
    int stateW = HasStateArea(d) ? kStateImageWidth : 0;
    p.state = RECT{x, p.bounds.top, x + stateW, p.bounds.bottom};
    x += stateW;
    int iconW = SmallIconWidth(d);
    p.icon = RECT{x, p.bounds.top, x + iconW, p.bounds.bottom};
    x += iconW + (iconW ? 2 : 0);
    int right = p.bounds.right;
    if (view == LVS_REPORT && ColumnCount(d) > 0) right = ColumnRect(d, 0).right - d.origin.x;
    // The label may not end before it starts, which would happen when column 0 is narrower than
    // its icons.
    p.label = RECT{x, p.bounds.top, std::max(x, right), p.bounds.bottom};
    return p;
}

// ---- Item text and images (with the parent's answers for callbacks) -----------------------

std::wstring ItemText(HWND h, ListData& d, int i, int sub) {
    if (i < 0 || i >= static_cast<int>(d.items.size())) return L"";
    LvItem& it = d.items[static_cast<size_t>(i)];
    // In an owner-data list the parent supplies the texts of items and sub-items alike; elsewhere
    // a callback is possible for the item's own text only.
    bool callback = OwnerData(h) || (sub == 0 && it.textCallback);
    if (!callback) {
        if (sub == 0) return it.text;
        // The sub vector reaches just as far as texts were set, so a missing entry reads as empty.
        return sub - 1 < static_cast<int>(it.sub.size()) ? it.sub[static_cast<size_t>(sub - 1)] : L"";
    }
    wchar_t buf[260] = {};
    NMLVDISPINFOW di{};
    di.item.mask = LVIF_TEXT;
    di.item.iItem = i;
    di.item.iSubItem = sub;
    // The parent may fill this buffer or point pszText at a string of its own. That is why the
    // result is taken from di.item.pszText afterwards and copied at once.
    di.item.pszText = buf;
    di.item.cchTextMax = 260;
    di.item.lParam = it.lParam;
    Notify(h, LVN_GETDISPINFOW, &di.hdr);
    std::wstring text = di.item.pszText && di.item.pszText != LPSTR_TEXTCALLBACKW ? di.item.pszText : L"";
    // With this flag the parent asks the list to keep the text, so the item stops being a callback
    // item and later reads don't ask again.
    if ((di.item.mask & LVIF_DI_SETITEM) && sub == 0 && !OwnerData(h)) {
        it.text = text;
        it.textCallback = false;
    }
    return text;
}

// Asks the parent in an owner-data list or for I_IMAGECALLBACK, and returns the stored index
// otherwise. The caller must pass a valid item index.
int ItemImage(HWND h, ListData& d, int i) {
    LvItem& it = d.items[static_cast<size_t>(i)];
    if (!OwnerData(h) && it.image != I_IMAGECALLBACK) return it.image;
    NMLVDISPINFOW di{};
    di.item.mask = LVIF_IMAGE;
    di.item.iItem = i;
    di.item.lParam = it.lParam;
    // The value that stands if the parent doesn't answer: the first image in an owner-data list,
    // otherwise no picture.
    di.item.iImage = OwnerData(h) ? 0 : -1;
    Notify(h, LVN_GETDISPINFOW, &di.hdr);
    return di.item.iImage;
}

// ---- State changes --------------------------------------------------------------------

LRESULT NotifyItem(HWND h, UINT code, int item, int sub, UINT newState, UINT oldState, UINT changed, LPARAM lp,
                   POINT pt = POINT{0, 0}) {
    NMLISTVIEW nm{};
    nm.iItem = item;
    nm.iSubItem = sub;
    nm.uNewState = newState;
    nm.uOldState = oldState;
    nm.uChanged = changed;
    nm.lParam = lp;
    nm.ptAction = pt;
    return Notify(h, code, &nm.hdr);
}

void InvalidateItem(HWND h, ListData& d, int i) {
    if (i < 0 || i >= static_cast<int>(d.items.size())) return;
    RECT r = ItemBounds(h, d, i);
    RECT client;
    GetClientRect(h, &client);
    // Widened to the client's full width, so marks drawn beyond the item's own cell are refreshed
    // as well.
    r.left = 0;
    r.right = std::max<int>(r.right, client.right);
    InvalidateRect(h, &r, TRUE);
}

// Changes just the bits in `mask`: state 0 with mask LVIS_SELECTED clears the selection and leaves
// the focus alone. Returns false for a bad index or when the parent refuses, and true without
// notifying when nothing would change.
bool SetState(HWND h, ListData& d, int i, UINT state, UINT mask) {
    if (i < 0 || i >= static_cast<int>(d.items.size())) return false;
    LvItem& it = d.items[static_cast<size_t>(i)];
    UINT next = (it.state & ~mask) | (state & mask);
    if (next == it.state) return true;
    UINT old = it.state;
    // A nonzero answer refuses the change. It is asked before other items lose their focus or
    // selection, so a refusal leaves the list as it was.
    if (NotifyItem(h, LVN_ITEMCHANGING, i, 0, next, old, LVIF_STATE, it.lParam)) return false;
    // Only one item has the focus; single-selection lists have one selected item.
    if ((next & LVIS_FOCUSED) && !(old & LVIS_FOCUSED))
        for (int k = 0; k < static_cast<int>(d.items.size()); ++k)
            if (k != i && (d.items[static_cast<size_t>(k)].state & LVIS_FOCUSED)) SetState(h, d, k, 0, LVIS_FOCUSED);
    // The nested calls end at once: they clear bits, and these two blocks run just when a bit is
    // newly set.
    if ((next & LVIS_SELECTED) && !(old & LVIS_SELECTED) && (Style(h) & LVS_SINGLESEL))
        for (int k = 0; k < static_cast<int>(d.items.size()); ++k)
            if (k != i && (d.items[static_cast<size_t>(k)].state & LVIS_SELECTED)) SetState(h, d, k, 0, LVIS_SELECTED);
    // Clearing the other items notified the parent, whose handler may have changed this item too,
    // so both values are worked out again.
    old = it.state;
    next = (it.state & ~mask) | (state & mask);
    // Stored before LVN_ITEMCHANGED goes out, so that a parent that reads the list in its handler
    // sees the new state.
    it.state = next;
    InvalidateItem(h, d, i);
    NotifyItem(h, LVN_ITEMCHANGED, i, 0, next, old, LVIF_STATE, it.lParam);
    return true;
}

// Clears the other items first and then selects and focuses `keep`, which gives the parent the
// deselections before the selection. With -1 nothing is left selected and the focus stays where it
// is.
void SelectOnly(HWND h, ListData& d, int keep) {
    // The size is read afresh on each round because the notifications can make the parent add or
    // remove items.
    for (int k = 0; k < static_cast<int>(d.items.size()); ++k)
        if (k != keep && (d.items[static_cast<size_t>(k)].state & LVIS_SELECTED)) SetState(h, d, k, 0, LVIS_SELECTED);
    if (keep >= 0) SetState(h, d, keep, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

// The two ends may come in either order. The focus isn't touched; callers set it on the item the
// user reached.
void SelectRange(HWND h, ListData& d, int a, int b, bool clearOthers) {
    int lo = std::min(a, b), hi = std::max(a, b);
    for (int k = 0; k < static_cast<int>(d.items.size()); ++k) {
        bool in = k >= lo && k <= hi;
        if (in) SetState(h, d, k, LVIS_SELECTED, LVIS_SELECTED);
        else if (clearOthers) SetState(h, d, k, 0, LVIS_SELECTED);
    }
}

int FocusedItem(const ListData& d) {
    for (int k = 0; k < static_cast<int>(d.items.size()); ++k)
        if (d.items[static_cast<size_t>(k)].state & LVIS_FOCUSED) return k;
    return -1;
}

// ---- Hit testing ------------------------------------------------------------------------

int HitTest(HWND h, ListData& d, POINT pt, UINT* flags, int* subItem) {
    // Both outputs are optional, but passing subItem also changes the result: in the report view a
    // point in a later column then counts as a hit on the row.
    if (flags) *flags = 0;
    if (subItem) *subItem = 0;
    RECT client;
    GetClientRect(h, &client);
    // The vertical test comes first, so a point both above and left of the window is reported as
    // above.
    if (pt.y < 0 || pt.y >= client.bottom || pt.x < 0 || pt.x >= client.right) {
        if (flags)
            *flags = pt.y < 0 ? LVHT_ABOVE : pt.y >= client.bottom ? LVHT_BELOW : pt.x < 0 ? LVHT_TOLEFT : LVHT_TORIGHT;
        return -1;
    }
    int view = ViewOf(h);
    int n = static_cast<int>(d.items.size());
    int found = -1;
    // The strip under the scroll bar belongs to no item, even though rows reach below it. Calling
    // Bar also brings the bar's values up to date for this test.
    if (Bar(h, d).Shown() && pt.x >= client.right - kScrollBarWidth) {
        if (flags) *flags = LVHT_NOWHERE;
        return -1;
    }
    if (view == LVS_REPORT) {
        int y = pt.y - HeaderHeight(h, d);
        if (y >= 0) {
            // With a header of 20, rows of 17 and top 3, a click at y 80 is 60 below the header,
            // so 60 / 17 = 3 rows down, which is item 6.
            int i = d.top + y / RowHeight(d);
            if (i < n) found = i;
        }
    } else {
        // Goes from last to first because later items are painted over earlier ones: where icons
        // overlap, the one on top is hit.
        for (int i = n - 1; i >= 0 && found < 0; --i) {
            RECT b = ItemBounds(h, d, i);
            if (PtInRect(&b, pt)) found = i;
        }
    }
    if (found < 0) {
        if (flags) *flags = LVHT_NOWHERE;
        return -1;
    }
    ItemParts p = Parts(h, d, found);
    UINT f = LVHT_NOWHERE;
    if (PtInRect(&p.state, pt)) f = LVHT_ONITEMSTATEICON;
    else if (PtInRect(&p.icon, pt)) f = LVHT_ONITEMICON;
    else if (view == LVS_ICON ? PtInRect(&p.label, pt) != FALSE : pt.x >= p.label.left && pt.x < p.label.right) {
        f = LVHT_ONITEMLABEL;
        if (view != LVS_ICON) {
            HDC dc = GetDC(h);
            HGDIOBJ old = SelectObject(dc, FontOf(d));
            // The 6 stands for the margin of 3 that painting leaves on both sides of the text.
            int w = TextWidth(dc, ItemText(h, d, found, 0)) + 6;
            SelectObject(dc, old);
            ReleaseDC(h, dc);
            // In the list and small-icon views the space to the right of the text is no part of
            // the item, so a click there can clear the selection. Full-row select makes the whole
            // label count.
            if (pt.x >= p.label.left + w && !(d.exStyle & LVS_EX_FULLROWSELECT) && view != LVS_REPORT) f = LVHT_NOWHERE;
        }
    } else if (view == LVS_REPORT && ((d.exStyle & LVS_EX_FULLROWSELECT) || subItem) &&
               pt.x < TotalColumnsWidth(d) - d.origin.x) {
        // A sub-item hit test finds the cells of every column.
        f = LVHT_ONITEMLABEL;
    }
    // What is stored is the column's index; LVM_SUBITEMHITTEST turns it into the column's sub-item
    // number.
    if (view == LVS_REPORT && subItem) {
        for (int c = 0; c < ColumnCount(d); ++c) {
            RECT cr = ColumnRect(d, c);
            if (pt.x + d.origin.x >= cr.left && pt.x + d.origin.x < cr.right) *subItem = c;
        }
    }
    if (flags) *flags = f;
    // A point inside a row but on none of its parts counts as a miss, although the row was found.
    return f == LVHT_NOWHERE ? -1 : found;
}

// ---- Scrolling --------------------------------------------------------------------------

int MaxTop(HWND h, ListData& d) {
    int n = static_cast<int>(d.items.size());
    if (ViewOf(h) == LVS_REPORT) return std::max(0, n - std::max(1, CountPerPage(h, d)));
    if (ViewOf(h) == LVS_LIST) {
        int rows = RowsPerColumn(h, d);
        RECT rc;
        GetClientRect(h, &rc);
        int cols = (n + rows - 1) / rows, visible = std::max(1, static_cast<int>(rc.right / ListColumnWidth(h, d)));
        return std::max(0, cols - visible);
    }
    return 0;
}

void SetTop(HWND h, ListData& d, int top) {
    // Clamping here lets callers pass raw sums such as top - page without checks of their own.
    top = std::clamp(top, 0, MaxTop(h, d));
    if (top == d.top) return;
    d.top = top;
    Bar(h, d);
    InvalidateRect(h, nullptr, TRUE);
}

// Scrolls by the least amount that shows the item whole, and not at all if it already is.
void EnsureVisible(HWND h, ListData& d, int i) {
    if (i < 0 || i >= static_cast<int>(d.items.size())) return;
    int view = ViewOf(h);
    if (view == LVS_REPORT) {
        int page = std::max(1, CountPerPage(h, d));
        if (i < d.top) SetTop(h, d, i);
        else if (i >= d.top + page) SetTop(h, d, i - page + 1);
    } else if (view == LVS_LIST) {
        int rows = RowsPerColumn(h, d), col = i / rows;
        RECT rc;
        GetClientRect(h, &rc);
        int visible = std::max(1, static_cast<int>(rc.right / ListColumnWidth(h, d)));
        if (col < d.top) SetTop(h, d, col);
        else if (col >= d.top + visible) SetTop(h, d, col - visible + 1);
    } else {
        RECT b = ItemBounds(h, d, i), rc;
        GetClientRect(h, &rc);
        POINT o = d.origin;
        // The upper edge is looked at first, so an item taller than the window is lined up by its
        // top when it starts above the view.
        if (b.top < 0) d.origin.y += b.top;
        else if (b.bottom > rc.bottom) d.origin.y += b.bottom - rc.bottom;
        if (b.left < 0) d.origin.x += b.left;
        else if (b.right > rc.right) d.origin.x += b.right - rc.right;
        if (o.x != d.origin.x || o.y != d.origin.y) InvalidateRect(h, nullptr, TRUE);
    }
}

// Must follow changes of size, style, font or horizontal scrolling, since the rows' offset is read
// from the header's height.
void LayoutHeader(HWND h, ListData& d) {
    if (!d.header) return;
    RECT rc;
    GetClientRect(h, &rc);
    bool show = ViewOf(h) == LVS_REPORT && !(Style(h) & LVS_NOCOLUMNHEADER);
    WINDOWPOS wp{};
    HDLAYOUT layout{&rc, &wp};
    SendMessageW(d.header, HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(&layout));
    // The header is moved left by the scroll offset and widened by the same amount, so its right
    // end still meets the window's edge: offset 30 in a width of 300 gives x -30 and width 330.
    SetWindowPos(d.header, nullptr, wp.x - d.origin.x, wp.y, wp.cx + d.origin.x, show ? wp.cy : 0,
                 SWP_NOZORDER | SWP_NOACTIVATE | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
}

// ---- Label editing ----------------------------------------------------------------------

void EndEdit(HWND h, bool commit);

// Has the signature that CreateLabelEdit expects, and passes the edit's end on to EndEdit.
void LabelDone(HWND owner, bool commit) { EndEdit(owner, commit); }

// Starts editing an item's label and returns the edit window, or null when the index is bad or the
// parent refuses. An edit already open is committed first.
HWND BeginEdit(HWND h, ListData& d, int i) {
    if (i < 0 || i >= static_cast<int>(d.items.size())) return nullptr;
    if (d.edit) EndEdit(h, true);
    std::wstring text = ItemText(h, d, i, 0);
    NMLVDISPINFOW di{};
    di.item.mask = LVIF_TEXT | LVIF_PARAM;
    di.item.iItem = i;
    di.item.pszText = text.data();
    di.item.lParam = d.items[static_cast<size_t>(i)].lParam;
    // A nonzero answer forbids the edit; nothing has been scrolled or created by then.
    if (Notify(h, LVN_BEGINLABELEDITW, &di.hdr)) return nullptr;
    // Has to come before Parts, because scrolling moves the rectangle in which the edit is placed.
    EnsureVisible(h, d, i);
    ItemParts p = Parts(h, d, i);
    RECT r = p.label;
    r.top -= 1;
    r.bottom += 1;
    if (ViewOf(h) == LVS_ICON) r.bottom = r.top + FontHeight(d.font) + 6;
    // Gives short labels at least 80 pixels to type in.
    r.right = std::max<int>(r.right, r.left + 80);
    d.editItem = i;
    d.edit = CreateLabelEdit(h, r, text, FontOf(d), LabelDone);
    if (d.edit) {
        ShowWindow(d.edit, SW_SHOW);
        SetFocus(d.edit);
    }
    return d.edit;
}

void EndEdit(HWND h, bool commit) {
    auto* d = StateOf<ListData>(h);
    if (!d || !d->edit) return;
    HWND edit = d->edit;
    int i = d->editItem;
    // Cleared before the window is destroyed: should losing the focus bring another EndEdit call,
    // it finds no edit and returns.
    d->edit = nullptr;
    d->editItem = -1;
    // The text must be read while the edit window still exists.
    std::wstring text = detail::WindowText(edit);
    NMLVDISPINFOW di{};
    // The text flag alone, as the platform sends it: controls that check the mask for a plain
    // text edit rely on it (the item data is filled in as well).
    di.item.mask = LVIF_TEXT;
    di.item.iItem = i;
    // A null text tells the parent that the edit was cancelled.
    di.item.pszText = commit ? text.data() : nullptr;
    di.item.lParam = i >= 0 && i < static_cast<int>(d->items.size()) ? d->items[static_cast<size_t>(i)].lParam : 0;
    // Asked before DestroyWindow, which takes the focus away from the edit. The list takes the
    // focus back just if the edit had it, so a click into another window isn't undone.
    bool hadFocus = GetFocus() == edit;
    DestroyWindow(edit);
    if (hadFocus) SetFocus(h);
    LRESULT accept = Notify(h, LVN_ENDLABELEDITW, &di.hdr);
    // The index is tested again because the handler may have deleted items. For a callback item
    // the parent keeps the text itself, so nothing is stored here.
    if (commit && accept && i >= 0 && i < static_cast<int>(d->items.size()) && !d->items[static_cast<size_t>(i)].textCallback) {
        d->items[static_cast<size_t>(i)].text = text;
    }
    InvalidateRect(h, nullptr, TRUE);
}

// ---- Painting ---------------------------------------------------------------------------

LRESULT CustomDraw(HWND h, NMLVCUSTOMDRAW& cd, DWORD stage) {
    cd.nmcd.dwDrawStage = stage;
    return Notify(h, NM_CUSTOMDRAW, &cd.nmcd.hdr);
}

void DrawStateImage(const ListData& d, HDC dc, const RECT& r, UINT state) {
    // State images count from 1: state 0x2000 gives 2, which is image 1 of the state list, or a
    // ticked box when there is no such list.
    int index = static_cast<int>((state & LVIS_STATEIMAGEMASK) >> 12);
    if (index <= 0) return;
    if (d.state) {
        int cx = 0, cy = 0;
        ImageList_GetIconSize(d.state, &cx, &cy);
        ImageList_Draw(d.state, index - 1, dc, r.left, (r.top + r.bottom - cy) / 2, ILD_TRANSPARENT);
    } else if (d.exStyle & LVS_EX_CHECKBOXES) {
        DrawCheckBox(dc, r, index == 2);
    }
}

// Draws one item between the parent's custom-draw stages. `prepaint` is the answer to the
// list-wide stage and decides whether the parent hears of single items.
void PaintItem(HWND h, ListData& d, HDC dc, int i, LRESULT prepaint) {
    LvItem& it = d.items[static_cast<size_t>(i)];
    ItemParts p = Parts(h, d, i);
    int view = ViewOf(h);
    // Without the focus a selection is shown only under LVS_SHOWSELALWAYS, whereas a drop target
    // is highlighted either way.
    bool selected = (it.state & (LVIS_SELECTED | LVIS_DROPHILITED)) &&
                    (d.focus || (Style(h) & LVS_SHOWSELALWAYS) || (it.state & LVIS_DROPHILITED));
    NMLVCUSTOMDRAW cd{};
    cd.nmcd.hdc = dc;
    cd.nmcd.rc = p.bounds;
    cd.nmcd.dwItemSpec = static_cast<DWORD_PTR>(i);
    cd.nmcd.uItemState = (selected ? CDIS_SELECTED : 0) | ((it.state & LVIS_FOCUSED) && d.focus ? CDIS_FOCUS : 0) |
                         (i == d.hot ? CDIS_HOT : 0);
    cd.nmcd.lItemlParam = it.lParam;
    cd.clrText = selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : ResolveColor(d.text, COLOR_WINDOWTEXT);
    cd.clrTextBk = selected ? GetSysColor(COLOR_HIGHLIGHT) : ResolveColor(d.textBk, COLOR_WINDOW);
    LRESULT itemResult = CDRF_DODEFAULT;
    // The parent may select a font of its own during custom drawing; it is put back at the end, so
    // the next item starts with the list's font.
    HGDIOBJ savedFont = GetCurrentObject(dc, OBJ_FONT);
    if (prepaint & CDRF_NOTIFYITEMDRAW) itemResult = CustomDraw(h, cd, CDDS_ITEMPREPAINT);
    if (!(itemResult & CDRF_SKIPDEFAULT)) {
        SetBkMode(dc, TRANSPARENT);
        // A whole selected row is highlighted first, so that the check box and the picture at
        // its front are drawn over the highlight and stay seen.
        if (view == LVS_REPORT && selected && (d.exStyle & LVS_EX_FULLROWSELECT)) {
            HBRUSH b = CreateSolidBrush(cd.clrTextBk);
            RECT row = p.bounds;
            FillRect(dc, &row, b);
            DeleteObject(b);
        }
        // Column 0 (or the whole item in the other views).
        DrawStateImage(d, dc, p.state, it.state);
        HIMAGELIST images = view == LVS_ICON ? d.normal : d.small;
        int image = ItemImage(h, d, i);
        // A negative index means no picture, which is also what an unanswered image callback
        // gives.
        if (images && image >= 0) {
            int cx = 0, cy = 0;
            ImageList_GetIconSize(images, &cx, &cy);
            ImageList_Draw(images, image, dc, p.icon.left, (p.icon.top + p.icon.bottom - cy) / 2,
                           ILD_TRANSPARENT | (selected ? ILD_BLEND50 : 0));
        }
        // Draws one cell. It works on a copy of cd, so colours set for the whole item reach the
        // cell while colours set for one cell don't leak into the next.
        auto drawSub = [&](int sub, RECT cell, UINT align) {
            NMLVCUSTOMDRAW sc = cd;
            sc.iSubItem = sub;
            sc.nmcd.rc = cell;
            LRESULT subResult = CDRF_DODEFAULT;
            if ((itemResult & CDRF_NOTIFYSUBITEMDRAW) && view == LVS_REPORT)
                subResult = CustomDraw(h, sc, CDDS_ITEMPREPAINT | CDDS_SUBITEM);
            if (!(subResult & CDRF_SKIPDEFAULT)) {
                std::wstring text = ItemText(h, d, i, sub);
                // Filled when the parent gave the cell its own background or when it is part of
                // the selection: the first cell of a selected item, or the whole row with full-row
                // select.
                bool fill = sc.clrTextBk != cd.clrTextBk || (selected && (sub == 0 || (d.exStyle & LVS_EX_FULLROWSELECT)));
                // Also covers a background that the parent set for the whole item, which differs
                // from the list's colour.
                if (fill || sc.clrTextBk != ResolveColor(d.textBk, COLOR_WINDOW)) {
                    RECT bg = cell;
                    if (sub == 0 && view == LVS_ICON) {
                        // The label is centred under the icon: so is its highlight.
                        const int width = std::min<int>(bg.right - bg.left, TextWidth(dc, text) + 6);
                        bg.left += (bg.right - bg.left - width) / 2;
                        bg.right = bg.left + width;
                    } else if (sub == 0 && view != LVS_REPORT) {
                        // In the list and small-icon views the highlight ends behind the text
                        // instead of filling the whole column.
                        bg.right = std::min<int>(bg.right, bg.left + TextWidth(dc, text) + 6);
                    }
                    HBRUSH b = CreateSolidBrush(sc.clrTextBk);
                    FillRect(dc, &bg, b);
                    DeleteObject(b);
                }
                SetTextColor(dc, sc.clrText);
                // The margin of 3 on both sides is what the + 6 in the text measurements allows
                // for.
                RECT tr{cell.left + 3, cell.top, cell.right - 3, cell.bottom};
                if (view == LVS_ICON) {
                    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &tr,
                              DT_CENTER | DT_WORDBREAK | DT_NOPREFIX | DT_END_ELLIPSIS);
                } else {
                    DrawCellText(dc, text, tr, align);
                }
            }
            if (subResult & CDRF_NOTIFYPOSTPAINT) CustomDraw(h, sc, CDDS_ITEMPOSTPAINT | CDDS_SUBITEM);
        };
        if (view == LVS_REPORT) {
            for (int c = 0; c < ColumnCount(d); ++c) {
                RECT cr = ColumnRect(d, c);
                RECT cell{cr.left - d.origin.x, p.bounds.top, cr.right - d.origin.x, p.bounds.bottom};
                // Starts behind the state image and the icon, which are already drawn and would be
                // covered by the cell's fill.
                if (c == 0) cell.left = p.label.left;
                int fmt = d.columns[static_cast<size_t>(c)].fmt & LVCFMT_JUSTIFYMASK;
                // Column 0 is drawn left-aligned whatever format it has stored.
                UINT align = c == 0 ? DT_LEFT : fmt == LVCFMT_RIGHT ? DT_RIGHT : fmt == LVCFMT_CENTER ? DT_CENTER : DT_LEFT;
                drawSub(d.columns[static_cast<size_t>(c)].subItem, cell, align);
            }
            // A report without columns still shows the item texts.
            if (ColumnCount(d) == 0) drawSub(0, p.label, DT_LEFT);
        } else {
            drawSub(0, p.label, DT_LEFT);
        }
        if ((it.state & LVIS_FOCUSED) && d.focus) {
            RECT fr = (view == LVS_REPORT && (d.exStyle & LVS_EX_FULLROWSELECT)) ? p.bounds : p.label;
            FocusRect(dc, fr);
        }
        // The lines lie on the last pixel inside the row and the columns, hence the - 1, so that
        // neighbouring cells don't paint over them.
        if (d.exStyle & LVS_EX_GRIDLINES && view == LVS_REPORT) {
            HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNFACE));
            HGDIOBJ old = SelectObject(dc, pen);
            MoveToEx(dc, p.bounds.left, p.bounds.bottom - 1, nullptr);
            LineTo(dc, p.bounds.right, p.bounds.bottom - 1);
            for (int c = 0; c < ColumnCount(d); ++c) {
                int x = ColumnRect(d, c).right - d.origin.x - 1;
                MoveToEx(dc, x, p.bounds.top, nullptr);
                LineTo(dc, x, p.bounds.bottom);
            }
            SelectObject(dc, old);
            DeleteObject(pen);
        }
    }
    // Sent when asked for, even if the parent had the default drawing skipped.
    if (itemResult & CDRF_NOTIFYPOSTPAINT) CustomDraw(h, cd, CDDS_ITEMPOSTPAINT);
    SelectObject(dc, savedFont);
}

void DrawInsertMark(HWND h, ListData& d, HDC dc) {
    int n = static_cast<int>(d.items.size());
    if (d.insertMark < 0 || d.insertMark >= n) return;
    RECT b = ItemBounds(h, d, d.insertMark);
    HPEN pen = CreatePen(PS_SOLID, 2, GetSysColor(COLOR_WINDOWTEXT));
    HGDIOBJ old = SelectObject(dc, pen);
    // Rows stacked from top to bottom get a horizontal mark between them; icons get a vertical one
    // at their side.
    if (ViewOf(h) == LVS_REPORT || ViewOf(h) == LVS_LIST) {
        // One pixel up from the bottom edge, which itself already belongs to the next row.
        int y = d.insertAfter ? b.bottom - 1 : b.top;
        MoveToEx(dc, b.left, y, nullptr);
        LineTo(dc, b.right, y);
    } else {
        int x = d.insertAfter ? b.right - 1 : b.left;
        MoveToEx(dc, x, b.top, nullptr);
        LineTo(dc, x, b.bottom);
    }
    SelectObject(dc, old);
    DeleteObject(pen);
}

// Paints in layers: background, items, insert mark, the parent's post-paint, and the scroll bar on
// top of the rows.
void Paint(HWND h, ListData& d, HDC dc) {
    RECT client = FillClient(h, dc, ResolveColor(d.bk, COLOR_WINDOW));
    HGDIOBJ oldFont = SelectObject(dc, FontOf(d));
    NMLVCUSTOMDRAW cd{};
    cd.nmcd.hdc = dc;
    cd.nmcd.rc = client;
    LRESULT pre = CustomDraw(h, cd, CDDS_PREPAINT);
    if (!(pre & CDRF_SKIPDEFAULT)) {
        int n = static_cast<int>(d.items.size());
        int headerH = HeaderHeight(h, d);
        for (int i = 0; i < n; ++i) {
            RECT b = ItemBounds(h, d, i);
            // Skips items out of sight, among them rows scrolled up behind the header, so the
            // parent isn't asked for their texts and images.
            if (b.bottom <= headerH || b.top >= client.bottom || b.right <= 0 || b.left >= client.right) continue;
            PaintItem(h, d, dc, i, pre);
        }
        DrawInsertMark(h, d, dc);
    }
    if (pre & CDRF_NOTIFYPOSTPAINT) CustomDraw(h, cd, CDDS_POSTPAINT);
    // Drawn last because the rows extend under the bar and would cover it.
    if (Bar(h, d).Shown()) DrawVScroll(dc, VScrollRect(h, HeaderHeight(h, d)), d.vbar);
    SelectObject(dc, oldFont);
}

// ---- Items ----------------------------------------------------------------------------

bool LessText(const std::wstring& a, const std::wstring& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t k = 0; k < n; ++k) {
        wchar_t x = static_cast<wchar_t>(std::towlower(a[k])), y = static_cast<wchar_t>(std::towlower(b[k]));
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

// Copies the fields chosen by the mask into an item. A sub-item takes its text alone; the other
// fields belong to the whole item.
void ApplyItem(HWND h, ListData& d, int i, const LVITEMW& in, bool inserting) {
    LvItem& it = d.items[static_cast<size_t>(i)];
    if (in.iSubItem == 0) {
        if (in.mask & LVIF_TEXT) {
            it.textCallback = in.pszText == LPSTR_TEXTCALLBACKW;
            // A null text and a callback text are both stored as an empty string.
            it.text = (!it.textCallback && in.pszText) ? in.pszText : L"";
        }
        if (in.mask & LVIF_IMAGE) it.image = in.iImage;
        if (in.mask & LVIF_PARAM) it.lParam = in.lParam;
        if (in.mask & LVIF_INDENT) it.indent = in.iIndent;
        // Taken directly just for a new item. Later changes have to go through SetState, so that
        // the parent is told and can refuse.
        if ((in.mask & LVIF_STATE) && inserting) it.state = in.state & in.stateMask;
    } else if (in.mask & LVIF_TEXT) {
        size_t k = static_cast<size_t>(in.iSubItem - 1);
        // Sub-item 3 is kept in sub[2]; entries in between that were not set yet become empty
        // strings.
        if (it.sub.size() <= k) it.sub.resize(k + 1);
        it.sub[k] = in.pszText && in.pszText != LPSTR_TEXTCALLBACKW ? in.pszText : L"";
    }
    (void)h;
}

int InsertItem(HWND h, ListData& d, const LVITEMW* in) {
    if (!in || in->iSubItem != 0 || OwnerData(h)) return -1;
    int n = static_cast<int>(d.items.size());
    // An index past the end appends, so callers may pass a very large number to add at the end.
    int at = std::clamp(in->iItem, 0, n);
    DWORD style = Style(h);
    if ((style & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) && (in->mask & LVIF_TEXT) && in->pszText &&
        in->pszText != LPSTR_TEXTCALLBACKW) {
        std::wstring t = in->pszText;
        at = 0;
        bool desc = style & LVS_SORTDESCENDING;
        // In a sorted list the wanted index is replaced by the first place behind smaller and
        // equal texts, or larger and equal ones when descending. Equal texts thus keep their order
        // of insertion: "b" goes into a, b, c at index 2. This relies on the items being in order
        // already.
        while (at < n && (desc ? !LessText(d.items[static_cast<size_t>(at)].text, t)
                               : !LessText(t, d.items[static_cast<size_t>(at)].text)))
            ++at;
    }
    d.items.insert(d.items.begin() + at, LvItem{});
    ApplyItem(h, d, at, *in, true);
    // Indices at or behind the new item move up by one, so they still mean the same item.
    if (d.anchor >= at) ++d.anchor;
    if (d.insertMark >= at) ++d.insertMark;
    // Auto-arrange moves the items back into a gapless grid; otherwise just items without a
    // position get one.
    if (AutoArrange(h)) Arrange(h, d, true);
    else Arrange(h, d, false);
    Bar(h, d);
    InvalidateRect(h, nullptr, TRUE);
    // Comes last, when the item is complete and can be queried by the parent's handler.
    NotifyItem(h, LVN_INSERTITEM, at, 0, 0, 0, 0, d.items[static_cast<size_t>(at)].lParam);
    return at;
}

bool DeleteItem(HWND h, ListData& d, int i) {
    if (i < 0 || i >= static_cast<int>(d.items.size())) return false;
    // Sent while the item still exists, so that its owner can read it and free the data behind
    // lParam.
    NotifyItem(h, LVN_DELETEITEM, i, 0, 0, 0, 0, d.items[static_cast<size_t>(i)].lParam);
    // The handler may have removed items itself, so the index is checked again before erasing.
    if (i >= static_cast<int>(d.items.size())) return false;
    d.items.erase(d.items.begin() + i);
    // The Shift anchor goes with its item, or moves down by one when an earlier item was deleted.
    if (d.anchor == i) d.anchor = -1;
    else if (d.anchor > i) --d.anchor;
    if (d.insertMark >= static_cast<int>(d.items.size())) d.insertMark = -1;
    if (d.hot == i) d.hot = -1;
    if (AutoArrange(h)) Arrange(h, d, true);
    // A shorter list may allow less scrolling, and the old top could leave blank rows at the end.
    d.top = std::clamp(d.top, 0, MaxTop(h, d));
    Bar(h, d);
    InvalidateRect(h, nullptr, TRUE);
    return true;
}

// `destroying`: the window is going, so nothing is laid out or repainted (its image lists may
// already be gone with the owner that held them).
void DeleteAll(HWND h, ListData& d, bool destroying = false) {
    // Cancelled first, since the edited item is about to go.
    if (d.edit) EndEdit(h, false);
    LRESULT skip = NotifyItem(h, LVN_DELETEALLITEMS, -1, 0, 0, 0, 0, 0);
    // A nonzero answer to LVN_DELETEALLITEMS means that the parent doesn't want a notification per
    // item.
    if (!skip)
        for (int i = 0; i < static_cast<int>(d.items.size()); ++i)
            NotifyItem(h, LVN_DELETEITEM, i, 0, 0, 0, 0, d.items[static_cast<size_t>(i)].lParam);
    d.items.clear();
    d.anchor = d.insertMark = d.hot = -1;
    d.top = 0;
    d.origin = POINT{0, 0};
    if (destroying) return;
    Bar(h, d);
    InvalidateRect(h, nullptr, TRUE);
}

bool GetItem(HWND h, ListData& d, LVITEMW* out) {
    if (!out || out->iItem < 0 || out->iItem >= static_cast<int>(d.items.size())) return false;
    const LvItem& it = d.items[static_cast<size_t>(out->iItem)];
    // Goes through ItemText, so that callback texts are asked for. The buffer and its size come
    // from the caller's structure.
    if (out->mask & LVIF_TEXT) CopyText(ItemText(h, d, out->iItem, out->iSubItem), out->pszText, out->cchTextMax);
    if (out->iSubItem == 0) {
        if (out->mask & LVIF_IMAGE) out->iImage = it.image;
        if (out->mask & LVIF_PARAM) out->lParam = it.lParam;
        if (out->mask & LVIF_INDENT) out->iIndent = it.indent;
        if (out->mask & LVIF_STATE) out->state = it.state & out->stateMask;
    }
    return true;
}

bool SetItem(HWND h, ListData& d, const LVITEMW* in) {
    if (!in || in->iItem < 0 || in->iItem >= static_cast<int>(d.items.size())) return false;
    LVITEMW copy = *in;
    // State is taken out here and given to SetState below, which sends the changing and changed
    // notifications.
    copy.mask &= ~LVIF_STATE;
    ApplyItem(h, d, in->iItem, copy, false);
    if ((in->mask & LVIF_STATE) && in->iSubItem == 0) SetState(h, d, in->iItem, in->state, in->stateMask);
    InvalidateItem(h, d, in->iItem);
    return true;
}

// Looks for the next item after `start` that has the wanted state bits; -1 as start begins with
// the first item. If no state is asked for, the next item matches.
int GetNextItem(HWND h, ListData& d, int start, UINT flags) {
    int n = static_cast<int>(d.items.size());
    UINT want = flags & (LVNI_SELECTED | LVNI_FOCUSED | LVNI_CUT | LVNI_DROPHILITED);
    // The wanted bits must be set together: asking for selected and focused skips an item that has
    // just one of them.
    auto matches = [&](int i) { return (d.items[static_cast<size_t>(i)].state & want) == want; };
    int step = 1;
    if (flags & (LVNI_ABOVE | LVNI_TOLEFT)) step = -1;
    // With a direction flag the search walks the indices, down for above and left, up for below
    // and right, and needs a real starting item.
    if (flags & (LVNI_ABOVE | LVNI_BELOW | LVNI_TOLEFT | LVNI_TORIGHT)) {
        if (start < 0) return -1;
        for (int i = start + step; i >= 0 && i < n; i += step)
            if (matches(i)) return i;
        return -1;
    }
    (void)h;
    for (int i = std::max(0, start + 1); i < n; ++i)
        if (matches(i)) return i;
    return -1;
}

// Starts behind `start`; -1 searches from the first item. With LVFI_WRAP it goes round and tests
// the start item last: from 2 in a list of 5 the order is 3, 4, 0, 1, 2.
int FindItem(HWND h, ListData& d, int start, const LVFINDINFOW* info) {
    if (!info) return -1;
    int n = static_cast<int>(d.items.size());
    for (int k = 0; k < n; ++k) {
        int i = start + 1 + k;
        if (i >= n) {
            if (!(info->flags & LVFI_WRAP)) return -1;
            i -= n;
        }
        // A search by item data takes precedence; the text flags aren't looked at then.
        if (info->flags & LVFI_PARAM) {
            if (d.items[static_cast<size_t>(i)].lParam == info->lParam) return i;
        } else if ((info->flags & (LVFI_STRING | LVFI_PARTIAL)) && info->psz) {
            std::wstring text = ItemText(h, d, i, 0), want = info->psz;
            // A partial search compares the beginning of the text and a full one the whole of it,
            // both without regard to case.
            bool partial = info->flags & LVFI_PARTIAL;
            if (partial ? text.size() >= want.size() && _wcsnicmp(text.c_str(), want.c_str(), want.size()) == 0
                        : _wcsicmp(text.c_str(), want.c_str()) == 0)
                return i;
        }
    }
    return -1;
}

bool SortItems(HWND h, ListData& d, PFNLVCOMPARE compare, LPARAM sortParam, bool byIndex) {
    if (!compare || OwnerData(h)) return false;
    // The edit remembers its item by index, which would mean another item after the sort.
    if (d.edit) EndEdit(h, false);
    std::vector<int> order(d.items.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = static_cast<int>(k);
    // Sorts indices and not the items, so the items stay in place while the parent's function runs
    // and may look them up. Being stable, it leaves equal items in their order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        LPARAM la = byIndex ? a : d.items[static_cast<size_t>(a)].lParam;
        LPARAM lb = byIndex ? b : d.items[static_cast<size_t>(b)].lParam;
        return compare(la, lb, sortParam) < 0;
    });
    std::vector<LvItem> sorted;
    sorted.reserve(order.size());
    int anchor = -1;
    for (int k : order) {
        // The anchor follows its item: with the new order 2, 0, 1 an anchor of 0 becomes 1.
        if (k == d.anchor) anchor = static_cast<int>(sorted.size());
        sorted.push_back(std::move(d.items[static_cast<size_t>(k)]));
    }
    d.items = std::move(sorted);
    d.anchor = anchor;
    if (AutoArrange(h)) Arrange(h, d, true);
    InvalidateRect(h, nullptr, TRUE);
    return true;
}

// Returns the width that fits the column's widest text, and on request the header's title too. The
// caller must have checked the column index, and callback texts are fetched from the parent for
// the whole list.
int AutoWidth(HWND h, ListData& d, int col, bool useHeader) {
    HDC dc = GetDC(h);
    HGDIOBJ old = SelectObject(dc, FontOf(d));
    int w = 0;
    int sub = d.columns[static_cast<size_t>(col)].subItem;
    for (int i = 0; i < static_cast<int>(d.items.size()); ++i) w = std::max(w, TextWidth(dc, ItemText(h, d, i, sub)));
    w += 12;
    // Column 0 also needs room for what stands before the label, measured on the first item: with
    // check boxes and 16-pixel icons but no indent that is 2 + 16 + 16 + 2 = 36.
    if (col == 0 && !d.items.empty()) w += Parts(h, d, 0).label.left - (ColumnRect(d, 0).left - d.origin.x);
    if (useHeader) {
        wchar_t buf[260] = {};
        HDITEMW hi{};
        hi.mask = HDI_TEXT;
        hi.pszText = buf;
        hi.cchTextMax = 260;
        SendMessageW(d.header, HDM_GETITEMW, static_cast<WPARAM>(col), reinterpret_cast<LPARAM>(&hi));
        w = std::max(w, TextWidth(dc, buf) + 16);
        // When sized by its header, the last column is stretched to the window's right edge.
        if (col == ColumnCount(d) - 1) {
            RECT rc;
            GetClientRect(h, &rc);
            w = std::max<int>(w, rc.right - ColumnRect(d, col).left);
        }
    }
    SelectObject(dc, old);
    ReleaseDC(h, dc);
    return w;
}

// ---- Input ----------------------------------------------------------------------------

UINT KeyFlags() {
    return (ShiftHeld() ? LVKF_SHIFT : 0) | (ControlHeld() ? LVKF_CONTROL : 0) |
           ((GetKeyState(VK_MENU) & 0x8000) ? LVKF_ALT : 0);
}

// The item may be -1, which tells the parent of a click on empty space.
void NotifyActivate(HWND h, UINT code, int item, int sub, POINT pt) {
    NMITEMACTIVATE nm{};
    nm.iItem = item;
    nm.iSubItem = sub;
    nm.ptAction = pt;
    nm.uKeyFlags = KeyFlags();
    Notify(h, code, &nm.hdr);
}

void ToggleCheck(HWND h, ListData& d, int i) {
    UINT cur = (d.items[static_cast<size_t>(i)].state & LVIS_STATEIMAGEMASK) >> 12;
    // State image 2 is the ticked box and goes back to 1; other values, no image included, become
    // 2. Going through SetState lets the parent refuse the tick.
    SetState(h, d, i, INDEXTOSTATEIMAGEMASK(cur == 2 ? 1 : 2), LVIS_STATEIMAGEMASK);
}

// Applies the usual click rules. Shift selects from the anchor to the item, Ctrl flips one item,
// and a plain click selects that item alone. A single-selection list treats each click on an item
// as plain.
void ClickSelect(HWND h, ListData& d, int i, bool ctrl, bool shift) {
    bool single = Style(h) & LVS_SINGLESEL;
    if (i < 0) {
        // A plain click on empty space clears the selection; with Ctrl or Shift it is kept.
        if (!ctrl && !shift) SelectOnly(h, d, -1);
        return;
    }
    if (!single && shift) {
        int anchor = d.anchor >= 0 ? d.anchor : i;
        // Ctrl with Shift adds the range to what is selected. The anchor isn't moved, so after
        // anchor 3 a click on 6 selects 3 to 6 and a following one on 1 selects 1 to 3.
        SelectRange(h, d, anchor, i, !ctrl);
        SetState(h, d, i, LVIS_FOCUSED, LVIS_FOCUSED);
    } else if (!single && ctrl) {
        bool sel = d.items[static_cast<size_t>(i)].state & LVIS_SELECTED;
        SetState(h, d, i, (sel ? 0 : LVIS_SELECTED) | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        d.anchor = i;
    } else {
        SelectOnly(h, d, i);
        d.anchor = i;
    }
}

void MoveFocus(HWND h, ListData& d, int to) {
    int n = static_cast<int>(d.items.size());
    if (n == 0) return;
    // Keys that would go past either end stop at the first or last item.
    to = std::clamp(to, 0, n - 1);
    bool shift = ShiftHeld(), ctrl = ControlHeld();
    bool single = Style(h) & LVS_SINGLESEL;
    // Ctrl moves the focus and leaves the selection, so that the space key can then flip single
    // items. It is tested before Shift and wins when both are held.
    if (ctrl && !single) {
        SetState(h, d, to, LVIS_FOCUSED, LVIS_FOCUSED);
    } else if (shift && !single) {
        // Without an anchor the range starts at the focused item, or at the first one if none has
        // the focus. It is stored, so the next Shift step extends the same range.
        int anchor = d.anchor >= 0 ? d.anchor : std::max(0, FocusedItem(d));
        d.anchor = anchor;
        SelectRange(h, d, anchor, to, true);
        SetState(h, d, to, LVIS_FOCUSED, LVIS_FOCUSED);
    } else {
        SelectOnly(h, d, to);
        d.anchor = to;
    }
    EnsureVisible(h, d, to);
}

void OnKey(HWND h, ListData& d, UINT vk) {
    NMLVKEYDOWN kd{};
    kd.wVKey = static_cast<WORD>(vk);
    // The parent hears of the key before the list acts on it. The item count is taken afterwards,
    // since the handler may add or delete items.
    Notify(h, LVN_KEYDOWN, &kd.hdr);
    int n = static_cast<int>(d.items.size());
    if (!IsWindow(h) || n == 0) return;
    int cur = FocusedItem(d);
    int view = ViewOf(h);
    // One row less than fits, so that a page step keeps a row of the old page in view: 10 visible
    // rows move the focus by 9.
    int page = std::max(1, CountPerPage(h, d) - 1);
    int across = 1;
    // Items run down the columns here, so left and right move by a full column.
    if (view == LVS_LIST) across = RowsPerColumn(h, d);
    if (view == LVS_ICON || view == LVS_SMALLICON) {
        RECT rc;
        GetClientRect(h, &rc);
        SIZE cell = view == LVS_ICON ? IconCell(d) : SmallCell(d);
        // In the icon views this is the number of cells per row, the distance between an item and
        // the one below it.
        across = std::max(1, static_cast<int>(rc.right / cell.cx));
    }
    bool iconRows = view == LVS_ICON || view == LVS_SMALLICON;
    switch (vk) {
        // With 5 icons across, Down on item 7 goes to 12. With no focused item the arrow and page
        // keys start at the first.
        case VK_DOWN: MoveFocus(h, d, cur < 0 ? 0 : cur + (iconRows ? across : 1)); break;
        case VK_UP: MoveFocus(h, d, cur < 0 ? 0 : cur - (iconRows ? across : 1)); break;
        case VK_RIGHT:
            if (view != LVS_REPORT) MoveFocus(h, d, cur < 0 ? 0 : cur + (iconRows ? 1 : across));
            break;
        case VK_LEFT:
            if (view != LVS_REPORT) MoveFocus(h, d, cur < 0 ? 0 : cur - (iconRows ? 1 : across));
            break;
        case VK_HOME: MoveFocus(h, d, 0); break;
        case VK_END: MoveFocus(h, d, n - 1); break;
        case VK_NEXT: MoveFocus(h, d, cur < 0 ? 0 : cur + page); break;
        case VK_PRIOR: MoveFocus(h, d, cur < 0 ? 0 : cur - page); break;
        case VK_SPACE:
            if (cur < 0) break;
            // With check boxes the space key ticks the focused item and doesn't change the
            // selection.
            if (d.exStyle & LVS_EX_CHECKBOXES) ToggleCheck(h, d, cur);
            else if (ControlHeld() && !(Style(h) & LVS_SINGLESEL)) {
                bool sel = d.items[static_cast<size_t>(cur)].state & LVIS_SELECTED;
                SetState(h, d, cur, sel ? 0 : LVIS_SELECTED, LVIS_SELECTED);
            } else {
                SetState(h, d, cur, LVIS_SELECTED, LVIS_SELECTED);
            }
            break;
        case VK_F2:
            if (cur >= 0 && (Style(h) & LVS_EDITLABELS)) BeginEdit(h, d, cur);
            break;
        case VK_RETURN:
            // The plain return notification goes out even if no item has the focus; activation
            // needs one.
            NotifySimple(h, NM_RETURN);
            if (cur >= 0) NotifyActivate(h, LVN_ITEMACTIVATE, cur, 0, POINT{0, 0});
            break;
        default: break;
    }
}

// Handles first and second presses of both buttons. The order matters: an open edit, the scroll
// bar, double clicks and check boxes are dealt with before a press is tracked for clicks and
// drags.
void OnButtonDown(HWND h, ListData& d, POINT pt, bool right, bool dbl) {
    if (d.edit) EndEdit(h, true);
    // Stops a label edit that an earlier click has prepared; without this a double click would
    // open the editor too.
    KillTimer(h, kEditTimer);
    if (GetFocus() != h) SetFocus(h);
    if (!right && Bar(h, d).Shown()) {
        int to = VScrollPress(VScrollRect(h, HeaderHeight(h, d)), d.vbar, pt);
        // A result of 0 or more is the new top row, and the press is used up; a negative one means
        // that the press was not for the bar.
        if (to >= 0) {
            SetTop(h, d, to);
            if (d.vbar.dragging) SetCapture(h);
            return;
        }
    }
    UINT flags = 0;
    int sub = 0;
    int i = HitTest(h, d, pt, &flags, &sub);
    bool ctrl = ControlHeld(), shift = ShiftHeld();
    if (dbl) {
        // A quick second click arrives as a double click, so the box is toggled here too;
        // otherwise fast clicking would lose a toggle.
        if (!right && i >= 0 && (flags & LVHT_ONITEMSTATEICON) && (d.exStyle & LVS_EX_CHECKBOXES)) ToggleCheck(h, d, i);
        NotifyActivate(h, right ? NM_RDBLCLK : NM_DBLCLK, i, sub, pt);
        if (!right && i >= 0) NotifyActivate(h, LVN_ITEMACTIVATE, i, sub, pt);
        return;
    }
    if (!right && i >= 0 && (flags & LVHT_ONITEMSTATEICON) && (d.exStyle & LVS_EX_CHECKBOXES)) {
        // Ticking selects the item if it wasn't selected, but leaves a multiple selection alone
        // when the item is already part of it.
        if (!(d.items[static_cast<size_t>(i)].state & LVIS_SELECTED)) ClickSelect(h, d, i, ctrl, shift);
        ToggleCheck(h, d, i);
        NotifyActivate(h, NM_CLICK, i, sub, pt);
        return;
    }
    // Both values are read before the press changes anything: the edit and narrowing rules below
    // depend on the state the user saw.
    bool wasSelected = i >= 0 && (d.items[static_cast<size_t>(i)].state & LVIS_SELECTED);
    bool wasFocused = i >= 0 && (d.items[static_cast<size_t>(i)].state & LVIS_FOCUSED);
    d.pressItem = i;
    d.pressPt = pt;
    d.dragSent = false;
    d.rightPress = right;
    d.pressSelectOnly = false;
    // A label edit needs a plain left press on the label of an item that was already selected and
    // focused, so the click that selects an item doesn't also open it for editing.
    d.pressEditCandidate = !right && i >= 0 && wasSelected && wasFocused && !ctrl && !shift &&
                           (flags & LVHT_ONITEMLABEL) && (Style(h) & LVS_EDITLABELS);
    // A right press on a selected item keeps the whole selection, so that a context menu can apply
    // to it; on another item it selects that one, even with Ctrl or Shift held.
    if (right) {
        if (i >= 0 && !wasSelected) ClickSelect(h, d, i, false, false);
        else if (i >= 0) SetState(h, d, i, LVIS_FOCUSED, LVIS_FOCUSED);
    } else if (i >= 0 && wasSelected && !ctrl && !shift) {
        // Keep a multiple selection for a drag; a plain click narrows it at button up.
        SetState(h, d, i, LVIS_FOCUSED, LVIS_FOCUSED);
        d.pressSelectOnly = true;
    } else {
        ClickSelect(h, d, i, ctrl, shift);
    }
    // The capture brings the button up here even if the mouse has left the window. OnMouseMove
    // also takes it as the sign that a press is being tracked.
    SetCapture(h);
}

void OnMouseMove(HWND h, ListData& d, POINT pt) {
    if (d.vbar.dragging) {
        SetTop(h, d, VScrollDrag(VScrollRect(h, HeaderHeight(h, d)), Bar(h, d), pt));
        return;
    }
    if (GetCapture() != h || d.pressItem < 0 || d.dragSent) return;
    int cx = GetSystemMetrics(SM_CXDRAG), cy = GetSystemMetrics(SM_CYDRAG);
    // The mouse has to move further than the system's drag distance in one direction: with a
    // distance of 4, moving 4 pixels does nothing and 5 starts the drag.
    if (std::abs(pt.x - d.pressPt.x) <= cx && std::abs(pt.y - d.pressPt.y) <= cy) return;
    // Flag, edit mark and capture are settled before the notification, because the parent may run
    // its whole drag inside the handler and needs the mouse for itself.
    d.dragSent = true;
    d.pressEditCandidate = false;
    ReleaseCapture();
    NotifyItem(h, d.rightPress ? LVN_BEGINRDRAG : LVN_BEGINDRAG, d.pressItem, 0, 0, 0, 0,
               d.items[static_cast<size_t>(d.pressItem)].lParam, d.pressPt);
}

// Completes a press: narrows a kept selection, reports the click, and then asks for the context
// menu or prepares a label edit.
void OnButtonUp(HWND h, ListData& d, POINT pt, bool right) {
    if (d.vbar.dragging) {
        d.vbar.dragging = false;
        if (GetCapture() == h) ReleaseCapture();
        return;
    }
    bool tracked = GetCapture() == h;
    if (tracked) ReleaseCapture();
    // A press that became a drag ends here, with no click and no context menu.
    if (d.dragSent) {
        d.pressItem = -1;
        return;
    }
    int i = d.pressItem;
    d.pressItem = -1;
    // The press had kept a multiple selection in case of a drag; none came, so the click now
    // selects this item alone.
    if (d.pressSelectOnly && i >= 0 && !(Style(h) & LVS_SINGLESEL)) {
        SelectOnly(h, d, i);
        d.anchor = i;
    }
    UINT flags = 0;
    int sub = 0;
    int hit = HitTest(h, d, pt, &flags, &sub);
    NotifyActivate(h, right ? NM_RCLICK : NM_CLICK, hit, sub, pt);
    // The click handler may have destroyed the list, so the window is checked before another
    // message goes to it.
    if (right && IsWindow(h)) {
        POINT s = pt;
        // WM_CONTEXTMENU carries screen coordinates.
        ClientToScreen(h, &s);
        SendMessageW(h, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(h), MAKELPARAM(s.x, s.y));
    }
    if (d.pressEditCandidate && hit == i && IsWindow(h)) {
        d.editItem = i;
        // Waits for the double-click time, so that a second press can still cancel the edit by
        // stopping the timer.
        SetTimer(h, kEditTimer, GetDoubleClickTime(), nullptr);
    }
}

// Builds a picture of the item from its icon and text. `pt`, if given, receives the item's
// upper-left corner in client coordinates, with x taken from the icon.
HIMAGELIST CreateDragImage(HWND h, ListData& d, int i, POINT* pt) {
    if (i < 0 || i >= static_cast<int>(d.items.size())) return nullptr;
    ItemParts p = Parts(h, d, i);
    int view = ViewOf(h);
    HIMAGELIST images = view == LVS_ICON ? d.normal : d.small;
    std::wstring text = ItemText(h, d, i, 0);
    HDC dc = GetDC(h);
    HGDIOBJ old = SelectObject(dc, FontOf(d));
    int textW = TextWidth(dc, text) + 6;
    SelectObject(dc, old);
    ReleaseDC(h, dc);
    int iconW = 0, iconH = 0;
    if (images) ImageList_GetIconSize(images, &iconW, &iconH);
    // Icon, a gap of 2 and the text with its margins: a 16-pixel icon and a text 50 wide give 18 +
    // 56 = 74. Without icons the text stands alone.
    int width = (iconW ? iconW + 2 : 0) + textW;
    int height = std::max<int>(p.bounds.bottom - p.bounds.top, iconH);
    if (view == LVS_ICON) height = iconH + 2;
    if (pt) *pt = POINT{p.icon.left, p.bounds.top};
    return MakeDragImage(images, ItemImage(h, d, i), text, FontOf(d), width, height);
}

}  // namespace

LRESULT ListViewProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (StateLifetime<ListData>(h, message, result)) return result;
    auto* dp = StateOf<ListData>(h);
    // Messages that arrive while the window has no state get the default handling.
    if (!dp) return DefWindowProcW(h, message, wParam, lParam);
    ListData& d = *dp;
    // The count on entry. Handlers further down can change the list during a message, so the
    // routines that take an index compare it with the current size themselves.
    const int n = static_cast<int>(d.items.size());
    switch (message) {
        case WM_CREATE:
            // Made hidden and without size, whatever the view; LayoutHeader gives it a place and
            // shows it in the report view.
            d.header = CreateWindowExW(0, WC_HEADERW, L"", WS_CHILD | HDS_BUTTONS | HDS_HORZ | HDS_FULLDRAG, 0, 0, 0, 0,
                                       h, nullptr, nullptr, nullptr);
            LayoutHeader(h, d);
            return 0;
        case WM_VSCROLL: {
            // The scroll bar's requests, as a window scroll bar sends them (report view).
            if (ViewOf(h) != LVS_REPORT) return 0;
            const int page = std::max(1, CountPerPage(h, d));
            switch (LOWORD(wParam)) {
                case SB_LINEUP: SetTop(h, d, d.top - 1); break;
                case SB_LINEDOWN: SetTop(h, d, d.top + 1); break;
                case SB_PAGEUP: SetTop(h, d, d.top - page); break;
                case SB_PAGEDOWN: SetTop(h, d, d.top + page); break;
                case SB_THUMBPOSITION:
                case SB_THUMBTRACK: SetTop(h, d, static_cast<short>(HIWORD(wParam))); break;
                case SB_TOP: SetTop(h, d, 0); break;
                case SB_BOTTOM: SetTop(h, d, MaxTop(h, d)); break;
                default: break;
            }
            return 0;
        }
        case WM_DESTROY:
            // A list that goes deletes its items with their notifications first, so owners of
            // item data release it.
            if (n > 0) DeleteAll(h, d, true);
            return 0;
        case WM_SIZE:
            // Before Bar, because the number of rows per page depends on the header's height.
            LayoutHeader(h, d);
            if (AutoArrange(h)) Arrange(h, d, true);
            Bar(h, d);
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        case WM_STYLECHANGED:
            if (wParam == static_cast<WPARAM>(GWL_STYLE)) {
                LayoutHeader(h, d);
                Arrange(h, d, AutoArrange(h));
                // Rows in one view and columns in another are counted by the same field, so the
                // old value would mean nothing after a change of view.
                d.top = 0;
                Bar(h, d);
                InvalidateRect(h, nullptr, TRUE);
            }
            return 0;
        case WM_SETFONT:
            d.font = reinterpret_cast<HFONT>(wParam);
            if (d.header) SendMessageW(d.header, WM_SETFONT, wParam, lParam);
            // The header's height may change with its font, and the rows start below it.
            LayoutHeader(h, d);
            if (lParam) InvalidateRect(h, nullptr, TRUE);
            return 0;
        case WM_GETFONT: return reinterpret_cast<LRESULT>(d.font);
        // Tells a dialog to leave the arrow keys and typed characters to the list instead of using
        // them to move between controls.
        case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case WM_SETFOCUS:
            d.focus = true;
            InvalidateRect(h, nullptr, TRUE);
            NotifySimple(h, NM_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            d.focus = false;
            InvalidateRect(h, nullptr, TRUE);
            NotifySimple(h, NM_KILLFOCUS);
            return 0;
        // Claims that the erasing is done, since Paint fills the background itself; doing both
        // would flicker.
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: return PaintWith(h, [&](HDC dc) { Paint(h, d, dc); });
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
            OnButtonDown(h, d, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, message == WM_RBUTTONDOWN, false);
            return 0;
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDBLCLK:
            OnButtonDown(h, d, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, message == WM_RBUTTONDBLCLK, true);
            return 0;
        case WM_MOUSEMOVE: OnMouseMove(h, d, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}); return 0;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
            OnButtonUp(h, d, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, message == WM_RBUTTONUP);
            return 0;
        case WM_TIMER:
            if (wParam == kEditTimer) {
                // A timer repeats until it is killed, and this one is meant to fire once.
                KillTimer(h, kEditTimer);
                if (d.editItem >= 0 && !d.edit) BeginEdit(h, d, d.editItem);
                return 0;
            }
            break;
        case WM_KEYDOWN: OnKey(h, d, static_cast<UINT>(wParam)); return 0;
        case WM_CHAR: {
            // Typing a name's first letters selects the next item that starts with them.
            if (!d.typed.Add(static_cast<wchar_t>(wParam)) || n == 0) return 0;
            int cur = std::max(0, FocusedItem(d));
            // A single letter starts the search behind the focused item, so that pressing it again
            // steps through the matches. A longer prefix starts at the item itself, which stays
            // selected as long as it still fits.
            int start = d.typed.prefix.size() == 1 ? cur + 1 : cur;
            for (int k = 0; k < n; ++k) {
                // Goes on from the end to the beginning, so the items before the focused one are
                // tested last.
                int i = (start + k) % n;
                if (StartsWithNoCase(ItemText(h, d, i, 0), d.typed.prefix)) {
                    SelectOnly(h, d, i);
                    d.anchor = i;
                    EnsureVisible(h, d, i);
                    break;
                }
            }
            return 0;
        }
        case WM_MOUSEWHEEL: {
            // Turning the wheel away from the user gives a positive delta and must reduce the top
            // index: one notch of 120 becomes -3, which is rows in the report view and columns in
            // the list view.
            int lines = -GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA * 3;
            if (ViewOf(h) == LVS_REPORT || ViewOf(h) == LVS_LIST) SetTop(h, d, d.top + lines);
            return 0;
        }
        case WM_NOTIFY: {
            auto* hdr = reinterpret_cast<NMHDR*>(lParam);
            // The null test for d.header keeps a notification without a sender from matching a
            // header that doesn't exist yet.
            if (hdr && hdr->hwndFrom == d.header && d.header) {
                if (hdr->code == HDN_ITEMCLICKW) {
                    auto* nh = reinterpret_cast<NMHEADERW*>(lParam);
                    // A click on a column title belongs to no item, hence -1; the column's index
                    // goes in the sub-item field.
                    NotifyItem(h, LVN_COLUMNCLICK, -1, nh->iItem, 0, 0, 0, 0);
                }
                // The cells take their widths from the header while painting, so a repaint is all
                // that a resize needs.
                if (hdr->code == HDN_ITEMCHANGEDW || hdr->code == HDN_ENDTRACKW) InvalidateRect(h, nullptr, TRUE);
                // The list's parent sees the header's notifications too.
                HWND parent = GetParent(h);
                return parent ? SendMessageW(parent, WM_NOTIFY, wParam, lParam) : 0;
            }
            return 0;
        }
        // ---- List view messages ----
        case LVM_GETBKCOLOR: return d.bk == CLR_DEFAULT ? GetSysColor(COLOR_WINDOW) : d.bk;
        case LVM_SETBKCOLOR: d.bk = static_cast<COLORREF>(lParam); InvalidateRect(h, nullptr, TRUE); return TRUE;
        case LVM_GETTEXTCOLOR: return d.text == CLR_DEFAULT ? GetSysColor(COLOR_WINDOWTEXT) : d.text;
        case LVM_SETTEXTCOLOR: d.text = static_cast<COLORREF>(lParam); InvalidateRect(h, nullptr, TRUE); return TRUE;
        case LVM_GETTEXTBKCOLOR: return d.textBk == CLR_DEFAULT ? GetSysColor(COLOR_WINDOW) : d.textBk;
        case LVM_SETTEXTBKCOLOR: d.textBk = static_cast<COLORREF>(lParam); InvalidateRect(h, nullptr, TRUE); return TRUE;
        case LVM_GETIMAGELIST:
            return reinterpret_cast<LRESULT>(wParam == LVSIL_NORMAL ? d.normal : wParam == LVSIL_SMALL ? d.small : d.state);
        case LVM_SETIMAGELIST: {
            HIMAGELIST* slot = wParam == LVSIL_NORMAL ? &d.normal : wParam == LVSIL_SMALL ? &d.small
                               : wParam == LVSIL_STATE ? &d.state : nullptr;
            if (!slot) return 0;
            // The previous list is returned and not destroyed, so the caller can dispose of it.
            HIMAGELIST old = *slot;
            *slot = reinterpret_cast<HIMAGELIST>(lParam);
            if (AutoArrange(h)) Arrange(h, d, true);
            InvalidateRect(h, nullptr, TRUE);
            return reinterpret_cast<LRESULT>(old);
        }
        case LVM_GETITEMCOUNT: return n;
        case LVM_SETITEMCOUNT:
            if (OwnerData(h)) {
                // Owner-data items are blank records that hold just state and position; their
                // texts and images come from the parent. In an ordinary list the count is merely a
                // hint for reserving memory.
                d.items.resize(static_cast<size_t>(wParam));
                Arrange(h, d, false);
                d.top = std::clamp(d.top, 0, MaxTop(h, d));
                InvalidateRect(h, nullptr, TRUE);
            } else {
                d.items.reserve(static_cast<size_t>(wParam));
            }
            return TRUE;
        case LVM_INSERTITEMW: return InsertItem(h, d, reinterpret_cast<const LVITEMW*>(lParam));
        case LVM_DELETEITEM: return DeleteItem(h, d, static_cast<int>(wParam));
        case LVM_DELETEALLITEMS: DeleteAll(h, d); return TRUE;
        case LVM_GETITEMW: return GetItem(h, d, reinterpret_cast<LVITEMW*>(lParam));
        case LVM_SETITEMW: return SetItem(h, d, reinterpret_cast<const LVITEMW*>(lParam));
        case LVM_GETITEMTEXTW: {
            auto* it = reinterpret_cast<LVITEMW*>(lParam);
            if (!it || static_cast<int>(wParam) < 0 || static_cast<int>(wParam) >= n) return 0;
            std::wstring text = ItemText(h, d, static_cast<int>(wParam), it->iSubItem);
            CopyText(text, it->pszText, it->cchTextMax);
            // The number of characters that fit, without the closing zero: a text of 10 in a
            // buffer of 8 gives 7.
            return static_cast<LRESULT>(std::min<size_t>(text.size(), it->cchTextMax > 0 ? it->cchTextMax - 1 : 0));
        }
        case LVM_SETITEMTEXTW: {
            auto* it = reinterpret_cast<const LVITEMW*>(lParam);
            if (!it || static_cast<int>(wParam) < 0 || static_cast<int>(wParam) >= n) return FALSE;
            LVITEMW copy = *it;
            // This message takes the item from wParam and is about text alone, so the caller's
            // mask and index are replaced.
            copy.mask = LVIF_TEXT;
            copy.iItem = static_cast<int>(wParam);
            return SetItem(h, d, &copy);
        }
        case LVM_SETITEMSTATE: {
            auto* it = reinterpret_cast<const LVITEMW*>(lParam);
            if (!it) return FALSE;
            int i = static_cast<int>(wParam);
            // An index of -1 applies the change to the whole list.
            if (i == -1) {
                for (int k = 0; k < n; ++k) SetState(h, d, k, it->state, it->stateMask);
                return TRUE;
            }
            if (i < 0 || i >= n) return FALSE;
            SetState(h, d, i, it->state, it->stateMask);
            // Selecting by program moves the anchor too, so a following Shift click extends from
            // this item.
            if ((it->stateMask & it->state & LVIS_SELECTED)) d.anchor = i;
            return TRUE;
        }
        case LVM_GETITEMSTATE: {
            int i = static_cast<int>(wParam);
            return i >= 0 && i < n ? d.items[static_cast<size_t>(i)].state & static_cast<UINT>(lParam) : 0;
        }
        case LVM_GETSELECTEDCOUNT: {
            int c = 0;
            for (auto& it : d.items) c += (it.state & LVIS_SELECTED) ? 1 : 0;
            return c;
        }
        case LVM_GETCALLBACKMASK: return d.callbackMask;
        case LVM_SETCALLBACKMASK: d.callbackMask = static_cast<UINT>(wParam); return TRUE;
        case LVM_GETNEXTITEM: return GetNextItem(h, d, static_cast<int>(wParam), static_cast<UINT>(LOWORD(lParam)));
        case LVM_FINDITEMW: return FindItem(h, d, static_cast<int>(wParam), reinterpret_cast<const LVFINDINFOW*>(lParam));
        case LVM_GETITEMRECT: {
            auto* r = reinterpret_cast<RECT*>(lParam);
            int i = static_cast<int>(wParam);
            if (!r || i < 0 || i >= n) return FALSE;
            ItemParts p = Parts(h, d, i);
            // On input the rectangle's left field says which part is wanted; it is overwritten by
            // the answer.
            switch (r->left) {
                case LVIR_ICON: *r = p.icon; break;
                case LVIR_LABEL: *r = p.label; break;
                case LVIR_SELECTBOUNDS: {
                    RECT u;
                    UnionRect(&u, &p.icon, &p.label);
                    *r = (d.exStyle & LVS_EX_FULLROWSELECT) ? p.bounds : u;
                    break;
                }
                default: *r = p.bounds; break;
            }
            return TRUE;
        }
        case LVM_GETSUBITEMRECT: {
            auto* r = reinterpret_cast<RECT*>(lParam);
            int i = static_cast<int>(wParam);
            if (!r || i < 0 || i >= n || ViewOf(h) != LVS_REPORT) return FALSE;
            // The sub-item's number comes in top and the wanted part in left. Both must be read
            // before the rectangle is filled.
            int sub = r->top, code = r->left;
            if (sub == 0) {
                ItemParts p = Parts(h, d, i);
                *r = code == LVIR_ICON ? p.icon : code == LVIR_LABEL ? p.label : p.bounds;
                return TRUE;
            }
            // Looks the column up by the sub-item it shows, since the two numbers may differ. A
            // sub-item without a column has no rectangle.
            for (int c = 0; c < ColumnCount(d); ++c)
                if (d.columns[static_cast<size_t>(c)].subItem == sub) {
                    RECT cr = ColumnRect(d, c), b = ItemBounds(h, d, i);
                    *r = RECT{cr.left - d.origin.x, b.top, cr.right - d.origin.x, b.bottom};
                    return TRUE;
                }
            return FALSE;
        }
        case LVM_GETITEMPOSITION: {
            auto* pt = reinterpret_cast<POINT*>(lParam);
            int i = static_cast<int>(wParam);
            if (!pt || i < 0 || i >= n) return FALSE;
            ItemParts p = Parts(h, d, i);
            *pt = ViewOf(h) == LVS_ICON ? POINT{p.icon.left, p.bounds.top} : POINT{p.bounds.left, p.bounds.top};
            return TRUE;
        }
        case LVM_SETITEMPOSITION:
        case LVM_SETITEMPOSITION32: {
            int i = static_cast<int>(wParam);
            if (i < 0 || i >= n) return FALSE;
            // The older message packs both coordinates into 16 bits each; the other one passes a
            // pointer to a full POINT.
            POINT pt = message == LVM_SETITEMPOSITION32 ? *reinterpret_cast<POINT*>(lParam)
                                                        : POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            LvItem& it = d.items[static_cast<size_t>(i)];
            if (ViewOf(h) == LVS_ICON) {
                int cx = 32, cy = 32;
                if (d.normal) ImageList_GetIconSize(d.normal, &cx, &cy);
                // Items are stored by their cell's corner, and the icon is centred in the cell: a
                // 32-pixel icon in a cell of 76 starts 22 in, so x 100 becomes 78.
                pt.x -= (IconCell(d).cx - cx) / 2;  // the point is the icon's corner
            }
            // The scroll offset is added because positions are kept without it.
            it.pos = POINT{pt.x + d.origin.x, pt.y + d.origin.y};
            it.placed = true;
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
        case LVM_HITTEST: {
            auto* info = reinterpret_cast<LVHITTESTINFO*>(lParam);
            if (!info) return -1;
            // No sub-item is asked for, so without full-row select just the parts in column 0
            // count as a hit in the report view.
            info->iItem = HitTest(h, d, info->pt, &info->flags, nullptr);
            return info->iItem;
        }
        case LVM_SUBITEMHITTEST: {
            auto* info = reinterpret_cast<LVHITTESTINFO*>(lParam);
            if (!info) return -1;
            int sub = 0;
            info->iItem = HitTest(h, d, info->pt, &info->flags, &sub);
            // Turns the column's index into the sub-item it shows; a list without columns has just
            // sub-item 0, and a miss gives -1.
            info->iSubItem = info->iItem >= 0 ? d.columns.empty() ? 0 : d.columns[static_cast<size_t>(sub)].subItem : -1;
            return info->iItem;
        }
        case LVM_ENSUREVISIBLE: EnsureVisible(h, d, static_cast<int>(wParam)); return TRUE;
        case LVM_SCROLL: {
            int dx = static_cast<int>(wParam), dy = static_cast<int>(lParam);
            int view = ViewOf(h);
            if (view == LVS_REPORT) {
                int rowH = RowHeight(d);
                // Pixels become whole rows, rounded away from zero so that a small distance still
                // scrolls: with rows of 17, 20 gives 2 rows and -5 gives -1.
                SetTop(h, d, d.top + (dy >= 0 ? (dy + rowH - 1) / rowH : -((-dy + rowH - 1) / rowH)));
                d.origin.x = std::max(0, d.origin.x + dx);
                // The header is shifted along with the cells, or titles and columns would no
                // longer line up.
                LayoutHeader(h, d);
            } else if (view == LVS_LIST) {
                int w = ListColumnWidth(h, d);
                SetTop(h, d, d.top + (dx >= 0 ? (dx + w - 1) / w : -((-dx + w - 1) / w)));
            } else {
                d.origin.x += dx;
                d.origin.y += dy;
            }
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
        case LVM_GETTOPINDEX: {
            int view = ViewOf(h);
            if (view == LVS_REPORT) return d.top;
            // The top counts columns here, so the first visible item is that many columns times
            // the items in each.
            if (view == LVS_LIST) return d.top * RowsPerColumn(h, d);
            return 0;
        }
        case LVM_GETCOUNTPERPAGE: return CountPerPage(h, d);
        case LVM_GETORIGIN: {
            auto* pt = reinterpret_cast<POINT*>(lParam);
            if (!pt) return FALSE;
            *pt = d.origin;
            // The origin is written in any view, but the result is true in the icon views alone.
            return ViewOf(h) == LVS_ICON || ViewOf(h) == LVS_SMALLICON;
        }
        case LVM_GETVIEWRECT: {
            auto* r = reinterpret_cast<RECT*>(lParam);
            if (!r) return FALSE;
            *r = RECT{0, 0, 0, 0};
            for (int i = 0; i < n; ++i) {
                RECT b = ItemBounds(h, d, i);
                // UnionRect ignores an empty rectangle, so the zeros at the start don't pull the
                // point 0, 0 into the result.
                UnionRect(r, r, &b);
            }
            return TRUE;
        }
        case LVM_REDRAWITEMS:
        case LVM_UPDATE: InvalidateRect(h, nullptr, TRUE); return TRUE;
        case LVM_ARRANGE: Arrange(h, d, true); InvalidateRect(h, nullptr, TRUE); return TRUE;
        case LVM_GETITEMSPACING: {
            SIZE s = wParam ? SmallCell(d) : IconCell(d);
            return MAKELONG(s.cx, s.cy);
        }
        case LVM_SETICONSPACING: return MAKELONG(IconCell(d).cx, IconCell(d).cy);
        case LVM_EDITLABELW: return reinterpret_cast<LRESULT>(BeginEdit(h, d, static_cast<int>(wParam)));
        case LVM_GETEDITCONTROL: return reinterpret_cast<LRESULT>(d.edit);
        case LVM_GETHEADER: return reinterpret_cast<LRESULT>(d.header);
        case LVM_GETSTRINGWIDTHW: {
            auto* s = reinterpret_cast<LPCWSTR>(lParam);
            if (!s) return 0;
            HDC dc = GetDC(h);
            HGDIOBJ old = SelectObject(dc, FontOf(d));
            int w = TextWidth(dc, s);
            SelectObject(dc, old);
            ReleaseDC(h, dc);
            return w;
        }
        case LVM_INSERTCOLUMNW: {
            auto* col = reinterpret_cast<const LVCOLUMNW*>(lParam);
            if (!col) return -1;
            int at = std::clamp(static_cast<int>(wParam), 0, ColumnCount(d));
            LvColumn c;
            c.fmt = (col->mask & LVCF_FMT) ? col->fmt : LVCFMT_LEFT;
            // Keeps the first column left-aligned, in line with how PaintItem draws it.
            if (at == 0) c.fmt = (c.fmt & ~LVCFMT_JUSTIFYMASK) | LVCFMT_LEFT;
            // Without a given sub-item the column shows the one with its own index.
            c.subItem = (col->mask & LVCF_SUBITEM) ? col->iSubItem : at;
            if (col->mask & LVCF_IMAGE) c.image = col->iImage;
            // Goes in at the same index as the header item below; the two would describe different
            // columns otherwise.
            d.columns.insert(d.columns.begin() + at, c);
            HDITEMW hi{};
            hi.mask = HDI_WIDTH | HDI_FORMAT | HDI_TEXT;
            hi.cxy = (col->mask & LVCF_WIDTH) ? col->cx : 60;
            hi.fmt = HDF_STRING | (c.fmt & LVCFMT_JUSTIFYMASK);
            std::wstring text = (col->mask & LVCF_TEXT) && col->pszText ? col->pszText : L"";
            hi.pszText = text.data();
            if (col->mask & LVCF_ORDER) {
                hi.mask |= HDI_ORDER;
                hi.iOrder = col->iOrder;
            }
            SendMessageW(d.header, HDM_INSERTITEMW, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&hi));
            InvalidateRect(h, nullptr, TRUE);
            return at;
        }
        case LVM_DELETECOLUMN: {
            int c = static_cast<int>(wParam);
            if (c < 0 || c >= ColumnCount(d)) return FALSE;
            // Later columns move down by one here and in the header alike. The items' sub-texts
            // stay, as columns refer to them by number.
            d.columns.erase(d.columns.begin() + c);
            SendMessageW(d.header, HDM_DELETEITEM, wParam, 0);
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
        case LVM_GETCOLUMNW: {
            auto* col = reinterpret_cast<LVCOLUMNW*>(lParam);
            int c = static_cast<int>(wParam);
            if (!col || c < 0 || c >= ColumnCount(d)) return FALSE;
            HDITEMW hi{};
            hi.mask = HDI_WIDTH | HDI_TEXT | HDI_ORDER;
            // The caller's own buffer is handed on, so the header writes the title straight into
            // it.
            hi.pszText = col->pszText;
            hi.cchTextMax = (col->mask & LVCF_TEXT) ? col->cchTextMax : 0;
            // The caller need not have set the text pointer when it doesn't ask for text, so the
            // header must not be asked to use it.
            if (!(col->mask & LVCF_TEXT)) hi.mask &= ~HDI_TEXT;
            SendMessageW(d.header, HDM_GETITEMW, wParam, reinterpret_cast<LPARAM>(&hi));
            // Format, sub-item and image come from the list's own record; width, title and order
            // are known to the header.
            if (col->mask & LVCF_FMT) col->fmt = d.columns[static_cast<size_t>(c)].fmt;
            if (col->mask & LVCF_WIDTH) col->cx = hi.cxy;
            if (col->mask & LVCF_SUBITEM) col->iSubItem = d.columns[static_cast<size_t>(c)].subItem;
            if (col->mask & LVCF_IMAGE) col->iImage = d.columns[static_cast<size_t>(c)].image;
            if (col->mask & LVCF_ORDER) col->iOrder = hi.iOrder;
            return TRUE;
        }
        case LVM_SETCOLUMNW: {
            auto* col = reinterpret_cast<const LVCOLUMNW*>(lParam);
            int c = static_cast<int>(wParam);
            if (!col || c < 0 || c >= ColumnCount(d)) return FALSE;
            LvColumn& lc = d.columns[static_cast<size_t>(c)];
            HDITEMW hi{};
            // Declared out here because the header reads it through hi.pszText when the message is
            // sent, after the block that fills it.
            std::wstring text;
            if (col->mask & LVCF_FMT) {
                lc.fmt = c == 0 ? (col->fmt & ~LVCFMT_JUSTIFYMASK) : col->fmt;
                hi.mask |= HDI_FORMAT;
                hi.fmt = HDF_STRING | (lc.fmt & LVCFMT_JUSTIFYMASK);
            }
            if (col->mask & LVCF_WIDTH) {
                hi.mask |= HDI_WIDTH;
                hi.cxy = col->cx;
            }
            if ((col->mask & LVCF_TEXT) && col->pszText) {
                text = col->pszText;
                hi.mask |= HDI_TEXT;
                hi.pszText = text.data();
            }
            if (col->mask & LVCF_SUBITEM) lc.subItem = col->iSubItem;
            if (col->mask & LVCF_IMAGE) lc.image = col->iImage;
            if (col->mask & LVCF_ORDER) {
                hi.mask |= HDI_ORDER;
                hi.iOrder = col->iOrder;
            }
            SendMessageW(d.header, HDM_SETITEMW, wParam, reinterpret_cast<LPARAM>(&hi));
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
        case LVM_GETCOLUMNWIDTH: {
            int c = static_cast<int>(wParam);
            // Tested before the index, since the list view's columns aren't entries of d.columns
            // and there may be none.
            if (ViewOf(h) == LVS_LIST) return ListColumnWidth(h, d);
            if (c < 0 || c >= ColumnCount(d)) return 0;
            RECT r = ColumnRect(d, c);
            return r.right - r.left;
        }
        case LVM_SETCOLUMNWIDTH: {
            int c = static_cast<int>(wParam);
            if (c < 0 || c >= ColumnCount(d)) return FALSE;
            // The cast to short keeps the sign of the two special widths: 0xFFFF in the low word
            // becomes -1, which is LVSCW_AUTOSIZE.
            int w = static_cast<int>(static_cast<short>(LOWORD(lParam)));
            if (w == LVSCW_AUTOSIZE || w == LVSCW_AUTOSIZE_USEHEADER) w = AutoWidth(h, d, c, w == LVSCW_AUTOSIZE_USEHEADER);
            HDITEMW hi{};
            hi.mask = HDI_WIDTH;
            hi.cxy = w;
            SendMessageW(d.header, HDM_SETITEMW, wParam, reinterpret_cast<LPARAM>(&hi));
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
        case LVM_SETCOLUMNORDERARRAY: {
            // Reordering is a matter of the header alone. The list's columns keep their indices,
            // and painting follows the rectangles that the header reports.
            BOOL ok = static_cast<BOOL>(SendMessageW(d.header, HDM_SETORDERARRAY, wParam, lParam));
            InvalidateRect(h, nullptr, TRUE);
            return ok;
        }
        case LVM_GETCOLUMNORDERARRAY: return SendMessageW(d.header, HDM_GETORDERARRAY, wParam, lParam);
        case LVM_SETEXTENDEDLISTVIEWSTYLE: {
            DWORD old = d.exStyle;
            // A mask of 0 means that lParam replaces the whole set of styles; otherwise just the
            // masked bits change.
            DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFF;
            d.exStyle = (d.exStyle & ~mask) | (static_cast<DWORD>(lParam) & mask);
            if (d.header) {
                LONG hs = GetWindowLongW(d.header, GWL_STYLE);
                SetWindowLongW(d.header, GWL_STYLE,
                               (d.exStyle & LVS_EX_HEADERDRAGDROP) ? (hs | HDS_DRAGDROP) : (hs & ~HDS_DRAGDROP));
            }
            // When check boxes are switched on, items without a state image get number 1, the
            // empty box. Those that have one keep it, and the parent isn't notified.
            if ((d.exStyle & LVS_EX_CHECKBOXES) && !(old & LVS_EX_CHECKBOXES))
                for (auto& it : d.items)
                    if (!(it.state & LVIS_STATEIMAGEMASK)) it.state |= INDEXTOSTATEIMAGEMASK(1);
            InvalidateRect(h, nullptr, TRUE);
            return old;
        }
        case LVM_GETEXTENDEDLISTVIEWSTYLE: return d.exStyle;
        case LVM_SORTITEMS:
            // Here the compare function gets the items' lParam values; with LVM_SORTITEMSEX it
            // gets their indices from before the sort.
            return SortItems(h, d, reinterpret_cast<PFNLVCOMPARE>(lParam), static_cast<LPARAM>(wParam), false);
        case LVM_SORTITEMSEX:
            return SortItems(h, d, reinterpret_cast<PFNLVCOMPARE>(lParam), static_cast<LPARAM>(wParam), true);
        case LVM_CREATEDRAGIMAGE:
            return reinterpret_cast<LRESULT>(CreateDragImage(h, d, static_cast<int>(wParam), reinterpret_cast<POINT*>(lParam)));
        case LVM_SETHOTITEM: {
            int old = d.hot;
            d.hot = static_cast<int>(wParam);
            InvalidateRect(h, nullptr, TRUE);
            return old;
        }
        case LVM_GETHOTITEM: return d.hot;
        case LVM_GETSELECTIONMARK: return d.anchor;
        case LVM_SETSELECTIONMARK: {
            // The selection mark is where Shift selections start.
            int old = d.anchor;
            // An index outside the list clears the mark, so that a Shift selection can't start
            // from an item that doesn't exist.
            d.anchor = static_cast<int>(lParam) >= -1 && static_cast<int>(lParam) < n ? static_cast<int>(lParam) : -1;
            return old;
        }
        case LVM_SETVIEW: {
            if (wParam > LV_VIEW_LIST) return -1;
            // The LV_VIEW_ numbers up to LV_VIEW_LIST equal the LVS_ type bits, so the value can
            // be put into the style as it is.
            DWORD style = (Style(h) & ~LVS_TYPEMASK) | static_cast<DWORD>(wParam);
            SetWindowLongW(h, GWL_STYLE, static_cast<LONG>(style));
            // Runs the WM_STYLECHANGED case above, which lays out the header, places the items and
            // resets the scroll position for the new view.
            SendMessageW(h, WM_STYLECHANGED, static_cast<WPARAM>(GWL_STYLE), 0);
            return 1;
        }
        case LVM_GETVIEW: return ViewOf(h);
        case LVM_SETINSERTMARK: {
            auto* im = reinterpret_cast<const LVINSERTMARK*>(lParam);
            if (!im) return FALSE;
            // Stored without a check; DrawInsertMark ignores an index outside the list, so -1
            // removes the mark.
            d.insertMark = im->iItem;
            d.insertAfter = (im->dwFlags & LVIM_AFTER) != 0;
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
        case LVM_GETINSERTMARK: {
            auto* im = reinterpret_cast<LVINSERTMARK*>(lParam);
            if (!im) return FALSE;
            im->iItem = d.insertMark;
            im->dwFlags = d.insertAfter ? LVIM_AFTER : 0;
            return TRUE;
        }
        default: break;
    }
    return DefWindowProcW(h, message, wParam, lParam);
}

}  // namespace plat::gui::comctl

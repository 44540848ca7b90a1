// The ListBox and ComboBox controls. A combo box's drop-down is a pop-up list box of the
// class "ComboLBox" that reports back to its combo box.
#include <algorithm>
#include <cwctype>

#include "platform/gui/mfc/ctrl_internal.h"

namespace plat::gui::detail {

// Measures the font through a memory DC, so no window is needed. A null font means the stock GUI
// font. The old font is selected back before DeleteDC, because the caller's font must not stay
// selected in the DC. If the metrics cannot be read, tm stays zero and 13 is returned, so callers
// can divide by the result.
int TextHeight(HFONT font) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    DeleteDC(dc);
    return tm.tmHeight > 0 ? tm.tmHeight : 13;
}

namespace {

// One row. `data` is the caller's item value, and for lists without strings it holds the value
// that was passed in place of a text.
struct Item {
    std::wstring text;
    ULONG_PTR data = 0;
    // Toggled by clicks, Space and LB_SETSEL in multiple-selection lists. Single-selection lists
    // use ListData::cur instead.
    bool selected = false;
};

// State of one list. ListBoxProc keeps it in the window's extra bytes, and a combo box embeds one
// in ComboData.
struct ListData {
    std::vector<Item> items;
    // Index of the current row, or -1 for none. Insert and the delete message move it along so
    // that it stays on the same row.
    int cur = -1;
    // Index of the first row drawn. Hit testing and LB_GETITEMRECT count from it too.
    int top = 0;
    // Zero means not measured yet; ItemHeight fills it in on first use.
    int itemHeight = 0;
    HFONT font = nullptr;
    bool focus = false;
    bool tracking = false;
    HWND combo = nullptr;  // set for a combo box's drop-down
};

struct ComboData {
    ListData list;  // items and selection live here; the drop-down shows a copy
    // Child edit control, null for CBS_DROPDOWNLIST. Where it exists it holds the text, so the
    // text messages are passed to it.
    HWND edit = nullptr;
    // The open drop-down, or null while closed. This is the test for the dropped state throughout
    // ComboBoxProc.
    HWND drop = nullptr;
    bool focus = false;
    bool measured = false;
    // Height of the closed field: the text height plus 6, which leaves 3 pixels above and below
    // the edit.
    int fieldHeight = 0;
    // Least width of the drop-down. OpenDrop uses the combo box's own width when that is larger.
    UINT droppedWidth = 0;
};

DWORD Style(HWND h) { return static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE)); }

// Sort order for Insert: compares lower-cased characters, and when one text is the start of the
// other the shorter comes first, so "ab" sorts before "ABC".
bool Less(const std::wstring& a, const std::wstring& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        wchar_t x = static_cast<wchar_t>(std::towlower(a[i])), y = static_cast<wchar_t>(std::towlower(b[i]));
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}
// Compares without regard to case. An exact match is a prefix match with equal lengths. An empty
// prefix matches every item unless `exact` is set.
bool PrefixMatch(const std::wstring& item, const std::wstring& prefix, bool exact) {
    if (exact && item.size() != prefix.size()) return false;
    if (item.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::towlower(item[i]) != std::towlower(prefix[i])) return false;
    return true;
}

// Measures the font once and keeps the result. Setting itemHeight to 0, as WM_SETFONT does, makes
// the next call measure again.
int ItemHeight(ListData& d) {
    if (d.itemHeight <= 0) d.itemHeight = TextHeight(d.font);
    return d.itemHeight;
}

// Shared list operations; `sorted` and `hasStrings` come from the owner's style.
int Find(const ListData& d, int after, const std::wstring& s, bool exact) {
    // The search starts after `after`, wraps round and tests `after` itself last. With 4 items and
    // after = 2 the order is 3, 0, 1, 2. With after = -1 it is 0, 1, 2, 3. An index out of range
    // is treated as -1.
    int n = static_cast<int>(d.items.size());
    if (n == 0) return -1;
    int start = (after < -1 || after >= n) ? -1 : after;
    for (int k = 1; k <= n; ++k) {
        int i = (start + k) % n;
        if (PrefixMatch(d.items[static_cast<size_t>(i)].text, s, exact)) return i;
    }
    return -1;
}

// Returns the index where the row ended up. When sorted, `at` is ignored; otherwise an index out
// of range, such as -1, appends.
int Insert(ListData& d, int at, const std::wstring& text, bool sorted) {
    int n = static_cast<int>(d.items.size());
    if (sorted) {
        // Stops at the first row that sorts after the new text, so equal texts keep their order of
        // arrival: "b" added to "a", "B", "c" goes to index 2.
        at = 0;
        while (at < n && !Less(text, d.items[static_cast<size_t>(at)].text)) ++at;
    } else if (at < 0 || at > n) {
        at = n;
    }
    d.items.insert(d.items.begin() + at, Item{text});
    // A row inserted at or before the current one pushes it down, so the index must follow. With
    // no selection cur is -1, which is below every valid `at`, and it stays -1.
    if (d.cur >= at) ++d.cur;
    return at;
}

// The item messages that change the rows; the others only read them. Owners of owner-drawn
// lists read their rows while drawing them, so a read must not ask for another paint.
bool ChangesItems(UINT msg) {
    switch (msg) {
        case LB_ADDSTRING:
        case CB_ADDSTRING:
        case LB_INSERTSTRING:
        case CB_INSERTSTRING:
        case LB_DELETESTRING:
        case CB_DELETESTRING:
        case LB_RESETCONTENT:
        case CB_RESETCONTENT:
        case LB_SETITEMDATA:
        case CB_SETITEMDATA: return true;
        default: return false;
    }
}

// Handles the item messages common to both controls (base = LB_ or CB_ message numbers).
bool ItemMessage(HWND h, ListData& d, bool combo, UINT msg, WPARAM w, LPARAM l, LRESULT& r) {
    DWORD style = Style(h);
    bool sorted = combo ? (style & CBS_SORT) : (style & LBS_SORT);
    bool ownerDraw = combo ? (style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE))
                           : (style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE));
    // Only an owner-drawn list without the HASSTRINGS style has no texts. For such a list lParam
    // carries a plain value, not a string pointer.
    bool hasStrings = !ownerDraw || (combo ? (style & CBS_HASSTRINGS) : (style & LBS_HASSTRINGS));
    const int err = -1;
    int n = static_cast<int>(d.items.size());
    auto text = [&]() {
        // Without strings lParam must not be read as a pointer, so the row gets an empty text and
        // its value goes into `data` instead.
        if (!hasStrings) return std::wstring();
        return l ? std::wstring(reinterpret_cast<LPCWSTR>(l)) : std::wstring();
    };
    UINT m = combo ? msg : msg;
    switch (m) {
        case LB_ADDSTRING:
        case CB_ADDSTRING:
        case LB_INSERTSTRING:
        case CB_INSERTSTRING: {
            bool add = m == LB_ADDSTRING || m == CB_ADDSTRING;
            // Only the ADD messages follow the sort style. The INSERT messages put the row at the
            // index given, even in a sorted list.
            int at = Insert(d, add ? -1 : static_cast<int>(w), text(), add && sorted);
            if (!hasStrings) d.items[static_cast<size_t>(at)].data = static_cast<ULONG_PTR>(l);
            r = at;
            return true;
        }
        case LB_DELETESTRING:
        case CB_DELETESTRING: {
            int i = static_cast<int>(w);
            if (i < 0 || i >= n) { r = err; return true; }
            // WM_DELETEITEM goes out before the row is erased, while its data can still be read,
            // so that the parent can release what the data refers to.
            if (ownerDraw) {
                DELETEITEMSTRUCT ds{combo ? static_cast<UINT>(ODT_COMBOBOX) : static_cast<UINT>(ODT_LISTBOX),
                                    static_cast<UINT>(GetDlgCtrlID(h)), static_cast<UINT>(i), h,
                                    d.items[static_cast<size_t>(i)].data};
                if (HWND p = GetParent(h)) SendMessageW(p, WM_DELETEITEM, ds.CtlID, reinterpret_cast<LPARAM>(&ds));
            }
            d.items.erase(d.items.begin() + i);
            // Deleting the current row clears the selection. Deleting one above it moves the index
            // up by one: with cur = 5, deleting row 2 leaves cur = 4.
            if (d.cur == i) d.cur = -1;
            else if (d.cur > i) --d.cur;
            // The reply is the number of rows left; n was counted before the erase.
            r = n - 1;
            return true;
        }
        case LB_RESETCONTENT:
        case CB_RESETCONTENT:
            d.items.clear();
            d.cur = -1;
            d.top = 0;
            r = 0;
            return true;
        case LB_GETCOUNT:
        case CB_GETCOUNT: r = n; return true;
        case LB_GETTEXT:
        case CB_GETLBTEXT: {
            int i = static_cast<int>(w);
            if (i < 0 || i >= n || !l) { r = err; return true; }
            const auto& it = d.items[static_cast<size_t>(i)];
            // Without strings the caller's buffer receives the item value itself, and the reply is
            // its size in bytes.
            if (!hasStrings) {
                *reinterpret_cast<ULONG_PTR*>(l) = it.data;
                r = sizeof(ULONG_PTR);
                return true;
            }
            // No length is passed with this message, so the buffer must hold the text and its
            // terminator: one character more than LB_GETTEXTLEN or CB_GETLBTEXTLEN reports.
            std::copy(it.text.begin(), it.text.end(), reinterpret_cast<LPWSTR>(l));
            reinterpret_cast<LPWSTR>(l)[it.text.size()] = 0;
            r = static_cast<LRESULT>(it.text.size());
            return true;
        }
        case LB_GETTEXTLEN:
        case CB_GETLBTEXTLEN: {
            int i = static_cast<int>(w);
            r = (i < 0 || i >= n) ? err : static_cast<LRESULT>(d.items[static_cast<size_t>(i)].text.size());
            return true;
        }
        case LB_GETITEMDATA:
        case CB_GETITEMDATA: {
            int i = static_cast<int>(w);
            r = (i < 0 || i >= n) ? err : static_cast<LRESULT>(d.items[static_cast<size_t>(i)].data);
            return true;
        }
        case LB_SETITEMDATA:
        case CB_SETITEMDATA: {
            int i = static_cast<int>(w);
            if (i < 0 || i >= n) { r = err; return true; }
            d.items[static_cast<size_t>(i)].data = static_cast<ULONG_PTR>(l);
            r = TRUE;
            return true;
        }
        case LB_FINDSTRING:
        case CB_FINDSTRING:
        case LB_FINDSTRINGEXACT:
        case CB_FINDSTRINGEXACT: {
            bool exact = m == LB_FINDSTRINGEXACT || m == CB_FINDSTRINGEXACT;
            // Lists without strings are searched by value: lParam is compared with each row's
            // data, and the first equal row is the answer.
            if (!hasStrings) {
                r = err;
                for (int i = 0; i < n; ++i)
                    if (d.items[static_cast<size_t>(i)].data == static_cast<ULONG_PTR>(l)) { r = i; break; }
                return true;
            }
            r = Find(d, static_cast<int>(w), text(), exact);
            return true;
        }
        case LB_GETCURSEL:
        case CB_GETCURSEL: r = d.cur; return true;
        case LB_GETITEMHEIGHT:
        case CB_GETITEMHEIGHT: r = ItemHeight(d); return true;
        default: return false;
    }
}

// Paints the visible rows of a list box or a drop-down. For a drop-down `owner` is the combo box,
// so colours and draw requests go out in its name and not in that of the pop-up.
void DrawItems(HWND h, HDC dc, ListData& d, bool comboList, UINT ctlType, HWND owner, UINT ctlId, bool ownerDraw) {
    RECT rc;
    GetClientRect(h, &rc);
    HBRUSH bg = ControlColor(owner, dc, WM_CTLCOLORLISTBOX);
    FillRect(dc, &rc, bg ? bg : GetSysColorBrush(COLOR_WINDOW));
    HGDIOBJ oldFont = SelectObject(dc, d.font ? d.font : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    // Read after ControlColor, which may have set a text colour on this DC. Drawing a selected row
    // changes the colour, and this value is put back for the next plain row.
    COLORREF text = GetTextColor(dc);
    int ih = ItemHeight(d);
    // Rows are ih pixels apart from d.top on. The loop runs while a row's top edge is inside the
    // client area, so a last row that only partly fits is drawn as well.
    for (int i = d.top, y = 0; i < static_cast<int>(d.items.size()) && y < rc.bottom; ++i, y += ih) {
        const auto& it = d.items[static_cast<size_t>(i)];
        RECT ir{0, y, rc.right, y + ih};
        bool sel = (Style(h) & LBS_MULTIPLESEL) && !comboList ? it.selected : i == d.cur;
        if (ownerDraw) {
            DRAWITEMSTRUCT dis{ctlType, ctlId, static_cast<UINT>(i), ODA_DRAWENTIRE,
                               static_cast<UINT>((sel ? ODS_SELECTED : 0) | (d.focus && i == d.cur ? ODS_FOCUS : 0)),
                               owner, dc, ir, it.data};
            // The request goes to the owner's parent, since that is the window that handles
            // WM_DRAWITEM for its controls. The row's background and focus mark are then left to
            // it.
            if (HWND p = GetParent(owner)) SendMessageW(p, WM_DRAWITEM, ctlId, reinterpret_cast<LPARAM>(&dis));
            continue;
        }
        if (sel) {
            FillRect(dc, &ir, GetSysColorBrush(COLOR_HIGHLIGHT));
            SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        } else {
            SetTextColor(dc, text);
        }
        RECT tr = ir;
        tr.left += 2;
        DrawTextW(dc, it.text.c_str(), -1, &tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_EXPANDTABS);
        if (d.focus && i == d.cur && !comboList) DrawFocusRect(dc, &ir);
    }
    SelectObject(dc, oldFont);
}

// Scrolls as little as possible to bring the current row into view. With a client height of 100
// and rows of 16, 6 rows fit; moving to row 9 from top = 0 gives top = 9 - 6 + 1 = 4.
void EnsureShown(HWND h, ListData& d) {
    RECT rc;
    GetClientRect(h, &rc);
    // At least 1, so that a window lower than one row still gets a usable count.
    int visible = std::max(1, static_cast<int>(rc.bottom / ItemHeight(d)));
    if (d.cur >= 0 && d.cur < d.top) d.top = d.cur;
    if (d.cur >= d.top + visible) d.top = d.cur - visible + 1;
    // Keeps top from running past the point where the last rows fill the window: with 12 rows and
    // 6 visible it is at most 6. A list that fits whole starts at 0.
    d.top = std::max(0, std::min(d.top, std::max(0, static_cast<int>(d.items.size()) - visible)));
}

void CloseDrop(HWND combo, bool ok);
void SelectFromDrop(HWND combo, int index);

}  // namespace

// Window procedure of both the list box and the drop-down; d->combo tells them apart. A drop-down
// passes selection and closing on to its combo box through SelectFromDrop and CloseDrop.
LRESULT ListBoxProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        CallCreationHook(h);
        auto* nd = new ListData();
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        // The creation parameter is taken as a combo box handle only for the class "ComboLBox",
        // because an ordinary list box may be created with a parameter of another meaning.
        if (cs && cs->lpCreateParams) {
            wchar_t name[16] = {};
            GetClassNameW(h, name, 16);
            if (std::wstring(name) == L"ComboLBox") nd->combo = reinterpret_cast<HWND>(cs->lpCreateParams);
        }
        SetWindowLongPtrW(h, 0, reinterpret_cast<LONG_PTR>(nd));
        return DefWindowProcW(h, message, wParam, lParam);
    }
    auto* d = reinterpret_cast<ListData*>(GetWindowLongPtrW(h, 0));
    // Some messages, such as WM_GETMINMAXINFO, can arrive before WM_NCCREATE has stored the state,
    // and the slot is zero again after WM_NCDESTROY.
    if (!d) return DefWindowProcW(h, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        delete d;
        SetWindowLongPtrW(h, 0, 0);
        return DefWindowProcW(h, message, wParam, lParam);
    }
    DWORD style = Style(h);
    bool notify = (style & LBS_NOTIFY) != 0;
    // With either style, clicks, Space and the selection messages work on the rows' own flags;
    // otherwise the current row is the selection.
    bool multi = (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
    // Turns a mouse position into a row, or -1 above the client area or below the last row. With
    // top = 3, rows of 16 and y = 40 the row is 3 + 40 / 16 = 5.
    auto hitItem = [&](LPARAM lp) {
        int y = GET_Y_LPARAM(lp);
        if (y < 0) return -1;
        int i = d->top + y / ItemHeight(*d);
        return i < static_cast<int>(d->items.size()) ? i : -1;
    };
    LRESULT r = 0;
    // A drop-down takes no item messages, because its rows are only a copy of the combo box's.
    if (!d->combo && ItemMessage(h, *d, false, message, wParam, lParam, r)) {
        if (ChangesItems(message)) InvalidateRect(h, nullptr, TRUE);
        return r;
    }
    switch (message) {
        case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
        // DrawItems fills the whole client area, so erasing first would only add flicker.
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            if (d->combo) {
                DWORD cs = Style(d->combo);
                DrawItems(h, dc, *d, true, ODT_COMBOBOX, d->combo, static_cast<UINT>(GetDlgCtrlID(d->combo)),
                          (cs & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) != 0);
            } else {
                DrawItems(h, dc, *d, false, ODT_LISTBOX, h, static_cast<UINT>(GetDlgCtrlID(h)),
                          (style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0);
            }
            EndPaint(h, &ps);
            return 0;
        }
        case WM_SETFONT:
            // The cached height belongs to the old font; zero makes ItemHeight measure the new
            // one.
            d->itemHeight = 0;
            return SetControlFont(h, d->font, wParam, lParam);
        case WM_GETFONT: return reinterpret_cast<LRESULT>(d->font);
        case LB_SETCURSEL: {
            int i = static_cast<int>(wParam);
            // An index out of range clears the selection. Only -1 asks for that on purpose; for
            // other such values the reply is LB_ERR.
            d->cur = (i >= 0 && i < static_cast<int>(d->items.size())) ? i : -1;
            EnsureShown(h, *d);
            InvalidateRect(h, nullptr, TRUE);
            return (i == -1 || d->cur == i) ? d->cur : LB_ERR;
        }
        case LB_SETSEL: {
            int i = static_cast<int>(lParam);
            // Index -1 applies the new state to every row.
            if (i == -1) {
                for (auto& it : d->items) it.selected = wParam != 0;
            } else if (i >= 0 && i < static_cast<int>(d->items.size())) {
                d->items[static_cast<size_t>(i)].selected = wParam != 0;
            } else {
                return LB_ERR;
            }
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        }
        case LB_GETSEL: {
            int i = static_cast<int>(wParam);
            if (i < 0 || i >= static_cast<int>(d->items.size())) return LB_ERR;
            return multi ? d->items[static_cast<size_t>(i)].selected : i == d->cur;
        }
        case LB_GETSELCOUNT:
            if (!multi) return LB_ERR;
            return std::count_if(d->items.begin(), d->items.end(), [](const Item& it) { return it.selected; });
        case LB_GETSELITEMS: {
            if (!multi) return LB_ERR;
            int k = 0;
            // wParam is the number of ints the caller's buffer holds, so the copying stops there
            // even if more rows are selected.
            for (int i = 0; i < static_cast<int>(d->items.size()) && k < static_cast<int>(wParam); ++i)
                if (d->items[static_cast<size_t>(i)].selected) reinterpret_cast<int*>(lParam)[k++] = i;
            return k;
        }
        case LB_SELECTSTRING: {
            int i = Find(*d, static_cast<int>(wParam), lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"", false);
            if (i >= 0) {
                d->cur = i;
                EnsureShown(h, *d);
                InvalidateRect(h, nullptr, TRUE);
            }
            return i;
        }
        case LB_GETTOPINDEX: return d->top;
        case LB_SETTOPINDEX:
            d->top = std::clamp(static_cast<int>(wParam), 0, std::max(0, static_cast<int>(d->items.size()) - 1));
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        case LB_GETCARETINDEX: return d->cur;
        case LB_SETCARETINDEX: d->cur = static_cast<int>(wParam); InvalidateRect(h, nullptr, TRUE); return 0;
        case LB_SETITEMHEIGHT: d->itemHeight = LOWORD(lParam); InvalidateRect(h, nullptr, TRUE); return 0;
        case LB_GETITEMRECT: {
            int i = static_cast<int>(wParam);
            if (i < 0 || i >= static_cast<int>(d->items.size()) || !lParam) return LB_ERR;
            RECT rc;
            GetClientRect(h, &rc);
            int ih = ItemHeight(*d);
            *reinterpret_cast<LPRECT>(lParam) = RECT{0, (i - d->top) * ih, rc.right, (i - d->top + 1) * ih};
            return 0;
        }
        case LB_ITEMFROMPOINT: {
            int i = hitItem(lParam);
            // The high word is 1 when the point hits no row, and the low word then names the last
            // row; on a hit the high word is 0.
            return i < 0 ? MAKELONG(static_cast<int>(d->items.size()) - 1, 1) : MAKELONG(i, 0);
        }
        case WM_SETFOCUS:
            d->focus = true;
            InvalidateRect(h, nullptr, TRUE);
            if (notify) NotifyParent(h, LBN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            d->focus = false;
            InvalidateRect(h, nullptr, TRUE);
            if (notify) NotifyParent(h, LBN_KILLFOCUS);
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            if (d->combo) {
                RECT rc;
                GetClientRect(h, &rc);
                POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
                // OpenDrop gives the drop-down the mouse capture, so clicks elsewhere on the
                // screen arrive here with coordinates outside the client area. Such a click
                // cancels the list.
                if (!PtInRect(&rc, p)) {
                    CloseDrop(d->combo, false);
                    return 0;
                }
                int i = hitItem(lParam);
                // The selection is passed on before closing, so the parent hears CBN_SELCHANGE
                // before CBN_SELENDOK. CloseDrop destroys this window and frees `d`, so nothing
                // may use them afterwards.
                if (i >= 0) SelectFromDrop(d->combo, i);
                CloseDrop(d->combo, true);
                return 0;
            }
            if (GetFocus() != h) SetFocus(h);
            int i = hitItem(lParam);
            if (i < 0) return 0;
            if (style & LBS_NOSEL) return 0;
            if (multi) d->items[static_cast<size_t>(i)].selected = !d->items[static_cast<size_t>(i)].selected;
            // In a multiple-selection list every click toggles a flag, so it counts as a change
            // even on the current row.
            bool changed = d->cur != i || multi;
            d->cur = i;
            InvalidateRect(h, nullptr, TRUE);
            if (changed && notify) NotifyParent(h, LBN_SELCHANGE);
            // The parent may have destroyed the list box while handling LBN_SELCHANGE, so the
            // handle is checked before the second notification.
            if (message == WM_LBUTTONDBLCLK && notify && IsWindow(h)) NotifyParent(h, LBN_DBLCLK);
            return 0;
        }
        case WM_MOUSEMOVE:
            if (d->combo) {
                int i = hitItem(lParam);
                if (i >= 0 && i != d->cur) {
                    // Hovering moves only the highlight in the drop-down's copy. The combo box's
                    // selection stays as it was until a click, so SelectFromDrop can still see the
                    // difference.
                    d->cur = i;
                    InvalidateRect(h, nullptr, TRUE);
                }
            }
            return 0;
        case WM_MOUSEWHEEL: {
            // One notch is WHEEL_DELTA and moves three rows. Turning away from the user gives a
            // positive delta, and the minus sign turns that into a smaller top index: 120 becomes
            // -3.
            int lines = -GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA * 3;
            d->top = std::clamp(d->top + lines, 0, std::max(0, static_cast<int>(d->items.size()) - 1));
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        }
        case WM_KEYDOWN: {
            int n = static_cast<int>(d->items.size());
            if (n == 0) return 0;
            RECT rc;
            GetClientRect(h, &rc);
            // A page is one row less than fits, so that one row of the old page stays in view, but
            // never less than 1.
            int page = std::max(1, static_cast<int>(rc.bottom / ItemHeight(*d)) - 1);
            int i = d->cur;
            switch (wParam) {
                case VK_UP: i = std::max(0, i - 1); break;
                // With no selection i is -1, so Down goes to row 0, and the lower limit in Up
                // gives row 0 too.
                case VK_DOWN: i = std::min(n - 1, i + 1); break;
                case VK_PRIOR: i = std::max(0, i - page); break;
                case VK_NEXT: i = std::min(n - 1, i + page); break;
                case VK_HOME: i = 0; break;
                case VK_END: i = n - 1; break;
                case VK_SPACE:
                    if (multi && d->cur >= 0) {
                        d->items[static_cast<size_t>(d->cur)].selected = !d->items[static_cast<size_t>(d->cur)].selected;
                        InvalidateRect(h, nullptr, TRUE);
                        if (notify) NotifyParent(h, LBN_SELCHANGE);
                    }
                    return 0;
                case VK_RETURN:
                    // This destroys the drop-down and frees `d`, so the case must return straight
                    // away.
                    if (d->combo) CloseDrop(d->combo, true);
                    return 0;
                case VK_ESCAPE:
                    if (d->combo) CloseDrop(d->combo, false);
                    return 0;
                default: return 0;
            }
            if (i != d->cur) {
                d->cur = i;
                EnsureShown(h, *d);
                InvalidateRect(h, nullptr, TRUE);
                // Each key step in an open drop-down changes the combo box's selection at once,
                // not only when the list closes.
                if (d->combo) SelectFromDrop(d->combo, i);
                else if (notify) NotifyParent(h, LBN_SELCHANGE);
            }
            return 0;
        }
        case WM_CHAR: {
            wchar_t ch = static_cast<wchar_t>(wParam);
            // Keys such as Enter, Escape and Backspace also arrive as WM_CHAR, with control codes
            // that are not meant for the search.
            if (ch < 0x20) return 0;
            // Starting after the current row lets a repeated letter step through the rows that
            // begin with it, wrapping at the end.
            int i = Find(*d, d->cur, std::wstring(1, ch), false);
            if (i >= 0 && i != d->cur) {
                d->cur = i;
                EnsureShown(h, *d);
                InvalidateRect(h, nullptr, TRUE);
                if (notify) NotifyParent(h, LBN_SELCHANGE);
            }
            return 0;
        }
        default: break;
    }
    return DefWindowProcW(h, message, wParam, lParam);
}

// ---- ComboBox -----------------------------------------------------------------------------

namespace {

ComboData* CData(HWND h) { return reinterpret_cast<ComboData*>(GetWindowLongPtrW(h, 0)); }
// The low two style bits hold the kind of combo box as a number (CBS_SIMPLE 1, CBS_DROPDOWN 2,
// CBS_DROPDOWNLIST 3), so they are compared as a value and not tested as separate flags.
bool HasEdit(HWND h) { return (Style(h) & 3) != CBS_DROPDOWNLIST; }
bool OwnerDrawCombo(HWND h) { return (Style(h) & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) != 0; }

// Sets the field height, and for owner-drawn combo boxes asks the parent for it and for the row
// height. `measured` is set before any message goes out, so the parent is asked only once.
void MeasureCombo(HWND h, ComboData* d) {
    if (d->measured) return;
    d->measured = true;
    d->fieldHeight = TextHeight(d->list.font) + 6;
    if (OwnerDrawCombo(h)) {
        HWND p = GetParent(h);
        UINT id = static_cast<UINT>(GetDlgCtrlID(h));
        // Item -1 stands for the closed field; the second request, with item 0, is for the rows.
        // Both are filled in with the text height beforehand, which remains the answer if the
        // parent does not reply.
        MEASUREITEMSTRUCT mi{ODT_COMBOBOX, id, static_cast<UINT>(-1), 0, static_cast<UINT>(TextHeight(d->list.font)), 0};
        if (p) SendMessageW(p, WM_MEASUREITEM, id, reinterpret_cast<LPARAM>(&mi));
        d->fieldHeight = static_cast<int>(mi.itemHeight) + 6;
        MEASUREITEMSTRUCT li{ODT_COMBOBOX, id, 0, 0, static_cast<UINT>(TextHeight(d->list.font)), 0};
        if (p) SendMessageW(p, WM_MEASUREITEM, id, reinterpret_cast<LPARAM>(&li));
        d->list.itemHeight = static_cast<int>(li.itemHeight);
    }
}

// Shows the current row's text in the edit, or clears the edit when nothing is selected. The
// nonzero user data makes WM_COMMAND in ComboBoxProc ignore the edit meanwhile, so a selection
// does not come back as CBN_EDITCHANGE. It must be reset afterwards, or the user's typing would go
// unreported.
void SyncEdit(HWND h, ComboData* d) {
    if (!d->edit) return;
    std::wstring t = d->list.cur >= 0 ? d->list.items[static_cast<size_t>(d->list.cur)].text : L"";
    // The combo box sets its edit's text without passing the edit's notifications on.
    SetWindowLongPtrW(d->edit, GWLP_USERDATA, 1);
    SetWindowTextW(d->edit, t.c_str());
    SetWindowLongPtrW(d->edit, GWLP_USERDATA, 0);
    (void)h;
}

void ComboNotify(HWND h, UINT code) { NotifyParent(h, code); }

// Makes `index` the selection and tells the parent. The keys of a closed combo box come through
// here too. Choosing the current row again does nothing. The notification goes last, so the
// parent's handler already sees the new selection and edit text.
void SelectFromDrop(HWND combo, int index) {
    auto* d = CData(combo);
    if (!d || index == d->list.cur) return;
    d->list.cur = index;
    SyncEdit(combo, d);
    InvalidateRect(combo, nullptr, TRUE);
    ComboNotify(combo, CBN_SELCHANGE);
}

void CloseDrop(HWND combo, bool ok) {
    auto* d = CData(combo);
    if (!d || !d->drop) return;
    HWND drop = d->drop;
    // Cleared before the window is destroyed and the parent notified, so that a nested CloseDrop
    // returns at once and CB_GETDROPPEDSTATE already reports the list as closed.
    d->drop = nullptr;
    if (GetCapture() == drop) ReleaseCapture();
    DestroyWindow(drop);
    ComboNotify(combo, ok ? CBN_SELENDOK : CBN_SELENDCANCEL);
    // The parent may destroy the combo box in either notification, which frees `d`. From here on
    // only the handle is used, and only after a check.
    if (IsWindow(combo)) ComboNotify(combo, CBN_CLOSEUP);
    if (IsWindow(combo)) InvalidateRect(combo, nullptr, TRUE);
}

void OpenDrop(HWND h, ComboData* d) {
    if (d->drop) return;
    // Sent before the rows are counted and copied, so a parent that fills the list in its handler
    // sees those rows in the drop-down. It may also destroy the combo box, hence the check that
    // follows.
    ComboNotify(h, CBN_DROPDOWN);
    if (!IsWindow(h)) return;
    RECT wr;
    GetWindowRect(h, &wr);
    int ih = ItemHeight(d->list);
    // Between 1 and 8 rows are shown, so an empty list still has a visible box. With 20 rows of 16
    // the window is 8 * 16 + 2 = 130 high, the 2 being its top and bottom border.
    int rows = std::clamp(static_cast<int>(d->list.items.size()), 1, 8);
    int width = std::max<int>(wr.right - wr.left, static_cast<int>(d->droppedWidth));
    HWND drop = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, L"ComboLBox", L"",
                                WS_POPUP | WS_BORDER, wr.left, wr.top + d->fieldHeight, width, rows * ih + 2,
                                h, nullptr, nullptr, reinterpret_cast<LPVOID>(h));
    if (!drop) return;
    // ListBoxProc stored this state during WM_NCCREATE, so it exists once CreateWindowExW has
    // returned. Font and row height are copied in before EnsureShown, which divides by the row
    // height.
    auto* ld = reinterpret_cast<ListData*>(GetWindowLongPtrW(drop, 0));
    ld->items = d->list.items;
    ld->cur = d->list.cur;
    ld->font = d->list.font;
    ld->itemHeight = ih;
    EnsureShown(drop, *ld);
    d->drop = drop;
    // Shown without activation, so the keyboard focus stays with the combo box, whose WM_KEYDOWN
    // passes keys on. The capture is what lets the list notice clicks outside it.
    ShowWindow(drop, SW_SHOWNA);
    SetCapture(drop);
    InvalidateRect(h, nullptr, TRUE);
}

// Paints the field, the button with its arrow and, where there is no edit, the current item. The
// button looks pressed while the list is open.
void PaintCombo(HWND h, HDC dc, ComboData* d) {
    RECT rc;
    GetClientRect(h, &rc);
    bool enabled = IsWindowEnabled(h) != FALSE;
    HGDIOBJ oldFont = SelectObject(dc, d->list.font ? d->list.font : GetStockObject(DEFAULT_GUI_FONT));
    HBRUSH bg = ControlColor(h, dc, WM_CTLCOLOREDIT);
    RECT field{0, 0, rc.right, std::min<LONG>(rc.bottom, d->fieldHeight)};
    FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNFACE));
    FillRect(dc, &field, bg ? bg : GetSysColorBrush(COLOR_WINDOW));
    Draw3dRect(dc, field, true);
    // The button is at most 16 wide. In a client area 100 wide with a field 22 high it spans x =
    // 83 to 99, just right of the edit, which WM_CREATE ends at x = 81.
    int bw = std::min<int>(field.bottom - 2, 16);
    RECT button{field.right - 1 - bw, 1, field.right - 1, field.bottom - 1};
    FillRect(dc, &button, GetSysColorBrush(COLOR_BTNFACE));
    Draw3dRect(dc, button, d->drop != nullptr);
    int cx = (button.left + button.right) / 2, cy = (button.top + button.bottom) / 2;
    POINT tri[3] = {{cx - 4, cy - 2}, {cx + 4, cy - 2}, {cx, cy + 2}};
    HGDIOBJ ob = SelectObject(dc, GetSysColorBrush(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    HGDIOBJ op = SelectObject(dc, GetStockObject(NULL_PEN));
    Polygon(dc, tri, 3);
    SelectObject(dc, op);
    SelectObject(dc, ob);
    if (!HasEdit(h)) {
        RECT t{3, 3, button.left - 1, field.bottom - 3};
        UINT id = static_cast<UINT>(GetDlgCtrlID(h));
        if (OwnerDrawCombo(h)) {
            // With no selection the item index is -1 converted to UINT and the data is 0, so the
            // parent must be ready for an item that does not exist.
            DRAWITEMSTRUCT dis{ODT_COMBOBOX, id, static_cast<UINT>(d->list.cur), ODA_DRAWENTIRE,
                               static_cast<UINT>(ODS_COMBOBOXEDIT | (d->focus ? ODS_SELECTED | ODS_FOCUS : 0) |
                                                 (enabled ? 0 : ODS_DISABLED)),
                               h, dc, t, d->list.cur >= 0 ? d->list.items[static_cast<size_t>(d->list.cur)].data : 0};
            if (HWND p = GetParent(h)) SendMessageW(p, WM_DRAWITEM, id, reinterpret_cast<LPARAM>(&dis));
        } else {
            // The highlight marks keyboard focus on the closed field; while the list is open, the
            // highlighted row is shown there instead.
            if (d->focus && !d->drop) {
                FillRect(dc, &t, GetSysColorBrush(COLOR_HIGHLIGHT));
                SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
            } else if (!enabled) {
                SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
            }
            SetBkMode(dc, TRANSPARENT);
            if (d->list.cur >= 0) {
                RECT tt = t;
                tt.left += 1;
                DrawTextW(dc, d->list.items[static_cast<size_t>(d->list.cur)].text.c_str(), -1, &tt,
                          DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
            }
            if (d->focus && !d->drop) DrawFocusRect(dc, &t);
        }
    }
    SelectObject(dc, oldFont);
}

}  // namespace

LRESULT ComboBoxProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        CallCreationHook(h);
        SetWindowLongPtrW(h, 0, reinterpret_cast<LONG_PTR>(new ComboData()));
        return DefWindowProcW(h, message, wParam, lParam);
    }
    auto* d = CData(h);
    if (!d) return DefWindowProcW(h, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        // The drop-down is a pop-up owned by this window, and the system destroys owned windows
        // along with their owner, so the handle may already be invalid.
        if (d->drop && IsWindow(d->drop)) DestroyWindow(d->drop);
        delete d;
        SetWindowLongPtrW(h, 0, 0);
        return DefWindowProcW(h, message, wParam, lParam);
    }
    if (message == WM_CREATE) {
        // Must come before the edit is created, because the edit's height is taken from
        // fieldHeight.
        MeasureCombo(h, d);
        RECT wr;
        GetWindowRect(h, &wr);
        if (HasEdit(h)) {
            RECT rc;
            GetClientRect(h, &rc);
            d->edit = CreateWindowExW(0, L"Edit", L"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 3, 3,
                                      rc.right - 22, d->fieldHeight - 6, h, reinterpret_cast<HMENU>(1001), nullptr,
                                      nullptr);
        }
        return 0;
    }
    LRESULT r = 0;
    if (ItemMessage(h, d->list, true, message, wParam, lParam, r)) {
        // Emptying the list clears the selection, and the edit must not go on showing the text of
        // a removed row.
        if (message == CB_RESETCONTENT) SyncEdit(h, d);
        if (ChangesItems(message)) InvalidateRect(h, nullptr, TRUE);
        return r;
    }
    switch (message) {
        case WM_GETDLGCODE: {
            // While its list is dropped, Escape and Enter close the list (cancelled or taken)
            // instead of the dialog.
            LRESULT code = DLGC_WANTARROWS | DLGC_WANTCHARS;
            // lParam is null when the question is general and not about one particular key
            // message.
            const auto* msg = reinterpret_cast<const MSG*>(lParam);
            if (d->drop && msg && msg->message == WM_KEYDOWN && (msg->wParam == VK_ESCAPE || msg->wParam == VK_RETURN))
                code |= DLGC_WANTMESSAGE;
            return code;
        }
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            PaintCombo(h, dc, d);
            EndPaint(h, &ps);
            return 0;
        }
        case WM_SETFONT:
            d->list.font = reinterpret_cast<HFONT>(wParam);
            // An owner-drawn combo box keeps the row height its parent gave; otherwise zero makes
            // ItemHeight measure the new font.
            if (!OwnerDrawCombo(h)) d->list.itemHeight = 0;
            if (d->edit) SendMessageW(d->edit, WM_SETFONT, wParam, lParam);
            if (lParam) InvalidateRect(h, nullptr, TRUE);
            return 0;
        case WM_GETFONT: return reinterpret_cast<LRESULT>(d->list.font);
        case WM_SETTEXT:
            if (d->edit) return SendMessageW(d->edit, WM_SETTEXT, wParam, lParam);
            return CB_ERR;
        case WM_GETTEXT:
            if (d->edit) return SendMessageW(d->edit, WM_GETTEXT, wParam, lParam);
            if (wParam && lParam) {
                std::wstring t = d->list.cur >= 0 ? d->list.items[static_cast<size_t>(d->list.cur)].text : L"";
                // wParam counts the terminator as well: for "Hello" and a size of 4, "Hel" and a
                // null are written and 3 is returned.
                size_t n = std::min<size_t>(t.size(), wParam - 1);
                std::copy_n(t.data(), n, reinterpret_cast<LPWSTR>(lParam));
                reinterpret_cast<LPWSTR>(lParam)[n] = 0;
                return static_cast<LRESULT>(n);
            }
            return 0;
        case WM_GETTEXTLENGTH:
            if (d->edit) return SendMessageW(d->edit, WM_GETTEXTLENGTH, 0, 0);
            return d->list.cur >= 0 ? static_cast<LRESULT>(d->list.items[static_cast<size_t>(d->list.cur)].text.size()) : 0;
        case WM_COMMAND:
            // Only the combo box's own edit counts, and not while SyncEdit is setting its text.
            if (reinterpret_cast<HWND>(lParam) == d->edit && d->edit &&
                !GetWindowLongPtrW(d->edit, GWLP_USERDATA)) {
                switch (HIWORD(wParam)) {
                    case EN_CHANGE: ComboNotify(h, CBN_EDITCHANGE); break;
                    case EN_UPDATE: ComboNotify(h, CBN_EDITUPDATE); break;
                    case EN_SETFOCUS:
                        // The flag covers the combo box and its edit as one control, so the parent
                        // gets a single CBN_SETFOCUS.
                        if (!d->focus) {
                            d->focus = true;
                            ComboNotify(h, CBN_SETFOCUS);
                        }
                        break;
                    case EN_KILLFOCUS:
                        // Focus moving from the edit to the combo box itself has not left the
                        // control, so nothing is reported.
                        if (GetFocus() != h) {
                            d->focus = false;
                            ComboNotify(h, CBN_KILLFOCUS);
                        }
                        break;
                    default: break;
                }
            }
            return 0;
        case CB_SETCURSEL: {
            int i = static_cast<int>(wParam);
            d->list.cur = (i >= 0 && i < static_cast<int>(d->list.items.size())) ? i : -1;
            SyncEdit(h, d);
            InvalidateRect(h, nullptr, TRUE);
            return (i == -1 || d->list.cur == i) ? d->list.cur : CB_ERR;
        }
        case CB_SELECTSTRING: {
            int i = Find(d->list, static_cast<int>(wParam), lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"", false);
            if (i >= 0) {
                d->list.cur = i;
                SyncEdit(h, d);
                InvalidateRect(h, nullptr, TRUE);
            }
            return i;
        }
        case CB_SHOWDROPDOWN:
            if (wParam) OpenDrop(h, d);
            else CloseDrop(h, true);
            return TRUE;
        case CB_GETDROPPEDSTATE: return d->drop != nullptr;
        case CB_GETDROPPEDCONTROLRECT:
            if (lParam) {
                RECT wr;
                GetWindowRect(h, &wr);
                // Reports the field plus a full list of 8 rows, whatever the item count. With the
                // top at 100, a field of 22 and rows of 16 the bottom is 100 + 22 + 128 = 250.
                wr.bottom = wr.top + d->fieldHeight + 8 * ItemHeight(d->list);
                *reinterpret_cast<LPRECT>(lParam) = wr;
            }
            return TRUE;
        case CB_SETITEMHEIGHT:
            // Index -1 addresses the field, not a row. The 6 pixels of margin are added, as in
            // MeasureCombo.
            if (static_cast<int>(wParam) == -1) d->fieldHeight = LOWORD(lParam) + 6;
            else d->list.itemHeight = LOWORD(lParam);
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        case CB_GETITEMHEIGHT:
            return static_cast<int>(wParam) == -1 ? d->fieldHeight - 6 : ItemHeight(d->list);
        case CB_SETDROPPEDWIDTH: d->droppedWidth = static_cast<UINT>(wParam); return d->droppedWidth;
        case CB_GETDROPPEDWIDTH: return d->droppedWidth;
        case CB_LIMITTEXT:
            if (d->edit) SendMessageW(d->edit, EM_LIMITTEXT, wParam, 0);
            return TRUE;
        case CB_GETEDITSEL:
            return d->edit ? SendMessageW(d->edit, EM_GETSEL, wParam, lParam) : CB_ERR;
        case CB_SETEDITSEL:
            // The casts to short keep the sign, so 0xFFFF reaches EM_SETSEL as -1. As the end
            // position that means the end of the text; as the start it removes the selection.
            return d->edit ? (SendMessageW(d->edit, EM_SETSEL, static_cast<WPARAM>(static_cast<short>(LOWORD(lParam))),
                                           static_cast<LPARAM>(static_cast<short>(HIWORD(lParam)))), TRUE)
                           : CB_ERR;
        case WM_SETFOCUS:
            if (d->edit) {
                // With an edit the focus is handed on, and CBN_SETFOCUS is sent when the edit
                // reports EN_SETFOCUS.
                SetFocus(d->edit);
                return 0;
            }
            d->focus = true;
            InvalidateRect(h, nullptr, TRUE);
            ComboNotify(h, CBN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            // This is the loss caused by handing the focus to the edit in WM_SETFOCUS, so the
            // control as a whole still has it.
            if (d->edit && reinterpret_cast<HWND>(wParam) == d->edit) return 0;
            if (d->drop) CloseDrop(h, false);
            d->focus = false;
            InvalidateRect(h, nullptr, TRUE);
            ComboNotify(h, CBN_KILLFOCUS);
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            // Focus already in the edit is left there; taking it away and giving it back would
            // serve no purpose.
            if (GetFocus() != h && (!d->edit || GetFocus() != d->edit)) SetFocus(h);
            if (d->drop) CloseDrop(h, true);
            else OpenDrop(h, d);
            return 0;
        case WM_KEYDOWN: {
            bool alt = (GetKeyState(VK_MENU) & 0x8000) != 0;
            // Tested before keys are passed to the drop-down, since the list itself does not act
            // on F4 and would stay open.
            if (wParam == VK_F4 || (alt && (wParam == VK_DOWN || wParam == VK_UP))) {
                if (d->drop) CloseDrop(h, true);
                else OpenDrop(h, d);
                return 0;
            }
            // The combo box keeps the focus while the list is open, so the list gets its arrow,
            // Enter and Escape keys from here.
            if (d->drop) return SendMessageW(d->drop, message, wParam, lParam);
            int n = static_cast<int>(d->list.items.size());
            if (n == 0) return 0;
            int i = d->list.cur;
            switch (wParam) {
                case VK_UP:
                // With the list closed, Left and Right work like Up and Down, and the page keys
                // move 8 rows, the most the drop-down shows. Limits keep the index within 0 to n -
                // 1, also when starting from -1.
                case VK_LEFT: i = std::max(0, i - 1); break;
                case VK_DOWN:
                case VK_RIGHT: i = std::min(n - 1, i + 1); break;
                case VK_HOME: i = 0; break;
                case VK_END: i = n - 1; break;
                case VK_PRIOR: i = std::max(0, i - 8); break;
                case VK_NEXT: i = std::min(n - 1, i + 8); break;
                default: return 0;
            }
            if (i != d->list.cur) SelectFromDrop(h, i);
            return 0;
        }
        case WM_CHAR: {
            wchar_t ch = static_cast<wchar_t>(wParam);
            // With an edit, typed characters are text for it and not a search in the list.
            if (ch < 0x20 || d->edit) return 0;
            int i = Find(d->list, d->list.cur, std::wstring(1, ch), false);
            if (i >= 0 && i != d->list.cur) SelectFromDrop(h, i);
            return 0;
        }
        case WM_ENABLE:
            // The edit is a window of its own, so it has to be enabled or disabled together with
            // the combo box.
            if (d->edit) EnableWindow(d->edit, static_cast<BOOL>(wParam));
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        default: break;
    }
    return DefWindowProcW(h, message, wParam, lParam);
}

}  // namespace plat::gui::detail

// The tree view: items in a hierarchy with expand buttons and lines, images and state
// images (check boxes), selection and drop highlight, label editing, insert marks, custom
// drawing, sorting and drag images.
#include <algorithm>
#include <cwctype>
#include <set>
#include <vector>

#include "platform/gui/comctl/comctl_internal.h"

// Implements the tree window over heap-allocated nodes. TreeViewProc keeps a TreeData per window
// and passes messages to helpers that share it: a hidden root holds the top-level nodes, live
// holds the valid handles, and caret, drop, top and press point into the tree. Rows are not
// stored: Visible lists the nodes whose ancestors are expanded, and Parts turns a row index into
// rectangles that painting and hit testing share. Bars derives both scroll bars from the same
// list. Owner notifications run in the middle of operations and may change the tree, so several
// paths look a node up in live again afterwards.
struct _TREEITEM {
    std::wstring text;
    // The owner supplies the text through TVN_GETDISPINFOW. TextOf clears this flag when the owner
    // asks for its answer to be kept.
    bool textCallback = false;
    int image = 0;
    // Drawn instead of image while the item is the caret, whether or not the tree has the focus.
    int selImage = 0;
    LPARAM lParam = 0;
    // TVIS_ flags, with the state image index in bits 12 to 15: 0x2000 is index 2, a checked box.
    UINT state = 0;
    int children = 0;  // cChildren as set (1 or I_CHILDRENCALLBACK mean "has children")
    // Tells a count given by the owner, which may be 0, from one never given, where the real kids
    // decide.
    bool childrenSet = false;
    // The hidden root for top-level items; null for the root itself.
    _TREEITEM* parent = nullptr;
    // Owning pointers in display order. The vector does not free them; DeleteNode does.
    std::vector<_TREEITEM*> kids;
};

namespace plat::gui::comctl {
namespace {

using Node = _TREEITEM;

struct TreeData {
    // Not in live and not drawn; Next reports it as null, so callers see top-level items as having
    // no parent.
    Node root;
    // An HTREEITEM is a node's address, so it has to be found here before it is dereferenced. The
    // size is also the answer to TVM_GETCOUNT.
    std::set<Node*> live;
    // The selected node, which carries TVIS_SELECTED; the two have to change together.
    Node* caret = nullptr;
    Node* drop = nullptr;
    // Node on the first row of the view; null stands for row 0. ClampTop repairs it after changes
    // to the rows.
    Node* top = nullptr;
    // Handles only: TVM_SETIMAGELIST returns the replaced list to the caller, and this code does
    // not destroy either list.
    HIMAGELIST normal = nullptr, state = nullptr;
    HFONT font = nullptr;
    int indent = 19;
    // 0 lets RowHeight work the height out from the font and the images.
    int itemHeight = 0;
    COLORREF bk = CLR_NONE, text = CLR_NONE, insertColor = CLR_DEFAULT;
    bool focus = false;
    HWND edit = nullptr;
    // Also carries the clicked item from button up to the edit timer, so it can be set while edit
    // is null. DeleteNode does not clear it; its users look it up in live.
    Node* editItem = nullptr;
    Node* insertMark = nullptr;
    bool insertAfter = false;
    VScroll vbar;
    VScroll hbar;  // pixels: the widest label's right end against the view's width
    int xoff = 0;  // how far the view is scrolled to the right
    TypeAhead typed;
    // The item a button went down on, until button up; null when the press missed the items.
    Node* press = nullptr;
    POINT pressPt{};
    // dragSent means this press has become a drag and must no longer select. editCandidate means
    // it may lead to label editing.
    bool dragSent = false, rightPress = false, editCandidate = false;
};

constexpr UINT_PTR kEditTimer = 0x5456;

HFONT FontOf(const TreeData& d) { return d.font ? d.font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

// Turns a caller's handle into a node, or null when it is null or not a current item. The pointer
// is only compared here, not read.
Node* Item(TreeData& d, HTREEITEM h) {
    if (!h) return nullptr;
    auto* n = reinterpret_cast<Node*>(h);
    return d.live.count(n) ? n : nullptr;
}
HTREEITEM Handle(Node* n) { return reinterpret_cast<HTREEITEM>(n); }

// True also when the owner merely declares children, so an item can have a button before its kids
// are inserted. Both 1 and I_CHILDRENCALLBACK are nonzero and count.
bool HasChildren(const Node* n) { return !n->kids.empty() || (n->childrenSet && n->children != 0); }
bool Expanded(const Node* n) { return (n->state & TVIS_EXPANDED) != 0; }

// 0 for a top-level item; the hidden root is not counted.
int Level(const TreeData& d, const Node* n) {
    int level = 0;
    for (const Node* p = n->parent; p && p != &d.root; p = p->parent) ++level;
    return level;
}

// Walks parents before their kids and skips the kids of collapsed nodes. With A holding B and C,
// followed by D, the result is A, B, C, D when A is expanded and A, D when it is not.
void Flatten(const Node* parent, std::vector<Node*>& out) {
    for (Node* k : parent->kids) {
        out.push_back(k);
        if (Expanded(k)) Flatten(k, out);
    }
}
// Visible means that the ancestors are expanded, not that the row is inside the window. The list
// is a snapshot: build it again after expanding, inserting or deleting.
std::vector<Node*> Visible(const TreeData& d) {
    std::vector<Node*> v;
    Flatten(&d.root, v);
    return v;
}
int IndexOf(const std::vector<Node*>& v, const Node* n) {
    auto it = std::find(v.begin(), v.end(), n);
    return it == v.end() ? -1 : static_cast<int>(it - v.begin());
}

// A set height is used as it is. Otherwise the larger of font and icon needs counts, with 16 as
// the least: a font height of 13 gives 17, and icons 16 high raise that to 18.
int RowHeight(const TreeData& d) {
    if (d.itemHeight > 0) return d.itemHeight;
    int h = FontHeight(d.font) + 4;
    int cx = 0, cy = 0;
    if (d.normal && ImageList_GetIconSize(d.normal, &cx, &cy)) h = std::max(h, cy + 2);
    return std::max(h, 16);
}

// Falls back to row 0 when top is null or hidden by a collapsed ancestor.
int TopIndex(const TreeData& d, const std::vector<Node*>& v) {
    int i = d.top ? IndexOf(v, d.top) : 0;
    return std::max(0, i);
}

void ClampTop(HWND h, TreeData& d);
// The clamping happens at once; only the repaint is left for later.
inline void ClampTopLater(HWND h, TreeData& d) {
    ClampTop(h, d);
    InvalidateRect(h, nullptr, TRUE);
}

void Bars(HWND h, TreeData& d);

// The vertical scroll bar, brought up to date.
VScroll& Bar(HWND h, TreeData& d) {
    Bars(h, d);
    return d.vbar;
}

// The height the rows have: the client area above the horizontal scroll bar.
int ViewHeight(HWND h, TreeData& d) {
    // The horizontal bar takes height away, and whether it shows depends on the current rows, so
    // the bars are worked out first.
    Bars(h, d);
    RECT client;
    GetClientRect(h, &client);
    return client.bottom - (d.hbar.Shown() ? kScrollBarWidth : 0);
}
// Counts whole rows: a height of 100 with rows of 18 gives 5. At least 1, so that paging moves in
// a very small window too.
int PageRows(HWND h, TreeData& d) { return std::max(1, ViewHeight(h, d) / RowHeight(d)); }

// Reads hbar as Bars last left it, so Bars must have run since the last change. The two bar
// rectangles each stop short of the corner when both bars show.
RECT VBarRect(HWND h, const TreeData& d) {
    RECT r = VScrollRect(h, 0);
    if (d.hbar.Shown()) r.bottom -= kScrollBarWidth;
    return r;
}
RECT HBarRect(HWND h, const TreeData& d) {
    RECT client;
    GetClientRect(h, &client);
    return RECT{0, client.bottom - kScrollBarWidth, client.right - (d.vbar.Shown() ? kScrollBarWidth : 0), client.bottom};
}

void ScrollTo(HWND h, TreeData& d, int index) {
    auto v = Visible(d);
    if (v.empty()) return;
    // The index is limited to the list here, and ClampTop then limits it to the last full page:
    // with 10 rows and a page of 4, asking for row 9 ends at row 6.
    d.top = v[static_cast<size_t>(std::clamp(index, 0, static_cast<int>(v.size()) - 1))];
    ClampTopLater(h, d);
}

struct RowParts {
    RECT row, button, state, icon, label;
};

bool Checkboxes(HWND h) { return (Style(h) & TVS_CHECKBOXES) != 0; }

// The parts of a row as shown: scrolled left by the view's horizontal offset. `measure`, when
// given, is a DC to measure the label with.
RowParts Parts(HWND h, TreeData& d, Node* n, int rowIndex, int top, HDC measure = nullptr) {
    RowParts p{};
    RECT client;
    GetClientRect(h, &client);
    int rowH = RowHeight(d);
    // Negative for rows above the top one.
    int y = (rowIndex - top) * rowH;
    p.row = RECT{0, y, client.right, y + rowH};
    DWORD style = Style(h);
    // With an indent of 19, lines at the root and no scrolling, an item of level 2 gets x = 38 +
    // 19 = 57: the button takes 38 to 57, a check box 57 to 73, an icon 16 wide 73 to 89, and the
    // label starts at 92.
    int x = Level(d, n) * d.indent - d.xoff;
    // Only with this style do top-level items get a column for a button or line; Paint tests the
    // same style before drawing there.
    if ((style & TVS_LINESATROOT) && (style & (TVS_HASBUTTONS | TVS_HASLINES))) x += d.indent;
    p.button = RECT{x - d.indent, y, x, y + rowH};
    int stateW = (d.state || Checkboxes(h)) ? 16 : 0;
    p.state = RECT{x, y, x + stateW, y + rowH};
    x += stateW;
    int cx = 0, cy = 0;
    if (d.normal) ImageList_GetIconSize(d.normal, &cx, &cy);
    p.icon = RECT{x, y, x + cx, y + rowH};
    x += cx + (cx ? 3 : 0);
    // A caller measuring many rows passes one DC, which saves getting and releasing one for each
    // row.
    HDC dc = measure ? measure : GetDC(h);
    HGDIOBJ old = SelectObject(dc, (n->state & TVIS_BOLD) ? GetStockObject(DEFAULT_GUI_FONT) : FontOf(d));
    std::wstring text = n->text;
    // 3 pixels on each side of the text; Paint starts the text 3 pixels into the label.
    int w = TextWidth(dc, text) + 6;
    SelectObject(dc, old);
    if (!measure) ReleaseDC(h, dc);
    p.label = RECT{x, y, x + w, y + rowH};
    return p;
}

// The width of what the rows show: the right end of the widest visible label, unscrolled.
int ContentWidth(HWND h, TreeData& d, const std::vector<Node*>& v) {
    if (v.empty()) return 0;
    HDC dc = GetDC(h);
    int width = 0;
    // Parts has subtracted d.xoff, so adding it back makes the width independent of scrolling: a
    // label ending at 250 in a view scrolled by 50 counts as 300. The row numbers only affect
    // heights, hence the zeros.
    for (Node* n : v) width = std::max(width, static_cast<int>(Parts(h, d, n, 0, 0, dc).label.right) + d.xoff);
    ReleaseDC(h, dc);
    return width + 2;
}

// Both scroll bars brought up to date. The vertical one counts rows; the horizontal one, as a
// tree has it unless TVS_NOHSCROLL, pixels of the widest label. Each bar shortens the other's
// page, and a view that fits again is scrolled back to its left edge.
void Bars(HWND h, TreeData& d) {
    auto v = Visible(d);
    RECT client;
    GetClientRect(h, &client);
    const DWORD style = Style(h);
    const int rowH = RowHeight(d);
    const int rows = static_cast<int>(v.size());
    // A width of 0 avoids measuring the labels when the style rules out the horizontal bar.
    const int width = (style & (TVS_NOSCROLL | TVS_NOHSCROLL)) ? 0 : ContentWidth(h, d, v);
    bool vShown = false, hShown = false;
    // Each bar may force the other, so a second pass decides again. Take a client of 200 by 100,
    // bars of 16, five rows of 20 and a width of 250: pass one needs only the horizontal bar,
    // which leaves 84 pixels or 4 rows, so pass two adds the vertical one.
    for (int pass = 0; pass < 2; ++pass) {
        const int height = client.bottom - (hShown ? kScrollBarWidth : 0);
        vShown = !(style & TVS_NOSCROLL) && rows > std::max(1, height / rowH);
        hShown = width > client.right - (vShown ? kScrollBarWidth : 0);
    }
    d.vbar.total = (style & TVS_NOSCROLL) ? 0 : rows;
    d.vbar.page = std::max(1, static_cast<int>((client.bottom - (hShown ? kScrollBarWidth : 0)) / rowH));
    // The position follows top, not the reverse: to scroll, change d.top and then update the bars.
    d.vbar.pos = TopIndex(d, v);
    d.hbar.page = std::max(1, static_cast<int>(client.right - (vShown ? kScrollBarWidth : 0)));
    d.hbar.total = hShown ? width : 0;
    d.hbar.line = std::max(1, d.indent / 2);
    // Limits the offset to what is hidden at the right: a width of 302 with a page of 200 allows
    // at most 102.
    d.xoff = hShown ? std::clamp(d.xoff, 0, width - d.hbar.page) : 0;
    d.hbar.pos = d.xoff;
}

void ScrollXTo(HWND h, TreeData& d, int x) {
    // Only the lower limit is applied here; Bars cuts an offset that is too large, so callers may
    // pass any value.
    d.xoff = std::max(0, x);
    Bars(h, d);
    InvalidateRect(h, nullptr, TRUE);
}

// Sends a notification when the text is a callback, so the owner's code may run in here.
std::wstring TextOf(HWND h, TreeData& d, Node* n) {
    if (!n->textCallback) return n->text;
    wchar_t buf[260] = {};
    NMTVDISPINFOW di{};
    di.item.mask = TVIF_TEXT | TVIF_HANDLE | TVIF_PARAM;
    di.item.hItem = Handle(n);
    di.item.pszText = buf;
    di.item.cchTextMax = 260;
    di.item.lParam = n->lParam;
    Notify(h, TVN_GETDISPINFOW, &di.hdr);
    // The owner may fill the buffer or point pszText at a string of its own. A null or unchanged
    // callback pointer counts as no text.
    std::wstring text = di.item.pszText && di.item.pszText != LPSTR_TEXTCALLBACKW ? di.item.pszText : L"";
    // The owner asks for its answer to be kept: the text is stored and later calls do not ask
    // again.
    if (di.item.mask & TVIF_DI_SETITEM) {
        n->text = text;
        n->textCallback = false;
    }
    (void)d;
    return text;
}

// Fills the fields whatever the mask says; the mask only tells the owner what to look at. A null
// node gives zeros, which EndEdit needs when the edited item is gone.
void FillTvItem(TVITEMW& t, Node* n, UINT mask) {
    t.mask = mask | TVIF_HANDLE;
    t.hItem = Handle(n);
    t.state = n ? n->state : 0;
    t.stateMask = 0xFFFF;
    t.lParam = n ? n->lParam : 0;
    t.iImage = n ? n->image : 0;
    t.iSelectedImage = n ? n->selImage : 0;
    t.cChildren = n && HasChildren(n) ? 1 : 0;
}

// Returns the owner's answer. For the notifications sent before an expansion or a selection
// change, nonzero refuses the action.
LRESULT NotifyTree(HWND h, UINT code, UINT action, Node* oldItem, Node* newItem, POINT pt = POINT{0, 0}) {
    NMTREEVIEWW nm{};
    nm.action = action;
    if (oldItem) FillTvItem(nm.itemOld, oldItem, TVIF_STATE | TVIF_PARAM);
    if (newItem) FillTvItem(nm.itemNew, newItem, TVIF_STATE | TVIF_PARAM);
    nm.ptDrag = pt;
    return Notify(h, code, &nm.hdr);
}

void Invalidate(HWND h) { InvalidateRect(h, nullptr, TRUE); }

// Must run after rows appear, vanish or change height, because d.top may then be hidden or lie
// past the last page.
void ClampTop(HWND h, TreeData& d) {
    auto v = Visible(d);
    if (v.empty()) {
        d.top = nullptr;
        return;
    }
    int page = PageRows(h, d);
    int top = d.top ? IndexOf(v, d.top) : 0;
    if (top < 0) {
        // The top item was hidden by a collapse: use its nearest visible ancestor.
        Node* p = d.top;
        while (p && p != &d.root && IndexOf(v, p) < 0) p = p->parent;
        top = (p && p != &d.root) ? IndexOf(v, p) : 0;
    }
    // The last page stays filled: 10 rows with a page of 4 allow a top of at most 6, and a tree
    // that fits goes back to row 0.
    top = std::clamp(top, 0, std::max(0, static_cast<int>(v.size()) - page));
    d.top = v[static_cast<size_t>(top)];
}

bool Expand(HWND h, TreeData& d, Node* n, UINT code, bool notify, UINT how = TVC_UNKNOWN);

void EnsureVisible(HWND h, TreeData& d, Node* n) {
    // Expanding sends notifications and the owner may refuse, so the item can still be hidden
    // afterwards; its index is tested below.
    for (Node* p = n->parent; p && p != &d.root; p = p->parent)
        if (!Expanded(p)) Expand(h, d, p, TVE_EXPAND, true);
    auto v = Visible(d);
    int i = IndexOf(v, n);
    if (i < 0) return;
    int page = PageRows(h, d);
    int top = TopIndex(d, v);
    // Scrolls by the least amount: with top at 2 and a page of 4, row 7 becomes the last row in
    // view by moving top to 4.
    if (i < top) d.top = n;
    else if (i >= top + page) d.top = v[static_cast<size_t>(i - page + 1)];
    // Across: the label's end comes into view, its start kept in view before it.
    if (d.hbar.Shown()) {
        // The old top only shifts the rectangle vertically; just its left and right edges are
        // used.
        const RECT label = Parts(h, d, n, i, top).label;
        int shift = 0;
        // Scrolls right until the label's end shows, but not past its start. With a page of 200, a
        // label from 150 to 260 moves by 60, while one from 50 to 300 moves by 50 and starts at
        // the left edge.
        if (label.right > d.hbar.page) shift = std::min<int>(label.right - d.hbar.page, label.left);
        // A label starting left of the view is brought back to the edge: a left of -30 gives a
        // shift of -30.
        if (label.left + shift < 0) shift = label.left;
        if (shift) ScrollXTo(h, d, d.xoff + shift);
    }
    Invalidate(h);
}

// Returns false when the item is null, has no children to expand, was deleted by the owner or when
// the owner refuses. With notify false, as from TVM_EXPAND, a collapse sends no expansion
// notifications.
bool Expand(HWND h, TreeData& d, Node* n, UINT code, bool notify, UINT) {
    if (!n) return false;
    // The low two bits hold the action; flags such as TVE_COLLAPSERESET lie above them and are
    // tested on their own.
    UINT op = code & 3;
    if (code & TVE_COLLAPSERESET) op = TVE_COLLAPSE;
    bool expanded = Expanded(n);
    if (op == TVE_TOGGLE) op = expanded ? TVE_COLLAPSE : TVE_EXPAND;
    if (op == TVE_EXPAND && !HasChildren(n)) return false;
    // Expanding sends the notifications the first time through TVM_EXPAND, every time by
    // the user.
    bool send = notify || (op == TVE_EXPAND && !(n->state & TVIS_EXPANDEDONCE));
    if (send && NotifyTree(h, TVN_ITEMEXPANDINGW, op, nullptr, n)) return false;
    // The owner may have deleted the item while handling the notification, so it is looked up
    // before its state is written.
    if (!d.live.count(n)) return false;
    if (op == TVE_EXPAND) {
        n->state |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
    } else {
        n->state &= ~TVIS_EXPANDED;
        // A selection inside the collapsed part moves to the collapsed item.
        for (Node* p = d.caret ? d.caret->parent : nullptr; p && p != &d.root; p = p->parent)
            if (p == n) {
                // The caret moves without TVN_SELCHANGINGW, so the owner cannot refuse; it is told
                // with TVN_SELCHANGEDW only.
                Node* old = d.caret;
                if (old) old->state &= ~TVIS_SELECTED;
                d.caret = n;
                n->state |= TVIS_SELECTED;
                NotifyTree(h, TVN_SELCHANGEDW, TVC_UNKNOWN, old, n);
                break;
            }
    }
    if (code & TVE_COLLAPSERESET) {
        // With this flag cleared, the next expansion notifies the owner again, which can then
        // insert the kids anew. The kids go through TVM_DELETEITEM, so open edits and the caret
        // are dealt with as for any deletion.
        n->state &= ~TVIS_EXPANDEDONCE;
        while (!n->kids.empty()) SendMessageW(h, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(n->kids.back()));
    }
    if (send) NotifyTree(h, TVN_ITEMEXPANDEDW, op, nullptr, n);
    ClampTop(h, d);
    Invalidate(h);
    return true;
}

// Returns false only when the owner refuses. A null n clears the selection.
bool Select(HWND h, TreeData& d, Node* n, UINT how) {
    // Selecting the caret again sends no selection notifications; it only brings the item into
    // view.
    if (n == d.caret) {
        if (n) EnsureVisible(h, d, n);
        return true;
    }
    if (NotifyTree(h, TVN_SELCHANGINGW, how, d.caret, n)) return false;
    Node* old = d.caret;
    if (old && d.live.count(old)) old->state &= ~TVIS_SELECTED;
    d.caret = n;
    if (n) {
        n->state |= TVIS_SELECTED;
        // Done before TVN_SELCHANGEDW. Expanding ancestors can run owner code, which is why old is
        // looked up in live once more below.
        EnsureVisible(h, d, n);
    }
    Invalidate(h);
    NotifyTree(h, TVN_SELCHANGEDW, how, old && d.live.count(old) ? old : nullptr, n);
    return true;
}

// Deletes depth first. Each call removes its node from the parent's kids, which is what ends the
// loop over back(), and a parent is still complete when its kids are reported.
void DeleteNode(HWND h, TreeData& d, Node* n) {
    while (!n->kids.empty()) DeleteNode(h, d, n->kids.back());
    // Sent while the node is still linked and in live, so the owner can use the handle and release
    // what lParam refers to.
    NotifyTree(h, TVN_DELETEITEMW, 0, n, nullptr);
    if (n->parent) {
        auto& sib = n->parent->kids;
        sib.erase(std::remove(sib.begin(), sib.end(), n), sib.end());
    }
    // From here on the handle is refused by Item. The pointers that could still lead to the node
    // are cleared before it is freed; a new pointer field in TreeData needs the same treatment.
    d.live.erase(n);
    if (d.caret == n) d.caret = nullptr;
    if (d.drop == n) d.drop = nullptr;
    if (d.insertMark == n) d.insertMark = nullptr;
    if (d.press == n) d.press = nullptr;
    if (d.top == n) d.top = nullptr;
    delete n;
}

// Compares character by character in lower case, without the rules of a language. A text that is
// the start of another sorts first: "Ab" comes before "abc".
int CompareText(const std::wstring& a, const std::wstring& b) {
    size_t k = 0, n = std::min(a.size(), b.size());
    for (; k < n; ++k) {
        wchar_t x = static_cast<wchar_t>(std::towlower(a[k])), y = static_cast<wchar_t>(std::towlower(b[k]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// Changes only the fields named in the mask. It writes state bits directly, so callers remove
// those that need more work, such as selection and expansion.
void ApplyTvItem(Node* n, const TVITEMW& t) {
    if (t.mask & TVIF_TEXT) {
        n->textCallback = t.pszText == LPSTR_TEXTCALLBACKW;
        n->text = !n->textCallback && t.pszText ? t.pszText : L"";
    }
    if (t.mask & TVIF_IMAGE) n->image = t.iImage;
    if (t.mask & TVIF_SELECTEDIMAGE) n->selImage = t.iSelectedImage;
    if (t.mask & TVIF_PARAM) n->lParam = t.lParam;
    if (t.mask & TVIF_CHILDREN) {
        n->children = t.cChildren;
        n->childrenSet = true;
    }
    // Bits outside stateMask are kept: a state of 0x1020 with mask 0xF000 and new state 0x2000
    // becomes 0x2020, now checked and still expanded.
    if (t.mask & TVIF_STATE) n->state = (n->state & ~t.stateMask) | (t.state & t.stateMask);
}

Node* Insert(HWND h, TreeData& d, const TVINSERTSTRUCTW* ins) {
    if (!ins) return nullptr;
    // Both TVI_ROOT and null mean the top level; any other handle must be a current item, or
    // nothing is inserted.
    Node* parent = ins->hParent == TVI_ROOT || !ins->hParent ? &d.root : Item(d, ins->hParent);
    if (!parent) return nullptr;
    auto* n = new Node();
    ApplyTvItem(n, ins->item);
    // A new item is not selected, because only the caret may carry that flag, and has not been
    // expanded once, so its first expansion still notifies. Expansion is put back only if the
    // caller's stateMask asks for it.
    n->state &= ~(TVIS_SELECTED | TVIS_EXPANDED | TVIS_EXPANDEDONCE);
    if ((ins->item.mask & TVIF_STATE) && (ins->item.stateMask & TVIS_EXPANDED)) n->state |= ins->item.state & TVIS_EXPANDED;
    // Index 1 is the empty check box; index 0 would draw none.
    if (Checkboxes(h) && !(n->state & TVIS_STATEIMAGEMASK)) n->state |= INDEXTOSTATEIMAGEMASK(1);
    n->parent = parent;
    auto& sib = parent->kids;
    size_t at = sib.size();
    HTREEITEM after = ins->hInsertAfter;
    if (after == TVI_FIRST) {
        at = 0;
    } else if (after == TVI_SORT) {
        // Goes past equal texts, so items with the same name keep the order they were inserted in.
        // The position is right only if the siblings are already sorted.
        at = 0;
        while (at < sib.size() && CompareText(sib[at]->text, n->text) <= 0) ++at;
    } else if (after != TVI_LAST && after) {
        // If the named item is unknown or has another parent, the new one stays at the end.
        Node* a = Item(d, after);
        auto it = std::find(sib.begin(), sib.end(), a);
        if (it != sib.end()) at = static_cast<size_t>(it - sib.begin()) + 1;
    }
    sib.insert(sib.begin() + static_cast<long>(at), n);
    d.live.insert(n);
    if (!d.top) d.top = n;
    // An item put above the first visible one shows when every item fits: otherwise the view
    // would stay scrolled with no scroll bar to reach it.
    ClampTop(h, d);
    Invalidate(h);
    return n;
}

// The first switch answers requests that do not depend on an item; the second needs one and gives
// null without it.
Node* Next(TreeData& d, Node* n, UINT code, HWND h) {
    switch (code) {
        case TVGN_ROOT: return d.root.kids.empty() ? nullptr : d.root.kids.front();
        case TVGN_CARET: return d.caret;
        case TVGN_DROPHILITE: return d.drop;
        case TVGN_FIRSTVISIBLE: {
            auto v = Visible(d);
            return v.empty() ? nullptr : v[static_cast<size_t>(TopIndex(d, v))];
        }
        // The last row of the expanded tree, which may well lie below the window.
        case TVGN_LASTVISIBLE: {
            auto v = Visible(d);
            return v.empty() ? nullptr : v.back();
        }
        default: break;
    }
    if (!n) return nullptr;
    switch (code) {
        case TVGN_PARENT: return n->parent == &d.root ? nullptr : n->parent;
        case TVGN_CHILD: return n->kids.empty() ? nullptr : n->kids.front();
        case TVGN_NEXT:
        case TVGN_PREVIOUS: {
            auto& sib = n->parent->kids;
            auto it = std::find(sib.begin(), sib.end(), n);
            if (code == TVGN_NEXT) return it + 1 < sib.end() ? *(it + 1) : nullptr;
            return it > sib.begin() ? *(it - 1) : nullptr;
        }
        case TVGN_NEXTVISIBLE:
        // Goes by the list of rows, so the result can be outside the window. An item under a
        // collapsed ancestor has no neighbours here and gives null.
        case TVGN_PREVIOUSVISIBLE: {
            auto v = Visible(d);
            int i = IndexOf(v, n);
            if (i < 0) return nullptr;
            i += code == TVGN_NEXTVISIBLE ? 1 : -1;
            return i >= 0 && i < static_cast<int>(v.size()) ? v[static_cast<size_t>(i)] : nullptr;
        }
        default: (void)h; return nullptr;
    }
}

// Writes flags on each path, so it must not be null. It can return an item for a point beside the
// label; callers tell the cases apart by the flags.
Node* HitTest(HWND h, TreeData& d, POINT pt, UINT* flags) {
    RECT client;
    GetClientRect(h, &client);
    // Height is tested before width, so a point beyond a corner is reported only as above or
    // below.
    if (pt.y < 0 || pt.y >= client.bottom || pt.x < 0 || pt.x >= client.right) {
        *flags = pt.y < 0 ? TVHT_ABOVE : pt.y >= client.bottom ? TVHT_BELOW : pt.x < 0 ? TVHT_TOLEFT : TVHT_TORIGHT;
        return nullptr;
    }
    // The order of the operands matters: Bar updates both bars before hbar is read in the second
    // half.
    if ((Bar(h, d).Shown() && pt.x >= client.right - kScrollBarWidth) ||
        (d.hbar.Shown() && pt.y >= client.bottom - kScrollBarWidth)) {
        *flags = TVHT_NOWHERE;
        return nullptr;
    }
    auto v = Visible(d);
    int top = TopIndex(d, v);
    // With top at 3 and rows of 18, a y of 50 falls in row 3 + 2 = 5.
    int i = top + pt.y / RowHeight(d);
    if (i >= static_cast<int>(v.size())) {
        *flags = TVHT_NOWHERE;
        return nullptr;
    }
    Node* n = v[static_cast<size_t>(i)];
    RowParts p = Parts(h, d, n, i, top);
    // The first match wins. A place where a button could be, on an item without children or
    // without the button style, falls through to the indent.
    if (PtInRect(&p.label, pt)) *flags = TVHT_ONITEMLABEL;
    else if (PtInRect(&p.icon, pt)) *flags = TVHT_ONITEMICON;
    else if (PtInRect(&p.state, pt)) *flags = TVHT_ONITEMSTATEICON;
    else if (PtInRect(&p.button, pt) && HasChildren(n) && (Style(h) & TVS_HASBUTTONS)) *flags = TVHT_ONITEMBUTTON;
    else if (pt.x < p.state.left) *flags = TVHT_ONITEMINDENT;
    else *flags = TVHT_ONITEMRIGHT;
    // With full-row selection the space beside the parts counts as the label, while button, state
    // image and icon keep their own meaning.
    if ((Style(h) & TVS_FULLROWSELECT) && (*flags & (TVHT_ONITEMINDENT | TVHT_ONITEMRIGHT))) *flags = TVHT_ONITEMLABEL;
    return n;
}

// ---- Label editing ----------------------------------------------------------------------

void EndEdit(HWND h, bool commit);
// Has the signature CreateLabelEdit is given, so the edit window can report its end without
// knowing TreeData.
void LabelDone(HWND owner, bool commit) { EndEdit(owner, commit); }

// Returns null when there is no item or the owner refuses; otherwise the edit window, whose end
// comes back through LabelDone or an explicit EndEdit.
HWND BeginEdit(HWND h, TreeData& d, Node* n) {
    if (!n) return nullptr;
    // Only one edit exists at a time, so an open one is committed first.
    if (d.edit) EndEdit(h, true);
    std::wstring text = TextOf(h, d, n);
    NMTVDISPINFOW di{};
    FillTvItem(di.item, n, TVIF_TEXT | TVIF_PARAM | TVIF_STATE);
    di.item.pszText = text.data();
    if (Notify(h, TVN_BEGINLABELEDITW, &di.hdr)) return nullptr;
    // Scrolls before measuring, so the edit is placed where the label finally is.
    EnsureVisible(h, d, n);
    auto v = Visible(d);
    RowParts p = Parts(h, d, n, IndexOf(v, n), TopIndex(d, v));
    RECT r = p.label;
    // Leaves 40 pixels for typing and makes the edit at least 100 wide: a label from 10 to 30
    // gives a right edge of 110.
    r.right = std::max<int>(r.right + 40, r.left + 100);
    d.editItem = n;
    d.edit = CreateLabelEdit(h, r, text, FontOf(d), LabelDone);
    if (d.edit) {
        ShowWindow(d.edit, SW_SHOW);
        SetFocus(d.edit);
    }
    return d.edit;
}

void EndEdit(HWND h, bool commit) {
    auto* d = StateOf<TreeData>(h);
    if (!d || !d->edit) return;
    HWND edit = d->edit;
    // The item may have been deleted during the edit; the owner is then told of the end with an
    // empty item.
    Node* n = d->live.count(d->editItem) ? d->editItem : nullptr;
    // Cleared before the window is destroyed: should the edit report its end again while it loses
    // the focus, the nested call finds no edit and returns.
    d->edit = nullptr;
    d->editItem = nullptr;
    // Read now, because the text is gone once the window is destroyed.
    std::wstring text = detail::WindowText(edit);
    // The focus returns to the tree only if the edit had it, so a click elsewhere keeps its
    // effect.
    bool hadFocus = GetFocus() == edit;
    DestroyWindow(edit);
    if (hadFocus) SetFocus(h);
    NMTVDISPINFOW di{};
    FillTvItem(di.item, n, TVIF_TEXT | TVIF_PARAM);
    // The text flag alone, as the control sends it: owners that accept only a plain text edit
    // check the mask (the handle, state and item data are filled in as well).
    di.item.mask = TVIF_TEXT;
    // A null text tells the owner that the edit was cancelled.
    di.item.pszText = commit ? text.data() : nullptr;
    LRESULT accept = Notify(h, TVN_ENDLABELEDITW, &di.hdr);
    // Stored only if the owner answers nonzero. The item is looked up again after the
    // notification, and a callback text stays with its owner.
    if (commit && accept && n && d->live.count(n) && !n->textCallback) n->text = text;
    Invalidate(h);
}

// ---- Painting ---------------------------------------------------------------------------

void DottedLine(HDC dc, int x0, int y0, int x1, int y1, COLORREF c) {
    if (x0 == x1)
        for (int y = std::min(y0, y1); y <= std::max(y0, y1); y += 2) SetPixelV(dc, x0, y, c);
    else
        for (int x = std::min(x0, x1); x <= std::max(x0, x1); x += 2) SetPixelV(dc, x, y0, c);
}

void Paint(HWND h, TreeData& d, HDC dc) {
    RECT client = FillClient(h, dc, ResolveColor(d.bk, COLOR_WINDOW));
    HGDIOBJ oldFont = SelectObject(dc, FontOf(d));
    SetBkMode(dc, TRANSPARENT);
    NMTVCUSTOMDRAW cd{};
    cd.nmcd.hdc = dc;
    cd.nmcd.rc = client;
    cd.nmcd.dwDrawStage = CDDS_PREPAINT;
    // The owner's answer steers the rest: it can suppress the rows, ask to be called for each
    // item, or ask for a call at the end.
    LRESULT pre = Notify(h, NM_CUSTOMDRAW, &cd.nmcd.hdr);
    DWORD style = Style(h);
    const COLORREF lineColor = GetSysColor(COLOR_GRAYTEXT);
    // Must come before the rows are laid out, because it may correct d.xoff, which Parts uses.
    Bars(h, d);
    if (!(pre & CDRF_SKIPDEFAULT)) {
        auto v = Visible(d);
        int top = TopIndex(d, v);
        int rowH = RowHeight(d);
        for (int i = top; i < static_cast<int>(v.size()); ++i) {
            Node* n = v[static_cast<size_t>(i)];
            RowParts p = Parts(h, d, n, i, top);
            if (p.row.top >= client.bottom) break;
            // The caret looks selected only with the focus or TVS_SHOWSELALWAYS; a drop target is
            // highlighted regardless of focus.
            bool selected = (n == d.caret && (d.focus || (style & TVS_SHOWSELALWAYS))) ||
                            (n->state & TVIS_DROPHILITED);
            // While another item is the drop target, the caret loses its highlight, so the target
            // stands out.
            if (d.drop && n == d.caret && d.drop != n) selected = false;
            NMTVCUSTOMDRAW ic{};
            ic.nmcd.hdc = dc;
            ic.nmcd.rc = p.row;
            ic.nmcd.dwItemSpec = reinterpret_cast<DWORD_PTR>(n);
            ic.nmcd.uItemState = (selected ? CDIS_SELECTED : 0) | (n == d.caret && d.focus ? CDIS_FOCUS : 0);
            ic.nmcd.lItemlParam = n->lParam;
            ic.iLevel = Level(d, n);
            // Default colours that the owner may replace in the notification below; the drawing
            // therefore reads them back from ic.
            ic.clrText = selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : ResolveColor(d.text, COLOR_WINDOWTEXT);
            ic.clrTextBk = selected ? GetSysColor(COLOR_HIGHLIGHT) : ResolveColor(d.bk, COLOR_WINDOW);
            LRESULT ir = CDRF_DODEFAULT;
            // An owner may select another font for this row; it is put back after the row so that
            // the next one starts with the tree's font.
            HGDIOBJ savedFont = GetCurrentObject(dc, OBJ_FONT);
            if (pre & CDRF_NOTIFYITEMDRAW) {
                ic.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
                ir = Notify(h, NM_CUSTOMDRAW, &ic.nmcd.hdr);
            }
            if (!(ir & CDRF_SKIPDEFAULT)) {
                int midY = (p.row.top + p.row.bottom) / 2;
                int bx = (p.button.left + p.button.right) / 2;
                // Top-level items have a column for lines and buttons only with this style, as in
                // Parts.
                bool atRootLines = n->parent != &d.root || (style & TVS_LINESATROOT);
                if ((style & TVS_HASLINES) && atRootLines) {
                    DottedLine(dc, bx, midY, p.state.left - 2, midY, lineColor);
                    // The vertical line stops at mid-height for the last sibling and starts there
                    // for the first top-level item, so it does not run past the ends.
                    bool last = n->parent->kids.back() == n;
                    bool first = n->parent == &d.root && n->parent->kids.front() == n;
                    DottedLine(dc, bx, first ? midY : p.row.top, bx, last ? midY : p.row.bottom, lineColor);
                    // Lines of ancestors that have later siblings.
                    int ax = bx - d.indent;
                    for (Node* a = n->parent; a && a != &d.root; a = a->parent, ax -= d.indent)
                        if (a->parent->kids.back() != a && (a->parent != &d.root || (style & TVS_LINESATROOT)))
                            DottedLine(dc, ax, p.row.top, ax, p.row.bottom, lineColor);
                }
                if ((style & TVS_HASBUTTONS) && HasChildren(n) && atRootLines) {
                    // The box is 9 pixels wide, from bx - 4 to bx + 4, as the right edge is left
                    // out. LineTo leaves out its end point too, so the strokes are 5 pixels long
                    // and centred.
                    RECT box{bx - 4, midY - 4, bx + 5, midY + 5};
                    FillRect(dc, &box, GetSysColorBrush(COLOR_WINDOW));
                    HBRUSH fb = CreateSolidBrush(lineColor);
                    FrameRect(dc, &box, fb);
                    DeleteObject(fb);
                    HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_WINDOWTEXT));
                    HGDIOBJ op = SelectObject(dc, pen);
                    MoveToEx(dc, bx - 2, midY, nullptr);
                    LineTo(dc, bx + 3, midY);
                    if (!Expanded(n)) {
                        MoveToEx(dc, bx, midY - 2, nullptr);
                        LineTo(dc, bx, midY + 3);
                    }
                    SelectObject(dc, op);
                    DeleteObject(pen);
                }
                // The state bits 0x2000 give index 2. Index 0 means no state image, so image 0 of
                // the list is not used.
                int stateIndex = static_cast<int>((n->state & TVIS_STATEIMAGEMASK) >> 12);
                if (stateIndex > 0) {
                    if (d.state) {
                        int cx = 0, cy = 0;
                        ImageList_GetIconSize(d.state, &cx, &cy);
                        ImageList_Draw(d.state, stateIndex, dc, p.state.left, (p.row.top + p.row.bottom - cy) / 2,
                                       ILD_TRANSPARENT);
                    } else if (Checkboxes(h)) {
                        DrawCheckBox(dc, p.state, stateIndex == 2);
                    }
                }
                if (d.normal) {
                    int cx = 0, cy = 0;
                    ImageList_GetIconSize(d.normal, &cx, &cy);
                    int image = n == d.caret ? n->selImage : n->image;
                    // Asked for on each painting and not stored, so the owner can change the image
                    // by repainting.
                    if (image == I_IMAGECALLBACK) {
                        NMTVDISPINFOW di{};
                        FillTvItem(di.item, n, n == d.caret ? TVIF_SELECTEDIMAGE : TVIF_IMAGE);
                        Notify(h, TVN_GETDISPINFOW, &di.hdr);
                        image = n == d.caret ? di.item.iSelectedImage : di.item.iImage;
                    }
                    ImageList_Draw(d.normal, image, dc, p.icon.left, (p.row.top + p.row.bottom - cy) / 2,
                                   ILD_TRANSPARENT | ((n->state & TVIS_CUT) ? ILD_BLEND50 : 0));
                }
                std::wstring text = TextOf(h, d, n);
                RECT lr = p.label;
                if (style & TVS_FULLROWSELECT) lr.right = client.right;
                // The background is already filled in the default colour, so only a selected row
                // or a colour changed by the owner needs filling.
                if (selected || ic.clrTextBk != ResolveColor(d.bk, COLOR_WINDOW)) {
                    HBRUSH b = CreateSolidBrush(ic.clrTextBk);
                    FillRect(dc, &lr, b);
                    DeleteObject(b);
                }
                SetTextColor(dc, ic.clrText);
                RECT tr{lr.left + 3, lr.top, lr.right, lr.bottom};
                DrawCellText(dc, text, tr);
                if (n == d.caret && d.focus) FocusRect(dc, lr);
            }
            if (ir & CDRF_NOTIFYPOSTPAINT) {
                ic.nmcd.dwDrawStage = CDDS_ITEMPOSTPAINT;
                Notify(h, NM_CUSTOMDRAW, &ic.nmcd.hdr);
            }
            SelectObject(dc, savedFont);
            // Drawn after the row and its own notifications, so neither covers it. It is at least
            // 60 pixels long, to be seen under a short label.
            if (n == d.insertMark) {
                int y = d.insertAfter ? p.row.bottom - 1 : p.row.top;
                HPEN pen = CreatePen(PS_SOLID, 2, ResolveColor(d.insertColor, COLOR_WINDOWTEXT));
                HGDIOBJ op = SelectObject(dc, pen);
                MoveToEx(dc, p.state.left, y, nullptr);
                LineTo(dc, std::max<int>(p.label.right, p.state.left + 60), y);
                SelectObject(dc, op);
                DeleteObject(pen);
            }
            (void)rowH;
        }
    }
    if (pre & CDRF_NOTIFYPOSTPAINT) {
        cd.nmcd.dwDrawStage = CDDS_POSTPAINT;
        Notify(h, NM_CUSTOMDRAW, &cd.nmcd.hdr);
    }
    // Owner code called during the painting may have changed texts or rows, so the bars are worked
    // out again before they are drawn.
    Bars(h, d);
    if (d.vbar.Shown()) DrawVScroll(dc, VBarRect(h, d), d.vbar);
    if (d.hbar.Shown()) DrawHScroll(dc, HBarRect(h, d), d.hbar);
    // With both bars showing, neither covers the corner, and row drawing may have reached it.
    if (d.vbar.Shown() && d.hbar.Shown()) {
        RECT corner{client.right - kScrollBarWidth, client.bottom - kScrollBarWidth, client.right, client.bottom};
        FillRect(dc, &corner, GetSysColorBrush(COLOR_BTNFACE));
    }
    SelectObject(dc, oldFont);
}

// ---- Input ------------------------------------------------------------------------------

void ToggleCheck(HWND h, TreeData& d, Node* n) {
    UINT cur = (n->state & TVIS_STATEIMAGEMASK) >> 12;
    // Index 2 turns into 1; anything else, 0 included, turns into 2. The other state bits are
    // kept.
    n->state = (n->state & ~TVIS_STATEIMAGEMASK) | INDEXTOSTATEIMAGEMASK(cur == 2 ? 1 : 2);
    Invalidate(h);
    (void)d;
}

void OnKey(HWND h, TreeData& d, UINT vk) {
    NMTVKEYDOWN kd{};
    kd.wVKey = static_cast<WORD>(vk);
    // The owner sees the key first and may change the tree or destroy the window, so the rows are
    // listed only after it returns.
    Notify(h, TVN_KEYDOWN, &kd.hdr);
    if (!IsWindow(h)) return;
    auto v = Visible(d);
    if (v.empty()) return;
    // Without a caret the index is -1, so the down key selects row 0.
    int i = d.caret ? IndexOf(v, d.caret) : -1;
    // One row less than a page, so a row of the old view stays in sight: a page of 5 moves by 4.
    int page = std::max(1, PageRows(h, d) - 1);
    // Limits the target to the list, so the cases below may step past either end. v must not be
    // empty, as tested above.
    auto go = [&](int k) { Select(h, d, v[static_cast<size_t>(std::clamp(k, 0, static_cast<int>(v.size()) - 1))], TVC_BYKEYBOARD); };
    switch (vk) {
        case VK_DOWN: go(i + 1); break;
        case VK_UP: go(i < 0 ? 0 : i - 1); break;
        case VK_HOME: go(0); break;
        case VK_END: go(static_cast<int>(v.size()) - 1); break;
        case VK_NEXT: go(i + page); break;
        case VK_PRIOR: go(i - page); break;
        case VK_LEFT:
            // The first press collapses an open item, the next one goes to its parent; a collapsed
            // top-level item stays selected.
            if (d.caret && Expanded(d.caret)) Expand(h, d, d.caret, TVE_COLLAPSE, true, TVC_BYKEYBOARD);
            else if (d.caret && d.caret->parent != &d.root) Select(h, d, d.caret->parent, TVC_BYKEYBOARD);
            break;
        case VK_RIGHT:
            // The first press opens the item, the next one enters its first child.
            if (d.caret && !Expanded(d.caret) && HasChildren(d.caret)) Expand(h, d, d.caret, TVE_EXPAND, true, TVC_BYKEYBOARD);
            else if (d.caret && !d.caret->kids.empty()) Select(h, d, d.caret->kids.front(), TVC_BYKEYBOARD);
            break;
        case VK_ADD:
            if (d.caret) Expand(h, d, d.caret, TVE_EXPAND, true, TVC_BYKEYBOARD);
            break;
        case VK_SUBTRACT:
            if (d.caret) Expand(h, d, d.caret, TVE_COLLAPSE, true, TVC_BYKEYBOARD);
            break;
        case VK_SPACE:
            if (d.caret && Checkboxes(h)) ToggleCheck(h, d, d.caret);
            break;
        case VK_F2:
            if (d.caret && (Style(h) & TVS_EDITLABELS)) BeginEdit(h, d, d.caret);
            break;
        case VK_RETURN: NotifySimple(h, NM_RETURN); break;
        default: break;
    }
}

// Tests in a fixed order: scroll bars, double click, button, check box, then an ordinary press
// that button up or a drag completes. The earlier cases return without recording a press.
void OnButtonDown(HWND h, TreeData& d, POINT pt, bool right, bool dbl) {
    if (d.edit) EndEdit(h, true);
    // The second press of a double click arrives before the timer fires, and stopping it keeps the
    // double click from starting an edit.
    KillTimer(h, kEditTimer);
    if (GetFocus() != h) SetFocus(h);
    // The bars are drawn inside the client area, so a press there must be taken before the rows
    // are tested. The vertical bar's update covers hbar as well.
    if (!right && Bar(h, d).Shown()) {
        int to = VScrollPress(VBarRect(h, d), d.vbar, pt);
        if (to >= 0) {
            ScrollTo(h, d, to);
            if (d.vbar.dragging) SetCapture(h);
            return;
        }
    }
    if (!right && d.hbar.Shown()) {
        int to = HScrollPress(HBarRect(h, d), d.hbar, pt);
        if (to >= 0) {
            ScrollXTo(h, d, to);
            if (d.hbar.dragging) SetCapture(h);
            return;
        }
    }
    UINT flags = 0;
    Node* n = HitTest(h, d, pt, &flags);
    if (dbl) {
        // A nonzero answer from the owner to the double click prevents the expansion.
        if (!NotifySimple(h, right ? NM_RDBLCLK : NM_DBLCLK) &&
            !right && n && (flags & (TVHT_ONITEMLABEL | TVHT_ONITEMICON)))
            Expand(h, d, n, TVE_TOGGLE, true, TVC_BYMOUSE);
        return;
    }
    if (!right && n && (flags & TVHT_ONITEMBUTTON)) {
        Expand(h, d, n, TVE_TOGGLE, true, TVC_BYMOUSE);
        return;
    }
    if (!right && n && (flags & TVHT_ONITEMSTATEICON) && Checkboxes(h)) {
        ToggleCheck(h, d, n);
        NotifySimple(h, NM_CLICK);
        return;
    }
    d.press = n;
    d.pressPt = pt;
    d.dragSent = false;
    d.rightPress = right;
    // Only a press on the label of the item already selected counts: the first click selects, a
    // later one edits.
    d.editCandidate = !right && n && n == d.caret && (flags & TVHT_ONITEMLABEL) && (Style(h) & TVS_EDITLABELS);
    // The item is selected at button up, unless the press starts a drag.
    if (!(flags & TVHT_ONITEM)) d.press = nullptr;
    // Keeps the moves and the button up coming when the pointer leaves the window.
    SetCapture(h);
}

void OnMouseMove(HWND h, TreeData& d, POINT pt) {
    // A bar being dragged takes the moves for itself, so they cannot start an item drag.
    if (d.vbar.dragging) {
        ScrollTo(h, d, VScrollDrag(VBarRect(h, d), Bar(h, d), pt));
        return;
    }
    if (d.hbar.dragging) {
        Bars(h, d);
        ScrollXTo(h, d, HScrollDrag(HBarRect(h, d), d.hbar, pt));
        return;
    }
    if (GetCapture() != h || !d.press || d.dragSent) return;
    // Small movements within both system limits still count as a click: with limits of 4, a move
    // of 4 does nothing and one of 5 starts the drag.
    if (std::abs(pt.x - d.pressPt.x) <= GetSystemMetrics(SM_CXDRAG) &&
        std::abs(pt.y - d.pressPt.y) <= GetSystemMetrics(SM_CYDRAG))
        return;
    // Set before the owner is told, since its handler may process further mouse messages. The
    // owner gets the point of the press, not the current one.
    d.dragSent = true;
    d.editCandidate = false;
    ReleaseCapture();
    if (!(Style(h) & TVS_DISABLEDRAGDROP))
        NotifyTree(h, d.rightPress ? TVN_BEGINRDRAGW : TVN_BEGINDRAGW, 0, nullptr, d.press, d.pressPt);
}

void OnButtonUp(HWND h, TreeData& d, POINT pt, bool right) {
    if (d.vbar.dragging || d.hbar.dragging) {
        d.vbar.dragging = d.hbar.dragging = false;
        if (GetCapture() == h) ReleaseCapture();
        return;
    }
    if (GetCapture() == h) ReleaseCapture();
    // Taken over and cleared before owner code runs. After a drag nothing is selected and no click
    // is reported.
    Node* n = d.press;
    d.press = nullptr;
    if (d.dragSent) return;
    // The item may have been deleted since the button went down.
    if (n && !right && d.live.count(n)) Select(h, d, n, TVC_BYMOUSE);
    // A right click the owner leaves unanswered becomes a context menu request, which takes screen
    // coordinates.
    if (!NotifySimple(h, right ? NM_RCLICK : NM_CLICK) && right && IsWindow(h)) {
        POINT s = pt;
        ClientToScreen(h, &s);
        SendMessageW(h, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(h), MAKELPARAM(s.x, s.y));
    }
    if (d.editCandidate && n && IsWindow(h)) {
        d.editItem = n;
        // Editing waits for the double-click time, so that a second press can still cancel it in
        // OnButtonDown.
        SetTimer(h, kEditTimer, GetDoubleClickTime(), nullptr);
    }
}

HIMAGELIST CreateDragImage(HWND h, TreeData& d, Node* n) {
    if (!n) return nullptr;
    std::wstring text = TextOf(h, d, n);
    HDC dc = GetDC(h);
    HGDIOBJ old = SelectObject(dc, FontOf(d));
    int w = TextWidth(dc, text) + 6;
    SelectObject(dc, old);
    ReleaseDC(h, dc);
    int cx = 0, cy = 0;
    if (d.normal) ImageList_GetIconSize(d.normal, &cx, &cy);
    // The width covers the icon, a gap of 2 and the text with its margins: an icon of 16 and a
    // text of 50 give 18 + 56 = 74.
    return MakeDragImage(d.normal, n->image, text, FontOf(d), (cx ? cx + 2 : 0) + w, std::max(RowHeight(d), cy));
}

void SortChildren(TreeData& d, Node* parent, PFNTVCOMPARE cb, LPARAM lp, bool recurse) {
    if (!parent) return;
    // Stable, so equal items keep their order. The owner's function compares the lParam values,
    // not handles; without one the texts are compared.
    std::stable_sort(parent->kids.begin(), parent->kids.end(), [&](Node* a, Node* b) {
        return cb ? cb(a->lParam, b->lParam, lp) < 0 : CompareText(a->text, b->text) < 0;
    });
    if (recurse)
        for (Node* k : parent->kids) SortChildren(d, k, cb, lp, true);
}

}  // namespace

LRESULT TreeViewProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    // Frees nodes still in the tree before the window's state goes, because the kids vectors hold
    // plain pointers. Usually WM_DESTROY has already emptied it.
    if (message == WM_NCDESTROY) {
        if (auto* d = StateOf<TreeData>(h)) {
            while (!d->root.kids.empty()) DeleteNode(h, *d, d->root.kids.back());
        }
    }
    if (StateLifetime<TreeData>(h, message, result)) return result;
    auto* dp = StateOf<TreeData>(h);
    if (!dp) return DefWindowProcW(h, message, wParam, lParam);
    TreeData& d = *dp;
    switch (message) {
        case WM_SETFONT:
            d.font = reinterpret_cast<HFONT>(wParam);
            if (lParam) Invalidate(h);
            return 0;
        case WM_GETFONT: return reinterpret_cast<LRESULT>(d.font);
        case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case WM_SETFOCUS:
            d.focus = true;
            // The highlight of the caret depends on the focus, so both focus changes repaint.
            Invalidate(h);
            NotifySimple(h, NM_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            d.focus = false;
            Invalidate(h);
            NotifySimple(h, NM_KILLFOCUS);
            return 0;
        // Paint fills the whole client area, so erasing first would only flicker.
        case WM_ERASEBKGND: return 1;
        case WM_SIZE:
            // A new size changes the page, so the top row is limited again; a taller window may
            // show rows above it.
            ClampTop(h, d);
            Bars(h, d);
            return 0;
        case WM_HSCROLL: {
            Bars(h, d);
            if (!d.hbar.Shown()) return 0;
            const int x = d.xoff, page = d.hbar.page, line = d.hbar.line;
            switch (LOWORD(wParam)) {
                case SB_LINELEFT: ScrollXTo(h, d, x - line); break;
                case SB_LINERIGHT: ScrollXTo(h, d, x + line); break;
                case SB_PAGELEFT: ScrollXTo(h, d, x - page); break;
                case SB_PAGERIGHT: ScrollXTo(h, d, x + page); break;
                case SB_THUMBPOSITION:
                // The position is a signed 16-bit value; a negative one ends at 0 in ScrollXTo.
                case SB_THUMBTRACK: ScrollXTo(h, d, static_cast<short>(HIWORD(wParam))); break;
                case SB_LEFT: ScrollXTo(h, d, 0); break;
                // Larger than the greatest offset on purpose; Bars cuts it to the total less a
                // page.
                case SB_RIGHT: ScrollXTo(h, d, d.hbar.total); break;
                default: break;
            }
            return 0;
        }
        case WM_VSCROLL: {
            // Scroll requests as a window scroll bar sends them (a drag's auto-scroll too).
            auto v = Visible(d);
            if (v.empty()) return 0;
            const int page = PageRows(h, d);
            const int top = TopIndex(d, v);
            switch (LOWORD(wParam)) {
                case SB_LINEUP: ScrollTo(h, d, top - 1); break;
                case SB_LINEDOWN: ScrollTo(h, d, top + 1); break;
                case SB_PAGEUP: ScrollTo(h, d, top - page); break;
                case SB_PAGEDOWN: ScrollTo(h, d, top + page); break;
                case SB_THUMBPOSITION:
                case SB_THUMBTRACK: ScrollTo(h, d, static_cast<short>(HIWORD(wParam))); break;
                case SB_TOP: ScrollTo(h, d, 0); break;
                case SB_BOTTOM: ScrollTo(h, d, static_cast<int>(v.size()) - 1); break;
                default: break;
            }
            return 0;
        }
        case WM_DESTROY:
            // A tree that goes deletes its items with their notifications first, while the
            // owner's object still answers them, so owners of item data release it.
            if (d.edit) EndEdit(h, false);
            while (!d.root.kids.empty()) DeleteNode(h, d, d.root.kids.back());
            return 0;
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
                KillTimer(h, kEditTimer);
                // The item may have been deleted, or an edit opened, while the timer was running.
                if (d.editItem && d.live.count(d.editItem) && !d.edit) BeginEdit(h, d, d.editItem);
                return 0;
            }
            break;
        case WM_KEYDOWN: OnKey(h, d, static_cast<UINT>(wParam)); return 0;
        case WM_CHAR: {
            // Typing a name's first letters selects the next visible item that starts with them.
            if (!d.typed.Add(static_cast<wchar_t>(wParam))) return 0;
            auto v = Visible(d);
            int n = static_cast<int>(v.size());
            int cur = d.caret ? std::max(0, IndexOf(v, d.caret)) : 0;
            // A single letter starts the search after the current item, so repeating it moves on;
            // a longer prefix starts at the current item, which may still match.
            int start = d.typed.prefix.size() == 1 ? cur + 1 : cur;
            // Visits each row once and wraps round: with 5 rows and the caret at 3, one letter
            // tests rows 4, 0, 1, 2 and 3.
            for (int k = 0; k < n; ++k) {
                Node* item = v[static_cast<size_t>((start + k) % n)];
                if (StartsWithNoCase(TextOf(h, d, item), d.typed.prefix)) {
                    Select(h, d, item, TVC_BYKEYBOARD);
                    break;
                }
            }
            return 0;
        }
        case WM_MOUSEWHEEL: {
            auto v = Visible(d);
            if (v.empty()) return 0;
            // One notch moves three rows: a delta of 120 lowers top by 3, which scrolls up.
            int top = TopIndex(d, v) - GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA * 3;
            d.top = v[static_cast<size_t>(std::clamp(top, 0, static_cast<int>(v.size()) - 1))];
            ClampTop(h, d);
            Invalidate(h);
            return 0;
        }
        case TVM_INSERTITEMW: return reinterpret_cast<LRESULT>(Handle(Insert(h, d, reinterpret_cast<const TVINSERTSTRUCTW*>(lParam))));
        case TVM_DELETEITEM: {
            auto item = reinterpret_cast<HTREEITEM>(lParam);
            // A null handle or TVI_ROOT empties the whole tree.
            if (!item || item == TVI_ROOT) {
                if (d.edit) EndEdit(h, false);
                while (!d.root.kids.empty()) DeleteNode(h, d, d.root.kids.back());
                Invalidate(h);
                return TRUE;
            }
            Node* n = Item(d, item);
            if (!n) return FALSE;
            // Ends the edit while the item still exists, so the owner's notification can name it.
            if (d.edit && d.editItem == n) EndEdit(h, false);
            bool hadCaret = false;
            for (Node* c = d.caret; c && c != &d.root; c = c->parent)
                if (c == n) hadCaret = true;
            // Kept now, because n is freed before the parent is looked at.
            Node* parent = n->parent;
            DeleteNode(h, d, n);
            if (hadCaret) d.caret = nullptr;
            // A parent left without kids loses its expanded flag, so that it does not count as
            // open when new ones come. If the owner declared its children, the flag stays.
            if (parent != &d.root && parent->kids.empty() && !parent->childrenSet) parent->state &= ~TVIS_EXPANDED;
            ClampTop(h, d);
            Invalidate(h);
            return TRUE;
        }
        // Passes false for notify, so Expand notifies only for the item's first expansion.
        case TVM_EXPAND: return Expand(h, d, Item(d, reinterpret_cast<HTREEITEM>(lParam)), static_cast<UINT>(wParam), false);
        case TVM_GETITEMRECT: {
            auto* r = reinterpret_cast<RECT*>(lParam);
            if (!r) return FALSE;
            // The caller passes the handle in the first bytes of the rectangle, so it has to be
            // read before the result overwrites it.
            Node* n = Item(d, *reinterpret_cast<HTREEITEM*>(lParam));
            if (!n) return FALSE;
            auto v = Visible(d);
            int i = IndexOf(v, n);
            // Fails only for items under a collapsed ancestor; an item scrolled out of view still
            // gets a rectangle, outside the client area.
            if (i < 0) return FALSE;
            RowParts p = Parts(h, d, n, i, TopIndex(d, v));
            *r = wParam ? p.label : p.row;
            return TRUE;
        }
        // Counts the items of the whole tree, hidden ones included.
        case TVM_GETCOUNT: return static_cast<LRESULT>(d.live.size());
        case TVM_GETINDENT: return d.indent;
        case TVM_SETINDENT: d.indent = std::max(static_cast<int>(wParam), 8); Invalidate(h); return 0;
        case TVM_GETIMAGELIST: return reinterpret_cast<LRESULT>(wParam == TVSIL_STATE ? d.state : d.normal);
        case TVM_SETIMAGELIST: {
            HIMAGELIST* slot = wParam == TVSIL_STATE ? &d.state : &d.normal;
            HIMAGELIST old = *slot;
            *slot = reinterpret_cast<HIMAGELIST>(lParam);
            Invalidate(h);
            return reinterpret_cast<LRESULT>(old);
        }
        case TVM_GETNEXTITEM: {
            Node* n = Item(d, reinterpret_cast<HTREEITEM>(lParam));
            return reinterpret_cast<LRESULT>(Handle(Next(d, n, static_cast<UINT>(wParam), h)));
        }
        case TVM_SELECTITEM: {
            auto item = reinterpret_cast<HTREEITEM>(lParam);
            Node* n = Item(d, item);
            // An unknown handle fails, while a null one goes on and clears the selection or the
            // drop highlight.
            if (item && !n) return FALSE;
            // The low byte holds the action; flags above it are ignored.
            switch (wParam & 0xFF) {
                case TVGN_CARET: return Select(h, d, n, TVC_UNKNOWN);
                case TVGN_DROPHILITE:
                    if (d.drop && d.live.count(d.drop)) d.drop->state &= ~TVIS_DROPHILITED;
                    d.drop = n;
                    if (n) n->state |= TVIS_DROPHILITED;
                    Invalidate(h);
                    return TRUE;
                case TVGN_FIRSTVISIBLE:
                    if (n) {
                        // Opens the ancestors first, so that the item has a row to put at the top.
                        // Near the end of the tree ClampTop moves top back, to keep the last page
                        // filled.
                        EnsureVisible(h, d, n);
                        d.top = n;
                        ClampTop(h, d);
                        Invalidate(h);
                    }
                    return TRUE;
                default: return FALSE;
            }
        }
        case TVM_GETITEMW: {
            auto* t = reinterpret_cast<TVITEMW*>(lParam);
            if (!t) return FALSE;
            Node* n = Item(d, t->hItem);
            if (!n) return FALSE;
            if (t->mask & TVIF_TEXT) CopyText(TextOf(h, d, n), t->pszText, t->cchTextMax);
            if (t->mask & TVIF_IMAGE) t->iImage = n->image;
            if (t->mask & TVIF_SELECTEDIMAGE) t->iSelectedImage = n->selImage;
            if (t->mask & TVIF_PARAM) t->lParam = n->lParam;
            if (t->mask & TVIF_STATE) t->state = n->state & t->stateMask;
            // A count declared by the owner is returned as it was set, even if the kids say
            // otherwise.
            if (t->mask & TVIF_CHILDREN) t->cChildren = n->childrenSet ? n->children : (n->kids.empty() ? 0 : 1);
            return TRUE;
        }
        case TVM_SETITEMW: {
            auto* t = reinterpret_cast<const TVITEMW*>(lParam);
            if (!t) return FALSE;
            Node* n = Item(d, t->hItem);
            if (!n) return FALSE;
            // Works on a copy, because bits are removed from the mask and the caller's structure
            // must stay unchanged.
            TVITEMW copy = *t;
            if (copy.mask & TVIF_STATE) {
                // Selection and expansion go through their own paths.
                if (copy.stateMask & TVIS_EXPANDED)
                    Expand(h, d, n, (copy.state & TVIS_EXPANDED) ? TVE_EXPAND : TVE_COLLAPSE, false);
                // Keeps d.drop in step with the flag, which ApplyTvItem writes afterwards.
                if (copy.stateMask & TVIS_DROPHILITED) {
                    if (copy.state & TVIS_DROPHILITED) d.drop = n;
                    else if (d.drop == n) d.drop = nullptr;
                }
                // Without this, ApplyTvItem would write the flags directly: an item could look
                // selected without being the caret.
                copy.stateMask &= ~(TVIS_SELECTED | TVIS_EXPANDED);
            }
            ApplyTvItem(n, copy);
            Invalidate(h);
            return TRUE;
        }
        case TVM_GETITEMSTATE: {
            Node* n = Item(d, reinterpret_cast<HTREEITEM>(wParam));
            return n ? n->state & static_cast<UINT>(lParam) : 0;
        }
        case TVM_EDITLABELW: return reinterpret_cast<LRESULT>(BeginEdit(h, d, Item(d, reinterpret_cast<HTREEITEM>(lParam))));
        case TVM_GETEDITCONTROL: return reinterpret_cast<LRESULT>(d.edit);
        // A nonzero wParam means cancel, hence the negation.
        case TVM_ENDEDITLABELNOW: EndEdit(h, !wParam); return TRUE;
        // Whole rows that fit; unlike PageRows, this can be 0.
        case TVM_GETVISIBLECOUNT: return ViewHeight(h, d) / RowHeight(d);
        case TVM_HITTEST: {
            auto* info = reinterpret_cast<TVHITTESTINFO*>(lParam);
            if (!info) return 0;
            info->hItem = Handle(HitTest(h, d, info->pt, &info->flags));
            return reinterpret_cast<LRESULT>(info->hItem);
        }
        case TVM_CREATEDRAGIMAGE: return reinterpret_cast<LRESULT>(CreateDragImage(h, d, Item(d, reinterpret_cast<HTREEITEM>(lParam))));
        case TVM_SORTCHILDREN: {
            auto item = reinterpret_cast<HTREEITEM>(lParam);
            // Null and TVI_ROOT sort the top level. A nonzero wParam sorts the levels below as
            // well.
            Node* n = !item || item == TVI_ROOT ? &d.root : Item(d, item);
            if (!n) return FALSE;
            SortChildren(d, n, nullptr, 0, wParam != 0);
            Invalidate(h);
            return TRUE;
        }
        case TVM_SORTCHILDRENCB: {
            auto* sc = reinterpret_cast<const TVSORTCB*>(lParam);
            if (!sc) return FALSE;
            Node* n = !sc->hParent || sc->hParent == TVI_ROOT ? &d.root : Item(d, sc->hParent);
            if (!n) return FALSE;
            SortChildren(d, n, sc->lpfnCompare, sc->lParam, false);
            Invalidate(h);
            return TRUE;
        }
        case TVM_ENSUREVISIBLE: {
            Node* n = Item(d, reinterpret_cast<HTREEITEM>(lParam));
            if (!n) return FALSE;
            EnsureVisible(h, d, n);
            return TRUE;
        }
        case TVM_SETINSERTMARK: {
            // A null or unknown handle removes the mark.
            d.insertMark = Item(d, reinterpret_cast<HTREEITEM>(lParam));
            d.insertAfter = wParam != 0;
            Invalidate(h);
            return TRUE;
        }
        case TVM_SETINSERTMARKCOLOR: {
            COLORREF old = d.insertColor;
            d.insertColor = static_cast<COLORREF>(lParam);
            return old;
        }
        case TVM_SETITEMHEIGHT: {
            // Returns the height in use, also when it was worked out from the font and images.
            int old = RowHeight(d);
            // Only 16 bits count, as signed: -1 becomes 0, which returns to the automatic height.
            d.itemHeight = static_cast<int>(static_cast<short>(wParam));
            if (d.itemHeight < 0) d.itemHeight = 0;
            Invalidate(h);
            return old;
        }
        case TVM_GETITEMHEIGHT: return RowHeight(d);
        case TVM_SETBKCOLOR: {
            COLORREF old = d.bk;
            d.bk = static_cast<COLORREF>(lParam);
            Invalidate(h);
            return old;
        }
        case TVM_GETBKCOLOR: return d.bk;
        case TVM_SETTEXTCOLOR: {
            COLORREF old = d.text;
            d.text = static_cast<COLORREF>(lParam);
            Invalidate(h);
            return old;
        }
        case TVM_GETTEXTCOLOR: return d.text;
        default: break;
    }
    return DefWindowProcW(h, message, wParam, lParam);
}

}  // namespace plat::gui::comctl

// Menus, pop-up menu tracking and accelerator tables.
#include <algorithm>
#include <cwctype>
#include <chrono>
#include <deque>
#include <mutex>
#include <set>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/base/text.h"
#include "platform/gui/comctl/comctl_internal.h"
#include "platform/gui/comctl/winmenu.h"
#include "platform/resources/resources.h"

// Implements the Win32 menu and accelerator calls in memory: handles are heap objects recorded in
// two sets under one lock, and menus form a tree through their pop-up items. Editing and query
// calls locate an item with FindItem and change it in place. Showing a pop-up runs a modal loop
// that keeps a stack of open levels, turns mouse and key input into highlights and a chosen
// command id, then reports to the owner window. Choices queued in advance bypass that loop.
// Accelerator tables are matched against key messages and send WM_COMMAND.
struct HMENU__ {
    struct Item {
        UINT flags = 0;  // MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_SEPARATOR, MF_POPUP, MF_DEFAULT
        UINT id = 0;
        HMENU sub = nullptr;
        std::wstring text;
        ULONG_PTR data = 0;
    };
    std::vector<Item> items;
};

// Owned by the set in Accels(). The entries are filled before the handle is registered and are not
// changed afterwards.
struct HACCEL__ {
    std::vector<ACCEL> entries;
};

namespace {

// Guards membership of the two handle sets and the reading of accelerator entries. Menu items are
// read and edited outside it.
std::recursive_mutex g_menuLock;
// A function-local static is built on first use, so a call made during another file's static
// initialization still finds a constructed set.
std::set<HMENU>& Menus() {
    static std::set<HMENU> s;
    return s;
}
std::set<HACCEL>& Accels() {
    static std::set<HACCEL> s;
    return s;
}

// Looks the pointer up without dereferencing it, so a null or already destroyed handle can be
// tested. The handle calls below rely on this before they touch items.
bool Valid(HMENU m) {
    std::lock_guard l(g_menuLock);
    return m && Menus().count(m);
}

using Item = HMENU__::Item;

// The item at a position, or the item with a command id (searched in pop-ups too).
Item* FindItem(HMENU menu, UINT item, UINT flags, HMENU* owner = nullptr, int* index = nullptr) {
    // The result points into the menu's vector, so an insert or erase on that menu invalidates it.
    // `owner` and `index` are written on success only; they name the menu that really holds the
    // item, which may be a nested pop-up.
    if (!Valid(menu)) return nullptr;
    // A position refers to this menu alone; pop-ups are not entered.
    if (flags & MF_BYPOSITION) {
        if (item >= menu->items.size()) return nullptr;
        if (owner) *owner = menu;
        if (index) *index = static_cast<int>(item);
        return &menu->items[item];
    }
    for (size_t i = 0; i < menu->items.size(); ++i) {
        Item& it = menu->items[i];
        // Pop-up items keep id 0 because their id argument carried a handle, so they are skipped
        // here rather than matched by a search for 0.
        if (!(it.flags & MF_POPUP) && it.id == item) {
            if (owner) *owner = menu;
            if (index) *index = static_cast<int>(i);
            return &it;
        }
        // The search is depth first in item order and the first match wins: an id inside the
        // pop-up at position 0 is found before the same id at position 1 of the outer menu. A
        // destroyed submenu fails Valid and counts as not found.
        if (it.flags & MF_POPUP)
            if (Item* found = FindItem(it.sub, item, flags, owner, index)) return found;
    }
    return nullptr;
}

Item MakeItem(UINT flags, UINT_PTR id, LPCWSTR text) {
    Item it;
    // Keeps the flags that describe the item. Lookup flags such as MF_BYPOSITION are dropped,
    // since they say where to put the item and not what it is.
    it.flags = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_SEPARATOR | MF_POPUP | MF_DEFAULT | MF_MENUBREAK |
                        MF_MENUBARBREAK | MF_OWNERDRAW | MF_BITMAP);
    // For a pop-up the id argument carries the submenu handle.
    if (flags & MF_POPUP) it.sub = reinterpret_cast<HMENU>(id);
    else it.id = static_cast<UINT>(id);
    if (!(flags & (MF_SEPARATOR | MF_OWNERDRAW | MF_BITMAP)) && text) it.text = text;
    // For an owner-drawn item the text argument is the application's own value. It is stored as it
    // came and never read as a string.
    if (flags & MF_OWNERDRAW) it.data = reinterpret_cast<ULONG_PTR>(text);
    return it;
}

std::wstring Wide(LPCSTR text) { return text ? plat::AnsiToWide(text) : std::wstring(); }

// Builds the tree recursively from resource rows. A row with children or MF_POPUP becomes a
// submenu, one with neither children nor text becomes a separator, and the rest are commands.
HMENU BuildMenu(const plat::res::Table<plat::res::MenuItem>& items, bool popup) {
    HMENU m = popup ? CreatePopupMenu() : CreateMenu();
    for (const auto& it : items) {
        std::wstring text = it.text ? plat::Utf8ToWide(it.text) : std::wstring();
        if (it.popup.size() || (it.flags & MF_POPUP)) {
            HMENU sub = BuildMenu(it.popup, true);
            // MF_SEPARATOR has to be cleared here, because MakeItem discards the text of
            // separators and the submenu would lose its title.
            AppendMenuW(m, (it.flags | MF_POPUP) & ~MF_SEPARATOR, reinterpret_cast<UINT_PTR>(sub), text.c_str());
        } else if (!it.text) {
            AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
        } else {
            AppendMenuW(m, it.flags, it.id, text.c_str());
        }
    }
    return m;
}

}  // namespace

HMENU CreateMenu() {
    std::lock_guard l(g_menuLock);
    auto* m = new HMENU__();
    Menus().insert(m);
    return m;
}
HMENU CreatePopupMenu() { return CreateMenu(); }

// Destroys submenus before the menu itself. A submenu that is already gone fails Valid in the
// nested call, and that result is ignored.
BOOL DestroyMenu(HMENU menu) {
    if (!Valid(menu)) return plat::Fail(ERROR_INVALID_MENU_HANDLE);
    for (auto& it : menu->items)
        if (it.flags & MF_POPUP) DestroyMenu(it.sub);
    std::lock_guard l(g_menuLock);
    // The handle leaves the set before its memory is freed, so Valid never reports a freed menu
    // that is still registered.
    Menus().erase(menu);
    delete menu;
    return TRUE;
}

BOOL IsMenu(HMENU menu) { return Valid(menu); }

BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR item, LPCWSTR text) {
    if (!Valid(menu)) return plat::Fail(ERROR_INVALID_MENU_HANDLE);
    Item it = MakeItem(flags, item, text);
    if (flags & MF_BYPOSITION) {
        // A position of -1 or past the end appends: with 3 items, position 7 becomes 3.
        size_t at = position == static_cast<UINT>(-1) || position > menu->items.size() ? menu->items.size() : position;
        menu->items.insert(menu->items.begin() + static_cast<long>(at), it);
        return TRUE;
    }
    HMENU owner = nullptr;
    int index = 0;
    // By command, the new item goes in front of the one found, inside whichever menu holds it. If
    // the id is unknown the item is appended to `menu` and the call still succeeds.
    if (!FindItem(menu, position, MF_BYCOMMAND, &owner, &index)) {
        menu->items.push_back(it);
        return TRUE;
    }
    owner->items.insert(owner->items.begin() + index, it);
    return TRUE;
}
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR item, LPCWSTR text) {
    return InsertMenuW(menu, static_cast<UINT>(-1), flags | MF_BYPOSITION, item, text);
}
BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR item, LPCSTR text) {
    // With these flags the pointer is not ANSI text, so it passes through unconverted.
    if (flags & (MF_OWNERDRAW | MF_BITMAP)) return AppendMenuW(menu, flags, item, reinterpret_cast<LPCWSTR>(text));
    std::wstring w = Wide(text);
    // Null stays null rather than becoming an empty string. `w` needs to live only until the call
    // returns, as MakeItem copies the text.
    return AppendMenuW(menu, flags, item, text ? w.c_str() : nullptr);
}

BOOL ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR item, LPCWSTR text) {
    // The whole item is rebuilt from the arguments, so a check mark or gray state that `flags`
    // does not repeat is lost.
    Item* it = FindItem(menu, position, flags);
    if (!it) return plat::Fail(ERROR_MENU_ITEM_NOT_FOUND);
    *it = MakeItem(flags, item, text);
    return TRUE;
}

// Detaches the item but leaves its submenu alive, so the caller can still use that handle and must
// destroy it. DeleteMenu destroys it instead.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) {
    HMENU owner = nullptr;
    int index = 0;
    if (!FindItem(menu, position, flags, &owner, &index)) return plat::Fail(ERROR_MENU_ITEM_NOT_FOUND);
    owner->items.erase(owner->items.begin() + index);
    return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
    HMENU owner = nullptr;
    int index = 0;
    Item* it = FindItem(menu, position, flags, &owner, &index);
    if (!it) return plat::Fail(ERROR_MENU_ITEM_NOT_FOUND);
    // Must come before the erase, since `it` points into the vector and is invalid afterwards.
    if (it->flags & MF_POPUP) DestroyMenu(it->sub);
    owner->items.erase(owner->items.begin() + index);
    return TRUE;
}

int GetMenuItemCount(HMENU menu) { return Valid(menu) ? static_cast<int>(menu->items.size()) : -1; }

UINT GetMenuItemID(HMENU menu, int position) {
    if (!Valid(menu) || position < 0 || position >= static_cast<int>(menu->items.size())) return static_cast<UINT>(-1);
    const Item& it = menu->items[static_cast<size_t>(position)];
    // A pop-up has no command id, so it gives the same -1 as a bad position.
    return (it.flags & MF_POPUP) ? static_cast<UINT>(-1) : it.id;
}

HMENU GetSubMenu(HMENU menu, int position) {
    if (!Valid(menu) || position < 0 || position >= static_cast<int>(menu->items.size())) return nullptr;
    const Item& it = menu->items[static_cast<size_t>(position)];
    return (it.flags & MF_POPUP) ? it.sub : nullptr;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
    Item* it = FindItem(menu, item, flags);
    if (!it) return static_cast<UINT>(-1);
    // A pop-up packs its item count above the low flag byte. A checked pop-up with 3 items gives
    // (3 << 8) | 0x18 = 0x318.
    if (it->flags & MF_POPUP) return (static_cast<UINT>(GetMenuItemCount(it->sub)) << 8) | (it->flags & 0xFF);
    return it->flags;
}

int GetMenuStringW(HMENU menu, UINT item, LPWSTR text, int max, UINT flags) {
    Item* it = FindItem(menu, item, flags);
    if (!it) return 0;
    // Without a buffer the full length is returned, so callers can size one first.
    if (!text || max <= 0) return static_cast<int>(it->text.size());
    plat::gui::comctl::CopyText(it->text, text, max);
    // Counts the characters that fit beside the terminator: 8 characters with max 5 gives 4.
    return static_cast<int>(std::min<size_t>(it->text.size(), static_cast<size_t>(max - 1)));
}

// Returns the previous check bit, or -1 when the item is missing; 0 means it was found unchecked.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags) {
    Item* it = FindItem(menu, item, flags);
    if (!it) return static_cast<DWORD>(-1);
    DWORD old = it->flags & MF_CHECKED;
    it->flags = (it->flags & ~MF_CHECKED) | (flags & MF_CHECKED);
    return old;
}

BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags) {
    if (!Valid(menu)) return FALSE;
    bool any = false;
    for (UINT i = first; i <= last; ++i) {
        Item* it = FindItem(menu, i, flags);
        // Gaps in the range are allowed. The call fails only when no id or position in it exists.
        if (!it) continue;
        any = true;
        it->flags = (it->flags & ~MF_CHECKED) | (i == check ? MF_CHECKED : 0);
    }
    return any;
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags) {
    Item* it = FindItem(menu, item, flags);
    // Not found is -1, which is also nonzero, so callers must compare with -1 instead of testing
    // for truth.
    if (!it) return -1;
    BOOL old = static_cast<BOOL>(it->flags & (MF_GRAYED | MF_DISABLED));
    // Both bits are replaced together. MF_ENABLED is 0, so passing it clears them.
    it->flags = (it->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    return old;
}

BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition) {
    if (!Valid(menu)) return FALSE;
    // Clearing first leaves at most one default among this menu's own items. An item of -1 stops
    // after the clearing, and an unknown item returns FALSE with the old default already gone.
    for (auto& it : menu->items) it.flags &= ~MF_DEFAULT;
    if (item == static_cast<UINT>(-1)) return TRUE;
    Item* it = FindItem(menu, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND);
    if (!it) return FALSE;
    it->flags |= MF_DEFAULT;
    return TRUE;
}

BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOW info) {
    Item* it = FindItem(menu, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND);
    if (!it || !info) return FALSE;
    if (info->fMask & MIIM_ID) info->wID = it->id;
    if (info->fMask & MIIM_SUBMENU) info->hSubMenu = (it->flags & MF_POPUP) ? it->sub : nullptr;
    // The MFS_ state bits share their values with the MF_ flags, so the stored flags can be masked
    // directly.
    if (info->fMask & MIIM_STATE) info->fState = it->flags & (MFS_GRAYED | MFS_CHECKED | MFS_DEFAULT);
    if (info->fMask & MIIM_FTYPE) info->fType = it->flags & (MF_SEPARATOR | MF_OWNERDRAW | MF_BITMAP);
    if (info->fMask & MIIM_DATA) info->dwItemData = it->data;
    if (info->fMask & MIIM_STRING) {
        if (info->dwTypeData && info->cch) plat::gui::comctl::CopyText(it->text, info->dwTypeData, static_cast<int>(info->cch));
        // `cch` is the buffer size on entry and the full text length on return, even when the copy
        // was cut short. A call with a null buffer therefore measures the text.
        info->cch = static_cast<UINT>(it->text.size());
    }
    return TRUE;
}

BOOL SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOW* info) {
    Item* it = FindItem(menu, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND);
    if (!it || !info) return FALSE;
    if (info->fMask & MIIM_ID) it->id = info->wID;
    if (info->fMask & MIIM_SUBMENU) {
        it->sub = info->hSubMenu;
        // MF_POPUP has to follow the handle, because other code reads `sub` only when that flag is
        // set.
        it->flags = info->hSubMenu ? (it->flags | MF_POPUP) : (it->flags & ~MF_POPUP);
    }
    // The three states are replaced as a group, so a state left out of fState is cleared.
    if (info->fMask & MIIM_STATE)
        it->flags = (it->flags & ~(MFS_GRAYED | MFS_CHECKED | MFS_DEFAULT)) | (info->fState & (MFS_GRAYED | MFS_CHECKED | MFS_DEFAULT));
    // Only the separator bit can change here; owner-draw and bitmap bits stay as they were.
    if (info->fMask & MIIM_FTYPE) it->flags = (it->flags & ~MF_SEPARATOR) | (info->fType & MF_SEPARATOR);
    if (info->fMask & MIIM_DATA) it->data = info->dwItemData;
    if ((info->fMask & MIIM_STRING) && info->dwTypeData) it->text = info->dwTypeData;
    return TRUE;
}

HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name) {
    HRSRC res = FindResourceW(instance, name, MAKEINTRESOURCEW(4) /* RT_MENU */);
    if (!res) return nullptr;
    auto* menu = static_cast<const plat::res::Menu*>(LockResource(LoadResource(instance, res)));
    if (!menu) return nullptr;
    // Each load builds a new tree, so two loads of one resource give independent menus.
    return BuildMenu(menu->items, false);
}
HMENU LoadMenuA(HINSTANCE instance, LPCSTR name) {
    // An integer resource id travels in the pointer itself. Converting it as a string would read
    // from that number as an address.
    if (IS_INTRESOURCE(name)) return LoadMenuW(instance, reinterpret_cast<LPCWSTR>(name));
    std::wstring w = Wide(name);
    return LoadMenuW(instance, w.c_str());
}

namespace {
const wchar_t kMenuProp[] = L"PlatWindowMenu";
}
HMENU GetMenu(HWND hwnd) { return static_cast<HMENU>(GetPropW(hwnd, kMenuProp)); }
// The association is a window property and nothing more: replacing or removing it does not destroy
// the former menu.
BOOL SetMenu(HWND hwnd, HMENU menu) {
    if (!IsWindow(hwnd)) return FALSE;
    if (menu) SetPropW(hwnd, kMenuProp, menu);
    else RemovePropW(hwnd, kMenuProp);
    return TRUE;
}
HMENU GetSystemMenu(HWND, BOOL) { return nullptr; }
BOOL DrawMenuBar(HWND hwnd) { return IsWindow(hwnd); }

// ---- Pop-up menu tracking --------------------------------------------------------------------

namespace {

// One open menu window. `hilite` is an item index, or -1 for none, and `rects` has one entry per
// item, separators included, so the same index serves both.
struct Level {
    HMENU menu = nullptr;
    HWND window = nullptr;
    int hilite = -1;
    std::vector<RECT> rects;  // item rectangles in the window's client coordinates
};

// State of one modal run. levels[0] is the root and each later level is a submenu of the one
// before it. `chosen` stays 0 unless a command was picked, and setting `done` ends the loop.
struct Tracking {
    std::vector<Level> levels;
    HWND owner = nullptr;
    bool done = false;
    UINT chosen = 0;
};

// Points at a local of RunTracking and is null outside it, so code reachable at other times must
// test it first.
Tracking* g_tracking = nullptr;  // the one menu being tracked (menus are modal)
// Ids queued by ScriptPopupMenuChoice and taken in order, one for each accepted TrackPopupMenuEx
// call.
std::deque<UINT> g_scripted;
std::mutex g_scriptLock;

HFONT MenuFont() { return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

bool Selectable(const Item& it) { return !(it.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED)); }

// Splits at the first tab: "Open\tCtrl+O" gives "Open" and "Ctrl+O". Without a tab the second part
// is empty.
std::pair<std::wstring, std::wstring> SplitAccel(const std::wstring& text) {
    size_t tab = text.find(L'\t');
    if (tab == std::wstring::npos) return {text, L""};
    return {text.substr(0, tab), text.substr(tab + 1)};
}

// Lays out a level's items and places its window at (x, y) screen, aligned per flags.
// Places a menu of w x h at (x, y) as the flags align it, on the desktop: where it would run
// past the bottom or right edge it opens above or left of the point (of `exclude`, on its
// axis, when one is given), and it is then shifted to lie whole on the desktop.
POINT PlaceMenu(int x, int y, int w, int h, UINT flags, const RECT* exclude) {
    if (flags & TPM_RIGHTALIGN) x -= w;
    else if (flags & TPM_CENTERALIGN) x -= w / 2;
    if (flags & TPM_BOTTOMALIGN) y -= h;
    else if (flags & TPM_VCENTERALIGN) y -= h / 2;
    const SIZE desk = plat::gui::GetDesktopSize();
    const bool vertical = (flags & TPM_VERTICAL) != 0;
    if (y + h > desk.cy) {
        // With a desktop 1080 high, y 1000 and h 200, the bottom would be 1200, so the menu moves
        // up to 800. With a vertical exclude whose top is 980 it moves to 780.
        const int above = exclude && vertical ? static_cast<int>(exclude->top) - h : y - h;
        // The flip is taken only if it fits; otherwise the clamp below shifts the menu.
        if (above >= 0) y = above;
    }
    if (x + w > desk.cx) {
        const int left = exclude && !vertical ? static_cast<int>(exclude->left) - w : x - w;
        if (left >= 0) x = left;
    }
    // std::clamp needs its upper bound not below the lower one. The max with 0 ensures that when
    // the menu is larger than the desktop, which then starts at 0.
    x = std::clamp(x, 0, std::max(0, static_cast<int>(desk.cx) - w));
    y = std::clamp(y, 0, std::max(0, static_cast<int>(desk.cy) - h));
    return POINT{x, y};
}

void Layout(Level& lv, int x, int y, UINT flags, const RECT* exclude) {
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, MenuFont());
    int lineH = plat::gui::comctl::FontHeight(MenuFont()) + 7;
    int textW = 0, accelW = 0;
    for (const auto& it : lv.menu->items) {
        auto [label, accel] = SplitAccel(it.text);
        RECT r{0, 0, 0, 0};
        // Measures without drawing. The text goes through DrawTextW so that the & of a mnemonic
        // adds no width, as it will not when painted.
        DrawTextW(dc, label.c_str(), static_cast<int>(label.size()), &r, DT_CALCRECT | DT_SINGLELINE);
        textW = std::max<int>(textW, r.right);
        accelW = std::max(accelW, plat::gui::comctl::TextWidth(dc, accel));
    }
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    // Label and shortcut widths are the maxima over the items, so shortcuts line up in a column.
    // With 80 and 40 the width is 22 + 80 + 64 + 22 = 188.
    int width = 22 + textW + (accelW ? accelW + 24 : 0) + 22;
    int yy = 2;
    lv.rects.clear();
    for (const auto& it : lv.menu->items) {
        int hgt = (it.flags & MF_SEPARATOR) ? 8 : lineH;
        // Separators get a rectangle too, which keeps indexes equal to item positions. With a line
        // height of 20, an item, a separator and an item start at 2, 22 and 30, and the window is
        // 52 high.
        lv.rects.push_back(RECT{2, yy, width - 2, yy + hgt});
        yy += hgt;
    }
    int w = width, h = yy + 2;
    const POINT at = PlaceMenu(x, y, w, h, flags, exclude);
    // The window is shown without activation, so keyboard focus stays where it was.
    SetWindowPos(lv.window, HWND_TOPMOST, at.x, at.y, w, h, SWP_SHOWWINDOW | SWP_NOACTIVATE);
}

Level* LevelOf(HWND h) {
    if (!g_tracking) return nullptr;
    for (auto& lv : g_tracking->levels)
        if (lv.window == h) return &lv;
    return nullptr;
}

void PaintLevel(HWND h, HDC dc) {
    RECT rc;
    GetClientRect(h, &rc);
    FillRect(dc, &rc, GetSysColorBrush(COLOR_MENU));
    plat::gui::detail::Draw3dRect(dc, rc, false);
    Level* lv = LevelOf(h);
    // The window is created before its level is pushed, so a paint may find no level. It then
    // draws the background and border alone.
    if (!lv) return;
    HGDIOBJ old = SelectObject(dc, MenuFont());
    SetBkMode(dc, TRANSPARENT);
    // Bounded by both lists because the menu may have been edited since its rectangles were laid
    // out.
    for (size_t i = 0; i < lv->menu->items.size() && i < lv->rects.size(); ++i) {
        const Item& it = lv->menu->items[i];
        RECT r = lv->rects[i];
        if (it.flags & MF_SEPARATOR) {
            RECT line{r.left + 4, (r.top + r.bottom) / 2 - 1, r.right - 4, (r.top + r.bottom) / 2 + 1};
            plat::gui::detail::Draw3dRect(dc, line, true);
            continue;
        }
        bool hot = static_cast<int>(i) == lv->hilite;
        bool disabled = it.flags & (MF_GRAYED | MF_DISABLED);
        if (hot) FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
        // Disabled takes precedence over highlighted, so a grayed item keeps gray text on the
        // highlight bar.
        SetTextColor(dc, GetSysColor(disabled ? COLOR_GRAYTEXT : hot ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT));
        auto [label, accel] = SplitAccel(it.text);
        RECT tr{r.left + 20, r.top, r.right - 20, r.bottom};
        DrawTextW(dc, label.c_str(), static_cast<int>(label.size()), &tr, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
        if (!accel.empty()) DrawTextW(dc, accel.c_str(), static_cast<int>(accel.size()), &tr, DT_SINGLELINE | DT_VCENTER | DT_RIGHT);
        if (it.flags & MF_CHECKED) {
            HPEN pen = CreatePen(PS_SOLID, 2, GetTextColor(dc));
            HGDIOBJ op = SelectObject(dc, pen);
            int cy = (r.top + r.bottom) / 2;
            MoveToEx(dc, r.left + 6, cy, nullptr);
            LineTo(dc, r.left + 9, cy + 3);
            LineTo(dc, r.left + 15, cy - 4);
            // The pen must be selected out before it is deleted.
            SelectObject(dc, op);
            DeleteObject(pen);
        }
        if (it.flags & MF_POPUP) {
            int cy = (r.top + r.bottom) / 2;
            POINT tri[3] = {{r.right - 12, cy - 4}, {r.right - 12, cy + 4}, {r.right - 8, cy}};
            HBRUSH b = CreateSolidBrush(GetTextColor(dc));
            HGDIOBJ ob = SelectObject(dc, b);
            HGDIOBJ op = SelectObject(dc, GetStockObject(NULL_PEN));
            Polygon(dc, tri, 3);
            SelectObject(dc, ob);
            SelectObject(dc, op);
            DeleteObject(b);
        }
    }
    SelectObject(dc, old);
}

// Closes from the deepest level down until `keep` remain: with 3 levels and keep 1, the third goes
// first, then the second.
void CloseLevelsAbove(size_t keep) {
    while (g_tracking->levels.size() > keep) {
        Level lv = g_tracking->levels.back();
        // The level is removed before its window is destroyed, so messages sent during destruction
        // no longer find it through LevelOf.
        g_tracking->levels.pop_back();
        if (IsWindow(lv.window)) DestroyWindow(lv.window);
        if (g_tracking->owner) SendMessageW(g_tracking->owner, WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(lv.menu), 0);
    }
}

void OpenLevel(HMENU menu, int x, int y, UINT flags, const RECT* exclude = nullptr) {
    // Sent before layout so the owner can still add, gray or check items; the sizes are measured
    // afterwards.
    if (g_tracking->owner)
        SendMessageW(g_tracking->owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu),
                     MAKELPARAM(g_tracking->levels.size(), FALSE));
    Level lv;
    lv.menu = menu;
    // The 10 by 10 size is provisional. Layout computes the real one and shows the window.
    lv.window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, L"#32768", L"", WS_POPUP, x, y,
                                10, 10, nullptr, nullptr, nullptr, nullptr);
    // push_back may move the levels, so a Level reference taken before OpenLevel must not be used
    // after it.
    g_tracking->levels.push_back(lv);
    Layout(g_tracking->levels.back(), x, y, flags, exclude);
}

void Hilite(size_t level, int index) {
    Level& lv = g_tracking->levels[level];
    // Moving the mouse within one item stops here, which keeps its submenu open and avoids
    // repeated WM_MENUSELECT messages.
    if (lv.hilite == index) return;
    // Submenus of the old item close first. This removes later elements only, so `lv` stays valid.
    CloseLevelsAbove(level + 1);
    lv.hilite = index;
    InvalidateRect(lv.window, nullptr, TRUE);
    if (index >= 0 && g_tracking->owner) {
        const Item& it = lv.menu->items[static_cast<size_t>(index)];
        // A pop-up has no command id, so it is reported by its position.
        UINT id = (it.flags & MF_POPUP) ? static_cast<UINT>(index) : it.id;
        SendMessageW(g_tracking->owner, WM_MENUSELECT, MAKEWPARAM(id, it.flags & 0xFFFF), reinterpret_cast<LPARAM>(lv.menu));
    }
}

void OpenSub(size_t level) {
    Level& lv = g_tracking->levels[level];
    if (lv.hilite < 0) return;
    const Item& it = lv.menu->items[static_cast<size_t>(lv.hilite)];
    // Mouse moves call this repeatedly; the level count test keeps an open submenu from being
    // opened again.
    if (!(it.flags & MF_POPUP) || !Selectable(it) || g_tracking->levels.size() > level + 1) return;
    RECT r = lv.rects[static_cast<size_t>(lv.hilite)];
    // The 2 pixels cancel the top margin from Layout, so the submenu's first item lines up with
    // its parent item.
    POINT p{r.right, r.top - 2};
    ClientToScreen(lv.window, &p);
    // A submenu with no room on the right opens on the left of its menu.
    RECT parent{};
    GetWindowRect(lv.window, &parent);
    // Without TPM_VERTICAL, PlaceMenu flips beside the excluded rectangle. A parent spanning 800
    // to 1000 on a desktop 1100 wide puts a 150 wide submenu at 650.
    OpenLevel(it.sub, p.x, p.y, TPM_LEFTALIGN, &parent);
}

void Choose(size_t level, int index) {
    const Item& it = g_tracking->levels[level].menu->items[static_cast<size_t>(index)];
    // A disabled item or separator is ignored and the menu stays open.
    if (!Selectable(it)) return;
    if (it.flags & MF_POPUP) {
        Hilite(level, index);
        OpenSub(level);
        return;
    }
    g_tracking->chosen = it.id;
    g_tracking->done = true;
}

// The level and item under a screen point.
bool ItemAt(POINT screen, size_t& level, int& index) {
    // Goes from the deepest level to the root, because a submenu may overlap its parent and must
    // win.
    for (size_t l = g_tracking->levels.size(); l-- > 0;) {
        Level& lv = g_tracking->levels[l];
        RECT wr;
        GetWindowRect(lv.window, &wr);
        if (!PtInRect(&wr, screen)) continue;
        POINT c = screen;
        ScreenToClient(lv.window, &c);
        level = l;
        // Over a border or separator the result is true with index -1, so a press there does not
        // count as outside and does not cancel.
        index = -1;
        for (size_t i = 0; i < lv.rects.size(); ++i)
            if (PtInRect(&lv.rects[i], c) && !(lv.menu->items[i].flags & MF_SEPARATOR)) index = static_cast<int>(i);
        return true;
    }
    return false;
}

void MoveHilite(int step) {
    size_t l = g_tracking->levels.size() - 1;
    Level& lv = g_tracking->levels[l];
    int n = static_cast<int>(lv.menu->items.size());
    if (n == 0) return;
    int i = lv.hilite;
    // At most n tries, so a menu made of separators still ends the loop. Disabled items are
    // visited too; Choose is what refuses them.
    for (int k = 0; k < n; ++k) {
        // Adding n makes the step wrap: from 0 with step -1 and 4 items, (0 - 1 + 4) % 4 = 3. With
        // no highlight, down starts at the first item and up at the last.
        i = i < 0 ? (step > 0 ? 0 : n - 1) : (i + step + n) % n;
        if (!(lv.menu->items[static_cast<size_t>(i)].flags & MF_SEPARATOR)) break;
    }
    Hilite(l, i);
}

void HandleInput(MSG& msg) {
    switch (msg.message) {
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONUP: {
            POINT pt{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
            // The message may belong to another window than the level under the pointer, so the
            // hit test works in screen coordinates.
            ClientToScreen(msg.hwnd, &pt);
            size_t level = 0;
            int index = -1;
            bool inside = ItemAt(pt, level, index);
            if (msg.message == WM_MOUSEMOVE) {
                if (inside && index >= 0) {
                    Hilite(level, index);
                    OpenSub(level);
                }
            } else if (msg.message == WM_LBUTTONDOWN || msg.message == WM_RBUTTONDOWN) {
                if (!inside) g_tracking->done = true;  // a press outside cancels
            } else if (inside && index >= 0) {
                // The release chooses, so both a click and a press, drag and release work.
                Choose(level, index);
            }
            return;
        }
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            switch (msg.wParam) {
                case VK_ESCAPE:
                    // Escape backs out one level and ends tracking only at the root.
                    if (g_tracking->levels.size() > 1) CloseLevelsAbove(g_tracking->levels.size() - 1);
                    else g_tracking->done = true;
                    return;
                case VK_MENU: g_tracking->done = true; return;
                case VK_DOWN: MoveHilite(1); return;
                case VK_UP: MoveHilite(-1); return;
                // A newly opened submenu has no highlight, so its first item is selected. If the
                // current item opens nothing, the highlight stays. The last level is read again
                // because OpenSub may have added one.
                case VK_RIGHT: OpenSub(g_tracking->levels.size() - 1); if (g_tracking->levels.back().hilite < 0) MoveHilite(1); return;
                case VK_LEFT:
                    if (g_tracking->levels.size() > 1) CloseLevelsAbove(g_tracking->levels.size() - 1);
                    return;
                case VK_RETURN: {
                    size_t l = g_tracking->levels.size() - 1;
                    if (g_tracking->levels[l].hilite >= 0) Choose(l, g_tracking->levels[l].hilite);
                    return;
                }
                default: return;
            }
        case WM_CHAR:
        case WM_SYSCHAR: {
            // The item whose mnemonic (&x) matches.
            size_t l = g_tracking->levels.size() - 1;
            Level& lv = g_tracking->levels[l];
            wchar_t c = static_cast<wchar_t>(towupper(static_cast<wint_t>(msg.wParam)));
            for (size_t i = 0; i < lv.menu->items.size(); ++i) {
                const std::wstring& t = lv.menu->items[i].text;
                size_t amp = t.find(L'&');
                // Compares without regard to case and looks at the first & only. The length test
                // covers a text that ends in &.
                if (amp != std::wstring::npos && amp + 1 < t.size() && static_cast<wchar_t>(towupper(static_cast<wint_t>(t[amp + 1]))) == c) {
                    // Highlighting first gives a disabled match visible feedback even though
                    // Choose then refuses it.
                    Hilite(l, static_cast<int>(i));
                    Choose(l, static_cast<int>(i));
                    return;
                }
            }
            return;
        }
        default: return;
    }
}

UINT RunTracking(HMENU menu, UINT flags, int x, int y, HWND owner, const TPMPARAMS* params) {
    Tracking t;
    t.owner = owner;
    g_tracking = &t;
    if (owner) SendMessageW(owner, WM_ENTERMENULOOP, TRUE, 0);
    OpenLevel(menu, x, y, flags, params ? &params->rcExclude : nullptr);
    HWND capture = t.levels.front().window;
    // Capture on the root window brings in mouse input from outside the menu, which is needed to
    // notice a cancelling press.
    SetCapture(capture);
    const bool headless = plat::gui::PresenterIsHeadless();
    auto idleSince = std::chrono::steady_clock::now();
    while (!t.done) {
        // The owner may be destroyed by a handler run from this loop; tracking then ends with no
        // choice.
        if (owner && !IsWindow(owner)) break;
        MSG msg;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            idleSince = std::chrono::steady_clock::now();
            if (msg.message == WM_QUIT) {
                // Posted again so that the caller's own message loop also sees the quit.
                PostQuitMessage(static_cast<int>(msg.wParam));
                break;
            }
            bool input = (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST) ||
                         (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST);
            if (input) {
                // Input is consumed here and not dispatched, so the focused window does not
                // receive it. Key presses are still translated, since that produces the WM_CHAR
                // used for mnemonics.
                if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) TranslateMessage(&msg);
                HandleInput(msg);
            } else {
                DispatchMessageW(&msg);
            }
            continue;
        }
        // Idle work runs only when the queue is empty, and counts as activity for the timeout
        // below.
        if (plat::gui::detail::RunOneIdleAction()) {
            idleSince = std::chrono::steady_clock::now();
            continue;
        }
        // Without a display there may be no one to dismiss the menu, so a long enough idle period
        // ends the loop with result 0.
        if (headless && std::chrono::steady_clock::now() - idleSince >
                            std::chrono::milliseconds(plat::gui::detail::ModalIdleBound()))
            break;
        // Waits at most 10 ms, so `done`, the owner and the idle time are checked again even when
        // no message arrives.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    if (GetCapture() == capture) ReleaseCapture();
    // Must run while g_tracking is still set, because closing levels goes through it.
    CloseLevelsAbove(0);
    if (owner && IsWindow(owner)) SendMessageW(owner, WM_EXITMENULOOP, TRUE, 0);
    g_tracking = nullptr;
    // A quit, a lost owner or the idle timeout leaves `done` false and so gives 0.
    return t.done ? t.chosen : 0;
}

}  // namespace

namespace plat::gui::comctl {
LRESULT PopupMenuProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_NCCREATE: return TRUE;
        case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
            // Mouse input dispatched by someone else's message loop while the menu runs.
            if (g_tracking) {
                // Rebuilt with this window's handle so HandleInput can convert the client
                // coordinates.
                MSG msg{h, message, wParam, lParam, 0, {}};
                HandleInput(msg);
            }
            return 0;
        // Reported as erased because PaintLevel fills the whole client area itself.
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: return PaintWith(h, [&](HDC dc) { PaintLevel(h, dc); });
        default: return DefWindowProcW(h, message, wParam, lParam);
    }
}
}  // namespace plat::gui::comctl

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, TPMPARAMS* params) {
    if (!Valid(menu)) return plat::Fail(ERROR_INVALID_MENU_HANDLE);
    // Menus are modal: a handler that tries to open a second one during tracking is refused.
    if (g_tracking) return plat::Fail(ERROR_POPUP_ALREADY_ACTIVE);
    InitCommonControls();
    UINT chosen = 0;
    bool scripted = false;
    {
        // The lock covers the queue only and is released before messages are sent. A queued 0 is
        // used up too and means dismissed without a choice.
        std::lock_guard l(g_scriptLock);
        if (!g_scripted.empty()) {
            chosen = g_scripted.front();
            g_scripted.pop_front();
            scripted = true;
        }
    }
    if (scripted) {
        // Sent before the lookup so that items the owner adds or grays in response are taken into
        // account.
        if (owner) SendMessageW(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
        // A scripted choice of a disabled or unknown item is no choice.
        Item* it = chosen ? FindItem(menu, chosen, MF_BYCOMMAND) : nullptr;
        if (!it || !Selectable(*it)) chosen = 0;
    } else {
        chosen = RunTracking(menu, flags, x, y, owner, params);
    }
    // The caller receives the id itself, and no WM_COMMAND is posted.
    if (flags & TPM_RETURNCMD) return static_cast<BOOL>(chosen);
    // Posted, not sent, so the command is handled after this call has returned and tracking is
    // over.
    if (chosen && owner && !(flags & TPM_NONOTIFY)) PostMessageW(owner, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
    return chosen != 0;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
    return TrackPopupMenuEx(menu, flags, x, y, owner, nullptr);
}

// Only marks the run as finished; RunTracking closes the windows when it next tests `done`.
BOOL EndMenu() {
    if (!g_tracking) return FALSE;
    g_tracking->done = true;
    g_tracking->chosen = 0;
    return TRUE;
}

namespace plat::gui {
void ScriptPopupMenuChoice(UINT id) {
    std::lock_guard l(g_scriptLock);
    g_scripted.push_back(id);
}
// Returns the deepest open level, the one that keyboard input acts on.
HWND ActivePopupMenuWindow() {
    return g_tracking && !g_tracking->levels.empty() ? g_tracking->levels.back().window : nullptr;
}
BOOL GetPopupMenuItemRect(int position, RECT* rect) {
    if (!g_tracking || g_tracking->levels.empty() || !rect) return FALSE;
    Level& lv = g_tracking->levels.back();
    if (position < 0 || position >= static_cast<int>(lv.rects.size())) return FALSE;
    *rect = lv.rects[static_cast<size_t>(position)];
    // Treats the rectangle as two points and maps both from client to screen coordinates.
    MapWindowPoints(lv.window, nullptr, reinterpret_cast<POINT*>(rect), 2);
    return TRUE;
}
}  // namespace plat::gui

// ---- Accelerators ----------------------------------------------------------------------------

HACCEL CreateAcceleratorTableW(LPACCEL entries, int count) {
    if (!entries || count <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* a = new HACCEL__();
    a->entries.assign(entries, entries + count);
    std::lock_guard l(g_menuLock);
    Accels().insert(a);
    return a;
}

BOOL DestroyAcceleratorTable(HACCEL accel) {
    std::lock_guard l(g_menuLock);
    // The erase count doubles as the validity test, so destroying a handle twice returns FALSE
    // instead of freeing it again.
    if (!accel || !Accels().erase(accel)) return FALSE;
    delete accel;
    return TRUE;
}

int CopyAcceleratorTableW(HACCEL accel, LPACCEL entries, int count) {
    std::lock_guard l(g_menuLock);
    if (!accel || !Accels().count(accel)) return 0;
    int n = static_cast<int>(accel->entries.size());
    // A null buffer asks for the number of entries.
    if (!entries) return n;
    int c = std::min(n, count);
    std::copy(accel->entries.begin(), accel->entries.begin() + c, entries);
    return c;
}

HACCEL LoadAcceleratorsW(HINSTANCE instance, LPCWSTR name) {
    HRSRC res = FindResourceW(instance, name, MAKEINTRESOURCEW(9) /* RT_ACCELERATOR */);
    if (!res) return nullptr;
    auto* rows = static_cast<const plat::res::Accel*>(LockResource(LoadResource(instance, res)));
    // The row count comes from the resource size, so a partial row at the end is dropped.
    int n = static_cast<int>(SizeofResource(instance, res) / sizeof(plat::res::Accel));
    if (!rows || n <= 0) return nullptr;
    std::vector<ACCEL> entries;
    for (int i = 0; i < n; ++i) entries.push_back(ACCEL{rows[i].fVirt, rows[i].key, rows[i].cmd});
    return CreateAcceleratorTableW(entries.data(), n);
}
HACCEL LoadAcceleratorsA(HINSTANCE instance, LPCSTR name) {
    if (IS_INTRESOURCE(name)) return LoadAcceleratorsW(instance, reinterpret_cast<LPCWSTR>(name));
    std::wstring w = Wide(name);
    return LoadAcceleratorsW(instance, w.c_str());
}

int TranslateAcceleratorW(HWND hwnd, HACCEL accel, LPMSG msg) {
    if (!msg || !hwnd) return 0;
    std::vector<ACCEL> entries;
    {
        std::lock_guard l(g_menuLock);
        if (!accel || !Accels().count(accel)) return 0;
        // Works on a copy, so the WM_COMMAND handler may destroy the table, and the lock is not
        // held while that handler runs.
        entries = accel->entries;
    }
    bool keyDown = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
    bool charMsg = msg->message == WM_CHAR || msg->message == WM_SYSCHAR;
    if (!keyDown && !charMsg) return 0;
    // WM_SYSKEYDOWN counts as Alt even if the key state does not show it.
    BYTE mods = static_cast<BYTE>(((GetKeyState(VK_SHIFT) & 0x8000) ? FSHIFT : 0) |
                                  ((GetKeyState(VK_CONTROL) & 0x8000) ? FCONTROL : 0) |
                                  ((GetKeyState(VK_MENU) & 0x8000) || msg->message == WM_SYSKEYDOWN ? FALT : 0));
    for (const ACCEL& a : entries) {
        bool virt = a.fVirt & FVIRTKEY;
        if (virt && keyDown) {
            if (a.key != static_cast<WORD>(msg->wParam)) continue;
            // Modifiers must match exactly: an entry for Ctrl+S does not fire on Ctrl+Shift+S.
            if ((a.fVirt & (FSHIFT | FCONTROL | FALT)) != mods) continue;
        } else if (!virt && charMsg) {
            if (a.key != static_cast<WORD>(msg->wParam)) continue;
            // Shift and Ctrl are already reflected in the character, so Alt alone is compared.
            if ((a.fVirt & FALT) != (mods & FALT)) continue;
        } else {
            continue;
        }
        // The high word 1 marks an accelerator; a menu choice carries 0 there.
        SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
        // The first matching entry wins. A result of 1 tells the caller the message is used up and
        // should not be dispatched.
        return 1;
    }
    return 0;
}

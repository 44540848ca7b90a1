// The window tree: classes, creation and destruction, window longs, properties, text,
// geometry, Z-order, activation, focus and capture.
#include <algorithm>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "platform/base/codepage.h"
#include "platform/gui/user/accessible.h"
#include "platform/gui/user/user_internal.h"
#include "platform/kernel/thread.h"

namespace plat::gui::detail {

// Creation happens on the first call and is thread-safe, because a function-local static is
// initialised exactly once. The State constructor reads the desktop setting for desktopSize, so a
// change to that setting after the first call does not reach it.
State& S() {
    static State* state = new State;  // never destroyed: threads may outlive static destructors
    return *state;
}

// The guard holds the lock until it leaves its scope, so the inner braces in the functions below
// decide what runs locked. As the mutex is recursive, a locked function may call another that
// locks again; the inner guard's end then does not free it for other threads.
std::unique_lock<std::recursive_mutex> Lock() { return std::unique_lock<std::recursive_mutex>(S().mutex); }

DWORD Tick() {
    return static_cast<DWORD>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

// The returned shared_ptr keeps the record alive even if the window is destroyed once the lock is
// let go, but its fields are then no longer guarded and the handle may be gone from the map. That
// is why code that sends a message looks the window up again afterwards instead of keeping the old
// pointer.
WindowPtr Find(HWND hwnd) {
    if (!hwnd) return nullptr;
    auto& windows = S().windows;
    auto it = windows.find(hwnd);
    return it == windows.end() ? nullptr : it->second;
}

WindowPtr FindOrFail(HWND hwnd) {
    auto w = Find(hwnd);
    if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

// operator[] inserts an empty slot for a thread id not seen before and the next line fills it, so
// callers have no missing-record case. The record sits behind a shared_ptr, and the reference
// stays good while other threads are added to the map.
ThreadData& Thread(DWORD tid) {
    auto& slot = S().threads[tid];
    if (!slot) slot = std::make_shared<ThreadData>();
    return *slot;
}

// The desktop's own parent is null, so once it exists this is false for the desktop itself. Loops
// that climb the tree therefore test for the desktop separately.
bool IsTopLevel(const Window& w) { return w.parent == S().desktop; }

// Climbs until the parent is the desktop. A top-level window and the desktop come back unchanged,
// and if a parent is missing from the map the highest window found is returned. A non-null
// argument thus gives a non-null result, which callers rely on when they dereference it at once.
WindowPtr TopLevelOf(WindowPtr w) {
    while (w && !IsTopLevel(*w) && w->handle != S().desktop) {
        auto parent = Find(w->parent);
        if (!parent) break;
        w = parent;
    }
    return w;
}

bool IsDescendant(HWND ancestor, HWND hwnd) {
    for (auto w = Find(hwnd); w; w = Find(w->parent))
        if (w->handle == ancestor) return true;
    return false;
}

// Looks at the style bits alone: a window that is minimised, covered or off the screen still
// counts as visible here. The climb stops below the desktop, and a message-only window is reported
// hidden whatever its bits say.
bool IsReallyVisible(const Window& w) {
    if (!(w.style & WS_VISIBLE) || w.messageOnly) return false;
    for (auto p = Find(w.parent); p && p->handle != S().desktop; p = Find(p->parent))
        if (!(p->style & WS_VISIBLE)) return false;
    return true;
}

// A top-level window's surface starts at its own window corner, hence (0, 0) for it. For a child,
// the positions of the parents between are added up, then the top window's frame offset. A child
// at (10, 20) in a top window with a 3-pixel frame and a 20-pixel caption gives (10 + 3, 20 + 23)
// = (13, 43).
POINT WindowOriginInTop(const Window& w) {
    POINT pt{0, 0};
    if (IsTopLevel(w) || w.handle == S().desktop) return pt;
    pt.x = w.rect.left;
    pt.y = w.rect.top;
    for (auto p = Find(w.parent); p && !IsTopLevel(*p); p = Find(p->parent)) {
        pt.x += p->client.left;
        pt.y += p->client.top;
    }
    // The top-level ancestor's client offset inside its own window rectangle.
    auto top = TopLevelOf(Find(w.handle));
    // Without this step the sum would be relative to the top window's client corner, while
    // surfaces include the frame. The window's client and rect share one coordinate space, so
    // their difference is the frame inset wherever the window stands.
    if (top && top.get() != &w) {
        pt.x += top->client.left - top->rect.left;
        pt.y += top->client.top - top->rect.top;
    }
    return pt;
}

// Each rect is relative to its parent's client corner, so adding every ancestor's client corner
// leads to the screen. With a top window whose client corner is (103, 123), a child rect (10,
// 20)-(60, 40) becomes (113, 143)-(163, 163). The desktop can be left out because its client
// corner is (0, 0).
RECT WindowRectOnScreen(const Window& w) {
    RECT r = w.rect;
    for (auto p = Find(w.parent); p && p->handle != S().desktop; p = Find(p->parent))
        OffsetRect(&r, p->client.left, p->client.top);
    return r;
}

// The frame inset, taken as client minus rect, is added to the window's screen corner. A child
// whose corner is at (113, 143) on the screen and which has a one-pixel border has its client
// origin at (114, 144).
POINT ClientOriginOnScreen(const Window& w) {
    RECT r = WindowRectOnScreen(w);
    return POINT{r.left + (w.client.left - w.rect.left), r.top + (w.client.top - w.rect.top)};
}

// A simple fixed frame: one pixel for WS_BORDER alone, three for dialog and sizing
// frames, and a 20-pixel caption.
void FrameSize(DWORD style, DWORD exStyle, RECT* insets, int* caption) {
    int border = 0;
    // WS_CAPTION is made of the WS_BORDER and WS_DLGFRAME bits, so it has to be compared for
    // equality. A plain non-zero test would take a window with WS_BORDER alone for a captioned one
    // and give it the three-pixel frame.
    if ((style & WS_CAPTION) == WS_CAPTION || (style & WS_THICKFRAME) || (style & WS_DLGFRAME) ||
        (exStyle & WS_EX_DLGMODALFRAME))
        border = 3;
    else if (style & WS_BORDER)
        border = 1;
    // The sunken edge is added to the border, and the client edge wins when both edge styles are
    // set. A captioned window with WS_EX_CLIENTEDGE gets 3 + 2 = 5 pixels at the left, right and
    // bottom, and 5 + 20 = 25 at the top.
    int edge = (exStyle & WS_EX_CLIENTEDGE) ? 2 : ((exStyle & WS_EX_STATICEDGE) ? 1 : 0);
    int cap = ((style & WS_CAPTION) == WS_CAPTION) ? ((exStyle & WS_EX_TOOLWINDOW) ? 16 : 20) : 0;
    *insets = RECT{border + edge, border + edge + cap, border + edge, border + edge};
    if (caption) *caption = cap;
}

RECT ClientFromWindow(const RECT& rect, DWORD style, DWORD exStyle) {
    RECT in;
    FrameSize(style, exStyle, &in, nullptr);
    RECT c{rect.left + in.left, rect.top + in.top, rect.right - in.right, rect.bottom - in.bottom};
    // A window smaller than its frame gets an empty client area rather than one of negative size.
    // Four pixels wide with a 3-pixel frame, left becomes 3 and right becomes 1, so right is
    // pulled up to 3 and the width is 0.
    if (c.right < c.left) c.right = c.left;
    if (c.bottom < c.top) c.bottom = c.top;
    return c;
}

// Does nothing once the desktop exists, so any entry point that needs the tree can call it first.
// The desktop has no class, no parent and thread 0, and code that reads those fields allows for
// it. Handles go up in steps of 4: from the initial nextHandle the desktop takes 0x10010 and the
// next window 0x10014.
void EnsureDesktop() {
    auto& s = S();
    if (s.desktop) return;
    auto w = std::make_shared<Window>();
    w->handle = reinterpret_cast<HWND>(s.nextHandle);
    s.nextHandle += 4;
    w->style = WS_VISIBLE | WS_CLIPCHILDREN | WS_POPUP;
    w->rect = w->client = RECT{0, 0, s.desktopSize.cx, s.desktopSize.cy};
    w->text = L"";
    s.desktop = w->handle;
    s.windows[w->handle] = w;
}

// Takes the window out of its parent's list and puts it back as high as it may go, then lifts the
// windows it owns above it. It changes the order only: no message is sent and nothing is
// invalidated. An unknown window, or one without a parent, is left alone.
void BringToTop(HWND hwnd) {
    auto w = Find(hwnd);
    if (!w) return;
    auto parent = Find(w->parent);
    if (!parent) return;
    auto& list = parent->children;
    list.erase(std::remove(list.begin(), list.end(), hwnd), list.end());
    size_t pos = 0;
    // Topmost windows form an unbroken run at the front of the desktop's list, and an ordinary
    // window goes right below that run. With T1 and T2 topmost, bringing B up in [T1, T2, A, B]
    // stops at position 2 and gives [T1, T2, B, A]. Children ignore the flag and go to the front.
    if (IsTopLevel(*w) && !(w->exStyle & WS_EX_TOPMOST)) {
        while (pos < list.size()) {
            auto other = Find(list[pos]);
            if (!other || !(other->exStyle & WS_EX_TOPMOST)) break;
            ++pos;
        }
    }
    list.insert(list.begin() + static_cast<long>(pos), hwnd);
    // Owned windows stay above their owner, and so do the windows they own in turn: a box
    // owned by a pop-up of the main window would otherwise sink behind the main window.
    if (IsTopLevel(*w)) {
        // Follows the owner chain from a window up to hwnd, so indirect ownership counts too.
        // SetLong can store any handle as an owner, which makes a loop possible; the limit of 64
        // steps ends the walk in that case.
        const auto ownedBy = [&](const Window& o) {
            int depth = 0;
            for (HWND up = o.owner; up && depth < 64; ++depth) {
                if (up == hwnd) return true;
                auto next = Find(up);
                up = next ? next->owner : nullptr;
            }
            return false;
        };
        // Collected first because the loop below rearranges the very list being read, which would
        // invalidate the iteration.
        std::vector<HWND> owned;
        for (HWND h : list)
            if (auto o = Find(h); o && ownedBy(*o)) owned.push_back(h);
        // From the top down, each goes right above the owner: their order among themselves
        // stays (a box stays above the pop-up that owns it).
        for (HWND h : owned) {
            // Worked through: M owns the pop-up P, P owns the box B, and the list is [M, B, P, X]
            // after M was inserted. B goes first, giving [B, M, P, X], then P goes right above M,
            // giving [B, P, M, X]. Walking from the bottom up would leave P above B.
            auto o = Find(h);
            // An ordinary window owned by a topmost one stays where it is. Lifting it above its
            // owner would put it inside the topmost run, and the search for an insert position
            // above counts on that run being unbroken.
            if (o && ((o->exStyle & WS_EX_TOPMOST) || !(w->exStyle & WS_EX_TOPMOST))) {
                list.erase(std::remove(list.begin(), list.end(), h), list.end());
                // The owner's position is looked up afresh for each window, since the erase just
                // before has shifted the elements and invalidated older iterators.
                auto at = std::find(list.begin(), list.end(), hwnd);
                list.insert(at, h);
            }
        }
    }
}

}  // namespace plat::gui::detail

using namespace plat::gui::detail;
using plat::gui::Surface;

namespace {

// Null and empty text both come out as an empty string. Callers for which the two differ, such as
// CreateWindowExA and FindWindowExA, test the original pointer and pass null on themselves.
std::wstring Wide(LPCSTR text) { return text ? plat::AnsiToWide(text) : std::wstring(); }
// Folds case so that class names and property names can be compared without regard to it. It works
// character by character, so the length does not change.
std::wstring Upper(std::wstring s) {
    for (auto& c : s) c = static_cast<wchar_t>(std::towupper(c));
    return s;
}
// Integer names, as MAKEINTATOM makes them, are pointers whose value fits in 16 bits. Null fits
// too and so counts as one; callers that must refuse null have to test for it before they ask
// this.
bool IsAtomName(const void* p) { return (reinterpret_cast<uintptr_t>(p) >> 16) == 0; }

// Class lookup by name or atom; a class of the given instance wins over a global one.
std::shared_ptr<WndClass> FindClass(LPCWSTR name, HINSTANCE instance) {
    std::shared_ptr<WndClass> found;
    for (auto& c : S().classes) {
        bool match = IsAtomName(name) ? c->atom == static_cast<ATOM>(reinterpret_cast<uintptr_t>(name))
                                      : Upper(c->name) == Upper(name);
        if (!match) continue;
        // The first match is kept as a fallback, and a later one that belongs to the asked
        // instance replaces it. The loop therefore cannot stop at the first hit.
        if (!found || c->instance == instance) found = c;
    }
    return found;
}

// Narrow class names cross as wide; an atom passes through.
struct NameArg {
    std::wstring text;
    // Points either at the caller's atom or into this object's own text. The NameArg has to
    // outlive each use of the pointer, and a copied one would still point into the original's
    // string.
    LPCWSTR ptr = nullptr;
    explicit NameArg(LPCSTR name) {
        // Null is passed on as null, so the wide function that receives the pointer applies its
        // own check and error code.
        if (!name || IsAtomName(name)) {
            ptr = reinterpret_cast<LPCWSTR>(name);
        } else {
            text = plat::AnsiToWide(name);
            ptr = text.c_str();
        }
    }
};

// The common end of the four registration calls. The caller has already split the menu name into
// text or an integer id. The unicode flag says which character set the procedure expects; Create
// copies it into each window, so messages can be converted on the way in.
ATOM Register(const WNDCLASSEXW& wc, bool unicode, const std::wstring& menuName, const void* menuId) {
    // The extra sizes are checked for sign here because they are later cast to size_t, where a
    // negative value would turn into an enormous allocation.
    if (!wc.lpszClassName || !wc.lpfnWndProc || wc.cbClsExtra < 0 || wc.cbWndExtra < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto lock = Lock();
    auto& s = S();
    EnsureDesktop();
    // A name has to be unique within one instance only: two modules may each register their own
    // class under the same name, and FindClass then prefers the one of the asking instance. The
    // comparison ignores case, so "Panel" and "PANEL" collide.
    if (!IsAtomName(wc.lpszClassName)) {
        for (auto& c : s.classes)
            if (Upper(c->name) == Upper(wc.lpszClassName) && (c->instance == wc.hInstance)) {
                SetLastError(ERROR_CLASS_ALREADY_EXISTS);
                return 0;
            }
    }
    auto c = std::make_shared<WndClass>();
    c->atom = s.nextAtom++;
    c->name = IsAtomName(wc.lpszClassName) ? std::wstring() : std::wstring(wc.lpszClassName);
    c->style = wc.style;
    c->proc = wc.lpfnWndProc;
    c->unicode = unicode;
    c->clsExtra = wc.cbClsExtra;
    c->wndExtra = wc.cbWndExtra;
    c->instance = wc.hInstance;
    c->icon = wc.hIcon;
    c->iconSmall = wc.hIconSm;
    c->cursor = wc.hCursor;
    c->background = wc.hbrBackground;
    c->menuName = menuName;
    c->menuId = menuId;
    // Class extra bytes start at zero, and their number is fixed from here on; the class longs
    // check offsets against it.
    c->extra.assign(static_cast<size_t>(wc.cbClsExtra), 0);
    s.classes.push_back(c);
    return c->atom;
}

const wchar_t* kNoMenuName = nullptr;

}  // namespace

// cbSize must match exactly, which catches a structure the caller did not fill in. A null menu
// name counts as an integer name, so it arrives as a null id with empty text, and GetClassInfoExW
// turns that back into null.
ATOM RegisterClassExW(const WNDCLASSEXW* wc) {
    if (!wc || wc->cbSize != sizeof(WNDCLASSEXW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    bool intMenu = IsAtomName(wc->lpszMenuName);
    return Register(*wc, true, intMenu || !wc->lpszMenuName ? L"" : wc->lpszMenuName,
                    intMenu ? wc->lpszMenuName : kNoMenuName);
}

// Builds a wide record and registers it with unicode set to false, so windows of the class are
// treated as taking narrow text. The NameArg is a named local because the record borrows its
// pointer until Register has copied the name.
ATOM RegisterClassExA(const WNDCLASSEXA* wc) {
    if (!wc || wc->cbSize != sizeof(WNDCLASSEXA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    WNDCLASSEXW w{sizeof(WNDCLASSEXW), wc->style, wc->lpfnWndProc, wc->cbClsExtra, wc->cbWndExtra,
                  wc->hInstance, wc->hIcon, wc->hCursor, wc->hbrBackground, nullptr, nullptr, wc->hIconSm};
    NameArg name(wc->lpszClassName);
    w.lpszClassName = name.ptr;
    bool intMenu = IsAtomName(wc->lpszMenuName);
    return Register(w, false, intMenu ? L"" : Wide(wc->lpszMenuName),
                    intMenu ? static_cast<const void*>(wc->lpszMenuName) : nullptr);
}

// The older structure has no size field and no small icon. It is widened with a null small icon
// and goes through the extended version, so all checks are in one place.
ATOM RegisterClassW(const WNDCLASSW* wc) {
    if (!wc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    WNDCLASSEXW w{sizeof(WNDCLASSEXW), wc->style, wc->lpfnWndProc, wc->cbClsExtra, wc->cbWndExtra, wc->hInstance,
                  wc->hIcon, wc->hCursor, wc->hbrBackground, wc->lpszMenuName, wc->lpszClassName, nullptr};
    return RegisterClassExW(&w);
}

ATOM RegisterClassA(const WNDCLASSA* wc) {
    if (!wc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    WNDCLASSEXA w{sizeof(WNDCLASSEXA), wc->style, wc->lpfnWndProc, wc->cbClsExtra, wc->cbWndExtra, wc->hInstance,
                  wc->hIcon, wc->hCursor, wc->hbrBackground, wc->lpszMenuName, wc->lpszClassName, nullptr};
    return RegisterClassExA(&w);
}

// The windows count goes up in Create and down in FreeWindow, so a class stays registered until
// its last window is completely gone, WM_NCDESTROY included.
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance) {
    if (!className) return plat::Fail(ERROR_INVALID_PARAMETER);
    auto lock = Lock();
    auto c = FindClass(className, instance);
    if (!c) return plat::Fail(ERROR_CLASS_DOES_NOT_EXIST);
    if (c->windows > 0) return plat::Fail(ERROR_CLASS_HAS_WINDOWS);
    auto& list = S().classes;
    list.erase(std::remove(list.begin(), list.end(), c), list.end());
    return TRUE;
}
BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance) {
    NameArg name(className);
    return UnregisterClassW(name.ptr, instance);
}

// The menu and class name pointers handed back point into the class record, so they are good only
// while the class stays registered. On success the atom is returned, which is non-zero and so also
// reads as TRUE.
BOOL GetClassInfoExW(HINSTANCE instance, LPCWSTR className, WNDCLASSEXW* wc) {
    if (!className || !wc) return plat::Fail(ERROR_INVALID_PARAMETER);
    auto lock = Lock();
    auto c = FindClass(className, instance);
    if (!c) return plat::Fail(ERROR_CLASS_DOES_NOT_EXIST);
    wc->cbSize = sizeof(WNDCLASSEXW);
    wc->style = c->style;
    wc->lpfnWndProc = c->proc;
    wc->cbClsExtra = c->clsExtra;
    wc->cbWndExtra = c->wndExtra;
    wc->hInstance = c->instance;
    wc->hIcon = c->icon;
    wc->hCursor = c->cursor;
    wc->hbrBackground = c->background;
    wc->lpszMenuName = c->menuId ? static_cast<LPCWSTR>(c->menuId) : (c->menuName.empty() ? nullptr : c->menuName.c_str());
    wc->lpszClassName = IsAtomName(className) ? className : c->name.c_str();
    wc->hIconSm = c->iconSmall;
    return c->atom;
}

// Goes through the wide version and then hands the caller's own className pointer back. The menu
// name comes out as null: the record holds wide text only, and there is no narrow string the
// caller could be pointed at.
BOOL GetClassInfoExA(HINSTANCE instance, LPCSTR className, WNDCLASSEXA* wc) {
    if (!className || !wc) return plat::Fail(ERROR_INVALID_PARAMETER);
    NameArg name(className);
    WNDCLASSEXW w{};
    BOOL ok = GetClassInfoExW(instance, name.ptr, &w);
    if (!ok) return FALSE;
    *wc = WNDCLASSEXA{sizeof(WNDCLASSEXA), w.style, w.lpfnWndProc, w.cbClsExtra, w.cbWndExtra, w.hInstance,
                      w.hIcon, w.hCursor, w.hbrBackground, nullptr, className, w.hIconSm};
    return ok;
}

BOOL GetClassInfoW(HINSTANCE instance, LPCWSTR className, WNDCLASSW* wc) {
    if (!wc) return plat::Fail(ERROR_INVALID_PARAMETER);
    WNDCLASSEXW w{};
    BOOL ok = GetClassInfoExW(instance, className, &w);
    if (!ok) return FALSE;
    *wc = WNDCLASSW{w.style, w.lpfnWndProc, w.cbClsExtra, w.cbWndExtra, w.hInstance, w.hIcon, w.hCursor,
                    w.hbrBackground, w.lpszMenuName, w.lpszClassName};
    return ok;
}

BOOL GetClassInfoA(HINSTANCE instance, LPCSTR className, WNDCLASSA* wc) {
    if (!wc) return plat::Fail(ERROR_INVALID_PARAMETER);
    WNDCLASSEXA w{};
    BOOL ok = GetClassInfoExA(instance, className, &w);
    if (!ok) return FALSE;
    *wc = WNDCLASSA{w.style, w.lpfnWndProc, w.cbClsExtra, w.cbWndExtra, w.hInstance, w.hIcon, w.hCursor,
                    w.hbrBackground, nullptr, className};
    return ok;
}

int GetClassNameW(HWND hwnd, LPWSTR name, int count) {
    auto lock = Lock();
    auto w = FindOrFail(hwnd);
    if (!w || !name || count <= 0) return 0;
    // A window without a class is the desktop, which goes by the platform's well-known class name
    // for it.
    std::wstring text = w->cls ? w->cls->name : L"#32769";
    // One character is kept back for the terminator, and the returned count leaves it out.
    // "Button" read with a count of 4 gives "But" and returns 3.
    int n = std::min<int>(static_cast<int>(text.size()), count - 1);
    std::copy_n(text.c_str(), n, name);
    name[n] = 0;
    return n;
}

// Reads the wide name first and converts it, so the limit in count applies to the bytes of the
// converted text. A bad handle or an empty name ends it before the buffer is touched.
int GetClassNameA(HWND hwnd, LPSTR name, int count) {
    wchar_t buffer[256];
    if (!GetClassNameW(hwnd, buffer, 256) || !name || count <= 0) return 0;
    std::string text = plat::WideToAnsi(buffer);
    int n = std::min<int>(static_cast<int>(text.size()), count - 1);
    std::copy_n(text.c_str(), n, name);
    name[n] = 0;
    return n;
}

// Negative indexes name fields of the class, others are byte offsets into its extra bytes. A whole
// LONG_PTR has to fit: with 8 extra bytes and an 8-byte LONG_PTR only offset 0 is accepted. memcpy
// is used because an offset need not be aligned.
ULONG_PTR GetClassLongPtrW(HWND hwnd, int index) {
    auto lock = Lock();
    auto w = FindOrFail(hwnd);
    if (!w || !w->cls) return 0;
    auto& c = *w->cls;
    if (index >= 0) {
        if (index + static_cast<int>(sizeof(LONG_PTR)) > c.clsExtra) {
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
        }
        ULONG_PTR v = 0;
        memcpy(&v, c.extra.data() + index, sizeof(v));
        return v;
    }
    switch (index) {
        case GCLP_HBRBACKGROUND: return reinterpret_cast<ULONG_PTR>(c.background);
        case GCLP_HCURSOR: return reinterpret_cast<ULONG_PTR>(c.cursor);
        case GCLP_HICON: return reinterpret_cast<ULONG_PTR>(c.icon);
        case GCLP_HICONSM: return reinterpret_cast<ULONG_PTR>(c.iconSmall);
        case GCLP_HMODULE: return reinterpret_cast<ULONG_PTR>(c.instance);
        case GCL_CBWNDEXTRA: return static_cast<ULONG_PTR>(c.wndExtra);
        case GCL_CBCLSEXTRA: return static_cast<ULONG_PTR>(c.clsExtra);
        case GCLP_WNDPROC: return reinterpret_cast<ULONG_PTR>(c.proc);
        case GCL_STYLE: return c.style;
        case GCW_ATOM: return c.atom;
        default: SetLastError(ERROR_INVALID_INDEX); return 0;
    }
}

ULONG_PTR SetClassLongPtrW(HWND hwnd, int index, LONG_PTR value) {
    auto lock = Lock();
    auto w = FindOrFail(hwnd);
    if (!w || !w->cls) return 0;
    auto& c = *w->cls;
    // The nested read takes the recursive lock again and also does the error reporting: for an
    // offset out of range it has already set ERROR_INVALID_INDEX, which is why the check below
    // returns without setting it.
    ULONG_PTR old = GetClassLongPtrW(hwnd, index);
    if (index >= 0) {
        if (index + static_cast<int>(sizeof(LONG_PTR)) > c.clsExtra) return 0;
        memcpy(c.extra.data() + index, &value, sizeof(value));
        return old;
    }
    switch (index) {
        // The new handle replaces the old one without freeing it. The old value goes back to the
        // caller, who is then the one to dispose of it.
        case GCLP_HBRBACKGROUND: c.background = reinterpret_cast<HBRUSH>(value); break;
        case GCLP_HCURSOR: c.cursor = reinterpret_cast<HCURSOR>(value); break;
        case GCLP_HICON: c.icon = reinterpret_cast<HICON>(value); break;
        case GCLP_HICONSM: c.iconSmall = reinterpret_cast<HICON>(value); break;
        // Reaches windows created from now on. Create copies the procedure into each window, so
        // existing ones keep theirs; the brush, cursor, icons and style are read from the shared
        // record.
        case GCLP_WNDPROC: c.proc = reinterpret_cast<WNDPROC>(value); break;
        case GCL_STYLE: c.style = static_cast<UINT>(value); break;
        default: SetLastError(ERROR_INVALID_INDEX); return 0;
    }
    return old;
}

// ---- Creation and destruction ----------------------------------------------------------

namespace {

// Builds and links the record under the lock, then lets go and sends WM_NCCREATE, WM_CREATE,
// WM_SIZE, WM_MOVE and, for a child, WM_PARENTNOTIFY, and shows the window last. A handler may
// destroy the window at any of these points, so the handle is checked again along the way. The
// class name is passed twice for a narrow caller: wide for the lookup, as given for the creation
// record.
HWND Create(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int cx, int cy,
            HWND parentArg, HMENU menu, HINSTANCE instance, LPVOID param, bool unicodeCaller,
            LPCSTR narrowClass, LPCSTR narrowName) {
    InstallHooks();
    plat::CurrentThreadQueue();  // a thread with windows has a message queue from the start
    HWND hwnd = nullptr;
    bool visible = (style & WS_VISIBLE) != 0;
    {
        auto lock = Lock();
        auto& s = S();
        EnsureDesktop();
        if (!className) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        auto cls = FindClass(className, instance);
        if (!cls) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        bool messageOnly = parentArg == HWND_MESSAGE;
        WindowPtr parent;
        HWND owner = nullptr;
        if (style & WS_CHILD) {
            if (!parentArg || messageOnly) {
                SetLastError(ERROR_TLW_WITH_WSCHILD);
                return nullptr;
            }
            parent = Find(parentArg);
            if (!parent) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
        } else {
            // For a window that is not a child the parent argument names an owner, and the window
            // itself hangs below the desktop. The owner is raised to its top-level window, so
            // passing a button makes the dialog around it the owner. Passing the desktop means no
            // owner.
            if (parentArg && !messageOnly && parentArg != s.desktop) {
                auto p = Find(parentArg);
                if (!p) {
                    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                    return nullptr;
                }
                owner = TopLevelOf(p)->handle;
            }
            parent = Find(s.desktop);
            // Overlapped windows always carry a caption and clip their siblings.
            if (!(style & WS_POPUP)) style |= WS_CAPTION | WS_CLIPSIBLINGS;
        }
        auto w = std::make_shared<Window>();
        w->handle = reinterpret_cast<HWND>(s.nextHandle);
        s.nextHandle += 4;
        w->thread = GetCurrentThreadId();
        w->cls = cls;
        // The show, minimise and maximise bits are held back, so the creation messages reach a
        // hidden window of normal size. The local style keeps them for the creation record and for
        // the ShowWindow call at the end, which would otherwise see no change to make.
        w->style = style & ~static_cast<DWORD>(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
        w->exStyle = exStyle;
        w->instance = instance;
        w->id = reinterpret_cast<UINT_PTR>(menu);
        w->parent = parent->handle;
        w->owner = owner;
        // A copy per window, so that replacing it through GWLP_WNDPROC subclasses this one window
        // and leaves the class alone.
        w->proc = cls->proc;
        w->unicode = cls->unicode;
        // A message-only window still hangs in the desktop's list of children. Code that walks
        // that list for real windows, such as HitWindow or FindWindowExW, has to skip it by this
        // flag.
        w->messageOnly = messageOnly;
        w->extra.assign(static_cast<size_t>(cls->wndExtra), 0);
        bool topLevel = !(style & WS_CHILD);
        if (topLevel && !(style & WS_POPUP)) {
            static int cascade = 0;
            // A default x makes y default too. Positions step by 24 pixels and start over after
            // eight windows: (40, 40), (64, 64), up to (208, 208), then (40, 40) again. The
            // counter is static and is guarded by the lock held here.
            if (x == CW_USEDEFAULT) {
                x = 40 + (cascade % 8) * 24;
                y = 40 + (cascade % 8) * 24;
                ++cascade;
            }
            // A default width likewise decides the height: three quarters of the desktop each way,
            // for example 1440 by 810 on 1920 by 1080.
            if (cx == CW_USEDEFAULT) {
                cx = s.desktopSize.cx * 3 / 4;
                cy = s.desktopSize.cy * 3 / 4;
            }
        }
        // Pop-ups and children get no default placement. CW_USEDEFAULT is a huge negative number,
        // so left as it is it would wreck the rectangle; it becomes 0 for both values of the pair.
        if (x == CW_USEDEFAULT) x = y = 0;
        if (cx == CW_USEDEFAULT) cx = cy = 0;
        // Negative sizes are clamped before the surface is made, where the cast to size_t would
        // turn them into an enormous pixel count.
        if (cx < 0) cx = 0;
        if (cy < 0) cy = 0;
        w->rect = RECT{x, y, x + cx, y + cy};
        w->client = ClientFromWindow(w->rect, w->style, w->exStyle);
        w->normalRect = w->rect;
        if (topLevel) {
            // Only a top-level window gets pixels of its own; a child's place in them is what
            // WindowOriginInTop works out. The surface covers the whole window rectangle with its
            // frame, not just the client area, and starts white.
            w->surface = std::make_shared<Surface>();
            w->surface->width = cx;
            w->surface->height = cy;
            w->surface->pixels.assign(static_cast<size_t>(cx) * cy, 0x00FFFFFF);
        }
        s.windows[w->handle] = w;
        cls->windows++;
        if (topLevel) {
            parent->children.push_back(w->handle);
            BringToTop(w->handle);
        } else {
            parent->children.push_back(w->handle);  // new children go to the bottom of the Z-order
        }
        // The owner remembers the new window before it has been shown. GetLastActivePopup makes up
        // for that by ignoring a remembered window that is hidden or disabled.
        if (owner)
            if (auto o = Find(owner)) o->lastActivePopup = w->handle;
        hwnd = w->handle;
    }

    // WM_NCCREATE and WM_CREATE carry the creation record in the caller's character set.
    LRESULT ok;
    LRESULT created;
    auto lockedRect = [&]() {
        auto lock = Lock();
        auto w = Find(hwnd);
        return w ? w->rect : RECT{};
    };
    RECT r = lockedRect();
    if (unicodeCaller) {
        // The creation record lists height before width and y before x, so the order here is
        // deliberate. It carries the style with the visible bit still in it, although the window's
        // own style lacks it at this time.
        CREATESTRUCTW cs{param, instance, menu, parentArg, Height(r), Width(r), static_cast<int>(r.top),
                         static_cast<int>(r.left), static_cast<LONG>(style), windowName, className, exStyle};
        ok = CallProc(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs), true);
        // WM_CREATE goes out only if WM_NCCREATE accepted the window and it still exists.
        // Otherwise created is set to -1, the same value a refusing WM_CREATE returns, so one test
        // below covers each failure.
        created = ok && IsWindow(hwnd) ? CallProc(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs), true) : -1;
    } else {
        CREATESTRUCTA cs{param, instance, menu, parentArg, Height(r), Width(r), static_cast<int>(r.top),
                         static_cast<int>(r.left), static_cast<LONG>(style), narrowName, narrowClass, exStyle};
        ok = CallProc(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs), false);
        created = ok && IsWindow(hwnd) ? CallProc(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs), false) : -1;
    }
    // The error code is set after DestroyWindow, since the calls and handlers run during
    // destruction could overwrite it.
    if (!ok || created == -1 || !IsWindow(hwnd)) {
        if (IsWindow(hwnd)) DestroyWindow(hwnd);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    RECT client{};
    GetClientRect(hwnd, &client);
    CallProc(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom), true);
    {
        // Read again from the record, as the WM_SIZE handler may have moved the window or
        // destroyed it. WM_MOVE carries the client corner, not the window corner.
        auto lock = Lock();
        auto w = Find(hwnd);
        if (!w) return nullptr;
        r = w->client;
    }
    CallProc(hwnd, WM_MOVE, 0, MAKELPARAM(r.left, r.top), true);
    // The parent is told after the child has been through its own creation messages, so a handler
    // that calls back into the child finds it set up.
    if ((style & WS_CHILD) && !(exStyle & WS_EX_NOPARENTNOTIFY) && IsWindow(hwnd)) {
        HWND parent = GetParent(hwnd);
        SendW(parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, GetDlgCtrlID(hwnd)), reinterpret_cast<LPARAM>(hwnd));
    }
    if (!IsWindow(hwnd)) return nullptr;
    // Applies the show bits held back above. Maximising or minimising comes before plain showing,
    // because one ShowWindow call takes care of both.
    if (style & WS_MAXIMIZE)
        ShowWindow(hwnd, visible ? SW_SHOWMAXIMIZED : SW_MAXIMIZE);
    else if (style & WS_MINIMIZE)
        ShowWindow(hwnd, visible ? SW_SHOWMINIMIZED : SW_MINIMIZE);
    else if (visible)
        ShowWindow(hwnd, SW_SHOW);
    if (!(style & WS_CHILD)) StartPresenter();
    return hwnd;
}

// Parent first, then children. The list of children is copied after the parent has handled
// WM_DESTROY, because its handler may destroy some of them itself, and is walked without the lock
// since each step calls a window procedure.
void SendDestroy(HWND hwnd) {
    SendW(hwnd, WM_DESTROY, 0, 0);
    std::vector<HWND> children;
    {
        auto lock = Lock();
        if (auto w = Find(hwnd)) children = w->children;
    }
    for (HWND c : children) SendDestroy(c);
}

// Children first, the reverse of SendDestroy, so a child's WM_NCDESTROY still finds its parent in
// place. The record stays in the map until the last line; the handler can therefore still read the
// window's longs and properties.
void FreeWindow(HWND hwnd) {
    std::vector<HWND> children;
    {
        auto lock = Lock();
        if (auto w = Find(hwnd)) children = w->children;
    }
    for (HWND c : children) FreeWindow(c);
    SendW(hwnd, WM_NCDESTROY, 0, 0);
    DropWindowState(hwnd);
    auto lock = Lock();
    auto& s = S();
    auto w = Find(hwnd);
    if (!w) return;
    if (auto parent = Find(w->parent)) {
        auto& list = parent->children;
        list.erase(std::remove(list.begin(), list.end(), hwnd), list.end());
    }
    // Clears references other windows hold to this one, so that no owner chain or last-popup entry
    // leads to a dead handle. Windows owned from other threads survive their owner this way, since
    // DestroyWindow takes down those of its own thread only.
    for (auto& [h, other] : s.windows) {
        if (other->owner == hwnd) other->owner = nullptr;
        if (other->lastActivePopup == hwnd) other->lastActivePopup = nullptr;
    }
    // The record owns both regions: SetWindowRgn took the first over from its caller. They are set
    // to null after deletion because someone may still hold the shared record.
    if (w->windowRgn) DeleteObject(w->windowRgn);
    if (w->updateRgn) DeleteObject(w->updateRgn);
    w->windowRgn = w->updateRgn = nullptr;
    if (w->cls) w->cls->windows--;
    // Each handle kept in the shared state has to be reset here; a new field of State that names a
    // window needs a line in this group too.
    if (s.active == hwnd) s.active = nullptr;
    if (s.focus == hwnd) s.focus = nullptr;
    if (s.capture == hwnd) s.capture = nullptr;
    if (s.mouseWindow == hwnd) s.mouseWindow = nullptr;
    if (s.leaveTrack == hwnd) s.leaveTrack = nullptr;
    if (s.hoverTrack == hwnd) s.hoverTrack = nullptr;
    s.windows.erase(hwnd);
}

}  // namespace

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    return Create(exStyle, className, windowName, style, x, y, width, height, parent, menu, instance, param, true,
                  nullptr, nullptr);
}

// Passes wide text for the lookup and the original narrow pointers for the creation record, so a
// narrow WM_CREATE handler gets exactly the strings its caller gave. A null window name stays null
// and does not turn into empty text.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    NameArg cls(className);
    std::wstring name = Wide(windowName);
    return Create(exStyle, cls.ptr, windowName ? name.c_str() : nullptr, style, x, y, width, height, parent, menu,
                  instance, param, false, className, windowName);
}

// The order matters: mark, notify the parent, hide, destroy owned windows, give up capture, focus
// and activation, then WM_DESTROY down the tree, then FreeWindow up it. Handlers called on the way
// still find a whole window. Only the thread that created a window may destroy it.
BOOL DestroyWindow(HWND hwnd) {
    std::vector<HWND> owned;
    bool child;
    DWORD exStyle;
    {
        auto lock = Lock();
        auto w = FindOrFail(hwnd);
        if (!w || hwnd == S().desktop) return FALSE;
        if (w->thread != GetCurrentThreadId()) return plat::Fail(ERROR_ACCESS_DENIED);
        // A handler that calls DestroyWindow on the same window while it is going down gets TRUE
        // and changes nothing, which ends the recursion. The flag also keeps ActivateOtherThan
        // from picking the window again.
        if (w->destroying) return TRUE;
        w->destroying = true;
        child = !IsTopLevel(*w);
        exStyle = w->exStyle;
        for (auto& [h, other] : S().windows)
            if (other->owner == hwnd && other->thread == w->thread && !other->destroying) owned.push_back(h);
    }
    if (child && !(exStyle & WS_EX_NOPARENTNOTIFY))
        SendW(GetParent(hwnd), WM_PARENTNOTIFY, MAKEWPARAM(WM_DESTROY, GetDlgCtrlID(hwnd)),
              reinterpret_cast<LPARAM>(hwnd));
    // Hiding through SetWindowPos invalidates the part of the parent that a child uncovers and
    // hands activation on if this window had it.
    if (IsWindowVisible(hwnd))
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                     SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    for (HWND o : owned) DestroyWindow(o);
    // Read after the hiding and the owned windows, both of which may have moved the activation,
    // the focus or the capture.
    HWND capture, focus, active;
    {
        auto lock = Lock();
        capture = S().capture;
        focus = S().focus;
        active = S().active;
    }
    if (capture && IsDescendant(hwnd, capture)) ReleaseCapture();
    if (focus && IsDescendant(hwnd, focus)) {
        {
            // Cleared before WM_KILLFOCUS is sent, so a handler that asks for the focus does not
            // get the dying window back.
            auto lock = Lock();
            S().focus = nullptr;
        }
        SendW(focus, WM_KILLFOCUS, 0, 0);
    }
    if (active == hwnd) ActivateOtherThan(hwnd);
    SendDestroy(hwnd);
    plat::gui::ForgetPublishedWindow(hwnd);
    FreeWindow(hwnd);
    PresenterWindowsChanged();
    return TRUE;
}

// True until the very end of destruction, WM_NCDESTROY included. The answer can be out of date at
// once for another thread's window, but a window of the calling thread cannot be destroyed by
// others, so there it holds until the next call that runs handlers.
BOOL IsWindow(HWND hwnd) {
    auto lock = Lock();
    return Find(hwnd) != nullptr;
}

BOOL IsWindowUnicode(HWND hwnd) {
    auto lock = Lock();
    auto w = FindOrFail(hwnd);
    return w && w->unicode;
}

BOOL IsWindowVisible(HWND hwnd) {
    auto lock = Lock();
    auto w = Find(hwnd);
    return w && IsReallyVisible(*w);
}

// Tests the window's own bit only: a child of a disabled parent still counts as enabled.
BOOL IsWindowEnabled(HWND hwnd) {
    auto lock = Lock();
    auto w = Find(hwnd);
    return w && !(w->style & WS_DISABLED);
}

BOOL IsIconic(HWND hwnd) {
    auto lock = Lock();
    auto w = Find(hwnd);
    return w && (w->style & WS_MINIMIZE);
}

BOOL IsZoomed(HWND hwnd) {
    auto lock = Lock();
    auto w = Find(hwnd);
    return w && (w->style & WS_MAXIMIZE);
}

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement) {
    auto lock = Lock();
    auto w = FindOrFail(hwnd);
    if (!w) return FALSE;
    // The caller has to fill in length beforehand, as with cbSize of the class structures.
    if (!placement || placement->length != sizeof(WINDOWPLACEMENT)) return plat::Fail(ERROR_INVALID_PARAMETER);
    const bool minimized = (w->style & WS_MINIMIZE) != 0, maximized = (w->style & WS_MAXIMIZE) != 0;
    // A window restored from the minimised state goes back to its normal rectangle (ShowWindow),
    // never to the maximised one, so no restore-to-maximised flag is reported.
    placement->flags = 0;
    placement->showCmd = minimized ? SW_SHOWMINIMIZED : maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    placement->ptMinPosition = POINT{-1, -1};
    placement->ptMaxPosition = POINT{-1, -1};
    // While the window is minimised or maximised the place to return to is in normalRect;
    // otherwise the current rectangle is the normal one.
    placement->rcNormalPosition = minimized || maximized ? w->normalRect : w->rect;
    return TRUE;
}

// Starts at the parent, so a window is not its own child. Reaching the desktop ends the climb with
// FALSE even if the desktop was asked about: top-level windows do not count as its children here.
BOOL IsChild(HWND parent, HWND hwnd) {
    auto lock = Lock();
    auto w = Find(hwnd);
    if (!w || !Find(parent)) return FALSE;
    for (auto p = Find(w->parent); p; p = Find(p->parent)) {
        if (p->handle == S().desktop) return FALSE;
        if (p->handle == parent) return TRUE;
    }
    return FALSE;
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
    auto lock = Lock();
    auto w = FindOrFail(hwnd);
    if (!w) return 0;
    if (processId) *processId = GetCurrentProcessId();
    // The desktop is stored with thread 0, which would read as failure to the caller, so the
    // calling thread's id stands in for it.
    return w->thread ? w->thread : GetCurrentThreadId();
}

// ---- Window longs ----------------------------------------------------------------------

namespace {

LONG_PTR GetLong(HWND hwnd, int index, bool unicode) {
    (void)unicode;
    auto lock = Lock();
    auto w = FindOrFail(hwnd);
    if (!w) return 0;
    if (index >= 0) {
        if (index + static_cast<int>(sizeof(LONG_PTR)) > static_cast<int>(w->extra.size())) {
            // A 32-bit read at the end of the extra bytes is allowed.
            if (index + 4 <= static_cast<int>(w->extra.size())) {
                // With 12 extra bytes, offset 8 has no room for 8 bytes but has for 4, and takes
                // this path. The value is widened as a signed number, so four FF bytes read as -1.
                LONG v = 0;
                memcpy(&v, w->extra.data() + index, 4);
                return v;
            }
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
        }
        LONG_PTR v = 0;
        memcpy(&v, w->extra.data() + index, sizeof(v));
        return v;
    }
    switch (index) {
        case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
        case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
        // For a top-level window this is the owner, since its parent is the desktop; a child
        // reports its real parent.
        case GWLP_HWNDPARENT: {
            HWND p = IsTopLevel(*w) ? w->owner : w->parent;
            return reinterpret_cast<LONG_PTR>(p);
        }
        case GWLP_ID: return static_cast<LONG_PTR>(w->id);
        // The cast through LONG extends the sign: a style with WS_POPUP, the highest bit, comes
        // out negative. Callers cast the result back to DWORD, which restores the 32 bits.
        case GWL_STYLE: return static_cast<LONG>(w->style);
        case GWL_EXSTYLE: return static_cast<LONG>(w->exStyle);
        case GWLP_USERDATA: return w->userData;
        default: SetLastError(ERROR_INVALID_INDEX); return 0;
    }
}

// Most indexes are stored and answered under the lock. The two style indexes only read the old
// value there, then let go, because the window procedure is asked through WM_STYLECHANGING and
// told through WM_STYLECHANGED.
LONG_PTR SetLong(HWND hwnd, int index, LONG_PTR value, bool unicode) {
    DWORD oldStyle = 0;
    bool styleChange = false;
    LONG_PTR old = 0;
    {
        auto lock = Lock();
        auto w = FindOrFail(hwnd);
        if (!w) return 0;
        if (hwnd == S().desktop) {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
        // The previous value may well be 0, which is also the failure result. Clearing the error
        // first lets a caller tell the two apart by GetLastError.
        SetLastError(0);
        if (index >= 0) {
            // Takes 8 bytes where they fit and 4 at the end of the block, matching what GetLong
            // accepts: with 12 extra bytes, offset 0 stores 8 and offset 8 stores 4. The check
            // below then refuses whatever does not fit even with 4.
            size_t size = index + sizeof(LONG_PTR) <= w->extra.size() ? sizeof(LONG_PTR) : 4;
            if (index < 0 || static_cast<size_t>(index) + size > w->extra.size()) {
                SetLastError(ERROR_INVALID_INDEX);
                return 0;
            }
            memcpy(&old, w->extra.data() + index, size);
            memcpy(w->extra.data() + index, &value, size);
            return old;
        }
        switch (index) {
            case GWLP_WNDPROC:
                if (!value) {
                    SetLastError(ERROR_INVALID_PARAMETER);
                    return 0;
                }
                old = reinterpret_cast<LONG_PTR>(w->proc);
                w->proc = reinterpret_cast<WNDPROC>(value);
                // The character set follows the call used: a procedure set through the A version
                // is taken to expect narrow text from then on, whatever the class was registered
                // with.
                w->unicode = unicode;
                return old;
            case GWLP_HINSTANCE:
                old = reinterpret_cast<LONG_PTR>(w->instance);
                w->instance = reinterpret_cast<HINSTANCE>(value);
                return old;
            case GWLP_HWNDPARENT:
                if (IsTopLevel(*w)) {
                    old = reinterpret_cast<LONG_PTR>(w->owner);
                    w->owner = reinterpret_cast<HWND>(value);
                    return old;
                }
                return reinterpret_cast<LONG_PTR>(w->parent);
            case GWLP_ID:
                old = static_cast<LONG_PTR>(w->id);
                w->id = static_cast<UINT_PTR>(value);
                return old;
            case GWLP_USERDATA:
                old = w->userData;
                w->userData = value;
                return old;
            case GWL_STYLE:
            case GWL_EXSTYLE:
                oldStyle = index == GWL_STYLE ? w->style : w->exStyle;
                styleChange = true;
                break;
            default: SetLastError(ERROR_INVALID_INDEX); return 0;
        }
    }
    if (!styleChange) return old;
    // The handler gets a pointer to this record and may change styleNew; what it leaves there is
    // stored, not the value argument.
    STYLESTRUCT ss{oldStyle, static_cast<DWORD>(value)};
    SendW(hwnd, WM_STYLECHANGING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
    {
        auto lock = Lock();
        auto w = Find(hwnd);
        if (!w) return 0;
        if (index == GWL_STYLE) {
            w->style = ss.styleNew;
            // The frame depends on both style words, so the client rectangle is worked out again
            // for either. The window rectangle stays, and nothing is invalidated here: a
            // SetWindowPos with SWP_FRAMECHANGED brings the repaint.
            w->client = ClientFromWindow(w->rect, w->style, w->exStyle);
        } else {
            w->exStyle = ss.styleNew;
            w->client = ClientFromWindow(w->rect, w->style, w->exStyle);
        }
    }
    SendW(hwnd, WM_STYLECHANGED, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
    return static_cast<LONG>(oldStyle);
}

}  // namespace

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) { return GetLong(hwnd, index, true); }
LONG_PTR GetWindowLongPtrA(HWND hwnd, int index) { return GetLong(hwnd, index, false); }
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) { return SetLong(hwnd, index, value, true); }
LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) { return SetLong(hwnd, index, value, false); }

// Reaches the extra bytes only; negative indexes are refused. Two bytes have to fit, so 4 extra
// bytes allow the offsets 0 to 2, odd ones included.
WORD GetWindowWord(HWND hwnd, int index) {
    auto lock = Lock();
    auto w = FindOrFail(hwnd);
    if (!w) return 0;
    if (index < 0 || static_cast<size_t>(index) + 2 > w->extra.size()) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    WORD v;
    memcpy(&v, w->extra.data() + index, 2);
    return v;
}

WORD SetWindowWord(HWND hwnd, int index, WORD value) {
    auto lock = Lock();
    auto w = FindOrFail(hwnd);
    if (!w) return 0;
    if (index < 0 || static_cast<size_t>(index) + 2 > w->extra.size()) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    WORD v;
    memcpy(&v, w->extra.data() + index, 2);
    memcpy(w->extra.data() + index, &value, 2);
    return v;
}

// ---- Properties ------------------------------------------------------------------------

namespace {
// Properties are stored under one text key: integer names become "#" and the decimal number, text
// is folded to upper case. Thus 12 gives "#12" and the text "#12" reaches the same entry. PropKeyA
// builds the same keys, so a property set by a narrow call is found by a wide one.
std::wstring PropKey(LPCWSTR name) {
    if (IsAtomName(name)) return L"#" + std::to_wstring(reinterpret_cast<uintptr_t>(name));
    return Upper(name);
}
std::wstring PropKeyA(LPCSTR name) {
    if (IsAtomName(name)) return L"#" + std::to_wstring(reinterpret_cast<uintptr_t>(name));
    return Upper(plat::AnsiToWide(name));
}

// An existing key has its value replaced and the old handle is neither returned nor freed. Keys
// are thus unique in the list, which lets GetPropKey stop at the first hit.
BOOL SetPropKey(HWND hwnd, const std::wstring& key, HANDLE data) {
    auto lock = Lock();
    auto w = FindOrFail(hwnd);
    if (!w) return FALSE;
    for (auto& [k, v] : w->props)
        if (k == key) {
            v = data;
            return TRUE;
        }
    w->props.emplace_back(key, data);
    return TRUE;
}
// Reads and optionally removes in one step under the lock, so of two threads removing a property
// only one gets its value. A bad handle and a missing property both give null, without an error
// code.
HANDLE GetPropKey(HWND hwnd, const std::wstring& key, bool remove) {
    auto lock = Lock();
    auto w = Find(hwnd);
    if (!w) return nullptr;
    for (auto it = w->props.begin(); it != w->props.end(); ++it)
        if (it->first == key) {
            HANDLE v = it->second;
            if (remove) w->props.erase(it);
            return v;
        }
    return nullptr;
}
}  // namespace

BOOL SetPropW(HWND hwnd, LPCWSTR name, HANDLE data) {
    if (!name) return plat::Fail(ERROR_INVALID_PARAMETER);
    if (!SetPropKey(hwnd, PropKey(name), data)) return FALSE;
    // Told after the value is stored and the lock is released, with the name as the caller wrote
    // it and not the folded key. Integer names are left out, as they are not strings that could be
    // read.
    if (!IsAtomName(name)) plat::gui::OnWindowPropertySet(hwnd, name);
    return TRUE;
}
BOOL SetPropA(HWND hwnd, LPCSTR name, HANDLE data) {
    if (!name) return plat::Fail(ERROR_INVALID_PARAMETER);
    return SetPropKey(hwnd, PropKeyA(name), data);
}
HANDLE GetPropW(HWND hwnd, LPCWSTR name) { return name ? GetPropKey(hwnd, PropKey(name), false) : nullptr; }
HANDLE GetPropA(HWND hwnd, LPCSTR name) { return name ? GetPropKey(hwnd, PropKeyA(name), false) : nullptr; }
HANDLE RemovePropW(HWND hwnd, LPCWSTR name) {
    if (!name) return nullptr;
    // Done while the property is still in the list; the removal itself comes after.
    if (!IsAtomName(name)) plat::gui::UnpublishWindowProperty(hwnd, name);
    return GetPropKey(hwnd, PropKey(name), true);
}
HANDLE RemovePropA(HWND hwnd, LPCSTR name) { return name ? GetPropKey(hwnd, PropKeyA(name), true) : nullptr; }

// ---- Accessible names ----------------------------------------------------------------------

namespace plat::gui::detail {

namespace {

// "保存(&S)" is read as "保存(S)", "&&" as one '&'.
std::wstring WithoutMnemonics(const std::wstring& text) {
    std::wstring plain;
    for (size_t i = 0; i < text.size(); ++i) {
        // Skips the '&' and lets the character after it through whatever it is, so "A&&B" gives
        // "A&B". A lone '&' at the end has nothing to mark and is dropped by the next test.
        if (text[i] == L'&' && i + 1 < text.size()) ++i;
        else if (text[i] == L'&') continue;
        plain += text[i];
    }
    return plain;
}

// Compares the registered class name without regard to case. A window without a class, the
// desktop, matches nothing.
bool ClassIs(const Window& w, const wchar_t* name) { return w.cls && wcscasecmp(w.cls->name.c_str(), name) == 0; }

// Controls whose text is the value a user typed or chose, not a name: an accessibility tool
// names them by the label before them.
bool HoldsValue(const Window& w) {
    static const wchar_t* const kValueClasses[] = {
        L"Edit",          L"ComboBox",         L"ComboBoxEx32",      L"ListBox",           L"SysListView32",
        L"SysTreeView32", L"msctls_trackbar32", L"msctls_updown32",  L"msctls_progress32", L"RichEdit20W",
        L"RichEdit50W",   L"SysDateTimePick32", L"SysIPAddress32",
    };
    for (const wchar_t* name : kValueClasses)
        if (ClassIs(w, name)) return true;
    return false;
}

// A static that shows a text (left, centred, right, simple, not wrapped), as a label does.
std::wstring LabelText(const Window& label) {
    // An empty result means "not a label" as much as "a label without text"; LabelOf treats both
    // alike.
    if (!ClassIs(label, L"Static")) return {};
    const DWORD type = label.style & 0x1F;
    if (type != 0x0 && type != 0x1 && type != 0x2 && type != 0xB && type != 0xC) return {};
    std::wstring text = WithoutMnemonics(label.accessibleName.empty() ? label.text : label.accessibleName);
    // "ファイル名(N):" is read without its colon.
    while (!text.empty() && (text.back() == L':' || text.back() == L'\uFF1A' || text.back() == L' '))
        text.pop_back();
    return text;
}

// The label of a control as a user reads the window: the shown text static that ends just
// left of it on its row, else the one just above it; failing both, the static just before
// it in the Z-order (the order a dialog's template lists them), as the platform's
// accessibility layer takes it. With `after`, the static just after it in the Z-order (a
// box drawn apart from the caption that follows it).
std::wstring LabelOf(const Window& w, bool after = false) {
    auto parent = Find(w.parent);
    if (!parent) return {};
    auto at = std::find(parent->children.begin(), parent->children.end(), w.handle);
    if (at == parent->children.end()) return {};
    const RECT& r = w.rect;
    // The row is the control's first line (a combo box's rectangle takes in its list).
    const int middle = static_cast<int>(r.top + std::min<LONG>(r.bottom - r.top, 24) / 2);
    if (after) {
        // The nearest window right of it on its row, if a label; else the next in Z-order.
        std::wstring right;
        // Gaps have to be below this start value, so a window up to 40 pixels to the right counts;
        // one that overlaps the control by up to 4 pixels is accepted too.
        int rightGap = 41;
        for (HWND h : parent->children) {
            auto c = Find(h);
            if (!c || c.get() == &w || !(c->style & WS_VISIBLE)) continue;
            const RECT& l = c->rect;
            if (l.top <= middle && middle < l.bottom && l.left >= r.right - 4 && l.left - r.right < rightGap) {
                // The nearest window replaces the result even when it is no label and its text is
                // empty. A label farther off is therefore not taken across another control that
                // stands between.
                rightGap = l.left - r.right;
                right = LabelText(*c);
            }
        }
        // With nothing usable at the right, the next child in Z-order is tried, unless this is the
        // last child, where the iterator would run off the end.
        if (!right.empty() || at + 1 == parent->children.end()) return right;
        auto next = Find(*(at + 1));
        return next && (next->style & WS_VISIBLE) ? LabelText(*next) : std::wstring();
    }
    std::wstring left, above;
    // These allow 120 pixels to the left and 30 above. An edit box at x 100, top 50 and 20 high
    // has its row at 60; a static from x 20 to 90 and y 52 to 66 covers that row with a gap of 10
    // and names the box.
    int leftGap = 121, aboveGap = 31;
    // The nearest window on each side; it names the control only if it is a label.
    for (HWND h : parent->children) {
        auto c = Find(h);
        if (!c || c.get() == &w || !(c->style & WS_VISIBLE)) continue;
        const RECT& l = c->rect;
        if (l.top <= middle && middle < l.bottom && l.right <= r.left + 4 && r.left - l.right < leftGap) {
            leftGap = r.left - l.right;
            left = LabelText(*c);
        } else if (l.bottom <= r.top + 2 && r.top - l.bottom < aboveGap && l.left < r.right && r.left < l.right) {
            // This branch asks for some horizontal overlap with the control, so a heading over the
            // next column is not taken.
            aboveGap = r.top - l.bottom;
            above = LabelText(*c);
        }
    }
    // A label on the same row wins even if the one above is nearer.
    if (!left.empty()) return left;
    if (!above.empty()) return above;
    // The first child has nothing before it, and stepping back from the first element would be
    // invalid.
    if (at == parent->children.begin()) return {};
    auto before = Find(*(at - 1));
    return before && (before->style & WS_VISIBLE) ? LabelText(*before) : std::wstring();
}

}  // namespace

// The first source that yields a name wins: the name the program gave, then, for controls that
// hold a value, the label or the tool tip but not their text. Others go by their text, then the
// tool tip, and a box without a caption by the label after it. Empty means that no name was found.
std::wstring AccessibleNameOf(const Window& w) {
    if (!w.accessibleName.empty()) return w.accessibleName;
    if (HoldsValue(w)) {
        const std::wstring label = LabelOf(w);
        return label.empty() ? w.toolTipName : label;
    }
    const bool button = ClassIs(w, L"Button");
    // A button its owner draws shows a face, not its text: the tool tip over it says what a
    // user sees it do, where its text is only what its template held.
    if (button && (w.style & 0xF) == 0xB /* owner-drawn */ && !w.toolTipName.empty()) return w.toolTipName;
    std::wstring name = w.text;
    // Only buttons and statics use '&' to mark a key, so any other window's text keeps it: a title
    // "A & B" stays as it is.
    if (button || ClassIs(w, L"Static")) name = WithoutMnemonics(name);
    if (!name.empty()) return name;
    if (!w.toolTipName.empty()) return w.toolTipName;
    // A check box or radio box without a caption of its own (or a box-sized button its
    // owner draws) is named by the label beside it.
    const DWORD type = w.style & 0xF;
    const bool box = type == 0x2 || type == 0x3 || type == 0x4 || type == 0x5 || type == 0x6 || type == 0x9 ||
                     (type == 0xB && w.rect.right - w.rect.left <= 24 && w.rect.bottom - w.rect.top <= 24);
    return button && box ? LabelOf(w, true) : std::wstring();
}

}  // namespace plat::gui::detail

namespace plat::gui {

// An empty name takes the given one away, and AccessibleNameOf goes back to working one out. A
// handle that no longer exists is ignored.
void SetWindowAccessibleName(HWND hwnd, const std::wstring& name) {
    auto lock = Lock();
    if (auto w = Find(hwnd)) w->accessibleName = name;
}

std::wstring WindowAccessibleName(HWND hwnd) {
    auto lock = Lock();
    auto w = Find(hwnd);
    return w ? AccessibleNameOf(*w) : std::wstring();
}

void SetWindowToolTipName(HWND hwnd, const std::wstring& text) {
    auto lock = Lock();
    if (auto w = Find(hwnd)) w->toolTipName = text;
}

}  // namespace plat::gui

// ---- Text ------------------------------------------------------------------------------

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
    // The text is not written here but sent as WM_SETTEXT, so a control that keeps its text in its
    // own way can take it. Null becomes empty text. No lock is held, since the message may go to
    // another thread.
    if (!IsWindow(hwnd)) return plat::Fail(ERROR_INVALID_WINDOW_HANDLE);
    return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : L"")) ? TRUE : FALSE;
}
BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
    if (!IsWindow(hwnd)) return plat::Fail(ERROR_INVALID_WINDOW_HANDLE);
    return SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) ? TRUE : FALSE;
}
int GetWindowTextW(HWND hwnd, LPWSTR text, int count) {
    if (!text || count <= 0) return 0;
    // Set before the handle is checked, so the caller has a valid empty string on failure as well.
    text[0] = 0;
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return static_cast<int>(SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(text)));
}
int GetWindowTextA(HWND hwnd, LPSTR text, int count) {
    if (!text || count <= 0) return 0;
    text[0] = 0;
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return static_cast<int>(SendMessageA(hwnd, WM_GETTEXT, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(text)));
}
int GetWindowTextLengthW(HWND hwnd) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
}
int GetWindowTextLengthA(HWND hwnd) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return static_cast<int>(SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

// ---- Tree ------------------------------------------------------------------------------

HWND GetDesktopWindow() {
    auto lock = Lock();
    EnsureDesktop();
    return S().desktop;
}

// Reports the parent for a child, the owner for a pop-up and null for an overlapped window, even
// one that has an owner. GetWindow with GW_OWNER or GetAncestor gives those without this
// distinction.
HWND GetParent(HWND hwnd) {
    auto lock = Lock();
    auto w = FindOrFail(hwnd);
    if (!w) return nullptr;
    if (w->style & WS_CHILD) return w->parent;
    if (w->style & WS_POPUP) return w->owner;
    return nullptr;
}

// Moves the window in the tree and leaves its WS_CHILD and WS_POPUP bits as they are; callers
// change those themselves. The rectangle keeps its numbers, now read in the new parent's
// coordinates: a child at (10, 20) put on the desktop appears at (10, 20) on the screen.
HWND SetParent(HWND hwnd, HWND newParent) {
    HWND old;
    {
        auto lock = Lock();
        auto w = FindOrFail(hwnd);
        if (!w || hwnd == S().desktop) return nullptr;
        if (!newParent) newParent = S().desktop;
        auto p = FindOrFail(newParent);
        if (!p) return nullptr;
        // Putting a window below itself or one of its descendants would close a loop in the tree,
        // and every climb to the top would then run forever. IsDescendant counts the window
        // itself, so both cases are caught.
        if (IsDescendant(hwnd, newParent)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        old = w->parent;
        if (old == newParent) return old;
        if (auto op = Find(old)) {
            auto& list = op->children;
            list.erase(std::remove(list.begin(), list.end(), hwnd), list.end());
        }
        w->parent = newParent;
        p->children.insert(p->children.begin(), hwnd);
        // A window that was a child has no pixels of its own, but needs them once it is top-level.
        if (newParent == S().desktop && !w->surface) {
            w->surface = std::make_shared<Surface>();
            w->surface->width = Width(w->rect);
            w->surface->height = Height(w->rect);
            w->surface->pixels.assign(static_cast<size_t>(w->surface->width) * w->surface->height, 0x00FFFFFF);
        }
        InvalidateWindow(*w, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
        if (auto op = Find(old); op && old != S().desktop)
            InvalidateWindow(*op, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    }
    // The lock is released by now. The window's own thread is woken because it does the painting,
    // and it need not be the calling one.
    WakeThread(GetWindowThreadProcessId(hwnd, nullptr), QS_PAINT);
    PresenterWindowsChanged();
    return old;
}

HWND GetAncestor(HWND hwnd, UINT flags) {
    auto lock = Lock();
    auto w = FindOrFail(hwnd);
    if (!w || hwnd == S().desktop) return nullptr;
    switch (flags) {
        case GA_PARENT: return w->parent;
        case GA_ROOT: return TopLevelOf(w)->handle;
        // Alternates between climbing to the top window and stepping to its owner. For a box owned
        // by a dialog that the main window owns, the result is the main window. An owner that no
        // longer exists ends the walk at the last window found.
        case GA_ROOTOWNER: {
            auto top = TopLevelOf(w);
            while (top->owner) {
                auto o = Find(top->owner);
                if (!o) break;
                top = TopLevelOf(o);
            }
            return top->handle;
        }
        default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
    }
}

HWND GetWindow(HWND hwnd, UINT command) {
    auto lock = Lock();
    auto w = FindOrFail(hwnd);
    if (!w) return nullptr;
    auto parent = Find(w->parent);
    switch (command) {
        case GW_CHILD: return w->children.empty() ? nullptr : w->children.front();
        case GW_OWNER: return w->owner;
        case GW_HWNDFIRST:
        case GW_HWNDLAST:
        case GW_HWNDNEXT:
        case GW_HWNDPREV: {
            if (!parent) return nullptr;
            // The list runs from the top of the Z-order down, so "next" means the window below and
            // "first" the topmost one.
            auto& list = parent->children;
            if (list.empty()) return nullptr;
            if (command == GW_HWNDFIRST) return list.front();
            if (command == GW_HWNDLAST) return list.back();
            auto it = std::find(list.begin(), list.end(), hwnd);
            if (it == list.end()) return nullptr;
            if (command == GW_HWNDNEXT) return ++it == list.end() ? nullptr : *it;
            return it == list.begin() ? nullptr : *(--it);
        }
        // Picks the first match in the order of the window map, which goes by handle and not by
        // Z-order. Without a visible, enabled owned window the answer is null.
        case GW_ENABLEDPOPUP: {
            for (auto& [h, o] : S().windows)
                if (o->owner == hwnd && (o->style & WS_VISIBLE) && !(o->style & WS_DISABLED)) return h;
            return nullptr;
        }
        default: SetLastError(ERROR_INVALID_GW_COMMAND); return nullptr;
    }
}

HWND GetTopWindow(HWND hwnd) { return GetWindow(hwnd ? hwnd : GetDesktopWindow(), GW_CHILD); }
HWND GetNextWindow(HWND hwnd, UINT command) { return GetWindow(hwnd, command); }

HWND GetLastActivePopup(HWND hwnd) {
    auto lock = Lock();
    auto w = FindOrFail(hwnd);
    if (!w) return nullptr;
    auto popup = Find(w->lastActivePopup);
    // The remembered window counts only while it can be used; otherwise the window asked about is
    // its own answer.
    if (popup && (popup->style & WS_VISIBLE) && !(popup->style & WS_DISABLED)) return popup->handle;
    return hwnd;
}

namespace {
// Lists each window before its own descendants, siblings from the top down. It reads the children
// vectors in place, so the lock has to be held for the whole recursion.
void CollectChildren(HWND parent, std::vector<HWND>& out) {
    auto w = Find(parent);
    if (!w) return;
    for (HWND c : w->children) {
        out.push_back(c);
        CollectChildren(c, out);
    }
}
}  // namespace

namespace {
// The top-level windows `keep` accepts, taken under the lock.
template <class Keep>
std::vector<HWND> TopLevelWindows(Keep keep) {
    std::vector<HWND> list;
    auto lock = Lock();
    EnsureDesktop();
    for (HWND h : Find(S().desktop)->children)
        if (auto w = Find(h); w && keep(*w)) list.push_back(h);
    return list;
}

// Calls `proc` for each window of `list` still alive, without the lock held; false when
// `proc` stopped the walk.
bool VisitWindows(const std::vector<HWND>& list, WNDENUMPROC proc, LPARAM lParam) {
    // The list is a snapshot, and a callback may destroy windows that come later in it; those are
    // skipped by the check just before each call.
    for (HWND h : list)
        if (IsWindow(h) && !proc(h, lParam)) return false;
    return true;
}
}  // namespace

BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam) {
    if (!proc) return plat::Fail(ERROR_INVALID_PARAMETER);
    VisitWindows(TopLevelWindows([](const auto& w) { return !w.messageOnly; }), proc, lParam);
    return TRUE;
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
    if (!proc) return plat::Fail(ERROR_INVALID_PARAMETER);
    std::vector<HWND> list;
    {
        auto lock = Lock();
        EnsureDesktop();
        if (!parent) parent = S().desktop;
        if (!FindOrFail(parent)) return FALSE;
        CollectChildren(parent, list);
    }
    VisitWindows(list, proc, lParam);
    return TRUE;
}

// FALSE has two causes: the callback stopped the walk, or the thread has no top-level window.
BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM lParam) {
    if (!proc) return plat::Fail(ERROR_INVALID_PARAMETER);
    std::vector<HWND> list = TopLevelWindows([threadId](const auto& w) { return w.thread == threadId; });
    if (!VisitWindows(list, proc, lParam)) return FALSE;
    return !list.empty();
}

HWND FindWindowExW(HWND parent, HWND childAfter, LPCWSTR className, LPCWSTR windowName) {
    auto lock = Lock();
    EnsureDesktop();
    if (!parent) parent = S().desktop;
    auto p = FindOrFail(parent);
    if (!p) return nullptr;
    // With childAfter given, children are passed over up to and including it, so repeated calls
    // with the last result walk through the matches. If it is not a child of this parent, nothing
    // is found.
    bool started = childAfter == nullptr;
    for (HWND h : p->children) {
        if (!started) {
            started = h == childAfter;
            continue;
        }
        auto w = Find(h);
        if (!w || w->messageOnly) continue;
        if (className) {
            if (IsAtomName(className)) {
                if (!w->cls || w->cls->atom != static_cast<ATOM>(reinterpret_cast<uintptr_t>(className))) continue;
            } else if (!w->cls || Upper(w->cls->name) != Upper(className)) {
                continue;
            }
        }
        // A null name accepts any title, an empty one only an empty title. The stored text is
        // compared directly and exactly; asking the window by message would mean giving up the
        // lock within the loop.
        if (windowName && w->text != windowName) continue;
        return h;
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
}

HWND FindWindowExA(HWND parent, HWND childAfter, LPCSTR className, LPCSTR windowName) {
    NameArg cls(className);
    std::wstring name = Wide(windowName);
    return FindWindowExW(parent, childAfter, cls.ptr, windowName ? name.c_str() : nullptr);
}
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) { return FindWindowExW(nullptr, nullptr, className, windowName); }
HWND FindWindowA(LPCSTR className, LPCSTR windowName) { return FindWindowExA(nullptr, nullptr, className, windowName); }

// ---- Geometry --------------------------------------------------------------------------

namespace {
// Looks the window up under the lock and stores the rectangle `of` computes from it.
template <typename Of>
BOOL ReadWindowRect(HWND hwnd, LPRECT rect, Of of) {
    // The callback runs with the lock held, so it may compute from the record but must not send
    // messages.
    auto lock = Lock();
    EnsureDesktop();
    auto w = FindOrFail(hwnd);
    if (!w) return FALSE;
    if (!rect) return plat::Fail(ERROR_INVALID_PARAMETER);
    *rect = of(*w);
    return TRUE;
}
}  // namespace

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
    return ReadWindowRect(hwnd, rect, [](const auto& w) { return WindowRectOnScreen(w); });
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
    return ReadWindowRect(hwnd, rect,
                          [](const auto& w) { return RECT{0, 0, Width(w.client), Height(w.client)}; });
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
    auto lock = Lock();
    auto w = FindOrFail(hwnd);
    if (!w || !point) return FALSE;
    POINT o = ClientOriginOnScreen(*w);
    point->x += o.x;
    point->y += o.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
    auto lock = Lock();
    auto w = FindOrFail(hwnd);
    if (!w || !point) return FALSE;
    POINT o = ClientOriginOnScreen(*w);
    point->x -= o.x;
    point->y -= o.y;
    return TRUE;
}

// Shifts points by the difference of the two client origins; null or the desktop stands for the
// screen, with origin (0, 0). From a window at (103, 123) to one at (53, 23) the shift is (50,
// 100), so (5, 5) becomes (55, 105).
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
    auto lock = Lock();
    EnsureDesktop();
    POINT a{0, 0}, b{0, 0};
    if (from && from != S().desktop) {
        auto w = FindOrFail(from);
        if (!w) return 0;
        a = ClientOriginOnScreen(*w);
    }
    if (to && to != S().desktop) {
        auto w = FindOrFail(to);
        if (!w) return 0;
        b = ClientOriginOnScreen(*w);
    }
    LONG dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    // A shift of zero is a valid result and looks like failure, so the error is cleared to let
    // callers tell them apart. The shift is packed as two signed 16-bit halves, x in the low one.
    SetLastError(0);
    return MAKELONG(static_cast<WORD>(static_cast<SHORT>(dx)), static_cast<WORD>(static_cast<SHORT>(dy)));
}

// The reverse of ClientFromWindow: grows a wanted client area by the same insets. A client of (0,
// 0)-(200, 100) with WS_CAPTION gives (-3, -23)-(203, 103); a menu raises the top by 20 more, to
// -43.
BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle) {
    if (!rect) return plat::Fail(ERROR_INVALID_PARAMETER);
    RECT in;
    FrameSize(style, exStyle, &in, nullptr);
    rect->left -= in.left;
    rect->top -= in.top + (menu ? 20 : 0);
    rect->right += in.right;
    rect->bottom += in.bottom;
    return TRUE;
}
BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu) { return AdjustWindowRectEx(rect, style, menu, 0); }

// Asks with WM_WINDOWPOSCHANGING, applies the change in one locked step, then settles activation
// and reports with WM_WINDOWPOSCHANGED. The handler may edit the record, so the locked part works
// from wp and not from the arguments.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    WINDOWPOS wp{hwnd, insertAfter, x, y, cx, cy, flags};
    bool topLevel;
    {
        auto lock = Lock();
        auto w = FindOrFail(hwnd);
        if (!w || hwnd == S().desktop) return FALSE;
        topLevel = IsTopLevel(*w);
        // Puts the current values into the record where the caller gave none, so the handler sees
        // real numbers and the code below needs no special case.
        if (flags & SWP_NOMOVE) {
            wp.x = w->rect.left;
            wp.y = w->rect.top;
        }
        if (flags & SWP_NOSIZE) {
            wp.cx = Width(w->rect);
            wp.cy = Height(w->rect);
        }
    }
    if (!(flags & SWP_NOSENDCHANGING)) SendW(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
    bool moved = false, sized = false, shown = false, hidden = false;
    {
        auto lock = Lock();
        auto w = Find(hwnd);
        if (!w) return FALSE;
        RECT old = w->rect;
        RECT oldScreenInParent = old;
        if (wp.cx < 0) wp.cx = 0;
        if (wp.cy < 0) wp.cy = 0;
        RECT now{wp.x, wp.y, wp.x + wp.cx, wp.y + wp.cy};
        // Decided by comparing rectangles, not by the flags: a call that repeats the present
        // position and size counts as neither moved nor sized and repaints nothing on that
        // account.
        moved = now.left != old.left || now.top != old.top;
        sized = Width(now) != Width(old) || Height(now) != Height(old);
        bool wasVisible = (w->style & WS_VISIBLE) != 0;
        if ((wp.flags & SWP_SHOWWINDOW) && !wasVisible) {
            w->style |= WS_VISIBLE;
            shown = true;
        }
        if ((wp.flags & SWP_HIDEWINDOW) && wasVisible) {
            w->style &= ~static_cast<DWORD>(WS_VISIBLE);
            hidden = true;
        }
        if (topLevel && (shown || hidden) && InputLogOn())
            InputLog("%s %s", shown ? "show" : "hide", DescribeWindow(hwnd).c_str());
        w->rect = now;
        w->client = ClientFromWindow(now, w->style, w->exStyle);
        // Follows the window only in its normal state, so the rectangle to restore outlives being
        // maximised.
        if (!(w->style & (WS_MINIMIZE | WS_MAXIMIZE))) w->normalRect = now;
        if (topLevel && sized) {
            // A new surface instead of a resized one: whoever still holds the old pointer keeps a
            // buffer whose size and pixels agree. The old picture is not carried over, which is
            // why a size change invalidates the whole window below.
            auto surface = std::make_shared<Surface>();
            surface->width = wp.cx;
            surface->height = wp.cy;
            surface->pixels.assign(static_cast<size_t>(wp.cx) * wp.cy, 0x00FFFFFF);
            w->surface = surface;
        }
        if (!(wp.flags & SWP_NOZORDER) && !topLevel) {
            auto parent = Find(w->parent);
            auto& list = parent->children;
            list.erase(std::remove(list.begin(), list.end(), hwnd), list.end());
            HWND after = wp.hwndInsertAfter;
            if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
                list.insert(list.begin(), hwnd);
            } else if (after == HWND_BOTTOM) {
                list.push_back(hwnd);
            } else {
                auto it = std::find(list.begin(), list.end(), after);
                // Goes right below the given sibling: in [A, B, C], placing C after A gives [A, C,
                // B]. If the handle is not a sibling, the child goes to the top.
                list.insert(it == list.end() ? list.begin() : it + 1, hwnd);
            }
        } else if (!(wp.flags & SWP_NOZORDER)) {
            HWND after = wp.hwndInsertAfter;
            // The topmost bit has to be changed before BringToTop is called below, because that
            // function reads it to decide between the front of the list and the place under the
            // topmost run.
            if (after == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
            if (after == HWND_NOTOPMOST) w->exStyle &= ~static_cast<DWORD>(WS_EX_TOPMOST);
            auto parent = Find(w->parent);
            auto& list = parent->children;
            if (after == HWND_BOTTOM) {
                list.erase(std::remove(list.begin(), list.end(), hwnd), list.end());
                list.push_back(hwnd);
            } else if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
                BringToTop(hwnd);
            } else if (Find(after)) {
                list.erase(std::remove(list.begin(), list.end(), hwnd), list.end());
                auto it = std::find(list.begin(), list.end(), after);
                list.insert(it == list.end() ? list.begin() : it + 1, hwnd);
            }
        }
        // Repaint what changed: the window itself when shown, resized or moved inside
        // its parent, and the part of the parent it uncovered.
        bool visibleNow = (w->style & WS_VISIBLE) != 0;
        if (!(wp.flags & SWP_NOREDRAW)) {
            // Moving a top-level window needs no repaint, as its pixels travel with its surface. A
            // child is drawn at a place inside its parent's area, so a move means drawing it
            // again.
            if (visibleNow && (shown || sized || (!topLevel && moved) || (wp.flags & SWP_FRAMECHANGED))) {
                UINT redraw = RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN;
                InvalidateWindow(*w, nullptr, redraw);
            }
            if (!topLevel && (hidden || ((moved || sized) && wasVisible))) {
                auto parent = Find(w->parent);
                if (parent) {
                    // The old rectangle is already in the parent's client coordinates, which is
                    // what InvalidateWindow expects for the parent.
                    RECT area = oldScreenInParent;  // parent client coordinates
                    HRGN r = CreateRectRgnIndirect(&area);
                    InvalidateWindow(*parent, r, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
                    DeleteObject(r);
                }
            }
        }
        // Tells the WM_WINDOWPOSCHANGED handler what really stayed the same, even if the caller
        // did not pass these flags.
        if (!moved) wp.flags |= SWP_NOMOVE;
        if (!sized) wp.flags |= SWP_NOSIZE;
    }
    WakeThread(GetWindowThreadProcessId(hwnd, nullptr), QS_PAINT);
    if (HWND parent = GetAncestor(hwnd, GA_PARENT); parent && !topLevel)
        WakeThread(GetWindowThreadProcessId(parent, nullptr), QS_PAINT);
    if (hidden) {
        HWND active;
        {
            auto lock = Lock();
            active = S().active;
        }
        // Another window is made active before WM_WINDOWPOSCHANGED goes out, so its handler does
        // not find a hidden window active.
        if (topLevel && active == hwnd) ActivateOtherThan(hwnd);
    }
    SendW(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
    // Activation is the default for a visible top-level window: a caller that only wants to move
    // or restack one has to pass SWP_NOACTIVATE. The visibility test also fails if a handler
    // destroyed the window meanwhile.
    if (topLevel && !(flags & SWP_NOACTIVATE) && IsWindowVisible(hwnd) && !(flags & SWP_HIDEWINDOW)) {
        DWORD ex = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
        if (!(ex & WS_EX_NOACTIVATE)) SetActiveWindow(hwnd);
    }
    if (topLevel) PresenterWindowsChanged();
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    return SetWindowPos(hwnd, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// The result says whether the window was visible before, not whether the call worked. The state is
// read once at the start, so the decisions below rest on how the window was before any handler
// ran.
BOOL ShowWindow(HWND hwnd, int command) {
    bool wasVisible, topLevel, minimized, maximized;
    RECT normal;
    {
        auto lock = Lock();
        auto w = FindOrFail(hwnd);
        if (!w || hwnd == S().desktop) return FALSE;
        wasVisible = (w->style & WS_VISIBLE) != 0;
        topLevel = IsTopLevel(*w);
        minimized = (w->style & WS_MINIMIZE) != 0;
        maximized = (w->style & WS_MAXIMIZE) != 0;
        normal = w->normalRect;
    }
    // Only top-level windows can be active, so for a child the flag is set whatever the command.
    UINT noActivate = topLevel ? 0 : SWP_NOACTIVATE;
    auto setState = [&](DWORD add, DWORD remove) {
        auto lock = Lock();
        if (auto w = Find(hwnd)) w->style = (w->style | add) & ~remove;
    };
    switch (command) {
        case SW_HIDE:
            if (!wasVisible) return FALSE;
            SendW(hwnd, WM_SHOWWINDOW, FALSE, 0);
            SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                         SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            return TRUE;
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
        case SW_SHOWMINNOACTIVE:
        case SW_FORCEMINIMIZE: {
            if (!wasVisible) SendW(hwnd, WM_SHOWWINDOW, TRUE, 0);
            setState(WS_MINIMIZE | WS_VISIBLE, WS_MAXIMIZE);
            {
                auto lock = Lock();
                // setState has already cleared WS_MAXIMIZE in the style, so the value read at the
                // start has to decide. A maximised window keeps its earlier normal rectangle; any
                // other saves the one it has now.
                if (auto w = Find(hwnd)) w->normalRect = maximized ? w->normalRect : w->rect;
            }
            // Minimising leaves the rectangle alone and does not go through SetWindowPos, so the
            // size message and the activation change are done here by hand.
            SendW(hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
            HWND active;
            {
                auto lock = Lock();
                active = S().active;
            }
            if (topLevel && active == hwnd) ActivateOtherThan(hwnd);
            PresenterWindowsChanged();
            return wasVisible;
        }
        case SW_MAXIMIZE: {
            if (!wasVisible) SendW(hwnd, WM_SHOWWINDOW, TRUE, 0);
            RECT area;
            {
                auto lock = Lock();
                auto w = Find(hwnd);
                if (!w) return FALSE;
                // Saved before the maximise bit is set and SetWindowPos runs; from then on
                // SetWindowPos leaves normalRect alone.
                if (!(w->style & (WS_MINIMIZE | WS_MAXIMIZE))) w->normalRect = w->rect;
                auto parent = Find(w->parent);
                // The area is the parent's whole client rectangle, moved to (0, 0) because child
                // positions count from its corner. For a top-level window that is the full
                // desktop.
                area = RECT{0, 0, Width(parent->client), Height(parent->client)};
                w->style = (w->style | WS_MAXIMIZE) & ~static_cast<DWORD>(WS_MINIMIZE);
            }
            SetWindowPos(hwnd, HWND_TOP, area.left, area.top, Width(area), Height(area),
                         SWP_SHOWWINDOW | SWP_FRAMECHANGED | noActivate);
            RECT c;
            GetClientRect(hwnd, &c);
            SendW(hwnd, WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(c.right, c.bottom));
            return wasVisible;
        }
        case SW_RESTORE:
        case SW_SHOWNORMAL:
        case SW_SHOWDEFAULT:
        case SW_SHOW:
        case SW_SHOWNA:
        case SW_SHOWNOACTIVATE: {
            bool activate = command == SW_RESTORE || command == SW_SHOWNORMAL || command == SW_SHOWDEFAULT ||
                            command == SW_SHOW;
            UINT flags = SWP_SHOWWINDOW | (activate ? noActivate : SWP_NOACTIVATE);
            if (!wasVisible) SendW(hwnd, WM_SHOWWINDOW, TRUE, 0);
            // SW_SHOW and SW_SHOWNA show a minimised or maximised window as it is; the other
            // commands of this group bring back the normal rectangle. The bits are cleared first,
            // so that SetWindowPos treats the result as the normal state.
            if ((minimized || maximized) && command != SW_SHOW && command != SW_SHOWNA) {
                setState(0, WS_MINIMIZE | WS_MAXIMIZE);
                SetWindowPos(hwnd, nullptr, normal.left, normal.top, Width(normal), Height(normal),
                             flags | SWP_NOZORDER | SWP_FRAMECHANGED);
                RECT c;
                GetClientRect(hwnd, &c);
                SendW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(c.right, c.bottom));
            } else {
                SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, flags | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
            }
            return wasVisible;
        }
        default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
    }
}

// Returns whether the window was disabled before, not success. Nothing is sent when it is already
// in the wanted state.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
    bool wasDisabled;
    HWND focus;
    {
        auto lock = Lock();
        auto w = FindOrFail(hwnd);
        if (!w) return FALSE;
        wasDisabled = (w->style & WS_DISABLED) != 0;
        if (wasDisabled == !enable) return wasDisabled;
        if (enable)
            w->style &= ~static_cast<DWORD>(WS_DISABLED);
        else
            w->style |= WS_DISABLED;
        focus = S().focus;
    }
    // The focus is taken away if it lies anywhere in the disabled window's tree. By now the
    // disabled bit is set, so a WM_KILLFOCUS handler cannot put the focus back on this window:
    // SetFocus refuses it.
    if (!enable && focus && IsDescendant(hwnd, focus)) SetFocus(nullptr);
    SendW(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled;
}

namespace {

// The point and the rectangle are in the parent's client coordinates, while the window region
// counts from the window's own corner. For a window at (30, 40), the point (35, 50) is tested
// against the region as (5, 10).
bool ContainsPoint(const Window& w, POINT inParentClient) {
    if (!PtInRect(&w.rect, inParentClient)) return false;
    if (w.windowRgn && !PtInRegion(w.windowRgn, inParentClient.x - w.rect.left, inParentClient.y - w.rect.top))
        return false;
    return true;
}

// The deepest visible, enabled window under a screen point.
HWND HitWindow(POINT pt) {
    auto desktop = Find(S().desktop);
    for (HWND h : desktop->children) {
        auto w = Find(h);
        if (!w || !(w->style & WS_VISIBLE) || (w->style & WS_MINIMIZE) || w->messageOnly) continue;
        // A window that is layered and transparent at once lets the mouse through to what lies
        // below. Either style alone does not.
        if ((w->exStyle & (WS_EX_LAYERED | WS_EX_TRANSPARENT)) == (WS_EX_LAYERED | WS_EX_TRANSPARENT)) continue;
        if (!ContainsPoint(*w, pt)) continue;
        // Descend through enabled, visible children. A disabled window keeps the point for
        // itself: its children are out of reach while it is disabled (a modal box's owner).
        POINT local{pt.x - w->client.left, pt.y - w->client.top};
        for (;;) {
            if (w->style & WS_DISABLED) break;
            // A point on the frame belongs to the window itself. Children are clipped to the
            // client area, so one that reaches beyond it cannot be hit there.
            if (!PtInRect(&w->client, POINT{local.x + w->client.left, local.y + w->client.top})) break;
            WindowPtr next;
            // The first match from the top wins. A disabled child is passed over, so the point
            // goes to a sibling below it or to the parent.
            for (HWND c : w->children) {
                auto cw = Find(c);
                if (cw && (cw->style & WS_VISIBLE) && !(cw->style & WS_DISABLED) && ContainsPoint(*cw, local)) {
                    next = cw;
                    break;
                }
            }
            if (!next) break;
            w = next;
            // Moves the point into the child's client space for the next round: (17, 27) with a
            // child whose client corner is (10, 20) becomes (7, 7).
            local = POINT{local.x - w->client.left, local.y - w->client.top};
        }
        return w->handle;
    }
    return S().desktop;
}

}  // namespace

HWND WindowFromPoint(POINT point) {
    auto lock = Lock();
    EnsureDesktop();
    return HitWindow(point);
}

// Looks one level down only, and the point is in the parent's client coordinates. Outside the
// client area the result is null; inside it, with no matching child, the parent itself.
HWND ChildWindowFromPointEx(HWND parent, POINT point, UINT flags) {
    auto lock = Lock();
    auto p = FindOrFail(parent);
    if (!p) return nullptr;
    RECT client{0, 0, Width(p->client), Height(p->client)};
    if (!PtInRect(&client, point)) return nullptr;
    for (HWND c : p->children) {
        auto w = Find(c);
        if (!w) continue;
        if ((flags & CWP_SKIPINVISIBLE) && !(w->style & WS_VISIBLE)) continue;
        if ((flags & CWP_SKIPDISABLED) && (w->style & WS_DISABLED)) continue;
        if ((flags & CWP_SKIPTRANSPARENT) && (w->exStyle & WS_EX_TRANSPARENT)) continue;
        if (ContainsPoint(*w, point)) return c;
    }
    return parent;
}
HWND ChildWindowFromPoint(HWND parent, POINT point) { return ChildWindowFromPointEx(parent, point, CWP_ALL); }
HWND RealChildWindowFromPoint(HWND parent, POINT point) {
    return ChildWindowFromPointEx(parent, point, CWP_SKIPINVISIBLE);
}

// The region handle is stored, not copied, and from then on belongs to the window: it is deleted
// when another replaces it or the window is freed, so the caller must not delete it. Null takes
// the shape away. The parent is invalidated as well, since a new shape can uncover part of it.
int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw) {
    {
        auto lock = Lock();
        auto w = FindOrFail(hwnd);
        if (!w) return 0;
        if (w->windowRgn) DeleteObject(w->windowRgn);
        w->windowRgn = region;
        if (redraw) {
            InvalidateWindow(*w, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
            if (!IsTopLevel(*w))
                if (auto p = Find(w->parent)) {
                    HRGN r = CreateRectRgnIndirect(&w->rect);
                    InvalidateWindow(*p, r, RDW_INVALIDATE | RDW_ERASE);
                    DeleteObject(r);
                }
        }
    }
    if (redraw) WakeThread(GetWindowThreadProcessId(hwnd, nullptr), QS_PAINT);
    PresenterWindowsChanged();
    return 1;
}

// Copies into a region the caller made, so the window's own handle is not given out. ERROR also
// stands for a window that has no region.
int GetWindowRgn(HWND hwnd, HRGN region) {
    auto lock = Lock();
    auto w = FindOrFail(hwnd);
    if (!w || !region || !w->windowRgn) return ERROR;
    return CombineRgn(region, w->windowRgn, nullptr, RGN_COPY);
}

BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags) {
    auto lock = Lock();
    auto w = FindOrFail(hwnd);
    if (!w) return FALSE;
    // The window needs WS_EX_LAYERED before this call. Key, alpha and flags are stored together,
    // whichever of the two values the flags select.
    if (!(w->exStyle & WS_EX_LAYERED)) return plat::Fail(ERROR_INVALID_PARAMETER);
    w->layerKey = key;
    w->layerAlpha = alpha;
    w->layerFlags = flags;
    PresenterWindowsChanged();
    return TRUE;
}

// SWP_NOACTIVATE is left out, so a visible top-level window is also activated.
BOOL BringWindowToTop(HWND hwnd) {
    return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// ---- Activation, focus, capture ---------------------------------------------------------

namespace plat::gui::detail {

void ActivateOtherThan(HWND hwnd) {
    HWND next = nullptr;
    {
        auto lock = Lock();
        auto w = Find(hwnd);
        // The owner first, then the topmost other visible top-level window.
        if (w && w->owner) {
            auto o = Find(w->owner);
            // A disabled owner is passed over. Code that disabled the owner for a modal box has to
            // enable it before the box goes away, or the activation may land on another window.
            if (o && (o->style & WS_VISIBLE) && !(o->style & (WS_MINIMIZE | WS_DISABLED))) next = o->handle;
        }
        if (!next)
            for (HWND h : Find(S().desktop)->children) {
                auto o = Find(h);
                // The list starts at the top of the Z-order, so the first window that passes is
                // the one the user sees uppermost. Tool windows and windows that refuse activation
                // are not picked on their own, nor are those being destroyed.
                if (h != hwnd && o && (o->style & WS_VISIBLE) && !(o->style & WS_MINIMIZE) && !o->messageOnly &&
                    !(o->exStyle & (WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE)) && !o->destroying) {
                    next = h;
                    break;
                }
            }
    }
    if (next) {
        SetActiveWindow(next);
    } else {
        HWND old;
        {
            auto lock = Lock();
            // With no candidate left, the state is cleared before the messages, so the handlers
            // already find no active window.
            old = S().active;
            S().active = nullptr;
        }
        if (old) {
            SendW(old, WM_NCACTIVATE, FALSE, 0);
            SendW(old, WM_ACTIVATE, WA_INACTIVE, 0);
        }
    }
}

}  // namespace plat::gui::detail

namespace {
// The window kept in `which` (active, focus, capture) when it belongs to the calling thread.
HWND OfThisThread(HWND State::*which) {
    // The active, focus and capture windows are kept once for all threads, but each thread is told
    // only of its own: a window of another thread gives null. GetForegroundWindow reads the same
    // active field without this filter.
    auto lock = Lock();
    auto w = Find(S().*which);
    return w && w->thread == GetCurrentThreadId() ? w->handle : nullptr;
}
}  // namespace

HWND GetActiveWindow() { return OfThisThread(&State::active); }

// The new state is stored first, then the old window is told, the focus taken from its tree, and
// the new window told last. Null is returned for failure and also when nothing was active before.
// This function does not give the focus to any window.
HWND SetActiveWindow(HWND hwnd) {
    HWND old;
    {
        auto lock = Lock();
        auto w = FindOrFail(hwnd);
        if (!w) return nullptr;
        // A child stands for its top-level window, so activating a control activates the dialog
        // around it.
        w = TopLevelOf(w);
        hwnd = w->handle;
        if (hwnd == S().desktop || w->messageOnly) return nullptr;
        old = S().active;
        // No messages are sent without a real change. This also stops a handler that activates the
        // same window again from recursing, since the state is already set when it runs.
        if (old == hwnd) return old;
        S().active = hwnd;
        if (InputLogOn()) InputLog("active %s -> %s", DescribeWindow(old).c_str(), DescribeWindow(hwnd).c_str());
        BringToTop(hwnd);
        // Every owner up the chain remembers it, so the last active popup of the main
        // window is also a box owned by one of its dialogs.
        int depth = 0;
        for (auto o = Find(w->owner); o && depth < 64; o = Find(o->owner), ++depth) o->lastActivePopup = hwnd;
        // Keyboard focus leaves the old window's tree.
    }
    if (old && IsWindow(old)) {
        SendW(old, WM_NCACTIVATE, FALSE, 0);
        SendW(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, IsIconic(old)), reinterpret_cast<LPARAM>(hwnd));
    }
    HWND focus;
    {
        auto lock = Lock();
        focus = S().focus;
        // A focus window already inside the new active window keeps the focus and gets no message.
        // Otherwise the field is cleared under the lock and WM_KILLFOCUS follows without it.
        if (focus && !IsDescendant(hwnd, focus)) S().focus = nullptr;
        else focus = nullptr;
    }
    if (focus) SendW(focus, WM_KILLFOCUS, 0, 0);
    SendW(hwnd, WM_NCACTIVATE, TRUE, 0);
    SendW(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, IsIconic(hwnd)), reinterpret_cast<LPARAM>(old));
    PresenterWindowsChanged();
    return old;
}

HWND GetForegroundWindow() {
    auto lock = Lock();
    return S().active;
}

BOOL SetForegroundWindow(HWND hwnd) {
    if (!IsWindow(hwnd)) return FALSE;
    SetActiveWindow(hwnd);
    return TRUE;
}

HWND GetFocus() { return OfThisThread(&State::focus); }

// Null just takes the focus away. Otherwise the window's top-level window is made active first,
// then the focus moves: WM_KILLFOCUS to the old window, WM_SETFOCUS to the new one, each naming
// the other. A disabled window is refused.
HWND SetFocus(HWND hwnd) {
    HWND old;
    if (!hwnd) {
        {
            auto lock = Lock();
            old = S().focus;
            S().focus = nullptr;
            if (old && InputLogOn()) InputLog("focus %s -> (none)", DescribeWindow(old).c_str());
        }
        if (old) SendW(old, WM_KILLFOCUS, 0, 0);
        return old;
    }
    HWND top;
    {
        auto lock = Lock();
        auto w = FindOrFail(hwnd);
        if (!w) return nullptr;
        if (w->style & WS_DISABLED) return nullptr;
        top = TopLevelOf(w)->handle;
        old = S().focus;
    }
    if (GetForegroundWindow() != top) {
        SetActiveWindow(top);
        auto lock = Lock();
        // The activation messages may have moved the focus or destroyed the window, so the old
        // focus is read again and the handle checked.
        old = S().focus;
        if (!Find(hwnd)) return nullptr;
    }
    if (old == hwnd) return old;
    {
        auto lock = Lock();
        S().focus = hwnd;
        if (InputLogOn()) InputLog("focus %s -> %s", DescribeWindow(old).c_str(), DescribeWindow(hwnd).c_str());
    }
    if (old && IsWindow(old)) SendW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    {
        auto lock = Lock();
        // The WM_KILLFOCUS handler may have set the focus elsewhere. WM_SETFOCUS would then reach
        // a window that no longer has it, after the newer focus change had been reported.
        if (S().focus != hwnd) return old;
    }
    SendW(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

HWND GetCapture() { return OfThisThread(&State::capture); }

HWND SetCapture(HWND hwnd) {
    HWND old;
    {
        auto lock = Lock();
        if (!FindOrFail(hwnd)) return nullptr;
        old = S().capture;
        S().capture = hwnd;
    }
    // The loser is told who took the capture. Setting it again on the same window sends nothing.
    if (old && old != hwnd) SendW(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    return old;
}

BOOL ReleaseCapture() {
    HWND old;
    {
        auto lock = Lock();
        old = S().capture;
        // Cleared before the message, so a handler of WM_CAPTURECHANGED that calls ReleaseCapture
        // again finds nothing and the calls do not loop.
        S().capture = nullptr;
    }
    if (old) SendW(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

// ---- Dialog-item helpers -----------------------------------------------------------------

HWND GetDlgItem(HWND dialog, int id) {
    auto lock = Lock();
    auto w = FindOrFail(dialog);
    if (!w) return nullptr;
    // Searches direct children only, from the top of the Z-order; with duplicate ids the uppermost
    // control wins.
    for (HWND c : w->children)
        if (auto cw = Find(c); cw && static_cast<int>(cw->id) == id) return c;
    SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
    auto lock = Lock();
    auto w = FindOrFail(hwnd);
    // For a window that is not a child the id field holds its menu, so 0 is returned instead.
    if (!w || !(w->style & WS_CHILD)) return 0;
    return static_cast<int>(w->id);
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
    HWND item = GetDlgItem(dialog, id);
    return item ? SetWindowTextW(item, text) : FALSE;
}
BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
    HWND item = GetDlgItem(dialog, id);
    return item ? SetWindowTextA(item, text) : FALSE;
}
UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR text, int count) {
    // Emptied before the lookup, so a missing control leaves the caller an empty string and not
    // old contents.
    if (text && count > 0) text[0] = 0;
    HWND item = GetDlgItem(dialog, id);
    return item ? static_cast<UINT>(GetWindowTextW(item, text, count)) : 0;
}
UINT GetDlgItemTextA(HWND dialog, int id, LPSTR text, int count) {
    if (text && count > 0) text[0] = 0;
    HWND item = GetDlgItem(dialog, id);
    return item ? static_cast<UINT>(GetWindowTextA(item, text, count)) : 0;
}
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    // A missing control gives 0, which the message may also return; a caller that must know the
    // difference has to look the control up itself.
    HWND item = GetDlgItem(dialog, id);
    return item ? SendMessageW(item, message, wParam, lParam) : 0;
}
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND item = GetDlgItem(dialog, id);
    return item ? SendMessageA(item, message, wParam, lParam) : 0;
}

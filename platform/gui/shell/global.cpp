// Global memory blocks and the clipboard.
#include <cstring>
#include <cwctype>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/gui/mfc/winctrl.h"
#include "platform/gui/shell/winmem.h"
#include "platform/kernel/thread.h"

namespace {

struct Block {
    UINT flags = 0;
    std::vector<unsigned char> bytes;
    int locks = 0;
};

std::recursive_mutex g_memLock;
std::set<Block*>& Blocks() {
    static std::set<Block*> s;
    return s;
}

Block* Find(HGLOBAL h) {
    auto* b = static_cast<Block*>(h);
    return h && Blocks().count(b) ? b : nullptr;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    auto* b = new (std::nothrow) Block();
    if (!b) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    b->flags = flags & ~GMEM_ZEROINIT;
    b->bytes.assign(bytes, 0);  // cleared whatever the flags: no stale bytes leak out
    std::lock_guard l(g_memLock);
    Blocks().insert(b);
    return b;
}

HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags) {
    std::lock_guard l(g_memLock);
    Block* b = Find(mem);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (flags & GMEM_MODIFY) {
        b->flags = (b->flags & ~GMEM_DISCARDABLE) | (flags & GMEM_DISCARDABLE);
        return mem;
    }
    // A locked fixed block cannot move; ours never move, so only the size changes.
    b->bytes.resize(bytes, 0);
    return mem;
}

HGLOBAL GlobalFree(HGLOBAL mem) {
    std::lock_guard l(g_memLock);
    Block* b = Find(mem);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return mem;
    }
    Blocks().erase(b);
    delete b;
    return nullptr;
}

LPVOID GlobalLock(HGLOBAL mem) {
    std::lock_guard l(g_memLock);
    Block* b = Find(mem);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (b->locks < 0xFF) ++b->locks;
    // An empty block still hands out a distinct, valid pointer.
    if (b->bytes.empty()) b->bytes.reserve(1);
    return b->bytes.data() ? b->bytes.data() : static_cast<LPVOID>(b);
}

BOOL GlobalUnlock(HGLOBAL mem) {
    std::lock_guard l(g_memLock);
    Block* b = Find(mem);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (b->locks > 0) --b->locks;
    if (b->locks == 0) {
        SetLastError(NO_ERROR);
        return FALSE;
    }
    return TRUE;
}

SIZE_T GlobalSize(HGLOBAL mem) {
    std::lock_guard l(g_memLock);
    Block* b = Find(mem);
    return b ? b->bytes.size() : 0;
}

UINT GlobalFlags(HGLOBAL mem) {
    std::lock_guard l(g_memLock);
    Block* b = Find(mem);
    if (!b) return GMEM_INVALID_HANDLE;
    return (b->flags & GMEM_DISCARDABLE) | static_cast<UINT>(b->locks & GMEM_LOCKCOUNT);
}

HGLOBAL GlobalHandle(LPCVOID pointer) {
    std::lock_guard l(g_memLock);
    for (Block* b : Blocks())
        if (pointer && (b->bytes.data() == pointer || static_cast<LPCVOID>(b) == pointer)) return b;
    return nullptr;
}

// ---- Clipboard ---------------------------------------------------------------------------

namespace {

struct Clipboard {
    std::recursive_mutex lock;
    HWND openBy = nullptr;
    bool open = false;
    DWORD openThread = 0;
    HWND owner = nullptr;
    std::map<UINT, HGLOBAL> data;
    HGLOBAL textCopy = nullptr;  // the block handed out for the shared text
    std::map<std::wstring, UINT> registered;
};
Clipboard& C() {
    static Clipboard* c = new Clipboard;
    return *c;
}

HGLOBAL TextBlock(const std::wstring& text, bool wide) {
    HGLOBAL h;
    if (wide) {
        h = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
        std::memcpy(GlobalLock(h), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    } else {
        std::string a = plat::WideToAnsi(text);
        h = GlobalAlloc(GMEM_MOVEABLE, a.size() + 1);
        std::memcpy(GlobalLock(h), a.c_str(), a.size() + 1);
    }
    GlobalUnlock(h);
    return h;
}

std::wstring BlockText(HGLOBAL h, bool wide) {
    SIZE_T size = GlobalSize(h);
    const void* p = GlobalLock(h);
    std::wstring out;
    if (p && wide) {
        const auto* w = static_cast<const wchar_t*>(p);
        out.assign(w, wcsnlen(w, size / sizeof(wchar_t)));
    } else if (p) {
        const auto* a = static_cast<const char*>(p);
        out = plat::AnsiToWide(std::string(a, strnlen(a, size)));
    }
    GlobalUnlock(h);
    return out;
}

bool OpenedByCaller() { return C().open && C().openThread == GetCurrentThreadId(); }

}  // namespace

BOOL OpenClipboard(HWND owner) {
    auto& c = C();
    std::lock_guard l(c.lock);
    if (c.open && c.openThread != GetCurrentThreadId()) return plat::Fail(ERROR_ACCESS_DENIED);
    c.open = true;
    c.openBy = owner;
    c.openThread = GetCurrentThreadId();
    return TRUE;
}

BOOL CloseClipboard() {
    auto& c = C();
    std::lock_guard l(c.lock);
    if (!OpenedByCaller()) return plat::Fail(ERROR_CLIPBOARD_NOT_OPEN);
    c.open = false;
    c.openBy = nullptr;
    return TRUE;
}

BOOL EmptyClipboard() {
    auto& c = C();
    std::lock_guard l(c.lock);
    if (!OpenedByCaller()) return plat::Fail(ERROR_CLIPBOARD_NOT_OPEN);
    for (auto& [f, h] : c.data) GlobalFree(h);
    c.data.clear();
    if (c.textCopy) GlobalFree(c.textCopy);
    c.textCopy = nullptr;
    plat::gui::SetClipboardText(L"");
    c.owner = c.openBy;
    return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE mem) {
    auto& c = C();
    std::lock_guard l(c.lock);
    if (!OpenedByCaller()) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    if (format == CF_UNICODETEXT || format == CF_TEXT) {
        // Text lives in the store the edit controls share.
        plat::gui::SetClipboardText(mem ? BlockText(mem, format == CF_UNICODETEXT) : L"");
        if (mem) GlobalFree(mem);
        return mem;
    }
    auto it = c.data.find(format);
    if (it != c.data.end() && it->second != mem) GlobalFree(it->second);
    c.data[format] = mem;
    return mem;
}

HANDLE GetClipboardData(UINT format) {
    auto& c = C();
    std::lock_guard l(c.lock);
    if (!OpenedByCaller()) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    if (format == CF_UNICODETEXT || format == CF_TEXT) {
        std::wstring text = plat::gui::GetClipboardText();
        if (text.empty()) return nullptr;
        if (c.textCopy) GlobalFree(c.textCopy);
        c.textCopy = TextBlock(text, format == CF_UNICODETEXT);
        return c.textCopy;
    }
    auto it = c.data.find(format);
    return it == c.data.end() ? nullptr : it->second;
}

BOOL IsClipboardFormatAvailable(UINT format) {
    auto& c = C();
    std::lock_guard l(c.lock);
    if (format == CF_UNICODETEXT || format == CF_TEXT) return !plat::gui::GetClipboardText().empty();
    return c.data.count(format) != 0;
}

int CountClipboardFormats() {
    auto& c = C();
    std::lock_guard l(c.lock);
    return static_cast<int>(c.data.size()) + (plat::gui::GetClipboardText().empty() ? 0 : 2);
}

UINT EnumClipboardFormats(UINT format) {
    auto& c = C();
    std::lock_guard l(c.lock);
    std::vector<UINT> all;
    if (!plat::gui::GetClipboardText().empty()) all = {CF_TEXT, CF_UNICODETEXT};
    for (auto& [f, h] : c.data) all.push_back(f);
    if (format == 0) return all.empty() ? 0 : all.front();
    for (size_t i = 0; i + 1 < all.size(); ++i)
        if (all[i] == format) return all[i + 1];
    return 0;
}

HWND GetClipboardOwner() { return C().owner; }
HWND GetOpenClipboardWindow() { return C().open ? C().openBy : nullptr; }

UINT RegisterClipboardFormatW(LPCWSTR name) {
    if (!name || !*name) return 0;
    auto& c = C();
    std::lock_guard l(c.lock);
    std::wstring key;
    for (const wchar_t* p = name; *p; ++p) key += static_cast<wchar_t>(towlower(static_cast<wint_t>(*p)));
    auto it = c.registered.find(key);
    if (it != c.registered.end()) return it->second;
    UINT id = 0xC000 + static_cast<UINT>(c.registered.size());
    c.registered[key] = id;
    return id;
}

UINT RegisterClipboardFormatA(LPCSTR name) {
    if (!name) return 0;
    std::wstring w = plat::AnsiToWide(name);
    return RegisterClipboardFormatW(w.c_str());
}

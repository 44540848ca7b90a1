// Global memory blocks and the clipboard.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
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

// Sets the last error and returns a null handle or pointer, for the failure paths.
std::nullptr_t FailNull(DWORD code) {
    SetLastError(code);
    return nullptr;
}

// A block's bytes live in one allocation. A movable block's handle is its Block; a fixed
// block's handle is the address of its bytes, as on Windows, so either form of use works.
struct Block {
    UINT flags = 0;
    unsigned char* data = nullptr;
    size_t size = 0, capacity = 0;
    int locks = 0;
    bool Fixed() const { return !(flags & GMEM_MOVEABLE); }
};

std::recursive_mutex g_memLock;
std::set<Block*>& Movable() {
    static std::set<Block*> s;
    return s;
}
std::map<void*, Block*>& Fixed() {
    static std::map<void*, Block*> m;
    return m;
}

Block* Find(HGLOBAL h) {
    if (!h) return nullptr;
    auto* b = static_cast<Block*>(h);
    if (Movable().count(b)) return b;
    auto it = Fixed().find(h);
    return it == Fixed().end() ? nullptr : it->second;
}

HGLOBAL HandleOf(Block* b) { return b->Fixed() ? static_cast<HGLOBAL>(b->data) : static_cast<HGLOBAL>(b); }

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    auto* b = new (std::nothrow) Block();
    // Cleared whatever the flags: no stale bytes leak out. At least one byte, so every
    // block has its own address.
    unsigned char* data = b ? static_cast<unsigned char*>(std::calloc(std::max<SIZE_T>(bytes, 1), 1)) : nullptr;
    if (!data) {
        delete b;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    b->flags = flags & ~GMEM_ZEROINIT;
    b->data = data;
    b->size = bytes;
    b->capacity = std::max<SIZE_T>(bytes, 1);
    std::lock_guard l(g_memLock);
    if (b->Fixed()) Fixed()[b->data] = b;
    else Movable().insert(b);
    return HandleOf(b);
}

HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags) {
    std::lock_guard l(g_memLock);
    Block* b = Find(mem);
    if (!b) return FailNull(ERROR_INVALID_HANDLE);
    if (flags & GMEM_MODIFY) {
        b->flags = (b->flags & ~GMEM_DISCARDABLE) | (flags & GMEM_DISCARDABLE);
        return mem;
    }
    if (bytes > b->capacity) {
        // A fixed block moves only when GMEM_MOVEABLE allows it; its handle changes then.
        if (b->Fixed() && !(flags & GMEM_MOVEABLE)) return FailNull(ERROR_NOT_ENOUGH_MEMORY);
        auto* data = static_cast<unsigned char*>(std::calloc(bytes, 1));
        if (!data) return FailNull(ERROR_NOT_ENOUGH_MEMORY);
        std::memcpy(data, b->data, b->size);
        if (b->Fixed()) Fixed().erase(b->data);
        std::free(b->data);
        b->data = data;
        b->capacity = bytes;
        if (b->Fixed()) Fixed()[b->data] = b;
    } else if (bytes > b->size) {
        std::memset(b->data + b->size, 0, bytes - b->size);
    }
    b->size = bytes;
    return HandleOf(b);
}

HGLOBAL GlobalFree(HGLOBAL mem) {
    std::lock_guard l(g_memLock);
    Block* b = Find(mem);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return mem;
    }
    if (b->Fixed()) Fixed().erase(b->data);
    else Movable().erase(b);
    std::free(b->data);
    delete b;
    return nullptr;
}

LPVOID GlobalLock(HGLOBAL mem) {
    std::lock_guard l(g_memLock);
    Block* b = Find(mem);
    if (!b) return FailNull(ERROR_INVALID_HANDLE);
    if (!b->Fixed() && b->locks < 0xFF) ++b->locks;
    return b->data;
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
    return b ? b->size : 0;
}

UINT GlobalFlags(HGLOBAL mem) {
    std::lock_guard l(g_memLock);
    Block* b = Find(mem);
    if (!b) return GMEM_INVALID_HANDLE;
    return (b->flags & GMEM_DISCARDABLE) | static_cast<UINT>(b->locks & GMEM_LOCKCOUNT);
}

HGLOBAL GlobalHandle(LPCVOID pointer) {
    std::lock_guard l(g_memLock);
    if (!pointer) return nullptr;
    auto it = Fixed().find(const_cast<void*>(pointer));
    if (it != Fixed().end()) return it->first;
    for (Block* b : Movable())
        if (b->data == pointer) return b;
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
    if (!OpenedByCaller()) return FailNull(ERROR_CLIPBOARD_NOT_OPEN);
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
    if (!OpenedByCaller()) return FailNull(ERROR_CLIPBOARD_NOT_OPEN);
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

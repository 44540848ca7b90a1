// The clipboard (global memory blocks live in platform/kernel/globalmem.cpp).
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

}  // namespace

// ---- Clipboard ---------------------------------------------------------------------------

namespace {

// Text is not kept in data: it lives in the store shared with the edit controls, and data holds
// the blocks of the other formats, which the clipboard owns until they are replaced or emptied.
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
// Never deleted, so calls made from static destructors at exit still find it alive.
Clipboard& C() {
    static Clipboard* c = new Clipboard;
    return *c;
}

// Returns a new unlocked block that the caller must free. The size counts the terminator: wide
// "abc" takes 4 * sizeof(wchar_t) bytes.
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

// Reads up to the first null character or the end of the block, so a block without a terminator is
// not overrun. A block that cannot be locked gives an empty string.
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

// Takes no lock itself; callers hold it so that both fields are read together.
bool OpenedByCaller() { return C().open && C().openThread == GetCurrentThreadId(); }

}  // namespace

BOOL OpenClipboard(HWND owner) {
    auto& c = C();
    std::lock_guard l(c.lock);
    // The opening thread may open again. Opens are not counted: the newer window replaces the
    // older, and a single close ends them all.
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
    // Ownership changes only here, so setting data without emptying first leaves the previous
    // owner in place.
    c.owner = c.openBy;
    return TRUE;
}

// Takes over mem on success. Text is copied out and its block freed at once, so the handle
// returned for text only signals success and must not be used.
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
    // Setting the same handle again must not free it, since it is stored again below.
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
        // The block stays the clipboard's. The next successful request for text, in either format,
        // frees it, so callers must copy what they need first.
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
    // Stored text counts as two formats, CF_TEXT and CF_UNICODETEXT, because either can be
    // produced from it.
    return static_cast<int>(c.data.size()) + (plat::gui::GetClipboardText().empty() ? 0 : 2);
}

// Text formats come first, then the others in ascending order. With text and 0xC000 present,
// passing each result back gives CF_TEXT, CF_UNICODETEXT, 0xC000, then 0. An unknown format also
// gives 0.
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
    // Names are matched without regard to case, so the lowercased form is the key.
    for (const wchar_t* p = name; *p; ++p) key += static_cast<wchar_t>(towlower(static_cast<wint_t>(*p)));
    auto it = c.registered.find(key);
    if (it != c.registered.end()) return it->second;
    // Entries are never removed, so the count gives an unused number: the first name gets 0xC000,
    // the third 0xC002.
    UINT id = 0xC000 + static_cast<UINT>(c.registered.size());
    c.registered[key] = id;
    return id;
}

UINT RegisterClipboardFormatA(LPCSTR name) {
    if (!name) return 0;
    std::wstring w = plat::AnsiToWide(name);
    return RegisterClipboardFormatW(w.c_str());
}

// Dropped files (HDROP), OLE data objects, drop targets and the drag-and-drop loop.
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/gui/mfc/ctrl_internal.h"
#include "platform/gui/shell/oleidl.h"

// ---- HDROP -------------------------------------------------------------------------------

namespace plat::gui {

HGLOBAL MakeDropFiles(const std::vector<std::wstring>& paths, POINT point, bool nonClient) {
    std::vector<unsigned char> list;
    auto put16 = [&](uint16_t u) {
        list.push_back(static_cast<unsigned char>(u & 0xFF));
        list.push_back(static_cast<unsigned char>(u >> 8));
    };
    for (const auto& p : paths) {
        for (wchar_t c : p) {
            uint32_t cp = static_cast<uint32_t>(c);
            if (cp >= 0x10000) {
                cp -= 0x10000;
                put16(static_cast<uint16_t>(0xD800 + (cp >> 10)));
                put16(static_cast<uint16_t>(0xDC00 + (cp & 0x3FF)));
            } else {
                put16(static_cast<uint16_t>(cp));
            }
        }
        put16(0);
    }
    put16(0);
    const DWORD header = sizeof(DROPFILES);
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, header + list.size());
    auto* bytes = static_cast<unsigned char*>(GlobalLock(h));
    // The header, field by field, little-endian.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
    };
    put32(0, header);
    put32(4, static_cast<uint32_t>(point.x));
    put32(8, static_cast<uint32_t>(point.y));
    put32(12, nonClient ? 1 : 0);
    put32(16, 1);
    std::memcpy(bytes + header, list.data(), list.size());
    GlobalUnlock(h);
    return h;
}

std::vector<std::wstring> DropFileNames(HGLOBAL drop) {
    std::vector<std::wstring> out;
    SIZE_T size = GlobalSize(drop);
    const auto* bytes = static_cast<const unsigned char*>(GlobalLock(drop));
    if (!bytes || size < sizeof(DROPFILES)) {
        if (bytes) GlobalUnlock(drop);
        return out;
    }
    auto get32 = [&](size_t at) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes[at + static_cast<size_t>(i)]) << (8 * i);
        return v;
    };
    size_t at = get32(0);
    bool wide = get32(16) != 0;
    if (wide) {
        std::u16string cur;
        for (; at + 1 < size; at += 2) {
            char16_t u = static_cast<char16_t>(bytes[at] | (bytes[at + 1] << 8));
            if (u == 0) {
                if (cur.empty()) break;
                std::wstring w;
                for (size_t k = 0; k < cur.size(); ++k) {
                    char16_t c = cur[k];
                    if (c >= 0xD800 && c < 0xDC00 && k + 1 < cur.size()) {
                        w += static_cast<wchar_t>(0x10000 + ((c - 0xD800) << 10) + (cur[k + 1] - 0xDC00));
                        ++k;
                    } else {
                        w += static_cast<wchar_t>(c);
                    }
                }
                out.push_back(w);
                cur.clear();
            } else {
                cur += u;
            }
        }
    } else {
        std::string cur;
        for (; at < size; ++at) {
            if (bytes[at] == 0) {
                if (cur.empty()) break;
                out.push_back(plat::AnsiToWide(cur));
                cur.clear();
            } else {
                cur += static_cast<char>(bytes[at]);
            }
        }
    }
    GlobalUnlock(drop);
    return out;
}

}  // namespace plat::gui

void DragAcceptFiles(HWND hwnd, BOOL accept) {
    LONG ex = GetWindowLongW(hwnd, GWL_EXSTYLE);
    SetWindowLongW(hwnd, GWL_EXSTYLE, accept ? (ex | WS_EX_ACCEPTFILES) : (ex & ~WS_EX_ACCEPTFILES));
}

namespace {
// The count of dropped files (index 0xFFFFFFFF), the length a name needs (no buffer), or
// the name copied into the buffer, cut to fit and terminated; `name` gives it in the
// caller's characters.
template <class Char, class Name>
UINT QueryDropFile(HDROP drop, UINT index, Char* buffer, UINT count, Name name) {
    auto names = plat::gui::DropFileNames(reinterpret_cast<HGLOBAL>(drop));
    if (index == 0xFFFFFFFF) return static_cast<UINT>(names.size());
    if (index >= names.size()) return 0;
    const std::basic_string<Char> n = name(names[index]);
    if (!buffer) return static_cast<UINT>(n.size());
    if (count == 0) return 0;
    size_t c = std::min<size_t>(n.size(), count - 1);
    n.copy(buffer, c);
    buffer[c] = 0;
    return static_cast<UINT>(c);
}
}  // namespace

UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR buffer, UINT count) {
    return QueryDropFile(drop, index, buffer, count, [](const std::wstring& n) { return n; });
}

UINT DragQueryFileA(HDROP drop, UINT index, LPSTR buffer, UINT count) {
    return QueryDropFile(drop, index, buffer, count, [](const std::wstring& n) { return plat::WideToAnsi(n); });
}

BOOL DragQueryPoint(HDROP drop, LPPOINT point) {
    auto h = reinterpret_cast<HGLOBAL>(drop);
    const auto* bytes = static_cast<const unsigned char*>(GlobalLock(h));
    if (!bytes || GlobalSize(h) < sizeof(DROPFILES)) return FALSE;
    auto get32 = [&](size_t at) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes[at + static_cast<size_t>(i)]) << (8 * i);
        return v;
    };
    if (point) *point = POINT{static_cast<LONG>(static_cast<int32_t>(get32(4))), static_cast<LONG>(static_cast<int32_t>(get32(8)))};
    BOOL client = get32(12) == 0;
    GlobalUnlock(h);
    return client;
}

void DragFinish(HDROP drop) { GlobalFree(reinterpret_cast<HGLOBAL>(drop)); }

// ---- Data objects ------------------------------------------------------------------------

namespace {

HGLOBAL CopyBlock(HGLOBAL h) {
    SIZE_T n = GlobalSize(h);
    HGLOBAL c = GlobalAlloc(GMEM_MOVEABLE, n);
    if (!c) return nullptr;
    if (n) std::memcpy(GlobalLock(c), GlobalLock(h), n);
    GlobalUnlock(c);
    GlobalUnlock(h);
    return c;
}

class FormatEnum : public plat::SnapshotEnum<FormatEnum, IEnumFORMATETC, FORMATETC, FORMATETC> {
public:
    explicit FormatEnum(std::vector<FORMATETC> f, size_t at = 0) : SnapshotEnum(std::move(f), at) {}
    static FORMATETC Give(const FORMATETC& f) { return f; }
};

class DataObject : public plat::ComObject<IDataObject> {
public:
    ~DataObject() override {
        for (auto& [f, h] : blocks_) GlobalFree(h);
    }
    HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override {
        if (!format || !medium) return E_INVALIDARG;
        auto it = blocks_.find(format->cfFormat);
        if (it == blocks_.end()) return DV_E_FORMATETC;
        if (!(format->tymed & TYMED_HGLOBAL)) return DV_E_TYMED;
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = CopyBlock(it->second);
        medium->pUnkForRelease = nullptr;
        return medium->hGlobal ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT QueryGetData(FORMATETC* format) override {
        if (!format) return E_INVALIDARG;
        if (!blocks_.count(format->cfFormat)) return DV_E_FORMATETC;
        return (format->tymed & TYMED_HGLOBAL) ? S_OK : DV_E_TYMED;
    }
    HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
        if (out) out->ptd = nullptr;
        return E_NOTIMPL;
    }
    HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) override {
        if (!format || !medium) return E_INVALIDARG;
        if (medium->tymed != TYMED_HGLOBAL) return DV_E_TYMED;
        HGLOBAL h = release ? medium->hGlobal : CopyBlock(medium->hGlobal);
        auto it = blocks_.find(format->cfFormat);
        if (it != blocks_.end()) GlobalFree(it->second);
        blocks_[format->cfFormat] = h;
        return S_OK;
    }
    HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** pp) override {
        if (!pp) return E_POINTER;
        if (direction != DATADIR_GET) return E_NOTIMPL;
        std::vector<FORMATETC> f;
        for (auto& [cf, h] : blocks_) f.push_back(FORMATETC{cf, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL});
        *pp = new FormatEnum(std::move(f));
        return S_OK;
    }
    HRESULT DAdvise(FORMATETC*, DWORD, IUnknown*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT EnumDAdvise(IUnknown**) override { return OLE_E_ADVISENOTSUPPORTED; }

private:
    std::map<CLIPFORMAT, HGLOBAL> blocks_;
};

std::mutex g_targetLock;
std::map<HWND, IDropTarget*>& Targets() {
    static std::map<HWND, IDropTarget*> m;
    return m;
}

IDataObject* g_oleClipboard = nullptr;

// The registered target for the window under a screen point, and that window.
IDropTarget* TargetAt(POINT pt, HWND* window) {
    for (HWND h = WindowFromPoint(pt); h; h = GetParent(h)) {
        if (IDropTarget* t = plat::gui::RegisteredDropTarget(h)) {
            if (window) *window = h;
            return t;
        }
        if (!(GetWindowLongW(h, GWL_STYLE) & WS_CHILD)) break;
    }
    if (window) *window = nullptr;
    return nullptr;
}

}  // namespace

namespace plat::gui {

IDataObject* CreateDataObject() { return new DataObject(); }

IDropTarget* RegisteredDropTarget(HWND hwnd) {
    std::lock_guard l(g_targetLock);
    auto it = Targets().find(hwnd);
    if (it == Targets().end()) return nullptr;
    if (!IsWindow(hwnd)) {
        it->second->Release();
        Targets().erase(it);
        return nullptr;
    }
    return it->second;
}

BOOL DropExternalFiles(POINT screen, const std::vector<std::wstring>& paths) {
    if (paths.empty()) return FALSE;
    HWND targetWindow = nullptr;
    if (IDropTarget* t = TargetAt(screen, &targetWindow)) {
        IDataObject* data = CreateDataObject();
        POINT client = screen;
        ScreenToClient(targetWindow, &client);
        FORMATETC fmt{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        STGMEDIUM med{};
        med.tymed = TYMED_HGLOBAL;
        med.hGlobal = MakeDropFiles(paths, client);
        data->SetData(&fmt, &med, TRUE);
        t->AddRef();
        DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
        POINTL pl{screen.x, screen.y};
        t->DragEnter(data, MK_LBUTTON, pl, &effect);
        effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
        t->DragOver(MK_LBUTTON, pl, &effect);
        BOOL dropped = FALSE;
        if (effect != DROPEFFECT_NONE) {
            t->Drop(data, 0, pl, &effect);
            dropped = TRUE;
        } else {
            t->DragLeave();
        }
        t->Release();
        data->Release();
        return dropped;
    }
    for (HWND h = WindowFromPoint(screen); h; h = (GetWindowLongW(h, GWL_STYLE) & WS_CHILD) ? GetParent(h) : nullptr) {
        if (GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_ACCEPTFILES) {
            POINT client = screen;
            ScreenToClient(h, &client);
            RECT rc;
            GetClientRect(h, &rc);
            HGLOBAL drop = MakeDropFiles(paths, client, !PtInRect(&rc, client));
            return PostMessageW(h, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
        }
    }
    return FALSE;
}

}  // namespace plat::gui

// ---- OLE ---------------------------------------------------------------------------------

HRESULT OleInitialize(LPVOID) {
    HRESULT hr = CoInitializeEx(nullptr, 2 /* COINIT_APARTMENTTHREADED */);
    return hr == RPC_E_CHANGED_MODE ? S_FALSE : hr;
}

void OleUninitialize() { CoUninitialize(); }

HRESULT RegisterDragDrop(HWND hwnd, IDropTarget* target) {
    if (!IsWindow(hwnd)) return DRAGDROP_E_INVALIDHWND;
    if (!target) return E_INVALIDARG;
    std::lock_guard l(g_targetLock);
    if (Targets().count(hwnd)) return DRAGDROP_E_ALREADYREGISTERED;
    target->AddRef();
    Targets()[hwnd] = target;
    return S_OK;
}

HRESULT RevokeDragDrop(HWND hwnd) {
    std::lock_guard l(g_targetLock);
    auto it = Targets().find(hwnd);
    if (it == Targets().end()) return DRAGDROP_E_NOTREGISTERED;
    it->second->Release();
    Targets().erase(it);
    return S_OK;
}

void ReleaseStgMedium(STGMEDIUM* medium) {
    if (!medium) return;
    if (medium->pUnkForRelease) {
        medium->pUnkForRelease->Release();
    } else if (medium->tymed == TYMED_HGLOBAL && medium->hGlobal) {
        GlobalFree(medium->hGlobal);
    } else if (medium->tymed == TYMED_ISTREAM && medium->pstm) {
        medium->pstm->Release();
    } else if (medium->tymed == TYMED_FILE && medium->lpszFileName) {
        CoTaskMemFree(medium->lpszFileName);
    }
    medium->tymed = TYMED_NULL;
    medium->hGlobal = nullptr;
}

HRESULT OleSetClipboard(IDataObject* data) {
    if (data) data->AddRef();
    if (g_oleClipboard) g_oleClipboard->Release();
    g_oleClipboard = data;
    // Text also goes to the shared text store, for the edit controls.
    if (data) {
        FORMATETC fmt{CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        STGMEDIUM med{};
        if (SUCCEEDED(data->GetData(&fmt, &med))) {
            const auto* w = static_cast<const wchar_t*>(GlobalLock(med.hGlobal));
            plat::gui::SetClipboardText(w ? std::wstring(w, wcsnlen(w, GlobalSize(med.hGlobal) / sizeof(wchar_t))) : L"");
            GlobalUnlock(med.hGlobal);
            ReleaseStgMedium(&med);
        }
    }
    return S_OK;
}

HRESULT OleGetClipboard(IDataObject** data) {
    if (!data) return E_POINTER;
    *data = g_oleClipboard;
    if (!*data) {
        // The plain clipboard's text as a data object.
        std::wstring text = plat::gui::GetClipboardText();
        *data = plat::gui::CreateDataObject();
        if (!text.empty()) {
            FORMATETC fmt{CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
            STGMEDIUM med{};
            med.tymed = TYMED_HGLOBAL;
            med.hGlobal = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
            std::memcpy(GlobalLock(med.hGlobal), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
            GlobalUnlock(med.hGlobal);
            (*data)->SetData(&fmt, &med, TRUE);
        }
        return S_OK;
    }
    (*data)->AddRef();
    return S_OK;
}

HRESULT OleFlushClipboard() { return S_OK; }

// ---- The drag-and-drop loop --------------------------------------------------------------

namespace {

DWORD ModifierKeys() {
    DWORD k = 0;
    if (GetKeyState(VK_SHIFT) & 0x8000) k |= MK_SHIFT;
    if (GetKeyState(VK_CONTROL) & 0x8000) k |= MK_CONTROL;
    if (GetKeyState(VK_MENU) & 0x8000) k |= MK_ALT;
    return k;
}

LRESULT TrackerProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

HWND TrackerWindow() {
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = TrackerProc;
        wc.lpszClassName = L"PlatDragTracker";
        RegisterClassExW(&wc);
    });
    return CreateWindowExW(WS_EX_TOOLWINDOW, L"PlatDragTracker", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                           nullptr);
}

}  // namespace

HRESULT DoDragDrop(IDataObject* data, IDropSource* source, DWORD okEffects, DWORD* effect) {
    if (!data || !source || !effect) return E_INVALIDARG;
    *effect = DROPEFFECT_NONE;
    DWORD buttons = (GetKeyState(VK_RBUTTON) & 0x8000) && !(GetKeyState(VK_LBUTTON) & 0x8000) ? MK_RBUTTON : MK_LBUTTON;
    HWND tracker = TrackerWindow();
    SetCapture(tracker);
    IDropTarget* target = nullptr;
    HWND targetWindow = nullptr;
    DWORD current = DROPEFFECT_NONE;
    // Where the press that started the drag happened (later input may be queued already).
    DWORD pos = GetMessagePos();
    POINT pt{GET_X_LPARAM(pos), GET_Y_LPARAM(pos)};
    bool escape = false;
    HRESULT result = DRAGDROP_S_CANCEL;
    const bool headless = plat::gui::PresenterIsHeadless();
    auto idleSince = std::chrono::steady_clock::now();

    auto keys = [&] { return buttons | ModifierKeys(); };
    // Finds the target under the cursor and tells it (and the old one) what happened.
    auto track = [&] {
        HWND w = nullptr;
        IDropTarget* t = TargetAt(pt, &w);
        POINTL pl{pt.x, pt.y};
        if (t != target || w != targetWindow) {
            if (target) {
                target->DragLeave();
                target->Release();
            }
            target = t;
            targetWindow = w;
            current = DROPEFFECT_NONE;
            if (target) {
                target->AddRef();
                current = okEffects;
                if (FAILED(target->DragEnter(data, keys(), pl, &current))) current = DROPEFFECT_NONE;
            }
        } else if (target) {
            current = okEffects;
            if (FAILED(target->DragOver(keys(), pl, &current))) current = DROPEFFECT_NONE;
        }
        current &= okEffects | DROPEFFECT_SCROLL;
        source->GiveFeedback(current);
    };

    track();
    for (;;) {
        HRESULT q = source->QueryContinueDrag(escape, keys());
        if (q == DRAGDROP_S_DROP || q == DRAGDROP_S_CANCEL) {
            result = q;
            break;
        }
        MSG msg;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            idleSince = std::chrono::steady_clock::now();
            if (msg.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(msg.wParam));
                result = DRAGDROP_S_CANCEL;
                break;
            }
            switch (msg.message) {
                case WM_MOUSEMOVE:
                    pt = POINT{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
                    ClientToScreen(msg.hwnd, &pt);
                    track();
                    break;
                case WM_LBUTTONUP:
                    if (buttons & MK_LBUTTON) buttons &= ~MK_LBUTTON;
                    break;
                case WM_RBUTTONUP:
                    if (buttons & MK_RBUTTON) buttons &= ~MK_RBUTTON;
                    break;
                case WM_KEYDOWN:
                case WM_KEYUP:
                case WM_SYSKEYDOWN:
                case WM_SYSKEYUP:
                    if (msg.wParam == VK_ESCAPE && (msg.message == WM_KEYDOWN)) escape = true;
                    if (msg.wParam == VK_SHIFT || msg.wParam == VK_CONTROL || msg.wParam == VK_MENU) track();
                    break;
                default:
                    if (!((msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST) ||
                          (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST)))
                        DispatchMessageW(&msg);
                    break;
            }
            continue;
        }
        if (plat::gui::detail::RunOneIdleAction()) {
            idleSince = std::chrono::steady_clock::now();
            continue;
        }
        if (headless && std::chrono::steady_clock::now() - idleSince >
                            std::chrono::milliseconds(plat::gui::detail::ModalIdleBound())) {
            result = DRAGDROP_S_CANCEL;
            break;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    if (result == DRAGDROP_S_DROP && target && (current & ~DROPEFFECT_SCROLL) != DROPEFFECT_NONE) {
        POINTL pl{pt.x, pt.y};
        DWORD e = current & ~DROPEFFECT_SCROLL;
        if (FAILED(target->Drop(data, ModifierKeys(), pl, &e))) e = DROPEFFECT_NONE;
        *effect = e & okEffects;
    } else if (target) {
        target->DragLeave();  // cancelled, or dropped where nothing is accepted
    }
    if (target) target->Release();
    if (GetCapture() == tracker) ReleaseCapture();
    DestroyWindow(tracker);
    return result;
}

namespace {
// Files dropped from the desktop (SDL presenter) arrive here on the window's thread.
struct InstallDropHandler {
    InstallDropHandler() {
        plat::gui::SetFileDropHandler([](POINT pt, const std::vector<std::wstring>& paths) {
            plat::gui::DropExternalFiles(pt, paths);
        });
    }
} g_installDropHandler;
}  // namespace

// Global memory and the clipboard, dropped files with their DROPFILES block, and OLE drag
// and drop between windows of the program driven by injected mouse and keys.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/gui/mfc/winctrl.h"
#include "platform/gui/shell/oleidl.h"
#include "platform/gui/user/test_input.h"

using namespace plat::gui;

namespace {

// ---- Global memory and clipboard ----------------------------------------------------------

TEST(GlobalMemory, LockCountsResizeAndFree) {
    HGLOBAL h = GlobalAlloc(GHND, 16);
    ASSERT_TRUE(h);
    EXPECT_EQ(GlobalSize(h), 16u);
    auto* p = static_cast<unsigned char*>(GlobalLock(h));
    ASSERT_TRUE(p);
    EXPECT_EQ(p[15], 0);
    std::memcpy(p, "disc", 5);
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 1u);
    EXPECT_EQ(GlobalHandle(p), h);
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
    ASSERT_EQ(GlobalReAlloc(h, 4096, GMEM_MOVEABLE | GMEM_ZEROINIT), h);
    p = static_cast<unsigned char*>(GlobalLock(h));
    EXPECT_STREQ(reinterpret_cast<char*>(p), "disc");
    EXPECT_EQ(p[4095], 0);
    GlobalUnlock(h);
    EXPECT_EQ(GlobalFree(h), nullptr);
    // A freed or made-up handle is refused.
    EXPECT_EQ(GlobalFree(h), h);
    EXPECT_EQ(GlobalLock(h), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GlobalFlags(h), static_cast<UINT>(GMEM_INVALID_HANDLE));
}

HGLOBAL WideBlock(const std::wstring& text) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    std::memcpy(GlobalLock(h), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(h);
    return h;
}

TEST(Clipboard, TextIsSharedWithTheEditControlsAndOtherFormatsAreKept) {
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, WideBlock(L"x")), nullptr);  // not open
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN));
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_TRUE(SetClipboardData(CF_UNICODETEXT, WideBlock(L"Chapter 1")));
    UINT mine = RegisterClipboardFormatW(L"DvdSuite Slides");
    EXPECT_EQ(RegisterClipboardFormatW(L"dvdsuite slides"), mine);
    HGLOBAL blob = GlobalAlloc(GMEM_MOVEABLE, 3);
    EXPECT_EQ(SetClipboardData(mine, blob), blob);
    ASSERT_TRUE(CloseClipboard());
    EXPECT_EQ(GetClipboardText(), L"Chapter 1");

    // An edit control pastes it and copies its own text back.
    HWND edit = CreateWindowExW(0, L"Edit", L"", WS_POPUP, 0, 0, 100, 20, nullptr, nullptr, nullptr, nullptr);
    SendMessageW(edit, WM_PASTE, 0, 0);
    wchar_t buf[32] = {};
    GetWindowTextW(edit, buf, 32);
    EXPECT_STREQ(buf, L"Chapter 1");
    SetWindowTextW(edit, L"Menu page");
    SendMessageW(edit, EM_SETSEL, 0, -1);
    SendMessageW(edit, WM_COPY, 0, 0);
    DestroyWindow(edit);
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE text = GetClipboardData(CF_UNICODETEXT);
    ASSERT_TRUE(text);
    EXPECT_STREQ(static_cast<const wchar_t*>(GlobalLock(text)), L"Menu page");
    GlobalUnlock(text);
    HANDLE ansi = GetClipboardData(CF_TEXT);
    ASSERT_TRUE(ansi);
    EXPECT_STREQ(static_cast<const char*>(GlobalLock(ansi)), "Menu page");
    GlobalUnlock(ansi);
    EXPECT_EQ(GetClipboardData(mine), blob);
    EXPECT_TRUE(EmptyClipboard());
    EXPECT_FALSE(IsClipboardFormatAvailable(mine));
    CloseClipboard();
}

// ---- Dropped files ------------------------------------------------------------------------

struct DropLog {
    std::vector<std::wstring> names;
    POINT pt{};
    BOOL client = FALSE;
    std::vector<unsigned char> block;
    int count = 0;
};
DropLog* g_drop = nullptr;

LRESULT DropWindowProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_DROPFILES && g_drop) {
        auto drop = reinterpret_cast<HDROP>(w);
        auto mem = reinterpret_cast<HGLOBAL>(w);
        const auto* bytes = static_cast<const unsigned char*>(GlobalLock(mem));
        g_drop->block.assign(bytes, bytes + GlobalSize(mem));
        GlobalUnlock(mem);
        UINT n = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < n; ++i) {
            UINT len = DragQueryFileW(drop, i, nullptr, 0);
            std::wstring name(len, L'\0');
            EXPECT_EQ(DragQueryFileW(drop, i, name.data(), len + 1), len);
            g_drop->names.push_back(name);
        }
        g_drop->client = DragQueryPoint(drop, &g_drop->pt);
        ++g_drop->count;
        DragFinish(drop);
        return 0;
    }
    return DefWindowProcW(h, m, w, l);
}

HWND MakeWindow(const wchar_t* cls, WNDPROC proc, int x, int y, int w, int h, HWND parent = nullptr) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = proc;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = cls;
    RegisterClassExW(&wc);
    return CreateWindowExW(0, cls, L"", (parent ? WS_CHILD : WS_POPUP) | WS_VISIBLE, x, y, w, h, parent, nullptr,
                           nullptr, nullptr);
}

TEST(DroppedFiles, TwoFilesArriveAsACorrectDropFilesBlock) {
    DropLog log;
    g_drop = &log;
    HWND top = MakeWindow(L"DropTop", DropWindowProc, 50, 50, 300, 200);
    HWND child = MakeWindow(L"DropChild", DefWindowProcW, 10, 10, 100, 100, top);
    DragAcceptFiles(top, TRUE);
    EXPECT_TRUE(GetWindowLongW(top, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
    std::vector<std::wstring> files = {L"C:\\video\\opening.mpg", L"C:\\写真\\旅行.jpg"};
    // Dropped on the child: the accepting ancestor gets it, at its own client point.
    ASSERT_TRUE(DropExternalFiles(POINT{50 + 30, 50 + 40}, files));
    test::PumpMessages();
    ASSERT_EQ(log.count, 1);
    EXPECT_EQ(log.names, files);
    EXPECT_TRUE(log.client);
    EXPECT_EQ(log.pt.x, 30);
    EXPECT_EQ(log.pt.y, 40);
    // The block: 20-byte header, then UTF-16LE names each ending in 0, and a final 0.
    ASSERT_GE(log.block.size(), 20u);
    auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(log.block[at] | (log.block[at + 1] << 8) | (log.block[at + 2] << 16) |
                                     (log.block[at + 3] << 24));
    };
    EXPECT_EQ(u32(0), 20u);
    EXPECT_EQ(u32(4), 30u);
    EXPECT_EQ(u32(8), 40u);
    EXPECT_EQ(u32(12), 0u);
    EXPECT_EQ(u32(16), 1u);
    size_t units = files[0].size() + 1 + files[1].size() + 1 + 1;
    EXPECT_EQ(log.block.size(), 20 + units * 2);
    EXPECT_EQ(log.block[20], 'C');
    EXPECT_EQ(log.block[21], 0);
    size_t second = 20 + (files[0].size() + 1) * 2;
    EXPECT_EQ(log.block[second + 6], 0x99);  // 写 = U+5199
    EXPECT_EQ(log.block[second + 7], 0x51);
    EXPECT_EQ(log.block[log.block.size() - 1], 0);
    EXPECT_EQ(log.block[log.block.size() - 4], 0);

    // The presenter's path: posted to the window under the point and handled there.
    ASSERT_TRUE(PostFileDrop(POINT{50 + 200, 50 + 150}, {L"C:\\a.wav"}));
    test::PumpMessages();
    EXPECT_EQ(log.count, 2);
    EXPECT_EQ(log.names.back(), L"C:\\a.wav");
    // A window that does not accept files gets nothing.
    DragAcceptFiles(top, FALSE);
    EXPECT_FALSE(DropExternalFiles(POINT{60, 60}, files));
    DestroyWindow(child);
    DestroyWindow(top);
    g_drop = nullptr;
}

// ---- OLE drag and drop -----------------------------------------------------------------

class RecordingTarget : public plat::ComObject<IDropTarget> {
public:
    std::vector<std::string> calls;
    std::vector<DWORD> keys;
    std::wstring droppedText;
    std::vector<std::wstring> droppedFiles;
    DWORD Choose(DWORD keyState, DWORD allowed) {
        DWORD e = (keyState & MK_CONTROL) ? ((keyState & MK_SHIFT) ? DROPEFFECT_LINK : DROPEFFECT_COPY) : DROPEFFECT_MOVE;
        return e & allowed;
    }
    HRESULT DragEnter(IDataObject* data, DWORD k, POINTL, DWORD* effect) override {
        FORMATETC f{CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        FORMATETC d{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        calls.push_back("enter");
        *effect = data->QueryGetData(&f) == S_OK || data->QueryGetData(&d) == S_OK ? Choose(k, *effect) : DROPEFFECT_NONE;
        return S_OK;
    }
    HRESULT DragOver(DWORD k, POINTL, DWORD* effect) override {
        if (calls.empty() || calls.back() != "over") calls.push_back("over");
        keys.push_back(k);
        *effect = Choose(k, *effect);
        return S_OK;
    }
    HRESULT DragLeave() override {
        calls.push_back("leave");
        return S_OK;
    }
    HRESULT Drop(IDataObject* data, DWORD k, POINTL, DWORD* effect) override {
        calls.push_back("drop");
        FORMATETC f{CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        STGMEDIUM med{};
        if (SUCCEEDED(data->GetData(&f, &med))) {
            droppedText = static_cast<const wchar_t*>(GlobalLock(med.hGlobal));
            GlobalUnlock(med.hGlobal);
            ReleaseStgMedium(&med);
        }
        FORMATETC d{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        if (SUCCEEDED(data->GetData(&d, &med))) {
            droppedFiles = DropFileNames(med.hGlobal);
            ReleaseStgMedium(&med);
        }
        *effect = Choose(k, *effect);
        return S_OK;
    }
};

class ButtonSource : public plat::ComObject<IDropSource> {
public:
    HRESULT QueryContinueDrag(BOOL esc, DWORD keys) override {
        if (esc) return DRAGDROP_S_CANCEL;
        return (keys & MK_LBUTTON) ? S_OK : DRAGDROP_S_DROP;
    }
    HRESULT GiveFeedback(DWORD effect) override {
        feedback.push_back(effect);
        return DRAGDROP_S_USEDEFAULTCURSORS;
    }
    std::vector<DWORD> feedback;
};

struct DragRun {
    HRESULT hr = E_FAIL;
    DWORD effect = 0xFFFF;
    ButtonSource* source = nullptr;
};
DragRun* g_run = nullptr;

// The source window starts a drag of a text when pressed.
LRESULT SourceProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_LBUTTONDOWN && g_run) {
        IDataObject* data = CreateDataObject();
        FORMATETC f{CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        STGMEDIUM med{};
        med.tymed = TYMED_HGLOBAL;
        med.hGlobal = WideBlock(L"Title 3");
        data->SetData(&f, &med, TRUE);
        g_run->hr = DoDragDrop(data, g_run->source, DROPEFFECT_COPY | DROPEFFECT_MOVE, &g_run->effect);
        data->Release();
        return 0;
    }
    return DefWindowProcW(h, m, w, l);
}

class OleDrag : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        SetModalIdleBound(3000);
        source = MakeWindow(L"OleSource", SourceProc, 10, 10, 100, 100);
        target = MakeWindow(L"OleTarget", DefWindowProcW, 300, 10, 200, 200);
        inner = MakeWindow(L"OleInner", DefWindowProcW, 20, 20, 50, 50, target);
        sink = new RecordingTarget();
        ASSERT_EQ(RegisterDragDrop(target, sink), S_OK);
        EXPECT_EQ(RegisterDragDrop(target, sink), DRAGDROP_E_ALREADYREGISTERED);
        run.source = new ButtonSource();
        g_run = &run;
    }
    void TearDown() override {
        EXPECT_EQ(RevokeDragDrop(target), S_OK);
        EXPECT_EQ(RevokeDragDrop(target), DRAGDROP_E_NOTREGISTERED);
        DestroyWindow(source);
        DestroyWindow(target);
        sink->Release();
        run.source->Release();
        g_run = nullptr;
        OleUninitialize();
    }
    HWND source = nullptr, target = nullptr, inner = nullptr;
    RecordingTarget* sink = nullptr;
    DragRun run;
};

TEST_F(OleDrag, DropMovesByDefaultAndCopiesWithCtrl) {
    // Dropped on a child of the registered window: the registered ancestor takes it.
    test::Drag(50, 50, 300 + 40, 10 + 40, 6);
    EXPECT_EQ(run.hr, DRAGDROP_S_DROP);
    EXPECT_EQ(run.effect, static_cast<DWORD>(DROPEFFECT_MOVE));
    EXPECT_EQ(sink->calls, (std::vector<std::string>{"enter", "drop"}));  // one move reached it
    EXPECT_EQ(sink->droppedText, L"Title 3");
    ASSERT_FALSE(run.source->feedback.empty());
    EXPECT_EQ(run.source->feedback.front(), static_cast<DWORD>(DROPEFFECT_NONE));  // over the source itself
    EXPECT_EQ(run.source->feedback.back(), static_cast<DWORD>(DROPEFFECT_MOVE));

    sink->calls.clear();
    sink->keys.clear();
    InputKey(VK_CONTROL, true);
    test::Drag(50, 50, 300 + 100, 10 + 100, 6);
    InputKey(VK_CONTROL, false);
    test::PumpMessages();
    EXPECT_EQ(run.effect, static_cast<DWORD>(DROPEFFECT_COPY));
    ASSERT_FALSE(sink->keys.empty());
    EXPECT_TRUE(sink->keys.back() & MK_CONTROL);
    EXPECT_TRUE(sink->keys.back() & MK_LBUTTON);

    // Ctrl+Shift asks for a link, which the source does not offer: nothing is dropped.
    sink->calls.clear();
    InputKey(VK_CONTROL, true);
    InputKey(VK_SHIFT, true);
    test::Drag(50, 50, 300 + 100, 10 + 100, 6);
    InputKey(VK_SHIFT, false);
    InputKey(VK_CONTROL, false);
    test::PumpMessages();
    EXPECT_EQ(run.effect, static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_EQ(sink->calls.back(), "leave");
}

// Queues a press, moves and keys without handling them, so the drag loop reads them.
void Press(int x, int y) {
    InputMouseMove(x, y);
    InputMouseButton(MouseButton::Left, true);
}
void Release(int x, int y) {
    InputMouseMove(x, y);
    InputMouseButton(MouseButton::Left, false);
}

TEST_F(OleDrag, EscapeCancelsAndLeavingTheTargetSaysSo) {
    Press(50, 50);
    InputMouseMove(350, 60);
    InputKey(VK_ESCAPE, true);
    InputKey(VK_ESCAPE, false);
    Release(350, 60);
    test::PumpMessages();
    EXPECT_EQ(run.hr, DRAGDROP_S_CANCEL);
    EXPECT_EQ(run.effect, static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_EQ(sink->calls, (std::vector<std::string>{"enter", "leave"}));

    // Out of the target again before the drop.
    sink->calls.clear();
    Press(50, 50);
    InputMouseMove(350, 60);
    InputMouseMove(200, 300);
    Release(200, 300);
    test::PumpMessages();
    EXPECT_EQ(run.hr, DRAGDROP_S_DROP);
    EXPECT_EQ(run.effect, static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_EQ(sink->calls, (std::vector<std::string>{"enter", "leave"}));
}

TEST_F(OleDrag, FilesFromTheDesktopArriveAsHDrop) {
    ASSERT_TRUE(PostFileDrop(POINT{300 + 150, 10 + 150}, {L"C:\\a.mpg", L"C:\\b.mpg"}));
    test::PumpMessages();
    EXPECT_EQ(sink->calls, (std::vector<std::string>{"enter", "over", "drop"}));
    EXPECT_EQ(sink->droppedFiles, (std::vector<std::wstring>{L"C:\\a.mpg", L"C:\\b.mpg"}));
}

}  // namespace

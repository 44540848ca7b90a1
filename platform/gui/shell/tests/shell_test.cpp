// Global memory and the clipboard, dropped files with their DROPFILES block, and OLE drag
// and drop between windows of the program driven by injected mouse and keys.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/gui/mfc/winctrl.h"
#include "platform/base/codepage.h"
#include "platform/base/text.h"
#include "platform/gui/mfc/ctrl_internal.h"
#include "platform/gui/shell/commdlg.h"
#include "platform/gui/shell/oleidl.h"
#include "platform/gui/shell/shellapi.h"
#include "platform/gui/shell/shlobj.h"
#include "platform/kernel/drivetable.h"
#include "platform/kernel/path.h"
#include "platform/kernel/process.h"
#include "platform/gui/user/test_input.h"
#include "platform/resources/resources.h"

using namespace plat::gui;

namespace {

// ---- Global memory and clipboard ----------------------------------------------------------

TEST(GlobalMemory, LockCountsResizeAndFree) {
    // GHND asks for a moveable, zero-filled block, which is why byte 15 can be expected to be 0
    // before anything is written. The handle is not an address; the bytes are reached only through
    // GlobalLock.
    HGLOBAL h = GlobalAlloc(GHND, 16);
    ASSERT_TRUE(h);
    EXPECT_EQ(GlobalSize(h), 16u);
    auto* p = static_cast<unsigned char*>(GlobalLock(h));
    ASSERT_TRUE(p);
    EXPECT_EQ(p[15], 0);
    std::memcpy(p, "disc", 5);
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 1u);
    EXPECT_EQ(GlobalHandle(p), h);
    // GlobalUnlock answers FALSE both when it fails and when the lock count has just dropped to
    // zero. One lock was taken, so FALSE is the good answer here, and the NO_ERROR on the next
    // line is what tells the two cases apart.
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
    // A moveable block keeps its handle when it grows, but its bytes may land elsewhere, so the
    // old pointer is dead and p has to be locked again. GMEM_ZEROINIT applies to the added part:
    // the text at the front survives while byte 4095 reads 0.
    ASSERT_EQ(GlobalReAlloc(h, 4096, GMEM_MOVEABLE | GMEM_ZEROINIT), h);
    p = static_cast<unsigned char*>(GlobalLock(h));
    EXPECT_STREQ(reinterpret_cast<char*>(p), "disc");
    EXPECT_EQ(p[4095], 0);
    GlobalUnlock(h);
    EXPECT_EQ(GlobalFree(h), nullptr);
    // A fixed block's handle is its address; it grows only when it may move.
    auto* fixed = static_cast<char*>(GlobalAlloc(GPTR, 8));
    ASSERT_TRUE(fixed);
    std::strcpy(fixed, "menu");
    EXPECT_EQ(GlobalLock(fixed), fixed);
    EXPECT_EQ(GlobalHandle(fixed), fixed);
    // With no flags the block may not move, so growing from 8 to 4096 bytes is refused with null.
    // A refused resize leaves the old block valid, which the next call depends on when it resizes
    // the same pointer with GMEM_MOVEABLE.
    EXPECT_EQ(GlobalReAlloc(fixed, 4096, 0), nullptr);
    auto* moved = static_cast<char*>(GlobalReAlloc(fixed, 4096, GMEM_MOVEABLE));
    ASSERT_TRUE(moved);
    EXPECT_STREQ(moved, "menu");
    EXPECT_EQ(GlobalSize(moved), 4096u);
    // GlobalFree answers null on success and the handle itself on failure. The first check below
    // relies on the second half of that rule: freeing h again gives h back.
    EXPECT_EQ(GlobalFree(moved), nullptr);

    // A freed or made-up handle is refused.
    EXPECT_EQ(GlobalFree(h), h);
    EXPECT_EQ(GlobalLock(h), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GlobalFlags(h), static_cast<UINT>(GMEM_INVALID_HANDLE));
}

// Builds a moveable block with the text and its terminator, the form CF_UNICODETEXT readers
// expect. The size counts one character more than the text, and c_str() guarantees that this
// character is a zero, so an empty text gives a block of one zero character. The block is left
// unlocked and belongs to the caller until it is handed to a clipboard or data object.
HGLOBAL WideBlock(const std::wstring& text) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    std::memcpy(GlobalLock(h), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(h);
    return h;
}

TEST(Clipboard, TextIsSharedWithTheEditControlsAndOtherFormatsAreKept) {
    // Not open: the block stays the caller's.
    HGLOBAL refused = WideBlock(L"x");
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, refused), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN));
    // A null answer shows that the refused block was still a live one owned by the test. After a
    // successful SetClipboardData the rule is the reverse: the clipboard owns the block and the
    // caller must not free it.
    EXPECT_EQ(GlobalFree(refused), nullptr);
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    // Ownership of the new block passes to the clipboard with this call, so nothing here keeps or
    // frees its handle. A failure shows as a null result.
    EXPECT_TRUE(SetClipboardData(CF_UNICODETEXT, WideBlock(L"Chapter 1")));
    UINT mine = RegisterClipboardFormatW(L"DvdSuite Slides");
    // Registered format names are compared without regard to case, so the lower-case spelling must
    // give the number already handed out and not a second format.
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
    // WM_COPY takes only the selected text. The range 0 to -1 selects everything; without it the
    // copy would have no selection to work on and the clipboard would not get the new text.
    SendMessageW(edit, EM_SETSEL, 0, -1);
    SendMessageW(edit, WM_COPY, 0, 0);
    DestroyWindow(edit);
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE text = GetClipboardData(CF_UNICODETEXT);
    ASSERT_TRUE(text);
    // The handle from GetClipboardData stays the clipboard's property. It is locked, read and
    // unlocked, but never freed, and it must not be used after EmptyClipboard further down.
    EXPECT_STREQ(static_cast<const wchar_t*>(GlobalLock(text)), L"Menu page");
    GlobalUnlock(text);
    // The test never puts CF_TEXT on the clipboard itself. The narrow form has to be there all the
    // same after the edit control's copy, and has to match the wide text.
    HANDLE ansi = GetClipboardData(CF_TEXT);
    ASSERT_TRUE(ansi);
    EXPECT_STREQ(static_cast<const char*>(GlobalLock(ansi)), "Menu page");
    GlobalUnlock(ansi);
    // The edit control's copy replaced the text but left the registered format alone: the very
    // handle set earlier comes back. Only EmptyClipboard below removes it.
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
    // The raw bytes of the dropped block, copied out while the handle is still valid so the test
    // can check the layout after the drop has been finished.
    std::vector<unsigned char> block;
    // Counts handled WM_DROPFILES messages. The names vector is appended to and never cleared
    // between drops, so a later drop is read from its end.
    int count = 0;
};
// A window procedure has no parameter for test data, so the running test publishes its log here.
// It points at a local variable of that test and must be null again before the test returns; while
// it is null, drop messages go to DefWindowProcW.
DropLog* g_drop = nullptr;

// Handles WM_DROPFILES by recording everything the drop offers: first the raw block, then the
// names and the point through the DragQuery functions. The same message value is used both as
// HDROP and as a global memory handle. DragFinish must stay last, since it frees the block all the
// other calls read.
LRESULT DropWindowProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_DROPFILES && g_drop) {
        auto drop = reinterpret_cast<HDROP>(w);
        auto mem = reinterpret_cast<HGLOBAL>(w);
        const auto* bytes = static_cast<const unsigned char*>(GlobalLock(mem));
        g_drop->block.assign(bytes, bytes + GlobalSize(mem));
        GlobalUnlock(mem);
        // Index 0xFFFFFFFF names no file; it asks for the number of files instead.
        UINT n = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < n; ++i) {
            // Without a buffer the call gives the length without the terminator. The second call
            // must be told len + 1, or the last character would be cut off to make room for the
            // zero. That zero lands on the string's own terminator, just behind its len
            // characters.
            UINT len = DragQueryFileW(drop, i, nullptr, 0);
            std::wstring name(len, L'\0');
            EXPECT_EQ(DragQueryFileW(drop, i, name.data(), len + 1), len);
            g_drop->names.push_back(name);
        }
        // The result tells whether the point lies in the client area; the point itself is in
        // client coordinates of the window that received the message.
        g_drop->client = DragQueryPoint(drop, &g_drop->pt);
        ++g_drop->count;
        DragFinish(drop);
        return 0;
    }
    return DefWindowProcW(h, m, w, l);
}

// Registers the class and creates a visible window, a child when a parent is given and a popup
// otherwise. The registration result is ignored: fixtures call this again for every test with the
// same names, and the class from the first call then serves. A class name must therefore always go
// with the same window procedure. Child positions are relative to the parent, popup positions are
// screen coordinates.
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
    // The child covers screen points 60 to 160 in both directions, since its parent stands at 50,
    // 50. The first drop at 80, 90 therefore hits the child, which does not accept files, and not
    // the parent directly.
    HWND child = MakeWindow(L"DropChild", DefWindowProcW, 10, 10, 100, 100, top);
    DragAcceptFiles(top, TRUE);
    EXPECT_TRUE(GetWindowLongW(top, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
    std::vector<std::wstring> files = {L"C:\\video\\opening.mpg", L"C:\\写真\\旅行.jpg"};
    // Dropped on the child: the accepting ancestor gets it, at its own client point.
    ASSERT_TRUE(DropExternalFiles(POINT{50 + 30, 50 + 40}, files));
    // The message has to be dispatched before the log is read, because the recording happens in
    // DropWindowProc.
    test::PumpMessages();
    ASSERT_EQ(log.count, 1);
    EXPECT_EQ(log.names, files);
    EXPECT_TRUE(log.client);
    // Screen point 80, 90 less the popup's origin 50, 50 gives 30, 40. Relative to the child it
    // would be 20, 30, so these numbers also show which window the point was converted for.
    EXPECT_EQ(log.pt.x, 30);
    EXPECT_EQ(log.pt.y, 40);
    // The block: 20-byte header, then UTF-16LE names each ending in 0, and a final 0.
    ASSERT_GE(log.block.size(), 20u);
    // Reads a little-endian 32-bit value byte by byte, so the check depends neither on the
    // alignment of the copied bytes nor on a DROPFILES structure being laid out correctly.
    auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(log.block[at] | (log.block[at + 1] << 8) | (log.block[at + 2] << 16) |
                                     (log.block[at + 3] << 24));
    };
    // The five header values in order: the offset of the names, which is the header's own size,
    // the point's x and y, 0 because the point is in client coordinates, and 1 because the names
    // are wide.
    EXPECT_EQ(u32(0), 20u);
    EXPECT_EQ(u32(4), 30u);
    EXPECT_EQ(u32(8), 40u);
    EXPECT_EQ(u32(12), 0u);
    EXPECT_EQ(u32(16), 1u);
    // Worked through: the names have 20 and 12 units, each with a terminator, and the list ends
    // with one more, so 21 + 13 + 1 = 35 units. At two bytes each behind the header that is 20 +
    // 70 = 90 bytes, and the block must have exactly that size.
    size_t units = files[0].size() + 1 + files[1].size() + 1 + 1;
    EXPECT_EQ(log.block.size(), 20 + units * 2);
    EXPECT_EQ(log.block[20], 'C');
    EXPECT_EQ(log.block[21], 0);
    // The second name starts at byte 20 + 21 * 2 = 62. Its fourth unit follows the three of "C:\"
    // and so lies six bytes further on, low byte first.
    size_t second = 20 + (files[0].size() + 1) * 2;
    EXPECT_EQ(log.block[second + 6], 0x99);  // 写 = U+5199
    EXPECT_EQ(log.block[second + 7], 0x51);
    EXPECT_EQ(log.block[log.block.size() - 1], 0);
    // Of the last four bytes, the first two are the terminator of the second name and the last two
    // are the zero that ends the whole list.
    EXPECT_EQ(log.block[log.block.size() - 4], 0);

    // The presenter's path: posted to the window under the point and handled there.
    ASSERT_TRUE(PostFileDrop(POINT{50 + 200, 50 + 150}, {L"C:\\a.wav"}));
    // This point is 200, 150 inside the top window and so beyond the child, which ends at 110. The
    // message is posted, hence nothing is recorded until the queue is pumped.
    test::PumpMessages();
    EXPECT_EQ(log.count, 2);
    EXPECT_EQ(log.names.back(), L"C:\\a.wav");
    // A window that does not accept files gets nothing.
    DragAcceptFiles(top, FALSE);
    // With the style removed, neither the child under the point nor its parent accepts files, and
    // the call reports that no window took the drop.
    EXPECT_FALSE(DropExternalFiles(POINT{60, 60}, files));
    DestroyWindow(child);
    DestroyWindow(top);
    // Cleared only after the windows are gone, and before the log it points at goes out of scope.
    g_drop = nullptr;
}

// ---- OLE drag and drop -----------------------------------------------------------------

class RecordingTarget : public plat::ComObject<IDropTarget> {
public:
    // The order of the calls received. Repeated DragOver calls in a row are stored as a single
    // "over", because their number depends on how many mouse moves arrive.
    std::vector<std::string> calls;
    // The key state of each DragOver, not collapsed as the calls are. It stays empty when a drop
    // follows directly on DragEnter.
    std::vector<DWORD> keys;
    std::wstring droppedText;
    std::vector<std::wstring> droppedFiles;
    // Picks the effect from the keys: Ctrl with Shift links, Ctrl alone copies, anything else,
    // including Shift alone, moves. The result is cut down to what the source allows: a link asked
    // of a source offering copy and move gives 4 & 3 = 0, which is DROPEFFECT_NONE.
    DWORD Choose(DWORD keyState, DWORD allowed) {
        DWORD e = (keyState & MK_CONTROL) ? ((keyState & MK_SHIFT) ? DROPEFFECT_LINK : DROPEFFECT_COPY) : DROPEFFECT_MOVE;
        return e & allowed;
    }
    // The effect parameter goes both ways: it arrives as the set of effects the source allows and
    // leaves as the one chosen. The choice is made only if the data holds text or a file list; the
    // two tests joined by || form the condition of the whole ?: expression, so either format is
    // enough.
    HRESULT DragEnter(IDataObject* data, DWORD k, POINTL, DWORD* effect) override {
        FORMATETC f{CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        FORMATETC d{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        calls.push_back("enter");
        *effect = data->QueryGetData(&f) == S_OK || data->QueryGetData(&d) == S_OK ? Choose(k, *effect) : DROPEFFECT_NONE;
        return S_OK;
    }
    HRESULT DragOver(DWORD k, POINTL, DWORD* effect) override {
        // The empty() test must come first, since back() on an empty vector is undefined.
        if (calls.empty() || calls.back() != "over") calls.push_back("over");
        keys.push_back(k);
        *effect = Choose(k, *effect);
        return S_OK;
    }
    HRESULT DragLeave() override {
        calls.push_back("leave");
        return S_OK;
    }
    // Takes whichever of the two formats the data object has; a format that is not offered leaves
    // its member as it was. The effect is chosen again from the keys held at the moment of the
    // drop, because this last value is what DoDragDrop reports to the source.
    HRESULT Drop(IDataObject* data, DWORD k, POINTL, DWORD* effect) override {
        calls.push_back("drop");
        FORMATETC f{CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        STGMEDIUM med{};
        if (SUCCEEDED(data->GetData(&f, &med))) {
            // The text is copied into the string before the medium is released, after which the
            // locked pointer would be worthless.
            droppedText = static_cast<const wchar_t*>(GlobalLock(med.hGlobal));
            GlobalUnlock(med.hGlobal);
            ReleaseStgMedium(&med);
        }
        FORMATETC d{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        if (SUCCEEDED(data->GetData(&d, &med))) {
            droppedFiles = DropFileNames(med.hGlobal);
            // GetData handed the medium over to the caller, so it must be released here. The file
            // names have already been copied out.
            ReleaseStgMedium(&med);
        }
        *effect = Choose(k, *effect);
        return S_OK;
    }
};

class ButtonSource : public plat::ComObject<IDropSource> {
public:
    HRESULT QueryContinueDrag(BOOL esc, DWORD keys) override {
        // Escape is tested before the button, so it cancels even if the button is up in the same
        // call. After that a held left button continues the drag and a released one asks for the
        // drop, whether or not a target is under the mouse.
        if (esc) return DRAGDROP_S_CANCEL;
        return (keys & MK_LBUTTON) ? S_OK : DRAGDROP_S_DROP;
    }
    HRESULT GiveFeedback(DWORD effect) override {
        // Every reported effect is kept in order, so a test can see how it changed along the way.
        // The returned code leaves drawing the cursor to the drag loop.
        feedback.push_back(effect);
        return DRAGDROP_S_USEDEFAULTCURSORS;
    }
    std::vector<DWORD> feedback;
};

struct DragRun {
    HRESULT hr = E_FAIL;
    // A starting value that is neither DROPEFFECT_NONE nor one of the effects expected in the
    // tests. Together with E_FAIL above it shows up if the drag never started.
    DWORD effect = 0xFFFF;
    // The fixture owns this reference and releases it in TearDown; the window procedure only
    // passes the pointer on.
    ButtonSource* source = nullptr;
};
// Lets SourceProc reach the running test's results. While it is null a press on the source window
// is an ordinary click.
DragRun* g_run = nullptr;

// The source window starts a drag of a text when pressed.
LRESULT SourceProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_LBUTTONDOWN && g_run) {
        IDataObject* data = CreateDataObject();
        FORMATETC f{CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        STGMEDIUM med{};
        med.tymed = TYMED_HGLOBAL;
        med.hGlobal = WideBlock(L"Title 3");
        // The last argument, TRUE, hands the medium to the data object, which frees it later. The
        // block from WideBlock must therefore not be freed here.
        data->SetData(&f, &med, TRUE);
        // Blocks until the drag is over, running its own input loop inside this message handler.
        // Everything the drag needs must already be queued or be injected while it runs. Link is
        // left out of the offered effects on purpose of the Ctrl+Shift case, where the target's
        // choice then comes out as none.
        g_run->hr = DoDragDrop(data, g_run->source, DROPEFFECT_COPY | DROPEFFECT_MOVE, &g_run->effect);
        data->Release();
        return 0;
    }
    return DefWindowProcW(h, m, w, l);
}

class OleDrag : public ::testing::Test {
protected:
    void SetUp() override {
        // Drag and drop registration needs OLE initialised on this thread, so this comes before
        // RegisterDragDrop, and OleUninitialize is the last step of TearDown.
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        SetModalIdleBound(3000);
        // On screen the source covers 10 to 110 both ways, the target 300 to 500 across and 10 to
        // 210 down, and the inner child 320 to 370 across and 30 to 80 down. The tests'
        // coordinates are chosen from these areas and from the gap between them.
        source = MakeWindow(L"OleSource", SourceProc, 10, 10, 100, 100);
        target = MakeWindow(L"OleTarget", DefWindowProcW, 300, 10, 200, 200);
        inner = MakeWindow(L"OleInner", DefWindowProcW, 20, 20, 50, 50, target);
        // The fixture keeps its own reference besides the registration's, so the recorded calls
        // can still be read after a drop and the object lives until the Release in TearDown.
        sink = new RecordingTarget();
        ASSERT_EQ(RegisterDragDrop(target, sink), S_OK);
        // A window can have one drop target. Registering again is refused even with the same
        // object, and the first registration stays in force, as the successful revoke in TearDown
        // confirms.
        EXPECT_EQ(RegisterDragDrop(target, sink), DRAGDROP_E_ALREADYREGISTERED);
        run.source = new ButtonSource();
        g_run = &run;
    }
    void TearDown() override {
        // The registration is withdrawn while the window still exists, and before the fixture
        // gives up its reference to the target. The second call shows that nothing is left
        // registered.
        EXPECT_EQ(RevokeDragDrop(target), S_OK);
        EXPECT_EQ(RevokeDragDrop(target), DRAGDROP_E_NOTREGISTERED);
        DestroyWindow(source);
        // Destroying the target takes the inner child with it, so the child has no call of its
        // own.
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
    // The drag starts on the source at 50, 50 and ends at 340, 50, which is inside the inner
    // child. That child has no registration, so the calls recorded below can only have come
    // through its parent's.
    EXPECT_EQ(run.hr, DRAGDROP_S_DROP);
    EXPECT_EQ(run.effect, static_cast<DWORD>(DROPEFFECT_MOVE));
    EXPECT_EQ(sink->calls, (std::vector<std::string>{"enter", "drop"}));  // one move reached it
    EXPECT_EQ(sink->droppedText, L"Title 3");
    ASSERT_FALSE(run.source->feedback.empty());
    // The source window is not a drop target, so the first feedback is "none". The last one
    // carries the effect the target chose, move without any keys.
    EXPECT_EQ(run.source->feedback.front(), static_cast<DWORD>(DROPEFFECT_NONE));  // over the source itself
    EXPECT_EQ(run.source->feedback.back(), static_cast<DWORD>(DROPEFFECT_MOVE));

    sink->calls.clear();
    sink->keys.clear();
    // Ctrl goes down before the drag and up after it, so it is held for every DragOver and for the
    // drop itself. The pump afterwards handles the key release, so it does not run into the next
    // drag.
    InputKey(VK_CONTROL, true);
    test::Drag(50, 50, 300 + 100, 10 + 100, 6);
    InputKey(VK_CONTROL, false);
    test::PumpMessages();
    EXPECT_EQ(run.effect, static_cast<DWORD>(DROPEFFECT_COPY));
    // Only DragOver fills this list, so this drag must have moved over the target at least once
    // more after entering it. The state must carry both Ctrl and the left button.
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
    // Choose gives link & (copy | move) = 0. A release over a target that answered "none" is no
    // drop, so the target is told DragLeave instead and never sees Drop.
    EXPECT_EQ(run.effect, static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_EQ(sink->calls.back(), "leave");
}

// Queues a press, moves and keys without handling them, so the drag loop reads them.
void Press(int x, int y) {
    // The move is queued first so that the button goes down at this point and not wherever the
    // mouse was last.
    InputMouseMove(x, y);
    InputMouseButton(MouseButton::Left, true);
}
void Release(int x, int y) {
    InputMouseMove(x, y);
    InputMouseButton(MouseButton::Left, false);
}

TEST_F(OleDrag, EscapeCancelsAndLeavingTheTargetSaysSo) {
    // The whole gesture is queued before anything is handled. Pumping then dispatches the press,
    // SourceProc enters DoDragDrop, and the drag loop takes the remaining input from the queue
    // itself.
    Press(50, 50);
    InputMouseMove(350, 60);
    // Escape comes while the button is still held over the target. The drag ends here as
    // cancelled, and the button release queued behind it no longer counts as a drop.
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
    // Point 200, 300 lies right of the source and left of and below the target, over neither
    // window. Moving there makes the target get DragLeave while the drag goes on.
    InputMouseMove(200, 300);
    Release(200, 300);
    test::PumpMessages();
    // The source still answers "drop" when the button goes up, so the result code is
    // DRAGDROP_S_DROP although no target took anything. Only the effect, none, shows that nothing
    // happened; a source must look at both.
    EXPECT_EQ(run.hr, DRAGDROP_S_DROP);
    EXPECT_EQ(run.effect, static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_EQ(sink->calls, (std::vector<std::string>{"enter", "leave"}));
}

TEST_F(OleDrag, FilesFromTheDesktopArriveAsHDrop) {
    // The point is 150, 150 inside the target and so outside its inner child. The window was
    // registered with RegisterDragDrop, so the file drop reaches it as OLE calls and not as
    // WM_DROPFILES.
    ASSERT_TRUE(PostFileDrop(POINT{300 + 150, 10 + 150}, {L"C:\\a.mpg", L"C:\\b.mpg"}));
    test::PumpMessages();
    EXPECT_EQ(sink->calls, (std::vector<std::string>{"enter", "over", "drop"}));
    // The target accepted at DragEnter because of the CF_HDROP format, and Drop read the names
    // from that block in the order they were given.
    EXPECT_EQ(sink->droppedFiles, (std::vector<std::wstring>{L"C:\\a.mpg", L"C:\\b.mpg"}));
}

}  // namespace

// ---- Shell namespace ---------------------------------------------------------------------

namespace {

// The folder under which the tests build their files: the environment variable if it is set,
// otherwise /tmp. Each test adds its own subfolder name, so that the fixtures do not wipe each
// other's files.
std::string TestRoot() { return std::getenv("DVDSUITE_TEST_ROOT") ? std::getenv("DVDSUITE_TEST_ROOT") : "/tmp"; }

// Expected paths are made with the platform's own mapping rather than spelled out, so the tests
// hold wherever the test root lies.
std::wstring Win(const std::string& native) { return plat::ToWindowsPath(native); }

// Asks a folder for an item's name and turns the STRRET, whichever of its forms the folder used,
// into a plain string. A failure comes back as a marker text that no expected name equals, so the
// caller's comparison fails with a readable message.
std::wstring DisplayName(IShellFolder* f, PCUITEMID_CHILD pidl, DWORD flags) {
    STRRET sr{};
    wchar_t buf[MAX_PATH] = {};
    if (FAILED(f->GetDisplayNameOf(pidl, flags, &sr))) return L"<failed>";
    StrRetToBufW(&sr, pidl, buf, MAX_PATH);
    return buf;
}

class ShellNamespace : public ::testing::Test {
protected:
    void SetUp() override {
        base = TestRoot() + "/shellns";
        // Starts from an empty tree, since a run that was broken off may have left files behind.
        // The tests count on what is missing too: there is no .config folder until one of them has
        // it created.
        std::filesystem::remove_all(base);
        std::filesystem::create_directories(base + "/home/Documents");
        std::filesystem::create_directories(base + "/media/Video/Holiday");
        std::filesystem::create_directories(base + "/media/Video/Birthday");
        std::ofstream(base + "/media/Video/b.mpg") << "x";
        std::ofstream(base + "/media/Video/a.wav") << "x";
        // The old values are kept before anything is changed. A variable that was not set is
        // stored as nullopt, not as an empty text, so TearDown can remove it again instead of
        // leaving it set but empty.
        for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR", "XDG_DESKTOP_DIR"})
            saved.push_back({v, std::getenv(v) ? std::optional<std::string>(std::getenv(v)) : std::nullopt});
        setenv("HOME", (base + "/home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (base + "/home/.config").c_str(), 1);
        // With the two XDG folder variables gone, the documents folder has to come from HOME,
        // which now points into the test tree. A value from the real user's session would lead the
        // tests out of it.
        unsetenv("XDG_DOCUMENTS_DIR");
        unsetenv("XDG_DESKTOP_DIR");
    }
    void TearDown() override {
        for (auto& [name, value] : saved) {
            if (value) setenv(name, value->c_str(), 1);
            else unsetenv(name);
        }
    }
    std::string base;
    // The names are pointers to string literals, which live as long as the program, so they need
    // no copy. The values are copies, because the environment's own strings may go away when a
    // variable is changed.
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
};

TEST_F(ShellNamespace, FoldersHavePropertySheetsAndAnEmptyPathGivesTheSystemImageList) {
    // Folder trees keep items whose attributes say folder with a property sheet and neither
    // hidden nor a link.
    std::filesystem::create_directories(base + "/media/.cache");
    // The content is a single letter and no valid shortcut, so the link attribute expected below
    // has to follow from the file's name.
    std::ofstream(base + "/media/clip.lnk") << "x";
    struct Case {
        std::string path;  // empty: the desktop; "computer": My Computer
        // Attributes that must all be present, and below them those that must all be absent. Bits
        // in neither mask are not checked.
        ULONG set;
        ULONG clear;
    } cases[] = {
        {"", SFGAO_FOLDER | SFGAO_HASPROPSHEET, SFGAO_HIDDEN},
        {"computer", SFGAO_FOLDER | SFGAO_HASPROPSHEET, SFGAO_HIDDEN},
        {base + "/media/Video", SFGAO_FOLDER | SFGAO_HASPROPSHEET, SFGAO_HIDDEN | SFGAO_LINK},
        {base + "/media/.cache", SFGAO_FOLDER | SFGAO_HASPROPSHEET | SFGAO_HIDDEN, 0},
        {base + "/media/clip.lnk", SFGAO_LINK | SFGAO_HASPROPSHEET, SFGAO_FOLDER},
    };
    for (const Case& c : cases) {
        PIDLIST_ABSOLUTE pidl = nullptr;
        if (c.path.empty()) SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &pidl);
        else if (c.path == "computer") SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &pidl);
        else pidl = ILCreateFromPathW(Win(c.path).c_str());
        ASSERT_TRUE(pidl) << c.path;
        // With SHGFI_PIDL the path parameter carries the item ID list, hence the cast. That is the
        // only way to ask about the desktop and My Computer here, as the latter has no path.
        SHFILEINFOW info{};
        ASSERT_TRUE(SHGetFileInfoW(reinterpret_cast<LPCWSTR>(pidl), 0, &info, sizeof(info),
                                   SHGFI_PIDL | SHGFI_ATTRIBUTES | SHGFI_DISPLAYNAME));
        // Comparing the masked value with the whole mask demands every bit of it; a plain truth
        // test would be satisfied by one.
        EXPECT_EQ(info.dwAttributes & c.set, c.set) << c.path;
        EXPECT_EQ(info.dwAttributes & c.clear, 0u) << c.path;
        ILFree(pidl);
    }
    // The system image list for an empty path named by attributes only.
    SHFILEINFOW info{};
    EXPECT_EQ(SHGetFileInfoW(L"", 0, &info, sizeof(info), SHGFI_SYSICONINDEX | SHGFI_USEFILEATTRIBUTES | SHGFI_SMALLICON),
              reinterpret_cast<DWORD_PTR>(SystemImageList(true)));
    // Without SHGFI_USEFILEATTRIBUTES the item has to exist, and an empty path names none, so the
    // answer is 0.
    EXPECT_EQ(SHGetFileInfoW(L"", 0, &info, sizeof(info), SHGFI_DISPLAYNAME), 0u);
}

TEST_F(ShellNamespace, SpecialFoldersMapToTheUserFolders) {
    wchar_t path[MAX_PATH] = {};
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_PERSONAL, FALSE));
    EXPECT_EQ(std::wstring(path), Win(base + "/home/Documents"));
    EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_APPDATA, FALSE));  // not there yet
    // The create flag is the only difference from the call before: the folder is made and the call
    // succeeds. The check two lines down confirms it on the disk, not just in the returned path.
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_APPDATA, TRUE));
    EXPECT_EQ(std::wstring(path), Win(base + "/home/.config"));
    EXPECT_TRUE(std::filesystem::is_directory(base + "/home/.config"));
    // This also puts the documents folder back into path, which held the settings folder. The
    // comparison with the path taken from the item ID list below depends on it.
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
    PIDLIST_ABSOLUTE docs = nullptr;
    ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_PERSONAL, &docs), S_OK);
    wchar_t back[MAX_PATH] = {};
    ASSERT_TRUE(SHGetPathFromIDListW(docs, back));
    EXPECT_STREQ(back, path);
    ILFree(docs);
    PIDLIST_ABSOLUTE computer = nullptr;
    ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &computer), S_OK);
    EXPECT_FALSE(SHGetPathFromIDListW(computer, back));  // no file-system path
    ILFree(computer);
}

TEST_F(ShellNamespace, FoldersParseEnumerateAndNameTheirItems) {
    std::wstring video = Win(base + "/media/Video");
    IShellFolder* desktop = nullptr;
    ASSERT_EQ(SHGetDesktopFolder(&desktop), S_OK);
    PIDLIST_RELATIVE pidl = nullptr;
    // The mask goes in as the attributes asked about and comes back with those the item really
    // has. All three survive here; the subfolder bit is due to Holiday and Birthday.
    ULONG attrs = SFGAO_FOLDER | SFGAO_FILESYSTEM | SFGAO_HASSUBFOLDER;
    ASSERT_EQ(desktop->ParseDisplayName(nullptr, nullptr, video.data(), nullptr, &pidl, &attrs), S_OK);
    EXPECT_EQ(attrs, static_cast<ULONG>(SFGAO_FOLDER | SFGAO_FILESYSTEM | SFGAO_HASSUBFOLDER));
    wchar_t path[MAX_PATH] = {};
    ASSERT_TRUE(SHGetPathFromIDListW(pidl, path));
    EXPECT_EQ(std::wstring(path), video);
    std::wstring missing = video + L"\\nothing";
    PIDLIST_RELATIVE none = nullptr;
    // Parsing fails for a name that does not exist, so no list is created and there is nothing to
    // free afterwards.
    EXPECT_TRUE(FAILED(desktop->ParseDisplayName(nullptr, nullptr, missing.data(), nullptr, &none, nullptr)));

    IShellFolder* folder = nullptr;
    ASSERT_EQ(desktop->BindToObject(pidl, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&folder)), S_OK);
    IEnumIDList* items = nullptr;
    ASSERT_EQ(folder->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, &items), S_OK);
    std::vector<std::wstring> names;
    std::vector<ULONG> kinds;
    PITEMID_CHILD child = nullptr;
    ULONG got = 0;
    // Next gives S_OK only when it delivered as many items as were asked for, so asking for one at
    // a time ends the loop cleanly at the end of the list. Each item delivered belongs to the
    // caller and is freed at the bottom of the loop.
    while (items->Next(1, &child, &got) == S_OK) {
        names.push_back(DisplayName(folder, child, SHGDN_INFOLDER));
        // Only these two bits are asked about, so the results can be compared as exact values: a
        // folder leaves SFGAO_FOLDER, a file SFGAO_STREAM.
        ULONG a = SFGAO_FOLDER | SFGAO_STREAM;
        PCUITEMID_CHILD one[1] = {child};
        folder->GetAttributesOf(1, one, &a);
        kinds.push_back(a);
        if (names.back() == L"b.mpg") {
            // The same item has two names: in its folder just "b.mpg", for parsing the full path,
            // which can be given back to ParseDisplayName.
            EXPECT_EQ(DisplayName(folder, child, SHGDN_FORPARSING), video + L"\\b.mpg");
        }
        ILFree(child);
    }
    items->Release();
    // Folders first, each group by name.
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Birthday", L"Holiday", L"a.wav", L"b.mpg"}));
    EXPECT_EQ(kinds, (std::vector<ULONG>{SFGAO_FOLDER, SFGAO_FOLDER, SFGAO_STREAM, SFGAO_STREAM}));
    folder->Release();

    // My Computer lists the drives of the drive table.
    PIDLIST_ABSOLUTE computer = nullptr;
    SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &computer);
    IShellFolder* drives = nullptr;
    ASSERT_EQ(desktop->BindToObject(computer, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&drives)), S_OK);
    ASSERT_EQ(drives->EnumObjects(nullptr, SHCONTF_FOLDERS, &items), S_OK);
    // Only the first drive is looked at. The items pointer was released after the previous listing
    // and is used again here for a new enumerator.
    ASSERT_EQ(items->Next(1, &child, &got), S_OK);
    // Named by the folder it stands for, the path the user knows; parsed by its letter.
    EXPECT_EQ(DisplayName(drives, child, SHGDN_NORMAL), L"Local Disk (/)");
    EXPECT_EQ(DisplayName(drives, child, SHGDN_FORPARSING), L"C:\\");
    ILFree(child);
    items->Release();
    drives->Release();
    EXPECT_EQ(DisplayName(desktop, computer, SHGDN_NORMAL), L"My Computer");
    ILFree(computer);
    ILFree(pidl);
    desktop->Release();
}

TEST_F(ShellNamespace, FileInfoGivesNamesTypesAndSystemIcons) {
    std::wstring clip = Win(base + "/media/Video/b.mpg");
    SHFILEINFOW info{};
    // Several things are asked for in one call. Because of SHGFI_SYSICONINDEX the result is the
    // image list handle itself and not just a success value.
    DWORD_PTR list = SHGetFileInfoW(clip.c_str(), 0, &info, sizeof(info),
                                    SHGFI_DISPLAYNAME | SHGFI_TYPENAME | SHGFI_SYSICONINDEX | SHGFI_SMALLICON |
                                        SHGFI_ATTRIBUTES);
    ASSERT_TRUE(list);
    EXPECT_STREQ(info.szDisplayName, L"b.mpg");
    EXPECT_STREQ(info.szTypeName, L"MPEG Video");
    EXPECT_EQ(info.iIcon, kIconVideo);
    EXPECT_TRUE(info.dwAttributes & SFGAO_STREAM);
    auto* il = reinterpret_cast<HIMAGELIST>(list);
    EXPECT_EQ(il, SystemImageList(true));
    int cx = 0, cy = 0;
    ImageList_GetIconSize(il, &cx, &cy);
    EXPECT_EQ(cx, 16);
    // One image for each index of SystemIcon. An index added there without an image, or the other
    // way round, breaks this count.
    EXPECT_EQ(ImageList_GetImageCount(il), static_cast<int>(kIconCount));
    std::wstring folder = Win(base + "/media/Video");
    // The same structure is filled again. The open-icon flag changes the index from the closed
    // folder to the open one; the type name is unaffected by it.
    SHGetFileInfoW(folder.c_str(), 0, &info, sizeof(info), SHGFI_TYPENAME | SHGFI_SYSICONINDEX | SHGFI_OPENICON);
    EXPECT_STREQ(info.szTypeName, L"File Folder");
    EXPECT_EQ(info.iIcon, kIconFolderOpen);
    // Not there: nothing, unless the attributes are given.
    EXPECT_EQ(SHGetFileInfoW(L"C:\\no\\such.avi", 0, &info, sizeof(info), SHGFI_TYPENAME), 0u);
    // No file is looked up now, so the type name can only come from the extension and the
    // attributes passed in.
    EXPECT_TRUE(SHGetFileInfoW(L"C:\\no\\such.avi", FILE_ATTRIBUTE_NORMAL, &info, sizeof(info),
                               SHGFI_TYPENAME | SHGFI_USEFILEATTRIBUTES));
    EXPECT_STREQ(info.szTypeName, L"AVI Video");
    wchar_t drives[64] = {};
    ASSERT_GT(GetLogicalDriveStringsW(64, drives), 0u);
    // The buffer holds one zero-terminated string per drive. The comparison stops at the first
    // zero and so checks the first drive only.
    EXPECT_STREQ(drives, L"C:\\");
    EXPECT_EQ(GetDriveTypeW(L"C:\\"), static_cast<UINT>(DRIVE_FIXED));
}

TEST_F(ShellNamespace, ShortcutsSaveLoadAndResolve) {
    // Needed before CoCreateInstance. The matching CoUninitialize stands at the end, after the
    // last interface has been released.
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    std::wstring target = Win(base + "/media/Video/b.mpg");
    std::wstring file = Win(base + "/home/clip.lnk");
    IShellLinkW* link = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                               reinterpret_cast<void**>(&link)),
              S_OK);
    link->SetPath(target.c_str());
    link->SetDescription(L"Opening clip");
    link->SetArguments(L"/play");
    link->SetIconLocation(L"C:\\icons.dll", 3);
    IPersistFile* persist = nullptr;
    // A second interface of the same object with a reference of its own, so link and persist each
    // need their Release. Saving goes through this one, while the values were set through the
    // other.
    ASSERT_EQ(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)), S_OK);
    // For IsDirty S_OK means "changed since the last save" and S_FALSE means unchanged.
    EXPECT_EQ(persist->IsDirty(), S_OK);
    ASSERT_EQ(persist->Save(file.c_str(), TRUE), S_OK);
    persist->Release();
    link->Release();
    std::ifstream raw(base + "/home/clip.lnk");
    std::string first;
    std::getline(raw, first);
    // The first line names the format and its number. Files are told apart by it, so changing this
    // text would make shortcuts already saved unreadable.
    EXPECT_EQ(first, "DVDSUITE-SHORTCUT 1");

    // Made directly instead of through CoCreateInstance, so both ways of getting a shortcut object
    // are used. It starts empty: everything read below comes from the file.
    IShellLinkW* again = CreateShellLink();
    ASSERT_EQ(again->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)), S_OK);
    ASSERT_EQ(persist->Load(file.c_str(), 0), S_OK);
    wchar_t buf[MAX_PATH] = {};
    WIN32_FIND_DATAW fd{};
    ASSERT_EQ(again->GetPath(buf, MAX_PATH, &fd, 0), S_OK);
    EXPECT_EQ(std::wstring(buf), target);
    // GetPath also fills in the find data of the target, which still exists at this point.
    EXPECT_STREQ(fd.cFileName, L"b.mpg");
    again->GetDescription(buf, MAX_PATH);
    EXPECT_STREQ(buf, L"Opening clip");
    int icon = 0;
    again->GetIconLocation(buf, MAX_PATH, &icon);
    EXPECT_EQ(icon, 3);
    EXPECT_EQ(again->Resolve(nullptr, SLR_NO_UI), S_OK);
    std::filesystem::remove(base + "/media/Video/b.mpg");
    // The object is unchanged but its target has just been deleted. S_FALSE also passes
    // SUCCEEDED(), so a caller has to compare with S_OK to learn that the target exists.
    EXPECT_EQ(again->Resolve(nullptr, SLR_NO_UI), S_FALSE);
    // A file of another format is refused.
    std::ofstream(base + "/home/bad.lnk") << "not a shortcut";
    EXPECT_TRUE(FAILED(persist->Load(Win(base + "/home/bad.lnk").c_str(), 0)));
    persist->Release();
    again->Release();
    CoUninitialize();
}

}  // namespace

// ---- Common dialogs ----------------------------------------------------------------------

namespace {

// Queues one key press and its release. Inside an idle action the key is handled only after the
// action returns to the dialog's loop, unless the action pumps messages itself.
void Key(UINT vk) {
    InputKey(vk, true);
    InputKey(vk, false);
}

POINT ListRow(HWND list, int i) {
    // LVM_GETITEMRECT reads the wanted part of the row from the left field and then overwrites the
    // structure with the rectangle. The point returned is eight pixels into the label at half its
    // height, converted to screen coordinates, which is what the injected clicks take.
    RECT r{LVIR_LABEL, 0, 0, 0};
    SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
    POINT p{r.left + 8, (r.top + r.bottom) / 2};
    ClientToScreen(list, &p);
    return p;
}

std::wstring ListText(HWND list, int i) {
    wchar_t buf[MAX_PATH] = {};
    LVITEMW it{};
    it.pszText = buf;
    it.cchTextMax = MAX_PATH;
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
    return buf;
}

// The folder the program started in (the build folder under ctest).
const std::string g_startFolder = std::filesystem::current_path().string();

// Writes to the folder named by the environment variable or, without it, to the start folder
// recorded before any test ran, so the place does not depend on the current directory at the time
// of the call.
void SavePng(HWND h, const char* name) {
    test::PumpMessages();  // paint what is pending first
    const char* env = std::getenv("DVDSUITE_PNG_DIR");
    std::string dir = env ? env : g_startFolder;
    test::SaveWindowPng(h, dir + "/" + name);
}

class CommonDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        SetModalIdleBound(3000);
        // The log of message boxes is shared by the whole process, and several tests demand an
        // empty log or an exact number of entries.
        ClearMessageBoxLog();
        base = TestRoot() + "/commdlg";
        std::filesystem::remove_all(base);
        std::filesystem::create_directories(base + "/Clips/sub");
        std::filesystem::create_directories(base + "/Clips/Holiday/Day 1");
        // The upper-case extension of the last file shows that the "*.mpg" filter ignores case.
        for (const char* f : {"a.mpg", "b.mpg", "c.wav", "d.MPG"}) std::ofstream(base + "/Clips/" + f) << "x";
        dir = Win(base + "/Clips");
        MSG m;
        // Removes quit messages left over from earlier tests. One still waiting would end the
        // message loop of the next dialog before its actions could run.
        while (PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
    }
    std::string base;
    std::wstring dir;
};

TEST_F(CommonDialogs, OpenDialogMultiSelectReturnsTheChosenPaths) {
    wchar_t buffer[1024] = {};
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    // Pairs of a description and a pattern, each ending in a zero. The literal's own terminator
    // adds the second zero that ends the list. nFilterIndex below counts these pairs from 1.
    ofn.lpstrFilter = L"MPEG video (*.mpg)\0*.mpg\0All files (*.*)\0*.*\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = buffer;
    ofn.nMaxFile = 1024;
    ofn.lpstrInitialDir = dir.c_str();
    ofn.Flags = OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_NOCHANGEDIR;
    std::vector<std::wstring> listed;
    std::wstring nameBox;
    // GetOpenFileNameW does not return until the dialog closes, so the user's part is queued
    // beforehand and runs inside the dialog's loop. Capturing by reference works because the
    // variables outlive that call.
    RunWhenIdle([&] {
        HWND dlg = GetActiveWindow();
        HWND list = GetDlgItem(dlg, lst1);
        int n = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) listed.push_back(ListText(list, i));
        SavePng(dlg, "file_dialog_demo.png");
        POINT a = ListRow(list, 2), b = ListRow(list, 4);  // a.mpg and d.MPG
        test::Click(a.x, a.y);
        InputKey(VK_CONTROL, true);
        test::Click(b.x, b.y);
        InputKey(VK_CONTROL, false);
        // The clicks and the Ctrl release must be handled before the name box is read, since the
        // box is filled in answer to the selection changing.
        test::PumpMessages();
        nameBox = detail::WindowText(GetDlgItem(dlg, edt1));
        Key(VK_RETURN);
    });
    ASSERT_TRUE(GetOpenFileNameW(&ofn));
    // Folders first, then the files of the chosen type.
    EXPECT_EQ(listed, (std::vector<std::wstring>{L"Holiday", L"sub", L"a.mpg", L"b.mpg", L"d.MPG"}));
    EXPECT_EQ(nameBox, L"\"a.mpg\" \"d.MPG\"");
    // A multiple selection is returned as the folder, then the bare names, each ending in a zero,
    // and one more zero at the end. Building a string from the buffer stops at the first zero and
    // so gives the folder alone.
    std::wstring first = buffer;
    EXPECT_EQ(first, dir);
    EXPECT_STREQ(buffer + dir.size() + 1, L"a.mpg");
    // Each step of 6 is a five-letter name and its terminator. After the second name the next
    // character is the zero that closes the list.
    EXPECT_STREQ(buffer + dir.size() + 1 + 6, L"d.MPG");
    EXPECT_EQ(buffer[dir.size() + 1 + 6 + 6], L'\0');
    EXPECT_EQ(ofn.nFileOffset, dir.size() + 1);
    EXPECT_EQ(ofn.nFilterIndex, 1u);

    // The other filter, a folder opened by double click, one file by Enter.
    buffer[0] = 0;
    RunWhenIdle([&] {
        HWND dlg = GetActiveWindow();
        SendDlgItemMessageW(dlg, cmb1, CB_SETCURSEL, 1, 0);
        // CB_SETCURSEL changes the selection without notifying the parent, so the message a user's
        // choice would cause is sent by hand. The list then holds the two folders and all four
        // files.
        SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(cmb1, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(dlg, cmb1)));
        HWND list = GetDlgItem(dlg, lst1);
        EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 6);
        POINT h = ListRow(list, 0);
        test::DoubleClick(h.x, h.y);
        // The folder is shown as the user knows it.
        EXPECT_EQ(detail::WindowText(GetDlgItem(dlg, stc4)), plat::Utf8ToWide(base + "/Clips/Holiday"));
        // The relative name is taken from the folder now shown, Holiday, so it leads back up to
        // Clips and the result is c.wav there.
        SetDlgItemTextW(dlg, edt1, L"..\\c.wav");
        Key(VK_RETURN);
    });
    ASSERT_TRUE(GetOpenFileNameW(&ofn));
    EXPECT_EQ(std::wstring(buffer), dir + L"\\c.wav");
    // The second row has index 1 in the box, while nFilterIndex counts from 1.
    EXPECT_EQ(ofn.nFilterIndex, 2u);
    EXPECT_EQ(buffer + ofn.nFileOffset, std::wstring(L"c.wav"));
    EXPECT_EQ(buffer + ofn.nFileExtension, std::wstring(L"wav"));
}

// What a Linux user types into the name box: an absolute path is that path, "~" is the home
// folder; a plain name stays inside the folder shown.
TEST_F(CommonDialogs, TypedLinuxPathsAndTheHomeFolderAreTakenAsMeant) {
    const std::string home = base + "/home";
    std::filesystem::create_directories(home + "/films");
    std::ofstream(home + "/films/movie.mpg") << "x";
    const char* savedHome = std::getenv("HOME");
    // Copied before setenv, because the pointer from getenv may no longer be valid once the
    // variable has been changed. The pointer itself is used afterwards only to tell whether HOME
    // was set.
    const std::string saved = savedHome ? savedHome : "";
    setenv("HOME", home.c_str(), 1);
    const std::string clips = base + "/Clips";
    const struct {
        std::string typed;  // UTF-8
        std::wstring expected;
    } cases[] = {
        {home + "/films/movie.mpg", Win(home + "/films/movie.mpg")},
        {"~/films/movie.mpg", Win(home + "/films/movie.mpg")},
        {"~", L""},  // a folder: the dialog goes there and stays open
        {"a.mpg", dir + L"\\a.mpg"},
        {clips + "/b.mpg", Win(clips + "/b.mpg")},
    };
    for (const auto& c : cases) {
        wchar_t buffer[1024] = {};
        OPENFILENAMEW ofn{};
        ofn.lStructSize = sizeof(ofn);
        ofn.lpstrFilter = L"All files (*.*)\0*.*\0";
        ofn.lpstrFile = buffer;
        ofn.nMaxFile = 1024;
        ofn.lpstrInitialDir = dir.c_str();
        ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_NOCHANGEDIR;
        std::wstring shownFolder;
        HWND dlg = nullptr;
        RunWhenIdle([&] {
            dlg = GetActiveWindow();
            SetDlgItemTextW(dlg, edt1, plat::CodePageToWide(65001, c.typed).c_str());
            Key(VK_RETURN);
        });
        // Queued behind the action that presses Enter, so it sees what Enter did. If the window is
        // gone the name was accepted; if it is still there, its folder is noted and the dialog is
        // cancelled, without which GetOpenFileNameW would not return.
        RunWhenIdle([&] {
            // Still open: the name was a folder, now shown.
            if (!IsWindow(dlg)) return;
            shownFolder = detail::WindowText(GetDlgItem(dlg, stc4));
            SendMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
        });
        const BOOL chosen = GetOpenFileNameW(&ofn);
        // An empty expectation marks the folder case: the dialog answers FALSE because it was
        // cancelled, and what counts is the folder it showed before.
        if (c.expected.empty()) {
            EXPECT_FALSE(chosen) << c.typed;
            EXPECT_EQ(shownFolder, plat::Utf8ToWide(home)) << c.typed;
        } else {
            EXPECT_TRUE(chosen) << c.typed;
            EXPECT_EQ(std::wstring(buffer), c.expected) << c.typed;
        }
        EXPECT_TRUE(MessageBoxLog().empty()) << c.typed << ": no \"file not found\"";
        ClearMessageBoxLog();
    }
    if (savedHome) setenv("HOME", saved.c_str(), 1);
    else unsetenv("HOME");
}

// The dialog opened in a deep folder with a long name: its folder tree shows the name from
// its start and scrolls across to its end.
TEST_F(CommonDialogs, TheFolderTreeScrollsAcrossToALongFolderName) {
    const std::string deep = base + "/Clips/Holiday/Day 1/ビデオカメラで撮影した運動会の動画フォルダ";
    std::filesystem::create_directories(deep);
    const std::wstring start = Win(deep);
    wchar_t buffer[MAX_PATH] = {};
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.lpstrFilter = L"All files (*.*)\0*.*\0";
    ofn.lpstrFile = buffer;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrInitialDir = start.c_str();
    ofn.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR;
    // The tree's visible area, then the label's rectangle when the dialog opens and again after
    // scrolling, all in the tree's client coordinates so they can be compared directly.
    RECT client{}, opened{}, across{};
    RunWhenIdle([&] {
        HWND dlg = GetActiveWindow();
        HWND tree = GetDlgItem(dlg, lst2);
        GetClientRect(tree, &client);
        HTREEITEM folder = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
        auto label = [&] {
            RECT r{};
            // TVM_GETITEMRECT takes the item handle from the first bytes of the rectangle it later
            // fills. The copy covers the whole handle, which with 64-bit pointers spans both left
            // and top. TRUE asks for the text's rectangle only, not the full row.
            std::memcpy(&r, &folder, sizeof(folder));
            SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r));
            return r;
        };
        opened = label();
        SavePng(dlg, "file_dialog_deep_folder.png");
        SendMessageW(tree, WM_HSCROLL, SB_RIGHT, 0);
        across = label();
        SavePng(dlg, "file_dialog_deep_folder_across.png");
        SendMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
    ASSERT_GT(opened.right - opened.left, 0) << "the folder is the tree's selection";
    EXPECT_GE(opened.left, 0) << "the name shows from its start";
    EXPECT_LT(opened.left, client.right);
    EXPECT_GT(opened.right, client.right) << "the name is wider than what the tree shows of it";
    EXPECT_LE(across.right, client.right) << "scrolled across, the name's end shows";
    // Scrolling to the right moves the content to the left. Together with the check above, the end
    // of the name has come into view.
    EXPECT_LT(across.left, opened.left);
}

TEST_F(CommonDialogs, SaveDialogAddsTheExtensionAndAsksBeforeReplacing) {
    // The dialog starts with this name in its box. It becomes a.mpg through the default extension,
    // and that file exists, so the question about replacing it must come up.
    wchar_t buffer[MAX_PATH] = L"a";
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.lpstrFilter = L"MPEG video\0*.mpg\0";
    ofn.lpstrFile = buffer;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrInitialDir = dir.c_str();
    ofn.lpstrDefExt = L"mpg";
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    // Answers are used in the order they are queued: the first OK is refused with No and leaves
    // the dialog open, the second is confirmed with Yes. That makes exactly two entries in the
    // log.
    ScriptMessageBoxAnswer(IDNO);
    ScriptMessageBoxAnswer(IDYES);
    // A message box runs the queued idle actions itself: each next step is queued after it.
    RunWhenIdle([] {
        SendMessageW(GetActiveWindow(), WM_COMMAND, IDOK, 0);  // refused: stays open
        RunWhenIdle([] { Key(VK_RETURN); });
    });
    ASSERT_TRUE(GetSaveFileNameW(&ofn));
    EXPECT_EQ(std::wstring(buffer), dir + L"\\a.mpg");
    auto log = MessageBoxLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[0].text.find(L"already exists"), std::wstring::npos);

    // A missing file is refused when it must exist; Cancel then answers FALSE.
    ClearMessageBoxLog();
    wcscpy(buffer, L"missing.mpg");
    ofn.Flags = OFN_FILEMUSTEXIST;
    RunWhenIdle([] {
        SendMessageW(GetActiveWindow(), WM_COMMAND, IDOK, 0);
        RunWhenIdle([] { Key(VK_ESCAPE); });
    });
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
    // Cancel and failure both answer FALSE. An extended error of 0 means the user cancelled; the
    // small buffer further down gives an error code instead.
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    ASSERT_EQ(MessageBoxLog().size(), 1u);
    EXPECT_NE(MessageBoxLog()[0].text.find(L"File not found"), std::wstring::npos);

    // Scripted answers, and a buffer too small for them.
    ScriptFileDialogAnswer({dir + L"\\a.mpg", dir + L"\\b.mpg"});
    ofn.Flags = OFN_ALLOWMULTISELECT | OFN_EXPLORER;
    ASSERT_TRUE(GetOpenFileNameW(&ofn));
    EXPECT_EQ(std::wstring(buffer), dir);
    wchar_t tiny[8] = {};
    ofn.lpstrFile = tiny;
    // Eight characters cannot hold the folder and name, so the call fails although an answer was
    // given.
    ofn.nMaxFile = 8;
    ScriptFileDialogAnswer({dir + L"\\a.mpg"});
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FNERR_BUFFERTOOSMALL));
    // An empty list of answers stands for a cancelled dialog.
    ScriptFileDialogAnswer({});
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
}

// A default extension is added to a name typed without one, once, whether the program gives it
// with its dot or without; a name with an extension keeps its own.
TEST_F(CommonDialogs, TheDefaultExtensionIsAddedOnceWithOrWithoutItsDot) {
    const struct {
        const wchar_t* defExt;
        const wchar_t* typed;
        const wchar_t* chosen;
        const wchar_t* extension;
    } cases[] = {
        {L"img", L"out1", L"out1.img", L"img"},
        {L".img", L"out1", L"out1.img", L"img"},
        {L".img", L"out2.iso", L"out2.iso", L"iso"},
        {L"", L"out3", L"out3", L""},
    };
    for (const auto& c : cases) {
        // Adds the extension and typed name to the message of any check failing in this round.
        SCOPED_TRACE(plat::WideToCodePage(65001, std::wstring(c.defExt) + L" " + c.typed));
        wchar_t buffer[MAX_PATH] = {};
        OPENFILENAMEW ofn{};
        ofn.lStructSize = sizeof(ofn);
        ofn.lpstrFilter = L"Image (*.img)\0*.img\0";
        ofn.lpstrFile = buffer;
        ofn.nMaxFile = MAX_PATH;
        ofn.lpstrInitialDir = dir.c_str();
        ofn.lpstrDefExt = c.defExt;
        ofn.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_NOCHANGEDIR;
        const std::wstring typed = c.typed;
        RunWhenIdle([&] {
            SetDlgItemTextW(GetActiveWindow(), edt1, typed.c_str());
            Key(VK_RETURN);
        });
        ASSERT_TRUE(GetSaveFileNameW(&ofn));
        EXPECT_EQ(std::wstring(buffer), dir + L"\\" + c.chosen);
        EXPECT_EQ(std::wstring(buffer + ofn.nFileOffset), c.chosen);
        // The empty expectation belongs to the case without any extension; there nFileExtension is
        // not used to read the buffer.
        if (*c.extension) {
            EXPECT_EQ(std::wstring(buffer + ofn.nFileExtension), c.extension);
        }
    }
    // The overwrite prompt is switched on, but the dialog only returns a name and creates no file,
    // so none of the chosen names exists and no question may appear.
    EXPECT_TRUE(MessageBoxLog().empty());
}

// A message box raised by the save dialog gives the keyboard back when Enter closes it: the
// control that had the focus has it again, and Escape then closes the save dialog.
TEST_F(CommonDialogs, FocusReturnsToTheSaveDialogAfterItsMessageBox) {
    wchar_t buffer[MAX_PATH] = {};
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.lpstrFilter = L"MPEG video\0*.mpg\0";
    ofn.lpstrFile = buffer;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrInitialDir = dir.c_str();
    ofn.Flags = OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    HWND save = nullptr, focusBefore = nullptr, focusAfter = nullptr;
    // Stays true unless the last action finds the dialog still running. That action then ends it
    // itself, so a lost focus shows as a failed check and not as a test that never returns.
    bool closedByEscape = true;
    // A message box runs the queued idle actions itself: each next step is queued after it.
    RunWhenIdle([&] {
        save = GetActiveWindow();
        SetDlgItemTextW(save, edt1, L"no such folder\\x.mpg");
        // Read before Enter raises the message box, to be compared with the focus after the box
        // has gone.
        focusBefore = GetFocus();
        Key(VK_RETURN);  // the box: the path does not exist
        RunWhenIdle([&] {
            Key(VK_RETURN);  // closes the box
            RunWhenIdle([&] {
                focusAfter = GetFocus();
                Key(VK_ESCAPE);
                RunWhenIdle([&] {
                    // The window may still exist for a moment after the dialog has been told to
                    // end, so both are asked.
                    if (IsWindow(save) && !plat::gui::detail::DialogEnded(save)) {
                        closedByEscape = false;
                        EndDialog(save, IDCANCEL);
                    }
                });
            });
        });
    });
    EXPECT_FALSE(GetSaveFileNameW(&ofn));
    ASSERT_EQ(MessageBoxLog().size(), 1u);
    EXPECT_NE(focusBefore, nullptr);
    EXPECT_EQ(focusAfter, focusBefore);
    EXPECT_TRUE(closedByEscape);
}

// Escape and Enter on the dropped list of the file-type box close the list only: Escape
// keeps the type, Enter takes the row moved to; the dialog stays open, and the next Escape
// closes it.
TEST_F(CommonDialogs, KeysOnADroppedListCloseTheListNotTheDialog) {
    wchar_t buffer[MAX_PATH] = {};
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.lpstrFilter = L"MPEG video (*.mpg)\0*.mpg\0All files (*.*)\0*.*\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = buffer;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrInitialDir = dir.c_str();
    ofn.Flags = OFN_NOCHANGEDIR;
    struct Step {
        UINT key;
        bool droppedAfter, openAfter;
        // The row expected in the file-type box after the key. Escape must leave row 0; Enter
        // after one step down must give row 1.
        LRESULT typeAfter;
    };
    const Step steps[] = {
        {VK_ESCAPE, false, true, 0},  // the list closes, the type stays
        {VK_RETURN, false, true, 1},  // after a move down: the list closes on the new type
    };
    HWND dlg = nullptr, combo = nullptr;
    std::vector<std::string> seen;
    size_t checked = 0;  // steps looked at with the dialog still running
    // A std::function because the steps call themselves through the idle queue: each one acts,
    // queues its check, and the check starts the next step. It is captured by reference and stays
    // alive until the dialog has returned.
    std::function<void(size_t)> step = [&](size_t i) {
        if (i == std::size(steps)) {
            Key(VK_ESCAPE);  // the list is closed: the dialog goes
            return;
        }
        RECT r;
        GetWindowRect(combo, &r);
        test::Click((r.left + r.right) / 2, r.top + 8);  // the closed box's field
        // Read before any key is sent, since the test would prove nothing if the click had not
        // opened the list.
        const bool dropped = SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0) != 0;
        if (steps[i].key == VK_RETURN) Key(VK_DOWN);
        Key(steps[i].key);
        // The step number and the dropped state are copied because this call of step has returned
        // by the time the check runs; the rest lives in the test itself.
        RunWhenIdle([&, i, dropped] {
            ++checked;
            const bool open = IsWindow(dlg) && !plat::gui::detail::DialogEnded(dlg);
            const Step& s = steps[i];
            if (!dropped || SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0) != (s.droppedAfter ? 1 : 0) ||
                open != s.openAfter || SendMessageW(combo, CB_GETCURSEL, 0, 0) != s.typeAfter)
                seen.push_back("step " + std::to_string(i) + (dropped ? "" : ": the list did not open") +
                               (open ? "" : ": the dialog closed") + ": type " +
                               std::to_string(SendMessageW(combo, CB_GETCURSEL, 0, 0)));
            // Without a dialog there is nothing left to send keys to. The count of checked steps
            // then stays below two and the test fails on it.
            if (!open) return;
            step(i + 1);
        });
    };
    RunWhenIdle([&] {
        dlg = GetActiveWindow();
        combo = GetDlgItem(dlg, cmb1);
        step(0);
    });
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
    EXPECT_EQ(checked, std::size(steps)) << "the dialog closed with the list";
    EXPECT_TRUE(seen.empty()) << ::testing::PrintToString(seen);
    EXPECT_EQ(CommDlgExtendedError(), 0u);
}

struct BrowseLog {
    std::wstring start;
    int selChanged = 0;
};

// The last parameter is the lParam of the BROWSEINFO, here the log. Once the dialog is ready the
// start folder is selected; TRUE says that it is given as a path and not as an item ID list.
// Selection changes are counted only when they carry an item.
int BrowseCallbackProc(HWND h, UINT msg, LPARAM lParam, LPARAM data) {
    auto* log = reinterpret_cast<BrowseLog*>(data);
    if (msg == BFFM_INITIALIZED) SendMessageW(h, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(log->start.c_str()));
    if (msg == BFFM_SELCHANGED && lParam) ++log->selChanged;
    return 0;
}

TEST_F(CommonDialogs, FolderBrowserStartsAtTheGivenFolder) {
    BrowseLog log{dir + L"\\Holiday"};
    wchar_t name[MAX_PATH] = {};
    BROWSEINFOW bi{};
    bi.lpszTitle = L"Choose the folder of the disc";
    bi.pszDisplayName = name;
    bi.ulFlags = BIF_RETURNONLYFSDIRS;
    bi.lpfn = BrowseCallbackProc;
    bi.lParam = reinterpret_cast<LPARAM>(&log);
    std::wstring selected;
    RunWhenIdle([&] {
        HWND dlg = GetActiveWindow();
        HWND tree = GetDlgItem(dlg, lst2);
        auto item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
        wchar_t buf[MAX_PATH] = {};
        TVITEMW it{};
        it.mask = TVIF_TEXT | TVIF_HANDLE;
        it.hItem = item;
        it.pszText = buf;
        it.cchTextMax = MAX_PATH;
        SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
        selected = buf;
        SavePng(dlg, "folder_browser_demo.png");
        Key(VK_DOWN);  // into "Day 1"? no: the next visible item below Holiday
        Key(VK_UP);
        // One row down and one up again ends on Holiday, so Enter must return the folder the
        // browser started with.
        Key(VK_RETURN);
    });
    PIDLIST_ABSOLUTE pidl = SHBrowseForFolderW(&bi);
    ASSERT_TRUE(pidl);
    EXPECT_EQ(selected, L"Holiday");
    wchar_t path[MAX_PATH] = {};
    ASSERT_TRUE(SHGetPathFromIDListW(pidl, path));
    EXPECT_EQ(std::wstring(path), dir + L"\\Holiday");
    EXPECT_STREQ(name, L"Holiday");
    EXPECT_GE(log.selChanged, 1);
    // The returned list belongs to the caller and comes from the COM task allocator, which is why
    // CoTaskMemFree can release it.
    CoTaskMemFree(pidl);

    RunWhenIdle([] { Key(VK_ESCAPE); });
    EXPECT_EQ(SHBrowseForFolderW(&bi), nullptr);
    // The scripted folder answers the next call without any action being queued for the dialog.
    ScriptFolderAnswer(dir);
    pidl = SHBrowseForFolderW(&bi);
    ASSERT_TRUE(pidl);
    SHGetPathFromIDListW(pidl, path);
    EXPECT_EQ(std::wstring(path), dir);
    CoTaskMemFree(pidl);
}

}  // namespace

namespace {

// The texts of a dialog: its caption, then its child windows' texts in order.
std::vector<std::wstring> DialogTexts(HWND dlg) {
    // The caption goes in first even if it is empty, so index 0 is always the caption. Empty texts
    // of children are left out, and children of children are not visited.
    std::vector<std::wstring> texts{detail::WindowText(dlg)};
    for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        std::wstring t = detail::WindowText(c);
        if (!t.empty()) texts.push_back(t);
    }
    return texts;
}

std::wstring ColumnText(HWND list, int column) {
    wchar_t buf[64] = {};
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT;
    col.pszText = buf;
    col.cchTextMax = 64;
    SendMessageW(list, LVM_GETCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&col));
    return buf;
}

// Reads one cell of the list's report columns; column 0 is the name itself and column 1 the file
// type. Texts longer than 63 characters would be cut.
std::wstring SubItemText(HWND list, int row, int column) {
    wchar_t buf[64] = {};
    LVITEMW it{};
    it.iSubItem = column;
    it.pszText = buf;
    it.cchTextMax = 64;
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&it));
    return buf;
}

std::wstring TreeText(HWND tree, HTREEITEM item) {
    wchar_t buf[MAX_PATH] = {};
    TVITEMW it{};
    it.mask = TVIF_TEXT | TVIF_HANDLE;
    it.hItem = item;
    it.pszText = buf;
    it.cchTextMax = MAX_PATH;
    SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
    return buf;
}

// The common dialogs speak the language the process named for its interface, whatever the
// locale, all of them and every text in them: the open and save dialogs with their columns,
// file types and messages, the folder browser with its tree, the colour and font choosers.
// The folder shown is the file-system path the user knows. Each is saved as a PNG.
TEST_F(CommonDialogs, EveryTextSpeaksTheInterfaceLanguage) {
    struct Expected {
        const wchar_t* language;
        const char* suffix;
        std::vector<std::wstring> open, save, browse, color, font;
        std::wstring nameColumn, typeColumn, folderType, mpegType, desktop, replaceAsked;
    };
    const Expected cases[] = {
        {L"ja-JP", "ja",
         {L"開く", L"ファイルの場所(&I):", L"ファイル名(&N):", L"ファイルの種類(&T):", L"開く(&O)", L"キャンセル"},
         {L"名前を付けて保存", L"ファイルの場所(&I):", L"保存(&S)", L"キャンセル"},
         {L"フォルダーの参照", L"OK", L"キャンセル"},
         {L"色の設定", L"基本色(&B):", L"作成した色(&C):", L"色の追加(&A)", L"キャンセル"},
         {L"フォント", L"フォント名(&F):", L"スタイル(&Y):", L"サイズ(&S):", L"サンプル", L"キャンセル"},
         L"名前", L"種類", L"ファイル フォルダー", L"MPEG ビデオ", L"デスクトップ", L"は既に存在します。"},
        {L"en-US", "en",
         {L"Open", L"Look &in:", L"File &name:", L"Files of &type:", L"&Open", L"Cancel"},
         {L"Save As", L"Look &in:", L"&Save", L"Cancel"},
         {L"Browse for Folder", L"OK", L"Cancel"},
         {L"Color", L"&Basic colors:", L"&Custom colors:", L"&Add to Custom Colors", L"Cancel"},
         {L"Font", L"&Font:", L"Font st&yle:", L"&Size:", L"Sample", L"Cancel"},
         L"Name", L"Type", L"File Folder", L"MPEG Video", L"Desktop", L"already exists."},
    };
    const std::wstring native = plat::Utf8ToWide(base + "/Clips");
    // Every wanted text is among the dialog's texts (a wanted text may stand in several).
    auto holdsAll = [](const std::vector<std::wstring>& texts, const std::vector<std::wstring>& wanted) {
        // Order and extra texts do not matter. A dialog may hold more than the expected list
        // names, such as the file names or values it shows.
        for (const auto& w : wanted)
            if (std::find(texts.begin(), texts.end(), w) == texts.end()) return false;
        return true;
    };
    for (const Expected& c : cases) {
        SCOPED_TRACE(c.suffix);
        // The language list ends with two zeros. One is added here and c_str() supplies the other.
        const std::wstring list = std::wstring(c.language) + L'\0';
        ASSERT_TRUE(SetProcessPreferredUILanguages(MUI_LANGUAGE_NAME, list.c_str(), nullptr));
        const std::string png = std::string("_") + c.suffix + ".png";

        wchar_t buffer[MAX_PATH] = {};
        OPENFILENAMEW ofn{};
        ofn.lStructSize = sizeof(ofn);
        ofn.lpstrFilter = L"MPEG (*.mpg)\0*.mpg\0";
        ofn.lpstrFile = buffer;
        ofn.nMaxFile = MAX_PATH;
        ofn.lpstrInitialDir = dir.c_str();
        ofn.Flags = OFN_FILEMUSTEXIST | OFN_NOCHANGEDIR;
        std::vector<std::wstring> texts;
        std::wstring lookIn, nameColumn, typeColumn, folderType, mpegType;
        RunWhenIdle([&] {
            HWND dlg = GetActiveWindow();
            texts = DialogTexts(dlg);
            lookIn = detail::WindowText(GetDlgItem(dlg, stc4));
            HWND files = GetDlgItem(dlg, lst1);
            nameColumn = ColumnText(files, 0);
            typeColumn = ColumnText(files, 1);
            // Rows follow the dialog's order, folders first: 0 is Holiday, 1 is sub, and 2 the
            // first file, a.mpg.
            folderType = SubItemText(files, 0, 1);  // Holiday
            mpegType = SubItemText(files, 2, 1);    // a.mpg
            SavePng(dlg, ("file_open_dialog" + png).c_str());
            Key(VK_ESCAPE);
        });
        EXPECT_FALSE(GetOpenFileNameW(&ofn));
        EXPECT_TRUE(holdsAll(texts, c.open)) << plat::WideToUtf8(texts.empty() ? L"" : texts[0]);
        EXPECT_EQ(lookIn, native);
        EXPECT_EQ(nameColumn, c.nameColumn);
        EXPECT_EQ(typeColumn, c.typeColumn);
        EXPECT_EQ(folderType, c.folderType);
        EXPECT_EQ(mpegType, c.mpegType);

        // The save dialog, asking before it replaces a file: the message names the file by
        // its file-system path.
        ClearMessageBoxLog();
        wcscpy(buffer, L"a.mpg");
        ofn.Flags = OFN_OVERWRITEPROMPT | OFN_NOCHANGEDIR;
        ScriptMessageBoxAnswer(IDNO);
        RunWhenIdle([&] {
            HWND dlg = GetActiveWindow();
            texts = DialogTexts(dlg);
            SavePng(dlg, ("file_save_dialog" + png).c_str());
            SendMessageW(dlg, WM_COMMAND, IDOK, 0);  // refused: stays open
            RunWhenIdle([] { Key(VK_ESCAPE); });
        });
        EXPECT_FALSE(GetSaveFileNameW(&ofn));
        EXPECT_TRUE(holdsAll(texts, c.save));
        ASSERT_EQ(MessageBoxLog().size(), 1u);
        // Position 0 means that the message begins with the path, written with the system's own
        // separators and not as a drive path.
        EXPECT_EQ(MessageBoxLog()[0].text.find(native + L"/a.mpg"), 0u) << plat::WideToUtf8(MessageBoxLog()[0].text);
        EXPECT_NE(MessageBoxLog()[0].text.find(c.replaceAsked), std::wstring::npos);
        EXPECT_EQ(MessageBoxLog()[0].caption, c.save[0]);

        BROWSEINFOW bi{};
        bi.lpszTitle = c.suffix[0] == 'j' ? L"フォルダーを選んでください" : L"Choose a folder";
        std::wstring root;
        RunWhenIdle([&] {
            HWND dlg = GetActiveWindow();
            texts = DialogTexts(dlg);
            HWND tree = GetDlgItem(dlg, lst2);
            root = TreeText(tree, reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0)));
            SavePng(dlg, ("folder_browser" + png).c_str());
            Key(VK_ESCAPE);
        });
        EXPECT_EQ(SHBrowseForFolderW(&bi), nullptr);
        EXPECT_TRUE(holdsAll(texts, c.browse));
        EXPECT_EQ(root, c.desktop);

        CHOOSECOLORW cc{};
        COLORREF custom[16] = {};
        cc.lStructSize = sizeof(cc);
        cc.lpCustColors = custom;
        RunWhenIdle([&] {
            texts = DialogTexts(GetActiveWindow());
            SavePng(GetActiveWindow(), ("color_dialog" + png).c_str());
            Key(VK_ESCAPE);
        });
        EXPECT_FALSE(ChooseColorW(&cc));
        EXPECT_TRUE(holdsAll(texts, c.color));

        LOGFONTW lf{};
        CHOOSEFONTW cf{};
        cf.lStructSize = sizeof(cf);
        cf.lpLogFont = &lf;
        RunWhenIdle([&] {
            texts = DialogTexts(GetActiveWindow());
            SavePng(GetActiveWindow(), ("font_dialog" + png).c_str());
            Key(VK_ESCAPE);
        });
        EXPECT_FALSE(ChooseFontW(&cf));
        EXPECT_TRUE(holdsAll(texts, c.font));
    }
    // The language setting belongs to the whole process. Passing no list withdraws it, so later
    // tests do not run in the last language tried.
    SetProcessPreferredUILanguages(MUI_LANGUAGE_NAME, nullptr, nullptr);
}

TEST_F(CommonDialogs, ColorChooserPicksASwatchOrTypedValues) {
    COLORREF custom[16] = {};
    CHOOSECOLORW cc{};
    cc.lStructSize = sizeof(cc);
    // The starting colour, used because of CC_RGBINIT. Its red part, 10, is read back from the
    // dialog to show that it arrived.
    cc.rgbResult = RGB(10, 20, 30);
    cc.lpCustColors = custom;
    cc.Flags = CC_RGBINIT | CC_FULLOPEN;
    UINT red = 0;
    RunWhenIdle([&] {
        HWND dlg = GetActiveWindow();
        red = GetDlgItemInt(dlg, 0x2C2, nullptr, FALSE);
        SavePng(dlg, "color_dialog_demo.png");
        RECT r;
        // Swatches are numbered row by row with eight in a row, counting from zero, so this is
        // column 5 of row 3, the 30th swatch.
        GetWindowRect(GetDlgItem(dlg, 0x2D0 + 3 * 8 + 5), &r);  // full blue
        test::Click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        SendMessageW(dlg, WM_COMMAND, 0x2C8, 0);  // add to the custom colours
        SendMessageW(dlg, WM_COMMAND, IDOK, 0);  // Enter would click the focused swatch
    });
    ASSERT_TRUE(ChooseColorW(&cc));
    EXPECT_EQ(red, 10u);
    EXPECT_EQ(cc.rgbResult, RGB(0, 0, 255));
    EXPECT_EQ(custom[0], RGB(0, 0, 255));

    RunWhenIdle([&] {
        HWND dlg = GetActiveWindow();
        // The second run starts from the first one's result, 0, 0, 255, since rgbResult still
        // holds it. Changing green alone therefore gives 0, 200, 255.
        SetDlgItemInt(dlg, 0x2C3, 200, FALSE);  // green typed in
        Key(VK_RETURN);
    });
    ASSERT_TRUE(ChooseColorW(&cc));
    EXPECT_EQ(cc.rgbResult, RGB(0, 200, 255));
    RunWhenIdle([] { Key(VK_ESCAPE); });
    EXPECT_FALSE(ChooseColorW(&cc));
}

TEST_F(CommonDialogs, FontChooserReturnsFaceStyleAndSize) {
    LOGFONTW lf{};
    // A negative height means the height of the characters themselves. 16 pixels * 72 / 96 = 12
    // points, and iPointSize counts tenths of a point, hence the 120 expected below.
    lf.lfHeight = -16;  // 12 points at 96 dpi
    wcscpy(lf.lfFaceName, L"MS UI Gothic");
    CHOOSEFONTW cf{};
    cf.lStructSize = sizeof(cf);
    cf.lpLogFont = &lf;
    cf.Flags = CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT;
    std::wstring face;
    RunWhenIdle([&] {
        HWND dlg = GetActiveWindow();
        SendDlgItemMessageW(dlg, cmb1, CB_SETCURSEL, 2, 0);  // Bold
        SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(cmb1, CBN_SELCHANGE), 0);
        // The face is read from the list's selection and compared with the result, rather than
        // with the name asked for, because that font need not be installed.
        int sel = static_cast<int>(SendDlgItemMessageW(dlg, 0x472, LB_GETCURSEL, 0, 0));
        wchar_t buf[LF_FACESIZE] = {};
        SendDlgItemMessageW(dlg, 0x472, LB_GETTEXT, sel, reinterpret_cast<LPARAM>(buf));
        face = buf;
        SavePng(dlg, "font_dialog_demo.png");
        Key(VK_RETURN);
    });
    ASSERT_TRUE(ChooseFontW(&cf));
    EXPECT_EQ(cf.iPointSize, 120);
    EXPECT_EQ(lf.lfWeight, FW_BOLD);
    EXPECT_FALSE(lf.lfItalic);
    EXPECT_EQ(std::wstring(lf.lfFaceName), face);
    EXPECT_TRUE(cf.nFontType & BOLD_FONTTYPE);
}

}  // namespace

namespace {

TEST(ShellExecuteAndHelp, RequestsReachTheHandlerAndHelpOpensItsPages) {
    std::string base = TestRoot() + "/help";
    std::filesystem::create_directories(base + "/guide/topics");
    std::ofstream(base + "/guide/toc.html") << "<html></html>";
    std::ofstream(base + "/guide/index.html") << "<html></html>";
    std::ofstream(base + "/guide/topics/writing.html") << "<html></html>";
    std::vector<ShellExecuteRequest> seen;
    // The handler records each request and reports it as done, so nothing is really opened during
    // the test. It holds a reference to the local vector and is removed at the end for that
    // reason.
    SetShellExecuteHandler([&](const ShellExecuteRequest& r) {
        seen.push_back(r);
        return true;
    });
    // No such file is created, only a folder "guide" beside it. The help calls below must find
    // their pages in that folder.
    std::wstring chm = Win(base + "/guide.chm");
    // ShellExecute reports success as any value above 32 and errors as small numbers, so the
    // handle is compared as an integer.
    EXPECT_GT(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, nullptr, L"https://example.org/", nullptr, nullptr, SW_SHOW)), 32);
    EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", (Win(base) + L"\\none.txt").c_str(), nullptr, nullptr, SW_SHOW)),
              SE_ERR_FNF);
    EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", (Win(base) + L"\\no\\none.txt").c_str(), nullptr, nullptr, SW_SHOW)),
              SE_ERR_PNF);
    // Only the web address got as far as the handler. The two missing files were refused before
    // it, one for the file and one for its folder. The verb was null in that call and arrives as
    // "open"; the native path is empty because an address is no file.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].verb, L"open");
    EXPECT_TRUE(seen[0].native.empty());

    DWORD cookie = 0;
    HtmlHelpW(nullptr, nullptr, HH_INITIALIZE, reinterpret_cast<DWORD_PTR>(&cookie));
    EXPECT_NE(cookie, 0u);
    MSG msg{};
    // A null result means the message was not meant for help, so the caller goes on handling it.
    EXPECT_EQ(HtmlHelpW(nullptr, nullptr, HH_PRETRANSLATEMESSAGE, reinterpret_cast<DWORD_PTR>(&msg)), nullptr);
    EXPECT_TRUE(HtmlHelpW(nullptr, chm.c_str(), HH_DISPLAY_TOC, 0));
    EXPECT_EQ(seen.back().native, base + "/guide/toc.html");
    EXPECT_TRUE(HtmlHelpW(nullptr, (chm + L"::/topics/writing.html").c_str(), HH_DISPLAY_TOPIC, 0));
    EXPECT_EQ(seen.back().native, base + "/guide/topics/writing.html");
    // The topic may follow "::" in the file name or be passed as data, here even with a backslash;
    // both forms lead to the same page.
    EXPECT_TRUE(HtmlHelpW(nullptr, chm.c_str(), HH_DISPLAY_TOPIC, reinterpret_cast<DWORD_PTR>(L"topics\\writing.html")));
    EXPECT_EQ(seen.back().native, base + "/guide/topics/writing.html");
    EXPECT_EQ(HtmlHelpW(nullptr, (chm + L"::/missing.html").c_str(), HH_DISPLAY_TOPIC, 0), nullptr);
    EXPECT_EQ(HtmlHelpW(nullptr, (Win(base) + L"\\other.chm").c_str(), HH_DISPLAY_TOC, 0), nullptr);
    HtmlHelpW(nullptr, nullptr, HH_UNINITIALIZE, cookie);
    SetShellExecuteHandler(nullptr);
}

}  // namespace

namespace {

TEST(ShellExecuteAndHelp, OneShellExecuteServesTheKernelAndTheShell) {
    // Each library's own lookup finds the same function: no library carries a second copy
    // that would win or lose by load order.
    void* kernel = dlopen("libplat_kernel.so", RTLD_LAZY | RTLD_NOLOAD);
    // RTLD_NOLOAD gives a handle only if the library is already in the process. Loading it here
    // would change the very situation being tested.
    void* shell = dlopen("libplat_shell.so", RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_TRUE(kernel && shell);
    for (void* fn : {reinterpret_cast<void*>(&ShellExecuteW), reinterpret_cast<void*>(&ShellExecuteA)}) {
        Dl_info where{};
        // The exported name is taken from the function's address, so the test does not have to
        // spell out a C++ symbol name. An address without a known symbol has a null name, which
        // must be ruled out before dlsym uses it.
        ASSERT_TRUE(dladdr(fn, &where) && where.dli_sname);
        EXPECT_TRUE(dlsym(kernel, where.dli_sname)) << where.dli_sname;
        EXPECT_EQ(dlsym(shell, where.dli_sname), dlsym(kernel, where.dli_sname)) << where.dli_sname;
    }
    dlclose(shell);
    dlclose(kernel);
    // The shell's handler is the kernel's: ShellExecuteEx (kernel) and ShellExecute reach it,
    // and a verb the desktop has no command for never does.
    std::string base = TestRoot() + "/one_exec";
    std::filesystem::create_directories(base);
    std::ofstream(base + "/doc.txt") << "x";
    int calls = 0;
    // The comma expression counts the call and then returns true, which tells the caller that the
    // request was handled.
    SetShellExecuteHandler([&](const ShellExecuteRequest&) { return ++calls, true; });
    std::wstring doc = Win(base + "/doc.txt");
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.lpFile = doc.c_str();
    EXPECT_TRUE(ShellExecuteExW(&info));
    EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"print", doc.c_str(), nullptr, nullptr, SW_SHOW)),
              SE_ERR_NOASSOC);
    // The open request is the only one counted. Printing was refused before the handler was asked.
    EXPECT_EQ(calls, 1);
    SetShellExecuteHandler(nullptr);
}

TEST(ShellExecuteAndHelp, ItemIdListsOpenAsFoldersAndFindAndPropertiesAreUnassociated) {
    std::string base = TestRoot() + "/idlist_exec";
    std::filesystem::create_directories(base + "/Clips");
    std::vector<ShellExecuteRequest> seen;
    SetShellExecuteHandler([&](const ShellExecuteRequest& r) {
        seen.push_back(r);
        return true;
    });
    std::wstring folder = Win(base + "/Clips");
    PIDLIST_ABSOLUTE pidl = ILCreateFromPathW(folder.c_str());
    ASSERT_TRUE(pidl);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // The first flag makes the call take its target from lpIDList, so lpFile can stay null. The
    // handler must still receive the native path of that folder.
    info.fMask = SEE_MASK_IDLIST | SEE_MASK_CLASSNAME;
    info.lpIDList = pidl;
    info.lpClass = L"folder";
    info.lpVerb = L"explore";
    info.nShow = SW_SHOWNORMAL;
    EXPECT_TRUE(ShellExecuteExW(&info));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].verb, L"explore");
    EXPECT_EQ(seen[0].native, base + "/Clips");

    for (const wchar_t* verb : {L"find", L"properties"}) {
        info.lpVerb = verb;
        // "properties" goes through the flag that invokes a verb on an item, "find" through the
        // plain file path. Both must end in the same answer, so neither way may slip past the
        // check of the verb.
        info.fMask = verb[0] == L'p' ? SEE_MASK_INVOKEIDLIST : 0;
        info.lpFile = folder.c_str();
        EXPECT_FALSE(ShellExecuteExW(&info)) << verb;
        EXPECT_EQ(reinterpret_cast<INT_PTR>(info.hInstApp), SE_ERR_NOASSOC);
        EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, verb, folder.c_str(), nullptr, nullptr, SW_HIDE)),
                  SE_ERR_NOASSOC);
    }
    // Still the one request from "explore": none of the four refused calls reached the handler.
    EXPECT_EQ(seen.size(), 1u);
    ILFree(pidl);
    SetShellExecuteHandler(nullptr);
}

}  // namespace

/*
 * Checks the window helpers by running them on real windows and bitmaps of the platform's GUI
 * layer and reading back positions, styles, texts and pixels. Small factory functions make the
 * windows, and Canvas gives a bitmap whose pixels can be compared or saved as a picture. A modal
 * dialog does not return until it is closed, so the tests queue the user's actions before opening
 * one. The drive and dialog tests share a fixture that sets up folders, a drive table and a
 * documents folder for each test. Numbers such as 100 to 104 and 200 refer to the test program's
 * resources.
 */
#include "drivers/core/windowutil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "drivers/core/utility.h"
#include "platform/gui/comctl/commctrl.h"
#include "platform/gui/comctl/uxtheme.h"
#include "platform/gui/comctl/winmenu.h"
#include "platform/gui/shell/commdlg.h"
#include "platform/gui/user/test_input.h"
#include "platform/kernel/drivetable.h"
#include "platform/kernel/path.h"
#include "platform/kernel/system.h"

namespace {

using namespace drvcore;
namespace fs = std::filesystem;

std::string TestRoot() {
    const char* root = std::getenv("DVDSUITE_TEST_ROOT");
    return root ? root : "/tmp";
}

// Pictures for a person to look at: in DVDSUITE_PNG_DIR when set, else in the test root.
std::string PngPath(const std::string& name) {
    const char* dir = std::getenv("DVDSUITE_PNG_DIR");
    return (dir ? std::string(dir) : TestRoot()) + "/" + name;
}

// Expected paths go through the same conversion to Windows form and ANSI text as a caller would
// use, since the helpers return char strings.
std::string AnsiPath(const std::string& native) { return plat::PathWideToAnsi(plat::ToWindowsPath(native)); }

HWND MakePopup(int x, int y, int w, int h) {
    // A class name can be registered once per process, so the result is remembered across tests.
    // After a failure the flag stays false and the next call tries again.
    static bool registered = false;
    if (!registered) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = L"WindowUtilTest";
        registered = RegisterClassExW(&wc) != 0;
    }
    // A bare WS_POPUP window has no frame or caption, so its client area is the full w by h and
    // starts at x, y. The tests' coordinates count on that.
    return CreateWindowExW(0, L"WindowUtilTest", L"", WS_POPUP | WS_VISIBLE, x, y, w, h, nullptr, nullptr, nullptr,
                           nullptr);
}

HWND MakeChild(HWND parent, LPCWSTR cls, DWORD style, DWORD exStyle, int id, int x = 10, int y = 10, int w = 120,
               int h = 20) {
    // For a child window the menu argument carries the control's id, which the dialog item calls
    // later look up.
    return CreateWindowExW(exStyle, cls, L"", WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
}

// A 32-bit picture to draw into and read back.
class Canvas {
public:
    // Makes the bitmap and fills it with the background. The object owns a device context and a
    // bitmap, so it must not be copied: both copies would free the same handles.
    Canvas(int w, int h, COLORREF back) : width(w), height(h) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = w;
        // A negative height makes the rows run from the top down, so row 0 is the top line.
        info.bmiHeader.biHeight = -h;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
        // The context's first bitmap is kept because the destructor must select it again: a bitmap
        // still selected in a context cannot be deleted properly.
        old = SelectObject(dc, bitmap);
        HBRUSH brush = CreateSolidBrush(back);
        RECT all{0, 0, w, h};
        FillRect(dc, &all, brush);
        DeleteObject(brush);
    }
    ~Canvas() {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    COLORREF At(int x, int y) const { return GetPixel(dc, x, y); }
    bool Save(const std::string& name) const {
        auto surface = std::make_shared<plat::gui::Surface>();
        surface->width = width;
        surface->height = height;
        surface->pixels.resize(static_cast<size_t>(width) * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const COLORREF c = At(x, y);
                // A COLORREF holds red in its lowest byte, while the surface wants red above green
                // above blue. RGB(200, 0, 0) is 0000C8h as a COLORREF and C80000h in the surface.
                surface->pixels[static_cast<size_t>(y) * width + x] =
                    (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
            }
        return plat::gui::SavePng(*surface, PngPath(name));
    }
    int width, height;
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
};

// ---- Windows -------------------------------------------------------------------------------

TEST(WindowUtil, CenterWindowCentresAndKeepsTheWindowOnScreen) {
    // The expected positions are worked out for this desktop size, so it is set rather than taken
    // from the machine.
    plat::gui::SetDesktopSize(800, 600);
    // In the first row the other window's centre is (300, 250), less half of 200 x 100 gives (200,
    // 200). In the third row centring gives (550, 425), which would pass the right and bottom
    // edges, so the window moves back to 800 - 300 and 600 - 200.
    struct Case {
        RECT over;  // empty: the desktop window
        SIZE size;
        POINT want;
    } cases[] = {
        {{100, 100, 500, 400}, {200, 100}, {200, 200}},  // centred on the other window
        {{0, 0, 100, 80}, {300, 200}, {0, 0}},           // left and top edges kept at 0
        {{600, 450, 800, 600}, {300, 200}, {500, 400}},  // pulled back from the right and bottom
        {{}, {200, 100}, {300, 250}},                    // over the desktop
        {{}, {900, 700}, {0, 0}},                        // larger than the screen: top-left corner
    };
    for (const Case& c : cases) {
        // A right edge of 0 marks the rows with an empty rectangle, which use the desktop window;
        // that one must not be destroyed at the end.
        const bool desktop = c.over.right == 0;
        HWND over = desktop ? GetDesktopWindow()
                            : MakePopup(c.over.left, c.over.top, c.over.right - c.over.left, c.over.bottom - c.over.top);
        // The start position (5, 5) is not among the expected ones, so a window that was not moved
        // fails its case.
        HWND window = MakePopup(5, 5, c.size.cx, c.size.cy);
        CenterWindow(window, over);
        RECT rc{};
        GetWindowRect(window, &rc);
        EXPECT_EQ(rc.left, c.want.x) << c.size.cx;
        EXPECT_EQ(rc.top, c.want.y) << c.size.cx;
        EXPECT_EQ(rc.right - rc.left, c.size.cx);
        DestroyWindow(window);
        if (!desktop) DestroyWindow(over);
    }
}

TEST(WindowUtil, SetBusyCursorSwitchesBetweenWaitAndArrow) {
    SetBusyCursor(TRUE);
    // System cursors are shared, so loading the same one again gives the same handle and the
    // handles can be compared.
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_WAIT));
    SetBusyCursor(FALSE);
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));
}

TEST(WindowUtil, ControlsGetCheckBoxesTransparencyAndTheClassicLook) {
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&icc);
    HWND dialog = MakePopup(0, 0, 400, 300);
    HWND list = MakeChild(dialog, WC_LISTVIEWW, LVS_REPORT, 0, 10, 10, 10, 200, 100);
    // A report list shows its items in columns, so one is added before the row.
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH;
    column.cx = 100;
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    LVITEMW row{};
    row.mask = LVIF_TEXT;
    row.pszText = const_cast<LPWSTR>(L"track");
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&row));
    auto image = [&] {
        // Bits 12 to 15 of the item state hold the state image: 1 is an empty check box and 2 a
        // ticked one.
        return (SendMessageW(list, LVM_GETITEMSTATE, 0, LVIS_STATEIMAGEMASK) & LVIS_STATEIMAGEMASK) >> 12;
    };
    EXPECT_TRUE(SetCheckState(list, 0, TRUE));
    EXPECT_EQ(image(), 2);
    EXPECT_TRUE(SetCheckState(list, 0, FALSE));
    EXPECT_EQ(image(), 1);

    // Transparent items: style bit 800h and the transparent style; the client edge toggles.
    HWND framed = MakeChild(dialog, L"Edit", 0, WS_EX_CLIENTEDGE, 20, 10, 120);
    HWND flat = MakeChild(dialog, L"Edit", 0, 0, 21, 10, 150);
    // The two edits start on opposite sides, one with the client edge and one without, so one call
    // must remove it and the other must add it.
    MakeTransparentItem(dialog, 20);
    MakeTransparentItem(dialog, 21);
    for (HWND edit : {framed, flat}) {
        EXPECT_TRUE(GetWindowLongPtrW(edit, GWL_STYLE) & 0x800);
        EXPECT_TRUE(GetWindowLongPtrW(edit, GWL_EXSTYLE) & WS_EX_TRANSPARENT);
    }
    EXPECT_FALSE(GetWindowLongPtrW(framed, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
    EXPECT_TRUE(GetWindowLongPtrW(flat, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);

    // Only the listed controls lose their visual style.
    HWND bar = MakeChild(dialog, PROGRESS_CLASSW, 0, 0, 30, 10, 180);
    // The ids of the list and the progress bar. The edit with id 20 is left out and must keep its
    // theme.
    const int items[] = {10, 30};
    DisableVisualStyles(dialog, items, 2);
    EXPECT_EQ(GetWindowTheme(list), nullptr);
    EXPECT_EQ(GetWindowTheme(bar), nullptr);
    EXPECT_NE(GetWindowTheme(framed), nullptr);
    DestroyWindow(dialog);
}

TEST(WindowUtil, MenuItemsAreReachedThroughTheirSubmenuPath) {
    // Menu bar: File (Open 10, Recent (First 20, Second 21)), Help (About 30).
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    HMENU recent = CreatePopupMenu();
    HMENU help = CreatePopupMenu();
    AppendMenuW(recent, MF_STRING, 20, L"First");
    AppendMenuW(recent, MF_STRING, 21, L"Second");
    AppendMenuW(file, MF_STRING, 10, L"Open");
    AppendMenuW(file, MF_POPUP, reinterpret_cast<UINT_PTR>(recent), L"Recent");
    AppendMenuW(help, MF_STRING, 30, L"About");
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"File");
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(help), L"Help");
    HWND window = MakePopup(0, 0, 300, 200);
    ASSERT_TRUE(SetMenu(window, bar));

    // Each number is a position in the menu reached so far: 0 is File on the bar, then 1 is Recent
    // inside it. The item itself is then found by its id in that last menu.
    const int toRecent[] = {0, 1};
    const int toHelp[] = {1};
    EXPECT_TRUE(CheckMenuItemAt(window, toRecent, 2, 21, TRUE));
    EXPECT_EQ(GetMenuState(recent, 21, MF_BYCOMMAND) & MF_CHECKED, static_cast<UINT>(MF_CHECKED));
    // The neighbour with id 20 must stay unchecked, which shows that the id was used and not the
    // whole submenu.
    EXPECT_EQ(GetMenuState(recent, 20, MF_BYCOMMAND) & MF_CHECKED, 0u);
    EXPECT_TRUE(CheckMenuItemAt(window, toRecent, 2, 21, FALSE));
    EXPECT_EQ(GetMenuState(recent, 21, MF_BYCOMMAND) & MF_CHECKED, 0u);

    EXPECT_TRUE(EnableMenuItemAt(window, toHelp, 1, 30, FALSE));
    EXPECT_EQ(GetMenuState(help, 30, MF_BYCOMMAND) & MF_GRAYED, static_cast<UINT>(MF_GRAYED));
    EXPECT_TRUE(EnableMenuItemAt(window, toHelp, 1, 30, TRUE));
    EXPECT_EQ(GetMenuState(help, 30, MF_BYCOMMAND) & MF_GRAYED, 0u);

    // Removal is by position: "Open" goes, "Recent" moves up.
    const int toFile[] = {0};
    // The path leads to File, and the next argument, 0, is the position to remove there. Recent
    // must survive with its old handle, because the later lines still use it.
    EXPECT_TRUE(RemoveMenuAt(window, toFile, 1, 0, 0));
    EXPECT_EQ(GetMenuItemCount(file), 1);
    EXPECT_EQ(GetSubMenu(file, 0), recent);

    // A path that leads nowhere, or a window without a menu, changes nothing.
    const int nowhere[] = {0, 5};
    EXPECT_FALSE(CheckMenuItemAt(window, nowhere, 2, 21, TRUE));
    EXPECT_FALSE(RemoveMenuAt(window, nowhere, 2, 0, 0));
    HWND bare = MakePopup(0, 0, 100, 100);
    EXPECT_FALSE(EnableMenuItemAt(bare, toHelp, 1, 30, FALSE));
    DestroyWindow(bare);
    // The menu is taken off the window first, because a window destroys its own menu when it goes
    // and DestroyMenu would then get a dead handle. Destroying the bar also destroys the submenus
    // under it.
    SetMenu(window, nullptr);
    DestroyMenu(bar);
    DestroyWindow(window);
}

TEST(WindowUtil, ModelessMessageDisablesItsParentUntilClosed) {
    plat::gui::SetDesktopSize(800, 600);
    HWND parent = MakePopup(100, 100, 400, 300);
    // Uses dialog 200, its text control 1000 and string 104. The call returns while the message is
    // still up, and the disabled parent is what keeps the user from working in it meanwhile.
    HWND message = ShowModelessMessage(nullptr, parent, 200, 1000, 104);
    ASSERT_TRUE(message);
    EXPECT_FALSE(IsWindowEnabled(parent));
    EXPECT_TRUE(IsWindowVisible(message));
    char text[64] = {};
    GetDlgItemTextA(message, 1000, text, sizeof(text));
    EXPECT_STREQ(text, "Checking the disc...");
    RECT p{}, m{};
    GetWindowRect(parent, &p);
    GetWindowRect(message, &m);
    // The middles are compared, with one pixel of slack for halves lost when a size is odd.
    EXPECT_NEAR((m.left + m.right) / 2, (p.left + p.right) / 2, 1);
    EXPECT_NEAR((m.top + m.bottom) / 2, (p.top + p.bottom) / 2, 1);
    CloseModelessMessage(parent, message);
    EXPECT_TRUE(IsWindowEnabled(parent));
    EXPECT_FALSE(IsWindow(message));
    // Dialog 999 does not exist. The parent must stay enabled after the failure, since without a
    // message window there would be nothing to close and enable it again.
    EXPECT_EQ(ShowModelessMessage(nullptr, parent, 999, 1000, 104), nullptr);
    EXPECT_TRUE(IsWindowEnabled(parent));
    DestroyWindow(parent);
}

TEST(WindowUtil, SuspendScreenSaverRestoresOnlyWhatItSwitchedOff) {
    auto active = [] {
        BOOL on = FALSE;
        SystemParametersInfoW(SPI_GETSCREENSAVEACTIVE, 0, &on, 0);
        return on != FALSE;
    };
    SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, TRUE, nullptr, 0);
    // FALSE switches the screen saver off and TRUE puts it back. The helper has to remember
    // between the two calls whether it was on, so the calls belong in pairs.
    SuspendScreenSaver(FALSE);
    EXPECT_FALSE(active());
    SuspendScreenSaver(TRUE);
    EXPECT_TRUE(active());
    // Off before: it stays off.
    SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, FALSE, nullptr, 0);
    SuspendScreenSaver(FALSE);
    SuspendScreenSaver(TRUE);
    EXPECT_FALSE(active());
    // The setting outlives the test, so it is left switched on.
    SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, TRUE, nullptr, 0);
}

// ---- Drives -------------------------------------------------------------------------------------

class DriveWindows : public ::testing::Test {
protected:
    // Builds the folders, files and drives the tests expect, afresh for each test. The base folder
    // is deleted first, so files from an earlier run cannot change a result.
    void SetUp() override {
        base = TestRoot() + "/windowutil";
        fs::remove_all(base);
        fs::create_directories(base + "/Media/Sub");
        fs::create_directories(base + "/docs");
        std::ofstream(base + "/docs/notes.txt") << "notes";
        std::ofstream(base + "/docs/report.txt") << "report";
        // D: a folder drive, E: and Y: optical drives (Y: is past the combo's last letter).
        ASSERT_TRUE(plat::WriteDriveTable({{L'D', true, base + "/Media", "", ""},
                                           {L'E', false, "", "emulated", "e"},
                                           {L'Y', false, "", "emulated", "y"}}));
        setenv("XDG_DOCUMENTS_DIR", (base + "/docs").c_str(), 1);
        plat::gui::SetModalIdleBound(3000);
        // The log of message boxes is shared by the tests, and some of them count its entries.
        plat::gui::ClearMessageBoxLog();
        folder = fs::current_path();
    }
    void TearDown() override {
        // The drive table is not part of the fixture object, so it is emptied here before the next
        // test.
        plat::WriteDriveTable({});
        unsetenv("XDG_DOCUMENTS_DIR");
        fs::current_path(folder);  // a file dialog makes the chosen folder the current one
    }
    std::string base;
    fs::path folder;
};

TEST_F(DriveWindows, DriveComboListsTheDrivesOfTheGivenTypes) {
    HWND dialog = MakePopup(0, 0, 300, 200);
    MakeChild(dialog, L"ComboBox", CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED, 0, 40, 10, 10, 200, 120);
    // Each row pairs the wanted drive types with the drive numbers, counted from A as 0. C:
    // appears as 2 without being in the fixture's table. Y: is optical as well but must not be
    // listed.
    const struct {
        std::vector<UINT> types;
        std::vector<int> drives;  // item data >> 16, in order
    } cases[] = {
        {{DRIVE_CDROM}, {4}},
        {{DRIVE_FIXED, DRIVE_CDROM}, {2, 3, 4}},
        {{DRIVE_REMOVABLE}, {}},
    };
    for (const auto& c : cases) {
        // The combo is emptied between cases, so its count can be compared with the function's
        // return value.
        SendDlgItemMessageW(dialog, 40, CB_RESETCONTENT, 0, 0);
        EXPECT_EQ(FillDriveCombo(dialog, 40, c.types.data(), static_cast<int>(c.types.size())),
                  static_cast<int>(c.drives.size()));
        std::vector<int> listed;
        const int n = static_cast<int>(SendDlgItemMessageW(dialog, 40, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i)
            listed.push_back(static_cast<int>(SendDlgItemMessageW(dialog, 40, CB_GETITEMDATA, i, 0) >> 16));
        EXPECT_EQ(listed, c.drives) << c.types.size();
    }
    DestroyWindow(dialog);
}

TEST_F(DriveWindows, DriveItemsAreMeasuredAndDrawnWithIconTextAndSelection) {
    HWND dialog = MakePopup(0, 0, 300, 200);
    MEASUREITEMSTRUCT measure{};
    // The height is the icon size or the text height plus 2 pixels: 30 gives 32, and 0 falls back
    // on the dialog's text.
    MeasureDriveItem(dialog, &measure, 30);
    EXPECT_EQ(measure.itemHeight, 32u);
    MeasureDriveItem(dialog, &measure, 0);
    TEXTMETRICA metrics{};
    HDC screen = GetDC(dialog);
    GetTextMetricsA(screen, &metrics);
    ReleaseDC(dialog, screen);
    EXPECT_EQ(measure.itemHeight, static_cast<UINT>(metrics.tmHeight + 2));

    // Two rows: D: selected with the focus, E: plain.
    Canvas canvas(160, 40, RGB(1, 2, 3));
    const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT), window = GetSysColor(COLOR_WINDOW);
    // The structure is filled by hand in place of the combo box. The item data carries the drive
    // number in its upper half, as FillDriveCombo leaves it, so 3 << 16 means D:.
    DRAWITEMSTRUCT draw{};
    draw.CtlType = ODT_COMBOBOX;
    draw.hDC = canvas.dc;
    draw.itemID = 0;
    draw.itemState = ODS_SELECTED | ODS_FOCUS;
    draw.rcItem = RECT{0, 0, 160, 20};
    draw.itemData = static_cast<ULONG_PTR>(3) << 16;
    DrawDriveItem(&draw);
    draw.itemID = 1;
    draw.itemState = 0;
    draw.rcItem = RECT{0, 20, 160, 40};
    draw.itemData = static_cast<ULONG_PTR>(4) << 16;
    DrawDriveItem(&draw);
    EXPECT_TRUE(canvas.Save("drive_items.png"));
    // Column 150 lies to the right of icon and text, so it shows the bare background of the row.
    EXPECT_EQ(canvas.At(150, 10), highlight);
    EXPECT_EQ(canvas.At(150, 30), window);
    // The focus rectangle's dots on the selected row's edge.
    int dots = 0;
    for (int x = 0; x < 160; ++x) dots += canvas.At(x, 0) != highlight;
    EXPECT_GT(dots, 40);
    // Icon, then text: both rows carry ink besides the background, the icon at the left.
    auto ink = [&](int top, COLORREF back, int x0, int x1) {
        int n = 0;
        // Two rows at the top and bottom are left out, so the focus rectangle does not count as
        // ink.
        for (int y = top + 2; y < top + 18; ++y)
            for (int x = x0; x < x1; ++x) n += canvas.At(x, y) != back;
        return n;
    };
    for (int row = 0; row < 2; ++row) {
        const COLORREF back = row == 0 ? highlight : window;
        EXPECT_GT(ink(row * 20, back, 2, 18), 20) << "icon of row " << row;
        EXPECT_GT(ink(row * 20, back, 22, 120), 20) << "text of row " << row;
    }
    DestroyWindow(dialog);
}

TEST_F(DriveWindows, BrowseForFolderStartsOnTheGivenFolderAndReturnsRootsWithoutBackslash) {
    const struct {
        const char* start;
        const char* chosen;
    } cases[] = {
        {"D:", "D:"},             // a bare drive opens on its root
        {"D:\\Sub\\", "D:\\Sub"},  // a trailing backslash is dropped
        {"D:\\Sub", "D:\\Sub"},
    };
    for (const auto& c : cases) {
        // The buffer is both input and output: it carries the start folder in and the chosen one
        // out.
        char folder[MAX_PATH] = {};
        std::strcpy(folder, c.start);
        // Queued before the call, because BrowseForFolder does not return until its dialog closes.
        // OK is pressed without choosing anything, so the result shows which folder was selected
        // at the start.
        plat::gui::RunWhenIdle([] { SendMessageW(GetActiveWindow(), WM_COMMAND, IDOK, 0); });
        ASSERT_TRUE(BrowseForFolder(nullptr, 102, folder, nullptr)) << c.start;
        EXPECT_STREQ(folder, c.chosen) << c.start;
    }
    // Cancel leaves the folder as it was.
    char folder[MAX_PATH] = "D:\\Sub";
    // Cancelling returns FALSE, and the buffer must still hold the folder passed in.
    plat::gui::RunWhenIdle([] { SendMessageW(GetActiveWindow(), WM_COMMAND, IDCANCEL, 0); });
    EXPECT_FALSE(BrowseForFolder(nullptr, 102, folder, nullptr));
    EXPECT_STREQ(folder, "D:\\Sub");
}

// ---- File dialogs and the documents folder ------------------------------------------------------

TEST_F(DriveWindows, FileDialogsOpenInTheDocumentsWithTheirTitleFilterAndRules) {
    const std::string docs = AnsiPath(base + "/docs");
    // What the open dialog shows: title, filter entries, the documents folder.
    std::wstring caption, shownFolder;
    std::vector<std::wstring> filters;
    // Runs while OpenFileDialog is waiting below, so the local variables captured by reference are
    // still alive. The texts are read before the first OK.
    plat::gui::RunWhenIdle([&] {
        HWND dlg = GetActiveWindow();
        wchar_t text[MAX_PATH] = {};
        GetWindowTextW(dlg, text, MAX_PATH);
        caption = text;
        // In the standard dialog stc4 shows the current folder, cmb1 lists the filters and edt1
        // takes the file name.
        GetWindowTextW(GetDlgItem(dlg, stc4), text, MAX_PATH);
        shownFolder = text;
        const int n = static_cast<int>(SendDlgItemMessageW(dlg, cmb1, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            SendDlgItemMessageW(dlg, cmb1, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
            filters.push_back(text);
        }
        // A missing file is refused; the existing one is taken.
        SetDlgItemTextW(dlg, edt1, L"missing.txt");
        SendMessageW(dlg, WM_COMMAND, IDOK, 0);
        // The second try is queued separately so that it runs after the refusal has been dealt
        // with. It captures the window handle by value, as the outer block's locals are gone by
        // then.
        plat::gui::RunWhenIdle([dlg] {
            SetDlgItemTextW(dlg, edt1, L"notes.txt");
            SendMessageW(dlg, WM_COMMAND, IDOK, 0);
        });
    });
    char path[MAX_PATH] = "";
    ASSERT_TRUE(OpenFileDialog(nullptr, 100, 101, nullptr, path, sizeof(path), nullptr, TRUE));
    EXPECT_EQ(std::string(path), docs + "\\notes.txt");
    EXPECT_EQ(caption, L"Choose a text");
    EXPECT_EQ(shownFolder, plat::DisplayPath(plat::ToWindowsPath(base + "/docs")));
    // Of the bar-separated filter string just the labels are shown; the patterns between them do
    // not become entries.
    EXPECT_EQ(filters, (std::vector<std::wstring>{L"Text files (*.txt)", L"All files (*.*)"}));
    ASSERT_EQ(plat::gui::MessageBoxLog().size(), 1u);  // "file not found"

    // Several files: the folder, the names, and an empty name at the end.
    plat::gui::ScriptFileDialogAnswer({plat::ToWindowsPath(base + "/docs/notes.txt"),
                                       plat::ToWindowsPath(base + "/docs/report.txt")});
    char many[MAX_PATH] = "";
    ASSERT_TRUE(OpenFilesDialog(nullptr, 100, 101, nullptr, many, sizeof(many), nullptr, TRUE));
    // Several choices come back as texts laid end to end: the folder, each name and an empty text,
    // every one with its own terminator. Adding a text's length plus one steps to the next.
    EXPECT_EQ(std::string(many), docs);
    const char* name = many + std::strlen(many) + 1;
    EXPECT_STREQ(name, "notes.txt");
    name += std::strlen(name) + 1;
    EXPECT_STREQ(name, "report.txt");
    EXPECT_EQ(name[std::strlen(name) + 1], '\0');
    // A choice that does not fit the caller's buffer is refused.
    plat::gui::ScriptFileDialogAnswer({plat::ToWindowsPath(base + "/docs/notes.txt")});
    // Eight bytes cannot hold the documents folder and a file name, so the call must fail rather
    // than return a cut path.
    char tiny[8] = "";
    EXPECT_FALSE(OpenFileDialog(nullptr, 100, 101, nullptr, tiny, sizeof(tiny), nullptr, TRUE));

    // Saving over an existing file asks first (No keeps the dialog open); the name-only
    // dialog does not ask and drops the extension.
    const struct {
        bool nameOnly;
        size_t questions;
        const char* result;
    } saves[] = {{false, 2, "\\report.txt"}, {true, 0, "\\report"}};
    for (const auto& s : saves) {
        // The log is cleared in each round, so a case counts just its own questions.
        plat::gui::ClearMessageBoxLog();
        if (!s.nameOnly) {
            // Answers are used up in the order they are queued, so No has to come first.
            plat::gui::ScriptMessageBoxAnswer(IDNO);
            plat::gui::ScriptMessageBoxAnswer(IDYES);
        }
        plat::gui::RunWhenIdle([&] {
            HWND dlg = GetActiveWindow();
            SetDlgItemTextW(dlg, edt1, L"report.txt");
            SendMessageW(dlg, WM_COMMAND, IDOK, 0);
            // The second OK must wait until the first has been answered with No and the dialog is
            // still open.
            if (!s.nameOnly) plat::gui::RunWhenIdle([dlg] { SendMessageW(dlg, WM_COMMAND, IDOK, 0); });
        });
        char saved[MAX_PATH] = "";
        const BOOL chosen = s.nameOnly ? SaveFileNameDialog(nullptr, 100, 101, "txt", saved, sizeof(saved), nullptr, TRUE)
                                       : SaveFileDialog(nullptr, 100, 101, "txt", saved, sizeof(saved), nullptr, TRUE);
        ASSERT_TRUE(chosen) << s.nameOnly;
        EXPECT_EQ(std::string(saved), docs + s.result);
        EXPECT_EQ(plat::gui::MessageBoxLog().size(), s.questions) << s.nameOnly;
    }
}

TEST_F(DriveWindows, DocumentsSubfolderIsMadeOrTheModuleFolderGiven) {
    char path[MAX_PATH] = {};
    ASSERT_TRUE(GetPersonalFolder(path));
    EXPECT_EQ(std::string(path), AnsiPath(base + "/docs"));
    // String 103 names two folders, one inside the other, and both have to be created below the
    // documents folder.
    ASSERT_TRUE(GetDocumentsSubfolder(path, nullptr, 103));
    EXPECT_EQ(std::string(path), AnsiPath(base + "/docs") + "\\Revo\\Logs");
    EXPECT_TRUE(fs::is_directory(base + "/docs/Revo/Logs"));
    // Again: it is already there.
    EXPECT_TRUE(GetDocumentsSubfolder(path, nullptr, 103));

    // Without a documents folder: FALSE and the program's folder.
    setenv("XDG_DOCUMENTS_DIR", (base + "/nowhere").c_str(), 1);
    EXPECT_FALSE(GetPersonalFolder(path));
    // Despite the FALSE result the buffer is filled with the program's folder, so a caller always
    // has a path to use. The missing documents folder itself must not be created.
    EXPECT_FALSE(GetDocumentsSubfolder(path, nullptr, 103));
    char program[MAX_PATH] = {};
    GetModuleFolder(nullptr, program, sizeof(program));
    EXPECT_STREQ(path, program);
    EXPECT_FALSE(fs::exists(base + "/nowhere"));
}

TEST_F(DriveWindows, OnlyFilesThatLoadAsBitmapsAreLoadable) {
    // A 24-bit bottom-up .bmp of 4 x 3 pixels.
    std::vector<unsigned char> bmp(54 + 4 * 3 * 3, 0);
    // Writes a 32-bit number with its lowest byte first, as the file format requires; 54 becomes
    // 36h, 0, 0, 0.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    // The file has 14 + 40 bytes of headers and 3 rows of 4 x 3 bytes, 90 in all. A row of 12
    // bytes is already a multiple of 4, so it needs no padding.
    put32(2, static_cast<uint32_t>(bmp.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, 4);
    put32(22, 3);
    bmp[26] = 1;
    bmp[28] = 24;
    std::ofstream(base + "/picture.bmp", std::ios::binary).write(reinterpret_cast<const char*>(bmp.data()),
                                                                   static_cast<std::streamsize>(bmp.size()));
    // The right extension with the wrong content must be refused, so the file itself has to be
    // read.
    std::ofstream(base + "/notes.bmp") << "not a picture";
    const struct {
        std::string path;
        BOOL loadable;
    } cases[] = {
        {AnsiPath(base + "/picture.bmp"), TRUE},
        {AnsiPath(base + "/notes.bmp"), FALSE},
        {AnsiPath(base + "/missing.bmp"), FALSE},
        {"", FALSE},
    };
    for (const auto& c : cases) EXPECT_EQ(IsLoadableBitmapFile(c.path.c_str()), c.loadable) << c.path;
}

// ---- Drawing ----------------------------------------------------------------------------------

TEST(WindowUtilDrawing, ChildRectIsInParentClientCoordinatesWithWidthAndHeight) {
    // The parent stands away from the screen corner, so screen coordinates, 65 and 85 for the
    // child, would not pass for client ones.
    HWND parent = MakePopup(50, 60, 300, 200);
    HWND child = MakeChild(parent, L"Static", 0, 0, 1, 15, 25, 70, 30);
    RECT rc{};
    ASSERT_TRUE(GetChildRect(child, &rc));
    EXPECT_EQ(rc.left, 15);
    EXPECT_EQ(rc.top, 25);
    // Right and bottom hold the width and height, 70 and 30, where an ordinary rectangle would
    // have 85 and 55. Do not pass the result on as a normal RECT.
    EXPECT_EQ(rc.right, 70);
    EXPECT_EQ(rc.bottom, 30);
    DestroyWindow(parent);
}

TEST(WindowUtilDrawing, LinesBlitsPanelsAndInvertedFrames) {
    Canvas canvas(60, 40, RGB(255, 255, 255));
    DrawLine(canvas.dc, 2, 2, 20, 2, PS_SOLID, 1, RGB(200, 0, 0));
    EXPECT_EQ(canvas.At(10, 2), RGB(200, 0, 0));
    EXPECT_EQ(canvas.At(20, 2), RGB(255, 255, 255));  // the end point is left out
    DrawLine(canvas.dc, 2, 10, 20, 10, PS_SOLID, 3, RGB(0, 0, 200));
    EXPECT_EQ(canvas.At(10, 11), RGB(0, 0, 200));

    // A 4 x 4 bitmap, top half red, copied in part and inverted by the raster operation.
    Canvas source(4, 4, RGB(0, 255, 0));
    RECT top{0, 0, 4, 2};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(source.dc, &top, red);
    DeleteObject(red);
    // A bitmap can be selected in just one context at a time, so it is taken out of its own before
    // BlitBitmap uses it. It is selected again after the last copy.
    SelectObject(source.dc, source.old);
    // Copies 2 x 3 pixels from (1, 1) to (30, 2). Source row 1 is still red and lands on y = 2;
    // row 2 is green and lands on y = 3. Column 32 is outside the copy and stays white.
    ASSERT_TRUE(BlitBitmap(canvas.dc, 30, 2, 2, 3, 1, 1, SRCCOPY, source.bitmap));
    EXPECT_EQ(canvas.At(30, 2), RGB(255, 0, 0));
    EXPECT_EQ(canvas.At(31, 3), RGB(0, 255, 0));
    EXPECT_EQ(canvas.At(32, 2), RGB(255, 255, 255));
    // Takes the one green pixel at (0, 3) and inverts it: (0, 255, 0) becomes (255, 0, 255).
    ASSERT_TRUE(BlitBitmap(canvas.dc, 40, 2, 1, 1, 0, 3, NOTSRCCOPY, source.bitmap));
    EXPECT_EQ(canvas.At(40, 2), RGB(255, 0, 255));
    EXPECT_FALSE(BlitBitmap(canvas.dc, 0, 0, 1, 1, 0, 0, SRCCOPY, nullptr));
    SelectObject(source.dc, source.bitmap);

    // A panel: dark top and left edges two pixels deep, white bottom and right ones.
    Canvas panel(30, 20, RGB(0, 0, 0));
    // Right and bottom are exclusive, so the panel's last column is 27 and its last row 17. The
    // white edges are therefore columns 26 and 27 and rows 16 and 17.
    RECT box{2, 2, 28, 18};
    DrawPanel(panel.dc, &box, RGB(100, 150, 200));
    const COLORREF dark = RGB(64, 64, 64), white = RGB(255, 255, 255), fill = RGB(100, 150, 200);
    const struct {
        int x, y;
        COLORREF want;
    } points[] = {
        {15, 2, dark}, {15, 3, dark}, {15, 4, fill}, {2, 10, dark}, {3, 10, dark}, {4, 10, fill},
        {15, 17, white}, {15, 16, white}, {15, 15, fill}, {27, 10, white}, {26, 10, white}, {25, 10, fill},
        {1, 1, RGB(0, 0, 0)}, {28, 18, RGB(0, 0, 0)},
    };
    for (const auto& p : points) EXPECT_EQ(panel.At(p.x, p.y), p.want) << p.x << "," << p.y;

    // An inverted frame: every edge pixel once (corners too), the inside untouched.
    Canvas frame(20, 20, RGB(255, 255, 255));
    RECT inv{2, 2, 18, 18};
    // The frame covers 2 to 4 and 15 to 17 in both directions. Inverting a pixel twice would turn
    // it white again, so black corners prove that the four sides do not overlap.
    InvertFrame(frame.dc, &inv, 3);
    for (const POINT p : {POINT{2, 2}, POINT{17, 17}, POINT{4, 10}, POINT{10, 15}, POINT{17, 2}})
        EXPECT_EQ(frame.At(p.x, p.y), RGB(0, 0, 0)) << p.x << "," << p.y;
    for (const POINT p : {POINT{5, 5}, POINT{10, 10}, POINT{1, 1}, POINT{18, 10}})
        EXPECT_EQ(frame.At(p.x, p.y), RGB(255, 255, 255)) << p.x << "," << p.y;
}

TEST(WindowUtilDrawing, TextProgressBarSplitsDoneAndRestAtThePercent) {
    HWND window = MakePopup(10, 10, 240, 60);
    // Of the 202 columns the frame takes one on each side, which leaves 200, or two per percent.
    // At 40 the done part fills columns 1 to 80 and the rest begins at 81; 250 is held at 100.
    HWND bar = MakeChild(window, L"Static", 0, 0, 1, 10, 10, 202, 22);
    const struct {
        int percent;
        int split;  // first column of the rest, in the bar's client coordinates
    } cases[] = {{40, 81}, {0, 1}, {100, 201}, {250, 201}};
    for (const auto& c : cases) {
        DrawTextProgressBar(bar, "%d%% done", c.percent);
        auto at = [&](int x, int y) {
            // The pixel comes back with red in the high byte and is rebuilt as a COLORREF, so it
            // can be compared with the colour constants.
            const uint32_t p = plat::gui::test::ClientPixel(bar, x, y);
            return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
        };
        EXPECT_EQ(at(0, 0), RGB(0, 0, 0)) << c.percent;  // the frame
        EXPECT_EQ(at(201, 21), RGB(0, 0, 0)) << c.percent;
        // At 0 percent there is no done column and at 100 no rest column: the neighbour of the
        // split would be the frame, so the check is skipped.
        if (c.split > 1) {
            EXPECT_EQ(at(c.split - 1, 2), kProgressDoneColour) << c.percent;
        }
        if (c.split < 201) {
            EXPECT_EQ(at(c.split, 2), kProgressRestColour) << c.percent;
        }
        // The text is drawn in white, centred.
        int white = 0, left = 202, right = 0;
        for (int y = 1; y < 21; ++y)
            for (int x = 1; x < 201; ++x)
                if (at(x, y) == RGB(255, 255, 255)) {
                    // The leftmost and rightmost white pixels give the middle of the text, which
                    // may be 4 pixels off because the letters do not fill their cells evenly.
                    ++white;
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        EXPECT_GT(white, 20) << c.percent;
        EXPECT_NEAR((left + right) / 2, 101, 4) << c.percent;
    }
    // Above 100 the bar, text included, is drawn as at 100.
    auto picture = [&](int percent) {
        DrawTextProgressBar(bar, "%d%% done", percent);
        std::vector<uint32_t> pixels;
        for (int y = 0; y < 22; ++y)
            for (int x = 0; x < 202; ++x) pixels.push_back(plat::gui::test::ClientPixel(bar, x, y));
        return pixels;
    };
    // The whole pictures are compared, so the number printed in the bar must also be limited to
    // 100.
    EXPECT_EQ(picture(250), picture(100));
    DrawTextProgressBar(bar, "%d%% done", 40);
    EXPECT_TRUE(plat::gui::test::SaveWindowPng(window, PngPath("text_progress_bar.png")));
    DestroyWindow(window);
}

TEST(WindowUtilDrawing, UsageDiscShowsColoursQuartersRingAndHole) {
    // Disc 100 x 100 at the origin inside a 104 x 104 picture (the shadow takes the rest).
    const COLORREF back = RGB(255, 255, 255);
    // Sample points in each quarter, clockwise from twelve o'clock, between ring and edge.
    const POINT quarters[4] = {{66, 20}, {80, 66}, {34, 80}, {20, 34}};
    // Used space runs clockwise from the top, then the added space, then the free rest. With 75
    // and 50 the added part is cut at the full circle and gets the last quarter; with 100 used
    // there is no room left for it.
    const struct {
        int used, added;
        COLORREF want[4];
    } cases[] = {
        {25, 25, {kDiscUsedColour, kDiscNewColour, kDiscFreeColour, kDiscFreeColour}},
        {50, 0, {kDiscUsedColour, kDiscUsedColour, kDiscFreeColour, kDiscFreeColour}},
        {0, 75, {kDiscNewColour, kDiscNewColour, kDiscNewColour, kDiscFreeColour}},
        {75, 50, {kDiscUsedColour, kDiscUsedColour, kDiscUsedColour, kDiscNewColour}},  // too much: red
        {100, 10, {kDiscUsedColour, kDiscUsedColour, kDiscUsedColour, kDiscUsedColour}},
        {0, 0, {kDiscFreeColour, kDiscFreeColour, kDiscFreeColour, kDiscFreeColour}},
    };
    for (const auto& c : cases) {
        Canvas canvas(110, 110, back);
        RECT box{0, 0, 104, 104};
        DrawUsageDisc(canvas.dc, &box, c.used, c.added, nullptr, nullptr, FALSE);
        for (int q = 0; q < 4; ++q)
            EXPECT_EQ(canvas.At(quarters[q].x, quarters[q].y), c.want[q]) << c.used << "+" << c.added << " q" << q;
        // The disc's radius is 50 around (50, 50). The hole reaches 10 pixels out and the ring 20,
        // so (50, 35), at 15, is on the ring, while the quarter points, at 34, lie beyond it.
        EXPECT_EQ(canvas.At(50, 50), kDiscHoleColour);
        EXPECT_EQ(canvas.At(50, 35), kDiscRingColour);  // between the hole (20%) and the ring (40%)
        // This point is about 52 pixels from the centre, just outside the disc, where the shadow
        // shows at the lower right.
        EXPECT_EQ(canvas.At(87, 87), kDiscShadowColour);
        EXPECT_EQ(canvas.At(2, 2), back);
    }
    // With texts: both bottom corners in white on the text background.
    Canvas canvas(200, 140, back);
    RECT box{0, 0, 200, 140};
    DrawUsageDisc(canvas.dc, &box, 40, 30, "Used 40%", "New 30%", TRUE);
    EXPECT_TRUE(canvas.Save("usage_disc.png"));
    // Each bottom corner holds its text: white on the text background.
    for (int x0 : {0, 150}) {
        // Each corner is searched in a field of 50 x 15 pixels. The counts prove that there is
        // text on its backing without fixing the shapes of the letters.
        int white = 0, backing = 0;
        for (int y = 125; y < 140; ++y)
            for (int x = x0; x < x0 + 50; ++x) {
                white += canvas.At(x, y) == RGB(255, 255, 255);
                backing += canvas.At(x, y) == kDiscTextBackColour;
            }
        EXPECT_GT(white, 10) << x0;
        EXPECT_GT(backing, 100) << x0;
    }
}

}  // namespace

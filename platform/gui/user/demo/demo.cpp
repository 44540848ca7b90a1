// userdemo: a window with a few drawn shapes and Japanese text.
//   userdemo              shows it (SDL2 window when a display is present) until closed
//   userdemo --png FILE   renders it headless and saves the desktop to FILE
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/gui/user/test_input.h"
#include "platform/gui/user/winuser.h"

namespace {

LRESULT CALLBACK DemoProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            RECT rc;
            GetClientRect(hwnd, &rc);
            HBRUSH blue = CreateSolidBrush(RGB(40, 90, 200));
            HBRUSH orange = CreateSolidBrush(RGB(240, 150, 40));
            HPEN pen = CreatePen(PS_SOLID, 3, RGB(20, 140, 60));
            HGDIOBJ oldBrush = SelectObject(dc, blue);
            HGDIOBJ oldPen = SelectObject(dc, pen);
            Rectangle(dc, 20, 20, 160, 120);
            SelectObject(dc, orange);
            Ellipse(dc, 190, 20, 330, 120);
            POINT tri[3] = {{360, 120}, {430, 20}, {500, 120}};
            Polygon(dc, tri, 3);
            MoveToEx(dc, 20, 140, nullptr);
            LineTo(dc, rc.right - 20, 140);
            SelectObject(dc, oldBrush);
            SelectObject(dc, oldPen);
            DeleteObject(blue);
            DeleteObject(orange);
            DeleteObject(pen);
            HFONT font = CreateFontW(-28, 0, 0, 0, FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, ANTIALIASED_QUALITY, 0,
                                     L"MS UI Gothic");
            HGDIOBJ oldFont = SelectObject(dc, font);
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, RGB(0, 0, 0));
            const wchar_t* text = L"DVD オーサリング 日本語テキスト";
            TextOutW(dc, 20, 160, text, static_cast<int>(wcslen(text)));
            SelectObject(dc, oldFont);
            DeleteObject(font);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_DESTROY: PostQuitMessage(0); return 0;
        default: return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const char* png = nullptr;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--png") == 0 && i + 1 < argc) png = argv[++i];
    if (png) setenv("DVDSUITE_HEADLESS", "1", 1);

    plat::gui::SetDesktopSize(640, 320);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DemoProc;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = L"UserDemo";
    if (!RegisterClassExW(&wc)) return 1;
    HWND hwnd = CreateWindowExW(0, L"UserDemo", L"ウィンドウのデモ", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 30, 560,
                                260, nullptr, nullptr, nullptr, nullptr);
    if (!hwnd) return 1;
    UpdateWindow(hwnd);
    if (png) {
        plat::gui::test::PumpMessages();
        return plat::gui::test::SaveDesktopPng(png) ? 0 : 1;
    }
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    plat::gui::ShutdownPresenter();
    return 0;
}

// A full repaint of a 1024x768 memory DC, the way a skinned window paints: background,
// skin bitmaps copied and stretched, masked sprites, framed boxes and lines of text.
// Prints milliseconds per frame.
//
//   gdi_repaint_bench [frames]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/base/geometry.h"
#include "platform/gui/gdi/gdi.h"

namespace {

HBITMAP MakeTile(HDC screen, int w, int h, COLORREF a, COLORREF b) {
    HBITMAP bmp = CreateCompatibleBitmap(screen, w, h);
    HDC mem = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(mem, bmp);
    HBRUSH ba = CreateSolidBrush(a), bb = CreateSolidBrush(b);
    RECT all{0, 0, w, h}, half{0, 0, w / 2, h};
    FillRect(mem, &all, ba);
    FillRect(mem, &half, bb);
    Ellipse(mem, 4, 4, w - 4, h - 4);
    SelectObject(mem, old);
    DeleteObject(ba);
    DeleteObject(bb);
    DeleteDC(mem);
    return bmp;
}

}  // namespace

int main(int argc, char** argv) {
    int frames = argc > 1 ? std::atoi(argv[1]) : 50;
    if (frames <= 0) frames = 50;
    HDC screen = plat::gui::CreateScreenDC();
    HDC frame = CreateCompatibleDC(screen);
    HBITMAP canvas = CreateCompatibleBitmap(screen, 1024, 768);
    SelectObject(frame, canvas);

    HBITMAP tile = MakeTile(screen, 64, 64, RGB(200, 120, 40), RGB(40, 120, 200));
    HBITMAP panel = MakeTile(screen, 274, 558, RGB(235, 235, 235), RGB(85, 85, 85));
    HBITMAP mask = CreateBitmap(64, 64, 1, 1, nullptr);
    HDC src = CreateCompatibleDC(screen);
    HDC maskDc = CreateCompatibleDC(screen);
    SelectObject(maskDc, mask);
    Ellipse(maskDc, 0, 0, 64, 64);

    HFONT ui = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"ＭＳ Ｐゴシック");
    HFONT title = CreateFontW(-16, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Arial");
    HBRUSH face = GetSysColorBrush(COLOR_3DFACE);
    HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    HBRUSH frameBrush = CreateSolidBrush(RGB(0x40, 0x80, 0xA9));

    auto paint = [&] {
        RECT all{0, 0, 1024, 768};
        FillRect(frame, &all, face);
        SelectObject(src, panel);
        BitBlt(frame, 0, 0, 274, 558, src, 0, 0, SRCCOPY);
        StretchBlt(frame, 280, 0, 744, 120, src, 0, 0, 274, 40, SRCCOPY);
        SelectObject(src, tile);
        for (int i = 0; i < 40; ++i) BitBlt(frame, 290 + (i % 10) * 72, 130 + (i / 10) * 72, 64, 64, src, 0, 0, SRCCOPY);
        SetTextColor(frame, RGB(0, 0, 0));
        SetBkColor(frame, RGB(255, 255, 255));
        for (int i = 0; i < 10; ++i) {
            BitBlt(frame, 290 + i * 72, 430, 64, 64, maskDc, 0, 0, SRCAND);
            BitBlt(frame, 290 + i * 72, 430, 64, 64, src, 0, 0, SRCPAINT);
        }
        for (int i = 0; i < 6; ++i) {
            RECT box{290 + i * 120, 510, 400 + i * 120, 600};
            FillRect(frame, &box, white);
            FrameRect(frame, &box, frameBrush);
            DrawEdge(frame, &box, EDGE_SUNKEN, BF_RECT);
        }
        SetBkMode(frame, TRANSPARENT);
        SelectObject(frame, title);
        RECT head{290, 610, 1010, 630};
        DrawTextW(frame, L"Menu layout — Title 1", -1, &head, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
        SelectObject(frame, ui);
        for (int line = 0; line < 12; ++line) {
            RECT r{290, 635 + line * 11, 1010, 650 + line * 11};
            DrawTextW(frame, L"チャプター 01  00:00:00  スライドショーの説明文とファイル名 sample_video.mpg", -1, &r,
                      DT_SINGLELINE | DT_END_ELLIPSIS);
        }
        RECT wrap{10, 570, 270, 760};
        DrawTextW(frame,
                  L"DVD のメニューを作成します。ボタンをクリックしてタイトルを追加し、"
                  L"背景画像と音楽を選んでください。Preview shows the result before writing.",
                  -1, &wrap, DT_WORDBREAK);
    };

    paint();  // warm the glyph caches
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) paint();
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("gdi repaint 1024x768: %.3f ms per frame (%d frames)\n", ms / frames, frames);

    DeleteDC(src);
    DeleteDC(maskDc);
    DeleteDC(frame);
    DeleteDC(screen);
    for (HGDIOBJ o : {HGDIOBJ(tile), HGDIOBJ(panel), HGDIOBJ(mask), HGDIOBJ(canvas), HGDIOBJ(ui), HGDIOBJ(title),
                      HGDIOBJ(frameBrush)})
        DeleteObject(o);
    return 0;
}

// CEZDisplayWnd: the read-only display window of the wizard's template pages. It shows a disc
// object (normally the project's first menu) as the television would, on a 640 x 480 canvas
// stretched over the window, and ignores the mouse: nothing is highlighted or selected. While
// a movie preview plays it shows the picture area (black) with the white bars of the TV
// system, scaled like the still view.
#pragma once

#include "app/base/tv_standard.h"
#include "app/ui/display_wnd.h"

class CEZDisplayWnd : public CDisplayWnd {
public:
    CEZDisplayWnd();
    ~CEZDisplayWnd() override;

    void HandleMouseMove(UINT flags, CPoint point) override;
    void HandleLButtonDown(UINT flags, CPoint point) override;
    void Draw(CDC* pDC) override;

    // Composes the picture of the shown object on `canvas` (a 640 x 480 picture): what
    // Draw stretches over the window.
    void ComposeCanvas(HDC canvas, CTVStandard tv);
    // The picture area of a playing preview of an object of `kind` on the canvas: the white
    // bars leave rows 27..453 (NTSC) or columns 20..620 (PAL) for movie titles and chapters.
    static RECT PreviewPictureRect(int kind, CTVStandard tv);
    // The TV system of the settings (NTSC when there are none).
    static CTVStandard SettingsTvSystem();

    static constexpr int kCanvasWidth = 640;
    static constexpr int kCanvasHeight = 480;
};

// The face the editors' side panes paint under their controls: the pane background, the white
// box inset by 4 pixels (266 x 550) and the pane's header panels, drawn off screen and copied
// to the window at once so the controls never flicker over a half-drawn face.
#pragma once

#include <functional>

#include "app/ui/skin_sheet.h"
#include "platform/gui/afx/afxwin.h"

// Paints `pane`'s face on `dc` with `panelCount` header panels; `extra` draws the pane's own
// parts on the off-screen canvas before it is copied. Nothing is drawn when the off-screen
// canvas cannot be made.
inline void PaintSidePaneFace(CWnd* pane, CDC* dc, const RECT* panels, int panelCount,
                              const std::function<void(CDC*, CMenwrDrawTools&)>& extra = {})
{
    CRect rc;
    pane->GetClientRect(&rc);
    CDC mem;
    CBitmap canvas;
    if (!mem.CreateCompatibleDC(dc) || !canvas.CreateCompatibleBitmap(dc, rc.Width(), rc.Height())) return;
    CBitmap* old = mem.SelectObject(&canvas);
    CMenwrDrawTools tools;
    tools.DrawPaneBackground(&mem, CPoint(rc.left, rc.top));
    const RECT box = {4, 4, 270, 554};
    tools.DrawWhiteBox(&mem, &box);
    for (int i = 0; i < panelCount; ++i) tools.DrawHeaderPanel(&mem, &panels[i]);
    if (extra) extra(&mem, tools);
    dc->BitBlt(0, 0, rc.Width(), rc.Height(), &mem, 0, 0, SRCCOPY);
    mem.SelectObject(old);
}

// CVideoOverlayWindow: the child window live camera or tuner video is shown in during
// capture. The video is drawn into it from outside; the window only paints its background:
// the overlay colour key RGB(16, 0, 16) while the video is visible, near-black RGB(5, 0, 5)
// otherwise. The capture graph switches between them with the registered message
// "VideoBackGround" (wParam non-zero: video visible).
#pragma once

#include "platform/gui/afx/afxwin.h"

class CVideoOverlayWindow : public CWnd {
public:
    static constexpr COLORREF kVideoKeyColour = RGB(16, 0, 16);
    static constexpr COLORREF kIdleColour = RGB(5, 0, 5);

    CVideoOverlayWindow() = default;
    ~CVideoOverlayWindow() override = default;

    // Creates the window as a child of `parent`, of a class without a background brush so
    // that nothing but this window paints its background.
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

    BYTE m_bVideoBackground = FALSE;

protected:
    // Fills the area `dc` may draw in with the current background colour.
    void FillBackground(CDC* dc);
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnPaint();
    LRESULT OnVideoBackGround(WPARAM wParam, LPARAM lParam);

    DECLARE_MESSAGE_MAP()
};

// Labels and progress indicators: CBmpStatic (a picture stretched over the control),
// CBmpProgress (a bar drawn from bitmaps in a static control), CColorStatic (a label with
// its own colours that keeps its 96-dpi pixel size), CTransparentStatic (text straight over
// the parent's background) and CDrawProgress (a windowless bar that a window paints into its
// own client area while a long operation runs on the user-interface thread).
#pragma once

#include "platform/gui/afx/afxwin.h"

class CBmpStatic : public CStatic {
public:
    CBmpStatic() = default;
    ~CBmpStatic() override;

    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
    // Keeps a private copy of the picture (null: no picture); the caller keeps its bitmap.
    BOOL SetBitmap(HBITMAP bitmap);
    HBITMAP GetPicture() const { return m_hBitmap; }

protected:
    void OnPaint();

    HBITMAP m_hBitmap = nullptr;

    DECLARE_MESSAGE_MAP()
};

class CBmpProgress : public CStatic {
public:
    CBmpProgress() = default;

    // Background, bar, spare and over-full bar resource bitmaps.
    BOOL LoadBitmaps(UINT background, UINT bar, UINT spare, UINT overFull);
    // Percentage; above 100 shows the over-full bar over the whole control.
    void SetPos(int percent);
    int GetPos() const { return m_nPos; }
    // How wide the bar is drawn for a position over a control width.
    static int FillWidth(int percent, int width) { return percent * width / 100; }

protected:
    BOOL OnEraseBkgnd(CDC* dc);
    void OnPaint();
    HBRUSH CtlColor(CDC*, UINT) { return nullptr; }

    int m_nPos = 0;
    CBitmap m_background;
    CBitmap m_bar;
    CBitmap m_spare;
    CBitmap m_overFull;

    DECLARE_MESSAGE_MAP()
};

class CColorStatic : public CStatic {
public:
    static constexpr int kMaxText = 280;

    CColorStatic() = default;

    void SetText(const CString& text);
    void GetText(CString& text) const { text = m_szText; }
    void SetBkColor(COLORREF color) { m_crBack = color; }
    void SetTextColor(COLORREF color) { m_crText = color; }
    void SetDisabledTextColor(COLORREF color) { m_crDisabled = color; }
    void SetDrawTextFormat(UINT format) { m_nFormat = format; }
    UINT GetDrawTextFormat() const { return m_nFormat; }
    // A font height as painted on a display of `dpi` dots per inch so that it keeps the
    // pixel size it has at 96.
    static int ScaleFontHeight(int height, int dpi) { return dpi != 96 && dpi > 0 ? height * 96 / dpi : height; }

protected:
    // The display's vertical resolution the paint is scaled for.
    virtual int DisplayDpi(CDC* dc) { return dc->GetDeviceCaps(LOGPIXELSY); }
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    void OnPaint();
    LRESULT OnEnable(WPARAM wParam, LPARAM lParam);

    WCHAR m_szText[kMaxText + 1] = {};
    CFont m_font;
    COLORREF m_crBack = 0xF6E8D4;
    COLORREF m_crText = 0;
    COLORREF m_crDisabled = 0x808080;
    UINT m_nFormat = DT_CENTER | DT_VCENTER;

    DECLARE_MESSAGE_MAP()
};

class CTransparentStatic : public CStatic {
public:
    CTransparentStatic() = default;
    void SetTextColor(COLORREF color);

protected:
    HBRUSH CtlColor(CDC* dc, UINT ctlColor);
    // Under a parent that clips its children the parent paints nothing beneath the label:
    // the label has the parent paint its background into the label's place itself.
    BOOL OnEraseBkgnd(CDC* dc);

    COLORREF m_crText = 0;

    DECLARE_MESSAGE_MAP()
};

class CDrawProgress {
public:
    CDrawProgress() = default;
    virtual ~CDrawProgress() = default;

    // Stores the percentage, invalidates the bar when its fill or its rectangle changed, and
    // empties the thread's queue: paint messages and the allowed window's messages are
    // dispatched, all other input dropped.
    // FALSE without an owner window.
    BOOL SetPos(int percent);
    // Paints the bar into the owner's DC at the bar rectangle.
    BOOL Draw(CDC* dc);
    void DrawBar(CDC* dc, int width, int height, int fillWidth);
    // The bar's fill width for a percentage over a rectangle width.
    static int FillWidth(int percent, int width) { return static_cast<int>(percent / 100.0 * width); }

    int m_nPercent = 0;
    int m_nLeft = 0;
    int m_nTop = 0;
    int m_nRight = 0;
    int m_nBottom = 0;
    CWnd* m_pOwner = nullptr;
    UINT m_nBarBitmap = 15805;
    UINT m_nBackBitmap = 15804;
    HWND m_hAllowedWnd = nullptr;

private:
    // The bar rectangle last invalidated by SetPos, once it has been.
    RECT m_rcInvalidated{};
    bool m_bInvalidated = false;
};

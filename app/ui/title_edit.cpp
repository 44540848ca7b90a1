#include "app/ui/title_edit.h"

#include "app/base/multi_util.h"

BEGIN_MESSAGE_MAP(CTitleEdit, CEdit)
    ON_WM_SETFOCUS()
    ON_CONTROL_REFLECT(EN_UPDATE, &CTitleEdit::FitToText)
END_MESSAGE_MAP()

POINT CTitleEdit::AnchoredOrigin(const RECT& old, int w, int h, int anchor)
{
    if (anchor < 0 || anchor > 8) anchor = 0;
    const int column = anchor / 3;  // 0 left, 1 centre, 2 right
    const int row = anchor % 3;     // 0 top, 1 middle, 2 bottom
    const int oldW = old.right - old.left, oldH = old.bottom - old.top;
    POINT p{old.left, old.top};
    if (column == 1) p.x = old.left - (w - oldW) / 2;
    else if (column == 2) p.x = old.right - w;
    if (row == 1) p.y = old.top - (h - oldH) / 2;
    else if (row == 2) p.y = old.bottom - h;
    return p;
}

void CTitleEdit::FitToText()
{
    if (!m_hWnd) return;
    LOGFONTW font{};
    HFONT hfont = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
    if (!hfont || !::GetObjectW(hfont, sizeof font, &font))
        ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
    CString text;
    GetWindowText(text);

    SIZE size{0, 0};
    HDC dc = ::GetDC(m_hWnd);
    N_MultiUtil::MeasureText(size, dc, font, text);
    ::ReleaseDC(m_hWnd, dc);

    RECT r{};
    ::GetWindowRect(m_hWnd, &r);
    // The text shows whole only when the box's text area holds it: the box is the text's size
    // plus its frame, its left and right margins (the canvas's text pads) and the caret after
    // the last character. Sized to the bare text, a caption lost its first letters to the
    // margins ("each" for "Beach").
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    const DWORD margins = static_cast<DWORD>(SendMessage(EM_GETMARGINS));
    size.cx += (r.right - r.left - client.right) + LOWORD(margins) + HIWORD(margins) + kCaretWidth;
    size.cy += (r.bottom - r.top - client.bottom);
    HWND parent = ::GetParent(m_hWnd);
    if (parent) ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    const POINT origin = AnchoredOrigin(r, size.cx, size.cy, m_nAnchor);
    ::MoveWindow(m_hWnd, origin.x, origin.y, size.cx, size.cy, TRUE);
    // The box now holds its whole text: take back a horizontal scroll made while it was
    // narrower, so the text shows from its first character.
    int start = 0, end = 0;
    GetSel(start, end);
    SetSel(0, 0, TRUE);
    SendMessage(EM_SCROLLCARET);
    SetSel(start, end, TRUE);
    SendMessage(EM_SCROLLCARET);
}

void CTitleEdit::OnSetFocus(CWnd*)
{
    Default();
    GetWindowText(m_strRemembered);
}

BOOL CTitleEdit::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg && pMsg->hwnd == m_hWnd && pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_ESCAPE) {
        SetWindowText(m_strRemembered);
        FitToText();
    }
    return CEdit::PreTranslateMessage(pMsg);
}

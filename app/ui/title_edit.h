// CTitleEdit: the in-place editor of captions and texts on the menu and slide canvases. It
// fits its window to its text on every change, keeping one chosen point of its rectangle
// (the anchor) where it was, and Escape puts back the text it had when it got the focus.
#pragma once

#include "platform/gui/afx/afxwin.h"

class CTitleEdit : public CEdit {
public:
    CTitleEdit() = default;
    ~CTitleEdit() override = default;

    // Which point stays fixed when the edit resizes, on a 3 x 3 grid counted by columns:
    // 0 top left, 1 middle left, 2 bottom left, 3 top centre, 4 centre, 5 bottom centre,
    // 6 top right, 7 middle right, 8 bottom right. Any other value behaves as 0.
    void SetAnchor(int anchor) { m_nAnchor = anchor; }
    int GetAnchor() const { return m_nAnchor; }
    // The window text as it was when the edit last got the focus.
    const CString& GetRememberedText() const { return m_strRemembered; }

    // Resizes the window to its text measured in its own font (plus the frame, the margins and
    // the caret, so the whole text shows), keeping the anchor point.
    void FitToText();
    static constexpr int kCaretWidth = 1;
    // Escape restores the remembered text (and refits) before the edit and its owner see it.
    BOOL PreTranslateMessage(MSG* pMsg) override;

    // The new left and top of a rectangle resized to w x h about `anchor` (exposed for tests).
    static POINT AnchoredOrigin(const RECT& old, int w, int h, int anchor);

protected:
    void OnSetFocus(CWnd* pOldWnd);

    int m_nAnchor = 0;
    CString m_strRemembered;

    DECLARE_MESSAGE_MAP()
};

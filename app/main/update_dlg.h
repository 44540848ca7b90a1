// CUpdateDlg: the notice, shown at start-up until the user ticks its box, of where updates
// are published. The address is drawn as a link from a hidden static's text and place; a
// press on it opens the address with the shell. Only the close button stores the box.
#pragma once

#include "platform/gui/afx/afxwin.h"

class CUpdateDlg : public CDialog {
public:
    static constexpr COLORREF kLinkColour = RGB(0, 50, 200);

    explicit CUpdateDlg(CWnd* pParent = nullptr);

    // TRUE when the profile value Update/NotShow is 0 or missing.
    static BOOL ShouldShowUpdateNotice();

    // The link's rectangle in client coordinates (the hidden static's).
    RECT GetLinkRect() const;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnPaint();
    void OnLButtonDown(UINT nFlags, CPoint point);

    DECLARE_MESSAGE_MAP()
};

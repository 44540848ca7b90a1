// CCommandDlg: the panel where the user enters the remote-control key sequence that opens the
// project's secret title. Directions are stored as the digits of a numeric keypad: '8' up,
// '2' down, '4' left, '6' right; at most 16 codes, and a secret title needs at least 2. Every
// change goes to the item manager at once (CDVDItemManager::SetSecretCommand); the panel keeps
// no pending edit. Its owners create it as a modeless child, enable it and load it.
#pragma once

#include "app/ui/bmp_button.h"
#include "app/ui/static_ctrls.h"
#include "platform/gui/afx/afxcmn.h"
#include "platform/gui/afx/afxwin.h"

class CCommandDlg : public CDialog {
public:
    static constexpr int kMaxCodes = 16;
    // The codes of the four directions.
    static constexpr WORD kUp = '8';
    static constexpr WORD kDown = '2';
    static constexpr WORD kLeft = '4';
    static constexpr WORD kRight = '6';
    // The colour of the focus frame (blue: red sits in the low byte).
    static constexpr COLORREF kFocusColor = 0xFF0000;

    CCommandDlg();
    ~CCommandDlg() override;

    // Stores the parent and creates the panel as its child.
    virtual BOOL Create(CWnd* pParent);
    // Copies the item manager's 16 codes; the count is the number before the first zero.
    void LoadFromProject();
    // Keys and buttons are taken only while enabled.
    void SetEnabled(BOOL enable);
    // Draws the focus frame (when the panel has the focus) and the sequence now.
    void DrawFocusFrame();

    BOOL PreTranslateMessage(MSG* pMsg) override;

    int GetCount() const { return m_nCount; }
    const WORD* GetCodes() const { return m_codes; }
    BOOL IsPanelEnabled() const { return m_bEnabled; }
    BOOL HasFocusFrame() const { return m_bFocus; }
    // The text the remaining label shows.
    CString GetRemainingText() const;

    CTransparentStatic m_stcRemaining;
    CBmpMaskButton m_btnUp;
    CBmpMaskButton m_btnRight;
    CBmpMaskButton m_btnLeft;
    CBmpMaskButton m_btnDown;
    CTransparentStatic m_stcCommand;
    CBmpMaskButton m_btnClear;
    CTransparentStatic m_stcTitle;
    CToolTipCtrl m_tooltip;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

    // Appends a code (the four buttons and the arrow keys).
    void AddCode(WORD code);
    void UpdateRemaining();
    void StoreCodes();
    void PaintCommandField();
    BOOL IsOwnButton(HWND hwnd) const;

    void OnBnClickedUp() { AddCode(kUp); }
    void OnBnClickedDown() { AddCode(kDown); }
    void OnBnClickedRight() { AddCode(kRight); }
    void OnBnClickedLeft() { AddCode(kLeft); }
    void OnBnClickedClear();
    void OnPaint();
    void OnSize(UINT type, int cx, int cy);
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnLButtonDown(UINT nFlags, CPoint point);
    void OnSetFocus(CWnd* pOldWnd);
    void OnKillFocus(CWnd* pNewWnd);
    void OnShowWindow(BOOL bShow, UINT nStatus);

    CWnd* m_pParent = nullptr;
    WORD m_codes[kMaxCodes] = {};
    int m_nCount = 0;
    BOOL m_bEnabled = TRUE;
    BOOL m_bFocus = FALSE;

    DECLARE_MESSAGE_MAP()
};

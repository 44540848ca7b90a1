// CMainPane: a pane of the main window (editor, preview, start-writing page, capture page,
// easy wizard) as a plain child dialog that shows its name, with the few operations the main
// window asks of each pane. Each pane's own window takes its place when it lands.
#pragma once

#include "platform/gui/afx/afxwin.h"

class CMainPane : public CDialog {
public:
    static constexpr COLORREF kBackground = RGB(236, 239, 244);

    explicit CMainPane(UINT nameId);
    ~CMainPane() override;

    BOOL Create(CWnd* pParent);
    UINT GetNameId() const { return m_nNameId; }
    const CString& GetName() const { return m_strName; }

    // Editor: stop what runs, answer whether unsaved work may go (always here), delete the
    // selection, re-lay out the canvas.
    void PauseActivity() { ++m_nPauses; }
    BOOL QuerySaveChanges() { return m_bAllowClose; }
    // Preview and capture: stop, pause and resume what plays.
    void Stop() { m_bPlaying = FALSE; }
    void Pause() { m_bPlaying = FALSE; }
    void Resume() { m_bPlaying = TRUE; }
    // Easy wizard: whether work would be lost.
    BOOL HasUnfinishedWork() const { return m_bUnfinished; }

    int m_nPauses = 0;
    BOOL m_bAllowClose = TRUE;
    BOOL m_bPlaying = FALSE;
    BOOL m_bUnfinished = FALSE;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    BOOL OnEraseBkgnd(CDC* pDC);
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);

    UINT m_nNameId;
    CString m_strName;
    CFont m_font;
    CBrush m_brush;

    DECLARE_MESSAGE_MAP()
};

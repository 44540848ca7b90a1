// CProgressDlg: the program's modeless progress window (one or two captioned bitmap bars
// and a Cancel button). Long synchronous work on the user-interface thread calls its step
// functions, which show the window, pump the queue (paint messages for every window, input
// only for this window and its Cancel button; all other input is dropped) and report a
// confirmed cancel. CWritingProgressDlg is the variant used while a project file is saved.
#pragma once

#include "app/dialogs/skin_controls.h"
#include "platform/gui/afx/afxwin.h"

// The first bar of the window: a bitmap bar that can also write its position as "%d %"
// over its middle.
class CPercentProgress : public CBmpProgress {
public:
    // Switches the text on or off and redraws the bar.
    void SetShowPercent(BOOL show);
    BOOL GetShowPercent() const { return m_bShowPercent; }

protected:
    BOOL OnEraseBkgnd(CDC* dc);

    BOOL m_bShowPercent = FALSE;

    DECLARE_MESSAGE_MAP()
};

class CProgressDlg : public CDialog {
public:
    explicit CProgressDlg(CWnd* pParent = nullptr);
    ~CProgressDlg() override;

    virtual BOOL Create(CWnd* pParent, BOOL bTwoBars);
    virtual void Layout();

    void SetPos(int pos);
    void SetSubPos(int pos);
    int GetPos() const;
    int GetSubPos() const;
    void SetShowPercent(BOOL show);
    void ShowCancelButton(BOOL show);
    // Takes a new first caption; the same text again changes nothing. A new text with
    // bResetBar TRUE puts the first bar back to 0.
    void SetCaption(CString text, BOOL bResetBar);
    void SetSubCaption(CString text);
    CString GetCaption() const;
    CString GetSubCaption() const;

    // Moves a bar and pumps; FALSE once the user confirmed a cancel (stop the work).
    BOOL StepAndPump(int pos);
    BOOL StepSubAndPump(int pos);
    // The cancel request as seen at the previous poll (a click shows one poll late, once).
    BOOL PollCancel();

    BOOL PreTranslateMessage(MSG* pMsg) override;

    // Size of the window.
    static constexpr int kWidth = 390;
    static constexpr int kHeightOneBar = 113;
    static constexpr int kHeightTwoBars = 192;

    CPercentProgress m_barMain;
    CBmpProgress m_barSub;
    CColorStatic m_stcCaption;
    CColorStatic m_stcSubCaption;
    CBmpMaskTextButton m_btnCancel;
    int m_bCancelRequested = 0;
    int m_bCancelLatched = 0;
    int m_bTwoBars = 0;
    BOOL m_bShowPercent = FALSE;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    BOOL OnEraseBkgnd(CDC* pDC);
    LRESULT OnNcHitTest(CPoint point);
    void OnBnClickedCancel();
    BOOL Step(CBmpProgress& bar, int pos);
    void Pump();
    // Draws what changed at once while the window shows: work that sets the caption and the
    // bar between files has no message loop to paint it.
    void PaintNow();

    DECLARE_MESSAGE_MAP()
};

class CWritingProgressDlg : public CProgressDlg {
public:
    CWritingProgressDlg() : CProgressDlg(nullptr) {}
    BOOL Create(CWnd* pParent, BOOL bTwoBars) override;
    void Layout() override;
};

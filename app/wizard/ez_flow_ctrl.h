// CEZWizardFlowCtrlDlg: the strip across the top of the wizard frame that shows the steps of
// the running mode as radio-style buttons, marks the current step, jumps to any step and holds
// the "メインメニュー" button that leaves the wizard.
#pragma once

#include "app/dialogs/skin_controls.h"
#include "platform/gui/afx/afxwin.h"

class CEZWizardBaseDlg;

class CEZWizardFlowCtrlDlg : public CDialog {
public:
    static constexpr int kSteps = 6;
    static constexpr COLORREF kBackground = 0xCBF3FF;

    CEZWizardFlowCtrlDlg();
    ~CEZWizardFlowCtrlDlg() override;

    virtual BOOL CreatePanel(CWnd* parent, CEZWizardBaseDlg* frame);
    void SetupMovieSteps();
    void SetupDVCaptureSteps();
    void SetupPictureSteps();
    void SetupMusicSteps();
    void SelectStep(int step);
    void DisableSteps();
    void EnableSteps();
    BOOL PreTranslateMessage(MSG* pMsg) override;

    // The step button of step n (step 0 is item 10700) and its item id.
    CGroupButton& Step(int n) { return m_steps[kSlotOfStep[n]]; }
    static UINT StepId(int n);
    int GetSelectedStep() const { return m_group.GetCheckedIndex(); }

    // The six step buttons in the template's order (10728, 10803, 10798, 10702, 10701, 10700).
    CGroupButton m_steps[kSteps];
    CBmpMaskTextButton m_btnMainMenu;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    // Captions of steps 0..count-1 (string ids) shown, the others hidden.
    void Setup(const UINT* captions, int count);
    void OnStep(UINT id);
    void OnMainMenu();
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnLButtonDown(UINT nFlags, CPoint point);

    static const int kSlotOfStep[kSteps];
    CWnd* m_pParent = nullptr;
    CEZWizardBaseDlg* m_pFrame = nullptr;
    CFont m_fontStep;    // 9.5 point
    CFont m_fontSmall;   // 8 point
    CGroupCtrl m_group;

    DECLARE_MESSAGE_MAP()
};

// CWizardMainDlg: the start page the main window shows as a child: large caption buttons
// under three headings that start the editor (new or existing project), the easy wizards and
// video capture. Each button only sends its registered message to the parent.
#pragma once

#include "app/dialogs/skin_controls.h"
#include "platform/gui/afx/afxwin.h"

class CWizardMainDlg : public CDialog {
public:
    CWizardMainDlg();
    ~CWizardMainDlg() override;

    virtual BOOL Create(CWnd* pParent);
    BOOL PreTranslateMessage(MSG* pMsg) override;

    // One button of the page: its control id, where it stands, its skin-sheet images and the
    // message it sends to the parent with its wParam.
    struct ButtonRow {
        UINT id;
        UINT descriptionId;
        int y;          // -1: not placed (the hidden button)
        UINT normalImage;
        UINT pushedImage;
        const UINT* message;
        WPARAM wParam;
    };
    static const ButtonRow kButtons[7];
    static constexpr UINT kMaskImage = 228;
    static constexpr UINT kBackgroundImage = 230;
    static constexpr COLORREF kBackground = 0xCCFBFF;
    static constexpr COLORREF kLine = 0x3364B9;

    CBmpMaskTopMenuButton m_buttons[7];
    CTransparentStatic m_statics[11];
    CString m_strHeadings[3];
    CFont m_fontHeading;
    CWnd* m_pParent = nullptr;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnLButtonDown(UINT nFlags, CPoint point);
    void OnButton(UINT id);

    DECLARE_MESSAGE_MAP()
};

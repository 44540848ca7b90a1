// CConfirmBuildDlg: asked when the project's DVD image is already on disk: write the existing
// image to the medium, or build a new one (the default choice).
#pragma once

#include "app/dialogs/skin_controls.h"
#include "app/ui/all_purpose_dlg.h"

class CConfirmBuildDlg : public CAllPurposeDlg {
public:
    CConfirmBuildDlg();
    ~CConfirmBuildDlg() override;

    // TRUE when "write the existing image" is the selected choice.
    BOOL IsWriteExistingChosen() const;

    static constexpr int kWidth = 330;
    static constexpr int kHeight = 220;

    CColorStatic m_stcMessage;
    CColorStatic m_stcWriteExisting;
    CColorStatic m_stcCreateNew;
    CGroupCtrl m_grpChoice;
    CGroupButton m_btnWriteExisting;
    CGroupButton m_btnCreateNew;
    CFont m_fontLabel;

protected:
    BOOL OnInitDialog() override;
    int OnCreate(LPCREATESTRUCT lpCreateStruct);
    BOOL OnEraseBkgnd(CDC* pDC);

    DECLARE_MESSAGE_MAP()
};

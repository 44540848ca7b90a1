// NDriveDitection: the notice that a drive found while enumerating is not supported for
// writing, with a box to stop showing it for that drive position. The choice lives in the
// application's profile, section "DriveDetiction", key "NotShow" + position counted from 1.
#pragma once

#include "platform/gui/afx/afxwin.h"

class NDriveDitection : public CDialog {
public:
    explicit NDriveDitection(CWnd* pParent = nullptr);
    ~NDriveDitection() override;

    // Remembers the position (counted from 0) for the later StoreChoice and answers whether
    // the notice for it is still wanted (TRUE unless the stored value is non-zero).
    BOOL ShouldShow(int position);
    void SetMessage(const CString& text);
    // Writes the check box state under the key of the last ShouldShow.
    void StoreChoice();

    const CString& GetMessage() const { return m_strMessage; }
    CString GetKeyName() const;

    CButton m_chkHide;
    CStatic m_stcMessage;
    CString m_strMessage;
    CString m_strSuffix;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
};

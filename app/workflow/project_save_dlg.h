// CProjectSaveDlg: the modal save-as dialog of a project. The user picks a parent folder in a
// folder tree and types a project name; the project is saved in a folder of its own named
// after it, so the dialog gives back the name and that project folder. An existing project
// folder is only reused after the user agreed (the caller empties it), and a name that would
// name anything but a new sub-folder of the chosen folder is refused.
#pragma once

#include "app/ui/bmp_button.h"
#include "app/ui/dir_tree_ctrl.h"
#include "app/ui/static_ctrls.h"
#include "app/workflow/project_dlg_frame.h"
#include "platform/gui/afx/afxcmn.h"
#include "platform/gui/afx/afxwin.h"

class CProjectSaveDlg : public CDialog {
public:
    explicit CProjectSaveDlg(CWnd* pParent = nullptr);
    ~CProjectSaveDlg() override;

    // Creates the dialog modeless from its template.
    virtual BOOL Create(CWnd* pParent);

    // The folder the tree selects as it opens, and the selected folder until the user picks
    // another; a path the tree refuses leaves no folder selected. Called before DoModal.
    void SetFolder(const CString& folder);
    // The trimmed project name, set on OK.
    CString GetProjectName() const { return m_strProjectName; }
    // The selected folder plus the name (no trailing backslash); empty after Cancel.
    CString GetProjectFolder() const { return m_strProjectFolder; }
    // The parent folder as selected now.
    CString GetSelectedFolder() const { return m_strSelectedFolder; }

    BOOL PreTranslateMessage(MSG* pMsg) override;

    // Whether a trimmed name names a new sub-folder: not empty, not "." or "..", and without
    // a path separator or another character a folder name cannot hold.
    static BOOL IsUsableProjectName(const CString& name);
    // The name as typed with its trailing blanks (ASCII spaces only) removed.
    static CString TrimProjectName(const CString& typed);

    static constexpr int kWidth = 500;
    static constexpr int kHeight = 420;
    static constexpr int kNameLimit = 50;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    BOOL OnEraseBkgnd(CDC* pDC);
    LRESULT OnNcHitTest(CPoint point);
    void OnTvnSelchangedFolderTree(NMHDR* pNMHDR, LRESULT* pResult);
    void OnEnChangeName();
    void OnBnClickedClose();

    CTransparentStatic m_stcTitle;
    CBmpMaskButton m_btnClose;
    CTransparentStatic m_stcFolderLabel;
    CDirTreeCtrl m_treeFolder;
    CTransparentStatic m_stcNameLabel;
    CEdit m_editName;
    CBmpMaskTextButton m_btnSave;
    CBmpMaskTextButton m_btnCancel;
    CToolTipCtrl m_tip;
    CFont m_fontTitle;

    CString m_strSelectedFolder;
    CString m_strProjectName;
    CString m_strProjectFolder;

    DECLARE_MESSAGE_MAP()
};

// CProjectOpenDlg: the modal dialog in which the user picks a project file to open: a folder
// tree, the projects of the chosen folder and its immediate sub-folders (one each), the author
// and comment from the chosen project's header, and the five most recently used projects.
// It returns the chosen file's path; loading is the caller's business. The class also offers
// the header readers that read a project file's version, name, author and comment without
// loading the project.
#pragma once

#include "app/ui/bmp_button.h"
#include "app/ui/dir_tree_ctrl.h"
#include "app/ui/project_list_ctrl.h"
#include "app/ui/static_ctrls.h"
#include "app/workflow/project_dlg_frame.h"
#include "platform/gui/afx/afxcmn.h"
#include "platform/gui/afx/afxwin.h"

// Removes from the project history every entry equal to `path` (case-sensitive). Callers use
// it when the chosen file turned out to be missing or unreadable.
void RemoveProjectFromHistory(const CString& path);

class CProjectOpenDlg : public CDialog {
public:
    explicit CProjectOpenDlg(CWnd* pParent = nullptr);
    ~CProjectOpenDlg() override;

    // Creates the dialog modeless from its template.
    virtual BOOL Create(CWnd* pParent);

    // The folder the tree selects as it opens (called before DoModal).
    void SetFolder(const CString& folder);
    // The chosen project file; empty after Cancel or the close button.
    CString GetProjectPath() const { return m_strProjectPath; }

    BOOL PreTranslateMessage(MSG* pMsg) override;

    // Reads a project file's header: the name, the author, the comment (each backslash + "n"
    // turned into CR LF) and the format code, 9 for a current-format file whose version ends
    // in "U". 1 when read; 0 when the file is missing, cannot be opened or is cut short (the
    // out-arguments are then meaningless).
    static int ReadProjectHeader(const CString& path, CString& name, CString& author, CString& comment,
                                 int& format);
    // The same reading, keeping the format code only and without the "U" rule (8, not 9).
    static int ReadProjectFormat(const CString& path, int& format);
    // The format code of a file by its last four characters (exact, lower case) and its
    // version text: 0, 1 (".dap"), 3, 4, 5, 7, 8 (".dfp") or 11 (anything else, also a version
    // text with fewer than two commas).
    static int GetFormatCode(const CString& extension, const CString& version);
    // Whether a file can be opened as a project: TRUE when it exists and its header reads,
    // with `format` the code the editor opens it with (ReadProjectFormat's); FALSE otherwise.
    static BOOL CheckProjectFile(const CString& path, int& format);

    static constexpr int kWidth = 600;
    static constexpr int kHeight = 550;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnCancel() override;
    BOOL OnEraseBkgnd(CDC* pDC);
    LRESULT OnNcHitTest(CPoint point);
    void OnTvnSelchangedFolderTree(NMHDR* pNMHDR, LRESULT* pResult);
    void OnNMClickProjectList(NMHDR* pNMHDR, LRESULT* pResult);
    void OnNMDblclkProjectList(NMHDR* pNMHDR, LRESULT* pResult);
    void OnCbnSelchangeHistory();
    void OnBnClickedClose();

    // The first ".dfp" or ".dap" file of a folder in enumeration order; empty when none.
    CString FindFirstProject(const CString& folder);
    // Adds a row for a project file; the header reader's result (0 for another extension).
    int AddProjectRow(const CString& path);
    // One row for each immediate sub-folder that holds a project.
    void ListSubfolderProjects(const CString& folder);
    void FillHistoryCombo();
    void ClearProjectList();
    // The row holding the path, or -1.
    int FindProjectRow(const CString& path);

    CTransparentStatic m_stcTitle;
    CBmpMaskButton m_btnClose;
    CTransparentStatic m_stcFolder;
    CDirTreeCtrl m_treeFolder;
    CTransparentStatic m_stcProjectList;
    CProjectListCtrl m_listProject;
    CTransparentStatic m_stcAuthor;
    CEdit m_editAuthor;
    CTransparentStatic m_stcComment;
    CEdit m_editComment;
    CTransparentStatic m_stcHistory;
    CComboBox m_comboHistory;
    CTransparentStatic m_stcSelected;
    CEdit m_editSelected;
    CBmpMaskTextButton m_btnOpen;
    CBmpMaskTextButton m_btnCancel;
    CToolTipCtrl m_tip;
    CFont m_fontTitle;

    CString m_strProjectPath;
    CString m_strFolder;
    // Whether the tree's selection handler has listed the projects while the dialog opened.
    BOOL m_bListed = FALSE;

    DECLARE_MESSAGE_MAP()
};

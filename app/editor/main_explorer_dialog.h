// CMainExplorerDialog: the editor's explorer pane, a small file browser. The folder tree above
// (with the capture folder as its extra folder) chooses a folder; the thumbnail list below
// shows its files, from which the user drags movies and pictures onto the menu canvas.
#pragma once

#include "app/ui/dir_tree_ctrl.h"
#include "app/ui/file_list_ctrl.h"
#include "platform/gui/afx/afxwin.h"

class CMainExplorerDialog : public CDialog {
public:
    explicit CMainExplorerDialog(CWnd* pParent = nullptr);
    ~CMainExplorerDialog() override;

    // Stores the parent and creates the pane under it.
    virtual BOOL Create(CWnd* pParent);
    BOOL PreTranslateMessage(MSG* pMsg) override;

    // The folder tree's extra folder becomes the settings' capture folder.
    void ShowCaptureFolder();

    CFileListCtrl m_listFiles;
    CDirTreeCtrl m_treeFolders;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

    BOOL OnEraseBkgnd(CDC* pDC);
    void OnTvnSelchangedTree(NMHDR* pNMHDR, LRESULT* pResult);
    void OnLButtonDown(UINT nFlags, CPoint point);

    CWnd* m_pParent = nullptr;

    DECLARE_MESSAGE_MAP()
};

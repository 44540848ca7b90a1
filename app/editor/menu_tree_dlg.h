// CMenuTreeDlg: the editor's pane that shows the project's menus, titles and buttons as a
// tree and reports the user's selection to its owner ("Item Selected" (new, old)). A
// selection the editor makes itself (SelectTreeItem) is not reported back.
// CMenuDummyTreeDlg: the same pane for the secret title's dummy menu, with a switch that turns
// the dummy menu on or off and the secret command panel below the tree.
//
// The pane keeps the tree item of every object it inserted, so the editor can find, rename,
// reinsert and select an object's item.
#pragma once

#include <map>

#include "app/ui/bmp_button.h"
#include "app/ui/dvd_menu_tree_ctrl.h"
#include "app/ui/static_ctrls.h"
#include "platform/gui/afx/afxwin.h"

class CDVDItem;
class CDVDItemManager;
class CCommandDlg;

class CMenuTreeDlg : public CDialog {
public:
    CMenuTreeDlg();
    ~CMenuTreeDlg() override;

    virtual void EnableTree(BOOL enable);
    virtual void Layout();
    // Stores the owner and creates the pane from template 10102 as its child.
    virtual BOOL Create(CWnd* owner);

    // `root` under `parent` (last), then every button of every page of its chain, recursively.
    void InsertTree(CDVDItem* root, HTREEITEM parent);
    // The buttons of a menu page, music menu or chaptered title (kinds 0, 2, 5) under its item.
    void InsertChildren(CDVDItem* object);
    HTREEITEM InsertTreeObject(CDVDItem* object, HTREEITEM parent, HTREEITEM insertAfter);
    // The object's item goes and comes again under its first page's item, after its previous
    // sibling's item (first without one), with its children.
    void ReinsertObject(CDVDItem* object);
    void DeleteTreeItem(HTREEITEM item);
    void DeleteAllTreeItems();
    // Selects `item` without reporting it (nothing for null or the item already selected).
    void SelectTreeItem(HTREEITEM item);
    // The first line of `text` as the item's label.
    void SetTreeItemText(HTREEITEM item, LPCWSTR text);
    // The item an object was inserted as (null when it is not in the tree).
    HTREEITEM GetTreeItem(CDVDItem* object) const;

    BOOL PreTranslateMessage(MSG* pMsg) override;

    CBmpToggleButton m_btnDummy;
    CTransparentStatic m_stcDummy;
    CDVDMenuTreeCtrl m_tree;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    // The switch and its caption in their place with their bitmaps.
    void PlaceSwitch();
    // Forgets the items of `item` and of everything under it.
    void ForgetItems(HTREEITEM item);

    void OnDestroy();
    void OnTreeSelChanged(NMHDR* hdr, LRESULT* result);
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnBnClickedDummyMenu();

    CWnd* m_pOwner = nullptr;
    BOOL m_bNotify = TRUE;
    CDVDItemManager* m_pManager = nullptr;
    std::map<CDVDItem*, HTREEITEM> m_items;

    DECLARE_MESSAGE_MAP()
};

class CMenuDummyTreeDlg : public CMenuTreeDlg {
public:
    CMenuDummyTreeDlg();
    ~CMenuDummyTreeDlg() override;

    void EnableTree(BOOL enable) override;
    void Layout() override;

    CCommandDlg* m_pCommandDlg = nullptr;
};

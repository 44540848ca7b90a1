/*
 * Shows the project's menus and their buttons as a tree and keeps it in step with the model. A map
 * from object to tree item lets callers find, rename, move or delete an entry by its object, so
 * insertions and deletions must go through the methods here. A selection by the user is sent to
 * the owner, while one made by code is kept silent through a one-shot flag. The second dialog adds
 * a switch and a command panel for the dummy menu.
 */
#include "app/editor/menu_tree_dlg.h"

#include "app/base/registered_messages.h"
#include "app/editor/command_dlg.h"
#include "app/model/titles.h"
#include "app/resources/resource_ids.h"
#include "app/ui/skin_sheet.h"

namespace {

// The menus whose buttons stand under them in the tree.
bool HasChildren(CDVDItem* object)
{
    // A null object gets kind -1, which matches no menu kind.
    const int kind = object ? object->GetKind() : -1;
    return kind == DVDITEM_COMMONMENU || kind == DVDITEM_MUSICMENU || kind == DVDITEM_MOVIE_CHAPTERS;
}

// Captions can have several lines but a tree item shows one: "A\r\nB" becomes "A". Null gives an
// empty text.
CString FirstLine(LPCWSTR text)
{
    CString line(text ? text : L"");
    const int end = line.Find(L"\r\n");
    return end < 0 ? line : line.Left(end);
}

}  // namespace

BEGIN_MESSAGE_MAP(CMenuTreeDlg, CDialog)
    ON_WM_DESTROY()
    ON_NOTIFY(TVN_SELCHANGED, IDC_MENU_TREE, &CMenuTreeDlg::OnTreeSelChanged)
    ON_WM_ERASEBKGND()
    ON_BN_CLICKED(IDC_MENU_TREE_DUMMY, &CMenuTreeDlg::OnBnClickedDummyMenu)
END_MESSAGE_MAP()

CMenuTreeDlg::CMenuTreeDlg() : CDialog(IDD_MENU_TREE_DLG, nullptr) {}

// The window is destroyed while the members still exist, because OnDestroy uses the tree and the
// item map.
CMenuTreeDlg::~CMenuTreeDlg()
{
    if (m_hWnd) DestroyWindow();
}

BOOL CMenuTreeDlg::Create(CWnd* owner)
{
    m_pOwner = owner;
    return CDialog::Create(IDD_MENU_TREE_DLG, owner);
}

void CMenuTreeDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_MENU_TREE_DUMMY, m_btnDummy);
    DDX_Control(pDX, IDC_MENU_TREE_DUMMY_CAPTION, m_stcDummy);
    DDX_Control(pDX, IDC_MENU_TREE, m_tree);
}

BOOL CMenuTreeDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_pManager = CDVDItemManager::GetInstance();
    Layout();
    m_tree.InitImageList();
    // Set last, so the dialog starts out reporting selections.
    m_bNotify = TRUE;
    return TRUE;
}

void CMenuTreeDlg::PlaceSwitch()
{
    m_btnDummy.SetToggleBitmaps(15313, 0, 15313, 0, 15544, 0, 15312, 15314, 0, 15314, 0, 15551, 0, 15312);
    m_btnDummy.MoveWindow(5, 5, 20, 20);
    m_stcDummy.MoveWindow(25, 5, 100, 20);
}

void CMenuTreeDlg::Layout()
{
    m_tree.MoveWindow(5, 5, 265, 549);
    m_tree.SetBkColor(RGB(255, 255, 255));
    m_btnDummy.ShowWindow(SW_HIDE);
    m_stcDummy.ShowWindow(SW_HIDE);
    PlaceSwitch();
}

void CMenuTreeDlg::EnableTree(BOOL enable) { m_tree.EnableWindow(enable); }

// Null means that the object has no item. DeleteTreeItem, SelectTreeItem and SetTreeItemText
// accept that null, so a lookup can be passed straight on.
HTREEITEM CMenuTreeDlg::GetTreeItem(CDVDItem* object) const
{
    auto it = m_items.find(object);
    return it == m_items.end() ? nullptr : it->second;
}

// Inserting an object again makes the map point to its new item. When the control refuses, the
// entry is erased so that no old handle stays behind.
HTREEITEM CMenuTreeDlg::InsertTreeObject(CDVDItem* object, HTREEITEM parent, HTREEITEM insertAfter)
{
    if (!object) return nullptr;
    HTREEITEM item = m_tree.InsertObject(object, parent, insertAfter);
    if (item) m_items[object] = item;
    else m_items.erase(object);
    return item;
}

// Buttons from all pages of a chain go under the one item made for the root. InsertChildren and
// ReinsertObject look a menu up by its first page, so the root should be that page; a later page
// would not be found again.
void CMenuTreeDlg::InsertTree(CDVDItem* root, HTREEITEM parent)
{
    HTREEITEM item = InsertTreeObject(root, parent, TVI_LAST);
    auto* menu = dynamic_cast<CDVDMenu*>(root);
    if (!item || !menu) return;
    for (CDVDMenu* page = menu->GetFirstPageOfChain(); page; page = page->GetNextPage())
        for (int i = 0; i < page->GetButtonCount(); ++i) {
            CDVDButton* button = page->GetButton(i);
            if (HasChildren(button)) InsertTree(button, item);
            else InsertTreeObject(button, item, TVI_LAST);
        }
}

// Fills in the entries below an item that is already in the tree, going down through nested menus.
// A plain button ends the recursion at the HasChildren test.
void CMenuTreeDlg::InsertChildren(CDVDItem* object)
{
    auto* menu = dynamic_cast<CDVDMenu*>(object);
    if (!menu || !HasChildren(object)) return;
    HTREEITEM item = GetTreeItem(menu->GetFirstPageOfChain());
    if (!item) return;
    for (CDVDButton* button = menu->GetFirstPageOfChain()->GetButton(0); button; button = button->m_pNext) {
        InsertTreeObject(button, item, TVI_LAST);
        InsertChildren(button);
    }
}

// Moves an entry to its present place in the model by deleting it and inserting it again after its
// predecessor. Deleting also removes everything below it, so InsertChildren has to rebuild that
// part. Without a predecessor in the tree it becomes the first child.
void CMenuTreeDlg::ReinsertObject(CDVDItem* object)
{
    auto* button = dynamic_cast<CDVDButton*>(object);
    auto* page = button ? dynamic_cast<CDVDMenu*>(button->GetParent()) : nullptr;
    if (!page) return;
    DeleteTreeItem(GetTreeItem(object));
    HTREEITEM parent = GetTreeItem(page->GetFirstPageOfChain());
    HTREEITEM after = button->m_pPrev ? GetTreeItem(button->m_pPrev) : nullptr;
    InsertTreeObject(object, parent, after ? after : TVI_FIRST);
    InsertChildren(object);
}

// Walks the control's own child links, so it must run before the items are deleted. The map is
// keyed by object, hence the search by value; the loop stops after erasing because the iterator is
// no longer valid.
void CMenuTreeDlg::ForgetItems(HTREEITEM item)
{
    for (HTREEITEM child = m_tree.GetChildItem(item); child; child = m_tree.GetNextSiblingItem(child))
        ForgetItems(child);
    for (auto it = m_items.begin(); it != m_items.end(); ++it)
        if (it->second == item) {
            m_items.erase(it);
            break;
        }
}

void CMenuTreeDlg::DeleteTreeItem(HTREEITEM item)
{
    if (!item) return;
    ForgetItems(item);
    m_tree.DeleteItem(item);
}

void CMenuTreeDlg::DeleteAllTreeItems()
{
    m_items.clear();
    if (m_tree.m_hWnd) m_tree.DeleteAllItems();
}

// Selecting makes the control send TVN_SELCHANGED, and OnTreeSelChanged sets the flag back. When
// the item is already selected no notification would come, so the early return matters: the flag
// would stay FALSE and swallow the user's next selection.
void CMenuTreeDlg::SelectTreeItem(HTREEITEM item)
{
    if (!item || m_tree.GetSelectedItem() == item) return;
    m_bNotify = FALSE;
    m_tree.SelectItem(item);
}

void CMenuTreeDlg::SetTreeItemText(HTREEITEM item, LPCWSTR text)
{
    if (!item) return;
    m_tree.SetItemText(item, FirstLine(text));
    m_tree.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE);
}

void CMenuTreeDlg::OnTreeSelChanged(NMHDR* hdr, LRESULT* result)
{
    *result = 0;
    if (!m_bNotify) {
        m_bNotify = TRUE;
        return;
    }
    auto* view = reinterpret_cast<NMTREEVIEW*>(hdr);
    auto* now = reinterpret_cast<CDVDItem*>(view->itemNew.hItem ? m_tree.GetItemData(view->itemNew.hItem) : 0);
    auto* before = reinterpret_cast<CDVDItem*>(view->itemOld.hItem ? m_tree.GetItemData(view->itemOld.hItem) : 0);
    // The very first selection has no old item and is therefore not reported.
    if (now && before && m_pOwner)
        m_pOwner->SendMessage(UWM_ITEM_SELECTED, reinterpret_cast<WPARAM>(now), reinterpret_cast<LPARAM>(before));
}

BOOL CMenuTreeDlg::OnEraseBkgnd(CDC* pDC)
{
    CRect client;
    GetClientRect(&client);
    CMenwrDrawTools tools;
    tools.DrawPaneBackground(pDC, client.TopLeft());
    return TRUE;
}

// A window gets WM_DESTROY before its children do, so the tree control can still be emptied here.
void CMenuTreeDlg::OnDestroy()
{
    DeleteAllTreeItems();
    CDialog::OnDestroy();
}

// Enter, Escape and Space stop here. The left and right arrows are sent to the parent on both
// press and release and still go on to normal handling.
BOOL CMenuTreeDlg::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg->message == WM_KEYDOWN &&
        (pMsg->wParam == VK_RETURN || pMsg->wParam == VK_ESCAPE || pMsg->wParam == VK_SPACE))
        return TRUE;
    // The editor pages through the menu with the left and right arrows.
    if ((pMsg->message == WM_KEYDOWN || pMsg->message == WM_KEYUP) &&
        (pMsg->wParam == VK_LEFT || pMsg->wParam == VK_RIGHT))
        if (CWnd* parent = GetParent()) parent->SendMessage(pMsg->message, pMsg->wParam, pMsg->lParam);
    return CDialog::PreTranslateMessage(pMsg);
}

// Switches the dummy menu on or off, creating it on first use. The project counts as modified in
// both directions.
void CMenuTreeDlg::OnBnClickedDummyMenu()
{
    CDVDItemManager* manager = m_pManager ? m_pManager : CDVDItemManager::GetInstance();
    if (!manager) return;
    const BOOL on = m_btnDummy.GetToggle() ? TRUE : FALSE;
    EnableTree(on);
    CWnd* parent = GetParent();
    // With no dummy root yet, the switch state is stored first and the parent is then asked to add
    // the menu. The root is read again below because that request may just have made it.
    if (!manager->GetSecretRoot()) {
        manager->SetSecretTitle(on);
        if (parent) parent->SendMessage(UWM_ADD_DUMMY_MENU, 0, 0);
    } else {
        manager->SetSecretTitle(on);
    }
    CDVDItem* secret = manager->GetSecretRoot();
    CDVDItem* title = manager->GetTitleRoot();
    // Switched on the view goes to the dummy menu, switched off back to the title menu.
    if (parent) {
        if (on) parent->SendMessage(UWM_ITEM_SELECTED, reinterpret_cast<WPARAM>(secret), reinterpret_cast<LPARAM>(title));
        else parent->SendMessage(UWM_ITEM_SELECTED, reinterpret_cast<WPARAM>(title), reinterpret_cast<LPARAM>(secret));
    }
    manager->SetModified(TRUE);
}

// ---- CMenuDummyTreeDlg --------------------------------------------------------------------

CMenuDummyTreeDlg::CMenuDummyTreeDlg() = default;

// The command dialog is a child of this window, so it is destroyed and deleted before the base
// destructor takes the window down.
CMenuDummyTreeDlg::~CMenuDummyTreeDlg()
{
    if (m_pCommandDlg) {
        if (m_pCommandDlg->m_hWnd) m_pCommandDlg->DestroyWindow();
        delete m_pCommandDlg;
    }
}

void CMenuDummyTreeDlg::Layout()
{
    // The panel is made only once, so another call to Layout just places the controls again. It
    // starts hidden to match the disabled tree.
    if (!m_pCommandDlg) {
        m_pCommandDlg = new CCommandDlg;
        if (m_pCommandDlg->Create(this)) {
            m_pCommandDlg->MoveWindow(5, 435, 265, 175);
            m_pCommandDlg->ShowWindow(SW_HIDE);
        }
    }
    m_tree.MoveWindow(5, 25, 265, 400);
    m_tree.SetBkColor(RGB(255, 255, 255));
    m_tree.EnableWindow(FALSE);
    m_btnDummy.ShowWindow(SW_SHOW);
    m_stcDummy.ShowWindow(SW_SHOW);
    PlaceSwitch();
}

// The command panel is shown only while the tree can be used, so the switch handler controls both
// with one call.
void CMenuDummyTreeDlg::EnableTree(BOOL enable)
{
    CMenuTreeDlg::EnableTree(enable);
    if (m_pCommandDlg && m_pCommandDlg->m_hWnd) m_pCommandDlg->ShowWindow(enable ? SW_SHOW : SW_HIDE);
}

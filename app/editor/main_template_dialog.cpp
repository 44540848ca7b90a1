/*
 * Fills an icon list with the templates of one kind and turns a selection in it into the root
 * template's current template. SwitchList and SelectFirstTemplate pick a template manager and have
 * FillList rebuild images and items; an item carries its CTemplate pointer, which the selection
 * handler reads back. m_bNotify decides whether a selection also reaches the parent: SwitchList
 * clears it and ShowTemplate sets it again once it has selected an item. BeginTemporaryList and
 * EndTemporaryList exchange the current manager without touching the list control, so they must be
 * called as a pair.
 */
#include "app/editor/main_template_dialog.h"

#include "app/base/registered_messages.h"
#include "app/dialogs/message_dlg.h"
#include "app/model/template_manager.h"
#include "app/model/template_pictures.h"
#include "app/resources/resource_ids.h"
#include "app/ui/skin_sheet.h"

BEGIN_MESSAGE_MAP(CMainTemplateDialog, CDialog)
    ON_NOTIFY(LVN_ITEMCHANGED, IDC_TEMPLATE_LIST, &CMainTemplateDialog::OnLvnItemchangedList)
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

int CMainTemplateDialog::CTemplateOwner::ShowMessage(const CString& text, UINT type, ModelMessageBox box)
{
    if (IModelOwner* owner = ModelOwner()) return owner->ShowMessage(text, type, box);
    return ShowMessageDlg(text, type);
}

BOOL CMainTemplateDialog::CTemplateOwner::GetFont(LOGFONTW& font)
{
    // Without a window or a font of its own the pane returns FALSE and leaves the structure as it
    // was passed in.
    CFont* own = m_pPane->m_hWnd ? m_pPane->GetFont() : nullptr;
    return own && own->GetLogFont(&font);
}

CMainTemplateDialog::CMainTemplateDialog(CWnd* pParent) : CDialog(IDD_MAIN_TEMPLATE_DLG, pParent) {}

CMainTemplateDialog::~CMainTemplateDialog()
{
    // The window goes first: its items point at the root template's templates.
    if (m_hWnd) DestroyWindow();
    delete m_pImageList;
    m_pImageList = nullptr;
    // m_owner, whose address the root template holds, is a member and so is still alive during
    // this delete.
    delete m_pRootTemplate;
    m_pRootTemplate = nullptr;
}

BOOL CMainTemplateDialog::Create(CWnd* pParent)
{
    // OnInitDialog runs inside CDialog::Create, so the parent has to be stored before that call.
    m_pParent = pParent;
    return CDialog::Create(IDD_MAIN_TEMPLATE_DLG, pParent);
}

void CMainTemplateDialog::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_TEMPLATE_LIST, m_list);
}

BOOL CMainTemplateDialog::PreTranslateMessage(MSG* pMsg)
{
    // Returning TRUE ends the handling of these keys: the dialog manager gets no Return or Escape
    // to turn into OK or Cancel, and the list gets no Space.
    if (pMsg->message == WM_KEYDOWN &&
        (pMsg->wParam == VK_RETURN || pMsg->wParam == VK_ESCAPE || pMsg->wParam == VK_SPACE))
        return TRUE;
    return CDialog::PreTranslateMessage(pMsg);
}

BOOL CMainTemplateDialog::OnInitDialog()
{
    // The base call runs DoDataExchange, which attaches m_list; the list cannot be used before it.
    CDialog::OnInitDialog();
    m_list.MoveWindow(5, 5, 265, 549);
    m_pRootTemplate = new CRootTemplate(&m_owner);
    m_pRootTemplate->LoadTemplates();
    SwitchList(0);
    // Must follow SwitchList, which leaves notification off.
    m_bNotify = 1;
    m_list.SetBkColor(RGB(255, 255, 255));
    m_list.SetTextBkColor(RGB(255, 255, 255));
    return TRUE;
}

CTemplate* CMainTemplateDialog::TemplateOfItem(int item) const
{
    // GetNextItem answers -1 when nothing is selected, so callers may pass its result straight in
    // and get null.
    if (item < 0 || item >= m_list.GetItemCount()) return nullptr;
    return reinterpret_cast<CTemplate*>(m_list.GetItemData(item));
}

void CMainTemplateDialog::FillList()
{
    if (!m_pImageList) {
        m_pImageList = new CImageList;
        m_pImageList->Create(TEMPLATE_ICON_WIDTH, TEMPLATE_ICON_HEIGHT, ILC_COLOR24, 0, 1);
    }
    m_list.DeleteAllItems();
    LOGFONTW font{};
    if (CFont* listFont = m_list.GetFont()) listFont->GetLogFont(&font);
    // lfHeight is negative for a character height and positive for a cell height, so the sign is
    // dropped. Two text lines plus 12: a height of -12 gives 2 * 12 + 12 = 36, which
    // PrepareListView turns into a vertical spacing of 36 + 75 = 111. It must be set before that
    // call.
    m_nItemTextHeight = 2 * (font.lfHeight < 0 ? -font.lfHeight : font.lfHeight) + 12;
    PrepareListView();
    // One image per template, blank where a thumbnail does not load, so item i shows image i.
    BuildTemplateImageList(m_pImageList->GetSafeHandle(), m_pCurList);
    AddTemplateItems();
}

void CMainTemplateDialog::PrepareListView()
{
    m_list.SetImageList(m_pImageList, LVSIL_NORMAL);
    m_list.SendMessage(LVM_SETICONSPACING, 0, MAKELPARAM(112, m_nItemTextHeight + 75));
    // LVS_ICON is 0, so a list in report view becomes an icon view once this bit is cleared.
    m_list.ModifyStyle(LVS_REPORT, 0);
}

void CMainTemplateDialog::AddTemplateItems()
{
    if (!m_pCurList) return;
    for (int i = 0; i < m_pCurList->GetCount(); ++i) {
        CTemplate* tmpl = m_pCurList->GetAt(i);
        m_list.InsertItem(i, tmpl->GetName().c_str(), i);
        m_list.SetItemData(i, reinterpret_cast<DWORD_PTR>(tmpl));
    }
}

void CMainTemplateDialog::SwitchList(int list)
{
    // Cleared before the early return and left off, so selections made while the list is being
    // changed do not reach the parent.
    m_bNotify = 0;
    if (!m_pRootTemplate) return;
    m_pCurList = m_pRootTemplate->SelectKind(list);
    m_pRootTemplate->m_nMenuKind = list;
    FillList();
}

void CMainTemplateDialog::SelectFirstTemplate()
{
    if (!m_pRootTemplate) return;
    m_pCurList = m_pRootTemplate->SelectKind(TEMPLATE_KIND_MENU);
    FillList();
    m_list.SetFocus();
    if (m_list.GetItemCount() == 0) return;  // nothing to select
    // The control sends LVN_ITEMCHANGED from within this call, so OnLvnItemchangedList has already
    // run when it returns.
    m_list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    m_pRootTemplate->m_nCurTemplateIndex = GetSelectedTemplateId();
}

void CMainTemplateDialog::ShowTemplate(int templateIndex, int patternIndex)
{
    if (m_pRootTemplate && m_pCurList && m_pCurList->GetCount() > 0) {
        int position = 0;
        for (int i = 0; i < m_pCurList->GetCount(); ++i)
            if (m_pCurList->GetAt(i)->m_nIndex == templateIndex) {
                position = i;
                break;
            }
        const int patterns =
            m_pRootTemplate->m_nMenuKind == TEMPLATE_KIND_MENU ? m_pCurList->GetAt(position)->GetPatternCount() : 0;
        // Outside the menu kind the pattern count is 0, so a positive patternIndex leads to the
        // first item and 0 keeps the position found. For a menu template with 2 patterns,
        // patternIndex 2 keeps it and 3 falls back.
        if (patterns < patternIndex) position = 0;
        if (position < m_list.GetItemCount()) m_list.SetItemState(position, LVIS_SELECTED, LVIS_SELECTED);
    }
    // Set after the selection: following SwitchList, the item is selected silently and only later
    // changes are reported.
    m_bNotify = 1;
}

int CMainTemplateDialog::GetSelectedTemplateId()
{
    const CTemplate* tmpl = TemplateOfItem(m_list.GetNextItem(-1, LVNI_SELECTED));
    return tmpl ? tmpl->m_nIndex : 0;
}

void CMainTemplateDialog::SelectTemplateAt(int index)
{
    // index is a position in m_pCurList, not a template's m_nIndex.
    if (!m_pRootTemplate || !m_pCurList) return;
    CTemplate* tmpl = m_pCurList->GetAt(index);
    if (tmpl && m_pRootTemplate->m_nMenuKind == TEMPLATE_KIND_MENU) tmpl->SelectPattern(0);
    m_pRootTemplate->SelectPattern(0);
}

void CMainTemplateDialog::BeginTemporaryList(int list)
{
    if (!m_pRootTemplate) return;
    // There is one set of saved values, so a second call before EndTemporaryList would overwrite
    // the state to return to.
    m_pSavedList = m_pCurList;
    m_nSavedKind = m_pRootTemplate->m_nMenuKind;
    m_pCurList = m_pRootTemplate->SelectKind(list);

    // The list control keeps showing the previous list.
    int item = m_list.GetNextItem(-1, LVNI_SELECTED);
    if (item < 0) item = 0;
    const CTemplate* shown = TemplateOfItem(item);
    // With no selection the first item stands in; with an empty list the root template's current
    // index is kept.
    m_nSavedTemplateIndex = shown ? shown->m_nIndex : m_pRootTemplate->m_nCurTemplateIndex;

    // For the music entry kind, or when the new list has no first template, the Index saved above
    // stays the chosen one.
    int chosen = m_nSavedTemplateIndex;
    if (list != TEMPLATE_KIND_MUSICENTRY) {
        if (CTemplate* first = m_pCurList ? m_pCurList->GetAt(0) : nullptr) {
            chosen = first->m_nIndex;
            if (list == TEMPLATE_KIND_MENU) first->SelectPattern(0);
        }
    }
    m_nNotifyParam = chosen;
    m_pRootTemplate->m_nCurTemplateIndex = chosen;
    m_pRootTemplate->SelectPattern(0);
}

void CMainTemplateDialog::EndTemporaryList()
{
    if (!m_pRootTemplate) return;
    m_pCurList = m_pSavedList;
    m_pRootTemplate->SelectKind(m_nSavedKind);
    // The saved manager is put back explicitly, whatever SelectKind made current.
    m_pRootTemplate->m_pCurManager = m_pSavedList;
    m_pRootTemplate->m_nMenuKind = m_nSavedKind;
    m_pRootTemplate->m_nCurTemplateIndex = m_nSavedTemplateIndex;
    m_pRootTemplate->SelectPattern(0);
}

void CMainTemplateDialog::OnLvnItemchangedList(NMHDR* pNMHDR, LRESULT* pResult)
{
    *pResult = 0;
    const auto* change = reinterpret_cast<const NMLISTVIEW*>(pNMHDR);
    if (!(change->uChanged & LVIF_STATE)) return;
    // Only a step from unselected to selected counts. Moving the selection from item 2 to item 5
    // changes both items, but item 2 loses the state and is dropped here.
    if ((change->uOldState & LVIS_SELECTED) || !(change->uNewState & LVIS_SELECTED)) return;
    const CTemplate* tmpl = TemplateOfItem(change->iItem);
    if (!tmpl || !m_pRootTemplate) return;
    m_pRootTemplate->m_nCurTemplateIndex = tmpl->m_nIndex;
    if (m_pCurList) m_pCurList->m_nChooserIndex = tmpl->m_nIndex;
    if (m_pParent && m_bNotify) {
        // The first pattern is chosen before the message, since SendMessage returns only after the
        // parent has handled it.
        SelectTemplateAt(change->iItem);
        m_pParent->SendMessage(UWM_CHANGE_MENU_TEMPLATE, m_nNotifyParam, 0);
    }
}

BOOL CMainTemplateDialog::OnEraseBkgnd(CDC* pDC)
{
    CRect rc;
    GetClientRect(&rc);
    CMenwrDrawTools tools;
    tools.DrawPaneBackground(pDC, CPoint(rc.left, rc.top));
    // TRUE tells Windows that the background is done, so it is not erased again.
    return TRUE;
}

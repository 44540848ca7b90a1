/*
 * Hosts the menu canvas and, below it, a control strip chosen by the kind of object being edited.
 * The canvas lives as long as the pane, while SetEditItem replaces the strip when the kind
 * changes, hands the page to both and records it in m_pCurrent. Messages about selection, text,
 * adding and deleting pass through here: the handlers update the strip, the page shown or the
 * modified marks and forward the message to the owner. There is no strip before the first accepted
 * SetEditItem or after OnDestroy, so the calls passed on to it test for null.
 */
#include "app/editor/menu_edit_base_dlg.h"

#include "app/base/registered_messages.h"
#include "app/dialogs/message_dlg.h"
#include "app/editor/menu_edit_ctrl_dlgs.h"
#include "app/editor/music_edit_ctrl_dlgs.h"
#include "app/model/titles.h"
#include "app/resources/resource_ids.h"
#include "app/ui/menu_edit_ctrl.h"
#include "app/ui/skin_sheet.h"
#include "platform/gui/user/accessible.h"

namespace {

CString LoadText(UINT id)
{
    // A missing string gives empty text instead of an error.
    CString text;
    if (!text.LoadString(id)) text.Empty();
    return text;
}

// The canvas spans 34 to 674 across and 50 to 530 down, inside the frame from 19, 43 to 690, 538
// that OnEraseBkgnd draws around it. Change the two together.
constexpr RECT kCanvasRect = {34, 50, 34 + 640, 50 + 480};
// The TV safe-area switch is as wide as its faces: it sits between the strip's delete button
// (ending at 292) and its music switch (from 339).
constexpr int kTvWidth = 40;

// The caller owns the strip returned, which has no window yet. SetEditItem turns KIND_NONE away
// beforehand, so the null case does not arise there.
CEditControlBaseDlg* NewStrip(int kind)
{
    switch (kind) {
        case CEditControlBaseDlg::KIND_MENU: return new CCommonMenuEditCtrlDlg;
        case CEditControlBaseDlg::KIND_CHAPTER: return new CChapterMenuEditCtrlDlg;
        case CEditControlBaseDlg::KIND_MUSIC_MENU: return new CMusicMenuEditCtrlDlg;
        case CEditControlBaseDlg::KIND_MUSIC_ENTRY: return new CMusicEntryEditCtrlDlg;
        default: return nullptr;
    }
}

void TileColumns(CDC* dc, UINT id, int width, int height)
{
    CBitmap bitmap;
    if (!bitmap.LoadBitmap(id)) return;
    CDC source;
    if (!source.CreateCompatibleDC(dc)) return;
    CBitmap* old = source.SelectObject(&bitmap);
    // Repeats the bitmap's leftmost column across the width, so a narrow bitmap can fill a pane of
    // any width. If the bitmap cannot be loaded, nothing is painted.
    for (int x = 0; x < width; ++x) dc->BitBlt(x, 0, 1, height, &source, 0, 0, SRCCOPY);
    // GDI requires a bitmap to be out of a device context before it is deleted, so the previous
    // one is selected back before the locals are destroyed.
    source.SelectObject(old);
}

}  // namespace

BEGIN_MESSAGE_MAP(CMenuEditBaseDlg, CDialog)
    ON_WM_CREATE()
    ON_REGISTERED_MESSAGE(UWM_CHANGE_EDIT_ITEM, &CMenuEditBaseDlg::OnChangeEditItem)
    ON_REGISTERED_MESSAGE(UWM_CHANGE_ITEM_TEXT, &CMenuEditBaseDlg::OnChangeItemText)
    ON_REGISTERED_MESSAGE(UWM_ADD_ITEM_TO_MENU, &CMenuEditBaseDlg::OnAddItemToMenu)
    ON_REGISTERED_MESSAGE(UWM_DELETE_ITEM_FROM_MENU, &CMenuEditBaseDlg::OnDeleteItemFromMenu)
    ON_REGISTERED_MESSAGE(UWM_MOVIE_EDIT_CLOSE, &CMenuEditBaseDlg::OnMovieEditClose)
    ON_BN_CLICKED(IDC_MENU_EDIT_TV, &CMenuEditBaseDlg::OnBnClickedTv)
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CMenuEditBaseDlg::CMenuEditBaseDlg() : CDialog(IDD_MENU_EDIT_BASE_DLG, nullptr) {}

CMenuEditBaseDlg::~CMenuEditBaseDlg()
{
    // Destroying the window runs OnDestroy, which deletes the strip and clears the pointer. The
    // delete below then does nothing; it matters only for a strip that OnDestroy did not reach.
    if (m_hWnd) DestroyWindow();
    delete m_pStrip;
    delete m_pCanvas;
}

BOOL CMenuEditBaseDlg::Create(CWnd* owner)
{
    m_pOwner = owner;
    return CDialog::Create(IDD_MENU_EDIT_BASE_DLG, owner);
}

void CMenuEditBaseDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_MENU_EDIT_TV, m_btnTv);
}

int CMenuEditBaseDlg::OnCreate(LPCREATESTRUCT cs)
{
    if (CDialog::OnCreate(cs) == -1) return -1;
    // Made during WM_CREATE so that it exists when OnInitDialog moves it into place. Returning -1
    // stops the creation of the pane; the destructor still frees the canvas object.
    m_pCanvas = new CMenuEditCtrl;
    const RECT rect = {0, 0, 640, 480};
    if (!m_pCanvas->Create(rect, this)) return -1;
    return 0;
}

BOOL CMenuEditBaseDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_pCanvas->MoveWindow(&kCanvasRect);
    m_btnTv.SetToggleBitmaps(15070, 0, 15071, 0, 15065, 15067, 15701, 15071, 0, 15071, 0, 15066, 15068, 15701);
    m_btnTv.MoveWindow(294, 558, kTvWidth, 26);
    SetWindowText(L"EDITBASE");
    // A screen reader names the pane by what it is for, not by its window text.
    plat::gui::SetWindowAccessibleName(m_hWnd, L"メニュー編集");
    // The tip sees mouse messages only through RelayEvent in PreTranslateMessage. If it cannot be
    // created, the pane works without it.
    if (m_toolTip.Create(this)) {
        m_toolTip.AddTool(&m_btnTv, LoadText(IDS_MENU_EDIT_TIP_TV));
        m_toolTip.Activate(TRUE);
    }
    return TRUE;
}

// Both movie kinds lead to the chapter strip. A kind not listed gives KIND_NONE, which SetEditItem
// takes as a refusal.
int CMenuEditBaseDlg::StripKindOf(int objectKind)
{
    switch (objectKind) {
        case DVDITEM_COMMONMENU: return CEditControlBaseDlg::KIND_MENU;
        case DVDITEM_MUSICMENU: return CEditControlBaseDlg::KIND_MUSIC_MENU;
        case DVDITEM_MUSICENTRY: return CEditControlBaseDlg::KIND_MUSIC_ENTRY;
        case DVDITEM_MOVIE_SINGLE:
        case DVDITEM_MOVIE_CHAPTERS: return CEditControlBaseDlg::KIND_CHAPTER;
        default: return CEditControlBaseDlg::KIND_NONE;
    }
}

void CMenuEditBaseDlg::SetEditItem(CDVDItem* item, BOOL recalc)
{
    // Setting the current item again is a no-op; to force a reload, ClearEditItem has to come
    // first. A null item is refused below and leaves the current one in place.
    if (item && item == m_pCurrent) return;
    const int kind = item ? StripKindOf(item->GetKind()) : CEditControlBaseDlg::KIND_NONE;
    auto* page = dynamic_cast<CDVDMenu*>(item);
    if (kind == CEditControlBaseDlg::KIND_NONE || !page) return;

    CEditControlBaseDlg* old = nullptr;
    const int current = m_pStrip ? m_pStrip->GetDialogKind() : CEditControlBaseDlg::KIND_NONE;
    // A strip of the same kind is kept and only gets the new page, for example when going from one
    // chapter page to the next.
    if (current != kind) {
        CEditControlBaseDlg* strip = NewStrip(kind);
        if (kind == CEditControlBaseDlg::KIND_MUSIC_ENTRY) m_btnTv.MoveWindow(178, 542, kTvWidth, 26);
        else m_btnTv.MoveWindow(294, 558, kTvWidth, 26);
        // The strip learns its page before its window is created, so the page is already known
        // during its creation.
        strip->PrepareEditItem(page);
        strip->Create(this);
        strip->MoveWindow(CEditControlBaseDlg::kStripX, CEditControlBaseDlg::kStripY, CEditControlBaseDlg::kStripWidth,
                          CEditControlBaseDlg::kStripHeight);
        // The old strip stays alive until the new one is filled and shown, and is deleted only
        // then.
        old = m_pStrip;
        m_pStrip = strip;
        // The switch stays above the strip it may overlap, and the strip's painting is clipped
        // by it.
        strip->ModifyStyle(0, WS_CLIPSIBLINGS);
        ::SetWindowPos(m_btnTv.m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    }
    CDVDItemManager* manager = CDVDItemManager::GetInstance();
    // The switch follows the manager's state each time an item is set; without a manager it shows
    // as off.
    m_btnTv.SetToggle(manager && manager->IsSafeAreaShown());
    m_pCanvas->SetMenu(page);
    m_pStrip->SetEditItem(page, recalc);
    m_pStrip->ShowWindow(SW_SHOW);
    if (old) {
        if (old->m_hWnd) old->DestroyWindow();
        delete old;
    }
    // Set last: handlers that run during the calls above still see the previous item.
    m_pCurrent = item;
}

void CMenuEditBaseDlg::ClearEditItem()
{
    // The button is deselected while the page is still known. The strip itself is kept for the
    // next item, and a null m_pCurrent simply fails the cast.
    if (auto* page = dynamic_cast<CDVDMenu*>(m_pCurrent)) page->DeselectButton();
    if (m_pStrip) m_pStrip->ClearEditItem();
    m_pCurrent = nullptr;
}

void CMenuEditBaseDlg::ShowCanvas(BOOL show)
{
    if (show) {
        m_pCanvas->EnableWindow(TRUE);
        m_pCanvas->ShowWindow(SW_SHOW);
    } else {
        // Hiding also returns the canvas to its standard place, where the next show will find it,
        // and disabling it keeps input away.
        m_pCanvas->MoveWindow(&kCanvasRect);
        m_pCanvas->EnableWindow(FALSE);
        m_pCanvas->ShowWindow(SW_HIDE);
    }
}

void CMenuEditBaseDlg::SetChapterMenuLayout()
{
    // The test allows a call before the pane has a window.
    if (m_btnTv.m_hWnd) m_btnTv.ShowWindow(SW_HIDE);
}

void CMenuEditBaseDlg::SelectChapter(int index)
{
    if (m_pStrip) m_pStrip->SelectChapter(index);
}

void CMenuEditBaseDlg::DeleteSelectedItem()
{
    if (m_pStrip) m_pStrip->DeleteSelectedItem();
}

void CMenuEditBaseDlg::StopBGM()
{
    if (m_pStrip) m_pStrip->StopBGM();
}

void CMenuEditBaseDlg::RefreshList()
{
    if (m_pStrip) m_pStrip->RefreshList();
}

LRESULT CMenuEditBaseDlg::Forward(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Answers 0 when there is no owner or its window is gone.
    return m_pOwner && m_pOwner->m_hWnd ? m_pOwner->SendMessage(message, wParam, lParam) : 0;
}

LRESULT CMenuEditBaseDlg::OnChangeEditItem(WPARAM now, LPARAM before)
{
    // The strip's music settings are applied before the owner hears of the change, because the
    // owner may respond by setting another item and so replacing the strip. For the same reason
    // m_pStrip is tested again after Forward.
    if (m_pStrip) m_pStrip->ApplyBGMSettings();
    const LRESULT result = Forward(UWM_CHANGE_EDIT_ITEM, now, before);
    auto* item = reinterpret_cast<CDVDItem*>(now);
    if (item && item->GetKind() == DVDITEM_MUSICENTRY && m_pStrip) m_pStrip->SyncListSelection();
    return result;
}

LRESULT CMenuEditBaseDlg::OnChangeItemText(WPARAM object, LPARAM text)
{
    auto* item = reinterpret_cast<CDVDItem*>(object);
    auto* button = dynamic_cast<CDVDButton*>(item);
    // A music entry's title is copied into the strip's list only while a music entry page is being
    // edited. For a chapter, the page is found through the object's parent and gives the position
    // of the name in the strip.
    if (item && m_pCurrent && item->GetKind() == DVDITEM_MUSICENTRY && m_pCurrent->GetKind() == DVDITEM_MUSICENTRY) {
        if (auto* strip = dynamic_cast<CMusicEntryEditCtrlDlg*>(m_pStrip))
            strip->SetEntryTitle(button->GetIndex(), reinterpret_cast<LPCWSTR>(text));
    } else if (item && item->GetKind() == DVDITEM_CHAPTER) {
        auto* strip = dynamic_cast<CChapterMenuEditCtrlDlg*>(m_pStrip);
        auto* page = dynamic_cast<CDVDChapterMenu*>(item->GetParent());
        if (strip && page) strip->SetChapterName(page->GetChapterIndex(button), reinterpret_cast<LPCWSTR>(text));
    }
    // The marks, the repaint and the forwarding below apply to objects of other kinds too, for
    // which the strip needs no update.
    if (auto* current = dynamic_cast<CDVDButton*>(m_pCurrent)) current->SetModified(TRUE);
    if (CDVDItemManager* manager = CDVDItemManager::GetInstance()) manager->SetModified(TRUE);
    m_pCanvas->Invalidate(FALSE);
    return Forward(UWM_CHANGE_ITEM_TEXT, object, text);
}

LRESULT CMenuEditBaseDlg::OnAddItemToMenu(WPARAM pageParam, LPARAM object)
{
    if (auto* current = dynamic_cast<CDVDButton*>(m_pCurrent)) current->SetModified(TRUE);
    if (CDVDItemManager* manager = CDVDItemManager::GetInstance()) manager->SetModified(TRUE);
    auto* added = reinterpret_cast<CDVDButton*>(object);
    // The object's parent tells where it really went, which may differ from the page being shown.
    auto* page = added ? dynamic_cast<CDVDMenu*>(added->GetParent()) : nullptr;
    if (page && page != m_pCurrent) {
        // The page was full: the object went onto a new page or the last one.
        ShowMessageDlgId(page->GetButton(0) == added ? IDS_MENU_EDIT_NEW_PAGE : IDS_MENU_EDIT_LAST_PAGE, 0);
        // If the object is button 0 of its page, that page was begun for it; any other position
        // means it joined the last page. Either way that page is shown before the owner gets the
        // message.
        SetEditItem(page, FALSE);
    }
    return Forward(UWM_ADD_ITEM_TO_MENU, pageParam, object);
}

LRESULT CMenuEditBaseDlg::OnDeleteItemFromMenu(WPARAM pageParam, LPARAM object)
{
    auto* page = reinterpret_cast<CDVDMenu*>(pageParam);
    // The previous page and the button count are read before the message is forwarded, since the
    // deletion changes them and the page is not consulted afterwards.
    CDVDMenu* previous = page ? page->GetPrevPage() : nullptr;
    const int count = page ? page->GetButtonCount() : 0;
    Forward(UWM_DELETE_ITEM_FROM_MENU, pageParam, object);
    // A count of 1 beforehand means the page lost its only button, so the previous page is shown
    // instead. The first page has no previous one and stays.
    if (count == 1 && previous) {
        ClearEditItem();
        SetEditItem(previous, FALSE);
    }
    return 0;
}

LRESULT CMenuEditBaseDlg::OnMovieEditClose(WPARAM, LPARAM)
{
    if (CWnd* parent = GetParent()) parent->SendMessage(UWM_MOVIE_EDIT_CLOSE, 0, 0);
    return 0;
}

void CMenuEditBaseDlg::OnBnClickedTv()
{
    if (CWnd* parent = GetParent()) parent->SendMessage(UWM_SWITCH_TV_SAFE_AREA, 0, 0);
    // SendMessage has returned by now, so the canvas repaints after the parent has handled the
    // switch.
    m_pCanvas->Invalidate(FALSE);
}

BOOL CMenuEditBaseDlg::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg->message == WM_KEYDOWN) {
        const bool onCanvas = m_pCanvas && m_pCanvas->m_hWnd && pMsg->hwnd == m_pCanvas->m_hWnd;
        // The canvas's in-place edit box keeps its Delete key for the text it edits.
        const bool inCanvasEdit = m_pCanvas && m_pCanvas->m_hWnd && pMsg->hwnd && !onCanvas &&
                                  ::IsChild(m_pCanvas->m_hWnd, pMsg->hwnd);
        // Escape stops here, before the dialog manager can turn it into Cancel.
        if (pMsg->wParam == VK_ESCAPE) return TRUE;
        if (pMsg->wParam == VK_SPACE && !onCanvas) return TRUE;
        // On the canvas (whose own window has no use for the key) as anywhere else in the view,
        // Delete deletes the selected button after the strip's question.
        if (pMsg->wParam == VK_DELETE && !inCanvasEdit) {
            DeleteSelectedItem();
            return TRUE;
        }
    }
    if (m_toolTip.m_hWnd) m_toolTip.RelayEvent(pMsg);
    return CDialog::PreTranslateMessage(pMsg);
}

void CMenuEditBaseDlg::OnLButtonDown(UINT flags, CPoint point)
{
    // The number of parents to climb to reach the window that is to move; a movie with chapters is
    // edited one level deeper. If the parents run out, target becomes null and nothing is dragged.
    const int levels = m_pCurrent && m_pCurrent->GetKind() == DVDITEM_MOVIE_CHAPTERS ? 3 : 2;
    CWnd* target = this;
    for (int i = 0; i < levels && target; ++i) target = target->GetParent();
    if (target && target->m_hWnd) {
        CPoint screen = point;
        ClientToScreen(&screen);
        // Passes the click off as one on the title bar, so dragging the pane's background moves
        // that window. The message expects screen coordinates, hence the converted copy. Posting
        // it lets this handler finish before the move begins.
        target->PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(screen.x, screen.y));
    }
    CDialog::OnLButtonDown(flags, point);
}

BOOL CMenuEditBaseDlg::OnEraseBkgnd(CDC* pDC)
{
    CRect client;
    GetClientRect(&client);
    TileColumns(pDC, 15750, client.Width(), 695);
    // Painted after the taller background, because it covers that background's top 40 rows.
    TileColumns(pDC, 15756, client.Width(), 40);
    const RECT frame = {19, 43, 690, 538};
    CMenwrDrawTools tools;
    tools.DrawVideoFrame(pDC, &frame);
    return TRUE;
}

void CMenuEditBaseDlg::OnDestroy()
{
    if (m_pStrip) {
        if (m_pStrip->m_hWnd) m_pStrip->DestroyWindow();
        delete m_pStrip;
        // Cleared so that the destructor and the calls that test m_pStrip do not touch the deleted
        // strip.
        m_pStrip = nullptr;
    }
    CDialog::OnDestroy();
}

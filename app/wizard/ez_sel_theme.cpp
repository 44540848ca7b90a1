#include "app/wizard/ez_sel_theme.h"

#include "app/base/registered_messages.h"
#include "app/model/button.h"
#include "app/model/dvd_menu.h"
#include "app/model/template.h"
#include "app/model/template_manager.h"
#include "app/model/template_pictures.h"
#include "app/model/titles.h"
#include "app/resources/wizard_ids.h"
#include "app/ui/ez_display_wnd.h"
#include "platform/gui/user/accessible.h"

namespace {

const wchar_t kPageTitle[] = L"テンプレート選択";
const wchar_t kPageGuide[] = L"右のリストからテンプレートを選択してください。\nDVDプレーヤーにセットした際のタイトル画面になります。";

void SetWait(BOOL on)
{
    if (CWinApp* app = AfxGetApp()) app->DoWaitCursor(on ? 1 : -1);
}

}  // namespace

BEGIN_MESSAGE_MAP(CEZWizardSelTheme, CEZWizardSheet)
    ON_WM_CREATE()
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_NOTIFY(LVN_ITEMCHANGED, IDC_EZ_TEMPLATE_LIST, &CEZWizardSelTheme::OnItemChanged)
END_MESSAGE_MAP()

CEZWizardSelTheme::CEZWizardSelTheme() : CEZWizardSheet(IDD_EZ_SEL_THEME, nullptr)
{
    m_strTitle = kPageTitle;
    m_strGuide = kPageGuide;
}

CEZWizardSelTheme::~CEZWizardSelTheme()
{
    if (m_pPreview) {
        if (m_pPreview->m_hWnd) m_pPreview->DestroyWindow();
        delete m_pPreview;
        m_pPreview = nullptr;
    }
    if (m_hWnd) DestroyWindow();
    m_pTemplateImages.reset();
    m_pRootTemplate.reset();
}

BOOL CEZWizardSelTheme::CreatePage(CEZWizardBaseDlg* frame)
{
    m_pFrame = frame;
    return CDialog::Create(IDD_EZ_SEL_THEME, frame);
}

void CEZWizardSelTheme::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_EZ_TEMPLATE_LIST, m_templateList);
}

int CEZWizardSelTheme::OnCreate(LPCREATESTRUCT create)
{
    if (CDialog::OnCreate(create) == -1) return -1;
    m_pPreview = new CEZDisplayWnd;
    m_pPreview->m_bPreviewsAllowed = TRUE;
    if (!m_pPreview->Create(kPreviewRect, this)) return -1;
    m_pPreview->ShowWindow(SW_SHOW);
    return 0;
}

BOOL CEZWizardSelTheme::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_pItemManager = CDVDItemManager::GetInstance();
    if (m_pPreview && m_pPreview->m_hWnd)
        m_pPreview->MoveWindow(kPreviewRect.left, kPreviewRect.top, kPreviewRect.right - kPreviewRect.left,
                               kPreviewRect.bottom - kPreviewRect.top);
    m_templateList.MoveWindow(kListRect.left, kListRect.top, kListRect.right - kListRect.left,
                              kListRect.bottom - kListRect.top);
    plat::gui::SetWindowAccessibleName(m_templateList.m_hWnd, L"テンプレート");
    Invalidate();
    return TRUE;
}

CRootTemplate* CEZWizardSelTheme::GetRootTemplate()
{
    if (!m_pRootTemplate) LoadTemplates();
    return m_pRootTemplate.get();
}

void CEZWizardSelTheme::SelectTemplateKind(int kind)
{
    if (!m_pRootTemplate) LoadTemplates();
    m_pTemplates = m_pRootTemplate->SelectKind(kind);
}

int CEZWizardSelTheme::LoadTemplates()
{
    if (!m_pRootTemplate) {
        m_pRootTemplate = std::make_unique<CRootTemplate>(CEZWizardBaseDlg::ModelOwner());
        m_pRootTemplate->LoadTemplates();
    }
    m_pTemplates = m_pRootTemplate->SelectKind(m_nMusicKind ? TEMPLATE_KIND_MUSICENTRY : TEMPLATE_KIND_MENU);

    // One image per template, a blank one where "IconMiddle.bmp" does not load, so entry i
    // always shows image i.
    if (!m_pTemplateImages) {
        m_pTemplateImages = std::make_unique<CImageList>();
        m_pTemplateImages->Create(TEMPLATE_ICON_WIDTH, TEMPLATE_ICON_HEIGHT, ILC_COLOR24, 0, 1);
    }
    int selected = 0;
    if (m_templateList.m_hWnd) {
        m_templateList.DeleteAllItems();
        LOGFONTW font{};
        if (CFont* dialogFont = GetFont()) dialogFont->GetLogFont(&font);
        m_nIconSpacingExtra = 2 * (font.lfHeight < 0 ? -font.lfHeight : font.lfHeight) + 12;
        if (!m_bColumnMade) m_bColumnMade = m_templateList.InsertColumn(0, L"") >= 0;
        BuildTemplateImageList(m_pTemplateImages->GetSafeHandle(), m_pTemplates);
        m_templateList.SetImageList(m_pTemplateImages.get(), LVSIL_NORMAL);
        m_templateList.SendMessage(LVM_SETICONSPACING, 0, MAKELPARAM(112, 75 + m_nIconSpacingExtra));
        m_templateList.ModifyStyle(LVS_TYPEMASK, LVS_ICON);
        m_templateList.SendMessage(WM_SETREDRAW, FALSE, 0);
        const int count = m_pTemplates ? m_pTemplates->GetCount() : 0;
        for (int i = 0; i < count; ++i) {
            CTemplate* tmpl = m_pTemplates->GetAt(i);
            m_templateList.InsertItem(i, tmpl->GetName().c_str(), i);
            m_templateList.SetItemData(i, reinterpret_cast<DWORD_PTR>(tmpl));
        }
        m_templateList.SendMessage(WM_SETREDRAW, TRUE, 0);
        m_templateList.SetFocus();
        if (count > 0) m_templateList.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }
    m_pRootTemplate->SelectPattern(PatternToSelect());
    if (CTemplate* first = m_pTemplates ? m_pTemplates->GetAt(0) : nullptr) selected = first->m_nIndex;
    m_pRootTemplate->m_nCurTemplateIndex = selected;
    return selected;
}

int CEZWizardSelTheme::FindEntry(int index) const
{
    if (!m_templateList.m_hWnd) return -1;
    for (int i = 0; i < m_templateList.GetItemCount(); ++i) {
        auto* tmpl = reinterpret_cast<CTemplate*>(m_templateList.GetItemData(i));
        if (tmpl && tmpl->m_nIndex == index) return i;
    }
    return -1;
}

void CEZWizardSelTheme::SelectEntry(int position)
{
    if (!m_templateList.m_hWnd || position < 0 || position >= m_templateList.GetItemCount()) return;
    m_templateList.SetItemState(position, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    m_templateList.EnsureVisible(position, FALSE);
    m_templateList.SetFocus();
}

void CEZWizardSelTheme::UpdatePreview()
{
    if (!m_pPreview || !m_pItemManager) return;
    SetWait(TRUE);
    m_pPreview->SetDisplayObject(m_pItemManager->GetFirstMenu(), m_pItemManager->GetTitleRoot(),
                                 m_pItemManager->GetContinuousPlayMode());
    SetWait(FALSE);
}

UINT CEZWizardSelTheme::ChangeMessage() const { return UWM_ROOT_TEMPLATE_CHANGED; }

void CEZWizardSelTheme::NotifyTemplateChanged()
{
    if (!m_bActive) return;
    if (CWnd* parent = GetParent()) parent->SendMessage(ChangeMessage(), 0, 0);
}

BOOL CEZWizardSelTheme::ShowPage(int direction)
{
    const int keep = m_nSelectedIndex;
    LoadTemplates();
    m_bActive = 1;
    m_nSelectedIndex = keep;
    // The template chosen on an earlier visit is chosen again (the first one before any).
    if (m_nSelectedIndex >= 0 && FindEntry(m_nSelectedIndex) >= 0) m_pRootTemplate->m_nCurTemplateIndex = m_nSelectedIndex;
    NotifyTemplateChanged();
    CEZWizardSheet::ShowPage(direction);
    UpdatePreview();
    const int position = m_nSelectedIndex < 0 ? 0 : FindEntry(m_nSelectedIndex);
    SelectEntry(position < 0 ? 0 : position);
    return TRUE;
}

void CEZWizardSelTheme::MarkFrameFlags()
{
    if (m_pFrame) m_pFrame->m_bTemplateChanged = 1;
}

BOOL CEZWizardSelTheme::HidePage(int direction)
{
    if (m_pItemManager) m_pItemManager->ResetReturnTargets();
    CEZWizardSheet::HidePage(direction);
    m_bActive = 0;
    if (m_pPreview) m_pPreview->StopPreview();
    if (m_pFrame) m_pFrame->ApplyRootTheme();
    MarkFrameFlags();
    return TRUE;
}

void CEZWizardSelTheme::OnItemChanged(NMHDR* header, LRESULT* result)
{
    *result = 0;
    const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
    if (!(change->uChanged & LVIF_STATE)) return;
    // Only an entry that becomes selected is a choice; the deselection of the one before and
    // focus changes are not, so one click tells the frame once.
    if ((change->uOldState & LVIS_SELECTED) || !(change->uNewState & LVIS_SELECTED)) return;
    auto* tmpl = reinterpret_cast<CTemplate*>(m_templateList.GetItemData(change->iItem));
    if (!tmpl || !m_pRootTemplate) return;
    m_pRootTemplate->m_nCurTemplateIndex = tmpl->m_nIndex;
    if (m_bActive) m_nSelectedIndex = tmpl->m_nIndex;
    if (m_pPreview && m_pPreview->m_hWnd) m_pPreview->Invalidate();
    NotifyTemplateChanged();
}

void CEZWizardSelTheme::OnPaint()
{
    // The content is drawn by the background (erased as the paint begins); nothing more.
    CPaintDC dc(this);
}

void CEZWizardSelTheme::DrawPage(CDC* dc)
{
    if (!dc) return;
    // A two-tone frame round the preview.
    CRect outer(28, 103, 386, 357);
    dc->FillSolidRect(outer, RGB(0x5A, 0x5A, 0x78));
    outer.DeflateRect(3, 3);
    dc->FillSolidRect(outer, RGB(0xE8, 0xE8, 0xF0));
    outer.DeflateRect(1, 1);
    dc->FillSolidRect(outer, RGB(0, 0, 0));
    CBitmap picture;
    CDC parts;
    if (picture.LoadBitmap(IDB_EZ_TITLE_PICTURE) && parts.CreateCompatibleDC(dc)) {
        CBitmap* old = parts.SelectObject(&picture);
        dc->BitBlt(43, 420, 255, 48, &parts, 0, 0, SRCCOPY);
        parts.SelectObject(old);
    }
}

BOOL CEZWizardSelTheme::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg->message == WM_KEYDOWN && (pMsg->wParam == VK_RETURN || pMsg->wParam == VK_ESCAPE || pMsg->wParam == VK_SPACE))
        return TRUE;
    return CEZWizardSheet::PreTranslateMessage(pMsg);
}

// ---- CEZWizardMusicTheme ---------------------------------------------------------------------

CEZWizardMusicTheme::CEZWizardMusicTheme() { m_nMusicKind = 1; }

CEZWizardMusicTheme::~CEZWizardMusicTheme() = default;

UINT CEZWizardMusicTheme::ChangeMessage() const { return UWM_MUSIC_TEMPLATE_CHANGED; }

void CEZWizardMusicTheme::MarkFrameFlags()
{
    if (m_pFrame) m_pFrame->m_bModeStarted = 1;
}

CDVDMenu* CEZWizardMusicTheme::FindMusicMenu() const
{
    CDVDCommonMenu* root = m_pItemManager ? m_pItemManager->GetTitleRoot() : nullptr;
    if (!root) return nullptr;
    for (CDVDMenu* page = root->GetFirstPageOfChain(); page; page = page->GetNextPage())
        for (int i = 0; i < page->GetButtonCount(); ++i) {
            CDVDButton* button = page->GetButton(i);
            if (button && button->GetKind() == DVDITEM_MUSICMENU) return dynamic_cast<CDVDMenu*>(button);
        }
    return nullptr;
}

BOOL CEZWizardMusicTheme::ShowPage(int direction)
{
    m_pMusicMenu = FindMusicMenu();
    if (!m_pMusicMenu) return FALSE;
    return CEZWizardSelTheme::ShowPage(direction);
}

void CEZWizardMusicTheme::UpdatePreview()
{
    if (!m_pPreview || !m_pItemManager) return;
    SetWait(TRUE);
    m_pPreview->SetDisplayObject(m_pItemManager->GetFirstMenu(), m_pMusicMenu, m_pItemManager->GetContinuousPlayMode());
    SetWait(FALSE);
}

// The main window stand-in's message map and the plain test pages, shared by the wizard's test
// programs.
#include "app/wizard/tests/wizard_test_support.h"

#include "app/wizard/tests/standin_pages.h"
#include "app/base/registered_messages.h"
#include "app/model/template_manager.h"
#include "app/resources/wizard_ids.h"

// Supplies the title, window creation, entry step and drawing of the plain pages. A page takes its
// title from its role when constructed and keeps the frame given to CreatePage. The theme pages
// build their template root on first use, and choosing, kind switching and drawing all go through
// that one object. Choices reach the frame through its m_bTemplateChanged flag and a message; the
// writing role clears the flag on entry.
BEGIN_MESSAGE_MAP(wiztest::CMainStandIn, CDialog)
    ON_REGISTERED_MESSAGE(UWM_BACK_TO_WIZARD_MAIN, &wiztest::CMainStandIn::OnBackToMain)
    ON_REGISTERED_MESSAGE(UWM_DVD_EDIT_MODE, &wiztest::CMainStandIn::OnEditMode)
END_MESSAGE_MAP()

namespace {

// An id that fails to load gives an empty string.
CString LoadPageText(UINT id)
{
    CString text;
    if (!text.LoadString(id)) text.Empty();
    return text;
}

UINT TitleOfRole(int role)
{
    switch (role) {
        case EZPAGE_THEME: return IDS_EZ_STEP_TEMPLATE;
        case EZPAGE_MUSIC_THEME: return IDS_EZ_STEP_MUSIC_TEMPLATE;
        case EZPAGE_WRITING: return IDS_EZW_TITLE;
        default: return IDS_EZ_STEP_CONTENT;
    }
}

}  // namespace

BEGIN_MESSAGE_MAP(CEZStandInPage, CEZWizardSheet)
    ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CEZStandInPage::CEZStandInPage(int role) : CEZWizardSheet(IDD_EZ_STANDIN_PAGE, nullptr), m_nRole(role)
{
    m_strTitle = LoadPageText(TitleOfRole(role));
    // Line breaks are dropped without a space, so a title split over two lines becomes one.
    m_strTitle.Replace(L"\n", L"");
}

CEZStandInPage::~CEZStandInPage()
{
    // A derived page's members are already gone here, so messages sent during destruction reach
    // only this class's overrides.
    if (m_hWnd) DestroyWindow();
}

BOOL CEZStandInPage::CreatePage(CEZWizardBaseDlg* frame)
{
    // Set before Create, so handlers that run during creation already find the frame.
    m_pFrame = frame;
    return CDialog::Create(IDD_EZ_STANDIN_PAGE, frame);
}

BOOL CEZStandInPage::CanEnterPage()
{
    // The last page re-themes the whole project on entry, as the writing page does.
    if (m_nRole == EZPAGE_WRITING && m_pFrame) {
        m_pFrame->ApplyRootTheme();
        // Cleared only after the theme is applied, since the pending choice is then used up.
        m_pFrame->m_bTemplateChanged = 0;
    }
    return TRUE;
}

void CEZStandInPage::DrawPage(CDC*) {}

// ---- CEZStandInThemePage -------------------------------------------------------------------

CEZStandInThemePage::CEZStandInThemePage(BOOL menuTemplates)
    : CEZStandInPage(menuTemplates ? EZPAGE_THEME : EZPAGE_MUSIC_THEME), m_bMenu(menuTemplates)
{
}

CEZStandInThemePage::~CEZStandInThemePage() = default;

CRootTemplate* CEZStandInThemePage::GetRootTemplate()
{
    // Kind and index get their defaults only once, so a later ChooseTemplate(1) survives further
    // calls. The page keeps ownership of the returned object.
    if (!m_root) {
        m_root = std::make_unique<CRootTemplate>(CEZWizardBaseDlg::ModelOwner());
        m_root->LoadTemplates();
        m_root->SelectKind(m_bMenu ? TEMPLATE_KIND_MENU : TEMPLATE_KIND_MUSICMENU);
        m_root->m_nCurTemplateIndex = 0;
    }
    return m_root.get();
}

void CEZStandInThemePage::SelectTemplateKind(int kind)
{
    GetRootTemplate()->SelectKind(kind);
}

void CEZStandInThemePage::ChooseTemplate(int index)
{
    GetRootTemplate()->m_nCurTemplateIndex = index;
    if (m_pFrame) {
        // SendMessage runs the frame's handler before returning, so the index and this flag must
        // be set first.
        m_pFrame->m_bTemplateChanged = 1;
        if (m_pFrame->m_hWnd)
            m_pFrame->SendMessage(m_bMenu ? UWM_ROOT_TEMPLATE_CHANGED : UWM_MUSIC_TEMPLATE_CHANGED, 0, 0);
    }
    if (m_hWnd) Invalidate();
}

BOOL CEZStandInThemePage::HidePage(int direction)
{
    // The music template page records that the mode has come this far.
    if (!m_bMenu && m_pFrame) m_pFrame->m_bModeStarted = 1;
    return CEZStandInPage::HidePage(direction);
}

void CEZStandInThemePage::DrawPage(CDC* dc)
{
    CString name;
    GetRootTemplate()->GetTemplateName(name);
    // The caller's background mode is put back after the text is drawn.
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    dc->TextOut(60, 120, name);
    dc->SetBkMode(oldMode);
}

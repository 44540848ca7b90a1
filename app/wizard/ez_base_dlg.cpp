/*
 * Runs the frame window that hosts the easy wizards: it builds the pages of one chosen mode, moves
 * between them and ties them to the shared project. OnInitDialog attaches the project and dresses
 * the controls, then one of the Start methods hands an ordered list of page roles to StartMode.
 * Each page made is kept twice, by role in m_pRole, which owns it, and in sequence in m_pages,
 * which drives Next and Back. UpdateNavigation turns the current index into button and step panel
 * state, so it follows each move. The project is a program-wide instance that may be replaced
 * elsewhere, so its pointer is compared with the live instance before the project is queried or
 * destroyed. OnDestroy frees the pages, the settings dialog and the step panel, but leaves the
 * project alive.
 */
#include "app/wizard/ez_base_dlg.h"
#include "app/wizard/ez_dvcap_settings.h"
#include "app/wizard/ez_dvcap_page.h"

#include "app/base/multi_util.h"
#include "app/base/registered_messages.h"
#include "app/dialogs/message_dlg.h"
#include "app/dialogs/progress_dlg.h"
#include "app/dialogs/users_guide.h"
#include "app/frame/sys_settings.h"
#include "app/model/titles.h"
#include "app/resources/wizard_ids.h"
#include "app/ui/skin_sheet.h"
#include "app/wizard/ez_flow_ctrl.h"
#include "app/wizard/ez_movie_page.h"
#include "app/wizard/ez_music_page.h"
#include "app/wizard/ez_picture_page.h"
#include "app/wizard/ez_sel_theme.h"
#include "app/wizard/ez_title_dlg.h"
#include "app/wizard/ez_writing.h"
#include "platform/gui/shell/shellapi.h"

namespace {

// A missing string resource gives an empty text instead of an error, so callers can pass the
// result straight on.
CString LoadText(UINT id)
{
    CString text;
    if (!text.LoadString(id)) text.Empty();
    return text;
}

// The project's owner while the wizard builds it: messages in the program's message box. It
// lives as long as the program, so the project may outlive the frame (it goes on into the
// editor).
class CWizardModelOwner : public IModelOwner {
public:
    int ShowMessage(const CString& text, UINT type, ModelMessageBox) override { return ShowMessageDlg(text, type); }
};

// The project settings the program keeps in its settings store.
CProjectSettings ProjectSettingsFromSystem()
{
    CProjectSettings settings;
    // Without a settings object the function returns the defaults of CProjectSettings.
    if (CSysSettings* system = CSysSettings::GetInstance()) {
        settings.tvStandard = system->m_tvStandard;
        settings.languageType = system->GetLanguageType();
        settings.secretKeys = system->m_strSecretKeys;
        settings.workFolder = system->GetWorkFolder();
        settings.authorWorkFolder = system->GetAuthorWorkFolder(FALSE);
    }
    return settings;
}

CString ProgramFolder()
{
    // A null module means the running executable. The later of the last backslash and last slash
    // ends the folder: for C:\App\x.exe that is index 6, giving C:\App without a trailing
    // backslash. With neither separator, or when the call fails, the result is empty.
    WCHAR path[MAX_PATH] = {};
    if (!::GetModuleFileNameW(nullptr, path, MAX_PATH)) return CString();
    CString folder(path);
    const int slash = std::max(folder.ReverseFind(L'\\'), folder.ReverseFind(L'/'));
    return slash < 0 ? CString() : folder.Left(slash);
}

// MFC counts these calls: 1 raises the wait cursor and -1 lowers it, so each raise needs its
// matching lower.
void RaiseWaitCursor(int code)
{
    if (CWinApp* app = AfxGetApp()) app->DoWaitCursor(code);
}

}  // namespace

// Shared by all frames of the program. Null means that StartMode falls back to DefaultPageMaker.
CEZWizardBaseDlg::PageMaker CEZWizardBaseDlg::s_pageMaker = nullptr;
CEZWizardBaseDlg::SaveAsChooser CEZWizardBaseDlg::s_saveAsChooser = nullptr;

// Returns the former maker so that the caller can put it back later. StartMode reads the value
// when it runs, so a change does not touch pages already built.
CEZWizardBaseDlg::PageMaker CEZWizardBaseDlg::SetPageMaker(PageMaker maker)
{
    PageMaker previous = s_pageMaker;
    s_pageMaker = maker;
    return previous;
}

// Pages come from new and pass to the frame, which deletes them in OnDestroy. A replacement maker
// must keep to the same ownership, and may likewise return null to leave a role out.
CEZWizardSheet* CEZWizardBaseDlg::DefaultPageMaker(int role)
{
    switch (role) {
        case EZPAGE_TITLE: return new CEZWizardTitleDlg;
        case EZPAGE_PIC_TITLE: return new CEZWizardPicTitleDlg;
        case EZPAGE_MOVIE: return new CEZWizardMovie;
        case EZPAGE_DVCAP: return new CEZWizardDVCap;
        case EZPAGE_PICTURE: return new CEZWizardPicture;
        case EZPAGE_MUSIC: return new CEZWizardMusic;
        case EZPAGE_THEME: return new CEZWizardSelTheme;
        case EZPAGE_MUSIC_THEME: return new CEZWizardMusicTheme;
        case EZPAGE_WRITING: return new CEZWizardWriting;
        default: return nullptr;  // no page of that role: the frame leaves the role out
    }
}

CEZWizardBaseDlg::SaveAsChooser CEZWizardBaseDlg::SetSaveAsChooser(SaveAsChooser chooser)
{
    SaveAsChooser previous = s_saveAsChooser;
    s_saveAsChooser = chooser;
    return previous;
}

IModelOwner* CEZWizardBaseDlg::ModelOwner()
{
    // Built on the first call and then shared by every caller, so the pointer stays valid after
    // any frame is gone.
    static CWizardModelOwner owner;
    return &owner;
}

BEGIN_MESSAGE_MAP(CEZWizardBaseDlg, CDialog)
    ON_BN_CLICKED(IDC_EZ_NEXT, &CEZWizardBaseDlg::OnNext)
    ON_BN_CLICKED(IDC_EZ_BACK, &CEZWizardBaseDlg::OnBack)
    ON_WM_DESTROY()
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_BN_CLICKED(IDC_EZ_HELP, &CEZWizardBaseDlg::ShowWizardHelp)
    ON_BN_CLICKED(IDC_EZ_SETTINGS, &CEZWizardBaseDlg::OnSettings)
    ON_BN_CLICKED(IDC_EZ_PROJECT, &CEZWizardBaseDlg::OnProjectMenu)
    ON_COMMAND(ID_EZ_SAVE, &CEZWizardBaseDlg::OnSaveProject)
    ON_COMMAND(ID_EZ_SAVE_AS, &CEZWizardBaseDlg::OnSaveProjectAs)
    ON_REGISTERED_MESSAGE(UWM_ROOT_TITLE_CHANGED, &CEZWizardBaseDlg::OnRootTitleChanged)
    ON_REGISTERED_MESSAGE(UWM_UPDATE_EZSLIDE_MODE, &CEZWizardBaseDlg::OnUpdateSlideMode)
    ON_REGISTERED_MESSAGE(UWM_ROOT_TEMPLATE_CHANGED, &CEZWizardBaseDlg::OnRootTemplateChanged)
    ON_REGISTERED_MESSAGE(UWM_MUSIC_TEMPLATE_CHANGED, &CEZWizardBaseDlg::OnMusicTemplateChanged)
    ON_REGISTERED_MESSAGE(UWM_EZWIZARD_NEXT_PAGE, &CEZWizardBaseDlg::OnNextPageRequest)
    ON_MESSAGE(WM_DEVICECHANGE, &CEZWizardBaseDlg::OnDeviceChange)
END_MESSAGE_MAP()

CEZWizardBaseDlg::CEZWizardBaseDlg() : CDialog(IDD_EZ_WIZARD_BASE, nullptr) {}

CEZWizardBaseDlg::~CEZWizardBaseDlg()
{
    // The window has to go while this class's message map is still in force. In the base
    // destructor WM_DESTROY would no longer reach OnDestroy, and the pages and step panel would
    // not be freed.
    if (m_hWnd) DestroyWindow();
}

BOOL CEZWizardBaseDlg::CreateWizard(CWnd* mainWindow)
{
    // Stored before Create because Create runs OnInitDialog before it returns.
    m_pMainWnd = mainWindow;
    return CDialog::Create(IDD_EZ_WIZARD_BASE, mainWindow);
}

void CEZWizardBaseDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_EZ_PROJECT, m_btnProject);
    DDX_Control(pDX, IDC_EZ_HELP, m_btnHelp);
    DDX_Control(pDX, IDC_EZ_SETTINGS, m_btnSettings);
    DDX_Control(pDX, IDC_EZ_BACK, m_btnBack);
    DDX_Control(pDX, IDC_EZ_NEXT, m_btnNext);
}

BOOL CEZWizardBaseDlg::OnInitDialog()
{
    // The base call runs DoDataExchange, which binds the button members to their windows.
    // InitControls needs those windows, so it must come after.
    CDialog::OnInitDialog();
    AttachProject();
    InitControls();
    m_pages.m_pOwner = this;
    return TRUE;
}

void CEZWizardBaseDlg::AttachProject()
{
    m_pManager = CDVDItemManager::GetInstance();
    // The settings are passed only when a project has to be created; one that already exists is
    // taken over without them. The result may still be null, which is why later uses of m_pManager
    // test it.
    if (!m_pManager) m_pManager = CDVDItemManager::GetInstance(ModelOwner(), ProjectSettingsFromSystem());
    m_pRootMenu = m_pManager ? m_pManager->GetTitleRoot() : nullptr;
    if (!m_pManager) return;
    m_pManager->RecalcTotalSize();
    m_pManager->SetModified(TRUE);
}

void CEZWizardBaseDlg::InitControls()
{
    // The Project menu.
    m_menuProject.CreatePopupMenu();
    m_menuProject.AppendMenu(MF_STRING, ID_EZ_SAVE, LoadText(IDS_EZ_SAVE));
    m_menuProject.AppendMenu(MF_SEPARATOR, 0, static_cast<LPCWSTR>(nullptr));
    m_menuProject.AppendMenu(MF_STRING, ID_EZ_SAVE_AS, LoadText(IDS_EZ_SAVE_AS));

    // The step panel.
    m_pFlowCtrl = new CEZWizardFlowCtrlDlg;
    m_pFlowCtrl->CreatePanel(this, this);
    m_pFlowCtrl->MoveWindow(kPanelRect.left, kPanelRect.top, kPanelRect.right - kPanelRect.left,
                            kPanelRect.bottom - kPanelRect.top);

    // Captions, skins and places of the five buttons.
    m_fontCaption.CreateFont(14, 0, 0, 0, FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET, OUT_TT_ONLY_PRECIS, CLIP_DEFAULT_PRECIS,
                             PROOF_QUALITY, FF_SWISS, LoadText(IDS_EZ_FONT_FACE));
    // These captions must be set before the loop below, which reads each button's window text back
    // as the caption to draw. The other three buttons go through it with the text they already
    // have.
    m_btnNext.SetWindowText(LoadText(IDS_EZ_NEXT));
    m_btnBack.SetWindowText(LoadText(IDS_EZ_BACK));
    struct Skin {
        CBmpMaskTextButton* button;
        // `first` is the sheet index of the normal image, followed by disabled, hover and pushed.
        // For Next, 27 is normal, 28 disabled, 29 hover and 30 pushed. Mask 22 serves Back and
        // Next, mask 9 the three buttons on the left.
        UINT first, mask;
        int x, y;
    };
    // One row along the bottom bar, 8 pixels in from either edge of the 792-pixel frame:
    // Help, Project and Settings on the left, Back and Next on the right.
    const Skin skins[5] = {{&m_btnNext, 27, 22, 664, 562},
                           {&m_btnBack, 23, 22, 544, 562},
                           {&m_btnHelp, 10, 9, 8, 562},
                           {&m_btnSettings, 14, 9, 248, 562},
                           {&m_btnProject, 18, 9, 128, 562}};
    for (const Skin& skin : skins) {
        // Images in the order normal, hover, pushed, disabled.
        skin.button->SetBitmaps(g_skinSheet.GetImage(skin.first), nullptr, g_skinSheet.GetImage(skin.first + 2),
                                nullptr, g_skinSheet.GetImage(skin.first + 3), g_skinSheet.GetImage(skin.first + 1));
        skin.button->SetMaskBitmapHandle(g_skinSheet.GetImage(skin.mask));
        CString text;
        skin.button->GetWindowText(text);
        skin.button->SetCaption(text);
        skin.button->SetTextFont(static_cast<HFONT>(m_fontCaption.GetSafeHandle()), FALSE);
        skin.button->SetTextColor(RGB(0, 0, 0));
        skin.button->SetHoverTextColor(RGB(0, 0, 0));
        skin.button->SetPushedTextColor(RGB(0, 0, 0));
        // All buttons are 120 by 35, so neighbours touch: Back ends at 544 + 120 = 664, where Next
        // begins, and Next ends at 784, 8 short of 792.
        skin.button->MoveWindow(skin.x, skin.y, 120, 35);
    }
    // The disabled state gets no text rectangle here.
    for (int state : {BMPBTN_NORMAL, BMPBTN_HOVER, BMPBTN_PUSHED}) {
        m_btnNext.SetTextRect(state, -25, -2, -25, -2);
        m_btnBack.SetTextRect(state, 5, -2, 5, -2);
        for (CBmpMaskTextButton* b : {&m_btnHelp, &m_btnSettings, &m_btnProject}) b->SetTextRect(state, 7, -2, 7, -2);
    }

    // Tooltips.
    m_tooltip.Create(this);
    // Next and Back reuse their captions as tips, and the Project button gets none. The tips
    // depend on PreTranslateMessage relaying mouse events to this control.
    m_tooltip.AddTool(&m_btnNext, LoadText(IDS_EZ_NEXT));
    m_tooltip.AddTool(&m_btnBack, LoadText(IDS_EZ_BACK));
    m_tooltip.AddTool(&m_btnSettings, LoadText(IDS_EZ_TIP_SETTINGS));
    m_tooltip.AddTool(&m_btnHelp, LoadText(IDS_EZ_TIP_HELP));
}

// ---- Start operations ---------------------------------------------------------------------

void CEZWizardBaseDlg::StartMovieWizard()
{
    // The order of the roles is the order of the pages. UpdateNavigation passes the page index to
    // the step panel as the step, so the list and SetupMovieSteps must agree.
    static const int roles[] = {EZPAGE_TITLE, EZPAGE_MOVIE, EZPAGE_THEME, EZPAGE_WRITING};
    StartMode(EZMODE_MOVIE, roles, 4);
}

void CEZWizardBaseDlg::StartDVCaptureWizard()
{
    static const int roles[] = {EZPAGE_TITLE, EZPAGE_THEME, EZPAGE_DVCAP, EZPAGE_WRITING};
    StartMode(EZMODE_DVCAPTURE, roles, 4);
    // StartMode returns without effect if the frame already has a mode or has no window, so the
    // mode is checked before the dialog is made. The second test keeps a repeated call from making
    // another.
    if (m_nMode == EZMODE_DVCAPTURE && !m_pSettingsDlg) m_pSettingsDlg = new CEZWizardDVCapStg(m_pMainWnd);
}

void CEZWizardBaseDlg::StartPictureWizard()
{
    // This mode has its own title page role instead of EZPAGE_TITLE, so code that looks for the
    // title has to try both.
    static const int roles[] = {EZPAGE_PIC_TITLE, EZPAGE_PICTURE, EZPAGE_THEME, EZPAGE_WRITING};
    StartMode(EZMODE_PICTURE, roles, 4);
}

void CEZWizardBaseDlg::StartMusicWizard()
{
    static const int roles[] = {EZPAGE_MUSIC, EZPAGE_TITLE, EZPAGE_THEME, EZPAGE_MUSIC_THEME, EZPAGE_WRITING};
    StartMode(EZMODE_MUSIC, roles, 5);
}

// Builds the pages for a mode with the controls disabled, sets up the matching steps and shows the
// first page.
void CEZWizardBaseDlg::StartMode(int mode, const int* roles, int count)
{
    if (m_nMode != EZMODE_NONE || !m_hWnd) return;  // one mode per frame
    m_nMode = mode;
    RaiseWaitCursor(1);
    DisableControls();
    PageMaker maker = s_pageMaker ? s_pageMaker : &DefaultPageMaker;
    for (int i = 0; i < count; ++i) {
        CEZWizardSheet* page = maker(roles[i]);
        if (!page) continue;
        // The slot is filled before CreatePage, so a handler that runs during creation already
        // finds the page under its role.
        m_pRole[roles[i]] = page;
        page->CreatePage(this);
        // The path may have been given before the writing page existed, when SetStartProjectPath
        // could only store it. Calling it again delivers the stored path to the new page.
        if (roles[i] == EZPAGE_WRITING) SetStartProjectPath(m_strStartProjectPath);
        page->SetWindowPos(nullptr, kPageRect.left, kPageRect.top, kPageRect.right - kPageRect.left,
                           kPageRect.bottom - kPageRect.top, SWP_NOZORDER | SWP_NOACTIVATE);
        m_pages.AddPage(page);
    }
    if (mode != EZMODE_MUSIC) m_bModeStarted = 1;
    // Only the DV capture mode offers its settings dialog.
    if (mode != EZMODE_DVCAPTURE) m_btnSettings.ShowWindow(SW_HIDE);
    switch (mode) {
        case EZMODE_MOVIE: m_pFlowCtrl->SetupMovieSteps(); break;
        case EZMODE_DVCAPTURE: m_pFlowCtrl->SetupDVCaptureSteps(); break;
        case EZMODE_PICTURE: m_pFlowCtrl->SetupPictureSteps(); break;
        case EZMODE_MUSIC: m_pFlowCtrl->SetupMusicSteps(); break;
    }
    // This enables all five buttons, so it must precede ShowFirstPage, whose UpdateNavigation
    // disables Project again unless the first page is also the last.
    EnableControls();
    ShowFirstPage();
    m_btnNext.EnableWindow(TRUE);
    // The wait cursor raised above is lowered again (it stayed raised for good otherwise).
    RaiseWaitCursor(-1);
}

// ---- Navigation and controls ---------------------------------------------------------------

void CEZWizardBaseDlg::UpdateNavigation()
{
    // With four pages the last index is 3. At 0 Back is hidden, Next is shown and Project is
    // disabled; at 3 Next is hidden and Project is enabled. The test for last >= 0 keeps Project
    // disabled when there are no pages.
    const int current = m_pages.GetCurrentIndex();
    const int last = m_pages.GetLastIndex();
    m_btnNext.ShowWindow(current < last ? SW_SHOW : SW_HIDE);
    m_btnBack.ShowWindow(current > 0 ? SW_SHOW : SW_HIDE);
    m_btnProject.EnableWindow(last >= 0 && current == last);
    if (m_pFlowCtrl) m_pFlowCtrl->SelectStep(current);
}

void CEZWizardBaseDlg::ShowFirstPage()
{
    UpdateNavigation();
    if (CEZWizardSheet* page = m_pages.GetCurrentPage()) page->ShowPage(PAGEDIR_FORWARD);
}

void CEZWizardBaseDlg::GoToPage(int index)
{
    if (index == m_pages.GetCurrentIndex()) return;
    m_pages.GoTo(index);
    // The index is read afresh from m_pages, so the buttons and the step show the page that is
    // really current, even if the move did not end at the requested one.
    UpdateNavigation();
}

void CEZWizardBaseDlg::OnNext()
{
    m_pages.GoNext();
    UpdateNavigation();
}

void CEZWizardBaseDlg::OnBack()
{
    m_pages.GoBack();
    UpdateNavigation();
}

LRESULT CEZWizardBaseDlg::OnNextPageRequest(WPARAM, LPARAM)
{
    // Lets a page ask for the same step forward as a click on Next.
    OnNext();
    return 0;
}

void CEZWizardBaseDlg::DisableControls()
{
    // The casts give the list one element type, since the buttons need not share a class. Buttons
    // without a window are skipped.
    for (CWnd* b : {static_cast<CWnd*>(&m_btnNext), static_cast<CWnd*>(&m_btnBack),
                    static_cast<CWnd*>(&m_btnSettings), static_cast<CWnd*>(&m_btnHelp),
                    static_cast<CWnd*>(&m_btnProject)})
        if (b->m_hWnd) b->EnableWindow(FALSE);
    if (m_pFlowCtrl) m_pFlowCtrl->DisableSteps();
    if (m_enableMainButtons) m_enableMainButtons(FALSE);
}

// Does not restore the state from before DisableControls: every button is enabled, Project
// included. Where the page position matters, UpdateNavigation has to run afterwards.
void CEZWizardBaseDlg::EnableControls()
{
    for (CWnd* b : {static_cast<CWnd*>(&m_btnNext), static_cast<CWnd*>(&m_btnBack),
                    static_cast<CWnd*>(&m_btnSettings), static_cast<CWnd*>(&m_btnHelp),
                    static_cast<CWnd*>(&m_btnProject)})
        if (b->m_hWnd) b->EnableWindow(TRUE);
    if (m_pFlowCtrl) {
        m_pFlowCtrl->EnableSteps();
        m_pFlowCtrl->ShowWindow(SW_SHOW);
    }
    if (m_enableMainButtons) m_enableMainButtons(TRUE);
}

BOOL CEZWizardBaseDlg::IsProjectModified() const
{
    CDVDItemManager* manager = CDVDItemManager::GetInstance();
    // m_pManager is only compared here, not followed, because the project may have been destroyed
    // or replaced elsewhere. In that case the answer is FALSE.
    return manager && manager == m_pManager ? manager->IsModified() : FALSE;
}

void CEZWizardBaseDlg::ReturnToMainMenu()
{
    // Destroys the project only if it is still the one this frame attached to. The root menu
    // pointer came from that project and is cleared with it.
    if (m_pManager && CDVDItemManager::GetInstance() == m_pManager) {
        CDVDItemManager::DestroyInstance();
        m_pManager = nullptr;
        m_pRootMenu = nullptr;
    }
    // SendMessage returns only after the main window has handled it, so the project is already
    // gone by then, and no member is used afterwards.
    if (m_pMainWnd && m_pMainWnd->m_hWnd) m_pMainWnd->SendMessage(UWM_BACK_TO_WIZARD_MAIN, 0, 0);
}

BOOL CEZWizardBaseDlg::SwitchToEditor()
{
    // The project is kept, unlike in ReturnToMainMenu, because the editor carries on with it.
    // Validation and the new total size come before the message, so the editor starts from updated
    // figures.
    if (m_pManager) {
        m_pManager->Validate(1);
        m_pManager->RecalcTotalSize();
        m_pManager->SetModified(TRUE);
    }
    if (m_pMainWnd && m_pMainWnd->m_hWnd) m_pMainWnd->SendMessage(UWM_DVD_EDIT_MODE, 0, 0);
    return TRUE;
}

void CEZWizardBaseDlg::BroadcastStatusChanged()
{
    // GetLastIndex is an index, not a count, hence the <=. Missing pages and pages without a
    // window are passed over.
    for (int i = 0; i <= m_pages.GetLastIndex(); ++i)
        if (CEZWizardSheet* page = m_pages.GetPage(i))
            if (page->m_hWnd) page->SendMessage(UWM_STATUS_CHANGED, 0, 0);
}

void CEZWizardBaseDlg::SetStartProjectPath(const CString& path)
{
    m_strStartProjectPath = path;
    // The cast yields null both when the role has no page and when a custom maker supplied another
    // class; the path is then only stored.
    if (auto* writing = dynamic_cast<CEZWizardWriting*>(m_pRole[EZPAGE_WRITING])) writing->SetStartProjectPath(path);
}

void CEZWizardBaseDlg::OnSettings()
{
    // The dialog exists only in DV capture mode. The pages are told of a change however it was
    // closed, since the result of DoModal is not examined.
    if (!m_pSettingsDlg) return;
    m_pSettingsDlg->DoModal();
    BroadcastStatusChanged();
}

void CEZWizardBaseDlg::OnProjectMenu()
{
    CRect r;
    // Screen coordinates, as TrackPopupMenu expects, so the menu opens just below the button's
    // left edge. Its commands arrive at this window through the message map.
    m_btnProject.GetWindowRect(&r);
    m_menuProject.TrackPopupMenu(TPM_LEFTALIGN, r.left, r.bottom, this);
}

void CEZWizardBaseDlg::ShowWizardHelp()
{
    // The help file beside the program, or (here) the folder of its pages beside where the
    // file would be; named in full, for the current folder is not the program's.
    ShowUsersGuide(ProgramFolder(), IDS_EZ_HELP_MISSING);
}

// Copies the title from whichever title page the mode has to the frame, the root title and the
// project name. With neither page present nothing changes. An empty title is copied too, but sets
// m_bTitleSet to 0.
LRESULT CEZWizardBaseDlg::OnRootTitleChanged(WPARAM, LPARAM)
{
    CString text;
    if (auto* title = dynamic_cast<CEZWizardTitleDlg*>(m_pRole[EZPAGE_TITLE]))
        text = title->GetTitleText();
    else if (auto* picTitle = dynamic_cast<CEZWizardPicTitleDlg*>(m_pRole[EZPAGE_PIC_TITLE]))
        text = picTitle->GetTitleText();
    else
        return 1;
    m_strDiscTitle = text;
    SetRootTitleText(text);
    if (m_pManager) m_pManager->m_strProjectName = text;
    m_bTitleSet = text.IsEmpty() ? 0 : 1;
    return 1;
}

LRESULT CEZWizardBaseDlg::OnUpdateSlideMode(WPARAM wParam, LPARAM)
{
    m_nPictureGrouping = static_cast<int>(wParam);
    return 1;
}

LRESULT CEZWizardBaseDlg::OnDeviceChange(WPARAM, LPARAM)
{
    CEZWizardSheet* music = m_pRole[EZPAGE_MUSIC];
    if (!music || !music->m_hWnd) return 0;
    // The handler's own parameters are unnamed, so the music page gets the message exactly as it
    // arrived, taken from MFC's record of the current one.
    const MSG* current = GetCurrentMessage();
    if (current) music->SendMessage(current->message, current->wParam, current->lParam);
    return Default();
}

BOOL CEZWizardBaseDlg::PreTranslateMessage(MSG* pMsg)
{
    // Returning TRUE ends the handling of these keys, so Enter does not press the default button,
    // Escape does not cancel the dialog and Space does not click the focused button. This also
    // holds for keys aimed at a child window whose own PreTranslateMessage let them through.
    if (pMsg->message == WM_KEYDOWN &&
        (pMsg->wParam == VK_RETURN || pMsg->wParam == VK_ESCAPE || pMsg->wParam == VK_SPACE))
        return TRUE;
    if (m_tooltip.m_hWnd) m_tooltip.RelayEvent(pMsg);
    return CDialog::PreTranslateMessage(pMsg);
}

void CEZWizardBaseDlg::OnLButtonDown(UINT nFlags, CPoint point)
{
    // A press on the frame's bare area is passed to the main window as a press on its caption, so
    // dragging the wizard moves the main window. That message carries screen coordinates, hence
    // the conversion. It is posted, so the move loop starts after this handler has returned.
    if (m_pMainWnd && m_pMainWnd->m_hWnd) {
        CPoint screen = point;
        ClientToScreen(&screen);
        m_pMainWnd->PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(screen.x, screen.y));
    }
    CDialog::OnLButtonDown(nFlags, point);
}

// Paints in layers: the plain background, a strip along the top and the bottom, then the logo over
// the top left corner. Without a memory DC only the background is drawn.
BOOL CEZWizardBaseDlg::OnEraseBkgnd(CDC* pDC)
{
    CRect client;
    GetClientRect(&client);
    pDC->FillSolidRect(&client, kBackground);
    CDC parts;
    if (!parts.CreateCompatibleDC(pDC)) return TRUE;
    auto tileAcross = [&](UINT id, int y, int height) {
        CBitmap bitmap;
        if (!bitmap.LoadBitmap(id)) return;
        BITMAP bm{};
        bitmap.GetBitmap(&bm);
        // A zero width would never advance x in the loop below, which would then not end.
        if (bm.bmWidth <= 0) return;
        CBitmap* old = parts.SelectObject(&bitmap);
        // The last tile may run past the right edge, where it is clipped: a 100-pixel bitmap on a
        // 792-pixel client is drawn eight times, from 0 to 700.
        for (int x = 0; x < client.Width(); x += bm.bmWidth) pDC->BitBlt(x, y, bm.bmWidth, height, &parts, 0, 0, SRCCOPY);
        // GDI cannot delete a bitmap that is still selected into a DC, so the old one goes back
        // before `bitmap` is destroyed. The logo below follows the same rule.
        parts.SelectObject(old);
    };
    tileAcross(15671, 0, 28);
    // Measured from the bottom edge: a client height of 600 puts the strip at 555.
    tileAcross(15719, client.Height() - 45, 45);
    CBitmap logo;
    if (logo.LoadBitmap(15822)) {
        CBitmap* old = parts.SelectObject(&logo);
        pDC->BitBlt(0, 0, 175, 28, &parts, 0, 0, SRCCOPY);
        parts.SelectObject(old);
    }
    return TRUE;
}

void CEZWizardBaseDlg::OnDestroy()
{
    CDialog::OnDestroy();
    // Pages first, in the frame's order, then the step panel.
    const int order[] = {EZPAGE_TITLE, EZPAGE_THEME, EZPAGE_DVCAP, EZPAGE_MOVIE, EZPAGE_MUSIC,
                         EZPAGE_MUSIC_THEME, EZPAGE_PICTURE, EZPAGE_WRITING};
    for (int role : order) {
        if (role == EZPAGE_MOVIE) {
            // The settings dialog is freed between the DV capture page and the movie page. In the
            // other modes the pointer is null, and deleting null does nothing.
            delete m_pSettingsDlg;
            m_pSettingsDlg = nullptr;
        }
        delete m_pRole[role];
        // Slots are cleared at once, so later lookups by role find null instead of a deleted page.
        m_pRole[role] = nullptr;
    }
    if (m_pFlowCtrl) {
        if (m_pFlowCtrl->m_hWnd) m_pFlowCtrl->DestroyWindow();
        delete m_pFlowCtrl;
        m_pFlowCtrl = nullptr;
    }
    // This role is not in the list above; its page goes last, after the step panel.
    delete m_pRole[EZPAGE_PIC_TITLE];
    m_pRole[EZPAGE_PIC_TITLE] = nullptr;
    // The page manager still holds pointers to the deleted pages, so it is replaced by an empty
    // one.
    m_pages = CEZPageManager();
}

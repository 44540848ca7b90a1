/*
 * Runs the program's main window, a modal dialog that holds the start page, editor, preview,
 * writing page, capture pane and wizard as child windows and shows one of them at a time. Button
 * clicks, menu commands and registered messages lead mostly to SetMode, which works out the wanted
 * mode, makes its pane on demand, stops and hides the others, and sets the navigation buttons and
 * window size. m_strProjectPath carries a project from the command line to the first page that
 * takes it. The panes are held by raw pointers that may be null; going back to the start page
 * frees some of them, and OnDestroy frees whatever is left.
 */
#include "app/main/main_dlg.h"

#include "app/editor/dvd_edit_dlg.h"
#include "app/editor/infomation_dlg.h"
#include "app/model/titles.h"

#include "app/base/multi_util.h"
#include "app/base/registered_messages.h"
#include "app/capture/capture_dialog.h"
#include "app/dialogs/message_dlg.h"
#include "app/dialogs/users_guide.h"
#include "app/dialogs/version_info_dlg.h"
#include "app/dialogs/wizard_main_dlg.h"
#include "app/frame/sys_settings.h"
#include "app/frame/vexo_proj_file.h"
#include "app/main/main_app.h"
#include "app/main/splash_wnd.h"
#include "app/model/item.h"
#include "app/resources/resource_ids.h"
#include "app/ui/file_name.h"
#include "app/ui/skin_sheet.h"
#include "app/wizard/ez_base_dlg.h"
#include "app/wizard/ez_dvcap_settings.h"
#include "app/workflow/project_open_dlg.h"
#include "app/workflow/setting_modal_dlg.h"
#include "app/workflow/start_writing_dlg.h"
#include "platform/gui/afx/afxdlgs.h"
#include "platform/gui/shell/shellapi.h"
#include "platform/kernel/path.h"

namespace {

// An id with no string gives empty text, so callers can use or join the result without a check.
CString LoadText(UINT id)
{
    CString text;
    if (!text.LoadString(id)) text.Empty();
    return text;
}

// The program's own open dialog over the projects of the folder.
BOOL ChooseWithProjectDialog(CWnd* owner, const CString& folder, CString& path)
{
    CProjectOpenDlg dlg(owner);
    dlg.SetFolder(folder);
    // `path` is written only after OK, so a cancelled dialog leaves the caller's string untouched.
    if (dlg.DoModal() != IDOK) return FALSE;
    path = dlg.GetProjectPath();
    return TRUE;
}

// Null means the program's own dialog, ChooseWithProjectDialog. The pointer is shared by the whole
// process, not kept per window.
CVlDVDVer2Dlg::ProjectChooser g_chooser = nullptr;

// The open-failure message for a project named on the command line comes once the window is
// up (a timer of its own beside the preview's).
constexpr UINT_PTR kOpenFailedTimer = 7;

// Whether a path names a project the editor opens: its header reads and is of a project
// format. A header of no known format (11) is refused too: the editor would refuse it without a
// word and leave an empty project up as if it had opened.
BOOL IsOpenableProject(const CString& path, int& format)
{
    // The order matters: CheckProjectFile is given `format` first and the comparison reads what it
    // left there. Both callers start `format` at 11, so a check that leaves it alone ends in a
    // refusal as well.
    return CProjectOpenDlg::CheckProjectFile(path, format) && format != 11;
}

// IsWindowVisible also needs the parent to be visible, so while the main window itself is hidden
// no pane counts as shown, whatever its own style says.
BOOL IsShown(CWnd* pane) { return pane && pane->m_hWnd && pane->IsWindowVisible(); }

// Takes the pointer by reference and nulls it, so a second call does nothing and SetMode makes a
// fresh page at the next writing step. The window goes before the object that handles its
// messages.
void DestroyWritingPage(CStartWritingDlg*& page)
{
    if (!page) return;
    if (page->m_hWnd) page->DestroyWindow();
    delete page;
    page = nullptr;
}

// A pane goes under the window's own buttons, which stand over its edges (the step buttons
// over its top, the bottom bar over its foot), and is clipped by them, so that its painting
// never covers them.
void PlacePaneBelowButtons(HWND pane, const RECT& rect)
{
    ::SetWindowLongW(pane, GWL_STYLE, ::GetWindowLongW(pane, GWL_STYLE) | WS_CLIPSIBLINGS);
    ::SetWindowPos(pane, HWND_BOTTOM, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                   SWP_NOACTIVATE);
}

// The group button a mode selects again after a refused step.
int GroupIndexForMode(int mode) { return mode == MAINMODE_PREVIEW ? 1 : mode == MAINMODE_WRITING ? 2 : 0; }

}  // namespace

namespace {
// Null means ValidateWithManager. ValidateProject reads this at each check, so a change takes
// effect at the next step to preview or writing.
CVlDVDVer2Dlg::ProjectValidator g_validator = nullptr;

// Without a manager there is no project yet, so no title either: refused as an empty project.
int ValidateWithManager()
{
    CDVDItemManager* manager = CDVDItemManager::GetInstance();
    // 3 is the index of IDS_MAIN_REASON_NO_TITLE in ValidateProject's table; 0 would let the step
    // through.
    return manager ? manager->Validate(1) : 3;
}
}  // namespace

// Returns the validator that was set before, so a caller can put it back; null brings back the
// built-in check.
CVlDVDVer2Dlg::ProjectValidator CVlDVDVer2Dlg::SetProjectValidator(ProjectValidator validator)
{
    ProjectValidator previous = g_validator;
    g_validator = validator;
    return previous;
}

// Works as SetProjectValidator does: the earlier chooser is returned for restoring, and null
// brings back the built-in dialog.
CVlDVDVer2Dlg::ProjectChooser CVlDVDVer2Dlg::SetProjectChooser(ProjectChooser chooser)
{
    ProjectChooser previous = g_chooser;
    g_chooser = chooser;
    return previous;
}

// The help menu and the accelerators have command ids of their own but share handlers:
// ID_MAIN_ABOUT from the menu and ID_MAIN_ACCEL_ABOUT from Alt+A both end in OnAbout. A new way to
// reach a command needs its own entry here.
BEGIN_MESSAGE_MAP(CVlDVDVer2Dlg, CDialog)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_MESSAGE(WM_QUERYDRAGICON, &CVlDVDVer2Dlg::OnQueryDragIcon)
    ON_WM_ERASEBKGND()
    ON_WM_NCHITTEST()
    ON_MESSAGE(WM_WINDOWPOSCHANGING, &CVlDVDVer2Dlg::OnWindowPosChanging)
    ON_WM_CLOSE()
    ON_WM_TIMER()
    ON_MESSAGE(WM_DEVICECHANGE, &CVlDVDVer2Dlg::OnDeviceChange)
    ON_BN_CLICKED(IDC_MAIN_CLOSE, &CVlDVDVer2Dlg::OnBnClose)
    ON_BN_CLICKED(IDC_MAIN_MINIMIZE, &CVlDVDVer2Dlg::OnBnMinimize)
    ON_BN_CLICKED(IDC_MAIN_HELP, &CVlDVDVer2Dlg::OnBnHelp)
    ON_BN_CLICKED(IDC_MAIN_SETTINGS, &CVlDVDVer2Dlg::OnBnSettings)
    ON_BN_CLICKED(IDC_MAIN_MAIN, &CVlDVDVer2Dlg::OnBnMain)
    ON_BN_CLICKED(IDC_MAIN_CENTER, &CVlDVDVer2Dlg::OnBnCenter)
    ON_BN_CLICKED(IDC_MAIN_BACK, &CVlDVDVer2Dlg::OnBnBack)
    ON_BN_CLICKED(IDC_MAIN_NEXT, &CVlDVDVer2Dlg::OnBnNext)
    ON_BN_CLICKED(IDC_MAIN_MENU_EDIT, &CVlDVDVer2Dlg::OnBnMenuEdit)
    ON_BN_CLICKED(IDC_MAIN_PREVIEW, &CVlDVDVer2Dlg::OnBnPreview)
    ON_BN_CLICKED(IDC_MAIN_WRITE, &CVlDVDVer2Dlg::OnBnWrite)
    ON_COMMAND(ID_MAIN_SHOW_PREVIEW, &CVlDVDVer2Dlg::OnShowPreview)
    ON_COMMAND(ID_MAIN_NOTHING, &CVlDVDVer2Dlg::OnNothing)
    ON_COMMAND(ID_MAIN_SHOW_SETTINGS, &CVlDVDVer2Dlg::OnShowSettings)
    ON_COMMAND(ID_MAIN_HELP_CONTENTS, &CVlDVDVer2Dlg::OnHelpContents)
    ON_COMMAND(ID_MAIN_ACCEL_HELP, &CVlDVDVer2Dlg::OnHelpContents)
    ON_COMMAND(ID_MAIN_ABOUT, &CVlDVDVer2Dlg::OnAbout)
    ON_COMMAND(ID_MAIN_ACCEL_ABOUT, &CVlDVDVer2Dlg::OnAbout)
    ON_REGISTERED_MESSAGE(UWM_APPLICATION_CLOSE, &CVlDVDVer2Dlg::OnApplicationClose)
    ON_REGISTERED_MESSAGE(UWM_APPLICATION_HELP, &CVlDVDVer2Dlg::OnApplicationHelp)
    ON_REGISTERED_MESSAGE(UWM_MOVIE_SET_CONTROL, &CVlDVDVer2Dlg::OnMovieSetControl)
    ON_REGISTERED_MESSAGE(UWM_QUERY_CANCEL_AUTO_PLAY, &CVlDVDVer2Dlg::OnQueryCancelAutoPlay)
    ON_REGISTERED_MESSAGE(UWM_START_AUTHORING, &CVlDVDVer2Dlg::OnStartAuthoring)
    ON_REGISTERED_MESSAGE(UWM_WIZARD_NEW_TITLE, &CVlDVDVer2Dlg::OnWizardNewTitle)
    ON_REGISTERED_MESSAGE(UWM_WIZARD_OPEN_TITLE, &CVlDVDVer2Dlg::OnWizardOpenTitle)
    ON_REGISTERED_MESSAGE(UWM_WIZARD_CAPTURE, &CVlDVDVer2Dlg::OnWizardCapture)
    ON_REGISTERED_MESSAGE(UWM_WIZARD_SETTING, &CVlDVDVer2Dlg::OnWizardSetting)
    ON_REGISTERED_MESSAGE(UWM_BACK_TO_WIZARD_MAIN, &CVlDVDVer2Dlg::OnBackToWizardMain)
    ON_REGISTERED_MESSAGE(UWM_EZWIZARD_MOVIE, &CVlDVDVer2Dlg::OnEZWizardMovie)
    ON_REGISTERED_MESSAGE(UWM_EZWIZARD_DVCAP, &CVlDVDVer2Dlg::OnEZWizardDVCap)
    ON_REGISTERED_MESSAGE(UWM_EZWIZARD_MUSIC, &CVlDVDVer2Dlg::OnEZWizardMusic)
    ON_REGISTERED_MESSAGE(UWM_EZWIZARD_PICTURE, &CVlDVDVer2Dlg::OnEZWizardPicture)
    ON_REGISTERED_MESSAGE(UWM_DVD_EDIT_MODE, &CVlDVDVer2Dlg::OnDVDEditMode)
END_MESSAGE_MAP()

CVlDVDVer2Dlg::CVlDVDVer2Dlg() : CDialog(IDD_MAIN_DLG, nullptr)
{
    // With a null module this is a shared system icon, which must not be destroyed; that is why
    // the destructor frees the accelerator table but not the icon.
    m_hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);
}

CVlDVDVer2Dlg::~CVlDVDVer2Dlg()
{
    // Done while the object is still a CVlDVDVer2Dlg, so that OnDestroy runs and frees the panes.
    // Left to the base destructor, the message would no longer reach that handler.
    if (m_hWnd) DestroyWindow();
    if (m_hAccel) ::DestroyAcceleratorTable(m_hAccel);
}

void CVlDVDVer2Dlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    // Ties each button of the dialog template to its member. Until this has run the members have
    // no window handle, which is why the methods that show, move or enable buttons test m_hWnd
    // first.
    DDX_Control(pDX, IDC_MAIN_CENTER, m_btnCenter);
    DDX_Control(pDX, IDC_MAIN_SETTINGS, m_btnSettings);
    DDX_Control(pDX, IDC_MAIN_MINIMIZE, m_btnMinimize);
    DDX_Control(pDX, IDC_MAIN_HELP, m_btnHelp);
    DDX_Control(pDX, IDC_MAIN_CLOSE, m_btnClose);
    DDX_Control(pDX, IDC_MAIN_NEXT, m_btnNext);
    DDX_Control(pDX, IDC_MAIN_BACK, m_btnBack);
    DDX_Control(pDX, IDC_MAIN_MAIN, m_btnMain);
    DDX_Control(pDX, IDC_MAIN_PREVIEW, m_btnPreview);
    DDX_Control(pDX, IDC_MAIN_WRITE, m_btnWrite);
    DDX_Control(pDX, IDC_MAIN_MENU_EDIT, m_btnMenuEdit);
}

int CVlDVDVer2Dlg::OnCreate(LPCREATESTRUCT lpCreateStruct)
{
    // -1 makes the creation of the window fail, so it is passed straight on.
    if (CDialog::OnCreate(lpCreateStruct) == -1) return -1;
    // The title band and its buttons are drawn by the program, but these styles keep the system's
    // own minimise and window-menu commands available.
    ModifyStyle(0, WS_MINIMIZEBOX | WS_SYSMENU);
    SetWindowText(LoadText(IDS_APP_TITLE));
    return 0;
}

BOOL CVlDVDVer2Dlg::OnInitDialog()
{
    // Must come first: it runs DoDataExchange, and SetupControls needs the buttons attached to
    // their members.
    CDialog::OnInitDialog();
    SendMessage(WM_SETICON, 1 /* big */, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessage(WM_SETICON, 0 /* small */, reinterpret_cast<LPARAM>(m_hIcon));
    SetupControls();
    SetupTooltips();
    // Alt+A (about) and Alt+H (help contents).
    ACCEL keys[2] = {{FVIRTKEY | FALT, 'A', ID_MAIN_ACCEL_ABOUT}, {FVIRTKEY | FALT, 'H', ID_MAIN_ACCEL_HELP}};
    m_hAccel = ::CreateAcceleratorTableW(keys, 2);

    // A project path takes precedence over the start mode: when one is set, m_nStartMode is not
    // looked at.
    if (!m_strProjectPath.IsEmpty()) {
        // A project named on the command line: the editor is made for it whatever the file
        // turns out to be, and opens it when it is a project.
        EnsureEditor();
        CVexoProjFile foreign;
        // The foreign format is tried first; only a file that CVexoProjFile does not recognise is
        // checked as one of the program's own projects.
        if (foreign.Load(m_strProjectPath) && foreign.IsProjectFile()) {
            ImportForeignProject(m_strProjectPath);
        } else {
            int format = 11;
            if (IsOpenableProject(m_strProjectPath, format)) {
                // The path stays in m_strProjectPath after the opening. The writing page takes it
                // when it is first made, and until then OnStartAuthoring hands it to the editor.
                OpenProjectInEditor(m_strProjectPath, format);
            } else {
                // A missing or damaged project: the start page stays and says so once shown,
                // and the file is not handed on as a project to write beside the disc.
                m_strProjectPath.Empty();
                SetTimer(kOpenFailedTimer, 1, nullptr);
            }
        }
        // EnsureEditor leaves the pointer null when the editor's window could not be made.
        if (m_pEditor) {
            m_pEditor->UpdateCurrentItemView();
            m_pEditor->MoveWindow(&kPaneRect);
        }
    } else {
        // Modes 1 to 3 go through the same handlers as the wizard messages, so both ways in behave
        // alike. Mode 4 and all other values leave the start page up.
        switch (m_nStartMode) {
            case 1: OnEZWizardPicture(0, 0); break;
            case 2: OnEZWizardMusic(0, 0); break;
            case 3: OnEZWizardMovie(0, 0); break;
            case 4: m_nStartMode = 0; break;
            default: break;
        }
    }
    ::SetPropW(m_hWnd, CVlDVDVer2App::kMainWindowProperty, reinterpret_cast<HANDLE>(1));
    // TRUE leaves the initial focus to the dialog manager. The property set just above is what
    // CheckRunningInstances in a second copy looks for to find this window, and OnDestroy takes it
    // off again.
    return TRUE;
}

void CVlDVDVer2Dlg::SetupControls()
{
    // The start page first, at full size.
    SetNavigationState(0);
    Resize(kFullWidth, kFullHeight);
    // Made once and kept until OnDestroy; changes of mode only hide and show it, so it keeps its
    // state while other panes come and go.
    m_pStartPage = new CWizardMainDlg;
    m_pStartPage->Create(this);
    PlacePaneBelowButtons(m_pStartPage->m_hWnd, kStartPageRect);
    // Runs while the other pane pointers are still null, which Pause and HidePanesExcept allow
    // for.
    SetMode(MAINMODE_START);

    // Title-bar buttons.
    m_btnClose.LoadBitmaps(IDB_MAIN_CLOSE, 0, IDB_MAIN_CLOSE_PUSHED, 0, 0, IDB_MAIN_CLOSE_HOVER);
    m_btnMinimize.LoadBitmaps(IDB_MAIN_MINIMIZE, 0, IDB_MAIN_MINIMIZE_PUSHED, 0, 0, IDB_MAIN_MINIMIZE_HOVER);
    m_btnCenter.LoadBitmaps(IDB_MAIN_CENTER, 0, IDB_MAIN_CENTER_PUSHED, 0, 0, IDB_MAIN_CENTER_HOVER);

    // Fonts.
    const CString face = LoadText(IDS_MAIN_FONT_FACE);
    // m_fontMain letters the main-menu button, m_fontCaption the step and bottom-bar buttons. A
    // positive height is the height of the character cell rather than of the character, and the
    // Shift-JIS character set asks for a face with Japanese glyphs.
    m_fontMain.CreateFont(11, 0, 0, 0, FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET, OUT_TT_ONLY_PRECIS, CLIP_DEFAULT_PRECIS,
                          PROOF_QUALITY, FF_SWISS, face);
    m_fontCaption.CreateFont(14, 0, 0, 0, FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET, OUT_TT_ONLY_PRECIS,
                             CLIP_DEFAULT_PRECIS, PROOF_QUALITY, FF_SWISS, face);

    // The main-menu button.
    m_btnMain.MoveWindow(14, 30, 120, 35);
    m_btnMain.LoadBitmaps(IDB_MAIN_MAIN, 0, IDB_MAIN_MAIN_PUSHED, 0, 0, IDB_MAIN_MAIN_HOVER);
    m_btnMain.SetMaskBitmap(IDB_MAIN_MAIN_MASK);
    m_btnMain.SetCaption(LoadText(IDS_MAIN_CAPTION_MAIN));
    m_btnMain.SetTextRect(BMPBTN_NORMAL, 45, -3, -5, -2);
    m_btnMain.SetTextRect(BMPBTN_HOVER, 45, -3, -5, -2);
    // The top offset is 1 here against -3 in the other states, so the caption moves down with the
    // pressed picture. The bottom-bar buttons do the same further down with 0 against -2.
    m_btnMain.SetTextRect(BMPBTN_PUSHED, 45, 1, -5, -2);
    m_btnMain.SetTextFont(static_cast<HFONT>(m_fontMain.GetSafeHandle()), FALSE);

    // The three step buttons as a radio group.
    struct Step {
        CGroupButton* button;
        int x;
        UINT caption;
    };
    // The order of this table fixes the group indexes: 0 for editing, 1 for preview, 2 for
    // writing. GroupIndexForMode and SetMode select by these numbers, so a reordering must change
    // them too. The buttons are 112 wide but only 110 apart, so neighbours overlap by two pixels:
    // the first spans 135 to 247 and the second starts at 245.
    const Step steps[3] = {{&m_btnMenuEdit, 135, IDS_MAIN_CAPTION_MENU_EDIT},
                           {&m_btnPreview, 245, IDS_MAIN_CAPTION_PREVIEW},
                           {&m_btnWrite, 355, IDS_MAIN_CAPTION_WRITE}};
    for (const Step& step : steps) {
        m_group.AddButton(step.button, IDB_MAIN_GROUP, IDB_MAIN_GROUP_ON, 0, IDB_MAIN_GROUP_DISABLED, 0,
                          IDB_MAIN_GROUP_HOVER, 0, IDB_MAIN_GROUP_MASK);
        step.button->MoveWindow(step.x, 33, 112, 39);
        for (int state : {BMPBTN_NORMAL, BMPBTN_HOVER, BMPBTN_PUSHED}) step.button->SetTextRect(state, -5, 2, 0, 0);
        step.button->SetTextFont(static_cast<HFONT>(m_fontCaption.GetSafeHandle()), FALSE);
        step.button->SetTextColor(RGB(0, 0, 0));
        step.button->SetHoverTextColor(RGB(0, 0, 0));
        step.button->SetDisabledTextColor(RGB(0, 0, 0));
        step.button->SetPushedTextColor(RGB(255, 255, 255));
        step.button->SetCaption(LoadText(step.caption));
    }
    m_group.SelectButton(0);

    // Bottom-bar buttons from the skin sheet: normal, hover, pushed, disabled, mask.
    RECT client;
    // Measured after the Resize above, so these are the full-size measures. The bottom bar is
    // placed from them once; later calls of Resize move only the title-bar buttons.
    GetClientRect(&client);
    const int W = client.right, H = client.bottom;
    m_btnNext.SetWindowText(LoadText(IDS_MAIN_CAPTION_NEXT));
    m_btnBack.SetWindowText(LoadText(IDS_MAIN_CAPTION_BACK));
    struct Bar {
        CBmpMaskTextButton* button;
        int x, y;
        UINT normal, hover, pushed, disabled, mask;
    };
    // With a width of 120 the two pairs meet exactly: Back runs from W - 245 to W - 125, where
    // Next starts, and Help from 13 to 133, where Settings starts. A height of 35 from H - 40
    // leaves 5 pixels below. Each pair shares one mask image.
    const Bar bars[4] = {{&m_btnNext, W - 125, H - 40, 27, 28, 29, 30, 22},
                         {&m_btnBack, W - 245, H - 40, 23, 24, 25, 26, 22},
                         {&m_btnHelp, 13, H - 40, 10, 11, 12, 13, 9},
                         {&m_btnSettings, 133, H - 40, 14, 15, 16, 17, 9}};
    for (const Bar& bar : bars) {
        // The arguments are not in the order of the table: normal, none, pushed, none, disabled,
        // hover. The images come from the sheet that InitInstance loads before it makes this
        // window.
        bar.button->SetBitmaps(g_skinSheet.GetImage(bar.normal), nullptr, g_skinSheet.GetImage(bar.pushed), nullptr,
                               g_skinSheet.GetImage(bar.disabled), g_skinSheet.GetImage(bar.hover));
        bar.button->SetMaskBitmapHandle(g_skinSheet.GetImage(bar.mask));
        bar.button->MoveWindow(bar.x, bar.y, 120, 35);
        CString text;
        // Next and Back were given their window text just above; Help and Settings keep the text
        // they already have, and it becomes the drawn caption here.
        bar.button->GetWindowText(text);
        bar.button->SetCaption(text);
        bar.button->SetTextFont(static_cast<HFONT>(m_fontCaption.GetSafeHandle()), FALSE);
        bar.button->SetTextColor(RGB(0, 0, 0));
        bar.button->SetHoverTextColor(RGB(0, 0, 0));
        bar.button->SetPushedTextColor(RGB(0, 0, 0));
    }

    // Window text and the title-bar buttons' places.
    SetWindowText(LoadText(IDS_APP_TITLE));
    PlaceTitleButtons();

    // Caption offsets of the bottom-bar buttons.
    for (CBmpMaskTextButton* b : {&m_btnHelp, &m_btnSettings}) {
        b->SetTextRect(BMPBTN_NORMAL, 7, -2, 7, -2);
        b->SetTextRect(BMPBTN_HOVER, 7, -2, 7, -2);
        b->SetTextRect(BMPBTN_PUSHED, 7, 0, 7, 0);
    }
    m_btnNext.SetTextRect(BMPBTN_NORMAL, -18, -2, -18, -2);
    m_btnNext.SetTextRect(BMPBTN_HOVER, -18, -2, -18, -2);
    m_btnNext.SetTextRect(BMPBTN_PUSHED, -18, 0, -18, 0);
    m_btnBack.SetTextRect(BMPBTN_NORMAL, 18, -2, 18, -2);
    m_btnBack.SetTextRect(BMPBTN_HOVER, 18, -2, 18, -2);
    m_btnBack.SetTextRect(BMPBTN_PUSHED, 18, 0, 18, 0);
    // Undoes the disabling by SetNavigationState(0) above. The button stays hidden until a state
    // from 1 to 4 shows it.
    m_btnMain.EnableWindow(TRUE);

    // The help pop-up menu.
    m_menuHelp.CreatePopupMenu();
    m_menuHelp.AppendMenu(MF_STRING, ID_MAIN_HELP_CONTENTS, LoadText(IDS_MAIN_MENU_HELP_CONTENTS));
    m_menuHelp.AppendMenu(MF_SEPARATOR, 0, static_cast<LPCWSTR>(nullptr));
    m_menuHelp.AppendMenu(MF_STRING, ID_MAIN_ABOUT, LoadText(IDS_MAIN_MENU_ABOUT));
}

void CVlDVDVer2Dlg::SetupTooltips()
{
    // The control sees no mouse messages by itself; PreTranslateMessage relays them to it.
    m_tooltip.Create(this);
    const struct {
        CWnd* button;
        UINT text;
    } tips[] = {{&m_btnClose, IDS_MAIN_TIP_CLOSE},        {&m_btnCenter, IDS_MAIN_TIP_CENTER},
                {&m_btnMinimize, IDS_MAIN_TIP_MINIMIZE},  {&m_btnMain, IDS_MAIN_TIP_MAIN},
                {&m_btnMenuEdit, IDS_MAIN_TIP_MENU_EDIT}, {&m_btnPreview, IDS_MAIN_TIP_PREVIEW},
                {&m_btnWrite, IDS_MAIN_TIP_WRITE},        {&m_btnNext, IDS_MAIN_CAPTION_NEXT},
                {&m_btnBack, IDS_MAIN_CAPTION_BACK},      {&m_btnSettings, IDS_MAIN_TIP_SETTINGS},
                {&m_btnHelp, IDS_MAIN_TIP_HELP}};
    for (const auto& tip : tips) m_tooltip.AddTool(tip.button, LoadText(tip.text));
}

// The buttons are placed from the right edge, so this must follow each change of width, as Resize
// does. They are 18 wide and 21 apart: close starts at W - 23 and leaves 5 pixels at the edge,
// minimise at W - 44 and centre at W - 65, with gaps of 3.
void CVlDVDVer2Dlg::PlaceTitleButtons()
{
    RECT client;
    GetClientRect(&client);
    const int W = client.right;
    if (m_btnClose.m_hWnd) m_btnClose.MoveWindow(W - 23, 0, 18, 28);
    if (m_btnMinimize.m_hWnd) m_btnMinimize.MoveWindow(W - 44, 0, 18, 28);
    if (m_btnCenter.m_hWnd) m_btnCenter.MoveWindow(W - 65, 0, 18, 28);
}

void CVlDVDVer2Dlg::Resize(int width, int height)
{
    // SWP_NOMOVE keeps the top left corner where the user put it; the two zeros are ignored. The
    // call also sends WM_WINDOWPOSCHANGING, so a visible editor lays out its canvas again through
    // OnWindowPosChanging.
    SetWindowPos(nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    PlaceTitleButtons();
}

void CVlDVDVer2Dlg::EnableMainButtons(BOOL enable)
{
    // SetMode hands this method to the wizard as a callback, which lets the wizard lock the
    // title-bar buttons and free them again.
    for (CWnd* b : {static_cast<CWnd*>(&m_btnClose), static_cast<CWnd*>(&m_btnCenter),
                    static_cast<CWnd*>(&m_btnMinimize)})
        if (b->m_hWnd) b->EnableWindow(enable);
}

// SetMode uses 0 for the start page and the wizard, 1 for the editor, 3 for the preview and 4 for
// writing; StartWizard then sets 5. The step buttons show in 1 to 4, Next in 1 to 3, Back in 3 and
// 4. So the editor has only Next, the preview has both and the writing page only Back.
void CVlDVDVer2Dlg::SetNavigationState(int state)
{
    m_nNavState = state;
    CWnd* steps[4] = {&m_btnMain, &m_btnMenuEdit, &m_btnPreview, &m_btnWrite};
    const bool stepsShown = state >= 1 && state <= 4;
    for (CWnd* b : steps) {
        if (!b->m_hWnd) continue;
        b->ShowWindow(stepsShown ? SW_SHOW : SW_HIDE);
        // State 0 also disables the step buttons, and 1 to 4 enable them. State 5 hides them but
        // leaves that flag as it was.
        if (state == 0) b->EnableWindow(FALSE);
        else if (stepsShown) b->EnableWindow(TRUE);
    }
    if (m_btnNext.m_hWnd) m_btnNext.ShowWindow(state >= 1 && state <= 3 ? SW_SHOW : SW_HIDE);
    if (m_btnBack.m_hWnd) m_btnBack.ShowWindow(state == 3 || state == 4 ? SW_SHOW : SW_HIDE);
}

// The capture pane is not among those tested, so while it is up the answer is MAINMODE_NONE.
int CVlDVDVer2Dlg::GetVisiblePane() const
{
    if (IsShown(m_pStartPage)) return MAINMODE_START;
    if (IsShown(m_pEditor)) return MAINMODE_EDITOR;
    if (IsShown(m_pPreview)) return MAINMODE_PREVIEW;
    if (IsShown(m_pWriting)) return MAINMODE_WRITING;
    if (IsShown(m_pWizard)) return MAINMODE_WIZARD;
    return MAINMODE_NONE;
}

int CVlDVDVer2Dlg::ResolveMode(int mode) const
{
    if (mode != MAINMODE_NEXT && mode != MAINMODE_BACK) return mode;
    const int visible = GetVisiblePane();
    // Needs the values of editor, preview and writing to follow each other in that order. From the
    // preview, Next gives writing and Back gives the editor. The ends of the range are kept by
    // SetNavigationState, which hides Back in the editor and Next on the writing page.
    if (visible >= MAINMODE_EDITOR && visible <= MAINMODE_WRITING) return mode == MAINMODE_NEXT ? visible + 1 : visible - 1;
    // With no step pane showing, the request is returned unresolved, and SetMode's default case
    // then does nothing.
    return mode;
}

// Must run before the panes are hidden. The preview and the capture are stopped only while IsShown
// says so, and a pane hidden first would go on running out of sight. The editor is stopped
// whenever it exists.
void CVlDVDVer2Dlg::Pause()
{
    if (m_pEditor) m_pEditor->StopPlayback();
    if (IsShown(m_pPreview)) m_pPreview->EndPreview();
    if (IsShown(m_pCapture)) m_pCapture->StopStateMachine();
}

// Null pointers and panes without a window are skipped. When `shown` is itself null, every pane is
// hidden.
void CVlDVDVer2Dlg::HidePanesExcept(CWnd* shown)
{
    CWnd* panes[6] = {m_pStartPage, m_pEditor, m_pPreview, m_pWriting, m_pCapture, m_pWizard};
    for (CWnd* pane : panes)
        if (pane && pane != shown && pane->m_hWnd) pane->ShowWindow(SW_HIDE);
}

// The null pointer left behind has a meaning elsewhere: the step buttons do nothing without an
// editor, OnApplicationClose asks no save question, and EnsureEditor makes a new one.
void CVlDVDVer2Dlg::DestroyEditor()
{
    if (!m_pEditor) return;
    if (m_pEditor->m_hWnd) m_pEditor->DestroyWindow();
    delete m_pEditor;
    m_pEditor = nullptr;
}

// The wizard frame is hidden and deleted later, not destroyed here: it is often the sender of
// the message that leads here, and deleting it at once would free it inside its own handler.
void CVlDVDVer2Dlg::RetireWizard()
{
    if (!m_pWizard) return;
    // Only one retired frame is kept, so an earlier one is freed before its pointer is
    // overwritten.
    DropRetiredWizard();
    if (m_pWizard->m_hWnd) {
        m_pWizard->ShowWindow(SW_HIDE);
        // The frame still exists for a while, so it is disabled to take no more input.
        m_pWizard->EnableWindow(FALSE);
    }
    // Freed by the next DropRetiredWizard: before a new wizard is made, when another one retires,
    // or in OnDestroy. From here on m_pWizard is null, so the rest of the window treats the wizard
    // as gone.
    m_pRetiredWizard = m_pWizard;
    m_pWizard = nullptr;
}

void CVlDVDVer2Dlg::DropRetiredWizard()
{
    if (!m_pRetiredWizard) return;
    if (m_pRetiredWizard->m_hWnd) m_pRetiredWizard->DestroyWindow();
    delete m_pRetiredWizard;
    m_pRetiredWizard = nullptr;
}

void CVlDVDVer2Dlg::DestroyPreview()
{
    if (!m_pPreview) return;
    if (m_pPreview->m_hWnd) {
        // Ended before its window goes, whether the pane is visible or not, unlike in Pause.
        m_pPreview->EndPreview();
        m_pPreview->DestroyWindow();
    }
    delete m_pPreview;
    m_pPreview = nullptr;
}

void CVlDVDVer2Dlg::EnsureEditor()
{
    if (m_pEditor) return;
    auto* editor = new CDVDEditDlg;
    if (!editor->Create(this)) {
        delete editor;
        return;
    }
    PlacePaneBelowButtons(editor->m_hWnd, kPaneRect);
    // Set only once the window exists, so a non-null m_pEditor means that the creation succeeded.
    // Callers have to test for null after this method, since a failed creation is not reported in
    // any other way.
    m_pEditor = editor;
}

void CVlDVDVer2Dlg::OpenProjectInEditor(const CString& path, int format)
{
    EnsureEditor();
    if (!m_pEditor) return;
    // The project is loaded before the change of mode, so the editor comes forward already filled.
    // SetMode then also retires a wizard that is still open.
    m_pEditor->LoadProject(path, format);
    m_pEditor->UpdateCurrentItemView();
    SetMode(MAINMODE_EDITOR);
}

void CVlDVDVer2Dlg::SelectGroupForCurrentMode() { m_group.SelectButton(GroupIndexForMode(m_nMode)); }

// Returns TRUE when the project can go on to the step. Otherwise it tells the user why and puts
// the group buttons back, so the caller only has to leave the mode alone.
BOOL CVlDVDVer2Dlg::ValidateProject(UINT suffixId)
{
    const int code = (g_validator ? g_validator : ValidateWithManager)();
    if (code == 0) return TRUE;
    // Indexed by the validator's code, with slot 0 unused. Code 3 with IDS_MAIN_CANNOT_PREVIEW,
    // for example, shows the text of IDS_MAIN_REASON_NO_TITLE followed directly by that of the
    // refused step.
    static const UINT kReasons[6] = {0, IDS_MAIN_REASON_EMPTY_MENU, IDS_MAIN_REASON_EMPTY_SLIDE,
                                     IDS_MAIN_REASON_NO_TITLE, IDS_MAIN_REASON_OPENING_ONLY,
                                     IDS_MAIN_REASON_BROKEN_LINK};
    // Any other code gives the suffix alone.
    const CString reason = code >= 1 && code <= 5 ? LoadText(kReasons[code]) : CString();
    const CString text = reason + LoadText(suffixId);
    ShowMessageDlg(text, MB_OK);
    // The click has already moved the selection to the refused step. SetMode has not touched
    // m_nMode at that point, so it still names the group button to go back to.
    SelectGroupForCurrentMode();
    return FALSE;
}

// Changes of page go through here. The cases keep to one pattern: stop what is running while its
// pane is still visible, make the wanted pane if it is missing, then hide the rest and set buttons
// and size. A refused preview or writing step leaves the current pane and m_nMode as they are, and
// so does the settings case, which only runs a dialog over them.
void CVlDVDVer2Dlg::SetMode(int requested)
{
    const int mode = ResolveMode(requested);
    switch (mode) {
        case MAINMODE_START:
            Pause();
            HidePanesExcept(m_pStartPage);
            if (m_pStartPage && m_pStartPage->m_hWnd) m_pStartPage->ShowWindow(SW_SHOW);
            m_nMode = MAINMODE_START;
            SetNavigationState(0);
            Resize(kFullWidth, kFullHeight);
            break;
        case MAINMODE_EDITOR:
            EnsureEditor();
            if (IsShown(m_pPreview)) m_pPreview->EndPreview();
            if (IsShown(m_pCapture)) m_pCapture->StopStateMachine();
            if (m_pEditor) {
                m_pEditor->ShowWindow(SW_SHOW);
                // The capture case disables the editor as well as hiding it; this is where it is
                // enabled again.
                m_pEditor->EnableWindow(TRUE);
                m_pEditor->RefreshPanes();
            }
            HidePanesExcept(m_pEditor);
            // The wizard ends when the editor opens, as the wizard case in turn destroys the
            // editor, so after either case only one of the two is in use.
            RetireWizard();
            SetNavigationState(1);
            Resize(kFullWidth, kFullHeight);
            m_group.SelectButton(0);
            m_nMode = MAINMODE_EDITOR;
            break;
        case MAINMODE_PREVIEW:
            // Checked before anything is stopped or hidden, so a refusal changes nothing on screen
            // but the message.
            if (!ValidateProject(IDS_MAIN_CANNOT_PREVIEW)) break;
            if (m_pEditor) m_pEditor->StopPlayback();
            if (IsShown(m_pCapture)) m_pCapture->StopStateMachine();
            if (!m_pPreview) {
                m_pPreview = new CPreviewDlg;
                if (m_pPreview->Create(this)) {
                    PlacePaneBelowButtons(m_pPreview->m_hWnd, kPaneRect);
                } else {
                    delete m_pPreview;
                    m_pPreview = nullptr;
                }
            }
            // The pane is kept between visits but started anew at each entry, which pairs with the
            // EndPreview that the other cases call on leaving it.
            if (m_pPreview) m_pPreview->StartPreview();
            HidePanesExcept(m_pPreview);
            if (m_pPreview) m_pPreview->ShowWindow(SW_SHOW);
            SetNavigationState(3);
            Resize(kFullWidth, kFullHeight);
            m_nMode = MAINMODE_PREVIEW;
            m_group.SelectButton(1);
            break;
        case MAINMODE_WRITING:
            if (!ValidateProject(IDS_MAIN_CANNOT_WRITE)) break;
            Pause();
            // Kept between visits, until OnBackToWizardMain or OnDestroy frees it, so the mode
            // flag and the companion file are given only when a new page is made.
            if (!m_pWriting) {
                m_pWriting = new CStartWritingDlg(nullptr);
                // m_bSettingFromWizard may have been set before the page existed; OnWizardSetting
                // tells a page that is already there directly.
                m_pWriting->SetModeFlag(m_bSettingFromWizard ? 1 : 0);
                if (m_pWriting->Create(this)) {
                    PlacePaneBelowButtons(m_pWriting->m_hWnd, kPaneRect);
                    m_pWriting->SetCompanionProjectFile(m_strProjectPath);
                } else {
                    DestroyWritingPage(m_pWriting);
                }
                m_strProjectPath.Empty();  // handed to the page once
            }
            HidePanesExcept(m_pWriting);
            if (m_pWriting) m_pWriting->ShowWindow(SW_SHOW);
            m_nMode = MAINMODE_WRITING;
            Resize(kFullWidth, kFullHeight);
            SetNavigationState(4);
            m_group.SelectButton(2);
            break;
        case MAINMODE_SETTINGS: {
            if (m_pEditor) m_pEditor->StopPlayback();
            CSettingModalDlg modal(nullptr);
            modal.DoModal();
            // Called whichever button closed the dialog. A capture pane made later reads the
            // settings when it is constructed.
            if (m_pCapture) m_pCapture->ApplySettings();
            break;
        }
        case MAINMODE_CAPTURE:
            if (m_pEditor) m_pEditor->StopPlayback();
            if (IsShown(m_pPreview)) m_pPreview->EndPreview();
            if (!m_pCapture) {
                // Made once, on the first entry; every entry searches the devices again. Its
                // encode settings button runs the DV capture settings dialog.
                CCaptureDialog::SetSettingsRunner([] {
                    CEZWizardDVCapStg dialog(nullptr);
                    dialog.DoModal();
                });
                CSysSettings* settings = CSysSettings::GetInstance();
                // Without a settings object the pane gets an empty folder and NTSC.
                m_pCapture = new CCaptureDialog(settings ? settings->GetCaptureFolder() : CString(), this,
                                                settings && settings->m_tvStandard.IsPAL() ? TV_SYSTEM_PAL : TV_SYSTEM_NTSC);
                if (m_pCapture->Create(this)) {
                    m_pCapture->SetWindowPos(nullptr, 5, 29, CCaptureDialog::kWidth, CCaptureDialog::kHeight,
                                             SWP_NOZORDER | SWP_NOACTIVATE);
                } else {
                    delete m_pCapture;
                    m_pCapture = nullptr;
                }
            }
            if (m_pCapture) {
                m_pCapture->StartDeviceSearch();
                m_pCapture->ShowWindow(SW_SHOW);
            }
            if (m_pEditor) {
                // Disabled as well as hidden while capture is up; only the editor case enables it
                // again.
                m_pEditor->EnableWindow(FALSE);
                m_pEditor->ShowWindow(SW_HIDE);
            }
            HidePanesExcept(m_pCapture);
            m_nMode = MAINMODE_CAPTURE;
            Resize(kFullWidth, kFullHeight);
            break;
        case MAINMODE_WIZARD:
            if (IsShown(m_pPreview)) m_pPreview->EndPreview();
            if (IsShown(m_pCapture)) m_pCapture->StopStateMachine();
            if (!m_pWizard) {
                DropRetiredWizard();
                m_pWizard = new CEZWizardBaseDlg;
                if (m_pWizard->CreateWizard(this)) {
                    m_pWizard->SetWindowPos(nullptr, kWizardRect.left, kWizardRect.top,
                                            kWizardRect.right - kWizardRect.left, kWizardRect.bottom - kWizardRect.top,
                                            SWP_NOZORDER | SWP_NOACTIVATE);
                    // The callback holds a plain `this`. That is sound because OnDestroy deletes
                    // the wizard, retired or not, before this object goes.
                    m_pWizard->SetMainButtonsEnabler([this](BOOL enable) { EnableMainButtons(enable); });
                    m_pWizard->SetStartProjectPath(m_strProjectPath);
                } else {
                    delete m_pWizard;
                    m_pWizard = nullptr;
                }
                m_strProjectPath.Empty();  // handed to the wizard once
            }
            HidePanesExcept(m_pWizard);
            if (m_pWizard) m_pWizard->ShowWindow(SW_SHOW);
            // Hides the step buttons along with Next and Back. When the wizard was started through
            // StartWizard, state 5 follows at once.
            SetNavigationState(0);
            // The wizard has a window size of its own; the other pane cases set the full size
            // again.
            Resize(kWizardWidth, kWizardHeight);
            DestroyEditor();
            break;
        // Takes an unresolved Next or Back and any unknown value; the current pane stays.
        default:
            break;
    }
    // Repaints the left edge after every case, refused steps and settings included.
    RECT strip = {0, 0, 40, 768};
    InvalidateRect(&strip, TRUE);
}

BOOL CVlDVDVer2Dlg::PreTranslateMessage(MSG* pMsg)
{
    // What the application object sees first of every message: this window's modal loop is
    // the program's, so the splash's key rule and F1 are offered here.
    if (CSplashWnd::PreTranslateAppMessage(pMsg)) return TRUE;
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_F1) {
        ShowHelp();
        return TRUE;
    }
    if (pMsg->message == WM_KEYDOWN) {
        // Delete belongs to the editor only while it is visible; otherwise the key goes on to the
        // accelerators and the focused control.
        if (pMsg->wParam == VK_DELETE && IsShown(m_pEditor)) {
            m_pEditor->DeleteSelection();
            return TRUE;
        }
        // Left to CDialog, Enter and Escape would act as OK and Cancel and close the program
        // without the questions of OnApplicationClose, and Space would press the button that has
        // the focus.
        if (pMsg->wParam == VK_RETURN || pMsg->wParam == VK_ESCAPE || pMsg->wParam == VK_SPACE) return TRUE;
    }
    // Alt+A and Alt+H arrive as WM_SYSKEYDOWN, so the WM_KEYDOWN tests above do not catch them.
    if (m_hAccel && ::TranslateAcceleratorW(m_hWnd, m_hAccel, pMsg)) return TRUE;
    // Relayed before the base class is asked, since that may consume the message and the tooltip
    // would then miss it.
    if (m_tooltip.m_hWnd) m_tooltip.RelayEvent(pMsg);
    return CDialog::PreTranslateMessage(pMsg);
}

BOOL CVlDVDVer2Dlg::OnEraseBkgnd(CDC* pDC)
{
    RECT client;
    GetClientRect(&client);
    const int W = client.right, H = client.bottom;
    pDC->FillSolidRect(&client, kBackground);
    CDC mem;
    mem.CreateCompatibleDC(pDC);
    CBitmap band;
    if (band.LoadBitmap(IDB_MAIN_TITLE_BAND)) {
        CBitmap* old = mem.SelectObject(&band);
        // The picture is a strip one pixel wide, stretched over the whole width, so the band fits
        // both the full and the wizard size.
        pDC->StretchBlt(0, 0, W, 28, &mem, 0, 0, 1, 28, SRCCOPY);
        // The old bitmap goes back in before `band` is destroyed, because GDI does not delete a
        // bitmap that is still selected into a device context. The two pictures below follow the
        // same rule.
        mem.SelectObject(old);
    }
    CBitmap logo;
    if (logo.LoadBitmap(IDB_MAIN_LOGO)) {
        CBitmap* old = mem.SelectObject(&logo);
        pDC->BitBlt(0, 0, 175, 28, &mem, 0, 0, SRCCOPY);
        mem.SelectObject(old);
    }
    CBitmap bottom;
    if (bottom.LoadBitmap(IDB_MAIN_BOTTOM_BAND)) {
        CBitmap* old = mem.SelectObject(&bottom);
        // Leaves 3 pixels free on the left and 7 on the right: with a client width of 1000 the
        // band covers 3 to 993.
        pDC->StretchBlt(3, H - 45, W - 7 - 3, 45, &mem, 0, 0, 1, 45, SRCCOPY);
        mem.SelectObject(old);
    }
    // TRUE tells Windows that the background is done, so it is not erased a second time with the
    // class brush.
    return TRUE;
}

LRESULT CVlDVDVer2Dlg::OnNcHitTest(CPoint point)
{
    LRESULT hit = CDialog::OnNcHitTest(point);
    // Reporting the bare client area as caption lets the user drag the window by any part that no
    // child covers. It also means that this window gets no ordinary client mouse messages there;
    // buttons and panes are windows of their own and are hit-tested separately.
    return hit == HTCLIENT ? HTCAPTION : hit;
}

LRESULT CVlDVDVer2Dlg::OnQueryDragIcon(WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(m_hIcon); }

LRESULT CVlDVDVer2Dlg::OnWindowPosChanging(WPARAM, LPARAM lParam)
{
    const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
    // The message comes before the change is made. A zero size, an iconic window and a hidden
    // editor are passed over, as there is no canvas to lay out for them.
    if (pos && pos->cx > 0 && pos->cy > 0 && !IsIconic() && IsShown(m_pEditor)) m_pEditor->RelayoutCanvas();
    return Default();
}

LRESULT CVlDVDVer2Dlg::OnDeviceChange(WPARAM wParam, LPARAM lParam)
{
    if (m_pWizard && m_pWizard->m_hWnd) {
        // Windows sends device changes to top-level windows, so the wizard, a child, learns of
        // them only by being handed the message.
        m_pWizard->SendMessage(WM_DEVICECHANGE, wParam, lParam);
        return Default();
    }
    return 0;
}

// Closing through the system, with Alt+F4 for example, asks the same questions as the close
// button. CDialog's own handling would cancel the dialog at once.
void CVlDVDVer2Dlg::OnClose() { OnApplicationClose(0, 0); }

void CVlDVDVer2Dlg::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent == kOpenFailedTimer) {
        // Killed before the message is shown: the box runs a message loop of its own, in which a
        // timer of one millisecond would fire again and open more boxes.
        KillTimer(kOpenFailedTimer);
        ShowMessageDlgId(IDS_MAIN_LOAD_PROJECT_FAILED, MB_OK);
        return;
    }
    CDialog::OnTimer(nIDEvent);
    if (m_bPreviewPending) {
        OnShowPreview();
        KillTimer(kPreviewTimer);
        m_bPreviewPending = FALSE;
    }
}

void CVlDVDVer2Dlg::OnBnClose() { SendMessage(UWM_APPLICATION_CLOSE, 0, 0); }

void CVlDVDVer2Dlg::OnBnMinimize() { ShowWindow(SW_MINIMIZE); }

void CVlDVDVer2Dlg::OnBnHelp()
{
    RECT r;
    m_btnHelp.GetWindowRect(&r);
    // The left and bottom edges are in screen coordinates, as GetWindowRect gives them and
    // TrackPopupMenuEx needs them.
    SendMessage(UWM_APPLICATION_HELP, static_cast<WPARAM>(r.left), static_cast<LPARAM>(r.bottom));
}

void CVlDVDVer2Dlg::OnBnSettings() { SendMessage(UWM_WIZARD_SETTING, 1, 0); }

void CVlDVDVer2Dlg::OnBnMain()
{
    // Nothing to leave when the start page is already up, so the save question of
    // OnBackToWizardMain is not asked.
    if (!IsShown(m_pStartPage)) SendMessage(UWM_BACK_TO_WIZARD_MAIN, 0, 0);
}

void CVlDVDVer2Dlg::OnBnCenter()
{
    RECT r;
    GetWindowRect(&r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    // Centres on the primary screen: a window of 1024 x 768 on a screen of 1280 x 1024 goes to
    // (128, 128).
    SetWindowPos(nullptr, (::GetSystemMetrics(SM_CXSCREEN) - w) / 2, (::GetSystemMetrics(SM_CYSCREEN) - h) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER);
}

void CVlDVDVer2Dlg::OnBnBack() { SetMode(MAINMODE_BACK); }
void CVlDVDVer2Dlg::OnBnNext() { SetMode(MAINMODE_NEXT); }

void CVlDVDVer2Dlg::OnBnMenuEdit()
{
    // The step buttons need an open editor. Without this test the editor case would create an
    // empty one.
    if (m_pEditor) SetMode(MAINMODE_EDITOR);
}

void CVlDVDVer2Dlg::OnBnPreview()
{
    if (m_pEditor) SetMode(MAINMODE_PREVIEW);
}

void CVlDVDVer2Dlg::OnBnWrite()
{
    if (m_pEditor) SetMode(MAINMODE_WRITING);
}

void CVlDVDVer2Dlg::OnShowPreview()
{
    // Going through SetMode again would validate the project once more and restart a preview that
    // is already running.
    if (IsShown(m_pPreview)) return;
    CWaitCursor wait;
    SetMode(MAINMODE_PREVIEW);
}

void CVlDVDVer2Dlg::OnShowSettings()
{
    CWaitCursor wait;
    SetMode(MAINMODE_SETTINGS);
}

void CVlDVDVer2Dlg::OnHelpContents() { ShowHelp(); }
void CVlDVDVer2Dlg::OnAbout() { ShowAbout(); }

void CVlDVDVer2Dlg::ShowAbout()
{
    CVersionInfoDlg dlg(IDB_SPLASH, this);
    dlg.DoModal();
}

void CVlDVDVer2Dlg::ShowHelp() { ShowUsersGuide(CVlDVDVer2App::GetProgramFolder(), IDS_MAIN_HELP_MISSING); }

LRESULT CVlDVDVer2Dlg::OnApplicationClose(WPARAM, LPARAM)
{
    // The wizard is asked about first because it holds unfinished work of its own, and its
    // question replaces the editor's. A retired wizard no longer counts, as m_pWizard is null by
    // then.
    if (m_pWizard) {
        const UINT ask = m_pWizard->IsProjectModified() ? IDS_MAIN_ASK_CLOSE_WIZARD_UNFINISHED : IDS_MAIN_ASK_CLOSE_WIZARD;
        if (ShowMessageDlg(LoadText(ask), MB_YESNO) == IDYES) EndDialog(1);
        return 0;
    }
    const BOOL previewShown = IsShown(m_pPreview);
    // The preview stands still while the save question is up. It resumes only when the user
    // decides to stay, since EndDialog otherwise ends the window.
    if (previewShown) m_pPreview->Pause();
    // With no editor there is nothing to save, so the window closes without a question. EndDialog
    // makes DoModal return in InitInstance, which then ends the program.
    if (!m_pEditor || m_pEditor->QuerySaveChanges()) EndDialog(1);
    else if (previewShown) m_pPreview->Resume();
    return 0;
}

LRESULT CVlDVDVer2Dlg::OnApplicationHelp(WPARAM wParam, LPARAM lParam)
{
    // The menu drops from the help button at the window's bottom edge: where there is no room
    // below, it opens above the button, which stays in view.
    TPMPARAMS params{sizeof(TPMPARAMS), {}};
    if (m_btnHelp.m_hWnd) m_btnHelp.GetWindowRect(&params.rcExclude);
    m_menuHelp.TrackPopupMenuEx(TPM_LEFTALIGN | TPM_VERTICAL, static_cast<int>(wParam), static_cast<int>(lParam), this,
                                m_btnHelp.m_hWnd ? &params : nullptr);
    return 0;
}

LRESULT CVlDVDVer2Dlg::OnMovieSetControl(WPARAM, LPARAM) { return 0; }
LRESULT CVlDVDVer2Dlg::OnQueryCancelAutoPlay(WPARAM, LPARAM) { return 1; }

LRESULT CVlDVDVer2Dlg::OnStartAuthoring(WPARAM wParam, LPARAM lParam)
{
    if (m_pEditor && m_pEditor->m_hWnd) {
        // The project named on the command line, while no page took it, goes onto the disc.
        m_pEditor->SetAuthoringPath(m_strProjectPath);
        m_pEditor->SendMessage(UWM_START_AUTHORING, wParam, lParam);
    }
    return 0;
}

LRESULT CVlDVDVer2Dlg::OnWizardNewTitle(WPARAM, LPARAM)
{
    SetMode(MAINMODE_EDITOR);
    return 0;
}

LRESULT CVlDVDVer2Dlg::OnWizardOpenTitle(WPARAM, LPARAM)
{
    CSysSettings* settings = CSysSettings::GetInstance();
    const CString folder = settings ? settings->GetProjectFolder() : CString();
    CString path;
    // A cancelled choice changes nothing and returns 0, the same as a successful opening; -1 means
    // that a chosen project could not be opened.
    if (!(g_chooser ? g_chooser : ChooseWithProjectDialog)(this, folder, path)) return 0;
    if (N_MultiUtil::PathExists(path)) {
        int format = 11;
        if (!IsOpenableProject(path, format)) {
            // There but no project: the start page stays and says so (the editor would come up
            // with no project and no word of the failure).
            ShowMessageDlgId(IDS_MAIN_LOAD_PROJECT_FAILED, MB_OK);
            return static_cast<LRESULT>(-1);
        }
        OpenProjectInEditor(path, format);
        return 0;
    }
    // A project that went away leaves the history.
    RemoveProjectFromHistory(path);
    ShowMessageDlgId(IDS_MAIN_LOAD_PROJECT_FAILED, MB_OK);
    return static_cast<LRESULT>(-1);
}

LRESULT CVlDVDVer2Dlg::OnWizardCapture(WPARAM wParam, LPARAM)
{
    // A non-zero wParam enters capture. Zero leaves it, for the editor if there is one and
    // otherwise for the start page.
    if (wParam) SetMode(MAINMODE_CAPTURE);
    else SetMode(m_pEditor ? MAINMODE_EDITOR : MAINMODE_START);
    return 0;
}

LRESULT CVlDVDVer2Dlg::OnWizardSetting(WPARAM, LPARAM)
{
    SetMode(MAINMODE_SETTINGS);
    // Set after the settings dialog has closed, and kept even when there is no writing page yet:
    // SetMode reads it when it makes one. OnShowSettings runs the same dialog without setting it.
    m_bSettingFromWizard = TRUE;
    if (m_pWriting) m_pWriting->SetModeFlag(1);
    return 0;
}

LRESULT CVlDVDVer2Dlg::OnBackToWizardMain(WPARAM, LPARAM)
{
    // A user who cancels the save question stays where they are; nothing has been destroyed at
    // this point.
    if (m_pEditor && !m_pEditor->QuerySaveChanges()) return 0;
    DestroyEditor();
    DestroyWritingPage(m_pWriting);
    DestroyPreview();
    // Retired rather than destroyed, since the wizard may itself be the sender of this message.
    // The capture pane is not freed here; SetMode stops and hides it, and OnDestroy deletes it.
    RetireWizard();
    SetMode(MAINMODE_START);
    SetNavigationState(0);
    return 0;
}

// `kind` is 1 for picture, 2 for music, 3 for movie and 4 for DV capture; the first three match
// the start modes of the command line.
LRESULT CVlDVDVer2Dlg::StartWizard(int kind)
{
    SetMode(MAINMODE_WIZARD);
    // The frame's start operation for the mode (a frame runs one mode only).
    if (m_pWizard && m_pWizard->GetMode() == EZMODE_NONE) {
        switch (kind) {
            case 1: m_pWizard->StartPictureWizard(); break;
            case 2: m_pWizard->StartMusicWizard(); break;
            case 3: m_pWizard->StartMovieWizard(); break;
            case 4: m_pWizard->StartDVCaptureWizard(); break;
            default: break;
        }
    }
    SetNavigationState(5);
    return 0;
}

LRESULT CVlDVDVer2Dlg::OnEZWizardMovie(WPARAM, LPARAM) { return StartWizard(3); }
LRESULT CVlDVDVer2Dlg::OnEZWizardDVCap(WPARAM, LPARAM) { return StartWizard(4); }
LRESULT CVlDVDVer2Dlg::OnEZWizardMusic(WPARAM, LPARAM) { return StartWizard(2); }
LRESULT CVlDVDVer2Dlg::OnEZWizardPicture(WPARAM, LPARAM) { return StartWizard(1); }

LRESULT CVlDVDVer2Dlg::OnDVDEditMode(WPARAM, LPARAM)
{
    if (IsShown(m_pEditor)) return 1;
    CWaitCursor wait;
    SetMode(MAINMODE_EDITOR);
    return 1;
}

BOOL CVlDVDVer2Dlg::ImportForeignProject(const CString& path)
{
    if (!m_pEditor) return FALSE;
    // The editor comes up before the file is read, so an import that breaks off still leaves it
    // open with the titles made so far.
    SetMode(MAINMODE_EDITOR);
    CVexoProjFile project;
    if (!project.Load(path) || !project.IsProjectFile()) return FALSE;

    // Slide shows, one per group; a group that does not read ends the import with what was
    // built so far.
    int groups = 0;
    if (project.GetGroupMax(groups)) {
        // Groups and pictures count from 1 in the project file, while the slides of a show count
        // from 0, hence the k - 1 below. With 3 pictures and thumbnail 2, the pass with k = 2
        // takes slide 1 as the button image; a thumbnail of 0 matches no pass.
        for (int g = 1; g <= groups; ++g) {
            int pictures = 0, time = 0, thumbnail = 0;
            CString title, music;
            if (!project.ReadGroup(g, pictures, title, time, music, thumbnail)) return FALSE;
            CDVDSlide* show = nullptr;
            if (m_pEditor->AddSlideShowTitle(&show) != 0 || !show) return FALSE;
            show->SetName(title, TRUE, 1);
            for (int k = 1; k <= pictures; ++k) {
                CString image;
                if (!project.GetImagePath(g, k, image)) return FALSE;
                show->AddSlide(image);
                if (k == thumbnail) show->SetButtonImageFromSlide(k - 1);
                show->RefreshSlideThumbnail(k - 1);
                show->SelectSlide(k - 1, TRUE);
            }
            if (!music.IsEmpty()) {
                show->SetBGMFile(music);
                // The time read from the group is applied only when it names music; without music
                // SlideTime stays as it was.
                show->MusicOn = 1;
                show->SlideTime = time;
            } else {
                show->MusicOn = 0;
            }
            show->SetModified(TRUE);
            show->SetSelectedCaptionShadow(1, TRUE);
            show->RefreshMissingSlides();
        }
        m_pEditor->UpdateCurrentItemView();
    }

    // Movies: Windows Media files are refused and listed; every other file becomes a movie
    // title of the root menu, with its name and its in and out points.
    int movies = 0;
    CString menuTitle;
    if (project.GetMovies(movies, menuTitle)) {
        CInfomationDlg notice(LoadText(IDS_MAIN_REGISTERING_MOVIES));
        notice.Create(this);
        // The notice is modeless and stays up until it is destroyed, so each way out of this block
        // calls this, the early returns included.
        auto closeNotice = [&notice] {
            if (notice.m_hWnd) notice.DestroyWindow();
        };
        FileExtCheck windowsMedia;
        if (!windowsMedia.SetExtensions(LoadText(IDS_MAIN_WMV_EXTENSIONS))) {
            closeNotice();
            return FALSE;
        }
        m_pEditor->SetRootMenuTitle(menuTitle);
        CDVDItemManager* manager = CDVDItemManager::GetInstance();
        // Starts as the title root and moves on to each added title that is of kind
        // DVDITEM_MOVIE_CHAPTERS, so a title of another kind is selected against the last such
        // one, or against itself when there is no target at all.
        CDVDItem* target = manager ? manager->GetTitleRoot() : nullptr;
        CString refused;
        // Movies count from 0, unlike the groups and pictures above.
        for (int m = 0; m < movies; ++m) {
            CString moviePath, movieTitle;
            if (!project.GetMovie(m, moviePath, movieTitle)) {
                closeNotice();
                return FALSE;
            }
            if (windowsMedia.CheckFile(moviePath)) {
                refused += CString(plat::DisplayPath(moviePath.GetString()).c_str()) + L"\n";
                continue;
            }
            CDVDChapterMenu* title = m_pEditor->AddMovieFile(moviePath);
            // A movie that the editor does not take is left out and the import goes on, whereas a
            // record that cannot be read ends it.
            if (!title) continue;
            if (title->GetKind() == DVDITEM_MOVIE_CHAPTERS) target = title;
            if (!movieTitle.IsEmpty()) title->SetName(movieTitle, TRUE, 1);
            ULONGLONG in = 0, out = 0;
            // A missing in or out point counts as 0.
            if (!project.GetInPoint(m, in)) in = 0;
            if (!project.GetOutPoint(m, out)) out = 0;
            m_pEditor->SelectObject(title, target ? target : title, static_cast<int64_t>(in), static_cast<int64_t>(in >> 32),
                                    static_cast<int>(out), static_cast<int>(out >> 32));
        }
        if (!refused.IsEmpty()) {
            CString text;
            text.Format(LoadText(IDS_MAIN_WMV_REFUSED), refused.GetString());
            AfxMessageBox(text, MB_OK);
        }
        closeNotice();
    }

    // The preview follows once the import is through: timer 0 brings it.
    m_bPreviewPending = TRUE;
    SetTimer(kPreviewTimer, kPreviewTimerMs);
    return TRUE;
}

void CVlDVDVer2Dlg::OnDestroy()
{
    CSysSettings::ReleaseInstance();
    CDialog::OnDestroy();
    // The capture is stopped first, while the editor and the other panes still exist.
    if (m_pCapture) m_pCapture->StopStateMachine();
    // WM_DESTROY reaches a parent before its children are destroyed, so the pane windows can still
    // be there. Each is destroyed together with its object and its pointer nulled.
    DestroyEditor();
    if (m_pCapture) {
        if (m_pCapture->m_hWnd) m_pCapture->DestroyWindow();
        delete m_pCapture;
        m_pCapture = nullptr;
    }
    DestroyPreview();
    DestroyWritingPage(m_pWriting);
    if (m_pStartPage) {
        if (m_pStartPage->m_hWnd) m_pStartPage->DestroyWindow();
        delete m_pStartPage;
        m_pStartPage = nullptr;
    }
    // Retiring and then dropping frees both the frame in use and one that was retired earlier.
    RetireWizard();
    DropRetiredWizard();
    // Comes after the panes, since the editor works on the items that this manager holds.
    CDVDItemManager::DestroyInstance();
    ::RemovePropW(m_hWnd, CVlDVDVer2App::kMainWindowProperty);
}

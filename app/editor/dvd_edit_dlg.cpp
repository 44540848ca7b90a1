// The editor window's frame: construction, layout, modes and panes, the editing surfaces, the
// disc-usage gauge, painting, keys and the message map.
#include "app/editor/dvd_edit_dlg.h"

#include <cwchar>
#include <initializer_list>

#include "app/base/registered_messages.h"
#include "app/dialogs/progress_dlg.h"
#include "app/editor/edit_control_base_dlg.h"
#include "app/editor/main_dummy_dialog.h"
#include "app/editor/main_explorer_dialog.h"
#include "app/editor/main_font_dialog.h"
#include "app/editor/main_opening_mov_dlg.h"
#include "app/editor/main_project_dlg.h"
#include "app/editor/main_template_dialog.h"
#include "app/editor/main_video_stg_dlg.h"
#include "app/editor/menu_edit_base_dlg.h"
#include "app/editor/menu_tree_dlg.h"
#include "app/editor/movie_mode.h"
#include "app/model/template_manager.h"
#include "app/model/titles.h"
#include "app/movie/project/model_owner_window.h"
#include "app/resources/resource_ids.h"
#include "app/ui/menu_edit_ctrl.h"
#include "app/ui/skin_sheet.h"
#include "app/workflow/slide_edit_dlg.h"
#include "platform/gui/user/accessible.h"

namespace {

// The mode buttons' slots: first row, then second row.
constexpr POINT kSlots[8] = {{728, 10}, {798, 10}, {868, 10}, {938, 10}, {728, 39}, {798, 39}, {868, 39}, {938, 39}};
// Slots are 70 pixels apart across and 29 down, so a 67 by 23 button leaves gaps of 3 and 6
// pixels. A larger button needs a new slot table as well.
constexpr int kModeButtonWidth = 67, kModeButtonHeight = 23;

// The seven title positions the font pane offers, in order.
constexpr const wchar_t* kPositionNames[7] = {L"左上", L"左下", L"中央上", L"中央", L"中央下", L"右上", L"右下"};
// Title position code of each font-pane entry.
constexpr int kPositionCodes[7] = {0, 2, 3, 4, 5, 6, 8};

// Bitmaps of the gauge and the background.
constexpr UINT kGaugeBack = 15509, kGaugeSegment = 15510, kGaugeOverflow = 15581;
constexpr UINT kBottomTile = 15719, kColumnTile = 15750;

// A mode button's group index, by mode.
constexpr int kGroupIndexOfMode[10] = {0, 1, 2, 3, 4, 5, 9, 8, 7, 6};

// Bitmap resource ids for the faces of one mode button, with 0 where no bitmap is given. Layout
// passes the fields to AddButton in this order. The table is read by group index, not by mode, so
// a row belongs to the button at the same place in Layout's members array.
struct ModeButtonFaces {
    UINT normal, on, focus, disabled, disabledOn, hover, hoverOn, mask;
};
// By group index.
constexpr ModeButtonFaces kModeFaces[10] = {
    {15134, 15135, 0, 15132, 0, 15133, 0, 0},     {15138, 15139, 0, 15136, 0, 15137, 0, 0},
    {15130, 15131, 0, 15128, 0, 15129, 0, 0},     {15126, 15127, 0, 15124, 0, 15125, 0, 0},
    {15571, 15573, 0, 15574, 0, 15572, 0, 0},     {15576, 15578, 0, 15579, 15585, 15577, 0, 0},
    {15697, 15683, 0, 15684, 0, 15682, 0, 0},     {15689, 15691, 0, 15692, 0, 15690, 0, 0},
    {15685, 15687, 0, 15688, 0, 15686, 0, 0},     {15693, 15694, 0, 15695, 0, 15696, 0, 0},
};

// The mode buttons' captions, by mode (their faces are plain plates).
constexpr const wchar_t* kModeCaptions[10] = {L"メニュー", L"テンプレート", L"フォント", L"ファイル", L"動画情報",
                                              L"動画設定", L"プロジェクト", L"オープニング", L"DVD設定", L"シークレット"};

// Plain function form of ReleaseProjectViews, for the manager's callback list, which passes the
// editor back as an untyped pointer. OnInitDialog registers it together with this window, and
// OnDestroy has to remove it with the same pair.
void ReleaseProjectViewsOf(void* editor) { static_cast<CDVDEditDlg*>(editor)->ReleaseProjectViews(); }

}  // namespace

// The values of this set and the two after it are positional and follow the member order of
// ModeFlags. Inserting or moving a member there changes what all three sets mean without a compile
// error.
const CDVDEditDlg::ModeFlags CDVDEditDlg::kMenuEditorFlags{TRUE, TRUE, TRUE, TRUE, FALSE, FALSE,
                                                           TRUE, TRUE, TRUE, TRUE, TRUE};
const CDVDEditDlg::ModeFlags CDVDEditDlg::kSlideEditorFlags{FALSE, TRUE, TRUE, TRUE, FALSE, FALSE,
                                                            FALSE, FALSE, FALSE, FALSE, FALSE};
const CDVDEditDlg::ModeFlags CDVDEditDlg::kMovieEditorFlags{FALSE, FALSE, FALSE, TRUE, TRUE, TRUE,
                                                            FALSE, FALSE, FALSE, FALSE, FALSE};

// Messages without an entry here fall through to CDialog's map. The UWM_ messages use
// ON_REGISTERED_MESSAGE because ids from RegisterWindowMessage are known only at run time, so the
// macro takes a variable instead of a constant.
BEGIN_MESSAGE_MAP(CDVDEditDlg, CDialog)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_BN_CLICKED(IDC_EDIT_MODE_TEMPLATE, &CDVDEditDlg::OnBnTemplate)
    ON_BN_CLICKED(IDC_EDIT_MODE_FONT, &CDVDEditDlg::OnBnFont)
    ON_BN_CLICKED(IDC_EDIT_MODE_EXPLORER, &CDVDEditDlg::OnBnExplorer)
    ON_BN_CLICKED(IDC_EDIT_MODE_TREE, &CDVDEditDlg::OnBnTree)
    ON_WM_ERASEBKGND()
    ON_CBN_SELCHANGE(IDC_EDIT_MEDIA, &CDVDEditDlg::OnMediaChanged)
    ON_WM_PAINT()
    ON_WM_LBUTTONDOWN()
    ON_BN_CLICKED(IDC_EDIT_MODE_MOVIE_INFO, &CDVDEditDlg::OnBnMovieInfo)
    ON_BN_CLICKED(IDC_EDIT_MODE_MOVIE_SETTINGS, &CDVDEditDlg::OnBnMovieSettings)
    ON_WM_KEYDOWN()
    ON_WM_KEYUP()
    ON_BN_CLICKED(IDC_EDIT_MODE_VIDEO, &CDVDEditDlg::OnBnVideo)
    ON_BN_CLICKED(IDC_EDIT_MODE_OPENING, &CDVDEditDlg::OnBnOpening)
    ON_BN_CLICKED(IDC_EDIT_MODE_PROJECT, &CDVDEditDlg::OnBnProjectSettings)
    ON_BN_CLICKED(IDC_EDIT_MODE_SECRET, &CDVDEditDlg::OnBnSecret)
    ON_WM_NCHITTEST()
    ON_BN_CLICKED(IDC_EDIT_PROJECT, &CDVDEditDlg::OnBnProject)
    ON_REGISTERED_MESSAGE(UWM_RECALCULATE_USED_RATIO, &CDVDEditDlg::OnRecalculateUsedRatio)
    ON_REGISTERED_MESSAGE(UWM_SET_FONT, &CDVDEditDlg::OnSetFont)
    ON_REGISTERED_MESSAGE(UWM_CREATE_NEW_FILE, &CDVDEditDlg::OnCreateNewFile)
    ON_REGISTERED_MESSAGE(UWM_OPEN_FILE, &CDVDEditDlg::OnOpenFile)
    ON_REGISTERED_MESSAGE(UWM_SWITCH_TV_SAFE_AREA, &CDVDEditDlg::OnSwitchTVSafeArea)
    ON_REGISTERED_MESSAGE(UWM_START_AUTHORING, &CDVDEditDlg::OnStartAuthoring)
    ON_REGISTERED_MESSAGE(UWM_SWAP_ITEMS, &CDVDEditDlg::OnSwapItems)
    ON_REGISTERED_MESSAGE(UWM_CHANGE_MENU_TEMPLATE, &CDVDEditDlg::OnChangeMenuTemplate)
    ON_REGISTERED_MESSAGE(UWM_CHANGE_PATTERN_TEMPLATE, &CDVDEditDlg::OnChangePatternTemplate)
    ON_REGISTERED_MESSAGE(UWM_SELECT_TEMPLATE, &CDVDEditDlg::OnSelectTemplate)
    ON_REGISTERED_MESSAGE(UWM_CHANGE_MENU_TITLE_FONT, &CDVDEditDlg::OnChangeMenuTitleFont)
    ON_REGISTERED_MESSAGE(UWM_CHANGE_MENU_BUTTON_FONT, &CDVDEditDlg::OnChangeMenuButtonFont)
    ON_REGISTERED_MESSAGE(UWM_CHANGE_FONT_POSITION, &CDVDEditDlg::OnChangeFontPosition)
    ON_REGISTERED_MESSAGE(UWM_ITEM_SELECTED, &CDVDEditDlg::OnItemSelected)
    ON_REGISTERED_MESSAGE(UWM_CHANGE_EDIT_ITEM, &CDVDEditDlg::OnChangeEditItem)
    ON_REGISTERED_MESSAGE(UWM_CHANGE_ITEM_TEXT, &CDVDEditDlg::OnChangeItemText)
    ON_REGISTERED_MESSAGE(UWM_ADD_ITEM_TO_MENU, &CDVDEditDlg::OnAddItemToMenu)
    ON_REGISTERED_MESSAGE(UWM_LOAD, &CDVDEditDlg::OnLoad)
    ON_REGISTERED_MESSAGE(UWM_DELETE_ITEM_FROM_MENU, &CDVDEditDlg::OnDeleteItemFromMenu)
    ON_REGISTERED_MESSAGE(UWM_SLIDE_EDIT_END, &CDVDEditDlg::OnSlideEditEnd)
    ON_REGISTERED_MESSAGE(UWM_MOVIE_EDIT_CLOSE, &CDVDEditDlg::OnMovieEditClose)
    ON_REGISTERED_MESSAGE(UWM_MOVIE_SETTING_DIALOG_DRAW, &CDVDEditDlg::OnMovieSettingDialogDraw)
    ON_COMMAND(CDVDEditDlg::kCmdSave, &CDVDEditDlg::OnSave)
    ON_COMMAND(CDVDEditDlg::kCmdSaveAs, &CDVDEditDlg::OnSaveAs)
    ON_REGISTERED_MESSAGE(UWM_REDRAW_MESSAGE, &CDVDEditDlg::OnRedrawMessage)
    ON_REGISTERED_MESSAGE(UWM_MOVIE_SET_CONTROL, &CDVDEditDlg::OnMovieSetControl)
    ON_REGISTERED_MESSAGE(UWM_ADD_DUMMY_MENU, &CDVDEditDlg::OnAddDummyMenu)
END_MESSAGE_MAP()

// ---- Figures ---------------------------------------------------------------------------------

double CDVDEditDlg::CapacityOfMedia(int index)
{
    // Capacities are in units of 1024 * 1024 bytes, the unit UsedRatioOf reduces its byte count
    // to. The index is the position in the media combo box as Layout fills it: 8.5GB, 4.7GB,
    // 700MB, 650MB. An unknown index counts as the 4.7GB disc.
    switch (index) {
        case 0: return 7884.8;
        case 1: return 4198.4;
        case 2: return 700.0;
        case 3: return 650.0;
        default: return 4198.4;
    }
}

int CDVDEditDlg::UsedRatioOf(int64_t bytes, int index)
{
    // The integer division drops a partial megabyte, and the cast below drops the fraction of the
    // percentage. For index 1, 2147483648 bytes are 2048 MB, and 204800 / 4198.4 is 48.78, so the
    // result is 48. Nothing is capped: 4300 MB give 102, which OnPaint uses to pick the overflow
    // segment.
    const int64_t megabytes = bytes / 1024 / 1024;
    return static_cast<int>(static_cast<double>(megabytes) * 100.0 / CapacityOfMedia(index));
}

int CDVDEditDlg::PositionEntryOfCode(int code)
{
    // Looks the code up in the table instead of computing it, because the codes have gaps: code 5
    // is entry 4, and code 8 is entry 6. Codes 1 and 7 are not in the table and fall back to entry
    // 0, the upper left.
    for (int entry = 0; entry < 7; ++entry)
        if (kPositionCodes[entry] == code) return entry;
    return 0;
}

// The inverse of PositionEntryOfCode for entries 0 to 6. Other values, including the -1 a list
// reports for no selection, give code 0.
int CDVDEditDlg::PositionCodeOfEntry(int entry) { return entry >= 0 && entry < 7 ? kPositionCodes[entry] : 0; }

// Gives the caption point for a position code, with tvSystem 0 reading the NTSC column and 1 the
// PAL column. Code 8 gives (558, 407) for 0 and (560, 414) for 1, while the centre, code 4, is
// (320, 240) in both. On FALSE the caller's point is left as it was.
BOOL CDVDEditDlg::CaptionPointOf(int code, int tvSystem, POINT* point)
{
    struct Row {
        int code;
        POINT ntsc, pal;
    };
    // Each row carries its own code, so the lookup does not depend on row order. The set of codes
    // has to match kPositionCodes, or a position offered in the font pane would have no caption
    // point.
    static constexpr Row kRows[7] = {{0, {82, 73}, {80, 66}},    {2, {82, 407}, {80, 414}},
                                     {3, {320, 73}, {320, 66}},  {4, {320, 240}, {320, 240}},
                                     {5, {320, 407}, {320, 414}}, {6, {558, 73}, {560, 66}},
                                     {8, {558, 407}, {560, 414}}};
    if (tvSystem != 0 && tvSystem != 1) return FALSE;
    for (const Row& row : kRows)
        if (row.code == code) {
            // A null point is accepted, so a caller can merely ask whether a code has a position.
            if (point) *point = tvSystem == 0 ? row.ntsc : row.pal;
            return TRUE;
        }
    return FALSE;
}

// ---- Construction ------------------------------------------------------------------------------

CDVDEditDlg::CDVDEditDlg() : CDialog(IDD_DVD_EDIT_DLG, nullptr) {}

CDVDEditDlg::~CDVDEditDlg()
{
    // The window has to go first, while this is still a CDVDEditDlg: OnDestroy can end the
    // project, which calls back into ReleaseProjectViews, and that uses the menu editor and the
    // tree pane deleted below. From a base class destructor this class's handlers would no longer
    // be reached.
    if (m_hWnd) DestroyWindow();
    // Panes are made on first use by EnsurePane, so those the user did not open are still null
    // here, which delete accepts.
    delete m_pTemplatePane;
    delete m_pMenuTreePane;
    delete m_pFontPane;
    delete m_pExplorerPane;
    delete m_pVideoPane;
    delete m_pOpeningPane;
    delete m_pProjectPane;
    delete m_pSecretPane;
    // The two movie panes were made by movie_mode and are handed back to it for deletion;
    // elsewhere in this class they are reached as windows through movie_mode::PaneWindow.
    movie_mode::DeletePanes(this, m_pMovieInfoPane, m_pMovieSettingPane);
    delete m_pMenuEditor;
}

BOOL CDVDEditDlg::Create(CWnd* pParent)
{
    // Stored before the dialog is created, since creation runs OnInitDialog before it returns. The
    // parent is later dragged by OnLButtonDown and told about control locking by
    // OnMovieSetControl.
    m_pParent = pParent;
    return CDialog::Create(IDD_DVD_EDIT_DLG, pParent);
}

void CDVDEditDlg::DoDataExchange(CDataExchange* pDX)
{
    // Binds the button, label and combo members to the template's controls. This happens inside
    // CDialog::OnInitDialog, so the members have no window before that call and Layout can only
    // run after it.
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_EDIT_USAGE, m_stcUsage);
    DDX_Control(pDX, IDC_EDIT_PROJECT, m_btnProject);
    DDX_Control(pDX, IDC_EDIT_MODE_SECRET, m_btnSecret);
    DDX_Control(pDX, IDC_EDIT_MODE_PROJECT, m_btnProjectSettings);
    DDX_Control(pDX, IDC_EDIT_MODE_OPENING, m_btnOpening);
    DDX_Control(pDX, IDC_EDIT_MODE_VIDEO, m_btnVideo);
    DDX_Control(pDX, IDC_EDIT_MODE_MOVIE_SETTINGS, m_btnMovieSettings);
    DDX_Control(pDX, IDC_EDIT_MODE_MOVIE_INFO, m_btnMovieInfo);
    DDX_Control(pDX, IDC_EDIT_MEDIA, m_cmbMedia);
    DDX_Control(pDX, IDC_EDIT_MODE_TEMPLATE, m_btnTemplate);
    DDX_Control(pDX, IDC_EDIT_MODE_TREE, m_btnTree);
    DDX_Control(pDX, IDC_EDIT_MODE_FONT, m_btnFont);
    DDX_Control(pDX, IDC_EDIT_MODE_EXPLORER, m_btnExplorer);
}

int CDVDEditDlg::OnCreate(LPCREATESTRUCT cs) { return CDialog::OnCreate(cs); }

BOOL CDVDEditDlg::OnInitDialog()
{
    // The base call runs DoDataExchange, which attaches the control members that Layout moves,
    // captions and fills.
    CDialog::OnInitDialog();
    CWaitCursor wait;
    // Made before the manager because it is passed to GetInstance or SetOwner below as the owner
    // of the project.
    m_pModelOwner = std::make_unique<CModelOwnerWindow>(m_hWnd);
    // Registered before the project is fetched or created, so the views can be released whichever
    // side ends the project first.
    CDVDItemManager::AddTreeReleaseCallback(&ReleaseProjectViewsOf, this);
    // A project that already exists is taken over; one is created from the stored settings only
    // when the first call returns null. In both cases the owner is set to this window's model
    // owner further down.
    m_pItemManager = CDVDItemManager::GetInstance();
    if (!m_pItemManager) m_pItemManager = CDVDItemManager::GetInstance(m_pModelOwner.get(), ReadProjectSettings());

    // The template and tree panes are used below without a null test, so they have to exist by
    // this point. The other modes' panes, apart from the secret pane, wait until their button is
    // pressed.
    EnsurePane(MODE_TEMPLATE);
    EnsurePane(MODE_TREE);
    EnsurePane(MODE_SECRET);
    // Creates the menu editor, which the SetEditItem call below uses without a null test.
    Layout();
    m_pMenuTreePane->ShowWindow(SW_SHOW);

    CDVDCommonMenu* root = m_pItemManager ? m_pItemManager->GetTitleRoot() : nullptr;
    if (m_pItemManager && !m_pItemManager->IsModified()) {
        // A new project takes the template pane's first menu template.
        m_pItemManager->SetOwner(m_pModelOwner.get());
        // The temporary list is open just for the ApplyTemplate call. The begin and end calls form
        // a pair, so an early exit between them has to close the list too.
        m_pTemplatePane->BeginTemporaryList(0);
        ApplyTemplate(root, FALSE);
        m_pTemplatePane->EndTemporaryList();
    } else if (m_pItemManager) {
        m_pItemManager->SetOwner(m_pModelOwner.get());
    }

    if (root) {
        // The tree is filled before SelectTree, which finds the entry to select by asking the pane
        // for the item that belongs to the object.
        m_pMenuTreePane->InsertTree(root, nullptr);
        m_pMenuEditor->SetEditItem(root, FALSE);
        SelectTree(root);
    }
    SetupToolTips();
    // SetupToolTips has just written 0% into the usage label, so the size and the ratio are worked
    // out after it; in the other order the label would show 0% for a loaded project.
    if (m_pItemManager) m_pItemManager->RecalcTotalSize();
    UpdateUsedRatio();
    InvalidateCanvas();
    // TRUE leaves it to the dialog manager to set the first focus.
    return TRUE;
}

// Returns the pane for a mode, creating it on the first call. A new pane is placed in kPaneRect
// and left hidden; showing it is the caller's job, so preparing a pane ahead of time does not
// disturb the visible one. The result is null for an unknown mode and when movie_mode supplies no
// pane.
CWnd* CDVDEditDlg::EnsurePane(int mode)
{
    auto place = [this](CWnd* pane) {
        pane->MoveWindow(&kPaneRect);
        pane->ShowWindow(SW_HIDE);
        // The panes' lists and sliders without a label beside them, named for a screen reader
        // by what the mode buttons call them.
        static const struct {
            int id;
            const wchar_t* name;
        } kNames[] = {{IDC_MENU_TREE, L"メニュー"},   {IDC_TEMPLATE_LIST, L"テンプレート"},
                      {IDC_EXPLORER_TREE, L"フォルダ"}, {IDC_EXPLORER_LIST, L"ファイル"},
                      {IDC_OPENING_SLIDER, L"再生位置"}};
        // One table serves every pane: GetDlgItem returns null for an id the pane does not
        // contain, and that entry is skipped.
        for (const auto& n : kNames)
            if (HWND control = ::GetDlgItem(pane->m_hWnd, n.id)) plat::gui::SetWindowAccessibleName(control, n.name);
        return pane;
    };
    switch (mode) {
        case MODE_TREE:
            if (!m_pMenuTreePane) {
                m_pMenuTreePane = new CMenuTreeDlg;
                m_pMenuTreePane->Create(this);
                place(m_pMenuTreePane);
            }
            return m_pMenuTreePane;
        case MODE_TEMPLATE:
            if (!m_pTemplatePane) {
                m_pTemplatePane = new CMainTemplateDialog;
                m_pTemplatePane->Create(this);
                place(m_pTemplatePane);
                // Runs once, when the pane is made, so returning to the pane later does not reset
                // what was selected in it.
                m_pTemplatePane->SelectFirstTemplate();
            }
            return m_pTemplatePane;
        case MODE_FONT:
            if (!m_pFontPane) {
                m_pFontPane = new CMainFontDialog;
                m_pFontPane->Create(this);
                place(m_pFontPane);
                // Strings go in by kPositionNames order, which makes the list index the entry that
                // PositionCodeOfEntry expects. Both seven-element tables have to be changed
                // together.
                for (const wchar_t* name : kPositionNames) m_pFontPane->AddPositionString(name);
                // The argument is an entry, not a code: entry 2 is the upper centre, whose code is
                // 3.
                m_pFontPane->SetFontPosition(2);
                // With a slide editor open the button text settings are switched off, since
                // PreparePane then supplies a caption and no button text. SetMode adjusts this
                // later for a pane that already exists.
                m_pFontPane->ShowButtonTextSettings(m_pSlideEditor == nullptr);
            }
            return m_pFontPane;
        case MODE_EXPLORER:
            if (!m_pExplorerPane) {
                m_pExplorerPane = new CMainExplorerDialog;
                m_pExplorerPane->Create(this);
                place(m_pExplorerPane);
            }
            return m_pExplorerPane;
        case MODE_MOVIE_INFO:
            if (!m_pMovieInfoPane) {
                m_pMovieInfoPane = movie_mode::CreateInfoPane(this);
                if (m_pMovieInfoPane) place(movie_mode::PaneWindow(m_pMovieInfoPane));
            }
            // movie_mode may return no pane. The null is passed on, and OnModeButton answers it by
            // putting the group back on the previous mode.
            return m_pMovieInfoPane ? movie_mode::PaneWindow(m_pMovieInfoPane) : nullptr;
        case MODE_MOVIE_SETTINGS:
            if (!m_pMovieSettingPane) {
                m_pMovieSettingPane = movie_mode::CreateSettingPane(this);
                if (m_pMovieSettingPane) place(movie_mode::PaneWindow(m_pMovieSettingPane));
            }
            return m_pMovieSettingPane ? movie_mode::PaneWindow(m_pMovieSettingPane) : nullptr;
        case MODE_PROJECT:
            if (!m_pProjectPane) {
                m_pProjectPane = new CMainProjectDlg;
                m_pProjectPane->Create(this);
                place(m_pProjectPane);
            }
            return m_pProjectPane;
        case MODE_OPENING:
            if (!m_pOpeningPane) {
                m_pOpeningPane = new CMainOpeningMovDlg;
                m_pOpeningPane->Create(this);
                place(m_pOpeningPane);
            }
            return m_pOpeningPane;
        case MODE_VIDEO:
            if (!m_pVideoPane) {
                m_pVideoPane = new CMainVideoStgDlg;
                m_pVideoPane->Create(this);
                place(m_pVideoPane);
            }
            return m_pVideoPane;
        case MODE_SECRET:
            if (!m_pSecretPane) {
                m_pSecretPane = new CMainDummyDialog;
                m_pSecretPane->Create(this);
                place(m_pSecretPane);
            }
            return m_pSecretPane;
        default: return nullptr;
    }
}

// Lookup without creation, unlike EnsurePane. Loops over the modes use this one so that hiding or
// updating panes does not create those that have not been opened; callers have to expect null.
CWnd* CDVDEditDlg::GetModePane(int mode) const
{
    switch (mode) {
        case MODE_TREE: return m_pMenuTreePane;
        case MODE_TEMPLATE: return m_pTemplatePane;
        case MODE_FONT: return m_pFontPane;
        case MODE_EXPLORER: return m_pExplorerPane;
        case MODE_MOVIE_INFO: return m_pMovieInfoPane ? movie_mode::PaneWindow(m_pMovieInfoPane) : nullptr;
        case MODE_MOVIE_SETTINGS: return m_pMovieSettingPane ? movie_mode::PaneWindow(m_pMovieSettingPane) : nullptr;
        case MODE_PROJECT: return m_pProjectPane;
        case MODE_OPENING: return m_pOpeningPane;
        case MODE_VIDEO: return m_pVideoPane;
        case MODE_SECRET: return m_pSecretPane;
        default: return nullptr;
    }
}

// Layout uses the result without a null test for each mode below MODE_COUNT, so a new mode needs a
// case here as well as entries in the caption, face and group index tables.
CGroupButton* CDVDEditDlg::GetModeButton(int mode)
{
    switch (mode) {
        case MODE_TREE: return &m_btnTree;
        case MODE_TEMPLATE: return &m_btnTemplate;
        case MODE_FONT: return &m_btnFont;
        case MODE_EXPLORER: return &m_btnExplorer;
        case MODE_MOVIE_INFO: return &m_btnMovieInfo;
        case MODE_MOVIE_SETTINGS: return &m_btnMovieSettings;
        case MODE_PROJECT: return &m_btnProjectSettings;
        case MODE_OPENING: return &m_btnOpening;
        case MODE_VIDEO: return &m_btnVideo;
        case MODE_SECRET: return &m_btnSecret;
        default: return nullptr;
    }
}

// Meant to run once per window, from OnInitDialog after the controls are bound. It creates the
// menu editor and the popup menu and appends to the button group and the media list, so a second
// run would make duplicates.
void CDVDEditDlg::Layout()
{
    m_pMenuEditor = new CMenuEditBaseDlg;
    m_pMenuEditor->Create(this);
    m_pMenuEditor->MoveWindow(&kSurfaceRect);
    m_pMenuEditor->ShowWindow(SW_SHOW);
    // The menu editor is the surface the window starts with, and the one CurrentMenu falls back
    // to.
    m_pCurrentSurface = m_pMenuEditor;

    // The mode group, in its order (the group index differs from the mode).
    CGroupButton* members[10] = {&m_btnTree,   &m_btnTemplate, &m_btnFont,    &m_btnExplorer,
                                 &m_btnMovieInfo, &m_btnMovieSettings, &m_btnSecret, &m_btnVideo,
                                 &m_btnOpening, &m_btnProjectSettings};
    // Here i is the group index. The secret button is member 6 although its caption is entry 9 by
    // mode, and kGroupIndexOfMode[9] is 6 accordingly. If members is reordered, that table and
    // kModeFaces have to follow.
    for (int i = 0; i < 10; ++i) {
        const ModeButtonFaces& f = kModeFaces[i];
        m_modeGroup.AddButton(members[i], f.normal, f.on, f.focus, f.disabled, f.disabledOn, f.hover, f.hoverOn, f.mask);
    }
    LOGFONTW face{};
    // A negative height asks for characters 11 pixels high, not for a line cell of that height.
    face.lfHeight = -11;
    face.lfWeight = FW_BOLD;
    face.lfCharSet = SHIFTJIS_CHARSET;
    wcscpy(face.lfFaceName, L"ＭＳ Ｐゴシック");
    m_fontModes.CreateFontIndirect(&face);
    // This loop runs by mode, not by group index, because kModeCaptions is ordered by mode. The
    // buttons are given only the font's handle, so m_fontModes is a member and has to outlive
    // their use of it.
    for (int mode = 0; mode < MODE_COUNT; ++mode) {
        CGroupButton* button = GetModeButton(mode);
        button->SetTextFont(static_cast<HFONT>(m_fontModes.GetSafeHandle()), FALSE);
        button->SetCaption(kModeCaptions[mode]);
        button->SetTextColor(RGB(40, 40, 60));
        button->SetHoverTextColor(RGB(40, 40, 60));
        button->SetPushedTextColor(RGB(20, 20, 90));
        button->SetDisabledTextColor(RGB(150, 150, 150));
    }
    // First row: tree, template, font, explorer; second row: DVD-Video, opening, project,
    // secret. The movie buttons share the template's and the font's slots, hidden.
    CGroupButton* grid[8] = {&m_btnTree,  &m_btnTemplate, &m_btnFont,           &m_btnExplorer,
                             &m_btnVideo, &m_btnOpening,  &m_btnProjectSettings, &m_btnSecret};
    for (int i = 0; i < 8; ++i) grid[i]->MoveWindow(kSlots[i].x, kSlots[i].y, kModeButtonWidth, kModeButtonHeight);
    // PlaceModeButtons does not handle the two movie buttons, so the positions set here stay.
    // SetMode merely shows or hides them.
    m_btnMovieInfo.MoveWindow(kSlots[1].x, kSlots[1].y, kModeButtonWidth, kModeButtonHeight);
    m_btnMovieSettings.MoveWindow(kSlots[2].x, kSlots[2].y, kModeButtonWidth, kModeButtonHeight);
    m_btnMovieInfo.ShowWindow(SW_HIDE);
    m_btnMovieSettings.ShowWindow(SW_HIDE);

    m_cmbMedia.MoveWindow(805, 663, 200, 20);
    // The order of these strings is the index that CapacityOfMedia switches on. Sorting or
    // inserting entries would measure the project against the wrong disc.
    for (const wchar_t* media : {L"メディア:DVD(8.5GB)", L"メディア:DVD(4.7GB)", L"メディア:CD(700MB)", L"メディア:CD(650MB)"})
        m_cmbMedia.AddString(media);
    // Entry 1 is the 4.7GB disc, the same one UpdateUsedRatio assumes when there is no selection.
    m_cmbMedia.SetCurSel(1);
    plat::gui::SetWindowAccessibleName(m_cmbMedia.m_hWnd, L"メディア");
    m_stcUsage.MoveWindow(724, 637, 76, 17);
    m_stcUsage.SetWindowText(L"使用率");

    m_btnProject.MoveWindow(300, 699, 120, 35);
    m_btnProject.SetCaption(L"プロジェクト");
    m_btnProject.SetTextColor(RGB(40, 40, 60));
    m_btnProject.SetHoverTextColor(RGB(20, 20, 90));
    m_btnProject.SetPushedTextColor(RGB(20, 20, 90));
    m_btnProject.SetBitmaps(g_skinSheet.GetImage(18), nullptr, g_skinSheet.GetImage(20), nullptr,
                            g_skinSheet.GetImage(21), g_skinSheet.GetImage(19));
    m_btnProject.SetMaskBitmapHandle(g_skinSheet.GetImage(9));
    m_btnProject.SetTextRect(BMPBTN_NORMAL, 2, -2, 2, -2);
    m_btnProject.SetTextRect(BMPBTN_HOVER, 2, -2, 2, -2);
    // The pushed state uses 0 where the normal and hover states use -2, so the caption sits
    // differently while the button is held down.
    m_btnProject.SetTextRect(BMPBTN_PUSHED, 2, 0, 2, 0);
    // Kept as a member and built once; OnBnProject pops it up again on each click. Its command ids
    // reach OnSave and OnSaveAs through the message map.
    m_menuProject.CreatePopupMenu();
    m_menuProject.AppendMenu(MF_STRING, kCmdSave, L"保存");
    m_menuProject.AppendMenu(MF_SEPARATOR, 0, nullptr);
    m_menuProject.AppendMenu(MF_STRING, kCmdSaveAs, L"名前をつけて保存");

    // Group index 0 is the tree button, matching the tree pane that OnInitDialog shows next.
    m_modeGroup.SelectButton(0);
}

void CDVDEditDlg::SetupToolTips()
{
    // Without a tooltip window the frame still works: PreTranslateMessage relays messages only
    // when the window exists, and UpdateUsedRatio fills the usage label itself.
    if (!m_toolTip.Create(this)) return;
    const struct {
        CWnd* control;
        const wchar_t* text;
    } tips[] = {{&m_btnTemplate, L"テンプレート設定"},
                {&m_btnFont, L"フォントと配置パターン設定"},
                {&m_btnExplorer, L"エクスプローラ"},
                {&m_btnTree, L"メニューツリーの表示"},
                {&m_btnMovieInfo, L"動画情報の表示"},
                {&m_btnMovieSettings, L"動画の設定"},
                {&m_btnVideo, L"DVD-Videoの設定"},
                {&m_btnOpening, L"オープニングムービー"},
                {&m_btnProjectSettings, L"プロジェクト設定"},
                {&m_btnSecret, L"シークレットタイトル設定"},
                {&m_btnProject, L"プロジェクトの保存"}};
    for (const auto& tip : tips) m_toolTip.AddTool(tip.control, tip.text);
    m_toolTip.Activate(TRUE);
    CString usage;
    usage.Format(L"使用率 %d%%", 0);
    m_stcUsage.SetWindowText(usage);
}

// ---- Modes ---------------------------------------------------------------------------------------

void CDVDEditDlg::OnModeButton(int mode)
{
    // Looked up without creating. If the pane is already on screen nothing is done, so pressing
    // the button of the current mode does not reload the pane's contents.
    CWnd* pane = GetModePane(mode);
    if (pane && pane->m_hWnd && pane->IsWindowVisible()) return;
    pane = EnsurePane(mode);
    if (!pane || !pane->m_hWnd) {
        // Nothing to show (the movie mode's panes before it is connected): the group keeps
        // the mode it had.
        m_modeGroup.SelectButton(kGroupIndexOfMode[m_nMode]);
        return;
    }
    // Comes after EnsurePane, since the pane may have just been made, and before ShowWindow, so
    // the pane first appears with current contents. The new pane is shown before the others are
    // hidden, and m_nMode changes only now, which lets the early return above restore the old
    // button.
    PreparePane(mode);
    pane->ShowWindow(SW_SHOW);
    HideOtherPanes(mode);
    m_nMode = mode;
    m_modeGroup.SelectButton(kGroupIndexOfMode[mode]);
}

void CDVDEditDlg::PreparePane(int mode)
{
    switch (mode) {
        case MODE_FONT:
            // An open slide editor takes precedence over the menu. Its caption is passed without
            // button text, which makes ShowTextInFontPane set the position list as well. The fill
            // is forced because the pane is still hidden at this moment.
            if (m_pSlideEditor && m_pSlideEditor->GetSlideShow()) {
                const DVDTEXTINFO caption = m_pSlideEditor->GetSlideShow()->GetSelectedCaptionInfo();
                ShowTextInFontPane(&caption, nullptr, TRUE);
            } else if (CDVDMenu* menu = CurrentMenu()) {
                ShowMenuTextsInFontPane(menu, TRUE);
                // The pattern is read from the first page of the menu's chain, as ShowTemplateOf
                // does, so a later page shows the same choice as the first.
                if (m_pTemplatePane && m_pTemplatePane->m_pRootTemplate)
                    m_pFontPane->SetPatternTemplate(m_pTemplatePane->m_pRootTemplate, menu->GetFirstPageOfChain()->m_nPattern);
            }
            break;
        case MODE_MOVIE_INFO:
        case MODE_MOVIE_SETTINGS:
            // Just the pane being opened is passed, with null for the other. The dynamic_cast
            // gives null when the current object is not a chapter menu.
            movie_mode::AttachPane(m_pMovieEditor, mode == MODE_MOVIE_INFO ? m_pMovieInfoPane : nullptr,
                                   mode == MODE_MOVIE_SETTINGS ? m_pMovieSettingPane : nullptr,
                                   dynamic_cast<CDVDChapterMenu*>(m_pCurrentObject));
            break;
        case MODE_SECRET:
            if (m_pSecretPane) m_pSecretPane->Refresh();
            break;
        default: break;
    }
}

// Hides the panes of the other modes after the new one is shown. Panes that were not created are
// skipped. Opening a movie pane leaves the project, opening, DVD-Video and secret panes as they
// are.
void CDVDEditDlg::HideOtherPanes(int mode)
{
    const bool moviePane = mode == MODE_MOVIE_INFO || mode == MODE_MOVIE_SETTINGS;
    for (int other = 0; other < MODE_COUNT; ++other) {
        if (other == mode) continue;
        CWnd* pane = GetModePane(other);
        if (!pane || !pane->m_hWnd) continue;
        if (moviePane && other != MODE_TEMPLATE && other != MODE_FONT && other != MODE_EXPLORER && other != MODE_TREE &&
            other != MODE_MOVIE_INFO && other != MODE_MOVIE_SETTINGS)
            continue;
        // The film has to stop before its pane is hidden, or it would go on playing out of sight.
        // Switching to the template pane is the exception: the film is not stopped here.
        if (other == MODE_OPENING && mode != MODE_TEMPLATE && pane->IsWindowVisible()) m_pOpeningPane->StopMovie();
        pane->ShowWindow(SW_HIDE);
    }
}

// Applies the set of buttons and the pane for one kind of editor. Unlike OnModeButton it neither
// creates nor prepares panes, so a mode whose pane does not exist yet shows none.
void CDVDEditDlg::SetMode(const ModeFlags& flags, int mode)
{
    m_nMode = mode;
    if (mode >= 0 && mode < MODE_COUNT) m_modeGroup.SelectButton(kGroupIndexOfMode[mode]);
    // The order has to match the order array in PlaceModeButtons, because the two are paired by
    // index.
    const BOOL visible[8] = {flags.tree, flags.tmpl, flags.font, flags.explorer,
                             flags.video, flags.opening, flags.project, flags.secret};
    PlaceModeButtons(visible);
    m_btnMovieInfo.ShowWindow(flags.movieInfo ? SW_SHOW : SW_HIDE);
    m_btnMovieSettings.ShowWindow(flags.movieSettings ? SW_SHOW : SW_HIDE);
    for (int other = 0; other < MODE_COUNT; ++other) {
        CWnd* pane = GetModePane(other);
        if (!pane || !pane->m_hWnd) continue;
        pane->ShowWindow(other == mode ? SW_SHOW : SW_HIDE);
    }
    if (m_pFontPane && m_pFontPane->m_hWnd) m_pFontPane->ShowButtonTextSettings(flags.buttonText);
}

// Closes the gaps left by hidden buttons by giving visible ones the next free slot. Starting with
// all eight shown, hiding the template button keeps the tree in slot 0 and moves the font button
// to slot 1, the explorer to slot 2, DVD-Video up to slot 3 at (938, 10), and the secret button to
// slot 6.
void CDVDEditDlg::PlaceModeButtons(const BOOL visible[8])
{
    CGroupButton* order[8] = {&m_btnTree,  &m_btnTemplate, &m_btnFont,           &m_btnExplorer,
                              &m_btnVideo, &m_btnOpening,  &m_btnProjectSettings, &m_btnSecret};
    bool changed = false;
    int slot = 0;
    for (int i = 0; i < 8; ++i) {
        CGroupButton* button = order[i];
        const BOOL was = button->IsWindowVisible();
        // The flags are compared directly with the result of IsWindowVisible, so they should be
        // exactly TRUE or FALSE; another nonzero value would count as a change.
        if (was != visible[i]) changed = true;
        if (!visible[i]) {
            if (was) button->ShowWindow(SW_HIDE);
            continue;
        }
        // A button moves only when it or a button before it changed visibility.
        if (changed) button->MoveWindow(kSlots[slot].x, kSlots[slot].y, kModeButtonWidth, kModeButtonHeight);
        if (!was) button->ShowWindow(SW_SHOW);
        ++slot;
    }
}

// ---- Current object and the font pane --------------------------------------------------------------

CMenuEditBaseDlg* CDVDEditDlg::MenuEditor() const { return m_pMenuEditor; }

CDVDMenu* CDVDEditDlg::CurrentMenu() const
{
    // While another surface covers the menu editor, the menu editor is kept in m_pSavedSurface, so
    // that one is asked first. If neither cast succeeds, the window's own menu editor is used. The
    // result is null when its current item is not a menu.
    CMenuEditBaseDlg* editor = m_pSavedSurface ? dynamic_cast<CMenuEditBaseDlg*>(m_pSavedSurface)
                                               : dynamic_cast<CMenuEditBaseDlg*>(m_pCurrentSurface);
    if (!editor) editor = m_pMenuEditor;
    return editor ? dynamic_cast<CDVDMenu*>(editor->GetCurrentItem()) : nullptr;
}

// Returns the window to the title root: the editor, template pane, font pane, mode and tree are
// set in turn. The font texts are not forced, so a hidden font pane is left alone and PreparePane
// fills it when it is next opened.
void CDVDEditDlg::UpdateCurrentItemView()
{
    if (!m_pItemManager) return;
    CDVDCommonMenu* root = m_pItemManager->GetTitleRoot();
    if (!root) return;
    m_pMenuEditor->SetEditItem(root, FALSE);
    ShowTemplateOf(root, 0);
    ShowMenuTextsInFontPane(root, FALSE);
    SetMode(kMenuEditorFlags, MODE_TREE);
    m_pMenuEditor->m_btnTv.SetToggle(m_pItemManager->m_bShowSafeArea);
    SelectTree(root);
    InvalidateCanvas();
}

void CDVDEditDlg::ShowTemplateOf(CDVDItem* object, int list)
{
    auto* menu = dynamic_cast<CDVDMenu*>(object);
    if (!m_pTemplatePane || !menu) return;
    m_pTemplatePane->SwitchList(list);
    // Template and pattern are taken from the first page of the chain, so whichever page is passed
    // in, the pane shows the same selection.
    CDVDMenu* first = menu->GetFirstPageOfChain();
    m_pTemplatePane->ShowTemplate(first->m_nTemplate, first->m_nPattern);
}

void CDVDEditDlg::ShowMenuTextsInFontPane(CDVDItem* object, BOOL force)
{
    auto* menu = dynamic_cast<CDVDMenu*>(object);
    if (!menu) return;
    const CDVDText* title = menu->GetText(0);
    // A menu without a title text gives a default DVDTEXTINFO, so the pane is still filled and
    // does not keep the previous menu's title settings.
    const DVDTEXTINFO titleInfo = title ? title->GetTextInfo() : DVDTEXTINFO();
    CDVDButton* first = menu->GetButton(0);
    // The first button stands for the menu's button text. A menu without buttons supplies its
    // title text settings in that place.
    if (first) {
        const DVDTEXTINFO buttonInfo = first->GetTextInfo();
        ShowTextInFontPane(&titleInfo, &buttonInfo, force);
    } else {
        const DVDTEXTINFO buttonInfo = menu->GetTitleTextInfo();
        ShowTextInFontPane(&titleInfo, &buttonInfo, force);
    }
}

void CDVDEditDlg::ShowTextInFontPane(const DVDTEXTINFO* title, const DVDTEXTINFO* button, BOOL force)
{
    if (!m_pFontPane || !m_pFontPane->m_hWnd || !title) return;
    // Without force a hidden pane is left untouched. PreparePane passes TRUE because it fills the
    // pane just before showing it.
    if (!force && !m_pFontPane->IsWindowVisible()) return;
    m_pFontPane->SetTitleFont(title->font);
    m_pFontPane->SetTitleColor(title->colour);
    m_pFontPane->SetTitleAlignment(title->alignment);
    m_pFontPane->SetTitleShadow(title->shadow);
    // With button text the position list stays as it is. Without it the title is treated as a
    // caption, and its kind is a position code: kind 4 selects entry 3, the centre.
    if (button) {
        m_pFontPane->SetButtonFont(button->font);
        m_pFontPane->SetButtonColor(button->colour);
        m_pFontPane->SetButtonAlignment(button->alignment);
        m_pFontPane->SetButtonShadow(button->shadow);
    } else {
        m_pFontPane->SetFontPosition(PositionEntryOfCode(title->kind));
    }
}

void CDVDEditDlg::RefreshExplorer()
{
    if (m_pExplorerPane && m_pExplorerPane->m_hWnd) m_pExplorerPane->ShowCaptureFolder();
}

void CDVDEditDlg::RefreshPanes()
{
    RefreshExplorer();
    UpdateMovieSettingPane();
}

void CDVDEditDlg::RelayoutCanvas()
{
    // The slide and movie surfaces may be absent and the menu editor may be hidden behind them.
    // Just the visible surfaces are put back into kSurfaceRect.
    CWnd* surfaces[3] = {m_pSlideEditor, movie_mode::Window(m_pMovieEditor), m_pMenuEditor};
    for (CWnd* surface : surfaces)
        if (surface && surface->m_hWnd && surface->IsWindowVisible()) surface->MoveWindow(&kSurfaceRect);
    InvalidateCanvas();
}

void CDVDEditDlg::UpdateMovieSettingPane()
{
    CWnd* pane = GetModePane(MODE_MOVIE_SETTINGS);
    if (pane && pane->m_hWnd && pane->IsWindowVisible()) movie_mode::UpdateSettingPane(m_pMovieSettingPane);
}

void CDVDEditDlg::RecheckMovie()
{
    if (m_pMovieEditor) movie_mode::Recheck(m_pMovieEditor);
}

void CDVDEditDlg::SendDeleteMovie()
{
    if (CWnd* window = movie_mode::Window(m_pMovieEditor)) window->SendMessage(UWM_DELETE_MOVIE, 0, 0);
}

LRESULT CDVDEditDlg::SendResumeMovie()
{
    // Returns 0 when the opening pane has not been created, otherwise the pane's own answer.
    return m_pOpeningPane && m_pOpeningPane->m_hWnd ? m_pOpeningPane->SendMessage(UWM_RESUME_MOVIE, 0, 0) : 0;
}

void CDVDEditDlg::SelectTree(CDVDItem* object)
{
    if (m_pMenuTreePane && object) m_pMenuTreePane->SelectTreeItem(m_pMenuTreePane->GetTreeItem(object));
}

void CDVDEditDlg::InvalidateCanvas(BOOL erase)
{
    // The menu editor's canvas is invalidated even when another surface is in front. If that
    // surface has a menu editor of its own, its canvas is invalidated as well.
    CMenuEditBaseDlg* editor = m_pMenuEditor;
    if (editor && editor->GetCanvas() && editor->GetCanvas()->m_hWnd) editor->GetCanvas()->Invalidate(erase);
    if (m_pCurrentSurface && m_pCurrentSurface != m_pMenuEditor) {
        if (CMenuEditBaseDlg* stand = movie_mode::SurfaceEditor(m_pCurrentSurface))
            if (stand->GetCanvas() && stand->GetCanvas()->m_hWnd) stand->GetCanvas()->Invalidate(erase);
    }
}

void CDVDEditDlg::RedrawSurfaceArea(const RECT& area)
{
    // RDW_UPDATENOW paints before the call returns, so the caller can rely on the area being
    // current. The rectangle is in the surface's client coordinates.
    if (m_pCurrentSurface && m_pCurrentSurface->m_hWnd)
        m_pCurrentSurface->RedrawWindow(&area, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

// ---- Surfaces --------------------------------------------------------------------------------------

void CDVDEditDlg::StopPlayback()
{
    // An open slide editor is asked to stop its music; otherwise the menu editor stops its
    // background music. The movie timer is handled separately, because a movie editor may be open
    // alongside either.
    if (m_pSlideEditor) m_pSlideEditor->StopMusic();
    else if (CMenuEditBaseDlg* editor = MenuEditor()) editor->StopBGM();
    if (m_pMovieEditor) movie_mode::StopPlayTimer(m_pMovieEditor);
}

// Takes down the slide editor and uncovers the current surface. With restore the editor is first
// given a null slide show, so it drops the one it was editing. Calling this with no slide editor
// open does nothing.
void CDVDEditDlg::CloseSlideEditor(BOOL restore)
{
    if (!m_pSlideEditor) return;
    StopPlayback();
    if (restore) m_pSlideEditor->SetSlideShow(nullptr, FALSE);
    // The surface underneath is shown and enabled before the editor's window goes, so the area is
    // not left empty and the surface accepts input again.
    if (m_pCurrentSurface && m_pCurrentSurface->m_hWnd) {
        m_pCurrentSurface->ShowWindow(SW_SHOW);
        m_pCurrentSurface->EnableWindow(TRUE);
        m_pCurrentSurface->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    }
    CSlideEditDlg* editor = m_pSlideEditor;
    // The member is cleared before the editor is taken down. Handlers that run meanwhile test
    // m_pSlideEditor and would otherwise use an object that is on its way out.
    m_pSlideEditor = nullptr;
    editor->CloseEditor();
    if (editor->m_hWnd) editor->DestroyWindow();
    delete editor;
}

void CDVDEditDlg::CloseMovieEditor(BOOL restore)
{
    if (!m_pMovieEditor) return;
    StopPlayback();
    if (restore) {
        movie_mode::SelectMovie(m_pMovieEditor, nullptr, FALSE);
    }
    // This has to come before the block below, which shows and enables m_pCurrentSurface;
    // otherwise the movie surface about to be deleted would be the one brought back.
    if (m_pSavedSurface) {
        // The menu editor comes back as the current surface.
        m_pCurrentSurface = m_pSavedSurface;
        m_pSavedSurface = nullptr;
    }
    if (m_pCurrentSurface && m_pCurrentSurface->m_hWnd) {
        m_pCurrentSurface->ShowWindow(SW_SHOW);
        m_pCurrentSurface->EnableWindow(TRUE);
        m_pCurrentSurface->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    }
    CRootMovieDialog* editor = m_pMovieEditor;
    // Cleared ahead of CloseAndDelete for the same reason as in CloseSlideEditor: messages handled
    // during the teardown should find no movie editor.
    m_pMovieEditor = nullptr;
    movie_mode::CloseAndDelete(editor);
}

// ---- Gauge -------------------------------------------------------------------------------------------

void CDVDEditDlg::OnMediaChanged()
{
    // Without a project there is no total to work out again, and the gauge is updated directly;
    // the ratio is then 0 on whichever disc is chosen.
    if (m_pItemManager) m_pItemManager->RecalcTotalSize();
    else UpdateUsedRatio();
}

LRESULT CDVDEditDlg::OnRecalculateUsedRatio(WPARAM, LPARAM)
{
    UpdateUsedRatio();
    return 0;
}

void CDVDEditDlg::UpdateUsedRatio()
{
    const int64_t total = m_pItemManager ? m_pItemManager->m_totalSize : 0;
    // Both a missing combo box and a selection of -1 count as entry 1, the 4.7GB disc. The ratio
    // is stored even when the window does not exist, and just the drawing is skipped.
    const int selection = m_cmbMedia.m_hWnd ? m_cmbMedia.GetCurSel() : 1;
    m_nUsedRatio = UsedRatioOf(total, selection < 0 ? 1 : selection);
    if (!m_hWnd) return;
    // No erase is needed, since OnPaint copies a finished image over the gauge; erasing first
    // would make it flicker.
    InvalidateRect(&kGaugeRect, FALSE);
    if (m_stcUsage.m_hWnd) {
        // The label is drawn over the window's background: the new text goes in, then the
        // background under it and the label are drawn again at once.
        CString text;
        text.Format(L"使用率 %d%%", m_nUsedRatio);
        m_stcUsage.SetWindowText(text);
        CRect label;
        m_stcUsage.GetWindowRect(&label);
        // GetWindowRect answers in screen coordinates, while InvalidateRect on this window expects
        // client ones.
        ScreenToClient(&label);
        InvalidateRect(&label, TRUE);
        m_stcUsage.Invalidate(TRUE);
        UpdateWindow();
    }
}

void CDVDEditDlg::OnPaint()
{
    // Constructed before the early return below: CPaintDC calls BeginPaint, which validates the
    // update region. Leaving without it would make Windows send WM_PAINT again and again.
    CPaintDC dc(this);
    CDC memory;
    if (!memory.CreateCompatibleDC(&dc)) return;
    const int width = kGaugeRect.right - kGaugeRect.left, height = 18;
    CBitmap canvas;
    canvas.CreateCompatibleBitmap(&dc, width, height);
    CBitmap* old = memory.SelectObject(&canvas);
    CBitmap back;
    if (back.LoadBitmap(kGaugeBack))
        DrawBitmapAt(&memory, static_cast<HBITMAP>(back.GetSafeHandle()), 0, 0, width, height, FALSE, SRCCOPY);
    else
        memory.FillSolidRect(0, 0, width, height, RGB(60, 60, 60));
    // The gauge is composed in memory and copied in one step. Its colour applies to the whole bar:
    // at 100 the normal segment is still used, from 101 on the overflow one. Segments are 8 pixels
    // wide at a pitch of 10, starting at 1, so the fourth is drawn at x = 31.
    const int segments = GaugeSegmentsOf(m_nUsedRatio);
    CBitmap segment;
    if (segment.LoadBitmap(m_nUsedRatio <= 100 ? kGaugeSegment : kGaugeOverflow))
        for (int i = 0; i < segments; ++i)
            DrawBitmapAt(&memory, static_cast<HBITMAP>(segment.GetSafeHandle()), i * 10 + 1, 1, 8, 15, FALSE, SRCCOPY);
    dc.BitBlt(kGaugeRect.left, kGaugeRect.top, width, height, &memory, 0, 0, SRCCOPY);
    // The bitmap has to be out of the memory context before canvas is destroyed, because GDI does
    // not delete a bitmap that is still selected.
    memory.SelectObject(old);
}

BOOL CDVDEditDlg::OnEraseBkgnd(CDC* pDC)
{
    CRect client;
    GetClientRect(&client);
    CRect clip;
    pDC->GetClipBox(&clip);
    // Only the clip box is filled, which limits the work when a small area such as the usage label
    // is erased. This colour also stays as the background if a tile bitmap cannot be loaded.
    pDC->FillSolidRect(&clip, RGB(255, 243, 203));
    CDC source;
    if (source.CreateCompatibleDC(pDC)) {
        CBitmap bottom, column;
        if (bottom.LoadBitmap(kBottomTile)) {
            CBitmap* old = source.SelectObject(&bottom);
            // The first pixel column of the tile is repeated across the window, giving a 45 pixel
            // band along the bottom edge. The other tile is drawn afterwards from the top, 695
            // pixels high, and wins where the two overlap.
            for (int x = 0; x < client.Width(); ++x) pDC->BitBlt(x, client.bottom - 45, 1, 45, &source, 0, 0, SRCCOPY);
            source.SelectObject(old);
        }
        if (column.LoadBitmap(kColumnTile)) {
            CBitmap* old = source.SelectObject(&column);
            for (int x = 0; x < client.Width(); ++x) pDC->BitBlt(x, 0, 1, 695, &source, 0, 0, SRCCOPY);
            source.SelectObject(old);
        }
    }
    const struct {
        int x;
        COLORREF colour;
    } lines[3] = {{710, RGB(156, 149, 124)}, {711, RGB(103, 98, 82)}, {712, RGB(255, 253, 246)}};
    // Three adjacent one-pixel lines at x = 710 to 712 form the vertical divider to the left of
    // the mode buttons, which start at x = 728. They are drawn last so that the tiles do not cover
    // them.
    for (const auto& line : lines) pDC->FillSolidRect(line.x, 0, 1, 694, line.colour);
    return TRUE;
}

// ---- Input -------------------------------------------------------------------------------------------

BOOL CDVDEditDlg::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg->message == WM_KEYDOWN) {
        // Return and Escape are swallowed because CDialog would otherwise turn them into OK and
        // Cancel and close the editor; Space would press the focused button. Returning TRUE ends
        // the handling of the message here.
        switch (pMsg->wParam) {
            case VK_RETURN:
            case VK_ESCAPE:
            case VK_SPACE: return TRUE;
            case VK_DELETE: {
                // A text being edited keeps its Delete key.
                wchar_t cls[16] = {};
                // The focused control is recognised by its window class, compared without regard
                // to case. For a text field the break lets the key go on to the tooltip and the
                // normal dialog handling; elsewhere Delete removes the selected items.
                if (pMsg->hwnd) ::GetClassNameW(pMsg->hwnd, cls, 16);
                if (::wcscasecmp(cls, L"Edit") == 0) break;
                DeleteSelection();
                return TRUE;
            }
            default: break;
        }
    }
    // The tooltip has no other view of the mouse messages meant for the buttons, so they are
    // relayed before normal processing.
    if (m_toolTip.m_hWnd) m_toolTip.RelayEvent(pMsg);
    return CDialog::PreTranslateMessage(pMsg);
}

void CDVDEditDlg::DeleteSelection()
{
    // The slide editor takes the key while it is open, so the menu selection hidden behind it is
    // not deleted by accident.
    if (m_pSlideEditor) m_pSlideEditor->DeleteSlides();
    else if (CMenuEditBaseDlg* editor = MenuEditor()) editor->DeleteSelectedItem();
}

void CDVDEditDlg::OnKeyDown(UINT key, UINT repeat, UINT flags)
{
    if (CWnd* window = movie_mode::Window(m_pMovieEditor))
        window->SendMessage(WM_KEYDOWN, key, MAKELPARAM(repeat, flags));
    Default();
}

void CDVDEditDlg::OnKeyUp(UINT key, UINT repeat, UINT flags)
{
    if (CWnd* window = movie_mode::Window(m_pMovieEditor))
        window->SendMessage(WM_KEYUP, key, MAKELPARAM(repeat, flags));
    Default();
}

LRESULT CDVDEditDlg::OnNcHitTest(CPoint point) { return CDialog::OnNcHitTest(point); }

void CDVDEditDlg::OnLButtonDown(UINT flags, CPoint point)
{
    if (m_pParent && m_pParent->m_hWnd) {
        CPoint screen = point;
        ClientToScreen(&screen);
        // A press on the bare frame is passed to the parent as a press on its title bar, so the
        // whole window can be dragged from here. Non-client messages carry screen coordinates,
        // hence the conversion. Posting lets this handler finish before the parent's move loop
        // starts.
        m_pParent->PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(screen.x, screen.y));
    }
    CDialog::OnLButtonDown(flags, point);
}

void CDVDEditDlg::OnBnProject()
{
    CRect r;
    m_btnProject.GetWindowRect(&r);
    // The menu opens below the button's lower left corner, in the screen coordinates
    // TrackPopupMenu expects. Passing this as the owner brings the chosen command to this window's
    // message map.
    m_menuProject.TrackPopupMenu(TPM_LEFTALIGN, r.left, r.bottom, this);
}

LRESULT CDVDEditDlg::OnSetFont(WPARAM info, LPARAM)
{
    // The message carries a pointer in wParam, so the sender has to keep the structure alive until
    // the handler returns. A null pointer is ignored, and so is a font pane that is not visible.
    ShowTextInFontPane(reinterpret_cast<const DVDTEXTINFO*>(info), nullptr, FALSE);
    return 0;
}

LRESULT CDVDEditDlg::OnMovieSetControl(WPARAM enable, LPARAM)
{
    const BOOL on = enable ? TRUE : FALSE;
    // Locks or releases the tree, template, font, explorer and movie buttons and the media list.
    // The DVD-Video, opening, project and secret buttons are not affected. The parent then gets
    // the same message to treat its own controls.
    for (CWnd* control : std::initializer_list<CWnd*>{&m_btnMovieSettings, &m_btnMovieInfo, &m_btnTemplate, &m_btnTree,
                                                      &m_btnFont, &m_cmbMedia, &m_btnExplorer})
        control->EnableWindow(on);
    if (m_pParent && m_pParent->m_hWnd) m_pParent->SendMessage(UWM_MOVIE_SET_CONTROL, enable, 0);
    return 0;
}

// Makes the window let go of what it holds from the project, and is called by the manager through
// ReleaseProjectViewsOf when the project ends. The window checks are needed because it can run at
// different stages of the window's life.
void CDVDEditDlg::ReleaseProjectViews()
{
    // The movie editing mode lets go of its title before the movie edit data made for the
    // titles go; the slide editor, the menu editor and the tree follow.
    CloseMovieEditor(TRUE);
    movie_mode::ReleaseMovieData();
    CloseSlideEditor(FALSE);
    if (m_pMenuEditor && m_pMenuEditor->m_hWnd) {
        m_pMenuEditor->ClearEditItem();
        // The canvas keeps its page for painting: it lets go too.
        if (m_pMenuEditor->GetCanvas()) m_pMenuEditor->GetCanvas()->SetMenu(nullptr);
    }
    if (m_pMenuTreePane && m_pMenuTreePane->m_hWnd) m_pMenuTreePane->DeleteAllTreeItems();
    DropOrphanPages();
    // Cleared last: the object belongs to the project being released, and PreparePane would
    // otherwise cast a dangling pointer.
    m_pCurrentObject = nullptr;
}

void CDVDEditDlg::OnDestroy()
{
    // WM_DESTROY reaches a window before its children are destroyed, so the menu editor and the
    // tree still have their windows while the project's end calls ReleaseProjectViews below.
    CDialog::OnDestroy();
    // The project goes with the window; its end lets every view go first (ReleaseProjectViews).
    // A project someone else ended before has done so already.
    if (m_pItemManager && CDVDItemManager::GetInstance() == m_pItemManager) CDVDItemManager::DestroyInstance();
    m_pItemManager = nullptr;
    // Removed only after DestroyInstance, which relies on the callback, and before this object
    // goes, since the manager would otherwise keep a pointer to a deleted window.
    CDVDItemManager::RemoveTreeReleaseCallback(&ReleaseProjectViewsOf, this);
    // Covers the case where no movie editor was open to put the saved surface back; after
    // CloseMovieEditor has run the member is already null.
    if (m_pSavedSurface) {
        m_pCurrentSurface = m_pSavedSurface;
        m_pSavedSurface = nullptr;
    }
    // This and the next call repeat steps of ReleaseProjectViews, for the case where the project
    // was not ended from here. On the usual path they run twice, so both have to tolerate having
    // nothing left to release.
    movie_mode::ReleaseMovieData();
    DropOrphanPages();
}

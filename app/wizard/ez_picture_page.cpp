#include "app/wizard/ez_picture_page.h"

#include "app/base/multi_util.h"
#include "app/dialogs/file_dialog_ex.h"
#include "app/dialogs/message_dlg.h"
#include "app/frame/sys_settings.h"
#include "app/model/item.h"
#include "app/movie/media/picture_list_thread.h"
#include "app/resources/wizard_ids.h"
#include "app/ui/skin_sheet.h"
#include "app/wizard/ez_picture_build.h"
#include "platform/gui/shell/winmem.h"
#include "platform/gui/user/accessible.h"

namespace {

CString LoadText(UINT id)
{
    CString text;
    if (!text.LoadString(id)) text.Empty();
    return text;
}

// Skin sheet images of the round add and delete buttons: normal, pushed, disabled, hover.
struct MaskFaces {
    UINT normal, pushed, disabled, hover;
};
constexpr MaskFaces kPlusFaces = {67, 69, 70, 68};
constexpr MaskFaces kMinusFaces = {71, 73, 74, 72};
constexpr UINT kMaskImage = 66;

void SkinButton(CBmpMaskButton& button, const MaskFaces& faces, int x, int y)
{
    button.SetBitmaps(g_skinSheet.GetImage(faces.normal), nullptr, g_skinSheet.GetImage(faces.pushed), nullptr,
                      g_skinSheet.GetImage(faces.disabled), g_skinSheet.GetImage(faces.hover));
    button.SetMaskBitmapHandle(g_skinSheet.GetImage(kMaskImage));
    button.SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

CString RegisteringCaption(int number, int count)
{
    CString text;
    text.Format(LoadText(IDS_EZP_REGISTERING).GetString(), number, count);
    return text;
}

}  // namespace

BEGIN_MESSAGE_MAP(CEZWizardPicture, CEZWizardSheet)
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_WM_DESTROY()
    ON_MESSAGE(WM_DROPFILES, &CEZWizardPicture::OnDropFilesMessage)
    ON_NOTIFY(TVN_SELCHANGED, IDC_EZP_TREE, &CEZWizardPicture::OnTreeSelChanged)
    ON_NOTIFY(NM_CLICK, IDC_EZP_TREE, &CEZWizardPicture::OnTreeClick)
    ON_NOTIFY(TVN_KEYDOWN, IDC_EZP_TREE, &CEZWizardPicture::OnTreeKeyDown)
    ON_NOTIFY(NM_DBLCLK, IDC_EZP_FILES, &CEZWizardPicture::OnFilesDoubleClick)
    ON_NOTIFY(LVN_ITEMCHANGED, IDC_EZP_FILES, &CEZWizardPicture::OnFilesItemChanged)
    ON_NOTIFY(LVN_KEYDOWN, IDC_EZP_FILES, &CEZWizardPicture::OnFilesKeyDown)
    ON_BN_CLICKED(IDC_EZP_ADD_FOLDER, &CEZWizardPicture::OnAddFolder)
    ON_BN_CLICKED(IDC_EZP_DELETE_FOLDER, &CEZWizardPicture::OnDeleteFolder)
    ON_BN_CLICKED(IDC_EZP_ADD_FILES, &CEZWizardPicture::OnAddFiles)
    ON_BN_CLICKED(IDC_EZP_DELETE_FILES, &CEZWizardPicture::OnDeleteFiles)
    ON_BN_CLICKED(IDC_EZP_BUNDLE, &CEZWizardPicture::OnBundleToggled)
    ON_CBN_SELCHANGE(IDC_EZP_MEDIA, &CEZWizardPicture::OnMediaChanged)
    ON_CBN_SELCHANGE(IDC_EZP_INTERVAL, &CEZWizardPicture::OnIntervalChanged)
END_MESSAGE_MAP()

CEZWizardPicture::CEZWizardPicture() : CEZWizardSheet(IDD_EZ_PICTURE, nullptr)
{
    m_strTitle = LoadText(IDS_EZP_TITLE);
    m_strGuide = LoadText(IDS_EZP_GUIDE);
}

CEZWizardPicture::~CEZWizardPicture()
{
    if (m_hWnd) DestroyWindow();
    m_pDateList.reset();
    m_pFolderList.reset();
}

BOOL CEZWizardPicture::CreatePage(CEZWizardBaseDlg* frame)
{
    m_pFrame = frame;
    return CDialog::Create(IDD_EZ_PICTURE, frame);
}

void CEZWizardPicture::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_EZP_TREE, m_tree);
    DDX_Control(pDX, IDC_EZP_FILES, m_fileList);
    DDX_Control(pDX, IDC_EZP_ADD_FOLDER, m_btnAddFolder);
    DDX_Control(pDX, IDC_EZP_DELETE_FOLDER, m_btnDeleteFolder);
    DDX_Control(pDX, IDC_EZP_ADD_FILES, m_btnAddFiles);
    DDX_Control(pDX, IDC_EZP_DELETE_FILES, m_btnDeleteFiles);
    DDX_Control(pDX, IDC_EZP_MEDIA, m_cmbMedia);
    DDX_Control(pDX, IDC_EZP_USAGE, m_stcUsage);
    DDX_Control(pDX, IDC_EZP_INTERVAL_LABEL, m_stcIntervalLabel);
    DDX_Control(pDX, IDC_EZP_INTERVAL, m_cmbInterval);
    DDX_Control(pDX, IDC_EZP_BUNDLE, m_btnBundle);
    DDX_Control(pDX, IDC_EZP_BUNDLE_LABEL, m_stcBundleLabel);
}

BOOL CEZWizardPicture::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_tree.MoveWindow(42, 68, 293, 321);
    m_fileList.MoveWindow(343, 68, 405, 321);
    // The page draws its headings: the folders, the pictures and the disc choice are named
    // for a screen reader.
    plat::gui::SetWindowAccessibleName(m_tree.m_hWnd, L"フォルダ");
    plat::gui::SetWindowAccessibleName(m_fileList.m_hWnd, L"写真");

    SkinButton(m_btnAddFolder, kPlusFaces, 37, 399);
    SkinButton(m_btnDeleteFolder, kMinusFaces, 82, 399);
    SkinButton(m_btnAddFiles, kPlusFaces, 237, 399);
    SkinButton(m_btnDeleteFiles, kMinusFaces, 282, 399);

    m_cmbMedia.MoveWindow(38, 450, 188, 20);
    plat::gui::SetWindowAccessibleName(m_cmbMedia.m_hWnd, L"メディア");
    for (UINT id : {IDS_EZM_DISC_85, IDS_EZM_DISC_47, IDS_EZM_DISC_CD700, IDS_EZM_DISC_CD650})
        m_cmbMedia.AddString(LoadText(id));
    m_cmbMedia.SetCurSel(1);
    m_stcUsage.MoveWindow(254, 450, 76, 20);
    m_stcUsage.SetWindowText(LoadText(IDS_EZM_USAGE_LABEL));

    m_labelFont.CreateFont(12, 0, 0, 0, FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                           DEFAULT_QUALITY, DEFAULT_PITCH, LoadText(IDS_EZ_FONT_FACE));
    m_stcIntervalLabel.SetFont(&m_labelFont);
    m_stcIntervalLabel.SetWindowText(LoadText(IDS_EZP_INTERVAL_LABEL));
    m_stcIntervalLabel.SetWindowPos(nullptr, 593, 397, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    m_cmbInterval.MoveWindow(682, 393, 60, 20);
    for (int seconds = 1; seconds <= 10; ++seconds) {
        CString entry;
        entry.Format(LoadText(IDS_EZP_INTERVAL_SECONDS).GetString(), seconds);
        m_cmbInterval.AddString(entry);
    }
    m_cmbInterval.SetCurSel(0);

    m_btnBundle.SetToggleBitmaps(15313, 0, 15313, 0, 15544, 0, 15312, 15314, 0, 15314, 0, 15551, 0, 15312);
    m_btnBundle.SetWindowPos(nullptr, 560, 424, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    m_stcBundleLabel.MoveWindow(580, 423, 210, 18);
    m_stcBundleLabel.SetWindowText(LoadText(IDS_EZP_BUNDLE_LABEL));
    // Switched on: the pictures go on the disc unless the user says otherwise; the estimate
    // counts them from the start, as the toggle shows.
    m_btnBundle.SetToggle(TRUE);
    m_bBundlePictures = TRUE;
    SetIncludePictureBackup(TRUE);

    if (m_tooltip.Create(this)) {
        m_tooltip.AddTool(&m_btnAddFiles, LoadText(IDS_EZM_TIP_ADD));
        m_tooltip.AddTool(&m_btnDeleteFiles, LoadText(IDS_EZM_TIP_REMOVE));
        m_tooltip.AddTool(&m_btnAddFolder, LoadText(IDS_EZP_TIP_ADD_FOLDER));
        m_tooltip.AddTool(&m_btnDeleteFolder, LoadText(IDS_EZP_TIP_DELETE_FOLDER));
    }
    // The page's own progress window, hidden until files are added or the project is built.
    m_progress.Create(this, FALSE);
    if (m_progress.m_hWnd) m_progress.ShowWindow(SW_HIDE);

    SyncGrouping();
    return TRUE;
}

BOOL CEZWizardPicture::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg->message == WM_KEYDOWN &&
        (pMsg->wParam == VK_RETURN || pMsg->wParam == VK_ESCAPE || pMsg->wParam == VK_SPACE))
        return TRUE;
    if (m_tooltip.m_hWnd) m_tooltip.RelayEvent(pMsg);
    return CEZWizardSheet::PreTranslateMessage(pMsg);
}

void CEZWizardPicture::OnDestroy()
{
    m_pDateList.reset();
    m_pFolderList.reset();
    CDialog::OnDestroy();
}

void CEZWizardPicture::DrawPage(CDC* dc) { DrawUsageGauge(dc); }

// ---- Page protocol -----------------------------------------------------------------------------

BOOL CEZWizardPicture::CanEnterPage()
{
    if (m_pFrame && m_pFrame->GetPictureGrouping() != m_nGrouping && m_bPicturesAdded)
        return ShowMessageDlgId(IDS_EZP_ASK_REGROUP, MB_YESNO) == IDYES;
    return TRUE;
}

BOOL CEZWizardPicture::ShowPage(int direction)
{
    if (m_pFrame) m_pFrame->ClearRootMenu();
    SyncGrouping();
    if (m_btnDeleteFolder.m_hWnd) m_btnDeleteFolder.EnableWindow(m_nGrouping == 1);
    ClearThumbnails();
    const BOOL shown = CEZWizardSheet::ShowPage(direction);
    // The tree keeps its selection while the page is away: its pictures come back with it.
    if (m_tree.m_hWnd && m_tree.GetSelectedItem()) ShowItemPictures(m_tree.GetSelectedItem());
    return shown;
}

BOOL CEZWizardPicture::HidePage(int direction)
{
    if (direction == PAGEDIR_BACK) return CEZWizardSheet::HidePage(direction);
    if (!m_tree.m_hWnd || !m_tree.GetRootItem()) {
        ShowMessageDlgId(IDS_EZP_EMPTY, MB_OK);
        return FALSE;
    }
    if (!BuildProject()) return FALSE;
    CEZWizardSheet::HidePage(direction);
    if (m_pFrame) m_pFrame->m_bContentCommitted = 1;
    return TRUE;
}

// ---- Grouping and showing ----------------------------------------------------------------------

CPicListBase* CEZWizardPicture::GetList() const
{
    if (m_pDateList) return m_pDateList.get();
    return m_pFolderList.get();
}

void CEZWizardPicture::SyncGrouping()
{
    if (!m_tree.m_hWnd) return;
    const int wanted = m_pFrame ? m_pFrame->GetPictureGrouping() : 0;
    if (wanted == m_nGrouping) return;
    m_nGrouping = static_cast<BYTE>(wanted);
    m_bPicturesAdded = FALSE;
    if (m_nGrouping == 0) {
        m_pFolderList.reset();
        if (!m_pDateList) {
            m_pDateList = std::make_unique<CPicDateList>(&m_tree);
            m_pDateList->SetTimeCallback(&CEZPictureBuild::ShootingTime, 0);
        }
        m_pDateList->Reset();
    } else {
        m_pDateList.reset();
        if (!m_pFolderList) m_pFolderList = std::make_unique<CPicDirList>(&m_tree);
        m_pFolderList->Reset();
    }
    UpdateDeleteFilesButton();
}

std::vector<CString> CEZWizardPicture::PicturesOf(HTREEITEM item) const
{
    CPicListBase* list = GetList();
    int n = 0;
    if (!list || !item || list->GetPictures(item, nullptr, &n) != 0 || n <= 0) return {};
    std::vector<LPCWSTR> paths(static_cast<size_t>(n));
    list->GetPictures(item, paths.data(), &n);
    return std::vector<CString>(paths.begin(), paths.end());
}

void CEZWizardPicture::ClearThumbnails()
{
    if (!m_fileList.m_hWnd) return;
    m_fileList.ClearList();
    m_fileList.m_rows.RemoveAll();
}

void CEZWizardPicture::ShowItemPictures(HTREEITEM item)
{
    ClearThumbnails();
    CPicListBase* list = GetList();
    if (!list || !item) {
        UpdateDeleteFilesButton();
        return;
    }
    const std::vector<CString> pictures = PicturesOf(item);
    if (m_pFolderList || !pictures.empty()) {
        CStringArray paths;
        for (const CString& path : pictures) paths.Add(path);
        m_fileList.SetPictureList(paths);
    } else {
        // A year or a month: one calendar entry per child, each put on top of the list, named
        // by its year, month and day.
        for (HTREEITEM child = m_tree.GetChildItem(item); child; child = m_tree.GetNextSiblingItem(child)) {
            CString text = m_tree.GetItemText(child);
            HTREEITEM parent = m_tree.GetParentItem(child);
            if (parent) {
                text = m_tree.GetItemText(parent) + text;
                if (HTREEITEM grand = m_tree.GetParentItem(parent)) text = m_tree.GetItemText(grand) + text;
            }
            const int row = m_fileList.InsertItem(0, text, kFileListImageCalendar);
            m_fileList.SetItemData(row, reinterpret_cast<DWORD_PTR>(child));
        }
        CRect client;
        m_fileList.GetClientRect(&client);
        const int columns = PictureGridColumns(client.Width());
        for (int i = 0; i < m_fileList.GetItemCount(); ++i)
            m_fileList.SetItemPosition(i, PictureGridPosition(i, columns));
    }
    UpdateDeleteFilesButton();
}

void CEZWizardPicture::UpdateDeleteFilesButton()
{
    if (!m_btnDeleteFiles.m_hWnd) return;
    HTREEITEM item = m_tree.m_hWnd ? m_tree.GetSelectedItem() : nullptr;
    const BOOL enable = item && GetList() && !PicturesOf(item).empty() && m_fileList.m_hWnd &&
                        m_fileList.GetSelectedCount() > 0;
    m_btnDeleteFiles.EnableWindow(enable);
}

// ---- Tree and thumbnail notifications ----------------------------------------------------------

void CEZWizardPicture::OnTreeSelChanged(NMHDR* header, LRESULT* result)
{
    *result = 0;
    auto* change = reinterpret_cast<NMTREEVIEWW*>(header);
    ShowItemPictures(change->itemNew.hItem);
}

void CEZWizardPicture::OnTreeClick(NMHDR*, LRESULT* result)
{
    *result = 0;
    HTREEITEM selected = m_tree.GetSelectedItem();
    if (selected && selected == m_tree.GetRootItem()) ShowItemPictures(selected);
}

void CEZWizardPicture::OnTreeKeyDown(NMHDR*, LRESULT* result) { *result = 0; }

void CEZWizardPicture::OnFilesDoubleClick(NMHDR* header, LRESULT* result)
{
    *result = 0;
    if (!m_pDateList) return;
    const int row = reinterpret_cast<NMITEMACTIVATE*>(header)->iItem;
    if (row < 0 || row >= m_fileList.GetItemCount()) return;
    auto item = reinterpret_cast<HTREEITEM>(m_fileList.GetItemData(row));
    if (!item) return;
    m_tree.Expand(item, TVE_EXPAND);
    m_tree.SelectItem(item);
    ShowItemPictures(item);
}

void CEZWizardPicture::OnFilesItemChanged(NMHDR*, LRESULT* result)
{
    *result = 0;
    UpdateDeleteFilesButton();
}

void CEZWizardPicture::OnFilesKeyDown(NMHDR* header, LRESULT* result)
{
    *result = 0;
    if (reinterpret_cast<NMLVKEYDOWN*>(header)->wVKey == VK_DELETE) DeleteSelectedPictures();
}

// ---- Adding and deleting -----------------------------------------------------------------------

CString CEZWizardPicture::BuildFileFilter() const
{
    CString patterns;
    CPicDirList fallback(nullptr);
    const CPicListBase* list = GetList() ? GetList() : &fallback;
    for (const CString& extension : list->PictureExtensions()) {
        if (!patterns.IsEmpty()) patterns += L"; ";
        patterns += L"*" + extension;
    }
    const CString argument = L"(" + patterns + L")|" + patterns + L"|";
    CString filter;
    filter.Format(LoadText(IDS_EZP_FILTER).GetString(), argument.GetString());
    return filter;
}

void CEZWizardPicture::AddFiles()
{
    CPicListBase* list = GetList();
    if (!list) return;
    HTREEITEM target = m_tree.GetSelectedItem();
    if (m_pFolderList && !target) {
        ShowMessageDlgId(IDS_EZP_NO_TARGET, MB_OK);
        return;
    }
    CFileDialogEx dialog(TRUE, nullptr, nullptr, OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                         BuildFileFilter().GetString(), this);
    if (dialog.DoModal() != IDOK) return;
    std::vector<CString> paths;
    POSITION pos = dialog.GetStartPosition();
    while (pos) paths.push_back(dialog.GetNextPathName(pos));

    CWaitCursor wait;
    const int count = static_cast<int>(paths.size());
    const BOOL showProgress = count > 1;
    if (showProgress) {
        if (!m_progress.m_hWnd) m_progress.Create(this, FALSE);
        m_progress.SetCaption(RegisteringCaption(1, count), TRUE);
        m_progress.ShowWindow(SW_SHOW);
    }
    for (int i = 0; i < count; ++i) {
        // A path longer than the list's buffers is passed over, never cut short.
        if (paths[i].GetLength() >= kPicPathBufferChars) continue;
        const int result = list->AddPath(paths[i], target);
        if (showProgress && m_progress.m_hWnd) {
            m_progress.SetCaption(RegisteringCaption(i + 1, count), FALSE);
            m_progress.StepAndPump((i + 1) * 100 / count);
        }
        m_tree.Invalidate();
        m_tree.UpdateWindow();
        if (result != kPicAddHandled) break;
    }
    if (showProgress && m_progress.m_hWnd) m_progress.DestroyWindow();
    m_bPicturesAdded = TRUE;
    RecomputeUsage();
    ShowItemPictures(m_tree.GetSelectedItem());
}

void CEZWizardPicture::AddFolder()
{
    CPicListBase* list = GetList();
    if (!list) return;
    WCHAR folder[MAX_PATH] = L"C:\\";
    if (!N_MultiUtil::BrowseForFolder(folder, LoadText(IDS_EZP_BROWSE_TITLE), m_hWnd)) return;
    CWaitCursor wait;
    list->AddPath(folder, nullptr);
    m_bPicturesAdded = TRUE;
    RecomputeUsage();
}

void CEZWizardPicture::DeleteFolder()
{
    if (!m_pFolderList) return;
    HTREEITEM item = m_tree.GetSelectedItem();
    if (!item) return;
    if (!m_pFolderList->CanDeleteItem(item)) {
        ShowMessageDlgId(IDS_EZP_ROOT_UNDELETABLE, MB_OK);
        return;
    }
    if (ShowMessageDlgId(IDS_EZP_ASK_DELETE_FOLDER, MB_YESNO) != IDYES) return;
    m_pFolderList->DeleteItem(item, FALSE, TRUE);
    ShowItemPictures(m_tree.GetSelectedItem());
    RecomputeUsage();
}

void CEZWizardPicture::DeleteSelectedPictures()
{
    CPicListBase* list = GetList();
    HTREEITEM item = m_tree.GetSelectedItem();
    if (!list || !item || PicturesOf(item).empty() || m_fileList.GetSelectedCount() == 0) return;
    if (ShowMessageDlg(LoadText(IDS_EZP_ASK_DELETE_PICTURES).GetString(), MB_YESNO) != IDYES) return;
    // The thumbnail loader reads the rows from its own thread: it stops before rows go.
    m_fileList.StopThumbnailThread();
    for (int row = m_fileList.GetItemCount() - 1; row >= 0; --row) {
        if (!(m_fileList.GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED)) continue;
        list->RemovePicture(item, row);
        m_fileList.DeleteItem(row);
        if (row < m_fileList.m_rows.GetSize()) m_fileList.m_rows.RemoveAt(row);
    }
    if (m_fileList.GetItemCount() == 0) {
        ClearThumbnails();
        list->DeleteItem(item, FALSE, TRUE);
    } else {
        // The rest close up in the grid; thumbnails still loading are made now.
        CRect client;
        m_fileList.GetClientRect(&client);
        const int columns = PictureGridColumns(client.Width());
        BOOL loading = FALSE;
        for (int i = 0; i < m_fileList.GetItemCount(); ++i) {
            m_fileList.SetItemPosition(i, PictureGridPosition(i, columns));
            if (i < m_fileList.m_rows.GetSize() && m_fileList.m_rows.GetAt(i).nThumbIndex == kFileListImageLoading)
                loading = TRUE;
        }
        if (loading) m_fileList.StartThumbnailThread();
    }
    UpdateDeleteFilesButton();
    RecomputeUsage();
}

LRESULT CEZWizardPicture::OnDropFilesMessage(WPARAM wParam, LPARAM)
{
    const HDROP drop = reinterpret_cast<HDROP>(wParam);
    if (CPicListBase* list = GetList()) {
        CWaitCursor wait;
        HTREEITEM target = m_pFolderList ? m_tree.GetSelectedItem() : nullptr;
        if (!target) target = m_tree.GetRootItem();
        list->AddDroppedFiles(drop, target);
        ShowItemPictures(m_tree.GetSelectedItem());
        m_bPicturesAdded = TRUE;
        m_tree.Invalidate();
        m_tree.UpdateWindow();
        RecomputeUsage();
    }
    DragFinish(drop);
    return Default();
}

// ---- Usage -------------------------------------------------------------------------------------

int CEZWizardPicture::IntervalSeconds() const
{
    const int selected = m_cmbInterval.m_hWnd ? m_cmbInterval.GetCurSel() : 0;
    return (selected < 0 ? 0 : selected) + 1;
}

void CEZWizardPicture::OnBundleToggled()
{
    m_bBundlePictures = m_btnBundle.GetToggle() ? TRUE : FALSE;
    SetIncludePictureBackup(m_bBundlePictures);
    RecomputeUsage();
}

void CEZWizardPicture::SetIncludePictureBackup(BOOL include)
{
    if (CSysSettings* settings = CSysSettings::GetInstance()) settings->m_nPictureBackup = include ? 1 : 0;
}

void CEZWizardPicture::RecomputeUsage()
{
    CPicListBase* list = GetList();
    HTREEITEM first = m_tree.m_hWnd ? m_tree.GetRootItem() : nullptr;
    if (!list || !first) return;
    m_nTotalPictures = 0;
    const __int64 bytes =
        CEZPictureBuild::EstimateItemBytes(list, first, IntervalSeconds(), m_bBundlePictures, &m_nTotalPictures);
    int medium = m_cmbMedia.m_hWnd ? m_cmbMedia.GetCurSel() : 1;
    if (medium < 0 || medium > 3) medium = 1;
    m_nUsagePercent = CEZPictureBuild::UsagePercent(bytes, kCapacityMB[medium]);
    Invalidate();
    SetUsageRatio(m_nUsagePercent, IDC_EZP_USAGE);
}

// ---- Building ----------------------------------------------------------------------------------

BOOL CEZWizardPicture::BuildProject()
{
    CPicListBase* list = GetList();
    if (!list || !m_pFrame) return FALSE;
    m_pFrame->ClearRootMenu();
    m_pFrame->DisableControls();
    EnableWindow(FALSE);
    if (!m_progress.m_hWnd) m_progress.Create(this, FALSE);
    if (m_progress.m_hWnd) {
        m_progress.ShowWindow(SW_SHOW);
        m_progress.ShowCancelButton(TRUE);
    }
    m_nProgressTotal = m_nTotalPictures;
    m_nProgressDone = 0;
    m_bCancelled = 0;

    CEZPictureBuild build(m_pFrame, list, &m_progress);
    const BOOL built = build.BuildTree(m_nTotalPictures, IntervalSeconds());
    m_bCancelled = build.Cancelled() ? 1 : 0;
    if (!built) {
        if (m_progress.m_hWnd) {
            m_progress.ShowCancelButton(FALSE);
            m_progress.ShowWindow(SW_HIDE);
            m_progress.SetPos(0);
            m_progress.SetSubPos(0);
        }
        m_pFrame->EnableControls();
        EnableWindow(TRUE);
        return FALSE;
    }
    if (m_progress.m_hWnd) {
        m_progress.ShowWindow(SW_HIDE);
        m_progress.ShowCancelButton(FALSE);
    }
    m_nProgressDone = 0;
    if (CDVDItemManager* manager = m_pFrame->GetItemManager()) manager->Validate(1);

    if (m_btnBundle.GetToggle()) {
        SetIncludePictureBackup(TRUE);
        CSysSettings* settings = CSysSettings::GetInstance();
        const BOOL backedUp = settings && build.BackupPictures(settings->GetPictureBackupFolder());
        m_nProgressDone = build.m_nProgressDone;
        if (!backedUp) {
            m_pFrame->EnableControls();
            ShowMessageDlgId(IDS_EZP_BACKUP_FAILED, MB_OK);
            SetIncludePictureBackup(FALSE);
            if (m_progress.m_hWnd) m_progress.ShowWindow(SW_HIDE);
            EnableWindow(TRUE);
            return FALSE;
        }
    }
    if (m_progress.m_hWnd) m_progress.ShowWindow(SW_HIDE);
    m_pFrame->EnableControls();
    EnableWindow(TRUE);
    return TRUE;
}

/*
 * Lets the user gather sound files into named groups in a two-level tree, hear them and watch how
 * much of the chosen disc they would fill. Each file item's record points to its EZMusicEntry, so
 * gauge, playback and commit all work by walking or querying the tree. One shared player both
 * measures a file being added and plays the current one, so adding, selecting and double-clicking
 * each change the file it holds. Showing the page clears the frame's root menu, and hiding it
 * turns the groups into music menus. A refused menu undoes the commit and keeps the page open.
 */
#include "app/wizard/ez_music_page.h"

#include <algorithm>

#include "app/dialogs/file_dialog_ex.h"
#include "app/dialogs/message_dlg.h"
#include "app/dialogs/progress_dlg.h"
#include "app/frame/drive_manager.h"
#include "app/model/item.h"
#include "app/model/template_manager.h"
#include "app/model/titles.h"
#include "app/resources/resource_ids.h"
#include "app/resources/wizard_ids.h"
#include "app/wizard/ez_file_choice.h"
#include "app/wizard/ez_cd_titles.h"
#include "platform/gui/user/accessible.h"

namespace {

// A string that cannot be loaded comes back empty, so callers pass the result on without a check.
CString LoadText(UINT id)
{
    CString text;
    if (!text.LoadString(id)) text.Empty();
    return text;
}

// The extension with its dot, or "" for a name without one.
CString ExtensionOf(const CString& path)
{
    // The dot is sought in the bare file name, so a folder such as "my.music" does not lend its
    // dot to a file without an extension.
    const CString name = ezfiles::FileNameOf(path);
    const int dot = name.ReverseFind(L'.');
    return dot < 0 ? CString() : name.Mid(dot);
}

// The six sound extensions the add button offers, in the dialog's order.
const wchar_t* const kSoundExtensions[] = {L".wav", L".wave", L".aif", L".aiff", L".mp3", L".mp2"};

// The colour that the image list treats as transparent. COLORREF holds blue in the high byte, so
// this is RGB(0, 128, 128).
constexpr COLORREF kIconMask = 0x808000;

}  // namespace

// Both choosers are static and therefore shared by all instances of the page. Null here makes
// AddMusicFiles fall back to ezfiles::ChooseFiles.
CEZWizardMusic::FileChooser CEZWizardMusic::s_fileChooser = nullptr;
CEZWizardMusic::FolderChooser CEZWizardMusic::s_folderChooser = nullptr;

// Hands back the previous chooser so that a caller can put it back afterwards.
CEZWizardMusic::FileChooser CEZWizardMusic::SetFileChooser(FileChooser chooser)
{
    FileChooser previous = s_fileChooser;
    s_fileChooser = chooser;
    return previous;
}

CEZWizardMusic::FolderChooser CEZWizardMusic::SetFolderChooser(FolderChooser chooser)
{
    FolderChooser previous = s_folderChooser;
    s_folderChooser = chooser;
    return previous;
}

BEGIN_MESSAGE_MAP(CEZWizardMusic, CEZWizardSheet)
    ON_BN_CLICKED(IDC_EZMU_ADD, &CEZWizardMusic::OnAdd)
    ON_BN_CLICKED(IDC_EZMU_DELETE, &CEZWizardMusic::OnDelete)
    ON_BN_CLICKED(IDC_EZMU_PLAY, &CEZWizardMusic::OnPlay)
    ON_BN_CLICKED(IDC_EZMU_STOP, &CEZWizardMusic::OnStop)
    ON_BN_CLICKED(IDC_EZMU_MPEG, &CEZWizardMusic::OnMpegToggle)
    ON_BN_CLICKED(IDC_EZMU_SETTINGS, &CEZWizardMusic::OnSettings)
    ON_BN_CLICKED(IDC_EZMU_QUERY, &CEZWizardMusic::OnQuery)
    ON_BN_CLICKED(IDC_EZMU_RIP, &CEZWizardMusic::OnRip)
    ON_CBN_SELCHANGE(IDC_EZMU_DISC_SIZE, &CEZWizardMusic::OnDiscSizeChanged)
    ON_CBN_SELCHANGE(IDC_EZMU_DRIVE, &CEZWizardMusic::OnDriveSelChange)
    ON_NOTIFY(NM_CLICK, IDC_EZMU_TREE, &CEZWizardMusic::OnTreeClick)
    ON_NOTIFY(NM_DBLCLK, IDC_EZMU_TREE, &CEZWizardMusic::OnTreeDoubleClick)
    ON_NOTIFY(TVN_SELCHANGEDW, IDC_EZMU_TREE, &CEZWizardMusic::OnTreeSelChanged)
    ON_NOTIFY(LVN_ENDLABELEDITW, IDC_EZMU_TRACKS, &CEZWizardMusic::OnTrackEndLabelEdit)
    ON_MESSAGE(WM_DEVICECHANGE, &CEZWizardMusic::OnDeviceChange)
    ON_WM_DROPFILES()
    ON_WM_CTLCOLOR()
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CEZWizardMusic::CEZWizardMusic() : CEZWizardSheet(IDD_EZ_MUSIC, nullptr)
{
    m_strTitle = L"ミュージックメニュー編集";
    m_strGuide = L"ＤＶＤに書き込みたい音楽ファイルを追加するか、\nＣＤを挿入してリッピングしてください。";
}

CEZWizardMusic::~CEZWizardMusic()
{
    // The window must go while this class is still whole: OnDestroy uses m_player and m_pRom, and
    // a base destructor would no longer reach this class's handler. The graph is released again
    // below for a page whose window never existed.
    if (m_hWnd) DestroyWindow();
    m_player.ReleaseGraph();
    if (m_hCddb) ::FreeLibrary(m_hCddb);
    m_hCddb = nullptr;
}

void CEZWizardMusic::OnDestroy()
{
    m_player.Stop();
    m_player.ReleaseGraph();
    // The page that took the reading-drive manager closes it for the whole program: every
    // reading drive goes back to the system.
    if (m_pRom) CDriveManagerRom::Release();
    // ShowPage and HidePage test this pointer before use, so it must not outlive the released
    // manager.
    m_pRom = nullptr;
    CEZWizardSheet::OnDestroy();
}

BOOL CEZWizardMusic::CreatePage(CEZWizardBaseDlg* frame)
{
    // Stored before Create, because messages already arrive while the window is being made.
    m_pFrame = frame;
    return CDialog::Create(IDD_EZ_MUSIC, frame);
}

void CEZWizardMusic::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_EZMU_TREE, m_tree);
    DDX_Control(pDX, IDC_EZMU_ADD, m_btnAdd);
    DDX_Control(pDX, IDC_EZMU_DELETE, m_btnDelete);
    DDX_Control(pDX, IDC_EZMU_PLAY, m_btnPlay);
    DDX_Control(pDX, IDC_EZMU_STOP, m_btnStop);
    DDX_Control(pDX, IDC_EZMU_LENGTH_LABEL, m_stcLengthLabel);
    DDX_Control(pDX, IDC_EZMU_LENGTH, m_edtLength);
    DDX_Control(pDX, IDC_EZMU_DISC_SIZE, m_cmbDiscSize);
    DDX_Control(pDX, IDC_EZM_USAGE, m_stcUsage);
    DDX_Control(pDX, IDC_EZMU_MPEG, m_chkMpeg);
    DDX_Control(pDX, IDC_EZMU_MPEG_LABEL, m_stcMpegLabel);
    DDX_Control(pDX, IDC_EZMU_SETTINGS, m_btnSettings);
    DDX_Control(pDX, IDC_EZMU_DRIVE, m_cmbDrive);
    DDX_Control(pDX, IDC_EZMU_ALBUM, m_edtAlbum);
    DDX_Control(pDX, IDC_EZMU_ARTIST, m_edtArtist);
    DDX_Control(pDX, IDC_EZMU_TRACKS, m_lstTracks);
    DDX_Control(pDX, IDC_EZMU_QUERY, m_btnQuery);
    DDX_Control(pDX, IDC_EZMU_RIP, m_btnRip);
    // The three labels are bound by counting up from the first, so their resource ids must stay
    // consecutive.
    for (int i = 0; i < 3; ++i) DDX_Control(pDX, IDC_EZMU_DRIVE_LABEL + i, m_stcLabels[i]);
}

BOOL CEZWizardMusic::OnInitDialog()
{
    // This runs the data exchange that attaches the control members to their windows, so the moves
    // below have to come after it.
    CDialog::OnInitDialog();
    m_pItemManager = CDVDItemManager::GetInstance();
    m_bCdEnabled = FALSE;
    m_tree.MoveWindow(401, 114, 343, 313);
    m_lstTracks.MoveWindow(48, 188, 340, 197);
    m_cmbDrive.MoveWindow(149, 72, 238, 20);
    m_edtAlbum.MoveWindow(149, 100, 238, 20);
    m_edtArtist.MoveWindow(149, 128, 238, 20);
    for (int i = 0; i < 3; ++i) m_stcLabels[i].MoveWindow(45, 74 + i * 28, 100, 16);
    m_btnQuery.MoveWindow(269, 156, 118, 24);
    m_btnRip.MoveWindow(248, 391, 140, 26);
    m_btnSettings.MoveWindow(220, 154, 44, 24);
    m_btnStop.MoveWindow(562, 65, 42, 40);
    m_btnPlay.MoveWindow(608, 65, 42, 40);
    m_btnDelete.MoveWindow(654, 65, 42, 40);
    m_btnAdd.MoveWindow(701, 65, 42, 40);
    m_stcLengthLabel.MoveWindow(405, 76, 64, 16);
    m_edtLength.MoveWindow(471, 76, 86, 20);
    m_cmbDiscSize.MoveWindow(38, 450, 188, 20);
    plat::gui::SetWindowAccessibleName(m_cmbDiscSize.m_hWnd, L"メディア");
    // The page draws its headings: the music folders and the CD's tracks are named for a
    // screen reader.
    plat::gui::SetWindowAccessibleName(m_tree.m_hWnd, L"フォルダ");
    plat::gui::SetWindowAccessibleName(m_lstTracks.m_hWnd, L"トラック");
    m_stcUsage.MoveWindow(254, 450, 76, 20);
    m_chkMpeg.MoveWindow(566, 451, 14, 14);
    m_stcMpegLabel.MoveWindow(585, 451, 160, 14);

    // The order of these entries is the index into kCapacityMB that UpdateUsage takes from the
    // selection, so the list and the array must be changed together.
    for (UINT id : {IDS_EZM_DISC_85, IDS_EZM_DISC_47, IDS_EZM_DISC_CD700, IDS_EZM_DISC_CD650})
        m_cmbDiscSize.AddString(LoadText(id));
    // Entry 1 is also what UpdateUsage falls back to when there is no valid selection.
    m_cmbDiscSize.SetCurSel(1);
    m_stcUsage.SetWindowText(LoadText(IDS_EZM_USAGE_LABEL));
    m_stcLengthLabel.SetWindowText(LoadText(IDS_EZMU_LENGTH_LABEL));
    m_stcMpegLabel.SetWindowText(LoadText(IDS_EZMU_MPEG_LABEL));

    // The track list: one column as wide as the list, check boxes and grid lines.
    CRect list;
    // Read after the list has been moved above, so the column gets the final width.
    m_lstTracks.GetClientRect(&list);
    m_lstTracks.InsertColumn(0, LoadText(IDS_EZMU_COL_TITLE), LVCFMT_LEFT, list.Width());
    m_lstTracks.SetExtendedStyle(m_lstTracks.GetExtendedStyle() | 0x205);

    if (m_images.Create(15177, 16, 0, kIconMask)) m_tree.SetImageList(&m_images, TVSIL_NORMAL);
    // Without this the window receives no WM_DROPFILES and OnFilesDropped does not run.
    DragAcceptFiles(TRUE);

    // The box shows the item manager's present setting, and is unchecked when there is no manager.
    m_chkMpeg.SetCheck(m_pItemManager && m_pItemManager->GetUseMpegAudio() ? BST_CHECKED : BST_UNCHECKED);
    SetUsageRatio(0, IDC_EZM_USAGE);
    if (m_tooltip.Create(this)) {
        m_tooltip.AddTool(&m_btnAdd, LoadText(IDS_EZM_TIP_ADD));
        m_tooltip.AddTool(&m_btnDelete, LoadText(IDS_EZM_TIP_REMOVE));
        // The buttons show "+" and "-": a screen reader says what their tips say.
        plat::gui::SetWindowAccessibleName(m_btnAdd.m_hWnd, LoadText(IDS_EZM_TIP_ADD).GetString());
        plat::gui::SetWindowAccessibleName(m_btnDelete.m_hWnd, LoadText(IDS_EZM_TIP_REMOVE).GetString());
        m_tooltip.AddTool(&m_btnPlay, LoadText(IDS_EZMU_TIP_PLAY));
        m_tooltip.AddTool(&m_btnStop, LoadText(IDS_EZMU_TIP_STOP));
        m_tooltip.AddTool(&m_btnRip, LoadText(IDS_EZMU_TIP_RIP));
        m_tooltip.AddTool(&m_btnQuery, LoadText(IDS_EZMU_TIP_QUERY));
        m_tooltip.AddTool(&m_btnSettings, LoadText(IDS_EZMU_TIP_SETTINGS));
    }
    // Until this is set HidePage refuses to leave, as the tree and the other controns may not be
    // attached yet.
    m_bInitialized = TRUE;
    return TRUE;
}

// Sees keys before the focused control does. Delete removes the selected tree item unless the last
// click fell on that item's text; m_ptLastClick and the item rectangle are both in the tree's
// client coordinates.
BOOL CEZWizardMusic::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg->message == WM_KEYDOWN) {
        if (pMsg->wParam == VK_DELETE) {
            // On the selected item's text the key belongs to the label editor.
            HTREEITEM selected = m_tree.m_hWnd ? m_tree.GetSelectedItem() : nullptr;
            CRect text;
            if (selected && m_tree.GetItemRect(selected, &text, TRUE) && text.PtInRect(m_ptLastClick))
                return CEZWizardSheet::PreTranslateMessage(pMsg);
            DeleteSelectedMusic();
            return TRUE;
        }
        // TRUE ends the handling here, so the dialog does not turn Enter or Escape into its OK or
        // Cancel command.
        if (pMsg->wParam == VK_RETURN || pMsg->wParam == VK_ESCAPE || pMsg->wParam == VK_SPACE) return TRUE;
    }
    // The tooltip learns of mouse movement over the buttons just through these relayed messages.
    // Its window is tested because Create may have failed.
    if (m_tooltip.m_hWnd) m_tooltip.RelayEvent(pMsg);
    return CEZWizardSheet::PreTranslateMessage(pMsg);
}

// ---- Page protocol -----------------------------------------------------------------------------

BOOL CEZWizardMusic::ShowPage(int direction)
{
    CEZWizardSheet::ShowPage(direction);
    // The tree survives a visit to another page and is committed anew on each leave, so the menus
    // of an earlier commit have to go first or the groups would be there twice.
    if (m_pFrame) m_pFrame->ClearRootMenu();
    // The counterpart is in HidePage, which passes TRUE once the commit has succeeded.
    if (m_pRom) m_pRom->EnableCDROM(FALSE);
    FillDriveList();
    m_bCdEnabled = TRUE;
    ::Sleep(20);
    ReadAudioCD();
    return TRUE;
}

// FALSE keeps the user on the page. The tree is tested before the player is stopped, so a refusal
// for an empty tree does not interrupt the music. The base class, the drives and the frame's
// committed flag are touched after CommitMusic has succeeded, so a failed commit leaves them as
// they were.
BOOL CEZWizardMusic::HidePage(int direction)
{
    if (!m_bInitialized) return FALSE;
    if (!m_tree.GetRootItem()) {
        ShowMessageDlg(LoadText(IDS_EZMU_EMPTY), MB_OK);
        return FALSE;
    }
    m_player.Stop();
    m_player.ReleaseGraph();
    // A menu the frame refused keeps the user here, with the titles of this commit taken out.
    if (!CommitMusic()) return FALSE;
    CEZWizardSheet::HidePage(direction);
    if (m_pRom) m_pRom->EnableCDROM(TRUE);
    if (m_pFrame) m_pFrame->m_bContentCommitted = 1;
    m_bCdEnabled = FALSE;
    return TRUE;
}

void CEZWizardMusic::DrawPage(CDC* dc) { DrawUsageGauge(dc); }

HBRUSH CEZWizardMusic::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    // The labels sit on the page's own background.
    if (nCtlColor == CTLCOLOR_STATIC && pWnd && pWnd->m_hWnd != m_edtLength.m_hWnd) {
        pDC->SetBkMode(TRANSPARENT);
        // Made on first use and kept as a member, since the returned handle must stay valid while
        // the control paints.
        if (!m_brLabels.GetSafeHandle()) m_brLabels.CreateSolidBrush(kBackground);
        return static_cast<HBRUSH>(m_brLabels.GetSafeHandle());
    }
    return CEZWizardSheet::OnCtlColor(pDC, pWnd, nCtlColor);
}

// ---- The music tree ----------------------------------------------------------------------------

CString CEZWizardMusic::BuildFileFilter()
{
    CString patterns;
    for (const wchar_t* extension : kSoundExtensions) patterns += CString(L"*") + extension + L"; ";
    patterns = patterns.Left(patterns.GetLength() - 2);
    const CString argument = L"(" + patterns + L")|" + patterns + L"|";
    CString filter;
    filter.Format(LoadText(IDS_EZMU_FILTER).GetString(), argument.GetString());
    return filter;
}

// Groups are appended, so they keep the order in which they were made, and CommitMusic creates the
// menus in that order. The record carries no object, which tells a group from a file.
HTREEITEM CEZWizardMusic::InsertGroup(const CString& name)
{
    HTREEITEM group = m_tree.InsertItem(name, 0, 0, TVI_ROOT, TVI_LAST);
    if (group) m_tree.SetItemRecord(group, TREEITEM_DRAGUNIT, EZMUSIC_GROUP, nullptr);
    return group;
}

// Gives null for no item, for an item without a record and for a group, so callers can pass the
// current selection straight in. The sub-kind is tested before the cast because the record holds
// an untyped pointer.
EZMusicEntry* CEZWizardMusic::GetEntry(HTREEITEM item)
{
    BYTE kind = 0, subKind = 0;
    void* object = nullptr;
    if (!item || !m_tree.GetItemRecord(item, &kind, &subKind, &object) || subKind != EZMUSIC_FILE) return nullptr;
    return static_cast<EZMusicEntry*>(object);
}

void CEZWizardMusic::AddMusicFiles()
{
    std::vector<CString> paths;
    FileChooser chooser = s_fileChooser ? s_fileChooser : &ezfiles::ChooseFiles;
    if (chooser(this, BuildFileFilter(), paths) && !paths.empty()) {
        // The group stays even when none of its files could be added.
        HTREEITEM group = InsertGroup(LoadText(IDS_EZMU_NEW_GROUP));
        if (group) {
            m_tree.Expand(group, TVE_EXPAND);
            for (const CString& path : paths) AddMusicFile(path, group);
            m_tree.Expand(group, TVE_EXPAND);
        }
    }
    UpdateUsage();
}

// Opening the file in the shared player serves both as the validity check and as the source of
// length and size. It also moves the player off the file that the last selection gave it.
BOOL CEZWizardMusic::AddMusicFile(const CString& path, HTREEITEM group)
{
    auto* entry = new EZMusicEntry;
    const CString file = ezfiles::FileNameOf(path);
    const int dot = file.ReverseFind(L'.');
    entry->strTitle = dot < 0 ? CString() : file.Left(dot);
    if (!m_player.SetFile(path)) {
        delete entry;
        ShowMessageDlg(LoadText(IDS_EZ_INVALID_FILE) + L"\n" + file, MB_OK);
        m_tree.Invalidate();
        return FALSE;
    }
    entry->strPath = path;
    // Ten million units make one second and the remainder is dropped: a duration of 2,459,000,000
    // is stored as 245.
    entry->llLength = m_player.GetDuration() / 10000000;
    entry->llEstimatedSize = m_player.EstimateDiscSize();
    // TVI_SORT places the file by title among its siblings, and CommitMusic later adds the files
    // in that order.
    HTREEITEM item = m_tree.InsertItem(entry->strTitle, 0, 0, group, TVI_SORT);
    const BOOL attached = item && m_tree.SetItemRecord(item, TREEITEM_DRAGUNIT, EZMUSIC_FILE, entry);
    // Until the record is set the entry belongs to this method, so a failed insertion or a refused
    // record must free it here.
    if (!attached) delete entry;
    m_tree.Invalidate();
    return attached;
}

void CEZWizardMusic::OnFilesDropped(HDROP drop)
{
    // The group is needed as parent before it is known whether a dropped file can be used. It is
    // taken out again below if none was added.
    HTREEITEM group = InsertGroup(LoadText(IDS_EZMU_NEW_GROUP));
    int added = 0;
    const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count && group; ++i) {
        // The length excludes the terminating zero, hence one more character in the buffer: a
        // 12-character path needs 13.
        const UINT length = ::DragQueryFileW(drop, i, nullptr, 0);
        std::vector<WCHAR> name(length + 1, 0);
        ::DragQueryFileW(drop, i, name.data(), length + 1);
        const CString path(name.data());
        const DWORD attributes = ::GetFileAttributesW(path);
        // Folders are skipped, not searched. A path whose attributes cannot be read goes on to the
        // extension test and to AddMusicFile.
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        // Other kinds of file are passed over silently, whereas a sound file that fails to open
        // brings up AddMusicFile's message.
        if (!IsSoundFile(ExtensionOf(path))) continue;
        if (AddMusicFile(path, group)) ++added;
    }
    if (group) {
        if (added)
            m_tree.Expand(group, TVE_EXPAND);
        else
            m_tree.DeleteItem(group);
    }
    UpdateUsage();
    ::DragFinish(drop);
}

void CEZWizardMusic::DeleteSelectedMusic()
{
    HTREEITEM selected = m_tree.GetSelectedItem();
    if (!selected) return;
    CString question;
    question.Format(LoadText(IDS_EZMU_ASK_DELETE).GetString(), m_tree.GetItemText(selected).GetString());
    // Deleting a group takes its files out of the tree with it.
    if (ShowMessageDlg(question, MB_YESNO) == IDYES) m_tree.DeleteItem(selected);
    UpdateUsage();
}

// Uses a player object of its own, so working out sizes does not disturb the file held or played
// by m_player.
__int64 CEZWizardMusic::EstimateMusicSize(const CString& path)
{
    CMusic music;
    music.SetFile(path);
    return MusicEstimateBytes(music.EstimateDiscSize(), music.GetDuration() / 10000000);
}

// Walks exactly two levels, groups and their files. Each file is measured again instead of using
// the entry's llEstimatedSize, so the cost of a gauge update grows with the tree.
__int64 CEZWizardMusic::SumMusicSizes()
{
    __int64 sum = 0;
    for (HTREEITEM group = m_tree.GetRootItem(); group; group = m_tree.GetNextSiblingItem(group))
        for (HTREEITEM child = m_tree.GetChildItem(group); child; child = m_tree.GetNextSiblingItem(child))
            if (EZMusicEntry* entry = GetEntry(child)) sum += EstimateMusicSize(entry->strPath);
    return sum;
}

void CEZWizardMusic::UpdateUsage()
{
    // Whole megabytes, rounded down: a tree of less than 1,048,576 bytes counts as 0.
    const __int64 megabytes = SumMusicSizes() / 1024 / 1024;
    int selected = m_cmbDiscSize.m_hWnd ? m_cmbDiscSize.GetCurSel() : 1;
    // GetCurSel returns -1 when nothing is selected, which must not be used as an index.
    if (selected < 0 || selected > 3) selected = 1;
    // The percentage is cut to a whole number: 100 megabytes against a capacity of 700 give 14.
    SetUsageRatio(static_cast<int>(static_cast<double>(megabytes) * 100 / kCapacityMB[selected]), IDC_EZM_USAGE);
    CRect gauge(kGaugeRect);
    InvalidateRect(&gauge, TRUE);
    Invalidate();
}

void CEZWizardMusic::OnPlay()
{
    // Plays the file last given to the player, by a selection, a double-click or an addition.
    // Nothing happens when the graph cannot be opened.
    if (m_player.OpenGraph()) m_player.Play();
}

void CEZWizardMusic::OnMpegToggle()
{
    if (m_pItemManager) {
        // The setting goes to the item manager at once, not at commit, and is stored before the
        // total is recalculated so that the sum follows the change.
        m_pItemManager->SetUseMpegAudio(m_chkMpeg.GetCheck() == BST_CHECKED);
        m_pItemManager->RecalcTotalSize();
        m_pItemManager->SetModified(TRUE);
    }
    UpdateUsage();
}

void CEZWizardMusic::OnTreeClick(NMHDR*, LRESULT* result)
{
    *result = 0;
    // The click notification carries no position, so the cursor is read and converted to the
    // tree's client coordinates, as PreTranslateMessage expects.
    CPoint point;
    ::GetCursorPos(&point);
    m_tree.ScreenToClient(&point);
    m_ptLastClick = point;
}

void CEZWizardMusic::OnTreeDoubleClick(NMHDR*, LRESULT* result)
{
    *result = 0;
    EZMusicEntry* entry = GetEntry(m_tree.GetSelectedItem());
    if (!entry || entry->strPath.IsEmpty()) return;
    // Set again although the selection already did so, because adding files in between may have
    // moved the player to another file.
    m_player.SetFile(entry->strPath);
    if (m_player.OpenGraph()) m_player.Play();
}

void CEZWizardMusic::OnTreeSelChanged(NMHDR*, LRESULT* result)
{
    *result = 0;
    if (EZMusicEntry* entry = GetEntry(m_tree.GetSelectedItem())) {
        m_edtLength.SetWindowText(FormatLength(static_cast<int>(entry->llLength)));
        m_player.SetFile(entry->strPath);
    } else {
        // A group or an empty selection clears the length but leaves the player's file as it is.
        m_edtLength.SetWindowText(L"");
    }
}

// ---- Leaving -----------------------------------------------------------------------------------

BOOL CEZWizardMusic::CommitMusic()
{
    int total = 0;
    for (HTREEITEM group = m_tree.GetRootItem(); group; group = m_tree.GetNextSiblingItem(group))
        total += m_tree.GetChildCount(group);
    // The text must take two integers, files done and files in total.
    const CString format = LoadText(IDS_EZM_REGISTERING);
    CString caption;
    caption.Format(format.GetString(), 0, total);
    m_pProgress = new CProgressDlg(this);
    // Created modeless, so the loop below goes on working while the dialog is shown.
    if (m_pProgress->Create(this, FALSE)) {
        m_pProgress->SetCaption(caption, FALSE);
        m_pProgress->ShowWindow(SW_SHOW);
    }
    BOOL complete = TRUE;
    int count = 0;
    for (HTREEITEM group = m_tree.GetRootItem(); group; group = m_tree.GetNextSiblingItem(group)) {
        // The frame refuses a menu past the title limit or the menu's item limit with its own
        // message; the files of that group cannot reach the disc.
        CDVDMusicMenu* menu = m_pFrame ? m_pFrame->AddMusicMenu(m_tree.GetItemText(group)) : nullptr;
        if (!menu) complete = FALSE;
        for (HTREEITEM child = m_tree.GetChildItem(group); child; child = m_tree.GetNextSiblingItem(child)) {
            if (EZMusicEntry* entry = GetEntry(child); entry && menu)
                m_pFrame->AddMusicEntry(entry->strPath, entry->strTitle, entry->strExtra,
                                        FormatLength(static_cast<int>(entry->llLength)), menu);
            // Counted even for a group without a menu, so the display runs to that group's end
            // before the loop breaks. With 3 of 8 files done the bar stands at 300 / 8 = 37.
            ++count;
            caption.Format(format.GetString(), count, total);
            m_pProgress->SetCaption(caption, FALSE);
            m_pProgress->SetPos(total ? count * 100 / total : 100);
        }
        if (!complete) break;
    }
    if (m_pProgress->m_hWnd) {
        m_pProgress->ShowWindow(SW_HIDE);
        m_pProgress->DestroyWindow();
    }
    delete m_pProgress;
    m_pProgress = nullptr;
    // Every group must become its menu: when one was refused the menus this commit made go
    // again and the user stays on the page to mend the tree.
    if (!complete && m_pFrame) m_pFrame->ClearRootMenu();
    return complete;
}

// ---- Figures -----------------------------------------------------------------------------------

CString FormatLength(int seconds)
{
    CString text;
    text.Format(L"%02d : %02d : %02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

// Adds to the music's own size 2048 bytes for each 0.4 seconds of play plus one more such block,
// and fixed amounts of 204800 and 4096 bytes. For 10,000,000 bytes and 240 seconds: 601 * 2048 =
// 1,230,848, which makes 11,439,744 in all. A length of 0 still costs 210,944 bytes on top of the
// music.
__int64 MusicEstimateBytes(__int64 ownDiscSize, __int64 seconds)
{
    const __int64 s = ownDiscSize + 204800;
    return static_cast<__int64>((static_cast<double>(seconds) / 0.4 + 1) * 2048 + static_cast<double>(s)) + 4096;
}

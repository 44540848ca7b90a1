/*
 * Lets the user choose a project from a folder tree, a list of the projects found there or a
 * history of recent ones, and leaves the choice in m_strProjectPath. Selecting a tree folder
 * refills the list; each row comes from the strings at the start of a project file, and keeps its
 * path, author, comment and format code as row data. Clicking a row or picking a history entry
 * sets the path and its display field. The tree can fill the list while controls are still being
 * attached, before OnInitDialog lays them out, and m_bListed records that. Closing or cancelling
 * empties the path.
 */
#include "app/workflow/project_open_dlg.h"

#include <cwctype>

#include "app/base/multi_util.h"
#include "app/frame/sys_settings.h"
#include "app/resources/resource_ids.h"
#include "platform/kernel/afxfile.h"
#include "platform/kernel/archive.h"
#include "platform/kernel/fileapi.h"
#include "platform/kernel/path.h"

namespace {

// The match is exact, case included: "a.dfp" passes and "a.DFP" does not.
BOOL IsProjectExtension(const CString& name)
{
    const CString ext = name.Right(4);
    return ext == L".dfp" || ext == L".dap";
}

// A decimal number at `p`: blanks before it skipped, reading stops at the first non-digit;
// 0 without digits. Large values stay large without overflowing.
int ReadNumber(const wchar_t* p)
{
    while (*p == L' ' || *p == L'\t') ++p;
    long long n = 0;
    while (*p >= L'0' && *p <= L'9') {
        // Digits are added only while n is below 100000000, so the result never exceeds 999999999
        // and fits an int. Further digits are read but dropped: "1234567890123" gives 123456789.
        if (n < 100000000) n = n * 10 + (*p - L'0');
        ++p;
    }
    return static_cast<int>(n);
}

// Reads the header strings; throws what the archive throws.
int ReadHeader(const CString& path, CString* name, CString* author, CString* comment, int& format, BOOL versionTag)
{
    if (!N_MultiUtil::PathExists(path)) return 0;
    CFile file;
    // A file that exists but cannot be opened (no permission, a folder of a project's name)
    // reads as a failure like a damaged one.
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite)) return 0;
    // Declared after the file, so the archive is destroyed first, while the file it reads from
    // still exists.
    CArchive ar(&file, CArchive::load, 4096);
    CString version, encoder, authoring;
    ar >> version >> encoder >> authoring;
    int code = CProjectOpenDlg::GetFormatCode(path.Right(4), version);
    // Only callers that ask for the tag see code 9: a .dfp version "2,1,0U" is 8 by its numbers
    // and becomes 9 for the trailing U.
    if (versionTag && code == 8 && !version.IsEmpty() && version[version.GetLength() - 1] == L'U') code = 9;
    // These two .dap formats hold one more string before the name. It has to be read, or the name,
    // author and comment would each be taken one string too early.
    if (code == 0 || code == 1) {
        CString dropped;
        ar >> dropped;
    }
    CString n, a, c;
    ar >> n >> a >> c;
    // The file stores a line break as the two characters backslash and n; an edit control needs a
    // carriage return and line feed.
    c.Replace(L"\\n", L"\r\n");
    // The results are written only after every read has succeeded, so an exception leaves the
    // caller's variables as they were. An unknown format, code 11, still counts as a successful
    // read.
    if (name) *name = n;
    if (author) *author = a;
    if (comment) *comment = c;
    format = code;
    return 1;
}

int ReadHeaderCaught(const CString& path, CString* name, CString* author, CString* comment, int& format,
                     BOOL versionTag)
{
    // Archive and file exceptions end here as a plain 0, so one damaged project does not stop a
    // whole folder from being listed. MFC exceptions are caught by pointer and must be released
    // with Delete.
    try {
        return ReadHeader(path, name, author, comment, format, versionTag);
    } catch (CException* e) {
        e->Delete();
        return 0;
    }
}

}  // namespace

void RemoveProjectFromHistory(const CString& path)
{
    CSysSettings* settings = CSysSettings::GetInstance();
    if (!settings) return;
    // A removal moves the later entries up: the one moved into a position is looked at too.
    int i = 0;
    while (i < 5) {
        const CString entry = settings->GetProjectHistory(i);
        // Blank positions are stepped over, so an empty path removes nothing.
        if (!entry.IsEmpty() && entry == path) settings->RemoveProjectHistory(i);
        else ++i;
    }
}

BEGIN_MESSAGE_MAP(CProjectOpenDlg, CDialog)
    ON_NOTIFY(TVN_SELCHANGED, IDC_POPEN_FOLDER_TREE, &CProjectOpenDlg::OnTvnSelchangedFolderTree)
    ON_NOTIFY(NM_CLICK, IDC_POPEN_PROJECT_LIST, &CProjectOpenDlg::OnNMClickProjectList)
    ON_NOTIFY(NM_DBLCLK, IDC_POPEN_PROJECT_LIST, &CProjectOpenDlg::OnNMDblclkProjectList)
    ON_CBN_SELCHANGE(IDC_POPEN_HISTORY, &CProjectOpenDlg::OnCbnSelchangeHistory)
    ON_BN_CLICKED(IDC_PROJECT_DLG_CLOSE, &CProjectOpenDlg::OnBnClickedClose)
    ON_WM_ERASEBKGND()
    ON_WM_NCHITTEST()
END_MESSAGE_MAP()

CProjectOpenDlg::CProjectOpenDlg(CWnd* pParent) : CDialog(IDD_PROJECT_OPEN, pParent) {}

CProjectOpenDlg::~CProjectOpenDlg() = default;

BOOL CProjectOpenDlg::Create(CWnd* pParent) { return CDialog::Create(IDD_PROJECT_OPEN, pParent); }

// Call this before the dialog is created: the tree uses the folder when it is attached, and
// OnInitDialog falls back on m_strFolder if no selection has listed anything by then.
void CProjectOpenDlg::SetFolder(const CString& folder)
{
    m_treeFolder.SetInitialPath(folder);
    m_strFolder = folder;
}

void CProjectOpenDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_POPEN_TITLE, m_stcTitle);
    DDX_Control(pDX, IDC_PROJECT_DLG_CLOSE, m_btnClose);
    DDX_Control(pDX, IDC_POPEN_FOLDER_LABEL, m_stcFolder);
    DDX_Control(pDX, IDC_POPEN_LIST_LABEL, m_stcProjectList);
    // Data exchange can run more than once in a dialog's life. Only the pass that first attaches
    // the list may insert the column, or each later pass would add another.
    const BOOL listNew = m_listProject.m_hWnd == nullptr;
    DDX_Control(pDX, IDC_POPEN_PROJECT_LIST, m_listProject);
    // The list's one column, without a heading, before the tree (attached last) fills it.
    if (listNew && m_listProject.m_hWnd) m_listProject.InsertColumn(0, L"", LVCFMT_LEFT, 265);
    DDX_Control(pDX, IDC_POPEN_AUTHOR_LABEL, m_stcAuthor);
    DDX_Control(pDX, IDC_POPEN_AUTHOR, m_editAuthor);
    DDX_Control(pDX, IDC_POPEN_COMMENT_LABEL, m_stcComment);
    DDX_Control(pDX, IDC_POPEN_COMMENT, m_editComment);
    DDX_Control(pDX, IDC_POPEN_HISTORY_LABEL, m_stcHistory);
    DDX_Control(pDX, IDC_POPEN_HISTORY, m_comboHistory);
    DDX_Control(pDX, IDC_POPEN_SELECTED_LABEL, m_stcSelected);
    DDX_Control(pDX, IDC_POPEN_SELECTED, m_editSelected);
    DDX_Control(pDX, IDOK, m_btnOpen);
    DDX_Control(pDX, IDCANCEL, m_btnCancel);
    // Attaching the tree selects the remembered folder, whose handler fills the list.
    DDX_Control(pDX, IDC_POPEN_FOLDER_TREE, m_treeFolder);
}

BOOL CProjectOpenDlg::PreTranslateMessage(MSG* pMsg)
{
    // The tooltip sees mouse messages only if they are relayed to it, and this must happen before
    // the dialog consumes them.
    if (m_tip.m_hWnd) m_tip.RelayEvent(pMsg);
    return CDialog::PreTranslateMessage(pMsg);
}

BOOL CProjectOpenDlg::OnInitDialog()
{
    // The base call runs DoDataExchange, which attaches the controls that everything below uses.
    // The list may already be filled when it returns.
    CDialog::OnInitDialog();

    projdlg::CreateTitleFont(m_fontTitle);
    projdlg::CentreOnMainWindow(this, kWidth, kHeight);

    struct Place {
        CWnd* wnd;
        int x, y, cx, cy;
    } const places[] = {
        {&m_stcTitle, 15, 3, 582, 22},       {&m_btnClose, 578, 0, 18, 28},
        {&m_stcFolder, 20, 50, 275, 20},     {&m_treeFolder, 20, 75, 275, 300},
        {&m_stcProjectList, 305, 50, 275, 20}, {&m_listProject, 305, 75, 275, 100},
        {&m_stcAuthor, 305, 185, 275, 20},   {&m_editAuthor, 305, 210, 275, 20},
        {&m_stcComment, 305, 240, 275, 20},  {&m_editComment, 305, 265, 275, 110},
        {&m_stcHistory, 20, 385, 560, 20},   {&m_comboHistory, 20, 410, 560, 20},
        {&m_stcSelected, 20, 440, 560, 20},  {&m_editSelected, 20, 465, 560, 20},
        {&m_btnOpen, 195, 506, 95, 24},      {&m_btnCancel, 310, 506, 95, 24},
    };
    for (const Place& p : places) p.wnd->MoveWindow(p.x, p.y, p.cx, p.cy);
    // The folder was selected while the tree had its template size: shown again at this one.
    if (HTREEITEM selected = m_treeFolder.GetSelectedItem()) m_treeFolder.EnsureVisible(selected);

    for (CBmpMaskTextButton* button : {&m_btnOpen, &m_btnCancel}) {
        button->LoadBitmaps(15449, 0, 15450, 0, 15446, 15447);
        button->SetMaskBitmap(15448);
        button->SetTextColor(RGB(0, 0, 0));
        button->SetPushedTextColor(RGB(0, 0, 0));
        button->SetHoverTextColor(RGB(0, 0, 0));
    }
    m_btnClose.LoadBitmaps(15678, 0, 15680, 0, 0, 15679);

    m_stcTitle.SetTextColor(RGB(255, 255, 255));
    m_stcTitle.SetFont(&m_fontTitle);
    m_stcTitle.SetWindowText(projdlg::LoadText(IDS_POPEN_TITLE));
    m_stcFolder.SetWindowText(projdlg::LoadText(IDS_POPEN_FOLDER));
    m_stcProjectList.SetWindowText(projdlg::LoadText(IDS_POPEN_PROJECT_LIST));
    m_stcAuthor.SetWindowText(projdlg::LoadText(IDS_POPEN_AUTHOR));
    m_stcComment.SetWindowText(projdlg::LoadText(IDS_POPEN_COMMENT));
    m_stcHistory.SetWindowText(projdlg::LoadText(IDS_POPEN_HISTORY));
    m_stcSelected.SetWindowText(projdlg::LoadText(IDS_POPEN_SELECTED));
    m_btnOpen.SetCaption(projdlg::LoadText(IDS_POPEN_OPEN));
    m_btnCancel.SetCaption(projdlg::LoadText(IDS_BTN_CANCEL));

    // Without a tree selection for the remembered folder, its sub-folders are listed here.
    if (!m_bListed && !m_strFolder.IsEmpty()) ListSubfolderProjects(m_strFolder);

    // This also settles whether the Open button starts enabled.
    FillHistoryCombo();

    if (m_tip.Create(this)) m_tip.AddTool(&m_btnClose, projdlg::LoadText(IDS_BTN_CLOSE_TIP));
    return TRUE;
}

// ---- header readers --------------------------------------------------------------------

int CProjectOpenDlg::GetFormatCode(const CString& extension, const CString& version)
{
    // Only the first 63 characters count, so a comma beyond them is not found.
    const CString text = version.Left(63);
    const int comma1 = text.Find(L',');
    const int comma2 = comma1 < 0 ? -1 : text.Find(L',', comma1 + 1);
    // Fewer than two commas: no second or third number, no known format.
    if (comma2 < 0) return 11;
    const wchar_t* s = text.GetString();
    // Each number starts just after its comma, and one without digits reads as 0. For "2,0,4" the
    // commas are at 1 and 3, giving 2, 0 and 4.
    const int first = ReadNumber(s);
    const int second = ReadNumber(s + comma1 + 1);
    const int third = ReadNumber(s + comma2 + 1);
    if (extension == L".dap") {
        // The same numbers mean different codes by extension: "1,5,0" is 1 for .dap and 5 for
        // .dfp.
        if (first == 1 && (second == 0 || second == 1)) return 0;
        if (first == 1 && second == 5) return 1;
        return 11;
    }
    if (extension == L".dfp") {
        if (first == 1) return second == 0 ? 3 : second == 1 ? 4 : second == 5 ? 5 : 11;
        // The condition covers both tests: "2,0,4" gives 7, while "2,0,5" and "2,1,0" give 8. Any
        // .dfp version starting with 2 therefore has a code.
        if (first == 2) return second == 0 && third < 5 ? 7 : 8;
        return 11;
    }
    return 11;
}

int CProjectOpenDlg::ReadProjectHeader(const CString& path, CString& name, CString& author, CString& comment,
                                       int& format)
{
    return ReadHeaderCaught(path, &name, &author, &comment, format, TRUE);
}

// Unlike ReadProjectHeader, this ignores a trailing U in the version, so the same file can be 9
// there and 8 here.
int CProjectOpenDlg::ReadProjectFormat(const CString& path, int& format)
{
    return ReadHeaderCaught(path, nullptr, nullptr, nullptr, format, FALSE);
}

// TRUE means the header could be read, not that its format is known: code 11 also returns TRUE, so
// the caller must look at the format. On failure the format is left untouched.
BOOL CProjectOpenDlg::CheckProjectFile(const CString& path, int& format)
{
    int code = 11;
    if (!ReadProjectFormat(path, code)) return FALSE;
    format = code;
    return TRUE;
}

// ---- the project list ------------------------------------------------------------------

CString CProjectOpenDlg::FindFirstProject(const CString& folder)
{
    // Stripping first gives exactly one separator, whether the folder arrives as "D:\Work" or
    // "D:\Work\".
    const CString prefix = projdlg::StripTrailingBackslashes(folder) + L"\\";
    WIN32_FIND_DATAW data{};
    HANDLE find = ::FindFirstFileW(prefix + L"*.*", &data);
    if (find == INVALID_HANDLE_VALUE) return CString();
    CString result;
    do {
        // The folder's own entries are passed over (a drive root has none).
        const CString name = data.cFileName;
        // Inside a do-while, continue goes to the loop condition, so the search still advances to
        // the next entry.
        if (name == L"." || name == L"..") continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        if (IsProjectExtension(name)) {
            // The first match in the order the file system reports wins. Leaving by break still
            // reaches FindClose, which a return here would skip.
            result = prefix + name;
            break;
        }
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    return result;
}

// Returns the row whose stored path equals this one exactly, or -1. Rows without data are passed
// over.
int CProjectOpenDlg::FindProjectRow(const CString& path)
{
    const int rows = m_listProject.GetItemCount();
    for (int i = 0; i < rows; ++i)
        if (const PROJECTDATA* data = m_listProject.GetProjectData(i); data && data->strPath == path) return i;
    return -1;
}

// Returns 0 when the extension or the header is refused. Otherwise it returns the reader's result,
// even if the project was already listed and no row is added.
int CProjectOpenDlg::AddProjectRow(const CString& path)
{
    const int slash = path.ReverseFind(L'\\');
    const CString file = slash >= 0 ? path.Mid(slash + 1) : path;
    if (!IsProjectExtension(file)) return 0;
    CString name;
    PROJECTDATA row;
    const int read = ReadProjectHeader(path, name, row.strAuthor, row.strComment, row.nFormat);
    if (!read) return 0;
    // The list never holds a project twice.
    if (FindProjectRow(path) >= 0) return read;
    row.strPath = path;
    const int index = m_listProject.InsertItem(m_listProject.GetItemCount(), name, 0);
    // The data goes to the index the list returned for the new row; without it, a click on that
    // row could not find the path.
    if (index >= 0) m_listProject.SetProjectData(index, row);
    return read;
}

// Looks one level down and takes at most one project from each sub-folder. With A\x.dfp and
// B\C\y.dfp under the folder, A adds x.dfp and B adds nothing, because C is not searched.
void CProjectOpenDlg::ListSubfolderProjects(const CString& folder)
{
    const CString prefix = projdlg::StripTrailingBackslashes(folder) + L"\\";
    WIN32_FIND_DATAW data{};
    HANDLE find = ::FindFirstFileW(prefix + L"*.*", &data);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const CString name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        const CString project = FindFirstProject(prefix + name);
        if (!project.IsEmpty()) AddProjectRow(project);
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
}

// The window checks allow a call before the edit fields are attached. The chosen path and its
// field are kept, so browsing to another folder does not undo a choice.
void CProjectOpenDlg::ClearProjectList()
{
    m_listProject.ResetProjectData();
    if (m_editAuthor.m_hWnd) m_editAuthor.SetWindowText(L"");
    if (m_editComment.m_hWnd) m_editComment.SetWindowText(L"");
}

void CProjectOpenDlg::FillHistoryCombo()
{
    CSysSettings* settings = CSysSettings::GetInstance();
    if (settings) {
        // A removal moves the later entries up; the entry moved into a position is examined
        // in its turn, so every remaining entry is looked at once.
        int i = 0;
        while (i < 5) {
            const CString entry = settings->GetProjectHistory(i);
            if (entry.IsEmpty()) {
                ++i;
            } else if (!N_MultiUtil::PathExists(entry) || !IsProjectExtension(entry)) {
                // The entry is removed from the settings themselves, not just left out of the
                // combo. If position 0 names a deleted file, the next entry moves into 0, is
                // tested there and can become the preselected project.
                settings->RemoveProjectHistory(i);
            } else {
                // The history and the chosen project show the paths the user knows.
                m_comboHistory.AddString(plat::DisplayPath(entry.GetString()).c_str());
                if (i == 0) {
                    m_strProjectPath = entry;
                    m_editSelected.SetWindowText(plat::DisplayPath(entry.GetString()).c_str());
                }
                ++i;
            }
        }
    }
    // Selecting from code sends no change notification, so OnCbnSelchangeHistory does not run;
    // that is why the loop sets the path and field itself.
    m_comboHistory.SetCurSel(0);
    m_btnOpen.EnableWindow(!m_strProjectPath.IsEmpty());
}

// ---- handlers --------------------------------------------------------------------------

void CProjectOpenDlg::OnTvnSelchangedFolderTree(NMHDR* pNMHDR, LRESULT* pResult)
{
    const auto* tree = reinterpret_cast<const NMTREEVIEW*>(pNMHDR);
    ClearProjectList();
    const CString folder = projdlg::StripTrailingBackslashes(m_treeFolder.GetItemPath(tree->itemNew.hItem));
    // An item with no folder behind it (the desktop, the computer) lists nothing.
    if (!folder.IsEmpty()) {
        // The folder's own project is added ahead of those in its sub-folders, so it heads the
        // list.
        const CString first = FindFirstProject(folder);
        if (!first.IsEmpty()) AddProjectRow(first);
        ListSubfolderProjects(folder);
    }
    // Set even when nothing was found, so that OnInitDialog does not list the remembered folder a
    // second time.
    m_bListed = TRUE;
    *pResult = 0;
}

void CProjectOpenDlg::OnNMClickProjectList(NMHDR*, LRESULT* pResult)
{
    *pResult = 0;
    const int row = m_listProject.GetNextItem(-1, LVNI_SELECTED);
    // A click on the list's empty area also arrives here; without a selected row the earlier
    // choice stands.
    if (row < 0) return;
    m_btnOpen.EnableWindow(TRUE);
    const PROJECTDATA* data = m_listProject.GetProjectData(row);
    if (!data) return;
    // The real path is kept for opening the file, while the field below shows only its display
    // form.
    m_strProjectPath = data->strPath;
    m_editAuthor.SetWindowText(data->strAuthor);
    m_editComment.SetWindowText(data->strComment);
    m_editSelected.SetWindowText(plat::DisplayPath(data->strPath.GetString()).c_str());
}

void CProjectOpenDlg::OnNMDblclkProjectList(NMHDR*, LRESULT* pResult)
{
    *pResult = 0;
    // The path is not set here: the first click of the double click has already done so through
    // OnNMClickProjectList.
    if (m_listProject.GetNextItem(-1, LVNI_SELECTED) >= 0) EndDialog(IDOK);
}

void CProjectOpenDlg::OnCbnSelchangeHistory()
{
    const int index = m_comboHistory.GetCurSel();
    if (index < 0) return;
    CString text;
    m_comboHistory.GetLBText(index, text);
    // The combo holds display paths, so the text is converted back before it can serve as a file
    // path.
    m_strProjectPath = plat::PathFromDisplay(text.GetString()).c_str();
    m_editSelected.SetWindowText(text);
    m_btnOpen.EnableWindow(!m_strProjectPath.IsEmpty());
}

void CProjectOpenDlg::OnBnClickedClose()
{
    // Emptied before the dialog ends, because a history entry or a click may have set it; the
    // caller then finds no path after a close. OnCancel does the same.
    m_strProjectPath.Empty();
    EndDialog(IDCANCEL);
}

void CProjectOpenDlg::OnCancel()
{
    m_strProjectPath.Empty();
    CDialog::OnCancel();
}

BOOL CProjectOpenDlg::OnEraseBkgnd(CDC* pDC)
{
    projdlg::PaintFrame(this, pDC);
    // TRUE tells Windows the background is done, so the default erase does not paint over the
    // frame.
    return TRUE;
}

// Child controls answer their own hit tests, so buttons and lists still receive clicks while the
// bare surface drags the dialog.
LRESULT CProjectOpenDlg::OnNcHitTest(CPoint point) { return projdlg::ClientAsCaption(CDialog::OnNcHitTest(point)); }

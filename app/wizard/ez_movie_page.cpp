#include "app/wizard/ez_movie_page.h"

#include <algorithm>

#include "app/dialogs/file_dialog_ex.h"
#include "app/dialogs/message_dlg.h"
#include "app/dialogs/progress_dlg.h"
#include "app/model/chapter_menu.h"
#include "app/model/titles.h"
#include "app/movie/timeline/moviedat.h"
#include "app/resources/wizard_ids.h"
#include "platform/kernel/fileapi.h"

namespace {

CString LoadText(UINT id)
{
    CString text;
    if (!text.LoadString(id)) text.Empty();
    return text;
}

CString FormatText(UINT id, int value)
{
    CString text;
    text.Format(LoadText(id).GetString(), value);
    return text;
}

// The file name part of a path (after the last "\" or "/").
CString FileNameOf(const CString& path)
{
    const int slash = std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
    return slash < 0 ? path : path.Mid(slash + 1);
}

// The size of a file on disk; 0 when it cannot be found.
LONGLONG FileSizeOf(const CString& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(path.GetString(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<LONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

BOOL DefaultFileChooser(CWnd* owner, const CString& filter, std::vector<CString>& paths)
{
    CFileDialogEx dialog(TRUE, nullptr, nullptr, 0x206, filter.GetString(), owner);
    if (dialog.DoModal() != IDOK) return FALSE;
    POSITION pos = dialog.GetStartPosition();
    while (pos) paths.push_back(dialog.GetNextPathName(pos));
    return TRUE;
}

// The six movie extensions the add button offers, in the dialog's order.
const wchar_t* const kMovieExtensions[] = {L".avi", L".mpg", L".mpeg", L".m1v", L".m2p", L".m2v"};

}  // namespace

CEZWizardMovie::FileChooser CEZWizardMovie::s_fileChooser = nullptr;

CEZWizardMovie::FileChooser CEZWizardMovie::SetFileChooser(FileChooser chooser)
{
    FileChooser previous = s_fileChooser;
    s_fileChooser = chooser;
    return previous;
}

BEGIN_MESSAGE_MAP(CEZWizardMovie, CEZWizardSheet)
    ON_BN_CLICKED(IDC_EZM_ADD, &CEZWizardMovie::OnAdd)
    ON_BN_CLICKED(IDC_EZM_REMOVE, &CEZWizardMovie::OnRemove)
    ON_BN_CLICKED(IDC_EZM_UP, &CEZWizardMovie::OnUp)
    ON_BN_CLICKED(IDC_EZM_DOWN, &CEZWizardMovie::OnDown)
    ON_CBN_SELCHANGE(IDC_EZM_DISC_SIZE, &CEZWizardMovie::OnDiscSizeChanged)
    ON_NOTIFY(NM_DBLCLK, IDC_EZM_LIST, &CEZWizardMovie::OnListDoubleClick)
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CEZWizardMovie::CEZWizardMovie() : CEZWizardSheet(IDD_EZ_MOVIE, nullptr)
{
    m_strTitle = LoadText(IDS_EZM_TITLE);
    m_strGuide = LoadText(IDS_EZM_GUIDE);
}

CEZWizardMovie::~CEZWizardMovie()
{
    if (m_hWnd) DestroyWindow();
    delete m_pPreviewTitle;
    m_pPreviewTitle = nullptr;
}

BOOL CEZWizardMovie::CreatePage(CEZWizardBaseDlg* frame)
{
    m_pFrame = frame;
    return CDialog::Create(IDD_EZ_MOVIE, frame);
}

void CEZWizardMovie::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_EZM_LIST, m_movieList);
    DDX_Control(pDX, IDC_EZM_DISC_SIZE, m_cmbDiscSize);
    DDX_Control(pDX, IDC_EZM_ADD, m_btnAdd);
    DDX_Control(pDX, IDC_EZM_REMOVE, m_btnRemove);
    DDX_Control(pDX, IDC_EZM_UP, m_btnUp);
    DDX_Control(pDX, IDC_EZM_DOWN, m_btnDown);
    DDX_Control(pDX, IDC_EZM_USAGE, m_stcUsage);
}

BOOL CEZWizardMovie::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_pItemManager = CDVDItemManager::GetInstance();
    m_nUsageRatio = 0;
    m_movieList.MoveWindow(30, 60, 680, 385);
    m_cmbDiscSize.MoveWindow(38, 450, 188, 20);
    m_stcUsage.MoveWindow(254, 450, 76, 20);
    m_btnAdd.MoveWindow(715, 69, 60, 40);
    m_btnRemove.MoveWindow(715, 114, 60, 40);
    m_btnUp.MoveWindow(715, 355, 60, 40);
    m_btnDown.MoveWindow(715, 400, 60, 40);
    for (UINT id : {IDS_EZM_DISC_85, IDS_EZM_DISC_47, IDS_EZM_DISC_CD700, IDS_EZM_DISC_CD650})
        m_cmbDiscSize.AddString(LoadText(id));
    m_cmbDiscSize.SetCurSel(1);
    m_stcUsage.SetWindowText(LoadText(IDS_EZM_USAGE_LABEL));
    EnablePreview(FALSE);

    const struct {
        UINT text;
        int width;
    } columns[] = {{IDS_EZM_COL_FILE, 200}, {IDS_EZM_COL_REENCODE, 100}, {IDS_EZM_COL_SIZE, 100}, {IDS_EZM_COL_PLACE, 273}};
    for (int i = 0; i < 4; ++i) m_movieList.InsertColumn(i, LoadText(columns[i].text), LVCFMT_LEFT, columns[i].width);
    m_movieList.SetExtendedStyle(m_movieList.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    m_movieList.RegisterDropTargets(this);

    if (m_tooltip.Create(this)) {
        m_tooltip.AddTool(&m_btnAdd, LoadText(IDS_EZM_TIP_ADD));
        m_tooltip.AddTool(&m_btnRemove, LoadText(IDS_EZM_TIP_REMOVE));
        m_tooltip.AddTool(&m_btnUp, LoadText(IDS_EZM_TIP_UP));
        m_tooltip.AddTool(&m_btnDown, LoadText(IDS_EZM_TIP_DOWN));
    }
    return TRUE;
}

BOOL CEZWizardMovie::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg->message == WM_KEYDOWN) {
        if (pMsg->wParam == VK_DELETE) RemoveSelectedMovie();
        if (pMsg->wParam == VK_DELETE || pMsg->wParam == VK_RETURN || pMsg->wParam == VK_ESCAPE ||
            pMsg->wParam == VK_SPACE)
            return TRUE;
    }
    if (m_tooltip.m_hWnd) m_tooltip.RelayEvent(pMsg);
    return CEZWizardSheet::PreTranslateMessage(pMsg);
}

// ---- Page protocol -----------------------------------------------------------------------------

BOOL CEZWizardMovie::ShowPage(int direction)
{
    if (m_pFrame) m_pFrame->ClearRootMenu();
    return CEZWizardSheet::ShowPage(direction);
}

BOOL CEZWizardMovie::HidePage(int direction)
{
    if (direction == PAGEDIR_BACK) return CEZWizardSheet::HidePage(direction);
    if (!CommitMovies()) {
        // Rows whose files could not become titles have shown their own messages; an empty
        // list gets this one.
        if (m_movieList.GetItemCount() == 0) ShowMessageDlg(LoadText(IDS_EZM_EMPTY), MB_OK);
        return FALSE;
    }
    CEZWizardSheet::HidePage(direction);
    if (m_pFrame) m_pFrame->m_bContentCommitted = 1;
    return TRUE;
}

// ---- The list ----------------------------------------------------------------------------------

EZMovieEntry* CEZWizardMovie::GetEntry(int row) const
{
    if (!m_movieList.m_hWnd || row < 0 || row >= m_movieList.GetItemCount()) return nullptr;
    return dynamic_cast<EZMovieEntry*>(reinterpret_cast<EZMovieRecord*>(m_movieList.GetItemData(row)));
}

CString CEZWizardMovie::BuildFileFilter()
{
    CString patterns;
    for (const wchar_t* extension : kMovieExtensions) patterns += CString(L"*") + extension + L"; ";
    patterns = patterns.Left(patterns.GetLength() - 2);
    const CString argument = L"(" + patterns + L")|" + patterns + L"|";
    CString filter;
    filter.Format(LoadText(IDS_EZM_FILTER).GetString(), argument.GetString());
    return filter;
}

void CEZWizardMovie::AddMovieFiles()
{
    if (m_movieList.GetItemCount() >= kMaxMovies) {
        ShowMessageDlg(FormatText(IDS_EZ_TITLE_LIMIT, kMaxMovies), MB_OK);
        return;
    }
    std::vector<CString> paths;
    FileChooser chooser = s_fileChooser ? s_fileChooser : &DefaultFileChooser;
    if (chooser(this, BuildFileFilter(), paths)) {
        m_pProgress = new CProgressDlg(this);
        if (m_pProgress->Create(this, FALSE)) m_pProgress->ShowWindow(SW_SHOW);
        const int total = static_cast<int>(paths.size());
        int count = 0;
        for (const CString& path : paths) {
            m_pProgress->SetCaption(LoadText(IDS_EZM_GETTING_INFO), TRUE);
            ++count;
            m_pProgress->SetPos(static_cast<int>(static_cast<double>(count) / total * 100));
            AddMovieFile(path);
        }
        if (m_pProgress->m_hWnd) {
            m_pProgress->ShowWindow(SW_HIDE);
            m_pProgress->DestroyWindow();
        }
        delete m_pProgress;
        m_pProgress = nullptr;
    }
    UpdateUsage();
}

BOOL CEZWizardMovie::AddMovieFile(CString path)
{
    if (!OpenPreviewTitle(path)) {
        EnablePreview(FALSE);
        return FALSE;
    }
    auto* entry = new EZMovieEntry;
    m_pCurrentEntry = entry;
    entry->strPath = path;
    entry->llEstimatedSize = m_pPreviewTitle->GetEstimatedSize();
    entry->bNeedsConversion = m_pPreviewTitle->UpdateSourceState() ? 1 : 0;
    entry->llTrimStart = m_pPreviewTitle->m_edit.inPoint;
    entry->llTrimEnd = m_pPreviewTitle->m_edit.outPoint;

    const int mark = m_movieList.m_nInsertIndex;
    const int row = m_movieList.InsertItem(mark >= 0 ? mark : 0, FileNameOf(path));
    m_movieList.SetItemText(row, 1, entry->bNeedsConversion ? L"あり" : L"なし");
    CString size;
    size.Format(L"%dMB", static_cast<int>(FileSizeOf(path) / 1024 / 1024));
    m_movieList.SetItemText(row, 2, size);
    m_movieList.SetItemText(row, 3, path);
    m_movieList.SetItemData(row, reinterpret_cast<DWORD_PTR>(static_cast<EZMovieRecord*>(entry)));
    EnablePreview(TRUE);
    return TRUE;
}

void CEZWizardMovie::RemoveSelectedMovie()
{
    const int row = m_movieList.GetNextItem(-1, LVNI_SELECTED);
    if (row < 0) return;
    if (GetEntry(row) == m_pCurrentEntry) {
        ClosePreview();
        m_pCurrentEntry = nullptr;
    }
    m_movieList.DeleteItem(row);
    if (row < m_movieList.GetItemCount())
        m_movieList.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    UpdateUsage();
}

void CEZWizardMovie::MoveSelected(int step)
{
    const int row = m_movieList.GetNextItem(-1, LVNI_SELECTED);
    if (row < 0) return;
    const int moved = m_movieList.MoveItem(row, step < 0);
    m_movieList.SelectOnly(moved);
    m_movieList.SetItemState(moved, LVIS_FOCUSED, LVIS_FOCUSED);
    m_movieList.EnsureVisible(moved, FALSE);
}

int CEZWizardMovie::UsagePercent(LONGLONG bytes, double capacityMB)
{
    const LONGLONG megabytes = bytes / 1024 / 1024;
    return static_cast<int>(static_cast<double>(megabytes) * 100 / capacityMB);
}

void CEZWizardMovie::UpdateUsage()
{
    LONGLONG sum = 0;
    for (int row = 0; row < m_movieList.GetItemCount(); ++row)
        if (EZMovieEntry* entry = GetEntry(row)) sum += entry->llEstimatedSize;
    int selected = m_cmbDiscSize.m_hWnd ? m_cmbDiscSize.GetCurSel() : 1;
    if (selected < 0 || selected > 3) selected = 1;
    SetUsageRatio(UsagePercent(sum, kCapacityMB[selected]), IDC_EZM_USAGE);
    CRect gauge(kGaugeRect);
    InvalidateRect(&gauge, TRUE);
    Invalidate();
}

void CEZWizardMovie::OnListDoubleClick(NMHDR*, LRESULT* result)
{
    *result = 0;
    if (EZMovieEntry* entry = GetEntry(m_movieList.GetNextItem(-1, LVNI_SELECTED))) PreviewEntry(entry);
}

void CEZWizardMovie::PreviewEntry(EZMovieEntry* entry)
{
    m_pCurrentEntry = entry;
    const BOOL opened = entry && OpenPreviewTitle(entry->strPath);
    EnablePreview(opened);
}

// ---- Preview title -----------------------------------------------------------------------------

BOOL CEZWizardMovie::OpenPreviewTitle(const CString& path)
{
    auto* title = new CDVDChapterMenu(path.GetString());
    // The title's source opens when the file is found with a video stream of a known length.
    if (!title->m_edit.accepted || title->m_edit.duration <= 0) {
        delete title;
        return FALSE;
    }
    title->CheckStreams();
    delete m_pPreviewTitle;
    m_pPreviewTitle = title;
    return TRUE;
}

void CEZWizardMovie::ClosePreview() { EnablePreview(FALSE); }

void CEZWizardMovie::EnablePreview(BOOL enable)
{
    m_bPreviewEnabled = enable;
    if (m_hWnd) Invalidate();
}

// ---- Leaving forward -----------------------------------------------------------------------

BOOL CEZWizardMovie::CommitMovies()
{
    ClosePreview();
    const int count = m_movieList.GetItemCount();
    if (count == 0) return FALSE;
    m_pProgress = new CProgressDlg(this);
    if (m_pProgress->Create(this, FALSE)) m_pProgress->ShowWindow(SW_SHOW);
    BOOL complete = TRUE;
    for (int row = 0; row < count; ++row) {
        CString caption;
        caption.Format(LoadText(IDS_EZM_REGISTERING).GetString(), row, count);
        m_pProgress->SetCaption(caption, FALSE);
        m_pProgress->SetPos(static_cast<int>(static_cast<double>(row) / count * 100));
        EZMovieEntry* entry = GetEntry(row);
        if (!entry || entry->strPath.IsEmpty()) {
            complete = FALSE;
            break;
        }
        // A file that cannot become a title has shown its message; the others are still
        // tried so every problem shows at once.
        if (!AddMovieTitle(entry->strPath, entry->llTrimStart, entry->llTrimEnd)) complete = FALSE;
    }
    if (m_pProgress->m_hWnd) m_pProgress->DestroyWindow();
    delete m_pProgress;
    m_pProgress = nullptr;
    // Every chosen file must reach the disc: when one did not, the titles this commit made
    // go again and the user stays on the page to mend the list.
    if (!complete && m_pFrame) m_pFrame->ClearRootMenu();
    return complete;
}

CDVDChapterMenu* CEZWizardMovie::AddMovieTitle(LPCWSTR path, LONGLONG trimStart, LONGLONG trimEnd)
{
    if (!m_pFrame) return nullptr;
    CDVDChapterMenu* title = m_pFrame->AddMovieTitle(path);
    if (!title) return nullptr;
    // The range set on the page reaches the title as it is.
    title->m_edit.inPoint = trimStart;
    title->m_edit.outPoint = trimEnd;
    if (CMovieDat* dat = MovieDatOf(title)) dat->SetTrimRangeRaw(trimStart, trimEnd);
    title->UpdateSourceState();
    if (CDVDItemManager* manager = m_pFrame->GetItemManager()) {
        manager->RecalcTotalSize();
        manager->SetModified(TRUE);
    }
    return title;
}

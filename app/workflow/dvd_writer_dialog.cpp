/*
 * Builds a DVD from the open project and, if the settings ask for it, writes the result to a
 * recorder or an image file. Run drives it: save, validate, clear the work folder, check space,
 * then BuildAndWrite prepares the media, authors the DVD folder and writes it. The steps hand back
 * small codes, 0 for success, 1 for a stop and 2 for a failure, which Run turns into the closing
 * message. Progress calls answer FALSE once m_bCancel is set, which is how a cancel reaches the
 * long steps. Hooks held for the whole process can stand in for messages, disk space, shut-down,
 * the save dialog and authoring.
 */
#include "app/workflow/dvd_writer_dialog.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "app/base/multi_util.h"
#include "app/base/private_profile.h"
#include "app/base/tool.h"
#include "app/dialogs/confirm_build_dlg.h"
#include "app/dialogs/message_dlg.h"
#include "app/dialogs/progress_dlg.h"
#include "app/frame/drive_manager.h"
#include "app/frame/sys_settings.h"
#include "app/frame/vexo_proj_file.h"
#include "app/model/item.h"
#include "app/movie/timeline/utils.h"
#include "app/resources/frame_ids.h"
#include "app/resources/main_ids.h"
#include "app/resources/workflow_ids.h"
#include "app/ui/skin_sheet.h"
#include "app/workflow/dvd_write_common.h"
#include "platform/kernel/drivetable.h"
#include "platform/kernel/fileapi.h"
#include "platform/kernel/path.h"

#ifdef DVDSUITE_HAVE_PROJECT_SAVE_DLG
#include "app/workflow/project_save_dlg.h"
#endif

namespace {

// While this is empty, ShowMessage opens the real message dialog; a hook's return value is taken
// as the button the user pressed.
CDVDWriterDialog::MessageHook g_messageHook;
// While this is empty, CheckFreeSpace asks dvdwrite::FolderDiskSpace.
CDVDWriterDialog::DiskSpaceSource g_diskSpace;
CDVDWriterDialog::ShutDownHandler g_shutDown;
CDVDWriterDialog::SaveAsChooser g_saveAs;
// A plain function pointer, so it needs its explicit null; Author then falls back to
// AuthorWithLibrary.
CDVDWriterDialog::AuthorFunction g_author = nullptr;
// The writer whose run is under way (the encoding wrappers' cancel question asks it).
CDVDWriterDialog* g_running = nullptr;

// The file-system path of a program path, without trailing separators ("/" stays).
std::string Native(const CString& path) {
    // The size test in the loop below keeps the root: "/a/b//" becomes "/a/b", but "/" is left
    // alone.
    std::string n = plat::ToNativePath(std::wstring_view(path.GetString()));
    while (n.size() > 1 && n.back() == '/') n.pop_back();
    return n;
}

// The nearest existing folder on a path (the path itself when it exists).
std::string NearestExisting(std::string native) {
    // Cuts one name off the end until stat succeeds. With only "/a" present, "/a/b/c" is tried,
    // then "/a/b", then "/a", which is returned. A relative path with no slash left gives an empty
    // string.
    struct stat st{};
    while (!native.empty() && ::stat(native.c_str(), &st) != 0) {
        const size_t cut = native.find_last_of('/');
        if (cut == std::string::npos) return std::string();
        // A cut at position 0 means the parent is the root; substr(0, 0) would give an empty
        // string and lose it.
        native = cut == 0 ? "/" : native.substr(0, cut);
    }
    return native;
}

// The same folder by its file system identity (both must exist), else by its text.
bool SameFolder(const std::string& a, const std::string& b) {
    // Device and inode together make two spellings of one folder equal, for example a path through
    // a symbolic link, because stat follows links.
    struct stat sa{}, sb{};
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return a == b;
}

// `outer` is `inner` or one of the folders above it.
bool HoldsFolder(const std::string& outer, const std::string& inner) {
    if (outer.empty() || inner.empty()) return false;
    // Climbs from `inner` towards the root and compares at each step. For outer "/home/u" and
    // inner "/home/u/work" the second step matches. Comparing folders instead of text prefixes
    // keeps "/home/u" from matching "/home/user".
    std::string walk = inner;
    for (;;) {
        if (SameFolder(outer, walk)) return true;
        const size_t cut = walk.find_last_of('/');
        if (cut == std::string::npos || walk == "/") return false;
        walk = cut == 0 ? "/" : walk.substr(0, cut);
    }
}

}  // namespace

// ---- what the editor's build-and-write commands share --------------------------------------

namespace dvdwrite {

CString LoadText(UINT id) {
    CString text;
    // LoadString's failure is turned into an empty text, so callers can join or show the result
    // without a test of their own.
    if (!text.LoadString(id)) text.Empty();
    return text;
}

CString WithoutTrailingSeparators(CString path) {
    // The length test keeps a lone separator, so "\\" does not turn into an empty path, which
    // callers read as "not set".
    while (path.GetLength() > 1 && (path[path.GetLength() - 1] == L'\\' || path[path.GetLength() - 1] == L'/'))
        path = path.Left(path.GetLength() - 1);
    return path;
}

CString WithOneTrailingBackslash(const CString& path) {
    CString p = path;
    // Unlike WithoutTrailingSeparators this may strip the whole path, because a backslash is put
    // back at the end: "C:\p//" gives "C:\p\" and an empty path gives "\".
    while (!p.IsEmpty() && (p[p.GetLength() - 1] == L'\\' || p[p.GetLength() - 1] == L'/'))
        p = p.Left(p.GetLength() - 1);
    return p + L"\\";
}

BOOL IsFolder(const CString& path) {
    const DWORD a = ::GetFileAttributesW(path);
    // The failure value has all bits set, the directory bit included, so it must be ruled out
    // before that bit is tested; otherwise a missing path would pass as a folder.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

UINT WorkFolderRefusal(const CString& workFolder) {
    if (WithoutTrailingSeparators(workFolder).IsEmpty()) return IDS_FRAME_WORK_NOT_SET;
    return IsFolder(workFolder) ? 0 : IDS_FRAME_WORK_NOT_FOUND;
}

BOOL FolderDiskSpace(const CString& folder, ULONGLONG* freeBytes, ULONGLONG* volume) {
    // The DVD folder may not have been made yet, so the question goes to the closest folder above
    // it that exists, which is where the new folder would be created.
    const std::string existing = NearestExisting(Native(folder));
    if (existing.empty()) return FALSE;
    struct stat st{};
    if (::stat(existing.c_str(), &st) != 0) return FALSE;
    ULARGE_INTEGER available{}, total{}, free{};
    if (!::GetDiskFreeSpaceExW(plat::ToWindowsPath(existing).c_str(), &available, &total, &free)) return FALSE;
    // Both results are optional, and they are written only once every step has worked, so on FALSE
    // the caller's values stay as they were.
    if (freeBytes) *freeBytes = free.QuadPart;
    // JudgeFreeSpace compares this number only for equality, to learn whether two folders share
    // one file system.
    if (volume) *volume = static_cast<ULONGLONG>(st.st_dev);
    return TRUE;
}

int JudgeFreeSpace(ULONGLONG size, ULONGLONG dvdFree, ULONGLONG dvdVolume, ULONGLONG workFree,
                   ULONGLONG workVolume) {
    // On one volume both copies compete for the same bytes. For a size of 4,000,000,000 the volume
    // needs 8,000,000,000 less the margin of 10,485,760, so 7,989,514,240 free bytes are just
    // enough. The margin is added to the free side, which also avoids an unsigned subtraction that
    // could wrap.
    if (dvdVolume == workVolume) return dvdFree + kSpaceMargin >= 2 * size ? 0 : 1;
    // The DVD folder is judged first, so when both volumes are short the answer is 1.
    if (dvdFree + kSpaceMargin < size) return 1;
    if (workFree + kSpaceMargin < size) return 2;
    return 0;
}

// The layer-0 capacity of a double-layer disc in the current drive, which places the
// authored disc's layer break; -1 without the recording library.
int DriveLayerCapacity(DWORD* blocks) {
    CDriveManager* drives = CDriveManager::GetInstance(nullptr);
    if (!drives) return -1;
    *blocks = 0;
    // Gives 1 when the drive reported a capacity above zero and 0 when it did not; `blocks` was
    // zeroed above, so a stale value from the caller cannot pass as an answer.
    return drives->GetL0Capacity(blocks) && *blocks > 0 ? 1 : 0;
}

BOOL WriteAuthoringScript(CDVDItemManager* items, const CString& workFolder, CString* script) {
    const CString path = workFolder + L"\\AuthoringScript.ini";
    // Handed out before anything can fail, so the caller has the path even when FALSE is returned.
    if (script) *script = path;
    // The model reaches the drive through this static pointer, so it is set before the project
    // section is composed.
    CDVDItemManager::s_pLayerCapacity = &DriveLayerCapacity;
    CPrivateProfile profile;
    if (!items->WriteProjectSection(&profile, workFolder)) return FALSE;
    // The profile is composed in memory first and goes to disk only here; a save that fails may
    // leave part of a file, which is removed.
    if (!profile.Save(path)) {
        ::DeleteFileW(path);
        return FALSE;
    }
    return TRUE;
}

int AuthorWithLibrary(LPCWSTR script, AuthoringProgressProc progress, LONG_PTR user) {
    return AuthoringDVDFiles(script, progress, user);
}

UINT StageCaption(int stage) {
    static const UINT kCaptions[6] = {IDS_WRITER_STAGE_PROCESSING, IDS_WRITER_STAGE_VIDEO, IDS_WRITER_STAGE_SLIDE,
                                      IDS_WRITER_STAGE_CHAPTER,    IDS_WRITER_STAGE_MUSIC, IDS_WRITER_STAGE_MENU};
    // The range test guards the table index. AuthoringCallback answers a stage without a caption
    // with 0, the same value it gives for a cancel.
    return stage >= 0 && stage <= 5 ? kCaptions[stage] : 0;
}

}  // namespace dvdwrite

using namespace dvdwrite;

// ---- hooks ---------------------------------------------------------------------------------

CDVDWriterDialog::MessageHook CDVDWriterDialog::SetMessageHook(MessageHook hook) {
    // The previous hook goes back to the caller, who can reinstall it later; passing nullptr
    // returns to the default behaviour.
    MessageHook old = g_messageHook;
    g_messageHook = std::move(hook);
    return old;
}
CDVDWriterDialog::DiskSpaceSource CDVDWriterDialog::SetDiskSpaceSource(DiskSpaceSource source) {
    DiskSpaceSource old = g_diskSpace;
    g_diskSpace = std::move(source);
    return old;
}
CDVDWriterDialog::ShutDownHandler CDVDWriterDialog::SetShutDownHandler(ShutDownHandler handler) {
    ShutDownHandler old = g_shutDown;
    g_shutDown = std::move(handler);
    return old;
}
CDVDWriterDialog::SaveAsChooser CDVDWriterDialog::SetSaveAsChooser(SaveAsChooser chooser) {
    SaveAsChooser old = g_saveAs;
    g_saveAs = std::move(chooser);
    return old;
}
CDVDWriterDialog::AuthorFunction CDVDWriterDialog::SetAuthorFunction(AuthorFunction function) {
    AuthorFunction old = g_author;
    g_author = function;
    return old;
}

// The installed function looks up g_running each time it is asked, so it can be installed once,
// before any run has started.
void CDVDWriterDialog::InstallCancelQuery() {
    // The wrappers ask with the user value the model handed them: the writer itself, as its
    // progress interface.
    CUtils::SetCancelQuery([](void* user) -> BOOL {
        CDVDWriterDialog* w = g_running;
        if (!w || !user) return FALSE;
        // The two comparisons are not the same test: the progress interface is a base of the
        // dialog, and its address inside the object can differ from the dialog's own. A question
        // that carries some other user value is answered with "not cancelled".
        return (user == static_cast<IMediaProgress*>(w) || user == w) && w->IsCancelled() ? TRUE : FALSE;
    });
}

// ---- window --------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDVDWriterDialog, CDialog)
    ON_WM_ERASEBKGND()
    ON_WM_PAINT()
    ON_WM_SIZE()
END_MESSAGE_MAP()

CDVDWriterDialog::CDVDWriterDialog(CWnd* pParent) : CDialog(IDD_DVD_WRITER, pParent), m_pParentWnd(pParent) {}

CDVDWriterDialog::~CDVDWriterDialog() {
    // The cancel query dereferences g_running, so a writer that goes away must not stay registered
    // there.
    if (g_running == this) g_running = nullptr;
    // The window goes while the bars and status lines, which are members of this object, still
    // exist.
    if (m_hWnd) DestroyWindow();
}

BOOL CDVDWriterDialog::Create(CWnd* pParent) {
    m_pParentWnd = pParent;
    // Cleared before CDialog::Create, because that call runs OnInitDialog, which fills the pointer
    // in; clearing it afterwards would wipe the value again.
    m_pItemManager = nullptr;
    m_pSaveProgress = nullptr;
    return CDialog::Create(IDD_DVD_WRITER, pParent);
}

void CDVDWriterDialog::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_WRITER_SUBSTATUS, m_stcSubStatus);
    DDX_Control(pDX, IDC_WRITER_STATUS, m_stcStatus);
}

BOOL CDVDWriterDialog::OnInitDialog() {
    // The base call runs DoDataExchange, which attaches the two status lines; ResetProgress below
    // needs them attached to set their colours.
    CDialog::OnInitDialog();
    m_pSettings = CSysSettings::GetInstance();
    m_pItemManager = CDVDItemManager::GetInstance();
    m_barProgress.m_pOwner = this;
    m_barSubProgress.m_pOwner = this;
    ResetProgress();
    return TRUE;
}

BOOL CDVDWriterDialog::PreTranslateMessage(MSG* pMsg) {
    // Swallows Enter, Escape and Space. CDialog would otherwise take the first two as OK and
    // Cancel, which would close the window during a run.
    if (pMsg->message == WM_KEYDOWN && (pMsg->wParam == 13 || pMsg->wParam == 27 || pMsg->wParam == 32))
        return TRUE;
    return CDialog::PreTranslateMessage(pMsg);
}

void CDVDWriterDialog::OnSize(UINT type, int cx, int cy) {
    CDialog::OnSize(type, cx, cy);
    CRect client;
    GetClientRect(&client);
    const int w = client.Width();
    m_barProgress.m_nLeft = kUpperBar.left;
    m_barProgress.m_nTop = kUpperBar.top;
    // The right value of the bar constants is an offset added to the client width, while the other
    // three are fixed positions, so a bar stretches with the window and keeps its distance to the
    // right edge.
    m_barProgress.m_nRight = w + kUpperBar.right;
    m_barProgress.m_nBottom = kUpperBar.bottom;
    m_barSubProgress.m_nLeft = kLowerBar.left;
    m_barSubProgress.m_nTop = kLowerBar.top;
    m_barSubProgress.m_nRight = w + kLowerBar.right;
    m_barSubProgress.m_nBottom = kLowerBar.bottom;
    m_barProgress.m_pOwner = this;
    m_barSubProgress.m_pOwner = this;
    // The status lines start over the bars and end 15 pixels short of the right edge, so a
    // long line stays inside the window.
    const int lineWidth = std::max(0, w - 15 - 185);
    // A size message can arrive before the controls are attached, hence the handle tests. With a
    // client width of 716 the line is 516 wide and ends at 701; under 200 the width is held at 0.
    if (m_stcStatus.m_hWnd) m_stcStatus.SetWindowPos(nullptr, 185, 13, lineWidth, 20, SWP_NOZORDER);
    if (m_stcSubStatus.m_hWnd) m_stcSubStatus.SetWindowPos(nullptr, 185, 90, lineWidth, 20, SWP_NOZORDER);
}

BOOL CDVDWriterDialog::OnEraseBkgnd(CDC* pDC) {
    CRect client;
    GetClientRect(&client);
    // The dialog is see-through where its bar leaves the client uncovered: the host page
    // paints what lies behind it first, so a cleared status line leaves no old text behind.
    if (CWnd* parent = GetParent()) {
        // Becomes this window's client origin in the parent's coordinates. For a dialog placed at
        // (37, 63), shifting the viewport by (-37, -63) lets the parent paint in its own
        // coordinates and still land in the right place.
        CPoint origin(0, 0);
        ::MapWindowPoints(m_hWnd, parent->m_hWnd, &origin, 1);
        const int saved = pDC->SaveDC();
        // The clip comes before the shift because its rectangle is in this window's coordinates;
        // after the shift it would cut out the wrong area.
        pDC->IntersectClipRect(&client);
        pDC->OffsetViewportOrg(-origin.x, -origin.y);
        parent->SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(pDC->GetSafeHdc()), 0);
        // Drops the clip and the shift, so the bar bitmaps below are drawn in this window's own
        // coordinates.
        pDC->RestoreDC(saved);
    }
    CBitmap first, middle, last;
    first.LoadBitmap(IDB_WRITER_BACK_1);
    middle.LoadBitmap(IDB_WRITER_BACK_2);
    last.LoadBitmap(IDB_WRITER_BACK_3);
    DrawThreePartBitmap(pDC, &client, static_cast<HBITMAP>(first.GetSafeHandle()),
                        static_cast<HBITMAP>(middle.GetSafeHandle()), static_cast<HBITMAP>(last.GetSafeHandle()), 1,
                        1);
    // Tells Windows that the background is done, so no default erase paints over it.
    return TRUE;
}

void CDVDWriterDialog::OnPaint() {
    // Opening the paint context sends the pending erase first, so the bars are drawn on top of a
    // fresh background.
    CPaintDC dc(this);
    m_barProgress.Draw(&dc);
    m_barSubProgress.Draw(&dc);
}

// ---- progress ------------------------------------------------------------------------------

void CDVDWriterDialog::ResetProgress() {
    if (m_stcStatus.m_hWnd) m_stcStatus.SetTextColor(RGB(0, 0, 0));
    if (m_stcSubStatus.m_hWnd) m_stcSubStatus.SetTextColor(RGB(0, 0, 0));
    ClearProgress();
}

void CDVDWriterDialog::ClearProgress() {
    // The results are ignored here because this only resets the display; m_bCancel is left as it
    // is, and BuildAndWrite clears it separately.
    SetProgress(0);
    SetSubProgress(0);
    SetStatusText(CString());
    SetSubStatusText(CString());
}

BOOL CDVDWriterDialog::SetProgress(int percent) {
    m_barProgress.SetPos(percent);
    // The bar moves even after a cancel; FALSE is how the caller learns that it should stop.
    return m_bCancel ? FALSE : TRUE;
}

BOOL CDVDWriterDialog::SetSubProgress(int percent) {
    m_barSubProgress.SetPos(percent);
    return m_bCancel ? FALSE : TRUE;
}

void CDVDWriterDialog::SetStatusText(const CString& text) { SetLineText(text, IDC_WRITER_STATUS); }
void CDVDWriterDialog::SetSubStatusText(const CString& text) { SetLineText(text, IDC_WRITER_SUBSTATUS); }

BOOL CDVDWriterDialog::SetLineText(const wchar_t* text, int controlId) {
    if (!text) return FALSE;
    CWnd* line = m_hWnd ? GetDlgItem(controlId) : nullptr;
    if (!line) return FALSE;
    CString shown;
    line->GetWindowText(shown);
    // Progress callbacks send the same caption again and again; leaving early avoids a flicker on
    // every call.
    if (shown == text) return TRUE;
    // The old text is emptied and its area repainted at once, with the background erased, before
    // the new text is set. Otherwise the new text could be drawn over what remains of the old one.
    line->SetWindowText(L"");
    CRect rect;
    line->GetWindowRect(&rect);
    ScreenToClient(&rect);
    InvalidateRect(&rect, TRUE);
    UpdateWindow();
    line->SetWindowText(text);
    return TRUE;
}

// ---- callbacks -----------------------------------------------------------------------------

int CDVDWriterDialog::AuthoringCallback(int stage, int count, int index, int percent, LONG_PTR user,
                                        const wchar_t*) {
    // The user value is the dialog pointer that Author passed as LONG_PTR, so the cast must name
    // the same class.
    auto* self = reinterpret_cast<CDVDWriterDialog*>(user);
    const UINT caption = StageCaption(stage);
    if (!self || caption == 0) return 0;
    self->SetStatusText(LoadText(caption));
    self->SetSubStatusText(LoadText(IDS_WRITER_OVERALL_PROGRESS));
    // Percentages above 100 are cut to 100. A cancel seen here ends the call before the lower bar
    // is moved.
    if (!self->SetProgress(std::min(percent, 100))) return 0;
    // The second half of the overall bar belongs to authoring; no items put it at half.
    const int overall = count > 0 ? 50 + index * 50 / count : 50;
    // With 4 items, index 1 puts the overall bar at 50 + 50 / 4 = 62 and index 3 at 50 + 150 / 4 =
    // 87, both rounded down.
    return self->SetSubProgress(overall) ? 1 : 0;
}

BOOL CDVDWriterDialog::SaveProgressCallback(const wchar_t* caption, int percent, CDVDWriterDialog* self) {
    // Without a progress window the save simply goes on, so failing to create that window does not
    // stop a project from being saved.
    if (!self || !self->m_pSaveProgress) return TRUE;
    self->m_pSaveProgress->SetCaption(caption ? caption : L"", TRUE);
    // The window's answer is handed straight back to the model as the callback's result.
    return self->m_pSaveProgress->StepAndPump(percent);
}

BOOL CDVDWriterDialog::SaveProgressThunk(LPCWSTR caption, int percent, void* self) {
    // The cast back is valid because WriteProjectFile passes `this` as a CDVDWriterDialog; a
    // pointer to its progress interface would not do here.
    return SaveProgressCallback(caption, percent, static_cast<CDVDWriterDialog*>(self));
}

BOOL CDVDWriterDialog::MediaProgressCallback(int percent, CDVDWriterDialog* self) {
    return self ? self->SetProgress(percent) : TRUE;
}

int CDVDWriterDialog::MediaProgressThunk(int percent, void* self) {
    return MediaProgressCallback(percent, static_cast<CDVDWriterDialog*>(self)) ? 1 : 0;
}

// ---- messages and folders ------------------------------------------------------------------

int CDVDWriterDialog::ShowMessage(const CString& text, UINT type) {
    if (g_messageHook) return g_messageHook(text, type);
    return ShowMessageDlg(text, type);
}

int CDVDWriterDialog::ShowMessageId(UINT id, UINT type) { return ShowMessage(LoadText(id), type); }

void CDVDWriterDialog::ShutDown() {
    // After this the settings may be gone: nothing of the run touches them again.
    m_pSettings = nullptr;
    // An installed handler takes over completely; without one the settings are saved and nothing
    // more happens. Callers must return right after this method, since m_pSettings is now null.
    if (g_shutDown) {
        g_shutDown(1);
        return;
    }
    if (CSysSettings* settings = CSysSettings::GetInstance()) settings->Save();
}

CString CDVDWriterDialog::DVDFolder() const {
    // Empty until both objects are attached; Run tests for that before it looks for a finished
    // build.
    if (!m_pSettings || !m_pItemManager) return CString();
    return m_pSettings->GetDVDFolder(m_pItemManager->m_strProjectFolder, FALSE);
}

CString CDVDWriterDialog::AuthorWorkFolder(BOOL create) const {
    return m_pSettings ? WithoutTrailingSeparators(m_pSettings->GetAuthorWorkFolder(create)) : CString();
}

BOOL CDVDWriterDialog::DeleteFilesInFolder(const wchar_t* folder) {
    if (!folder) return FALSE;
    const CString base = WithoutTrailingSeparators(folder);
    // An empty path names the file-system root here, as a drive root does: a project or image
    // folder that was never set must not empty the root (or the home or program folders).
    if (base.IsEmpty() || IsProtectedFolder(base, CString())) return FALSE;
    WIN32_FIND_DATAW data{};
    HANDLE find = ::FindFirstFileW(base + L"\\*.*", &data);
    // A folder that cannot be listed, such as one that does not exist, counts as having nothing to
    // delete.
    if (find == INVALID_HANDLE_VALUE) return TRUE;
    BOOL all = TRUE;
    do {
        const CString name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        // The first entry that cannot be deleted ends the sweep with FALSE; files deleted before
        // it stay deleted. Subfolders are not entered.
        if (!::DeleteFileW(base + L"\\" + name)) {
            all = FALSE;
            break;
        }
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    return all;
}

BOOL CDVDWriterDialog::IsProtectedFolder(const CString& folder, const CString& workFolder) {
    const std::string path = Native(folder);
    // The root is refused first, and an unset path is treated the same way.
    if (path.empty() || path == "/") return TRUE;
    const char* home = std::getenv("HOME");
    // Only the home folder itself is refused, and folders below it are allowed, since projects
    // commonly live there.
    if (home && *home && SameFolder(path, Native(CString(plat::ToWindowsPath(home).c_str())))) return TRUE;
    WCHAR program[MAX_PATH] = {};
    // For the program folder, and for the work folder below, every folder above is refused too,
    // because emptying a parent would take them along. With the work folder "/d/dvd/work",
    // "/d/dvd" is protected and "/d/dvd/movie" is not.
    if (Ferrin::CTool::GetProgramFolder(program) && HoldsFolder(path, Native(program))) return TRUE;
    if (!workFolder.IsEmpty() && HoldsFolder(path, Native(workFolder))) return TRUE;
    return FALSE;
}

CDVDWriterDialog::ImportedFolder CDVDWriterDialog::JudgeImportedFolder(const CString& folder,
                                                                     const CString& workFolder) {
    // Absolute: a drive letter and a separator, or a separator first.
    const bool absolute = (folder.GetLength() >= 3 && folder[1] == L':' && (folder[2] == L'\\' || folder[2] == L'/')) ||
                          (!folder.IsEmpty() && (folder[0] == L'\\' || folder[0] == L'/'));
    if (!absolute) return IMPORTED_REFUSE;
    // No ".." step anywhere in the path.
    CString rest = folder;
    // After this one separator is left to split on. "C:\a\..\b" is read as "C:", "a" and "..", and
    // refused there, while a name such as "..x" passes. This comes before the protection test,
    // which compares plain text when a folder does not exist.
    rest.Replace(L'/', L'\\');
    for (int start = 0; start <= rest.GetLength();) {
        int end = rest.Find(L'\\', start);
        if (end < 0) end = rest.GetLength();
        if (rest.Mid(start, end - start) == L"..") return IMPORTED_REFUSE;
        start = end + 1;
    }
    if (IsProtectedFolder(folder, workFolder)) return IMPORTED_REFUSE;
    // Nothing can be lost in a folder that does not exist yet; PrepareProjectFolder creates it
    // later.
    if (!N_MultiUtil::PathExists(folder)) return IMPORTED_ADOPT;
    // The path exists but is a file, so it cannot become a project folder.
    if (!IsFolder(folder)) return IMPORTED_REFUSE;
    const CString base = WithoutTrailingSeparators(folder);
    WIN32_FIND_DATAW data{};
    HANDLE find = ::FindFirstFileW(base + L"\\*.*", &data);
    if (find == INVALID_HANDLE_VALUE) return IMPORTED_ADOPT;
    bool empty = true, project = false;
    do {
        const CString name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        empty = false;
        const int n = name.GetLength();
        // The length test leaves out a file named just ".dfp", and the attribute test a folder
        // whose name ends that way. The extension matches in either case.
        if (n > 4 && name.Mid(n - 4).CompareNoCase(L".dfp") == 0 && !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            project = true;
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    // An empty folder, or one that already holds a project file, is taken without a question; a
    // folder with other content needs the user's consent.
    return empty || project ? IMPORTED_ADOPT : IMPORTED_ASK;
}

// Codes 2 and 15 share one name, so a name cannot be turned back into its code. An unknown code
// gives an empty string and not null, so the result can be printed as it is.
const char* CDVDWriterDialog::AuthoringErrorName(int result) {
    switch (result) {
        case 0: return "DVD_ERR_NONE";
        case 1: return "DVD_ERR_INITIALIZE";
        case 2:
        case 15: return "DVD_ERR_LOAD_SCRIPT";
        case 3: return "DVD_ERR_ABORT";
        case 4: return "DVD_ERR_DIR_TEMPORARY";
        case 5: return "DVD_ERR_DIR_PRODUCTION";
        case 6: return "DVD_ERR_DIR_CREATE";
        case 7: return "DVD_ERR_CREATE_TITLEVOB";
        case 8: return "DVD_ERR_CREATE_TITLEIFO";
        case 9: return "DVD_ERR_ANALYZE_TITLEVOB";
        case 10: return "DVD_ERR_CREATE_MENUVOB";
        case 11: return "DVD_ERR_CREATE_MENUIFO";
        case 12: return "DVD_ERR_ANALYZE_MENUVOB";
        case 13: return "DVD_ERR_OVER_MAX_TITLE";
        case 14: return "DVD_ERR_OVER_MAX_SLIDE";
        case 16: return "DVD_ERR_OVER_MAX_CHAPTER_MENU";
        case 17: return "DVD_ERR_OVER_MAX_MUSIC";
        case 18: return "DVD_ERR_OVER_MAX_MUSIC_MENU";
        case 19: return "DVD_ERR_OVER_MAX_BUTTON";
        case 20: return "DVD_ERR_MULTIPLEX";
        case 21: return "DVD_ERR_MEMORY_ALLOC";
        case 22: return "DVD_ERR_FILE_ACCESS";
        case 23: return "DVD_ERR_TITLE_ITEM";
        case 24: return "DVD_ERR_MENU_ITEM";
        default: return "";
    }
}

void CDVDWriterDialog::AdoptImportedFolder(const CString& folder) {
    const CString work = m_pSettings ? m_pSettings->m_strWorkFolder : CString();
    // Refusing or declining does not stop the run. It leaves m_bFolderAdopted unset, and
    // SaveProjectAs then lets the user choose a folder.
    switch (JudgeImportedFolder(folder, work)) {
        case IMPORTED_ADOPT:
            break;
        case IMPORTED_ASK:
            // The folder holds other files, which the save would delete: only with the user's OK.
            if (ShowMessage(LoadText(IDS_WRITER_FOLDER_EXISTS) + L"\n" + plat::DisplayPath(folder.GetString()).c_str(),
                            MB_OKCANCEL) != IDOK)
                return;
            break;
        default:
            return;
    }
    m_pSettings->SetProjectFolder(folder);
    // Together with automatic writing, this lets SaveProjectAs save into the folder without
    // opening the chooser.
    m_bFolderAdopted = 1;
}

BOOL CDVDWriterDialog::PrepareProjectFolder(const CString& folder) {
    const CString work = m_pSettings ? m_pSettings->m_strWorkFolder : CString();
    // Tested again here because this is the step that deletes, and the folder may also come from
    // the save dialog, which JudgeImportedFolder has not seen.
    if (IsProtectedFolder(folder, work)) return FALSE;
    if (N_MultiUtil::PathExists(folder)) return N_MultiUtil::DeleteFolder(folder, FALSE) == DELETEFOLDER_DONE;
    // Creates one level only, so the parent folder must exist already.
    return ::CreateDirectoryW(folder, nullptr) ? TRUE : FALSE;
}

// ---- the run -------------------------------------------------------------------------------

void CDVDWriterDialog::Run() {
    // Fetched for every run, because ShutDown sets the pointer to null at the end of an earlier
    // one.
    m_pSettings = CSysSettings::GetInstance();
    if (!m_pItemManager) m_pItemManager = CDVDItemManager::GetInstance();
    if (!m_pSettings || !m_pItemManager) return;
    CDriveManager::GetInstance(nullptr);
    // The earlier value is kept and put back by Restore's destructor on each return path below, so
    // a run started inside another one hands the cancel query back to it.
    CDVDWriterDialog* const previous = g_running;
    g_running = this;
    struct Restore {
        CDVDWriterDialog* previous;
        ~Restore() { g_running = previous; }
    } restore{previous};

    // A project without a folder has not been saved yet, and the path is not rebuilt. Folder
    // "C:\proj" with the name "disc" gives "C:\proj\disc.dfp".
    if (!m_pItemManager->m_strProjectFolder.IsEmpty())
        m_strProjectFile = WithOneTrailingBackslash(m_pItemManager->m_strProjectFolder) +
                           m_pItemManager->m_strProjectName + L".dfp";

    const CString dvd = DVDFolder();
    const CString videoTs = dvd + L"\\VIDEO_TS";
    const CString videoVob = videoTs + L"\\VIDEO_TS.VOB";
    CVexoProjFile companion;
    const BOOL loaded = !m_strCompanionFile.IsEmpty() && companion.Load(m_strCompanionFile);
    // The companion file counts only when it loads and is a project file itself; an imported
    // project also skips the question about an existing build.
    const BOOL imported = loaded && companion.IsProjectFile();
    if (imported) {
        CString folder;
        if (m_nModeFlag == 0 && companion.GetProjectFolderName(folder) && !folder.IsEmpty())
            AdoptImportedFolder(folder);
    } else if (!dvd.IsEmpty() && N_MultiUtil::PathExists(dvd) && N_MultiUtil::PathExists(videoTs) &&
               N_MultiUtil::PathExists(videoVob)) {
        // The folder already holds a video manager file from an earlier build, so the user may
        // write that as it is, without saving, validating or building again.
        CConfirmBuildDlg confirm;
        if (confirm.DoModal() != IDOK) return;
        if (confirm.IsWriteExistingChosen()) {
            WriteExistingImage();
            return;
        }
    }

    // The result that can stop the run is taken from the second call, after the save.
    m_pItemManager->Validate(TRUE);

    // 0 means saved or nothing to save, 1 that the folder choice was cancelled, and 2 that saving
    // failed.
    int saved = 0;
    if (imported && companion.IsProjectOverwriting()) {
        saved = SaveProjectAs();
    } else if (m_pItemManager->IsModified()) {
        const int answer = AskSaveProject();
        // No and Cancel both end the run without a further message, so changes that were not saved
        // are not built.
        if (answer != IDYES && answer != IDOK) return;
        saved = SaveProjectIfModified();
    }
    if (saved == 1) {
        ShowMessageId(IDS_WRITER_SAVE_CANCELLED, MB_OK);
        return;
    }
    if (saved == 2) {
        // A project that could not be saved is not built: the run would write a disc of a
        // project that exists nowhere.
        ShowMessageId(IDS_WRITER_SAVE_FAILED, MB_OK);
        return;
    }

    const int invalid = m_pItemManager->Validate(TRUE);
    if (invalid != 0) {
        static const UINT kReasons[6] = {0,
                                         IDS_WRITER_REASON_EMPTY_MENU,
                                         IDS_WRITER_REASON_EMPTY_SLIDE,
                                         IDS_WRITER_REASON_NO_TITLE,
                                         IDS_WRITER_REASON_OPENING_ONLY,
                                         IDS_WRITER_REASON_BROKEN_LINK};
        // Slot 0 of the table is unused because 0 means valid. A code above 5 shows just the
        // general sentence, without a reason in front.
        const CString reason = invalid >= 1 && invalid <= 5 ? LoadText(kReasons[invalid]) : CString();
        ShowMessage(reason + LoadText(IDS_WRITER_CANNOT_BUILD), MB_OK);
        return;
    }

    const CString work = AuthorWorkFolder(TRUE);
    // Without a usable work folder nothing is built: the menus and the authoring files would
    // go to the root of the file system.
    if (const UINT refusal = WorkFolderRefusal(work)) {
        ShowMessageId(refusal, MB_OK);
        return;
    }
    if (!work.IsEmpty()) {
        // What an earlier run left is removed before CheckFreeSpace, so those bytes count as free
        // again.
        if (N_MultiUtil::PathExists(work))
            N_MultiUtil::DeleteFolder(work, FALSE);
        else
            ::CreateDirectoryW(work, nullptr);
    }

    if (!CheckFreeSpace()) return;
    SelectLayerMode();

    // A run that ends on a disc in the recorder says the disc was written; one that ends in an
    // image file or in the DVD folder alone says the DVD image was made.
    const UINT done = m_pSettings->m_bAutoWriting && !m_pSettings->m_bImageFile ? IDS_WRITER_WRITE_DONE
                                                                                : IDS_WRITER_BUILD_DONE;
    // The success text was picked above because ShutDown may clear m_pSettings during this call.
    // Code 3 means the shut-down has been started, and no message follows it.
    switch (BuildAndWrite()) {
        case 0: ShowMessageId(done, MB_OK); break;
        case 1: ShowMessageId(IDS_WRITER_BUILD_CANCELLED, MB_OK); break;
        case 2: ShowMessageId(IDS_WRITER_BUILD_FAILED, MB_OK); break;
        default: break;
    }
}

void CDVDWriterDialog::WriteExistingImage() {
    const int check = CheckRecorder();
    // Code 1 means CheckRecorder has told the user already; code 2 comes without a message, so one
    // is shown below.
    if (check == 1) return;
    if (check == 2) {
        ShowMessageId(IDS_WRITER_CANNOT_WRITE, MB_OK);
        return;
    }
    const int written = WriteToDisc();
    // Fetched while the settings are still attached; after ShutDown the path could no longer be
    // worked out.
    const CString dvd = DVDFolder();
    if (m_pSettings->m_bShutDown) {
        // Only a write that worked ends in a shut-down; a failed one leaves its message up.
        if (written == 0) {
            if (m_pSettings->m_bDeleteAfterWriting) N_MultiUtil::DeleteFolder(dvd, TRUE);
            ShutDown();
        }
        return;
    }
    if (written == 0) {
        ShowMessageId(IDS_WRITER_WRITE_DONE, MB_OK);
        if (m_pSettings->m_bDeleteAfterWriting) N_MultiUtil::DeleteFolder(dvd, TRUE);
    }
}

int CDVDWriterDialog::BuildAndWrite() {
    const BOOL writes = m_pSettings->m_bAutoWriting || m_pSettings->m_bImageFile;
    if (writes) {
        // The recorder is checked before the long build, so a missing or unsuitable disc shows up
        // at the start and not at the end.
        const int check = CheckRecorder();
        if (check != 0) return check;
    }
    ClearProgress();
    // A cancel left over from an earlier run would make the first progress call of this one report
    // a stop.
    m_bCancel = 0;
    m_barProgress.m_hAllowedWnd = m_hPassThrough;
    m_barSubProgress.m_hAllowedWnd = m_hPassThrough;

    if (PrepareMedia() != 0) {
        ClearProgress();
        return 2;
    }
    int result = Author();
    ClearProgress();
    const CString dvd = DVDFolder();
    if (result != 0) {
        // A partial build must not stay: Run takes an existing VIDEO_TS.VOB for a finished image
        // and would offer to write it next time.
        N_MultiUtil::DeleteFolder(dvd, TRUE);
        return result;
    }
    if (writes) {
        result = WriteToDisc();
        // The sources of the disc are deleted only after a write that worked. When a write fails
        // the DVD folder stays, so the next run can offer it without building again.
        if (result == 0 && m_pSettings->m_bDeleteAfterWriting) {
            N_MultiUtil::DeleteFolder(dvd, TRUE);
            N_MultiUtil::DeleteFolder(m_pSettings->GetPictureBackupFolder(), TRUE);
        }
    }
    if (result == 0 && m_pSettings->m_bShutDown) {
        // Shut down only after a run that worked (a build without a requested write counts);
        // a failed one ends with its message instead.
        ShutDown();
        return 3;
    }
    if (result != 0) return result;
    // Asked with FALSE, since there is no point in creating the folder just to delete it.
    const CString work = AuthorWorkFolder(FALSE);
    if (!work.IsEmpty()) N_MultiUtil::DeleteFolder(work, TRUE);
    return 0;
}

int CDVDWriterDialog::CheckRecorder() {
    // An image file needs no disc, so neither the drives nor the drive manager are asked.
    if (m_pSettings && m_pSettings->m_bImageFile) return 0;
    CDriveManager* drives = CDriveManager::GetInstance(nullptr);
    if (!drives) return 2;
    if (drives->GetDriveCount() == 0) {
        // No recorder to hold a disc: the library has no drive to ask, so the user is told
        // that there is none instead of the library's complaint about a missing drive. Nothing
        // was built, so nothing failed: the run stops as after the other disc checks.
        ShowMessageId(IDS_MAIN_NO_DRIVE, MB_OK);
        return 1;
    }
    switch (drives->CheckDisc()) {
        case 0:
            return 0;
        case 2:
        case 3: {
            DWORD sense = 0;
            WCHAR text[512] = {}, advice[512] = {};
            // The error is fetched before Eject, so the message describes the disc check and not
            // the ejection that follows.
            const DWORD error = drives->GetLibError(&sense, text, advice);
            drives->Eject();
            CString message;
            message.Format(L"error no:%d\n%s\n%s", static_cast<int>(error), text, advice);
            // Only this error gets the sense value added, as eight hexadecimal digits: 0x52400
            // shows as "SCSI no:00052400".
            if (error == 10) {
                CString scsi;
                scsi.Format(L"\nSCSI no:%08x", static_cast<unsigned>(sense));
                message += scsi;
            }
            ShowMessage(message, MB_OK);
            return 1;
        }
        case 5:
            // Only Yes followed by a successful erase lets the run go on; No and Cancel both eject
            // the disc and end it.
            if (ShowMessageId(IDS_WRITER_ASK_ERASE, MB_YESNOCANCEL) == IDYES) {
                if (drives->EraseDisc()) return 0;
                drives->Eject();
                return 1;
            }
            drives->Eject();
            ShowMessageId(IDS_WRITER_CANNOT_WRITE, MB_OK);
            return 1;
        case 4:
            drives->Eject();
            ShowMessageId(IDS_WRITER_DISC_FULL, MB_OK);
            return 1;
        default:
            drives->Eject();
            ShowMessageId(IDS_WRITER_CANNOT_WRITE, MB_OK);
            return 1;
    }
}

BOOL CDVDWriterDialog::CheckFreeSpace() {
    const LONGLONG estimate = m_pItemManager->RecalcTotalSize();
    // A negative estimate becomes 0. Cast directly to unsigned, -1 would turn into
    // 18446744073709551615 and no disk could hold the build.
    return CheckFreeSpace(estimate > 0 ? static_cast<ULONGLONG>(estimate) : 0);
}

BOOL CDVDWriterDialog::CheckFreeSpace(ULONGLONG size) {
    const CString dvd = DVDFolder();
    const CString work = AuthorWorkFolder(TRUE);
    // The conditional yields a temporary, which the const reference keeps alive until the method
    // returns.
    const DiskSpaceSource& space = g_diskSpace ? g_diskSpace : DiskSpaceSource(&FolderDiskSpace);
    // The zeros matter when FolderDiskSpace fails, as it then leaves them untouched. If both
    // folders fail they look like one full volume, where just the margin counts: a build of up to
    // 5,242,880 bytes passes, a larger one is refused.
    ULONGLONG free1 = 0, volume1 = 0, free2 = 0, volume2 = 0;
    space(dvd, &free1, &volume1);
    space(work, &free2, &volume2);
    const int shortage = JudgeFreeSpace(size, free1, volume1, free2, volume2);
    if (shortage == 0) return TRUE;
    // With one volume the shortage concerns both folders together, so the message names the DVD
    // folder's path instead of saying which of the two is short.
    if (volume1 == volume2) {
        CString text;
        text.Format(LoadText(IDS_WRITER_NO_SPACE_FOLDER), plat::DisplayPath(dvd.GetString()).c_str());
        ShowMessage(text, MB_OK);
        if (!work.IsEmpty()) N_MultiUtil::DeleteFolder(work, TRUE);
        return FALSE;
    }
    if (shortage == 1) {
        ShowMessageId(IDS_WRITER_NO_SPACE_DVD, MB_OK);
        return FALSE;
    }
    ShowMessageId(IDS_WRITER_NO_SPACE_WORK, MB_OK);
    if (!work.IsEmpty()) N_MultiUtil::DeleteFolder(work, TRUE);
    return FALSE;
}

int CDVDWriterDialog::SelectLayerMode() {
    CDriveManager* drives = CDriveManager::GetInstance(nullptr);
    if (!drives) return 0;
    DWORD isDvd = 0;
    WORD profile = 0;
    drives->IsDVDMedia(&isDvd, &profile);
    // Both values start at 0, so if the query leaves them untouched this reads as no DVD and the
    // drive's mode is not changed.
    if (!isDvd) return 0;
    // Three media profiles select the dual-layer mode; any other DVD gets the single-layer one.
    // The return value, 0 for unchanged, 1 for single and 2 for dual, is not used by Run.
    if (profile == 0x15 || profile == 0x16 || profile == 0x2B) {
        drives->SetDualLayerMode();
        return 2;
    }
    drives->SetSingleLayerMode();
    return 1;
}

int CDVDWriterDialog::PrepareMedia() {
    // The writer passes itself as the progress receiver, the same value the cancel query later
    // compares with g_running.
    return m_pItemManager->BuildMedia(AuthorWorkFolder(TRUE), this) ? 0 : 2;
}

int CDVDWriterDialog::Author() {
    CString script;
    if (!WriteAuthoringScript(m_pItemManager, AuthorWorkFolder(TRUE), &script)) return 2;
    const AuthorFunction author = g_author ? g_author : &AuthorWithLibrary;
    // The callback gets this object through the user value and casts it back, so progress from the
    // library ends up in this dialog's bars.
    const int result = author(script, &CDVDWriterDialog::AuthoringCallback, reinterpret_cast<LONG_PTR>(this));
    if (result == DVD_ERR_NONE) return 0;
    // Only the library's abort code counts as a cancel; every other error is reported as a failed
    // build.
    return result == DVD_ERR_ABORT ? 1 : 2;
}

CString CDVDWriterDialog::DiscName() const {
    // A name set on the writer wins; otherwise the disc takes the project's name.
    if (!m_strDiscName.IsEmpty() || !m_pItemManager) return m_strDiscName;
    return m_pItemManager->m_strProjectName;
}

int CDVDWriterDialog::WriteToDisc() {
    CDriveManager* drives = CDriveManager::GetInstance(nullptr);
    if (!drives) return 2;
    const CString dvd = WithOneTrailingBackslash(DVDFolder());
    const CString audioTs = dvd + L"AUDIO_TS";
    const CString videoTs = dvd + L"VIDEO_TS";
    const CString work = m_pSettings->GetWorkFolder();
    CString backup = m_pSettings->GetPictureBackupFolder();
    // A picture backup folder that does not exist is passed as an empty path, so the write is not
    // pointed at a folder that is not there.
    if (!N_MultiUtil::PathExists(backup)) backup.Empty();
    // The lock spans just the write, and it is released before the result is looked at, so a
    // failed write does not leave the disc locked.
    drives->LockDisc(TRUE);
    const int result =
        drives->WriteDisc(audioTs, videoTs, backup, work, m_strCompanionFile, m_strImagePath, DiscName());
    drives->LockDisc(FALSE);
    if (result == 0) return 0;
    // Code 4 has the same meaning as in CheckRecorder: the disc is full. It gives 1, while other
    // errors give 2.
    if (result == 4) {
        ShowMessageId(IDS_WRITER_DISC_FULL, MB_OK);
        return 1;
    }
    ShowMessageId(IDS_WRITER_CANNOT_WRITE, MB_OK);
    return 2;
}

// ---- saving --------------------------------------------------------------------------------

int CDVDWriterDialog::AskSaveProject() { return ShowMessageId(IDS_WRITER_ASK_SAVE, MB_YESNOCANCEL); }

int CDVDWriterDialog::SaveProjectIfModified() {
    CWaitCursor wait;
    if (!m_pItemManager->IsModified()) return 0;
    // SaveProjectAs may call back into this method. It sets the file path and clears
    // m_bSaveAsRequired first, so the second pass reaches WriteProjectFile and the two do not call
    // each other endlessly.
    if (m_strProjectFile.IsEmpty() || m_pItemManager->m_bSaveAsRequired) return SaveProjectAs();
    return WriteProjectFile();
}

int CDVDWriterDialog::SaveProjectFile() { return WriteProjectFile(); }

int CDVDWriterDialog::WriteProjectFile() {
    const CString folder = m_pItemManager->m_strProjectFolder;
    // Images from the previous save are removed first, so those of deleted items do not pile up in
    // the project.
    DeleteFilesInFolder(m_pSettings->GetImageFolder(folder, TRUE));
    m_pSettings->GetImageFolder(folder, TRUE);
    m_pSettings->GetThumbnailFolder(folder, TRUE);
    auto* progress = new CWritingProgressDlg;
    if (progress->Create(this, FALSE)) {
        // A child of this dialog, not a window of its own.
        progress->ModifyStyle(WS_POPUP | WS_BORDER | WS_SYSMENU, WS_CHILD);
        // Set only when the window exists; SaveProgressCallback takes a null pointer as "no
        // progress display" and lets the save continue.
        m_pSaveProgress = progress;
    }
    // The model composes the whole file (the three header strings, then the project) and
    // replaces the old file only once all of it is there.
    const int saved = m_pItemManager->SaveProjectFile(m_strProjectFile, &CDVDWriterDialog::SaveProgressThunk, this);
    // Cleared before the window is destroyed, so the callback cannot reach a dialog that is gone.
    m_pSaveProgress = nullptr;
    if (progress->m_hWnd) progress->DestroyWindow();
    delete progress;
    // A failed save leaves the project marked as modified, so the next attempt does not skip it as
    // already saved.
    if (!saved) return 2;
    m_pItemManager->SetModified(FALSE);
    return 0;
}

int CDVDWriterDialog::SaveProjectAs() {
    CVexoProjFile companion;
    const BOOL imported =
        !m_strCompanionFile.IsEmpty() && companion.Load(m_strCompanionFile) && companion.IsProjectFile();
    int result = 2;
    // The path without a question: an imported project, automatic writing and a folder already
    // adopted. If one of them is missing, the user chooses the folder.
    if (imported && m_pSettings->m_bAutoWriting && m_bFolderAdopted) {
        CWaitCursor wait;
        const CString folder = m_pSettings->GetProjectFolder();
        m_strProjectFile = folder;
        m_pItemManager->m_strProjectFolder = folder;
        if (!PrepareProjectFolder(folder)) {
            // Up to here the member holds just the folder. Left like that it would pass for a file
            // path; empty, it makes the next save ask again.
            m_strProjectFile.Empty();
            return 2;
        }
        const CString name = LoadText(IDS_WRITER_UNTITLED);
        m_strProjectFile = WithOneTrailingBackslash(folder) + name + L".dfp";
        m_pItemManager->m_strProjectName = name;
        m_pItemManager->m_bSaveAsRequired = FALSE;
        // Writes without looking at the modified flag, so an imported project is stored even if
        // nobody has edited it.
        result = SaveProjectFile();
    } else {
        CString start;
        if (imported) {
            start = m_pSettings->m_strDefaultProjectFolder;
            if (!start.IsEmpty() && !N_MultiUtil::PathExists(start)) ::CreateDirectoryW(start, nullptr);
            // The save at the end of this branch goes through SaveProjectIfModified, which skips
            // an unmodified project; without the mark an imported one would be reported as saved
            // without a file.
            m_pItemManager->SetModified(TRUE);
        } else {
            start = m_pSettings->GetProjectFolder();
        }
        CString folder, name;
        BOOL chosen = FALSE;
        // The hook takes the dialog's place. In a build without the save dialog and with no hook
        // set, nothing is chosen and the method returns 1.
        if (g_saveAs) {
            chosen = g_saveAs(start, folder, name);
        } else {
#ifdef DVDSUITE_HAVE_PROJECT_SAVE_DLG
            CProjectSaveDlg dialog(this);
            dialog.SetFolder(start);
            if (dialog.DoModal() == IDOK) {
                folder = dialog.GetProjectFolder();
                name = dialog.GetProjectName();
                chosen = !folder.IsEmpty();
            }
#endif
        }
        // Leaves before the model's folder and name are changed, so a cancelled choice keeps the
        // project where it was.
        if (!chosen || folder.IsEmpty()) return 1;
        CWaitCursor wait;
        m_strProjectFile = folder;
        m_pItemManager->m_strProjectFolder = folder;
        // The folder is cleared or created before anything is written; done after the save, it
        // would remove the new project file.
        if (!PrepareProjectFolder(folder)) {
            m_strProjectFile.Empty();
            return 2;
        }
        m_strProjectFile = WithOneTrailingBackslash(folder) + name + L".dfp";
        m_pItemManager->m_strProjectName = name;
        m_pItemManager->m_bSaveAsRequired = FALSE;
        result = SaveProjectIfModified();
    }
    // Only a project that was really saved enters the history, so its entries point to files that
    // were written.
    if (result == 0) m_pSettings->AddProjectHistory(m_strProjectFile);
    return result;
}

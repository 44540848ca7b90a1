// The dialogs of cddbclient (settings, list of matches, submission), the progress window
// with its worker thread, the e-mail gate, and the bodies of the lookup and submission.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "cddb/client_state.h"
#include "cddb/resids.h"
#include "cddb/ui.h"
#include "drivers/core/utility.h"
#include "drivers/core/windowutil.h"
#include "platform/base/codepage.h"
#include "platform/gui/comctl/commctrl.h"
#include "platform/gui/mfc/winctrl.h"
#include "platform/gui/shell/shellapi.h"
#include "platform/kernel/module.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/thread.h"

namespace cddb {

namespace {
// Carries the user's side of a CDDB lookup and submission, from the dialogs down to the calls that
// do the work. RunQuery and RunSubmit set up a client state, pass the e-mail gate before loading
// Winsock, and can hand the work to a worker thread through a WorkerBlock while the calling thread
// serves the progress window. The dialog procedures receive a pointer with WM_INITDIALOG and keep
// it in DWLP_USER, so the data behind it must outlive the dialog. Settings are edited on a copy
// and stored by RunSettings after OK.
HMODULE g_module = nullptr;
CddbProgressWindow* g_progress = nullptr;
}  // namespace

HMODULE Module() {
    // Looked up on first use from the address of this very function, which yields the module that
    // contains this code, not necessarily the program's. A handle given to SetModule earlier takes
    // precedence; setting null brings the lookup back.
    if (!g_module) g_module = plat::ModuleOfAddress(reinterpret_cast<const void*>(&Module));
    return g_module;
}
void SetModule(HMODULE module) { g_module = module; }
LPCSTR Res(UINT id) { return drvcore::LoadResString(Module(), id); }

// ---- Settings dialog -----------------------------------------------------------------------

namespace {

// Reads at most max characters: the buffer has one more byte because GetDlgItemTextA counts the
// terminator, so 259 gives a 260-byte buffer. It starts zero-filled, so a failed read yields an
// empty string.
std::string ItemText(HWND dlg, int id, int max) {
    std::string text(static_cast<size_t>(max) + 1, '\0');
    GetDlgItemTextA(dlg, id, text.data(), max + 1);
    text.resize(std::strlen(text.c_str()));
    return text;
}

// Derives the state from the proxy button itself, so it has to run after the buttons have been
// set, both at start and after a click.
void EnableProxyFields(HWND dlg) {
    const BOOL on = IsDlgButtonChecked(dlg, IDC_CDDB_MODE_PROXY) == BST_CHECKED;
    EnableWindow(GetDlgItem(dlg, IDC_CDDB_PROXY_ADDRESS), on);
    EnableWindow(GetDlgItem(dlg, IDC_CDDB_PROXY_PORT), on);
}

// Until WM_INITDIALOG has stored the pointer, options is null here; the earlier messages fall
// through without touching it. The options are written in the IDOK branch alone, so a cancelled
// dialog leaves them as they came.
INT_PTR OptionsProc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* options = reinterpret_cast<QKCDDBOption*>(GetWindowLongPtrW(dlg, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG: {
            options = reinterpret_cast<QKCDDBOption*>(lParam);
            SetWindowLongPtrW(dlg, DWLP_USER, lParam);
            SendDlgItemMessageW(dlg, IDC_CDDB_PROXY_ADDRESS, IPM_SETADDRESS, 0, static_cast<LPARAM>(options->proxy));
            SetDlgItemInt(dlg, IDC_CDDB_PROXY_PORT, static_cast<UINT>(options->port), TRUE);
            // A connect value other than 1 or 2 shows as the default mode, and IDOK then stores it
            // as 0.
            const int radio = options->connect == 2   ? IDC_CDDB_MODE_PROXY
                              : options->connect == 1 ? IDC_CDDB_MODE_DIRECT
                                                      : IDC_CDDB_MODE_DEFAULT;
            // The three buttons' ids are not consecutive: check the one and clear the others.
            for (int id : {IDC_CDDB_MODE_DEFAULT, IDC_CDDB_MODE_DIRECT, IDC_CDDB_MODE_PROXY})
                CheckDlgButton(dlg, id, id == radio ? BST_CHECKED : BST_UNCHECKED);
            EnableProxyFields(dlg);
            SetDlgItemTextA(dlg, IDC_CDDB_EMAIL, options->email);
            SetDlgItemTextA(dlg, IDC_CDDB_SERVER, options->server);
            SetDlgItemInt(dlg, IDC_CDDB_SERVER_PORT, static_cast<UINT>(options->serverPort), FALSE);
            // The limits restrict what the user types; text placed by SetDlgItemTextA before is
            // not shortened by them.
            SendDlgItemMessageW(dlg, IDC_CDDB_SERVER, EM_LIMITTEXT, 256, 0);
            SendDlgItemMessageW(dlg, IDC_CDDB_SERVER_PORT, EM_LIMITTEXT, 6, 0);
            return TRUE;
        }
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDC_CDDB_MODE_DEFAULT:
                case IDC_CDDB_MODE_DIRECT:
                case IDC_CDDB_MODE_PROXY:
                    if (HIWORD(wParam) == BN_CLICKED) {
                        for (int id : {IDC_CDDB_MODE_DEFAULT, IDC_CDDB_MODE_DIRECT, IDC_CDDB_MODE_PROXY})
                            CheckDlgButton(dlg, id, id == LOWORD(wParam) ? BST_CHECKED : BST_UNCHECKED);
                        EnableProxyFields(dlg);
                    }
                    return TRUE;
                case IDOK: {
                    const std::string email = ItemText(dlg, IDC_CDDB_EMAIL, 259);
                    // An empty address is accepted here, and the e-mail gate deals with it later.
                    // A malformed one keeps the dialog open, and since the check precedes the
                    // assignments below, no option has changed by then.
                    if (!email.empty() && !IsValidEmailAddress(email.c_str())) {
                        ShowMessage(dlg, IDS_CDDB_BAD_EMAIL, MB_OK);
                        return TRUE;
                    }
                    DWORD address = 0;
                    SendDlgItemMessageW(dlg, IDC_CDDB_PROXY_ADDRESS, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address));
                    options->proxy = address;
                    BOOL ok = FALSE;
                    // An empty or non-numeric field is stored as port 0, which is what
                    // GetDlgItemInt returns when it cannot translate the text.
                    options->port = static_cast<int>(GetDlgItemInt(dlg, IDC_CDDB_PROXY_PORT, &ok, TRUE));
                    // The reverse of the mapping in WM_INITDIALOG: 2 for proxy, 1 for direct, 0
                    // for the default. The two must be changed together.
                    options->connect = IsDlgButtonChecked(dlg, IDC_CDDB_MODE_PROXY) == BST_CHECKED    ? 2
                                       : IsDlgButtonChecked(dlg, IDC_CDDB_MODE_DIRECT) == BST_CHECKED ? 1
                                                                                                       : 0;
                    CopyText(options->email, kCddbOptionTextSize, email);
                    CopyText(options->server, kCddbOptionTextSize, ItemText(dlg, IDC_CDDB_SERVER, 269));
                    // atoi stops at the first character that is not a digit, so "8880x" gives 8880
                    // and text without a leading number gives 0.
                    options->serverPort = std::atoi(ItemText(dlg, IDC_CDDB_SERVER_PORT, 15).c_str());
                    EndDialog(dlg, 1);
                    return TRUE;
                }
                case IDCANCEL:
                    EndDialog(dlg, 0);
                    return TRUE;
            }
            break;
    }
    return FALSE;
}

}  // namespace

// Blocks until the dialog closes. DialogBoxParamA returns -1 when the dialog cannot be created, so
// callers should compare with 1 and not test for non-zero.
int RunOptionsDialog(HWND owner, QKCDDBOption* options) {
    return static_cast<int>(DialogBoxParamA(Module(), MAKEINTRESOURCEA(IDD_CDDB_OPTIONS), owner, OptionsProc,
                                            reinterpret_cast<LPARAM>(options)));
}

// ---- List of matches -------------------------------------------------------------------------

namespace {

// Shared between RunMatchList and its dialog procedure; it lives on RunMatchList's stack for as
// long as the modal dialog runs.
struct MatchListParams {
    const std::vector<std::string>* matches;
    HWND owner;
    // Index into matches, or -1 while nothing has been chosen.
    int chosen = -1;
};

INT_PTR MatchListProc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* p = reinterpret_cast<MatchListParams*>(GetWindowLongPtrW(dlg, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG: {
            p = reinterpret_cast<MatchListParams*>(lParam);
            SetWindowLongPtrW(dlg, DWLP_USER, lParam);
            drvcore::CenterWindow(dlg, p->owner);
            HWND list = GetDlgItem(dlg, IDC_CDDB_MATCHLIST);
            SendMessageW(list, LB_RESETCONTENT, 0, 0);
            // Rows are added in vector order and the selected row number is later used as an index
            // into matches, so the list box must not sort. The temporary wide string lasts long
            // enough because SendMessageW returns after the control has handled the text.
            for (const std::string& line : *p->matches)
                SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(plat::AnsiToWide(MatchTitle(line)).c_str()));
            // Preselects the first match, so that Enter accepts it straight away.
            SendMessageW(list, LB_SETCURSEL, 0, 0);
            return TRUE;
        }
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            // A double click on a row counts as OK; other notifications of the list are ignored.
            if (id == IDOK || (id == IDC_CDDB_MATCHLIST && HIWORD(wParam) == LBN_DBLCLK)) {
                const int sel = static_cast<int>(SendDlgItemMessageW(dlg, IDC_CDDB_MATCHLIST, LB_GETCURSEL, 0, 0));
                // LB_GETCURSEL gives -1 when no row is selected, as with an empty list. The dialog
                // then stays open and Cancel is the way out.
                if (sel < 0 || sel >= static_cast<int>(p->matches->size())) return TRUE;
                p->chosen = sel;
                EndDialog(dlg, kOk);
                return TRUE;
            }
            if (id == IDCANCEL) {
                EndDialog(dlg, kErrNoMatch);
                return TRUE;
            }
            break;
        }
    }
    return FALSE;
}

}  // namespace

int RunMatchList(HWND owner, const std::vector<std::string>& matches, std::string* chosen) {
    MatchListParams params{&matches, owner};
    INT_PTR r = DialogBoxParamA(Module(), MAKEINTRESOURCEA(IDD_CDDB_MATCHES), owner, MatchListProc,
                                reinterpret_cast<LPARAM>(&params));
    // Covers cancel as well as a dialog that could not be created (-1). In both cases the caller's
    // string is left as it was; on success it receives the full match line, not the shortened
    // title shown in the list.
    if (r != kOk || params.chosen < 0) return kErrNoMatch;
    *chosen = matches[static_cast<size_t>(params.chosen)];
    return kOk;
}

// ---- Progress window -------------------------------------------------------------------------

namespace {

INT_PTR ProgressProc(HWND dlg, UINT message, WPARAM, LPARAM lParam) {
    auto* self = reinterpret_cast<CddbProgressWindow*>(GetWindowLongPtrW(dlg, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG: {
            self = reinterpret_cast<CddbProgressWindow*>(lParam);
            SetWindowLongPtrW(dlg, DWLP_USER, lParam);
            // This window is modeless, so the owner has to be disabled by hand to keep the user
            // from starting something else meanwhile. Close undoes it.
            if (self->owner) EnableWindow(self->owner, FALSE);
            HWND anim = GetDlgItem(dlg, IDC_CDDB_ANIMATION);
            SendMessageW(anim, ACM_OPENW, reinterpret_cast<WPARAM>(Module()),
                         reinterpret_cast<LPARAM>(MAKEINTRESOURCEW(self->animation)));
            // The control takes the clip's frame size (96 x 96) inside its border.
            RECT window{}, client{};
            GetWindowRect(anim, &window);
            GetClientRect(anim, &client);
            // Border thickness of both sides together: a control 100 pixels wide with a client
            // area of 96 gives 4.
            const int borderX = (window.right - window.left) - client.right;
            const int borderY = (window.bottom - window.top) - client.bottom;
            const int cxEdge = GetSystemMetrics(SM_CXEDGE), cyEdge = GetSystemMetrics(SM_CYEDGE);
            // Places the control so that the picture, not its border, starts one edge width inside
            // the dialog. With a border of 4 and an edge of 2 the control goes to 2 - 4 / 2 = 0
            // and is 96 + 4 = 100 wide.
            SetWindowPos(anim, nullptr, cxEdge - borderX / 2, cyEdge - borderY / 2, 96 + borderX, 96 + borderY,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            GetClientRect(anim, &client);
            // Fits the dialog around the picture with one edge width on either side: 96 + 2 * 2 =
            // 100. Centering must follow, since it depends on the final size.
            SetWindowPos(dlg, nullptr, 0, 0, client.right + 2 * cxEdge, client.bottom + 2 * cyEdge,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            drvcore::CenterWindow(dlg, self->owner);
            // FALSE keeps the dialog manager from giving a control the focus, in line with Show,
            // which displays the window without activating it.
            return FALSE;
        }
        case WM_DESTROY: {
            HWND anim = GetDlgItem(dlg, IDC_CDDB_ANIMATION);
            // The parent gets WM_DESTROY before its children are destroyed, so the control still
            // exists; opening a null clip makes it release the current one.
            SendMessageW(anim, ACM_STOP, 0, 0);
            SendMessageW(anim, ACM_OPENW, 0, 0);
            break;
        }
    }
    return FALSE;
}

}  // namespace

HWND CddbProgressWindow::Show(HWND ownerWindow, int animationId) {
    // Both fields must be set before the dialog is created, because WM_INITDIALOG runs inside
    // CreateDialogParamA and reads them.
    owner = ownerWindow;
    animation = animationId;
    hwnd = CreateDialogParamA(Module(), MAKEINTRESOURCEA(IDD_CDDB_PROGRESS), ownerWindow, ProgressProc,
                              reinterpret_cast<LPARAM>(this));
    if (hwnd) ShowWindow(hwnd, SW_SHOWNA);
    return hwnd;
}

void CddbProgressWindow::PumpMessage() {
    MSG msg;
    // A null window handle takes messages for any window of the calling thread, so the owner's
    // painting goes on too. It returns at once when nothing waits.
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return;
    // A message that IsDialogMessageW has processed is already dispatched and must not be
    // dispatched a second time.
    if (hwnd && IsDialogMessageW(hwnd, &msg)) return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

void CddbProgressWindow::Close() {
    // The owner is enabled before the window goes away; otherwise Windows could find no enabled
    // owner to activate and bring another program's window to the front.
    if (owner) EnableWindow(owner, TRUE);
    if (hwnd) DestroyWindow(hwnd);
    hwnd = nullptr;
}

namespace {

// Everything one job needs and returns. It lives on the stack of the function that starts the job,
// which is sound because RunBehindProgress does not return before the body has finished.
struct WorkerBlock {
    int (*body)(WorkerBlock*);
    const QKCDDBToc* toc;
    QKCDDBResult* result;
    const QKCDDBResult* submitted;
    int flags;
    std::string cachePath;
    std::string category;
    CddbClientState* state;  // a submission's state, made by the dialog
    // Parent for the messages and dialogs the body opens: the caller's window at first, replaced
    // by the progress window in RunBehindProgress.
    HWND working;
    // Written by the worker and read by the starter after the thread has ended, so it needs no
    // lock.
    int outcome;
};

DWORD WINAPI WorkerMain(LPVOID parameter) {
    auto* block = static_cast<WorkerBlock*>(parameter);
    block->outcome = block->body(block);
    return 0;
}

// Runs the block's body on a worker thread behind the progress window and returns its
// outcome; the calling thread pumps one message after every 100 ms slice.
int RunBehindProgress(HWND owner, int animation, WorkerBlock* block) {
    CddbProgressWindow progress;
    CddbProgressWindow* previous = g_progress;
    g_progress = &progress;
    progress.Show(owner, animation);
    // Has to be set before the thread starts, because the body reads it from there.
    block->working = progress.hwnd;
    HANDLE thread = CreateThread(nullptr, 0, WorkerMain, block, 0, nullptr);
    if (!thread) {
        // Without a thread the job still runs, on the calling thread; the progress window then
        // gets no messages pumped by this function.
        block->outcome = block->body(block);
    } else {
        while (WaitForSingleObject(thread, 100) != WAIT_OBJECT_0) progress.PumpMessage();
        CloseHandle(thread);
    }
    // Closed after the body has ended, since the body uses this window as parent.
    progress.Close();
    g_progress = previous;
    return block->outcome;
}

}  // namespace

// ---- E-mail gate -----------------------------------------------------------------------------

BOOL RunEmailGate(HWND working, int flags, QKCDDBOption* options) {
    // Each round tests the address again. It ends with TRUE for a valid address, and with FALSE
    // when settings may not be offered, when the user answers No, or when the address is empty
    // after the dialog. A malformed address that is still stored brings the question back.
    for (;;) {
        if (IsValidEmailAddress(options->email)) return TRUE;
        if (!(flags & kCddbFlagOfferSettings)) {
            ShowMessage(working, IDS_CDDB_BAD_EMAIL, MB_OK);
            return FALSE;
        }
        if (ShowMessage(working, IDS_CDDB_ASK_SETTINGS, MB_YESNO) != IDYES) return FALSE;
        RunSettings(working);
        // RunSettings saves from its own copy, so the caller's options see a new address only
        // after this reload.
        LoadCddbOptions(options);
        if (!options->email[0]) return FALSE;
    }
}

int RunSettings(HWND owner) {
    EnsureCddbOptions();
    QKCDDBOption options;
    LoadCddbOptions(&options);
    QKCDDBOption copy = options;
    // Cancel (0) and a dialog that failed to open (-1) both leave the stored options alone.
    if (RunOptionsDialog(owner, &copy) == 1) SaveCddbOptions(&copy);
    return 1;
}

// ---- Information page ------------------------------------------------------------------------

void OpenCddbInfoPage() {
    const std::string page = Res(IDS_CDDB_INFO_PAGE);
    ShellExecuteA(nullptr, "open", page.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// ---- Lookup ----------------------------------------------------------------------------------

namespace {

// A lookup, the body of QKCDDBQuery: the cache first (flag 1), then the server (flag 2) behind
// the e-mail gate. Runs on the worker thread behind the progress window, or on the caller's.
int CddbQueryThread(WorkerBlock* block) {
    int outcome = 0;
    EnsureCddbOptions();
    CddbClientState state;
    CddbClientState* previous = CurrentState();
    // Makes this lookup's state the current one. The earlier state is put back before returning,
    // as this one is a local that ends with the function.
    SetCurrentState(&state);
    LoadCddbOptions(&state.options);
    // Cleared before either source fills it, so that leftovers in the caller's structure cannot
    // mix with the new entry.
    std::memset(block->result, 0, sizeof(QKCDDBResult));
    if (block->flags & kCddbFlagCache)
        if (LookupCddbCache(*block->toc, block->result, block->cachePath.c_str())) outcome = 1;
    // The order of the tests matters: a cache hit skips both the e-mail question and the network,
    // and Winsock is loaded last, so UnloadWinsock runs just after a successful load.
    if (outcome == 0 && (block->flags & kCddbFlagServer) && RunEmailGate(block->working, block->flags, &state.options) &&
        LoadWinsock(&state)) {
        state.toc = block->toc;
        state.result = block->result;
        state.cachePath = block->cachePath;
        outcome = CddbLookup(&state, block->working);
        UnloadWinsock(&state);
    }
    SetCurrentState(previous);
    return outcome;
}

}  // namespace

int RunQuery(HWND owner, const QKCDDBToc* toc, QKCDDBResult* result, int flags, LPCSTR cachePath) {
    if (!toc || !result) return 0;
    // The values follow the field order of WorkerBlock. A null cache path becomes an empty string,
    // because a std::string must not be built from null.
    WorkerBlock block{CddbQueryThread, toc, result, nullptr, flags, cachePath ? cachePath : "", {}, nullptr, owner, 0};
    if (flags & kCddbFlagProgress) return RunBehindProgress(owner, IDR_CDDB_ANIM_QUERY, &block);
    return CddbQueryThread(&block);
}

// ---- Submission ------------------------------------------------------------------------------

namespace {

struct SubmitParams {
    CddbClientState* state;
    HWND owner;
};

// Fits CddbSubmit to the body signature of WorkerBlock; the state comes ready-made from RunSubmit.
int SubmitBody(WorkerBlock* block) { return CddbSubmit(block->state, block->working, block->category); }

INT_PTR SubmitProc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* p = reinterpret_cast<SubmitParams*>(GetWindowLongPtrW(dlg, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG: {
            p = reinterpret_cast<SubmitParams*>(lParam);
            SetWindowLongPtrW(dlg, DWLP_USER, lParam);
            drvcore::CenterWindow(dlg, p->owner);
            std::vector<std::string> categories;
            // Runs before the dialog is visible. Ending it here means that it never appears, and
            // RunSubmit returns 0.
            if (CddbListCategories(p->state, dlg, &categories) != kOk) {
                EndDialog(dlg, 0);
                return TRUE;
            }
            HWND combo = GetDlgItem(dlg, IDC_CDDB_CATEGORY);
            for (const std::string& c : categories)
                SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(plat::AnsiToWide(c).c_str()));
            SendMessageW(combo, CB_SETCURSEL, 0, 0);
            return TRUE;
        }
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDOK: {
                    HWND combo = GetDlgItem(dlg, IDC_CDDB_CATEGORY);
                    const int sel = static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0));
                    std::string text;
                    // With nothing selected the category stays empty and the submission is still
                    // attempted.
                    if (sel >= 0) {
                        const LRESULT n = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(sel), 0);
                        // CB_GETLBTEXTLEN leaves out the terminator, so "rock" needs 4 + 1
                        // characters. An error result is negative and is treated as length 0.
                        std::wstring wide(static_cast<size_t>(n > 0 ? n : 0) + 1, L'\0');
                        SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(wide.data()));
                        wide.resize(std::wcslen(wide.c_str()));
                        text = CutText(plat::WideToAnsi(wide), 255);
                    }
                    int result;
                    if (p->state->flags & kCddbFlagProgress) {
                        // The dialog is the progress window's owner and so is disabled during the
                        // transfer, which prevents a second OK.
                        WorkerBlock block{SubmitBody, p->state->toc, nullptr, p->state->submitted, p->state->flags,
                                          p->state->cachePath, text, p->state, dlg, 0};
                        result = RunBehindProgress(dlg, IDR_CDDB_ANIM_SUBMIT, &block);
                    } else {
                        // Without a progress window nothing disables the dialog, so its controls
                        // are switched off around the direct call.
                        const int ids[] = {IDC_CDDB_CATEGORY, IDOK, IDCANCEL};
                        for (int id : ids) EnableWindow(GetDlgItem(dlg, id), FALSE);
                        result = CddbSubmit(p->state, dlg, text);
                        for (int id : ids) EnableWindow(GetDlgItem(dlg, id), TRUE);
                    }
                    // Closes the dialog with the submission's own result, whether it succeeded or
                    // not; RunSubmit passes that value on.
                    EndDialog(dlg, result);
                    return TRUE;
                }
                case IDCANCEL:
                    EnableWindow(GetDlgItem(dlg, IDOK), FALSE);
                    EnableWindow(GetDlgItem(dlg, IDCANCEL), FALSE);
                    EndDialog(dlg, 0);
                    return TRUE;
            }
            break;
    }
    return FALSE;
}

}  // namespace

int RunSubmit(HWND owner, const QKCDDBToc* toc, const QKCDDBResult* result, int flags, LPCSTR cachePath) {
    EnsureCddbOptions();
    if (!toc || !result) return 0;
    // The table of contents is not judged here: a submission asks for a good e-mail address
    // first, and the sending (CddbSubmit) refuses a table it cannot take a disc id from.
    CddbClientState state;
    CddbClientState* previous = CurrentState();
    SetCurrentState(&state);
    LoadCddbOptions(&state.options);
    int outcome = 0;
    if (RunEmailGate(owner, flags, &state.options)) {
        drvcore::SetBusyCursor(TRUE);
        if (LoadWinsock(&state)) {
            // The state borrows the caller's table and result without copying them. All fields
            // must be set before the dialog opens, since WM_INITDIALOG already uses the state to
            // list the categories.
            state.toc = toc;
            state.submitted = result;
            state.flags = flags;
            state.cachePath = cachePath ? cachePath : "";
            SubmitParams params{&state, owner};
            INT_PTR r = DialogBoxParamA(Module(), MAKEINTRESOURCEA(IDD_CDDB_SUBMIT), owner, SubmitProc,
                                        reinterpret_cast<LPARAM>(&params));
            // A negative value, including the -1 for a dialog that could not be created, is
            // reported as 0.
            outcome = r < 0 ? 0 : static_cast<int>(r);
            // The modal dialog has returned, so a worker started from it has finished and no
            // longer needs Winsock.
            UnloadWinsock(&state);
        }
        drvcore::SetBusyCursor(FALSE);
    }
    SetCurrentState(previous);
    return outcome;
}

}  // namespace cddb

// The library's windows over the platform's window layer.
#include "burnengine/api/libdialogs.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "burnengine/api/lasterror.h"
#include "burnengine/api/mediumaccess.h"
#include "burnengine/drive/drivedevice.h"
#include "burnengine/drive/driverproxy.h"
#include "burnengine/drive/driverregistry.h"
#include "burnengine/drive/skincolours.h"
#include "drivers/core/utility.h"
#include "drivers/core/windowutil.h"
#include "platform/gui/comctl/commctrl.h"
#include "platform/gui/gdi/gdi.h"
#include "platform/gui/mfc/winctrl.h"
#include "platform/gui/user/winuser.h"
#include "platform/kernel/module.h"
#include "platform/base/codepage.h"
#include "platform/base/wintime.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/thread.h"

namespace {

constexpr UINT kCheckPercentMessage = WM_USER + 200;

std::wstring Wide(LPCSTR text) {
    if (!text) return {};
    const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::wstring out(n > 0 ? static_cast<size_t>(n) : 1, L'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), n);
    out.resize(std::wcslen(out.c_str()));
    return out;
}

void InitControls() {
    INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS | ICC_ANIMATE_CLASS | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&icc);
}

INT_PTR Brush(HBRUSH brush) { return reinterpret_cast<INT_PTR>(brush); }

}  // namespace

bool AnswerQueryCancelAutoPlay(HWND window, UINT message) {
    static const UINT autoPlay = RegisterWindowMessageA("QueryCancelAutoPlay");
    if (message != autoPlay || autoPlay == 0) return false;
    SetWindowLongPtrW(window, DWLP_MSGRESULT, 1);
    return true;
}

LRESULT LibSendMessage(void* window, UINT message, ULONG_PTR wParam, LONG_PTR lParam) {
    if (!window) return 0;
    return SendMessageW(static_cast<HWND>(window), message, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam));
}

// ---- The MPEG-check window -------------------------------------------------------------------------

namespace {

INT_PTR CALLBACK CheckWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (AnswerQueryCancelAutoPlay(window, message)) return TRUE;
    auto* self = reinterpret_cast<CMpegCheckWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(window, GWLP_USERDATA, lParam);
        return TRUE;
    case kCheckPercentMessage:
        SendDlgItemMessageW(window, IDC_PROGRESS_BAR, PBM_SETPOS, static_cast<WPARAM>(lParam), 0);
        return TRUE;
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC: {
        if (!self) break;
        CSkinColours skin;
        SetTextColor(reinterpret_cast<HDC>(wParam), RGB(0, 0, 0));
        SetBkColor(reinterpret_cast<HDC>(wParam), skin.GetHighColor());
        static thread_local HBRUSH brush = nullptr;
        static thread_local COLORREF brushColour = 0;
        if (!brush || brushColour != skin.GetHighColor()) {
            if (brush) DeleteObject(brush);
            brush = CreateSolidBrush(skin.GetHighColor());
            brushColour = skin.GetHighColor();
        }
        return Brush(brush);
    }
    default:
        break;
    }
    return FALSE;
}

}  // namespace

CMpegCheckWindow::CMpegCheckWindow() {
    CSkinColours skin;
    high_ = skin.GetHighColor();
    brush_ = CreateSolidBrush(high_);
}

CMpegCheckWindow::~CMpegCheckWindow() {
    Close();
    if (brush_) DeleteObject(static_cast<HBRUSH>(brush_));
}

BOOL CMpegCheckWindow::Show(HWND parent, HMODULE module) {
    Close();
    InitControls();
    parent_ = parent;
    window_ = CreateDialogParamA(module, MAKEINTRESOURCEA(IDD_LIB_CHECK), parent, &CheckWindowProc,
                                 reinterpret_cast<LPARAM>(this));
    if (!window_) return FALSE;
    drvcore::CenterWindow(window_, parent);
    if (parent) EnableWindow(parent, FALSE);
    SendDlgItemMessageW(window_, IDC_PROGRESS_BAR, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    SendDlgItemMessageW(window_, IDC_PROGRESS_BAR, PBM_SETBARCOLOR, 0, RGB(0, 255, 0));
    SendDlgItemMessageW(window_, IDC_PROGRESS_BAR, PBM_SETBKCOLOR, 0, high_);
    ShowWindow(window_, SW_SHOW);
    UpdateWindow(window_);
    return TRUE;
}

void CMpegCheckWindow::SetPercent(DWORD done, DWORD total) {
    if (window_) SendMessageW(window_, kCheckPercentMessage, 0, drvcore::Percent(total, done));
}

void CMpegCheckWindow::SetText(LPCSTR text) {
    if (window_) SetDlgItemTextA(window_, IDC_PROGRESS_TEXT2, text ? text : "");
}

void CMpegCheckWindow::Close() {
    if (!window_) return;
    if (parent_) EnableWindow(parent_, TRUE);
    DestroyWindow(window_);
    window_ = nullptr;
}

// ---- The progress window ------------------------------------------------------------------------------

CProgressWindow::CProgressWindow() = default;

CProgressWindow::~CProgressWindow() { Close(); }

BOOL CProgressWindow::Create(HWND parent, HMODULE module, int kind, int animationId) {
    Close();
    InitControls();
    const int ids[5] = {IDD_PROGRESS_0, IDD_PROGRESS_1, IDD_PROGRESS_2, IDD_PROGRESS_3, IDD_PROGRESS_4};
    kind_ = kind >= 1 && kind <= 4 ? kind : 0;
    parent_ = parent;
    cancelled_ = FALSE;
    delete skin_;
    skin_ = new CSkinColours();
    highBrush_ = CreateSolidBrush(skin_->GetHighColor());
    window_ = CreateDialogParamA(module, MAKEINTRESOURCEA(ids[kind_]), parent, &CProgressWindow::Proc,
                                 reinterpret_cast<LPARAM>(this));
    if (!window_) return FALSE;
    drvcore::CenterWindow(window_, parent);
    if (parent && parent != GetDesktopWindow()) EnableWindow(parent, FALSE);
    if (kind_ == 4) SendDlgItemMessageW(window_, IDC_PROGRESS_BAR, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    if ((kind_ == 1 || kind_ == 3 || kind_ == 4) && animationId != 0) {
        animation_ = SendDlgItemMessageW(window_, IDC_ANIMATION, ACM_OPENW, reinterpret_cast<WPARAM>(module),
                                         reinterpret_cast<LPARAM>(MAKEINTRESOURCEW(animationId))) != 0;
        if (animation_) SendDlgItemMessageW(window_, IDC_ANIMATION, ACM_PLAY, static_cast<WPARAM>(-1), MAKELONG(0, -1));
    }
    ShowWindow(window_, SW_SHOW);
    UpdateWindow(window_);
    return TRUE;
}

void CProgressWindow::SetText(LPCSTR text, BOOL second) {
    if (window_) SetDlgItemTextA(window_, second ? IDC_PROGRESS_TEXT2 : IDC_PROGRESS_TEXT, text ? text : "");
}

void CProgressWindow::SetPercent(int percent) {
    if (!window_ || kind_ != 4) return;
    SendDlgItemMessageW(window_, IDC_PROGRESS_BAR, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
    char text[16];
    std::snprintf(text, sizeof text, "%d%%", percent);
    SetDlgItemTextA(window_, IDC_PROGRESS_PERCENT, text);
}

void CProgressWindow::EnableCancel(BOOL on) {
    if (!window_) return;
    HWND button = GetDlgItem(window_, IDC_PROGRESS_CANCEL);
    if (button) EnableWindow(button, on);
}

void CProgressWindow::PumpMessages() {
    MSG msg;
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return;
    if (window_ && IsDialogMessageW(window_, &msg)) return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

void CProgressWindow::Close() {
    if (window_) {
        if (animation_) {
            SendDlgItemMessageW(window_, IDC_ANIMATION, ACM_STOP, 0, 0);
            SendDlgItemMessageW(window_, IDC_ANIMATION, ACM_OPENW, 0, 0);
        }
        if (parent_ && parent_ != GetDesktopWindow()) EnableWindow(parent_, TRUE);
        DestroyWindow(window_);
        window_ = nullptr;
    }
    animation_ = FALSE;
    if (highBrush_) DeleteObject(static_cast<HBRUSH>(highBrush_));
    highBrush_ = nullptr;
    delete skin_;
    skin_ = nullptr;
}

INT_PTR CALLBACK CProgressWindow::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (AnswerQueryCancelAutoPlay(window, message)) return TRUE;
    auto* self = reinterpret_cast<CProgressWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(window, GWLP_USERDATA, lParam);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDC_PROGRESS_CANCEL || LOWORD(wParam) == IDCANCEL) {
            if (self) self->cancelled_ = TRUE;
            return TRUE;
        }
        break;
    case WM_ERASEBKGND: {
        if (!self || !self->skin_) break;
        HDC dc = reinterpret_cast<HDC>(wParam);
        RECT rc;
        GetClientRect(window, &rc);
        // The skin's background hook goes first; this library's skin draws nothing and
        // answers 0, and the window then paints itself.
        if (self->skin_->DrawBackground(dc, &rc)) {
            SetWindowLongPtrW(window, DWLP_MSGRESULT, 1);
            return TRUE;
        }
        HBRUSH bk = CreateSolidBrush(self->skin_->GetBkColor());
        FillRect(dc, &rc, bk);
        DeleteObject(bk);
        // The frame around control 1191: a rounded rectangle in the highlight colour.
        if (HWND frame = GetDlgItem(window, IDC_FRAME)) {
            RECT fr;
            GetWindowRect(frame, &fr);
            MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&fr), 2);
            HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
            HGDIOBJ oldBrush = SelectObject(dc, static_cast<HBRUSH>(self->highBrush_));
            RoundRect(dc, fr.left, fr.top, fr.right, fr.bottom, 20, 20);
            SelectObject(dc, oldPen);
            SelectObject(dc, oldBrush);
        }
        SetWindowLongPtrW(window, DWLP_MSGRESULT, 1);
        return TRUE;
    }
    case WM_CTLCOLORSTATIC: {
        if (!self || !self->skin_) break;
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, self->textColour_);
        SetBkColor(dc, self->skin_->GetHighColor());
        return Brush(static_cast<HBRUSH>(self->highBrush_));
    }
    default:
        break;
    }
    return FALSE;
}

// ---- The yes/no prompt -------------------------------------------------------------------------------

namespace {

INT_PTR CALLBACK YesNoProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (AnswerQueryCancelAutoPlay(window, message)) return TRUE;
    static thread_local HBRUSH yellow = nullptr;
    switch (message) {
    case WM_INITDIALOG:
        drvcore::CenterWindow(window, GetParent(window));
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDYES || LOWORD(wParam) == IDNO) {
            EndDialog(window, LOWORD(wParam));
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(window, IDNO);
            return TRUE;
        }
        break;
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC: {
        if (!yellow) yellow = CreateSolidBrush(RGB(255, 255, 196));
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetBkColor(dc, RGB(255, 255, 196));
        const bool prompt = message == WM_CTLCOLORSTATIC && GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) == IDC_PROMPT_TEXT;
        SetTextColor(dc, prompt ? RGB(0, 0, 64) : RGB(0, 0, 0));
        return Brush(yellow);
    }
    default:
        break;
    }
    return FALSE;
}

}  // namespace

int AskYesNo(HWND parent, HMODULE module) {
    InitControls();
    const INT_PTR rc = DialogBoxParamA(module, MAKEINTRESOURCEA(IDD_YES_NO), parent, &YesNoProc, 0);
    return rc == IDYES ? IDYES : IDNO;
}

// ---- The wait-for-disc dialog --------------------------------------------------------------------------

namespace {

CDiscWaitDialog* g_waitDialog = nullptr;  // the one dialog shown; its procedure finds it here
std::atomic<DWORD> g_checkInterval{3000};
constexpr UINT_PTR kCheckTimer = 1;

struct BlankJob {
    CDriverProxy* proxy;
    DWORD first;
    std::atomic<bool> done{false};
    int result = 0;
};

DWORD WINAPI BlankWorker(LPVOID parameter) {
    auto* job = static_cast<BlankJob*>(parameter);
    job->proxy->CtlEjectButton(1);
    job->result = job->proxy->Call(46, job->first, static_cast<DWORD>(0));
    job->proxy->CtlEjectButton(0);
    job->proxy->CtlEjectButton(0);
    job->done = true;
    return 0;
}

bool IsDdcdMedium(CDriverProxy* proxy) {
    CDdcdCheck ddcd;
    return ddcd.IsDdcdMedium(proxy) != FALSE;
}

}  // namespace

void CDiscWaitDialog::SetCheckInterval(DWORD milliseconds) { g_checkInterval = milliseconds ? milliseconds : 3000; }

CDiscWaitDialog::CDiscWaitDialog() = default;

CDiscWaitDialog::~CDiscWaitDialog() {
    if (bkBrush_) DeleteObject(static_cast<HBRUSH>(bkBrush_));
    if (blackBrush_) DeleteObject(static_cast<HBRUSH>(blackBrush_));
    delete skin_;
    if (g_waitDialog == this) g_waitDialog = nullptr;
}

int CDiscWaitDialog::Run(HMODULE module, HWND parent, void* output, DWORD requirement, CDriverProxy* proxy,
                         LPCSTR message, DiscCheckCallback callback) {
    if (!proxy) return 0;
    module_ = module;
    parent_ = parent ? parent : GetDesktopWindow();
    output_ = output;
    requirement_ = requirement;
    proxy_ = proxy;
    callback_ = callback;
    delete skin_;
    skin_ = new CSkinColours();
    if (!bkBrush_) bkBrush_ = CreateSolidBrush(skin_->GetBkColor());
    if (!blackBrush_) blackBrush_ = CreateSolidBrush(RGB(0, 0, 0));
    const SffCommandBlock& block = proxy->Context()->command;
    std::snprintf(driveName_, sizeof driveName_, "%.8s %.16s", block.vendorIdRaw, block.productIdRaw);
    std::snprintf(message_, sizeof message_, "%s", message ? message : "");
    noDiscCount_ = 0;
    armed_ = FALSE;
    failedChecks_ = 0;
    if (CheckDisc(nullptr)) return 1;
    InitControls();
    g_waitDialog = this;
    const INT_PTR rc = DialogBoxParamA(module, MAKEINTRESOURCEA(IDD_WAIT_DISC), parent, &CDiscWaitDialog::Proc, 0);
    g_waitDialog = nullptr;
    return rc == IDOK ? 1 : 0;
}

void CDiscWaitDialog::ShowStatus(HWND window, UINT stringId) {
    if (!window) return;
    SetDlgItemTextA(window, IDC_WAIT_STATUS, stringId ? drvcore::LoadResString(module_, stringId) : "");
}

int CDiscWaitDialog::CheckDisc(HWND window) {
    ShowStatus(window, 0);
    proxy_->ClearLastError();
    if (proxy_->Ready() != 0) {
        if (!window) return 0;
        DriverErrorCache e{};
        proxy_->GetCachedError(&e);
        if (e.senseKey == 2 && e.asc == 0x04) {
            ShowStatus(window, IDS_WAIT_BECOMING_READY);
            armed_ = TRUE;
            noDiscCount_ = 0;
        } else if (e.asc == 0x3A && armed_) {
            if (++noDiscCount_ >= 4) {
                ShowStatus(window, IDS_WAIT_NO_DISC);
                proxy_->Eject();
                armed_ = FALSE;
                noDiscCount_ = 0;
            }
        }
        // Every third failed check in a row clears the status line again.
        if (++failedChecks_ >= 3) {
            ShowStatus(window, 0);
            failedChecks_ = 0;
        }
        return 0;
    }
    failedChecks_ = 0;
    if (requirement_ == 0) return 1;
    if (requirement_ & 0x10000000) {
        char text[256] = {};
        if (callback_ && callback_(proxy_, text, output_)) return 1;
        if (!window) return 0;
        if (text[0]) SetDlgItemTextA(window, IDC_WAIT_STATUS, text);
        proxy_->Eject();
        return 0;
    }
    return CheckRequirements(window);
}

int CDiscWaitDialog::CheckRequirements(HWND window) {
    CDriveDevice device;
    CDvdRamDriver bd;
    SffMediaInfo3 media{};
    UINT failure = 0;
    const bool isBd = bd.IsBdMedium(proxy_) != 0;
    const DriveCaps caps = ReadDriveCaps(proxy_);
    if (IsPacketWrittenDisc(proxy_) || (isBd && bd.IsBdRUsable(proxy_) == 1)) failure = 15607;
    else if (device.IsDvdRam26(proxy_)) failure = 15617;
    else if (MediumProfile(proxy_) == 0x1A && (caps.d & 0x800)) failure = 15655;
    else if (ReadMediaInfo3(proxy_, &media) != 0) failure = 15606;
    if (failure) {
        ShowStatus(window, failure);
        return 0;
    }
    const bool isDvd = device.IsDvdMedium(proxy_) != 0;
    const WORD profile = (isDvd || isBd) ? MediumProfile(proxy_) : 0;
    const bool ddcd = IsDdcdMedium(proxy_);
    const bool dvdRam = isDvd && device.IsDvdRamMedium(proxy_, nullptr, nullptr);
    const DWORD r = requirement_;
    const BYTE* raw = reinterpret_cast<const BYTE*>(&media);
    auto test = [&](bool fails, UINT id) {
        if (fails) failure = id;
    };
    test((r & 0x1) && media.freeBlocks == 0, 15600);
    test((r & 0x2) && media.recordedTrackCount != 0, 15601);
    test((r & 0x20) && media.rewritable == 0, 15605);
    // Whatever the bits ask: a DVD-RAM that a file system written in place already uses.
    test(dvdRam && media.recordedTrackCount != 0 && CarriesRewritableFileSystem(proxy_), 15607);
    test((r & 0x4) && (ddcd || isDvd || isBd), 15602);
    test((r & 0x8) && !ddcd, 15603);
    test((r & 0x10) && !isDvd, 15604);
    test((r & 0x40) && !dvdRam, 15616);
    test((r & 0x80) && profile != 0x11, 15618);
    test((r & 0x100) && profile != 0x1B && profile != 0x2B, 15619);
    test((r & 0x400) && !isBd, 15654);
    test((r & 0x800) && profile != 0x41, 15652);
    test((r & 0x1000) && profile != 0x43, 15653);
    test((r & 0x1000) && profile == 0x43 && raw[39] != 0, 15600);
    test((r & 0x20000) && !device.IsHdDvdKind(proxy_), 15660);
    test((r & 0x2000) && profile != 0x51, 15656);
    test((r & 0x4000) && profile != 0x58, 15658);
    test((r & 0x8000) && profile != 0x53, 15657);
    test((r & 0x10000) && profile != 0x5A, 15659);
    auto* minimum = static_cast<DWORD*>(output_);
    if (!failure && minimum && *minimum > media.freeBlocks) failure = 15610;
    if (!failure) {
        if (minimum) *minimum = media.freeBlocks;
        return 1;
    }
    if (dvdRam && (failure == 15600 || failure == 15601)) {
        DWORD hard = 0;
        device.IsDvdRamMedium(proxy_, nullptr, &hard);
        if (hard) failure = 15755;
    }
    ShowStatus(window, failure);
    if ((failure == 15600 || failure == 15601) && media.rewritable && window) {
        // A CD-RW this drive cannot write (its ATIP disc class, or Ultra Speed CD-RW in a
        // drive without it) is not offered for blanking: the dialog says why instead.
        if (!isDvd && !isBd && CannotWriteCdrw(caps)) {
            ShowStatus(window, IDS_WAIT_CDRW_UNSUITED);
            proxy_->Eject();
            return 0;
        }
        const UINT ask = (raw[39] != 0 && raw[37] == 67) ? 15628u : static_cast<UINT>(IDS_WAIT_BLANK_ASK);
        return OfferBlank(window, ask);
    }
    if (window) proxy_->Eject();
    return 0;
}

bool CDiscWaitDialog::CannotWriteCdrw(const DriveCaps& caps) {
    if (caps.a & 0x4) {
        BYTE atip[28] = {};
        if (proxy_->Call(77, static_cast<DWORD>(sizeof(atip)), atip) == 0 && (atip[16] & 0x0F) > 5) return true;
    }
    return (caps.a & 0x10) && proxy_->IsSupportCdrwUS() == 0;
}

int CDiscWaitDialog::OfferBlank(HWND window, UINT messageId) {
    const DriveCaps caps = ReadDriveCaps(proxy_);
    if (!(caps.b & 0x1) && !(caps.c & 0x40)) return 0;
    SetDlgItemTextA(window, IDC_WAIT_STATUS, drvcore::LoadResString(module_, messageId));
    if (AskYesNo(window, module_) != IDYES) return 0;
    CProgressWindow progress;
    progress.Create(window, module_, 0, 0);
    const UINT textId = messageId == 15628 ? 15629u : static_cast<UINT>(IDS_WAIT_BLANKING);
    progress.SetText(drvcore::LoadResString(module_, textId));
    BlankJob job;
    job.proxy = proxy_;
    job.first = messageId == 15628 ? 0 : 1;
    HANDLE thread = CreateThread(nullptr, 0, &BlankWorker, &job, 0, nullptr);
    if (!thread) {
        progress.Close();
        return 0;
    }
    DWORD lastBlink = GetTickCount();
    bool red = false;
    while (!job.done) {
        if (GetTickCount() - lastBlink >= 1000) {
            red = !red;
            progress.SetTextColour(red ? RGB(255, 0, 0) : RGB(0, 0, 0));
            InvalidateRect(progress.Handle(), nullptr, TRUE);
            lastBlink = GetTickCount();
        }
        progress.PumpMessages();
        Sleep(50);
    }
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    progress.Close();
    checking_ = FALSE;
    return job.result == 0 ? CheckDisc(window) : 0;
}

INT_PTR CALLBACK CDiscWaitDialog::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (AnswerQueryCancelAutoPlay(window, message)) return TRUE;
    CDiscWaitDialog* self = g_waitDialog;
    if (!self) return FALSE;
    switch (message) {
    case WM_INITDIALOG: {
        HWND parent = GetParent(window);
        if (!parent || parent == GetDesktopWindow()) {
            drvcore::CenterWindow(window, nullptr);
            SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        } else {
            drvcore::CenterWindow(window, parent);
        }
        SetDlgItemTextA(window, IDC_DRIVE_NAME, self->driveName_);
        SetDlgItemTextA(window, IDC_WAIT_MESSAGE, self->message_);
        SendDlgItemMessageW(window, IDC_ANIMATION, ACM_OPENW, reinterpret_cast<WPARAM>(self->module_),
                            reinterpret_cast<LPARAM>(MAKEINTRESOURCEW(447)));
        SetWindowLongPtrW(window, GWLP_USERDATA, static_cast<LONG_PTR>(GetTickCount()));
        self->timer_ = SetTimer(window, kCheckTimer, g_checkInterval, nullptr);
        return TRUE;
    }
    case WM_TIMER:
        if (wParam != kCheckTimer) break;
        // Headless, nobody can answer the dialog: it gives up after the window layer's
        // idle bound like every other modal loop.
        if (plat::gui::PresenterIsHeadless() &&
            GetTickCount() - static_cast<DWORD>(GetWindowLongPtrW(window, GWLP_USERDATA)) > plat::gui::GetModalIdleBound()) {
            EndDialog(window, IDCANCEL);
            return TRUE;
        }
        if (!self->checking_) {
            self->checking_ = TRUE;
            const int suits = self->CheckDisc(window);
            self->checking_ = FALSE;
            if (suits) PostMessageW(window, WM_COMMAND, IDOK, 0);
        }
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(window, LOWORD(wParam));
            return TRUE;
        }
        break;
    case WM_DESTROY:
        SendDlgItemMessageW(window, IDC_ANIMATION, ACM_OPENW, 0, 0);
        if (self->timer_) KillTimer(window, self->timer_);
        self->timer_ = 0;
        break;
    case WM_CTLCOLORDLG:
        return Brush(static_cast<HBRUSH>(self->bkBrush_));
    case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
        if (id == IDC_FRAME || id == IDC_DRIVE_NAME) {
            SetTextColor(dc, self->skin_->GetHighColor());
            SetBkColor(dc, RGB(0, 0, 0));
            return Brush(static_cast<HBRUSH>(self->blackBrush_));
        }
        SetTextColor(dc, id == IDC_WAIT_STATUS ? RGB(255, 0, 0) : self->skin_->GetTextColor());
        SetBkColor(dc, self->skin_->GetBkColor());
        return Brush(static_cast<HBRUSH>(self->bkBrush_));
    }
    default:
        break;
    }
    return FALSE;
}

// ---- The supported-drive list ----------------------------------------------------------------------------

namespace {

struct SupportList {
    CDriverRegistry* registry = nullptr;
    std::vector<DriveModelRecord> rows;
    RECT picture{};
    HBITMAP bitmap = nullptr;
};

std::string SpeedText(DWORD mask) {
    if (!mask) return "";
    int bit = 31;
    while (!(mask & (1u << bit))) --bit;
    return drvcore::LoadResString(LibraryModule(), 14113 + static_cast<UINT>(bit));
}

void ShowDetails(HWND window, SupportList* list, int row) {
    if (row < 0 || row >= static_cast<int>(list->rows.size())) return;
    const DriveModelRecord& m = list->rows[static_cast<size_t>(row)];
    HMODULE lib = LibraryModule();
    InvalidateRect(window, &list->picture, FALSE);
    std::string name = std::string(m.vendor) + "   " + m.product;
    SetDlgItemTextA(window, IDC_MODEL_NAME, name.c_str());
    const DWORD caps = static_cast<DWORD>(m.caps3);
    std::string bus = drvcore::LoadResString(lib, (caps & 0x20) ? 14107 : 14108);
    bus += drvcore::LoadResString(lib, (caps & 0x10) ? 14110 : 14109);
    SetDlgItemTextA(window, IDC_VALUE_FIRST, bus.c_str());
    SetDlgItemTextA(window, IDC_VALUE_FIRST + 1, SpeedText(static_cast<DWORD>(m.caps1)).c_str());
    SetDlgItemTextA(window, IDC_VALUE_FIRST + 2, SpeedText(static_cast<DWORD>(m.caps2)).c_str());
    const DWORD bits[4] = {0x1, 0x2, 0x80, 0x40};
    for (int i = 0; i < 4; ++i)
        SetDlgItemTextA(window, IDC_VALUE_FIRST + 3 + i, drvcore::LoadResString(lib, (caps & bits[i]) ? 14111 : 14112));
    const char* file = m.driverPath;
    for (const char* p = m.driverPath; *p; ++p)
        if (*p == '\\' || *p == '/') file = p + 1;
    SetDlgItemTextA(window, IDC_VALUE_FIRST + 7, file);
}

void AddText(HWND listView, int row, int column, const std::string& text) {
    std::wstring wide = Wide(text.c_str());
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.iSubItem = column;
    item.pszText = wide.data();
    if (column == 0) SendMessageW(listView, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    else SendMessageW(listView, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

INT_PTR CALLBACK SupportProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (AnswerQueryCancelAutoPlay(window, message)) return TRUE;
    auto* list = reinterpret_cast<SupportList*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_INITDIALOG: {
        list = reinterpret_cast<SupportList*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, lParam);
        drvcore::CenterWindow(window, GetParent(window));
        HWND lv = GetDlgItem(window, IDC_DRIVE_LIST);
        SendMessageW(lv, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES,
                     LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
        // Models whose capability word 3 marks the generic model never appear; hidden ones
        // (capability word 4 set) only while Ctrl and 7 are held as the list opens.
        const bool showHidden = (GetAsyncKeyState(VK_CONTROL) & 0x8000) && (GetAsyncKeyState('7') & 0x8000);
        const DWORD count = list->registry->ModelCount();
        const DriveModelRecord* models = list->registry->Models();
        for (DWORD i = 0; i < count; ++i) {
            const DriveModelRecord& m = models[i];
            if (m.caps3 & kCapsGenericModel) continue;
            if (m.caps4 != 0 && !showHidden) continue;
            list->rows.push_back(m);
        }
        std::stable_sort(list->rows.begin(), list->rows.end(), [](const DriveModelRecord& a, const DriveModelRecord& b) {
            const int v = std::strcmp(a.vendor, b.vendor);
            return v != 0 ? v < 0 : std::strcmp(a.product, b.product) < 0;
        });
        RECT lr, pr, dr;
        GetWindowRect(lv, &lr);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&lr), 2);
        GetWindowRect(GetDlgItem(window, IDC_PICTURE), &pr);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&pr), 2);
        GetClientRect(window, &dr);
        list->picture = RECT{pr.left, pr.top, dr.right - lr.left, lr.bottom};
        SetWindowPos(GetDlgItem(window, IDC_MODEL_NAME), nullptr, pr.left + 15, pr.top + 20, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER);
        for (int row = 0; row < 8; ++row) {
            SetWindowPos(GetDlgItem(window, IDC_CAPTION_FIRST + row), nullptr, pr.left + 17, pr.top + 50 + 17 * row, 0,
                         0, SWP_NOSIZE | SWP_NOZORDER);
            RECT cr;
            GetWindowRect(GetDlgItem(window, IDC_CAPTION_FIRST + row), &cr);
            SetWindowPos(GetDlgItem(window, IDC_VALUE_FIRST + row), nullptr, pr.left + 17 + (cr.right - cr.left) + 4,
                         pr.top + 50 + 17 * row, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        }
        const int width = (lr.right - lr.left) - GetSystemMetrics(SM_CXVSCROLL) - 4;
        std::wstring titles[2] = {Wide(drvcore::LoadResString(LibraryModule(), 14100)),
                                  Wide(drvcore::LoadResString(LibraryModule(), 14101))};
        for (int c = 0; c < 2; ++c) {
            LVCOLUMNW col{};
            col.mask = LVCF_TEXT | LVCF_WIDTH;
            col.cx = c == 0 ? width * 2 / 5 : width * 3 / 5;
            col.pszText = titles[c].data();
            SendMessageW(lv, LVM_INSERTCOLUMNW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&col));
        }
        for (size_t r = 0; r < list->rows.size(); ++r) {
            const bool firstOfVendor = r == 0 || std::strcmp(list->rows[r - 1].vendor, list->rows[r].vendor) != 0;
            AddText(lv, static_cast<int>(r), 0, firstOfVendor ? list->rows[r].vendor : "");
            AddText(lv, static_cast<int>(r), 1, list->rows[r].product);
        }
        SetDlgItemInt(window, IDC_ROW_COUNT, static_cast<UINT>(list->rows.size()), FALSE);
        list->bitmap = static_cast<HBITMAP>(
            LoadImageW(LibraryModule(), MAKEINTRESOURCEW(IDB_LIB_DRIVE), IMAGE_BITMAP, 0, 0, 0));
        ShowDetails(window, list, 0);
        LVITEMW state{};
        state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        state.state = LVIS_SELECTED | LVIS_FOCUSED;
        if (!list->rows.empty()) SendMessageW(lv, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));
        SetFocus(lv);
        return FALSE;
    }
    case WM_NOTIFY: {
        auto* hdr = reinterpret_cast<NMHDR*>(lParam);
        if (list && hdr && hdr->idFrom == IDC_DRIVE_LIST && hdr->code == LVN_ITEMCHANGED) {
            auto* nm = reinterpret_cast<NMLISTVIEW*>(lParam);
            if (nm->iItem >= 0 && (nm->uNewState & LVIS_SELECTED)) ShowDetails(window, list, nm->iItem);
        }
        break;
    }
    case WM_PAINT: {
        if (!list) break;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        if (list->bitmap) {
            HDC mem = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(mem, list->bitmap);
            const RECT& p = list->picture;
            BITMAP info{};
            GetObjectW(list->bitmap, sizeof info, &info);
            SetStretchBltMode(dc, COLORONCOLOR);
            StretchBlt(dc, p.left, p.top, p.right - p.left, p.bottom - p.top, mem, 0, 0, info.bmWidth, info.bmHeight,
                       SRCCOPY);
            SelectObject(mem, old);
            DeleteDC(mem);
        }
        EndPaint(window, &ps);
        return TRUE;
    }
    case WM_CTLCOLORSTATIC: {
        const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
        if (id >= IDC_MODEL_NAME && id <= IDC_VALUE_FIRST + 7) {
            HDC dc = reinterpret_cast<HDC>(wParam);
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, RGB(64, 255, 255));
            return Brush(static_cast<HBRUSH>(GetStockObject(NULL_BRUSH)));
        }
        break;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(window, 0);
            return TRUE;
        }
        break;
    case WM_DESTROY:
        if (list && list->bitmap) DeleteObject(list->bitmap);
        if (list) list->bitmap = nullptr;
        break;
    default:
        break;
    }
    return FALSE;
}

}  // namespace

INT_PTR ShowSupportedDrives(HWND parent, CDriverRegistry* registry) {
    if (!registry) return -1;
    InitControls();
    SupportList list;
    list.registry = registry;
    return DialogBoxParamA(LibraryModule(), MAKEINTRESOURCEA(IDD_LIB_SUPPORT), parent, &SupportProc,
                           reinterpret_cast<LPARAM>(&list));
}

// ---- The about box ------------------------------------------------------------------------------------------

namespace {

INT_PTR CALLBACK AboutProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (AnswerQueryCancelAutoPlay(window, message)) return TRUE;
    switch (message) {
    case WM_INITDIALOG:
        SetWindowPos(window, nullptr, 0, 0, 459, 311, SWP_NOZORDER);
        SetWindowPos(GetDlgItem(window, IDC_ABOUT_TEXT), nullptr, 20, 250, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        drvcore::CenterWindow(window, GetParent(window));
        return TRUE;
    case WM_ERASEBKGND: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        RECT rc;
        GetClientRect(window, &rc);
        HBITMAP bitmap = static_cast<HBITMAP>(
            LoadImageW(LibraryModule(), MAKEINTRESOURCEW(IDB_LIB_ABOUT), IMAGE_BITMAP, 0, 0, 0));
        if (bitmap) {
            BITMAP info{};
            GetObjectW(bitmap, sizeof info, &info);
            HDC mem = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(mem, bitmap);
            SetStretchBltMode(dc, COLORONCOLOR);
            StretchBlt(dc, 0, 0, rc.right, rc.bottom, mem, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
            SelectObject(mem, old);
            DeleteDC(mem);
            DeleteObject(bitmap);
        }
        SetWindowLongPtrW(window, DWLP_MSGRESULT, 1);
        return TRUE;
    }
    case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(255, 255, 255));
        (void)lParam;
        return Brush(static_cast<HBRUSH>(GetStockObject(NULL_BRUSH)));
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == 1 || LOWORD(wParam) == 2) {
            EndDialog(window, LOWORD(wParam));
            return TRUE;
        }
        break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        EndDialog(window, IDOK);
        return TRUE;
    default:
        break;
    }
    return FALSE;
}

}  // namespace

INT_PTR ShowAboutBox(HWND parent) {
    InitControls();
    return DialogBoxParamA(LibraryModule(), MAKEINTRESOURCEA(IDD_LIB_ABOUT), parent, &AboutProc, 0);
}

// The library's windows in a build without the window layer: nothing is shown, every window
// export answers that it cannot, and the checks run without a window.
#include "burnengine/api/lasterror.h"
#include "burnengine/api/libdialogs.h"
#include "burnengine/drive/driverproxy.h"

bool AnswerQueryCancelAutoPlay(HWND, UINT) { return false; }
LRESULT LibSendMessage(void*, UINT, ULONG_PTR, LONG_PTR) { return 0; }

CMpegCheckWindow::CMpegCheckWindow() = default;
CMpegCheckWindow::~CMpegCheckWindow() = default;
BOOL CMpegCheckWindow::Show(HWND, HMODULE) { return FALSE; }
void CMpegCheckWindow::SetPercent(DWORD, DWORD) {}
void CMpegCheckWindow::SetText(LPCSTR) {}
void CMpegCheckWindow::Close() {}

CProgressWindow::CProgressWindow() = default;
CProgressWindow::~CProgressWindow() = default;
BOOL CProgressWindow::Create(HWND, HMODULE, int, int) { return FALSE; }
void CProgressWindow::SetText(LPCSTR, BOOL) {}
void CProgressWindow::SetPercent(int) {}
void CProgressWindow::EnableCancel(BOOL) {}
void CProgressWindow::PumpMessages() {}
void CProgressWindow::Close() {}
INT_PTR CALLBACK CProgressWindow::Proc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

int AskYesNo(HWND, HMODULE) { return 7; }

CDiscWaitDialog::CDiscWaitDialog() = default;
CDiscWaitDialog::~CDiscWaitDialog() = default;
void CDiscWaitDialog::SetCheckInterval(DWORD) {}
// Without a window only the silent first check runs: 1 when the disc already suits.
int CDiscWaitDialog::Run(HMODULE, HWND, void* output, DWORD requirement, CDriverProxy* proxy, LPCSTR,
                         DiscCheckCallback callback) {
    if (!proxy) return 0;
    proxy->ClearLastError();
    if (proxy->Ready() != 0) return 0;
    if (requirement & 0x10000000) {
        char text[256] = {};
        return callback && callback(proxy, text, output) ? 1 : 0;
    }
    return requirement == 0 ? 1 : 0;
}
int CDiscWaitDialog::CheckDisc(HWND) { return 0; }
INT_PTR CALLBACK CDiscWaitDialog::Proc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
void CDiscWaitDialog::ShowStatus(HWND, UINT) {}
int CDiscWaitDialog::CheckRequirements(HWND) { return 0; }
int CDiscWaitDialog::OfferBlank(HWND, UINT) { return 0; }

INT_PTR ShowSupportedDrives(HWND, CDriverRegistry*) { return -1; }
INT_PTR ShowAboutBox(HWND) { return -1; }

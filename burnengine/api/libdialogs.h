// The library's own windows: the supported-drive list, the wait-for-disc dialog, the modeless
// progress and MPEG-check windows, the yes/no prompt and the about box. Each answers the
// shell's "QueryCancelAutoPlay" message, takes its colours from the skin file and is centred
// over its parent. The supported-drive list, the check window and the about box come from
// the library's resources; the others from the resource module the caller hands in.
#pragma once

#include "platform/base/types.h"

class CDriverProxy;
class CDriverRegistry;
class CSkinColours;
struct DriveCaps;

// Template and control ids.
enum LibDialogIds : int {
    IDD_LIB_ABOUT = 101,
    IDB_LIB_ABOUT = 104,
    IDD_LIB_SUPPORT = 163,
    IDD_LIB_CHECK = 315,
    IDB_LIB_DRIVE = 346,
    IDD_WAIT_DISC = 451,
    IDD_YES_NO = 722,
    IDD_PROGRESS_0 = 14098,
    IDD_PROGRESS_1 = 14099,
    IDD_PROGRESS_2 = 14075,
    IDD_PROGRESS_3 = 124,
    IDD_PROGRESS_4 = 14111,
    IDC_ABOUT_TEXT = 1002,
    IDC_PROGRESS_TEXT2 = 1091,
    IDC_PROGRESS_TEXT = 1092,
    IDC_PROGRESS_BAR = 1096,
    IDC_PROGRESS_PERCENT = 1120,
    IDC_FRAME = 1191,
    IDC_DRIVE_LIST = 1194,
    IDC_DRIVE_NAME = 1292,
    IDC_PROMPT_TEXT = 1319,
    IDC_PROGRESS_CANCEL = 1326,
    IDC_ROW_COUNT = 1362,
    IDC_PICTURE = 1375,
    IDC_MODEL_NAME = 1376,
    IDC_CAPTION_FIRST = 1377,
    IDC_VALUE_FIRST = 1385,
    IDC_ANIMATION = 1397,
    IDC_WAIT_MESSAGE = 1538,
    IDC_WAIT_STATUS = 1676,
};

// Strings of the caller's resource module that the wait-for-disc dialog shows.
enum WaitDiscStrings : UINT {
    IDS_WAIT_NO_FREE = 15600,
    IDS_WAIT_HAS_TRACKS = 15601,
    IDS_WAIT_BECOMING_READY = 15612,
    IDS_WAIT_NO_DISC = 15613,
    IDS_WAIT_BLANK_ASK = 15614,
    IDS_WAIT_CDRW_UNSUITED = 15625,
    IDS_WAIT_BLANKING = 15615,
};

// For the window messages of the dialogs: true when `message` is the registered
// "QueryCancelAutoPlay" message; the dialog's result is then set to 1 (cancel AutoPlay).
bool AnswerQueryCancelAutoPlay(HWND window, UINT message);

// Sends a window message when the window layer is present; the Video CD exports reach the
// check window through it.
LRESULT LibSendMessage(void* window, UINT message, ULONG_PTR wParam, LONG_PTR lParam);

// The modeless MPEG-check window (library template 315): bar 1096 and text 1091.
class CMpegCheckWindow {
public:
    CMpegCheckWindow();
    ~CMpegCheckWindow();
    CMpegCheckWindow(const CMpegCheckWindow&) = delete;
    CMpegCheckWindow& operator=(const CMpegCheckWindow&) = delete;

    BOOL Show(HWND parent, HMODULE module);
    void SetPercent(DWORD done, DWORD total);
    void SetText(LPCSTR text);
    void Close();
    HWND Handle() const { return window_; }

private:
    HWND window_ = nullptr;
    HWND parent_ = nullptr;
    void* brush_ = nullptr;
    COLORREF high_ = 0;
};

// The modeless progress window by kind (0 to 4), from the caller's resource module.
class CProgressWindow {
public:
    CProgressWindow();
    ~CProgressWindow();
    CProgressWindow(const CProgressWindow&) = delete;
    CProgressWindow& operator=(const CProgressWindow&) = delete;

    BOOL Create(HWND parent, HMODULE module, int kind, int animationId);
    void SetText(LPCSTR text, BOOL second = FALSE);
    void SetPercent(int percent);
    void EnableCancel(BOOL on);
    BOOL IsCancelled() const { return cancelled_; }
    void SetTextColour(COLORREF colour) { textColour_ = colour; }
    // Handles one waiting message, the window's own dialog messages first.
    void PumpMessages();
    void Close();
    HWND Handle() const { return window_; }

    static INT_PTR CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    HWND window_ = nullptr;
    HWND parent_ = nullptr;
    int kind_ = 0;
    BOOL animation_ = FALSE;
    BOOL cancelled_ = FALSE;
    COLORREF textColour_ = 0;
    CSkinColours* skin_ = nullptr;
    void* highBrush_ = nullptr;
};

// The yes/no prompt (template 722): IDYES (6) or IDNO (7).
int AskYesNo(HWND parent, HMODULE module);

// The wait-for-disc dialog (template 451).
typedef int (*DiscCheckCallback)(CDriverProxy* proxy, LPSTR text256, void* output);

class CDiscWaitDialog {
public:
    CDiscWaitDialog();
    ~CDiscWaitDialog();
    CDiscWaitDialog(const CDiscWaitDialog&) = delete;
    CDiscWaitDialog& operator=(const CDiscWaitDialog&) = delete;

    // 1 when a suitable disc is in the drive (at once, or once the dialog saw it), 0 when
    // the user gave up.
    int Run(HMODULE module, HWND parent, void* output, DWORD requirement, CDriverProxy* proxy, LPCSTR message,
            DiscCheckCallback callback);
    // One check; `window` null checks without showing anything. 1 when the disc suits.
    int CheckDisc(HWND window);
    // The interval of the dialog's re-checks, milliseconds (3000).
    static void SetCheckInterval(DWORD milliseconds);

    static INT_PTR CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    void ShowStatus(HWND window, UINT stringId);
    int CheckRequirements(HWND window);
    int OfferBlank(HWND window, UINT messageId);
    bool CannotWriteCdrw(const DriveCaps& caps);

    HMODULE module_ = nullptr;
    HWND parent_ = nullptr;
    CDriverProxy* proxy_ = nullptr;
    CSkinColours* skin_ = nullptr;
    void* bkBrush_ = nullptr;
    void* blackBrush_ = nullptr;
    DWORD requirement_ = 0;
    DiscCheckCallback callback_ = nullptr;
    void* output_ = nullptr;
    char driveName_[270] = {};
    char message_[270] = {};
    BOOL checking_ = FALSE;
    int noDiscCount_ = 0;
    BOOL armed_ = FALSE;
    int failedChecks_ = 0;
    UINT_PTR timer_ = 0;
};

// The wait-for-disc dialog in one call, as the library's tracks reach it: an audio track
// that reads its data from a disc in a drive asks for its source disc through it
// (CCddaFileTrack::SetPrompt), with requirement 0x10000000 and its own check.
int ShowWaitForDiscDialog(HMODULE module, HWND parent, void* output, DWORD requirement, CDriverProxy* proxy,
                          LPCSTR message, DiscCheckCallback callback);

// The supported-drive list of the writer registry (library template 163), modal.
INT_PTR ShowSupportedDrives(HWND parent, CDriverRegistry* registry);
// The about box (library template 101), modal.
INT_PTR ShowAboutBox(HWND parent);

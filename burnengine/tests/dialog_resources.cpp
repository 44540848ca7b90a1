// A host program's resources for the library's windows that come from the caller: the
// wait-for-disc dialog, the progress windows by kind, the yes/no prompt and their texts.
#include "burnengine/api/libdialogs.h"
#include "platform/gui/comctl/commctrl.h"
#include "platform/gui/mfc/winctrl.h"
#include "platform/gui/user/winuser.h"
#include "platform/resources/resource_table.h"

namespace {
using namespace plat::res;

// Holds constant tables of message texts and dialog templates and registers them with one macro at
// the end. A text is found by its number; a dialog row names its window style, size, font, caption
// and an array of controls, each with the identifier by which code reaches it in the open window.
// The tables are constexpr, so nothing has to be filled in at run time.
constexpr StringEntry kStrings[] = {
    {12404, "ドライブ %c: に元のディスク (%d) を入れてください。"},
    {12405, "元のディスクではありません。"},
    {15600, "ディスクに空き領域がありません。"},
    {15601, "ディスクにはすでにデータがあります。"},
    {15602, "CDを入れてください。"},
    {15603, "DDCDを入れてください。"},
    {15604, "DVDを入れてください。"},
    {15605, "書き換え可能なディスクを入れてください。"},
    {15606, "ディスクの情報を読み取れません。"},
    {15607, "このディスクは使用できません。"},
    {15610, "ディスクの空き容量が足りません。"},
    {15612, "ドライブの準備をしています..."},
    {15613, "ディスクが入っていません。"},
    {15614, "ディスクを消去しますか？"},
    {15615, "ディスクを消去しています..."},
    {15616, "DVD-RAMを入れてください。"},
    {15625, "このドライブではこのCD-RWに書き込めません。"},
};

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// Rectangles are x, y, width and height in dialog units: the frame starts at 7 and ends at 7 + 226
// = 233, leaving 7 free on the right of the 240-unit dialog.
constexpr DialogControl kWaitControls[] = {
    {IDC_FRAME, "Static", "", kChild | SS_BLACKRECT, 0, {7, 7, 226, 20}},
    {IDC_DRIVE_NAME, "Static", "", kChild, 0, {12, 12, 216, 10}},
    {IDC_ANIMATION, "SysAnimate32", "", kChild | ACS_CENTER | ACS_TRANSPARENT, 0, {7, 32, 40, 36}},
    {IDC_WAIT_MESSAGE, "Static", "", kChild, 0, {52, 34, 181, 26}},
    {IDC_WAIT_STATUS, "Static", "", kChild, 0, {52, 62, 181, 10}},
    {IDOK, "Button", "OK", kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, {120, 80, 54, 14}},
    {IDCANCEL, "Button", "キャンセル", kChild | WS_TABSTOP, 0, {179, 80, 54, 14}},
};
// Yes is the default button, so Enter agrees unless the focus has moved to No.
constexpr DialogControl kYesNoControls[] = {
    {IDC_PROMPT_TEXT, "Static", "ディスクのデータはすべて消去されます。よろしいですか？", kChild, 0, {10, 10, 180, 20}},
    {IDYES, "Button", "はい", kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, {40, 38, 54, 14}},
    {IDNO, "Button", "いいえ", kChild | WS_TABSTOP, 0, {104, 38, 54, 14}},
};
// Shared by progress kinds 0 to 3, so a change here alters four windows.
constexpr DialogControl kProgressControls[] = {
    {IDC_FRAME, "Static", "", kChild, 0, {6, 6, 208, 40}},
    {IDC_PROGRESS_TEXT, "Static", "", kChild, 0, {14, 12, 192, 10}},
    {IDC_PROGRESS_TEXT2, "Static", "", kChild, 0, {14, 26, 192, 10}},
    {IDC_PROGRESS_CANCEL, "Button", "キャンセル", kChild | WS_TABSTOP, 0, {160, 52, 54, 14}},
};
// Kind 4 has a bar in place of the second text. Its first text shrinks from 192 to 150 units,
// making room for the percentage from 170 to 206.
constexpr DialogControl kPercentControls[] = {
    {IDC_FRAME, "Static", "", kChild, 0, {6, 6, 208, 40}},
    {IDC_PROGRESS_TEXT, "Static", "", kChild, 0, {14, 12, 150, 10}},
    {IDC_PROGRESS_PERCENT, "Static", "", kChild, 0, {170, 12, 36, 10}},
    {IDC_PROGRESS_BAR, "msctls_progress32", "", kChild | WS_BORDER | PBS_SMOOTH, 0, {14, 28, 192, 10}},
    {IDC_PROGRESS_CANCEL, "Button", "キャンセル", kChild | WS_TABSTOP, 0, {160, 52, 54, 14}},
};
// DS_SETFONT is what makes the font name and size in each row take effect.
constexpr DWORD kPopup = DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION;
// Only the wait dialog adds WS_SYSMENU, which gives its caption a close box.
constexpr Dialog kDialogs[] = {
    {IDD_WAIT_DISC, kPopup | WS_SYSMENU, 0, {0, 0, 240, 100}, "MS UI Gothic", 9, "ディスクの確認", kWaitControls},
    {IDD_YES_NO, kPopup, 0, {0, 0, 200, 58}, "MS UI Gothic", 9, "確認", kYesNoControls},
    {IDD_PROGRESS_0, kPopup, 0, {0, 0, 220, 72}, "MS UI Gothic", 9, "処理中 (0)", kProgressControls},
    {IDD_PROGRESS_1, kPopup, 0, {0, 0, 220, 72}, "MS UI Gothic", 9, "処理中 (1)", kProgressControls},
    {IDD_PROGRESS_2, kPopup, 0, {0, 0, 220, 72}, "MS UI Gothic", 9, "処理中 (2)", kProgressControls},
    {IDD_PROGRESS_3, kPopup, 0, {0, 0, 220, 72}, "MS UI Gothic", 9, "処理中 (3)", kProgressControls},
    {IDD_PROGRESS_4, kPopup, 0, {0, 0, 220, 72}, "MS UI Gothic", 9, "処理中 (4)", kPercentControls},
};

}  // namespace

DVDSUITE_RESOURCES(.strings = kStrings, .dialogs = kDialogs);

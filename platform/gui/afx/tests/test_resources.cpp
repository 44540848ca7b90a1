// Dialog templates and strings of the class layer's tests.
#include "platform/gui/afx/tests/test_ids.h"
#include "platform/gui/comctl/commctrl.h"
#include "platform/gui/mfc/winctrl.h"
#include "platform/resources/resource_table.h"

namespace {
using namespace plat::res;

constexpr DialogControl kFormControls[] = {
    {-1, "Static", "&Name:", WS_CHILD | WS_VISIBLE, 0, {7, 9, 40, 8}},
    {IDC_AFX_NAME, "Edit", "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0, {50, 7, 100, 12}},
    {IDC_AFX_COUNT, "Edit", "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0, {50, 21, 40, 12}},
    {IDC_AFX_NOTES, "Edit", "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_MULTILINE, 0, {100, 21, 50, 24}},
    {IDC_AFX_CHECK, "Button", "&Verify", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0, {7, 50, 60, 10}},
    {IDC_AFX_RADIO1, "Button", "DVD-&R", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 0, {7, 64, 45, 10}},
    {IDC_AFX_RADIO2, "Button", "DVD-R&W", WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, 0, {55, 64, 45, 10}},
    {IDC_AFX_RADIO3, "Button", "DVD-RA&M", WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, 0, {103, 64, 50, 10}},
    {IDC_AFX_COMBO, "ComboBox", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | CBS_DROPDOWNLIST, 0, {7, 78, 80, 60}},
    {IDC_AFX_LIST, "ListBox", "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | LBS_NOTIFY, 0, {160, 7, 60, 50}},
    {IDC_AFX_OWNERDRAW, "Button", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, 0, {100, 78, 50, 14}},
    {IDC_AFX_OPEN, "Button", "&Open", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, {160, 78, 50, 14}},
    {IDOK, "Button", "OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, {50, 145, 50, 14}},
    {IDCANCEL, "Button", "Cancel", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, {104, 145, 50, 14}},
};

constexpr DialogControl kInnerControls[] = {
    {IDC_AFX_NAME, "Edit", "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0, {7, 7, 100, 12}},
    {IDOK, "Button", "OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, {7, 30, 50, 14}},
    {IDCANCEL, "Button", "Cancel", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, {60, 30, 50, 14}},
};

constexpr DialogControl kCommonControls[] = {
    {-1, "Static", "Files:", WS_CHILD | WS_VISIBLE, 0, {7, 5, 60, 8}},
    {IDC_AFX_FILES, "SysListView32", "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_EDITLABELS, 0, {7, 15, 170, 80}},
    {IDC_AFX_TREE, "SysTreeView32", "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS, 0, {184, 15, 110, 80}},
    {-1, "Static", "Audio level:", WS_CHILD | WS_VISIBLE, 0, {7, 102, 50, 8}},
    {IDC_AFX_SLIDER, "msctls_trackbar32", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | TBS_AUTOTICKS | TBS_ENABLESELRANGE, 0, {60, 99, 117, 18}},
    {IDC_AFX_LEVEL, "Static", "0", WS_CHILD | WS_VISIBLE, 0, {180, 102, 20, 8}},
    {-1, "Static", "Writing:", WS_CHILD | WS_VISIBLE, 0, {7, 124, 50, 8}},
    {IDC_AFX_PROGRESS, "msctls_progress32", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 0, {60, 122, 117, 12}},
    {IDC_AFX_ANIM, "SysAnimate32", "", WS_CHILD | WS_VISIBLE | ACS_CENTER, 0, {184, 100, 30, 30}},
    {-1, "Static", "Server:", WS_CHILD | WS_VISIBLE, 0, {7, 143, 50, 8}},
    {IDC_AFX_IP, "SysIPAddress32", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, {60, 140, 117, 13}},
    {IDOK, "Button", "OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, {190, 140, 50, 14}},
    {IDCANCEL, "Button", "Cancel", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, {244, 140, 50, 14}},
};

constexpr Dialog kDialogs[] = {
    {IDD_AFX_COMMON, DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, {0, 0, 301, 160},
     "MS UI Gothic", 9, "Disc contents", kCommonControls},
    {IDD_AFX_FORM, DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, {0, 0, 230, 165},
     "MS UI Gothic", 9, "Form", kFormControls},
    {IDD_AFX_INNER, DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, {0, 0, 120, 50},
     "MS UI Gothic", 9, "Inner", kInnerControls},
    // Placed by its template at the top left, as many of the program's dialogs are.
    {IDD_AFX_PLACED, DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, {0, 0, 120, 50},
     "MS UI Gothic", 9, "Placed", kInnerControls},
};

constexpr StringEntry kStrings[] = {
    {IDS_AFX_COMPANY, "Dvdsuite Test Co"},
    {IDS_AFX_QUESTION, "Write the disc now?"},
};
}  // namespace

constexpr RawData kData[] = {{"DISCSPIN", "RIFF", 4, "AVI"}};

DVDSUITE_RESOURCES(.strings = kStrings, .dialogs = kDialogs, .data = kData);

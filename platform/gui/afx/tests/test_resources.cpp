// Dialog templates and strings of the class layer's tests.
#include "platform/gui/afx/tests/test_ids.h"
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

constexpr Dialog kDialogs[] = {
    {IDD_AFX_FORM, DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, {0, 0, 230, 165},
     "MS UI Gothic", 9, "Form", kFormControls},
    {IDD_AFX_INNER, DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, {0, 0, 120, 50},
     "MS UI Gothic", 9, "Inner", kInnerControls},
};

constexpr StringEntry kStrings[] = {
    {IDS_AFX_COMPANY, "Dvdsuite Test Co"},
    {IDS_AFX_QUESTION, "Write the disc now?"},
};
}  // namespace

DVDSUITE_RESOURCES(.strings = kStrings, .dialogs = kDialogs);

// Dialog templates of the test program.
#include "platform/gui/mfc/test_ids.h"
#include "platform/gui/mfc/winctrl.h"
#include "platform/resources/resource_table.h"

namespace {
using namespace plat::res;

constexpr DialogControl kFormControls[] = {
    {-1, "Static", "&Name:", WS_CHILD | WS_VISIBLE, 0, {7, 9, 40, 8}},
    {IDC_NAME, "Edit", "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0, {50, 7, 100, 12}},
    {IDC_NOTES, "Edit", "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_MULTILINE, 0, {50, 23, 100, 24}},
    {IDC_CHECK, "Button", "&Verify", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0, {7, 52, 60, 10}},
    {IDC_RADIO1, "Button", "DVD-&R", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 0, {7, 66, 50, 10}},
    {IDC_RADIO2, "Button", "DVD-R&W", WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, 0, {60, 66, 50, 10}},
    {IDC_RADIO3, "Button", "DVD-RA&M", WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, 0, {113, 66, 50, 10}},
    {IDC_COMBO, "ComboBox", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | CBS_DROPDOWNLIST | CBS_SORT, 0, {7, 80, 80, 60}},
    {IDC_OWNERDRAW, "Button", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, 0, {100, 80, 50, 14}},
    {IDOK, "Button", "OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, {50, 100, 50, 14}},
    {IDCANCEL, "Button", "Cancel", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, {104, 100, 50, 14}},
};

constexpr DialogControl kDemoControls[] = {
    {-1, "Button", "Disc", WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 0, {5, 4, 150, 70}},
    {-1, "Static", "Volume &label:", WS_CHILD | WS_VISIBLE, 0, {12, 18, 50, 8}},
    {IDC_NAME, "Edit", "MY_DVD", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0, {64, 16, 84, 12}},
    {IDC_CHECK, "Button", "&Verify after writing", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0, {12, 34, 100, 10}},
    {IDC_RADIO1, "Button", "DVD-&R", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 0, {12, 48, 40, 10}},
    {IDC_RADIO2, "Button", "DVD-R&W", WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, 0, {56, 48, 44, 10}},
    {IDC_COMBO, "ComboBox", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | CBS_DROPDOWNLIST, 0, {12, 60, 80, 60}},
    {IDC_LIST, "ListBox", "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | LBS_NOTIFY, 0, {162, 8, 80, 50}},
    {IDC_SCROLL, "ScrollBar", "", WS_CHILD | WS_VISIBLE | SBS_HORZ, 0, {162, 62, 80, 10}},
    {IDC_NOTES, "Edit", "Line one\r\nLine two", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_MULTILINE, 0, {5, 80, 150, 26}},
    {IDC_OWNERDRAW, "Button", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, 0, {162, 78, 80, 14}},
    {-1, "Static", "", WS_CHILD | WS_VISIBLE | SS_ETCHEDHORZ, 0, {5, 110, 237, 2}},
    {IDOK, "Button", "OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, {138, 116, 50, 14}},
    {IDCANCEL, "Button", "Cancel", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, {192, 116, 50, 14}},
};

constexpr Dialog kDialogs[] = {
    {IDD_FORM, DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, {0, 0, 160, 120},
     "MS UI Gothic", 9, "Form", kFormControls},
    {IDD_DEMO, DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, {0, 0, 248, 136},
     "MS UI Gothic", 9, "Write settings", kDemoControls},
};
}  // namespace

DVDSUITE_RESOURCES(.dialogs = kDialogs);

// Strings and a message window of the window helpers' tests.
#include "platform/gui/mfc/winctrl.h"
#include "platform/gui/user/winuser.h"
#include "platform/resources/resource_table.h"

namespace {
using namespace plat::res;

// String 101 is a list of label and pattern pairs, each part closed by a bar. The backslash in 103
// makes it two nested folders.
constexpr StringEntry kStrings[] = {
    {100, "Choose a text"},
    {101, "Text files (*.txt)|*.txt|All files (*.*)|*.*|"},
    {102, "Choose a folder"},
    {103, "Revo\\Logs"},
    {104, "Checking the disc..."},
};

// The text starts empty; the caller's string, 104 in the test, is put into control 1000.
constexpr DialogControl kMessageControls[] = {
    {1000, "Static", "", WS_CHILD | WS_VISIBLE, 0, {10, 10, 160, 12}},
};
constexpr Dialog kDialogs[] = {
    {200, DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION, 0, {0, 0, 180, 40}, "MS UI Gothic", 9, "Please wait",
     kMessageControls},
};

}  // namespace

DVDSUITE_RESOURCES(.strings = kStrings, .dialogs = kDialogs);

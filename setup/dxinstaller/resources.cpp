// dxinstaller's progress window and texts (English wording in every language).
#include "platform/gui/comctl/commctrl.h"
#include "platform/gui/mfc/winctrl.h"
#include "platform/resources/resource_table.h"
#include "setup/dxinstaller/resources.h"

namespace {
using namespace plat::res;

// Keeps the texts and the one dialog as constant tables and hands them over in the last line, the
// only place that refers to them from outside. Text numbers are fixed: 0 is the caption, 1 to 4
// the phases, 12 to 25 the failures, with gaps such as 14 and 21, so a number may have no text.
constexpr StringEntry kStrings[] = {
    {IDS_DXCAPTION, "Installing Microsoft DirectX 9..."},
    {1, "Initializing ..."},
    {2, "Extracting ..."},
    {3, "Copying ..."},
    {4, "Finalizing ..."},
    {12, "DirectX does not support the Windows version on the system."},
    {13, "One of the required source files could not be found."},
    {16, "A file's version could not be verified or was incorrect."},
    {17, "The setup program ran out of disk space during installation."},
    {18, "A required .inf file could not be found."},
    {19, "The setup program could not find the working directory."},
    {20, "An internal error occurred."},
    {22, "The operating system on your system is not currently supported."},
    {25, "Installation is newer than one being installed"},
};

// Positions are in dialog units: the bar ends at 7 + 160 = 167 and 39 + 10 = 49, which leaves a
// margin of 7 inside the 174 by 56 dialog.
constexpr DialogControl kProgressControls[] = {
    {-1, "Static", "Installing Microsoft DirectX9...", WS_CHILD | WS_VISIBLE, 0, {7, 7, 160, 8}},
    {IDC_DXSTATUS, "Static", "...", WS_CHILD | WS_VISIBLE, 0, {8, 22, 156, 8}},
    {IDC_DXPROGRESS, "msctls_progress32", "", WS_CHILD | WS_VISIBLE | WS_BORDER | PBS_SMOOTH, 0, {7, 39, 160, 10}},
};

constexpr Dialog kDialogs[] = {
    {IDD_DXPROGRESS, DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_VISIBLE, 0, {0, 0, 174, 56},
     "ＭＳ Ｐゴシック", 9, "", kProgressControls},
};

}  // namespace

DVDSUITE_RESOURCES(.strings = kStrings, .dialogs = kDialogs);

// Resources of the common-control test program: a menu and an accelerator table.
#include "platform/gui/comctl/winmenu.h"
#include "platform/resources/resource_table.h"

namespace {
using namespace plat::res;

// Builds the constant menu and accelerator tables and hands them to the macro at the end; Ctrl+C
// and F2 send the same command ids, 201 and 203, as the Copy and Rename menu items.
constexpr MenuItem kEditItems[] = {
    {"&Copy\tCtrl+C", 201, 0},
    {"&Paste\tCtrl+V", 202, MF_GRAYED},
    {nullptr, 0, MF_SEPARATOR},
    {"&Rename", 203, 0},
};
constexpr MenuItem kBarItems[] = {
    {"&Edit", 0, MF_POPUP, kEditItems},
};
constexpr Menu kMenus[] = {{300, kBarItems}};

constexpr Accel kAccels[] = {
    {FVIRTKEY | FCONTROL, 'C', 201},
    {FVIRTKEY, VK_F2, 203},
    {FVIRTKEY | FSHIFT | FCONTROL, 'S', 204},
};
constexpr AcceleratorTable kAccelTables[] = {{310, kAccels}};
}  // namespace

DVDSUITE_RESOURCES(.menus = kMenus, .accelerators = kAccelTables);

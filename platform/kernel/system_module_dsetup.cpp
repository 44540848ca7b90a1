// DSETUP.dll: DirectSetup's entry points by the ordinals its callers use.
#include "platform/kernel/module_descriptor.h"
#include "platform/kernel/system_modules.h"

DVDSUITE_EXPORTS(DVDSUITE_EXPORT(5, DirectXSetupA),
                 DVDSUITE_EXPORT(10, DirectXSetupSetCallback),
                 DVDSUITE_EXPORT(11, DirectXSetupGetVersion));

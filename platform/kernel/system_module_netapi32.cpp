// NETAPI32.DLL: the local-group query, looked up by name.
#include "platform/kernel/module_descriptor.h"
#include "platform/kernel/system_modules.h"

DVDSUITE_EXPORTS(DVDSUITE_EXPORT(1, NetApiBufferFree),
                 DVDSUITE_EXPORT(2, NetUserGetLocalGroups));

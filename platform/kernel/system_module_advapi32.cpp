// ADVAPI32.dll: the security, user-name and shutdown calls, looked up by name.
#include "platform/kernel/module_descriptor.h"
#include "platform/kernel/system_modules.h"

DVDSUITE_EXPORTS(DVDSUITE_EXPORT(1, AllocateAndInitializeSid),
                 DVDSUITE_EXPORT(2, CheckTokenMembership),
                 DVDSUITE_EXPORT(3, FreeSid),
                 DVDSUITE_EXPORT(4, IsValidSid),
                 DVDSUITE_EXPORT(5, OpenProcessToken),
                 DVDSUITE_EXPORT(6, LookupPrivilegeValueA),
                 DVDSUITE_EXPORT(7, LookupPrivilegeValueW),
                 DVDSUITE_EXPORT(8, AdjustTokenPrivileges),
                 DVDSUITE_EXPORT(9, GetUserNameA),
                 DVDSUITE_EXPORT(10, GetUserNameW),
                 DVDSUITE_EXPORT(11, InitiateSystemShutdownA),
                 DVDSUITE_EXPORT(12, InitiateSystemShutdownW),
                 DVDSUITE_EXPORT(13, InitiateSystemShutdownExA),
                 DVDSUITE_EXPORT(14, InitiateSystemShutdownExW));

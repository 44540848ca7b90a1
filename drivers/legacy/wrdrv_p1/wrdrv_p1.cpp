// wrdrv_p1.drv: the IMS CDD2000 on the P1 command set, by export ordinal.
#include "drivers/core/sysutil.h"
#include "drivers/legacy/p1/p1set.h"
#include "platform/kernel/module_descriptor.h"

DVDSUITE_EXPORTS(DVDSUITE_EXPORT_AS(1, "WEP", drvutil::WEP),
                 LEGACY_EXPORTS(P1, LEGACY_COMMON_OPERATIONS, ReadEx));

// wrdrv_t1.drv: the T.YUDEN CD-WO EW-50 and SANYO CD-WO CRD-R24S on the T1 command set.
#include "drivers/core/sysutil.h"
#include "drivers/legacy/t1/t1set.h"
#include "platform/kernel/module_descriptor.h"

DVDSUITE_EXPORTS(DVDSUITE_EXPORT_AS(1, "WEP", drvutil::WEP),
                 LEGACY_EXPORTS(T1, LEGACY_COMMON_OPERATIONS, ReadEx));

// wrdrv_m1.drv: the MATSHITA CW-7501 on the M1 command set, by export ordinal.
#include "drivers/core/sysutil.h"
#include "drivers/legacy/m1/m1set.h"
#include "platform/kernel/module_descriptor.h"

DVDSUITE_EXPORTS(DVDSUITE_EXPORT_AS(1, "WEP", drvutil::WEP),
                 LEGACY_EXPORTS(M1, LEGACY_COMMON_OPERATIONS, ReadEx));

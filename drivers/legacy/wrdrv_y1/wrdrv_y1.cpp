// wrdrv_y1.drv: the YAMAHA CDR100 and CDR102 on the Y1 command set, by export ordinal.
#include "drivers/core/sysutil.h"
#include "drivers/legacy/y1/y1set.h"
#include "platform/kernel/module_descriptor.h"

DVDSUITE_EXPORTS(DVDSUITE_EXPORT_AS(1, "WEP", drvutil::WEP),
                 LEGACY_EXPORTS(Y1, LEGACY_COMMON_OPERATIONS, ReadEx, GetSessionInfo, DoDiagnostic,
                                GetBuffSize));

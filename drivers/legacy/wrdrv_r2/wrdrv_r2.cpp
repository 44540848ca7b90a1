// wrdrv_r2.drv: the RICOH RO-1420C on the Ricoh E-series set, by export ordinal.
#include "drivers/core/sysutil.h"
#include "drivers/legacy/r2/r2set.h"
#include "platform/kernel/module_descriptor.h"

DVDSUITE_EXPORTS(DVDSUITE_EXPORT_AS(1, "WEP", drvutil::WEP),
                 LEGACY_EXPORTS(R2, LEGACY_COMMON_OPERATIONS, ReadEx, Finalize, Flush));

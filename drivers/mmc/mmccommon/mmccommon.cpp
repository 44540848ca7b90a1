// mmccommon: the generic MMC drive driver, the recording library's catch-all for any MMC
// recorder that no model list names. Its operations by export ordinal (the rows are in
// exports.h).
#include "drivers/mmc/mmccommon/exports.h"
#include "platform/kernel/module_descriptor.h"

#define MMCCOMMON_EXPORT_ROW(ordinal, function) DVDSUITE_EXPORT(ordinal, function),
#define MMCCOMMON_EXPORT_ROW_AS(ordinal, name, function) DVDSUITE_EXPORT_AS(ordinal, name, function),
DVDSUITE_EXPORTS(MMCCOMMON_EXPORT_ROWS(MMCCOMMON_EXPORT_ROW, MMCCOMMON_EXPORT_ROW_AS));

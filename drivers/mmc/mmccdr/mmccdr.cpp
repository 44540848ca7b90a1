// mmccdr: the MMC drive driver for SCSI CD-R/RW writers and two early DVD recorders, its
// operations by export ordinal (the rows are in exports.h, the profile in profile.cpp).
#include "drivers/mmc/mmccdr/exports.h"
#include "platform/kernel/module_descriptor.h"

#define MMCCDR_EXPORT_ROW(ordinal, function) DVDSUITE_EXPORT(ordinal, function),
#define MMCCDR_EXPORT_ROW_AS(ordinal, name, function) DVDSUITE_EXPORT_AS(ordinal, name, function),
DVDSUITE_EXPORTS(MMCCDR_EXPORT_ROWS(MMCCDR_EXPORT_ROW, MMCCDR_EXPORT_ROW_AS));

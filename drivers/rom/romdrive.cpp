// romdrive.drv: the reading driver's operations by export ordinal. An ordinal missing from
// the table is an operation the recording library takes as not supported.
#include "drivers/core/sysutil.h"
#include "drivers/rom/romdrive.h"
#include "platform/kernel/module_descriptor.h"

// Binds each operation of the reading driver to the fixed ordinal under which a caller finds it.
// The numbers are the contract: they rise with gaps, so moving an operation to another ordinal
// makes a caller of the old number reach the wrong function or none. Ordinal 1 is the exception in
// form, exporting drvutil::WEP under the plain name WEP. The other entries take the drive context
// first and share its RomDriveState, which DrvInitRom at ordinal 2 has to set up before they run.
DVDSUITE_EXPORTS(
    DVDSUITE_EXPORT_AS(1, "WEP", drvutil::WEP),
    DVDSUITE_EXPORT(2, DrvInitRom),
    DVDSUITE_EXPORT(4, DrvReadyRom),
    DVDSUITE_EXPORT(14, DrvGetNumSessionRom),
    DVDSUITE_EXPORT(15, DrvGetNumTrackRom),
    DVDSUITE_EXPORT(19, DrvSetSpeedRom),
    DVDSUITE_EXPORT(22, DrvEjectRom),
    DVDSUITE_EXPORT(23, DrvCtlEjectButtonRom),
    DVDSUITE_EXPORT(24, DrvGetErrMsgStrRom),
    DVDSUITE_EXPORT(25, DrvGetFirstTrackNoRom),
    DVDSUITE_EXPORT(26, DrvReadCDDARom),
    DVDSUITE_EXPORT(27, DrvSeekRom),
    DVDSUITE_EXPORT(45, DrvReadExRom),
    DVDSUITE_EXPORT(47, DrvGetDriveInfo3Rom),
    DVDSUITE_EXPORT(48, DrvGetMediaInfo3Rom),
    DVDSUITE_EXPORT(49, DrvGetTrackInfo3Rom),
    DVDSUITE_EXPORT(55, DrvGetRealTrackLengthRom),
    DVDSUITE_EXPORT(65, DrvGetCDText),
    DVDSUITE_EXPORT(67, Drv_CHGGetPrevSlot),
    DVDSUITE_EXPORT(68, Drv_CHGMagazineReady),
    DVDSUITE_EXPORT(69, Drv_CHGSlotInOut),
    DVDSUITE_EXPORT(70, Drv_CHGSlotMove),
    DVDSUITE_EXPORT(76, Drv_GetCopyPermit),
    DVDSUITE_EXPORT(84, Drv_IsDDCD),
    DVDSUITE_EXPORT(91, Drv_Command),
    DVDSUITE_EXPORT(92, Drv_IsDVD),
    DVDSUITE_EXPORT(95, Drv_GetProfile),
    DVDSUITE_EXPORT(105, Drv_GetCSS),
    DVDSUITE_EXPORT(123, Drv_GetCapacity),
    DVDSUITE_EXPORT(159, DrvGetBCA),
    DVDSUITE_EXPORT(170, DrvSFFIsBD),
    DVDSUITE_EXPORT(176, DrvSFFSetSpeedMax),
    DVDSUITE_EXPORT(180, DrvSFFIsHDDVD));

// mmcdrive3: the MMC drive driver for current CD, DVD, HD DVD and BD recorders: its
// operations by export ordinal (profile.cpp holds its profile). An ordinal missing from the
// table is an operation this build does not offer; the recording library answers it itself.
#include "drivers/mmc/core/sff_driver.h"
#include "platform/kernel/module_descriptor.h"

DVDSUITE_EXPORTS(
    DVDSUITE_EXPORT(1, WEP),
    DVDSUITE_EXPORT(2, DrvSFFInit),
    DVDSUITE_EXPORT(4, DrvSFFReady),
    DVDSUITE_EXPORT(17, DrvSFFGetIOBlockSize),
    DVDSUITE_EXPORT(18, DrvSFFSetIOBlockSize),
    DVDSUITE_EXPORT(22, DrvSFFEject),
    DVDSUITE_EXPORT(24, DrvSFFGetErrMsgStr),
    DVDSUITE_EXPORT(51, DrvSFFLoad),
    DVDSUITE_EXPORT(54, DrvSFFDiagnostic),
    DVDSUITE_EXPORT(63, DrvSFFGetEraseProgress),
    DVDSUITE_EXPORT(75, DrvSFFUnderRunFree),
    DVDSUITE_EXPORT(79, DrvSFFIsBufferUnderRun),
    DVDSUITE_EXPORT(82, DrvSFFSetJustLinkCounter),
    DVDSUITE_EXPORT(85, DrvSFFGetCurrentSpeed),
    DVDSUITE_EXPORT(91, DrvSFFCommand),
    DVDSUITE_EXPORT(94, DrvSFFSetDVDPlusCpmpatible),
    DVDSUITE_EXPORT(98, DrvSFFSetAM_mode),
    DVDSUITE_EXPORT(99, DrvSFFGetAM_mode),
    DVDSUITE_EXPORT(102, DrvSFFSetVariRec),
    DVDSUITE_EXPORT(103, DrvSFFGetVariRec),
    DVDSUITE_EXPORT(106, DrvSFFSetVerify),
    DVDSUITE_EXPORT(107, DrvSFFGetVerify),
    DVDSUITE_EXPORT(109, DrvSetLoopCallback),
    DVDSUITE_EXPORT(127, DrvSFFAdvAudioMASTERSpeed),
    DVDSUITE_EXPORT(128, DrvSFFSetHDBurn),
    DVDSUITE_EXPORT(129, DrvSFFGetHDBurn),
    DVDSUITE_EXPORT(134, DrvSFFSetQuickStart),
    DVDSUITE_EXPORT(135, DrvSFFHDBurnSpeed),
    DVDSUITE_EXPORT(142, DrvSFFSetAddressFP),
    DVDSUITE_EXPORT_AS(144, "DrvSFFWriteNewTrackFP", DrvSFFNothingFP),
    DVDSUITE_EXPORT_AS(147, "DrvSFFEndSessionFP", DrvSFFNothingFP),
    DVDSUITE_EXPORT(152, DrvSFFGetDVDVariRecLimitPerf),
    DVDSUITE_EXPORT(155, DrvSFFSetDLSep));

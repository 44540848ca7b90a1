// mmccdr: the MMC drive driver for SCSI CD-R/RW writers and two early DVD recorders, its
// operations by export ordinal (the profile is in profile.cpp). Operations whose steps are
// those of the shared core are exported under this build's names; an ordinal missing from
// the table is an operation this build does not offer.
#include "drivers/mmc/core/sff_dvdwrite.h"
#include "drivers/mmc/mmccdr/mmccdr.h"
#include "platform/kernel/module_descriptor.h"

DVDSUITE_EXPORTS(
    DVDSUITE_EXPORT(1, WEP),
    DVDSUITE_EXPORT(2, DrvMMCInit),
    DVDSUITE_EXPORT_AS(3, "DrvMMCGetDriveInfo", DrvSFFGetDriveInfo),
    DVDSUITE_EXPORT_AS(4, "DrvMMCReady", DrvSFFReady),
    DVDSUITE_EXPORT(17, DrvMMCGetIOBlockSize),
    DVDSUITE_EXPORT(18, DrvMMCSetIOBlockSize),
    DVDSUITE_EXPORT(19, DrvMMCSetSpeed),
    DVDSUITE_EXPORT(24, DrvMMCGetErrMsgStr),
    DVDSUITE_EXPORT_AS(37, "DrvMMCGetDriveSupportSpeed", DrvSFFGetDriveSupportSpeed),
    DVDSUITE_EXPORT(47, DrvMMCGetDriveInfo3),
    DVDSUITE_EXPORT(53, DrvMMCMediaAdaptability),
    DVDSUITE_EXPORT_AS(63, "DrvMMCGetEraseProgress", DrvSFFGetEraseProgress),
    DVDSUITE_EXPORT(67, DrvMMC_CHGGetPrevSlot),
    DVDSUITE_EXPORT(68, DrvMMC_CHGMagazineReady),
    DVDSUITE_EXPORT(69, DrvMMC_CHGSlotInOut),
    DVDSUITE_EXPORT(70, DrvMMC_CHGSlotMove),
    DVDSUITE_EXPORT(71, DrvMMCPlay),
    DVDSUITE_EXPORT(72, DrvMMCStop),
    DVDSUITE_EXPORT(73, DrvMMCPauseResume),
    DVDSUITE_EXPORT(74, DrvMMCCurrentPos),
    DVDSUITE_EXPORT_AS(75, "DrvMMCUnderRunFree", DrvSFFUnderRunFree),
    DVDSUITE_EXPORT(78, DrvMMCJustLinkCounter),
    DVDSUITE_EXPORT(79, DrvMMCIsBufferUnderRun),
    DVDSUITE_EXPORT(80, DrvMMCSetCDSpeedOPC),
    DVDSUITE_EXPORT_AS(82, "DrvMMCSetJustLinkCounter", DrvSFFSetJustLinkCounter),
    DVDSUITE_EXPORT(88, DrvMMCGetBUEFImage),
    DVDSUITE_EXPORT_AS(91, "DrvMMCCommand", DrvSFFCommand),
    DVDSUITE_EXPORT_AS(94, "DrvMMCSetDVDPlusCpmpatible", DrvSFFSetDVDPlusCpmpatible),
    DVDSUITE_EXPORT_AS(98, "DrvMMCSetAM_mode", DrvSFFSetAM_mode),
    DVDSUITE_EXPORT_AS(99, "DrvMMCGetAM_mode", DrvSFFGetAM_mode),
    DVDSUITE_EXPORT_AS(102, "DrvMMCSetVariRec", DrvSFFSetVariRec),
    DVDSUITE_EXPORT_AS(103, "DrvMMCGetVariRec", DrvSFFGetVariRec),
    DVDSUITE_EXPORT_AS(109, "DrvMMCSetLoopCallback", DrvSetLoopCallback),
    DVDSUITE_EXPORT_AS(116, "DrvMMCGetDVDPerfNum", DrvSFFGetDVDPerfNum),
    DVDSUITE_EXPORT_AS(117, "DrvMMCGetDVDPerf", DrvSFFGetDVDPerf),
    DVDSUITE_EXPORT_AS(118, "DrvMMCSetDVDPerf", DrvSFFSetDVDPerf),
    DVDSUITE_EXPORT_AS(119, "DrvMMCGetDVDPlusPerfNum", DrvSFFGetDVDPlusPerfNum),
    DVDSUITE_EXPORT_AS(120, "DrvMMCGetDVDPlusPerf", DrvSFFGetDVDPlusPerf),
    DVDSUITE_EXPORT_AS(121, "DrvMMCSetDVDPlusPerf", DrvSFFSetDVDPlusPerf),
    DVDSUITE_EXPORT(122, DrvMMCMediaAdaptabilityDVD),
    DVDSUITE_EXPORT(124, DrvMMCSetDVDCurPerf),
    DVDSUITE_EXPORT(125, DrvMMCGetDVDCurPerf),
    DVDSUITE_EXPORT(127, DrvMMCAdvAudioMASTERSpeed),
    DVDSUITE_EXPORT(153, DrvMMCGetCapability),
    DVDSUITE_EXPORT_AS(159, "DrvMMCGetBCA", DrvSFFGetBCA));

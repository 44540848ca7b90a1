// mmccommon's operations by export ordinal as a list of X(ordinal, function) and
// XAS(ordinal, name, function) rows, for the plug-in's export table and for tests that call
// each operation through its ordinal: this build's own where it asks the drive instead of a
// model table (namespace mmccommon), the core's elsewhere.
#pragma once

#include "drivers/mmc/core/sff_cdwrite.h"
#include "drivers/mmc/core/sff_ddcd.h"
#include "drivers/mmc/core/sff_dvdram.h"
#include "drivers/mmc/core/sff_dvdwrite.h"
#include "drivers/mmc/core/sff_hddvd.h"
#include "drivers/mmc/core/sff_packet.h"
#include "drivers/mmc/core/sff_reading.h"
#include "drivers/mmc/core/sff_recover.h"
#include "drivers/mmc/mmccommon/generic.h"
#include "drivers/mmc/mmccommon/writing.h"

#define MMCCOMMON_EXPORT_ROWS(X, XAS) \
    X(1, WEP) \
    XAS(2, "DrvSFFInit", mmccommon::DrvSFFInit) \
    XAS(3, "DrvSFFGetDriveInfo", mmccommon::DrvSFFGetDriveInfo) \
    X(4, DrvSFFReady) \
    XAS(5, "DrvSFFStartSession", mmccommon::DrvSFFStartSession) \
    XAS(6, "DrvSFFWriteNewTrack", mmccommon::DrvSFFWriteNewTrack) \
    XAS(7, "DrvSFFWriteContinue", mmccommon::DrvSFFWriteContinue) \
    XAS(8, "DrvSFFEndTrack", mmccommon::DrvSFFEndTrack) \
    XAS(9, "DrvSFFEndSession", mmccommon::DrvSFFEndSession) \
    X(10, DrvSFFGetAllArea) \
    XAS(11, "DrvSFFGetFreeArea", mmccommon::DrvSFFGetFreeArea) \
    XAS(12, "DrvSFFGetMediaInfo", mmccommon::DrvSFFGetMediaInfo) \
    XAS(13, "DrvSFFGetTrackInfo", mmccommon::DrvSFFGetTrackInfo) \
    XAS(14, "DrvSFFGetNumSession", mmccommon::DrvSFFGetNumSession) \
    X(15, DrvSFFGetNumTrack) \
    X(17, DrvSFFGetIOBlockSize) \
    X(18, DrvSFFSetIOBlockSize) \
    XAS(19, "DrvSFFSetSpeed", mmccommon::DrvSFFSetSpeed) \
    XAS(20, "DrvSFFGetFirstWriteAddress", mmccommon::DrvSFFGetFirstWriteAddress) \
    XAS(21, "DrvSFFRecover", mmccommon::DrvSFFRecover) \
    X(22, DrvSFFEject) \
    XAS(23, "DrvSFFCtlEjectButton", mmccommon::DrvSFFCtlEjectButton) \
    XAS(24, "DrvSFFGetErrMsgStr", mmccommon::DrvSFFGetErrMsgStr) \
    X(25, DrvSFFGetFirstTrackNo) \
    XAS(26, "DrvSFFReadCDDA", mmccommon::DrvSFFReadCDDA) \
    XAS(30, "DrvSFFGetTrackInfo2", mmccommon::DrvSFFGetTrackInfo3) \
    XAS(32, "DrvSFFGetMediaInfo2", mmccommon::DrvSFFGetMediaInfo2) \
    XAS(34, "DrvSFFVerify", mmccommon::DrvSFFVerify) \
    XAS(37, "DrvSFFGetDriveSupportSpeed", mmccommon::DrvSFFGetDriveSupportSpeed) \
    XAS(38, "DrvSFFStartSessionDO", mmccommon::DrvSFFStartSessionDO) \
    XAS(39, "DrvSFFWriteNewTrackDO", mmccommon::DrvSFFWriteNewTrackDO) \
    XAS(40, "DrvSFFWriteContinueDO", mmccommon::DrvSFFWriteContinueDO) \
    XAS(41, "DrvSFFEndTrackDO", mmccommon::DrvSFFEndTrackDO) \
    XAS(42, "DrvSFFEndSessionDO", mmccommon::DrvSFFEndSessionDO) \
    X(43, DrvSFFGetFreeAreaMultiSes) \
    XAS(45, "DrvSFFReadEx", mmccommon::DrvSFFReadEx) \
    XAS(46, "DrvSFFBlank", mmccommon::DrvSFFBlank) \
    XAS(47, "DrvSFFGetDriveInfo3", mmccommon::DrvSFFGetDriveInfo3) \
    XAS(48, "DrvSFFGetMediaInfo3", mmccommon::DrvSFFGetMediaInfo3) \
    XAS(49, "DrvSFFGetTrackInfo3", mmccommon::DrvSFFGetTrackInfo3) \
    X(51, DrvSFFLoad) \
    XAS(53, "DrvSFFMediaAdaptability", mmccommon::DrvSFFMediaAdaptability) \
    X(54, DrvSFFDiagnostic) \
    XAS(55, "DrvSFFGetRealTrackLength", mmccommon::DrvSFFGetRealTrackLength) \
    X(63, DrvSFFGetEraseProgress) \
    XAS(64, "DrvSFFIsPacket", mmccommon::DrvSFFIsPacket) \
    XAS(65, "DrvSFFGetCDText", mmccommon::DrvSFFGetCDText) \
    X(66, DrvSFFIsRW) \
    X(75, DrvSFFUnderRunFree) \
    XAS(76, "DrvSFFGetCopyPermit", mmccommon::DrvSFFGetCopyPermit) \
    X(77, DrvSFFGetATIP) \
    X(81, DrvSFFInquiry) \
    X(84, DrvSFFIsDDCD) \
    XAS(88, "DrvSFFGetBUEFImage", mmccommon::DrvSFFGetBUEFImage) \
    XAS(89, "DrvSFFMediaTypeAdaptability", mmccommon::DrvSFFMediaTypeAdaptability) \
    X(91, DrvSFFCommand) \
    X(92, DrvSFFIsDVD) \
    X(94, DrvSFFSetDVDPlusCpmpatible) \
    X(95, DrvSFFGetProfile) \
    X(97, DrvSFFForceWriteDVDPlus) \
    X(100, DrvSFFFlushTao) \
    X(101, DrvSFFIsTao) \
    XAS(104, "DrvSFFGetFixWriteLen", mmccommon::DrvSFFGetFixWriteLen) \
    X(105, DrvSFFGetCSS) \
    X(106, DrvSFFSetVerify) \
    X(107, DrvSFFGetVerify) \
    X(108, DrvSFFIsDVDRamHardProtect) \
    X(109, DrvSetLoopCallback) \
    X(112, DrvSFFDVDRamCheckOpen) \
    X(113, DrvSFFDVDRamCheck) \
    X(114, DrvSFFDVDRamCheckClose) \
    X(115, DrvSFFIsDVDRamSoftProtect) \
    XAS(116, "DrvSFFGetDVDPerfNum", mmccommon::DrvSFFGetDVDPerfNum) \
    XAS(117, "DrvSFFGetDVDPerf", mmccommon::DrvSFFGetDVDPerf) \
    XAS(118, "DrvSFFSetDVDPerf", mmccommon::DrvSFFSetDVDPerf) \
    XAS(119, "DrvSFFGetDVDPlusPerfNum", mmccommon::DrvSFFGetDVDPerfNum) \
    XAS(120, "DrvSFFGetDVDPlusPerf", mmccommon::DrvSFFGetDVDPerf) \
    X(121, DrvSFFSetDVDPlusPerf) \
    XAS(122, "DrvSFFMediaAdaptabilityDVD", mmccommon::DrvSFFMediaAdaptabilityAny) \
    X(123, DrvSFFGetCapacity) \
    X(124, DrvSFFSetDVDCurPerf) \
    X(125, DrvSFFGetDVDCurPerf) \
    X(128, DrvSFFSetHDBurn) \
    X(129, DrvSFFGetHDBurn) \
    X(130, DrvSFFDVDRamCheckEx) \
    XAS(131, "DrvSFFIsPacketDVD", mmccommon::DrvSFFIsPacketDVD) \
    XAS(132, "DrvSFFSetGenOption", mmccommon::DrvSFFSetGenOption) \
    XAS(133, "DrvSFFGetGenOption", mmccommon::DrvSFFGetGenOption) \
    X(134, DrvSFFSetQuickStart) \
    X(135, DrvSFFHDBurnSpeed) \
    X(136, DrvSFFGetFreeAreaDVDmR) \
    XAS(141, "DrvSFFReadDVDManufacture", mmccommon::DrvSFFReadDVDManufacture) \
    X(142, DrvSFFSetAddressFP) \
    X(143, DrvSFFStartSessionFP) \
    XAS(144, "DrvSFFWriteNewTrackFP", mmccommon::DrvSFFNothingFP) \
    X(145, DrvSFFWriteContinueFP) \
    XAS(146, "DrvSFFEndTrackFP", mmccommon::DrvSFFEndTrackFP) \
    XAS(147, "DrvSFFEndSessionFP", mmccommon::DrvSFFNothingFP) \
    XAS(148, "DrvSFFFormatFP", mmccommon::DrvSFFFormatFP) \
    X(149, DrvSFFGetInfoFP) \
    XAS(151, "DrvSFFGetDefOption", mmccommon::DrvSFFGetDefOption) \
    X(154, DrvSFFGetDLSep) \
    X(155, DrvSFFSetDLSep) \
    X(159, DrvSFFGetBCA) \
    X(160, DrvSFFGetTrackFormat4) \
    X(170, DrvSFFIsBD) \
    XAS(171, "DrvSFFIsPacketBD", mmccommon::DrvSFFIsPacketBD) \
    XAS(172, "DrvSFFGetBDPerfNum", mmccommon::DrvSFFGetDVDPerfNum) \
    XAS(173, "DrvSFFGetBDPerf", mmccommon::DrvSFFGetDVDPerf) \
    XAS(174, "DrvSFFSetBDPerf", mmccommon::DrvSFFSetBDPerf) \
    XAS(175, "DrvSFFMediaAdaptabilityBD", mmccommon::DrvSFFMediaAdaptabilityAny) \
    X(180, DrvSFFIsHDDVD) \
    XAS(181, "DrvSFFGetHDDVDPerfNum", mmccommon::DrvSFFGetDVDPerfNum) \
    XAS(182, "DrvSFFGetHDDVDPerf", mmccommon::DrvSFFGetDVDPerf) \
    XAS(183, "DrvSFFSetHDDVDPerf", mmccommon::DrvSFFSetDVDPerf) \
    XAS(184, "DrvSFFMediaAdaptabilityHDDVD", mmccommon::DrvSFFMediaAdaptabilityAny) \
    XAS(192, "DrvSFFGetAACS", mmccommon::DrvSFFGetAACS)

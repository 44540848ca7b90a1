// mmccdr's operations by export ordinal as a list of X(ordinal, function) and
// XAS(ordinal, name, function) rows, for the plug-in's export table and for tests that call
// each operation through its ordinal. Operations whose steps are those of the shared core are
// exported under this build's names; an ordinal missing from the list is an operation this
// build does not offer.
#pragma once

#include "drivers/mmc/core/sff_cdwrite.h"
#include "drivers/mmc/core/sff_dvdwrite.h"
#include "drivers/mmc/core/sff_packet.h"
#include "drivers/mmc/core/sff_reading.h"
#include "drivers/mmc/core/sff_recover.h"
#include "drivers/mmc/core/sff_vendor.h"
#include "drivers/mmc/mmccdr/mmccdr.h"

#define MMCCDR_EXPORT_ROWS(X, XAS) \
    X(1, WEP) \
    X(2, DrvMMCInit) \
    XAS(3, "DrvMMCGetDriveInfo", DrvSFFGetDriveInfo) \
    XAS(4, "DrvMMCReady", DrvSFFReady) \
    X(5, DrvMMCStartSession) \
    X(6, DrvMMCWriteNewTrack) \
    X(7, DrvMMCWriteContinue) \
    X(8, DrvMMCEndTrack) \
    X(9, DrvMMCEndSession) \
    X(10, DrvMMCGetAllArea) \
    X(11, DrvMMCGetFreeArea) \
    X(12, DrvMMCGetMediaInfo) \
    X(13, DrvMMCGetTrackInfo) \
    X(14, DrvMMCGetNumSession) \
    X(15, DrvMMCGetNumTrack) \
    X(17, DrvMMCGetIOBlockSize) \
    X(18, DrvMMCSetIOBlockSize) \
    X(19, DrvMMCSetSpeed) \
    X(20, DrvMMCGetFirstWriteAddress) \
    X(21, DrvMMCRecover) \
    X(22, DrvMMCEject) \
    X(23, DrvMMCCtlEjectButton) \
    X(24, DrvMMCGetErrMsgStr) \
    X(25, DrvMMCGetFirstTrackNo) \
    X(26, DrvMMCReadCDDA) \
    X(30, DrvMMCGetTrackInfo2) \
    X(32, DrvMMCGetMediaInfo2) \
    X(34, DrvMMCVerify) \
    XAS(37, "DrvMMCGetDriveSupportSpeed", DrvSFFGetDriveSupportSpeed) \
    X(38, DrvMMCStartSessionDO) \
    X(39, DrvMMCWriteNewTrackDO) \
    X(40, DrvMMCWriteContinueDO) \
    X(41, DrvMMCEndTrackDO) \
    X(42, DrvMMCEndSessionDO) \
    X(43, DrvMMCGetFreeAreaMultiSes) \
    X(45, DrvMMCReadEx) \
    X(46, DrvMMCBlank) \
    X(47, DrvMMCGetDriveInfo3) \
    X(48, DrvMMCGetMediaInfo3) \
    X(49, DrvMMCGetTrackInfo3) \
    X(51, DrvMMCLoad) \
    X(53, DrvMMCMediaAdaptability) \
    X(54, DrvMMCDiagnostic) \
    X(55, DrvMMCGetRealTrackLength) \
    X(56, DrvMMCMediaCheck) \
    X(57, DrvMMCMediaRepair) \
    XAS(63, "DrvMMCGetEraseProgress", DrvSFFGetEraseProgress) \
    X(64, DrvMMCIsPacket) \
    X(65, DrvMMCGetCDText) \
    X(66, DrvMMCIsRW) \
    X(67, DrvMMC_CHGGetPrevSlot) \
    X(68, DrvMMC_CHGMagazineReady) \
    X(69, DrvMMC_CHGSlotInOut) \
    X(70, DrvMMC_CHGSlotMove) \
    X(71, DrvMMCPlay) \
    X(72, DrvMMCStop) \
    X(73, DrvMMCPauseResume) \
    X(74, DrvMMCCurrentPos) \
    XAS(75, "DrvMMCUnderRunFree", DrvSFFUnderRunFree) \
    X(76, DrvMMCGetCopyPermit) \
    X(77, DrvMMCGetATIP) \
    X(78, DrvMMCJustLinkCounter) \
    X(79, DrvMMCIsBufferUnderRun) \
    X(80, DrvMMCSetCDSpeedOPC) \
    XAS(82, "DrvMMCSetJustLinkCounter", DrvSFFSetJustLinkCounter) \
    X(88, DrvMMCGetBUEFImage) \
    X(90, DrvMMCOpenTrayBeforeVerify) \
    XAS(91, "DrvMMCCommand", DrvSFFCommand) \
    X(92, DrvMMCIsDVD) \
    XAS(94, "DrvMMCSetDVDPlusCpmpatible", DrvSFFSetDVDPlusCpmpatible) \
    X(95, DrvMMCGetProfile) \
    XAS(98, "DrvMMCSetAM_mode", DrvSFFSetAM_mode) \
    XAS(99, "DrvMMCGetAM_mode", DrvSFFGetAM_mode) \
    X(100, DrvMMCFlushTao) \
    X(101, DrvMMCIsTao) \
    XAS(102, "DrvMMCSetVariRec", DrvSFFSetVariRec) \
    XAS(103, "DrvMMCGetVariRec", DrvSFFGetVariRec) \
    XAS(109, "DrvMMCSetLoopCallback", DrvSetLoopCallback) \
    X(110, DrvMMCGetTatooArea) \
    X(111, DrvMMCWriteTatoo) \
    XAS(116, "DrvMMCGetDVDPerfNum", DrvSFFGetDVDPerfNum) \
    XAS(117, "DrvMMCGetDVDPerf", DrvSFFGetDVDPerf) \
    XAS(118, "DrvMMCSetDVDPerf", DrvSFFSetDVDPerf) \
    XAS(119, "DrvMMCGetDVDPlusPerfNum", DrvSFFGetDVDPlusPerfNum) \
    XAS(120, "DrvMMCGetDVDPlusPerf", DrvSFFGetDVDPlusPerf) \
    XAS(121, "DrvMMCSetDVDPlusPerf", DrvSFFSetDVDPlusPerf) \
    X(122, DrvMMCMediaAdaptabilityDVD) \
    X(123, DrvMMCGetCapacity) \
    X(124, DrvMMCSetDVDCurPerf) \
    X(125, DrvMMCGetDVDCurPerf) \
    X(126, DrvMMCWriteTatooWait) \
    X(127, DrvMMCAdvAudioMASTERSpeed) \
    X(131, DrvMMCIsPacketDVD) \
    X(136, DrvMMCGetFreeAreaDVDmR) \
    X(141, DrvMMCReadDVDManufacture) \
    X(153, DrvMMCGetCapability) \
    XAS(159, "DrvMMCGetBCA", DrvSFFGetBCA)

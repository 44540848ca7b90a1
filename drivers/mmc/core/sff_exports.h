// The export table of the MMC drive builds (mmcdrive1, mmcdrive2, mmcdrive3, bddrive): one
// ordinal list, the full build's, from which each build makes its own by the ordinals it does
// not offer and the rows it adds. An ordinal missing from a build's table is an operation that
// build does not offer; the recording library answers it itself.
//
// In one source file of the build:
//
//   #include "drivers/mmc/core/sff_exports.h"
//   SFF_DRIVE_EXPORTS(sff::LeftOut(170), sff::Added(DVDSUITE_EXPORT(190, DrvSFFSetIncRec)));
//
// The table is made at compile time, in ordinal order; a left-out ordinal the list does not
// hold, or an added one it already holds, stops the build.
#pragma once

#include <array>
#include <cstddef>

#include "drivers/mmc/core/sff_bdwrite.h"
#include "drivers/mmc/core/sff_cdwrite.h"
#include "drivers/mmc/core/sff_ddcd.h"
#include "drivers/mmc/core/sff_driver.h"
#include "drivers/mmc/core/sff_dvdram.h"
#include "drivers/mmc/core/sff_dvdwrite.h"
#include "drivers/mmc/core/sff_hddvd.h"
#include "drivers/mmc/core/sff_packet.h"
#include "drivers/mmc/core/sff_reading.h"
#include "drivers/mmc/core/sff_recover.h"
#include "drivers/mmc/core/sff_vendor.h"
#include "platform/kernel/module_descriptor.h"

// The full build's operations by ordinal as a list of X(ordinal, function) and
// XAS(ordinal, name, function) rows, for the export table below and for tests that call each
// operation through its ordinal.
#define SFF_FULL_EXPORT_ROWS(X, XAS) \
    X(1, WEP) \
    X(2, DrvSFFInit) \
    X(3, DrvSFFGetDriveInfo) \
    X(4, DrvSFFReady) \
    X(5, DrvSFFStartSession) \
    X(6, DrvSFFWriteNewTrack) \
    X(7, DrvSFFWriteContinue) \
    X(8, DrvSFFEndTrack) \
    X(9, DrvSFFEndSession) \
    X(10, DrvSFFGetAllArea) \
    X(11, DrvSFFGetFreeArea) \
    X(12, DrvSFFGetMediaInfo) \
    X(13, DrvSFFGetTrackInfo) \
    X(14, DrvSFFGetNumSession) \
    X(15, DrvSFFGetNumTrack) \
    X(17, DrvSFFGetIOBlockSize) \
    X(18, DrvSFFSetIOBlockSize) \
    X(19, DrvSFFSetSpeed) \
    X(20, DrvSFFGetFirstWriteAddress) \
    X(21, DrvSFFRecover) \
    X(22, DrvSFFEject) \
    X(23, DrvSFFCtlEjectButton) \
    X(24, DrvSFFGetErrMsgStr) \
    X(25, DrvSFFGetFirstTrackNo) \
    X(26, DrvSFFReadCDDA) \
    X(30, DrvSFFGetTrackInfo2) \
    X(32, DrvSFFGetMediaInfo2) \
    X(34, DrvSFFVerify) \
    X(37, DrvSFFGetDriveSupportSpeed) \
    X(38, DrvSFFStartSessionDO) \
    X(39, DrvSFFWriteNewTrackDO) \
    X(40, DrvSFFWriteContinueDO) \
    X(41, DrvSFFEndTrackDO) \
    X(42, DrvSFFEndSessionDO) \
    X(43, DrvSFFGetFreeAreaMultiSes) \
    X(45, DrvSFFReadEx) \
    X(46, DrvSFFBlank) \
    X(47, DrvSFFGetDriveInfo3) \
    X(48, DrvSFFGetMediaInfo3) \
    X(49, DrvSFFGetTrackInfo3) \
    X(51, DrvSFFLoad) \
    X(53, DrvSFFMediaAdaptability) \
    X(54, DrvSFFDiagnostic) \
    X(55, DrvSFFGetRealTrackLength) \
    X(56, DrvSFFMediaCheck) \
    X(57, DrvSFFMediaRepair) \
    X(63, DrvSFFGetEraseProgress) \
    X(64, DrvSFFIsPacket) \
    X(65, DrvSFFGetCDText) \
    X(66, DrvSFFIsRW) \
    X(75, DrvSFFUnderRunFree) \
    X(76, DrvSFFGetCopyPermit) \
    X(77, DrvSFFGetATIP) \
    X(78, DrvSFFJustLinkCounter) \
    X(79, DrvSFFIsBufferUnderRun) \
    X(80, DrvSFFSetCDSpeedOPC) \
    X(81, DrvSFFInquiry) \
    X(82, DrvSFFSetJustLinkCounter) \
    X(83, DrvSFFGetBatteryInfo) \
    X(84, DrvSFFIsDDCD) \
    X(85, DrvSFFGetCurrentSpeed) \
    X(86, DrvSFFGetPerformanceReport) \
    X(87, DrvSFFCheckMediaSpeed) \
    X(88, DrvSFFGetBUEFImage) \
    X(89, DrvSFFMediaTypeAdaptability) \
    X(90, DrvSFFOpenTrayBeforeVerify) \
    X(91, DrvSFFCommand) \
    X(92, DrvSFFIsDVD) \
    X(94, DrvSFFSetDVDPlusCpmpatible) \
    X(95, DrvSFFGetProfile) \
    X(97, DrvSFFForceWriteDVDPlus) \
    X(98, DrvSFFSetAM_mode) \
    X(99, DrvSFFGetAM_mode) \
    X(100, DrvSFFFlushTao) \
    X(101, DrvSFFIsTao) \
    X(102, DrvSFFSetVariRec) \
    X(103, DrvSFFGetVariRec) \
    X(104, DrvSFFGetFixWriteLen) \
    X(105, DrvSFFGetCSS) \
    X(106, DrvSFFSetVerify) \
    X(107, DrvSFFGetVerify) \
    X(108, DrvSFFIsDVDRamHardProtect) \
    X(109, DrvSetLoopCallback) \
    X(110, DrvSFFGetTatooArea) \
    X(111, DrvSFFWriteTatoo) \
    X(112, DrvSFFDVDRamCheckOpen) \
    X(113, DrvSFFDVDRamCheck) \
    X(114, DrvSFFDVDRamCheckClose) \
    X(115, DrvSFFIsDVDRamSoftProtect) \
    X(116, DrvSFFGetDVDPerfNum) \
    X(117, DrvSFFGetDVDPerf) \
    X(118, DrvSFFSetDVDPerf) \
    X(119, DrvSFFGetDVDPlusPerfNum) \
    X(120, DrvSFFGetDVDPlusPerf) \
    X(121, DrvSFFSetDVDPlusPerf) \
    X(122, DrvSFFMediaAdaptabilityDVD) \
    X(123, DrvSFFGetCapacity) \
    X(124, DrvSFFSetDVDCurPerf) \
    X(125, DrvSFFGetDVDCurPerf) \
    X(126, DrvSFFWriteTatooWait) \
    X(127, DrvSFFAdvAudioMASTERSpeed) \
    X(128, DrvSFFSetHDBurn) \
    X(129, DrvSFFGetHDBurn) \
    X(130, DrvSFFDVDRamCheckEx) \
    X(131, DrvSFFIsPacketDVD) \
    X(134, DrvSFFSetQuickStart) \
    X(135, DrvSFFHDBurnSpeed) \
    X(136, DrvSFFGetFreeAreaDVDmR) \
    X(137, DrvSFFReserveTrack) \
    X(138, DrvSFFRsvWriteStart) \
    X(139, DrvSFFRsvWrite) \
    X(140, DrvSFFRsvWriteEnd) \
    X(141, DrvSFFReadDVDManufacture) \
    X(142, DrvSFFSetAddressFP) \
    X(143, DrvSFFStartSessionFP) \
    XAS(144, "DrvSFFWriteNewTrackFP", DrvSFFNothingFP) \
    X(145, DrvSFFWriteContinueFP) \
    X(146, DrvSFFEndTrackFP) \
    XAS(147, "DrvSFFEndSessionFP", DrvSFFNothingFP) \
    X(148, DrvSFFFormatFP) \
    X(149, DrvSFFGetInfoFP) \
    X(150, DrvSFFGetDVDDefaultPerf) \
    X(152, DrvSFFGetDVDVariRecLimitPerf) \
    X(153, DrvSFFGetCapability) \
    X(154, DrvSFFGetDLSep) \
    X(155, DrvSFFSetDLSep) \
    X(156, DrvSFFGetAutoStorategy) \
    X(157, DrvSFFSetAutoStorategy) \
    X(158, DrvSFFIsSupportCdrwUS) \
    X(159, DrvSFFGetBCA) \
    X(160, DrvSFFGetTrackFormat4) \
    X(170, DrvSFFIsBD) \
    X(180, DrvSFFIsHDDVD) \
    X(181, DrvSFFGetHDDVDPerfNum) \
    X(182, DrvSFFGetHDDVDPerf) \
    XAS(183, "DrvSFFSetHDDVDPerf", DrvSFFSetDVDPerf) \
    X(184, DrvSFFMediaAdaptabilityHDDVD) \
    X(192, DrvSFFGetAACS)

namespace sff {

#define SFF_EXPORT_ROW(ordinal, function) DVDSUITE_EXPORT(ordinal, function),
#define SFF_EXPORT_ROW_AS(ordinal, name, function) DVDSUITE_EXPORT_AS(ordinal, name, function),
// The full build's operations by ordinal (evaluated only while a build's table is made, so a
// build carries only the rows it keeps).
consteval auto FullExports() { return std::array{SFF_FULL_EXPORT_ROWS(SFF_EXPORT_ROW, SFF_EXPORT_ROW_AS)}; }
#undef SFF_EXPORT_ROW
#undef SFF_EXPORT_ROW_AS
inline constexpr size_t kFullExportCount = std::tuple_size_v<decltype(FullExports())>;

template <typename... Ordinal>
consteval std::array<WORD, sizeof...(Ordinal)> LeftOut(Ordinal... ordinals) {
    return {static_cast<WORD>(ordinals)...};
}
template <typename... Row>
consteval std::array<plat::ModuleExport, sizeof...(Row)> Added(Row... rows) {
    return {rows...};
}

// The full list without the rows of `leftOut`, with `added` merged in, in ordinal order.
template <size_t L, size_t A>
consteval std::array<plat::ModuleExport, kFullExportCount - L + A> BuildExports(const std::array<WORD, L>& leftOut,
                                                                               const std::array<plat::ModuleExport, A>& added) {
    constexpr auto full = FullExports();
    std::array<plat::ModuleExport, kFullExportCount - L + A> out{};
    size_t n = 0;
    for (WORD ordinal : leftOut) {
        bool listed = false;
        for (const plat::ModuleExport& row : full) listed = listed || row.ordinal == ordinal;
        if (!listed) throw "a left-out ordinal is not in the list";
    }
    for (const plat::ModuleExport& row : full) {
        bool kept = true;
        for (WORD ordinal : leftOut) kept = kept && row.ordinal != ordinal;
        if (kept) out[n++] = row;
    }
    for (const plat::ModuleExport& row : added) {
        // Insertion in ordinal order.
        size_t at = n;
        while (at > 0 && out[at - 1].ordinal > row.ordinal) {
            out[at] = out[at - 1];
            --at;
        }
        if (row.ordinal == 0) throw "an added row has no ordinal";
        if (at > 0 && out[at - 1].ordinal == row.ordinal) throw "an added ordinal is already in the list";
        out[at] = row;
        ++n;
    }
    return out;
}

}  // namespace sff

// Defines the module's export table (module_descriptor.h) as the full list less `leftOut`
// plus `added`.
#define SFF_DRIVE_EXPORTS(leftOut, added)                                                               \
    static constexpr auto dvdsuite_module_export_rows = ::sff::BuildExports(leftOut, added);            \
    extern "C" const ::plat::ModuleExportTable dvdsuite_module_exports = {dvdsuite_module_export_rows.data(), \
                                                                           dvdsuite_module_export_rows.size()}

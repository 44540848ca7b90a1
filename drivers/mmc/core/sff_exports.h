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

namespace sff {

// The full build's operations by ordinal (evaluated only while a build's table is made, so a
// build carries only the rows it keeps).
consteval auto FullExports() {
    return std::array{
        DVDSUITE_EXPORT(1, WEP),
        DVDSUITE_EXPORT(2, DrvSFFInit),
        DVDSUITE_EXPORT(3, DrvSFFGetDriveInfo),
        DVDSUITE_EXPORT(4, DrvSFFReady),
        DVDSUITE_EXPORT(5, DrvSFFStartSession),
        DVDSUITE_EXPORT(6, DrvSFFWriteNewTrack),
        DVDSUITE_EXPORT(7, DrvSFFWriteContinue),
        DVDSUITE_EXPORT(8, DrvSFFEndTrack),
        DVDSUITE_EXPORT(9, DrvSFFEndSession),
        DVDSUITE_EXPORT(10, DrvSFFGetAllArea),
        DVDSUITE_EXPORT(11, DrvSFFGetFreeArea),
        DVDSUITE_EXPORT(12, DrvSFFGetMediaInfo),
        DVDSUITE_EXPORT(13, DrvSFFGetTrackInfo),
        DVDSUITE_EXPORT(14, DrvSFFGetNumSession),
        DVDSUITE_EXPORT(15, DrvSFFGetNumTrack),
        DVDSUITE_EXPORT(17, DrvSFFGetIOBlockSize),
        DVDSUITE_EXPORT(18, DrvSFFSetIOBlockSize),
        DVDSUITE_EXPORT(19, DrvSFFSetSpeed),
        DVDSUITE_EXPORT(20, DrvSFFGetFirstWriteAddress),
        DVDSUITE_EXPORT(21, DrvSFFRecover),
        DVDSUITE_EXPORT(22, DrvSFFEject),
        DVDSUITE_EXPORT(23, DrvSFFCtlEjectButton),
        DVDSUITE_EXPORT(24, DrvSFFGetErrMsgStr),
        DVDSUITE_EXPORT(25, DrvSFFGetFirstTrackNo),
        DVDSUITE_EXPORT(26, DrvSFFReadCDDA),
        DVDSUITE_EXPORT(30, DrvSFFGetTrackInfo2),
        DVDSUITE_EXPORT(32, DrvSFFGetMediaInfo2),
        DVDSUITE_EXPORT(34, DrvSFFVerify),
        DVDSUITE_EXPORT(37, DrvSFFGetDriveSupportSpeed),
        DVDSUITE_EXPORT(38, DrvSFFStartSessionDO),
        DVDSUITE_EXPORT(39, DrvSFFWriteNewTrackDO),
        DVDSUITE_EXPORT(40, DrvSFFWriteContinueDO),
        DVDSUITE_EXPORT(41, DrvSFFEndTrackDO),
        DVDSUITE_EXPORT(42, DrvSFFEndSessionDO),
        DVDSUITE_EXPORT(43, DrvSFFGetFreeAreaMultiSes),
        DVDSUITE_EXPORT(45, DrvSFFReadEx),
        DVDSUITE_EXPORT(46, DrvSFFBlank),
        DVDSUITE_EXPORT(47, DrvSFFGetDriveInfo3),
        DVDSUITE_EXPORT(48, DrvSFFGetMediaInfo3),
        DVDSUITE_EXPORT(49, DrvSFFGetTrackInfo3),
        DVDSUITE_EXPORT(51, DrvSFFLoad),
        DVDSUITE_EXPORT(53, DrvSFFMediaAdaptability),
        DVDSUITE_EXPORT(54, DrvSFFDiagnostic),
        DVDSUITE_EXPORT(55, DrvSFFGetRealTrackLength),
        DVDSUITE_EXPORT(56, DrvSFFMediaCheck),
        DVDSUITE_EXPORT(57, DrvSFFMediaRepair),
        DVDSUITE_EXPORT(63, DrvSFFGetEraseProgress),
        DVDSUITE_EXPORT(64, DrvSFFIsPacket),
        DVDSUITE_EXPORT(65, DrvSFFGetCDText),
        DVDSUITE_EXPORT(66, DrvSFFIsRW),
        DVDSUITE_EXPORT(75, DrvSFFUnderRunFree),
        DVDSUITE_EXPORT(76, DrvSFFGetCopyPermit),
        DVDSUITE_EXPORT(77, DrvSFFGetATIP),
        DVDSUITE_EXPORT(78, DrvSFFJustLinkCounter),
        DVDSUITE_EXPORT(79, DrvSFFIsBufferUnderRun),
        DVDSUITE_EXPORT(80, DrvSFFSetCDSpeedOPC),
        DVDSUITE_EXPORT(81, DrvSFFInquiry),
        DVDSUITE_EXPORT(82, DrvSFFSetJustLinkCounter),
        DVDSUITE_EXPORT(83, DrvSFFGetBatteryInfo),
        DVDSUITE_EXPORT(84, DrvSFFIsDDCD),
        DVDSUITE_EXPORT(85, DrvSFFGetCurrentSpeed),
        DVDSUITE_EXPORT(86, DrvSFFGetPerformanceReport),
        DVDSUITE_EXPORT(87, DrvSFFCheckMediaSpeed),
        DVDSUITE_EXPORT(88, DrvSFFGetBUEFImage),
        DVDSUITE_EXPORT(89, DrvSFFMediaTypeAdaptability),
        DVDSUITE_EXPORT(90, DrvSFFOpenTrayBeforeVerify),
        DVDSUITE_EXPORT(91, DrvSFFCommand),
        DVDSUITE_EXPORT(92, DrvSFFIsDVD),
        DVDSUITE_EXPORT(94, DrvSFFSetDVDPlusCpmpatible),
        DVDSUITE_EXPORT(95, DrvSFFGetProfile),
        DVDSUITE_EXPORT(97, DrvSFFForceWriteDVDPlus),
        DVDSUITE_EXPORT(98, DrvSFFSetAM_mode),
        DVDSUITE_EXPORT(99, DrvSFFGetAM_mode),
        DVDSUITE_EXPORT(100, DrvSFFFlushTao),
        DVDSUITE_EXPORT(101, DrvSFFIsTao),
        DVDSUITE_EXPORT(102, DrvSFFSetVariRec),
        DVDSUITE_EXPORT(103, DrvSFFGetVariRec),
        DVDSUITE_EXPORT(104, DrvSFFGetFixWriteLen),
        DVDSUITE_EXPORT(105, DrvSFFGetCSS),
        DVDSUITE_EXPORT(106, DrvSFFSetVerify),
        DVDSUITE_EXPORT(107, DrvSFFGetVerify),
        DVDSUITE_EXPORT(108, DrvSFFIsDVDRamHardProtect),
        DVDSUITE_EXPORT(109, DrvSetLoopCallback),
        DVDSUITE_EXPORT(110, DrvSFFGetTatooArea),
        DVDSUITE_EXPORT(111, DrvSFFWriteTatoo),
        DVDSUITE_EXPORT(112, DrvSFFDVDRamCheckOpen),
        DVDSUITE_EXPORT(113, DrvSFFDVDRamCheck),
        DVDSUITE_EXPORT(114, DrvSFFDVDRamCheckClose),
        DVDSUITE_EXPORT(115, DrvSFFIsDVDRamSoftProtect),
        DVDSUITE_EXPORT(116, DrvSFFGetDVDPerfNum),
        DVDSUITE_EXPORT(117, DrvSFFGetDVDPerf),
        DVDSUITE_EXPORT(118, DrvSFFSetDVDPerf),
        DVDSUITE_EXPORT(119, DrvSFFGetDVDPlusPerfNum),
        DVDSUITE_EXPORT(120, DrvSFFGetDVDPlusPerf),
        DVDSUITE_EXPORT(121, DrvSFFSetDVDPlusPerf),
        DVDSUITE_EXPORT(122, DrvSFFMediaAdaptabilityDVD),
        DVDSUITE_EXPORT(123, DrvSFFGetCapacity),
        DVDSUITE_EXPORT(124, DrvSFFSetDVDCurPerf),
        DVDSUITE_EXPORT(125, DrvSFFGetDVDCurPerf),
        DVDSUITE_EXPORT(126, DrvSFFWriteTatooWait),
        DVDSUITE_EXPORT(127, DrvSFFAdvAudioMASTERSpeed),
        DVDSUITE_EXPORT(128, DrvSFFSetHDBurn),
        DVDSUITE_EXPORT(129, DrvSFFGetHDBurn),
        DVDSUITE_EXPORT(130, DrvSFFDVDRamCheckEx),
        DVDSUITE_EXPORT(131, DrvSFFIsPacketDVD),
        DVDSUITE_EXPORT(134, DrvSFFSetQuickStart),
        DVDSUITE_EXPORT(135, DrvSFFHDBurnSpeed),
        DVDSUITE_EXPORT(136, DrvSFFGetFreeAreaDVDmR),
        DVDSUITE_EXPORT(137, DrvSFFReserveTrack),
        DVDSUITE_EXPORT(138, DrvSFFRsvWriteStart),
        DVDSUITE_EXPORT(139, DrvSFFRsvWrite),
        DVDSUITE_EXPORT(140, DrvSFFRsvWriteEnd),
        DVDSUITE_EXPORT(141, DrvSFFReadDVDManufacture),
        DVDSUITE_EXPORT(142, DrvSFFSetAddressFP),
        DVDSUITE_EXPORT(143, DrvSFFStartSessionFP),
        DVDSUITE_EXPORT_AS(144, "DrvSFFWriteNewTrackFP", DrvSFFNothingFP),
        DVDSUITE_EXPORT(145, DrvSFFWriteContinueFP),
        DVDSUITE_EXPORT(146, DrvSFFEndTrackFP),
        DVDSUITE_EXPORT_AS(147, "DrvSFFEndSessionFP", DrvSFFNothingFP),
        DVDSUITE_EXPORT(148, DrvSFFFormatFP),
        DVDSUITE_EXPORT(149, DrvSFFGetInfoFP),
        DVDSUITE_EXPORT(150, DrvSFFGetDVDDefaultPerf),
        DVDSUITE_EXPORT(152, DrvSFFGetDVDVariRecLimitPerf),
        DVDSUITE_EXPORT(153, DrvSFFGetCapability),
        DVDSUITE_EXPORT(154, DrvSFFGetDLSep),
        DVDSUITE_EXPORT(155, DrvSFFSetDLSep),
        DVDSUITE_EXPORT(156, DrvSFFGetAutoStorategy),
        DVDSUITE_EXPORT(157, DrvSFFSetAutoStorategy),
        DVDSUITE_EXPORT(158, DrvSFFIsSupportCdrwUS),
        DVDSUITE_EXPORT(159, DrvSFFGetBCA),
        DVDSUITE_EXPORT(160, DrvSFFGetTrackFormat4),
        DVDSUITE_EXPORT(170, DrvSFFIsBD),
        DVDSUITE_EXPORT(180, DrvSFFIsHDDVD),
        DVDSUITE_EXPORT(181, DrvSFFGetHDDVDPerfNum),
        DVDSUITE_EXPORT(182, DrvSFFGetHDDVDPerf),
        DVDSUITE_EXPORT_AS(183, "DrvSFFSetHDDVDPerf", DrvSFFSetDVDPerf),
        DVDSUITE_EXPORT(184, DrvSFFMediaAdaptabilityHDDVD),
        DVDSUITE_EXPORT(192, DrvSFFGetAACS)};
}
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

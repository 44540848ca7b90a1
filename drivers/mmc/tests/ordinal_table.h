// The MMC drive core's operations by ordinal, as the full build (mmcdrive3) exports them, each
// with a case that tells it from the other operations of its signature. The builds on the
// same core (mmcdrive2, mmcdrive1, bddrive) take these rows less the ordinals they leave out,
// plus their own.
#pragma once

#include <cstring>
#include <string>
#include <utility>

#include "drivers/mmc/core/sff_exports.h"
#include "drivers/mmc/tests/ordinal_calls.h"

namespace mmctest {

// The context of a model: its drive type and product, as the start-up leaves them.
// A drive of the model `product` (its INQUIRY name and the driver's copy alike).
inline void SetModel(DrvSffContext* ctx, DWORD driveType, const char* product) {
    ctx->driveType = driveType;
    // Both copies of the name are cleared before they are filled, so a shorter name leaves nothing
    // of a longer one behind it. The copy stops one byte short of the field, which keeps the last
    // byte zero; a name that is too long is cut, not refused.
    std::memset(ctx->productId, 0, sizeof ctx->productId);
    std::memcpy(ctx->productId, product, std::min(std::strlen(product), sizeof ctx->productId - 1));
    std::memset(ctx->command.productIdRaw, 0, sizeof ctx->command.productIdRaw);
    std::memcpy(ctx->command.productIdRaw, product, std::min(std::strlen(product), sizeof ctx->command.productIdRaw - 1));
}

// A model whose DVD-R and DVD+R write-speed lists differ in length and in their first speed
// (one may be empty): of the build's own table first, then of mmcdrive3's for a build whose
// models write no DVD (none: type 0).
inline std::pair<DWORD, std::string> ModelWithDistinctDvdLists() {
    // The answer depends on the profile that is active when this runs, so the profile of the build
    // under test must be in place before the call.
    const SffDriverProfile& profile = SffActiveProfile();
    // The order of the pair is the order of preference: the second table is reached only when no
    // row of the first one qualifies.
    const std::pair<const SffCdModelRow*, size_t> lists[] = {{profile.models, profile.modelCount},
                                                              {kSffMmc3Models, kSffMmc3ModelCount}};
    for (const auto& [models, count] : lists)
        for (size_t i = 0; i < count; ++i) {
            // Each row gets its own zeroed context, so nothing that the queries may leave in one
            // model's context can colour the answers for the next.
            DrvSffContext ctx;
            std::memset(&ctx, 0, sizeof ctx);
            SetModel(&ctx, models[i].driveType, models[i].pattern);
            // The four results start at 0 and the return values of the queries are not looked at.
            // A query that leaves its output alone therefore counts as an empty list or as a first
            // speed of 0.
            DWORD minus = 0, plus = 0, minusFirst = 0, plusFirst = 0;
            DrvSFFGetDVDPerfNum(&ctx, &minus);
            DrvSFFGetDVDPlusPerfNum(&ctx, &plus);
            // Index 0 asks for the first entry of a list. Rows 117 and 120 of the table carry the
            // same 0, so the speeds compared here are the ones those rows depend on.
            DrvSFFGetDVDPerf(&ctx, 0, &minusFirst);
            DrvSFFGetDVDPlusPerf(&ctx, 0, &plusFirst);
            // Both differences are needed. The lengths separate ordinal 116 from 119 and the first
            // speeds separate 117 from 120; a model with lists of 3 and 2 speeds that begin with
            // the same one would still leave 117 and 120 alike, so it is passed over.
            if (minus != plus && minusFirst != plusFirst) return {models[i].driveType, models[i].pattern};
        }
    // DistinctDvdLists does not test for this result: it hands type 0 and the empty name to
    // SetModel like any other model.
    return {0, ""};
}

// Cases of their own for the operations that share a signature with others.
inline CallCase OnMedium(emurec::MediumKind medium) {
    CallCase c;
    c.medium = medium;
    return c;
}
// The function is only stored here and works on a context it is given later, so whatever it
// captures must still be alive then. The functions passed in this header capture nothing.
inline CallCase WithContext(std::function<void(DrvSffContext*)> set,
                            emurec::MediumKind medium = emurec::MediumKind::CdR) {
    CallCase c;
    c.medium = medium;
    c.context = std::move(set);
    return c;
}
// A writing step meets the writing state it acts in (and the write method: 1 track at once,
// 0 disc at once).
inline CallCase InState(DWORD writeState, DWORD writeMode = 0) {
    CallCase c;
    // The two numbers are captured by value because the function outlives this call. State and
    // method together tell the paired operations apart: ordinals 6 and 39 both act in state 3,
    // with method 1 and 0, and ordinals 7 and 40 both act in state 4, again with 1 and 0.
    c.context = [=](DrvSffContext* ctx) {
        ctx->writeState = writeState;
        ctx->writeDescription.writeMode = writeMode;
    };
    return c;
}
inline CallCase DistinctDvdLists(std::vector<DWORD_PTR> numbers = {}) {
    CallCase c;
    // The model is looked up when the function runs, not when the table is built, so the profile
    // active at that moment decides. The local pair keeps the name alive while SetModel copies it
    // out of c_str().
    c.context = [](DrvSffContext* ctx) {
        const auto model = ModelWithDistinctDvdLists();
        SetModel(ctx, model.first, model.second.c_str());
    };
    c.numbers = std::move(numbers);
    return c;
}
inline CallCase HdDvdModel(std::vector<DWORD_PTR> numbers = {}) {
    CallCase c;
    // Type and name are set together and are fixed here, not searched for as in the DVD and BD
    // cases, so this case does not depend on the active profile for its model.
    c.context = [](DrvSffContext* ctx) { SetModel(ctx, 166, "DVD/HDW SD-L912A"); };
    c.numbers = std::move(numbers);
    return c;
}

// A model of the build's BD speed table that offers two speeds or more (none: type 0).
inline std::pair<DWORD, std::string> BdModel() {
    // The first row that qualifies wins, so the order of the speed table decides which model is
    // used. A profile with a bdRowCount of 0 skips the loop and gets the type 0 result.
    const SffDriverProfile& profile = SffActiveProfile();
    for (size_t i = 0; i < profile.bdRowCount; ++i)
        if (profile.bdRows[i].record.offered.count >= 2)
            return {profile.bdRows[i].record.typeCode, profile.bdRows[i].product};
    return {0, ""};
}
inline CallCase OnBdModel(std::vector<DWORD_PTR> numbers = {}) {
    CallCase c;
    // The BD-R medium goes with the model, so the case has a disc of the kind the model's speeds
    // are meant for. The model itself is again looked up only when the function runs.
    c.medium = emurec::MediumKind::BdR;
    c.context = [](DrvSffContext* ctx) {
        const auto model = BdModel();
        SetModel(ctx, model.first, model.second.c_str());
    };
    c.numbers = std::move(numbers);
    return c;
}

// The vector is built anew on each call, so a caller may remove or add rows without touching
// anyone else's copy. Ordinals ascend but have gaps, so a row must be found by its ordinal and not
// by its position: ordinal 17 already sits at index 15, because 16 is absent.
inline std::vector<OrdinalRow> CoreRows() {
    using emurec::MediumKind;
    // Where an operation reads a context field, the case often plants the ordinal itself there
    // (63, 78, 85, 99, 107, 125, 129), so a value read back points to its row; a new getter row
    // should keep to a value no other row of its signature uses. Row with a spelled-out name
    // serves exports whose function is called otherwise: 144 and 147 share DrvSFFNothingFP, and
    // 183 shares DrvSFFSetDVDPerf with 118, so the function alone cannot tell these apart.
    // ForwardsTo pairs 30 with 49, 43 with 11 and 139 with 7.
    return {
        ORDINAL_ROW(1, WEP),
        ORDINAL_ROW(2, DrvSFFInit, InState(6)),
        ORDINAL_ROW(3, DrvSFFGetDriveInfo),
        ORDINAL_ROW(4, DrvSFFReady),
        ORDINAL_ROW(5, DrvSFFStartSession),
        ORDINAL_ROW(6, DrvSFFWriteNewTrack, InState(3, 1)),
        ORDINAL_ROW(7, DrvSFFWriteContinue, InState(4, 1)),
        ORDINAL_ROW(8, DrvSFFEndTrack),
        ORDINAL_ROW(9, DrvSFFEndSession),
        ORDINAL_ROW(10, DrvSFFGetAllArea),
        ORDINAL_ROW(11, DrvSFFGetFreeArea),
        ORDINAL_ROW(12, DrvSFFGetMediaInfo),
        ORDINAL_ROW(13, DrvSFFGetTrackInfo),
        ORDINAL_ROW(14, DrvSFFGetNumSession),
        ORDINAL_ROW(15, DrvSFFGetNumTrack),
        ORDINAL_ROW(17, DrvSFFGetIOBlockSize, WithContext([](DrvSffContext* c) { c->command.blockSize = 2352; })),
        ORDINAL_ROW(18, DrvSFFSetIOBlockSize),
        ORDINAL_ROW(19, DrvSFFSetSpeed),
        ORDINAL_ROW(20, DrvSFFGetFirstWriteAddress),
        ORDINAL_ROW(21, DrvSFFRecover, InState(5, 1)),
        ORDINAL_ROW(22, DrvSFFEject),
        ORDINAL_ROW(23, DrvSFFCtlEjectButton),
        ORDINAL_ROW(24, DrvSFFGetErrMsgStr),
        ORDINAL_ROW(25, DrvSFFGetFirstTrackNo),
        ORDINAL_ROW(26, DrvSFFReadCDDA),
        ForwardsTo(ORDINAL_ROW(30, DrvSFFGetTrackInfo2), 49),
        ORDINAL_ROW(32, DrvSFFGetMediaInfo2),
        ORDINAL_ROW(34, DrvSFFVerify),
        ORDINAL_ROW(37, DrvSFFGetDriveSupportSpeed),
        ORDINAL_ROW(38, DrvSFFStartSessionDO),
        ORDINAL_ROW(39, DrvSFFWriteNewTrackDO, InState(3)),
        ORDINAL_ROW(40, DrvSFFWriteContinueDO, InState(4, 0)),
        ORDINAL_ROW(41, DrvSFFEndTrackDO),
        ORDINAL_ROW(42, DrvSFFEndSessionDO, InState(6, 0)),
        ForwardsTo(ORDINAL_ROW(43, DrvSFFGetFreeAreaMultiSes), 11),
        ORDINAL_ROW(45, DrvSFFReadEx),
        ORDINAL_ROW(46, DrvSFFBlank),
        ORDINAL_ROW(47, DrvSFFGetDriveInfo3),
        ORDINAL_ROW(48, DrvSFFGetMediaInfo3),
        ORDINAL_ROW(49, DrvSFFGetTrackInfo3),
        ORDINAL_ROW(51, DrvSFFLoad),
        ORDINAL_ROW(53, DrvSFFMediaAdaptability),
        ORDINAL_ROW(54, DrvSFFDiagnostic),
        ORDINAL_ROW(55, DrvSFFGetRealTrackLength),
        ORDINAL_ROW(56, DrvSFFMediaCheck),
        ORDINAL_ROW(57, DrvSFFMediaRepair),
        ORDINAL_ROW(63, DrvSFFGetEraseProgress, WithContext([](DrvSffContext* c) { c->eraseProgress = 63; })),
        ORDINAL_ROW(64, DrvSFFIsPacket),
        ORDINAL_ROW(65, DrvSFFGetCDText),
        ORDINAL_ROW(66, DrvSFFIsRW, OnMedium(MediumKind::CdRw)),
        ORDINAL_ROW(75, DrvSFFUnderRunFree),
        ORDINAL_ROW(76, DrvSFFGetCopyPermit),
        ORDINAL_ROW(77, DrvSFFGetATIP),
        ORDINAL_ROW(78, DrvSFFJustLinkCounter, WithContext([](DrvSffContext* c) { c->linkCounter = 78; })),
        ORDINAL_ROW(79, DrvSFFIsBufferUnderRun),
        ORDINAL_ROW(80, DrvSFFSetCDSpeedOPC),
        ORDINAL_ROW(81, DrvSFFInquiry),
        ORDINAL_ROW(82, DrvSFFSetJustLinkCounter),
        ORDINAL_ROW(83, DrvSFFGetBatteryInfo),
        ORDINAL_ROW(84, DrvSFFIsDDCD),
        ORDINAL_ROW(85, DrvSFFGetCurrentSpeed,
                    WithContext([](DrvSffContext* c) { c->speedMonitor = 1, c->currentWriteSpeed = 85; })),
        ORDINAL_ROW(86, DrvSFFGetPerformanceReport),
        ORDINAL_ROW(87, DrvSFFCheckMediaSpeed),
        ORDINAL_ROW(88, DrvSFFGetBUEFImage),
        ORDINAL_ROW(89, DrvSFFMediaTypeAdaptability),
        ORDINAL_ROW(90, DrvSFFOpenTrayBeforeVerify),
        ORDINAL_ROW(91, DrvSFFCommand),
        ORDINAL_ROW(92, DrvSFFIsDVD, OnMedium(MediumKind::DvdR)),
        ORDINAL_ROW(94, DrvSFFSetDVDPlusCpmpatible),
        ORDINAL_ROW(95, DrvSFFGetProfile),
        ORDINAL_ROW(97, DrvSFFForceWriteDVDPlus),
        ORDINAL_ROW(98, DrvSFFSetAM_mode),
        ORDINAL_ROW(99, DrvSFFGetAM_mode, WithContext([](DrvSffContext* c) { c->amMode = 99; })),
        ORDINAL_ROW(100, DrvSFFFlushTao),
        ORDINAL_ROW(101, DrvSFFIsTao),
        ORDINAL_ROW(102, DrvSFFSetVariRec),
        ORDINAL_ROW(103, DrvSFFGetVariRec),
        ORDINAL_ROW(104, DrvSFFGetFixWriteLen, OnMedium(MediumKind::DvdPlusR)),
        ORDINAL_ROW(105, DrvSFFGetCSS),
        ORDINAL_ROW(106, DrvSFFSetVerify),
        ORDINAL_ROW(107, DrvSFFGetVerify, WithContext([](DrvSffContext* c) { c->verifyAfterWrite = 107; })),
        ORDINAL_ROW(108, DrvSFFIsDVDRamHardProtect, [] {
            // The lambda is called on the spot to build one case that needs both a medium and a
            // change to the disc, which none of the helpers above offers.
            CallCase c = OnMedium(MediumKind::DvdRam);
            // This acts on the emulated drive, not on the driver's context. It is what sets the
            // case apart from ordinal 115, which meets the same DVD-RAM medium without it.
            c.disc = [](emurec::Drive& d) { d.SetRamProtect(0x04); };
            return c;
        }()),
        ORDINAL_ROW(109, DrvSetLoopCallback),
        ORDINAL_ROW(110, DrvSFFGetTatooArea),
        ORDINAL_ROW(111, DrvSFFWriteTatoo),
        ORDINAL_ROW(112, DrvSFFDVDRamCheckOpen),
        ORDINAL_ROW(113, DrvSFFDVDRamCheck),
        ORDINAL_ROW(114, DrvSFFDVDRamCheckClose),
        ORDINAL_ROW(115, DrvSFFIsDVDRamSoftProtect, OnMedium(MediumKind::DvdRam)),
        ORDINAL_ROW(116, DrvSFFGetDVDPerfNum, DistinctDvdLists()),
        ORDINAL_ROW(117, DrvSFFGetDVDPerf, DistinctDvdLists({0})),
        ORDINAL_ROW(118, DrvSFFSetDVDPerf),
        ORDINAL_ROW(119, DrvSFFGetDVDPlusPerfNum, DistinctDvdLists()),
        ORDINAL_ROW(120, DrvSFFGetDVDPlusPerf, DistinctDvdLists({0})),
        ORDINAL_ROW(121, DrvSFFSetDVDPlusPerf),
        ORDINAL_ROW(122, DrvSFFMediaAdaptabilityDVD),
        ORDINAL_ROW(123, DrvSFFGetCapacity),
        ORDINAL_ROW(124, DrvSFFSetDVDCurPerf, OnMedium(MediumKind::DvdR)),
        ORDINAL_ROW(125, DrvSFFGetDVDCurPerf,
                    WithContext([](DrvSffContext* c) { c->dvdSpeed = 125; }, MediumKind::DvdR)),
        ORDINAL_ROW(126, DrvSFFWriteTatooWait),
        ORDINAL_ROW(127, DrvSFFAdvAudioMASTERSpeed, WithContext([](DrvSffContext* c) { c->driveType = 101; })),
        ORDINAL_ROW(128, DrvSFFSetHDBurn),
        ORDINAL_ROW(129, DrvSFFGetHDBurn, WithContext([](DrvSffContext* c) { c->hdBurnOption = 129; })),
        ORDINAL_ROW(130, DrvSFFDVDRamCheckEx),
        ORDINAL_ROW(131, DrvSFFIsPacketDVD),
        ORDINAL_ROW(134, DrvSFFSetQuickStart),
        ORDINAL_ROW(135, DrvSFFHDBurnSpeed),
        ORDINAL_ROW(136, DrvSFFGetFreeAreaDVDmR),
        ORDINAL_ROW(137, DrvSFFReserveTrack),
        ORDINAL_ROW(138, DrvSFFRsvWriteStart),
        ForwardsTo(ORDINAL_ROW(139, DrvSFFRsvWrite), 7),
        ORDINAL_ROW(140, DrvSFFRsvWriteEnd),
        ORDINAL_ROW(141, DrvSFFReadDVDManufacture),
        ORDINAL_ROW(142, DrvSFFSetAddressFP),
        ORDINAL_ROW(143, DrvSFFStartSessionFP),
        Row(144, "DrvSFFWriteNewTrackFP", &DrvSFFNothingFP),
        ORDINAL_ROW(145, DrvSFFWriteContinueFP),
        ORDINAL_ROW(146, DrvSFFEndTrackFP),
        Row(147, "DrvSFFEndSessionFP", &DrvSFFNothingFP),
        ORDINAL_ROW(148, DrvSFFFormatFP),
        ORDINAL_ROW(149, DrvSFFGetInfoFP),
        ORDINAL_ROW(150, DrvSFFGetDVDDefaultPerf,
                    WithContext([](DrvSffContext* c) { SetModel(c, 103, "DVD-RW MP5308D"); }, MediumKind::DvdPlusR)),
        ORDINAL_ROW(152, DrvSFFGetDVDVariRecLimitPerf, WithContext([](DrvSffContext* c) { c->driveType = 146; })),
        ORDINAL_ROW(153, DrvSFFGetCapability),
        ORDINAL_ROW(154, DrvSFFGetDLSep),
        ORDINAL_ROW(155, DrvSFFSetDLSep),
        ORDINAL_ROW(156, DrvSFFGetAutoStorategy),
        ORDINAL_ROW(157, DrvSFFSetAutoStorategy),
        ORDINAL_ROW(158, DrvSFFIsSupportCdrwUS),
        ORDINAL_ROW(159, DrvSFFGetBCA),
        ORDINAL_ROW(160, DrvSFFGetTrackFormat4),
        ORDINAL_ROW(170, DrvSFFIsBD, OnMedium(MediumKind::BdR)),
        ORDINAL_ROW(180, DrvSFFIsHDDVD, OnMedium(MediumKind::HdDvdR)),
        ORDINAL_ROW(181, DrvSFFGetHDDVDPerfNum, HdDvdModel()),
        ORDINAL_ROW(182, DrvSFFGetHDDVDPerf, HdDvdModel({0})),
        Row(183, "DrvSFFSetHDDVDPerf", &DrvSFFSetDVDPerf),
        ORDINAL_ROW(184, DrvSFFMediaAdaptabilityHDDVD),
        ORDINAL_ROW(192, DrvSFFGetAACS),
    };
}

}  // namespace mmctest

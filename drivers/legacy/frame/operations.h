// The operations of the legacy writer plug-ins: one table of the interface's operations, each
// with its export ordinal and its function type, from which the command sets declare theirs
// and the plug-ins build their export tables.
//
// A command set declares the operations it has under its prefix:
//
//   LEGACY_OPERATIONS(T1, Init, Ready)        // DWORD DrvT1Init(DrvSffContext* ctx); ...Ready
//
// and a plug-in exports them by ordinal, under its own names or under another set's:
//
//   DVDSUITE_EXPORTS(LEGACY_EXPORTS(T1, Init, Ready),            // 2 "DrvT1Init", 4 "DrvT1Ready"
//                    LEGACY_EXPORTS_AS(R1, R2, Eject));          // 22 "DrvR1Eject" -> DrvR2Eject
//
// LEGACY_COMMON_OPERATIONS names the operations nearly every set has.
#pragma once

#include "drivers/core/sff_records.h"
#include "drivers/legacy/frame/legacy_frame.h"
#include "platform/kernel/module_descriptor.h"

namespace legacy::op {

// One operation of the interface: its export ordinal and its function type.
template <WORD Ordinal, typename Function>
struct Operation {
    static constexpr WORD ordinal = Ordinal;
    using Type = Function;
};

using Init = Operation<2, DWORD(DrvSffContext* ctx)>;
using GetDriveInfo = Operation<3, DWORD(DrvSffContext* ctx, BYTE* record)>;
using Ready = Operation<4, DWORD(DrvSffContext* ctx)>;
using StartSession = Operation<5, DWORD(DrvSffContext* ctx)>;
using WriteNewTrack = Operation<6, DWORD(DrvSffContext* ctx)>;
using WriteContinue = Operation<7, DWORD(DrvSffContext* ctx, WORD blocks, BYTE* data)>;
using EndTrack = Operation<8, DWORD(DrvSffContext* ctx)>;
using EndSession = Operation<9, DWORD(DrvSffContext* ctx)>;
using GetAllArea = Operation<10, DWORD(DrvSffContext* ctx, DWORD* blocks)>;
using GetFreeArea = Operation<11, DWORD(DrvSffContext* ctx, DWORD* blocks)>;
using GetMediaInfo = Operation<12, DWORD(DrvSffContext* ctx, SffMediaInfo* record)>;
using GetTrackInfo = Operation<13, DWORD(DrvSffContext* ctx, WORD track, SffTrackInfo* record)>;
using GetNumSession = Operation<14, DWORD(DrvSffContext* ctx, WORD* count)>;
using GetNumTrack = Operation<15, DWORD(DrvSffContext* ctx, WORD* count)>;
using Read = Operation<16, DWORD(DrvSffContext* ctx, DWORD address, WORD count, BYTE* buffer)>;
using GetIOBlockSize = Operation<17, DWORD(DrvSffContext* ctx, WORD* size)>;
using SetIOBlockSize = Operation<18, DWORD(DrvSffContext* ctx, WORD size)>;
using SetSpeed = Operation<19, DWORD(DrvSffContext* ctx, DWORD speedCode)>;
using GetFirstWriteAddress = Operation<20, DWORD(DrvSffContext* ctx, DWORD* address)>;
using Recover = Operation<21, DWORD(DrvSffContext* ctx)>;
using Eject = Operation<22, DWORD(DrvSffContext* ctx)>;
using CtlEjectButton = Operation<23, DWORD(DrvSffContext* ctx, DWORD lock)>;
using GetErrMsgStr = Operation<24, DWORD(DrvSffContext* ctx, const SffErrorRecord* record, char* message, char* advice)>;
using GetFirstTrackNo = Operation<25, DWORD(DrvSffContext* ctx, WORD* first, WORD* last)>;
using ReadCDDA = Operation<26, DWORD(DrvSffContext* ctx, DWORD phase, DWORD address, WORD count, BYTE* buffer)>;
// READ SUB-CHANNEL of the current position (sub-Q, 16 bytes) into out.
using ReadSubCurPos = Operation<28, DWORD(DrvSffContext* ctx, BYTE* out)>;
using OpenTray = Operation<29, DWORD(DrvSffContext* ctx, DWORD open)>;
using GetTrackInfo2 = Operation<30, DWORD(DrvSffContext* ctx, WORD track, SffTrackInfo3* record)>;
using GetVersion = Operation<31, DWORD(DrvSffContext* ctx)>;
using GetMediaInfo2 = Operation<32, DWORD(DrvSffContext* ctx, SffMediaInfo2* record)>;
using GetSessionInfo = Operation<33, DWORD(DrvSffContext* ctx, SffMediaInfo* record)>;
using Verify = Operation<34, DWORD(DrvSffContext* ctx, DWORD address, DWORD count)>;
using DoDiagnostic = Operation<35, DWORD(DrvSffContext* ctx)>;
using GetDriveSupportSpeed = Operation<37, DWORD(DrvSffContext* ctx, DWORD* writeSpeeds, DWORD* readSpeeds)>;
using StartSessionDO = Operation<38, DWORD(DrvSffContext* ctx)>;
using WriteNewTrackDO = Operation<39, DWORD(DrvSffContext* ctx)>;
using WriteContinueDO = Operation<40, DWORD(DrvSffContext* ctx, WORD blocks, BYTE* data)>;
using EndTrackDO = Operation<41, DWORD(DrvSffContext* ctx)>;
using EndSessionDO = Operation<42, DWORD(DrvSffContext* ctx)>;
using GetFreeAreaMultiSes = Operation<43, DWORD(DrvSffContext* ctx, DWORD* blocks)>;
using GetBuffSize = Operation<44, DWORD(DrvSffContext* ctx, DWORD* size)>;
// Raw reading: type 0 prepares, 1 reads into the caller's layout of `hostBlockSize`-byte
// blocks, 2 ends.
using ReadEx = Operation<45, DWORD(DrvSffContext* ctx, DWORD type, DWORD address, DWORD count, BYTE* buffer,
                                   DWORD hostBlockSize, DWORD sectorType)>;
// BLANK of a type at an address.
using Blank = Operation<46, DWORD(DrvSffContext* ctx, DWORD type, DWORD address)>;
using GetDriveInfo3 = Operation<47, DWORD(DrvSffContext* ctx, BYTE* record)>;
using GetMediaInfo3 = Operation<48, DWORD(DrvSffContext* ctx, SffMediaInfo3* record)>;
using GetTrackInfo3 = Operation<49, DWORD(DrvSffContext* ctx, WORD track, SffTrackInfo3* record)>;
using Finalize = Operation<50, DWORD(DrvSffContext* ctx)>;
using Load = Operation<51, DWORD(DrvSffContext* ctx)>;
using Flush = Operation<52, DWORD(DrvSffContext* ctx)>;
// The medium kind a write may use for the kind asked for.
using MediaAdaptability = Operation<53, DWORD(DrvSffContext* ctx, DWORD requested, DWORD* answer)>;
// SEND DIAGNOSTIC; on CHECK CONDITION the sense key byte, ASC and ASCQ go to out.
using Diagnostic = Operation<54, DWORD(DrvSffContext* ctx, BYTE* out)>;
using GetRealTrackLength =
    Operation<55, DWORD(DrvSffContext* ctx, DWORD track, DWORD mode, DWORD first, DWORD last, DWORD* length)>;
using MediaCheck = Operation<56, DWORD(DrvSffContext* ctx, DWORD* flags)>;
using MediaRepair = Operation<57, DWORD(DrvSffContext* ctx)>;
// Writing a session whose track lengths are not known in advance.
using StartSessionDCut = Operation<58, DWORD(DrvSffContext* ctx)>;
using WriteNewTrackDCut = Operation<59, DWORD(DrvSffContext* ctx)>;
using WriteContinueDCut = Operation<60, DWORD(DrvSffContext* ctx, WORD count, BYTE* data, DWORD last)>;
using EndTrackDCut = Operation<61, DWORD(DrvSffContext* ctx)>;
using EndSessionDCut = Operation<62, DWORD(DrvSffContext* ctx)>;
using IsPacket = Operation<64, DWORD(DrvSffContext* ctx, WORD* out)>;
// CD-Text of the disc into `buffer` with the caller's length, or, with no buffer, its length.
using GetCDText = Operation<65, DWORD(DrvSffContext* ctx, BYTE* buffer, DWORD* length)>;
using IsRW = Operation<66, DWORD(DrvSffContext* ctx, WORD* out)>;

}  // namespace legacy::op

// The operations of a set that offers the whole interface of the first CD-R writers: drive,
// track-at-once and disc-at-once writing, disc and track records, reading (raw reading apart,
// whose form differs between sets).
#define LEGACY_COMMON_OPERATIONS                                                                            \
    Init, GetDriveInfo, Ready, StartSession, WriteNewTrack, WriteContinue, EndTrack, EndSession, GetAllArea, \
        GetFreeArea, GetMediaInfo, GetTrackInfo, GetNumSession, GetNumTrack, Read, GetIOBlockSize,          \
        SetIOBlockSize, SetSpeed, GetFirstWriteAddress, Recover, Eject, CtlEjectButton, GetErrMsgStr,       \
        GetFirstTrackNo, ReadCDDA, GetTrackInfo2, GetMediaInfo2, Verify, GetDriveSupportSpeed,              \
        StartSessionDO, WriteNewTrackDO, WriteContinueDO, EndTrackDO, EndSessionDO, GetFreeAreaMultiSes,    \
        GetDriveInfo3, GetMediaInfo3, GetTrackInfo3, Diagnostic, GetRealTrackLength, IsPacket, IsRW

// Declarations: DWORD Drv<prefix><name>(...) of the operation's type, for each name.
#define LEGACY_OPERATIONS(prefix, ...) LEGACY_FOR_EACH(LEGACY_DECLARE_OPERATION, prefix, prefix, __VA_ARGS__)
#define LEGACY_DECLARE_OPERATION(prefix, unused, name) ::legacy::op::name::Type Drv##prefix##name;

// Export rows: the operation's ordinal, the name Drv<prefix><name> and that function.
#define LEGACY_EXPORTS(prefix, ...) LEGACY_FOR_EACH_LIST(LEGACY_EXPORT_ROW, prefix, prefix, __VA_ARGS__)
#define LEGACY_EXPORT_ROW(prefix, unused, name) DVDSUITE_EXPORT(::legacy::op::name::ordinal, Drv##prefix##name)
// Export rows under the name Drv<namePrefix><name>, served by Drv<prefix><name>.
#define LEGACY_EXPORTS_AS(namePrefix, prefix, ...) \
    LEGACY_FOR_EACH_LIST(LEGACY_EXPORT_ROW_AS, namePrefix, prefix, __VA_ARGS__)
#define LEGACY_EXPORT_ROW_AS(namePrefix, prefix, name) \
    DVDSUITE_EXPORT_AS(::legacy::op::name::ordinal, "Drv" #namePrefix #name, Drv##prefix##name)

// m(a, b, item) for each item, one after the other (LEGACY_FOR_EACH) or separated by commas
// (LEGACY_FOR_EACH_LIST); up to 256 items.
#define LEGACY_FOR_EACH(m, a, b, ...) __VA_OPT__(LEGACY_EXPAND(LEGACY_FOR_EACH_STEP(m, a, b, __VA_ARGS__)))
#define LEGACY_FOR_EACH_STEP(m, a, b, item, ...) \
    m(a, b, item) __VA_OPT__(LEGACY_FOR_EACH_AGAIN LEGACY_PARENS(m, a, b, __VA_ARGS__))
#define LEGACY_FOR_EACH_AGAIN() LEGACY_FOR_EACH_STEP
#define LEGACY_FOR_EACH_LIST(m, a, b, ...) \
    __VA_OPT__(LEGACY_EXPAND(LEGACY_FOR_EACH_LIST_STEP(m, a, b, __VA_ARGS__)))
#define LEGACY_FOR_EACH_LIST_STEP(m, a, b, item, ...) \
    m(a, b, item) __VA_OPT__(, LEGACY_FOR_EACH_LIST_AGAIN LEGACY_PARENS(m, a, b, __VA_ARGS__))
#define LEGACY_FOR_EACH_LIST_AGAIN() LEGACY_FOR_EACH_LIST_STEP
#define LEGACY_PARENS ()
#define LEGACY_EXPAND(...) LEGACY_EXPAND4(LEGACY_EXPAND4(LEGACY_EXPAND4(LEGACY_EXPAND4(__VA_ARGS__))))
#define LEGACY_EXPAND4(...) LEGACY_EXPAND3(LEGACY_EXPAND3(LEGACY_EXPAND3(LEGACY_EXPAND3(__VA_ARGS__))))
#define LEGACY_EXPAND3(...) LEGACY_EXPAND2(LEGACY_EXPAND2(LEGACY_EXPAND2(LEGACY_EXPAND2(__VA_ARGS__))))
#define LEGACY_EXPAND2(...) LEGACY_EXPAND1(LEGACY_EXPAND1(LEGACY_EXPAND1(LEGACY_EXPAND1(__VA_ARGS__))))
#define LEGACY_EXPAND1(...) __VA_ARGS__

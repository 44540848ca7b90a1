// The legacy plug-ins' shared operations; see legacy_frame.h.
#include "drivers/legacy/frame/legacy_frame.h"

#include <cstring>
#include <new>

#include "drivers/core/cdsector.h"
#include "drivers/core/drvtext.h"
#include "drivers/core/mmccmd.h"
#include "drivers/core/scsicmd.h"
#include "platform/base/byteorder.h"
#include "platform/scsi/sense.h"

namespace legacy {

// Supplies the operations that legacy command sets have in common, all working on one drive
// context. Its writeState field ties the writing calls together: session, track, write, track end
// and session end each accept only certain earlier states, and recovery forces the state forward
// so that an abandoned session can be closed. Drive commands go through ctx->command, whose
// blockSize follows each accepted size change and bounds the last-block search. Raw reading has
// its own order: open, check the count, deliver, close, with the buffer kept in the driver-private
// area. Per-model differences come in through a Profile or function pointers.
void IdentificationBlock(const DrvSffContext* ctx, BYTE out[36]) {
    std::memset(out, 0, 36);
    out[0] = 0x80;  // removable medium
    std::memcpy(out + 5, ctx->command.vendorIdRaw, 9);
    std::memcpy(out + 14, ctx->command.productIdRaw, 17);
    std::memcpy(out + 31, ctx->command.revision, 5);
    out[13] = out[30] = out[35] = 0;
}

const char* ProductText(const DrvSffContext* ctx) { return ctx->command.productIdRaw; }

DWORD EnterSession(DrvSffContext* ctx) {
    if (ctx->writeState != kStateOpened) return kErrWrongState;
    ctx->writeState = kStateSession;
    // Only the index restarts; trackNumber keeps the value already in the context, and EnterTrack
    // counts on from there.
    ctx->trackIndex = 0;
    return 0;
}

DWORD EnterTrack(DrvSffContext* ctx) {
    // Number and index advance together, and only after an ended track: the first track of a
    // session keeps index 0, the second gets 1. RecoverSkeleton relies on this.
    if (ctx->writeState == kStateTrackEnded) {
        ++ctx->trackNumber;
        ++ctx->trackIndex;
    } else if (ctx->writeState != kStateSession) {
        return kErrWrongState;
    }
    ctx->trackBlocksWritten = 0;
    ctx->writeState = kStateTrack;
    return 0;
}

// Leaves the state alone: *first stays true on repeated calls until the state is set to 5, which
// EndTrackState also requires. *first is written even when the call is refused.
DWORD CheckWriting(DrvSffContext* ctx, bool* first) {
    *first = ctx->writeState == kStateTrack;
    return ctx->writeState == kStateTrack || ctx->writeState == kStateWriting ? 0 : kErrWrongState;
}

DWORD EndTrackState(DrvSffContext* ctx) {
    if (ctx->writeState != kStateWriting) return kErrWrongState;
    ctx->writeState = kStateTrackEnded;
    return 0;
}

DWORD EndSessionState(DrvSffContext* ctx) {
    if (ctx->writeState != kStateTrackEnded) return kErrWrongState;
    ctx->writeState = kStateSessionEnded;
    return 0;
}

// The result of ending the track is dropped, so closing the session is still attempted after a
// failed track end; the caller sees only the session's result.
DWORD RecoverSkeleton(DrvSffContext* ctx, const RecoverOps& ops) {
    if (ctx->writeDescription.writeMode == kCdWriteMethodTao) {
        if (ctx->writeState == kStateWriting) {
            ops.endTrack(ctx);
        } else if (ctx->writeState != kStateTrackEnded) {
            // The index is still 0 throughout the first track, so state 4 on that track is refused
            // just like state 3. From index 1 on an earlier track has ended, and the state can be
            // set to 6, which EndSessionState accepts.
            if (ctx->trackIndex == 0) return kErrWrongState;
            ctx->writeState = kStateTrackEnded;
        }
        return ops.endSession(ctx);
    }
    // Unlike track at once, there is no index check here: any state but 5 ends up as 6.
    if (ctx->writeState == kStateWriting)
        ops.endTrackDO(ctx);
    else if (ctx->writeState != kStateTrackEnded)
        ctx->writeState = kStateTrackEnded;
    return ops.endSessionDO(ctx);
}

DWORD CommonInit(DrvSffContext* ctx, const Profile& profile) {
    ctx->writeState = kStateOpened;
    if (!profile.olderCore) InitSectorEncoder();
    // Nothing is freed here, so this must run before OpenRawRead, which deletes whatever pointer
    // it finds.
    State(ctx).rawReadBuffer = nullptr;
    ScsiTestUnitReady(&ctx->command);
    return 0;
}

DWORD CommonReady(DrvSffContext* ctx) {
    if (ScsiTestUnitReady(&ctx->command) == 0) return 0;
    // A SCSI drive reports a pending unit attention by failing one command, so the second try can
    // succeed where the first did not.
    return ScsiTestUnitReady(&ctx->command);
}

DWORD CommonEject(DrvSffContext* ctx) { return ScsiStartStopUnit(&ctx->command, 2); }

DWORD CommonCtlEjectButton(DrvSffContext* ctx, DWORD lock) {
    // Only the low byte counts: 0x100 allows removal, 0x101 prevents it.
    return ScsiPreventAllowRemoval(&ctx->command, (lock & 0xFF) ? 1 : 0);
}

DWORD CommonGetIOBlockSize(DrvSffContext* ctx, WORD* size) {
    DWORD value = 0;
    const DWORD rc = ScsiGetBlockSize(&ctx->command, &value);
    // Written even when the command failed, so the result must be checked before the size is used.
    if (size) *size = static_cast<WORD>(value);
    return rc;
}

DWORD CommonSetIOBlockSize(DrvSffContext* ctx, WORD size) {
    BYTE list[12] = {};
    // Layout: a 4-byte header whose last byte gives the descriptor length, 8, then the descriptor
    // in bytes 4 to 11. The block length is its last three bytes, big-endian: 2352 becomes 00 09
    // 30.
    list[3] = 8;
    plat::PutBe24(list + 9, size);
    const DWORD rc = ScsiModeSelect6(&ctx->command, 0x10, sizeof list, list);
    // Updated only after the drive accepts, because FindLastReadableBlock sizes its reads from
    // this field.
    if (rc == 0) ctx->command.blockSize = size;
    return rc;
}

// On failure *blocks is left untouched. The comparison before subtracting keeps the unsigned value
// from wrapping: 10000 free gives 1000, 8999 gives 0.
DWORD FreeAreaLessReserve(DrvSffContext* ctx, DWORD (*getFreeArea)(DrvSffContext*, DWORD*), DWORD* blocks) {
    DWORD free = 0;
    const DWORD rc = getFreeArea(ctx, &free);
    if (rc != 0) return rc;
    *blocks = free >= 9000 ? free - 9000 : 0;
    return 0;
}

// A fixed 65536 bytes; the drive is not asked.
DWORD CommonGetBuffSize(DrvSffContext*, DWORD* size) {
    *size = 0x10000;
    return 0;
}

DWORD CommonDoDiagnostic(DrvSffContext* ctx) { return MmcSendDiagnostic(&ctx->command, 4); }

DWORD CommonDiagnostic(DrvSffContext* ctx, BYTE out[3]) {
    const DWORD rc = MmcSendDiagnostic(&ctx->command, 4);
    // Leaves with out untouched for any other result, including success, so a return of 0 does not
    // by itself mean that out was filled.
    if (rc != kSffErrCheckCondition) return rc;
    out[0] = plat::scsi::SenseKeyByte(ctx->command.senseBuffer);
    out[1] = plat::scsi::SenseAsc(ctx->command.senseBuffer);
    out[2] = plat::scsi::SenseAscq(ctx->command.senseBuffer);
    return 0;
}

DWORD FillDriveInfo(DrvSffContext* ctx, BYTE* record, DWORD w1, DWORD w2, DWORD w3) {
    IdentificationBlock(ctx, record);
    const DWORD words[3] = {w1, w2, w3};
    std::memcpy(record + 36, words, sizeof words);
    return 0;
}

DWORD FillDriveInfo3(DrvSffContext* ctx, BYTE* record, DWORD w1, DWORD w2, DWORD w3, DWORD w4) {
    std::memset(record, 0, 64);
    IdentificationBlock(ctx, record);
    const DWORD words[4] = {w1, w2, w3, w4};
    // Four words fill bytes 36 to 51; bytes 52 to 63 stay 0 from the clearing above.
    std::memcpy(record + 36, words, sizeof words);
    return 0;
}

DWORD CommonGetDriveInfo(DrvSffContext* ctx, const Profile& profile, BYTE* record) {
    return FillDriveInfo(ctx, record, profile.writeSpeeds, profile.capabilities, profile.features);
}

DWORD CommonGetDriveSupportSpeed(const Profile& profile, DWORD* writeSpeeds, DWORD* readSpeeds) {
    *writeSpeeds = profile.writeSpeeds;
    *readSpeeds = profile.readSpeeds;
    return 0;
}

DWORD CommonGetDriveInfo3(DrvSffContext* ctx, const Profile& profile, BYTE* record) {
    return FillDriveInfo3(ctx, record, profile.writeSpeeds, profile.readSpeeds, profile.capabilities,
                          profile.features);
}

// Needs first <= last, as the lengths are unsigned. A result equal to last may also mean that
// nothing was found.
DWORD FindLastReadableBlock(DrvSffContext* ctx, DWORD first, DWORD last) {
    constexpr DWORD kWindow = 13500, kBufferBytes = 20 * 2352;
    // Runs of 20 blocks of up to 2352 bytes; at a larger block size (the drive's own, when
    // it refused the change) a run is as many blocks as the buffer holds, and with not even
    // one the search reads nothing: 20 larger blocks would be read past the buffer's end.
    const DWORD blockSize = ctx->command.blockSize;
    // At 2448 bytes per block, 47040 / 2448 gives 19 blocks.
    const DWORD run = blockSize <= 2352 ? 20 : kBufferBytes / blockSize;
    if (run == 0) return last;
    BYTE* buffer = new (std::nothrow) BYTE[kBufferBytes];
    if (!buffer) return last;
    DWORD rangeLast = last;
    DWORD answer = 0;
    bool found = false;
    for (;;) {
        const DWORD length = rangeLast - first + 1;
        // With first 0 and last 29999 the windows are 16500-29999, 3000-16499 and 0-2999.
        const DWORD start = length > kWindow ? rangeLast - kWindow + 1 : first;
        for (DWORD at = start; at <= rangeLast;) {
            const DWORD n = rangeLast - at + 1 < run ? rangeLast - at + 1 : run;
            if (ScsiRead10(&ctx->command, at, static_cast<WORD>(n), buffer) == 0) {
                answer = at + n - 1;
                found = true;
                at += n;
                continue;
            }
            bool failed = false;
            // Rereads a failed run block by block to find where reading stops; if every single
            // read succeeds, the scan goes on with the next run.
            for (DWORD i = 0; i < n; ++i) {
                if (ScsiRead10(&ctx->command, at + i, 1, buffer) != 0) {
                    failed = true;
                    break;
                }
                answer = at + i;
                found = true;
            }
            // The first unreadable block ends the window, so readable blocks behind it are not
            // considered. If it is the window's very first block, the search moves to the window
            // before.
            if (failed) break;
            at += n;
        }
        if (found) break;
        // Also keeps start - 1 from wrapping when first is 0.
        if (start == first) break;
        rangeLast = start - 1;
    }
    delete[] buffer;
    return found ? answer : last;
}

const SenseRule* MatchSenseRule(const SenseRule* rules, size_t count, const SffErrorRecord* record) {
    for (size_t i = 0; i < count; ++i) {
        const SenseRule& r = rules[i];
        if (r.key >= 0 && r.key != record->senseKey) continue;
        // asc2 is consulted only when asc is set. As the first match wins, specific rows must
        // stand before general ones.
        if (r.asc >= 0 && r.asc != record->asc && r.asc2 != record->asc) continue;
        if (r.opcode >= 0 && r.opcode != record->opcode) continue;
        return &r;
    }
    return nullptr;
}

DWORD CommonGetErrMsgStr(DrvSffContext* ctx, const Profile& profile, const SffErrorRecord* record, char* message,
                         char* advice) {
    message[0] = advice[0] = '\0';
    if (record->code == kSffErrHostAdapter) return GetAdapterErrorText(&ctx->adapterModule, record, message, advice);
    const UINT b = profile.messageBase;
    // These defaults survive when no sense rule matches: text number 0 and the advice at offset
    // 104.
    UINT text = 0, help = b + 104;
    if (record->code == kErrOtherStatus) {
        text = record->statusExtra == 7 ? b + 13 : b + 14;
    } else if (record->status == 2 && record->senseValid) {
        // With base 1000, a rule with message 5 and advice 101 selects texts 1005 and 1101.
        if (const SenseRule* r = MatchSenseRule(profile.senseRules, profile.senseRuleCount, record)) {
            text = b + r->message;
            help = b + r->advice;
        }
    } else if (record->status == 2) {
        text = b + 15;
    } else if (record->status == 8) {
        text = b + 16;
        help = b + 103;
    } else if (record->status == 0x22) {
        text = b + 17;
    } else {
        text = b + 18;
    }
    char chosen[256] = {};
    LoadDriverText(&ctx->messageModule, b, message);
    LoadDriverText(&ctx->messageModule, text, chosen);
    AppendString(message, "\r\n");
    AppendString(message, chosen);
    LoadDriverText(&ctx->adviceModule, help, advice);
    return 0;
}

void CopyCueSheetToCaller(DrvSffContext* ctx, const BYTE* sheet, DWORD length) {
    const SffWriteDescription& d = ctx->writeDescription;
    if (!d.cueSheetCopy || d.cueSheetCopySize == 0) return;
    std::memcpy(d.cueSheetCopy, sheet, length < d.cueSheetCopySize ? length : d.cueSheetCopySize);
}

DWORD OpenRawRead(DrvSffContext* ctx, DWORD count, DWORD hostBlockSize, DWORD subMode) {
    LegacyState& st = State(ctx);
    const DWORD rc = CommonSetIOBlockSize(ctx, 2352);
    if (rc) return rc;
    delete[] st.rawReadBuffer;
    // A count of 0 still allocates one block, so a null buffer means only that allocation failed
    // or nothing is open. The drive is already at 2352 bytes by then; CloseRawRead sets it back.
    st.rawReadBuffer = new (std::nothrow) BYTE[static_cast<size_t>(count ? count : 1) * 2352];
    st.rawReadBlocks = st.rawReadBuffer ? count : 0;
    if (!st.rawReadBuffer) return kSffErrNoMemory;
    // A raw sector starts with 12 sync and 4 header bytes, then 8 sub-header bytes in the Mode 2
    // forms. Sub-mode 17 thus gives offset 16 for 2336-byte host blocks, which keep the
    // sub-header, and 24 for 2048-byte ones.
    const bool form = (subMode >= 17 && subMode <= 20) || (subMode >= 33 && subMode <= 36);
    if (hostBlockSize == 2352)
        st.subHeaderOffset = 0;
    else if (subMode == 16 || subMode == 32 || (form && hostBlockSize == 2336))
        st.subHeaderOffset = 16;
    else
        st.subHeaderOffset = form ? 24 : 0;
    return 0;
}

DWORD CheckRawRead(const DrvSffContext* ctx, DWORD count) {
    const LegacyState& st = *reinterpret_cast<const LegacyState*>(ctx->driverPrivate.bytes);
    if (!st.rawReadBuffer) return kSffErrNoMemory;
    return count > st.rawReadBlocks ? kErrUnsupportedMode : 0;
}

// Does not check got against the buffer; the count must have passed CheckRawRead first.
void DeliverRawBlocks(DrvSffContext* ctx, DWORD got, BYTE* buffer, DWORD hostBlockSize) {
    const LegacyState& st = State(ctx);
    if (hostBlockSize == 2352) {
        std::memcpy(buffer, st.rawReadBuffer, static_cast<size_t>(got) * 2352);
    } else if (got) {
        const CdBlockLayout layout = {st.rawReadBuffer, 2352, got, buffer, hostBlockSize,
                                      static_cast<WORD>(st.subHeaderOffset)};
        ConvertBlockLayout(&layout);
    }
}

DWORD CloseRawRead(DrvSffContext* ctx) {
    LegacyState& st = State(ctx);
    delete[] st.rawReadBuffer;
    // Nulling lets a second close or a later open delete the pointer again without harm, and makes
    // CheckRawRead refuse further reads.
    st.rawReadBuffer = nullptr;
    st.rawReadBlocks = 0;
    return CommonSetIOBlockSize(ctx, 2048);
}

DWORD ExecuteCdb(SffCommandBlock* block, const BYTE* cdb, BYTE cdbLength, DWORD direction, void* data,
                 DWORD bytes) {
    const CommandDescriptor row = {cdb[0], cdbLength, 0, direction, kSffUnitBytes};
    if (direction == kSffDirNone)
        ScsiCmdSetup(block, &row);
    else
        ScsiCmdSetupData(block, &row, data, bytes);
    // Copied after the setup so that the caller's bytes are the ones sent; the row carries only
    // the opcode and length. cdbLength must not exceed the block's cdb array.
    std::memcpy(block->cdb, cdb, cdbLength);
    return ScsiCmdExecute(block);
}

}  // namespace legacy

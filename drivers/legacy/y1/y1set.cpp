// The Y1 command set; see y1set.h.
#include "drivers/legacy/y1/y1set.h"

#include <cstring>
#include <new>
#include <vector>

#include "drivers/core/cdsector.h"
#include "drivers/core/sysutil.h"
#include "drivers/core/mmccmd.h"
#include "drivers/core/scsicmd.h"
#include "drivers/legacy/oldcore/oldcore.h"
#include "platform/base/byteorder.h"
#include "platform/scsi/sense.h"

using namespace legacy;
using namespace oldcore;

namespace legacy {
// Drives a CD recorder through vendor SCSI commands (E2h, E5h, E6h, E9h, EAh) beside standard
// ones. Simple operations forward to shared helpers with a profile picked from the product id;
// information calls decode the medium byte, the TOC and the E5h track answer. Writing runs in
// order: start session, new track, continue, end track, end session. The disc-at-once path has the
// same steps but sends a cue sheet first. The calls share the context and LegacyState, which carry
// the track number, next write address, block size, control byte and first-write flag from one
// step to the next.
const SenseRule kY1SenseRules[] = {
    {1, -1, -1, -1, 1, 104},   {2, 0x04, -1, -1, 2, 103}, {2, -1, -1, -1, 3, 101}, {3, -1, -1, -1, 4, 104},
    {4, -1, -1, -1, 5, 104},   {5, -1, -1, -1, 6, 104},   {6, -1, -1, -1, 7, 103}, {8, -1, -1, -1, 8, 103},
    {11, 0xAD, -1, -1, 10, 102}, {11, -1, -1, -1, 9, 104}, {-1, -1, -1, -1, 12, 104},
};
// Derived from the array, 11 rows at present, so a new rule needs no second edit.
const size_t kY1SenseRuleCount = sizeof kY1SenseRules / sizeof kY1SenseRules[0];

// Builds the profile afresh on each call from the product id in the context. Index 5 is the last
// digit of the model name: '2' in CDR102 gives 3 as the first value, while '0' in CDR100 gives 11,
// the same numbers as strings 23 and 13 in the plug-in's table.
Profile Y1Profile(const DrvSffContext* ctx) {
    const bool cdr102 = ctx->command.productIdRaw[5] == '2';
    return {cdr102 ? 3u : 11u, 11, 35, 0x101000, 5900, kY1SenseRules, kY1SenseRuleCount, true};
}
}  // namespace legacy

namespace {

// Room for 225 cue entries of 8 bytes; Y1BuildCueSheet refuses a layout that needs more.
constexpr DWORD kCueSheetBytes = 1800;
// Counts repeats, not sends: with waits of 30 s once and 50 ms afterwards, a drive that keeps
// refusing holds the caller for about three minutes.
constexpr DWORD kGuardedRetries = 3000;
constexpr DWORD kSubchannelPolls = 501;

SffCommandBlock* Cmd(DrvSffContext* ctx) { return &ctx->command; }
const SffTrackRow& Row(const DrvSffContext* ctx) { return ctx->trackTable[ctx->trackIndex]; }

// Reads what the last command left in the sense buffer, so it must be asked before another command
// is sent and only means something after kSffErrCheckCondition.
BYTE SenseKey(const DrvSffContext* ctx) { return plat::scsi::SenseKey(ctx->command.senseBuffer); }
BYTE SenseAsc(const DrvSffContext* ctx) { return plat::scsi::SenseAsc(ctx->command.senseBuffer); }

// Vendor page 31h: speed in the high nibble of list byte 15, test writing in the low one.
DWORD EditPage31(DrvSffContext* ctx, int speedNibble, int testNibble) {
    // A negative nibble argument leaves that half of byte 15 as the drive reported it, so speed
    // and test writing can be set by separate calls without undoing each other.
    BYTE list[16] = {};
    DWORD rc = SffCmdModeSense6(Cmd(ctx), 0x31, sizeof list, list);
    if (rc) return rc;
    // With byte 15 at 11h and speedNibble 2, the low nibble 1 stays and the result is 21h.
    if (speedNibble >= 0) list[15] = static_cast<BYTE>((list[15] & 0x0F) | speedNibble << 4);
    if (testNibble >= 0) list[15] = static_cast<BYTE>((list[15] & 0xF0) | testNibble);
    // The first four bytes are the mode parameter header. Its length field is reserved in MODE
    // SELECT, and a zero block descriptor length makes the page start at byte 4.
    std::memset(list, 0, 4);
    return SffCmdModeSelect6(Cmd(ctx), sizeof list, list);
}

// The medium byte of the MODE SENSE header (page 3Fh).
DWORD MediumByte(DrvSffContext* ctx, BYTE* medium) {
    BYTE list[12] = {};
    // The medium byte is handed out even when the command failed, so callers test the return code
    // before they use it.
    const DWORD rc = SffCmdModeSense6(Cmd(ctx), 0x3F, sizeof list, list);
    *medium = list[1];
    return rc;
}

// Clears the buffer first, so bytes the drive does not send read as zero. The command block must
// be 10 bytes long, and data must hold the full count.
DWORD VendorIn(DrvSffContext* ctx, const BYTE* cdb, BYTE* data, DWORD bytes) {
    std::memset(data, 0, bytes);
    return ExecuteCdb(Cmd(ctx), cdb, 10, kSffDirIn, data, bytes);
}

// E5h track information.
DWORD TrackAnswer(DrvSffContext* ctx, DWORD track, BYTE* answer, BYTE length = 19) {
    // The callers read the start at byte 2, the length at byte 6, mode nibbles at 10 and 11 and
    // the free blocks at 12, the numbers being big-endian. The answer buffer must hold the
    // requested length, and the track number is cut to one byte.
    const BYTE cdb[10] = {0xE5, 0, 0, 0, 0, static_cast<BYTE>(track), 0, 0, length, 0};
    return VendorIn(ctx, cdb, answer, length);
}

// Disc type 0 gives 4, type 5 gives 1 and other types give 2; the code goes into byte 3 of the E2h
// command.
BYTE ModeCodeOfDiscType(DWORD discType) { return discType == 0 ? 4 : discType == 5 ? 1 : 2; }

// Fetches only the four header bytes: byte 2 is the first track number and byte 3 the last.
DWORD TocHeader(DrvSffContext* ctx, BYTE* toc) {
    std::memset(toc, 0, 4);
    return LegacyReadToc(Cmd(ctx), 0, 0, 4, toc);
}

// Callers take the session count from byte 2 when asking for session 0, and the first track of the
// requested session from byte 6.
DWORD SessionAnswer(DrvSffContext* ctx, BYTE session, BYTE* toc) {
    std::memset(toc, 0, 12);
    return LegacyReadToc(Cmd(ctx), session, 0x40, 12, toc);
}

// Writes `count` blocks of the drive's block size: E6h while the session's first write is
// due (its mode byte plus 1 for pre-emphasis, 2 for four channels and 10h for flag bit 7 of
// the current track), WRITE(10) at 0 after; a refusal with sense 9/B8h is repeated after the
// retry delay (50 ms after the first repeat), at most 3000 times.
DWORD GuardedWrite(DrvSffContext* ctx, BYTE mode, WORD count, BYTE* data) {
    LegacyState& st = State(ctx);
    const SffTrackRow& r = Row(ctx);
    // The additions stack on the caller's base mode: base 4 with flags 90h becomes 4 + 1 + 10h =
    // 15h. They matter only for E6h, as WRITE(10) does not carry the mode.
    if (r.controlFlags & 0x10) mode += 1;
    if (r.controlFlags & 0x20) mode += 2;
    if (r.controlFlags & 0x80) mode += 0x10;
    DWORD rc = 0;
    for (DWORD attempt = 0;; ++attempt) {
        if (st.firstWrite) {
            const BYTE cdb[10] = {0xE6, 0, 0, 0, 0, static_cast<BYTE>(ctx->trackNumber), mode,
                                  static_cast<BYTE>(count >> 8), static_cast<BYTE>(count), st.controlByte};
            rc = ExecuteCdb(Cmd(ctx), cdb, 10, kSffDirOut2, data, DWORD(count) * ctx->command.blockSize);
        } else {
            rc = C1CmdWrite10(Cmd(ctx), 0, count, st.controlByte, data);
        }
        // Success and other errors leave the loop at once; only the 9/B8h refusal is repeated, and
        // the last refusal is returned once the bound is reached.
        if (!(rc == kSffErrCheckCondition && SenseKey(ctx) == 9 && SenseAsc(ctx) == 0xB8) ||
            attempt >= kGuardedRetries)
            break;
        drvutil::SleepMs(st.retryDelay);
        // The delay lives in the state, so after the first refusal (30 s as set by
        // DrvY1StartSessionDO) later waits take 50 ms, also in later calls of the same session.
        if (attempt == 0) st.retryDelay = 50;
    }
    // Cleared after the loop and not inside it, so that repeats of a refused first write still go
    // out as E6h.
    st.firstWrite = 0;
    return rc;
}

// Gives the E6h mode of an audio track: flags B0h, for example, make 5 + 2 + 10h = 17h.
// GuardedWrite applies the same additions to its own base instead of calling this.
BYTE AudioModeByte(const SffTrackRow& r) {
    BYTE mode = (r.controlFlags & 0x10) ? 5 : 4;
    if (r.controlFlags & 0x20) mode += 2;
    if (r.controlFlags & 0x80) mode += 0x10;
    return mode;
}

}  // namespace

DWORD DrvY1Init(DrvSffContext* ctx) {
    CommonInit(ctx, Y1Profile(ctx));
    InitSectorEncoder();  // this set encodes the raw sectors of its data tracks
    return 0;
}
DWORD DrvY1Ready(DrvSffContext* ctx) { return CommonReady(ctx); }
DWORD DrvY1Eject(DrvSffContext* ctx) { return CommonEject(ctx); }
DWORD DrvY1CtlEjectButton(DrvSffContext* ctx, DWORD lock) { return CommonCtlEjectButton(ctx, lock); }
DWORD DrvY1GetIOBlockSize(DrvSffContext* ctx, WORD* size) { return CommonGetIOBlockSize(ctx, size); }
DWORD DrvY1SetIOBlockSize(DrvSffContext* ctx, WORD size) { return CommonSetIOBlockSize(ctx, size); }
DWORD DrvY1DoDiagnostic(DrvSffContext* ctx) { return CommonDoDiagnostic(ctx); }
DWORD DrvY1Diagnostic(DrvSffContext* ctx, BYTE* out) { return CommonDiagnostic(ctx, out); }
DWORD DrvY1GetBuffSize(DrvSffContext* ctx, DWORD* size) { return CommonGetBuffSize(ctx, size); }
// The profile is looked up on each call, so the answer follows the model in the context and not
// one remembered from start-up.
DWORD DrvY1GetDriveInfo(DrvSffContext* ctx, BYTE* record) { return CommonGetDriveInfo(ctx, Y1Profile(ctx), record); }
DWORD DrvY1GetDriveInfo3(DrvSffContext* ctx, BYTE* record) { return CommonGetDriveInfo3(ctx, Y1Profile(ctx), record); }
DWORD DrvY1GetDriveSupportSpeed(DrvSffContext* ctx, DWORD* writeSpeeds, DWORD* readSpeeds) {
    return CommonGetDriveSupportSpeed(Y1Profile(ctx), writeSpeeds, readSpeeds);
}
DWORD DrvY1GetErrMsgStr(DrvSffContext* ctx, const SffErrorRecord* record, char* message, char* advice) {
    return CommonGetErrMsgStr(ctx, Y1Profile(ctx), record, message, advice);
}
DWORD DrvY1GetFreeAreaMultiSes(DrvSffContext* ctx, DWORD* blocks) {
    // The shared helper measures through the function passed here, so the result rests on the
    // rules of DrvY1GetFreeArea.
    return FreeAreaLessReserve(ctx, DrvY1GetFreeArea, blocks);
}
DWORD DrvY1IsRW(DrvSffContext*, WORD* out) {
    *out = 0;
    return 0;
}

DWORD DrvY1SetSpeed(DrvSffContext* ctx, DWORD speedCode) {
    // Code 1 becomes nibble 0, code 2 becomes 1, and other codes, such as the 255 from
    // DrvY1GetRealTrackLength, become 2. The -1 keeps the test-writing nibble.
    return EditPage31(ctx, speedCode == 1 ? 0 : speedCode == 2 ? 1 : 2, -1);
}

// ---- Information ------------------------------------------------------------------------

DWORD DrvY1GetAllArea(DrvSffContext* ctx, DWORD* blocks) {
    DWORD last = 0, length = 0;
    const DWORD rc = LegacyReadCapacity(Cmd(ctx), &last, &length);
    // READ CAPACITY reports the last block address, so the count is one more: last block 332999
    // means 333000 blocks. On failure the caller's value stays untouched.
    if (rc == 0) *blocks = last + 1;
    return rc;
}

DWORD DrvY1GetFreeArea(DrvSffContext* ctx, DWORD* blocks) {
    BYTE toc[4], medium = 0, answer[19];
    DWORD rc = TocHeader(ctx, toc);
    if (rc) return rc;
    if ((rc = MediumByte(ctx, &medium)) != 0) return rc;
    *blocks = 0;
    // Without both bits 7 and 3 of the medium byte the answer is zero free blocks with success,
    // and the drive is not asked further.
    if (!(medium & 0x80) || !(medium & 0x08)) return 0;
    // Free space is reported for the track after the last one: with last track 3, track 4 is
    // queried.
    rc = TrackAnswer(ctx, toc[3] + 1u, answer);
    // Sense 3/11h on that track is taken as nothing written yet, so the whole capacity counts as
    // free.
    if (rc == kSffErrCheckCondition && SenseKey(ctx) == 3 && SenseAsc(ctx) == 0x11) return DrvY1GetAllArea(ctx, blocks);
    if (rc) return rc;
    *blocks = plat::GetBe32(answer + 12);
    return 0;
}

DWORD DrvY1GetFirstWriteAddress(DrvSffContext* ctx, DWORD* address) {
    // Byte 8 asks for 6 bytes; the address is the big-endian number in answer bytes 1 to 4.
    const BYTE cdb[10] = {0xE2, 0, 0, ModeCodeOfDiscType(ctx->writeDescription.discType), 0, 0, 0, 0, 6, 0};
    BYTE answer[6];
    const DWORD rc = VendorIn(ctx, cdb, answer, sizeof answer);
    if (rc == 0) *address = plat::GetBe32(answer + 1);
    return rc;
}

DWORD DrvY1GetNumSession(DrvSffContext* ctx, WORD* count) {
    BYTE toc[12];
    const DWORD rc = SessionAnswer(ctx, 0, toc);
    if (rc == 0) *count = toc[2];
    return rc;
}

DWORD DrvY1GetNumTrack(DrvSffContext* ctx, WORD* count) {
    BYTE toc[4];
    const DWORD rc = TocHeader(ctx, toc);
    // First 1 and last 5 give 5 tracks. The zero test is needed because 0 - 0 + 1 would report one
    // track where there is none.
    if (rc == 0) *count = toc[3] == 0 ? 0 : static_cast<WORD>(toc[3] - toc[2] + 1);
    return rc;
}

DWORD DrvY1GetFirstTrackNo(DrvSffContext* ctx, WORD* first, WORD* last) {
    BYTE toc[4];
    const DWORD rc = TocHeader(ctx, toc);
    if (rc == 0) {
        *first = toc[2];
        *last = toc[3];
    }
    return rc;
}

namespace {
// Fills exactly 13 characters and adds no terminator. The field is cleared first, so a failed read
// leaves zeros and not an older number.
DWORD ReadCatalogue(DrvSffContext* ctx, char* out) {
    BYTE q[24] = {};
    std::memset(out, 0, 13);
    const DWORD rc = LegacyReadSubChannel(Cmd(ctx), q, sizeof q, 2, 0);
    if (rc == 0) std::memcpy(out, q + 9, 13);
    return rc;
}

DWORD ReadIsrc(DrvSffContext* ctx, DWORD track, char* out) {
    BYTE q[24] = {};
    std::memset(out, 0, 12);
    const DWORD rc = LegacyReadSubChannel(Cmd(ctx), q, sizeof q, 3, static_cast<BYTE>(track));
    // Bit 7 of byte 8 marks a valid ISRC. Without it the call still succeeds and leaves twelve
    // zero bytes.
    if (rc == 0 && (q[8] & 0x80)) std::memcpy(out, q + 9, 12);
    return rc;
}

// Byte 7 of the vendor sub-channel answer F0h.
DWORD VendorF0Byte(DrvSffContext* ctx, DWORD* out) {
    BYTE q[12] = {};
    const DWORD rc = LegacyReadSubChannel(Cmd(ctx), q, sizeof q, 0xF0, 0);
    if (rc == 0) *out = q[7];
    return rc;
}

// The highest session whose first track is not above the track.
BYTE SessionOfTrack(DrvSffContext* ctx, DWORD track) {
    WORD sessions = 0;
    if (DrvY1GetNumSession(ctx, &sessions) != 0) return 0;
    // Searches from the last session down. With sessions starting at tracks 1, 4 and 7, track 5
    // fails on 7 and matches 4, giving session 2. A session that cannot be read is passed over,
    // and 0 means no match.
    for (WORD s = sessions; s >= 1; --s) {
        BYTE toc[12];
        if (SessionAnswer(ctx, static_cast<BYTE>(s), toc) == 0 && toc[6] <= track) return static_cast<BYTE>(s);
    }
    return 0;
}

void MediumWords(BYTE medium, SffMediaInfo3* r) {
    // Treats six consecutive DWORD fields from recordValid on as an array, so their order in
    // SffMediaInfo3 must not change. Bit 7 goes to the first and bit 2 to the sixth: medium A9h
    // sets the first, third and fifth, and its low two bits make discKind 1.
    DWORD* words = &r->recordValid;
    for (int i = 0; i < 6; ++i) words[i] = (medium >> (7 - i)) & 1;
    r->discKind = medium & 3;
}
}  // namespace

DWORD DrvY1GetMediaInfo(DrvSffContext* ctx, SffMediaInfo* record) {
    BYTE medium = 0;
    DWORD rc = MediumByte(ctx, &medium);
    if (rc) return rc;
    // Bit 7 clear gives status 0. Otherwise bit 5 selects the pair 1/2 or 3/4 and bit 3 the higher
    // value of the pair, so A8h gives 2 and 88h gives 4.
    if (!(medium & 0x80))
        record->status = 0;
    else if (medium & 0x20)
        record->status = (medium & 0x08) ? 2 : 1;
    else
        record->status = (medium & 0x08) ? 4 : 3;
    if ((rc = VendorF0Byte(ctx, &record->reserved4)) != 0) return rc;
    return ReadCatalogue(ctx, record->mediaCatalogNumber);
}

DWORD DrvY1GetMediaInfo2(DrvSffContext* ctx, SffMediaInfo2* record) {
    BYTE medium = 0;
    const DWORD rc = MediumByte(ctx, &medium);
    if (rc) return rc;
    SffMediaInfo3 r = {};
    // MediumWords needs the larger record, so one is seeded from the caller's head, edited and
    // copied back. This relies on head having the same layout as the start of SffMediaInfo3.
    std::memcpy(&r, record->head, sizeof record->head);
    MediumWords(medium, &r);
    // The result is ignored on purpose of the flow: on failure the field keeps the value copied
    // from the caller, and the call goes on.
    VendorF0Byte(ctx, &r.reserved32);
    std::memcpy(record->head, &r, sizeof record->head);
    record->reserved51 = 0;
    return 0;
}

DWORD DrvY1GetMediaInfo3(DrvSffContext* ctx, SffMediaInfo3* r) {
    const BYTE request = r->requestFlags;
    BYTE medium = 0;
    DWORD rc = MediumByte(ctx, &medium);
    if (rc) return rc;
    MediumWords(medium, r);
    // Here a failure ends the call with 1 and not with the command's own code, unlike in
    // DrvY1GetMediaInfo2, which carries on.
    if (VendorF0Byte(ctx, &r->reserved32) != 0) return 1;
    if ((rc = DrvY1GetAllArea(ctx, &r->totalBlocks)) != 0) return rc;
    if ((rc = DrvY1GetFreeArea(ctx, &r->freeBlocks)) != 0) return rc;
    WORD sessions = 0, tracks = 0;
    if ((rc = DrvY1GetNumSession(ctx, &sessions)) != 0) return rc;
    if ((rc = DrvY1GetNumTrack(ctx, &tracks)) != 0) return rc;
    r->sessionCount = sessions;
    r->recordedTrackCount = tracks;
    const BYTE kind = medium & 3;
    // Kinds 2 and 3 from the medium byte stand as they are; for 0 and 1 the recorded tracks are
    // examined through DrvY1GetTrackInfo3.
    if (kind == 2 || kind == 3) {
        r->discKind = kind;
    } else {
        // The mode of the first track of the last session decides.
        BYTE fromTracks = 0;
        if ((rc = C1DiscTypeFromTracks(ctx, tracks, &fromTracks, &DrvY1GetTrackInfo3)) != 0) return rc;
        r->discKind = fromTracks;
    }
    // Skipped on a disc with neither sessions nor tracks. If the session query fails, neither
    // field is changed here.
    if (sessions || tracks) {
        BYTE toc[12];
        if (SessionAnswer(ctx, 0, toc) == 0) {
            if (toc[3] == 0)
                r->noFreeSpace = 1;
            else
                r->lastSessionOpen = 1;
        }
    }
    r->resultFlags = 0;
    // The request bits switch work off: a set bit skips the read, and a result flag is raised only
    // when its read succeeded. A successful C0 read replaces the vendor F0h byte stored earlier.
    if (!(request & 1) && C1ReadPointC0(Cmd(ctx), &r->reserved32) == 0) r->resultFlags |= 1;
    if (!(request & kSffMediaNoCatalog) && ReadCatalogue(ctx, r->mediaCatalogNumber) == 0)
        r->resultFlags |= kSffMediaHasCatalog;
    r->requestFlags = request;
    r->reserved70[1] = 0;
    return 0;
}

DWORD DrvY1GetTrackInfo(DrvSffContext* ctx, WORD track, SffTrackInfo* record) {
    BYTE answer[19];
    DWORD rc = TrackAnswer(ctx, track, answer);
    if (rc) {
        // On sense 3/11h the fields are zeroed but the error is still returned, whereas
        // DrvY1GetTrackInfo2 turns the same sense into a successful answer.
        if (rc == kSffErrCheckCondition && SenseKey(ctx) == 3 && SenseAsc(ctx) == 0x11)
            record->trackLength = record->trackStart = record->trackKind = 0;
        return rc;
    }
    record->trackLength = plat::GetBe32(answer + 6);
    record->trackStart = plat::GetBe32(answer + 2);
    const BYTE mode = answer[11] & 0x0F;
    // Modes 1 and 2 are kept and other values become 0, the kind that the write path treats as
    // audio.
    record->trackKind = mode == 1 || mode == 2 ? mode : 0;
    if ((rc = ReadIsrc(ctx, track, record->isrc)) != 0) return rc;
    record->sessionNumber = SessionOfTrack(ctx, track);
    return 0;
}

DWORD DrvY1GetTrackInfo2(DrvSffContext* ctx, WORD track, SffTrackInfo3* r) {
    DWORD rc = ReadIsrc(ctx, track, r->isrc);
    if (rc) return rc;
    BYTE answer[19];
    r->trackNumber = track;
    rc = TrackAnswer(ctx, track, answer);
    // An unwritten track is reported as start and length 0 with the full capacity free. The sense
    // bytes must be tested before DrvY1GetAllArea sends its own command.
    if (rc == kSffErrCheckCondition && SenseKey(ctx) == 3 && SenseAsc(ctx) == 0x11) {
        r->trackStart = r->trackLength = 0;
        r->trackModeNibble = r->dataMode = r->reserved14[0] = 0;
        return DrvY1GetAllArea(ctx, &r->freeBlocks);
    }
    if (rc) return rc;
    r->trackStart = plat::GetBe32(answer + 2);
    r->trackLength = plat::GetBe32(answer + 6);
    r->freeBlocks = plat::GetBe32(answer + 12);
    // Byte 10 holds two values: 45h gives trackModeNibble 5 and 4 in the reserved field.
    r->trackModeNibble = answer[10] & 0x0F;
    r->reserved14[0] = answer[10] >> 4;
    r->dataMode = answer[11] & 0x0F;
    r->sessionNumber = SessionOfTrack(ctx, track);
    BYTE toc[12] = {};
    // Byte 5 lies in the first track descriptor, after the 4-byte header; 14h there splits into
    // ADR 1 and control 4.
    if ((rc = LegacyReadToc(Cmd(ctx), static_cast<BYTE>(track), 0, sizeof toc, toc)) != 0) return rc;
    r->adr = toc[5] >> 4;
    r->control = toc[5] & 0x0F;
    r->layoutCode = 15;
    r->reserved54[13] = 0;
    return 0;
}

DWORD DrvY1GetTrackInfo3(DrvSffContext* ctx, WORD track, SffTrackInfo3* record) {
    // Works on a cleared copy that takes over only the request flags. It is copied back on errors
    // too, so the caller's old contents never survive.
    SffTrackInfo3 r = {};
    r.requestFlags = record->requestFlags;
    const DWORD rc = DrvY1GetTrackInfo2(ctx, track, &r);
    std::memcpy(record, &r, sizeof r);
    return rc;
}

DWORD DrvY1GetSessionInfo(DrvSffContext* ctx, WORD session, SffMediaInfo* record) {
    BYTE toc[12];
    DWORD rc = SessionAnswer(ctx, static_cast<BYTE>(session), toc);
    if (rc) return rc;
    // The status field receives the first track number of the session here; the catalogue number
    // is the one of the whole disc.
    record->status = toc[6];
    return ReadCatalogue(ctx, record->mediaCatalogNumber);
}

DWORD DrvY1IsPacket(DrvSffContext* ctx, WORD* out) {
    BYTE first[2] = {}, answer[19];
    *out = 0;
    // The two-byte answer for track 1 supplies in byte 1 the track to examine. Byte 10 of that
    // track's answer must have bits 0 and 2 both set, so 05h and 07h pass and 04h does not. A
    // failed command counts as not packet.
    if (TrackAnswer(ctx, 1, first, 2) == 0 && first[1] != 0 && TrackAnswer(ctx, first[1], answer) == 0 &&
        (answer[10] & 0x05) == 0x05)
        *out = 1;
    return 0;
}

// ---- Reading ----------------------------------------------------------------------------

DWORD DrvY1Read(DrvSffContext* ctx, DWORD address, WORD count, BYTE* buffer) {
    return LegacyRead6(Cmd(ctx), address, count, buffer);
}

DWORD DrvY1ReadCDDA(DrvSffContext* ctx, DWORD type, DWORD address, WORD count, BYTE* buffer) {
    // Type 0 opens audio reading, type 1 reads on, and type 2 reads the last run and returns to
    // 2048-byte blocks. A count of 0 does only the switching.
    switch (type) {
        case 0: {
            DWORD rc = SffModeSelectBlockSize(Cmd(ctx), 2352);
            if (rc) return rc;
            // Gives the drive two seconds after the block size change; the ready check that
            // follows is made without looking at its result.
            drvutil::SleepMs(2000);
            DrvY1Ready(ctx);
            return count ? LegacyReadCdda(Cmd(ctx), address, buffer, count) : 0;
        }
        case 1: return count ? LegacyReadCdda(Cmd(ctx), address, buffer, count) : 0;
        case 2: {
            if (count) {
                const DWORD rc = LegacyReadCdda(Cmd(ctx), address, buffer, count);
                if (rc) return rc;
            }
            return SffModeSelectBlockSize(Cmd(ctx), 2048);
        }
        default: return 0;
    }
}

DWORD DrvY1Verify(DrvSffContext* ctx, DWORD address, DWORD count) {
    // A count of 0 opens the verify pass by selecting raw blocks. Later calls read into the work
    // buffer only to see whether the read succeeds; the data is not used.
    if (count == 0) return CommonSetIOBlockSize(ctx, 2352);
    // A run larger than the conversion buffer would be read past its end.
    if (!ctx->workBuffer || ctx->workBufferSize < count * ctx->command.blockSize) return kSffErrNoMemory;
    return LegacyRead6(Cmd(ctx), address, static_cast<WORD>(count), ctx->workBuffer);
}

DWORD DrvY1ReadEx(DrvSffContext* ctx, DWORD type, DWORD address, DWORD count, BYTE* buffer, DWORD hostBlockSize,
                  DWORD subMode) {
    LegacyState& st = State(ctx);
    // Type 0 opens, 1 reads and 2 closes. Reads go into the raw buffer of the state and are then
    // laid out in the caller's buffer by hostBlockSize.
    switch (type) {
        case 0: return OpenRawRead(ctx, count, hostBlockSize, subMode);
        case 1: {
            if (count == 0 || !buffer) return 0;
            if (const DWORD refused = CheckRawRead(ctx, count)) return refused;
            const DWORD rc = ScsiRead10(Cmd(ctx), address, static_cast<WORD>(count), st.rawReadBuffer);
            if (rc) return rc;
            DeliverRawBlocks(ctx, count, buffer, hostBlockSize);
            return 0;
        }
        case 2: return CloseRawRead(ctx);
        default: return 0;
    }
}

// ---- Track at once ----------------------------------------------------------------------

DWORD DrvY1StartSession(DrvSffContext* ctx) {
    DWORD rc = EnterSession(ctx);
    if (rc) return rc;
    WORD tracks = 0;
    if ((rc = DrvY1GetNumTrack(ctx, &tracks)) != 0) return rc;
    // The new track follows the recorded ones: three tracks on the disc make this number 4.
    ctx->trackNumber = tracks + 1u;
    // Changes only the test-writing nibble; the next call edits the speed nibble of the same page.
    if ((rc = EditPage31(ctx, -1, ctx->writeSettings.testWrite == 1 ? 1 : 0)) != 0) return rc;
    return DrvY1SetSpeed(ctx, ctx->writeSettings.speedCode);
}

DWORD DrvY1WriteNewTrack(DrvSffContext* ctx) {
    DWORD rc = EnterTrack(ctx);
    if (rc) return rc;
    const SffTrackRow& r = Row(ctx);
    // Must come before the first write, because the transfer length is blocks times this size:
    // 2352 for kind 0, 2048 for kind 1, 2336 for others.
    if ((rc = CommonSetIOBlockSize(ctx, r.trackKind == 0 ? 2352 : r.trackKind == 1 ? 2048 : 2336)) != 0) return rc;
    // Reset for each track, since a kind 2 track before this one left 40h here.
    State(ctx).controlByte = 0;
    // Packs both flag bytes into one word, the track flags on top: control 10h and track flags 02h
    // make 0210h.
    if (SetupSectorFormat(ctx->writeDescription.writeMode, r.trackKind, r.controlFlags | WORD(r.trackFlags) << 8,
                          r.sourceBlockSize, 3) == kCdFormatOk)
        SetEncoderBuffer(ctx->workBuffer, ctx->workBufferSize);
    return 0;
}

DWORD DrvY1WriteContinue(DrvSffContext* ctx, WORD blocks, BYTE* data) {
    bool first = false;
    DWORD rc = CheckWriting(ctx, &first);
    if (rc) return rc;
    LegacyState& st = State(ctx);
    // The sector encoder is shared by every drive of this plug-in: convert into this
    // drive's own work buffer, never one a closed drive left behind.
    SetEncoderBuffer(ctx->workBuffer, ctx->workBufferSize);
    BYTE* encoded = EncodeBlocksForWrite(data, blocks, ctx->nextWriteAddress);
    if (!encoded) return kSffErrNoMemory;
    // The first run opens the track with E6h, which carries the mode; later runs use WRITE(10)
    // with address 0 and repeat only the control byte.
    if (first) {
        const SffTrackRow& r = Row(ctx);
        BYTE mode = 0;
        if (r.trackKind == 0) {
            mode = AudioModeByte(r);
        } else if (r.trackKind == 1) {
            mode = 1;
        } else if (r.trackKind == 2) {
            mode = 2;
            st.controlByte = 0x40;
        }
        if (r.controlFlags & 0x08) mode += 8;
        const BYTE cdb[10] = {0xE6, 0, 0, 0, 0, 0, mode, static_cast<BYTE>(blocks >> 8), static_cast<BYTE>(blocks),
                              st.controlByte};
        rc = ExecuteCdb(Cmd(ctx), cdb, 10, kSffDirOut2, encoded, DWORD(blocks) * ctx->command.blockSize);
        if (rc) return rc;
        // Moved on only after the drive accepted the run, so a failed first write does not count
        // as an opened track.
        ctx->writeState = kStateWriting;
    } else {
        if ((rc = C1CmdWrite10(Cmd(ctx), 0, blocks, st.controlByte, encoded)) != 0) return rc;
    }
    ctx->trackBlocksWritten += blocks;
    return 0;
}

DWORD DrvY1EndTrack(DrvSffContext* ctx) {
    const DWORD rc = EndTrackState(ctx);
    if (rc) return rc;
    return MmcSynchronizeCache(Cmd(ctx), FALSE);
}

DWORD DrvY1EndSession(DrvSffContext* ctx) {
    const DWORD rc = EndSessionState(ctx);
    if (rc) return rc;
    // A test write leaves nothing to close, so E9h is not sent.
    if (ctx->writeSettings.testWrite == 1) return 0;
    BYTE type = 0;
    if (ctx->writeDescription.trackCount > 0 && ctx->trackTable[0].trackKind != 0) {
        const DWORD disc = ctx->writeDescription.discType;
        // A first track of kind 0 leaves the type at 0; otherwise the disc type decides. Disc type
        // 5 with keepOpen gives byte 8 the value 08h + 1 = 09h.
        type = disc == 0 || disc == 5 ? 1 : disc == 3 ? 4 : 2;
    }
    const BYTE cdb[10] = {0xE9, 0, 0, 0, 0, 0, 0, 0,
                          static_cast<BYTE>((ctx->writeDescription.keepOpen ? 1 : 0) << 3 | type), 0};
    return ExecuteCdb(Cmd(ctx), cdb, 10, kSffDirNone, nullptr, 0);
}

// ---- Disc at once -----------------------------------------------------------------------

DWORD Y1BuildCueSheet(DrvSffContext* ctx, BYTE* sheet, DWORD* rc) {
    // Returns the sheet length in bytes, or 0 with rc set to kErrUnsupportedMode. The sheet must
    // hold kCueSheetBytes, and nextWriteAddress must already be the start of the session.
    const SffWriteDescription& d = ctx->writeDescription;
    *rc = 0;
    std::memset(sheet, 0, kCueSheetBytes);
    // Lead-in and lead-out take two entries, a catalogue number two, and each track two plus two
    // for an ISRC. So 99 tracks without codes need 200 entries (1600 bytes) and fit, while with
    // ISRCs they need 398 entries (3184 bytes) and are refused.
    DWORD entries = 2 + (d.catalogNumber[0] ? 2 : 0);
    for (int i = 0; i < d.trackCount; ++i) entries += (ctx->trackTable[i].isrc[0] ? 2 : 0) + 2;
    if (d.trackCount <= 0 || entries * 8 > kCueSheetBytes) {
        *rc = kErrUnsupportedMode;
        return 0;
    }
    struct Kind {
        BYTE ctl, form, second;
    };
    // Cleared by kindOf when a track cannot be expressed; tested once, after the whole sheet is
    // built.
    bool ok = true;
    auto kindOf = [&](const SffTrackRow& r) {
        Kind k = {0, 0, 0};
        const BYTE sub = r.controlFlags & 3;
        if (r.trackKind == 0) {
            if (sub == 0) {
                if (r.controlFlags & 0x80) k.second = 8;
                if (r.controlFlags & 0x40) k.second += 0x30;
                k.ctl = static_cast<BYTE>(((r.controlFlags & 0x20) ? 0x80 : 0) | ((r.controlFlags & 0x10) ? 0x10 : 0));
            }
        } else {
            if (r.trackKind == 1) {
                k.form = 2;
            } else if (r.trackKind == 2) {
                // Kind 2 tracks take their form from the disc type: 3 gives 4, 4 gives 5 and 6
                // gives 3. Other disc types have no form here and make the sheet fail.
                k.form = d.discType == 3 ? 4 : d.discType == 4 ? 5 : d.discType == 6 ? 3 : 0;
                if (k.form == 0) ok = false;
            } else {
                ok = false;
            }
            k.ctl = 0x40;
            if (sub == 3) ok = false;
            k.second = sub == 0 ? 3 : sub == 1 ? 6 : 7;
        }
        if (r.controlFlags & 0x08) k.ctl |= 0x20;
        return k;
    };
    auto put = [](BYTE* e, BYTE ctlAdr, BYTE track, BYTE index, BYTE form, BYTE second, LONG address) {
        e[0] = ctlAdr;
        // AAh is the lead-out mark and not a number, so it bypasses the BCD conversion.
        e[1] = track == 0xAA ? 0xAA : ToBcd(track);
        e[2] = ToBcd(index);
        e[3] = form;
        e[4] = second;
        BYTE msf[3];
        LbaToMsf(address, msf, FALSE);
        e[5] = ToBcd(msf[0]);
        e[6] = ToBcd(msf[1]);
        e[7] = ToBcd(msf[2]);
    };
    BYTE* e = sheet;
    if (d.catalogNumber[0]) {
        // The 13 digits are split 7 and 6 over two entries; the last byte stays zero from the
        // initial clearing.
        e[0] = 0x02;
        std::memcpy(e + 1, d.catalogNumber, 7);
        e[8] = 0x02;
        std::memcpy(e + 9, d.catalogNumber + 7, 6);
        e += 16;
    }
    Kind k = kindOf(ctx->trackTable[0]);
    // The lead-in entry takes control bits and form from the first track.
    put(e, static_cast<BYTE>(k.ctl | 1), 0, 0, k.form, 0, -150);
    e += 8;
    LONG address = ctx->nextWriteAddress;
    for (int i = 0; i < d.trackCount; ++i) {
        const SffTrackRow& r = ctx->trackTable[i];
        k = kindOf(r);
        const BYTE number = static_cast<BYTE>(d.firstTrackNumber + i);
        if (r.isrc[0]) {
            e[0] = static_cast<BYTE>(k.ctl | 3);
            e[1] = number;
            std::memcpy(e + 2, r.isrc, 6);
            e[8] = static_cast<BYTE>(k.ctl | 3);
            e[9] = number;
            std::memcpy(e + 10, r.isrc + 6, 6);
            e += 16;
        }
        // Each track gets index 0 at its start and index 1 after the pregap. From -150 with 150
        // pregap and 10000 data blocks, index 1 falls on 0 and the next track starts at 10000.
        put(e, static_cast<BYTE>(k.ctl | 1), number, 0, k.form, k.second, address);
        e += 8;
        address += static_cast<LONG>(r.pregapExtra);
        put(e, static_cast<BYTE>(k.ctl | 1), number, 1, k.form, k.second, address);
        e += 8;
        address += static_cast<LONG>(r.dataBlocks + r.postgap);
    }
    // The lead-out sits where the last track ends and reuses that track's control bits and form.
    put(e, static_cast<BYTE>(k.ctl | 1), 0xAA, 1, k.form, 0, address);
    e += 8;
    if (!ok) {
        *rc = kErrUnsupportedMode;
        return 0;
    }
    return static_cast<DWORD>(e - sheet);
}

DWORD DrvY1StartSessionDO(DrvSffContext* ctx) {
    // In any state but opened the call does nothing and reports success.
    if (ctx->writeState != kStateOpened) return 0;
    EnterSession(ctx);
    LegacyState& st = State(ctx);
    ctx->trackNumber = static_cast<DWORD>(ctx->writeDescription.firstTrackNumber);
    // Arms GuardedWrite: its next call sends E6h, and the first refusal is followed by a 30 s
    // wait.
    st.firstWrite = 1;
    st.retryDelay = 30000;
    const DWORD type = ctx->writeDescription.discType;
    DWORD rc = CommonSetIOBlockSize(ctx, type == 5 ? 2048 : (type == 3 || type == 4 || type == 6) ? 2336 : 2352);
    if (rc) return rc;
    if ((rc = EditPage31(ctx, -1, ctx->writeSettings.testWrite == 1 ? 1 : 0)) != 0) return rc;
    if ((rc = DrvY1SetSpeed(ctx, ctx->writeSettings.speedCode)) != 0) return rc;
    BYTE page32[20] = {};
    if ((rc = SffCmdModeSense6(Cmd(ctx), 0x32, sizeof page32, page32)) != 0) return rc;
    // Clears only three header bytes; byte 3, the block descriptor length, goes back as the drive
    // reported it.
    page32[0] = page32[1] = page32[2] = 0;
    page32[15] = ctx->writeDescription.writeMode == 0 ? 4 : 0;
    if ((rc = SffCmdModeSelect6(Cmd(ctx), sizeof page32, page32)) != 0) return rc;
    DWORD start = 0;
    if ((rc = DrvY1GetFirstWriteAddress(ctx, &start)) != 0) return rc;
    // A start of 0 becomes -150 because the two-second pregap of the first track lies before block
    // 0. The cue sheet and the sector encoder count from this value.
    ctx->nextWriteAddress = start == 0 ? -150 : static_cast<LONG>(start);
    BYTE* sheet = new (std::nothrow) BYTE[kCueSheetBytes];
    if (!sheet) return kSffErrNoMemory;
    const DWORD length = Y1BuildCueSheet(ctx, sheet, &rc);
    if (rc == 0) {
        CopyCueSheetToCaller(ctx, sheet, length);
        const BYTE cdb[10] = {0xEA, 0, 0, 0, 0, 0, 0, static_cast<BYTE>(length >> 8), static_cast<BYTE>(length), 0};
        rc = ExecuteCdb(Cmd(ctx), cdb, 10, kSffDirOut, sheet, length);
    }
    delete[] sheet;
    return rc;
}

DWORD DrvY1WriteNewTrackDO(DrvSffContext* ctx) {
    DWORD rc = EnterTrack(ctx);
    if (rc) return rc;
    const SffTrackRow& r = Row(ctx);
    LegacyState& st = State(ctx);
    st.controlByte = 0;
    WORD size = 2352;
    if (r.trackKind == 1) {
        size = 2048;
    } else if (r.trackKind == 2) {
        size = 2336;
        st.controlByte = 0x40;
    }
    // Sets the size in the context, from which GuardedWrite computes its transfer length.
    ctx->command.blockSize = size;
    if (SetupSectorFormat(ctx->writeDescription.writeMode, r.trackKind, r.controlFlags | WORD(r.trackFlags) << 8,
                          r.sourceBlockSize, 0x500) == kCdFormatOk)
        SetEncoderBuffer(ctx->workBuffer, ctx->workBufferSize);
    // The rest of the call writes the pregap as zero blocks; a track without one is ready at this
    // point.
    DWORD count = r.pregapExtra;
    if (count == 0) return 0;
    // Runs by the larger of the host and the drive block: runs by the host block alone would
    // send a track of larger drive blocks from beyond the buffer (and a host size of 0 none).
    const DWORD block = r.sourceBlockSize > size ? r.sourceBlockSize : size;
    if (!ctx->workBuffer || ctx->workBufferSize < block) return kSffErrNoMemory;
    std::memset(ctx->workBuffer, 0, ctx->workBufferSize);
    const DWORD type = ctx->writeDescription.discType;
    const BYTE mode = type == 0 ? 4 : type == 5 ? 1 : (type == 4 || type == 6) ? 2 : 0;
    const DWORD perRun = ctx->workBufferSize / block;
    // Bytes 2 and 6 are the two copies of the XA submode byte in a 2336-byte block, and 20h marks
    // form 2.
    if (r.controlFlags & 0x04)
        for (DWORD i = 0; i < perRun; ++i) ctx->workBuffer[i * block + 2] = ctx->workBuffer[i * block + 6] = 0x20;
    while (count) {
        // With a 64 KB buffer and 2352-byte blocks a run holds 27, so a pregap of 150 goes out as
        // five runs of 27 and one of 15.
        const WORD n = static_cast<WORD>(count < perRun ? count : perRun);
        if ((rc = GuardedWrite(ctx, mode, n, ctx->workBuffer)) != 0) return rc;
        // Moves the address but not trackBlocksWritten, since DrvY1EndTrackDO expects only data
        // and postgap blocks.
        ctx->nextWriteAddress += n;
        count -= n;
    }
    return 0;
}

DWORD DrvY1WriteContinueDO(DrvSffContext* ctx, WORD blocks, BYTE* data) {
    bool first = false;
    DWORD rc = CheckWriting(ctx, &first);
    if (rc) return rc;
    ctx->writeState = kStateWriting;
    // The sector encoder is shared by every drive of this plug-in: convert into this
    // drive's own work buffer, never one a closed drive left behind.
    SetEncoderBuffer(ctx->workBuffer, ctx->workBufferSize);
    BYTE* encoded = EncodeBlocksForWrite(data, blocks, ctx->nextWriteAddress);
    if (!encoded) return kSffErrNoMemory;
    // The base mode 0 reaches the drive only when no pregap run has already used up the session's
    // first write.
    if ((rc = GuardedWrite(ctx, 0, blocks, encoded)) != 0) return rc;
    ctx->nextWriteAddress += blocks;
    ctx->trackBlocksWritten += blocks;
    return 0;
}

DWORD DrvY1EndTrackDO(DrvSffContext* ctx) {
    const DWORD rc = EndTrackState(ctx);
    if (rc) return rc;
    const SffTrackRow& row = Row(ctx);
    // The track must have received exactly its data and postgap blocks; fewer or more gives
    // kErrWrongState.
    return ctx->trackBlocksWritten == row.dataBlocks + row.postgap ? 0 : kErrWrongState;
}

DWORD DrvY1EndSessionDO(DrvSffContext* ctx) {
    DWORD rc = EndSessionState(ctx);
    if (rc) return rc;
    if ((rc = MmcSynchronizeCache(Cmd(ctx), FALSE)) != 0) return rc;
    // The drive answers 0Bh/50h while it writes the lead-in and lead-out. Bounded at 20 minutes:
    // an unbounded poll would hang the writer on a drive that never stops answering so.
    for (DWORD poll = 0; poll < kY1CloseWaitPolls; ++poll) {
        rc = LegacyTestUnitReady(Cmd(ctx));
        // Any other answer, another error included, ends the wait with 0; only running out of
        // polls returns the check condition.
        if (!(rc == kSffErrCheckCondition && SenseKey(ctx) == 0x0B && SenseAsc(ctx) == 0x50)) return 0;
        drvutil::SleepMs(1000);
    }
    return rc;
}

DWORD DrvY1Recover(DrvSffContext* ctx) {
    DWORD tries = 0;
    while (LegacyTestUnitReady(Cmd(ctx)) != 0)
        if (++tries >= 4096) return kErrWrongState;
    // RecoverSkeleton is given the closing steps of both write paths, once the drive has answered
    // ready within 4096 tries.
    static const RecoverOps ops = {DrvY1EndTrack, DrvY1EndSession, DrvY1EndTrackDO, DrvY1EndSessionDO};
    return RecoverSkeleton(ctx, ops);
}

// ---- Real track length ------------------------------------------------------------------

DWORD Y1FindTrackEndBySubchannel(DrvSffContext* ctx, DWORD track, DWORD start, DWORD end, DWORD* length) {
    // Searches backwards in windows of 160 blocks: with end 10000 playback starts at 9841, then at
    // 9681. It plays 235 blocks, 75 past the window. If no window hits, the length keeps the
    // caller's preset value.
    for (LONG windowEnd = static_cast<LONG>(end); static_cast<LONG>(start) + 160 <= windowEnd; windowEnd -= 160) {
        bool found = false;
        if (ScsiPlayAudio12(Cmd(ctx), static_cast<DWORD>(windowEnd - 159), 235) == 0) {
            // Every poll counts toward the bound, failed ones too.
            for (DWORD poll = 0; poll < kSubchannelPolls; ++poll) {
                BYTE q[16] = {};
                if (LegacyReadSubChannel(Cmd(ctx), q, sizeof q, 1, 0) != 0) continue;
                // Index 0 is the pregap and is not counted. Each later hit overwrites the length,
                // so the last position seen inside the track wins.
                if (q[6] == track && q[7] != 0) {
                    *length = plat::GetBe32(q + 8) - start + 1;
                    found = true;
                }
                // 11h means playback is in progress; any other status ends the polling of this
                // window.
                if (q[1] != 0x11) break;
            }
        }
        if (found) break;
    }
    return 0;
}

DWORD DrvY1GetRealTrackLength(DrvSffContext* ctx, DWORD track, DWORD mode, DWORD start, DWORD end, DWORD* length) {
    DrvY1SetSpeed(ctx, 255);
    *length = end - start + 1;
    WORD tracks = 0;
    const DWORD rc = DrvY1GetNumTrack(ctx, &tracks);
    if (rc) return rc;
    // The last track keeps the length computed from start and end; only earlier tracks are
    // searched for their real end.
    if (track != tracks) {
        // Mode 15 finds the end by playing and watching the sub-channel; other modes look for the
        // last block readable at 2352 bytes.
        if (mode == 15) {
            Y1FindTrackEndBySubchannel(ctx, track, start, end, length);
        } else {
            CommonSetIOBlockSize(ctx, 2352);
            *length = C1FindLastReadableBlock(ctx, start, end) - start + 1;
        }
    }
    // Puts back 2048-byte blocks after either search; the earlier return comes before any change
    // of size.
    CommonSetIOBlockSize(ctx, 2048);
    return 0;
}

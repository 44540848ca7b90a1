// What every legacy CD-R writer plug-in shares: the writing-state machine, the plug-in's
// profile (model words and message base), the operations with one common form (Ready,
// Eject, block size, diagnostics, drive information, free area with the multisession
// reserve, the recover skeleton), the search for the last readable block of a data track
// and the error-message scheme with a command set's sense-key table.
//
// Each command set adds its own operations on top; the plug-ins are thin export tables.
#pragma once

#include <cstddef>

#include "drivers/core/sff_context.h"

namespace legacy {

// Writing states kept in DrvSffContext::writeState.
enum : DWORD {
    kStateOpened = 1,
    kStateSession = 3,
    kStateTrack = 4,
    kStateWriting = 5,
    kStateTrackEnded = 6,
    kStateSessionEnded = 8,
};

// Result of an operation called in the wrong writing state, or of a disc-at-once track
// that did not receive exactly its length.
inline constexpr DWORD kErrWrongState = 1108;
// A track mode the command set cannot write.
inline constexpr DWORD kErrUnsupportedMode = 1001;
inline constexpr DWORD kErrOtherStatus = 1103;

// One row of a command set's sense-key table: the first row whose key matches (and whose
// ASC and opcode match when they are not -1) chooses the texts, as offsets from the base.
struct SenseRule {
    int key;         // -1: any key (the last row)
    int asc;         // -1: any
    int asc2;        // a second accepted ASC, -1: none
    int opcode;      // -1: any
    UINT message;    // offset of the message text
    UINT advice;     // offset of the advice text
};

// The first row of a sense table that the sense data of the record matches; null when none
// does (a table that ends with a row for any key always answers).
const SenseRule* MatchSenseRule(const SenseRule* rules, size_t count, const SffErrorRecord* record);

// What a plug-in's operations read of their own file.
struct Profile {
    DWORD writeSpeeds;    // speed set of the model, write
    DWORD readSpeeds;     // speed set of the model, read
    DWORD capabilities;   // capability word of the drive information
    DWORD features;       // feature word of the drive information
    UINT messageBase;     // B: status and sense texts at B+0.., advice at B+100..
    const SenseRule* senseRules;
    size_t senseRuleCount;
    // Built on the older core: no encoder tables at start-up (the set converts block
    // layouts only), and an audio scan window only when its end lies above block 78.
    bool olderCore;
};

// The 36 identification bytes of the drive (INQUIRY layout from the removable byte on). The
// context keeps vendor, product and revision only: the bytes before them are a removable
// drive's, with version, format, length and flag bytes 0.
void IdentificationBlock(const DrvSffContext* ctx, BYTE out[36]);
// The product text of the drive as the identification block holds it.
const char* ProductText(const DrvSffContext* ctx);

// ---- Writing-state machine ------------------------------------------------------------
// StartSession: state 1 to 3, track index 0. 1108 in another state, nothing changed.
DWORD EnterSession(DrvSffContext* ctx);
// WriteNewTrack: from 3, or from 6 with the next track number and index; clears the
// blocks written and sets 4.
DWORD EnterTrack(DrvSffContext* ctx);
// WriteContinue: 0 in state 4 (first call: *first set) or 5; 1108 otherwise.
DWORD CheckWriting(DrvSffContext* ctx, bool* first);
// EndTrack: 5 to 6. EndSession: 6 to 8.
DWORD EndTrackState(DrvSffContext* ctx);
DWORD EndSessionState(DrvSffContext* ctx);

// The operations Recover runs, by write method.
struct RecoverOps {
    DWORD (*endTrack)(DrvSffContext*);
    DWORD (*endSession)(DrvSffContext*);
    DWORD (*endTrackDO)(DrvSffContext*);
    DWORD (*endSessionDO)(DrvSffContext*);
};
// Ends an abandoned write: track at once ends the track in state 5, refuses with 1108 when
// no track was started in another state than 5 or 6, and ends the session; disc at once
// ends the track in state 5 and the session.
DWORD RecoverSkeleton(DrvSffContext* ctx, const RecoverOps& ops);

// ---- Common operations ----------------------------------------------------------------
// Init's common steps: state 1, encoder tables (not on the older core), no raw-read
// buffer, one TEST UNIT READY whose outcome is ignored. Returns 0.
DWORD CommonInit(DrvSffContext* ctx, const Profile& profile);
// TEST UNIT READY, once more when it fails.
DWORD CommonReady(DrvSffContext* ctx);
DWORD CommonEject(DrvSffContext* ctx);
DWORD CommonCtlEjectButton(DrvSffContext* ctx, DWORD lock);
DWORD CommonGetIOBlockSize(DrvSffContext* ctx, WORD* size);
// MODE SELECT(6) with PF and a 12-byte block descriptor list.
DWORD CommonSetIOBlockSize(DrvSffContext* ctx, WORD size);
// The free blocks less the 9000-block multisession reserve (0 below it).
DWORD FreeAreaLessReserve(DrvSffContext* ctx, DWORD (*getFreeArea)(DrvSffContext*, DWORD*), DWORD* blocks);
DWORD CommonGetBuffSize(DrvSffContext* ctx, DWORD* size);
DWORD CommonDoDiagnostic(DrvSffContext* ctx);
// SEND DIAGNOSTIC; on CHECK CONDITION the sense key byte, ASC and ASCQ go to out and the
// result is 0.
DWORD CommonDiagnostic(DrvSffContext* ctx, BYTE out[3]);
// 36 identification bytes, write set, capability word, feature word (48 bytes).
// The older drive-information record (identification and three words, the bytes behind left as
// they are) and the 64-byte one (cleared first; identification and four words).
DWORD FillDriveInfo(DrvSffContext* ctx, BYTE* record, DWORD w1, DWORD w2, DWORD w3);
DWORD FillDriveInfo3(DrvSffContext* ctx, BYTE* record, DWORD w1, DWORD w2, DWORD w3, DWORD w4);
DWORD CommonGetDriveInfo(DrvSffContext* ctx, const Profile& profile, BYTE* record);
DWORD CommonGetDriveSupportSpeed(const Profile& profile, DWORD* writeSpeeds, DWORD* readSpeeds);
// The 64-byte record: identification, write set, read set, capability and feature words.
DWORD CommonGetDriveInfo3(DrvSffContext* ctx, const Profile& profile, BYTE* record);

// The last block between first and last that the drive reads at the current block size,
// scanned backwards in windows of 13500 blocks with READ(10) runs of 20 (2352-byte blocks;
// fewer at a larger block size, as many as its 47040-byte buffer holds); `last` when nothing
// is readable, no buffer can be had or not one block at the current size fits it.
DWORD FindLastReadableBlock(DrvSffContext* ctx, DWORD first, DWORD last);

// ---- Messages -------------------------------------------------------------------------
// Message (B+0, "\r\n", the chosen text) and advice of an error record, in the user's
// language, from the plug-in's own texts.
DWORD CommonGetErrMsgStr(DrvSffContext* ctx, const Profile& profile, const SffErrorRecord* record, char* message,
                         char* advice);

// Copies the cue sheet about to be sent into the caller's buffer of the session parameters,
// when there is one: at most its size, the rest of the buffer left as it was.
void CopyCueSheetToCaller(DrvSffContext* ctx, const BYTE* sheet, DWORD length);

// Raw reading of the sets' ReadEx: opening switches the drive to 2352-byte blocks and keeps a
// buffer for `count` of them with the sub-header offset the host layout and sub-mode ask for;
// delivering hands `got` raw blocks to the caller in its block size; closing frees the buffer
// and goes back to 2048-byte blocks.
DWORD OpenRawRead(DrvSffContext* ctx, DWORD count, DWORD hostBlockSize, DWORD subMode);
// 0 when a read of `count` blocks fits the raw buffer of the opening; 1003 without a buffer
// (nothing can be read: answering 0 would report unread blocks as read), 1001 for more blocks
// than the opening announced (they would be read past the buffer's end).
DWORD CheckRawRead(const DrvSffContext* ctx, DWORD count);
void DeliverRawBlocks(DrvSffContext* ctx, DWORD got, BYTE* buffer, DWORD hostBlockSize);
DWORD CloseRawRead(DrvSffContext* ctx);

// ---- Commands outside the builder table -----------------------------------------------
// Runs one CDB through the block's command mechanism with a byte-counted data phase.
DWORD ExecuteCdb(SffCommandBlock* block, const BYTE* cdb, BYTE cdbLength, DWORD direction, void* data,
                 DWORD bytes);

// The set's members of the driver-private area of the context.
struct LegacyState {
    BYTE* rawReadBuffer;     // ReadEx
    DWORD subHeaderOffset;   // ReadEx
    DWORD rawReadBlocks;     // ReadEx: blocks rawReadBuffer holds
    DWORD convertFrom;       // host block size of a converting track-at-once write, 0: none
    DWORD convertTo;         // drive block size of it
    WORD convertOffset;      // user-data offset in the larger block
    DWORD firstWrite;        // disc at once: the next write is the session's first (E6h)
    DWORD retryDelay;        // disc at once: wait before repeating a write the drive refused
    BYTE controlByte;        // byte 9 of the track's writes (40h for Mode 2)
    LONG headerAddress;      // host-encoded writes: address of the next encoded block
    LONG leadInAddress;      // host-encoded lead-in: address of its next block
    DWORD leadInBlocks;      // lead-area sizes the drive asks the host to write
    DWORD leadOutBlocks;
};
static_assert(sizeof(LegacyState) <= sizeof(DrvSffContext::DriverPrivate));
inline LegacyState& State(DrvSffContext* ctx) { return *reinterpret_cast<LegacyState*>(ctx->driverPrivate.bytes); }

}  // namespace legacy

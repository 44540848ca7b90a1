// Error texts: the driver error record put into a message and an advice text from the
// driver's string table, the underrun test and the drive self-test.
#include <initializer_list>

#include "drivers/core/drvtext.h"
#include "drivers/mmc/core/sff_driver.h"
#include "drivers/mmc/core/sff_text.h"
#include "platform/scsi/sense.h"

namespace {

// Turns a driver error record into a message text and an advice text, choosing string ids first
// and loading the texts afterwards. DrvSFFGetErrMsgStr sends host adapter errors to the shared
// core's texts, apart from those on WRITE(10), and sorts the others by SCSI status. With valid
// sense data, SffSenseToMessageIds takes over and hands sense keys 2, 3, 5 and 6 to helpers that
// know which drive types report a starved write under another error. The underrun test and the
// self-test at the end stand apart from this path and give a flag and raw sense bytes instead of
// texts.
constexpr WORD kOpWrite10 = 0x2A;
constexpr WORD kOpWrite12 = 0xAA;

// A linear scan, so the order of a list has no effect and an empty list matches nothing.
bool In(DWORD value, std::initializer_list<DWORD> list) {
    for (DWORD v : list)
        if (v == value) return true;
    return false;
}

// Character `at` (counted from 1) of the product identification.
char ProductChar(const DrvSffContext* ctx, size_t at) {
    // Position 15 reads productId[14]. A position outside 1 to 16 gives '\0', which equals none of
    // the digits the callers compare with, so the model test simply fails.
    return at >= 1 && at <= 16 ? ctx->productId[at - 1] : '\0';
}

// The too-slow-transfer pair.
void Slow(DWORD* message, DWORD* advice) {
    *message = 7510;
    *advice = 7602;
}

// The first matching rule wins. The WRITE(12) rules come first because the general split at the
// end would turn the same sense codes into "not ready" or "no disc".
void NotReady(DWORD t, WORD asc, WORD ascq, WORD op, DWORD* m, DWORD* a) {
    if (In(t, {102, 145}) && asc == 0x04 && op == kOpWrite12) return Slow(m, a);
    if (In(t, {39, 68, 69, 103, 127, 160}) && asc == 0x3C && op == kOpWrite12) return Slow(m, a);
    if (In(t, {39, 68, 103, 127, 160}) && asc == 0x30 && ascq == 0 && op == kOpWrite12) return Slow(m, a);
    // Unlike the first rule, ASC 04 counts here only with ASCQ 07; with any other ASCQ these
    // drives fall through to the plain not-ready texts.
    if (In(t, {38, 39, 68, 69, 103, 127, 160}) && asc == 0x04 && ascq == 0x07 && op == kOpWrite12)
        return Slow(m, a);
    // For these types only ASC 04 on WRITE(10) differs from the general split below. Type 34 with
    // ASC 04 gives 7510/7602 for opcode 2A but 7502/7603 for AA, and any other ASC gives
    // 7503/7601.
    if (In(t, {34, 42, 48, 50, 79, 89, 90, 96, 100, 120, 121, 126, 154, 158, 167})) {
        if (asc != 0x04) {
            *m = 7503;
            *a = 7601;
        } else if (op == kOpWrite10) {
            Slow(m, a);
        } else {
            *m = 7502;
            *a = 7603;
        }
        return;
    }
    if (asc == 0x04) {
        *m = 7502;
        *a = 7603;
    } else {
        *m = 7503;
        *a = 7601;
    }
}

// A write that stopped because the data did not come in time: LOSS OF STREAMING (0C/09) or
// PADDING BLOCKS ADDED (0C/0A). Any other 0Ch, plain WRITE ERROR (0C/00) above all, is the
// medium refusing the data.
bool StreamingLost(WORD asc, WORD ascq) { return asc == 0x0C && (ascq == 0x09 || ascq == 0x0A); }

// Sets the advice only by way of Slow; with 7504 the caller's default advice stays, so the caller
// must have stored one before.
void MediumError(DWORD t, WORD asc, WORD ascq, WORD op, DWORD* m, DWORD* a) {
    // These types count as too slow for both write opcodes. The list is static, so the array
    // behind it lives as long as the list itself.
    static const std::initializer_list<DWORD> kM1 = {
        4,   7,   11,  15,  16,  17,  18,  20,  23,  24,  26,  28,  29,  30,  31,  36,  41,  44,
        45,  46,  47,  50,  51,  54,  57,  59,  60,  61,  63,  64,  65,  66,  67,  70,  72,  75,
        76,  78,  82,  85,  86,  88,  89,  91,  92,  94,  97,  98,  99,  101, 103, 104, 105, 108,
        110, 111, 113, 115, 116, 117, 118, 119, 121, 125, 128, 129, 133, 135, 142, 143, 144, 146,
        148, 149, 150, 151, 153, 154, 155, 157, 159, 160, 164, 167};
    // These types count only with WRITE(10): type 21 with 0C/09 gives 7510 for opcode 2A but 7504
    // for AA. Type 45 is in both lists, and the first one already accepts either opcode.
    static const std::initializer_list<DWORD> kM2 = {21,  25,  34,  37,  40,  42,  45,  48,  55,
                                                     79,  84,  90,  95,  96,  100, 109, 114, 120,
                                                     126, 130, 136, 139, 140, 158, 163, 166};
    if (StreamingLost(asc, ascq) &&
        ((In(t, kM1) && (op == kOpWrite12 || op == kOpWrite10)) || (In(t, kM2) && op == kOpWrite10)))
        return Slow(m, a);
    *m = 7504;
}

// Rules are tried from top to bottom and the first match returns. Apart from the speed mismatch
// 7520/7606, a rule ends either in the too-slow pair or in 7506, which leaves the caller's default
// advice in place.
void IllegalRequest(const DrvSffContext* ctx, WORD asc, WORD ascq, WORD op, DWORD* m, DWORD* a) {
    DWORD t = ctx->driveType;
    if (In(t, {46, 104, 111, 115, 133, 142, 155}) && asc == 0x27 && ascq == 0 && op == kOpWrite12) {
        *m = 7520;
        *a = 7606;
        return;
    }
    if (In(t, {65, 116, 148}) && asc == 0x21 && op == kOpWrite12) return Slow(m, a);
    if (In(t, {50, 89, 121, 154, 167}) && asc == 0x21 && op == kOpWrite10) return Slow(m, a);
    if (t == 73 && asc == 0x30 && op == kOpWrite10) return Slow(m, a);
    if (In(t, {53, 77, 80, 112, 122, 131, 132, 134, 137, 141, 147, 152, 161, 165}) && asc == 0x21 &&
        ascq == 0x02 && op == kOpWrite10)
        return Slow(m, a);
    // Types 122, 134 and 165 are also in the WRITE(10) list above, so for them 21/02 means too
    // slow with either opcode.
    if (In(t, {49, 63, 93, 102, 107, 122, 134, 135, 138, 145, 162, 165}) && asc == 0x21 && ascq == 0x02 &&
        op == kOpWrite12)
        return Slow(m, a);
    if (In(t, {34, 42, 48, 79, 90, 96, 100, 120, 126, 158}) && asc == 0x63 && op == kOpWrite10)
        return Slow(m, a);
    // Type 22 is settled here and never reaches the last rule, so ASC 10 means too slow for it
    // only with WRITE(12), while the types that get further match on ASC 10 with any opcode.
    if (t == 22) {
        if (op == kOpWrite12 && (asc == 0x10 || (asc == 0xC0 && ascq == 0x02))) return Slow(m, a);
        *m = 7506;
        return;
    }
    if (In(t, {39, 68, 69, 103, 127, 160}) && asc == 0x21 && ascq == 0x02 && op == kOpWrite12)
        return Slow(m, a);
    // No ASC is tested: whatever illegal request these two types report on WRITE(10) is taken as
    // too slow.
    if (In(t, {114, 140}) && op == kOpWrite10) return Slow(m, a);
    if (t == 40 && ProductChar(ctx, 15) == '8' && asc == 0x24 && op == kOpWrite10) return Slow(m, a);
    if (t == 40 && asc == 0x23 && op == kOpWrite10) return Slow(m, a);
    // ASC 24 on WRITE(12) depends on the mode page list: type 1 gets 7510/7602, type 0, which is
    // in that list, gets 7506.
    if ((In(t, {7, 30, 54, 70, 101}) && asc == 0x21 && ascq == 0 && op == kOpWrite12) ||
        (In(t, {21, 34, 37, 40, 42, 48, 79, 90, 96, 100, 120, 126, 158, 162}) && asc == 0x21 &&
         op == kOpWrite10) ||
        (!SffTypeModePageQuirk(t) && asc == 0x24 && op == kOpWrite12) || asc == 0x10)
        return Slow(m, a);
    *m = 7506;
}

void UnitAttention(const DrvSffContext* ctx, WORD asc, WORD op, DWORD* m, DWORD* a) {
    DWORD t = ctx->driveType;
    if (t == 40 && ProductChar(ctx, 15) == '8' && asc == 0xC5 && op == kOpWrite10) return Slow(m, a);
    if (In(t, {34, 42, 48, 79, 90, 96, 100, 120, 126, 158}) && asc == 0x29 && op == kOpWrite10)
        return Slow(m, a);
    // With an opcode other than the two writes, ASC C5 falls through to the plain unit attention
    // texts.
    if (In(t, {1, 4, 16, 45, 46, 51, 104, 111, 115, 133, 142, 155}) && asc == 0xC5) {
        if (op == kOpWrite12 || op == kOpWrite10) return Slow(m, a);
    }
    *m = 7507;
    *a = 7603;
}

// The header text, a line break and the text `id` into the caller's 256-byte buffer; two
// texts of up to 255 characters are cut at the buffer's end.
void Compose(char* out, HMODULE module, UINT header, UINT id) {
    // One buffer serves both texts, so the header must be appended before the second load
    // overwrites it. The output is appended to, not replaced, and has to hold a terminated string
    // on entry.
    char text[256];
    SffLoadMessage(module, header, text);
    SffStrAppendN(out, text, 256);
    SffStrAppendN(out, "\r\n", 256);
    SffLoadMessage(module, id, text);
    SffStrAppendN(out, text, 256);
}

}  // namespace

// This list also steers MODE SELECT in sff_packet.cpp, so adding a type for the sake of an error
// text changes how the write parameters are sent as well.
bool SffTypeModePageQuirk(DWORD driveType) {
    return In(driveType, {0, 6, 13, 14, 52, 56, 58, 71, 81, 106, 123, 124, 156});
}

DWORD SffHostErrorText(HMODULE module, const SffErrorRecord* record, char* text, char* advice) {
    // The shared core composes heading, line break and status text into its 511-byte
    // message; the MMC callers' buffers hold 256 bytes, so the result is cut to fit them.
    char message[2 * kDrvTextMaxBytes + 3] = {};
    GetAdapterErrorText(&module, record, message, advice);
    text[0] = '\0';
    SffStrAppendN(text, message, 256);
    return 0;
}

// Every path stores a message id. The advice starts at 7604 and is replaced only where a rule has
// something more specific.
DWORD SffSenseToMessageIds(const DrvSffContext* ctx, const SffErrorRecord* record, DWORD* messageId,
                           DWORD* adviceId) {
    DWORD t = ctx->driveType;
    // Only the low four bits are the sense key: 0x25 counts as 5. The two rules below run before
    // the key is sorted, and the first of them ignores it.
    WORD key = record->senseKey & 0x0F, asc = record->asc, ascq = record->ascq, op = record->opcode;
    DWORD* m = messageId;
    DWORD* a = adviceId;
    *a = 7604;
    if (SffTypeModePageQuirk(t) && asc == 0x64 && ascq == 0xC0 && op == kOpWrite12) {
        *m = 7519;
        *a = 7605;
    } else if (((t == 30 && ProductChar(ctx, 4) == '2' && ProductChar(ctx, 5) == '1') || In(t, {54, 70, 101})) &&
               key == 3 && asc == 0x73 && ascq == 3 && op == kOpWrite12) {
        *m = 7519;
        *a = 7605;
    } else {
        switch (key) {
            case 1: *m = 7501; break;
            case 2: NotReady(t, asc, ascq, op, m, a); break;
            case 3: MediumError(t, asc, ascq, op, m, a); break;
            case 4: *m = 7505; break;
            case 5: IllegalRequest(ctx, asc, ascq, op, m, a); break;
            case 6: UnitAttention(ctx, asc, op, m, a); break;
            case 8:
                *m = 7508;
                *a = 7603;
                break;
            case 11:
                if (asc == 0x10)
                    Slow(m, a);
                else
                    *m = 7509;
                break;
            default: *m = 7512; break;
        }
    }
    // Swaps only the default advice. Type 52 with key 4 gets 7505 with 7607, while a missing disc
    // on the same drive keeps 7601.
    if (In(t, {52, 56, 58, 81}) && *a == 7604) *a = 7607;
    return 0;
}

// Returns 0 in every case. Each buffer given is emptied first, so a call with something missing
// leaves empty texts, not old ones.
DWORD DrvSFFGetErrMsgStr(DrvSffContext* ctx, const SffErrorRecord* record, char* message, char* advice) {
    if (message) message[0] = '\0';
    if (advice) advice[0] = '\0';
    if (!ctx || !record || !message || !advice) return 0;
    // Has to stand before the general host adapter case, which would otherwise give the core's
    // text to a failed WRITE(10) too.
    if (record->code == kSffErrHostAdapter && record->opcode == kOpWrite10) {
        Compose(message, ctx->messageModule, 7500, 7510);
        SffLoadMessage(ctx->adviceModule, 7602, advice);
        return 0;
    }
    if (record->code == kSffErrHostAdapter) return SffHostErrorText(ctx->adapterModule, record, message, advice);
    DWORD messageId, adviceId = 7604;
    // 02 is CHECK CONDITION, 08 BUSY and 22 COMMAND TERMINATED. Each branch must set messageId,
    // which has no starting value; the advice stays at 7604 unless a branch changes it.
    switch (record->status) {
        case 0x02:
            if (!record->senseValid)
                messageId = 7515;
            else
                SffSenseToMessageIds(ctx, record, &messageId, &adviceId);
            break;
        case 0x08: messageId = 7516; adviceId = 7603; break;
        case 0x22: messageId = 7517; break;
        default: messageId = 7518; break;
    }
    Compose(message, ctx->messageModule, 7500, messageId);
    SffLoadMessage(ctx->adviceModule, adviceId, advice);
    return 0;
}

// Narrower than the texts: ASC 10 gives the too-slow message for many types, but the flag becomes
// 1 only for types 14 and 56 with key 5 or 11. A null context or record gives 0.
DWORD DrvSFFIsBufferUnderRun(DrvSffContext* ctx, const SffErrorRecord* record, DWORD* flag) {
    if (!flag) return 0;
    *flag = ctx && record && record->code == kSffErrCheckCondition && record->status == 2 && record->senseValid &&
                    (ctx->driveType == 14 || ctx->driveType == 56) &&
                    ((record->senseKey & 0x0F) == 5 || (record->senseKey & 0x0F) == 11) && record->asc == 0x10
                ? 1
                : 0;
    return 0;
}

// A check condition comes back as 0 with key, ASC and ASCQ in the three bytes of out. A passed
// test also returns 0 but leaves out untouched, so a caller that must tell them apart clears it
// first.
DWORD DrvSFFDiagnostic(DrvSffContext* ctx, BYTE* out) {
    if (!ctx) return kSffErrHostAdapter;
    DWORD rc = SffCmdSendDiagnostic(&ctx->command);
    if (rc != kSffErrCheckCondition) return rc;
    // Takes the sense buffer the command points to, if one is set, and the one built into the
    // command otherwise.
    const BYTE* sense = ctx->command.senseData ? ctx->command.senseData : ctx->command.senseBuffer;
    if (out) {
        out[0] = plat::scsi::SenseKeyByte(sense);
        out[1] = plat::scsi::SenseAsc(sense);
        out[2] = plat::scsi::SenseAscq(sense);
    }
    return 0;
}

// Opening a drive (identification by the model rows and the alias table) and the error
// texts of mmccdr.
#include "drivers/core/cdsector.h"
#include "drivers/mmc/mmccdr/mmccdr.h"

using namespace mmccdr;

namespace {

constexpr WORD kOpWrite10 = 0x2A;
constexpr WORD kOpWrite12 = 0xAA;
constexpr WORD kOpSyncCache = 0x35;
constexpr DWORD kOtherStatus = 1103;  // a target status other than CHECK CONDITION
constexpr DWORD kHeader = 7700;
constexpr DWORD kAdviceDefault = 7803;
constexpr DWORD kTooSlow = 7710, kAdviceTooSlow = 7801, kAdviceWait = 7802;

// Appends `text` to `out` (a 256-byte buffer) as far as it fits.
void AppendBounded(char* out, const char* text) {
    size_t used = SffStrLength(out);
    for (size_t i = 0; text[i] && used < 255; ++i) out[used++] = text[i];
    out[used] = '\0';
}

// The message and advice ids of CHECK CONDITION with valid sense.
void SenseIds(const DrvSffContext* ctx, const SffErrorRecord* r, DWORD* m, DWORD* a) {
    const DWORD t = ctx->driveType;
    const WORD key = r->senseKey & 0x0F, asc = r->asc, ascq = r->ascq, op = r->opcode;
    const bool write = op == kOpWrite10;
    const bool type24Of21 = t == 24 && ProductChar(ctx, 3) == '2' && ProductChar(ctx, 4) == '1';
    if ((SffTypeIn(t, {14, 15, 16, 25, 26}) && asc == 0x64 && ascq == 0xC0 && op == kOpWrite12) ||
        ((type24Of21 || SffTypeIn(t, {28, 30, 32})) && key == 3 && asc == 0x73 && ascq == 3 &&
         write)) {
        *m = 7719;
        *a = 7804;
        return;
    }
    switch (key) {
        case 1:
            *m = 7701;
            return;
        case 2:
            if (asc != 0x04) {
                *m = 7703;
                *a = 7800;
            } else if (SffTypeIn(t, {17, 19, 24, 28, 30, 32}) && write) {
                *m = kTooSlow;
                *a = kAdviceTooSlow;
            } else {
                *m = 7702;
                *a = kAdviceWait;
            }
            return;
        case 3:
            if ((asc == 0x0C && write &&
                 SffTypeIn(t,
                           {0, 1, 2, 6, 8, 9, 10, 12, 17, 18, 19, 20, 22, 24, 28, 30, 32, 33})) ||
                (asc == 0x0C && (write || op == kOpSyncCache) &&
                 SffTypeIn(t, {3, 7, 21, 23, 29}))) {
                *m = kTooSlow;
                *a = kAdviceTooSlow;
            } else {
                *m = 7704;
            }
            return;
        case 4:
            *m = 7705;
            return;
        case 5:
            if (write && (asc == 0x21 || (asc == 0x10 && SffTypeIn(t, {14, 15, 16, 25, 26})) ||
                          ((asc == 0x10 || asc == 0xC0) && t == 9) ||
                          (asc == 0x24 && SffTypeIn(t, {2, 27})))) {
                *m = kTooSlow;
                *a = kAdviceTooSlow;
            } else {
                *m = 7706;
            }
            return;
        case 6:
            *m = 7707;
            *a = kAdviceWait;
            return;
        case 8:
            *m = 7708;
            *a = kAdviceWait;
            return;
        case 0x0B:
            *m = 7709;
            return;
        default:
            *m = 7712;
            return;
    }
}

}  // namespace

DWORD DrvMMCInit(DrvSffContext* ctx) {
    if (!ctx) return kSffErrHostAdapter;
    ctx->writeState = 1;
    // The raw writer's tables (sync, EDC, ECC, scrambling) are ready before any raw write.
    InitSectorEncoder();
    // Every command of this build carries its own length; no drive takes short forms.
    ctx->command.sixByteForms = 0;
    SffCmdTestUnitReady(&ctx->command);  // a drive without a disc still opens
    SffIdentifyDrive(ctx);
    return 0;
}

DWORD DrvMMCGetErrMsgStr(DrvSffContext* ctx, const SffErrorRecord* record, char* message,
                         char* advice) {
    if (message) message[0] = '\0';
    if (advice) advice[0] = '\0';
    if (!ctx || !record || !message || !advice) return 0;
    DWORD messageId = 0, adviceId = kAdviceDefault;
    if (record->code == kSffErrHostAdapter) {
        if (record->adapterStatus == 0x12 && SffTypeIn(ctx->driveType, {14, 15, 16, 25, 26}) &&
            record->opcode == kOpWrite10) {
            messageId = kTooSlow;
            adviceId = kAdviceTooSlow;
        } else {
            char text[256] = {}, help[256] = {};
            SffHostErrorText(ctx->adapterModule, record, text, help);
            AppendBounded(message, text);
            AppendBounded(advice, help);
            return 0;
        }
    } else if (record->code == kOtherStatus) {
        messageId = record->statusExtra == 7 ? 7713 : 7714;
    } else if (record->status == 2) {
        if (record->senseValid)
            SenseIds(ctx, record, &messageId, &adviceId);
        else
            messageId = 7715;
    } else if (record->status == 8) {
        messageId = 7716;
        adviceId = kAdviceWait;
    } else if (record->status == 0x22) {
        messageId = 7717;
    } else {
        messageId = 7718;
    }
    char text[256] = {};
    SffLoadMessage(ctx->messageModule, kHeader, text);
    AppendBounded(message, text);
    AppendBounded(message, "\r\n");
    SffLoadMessage(ctx->messageModule, messageId, text);
    AppendBounded(message, text);
    SffLoadMessage(ctx->adviceModule, adviceId, text);
    AppendBounded(advice, text);
    return 0;
}

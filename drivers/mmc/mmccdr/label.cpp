// mmccdr's disc label writing: the label area from vendor page 31h read with MODE SENSE(6),
// the label image sent ring by ring through WRITE BUFFER, and the wait for its end.
#include <memory>
#include <new>

#include "drivers/mmc/mmccdr/mmccdr.h"

namespace {

constexpr DWORD kRingBytes = 3744;
constexpr DWORD kImageFirstRing = 250;
constexpr DWORD kLastRing = 569;
constexpr DWORD kPiece = 20480;

}  // namespace

DWORD DrvMMCGetTatooArea(DrvSffContext* ctx, DWORD* first, DWORD* last) {
    if (!ctx) return kSffErrHostAdapter;
    DWORD scratch[2] = {};
    if (!first) first = &scratch[0];
    if (!last) last = &scratch[1];
    *first = *last = 0;
    BYTE buf[28] = {};
    const DWORD rc = SffCmdModeSense6(&ctx->command, 0x31, buf, sizeof(buf));
    if (rc) return rc;
    const DWORD at = 4u + buf[3];  // the page follows the block descriptor
    if (at + 10 > sizeof(buf)) return 0;
    const BYTE* p = buf + at;
    *first = static_cast<DWORD>(p[4]) << 16 | static_cast<DWORD>(p[5]) << 8 | p[6];
    *last = static_cast<DWORD>(p[7]) << 16 | static_cast<DWORD>(p[8]) << 8 | p[9];
    if (*last > kLastRing) *last = kLastRing;
    return 0;
}

DWORD DrvMMCWriteTatoo(DrvSffContext* ctx, const BYTE* image) {
    if (!ctx || !image) return kSffErrHostAdapter;
    DWORD first = 0, last = 0;
    DWORD rc = DrvMMCGetTatooArea(ctx, &first, &last);
    if (rc) return rc;
    // The image covers the rings from 250 on: a plain offset from ring 250 would read before
    // the image for a first ring below it, and a last ring below the first would wrap the
    // area's size, so such an area is refused before anything is sent.
    if (first < kImageFirstRing || last < first) return kSffErrHostAdapter;
    const DWORD size = kRingBytes * (last - first + 1);
    const BYTE* area = image + static_cast<size_t>(kRingBytes) * (first - kImageFirstRing);
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[kPiece]);
    if (!buffer) return kSffErrNoMemory;
    const DWORD whole = size / kPiece;
    for (DWORD i = 0; i < whole; ++i) {
        SffMemCopy(area + static_cast<size_t>(i) * kPiece, buffer.get(), kPiece);
        rc = SffCmdWriteBuffer(&ctx->command, 1, 0, i == 0 ? first : 0, buffer.get(), kPiece);
        if (rc) return rc;
    }
    const DWORD rest = size - whole * kPiece;
    if (rest) {
        SffMemZero(buffer.get(), kPiece);
        SffMemCopy(area + static_cast<size_t>(whole) * kPiece, buffer.get(), rest);
        rc = SffCmdWriteBuffer(&ctx->command, 1, 0, 0, buffer.get(), (rest + 2047) / 2048 * 2048);
        if (rc) return rc;
    }
    return SffCmdWriteBuffer(&ctx->command, 1, 0, last, nullptr, 0);
}

DWORD DrvMMCWriteTatooWait(DrvSffContext* ctx, DWORD* done) {
    if (!ctx) return kSffErrHostAdapter;
    DWORD scratch = 0;
    if (!done) done = &scratch;
    *done = 0;
    SffSleep(1000);
    BYTE disc[32] = {};
    const DWORD rc = SffCmdReadDiscInfo(&ctx->command, disc, sizeof(disc));
    if (rc == 0) {
        *done = 1;
        return 0;
    }
    if (mmccdr::SenseIs(ctx, rc, 2, 0x04, 0x08)) return 0;  // still writing the label
    return rc;
}

// Opening a drive by asking it: the capabilities page with its default values, the profile
// list and a few features give two speed bits and four capability words, which the drive
// information record returns and every later decision of this build reads back. The general
// options are three words the caller reads and sets, with defaults from the drive.
#include <new>

#include "drivers/mmc/mmccommon/generic.h"
#include "platform/base/byteorder.h"
#include "platform/scsi/sense.h"

namespace mmccommon {

GenericDriveState& State(DrvSffContext* ctx) {
    return *reinterpret_cast<GenericDriveState*>(ctx->driverPrivate.bytes);
}

namespace {

// A speed in kB/s to the one speed bit whose lower bound it reaches, from the top.
struct SpeedStep {
    DWORD from;
    DWORD bit;
};
constexpr SpeedStep kSpeedSteps[] = {
    {10536, 0x80000000}, {10183, 0x40000000}, {9830, 0x20000000}, {9522, 0x10000000}, {9126, 0x8000000},
    {8771, 0x4000000},   {8418, 0x2000000},   {7359, 0x400000},   {7006, 0x200000},   {6301, 0x80000},
    {5595, 0x20000},     {4184, 0x2000},      {3478, 0x800},      {2773, 0x200},      {2067, 0x80},
    {1714, 0x40},        {1361, 0x20},        {1008, 0x10},       {656, 0x8},         {303, 0x2},
    {0, 0x1},
};

// The two requests of a feature test: the header for the length, then the feature with that
// length (at most 256 bytes). 0 when either request fails.
DWORD FeatureReply(DrvSffContext* ctx, WORD feature, BYTE* reply) {
    SffMemZero(reply, 256);
    if (SffCmdGetConfiguration(&ctx->command, 2, feature, reply, 8)) return 0;
    DWORD length = plat::GetBe32(reply) + 4;
    if (length > 256) length = 256;
    SffMemZero(reply, 256);
    if (SffCmdGetConfiguration(&ctx->command, 2, feature, reply, static_cast<WORD>(length))) return 0;
    return 1;
}

DWORD AnyByte(DrvSffContext* ctx, WORD feature, int from, int to) {
    BYTE reply[256];
    if (!FeatureReply(ctx, feature, reply)) return 0;
    BYTE any = 0;
    for (int i = from; i <= to; ++i) any |= reply[i];
    return any ? 1 : 0;
}

bool Has(const BYTE* list, DWORD count, BYTE profile) { return SffListHasByte(list, count, profile) != 0; }

}  // namespace

DWORD SffSpeedToBit(DWORD kBps) {
    for (const SpeedStep& s : kSpeedSteps)
        if (kBps >= s.from) return s.bit;
    return 1;
}

DWORD SffWaitReadyAtOpen(DrvSffContext* ctx, int tries) {
    DWORD rc = 0;
    for (int i = 0; i < tries; ++i) {
        rc = DrvSFFReady(ctx);
        if (rc == 0) return 0;
        const BYTE key = plat::scsi::SenseKey(ctx->command.senseBuffer);
        const BYTE asc = plat::scsi::SenseAsc(ctx->command.senseBuffer);
        if (rc != kSffErrCheckCondition || key != 2 || asc != 0x04) return rc;
        SffSleep(100);
    }
    return rc;
}

DWORD SffReadProfileList(DrvSffContext* ctx, BYTE* list, DWORD* count) {
    BYTE* reply = new (std::nothrow) BYTE[1024];
    if (!reply) return 1;
    SffMemZero(reply, 1024);
    DWORD result = 1;
    DWORD n = 0;
    bool ok = SffCmdGetConfiguration(&ctx->command, 0, 0, reply, 8) == 0;
    if (ok) {
        // The header's data length counts the bytes behind its own four: asking that many
        // would cut the last profile descriptor.
        DWORD length = plat::GetBe16(reply + 2) + 4;
        if (length > 1024) length = 1024;
        ok = length != 4 && SffCmdGetConfiguration(&ctx->command, 0, 0, reply, static_cast<WORD>(length)) == 0;
    }
    if (ok) ok = plat::GetBe16(reply + 8) == 0;
    if (ok) {
        n = reply[11] / 4;
        ok = n < 50;
    }
    if (ok) {
        if (!list && !count) {
            result = 0;
        } else if (!list) {
            *count = n;
        } else {
            // The count holds the list's room: a drive that lists more profiles now than
            // when it was counted has its list cut there (no count, no room).
            const DWORD room = count ? *count : 0;
            if (n > room) n = room;
            for (DWORD i = 0; i < n; ++i) list[i] = reply[13 + 4 * i];
            if (count) *count = n;
        }
    }
    delete[] reply;
    return result;
}

DWORD SffListHasByte(const BYTE* list, DWORD length, DWORD value) {
    if (!list) return 0;
    for (DWORD i = 0; i < length; ++i)
        if (list[i] == static_cast<BYTE>(value)) return 1;
    return 0;
}

DWORD SffHasPage30Link(DrvSffContext* ctx) {
    BYTE page[24];
    for (int i = 0; i < 10; ++i) {
        SffMemZero(page, sizeof(page));
        const DWORD rc = SffCmdModeSense10(&ctx->command, 0x30, page, sizeof(page));
        if (rc == 0) return page[8 + 2] & 1;
        if (rc == kSffErrCheckCondition && plat::scsi::SenseKey(ctx->command.senseBuffer) == 5) return 0;
        SffSleep(10);
    }
    return 0;
}

DWORD SffHasDvdMinusWrite(DrvSffContext* ctx) {
    BYTE reply[256];
    if (!FeatureReply(ctx, 0x2F, reply)) return 0;
    return plat::GetBe16(reply + 8) == 0x2F && (reply[12] & 0x08) ? 1 : 0;
}

DWORD SffCanWriteDvdPlusRW(DrvSffContext* ctx) {
    BYTE reply[16] = {};
    if (SffCmdGetConfiguration(&ctx->command, 2, 0x2A, reply, sizeof(reply))) return 0;
    return plat::GetBe16(reply + 8) == 0x2A && (reply[13] & 0x02) ? 1 : 0;
}

DWORD SffBdReadClassFlag(DrvSffContext* ctx) { return AnyByte(ctx, 0x40, 24, 31); }
DWORD SffBdWriteClassFlag(DrvSffContext* ctx) { return AnyByte(ctx, 0x41, 16, 23); }
DWORD SffBdWriteHeaderFlag(DrvSffContext* ctx) { return AnyByte(ctx, 0x41, 8, 15); }
DWORD SffHdDvdReadFlag(DrvSffContext* ctx) { return AnyByte(ctx, 0x50, 24, 31); }
DWORD SffBdWriteSvnrFlag(DrvSffContext* ctx) {
    BYTE reply[256];
    if (!FeatureReply(ctx, 0x41, reply)) return 0;
    return reply[12] & 1;
}

DWORD SffDiscoverCapabilities(DrvSffContext* ctx) {
    GenericDriveState& s = State(ctx);
    SffWaitReadyAtOpen(ctx, 50);

    // The capabilities page with its default values: 8-byte mode header, then the page.
    BYTE buffer[130] = {};
    DWORD pageResult = 1;
    for (int i = 0; i < 50; ++i) {
        pageResult = SffCmdModeSense10(&ctx->command, 0xAA, buffer, sizeof(buffer));
        if (pageResult == 0) break;
        SffSleep(100);
    }
    const BYTE* page = buffer + 8;
    s.writeSpeedBit = SffSpeedToBit(plat::GetBe16(page + 18));
    s.readSpeedBit = SffSpeedToBit(plat::GetBe16(page + 8));
    s.capWord1 = 0x40000221;

    DWORD count = 0;
    BYTE* list = nullptr;
    SffReadProfileList(ctx, nullptr, &count);
    if (count > 0) {
        list = new (std::nothrow) BYTE[count];
        if (list && SffReadProfileList(ctx, list, &count) != 1) count = 0;
    }
    if (!list) count = 0;

    if (page[2] & 0x08) s.capWord1 |= 0x40000;
    if (page[3] & 0x10) s.capWord1 |= 0x80000;
    if (Has(list, count, 0x1A)) s.capWord1 |= 0x200000;
    if (Has(list, count, 0x21)) s.capWord1 |= 0x4000000;
    s.capWord1 |= 2;
    if (s.options.useCueSheet) s.capWord1 |= 0x400;

    s.capWord2 = s.options.extraCapBits ? 0x687010C0 : 0x681010C0;
    if (page[3] & 0x02) s.capWord2 |= 1;
    if (!(page[6] & 0x08)) s.capWord2 |= 0x800000;
    if (SffHasPage30Link(ctx)) s.capWord2 |= 0x80000000;
    if (!(s.capWord2 & 0x80000000) && (page[4] & 0x80)) s.capWord2 |= 0x4000000;
    if (s.capWord2 & 0x84000000) {
        s.capWord2 |= 0x800;
        s.capWord1 |= 0x2000000;
    }

    s.capWord3 = s.capWord1 & 0x80000 ? 0x8280208 : 0x280208;
    if (page[3] & 0x20) s.capWord3 |= 0xC0;
    if (Has(list, count, 0x1B)) s.capWord3 |= 4;
    if (SffHasDvdMinusWrite(ctx) || Has(list, count, 0x15)) s.capWord1 |= 0x800;
    if (Has(list, count, 0x16)) s.capWord4 |= 2;
    if (Has(list, count, 0x2B)) s.capWord3 |= 0x20000000;
    if (Has(list, count, 0x81)) s.capWord3 |= 0x8000;
    if (Has(list, count, 0x82)) s.capWord3 |= 0x2000000;
    if ((s.capWord3 & 4) && (s.capWord1 & 0x80000) && (s.capWord1 & 0x200000)) s.capWord3 |= 0x2000;
    if ((s.capWord3 & 4) || (s.capWord1 & 0x200000)) {
        const bool plusRw = s.capWord1 & 0x200000;
        s.capWord1 |= 0x80000;
        if (plusRw && SffCanWriteDvdPlusRW(ctx)) s.capWord3 |= 0x400000;
    }
    if (Has(list, count, 0x17)) s.capWord4 |= 0x40000;
    if (SffBdWriteSvnrFlag(ctx)) s.capWord4 |= 0x100;
    if (SffBdWriteClassFlag(ctx)) s.capWord4 |= 0x24;
    if (SffBdWriteHeaderFlag(ctx)) s.capWord4 |= 0x28;
    if (SffBdReadClassFlag(ctx)) s.capWord4 |= 0x10;
    if (Has(list, count, 0x51)) s.capWord4 |= 0x4000;
    if (Has(list, count, 0x58)) s.capWord4 |= 0x8000;
    if (Has(list, count, 0x53)) s.capWord4 |= 0x10000;
    if (Has(list, count, 0x5A)) s.capWord4 |= 0x20000;
    if (SffHdDvdReadFlag(ctx)) s.capWord4 |= 0x2000;
    delete[] list;
    return pageResult;
}

DWORD DrvSFFInit(DrvSffContext* ctx) {
    if (!ctx) return kSffErrHostAdapter;
    // Every command goes out in its ten- or twelve-byte form.
    ctx->command.sixByteForms = 0;
    // No model table: the drive is of no listed type, so the core routines this build shares
    // take their paths for a drive they do not know (type 0 is a listed model there).
    ctx->driveType = kSffUnknownDriveType;
    ctx->writeState = 1;
    SffCmdTestUnitReady(&ctx->command);
    SffDiscoverCapabilities(ctx);
    return 0;
}

DWORD DrvSFFGetDriveInfo3(DrvSffContext* ctx, SffDriveInfo3* record) {
    if (!ctx || !record) return kSffErrHostAdapter;
    SffMemZero(record, sizeof(*record));
    SffMemCopy(&ctx->command.adapter, record->identity, sizeof(record->identity));
    const GenericDriveState& s = State(ctx);
    record->writeSpeeds = s.writeSpeedBit;
    record->readSpeeds = s.readSpeedBit;
    record->capsA = s.capWord1;
    record->capsB = s.capWord2;
    record->capsC = s.capWord3;
    record->capsD = s.capWord4;
    return 0;
}

DWORD DrvSFFGetDriveInfo(DrvSffContext* ctx, SffDriveInfo* record) {
    if (!ctx || !record) return kSffErrHostAdapter;
    SffDriveInfo3 full;
    mmccommon::DrvSFFGetDriveInfo3(ctx, &full);
    SffMemCopy(full.identity, record->identity, sizeof(record->identity));
    record->writeSpeeds = full.writeSpeeds;
    record->capsA = full.capsA;
    record->capsB = full.capsB;
    return 0;
}

DWORD DrvSFFSetGenOption(DrvSffContext* ctx, const GenOptionRecord* options) {
    if (!ctx || !options) return kSffErrHostAdapter;
    State(ctx).options = *options;
    return 0;
}

DWORD DrvSFFGetGenOption(DrvSffContext* ctx, GenOptionRecord* options) {
    if (!ctx || !options) return kSffErrHostAdapter;
    *options = State(ctx).options;
    return 0;
}

DWORD DrvSFFGetDefOption(DrvSffContext* ctx, GenOptionRecord* options) {
    if (!ctx || !options) return kSffErrHostAdapter;
    options->leadInRun32 = 1;
    options->useCueSheet = 1;
    options->extraCapBits = 0;
    // A CD Mastering feature without session-at-once sends disc-at-once CDs to the raw writer.
    BYTE reply[1024] = {};
    if (SffCmdGetConfiguration(&ctx->command, 2, 0x2E, reply, 16) == 0 && reply[9] == 0x2E && !(reply[12] & 0x20))
        options->useCueSheet = 0;
    return 0;
}

}  // namespace mmccommon

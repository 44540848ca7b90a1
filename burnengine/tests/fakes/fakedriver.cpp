// A small drive driver for the registry's and the proxy's tests. Every variant exports the
// same few operations; the string tables differ (fakedriver_strings.cpp).
#include <cstring>

#include "drivers/core/sff_context.h"
#include "platform/kernel/module_descriptor.h"

namespace {

// Fails with a sense code of its own, so the error cache shows which failure it kept.
int Fail(DrvSffContext* ctx, int code, BYTE opcode, BYTE asc) {
    ctx->command.cdb[0] = opcode;
    ctx->command.senseBuffer[2] = 0x02;
    ctx->command.senseBuffer[12] = asc;
    ctx->command.senseBuffer[13] = 0x01;
    ctx->command.senseValid = 1;
    ctx->command.status = 0xFF;
    return code;
}

}  // namespace

int WEP(int) { return 1; }

int FakeInit(DrvSffContext* ctx) {
    ctx->writeState = 1;
    return 0;
}

int FakeReady(DrvSffContext* ctx) { return Fail(ctx, 2001, 0x00, 0x3A); }
int FakeEject(DrvSffContext* ctx) { return Fail(ctx, 2002, 0x1B, 0x53); }

int FakeDriveInfo3(DrvSffContext*, unsigned char* record) {
    std::memset(record, 0, 64);
    const unsigned a = 0x80000 | 0x40000 | 0x8, b = 0x800000, c = 0x4, d = 0x30;
    std::memcpy(record + 44, &a, 4);
    std::memcpy(record + 48, &b, 4);
    std::memcpy(record + 52, &c, 4);
    std::memcpy(record + 56, &d, 4);
    return 0;
}

int FakeStartSessionTao(DrvSffContext*) { return 0; }
int FakeStartSessionDao(DrvSffContext* ctx) { return Fail(ctx, 2003, 0x5D, 0x21); }

DVDSUITE_EXPORTS(
    DVDSUITE_EXPORT(1, WEP),
    DVDSUITE_EXPORT(2, FakeInit),
    DVDSUITE_EXPORT(4, FakeReady),
    DVDSUITE_EXPORT(5, FakeStartSessionTao),
    DVDSUITE_EXPORT(22, FakeEject),
    DVDSUITE_EXPORT(38, FakeStartSessionDao),
    DVDSUITE_EXPORT(47, FakeDriveInfo3));

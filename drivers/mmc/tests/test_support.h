// Shared pieces of the driver tests: a context wired to a transport, and a recording
// transport that keeps every command block and answers from a queue.
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "drivers/mmc/core/sff_driver.h"
#include "drivers/mmc/transport/sff_device_transport.h"
#include "testing/scripted/scripted_device.h"

namespace mmctest {

using Bytes = std::vector<uint8_t>;

// One command as the driver handed it to the transport.
struct Sent {
    Bytes cdb;
    DWORD direction = 0;
    DWORD byteCount = 0;
    Bytes dataOut;
};

// Keeps every block; answers each command with the next queued result (0 when none) and
// the next queued data-in bytes.
class RecordingTransport : public SffTransport {
public:
    DWORD ExecuteCommand(SffCommandBlock* block) override {
        Sent s;
        s.cdb.assign(block->cdb, block->cdb + block->cdbLength);
        s.direction = block->direction;
        s.byteCount = block->byteCount;
        if (block->direction == kSffDirOut && block->data)
            s.dataOut.assign(static_cast<BYTE*>(block->data), static_cast<BYTE*>(block->data) + block->byteCount);
        sent.push_back(s);
        if (!replies.empty()) {
            Bytes r = replies.front();
            replies.pop_front();
            if (block->data) std::memcpy(block->data, r.data(), std::min<size_t>(r.size(), block->byteCount));
        }
        DWORD rc = 0;
        if (!results.empty()) {
            rc = results.front();
            results.pop_front();
        }
        return rc;
    }
    std::vector<Sent> sent;
    std::deque<DWORD> results;
    std::deque<Bytes> replies;
};

inline std::unique_ptr<DrvSffContext> NewContext(SffTransport* transport) {
    auto ctx = std::make_unique<DrvSffContext>();
    std::memset(ctx.get(), 0, sizeof(DrvSffContext));
    ctx->command.transport = transport;
    ctx->command.senseData = ctx->command.senseBuffer;
    ctx->command.senseLength = 14;
    return ctx;
}

inline void SetIdentity(DrvSffContext* ctx, const char* vendor, const char* product) {
    std::memset(ctx->command.vendorIdRaw, 0, sizeof(ctx->command.vendorIdRaw));
    std::memset(ctx->command.productIdRaw, 0, sizeof(ctx->command.productIdRaw));
    std::memcpy(ctx->command.vendorIdRaw, vendor, std::min<size_t>(std::strlen(vendor), 8));
    std::memcpy(ctx->command.productIdRaw, product, std::min<size_t>(std::strlen(product), 16));
}

inline std::string Hex(const Bytes& b) { return scripted::ScriptedDevice::Hex(b.data(), b.size()); }

}  // namespace mmctest

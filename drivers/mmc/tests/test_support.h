// Shared pieces of the driver tests: a context wired to a transport, and a recording
// transport that keeps every command block and answers from a queue.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "drivers/mmc/core/sff_driver.h"
#include "drivers/mmc/transport/sff_device_transport.h"
#include "testing/scripted/scripted_device.h"

namespace mmctest {

using Bytes = std::vector<uint8_t>;

// Runs a shell command and returns what it printed on both streams.
inline std::string Shell(const std::string& cmd) {
    std::string out;
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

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

// A drive made of answers by operation code: each handler gets the command block and
// fills its data (cleared first); commands without a handler succeed with zeroed data.
class FakeDrive : public SffTransport {
public:
    using Handler = std::function<DWORD(SffCommandBlock*, BYTE* data, DWORD length)>;
    DWORD ExecuteCommand(SffCommandBlock* block) override {
        sent.push_back(Bytes(block->cdb, block->cdb + block->cdbLength));
        BYTE* data = static_cast<BYTE*>(block->data);
        outs.push_back(data && block->direction == kSffDirOut ? Bytes(data, data + block->byteCount) : Bytes{});
        if (data && block->direction == kSffDirIn) std::memset(data, 0, block->byteCount);
        auto it = on.find(block->cdb[0]);
        return it == on.end() ? 0 : it->second(block, data, block->byteCount);
    }
    // Commands of one operation code, in order.
    std::vector<Bytes> Of(BYTE opcode) const {
        std::vector<Bytes> out;
        for (const Bytes& c : sent)
            if (c[0] == opcode) out.push_back(c);
        return out;
    }
    // The data-out bytes of the commands of one operation code, in order.
    std::vector<Bytes> OutOf(BYTE opcode) const {
        std::vector<Bytes> out;
        for (size_t i = 0; i < sent.size(); ++i)
            if (sent[i][0] == opcode) out.push_back(outs[i]);
        return out;
    }
    std::map<BYTE, Handler> on;
    std::vector<Bytes> sent;
    std::vector<Bytes> outs;  // data-out of each sent command (empty for others)
};

// A sense answer for a FakeDrive handler: sets the block's sense and returns the check
// condition result.
inline DWORD SenseAnswer(SffCommandBlock* block, BYTE key, BYTE asc, BYTE ascq) {
    std::memset(block->senseBuffer, 0, sizeof(block->senseBuffer));
    block->senseBuffer[0] = 0x70;
    block->senseBuffer[2] = key;
    block->senseBuffer[12] = asc;
    block->senseBuffer[13] = ascq;
    return kSffErrCheckCondition;
}

// Copies an answer into a data-in buffer, cut at the allocation.
inline DWORD Answer(BYTE* data, DWORD length, const Bytes& answer) {
    if (data) std::memcpy(data, answer.data(), std::min<size_t>(answer.size(), length));
    return 0;
}

// GET PERFORMANCE that gives a data length of `length` when asked for no descriptor and fails
// with ILLEGAL REQUEST when asked for any.
inline void PerformanceLengthOnly(FakeDrive& drive, BYTE length) {
    drive.on[0xAC] = [length](SffCommandBlock* block, BYTE* data, DWORD n) {
        if (block->cdb[8] != 0 || block->cdb[9] != 0) return SenseAnswer(block, 5, 0x24, 0);
        return Answer(data, n, Bytes{0, 0, 0, length, 0, 0, 0, 0});
    };
}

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

// A context for a drive of the given type and product without start-up.
inline std::unique_ptr<DrvSffContext> TypedContext(SffTransport* transport, DWORD type, const char* product) {
    auto ctx = NewContext(transport);
    ctx->driveType = type;
    std::memcpy(ctx->productId, product, std::min(std::strlen(product), sizeof(ctx->productId) - 1));
    return ctx;
}

inline std::string Hex(const Bytes& b) { return scripted::ScriptedDevice::Hex(b.data(), b.size()); }

}  // namespace mmctest

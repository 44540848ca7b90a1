// Test support of the TEAC, JVC, MATSHITA and IMS sets: a scripted drive that answers each
// opcode from a table of handlers (data-in filled, a failure with sense key and ASC when the
// handler says so), logs every command block and keeps the data-out of the writes.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "drivers/legacy/tests/legacy_support.h"

namespace vendortest {

using Bytes = std::vector<BYTE>;
using legacytest::Context;
using legacytest::NoSleep;
using legacytest::ScriptTransport;
using legacytest::Sent;

// A failure the handler asks for: CHECK CONDITION with this sense key and ASC.
struct Fail {
    BYTE key = 0, asc = 0;
};

struct Drive {
    // Fills `data` (zeroed, `length` bytes) for the command; returns a failure to report.
    using Handler = std::function<bool(const BYTE* cdb, BYTE* data, DWORD length, Fail* fail)>;

    explicit Drive(const char* vendor = "TEAC", const char* product = "CD-R55S")
        : ctx(&t, vendor, product) {
        t.answer = [this](SffCommandBlock* b) -> DWORD {
            BYTE* d = static_cast<BYTE*>(b->data);
            const bool in = b->direction == kSffDirIn || b->direction == kSffDirIn2;
            if (in && d) std::memset(d, 0, b->byteCount);
            auto it = handlers.find(b->cdb[0]);
            if (it == handlers.end()) return 0;
            Fail f;
            if (!it->second(b->cdb, in ? d : nullptr, b->byteCount, &f)) return 0;
            std::memset(b->senseBuffer, 0, sizeof b->senseBuffer);
            b->senseBuffer[0] = 0x70;
            b->senseBuffer[2] = f.key;
            b->senseBuffer[12] = f.asc;
            return kSffErrCheckCondition;
        };
    }
    // The handler answers `reply` bytes (as many as fit) and never fails.
    void Reply(BYTE opcode, Bytes reply) {
        handlers[opcode] = [reply](const BYTE*, BYTE* d, DWORD n, Fail*) {
            if (d) std::memcpy(d, reply.data(), std::min<size_t>(n, reply.size()));
            return false;
        };
    }
    void FailWith(BYTE opcode, BYTE key, BYTE asc) {
        handlers[opcode] = [key, asc](const BYTE*, BYTE*, DWORD, Fail* f) {
            f->key = key;
            f->asc = asc;
            return true;
        };
    }
    void Tracks(std::vector<SffTrackRow> rows) {
        tracks = std::move(rows);
        ctx->trackTable = tracks.data();
        ctx->writeDescription.trackCount = static_cast<SHORT>(tracks.size());
    }
    std::vector<Bytes> Cdbs() const {
        std::vector<Bytes> out;
        for (const auto& s : t.log) out.push_back(s.cdb);
        return out;
    }
    std::vector<const Sent*> All(BYTE opcode) const {
        std::vector<const Sent*> out;
        for (const auto& s : t.log)
            if (s.cdb[0] == opcode) out.push_back(&s);
        return out;
    }
    ScriptTransport t;
    Context ctx;
    std::vector<SffTrackRow> tracks;
    std::map<BYTE, Handler> handlers;
    NoSleep noSleep;
};

inline SffTrackRow Track(BYTE kind, WORD size, DWORD blocks, DWORD pregap = 0, BYTE flags = 0) {
    SffTrackRow r = {};
    r.trackKind = kind;
    r.sourceBlockSize = size;
    r.dataBlocks = blocks;
    r.pregap = pregap;
    r.controlFlags = flags;
    return r;
}

}  // namespace vendortest

// A scripted Ricoh or Sony writer for the tests: mode pages from a table, vendor replies
// from a function, failures from another, every command block logged and every data-out of
// the writing commands collected in order.
#pragma once

#include <map>

#include "drivers/legacy/tests/legacy_support.h"

namespace legacytest {

using Bytes = std::vector<BYTE>;

struct Scripted {
    explicit Scripted(const char* vendor, const char* product) : ctx(&t, vendor, product) {
        t.answer = [this](SffCommandBlock* b) -> DWORD {
            if (fail) {
                const DWORD rc = fail(b);
                if (rc != ~0u) return rc;
            }
            BYTE* d = static_cast<BYTE*>(b->data);
            const bool in = b->direction == kSffDirIn || b->direction == kSffDirIn2;
            if (in && d) std::memset(d, 0, b->byteCount);
            if (in && b->cdb[0] == 0x1A) {
                auto it = pages.find(b->cdb[2]);
                if (it != pages.end()) std::memcpy(d, it->second.data(), std::min<size_t>(b->byteCount, it->second.size()));
            }
            if (!in && d && collect.count(b->cdb[0])) written.insert(written.end(), d, d + b->byteCount);
            if (reply) reply(b, d);
            return 0;
        };
    }
    void Tracks(std::vector<SffTrackRow> rows) {
        tracks = std::move(rows);
        ctx->trackTable = tracks.data();
        ctx->writeDescription.trackCount = static_cast<SHORT>(tracks.size());
        ctx->writeDescription.firstTrackNumber = 1;
    }
    std::vector<Bytes> Cdbs() const {
        std::vector<Bytes> out;
        for (const auto& s : t.log) out.push_back(s.cdb);
        return out;
    }
    const Sent& Find(BYTE opcode, int nth = 0) const {
        for (const auto& s : t.log)
            if (s.cdb[0] == opcode && nth-- == 0) return s;
        static Sent none;
        return none;
    }
    int Count(BYTE opcode) const {
        int n = 0;
        for (const auto& s : t.log) n += s.cdb[0] == opcode;
        return n;
    }
    ScriptTransport t;
    Context ctx;
    std::vector<SffTrackRow> tracks;
    std::map<BYTE, Bytes> pages;  // MODE SENSE(6) answers by page code (parameter list)
    std::function<void(SffCommandBlock*, BYTE*)> reply;
    std::function<DWORD(SffCommandBlock*)> fail;  // ~0u: answer normally
    std::set<BYTE> collect = {0x0A, 0x2A, 0xE6, 0xE1};
    Bytes written;
    NoSleep noSleep;
};

// Ends a command with CHECK CONDITION and the sense key, ASC and ASCQ.
inline DWORD Sense(SffCommandBlock* b, BYTE key, BYTE asc, BYTE ascq = 0) {
    b->senseBuffer[2] = key;
    b->senseBuffer[12] = asc;
    b->senseBuffer[13] = ascq;
    return kSffErrCheckCondition;
}

inline SffTrackRow Track(BYTE kind, WORD size, DWORD blocks, DWORD pregap = 0, DWORD pregapExtra = 0, BYTE flags = 0,
                         const char* isrc = nullptr) {
    SffTrackRow r = {};
    r.trackKind = kind;
    r.sourceBlockSize = size;
    r.dataBlocks = blocks;
    r.pregap = pregap;
    r.pregapExtra = pregapExtra;
    r.controlFlags = flags;
    if (isrc) std::memcpy(r.isrc, isrc, 12);
    return r;
}

inline Bytes Cdb10(BYTE op, std::initializer_list<std::pair<int, BYTE>> fields = {}) {
    Bytes c(10, 0);
    c[0] = op;
    for (auto [i, v] : fields) c[i] = v;
    return c;
}
inline Bytes Sense6(BYTE page, BYTE length) { return {0x1A, 0, page, 0, length, 0}; }
inline Bytes Select6(BYTE flags, BYTE length) { return {0x15, flags, 0, 0, length, 0}; }

}  // namespace legacytest

// Helpers shared by the command handlers of the emulated recorder.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/base/byteorder.h"
#include "platform/scsi/sense.h"
#include "testing/recorder/recorder.h"

namespace emurec {

// MMC operation codes the model answers.
enum Op : uint8_t {
    kTestUnitReady = 0x00, kRequestSense = 0x03, kFormatUnit = 0x04, kInquiry = 0x12,
    kModeSelect6 = 0x15, kModeSense6 = 0x1A, kStartStop = 0x1B, kPreventAllow = 0x1E,
    kReadFormatCapacities = 0x23, kReadCapacity = 0x25, kRead10 = 0x28, kWrite10 = 0x2A,
    kWriteVerify10 = 0x2E, kVerify10 = 0x2F, kSyncCache = 0x35, kReadSubChannel = 0x42, kReadToc = 0x43,
    kGetConfiguration = 0x46, kGetEventStatus = 0x4A, kReadDiscInfo = 0x51,
    kReadTrackInfo = 0x52, kReserveTrack = 0x53, kModeSelect10 = 0x55, kModeSense10 = 0x5A,
    kCloseTrackSession = 0x5B, kSendCueSheet = 0x5D, kBlank = 0xA1, kRead12 = 0xA8,
    kWrite12 = 0xAA, kGetPerformance = 0xAC, kReadDiscStructure = 0xAD,
    kSetStreaming = 0xB6, kSetCdSpeed = 0xBB, kMechanismStatus = 0xBD, kReadCd = 0xBE,
    kSendDiscStructure = 0xBF,
    kRezeroUnit = 0x01, kRead6 = 0x08, kSeek6 = 0x0B, kSeek10 = 0x2B, kPlayAudio10 = 0x45,
    kStopPlayScan = 0x4E, kPlayAudio12 = 0xA5, kLoadUnload = 0xA6, kReadCddaD4 = 0xD4,
    kReadCddaD8 = 0xD8,
};

// The fixed-format sense data of `s` into `b` (18 bytes that start as zeros).
inline void PutSense(uint8_t* b, const Sense& s) {
    plat::scsi::PutFixedSense(b, s.key, s.asc, s.ascq);
    if (s.infoValid) plat::scsi::PutSenseInformation(b, s.info);
    if (s.progressValid) plat::scsi::PutSenseProgress(b, s.progress);
}
inline uint8_t ToBcd(int v) { return (uint8_t)((v / 10) << 4 | (v % 10)); }
inline int FromBcd(uint8_t v) { return (v >> 4) * 10 + (v & 15); }

// Absolute CD time of an address (lead-in addresses wrap as the disc counts them).
inline void LbaToMsf(int64_t lba, uint8_t& m, uint8_t& s, uint8_t& f) {
    int64_t t = lba >= -150 ? lba + 150 : lba + 450150;
    if (t < 0) t = 0;
    m = (uint8_t)(t / 4500);
    s = (uint8_t)(t / 75 % 60);
    f = (uint8_t)(t % 75);
}
// 4-byte address field: LBA, or 00 M S F.
inline void PutAddress(uint8_t* p, int64_t lba, bool msf) {
    if (msf) {
        p[0] = 0;
        LbaToMsf(lba, p[1], p[2], p[3]);
    } else {
        plat::PutBe32(p, (uint32_t)(int32_t)lba);
    }
}

// CRC of a sub-channel Q block and of a CD-Text pack (CCITT, sent inverted).
uint16_t CrcCcitt(const uint8_t* p, size_t n);
// EDC of a data sector.
uint32_t SectorEdc(const uint8_t* p, size_t n);
// Builds the 12-byte Q of a block of the given track (mode 1 position).
void BuildQ(const Track* track, int64_t lba, uint8_t q[12]);
// Decodes packed R-W sub-channel (96 bytes) into CD-Text packs where their CRC holds.
void CollectCdTextPacks(const uint8_t* sub96, std::vector<uint8_t>& packs);

// One command in flight.
struct Drive::Ctx {
    const plat::scsi::Request& req;
    plat::scsi::Result& res;
    const uint8_t* cdb;
    uint8_t op;
    bool failed = false;

    Ctx(const plat::scsi::Request& r, plat::scsi::Result& s)
        : req(r), res(s), cdb(r.cdb), op(r.cdb[0]) {}

    // Sends `bytes` to the host, cut to the allocation length and the host's buffer.
    void Reply(const std::vector<uint8_t>& bytes, uint32_t allocation) {
        uint32_t n = (uint32_t)std::min<size_t>(bytes.size(), allocation);
        if (req.direction != plat::scsi::DataDirection::In || !req.data) n = 0;
        n = std::min(n, req.dataLength);
        if (n) std::memcpy(req.data, bytes.data(), n);
        res.transferred = n;
    }
    // The data-out bytes, when the host sent at least `needed` of them.
    const uint8_t* DataOut(uint64_t needed) const {
        if (needed == 0) return req.data ? req.data : reinterpret_cast<const uint8_t*>("");
        if (req.direction != plat::scsi::DataDirection::Out || !req.data) return nullptr;
        if (req.dataLength < needed) return nullptr;
        return req.data;
    }
};

}  // namespace emurec

namespace emurec {
// The whole 2352-byte sector at `lba` (sync and header made for user-data blocks;
// zeros, or a Mode 1 sector of zeros in a data track, where nothing was written).
void BuildRawSector(const Block* block, const Track* track, int64_t lba, uint8_t out[2352]);
// Whether a track or a block holds audio.
inline bool TrackIsAudio(const Track* t) { return t && !(t->control & 4); }
}  // namespace emurec

// CD sector pieces: sync and header, EDC, sub-channel Q and CD-Text packs.
#include <cstring>

#include "testing/recorder/internal.h"

namespace emurec {

uint16_t CrcCcitt(const uint8_t* p, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= (uint16_t)(p[i] << 8);
        for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? (uint16_t)(crc << 1 ^ 0x1021) : (uint16_t)(crc << 1);
    }
    return (uint16_t)~crc;
}

uint32_t SectorEdc(const uint8_t* p, size_t n) {
    static uint32_t table[256];
    static bool ready = false;
    if (!ready) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t v = i;
            for (int b = 0; b < 8; ++b) v = (v & 1) ? (v >> 1) ^ 0xD8018001u : v >> 1;
            table[i] = v;
        }
        ready = true;
    }
    uint32_t edc = 0;
    for (size_t i = 0; i < n; ++i) edc = (edc >> 8) ^ table[(edc ^ p[i]) & 0xFF];
    return edc;
}

void BuildQ(const Track* track, int64_t lba, uint8_t q[12]) {
    std::memset(q, 0, 12);
    uint8_t control = track ? track->control : 4;
    if (track && track->copyMode == 1) control |= 2;
    if (track && track->copyMode == 2) control &= (uint8_t)~2;
    if (track && track->copyMode == 3) control = (uint8_t)((lba & 1) ? control | 2 : control & ~2);
    q[0] = (uint8_t)(control << 4 | 1);
    q[1] = ToBcd(track ? track->number : 1);
    int64_t rel = 0;
    if (track && lba < track->start) {
        q[2] = 0;  // pre-gap counts down to the track start
        rel = track->start - lba;
    } else {
        q[2] = 1;
        rel = track ? lba - track->start : lba;
    }
    if (rel < 0) rel = 0;
    q[3] = ToBcd((int)(rel / 4500 % 100));
    q[4] = ToBcd((int)(rel / 75 % 60));
    q[5] = ToBcd((int)(rel % 75));
    uint8_t m, s, f;
    LbaToMsf(lba, m, s, f);
    q[7] = ToBcd(m % 100);
    q[8] = ToBcd(s);
    q[9] = ToBcd(f);
    const uint16_t crc = CrcCcitt(q, 10);
    q[10] = (uint8_t)(crc >> 8);
    q[11] = (uint8_t)crc;
}

void CollectCdTextPacks(const uint8_t* sub96, std::vector<uint8_t>& packs) {
    // Four packs per block. A pack is sent either as 24 six-bit symbols or as its 18
    // bytes followed by padding; take whichever form passes the pack CRC.
    for (int k = 0; k < 4; ++k) {
        const uint8_t* g = sub96 + k * 24;
        uint8_t pack[18];
        for (int i = 0; i < 6; ++i) {  // 4 symbols of 6 bits make 3 bytes
            const uint32_t v = (uint32_t)(g[i * 4] & 63) << 18 | (uint32_t)(g[i * 4 + 1] & 63) << 12 |
                               (uint32_t)(g[i * 4 + 2] & 63) << 6 | (uint32_t)(g[i * 4 + 3] & 63);
            pack[i * 3] = (uint8_t)(v >> 16);
            pack[i * 3 + 1] = (uint8_t)(v >> 8);
            pack[i * 3 + 2] = (uint8_t)v;
        }
        const uint8_t* chosen = nullptr;
        auto crcOk = [](const uint8_t* p) {
            const uint16_t c = CrcCcitt(p, 16);
            return p[16] == (uint8_t)(c >> 8) && p[17] == (uint8_t)c;
        };
        if (pack[0] >= 0x80 && pack[0] <= 0x8F && crcOk(pack))
            chosen = pack;
        else if (g[0] >= 0x80 && g[0] <= 0x8F && crcOk(g))
            chosen = g;
        if (!chosen) continue;
        // Packs repeat through the lead-in: keep each (type, sequence number) once.
        bool seen = false;
        for (size_t i = 0; i + 18 <= packs.size(); i += 18)
            if (packs[i] == chosen[0] && packs[i + 2] == chosen[2]) seen = true;
        if (!seen) packs.insert(packs.end(), chosen, chosen + 18);
    }
}

void BuildRawSector(const Block* block, const Track* track, int64_t lba, uint8_t out[2352]) {
    std::memset(out, 0, 2352);
    if (block && (block->kind == SectorKind::Audio || block->kind == SectorKind::RawData)) {
        if (!block->main.empty()) std::memcpy(out, block->main.data(), 2352);
        return;
    }
    if (!block && (TrackIsAudio(track) || !track)) return;
    // Run-out blocks behind a data track written at once carry no sector.
    if (!block && track->closed && !track->packet && track->written > 0 && track->written < track->size &&
        lba >= track->Nwa() && lba < track->End())
        return;
    // A data sector: sync, header, then the user part.
    out[0] = 0;
    std::memset(out + 1, 0xFF, 10);
    out[11] = 0;
    uint8_t m, s, f;
    LbaToMsf(lba, m, s, f);
    out[12] = ToBcd(m % 100);
    out[13] = ToBcd(s);
    out[14] = ToBcd(f);
    const bool mode2 = block ? block->kind == SectorKind::Mode2 : (track && track->dataMode == 2);
    if (mode2) {
        out[15] = 2;
        if (block && !block->main.empty()) std::memcpy(out + 16, block->main.data(), 2336);
        return;
    }
    out[15] = 1;
    if (block && !block->main.empty()) std::memcpy(out + 16, block->main.data(), 2048);
    const uint32_t edc = SectorEdc(out, 2064);
    out[2064] = (uint8_t)edc;
    out[2065] = (uint8_t)(edc >> 8);
    out[2066] = (uint8_t)(edc >> 16);
    out[2067] = (uint8_t)(edc >> 24);
    // The Reed-Solomon parity (bytes 2076-2351) is left as zeros.
}

}  // namespace emurec

// READ(10), READ(12), READ CD and VERIFY.
#include "platform/base/byteorder.h"
#include "testing/recorder/internal.h"

namespace emurec {

namespace {

// Whether an address holds something a read can return (written, or inside a track).
// The run-out blocks behind a data track written at once: READ CD returns them as blocks
// of zeros (no sync), the sector reads refuse them.
bool RunOut(const Track* t, int64_t lba) {
    // A null track gives false. The range starts at Nwa(), behind the blocks really written, and
    // stops before End(), so a track whose written count has reached its size has no such blocks.
    return t && t->closed && !t->packet && !TrackIsAudio(t) && t->written > 0 && t->written < t->size &&
           lba >= t->Nwa() && lba < t->End();
}

// The tests run from general to specific. A randomly writable disc is readable over its formatted
// range, written or not; an unformatted disc that needs a format is not readable at all. Otherwise
// a stored block counts wherever it lies, and after that an address inside a track, its pregap
// included. With sectors false, run-out blocks count too.
bool Readable(const Medium& m, int64_t lba, bool sectors = true) {
    if (m.IsRandomWritable()) return lba >= 0 && lba < m.formattedBlocks;
    if (m.T().needsFormat && !m.formatted) return false;
    if (m.store.Get(lba)) return true;
    for (const auto& t : m.tracks) {
        if (sectors && m.IsCd() && RunOut(&t, lba)) return false;
        // A closed or reserved track is readable over its full extent, while an open one ends at
        // what has been written so far.
        const int64_t end = (t.closed || t.reserved) ? t.End() : t.Nwa();
        if (lba >= t.start - t.pregap && lba < end && (t.written > 0 || t.closed)) return true;
    }
    return false;
}

// One unreadable block refuses the whole run. The bounds are tested first, which also keeps a huge
// count from being walked block by block. The address is 64 bits wide, so adding a 32-bit count
// cannot wrap.
bool RangeReadable(const Medium& m, int64_t lba, uint32_t count, bool sectors = true) {
    if (lba < -450150 || lba + count > m.capacity + 1) return false;
    for (uint32_t i = 0; i < count; ++i)
        if (!Readable(m, lba + i, sectors)) return false;
    return true;
}

// The 2048 bytes of user data of a block; false for an audio block.
bool UserData(const Medium& m, int64_t lba, uint8_t* out) {
    // A missing block is not an error here, because RangeReadable has already accepted the
    // address: it reads as zeros unless it lies in an audio track.
    const Block* b = m.store.Get(lba);
    const Track* t = m.IsCd() ? m.TrackAt(lba) : nullptr;
    if (!b) {
        if (m.IsCd() && TrackIsAudio(t)) return false;
        std::memset(out, 0, 2048);
        return true;
    }
    switch (b->kind) {
        case SectorKind::Audio: return false;
        case SectorKind::SubOnly: std::memset(out, 0, 2048); return true;
        case SectorKind::Data2048: {
            if (b->main.empty()) std::memset(out, 0, 2048);
            else std::memcpy(out, b->main.data(), 2048);
            return true;
        }
        case SectorKind::Mode2: {  // Form 1 user data follows the 8-byte sub-header
            if (b->main.empty()) std::memset(out, 0, 2048);
            else std::memcpy(out, b->main.data() + 8, 2048);
            return true;
        }
        case SectorKind::RawData: {
            if (b->main.empty()) {
                std::memset(out, 0, 2048);
                return true;
            }
            // Byte 15 of a raw frame is the mode byte. User data follows 12 bytes of sync and 4 of
            // header, so it starts at 16; in Mode 2 the 8-byte sub-header moves it to 24.
            const size_t off = b->main[15] == 2 ? 24 : 16;
            std::memcpy(out, b->main.data() + off, 2048);
            return true;
        }
    }
    return false;
}

}  // namespace

// A scripted unreadable block inside the run: fails the command with the block's address.
bool Drive::ReadFault(Ctx& c, int64_t lba, uint32_t count) {
    // True means the command has already been failed, so the caller must return at once. The
    // address goes into the sense information as 32 bits; a negative one is in two's complement,
    // -150 becoming FFFFFF6Ah.
    int64_t at = 0;
    SenseCode sense;
    if (!script_.TakeReadError(lba, count, at, sense)) return false;
    Fail(c, sense.key, sense.asc, sense.ascq);
    pendingSense_.infoValid = true;
    pendingSense_.info = (uint32_t)at;
    return true;
}

// Reads 2048-byte user data and hands CDs over to ReadWithBlockLength when another block length is
// set. The address is taken as signed, so blocks before 0 can be named. An address error is
// reported ahead of a scripted fault.
void Drive::CmdRead(Ctx& c) {
    const int64_t lba = (int32_t)plat::GetBe32(c.cdb + 2);
    const uint32_t count = c.op == kRead10 ? plat::GetBe16(c.cdb + 7) : plat::GetBe32(c.cdb + 6);
    if (!NeedMedium(c)) return;
    if (blockLength_ != 2048 && medium_.IsCd()) return ReadWithBlockLength(c, lba, count);
    if (count == 0) return;
    if (!RangeReadable(medium_, lba, count)) return Fail(c, 5, 0x21, 0x00);
    if (ReadFault(c, lba, count)) return;
    const uint32_t room = c.req.direction == plat::scsi::DataDirection::In && c.req.data ? c.req.dataLength / 2048 : 0;
    uint8_t block[2048];
    for (uint32_t i = 0; i < count; ++i) {
        // Blocks beyond the host's buffer are still looked up, so an audio block there fails the
        // command as well. Blocks copied before the failure stay counted in transferred.
        if (!UserData(medium_, lba + i, block)) return Fail(c, 5, 0x64, 0x00);  // ILLEGAL MODE FOR THIS TRACK
        if (i < room) {
            std::memcpy(c.req.data + (size_t)i * 2048, block, 2048);
            c.res.transferred = (i + 1) * 2048;
        }
    }
}

// READ(6) and READ(10) of a CD after MODE SELECT chose another block length: 2336 bytes
// behind the header, the whole 2352-byte frame, or the frame and 16 bytes of Q (formatted Q;
// under density code 4, the vendor layout with the track and index in bytes 2 and 3).
void Drive::ReadWithBlockLength(Ctx& c, int64_t lba, uint32_t count) {
    if (count == 0) return;
    if (!RangeReadable(medium_, lba, count)) return Fail(c, 5, 0x21, 0x00);
    if (ReadFault(c, lba, count)) return;
    const uint32_t size = blockLength_;
    const uint32_t room = c.req.direction == plat::scsi::DataDirection::In && c.req.data ? c.req.dataLength / size : 0;
    uint8_t raw[2352];
    // Unlike CmdRead, this loop stops when the buffer is full, and later blocks are not examined.
    for (uint32_t i = 0; i < count && i < room; ++i) {
        const int64_t a = lba + i;
        const Block* b = medium_.store.Get(a);
        const Track* t = medium_.TrackAt(a);
        const bool audio = b ? b->kind == SectorKind::Audio : TrackIsAudio(t);
        uint8_t* out = c.req.data + (size_t)i * size;
        BuildRawSector(b, t, a, raw);
        // This size comes from READ(6), since CmdRead sends CDs here just for the other lengths.
        if (size == 2048) {
            if (!UserData(medium_, a, out)) return Fail(c, 5, 0x64, 0x00);
        } else if (size == 2336) {
            if (audio) return Fail(c, 5, 0x64, 0x00);
            // Skips 12 bytes of sync and 4 of header: 2352 - 16 = 2336.
            std::memcpy(out, raw + 16, 2336);
        } else {
            std::memcpy(out, raw, 2352);
        }
        if (size == 2368) {
            uint8_t q[12];
            BuildQ(t, a, q);
            std::memset(out + 2352, 0, 16);
            if (density_ == 4) {
                // Rearranges the Q into the vendor layout: bytes 0 and 10 to 15 stay zero, the
                // track number is binary, and q[6] is left out between the two groups of three
                // bytes.
                out[2352 + 1] = q[0];
                out[2352 + 2] = (uint8_t)(t ? t->number : 1);
                out[2352 + 3] = q[2];
                std::memcpy(out + 2352 + 4, q + 3, 3);
                std::memcpy(out + 2352 + 7, q + 7, 3);
            } else {
                std::memcpy(out + 2352, q, 12);
            }
        }
        c.res.transferred = (i + 1) * size;
    }
}

void Drive::CmdRead6(Ctx& c) {
    const int64_t lba = (int64_t)((c.cdb[1] & 0x1F) << 16 | c.cdb[2] << 8 | c.cdb[3]);
    // A count of zero means 256 blocks here, whereas in READ(10) it means none.
    const uint32_t count = c.cdb[4] ? c.cdb[4] : 256;
    if (!NeedMedium(c)) return;
    if (!medium_.IsCd() && blockLength_ != 2048) return Fail(c, 5, 0x30, 0x02);
    ReadWithBlockLength(c, lba, count);
}

// Builds each block as a raw 2352-byte frame and then appends the pieces the flags ask for,
// followed by error and sub-channel data. The expected type is 0 for anything, 1 audio, 2 Mode 1,
// 3 Mode 2 without regard to form, 4 Form 1 and 5 Form 2; a block of another type fails the
// command.
void Drive::CmdReadCd(Ctx& c) {
    const uint8_t expected = (c.cdb[1] >> 2) & 0x07;
    const int64_t lba = (int32_t)plat::GetBe32(c.cdb + 2);
    const uint32_t count = plat::GetBe24(c.cdb + 6);
    const uint8_t flags = c.cdb[9], subSel = c.cdb[10] & 0x07;
    if (!NeedMedium(c)) return;
    if (!medium_.IsCd()) return Fail(c, 5, 0x30, 0x02);
    if (expected > 5 || (subSel != 0 && subSel != 1 && subSel != 2 && subSel != 4))
        return Fail(c, 5, 0x24, 0x00);
    if (count == 0) return;
    // Passing false lets run-out blocks through, which the other reads refuse.
    if (!RangeReadable(medium_, lba, count, false)) return Fail(c, 5, 0x21, 0x00);
    if (ReadFault(c, lba, count)) return;
    std::vector<uint8_t> out;
    uint8_t raw[2352];
    for (uint32_t i = 0; i < count; ++i) {
        const int64_t a = lba + i;
        const Block* b = medium_.store.Get(a);
        const Track* t = medium_.TrackAt(a);
        const bool audio = b ? b->kind == SectorKind::Audio : TrackIsAudio(t);
        BuildRawSector(b, t, a, raw);
        if (audio) {
            if (expected != 0 && expected != 1) return Fail(c, 5, 0x64, 0x00);
            // Audio has no inner fields, so a single main-channel flag is enough to return the
            // whole frame.
            if (flags & 0xF8) out.insert(out.end(), raw, raw + 2352);
        } else {
            if (expected == 1) return Fail(c, 5, 0x64, 0x00);
            const bool mode2 = raw[15] == 2;
            if (mode2 ? expected == 2 : (expected >= 3)) return Fail(c, 5, 0x64, 0x00);
            // Bit 0 asks for the 4-byte header and bit 1 for the sub-header. For a Mode 1 block,
            // flags F8h give 12 + 4 + 2048 + 288 = 2352 bytes.
            const uint8_t hdr = (flags >> 5) & 3;
            if (flags & 0x80) out.insert(out.end(), raw, raw + 12);
            if (hdr & 1) out.insert(out.end(), raw + 12, raw + 16);
            if (!mode2) {
                if (flags & 0x10) out.insert(out.end(), raw + 16, raw + 2064);
                if (flags & 0x08) out.insert(out.end(), raw + 2064, raw + 2352);
            } else {
                // Byte 18 is the third byte of the sub-header, and its 20h bit marks Form 2.
                const bool form2 = raw[18] & 0x20;
                if (expected == 3 || expected == 0) {
                    if (hdr & 2) out.insert(out.end(), raw + 16, raw + 24);
                    if (flags & 0x10) out.insert(out.end(), raw + 24, raw + 2352);
                } else {
                    if ((expected == 5) != form2) return Fail(c, 5, 0x64, 0x00);
                    if (hdr & 2) out.insert(out.end(), raw + 16, raw + 24);
                    // Form 2 has 2324 bytes of user data (24 to 2348) and 4 behind them; Form 1
                    // has 2048 (24 to 2072) and 280 behind them.
                    const size_t userEnd = form2 ? 2348 : 2072;
                    if (flags & 0x10) out.insert(out.end(), raw + 24, raw + userEnd);
                    if (flags & 0x08) out.insert(out.end(), raw + userEnd, raw + 2352);
                }
            }
        }
        const uint8_t c2 = (flags >> 1) & 3;
        // The error pointers are zeros, so no byte is ever reported as bad.
        if (c2 == 1) out.insert(out.end(), 294, 0);
        if (c2 == 2) out.insert(out.end(), 296, 0);
        if (subSel) {
            uint8_t q[12];
            BuildQ(t, a, q);
            if (subSel == 2) {
                out.insert(out.end(), q, q + 12);
                out.insert(out.end(), 4, 0);
            } else if (subSel == 1 && b && b->sub.size() == 96) {
                out.insert(out.end(), b->sub.begin(), b->sub.end());
            } else {
                uint8_t pw[96] = {};
                const bool pause = t && a < t->start;
                for (int k = 0; k < 96; ++k) {
                    if (subSel == 1) {
                        if (pause) pw[k] |= 0x80;
                        // Each of the 96 bytes carries one bit of each channel, P in bit 7 and Q
                        // in bit 6. Byte 9 thus takes bit 40h of q[1].
                        if (q[k / 8] & (0x80 >> (k % 8))) pw[k] |= 0x40;
                    }
                }
                if (subSel == 4 && b && b->sub.size() == 96)
                    for (int k = 0; k < 96; ++k) pw[k] = b->sub[k] & 0x3F;
                out.insert(out.end(), pw, pw + 96);
            }
        }
        // Nothing is built beyond what the host's buffer can take.
        const size_t room = c.req.direction == plat::scsi::DataDirection::In && c.req.data ? c.req.dataLength : 0;
        if (out.size() >= room) break;
    }
    c.Reply(out, (uint32_t)std::min<size_t>(out.size(), UINT32_MAX));
}

// Without BYTCHK the blocks are just checked for being readable as user data. With it they are
// compared with the host's data, and the first difference ends the command with that block's
// address in the sense information.
void Drive::CmdVerify(Ctx& c) {
    const bool bytchk = c.cdb[1] & 0x02;
    const int64_t lba = (int32_t)plat::GetBe32(c.cdb + 2);
    const uint32_t count = plat::GetBe16(c.cdb + 7);
    if (!NeedMedium(c)) return;
    if (count == 0) return;
    if (!RangeReadable(medium_, lba, count)) return Fail(c, 5, 0x21, 0x00);
    if (ReadFault(c, lba, count)) return;
    const uint8_t* d = nullptr;
    if (bytchk) {
        d = c.DataOut((uint64_t)count * 2048);
        if (!d) return Fail(c, 5, 0x24, 0x00);
    }
    uint8_t block[2048];
    for (uint32_t i = 0; i < count; ++i) {
        if (!UserData(medium_, lba + i, block)) return Fail(c, 5, 0x64, 0x00);
        if (d && std::memcmp(block, d + (size_t)i * 2048, 2048) != 0) {
            Fail(c, 0x0E, 0x1D, 0x00);  // MISCOMPARE DURING VERIFY OPERATION
            pendingSense_.infoValid = true;
            pendingSense_.info = (uint32_t)(lba + i);
            return;
        }
    }
}

}  // namespace emurec

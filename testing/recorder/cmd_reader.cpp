// Commands of older reading drives: SEEK, REZERO UNIT, the vendor READ CD-DA commands, audio
// play with its sub-channel position, and the changer's LOAD/UNLOAD MEDIUM.
#include "platform/base/byteorder.h"
#include "testing/recorder/internal.h"

namespace emurec {

void Drive::SetCopyMode(int track, uint8_t mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& t : medium_.tracks)
        if (t.number == track) t.copyMode = mode;
}

void Drive::CmdSeek(Ctx& c) {
    if (!NeedMedium(c)) return;
    playing_ = false;
}

// D8h: LBA in bytes 2-5, count in 6-9, sub-code in 10 (0: 2352 bytes, 1: and 16 bytes of
// formatted Q). D4h: the same addressing, 2352 bytes.
void Drive::CmdReadCddaVendor(Ctx& c) {
    if (!profile_.vendorCdda) return Fail(c, 5, 0x20, 0x00);
    const int64_t lba = (int32_t)plat::GetBe32(c.cdb + 2);
    const uint32_t count = plat::GetBe32(c.cdb + 6);
    const uint8_t sub = c.op == kReadCddaD8 ? c.cdb[10] : 0;
    if (!NeedMedium(c)) return;
    if (!medium_.IsCd()) return Fail(c, 5, 0x30, 0x02);
    if (sub > 1) return Fail(c, 5, 0x24, 0x00);
    if (count == 0) return;
    if (lba < -150 || lba + count > medium_.capacity + 1) return Fail(c, 5, 0x21, 0x00);
    const uint32_t size = sub ? 2368 : 2352;
    const uint32_t room = c.req.direction == plat::scsi::DataDirection::In && c.req.data ? c.req.dataLength / size : 0;
    for (uint32_t i = 0; i < count && i < room; ++i) {
        const int64_t a = lba + i;
        const Block* b = medium_.store.Get(a);
        const Track* t = medium_.TrackAt(a);
        if (!t && !b) return Fail(c, 5, 0x21, 0x00);
        uint8_t* out = c.req.data + (size_t)i * size;
        BuildRawSector(b, t, a, out);
        if (sub) {
            std::memset(out + 2352, 0, 16);
            BuildQ(t, a, out + 2352);
        }
        c.res.transferred = (i + 1) * size;
    }
}

void Drive::CmdPlayAudio(Ctx& c) {
    const int64_t lba = (int32_t)plat::GetBe32(c.cdb + 2);
    const uint32_t length = c.op == kPlayAudio10 ? plat::GetBe16(c.cdb + 7) : plat::GetBe32(c.cdb + 6);
    if (!NeedMedium(c)) return;
    if (!medium_.IsCd()) return Fail(c, 5, 0x30, 0x02);
    if (length == 0) return;
    const Track* t = medium_.TrackAt(lba);
    if (!TrackIsAudio(t)) return Fail(c, 5, 0x64, 0x00);
    playing_ = true;
    playPos_ = lba;
    playEnd_ = lba + length;
}

void Drive::CmdStopPlay(Ctx& c) {
    if (!NeedMedium(c)) return;
    playing_ = false;
}

// The current position of a play in progress: each query finds the play seven blocks on
// (about a tenth of a second). False when nothing plays.
bool Drive::AudioPosition(uint8_t* d, bool msf) {
    if (!playing_) return false;
    playPos_ += 7;
    if (playPos_ >= playEnd_) {
        playing_ = false;
        return false;
    }
    const Track* t = medium_.TrackAt(playPos_);
    uint8_t q[12];
    BuildQ(t, playPos_, q);
    d[0] = 0x01;
    d[1] = (uint8_t)((q[0] << 4) | (q[0] >> 4));
    d[2] = (uint8_t)(t ? t->number : 1);
    d[3] = q[2];
    PutAddress(&d[4], playPos_, msf);
    PutAddress(&d[8], t ? playPos_ - t->start : 0, msf);
    return true;
}

void Drive::CmdLoadUnload(Ctx& c) {
    if (profile_.changerSlots <= 0) return Fail(c, 5, 0x20, 0x00);
    const bool loadUnload = c.cdb[4] & 0x02, start = c.cdb[4] & 0x01;
    const int slot = c.cdb[8];
    if (!loadUnload) return;
    if (!start) {
        if (preventRemoval_) return Fail(c, 5, 0x53, 0x02);
        playing_ = false;
        return;
    }
    if (slot >= profile_.changerSlots) return Fail(c, 5, 0x21, 0x00);
    currentSlot_ = slot;
    trayOpen_ = false;
}

}  // namespace emurec

// Identity, readiness, sense, the tray and speeds.
#include "platform/base/byteorder.h"
#include "testing/recorder/internal.h"

namespace emurec {

namespace {
// Answers simple drive commands by decoding the command block in c.cdb, then changing drive state,
// sending a buffer through c.Reply or recording an error through Fail. The handlers meet in shared
// members: the prevent command sets the flag that makes a later eject fail, and the tray flag
// changes what the mechanism, event and performance replies say. Speeds are held in kB/s, so the
// performance reply multiplies the profile's X ratings by the family's 1x rate, with the CD rate
// as the fallback.
uint32_t OneX(Family f) {
    switch (f) {
        case Family::Dvd: return 1385;
        case Family::Bd: return 4495;
        case Family::HdDvd: return 4568;
        default: return 176;
    }
}
// Fills a fixed-width field: short text is padded with blanks, long text is cut at n, and no
// terminator is written. "AB" with n = 4 gives 'A', 'B', ' ', ' '.
void PutText(uint8_t* p, const std::string& s, size_t n) {
    for (size_t i = 0; i < n; ++i) p[i] = i < s.size() ? (uint8_t)s[i] : ' ';
}
}  // namespace

void Drive::CmdTestUnitReady(Ctx& c) { NeedMedium(c); }

void Drive::CmdRequestSense(Ctx& c) {
    const uint32_t alloc = c.cdb[4];
    Sense s;
    if (havePendingSense_) {
        s = pendingSense_;
        // Handing out the pending sense also clears it, so the same condition is not reported
        // twice.
        havePendingSense_ = false;
    } else if (background_.kind) {
        // The probe shares this command's response, so a failed poll can leave its status there.
        // The sense is moved into the reply data and the status set back to 0, because REQUEST
        // SENSE itself succeeds.
        Ctx probe(c.req, c.res);
        if (!PollBackground(probe)) {
            s = pendingSense_;
            havePendingSense_ = false;
            c.res.targetStatus = 0;
        }
    }
    std::vector<uint8_t> b(plat::scsi::kFixedSenseLength, 0);
    PutSense(b.data(), s);
    c.Reply(b, alloc);
}

void Drive::CmdInquiry(Ctx& c) {
    const uint32_t alloc = plat::GetBe16(c.cdb + 3);
    const bool evpd = c.cdb[1] & 1;
    const uint8_t page = c.cdb[2];
    if (!evpd) {
        if (page != 0) return Fail(c, 5, 0x24, 0x00);
        std::vector<uint8_t> b(96, 0);
        b[0] = 0x05;  // CD/DVD device
        b[1] = 0x80;  // removable
        b[2] = 0x05;
        b[3] = 0x02;
        // Additional length: the bytes after byte 4, so 96 - 5 = 91. It must change with the
        // buffer size.
        b[4] = 91;
        PutText(&b[8], profile_.vendor, 8);
        PutText(&b[16], profile_.product, 16);
        PutText(&b[32], profile_.revision, 4);
        return c.Reply(b, alloc);
    }
    if (page == 0x00) {
        // Byte 3 counts the two page codes that follow, 0x00 and 0x80. A new page needs an entry
        // here as well as its own branch.
        std::vector<uint8_t> b = {0x05, 0x00, 0x00, 0x02, 0x00, 0x80};
        return c.Reply(b, alloc);
    }
    if (page == 0x80) {
        std::vector<uint8_t> b(4, 0);
        b[0] = 0x05;
        b[1] = 0x80;
        // The cap keeps the length within its single byte: a serial of 300 characters gives 250
        // here and a reply of 254 bytes.
        b[3] = (uint8_t)std::min<size_t>(profile_.serial.size(), 250);
        b.insert(b.end(), profile_.serial.begin(), profile_.serial.begin() + b[3]);
        return c.Reply(b, alloc);
    }
    Fail(c, 5, 0x24, 0x00);
}

void Drive::CmdStartStop(Ctx& c) {
    const bool loej = c.cdb[4] & 0x02, start = c.cdb[4] & 0x01;
    // Runs before the LoEj test, so a plain stop and an eject both end playback, even an eject
    // that is refused below.
    if (!start) playing_ = false;
    if (!loej) return;  // spinning up or down changes nothing here
    if (start) {
        // Loading with the tray already closed raises no new unit attention.
        if (trayOpen_) {
            trayOpen_ = false;
            unitAttention_ = medium_.Present() && profile_.unitAttentionOnLoad;
        }
        return;
    }
    if (preventRemoval_) return Fail(c, 5, 0x53, 0x02);  // MEDIUM REMOVAL PREVENTED
    // Reached only once the eject is allowed, so a refused eject leaves the test write, the cue
    // and daoNext_ untouched.
    EndTestWrite();
    cue_.reset();
    daoNext_.reset();
    trayOpen_ = true;
}

void Drive::CmdPreventAllow(Ctx& c) { preventRemoval_ = c.cdb[4] & 0x01; }

void Drive::CmdMechanismStatus(Ctx& c) {
    const uint32_t alloc = plat::GetBe16(c.cdb + 8);
    std::vector<uint8_t> b(8, 0);
    if (trayOpen_) b[1] |= 0x10;
    // Zero slots means no changer, and the slot fields stay 0.
    if (profile_.changerSlots > 0) {
        b[0] = (uint8_t)(currentSlot_ & 0x1F);
        b[5] = (uint8_t)profile_.changerSlots;
    }
    c.Reply(b, alloc);
}

void Drive::CmdEventStatus(Ctx& c) {
    if (!(c.cdb[1] & 1)) return Fail(c, 5, 0x24, 0x00);  // only polled operation
    const uint32_t alloc = plat::GetBe16(c.cdb + 7);
    std::vector<uint8_t> b;
    if (c.cdb[4] & 0x10) {
        b = {0x00, 0x06, 0x04, 0x10, 0x00, 0x00, 0x00, 0x00};
        // An open tray hides the disc: with a medium in an open tray the byte is 0x01, not 0x03.
        b[5] = (uint8_t)((medium_.Present() && !trayOpen_ ? 0x02 : 0) | (trayOpen_ ? 0x01 : 0));
    } else {
        // No supported class was requested: the reply sets the "no event" bit and still lists the
        // media class (0x10) as supported.
        b = {0x00, 0x02, 0x80, 0x10};
    }
    c.Reply(b, alloc);
}

void Drive::CmdSetCdSpeed(Ctx& c) {
    const uint16_t rd = plat::GetBe16(c.cdb + 2), wr = plat::GetBe16(c.cdb + 4);
    readSpeedKbs_ = rd;
    writeSpeedKbs_ = wr;
}

void Drive::CmdSetStreaming(Ctx& c) {
    const uint8_t type = c.cdb[8];
    const uint32_t len = plat::GetBe16(c.cdb + 9);
    if (type != 0) return Fail(c, 5, 0x24, 0x00);
    if (len < 28) return Fail(c, 5, 0x1A, 0x00);
    const uint8_t* d = c.DataOut(len);
    if (!d) return Fail(c, 5, 0x1A, 0x00);
    const uint32_t readSize = plat::GetBe32(d + 12), readTime = plat::GetBe32(d + 16);
    const uint32_t writeSize = plat::GetBe32(d + 20), writeTime = plat::GetBe32(d + 24);
    // Size over time in milliseconds, scaled to a second: 11080 in 1000 ms gives 11080 kB/s, 8x on
    // DVD. The product is taken in 64 bits, since a size above 4294967 would overflow 32, and is
    // clamped before narrowing. A zero time keeps the old speed.
    if (readTime) readSpeedKbs_ = (uint16_t)std::min<uint64_t>(0xFFFF, (uint64_t)readSize * 1000 / readTime);
    if (writeTime) writeSpeedKbs_ = (uint16_t)std::min<uint64_t>(0xFFFF, (uint64_t)writeSize * 1000 / writeTime);
}

void Drive::CmdGetPerformance(Ctx& c) {
    const uint8_t type = c.cdb[10];
    const uint32_t maxDesc = plat::GetBe16(c.cdb + 8);
    const Family fam = medium_.Present() && !trayOpen_ ? medium_.T().family : Family::Cd;
    const std::vector<uint32_t>& xs = fam == Family::Dvd ? profile_.dvdWriteX
                                      : fam == Family::Bd ? profile_.bdWriteX
                                      : fam == Family::HdDvd ? profile_.hdWriteX
                                                             : profile_.cdWriteX;
    const uint32_t readX = fam == Family::Dvd ? profile_.dvdReadX : fam == Family::Bd ? profile_.bdReadX
                           : fam == Family::HdDvd ? profile_.hdReadX : profile_.cdReadX;
    const uint32_t end = medium_.Present() ? (uint32_t)std::max<int64_t>(0, medium_.capacity - 1) : 0;
    std::vector<uint8_t> b(8, 0);
    if (type == 0x00) {
        const bool write = c.cdb[1] & 0x04;
        b[4] = write ? 0x02 : 0x00;
        uint32_t speed = readX * OneX(fam);
        // The empty check must come first, as max_element on an empty list returns end(), which
        // cannot be dereferenced.
        if (write) speed = xs.empty() ? 0 : *std::max_element(xs.begin(), xs.end()) * OneX(fam);
        if (maxDesc >= 1 && medium_.Present() && !trayOpen_) {
            std::vector<uint8_t> d(16, 0);
            plat::PutBe32(&d[4], speed);
            plat::PutBe32(&d[8], end);
            // Start and end speed are equal, which describes a constant rate over the whole disc.
            plat::PutBe32(&d[12], speed);
            b.insert(b.end(), d.begin(), d.end());
        }
    } else if (type == 0x03) {
        std::vector<uint32_t> sorted = xs;
        // Sorting through reverse iterators puts the fastest speed first, so a small maxDesc drops
        // the slowest ones.
        std::sort(sorted.rbegin(), sorted.rend());
        uint32_t n = 0;
        if (medium_.Present() && !trayOpen_ && profile_.CanWrite(medium_.kind))
            for (uint32_t x : sorted) {
                if (n++ >= maxDesc) break;
                std::vector<uint8_t> d(16, 0);
                plat::PutBe32(&d[4], end);
                plat::PutBe32(&d[8], readX * OneX(fam));
                plat::PutBe32(&d[12], x * OneX(fam));
                b.insert(b.end(), d.begin(), d.end());
            }
    } else {
        return Fail(c, 5, 0x24, 0x00);
    }
    plat::PutBe32(&b[0], (uint32_t)b.size() - 4);
    // The host limits this reply by descriptor count, not by bytes, so the full size is passed.
    c.Reply(b, (uint32_t)b.size());
}

}  // namespace emurec

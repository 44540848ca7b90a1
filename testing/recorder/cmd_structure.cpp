// READ DISC STRUCTURE and SEND DISC STRUCTURE (DVD, HD DVD and BD).
#include "platform/base/byteorder.h"
#include "testing/recorder/internal.h"

namespace emurec {

namespace {
// Writes n bytes whatever the length of s, padding a short string with spaces and cutting a long
// one. No terminator is added: "EMUREC" in a field of 8 ends in two spaces.
void PutId(uint8_t* p, const std::string& s, size_t n) {
    for (size_t i = 0; i < n; ++i) p[i] = i < s.size() ? (uint8_t)s[i] : ' ';
}
}  // namespace

// Each format fills d with the bare structure, and the common end puts the 4-byte header in front.
// A media type that does not suit the disc fails as an incompatible medium; an unknown format, or
// one the disc does not have, fails as an invalid field.
void Drive::CmdReadDiscStructure(Ctx& c) {
    const uint8_t mediaType = c.cdb[1] & 0x0F;
    const uint8_t layer = c.cdb[6], format = c.cdb[7];
    const uint32_t alloc = plat::GetBe16(c.cdb + 8);
    if (!NeedMedium(c)) return;
    const Medium& m = medium_;
    const Family fam = m.T().family;
    const bool dvd = fam == Family::Dvd || fam == Family::HdDvd;
    const bool dl = m.T().layers > 1;
    const bool dashR = m.kind == MediumKind::DvdR || m.kind == MediumKind::DvdRw || m.kind == MediumKind::DvdRDl;
    const bool plus = m.kind == MediumKind::DvdPlusR || m.kind == MediumKind::DvdPlusRw || m.kind == MediumKind::DvdPlusRDl;
    std::vector<uint8_t> d;  // the structure after its 4-byte header
    if (mediaType == 1) {
        if (fam != Family::Bd) return Fail(c, 5, 0x30, 0x02);  // CANNOT READ MEDIUM - INCOMPATIBLE FORMAT
        if (format == 0x00) {
            // Disc information: one 112-byte unit per layer.
            for (int l = 0; l < m.T().layers; ++l) {
                std::vector<uint8_t> u(112, 0);
                u[0] = 'D';
                u[1] = 'I';
                u[2] = 0x01;
                u[3] = (uint8_t)(0x08 | l);  // unit sequence
                u[4] = 0x40;
                const char* id = m.kind == MediumKind::BdR ? "BDR" : m.kind == MediumKind::BdRe ? "BDW" : "BDO";
                std::copy(id, id + 3, u.begin() + 8);
                u[11] = 0x01;  // 120 mm, class 0, version 1
                // The layer count goes in the upper half of the byte, so a dual-layer disc gives
                // 21h.
                u[12] = (uint8_t)(m.T().layers << 4 | 1);
                plat::PutBe32(&u[20], 0x00100000);
                // Addresses here advance by two for each 2048-byte block, hence the doubled
                // capacity; the last address is inclusive, hence the minus one.
                plat::PutBe32(&u[24], (uint32_t)(0x00100000 + m.capacity * 2 - 1));
                PutId(&u[100], "EMUREC", 6);
                d.insert(d.end(), u.begin(), u.end());
            }
        } else if (format == 0xFF) {
            d = {0x00, 0x40, 0x0F, 0xA0, 0xFF, 0x40, 0x00, 0x0C};
        } else {
            return Fail(c, 5, 0x24, 0x00);
        }
    } else if (mediaType == 0) {
        // A BD can still ask media type 0 for the format list (FFh), but for nothing else.
        if (!dvd && format != 0xFF) return Fail(c, 5, 0x30, 0x02);
        switch (format) {
            case 0x00: {
                if (layer >= m.T().layers) return Fail(c, 5, 0x24, 0x00);
                d.assign(2048, 0);
                const uint8_t layerType = (uint8_t)(!m.T().writable ? 0x01 : m.T().erasable ? 0x04 : 0x02);
                d[0] = (uint8_t)(m.T().bookType << 4 | (plus ? 0x01 : 0x05));
                d[1] = 0x02;  // 120 mm, 10.08 Mbit/s
                // The number of layers less one sits from bit 5 up. A recordable, non-erasable
                // dual-layer disc of the dash kinds gives 20h | 10h | 02h = 32h.
                d[2] = (uint8_t)((m.T().layers - 1) << 5 | (dl && dashR ? 0x10 : 0) | layerType);
                d[3] = 0x10;
                // A writable disc reports at least its full capacity, even while blank; a
                // read-only one reports what is recorded. The lower bound of 0 covers a disc with
                // nothing recorded.
                const int64_t last = std::max<int64_t>(m.LastRecorded(), m.T().writable ? m.capacity - 1 : 0);
                plat::PutBe32(&d[4], 0x030000);
                // The data area starts at 030000h (196608). On two layers the end address is
                // counted from the layer break: with a break at 2000000 and a last block of
                // 3999999, both the end address and the end of the first layer come to 2196607.
                plat::PutBe32(&d[8], (uint32_t)(0x030000 + (dl ? last - m.layerBreak : last)));
                plat::PutBe32(&d[12], (uint32_t)(dl ? 0x030000 + m.layerBreak - 1 : 0));
                break;
            }
            case 0x01: d = {0x00, 0x00, 0x00, 0x00}; break;
            case 0x03:
                if (m.kind != MediumKind::DvdRam && fam != Family::HdDvd) return Fail(c, 5, 0x24, 0x00);
                d.assign(64, 0);
                PutId(&d[0], "EMUREC", 6);
                break;
            case 0x04: d.assign(2048, 0); break;
            case 0x0E: {  // pre-recorded information in the lead-in (DVD-R and DVD-RW)
                if (!dashR) return Fail(c, 5, 0x24, 0x00);
                d.assign(28, 0);
                d[0] = 1;
                d[8] = 2;
                d[16] = 3;
                PutId(&d[17], "EMUREC", 6);
                d[24] = 4;
                PutId(&d[25], "DVDR01", 6);
                break;
            }
            case 0x11: {  // ADIP information (DVD+R and DVD+RW)
                if (!plus) return Fail(c, 5, 0x24, 0x00);
                d.assign(256, 0);
                d[0] = (uint8_t)(m.T().bookType << 4 | 0x01);
                PutId(&d[19], "EMUREC", 8);
                PutId(&d[27], "001", 3);
                d[30] = 1;
                break;
            }
            case 0x12:  // HD DVD copyright data
                if (fam != Family::HdDvd) return Fail(c, 5, 0x24, 0x00);
                d.assign(8, 0);
                break;
            case 0x20: {  // layer boundary information
                if (!dl) return Fail(c, 5, 0x24, 0x00);
                d.assign(8, 0);
                // Init status: set once the boundary is fixed (sent or recorded past).
                if (m.layerBreakSet || m.LastRecorded() >= 0) d[0] = 0x80;
                plat::PutBe32(&d[4], (uint32_t)m.layerBreak);
                break;
            }
            // A DVD-RAM returns the protection byte that CmdSendDiscStructure changes and CmdWrite
            // tests; other discs return zeros.
            case 0xC0: d = {m.kind == MediumKind::DvdRam ? m.ramProtect : (uint8_t)0, 0x00, 0x00, 0x00}; break;
            case 0xFF: {
                // The list is the same for each disc, so a listed format can still be refused for
                // the kind that is loaded. Ten entries of four bytes make 40 bytes.
                const uint8_t codes[] = {0x00, 0x01, 0x03, 0x04, 0x0E, 0x11, 0x12, 0x20, 0xC0, 0xFF};
                for (uint8_t code : codes) {
                    d.push_back(code);
                    d.push_back((uint8_t)(0x40 | (code == 0x20 ? 0x80 : 0)));
                    d.push_back(0);
                    d.push_back(0);
                }
                break;
            }
            default: return Fail(c, 5, 0x24, 0x00);
        }
    } else {
        return Fail(c, 5, 0x24, 0x00);
    }
    std::vector<uint8_t> b(4, 0);
    // The length counts what follows the field itself, so the two reserved header bytes are
    // included: a 2048-byte structure reports 2050.
    plat::PutBe16(&b[0], (uint32_t)std::min<size_t>(0xFFFF, d.size() + 2));
    b.insert(b.end(), d.begin(), d.end());
    c.Reply(b, alloc);
}

// Accepts three things: the write protection of a DVD-RAM, the timestamp of a CD-R on a drive with
// high-density support, and the layer break of a writable dual-layer disc. Each branch checks its
// data before it changes the medium.
void Drive::CmdSendDiscStructure(Ctx& c) {
    const uint8_t mediaType = c.cdb[1] & 0x0F, format = c.cdb[7];
    const uint32_t len = plat::GetBe16(c.cdb + 8);
    if (!NeedMedium(c)) return;
    const uint8_t* d = c.DataOut(len);
    if (!d) return Fail(c, 5, 0x1A, 0x00);
    Medium& m = medium_;
    if (mediaType == 0 && format == 0xC0 && m.kind == MediumKind::DvdRam) {
        // Write protection: only the persistent bit can be changed.
        if (len < 8) return Fail(c, 5, 0x1A, 0x00);
        // Keeps the other bits as they are: 04h with the new bit set becomes 06h, and clearing it
        // again gives 04h. CmdWrite refuses to write while either of these two bits is set.
        m.ramProtect = (uint8_t)((m.ramProtect & ~0x02) | (d[4] & 0x02));
        return;
    }
    if (mediaType == 0 && format == 0x0F && profile_.highDensityCd && m.kind == MediumKind::CdR) {
        // Timestamp: a data length of 20, then the time as 14 digits (YYYYMMDDhhmmss) from byte 8.
        if (len < 22 || plat::GetBe16(d) != 20) return Fail(c, 5, 0x1A, 0x00);
        // The 14 digits from byte 8 end at byte 22, which the length check above guarantees. The
        // stamp is stored after its digits have been checked.
        std::string stamp(reinterpret_cast<const char*>(d + 8), 14);
        for (char ch : stamp)
            if (ch < '0' || ch > '9') return Fail(c, 5, 0x26, 0x00);
        m.timestamp = stamp;
        return;
    }
    if (mediaType != 0 || format != 0x20) return Fail(c, 5, 0x24, 0x00);
    // The layer break needs a disc with at least two layers that this drive can write, and it can
    // be moved as long as nothing is recorded.
    if (m.T().layers < 2 || !profile_.CanWrite(m.kind)) return Fail(c, 5, 0x24, 0x00);
    if (len < 12) return Fail(c, 5, 0x1A, 0x00);
    if (m.LastRecorded() >= 0 || m.complete) return Fail(c, 5, 0x2C, 0x00);  // too late: recorded
    const uint32_t l0 = plat::GetBe32(d + 8);
    // The first layer may hold at most half the capacity, rounded up to a multiple of 16. For a
    // capacity of 100 blocks, (50 + 15) / 16 * 16 gives 64.
    const int64_t maxL0 = (m.capacity / 2 + 15) / 16 * 16;
    if (l0 == 0 || l0 % 16 != 0 || (int64_t)l0 > maxL0) return Fail(c, 5, 0x26, 0x00);
    // The value is the number of blocks on the first layer, so block l0 is the first one on the
    // second layer.
    m.layerBreak = l0;
    m.layerBreakSet = true;
}

}  // namespace emurec

// MODE SENSE and MODE SELECT (6 and 10) with the capabilities page built from the profile.
#include <optional>

#include "platform/base/byteorder.h"
#include "testing/recorder/internal.h"

namespace emurec {

// Builds page 2Ah afresh on each call, so it follows the loaded disc and the current speeds. The
// disc's family picks the speed list and the 1x rate; with no disc or an open tray the CD figures
// are used. With defaults set, the current-speed fields show the maximum and the removal lock is
// left out.
std::vector<uint8_t> Drive::BuildCapabilitiesPage(bool defaults) const {
    const Family fam = medium_.Present() && !trayOpen_ ? medium_.T().family : Family::Cd;
    const std::vector<uint32_t>& xs = fam == Family::Dvd ? profile_.dvdWriteX
                                      : fam == Family::Bd ? profile_.bdWriteX
                                      : fam == Family::HdDvd ? profile_.hdWriteX
                                                             : profile_.cdWriteX;
    const uint32_t onex = fam == Family::Dvd ? 1385 : fam == Family::Bd ? 4495 : fam == Family::HdDvd ? 4568 : 176;
    const uint32_t readX = fam == Family::Dvd ? profile_.dvdReadX : fam == Family::Bd ? profile_.bdReadX
                           : fam == Family::HdDvd ? profile_.hdReadX : profile_.cdReadX;
    std::vector<uint32_t> speeds = xs;
    // Descending order puts the fastest speed in front(), which maxWrite relies on, and lists the
    // speed descriptors from fast to slow.
    std::sort(speeds.rbegin(), speeds.rend());
    const bool writesAny = !profile_.writes.empty();
    std::vector<uint8_t> p(32 + 4 * (writesAny ? speeds.size() : 0), 0);
    p[0] = 0x2A;
    // The length byte leaves out the page's first two bytes: four write speeds give 32 + 16 = 48
    // bytes and a length of 46.
    p[1] = (uint8_t)(p.size() - 2);
    auto R = [&](MediumKind k) { return profile_.CanRead(k); };
    auto W = [&](MediumKind k) { return profile_.CanWrite(k); };
    p[2] = (uint8_t)((R(MediumKind::CdR) ? 0x01 : 0) | (R(MediumKind::CdRw) ? 0x02 : 0) | 0x04 |
                     (R(MediumKind::DvdRom) ? 0x08 : 0) | (R(MediumKind::DvdR) ? 0x10 : 0) |
                     (R(MediumKind::DvdRam) ? 0x20 : 0));
    p[3] = (uint8_t)((W(MediumKind::CdR) ? 0x01 : 0) | (W(MediumKind::CdRw) ? 0x02 : 0) |
                     (writesAny ? 0x04 : 0) | (W(MediumKind::DvdR) ? 0x10 : 0) |
                     (W(MediumKind::DvdRam) ? 0x20 : 0));
    p[4] = (uint8_t)((writesAny ? 0x80 : 0) | 0x40 | 0x20 | 0x10 | 0x01);
    p[5] = 0x01 | 0x02 | 0x04 | 0x10 | 0x20 | 0x40;
    p[6] = (uint8_t)(0x20 | 0x08 | 0x01 | (preventRemoval_ && !defaults ? 0x02 : 0));
    // The speed fields are 16 bits wide, so the product is capped: 16x on a BD would be 16 * 4495
    // = 71920 and is reported as 65535.
    const uint32_t maxRead = std::min<uint32_t>(0xFFFF, readX * onex);
    const uint32_t maxWrite = speeds.empty() ? 0 : std::min<uint32_t>(0xFFFF, speeds.front() * onex);
    plat::PutBe16(&p[8], maxRead);
    plat::PutBe16(&p[10], 256);
    plat::PutBe16(&p[12], profile_.bufferKb);
    plat::PutBe16(&p[14], defaults ? maxRead : std::min<uint32_t>(readSpeedKbs_, maxRead));
    plat::PutBe16(&p[18], maxWrite);
    plat::PutBe16(&p[20], defaults ? maxWrite : std::min<uint32_t>(writeSpeedKbs_, maxWrite));
    plat::PutBe16(&p[28], defaults ? maxWrite : std::min<uint32_t>(writeSpeedKbs_, maxWrite));
    if (writesAny) {
        plat::PutBe16(&p[30], (uint32_t)speeds.size());
        for (size_t i = 0; i < speeds.size(); ++i)
            plat::PutBe16(&p[32 + 4 * i + 2], std::min<uint32_t>(0xFFFF, speeds[i] * onex));
    }
    return p;
}

// The reply is a header, for MODE SENSE(6) possibly a block descriptor, then the pages. The page
// lambda appends one page to body in the form pc asks for: 0 the current values, 1 the mask of
// changeable bits, 2 the defaults. Code 3Fh collects the whole set, and an unknown single page
// fails the command.
void Drive::CmdModeSense(Ctx& c) {
    const bool ten = c.op == kModeSense10;
    const uint32_t alloc = ten ? plat::GetBe16(c.cdb + 7) : c.cdb[4];
    const uint8_t pc = c.cdb[2] >> 6, code = c.cdb[2] & 0x3F, sub = c.cdb[3];
    if (pc == 3) return Fail(c, 5, 0x39, 0x00);  // SAVING PARAMETERS NOT SUPPORTED
    if (sub != 0 && sub != 0xFF) return Fail(c, 5, 0x24, 0x00);
    auto page = [&](uint8_t which, std::vector<uint8_t>& out) -> bool {
        std::vector<uint8_t> v;
        if (which == 0x2A) {
            v = BuildCapabilitiesPage(pc == 2);
            // A zero mask says that nothing in this page can be changed, which agrees with
            // CmdModeSelect skipping it.
            if (pc == 1) std::fill(v.begin() + 2, v.end(), 0);
        } else {
            const auto& src = pc == 2 ? defaultPages_ : pages_;
            auto it = src.find(which);
            if (it == src.end()) return false;
            v = it->second;
            // The mask replaces the contents but keeps the code and length bytes, so the host can
            // still step from page to page.
            if (pc == 1) std::fill(v.begin() + 2, v.end(), which == 0x05 || which >= 0x30 || which == 0x00 ? 0xFF : 0x00);
        }
        out.insert(out.end(), v.begin(), v.end());
        return true;
    };
    std::vector<uint8_t> body;
    if (code == 0x3F) {
        std::vector<uint8_t> codes;
        for (const auto& [k, v] : pages_) codes.push_back(k);
        // Page 2Ah is built on request and not looked up in pages_, so its code is added by hand;
        // the sort then puts it in its place.
        codes.push_back(0x2A);
        std::sort(codes.begin(), codes.end());
        for (uint8_t k : codes) page(k, body);
    } else if (!page(code, body)) {
        return Fail(c, 5, 0x24, 0x00);
    }
    std::vector<uint8_t> b(ten ? 8 : 4, 0);
    if (!ten && !(c.cdb[1] & 0x08)) {
        // MODE SENSE(6) without DBD: one block descriptor with the density and block length.
        b[3] = 8;
        const uint8_t descriptor[8] = {density_, 0, 0, 0, 0, (uint8_t)(blockLength_ >> 16),
                                       (uint8_t)(blockLength_ >> 8), (uint8_t)blockLength_};
        b.insert(b.end(), descriptor, descriptor + 8);
    }
    b.insert(b.end(), body.begin(), body.end());
    // The length field does not count itself, two bytes in the long header and one in the short. A
    // short reply with a descriptor and a 52-byte page is 4 + 8 + 52 = 64 bytes and reports 63.
    if (ten)
        plat::PutBe16(&b[0], (uint32_t)std::min<size_t>(0xFFFF, b.size() - 2));
    else
        b[0] = (uint8_t)std::min<size_t>(0xFF, b.size() - 1);
    c.Reply(b, alloc);
}

// Works in two passes: the loop parses and checks the list into descriptor and changes, and the
// drive's state is touched after the whole list has passed. An empty list succeeds and changes
// nothing.
void Drive::CmdModeSelect(Ctx& c) {
    const bool ten = c.op == kModeSelect10;
    const uint32_t len = ten ? plat::GetBe16(c.cdb + 7) : c.cdb[4];
    const uint32_t header = ten ? 8 : 4;
    if (len == 0) return;
    const uint8_t* d = c.DataOut(len);
    if (!d || len < header) return Fail(c, 5, 0x1A, 0x00);  // PARAMETER LIST LENGTH ERROR
    const uint32_t bdl = ten ? plat::GetBe16(d + 6) : d[3];
    uint32_t pos = header + bdl;
    // This bound also covers the descriptor read below, since a descriptor of eight bytes or more
    // then lies inside the list.
    if (pos > len) return Fail(c, 5, 0x1A, 0x00);
    // A block descriptor sets the length of the blocks READ(6) and READ(10) transfer.
    std::optional<std::pair<uint8_t, uint32_t>> descriptor;
    if (bdl >= 8) {
        const uint32_t length = plat::GetBe24(d + header + 5);
        // ReadWithBlockLength has a layout for these four sizes and treats an unknown one as a
        // 2352-byte frame, so a new length needs a branch there as well.
        if (length != 2048 && length != 2336 && length != 2352 && length != 2368) return Fail(c, 5, 0x26, 0x00);
        descriptor.emplace(d[header], length);
    }
    // Check every page first, so a bad one changes nothing.
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> changes;
    while (pos < len) {
        if (pos + 2 > len) return Fail(c, 5, 0x1A, 0x00);
        const uint8_t code = d[pos] & 0x3F;
        uint32_t plen = d[pos + 1] + 2u;
        // The DDCD recorder's write parameters page is 54 bytes long and arrives cut to
        // the 60-byte list its driver sends; what is there is taken.
        if (code == 0x05 && plen == 54 && medium_.kind == MediumKind::DdcdR && pos + 52 <= len && pos + plen > len)
            plen = len - pos;
        if (pos + plen > len) return Fail(c, 5, 0x1A, 0x00);
        std::vector<uint8_t> v(d + pos, d + pos + plen);
        // Fills a page that arrived cut short with zeros up to its stated length. In a 60-byte
        // list with an 8-byte header, 52 bytes arrive, v grows to 54, and pos moves to 62, which
        // ends the loop.
        v.resize(std::max<size_t>(v.size(), d[pos + 1] + 2u), 0);
        plen = (uint32_t)v.size();
        v[0] = code;
        pos += plen;
        if (code == 0x2A) continue;  // nothing in it can be changed; ignored as drives do
        auto it = pages_.find(code);
        if (it == pages_.end()) return Fail(c, 5, 0x26, 0x00);  // INVALID FIELD IN PARAMETER LIST
        if (code == 0x05) {
            if (plen != 52 && plen != 56 && !(plen == 54 && medium_.kind == MediumKind::DdcdR))
                return Fail(c, 5, 0x26, 0x00);
            const uint8_t writeType = v[2] & 0x0F, blockType = v[4] & 0x0F;
            static const bool kBlockOk[16] = {1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0};
            // The allowed block types are the ones HostBlockBytes has a size for: 0 to 3 and 8 to
            // 13.
            if (writeType > 4 || !kBlockOk[blockType]) return Fail(c, 5, 0x26, 0x00);
            if ((v[3] >> 6) == 2) return Fail(c, 5, 0x26, 0x00);  // reserved multi-session value
            // The page keeps the drive's own length (52 bytes, 56 on the older writers).
            v.resize(std::max<size_t>(it->second.size(), 52));
            v[1] = (uint8_t)(v.size() - 2);
        } else if (plen != it->second.size()) {
            return Fail(c, 5, 0x26, 0x00);
        }
        changes.emplace_back(code, std::move(v));
    }
    if (descriptor) {
        density_ = descriptor->first;
        blockLength_ = descriptor->second;
    }
    for (auto& [code, v] : changes) {
        if (code == 0x05) {
            // The old test-write bit has to be read before the new page replaces it. Clearing the
            // bit ends the simulation and puts the medium back as it was before.
            const bool wasTest = pages_[0x05][2] & 0x10;
            if (wasTest && !(v[2] & 0x10)) EndTestWrite();
        }
        pages_[code] = std::move(v);
    }
}

}  // namespace emurec

// GET CONFIGURATION: the profile list and the features of the drive and the medium.
#include "platform/base/byteorder.h"
#include "testing/recorder/internal.h"

namespace emurec {

namespace {
// Builds the GET CONFIGURATION reply in two passes. The first collects a list of feature records:
// the drive profile decides whether an optional feature is listed at all, and the loaded medium
// mostly decides whether it is flagged current. The second filters that list by the request type
// and starting code and packs each remaining record as a four-byte header followed by its data.
// Records leave in the order they were added, which is ascending by code, so a new feature belongs
// at its place in that sequence.
struct Feature {
    uint16_t code;
    uint8_t version;
    bool persistent;
    bool current;
    std::vector<uint8_t> data;
};
}  // namespace

void Drive::CmdGetConfiguration(Ctx& c) {
    // Request types: 0 returns features from startCode up, 1 only the current ones among them, 2
    // the single feature startCode. Type 3 is rejected.
    const uint8_t rt = c.cdb[1] & 0x03;
    const uint16_t startCode = plat::GetBe16(c.cdb + 2);
    const uint32_t alloc = plat::GetBe16(c.cdb + 7);
    if (rt == 3) return Fail(c, 5, 0x24, 0x00);

    const uint16_t current = CurrentProfile();
    // A current profile of 0 means there is no usable medium. Kind and family then become None, so
    // the medium's traits are not consulted and the tests against real kinds below come out false.
    const MediumKind mk = current ? medium_.kind : MediumKind::None;
    const Family fam = current ? medium_.T().family : Family::None;
    auto R = [&](MediumKind k) { return profile_.CanRead(k); };
    auto W = [&](MediumKind k) { return profile_.CanWrite(k); };
    // Asks about the drive, not the disc: true if the profile can read, or with write set can
    // write, at least one of the kinds.
    auto anyOf = [&](std::initializer_list<MediumKind> ks, bool write) {
        for (MediumKind k : ks)
            if (write ? W(k) : R(k)) return true;
        return false;
    };
    // Asks about the disc: true if the loaded kind is in the list. With no medium mk is None,
    // which matches none of the lists used here.
    auto is = [&](std::initializer_list<MediumKind> ks) {
        for (MediumKind k : ks)
            if (mk == k) return true;
        return false;
    };
    // A complete disc takes no more data, so features tied to this flag stay listed but lose their
    // current bit.
    const bool writableNow = current && W(mk) && !medium_.complete;

    std::vector<Feature> fs;
    // Profile list: every profile the drive reads, newest first as drives list them.
    {
        std::vector<uint16_t> profiles;
        for (MediumKind k : AllMediumKinds()) {
            if (!R(k)) continue;
            profiles.push_back(Traits(k).profile);
            // DVD-RW has two profiles, one per recording mode. Its traits supply one and
            // restricted overwrite is added here.
            if (k == MediumKind::DvdRw) profiles.push_back(0x0013);
        }
        if (profile_.highDensityCd) profiles.push_back(0x0081);
        std::sort(profiles.rbegin(), profiles.rend());
        std::vector<uint8_t> d;
        for (uint16_t p : profiles) {
            d.push_back((uint8_t)(p >> 8));
            d.push_back((uint8_t)p);
            // At most the profile matching the loaded medium is marked. If 0x0010 is current, its
            // entry reads 00 10 01 00.
            d.push_back(p == current ? 0x01 : 0x00);
            d.push_back(0);
        }
        fs.push_back({0x0000, 0, true, true, d});
    }
    {
        std::vector<uint8_t> d(8, 0);
        // Interface codes by bus; a bus not named here reports 2.
        const uint32_t iface = profile_.bus == plat::scsi::BusType::Scsi ? 1
                               : profile_.bus == plat::scsi::BusType::Usb ? 8
                               : profile_.bus == plat::scsi::BusType::Ieee1394 ? 3
                               : profile_.bus == plat::scsi::BusType::Sata ? 7 : 2;
        plat::PutBe32(&d[0], iface);
        d[4] = 0x01;  // DBE
        fs.push_back({0x0001, 2, true, true, d});
    }
    fs.push_back({0x0002, 1, true, true, {0x02, 0, 0, 0}});
    // The lock bit follows preventRemoval_, so this byte reads 0x29 while removal is allowed and
    // 0x2D after it has been prevented.
    fs.push_back({0x0003, 0, true, true, {(uint8_t)(0x20 | 0x08 | 0x01 | (preventRemoval_ ? 0x04 : 0)), 0, 0, 0}});
    {
        std::vector<uint8_t> d(8, 0);
        plat::PutBe32(&d[0], 2048);
        // Blocks per readable unit: 1 for CD, 32 for BD and 16 for other families, including the
        // case with no medium.
        plat::PutBe16(&d[4], fam == Family::Cd ? 1 : fam == Family::Bd ? 32 : 16);
        fs.push_back({0x0010, 0, false, current != 0, d});
    }
    fs.push_back({0x001D, 0, false, fam == Family::Cd, {}});
    if (anyOf({MediumKind::CdRom, MediumKind::CdR, MediumKind::CdRw}, false))
        fs.push_back({0x001E, 2, false, fam == Family::Cd, {0x03, 0, 0, 0}});
    if (anyOf({MediumKind::DvdRom, MediumKind::DvdR, MediumKind::DvdPlusR, MediumKind::DvdRam}, false))
        fs.push_back({0x001F, 1, false, fam == Family::Dvd, {0x01, 0, 0x01, 0}});
    const bool randomWriter = anyOf({MediumKind::DvdRam, MediumKind::DvdPlusRw, MediumKind::BdRe, MediumKind::DvdRw}, true);
    if (randomWriter) {
        std::vector<uint8_t> d(12, 0);
        const bool cur = current && W(mk) && medium_.IsRandomWritable();
        // The field holds the last address, not a count, hence the - 1. The clamp stops an
        // unformatted disc with 0 blocks from wrapping to 0xFFFFFFFF.
        plat::PutBe32(&d[0], cur ? (uint32_t)std::max<int64_t>(0, medium_.formattedBlocks - 1) : 0);
        plat::PutBe32(&d[4], 2048);
        plat::PutBe16(&d[8], fam == Family::Bd ? 32 : 16);
        fs.push_back({0x0020, 0, false, cur, d});
    }
    // DVD+R is sequential too, but it is announced by features 0x002B and 0x003B, so it does not
    // make this one current.
    const bool seqCur = writableNow && medium_.IsSequential() && !is({MediumKind::DvdPlusR, MediumKind::DvdPlusRDl});
    if (anyOf({MediumKind::CdR, MediumKind::CdRw, MediumKind::DvdR, MediumKind::DvdRw, MediumKind::DvdRDl, MediumKind::BdR, MediumKind::HdDvdR}, true)) {
        std::vector<uint8_t> d = {0x3F, 0xFF, 0x03, 0x01, fam == Family::Cd ? (uint8_t)7 : (uint8_t)16, 0, 0, 0};
        fs.push_back({0x0021, 1, false, seqCur, d});
    }
    const bool formattable = anyOf({MediumKind::DvdPlusRw, MediumKind::DvdRw, MediumKind::DvdRam, MediumKind::BdRe, MediumKind::BdR}, true);
    if (formattable)
        fs.push_back({0x0023, 0, false, current && W(mk) && is({MediumKind::DvdPlusRw, MediumKind::DvdRw, MediumKind::DvdRam, MediumKind::BdRe, MediumKind::BdR}), {}});
    if (anyOf({MediumKind::DvdRam, MediumKind::BdRe}, true))
        fs.push_back({0x0024, 0, false, current && is({MediumKind::DvdRam, MediumKind::BdRe}), {0x80, 0, 0, 0}});
    if (W(MediumKind::DvdRw))
        fs.push_back({0x0026, 0, false, current && mk == MediumKind::DvdRw && medium_.restrictedOverwrite, {}});
    // Reading ability is enough to list the feature, and the first data byte tells whether the
    // drive also writes the format. The DVD+R entries below work the same way.
    if (R(MediumKind::DvdPlusRw))
        fs.push_back({0x002A, 0, false, mk == MediumKind::DvdPlusRw,
                      {(uint8_t)(W(MediumKind::DvdPlusRw) ? 1 : 0), 0x00, 0, 0}});
    if (R(MediumKind::DvdPlusR))
        fs.push_back({0x002B, 0, false, mk == MediumKind::DvdPlusR, {(uint8_t)(W(MediumKind::DvdPlusR) ? 1 : 0), 0, 0, 0}});
    if (W(MediumKind::DvdRw))  // rigid restricted overwrite: intermediate state and blanking
        fs.push_back({0x002C, 1, false, current && mk == MediumKind::DvdRw && medium_.restrictedOverwrite,
                      {0x03, 0, 0, 0}});
    const bool cdWriter = anyOf({MediumKind::CdR, MediumKind::CdRw}, true);
    const bool cdWriteCur = writableNow && fam == Family::Cd;
    if (cdWriter) {
        // Only bit 0x02 depends on the drive: the byte is 0x5F if it writes CD-RW and 0x5D if not.
        // The next feature varies in the same way, 0x7F or 0x7D.
        fs.push_back({0x002D, 2, false, cdWriteCur,
                      {(uint8_t)(0x40 | 0x10 | 0x08 | 0x04 | (W(MediumKind::CdRw) ? 0x02 : 0) | 0x01), 0, 0x3F, 0xFF}});
        fs.push_back({0x002E, 0, false, cdWriteCur,
                      {(uint8_t)(0x40 | 0x20 | 0x10 | 0x08 | 0x04 | (W(MediumKind::CdRw) ? 0x02 : 0) | 0x01), 0x00, 0x0F, 0xFF}});
    }
    if (anyOf({MediumKind::DvdR, MediumKind::DvdRw, MediumKind::DvdRDl}, true))
        fs.push_back({0x002F, 2, false, writableNow && is({MediumKind::DvdR, MediumKind::DvdRw, MediumKind::DvdRDl}),
                      {(uint8_t)(0x40 | (W(MediumKind::DvdRDl) ? 0x08 : 0) | 0x04 | (W(MediumKind::DvdRw) ? 0x02 : 0)), 0, 0, 0}});
    if (R(MediumKind::DvdPlusRDl))
        fs.push_back({0x003B, 0, false, mk == MediumKind::DvdPlusRDl, {(uint8_t)(W(MediumKind::DvdPlusRDl) ? 1 : 0), 0, 0, 0}});
    if (anyOf({MediumKind::BdRom, MediumKind::BdR, MediumKind::BdRe}, false)) {
        std::vector<uint8_t> d(28, 0);
        // Three eight-byte groups follow a four-byte lead, so the loop sets bytes 5, 13 and 21.
        // The write feature below has two such groups and sets 5 and 13.
        for (int i = 0; i < 3; ++i) d[4 + i * 8 + 1] = 0x06;  // class 0, versions 1 and 2
        fs.push_back({0x0040, 1, false, fam == Family::Bd, d});
    }
    if (anyOf({MediumKind::BdR, MediumKind::BdRe}, true)) {
        std::vector<uint8_t> d(20, 0);
        d[5] = 0x06;
        d[13] = 0x06;
        fs.push_back({0x0041, 1, false, writableNow && fam == Family::Bd, d});
    }
    if (anyOf({MediumKind::HdDvdRom, MediumKind::HdDvdR}, false))
        fs.push_back({0x0050, 0, false, fam == Family::HdDvd, {0x01, 0, 0x00, 0}});
    if (W(MediumKind::HdDvdR))
        fs.push_back({0x0051, 0, false, writableNow && fam == Family::HdDvd, {0x01, 0, 0x00, 0}});
    fs.push_back({0x0100, 0, true, true, {}});
    fs.push_back({0x0105, 1, false, true, {0x00, 0, 0, 0}});
    fs.push_back({0x0107, 3, false, current != 0, {0x1F, 0, 0, 0}});
    {
        // Feature data must be a multiple of four bytes long, so the serial is padded with blanks:
        // 10 characters become 12.
        std::vector<uint8_t> d(profile_.serial.begin(), profile_.serial.end());
        while (d.size() % 4) d.push_back(' ');
        fs.push_back({0x0108, 0, true, true, d});
    }

    std::vector<uint8_t> b(8, 0);
    plat::PutBe16(&b[6], current);
    for (const Feature& f : fs) {
        if (rt == 2 && f.code != startCode) continue;
        // Applies to types 0 and 1: a start code of 0x0100 skips everything below it and leaves
        // 0x0100, 0x0105, 0x0107 and 0x0108.
        if (rt != 2 && f.code < startCode) continue;
        if (rt == 1 && !f.current) continue;
        b.push_back((uint8_t)(f.code >> 8));
        b.push_back((uint8_t)f.code);
        // The version sits above the two flag bits: version 2, persistent and current gives 2 << 2
        // | 2 | 1 = 0x0B.
        b.push_back((uint8_t)(f.version << 2 | (f.persistent ? 2 : 0) | (f.current ? 1 : 0)));
        b.push_back((uint8_t)f.data.size());
        b.insert(b.end(), f.data.begin(), f.data.end());
    }
    // The length leaves out its own four bytes and covers the whole filtered reply, whatever alloc
    // is. A host can thus ask with a small buffer first and learn the size it needs.
    plat::PutBe32(&b[0], (uint32_t)b.size() - 4);
    c.Reply(b, alloc);
}

}  // namespace emurec

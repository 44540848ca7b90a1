// Disc, track and TOC information, capacities and the sub-channel.
#include "platform/base/byteorder.h"
#include "testing/recorder/internal.h"

namespace emurec {

namespace {
// Reports what the medium holds: disc, track, TOC, capacity, format and sub-channel data, all
// derived from the Medium's tracks and sessions without changing them. Handlers first ask
// NeedMedium, which deals with the error itself when it returns false; only the format capacities
// answer without a disc. Each then fills a zeroed big-endian buffer and writes the length field to
// match. Track ends are exclusive, so a last address is the end or the next writable address minus
// one. Addresses go out as block numbers or as minute, second and frame, and the helper here
// writes all ones where there is no valid address.
void PutMsfOrFf(uint8_t* p, bool valid, int64_t lba) {
    if (!valid) {
        plat::PutBe32(p, 0xFFFFFFFF);
        return;
    }
    PutAddress(p, lba, true);
}
}  // namespace

void Drive::CmdReadDiscInfo(Ctx& c) {
    const uint32_t alloc = plat::GetBe16(c.cdb + 7);
    if ((c.cdb[1] & 0x07) != 0) return Fail(c, 5, 0x24, 0x00);
    if (!NeedMedium(c)) return;
    const Medium& m = medium_;
    std::vector<uint8_t> b(34, 0);
    // The length field does not count itself: 34 - 2 = 32.
    plat::PutBe16(&b[0], 32);
    // Packs three fields: disc status in bits 0-1, the last session's state in bits 2-3 and the
    // erasable flag in bit 4.
    b[2] = (uint8_t)((m.T().erasable ? 0x10 : 0) | m.LastSessionState() << 2 | m.DiscStatus());
    b[3] = 1;
    // A blank disc still reports one session, and tracks 1 to 1, for the area that can be written
    // next.
    int sessions = std::max(1, m.SessionCount());
    int first = 1, last = 1;
    if (!m.tracks.empty()) {
        const int s = m.tracks.back().session;
        // Both numbers describe the last session only. With tracks 1-2 in session 1 and 3-4 in
        // session 2, first is 3 and last is 4.
        first = last = m.tracks.back().number;
        for (const auto& t : m.tracks)
            if (t.session == s) first = std::min(first, t.number);
    }
    // Rewritable random-access media have no visible session structure, so they show one session
    // with one track.
    if (m.IsRandomWritable()) sessions = first = last = 1;
    // Each number is split: the low bytes are in 4 to 6 and the high bytes in 9 to 11.
    b[4] = (uint8_t)sessions;
    b[9] = (uint8_t)(sessions >> 8);
    b[5] = (uint8_t)first;
    b[10] = (uint8_t)(first >> 8);
    b[6] = (uint8_t)last;
    b[11] = (uint8_t)(last >> 8);
    b[7] = 0x20;  // unrestricted use
    // The two low bits carry the background format state, which is reported just for these two
    // kinds.
    if (m.kind == MediumKind::DvdPlusRw || m.kind == MediumKind::BdRe) b[7] |= m.bgFormat & 3;
    b[8] = m.IsCd() ? m.discType : 0;
    const Track* open = m.OpenTrack();
    if (m.IsCd()) {
        // Where the next session's lead-in would start. The first track uses the fixed ATIP
        // position; for a later one the pre-gap and the lead-in are counted back from the open
        // track's start.
        const int64_t leadIn = !open ? 0 : (open->number == 1 ? kCdAtipLeadIn : open->start - kCdPregap - kCdLeadIn);
        PutMsfOrFf(&b[16], open != nullptr, leadIn);
        PutMsfOrFf(&b[20], open != nullptr, m.capacity);
    } else {
        plat::PutBe32(&b[16], open ? (uint32_t)open->start : 0xFFFFFFFF);
        plat::PutBe32(&b[20], open ? (uint32_t)m.capacity : 0xFFFFFFFF);
    }
    c.Reply(b, alloc);
}

void Drive::CmdReadTrackInfo(Ctx& c) {
    const uint32_t alloc = plat::GetBe16(c.cdb + 7);
    const uint8_t type = c.cdb[1] & 0x03;
    const uint32_t value = plat::GetBe32(c.cdb + 2);
    if (!NeedMedium(c)) return;
    const Medium& m = medium_;
    const Track* t = nullptr;
    if (type == 0) {
        // The cast restores negative addresses: 0xFFFFFF6A becomes -150, which lies in the pre-gap
        // of track 1.
        t = m.TrackAt((int32_t)value);
        if (!t) return Fail(c, 5, 0x21, 0x00);
    } else if (type == 1) {
        // 0xFF asks for the open track rather than for track 255. Random-writable media have one
        // only in an intermediate session; otherwise the value falls through to the plain number
        // lookup. Track 0 matches no branch and fails.
        if (value == 0xFF && !m.IsRandomWritable())
            t = m.OpenTrack();
        else if (value == 0xFF && m.intermediate)
            t = &m.tracks.back();  // the open restricted-overwrite session
        else if (value >= 1)
            t = m.FindTrack((int)value);
        if (!t) return Fail(c, 5, 0x24, 0x00);
    } else if (type == 2) {
        // The session's first track answers for it, hence the break.
        for (const auto& tr : m.tracks)
            if (tr.session == (int)value) {
                t = &tr;
                break;
            }
        if (!t) return Fail(c, 5, 0x24, 0x00);
    } else {
        return Fail(c, 5, 0x24, 0x00);
    }
    // The write type is the low nibble of byte 2 in mode page 0x05, so a host's change to that
    // page alters the mode and packet bits below.
    const uint8_t writeType = pages_.at(0x05)[2] & 0x0F;
    // Media that need formatting count as sequential until they are formatted.
    const bool sequential = m.IsSequential() || (m.T().needsFormat && !m.formatted);
    const bool open = !t->closed && sequential;
    // Whether the track would be written in increments. A reserved track never counts, CD needs
    // write type 0, and other media need any type except 2; the two DVD+R kinds are left out.
    const bool incremental = open && !t->reserved &&
                             ((m.IsCd() && writeType == 0) ||
                              (!m.IsCd() && writeType != 2 && m.kind != MediumKind::DvdPlusR &&
                               m.kind != MediumKind::DvdPlusRDl));
    std::vector<uint8_t> b(48, 0);
    plat::PutBe16(&b[0], 46);
    b[2] = (uint8_t)t->number;
    b[32] = (uint8_t)(t->number >> 8);
    b[3] = (uint8_t)t->session;
    b[33] = (uint8_t)(t->session >> 8);
    uint8_t mode = m.IsCd() ? t->control : (uint8_t)(t->packet || incremental ? 5 : 4);
    // An unwritten CD track has no control bits of its own yet, so the mode is predicted from the
    // selected write type.
    if (t->Blank() && m.IsCd()) mode = (uint8_t)(writeType == 0 ? 5 : 4);
    b[5] = mode & 0x0F;
    // A blank, open, incremental track without a reservation gives 0x40 | 0x20 | 0x0F = 0x6F; 0x0F
    // stands for a data mode not yet known.
    b[6] = (uint8_t)((t->reserved ? 0x80 : 0) | (t->Blank() && open ? 0x40 : 0) |
                     ((t->packet || incremental) ? 0x20 : 0) | (t->fixedPacket ? 0x10 : 0) |
                     (t->Blank() ? 0x0F : (t->dataMode & 0x0F)));
    // A full track has no next writable address even while it is still open.
    const bool nwaValid = open && t->Nwa() < t->End();
    const bool lraValid = t->written > 0 && !m.IsCd();
    // These bits tell the host which of the address fields below to believe; a field whose bit is
    // clear is left at 0.
    b[7] = (uint8_t)((lraValid ? 0x02 : 0) | (nwaValid ? 0x01 : 0));
    plat::PutBe32(&b[8], (uint32_t)t->start);
    plat::PutBe32(&b[12], nwaValid ? (uint32_t)t->Nwa() : 0);
    plat::PutBe32(&b[16], open ? (uint32_t)std::max<int64_t>(0, t->size - t->written) : 0);
    plat::PutBe32(&b[20], m.IsCd() ? (t->fixedPacket ? t->packetSize : 0) : (m.T().family == Family::Bd ? 32 : 16));
    plat::PutBe32(&b[24], (uint32_t)t->size);
    if (lraValid) plat::PutBe32(&b[28], (uint32_t)(t->Nwa() - 1));
    if (m.restrictedOverwrite && m.formatted) {
        // Restricted overwrite: one fixed-packet track over the formatted area. Only an open
        // (intermediate) session has a next writable address, behind the recorded data, and
        // free blocks up to the end of the disc; the drive keeps no last recorded address.
        const int64_t nwa = m.RecordedEnd();
        const bool valid = m.intermediate && nwa < m.capacity;
        // Replaces the whole byte, which also drops the last-recorded bit set above. With capacity
        // 1000 and data up to 400, the next address is 400 and 600 blocks are free.
        b[7] = valid ? 0x01 : 0x00;
        plat::PutBe32(&b[12], valid ? (uint32_t)nwa : 0);
        plat::PutBe32(&b[16], valid ? (uint32_t)(m.capacity - nwa) : 0);
        plat::PutBe32(&b[28], 0);
    }
    c.Reply(b, alloc);
}

void Drive::CmdReadToc(Ctx& c) {
    const bool msf = c.cdb[1] & 0x02;
    uint8_t format = c.cdb[2] & 0x0F;
    // Older hosts put the format in the top two bits of byte 9. It is honoured only if the field
    // in byte 2 is 0.
    if (format == 0 && (c.cdb[9] >> 6) == 1) format = 1;
    if (format == 0 && (c.cdb[9] >> 6) == 2) format = 2;
    const uint8_t number = c.cdb[6];
    const uint32_t alloc = plat::GetBe16(c.cdb + 7);
    if (!NeedMedium(c)) return;
    const Medium& m = medium_;
    // The tracks a TOC shows: those of closed sessions on CD; every recorded one elsewhere.
    std::vector<const Track*> toc;
    for (const auto& t : m.tracks) {
        if (m.IsCd()) {
            // Sessions are numbered from 1. The size test must stay first, since a track may name
            // a session that has no entry in the list yet.
            if (t.session <= (int)m.sessions.size() && m.sessions[t.session - 1].closed) toc.push_back(&t);
        } else if (!t.Blank() || t.reserved) {
            toc.push_back(&t);
        }
    }
    int lastClosedSession = 0;
    for (size_t i = 0; i < m.sessions.size(); ++i)
        if (m.sessions[i].closed) lastClosedSession = (int)i + 1;
    std::vector<uint8_t> b(4, 0);
    // Every successful format ends here, after its last descriptor, because the length is taken
    // from the final buffer. One track plus the lead-out gives 4 + 8 + 8 = 20 bytes and a length
    // of 18.
    auto finish = [&]() {
        plat::PutBe16(&b[0], (uint32_t)b.size() - 2);
        c.Reply(b, alloc);
    };
    // ATIP, CD-Text and PMA are handled before the empty-TOC check, so a disc without a closed
    // session can still answer them.
    if (format == 4) {  // ATIP
        if (!m.IsCd() || m.kind == MediumKind::CdRom) return Fail(c, 5, 0x24, 0x00);
        b.resize(28, 0);
        b[4] = (uint8_t)(0x50 | (m.kind == MediumKind::DdcdR ? 0x08 : 0));
        b[5] = (uint8_t)(0x80 | (m.kind == MediumKind::CdRw ? 0x40 : 0));
        LbaToMsf(kCdAtipLeadIn, b[8], b[9], b[10]);
        LbaToMsf(m.capacity, b[12], b[13], b[14]);
        return finish();
    }
    if (format == 5) {  // CD-Text
        if (!m.IsCd()) return Fail(c, 5, 0x24, 0x00);
        b.insert(b.end(), m.cdText.begin(), m.cdText.end());
        return finish();
    }
    if (format == 3) {  // PMA: the tracks written so far, in every session
        if (!m.IsCd()) return Fail(c, 5, 0x24, 0x00);
        for (const auto& t : m.tracks) {
            if (t.Blank()) continue;
            uint8_t d[11] = {0, (uint8_t)(0x10 | t.control), 0, ToBcd(t.number)};
            uint8_t mm, ss, ff;
            LbaToMsf(t.start, mm, ss, ff);
            d[8] = ToBcd(mm); d[9] = ToBcd(ss); d[10] = ToBcd(ff);
            // A closed track ends at its boundary, an open one at what has been written so far.
            // With an end of 1000 the last address is 999.
            LbaToMsf(t.closed ? t.End() - 1 : t.Nwa() - 1, mm, ss, ff);
            d[4] = ToBcd(mm); d[5] = ToBcd(ss); d[6] = ToBcd(ff);
            b.insert(b.end(), d, d + 11);
        }
        return finish();
    }
    if (toc.empty() && format == 0 && profile_.highDensityCd && m.kind == MediumKind::CdR) {
        b[2] = 1;  // the high-density drive answers a CD-R with no session: no track yet
        return finish();
    }
    if (toc.empty()) return Fail(c, 5, 0x24, 0x00);  // nothing recorded yet
    // A closed session has a recorded lead-out. Otherwise it is the highest end among the
    // session's tracks, where a track neither closed nor reserved counts only up to its next
    // writable address.
    auto leadOutOfSession = [&](int s) -> int64_t {
        if (s >= 1 && s <= (int)m.sessions.size() && m.sessions[s - 1].closed) return m.sessions[s - 1].leadOut;
        int64_t end = 0;
        for (const Track* t : toc)
            if (t->session == s) end = std::max(end, t->closed || t->reserved ? t->End() : t->Nwa());
        return end;
    };
    if (format == 0) {
        b[2] = (uint8_t)toc.front()->number;
        b[3] = (uint8_t)toc.back()->number;
        if (number > toc.back()->number && number != 0xAA) return Fail(c, 5, 0x24, 0x00);
        for (const Track* t : toc) {
            // The number is a starting point, not a selection: with tracks 1 to 5, asking for 4
            // returns 4, 5 and the lead-out. 0xAA returns the lead-out alone.
            if (number == 0xAA || t->number < number) continue;
            uint8_t d[8] = {0, (uint8_t)(0x10 | t->control), (uint8_t)t->number, 0};
            PutAddress(d + 4, t->start, msf);
            b.insert(b.end(), d, d + 8);
        }
        uint8_t d[8] = {0, (uint8_t)(0x10 | toc.back()->control), 0xAA, 0};
        PutAddress(d + 4, leadOutOfSession(toc.back()->session), msf);
        b.insert(b.end(), d, d + 8);
        return finish();
    }
    if (format == 1) {
        // Only CD keeps to closed sessions; other media use the session of the last listed track.
        const int s = m.IsCd() ? lastClosedSession : toc.back()->session;
        b[2] = 1;
        b[3] = (uint8_t)std::max(1, s);
        const Track* first = nullptr;
        for (const Track* t : toc)
            if (t->session == s && !first) first = t;
        if (!first) first = toc.front();
        uint8_t d[8] = {0, (uint8_t)(0x10 | first->control), (uint8_t)first->number, 0};
        PutAddress(d + 4, first->start, msf);
        b.insert(b.end(), d, d + 8);
        return finish();
    }
    if (format == 2) {  // full TOC, absolute times
        if (!m.IsCd()) return Fail(c, 5, 0x24, 0x00);
        b[2] = 1;
        b[3] = (uint8_t)std::max(1, lastClosedSession);
        // INT64_MIN as atime leaves bytes 4 to 6 at zero. A pm of 0 or more is written as given,
        // for points whose fields hold numbers instead of times; with the default -1, ptime is
        // converted.
        auto add = [&](int s, uint8_t adrCtl, uint8_t point, int64_t atime, int64_t ptime,
                       int pm = -1, int ps = 0, int pf = 0) {
            uint8_t d[11] = {(uint8_t)s, adrCtl, 0, point};
            if (atime != INT64_MIN) LbaToMsf(atime, d[4], d[5], d[6]);
            if (pm >= 0) {
                d[8] = (uint8_t)pm; d[9] = (uint8_t)ps; d[10] = (uint8_t)pf;
            } else {
                LbaToMsf(ptime, d[8], d[9], d[10]);
            }
            b.insert(b.end(), d, d + 11);
        };
        for (int s = 1; s <= lastClosedSession; ++s) {
            const Track* firstT = nullptr;
            const Track* lastT = nullptr;
            for (const Track* t : toc)
                if (t->session == s) {
                    if (!firstT) firstT = t;
                    lastT = t;
                }
            if (!firstT) continue;
            // A0 carries the first track number and the disc type, A1 the last track number and A2
            // the lead-out time. The track entries follow.
            add(s, (uint8_t)(0x10 | firstT->control), 0xA0, INT64_MIN, 0, firstT->number, m.discType, 0);
            add(s, (uint8_t)(0x10 | lastT->control), 0xA1, INT64_MIN, 0, lastT->number, 0, 0);
            add(s, (uint8_t)(0x10 | lastT->control), 0xA2, INT64_MIN, m.sessions[s - 1].leadOut);
            for (const Track* t : toc)
                if (t->session == s) add(s, (uint8_t)(0x10 | t->control), (uint8_t)t->number, INT64_MIN, t->start);
            const bool more = s < (int)m.sessions.size();
            // B0 says where the next session may begin, so it is left out after the last session
            // of a complete disc.
            if (more || !m.complete) {
                int64_t nextArea = 0;
                for (const auto& t : m.tracks)
                    if (t.session == s + 1) {
                        // The next program area starts at the pre-gap of the following session's
                        // first track. With no such track the value stays 0.
                        nextArea = t.start - t.pregap;
                        break;
                    }
                add(s, 0x50, 0xB0, nextArea, m.capacity);
                if (s == 1) add(s, 0x50, 0xC0, INT64_MIN, kCdAtipLeadIn, -1);
            }
        }
        return finish();
    }
    Fail(c, 5, 0x24, 0x00);
}

void Drive::CmdReadCapacity(Ctx& c) {
    if (!NeedMedium(c)) return;
    const Medium& m = medium_;
    // Formatted media report their whole formatted size, others the end of the recorded data. A
    // disc with nothing recorded answers 0 instead of wrapping below it.
    int64_t last = m.IsRandomWritable() ? m.formattedBlocks - 1 : m.LastRecorded();
    if (last < 0) last = 0;
    std::vector<uint8_t> b(8, 0);
    plat::PutBe32(&b[0], (uint32_t)last);
    plat::PutBe32(&b[4], 2048);
    // This command has no allocation length, so the fixed eight bytes are sent.
    c.Reply(b, 8);
}

void Drive::CmdReadFormatCapacities(Ctx& c) {
    const uint32_t alloc = plat::GetBe16(c.cdb + 7);
    std::vector<uint8_t> b(4, 0);
    // Appends an eight-byte descriptor: a four-byte block count, a type byte and a three-byte
    // parameter. Format types sit in the upper six bits of the type byte, so 0x26 << 2 is stored
    // as 0x98.
    auto desc = [&](uint32_t blocks, uint8_t byte4, uint32_t param) {
        uint8_t d[8];
        plat::PutBe32(d, blocks);
        d[4] = byte4;
        plat::PutBe24(d + 5, param);
        b.insert(b.end(), d, d + 8);
    };
    const Medium& m = medium_;
    // A missing disc or an open tray is not an error here; the reply is a single descriptor of
    // type 3, no medium present.
    if (trayOpen_ || !m.Present()) {
        desc(0, 0x03, 2048);
    } else {
        const uint32_t cap = (uint32_t)m.capacity;
        // The first descriptor describes the disc as it is now: type 2 is formatted, type 1
        // unformatted. Those after it list the formats the host may choose.
        if (m.formatted)
            desc((uint32_t)m.formattedBlocks, 0x02, 2048);
        else
            desc(cap, 0x01, 2048);
        switch (m.kind) {
            case MediumKind::DvdPlusRw: desc(cap, 0x26 << 2, 0); break;
            case MediumKind::DvdRw:
                desc(cap, 0x10 << 2, 16);
                desc(cap, 0x15 << 2, 16);
                // A restricted-overwrite disc grows up to the whole disc.
                if (m.restrictedOverwrite && m.formatted) desc(cap, 0x13 << 2, 16);
                break;
            case MediumKind::DvdRam: desc(cap, 0x00, 2048); break;
            case MediumKind::HdDvdRw:
                desc(cap, 0x15 << 2, 16);
                desc(cap, 0x19 << 2, 0);
                break;
            case MediumKind::BdRe:
                desc(cap, 0x00, 0);
                desc(cap, 0x30 << 2, 0);
                desc(12219392, 0x31 << 2, 0);
                break;
            case MediumKind::BdR: desc(cap, 0x32 << 2, 0); break;
            default: break;
        }
    }
    // Counts the descriptors only: an unformatted DVD+RW has two, so the value is 16.
    b[3] = (uint8_t)(b.size() - 4);
    c.Reply(b, alloc);
}

void Drive::CmdReadSubChannel(Ctx& c) {
    const bool msf = c.cdb[1] & 0x02;
    const bool subQ = c.cdb[2] & 0x40;
    const uint8_t format = c.cdb[3];
    const uint8_t number = c.cdb[6];
    const uint32_t alloc = plat::GetBe16(c.cdb + 7);
    if (!NeedMedium(c)) return;
    const Medium& m = medium_;
    std::vector<uint8_t> b(4, 0);
    b[1] = 0x15;  // no audio status
    uint8_t playing[12] = {};
    // The position is queried for format 1 only, and the call fills the 12 bytes that are sent if
    // sub-Q data was requested. Without that request, just the header with the play status goes
    // out.
    if (format == 1 && AudioPosition(playing, msf)) {
        b[1] = 0x11;  // play in progress
        if (subQ) b.insert(b.end(), playing, playing + 12);
    } else if (subQ) {
        if (format == 1) {
            // With nothing playing, the position rests at the start of the first track; a disc
            // without tracks reports track 1 with data control at address 0.
            const Track* t = m.tracks.empty() ? nullptr : &m.tracks.front();
            std::vector<uint8_t> d(12, 0);
            d[0] = 0x01;
            d[1] = (uint8_t)(0x10 | (t ? t->control : 4));
            d[2] = (uint8_t)(t ? t->number : 1);
            d[3] = 1;
            PutAddress(&d[4], t ? t->start : 0, msf);
            PutAddress(&d[8], 0, msf);
            b.insert(b.end(), d.begin(), d.end());
        } else if (format == 2) {
            std::vector<uint8_t> d(20, 0);
            d[0] = 0x02;
            // The valid bit is set only for a full 13-character catalogue number. Otherwise the
            // block is still sent, with zeros, so its size does not vary.
            if (m.mcn.size() == 13) {
                d[4] = 0x80;
                std::copy(m.mcn.begin(), m.mcn.end(), d.begin() + 5);
            }
            b.insert(b.end(), d.begin(), d.end());
        } else if (format == 3) {
            const Track* t = m.FindTrack(number);
            if (!t) return Fail(c, 5, 0x24, 0x00);
            std::vector<uint8_t> d(20, 0);
            d[0] = 0x03;
            d[1] = (uint8_t)(0x10 | t->control);
            d[2] = (uint8_t)t->number;
            // As with the catalogue number, a code that is not exactly 12 characters long is
            // reported as not present.
            if (t->isrc.size() == 12) {
                d[4] = 0x80;
                std::copy(t->isrc.begin(), t->isrc.end(), d.begin() + 5);
            }
            b.insert(b.end(), d.begin(), d.end());
        } else {
            return Fail(c, 5, 0x24, 0x00);
        }
    }
    // Leaves out the four header bytes: 0 without sub-Q data, 12 for a position, 20 for a
    // catalogue number or ISRC.
    plat::PutBe16(&b[2], (uint32_t)b.size() - 4);
    c.Reply(b, alloc);
}

}  // namespace emurec

// Writing: WRITE(10)/(12) by medium and write type, cue sheets, track reservation and
// closing, SYNCHRONIZE CACHE, FORMAT UNIT and BLANK.
#include "platform/base/byteorder.h"
#include "testing/recorder/internal.h"

namespace emurec {

namespace {

// Bytes per block the host sends for a data block type of the write parameters page.
int HostBlockBytes(uint8_t dbt) {
    // Types 1 to 3 are a 2352-byte frame with 16 or 96 bytes of sub-channel behind it. Types 10
    // and 12 are Mode 2 user data without the sub-header; 11 and 13 include its 8 bytes. The
    // result -1 marks a type without a size and must be tested before it is used in arithmetic.
    switch (dbt) {
        case 0: return 2352;
        case 1: return 2368;
        case 2:
        case 3: return 2448;
        case 8: return 2048;
        case 9: return 2336;
        case 10: return 2048;
        case 11: return 2056;
        case 12: return 2324;
        case 13: return 2332;
        default: return -1;
    }
}

// The sync pattern is a zero byte, ten FFh bytes and another zero byte. It is how a raw frame is
// recognised as data.
bool HasSync(const uint8_t* p) {
    if (p[0] != 0 || p[11] != 0) return false;
    for (int i = 1; i < 11; ++i)
        if (p[i] != 0xFF) return false;
    return true;
}

// Stores one block as the host sent it under a data block type.
void StoreHostBlock(BlockStore& store, int64_t lba, uint8_t dbt, bool audio, const uint8_t* p) {
    // Starts as zeros, so the parts of a Mode 2 block that the host does not send are stored as
    // zeros.
    uint8_t m2[2336] = {};
    switch (dbt) {
        case 0:
        case 1:
        case 2:
        case 3: {
            const size_t subSize = dbt == 0 ? 0 : dbt == 1 ? 16 : 96;
            const bool data = !audio || HasSync(p);
            // The frame itself decides the kind: with a sync pattern it is stored as raw data,
            // otherwise as audio, even when the page and the frame disagree.
            store.Put(lba, data && HasSync(p) ? SectorKind::RawData : SectorKind::Audio, p, 2352,
                      subSize ? p + 2352 : nullptr, subSize);
            return;
        }
        case 8: store.Put(lba, SectorKind::Data2048, p, 2048); return;
        case 9: store.Put(lba, SectorKind::Mode2, p, 2336); return;
        case 10:
        case 11: {
            const size_t off = dbt == 10 ? 8 : 0;
            // The host sent no sub-header, so one is made. It holds two copies of the same four
            // bytes, which is why bytes 2 and 6 are both set.
            if (dbt == 10) m2[2] = m2[6] = 0x08;
            std::memcpy(m2 + off, p, dbt == 10 ? 2048 : 2056);
            store.Put(lba, SectorKind::Mode2, m2, 2336);
            return;
        }
        case 12:
        case 13: {
            const size_t off = dbt == 12 ? 8 : 0;
            // The 20h bit marks Form 2, the same bit CmdReadCd tests. The 2324 bytes of user data
            // follow at offset 8 and the last 4 bytes stay zero.
            if (dbt == 12) m2[2] = m2[6] = 0x20;
            std::memcpy(m2 + off, p, dbt == 12 ? 2324 : 2332);
            store.Put(lba, SectorKind::Mode2, m2, 2336);
            return;
        }
        default: return;
    }
}

// Stores one disc-at-once block under the cue sheet's data form.
void StoreCueBlock(BlockStore& store, int64_t lba, uint8_t form, const uint8_t* p) {
    // The low six bits of the form choose the kind of block, and the top two say that 96 bytes of
    // sub-channel follow the main data. A size of 2448 with sub-channel therefore leaves 2352 for
    // the block.
    const int size = CueBlockSize(form);
    const bool sub = form & 0xC0;
    const int mainSize = size - (sub ? 96 : 0);
    const uint8_t* s = sub ? p + mainSize : nullptr;
    SectorKind kind;
    switch (form & 0x3F) {
        case 0x00: kind = SectorKind::Audio; break;
        case 0x10: kind = SectorKind::Data2048; break;
        case 0x11:
        case 0x21: kind = SectorKind::RawData; break;
        case 0x20: kind = SectorKind::Mode2; break;
        default:  // made by the drive: nothing but sub-channel comes from the host
            // SubOnly keeps the sub-channel without main data; UserData later returns zeros for
            // such a block.
            if (sub) store.Put(lba, SectorKind::SubOnly, nullptr, 0, s, 96);
            return;
    }
    store.Put(lba, kind, p, (size_t)mainSize, s, sub ? 96 : 0);
}

// The Q of a raw block's sub-channel (16-byte P-Q or 96-byte P-W), if it has one.
bool QOf(const Block& b, uint8_t q[12]) {
    if (b.sub.size() == 16) {
        std::memcpy(q, b.sub.data(), 12);
        return true;
    }
    if (b.sub.size() == 96) {
        // Collects bit 6 of each byte, eight to a byte with the highest bit first, the reverse of
        // what CmdReadCd does when it makes up a P-W sub-channel. Byte 9 of the sub-channel
        // becomes bit 40h of q[1].
        std::memset(q, 0, 12);
        for (int k = 0; k < 96; ++k)
            if (b.sub[k] & 0x40) q[k / 8] |= (uint8_t)(0x80 >> (k % 8));
        return true;
    }
    return false;
}

}  // namespace

// Places the open CD track again from the current write parameters page: an audio track takes its
// pause length from bytes 14 and 15, a data track the fixed kCdPregap. It has to run before the
// track's start or write address is used, because a MODE SELECT may have changed the pause since
// the last time.
void Drive::RefreshOpenTrack() {
    if (!medium_.IsCd() || medium_.highDensity) return;
    const auto& p = pages_.at(0x05);
    const bool audio = !(p[3] & 0x04);
    int64_t pregap = audio ? plat::GetBe16(&p[14]) : kCdPregap;
    medium_.PlaceOpenTrack(pregap);
}

// Saves the medium's state once, at the first write with the test bit set; later writes of the
// same test keep that first copy. While it exists, the sequential and disc-at-once writes advance
// their counters but store no blocks.
void Drive::BeginTestWriteIfNeeded() {
    if (!(pages_.at(0x05)[2] & 0x10) || testWriteSnapshot_) return;
    testWriteSnapshot_ = static_cast<const MediumState&>(medium_);
}

// Puts the saved state back, undoing the counters and track changes of the test, and drops the
// copy so that the next test takes a new one. Without a test under way it does nothing, so it can
// be called freely.
void Drive::EndTestWrite() {
    if (!testWriteSnapshot_) return;
    static_cast<MediumState&>(medium_) = *testWriteSnapshot_;
    testWriteSnapshot_.reset();
}

// Checks the disc and picks the write path. Randomly writable discs go to WriteOverwrite; a CD
// with write type 2 or 3 (session at once, raw) goes to WriteDao; the rest, including high-density
// CDs, goes to WriteSequential. A count of zero ends before the automatic format, so it cannot
// start one.
void Drive::CmdWrite(Ctx& c) {
    const int64_t lba = (int32_t)plat::GetBe32(c.cdb + 2);
    const uint32_t count = c.op == kWrite12 ? plat::GetBe32(c.cdb + 6) : plat::GetBe16(c.cdb + 7);
    if (!NeedMedium(c)) return;
    Medium& m = medium_;
    if (!m.T().writable || !profile_.CanWrite(m.kind)) return Fail(c, 5, 0x30, 0x05);
    if (m.kind == MediumKind::DvdRam && (m.ramProtect & 0x06)) return Fail(c, 7, 0x27, 0x00);  // WRITE PROTECTED
    if (count == 0) return;
    if (m.T().needsFormat && !m.formatted) {
        // Writing a blank DVD+RW or BD-RE starts its format, as drives do.
        m.Format(m.capacity);
        m.bgFormat = 1;
    }
    // This comes after the automatic format above, since formatting can change how the disc is
    // written.
    if (m.IsRandomWritable()) {
        WriteOverwrite(c, lba, count);
        return;
    }
    // A finished disc has no address left to write. The test follows the overwrite path, which is
    // not subject to it.
    if (m.complete) return Fail(c, 5, 0x21, 0x02);
    const uint8_t wt = pages_.at(0x05)[2] & 0x0F;
    if (m.IsCd() && !m.highDensity && (wt == 2 || wt == 3)) {
        WriteDao(c, lba, count);
        return;
    }
    WriteSequential(c, lba, count);
}

// Writes 2048-byte blocks anywhere in the formatted range. The write parameters page is not
// consulted, so the test-write bit has no effect here.
bool Drive::WriteOverwrite(Ctx& c, int64_t lba, uint32_t count) {
    Medium& m = medium_;
    if (lba < 0 || lba + count > m.formattedBlocks) {
        Fail(c, 5, 0x21, 0x00);
        return false;
    }
    const uint8_t* d = c.DataOut((uint64_t)count * 2048);
    if (!d) {
        Fail(c, 5, 0x24, 0x00);
        return false;
    }
    int64_t at = 0;
    SenseCode sense;
    const bool error = script_.TakeWriteError(lba, count, at, sense);
    // With a scripted error the blocks before the bad one are still stored. A write of 32 blocks
    // at 100 that fails at 110 stores ten, 100 to 109, and reports 110.
    const uint32_t n = error ? (uint32_t)(at - lba) : count;
    for (uint32_t i = 0; i < n; ++i) m.store.Put(lba + i, SectorKind::Data2048, d + (size_t)i * 2048, 2048);
    if (n) m.highestWritten = std::max<int64_t>(m.highestWritten, lba + n - 1);
    if (error) {
        Fail(c, sense.key, sense.asc, sense.ascq);
        pendingSense_.infoValid = true;
        pendingSense_.info = (uint32_t)at;
        return false;
    }
    return true;
}

// Appends to the open track whose next writable address is exactly lba; no other address is
// accepted. The checks come first and the changes after them, so a refused command leaves the
// tracks' contents and a possible test write alone.
bool Drive::WriteSequential(Ctx& c, int64_t lba, uint32_t count) {
    Medium& m = medium_;
    RefreshOpenTrack();
    const auto& page = pages_.at(0x05);
    const uint8_t wt = page[2] & 0x0F;
    Track* target = nullptr;
    for (auto& t : m.tracks)
        if (!t.closed && t.Nwa() == lba && (!t.reserved || t.written < t.size)) target = &t;
    if (!target) {
        // An address outside the user area is out of range, while one inside it that no track is
        // waiting for is an invalid address for writing.
        if (lba < 0 || lba + (int64_t)count > m.UserEnd()) Fail(c, 5, 0x21, 0x00);
        else Fail(c, 5, 0x21, 0x02);  // INVALID ADDRESS FOR WRITE
        return false;
    }
    // A reserved track may be filled exactly but not overrun: with 90 of 100 blocks written, ten
    // more pass and eleven are refused.
    if (target->reserved && target->written + count > target->size) {
        Fail(c, 5, 0x21, 0x02);
        return false;
    }
    if (lba + (int64_t)count > m.UserEnd()) {
        Fail(c, 5, 0x21, 0x00);
        return false;
    }
    // A high-density CD takes 2048-byte data blocks whatever block type the page names.
    const bool cdLayout = m.IsCd() && !m.highDensity;
    uint8_t dbt = 8;
    int bs = 2048;
    if (cdLayout) {
        // The block type comes from the page and sets how many bytes the host must send for each
        // block, 2352 for type 0 and 2048 for type 8 for example.
        dbt = page[4] & 0x0F;
        bs = HostBlockBytes(dbt);
        if (bs < 0) {
            Fail(c, 5, 0x2C, 0x00);
            return false;
        }
    }
    const uint8_t* d = c.DataOut((uint64_t)count * (uint64_t)bs);
    if (!d) {
        Fail(c, 5, 0x24, 0x00);
        return false;
    }
    // Taken before the first change to the track below, so that EndTestWrite can undo those
    // changes too.
    BeginTestWriteIfNeeded();
    const bool audio = cdLayout && !(page[3] & 0x04);
    // The first write fixes the track's properties from the page. Later writes to the same track
    // leave them alone, even if the page has changed meanwhile.
    if (target->Blank()) {
        if (cdLayout) {
            target->control = page[3] & 0x0F;
            // Block types from 9 up are Mode 2 and the rest count as Mode 1; an audio track is
            // given the value 1 as well.
            target->dataMode = audio ? 0x01 : (dbt >= 9 ? 2 : 1);
            target->packet = wt == 0;
            target->fixedPacket = wt == 0 && (page[3] & 0x20);
            target->packetSize = plat::GetBe32(&page[10]);
            if (target->number == 1) m.discType = page[8];
        } else {
            target->control = 4;
            target->dataMode = 1;
            target->packet = !target->reserved && wt != 2 && m.kind != MediumKind::DvdPlusR &&
                             m.kind != MediumKind::DvdPlusRDl;
        }
    }
    int64_t at = 0;
    SenseCode sense;
    const bool error = script_.TakeWriteError(lba, count, at, sense);
    const uint32_t n = error ? (uint32_t)(at - lba) : count;
    if (!testWriteSnapshot_)
        for (uint32_t i = 0; i < n; ++i) StoreHostBlock(m.store, lba + i, dbt, audio, d + (size_t)i * bs);
    // The count grows in a test write too, so the host can go on at the next address as it would
    // on a real one.
    target->written += n;
    // A reserved track closes by itself once full. CmdSynchronizeCache relies on this to see when
    // a disc-at-once recording is complete.
    if (target->reserved && target->written >= target->size) target->closed = true;
    if (error) {
        Fail(c, sense.key, sense.asc, sense.ascq);
        pendingSense_.infoValid = true;
        pendingSense_.info = (uint32_t)at;
        return false;
    }
    return true;
}

// Writes one piece of a session recorded without a break, either under a cue sheet (type 2) or as
// raw frames (type 3). The tracks are not made here: the blocks are stored and daoNext_ advances
// until FinishDaoSession builds the tracks.
bool Drive::WriteDao(Ctx& c, int64_t lba, uint32_t count) {
    Medium& m = medium_;
    const auto& page = pages_.at(0x05);
    const uint8_t wt = page[2] & 0x0F, dbt = page[4] & 0x0F;
    Track* open = m.OpenTrack();
    if (!open) {
        Fail(c, 5, 0x21, 0x02);
        return false;
    }
    if (wt == 2 && !cue_) {
        Fail(c, 5, 0x2C, 0x00);  // COMMAND SEQUENCE ERROR: no cue sheet
        return false;
    }
    if (wt == 3 && dbt > 3) {
        Fail(c, 5, 0x2C, 0x00);
        return false;
    }
    // The first session has its own fixed lead-in start. For a later one it is found by going back
    // from the open track's start over the pregap and the lead-in.
    const int64_t leadIn = open->number == 1 ? kCdAtipLeadIn : open->start - kCdPregap - kCdLeadIn;
    // The first write may start anywhere from the lead-in up to the first block of the program, so
    // the host can send the lead-in or leave it to the drive. After that each write must continue
    // exactly where the last one stopped.
    if (!daoNext_) {
        const int64_t firstProgram = wt == 2 ? cue_->tracks.front().index0 : open->start - open->pregap;
        if (lba < leadIn || lba > firstProgram) {
            Fail(c, 5, 0x21, 0x02);
            return false;
        }
    } else if (lba != *daoNext_) {
        Fail(c, 5, 0x21, 0x02);
        return false;
    }
    // A raw session may run past the capacity by kCdFirstLeadOut, as the host writes the lead-out
    // itself. A cue sheet session is also held to the sheet's lead-out below.
    const int64_t limit = m.capacity + (wt == 3 ? kCdFirstLeadOut : 0);
    if (lba + (int64_t)count > limit) {
        Fail(c, 5, 0x21, 0x00);
        return false;
    }
    if (wt == 2 && lba + (int64_t)count > cue_->leadOut) {
        Fail(c, 5, 0x21, 0x02);
        return false;
    }
    uint64_t total = 0;
    // Under a cue sheet the block size can change inside one command, so the sizes are added up
    // block by block. The sum is 64 bits wide and is checked before it is narrowed for DataOut.
    for (uint32_t i = 0; i < count; ++i)
        total += wt == 2 ? (uint64_t)CueBlockSize(cue_->FormAt(lba + i)) : (uint64_t)HostBlockBytes(dbt);
    if (total > UINT32_MAX) {
        Fail(c, 5, 0x24, 0x00);
        return false;
    }
    const uint8_t* d = c.DataOut((uint32_t)total);
    if (!d) {
        Fail(c, 5, 0x24, 0x00);
        return false;
    }
    BeginTestWriteIfNeeded();
    int64_t at = 0;
    SenseCode sense;
    const bool error = script_.TakeWriteError(lba, count, at, sense);
    const uint32_t n = error ? (uint32_t)(at - lba) : count;
    const bool audio = !(page[3] & 0x04);
    size_t off = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const int64_t a = lba + i;
        if (wt == 2) {
            const uint8_t form = cue_->FormAt(a);
            if (!testWriteSnapshot_) StoreCueBlock(m.store, a, form, d + off);
            // The offset advances in test writes as well, by the size of this block's own form,
            // since the next block starts right behind it.
            off += (size_t)CueBlockSize(form);
        } else {
            if (!testWriteSnapshot_) StoreHostBlock(m.store, a, dbt, audio, d + off);
            off += (size_t)HostBlockBytes(dbt);
        }
    }
    // After an error this is the address of the failed block, so the host continues there.
    daoNext_ = lba + n;
    if (error) {
        Fail(c, sense.key, sense.asc, sense.ascq);
        pendingSense_.infoValid = true;
        pendingSense_.info = (uint32_t)at;
        return false;
    }
    return true;
}

// Turns a finished disc-at-once (cue sheet) or raw session into tracks and closes it.
void Drive::FinishDaoSession() {
    Medium& m = medium_;
    if (!daoNext_) return;
    const auto& page = pages_.at(0x05);
    const uint8_t wt = page[2] & 0x0F;
    // A flush in the middle of the session is thus harmless: with a lead-out at 20000 and daoNext_
    // at 15000 the call returns and further writes can follow.
    if (cue_ && *daoNext_ < cue_->leadOut) return;  // not all of the session is there yet
    // A simulated session leaves no tracks behind. The saved state is restored, and the cue sheet
    // is dropped, so another run needs a new one.
    if (testWriteSnapshot_) {
        EndTestWrite();
        cue_.reset();
        daoNext_.reset();
        return;
    }
    Track* open = m.OpenTrack();
    if (!open) {
        cue_.reset();
        daoNext_.reset();
        return;
    }
    // These values are copied out because open points into the track list, and the pop_back below
    // removes the placeholder track it refers to.
    const int session = open->session;
    const int firstNumber = open->number;
    const int64_t leadIn = firstNumber == 1 ? kCdAtipLeadIn : open->start - kCdPregap - kCdLeadIn;
    const int64_t programStart = open->start - open->pregap;
    m.tracks.pop_back();
    std::vector<uint8_t> packs;
    if (wt == 2 && cue_) {
        const CueSheet& cue = *cue_;
        for (size_t i = 0; i < cue.tracks.size(); ++i) {
            const CueTrack& ct = cue.tracks[i];
            Track t;
            t.number = ct.number;
            t.session = session;
            t.start = ct.index1;
            t.pregap = ct.index1 - ct.index0;
            // A track ends where the next one's pause begins, so the pause belongs to the later
            // track. With index 1 of track 1 at 0, track 2 at 9850 and 10000 (index 0 and 1) and
            // the lead-out at 20000, track 1 has 9850 blocks and track 2 has 10000 with a pregap
            // of 150.
            const int64_t end = i + 1 < cue.tracks.size() ? cue.tracks[i + 1].index0 : cue.leadOut;
            t.size = end - ct.index1;
            t.written = t.size;
            t.closed = true;
            t.control = ct.control;
            t.dataMode = (ct.dataForm & 0x30) == 0x20 ? 2 : 1;
            t.isrc = ct.isrc;
            m.tracks.push_back(t);
        }
        if (!cue.mcn.empty()) m.mcn = cue.mcn;
    } else {
        // Raw session: the layout comes from the Q sub-channel the host wrote.
        struct Found { int64_t index0 = INT64_MIN, index1 = INT64_MIN; uint8_t control = 0; };
        std::map<int, Found> found;
        // Without a lead-out in the Q, the end of what was written serves as the end of the last
        // track.
        int64_t leadOut = *daoNext_;
        bool sawLeadOut = false;
        for (auto it = m.store.Blocks().lower_bound(programStart);
             it != m.store.Blocks().end() && it->first < *daoNext_; ++it) {
            uint8_t q[12];
            // The low half of the first byte tells what the Q carries; position data has the value
            // 1, and other kinds are skipped.
            if (!QOf(it->second, q) || (q[0] & 0x0F) != 1) continue;
            if (q[1] == 0xAA) {
                if (!sawLeadOut) leadOut = it->first;
                sawLeadOut = true;
                continue;
            }
            const int tno = FromBcd(q[1]), idx = FromBcd(q[2]);
            if (tno < 1 || tno > 99) continue;
            Found& f = found[tno];
            // The blocks are walked in address order and the first hit is kept, so each index gets
            // its lowest address.
            if (idx == 0 && f.index0 == INT64_MIN) f.index0 = it->first;
            if (idx == 1 && f.index1 == INT64_MIN) {
                f.index1 = it->first;
                f.control = q[0] >> 4;
            }
        }
        std::vector<std::pair<int, Found>> list;
        // A track without an index 1 has no start and is left out. The map keeps the numbers
        // ascending, which the search for the following track depends on.
        for (auto& [tno, f] : found)
            if (f.index1 != INT64_MIN) list.emplace_back(tno, f);
        if (list.empty()) {  // no usable Q: one track over everything written
            Found f;
            f.index0 = programStart;
            f.index1 = programStart + kCdPregap;
            f.control = page[3] & 0x0F;
            list.emplace_back(firstNumber, f);
        }
        for (size_t i = 0; i < list.size(); ++i) {
            const Found& f = list[i].second;
            Track t;
            t.number = list[i].first;
            t.session = session;
            t.start = f.index1;
            // Without an index 0 the track has no pregap, and the track before it then ends at
            // this one's index 1.
            t.pregap = f.index0 == INT64_MIN ? 0 : f.index1 - f.index0;
            int64_t end = leadOut;
            if (i + 1 < list.size()) {
                const Found& n = list[i + 1].second;
                end = n.index0 == INT64_MIN ? n.index1 : n.index0;
            }
            // The bound keeps the size at zero if the recorded Q puts a start behind the end found
            // for it.
            t.size = std::max<int64_t>(0, end - t.start);
            t.written = t.size;
            t.closed = true;
            t.control = f.control;
            t.dataMode = 1;
            m.tracks.push_back(t);
        }
    }
    // CD-Text from the lead-in's R-W sub-channel.
    for (auto it = m.store.Blocks().lower_bound(leadIn);
         it != m.store.Blocks().end() && it->first < programStart; ++it)
        if (it->second.sub.size() == 96) CollectCdTextPacks(it->second.sub.data(), packs);
    if (!packs.empty()) m.cdText = packs;
    if (firstNumber == 1) m.discType = page[8];
    // The value 3 in the top two bits leaves the disc open for another session; other values
    // finish the disc with this one.
    const bool multi = (page[3] >> 6) == 3;
    m.CloseSession(!multi);
    cue_.reset();
    daoNext_.reset();
    AfterSessionClose();
}

// Checks the sheet against the page and the disc before accepting it: write type 2, a blank
// unreserved open track and no other track in that session. WriteDao needs the accepted sheet for
// its block sizes, and FinishDaoSession for the tracks.
void Drive::CmdSendCueSheet(Ctx& c) {
    const uint32_t len = plat::GetBe24(c.cdb + 6);
    if (!NeedMedium(c)) return;
    Medium& m = medium_;
    if (!m.IsCd() || !m.T().writable || !profile_.CanWrite(m.kind)) return Fail(c, 5, 0x2C, 0x00);
    if ((pages_.at(0x05)[2] & 0x0F) != 2) return Fail(c, 5, 0x2C, 0x00);
    Track* open = m.OpenTrack();
    if (!open || !open->Blank() || open->reserved) return Fail(c, 5, 0x2C, 0x00);
    for (const auto& t : m.tracks)
        if (&t != open && t.session == open->session) return Fail(c, 5, 0x2C, 0x00);
    if (len == 0) return Fail(c, 5, 0x26, 0x00);
    const uint8_t* d = c.DataOut(len);
    if (!d) return Fail(c, 5, 0x1A, 0x00);  // PARAMETER LIST LENGTH ERROR
    CueSheet cue;
    if (!ParseCueSheet(d, len, cue, nullptr)) return Fail(c, 5, 0x26, 0x00);
    // The sheet must continue the disc's numbering, start no earlier than the open track's pregap
    // and end within the capacity.
    if (cue.tracks.front().number != open->number) return Fail(c, 5, 0x26, 0x00);
    if (cue.tracks.front().index0 < open->start - open->pregap) return Fail(c, 5, 0x26, 0x00);
    if (cue.leadOut > m.capacity) return Fail(c, 5, 0x26, 0x00);
    // A sheet replaces the earlier one after passing each check, so a refused one leaves it in
    // force. Resetting daoNext_ makes the next write count as the first of the session.
    cue_ = std::move(cue);
    daoNext_.reset();
}

void Drive::CmdReserveTrack(Ctx& c) {
    if (!NeedMedium(c)) return;
    Medium& m = medium_;
    if (!m.T().writable || !profile_.CanWrite(m.kind)) return Fail(c, 5, 0x30, 0x05);
    if (c.cdb[1] & 0x01) return Fail(c, 5, 0x24, 0x00);  // reservation by address: not offered
    if (!m.IsSequential()) return Fail(c, 5, 0x2C, 0x00);
    const uint32_t size = plat::GetBe32(c.cdb + 5);
    if (size == 0) return Fail(c, 5, 0x24, 0x00);
    // The size check below uses the open track's start, which depends on the pause length in the
    // current page.
    RefreshOpenTrack();
    Track* open = m.OpenTrack();
    if (!open || !open->Blank()) return Fail(c, 5, 0x2C, 0x00);
    if (open->start + (int64_t)size > m.UserEnd()) return Fail(c, 5, 0x21, 0x00);
    const auto& page = pages_.at(0x05);
    open->control = m.IsCd() && !m.highDensity ? (page[3] & 0x0F) : 4;
    if (!m.ReserveOpenTrack(size)) return Fail(c, 5, 0x21, 0x00);
}

// A flush is where a recording gets its end. A disc-at-once CD session is turned into tracks, a
// track-at-once CD track is closed, and a dash or high-density disc written at once gets its
// session closed. In other cases there is nothing to do, as written blocks are stored at once.
void Drive::CmdSynchronizeCache(Ctx& c) {
    if (!NeedMedium(c)) return;
    Medium& m = medium_;
    const uint8_t wt = pages_.at(0x05)[2] & 0x0F;
    if (m.IsCd() && daoNext_) {
        FinishDaoSession();
        return;
    }
    if (!m.IsSequential()) return;
    Track* open = m.OpenTrack();
    if (m.IsCd() && wt == 1 && open && open->written > 0) {
        m.CloseTrack(*open, true);  // track at once: the drive ends the track here
        return;
    }
    const bool dash = m.kind == MediumKind::DvdR || m.kind == MediumKind::DvdRw || m.kind == MediumKind::DvdRDl ||
                      m.highDensity;
    if (dash && wt == 2 && open && open->Blank()) {
        // Disc at once on these discs is done with reserved tracks: the session is closed when it
        // has at least one and each of them is full. A flush before that changes nothing.
        bool anyReserved = false, allDone = true;
        for (const auto& t : m.tracks)
            if (t.session == open->session && t.reserved) {
                anyReserved = true;
                if (!t.closed) allDone = false;
            }
        if (anyReserved && allDone) {  // disc at once: the lead-out follows the last track
            if (testWriteSnapshot_) return EndTestWrite();
            m.CloseSession(true);
            AfterSessionClose();
        }
    }
}

// Functions 0 and 1 close a track; 2, 3, 5 and 6 close the session and partly the disc. A
// disc-at-once CD session under way goes to FinishDaoSession whatever function is asked for, and
// rewritable discs that are formatted have no tracks to close, so they take a path of their own.
void Drive::CmdCloseTrackSession(Ctx& c) {
    const uint8_t fn = c.cdb[2] & 0x07;
    const uint16_t number = plat::GetBe16(c.cdb + 4);
    if (!NeedMedium(c)) return;
    Medium& m = medium_;
    if (!m.T().writable || !profile_.CanWrite(m.kind)) return Fail(c, 5, 0x30, 0x05);
    if (m.IsCd() && daoNext_) {
        FinishDaoSession();
        return;
    }
    if (m.IsRandomWritable() || m.T().needsFormat) {
        if (fn > 3 && fn != 6) return Fail(c, 5, 0x24, 0x00);
        if (m.intermediate && (fn == 2 || fn == 3)) {
            // An open restricted-overwrite session ends behind what was recorded in it.
            if (!m.CloseRestricted()) return Fail(c, 5, 0x2C, 0x00);
            AfterSessionClose();
            return;
        }
        // On a formatted disc the close ends a background format that has been started or is
        // running.
        if (m.bgFormat == 1 || m.bgFormat == 2) m.bgFormat = 3;
        return;
    }
    if (m.complete) return Fail(c, 5, 0x2C, 0x00);
    const bool plusOrBd = m.kind == MediumKind::DvdPlusR || m.kind == MediumKind::DvdPlusRDl ||
                          m.kind == MediumKind::BdR || m.kind == MediumKind::HdDvdR ||
                          m.kind == MediumKind::HdDvdRDl;
    // Used when the disc is to be finished but its last session has nothing to close. The empty
    // session and its blank track are removed and the disc is marked complete, so the session
    // before becomes the last. With a single session there is none to fall back on, and it returns
    // false.
    auto dropEmptySession = [&]() -> bool {
        if (m.sessions.size() < 2) return false;
        if (!m.tracks.empty() && m.tracks.back().Blank() && !m.tracks.back().reserved &&
            m.tracks.back().session == (int)m.sessions.size())
            m.tracks.pop_back();
        m.sessions.pop_back();
        m.complete = true;
        return true;
    };
    switch (fn) {
        case 0:
        case 1: {
            Track* t = nullptr;
            if (fn == 0) {
                t = m.OpenTrack();
                // Closing when nothing has been written succeeds without any effect, as does
                // closing a track that is already closed.
                if (!t || t->Blank()) return;
            } else {
                for (auto& tr : m.tracks)
                    if (tr.number == number) t = &tr;
                if (!t) return Fail(c, 5, 0x24, 0x00);
                if (t->closed) return;
                if (t->Invisible() && t->Blank()) return Fail(c, 5, 0x2C, 0x00);
            }
            m.CloseTrack(*t, m.IsCd());
            return;
        }
        case 2:
        case 3:
        case 5:
        case 6: {
            if ((fn == 3 || fn == 5) && !plusOrBd) return Fail(c, 5, 0x24, 0x00);
            if (fn == 6 && !plusOrBd && m.kind != MediumKind::DvdRDl) return Fail(c, 5, 0x24, 0x00);
            bool last = fn >= 5;
            // For the dash discs and CDs, function 2 follows the page: multi-session value 3
            // leaves the disc open and other values finish it. Functions 5 and 6 finish it in any
            // case.
            if (fn == 2 && !plusOrBd) last = (pages_.at(0x05)[3] >> 6) != 3;
            // Closing the session of a test write just restores the saved state, so nothing is
            // closed for real.
            if (testWriteSnapshot_) return EndTestWrite();
            if (!m.CloseSession(last)) {
                if (!(last && dropEmptySession())) return Fail(c, 5, 0x2C, 0x00);
            }
            AfterSessionClose();
            return;
        }
        default: return Fail(c, 5, 0x24, 0x00);
    }
}

// Checks the request completely, then puts the work into apply, which runs now or in the
// background. Errors must be found before that point, because a background format has no command
// left to fail.
void Drive::CmdFormatUnit(Ctx& c) {
    const bool fmtData = c.cdb[1] & 0x10;
    if (fmtData && (c.cdb[1] & 0x07) == 7) return FormatCdRwFixedPackets(c);
    if ((c.cdb[1] & 0x07) != 1 && fmtData) return Fail(c, 5, 0x24, 0x00);
    if (!NeedMedium(c)) return;
    Medium& m = medium_;
    if (m.kind == MediumKind::CdR && profile_.highDensityCd && !fmtData) {
        // The plain form turns a blank CD-R into a high-density disc.
        if (m.highDensity || m.DiscStatus() != 0) return Fail(c, 5, 0x2C, 0x00);
        m.MakeHighDensity();
        return;
    }
    const bool formattable = m.kind == MediumKind::DvdPlusRw || m.kind == MediumKind::DvdRw ||
                             m.kind == MediumKind::DvdRam || m.kind == MediumKind::BdRe ||
                             m.kind == MediumKind::BdR || m.kind == MediumKind::HdDvdRw ||
                             m.kind == MediumKind::HdDvdRDl;
    if (!formattable || !profile_.CanWrite(m.kind)) return Fail(c, 5, 0x30, 0x06);  // CANNOT FORMAT MEDIUM
    bool immed = false;
    uint8_t type = m.kind == MediumKind::DvdPlusRw ? 0x26 : m.kind == MediumKind::DvdRw ? 0x10
                   : m.kind == MediumKind::BdRe ? 0x30 : m.kind == MediumKind::BdR ? 0x32 : 0x00;
    uint32_t blocks = 0;
    if (fmtData) {
        // The 4-byte header is fetched first for the length of the rest, then the whole list is
        // fetched again at its full size.
        const uint8_t* h = c.DataOut(4);
        if (!h) return Fail(c, 5, 0x1A, 0x00);
        const uint32_t dlen = plat::GetBe16(h + 2);
        if (dlen < 8) return Fail(c, 5, 0x26, 0x00);
        const uint8_t* d = c.DataOut(4 + dlen);
        if (!d) return Fail(c, 5, 0x1A, 0x00);
        immed = d[1] & 0x02;
        blocks = plat::GetBe32(d + 4);
        // The format type is in the upper six bits, so a byte of 98h gives type 26h.
        type = d[8] >> 2;
    }
    bool ok = false;
    switch (m.kind) {
        case MediumKind::DvdPlusRw: ok = type == 0x26; break;
        case MediumKind::DvdRw: ok = type == 0x10 || type == 0x15 || type == 0x13; break;
        case MediumKind::DvdRam: ok = type == 0x00 || type == 0x01; break;
        case MediumKind::BdRe: ok = type == 0x00 || type == 0x30 || type == 0x31; break;
        case MediumKind::BdR: ok = type == 0x32 || type == 0x00; break;
        case MediumKind::HdDvdRw: ok = type == 0x15 || type == 0x19; break;
        case MediumKind::HdDvdRDl: ok = type == 0x17; break;  // the closing format before the disc closes
        default: break;
    }
    if (!ok) return Fail(c, 5, 0x26, 0x00);
    const int64_t max = m.kind == MediumKind::BdRe && type == 0x31 ? 12219392 : m.capacity;
    // The size a DVD-RW quick format or grow asks for (0: no size, the drive chooses).
    const int64_t asked = blocks == 0xFFFFFFFF ? 0 : blocks;
    // Zero and FFFFFFFFh both ask for the largest size. The line above keeps the host's own
    // figure, which the quick formats need, before it is replaced here.
    if (blocks == 0 || blocks == 0xFFFFFFFF) blocks = (uint32_t)max;
    if ((int64_t)blocks > max) return Fail(c, 5, 0x26, 0x00);
    if (m.kind == MediumKind::DvdPlusRw) blocks = (uint32_t)m.capacity;  // always the whole disc
    // A quick grow keeps the recorded data and needs a restricted-overwrite disc to grow.
    const bool dashRw = m.kind == MediumKind::DvdRw;
    if (dashRw && type == 0x13 && m.GrowSize(asked) < 0) return Fail(c, 5, 0x26, 0x00);
    const MediumKind kind = m.kind;
    // The values are captured by copy, since in the background this runs after the command and its
    // data are gone. The medium is reached through this and its kind is tested again, so a disc
    // changed in the meantime is left alone.
    auto apply = [this, kind, blocks, type, asked, dashRw]() {
        if (medium_.kind != kind) return;
        if (kind == MediumKind::BdR) {
            medium_.formatted = true;  // spare areas only; the disc stays sequential
            return;
        }
        if (kind == MediumKind::HdDvdRDl) return;
        // An HD DVD-RW is writable over the whole disc after either format.
        if (kind == MediumKind::HdDvdRw) return medium_.Format(medium_.capacity);
        if (dashRw && type == 0x15) return medium_.QuickFormat(asked);
        if (dashRw && type == 0x13) {
            medium_.QuickGrow(asked);
            return;
        }
        medium_.Format(blocks);
        if (kind == MediumKind::DvdPlusRw || kind == MediumKind::BdRe) medium_.bgFormat = 3;
    };
    cue_.reset();
    daoNext_.reset();
    // The saved state belongs to the disc as it was before the format; left in place, a later
    // EndTestWrite would bring the old contents of the track list back.
    testWriteSnapshot_.reset();
    if (immed) {
        // Marks the format as running until apply sets the state to 3.
        if (kind == MediumKind::DvdPlusRw) medium_.bgFormat = 2;
        StartBackground(2, 0x04, 0x04, apply);  // FORMAT IN PROGRESS
    } else {
        apply();
    }
}

// Format code 7 on a CD-RW: one track of fixed packets over the asked number of user blocks.
// The 16-byte parameter list of the recorders of that generation carries the immediate bit in
// byte 1 and the size in bytes 12-15; the packet size and the data block type come from the
// write parameters page. Each packet takes 7 blocks more on the disc (run-in, run-out, link).
void Drive::FormatCdRwFixedPackets(Ctx& c) {
    if (!NeedMedium(c)) return;
    if (medium_.kind != MediumKind::CdRw || !profile_.CanWrite(medium_.kind)) return Fail(c, 5, 0x30, 0x06);
    const uint8_t* d = c.DataOut(16);
    if (!d) return Fail(c, 5, 0x1A, 0x00);
    const bool immed = d[1] & 0x02;
    const uint32_t blocks = plat::GetBe32(d + 12);
    const auto& page = pages_.at(0x05);
    // A packet size of zero in the page means the default of 32 blocks.
    const uint32_t packet = plat::GetBe32(&page[10]) ? plat::GetBe32(&page[10]) : 32;
    if (blocks == 0 || (int64_t)(blocks + packet - 1) / packet * (packet + 7) > medium_.capacity)
        return Fail(c, 5, 0x26, 0x00);
    const uint8_t dataMode = (page[4] & 0x0F) >= 10 ? 2 : 1;
    // Packet size and data mode are copied now, so a MODE SELECT during a background format does
    // not alter it.
    auto apply = [this, blocks, packet, dataMode]() {
        if (medium_.kind != MediumKind::CdRw) return;
        medium_.Format(blocks);
        // Relies on Format leaving the disc with at least one track, whose packet properties are
        // then filled in.
        Track& t = medium_.tracks.front();
        t.packet = t.fixedPacket = true;
        t.packetSize = packet;
        t.dataMode = dataMode;
        t.control = 5;  // a data track recorded incrementally
    };
    cue_.reset();
    daoNext_.reset();
    testWriteSnapshot_.reset();
    if (immed)
        StartBackground(2, 0x04, 0x04, apply);  // FORMAT IN PROGRESS
    else
        apply();
}

// Each type checks that it fits the disc and puts its work into apply, which then runs now or in
// the background. Types 0 and 1 both reset the whole disc; 2 and 3 remove a track at the end, 5
// reopens the last closed session and 6 erases it.
void Drive::CmdBlank(Ctx& c) {
    const bool immed = c.cdb[1] & 0x10;
    const uint8_t type = c.cdb[1] & 0x07;
    const uint32_t number = plat::GetBe32(c.cdb + 2);
    if (!NeedMedium(c)) return;
    Medium& m = medium_;
    if (!(m.kind == MediumKind::CdRw || m.kind == MediumKind::DvdRw) || !profile_.CanWrite(m.kind))
        return Fail(c, 5, 0x30, 0x05);
    const MediumKind kind = m.kind;
    const int64_t capacity = m.capacity;
    std::function<void()> apply;
    // Shortens the list to keep tracks and adds a blank one with the next number. The new track
    // has to be placed before the erase, because its start less its pregap is the first address to
    // be wiped.
    auto reopenAfter = [this](size_t keep, int session) {
        Medium& md = medium_;
        md.tracks.resize(keep);
        Track t;
        t.number = keep ? md.tracks.back().number + 1 : 1;
        t.session = session;
        t.dataMode = 0x0F;
        md.tracks.push_back(t);
        md.PlaceOpenTrack();
        md.store.EraseFrom(md.tracks.back().start - md.tracks.back().pregap);
    };
    switch (type) {
        case 0:
        case 1:
            apply = [this, kind, capacity]() { medium_.Reset(kind, capacity); };
            break;
        case 2:
        case 3: {
            if (m.restrictedOverwrite || m.complete) return Fail(c, 5, 0x2C, 0x00);
            // The last track of the open session: the track asked for, or the reserved one.
            size_t idx = m.tracks.size();
            for (size_t i = 0; i < m.tracks.size(); ++i) {
                const Track& t = m.tracks[i];
                // Tracks of earlier sessions are out of reach. If nothing matches, idx stays at
                // the list's size, which the check below treats as not found.
                if (t.session != (int)m.sessions.size()) continue;
                if (type == 2 && t.number == (int)number && !(t.Invisible() && t.Blank())) idx = i;
                if (type == 3 && t.reserved && t.written == 0) idx = i;
            }
            // At most one track may follow the chosen one, normally the blank one the drive keeps
            // open. With three tracks, index 1 or 2 passes and index 0 is refused.
            const bool lastReal = idx + 2 == m.tracks.size() || (idx + 1 == m.tracks.size());
            if (idx == m.tracks.size() || !lastReal) return Fail(c, 5, 0x24, 0x00);
            const int session = m.tracks[idx].session;
            apply = [reopenAfter, idx, session]() { reopenAfter(idx, session); };
            break;
        }
        case 5: {  // unclose the last session
            int closed = 0;
            for (const auto& s : m.sessions)
                if (s.closed) ++closed;
            if (closed == 0 || m.restrictedOverwrite) return Fail(c, 5, 0x2C, 0x00);
            apply = [this]() {
                Medium& md = medium_;
                // An open session behind the last closed one is dropped first, with its blank
                // track. The closed count above guarantees that a session remains for back().
                if (!md.sessions.back().closed) {
                    if (!md.tracks.empty() && md.tracks.back().Blank()) md.tracks.pop_back();
                    md.sessions.pop_back();
                }
                md.sessions.back().closed = false;
                md.complete = false;
                // The reopened session gets a new blank track behind its recorded ones, whose
                // blocks stay as they are.
                Track t;
                t.number = md.tracks.back().number + 1;
                t.session = (int)md.sessions.size();
                t.dataMode = 0x0F;
                md.tracks.push_back(t);
                md.PlaceOpenTrack();
            };
            break;
        }
        case 6: {  // erase the last session
            int closed = 0;
            for (const auto& s : m.sessions)
                if (s.closed) ++closed;
            if (closed == 0 || m.restrictedOverwrite) return Fail(c, 5, 0x2C, 0x00);
            apply = [this, kind, capacity, reopenAfter]() {
                Medium& md = medium_;
                if (!md.sessions.back().closed) {
                    if (!md.tracks.empty() && md.tracks.back().Blank()) md.tracks.pop_back();
                    md.sessions.pop_back();
                }
                // The number of the session to erase, now the last in the list. The loop below
                // counts the tracks in front of it and needs the list to be in session order.
                const int s = (int)md.sessions.size();
                size_t keep = 0;
                while (keep < md.tracks.size() && md.tracks[keep].session < s) ++keep;
                md.sessions.pop_back();
                // If it was the sole session the disc is simply reset. Otherwise an empty session
                // takes its place: erasing session 2 keeps the tracks of session 1 and opens a new
                // session 2 behind them.
                if (md.sessions.empty()) {
                    md.Reset(kind, capacity);
                    return;
                }
                md.complete = false;
                md.sessions.push_back(Session{});
                reopenAfter(keep, s);
            };
            break;
        }
        default: return Fail(c, 5, 0x24, 0x00);
    }
    // Reached after the request has been accepted, so a refused BLANK leaves a cue sheet or test
    // write in force.
    cue_.reset();
    daoNext_.reset();
    testWriteSnapshot_.reset();
    if (immed)
        StartBackground(1, 0x04, 0x07, apply);  // OPERATION IN PROGRESS
    else
        apply();
}

}  // namespace emurec

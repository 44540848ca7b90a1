#include "testing/recorder/medium.h"

#include <algorithm>

namespace emurec {

namespace {

const MediumTraits kTraits[] = {
    {MediumKind::None, "none", 0x0000, Family::None, false, false, false, false, 0, 0, 0},
    {MediumKind::CdRom, "cd-rom", 0x0008, Family::Cd, false, false, false, false, 1, 359849, 0},
    {MediumKind::CdR, "cd-r", 0x0009, Family::Cd, true, false, false, false, 1, 359849, 0},
    {MediumKind::CdRw, "cd-rw", 0x000A, Family::Cd, true, true, false, false, 1, 359849, 0},
    {MediumKind::DvdRom, "dvd-rom", 0x0010, Family::Dvd, false, false, false, false, 1, 2298496, 0x0},
    {MediumKind::DvdR, "dvd-r", 0x0011, Family::Dvd, true, false, false, false, 1, 2298496, 0x2},
    {MediumKind::DvdRw, "dvd-rw", 0x0014, Family::Dvd, true, true, false, false, 1, 2297888, 0x3},
    {MediumKind::DvdRDl, "dvd-r-dl", 0x0015, Family::Dvd, true, false, false, false, 2, 4171712, 0x2},
    {MediumKind::DvdPlusR, "dvd+r", 0x001B, Family::Dvd, true, false, false, false, 1, 2295104, 0xA},
    {MediumKind::DvdPlusRDl, "dvd+r-dl", 0x002B, Family::Dvd, true, false, false, false, 2, 4173824, 0xE},
    {MediumKind::DvdPlusRw, "dvd+rw", 0x001A, Family::Dvd, true, true, true, true, 1, 2295104, 0x9},
    {MediumKind::DvdRam, "dvd-ram", 0x0012, Family::Dvd, true, true, true, false, 1, 2236704, 0x1},
    {MediumKind::BdRom, "bd-rom", 0x0040, Family::Bd, false, false, false, false, 1, 12219392, 0},
    {MediumKind::BdR, "bd-r", 0x0041, Family::Bd, true, false, false, false, 1, 12219392, 0},
    {MediumKind::BdRe, "bd-re", 0x0043, Family::Bd, true, true, true, true, 1, 11826176, 0},
    {MediumKind::HdDvdRom, "hddvd-rom", 0x0050, Family::HdDvd, false, false, false, false, 1, 7337984, 0x4},
    {MediumKind::HdDvdR, "hddvd-r", 0x0051, Family::HdDvd, true, false, false, false, 1, 7337984, 0x5},
    {MediumKind::HdDvdRw, "hddvd-rw", 0x0053, Family::HdDvd, true, true, true, true, 1, 7317696, 0x6},
    {MediumKind::HdDvdRDl, "hddvd-r-dl", 0x0058, Family::HdDvd, true, false, false, false, 2, 14675968, 0x5},
    // A double-density CD-R: a CD of twice the density that its drive writes with 2048-byte
    // blocks; ATIP byte 4 has bit 08h.
    {MediumKind::DdcdR, "ddcd-r", 0x0021, Family::Cd, true, false, false, false, 1, 719698, 0},
};

int64_t EccBlock(Family f) { return f == Family::Bd ? 32 : f == Family::Cd ? 1 : 16; }
int64_t AlignUp(int64_t v, int64_t a) { return a <= 1 ? v : (v + a - 1) / a * a; }

}  // namespace

const MediumTraits& Traits(MediumKind kind) {
    for (const auto& t : kTraits)
        if (t.kind == kind) return t;
    return kTraits[0];
}

bool ParseMediumKind(const std::string& name, MediumKind& kind) {
    std::string n;
    for (char ch : name) n += (char)((ch >= 'A' && ch <= 'Z') ? ch - 'A' + 'a' : ch);
    if (n == "empty") n = "none";
    for (const auto& t : kTraits)
        if (n == t.name) {
            kind = t.kind;
            return true;
        }
    return false;
}

const std::vector<MediumKind>& AllMediumKinds() {
    static const std::vector<MediumKind> all = [] {
        std::vector<MediumKind> v;
        for (const auto& t : kTraits)
            if (t.kind != MediumKind::None) v.push_back(t.kind);
        return v;
    }();
    return all;
}

bool Medium::IsRandomWritable() const {
    if (!formatted) return false;
    // A CD-RW is formatted only for fixed packets, which are written at any packet address.
    return T().randomWritable || (kind == MediumKind::DvdRw && restrictedOverwrite) || kind == MediumKind::CdRw;
}

bool Medium::IsSequential() const {
    return T().writable && !T().randomWritable && !restrictedOverwrite && !complete &&
           !(kind == MediumKind::CdRw && formatted);
}

uint16_t Medium::Profile() const {
    if (kind == MediumKind::DvdRw && restrictedOverwrite) return 0x0013;
    if (highDensity) return 0x0081;
    return T().profile;
}

void Medium::Reset(MediumKind newKind, int64_t newCapacity) {
    static_cast<MediumState&>(*this) = MediumState{};
    store.Clear();
    kind = newKind;
    if (kind == MediumKind::None) return;
    capacity = newCapacity > 0 ? newCapacity : T().capacity;
    if (T().layers > 1) layerBreak = AlignUp(capacity / 2, 16);
    if (kind == MediumKind::DvdRam) {
        Format(capacity);
        return;
    }
    Track t;
    t.number = 1;
    t.session = 1;
    t.start = 0;
    t.pregap = IsCd() ? kCdPregap : 0;
    t.size = capacity;
    t.dataMode = 0x0F;
    tracks.push_back(t);
    sessions.push_back(Session{});
    if (!T().writable) {
        tracks.clear();
        complete = true;
    }
}

void Medium::MakeClosedData(int64_t blocks) {
    tracks.clear();
    sessions.clear();
    Track t;
    t.pregap = IsCd() ? kCdPregap : 0;
    t.size = blocks;
    t.written = blocks;
    t.closed = true;
    tracks.push_back(t);
    sessions.push_back(Session{true, blocks});
    complete = true;
}

void Medium::Format(int64_t blocks) {
    store.Clear();
    formatted = true;
    formattedBlocks = blocks;
    if (kind == MediumKind::DvdRw) restrictedOverwrite = true;
    complete = false;
    tracks.clear();
    sessions.clear();
    Track t;
    t.size = blocks;
    t.written = blocks;
    t.closed = true;
    if (restrictedOverwrite) {  // one fixed-packet track of 16-block packets
        t.packet = t.fixedPacket = true;
        t.packetSize = 16;
    }
    tracks.push_back(t);
    sessions.push_back(Session{true, blocks});
    highestWritten = -1;
    intermediate = false;
    formatGoal = 0;
}

void Medium::MakeHighDensity() {
    highDensity = true;
    capacity *= 2;
    PlaceOpenTrack();
}

namespace {
// Sets the size of the one formatted track of a restricted-overwrite disc.
void SetFormattedSize(Medium& m, int64_t blocks) {
    m.formattedBlocks = blocks;
    if (!m.tracks.empty()) m.tracks.back().size = m.tracks.back().written = blocks;
    if (!m.sessions.empty()) m.sessions.back().leadOut = blocks;
}
}  // namespace

void Medium::QuickFormat(int64_t blocks) {
    const int64_t goal = blocks > 0 ? std::min(AlignUp(blocks, 16), capacity) : 0;
    Format(goal > 0 ? goal : capacity);
    intermediate = true;
    formatGoal = goal;
}

int64_t Medium::GrowSize(int64_t blocks) const {
    if (kind != MediumKind::DvdRw || !restrictedOverwrite || !formatted) return -1;
    const int64_t size = blocks > 0 ? AlignUp(blocks, 16) : capacity;
    return size > capacity || size < formattedBlocks ? -1 : size;
}

bool Medium::QuickGrow(int64_t blocks) {
    const int64_t size = GrowSize(blocks);
    if (size < 0) return false;
    SetFormattedSize(*this, size);
    intermediate = true;
    formatGoal = blocks > 0 ? size : 0;
    return true;
}

int64_t Medium::RecordedEnd() const { return AlignUp(highestWritten + 1, 16); }

bool Medium::CloseRestricted() {
    if (!intermediate) return true;
    const int64_t end = std::min(capacity, std::max(RecordedEnd(), formatGoal));
    if (end <= 0) return false;
    SetFormattedSize(*this, end);
    intermediate = false;
    formatGoal = 0;
    return true;
}

int Medium::DiscStatus() const {
    if (restrictedOverwrite && intermediate) return 1;
    if (kind == MediumKind::DvdRam || (kind == MediumKind::BdRe && formatted)) return 3;
    if (IsRandomWritable()) return 2;
    if (T().randomWritable && !formatted) return 0;
    if (complete) return 2;
    bool any = false;
    for (const auto& t : tracks)
        if (!t.Blank() || t.reserved) any = true;
    if (!any && sessions.size() <= 1) return 0;
    return 1;
}

int Medium::LastSessionState() const {
    if (restrictedOverwrite && intermediate) return 1;
    if (complete || IsRandomWritable()) return 3;
    if (sessions.empty()) return 0;
    const int s = (int)sessions.size();
    for (const auto& t : tracks)
        if (t.session == s && (!t.Blank() || t.reserved)) return 1;
    return 0;
}

Track* Medium::OpenTrack() {
    if (complete || tracks.empty() || IsRandomWritable()) return nullptr;
    Track& t = tracks.back();
    return t.Invisible() ? &t : nullptr;
}

const Track* Medium::OpenTrack() const { return const_cast<Medium*>(this)->OpenTrack(); }

const Track* Medium::FindTrack(int number) const {
    for (const auto& t : tracks)
        if (t.number == number) return &t;
    return nullptr;
}

const Track* Medium::TrackAt(int64_t lba) const {
    for (const auto& t : tracks)
        if (lba >= t.start - t.pregap && lba < t.End()) return &t;
    return nullptr;
}

int64_t Medium::UserEnd() const { return capacity; }

int64_t Medium::LeadOutOf(int session) const {
    if (session < 1 || session > (int)sessions.size()) return 0;
    return sessions[session - 1].leadOut;
}

void Medium::PlaceOpenTrack(int64_t pregap) {
    if (tracks.empty()) return;
    Track& t = tracks.back();
    if (!t.Invisible() || !t.Blank()) return;
    // A high-density CD lays its tracks out block by block, without CD pre-gaps.
    const Family f = T().family;
    const bool cdLayout = f == Family::Cd && !highDensity;
    const int64_t ecc = highDensity ? 1 : EccBlock(f);
    if (tracks.size() == 1) {
        t.start = 0;
        t.pregap = cdLayout ? kCdPregap : 0;
    } else {
        const Track& p = tracks[tracks.size() - 2];
        if (p.session != t.session) {
            const int64_t leadOut = LeadOutOf(p.session);
            if (cdLayout) {
                t.start = leadOut + (p.session == 1 ? kCdFirstLeadOut : kCdNextLeadOut) +
                          kCdLeadIn + kCdPregap;
                t.pregap = kCdPregap;
            } else {
                t.start = AlignUp(leadOut + kDvdSessionGap, ecc);
                t.pregap = 0;
            }
        } else if (cdLayout) {
            t.start = p.End() + pregap;
            t.pregap = pregap;
        } else {
            t.start = AlignUp(p.End(), ecc);
            t.pregap = 0;
        }
    }
    t.size = std::max<int64_t>(0, UserEnd() - t.start);
}

void Medium::CloseTrack(Track& t, bool taoRunOut) {
    if (t.closed) return;
    const bool wasInvisible = t.Invisible();
    if (wasInvisible) {
        t.size = t.written;
        if (IsCd() && taoRunOut) t.size += kCdRunOut;
        t.size = AlignUp(t.size, EccBlock(T().family));
    }
    t.closed = true;
    if (wasInvisible && &t == &tracks.back()) {
        Track next;
        next.number = t.number + 1;
        next.session = t.session;
        next.dataMode = 0x0F;
        tracks.push_back(next);
        PlaceOpenTrack();
    }
}

bool Medium::CloseSession(bool last) {
    if (sessions.empty() || sessions.back().closed) return false;
    const int s = (int)sessions.size();
    // Drop the blank invisible track; an incomplete one is closed where it ends.
    if (!tracks.empty() && tracks.back().Invisible() && tracks.back().Blank() &&
        tracks.back().session == s)
        tracks.pop_back();
    bool any = false;
    for (auto& t : tracks) {
        if (t.session != s) continue;
        if (!t.closed) {
            if (t.Invisible()) {
                t.size = AlignUp(t.written + (IsCd() ? kCdRunOut : 0), EccBlock(T().family));
            }
            t.closed = true;
        }
        any = true;
    }
    if (!any) {
        // Nothing in the session: put the invisible track back, nothing to close.
        Track t;
        t.number = tracks.empty() ? 1 : tracks.back().number + 1;
        t.session = s;
        t.dataMode = 0x0F;
        tracks.push_back(t);
        PlaceOpenTrack();
        return false;
    }
    int64_t leadOut = 0;
    for (const auto& t : tracks)
        if (t.session == s) leadOut = std::max(leadOut, t.End());
    sessions.back().closed = true;
    sessions.back().leadOut = leadOut;
    Track next;
    next.number = tracks.back().number + 1;
    next.session = s + 1;
    next.dataMode = 0x0F;
    if (!last && next.number <= 99) {
        sessions.push_back(Session{});
        tracks.push_back(next);
        PlaceOpenTrack();
        if (tracks.back().start >= UserEnd()) {
            tracks.pop_back();
            sessions.pop_back();
            complete = true;
        }
    } else {
        complete = true;
    }
    return true;
}

bool Medium::ReserveOpenTrack(int64_t blocks) {
    Track* t = OpenTrack();
    if (!t || !t->Blank() || blocks <= 0) return false;
    blocks = AlignUp(blocks, EccBlock(T().family));
    if (t->start + blocks > UserEnd()) return false;
    t->reserved = true;
    t->size = blocks;
    Track next;
    next.number = t->number + 1;
    next.session = t->session;
    next.dataMode = 0x0F;
    tracks.push_back(next);
    PlaceOpenTrack();
    return true;
}

int64_t Medium::LastRecorded() const {
    if (IsRandomWritable()) return highestWritten;
    int64_t last = -1;
    for (const auto& t : tracks) {
        if (t.closed)
            last = std::max(last, t.End() - 1);
        else if (t.written > 0)
            last = std::max(last, t.Nwa() - 1);
    }
    return last;
}

}  // namespace emurec

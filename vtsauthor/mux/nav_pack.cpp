// Navigation packs: the placeholder, the VOBU records and the pass that fills PCI and DSI.
#include "platform/base/byteorder.h"
#include "vtsauthor/mux/nav_pack.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace vts::mux {
namespace {

uint8_t Bcd(uint32_t v) { return static_cast<uint8_t>(((v / 10) % 10) << 4 | (v % 10)); }

// Offsets inside the navigation pack.
constexpr int kPciData = 45;
constexpr int kPciSize = 979;
constexpr int kDsiData = 1031;
constexpr int kDsiWritten = 979;

}  // namespace

void StoreVobu(const VobuRecord& r, uint8_t out[kVobuRecordSize]) {
    std::memset(out, 0, kVobuRecordSize);
    plat::PutLe32(out, r.sector);
    plat::PutLe32(out + 4, r.scr);
    plat::PutLe32(out + 8, r.packs);
    for (int i = 0; i < 3; ++i) plat::PutLe32(out + 12 + 4 * i, r.ref[i]);
    plat::PutLe32(out + 24, r.start);
    plat::PutLe32(out + 28, r.end);
    plat::PutLe32(out + 32, r.sequenceEnd);
    plat::PutLe16(out + 36, r.vobId);
    out[38] = r.cellId;
    std::memcpy(out + 40, r.elapsed, 4);
    plat::PutLe16(out + 44, r.firstAudio);
    plat::PutLe32(out + 48, r.highlightStart);
    plat::PutLe32(out + 52, r.highlightEnd);
    plat::PutLe32(out + 56, r.video);
    plat::PutLe32(out + 60, r.subpictureStart);
}

VobuRecord LoadVobu(const uint8_t in[kVobuRecordSize]) {
    VobuRecord r;
    r.sector = plat::GetLe32(in);
    r.scr = plat::GetLe32(in + 4);
    r.packs = plat::GetLe32(in + 8);
    for (int i = 0; i < 3; ++i) r.ref[i] = plat::GetLe32(in + 12 + 4 * i);
    r.start = plat::GetLe32(in + 24);
    r.end = plat::GetLe32(in + 28);
    r.sequenceEnd = plat::GetLe32(in + 32);
    r.vobId = static_cast<uint16_t>(plat::GetLe16(in + 36));
    r.cellId = in[38];
    std::memcpy(r.elapsed, in + 40, 4);
    r.firstAudio = static_cast<uint16_t>(plat::GetLe16(in + 44));
    r.highlightStart = plat::GetLe32(in + 48);
    r.highlightEnd = plat::GetLe32(in + 52);
    r.video = plat::GetLe32(in + 56);
    r.subpictureStart = plat::GetLe32(in + 60);
    return r;
}

uint32_t MinimumVobuDuration(int frameRateCode) {
    static const uint32_t kTable[9] = {0, 37538, 37500, 36000, 36036, 36000, 36000, 36036, 36000};
    return frameRateCode >= 1 && frameRateCode <= 8 ? kTable[frameRateCode] : 0;
}

void CellElapsedTime(uint32_t pictures, int frameRateCode, bool pulldown, uint8_t out[4]) {
    std::memset(out, 0, 4);
    if (pictures == 0) return;
    uint32_t c = pictures;
    uint32_t perHour, perMinute, perSecond;
    uint8_t rateBits;
    if (frameRateCode == 4) {
        if (pulldown) c = static_cast<uint32_t>(static_cast<uint64_t>(c) * 30 / 24);
        perHour = 108000, perMinute = 1800, perSecond = 30, rateBits = 0xC0;
    } else if (frameRateCode == 3) {
        perHour = 90000, perMinute = 1500, perSecond = 25, rateBits = 0x40;
    } else {
        return;
    }
    const uint32_t n = c - 1;
    out[0] = Bcd(n / perHour);
    out[1] = Bcd((n / perMinute) % 60);
    out[2] = Bcd((n / perSecond) % 60);
    out[3] = static_cast<uint8_t>(rateBits | (Bcd(n % perSecond) & 0x3F));
}

void PutPackHeader(uint8_t* p, double scr) {
    const uint64_t ticks = static_cast<uint64_t>(std::floor(scr < 0 ? 0 : scr));
    const uint64_t base = (ticks / 300) & 0x1FFFFFFFFull;
    const uint32_t ext = static_cast<uint32_t>(ticks % 300);
    p[0] = 0x00, p[1] = 0x00, p[2] = 0x01, p[3] = 0xBA;
    p[4] = static_cast<uint8_t>(0x44 | ((base >> 27) & 0x38) | ((base >> 28) & 0x03));
    p[5] = static_cast<uint8_t>(base >> 20);
    p[6] = static_cast<uint8_t>(((base >> 12) & 0xF8) | 0x04 | ((base >> 13) & 0x03));
    p[7] = static_cast<uint8_t>(base >> 5);
    p[8] = static_cast<uint8_t>(((base << 3) & 0xF8) | 0x04 | ((ext >> 7) & 0x03));
    p[9] = static_cast<uint8_t>(((ext << 1) & 0xFE) | 0x01);
    p[10] = 0x01, p[11] = 0x89, p[12] = 0xC3;
    p[13] = 0xF8;
}

void BuildNavigationPack(uint8_t* pack, double scr, bool audio, bool video) {
    std::memset(pack, 0, kPackSize);
    PutPackHeader(pack, scr);
    static const uint8_t kSystemHeader[24] = {0x00, 0x00, 0x01, 0xBB, 0x00, 0x12, 0x80, 0xC4,
                                              0xE1, 0x00, 0xE0, 0x7F, 0xB9, 0xE0, 0xE8, 0xB8,
                                              0xC0, 0x20, 0xBD, 0xE0, 0x3A, 0xBF, 0xE0, 0x02};
    std::memcpy(pack + 14, kSystemHeader, sizeof kSystemHeader);
    pack[23] = audio ? 0x04 : 0x00;
    pack[24] = video ? 0xE1 : 0xE0;
    static const uint8_t kPci[7] = {0x00, 0x00, 0x01, 0xBF, 0x03, 0xD4, 0x00};
    static const uint8_t kDsi[7] = {0x00, 0x00, 0x01, 0xBF, 0x03, 0xFA, 0x01};
    std::memcpy(pack + 38, kPci, 7);
    std::memcpy(pack + 1024, kDsi, 7);
}

void BuildVobuSearchInfo(const std::vector<VobuRecord>& records, size_t index, uint8_t out[kVobuSearchInfoSize]) {
    static const uint32_t kIntervals[19] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 20, 60, 120, 240};
    const VobuRecord& cur = records[index];
    auto same = [&](const VobuRecord& r) { return r.vobId == cur.vobId && r.cellId == cur.cellId; };
    auto distance = [](uint32_t a, uint32_t b) { return (a > b ? a - b : b - a) & 0x3FFFFFFFu; };

    uint32_t forward[19], backward[19];
    uint32_t nextVideo = 0xBFFFFFFFu, nextVobu = 0x3FFFFFFFu, prevVobu = 0x3FFFFFFFu, prevVideo = 0xBFFFFFFFu;

    // Forward: the first VOBU reaching each interval, in the same VOB and cell.
    size_t end = index + 1;
    while (end < records.size() && same(records[end])) ++end;
    if (index + 1 < end) {
        const VobuRecord& n = records[index + 1];
        nextVobu = distance(n.sector, cur.sector) | (n.video ? 0x80000000u : 0);
    }
    for (size_t j = index + 1; j < end; ++j)
        if (records[j].video) {
            nextVideo = distance(records[j].sector, cur.sector) | 0x80000000u;
            break;
        }
    for (int i = 0; i < 19; ++i) {
        const uint64_t target = static_cast<uint64_t>(cur.start) + kIntervals[i] * 45000ull;
        uint32_t entry = 0x3FFFFFFFu;
        int videoPassed = 0;
        bool found = false;
        for (size_t j = index + 1; j < end; ++j) {
            if (records[j].start >= target) {
                entry = distance(records[j].sector, cur.sector) | (records[j].video ? 0x80000000u : 0);
                found = true;
                break;
            }
            if (records[j].video) ++videoPassed;
        }
        if (kIntervals[i] >= 20 && videoPassed > 0) entry |= 0x40000000u;
        (void)found;
        forward[i] = entry;
    }

    // Backward: the same towards earlier VOBUs of the cell.
    size_t begin = index;
    while (begin > 0 && same(records[begin - 1])) --begin;
    if (index > begin) {
        const VobuRecord& p = records[index - 1];
        prevVobu = distance(cur.sector, p.sector) | (p.video ? 0x80000000u : 0);
    }
    for (size_t j = index; j > begin; --j)
        if (records[j - 1].video) {
            prevVideo = distance(cur.sector, records[j - 1].sector) | 0x80000000u;
            break;
        }
    for (int i = 0; i < 19; ++i) {
        const int64_t target = static_cast<int64_t>(cur.start) - kIntervals[i] * 45000ll;
        uint32_t entry = 0x3FFFFFFFu;
        int passed = 0;
        for (size_t j = index; j > begin; --j) {
            const VobuRecord& r = records[j - 1];
            if (static_cast<int64_t>(r.start) <= target) {
                entry = distance(cur.sector, r.sector) | (r.video ? 0x80000000u : 0);
                break;
            }
            const bool cellFirst = std::memcmp(r.elapsed, "\0\0\0", 3) == 0 && (r.elapsed[3] & 0x3F) == 0;
            if (r.video || cellFirst) ++passed;
        }
        if (kIntervals[i] >= 20 && passed > 0) entry |= 0x40000000u;
        backward[i] = entry;
    }

    uint8_t* p = out;
    plat::PutBe32(p, nextVideo);
    p += 4;
    for (int i = 18; i >= 0; --i, p += 4) plat::PutBe32(p, forward[i]);
    plat::PutBe32(p, nextVobu);
    plat::PutBe32(p + 4, prevVobu);
    p += 8;
    for (int i = 0; i < 19; ++i, p += 4) plat::PutBe32(p, backward[i]);
    plat::PutBe32(p, prevVideo);
}

namespace {

// The output parts of the run, opened for update one at a time as the packs move on.
class PartWriter {
public:
    ~PartWriter() { Close(); }
    bool Init() {
        uint64_t start = 0;
        for (const auto& part : State().parts) {
            const int64_t size = FileSize(part);
            if (size < 0) return Fail(MUX_ERR_FILE_OPEN);
            m_starts.push_back(start);
            start += static_cast<uint64_t>(size);
        }
        m_starts.push_back(start);
        return true;
    }
    // Writes `size` bytes at byte `offset` of the VOB.
    bool WriteAt(uint64_t offset, const uint8_t* data, size_t size) {
        size_t part = m_part;
        while (part + 1 < m_starts.size() && offset + size > m_starts[part + 1]) ++part;
        if (part + 1 >= m_starts.size() || offset < m_starts[part]) return Fail(MUX_ERR_SEEK);
        if (part != m_part || m_fd < 0) {
            Close();
            m_fd = ::open(NativePath(State().parts[part]).c_str(), O_WRONLY | O_CLOEXEC);
            if (m_fd < 0) return Fail(MUX_ERR_FILE_OPEN);
            m_part = part;
        }
        const off_t at = static_cast<off_t>(offset - m_starts[part]);
        if (::pwrite(m_fd, data, size, at) != static_cast<ssize_t>(size)) return Fail(MUX_ERR_WRITE);
        return true;
    }
    void Close() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    std::vector<uint64_t> m_starts;
    size_t m_part = 0;
    int m_fd = -1;
};

void PutColours(uint8_t* out, const uint8_t* pairs) {
    // pairs: four (palette index, contrast) pairs; written emphasis 2, emphasis 1, pattern, background.
    out[0] = static_cast<uint8_t>((pairs[6] & 0xF) << 4 | (pairs[4] & 0xF));
    out[1] = static_cast<uint8_t>((pairs[2] & 0xF) << 4 | (pairs[0] & 0xF));
    out[2] = static_cast<uint8_t>((pairs[7] & 0xF) << 4 | (pairs[5] & 0xF));
    out[3] = static_cast<uint8_t>((pairs[3] & 0xF) << 4 | (pairs[1] & 0xF));
}

void PutHighlight(uint8_t* hli, const uint8_t* rec) {
    hli[14] = 0x10;  // btn_md: one button group
    hli[15] = 0x00;
    hli[16] = rec[0];  // btn_ofn
    hli[17] = rec[2];  // btn_ns
    hli[18] = rec[3];  // nsl_btn_ns
    hli[19] = 0;
    hli[20] = rec[4];  // fosl_btnn
    hli[21] = rec[5];  // foac_btnn
    for (int set = 0; set < 3; ++set) {
        const uint8_t* colours = rec + 6 + set * 16;
        PutColours(hli + 22 + set * 8, colours);
        PutColours(hli + 22 + set * 8 + 4, colours + 8);
    }
    for (int b = 0; b < 36; ++b) {
        const uint8_t* in = rec + 56 + b * 28;
        uint8_t* out = hli + 46 + b * 18;
        const uint32_t sx = plat::GetLe16(in + 2) & 0x3FF, sy = plat::GetLe16(in + 4) & 0x3FF;
        const uint32_t ex = plat::GetLe16(in + 6) & 0x3FF, ey = plat::GetLe16(in + 8) & 0x3FF;
        out[0] = static_cast<uint8_t>((in[0] & 3) << 6 | sx >> 4);
        out[1] = static_cast<uint8_t>((sx & 0xF) << 4 | ex >> 8);
        out[2] = static_cast<uint8_t>(ex);
        out[3] = static_cast<uint8_t>((in[1] & 3) << 6 | sy >> 4);
        out[4] = static_cast<uint8_t>((sy & 0xF) << 4 | ey >> 8);
        out[5] = static_cast<uint8_t>(ey);
        for (int i = 0; i < 4; ++i) out[6 + i] = static_cast<uint8_t>(plat::GetLe16(in + 10 + 2 * i) & 0x3F);
        plat::PutBe32(out + 10, plat::GetLe32(in + 20));
        plat::PutBe32(out + 14, plat::GetLe32(in + 24));
    }
}

int TableError(const char* text, const std::wstring& path, int code) {
    std::printf(text, NativePath(path).c_str());
    std::printf("\n");
    return Fail(code);
}

}  // namespace

int FillNavigationPacks(MuxRun& run, const HighlightSource* highlight, int flags) {
    CMediaReader table;
    if (!table.Open(run.vobuTablePath.c_str()))
        return TableError("Unable to read DVD temporary file %s.", run.vobuTablePath, MUX_ERR_READ);
    const int64_t bytes = table.Size();
    if (bytes < kVobuRecordSize || bytes % kVobuRecordSize != 0)
        return TableError("Unable to read DVD temporary file %s.", run.vobuTablePath, MUX_ERR_READ);
    std::vector<VobuRecord> records(static_cast<size_t>(bytes / kVobuRecordSize));
    for (auto& r : records) {
        uint8_t raw[kVobuRecordSize];
        if (table.Read(raw, kVobuRecordSize) != kVobuRecordSize)
            return TableError("Unable to read DVD temporary file %s.", run.vobuTablePath, MUX_ERR_READ);
        r = LoadVobu(raw);
    }
    table.Close();

    PartWriter parts;
    if (!parts.Init()) return 0;
    const bool withHighlight = (flags & 4) != 0 && highlight != nullptr;
    const uint32_t vobStart = records.front().start, vobEnd = records.back().end;
    uint32_t hlStart = 0, hlEnd = 0;
    int highlighted = 0, set = 0;
    for (size_t k = 0; k < records.size(); ++k) {
        if (!ReportPercent(static_cast<int>(k * 5 / records.size()) + 95)) return 0;
        const VobuRecord& r = records[k];
        uint8_t pci[kPciSize] = {};
        plat::PutBe32(pci, r.sector);
        plat::PutBe32(pci + 12, r.start);
        plat::PutBe32(pci + 16, r.end);
        plat::PutBe32(pci + 20, r.sequenceEnd);
        std::memcpy(pci + 24, r.elapsed, 4);
        if (withHighlight) {
            uint8_t* hli = pci + 96;
            if (r.subpictureStart) {
                ++highlighted;
                set = highlighted == 1 ? 0 : (highlighted == highlight->summary.units ? 2 : 1);
            }
            hli[1] = r.subpictureStart ? 1 : 2;
            if (r.highlightStart) hlStart = r.highlightStart;
            if (r.highlightEnd) hlEnd = r.highlightEnd;
            plat::PutBe32(hli + 2, hlStart);
            plat::PutBe32(hli + 6, hlEnd);
            plat::PutBe32(hli + 10, hlEnd);
            PutHighlight(hli, highlight->records[set].data());
        }

        uint8_t dsi[kDsiWritten] = {};
        plat::PutBe32(dsi, r.scr);
        plat::PutBe32(dsi + 4, r.sector);
        plat::PutBe32(dsi + 8, r.packs);
        for (int i = 0; i < 3; ++i) plat::PutBe32(dsi + 12 + 4 * i, r.ref[i]);
        plat::PutBe16(dsi + 24, r.vobId);
        dsi[26] = 0;  // reserved: readers reject anything else
        dsi[27] = r.cellId;
        std::memcpy(dsi + 28, r.elapsed, 4);
        plat::PutBe32(dsi + 32 + 12, vobStart);  // vob_v_s_ptm
        plat::PutBe32(dsi + 32 + 16, vobEnd);    // vob_v_e_ptm
        BuildVobuSearchInfo(records, k, dsi + 234);
        plat::PutBe16(dsi + 402, r.firstAudio);
        plat::PutBe32(dsi + 418, r.subpictureStart ? 0x7FFFFFFFu : 0);

        const uint64_t at = static_cast<uint64_t>(r.sector) * kPackSize;
        if (!parts.WriteAt(at + kPciData, pci, kPciSize) || !parts.WriteAt(at + kDsiData, dsi, kDsiWritten))
            return 0;
    }
    return 1;
}

}  // namespace vts::mux

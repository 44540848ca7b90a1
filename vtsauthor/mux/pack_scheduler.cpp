// Pack scheduling: walks the SCR forward one pack time per slot and decides in every slot
// which pack goes out, keeping each decoder buffer within its size, starting every VOBU with
// a navigation pack and every VOBU's video with an I picture.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <vector>

#include "vtsauthor/mux/nav_pack.h"
#include "vtsauthor/mux/stream_tables.h"

namespace vts::mux {
namespace {

constexpr double kVideoWindow = 8100000.0;   // 0.3 s
constexpr double kAudioWindow = 2700000.0;    // 0.1 s
constexpr double kSkipMargin = 13500000.0;    // 0.5 s
constexpr int kVideoBuffer = 237568, kAudioBuffer = 4096, kSubpictureBuffer = 53248;
constexpr uint8_t kSequenceEnd[4] = {0x00, 0x00, 0x01, 0xB7};
// A run whose next access unit lies this far beyond the clock has a broken table.
constexpr double kLongestWait = 27000000.0 * 3600.0;

uint32_t To90k(double ticks) { return ticks <= 0 ? 0 : static_cast<uint32_t>(static_cast<uint64_t>(std::floor((ticks + 0.5) / 300.0))); }

void PutTimeStamp(uint8_t* p, int prefix, double ticks) {
    const uint64_t t = static_cast<uint64_t>(std::floor((std::max(ticks, 0.0) + 0.5) / 300.0)) & 0x1FFFFFFFFull;
    p[0] = static_cast<uint8_t>(prefix << 4 | ((t >> 29) & 0x0E) | 1);
    p[1] = static_cast<uint8_t>(t >> 22);
    p[2] = static_cast<uint8_t>(((t >> 14) & 0xFE) | 1);
    p[3] = static_cast<uint8_t>(t >> 7);
    p[4] = static_cast<uint8_t>(((t << 1) & 0xFE) | 1);
}

// Decoder buffer model: bytes in the buffer with the time the decoder takes them out.
struct Buffer {
    std::deque<std::pair<uint32_t, double>> entries;
    uint64_t used = 0;
    uint64_t size = 0;
    void Drain(double scr) {
        while (!entries.empty() && entries.front().second <= scr) {
            used -= entries.front().first;
            entries.pop_front();
        }
    }
    void Add(uint32_t bytes, double time) {
        if (bytes == 0) return;
        if (!entries.empty() && entries.back().second == time)
            entries.back().first += bytes;
        else
            entries.emplace_back(bytes, time);
        used += bytes;
    }
    uint64_t Free() const { return used >= size ? 0 : size - used; }
};

// What a PES packet inside a pack carries besides its payload.
struct PesHeader {
    uint8_t streamId = 0;
    bool pts = false, dts = false;
    double ptsTicks = 0, dtsTicks = 0;
    bool pstd = false;
    int pstdScale = 0, pstdSize = 0;
    uint8_t sub[7] = {};
    int subLength = 0;
};

// Assembles a 2,048-byte pack: pack header, PES header, sub-stream header, payload, and
// stuffing or a padding packet for what is left.
void AssemblePack(uint8_t* pack, double scr, const PesHeader& h, const uint8_t* payload, int length) {
    PutPackHeader(pack, scr);
    const int stamps = h.pts ? (h.dts ? 10 : 5) : 0;
    const int extension = h.pstd ? 3 : 0;
    int room = kPackSize - 23 - stamps - extension - h.subLength - length;
    const int stuffing = room <= 7 ? room : 0;
    const int padding = room <= 7 ? 0 : room;
    const int headerData = stamps + extension + stuffing;
    const int pesLength = 3 + headerData + h.subLength + length;
    uint8_t* p = pack + 14;
    p[0] = 0x00, p[1] = 0x00, p[2] = 0x01, p[3] = h.streamId;
    p[4] = static_cast<uint8_t>(pesLength >> 8);
    p[5] = static_cast<uint8_t>(pesLength);
    p[6] = 0x80;
    p[7] = static_cast<uint8_t>((h.pts ? (h.dts ? 0xC0 : 0x80) : 0x00) | (h.pstd ? 0x01 : 0x00));
    p[8] = static_cast<uint8_t>(headerData);
    p += 9;
    if (h.pts) {
        PutTimeStamp(p, h.dts ? 3 : 2, h.ptsTicks);
        p += 5;
        if (h.dts) {
            PutTimeStamp(p, 1, h.dtsTicks);
            p += 5;
        }
    }
    if (h.pstd) {
        p[0] = 0x1E;
        p[1] = static_cast<uint8_t>(0x40 | (h.pstdScale ? 0x20 : 0) | ((h.pstdSize >> 8) & 0x1F));
        p[2] = static_cast<uint8_t>(h.pstdSize);
        p += 3;
    }
    std::memset(p, 0xFF, stuffing);
    p += stuffing;
    std::memcpy(p, h.sub, h.subLength);
    p += h.subLength;
    std::memcpy(p, payload, length);
    p += length;
    if (padding > 0) {
        p[0] = 0x00, p[1] = 0x00, p[2] = 0x01, p[3] = 0xBE;
        p[4] = static_cast<uint8_t>((padding - 6) >> 8);
        p[5] = static_cast<uint8_t>(padding - 6);
        std::memset(p + 6, 0xFF, padding - 6);
    }
}

class Scheduler {
public:
    explicit Scheduler(MuxRun& run) : m_run(run), m_state(State()) {}
    int Run();

private:
    bool LoadTables();
    void ReadPicture();
    bool NewVobuDue() const;
    bool WriteNavigationPack();
    bool CloseVobu();
    bool WriteVideoPack();
    bool WriteAudioPack();
    bool WriteSubpicturePack();
    bool Put(const uint8_t* pack, bool navigation);
    bool ReadPayload(CMediaReader& from, uint8_t* to, size_t size);
    int Finish();

    double AudioTime(size_t i) const { return m_audio[i].pts + m_audioShift; }
    double SubpictureStart(size_t i) const { return m_units[i].start + m_subpictureShift; }

    MuxRun& m_run;
    MuxState& m_state;
    std::vector<PictureRecord> m_pictures;
    std::vector<AudioRecord> m_audio;
    std::vector<SubpictureRecord> m_units;

    // Video: the current picture (read from the table, maybe partly sent).
    size_t m_nextPicture = 0;
    bool m_havePicture = false;
    PictureRecord m_picture;
    uint32_t m_pictureSize = 0, m_pictureSent = 0, m_headInsert = 0;
    bool m_sequenceEndLast = false;
    size_t m_audioIndex = 0, m_unitIndex = 0;
    uint32_t m_audioSent = 0, m_unitSent = 0;
    double m_videoShift = 0, m_audioShift = 0, m_subpictureShift = 0;

    double m_scr = 0;
    double m_skip = 0;
    uint32_t m_packNumber = 0;
    Buffer m_videoBuffer, m_audioBuffer, m_subpictureBuffer;
    bool m_firstVideo = true, m_firstAudio = true, m_firstSubpicture = true, m_audioHeadStart = true;

    VobuRecord m_vobu;
    bool m_vobuOpen = false, m_nonISent = false, m_sequenceEndSent = false;
    bool m_navigationDue = true, m_cellChange = false, m_partChange = false;
    uint32_t m_cellPictures = 0;
    int m_cellId = 1;
    uint32_t m_minimumVobu = 0;
    uint64_t m_consumed = 0, m_records = 0;
    uint64_t m_pcmFrames = 0;
};

bool Scheduler::LoadTables() {
    auto load = [](CMediaReader& reader, int count, int size, auto decode, auto& out) {
        out.clear();
        if (!reader.IsOpen()) return true;
        std::vector<uint8_t> raw(size);
        for (int i = 0; i < count; ++i) {
            if (reader.Read(raw.data(), size) != static_cast<size_t>(size)) return Fail(MUX_ERR_READ) != 0;
            out.push_back(decode(raw.data()));
        }
        return true;
    };
    return load(m_run.pictures, m_run.pictureCount, kPictureRecordSize, LoadPicture, m_pictures) &&
           load(m_run.audioFrames, m_run.audioCount, kAudioRecordSize, LoadAudio, m_audio) &&
           load(m_run.subpictureUnits, m_run.subpictureCount, kSubpictureRecordSize, LoadSubpicture, m_units);
}

// Takes the next picture record: times shifted, cell and part marks noted.
void Scheduler::ReadPicture() {
    if (m_nextPicture >= m_pictures.size()) {
        m_havePicture = false;
        return;
    }
    const bool first = m_nextPicture == 0;
    m_picture = m_pictures[m_nextPicture++];
    m_picture.dts += m_videoShift;
    m_picture.pts += m_videoShift;
    m_picture.end += m_videoShift;
    m_havePicture = true;
    m_pictureSent = 0;
    m_headInsert = 0;
    ++m_consumed;
    ++m_cellPictures;
    // An I picture without a sequence header of its own gets the stream's opening headers in
    // front, so that every VOBU can be decoded from its start.
    const VideoSummary& vs = m_state.videoSummary;
    if (m_picture.type == 1 && !(m_picture.flags & kPictureSequenceHeader) && m_picture.size > 0 &&
        vs.headCount > 0 && vs.headCount < 256)
        m_headInsert = static_cast<uint32_t>(vs.headCount);
    m_pictureSize = m_picture.size + m_headInsert;
    if (m_picture.cellStart && !first) m_cellChange = true;
    if (m_picture.type == 1 && m_run.output.PartBytes() >= kPartLimit) m_partChange = true;
}

bool Scheduler::NewVobuDue() const {
    if (!m_havePicture || m_pictureSent != 0 || m_picture.type != 1 || !m_nonISent) return false;
    const int64_t length = static_cast<int64_t>(m_vobu.end) - static_cast<int64_t>(m_vobu.start);
    if (length < static_cast<int64_t>(m_minimumVobu) && !m_sequenceEndSent) return false;
    if (m_sequenceEndSent) return true;
    // A cell that begins a little later gets its own VOBU start instead.
    const double nextPts = m_picture.pts - m_videoShift;
    for (size_t j = m_nextPicture; j < m_pictures.size(); ++j) {
        const PictureRecord& later = m_pictures[j];
        if ((later.dts - nextPts) / 300.0 >= m_minimumVobu) break;
        if (later.type == 1 && later.cellStart && (later.pts - nextPts) / 300.0 < m_minimumVobu) return false;
    }
    return true;
}

bool Scheduler::ReadPayload(CMediaReader& from, uint8_t* to, size_t size) {
    return from.Read(to, size) == size ? true : Fail(MUX_ERR_READ) != 0;
}

bool Scheduler::Put(const uint8_t* pack, bool navigation) {
    if (!m_run.output.WritePack(pack)) return false;
    ++m_packNumber;
    if (!navigation) ++m_vobu.packs;
    return true;
}

bool Scheduler::CloseVobu() {
    if (!m_vobuOpen) return true;
    // A VOBU ends when its last picture ends: a short last VOBU is not stretched, which would
    // make the cell and the title last longer than the stream. A VOB of one lone picture (a
    // still menu) keeps the minimum duration, by which the video manager knows it for a still.
    if (m_pictures.size() <= 1 && m_vobu.end < m_vobu.start + m_minimumVobu) m_vobu.end = m_vobu.start + m_minimumVobu;
    uint8_t raw[kVobuRecordSize];
    StoreVobu(m_vobu, raw);
    if (!m_run.vobuTable.Write(raw, kVobuRecordSize)) return Fail(MUX_ERR_WRITE);
    m_vobuOpen = false;
    return true;
}

bool Scheduler::WriteNavigationPack() {
    uint8_t pack[kPackSize];
    BuildNavigationPack(pack, m_scr, (m_run.flags & 2) != 0, (m_run.flags & 1) != 0);
    m_navigationDue = false;
    const bool first = m_packNumber == 0;
    if (!first && !CloseVobu()) return false;
    if (m_cellChange && !first) {
        ++m_cellId;
        m_cellPictures = 1;
    }
    m_cellChange = false;

    m_vobu = VobuRecord();
    m_vobu.sector = m_packNumber;
    m_vobu.scr = static_cast<uint32_t>(static_cast<uint64_t>(std::floor(m_scr)) / 300);
    m_vobu.vobId = static_cast<uint16_t>(m_state.vobId);
    m_vobu.cellId = static_cast<uint8_t>(m_cellId);
    if (m_havePicture) {
        double shown = m_picture.pts;
        if (m_nextPicture < m_pictures.size() && m_pictures[m_nextPicture].type == 3)
            shown = m_pictures[m_nextPicture].pts + m_videoShift;
        m_vobu.start = To90k(shown);
    }
    m_vobu.end = m_vobu.start;
    const VideoSummary& vs = m_state.videoSummary;
    CellElapsedTime(m_cellPictures, vs.frameRateCode, vs.pulldown != 0, m_vobu.elapsed);
    m_vobuOpen = true;
    m_nonISent = false;
    m_sequenceEndSent = false;
    return Put(pack, true);
}

bool Scheduler::WriteVideoPack() {
    // A repeated still carries no payload: it only moves the pictures on.
    if (m_picture.size == 0 && m_pictureSent == 0) {
        if (m_picture.type != 1) m_nonISent = true;
        m_vobu.end = std::max(m_vobu.end, To90k(m_picture.end));
        ReadPicture();
        return true;
    }
    PesHeader h;
    h.streamId = 0xE0;
    const bool begins = m_pictureSent == 0;
    if (begins && m_picture.type == 1) {
        h.pts = h.dts = true;
        h.ptsTicks = m_picture.pts;
        h.dtsTicks = m_picture.dts;
        if (m_state.variableBitRate) m_skip = std::max(0.0, m_picture.dts - m_scr - kSkipMargin);
    }
    if (m_firstVideo) {
        h.pstd = true, h.pstdScale = 1, h.pstdSize = 232;
    }
    const int capacity = kPackSize - 23 - (h.pts ? 10 : 0) - (h.pstd ? 3 : 0);
    uint8_t payload[kPackSize];
    int filled = 0;
    while (filled < capacity && m_havePicture) {
        if (m_picture.size == 0) break;  // a repeated still waits for its own slot
        if (m_pictureSent == 0) {
            if (m_picture.type != 1) m_nonISent = true;
            m_vobu.end = std::max(m_vobu.end, To90k(m_picture.end));
            if (m_picture.flags & kPictureSequenceEnd) {
                m_vobu.sequenceEnd = To90k(m_picture.end);
                m_sequenceEndSent = true;
            }
        }
        const uint32_t n = std::min<uint32_t>(capacity - filled, m_pictureSize - m_pictureSent);
        uint32_t fromHead = 0;
        if (m_pictureSent < m_headInsert) {
            fromHead = std::min(n, m_headInsert - m_pictureSent);
            std::memcpy(payload + filled, m_state.videoSummary.head + m_pictureSent, fromHead);
        }
        if (n > fromHead && !ReadPayload(m_run.videoStream, payload + filled + fromHead, n - fromHead)) return false;
        m_videoBuffer.Add(n, m_picture.dts);
        filled += static_cast<int>(n);
        m_pictureSent += n;
        if (m_pictureSent < m_pictureSize) break;

        // The picture ends in this pack.
        const uint32_t relative = m_packNumber - m_vobu.sector;
        if (m_picture.type == 1 && m_vobu.ref[0] == 0) {
            m_vobu.ref[0] = relative;
        } else if ((m_picture.type == 1 || m_picture.type == 2) && m_vobu.ref[0] != 0) {
            if (m_vobu.ref[1] == 0)
                m_vobu.ref[1] = relative;
            else if (m_vobu.ref[2] == 0)
                m_vobu.ref[2] = relative;
        }
        m_sequenceEndLast = (m_picture.flags & kPictureSequenceEnd) != 0;
        ReadPicture();
        // An I picture that opens a VOBU or a new part begins in a pack of its own.
        if (m_havePicture && m_picture.type == 1 && (m_partChange || NewVobuDue())) break;
    }
    if (!m_havePicture && !m_sequenceEndLast && capacity - filled > 4) {
        std::memcpy(payload + filled, kSequenceEnd, 4);
        filled += 4;
        m_videoBuffer.Add(4, m_scr);
        m_vobu.sequenceEnd = m_vobu.end;
        m_sequenceEndLast = true;
    }
    m_vobu.video = 1;
    m_firstVideo = false;
    uint8_t pack[kPackSize];
    AssemblePack(pack, m_scr, h, payload, filled);
    return Put(pack, false);
}

bool Scheduler::WriteAudioPack() {
    const int format = m_state.audioSummary.format;
    PesHeader h;
    int limit;
    if (format == 4) {
        h.streamId = 0xBD, h.subLength = 4, limit = 2016;
    } else if (format == 5) {
        h.streamId = 0xBD, h.subLength = 7, limit = 2008;
    } else {
        h.streamId = 0xC0, limit = 2020;
    }
    if (m_firstAudio) {
        h.pstd = true;
        h.pstdScale = format >= 4 ? 1 : 0;
        h.pstdSize = format >= 4 ? 58 : 32;
        limit -= 3;
    }
    // Linear PCM packs hold whole sample pairs (4 bytes).
    if (format == 5) limit &= ~3;
    uint8_t payload[kPackSize];
    int filled = 0, starts = 0, firstStart = -1;
    size_t firstFrame = m_audioIndex;
    bool marksFirst = false;
    while (filled < limit && m_audioIndex < m_audio.size()) {
        const AudioRecord& frame = m_audio[m_audioIndex];
        const double time = AudioTime(m_audioIndex);
        if (m_audioSent == 0) {
            if (m_vobu.firstAudio == 0 && m_vobuOpen && To90k(time) >= m_vobu.start) {
                if (format < 4 && filled > 0) break;  // the next pack starts with this frame
                marksFirst = true;
            }
            if (firstStart < 0) {
                firstStart = filled;
                firstFrame = m_audioIndex;
                h.pts = true;
                h.ptsTicks = time;
            }
            ++starts;
        }
        const uint32_t n = std::min<uint32_t>(limit - filled, frame.size - m_audioSent);
        if (n > 0 && !ReadPayload(m_run.audioStream, payload + filled, n)) return false;
        m_audioBuffer.Add(n, time);
        filled += static_cast<int>(n);
        m_audioSent += n;
        if (m_audioSent >= frame.size) {
            m_audioSent = 0;
            ++m_audioIndex;
            ++m_consumed;
        }
    }
    if (marksFirst) m_vobu.firstAudio = static_cast<uint16_t>(m_packNumber - m_vobu.sector);
    if (format == 4) {
        h.sub[0] = 0x80;
        h.sub[1] = static_cast<uint8_t>(starts);
        const int pointer = firstStart < 0 ? 0 : firstStart + 1;
        h.sub[2] = static_cast<uint8_t>(pointer >> 8), h.sub[3] = static_cast<uint8_t>(pointer);
    } else if (format == 5) {
        h.sub[0] = 0xA0;
        h.sub[1] = static_cast<uint8_t>(starts);
        const int pointer = firstStart < 0 ? 0 : firstStart + 4;
        h.sub[2] = static_cast<uint8_t>(pointer >> 8), h.sub[3] = static_cast<uint8_t>(pointer);
        const size_t before = firstStart < 0 ? m_audioIndex : firstFrame;
        h.sub[4] = static_cast<uint8_t>(before % 20 == 0 && firstStart < 0 ? 31 : before % 20);
        h.sub[5] = 0x01;
        h.sub[6] = 0x80;
    }
    m_firstAudio = false;
    uint8_t pack[kPackSize];
    AssemblePack(pack, m_scr, h, payload, filled);
    return Put(pack, false);
}

bool Scheduler::WriteSubpicturePack() {
    const SubpictureRecord& unit = m_units[m_unitIndex];
    const double start = SubpictureStart(m_unitIndex);
    PesHeader h;
    h.streamId = 0xBD;
    h.sub[0] = 0x20;
    h.subLength = 1;
    if (m_unitSent == 0) {
        h.pts = true;
        h.ptsTicks = start;
        if (To90k(start) == m_vobu.start) m_vobu.subpictureStart = 1;
        m_vobu.highlightStart = To90k(start);
        m_vobu.highlightEnd = unit.end > 0 ? To90k(unit.end + m_subpictureShift) : kNoHighlightEnd;
    }
    if (m_firstSubpicture) h.pstd = true, h.pstdScale = 1, h.pstdSize = 58;
    const int capacity = kPackSize - 24 - (h.pts ? 5 : 0) - (h.pstd ? 3 : 0);
    const uint32_t n = std::min<uint32_t>(capacity, unit.size - m_unitSent);
    uint8_t payload[kPackSize];
    if (n > 0 && !ReadPayload(m_run.subpictureStream, payload, n)) return false;
    m_subpictureBuffer.Add(n, start);
    m_unitSent += n;
    if (m_unitSent >= unit.size) {
        m_unitSent = 0;
        ++m_unitIndex;
        ++m_consumed;
    }
    m_firstSubpicture = false;
    uint8_t pack[kPackSize];
    AssemblePack(pack, m_scr, h, payload, static_cast<int>(n));
    return Put(pack, false);
}

int Scheduler::Finish() {
    if (!CloseVobu()) return 0;
    if (!m_run.vobuTable.Flush()) return Fail(MUX_ERR_WRITE);
    m_run.vobuTable.Close();
    if (!m_run.output.Finish()) return 0;
    return FillNavigationPacks(m_run, m_run.highlight, m_run.flags);
}

int Scheduler::Run() {
    if (!LoadTables()) return 0;
    const VideoSummary& vs = m_state.videoSummary;
    m_minimumVobu = MinimumVobuDuration(vs.frameRateCode);
    m_records = m_pictures.size() + m_audio.size() + m_units.size();
    m_cellId = m_state.cellId;
    const double videoDelay = m_state.videoDelay * 27000.0;
    m_videoShift = m_pictures.empty() ? 0 : std::max(0.0, videoDelay - m_pictures.front().dts);
    m_audioShift = m_state.audioDelay * 27000.0;
    m_subpictureShift = m_state.subpictureDelay * 27000.0;
    m_videoBuffer.size = kVideoBuffer;
    m_audioBuffer.size = kAudioBuffer;
    m_subpictureBuffer.size = kSubpictureBuffer;
    ReadPicture();
    const int audioPayload = m_state.audioSummary.format == 4 ? 2021 : m_state.audioSummary.format == 5 ? 2018 : 2025;

    uint64_t slot = 0;
    double idleSince = 0;
    for (;; ++slot) {
        const bool audioLeft = m_audioIndex < m_audio.size();
        const bool unitsLeft = m_unitIndex < m_units.size();
        if (!m_havePicture && !audioLeft && !unitsLeft) return Finish();
        if (m_partChange) {
            if (!m_run.output.NextPart()) return 0;
            m_partChange = false;
            m_navigationDue = true;  // every part opens with a VOBU
        }
        if (m_records && !ReportPercent(static_cast<int>(m_consumed * 60 / m_records) + 35)) return 0;
        if (slot > 0) {
            m_scr += kPackTicks;
            if (m_state.variableBitRate && m_skip > 0) {
                const double whole = std::floor(m_skip / kPackTicks) - 1;
                m_skip = whole > 0 ? whole * kPackTicks : 0;
                double jump = m_skip;
                while (jump > 0 && audioLeft && AudioTime(m_audioIndex) - kAudioWindow < m_scr + jump) jump -= kPackTicks;
                while (jump > 0 && unitsLeft && SubpictureStart(m_unitIndex) - kAudioWindow < m_scr + jump) jump -= kPackTicks;
                if (jump > 0) {
                    m_scr += jump;
                    m_skip -= jump;
                }
            }
        }
        m_videoBuffer.Drain(m_scr);
        m_audioBuffer.Drain(m_scr);
        m_subpictureBuffer.Drain(m_scr);

        const bool videoReady = m_havePicture && m_videoBuffer.Free() >= 2025 && m_picture.dts - m_scr < kVideoWindow;
        bool audioReady = false;
        if (audioLeft && m_audioBuffer.Free() >= static_cast<uint64_t>(audioPayload)) {
            if (AudioTime(m_audioIndex) - m_scr < kAudioWindow) {
                audioReady = true;
            } else if (m_audioHeadStart && m_scr > kAudioWindow) {
                audioReady = true;
                m_audioHeadStart = false;
            }
        }
        const bool unitReady = unitsLeft && m_subpictureBuffer.Free() >= 2024 && SubpictureStart(m_unitIndex) - m_scr < kAudioWindow;

        bool ok = true, wrote = true;
        if (m_navigationDue)
            ok = WriteNavigationPack();
        else if (unitReady)
            ok = WriteSubpicturePack();
        else if (audioReady)
            ok = WriteAudioPack();
        else if (videoReady)
            ok = NewVobuDue() ? WriteNavigationPack() : WriteVideoPack();
        else
            wrote = false;
        if (!ok) return 0;
        if (wrote) {
            idleSince = m_scr;
        } else if (m_scr - idleSince > kLongestWait) {
            return Fail(MUX_ERR_OTHER);  // nothing can ever go out: the tables are inconsistent
        }
    }
}

}  // namespace

int SchedulePacks(MuxRun& run) {
    Scheduler scheduler(run);
    return scheduler.Run();
}

}  // namespace vts::mux

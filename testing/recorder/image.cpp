// Saving the block store as .iso or .bin + .cue, and loading a medium from an image.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <map>

#include "testing/recorder/internal.h"

namespace emurec {

namespace {
bool Err(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}
std::string Msf(int64_t blocks) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", (int)(blocks / 4500), (int)(blocks / 75 % 60),
                  (int)(blocks % 75));
    return buf;
}
bool WriteAll(int fd, const uint8_t* p, size_t n, off_t at) {
    while (n) {
        const ssize_t w = pwrite(fd, p, n, at);
        if (w <= 0) return false;
        p += w;
        n -= (size_t)w;
        at += w;
    }
    return true;
}
}  // namespace

bool Drive::SaveIso(const std::string& path, std::string* error) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return SaveIsoUnlocked(path, error);
}

bool Drive::SaveBinCue(const std::string& binPath, const std::string& cuePath, std::string* error) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return SaveBinCueUnlocked(binPath, cuePath, error);
}

bool Drive::SaveIsoUnlocked(const std::string& path, std::string* error) const {
    const Medium& m = medium_;
    if (!m.Present()) return Err(error, "no medium");
    const int64_t end = m.LastRecorded() + 1;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return Err(error, "cannot create " + path);
    bool ok = ftruncate(fd, (off_t)std::max<int64_t>(end, 0) * 2048) == 0;
    uint8_t buf[2048];
    for (auto it = m.store.Blocks().lower_bound(0); ok && it != m.store.Blocks().end() && it->first < end; ++it) {
        const Block& b = it->second;
        if (b.main.empty() || b.kind == SectorKind::Audio || b.kind == SectorKind::SubOnly) continue;
        if (b.kind == SectorKind::Data2048) std::memcpy(buf, b.main.data(), 2048);
        else if (b.kind == SectorKind::Mode2) std::memcpy(buf, b.main.data() + 8, 2048);
        else std::memcpy(buf, b.main.data() + (b.main[15] == 2 ? 24 : 16), 2048);
        ok = WriteAll(fd, buf, 2048, (off_t)it->first * 2048);
    }
    if (::close(fd) != 0) ok = false;
    return ok ? true : Err(error, "cannot write " + path);
}

namespace {
// Texts of one CD-Text pack type (80h titles, 81h performers) of the first language block,
// by track number (0 the disc), from the medium's 18-byte packs.
std::map<int, std::string> CdTextEntries(const std::vector<uint8_t>& packs, uint8_t type) {
    std::map<int, std::string> out;
    std::string text;
    int track = -1;
    for (size_t i = 0; i + 18 <= packs.size(); i += 18) {
        const uint8_t* p = &packs[i];
        if (p[0] != type || ((p[3] >> 4) & 7) != 0 || (p[3] & 0x80)) continue;
        if (track < 0) track = p[1];
        for (int k = 4; k < 16; ++k) {
            if (p[k] != 0) {
                text += (char)p[k];
                continue;
            }
            if (!text.empty() || track >= 0) out[track] = text;
            text.clear();
            ++track;
        }
    }
    return out;
}

std::string CueText(const char* key, const std::map<int, std::string>& entries, int track, const char* indent) {
    auto it = entries.find(track);
    if (it == entries.end() || it->second.empty()) return "";
    return std::string(indent) + key + " \"" + it->second + "\"\n";
}
}  // namespace

bool Drive::SaveBinCueUnlocked(const std::string& binPath, const std::string& cuePath,
                               std::string* error) const {
    const Medium& m = medium_;
    if (!m.Present() || !m.IsCd()) return Err(error, "no CD in the drive");
    std::vector<const Track*> tracks;
    for (const auto& t : m.tracks)
        if (t.closed || t.written > 0) tracks.push_back(&t);
    if (tracks.empty()) return Err(error, "nothing recorded");
    FILE* bin = std::fopen(binPath.c_str(), "wb");
    if (!bin) return Err(error, "cannot create " + binPath);
    std::string name = binPath;
    const size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    std::string cue;
    if (m.mcn.size() == 13) cue += "CATALOG " + m.mcn + "\n";
    const auto titles = CdTextEntries(m.cdText, 0x80), performers = CdTextEntries(m.cdText, 0x81);
    cue += CueText("TITLE", titles, 0, "") + CueText("PERFORMER", performers, 0, "");
    cue += "FILE \"" + name + "\" BINARY\n";
    int64_t pos = 0;  // sectors in the file so far
    uint8_t raw[2352];
    bool ok = true;
    int session = 0;
    for (size_t i = 0; i < tracks.size() && ok; ++i) {
        const Track* t = tracks[i];
        if (t->session != session) {
            session = t->session;
            if (m.sessions.size() > 1) {
                char line[32];
                std::snprintf(line, sizeof line, "REM SESSION %02d\n", session);
                cue += line;
            }
        }
        const int64_t first = i == 0 ? t->start : t->start - t->pregap;
        const int64_t end = t->closed ? t->End() : t->Nwa();
        const char* type = TrackIsAudio(t) ? "AUDIO" : t->dataMode == 2 ? "MODE2/2352" : "MODE1/2352";
        char line[64];
        std::snprintf(line, sizeof line, "  TRACK %02d %s\n", t->number, type);
        cue += line;
        cue += CueText("TITLE", titles, t->number, "    ") + CueText("PERFORMER", performers, t->number, "    ");
        if (t->isrc.size() == 12) cue += "    ISRC " + t->isrc + "\n";
        if (first < t->start) cue += "    INDEX 00 " + Msf(pos) + "\n";
        cue += "    INDEX 01 " + Msf(pos + (t->start - first)) + "\n";
        for (int64_t a = first; a < end && ok; ++a) {
            BuildRawSector(m.store.Get(a), t, a, raw);
            ok = std::fwrite(raw, 1, 2352, bin) == 2352;
        }
        pos += end - first;
    }
    if (std::fclose(bin) != 0) ok = false;
    if (!ok) return Err(error, "cannot write " + binPath);
    FILE* f = std::fopen(cuePath.c_str(), "wb");
    if (!f) return Err(error, "cannot create " + cuePath);
    ok = std::fwrite(cue.data(), 1, cue.size(), f) == cue.size();
    if (std::fclose(f) != 0) ok = false;
    return ok ? true : Err(error, "cannot write " + cuePath);
}

bool Drive::LoadImage(MediumKind kind, const std::string& isoPath, std::string* error) {
    if (kind == MediumKind::None) return Err(error, "no medium kind");
    FILE* f = std::fopen(isoPath.c_str(), "rb");
    if (!f) return Err(error, "cannot open " + isoPath);
    Medium fresh;
    fresh.Reset(kind);
    uint8_t buf[2048];
    int64_t blocks = 0;
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) {
        if (got < sizeof buf) std::memset(buf + got, 0, sizeof buf - got);
        fresh.store.Put(blocks, SectorKind::Data2048, buf, 2048);
        if (!fresh.store.Get(blocks)->main.size()) fresh.store.EraseRange(blocks, blocks + 1);
        ++blocks;
    }
    const bool readError = std::ferror(f);
    std::fclose(f);
    if (readError) return Err(error, "cannot read " + isoPath);
    if (blocks == 0) return Err(error, "empty image " + isoPath);
    if (blocks > fresh.capacity) fresh.capacity = blocks;
    fresh.MakeClosedData(blocks);
    std::lock_guard<std::mutex> lock(mutex_);
    static_cast<MediumState&>(medium_) = fresh;
    medium_.store = std::move(fresh.store);
    cue_.reset();
    daoNext_.reset();
    testWriteSnapshot_.reset();
    trayOpen_ = false;
    unitAttention_ = profile_.unitAttentionOnLoad;
    return true;
}

namespace {

// CD-Text packs of one type (80h titles, 81h performers) for texts by track (0 the disc):
// the texts one after another, each ended by a zero, in 12-byte pieces.
void AddTextPacks(std::vector<uint8_t>& packs, uint8_t type, const std::map<int, std::string>& texts, int last,
                  uint8_t& sequence) {
    if (texts.empty()) return;
    std::string all;
    std::vector<std::pair<int, int>> owner;
    for (int t = 0; t <= last; ++t) {
        auto it = texts.find(t);
        const std::string text = it == texts.end() ? "" : it->second;
        for (size_t k = 0; k <= text.size(); ++k) {
            all += k < text.size() ? text[k] : '\0';
            owner.emplace_back(t, (int)k);
        }
    }
    while (all.size() % 12) {
        all += '\0';
        owner.emplace_back(last + 1, 0);
    }
    for (size_t at = 0; at < all.size(); at += 12) {
        uint8_t p[18] = {type, (uint8_t)owner[at].first, sequence++, (uint8_t)std::min(owner[at].second, 15)};
        std::memcpy(p + 4, all.data() + at, 12);
        const uint16_t crc = CrcCcitt(p, 16);
        p[16] = (uint8_t)(crc >> 8);
        p[17] = (uint8_t)crc;
        packs.insert(packs.end(), p, p + 18);
    }
}

bool ParseMsf(const std::string& text, int64_t& frames) {
    int m, s, f;
    char tail;
    if (std::sscanf(text.c_str(), "%d:%d:%d%c", &m, &s, &f, &tail) != 3 || m < 0 || s < 0 || s > 59 || f < 0 || f > 74)
        return false;
    frames = (int64_t)m * 4500 + s * 75 + f;
    return true;
}

// The words of a cue line; a quoted word keeps its blanks.
std::vector<std::string> CueWords(const std::string& line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace((unsigned char)line[i])) ++i;
        if (i >= line.size()) break;
        std::string w;
        if (line[i] == '"') {
            const size_t end = line.find('"', i + 1);
            w = line.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
            i = end == std::string::npos ? line.size() : end + 1;
        } else {
            while (i < line.size() && !std::isspace((unsigned char)line[i])) w += line[i++];
        }
        out.push_back(w);
    }
    return out;
}

}  // namespace

bool Drive::LoadBinCue(MediumKind kind, const std::string& cuePath, std::string* error) {
    if (Traits(kind).family != Family::Cd) return Err(error, "a .cue image needs a CD medium");
    FILE* cf = std::fopen(cuePath.c_str(), "rb");
    if (!cf) return Err(error, "cannot open " + cuePath);
    std::string text;
    char buf[4096];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, cf)) > 0 && text.size() < (1u << 20)) text.append(buf, got);
    std::fclose(cf);

    struct CueTrack {
        int number = 0, session = 1;
        bool audio = true;
        uint8_t mode = 0;
        int64_t index0 = -1, index1 = -1;  // file frames
        std::string isrc;
    };
    std::vector<CueTrack> list;
    std::string binName, mcn;
    std::map<int, std::string> titles, performers;
    int session = 1;
    size_t lineNo = 0, pos = 0;
    while (pos < text.size()) {
        const size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? text.size() : end + 1;
        ++lineNo;
        const std::vector<std::string> w = CueWords(line);
        if (w.empty()) continue;
        auto bad = [&](const std::string& why) {
            return Err(error, cuePath + ":" + std::to_string(lineNo) + ": " + why);
        };
        const std::string& key = w[0];
        const int track = list.empty() ? 0 : list.back().number;
        if (key == "FILE") {
            if (!binName.empty() || w.size() < 3 || w[2] != "BINARY") return bad("one BINARY file only");
            binName = w[1];
        } else if (key == "CATALOG" && w.size() == 2 && w[1].size() == 13) {
            mcn = w[1];
        } else if (key == "TITLE" && w.size() == 2) {
            titles[track] = w[1].substr(0, 160);
        } else if (key == "PERFORMER" && w.size() == 2) {
            performers[track] = w[1].substr(0, 160);
        } else if (key == "REM") {
            if (w.size() == 3 && w[1] == "SESSION") {
                session = std::atoi(w[2].c_str());
                if (session < 1 || session > 99 || (!list.empty() && session < list.back().session))
                    return bad("bad session");
            }
        } else if (key == "TRACK" && w.size() == 3) {
            CueTrack t;
            t.number = std::atoi(w[1].c_str());
            t.session = session;
            if (t.number != (int)list.size() + 1 || t.number > 99) return bad("tracks must run on from 1");
            if (w[2] == "AUDIO") t.audio = true;
            else if (w[2] == "MODE1/2352") t.audio = false, t.mode = 1;
            else if (w[2] == "MODE2/2352") t.audio = false, t.mode = 2;
            else return bad("unsupported track type " + w[2]);
            list.push_back(t);
        } else if (key == "ISRC" && w.size() == 2 && !list.empty() && w[1].size() == 12) {
            list.back().isrc = w[1];
        } else if (key == "INDEX" && w.size() == 3 && !list.empty()) {
            int64_t frames = 0;
            if (!ParseMsf(w[2], frames)) return bad("bad time " + w[2]);
            if (w[1] == "00" || w[1] == "0") list.back().index0 = frames;
            else if (w[1] == "01" || w[1] == "1") list.back().index1 = frames;
        } else if (key == "PREGAP" || key == "POSTGAP") {
            return bad(key + " is not supported");
        }
    }
    if (list.empty() || binName.empty()) return Err(error, cuePath + ": no tracks");
    for (const auto& t : list)
        if (t.index1 < 0 || (t.index0 >= 0 && t.index0 > t.index1)) return Err(error, cuePath + ": bad indexes");
    std::string binPath = binName;
    if (!binName.empty() && binName[0] != '/') {
        const size_t slash = cuePath.find_last_of('/');
        if (slash != std::string::npos) binPath = cuePath.substr(0, slash + 1) + binName;
    }
    FILE* bf = std::fopen(binPath.c_str(), "rb");
    if (!bf) return Err(error, "cannot open " + binPath);
    std::fseek(bf, 0, SEEK_END);
    const long size = std::ftell(bf);
    if (size <= 0 || size % 2352) {
        std::fclose(bf);
        return Err(error, binPath + " is not whole 2352-byte sectors");
    }
    const int64_t frames = size / 2352;

    Medium fresh;
    fresh.Reset(kind);
    fresh.tracks.clear();
    fresh.sessions.clear();
    fresh.mcn = mcn;
    // Block address of file frame f: shifted by the first track's start and, from the
    // second session on, by the lead-out and lead-in before it.
    int64_t shift = -list[0].index1;
    bool ok = true;
    std::vector<uint8_t> sector(2352);
    for (size_t i = 0; i < list.size() && ok; ++i) {
        const CueTrack& c = list[i];
        const int64_t first = c.index0 >= 0 ? c.index0 : c.index1;
        if (i > 0 && c.session != list[i - 1].session) {
            const int64_t leadOut = first + shift;
            fresh.sessions.push_back(Session{true, leadOut});
            shift += (fresh.sessions.size() == 1 ? kCdFirstLeadOut : kCdNextLeadOut) + kCdLeadIn;
        }
        const int64_t next = i + 1 < list.size() ? (list[i + 1].index0 >= 0 ? list[i + 1].index0 : list[i + 1].index1)
                                                 : frames;
        if (c.index1 >= next || next > frames) ok = false;
        if (!ok) break;
        Track t;
        t.number = c.number;
        t.session = c.session;
        t.start = c.index1 + shift;
        t.pregap = c.index0 >= 0 ? c.index1 - c.index0 : (i == 0 || c.session != list[i - 1].session ? kCdPregap : 0);
        t.size = next - c.index1;
        t.written = t.size;
        t.closed = true;
        t.control = c.audio ? 0 : 4;
        t.dataMode = c.audio ? 1 : c.mode;
        t.isrc = c.isrc;
        fresh.tracks.push_back(t);
        if (!c.audio && c.mode == 2) fresh.discType = 0x20;
        for (int64_t f = first; f < next && ok; ++f) {
            ok = std::fseek(bf, (long)(f * 2352), SEEK_SET) == 0 && std::fread(sector.data(), 1, 2352, bf) == 2352;
            if (ok) fresh.store.Put(f + shift, c.audio ? SectorKind::Audio : SectorKind::RawData, sector.data(), 2352);
        }
    }
    std::fclose(bf);
    if (!ok) return Err(error, "cannot read " + binPath + " as the cue sheet describes it");
    fresh.sessions.push_back(Session{true, fresh.tracks.back().End()});
    uint8_t sequence = 0;
    const int last = list.back().number;
    AddTextPacks(fresh.cdText, 0x80, titles, last, sequence);
    AddTextPacks(fresh.cdText, 0x81, performers, last, sequence);
    fresh.complete = true;
    fresh.capacity = std::max<int64_t>(fresh.capacity, fresh.tracks.back().End() + kCdNextLeadOut);
    std::lock_guard<std::mutex> lock(mutex_);
    static_cast<MediumState&>(medium_) = fresh;
    medium_.store = std::move(fresh.store);
    cue_.reset();
    daoNext_.reset();
    testWriteSnapshot_.reset();
    blockLength_ = 2048;
    density_ = 0;
    playing_ = false;
    trayOpen_ = false;
    mediumPresent_ = true;
    unitAttention_ = profile_.unitAttentionOnLoad;
    return true;
}

}  // namespace emurec

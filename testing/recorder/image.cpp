// Saving the block store as .iso or .bin + .cue, and loading a medium from an image.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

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

}  // namespace emurec

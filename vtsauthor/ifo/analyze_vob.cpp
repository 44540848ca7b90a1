#include "vtsauthor/ifo/analyze_vob.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/base/byteorder.h"
#include "vtsauthor/media/media_file.h"

namespace {

constexpr long kPack = 2048;

class CPackFile {
public:
    explicit CPackFile(const std::wstring& path) {
        std::string native = vts::NativeMediaPath(path.c_str());
        if (!native.empty()) m_file = std::fopen(native.c_str(), "rb");
    }
    ~CPackFile() {
        if (m_file) std::fclose(m_file);
    }
    bool IsOpen() const { return m_file != nullptr; }
    bool Seek(long long position) { return fseeko(m_file, position, SEEK_SET) == 0; }
    bool Read(void* buffer, size_t size) { return std::fread(buffer, 1, size, m_file) == size; }
    bool Skip(long n) { return std::fseek(m_file, n, SEEK_CUR) == 0; }
    int Byte() {
        BYTE b;
        return Read(&b, 1) ? b : -1;
    }
    bool U32(uint32_t* v) {
        BYTE b[4];
        if (!Read(b, 4)) return false;
        *v = plat::GetBe32(b);
        return true;
    }
    // Positions at pack `a`: true and the start code at byte 14 when the pack starts with a
    // pack header; false when the file is done.
    bool PackStart(long long a, uint32_t* startCode) {
        uint32_t code;
        if (!Seek(a * kPack) || !U32(&code) || code != 0x000001BA) return false;
        return Skip(10) && U32(startCode);
    }
    bool ReadAt(long long position, BYTE* out, size_t n) { return Seek(position) && Read(out, n); }

private:
    FILE* m_file = nullptr;
};

}  // namespace

int CCellParam::GetVobu(int index, int32_t* start, int32_t* end, int32_t* startPtm, int32_t* endPtm) const {
    if (index < 0 || index >= GetVobuCount()) return 0;
    const auto& v = vobus[index];
    if (start) *start = v.startSector;
    if (end) *end = v.endSector;
    if (startPtm) *startPtm = v.startPtm;
    if (endPtm) *endPtm = v.endPtm;
    return 1;
}

void CAnalyzeVOB::Reset() {
    m_files.clear();
    m_packCounts.clear();
    m_cells.clear();
    m_version = m_width = m_height = m_aspect = m_frameRate = -1;
    m_audioCoding = m_quantization = m_sampleRate = m_channels = -1;
    m_startPtm = m_endPtm = -1;
    m_cancelled = false;
}

int CAnalyzeVOB::AddFile(LPCWSTR path) {
    if (!path || GetFileCount() >= kMaxFiles) return 0;
    CPackFile f(path);
    if (!f.IsOpen()) return 0;
    uint32_t code;
    if (!f.U32(&code) || code != 0x000001BA) return 0;
    std::string native = vts::NativeMediaPath(path);
    FILE* probe = std::fopen(native.c_str(), "rb");
    if (!probe) return 0;
    fseeko(probe, 0, SEEK_END);
    const long long size = ftello(probe);
    std::fclose(probe);
    if (size <= 0) return 0;
    m_files.push_back(path);
    m_packCounts.push_back(static_cast<int32_t>(size / kPack));
    return 1;
}

const wchar_t* CAnalyzeVOB::GetFileName(int index) const {
    return index >= 0 && index < GetFileCount() ? m_files[index].c_str() : nullptr;
}

int CAnalyzeVOB::GetPackCount(int index) const {
    return index >= 0 && index < GetFileCount() ? m_packCounts[index] : -1;
}

int CAnalyzeVOB::GetTotalPackCount() const {
    int total = 0;
    for (int32_t n : m_packCounts) total += n;
    return total;
}

CCellParam* CAnalyzeVOB::FindCell(WORD vobId, WORD cellId) const {
    for (const auto& c : m_cells)
        if (c->vobId == vobId && c->cellId == cellId) return c.get();
    return nullptr;
}

CCellParam* CAnalyzeVOB::GetCell(int index) const {
    return index >= 0 && index < GetCellCount() ? m_cells[index].get() : nullptr;
}

CCellParam* CAnalyzeVOB::AddCell(WORD vobId, WORD cellId) {
    std::unique_ptr<CCellParam> cell(new (std::nothrow) CCellParam(vobId, cellId));
    if (!cell) return nullptr;
    try {
        m_cells.push_back(std::move(cell));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return m_cells.back().get();
}

int CAnalyzeVOB::Scan(AnalyzeProgressProc progress, void* user) {
    const long long total = GetTotalPackCount();
    long long earlier = 0;
    int reported = -1;
    CCellParam* current = nullptr;
    for (int i = 0; i < GetFileCount(); ++i) {
        CPackFile f(m_files[i]);
        if (!f.IsOpen()) return 0;
        const long long packs = m_packCounts[i];
        // Packs from this one to the end of the VOB set: a VOBU may not reach beyond them.
        long long remaining = total - earlier;
        for (long long a = 0; a < packs; ++a) {
            uint32_t code;
            if (!f.PackStart(a, &code)) break;
            if (code == 0x000001BB) {
                BYTE nav[1059 - 57];
                if (!f.ReadAt(a * kPack + 57, nav, sizeof nav)) return 0;  // a cut-off pack
                const uint32_t startPtm = plat::GetBe32(nav), endPtm = plat::GetBe32(nav + 4);
                const uint32_t lbn = plat::GetBe32(nav + (1035 - 57)), endAddress = plat::GetBe32(nav + (1039 - 57));
                const WORD vobId = static_cast<WORD>(nav[1055 - 57] << 8 | nav[1056 - 57]);
                const WORD cellId = nav[1058 - 57];
                // A VOBU whose last pack lies beyond the files: the VOB was cut short.
                if (static_cast<long long>(endAddress) >= remaining - a) return 0;
                if (!current || current->vobId != vobId || current->cellId != cellId) {
                    current = AddCell(vobId, cellId);
                    if (!current) return 0;
                }
                current->AddVobu({static_cast<int32_t>(lbn), static_cast<int32_t>(lbn + endAddress),
                                  static_cast<int32_t>(startPtm), static_cast<int32_t>(endPtm)});
                a += endAddress;
            }
            if (progress && total > 0) {
                const long long passed = std::min(a + 1, packs) + earlier;
                const int percent = static_cast<int>(passed * 100 / total);
                if (percent > reported) {
                    reported = percent;
                    if (!progress(percent, user)) {
                        m_cancelled = true;
                        return 0;
                    }
                }
            }
        }
        earlier += packs;
    }
    if (progress && !progress(100, user)) {
        m_cancelled = true;
        return 0;
    }
    return 1;
}

int CAnalyzeVOB::ProbeVideo() {
    for (const auto& path : m_files) {
        CPackFile f(path);
        if (!f.IsOpen()) continue;
        for (long long a = 0;; ++a) {
            uint32_t code;
            if (!f.PackStart(a, &code)) break;
            if (code != 0x000001E0) continue;
            BYTE data[2030];
            if (!f.Read(data, sizeof data)) break;
            for (int p = 0; p <= 2025; ++p) {
                if (plat::GetBe32(data + p) != 0x000001B3) continue;
                // A start code whose four header bytes run past the pack is no sequence
                // header this pack holds: the search goes on.
                if (p + 8 > static_cast<int>(sizeof data)) continue;
                const BYTE* h = data + p + 4;
                m_width = h[0] << 4 | h[1] >> 4;
                m_height = (h[1] & 0x0F) << 8 | h[2];
                const int aspect = h[3] >> 4, rate = h[3] & 0x0F;
                int version = 1;
                for (int q = p + 8; q <= 2025; ++q)
                    if (plat::GetBe32(data + q) == 0x000001B5) {
                        version = 2;
                        break;
                    }
                m_version = version;
                m_aspect = aspect == 2 || aspect == 8 || aspect == 12 ? 0 : aspect == 3 || aspect == 6 ? 1 : 2;
                m_frameRate = rate == 3 ? 1 : rate == 4 ? 0 : -1;
                return 1;
            }
        }
    }
    return 0;
}

int CAnalyzeVOB::ProbeAudio() {
    if (m_files.empty()) return 0;
    {
        CPackFile f(m_files[0]);
        if (!f.IsOpen()) return 0;
        bool found = false;
        for (long long a = 0;; ++a) {
            uint32_t code;
            if (!f.PackStart(a, &code)) break;
            if (code != 0x000001BB) continue;
            found = true;
            int bound;
            if (!f.Skip(5) || (bound = f.Byte()) < 0) return 0;
            if ((bound >> 2) == 0) {
                m_audioCoding = 0;
                m_channels = 0;
                m_quantization = m_sampleRate = -1;
                return 1;
            }
            break;
        }
        if (!found) return 0;
    }
    for (const auto& path : m_files) {
        CPackFile f(path);
        if (!f.IsOpen()) continue;
        for (long long a = 0;; ++a) {
            uint32_t code;
            if (!f.PackStart(a, &code)) break;
            const bool mpeg = (code >= 0x1C0 && code <= 0x1C7) || (code >= 0x1D0 && code <= 0x1D7);
            if (mpeg) {
                m_audioCoding = 3;
                int length;
                uint32_t h;
                if (!f.Skip(4) || (length = f.Byte()) < 0 || length > 15) return 0;
                if (!f.Skip(length) || !f.U32(&h)) return 0;
                if ((h >> 20) != 0xFFF || ((h >> 19) & 1) != 1 || ((h >> 17) & 3) != 2) return 0;
                const int bitrate = (h >> 12) & 0xF, sampling = (h >> 10) & 3, mode = (h >> 6) & 3;
                m_quantization = 0;
                m_sampleRate = sampling == 1 ? 0 : 2;
                m_channels = mode == 3 ? 0 : 1;
                const int highest = m_channels == 1 ? 14 : 10;
                return bitrate >= 4 && bitrate <= highest ? 1 : 0;
            }
            if (code != 0x000001BD) continue;
            int length, s;
            if (!f.Skip(4) || (length = f.Byte()) < 0) continue;
            if (length > 15) continue;
            if (!f.Skip(length) || (s = f.Byte()) < 0) continue;
            if ((s & 0xF8) == 0xA0) {
                int m;
                if (!f.Skip(4) || (m = f.Byte()) < 0) return 0;
                m_audioCoding = 1;
                m_quantization = m >> 6;
                const int rate = (m >> 4) & 3;
                m_sampleRate = rate <= 1 ? rate : 2;
                m_channels = m & 7;
                return 1;
            }
            if (s >= 0x80 && s <= 0x87) {
                m_audioCoding = 2;
                BYTE p[2], sync[2];
                if (!f.Skip(1) || !f.Read(p, 2)) return 1;
                const int pointer = p[0] << 8 | p[1];
                if (pointer < 1 || !f.Skip(pointer - 1) || !f.Read(sync, 2)) return 1;
                if (sync[0] != 0x0B || sync[1] != 0x77) return 1;
                int rateByte;
                uint32_t u;
                if (!f.Skip(2) || (rateByte = f.Byte()) < 0 || !f.Skip(1) || !f.U32(&u)) return 1;
                m_quantization = 3;
                m_sampleRate = (rateByte >> 6) == 0 ? 0 : 2;
                const int mode = u >> 29;
                static const int kChannels[8] = {8, 0, 1, 2, 2, 3, 3, 4};
                int channels = kChannels[mode];
                if (mode != 0) {
                    int bit = 28;  // the bit after the coding mode
                    if ((mode & 1) && mode != 1) bit -= 2;
                    if (mode & 4) bit -= 2;
                    if (mode == 2) bit -= 2;
                    channels += (u >> bit) & 1;
                }
                m_channels = channels;
                return 1;
            }
            if ((s & 0xF8) == 0x88) {
                m_audioCoding = 4;
                return 1;
            }
            if ((s & 0xF8) == 0x90) {
                m_audioCoding = 5;
                return 1;
            }
        }
    }
    return 0;
}

int CAnalyzeVOB::ReadPresentationInterval() {
    for (const auto& path : m_files) {
        CPackFile f(path);
        if (!f.IsOpen()) continue;
        for (long long a = 0;; ++a) {
            uint32_t code;
            if (!f.PackStart(a, &code)) break;
            if (code != 0x000001BB) continue;
            BYTE t[8];
            if (!f.ReadAt(a * kPack + 1075, t, 8)) return 0;
            m_startPtm = static_cast<int>(plat::GetBe32(t));
            m_endPtm = static_cast<int>(plat::GetBe32(t + 4));
            return 1;
        }
    }
    return 0;
}

void CAnalyzeVOB::GetVideo(int* version, int* width, int* height, int* aspect, int* frameRate) const {
    if (version) *version = m_version;
    if (width) *width = m_width;
    if (height) *height = m_height;
    if (aspect) *aspect = m_aspect;
    if (frameRate) *frameRate = m_frameRate;
}

void CAnalyzeVOB::GetAudio(int* coding, int* quantization, int* sampleRate, int* channels) const {
    if (coding) *coding = m_audioCoding;
    if (quantization) *quantization = m_quantization;
    if (sampleRate) *sampleRate = m_sampleRate;
    if (channels) *channels = m_channels;
}

void CAnalyzeVOB::GetPresentationInterval(int* start, int* end) const {
    if (start) *start = m_startPtm;
    if (end) *end = m_endPtm;
}

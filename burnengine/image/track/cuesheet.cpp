#include "burnengine/image/track/cuesheet.h"

#include <cstring>
#include <new>
#include <string>

#include "burnengine/image/track/filetrack.h"
#include "burnengine/image/track/tracklist.h"
#include "platform/base/handles.h"
#include "platform/kernel/fileapi.h"

namespace {

constexpr int kLineSize = 520;  // 519 bytes and a zero

bool StartsWith(const char* line, const char* prefix) {
    return std::strncmp(line, prefix, std::strlen(prefix)) == 0;
}

bool EndsWith(const char* line, const char* suffix) {
    size_t n = std::strlen(line), m = std::strlen(suffix);
    return n >= m && std::strcmp(line + n - m, suffix) == 0;
}

// Two decimal digits at a column; -1 when they are not digits.
int Digits2(const char* line, int column) {
    size_t n = std::strlen(line);
    if (static_cast<size_t>(column) + 2 > n) return -1;
    char a = line[column], b = line[column + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
    return (a - '0') * 10 + (b - '0');
}

// mm:ss:ff at three columns, in frames; 0 when a field is missing.
int Frames(const char* line, int mm, int ss, int ff) {
    int m = Digits2(line, mm), s = Digits2(line, ss), f = Digits2(line, ff);
    if (m < 0 || s < 0 || f < 0) return 0;
    return m * 4500 + s * 75 + f;
}

int TrackType(const char* line) {
    // The longer names first, so "AUDIO" is not taken from the tail of another name.
    static const struct { const char* name; int type; } kTypes[] = {
        {"MODE1/2048", CUE_TRACK_MODE1_2048}, {"MODE1/2352", CUE_TRACK_MODE1_2352},
        {"MODE2/2336", CUE_TRACK_MODE2_2336}, {"MODE2/2352", CUE_TRACK_MODE2_2352},
        {"AUDIO", CUE_TRACK_AUDIO},
    };
    for (const auto& t : kTypes)
        if (EndsWith(line, t.name)) return t.type;
    return CUE_TRACK_UNKNOWN;
}

}  // namespace

CCueSheetParser::~CCueSheetParser() { Close(); }

void CCueSheetParser::Close() {
    delete[] m_text;
    m_text = nullptr;
    m_size = 0;
    m_count = 0;
    m_lines.clear();
    m_fileLines.clear();
}

// A line ends with a CR; LF bytes belong to no line and are skipped where they stand, so
// CR LF and bare CR ends are read alike and a sheet with bare LF ends has no lines. Text
// after the last CR is no line.
void CCueSheetParser::IndexLines() {
    m_lines.clear();
    DWORD at = 0;
    while (at < m_size) {
        DWORD end = at;
        while (end < m_size && m_text[end] != '\r') ++end;
        if (end >= m_size) break;  // no line end: ignored
        m_lines.emplace_back(at, end);
        at = end + 1;
    }
}

bool CCueSheetParser::GetLine(int n, char* line) const {
    line[0] = '\0';
    if (!m_text || n < 0 || static_cast<size_t>(n) >= m_lines.size()) return false;
    const auto [at, end] = m_lines[static_cast<size_t>(n)];
    int len = 0;
    for (DWORD i = at; i < end && len < kLineSize - 1; ++i)
        if (m_text[i] != '\n') line[len++] = m_text[i];
    line[len] = '\0';
    return true;
}

int CCueSheetParser::Open(LPCSTR path) {
    Close();
    if (!path || std::strlen(path) >= sizeof(m_path)) return 0;
    std::strcpy(m_path, path);
    HANDLE h = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;
    LARGE_INTEGER size = {};
    // Cue sheets are small; a file of a megabyte or more is refused as no cue sheet, where
    // reading any file whole would let its size decide the memory taken.
    if (!GetFileSizeEx(h, &size) || size.QuadPart <= 0 || size.QuadPart >= (1 << 20)) {
        CloseHandle(h);
        return 0;
    }
    m_size = static_cast<DWORD>(size.QuadPart);
    m_text = new (std::nothrow) char[m_size + 64]();
    DWORD got = 0;
    if (!m_text || !ReadFile(h, m_text, m_size, &got, nullptr) || got != m_size) {
        CloseHandle(h);
        Close();
        return 0;
    }
    CloseHandle(h);
    IndexLines();

    char line[kLineSize];
    int files = 0, tracks = 0;
    for (int n = 0; GetLine(n, line); ++n) {
        if (StartsWith(line, "FILE")) {
            ++files;
            m_fileLines.push_back(n);
        } else if (StartsWith(line, "TRACK")) {
            if (TrackType(line) != CUE_TRACK_UNKNOWN && Digits2(line, 6) == files) ++tracks;
        }
    }
    if (files == 0 || tracks != files) {
        Close();
        return 0;
    }
    m_count = files;
    return 1;
}

int CCueSheetParser::GetTrack(int n, CueTrackRecord* out) {
    if (!out) return 0;
    std::memset(out, 0, sizeof(*out));
    if (!m_text || n < 1 || n > m_count) return 1;
    char line[kLineSize];
    // Reading starts at the track's own FILE line.
    int files = n - 1;
    for (int i = m_fileLines[static_cast<size_t>(n - 1)]; GetLine(i, line); ++i) {
        if (StartsWith(line, "FILE")) {
            if (++files > n) break;
            if (files < n) continue;
            out->fileType = EndsWith(line, "BINARY") && std::strlen(line) > 6 ? CUE_FILE_BINARY
                          : EndsWith(line, "WAVE")                           ? CUE_FILE_WAVE
                                                                             : CUE_FILE_OTHER;
            const size_t len = std::strlen(line);
            size_t from = 5, to = 5;
            if (len > 5 && line[5] == '"') {
                from = 6;
                to = 6;
                while (to < len && line[to] != '"') ++to;
            } else {
                while (to < len && line[to] != ' ') ++to;
            }
            size_t count = to > from ? to - from : 0;
            if (count >= kCueNameSize) count = kCueNameSize - 1;
            std::memcpy(out->fileName, line + from, count);
            out->fileName[count] = '\0';
            continue;
        }
        if (files != n) continue;
        if (StartsWith(line, "TRACK")) {
            out->trackType = TrackType(line);
        } else if (StartsWith(line, "INDEX")) {
            if (Digits2(line, 6) == 1) out->index1 = Frames(line, 9, 12, 15);
        } else if (StartsWith(line, "PREGAP")) {
            out->preGap = Frames(line, 7, 10, 13);
        } else if (StartsWith(line, "POSTGAP")) {
            out->postGap = Frames(line, 8, 11, 14);
        }
    }
    return 1;
}

int CueRawTrackMode(int trackType) {
    switch (trackType) {
    case CUE_TRACK_AUDIO: return 4;
    case CUE_TRACK_MODE1_2048: return 0;
    case CUE_TRACK_MODE1_2352: return 1;
    case CUE_TRACK_MODE2_2336: return 2;
    default: return 3;
    }
}

int ComposeCueSheetList(CCueSheetParser& parser, LPCSTR cuePath, CTrackList* list) {
    if (!list) return TRACKLIST_ERR_RANGE;
    list->SetWriteMode(0);
    std::string folder = cuePath ? cuePath : "";
    size_t slash = folder.find_last_of("\\/");
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
    const int count = parser.GetTrackCount();
    CueTrackRecord r;
    for (int i = 1; i <= count; ++i) {
        parser.GetTrack(i, &r);
        std::string path = r.fileName;
        const bool absolute = !path.empty() && (path[0] == '\\' || path[0] == '/' ||
                                                (path.size() > 1 && path[1] == ':'));
        if (!absolute) path = folder + path;
        // A BINARY file becomes a raw-file track whose mode is the sheet's track type.
        const int kind = r.fileType == CUE_FILE_BINARY ? TRACK_KIND_RAW_MODE1 : TRACK_KIND_WAVE;
        int rc = list->AddTrack(0, kind, path.c_str());
        if (rc) return rc;
        if (kind == TRACK_KIND_RAW_MODE1) {
            if (auto* raw = dynamic_cast<CFileTrack*>(list->GetTrack(list->GetTrackCount())))
                raw->SetMode(CueRawTrackMode(r.trackType));
        }
    }
    for (int i = 1; i <= count; ++i) {
        parser.GetTrack(i, &r);
        list->SetPostGap(i, r.postGap);
        if (i == 1) continue;
        list->SetExtraPreGap(i, 0);
        if (r.index1 != 0) {
            list->SetPreGap(i, r.index1);
            list->SetPreGapInSource(i, 1);
        } else {
            list->SetPreGap(i, r.preGap);
        }
    }
    return 0;
}

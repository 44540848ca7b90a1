#include "vtsauthor/mux/mux_state.h"

#include <cmath>
#include <cstring>

#include <sys/stat.h>

#include "platform/base/byteorder.h"
#include "platform/kernel/fileapi.h"
#include "vtsauthor/authoring/manager.h"
#include "vtsauthor/media/media_file.h"

namespace vts::mux {

TimeRecord ToTimeRecord(double ticks) {
    TimeRecord t;
    if (ticks < 0) {
        t.negative = 1;
        ticks = -ticks;
    }
    // Base and extension come from the same whole tick count, so that a value a hair below a
    // multiple of 300 does not keep an extension of 299 beside an already rounded-up base.
    const uint64_t whole = static_cast<uint64_t>(std::floor(ticks + 0.5));
    const uint64_t base = (whole / 300) & 0x1FFFFFFFFull;
    t.high = static_cast<uint32_t>(base >> 32);
    t.low = static_cast<uint32_t>(base);
    t.extension = static_cast<uint32_t>(whole % 300);
    return t;
}

double FromTimeRecord(const TimeRecord& t) {
    const uint64_t base = (static_cast<uint64_t>(t.high & 1) << 32) | t.low;
    const double ticks = static_cast<double>(base) * 300.0 + t.extension;
    return t.negative ? -ticks : ticks;
}

void PutTimeRecord(uint8_t* p, const TimeRecord& t) {
    plat::PutLe32(p, t.high);
    plat::PutLe32(p + 4, t.low);
    plat::PutLe32(p + 8, t.extension);
    plat::PutLe32(p + 12, t.negative);
}

TimeRecord GetTimeRecord(const uint8_t* p) {
    TimeRecord t;
    t.high = plat::GetLe32(p);
    t.low = plat::GetLe32(p + 4);
    t.extension = plat::GetLe32(p + 8);
    t.negative = plat::GetLe32(p + 12);
    return t;
}

MuxState& State() {
    static MuxState state;
    return state;
}

void ResetState(int vobId, int cellId, MuxProgressProc progress, void* title) {
    MuxState& s = State();
    s.error = 0;
    s.progress = progress;
    s.title = title;
    s.lastPercent = -1;
    s.vobId = vobId;
    s.cellId = cellId;
    s.videoDelay = s.audioDelay = s.subpictureDelay = kDefaultDelayMs;
    s.variableBitRate = false;
    s.parts.clear();
    s.videoSize = s.audioSize = s.subpictureSize = 0;
    s.videoSummary = VideoSummary();
    s.audioSummary = AudioSummary();
    s.subpictureSummary = SubpictureSummary();
}

int Fail(int code) {
    if (State().error == 0) State().error = code;
    return 0;
}

bool ReportPercent(int percent) {
    MuxState& s = State();
    if (percent == s.lastPercent) return true;
    s.lastPercent = percent;
    if (!s.progress) return true;
    const int answer = s.progress(3, percent, s.title);
    if (answer == 0) return true;
    s.error = answer;
    return false;
}

std::wstring MakeTempFile(const wchar_t* prefix, bool authoringFolder) {
    std::wstring folder;
    if (authoringFolder) {
        // The folder an authoring run published outlives the run; when it is gone, the
        // system temporary folder serves.
        wchar_t name[MAX_PATH + 1];
        folder = PublishedTempFolder();
        if (!folder.empty() && GetTempFileNameW(folder.c_str(), prefix, 0, name) != 0) return name;
        folder.clear();
    }
    if (folder.empty()) {
        wchar_t buffer[MAX_PATH + 1];
        const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
        if (n == 0 || n > MAX_PATH) return {};
        folder.assign(buffer, n);
    }
    wchar_t name[MAX_PATH + 1];
    if (GetTempFileNameW(folder.c_str(), prefix, 0, name) == 0) return {};
    return name;
}

std::wstring TempFiles::Make(const wchar_t* prefix, bool authoringFolder) {
    std::wstring path = MakeTempFile(prefix, authoringFolder);
    if (!path.empty()) m_paths.push_back(path);
    return path;
}

void TempFiles::Clear() {
    for (const auto& p : m_paths) DeleteMediaFile(p.c_str());
    m_paths.clear();
}

namespace {
size_t FileNameStart(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? 0 : slash + 1;
}
}  // namespace

std::wstring FirstPartName(const std::wstring& output) {
    const size_t nameStart = FileNameStart(output);
    size_t dot = output.rfind(L'.');
    if (dot != std::wstring::npos && dot < nameStart) dot = std::wstring::npos;
    if (dot != std::wstring::npos && output.find(L"00", dot) != std::wstring::npos) return output;
    std::wstring name = output;
    if (dot == std::wstring::npos)
        name += L"00";
    else
        name.insert(dot, L"00");
    return name;
}

std::wstring NextPartName(const std::wstring& name, size_t counter) {
    if (counter + 1 >= name.size() || !iswdigit(name[counter]) || !iswdigit(name[counter + 1])) return {};
    std::wstring next = name;
    if (next[counter + 1] < L'9') {
        ++next[counter + 1];
    } else if (next[counter] < L'9') {
        next[counter + 1] = L'0';
        ++next[counter];
    } else {
        return {};
    }
    return next;
}

std::wstring BeginNextPart() {
    MuxState& s = State();
    if (static_cast<int>(s.parts.size()) >= kMaxOutputParts) {
        Fail(MUX_ERR_OTHER);
        return {};
    }
    std::wstring name;
    if (s.parts.empty()) {
        name = FirstPartName(s.output);
        s.partCounter = name.rfind(L"00");
    } else {
        name = NextPartName(s.parts.back(), s.partCounter);
    }
    if (name.empty() || name.size() > MAX_PATH) {
        Fail(MUX_ERR_OTHER);
        return {};
    }
    s.parts.push_back(name);
    return name;
}

std::string NativePath(const std::wstring& path) { return NativeMediaPath(path.c_str()); }

int64_t FileSize(const std::wstring& path) {
    struct stat st;
    if (path.empty() || ::stat(NativePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return st.st_size;
}

}  // namespace vts::mux

int MuxGetError() { return vts::mux::State().error; }
int MuxGetPartCount() { return static_cast<int>(vts::mux::State().parts.size()); }
std::wstring MuxGetPartPath(int index) {
    const auto& parts = vts::mux::State().parts;
    return index >= 0 && index < static_cast<int>(parts.size()) ? parts[index] : std::wstring();
}

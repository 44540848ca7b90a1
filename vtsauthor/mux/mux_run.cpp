#include "vtsauthor/mux/mux_run.h"

namespace vts::mux {
namespace {
constexpr size_t kOutputBuffer = 2 << 20;
}

bool COutputParts::Create() {
    const std::wstring name = BeginNextPart();
    if (name.empty()) return false;
    if (!m_file.Create(name.c_str(), kOutputBuffer)) return Fail(MUX_ERR_FILE_OPEN);
    m_partBytes = 0;
    return true;
}

bool COutputParts::Open() {
    m_packs = 0;
    return Create();
}

bool COutputParts::WritePack(const uint8_t* pack) {
    if (!m_file.IsOpen() || !m_file.Write(pack, kPackSize)) return Fail(MUX_ERR_WRITE);
    m_partBytes += kPackSize;
    ++m_packs;
    return true;
}

bool COutputParts::NextPart() {
    if (!Finish()) return false;
    return Create();
}

bool COutputParts::Finish() {
    if (!m_file.IsOpen()) return true;
    const bool ok = m_file.Flush();
    m_file.Close();
    return ok ? true : Fail(MUX_ERR_WRITE);
}

int MuxVob(MuxRun& run, TempFiles& temps) {
    MuxState& s = State();
    auto open = [](CMediaReader& reader, const std::wstring& path) {
        return path.empty() || reader.Open(path.c_str());
    };
    if (!open(run.pictures, run.pictureTable) || !open(run.audioFrames, run.audioTable) ||
        !open(run.subpictureUnits, run.subpictureTable))
        return Fail(MUX_ERR_TABLE_OPEN);
    if (!open(run.videoStream, s.video) || !open(run.audioStream, run.audioTable.empty() ? L"" : s.audio) ||
        !open(run.subpictureStream, run.subpictureTable.empty() ? L"" : s.subpicture))
        return Fail(MUX_ERR_TABLE_OPEN);
    run.vobuTablePath = temps.Make(L"dvn", true);
    if (run.vobuTablePath.empty()) return Fail(MUX_ERR_OTHER);
    if (!run.vobuTable.Create(run.vobuTablePath.c_str(), 64 * 1024)) return Fail(MUX_ERR_FILE_OPEN);
    if (!run.output.Open()) return 0;
    const int scheduled = SchedulePacks(run);
    const bool closed = run.output.Finish();
    run.vobuTable.Close();
    return scheduled && closed && s.error == 0;
}

}  // namespace vts::mux

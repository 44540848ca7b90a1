// The multiplexer's entry points: each resets the module state, builds the stream tables of
// its inputs and runs the multiplex. A failed step's own code is replaced by the entry's code
// for that step (13 video, 14 audio, 15 sub-pictures, 16 paths, 17 anything else).
#include <cstring>

#include "vtsauthor/mux/mux.h"
#include "vtsauthor/mux/mux_run.h"
#include "vtsauthor/mux/stream_tables.h"

using namespace vts::mux;

namespace {

int EntryFail(int code) {
    State().error = code;
    return 0;
}

// Input sizes: every named input must be a readable file.
bool TakeSizes(LPCWSTR video, LPCWSTR audio, LPCWSTR subpicture) {
    MuxState& s = State();
    const int64_t v = FileSize(video ? video : L"");
    const int64_t a = audio ? FileSize(audio) : 0;
    const int64_t p = subpicture ? FileSize(subpicture) : 0;
    if (v < 0 || a < 0 || p < 0) return false;
    s.videoSize = static_cast<uint64_t>(v);
    s.audioSize = static_cast<uint64_t>(a);
    s.subpictureSize = static_cast<uint64_t>(p);
    return true;
}

void Begin(LPCWSTR video, LPCWSTR audio, LPCWSTR subpicture, LPCWSTR output, int vobId, int cellId,
           MuxProgressProc progress, void* title) {
    ResetState(vobId, cellId, progress, title);
    MuxState& s = State();
    s.video = video ? video : L"";
    s.audio = audio ? audio : L"";
    s.subpicture = subpicture ? subpicture : L"";
    s.output = output ? output : L"";
}

// Video and, when given, audio tables; 0 with the entry's code set on failure.
int AnalyzeInputs(LPCWSTR video, LPCWSTR timing, TempFiles& temps, MuxRun& run,
                  VideoTableResult& picture) {
    run.pictureTable = temps.Make(L"tvi");
    if (run.pictureTable.empty() ||
        !AnalyzeVideo(video, timing ? timing : L"", run.pictureTable, &picture))
        return EntryFail(MUX_ERR_VIDEO);
    run.pictureCount = picture.pictures;
    run.flags = 1;
    return 1;
}

int AnalyzeAudioInput(LPCWSTR audio, LPCWSTR timing, double start, TempFiles& temps, MuxRun& run) {
    run.audioTable = temps.Make(L"tau");
    if (run.audioTable.empty()) return EntryFail(MUX_ERR_OTHER);
    AudioTableResult result;
    if (!AnalyzeAudio(audio, timing ? timing : L"", start, run.audioTable, &result))
        return EntryFail(MUX_ERR_AUDIO);
    run.audioCount = result.records;
    run.flags |= 2;
    return 1;
}

int Multiplex(MuxRun& run, TempFiles& temps) {
    if (!MuxVob(run, temps) || State().error != 0) return EntryFail(MUX_ERR_OTHER);
    return 1;
}

}  // namespace

int MuxTitleVob(LPCWSTR video, LPCWSTR audio, LPCWSTR output, LPCWSTR timingFile,
                const int* chapterFrames, int chapterCount, MuxProgressProc progress, void* title) {
    Begin(video, audio, nullptr, output, 1, 1, progress, title);
    if (!video || !output) return EntryFail(MUX_ERR_PATH);
    if (!TakeSizes(video, audio, nullptr)) return EntryFail(MUX_ERR_OTHER);
    TempFiles temps;
    MuxRun run;
    VideoTableResult picture;
    if (!AnalyzeInputs(video, timingFile, temps, run, picture)) return 0;
    if (chapterCount >= 1) {
        if (!chapterFrames || !MarkChapters(run.pictureTable, chapterFrames, chapterCount))
            return EntryFail(MUX_ERR_VIDEO);
    }
    if (audio && !AnalyzeAudioInput(audio, timingFile, picture.smallestPts, temps, run)) return 0;
    return Multiplex(run, temps);
}

int MuxMenuVob(LPCWSTR video, LPCWSTR audio, LPCWSTR subpicture, LPCWSTR output, const BYTE* highlight,
               int vobId, int cellId, MuxProgressProc progress, void* title, int holdFrames) {
    Begin(video, audio, subpicture, output, vobId, cellId, progress, title);
    if (!video || !subpicture || !output || !highlight) return EntryFail(MUX_ERR_PATH);
    if (!TakeSizes(video, audio, subpicture)) return EntryFail(MUX_ERR_OTHER);
    TempFiles temps;
    MuxRun run;
    VideoTableResult picture;
    if (!AnalyzeInputs(video, nullptr, temps, run, picture)) return 0;
    double duration = 0.0;
    if (audio) {
        if (!AnalyzeAudioInput(audio, nullptr, picture.smallestPts, temps, run)) return 0;
        duration = State().audioSummary.duration;
    }

    // Stills are held for the music: one picture for all of it, or the first of two for
    // `holdFrames` frames and the second for the rest.
    int holdIndex = -1;
    if (audio && run.pictureCount == 1) {
        if (!ExpandStills(run.pictureTable, &run.pictureCount, duration, -1, 0, temps))
            return EntryFail(MUX_ERR_VIDEO);
    } else if (audio && holdFrames != -1) {
        if (run.pictureCount != 2) return EntryFail(MUX_ERR_VIDEO);
        holdIndex = 0;
        if (!ExpandStills(run.pictureTable, &run.pictureCount, duration, 0, holdFrames, temps))
            return EntryFail(MUX_ERR_VIDEO);
    }

    run.subpictureTable = temps.Make(L"tsu");
    int units = 0;
    if (run.subpictureTable.empty() ||
        !BuildSubpictureTable(subpicture, duration, holdIndex, holdFrames, run.subpictureTable, &units))
        return EntryFail(MUX_ERR_OTHER);
    run.subpictureCount = units;
    run.flags |= 4;
    if (holdFrames == -1 ? units != 1 : units > 2) return EntryFail(MUX_ERR_OTHER);
    HighlightSource source;
    source.summary = State().subpictureSummary;
    for (auto& record : source.records) std::memcpy(record.data(), highlight, kHighlightRecordSize);
    run.highlight = &source;
    return Multiplex(run, temps);
}

int MuxSlideShowVob(LPCWSTR video, LPCWSTR audio, LPCWSTR subpicture, LPCWSTR output,
                    const BYTE* highlightRecords, int vobId, int cellId, MuxProgressProc progress,
                    void* title, int holdSlide, int holdFrames, double slideSeconds) {
    Begin(video, audio, subpicture, output, vobId, cellId, progress, title);
    if (!video || !subpicture || !output || !highlightRecords) return EntryFail(MUX_ERR_PATH);
    if (!(slideSeconds > 0)) return EntryFail(MUX_ERR_OTHER);
    if (!TakeSizes(video, audio, subpicture)) return EntryFail(MUX_ERR_OTHER);
    TempFiles temps;
    MuxRun run;
    VideoTableResult picture;
    if (!AnalyzeInputs(video, nullptr, temps, run, picture)) return 0;
    // Every slide is an I picture with its own sequence header and GOP header.
    const VideoSummary& vs = State().videoSummary;
    if (vs.sequenceHeaders != vs.gops || vs.gops != vs.pictures || vs.pictures != vs.typeCount[0])
        return EntryFail(MUX_ERR_VIDEO);
    if (audio && !AnalyzeAudioInput(audio, nullptr, picture.smallestPts, temps, run)) return 0;

    const int slides = run.pictureCount;
    const bool hold = holdSlide != -1 && holdFrames != 0;
    // A held slide shares its time with the slide after it, so there must be one.
    if (hold && (holdSlide < 0 || holdSlide >= slides - 1)) return EntryFail(MUX_ERR_VIDEO);
    const double share = audio ? State().audioSummary.duration / (hold ? slides - 1 : slides) : slideSeconds;
    const int holdIndex = hold ? holdSlide : -1;
    if (!ExpandStills(run.pictureTable, &run.pictureCount, share, holdIndex, holdFrames, temps))
        return EntryFail(MUX_ERR_VIDEO);

    run.subpictureTable = temps.Make(L"tsu");
    int units = 0;
    if (run.subpictureTable.empty() ||
        !BuildSubpictureTable(subpicture, share, holdIndex, holdFrames, run.subpictureTable, &units))
        return EntryFail(MUX_ERR_SUBPICTURE);
    if (units != slides) return EntryFail(MUX_ERR_SUBPICTURE);
    run.subpictureCount = units;
    run.flags |= 4;
    HighlightSource source;
    source.summary = State().subpictureSummary;
    for (int i = 0; i < 3; ++i)
        std::memcpy(source.records[i].data(), highlightRecords + i * kHighlightRecordSize, kHighlightRecordSize);
    run.highlight = &source;
    return Multiplex(run, temps);
}

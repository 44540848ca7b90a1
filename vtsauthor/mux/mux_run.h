// One multiplexing run over prepared stream tables: the tables and input streams opened,
// the VOBU table, and the output parts the packs go to. The pack scheduler and the
// navigation-pack pass work on this context.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "vtsauthor/media/media_file.h"
#include "vtsauthor/mux/mux_state.h"

namespace vts::mux {

constexpr int kPackSize = 2048;

// What a menu or slide show hands to the navigation-pack pass: the sub-picture summary and
// three highlight records (first, middle and last highlighted VOBU).
struct HighlightSource {
    SubpictureSummary summary;
    std::array<std::array<uint8_t, kHighlightRecordSize>, 3> records{};
};

// The VOB's output parts: packs go through a 2 MiB buffer into the current part; a new part
// is begun on request (at an I picture once the part holds kPartLimit bytes).
class COutputParts {
public:
    ~COutputParts() { m_file.Close(); }
    // Creates the first part (error 5 when it cannot be created).
    bool Open();
    // Buffers one 2,048-byte pack (error 7 when a write fails).
    bool WritePack(const uint8_t* pack);
    // Writes out the buffer and begins the next part (error 17 beyond the disc format's
    // part count, 5 when it cannot be created).
    bool NextPart();
    // Writes out the buffer and closes the current part (error 7).
    bool Finish();
    uint64_t PartBytes() const { return m_partBytes; }
    uint32_t PacksWritten() const { return m_packs; }

private:
    bool Create();

    CMediaWriter m_file;
    uint64_t m_partBytes = 0;
    uint32_t m_packs = 0;
};

struct MuxRun {
    // Tables (empty paths for absent streams) and their record counts.
    std::wstring pictureTable, audioTable, subpictureTable;
    int pictureCount = 0, audioCount = 0, subpictureCount = 0;
    // 1 video, 2 audio, 4 sub-pictures.
    int flags = 0;
    const HighlightSource* highlight = nullptr;

    CMediaReader pictures, audioFrames, subpictureUnits;  // the tables, read in order
    CMediaReader videoStream, audioStream, subpictureStream;  // payload sources
    std::wstring vobuTablePath;
    CMediaWriter vobuTable;  // 64-byte VOBU records
    COutputParts output;
};

// Opens the run's tables and streams, creates the VOBU table in `temps` and the first output
// part, schedules the packs and fills the navigation packs. The module error is set on
// failure.
int MuxVob(MuxRun& run, TempFiles& temps);

// Interleaves the streams into packs and fills the navigation packs. 1 on success.
int SchedulePacks(MuxRun& run);

}  // namespace vts::mux

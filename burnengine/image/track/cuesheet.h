// Cue-sheet files: a strict, column-based reader (one FILE and one TRACK line per track,
// no indentation, two-digit time fields) and the composition of a disc-at-once track list
// from its records.
#pragma once

#include <utility>
#include <vector>

#include "platform/base/types.h"

class CTrackList;

constexpr int kCueNameSize = 520;

enum CueFileType : int { CUE_FILE_BINARY = 0, CUE_FILE_WAVE = 1, CUE_FILE_OTHER = 255 };
enum CueTrackType : int {
    CUE_TRACK_AUDIO = 0,
    CUE_TRACK_MODE1_2048 = 1,
    CUE_TRACK_MODE1_2352 = 2,
    CUE_TRACK_MODE2_2336 = 3,
    CUE_TRACK_MODE2_2352 = 4,
    CUE_TRACK_UNKNOWN = 255,
};

struct CueTrackRecord {
    char fileName[kCueNameSize];
    int fileType;
    int trackType;
    int preGap;    // frames, from PREGAP
    int postGap;   // frames, from POSTGAP
    int index1;    // frames, from INDEX 01
};

class CCueSheetParser {
public:
    CCueSheetParser() = default;
    ~CCueSheetParser();
    CCueSheetParser(const CCueSheetParser&) = delete;
    CCueSheetParser& operator=(const CCueSheetParser&) = delete;

    // 1 when the file was read and every FILE line is followed by exactly one TRACK line
    // numbered in file order; else 0.
    int Open(LPCSTR path);
    int GetTrackCount() const { return m_count; }
    // Fills the record of track n (1-based); a zero record when n is out of range.
    int GetTrack(int n, CueTrackRecord* out);
    void Close();

private:
    // Line `n` (0-based) of the text; false when there is no such line.
    bool GetLine(int n, char* line) const;

    // Where each line of the text starts and ends, found once when the file is read.
    void IndexLines();

    char m_path[kCueNameSize] = {};
    char* m_text = nullptr;
    DWORD m_size = 0;
    int m_count = 0;
    std::vector<std::pair<DWORD, DWORD>> m_lines;  // [start, end) of each line
    std::vector<int> m_fileLines;                  // line number of each FILE line
};

// The raw-file mode a BINARY track of the cue type gets.
int CueRawTrackMode(int trackType);

// Fills an empty list for a disc-at-once write from the parser's records: kind 20 for a
// BINARY file (its mode from the track type), kind 2 (WAV or AIFF) for any other; gaps
// from PREGAP, POSTGAP and INDEX 01. Relative file names are taken from the cue sheet's
// folder. 0 or the first refusal's code.
int ComposeCueSheetList(CCueSheetParser& parser, LPCSTR cuePath, CTrackList* list);

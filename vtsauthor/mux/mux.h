// The VOB multiplexer: builds the VOB files of a title set or a menu from prepared elementary
// streams. One run at a time per process: the run's paths, error code, progress callback and
// output parts are module-wide state.
#pragma once

#include <string>

#include "platform/base/types.h"

// Progress of a run: stage 3, whole percent 0..100, the title handed to the entry. 0 lets the
// run go on; any other value stops it and becomes the run's error code.
typedef int (*MuxProgressProc)(int stage, int percent, void* title);

// Error codes of the module.
enum {
    MUX_ERR_NONE = 0,
    MUX_ERR_CANCELLED = 2,
    MUX_ERR_MEMORY = 3,
    MUX_ERR_TABLE_OPEN = 4,
    MUX_ERR_FILE_OPEN = 5,
    MUX_ERR_READ = 6,
    MUX_ERR_WRITE = 7,
    MUX_ERR_FILE_INFO = 8,
    MUX_ERR_FILE_SIZE = 9,
    MUX_ERR_SEEK = 10,
    MUX_ERR_VIDEO = 13,
    MUX_ERR_AUDIO = 14,
    MUX_ERR_SUBPICTURE = 15,
    MUX_ERR_PATH = 16,
    MUX_ERR_OTHER = 17,
};

// Size of one highlight record (the button data a menu or slide hands to the multiplexer).
constexpr int kHighlightRecordSize = 1064;

// Title sets and menus: 1 on success, 0 on failure with the reason in MuxGetError(). The
// output parts written before a failure stay for the caller to delete (MuxGetPartCount and
// MuxGetPartPath name them).
int MuxTitleVob(LPCWSTR video, LPCWSTR audio, LPCWSTR output, LPCWSTR timingFile,
                const int* chapterFrames, int chapterCount, MuxProgressProc progress, void* title);
int MuxMenuVob(LPCWSTR video, LPCWSTR audio, LPCWSTR subpicture, LPCWSTR output,
               const BYTE* highlight, int vobId, int cellId, MuxProgressProc progress, void* title,
               int holdFrames);
// A slide show: with audio the slides share the audio's length; without it each slide lasts
// `slideSeconds` (a short still that then holds for its cell's still time, or the whole time
// the slide is shown).
int MuxSlideShowVob(LPCWSTR video, LPCWSTR audio, LPCWSTR subpicture, LPCWSTR output,
                    const BYTE* highlightRecords, int vobId, int cellId, MuxProgressProc progress,
                    void* title, int holdSlide, int holdFrames, double slideSeconds = 0.5);

// Appends the sectors of `source` to `target`, raising the sector addresses of its navigation
// packs by the target's size in sectors. 1 on success, 0 with MuxGetError() set.
int AppendVob(LPCWSTR target, LPCWSTR source);
// Appends names[1..count-1] to names[0], renumbering navigation packs from the first file's
// first address; content beyond 1 GiB goes into new "SUB" parts beside names[0], whose paths
// replace names[1..] and whose number plus one becomes `count`. 1 on success.
int JoinMusicVobs(WCHAR (*names)[MAX_PATH], int* count);

int MuxGetError();
int MuxGetPartCount();
// Path of output part `index` (from 0), or "" outside the list.
std::wstring MuxGetPartPath(int index);

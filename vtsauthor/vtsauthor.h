// Public interface of the DVD-Video authoring library: the media queries, the program-stream
// demultiplexer and the authoring entry. Every path is a wide string.
#pragma once

#include "platform/base/types.h"

#define VTSAUTHOR_API extern "C" __attribute__((visibility("default")))

// Kinds of elementary stream (byte 0 of MEDIA_STREAM_INFO).
enum {
    MEDIA_STREAM_NONE = 0,
    MEDIA_STREAM_MPEG_VIDEO = 1,
    MEDIA_STREAM_MPEG_AUDIO = 2,
    MEDIA_STREAM_AC3 = 3,
    MEDIA_STREAM_LPCM = 4,
};

// File types returned by GetDVDFileType.
enum {
    DVD_FILE_UNOPENED = -1,
    DVD_FILE_PROGRAM_STREAM = 0,
    DVD_FILE_VIDEO_ES = 1,
    DVD_FILE_MPEG_AUDIO_ES = 2,
    DVD_FILE_AC3_ES = 3,
    DVD_FILE_OTHER = 4,
};

struct MEDIA_VIDEO_FIELDS {
    BYTE structureFlag;  // 1: sequence extension present and sequence/GOP order checked
    BYTE mpegVersion;    // 1 or 2
    WORD width;          // horizontal_size_value
    WORD height;         // vertical_size_value
    BYTE aspect;         // aspect_ratio_information (MPEG-2) or pel aspect code (MPEG-1)
    BYTE frameRate;      // frame_rate_code
    INT32 bitRate;       // bit/s; -1 when the stream codes "variable" (0x3FFFF)
    BYTE constrained;    // constrained_parameters_flag
    BYTE progressive;    // progressive_sequence (0 without a sequence extension)
    BYTE chromaFormat;   // chroma_format (0 without a sequence extension)
    BYTE reserved;
};

struct MEDIA_MPEG_AUDIO_FIELDS {
    BYTE layer;          // layer field as coded: 3 Layer I, 2 Layer II, 1 Layer III
    BYTE mode;           // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    WORD samplingIndex;  // 0 44.1 kHz, 1 48 kHz, 2 32 kHz
    DWORD bitrateIndex;
    WORD emphasis;
    BYTE privateBit;
    BYTE protectionBit;  // as coded: 1 = no CRC
    BYTE reserved[4];
};

struct MEDIA_AC3_FIELDS {
    BYTE fscod;
    BYTE frmsizecod;
    BYTE acmod;
    BYTE lfeon;
    BYTE langcode;  // the langcode flag of the bit stream information
    BYTE reserved[11];
};

// One elementary stream, 20 bytes: kind, three zero bytes, and a kind-dependent body.
struct MEDIA_STREAM_INFO {
    BYTE kind;
    BYTE reserved[3];
    union {
        MEDIA_VIDEO_FIELDS video;
        MEDIA_MPEG_AUDIO_FIELDS audio;
        MEDIA_AC3_FIELDS ac3;
        BYTE body[16];
    };
};
static_assert(sizeof(MEDIA_STREAM_INFO) == 20);
static_assert(offsetof(MEDIA_STREAM_INFO, video.width) == 6);
static_assert(offsetof(MEDIA_STREAM_INFO, video.bitRate) == 12);
static_assert(offsetof(MEDIA_STREAM_INFO, video.chromaFormat) == 18);
static_assert(offsetof(MEDIA_STREAM_INFO, audio.bitrateIndex) == 8);
static_assert(offsetof(MEDIA_STREAM_INFO, audio.protectionBit) == 15);
static_assert(offsetof(MEDIA_STREAM_INFO, ac3.langcode) == 8);

// Progress of DemultiplexFile: percent 0..100; returning 0 cancels.
typedef int (*DemultiplexProgressProc)(int percent, void* user);

// Progress of AuthoringDVDFiles, called on the caller's thread; returning 0 cancels.
// `text` is the path of the output file being produced, valid only during the call.
typedef int (*AuthoringProgressProc)(int stage, int itemCount, int itemIndex, int percent,
                                     LONG_PTR user, const wchar_t* text);

// Result codes of AuthoringDVDFiles.
enum {
    DVD_ERR_NONE = 0,
    DVD_ERR_INITIALIZE = 1,
    DVD_ERR_LOAD_SCRIPT = 2,
    DVD_ERR_ABORT = 3,
    DVD_ERR_DIR_TEMPORARY = 4,
    DVD_ERR_DIR_PRODUCTION = 5,
    DVD_ERR_DIR_CREATE = 6,
    DVD_ERR_CREATE_TITLEVOB = 7,
    DVD_ERR_CREATE_TITLEIFO = 8,
    DVD_ERR_ANALYZE_TITLEVOB = 9,
    DVD_ERR_CREATE_MENUVOB = 10,
    DVD_ERR_CREATE_MENUIFO = 11,
    DVD_ERR_ANALYZE_MENUVOB = 12,
    DVD_ERR_OVER_MAX_TITLE = 13,
    DVD_ERR_OVER_MAX_SLIDE = 14,
    DVD_ERR_OVER_MAX_CHAPTER = 15,  // shown by the program as a script-loading failure
    DVD_ERR_OVER_MAX_CHAPTER_MENU = 16,
    DVD_ERR_OVER_MAX_MUSIC = 17,
    DVD_ERR_OVER_MAX_MUSIC_MENU = 18,
    DVD_ERR_OVER_MAX_BUTTON = 19,
    DVD_ERR_MULTIPLEX = 20,
    DVD_ERR_MEMORY_ALLOC = 21,
    DVD_ERR_FILE_ACCESS = 22,
    DVD_ERR_TITLE_ITEM = 23,
    DVD_ERR_MENU_ITEM = 24,
    DVD_ERR_LAYER_LAYOUT = 25,  // the content does not fit the dual-layer layout
};

// Authors the disc that the script describes; returns a DVD_ERR_* code (0: VIDEO_TS done).
VTSAUTHOR_API int AuthoringDVDFiles(LPCWSTR scriptPath, AuthoringProgressProc progress, LONG_PTR user);

VTSAUTHOR_API int GetDVDFileType(LPCWSTR file);
VTSAUTHOR_API void GetDVDFileStreamCount(LPCWSTR file, int* videoCount, int* audioCount);
VTSAUTHOR_API int GetDVDFileStreamInfo(LPCWSTR file, int video, int index, MEDIA_STREAM_INFO* info);
VTSAUTHOR_API int CheckDVDFileStreamInfo(const MEDIA_STREAM_INFO* info, int pal, int target);
VTSAUTHOR_API int DemultiplexFile(LPCWSTR source, LPCWSTR videoOut, LPCWSTR audioOut,
                                  int videoIndex, int audioIndex, LPCWSTR timingFile,
                                  DemultiplexProgressProc progress, void* user);

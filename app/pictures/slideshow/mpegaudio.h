// MPEG audio scan: walks an MPEG-1/2/2.5 audio file frame by frame and measures its version,
// layer, bit rates, sample rate and playing time. A pure parser shared by the slide-show
// maker and the movie timelines' utilities.
#pragma once

#include <cstdio>

#include "platform/base/types.h"

// Scans the whole file. version: 100 (MPEG-1), 200 (MPEG-2) or 250 (MPEG-2.5); layer 1..3;
// bit rates in bit/s; duration in whole milliseconds. FALSE without a path, for an unreadable
// file, a file without frames, or a frame header with a reserved or free-format field.
BOOL ReadMpegAudioInfo(const wchar_t* path, int* version, int* layer, DWORD* averageBitRate,
                       DWORD* peakBitRate, DWORD* sampleRate, DWORD* durationMs);
// Leaves the file at the next frame sync (0xFF followed by three set bits); nullptr at the end.
FILE* FindMpegAudioFrameSync(FILE* file);
// One frame's length in bytes; 0 for a combination that does not exist.
DWORD MpegAudioFrameLength(int version, int layer, DWORD kbps, DWORD sampleRate, DWORD padding);
// Size of the side information (plus the CRC word when protected) after a layer III header.
int MpegAudioSideInfoSize(int version, int protection, int channelMode);

// The multiplexer parameter block and its three presets (DVD, Super Video CD, Video CD).
#pragma once

#include <cstdint>

namespace mpegenc {

struct MuxParams {
    int32_t scrStartMs;
    int32_t videoDelayMs;
    int32_t audioDelayMs;
    int32_t audio2DelayMs;
    int32_t sectorSize;
    int32_t packetsPerPack;
    int32_t audioBufferKiB;
    int32_t audio2BufferKiB;
    int32_t videoBufferKiB;
    int32_t alwaysSystemHeader;
    int32_t videoRateSource;
    int32_t muxType;
    int32_t pulldownMode;
    int32_t vcdAudioPad;
    int32_t alignIPictures;
    int32_t userMuxRate;
    int32_t dvdNavPacks;
    int32_t timestampPictures;
    int32_t writeEndCode;
    int32_t maxFileMiB;
    int32_t startTimeSec;
    int32_t stopTimeSec;
    int32_t resetClocksOnSplit;
    int32_t endCodeOnSplit;
    int32_t brokenLinkOnSplit;
};
static_assert(sizeof(MuxParams) == 100, "MuxParams is 25 32-bit fields");

void mpeg_mux_param_dvd(MuxParams* block);
void mpeg_mux_param_svcd(MuxParams* block);
void mpeg_mux_param_vcd(MuxParams* block);
// A block with the Video CD values; null when memory is short (engine error 3 on the bound
// context, when the calling thread has one).
MuxParams* mpeg_mux_param_new();
void mpeg_mux_param_free(MuxParams* block);
// 2, 3: DVD; 10, 11: Super Video CD; 12, 13: Video CD; others change nothing.
void mpeg_mux_param_preset(MuxParams* block, int preset);
void mpeg_mux_param_set_write_end_code(MuxParams* block, int flag);
int mpeg_mux_param_get_write_end_code(const MuxParams* block);

}  // namespace mpegenc

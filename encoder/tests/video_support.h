// Helpers of the video engine tests: a synthetic source behind the pull callback, runs of
// the engine, a start-code walker and the external decoders.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "encoder/api/engine.h"
#include "encoder/api/params.h"
#include "encoder/video/video_engine.h"

namespace enctest {

// Frames of moving gradients, a moving box and noise, as 32-bit BGRx rows bottom first.
struct SyntheticSource {
    int width = 0, height = 0;
    int frames = 0;       // frames it can deliver; later ones fail
    int pulls = 0;
    bool tiles = false;   // flat 16 x 16 tiles: blocks that carry a DC value only
    std::vector<unsigned> asked;
    std::vector<uint8_t> buffer;

    static int Pull(unsigned frame, unsigned* stride, unsigned char** data, void* user) {
        auto* s = static_cast<SyntheticSource*>(user);
        s->asked.push_back(frame);
        if (static_cast<int>(frame) >= s->frames) return 1;
        s->pulls++;
        s->buffer.assign(static_cast<size_t>(s->width) * s->height * 4, 0);
        uint32_t seed = frame * 2654435761u + 12345;
        for (int y = 0; y < s->height; ++y) {
            uint8_t* row = s->buffer.data() + static_cast<size_t>(s->height - 1 - y) * s->width * 4;
            for (int x = 0; x < s->width; ++x) {
                seed = seed * 1103515245u + 12345u;
                const int noise = static_cast<int>((seed >> 16) & 15) - 8;
                int r = (x * 255) / s->width + noise, g = (y * 255) / s->height, b = ((x + y + 3 * static_cast<int>(frame)) * 4) & 255;
                const int bx = 10 + 4 * static_cast<int>(frame), by = 12 + 2 * static_cast<int>(frame);
                if (x >= bx && x < bx + 40 && y >= by && y < by + 30) { r = 250; g = 30; b = 60; }
                if (((x / 8) + (y / 8)) % 7 == 0) g = 255 - g;
                if (s->tiles) {
                    const int t = (x / 16) * 7 + (y / 16) * 13 + static_cast<int>(frame) * 5;
                    r = (t * 37) & 255;
                    g = (t * 91 + 40) & 255;
                    b = (t * 53 + 100) & 255;
                }
                row[4 * x] = static_cast<uint8_t>(b < 0 ? 0 : b > 255 ? 255 : b);
                row[4 * x + 1] = static_cast<uint8_t>(g);
                row[4 * x + 2] = static_cast<uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
            }
        }
        *stride = static_cast<unsigned>(s->width) * 4;
        *data = s->buffer.data();
        return 0;
    }
};

// A small MPEG-2 (preset 8: 352 x 240) or MPEG-1 (preset 12: Video CD) block.
// Preset 2 (DVD 525 lines) gives an interlaced block: field/frame DCT decisions, the
// non-linear quantiser scale, the alternate scan and intra table one.
inline mpegenc::MpegVideoParam SmallBlock(bool mpeg2, int w, int h, int n, int m, int preset = 0) {
    mpegenc::MpegVideoParam* b = mpegenc::mpeg_video_param_new();
    mpegenc::mpeg_video_param_preset(b, preset ? preset : (mpeg2 ? 8 : 12));
    b->horizontal_size = b->display_horizontal_size = w;
    b->vertical_size = b->display_vertical_size = h;
    mpegenc::mpeg_video_set_gop(b, n, m);
    mpegenc::mpeg_video_derive_motion(b);
    mpegenc::MpegVideoParam copy = *b;
    mpegenc::mpeg_video_param_free(b);
    return copy;
}

struct PictureInfo {
    int type;                // 1 I, 2 P, 3 B
    int temporal_reference;
};

// Start codes of an elementary stream in order, and the pictures with their fields.
struct StreamWalk {
    std::vector<uint32_t> codes;
    std::vector<PictureInfo> pictures;
    std::vector<size_t> offsets;
};

inline StreamWalk Walk(const std::vector<unsigned char>& s) {
    StreamWalk w;
    for (size_t i = 0; i + 3 < s.size(); ++i) {
        if (s[i] || s[i + 1] || s[i + 2] != 1) continue;
        const uint32_t code = 0x100u | s[i + 3];
        w.codes.push_back(code);
        w.offsets.push_back(i);
        if (code == 0x100 && i + 5 < s.size()) {
            const int tr = (s[i + 4] << 2) | (s[i + 5] >> 6);
            const int type = (s[i + 5] >> 3) & 7;
            w.pictures.push_back({type, tr});
        }
        i += 3;
    }
    return w;
}

inline int RunCommand(const std::string& cmd, std::string* out = nullptr) {
    std::FILE* f = popen((cmd + " 2>&1").c_str(), "r");
    if (!f) return -1;
    char buf[4096];
    std::string text;
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
    const int rc = pclose(f);
    if (out) *out = text;
    return rc;
}

inline bool HaveTool(const char* name) {
    return RunCommand(std::string("command -v ") + name + " >/dev/null") == 0;
}

}  // namespace enctest

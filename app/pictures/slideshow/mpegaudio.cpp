/*
 * Reads MPEG audio frame headers and adds up bit rates and playing time without decoding any
 * sound. The scan finds the first sync, then reads a four-byte header, works out the frame's
 * length from it and seeks straight to the next header. When the bytes there are not a sync, it
 * searches forward again. The position of the open file is the state shared by the search and the
 * scan, and both move it.
 */
#include "app/pictures/slideshow/mpegaudio.h"

#include <cmath>

#include "platform/kernel/path.h"

namespace {

// ISO/IEC 11172-3 and 13818-3 bit rates (kbit/s) by index.
constexpr DWORD kRateV1[3][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
};
// Row 0 serves layer I, row 1 layers II and III, for MPEG-2 and MPEG-2.5 alike. The zeros at index
// 0 and 15 must be rejected before use, because the scan divides by the bit rate.
constexpr DWORD kRateV2[2][16] = {
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
};

}  // namespace

FILE* FindMpegAudioFrameSync(FILE* file) {
    if (!file) return nullptr;
    int prev = -1;
    for (;;) {
        const int c = std::fgetc(file);
        if (c == EOF) return nullptr;
        if (prev == 0xFF && (c & 0xE0) == 0xE0) {
            // Both sync bytes have been read by now, so going back two leaves the file on the 0xFF
            // where the header starts.
            if (std::fseek(file, -2, SEEK_CUR) != 0) return nullptr;
            return file;
        }
        prev = c;
    }
}

DWORD MpegAudioFrameLength(int version, int layer, DWORD kbps, DWORD sampleRate, DWORD padding) {
    if (sampleRate == 0) return 0;
    if (layer == 1 && (version == 100 || version == 200)) return (padding + kbps * 12000u / sampleRate) * 4u;
    if ((version == 100 && (layer == 2 || layer == 3)) || (version == 200 && layer == 2))
        return padding + kbps * 144000u / sampleRate;
    // Integer division drops the fraction: 64 kbit/s at 22050 Hz gives 4608000 / 22050 = 208
    // bytes, or 209 with padding.
    if (layer == 3 && (version == 200 || version == 250)) return padding + kbps * 72000u / sampleRate;
    return 0;
}

int MpegAudioSideInfoSize(int version, int protection, int channelMode) {
    int size = protection == 0 ? 2 : 0;
    if (version == 100) size += channelMode == 3 ? 17 : 32;
    else if (version / 100 == 2) size += channelMode == 3 ? 9 : 17;
    return size;
}

BOOL ReadMpegAudioInfo(const wchar_t* path, int* version, int* layer, DWORD* averageBitRate,
                       DWORD* peakBitRate, DWORD* sampleRate, DWORD* durationMs) {
    if (averageBitRate) *averageBitRate = 0;
    if (peakBitRate) *peakBitRate = 0;
    if (sampleRate) *sampleRate = 0;
    if (durationMs) *durationMs = 0;
    if (!path) return FALSE;
    FILE* f = std::fopen(plat::ToNativePath(path).c_str(), "rb");
    if (!f) return FALSE;
    if (!FindMpegAudioFrameSync(f)) {
        std::fclose(f);
        return FALSE;
    }
    auto fail = [&] {
        std::fclose(f);
        return FALSE;
    };
    static const DWORD kRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
    unsigned frames = 0;
    double sum = 0.0, seconds = 0.0;
    DWORD peak = 0;
    for (;;) {
        const long p = std::ftell(f);
        unsigned char h[4];
        // Fewer than four bytes left is the normal end of the scan, not a failure; the frames
        // counted so far still stand.
        if (std::fread(h, 1, 4, f) < 4) break;
        if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) {
            if (std::fseek(f, p, SEEK_SET) != 0) break;
            // Step past this byte so the search finds the next sync, not this position.
            std::fgetc(f);
            if (!FindMpegAudioFrameSync(f)) break;
            continue;
        }
        const int v = (h[1] >> 3) & 3, l = (h[1] >> 1) & 3;
        if (v == 1 || l == 0) return fail();
        const int ver = v == 0 ? 250 : v == 2 ? 200 : 100;
        const int lay = 4 - l;
        if (version) *version = ver;
        if (layer) *layer = lay;
        const int bi = h[2] >> 4, si = (h[2] >> 2) & 3;
        if (bi == 15 || si == 3) return fail();
        // A free-format frame has no bit rate to measure its length by.
        if (bi == 0) return fail();
        const DWORD kbps = ver == 100 ? kRateV1[lay - 1][bi] : kRateV2[lay == 1 ? 0 : 1][bi];
        const DWORD rate = kRates[ver == 100 ? 0 : ver == 200 ? 1 : 2][si];
        if (sampleRate) *sampleRate = rate;
        const DWORD pad = (h[2] >> 1) & 1;
        const DWORD bps = kbps * 1000u;
        if (bps > peak) peak = bps;
        sum += bps;
        const DWORD length = MpegAudioFrameLength(ver, lay, kbps, rate, pad);
        if (length == 0) return fail();
        // A 417-byte frame at 128000 bit/s adds 3336 / 128000 = 0.0260625 s.
        seconds += length * 8.0 / bps;
        if (std::fseek(f, p + static_cast<long>(length), SEEK_SET) != 0) return fail();
        ++frames;
    }
    std::fclose(f);
    if (frames == 0) return FALSE;
    if (peakBitRate) *peakBitRate = peak;
    // The average counts each frame equally: one at 128000 and one at 192000 give 160000.
    if (averageBitRate) *averageBitRate = static_cast<DWORD>(std::floor(sum / frames));
    if (durationMs) *durationMs = static_cast<DWORD>(std::floor(seconds * 1000.0));
    return TRUE;
}

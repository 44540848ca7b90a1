#include "vtsauthor/ifo/media_param.h"

#include <cmath>

void CMediaParam::Reset() {
    videoCoding = pictureSize = aspect = tvSystem = frameRate = 0;
    audioCoding = quantization = sampleRate = channels = 0;
    userOperations = 0x80000000u;
}

int CMediaParam::IsValid() const {
    if (tvSystem == 0) {
        if (frameRate != 3) return 0;
    } else if (tvSystem == 1) {
        if (frameRate != 1) return 0;
    } else {
        return 0;
    }
    if (videoCoding == 1) {
        if (pictureSize != 3 || aspect != 0) return 0;
    } else if (videoCoding == 2) {
        if (pictureSize <= 1) {
            if (aspect > 1) return 0;
        } else if (pictureSize <= 3) {
            if (aspect != 0) return 0;
        } else {
            return 0;
        }
    } else {
        return 0;
    }
    switch (audioCoding) {
        case 0: return 1;
        case 1: return sampleRate <= 1 && quantization <= 2 && channels <= 7 ? 1 : 0;
        case 2: return sampleRate == 0 && channels <= 7 ? 1 : 0;
        case 3: return sampleRate == 0 && channels <= 1 ? 1 : 0;
        default: return 0;
    }
}

int FramesFrom90kHz(uint32_t ticks, int* frames, int tvSystem) {
    int result = 0;
    int ok = 1;
    if (tvSystem == 0)
        result = static_cast<int>(static_cast<double>(ticks) / 1001.0 * 30000.0 / 90000.0);
    else if (tvSystem == 1)
        result = static_cast<int>(static_cast<uint64_t>(ticks) * 25 / 90000);
    else
        ok = 0;
    if (frames) *frames = result;
    return ok;
}

// Hours, minutes and seconds are wall-clock time, as players read them back (a 29.97 title
// of one hour shows 01:00:00); the frames digit counts the frames inside the last second.
// Counting 29.97 frames as if 30 made a second would lose 3.6 seconds an hour.
int PlaybackTimeDigits(uint32_t ticks, BYTE digits[8], int tvSystem) {
    if (tvSystem != 0 && tvSystem != 1) return 0;
    const uint32_t seconds = ticks / 90000;
    int frames = 0;
    FramesFrom90kHz(ticks % 90000, &frames, tvSystem);
    const uint32_t hours = seconds / 3600, minutes = seconds / 60 % 60, secs = seconds % 60;
    const uint32_t values[4] = {hours, minutes, secs, static_cast<uint32_t>(frames)};
    for (int i = 0; i < 4; ++i) {
        digits[2 * i] = static_cast<BYTE>(values[i] / 10 % 10);
        digits[2 * i + 1] = static_cast<BYTE>(values[i] % 10);
    }
    return 1;
}

int PlaybackTimeBcd(uint32_t ticks, BYTE bcd[4], int tvSystem, int frameRateCode) {
    BYTE d[8] = {};
    const int ok = PlaybackTimeDigits(ticks, d, tvSystem);
    bcd[0] = static_cast<BYTE>(d[0] << 4 | d[1]);
    bcd[1] = static_cast<BYTE>(d[2] << 4 | d[3]);
    bcd[2] = static_cast<BYTE>(d[4] << 4 | d[5]);
    bcd[3] = static_cast<BYTE>((frameRateCode & 3) << 6 | (d[6] & 3) << 4 | d[7]);
    return ok;
}

namespace {
BYTE RoundClamp(double v, int low, int high) {
    double whole = std::floor(v);
    int r = static_cast<int>(whole) + (v - whole >= 0.5 ? 1 : 0);
    if (r < low) r = low;
    if (r > high) r = high;
    return static_cast<BYTE>(r);
}
}  // namespace

void RgbToYCbCr(BYTE red, BYTE green, BYTE blue, BYTE* y, BYTE* cb, BYTE* cr) {
    const double r = red / 255.0, g = green / 255.0, b = blue / 255.0;
    const double Y = (0.299 * r + 0.587 * g + 0.114 * b) * 219.0 + 16.0;
    const double Cr = (0.5 * r - 0.419 * g - 0.081 * b) * 224.0 + 128.0;
    const double Cb = (-0.169 * r - 0.331 * g + 0.5 * b) * 224.0 + 128.0;
    if (y) *y = RoundClamp(Y, 16, 235);
    if (cb) *cb = RoundClamp(Cb, 16, 240);
    if (cr) *cr = RoundClamp(Cr, 16, 240);
}

/*
 * Patches selected members of the encoder's three settings records in place, at fixed byte
 * offsets. The Write functions touch nothing else, so a record must hold complete values before it
 * is passed in. Integers and doubles go through little-endian helpers, which keeps the layout
 * independent of the host, and the two readers reverse the same conversion.
 */
#include "app/capture/mpeg2_capture_settings.h"

#include <cstring>

#include "platform/base/byteorder.h"

namespace {

void PutInt(BYTE* rec, unsigned offset, int32_t value) { plat::PutLe32(rec + offset, static_cast<uint32_t>(value)); }

// Copies the bit pattern with memcpy, because a cast between double and integer would convert the
// number instead of keeping its bits.
void PutDouble(BYTE* rec, unsigned offset, double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    plat::PutLe64(rec + offset, bits);
}

}  // namespace

double CaptureVideoBitRate(int quality)
{
    switch (quality) {
        case 0: return 8000000.0;
        case 1: return 6000000.0;
        case 2: return 4500000.0;
        default: return 0.0;
    }
}

int CaptureAudioRateIndex(int quality)
{
    switch (quality) {
        case 0: return 13;
        case 1: return 11;
        case 2: return 8;
        default: return -1;
    }
}

void WriteCaptureVideoSettings(Mpeg2VideoSettings& rec, int quality, long width, long height)
{
    BYTE* r = rec.bytes;
    PutInt(r, 0, 4);
    PutInt(r, 20, 1);
    PutInt(r, 28, 0);
    PutInt(r, 40, 32);
    if (const double rate = CaptureVideoBitRate(quality); rate > 0) PutDouble(r, MPEG2_VIDEO_BIT_RATE_OFFSET, rate);
    PutInt(r, 88, 1);
    PutInt(r, 96, 1);
    PutInt(r, 100, 1);
    PutInt(r, MPEG2_VIDEO_WIDTH_OFFSET, static_cast<int32_t>(width));
    PutInt(r, MPEG2_VIDEO_HEIGHT_OFFSET, static_cast<int32_t>(height));
    PutInt(r, 440, 0);
    PutInt(r, 544, 0);
    // A single byte is stored here; PutInt would also overwrite bytes 813 to 815.
    r[812] = 0;
}

void WriteCaptureAudioSettings(Mpeg2AudioSettings& rec, int quality)
{
    BYTE* r = rec.bytes;
    PutInt(r, 0, 0);
    PutInt(r, 4, 2);
    // The test is >= 0 because -1 marks an unknown quality.
    if (const int index = CaptureAudioRateIndex(quality); index >= 0) PutInt(r, MPEG2_AUDIO_BIT_RATE_OFFSET, index);
    PutInt(r, 24, 0);
}

void WriteCaptureMuxSettings(Mpeg2MuxSettings& rec)
{
    PutInt(rec.bytes, 44, 4);
    PutInt(rec.bytes, 72, 1);
}

int32_t Mpeg2SettingsInt(const BYTE* rec, unsigned offset) { return static_cast<int32_t>(plat::GetLe32(rec + offset)); }

double Mpeg2SettingsDouble(const BYTE* rec, unsigned offset)
{
    const uint64_t bits = plat::GetLe64(rec + offset);
    double value = 0;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// What the file source tells its decoders about a compressed stream (FORMAT_FFCodec):
// this record, then the codec's extra data.
#pragma once

#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "platform/media/media_internal.h"

namespace plat::media {

struct FFCODECINFO {
    int32_t codecType;  // AVMediaType
    int32_t codecId;    // AVCodecID
    uint32_t codecTag;
    int32_t format;
    int64_t bitRate;
    int32_t bitsPerCodedSample;
    int32_t bitsPerRawSample;
    int32_t profile;
    int32_t level;
    int32_t width;
    int32_t height;
    int32_t sarNum, sarDen;
    int32_t fieldOrder;
    int32_t channels;
    int32_t sampleRate;
    int32_t blockAlign;
    int32_t frameSize;
    int32_t frameRateNum, frameRateDen;
    int32_t extradataSize;
};

// Fills a compressed type for a stream of a container.
void MakeCompressedType(CMediaType& mt, const AVStream* stream);
// Rebuilds codec parameters from a FORMAT_FFCodec type; null when the type is not one.
AVCodecParameters* ParametersFromType(const AM_MEDIA_TYPE& mt);

}  // namespace plat::media

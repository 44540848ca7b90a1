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

// The largest picture the media layer decodes from a file. A header declares any size it
// likes: a few hundred bytes of run-length coded bitmap can declare a picture a quarter of a
// million lines tall, which then costs seconds to decode and to scale to a video frame. A
// side may be at most kMaxFrameSide, and a frame may hold as many pixels as the file's size
// allows: every file may hold a picture of 8 Mi pixels (a 4K UHD frame fits), and each byte
// of the file allows 2 pixels more, up to kMaxFramePixels. A frame is held several times on
// its way to an encoder (decoded, converted to 32 bits, rendered, queued), so a file under
// 1 MB stays under a quarter of a gigabyte, while a camera's photograph, whose file holds
// far more than half a byte for each of its pixels, still opens.
constexpr int kMaxFrameSide = 32768;
constexpr int64_t kMaxFramePixels = 256ll * 1024 * 1024;
int64_t FramePixelLimit(int64_t fileBytes);
// The threads a video decoder is opened with for `processors` processors (0: unknown): one
// where there are two or fewer, libavcodec's own choice (0, one per processor and one more)
// otherwise. On two processors the decoding shares them with the work that takes its frames,
// so frame threads add no speed, only the processor time of handing frames between them.
int VideoDecoderThreads(int processors);
// The same for the processors the calling thread may run on.
int VideoDecoderThreads();
// The file's size in bytes as its reader knows it (0 when it cannot tell).
int64_t FileBytes(const AVFormatContext* ctx);
// True when a video stream's declared frame is within those bounds.
bool FrameSizeAllowed(int width, int height, int64_t fileBytes);
// Bounds what a decoder opened for a stream of that file allocates for a frame, in case the
// frames it decodes are larger than the stream declared.
void BoundFrameSize(AVCodecContext* codec, int64_t fileBytes);
// avformat_find_stream_info with the same bound on the frames it decodes to learn the
// streams' formats (it decodes a picture file's one frame whatever size it declares).
int FindStreamInfo(AVFormatContext* ctx);

}  // namespace plat::media

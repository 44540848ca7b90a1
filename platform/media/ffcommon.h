// What the file source tells its decoders about a compressed stream (FORMAT_FFCodec):
// this record, then the codec's extra data.
#pragma once

#include <cstdint>
#include <string>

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

// The most streams a file may hold (FFmpeg allows a thousand, each with its own decoder).
constexpr int kMaxMediaStreams = 64;

// What the boxes of an ISO base media file (MP4, MOV, 3GP) declare against what a file of
// its size holds: allowed; allowed with its edit lists left unread (edits that each copy a
// long index); refused (a sample index larger than the file can hold, tables larger than
// their boxes, more tracks than the stream bound, a compressed header that inflates past
// every real one).
enum class MovieBoxes { kAllowed, kWithoutEditLists, kRefused };
MovieBoxes WeighMovieBoxes(const std::string& native);

// avformat_open_input of a file by its native path, bounded: at most kMaxMediaStreams
// streams, and a file for the MP4/MOV reader weighed first. A negative AVERROR when the file
// cannot be opened or is refused.
int OpenMediaFile(AVFormatContext** ctx, const std::string& native);

// The streams the media layer uses of a file: its first video stream (pictures attached to
// the file aside) and its first audio stream; -1 where it has none.
struct UsedStreams {
    int video = -1;
    int audio = -1;
};
UsedStreams FirstStreams(const AVFormatContext* ctx);

// avformat_find_stream_info with the same bound on the frames it decodes to learn the
// streams' formats (it decodes a picture file's one frame whatever size it declares), and
// with a decoder opened only for the used streams: every other stream of a known kind keeps
// what its container says of it and is discarded (its packets are never read).
int FindStreamInfo(AVFormatContext* ctx, UsedStreams used);
inline int FindStreamInfo(AVFormatContext* ctx) { return FindStreamInfo(ctx, FirstStreams(ctx)); }

// A picture taken from a movie (a thumbnail, a chapter's picture) is decoded from the key
// frame at or before its time. What that may decode is bounded in pixels: as many as the
// file holds bytes times kGrabPixelsPerByte (a real movie spends bytes on every frame it
// holds), at most kMaxGrabPixels, and at least kGrabFramesPastKey frames past the key frame.
// Past the bound the nearest picture decoded so far is taken instead, and the grab says so.
constexpr int64_t kGrabFramesPastKey = 8;
constexpr int64_t kGrabPixelsPerByte = 256;
constexpr int64_t kMaxGrabPixels = 1ll << 30;
int64_t GrabPixelBudget(int64_t framePixels, int64_t fileBytes);

}  // namespace plat::media

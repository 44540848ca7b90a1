// CUtils: the encoding wrappers that turn a disc object's media (a file or an editing
// timeline) into DVD-Video elementary streams through the encoder library, and small media
// helpers: GUID and hexadecimal text, ANSI conversion, random numbers and an MPEG audio scan.
#pragma once

#include <cstdio>
#include <functional>

#include "app/base/tv_standard.h"
#include "encoder/api/mpegencoder.h"
#include "platform/base/types.h"

struct IAMTimeline;

// What the wrappers are given of the project's settings and options.
struct EncodeOptions {
    CTVStandard tvStandard;
    int qualityLevel = 1;    // 0..7
    int qualityFlag = 0;     // tag_VIDEO_QUALITY for the quality-level wrappers
    int antiFlicker = 0;     // 0 or 1, fixed-settings wrappers only
    BOOL mpegAudio = FALSE;  // audio as MPEG-1 Layer II instead of LPCM
};

// The pictures a movie's timeline delivers: their size in pixels and the shape of one
// pixel (a 16:9 DVD or DV picture of 720 x 480 has pixels 32 : 27 wide).
struct SourcePicture {
    int width = 0, height = 0;
    long pixelWidth = 1, pixelHeight = 1;
    // Width over height of the picture as it is shown; 0 without a size.
    double DisplayAspect() const;
};

class CUtils {
public:
    virtual ~CUtils() = default;

    // Where the options come from; the default takes the project's TV standard (the item
    // manager's) and the option defaults. Returns the previous source.
    typedef std::function<EncodeOptions()> OptionsSource;
    static OptionsSource SetOptionsSource(OptionsSource source);
    static EncodeOptions ReadOptions();
    // Asked with the user value after a fixed-settings file encode: TRUE when the user
    // cancelled the build (the writer dialog answers it). None by default.
    typedef std::function<BOOL(void* user)> CancelQuery;
    static CancelQuery SetCancelQuery(CancelQuery query);

    // ---- Video ----
    static BOOL EncodeMpegVideo(const wchar_t* source, const wchar_t* output, ENCODE_PROGRESS_CALLBACK callback,
                                void* user);
    static BOOL EncodeTimelineVideo(IAMTimeline* timeline, const wchar_t* output, ENCODE_PROGRESS_CALLBACK callback,
                                    void* user);
    static BOOL EncodeMpegVideoEx(const wchar_t* source, int fieldOrder, int stretchType, const wchar_t* output,
                                  ENCODE_PROGRESS_CALLBACK callback, void* user);
    // With the timeline's source picture given, the disc picture takes the source's shape (see
    // AspectFor) and the source is placed by its displayed shape; without it, 4:3 and square
    // source pixels.
    static BOOL EncodeTimelineVideoEx(IAMTimeline* timeline, int fieldOrder, int stretchType, const wchar_t* output,
                                      ENCODE_PROGRESS_CALLBACK callback, void* user,
                                      const SourcePicture* source = nullptr);
    static BOOL EncodeMpegVideoSized(const wchar_t* source, int fieldOrder, int stretchType, int width, int height,
                                     const wchar_t* output, ENCODE_PROGRESS_CALLBACK callback, void* user);
    static BOOL EncodeTimelineVideoSized(IAMTimeline* timeline, int fieldOrder, int stretchType, int width,
                                         int height, const wchar_t* output, ENCODE_PROGRESS_CALLBACK callback,
                                         void* user, const SourcePicture* source = nullptr);

    // ---- Audio ----
    static BOOL EncodePcmAudioFile(const wchar_t* source, const wchar_t* output, ENCODE_PROGRESS_CALLBACK callback,
                                   void* user);
    static BOOL EncodePcmAudio(IAMTimeline* timeline, const wchar_t* output, ENCODE_PROGRESS_CALLBACK callback,
                               void* user);
    static BOOL EncodeMpegAudioFile(const wchar_t* source, const wchar_t* output, ENCODE_PROGRESS_CALLBACK callback,
                                    void* user);
    static BOOL EncodeMpegAudio(IAMTimeline* timeline, const wchar_t* output, ENCODE_PROGRESS_CALLBACK callback,
                                void* user);
    static BOOL EncodeAudioFile(const wchar_t* source, const wchar_t* output, ENCODE_PROGRESS_CALLBACK callback,
                                void* user);
    static BOOL EncodeAudio(IAMTimeline* timeline, const wchar_t* output, ENCODE_PROGRESS_CALLBACK callback,
                            void* user);

    // ---- Settings and results ----
    static void GetVideoEncodeSettings(tag_VIDEO_FORMAT* format, tag_RATE_MODE* rateMode, double* bitRate,
                                       tag_VIDEO_QUALITY* quality);
    // The picture format of the sized wrappers; FALSE when the size has none.
    static BOOL GetSizedVideoFormat(int width, int height, tag_VIDEO_FORMAT* format);
    // A display setting 0..3 as the encoder's stretch mode: 0 → 1, 1 → 2, 2 → 3, 3 → 0.
    static tag_STRECTH_MODE MapStretchType(int stretchType);
    // The aspect ratio of the disc picture for a source: 16:9 for a source shown wider than
    // halfway between 4:3 and 16:9 when the format is full width (720 or 704 samples; DVD-Video
    // allows 16:9 there only), 4:3 otherwise. The title's display setting then fits the source
    // into that shape.
    static tag_ASPECT_RATIO AspectFor(tag_VIDEO_FORMAT format, const SourcePicture& source);
    // Done (0) and no audio in the source (7) count as success.
    static BOOL IsEncodeSuccess(tag_ENCODE_ERR result);

    // ---- Media utilities ----
    static int GuidToString(const GUID& guid, wchar_t* out);
    static HRESULT StringToGuid(const wchar_t* text, GUID* guid);
    static BOOL IsEqualGuid(const GUID& a, const GUID& b);
    static int HexDigitValue(char c);
    static void ParseHexBytes(BYTE* out, const char** cursor, int count, int reverse);
    static int WideToAnsi(char* ansi, const wchar_t* wide, int size);
    static int AnsiToWide(wchar_t* wide, const char* ansi, int size);
    static int RandomInt(int low, int high);
    static double RandomReal(double low, double high);
    static BOOL ScanMp3File(const wchar_t* path, int* version, int* layer, DWORD* averageBitRate, DWORD* peakBitRate,
                            DWORD* sampleRate, DWORD* durationMs);
    static FILE* FindMp3FrameSync(FILE* file);
    static DWORD GetMp3FrameLength(int version, int layer, DWORD kbps, DWORD sampleRate, DWORD padding);
    static int GetMp3SideInfoSize(int version, int protection, int channelMode);
};

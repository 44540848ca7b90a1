#include "app/movie/timeline/utils.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/base/multi_util.h"
#include "app/model/item.h"
#include "app/pictures/slideshow/mpegaudio.h"
#include "platform/base/codepage.h"
#include "platform/kernel/fileapi.h"
#include "platform/kernel/path.h"

namespace {

CUtils::OptionsSource& Options() {
    static CUtils::OptionsSource source;
    return source;
}

CUtils::CancelQuery& Cancel() {
    static CUtils::CancelQuery query;
    return query;
}

BOOL SourceExists(const wchar_t* source) { return source && *source && N_MultiUtil::PathExists(source); }

void RemoveOutput(const wchar_t* output) {
    if (output && *output && N_MultiUtil::PathExists(output)) DeleteFileW(output);
}

// The encoder's full-size picture format of the standard.
tag_VIDEO_FORMAT TvFormat(CTVStandard tv) { return tv.IsPAL() ? VIDEO_FORMAT_720x576 : VIDEO_FORMAT_720x480; }

// The fixed settings of menus, music and slide shows.
void SetFixed(CMpegVideoEncoder& enc, const EncodeOptions& o) {
    enc.SetRateMode(RATE_MODE_CBR);
    enc.SetBitRate(8000000);
    enc.SetVideoQuality(VIDEO_QUALITY_BOTH);
    enc.SetStretchMode(STRECTH_MODE_STRETCH);
    enc.SetAntiFlicker(o.antiFlicker);
}

struct LevelRow {
    tag_RATE_MODE mode;
    double rate;
    bool half;  // 352-wide formats
};
constexpr LevelRow kLevels[8] = {
    {RATE_MODE_CBR, 8000000, false},       {RATE_MODE_CBR, 6000000, false},
    {RATE_MODE_CBR, 4000000, false},       {RATE_MODE_CBR, 3000000, true},
    {RATE_MODE_VBR_2PASS, 6000000, false}, {RATE_MODE_VBR_2PASS, 4000000, false},
    {RATE_MODE_VBR_2PASS, 3000000, false}, {RATE_MODE_VBR_2PASS, 2000000, true},
};

const LevelRow& LevelOf(int level) { return kLevels[level >= 0 && level < 8 ? level : 1]; }


}  // namespace

CUtils::OptionsSource CUtils::SetOptionsSource(OptionsSource source) {
    OptionsSource old = Options();
    Options() = std::move(source);
    return old;
}

EncodeOptions CUtils::ReadOptions() {
    if (Options()) return Options()();
    EncodeOptions o;
    o.tvStandard = ProjectTVStandard();
    return o;
}

CUtils::CancelQuery CUtils::SetCancelQuery(CancelQuery query) {
    CancelQuery old = Cancel();
    Cancel() = std::move(query);
    return old;
}

BOOL CUtils::IsEncodeSuccess(tag_ENCODE_ERR result) {
    // A source without audio is not a failure: silent sources simply get no audio stream.
    return result == ENCODE_ERR_NONE || result == ENCODE_ERR_NO_AUDIO;
}

double SourcePicture::DisplayAspect() const {
    if (width <= 0 || height <= 0 || pixelWidth <= 0 || pixelHeight <= 0) return 0;
    return static_cast<double>(width) * pixelWidth / (static_cast<double>(height) * pixelHeight);
}

tag_ASPECT_RATIO CUtils::AspectFor(tag_VIDEO_FORMAT format, const SourcePicture& source) {
    const bool fullWidth = format >= VIDEO_FORMAT_720x480 && format <= VIDEO_FORMAT_704x576;
    // Halfway between 4:3 and 16:9 (their geometric mean).
    const double between = std::sqrt(4.0 / 3.0 * 16.0 / 9.0);
    return fullWidth && source.DisplayAspect() > between ? ASPECT_RATIO_16_9 : ASPECT_RATIO_4_3;
}

tag_STRECTH_MODE CUtils::MapStretchType(int stretchType) {
    return static_cast<tag_STRECTH_MODE>(((stretchType % 4) + 5) % 4);
}

void CUtils::GetVideoEncodeSettings(tag_VIDEO_FORMAT* format, tag_RATE_MODE* rateMode, double* bitRate,
                                    tag_VIDEO_QUALITY* quality) {
    const EncodeOptions o = ReadOptions();
    const LevelRow& row = LevelOf(o.qualityLevel);
    const bool pal = o.tvStandard.IsPAL();
    if (format)
        *format = row.half ? (pal ? VIDEO_FORMAT_352x576 : VIDEO_FORMAT_352x480) : TvFormat(o.tvStandard);
    if (rateMode) *rateMode = row.mode;
    if (bitRate) *bitRate = row.rate;
    if (quality) *quality = static_cast<tag_VIDEO_QUALITY>(o.qualityFlag);
}

BOOL CUtils::GetSizedVideoFormat(int width, int height, tag_VIDEO_FORMAT* format) {
    const EncodeOptions o = ReadOptions();
    const bool pal = o.tvStandard.IsPAL();
    const int lines = o.tvStandard.Lines();
    tag_VIDEO_FORMAT f;
    if (LevelOf(o.qualityLevel).half) {
        if (width == 352 && height == lines) f = pal ? VIDEO_FORMAT_352x576_2 : VIDEO_FORMAT_352x480_2;
        else f = pal ? VIDEO_FORMAT_352x576 : VIDEO_FORMAT_352x480;
    } else if (width == o.tvStandard.Width() && height == lines) {
        f = pal ? VIDEO_FORMAT_720x576 : VIDEO_FORMAT_720x480;
    } else if (width == 704 && height == lines) {
        f = pal ? VIDEO_FORMAT_704x576 : VIDEO_FORMAT_704x480;
    } else if (width == 352 && height == lines) {
        f = pal ? VIDEO_FORMAT_352x576_2 : VIDEO_FORMAT_352x480_2;
    } else if (width == 352 && height == lines / 2) {
        f = pal ? VIDEO_FORMAT_352x288_MPEG2 : VIDEO_FORMAT_352x240_MPEG2;
    } else {
        return FALSE;
    }
    if (format) *format = f;
    return TRUE;
}

// ---- Video ----

BOOL CUtils::EncodeMpegVideo(const wchar_t* source, const wchar_t* output, ENCODE_PROGRESS_CALLBACK callback,
                             void* user) {
    if (!SourceExists(source)) return FALSE;
    RemoveOutput(output);
    const EncodeOptions o = ReadOptions();
    CMpegVideoEncoder enc(TvFormat(o.tvStandard));
    SetFixed(enc, o);
    tag_ENCODE_ERR result = enc.Encode(source, output, callback, user);
    if (Cancel() && Cancel()(user)) result = ENCODE_ERR_CANCELLED;
    return IsEncodeSuccess(result);
}

BOOL CUtils::EncodeTimelineVideo(IAMTimeline* timeline, const wchar_t* output, ENCODE_PROGRESS_CALLBACK callback,
                                 void* user) {
    if (!timeline) return FALSE;
    RemoveOutput(output);
    const EncodeOptions o = ReadOptions();
    CMpegVideoEncoder enc(TvFormat(o.tvStandard));
    SetFixed(enc, o);
    return IsEncodeSuccess(enc.Encode(timeline, output, callback, user));
}

namespace {

// The disc picture's shape for the source and the shape of the source's pixels.
void SetPictureShape(CMpegVideoEncoder& enc, tag_VIDEO_FORMAT format, const SourcePicture* picture) {
    if (!picture) return;
    enc.SetAspectRatio(CUtils::AspectFor(format, *picture));
    enc.SetSourcePixelAspect(static_cast<int>(picture->pixelWidth), static_cast<int>(picture->pixelHeight));
}

template <class Source>
BOOL EncodeLevel(Source source, int fieldOrder, int stretchType, const wchar_t* output,
                 ENCODE_PROGRESS_CALLBACK callback, void* user, const SourcePicture* picture = nullptr) {
    tag_VIDEO_FORMAT format;
    tag_RATE_MODE mode;
    double rate;
    tag_VIDEO_QUALITY quality;
    CUtils::GetVideoEncodeSettings(&format, &mode, &rate, &quality);
    CMpegVideoEncoder enc(format);
    enc.SetRateMode(mode);
    enc.SetBitRate(rate);
    enc.SetVideoQuality(quality);
    enc.SetStretchMode(CUtils::MapStretchType(stretchType));
    enc.SetFieldOrder(static_cast<tag_FIELD_ORDER>(fieldOrder));
    SetPictureShape(enc, format, picture);
    return CUtils::IsEncodeSuccess(enc.Encode(source, output, callback, user));
}

template <class Source>
BOOL EncodeSized(Source source, int fieldOrder, int stretchType, int width, int height, const wchar_t* output,
                 ENCODE_PROGRESS_CALLBACK callback, void* user, const SourcePicture* picture = nullptr) {
    tag_VIDEO_FORMAT format;
    if (!CUtils::GetSizedVideoFormat(width, height, &format)) return FALSE;
    const EncodeOptions o = CUtils::ReadOptions();
    const LevelRow& row = LevelOf(o.qualityLevel);
    CMpegVideoEncoder enc(format);
    enc.SetRateMode(row.mode);
    enc.SetBitRate(row.rate);
    enc.SetVideoQuality(static_cast<tag_VIDEO_QUALITY>(o.qualityFlag));
    enc.SetFieldOrder(static_cast<tag_FIELD_ORDER>(fieldOrder));
    enc.SetStretchMode(CUtils::MapStretchType(stretchType));
    SetPictureShape(enc, format, picture);
    return CUtils::IsEncodeSuccess(enc.Encode(source, output, callback, user));
}

}  // namespace

BOOL CUtils::EncodeMpegVideoEx(const wchar_t* source, int fieldOrder, int stretchType, const wchar_t* output,
                               ENCODE_PROGRESS_CALLBACK callback, void* user) {
    if (!SourceExists(source)) return FALSE;
    RemoveOutput(output);
    return EncodeLevel(source, fieldOrder, stretchType, output, callback, user);
}

BOOL CUtils::EncodeTimelineVideoEx(IAMTimeline* timeline, int fieldOrder, int stretchType, const wchar_t* output,
                                   ENCODE_PROGRESS_CALLBACK callback, void* user, const SourcePicture* source) {
    if (!timeline) return FALSE;
    RemoveOutput(output);
    return EncodeLevel(timeline, fieldOrder, stretchType, output, callback, user, source);
}

BOOL CUtils::EncodeMpegVideoSized(const wchar_t* source, int fieldOrder, int stretchType, int width, int height,
                                  const wchar_t* output, ENCODE_PROGRESS_CALLBACK callback, void* user) {
    // The old output goes first; a missing source reaches the encoder, which reports it.
    RemoveOutput(output);
    return EncodeSized(source, fieldOrder, stretchType, width, height, output, callback, user);
}

BOOL CUtils::EncodeTimelineVideoSized(IAMTimeline* timeline, int fieldOrder, int stretchType, int width, int height,
                                      const wchar_t* output, ENCODE_PROGRESS_CALLBACK callback, void* user,
                                      const SourcePicture* source) {
    RemoveOutput(output);
    if (!timeline) return FALSE;
    return EncodeSized(timeline, fieldOrder, stretchType, width, height, output, callback, user, source);
}

// ---- Audio ----

BOOL CUtils::EncodePcmAudioFile(const wchar_t* source, const wchar_t* output, ENCODE_PROGRESS_CALLBACK callback,
                                void* user) {
    if (!SourceExists(source)) return FALSE;
    RemoveOutput(output);
    CPcmAudioEncoder enc;
    return IsEncodeSuccess(enc.Encode(source, output, callback, user));
}

BOOL CUtils::EncodePcmAudio(IAMTimeline* timeline, const wchar_t* output, ENCODE_PROGRESS_CALLBACK callback,
                            void* user) {
    if (!timeline) return FALSE;
    RemoveOutput(output);
    CPcmAudioEncoder enc;
    return IsEncodeSuccess(enc.Encode(timeline, output, callback, user));
}

BOOL CUtils::EncodeMpegAudioFile(const wchar_t* source, const wchar_t* output, ENCODE_PROGRESS_CALLBACK callback,
                                 void* user) {
    if (!SourceExists(source)) return FALSE;
    RemoveOutput(output);
    CMpegAudioEncoder enc(AUDIO_FORMAT_48000);
    return IsEncodeSuccess(enc.Encode(source, output, callback, user));
}

BOOL CUtils::EncodeMpegAudio(IAMTimeline* timeline, const wchar_t* output, ENCODE_PROGRESS_CALLBACK callback,
                             void* user) {
    if (!timeline) return FALSE;
    RemoveOutput(output);
    CMpegAudioEncoder enc(AUDIO_FORMAT_48000);
    return IsEncodeSuccess(enc.Encode(timeline, output, callback, user));
}

BOOL CUtils::EncodeAudioFile(const wchar_t* source, const wchar_t* output, ENCODE_PROGRESS_CALLBACK callback,
                             void* user) {
    return ReadOptions().mpegAudio ? EncodeMpegAudioFile(source, output, callback, user)
                                   : EncodePcmAudioFile(source, output, callback, user);
}

BOOL CUtils::EncodeAudio(IAMTimeline* timeline, const wchar_t* output, ENCODE_PROGRESS_CALLBACK callback,
                         void* user) {
    return ReadOptions().mpegAudio ? EncodeMpegAudio(timeline, output, callback, user)
                                   : EncodePcmAudio(timeline, output, callback, user);
}

// ---- GUID and hexadecimal text ----

int CUtils::GuidToString(const GUID& g, wchar_t* out) {
    static const wchar_t kHex[] = L"0123456789ABCDEF";
    BYTE bytes[16];
    bytes[0] = BYTE(g.Data1 >> 24), bytes[1] = BYTE(g.Data1 >> 16), bytes[2] = BYTE(g.Data1 >> 8),
    bytes[3] = BYTE(g.Data1);
    bytes[4] = BYTE(g.Data2 >> 8), bytes[5] = BYTE(g.Data2);
    bytes[6] = BYTE(g.Data3 >> 8), bytes[7] = BYTE(g.Data3);
    std::memcpy(bytes + 8, g.Data4, 8);
    int n = 0;
    out[n++] = L'{';
    for (int i = 0; i < 16; ++i) {
        out[n++] = kHex[bytes[i] >> 4];
        out[n++] = kHex[bytes[i] & 15];
        if (i == 3 || i == 5 || i == 7 || i == 9) out[n++] = L'-';
    }
    out[n++] = L'}';
    out[n] = 0;
    return 38;
}

int CUtils::HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

void CUtils::ParseHexBytes(BYTE* out, const char** cursor, int count, int reverse) {
    const char* p = *cursor;
    for (int i = 0; i < count; ++i) {
        if (*p == '-') ++p;
        // A text that ends early reads as zero digits and the cursor stays on its end.
        const int hi = *p ? HexDigitValue(*p++) : 0;
        const int lo = *p ? HexDigitValue(*p++) : 0;
        out[reverse ? count - 1 - i : i] = static_cast<BYTE>(hi * 16 + lo);
    }
    *cursor = p;
}

HRESULT CUtils::StringToGuid(const wchar_t* text, GUID* guid) {
    if (!text || !guid) return E_FAIL;
    char ansi[64] = {};
    WideToAnsi(ansi, text, sizeof ansi);
    ansi[sizeof ansi - 1] = 0;
    if (ansi[0] != '{') return E_FAIL;
    const char* p = ansi + 1;
    BYTE d1[4], d2[2], d3[2];
    GUID g{};
    ParseHexBytes(d1, &p, 4, 1);
    ParseHexBytes(d2, &p, 2, 1);
    ParseHexBytes(d3, &p, 2, 1);
    ParseHexBytes(g.Data4, &p, 8, 0);
    g.Data1 = uint32_t(d1[0]) | uint32_t(d1[1]) << 8 | uint32_t(d1[2]) << 16 | uint32_t(d1[3]) << 24;
    g.Data2 = uint16_t(d2[0] | d2[1] << 8);
    g.Data3 = uint16_t(d3[0] | d3[1] << 8);
    if (*p == '}') {
        *guid = g;
        return S_OK;
    }
    *guid = GUID{};
    return E_FAIL;
}

BOOL CUtils::IsEqualGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// ---- Text ----

int CUtils::WideToAnsi(char* ansi, const wchar_t* wide, int size) {
    return WideCharToMultiByte(CP_ACP, 0, wide, -1, ansi, size, "-", nullptr);
}

int CUtils::AnsiToWide(wchar_t* wide, const char* ansi, int size) {
    return MultiByteToWideChar(CP_ACP, 0, ansi, -1, wide, size);
}

// ---- Random numbers ----

int CUtils::RandomInt(int low, int high) {
    // An empty range has one answer; the division by its width would be by zero.
    if (high == low) return low;
    return low + std::rand() % (high - low);
}

// rand() here reaches far beyond 32767; its low 15 bits keep the range the formula is made for.
double CUtils::RandomReal(double low, double high) { return low + (std::rand() & 0x7FFF) * (high - low) / 32767.0; }

// ---- MPEG audio scan ----

FILE* CUtils::FindMp3FrameSync(FILE* file) { return FindMpegAudioFrameSync(file); }

DWORD CUtils::GetMp3FrameLength(int version, int layer, DWORD kbps, DWORD sampleRate, DWORD padding) {
    return MpegAudioFrameLength(version, layer, kbps, sampleRate, padding);
}

int CUtils::GetMp3SideInfoSize(int version, int protection, int channelMode) {
    return MpegAudioSideInfoSize(version, protection, channelMode);
}

BOOL CUtils::ScanMp3File(const wchar_t* path, int* version, int* layer, DWORD* averageBitRate, DWORD* peakBitRate,
                         DWORD* sampleRate, DWORD* durationMs) {
    return ReadMpegAudioInfo(path, version, layer, averageBitRate, peakBitRate, sampleRate, durationMs);
}

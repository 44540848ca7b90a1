#include "app/movie/timeline/utils.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/base/multi_util.h"
#include "app/frame/sys_settings.h"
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

tag_VIDEO_FORMAT TvFormat(int tvSystem) { return tvSystem == 1 ? VIDEO_FORMAT_720x576 : VIDEO_FORMAT_720x480; }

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

// ISO/IEC 11172-3 and 13818-3 bit rates (kbit/s) by index.
constexpr DWORD kRateV1[3][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
};
constexpr DWORD kRateV2[2][16] = {
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
};

}  // namespace

CUtils::OptionsSource CUtils::SetOptionsSource(OptionsSource source) {
    OptionsSource old = Options();
    Options() = std::move(source);
    return old;
}

EncodeOptions CUtils::ReadOptions() {
    if (Options()) return Options()();
    EncodeOptions o;
    if (CSysSettings* sys = CSysSettings::GetInstance()) o.tvSystem = sys->m_nTVSystem;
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

tag_STRECTH_MODE CUtils::MapStretchType(int stretchType) {
    return static_cast<tag_STRECTH_MODE>(((stretchType % 4) + 5) % 4);
}

void CUtils::GetVideoEncodeSettings(tag_VIDEO_FORMAT* format, tag_RATE_MODE* rateMode, double* bitRate,
                                    tag_VIDEO_QUALITY* quality) {
    const EncodeOptions o = ReadOptions();
    const LevelRow& row = LevelOf(o.qualityLevel);
    const bool pal = o.tvSystem == 1;
    if (format)
        *format = row.half ? (pal ? VIDEO_FORMAT_352x576 : VIDEO_FORMAT_352x480) : TvFormat(o.tvSystem);
    if (rateMode) *rateMode = row.mode;
    if (bitRate) *bitRate = row.rate;
    if (quality) *quality = static_cast<tag_VIDEO_QUALITY>(o.qualityFlag);
}

BOOL CUtils::GetSizedVideoFormat(int width, int height, tag_VIDEO_FORMAT* format) {
    const EncodeOptions o = ReadOptions();
    const bool pal = o.tvSystem == 1;
    const int lines = pal ? 576 : 480;
    tag_VIDEO_FORMAT f;
    if (LevelOf(o.qualityLevel).half) {
        if (width == 352 && height == lines) f = pal ? VIDEO_FORMAT_352x576_2 : VIDEO_FORMAT_352x480_2;
        else f = pal ? VIDEO_FORMAT_352x576 : VIDEO_FORMAT_352x480;
    } else if (width == 720 && height == lines) {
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
    CMpegVideoEncoder enc(TvFormat(o.tvSystem));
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
    CMpegVideoEncoder enc(TvFormat(o.tvSystem));
    SetFixed(enc, o);
    return IsEncodeSuccess(enc.Encode(timeline, output, callback, user));
}

namespace {

template <class Source>
BOOL EncodeLevel(Source source, int fieldOrder, int stretchType, const wchar_t* output,
                 ENCODE_PROGRESS_CALLBACK callback, void* user) {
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
    return CUtils::IsEncodeSuccess(enc.Encode(source, output, callback, user));
}

template <class Source>
BOOL EncodeSized(Source source, int fieldOrder, int stretchType, int width, int height, const wchar_t* output,
                 ENCODE_PROGRESS_CALLBACK callback, void* user) {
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
                                   ENCODE_PROGRESS_CALLBACK callback, void* user) {
    if (!timeline) return FALSE;
    RemoveOutput(output);
    return EncodeLevel(timeline, fieldOrder, stretchType, output, callback, user);
}

BOOL CUtils::EncodeMpegVideoSized(const wchar_t* source, int fieldOrder, int stretchType, int width, int height,
                                  const wchar_t* output, ENCODE_PROGRESS_CALLBACK callback, void* user) {
    // The old output goes first; a missing source reaches the encoder, which reports it.
    RemoveOutput(output);
    return EncodeSized(source, fieldOrder, stretchType, width, height, output, callback, user);
}

BOOL CUtils::EncodeTimelineVideoSized(IAMTimeline* timeline, int fieldOrder, int stretchType, int width, int height,
                                      const wchar_t* output, ENCODE_PROGRESS_CALLBACK callback, void* user) {
    RemoveOutput(output);
    if (!timeline) return FALSE;
    return EncodeSized(timeline, fieldOrder, stretchType, width, height, output, callback, user);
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

FILE* CUtils::FindMp3FrameSync(FILE* file) {
    if (!file) return nullptr;
    int prev = -1;
    for (;;) {
        const int c = std::fgetc(file);
        if (c == EOF) return nullptr;
        if (prev == 0xFF && (c & 0xE0) == 0xE0) {
            if (std::fseek(file, -2, SEEK_CUR) != 0) return nullptr;
            return file;
        }
        prev = c;
    }
}

DWORD CUtils::GetMp3FrameLength(int version, int layer, DWORD kbps, DWORD sampleRate, DWORD padding) {
    if (sampleRate == 0) return 0;
    if (layer == 1 && (version == 100 || version == 200)) return (padding + kbps * 12000u / sampleRate) * 4u;
    if ((version == 100 && (layer == 2 || layer == 3)) || (version == 200 && layer == 2))
        return padding + kbps * 144000u / sampleRate;
    if (layer == 3 && (version == 200 || version == 250)) return padding + kbps * 72000u / sampleRate;
    return 0;
}

int CUtils::GetMp3SideInfoSize(int version, int protection, int channelMode) {
    int size = protection == 0 ? 2 : 0;
    if (version == 100) size += channelMode == 3 ? 17 : 32;
    else if (version / 100 == 2) size += channelMode == 3 ? 9 : 17;
    return size;
}

BOOL CUtils::ScanMp3File(const wchar_t* path, int* version, int* layer, DWORD* averageBitRate, DWORD* peakBitRate,
                         DWORD* sampleRate, DWORD* durationMs) {
    if (averageBitRate) *averageBitRate = 0;
    if (peakBitRate) *peakBitRate = 0;
    if (sampleRate) *sampleRate = 0;
    if (durationMs) *durationMs = 0;
    if (!path) return FALSE;
    FILE* f = std::fopen(plat::ToNativePath(path).c_str(), "rb");
    if (!f) return FALSE;
    if (!FindMp3FrameSync(f)) {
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
        if (std::fread(h, 1, 4, f) < 4) break;
        if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) {
            if (std::fseek(f, p, SEEK_SET) != 0) break;
            // Step past this byte so the search finds the next sync, not this position.
            std::fgetc(f);
            if (!FindMp3FrameSync(f)) break;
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
        const DWORD length = GetMp3FrameLength(ver, lay, kbps, rate, pad);
        if (length == 0) return fail();
        seconds += length * 8.0 / bps;
        if (std::fseek(f, p + static_cast<long>(length), SEEK_SET) != 0) return fail();
        ++frames;
    }
    std::fclose(f);
    if (frames == 0) return FALSE;
    if (peakBitRate) *peakBitRate = peak;
    if (averageBitRate) *averageBitRate = static_cast<DWORD>(std::floor(sum / frames));
    if (durationMs) *durationMs = static_cast<DWORD>(std::floor(seconds * 1000.0));
    return TRUE;
}

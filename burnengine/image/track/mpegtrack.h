// Video CD movie tracks: the pack-level reader of an MPEG-1 program stream and the track
// (kind 35) that writes such a stream as Mode 2 Form 2 sectors, one pack per sector, with
// the sub-headers of the Video CD layout.
#pragma once

#include "burnengine/image/track/track.h"
#include "platform/base/types.h"

constexpr DWORD kMpegPackBytes = 2324;     // payload of one Form 2 sector
constexpr DWORD kMpegLeadBlocks = 30;      // empty Form 2 blocks in front of the packs
constexpr DWORD kMpegTailBlocks = 45;      // empty Form 2 blocks after the packs
constexpr DWORD kMpegScanMessage = 0x0400 + 200;  // progress message of the pack scan

// Pack classes (ClassifyPack): what the bytes at the start of a pack announce.
enum MpegPackClass : int {
    MPEG_PACK_AUDIO_HEADER = 0,  // system header, audio stream first
    MPEG_PACK_VIDEO_HEADER = 1,  // system header, video stream first
    MPEG_PACK_AUDIO = 2,
    MPEG_PACK_VIDEO = 3,
    MPEG_PACK_OTHER = 4,
};

// Pack-class table entries (4 bits a pack); kMpegEntryLast marks the stream's last pack.
enum : BYTE {
    kMpegEntryVideo = 0,
    kMpegEntryAudio = 1,
    kMpegEntryVideoHeader = 2,
    kMpegEntryAudioHeader = 3,
    kMpegEntryOther = 4,
    kMpegEntryLast = 8,
};

// Video CD video format codes.
enum : BYTE {
    kVcdFormatNtsc = 0,     // 352 x 240 at 29.97 Hz
    kVcdFormatPal = 1,      // 352 x 288 at 25 Hz
    kVcdFormatFilm = 2,     // 352 x 240 at 23.976 Hz
    kVcdFormatNone = 255,
};

struct MpegVideoInfo {
    DWORD packetLength;
    DWORD packSize;
    DWORD width;
    DWORD height;
    DWORD frameRateCode;
    DWORD aspectCode;
    DWORD bitRate;       // bit/s
    DWORD vbvBytes;
    DWORD vcdFormat;     // kVcdFormat...
};

struct MpegAudioInfo {
    DWORD packetLength;
    DWORD packSize;
    DWORD layerField;    // 2 bits of the frame header; 2 = Layer II
    DWORD bitRate;       // bit/s
    DWORD samplingIndex; // 0 = 44.1 kHz
    DWORD mode;          // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
};

// Per-field results of the compliance checks: 1 where the field passed.
struct MpegVideoCheck {
    int packetLength, packSize, width, height, aspect, frameRate, bitRate, format;
};
struct MpegAudioCheck {
    int packSize, packetLength, layer, bitRate, sampling, mode;
};

// Progress of the pack scan: (window, message, wParam, lParam) as a window message would
// carry it; lParam is the percentage done.
typedef void (*MpegProgressProc)(void* window, DWORD message, ULONG_PTR wParam, LONG_PTR lParam);

class CMpegFileReader {
public:
    CMpegFileReader() = default;
    ~CMpegFileReader();
    CMpegFileReader(const CMpegFileReader&) = delete;
    CMpegFileReader& operator=(const CMpegFileReader&) = delete;

    // 1 when the file opens, fits 32-bit sizes and its first pack starts at byte 0.
    int Open(LPCSTR path, DWORD* size);
    void CloseFile();
    int IsOpen() const { return m_file != nullptr; }
    // Position -1 starts at the file's beginning; later calls step to the pack after the
    // one at *position. 1 with up to 2324 bytes of the pack in buffer (the rest zeroed).
    int NextPack(LONGLONG* position, BYTE* buffer);
    int FindPackOfClass(LONGLONG* position, BYTE* buffer, int packClass);
    static int ClassifyPack(const BYTE* buffer);
    void SurveyStreams(int* videoSeen, int* videoHeaderFirst, int* audioSeen, int* audioHeaderFirst);
    int IsMpeg1();
    // The distances from the first video and the first audio pack with a system header to
    // the next pack; the track reads its packs with them after the scan. 1 when both are found.
    int GetPackSizes(DWORD* videoPackSize, DWORD* audioPackSize);
    // The stream records of the first video and audio packets, with their pack sizes.
    void ReadVideoInfo(MpegVideoInfo* out);
    void ReadAudioInfo(MpegAudioInfo* out);
    static int CheckVideo(const MpegVideoInfo& info, MpegVideoCheck* results);
    static int CheckAudio(const MpegAudioInfo& info, MpegAudioCheck* results);
    // Walks every pack and fills the class table; a last pack that the file's end cuts
    // short counts too. 1 when the walk reached the end of the file, 0 when the pack sizes
    // are not found or a read failed (the count then holds the packs reached).
    int ScanPacks(MpegProgressProc progress, void* window, DWORD* packCount);
    void SetPackClass(DWORD index, BYTE entry);
    BYTE GetPackClass(DWORD index) const;
    // Both records and both pack sizes found in a buffer of stream data: 1.
    static int AnalyseBuffer(DWORD size, const BYTE* buffer, MpegVideoInfo* video, MpegAudioInfo* audio);

    DWORD GetFileSize() const { return m_size; }
    DWORD GetVideoPackSize() const { return m_videoPackSize; }
    DWORD GetAudioPackSize() const { return m_audioPackSize; }

    static void ParseVideoPack(const BYTE* pack, DWORD bytes, MpegVideoInfo* out);
    static void ParseAudioPack(const BYTE* pack, DWORD bytes, MpegAudioInfo* out);

private:
    DWORD ReadAt(LONGLONG position, BYTE* buffer, DWORD bytes);
    // From the first pack of the class to the next pack; 0 when either is not found.
    DWORD PackSizeAfter(int packClass);

    HANDLE m_file = nullptr;
    DWORD m_size = 0;
    BYTE* m_classes = nullptr;
    DWORD m_classBytes = 0;
    DWORD m_videoPackSize = 0;
    DWORD m_audioPackSize = 0;
    char m_path[270] = {};
};

class CMpegTrack : public CTrack {
public:
    CMpegTrack() = default;
    ~CMpegTrack() override;

    // 0 when the file is an MPEG-1 program stream whose first packs are within the Video CD
    // limits (the packs are counted by ScanAndClose); 1214 otherwise. The file is closed.
    int Init(LPCSTR path);
    void ScanAndClose(MpegProgressProc progress, void* window);
    ULONGLONG GetByteSize() { return static_cast<ULONGLONG>(GetBlockCount()) * kBlockMode1; }
    void SetTrackNumber(int number) { m_trackNumber = static_cast<WORD>(number); }
    int GetTrackNumber() const { return m_trackNumber; }
    DWORD GetPackCount() const { return m_packCount; }
    int GetVideoFormat() const { return static_cast<int>(m_video.vcdFormat); }
    const MpegVideoInfo& GetVideoInfo() const { return m_video; }
    const MpegAudioInfo& GetAudioInfo() const { return m_audio; }

    int Prepare(CDriverProxy* drive) override;
    int Open() override;
    int Read(BYTE* buffer, DWORD blocks, DWORD* blocksRead) override;
    int Close() override;
    int Cleanup(int reserved) override;
    int GetKind(LPSTR path) override;
    DWORD GetBlockCount() override { return m_packCount + kMpegLeadBlocks + kMpegTailBlocks; }
    DWORD GetBlockSize() override { return kBlockMode2; }
    DWORD GetDataOffset() override { return 8; }
    int GetSourceFlag() override { return 0; }
    ULONGLONG GetTempSpace() override { return 0; }
    int NeedsPostGap() override { return 1; }
    int CanVerifyByReadBack() override { return 1; }
    int CanVerifyByCommand() override { return 1; }
    int GetModeCode() override { return kModeData2; }
    int IsCached() override { return m_cached; }
    void SetCached(int flag) override { m_cached = flag; }

private:
    void FillBlock(BYTE* block, DWORD index);
    int ReadPack(DWORD pack, BYTE* out);

    char m_path[270] = {};
    DWORD m_fileSize = 0;
    DWORD m_packCount = 0;
    WORD m_trackNumber = 2;
    MpegVideoInfo m_video{};
    MpegAudioInfo m_audio{};
    CMpegFileReader m_reader;
    DWORD m_position = 0;
    HANDLE m_file = nullptr;
    ULONGLONG m_fileOffset = 0;   // where the next pack's bytes start in the open file
    DWORD m_nextPack = 0;         // the pack those bytes belong to
    int m_cached = 0;
};

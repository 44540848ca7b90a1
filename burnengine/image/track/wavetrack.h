// Audio tracks: WAV and AIFF files (44,100 Hz, 16-bit stereo) and CD-DA tracks of a disc in
// a reading drive named by a CD-DA marker file; the WAV file helpers and the mono
// converter. Audio blocks are 2352 bytes: 588 stereo frames of 16-bit little-endian samples.
#pragma once

#include "burnengine/image/track/track.h"
#include "platform/base/types.h"

constexpr int kMaxFilterIds = 50;
constexpr int kPathSize = 270;
constexpr int kCddaMarkerSize = 44;

// ---- WAV helpers ------------------------------------------------------------------------------

// The 14-byte format header (tag, channels, rate, byte rate, block align) and the size of
// the "data" chunk. 1 on success, else 0.
BOOL ReadWavFormat(LPCSTR path, BYTE format[14], DWORD* dataSize);
// A handle positioned at the first byte of the "data" chunk, or null.
HANDLE OpenWavData(LPCSTR path);
// 0, or 9 when fewer bytes came.
int ReadWavData(HANDLE wav, void* buffer, DWORD bytes);
void CloseWavData(HANDLE wav);
// The 44-byte PCM header of a RIFF WAVE file.
void BuildWavHeader(BYTE header[44], DWORD dataSize, WORD channels, DWORD rate, WORD bits);
// The 18-byte format record (format tag 1, cbSize 0).
void BuildWaveFormat(BYTE format[18], WORD channels, DWORD rate, WORD bits);

// Progress of ConvertWavToMono: (total, done, user value).
using WavProgressFunc = void (*)(DWORD total, DWORD done, void* user);
// Resamples a 16-bit mono WAV file down to `rate` by keeping every (source rate / rate)-th
// sample. 0 on success; 2 no room, 3 source unreadable, 4 wrong source format, 5 no
// memory, 6 cannot open or create, 8 writing failed, 9 reading failed. `size` receives the
// bytes the destination needs, `written` the data bytes written.
int ConvertWavToMono(LPCSTR source, LPCSTR destination, DWORD rate, DWORD* size,
                     DWORD* written, WavProgressFunc progress, void* user);

// ---- WAV and AIFF tracks ---------------------------------------------------------------------

class CWaveTrack : public CTrack {
public:
    CWaveTrack();
    ~CWaveTrack() override;

    int Prepare(CDriverProxy* drive) override;
    int Open() override;
    int Read(BYTE* buffer, DWORD blocks, DWORD* blocksRead) override;
    int Close() override;
    int Cleanup(int reserved) override;
    int GetKind(LPSTR path) override;
    DWORD GetBlockCount() override;
    DWORD GetBlockSize() override { return kBlockRaw; }
    DWORD GetDataOffset() override { return 0; }
    int GetSourceFlag() override { return 0; }
    ULONGLONG GetTempSpace() override { return 0; }
    int NeedsPostGap() override { return 0; }
    int CanVerifyByReadBack() override { return 0; }
    int CanVerifyByCommand() override { return 0; }
    int GetModeCode() override { return kModeAudio; }
    int IsCached() override { return m_cached; }
    void SetCached(int flag) override { m_cached = flag; }
    void SetFilterManager(CAudioFilterHook* manager) override { m_filter = manager; }
    void SetFilterIds(const int* ids, int count) override;
    void GetFilterIds(int* ids, int* count) override;
    void SetUseConverted(int flag) override { m_useConverted = flag; }
    void SetConvertedFile(char* path) override;
    LPCSTR GetSourcePath() override { return m_path; }

    int Init(LPCSTR path);
    DWORD SetRange(DWORD first, DWORD last);
    void GetRange(DWORD* first, DWORD* last);
    void GetWholeBlockCount(DWORD* out);
    int IsPlayable() { return m_playable; }
    // Preview playback through the "waveaudio" device, which this system does not have:
    // Play answers 1220.
    int Play(HWND notify);
    void StopPreview();
    int GetPreviewPosition(DWORD* samples);

    BOOL IsAiff() const { return m_aiff; }

private:
    int ParseWav(LPCSTR path, DWORD* blocks, ULONGLONG* dataOffset, BOOL* playable);
    int ParseAiff(LPCSTR path, DWORD* blocks, ULONGLONG* dataOffset);

    char m_path[kPathSize] = {};
    BOOL m_aiff = FALSE;
    DWORD m_wholeBlocks = 0;
    DWORD m_first = 0;
    DWORD m_last = 0;
    DWORD m_length = 0;
    DWORD m_position = 0;
    HANDLE m_file = nullptr;
    ULONGLONG m_dataOffset = 0;   // WAV "data" or AIFF sample data
    BOOL m_playable = FALSE;
    int m_cached = 0;
    char* m_converted = nullptr;
    int m_useConverted = 0;
    CAudioFilterHook* m_filter = nullptr;
    int m_filterIds[kMaxFilterIds] = {};
    int m_filterCount = 0;
    UINT m_previewDevice = 0;
};

// ---- CD-DA tracks of a disc in a reading drive -------------------------------------------------

// A reading drive as the CD-DA track uses it.
class CCddaSourceDrive {
public:
    virtual ~CCddaSourceDrive() = default;
    virtual int SetAudioMode(int on) = 0;
    // Phase 0 starts, 1 reads `blocks` blocks from `start` into the buffer, 2 ends; non-zero
    // on failure.
    virtual int AudioRead(int phase, DWORD start, DWORD blocks, BYTE* buffer) = 0;
    // Status 15 when the track exists.
    virtual int GetTrackInfo(int track, BYTE* status, DWORD* start, DWORD* length) = 0;
    // The drive's bound driver, through which the library's wait-for-disc dialog watches the
    // tray; null for a drive without one (the disc is then only checked, never asked for).
    virtual CDriverProxy* GetProxy() { return nullptr; }
};

// The reading drives of a library handle, and the drive hider's two steps around an
// extraction.
class CReadingDriveRegistry {
public:
    virtual ~CReadingDriveRegistry() = default;
    virtual int GetDriveCount() = 0;
    // 1-based; the description begins "(X:) ".
    virtual LPCSTR GetDriveDescription(int index) = 0;
    virtual CCddaSourceDrive* GetDrive(int index) = 0;
    virtual void HideDrives() {}
    virtual void ShowDrives() {}
};

// The library's progress record: seventeen fields, pointer-sized so field 11 can carry text.
struct TrackProgressRecord {
    ULONG_PTR field[17];
};
using TrackProgressFunc = int (*)(void* user, TrackProgressRecord* record);
using TrackCancelFunc = int (*)(int phase, void* user);
// The check the wait-for-disc dialog runs on the drive: 1 when the disc suits, else 0 with
// the reason in `text256` (256 bytes). `output` is what the asker handed the dialog.
using CddaDiscCheckFunc = int (*)(CDriverProxy* drive, LPSTR text256, void* output);
// The recording library's wait-for-disc dialog (resource module, parent, output, requirement
// word, drive, message, check): checks once without a window and shows itself only when the
// disc does not suit yet; 1 once it suits, 0 when the user gave up.
using CddaWaitDialogFunc = int (*)(HMODULE module, HWND parent, void* output, DWORD requirement, CDriverProxy* drive,
                                   LPCSTR message, CddaDiscCheckFunc check);
// The requirement word that leaves the whole decision to the check.
constexpr DWORD kDiscCheckedByCallback = 0x10000000;

class CCddaFileTrack : public CTrack {
public:
    CCddaFileTrack();
    ~CCddaFileTrack() override;

    int Prepare(CDriverProxy* drive) override;
    int Open() override;
    int Read(BYTE* buffer, DWORD blocks, DWORD* blocksRead) override;
    int Close() override;
    int Cleanup(int reserved) override;
    int GetKind(LPSTR path) override;
    DWORD GetBlockCount() override { return m_length; }
    DWORD GetBlockSize() override { return kBlockRaw; }
    DWORD GetDataOffset() override { return 0; }
    int GetSourceFlag() override { return 1; }
    ULONGLONG GetTempSpace() override;
    int NeedsPostGap() override { return 0; }
    int CanVerifyByReadBack() override { return 0; }
    int CanVerifyByCommand() override { return 0; }
    int GetModeCode() override { return kModeAudio; }
    int IsCached() override { return IsDirect() ? 0 : m_cached; }
    void SetCached(int flag) override { m_cached = flag; }
    void SetFilterManager(CAudioFilterHook* manager) override { m_filter = manager; }
    void SetFilterIds(const int* ids, int count) override;
    void GetFilterIds(int* ids, int* count) override;
    void SetUseConverted(int flag) override { m_useConverted = flag; }
    void SetConvertedFile(char* path) override;
    LPCSTR GetSourcePath() override { return m_tempPath; }

    // The marker must lie on a CD-ROM drive and be valid; else 1215.
    int Init(LPCSTR markerPath);
    int InitFromMarker(LPCSTR markerPath, const BYTE marker[kCddaMarkerSize]);
    void GetSourceInfo(int* driveLetter, DWORD* serial, int* trackNumber);
    // 0 when the marker file again equals the stored bytes (re-read every 2 seconds),
    // non-zero after 31 attempts.
    int WaitForDisc();
    // 1 when the source drive holds the marker's track (same start, length within -2..+1);
    // else 0 with string 12405 of the prompt module in `message` (512 bytes).
    int CheckDisc(LPSTR message);
    // The wait-for-disc dialog's check: CheckDisc of the track handed as `output`.
    static int CheckSourceDisc(CDriverProxy* drive, LPSTR text256, void* output);

    void SetDriveRegistry(CReadingDriveRegistry* registry) { m_registry = registry; }
    void SetPromptNumber(WORD number) { m_promptNumber = number; }
    void SetTempFolder(LPCSTR folder);
    void SetProgressCallback(TrackProgressFunc f, void* user) { m_progress = f; m_progressUser = user; }
    void SetCancelCallback(TrackCancelFunc f, void* user) { m_cancel = f; m_cancelUser = user; }
    void SetDirectRead(int on, int mode) { m_direct = on; m_directMode = mode; }
    // The prompt switch, the module of its texts (12404, 12405), the dialog's parent and the
    // library's wait-for-disc dialog. With the switch on, Prepare (and Open in direct mode)
    // asks for the source disc through the dialog: string 12404 with the drive letter and
    // the prompt number, the track's own check, and 1213 when the user gives up.
    void SetPrompt(HMODULE module, HWND parent, int on, CddaWaitDialogFunc dialog);

    // Checks a 44-byte marker: "RIFF" and "CDDAfmt".
    static BOOL IsValidMarker(const BYTE* marker, DWORD size);

private:
    bool IsDirect() const { return m_direct && m_directMode == 1; }
    int FindDrive();
    int AskForDisc();
    int Extract();
    void EndAudioReading();

    char m_markerPath[kPathSize] = {};
    BYTE m_marker[kCddaMarkerSize] = {};
    int m_driveLetter = 0;  // 0 = A
    DWORD m_serial = 0;
    WORD m_trackNumber = 0;
    DWORD m_start = 0;
    DWORD m_length = 0;
    WORD m_promptNumber = 0;
    CReadingDriveRegistry* m_registry = nullptr;
    CCddaSourceDrive* m_drive = nullptr;
    int m_direct = 0;
    int m_directMode = 0;
    char m_tempFolder[kPathSize] = {};
    char m_tempPath[kPathSize] = {};
    char* m_converted = nullptr;
    int m_useConverted = 0;
    HMODULE m_promptModule = nullptr;
    HWND m_promptParent = nullptr;
    int m_promptOn = 0;
    CddaWaitDialogFunc m_waitDialog = nullptr;
    TrackProgressFunc m_progress = nullptr;
    void* m_progressUser = nullptr;
    TrackCancelFunc m_cancel = nullptr;
    void* m_cancelUser = nullptr;
    int m_cached = 0;
    CAudioFilterHook* m_filter = nullptr;
    int m_filterIds[kMaxFilterIds] = {};
    int m_filterCount = 0;
    DWORD m_position = 0;
    HANDLE m_file = nullptr;      // temporary file
    HANDLE m_wav = nullptr;       // converted WAV data
    bool m_reading = false;       // the drive is in audio-reading state
};

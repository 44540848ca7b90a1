// CMusic: one audio file of the project (a menu page's background music, a movie title's own
// music, a song of a music title, the music of a slide show). It knows what kind of file it is
// and whether its audio may go onto the disc unchanged (the authoring library's probes), how
// long it is (the media detector), how many bytes it will take on the disc, and it plays the
// file for preview through a filter graph that keeps only the audio of a file with video.
#pragma once

#include <cstdint>

#include "platform/base/cstring.h"
#include "platform/base/types.h"
#include "vtsauthor/vtsauthor.h"

struct IGraphBuilder;
struct IMediaControl;
struct IMediaSeeking;
struct IMediaEventEx;
struct IBaseFilter;

// The class of an audio file.
enum MusicFormat {
    MUSICFORMAT_OTHER = 0,           // the authoring library does not recognise it (WAV, ...)
    MUSICFORMAT_MPEG_AUDIO = 1,      // MPEG audio elementary stream
    MUSICFORMAT_AC3 = 2,             // AC-3 elementary stream
    MUSICFORMAT_PROGRAM_STREAM = 3,  // MPEG program stream
    MUSICFORMAT_NO_AUDIO = 4,        // a program stream or file without an audio stream
};

class CMusic {
public:
    CMusic();
    CMusic(const CMusic&) = delete;
    CMusic& operator=(const CMusic&) = delete;
    virtual ~CMusic();

    // The volume a new object starts with: the speaker volume the program read at start-up.
    static WORD s_savedSpeakerVolume;

    // ---- Probing ----
    // Stores the path and probes the file. A file that does not exist answers 1 with the probe
    // state cleared; an unreadable or non-audio file answers 0.
    int SetFile(const CString& path);
    // Path, play length and volume of `other`, then SetFile with the path; answers 1.
    int CopyFrom(const CMusic& other);
    CString GetFilePath() const { return m_strPath; }
    // The audio length, 100-ns units.
    int64_t GetDuration() const { return Duration; }
    // With MPEG audio off every file is re-encoded to LPCM; a non-compliant file always is.
    void SetUseMpegAudio(int useMpegAudio);
    // Stores levels up to 655535 (compared unsigned, so negative levels are ignored).
    void SetVolume(int level);
    // Bytes the audio takes on the disc; 0 without a successful probe.
    int64_t EstimateDiscSize() const;

    // ---- Preview ----
    // Builds the preview graph of the file with only its audio branch; 1 or 0 (the path stays).
    int OpenGraph();
    void ReleaseGraph();
    void Play();
    // Stops and rewinds to the start.
    void Stop();
    // Stops where it is.
    void Halt();
    void Seek(int64_t position);
    int64_t GetPosition();
    // Sends the graph's events to `window` as "Music Graph Notify" and applies the play-length
    // stop; null turns the notification off.
    void SetNotifyWindow(HWND window);
    IGraphBuilder* GetGraph() const { return m_pGraph; }

    CString m_strPath;
    int PlayLength = 0;  // seconds; 0: the whole file
    int Volume;
    int m_nValue1 = 0, m_nValue2 = 0;
    double m_ratio = 1.0;
    int m_nValue3 = 1;
    int Probed = 0;
    int Format = MUSICFORMAT_OTHER;
    int Compliant = 0;
    int NeedsEncode = 0;
    MEDIA_STREAM_INFO StreamInfo{};
    double BitRate = 0;
    int64_t Duration = 0;  // 100-ns units

    // Bit rates by the MPEG audio bitrate_index (0 taken as 32,000) and by half the AC-3
    // frame-size code; 0 outside the tables.
    static int MpegAudioBitRate(unsigned index);
    static int Ac3BitRate(unsigned frmsizecod);

private:
    // The authoring library's classification of the file; 1 on success.
    int Probe();
    // Removes everything downstream of `filter`'s output pins of major type `major`; false when
    // an output pin of that type turned out unconnected (the removal stops there).
    bool RemoveBranch(IBaseFilter* filter, const GUID& major);
    bool KeepAudioOnly();

    IGraphBuilder* m_pGraph = nullptr;
    IMediaControl* m_pControl = nullptr;
    IMediaSeeking* m_pSeeking = nullptr;
    IMediaEventEx* m_pEvents = nullptr;
};

// CBaseTimeline: one editing timeline of a disc object (menu, movie title, chapter menu,
// slide show, music, music entry). Derived builders fill the track list; the timeline turns
// it into groups, tracks, sources, fades, the compositor, the audio fade and the pixel-filter
// effect, ready to be encoded or rendered for preview.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "app/movie/timeline/grabcb.h"
#include "platform/base/types.h"
#include "platform/media/qedit.h"
#include "platform/media/strmif.h"

struct CFilterManager;
class CPixelFilter;
struct DIGITALFILTERINFO;

// One source of a track under construction.
struct SourceDesc {
    RECT placement{};           // picture rectangle (the first source places menu tracks)
    uint32_t stretchMode = 0;   // 0 stretch, 1 crop, 2 keep aspect, 3 keep aspect, no letterbox
    int64_t inPoint = 0;        // media start, 100 ns
    int64_t outPoint = 0;       // media stop, 100 ns
    int64_t sourceLength = 0;   // length of the stream (set by builders, not read here)
    std::wstring filePath;
    uint32_t fadeIn = 0;        // 1: fade in from the colour at the start
    uint32_t fadeOut = 0;       // 1: fade out to the colour at the end
    uint32_t transitionType = 0;  // 0..6; 1 fades over white, others over black
};

// One track under construction; owns its sources.
struct TrackDesc {
    TrackDesc() = default;
    ~TrackDesc();
    TrackDesc(const TrackDesc&) = delete;
    TrackDesc& operator=(const TrackDesc&) = delete;

    uint32_t kind = 0;       // object kind of the timeline that built it
    uint32_t trackType = 0;  // 0 video, 1 audio; anything else fails the build
    uint32_t audioFade = 0;  // nonzero: kinds 0, 2, 3, 4 get the audio fade-out
    void* ownerButton = nullptr;
    std::list<SourceDesc*> sources;
};

// One entry of a movie's filter list as the effect step reads it: the record with its
// enabled flag, kind and parameters, and the movie's stage of that kind.
struct MovieFilterEntry {
    DIGITALFILTERINFO* info = nullptr;
    CPixelFilter* stage = nullptr;
};

// What the pixel-filter effect needs from the owner title's movie edit data.
struct MovieEffectData {
    std::vector<MovieFilterEntry> filters;
    CFilterManager* chain = nullptr;
    int64_t duration = 0;       // the movie's length, 100 ns
    int64_t frameDuration = 0;  // the movie's frame duration, 100 ns (0 when unknown)
};

// The user settings the timeline reads (TV system, work folder).
struct TimelineSettings {
    int tvSystem = 0;          // 0 NTSC, 1 PAL
    std::wstring workFolder;   // may end with backslashes
};

class CBaseTimeline {
public:
    CBaseTimeline();
    virtual ~CBaseTimeline();
    CBaseTimeline(const CBaseTimeline&) = delete;
    CBaseTimeline& operator=(const CBaseTimeline&) = delete;

    // Where the settings come from; the default asks CSysSettings. Returns the previous one.
    typedef std::function<TimelineSettings()> SettingsSource;
    static SettingsSource SetSettingsSource(SettingsSource source);
    // Where a movie title's edit data comes from (the owner object); none by default.
    typedef std::function<MovieEffectData*(void* owner)> EffectDataSource;
    static EffectDataSource SetEffectDataSource(EffectDataSource source);

    void ResetState();
    BOOL CreateTimeline();
    BOOL ProbeMediaFile(const wchar_t* path);
    BOOL HasAudioStream(const wchar_t* path);
    BOOL AddVideoGroup();
    BOOL AddAudioGroup();
    // Writes a 32-bit bottom-up picture (header and pixels) as a temporary bitmap file; its
    // path is left in m_strPictureSource.
    BOOL SavePictureSource(const BITMAPINFOHEADER* header, const BYTE* bits);
    BOOL BuildTracks();
    BOOL BuildVideoTrack(TrackDesc* track);
    BOOL BuildAudioTrack(TrackDesc* track);
    BOOL ClearTracks();
    int GetOwnerPlayLength();
    BOOL GetFrameDuration(int64_t* duration);
    BOOL GetSourceSize(int* width, int* height);
    BOOL RemoveAllEffects();
    static BOOL GetInstalledTransitions(BOOL flags[6]);
    static BOOL IsEffectFilterInstalled();

    // Releases the playback graph and the timeline and clears the found flags (the playback
    // side extends it); the next probe records formats again.
    void ReleaseGraph();

    BOOL AddColorSources(IAMTimelineObj* auxTrack, const SourceDesc* source);
    BOOL AddFadeTransitions(IAMTimelineObj* auxTrack, const SourceDesc* source);
    BOOL AddAudioFadeOut(IAMTimelineObj* track, const TrackDesc* desc);
    BOOL AddEffectFilter(IAMTimelineObj* track);
    BOOL AddFilterStage(const MovieFilterEntry& entry);
    BOOL AddCompositor(IAMTimelineObj* track, const TrackDesc* desc);

    // The transition class of a fade type (unknown types use the fade).
    static GUID TransitionClass(uint32_t type);

    // Members, in order.
    IAMTimeline* m_pTimeline = nullptr;
    IRenderEngine* m_pRenderEngine = nullptr;
    IUnknown* m_pVideoWindow = nullptr;
    IGraphBuilder* m_pGraph = nullptr;
    IMediaControl* m_pMediaControl = nullptr;
    IUnknown* m_pMediaEvent = nullptr;
    IMediaSeeking* m_pMediaSeeking = nullptr;
    IUnknown* m_pBasicVideo = nullptr;
    IUnknown* m_pFrameStep = nullptr;
    IBaseFilter* m_pGrabberFilter = nullptr;
    ISampleGrabber* m_pSampleGrabber = nullptr;
    CGrabCB* m_pGrabCB = nullptr;
    CGrabCBPLAY* m_pGrabCBPlay = nullptr;
    const BITMAPINFOHEADER* m_pOverlayMask = nullptr;  // 32-bit mask header, pixels follow the block
    const BYTE* m_pOverlayBits = nullptr;
    COLORREF m_crOverlay = 0;
    IAMTimelineGroup* m_pVideoGroup = nullptr;
    IAMTimelineGroup* m_pAudioGroup = nullptr;
    IAMTimelineComp* m_pVideoComp = nullptr;
    IAMTimelineComp* m_pAudioComp = nullptr;
    HRESULT m_hr = S_OK;
    HWND m_hNotifyWnd = nullptr;
    HWND m_hOwnerWnd = nullptr;
    GUID m_timeFormat{};
    BOOL m_bHasLength = FALSE;
    void* m_pOwner = nullptr;
    std::wstring m_strPictureSource;
    AM_MEDIA_TYPE m_videoType{};
    AM_MEDIA_TYPE m_audioType{};
    int m_nSourceWidth = 0;
    int m_nSourceHeight = 0;
    BITMAPINFOHEADER m_outputHeader{};
    int64_t m_audioLength = 0;
    int64_t m_videoLength = 0;
    BOOL m_bAudioFound = FALSE;
    BOOL m_bVideoFound = FALSE;
    double m_dFrameRate = 0;
    int64_t m_frameDuration = 0;
    BOOL m_bWantGrabber = FALSE;
    int m_nTVSystem = 0;
    int m_nBitsPerPixel = 32;
    int64_t m_totalVideoLength = 0;
    int m_nClientWidth = 0;
    int m_nClientHeight = 0;
    int m_nPlayState = 0;
    int m_nObjectKind = 0;
    std::wstring m_strWorkPath;
    std::list<TrackDesc*> m_tracks;
    int m_nDisplayMode = 1;
    int m_nSourceTiming = 1;
    std::vector<std::wstring> m_tempFiles;
    std::wstring m_strMovieShortPath;
    CFilterManager* m_pFilterChain = nullptr;
    GraphBuilderCB m_graphBuilderCB;
    IUnknown* m_pGraphSite = nullptr;

private:
    void FreeMediaTypes();
    static GUID StreamMajorType(const AM_MEDIA_TYPE& mt);
};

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

#include "app/base/tv_standard.h"
#include "app/movie/timeline/grabcb.h"
#include "platform/base/types.h"
#include "platform/media/qedit.h"
#include "platform/media/strmif.h"

class CDIB;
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

// The settings the timeline is given: the project's TV standard and the work folder.
struct TimelineSettings {
    CTVStandard tvStandard;
    std::wstring workFolder;   // may end with backslashes
};

class CBaseTimeline {
public:
    CBaseTimeline();
    virtual ~CBaseTimeline();
    CBaseTimeline(const CBaseTimeline&) = delete;
    CBaseTimeline& operator=(const CBaseTimeline&) = delete;

    // Where the settings come from; the default takes the TV standard of the project (the item
    // manager's) and the work folder of CSysSettings. Returns the previous one.
    typedef std::function<TimelineSettings()> SettingsSource;
    static SettingsSource SetSettingsSource(SettingsSource source);
    // Where a movie title's edit data comes from (the owner object); none by default.
    typedef std::function<MovieEffectData*(void* owner)> EffectDataSource;
    static EffectDataSource SetEffectDataSource(EffectDataSource source);
    // The settings as the settings source gives them now.
    static TimelineSettings ReadSettings();

    void ResetState();
    BOOL CreateTimeline();
    BOOL ProbeMediaFile(const wchar_t* path);
    BOOL HasAudioStream(const wchar_t* path);
    BOOL AddVideoGroup();
    BOOL AddAudioGroup();
    // Writes a picture as a temporary 32-bit bitmap file; its path is left in
    // m_strPictureSource.
    BOOL SavePictureSource(const CDIB* picture);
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

    // ---- Preview graph and playback ----
    // Renders the built timeline into a playback graph (grabber and video renderer after the
    // video group when the grabber is wanted).
    BOOL RenderGraph();
    BOOL InsertGrabber();
    // Stops and releases the graph and the timeline and clears the found flags; everything is
    // released even when the graph cannot be stopped (then FALSE).
    BOOL ReleaseGraph();
    BOOL RebuildGraph(BOOL show);
    BOOL RemoveDownstreamFilters(IBaseFilter* filter);
    BOOL SetupVideoWindow(HWND drain, HWND owner);
    BOOL ShowVideoWindow(BOOL show);
    // Places the picture in the owner window in mode 0 (fill the display frame), 1 (pixels as
    // on a 720-wide frame), 2 (fit, letterboxed) or 3 (fill, cropped); other modes: FALSE.
    BOOL ApplyDisplayMode(int mode);
    BOOL ReapplyVideoWindow();
    BOOL Run();
    BOOL Pause();
    BOOL StopAt(int64_t pos);
    BOOL Stop();
    BOOL StepForward();
    BOOL StepBackward();
    BOOL QueryCurrentPosition(int64_t* pos);
    BOOL SeekToPoint(int64_t pos);
    BOOL PlayFramesUpTo(int64_t pos, int frames);
    // Drains the graph's events; a clip's end sends "Movie End Messgae" to the notify window.
    HRESULT HandleGraphEvents();
    BOOL SetBufferSamples(BOOL on);
    BOOL SaveFrameBitmap(const wchar_t* path, int width, int height);
    BOOL SaveFrameBitmap24(const wchar_t* path, int width, int height);
    // The last `wanted` of the frames that end at `pos`, top row first, fw × fh × 4 bytes each.
    BOOL GrabFrames(int fw, int fh, BYTE** frames, int wanted, int64_t pos);
    BOOL SeekWithPreroll(int64_t pos);
    static HRESULT AddGraphToRot(IUnknown* graph, DWORD* cookie);

    // How long the frame capture waits for a new frame from the streaming thread (ms).
    static constexpr DWORD kFrameWaitMs = 3000;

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
    IVideoWindow* m_pVideoWindow = nullptr;
    IGraphBuilder* m_pGraph = nullptr;
    IMediaControl* m_pMediaControl = nullptr;
    IMediaEventEx* m_pMediaEvent = nullptr;
    IMediaSeeking* m_pMediaSeeking = nullptr;
    IBasicVideo* m_pBasicVideo = nullptr;
    IVideoFrameStep* m_pFrameStep = nullptr;
    IBaseFilter* m_pGrabberFilter = nullptr;
    ISampleGrabber* m_pSampleGrabber = nullptr;
    CGrabCB* m_pGrabCB = nullptr;
    CGrabCBPLAY* m_pGrabCBPlay = nullptr;
    const CDIB* m_pOverlayMask = nullptr;  // 32-bit mask picture, not owned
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
    // The video group holds the movie in its displayed shape (a size other than the movie's):
    // the movie is stretched into it whole, and the window's display modes place that picture.
    BOOL m_bShapedGroup = FALSE;
    int64_t m_audioLength = 0;
    int64_t m_videoLength = 0;
    BOOL m_bAudioFound = FALSE;
    BOOL m_bVideoFound = FALSE;
    double m_dFrameRate = 0;
    int64_t m_frameDuration = 0;
    BOOL m_bWantGrabber = FALSE;
    CTVStandard m_tvStandard;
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
    IObjectWithSite* m_pGraphSite = nullptr;

private:
    BOOL ReleasePlayback(BOOL releaseOnFailedStop);
    void FreeMediaTypes();
    BOOL SaveFrame(const wchar_t* path, int width, int height, BOOL bits24);
    // Waits for the graph to complete, at most `range` of playing plus a margin; FALSE only
    // when the wait ran out.
    BOOL WaitBounded(int64_t range);
    static GUID StreamMajorType(const AM_MEDIA_TYPE& mt);
};

// Pin utilities. GetFilterPin and GetFirstPin hand out a reference; GetInputPin and
// GetOutputPin do not keep one.
HRESULT GetFilterPin(IBaseFilter* filter, PIN_DIRECTION direction, int n, IPin** pin);
IPin* GetInputPin(IBaseFilter* filter, int n);
IPin* GetOutputPin(IBaseFilter* filter, int n);
IPin* GetFirstPin(IBaseFilter* filter, PIN_DIRECTION direction);
HRESULT RemoveGraphFromRot(DWORD cookie);
// Writes a graph as a graph file through the XML exporter.
BOOL SaveGraphFile(IGraphBuilder* graph, const wchar_t* path);
// x rounded half up from its truncation toward zero.
int64_t RoundToInt64(double x);

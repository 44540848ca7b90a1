// The slide-show movie maker: a list of pictures with optional background music becomes one
// MPEG-2 program stream. The maker builds an editing timeline (a video group of picture sources
// on two tracks with alpha cross-fades, an audio group with the music), renders it through the
// render engine into a graph ending in the MPEG-2 encoder and multiplexer, and runs that graph to
// the end on the calling thread.
#pragma once

#include "platform/media/capture.h"
#include "platform/media/qedit.h"
#include "platform/media/strmif.h"

// One slide-show job, filled by the caller. Times are in 100 ns units.
struct SlideShowMovieParams {
    const wchar_t* const* pictures = nullptr;  // one picture file per slide, in showing order
    const wchar_t* music = nullptr;            // background music, or none
    UINT count = 0;                            // number of slides
    int timingMode = 0;  // 0 fixed slide duration, 1 spread over the music, 2 over totalDuration
    LONGLONG slideDuration = 0;  // input in mode 0; written back in modes 1 and 2
    LONGLONG totalDuration = 0;  // input in mode 2
    LONGLONG overlap = 0;        // how much each slide after the first starts early (cross-fade)
    LONGLONG fadeOut = 0;        // volume fade at the end of the music; 0 = none
    int width = 720;
    int height = 480;
    int stretchMode = 0;  // how each picture is fitted into the frame
    int spare = 0;
    BOOL pal = FALSE;  // nonzero: 25 frames per second and PAL encoding
};

class CSlideShowMaker {
public:
    CSlideShowMaker();
    ~CSlideShowMaker();
    CSlideShowMaker(const CSlideShowMaker&) = delete;
    CSlideShowMaker& operator=(const CSlideShowMaker&) = delete;

    // Makes the movie at output. 0 (or the final wait's positive success code) when the file is
    // complete; E_FAIL (or the failing step's HRESULT) otherwise, and then the file must not be
    // used.
    HRESULT Run(const wchar_t* output, SlideShowMovieParams* job);

    HRESULT CreateTimeline();
    HRESULT BuildVideoGroup(SlideShowMovieParams* job);
    // A missing or empty path gives 1 and writes nothing.
    HRESULT GetAudioInfo(const wchar_t* path, AM_MEDIA_TYPE* mediaType, double* seconds);
    HRESULT BuildAudioGroup(const wchar_t* path, AM_MEDIA_TYPE* mediaType, double seconds);
    HRESULT AddAudioTrack(IAMTimelineObj* group, const wchar_t* path, REFERENCE_TIME start,
                          REFERENCE_TIME stop, REFERENCE_TIME mediaStart, REFERENCE_TIME mediaStop);
    HRESULT AddVolumeFadeOut(IAMTimelineObj* track, REFERENCE_TIME start, REFERENCE_TIME stop);
    HRESULT AddFade(IAMTimelineObj* track, REFERENCE_TIME start, REFERENCE_TIME stop, BOOL fadeOut);
    HRESULT AddAlphaKey(IAMTimelineObj* track, REFERENCE_TIME start, REFERENCE_TIME stop);
    HRESULT CreateRenderEngine();
    HRESULT GetGroupOutputPins();
    HRESULT BuildOutputGraph(const wchar_t* path, int width, int height);

    IAMTimeline* Timeline() const { return timeline_; }
    LONGLONG TotalDuration() const { return totalDuration_; }

private:
    void ReleaseAll();

    HRESULT comInit_ = E_FAIL;
    BOOL pal_ = FALSE;
    int timingMode_ = 0;
    LONGLONG totalDuration_ = 0;
    LONGLONG overlap_ = 0;
    LONGLONG fadeOut_ = 0;
    IAMTimeline* timeline_ = nullptr;
    IRenderEngine* engine_ = nullptr;
    IGraphBuilder* graph_ = nullptr;
    ICaptureGraphBuilder2* builder_ = nullptr;
    IMediaControl* control_ = nullptr;
    IMediaEvent* events_ = nullptr;
    IPin* videoPin_ = nullptr;
    IPin* audioPin_ = nullptr;
    IBaseFilter* smartTee_ = nullptr;
    IUnknown* spareSlot_ = nullptr;  // released after a run when set; nothing sets it
    BYTE videoSettings_[MPEG2_VIDEO_SETTINGS_SIZE];
    BYTE audioSettings_[MPEG2_AUDIO_SETTINGS_SIZE];
    BYTE muxSettings_[MPEG2_MUX_SETTINGS_SIZE];
};

// The index-th pin of the given direction, walking the filter's pins in order (AddRef'd).
IPin* GetPin(IBaseFilter* filter, PIN_DIRECTION direction, int index);

// The graph half of the grab stage: timelines of media files, and the render engine ->
// Sample Grabber -> Null Renderer graphs that feed the ring.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "encoder/api/media_grab.h"
#include "encoder/source/grab_common.h"
#include "encoder/source/grab_policy.h"
#include "platform/com/oleauto.h"
#include "platform/media/media_length.h"
#include "platform/media/qedit.h"

using namespace mpegenc;

// The grabber's callback: hands every delivered buffer to the ring. Owned by the grab stage.
class CMediaGrabCB : public CUncountedGrabberCB {
public:
    explicit CMediaGrabCB(CMediaGrab* grab) : m_grab(grab) {}
    // Runs on the graph's streaming thread, so the time PutSample takes holds up delivery of the
    // next buffer.
    HRESULT BufferCB(double, BYTE* data, long length) override {
        m_grab->PutSample(data, length);
        return 0;
    }

private:
    // Borrowed pointer: the grab stage owns this callback and deletes it in ReleaseGraph, so it
    // outlives the callback.
    CMediaGrab* m_grab;
};

namespace {

// The rate whose one frame a still picture lasts in a file's timeline.
constexpr double kStillFrameRate = 30.0;

// Uncompressed RGB video of the given size with fixed-size samples.
HRESULT MakeRgbType(AM_MEDIA_TYPE* mt, const GUID& subtype, int width, int height) {
    // Clearing comes before the allocation that can fail, so callers may pass the type to
    // FreeMediaType whatever the result.
    std::memset(mt, 0, sizeof(*mt));
    const WORD bits = subtype == MEDIASUBTYPE_RGB32 ? 32 : 24;
    // Rows of 24-bit pixels are padded to a multiple of four bytes: 853 pixels take 2559 bytes and
    // are stored in 2560. Rows of 32-bit pixels need no padding.
    const DWORD image = bits == 32 ? static_cast<DWORD>(width) * 4 * height
                                   : static_cast<DWORD>(((width * 24 + 31) / 8) & ~3) * height;
    // The format block has to come from the COM task allocator, because FreeMediaType gives it
    // back there.
    auto* vih = static_cast<VIDEOINFOHEADER*>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
    if (!vih) return E_OUTOFMEMORY;
    std::memset(vih, 0, sizeof(*vih));
    vih->bmiHeader.biSize = 40;
    vih->bmiHeader.biWidth = width;
    // A positive height means bottom-up rows for RGB, which is the row order the frame code
    // expects.
    vih->bmiHeader.biHeight = height;
    vih->bmiHeader.biPlanes = 1;
    vih->bmiHeader.biBitCount = bits;
    vih->bmiHeader.biCompression = BI_RGB;
    vih->bmiHeader.biSizeImage = image;
    mt->majortype = MEDIATYPE_Video;
    mt->subtype = subtype;
    mt->bFixedSizeSamples = TRUE;
    mt->bTemporalCompression = FALSE;
    mt->lSampleSize = image;
    mt->formattype = FORMAT_VideoInfo;
    mt->cbFormat = sizeof(VIDEOINFOHEADER);
    mt->pbFormat = reinterpret_cast<BYTE*>(vih);
    return S_OK;
}

HRESULT MakePcmType(AM_MEDIA_TYPE* mt, int rate, int bits, int channels) {
    std::memset(mt, 0, sizeof(*mt));
    auto* wf = static_cast<WAVEFORMATEX*>(CoTaskMemAlloc(sizeof(WAVEFORMATEX)));
    if (!wf) return E_OUTOFMEMORY;
    std::memset(wf, 0, sizeof(*wf));
    wf->wFormatTag = WAVE_FORMAT_PCM;
    wf->nChannels = static_cast<WORD>(channels);
    wf->nSamplesPerSec = static_cast<DWORD>(rate);
    wf->wBitsPerSample = static_cast<WORD>(bits);
    // One block is a sample for every channel: 16 bits and 2 channels make 4 bytes, and at 48000
    // Hz that is 192000 bytes a second.
    wf->nBlockAlign = static_cast<WORD>(bits / 8 * channels);
    wf->nAvgBytesPerSec = static_cast<DWORD>(rate) * wf->nBlockAlign;
    wf->cbSize = 0;
    mt->majortype = MEDIATYPE_Audio;
    mt->subtype = MEDIASUBTYPE_PCM;
    mt->bFixedSizeSamples = TRUE;
    mt->lSampleSize = wf->nBlockAlign;
    mt->formattype = FORMAT_WaveFormatEx;
    mt->cbFormat = sizeof(WAVEFORMATEX);
    mt->pbFormat = reinterpret_cast<BYTE*>(wf);
    return S_OK;
}

HRESULT SetGroupType(IAMTimelineGroup* group, const GUID& subtype, int width, int height) {
    AM_MEDIA_TYPE mt;
    HRESULT hr = MakeRgbType(&mt, subtype, width, height);
    if (SUCCEEDED(hr)) hr = group->SetMediaType(&mt);
    FreeMediaType(mt);
    return hr;
}

// One span serves both as the source's place in the timeline and as the part of the media to play,
// so the media runs at its natural speed from its beginning.
struct SourceTimes {
    REFERENCE_TIME start = 0, stop = 0;
    const wchar_t* mediaName = nullptr;  // none: a source without media (silence)
    bool still = false;                  // a picture: the source takes the timeline's rate
    bool crop = false;
};

// Adds `group` to the timeline with one track holding one source.
HRESULT AddGroupWithSource(IAMTimeline* tl, IAMTimelineObj* group, const SourceTimes& times) {
    IAMTimelineObj *track = nullptr, *source = nullptr;
    IAMTimelineComp* comp = nullptr;
    IAMTimelineTrack* trk = nullptr;
    IAMTimelineSrc* src = nullptr;
    // Every later step runs only while hr is a success, and the pointers start as null, so the
    // releases at the end suit a failure at any point. A failure after this call leaves the group
    // in the timeline; BuildFileTimeline clears it.
    HRESULT hr = tl->AddGroup(group);
    if (SUCCEEDED(hr)) hr = tl->CreateEmptyNode(&track, TIMELINE_MAJOR_TYPE_TRACK);
    if (SUCCEEDED(hr)) hr = group->QueryInterface(IID_IAMTimelineComp, reinterpret_cast<void**>(&comp));
    // Priority -1 puts the track at the end of the group's list.
    if (SUCCEEDED(hr)) hr = comp->VTrackInsBefore(track, -1);
    if (SUCCEEDED(hr)) hr = tl->CreateEmptyNode(&source, TIMELINE_MAJOR_TYPE_SOURCE);
    if (SUCCEEDED(hr)) hr = source->QueryInterface(IID_IAMTimelineSrc, reinterpret_cast<void**>(&src));
    if (SUCCEEDED(hr)) hr = source->SetStartStop(times.start, times.stop);
    if (SUCCEEDED(hr)) hr = src->SetMediaTimes(times.start, times.stop);
    if (SUCCEEDED(hr) && times.still) hr = src->SetDefaultFPS(0);
    if (SUCCEEDED(hr) && times.mediaName) {
        BSTR name = SysAllocString(times.mediaName);
        hr = name ? src->SetMediaName(name) : E_OUTOFMEMORY;
        SysFreeString(name);
    }
    if (SUCCEEDED(hr) && times.crop) hr = src->SetStretchMode(RESIZEF_CROP);
    if (SUCCEEDED(hr)) hr = track->QueryInterface(IID_IAMTimelineTrack, reinterpret_cast<void**>(&trk));
    if (SUCCEEDED(hr)) hr = trk->SrcAdd(source);
    SafeRelease(trk);
    SafeRelease(src);
    SafeRelease(source);
    SafeRelease(comp);
    SafeRelease(track);
    return hr;
}

// Visits the groups in order: `visit` gets the index, the group object, its group interface
// and its media type.
template <class Visit>
HRESULT ForEachGroup(IAMTimeline* tl, Visit visit) {
    // The first failing call or visit ends the walk and its code is returned, while a visit that
    // clears `more` ends it with S_OK. Success codes other than S_OK are not passed on.
    long count = 0;
    HRESULT hr = tl->GetGroupCount(&count);
    if (FAILED(hr)) return hr;
    for (long i = 0; i < count; ++i) {
        IAMTimelineObj* obj = nullptr;
        IAMTimelineGroup* group = nullptr;
        hr = tl->GetGroup(&obj, i);
        if (SUCCEEDED(hr)) hr = obj->QueryInterface(IID_IAMTimelineGroup, reinterpret_cast<void**>(&group));
        // This changes the timeline for every caller, including the ones that only ask for a
        // length.
        if (SUCCEEDED(hr)) hr = group->SetPreviewMode(FALSE);
        AM_MEDIA_TYPE mt{};
        if (SUCCEEDED(hr)) hr = group->GetMediaType(&mt);
        bool more = true;
        // The objects and the media type are lent to the visit for the length of the call; they
        // are released or freed straight after it.
        if (SUCCEEDED(hr)) hr = visit(i, obj, group, mt, &more);
        FreeMediaType(mt);
        SafeRelease(group);
        SafeRelease(obj);
        if (FAILED(hr)) return hr;
        if (!more) break;
    }
    return S_OK;
}

}  // namespace

// Probes the file with a media detector, lets go of the detector, and then builds a timeline with
// at most one video group and one audio group. On success the caller owns the timeline and hands
// it back through ReleaseFileTimeline; on failure the output stays null.
HRESULT CMediaGrab::BuildFileTimeline(const wchar_t* path, int audioTrack, IAMTimeline** timeline) {
    if (!timeline) return E_POINTER;
    *timeline = nullptr;
    if (!path) return E_POINTER;
    IMediaDet* det = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_MediaDet, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaDet,
                                  reinterpret_cast<void**>(&det));
    if (FAILED(hr)) return hr;
    BSTR name = SysAllocString(path);
    hr = name ? det->put_Filename(name) : E_OUTOFMEMORY;
    SysFreeString(name);
    bool hasVideo = false, hasAudio = false;
    int width = 0, height = 0;
    long streams = 0;
    // A failure to list the streams is not an error here: the file then counts as having neither
    // picture nor sound.
    if (SUCCEEDED(hr) && det->get_OutputStreams(&streams) == S_OK) {
        // The search ends as soon as one stream of each kind is known, so later streams are not
        // opened.
        for (long i = 0; i < streams && !(hasVideo && hasAudio); ++i) {
            AM_MEDIA_TYPE mt{};
            if (det->put_CurrentStream(i) != S_OK || det->get_StreamMediaType(&mt) != S_OK) break;
            if (VideoSizeOf(mt, &width, &height)) hasVideo = true;
            if (mt.majortype == MEDIATYPE_Audio) hasAudio = true;
            FreeMediaType(mt);
        }
    }
    // A picture beyond the grab stage's limit is refused before its timeline is made.
    if (SUCCEEDED(hr) && hasVideo && static_cast<long long>(width) * height > kMaxSourcePixels) hr = E_OUTOFMEMORY;
    double seconds = 0;
    // The detector reports the length of its current stream, which is the one the loop selected
    // last. Both groups are given this length.
    if (SUCCEEDED(hr)) hr = det->get_StreamLength(&seconds);
    det->Release();
    if (FAILED(hr)) return hr;
    // A length the program cannot hold: the file is of an invalid format.
    REFERENCE_TIME length = 0;
    if (!MediaSecondsToUnits(seconds, &length)) return VFW_E_INVALID_FILE_FORMAT;

    IAMTimeline* tl = nullptr;
    hr = CoCreateInstance(CLSID_AMTimeline, nullptr, CLSCTX_INPROC_SERVER, IID_IAMTimeline,
                          reinterpret_cast<void**>(&tl));
    if (FAILED(hr)) return hr;
    if (hasVideo) {
        IAMTimelineObj* obj = nullptr;
        IAMTimelineGroup* group = nullptr;
        hr = tl->CreateEmptyNode(&obj, TIMELINE_MAJOR_TYPE_GROUP);
        if (SUCCEEDED(hr)) hr = obj->QueryInterface(IID_IAMTimelineGroup, reinterpret_cast<void**>(&group));
        if (SUCCEEDED(hr) && FAILED(SetGroupType(group, MEDIASUBTYPE_RGB24, width, height)))
            hr = SetGroupType(group, MEDIASUBTYPE_RGB24, width, height);
        SourceTimes times;
        times.stop = length;
        times.mediaName = path;
        times.crop = true;
        if (SUCCEEDED(hr) && length == 0) {
            // A still picture lasts one frame, and is coded as a single I picture: a disc's
            // still menus and slides are shown for their time by the multiplexer and the
            // navigation, and the slide-show multiplexer takes nothing but I pictures. The
            // timeline's default rate (15 frames a second) is slower than every encoding
            // rate, so a frame of it would snap to two encoded frames; the frame is one of
            // 30 frames a second (or of the default rate when faster), which snaps to one
            // frame at 23.976, 25, 29.97 and 30.
            double fps = 0;
            hr = tl->GetDefaultFPS(&fps);
            if (SUCCEEDED(hr) && fps > 0) fps = std::max(fps, kStillFrameRate);
            // With a default rate of 15 the larger value is 30, and the picture lasts
            // floor(10000000 / 30) = 333333 units of 100 ns.
            if (SUCCEEDED(hr)) times.stop = fps > 0 ? static_cast<REFERENCE_TIME>(std::floor(10000000.0 / fps)) : 0;
            times.still = true;
        }
        if (SUCCEEDED(hr)) hr = AddGroupWithSource(tl, obj, times);
        SafeRelease(group);
        SafeRelease(obj);
    }
    // A nonzero audioTrack asks for an audio group even when the file has no sound; its source
    // then gets no media name.
    if (SUCCEEDED(hr) && (hasAudio || audioTrack)) {
        IAMTimelineObj* obj = nullptr;
        IAMTimelineGroup* group = nullptr;
        hr = tl->CreateEmptyNode(&obj, TIMELINE_MAJOR_TYPE_GROUP);
        if (SUCCEEDED(hr)) hr = obj->QueryInterface(IID_IAMTimelineGroup, reinterpret_cast<void**>(&group));
        if (SUCCEEDED(hr)) {
            AM_MEDIA_TYPE mt{};
            // Only the major type is set, enough for later searches to recognise the group.
            // StartAudio puts in the full PCM format.
            mt.majortype = MEDIATYPE_Audio;
            hr = group->SetMediaType(&mt);
        }
        SourceTimes times;
        times.stop = length;
        times.mediaName = hasAudio ? path : nullptr;
        if (SUCCEEDED(hr)) hr = AddGroupWithSource(tl, obj, times);
        SafeRelease(group);
        SafeRelease(obj);
    }
    if (FAILED(hr)) {
        // Timeline and groups refer to each other, so the groups are cleared first; releasing the
        // timeline alone would not free them.
        tl->ClearAllGroups();
        tl->Release();
        return hr;
    }
    *timeline = tl;
    return S_OK;
}

void CMediaGrab::ReleaseFileTimeline(IAMTimeline* timeline) {
    if (!timeline) return;
    timeline->ClearAllGroups();
    timeline->Release();
}

// Picks the video group, mutes the others, prepares the ring and then starts the graph. The
// timeline itself is changed by this: its groups keep the new format, rate and mute state, also
// when a later step fails.
HRESULT CMediaGrab::StartVideo(IAMTimeline* timeline, int width, int height, int displayWidth, int displayHeight,
                               int stretchMode, int deinterlace, double frameRate) {
    if (!timeline) return E_POINTER;
    // A running graph is stopped first: its streaming thread must not outlive the ring.
    Stop();
    int srcW = 0, srcH = 0;
    long index = -1;
    HRESULT hr = ForEachGroup(timeline, [&](long i, IAMTimelineObj* obj, IAMTimelineGroup* group,
                                            const AM_MEDIA_TYPE& mt, bool*) {
        int w = 0, h = 0;
        // A group without a picture is muted so that the engine does not render it, and the walk
        // goes on.
        if (!VideoSizeOf(mt, &w, &h)) return obj->SetMuted(TRUE);
        HRESULT r = S_OK;
        // A group already in RGB32 stays so if it accepts the type again; everything else is set
        // to RGB24. The grabber asks for RGB32 in both cases, and the graph inserts a converter
        // where one is needed.
        if (mt.subtype == MEDIASUBTYPE_RGB32 && SUCCEEDED(SetGroupType(group, MEDIASUBTYPE_RGB32, w, h))) {
        } else {
            r = SetGroupType(group, MEDIASUBTYPE_RGB24, w, h);
        }
        if (SUCCEEDED(r)) r = obj->SetMuted(FALSE);
        if (SUCCEEDED(r)) r = group->SetOutputFPS(frameRate);
        // Each video group overwrites these values, so with several of them the last one is
        // grabbed.
        srcW = w;
        srcH = h;
        index = i;
        return r;
    });
    if (FAILED(hr)) return hr;
    // This also covers a timeline with no video group at all, where index is still -1.
    if (index < 0 || srcW <= 0 || srcH <= 0) return VFW_E_NOT_FOUND;
    // Preparation must come first: BuildGrabGraph starts the graph, and buffers can reach
    // PutSample before it returns.
    hr = PrepareVideo(srcW, srcH, width, height, displayWidth, displayHeight, stretchMode, deinterlace);
    if (SUCCEEDED(hr)) hr = BuildGrabGraph(timeline, index, true);
    if (FAILED(hr)) {
        // BuildGrabGraph leaves a partly built graph in the members when it fails, so it is taken
        // down here.
        Stop();
        return hr;
    }
    // The settings are recorded only after a successful start. The timeline is stored without
    // taking a reference, so the caller has to keep it alive while the grab uses it.
    m_timeline = timeline;
    m_frameRate = frameRate;
    m_argWidth = width;
    m_argHeight = height;
    m_argDispWidth = displayWidth;
    m_argDispHeight = displayHeight;
    m_lastStart = 1;
    return S_OK;
}

// Follows the same path as StartVideo, with the roles turned round: groups that are not audio are
// muted and the last audio group found is grabbed.
HRESULT CMediaGrab::StartAudio(IAMTimeline* timeline, int sampleRate, int bits, int channels) {
    if (!timeline) return E_POINTER;
    Stop();
    long index = -1;
    HRESULT hr = ForEachGroup(timeline, [&](long i, IAMTimelineObj* obj, IAMTimelineGroup* group,
                                            const AM_MEDIA_TYPE& mt, bool*) {
        if (mt.majortype != MEDIATYPE_Audio) return obj->SetMuted(TRUE);
        // The group is given the very rate, depth and channel count that are passed to
        // PrepareAudio below, so the engine does the converting.
        AM_MEDIA_TYPE pcm;
        HRESULT r = MakePcmType(&pcm, sampleRate, bits, channels);
        if (SUCCEEDED(r)) r = group->SetMediaType(&pcm);
        FreeMediaType(pcm);
        if (SUCCEEDED(r)) r = obj->SetMuted(FALSE);
        index = i;
        return r;
    });
    if (FAILED(hr)) return hr;
    if (index < 0) return VFW_E_NOT_FOUND;
    hr = PrepareAudio(sampleRate, bits, channels);
    if (SUCCEEDED(hr)) hr = BuildGrabGraph(timeline, index, false);
    if (FAILED(hr)) {
        Stop();
        return hr;
    }
    m_timeline = timeline;
    // The value 2 marks an audio start, as 1 marks a video start in StartVideo.
    m_lastStart = 2;
    return S_OK;
}

// Builds the graph front to back and runs it. Objects needed while it runs go into members and are
// let go by ReleaseGraph; the local pointers are released at the end on every path. Both prepared
// sizes and formats must be in place before the call.
HRESULT CMediaGrab::BuildGrabGraph(IAMTimeline* timeline, long group, bool video) {
    IGraphBuilder* graph = nullptr;
    IObjectWithSite* site = nullptr;
    IBaseFilter *grabberFilter = nullptr, *null = nullptr;
    IPin *out = nullptr, *in = nullptr;
    IMediaFilter* mediaFilter = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_RenderEngine, nullptr, CLSCTX_INPROC_SERVER, IID_IRenderEngine,
                                  reinterpret_cast<void**>(&m_renderEngine));
    // The member holds one reference of its own, which ReleaseGraph gives back.
    if (SUCCEEDED(hr) && !m_builderCB) {
        m_builderCB = new (std::nothrow) GraphBuilderCB();
        if (m_builderCB) m_builderCB->AddRef();
    }
    if (SUCCEEDED(hr)) {
        if (m_builderCB)
            m_builderCB->ReadSettings(GrabSettingsPath());
        else
            hr = E_OUTOFMEMORY;
    }
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                              reinterpret_cast<void**>(&graph));
    if (SUCCEEDED(hr)) hr = graph->QueryInterface(IID_IObjectWithSite, reinterpret_cast<void**>(&site));
    // The graph looks for the builder callback through its site, so the site has to be set before
    // the engine adds and connects filters.
    if (SUCCEEDED(hr)) hr = site->SetSite(static_cast<IAMGraphBuilderCallback*>(m_builderCB));
    // The engine must be handed this graph before ConnectFrontEnd, or it would create one of its
    // own without the callback.
    if (SUCCEEDED(hr)) hr = m_renderEngine->SetFilterGraph(graph);
    if (SUCCEEDED(hr)) hr = m_renderEngine->SetTimelineObject(timeline);
    if (SUCCEEDED(hr)) {
        hr = m_renderEngine->ConnectFrontEnd();
        // The warning is a success code saying that the engine rebuilt its output, so the front
        // end is connected once more. A second warning counts as success.
        if (hr == S_WARN_OUTPUTRESET) hr = m_renderEngine->ConnectFrontEnd();
    }
    // Grabber taking 32-bit frames of the source size, or the group's PCM.
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              reinterpret_cast<void**>(&grabberFilter));
    if (SUCCEEDED(hr)) hr = grabberFilter->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&m_grabber));
    if (SUCCEEDED(hr)) {
        AM_MEDIA_TYPE mt;
        hr = video ? MakeRgbType(&mt, MEDIASUBTYPE_RGB32, m_srcWidth, m_srcHeight)
                   : MakePcmType(&mt, m_sampleRate, m_bits, m_channels);
        // The type must be set before the grabber is connected, since it decides which formats the
        // input pin accepts.
        if (SUCCEEDED(hr)) hr = m_grabber->SetMediaType(&mt);
        FreeMediaType(mt);
    }
    if (SUCCEEDED(hr)) hr = graph->AddFilter(grabberFilter, L"Grabber");
    // The engine offers a group's output pin only after its front end is connected.
    if (SUCCEEDED(hr)) hr = m_renderEngine->GetGroupOutputPin(group, &out);
    if (SUCCEEDED(hr)) {
        in = FindPin(grabberFilter, PINDIR_INPUT, 0);
        hr = (out && in) ? graph->Connect(out, in) : E_UNEXPECTED;
    }
    // SafeRelease also sets both pointers to null, which lets them be used again for the second
    // connection.
    SafeRelease(out);
    SafeRelease(in);
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              reinterpret_cast<void**>(&null));
    if (SUCCEEDED(hr)) hr = graph->AddFilter(null, L"Null Renderer");
    if (SUCCEEDED(hr)) {
        // The grabber passes on the format of its input, so its output can be connected only now.
        out = FindPin(grabberFilter, PINDIR_OUTPUT, 0);
        in = FindPin(null, PINDIR_INPUT, 0);
        hr = (out && in) ? graph->Connect(out, in) : E_UNEXPECTED;
    }
    SafeRelease(out);
    SafeRelease(in);
    // No clock: the graph runs as fast as the engine takes the frames.
    if (SUCCEEDED(hr)) hr = graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&mediaFilter));
    if (SUCCEEDED(hr)) hr = mediaFilter->SetSyncSource(nullptr);
    if (SUCCEEDED(hr)) {
        m_grabCB = new (std::nothrow) CMediaGrabCB(this);
        // The 1 selects BufferCB, the method CMediaGrabCB overrides. Setting the callback before
        // Run ensures that the first buffer is not missed.
        hr = m_grabCB ? m_grabber->SetCallback(m_grabCB, 1) : E_OUTOFMEMORY;
    }
    // The grabber keeps no copy of the buffers, and without one-shot mode the graph goes on after
    // the first of them.
    if (SUCCEEDED(hr)) hr = m_grabber->SetBufferSamples(FALSE);
    if (SUCCEEDED(hr)) hr = m_grabber->SetOneShot(FALSE);
    if (SUCCEEDED(hr)) hr = graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&m_mediaEvent));
    if (SUCCEEDED(hr)) hr = graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_mediaControl));
    if (SUCCEEDED(hr)) {
        hr = m_mediaControl->Run();
        // The result is not looked at, so a graph file that cannot be written does not fail the
        // start; hr remains that of Run.
        SaveGraph(graph, video ? L"QNTEnc_Video.grf" : L"QNTEnc_Audio.grf");
    }
    SafeRelease(mediaFilter);
    SafeRelease(null);
    SafeRelease(grabberFilter);
    SafeRelease(site);
    // The graph lives on through m_mediaControl and m_mediaEvent, which are interfaces of the same
    // object.
    SafeRelease(graph);
    return hr;
}

// Takes down whatever BuildGrabGraph managed to make; members that are still null are skipped.
// Stopping comes first so that no buffer is delivered while the rest is released.
void CMediaGrab::ReleaseGraph() {
    if (m_mediaControl) m_mediaControl->Stop();
    SafeRelease(m_mediaControl);
    if (m_mediaEvent) {
        long code = 0;
        m_mediaEvent->WaitForCompletion(0, &code);  // the graph has stopped: nothing to wait for
    }
    SafeRelease(m_mediaEvent);
    // The grabber forgets the callback before the callback object goes.
    if (m_grabber) m_grabber->SetCallback(nullptr, 1);
    SafeRelease(m_grabber);
    if (m_renderEngine) m_renderEngine->ScrapIt();
    SafeRelease(m_renderEngine);
    // The callback does not count references, so nothing but this delete ends its life, and it has
    // to wait until grabber and engine are gone.
    delete m_grabCB;
    m_grabCB = nullptr;
    if (m_builderCB) m_builderCB->Release();
    m_builderCB = nullptr;
}

// Empties the event queue without waiting, as the timeout is 0, and turns the codes that end a run
// into NotifyEndOfStream.
void CMediaGrab::PollGraphEvents() {
    if (!m_mediaEvent) return;
    long code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    while (m_mediaEvent->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        // Parameters are freed for each event, also for the codes ignored below. For the error
        // codes p1 is the result value itself, not a pointer, so it can still be read afterwards.
        m_mediaEvent->FreeEventParams(code, p1, p2);
        if (code == EC_COMPLETE || code == EC_USERABORT) {
            NotifyEndOfStream();
        } else if (code == EC_ERRORABORT || code == EC_STREAM_ERROR_STOPPED) {
            // The source failed while decoding: the run ends with that failure.
            m_endResult = FAILED(static_cast<HRESULT>(p1)) ? static_cast<HRESULT>(p1) : E_FAIL;
            // The failure is stored before the notification, so that code reacting to the end of
            // the stream finds it.
            NotifyEndOfStream();
        }
    }
}

namespace {

// Start and stop of the first group of the given kind, snapped to the group's frames;
// found stays false for a timeline without one.
HRESULT FirstGroupSpan(IAMTimeline* timeline, const GUID& major, REFERENCE_TIME* span, bool* found) {
    *span = 0;
    *found = false;
    return ForEachGroup(timeline, [&](long, IAMTimelineObj* obj, IAMTimelineGroup*, const AM_MEDIA_TYPE& mt,
                                      bool* more) {
        // Other kinds are passed over with `more` still true; the first match stops the walk.
        if (mt.majortype != major) return S_OK;
        *more = false;
        REFERENCE_TIME start = 0, stop = 0;
        HRESULT r = obj->GetStartStop(&start, &stop);
        if (SUCCEEDED(r)) r = obj->FixTimes(&start, &stop);
        if (SUCCEEDED(r)) {
            *span = stop - start;
            *found = true;
        }
        return r;
    });
}

}  // namespace

// A timeline without video gives S_OK and 0 frames. An incomplete last frame is not counted: 10
// seconds at 29.97 make 299.7, which becomes 299.
HRESULT CMediaGrab::GetFrameCount(IAMTimeline* timeline, double frameRate, LONGLONG* frames) {
    if (!frames) return E_POINTER;
    *frames = 0;
    if (!timeline) return E_POINTER;
    REFERENCE_TIME span = 0;
    bool found = false;
    const HRESULT hr = FirstGroupSpan(timeline, MEDIATYPE_Video, &span, &found);
    if (SUCCEEDED(hr) && found) *frames = static_cast<LONGLONG>(static_cast<double>(span) * frameRate / 10000000.0);
    return hr;
}

HRESULT CMediaGrab::GetAudioLength(IAMTimeline* timeline, int sampleRate, LONGLONG* samples) {
    if (!samples) return E_POINTER;
    *samples = 0;
    if (!timeline) return E_POINTER;
    REFERENCE_TIME span = 0;
    bool found = false;
    const HRESULT hr = FirstGroupSpan(timeline, MEDIATYPE_Audio, &span, &found);
    // Multiplying before dividing keeps the precision: 333333 units at 48000 Hz give 1599 samples,
    // while dividing first would give 0.
    if (SUCCEEDED(hr) && found) *samples = span * sampleRate / 10000000;
    return hr;
}

BOOL CMediaGrab::SaveGraph(IGraphBuilder* graph, const wchar_t* name) {
    // Only into the folder the settings name: there is no fixed place for these files.
    if (m_debugFolder.empty() || !graph || !name) return FALSE;
    IXml2Dex* xml = nullptr;
    if (FAILED(CoCreateInstance(CLSID_Xml2Dex, nullptr, CLSCTX_INPROC_SERVER, IID_IXml2Dex,
                                reinterpret_cast<void**>(&xml))))
        return FALSE;
    // Folder and name are joined as they are, so the folder has to end with its separator.
    BSTR file = SysAllocString((m_debugFolder + name).c_str());
    const HRESULT hr = file ? xml->WriteGrfFile(graph, file) : E_OUTOFMEMORY;
    SysFreeString(file);
    xml->Release();
    return SUCCEEDED(hr) ? TRUE : FALSE;
}

// Counts only pins of the wanted direction, from 0. The pin found carries a reference that the
// caller must release; null means there is no such pin or no filter.
IPin* CMediaGrab::FindPin(IBaseFilter* filter, int direction, int index) {
    if (!filter) return nullptr;
    IEnumPins* pins = nullptr;
    if (FAILED(filter->EnumPins(&pins)) || !pins) return nullptr;
    IPin* pin = nullptr;
    IPin* found = nullptr;
    int n = 0;
    // Testing `found` first keeps the enumerator from fetching another pin once the right one is
    // held.
    while (!found && pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION dir;
        if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == static_cast<PIN_DIRECTION>(direction) && n++ == index)
            found = pin;
        else
            pin->Release();
    }
    pins->Release();
    return found;
}

// CBaseTimeline's preview side: the playback graph rendered from the timeline (grabber and
// video renderer after the video group), the video window and its display modes, the
// transport, graph events and frame capture.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <vector>

#include "app/base/registered_messages.h"
#include "app/base/volume_ctrl.h"
#include "app/model/dvd_menu.h"
#include "app/movie/timeline/basetimeline.h"
#include "app/pictures/dib/dib.h"
#include "platform/com/com.h"
#include "platform/com/objidl.h"
#include "platform/com/oleauto.h"
#include "platform/gui/user/winuser.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/path.h"

namespace {

// Every wait for the graph gets this much on top of what it is to play.
constexpr long kWaitMarginMs = 5000;
// At most this many frames are grabbed in one call.
constexpr int64_t kMaxGrabFrames = 10;

template <class T>
void ReleaseAndNull(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

template <class T>
HRESULT Query(IUnknown* from, T** out) {
    *out = nullptr;
    return from ? from->QueryInterface(__uuidof(T), reinterpret_cast<void**>(out)) : E_POINTER;
}

CTVStandard CurrentStandard() { return CBaseTimeline::ReadSettings().tvStandard; }

// Mutes the speaker for the lifetime of the object.
struct SpeakerMuted {
    SpeakerMuted() { SetSpeakerMute(TRUE); }
    ~SpeakerMuted() { SetSpeakerMute(FALSE); }
};

void PutLE16(std::vector<BYTE>& out, uint32_t v) {
    out.push_back(static_cast<BYTE>(v));
    out.push_back(static_cast<BYTE>(v >> 8));
}
void PutLE32(std::vector<BYTE>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
}

}  // namespace

// ---- Pin utilities ----

HRESULT GetFilterPin(IBaseFilter* filter, PIN_DIRECTION direction, int n, IPin** pin) {
    if (!pin) return E_POINTER;
    *pin = nullptr;
    if (!filter) return E_POINTER;
    IEnumPins* pins = nullptr;
    HRESULT hr = filter->EnumPins(&pins);
    if (FAILED(hr)) return hr;
    IPin* p = nullptr;
    while (pins->Next(1, &p, nullptr) == S_OK) {
        PIN_DIRECTION d;
        if (SUCCEEDED(p->QueryDirection(&d)) && d == direction && n-- == 0) {
            pins->Release();
            *pin = p;
            return S_OK;
        }
        p->Release();
    }
    pins->Release();
    return E_FAIL;
}

IPin* GetInputPin(IBaseFilter* filter, int n) {
    IPin* pin = nullptr;
    // The filter keeps its pins alive; the caller borrows the pointer.
    if (SUCCEEDED(GetFilterPin(filter, PINDIR_INPUT, n, &pin))) pin->Release();
    return pin;
}

IPin* GetOutputPin(IBaseFilter* filter, int n) {
    IPin* pin = nullptr;
    if (SUCCEEDED(GetFilterPin(filter, PINDIR_OUTPUT, n, &pin))) pin->Release();
    return pin;
}

IPin* GetFirstPin(IBaseFilter* filter, PIN_DIRECTION direction) {
    IPin* pin = nullptr;
    GetFilterPin(filter, direction, 0, &pin);
    return pin;
}

int64_t RoundToInt64(double x) {
    const int64_t t = static_cast<int64_t>(x);
    return x - static_cast<double>(t) < 0.5 ? t : t + 1;
}

BOOL SaveGraphFile(IGraphBuilder* graph, const wchar_t* path) {
    if (!graph || !path) return FALSE;
    IXml2Dex* xml = nullptr;
    if (FAILED(CoCreateInstance(CLSID_Xml2Dex, nullptr, CLSCTX_INPROC_SERVER, IID_IXml2Dex,
                                reinterpret_cast<void**>(&xml))) ||
        !xml)
        return FALSE;
    BSTR name = SysAllocString(path);
    HRESULT hr = name ? xml->WriteGrfFile(graph, name) : E_OUTOFMEMORY;
    SysFreeString(name);
    xml->Release();
    return SUCCEEDED(hr);
}

HRESULT CBaseTimeline::AddGraphToRot(IUnknown* graph, DWORD* cookie) {
    if (!graph || !cookie) return E_POINTER;
    IRunningObjectTable* rot = nullptr;
    if (FAILED(GetRunningObjectTable(0, &rot)) || !rot) return E_FAIL;
    // The graph's address in hexadecimal digits of a pointer's width, then the process id.
    wchar_t name[128];
    swprintf(name, 128, L"FilterGraph %0*llX pid %08x", static_cast<int>(sizeof(void*) * 2),
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(graph)),
             static_cast<unsigned>(GetCurrentProcessId()));
    IMoniker* moniker = nullptr;
    HRESULT hr = CreateItemMoniker(L"!", name, &moniker);
    if (SUCCEEDED(hr)) {
        hr = rot->Register(0, graph, moniker, cookie);
        moniker->Release();
    }
    rot->Release();
    return hr;
}

HRESULT RemoveGraphFromRot(DWORD cookie) {
    IRunningObjectTable* rot = nullptr;
    HRESULT hr = GetRunningObjectTable(0, &rot);
    if (FAILED(hr) || !rot) return FAILED(hr) ? hr : E_FAIL;
    hr = rot->Revoke(cookie);
    rot->Release();
    return hr;
}

// ---- Rendering ----

BOOL CBaseTimeline::RenderGraph() {
    if (m_pVideoGroup) m_pVideoGroup->SetPreviewMode(TRUE);
    ReleaseAndNull(m_pVideoComp);
    ReleaseAndNull(m_pAudioComp);
    ReleaseAndNull(m_pVideoGroup);
    ReleaseAndNull(m_pAudioGroup);

    m_graphBuilderCB.Init();
    m_hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                            reinterpret_cast<void**>(&m_pGraph));
    if (FAILED(m_hr) || !m_pGraph) return FALSE;
    m_hr = Query(m_pGraph, &m_pGraphSite);
    if (FAILED(m_hr)) return FALSE;
    m_hr = m_pGraphSite->SetSite(static_cast<IAMGraphBuilderCallback*>(&m_graphBuilderCB));
    if (FAILED(m_hr)) return FALSE;

    m_hr = CoCreateInstance(CLSID_RenderEngine, nullptr, CLSCTX_INPROC_SERVER, IID_IRenderEngine,
                            reinterpret_cast<void**>(&m_pRenderEngine));
    if (FAILED(m_hr) || !m_pRenderEngine) return FALSE;
    m_hr = m_pRenderEngine->SetFilterGraph(m_pGraph);
    if (FAILED(m_hr)) return FALSE;
    m_hr = m_pRenderEngine->SetTimelineObject(m_pTimeline);
    if (FAILED(m_hr)) return FALSE;
    m_hr = m_pRenderEngine->SetDynamicReconnectLevel(0);
    if (FAILED(m_hr)) return FALSE;
    if (m_hr == S_OK) {
        m_hr = m_pRenderEngine->ConnectFrontEnd();
        if (m_hr == S_WARN_OUTPUTRESET) m_hr = m_pRenderEngine->ConnectFrontEnd();
        if (FAILED(m_hr)) return FALSE;
    }
    IGraphBuilder* used = nullptr;
    m_hr = m_pRenderEngine->GetFilterGraph(&used);
    if (FAILED(m_hr) || !used) return FALSE;
    ReleaseAndNull(m_pGraph);
    m_pGraph = used;

    if (m_bWantGrabber && !InsertGrabber()) return FALSE;

    if (FAILED(m_hr = Query(m_pGraph, &m_pMediaControl))) return FALSE;
    if (FAILED(m_hr = Query(m_pGraph, &m_pVideoWindow))) return FALSE;
    if (FAILED(m_hr = Query(m_pGraph, &m_pMediaEvent))) return FALSE;
    if (FAILED(m_hr = Query(m_pGraph, &m_pMediaSeeking))) return FALSE;
    if (FAILED(m_hr = Query(m_pGraph, &m_pBasicVideo))) return FALSE;
    if (FAILED(m_hr = Query(m_pGraph, &m_pFrameStep))) return FALSE;
    if (FAILED(m_hr = m_pFrameStep->CanStep(0, nullptr))) return FALSE;

    m_pRenderEngine->RenderOutputPins();

    m_hr = m_pMediaEvent->SetNotifyWindow(reinterpret_cast<OAHWND>(m_hNotifyWnd),
                                          static_cast<long>(UWM_MOVIE_FILTER_GRAPH_NOTIFY), 0);
    if (FAILED(m_hr)) return FALSE;
    m_hr = m_pMediaSeeking->IsFormatSupported(&TIME_FORMAT_MEDIA_TIME);
    if (m_hr != S_OK) return FALSE;
    m_hr = m_pMediaSeeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME);
    if (FAILED(m_hr)) return FALSE;
    m_timeFormat = TIME_FORMAT_MEDIA_TIME;
    return TRUE;
}

BOOL CBaseTimeline::InsertGrabber() {
    if (!m_pTimeline || !m_pGraph || !m_pRenderEngine) return FALSE;
    long groups = 0;
    m_hr = m_pTimeline->GetGroupCount(&groups);
    if (FAILED(m_hr)) return FALSE;
    long videoIndex = -1;
    for (long i = 0; i < groups; ++i) {
        IAMTimelineObj* obj = nullptr;
        m_hr = m_pTimeline->GetGroup(&obj, i);
        if (FAILED(m_hr) || !obj) return FALSE;
        IAMTimelineGroup* group = nullptr;
        m_hr = Query(obj, &group);
        if (SUCCEEDED(m_hr)) m_hr = group->SetPreviewMode(TRUE);
        AM_MEDIA_TYPE mt{};
        if (SUCCEEDED(m_hr)) m_hr = group->GetMediaType(&mt);
        if (SUCCEEDED(m_hr) && mt.majortype == MEDIATYPE_Video) {
            m_hr = obj->SetMuted(FALSE);
            videoIndex = i;
        }
        FreeMediaType(mt);
        if (group) group->Release();
        obj->Release();
        if (FAILED(m_hr)) return FALSE;
    }
    if (videoIndex < 0) return FALSE;

    m_hr = CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                            reinterpret_cast<void**>(&m_pGrabberFilter));
    if (FAILED(m_hr) || !m_pGrabberFilter) return FALSE;
    if (FAILED(m_hr = m_pGraph->AddFilter(m_pGrabberFilter, L"Grabber"))) return FALSE;
    if (FAILED(m_hr = Query(m_pGrabberFilter, &m_pSampleGrabber))) return FALSE;
    if (FAILED(m_hr = m_pSampleGrabber->SetMediaType(&m_videoType))) return FALSE;

    IPin* groupPin = nullptr;
    m_hr = m_pRenderEngine->GetGroupOutputPin(videoIndex, &groupPin);
    if (FAILED(m_hr) || !groupPin) return FALSE;
    IPin* peer = nullptr;
    if (SUCCEEDED(groupPin->ConnectedTo(&peer)) && peer) {
        m_pGraph->Disconnect(peer);
        m_pGraph->Disconnect(groupPin);
        peer->Release();
    }
    m_hr = m_pGraph->Connect(groupPin, GetInputPin(m_pGrabberFilter, 0));
    groupPin->Release();
    if (FAILED(m_hr)) return FALSE;

    IBaseFilter* renderer = nullptr;
    m_hr = CoCreateInstance(CLSID_VideoRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                            reinterpret_cast<void**>(&renderer));
    if (FAILED(m_hr) || !renderer) return FALSE;
    m_hr = m_pGraph->AddFilter(renderer, L"Video Renderer");
    if (SUCCEEDED(m_hr))
        m_hr = m_pGraph->Connect(GetOutputPin(m_pGrabberFilter, 0), GetInputPin(renderer, 0));
    renderer->Release();
    if (FAILED(m_hr)) return FALSE;

    if (FAILED(m_hr = m_pSampleGrabber->SetBufferSamples(FALSE))) return FALSE;
    if (FAILED(m_hr = m_pSampleGrabber->SetOneShot(FALSE))) return FALSE;

    ISampleGrabberCB* callback = nullptr;
    if (m_nSourceTiming == 1 || m_nSourceTiming == 2) {
        delete m_pGrabCB;
        m_pGrabCB = new CGrabCB(m_outputHeader);
        if (m_pOverlayMask && m_pOverlayMask->IsValid())
            m_pGrabCB->SetOverlayMask(m_pOverlayMask->GetHeader(), m_pOverlayMask->GetBits());
        m_pGrabCB->SetOverlayColor(m_crOverlay);
        callback = m_pGrabCB;
    } else {
        delete m_pGrabCBPlay;
        m_pGrabCBPlay = new CGrabCBPLAY(m_outputHeader);
        callback = m_pGrabCBPlay;
    }
    m_hr = m_pSampleGrabber->SetCallback(callback, 1);
    return SUCCEEDED(m_hr);
}

// ---- Release and rebuild ----

// Hides the video window, stops the graph and lets go of the playback interfaces, the grabber
// (its callback detached first: the grabber would call a deleted object), the graph and its
// site, and the render engine. A failed Stop answers FALSE; with `releaseOnFailedStop` the rest
// is released all the same, otherwise everything stays as it is.
BOOL CBaseTimeline::ReleasePlayback(BOOL releaseOnFailedStop) {
    BOOL ok = TRUE;
    ReleaseAndNull(m_pBasicVideo);
    if (m_pVideoWindow) {
        m_pVideoWindow->put_Visible(OAFALSE);
        m_pVideoWindow->put_AutoShow(OAFALSE);
        m_pVideoWindow->put_Owner(0);
    }
    ReleaseAndNull(m_pVideoWindow);
    if (m_pMediaControl) {
        m_hr = m_pMediaControl->Stop();
        if (FAILED(m_hr)) {
            if (!releaseOnFailedStop) return FALSE;
            ok = FALSE;
        }
    }
    ReleaseAndNull(m_pMediaControl);
    ReleaseAndNull(m_pMediaEvent);
    ReleaseAndNull(m_pMediaSeeking);
    ReleaseAndNull(m_pFrameStep);
    if (m_pSampleGrabber) m_pSampleGrabber->SetCallback(nullptr, 1);
    delete m_pGrabCB;
    m_pGrabCB = nullptr;
    delete m_pGrabCBPlay;
    m_pGrabCBPlay = nullptr;
    ReleaseAndNull(m_pSampleGrabber);
    ReleaseAndNull(m_pGrabberFilter);
    if (m_pGraphSite) m_pGraphSite->SetSite(nullptr);
    ReleaseAndNull(m_pGraphSite);
    ReleaseAndNull(m_pGraph);
    if (m_pRenderEngine) m_pRenderEngine->ScrapIt();
    ReleaseAndNull(m_pRenderEngine);
    return ok;
}

BOOL CBaseTimeline::ReleaseGraph() {
    // A graph that cannot be stopped is still released: the destructor relies on it.
    const BOOL ok = ReleasePlayback(TRUE);
    ReleaseAndNull(m_pVideoComp);
    ReleaseAndNull(m_pAudioComp);
    ReleaseAndNull(m_pVideoGroup);
    ReleaseAndNull(m_pAudioGroup);
    if (m_pTimeline) m_pTimeline->ClearAllGroups();
    ReleaseAndNull(m_pTimeline);
    m_bAudioFound = m_bVideoFound = FALSE;
    m_hNotifyWnd = nullptr;
    m_hOwnerWnd = nullptr;
    m_nPlayState = 0;
    return ok;
}

BOOL CBaseTimeline::RemoveDownstreamFilters(IBaseFilter* filter) {
    if (!filter || !m_pGraph) return FALSE;
    for (int i = 0;; ++i) {
        IPin* out = nullptr;
        if (FAILED(GetFilterPin(filter, PINDIR_OUTPUT, i, &out))) break;
        IPin* peer = nullptr;
        if (FAILED(out->ConnectedTo(&peer)) || !peer) {
            out->Release();
            break;
        }
        PIN_INFO info{};
        if (SUCCEEDED(peer->QueryPinInfo(&info)) && info.pFilter) {
            RemoveDownstreamFilters(info.pFilter);
            m_pGraph->Disconnect(out);
            m_pGraph->Disconnect(peer);
            m_pGraph->RemoveFilter(info.pFilter);
            info.pFilter->Release();
        }
        peer->Release();
        out->Release();
    }
    return TRUE;
}

BOOL CBaseTimeline::RebuildGraph(BOOL show) {
    if (!m_pGraph) return FALSE;
    if (m_pGrabberFilter) {
        IPin* in = GetInputPin(m_pGrabberFilter, 0);
        IPin* peer = nullptr;
        if (in && SUCCEEDED(in->ConnectedTo(&peer)) && peer) {
            m_pGraph->Disconnect(peer);
            m_pGraph->Disconnect(in);
            peer->Release();
        }
        RemoveDownstreamFilters(m_pGrabberFilter);
    }
    if (!ReleasePlayback(FALSE)) return FALSE;

    if (!RenderGraph()) return FALSE;
    if (show) {
        if (!SetupVideoWindow(m_hNotifyWnd, m_hOwnerWnd) || !ApplyDisplayMode(m_nDisplayMode)) return FALSE;
    } else if (!SetupVideoWindow(m_hNotifyWnd, nullptr)) {
        return FALSE;
    }
    Stop();
    return TRUE;
}

// ---- Video window ----

BOOL CBaseTimeline::SetupVideoWindow(HWND drain, HWND owner) {
    if (!m_pVideoWindow) return FALSE;
    if (owner) {
        if (FAILED(m_hr = m_pVideoWindow->put_Owner(reinterpret_cast<OAHWND>(owner)))) return FALSE;
        if (FAILED(m_hr = m_pVideoWindow->put_MessageDrain(reinterpret_cast<OAHWND>(drain)))) return FALSE;
        if (FAILED(m_hr = m_pVideoWindow->put_WindowStyle(0x44000000))) return FALSE;  // child, clip siblings
        // The renderer's window is named by what it shows ("ActiveMovie Window" is the
        // renderer's own word, which a screen reader would say).
        if (BSTR caption = SysAllocString(L"動画")) {
            m_pVideoWindow->put_Caption(caption);
            SysFreeString(caption);
        }
        long w = CTVStandard::kCanvasWidth, h = CTVStandard::kCanvasHeight;
        if (m_nObjectKind == 1) {
            // A movie shows in the picture's shape within the canvas: as high as the canvas
            // under PAL (600 × 480), as wide under NTSC (640 × 426).
            const CTVStandard tv = CurrentStandard();
            if (tv.IsPAL()) {
                w = CTVStandard::kCanvasHeight * tv.Width() / tv.Lines();
            } else {
                h = CTVStandard::kCanvasWidth * tv.Lines() / tv.Width();
            }
        }
        if (FAILED(m_hr = m_pVideoWindow->SetWindowPosition((640 - w) / 2, (480 - h) / 2, w, h))) return FALSE;
        if (FAILED(m_hr = m_pVideoWindow->put_Visible(OATRUE))) return FALSE;
    } else if (FAILED(m_hr = m_pVideoWindow->put_Visible(OAFALSE))) {
        return FALSE;
    }
    m_hr = m_pVideoWindow->put_AutoShow(owner ? OATRUE : OAFALSE);
    return SUCCEEDED(m_hr);
}

BOOL CBaseTimeline::ShowVideoWindow(BOOL show) {
    if (!m_pVideoWindow) return FALSE;
    m_pVideoWindow->put_Owner(show ? reinterpret_cast<OAHWND>(m_hOwnerWnd) : 0);
    if (FAILED(m_hr = m_pVideoWindow->put_Visible(show ? OATRUE : OAFALSE))) return FALSE;
    m_hr = m_pVideoWindow->put_AutoShow(show ? OATRUE : OAFALSE);
    return SUCCEEDED(m_hr);
}

BOOL CBaseTimeline::ReapplyVideoWindow() {
    if (m_hNotifyWnd && m_hOwnerWnd)
        return SetupVideoWindow(m_hNotifyWnd, m_hOwnerWnd) && ApplyDisplayMode(m_nDisplayMode);
    return TRUE;
}

BOOL CBaseTimeline::ApplyDisplayMode(int mode) {
    if (mode < 0 || mode > 3) return FALSE;
    // Without a probed picture size there is nothing to place.
    if (!m_pVideoWindow || !m_pBasicVideo || m_nSourceWidth <= 0 || m_nSourceHeight <= 0) return FALSE;
    m_nDisplayMode = mode;
    if (FAILED(m_hr = m_pVideoWindow->put_Visible(OAFALSE))) return FALSE;
    if (FAILED(m_hr = m_pVideoWindow->put_AutoShow(OAFALSE))) return FALSE;

    const double W = m_nClientWidth, H = m_nClientHeight;
    // The picture the renderer gets: the video group's (for a movie shown in its displayed
    // shape, not the movie's own size), so that its source rectangle lies inside it.
    const int sw = m_outputHeader.biWidth > 0 ? static_cast<int>(m_outputHeader.biWidth) : m_nSourceWidth;
    const int sh = m_outputHeader.biHeight != 0 ? std::abs(static_cast<int>(m_outputHeader.biHeight)) : m_nSourceHeight;
    m_tvStandard = CurrentStandard();
    // A half-width picture of square pixels by its file counts double across.
    const double s = (!m_bShapedGroup && sw == 352 && sh == 480) ? 2.0 : 1.0;
    // The picture's shape in the client area: as high as it under PAL (720 / 576 = 1.25), as
    // wide under NTSC (480 / 720 taken as 0.6667).
    const int pictureW = m_tvStandard.Width(), C = m_tvStandard.Lines();
    double dW, dH;
    if (m_tvStandard.IsPAL()) {
        dH = H;
        dW = static_cast<double>(pictureW) / C * H;
    } else {
        dW = W;
        dH = 0.6667 * W;
    }
    const int gW = static_cast<int>(dW), gH = static_cast<int>(dH);
    const int x0 = (m_nClientWidth - gW) / 2, y0 = (m_nClientHeight - gH) / 2;

    long srcL = 0, srcT = 0, srcW = sw, srcH = sh;
    long winL = x0, winT = y0, winW = gW, winH = gH;
    switch (mode) {
        case 0:
            break;
        case 1: {
            const int pw = static_cast<int>(dW / pictureW * sw * s);
            const int ph = static_cast<int>(dH / C * sh);
            if (pw > dW) {
                srcL = (sw - pictureW) / 2;
                srcW = pictureW;
            } else {
                winL = static_cast<int>(x0 + (dW - pw) / 2);
                winW = pw;
            }
            if (ph > dH) {
                srcT = (sh - C) / 2;
                srcH = C;
            } else {
                winT = static_cast<int>(y0 + (dH - ph) / 2);
                winH = ph;
            }
            break;
        }
        case 2: {
            const double m = std::min(dW / (sw * s), dH / sh);
            const int u = static_cast<int>(sw * s * m), v = static_cast<int>(sh * m);
            winL = static_cast<int>(x0 + (dW - u) / 2);
            winT = static_cast<int>(y0 + (dH - v) / 2);
            winW = u;
            winH = v;
            break;
        }
        default: {
            const double n = std::max(dW / (sw * s), dH / sh);
            // Truncated, plus 1 when the dropped fraction is above one half.
            auto nearest = [](double x) {
                const int t = static_cast<int>(x);
                return x - t > 0.5 ? t + 1 : t;
            };
            const int R = nearest(s * sw * n), U = nearest(sh * n);
            const int cx = static_cast<int>((R - dW) / n * 0.5), cy = static_cast<int>((U - dH) / n * 0.5);
            srcL = cx;
            srcT = cy;
            srcW = sw - 2 * cx;
            srcH = sh - 2 * cy;
            break;
        }
    }
    if (FAILED(m_hr = m_pBasicVideo->SetSourcePosition(srcL, srcT, srcW, srcH))) return FALSE;
    if (FAILED(m_hr = m_pVideoWindow->SetWindowPosition(winL, winT, winW, winH))) return FALSE;
    if (FAILED(m_hr = m_pVideoWindow->put_Visible(OATRUE))) return FALSE;
    m_hr = m_pVideoWindow->put_AutoShow(OATRUE);
    return SUCCEEDED(m_hr);
}

// ---- Transport ----

BOOL CBaseTimeline::WaitBounded(int64_t range) {
    if (!m_pMediaEvent) return TRUE;
    const long ms = static_cast<long>(std::max<int64_t>(0, range) / 10000) + kWaitMarginMs;
    long code = 0;
    // Only a wait that ran out counts; a graph that is not running answers at once.
    return m_pMediaEvent->WaitForCompletion(ms, &code) != E_ABORT;
}

BOOL CBaseTimeline::Run() {
    if (!m_pMediaControl) return FALSE;
    // Judged by this call alone: an earlier failure says nothing about the graph running now.
    m_hr = m_pMediaControl->Run();
    if (FAILED(m_hr)) return FALSE;
    // No graph dump here: writing every run's graph to one fixed file at the drive's root would
    // overwrite it from each running copy and leave it behind outside the user's folders.
    m_nPlayState = 1;
    return TRUE;
}

BOOL CBaseTimeline::Pause() {
    if (!m_pMediaControl) return FALSE;
    m_hr = m_pMediaControl->Pause();
    if (FAILED(m_hr)) return FALSE;
    if (!WaitBounded(0)) return FALSE;
    m_nPlayState = 2;
    return TRUE;
}

BOOL CBaseTimeline::StopAt(int64_t pos) {
    if (!m_pMediaControl || !m_pMediaSeeking) return FALSE;
    const BOOL wasRunning = m_nPlayState == 1;
    m_hr = m_pMediaControl->Stop();
    if (FAILED(m_hr)) return FALSE;
    LONGLONG stop = 0;
    m_hr = m_pMediaSeeking->GetStopPosition(&stop);
    if (FAILED(m_hr)) return FALSE;
    // Past the end: the last frame.
    if (stop > m_frameDuration && pos > stop - m_frameDuration) pos = stop - m_frameDuration;
    LONGLONG at = pos;
    m_hr = m_pMediaSeeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    if (FAILED(m_hr)) return FALSE;
    if (!WaitBounded(0)) return FALSE;
    if (wasRunning) return TRUE;
    return Pause();
}

BOOL CBaseTimeline::Stop() {
    if (!m_pMediaControl) return FALSE;
    m_nPlayState = 0;
    StopAt(0);
    return TRUE;
}

namespace {

enum class StepWay { Forward, Backward };

}  // namespace

static BOOL StepBy(CBaseTimeline& tl, StepWay way) {
    if (!tl.m_pMediaSeeking || !tl.m_pMediaControl) return FALSE;
    if (tl.m_dFrameRate <= 0) return FALSE;
    if (FAILED(tl.m_hr = tl.m_pMediaControl->Stop())) return FALSE;
    LONGLONG pos = 0, duration = 0;
    if (FAILED(tl.m_hr = tl.m_pMediaSeeking->GetCurrentPosition(&pos))) return FALSE;
    if (FAILED(tl.m_hr = tl.m_pMediaSeeking->GetDuration(&duration))) return FALSE;
    const int64_t step = RoundToInt64(10000000.0 / tl.m_dFrameRate);
    pos = way == StepWay::Forward ? std::min<LONGLONG>(pos + step, duration) : std::max<LONGLONG>(pos - step, 0);
    tl.m_hr = tl.m_pMediaSeeking->SetPositions(&pos, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    if (FAILED(tl.m_hr)) return FALSE;
    return tl.Pause();
}

BOOL CBaseTimeline::StepForward() { return StepBy(*this, StepWay::Forward); }

BOOL CBaseTimeline::StepBackward() { return StepBy(*this, StepWay::Backward); }

BOOL CBaseTimeline::QueryCurrentPosition(int64_t* pos) {
    if (!m_pGraph || !m_pMediaSeeking || !pos) return FALSE;
    LONGLONG at = 0;
    m_hr = m_pMediaSeeking->GetCurrentPosition(&at);
    if (FAILED(m_hr)) return FALSE;
    *pos = at;
    return TRUE;
}

BOOL CBaseTimeline::SeekToPoint(int64_t pos) {
    if (!m_pMediaControl || !m_pMediaSeeking) return FALSE;
    LONGLONG start = pos, stop = pos;
    m_hr = m_pMediaSeeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop,
                                         AM_SEEKING_AbsolutePositioning);
    if (FAILED(m_hr)) return FALSE;
    return WaitBounded(0);
}

BOOL CBaseTimeline::PlayFramesUpTo(int64_t pos, int frames) {
    if (!m_pMediaControl || !m_pMediaSeeking || m_frameDuration <= 0) return FALSE;
    const int64_t k = std::min<int64_t>(frames, pos / m_frameDuration);
    if (FAILED(m_hr)) return FALSE;
    LONGLONG start = pos - k * m_frameDuration, stop = pos;
    m_hr = m_pMediaSeeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop,
                                         AM_SEEKING_AbsolutePositioning);
    if (FAILED(m_hr)) return FALSE;
    if (!WaitBounded(0)) return FALSE;
    m_hr = m_pMediaControl->Run();
    if (FAILED(m_hr)) return FALSE;
    // Waits until the range has played, and no longer than the range plus a margin.
    return WaitBounded(stop - start);
}

// ---- Graph events ----

HRESULT CBaseTimeline::HandleGraphEvents() {
    if (!m_pMediaEvent) return E_FAIL;
    m_hr = S_OK;
    long code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    while (SUCCEEDED(m_pMediaEvent->GetEvent(&code, &p1, &p2, 0))) {
        m_pMediaEvent->FreeEventParams(code, p1, p2);
        if (code != EC_COMPLETE && code != EC_USERABORT && code != EC_ERRORABORT) continue;
        WPARAM wp = 0;
        switch (m_nObjectKind) {
            case 2: {
                auto* menu = dynamic_cast<CDVDMenu*>(static_cast<CDVDItem*>(m_pOwner));
                if (menu) wp = reinterpret_cast<WPARAM>(menu->GetButton(menu->GetButtonCount() - 1));
                break;
            }
            case 0:
            case 1:
            case 3:
            case 4:
            case 5:
                wp = reinterpret_cast<WPARAM>(m_pOwner);
                break;
            default:
                wp = static_cast<WPARAM>(p1);
                break;
        }
        SendMessageW(m_hNotifyWnd, UWM_MOVIE_END, wp, 0);
        break;
    }
    return m_hr;
}

// ---- Frame capture ----

BOOL CBaseTimeline::SetBufferSamples(BOOL on) {
    if (!m_pSampleGrabber) return FALSE;
    m_hr = m_pSampleGrabber->SetBufferSamples(on);
    return SUCCEEDED(m_hr);
}

BOOL CBaseTimeline::SaveFrameBitmap(const wchar_t* path, int width, int height) {
    return SaveFrame(path, width, height, FALSE);
}

BOOL CBaseTimeline::SaveFrameBitmap24(const wchar_t* path, int width, int height) {
    return SaveFrame(path, width, height, TRUE);
}

BOOL CBaseTimeline::SaveFrame(const wchar_t* path, int width, int height, BOOL bits24) {
    SpeakerMuted muted;
    if (!path || !m_pSampleGrabber) return FALSE;
    AM_MEDIA_TYPE mt{};
    m_hr = m_pSampleGrabber->GetConnectedMediaType(&mt);
    if (FAILED(m_hr)) return FALSE;
    BITMAPINFOHEADER bih{};
    if (mt.formattype == FORMAT_VideoInfo && mt.pbFormat && mt.cbFormat >= sizeof(VIDEOINFOHEADER))
        bih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader;
    FreeMediaType(mt);
    if (bih.biWidth <= 0 || bih.biHeight == 0) return FALSE;
    // The frames come from the playback callback, which only a movie preview has.
    if (!m_pGrabCBPlay) return FALSE;

    std::vector<BYTE> buffer(static_cast<size_t>(bih.biWidth) * std::abs(bih.biHeight) * 4, 0);
    m_pGrabCBPlay->SetFrameWanted(TRUE);
    // A new frame, or the last one recorded when none comes in time.
    m_pGrabCBPlay->WaitForFrame(kFrameWaitMs);
    const std::vector<BYTE> last = m_pGrabCBPlay->GetLastBuffer();
    if (!last.empty()) std::memcpy(buffer.data(), last.data(), std::min(buffer.size(), last.size()));

    std::vector<BYTE> file;
    const uint32_t offset = bih.biSize + bih.biClrUsed * 4 + 14;
    file.push_back('B');
    file.push_back('M');
    PutLE32(file, bih.biSizeImage + bih.biClrUsed * 4 + bih.biSize + 14);
    PutLE16(file, 0);
    PutLE16(file, 0);
    PutLE32(file, offset);
    PutLE32(file, bih.biSize);
    PutLE32(file, static_cast<uint32_t>(bih.biWidth));
    PutLE32(file, static_cast<uint32_t>(bih.biHeight));
    PutLE16(file, bih.biPlanes);
    PutLE16(file, bih.biBitCount);
    PutLE32(file, bih.biCompression);
    PutLE32(file, bih.biSizeImage);
    PutLE32(file, static_cast<uint32_t>(bih.biXPelsPerMeter));
    PutLE32(file, static_cast<uint32_t>(bih.biYPelsPerMeter));
    PutLE32(file, bih.biClrUsed);
    PutLE32(file, bih.biClrImportant);
    {
        std::ofstream out(plat::ToNativePath(path), std::ios::binary | std::ios::trunc);
        if (!out) return FALSE;
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        out.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
        if (!out) return FALSE;
    }

    CDIB dib;
    if (!dib.Load(path)) return FALSE;
    if (m_nDisplayMode == 1) dib.ResizeCanvas(m_nSourceWidth, m_nSourceHeight);
    if (m_nDisplayMode >= 0 && m_nDisplayMode <= 3) dib.Resize(width, height);
    return bits24 ? dib.SaveBMP24(path) : dib.SaveBMP(path);
}

BOOL CBaseTimeline::GrabFrames(int fw, int fh, BYTE** frames, int wanted, int64_t pos) {
    if (!m_pSampleGrabber || !m_pFrameStep || !frames || fw <= 0 || fh <= 0 || m_frameDuration <= 0) return FALSE;
    if (!SetBufferSamples(TRUE)) return FALSE;
    const int64_t count = std::min<int64_t>(pos / m_frameDuration + 1, kMaxGrabFrames);
    StopAt(pos - (count - 1) * m_frameDuration);
    const size_t rowBytes = static_cast<size_t>(fw) * 4;
    std::vector<BYTE> work(rowBytes * fh);
    int next = 0;
    BOOL ok = TRUE;
    for (int64_t i = 1; i <= count && ok; ++i) {
        m_hr = m_pFrameStep->Step(1, nullptr);
        // A frame that was not stepped to would be grabbed twice.
        if (FAILED(m_hr) || !WaitBounded(m_frameDuration)) {
            ok = FALSE;
            break;
        }
        if (FAILED(m_hr = m_pSampleGrabber->SetOneShot(TRUE))) {
            ok = FALSE;
            break;
        }
        long size = static_cast<long>(work.size());
        const HRESULT got = m_pSampleGrabber->GetCurrentBuffer(&size, reinterpret_cast<long*>(work.data()));
        if (FAILED(m_hr = m_pSampleGrabber->SetOneShot(FALSE)) || FAILED(got)) {
            if (FAILED(got)) m_hr = got;
            ok = FALSE;
            break;
        }
        if (count - i + 1 <= wanted) {
            BYTE* dst = frames[next++];
            // The grabber's frames are bottom-up; the caller's are top row first.
            for (int r = 0; r < fh; ++r)
                std::memcpy(dst + r * rowBytes, work.data() + (fh - 1 - r) * rowBytes, rowBytes);
        }
    }
    if (!SetBufferSamples(FALSE)) return FALSE;
    if (FAILED(m_hr = m_pSampleGrabber->SetOneShot(FALSE))) return FALSE;
    return ok;
}

BOOL CBaseTimeline::SeekWithPreroll(int64_t pos) {
    if (!m_pFrameStep || m_frameDuration <= 0) return FALSE;
    const int64_t frame = pos / m_frameDuration;
    const int64_t k = frame >= 4 ? 5 : frame + 1;
    StopAt(pos - (k - 1) * m_frameDuration);
    for (int64_t i = 0; i < k; ++i) m_hr = m_pFrameStep->Step(1, nullptr);
    return TRUE;
}

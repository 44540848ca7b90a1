// The graph half of the grab stage: timelines of media files, and the render engine ->
// Sample Grabber -> Null Renderer graphs that feed the ring.
#include "encoder/api/media_grab.h"

HRESULT CMediaGrab::BuildFileTimeline(const wchar_t*, int, IAMTimeline** timeline) {
    if (timeline) *timeline = nullptr;
    return E_NOTIMPL;
}
void CMediaGrab::ReleaseFileTimeline(IAMTimeline*) {}
HRESULT CMediaGrab::StartVideo(IAMTimeline*, int, int, int, int, int, int, double) { return E_NOTIMPL; }
HRESULT CMediaGrab::StartAudio(IAMTimeline*, int, int, int) { return E_NOTIMPL; }
HRESULT CMediaGrab::GetFrameCount(IAMTimeline*, double, LONGLONG* frames) {
    if (frames) *frames = 0;
    return E_NOTIMPL;
}
HRESULT CMediaGrab::GetAudioLength(IAMTimeline*, int, LONGLONG* samples) {
    if (samples) *samples = 0;
    return E_NOTIMPL;
}
void CMediaGrab::ReleaseGraph() {}
void CMediaGrab::PollGraphEvents() {}
BOOL CMediaGrab::SaveGraph(IGraphBuilder*, const wchar_t*) { return FALSE; }
IPin* CMediaGrab::FindPin(IBaseFilter*, int, int) { return nullptr; }

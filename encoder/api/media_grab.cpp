#include "encoder/api/media_grab.h"

#include <atomic>
#include <new>

namespace {
std::atomic<MediaGrabFactory> g_factory{nullptr};
}

CMediaGrab::~CMediaGrab() = default;

HRESULT CMediaGrab::BuildFileTimeline(const wchar_t*, int, IAMTimeline** timeline) {
    if (timeline) *timeline = nullptr;
    return E_NOTIMPL;
}
void CMediaGrab::ReleaseFileTimeline(IAMTimeline*) {}
HRESULT CMediaGrab::StartVideo(IAMTimeline*, int, int, int, int, int, int, double) {
    return E_NOTIMPL;
}
HRESULT CMediaGrab::StartAudio(IAMTimeline*, int, int, int) { return E_NOTIMPL; }
HRESULT CMediaGrab::GetFrameCount(IAMTimeline*, double, LONGLONG* frames) {
    if (frames) *frames = 0;
    return E_NOTIMPL;
}
HRESULT CMediaGrab::GetAudioLength(IAMTimeline*, int, LONGLONG* samples) {
    if (samples) *samples = 0;
    return E_NOTIMPL;
}
HRESULT CMediaGrab::GetSample(BYTE*, long* bytes) {
    if (bytes) *bytes = 0;
    return E_NOTIMPL;
}
HRESULT CMediaGrab::Restart() { return E_NOTIMPL; }
void CMediaGrab::Stop() {}
long CMediaGrab::Delivered() const { return 0; }

void SetMediaGrabFactory(MediaGrabFactory factory) { g_factory.store(factory); }

CMediaGrab* CreateMediaGrab() {
    MediaGrabFactory f = g_factory.load();
    return f ? f() : new (std::nothrow) CMediaGrab();
}

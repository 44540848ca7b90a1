// The grab stage seen from the encoder classes: it renders a timeline with the platform's
// media graph and hands decoded frames or PCM buffers to the engines' pull callbacks.
// This build has no media graph yet, so every start reports E_NOTIMPL. Tests put their own
// source in its place through SetMediaGrabFactory.
#pragma once

#include "platform/base/errors.h"
#include "platform/base/types.h"

struct IAMTimeline;

#ifndef VFW_E_NOT_FOUND
#define VFW_E_NOT_FOUND ((HRESULT)0x80040216L)
#endif

class CMediaGrab {
public:
    CMediaGrab() = default;
    CMediaGrab(const CMediaGrab&) = delete;
    CMediaGrab& operator=(const CMediaGrab&) = delete;
    // Stops any graph still running.
    virtual ~CMediaGrab();

    // Builds a timeline for one media file; audioTrack forces an audio group.
    virtual HRESULT BuildFileTimeline(const wchar_t* path, int audioTrack, IAMTimeline** timeline);
    // Clears the groups of a timeline made by BuildFileTimeline and releases it.
    virtual void ReleaseFileTimeline(IAMTimeline* timeline);

    // VFW_E_NOT_FOUND when the timeline has no group of that kind.
    virtual HRESULT StartVideo(IAMTimeline* timeline, int width, int height, int displayWidth,
                               int displayHeight, int stretchMode, int deinterlace,
                               double frameRate);
    virtual HRESULT StartAudio(IAMTimeline* timeline, int sampleRate, int bits, int channels);
    virtual HRESULT GetFrameCount(IAMTimeline* timeline, double frameRate, LONGLONG* frames);
    virtual HRESULT GetAudioLength(IAMTimeline* timeline, int sampleRate, LONGLONG* samples);
    // Copies the next frame or PCM buffer into `buffer` and its size into *bytes. With a
    // null buffer only *bytes is set: the size of one delivered frame or slot.
    // S_OK when delivered; a failure once the stage has stopped.
    virtual HRESULT GetSample(BYTE* buffer, long* bytes);
    // Stops the graph and starts it again with the arguments of the last start.
    virtual HRESULT Restart();
    virtual void Stop();
    // Frames or buffers handed out since the last start.
    virtual long Delivered() const;
};

// Makes the grab stage of every encoder constructed afterwards; null restores the default.
typedef CMediaGrab* (*MediaGrabFactory)();
void SetMediaGrabFactory(MediaGrabFactory factory);
CMediaGrab* CreateMediaGrab();

// Encodes a media file through its timeline: builds the timeline, runs `encode` on it and
// releases it. Without a grab stage the result is `outOfMemory`; a timeline that cannot be
// built gives `directShowError`, with the failure kept in dsErr.
template <class Result, class EncodeTimeline>
Result EncodeFileThroughTimeline(CMediaGrab* grab, const wchar_t* source, LONG& dsErr, Result outOfMemory,
                                 Result directShowError, EncodeTimeline encode) {
    if (!grab) return outOfMemory;
    IAMTimeline* timeline = nullptr;
    dsErr = grab->BuildFileTimeline(source, 0, &timeline);
    if (FAILED(dsErr) || !timeline) {
        if (timeline) grab->ReleaseFileTimeline(timeline);
        if (SUCCEEDED(dsErr)) dsErr = E_FAIL;
        return directShowError;
    }
    Result result = encode(timeline);
    grab->ReleaseFileTimeline(timeline);
    return result;
}

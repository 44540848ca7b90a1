// The grab stage seen from the encoder classes: it renders a timeline with the platform's
// media graph (render engine -> Sample Grabber -> Null Renderer, no clock) and hands decoded
// frames or PCM buffers to the engines' pull callbacks through a ring of six slots. Tests
// put their own source in its place through SetMediaGrabFactory.
#pragma once

#include <string>
#include <vector>

#include "encoder/source/frame_scale.h"
#include "encoder/video/kernels_input.h"
#include "platform/base/errors.h"
#include "platform/base/types.h"

struct IAMTimeline;
struct IRenderEngine;
struct IMediaEvent;
struct IMediaControl;
struct IGraphBuilder;
struct IBaseFilter;
struct IPin;
struct IUnknown;
struct ISampleGrabber;

#ifndef VFW_E_NOT_FOUND
#define VFW_E_NOT_FOUND ((HRESULT)0x80040216L)
#endif

namespace mpegenc {
class GraphBuilderCB;
}
class CMediaGrabCB;

// What GetSample gives once the source has ended before the caller stopped asking.
#define GRAB_E_END_OF_STREAM ((HRESULT)0x80070026L)  // HRESULT_FROM_WIN32(ERROR_HANDLE_EOF)
// What GetSample gives when no buffer arrived within the wait limit.
#define GRAB_E_TIMEOUT ((HRESULT)0x8004022EL)  // VFW_E_TIMEOUT

class CMediaGrab {
public:
    static constexpr int kSlots = 6;
    // The largest source picture taken (8K UHD). The ring holds six frames of the source's
    // size and the render engine's buffers more: a larger picture, which a file of a few
    // hundred bytes may declare, is refused with E_OUTOFMEMORY before anything is allocated.
    static constexpr long long kMaxSourcePixels = 7680ll * 4320;

    CMediaGrab();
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
    // S_OK when delivered; E_ABORT once the stage has stopped, GRAB_E_END_OF_STREAM when
    // the source ended, GRAB_E_TIMEOUT when nothing came within the wait limit.
    virtual HRESULT GetSample(BYTE* buffer, long* bytes);
    // GetSample without the copy, for a video stage whose BGRx frames go out at the size they
    // come in: *data points at the frame in its ring slot, which stays the caller's until its
    // next GetSample or LendSample, Restart or Stop. Gives what GetSample gives, and S_FALSE
    // (nothing taken) when the frames are stretched or planar, or the ring is not this stage's
    // own.
    HRESULT LendSample(BYTE** data, long* bytes);
    // The planar pictures' GetSample without a copy: waits for the next frame as GetSample
    // does and trades its three planes (luminance, Cb, Cr; each a block of
    // mpegenc::aligned_alloc_16 of the size the stage converts to) for the three blocks in
    // `planes`, which the stage keeps and fills with a later frame. Gives what GetSample gives,
    // and S_FALSE when the stage does not deliver planar pictures; `planes` change only with
    // S_OK.
    HRESULT ExchangePlanar(BYTE* planes[3]);
    // Asks the video stages started from now on to hand out planar 4:2:0 Y/Cb/Cr pictures
    // instead of BGRx ones, converted with the encoder's colour matrix `matrixCode` as each
    // frame is put into its slot (the conversion reads the frame once, where a copy would
    // have read it anyway). The pictures are taken by ExchangePlanar, or copied by GetSample in
    // the layout of the video engine's planar input at a stride of width x 4: the luminance
    // rows, then the Cb and the Cr rows at half the width and height. Taken only where the
    // frames go out as they come in: no stretch, no deinterlacing, even sizes, a kernel that
    // converts and decimates in one pass and the memory for the planes; DeliversPlanar tells.
    void DeliverPlanar(bool on, int matrixCode);
    // True while the running video stage hands out planar pictures.
    bool DeliversPlanar() const { return m_mode == 1 && m_planarConvert != nullptr; }
    // Stops the graph and starts it again with the arguments of the last start.
    virtual HRESULT Restart();
    virtual void Stop();
    // Frames or buffers handed out since the last start.
    virtual long Delivered() const;
    // True when the last run's source ended (end of stream, or a failure of the graph).
    virtual bool EndOfStream() const;
    // How the source ended: GRAB_E_END_OF_STREAM, the graph's failure, GRAB_E_TIMEOUT; S_OK
    // while it has not ended.
    HRESULT EndResult() const { return m_ended ? m_endResult : S_OK; }

    // Producer side, on the streaming thread: copies one delivered buffer into the next
    // free slot. A video buffer longer than a slot is cut to the slot; a longer audio
    // buffer fills as many slots as it needs.
    void PutSample(const BYTE* data, long length);
    // Marks the end of the source: the consumer takes what is in the ring, then ends.
    void NotifyEndOfStream();

    BOOL AllocRing(int slotSize);
    void FreeRing();
    // Writes the graph into the debug folder as `name`; false when there is no folder.
    BOOL SaveGraph(IGraphBuilder* graph, const wchar_t* name);
    static IPin* FindPin(IBaseFilter* filter, int direction, int index);

    // Wait limits (milliseconds): the consumer's wait for one buffer and the producer's
    // wait for a free slot. Generous by default.
    void SetWaitLimits(DWORD consumerMs, DWORD producerMs) {
        m_consumerWaitMs = consumerMs;
        m_producerWaitMs = producerMs;
    }
    // Sizes and rectangles of the running video stage (for tests and diagnostics).
    const mpegenc::FrameRect& SourceRect() const { return m_srcRect; }
    const mpegenc::FrameRect& DestRect() const { return m_dstRect; }
    // Sets up the consumer side for frames of the given sizes without a graph: the ring,
    // the rectangles of the stretch mode and the kernels. Used by the start and by tests.
    HRESULT PrepareVideo(int srcWidth, int srcHeight, int width, int height, int displayWidth,
                         int displayHeight, int stretchMode, int deinterlace);
    HRESULT PrepareAudio(int sampleRate, int bits, int channels);

protected:
    // Stops and releases the graph; returns once the streaming thread has left the ring.
    virtual void ReleaseGraph();
    // Takes the graph's events: the end of the stream or its failure ends the ring.
    void PollGraphEvents();
    // Converts one BGRx frame of `length` bytes into the planes of `slot`; gives the planar
    // picture's size in bytes.
    long PutPlanar(int slot, const BYTE* data, long length);
    // The planes of every slot for planar pictures of the source's size; false when memory is
    // short (none are then kept).
    bool AllocPlanes();
    void FreePlanes();
    // Waits for the next filled slot; S_OK with its index, or what ended the wait.
    HRESULT WaitFilled(int* slot);
    // Hands a lent slot back to the producer.
    void ReturnLent();
    // Render engine -> Sample Grabber -> Null Renderer for one group, running.
    HRESULT BuildGrabGraph(IAMTimeline* timeline, long group, bool video);

    int m_mode = 0;  // 0 idle, 1 video, 2 audio
    IAMTimeline* m_timeline = nullptr;
    int m_srcWidth = 0, m_srcHeight = 0, m_srcStride = 0;
    int m_dstWidth = 0, m_dstHeight = 0, m_dstStride = 0;
    int m_dispWidth = 0, m_dispHeight = 0;
    mpegenc::FrameRect m_srcRect, m_dstRect;
    int m_stretchMode = 3, m_deinterlace = 0;
    double m_frameRate = 0;
    int m_sampleRate = 0;
    short m_bits = 16, m_channels = 2;
    int m_kernelSet = 0;
    // The planar delivery asked for, and while a video stage delivers planar pictures its
    // conversion and matrix.
    bool m_planarWanted = false;
    int m_planarMatrixCode = 0;
    mpegenc::ConvertDecimateFunc m_planarConvert = nullptr;
    mpegenc::ColourMatrix m_planarMatrix{};
    std::vector<BYTE> m_shortFrame;  // a short buffer made whole for the conversion
    BYTE* m_planes[kSlots][3] = {};  // each slot's planar picture (Y, Cb, Cr)
    IRenderEngine* m_renderEngine = nullptr;
    IMediaEvent* m_mediaEvent = nullptr;
    IMediaControl* m_mediaControl = nullptr;
    CMediaGrabCB* m_grabCB = nullptr;
    mpegenc::GraphBuilderCB* m_builderCB = nullptr;
    int m_slotSize = 0;
    HANDLE m_stopEvent = nullptr;
    HANDLE m_endEvent = nullptr;
    HANDLE m_freeEvent[kSlots] = {};
    HANDLE m_filledEvent[kSlots] = {};
    BYTE* m_slotAlloc[kSlots] = {};
    BYTE* m_slot[kSlots] = {};
    long m_slotBytes[kSlots] = {};
    int m_writeCounter = 0, m_readCounter = 0;
    int m_lent = -1;  // the slot LendSample gave out, until it comes back
    bool m_ended = false;
    // What GetSample gives once the ring has run empty after the end: end of stream, the
    // graph's failure, or a time-out of the producer.
    HRESULT m_endResult = GRAB_E_END_OF_STREAM;
    ISampleGrabber* m_grabber = nullptr;
    std::wstring m_debugFolder;
    DWORD m_consumerWaitMs = 120000;
    DWORD m_producerWaitMs = 600000;
    bool m_comInitialised = false;
    // Arguments of the last start, for Restart.
    int m_lastStart = 0;
    int m_argWidth = 0, m_argHeight = 0, m_argDispWidth = 0, m_argDispHeight = 0;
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

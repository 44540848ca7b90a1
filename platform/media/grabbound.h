// The file source's bound on a picture grab, an interface of this media layer beside the
// standard ones. Taking one picture after a seek decodes from the key frame before the time
// asked for; in a stream with few key frames that is every frame up to it. A caller that
// grabs one picture arms the bound before its seek: the seek's stream then decodes at most
// the grab's budget of pixels (plat::media::GrabPixelBudget) before the time asked for, and
// when the budget ends it the next picture decoded is delivered at the seek's start.
#pragma once

#include "platform/media/strmif.h"

// {082D3522-18C3-4DE1-A340-C5E8BCC3B1C4}
DEFINE_GUID(IID_IGrabBound, 0x082D3522, 0x18C3, 0x4DE1, 0xA3, 0x40, 0xC5, 0xE8, 0xBC, 0xC3, 0xB1, 0xC4);
struct IGrabBound : IUnknown {
    typedef IUnknown BaseInterface;
    // Bounds the next seek that sets a new start (IMediaSeeking::SetPositions), and that one only.
    virtual HRESULT BoundNextSeek() = 0;
    // S_OK when the bound ended the current segment's seek, with the media time of the picture
    // the seek reached in *landed; S_FALSE when the seek reached the time asked for (or was
    // not bounded).
    virtual HRESULT GetGrabLanding(REFERENCE_TIME* landed) = 0;
    // S_OK while the segment being streamed was set by a bounded seek: it feeds one picture's
    // grab, so a decoder behind it decodes a handful of frames and is opened on one thread
    // (frame threads would only add their start-up and a picture buffer each). S_FALSE
    // otherwise. Asked of the source's output pins as well.
    virtual HRESULT IsGrabSegment() = 0;
    // S_OK when a bounded seek to `start` would end where the last bounded seek ended: the
    // bound stopped that one before its time, and this one would decode from the same key frame
    // and stop at the same picture before reaching its later time. S_FALSE otherwise (the last
    // seek reached its time, went on from an earlier grab's pictures, or the key frame differs).
    virtual HRESULT WouldLandAsLast(REFERENCE_TIME start) = 0;
};
PLAT_INTERFACE_IID(IGrabBound, IID_IGrabBound)

// The video decoder's side of grabs that go forward. Grabbing a later picture decodes again
// from the key frame before it, though the decoder may already hold every picture up to where
// the last grab stopped. A source starting a bounded segment asks the decoder behind it how
// far it has taken the stream; when the new segment's key frame lies at or before that and
// no picture the segment needs has been given out yet, the source keeps the decoder's state
// and sends only the packets after the last one it took.
// {95A37248-E62D-4737-A58F-D1CD0767C09E}
DEFINE_GUID(IID_IGrabContinuation, 0x95A37248, 0xE62D, 0x4737, 0xA5, 0x8F, 0xD1, 0xCD, 0x07, 0x67, 0xC0, 0x9E);
struct IGrabContinuation : IUnknown {
    typedef IUnknown BaseInterface;
    // S_OK when the decoder's state follows on, unbroken since its last reset, from the packets
    // it took: *taken the decode time of the last one, *shown the end of the last picture it
    // gave out (media times: the segment's start added to the samples' times). S_FALSE when it
    // holds nothing to continue from (closed, flushed, a packet without a decode time).
    virtual HRESULT GetContinuity(REFERENCE_TIME* taken, REFERENCE_TIME* shown) = 0;
    // The next segment start keeps the decoder's state instead of resetting it.
    virtual HRESULT KeepStateThroughNextSegment() = 0;
};
PLAT_INTERFACE_IID(IGrabContinuation, IID_IGrabContinuation)

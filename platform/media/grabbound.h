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
};
PLAT_INTERFACE_IID(IGrabBound, IID_IGrabBound)

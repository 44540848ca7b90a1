// Inside the media library: what the render engine works with. Pictures are 32-bit pixels
// 0xAARRGGBB (bytes blue, green, red, alpha), rows from the top.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/timeline_internal.h"

struct AVFrame;

namespace plat::media {

struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> px;
    void Resize(int w, int h, uint32_t fill) {
        width = w;
        height = h;
        px.assign(static_cast<size_t>(w) * static_cast<size_t>(h), fill);
    }
    uint32_t* Row(int y) { return px.data() + static_cast<size_t>(y) * static_cast<size_t>(width); }
    const uint32_t* Row(int y) const {
        return px.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
    }
};

// Decoded pictures of one video stream of a file, found by media time. Reading forward is
// sequential; a jump backwards or far ahead seeks. After the last frame the last picture
// stays (a still picture is a one-frame file).
class VideoClip {
public:
    VideoClip();
    ~VideoClip();
    VideoClip(const VideoClip&) = delete;
    VideoClip& operator=(const VideoClip&) = delete;
    // streamNumber counts the file's video streams from 0.
    HRESULT Open(const std::wstring& path, long streamNumber);
    // The picture shown at media time t; null when the file gives none. serial changes
    // whenever a different picture is returned.
    const AVFrame* FrameAt(REFERENCE_TIME t, uint64_t* serial);
    int Width() const;
    int Height() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Decoded sound of one audio stream, converted to interleaved float at a given rate and
// channel count, read forward from a media time; silence after the end.
class AudioClip {
public:
    AudioClip();
    ~AudioClip();
    AudioClip(const AudioClip&) = delete;
    AudioClip& operator=(const AudioClip&) = delete;
    HRESULT Open(const std::wstring& path, long streamNumber, int rate, int channels);
    void Seek(REFERENCE_TIME mediaTime);
    // Fills frames × channels samples.
    void Read(float* out, int frames);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Scales a decoded picture to w × h into 32-bit pixels (alpha 255).
class PictureScaler {
public:
    ~PictureScaler();
    bool Scale(const AVFrame* frame, int w, int h, Picture& out);
    // The same pixels into rows of 32-bit pixels at `rows`, each `stride` bytes after the one
    // above it (a negative stride writes the picture bottom-up).
    bool ScaleInto(const AVFrame* frame, int w, int h, uint8_t* rows, int stride);

private:
    struct SwsContext* sws_ = nullptr;
};

// An effect or transition as the render engine runs it: times on the timeline, the values
// of its property setter, and the hosted object for classes the engine does not draw itself.
struct Fx {
    GUID clsid = GUID_NULL;
    REFERENCE_TIME start = 0, stop = 0;  // timeline times
    std::vector<PropertyCurve> curves;
    IPropertySetter* setter = nullptr;  // counted
    IUnknown* hosted = nullptr;         // counted
    BOOL swap = FALSE, cutsOnly = FALSE;
    REFERENCE_TIME cut = -1;
    bool Active(REFERENCE_TIME t) const { return start <= t && t < stop; }
    double Progress(REFERENCE_TIME t) const {
        return stop > start ? static_cast<double>(t - start) / static_cast<double>(stop - start)
                            : 1.0;
    }
    // A number property at time t (names compared without case); fallback when absent.
    double Number(const wchar_t* name, REFERENCE_TIME t, double fallback) const;
};
void ClearFx(Fx& fx);
// Creates the hosted object of a class the engine does not draw (a transform in-process
// server); S_OK with nothing hosted for the engine's own classes.
HRESULT PrepareFx(Fx& fx, int inputs);
// A one-input effect over a picture at timeline time t.
HRESULT RunEffect(Fx& fx, REFERENCE_TIME t, Picture& pic);
// A transition from a to b at timeline time t into out (a, b and out of one size).
HRESULT RunTransition(Fx& fx, REFERENCE_TIME t, const Picture& a, const Picture& b, Picture& out);
// Runs a hosted transform over inputs into out (pictures of one size).
HRESULT RunHostedTransform(IUnknown* hosted, IPropertySetter* setter, REFERENCE_TIME rel,
                           double progress, double durationSeconds, const Picture* const* inputs,
                           int count, Picture& out);

}  // namespace plat::media

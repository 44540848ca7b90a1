// Inside the media library: capture filters, their live pins and the DV frame maker.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/media/capture.h"
#include "platform/media/media_internal.h"

DEFINE_GUID(MEDIATYPE_AnalogVideo, 0x0482DDE1, 0x7817, 0x11CF, 0x8A, 0x03, 0x00, 0xAA, 0x00, 0x6E,
            0xCB, 0x65);
DEFINE_GUID(MEDIATYPE_AnalogAudio, 0x0482DEE1, 0x7817, 0x11CF, 0x8A, 0x03, 0x00, 0xAA, 0x00, 0x6E,
            0xCB, 0x65);

// Asked by the capture graph builder before it looks for interfaces upstream of a capture
// device: the device adds the crossbars and tuner in front of it to the graph.
DEFINE_GUID(IID_IUpstreamProvider, 0x5F4C6D60, 0x3B1E, 0x4C57, 0x9A, 0x62, 0x2E, 0x8D, 0x41, 0x70,
            0xC3, 0x11);
struct IUpstreamProvider : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT AddUpstream(IGraphBuilder* graph) = 0;
};
PLAT_INTERFACE_IID(IUpstreamProvider, IID_IUpstreamProvider)

namespace plat::media {

// DV frames (with their audio) of a synthetic picture and tone, made with libavcodec's DV
// encoder and libavformat's DV multiplexer; the recording date advances with the frames.
class DvFrameMaker {
public:
    explicit DvFrameMaker(bool pal);
    ~DvFrameMaker();
    bool Ok() const;
    bool Pal() const { return pal_; }
    size_t FrameBytes() const { return pal_ ? 144000 : 120000; }
    REFERENCE_TIME FrameTime() const { return pal_ ? 400000 : 333667; }
    // The next frame; the picture shows position (frames), the date counts from start.
    bool Make(int64_t position, std::vector<uint8_t>& out);
    // The recording date written into the frames: `start` (seconds since 1970, UTC) at
    // position 0, one second more per second of frames, and at each break (position,
    // seconds) the date jumps by that many seconds from there on. Without a rule the
    // date starts at the time the maker was made.
    void SetRecordingDates(int64_t start, std::vector<std::pair<int64_t, int64_t>> breaks);
    // The recording date (seconds since 1970, UTC) of the frame at a position.
    int64_t RecordingDateAt(int64_t position) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    bool pal_;
    int64_t start_ = 0;
    std::vector<std::pair<int64_t, int64_t>> breaks_;
};

// Rewrites every recording-date (0x62) and recording-time (0x63) pack in the subcode and
// video auxiliary blocks of a DV frame with the given date (seconds since 1970, UTC).
void WriteDvRecordingDate(uint8_t* frame, size_t size, int64_t when);

// A DWORD value of the capture simulation settings (0 when missing).
DWORD CaptureSimulationSetting(const wchar_t* name);

// Whether a simulated capture device has been unplugged (SetCaptureDevicePlugged).
bool CaptureDeviceUnplugged(const wchar_t* devicePath);

// An MPEG-2 transport stream of 1440 × 1080 pictures with MPEG audio, as an HDV camcorder
// sends it: the bytes of one frame period at a time.
class TsFrameMaker {
public:
    TsFrameMaker();
    ~TsFrameMaker();
    bool Ok() const;
    REFERENCE_TIME FrameTime() const { return 333667; }
    bool Make(int64_t position, std::vector<uint8_t>& out);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Pulls DV audio out of one DV frame as 16-bit interleaved PCM (2 channels, 48 kHz or
// 32 kHz as the frame says).
bool DvFrameAudio(const uint8_t* frame, size_t size, std::vector<int16_t>& pcm, int* rate,
                  int* channels);

HRESULT CreateCaptureGraphBuilder(REFIID riid, void** ppv);
HRESULT CreateDvSplitter(REFIID riid, void** ppv);
HRESULT CreateAviMux(REFIID riid, void** ppv);
HRESULT CreateFileWriter(REFIID riid, void** ppv);
HRESULT CreateTsWriter(REFIID riid, void** ppv);
HRESULT CreateMpeg2EncoderMux(REFIID riid, void** ppv);
// Registers the capture classes and the device providers of the input categories.
void RegisterCaptureClasses();

// A pin category and its IKsPropertySet answer, for pins of this library.
HRESULT PinCategoryOf(IPin* pin, GUID* category);

}  // namespace plat::media

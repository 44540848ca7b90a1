// The frame callbacks a timeline's preview graph hands to the sample grabber (the overlay
// blend of menu previews, the last-frame keeper of movie previews) and the program's decoder
// policy attached to every preview graph.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/base/types.h"
#include "platform/com/objidl.h"
#include "platform/media/qedit.h"
#include "platform/media/strmif.h"

// Blends a coloured mask into every frame: each mask channel is the opacity of the colour in
// that channel. The mask is clipped to the frame; setters and frames hand over under a lock.
class CGrabCB : public ISampleGrabberCB {
public:
    explicit CGrabCB(const BITMAPINFOHEADER& frame);
    virtual ~CGrabCB();
    CGrabCB(const CGrabCB&) = delete;
    CGrabCB& operator=(const CGrabCB&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT SampleCB(double, IMediaSample*) override { return E_NOTIMPL; }
    HRESULT BufferCB(double sampleTime, BYTE* buffer, long length) override;

    void SetOverlayPosition(int x, int y);
    // A 32-bit bottom-up mask: its header (biSizeImage pixel bytes) and pixels. Null header
    // changes nothing.
    void SetOverlayMask(const BITMAPINFOHEADER* header, const BYTE* bits);
    void SetOverlayColor(COLORREF colour);
    // Blends the mask into one frame in place (biSizeImage bytes of the frame header).
    void BlendOverlay(BYTE* frame);

    BITMAPINFOHEADER m_frameHeader;
    BYTE* m_pMaskHeader = nullptr;  // 44 bytes: the mask's header and the 4 bytes after it
    BYTE* m_pMaskBits = nullptr;
    int m_nX = -1;
    int m_nY = -1;
    COLORREF m_crColor = 0;

private:
    std::mutex m_lock;
};

// Keeps a copy of the most recent frame for frame capture.
class CGrabCBPLAY : public ISampleGrabberCB {
public:
    explicit CGrabCBPLAY(const BITMAPINFOHEADER& frame);
    virtual ~CGrabCBPLAY() = default;

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT SampleCB(double, IMediaSample*) override { return E_NOTIMPL; }
    HRESULT BufferCB(double sampleTime, BYTE* buffer, long length) override;

    // A copy of the last frame (empty before the first).
    std::vector<BYTE> GetLastBuffer();
    void SetFrameWanted(BOOL wanted);
    BOOL IsFrameWanted();
    // Waits at most `ms` for a frame to clear the wanted flag; TRUE when one did.
    BOOL WaitForFrame(DWORD ms);

    std::vector<BYTE> m_lastFrame;
    BOOL m_bFrameWanted = FALSE;
    BITMAPINFOHEADER m_frameHeader;

private:
    std::mutex m_lock;
    std::condition_variable m_frameArrived;
};

// The program's decoder policy: refuses listed decoders by name and class and, when the
// MainConcept set is usable, every other MPEG-2 video or audio decoder (the AC-3 capable
// audio decoder excepted).
class GraphBuilderCB : public IAMGraphBuilderCallback {
public:
    GraphBuilderCB() = default;
    virtual ~GraphBuilderCB() = default;

    BOOL Init();

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT SelectedFilter(IMoniker* moniker) override;
    HRESULT CreatedFilter(IBaseFilter*) override { return S_OK; }

    // Input subtypes of a registration: MPEG-2 video/program (class 3), MPEG-2 audio or
    // LPCM (class 4); and class 4 / AC-3 (class 5).
    static BOOL GetMpegInputKinds(IPropertyBag* bag, BOOL* video, BOOL* audio);
    static BOOL GetAudioInputKinds(IPropertyBag* bag, BOOL* mpegAudio, BOOL* ac3);

    BOOL m_bInitialized = FALSE;
    BOOL m_bMcUsable = FALSE;
    long m_nRef = 0;
};

// 3 MPEG-2 program/video, 4 MPEG-2 audio/LPCM, 5 AC-3, 0 anything else.
int ClassifyMpegSubtype(const GUID& subtype);

// Image transforms hosted by the render engine: surfaces with ARGB row access, the
// transform and effect interfaces, and a base class for transforms of N inputs to one
// output (the class implements WorkProc; the base does set-up, bounds, progress and
// duration).
#pragma once

#include <atomic>

#include "platform/media/strmif.h"

DEFINE_GUID(IID_IDXSurface, 0xB39FD73F, 0xE139, 0x11D1, 0x90, 0x65, 0x00, 0xC0, 0x4F, 0xD9, 0x18,
            0x9D);
DEFINE_GUID(IID_IDXARGBReadPtr, 0xEAAAC2D6, 0xC290, 0x11D1, 0x90, 0x5D, 0x00, 0xC0, 0x4F, 0xD9,
            0x18, 0x9D);
DEFINE_GUID(IID_IDXARGBReadWritePtr, 0xEAAAC2D7, 0xC290, 0x11D1, 0x90, 0x5D, 0x00, 0xC0, 0x4F, 0xD9,
            0x18, 0x9D);
DEFINE_GUID(IID_IDXTransform, 0x30A5FB78, 0xE11F, 0x11D1, 0x90, 0x64, 0x00, 0xC0, 0x4F, 0xD9, 0x18,
            0x9D);
DEFINE_GUID(IID_IDXEffect, 0xE31FB81B, 0x1335, 0x11D1, 0x81, 0x89, 0x00, 0x00, 0xF8, 0x75, 0x57,
            0xDB);
DEFINE_GUID(CATID_DXImageTransform, 0xC501EDBE, 0x9E70, 0x11D1, 0x90, 0x53, 0x00, 0xC0, 0x4F, 0xD9,
            0x18, 0x9D);

// One pixel: blue, green, red, alpha bytes (0xAARRGGBB as a 32-bit value).
struct DXSAMPLE {
    BYTE Blue, Green, Red, Alpha;
    DXSAMPLE() = default;
    DXSAMPLE(DWORD v)
        : Blue(BYTE(v)), Green(BYTE(v >> 8)), Red(BYTE(v >> 16)), Alpha(BYTE(v >> 24)) {}
    operator DWORD() const {
        return DWORD(Blue) | DWORD(Green) << 8 | DWORD(Red) << 16 | DWORD(Alpha) << 24;
    }
};
// The same with colour premultiplied by alpha.
struct DXPMSAMPLE : DXSAMPLE {
    DXPMSAMPLE() = default;
    DXPMSAMPLE(DWORD v) : DXSAMPLE(v) {}
};
typedef DXSAMPLE DXBASESAMPLE;
static_assert(sizeof(DXSAMPLE) == 4 && sizeof(DXPMSAMPLE) == 4);

enum DXBNDID { DXB_X = 0, DXB_Y = 1, DXB_Z = 2, DXB_T = 3 };
enum DXBNDTYPE {
    DXBT_DISCRETE = 0,
    DXBT_DISCRETE64 = 1,
    DXBT_CONTINUOUS = 2,
    DXBT_CONTINUOUS64 = 3
};
struct DXDBND {
    LONG Min;
    LONG Max;
};
// Bounds: u.D[DXB_X] and u.D[DXB_Y] are the columns and rows (maximum exclusive).
struct DXBNDS {
    DXBNDTYPE eType;
    struct {
        DXDBND D[4];
    } u;
};

struct DXPACKEDRECTDESC {
    DXBASESAMPLE* pSamples;
    BOOL bPremult;
    RECT rect;
    ULONG lRowPadding;
};

#define DXLOCKF_READ 0
#define DXLOCKF_READWRITE 1
#define DXTMF_BLEND_WITH_OUTPUT 0x1

struct IDXSurface;

struct IDXARGBReadPtr : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT GetSurface(REFIID riid, void** ppSurface) = 0;
    virtual void Move(long cSamples) = 0;
    virtual void MoveToRow(ULONG y) = 0;
    virtual void MoveToXY(ULONG x, ULONG y) = 0;
    // Copies cSamples from the current place; bMove advances the place.
    virtual DXSAMPLE* Unpack(DXSAMPLE* pSamples, ULONG cSamples, BOOL bMove) = 0;
    virtual DXPMSAMPLE* UnpackPremult(DXPMSAMPLE* pSamples, ULONG cSamples, BOOL bMove) = 0;
    // Copies a rectangle of the locked area into pSamples, rows one after another with
    // lRowPadding samples between rows.
    virtual void UnpackRect(const DXPACKEDRECTDESC* pRectDesc) = 0;
};
PLAT_INTERFACE_IID(IDXARGBReadPtr, IID_IDXARGBReadPtr)

struct IDXARGBReadWritePtr : IDXARGBReadPtr {
    typedef IDXARGBReadPtr BaseInterface;
    virtual void PackAndMove(const DXSAMPLE* pSamples, ULONG cSamples) = 0;
    virtual void PackPremultAndMove(const DXPMSAMPLE* pSamples, ULONG cSamples) = 0;
    virtual void PackRect(const DXPACKEDRECTDESC* pRectDesc) = 0;
    virtual void FillAndMove(DXSAMPLE SampVal, ULONG cSamples) = 0;
};
PLAT_INTERFACE_IID(IDXARGBReadWritePtr, IID_IDXARGBReadWritePtr)

struct IDXSurface : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT GetBounds(DXBNDS* pBounds) = 0;
    // Hands out an IDXARGBReadPtr (DXLOCKF_READ) or IDXARGBReadWritePtr (DXLOCKF_READWRITE)
    // over the bounds (all of the surface when null).
    virtual HRESULT LockSurface(const DXBNDS* pBounds, ULONG ulTimeOut, DWORD dwFlags, REFIID riid,
                                void** ppPointer, ULONG* pulGenerationId) = 0;
};
PLAT_INTERFACE_IID(IDXSurface, IID_IDXSurface)

struct IDXTransform : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT Setup(IUnknown* const* punkInputs, ULONG ulNumInputs,
                          IUnknown* const* punkOutputs, ULONG ulNumOutputs, DWORD dwFlags) = 0;
    // Renders the output (clip bounds and placement null: all of it).
    virtual HRESULT Execute(const GUID* pRequestID, const DXBNDS* pClipBnds,
                            const void* pPlacement) = 0;
    virtual HRESULT SetMiscFlags(DWORD dwMiscFlags) = 0;
    virtual HRESULT GetMiscFlags(DWORD* pdwMiscFlags) = 0;
};
PLAT_INTERFACE_IID(IDXTransform, IID_IDXTransform)

// The effect side of a transform (dual: the class answers IDispatch for its properties).
struct IDXEffect : IDispatch {
    typedef IDispatch BaseInterface;
    virtual HRESULT get_Capabilities(long* pVal) = 0;
    virtual HRESULT get_Progress(float* pVal) = 0;
    virtual HRESULT put_Progress(float newVal) = 0;
    virtual HRESULT get_StepResolution(float* pVal) = 0;
    virtual HRESULT get_Duration(float* pVal) = 0;
    virtual HRESULT put_Duration(float newVal) = 0;
};
PLAT_INTERFACE_IID(IDXEffect, IID_IDXEffect)

// What one WorkProc call renders: DoBnds of the inputs into OutputBnds of the output.
struct CDXTWorkInfoNTo1 {
    DXBNDS DoBnds;
    DXBNDS OutputBnds;
    void* pvThreadData;
};

// Base of a transform from N inputs to one output. The derived class supplies IUnknown
// (answering IDXTransform with this base) and WorkProc; its IDXEffect methods can call
// the Effect* helpers here.
class CDXBaseNTo1 : public IDXTransform {
public:
    CDXBaseNTo1(ULONG maxInputs = 1) : m_ulMaxInputs(maxInputs) {}
    virtual ~CDXBaseNTo1();

    HRESULT Setup(IUnknown* const* punkInputs, ULONG ulNumInputs, IUnknown* const* punkOutputs,
                  ULONG ulNumOutputs, DWORD dwFlags) override;
    HRESULT Execute(const GUID* pRequestID, const DXBNDS* pClipBnds,
                    const void* pPlacement) override;
    HRESULT SetMiscFlags(DWORD dwMiscFlags) override;
    HRESULT GetMiscFlags(DWORD* pdwMiscFlags) override;

    // Called once inputs and outputs are set.
    virtual HRESULT OnSetup(DWORD) { return S_OK; }
    virtual HRESULT WorkProc(const CDXTWorkInfoNTo1& WI, BOOL* pbContinue) = 0;

    IDXSurface* InputSurface(ULONG i = 0) const { return i < kMaxInputs ? m_inputs[i] : nullptr; }
    IDXSurface* OutputSurface() const { return m_output; }
    ULONG InputCount() const { return m_ulNumInputs; }

    // IDXEffect helpers.
    HRESULT EffectGetCapabilities(long* p) const;
    HRESULT EffectGetProgress(float* p) const;
    HRESULT EffectPutProgress(float v);
    HRESULT EffectGetStepResolution(float* p) const;
    HRESULT EffectGetDuration(float* p) const;
    HRESULT EffectPutDuration(float v);
    float GetEffectProgress() const { return m_Progress.load(); }

protected:
    static constexpr ULONG kMaxInputs = 4;
    ULONG m_ulLockTimeOut = 10000;
    ULONG m_ulMaxInputs;
    ULONG m_ulNumInputs = 0;
    DWORD m_dwMiscFlags = 0;
    IDXSurface* m_inputs[kMaxInputs] = {};
    IDXSurface* m_output = nullptr;
    std::atomic<float> m_Progress{0.0f};
    std::atomic<float> m_Duration{1.0f};
    bool m_bChanged = true;
};

// IDXEffect methods of a class derived from CDXBaseNTo1, forwarded to the base.
#define DECLARE_IDXEFFECT_METHODS                                                        \
    HRESULT get_Capabilities(long* p) override { return EffectGetCapabilities(p); }      \
    HRESULT get_Progress(float* p) override { return EffectGetProgress(p); }             \
    HRESULT put_Progress(float v) override { return EffectPutProgress(v); }              \
    HRESULT get_StepResolution(float* p) override { return EffectGetStepResolution(p); } \
    HRESULT get_Duration(float* p) override { return EffectGetDuration(p); }             \
    HRESULT put_Duration(float v) override { return EffectPutDuration(v); }

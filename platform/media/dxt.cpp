// Hosting of image transforms: surfaces over the render engine's pictures with ARGB row
// access, the N-to-1 transform base class, and one call of a hosted transform per frame.
#include <algorithm>
#include <cstring>

#include "platform/media/dxtrans.h"
#include "platform/media/timeline_render.h"

namespace plat::media {
namespace {

// Runs a transform for one frame by wrapping raw pictures in temporary surfaces, handing these to
// the transform, and taking them back before returning. A transform locks a surface to get a
// cursor that reads or writes samples; pictures store unpremultiplied colour, so premultiplied
// access converts on the way in and out. The base class keeps the surfaces given to Setup, works
// out the shared area in Execute and leaves the pixels to WorkProc. Setup must succeed before
// Execute, and a Setup with no inputs and no outputs drops the references again.
inline DWORD Premultiply(DWORD v) {
    const DWORD a = v >> 24;
    if (a == 255) return v;
    // Adding 127 before the division rounds to nearest. With alpha 128, a channel of 200 gives
    // (25600 + 127) / 255 = 100.
    auto c = [a](DWORD x) { return (x * a + 127) / 255; };
    return (a << 24) | (c((v >> 16) & 0xFF) << 16) | (c((v >> 8) & 0xFF) << 8) | c(v & 0xFF);
}
// Inverse of Premultiply, but not exact: with alpha 128, the 100 made from 200 comes back as
// (25500 + 64) / 128 = 199. Alpha 0 is returned early because it would divide by zero.
inline DWORD Unpremultiply(DWORD v) {
    const DWORD a = v >> 24;
    if (a == 255 || a == 0) return v;
    // The cap matters when a colour exceeds its alpha, which valid premultiplied data never has:
    // 200 under alpha 100 would give 510 and spill into the neighbouring channel.
    auto c = [a](DWORD x) { return std::min<DWORD>(255, (x * 255 + a / 2) / a); };
    return (a << 24) | (c((v >> 16) & 0xFF) << 16) | (c((v >> 8) & 0xFF) << 8) | c(v & 0xFF);
}

class CPictureSurface;

// Row access to a locked rectangle of a surface; coordinates are relative to the rectangle.
class CARGBPtr : public plat::ComObject<IDXARGBReadWritePtr> {
public:
    CARGBPtr(IDXSurface* surface, Picture* pic, RECT r, bool writable)
        : surface_(surface), pic_(pic), r_(r), writable_(writable) {
        // The cursor keeps its surface alive until it is destroyed. The picture itself is only
        // pointed to, so it has to outlive both.
        surface_->AddRef();
    }
    ~CARGBPtr() override { surface_->Release(); }
    HRESULT GetSurface(REFIID riid, void** pp) override {
        return surface_->QueryInterface(riid, pp);
    }
    void Move(long n) override {
        // x_ is unsigned, so a step back past the left edge is clamped: from 3, a move of -5 lands
        // on 0 instead of wrapping to a huge column.
        x_ = static_cast<ULONG>(std::max<long>(0, static_cast<long>(x_) + n));
    }
    void MoveToRow(ULONG y) override {
        y_ = y;
        x_ = 0;
    }
    void MoveToXY(ULONG x, ULONG y) override {
        x_ = x;
        y_ = y;
    }
    DXSAMPLE* Unpack(DXSAMPLE* out, ULONG n, BOOL move) override {
        const uint32_t* at = Here(n);
        // A run that does not fit yields transparent black for all n samples, so the caller's
        // buffer is always filled.
        for (ULONG i = 0; i < n; ++i) out[i] = at ? DXSAMPLE(at[i]) : DXSAMPLE(0u);
        if (move) x_ += n;
        return out;
    }
    DXPMSAMPLE* UnpackPremult(DXPMSAMPLE* out, ULONG n, BOOL move) override {
        const uint32_t* at = Here(n);
        for (ULONG i = 0; i < n; ++i) out[i] = DXPMSAMPLE(at ? Premultiply(at[i]) : 0u);
        if (move) x_ += n;
        return out;
    }
    void UnpackRect(const DXPACKEDRECTDESC* d) override {
        if (!d || !d->pSamples) return;
        DXBASESAMPLE* out = d->pSamples;
        const ULONG w = static_cast<ULONG>(std::max<LONG>(0, d->rect.right - d->rect.left));
        for (long y = d->rect.top; y < d->rect.bottom; ++y) {
            // Each row is positioned afresh and read without moving, so a non-empty call leaves
            // the cursor at the start of the last row read.
            MoveToXY(static_cast<ULONG>(d->rect.left), static_cast<ULONG>(y));
            if (d->bPremult)
                UnpackPremult(static_cast<DXPMSAMPLE*>(out), w, FALSE);
            else
                Unpack(out, w, FALSE);
            // Padding counts samples, not bytes: a width of 4 with padding 2 steps 6 samples to
            // the next row.
            out += w + d->lRowPadding;
        }
    }
    void PackAndMove(const DXSAMPLE* in, ULONG n) override {
        uint32_t* at = Writable(n);
        for (ULONG i = 0; at && i < n; ++i) at[i] = static_cast<DWORD>(in[i]);
        // The cursor advances even when nothing was written, so later runs in the row keep their
        // columns.
        x_ += n;
    }
    void PackPremultAndMove(const DXPMSAMPLE* in, ULONG n) override {
        uint32_t* at = Writable(n);
        for (ULONG i = 0; at && i < n; ++i) at[i] = Unpremultiply(static_cast<DWORD>(in[i]));
        x_ += n;
    }
    void PackRect(const DXPACKEDRECTDESC* d) override {
        if (!d || !d->pSamples) return;
        const DXBASESAMPLE* in = d->pSamples;
        const ULONG w = static_cast<ULONG>(std::max<LONG>(0, d->rect.right - d->rect.left));
        for (long y = d->rect.top; y < d->rect.bottom; ++y) {
            MoveToXY(static_cast<ULONG>(d->rect.left), static_cast<ULONG>(y));
            if (d->bPremult)
                PackPremultAndMove(static_cast<const DXPMSAMPLE*>(in), w);
            else
                PackAndMove(in, w);
            in += w + d->lRowPadding;
        }
    }
    void FillAndMove(DXSAMPLE v, ULONG n) override {
        uint32_t* at = Writable(n);
        for (ULONG i = 0; at && i < n; ++i) at[i] = static_cast<DWORD>(v);
        x_ += n;
    }

private:
    // The samples at the current place when n of them lie inside the rectangle.
    uint32_t* Here(ULONG n) {
        const long x = r_.left + static_cast<long>(x_), y = r_.top + static_cast<long>(y_);
        // All or nothing: in a rectangle 10 wide, 3 samples at column 8 would end at 11, so the
        // whole run is refused rather than cut to 2.
        if (y >= r_.bottom || x + static_cast<long>(n) > r_.right) return nullptr;
        return pic_->Row(static_cast<int>(y)) + x;
    }
    uint32_t* Writable(ULONG n) { return writable_ ? Here(n) : nullptr; }

    IDXSurface* surface_;
    Picture* pic_;
    RECT r_;
    bool writable_;
    ULONG x_ = 0, y_ = 0;
};

// Does not own the picture. The writable flag is fixed at construction and decides whether
// LockSurface grants write access.
class CPictureSurface : public plat::ComObject<IDXSurface> {
public:
    CPictureSurface(Picture* pic, bool writable) : pic_(pic), writable_(writable) {}
    HRESULT GetBounds(DXBNDS* b) override {
        if (!b) return E_POINTER;
        // Clearing the structure also sets every Min to 0, so just the Max values need filling in.
        std::memset(b, 0, sizeof(*b));
        b->eType = DXBT_DISCRETE;
        b->u.D[DXB_X].Max = pic_->width;
        b->u.D[DXB_Y].Max = pic_->height;
        b->u.D[DXB_Z].Max = 1;
        b->u.D[DXB_T].Max = 0x7FFFFFFF;
        return S_OK;
    }
    HRESULT LockSurface(const DXBNDS* bounds, ULONG, DWORD flags, REFIID riid, void** pp,
                        ULONG* generation) override {
        if (!pp) return E_POINTER;
        *pp = nullptr;
        const bool write = (flags & DXLOCKF_READWRITE) != 0;
        if (write && !writable_) return E_ACCESSDENIED;
        // The read-write interface is handed out only for a lock that asked for writing, so the
        // flags and the requested interface must agree.
        if (riid == IID_IDXARGBReadWritePtr && !write) return E_INVALIDARG;
        RECT r{0, 0, pic_->width, pic_->height};
        if (bounds) {
            r = RECT{bounds->u.D[DXB_X].Min, bounds->u.D[DXB_Y].Min, bounds->u.D[DXB_X].Max,
                     bounds->u.D[DXB_Y].Max};
            // Max edges are exclusive, so they may equal the picture size, and an empty rectangle
            // is accepted. Only X and Y of the bounds are looked at.
            if (r.left < 0 || r.top < 0 || r.right > pic_->width || r.bottom > pic_->height ||
                r.left > r.right || r.top > r.bottom)
                return E_INVALIDARG;
        }
        if (generation) *generation = 1;
        auto* ptr = new (std::nothrow) CARGBPtr(this, pic_, r, write);
        if (!ptr) return E_OUTOFMEMORY;
        HRESULT hr = ptr->QueryInterface(riid, pp);
        // Drops the creation reference. On success the caller's reference from QueryInterface
        // remains; on failure this destroys the cursor, which in turn releases the surface.
        ptr->Release();
        return hr;
    }

private:
    Picture* pic_;
    bool writable_;
};

}  // namespace

// Returns the first failure among the interface query, Setup and Execute. Results of the effect
// setters, the property setter and the final tear-down are ignored.
HRESULT RunHostedTransform(IUnknown* hosted, IPropertySetter* setter, REFERENCE_TIME rel,
                           double progress, double duration, const Picture* const* inputs,
                           int count, Picture& out) {
    IDXTransform* transform = nullptr;
    HRESULT hr = hosted->QueryInterface(IID_IDXTransform, reinterpret_cast<void**>(&transform));
    if (FAILED(hr)) return hr;
    IDXEffect* effect = nullptr;
    if (SUCCEEDED(hosted->QueryInterface(IID_IDXEffect, reinterpret_cast<void**>(&effect)))) {
        // The effect interface is optional. Values are forced into range first because CDXBaseNTo1
        // rejects a duration of 0 or less and a progress outside 0 to 1, keeping its old value.
        effect->put_Duration(static_cast<float>(std::max(duration, 1e-3)));
        effect->put_Progress(static_cast<float>(std::clamp(progress, 0.0, 1.0)));
        effect->Release();
    }
    // Property values the object does not take are left out, as a missing property would be.
    if (setter) setter->SetProps(hosted, rel);
    IUnknown* ins[4] = {};
    count = std::min(count, 4);
    // The const_cast is backed by the false flag: LockSurface then refuses write locks, so inputs
    // cannot be changed through these surfaces.
    for (int i = 0; i < count; ++i)
        ins[i] = new CPictureSurface(const_cast<Picture*>(inputs[i]), false);
    IUnknown* outs[1] = {new CPictureSurface(&out, true)};
    hr = transform->Setup(ins, static_cast<ULONG>(count), outs, 1, 0);
    if (SUCCEEDED(hr)) hr = transform->Execute(nullptr, nullptr, nullptr);
    // Runs even after a failure. The hosted object may live on after this call, and without the
    // tear-down it could keep surfaces pointing at pictures that are gone.
    transform->Setup(nullptr, 0, nullptr, 0, 0);
    for (int i = 0; i < count; ++i) ins[i]->Release();
    outs[0]->Release();
    transform->Release();
    return hr;
}

}  // namespace plat::media

// ---- The N-to-1 base ---------------------------------------------------------------------------
CDXBaseNTo1::~CDXBaseNTo1() {
    for (auto*& s : m_inputs)
        if (s) s->Release(), s = nullptr;
    if (m_output) m_output->Release();
}

HRESULT CDXBaseNTo1::Setup(IUnknown* const* inputs, ULONG numInputs, IUnknown* const* outputs,
                           ULONG numOutputs, DWORD flags) {
    // Old surfaces go before the arguments are checked, so a rejected Setup leaves the object
    // empty rather than on its previous surfaces.
    for (auto*& s : m_inputs)
        if (s) s->Release(), s = nullptr;
    if (m_output) m_output->Release();
    m_output = nullptr;
    m_ulNumInputs = 0;
    // Returns before OnSetup, so derived classes are not called for a tear-down.
    if (numInputs == 0 && numOutputs == 0) return S_OK;  // tear-down
    if (numInputs > m_ulMaxInputs || numInputs > kMaxInputs || numOutputs != 1 || !inputs ||
        !outputs)
        return E_INVALIDARG;
    for (ULONG i = 0; i < numInputs; ++i) {
        if (!inputs[i] || FAILED(inputs[i]->QueryInterface(
                              IID_IDXSurface, reinterpret_cast<void**>(&m_inputs[i])))) {
            // Inputs before this one already hold references; the nested call releases them and
            // resets the count.
            Setup(nullptr, 0, nullptr, 0, 0);
            return E_INVALIDARG;
        }
    }
    // Set once every input has been obtained, since Execute takes a non-zero count to mean that
    // m_inputs[0] is usable.
    m_ulNumInputs = numInputs;
    if (!outputs[0] ||
        FAILED(outputs[0]->QueryInterface(IID_IDXSurface, reinterpret_cast<void**>(&m_output)))) {
        Setup(nullptr, 0, nullptr, 0, 0);
        return E_INVALIDARG;
    }
    m_bChanged = true;
    return OnSetup(flags);
}

HRESULT CDXBaseNTo1::Execute(const GUID*, const DXBNDS* clip, const void*) {
    if (!m_output || m_ulNumInputs == 0) return E_UNEXPECTED;
    CDXTWorkInfoNTo1 wi{};
    m_output->GetBounds(&wi.OutputBnds);
    // Only the first input's size counts; the other inputs are not measured here.
    m_inputs[0]->GetBounds(&wi.DoBnds);
    // The area rendered is what input and output share, cut by the clip bounds.
    for (int d = DXB_X; d <= DXB_Y; ++d) {
        // For example, an input 320 wide, an output 300 wide and a clip of 10 to 400 give X from
        // 10 to 300.
        wi.DoBnds.u.D[d].Max = std::min(wi.DoBnds.u.D[d].Max, wi.OutputBnds.u.D[d].Max);
        if (clip) {
            wi.DoBnds.u.D[d].Min = std::max(wi.DoBnds.u.D[d].Min, clip->u.D[d].Min);
            wi.DoBnds.u.D[d].Max = std::min(wi.DoBnds.u.D[d].Max, clip->u.D[d].Max);
        }
    }
    // Both bounds are made equal, so WorkProc writes to the same coordinates it reads from.
    wi.OutputBnds = wi.DoBnds;
    BOOL go = TRUE;
    HRESULT hr = WorkProc(wi, &go);
    m_bChanged = false;
    return hr;
}

HRESULT CDXBaseNTo1::SetMiscFlags(DWORD f) {
    m_dwMiscFlags = f;
    return S_OK;
}
HRESULT CDXBaseNTo1::GetMiscFlags(DWORD* f) {
    if (!f) return E_POINTER;
    *f = m_dwMiscFlags;
    return S_OK;
}
HRESULT CDXBaseNTo1::EffectGetCapabilities(long* p) const {
    if (!p) return E_POINTER;
    *p = 0;
    return S_OK;
}
HRESULT CDXBaseNTo1::EffectGetProgress(float* p) const {
    if (!p) return E_POINTER;
    *p = m_Progress.load();
    return S_OK;
}
HRESULT CDXBaseNTo1::EffectPutProgress(float v) {
    // Both ends are allowed. A rejected value leaves the stored progress and the changed flag
    // untouched.
    if (v < 0.0f || v > 1.0f) return E_INVALIDARG;
    m_Progress = v;
    m_bChanged = true;
    return S_OK;
}
HRESULT CDXBaseNTo1::EffectGetStepResolution(float* p) const {
    if (!p) return E_POINTER;
    *p = 1e6f;
    return S_OK;
}
HRESULT CDXBaseNTo1::EffectGetDuration(float* p) const {
    if (!p) return E_POINTER;
    *p = m_Duration.load();
    return S_OK;
}
HRESULT CDXBaseNTo1::EffectPutDuration(float v) {
    if (v <= 0.0f) return E_INVALIDARG;
    m_Duration = v;
    m_bChanged = true;
    return S_OK;
}

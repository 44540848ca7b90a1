// The effects and transitions the render engine draws itself, and the hand-over of any
// other class to a hosted transform.
//
// Looks of the transitions (progress p from 0 to 1, A the tracks beneath, B the
// transition's own track, swapped when the transition says so):
// - crossfade: A × (1 − p) + B × p;
// - wipe right: B covers the columns left of p × width;
// - wipe down: B covers the rows above p × height;
// - slide left: B enters from the right edge, its left edge at (1 − p) × width;
// - iris: B shows inside a centred rectangle of p × width by p × height;
// - barn door: B shows inside a centred band of p × width, full height;
// - key: B over A by B's alpha (every key type keys on alpha here);
// - compositor: B scaled into the rectangle Width × Height at OffsetX, OffsetY over A
//   (the whole frame when not given), by B's alpha.
// Effects: the alpha setter sets every pixel's alpha to "Alpha" (0..255) when given and
// scales it by "AlphaRamp" (0..1); the audio mixer's "Vol" is applied to sound only.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/media/timeline_render.h"

namespace plat::media {

namespace {

enum class Look {
    Fade,
    WipeRight,
    WipeDown,
    SlideLeft,
    Iris,
    BarnDoor,
    Key,
    Compositor,
    AlphaSetter,
    Mixer,
    Hosted
};

Look LookOf(REFGUID clsid) {
    if (clsid == CLSID_DxtFade || clsid == GUID_NULL) return Look::Fade;
    if (clsid == CLSID_DxtWipeRight) return Look::WipeRight;
    if (clsid == CLSID_DxtWipeDown) return Look::WipeDown;
    if (clsid == CLSID_DxtSlideLeft) return Look::SlideLeft;
    if (clsid == CLSID_DxtIris) return Look::Iris;
    if (clsid == CLSID_DxtBarnDoor) return Look::BarnDoor;
    if (clsid == CLSID_DxtKey) return Look::Key;
    if (clsid == CLSID_DxtCompositor) return Look::Compositor;
    if (clsid == CLSID_DxtAlphaSetter) return Look::AlphaSetter;
    if (clsid == CLSID_AudMixer) return Look::Mixer;
    return Look::Hosted;
}

inline uint32_t Mix(uint32_t a, uint32_t b, unsigned w) {  // w of 256 towards b
    uint32_t out = 0;
    for (int s = 0; s < 32; s += 8) {
        unsigned ca = (a >> s) & 0xFF, cb = (b >> s) & 0xFF;
        unsigned c = (ca * (256 - w) + cb * w + 128) >> 8;
        out |= std::min(c, 255u) << s;
    }
    return out;
}

// B over A by B's alpha; the result is opaque where A is.
inline uint32_t Over(uint32_t a, uint32_t b) {
    unsigned alpha = b >> 24;
    if (alpha == 255) return b;
    if (alpha == 0) return a;
    return (Mix(a, b, alpha + (alpha >> 7)) & 0x00FFFFFFu) | (a & 0xFF000000u);
}

}  // namespace

double Fx::Number(const wchar_t* name, REFERENCE_TIME t, double fallback) const {
    for (const auto& c : curves) {
        if (_wcsicmp(c.name.c_str(), name) != 0) continue;
        double v = 0;
        if (CurveNumberAt(c, t - start, &v)) return v;
    }
    return fallback;
}

void ClearFx(Fx& fx) {
    for (auto& c : fx.curves)
        for (auto& k : c.keys) VariantClear(&k.v);
    fx.curves.clear();
    if (fx.setter) fx.setter->Release();
    if (fx.hosted) fx.hosted->Release();
    fx.setter = nullptr;
    fx.hosted = nullptr;
}

HRESULT PrepareFx(Fx& fx, int) {
    if (LookOf(fx.clsid) != Look::Hosted) return S_OK;
    return CoCreateInstance(fx.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                            reinterpret_cast<void**>(&fx.hosted));
}

HRESULT RunEffect(Fx& fx, REFERENCE_TIME t, Picture& pic) {
    switch (LookOf(fx.clsid)) {
        case Look::AlphaSetter: {
            const double alpha = fx.Number(L"Alpha", t, -1.0);
            const double ramp = std::clamp(fx.Number(L"AlphaRamp", t, 1.0), 0.0, 1.0);
            for (uint32_t& p : pic.px) {
                double a = alpha >= 0 ? std::min(alpha, 255.0) : static_cast<double>(p >> 24);
                uint32_t v = static_cast<uint32_t>(std::lround(a * ramp));
                p = (p & 0x00FFFFFFu) | (v << 24);
            }
            return S_OK;
        }
        case Look::Hosted: {
            if (!fx.hosted) return E_UNEXPECTED;
            Picture out;
            out.Resize(pic.width, pic.height, 0);
            const Picture* in[1] = {&pic};
            HRESULT hr =
                RunHostedTransform(fx.hosted, fx.setter, t - fx.start, fx.Progress(t),
                                   static_cast<double>(fx.stop - fx.start) / UNITS, in, 1, out);
            if (SUCCEEDED(hr)) std::swap(pic, out);
            return hr;
        }
        default:
            return S_OK;  // sound-only or transition classes change no picture
    }
}

HRESULT RunTransition(Fx& fx, REFERENCE_TIME t, const Picture& a0, const Picture& b0,
                      Picture& out) {
    const Picture& a = fx.swap ? b0 : a0;
    const Picture& b = fx.swap ? a0 : b0;
    const int w = a.width, h = a.height;
    double p = fx.Progress(t);
    if (fx.cutsOnly) p = (fx.cut >= 0 ? t >= fx.cut : p >= 0.5) ? 1.0 : 0.0;
    out.Resize(w, h, 0);
    switch (LookOf(fx.clsid)) {
        case Look::Fade: {
            const unsigned wgt = static_cast<unsigned>(std::lround(p * 256));
            for (size_t i = 0; i < out.px.size(); ++i) out.px[i] = Mix(a.px[i], b.px[i], wgt);
            return S_OK;
        }
        case Look::WipeRight:
        case Look::WipeDown:
        case Look::Iris:
        case Look::BarnDoor: {
            const Look look = LookOf(fx.clsid);
            const int edgeX = static_cast<int>(std::lround(p * w)),
                      edgeY = static_cast<int>(std::lround(p * h));
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    bool inB = false;
                    if (look == Look::WipeRight)
                        inB = x < edgeX;
                    else if (look == Look::WipeDown)
                        inB = y < edgeY;
                    else {
                        const bool inX = std::abs(2 * x + 1 - w) < edgeX;
                        inB = look == Look::BarnDoor ? inX : inX && std::abs(2 * y + 1 - h) < edgeY;
                    }
                    out.Row(y)[x] = inB ? b.Row(y)[x] : a.Row(y)[x];
                }
            return S_OK;
        }
        case Look::SlideLeft: {
            const int left = static_cast<int>(std::lround((1.0 - p) * w));
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    out.Row(y)[x] = x >= left ? b.Row(y)[x - left] : a.Row(y)[x];
            return S_OK;
        }
        case Look::Key: {
            for (size_t i = 0; i < out.px.size(); ++i) out.px[i] = Over(a.px[i], b.px[i]);
            return S_OK;
        }
        case Look::Compositor: {
            out.px = a.px;
            const int rw = static_cast<int>(fx.Number(L"Width", t, w)),
                      rh = static_cast<int>(fx.Number(L"Height", t, h));
            const int ox = static_cast<int>(fx.Number(L"OffsetX", t, 0)),
                      oy = static_cast<int>(fx.Number(L"OffsetY", t, 0));
            if (rw <= 0 || rh <= 0) return S_OK;
            for (int y = 0; y < rh; ++y) {
                const int dy = oy + y;
                if (dy < 0 || dy >= h) continue;
                const uint32_t* src = b.Row(static_cast<int>(static_cast<int64_t>(y) * h / rh));
                uint32_t* dst = out.Row(dy);
                for (int x = 0; x < rw; ++x) {
                    const int dx = ox + x;
                    if (dx < 0 || dx >= w) continue;
                    dst[dx] = Over(dst[dx], src[static_cast<int64_t>(x) * w / rw]);
                }
            }
            return S_OK;
        }
        case Look::Hosted: {
            if (!fx.hosted) return E_UNEXPECTED;
            const Picture* in[2] = {&a, &b};
            return RunHostedTransform(fx.hosted, fx.setter, t - fx.start, p,
                                      static_cast<double>(fx.stop - fx.start) / UNITS, in, 2, out);
        }
        default:
            out.px = b.px;
            return S_OK;
    }
}

}  // namespace plat::media

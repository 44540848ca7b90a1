// The render engine: turns each group of a timeline into an output pin of one filter in a
// filter graph. Each pin streams from its own thread: per output frame the active source of
// every track is decoded at its media time, placed into the group's frame by its stretch
// mode, run through its effects and composited over the tracks beneath (transitions mix the
// two); per block of sound the sources are decoded, resampled, scaled by their volume
// envelopes and mixed.
#include <algorithm>
#include <bit>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

#include "platform/media/timeline_render.h"

namespace plat::media {

DEFINE_GUID(CLSID_TimelineOutput, 0x5F4C6D53, 0x3B1E, 0x4C57, 0x9A, 0x62, 0x2E, 0x8D, 0x41, 0x70,
            0xC3, 0x11);

namespace {

// Pixels are 32-bit words with alpha in the top byte, then red, green and blue, so this is opaque
// black. Blank picture areas, colour sources without a usable colour and the backdrop under the
// lowest track all take it.
constexpr uint32_t kBlack = 0xFF000000u;

// ---- The render plan: a copy of one group's timeline made when streaming starts -----------
struct RSource {
    // A source starts as Blank and becomes File only when it has a media name, or Colour when its
    // class is the solid colour generator. Only File sources open a decoder.
    enum Kind { File, Colour, Blank } kind = Blank;
    std::wstring path;
    long stream = 0;
    // All four are in 100-nanosecond units: start and stop are timeline times with stop exclusive,
    // mstart and mstop the range of the media that is played in that span.
    REFERENCE_TIME start = 0, stop = 0, mstart = 0, mstop = 0;
    int stretch = RESIZEF_STRETCH;
    uint32_t colour = kBlack;
    std::vector<Fx> effects;
    // Streaming state.
    std::unique_ptr<VideoClip> video;
    PictureScaler scaler;
    Picture placed;
    // The serial of the decoded frame now held in placed. All bits set means that nothing valid is
    // held, which forces the next SourceFrame call to scale again.
    uint64_t placedSerial = ~0ull;
    std::unique_ptr<AudioClip> audio;
    // The sample, counted from the source's start at the group's rate, that the next Read will
    // return. MixLayer seeks when the sample it wants differs, so -1 forces a seek before the
    // first read.
    int64_t audioNext = -1;
    // Set when the clip could not be opened, so that later frames and blocks do not try again.
    bool failed = false;
    ~RSource() {
        for (Fx& f : effects) ClearFx(f);
    }
    // Maps timeline time linearly onto the media range. With start 0, stop 10 s, mstart 5 s and
    // mstop 25 s, a time of 1 s gives 5 + 1 * 20 / 10 = 7 s. An empty range on either side yields
    // mstart, which also keeps the division away from zero.
    REFERENCE_TIME MediaTime(REFERENCE_TIME t) const {
        if (stop <= start || mstop <= mstart) return mstart;
        return mstart + static_cast<REFERENCE_TIME>(static_cast<double>(t - start) *
                                                    static_cast<double>(mstop - mstart) /
                                                    static_cast<double>(stop - start));
    }
};

// One node of the plan's tree: a composition holds children, a track holds sources. The order of
// children is the stacking order, with later ones lying over earlier ones. Pictures returned while
// rendering may point into work or mix, so they last only until the next frame is rendered.
struct RLayer {
    bool isComp = false;
    Picture work, mix[2];  // pictures made while rendering
    std::vector<std::unique_ptr<RSource>> sources;
    std::vector<Fx> transitions, effects;
    std::vector<std::unique_ptr<RLayer>> children;
    ~RLayer() {
        for (Fx& f : transitions) ClearFx(f);
        for (Fx& f : effects) ClearFx(f);
    }
};

// Everything one streaming thread needs to render its group. A plan belongs to a single pin and is
// used by that pin's thread alone, so its decoders, work pictures and error field need no lock.
struct RGroup {
    bool video = true;
    int width = 0, height = 0, bits = 32;
    bool bottomUp = true;
    double fps = 15;
    int rate = 44100, channels = 2;
    CMediaType mt;
    REFERENCE_TIME duration = 0;  // of the whole timeline, snapped to the group's frames
    RLayer root;
    Picture black;
    // Holds the first failure met while rendering. Later ones do not overwrite it, and Stream
    // checks it before sending a sample.
    HRESULT error = S_OK;
};

// The first key of the first non-empty curve called Color, in any letter case, decides; later keys
// are ignored, so the colour does not change over time. A value that cannot be turned into an
// integer gives black.
uint32_t ColourOf(const std::vector<PropertyCurve>& curves) {
    for (const auto& c : curves) {
        if (c.keys.empty() || _wcsicmp(c.name.c_str(), L"Color") != 0) continue;
        VARIANT v;
        VariantInit(&v);
        uint32_t result = kBlack;
        if (SUCCEEDED(VariantChangeType(&v, const_cast<VARIANT*>(&c.keys[0].v), 0, VT_I4))) {
            // A colour reference: 0x00BBGGRR.
            uint32_t ref = static_cast<uint32_t>(v.lVal);
            // Swaps red and blue and adds full alpha: the reference 0x000000FF, pure red, becomes
            // 0xFFFF0000.
            result = kBlack | ((ref & 0xFF) << 16) | (ref & 0xFF00) | ((ref >> 16) & 0xFF);
        }
        VariantClear(&v);
        return result;
    }
    return kBlack;
}

// Copies a timeline effect or transition into the plan, shifting its times by offset. Effects on a
// source are timed from the source's start, so BuildLayer passes that start; for tracks and
// compositions it passes 0. The setter and a hosted object each gain a reference here, and inputs
// is 1 for an effect and 2 for a transition.
HRESULT MakeFx(CTimelineNode* n, REFERENCE_TIME offset, int inputs, Fx& fx) {
    fx.clsid = n->subGuid;
    fx.start = n->start + offset;
    fx.stop = n->stop + offset;
    fx.curves = CurvesOf(n->setter);
    fx.setter = n->setter;
    if (fx.setter) fx.setter->AddRef();
    fx.swap = n->swapInputs;
    fx.cutsOnly = n->cutsOnly;
    // The cut point is stored relative to the transition's own start and becomes a timeline time:
    // a start of 2 s and a cut point of 0.5 s give 2.5 s. A negative value means none is set and
    // stays -1.
    fx.cut = n->cutPoint >= 0 ? n->cutPoint + n->start + offset : -1;
    // An effect that brings its own object is used through that object and skips PrepareFx.
    if (n->subObject) {
        fx.hosted = n->subObject;
        fx.hosted->AddRef();
        return S_OK;
    }
    return PrepareFx(fx, inputs);
}

// Copies a node and all beneath it by recursion, leaving out whatever is muted, and effects or
// transitions when the timeline has them switched off. The first failure ends the walk; the caller
// then discards the partly built plan, whose destructors clear what was already added.
HRESULT BuildLayer(CTimelineNode* node, RLayer& layer, const CTimeline* tl) {
    layer.isComp = node->IsComp();
    if (tl->effectsOn)
        for (CTimelineNode* e : node->effects) {
            if (e->muted) continue;
            // The entry is added first and filled in place, so that if MakeFx fails halfway the
            // layer's destructor still clears the references it had taken.
            layer.effects.emplace_back();
            HRESULT hr = MakeFx(e, 0, 1, layer.effects.back());
            if (FAILED(hr)) return hr;
        }
    if (tl->transitionsOn)
        for (CTimelineNode* t : node->transitions) {
            if (t->muted) continue;
            layer.transitions.emplace_back();
            HRESULT hr = MakeFx(t, 0, 2, layer.transitions.back());
            if (FAILED(hr)) return hr;
        }
    for (CTimelineNode* child : node->tracks) {
        if (child->muted) continue;
        auto sub = std::make_unique<RLayer>();
        HRESULT hr = BuildLayer(child, *sub, tl);
        if (FAILED(hr)) return hr;
        layer.children.push_back(std::move(sub));
    }
    for (CTimelineNode* s : node->sources) {
        // Sources with no duration are dropped here, so the rest of the plan can rely on stop
        // being after start.
        if (s->muted || s->stop <= s->start) continue;
        auto src = std::make_unique<RSource>();
        src->start = s->start;
        src->stop = s->stop;
        src->mstart = s->mediaStart;
        src->mstop = s->mediaStop;
        src->stretch = s->stretchMode;
        src->stream = s->streamNumber;
        src->path = s->mediaName;
        if (s->subGuid == CLSID_GenBlkVid) {
            src->kind = RSource::Colour;
            src->colour = ColourOf(CurvesOf(s->setter));
        } else {
            src->kind = s->mediaName.empty() ? RSource::Blank : RSource::File;
        }
        if (tl->effectsOn)
            for (CTimelineNode* e : s->effects) {
                if (e->muted) continue;
                src->effects.emplace_back();
                HRESULT hr = MakeFx(e, s->start, 1, src->effects.back());
                if (FAILED(hr)) return hr;
            }
        layer.sources.push_back(std::move(src));
    }
    return S_OK;
}

// The output type of a group; false when the group cannot be rendered.
bool GroupType(CTimelineNode* g, CMediaType& mt) {
    if (g->mediaType.majortype == MEDIATYPE_Video) {
        const BITMAPINFOHEADER* bih = VideoHeader(g->mediaType);
        if (!bih) return false;
        // Video is delivered as RGB24 when the group asks for exactly that and as 32-bit
        // otherwise. The frame time is in 100-nanosecond units, so 25 frames per second gives
        // 400,000.
        MakeVideoType(
            mt,
            g->mediaType.subtype == MEDIASUBTYPE_RGB24 ? MEDIASUBTYPE_RGB24 : MEDIASUBTYPE_RGB32,
            bih->biWidth, bih->biHeight, static_cast<REFERENCE_TIME>(UNITS / g->GroupFps()));
        // ARGB32 has the same memory layout as RGB32, so the type is built as RGB32 and only its
        // label is changed.
        if (g->mediaType.subtype == MEDIASUBTYPE_ARGB32) mt.subtype = MEDIASUBTYPE_ARGB32;
        return true;
    }
    if (g->mediaType.majortype == MEDIATYPE_Audio && g->mediaType.pbFormat) {
        const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(g->mediaType.pbFormat);
        // The group's channel count and rate are kept, but the depth is fixed at 16 bits because
        // Stream writes 16-bit samples.
        MakePcmType(mt, wfx->nChannels, wfx->nSamplesPerSec, 16);
        return true;
    }
    return false;
}

// Fills an empty plan from the group at index. It runs on the thread that starts streaming, before
// the streaming thread exists, so reading the timeline here does not compete with that thread.
HRESULT BuildGroup(CTimeline* tl, long index, RGroup& plan) {
    if (!tl || index < 0 || index >= static_cast<long>(tl->groups.size())) return E_INVALIDARG;
    CTimelineNode* g = tl->groups[index];
    if (!GroupType(g, plan.mt)) return VFW_E_INVALIDMEDIATYPE;
    plan.video = plan.mt.majortype == MEDIATYPE_Video;
    plan.fps = g->GroupFps();
    if (plan.video) {
        const BITMAPINFOHEADER* bih = VideoHeader(plan.mt);
        plan.width = bih->biWidth;
        // A negative height in the header marks rows stored top to bottom. The plan keeps the
        // plain height and remembers the row order in bottomUp.
        plan.height = std::abs(bih->biHeight);
        plan.bottomUp = bih->biHeight > 0;
        plan.bits = bih->biBitCount;
        // Made once and shared by every gap in the timeline, so it must not be drawn on;
        // ApplyEffects copies it before changing it.
        plan.black.Resize(plan.width, plan.height, kBlack);
    } else {
        const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(plan.mt.pbFormat);
        plan.rate = static_cast<int>(wfx->nSamplesPerSec);
        plan.channels = wfx->nChannels;
    }
    REFERENCE_TIME d = 0;
    tl->GetDuration(&d);
    plan.duration = SnapToFrame(d, plan.fps);
    return BuildLayer(g, plan.root, tl);
}

// ---- Pictures ----------------------------------------------------------------------------------
void Blit(const Picture& src, int ox, int oy, Picture& dst) {
    // Copies src to position (ox, oy), clipping it to dst, so the position may be negative. A
    // picture 853 wide placed at -106 in a frame 640 wide copies its columns 106 to 745 to columns
    // 0 to 639.
    for (int y = 0; y < src.height; ++y) {
        int dy = oy + y;
        if (dy < 0 || dy >= dst.height) continue;
        int x0 = std::max(0, -ox), x1 = std::min(src.width, dst.width - ox);
        if (x1 <= x0) continue;
        std::memcpy(dst.Row(dy) + ox + x0, src.Row(y) + x0, static_cast<size_t>(x1 - x0) * 4);
    }
}

// Where a source picture of sw × sh goes in a frame of dw × dh.
void Placement(int sw, int sh, int dw, int dh, int mode, int& w, int& h, int& x, int& y) {
    // Any mode not handled below stretches the picture to the whole frame.
    w = dw;
    h = dh;
    if (mode == RESIZEF_CROP) {
        w = sw;
        h = sh;
    } else if (mode == RESIZEF_PRESERVEASPECTRATIO ||
               mode == RESIZEF_PRESERVEASPECTRATIO_NOLETTERBOX) {
        // The smaller scale fits the whole picture and leaves bars; the larger fills the frame and
        // cuts the excess. For 1920 x 1080 in 640 x 480 the scales are 0.333 and 0.444, giving 640
        // x 360 at y = 60, or 853 x 480 at x = -106. Both source dimensions must be above zero.
        double sx = static_cast<double>(dw) / sw, sy = static_cast<double>(dh) / sh;
        double s = mode == RESIZEF_PRESERVEASPECTRATIO ? std::min(sx, sy) : std::max(sx, sy);
        w = std::max(1, static_cast<int>(std::lround(sw * s)));
        h = std::max(1, static_cast<int>(std::lround(sh * s)));
    }
    x = (dw - w) / 2;
    y = (dh - h) / 2;
}

// The picture of a source at t before its effects: one the source keeps (or the group's
// black picture).
const Picture* SourceFrame(RGroup& g, RSource& s, REFERENCE_TIME t) {
    // The filled picture is made on first use and kept, since a colour source looks the same at
    // every time.
    if (s.kind == RSource::Colour) {
        if (s.placed.width != g.width || s.placed.height != g.height)
            s.placed.Resize(g.width, g.height, s.colour);
        return &s.placed;
    }
    if (s.kind == RSource::Blank || s.failed) return &g.black;
    // The decoder is opened when the source is first shown, not when the plan is built, so a long
    // timeline does not hold all its files open at once.
    if (!s.video) {
        s.video = std::make_unique<VideoClip>();
        HRESULT hr = s.video->Open(s.path, s.stream);
        if (FAILED(hr)) {
            s.failed = true;
            if (SUCCEEDED(g.error)) g.error = hr;
            return &g.black;
        }
    }
    uint64_t serial = 0;
    const AVFrame* f = s.video->FrameAt(s.MediaTime(t), &serial);
    // A source with no picture at this time shows black, and this is not recorded as an error.
    if (!f) return &g.black;
    // Scaling is repeated only when the decoder returns a different frame. A still, or a clip
    // slower than the group's frame rate, reuses the placed picture. The width test catches a
    // picture that was emptied or not yet made.
    if (serial != s.placedSerial || s.placed.width != g.width) {
        int w, h, x, y;
        Placement(s.video->Width(), s.video->Height(), g.width, g.height, s.stretch, w, h, x, y);
        if (x == 0 && y == 0 && w == g.width && h == g.height) {
            // Filling the frame: scale straight into it.
            if (!s.scaler.Scale(f, w, h, s.placed)) s.placed.Resize(g.width, g.height, kBlack);
        } else {
            Picture scaled;
            s.placed.Resize(g.width, g.height, kBlack);
            if (s.scaler.Scale(f, w, h, scaled)) Blit(scaled, x, y, s.placed);
        }
        s.placedSerial = serial;
    }
    return &s.placed;
}

// Runs the effects active at t over pic, first copying it into work when it is not there.
const Picture* ApplyEffects(RGroup& g, std::vector<Fx>& effects, REFERENCE_TIME t,
                            const Picture* pic, Picture& work) {
    // Effects run in list order, each on the result of the one before. The copy into work matters
    // because pic may be a source's kept picture or the shared black one, which later frames use
    // again. If pic is already work, as when a track's effects follow those of its source, no
    // second copy is made. A failing effect is recorded and the rest still run.
    for (Fx& e : effects) {
        if (!e.Active(t)) continue;
        if (pic != &work) {
            work = *pic;
            pic = &work;
        }
        HRESULT hr = RunEffect(e, t, work);
        if (FAILED(hr) && SUCCEEDED(g.error)) g.error = hr;
    }
    return pic;
}

// The composited picture of a composition at t. It points into the pictures the plan keeps
// (sources, tracks' and compositions' work pictures), so nothing is copied that need not be.
const Picture* RenderComp(RGroup& g, RLayer& comp, REFERENCE_TIME t) {
    // Goes through the children from bottom to top, with result as the picture so far. Without a
    // transition a child's picture replaces result completely; there is no blending by alpha at
    // this step. Where no child has anything to show, the group's black picture is the answer.
    const Picture* result = &g.black;
    // Picks the mix picture that result does not point to, so a transition does not overwrite its
    // own input. Two are enough: with transitions on three tracks in a row the output goes to
    // mix[0], mix[1] and mix[0] again.
    auto spare = [&]() -> Picture& { return result == &comp.mix[0] ? comp.mix[1] : comp.mix[0]; };
    for (auto& child : comp.children) {
        const Picture* layer = nullptr;
        if (child->isComp) {
            layer = RenderComp(g, *child, t);
        } else {
            for (auto& src : child->sources) {
                RSource& s = *src;
                // The stop time is exclusive, so where one source ends exactly as the next starts
                // only the next is shown. If sources on a track overlap, the later one in the list
                // wins.
                if (s.start <= t && t < s.stop) {
                    layer = ApplyEffects(g, s.effects, t, SourceFrame(g, s, t), child->work);
                } else if (s.stop <= t && s.video) {
                    // Done with this source (a slide show has many): let its decoder go.
                    s.video.reset();
                    // Dropping the picture as well frees its memory. Time only moves forward
                    // within one plan, and a seek builds a new plan, so the source is not needed
                    // again.
                    s.placed = Picture();
                    s.placedSerial = ~0ull;
                }
            }
            if (layer) layer = ApplyEffects(g, child->effects, t, layer, child->work);
        }
        Fx* trans = nullptr;
        for (Fx& tr : child->transitions)
            if (tr.Active(t)) trans = &tr;
        if (trans) {
            Picture& out = spare();
            // The first input is what lies beneath and the second is this child, with black
            // standing in for a child that has nothing at t. If several transitions are active
            // together, the last in the list is used.
            HRESULT hr = RunTransition(*trans, t, *result, layer ? *layer : g.black, out);
            if (FAILED(hr) && SUCCEEDED(g.error)) g.error = hr;
            result = &out;
        } else if (layer) {
            result = layer;
        }
    }
    if (comp.isComp) {
        // A composition's own effects act on the finished mix of its children. The spare picture
        // is their work area because result may be the other mix picture or belong to a child.
        Picture& work = spare();
        result = ApplyEffects(g, comp.effects, t, result, work);
    }
    return result;
}

bool AnyActive(const std::vector<Fx>& fx, REFERENCE_TIME t) {
    for (const Fx& f : fx)
        if (f.Active(t)) return true;
    return false;
}

// The source whose decoded picture alone makes the group's frame at t, when nothing else does
// anything to it: one track holding one file source that fills the frame, with no effect or
// transition active anywhere. Such a frame is scaled straight into the delivered sample.
RSource* SoleSource(RGroup& g, REFERENCE_TIME t) {
    RLayer& root = g.root;
    // Only 32-bit output qualifies, because ScaleSoleSource writes 32-bit pixels directly.
    if (g.bits != 32 || root.children.size() != 1 || AnyActive(root.effects, t) || AnyActive(root.transitions, t))
        return nullptr;
    RLayer& track = *root.children[0];
    if (track.isComp || track.sources.size() != 1 || AnyActive(track.effects, t) ||
        AnyActive(track.transitions, t))
        return nullptr;
    RSource& s = *track.sources[0];
    // The clip must be open already, since its size is needed below. The first frame of a source
    // therefore takes the usual way through RenderComp, where SourceFrame opens the clip and
    // records a failure.
    if (!(s.start <= t && t < s.stop) || s.kind != RSource::File || s.failed || !s.video ||
        AnyActive(s.effects, t))
        return nullptr;
    int w, h, x, y;
    Placement(s.video->Width(), s.video->Height(), g.width, g.height, s.stretch, w, h, x, y);
    return x == 0 && y == 0 && w == g.width && h == g.height ? &s : nullptr;
}

// Scales the sole source's picture at t into a 32-bit sample; false when it has none (the
// frame is then composed the usual way).
bool ScaleSoleSource(RGroup& g, RSource& s, REFERENCE_TIME t, BYTE* out) {
    uint64_t serial = 0;
    const AVFrame* f = s.video->FrameAt(s.MediaTime(t), &serial);
    if (!f) return false;
    const int stride = static_cast<int>(DibRowBytes(g.width, 32));
    // For bottom-up output the top row is the last one in memory, so scaling starts there and
    // steps backwards. At 640 x 480 a row is 2,560 bytes: the start is out + 2,560 * 479 and the
    // stride is -2,560.
    BYTE* top = g.bottomUp ? out + static_cast<size_t>(stride) * (g.height - 1) : out;
    if (!s.scaler.ScaleInto(f, g.width, g.height, top, g.bottomUp ? -stride : stride)) return false;
    // The source's own picture was not made for this frame.
    s.placedSerial = ~0ull;
    return true;
}

// Copies a finished picture into a sample with the depth and row order agreed on the connection.
// Pictures are kept top row first, so bottom-up output reads their rows in reverse. The picture
// must be at least as large as the group's frame.
void WriteFrame(const RGroup& g, const Picture& pic, BYTE* out) {
    const DWORD stride = DibRowBytes(g.width, static_cast<WORD>(g.bits));
    for (int y = 0; y < g.height; ++y) {
        const uint32_t* src = pic.Row(g.bottomUp ? g.height - 1 - y : y);
        BYTE* row = out + static_cast<size_t>(y) * stride;
        if (g.bits == 32) {
            std::memcpy(row, src, static_cast<size_t>(g.width) * 4);
        } else {
            int x = 0;
            if constexpr (std::endian::native == std::endian::little) {
                // Four pixels at a time as three 32-bit words: blue, green, red of each.
                for (; x + 4 <= g.width; x += 4) {
                    const uint32_t a = src[x], b = src[x + 1], c = src[x + 2], d = src[x + 3];
                    // Drops the alpha bytes and closes the gaps. With a = 0xFF112233 and b =
                    // 0xFF445566 the first word is 0x66112233, stored as 33 22 11 66: blue, green
                    // and red of a, then the blue of b. This depends on little-endian storage,
                    // hence the test above.
                    const uint32_t words[3] = {(a & 0xFFFFFF) | (b << 24),
                                               ((b >> 8) & 0xFFFF) | (c << 16),
                                               ((c >> 16) & 0xFF) | (d << 8)};
                    std::memcpy(row + 3 * x, words, sizeof(words));
                }
            }
            // Handles the one to three pixels left when the width is not a multiple of four, or
            // the whole row on a big-endian machine.
            for (; x < g.width; ++x) {
                row[3 * x] = static_cast<BYTE>(src[x]);
                row[3 * x + 1] = static_cast<BYTE>(src[x] >> 8);
                row[3 * x + 2] = static_cast<BYTE>(src[x] >> 16);
            }
        }
    }
}

// ---- Sound -------------------------------------------------------------------------------------
double VolumeAt(const std::vector<Fx>& effects, REFERENCE_TIME t) {
    // Volumes of several active mixer effects multiply, so 0.5 and 0.5 give 0.25. Effects of other
    // classes do not alter the sound, and without an active mixer the volume is 1.
    double v = 1.0;
    for (const Fx& e : effects)
        if (e.Active(t) && e.clsid == CLSID_AudMixer) v *= e.Number(L"Vol", t, 1.0);
    return v;
}

// Multiplies frames of sound starting at sample n0 by the envelope of the effects.
void ApplyVolume(const std::vector<Fx>& effects, int rate, int channels, int64_t n0, float* buf,
                 int frames) {
    if (effects.empty()) return;
    // The envelope is read once per 16 frames, about 0.36 ms at 44,100 Hz, and held in between.
    // Looking it up for every sample would cost far more.
    constexpr int kStep = 16;
    for (int i = 0; i < frames; i += kStep) {
        REFERENCE_TIME t = (n0 + i) * UNITS / rate;
        float v = static_cast<float>(VolumeAt(effects, t));
        int end = std::min(frames, i + kStep);
        for (int k = i * channels; k < end * channels; ++k) buf[k] *= v;
    }
}

// Adds one layer's sound for the block starting at sample n0 to mix. Each layer first gathers its
// children and sources in a buffer of its own, so that its volume affects nothing but its own
// sound, and then adds that to its parent's. The mix passed in must hold frames * channels values.
void MixLayer(RGroup& g, RLayer& layer, int64_t n0, int frames, std::vector<float>& mix) {
    std::vector<float> track(static_cast<size_t>(frames) * g.channels, 0.0f);
    for (auto& child : layer.children) MixLayer(g, *child, n0, frames, track);
    for (auto& sp : layer.sources) {
        RSource& s = *sp;
        const int64_t s0 = s.start * g.rate / UNITS, s1 = s.stop * g.rate / UNITS;
        // The part of the block in which this source sounds. With a block from 4,410 to 8,820 and
        // a source starting at sample 6,000, a is 6,000 and b is 8,820, so the first 1,590 frames
        // of the block are left alone.
        const int64_t a = std::max(n0, s0), b = std::min(n0 + frames, s1);
        if (s1 <= n0 && s.audio) {
            s.audio.reset();  // done with this source
            s.audioNext = -1;
        }
        if (b <= a || s.kind != RSource::File || s.failed) continue;
        // A source whose media time runs faster or slower than the timeline is resampled so
        // that its sound fills the source's time (the pitch changes with it).
        const double speed =
            s.stop > s.start && s.mstop > s.mstart
                ? static_cast<double>(s.mstop - s.mstart) / static_cast<double>(s.stop - s.start)
                : 1.0;
        if (!s.audio) {
            s.audio = std::make_unique<AudioClip>();
            // Decoding at a changed rate does the stretching. At speed 2 and 44,100 Hz the clip is
            // decoded at 22,050 Hz, so 20 s of media give 441,000 frames, which last 10 s when
            // played at 44,100. The clamp bounds the rate for extreme speeds.
            const int rate =
                std::clamp(static_cast<int>(std::lround(g.rate / speed)), 1000, 768000);
            HRESULT hr = s.audio->Open(s.path, s.stream, rate, g.channels);
            if (FAILED(hr)) {
                s.failed = true;
                if (SUCCEEDED(g.error)) g.error = hr;
                continue;
            }
        }
        const int64_t p = a - s0;
        // Blocks that follow on from each other read straight on, and seeking is left to the first
        // block. The target is media time, so the offset is multiplied by speed: 44,100 frames
        // into the source at speed 2 is mstart + 2 s.
        if (s.audioNext != p)
            s.audio->Seek(s.mstart + static_cast<REFERENCE_TIME>(static_cast<double>(p) * UNITS /
                                                                 g.rate * speed));
        float* at = track.data() + (a - n0) * g.channels;
        s.audio->Read(at, static_cast<int>(b - a));
        s.audioNext = p + (b - a);
        // The source's volume is applied to its own span and from its own first sample a; the
        // layer's volume follows below over the whole block.
        ApplyVolume(s.effects, g.rate, g.channels, a, at, static_cast<int>(b - a));
    }
    ApplyVolume(layer.effects, g.rate, g.channels, n0, track.data(), frames);
    for (size_t i = 0; i < mix.size(); ++i) mix[i] += track[i];
}

// ---- The output filter -------------------------------------------------------------------------
class CTimelineOutput;

// An output pin for one group. It owns the render plan and the thread that streams it. StartThread
// and StopThread are called from the filter's control methods, while Stream and Send run on the
// pin's own thread; quit_ and delivered_ are atomic because both sides use them.
class CGroupPin : public CBaseOutputPin {
public:
    CGroupPin(CTimelineOutput* filter, CCritSec* lock, long group, const CMediaType& mt,
              const wchar_t* name);
    ~CGroupPin() override { StopThread(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    // Sound connects with the group's exact type only. Video may also connect as RGB32 or RGB24 of
    // the same size with either row order, since StartThread takes depth and row order from the
    // connection and WriteFrame converts.
    HRESULT CheckMediaType(const CMediaType* mt) override {
        if (*mt == type_) return S_OK;
        if (type_.majortype != MEDIATYPE_Video || mt->majortype != MEDIATYPE_Video) return S_FALSE;
        const BITMAPINFOHEADER* a = VideoHeader(type_);
        const BITMAPINFOHEADER* b = VideoHeader(*mt);
        if (!b || b->biWidth != a->biWidth || std::abs(b->biHeight) != std::abs(a->biHeight))
            return S_FALSE;
        return (mt->subtype == MEDIASUBTYPE_RGB32 && b->biBitCount == 32) ||
                       (mt->subtype == MEDIASUBTYPE_RGB24 && b->biBitCount == 24)
                   ? S_OK
                   : S_FALSE;
    }
    HRESULT GetMediaType(int i, CMediaType* mt) override {
        if (i < 0) return E_INVALIDARG;
        if (i == 0) {
            *mt = type_;
            return S_OK;
        }
        // As a second choice, video offers the other depth: RGB32 for a 24-bit group and RGB24 for
        // a 32-bit one.
        if (i == 1 && type_.majortype == MEDIATYPE_Video) {
            const BITMAPINFOHEADER* bih = VideoHeader(type_);
            MakeVideoType(*mt, bih->biBitCount == 24 ? MEDIASUBTYPE_RGB32 : MEDIASUBTYPE_RGB24,
                          bih->biWidth, bih->biHeight, VideoFrameTime(type_));
            return S_OK;
        }
        return VFW_S_NO_MORE_ITEMS;
    }
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* req) override {
        const CMediaType& mt = CurrentMediaType();
        long size = 0;
        if (mt.majortype == MEDIATYPE_Video) {
            size = static_cast<long>(VideoHeader(mt)->biSizeImage);
        } else {
            const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
            // Stream sends a tenth of a second per sample, and one extra frame is allowed for
            // rounding. For 16-bit stereo at 44,100 Hz this is 17,640 + 4 bytes, while a block of
            // 4,410 frames needs 17,640.
            size = static_cast<long>(wfx->nAvgBytesPerSec / 10 + wfx->nBlockAlign);
        }
        return AskBuffers(alloc, *req, 4, size);
    }
    long Group() const { return group_; }
    const CMediaType& Type() const { return type_; }

    HRESULT StartThread(REFERENCE_TIME from, REFERENCE_TIME to);
    // Waits for the streaming thread to end. The thread may be blocked on a buffer or in a
    // downstream filter, so callers decommit or begin a flush first, or the join could wait for
    // long. It must not be called from the streaming thread itself, and calling it with no thread
    // running does no harm.
    void StopThread() {
        quit_ = true;
        if (thread_.joinable()) thread_.join();
    }
    REFERENCE_TIME Delivered() const { return delivered_; }

private:
    void Stream(REFERENCE_TIME from, REFERENCE_TIME to);
    HRESULT Send(long size, REFERENCE_TIME s, REFERENCE_TIME e, bool discontinuity,
                 const std::function<void(BYTE*)>& fill, bool& failed);
    CTimelineOutput* owner_;
    long group_;
    CMediaType type_;
    std::unique_ptr<RGroup> plan_;
    std::atomic<bool> quit_{false};
    std::atomic<REFERENCE_TIME> delivered_{0};
    std::thread thread_;
};

// The source filter with one pin per group. It keeps a reference to the timeline and owns its
// pins, whose destructors stop their threads before the timeline is released. Seeking is handled
// here for all pins together.
class CTimelineOutput : public CBaseFilter, public IMediaSeeking {
public:
    explicit CTimelineOutput(CTimeline* tl)
        : CBaseFilter(L"Timeline Output", nullptr, &lock_, CLSID_TimelineOutput), tl_(tl) {
        tl_->AddRef();
    }
    ~CTimelineOutput() override {
        for (auto* p : pins_) delete p;
        tl_->Release();
    }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
        return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
    }
    int GetPinCount() override { return static_cast<int>(pins_.size()); }
    CBasePin* GetPin(int n) override { return n >= 0 && n < GetPinCount() ? pins_[n] : nullptr; }
    void AddPin(long group, const CMediaType& mt) {
        wchar_t name[32];
        swprintf(name, 32, L"Output %ld", group);
        pins_.push_back(new CGroupPin(this, &lock_, group, mt, name));
    }
    CGroupPin* PinOfGroup(long group) {
        for (auto* p : pins_)
            if (p->Group() == group) return p;
        return nullptr;
    }
    CTimeline* Timeline() { return tl_; }
    void SetRange(REFERENCE_TIME a, REFERENCE_TIME b) {
        start_ = std::max<REFERENCE_TIME>(0, a);
        stop_ = b;
    }

    HRESULT Stop() override {
        CAutoLock lock(&lock_);
        HRESULT hr = CBaseFilter::Stop();  // decommits: a blocked GetBuffer returns
        // The join happens with the filter's lock held, so code run by Stream must not take that
        // lock.
        for (auto* p : pins_) p->StopThread();
        return hr;
    }
    HRESULT Pause() override {
        CAutoLock lock(&lock_);
        bool wasStopped = m_State == State_Stopped;
        HRESULT hr = CBaseFilter::Pause();
        // Threads start only when leaving the stopped state; a pause while running leaves them
        // alone and they block once the buffers are used up. The base class goes first because it
        // commits the allocators that the threads draw from.
        if (SUCCEEDED(hr) && wasStopped) hr = StartAll();
        return hr;
    }

    // ---- IMediaSeeking (timeline time) ----
    HRESULT GetCapabilities(DWORD* c) override {
        if (!c) return E_POINTER;
        *c = kPlainSeekingCaps;
        return S_OK;
    }
    HRESULT CheckCapabilities(DWORD* c) override { return MatchCapabilities(kPlainSeekingCaps, c); }
    HRESULT IsFormatSupported(const GUID* f) override {
        if (!f) return E_POINTER;
        return *f == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
    }
    HRESULT QueryPreferredFormat(GUID* f) override { return GetTimeFormat(f); }
    HRESULT GetTimeFormat(GUID* f) override { return Give(f, TIME_FORMAT_MEDIA_TIME); }
    HRESULT IsUsingTimeFormat(const GUID* f) override { return IsFormatSupported(f); }
    HRESULT SetTimeFormat(const GUID* f) override {
        return IsFormatSupported(f) == S_OK ? S_OK : E_INVALIDARG;
    }
    HRESULT GetDuration(LONGLONG* d) override {
        if (!d) return E_POINTER;
        tl_->GetDuration(d);
        return S_OK;
    }
    HRESULT GetStopPosition(LONGLONG* s) override { return Give(s, StopTime()); }
    HRESULT GetCurrentPosition(LONGLONG* c) override {
        if (!c) return E_POINTER;
        // While running, the position is the start plus the stream time. Otherwise it is the
        // furthest end time that any connected pin has delivered, and at least the start. Both are
        // limited to the stop time.
        REFERENCE_TIME pos = start_, st = 0;
        if (m_State == State_Running && SUCCEEDED(StreamTime(st))) {
            pos = start_ + std::max<REFERENCE_TIME>(0, st);
        } else {
            for (auto* p : pins_)
                if (p->IsConnected()) pos = std::max(pos, p->Delivered());
        }
        *c = std::min(pos, StopTime());
        return S_OK;
    }
    HRESULT ConvertTimeFormat(LONGLONG* t, const GUID*, LONGLONG src, const GUID*) override {
        if (!t) return E_POINTER;
        *t = src;
        return S_OK;
    }
    HRESULT SetPositions(LONGLONG* cur, DWORD cf, LONGLONG* stop, DWORD sf) override {
        CAutoLock lock(&lock_);
        DWORD cpos = cf & AM_SEEKING_PositioningBitsMask,
              spos = sf & AM_SEEKING_PositioningBitsMask;
        if ((cpos && !cur) || (spos && !stop)) return E_POINTER;
        REFERENCE_TIME ns = start_, ne = stop_;
        if (cpos == AM_SEEKING_AbsolutePositioning) ns = *cur;
        if (cpos == AM_SEEKING_RelativePositioning) {
            LONGLONG now = 0;
            GetCurrentPosition(&now);
            ns = now + *cur;
        }
        if (spos == AM_SEEKING_AbsolutePositioning) ne = *stop;
        if (spos == AM_SEEKING_RelativePositioning) ne = StopTime() + *stop;
        // An incremental stop is a length counted from the new start: a start of 2 s and a stop
        // value of 3 s end at 5 s.
        if (spos == AM_SEEKING_IncrementalPositioning) ne = ns + *stop;
        REFERENCE_TIME d = 0;
        tl_->GetDuration(&d);
        ns = std::clamp<REFERENCE_TIME>(ns, 0, d);
        // A stop at or before zero or beyond the timeline's end is kept as -1, meaning the end of
        // the timeline, wherever that lies when it is asked for.
        stop_ = ne <= 0 || ne > d ? -1 : ne;
        if (cpos != AM_SEEKING_NoPositioning) {
            start_ = ns;
            if (m_State != State_Stopped) {
                // The order matters. Beginning the flush on all pins frees threads blocked
                // downstream, so the joins can finish. The flush ends only after the joins, so no
                // old sample can slip in behind it, and then new threads start from the new
                // position.
                for (auto* p : pins_)
                    if (p->IsConnected()) p->DeliverBeginFlush();
                for (auto* p : pins_) p->StopThread();
                for (auto* p : pins_)
                    if (p->IsConnected()) p->DeliverEndFlush();
                HRESULT hr = StartAll();
                if (FAILED(hr)) return hr;
            }
        }
        if (cur && (cf & AM_SEEKING_ReturnTime)) *cur = start_;
        if (stop && (sf & AM_SEEKING_ReturnTime)) *stop = StopTime();
        return S_OK;
    }
    HRESULT GetPositions(LONGLONG* cur, LONGLONG* stop) override {
        if (cur) GetCurrentPosition(cur);
        if (stop) *stop = StopTime();
        return S_OK;
    }
    HRESULT GetAvailable(LONGLONG* e, LONGLONG* l) override {
        if (e) *e = 0;
        if (l) tl_->GetDuration(l);
        return S_OK;
    }
    HRESULT SetRate(double r) override { return r == 1.0 ? S_OK : E_NOTIMPL; }
    HRESULT GetRate(double* r) override { return Give(r, 1.0); }
    HRESULT GetPreroll(LONGLONG* p) override { return Give(p, 0); }

private:
    // Asks the timeline for its duration on each call, so the result follows edits. A stop_ that
    // is negative or lies past the end gives the full duration.
    REFERENCE_TIME StopTime() {
        REFERENCE_TIME d = 0;
        tl_->GetDuration(&d);
        return stop_ >= 0 && stop_ < d ? stop_ : d;
    }
    // Starts the connected pins over the same range. If one fails, those already started are
    // stopped again, so the groups do not run in part.
    HRESULT StartAll() {
        for (auto* p : pins_)
            if (p->IsConnected()) {
                HRESULT hr = p->StartThread(start_, stop_);
                if (FAILED(hr)) {
                    for (auto* q : pins_) q->StopThread();
                    return hr;
                }
            }
        return S_OK;
    }

    CCritSec lock_;
    CTimeline* tl_;
    std::vector<CGroupPin*> pins_;
    REFERENCE_TIME start_ = 0, stop_ = -1;
};

CGroupPin::CGroupPin(CTimelineOutput* filter, CCritSec* lock, long group, const CMediaType& mt,
                     const wchar_t* name)
    : CBaseOutputPin(L"Group pin", filter, lock, nullptr, name),
      owner_(filter),
      group_(group),
      type_(mt) {}

HRESULT CGroupPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    // Seeking asked of a pin is answered by the filter, so a seek made through one group's
    // renderer moves every group.
    if (riid == IID_IMediaSeeking) return m_pFilter->QueryInterface(riid, ppv);
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CGroupPin::StartThread(REFERENCE_TIME from, REFERENCE_TIME to) {
    // The old thread reads plan_ through a reference, so it must have ended before plan_ is
    // replaced. Each start builds a new plan, which is how edits to the timeline take effect.
    StopThread();
    auto plan = std::make_unique<RGroup>();
    HRESULT hr = BuildGroup(owner_->Timeline(), group_, *plan);
    if (FAILED(hr)) return hr;
    // The connection decides the depth and row order actually delivered.
    const CMediaType& mt = CurrentMediaType();
    if (plan->video) {
        const BITMAPINFOHEADER* bih = VideoHeader(mt);
        if (bih) {
            plan->bits = bih->biBitCount;
            plan->bottomUp = bih->biHeight > 0;
        }
    }
    plan_ = std::move(plan);
    // Both values are reset before the thread is created, since Stream tests quit_ at once and the
    // position may be asked for straight away.
    quit_ = false;
    delivered_ = from;
    thread_ = std::thread([this, from, to] { Stream(from, to); });
    return S_OK;
}

// Fills and delivers one sample of size bytes; S_OK, or what ended the stream (failed set
// when the sample cannot hold the data).
HRESULT CGroupPin::Send(long size, REFERENCE_TIME s, REFERENCE_TIME e, bool discontinuity,
                        const std::function<void(BYTE*)>& fill, bool& failed) {
    IMediaSample* sample = nullptr;
    // Blocks until a buffer is free, and fails once the allocator is decommitted; that failure is
    // how a stop ends the stream.
    HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    if (size > sample->GetSize()) {
        sample->Release();
        failed = true;
        return VFW_E_BUFFER_OVERFLOW;
    }
    // The data is produced only now that a large enough buffer is in hand, which lets
    // ScaleSoleSource write straight into the sample.
    fill(data);
    sample->SetActualDataLength(size);
    sample->SetTime(&s, &e);
    sample->SetSyncPoint(TRUE);
    sample->SetDiscontinuity(discontinuity);
    hr = Deliver(sample);
    sample->Release();
    return hr;
}

void CGroupPin::Stream(REFERENCE_TIME from, REFERENCE_TIME to) {
    RGroup& g = *plan_;
    const REFERENCE_TIME end = to >= 0 && to < g.duration ? to : g.duration;
    DeliverNewSegment(from, end, 1.0);
    bool failed = false;
    if (g.video) {
        // Frames of the whole timeline: frame k starts at k / fps. A start position takes the
        // frame that starts nearest to it, so positions summed from rounded frame durations
        // (333,667 at 29.97 frames per second) keep landing on the frame they mean.
        const int64_t total = static_cast<int64_t>(static_cast<double>(end) * g.fps / UNITS + 1e-6);
        // Rounds to the nearest frame, a tie going to the earlier one: at 25 frames per second a
        // start of 500,000 is frame 1.25, and ceil(0.75) gives frame 1.
        int64_t k =
            static_cast<int64_t>(std::ceil(static_cast<double>(from) * g.fps / UNITS - 0.5));
        for (; k < total && !quit_; ++k) {
            const REFERENCE_TIME t =
                static_cast<REFERENCE_TIME>(std::llround(static_cast<double>(k) * UNITS / g.fps));
            // The end is worked out from k + 1 and not by adding a rounded duration to t, so it
            // equals the next frame's start exactly and rounding errors do not add up.
            const REFERENCE_TIME tn = static_cast<REFERENCE_TIME>(
                std::llround(static_cast<double>(k + 1) * UNITS / g.fps));
            // A sole source is decoded later, inside the fill function; any other frame is
            // composed now, so that an error is seen before a sample is taken.
            RSource* sole = SoleSource(g, t);
            const Picture* pic = sole ? nullptr : RenderComp(g, g.root, t);
            if (FAILED(g.error)) {
                failed = true;
                break;
            }
            const long size =
                static_cast<long>(DibRowBytes(g.width, static_cast<WORD>(g.bits)) * g.height);
            HRESULT hr = Send(
                size, std::max<REFERENCE_TIME>(0, t - from), tn - from, k == 0,
                [&](BYTE* data) {
                    if (sole && ScaleSoleSource(g, *sole, t, data)) return;
                    WriteFrame(g, pic ? *pic : *RenderComp(g, g.root, t), data);
                },
                failed);
            // A frame refused downstream (a stop or a flush let go of it) was not played.
            if (hr != S_OK) break;
            delivered_ = tn;
        }
    } else {
        // Sound is counted in samples of the timeline, and times are computed from that count for
        // each block, so they do not drift over a long stream.
        const int64_t total = end * g.rate / UNITS;
        int64_t n = from * g.rate / UNITS;
        const int chunk = std::max(1, g.rate / 10);
        std::vector<float> mix;
        while (n < total && !quit_) {
            const int frames = static_cast<int>(std::min<int64_t>(chunk, total - n));
            mix.assign(static_cast<size_t>(frames) * g.channels, 0.0f);
            MixLayer(g, g.root, n, frames, mix);
            if (FAILED(g.error)) {
                failed = true;
                break;
            }
            const long size = frames * g.channels * 2;
            HRESULT hr = Send(
                size, n * UNITS / g.rate - from, (n + frames) * UNITS / g.rate - from, false,
                [&](BYTE* data) {
                    auto* pcm = reinterpret_cast<int16_t*>(data);
                    for (size_t i = 0; i < mix.size(); ++i)
                        pcm[i] = static_cast<int16_t>(
                            std::lround(std::clamp(mix[i], -1.0f, 1.0f) * 32767.0f));
                },
                failed);
            if (hr != S_OK) break;
            n += frames;
            delivered_ = n * UNITS / g.rate;
        }
    }
    // A thread that was told to quit ends quietly. An end of stream here would announce the stream
    // as complete when a stop or a seek had merely interrupted it.
    if (quit_) return;
    if (failed)
        m_pFilter->NotifyEvent(EC_ERRORABORT, FAILED(g.error) ? g.error : VFW_E_RUNTIME_ERROR, 0);
    DeliverEndOfStream();
}

// ---- The engine --------------------------------------------------------------------------------
class CRenderEngine : public plat::ComObject<IRenderEngine> {
public:
    // Calls run in order: SetTimelineObject, then ConnectFrontEnd to build the output filter, then
    // RenderOutputPins or GetGroupOutputPin. The output filter is scrapped before the timeline is
    // released.
    ~CRenderEngine() override {
        ScrapIt();
        // The engine holds a reference to its timeline from SetTimelineObject on.
        if (timeline_) timeline_->Release();
    }
    HRESULT SetTimelineObject(IAMTimeline* tl) override {
        if (tl && !CTimeline::From(tl)) return E_INVALIDARG;
        // The new reference is taken before the old one is dropped, so setting the same timeline
        // again cannot destroy it in between.
        if (tl) tl->AddRef();
        if (timeline_) timeline_->Release();
        timeline_ = tl;
        return S_OK;
    }
    HRESULT GetTimelineObject(IAMTimeline** pp) override {
        if (!pp) return E_POINTER;
        *pp = timeline_;
        if (timeline_) timeline_->AddRef();
        return S_OK;
    }
    HRESULT GetFilterGraph(IGraphBuilder** pp) override {
        if (!pp) return E_POINTER;
        *pp = graph_;
        if (graph_) graph_->AddRef();
        return graph_ ? S_OK : S_FALSE;
    }
    HRESULT SetFilterGraph(IGraphBuilder* g) override {
        // The graph cannot be exchanged while the output filter sits in it; ScrapIt has to come
        // first.
        if (output_) return E_UNEXPECTED;
        if (g) g->AddRef();
        if (graph_) graph_->Release();
        graph_ = g;
        return S_OK;
    }
    HRESULT SetInterestRange(REFERENCE_TIME, REFERENCE_TIME) override { return S_OK; }
    HRESULT SetInterestRange2(double, double) override { return S_OK; }
    HRESULT SetRenderRange(REFERENCE_TIME a, REFERENCE_TIME b) override {
        if (a < 0 || (b >= 0 && b < a)) return E_INVALIDARG;
        // The range is remembered so that an output filter built later receives it too. A negative
        // stop means the end of the timeline. On an existing output it takes effect when the
        // threads are next started.
        rangeStart_ = a;
        rangeStop_ = b;
        if (output_) output_->SetRange(a, b);
        return S_OK;
    }
    HRESULT SetRenderRange2(double a, double b) override {
        return SetRenderRange(static_cast<REFERENCE_TIME>(a * UNITS),
                              static_cast<REFERENCE_TIME>(b * UNITS));
    }
    HRESULT GetGroupOutputPin(long group, IPin** pp) override {
        if (!pp) return E_POINTER;
        *pp = nullptr;
        if (!output_) return E_MUST_INIT_RENDERER;
        CGroupPin* pin = output_->PinOfGroup(group);
        if (!pin) return S_FALSE;
        return pin->QueryInterface(IID_IPin, reinterpret_cast<void**>(pp));
    }
    HRESULT ScrapIt() override {
        if (output_) {
            // The graph is stopped before the filter is taken out of it. Afterwards the engine
            // lets go of the graph, so the next ConnectFrontEnd creates a new one unless
            // SetFilterGraph supplies it; the timeline stays set.
            IMediaControl* control = nullptr;
            if (graph_ && SUCCEEDED(graph_->QueryInterface(IID_IMediaControl,
                                                           reinterpret_cast<void**>(&control)))) {
                control->Stop();
                control->Release();
            }
            DropOutput();
        }
        if (graph_) graph_->Release();
        graph_ = nullptr;
        return S_OK;
    }
    HRESULT RenderOutputPins() override {
        if (!output_ || !graph_) return E_MUST_INIT_RENDERER;
        CTimeline* tl = CTimeline::From(timeline_);
        HRESULT result = S_OK;
        for (int i = 0; i < output_->GetPinCount(); ++i) {
            auto* pin = static_cast<CGroupPin*>(output_->GetPin(i));
            if (pin->IsConnected()) continue;
            long g = pin->Group();
            // The bounds test is needed because groups may have been removed from the timeline
            // since the pins were made.
            if (tl && g < static_cast<long>(tl->groups.size()) && tl->groups[g]->muted) continue;
            HRESULT hr = graph_->Render(pin);
            // One group that cannot be rendered does not hold back the others; the last failure is
            // returned at the end.
            if (FAILED(hr)) result = hr;
        }
        return result;
    }
    HRESULT GetVendorString(BSTR* p) override {
        return Give(p, SysAllocString(L"Timeline render engine"));
    }
    HRESULT ConnectFrontEnd() override {
        CTimeline* tl = CTimeline::From(timeline_);
        if (!tl) return E_NO_TIMELINE;
        // All types are worked out before anything is changed, so a group with an unusable type
        // leaves the existing output and its connections as they were.
        std::vector<CMediaType> types;
        for (CTimelineNode* g : tl->groups) {
            CMediaType mt;
            if (!GroupType(g, mt)) return VFW_E_INVALIDMEDIATYPE;
            types.push_back(mt);
        }
        if (!graph_) {
            HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                          IID_IGraphBuilder, reinterpret_cast<void**>(&graph_));
            if (FAILED(hr)) return hr;
        }
        // The output filter is kept, with its connections, when the timeline, the number of groups
        // and every group's type are unchanged. Other edits need no rebuild because each start
        // makes a new plan.
        if (output_ && output_->Timeline() == tl &&
            output_->GetPinCount() == static_cast<int>(types.size())) {
            bool same = true;
            for (size_t i = 0; i < types.size(); ++i)
                same =
                    same && static_cast<CGroupPin*>(output_->GetPin(static_cast<int>(i)))->Type() ==
                                types[i];
            if (same) return S_OK;
        }
        bool reset = false;
        if (output_) {
            // Remembers whether a connection is about to be lost, so that the caller is told by
            // S_WARN_OUTPUTRESET to render the pins again.
            for (int i = 0; i < output_->GetPinCount(); ++i)
                reset = reset || output_->GetPin(i)->IsConnected();
            DropOutput();
        }
        auto* out = new (std::nothrow) CTimelineOutput(tl);
        if (!out) return E_OUTOFMEMORY;
        // A new filter starts with a count of zero, so this is the engine's own reference. It is
        // given back in DropOutput, or below if the graph refuses the filter, which then destroys
        // it.
        out->NonDelegatingAddRef();
        for (size_t i = 0; i < types.size(); ++i) out->AddPin(static_cast<long>(i), types[i]);
        out->SetRange(rangeStart_, rangeStop_);
        HRESULT hr = graph_->AddFilter(out, L"Timeline Output");
        if (FAILED(hr)) {
            out->NonDelegatingRelease();
            return hr;
        }
        output_ = out;
        return reset ? S_WARN_OUTPUTRESET : S_OK;
    }
    HRESULT SetDynamicReconnectLevel(long level) override {
        if (level < 0) return E_INVALIDARG;
        return S_OK;
    }
    HRESULT Commit() override { return S_OK; }
    HRESULT Decommit() override { return S_OK; }

private:
    // Needs output_ to be set. Connections are broken before the filter leaves the graph, and the
    // engine's reference goes last.
    void DropOutput() {
        for (int i = 0; i < output_->GetPinCount(); ++i) {
            CBasePin* pin = output_->GetPin(i);
            IPin* peer = pin->GetConnected();
            if (peer && graph_) {
                // The graph's Disconnect breaks one end only, so both are called. The peer comes
                // first because GetConnected adds no reference and the pointer is held by the
                // pin's own connection.
                graph_->Disconnect(peer);
                graph_->Disconnect(pin);
            }
        }
        if (graph_) graph_->RemoveFilter(output_);
        output_->NonDelegatingRelease();
        output_ = nullptr;
    }

    IAMTimeline* timeline_ = nullptr;
    IGraphBuilder* graph_ = nullptr;
    CTimelineOutput* output_ = nullptr;
    REFERENCE_TIME rangeStart_ = 0, rangeStop_ = -1;
};

}  // namespace

HRESULT CreateRenderEngine(REFIID riid, void** ppv) {
    return plat::CreateComObject<CRenderEngine>(riid, ppv);
}

}  // namespace plat::media

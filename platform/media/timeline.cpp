// Editing timelines: the timeline, its nodes (groups, compositions, tracks, sources,
// transitions, effects) and the property setter.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "platform/kernel/path.h"
#include "platform/media/timeline_internal.h"

namespace plat::media {

// A private interface that hands out the implementation behind a timeline interface.
DEFINE_GUID(IID_ITimelineNodeSelf, 0x5F4C6D50, 0x3B1E, 0x4C57, 0x9A, 0x62, 0x2E, 0x8D, 0x41, 0x70,
            0xC3, 0x11);
// Counterpart of the id above for CTimeline. CTimeline::QueryInterface answers it with its own
// this pointer and leaves the reference count alone, which is what CTimeline::From relies on.
DEFINE_GUID(IID_ITimelineSelf, 0x5F4C6D51, 0x3B1E, 0x4C57, 0x9A, 0x62, 0x2E, 0x8D, 0x41, 0x70, 0xC3,
            0x11);

namespace {
// Passes the length explicitly, so embedded nulls survive and an empty string still gives an
// allocated BSTR. The caller owns the result and frees it with SysFreeString; it is null when
// allocation fails.
BSTR CopyBstr(const std::wstring& s) {
    return SysAllocStringLen(s.c_str(), static_cast<UINT>(s.size()));
}
// A null BSTR counts as an empty string, so the name setters accept null as a way to clear a name.
// The length comes from the BSTR prefix, not from a terminator.
std::wstring FromBstr(BSTR b) { return b ? std::wstring(b, SysStringLen(b)) : std::wstring(); }
}  // namespace

// Rounds a time in 100 ns units to the nearest frame, then returns the first whole unit at or
// after that frame's start. At 30 fps, 333333 is 0.999999 frames, which rounds to frame 1, and
// frame 1 starts at 333333.33, so the result is 333334.
REFERENCE_TIME SnapToFrame(REFERENCE_TIME t, double fps) {
    // Without a usable rate there is no frame grid, and the division below would be by zero, so
    // the time passes through unchanged.
    if (fps <= 0) return t;
    double frames = std::floor(static_cast<double>(t) * fps / UNITS + 0.5);
    // Rounding up keeps the result inside its frame: 333333 would still fall in frame 0 at 30 fps.
    // The small subtraction stops floating-point noise from lifting an exact boundary, such as
    // 400000 for frame 1 at 25 fps, by one unit.
    return static_cast<REFERENCE_TIME>(std::ceil(frames * UNITS / fps - 1e-7));
}

// ---- Nodes ----------------------------------------------------------------------------------
CTimelineNode::CTimelineNode(CTimeline* tl, TIMELINE_MAJOR_TYPE t) : type(t), timeline(tl) {
    // The media type starts out with a null major type and stays that way until SetMediaType
    // accepts a format.
    mediaType.InitMediaType();
    mediaType.majortype = GUID_NULL;
    // Transitions and effects copy the timeline's default GUID at creation. Changing the default
    // later does not affect nodes that already exist.
    if (type == TIMELINE_MAJOR_TYPE_TRANSITION && tl) subGuid = tl->defaultTransition;
    if (type == TIMELINE_MAJOR_TYPE_EFFECT && tl) subGuid = tl->defaultEffect;
}

CTimelineNode::~CTimelineNode() {
    // Each list holds one reference per child. A child may outlive this node if a client still
    // holds it, so its parent pointer is cleared before the reference is dropped.
    for (auto* list : {&tracks, &sources, &transitions, &effects})
        for (CTimelineNode* n : *list) {
            n->parent = nullptr;
            n->Release();
        }
    if (subObject) subObject->Release();
    if (setter) setter->Release();
}

// Turns any interface pointer into the node behind it, or null if the object is not one of these
// nodes. The result carries no reference: do not release it, and call AddRef before storing it, as
// the insert methods do.
CTimelineNode* CTimelineNode::From(IUnknown* unknown) {
    if (!unknown) return nullptr;
    void* self = nullptr;
    if (FAILED(unknown->QueryInterface(IID_ITimelineNodeSelf, &self))) return nullptr;
    return static_cast<CTimelineNode*>(self);
}

HRESULT CTimelineNode::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // This id bypasses the normal counting rule, so From can look inside an object without having
    // to balance a Release.
    if (riid == IID_ITimelineNodeSelf) {
        *ppv = this;  // not counted
        return S_OK;
    }
    // One class implements the interfaces of all node types, so the node's type decides which of
    // them are offered. A track, for example, answers for IAMTimelineTrack but refuses
    // IAMTimelineSrc.
    const bool comp = IsComp(), track = type == TIMELINE_MAJOR_TYPE_TRACK;
    if (riid == IID_IUnknown || riid == IID_IAMTimelineObj)
        *ppv = static_cast<IAMTimelineObj*>(this);
    else if (riid == IID_IAMTimelineGroup && IsGroup())
        *ppv = static_cast<IAMTimelineGroup*>(this);
    else if (riid == IID_IAMTimelineComp && comp)
        *ppv = static_cast<IAMTimelineComp*>(this);
    else if (riid == IID_IAMTimelineTrack && track)
        *ppv = static_cast<IAMTimelineTrack*>(this);
    else if (riid == IID_IAMTimelineSrc && type == TIMELINE_MAJOR_TYPE_SOURCE)
        *ppv = static_cast<IAMTimelineSrc*>(this);
    else if (riid == IID_IAMTimelineTrans && type == TIMELINE_MAJOR_TYPE_TRANSITION)
        *ppv = static_cast<IAMTimelineTrans*>(this);
    else if (riid == IID_IAMTimelineTransable && (comp || track))
        *ppv = static_cast<IAMTimelineTransable*>(this);
    else if (riid == IID_IAMTimelineEffectable &&
             (comp || track || type == TIMELINE_MAJOR_TYPE_SOURCE))
        *ppv = static_cast<IAMTimelineEffectable*>(this);
    else if (riid == IID_IAMTimelineEffect && type == TIMELINE_MAJOR_TYPE_EFFECT)
        *ppv = static_cast<IAMTimelineEffect*>(this);
    // No branch matched, either because the interface is unknown or because it does not fit this
    // node's type. The output is already null.
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
}
ULONG CTimelineNode::AddRef() { return static_cast<ULONG>(++refs_); }
ULONG CTimelineNode::Release() {
    // The count is kept in a local because the member no longer exists once the object is deleted.
    long left = --refs_;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

// Finds the frame rate that applies to this node by walking up to its group. A positive group rate
// wins, then the timeline's default, then 15 when the node has no timeline.
double CTimelineNode::GroupFps() const {
    const CTimelineNode* n = this;
    while (n && !n->IsGroup()) n = n->parent;
    if (n && n->outputFps > 0) return n->outputFps;
    return timeline ? timeline->fps : 15.0;
}

// Latest stop time of anything placed below this node, found by recursing through the tracks.
// Effects are not considered, and an empty node gives 0. With sources ending at 50 and 80 and a
// transition ending at 90, the result is 90.
REFERENCE_TIME CTimelineNode::ContentStop() const {
    REFERENCE_TIME end = 0;
    for (const CTimelineNode* s : sources) end = std::max(end, s->stop);
    for (const CTimelineNode* t : transitions) end = std::max(end, t->stop);
    for (const CTimelineNode* t : tracks) end = std::max(end, t->ContentStop());
    return end;
}

// Returns the node itself if it is a group, otherwise the nearest group above it, or null for a
// node that is not attached under one. No reference is added.
CTimelineNode* CTimelineNode::Group() {
    CTimelineNode* n = this;
    while (n && !n->IsGroup()) n = n->parent;
    return n;
}

// Removes a child from whichever list holds it and drops that list's reference. Does nothing if
// the node is not a child of this one.
void CTimelineNode::Detach(CTimelineNode* child) {
    for (auto* list : {&tracks, &sources, &transitions, &effects}) {
        auto it = std::find(list->begin(), list->end(), child);
        if (it != list->end()) {
            list->erase(it);
            // The parent pointer is cleared before Release, because Release may delete the child.
            child->parent = nullptr;
            child->Release();
            return;
        }
    }
}

HRESULT CTimelineNode::GetStartStop(REFERENCE_TIME* a, REFERENCE_TIME* b) {
    if (!a || !b) return E_POINTER;
    // Compositions and tracks have no times of their own; they span from 0 to the end of their
    // content.
    if (IsComp() || type == TIMELINE_MAJOR_TYPE_TRACK) {
        *a = 0;
        *b = ContentStop();
    } else {
        *a = start;
        *b = stop;
    }
    return S_OK;
}
HRESULT CTimelineNode::GetStartStop2(REFTIME* a, REFTIME* b) {
    REFERENCE_TIME s = 0, e = 0;
    HRESULT hr = GetStartStop(&s, &e);
    if (FAILED(hr)) return hr;
    *a = static_cast<double>(s) / UNITS;
    *b = static_cast<double>(e) / UNITS;
    return S_OK;
}
// Snaps the caller's times in place to the frame grid of the enclosing group and stores nothing in
// the node. Either pointer may be null.
HRESULT CTimelineNode::FixTimes(REFERENCE_TIME* a, REFERENCE_TIME* b) {
    double fps = GroupFps();
    if (a) *a = SnapToFrame(*a, fps);
    if (b) *b = SnapToFrame(*b, fps);
    return S_OK;
}
HRESULT CTimelineNode::FixTimes2(REFTIME* a, REFTIME* b) {
    // A null argument is replaced by 0 so that FixTimes can run on both locals; only the values
    // the caller supplied are written back.
    REFERENCE_TIME s = a ? static_cast<REFERENCE_TIME>(*a * UNITS) : 0,
                   e = b ? static_cast<REFERENCE_TIME>(*b * UNITS) : 0;
    FixTimes(&s, &e);
    if (a) *a = static_cast<double>(s) / UNITS;
    if (b) *b = static_cast<double>(e) / UNITS;
    return S_OK;
}
HRESULT CTimelineNode::SetStartStop(REFERENCE_TIME a, REFERENCE_TIME b) {
    // An empty range, with start equal to stop, is accepted; a negative start or a reversed range
    // is not.
    if (a < 0 || b < a) return E_INVALIDARG;
    // The span of a composition or track is computed from its content in GetStartStop, so it
    // cannot be set.
    if (IsComp() || type == TIMELINE_MAJOR_TYPE_TRACK) return E_NOTIMPL;
    start = a;
    stop = b;
    return S_OK;
}
// Converts seconds to 100 ns units, adding one half so that the truncating cast rounds to nearest:
// 1.00000006 s becomes 10000000.6 and is stored as 10000001.
HRESULT CTimelineNode::SetStartStop2(REFTIME a, REFTIME b) {
    return SetStartStop(static_cast<REFERENCE_TIME>(a * UNITS + 0.5),
                        static_cast<REFERENCE_TIME>(b * UNITS + 0.5));
}
HRESULT CTimelineNode::GetPropertySetter(IPropertySetter** p) {
    if (!p) return E_POINTER;
    *p = setter;
    if (setter) setter->AddRef();
    return S_OK;
}
HRESULT CTimelineNode::SetPropertySetter(IPropertySetter* p) {
    // The new object is referenced before the old one is released. If both are the same object and
    // this node holds its last reference, the reverse order would destroy it before it is stored.
    if (p) p->AddRef();
    if (setter) setter->Release();
    setter = p;
    return S_OK;
}
HRESULT CTimelineNode::GetSubObject(IUnknown** p) {
    if (!p) return E_POINTER;
    *p = subObject;
    if (subObject) subObject->AddRef();
    return S_OK;
}
HRESULT CTimelineNode::SetSubObject(IUnknown* p) {
    // Same order as in SetPropertySetter, for the same reason. Passing null just drops the current
    // object.
    if (p) p->AddRef();
    if (subObject) subObject->Release();
    subObject = p;
    return S_OK;
}
HRESULT CTimelineNode::SetSubObjectGUID(GUID g) {
    subGuid = g;
    return S_OK;
}
HRESULT CTimelineNode::SetSubObjectGUIDB(BSTR b) {
    // Parsing goes into a local, so a malformed string leaves the stored GUID untouched.
    GUID g;
    if (!b || FAILED(CLSIDFromString(b, &g))) return E_INVALIDARG;
    subGuid = g;
    return S_OK;
}
HRESULT CTimelineNode::GetSubObjectGUID(GUID* p) { return Give(p, subGuid); }
HRESULT CTimelineNode::GetSubObjectGUIDB(BSTR* p) {
    if (!p) return E_POINTER;
    *p = CopyBstr(GuidString(subGuid));
    return *p ? S_OK : E_OUTOFMEMORY;
}
HRESULT CTimelineNode::GetSubObjectLoaded(BOOL* p) { return Give(p, subObject != nullptr); }
HRESULT CTimelineNode::GetTimelineType(TIMELINE_MAJOR_TYPE* p) { return Give(p, type); }
// The type is fixed at construction because QueryInterface and the list checks depend on it.
// Setting the current type again succeeds; any other value is refused.
HRESULT CTimelineNode::SetTimelineType(TIMELINE_MAJOR_TYPE t) {
    return t == type ? S_OK : E_INVALIDARG;
}
HRESULT CTimelineNode::GetUserID(long* p) { return Give(p, userId); }
HRESULT CTimelineNode::SetUserID(long v) {
    userId = v;
    return S_OK;
}
HRESULT CTimelineNode::GetGenID(long* p) { return Give(p, genId); }
HRESULT CTimelineNode::GetUserName(BSTR* p) { return Give(p, CopyBstr(userName)); }
HRESULT CTimelineNode::SetUserName(BSTR b) {
    userName = FromBstr(b);
    return S_OK;
}
HRESULT CTimelineNode::GetMuted(BOOL* p) { return Give(p, muted); }
HRESULT CTimelineNode::SetMuted(BOOL v) {
    muted = v;
    return S_OK;
}
HRESULT CTimelineNode::GetLocked(BOOL* p) { return Give(p, locked); }
HRESULT CTimelineNode::SetLocked(BOOL v) {
    locked = v;
    return S_OK;
}
// Takes the node out of its parent or, for a group, out of the timeline's group list. A node
// attached to neither parent nor timeline gives S_FALSE.
HRESULT CTimelineNode::Remove() {
    if (parent) {
        // Detach drops the parent's reference, which may be the last one. This extra reference
        // keeps the node alive until Detach has returned.
        AddRef();
        parent->Detach(this);
        Release();
        return S_OK;
    }
    if (IsGroup() && timeline)
        return timeline->RemGroupFromList(static_cast<IAMTimelineObj*>(this));
    return S_FALSE;
}
// Releases the children of this node, then removes the node itself from its parent or timeline. It
// returns S_OK even if the node was not attached anywhere.
HRESULT CTimelineNode::RemoveAll() {
    // Remove can give up the last outside reference, so the node holds itself until the final
    // Release below. No member may be touched after that Release.
    AddRef();
    for (auto* list : {&tracks, &sources, &transitions, &effects}) {
        while (!list->empty()) {
            // The child leaves the list before it is released, so the list never contains a
            // pointer to a deleted node.
            CTimelineNode* n = list->back();
            list->pop_back();
            n->parent = nullptr;
            n->Release();
        }
    }
    Remove();
    Release();
    return S_OK;
}
HRESULT CTimelineNode::GetTimelineNoRef(IAMTimeline** p) {
    if (!p) return E_POINTER;
    *p = timeline;
    return timeline ? S_OK : E_NOINTERFACE;
}
HRESULT CTimelineNode::GetGroupIBelongTo(IAMTimelineGroup** p) {
    if (!p) return E_POINTER;
    *p = nullptr;
    CTimelineNode* g = Group();
    if (!g) return E_NOINTERFACE;
    *p = static_cast<IAMTimelineGroup*>(g);
    g->AddRef();
    return S_OK;
}
// Counts the parents above this node. A group without a parent has depth 0, a track directly
// inside it 1, and a source on that track 2.
HRESULT CTimelineNode::GetEmbedDepth(long* p) {
    if (!p) return E_POINTER;
    long d = 0;
    for (CTimelineNode* n = parent; n; n = n->parent) ++d;
    *p = d;
    return S_OK;
}

// ---- Group ----
HRESULT CTimelineNode::SetTimeline(IAMTimeline* t) {
    // The pointer is stored without a reference. The timeline already holds references on its
    // groups, and counting in both directions would keep both alive forever.
    timeline = CTimeline::From(t);
    return timeline ? S_OK : E_INVALIDARG;
}
HRESULT CTimelineNode::GetTimeline(IAMTimeline** p) {
    if (!p) return E_POINTER;
    *p = timeline;
    if (timeline) timeline->AddRef();
    return timeline ? S_OK : E_NOINTERFACE;
}
// A group's priority is its index in the timeline's group list. A group that is not in the list
// reports -1, still with S_OK.
HRESULT CTimelineNode::GetPriority(long* p) {
    if (!p) return E_POINTER;
    *p = -1;
    if (!timeline) return S_OK;
    auto& g = timeline->groups;
    auto it = std::find(g.begin(), g.end(), this);
    if (it != g.end()) *p = static_cast<long>(it - g.begin());
    return S_OK;
}
HRESULT CTimelineNode::GetMediaType(AM_MEDIA_TYPE* p) {
    if (!p) return E_POINTER;
    // CopyMediaType allocates a new format block for the caller, who has to free it with
    // FreeMediaType.
    return CopyMediaType(p, &mediaType);
}
// Checks a group's output format and stores a copy; on failure the previous format stays. Video
// must be 24 or 32 bit RGB. Audio must be 16-bit PCM with 1 to 8 channels and at least 1000 Hz, or
// have no subtype, which selects a default.
HRESULT CTimelineNode::SetMediaType(AM_MEDIA_TYPE* p) {
    if (!p) return E_POINTER;
    if (p->majortype != MEDIATYPE_Video && p->majortype != MEDIATYPE_Audio) return E_INVALIDARG;
    CMediaType mt(*p);
    if (mt.majortype == MEDIATYPE_Video) {
        const BITMAPINFOHEADER* bih = VideoHeader(mt);
        // A negative height is allowed, since in a bitmap header it marks a top-down image; zero
        // is not.
        if (!bih || bih->biWidth <= 0 || bih->biHeight == 0 ||
            (bih->biBitCount != 24 && bih->biBitCount != 32))
            return VFW_E_INVALIDMEDIATYPE;
        if (mt.subtype != MEDIASUBTYPE_RGB24 && mt.subtype != MEDIASUBTYPE_RGB32 &&
            mt.subtype != MEDIASUBTYPE_ARGB32)
            return VFW_E_INVALIDSUBTYPE;
    } else if (mt.subtype == MEDIASUBTYPE_PCM) {
        // The size must be checked before the cast below. Sixteen bytes cover the structure up to
        // and including wBitsPerSample; the trailing cbSize field is optional for PCM and is not
        // read here.
        if (mt.formattype != FORMAT_WaveFormatEx || mt.cbFormat < 16) return VFW_E_INVALIDMEDIATYPE;
        const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
        if (wfx->wBitsPerSample != 16 || wfx->nChannels < 1 || wfx->nChannels > 8 ||
            wfx->nSamplesPerSec < 1000)
            return VFW_E_INVALIDMEDIATYPE;
    } else if (mt.subtype != GUID_NULL) {
        return VFW_E_INVALIDSUBTYPE;
    }
    // Audio without a subtype is filled in as 16-bit stereo at 44100 Hz, so an accepted audio
    // format is a concrete one.
    if (mt.majortype == MEDIATYPE_Audio && mt.subtype == GUID_NULL) MakePcmType(mt, 2, 44100, 16);
    mediaType = mt;
    return S_OK;
}
HRESULT CTimelineNode::SetOutputFPS(double f) {
    if (f <= 0) return E_INVALIDARG;
    outputFps = f;
    return S_OK;
}
// Reports the rate in effect, not just the stored one: a group that never had a rate set returns
// the timeline's default.
HRESULT CTimelineNode::GetOutputFPS(double* p) { return Give(p, GroupFps()); }
HRESULT CTimelineNode::SetGroupName(BSTR b) {
    groupName = FromBstr(b);
    return S_OK;
}
HRESULT CTimelineNode::GetGroupName(BSTR* p) { return Give(p, CopyBstr(groupName)); }
HRESULT CTimelineNode::SetPreviewMode(BOOL v) {
    preview = v;
    return S_OK;
}
HRESULT CTimelineNode::GetPreviewMode(BOOL* p) { return Give(p, preview); }
HRESULT CTimelineNode::SetOutputBuffering(int n) {
    if (n < 2) return E_INVALIDARG;
    buffering = n;
    return S_OK;
}
HRESULT CTimelineNode::GetOutputBuffering(int* p) { return Give(p, buffering); }

// ---- Composition ----
HRESULT CTimelineNode::VTrackInsBefore(IAMTimelineObj* obj, long priority) {
    CTimelineNode* n = From(obj);
    if (!n) return E_POINTER;
    if (n->type != TIMELINE_MAJOR_TYPE_TRACK && n->type != TIMELINE_MAJOR_TYPE_COMPOSITE)
        return E_INVALIDARG;
    // A node has at most one parent, so it must be detached with Remove before it can be inserted
    // elsewhere.
    if (n->parent || n == this) return E_INVALIDARG;
    // An index out of range means append. With three tracks, both -1 and 9 become 3, which is the
    // end of the list.
    if (priority < 0 || priority > static_cast<long>(tracks.size()))
        priority = static_cast<long>(tracks.size());
    n->AddRef();
    n->parent = this;
    n->timeline = timeline;
    tracks.insert(tracks.begin() + priority, n);
    return S_OK;
}
HRESULT CTimelineNode::VTrackSwapPriorities(long a, long b) {
    if (a < 0 || b < 0 || a >= static_cast<long>(tracks.size()) ||
        b >= static_cast<long>(tracks.size()))
        return E_INVALIDARG;
    // The pointers just trade places within the list, so no reference counts change. Equal indexes
    // leave the list as it was.
    std::swap(tracks[a], tracks[b]);
    return S_OK;
}
HRESULT CTimelineNode::VTrackGetCount(long* p) { return Give(p, static_cast<long>(tracks.size())); }
HRESULT CTimelineNode::GetVTrack(IAMTimelineObj** p, long which) {
    if (!p) return E_POINTER;
    *p = nullptr;
    if (which < 0 || which >= static_cast<long>(tracks.size())) return E_INVALIDARG;
    *p = tracks[which];
    tracks[which]->AddRef();
    return S_OK;
}
namespace {
// Walks everything below n, not counting n itself. The first total counts nodes of type t; the
// second also adds each composition passed on the way. For a group holding one composition with
// one track of two sources, asking for sources gives 2 and 3.
void CountType(const CTimelineNode* n, TIMELINE_MAJOR_TYPE t, long& plain, long& withComps) {
    for (const auto* list : {&n->tracks, &n->sources, &n->transitions, &n->effects})
        for (const CTimelineNode* c : *list) {
            // When t is itself the composition type, this branch takes the node, so a composition
            // is counted once in each total and not twice in the second.
            if (c->type == t)
                ++plain, ++withComps;
            else if (c->type == TIMELINE_MAJOR_TYPE_COMPOSITE)
                ++withComps;
            CountType(c, t, plain, withComps);
        }
}
}  // namespace
HRESULT CTimelineNode::GetCountOfType(long* p, long* pc, TIMELINE_MAJOR_TYPE t) {
    if (!p || !pc) return E_POINTER;
    long a = 0, b = 0;
    CountType(this, t, a, b);
    *p = a;
    *pc = b;
    return S_OK;
}

// ---- Track ----
HRESULT CTimelineNode::SrcAdd(IAMTimelineObj* obj) {
    CTimelineNode* n = From(obj);
    if (!n) return E_POINTER;
    if (n->type != TIMELINE_MAJOR_TYPE_SOURCE || n->parent) return E_INVALIDARG;
    // Ranges exclude their stop time, so sources that merely touch are accepted: 0 to 10 and 10 to
    // 20 fit together, while 9 to 20 collides with 0 to 10.
    for (CTimelineNode* s : sources)
        if (n->start < s->stop && s->start < n->stop) return E_INVALIDARG;
    n->AddRef();
    n->parent = this;
    n->timeline = timeline;
    // Insertion by start time lets the forward scans in GetNextSrc and GetSrcAtTime stop at the
    // first match.
    auto at = std::upper_bound(
        sources.begin(), sources.end(), n,
        [](const CTimelineNode* x, const CTimelineNode* y) { return x->start < y->start; });
    sources.insert(at, n);
    return S_OK;
}
// Steps through the sources with the time as a cursor: it finds the first one starting at or after
// the time and moves the time to that source's stop. With sources at 0 to 10 and 10 to 20,
// starting from 0 yields the first, then the second, then S_FALSE. A source that began before the
// cursor is skipped.
HRESULT CTimelineNode::GetNextSrc(IAMTimelineObj** p, REFERENCE_TIME* inout) {
    if (!p || !inout) return E_POINTER;
    *p = nullptr;
    for (CTimelineNode* s : sources)
        if (s->start >= *inout) {
            *p = s;
            s->AddRef();
            *inout = s->stop;
            return S_OK;
        }
    return S_FALSE;
}
HRESULT CTimelineNode::GetSourcesCount(long* p) {
    return Give(p, static_cast<long>(sources.size()));
}
HRESULT CTimelineNode::AreYouBlank(long* p) {
    return Give(p, sources.empty() && transitions.empty() && effects.empty());
}
HRESULT CTimelineNode::GetSrcAtTime(IAMTimelineObj** p, REFERENCE_TIME t, long dir) {
    if (!p) return E_POINTER;
    *p = nullptr;
    for (CTimelineNode* s : sources) {
        // Forwards takes the first source starting at or after t, and exactly-at needs an equal
        // start. Any other direction takes the source that covers t, stop excluded: 10 to 20
        // matches 15 but not 20.
        bool hit =
            dir == DEXTERF_FORWARDS
                ? s->start >= t
                : (dir == DEXTERF_EXACTLY_AT ? s->start == t : (s->start <= t && t < s->stop));
        if (hit) {
            *p = s;
            s->AddRef();
            return S_OK;
        }
    }
    return S_FALSE;
}

// ---- Source ----
HRESULT CTimelineNode::GetMediaTimes(REFERENCE_TIME* a, REFERENCE_TIME* b) {
    if (!a || !b) return E_POINTER;
    *a = mediaStart;
    *b = mediaStop;
    return S_OK;
}
HRESULT CTimelineNode::GetMediaTimes2(REFTIME* a, REFTIME* b) {
    if (!a || !b) return E_POINTER;
    *a = static_cast<double>(mediaStart) / UNITS;
    *b = static_cast<double>(mediaStop) / UNITS;
    return S_OK;
}
HRESULT CTimelineNode::SetMediaTimes(REFERENCE_TIME a, REFERENCE_TIME b) {
    if (a < 0 || b < a) return E_INVALIDARG;
    mediaStart = a;
    mediaStop = b;
    return S_OK;
}
HRESULT CTimelineNode::SetMediaTimes2(REFTIME a, REFTIME b) {
    return SetMediaTimes(static_cast<REFERENCE_TIME>(a * UNITS + 0.5),
                         static_cast<REFERENCE_TIME>(b * UNITS + 0.5));
}
HRESULT CTimelineNode::SetMediaLength(REFERENCE_TIME l) {
    if (l < 0) return E_INVALIDARG;
    mediaLength = l;
    return S_OK;
}
HRESULT CTimelineNode::GetMediaLength(REFERENCE_TIME* p) { return Give(p, mediaLength); }
HRESULT CTimelineNode::GetMediaName(BSTR* p) { return Give(p, CopyBstr(mediaName)); }
HRESULT CTimelineNode::SetMediaName(BSTR b) {
    mediaName = FromBstr(b);
    return S_OK;
}
HRESULT CTimelineNode::GetStreamNumber(long* p) { return Give(p, streamNumber); }
HRESULT CTimelineNode::SetStreamNumber(long v) {
    if (v < 0) return E_INVALIDARG;
    streamNumber = v;
    return S_OK;
}
// The rate is normal when the media range is as long as the timeline range. Media 0 to 2 s placed
// at 5 to 7 s is normal; placed at 5 to 9 s it is not.
HRESULT CTimelineNode::IsNormalRate(BOOL* p) {
    return Give(p, (mediaStop - mediaStart) == (stop - start));
}
HRESULT CTimelineNode::GetDefaultFPS(double* p) { return Give(p, defaultFps); }
HRESULT CTimelineNode::SetDefaultFPS(double f) {
    // Zero is accepted here, unlike in CTimeline::SetDefaultFPS, which requires a positive rate.
    if (f < 0) return E_INVALIDARG;
    defaultFps = f;
    return S_OK;
}
HRESULT CTimelineNode::GetStretchMode(int* p) { return Give(p, stretchMode); }
HRESULT CTimelineNode::SetStretchMode(int m) {
    if (m < RESIZEF_STRETCH || m > RESIZEF_PRESERVEASPECTRATIO_NOLETTERBOX) return E_INVALIDARG;
    stretchMode = m;
    return S_OK;
}

// ---- Transition ----
HRESULT CTimelineNode::GetCutPoint(REFERENCE_TIME* p) {
    // The cut point is relative to the transition's start. While it is negative the midpoint is
    // used, so a transition from 20000000 to 40000000 reports 10000000. The midpoint follows later
    // changes to the times.
    return Give(p, cutPoint >= 0 ? cutPoint : (stop - start) / 2);
}
HRESULT CTimelineNode::SetCutPoint(REFERENCE_TIME t) {
    // Takes any value; a negative one returns the transition to the computed midpoint.
    cutPoint = t;
    return S_OK;
}
HRESULT CTimelineNode::GetSwapInputs(BOOL* p) { return Give(p, swapInputs); }
HRESULT CTimelineNode::SetSwapInputs(BOOL v) {
    swapInputs = v;
    return S_OK;
}
HRESULT CTimelineNode::GetCutsOnly(BOOL* p) { return Give(p, cutsOnly); }
HRESULT CTimelineNode::SetCutsOnly(BOOL v) {
    cutsOnly = v;
    return S_OK;
}

// ---- Transable ----
HRESULT CTimelineNode::TransAdd(IAMTimelineObj* obj) {
    CTimelineNode* n = From(obj);
    if (!n) return E_POINTER;
    if (n->type != TIMELINE_MAJOR_TYPE_TRANSITION || n->parent) return E_INVALIDARG;
    for (CTimelineNode* t : transitions)
        if (n->start < t->stop && t->start < n->stop) return E_INVALIDARG;
    n->AddRef();
    n->parent = this;
    n->timeline = timeline;
    auto at = std::upper_bound(
        transitions.begin(), transitions.end(), n,
        [](const CTimelineNode* x, const CTimelineNode* y) { return x->start < y->start; });
    transitions.insert(at, n);
    return S_OK;
}
HRESULT CTimelineNode::TransGetCount(long* p) {
    return Give(p, static_cast<long>(transitions.size()));
}
// The same cursor scheme as GetNextSrc: the time comes back as the found transition's stop, ready
// for the next call, and is left alone when S_FALSE is returned.
HRESULT CTimelineNode::GetNextTrans(IAMTimelineObj** p, REFERENCE_TIME* inout) {
    if (!p || !inout) return E_POINTER;
    *p = nullptr;
    for (CTimelineNode* t : transitions)
        if (t->start >= *inout) {
            *p = t;
            t->AddRef();
            *inout = t->stop;
            return S_OK;
        }
    return S_FALSE;
}
HRESULT CTimelineNode::GetTransAtTime(IAMTimelineObj** p, REFERENCE_TIME time, long dir) {
    if (!p) return E_POINTER;
    *p = nullptr;
    for (CTimelineNode* t : transitions) {
        bool hit = dir == DEXTERF_FORWARDS
                       ? t->start >= time
                       : (dir == DEXTERF_EXACTLY_AT ? t->start == time
                                                    : (t->start <= time && time < t->stop));
        if (hit) {
            *p = t;
            t->AddRef();
            return S_OK;
        }
    }
    return S_FALSE;
}

// ---- Effectable ----
HRESULT CTimelineNode::EffectInsBefore(IAMTimelineObj* obj, long priority) {
    CTimelineNode* n = From(obj);
    if (!n) return E_POINTER;
    if (n->type != TIMELINE_MAJOR_TYPE_EFFECT || n->parent) return E_INVALIDARG;
    if (priority < 0 || priority > static_cast<long>(effects.size()))
        priority = static_cast<long>(effects.size());
    n->AddRef();
    n->parent = this;
    n->timeline = timeline;
    effects.insert(effects.begin() + priority, n);
    return S_OK;
}
HRESULT CTimelineNode::EffectSwapPriorities(long a, long b) {
    if (a < 0 || b < 0 || a >= static_cast<long>(effects.size()) ||
        b >= static_cast<long>(effects.size()))
        return E_INVALIDARG;
    std::swap(effects[a], effects[b]);
    return S_OK;
}
HRESULT CTimelineNode::EffectGetCount(long* p) {
    return Give(p, static_cast<long>(effects.size()));
}
HRESULT CTimelineNode::GetEffect(IAMTimelineObj** p, long which) {
    if (!p) return E_POINTER;
    *p = nullptr;
    if (which < 0 || which >= static_cast<long>(effects.size())) return E_INVALIDARG;
    *p = effects[which];
    effects[which]->AddRef();
    return S_OK;
}
// Looks the effect up in its parent's list, since its index is not stored and changes with inserts
// and swaps. An unattached effect reports -1 with S_OK.
HRESULT CTimelineNode::EffectGetPriority(long* p) {
    if (!p) return E_POINTER;
    *p = -1;
    if (parent) {
        auto& e = parent->effects;
        auto it = std::find(e.begin(), e.end(), this);
        if (it != e.end()) *p = static_cast<long>(it - e.begin());
    }
    return S_OK;
}

// ---- Timeline -------------------------------------------------------------------------------
CTimeline::CTimeline() = default;
CTimeline::~CTimeline() { ClearAllGroups(); }

// Same contract as CTimelineNode::From: null for a foreign object, and no reference added to the
// result.
CTimeline* CTimeline::From(IUnknown* unknown) {
    if (!unknown) return nullptr;
    void* self = nullptr;
    if (FAILED(unknown->QueryInterface(IID_ITimelineSelf, &self))) return nullptr;
    return static_cast<CTimeline*>(self);
}
HRESULT CTimeline::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_ITimelineSelf) {
        *ppv = this;
        return S_OK;
    }
    if (riid != IID_IUnknown && riid != IID_IAMTimeline) return E_NOINTERFACE;
    *ppv = static_cast<IAMTimeline*>(this);
    AddRef();
    return S_OK;
}
ULONG CTimeline::AddRef() { return static_cast<ULONG>(++refs_); }
ULONG CTimeline::Release() {
    long left = --refs_;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}
HRESULT CTimeline::CreateEmptyNode(IAMTimelineObj** pp, TIMELINE_MAJOR_TYPE t) {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    // Checks the type before allocating, so a rejected request uses up no generation id.
    switch (t) {
        case TIMELINE_MAJOR_TYPE_COMPOSITE:
        case TIMELINE_MAJOR_TYPE_TRACK:
        case TIMELINE_MAJOR_TYPE_SOURCE:
        case TIMELINE_MAJOR_TYPE_TRANSITION:
        case TIMELINE_MAJOR_TYPE_EFFECT:
        case TIMELINE_MAJOR_TYPE_GROUP:
            break;
        default:
            return E_INVALIDARG;
    }
    auto* n = new (std::nothrow) CTimelineNode(this, t);
    if (!n) return E_OUTOFMEMORY;
    n->genId = nextGenId++;
    *pp = static_cast<IAMTimelineObj*>(n);
    return S_OK;
}
HRESULT CTimeline::AddGroup(IAMTimelineObj* obj) {
    CTimelineNode* n = CTimelineNode::From(obj);
    if (!n) return E_POINTER;
    // A group can appear once in the list. Each entry stands for one reference, which
    // RemGroupFromList or ClearAllGroups later gives back.
    if (!n->IsGroup() || std::find(groups.begin(), groups.end(), n) != groups.end())
        return E_INVALIDARG;
    n->AddRef();
    n->timeline = this;
    groups.push_back(n);
    return S_OK;
}
HRESULT CTimeline::RemGroupFromList(IAMTimelineObj* obj) {
    CTimelineNode* n = CTimelineNode::From(obj);
    auto it = std::find(groups.begin(), groups.end(), n);
    if (!n || it == groups.end()) return E_INVALIDARG;
    groups.erase(it);
    // This may delete the group, so n must not be used afterwards.
    n->Release();
    return S_OK;
}
HRESULT CTimeline::GetGroup(IAMTimelineObj** pp, long which) {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    if (which < 0 || which >= static_cast<long>(groups.size())) return E_INVALIDARG;
    *pp = groups[which];
    groups[which]->AddRef();
    return S_OK;
}
HRESULT CTimeline::GetGroupCount(long* p) { return Give(p, static_cast<long>(groups.size())); }
HRESULT CTimeline::ClearAllGroups() {
    std::vector<CTimelineNode*> old;
    // The list is emptied first because RemoveAll calls back into RemGroupFromList. That call then
    // finds nothing and drops no reference, leaving the one the list held for the Release below.
    // It also keeps the loop from walking a vector that is being changed.
    old.swap(groups);
    for (CTimelineNode* g : old) {
        g->RemoveAll();
        g->Release();
    }
    return S_OK;
}
HRESULT CTimeline::EnableTransitions(BOOL v) {
    transitionsOn = v;
    return S_OK;
}
HRESULT CTimeline::TransitionsEnabled(BOOL* p) { return Give(p, transitionsOn); }
HRESULT CTimeline::EnableEffects(BOOL v) {
    effectsOn = v;
    return S_OK;
}
HRESULT CTimeline::EffectsEnabled(BOOL* p) { return Give(p, effectsOn); }
// The timeline lasts as long as its longest group, and 0 without groups. It is computed on each
// call from the content, so there is no cached value to update.
HRESULT CTimeline::GetDuration(REFERENCE_TIME* p) {
    if (!p) return E_POINTER;
    REFERENCE_TIME d = 0;
    for (CTimelineNode* g : groups) d = std::max(d, g->ContentStop());
    *p = d;
    return S_OK;
}
HRESULT CTimeline::GetDuration2(double* p) {
    if (!p) return E_POINTER;
    REFERENCE_TIME d = 0;
    GetDuration(&d);
    *p = static_cast<double>(d) / UNITS;
    return S_OK;
}
HRESULT CTimeline::SetDefaultFPS(double f) {
    if (f <= 0) return E_INVALIDARG;
    fps = f;
    return S_OK;
}
HRESULT CTimeline::GetDefaultFPS(double* p) { return Give(p, fps); }
HRESULT CTimeline::GetCountOfType(long group, long* p, long* pc, TIMELINE_MAJOR_TYPE t) {
    if (!p || !pc) return E_POINTER;
    if (group < 0 || group >= static_cast<long>(groups.size())) return E_INVALIDARG;
    return groups[group]->GetCountOfType(p, pc, t);
}
namespace {
// Checks the sources below n recursively and stops at the first missing file. A source without a
// name counts as present.
bool AllNamesExist(const CTimelineNode* n) {
    for (const auto* list : {&n->tracks, &n->sources})
        for (const CTimelineNode* c : *list) {
            if (c->type == TIMELINE_MAJOR_TYPE_SOURCE && !c->mediaName.empty()) {
                std::error_code ec;
                // The error_code overload reports failures without throwing. A path that cannot be
                // examined gives false and so counts as missing.
                if (!std::filesystem::exists(plat::ToNativePath(std::wstring_view(c->mediaName)),
                                             ec))
                    return false;
            }
            if (!AllNamesExist(c)) return false;
        }
    return true;
}
}  // namespace
HRESULT CTimeline::ValidateSourceNames(long flags, IUnknown*, LONG_PTR) {
    // Files are looked up only when the check flag is set; otherwise the call succeeds at once. A
    // missing file is reported as S_FALSE, which SUCCEEDED treats as success, so callers must
    // compare the value.
    if (!(flags & SFN_VALIDATEF_CHECK)) return S_OK;
    for (CTimelineNode* g : groups)
        if (!AllNamesExist(g)) return S_FALSE;
    return S_OK;
}
HRESULT CTimeline::SetDefaultTransition(GUID* g) {
    if (!g) return E_POINTER;
    defaultTransition = *g;
    return S_OK;
}
HRESULT CTimeline::GetDefaultTransition(GUID* g) { return Give(g, defaultTransition); }
HRESULT CTimeline::SetDefaultEffect(GUID* g) {
    if (!g) return E_POINTER;
    defaultEffect = *g;
    return S_OK;
}
HRESULT CTimeline::GetDefaultEffect(GUID* g) { return Give(g, defaultEffect); }

HRESULT CreateTimeline(REFIID riid, void** ppv) {
    auto* t = new (std::nothrow) CTimeline();
    if (!t) return E_OUTOFMEMORY;
    HRESULT hr = t->QueryInterface(riid, ppv);
    // Gives up the creation reference. If QueryInterface succeeded, the caller's reference keeps
    // the timeline alive; if it failed, this deletes the object.
    t->Release();
    return hr;
}

}  // namespace plat::media

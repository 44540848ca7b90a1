// Inside the media library: the nodes of editing timelines, the property setter's values
// and what the render engine reads from them.
#pragma once

#include <string>
#include <vector>

#include "platform/base/crtstring.h"
#include "platform/media/media_internal.h"

namespace plat::media {

class CTimeline;

// One property of a property setter: its name and values, as given to AddProp.
struct PropertyCurve {
    std::wstring name;
    DISPID dispID = 0;
    struct Key {
        VARIANT v;
        REFERENCE_TIME rt;
        DWORD interp;
    };
    std::vector<Key> keys;
};

// The value of a curve at time t (from the owner's start): the last key at or before t,
// or a straight line towards the next key when that key interpolates. Numbers only;
// false when the curve has no numeric value.
bool CurveNumberAt(const PropertyCurve& curve, REFERENCE_TIME t, double* value);

// The properties of a setter made by this library (empty for any other setter).
std::vector<PropertyCurve> CurvesOf(IPropertySetter* setter);
// Applies one property put by name through the target's IDispatch.
HRESULT PutProperty(IUnknown* target, const std::wstring& name, const VARIANT& value);

// Every kind of timeline object is this one class; which interfaces it answers depends on
// its major type.
class CTimelineNode : public IAMTimelineObj,
                      public IAMTimelineGroup,
                      public IAMTimelineComp,
                      public IAMTimelineTrack,
                      public IAMTimelineSrc,
                      public IAMTimelineTrans,
                      public IAMTimelineTransable,
                      public IAMTimelineEffectable,
                      public IAMTimelineEffect {
public:
    CTimelineNode(CTimeline* timeline, TIMELINE_MAJOR_TYPE type);
    virtual ~CTimelineNode();

    // The node behind an interface of this library's timelines, or null.
    static CTimelineNode* From(IUnknown* unknown);

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // ---- IAMTimelineObj ----
    HRESULT GetStartStop(REFERENCE_TIME* pStart, REFERENCE_TIME* pStop) override;
    HRESULT GetStartStop2(REFTIME* pStart, REFTIME* pStop) override;
    HRESULT FixTimes(REFERENCE_TIME* pStart, REFERENCE_TIME* pStop) override;
    HRESULT FixTimes2(REFTIME* pStart, REFTIME* pStop) override;
    HRESULT SetStartStop(REFERENCE_TIME Start, REFERENCE_TIME Stop) override;
    HRESULT SetStartStop2(REFTIME Start, REFTIME Stop) override;
    HRESULT GetPropertySetter(IPropertySetter** pVal) override;
    HRESULT SetPropertySetter(IPropertySetter* newVal) override;
    HRESULT GetSubObject(IUnknown** pVal) override;
    HRESULT SetSubObject(IUnknown* newVal) override;
    HRESULT SetSubObjectGUID(GUID newVal) override;
    HRESULT SetSubObjectGUIDB(BSTR newVal) override;
    HRESULT GetSubObjectGUID(GUID* pVal) override;
    HRESULT GetSubObjectGUIDB(BSTR* pVal) override;
    HRESULT GetSubObjectLoaded(BOOL* pVal) override;
    HRESULT GetTimelineType(TIMELINE_MAJOR_TYPE* pVal) override;
    HRESULT SetTimelineType(TIMELINE_MAJOR_TYPE newVal) override;
    HRESULT GetUserID(long* pVal) override;
    HRESULT SetUserID(long newVal) override;
    HRESULT GetGenID(long* pVal) override;
    HRESULT GetUserName(BSTR* pVal) override;
    HRESULT SetUserName(BSTR newVal) override;
    HRESULT GetMuted(BOOL* pVal) override;
    HRESULT SetMuted(BOOL newVal) override;
    HRESULT GetLocked(BOOL* pVal) override;
    HRESULT SetLocked(BOOL newVal) override;
    HRESULT Remove() override;
    HRESULT RemoveAll() override;
    HRESULT GetTimelineNoRef(IAMTimeline** ppResult) override;
    HRESULT GetGroupIBelongTo(IAMTimelineGroup** ppGroup) override;
    HRESULT GetEmbedDepth(long* pVal) override;

    // ---- IAMTimelineGroup ----
    HRESULT SetTimeline(IAMTimeline* pTimeline) override;
    HRESULT GetTimeline(IAMTimeline** ppTimeline) override;
    HRESULT GetPriority(long* pPriority) override;
    HRESULT GetMediaType(AM_MEDIA_TYPE* pmt) override;
    HRESULT SetMediaType(AM_MEDIA_TYPE* pmt) override;
    HRESULT SetOutputFPS(double FPS) override;
    HRESULT GetOutputFPS(double* pFPS) override;
    HRESULT SetGroupName(BSTR pGroupName) override;
    HRESULT GetGroupName(BSTR* pGroupName) override;
    HRESULT SetPreviewMode(BOOL fPreview) override;
    HRESULT GetPreviewMode(BOOL* pfPreview) override;
    HRESULT SetOutputBuffering(int nBuffer) override;
    HRESULT GetOutputBuffering(int* pnBuffer) override;

    // ---- IAMTimelineComp ----
    HRESULT VTrackInsBefore(IAMTimelineObj* pVirtualTrack, long Priority) override;
    HRESULT VTrackSwapPriorities(long VirtualTrackA, long VirtualTrackB) override;
    HRESULT VTrackGetCount(long* pVal) override;
    HRESULT GetVTrack(IAMTimelineObj** ppVirtualTrack, long Which) override;
    HRESULT GetCountOfType(long* pVal, long* pValWithComps, TIMELINE_MAJOR_TYPE MajorType) override;

    // ---- IAMTimelineTrack ----
    HRESULT SrcAdd(IAMTimelineObj* pSource) override;
    HRESULT GetNextSrc(IAMTimelineObj** ppSrc, REFERENCE_TIME* pInOut) override;
    HRESULT GetSourcesCount(long* pVal) override;
    HRESULT AreYouBlank(long* pVal) override;
    HRESULT GetSrcAtTime(IAMTimelineObj** ppSrc, REFERENCE_TIME Time,
                         long SearchDirection) override;

    // ---- IAMTimelineSrc ----
    HRESULT GetMediaTimes(REFERENCE_TIME* pStart, REFERENCE_TIME* pStop) override;
    HRESULT GetMediaTimes2(REFTIME* pStart, REFTIME* pStop) override;
    HRESULT SetMediaTimes(REFERENCE_TIME Start, REFERENCE_TIME Stop) override;
    HRESULT SetMediaTimes2(REFTIME Start, REFTIME Stop) override;
    HRESULT SetMediaLength(REFERENCE_TIME Length) override;
    HRESULT GetMediaLength(REFERENCE_TIME* pLength) override;
    HRESULT GetMediaName(BSTR* pVal) override;
    HRESULT SetMediaName(BSTR newVal) override;
    HRESULT GetStreamNumber(long* pVal) override;
    HRESULT SetStreamNumber(long Val) override;
    HRESULT IsNormalRate(BOOL* pVal) override;
    HRESULT GetDefaultFPS(double* pFPS) override;
    HRESULT SetDefaultFPS(double FPS) override;
    HRESULT GetStretchMode(int* pnStretchMode) override;
    HRESULT SetStretchMode(int nStretchMode) override;

    // ---- IAMTimelineTrans ----
    HRESULT GetCutPoint(REFERENCE_TIME* pTLTime) override;
    HRESULT SetCutPoint(REFERENCE_TIME TLTime) override;
    HRESULT GetSwapInputs(BOOL* pVal) override;
    HRESULT SetSwapInputs(BOOL pVal) override;
    HRESULT GetCutsOnly(BOOL* pVal) override;
    HRESULT SetCutsOnly(BOOL pVal) override;

    // ---- IAMTimelineTransable ----
    HRESULT TransAdd(IAMTimelineObj* pTrans) override;
    HRESULT TransGetCount(long* pCount) override;
    HRESULT GetNextTrans(IAMTimelineObj** ppTrans, REFERENCE_TIME* pInOut) override;
    HRESULT GetTransAtTime(IAMTimelineObj** ppObj, REFERENCE_TIME Time,
                           long SearchDirection) override;

    // ---- IAMTimelineEffectable ----
    HRESULT EffectInsBefore(IAMTimelineObj* pFX, long priority) override;
    HRESULT EffectSwapPriorities(long PriorityA, long PriorityB) override;
    HRESULT EffectGetCount(long* pCount) override;
    HRESULT GetEffect(IAMTimelineObj** ppFx, long Which) override;

    // ---- IAMTimelineEffect ----
    HRESULT EffectGetPriority(long* pVal) override;

    // What the render engine reads (under the timeline's lock).
    TIMELINE_MAJOR_TYPE type;
    CTimeline* timeline;              // not counted
    CTimelineNode* parent = nullptr;  // not counted
    REFERENCE_TIME start = 0, stop = 0;
    REFERENCE_TIME mediaStart = 0, mediaStop = 0, mediaLength = 0;
    std::wstring mediaName;
    long streamNumber = 0;
    double defaultFps = 0;
    int stretchMode = RESIZEF_STRETCH;
    BOOL muted = FALSE, locked = FALSE;
    long userId = 0, genId = 0;
    std::wstring userName;
    GUID subGuid = GUID_NULL;
    IUnknown* subObject = nullptr;
    IPropertySetter* setter = nullptr;
    // Group.
    CMediaType mediaType;
    double outputFps = 0;
    BOOL preview = TRUE;
    int buffering = 30;
    std::wstring groupName;
    // Transition.
    BOOL swapInputs = FALSE, cutsOnly = FALSE;
    REFERENCE_TIME cutPoint = -1;
    // Children, each counted: tracks of a composition or group, sources of a track,
    // transitions and effects of whatever holds them.
    std::vector<CTimelineNode*> tracks, sources, transitions, effects;

    bool IsGroup() const { return type == TIMELINE_MAJOR_TYPE_GROUP; }
    bool IsComp() const {
        return type == TIMELINE_MAJOR_TYPE_COMPOSITE || type == TIMELINE_MAJOR_TYPE_GROUP;
    }
    // The group's output rate (or the timeline's default).
    double GroupFps() const;
    // The latest stop among the node's sources and transitions (and those of its tracks).
    REFERENCE_TIME ContentStop() const;
    CTimelineNode* Group();

private:
    void Detach(CTimelineNode* child);
    std::atomic<long> refs_{1};
};

class CTimeline : public IAMTimeline {
public:
    CTimeline();
    virtual ~CTimeline();
    static CTimeline* From(IUnknown* unknown);

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT CreateEmptyNode(IAMTimelineObj** ppObj, TIMELINE_MAJOR_TYPE Type) override;
    HRESULT AddGroup(IAMTimelineObj* pGroup) override;
    HRESULT RemGroupFromList(IAMTimelineObj* pGroup) override;
    HRESULT GetGroup(IAMTimelineObj** ppGroup, long WhichGroup) override;
    HRESULT GetGroupCount(long* pCount) override;
    HRESULT ClearAllGroups() override;
    HRESULT EnableTransitions(BOOL fEnabled) override;
    HRESULT TransitionsEnabled(BOOL* pfEnabled) override;
    HRESULT EnableEffects(BOOL fEnabled) override;
    HRESULT EffectsEnabled(BOOL* pfEnabled) override;
    HRESULT GetDuration(REFERENCE_TIME* pDuration) override;
    HRESULT GetDuration2(double* pDuration) override;
    HRESULT SetDefaultFPS(double FPS) override;
    HRESULT GetDefaultFPS(double* pFPS) override;
    HRESULT GetCountOfType(long Group, long* pVal, long* pValWithComps,
                           TIMELINE_MAJOR_TYPE MajorType) override;
    HRESULT ValidateSourceNames(long ValidateFlags, IUnknown* pOverride,
                                LONG_PTR NotifyEventHandle) override;
    HRESULT SetDefaultTransition(GUID* pGuid) override;
    HRESULT GetDefaultTransition(GUID* pGuid) override;
    HRESULT SetDefaultEffect(GUID* pGuid) override;
    HRESULT GetDefaultEffect(GUID* pGuid) override;

    std::vector<CTimelineNode*> groups;  // counted
    double fps = 15.0;
    BOOL effectsOn = TRUE, transitionsOn = TRUE;
    GUID defaultTransition = CLSID_DxtFade, defaultEffect = GUID_NULL;
    long nextGenId = 1;
    CCritSec lock;

private:
    std::atomic<long> refs_{1};
};

HRESULT CreateTimeline(REFIID riid, void** ppv);
HRESULT CreatePropertySetter(REFIID riid, void** ppv);
HRESULT CreateRenderEngine(REFIID riid, void** ppv);
HRESULT CreateXml2Dex(REFIID riid, void** ppv);
// Registers the timeline classes, the built-in effects and transitions with COM and
// lists them in the video effect categories.
void RegisterTimelineClasses();

// Frame times: a time rounded to the nearest frame boundary at fps (never below the exact
// boundary, so that time × fps gives the whole frame count back).
REFERENCE_TIME SnapToFrame(REFERENCE_TIME t, double fps);

}  // namespace plat::media

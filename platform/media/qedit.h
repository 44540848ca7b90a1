// The Sample Grabber, the Null Renderer and the media detector.
#pragma once

#include "platform/media/strmif.h"

DEFINE_GUID(IID_ISampleGrabberCB, 0x0579154A, 0x2B53, 0x4994, 0xB0, 0xD0, 0xE7, 0x73, 0x14, 0x8E, 0xFF, 0x85);
DEFINE_GUID(IID_ISampleGrabber, 0x6B652FFF, 0x11FE, 0x4FCE, 0x92, 0xAD, 0x02, 0x66, 0xB5, 0xD7, 0xC7, 0x8F);
DEFINE_GUID(CLSID_SampleGrabber, 0xC1F400A0, 0x3F08, 0x11D3, 0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37);
DEFINE_GUID(CLSID_NullRenderer, 0xC1F400A4, 0x3F08, 0x11D3, 0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37);
DEFINE_GUID(IID_IMediaDet, 0x65BD0710, 0x24D2, 0x4FF7, 0x93, 0x24, 0xED, 0x2E, 0x5D, 0x3A, 0xBA, 0xFA);
DEFINE_GUID(CLSID_MediaDet, 0x65BD0711, 0x24D2, 0x4FF7, 0x93, 0x24, 0xED, 0x2E, 0x5D, 0x3A, 0xBA, 0xFA);

struct ISampleGrabberCB : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT SampleCB(double SampleTime, IMediaSample* pSample) = 0;
    virtual HRESULT BufferCB(double SampleTime, BYTE* pBuffer, long BufferLen) = 0;
};
PLAT_INTERFACE_IID(ISampleGrabberCB, IID_ISampleGrabberCB)

struct ISampleGrabber : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT SetOneShot(BOOL OneShot) = 0;
    virtual HRESULT SetMediaType(const AM_MEDIA_TYPE* pType) = 0;
    virtual HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* pType) = 0;
    virtual HRESULT SetBufferSamples(BOOL BufferThem) = 0;
    // With pBuffer null gives the size needed; otherwise copies the last buffered sample.
    virtual HRESULT GetCurrentBuffer(long* pBufferSize, long* pBuffer) = 0;
    virtual HRESULT GetCurrentSample(IMediaSample** ppSample) = 0;
    // WhichMethodToCallback: 0 SampleCB, 1 BufferCB. Called on the streaming thread.
    virtual HRESULT SetCallback(ISampleGrabberCB* pCallback, long WhichMethodToCallback) = 0;
};
PLAT_INTERFACE_IID(ISampleGrabber, IID_ISampleGrabber)

struct IMediaDet : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT get_Filter(IUnknown** pVal) = 0;
    virtual HRESULT put_Filter(IUnknown* newVal) = 0;
    virtual HRESULT get_OutputStreams(long* pVal) = 0;
    virtual HRESULT get_CurrentStream(long* pVal) = 0;
    virtual HRESULT put_CurrentStream(long newVal) = 0;
    virtual HRESULT get_StreamType(GUID* pVal) = 0;
    virtual HRESULT get_StreamTypeB(BSTR* pVal) = 0;
    virtual HRESULT get_StreamLength(double* pVal) = 0;
    virtual HRESULT get_Filename(BSTR* pVal) = 0;
    virtual HRESULT put_Filename(BSTR newVal) = 0;
    // A BITMAPINFOHEADER and bottom-up 24-bit rows of Width x Height; with pBuffer null
    // gives the size needed.
    virtual HRESULT GetBitmapBits(double StreamTime, long* pBufferSize, char* pBuffer, long Width,
                                  long Height) = 0;
    virtual HRESULT WriteBitmapBits(double StreamTime, long Width, long Height, BSTR Filename) = 0;
    virtual HRESULT get_StreamMediaType(AM_MEDIA_TYPE* pVal) = 0;
    virtual HRESULT GetSampleGrabber(ISampleGrabber** ppVal) = 0;
    virtual HRESULT get_FrameRate(double* pVal) = 0;
    virtual HRESULT EnterBitmapGrabMode(double SeekTime) = 0;
};
PLAT_INTERFACE_IID(IMediaDet, IID_IMediaDet)

// ---- Editing timelines ------------------------------------------------------------------------
// A timeline holds groups (one output stream each: video or audio); a group is a composition
// of tracks (and nested compositions); tracks hold sources, transitions and effects. The
// render engine turns the groups into output pins of a filter graph.

enum TIMELINE_MAJOR_TYPE {
    TIMELINE_MAJOR_TYPE_COMPOSITE = 1,
    TIMELINE_MAJOR_TYPE_TRACK = 2,
    TIMELINE_MAJOR_TYPE_SOURCE = 4,
    TIMELINE_MAJOR_TYPE_TRANSITION = 8,
    TIMELINE_MAJOR_TYPE_EFFECT = 16,
    TIMELINE_MAJOR_TYPE_GROUP = 128
};

// How a source picture is placed into the group's frame.
#define RESIZEF_STRETCH 0                         // scaled to fill the frame
#define RESIZEF_CROP 1                            // unscaled, centred, cut at the frame's edges
#define RESIZEF_PRESERVEASPECTRATIO 2             // scaled to fit inside, black bars
#define RESIZEF_PRESERVEASPECTRATIO_NOLETTERBOX 3 // scaled to cover the frame, centred, cut

// IAMTimeline::ValidateSourceNames flags.
#define SFN_VALIDATEF_CHECK 0x1
#define SFN_VALIDATEF_POPUP 0x2
#define SFN_VALIDATEF_TELLME 0x4
#define SFN_VALIDATEF_REPLACE 0x8

// IAMTimelineTrack::GetSrcAtTime search directions.
#define DEXTERF_EXACTLY_AT 0
#define DEXTERF_BOUNDING (-1)
#define DEXTERF_FORWARDS 1

// ConnectFrontEnd: the output pins were rebuilt, connections made to them are gone.
#define S_WARN_OUTPUTRESET ((HRESULT)40404L)
#define E_NOTINTREE ((HRESULT)0x80040400L)
#define E_RENDER_ENGINE_IS_BROKEN ((HRESULT)0x80040401L)
#define E_MUST_INIT_RENDERER ((HRESULT)0x80040402L)
#define E_NOTDETERMINED ((HRESULT)0x80040403L)
#define E_NO_TIMELINE ((HRESULT)0x80040404L)

// Interpolation of a property value from the previous one.
#define DEXTERF_JUMP 0
#define DEXTERF_INTERPOLATE 1

struct DEXTER_PARAM {
    BSTR Name;
    DISPID dispID;
    LONG nValues;
};
struct DEXTER_VALUE {
    VARIANT v;
    REFERENCE_TIME rt;  // from the start of the object the setter belongs to
    DWORD dwInterp;
};

DEFINE_GUID(CLSID_AMTimeline, 0x78530B75, 0x61F9, 0x11D2, 0x8C, 0xAD, 0x00, 0xA0, 0x24, 0x58, 0x09, 0x02);
DEFINE_GUID(CLSID_RenderEngine, 0x64D8A8E0, 0x80A2, 0x11D2, 0x8C, 0xF3, 0x00, 0xA0, 0xC9, 0x44, 0x1E, 0x20);
DEFINE_GUID(CLSID_PropertySetter, 0xADF95821, 0xDED7, 0x11D2, 0xAC, 0xBE, 0x00, 0x80, 0xC7, 0x5E, 0x24, 0x6E);
DEFINE_GUID(CLSID_Xml2Dex, 0x18C628EE, 0x962A, 0x11D2, 0x8D, 0x08, 0x00, 0xA0, 0xC9, 0x44, 0x1E, 0x20);
// Sub-objects the render engine knows.
DEFINE_GUID(CLSID_GenBlkVid, 0x0CFDD070, 0x581A, 0x11D2, 0x9E, 0xE6, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37);
DEFINE_GUID(CLSID_Silence, 0xE4BBD160, 0x4269, 0x11CE, 0x83, 0x8D, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A);
DEFINE_GUID(CLSID_AudMixer, 0x036A9790, 0xC153, 0x11D2, 0x9E, 0xF7, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37);
DEFINE_GUID(CLSID_DxtCompositor, 0xBB44391D, 0x6ABD, 0x422F, 0x9E, 0x2E, 0x38, 0x5C, 0x9D, 0xFF, 0x51, 0xFC);
DEFINE_GUID(CLSID_DxtAlphaSetter, 0x506D89AE, 0x909A, 0x44F7, 0x94, 0x44, 0xAB, 0xD5, 0x75, 0x89, 0x6E, 0x35);
DEFINE_GUID(CLSID_DxtKey, 0xC5B19592, 0x145E, 0x11D3, 0x9F, 0x04, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37);
// Transitions: crossfade, and the wipes and slides of the authoring program's fade types.
DEFINE_GUID(CLSID_DxtFade, 0x16B280C5, 0xEE70, 0x11D1, 0x90, 0x66, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0x9D);
DEFINE_GUID(CLSID_DxtWipeRight, 0x4CCEA634, 0xFBE0, 0x11D1, 0x90, 0x6A, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0x9D);
DEFINE_GUID(CLSID_DxtWipeDown, 0xD1C5A1E7, 0xCC47, 0x4E32, 0xBD, 0xD2, 0x4B, 0x3C, 0x5F, 0xC5, 0x0A, 0xF5);
DEFINE_GUID(CLSID_DxtSlideLeft, 0xF088DE73, 0xBDD0, 0x4E3C, 0x81, 0xF8, 0x6D, 0x32, 0xF4, 0xFE, 0x9D, 0x28);
DEFINE_GUID(CLSID_DxtIris, 0x2E7700B7, 0x27C4, 0x437F, 0x9F, 0xBF, 0x1E, 0x8B, 0xE2, 0x81, 0x75, 0x66);
DEFINE_GUID(CLSID_DxtBarnDoor, 0xF7F4A1B6, 0x8E87, 0x452F, 0xA2, 0xD7, 0x30, 0x77, 0xF5, 0x08, 0xDB, 0xC0);
// Categories of installed one-input effects and two-input transitions.
DEFINE_GUID(CLSID_VideoEffects1Category, 0xCC7BFB42, 0xF175, 0x11D1, 0xA3, 0x92, 0x00, 0xE0, 0x29, 0x1F, 0x39, 0x59);
DEFINE_GUID(CLSID_VideoEffects2Category, 0xCC7BFB43, 0xF175, 0x11D1, 0xA3, 0x92, 0x00, 0xE0, 0x29, 0x1F, 0x39, 0x59);

DEFINE_GUID(IID_IAMTimeline, 0x78530B74, 0x61F9, 0x11D2, 0x8C, 0xAD, 0x00, 0xA0, 0x24, 0x58, 0x09, 0x02);
DEFINE_GUID(IID_IAMTimelineObj, 0x78530B77, 0x61F9, 0x11D2, 0x8C, 0xAD, 0x00, 0xA0, 0x24, 0x58, 0x09, 0x02);
DEFINE_GUID(IID_IAMTimelineSrc, 0x78530B79, 0x61F9, 0x11D2, 0x8C, 0xAD, 0x00, 0xA0, 0x24, 0x58, 0x09, 0x02);
DEFINE_GUID(IID_IAMTimelineGroup, 0x9EED4F00, 0xB8A6, 0x11D2, 0x80, 0x23, 0x00, 0xC0, 0xDF, 0x10, 0xD4, 0x34);
DEFINE_GUID(IID_IAMTimelineComp, 0xEAE58536, 0x622E, 0x11D2, 0x8C, 0xAD, 0x00, 0xA0, 0x24, 0x58, 0x09, 0x02);
DEFINE_GUID(IID_IAMTimelineEffectable, 0xEAE58537, 0x622E, 0x11D2, 0x8C, 0xAD, 0x00, 0xA0, 0x24, 0x58, 0x09, 0x02);
DEFINE_GUID(IID_IAMTimelineTrack, 0xEAE58538, 0x622E, 0x11D2, 0x8C, 0xAD, 0x00, 0xA0, 0x24, 0x58, 0x09, 0x02);
DEFINE_GUID(IID_IAMTimelineEffect, 0xBCE0C264, 0x622D, 0x11D2, 0x8C, 0xAD, 0x00, 0xA0, 0x24, 0x58, 0x09, 0x02);
DEFINE_GUID(IID_IAMTimelineTrans, 0xBCE0C265, 0x622D, 0x11D2, 0x8C, 0xAD, 0x00, 0xA0, 0x24, 0x58, 0x09, 0x02);
DEFINE_GUID(IID_IAMTimelineTransable, 0x378FA386, 0x622E, 0x11D2, 0x8C, 0xAD, 0x00, 0xA0, 0x24, 0x58, 0x09, 0x02);
DEFINE_GUID(IID_IPropertySetter, 0xAE9472BD, 0xB0C3, 0x11D2, 0x8D, 0x24, 0x00, 0xA0, 0xC9, 0x44, 0x1E, 0x20);
DEFINE_GUID(IID_IRenderEngine, 0x6BEE3A81, 0x66C9, 0x11D2, 0x91, 0x8F, 0x00, 0xC0, 0xDF, 0x10, 0xD4, 0x34);
DEFINE_GUID(IID_IXml2Dex, 0x18C628ED, 0x962A, 0x11D2, 0x8D, 0x08, 0x00, 0xA0, 0xC9, 0x44, 0x1E, 0x20);
DEFINE_GUID(IID_IMediaLocator, 0x288581E0, 0x66CE, 0x11D2, 0x91, 0x8F, 0x00, 0xC0, 0xDF, 0x10, 0xD4, 0x34);

struct IAMTimeline;
struct IAMTimelineObj;
struct IAMTimelineGroup;

// Values of an object's properties over time, applied through IDispatch property puts
// (or read by the render engine for its own sub-objects).
struct IPropertySetter : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT CloneProps(IPropertySetter** ppSetter, REFERENCE_TIME rtStart, REFERENCE_TIME rtStop) = 0;
    // Adds one property with Param.nValues values; a property of the same name is replaced.
    virtual HRESULT AddProp(DEXTER_PARAM Param, DEXTER_VALUE* paValue) = 0;
    // Copies out every property; FreeProps releases the copies.
    virtual HRESULT GetProps(LONG* pcParams, DEXTER_PARAM** paParam, DEXTER_VALUE** paValue) = 0;
    virtual HRESULT FreeProps(LONG cParams, DEXTER_PARAM* paParam, DEXTER_VALUE* paValue) = 0;
    virtual HRESULT ClearProps() = 0;
    // Sets every property's value at rtNow (from the object's start) on the target's
    // IDispatch (property put by name).
    virtual HRESULT SetProps(IUnknown* pTarget, REFERENCE_TIME rtNow) = 0;
    // The properties as text, one line per value.
    virtual HRESULT PrintXMLW(WCHAR* pszXML, int cchXML, int* pcchPrinted, int indent) = 0;
};
PLAT_INTERFACE_IID(IPropertySetter, IID_IPropertySetter)

struct IAMTimelineObj : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT GetStartStop(REFERENCE_TIME* pStart, REFERENCE_TIME* pStop) = 0;
    virtual HRESULT GetStartStop2(REFTIME* pStart, REFTIME* pStop) = 0;
    // Rounds both times to the nearest frame boundary of the group's output rate.
    virtual HRESULT FixTimes(REFERENCE_TIME* pStart, REFERENCE_TIME* pStop) = 0;
    virtual HRESULT FixTimes2(REFTIME* pStart, REFTIME* pStop) = 0;
    virtual HRESULT SetStartStop(REFERENCE_TIME Start, REFERENCE_TIME Stop) = 0;
    virtual HRESULT SetStartStop2(REFTIME Start, REFTIME Stop) = 0;
    virtual HRESULT GetPropertySetter(IPropertySetter** pVal) = 0;
    virtual HRESULT SetPropertySetter(IPropertySetter* newVal) = 0;
    virtual HRESULT GetSubObject(IUnknown** pVal) = 0;
    virtual HRESULT SetSubObject(IUnknown* newVal) = 0;
    virtual HRESULT SetSubObjectGUID(GUID newVal) = 0;
    virtual HRESULT SetSubObjectGUIDB(BSTR newVal) = 0;
    virtual HRESULT GetSubObjectGUID(GUID* pVal) = 0;
    virtual HRESULT GetSubObjectGUIDB(BSTR* pVal) = 0;
    virtual HRESULT GetSubObjectLoaded(BOOL* pVal) = 0;
    virtual HRESULT GetTimelineType(TIMELINE_MAJOR_TYPE* pVal) = 0;
    virtual HRESULT SetTimelineType(TIMELINE_MAJOR_TYPE newVal) = 0;
    virtual HRESULT GetUserID(long* pVal) = 0;
    virtual HRESULT SetUserID(long newVal) = 0;
    virtual HRESULT GetGenID(long* pVal) = 0;
    virtual HRESULT GetUserName(BSTR* pVal) = 0;
    virtual HRESULT SetUserName(BSTR newVal) = 0;
    virtual HRESULT GetMuted(BOOL* pVal) = 0;
    virtual HRESULT SetMuted(BOOL newVal) = 0;
    virtual HRESULT GetLocked(BOOL* pVal) = 0;
    virtual HRESULT SetLocked(BOOL newVal) = 0;
    // Takes the object (and everything under it) out of its parent.
    virtual HRESULT Remove() = 0;
    virtual HRESULT RemoveAll() = 0;
    virtual HRESULT GetTimelineNoRef(IAMTimeline** ppResult) = 0;
    virtual HRESULT GetGroupIBelongTo(IAMTimelineGroup** ppGroup) = 0;
    virtual HRESULT GetEmbedDepth(long* pVal) = 0;
};
PLAT_INTERFACE_IID(IAMTimelineObj, IID_IAMTimelineObj)

struct IAMTimeline : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT CreateEmptyNode(IAMTimelineObj** ppObj, TIMELINE_MAJOR_TYPE Type) = 0;
    virtual HRESULT AddGroup(IAMTimelineObj* pGroup) = 0;
    virtual HRESULT RemGroupFromList(IAMTimelineObj* pGroup) = 0;
    virtual HRESULT GetGroup(IAMTimelineObj** ppGroup, long WhichGroup) = 0;
    virtual HRESULT GetGroupCount(long* pCount) = 0;
    virtual HRESULT ClearAllGroups() = 0;
    virtual HRESULT EnableTransitions(BOOL fEnabled) = 0;
    virtual HRESULT TransitionsEnabled(BOOL* pfEnabled) = 0;
    virtual HRESULT EnableEffects(BOOL fEnabled) = 0;
    virtual HRESULT EffectsEnabled(BOOL* pfEnabled) = 0;
    // The longest group.
    virtual HRESULT GetDuration(REFERENCE_TIME* pDuration) = 0;
    virtual HRESULT GetDuration2(double* pDuration) = 0;
    virtual HRESULT SetDefaultFPS(double FPS) = 0;
    virtual HRESULT GetDefaultFPS(double* pFPS) = 0;
    virtual HRESULT GetCountOfType(long Group, long* pVal, long* pValWithComps, TIMELINE_MAJOR_TYPE MajorType) = 0;
    // With SFN_VALIDATEF_CHECK: S_OK when every named source file exists, otherwise
    // S_FALSE (missing names are never replaced: there is no one to ask).
    virtual HRESULT ValidateSourceNames(long ValidateFlags, IUnknown* pOverride, LONG_PTR NotifyEventHandle) = 0;
    virtual HRESULT SetDefaultTransition(GUID* pGuid) = 0;
    virtual HRESULT GetDefaultTransition(GUID* pGuid) = 0;
    virtual HRESULT SetDefaultEffect(GUID* pGuid) = 0;
    virtual HRESULT GetDefaultEffect(GUID* pGuid) = 0;
};
PLAT_INTERFACE_IID(IAMTimeline, IID_IAMTimeline)

struct IAMTimelineGroup : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT SetTimeline(IAMTimeline* pTimeline) = 0;
    virtual HRESULT GetTimeline(IAMTimeline** ppTimeline) = 0;
    virtual HRESULT GetPriority(long* pPriority) = 0;
    virtual HRESULT GetMediaType(AM_MEDIA_TYPE* pmt) = 0;
    // A video type gives the output size and depth (RGB24/RGB32); a type with only the
    // audio major type gives 44.1 kHz 16-bit stereo.
    virtual HRESULT SetMediaType(AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT SetOutputFPS(double FPS) = 0;
    virtual HRESULT GetOutputFPS(double* pFPS) = 0;
    virtual HRESULT SetGroupName(BSTR pGroupName) = 0;
    virtual HRESULT GetGroupName(BSTR* pGroupName) = 0;
    // Recorded only: every frame is rendered either way.
    virtual HRESULT SetPreviewMode(BOOL fPreview) = 0;
    virtual HRESULT GetPreviewMode(BOOL* pfPreview) = 0;
    virtual HRESULT SetOutputBuffering(int nBuffer) = 0;
    virtual HRESULT GetOutputBuffering(int* pnBuffer) = 0;
};
PLAT_INTERFACE_IID(IAMTimelineGroup, IID_IAMTimelineGroup)

struct IAMTimelineComp : IUnknown {
    typedef IUnknown BaseInterface;
    // Priority -1 appends (the new track lies over the others); tracks of higher
    // priority are composited over those of lower priority.
    virtual HRESULT VTrackInsBefore(IAMTimelineObj* pVirtualTrack, long Priority) = 0;
    virtual HRESULT VTrackSwapPriorities(long VirtualTrackA, long VirtualTrackB) = 0;
    virtual HRESULT VTrackGetCount(long* pVal) = 0;
    virtual HRESULT GetVTrack(IAMTimelineObj** ppVirtualTrack, long Which) = 0;
    virtual HRESULT GetCountOfType(long* pVal, long* pValWithComps, TIMELINE_MAJOR_TYPE MajorType) = 0;
};
PLAT_INTERFACE_IID(IAMTimelineComp, IID_IAMTimelineComp)

struct IAMTimelineTrack : IUnknown {
    typedef IUnknown BaseInterface;
    // A source overlapping one already on the track is refused.
    virtual HRESULT SrcAdd(IAMTimelineObj* pSource) = 0;
    // The first source starting at or after *pInOut; *pInOut becomes its stop.
    virtual HRESULT GetNextSrc(IAMTimelineObj** ppSrc, REFERENCE_TIME* pInOut) = 0;
    virtual HRESULT GetSourcesCount(long* pVal) = 0;
    virtual HRESULT AreYouBlank(long* pVal) = 0;
    virtual HRESULT GetSrcAtTime(IAMTimelineObj** ppSrc, REFERENCE_TIME Time, long SearchDirection) = 0;
};
PLAT_INTERFACE_IID(IAMTimelineTrack, IID_IAMTimelineTrack)

struct IAMTimelineSrc : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT GetMediaTimes(REFERENCE_TIME* pStart, REFERENCE_TIME* pStop) = 0;
    virtual HRESULT GetMediaTimes2(REFTIME* pStart, REFTIME* pStop) = 0;
    virtual HRESULT SetMediaTimes(REFERENCE_TIME Start, REFERENCE_TIME Stop) = 0;
    virtual HRESULT SetMediaTimes2(REFTIME Start, REFTIME Stop) = 0;
    virtual HRESULT SetMediaLength(REFERENCE_TIME Length) = 0;
    virtual HRESULT GetMediaLength(REFERENCE_TIME* pLength) = 0;
    virtual HRESULT GetMediaName(BSTR* pVal) = 0;
    virtual HRESULT SetMediaName(BSTR newVal) = 0;
    virtual HRESULT GetStreamNumber(long* pVal) = 0;
    virtual HRESULT SetStreamNumber(long Val) = 0;
    virtual HRESULT IsNormalRate(BOOL* pVal) = 0;
    // 0 (the default) takes the file's own rate.
    virtual HRESULT GetDefaultFPS(double* pFPS) = 0;
    virtual HRESULT SetDefaultFPS(double FPS) = 0;
    virtual HRESULT GetStretchMode(int* pnStretchMode) = 0;
    virtual HRESULT SetStretchMode(int nStretchMode) = 0;
};
PLAT_INTERFACE_IID(IAMTimelineSrc, IID_IAMTimelineSrc)

struct IAMTimelineTrans : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT GetCutPoint(REFERENCE_TIME* pTLTime) = 0;
    virtual HRESULT SetCutPoint(REFERENCE_TIME TLTime) = 0;
    // Without swapping, the transition goes from the tracks beneath to its own track.
    virtual HRESULT GetSwapInputs(BOOL* pVal) = 0;
    virtual HRESULT SetSwapInputs(BOOL pVal) = 0;
    virtual HRESULT GetCutsOnly(BOOL* pVal) = 0;
    virtual HRESULT SetCutsOnly(BOOL pVal) = 0;
};
PLAT_INTERFACE_IID(IAMTimelineTrans, IID_IAMTimelineTrans)

struct IAMTimelineTransable : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT TransAdd(IAMTimelineObj* pTrans) = 0;
    virtual HRESULT TransGetCount(long* pCount) = 0;
    virtual HRESULT GetNextTrans(IAMTimelineObj** ppTrans, REFERENCE_TIME* pInOut) = 0;
    virtual HRESULT GetTransAtTime(IAMTimelineObj** ppObj, REFERENCE_TIME Time, long SearchDirection) = 0;
};
PLAT_INTERFACE_IID(IAMTimelineTransable, IID_IAMTimelineTransable)

struct IAMTimelineEffectable : IUnknown {
    typedef IUnknown BaseInterface;
    // Priority -1 appends; effects run in priority order.
    virtual HRESULT EffectInsBefore(IAMTimelineObj* pFX, long priority) = 0;
    virtual HRESULT EffectSwapPriorities(long PriorityA, long PriorityB) = 0;
    virtual HRESULT EffectGetCount(long* pCount) = 0;
    virtual HRESULT GetEffect(IAMTimelineObj** ppFx, long Which) = 0;
};
PLAT_INTERFACE_IID(IAMTimelineEffectable, IID_IAMTimelineEffectable)

struct IAMTimelineEffect : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT EffectGetPriority(long* pVal) = 0;
};
PLAT_INTERFACE_IID(IAMTimelineEffect, IID_IAMTimelineEffect)

// Renders a timeline's groups into a filter graph: one output pin per group.
struct IRenderEngine : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT SetTimelineObject(IAMTimeline* pTimeline) = 0;
    virtual HRESULT GetTimelineObject(IAMTimeline** ppTimeline) = 0;
    virtual HRESULT GetFilterGraph(IGraphBuilder** ppFG) = 0;
    virtual HRESULT SetFilterGraph(IGraphBuilder* pFG) = 0;
    virtual HRESULT SetInterestRange(REFERENCE_TIME Start, REFERENCE_TIME Stop) = 0;
    virtual HRESULT SetInterestRange2(double Start, double Stop) = 0;
    virtual HRESULT SetRenderRange(REFERENCE_TIME Start, REFERENCE_TIME Stop) = 0;
    virtual HRESULT SetRenderRange2(double Start, double Stop) = 0;
    virtual HRESULT GetGroupOutputPin(long Group, IPin** ppRenderPin) = 0;
    virtual HRESULT ScrapIt() = 0;
    virtual HRESULT RenderOutputPins() = 0;
    virtual HRESULT GetVendorString(BSTR* pVendorID) = 0;
    // Builds (or rebuilds) the front end: S_OK, or S_WARN_OUTPUTRESET when output pins
    // that had connections were replaced.
    virtual HRESULT ConnectFrontEnd() = 0;
    virtual HRESULT SetDynamicReconnectLevel(long Level) = 0;
    virtual HRESULT Commit() = 0;
    virtual HRESULT Decommit() = 0;
};
PLAT_INTERFACE_IID(IRenderEngine, IID_IRenderEngine)

// Only the graph dump of the converter: a text file listing the graph's filters, their
// pins, media types and connections.
struct IXml2Dex : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT WriteGrfFile(IUnknown* pGraph, BSTR FileName) = 0;
};
PLAT_INTERFACE_IID(IXml2Dex, IID_IXml2Dex)

/*
 * Turns a list of track descriptions into a DirectShow Editing Services timeline with clips,
 * fades, filters and picture placement. ProbeMediaFile records the first video and audio stream of
 * a file; AddVideoGroup needs that video type, while AddAudioGroup needs just the timeline.
 * BuildTracks comes after the groups, since it inserts tracks through the compositions they leave
 * in m_pVideoComp and m_pAudioComp. Steps report success as a BOOL and leave the last HRESULT in
 * m_hr. Times and lengths are 64-bit counts of 100 ns units. Settings and filter data come through
 * two process-wide callbacks that a caller can swap and restore.
 */
#include "app/movie/timeline/basetimeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

#include "app/frame/sys_settings.h"
#include "app/model/dvd_menu.h"
#include "app/model/item.h"
#include "app/pictures/dib/dib.h"
#include "pixel/filterinfo.h"
#include "pixel/pixelfilter.h"
#include "pixel/stages.h"
#include "components/comserver/vlmediadet.h"
#include "components/effectfilter/effectfilter.h"
#include "platform/com/com.h"
#include "platform/com/oleauto.h"
#include "platform/media/pixel_aspect.h"
#include "platform/gui/user/winuser.h"
#include "platform/kernel/path.h"
#include "platform/media/media_length.h"
#include "vtsauthor/vtsauthor.h"

namespace {

constexpr int64_t kFadeLength = 30000000;       // 3 s
// Longer than kFadeLength, so the start of the sound fade, total - kFadeLength, cannot fall below
// 2 s.
constexpr int64_t kAudioFadeMinimum = 50000000;  // 5 s
// About 29.97 frames a second, used by AddEffectFilter when neither the effect data nor the probed
// rate gives a usable duration.
constexpr int64_t kFallbackFrameDuration = 333666;

// The callback lives in a function static, so it exists from the first call on, whatever the order
// of static initialisation. Handing out a reference lets SetSettingsSource replace it in place.
CBaseTimeline::SettingsSource& Settings() {
    static CBaseTimeline::SettingsSource source;
    return source;
}

CBaseTimeline::EffectDataSource& EffectData() {
    static CBaseTimeline::EffectDataSource source;
    return source;
}

// An installed source replaces the program's settings as a whole; the two are not merged. Without
// one, a missing CSysSettings object still gives the TV standard and leaves the work folder empty.
TimelineSettings CurrentSettings() {
    if (Settings()) return Settings()();
    TimelineSettings s;
    s.tvStandard = ProjectTVStandard();
    CSysSettings* sys = CSysSettings::GetInstance();
    if (sys) {
        const CString folder = sys->GetWorkFolder();
        s.workFolder = static_cast<const wchar_t*>(folder);
    }
    return s;
}

// Takes the pointer by reference so that the caller's own variable becomes null, which makes a
// second call on it harmless.
template <class T>
void ReleaseAndNull(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// The result is nulled before the call, so a caller can pass it to ReleaseAndNull after a failure
// too. A null source object gives E_POINTER instead of a crash.
template <class T>
HRESULT Query(IUnknown* from, T** out) {
    *out = nullptr;
    return from ? from->QueryInterface(__uuidof(T), reinterpret_cast<void**>(out)) : E_POINTER;
}

// Sets one property with the given values on a fresh property setter of an object.
HRESULT SetProperty(IAMTimelineObj* obj, const wchar_t* name, DEXTER_VALUE* values, LONG count) {
    IPropertySetter* setter = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_PropertySetter, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertySetter,
                                  reinterpret_cast<void**>(&setter));
    if (FAILED(hr)) return hr;
    // The fields are the property name, a dispatch id of 0 and the number of values that follow in
    // the array.
    DEXTER_PARAM param{SysAllocString(name), 0, count};
    if (!param.Name) {
        setter->Release();
        return E_OUTOFMEMORY;
    }
    hr = setter->AddProp(param, values);
    // The name string stays ours whatever AddProp returns, so it is freed before the result is
    // looked at.
    SysFreeString(param.Name);
    if (SUCCEEDED(hr)) hr = obj->SetPropertySetter(setter);
    // Gives up the creating reference on both paths; by the COM rules an object that keeps the
    // setter holds a reference of its own.
    setter->Release();
    return hr;
}

// Property setter holding several single-valued VT_I4 properties.
HRESULT SetIntProperties(IAMTimelineObj* obj, const std::vector<std::pair<const wchar_t*, LONG>>& props) {
    // The pairs go into one setter that is attached once, after the loop. If one pair fails, hr
    // keeps the error and the object gets no setter, so it is not left with half of its
    // properties.
    IPropertySetter* setter = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_PropertySetter, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertySetter,
                                  reinterpret_cast<void**>(&setter));
    if (FAILED(hr)) return hr;
    for (const auto& p : props) {
        DEXTER_PARAM param{SysAllocString(p.first), 0, 1};
        if (!param.Name) {
            hr = E_OUTOFMEMORY;
            break;
        }
        DEXTER_VALUE v{};
        v.v.vt = VT_I4;
        v.v.lVal = p.second;
        hr = setter->AddProp(param, &v);
        SysFreeString(param.Name);
        if (FAILED(hr)) break;
    }
    if (SUCCEEDED(hr)) hr = obj->SetPropertySetter(setter);
    setter->Release();
    return hr;
}

// Gives a pointer into the type's own format block, valid until that block is freed. The block
// size is checked before the cast, so a short block or another format type gives null.
const BITMAPINFOHEADER* HeaderOf(const AM_MEDIA_TYPE& mt) {
    if (!mt.pbFormat) return nullptr;
    if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER))
        return &reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader;
    if (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2))
        return &reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->bmiHeader;
    return nullptr;
}

// Follows the same checks as HeaderOf and gives 0 where no frame time can be read.
int64_t AvgTimePerFrameOf(const AM_MEDIA_TYPE& mt) {
    if (!mt.pbFormat) return 0;
    if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER))
        return reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->AvgTimePerFrame;
    if (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2))
        return reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->AvgTimePerFrame;
    return 0;
}

// Walks a one-input or two-input effect category and collects the "guid" of every entry
// that has a friendly name.
std::vector<GUID> InstalledClasses(REFCLSID category) {
    std::vector<GUID> out;
    ICreateDevEnum* devEnum = nullptr;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                reinterpret_cast<void**>(&devEnum))) ||
        !devEnum)
        return out;
    IEnumMoniker* e = nullptr;
    // An empty category answers S_FALSE, which SUCCEEDED would let through, with no enumerator.
    // Comparing with S_OK keeps the loop off a null pointer.
    if (devEnum->CreateClassEnumerator(category, &e, 0) == S_OK && e) {
        IMoniker* m = nullptr;
        while (e->Next(1, &m, nullptr) == S_OK && m) {
            IPropertyBag* bag = nullptr;
            if (SUCCEEDED(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag))) &&
                bag) {
                VARIANT name, guid;
                VariantInit(&name);
                VariantInit(&guid);
                // The name's text is not used; reading it is the test that the entry has one. The
                // guid must be a non-null string before it is parsed, and one that does not parse
                // is skipped.
                if (SUCCEEDED(bag->Read(L"FriendlyName", &name, nullptr)) &&
                    SUCCEEDED(bag->Read(L"guid", &guid, nullptr)) && guid.vt == VT_BSTR && guid.bstrVal) {
                    GUID g{};
                    if (SUCCEEDED(CLSIDFromString(guid.bstrVal, &g))) out.push_back(g);
                }
                // Both variants are cleared whichever read failed, which VariantInit above makes
                // valid for the one not filled.
                VariantClear(&name);
                VariantClear(&guid);
                bag->Release();
            }
            m->Release();
        }
        e->Release();
    }
    devEnum->Release();
    return out;
}

}  // namespace

// A track owns its clips: they must come from new, and no clip may be listed in two tracks.
TrackDesc::~TrackDesc() {
    for (SourceDesc* s : sources) delete s;
}

// Returns the callback it replaces so that the caller can put it back later, as WorkFolderGuard
// does. Setting an empty one brings back the program's own settings in CurrentSettings.
CBaseTimeline::SettingsSource CBaseTimeline::SetSettingsSource(SettingsSource source) {
    SettingsSource old = Settings();
    Settings() = std::move(source);
    return old;
}

TimelineSettings CBaseTimeline::ReadSettings() { return CurrentSettings(); }

// Swaps the callback in the same way as SetSettingsSource. AddEffectFilter calls it with m_pOwner
// to get the filters and the chain for that owner.
CBaseTimeline::EffectDataSource CBaseTimeline::SetEffectDataSource(EffectDataSource source) {
    EffectDataSource old = EffectData();
    EffectData() = std::move(source);
    return old;
}

CBaseTimeline::CBaseTimeline() {
    m_tempFiles.reserve(10);
    // Must run before CreateTimeline, which releases whatever m_pTimeline holds and so needs it
    // null on a new object.
    ResetState();
    ClearTracks();
    CreateTimeline();
    m_bHasLength = FALSE;
    // Timing 1 trims each clip to its in and out points. With other values the media time follows
    // the timeline time, see PlaceSource.
    m_nSourceTiming = 1;
    m_bWantGrabber = FALSE;
    m_nBitsPerPixel = 32;
    m_pFilterChain = nullptr;
    m_hNotifyWnd = nullptr;
    m_hOwnerWnd = nullptr;
}

// The saved pictures are deleted after ReleaseGraph, so that a graph still using one is let go
// first. The probed media types own format blocks and are freed last.
CBaseTimeline::~CBaseTimeline() {
    ClearTracks();
    ReleaseGraph();
    for (const std::wstring& path : m_tempFiles) {
        // With an error code passed, remove reports failure there instead of throwing, so a locked
        // or missing file cannot end the program from a destructor.
        std::error_code ec;
        std::filesystem::remove(plat::ToNativePath(path), ec);
    }
    m_tempFiles.clear();
    FreeMediaTypes();
}

// Pointers are set to null without being released, so what they held must have been released
// before this runs on an object in use.
void CBaseTimeline::ResetState() {
    m_pTimeline = nullptr;
    m_pRenderEngine = nullptr;
    m_pVideoWindow = nullptr;
    m_pGraph = nullptr;
    m_pMediaControl = nullptr;
    m_pMediaEvent = nullptr;
    m_pMediaSeeking = nullptr;
    m_pBasicVideo = nullptr;
    m_pFrameStep = nullptr;
    m_pGrabberFilter = nullptr;
    m_pSampleGrabber = nullptr;
    m_pGrabCB = nullptr;
    m_pGrabCBPlay = nullptr;
    m_pVideoGroup = nullptr;
    m_pAudioGroup = nullptr;
    m_pVideoComp = nullptr;
    m_pAudioComp = nullptr;
    m_pGraphSite = nullptr;
    m_nSourceWidth = m_nSourceHeight = 0;
    m_bAudioFound = m_bVideoFound = FALSE;
    m_nPlayState = 0;
    m_pOverlayMask = nullptr;
    m_tvStandard = CTVStandard();
    // The count is tested first so that calling ResetState again does not add a second reference.
    m_nDisplayMode = 1;
    // The timeline holds one reference on its decoder policy for its whole life.
    if (m_graphBuilderCB.m_nRef == 0) m_graphBuilderCB.AddRef();
}

// The old timeline is released first, and on failure m_pTimeline stays null. The constructor does
// not look at the result; the building methods test the pointer instead.
BOOL CBaseTimeline::CreateTimeline() {
    ReleaseAndNull(m_pTimeline);
    m_hr = CoCreateInstance(CLSID_AMTimeline, nullptr, CLSCTX_INPROC_SERVER, IID_IAMTimeline,
                            reinterpret_cast<void**>(&m_pTimeline));
    return SUCCEEDED(m_hr) && m_pTimeline;
}

// The blank types stored afterwards leave no format pointer behind, so a repeated call finds
// nothing to free.
void CBaseTimeline::FreeMediaTypes() {
    FreeMediaType(m_videoType);
    FreeMediaType(m_audioType);
    m_videoType = AM_MEDIA_TYPE{};
    m_audioType = AM_MEDIA_TYPE{};
}

// Records the first video and the first audio stream; later streams of the same kind are passed
// over. The found flags are not cleared here, so probing again without a reset adds just the kinds
// not found before. Whatever was recorded before a failing step stays recorded even though FALSE
// is returned.
BOOL CBaseTimeline::ProbeMediaFile(const wchar_t* path) {
    if (!path || !*path) {
        m_hr = E_INVALIDARG;
        return FALSE;
    }
    IVlMediaDet* det = nullptr;
    m_hr = CoCreateInstance(CLSID_VlMediaDet, nullptr, CLSCTX_INPROC_SERVER, IID_IVlMediaDet,
                            reinterpret_cast<void**>(&det));
    if (FAILED(m_hr) || !det) return FALSE;
    BOOL ok = FALSE;
    long streams = 0;
    BSTR name = SysAllocString(path);
    // The block runs once; break serves as a jump to the common clean-up below, where the string
    // and the detector are released on success and failure alike.
    do {
        if (!name) {
            m_hr = E_OUTOFMEMORY;
            break;
        }
        if (FAILED(m_hr = det->SetMainConceptFlag(TRUE))) break;
        if (FAILED(m_hr = det->put_Filename(name))) break;
        if (FAILED(m_hr = det->get_OutputStreams(&streams))) break;
        ok = TRUE;
        for (long i = 0; i < streams && ok; ++i) {
            // The detector's method takes a byte pointer but fills a whole AM_MEDIA_TYPE. Its
            // format block becomes ours, so each pass must either store it or free it.
            AM_MEDIA_TYPE mt{};
            if (FAILED(m_hr = det->put_CurrentStream(i)) ||
                FAILED(m_hr = det->get_StreamMediaType(reinterpret_cast<unsigned char*>(&mt)))) {
                ok = FALSE;
                break;
            }
            if (mt.majortype == MEDIATYPE_Video && !m_bVideoFound) {
                double seconds = 0, rate = 0;
                // MediaSecondsToUnits checks the range while converting, so an impossible length
                // ends the probe instead of being stored.
                if (FAILED(m_hr = det->get_StreamLength(&seconds))) ok = FALSE;
                else if (!MediaSecondsToUnits(seconds, &m_videoLength)) {
                    // A length the program cannot hold: the file is of an invalid format.
                    m_hr = VFW_E_INVALID_FILE_FORMAT;
                    ok = FALSE;
                } else {
                    FreeMediaType(m_videoType);
                    m_videoType = mt;  // takes the format block
                    // The block now belongs to m_videoType. Without blanking the local copy, the
                    // FreeMediaType at the end of the pass would free it a second time.
                    mt = AM_MEDIA_TYPE{};
                    m_bVideoFound = TRUE;
                    // Type, length and found flag are already stored here, so a file whose rate
                    // cannot be read fails the probe but keeps them.
                    if (FAILED(m_hr = det->get_FrameRate(&rate))) ok = FALSE;
                    else {
                        m_dFrameRate = rate;
                        // Converts frames a second to units per frame, rounding down: 25 gives
                        // 400000. A rate of 0 leaves the earlier duration in place and avoids the
                        // division.
                        if (rate > 0) m_frameDuration = static_cast<int64_t>(10000000.0 / rate);
                        m_bHasLength = m_videoLength > 0;
                    }
                }
            } else if (mt.majortype == MEDIATYPE_Audio && !m_bAudioFound) {
                double seconds = 0;
                if (FAILED(m_hr = det->get_StreamLength(&seconds))) ok = FALSE;
                else if (!MediaSecondsToUnits(seconds, &m_audioLength)) {
                    m_hr = VFW_E_INVALID_FILE_FORMAT;
                    ok = FALSE;
                } else {
                    FreeMediaType(m_audioType);
                    m_audioType = mt;
                    // Blanked for the same reason as the video type: the stored copy owns the
                    // format block now.
                    mt = AM_MEDIA_TYPE{};
                    m_bAudioFound = TRUE;
                }
            }
            // Frees the types that were not kept, such as a second video stream; a stored one is
            // blank by now.
            FreeMediaType(mt);
        }
        // A file without streams records nothing.
        if (ok && streams <= 0) {
            ok = FALSE;
            m_hr = E_FAIL;
        }
    } while (false);
    SysFreeString(name);
    det->Release();
    return ok;
}

// Opens the file on its own and leaves the streams recorded by ProbeMediaFile untouched. FALSE can
// mean either no audio or a failed step; a failure code in m_hr tells the two apart.
BOOL CBaseTimeline::HasAudioStream(const wchar_t* path) {
    if (!path || !*path) {
        m_hr = E_INVALIDARG;
        return FALSE;
    }
    IVlMediaDet* det = nullptr;
    m_hr = CoCreateInstance(CLSID_VlMediaDet, nullptr, CLSCTX_INPROC_SERVER, IID_IVlMediaDet,
                            reinterpret_cast<void**>(&det));
    if (FAILED(m_hr) || !det) return FALSE;
    BOOL found = FALSE;
    BSTR name = SysAllocString(path);
    long streams = 0;
    if (!name) m_hr = E_OUTOFMEMORY;
    else if (SUCCEEDED(m_hr = det->SetMainConceptFlag(TRUE)) && SUCCEEDED(m_hr = det->put_Filename(name)) &&
             SUCCEEDED(m_hr = det->get_OutputStreams(&streams))) {
        // Stops at the first audio stream. A stream that cannot be read ends the search with found
        // still FALSE.
        for (long i = 0; i < streams && !found; ++i) {
            AM_MEDIA_TYPE mt{};
            if (FAILED(m_hr = det->put_CurrentStream(i)) ||
                FAILED(m_hr = det->get_StreamMediaType(reinterpret_cast<unsigned char*>(&mt))))
                break;
            found = mt.majortype == MEDIATYPE_Audio;
            FreeMediaType(mt);
        }
    }
    SysFreeString(name);
    det->Release();
    return found;
}

// Makes the video group and sets its output format, using the file's size for object kind 1 and
// 640 x 480 as the starting size for others. It overwrites the probed m_videoType with that output
// type, so a file must be probed successfully, with a readable video header, beforehand.
BOOL CBaseTimeline::AddVideoGroup() {
    // This points into the format block of m_videoType. Whatever is needed from it must be read
    // before that type is freed further down.
    const BITMAPINFOHEADER* probed = m_bVideoFound ? HeaderOf(m_videoType) : nullptr;
    if (!m_pTimeline || !probed) {
        m_hr = E_UNEXPECTED;
        return FALSE;
    }
    IAMTimelineObj* obj = nullptr;
    if (FAILED(m_hr = m_pTimeline->CreateEmptyNode(&obj, TIMELINE_MAJOR_TYPE_GROUP))) return FALSE;
    ReleaseAndNull(m_pVideoGroup);
    m_hr = Query(obj, &m_pVideoGroup);
    if (FAILED(m_hr)) {
        obj->Release();
        return FALSE;
    }
    // Without an owner window, or when its size cannot be read, the client size keeps its earlier
    // value.
    if (m_hOwnerWnd) {
        RECT rc{};
        if (GetClientRect(m_hOwnerWnd, &rc)) {
            m_nClientWidth = rc.right - rc.left;
            m_nClientHeight = rc.bottom - rc.top;
        }
    }
    m_nSourceWidth = probed->biWidth;
    m_nSourceHeight = probed->biHeight;
    m_tvStandard = CurrentSettings().tvStandard;
    LONG width = 640, height = 480;
    if (m_nObjectKind == 1) {
        width = m_nSourceWidth;
        height = m_nSourceHeight;
    }
    m_bShapedGroup = FALSE;
    if (m_hOwnerWnd && !m_strMovieShortPath.empty()) {
        // A window shows the picture with square pixels: a movie whose pixels are wider or
        // narrower than high comes out at the height of its displayed shape (a 16:9 DVD's
        // 720 x 480 as 720 x 405, a 4:3 one's as 720 x 540), stretched whole into it.
        long px = 1, py = 1;
        MEDIA_STREAM_INFO info{};
        if (m_nObjectKind == 1 && SUCCEEDED(GetVideoPixelAspect(m_strMovieShortPath.c_str(), &px, &py)) && px > 0 &&
            py > 0 && px != py) {
            // Scales the height by the inverse pixel shape: with pixels 32:27, 480 lines become
            // 480 * 27 / 32 = 405; with 8:9 they become 480 * 9 / 8 = 540.
            height = static_cast<LONG>(std::lround(static_cast<double>(m_nSourceHeight) * py / px));
            // The flag is set when rounding really changed the height. An extreme shape that
            // rounds to 0 falls back to the source height on the next line.
            m_bShapedGroup = height > 0 && height != m_nSourceHeight;
            if (height <= 0) height = m_nSourceHeight;
        } else if (GetDVDFileStreamInfo(m_strMovieShortPath.c_str(), 1, 0, &info) && info.video.aspect == 3) {
            // Reached by other object kinds, and by movies whose pixel shape is square or could
            // not be read. 405 is 720 * 9 / 16; the group counts as shaped for kind 1 alone.
            height = 405;
            m_bShapedGroup = m_nObjectKind == 1;
        }
    }
    // Replaces the duration that the probe worked out from the frame rate, and has to be read
    // before m_videoType is rewritten. GetFrameDuration reports this value from now on.
    m_frameDuration = AvgTimePerFrameOf(m_videoType);

    // The group's output type: the probed block rewritten as a plain RGB frame.
    BYTE* block = static_cast<BYTE*>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
    if (!block) {
        obj->Release();
        m_hr = E_OUTOFMEMORY;
        return FALSE;
    }
    std::memset(block, 0, sizeof(VIDEOINFOHEADER));
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(block);
    BITMAPINFOHEADER& bih = vih->bmiHeader;
    bih.biSize = sizeof(BITMAPINFOHEADER);
    bih.biWidth = width;
    bih.biHeight = height;
    bih.biPlanes = 1;
    bih.biBitCount = static_cast<WORD>(m_nBitsPerPixel);
    bih.biCompression = BI_RGB;
    // Bitmap rows are padded to 4 bytes: at 24 bits a row of 5 pixels has 120 bits, and (120 + 31)
    // / 32 * 4 gives 16 bytes. A negative height marks a top-down bitmap, so its absolute value is
    // used for the size.
    bih.biSizeImage = static_cast<DWORD>(((width * m_nBitsPerPixel + 31) / 32) * 4 * (height < 0 ? -height : height));
    m_outputHeader = bih;
    // From here on probed points to freed memory and must not be used.
    FreeMediaType(m_videoType);
    m_videoType = AM_MEDIA_TYPE{};
    m_videoType.majortype = MEDIATYPE_Video;
    m_videoType.subtype = m_nBitsPerPixel == 24 ? MEDIASUBTYPE_RGB24 : MEDIASUBTYPE_RGB32;
    m_videoType.bFixedSizeSamples = TRUE;
    m_videoType.lSampleSize = bih.biSizeImage;
    m_videoType.formattype = FORMAT_VideoInfo;
    m_videoType.cbFormat = sizeof(VIDEOINFOHEADER);
    // Hands the block over to m_videoType, which frees it in FreeMediaTypes; the early returns
    // above come before this or before the allocation succeeds.
    m_videoType.pbFormat = block;

    // The format and the frame rate are set before the group joins the timeline; the first failing
    // step skips the rest.
    m_hr = m_pVideoGroup->SetMediaType(&m_videoType);
    if (SUCCEEDED(m_hr)) m_hr = m_pVideoGroup->SetOutputFPS(m_dFrameRate);
    if (SUCCEEDED(m_hr)) m_hr = m_pTimeline->AddGroup(obj);
    if (SUCCEEDED(m_hr)) {
        ReleaseAndNull(m_pVideoComp);
        // A group is also a composition. BuildVideoTrack, which inserts its tracks through this
        // interface, refuses to run without it.
        m_hr = Query(obj, &m_pVideoComp);
    }
    obj->Release();
    return SUCCEEDED(m_hr);
}

// Needs the timeline but no probed file: just the major type is set, and no sample rate or channel
// count is asked for.
BOOL CBaseTimeline::AddAudioGroup() {
    if (!m_pTimeline) {
        m_hr = E_UNEXPECTED;
        return FALSE;
    }
    IAMTimelineObj* obj = nullptr;
    if (FAILED(m_hr = m_pTimeline->CreateEmptyNode(&obj, TIMELINE_MAJOR_TYPE_GROUP))) return FALSE;
    ReleaseAndNull(m_pAudioGroup);
    m_hr = Query(obj, &m_pAudioGroup);
    if (SUCCEEDED(m_hr)) {
        AM_MEDIA_TYPE mt{};
        mt.majortype = MEDIATYPE_Audio;
        m_hr = m_pAudioGroup->SetMediaType(&mt);
    }
    if (SUCCEEDED(m_hr)) m_hr = m_pTimeline->AddGroup(obj);
    if (SUCCEEDED(m_hr)) {
        ReleaseAndNull(m_pAudioComp);
        m_hr = Query(obj, &m_pAudioComp);
    }
    obj->Release();
    return SUCCEEDED(m_hr);
}

// Writes the picture as a bitmap into the work folder and leaves its path in m_strPictureSource.
// The file is listed in m_tempFiles, so it lasts as long as this object and is deleted by the
// destructor.
BOOL CBaseTimeline::SavePictureSource(const CDIB* picture) {
    if (!picture || !picture->IsValid()) {
        m_hr = E_INVALIDARG;
        return FALSE;
    }
    // Trailing separators are dropped because the name below brings its own, so a folder given
    // with or without one leads to the same path.
    std::wstring folder = CurrentSettings().workFolder;
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    // Seeded once and shared by the objects of this class, so pictures saved by different
    // timelines draw from one sequence.
    static std::mt19937 random{std::random_device{}()};
    // Pictures saved within one second would share a name: take a name no file has yet,
    // created exclusively so that no earlier picture is replaced.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const long long seconds = static_cast<long long>(std::time(nullptr));
        // Gives 0 to 254. At second 1700000000 with 42 drawn, the names are Tmp170000000042.tmp
        // and Tmp170000000042.bmp.
        const unsigned r = random() % 255;
        const std::wstring work = folder + L"\\Tmp" + std::to_wstring(seconds) + std::to_wstring(r) + L".tmp";
        const std::wstring bmp = work.substr(0, work.size() - 4) + L".bmp";
        const std::string native = plat::ToNativePath(bmp);
        // The x flag makes opening fail with EEXIST when the file is there, so checking and
        // claiming the name are one step that another process cannot split.
        FILE* f = std::fopen(native.c_str(), "wbx");
        if (!f) {
            // A taken name is worth another draw; other errors, such as a missing folder, would
            // come back each time and end the call.
            if (errno == EEXIST) continue;
            m_hr = E_FAIL;
            return FALSE;
        }
        // Closed before the picture is saved, since SaveBMP gets the path and not this handle.
        std::fclose(f);
        // The name is ours now; the picture goes there as a 32-bit bitmap.
        const BOOL written = picture->SaveBMP(bmp.c_str());
        m_strWorkPath = work;
        m_strPictureSource = bmp;
        // Listed even when the write failed, because the claimed file exists by now and has to be
        // removed with the others.
        m_tempFiles.push_back(bmp);
        std::error_code ec;
        // Clears away a file of the .tmp name if there is one; its absence is not an error.
        std::filesystem::remove(plat::ToNativePath(work), ec);
        if (!written) {
            m_hr = E_FAIL;
            return FALSE;
        }
        m_hr = S_OK;
        return TRUE;
    }
    m_hr = E_FAIL;
    return FALSE;
}

// Builds the tracks in list order, so the groups must exist already. It stops at the first failure
// and leaves the tracks built so far in the timeline; an empty list succeeds.
BOOL CBaseTimeline::BuildTracks() {
    for (TrackDesc* t : m_tracks) {
        if (t->trackType == 0) {
            if (!BuildVideoTrack(t)) return FALSE;
        } else if (t->trackType == 1) {
            if (!BuildAudioTrack(t)) return FALSE;
        } else {
            m_hr = E_INVALIDARG;
            return FALSE;
        }
    }
    return TRUE;
}

// Types without a case, 0 and 1 among them, become a fade. Type 1 still differs, since
// AddColorSources gives it white instead of black.
GUID CBaseTimeline::TransitionClass(uint32_t type) {
    switch (type) {
    case 2: return CLSID_DxtWipeRight;
    case 3: return CLSID_DxtWipeDown;
    case 4: return CLSID_DxtSlideLeft;
    case 5: return CLSID_DxtIris;
    case 6: return CLSID_DxtBarnDoor;
    default: return CLSID_DxtFade;
    }
}

namespace {

// Start and stop of both fades. AddColorSources and AddFadeTransitions take them from the same
// function, so the colour and its transition cover the same span.
struct FadeTimes {
    int64_t inStart, inStop, outStart, outStop;
};

// Each fade runs 3 s; a clip too short for its fades shares its length out between them (half
// each with both, all of it with one), so the two never overlap on their track and neither
// starts before the clip.
FadeTimes FadesOf(const SourceDesc* s, int timing) {
    // An out point before the in point counts as length 0, so no fade gets a negative length.
    const int64_t l = std::max<int64_t>(s->outPoint - s->inPoint, 0);
    const int64_t active = (s->fadeIn == 1 ? 1 : 0) + (s->fadeOut == 1 ? 1 : 0);
    // A 10 s clip with both fades gets 3 s each, 0 to 3 and 7 to 10. A 4 s clip gets 2 s each, 0
    // to 2 and 2 to 4. With no fade active, the test also avoids dividing by 0.
    const int64_t f = std::min(kFadeLength, active ? l / active : l);
    const int64_t base = timing == 1 ? 0 : s->inPoint;
    return {base, base + f, base + l - f, base + l};
}

// Places a source clip on a track from t to t + span: a trimmed source (source timing 1) plays
// from its in point to its out point, any other runs its media with the timeline. `obj` stays
// null when no node could be made; `src` is the clip's source interface when it was reached.
HRESULT PlaceSource(IAMTimeline* timeline, IAMTimelineTrack* track, const SourceDesc* s, int64_t t,
                    int64_t span, bool trimmed, IAMTimelineObj** obj, IAMTimelineSrc** src) {
    *obj = nullptr;
    *src = nullptr;
    HRESULT hr = timeline->CreateEmptyNode(obj, TIMELINE_MAJOR_TYPE_SOURCE);
    if (FAILED(hr)) return hr;
    // From here on the caller must release obj, and src if it was reached, even when a later step
    // fails.
    hr = (*obj)->SetStartStop(t, t + span);
    if (SUCCEEDED(hr)) hr = Query(*obj, src);
    // A clip trimmed to 5 to 15 s and placed at 20 s fills 20 to 30 s on the track and plays 5 to
    // 15 s of its file. Untrimmed, it would play the file from 20 s on.
    if (SUCCEEDED(hr)) hr = trimmed ? (*src)->SetMediaTimes(s->inPoint, s->outPoint) : (*src)->SetMediaTimes(t, t + span);
    if (SUCCEEDED(hr)) {
        BSTR name = SysAllocString(s->filePath.c_str());
        if (!name) {
            hr = E_OUTOFMEMORY;
        } else {
            hr = (*src)->SetMediaName(name);
            SysFreeString(name);
        }
    }
    // The clip joins the track last, when its place, media times and file name are set, so a
    // failure before this adds nothing to the track.
    if (SUCCEEDED(hr)) hr = track->SrcAdd(*obj);
    return hr;
}

}  // namespace

// Lays the clips end to end on a new track and gives those with fades an extra track for colour
// and transitions. The track's kind then decides what is added: stretch mode for 3, the filter
// chain for 1, the compositor for 0 and 4.
BOOL CBaseTimeline::BuildVideoTrack(TrackDesc* desc) {
    if (!m_pTimeline || !m_pVideoComp || !desc) {
        m_hr = E_UNEXPECTED;
        return FALSE;
    }
    IAMTimelineObj* trackObj = nullptr;
    if (FAILED(m_hr = m_pTimeline->CreateEmptyNode(&trackObj, TIMELINE_MAJOR_TYPE_TRACK))) return FALSE;
    IAMTimelineTrack* track = nullptr;
    // Position -1 puts the track after those already there, which in this timeline model means on
    // top of them.
    BOOL ok = SUCCEEDED(m_hr = m_pVideoComp->VTrackInsBefore(trackObj, -1)) && SUCCEEDED(m_hr = Query(trackObj, &track));
    int64_t t = 0;
    for (auto it = desc->sources.begin(); ok && it != desc->sources.end(); ++it) {
        const SourceDesc* s = *it;
        IAMTimelineObj* srcObj = nullptr;
        IAMTimelineSrc* src = nullptr;
        // With timing 1 the clip takes its trimmed length, otherwise the length of the probed
        // video, whatever its own points say.
        const int64_t span = m_nSourceTiming == 1 ? s->outPoint - s->inPoint : m_videoLength;
        m_hr = PlaceSource(m_pTimeline, track, s, t, span, m_nSourceTiming == 1, &srcObj, &src);
        // No node means nothing to release, so the loop can end here; later failures run on to the
        // releases at the bottom.
        if (!srcObj) {
            ok = FALSE;
            break;
        }
        if (SUCCEEDED(m_hr) && (s->fadeIn == 1 || s->fadeOut == 1)) {
            IAMTimelineObj* aux = nullptr;
            if (SUCCEEDED(m_hr = m_pTimeline->CreateEmptyNode(&aux, TIMELINE_MAJOR_TYPE_TRACK))) {
                // The extra track goes in after the clip's track and so lies above it, which lets
                // its transitions mix the clip with the colour.
                if (SUCCEEDED(m_hr = m_pVideoComp->VTrackInsBefore(aux, -1))) {
                    if (!AddColorSources(aux, s) || !AddFadeTransitions(aux, s)) ok = FALSE;
                }
                aux->Release();
            }
        }
        // Catches a failed PlaceSource or extra track; ok alone does not record those.
        if (FAILED(m_hr)) ok = FALSE;
        t += span;
        if (ok && desc->kind == 3 && src) {
            if (FAILED(m_hr = src->SetStretchMode(static_cast<int>(s->stretchMode)))) ok = FALSE;
        }
        ReleaseAndNull(src);
        srcObj->Release();
    }
    if (ok) {
        // Must be set before AddEffectFilter, which stretches its effect over this length. When
        // several video tracks are built, the last one sets it.
        m_totalVideoLength = t;
        // For kind 1 m_hr may hold a filter error although TRUE is returned, so callers have to go
        // by the return value.
        if (desc->kind == 1) {
            const HRESULT kept = m_hr;
            AddEffectFilter(trackObj);  // a movie plays without filters when this fails
            (void)kept;
        } else if (desc->kind == 0 || desc->kind == 4) {
            ok = AddCompositor(trackObj, desc);
        }
    }
    ReleaseAndNull(track);
    trackObj->Release();
    return ok;
}

// Puts a generated plain colour on the extra track under each active fade. The clip fades in from
// it or out to it once AddFadeTransitions has added the transitions.
BOOL CBaseTimeline::AddColorSources(IAMTimelineObj* auxObj, const SourceDesc* s) {
    IAMTimelineTrack* aux = nullptr;
    if (FAILED(m_hr = Query(auxObj, &aux))) return FALSE;
    const FadeTimes f = FadesOf(s, m_nSourceTiming);
    const COLORREF colour = s->transitionType == 1 ? RGB(255, 255, 255) : 0;
    BOOL ok = TRUE;
    for (int which = 0; which < 2 && ok; ++which) {
        // The first pass handles the fade-in and the second the fade-out; a flag other than 1
        // means no fade, as in FadesOf.
        if ((which == 0 ? s->fadeIn : s->fadeOut) != 1) continue;
        IAMTimelineObj* obj = nullptr;
        if (FAILED(m_hr = m_pTimeline->CreateEmptyNode(&obj, TIMELINE_MAJOR_TYPE_SOURCE))) {
            ok = FALSE;
            break;
        }
        m_hr = obj->SetSubObjectGUID(CLSID_GenBlkVid);
        if (SUCCEEDED(m_hr))
            m_hr = which == 0 ? obj->SetStartStop(f.inStart, f.inStop) : obj->SetStartStop(f.outStart, f.outStop);
        if (SUCCEEDED(m_hr)) {
            DEXTER_VALUE v{};
            v.v.vt = VT_I4;
            // Black is 0 and white 0xFFFFFF, which read the same in either order of red and blue.
            // Another colour would need its byte order checked against what the property expects.
            v.v.lVal = static_cast<LONG>(colour);
            m_hr = SetProperty(obj, L"Color", &v, 1);
        }
        if (SUCCEEDED(m_hr)) m_hr = aux->SrcAdd(obj);
        if (FAILED(m_hr)) ok = FALSE;
        obj->Release();
    }
    aux->Release();
    return ok;
}

// Adds the transitions for the same spans that AddColorSources filled, using the class chosen by
// the clip's transition type.
BOOL CBaseTimeline::AddFadeTransitions(IAMTimelineObj* auxObj, const SourceDesc* s) {
    IAMTimelineTransable* aux = nullptr;
    if (FAILED(m_hr = Query(auxObj, &aux))) return FALSE;
    const FadeTimes f = FadesOf(s, m_nSourceTiming);
    BOOL ok = TRUE;
    for (int which = 0; which < 2 && ok; ++which) {
        if ((which == 0 ? s->fadeIn : s->fadeOut) != 1) continue;
        IAMTimelineObj* obj = nullptr;
        if (FAILED(m_hr = m_pTimeline->CreateEmptyNode(&obj, TIMELINE_MAJOR_TYPE_TRANSITION))) {
            ok = FALSE;
            break;
        }
        m_hr = obj->SetSubObjectGUID(TransitionClass(s->transitionType));
        if (SUCCEEDED(m_hr))
            m_hr = which == 0 ? obj->SetStartStop(f.inStart, f.inStop) : obj->SetStartStop(f.outStart, f.outStop);
        if (SUCCEEDED(m_hr) && which == 0) {
            IAMTimelineTrans* trans = nullptr;
            if (SUCCEEDED(m_hr = Query(obj, &trans))) {
                // A transition runs from the layers below to its own track, here from clip to
                // colour, which suits a fade-out. A fade-in needs the reverse, colour to clip, so
                // its inputs are swapped.
                m_hr = trans->SetSwapInputs(TRUE);
                trans->Release();
            }
        }
        if (SUCCEEDED(m_hr)) m_hr = aux->TransAdd(obj);
        if (FAILED(m_hr)) ok = FALSE;
        obj->Release();
    }
    aux->Release();
    return ok;
}

// Lays the sound clips end to end as BuildVideoTrack does with pictures, then adds a closing fade
// when the track asks for one.
BOOL CBaseTimeline::BuildAudioTrack(TrackDesc* desc) {
    if (!m_pTimeline || !m_pAudioComp || !desc) {
        m_hr = E_UNEXPECTED;
        return FALSE;
    }
    IAMTimelineObj* trackObj = nullptr;
    if (FAILED(m_hr = m_pTimeline->CreateEmptyNode(&trackObj, TIMELINE_MAJOR_TYPE_TRACK))) return FALSE;
    IAMTimelineTrack* track = nullptr;
    // Position 0 puts the new track before those already there, unlike video tracks, which go to
    // the end.
    BOOL ok = SUCCEEDED(m_hr = m_pAudioComp->VTrackInsBefore(trackObj, 0)) && SUCCEEDED(m_hr = Query(trackObj, &track));
    int64_t t = 0;
    for (auto it = desc->sources.begin(); ok && it != desc->sources.end(); ++it) {
        const SourceDesc* s = *it;
        IAMTimelineObj* srcObj = nullptr;
        IAMTimelineSrc* src = nullptr;
        // Outside timing 1 the clip runs for its out point's length and not for the probed length.
        const int64_t span = m_nSourceTiming == 1 ? s->outPoint - s->inPoint : s->outPoint;
        m_hr = PlaceSource(m_pTimeline, track, s, t, span, m_nSourceTiming == 1, &srcObj, &src);
        if (!srcObj) {
            ok = FALSE;
            break;
        }
        if (FAILED(m_hr)) ok = FALSE;
        t += span;
        ReleaseAndNull(src);
        srcObj->Release();
    }
    // Kind 1 gets no closing fade. The result is not looked at, so a failed fade leaves the track
    // in place with its sound unfaded.
    if (ok && desc->audioFade && (desc->kind == 0 || desc->kind == 2 || desc->kind == 3 || desc->kind == 4))
        AddAudioFadeOut(trackObj, desc);
    ReleaseAndNull(track);
    trackObj->Release();
    return ok;
}

BOOL CBaseTimeline::AddAudioFadeOut(IAMTimelineObj* trackObj, const TrackDesc* desc) {
    int64_t total = 0;
    for (const SourceDesc* s : desc->sources) total += s->outPoint - s->inPoint;
    // A track under 5 s keeps its full volume to the end, and that counts as success.
    if (total < kAudioFadeMinimum) return TRUE;
    IAMTimelineEffectable* fx = nullptr;
    if (FAILED(m_hr = Query(trackObj, &fx))) return FALSE;
    IAMTimelineObj* obj = nullptr;
    if (SUCCEEDED(m_hr = m_pTimeline->CreateEmptyNode(&obj, TIMELINE_MAJOR_TYPE_EFFECT))) {
        m_hr = obj->SetSubObjectGUID(CLSID_AudMixer);
        // The effect starts at 0 and covers the whole track, so the times of the volume points
        // below are also track times.
        if (SUCCEEDED(m_hr)) m_hr = obj->SetStartStop(0, total);
        if (SUCCEEDED(m_hr)) m_hr = fx->EffectInsBefore(obj, -1);
        if (SUCCEEDED(m_hr)) {
            // Three points describe the volume. For a 60 s track it is 1.0 at 0 and at 57 s, then
            // slides to 0.0 at 60 s.
            DEXTER_VALUE v[3] = {};
            for (auto& x : v) x.v.vt = VT_R8;
            v[0].v.dblVal = 1.0;
            v[0].rt = 0;
            v[1].v.dblVal = 1.0;
            v[1].rt = total - kFadeLength;
            v[2].v.dblVal = 0.0;
            v[2].rt = total;
            // 1 asks for a gradual change from the point before; the 0 left in the others means a
            // jump.
            v[2].dwInterp = 1;
            m_hr = SetProperty(obj, L"Vol", v, 3);
        }
        obj->Release();
    }
    fx->Release();
    return SUCCEEDED(m_hr);
}

// Copies a filter's settings into its stage and appends the stage to the chain. Kinds without a
// case go in with the settings their stage already has.
BOOL CBaseTimeline::AddFilterStage(const MovieFilterEntry& entry) {
    if (!m_pFilterChain || !entry.info || !entry.stage) return FALSE;
    const DIGITALFILTERINFO& info = *entry.info;
    CPixelFilter* stage = entry.stage;
    switch (info.kind) {
    case kFilterDeinterlace:
        // The stage code is checked before the cast, as writing through the wrong class would
        // overwrite other members. On a mismatch the settings are skipped but the stage is still
        // added.
        if (stage->stageCode == kStageNonInterless)
            static_cast<CNonInterlessFilter*>(stage)->mode = static_cast<uint8_t>(info.deinterlaceType);
        break;
    case kFilterSharpness:
        if (stage->stageCode == kStageSharpness) {
            auto* s = static_cast<CSharpnessFilter*>(stage);
            s->strength = static_cast<uint8_t>(info.sharpnessStrength);
            s->neighbourhood = static_cast<uint8_t>(info.sharpnessNeighbourhood);
        }
        break;
    case kFilterEdge:
        if (stage->stageCode == kStageEdge)
            static_cast<CEdgeFilter*>(stage)->strength = static_cast<uint8_t>(info.edgeStrength);
        break;
    case kFilterVerticalGhostCut:
        // Gains are passed on when they are marked valid and there is at least one; the count is
        // capped at kFilterColumnValues.
        if (stage->stageCode == kStageVerticalGhostCut && info.columnValuesValid && info.columnCount > 0)
            static_cast<CVerticalGhostCutFilter*>(stage)->SetColumnGains(
                info.columnValues, std::min(info.columnCount, static_cast<int32_t>(kFilterColumnValues)));
        break;
    default: break;
    }
    // AddStage answers 0 for success, which is turned into TRUE here.
    return m_pFilterChain->AddStage(stage) == 0;
}

// Fills the owner's filter chain with the enabled filters and adds one effect over the whole track
// that runs it. It relies on m_totalVideoLength, so BuildVideoTrack calls it after placing the
// clips.
BOOL CBaseTimeline::AddEffectFilter(IAMTimelineObj* trackObj) {
    MovieEffectData* data = EffectData() ? EffectData()(m_pOwner) : nullptr;
    // With timing 1, having no enabled filter is success with nothing added. Other timings go on
    // and add the effect even with an empty chain.
    if (m_nSourceTiming == 1) {
        bool anyEnabled = false;
        if (data)
            for (const MovieFilterEntry& e : data->filters)
                if (e.info && e.info->enabled) anyEnabled = true;
        if (!anyEnabled) return TRUE;
    }
    if (!data || !data->chain) {
        m_hr = E_UNEXPECTED;
        return FALSE;
    }
    if (!IsEffectFilterInstalled()) {
        m_hr = REGDB_E_CLASSNOTREG;
        return FALSE;
    }
    m_pFilterChain = data->chain;
    // The chain comes from the effect data and may still hold the stages of an earlier build,
    // which would otherwise run twice.
    m_pFilterChain->RemoveAll();
    int64_t frameDuration = data->frameDuration;
    if (frameDuration <= 0)
        frameDuration = m_dFrameRate > 0 ? static_cast<int64_t>(10000000.0 / m_dFrameRate) : kFallbackFrameDuration;
    // Repeated because a huge rate can round the quotient down to 0, and the next line divides by
    // it.
    if (frameDuration <= 0) frameDuration = kFallbackFrameDuration;
    // The length counted in whole frames: 60 s at 400000 units a frame is 600000000 / 400000 =
    // 1500.
    m_pFilterChain->length = static_cast<uint32_t>(data->duration / frameDuration);
    // Effects are off while the track is changed and come back on at the very end. A failure in
    // between leaves them off.
    if (FAILED(m_hr = m_pTimeline->EnableEffects(FALSE))) return FALSE;
    // The stages run in the order of the list. One that cannot be added is left out and does not
    // stop the others.
    for (const MovieFilterEntry& e : data->filters)
        if (e.info && e.info->enabled) AddFilterStage(e);
    IAMTimelineEffectable* fx = nullptr;
    if (FAILED(m_hr = Query(trackObj, &fx))) return FALSE;
    IAMTimelineObj* obj = nullptr;
    if (SUCCEEDED(m_hr = m_pTimeline->CreateEmptyNode(&obj, TIMELINE_MAJOR_TYPE_EFFECT))) {
        m_hr = obj->SetSubObjectGUID(CLSID_EffectFilter);
        if (SUCCEEDED(m_hr)) m_hr = obj->SetStartStop(0, m_totalVideoLength);
        if (SUCCEEDED(m_hr)) m_hr = fx->EffectInsBefore(obj, -1);
        if (SUCCEEDED(m_hr)) {
            // The chain's address, pointer-sized (a 32-bit value would cut a 64-bit address).
            DEXTER_VALUE v{};
            v.v.vt = VT_UI8;
            v.v.ullVal = static_cast<ULONGLONG>(reinterpret_cast<uintptr_t>(m_pFilterChain));
            // Only the address is passed, which keeps nothing alive: the chain must outlast the
            // effect that uses it, in the same process.
            m_hr = SetProperty(obj, L"ManagerAddr", &v, 1);
        }
        obj->Release();
    }
    fx->Release();
    if (FAILED(m_hr)) return FALSE;
    m_hr = m_pTimeline->EnableEffects(TRUE);
    return SUCCEEDED(m_hr);
}

// Places the track's picture as a rectangle within the frame, through one transition that covers
// the whole track.
BOOL CBaseTimeline::AddCompositor(IAMTimelineObj* trackObj, const TrackDesc* desc) {
    int64_t total = 0;
    for (const SourceDesc* s : desc->sources) total += s->outPoint - s->inPoint;
    // The first clip's rectangle counts for the whole track, so later clips should carry the same
    // one. A track without clips gets an empty rectangle and length 0.
    const RECT r = desc->sources.empty() ? RECT{} : desc->sources.front()->placement;
    IAMTimelineTransable* trans = nullptr;
    if (FAILED(m_hr = Query(trackObj, &trans))) return FALSE;
    IAMTimelineObj* obj = nullptr;
    if (SUCCEEDED(m_hr = m_pTimeline->CreateEmptyNode(&obj, TIMELINE_MAJOR_TYPE_TRANSITION))) {
        m_hr = obj->SetSubObjectGUID(CLSID_DxtCompositor);
        if (SUCCEEDED(m_hr)) m_hr = obj->SetStartStop(0, total);
        if (SUCCEEDED(m_hr))
            m_hr = SetIntProperties(obj, {{L"Width", r.right - r.left},
                                          {L"Height", r.bottom - r.top},
                                          {L"OffsetX", r.left},
                                          {L"OffsetY", r.top}});
        if (SUCCEEDED(m_hr)) m_hr = trans->TransAdd(obj);
        obj->Release();
    }
    trans->Release();
    return SUCCEEDED(m_hr);
}

// The list owns its tracks, and deleting a track deletes its clips, so pointers to either are dead
// after this.
BOOL CBaseTimeline::ClearTracks() {
    for (TrackDesc* t : m_tracks) delete t;
    m_tracks.clear();
    return TRUE;
}

// m_pOwner must point to a CDVDItem: the static_cast takes that as given, and just the step to
// CDVDMenu is checked at run time.
int CBaseTimeline::GetOwnerPlayLength() {
    // The owner menu's background-music play length; an owner that is no menu page (or none)
    // plays the whole file.
    auto* page = m_pOwner ? dynamic_cast<CDVDMenu*>(static_cast<CDVDItem*>(m_pOwner)) : nullptr;
    return page ? page->m_nMusicPlayLength : 0;
}

BOOL CBaseTimeline::GetFrameDuration(int64_t* duration) {
    if (!duration) return FALSE;
    *duration = m_frameDuration;
    return TRUE;
}

// Fails until AddVideoGroup has read a size, and then leaves the outputs untouched. It reports the
// coded size, so a 720 x 480 movie shown as 720 x 405 still gives 480 lines.
BOOL CBaseTimeline::GetSourceSize(int* width, int* height) {
    if (!width || !height || m_nSourceWidth == 0 || m_nSourceHeight == 0) return FALSE;
    *width = m_nSourceWidth;
    *height = m_nSourceHeight;
    return TRUE;
}

// Takes the effects off the tracks of the video groups, leaving sound groups and their volume
// fades alone. Effects are switched off while it works, and an early return leaves them off.
BOOL CBaseTimeline::RemoveAllEffects() {
    if (!m_pTimeline) return FALSE;
    if (FAILED(m_hr = m_pTimeline->EnableEffects(FALSE))) return FALSE;
    long groups = 0;
    if (FAILED(m_hr = m_pTimeline->GetGroupCount(&groups))) return FALSE;
    for (long g = 0; g < groups; ++g) {
        IAMTimelineObj* groupObj = nullptr;
        if (FAILED(m_hr = m_pTimeline->GetGroup(&groupObj, g))) return FALSE;
        IAMTimelineGroup* group = nullptr;
        IAMTimelineComp* comp = nullptr;
        AM_MEDIA_TYPE mt{};
        BOOL ok = SUCCEEDED(m_hr = Query(groupObj, &group)) && SUCCEEDED(m_hr = group->GetMediaType(&mt));
        const bool video = ok && mt.majortype == MEDIATYPE_Video;
        // Freed here whether or not the query worked, since only the major type is needed
        // afterwards.
        FreeMediaType(mt);
        if (ok && video) {
            long tracks = 0;
            ok = SUCCEEDED(m_hr = Query(groupObj, &comp)) && SUCCEEDED(m_hr = comp->VTrackGetCount(&tracks));
            for (long i = 0; ok && i < tracks; ++i) {
                IAMTimelineObj* trackObj = nullptr;
                IAMTimelineEffectable* fx = nullptr;
                long effects = 0;
                ok = SUCCEEDED(m_hr = comp->GetVTrack(&trackObj, i)) && SUCCEEDED(m_hr = Query(trackObj, &fx)) &&
                     SUCCEEDED(m_hr = fx->EffectGetCount(&effects));
                for (long k = 0; ok && k < effects; ++k) {
                    IAMTimelineObj* effect = nullptr;
                    // Index 0 each time, because taking one effect out moves the rest down.
                    // Counting up with k would skip every second one.
                    ok = SUCCEEDED(m_hr = fx->GetEffect(&effect, 0)) && SUCCEEDED(m_hr = effect->RemoveAll());
                    ReleaseAndNull(effect);
                }
                // The releases run after a failed step too; the pointers start as null, so those
                // not reached are passed over.
                ReleaseAndNull(fx);
                ReleaseAndNull(trackObj);
            }
        }
        ReleaseAndNull(comp);
        ReleaseAndNull(group);
        groupObj->Release();
        // Checked after the releases so that an early return leaks no reference.
        if (!ok) return FALSE;
    }
    m_hr = m_pTimeline->EnableEffects(TRUE);
    return SUCCEEDED(m_hr);
}

// Fills the flags in the order of TransitionClass: flag 0 is the fade of types 0 and 1, and flag i
// stands for type i + 1 after that, so flag 5 is type 6. The answer is TRUE even when no class is
// installed.
BOOL CBaseTimeline::GetInstalledTransitions(BOOL flags[6]) {
    if (!flags) return FALSE;
    for (int i = 0; i < 6; ++i) flags[i] = FALSE;
    const GUID classes[6] = {CLSID_DxtFade, CLSID_DxtWipeRight, CLSID_DxtWipeDown,
                             CLSID_DxtSlideLeft, CLSID_DxtIris, CLSID_DxtBarnDoor};
    for (const GUID& g : InstalledClasses(CLSID_VideoEffects2Category))
        for (int i = 0; i < 6; ++i)
            if (g == classes[i]) flags[i] = TRUE;
    return TRUE;
}

// Looks in the category of one-input effects, where the two-input transitions are not listed.
// AddEffectFilter asks this first, so that a missing registration gives a clear error before the
// chain is touched.
BOOL CBaseTimeline::IsEffectFilterInstalled() {
    for (const GUID& g : InstalledClasses(CLSID_VideoEffects1Category))
        if (g == CLSID_EffectFilter) return TRUE;
    return FALSE;
}

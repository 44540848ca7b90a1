/*
 * Builds a movie from a list of pictures and optional music with DirectShow Editing Services and
 * encodes it to an MPEG-2 file. Run drives the work: it fills a timeline with a video group and an
 * audio group, has the render engine turn them into a filter graph, connects the two group outputs
 * to the encoder, then runs the graph and waits for it. The steps share COM interfaces held in
 * members, so each depends on the ones before it. The video group must be added before the audio
 * group, because the output pins are later fetched by group number.
 */
#include "app/pictures/slideshow/slideshow.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/pictures/slideshow/mpegaudio.h"
#include "platform/com/com.h"
#include "platform/media/media_length.h"
#include "platform/media/streams.h"

namespace {

// REFERENCE_TIME counts in units of 100 ns, so one second is 10,000,000 of them.
constexpr LONGLONG kUnits = 10000000;

// Takes the pointer by reference and clears it, so a second call on the same variable does
// nothing. The cleanup paths rely on this to release whatever was obtained so far.
template <class T>
void SafeRelease(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// Queries an interface with a null result on a null source. On success the caller owns a new
// reference and must release it.
template <class T>
HRESULT As(IUnknown* from, REFIID iid, T** out) {
    *out = nullptr;
    return from ? from->QueryInterface(iid, reinterpret_cast<void**>(out)) : E_POINTER;
}

// Copying bytes lets the offset be any position in the block, aligned or not. The caller must make
// sure that offset + 4 stays inside the block.
void PutInt(BYTE* block, int offset, int value) { std::memcpy(block + offset, &value, 4); }

// A property setter holding one property with two values, linearly interpolated from time 0 to
// length.
HRESULT MakeRamp(const wchar_t* name, VARIANT first, VARIANT second, REFERENCE_TIME length,
                 IPropertySetter** out) {
    *out = nullptr;
    IPropertySetter* setter = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_PropertySetter, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IPropertySetter, reinterpret_cast<void**>(&setter));
    if (FAILED(hr)) return hr;
    // The count of 2 must match the number of entries in the values array that AddProp reads.
    DEXTER_PARAM param{SysAllocString(name), 0, 2};
    DEXTER_VALUE values[2]{};
    values[0].v = first;
    values[0].rt = 0;
    // The first value applies at once at time 0, and the second is reached gradually at length.
    // Times count from the start of the object that carries the setter, not from the start of the
    // movie. A ramp from 255 to 0 over 2 s therefore stands at 127.5 after 1 s.
    values[0].dwInterp = DEXTERF_JUMP;
    values[1].v = second;
    values[1].rt = length;
    values[1].dwInterp = DEXTERF_INTERPOLATE;
    hr = setter->AddProp(param, values);
    SysFreeString(param.Name);
    if (FAILED(hr)) {
        setter->Release();
        return hr;
    }
    *out = setter;
    return S_OK;
}

// A VT_R8 variant owns no memory, so the copies made of it need no VariantClear.
VARIANT Real(double v) {
    VARIANT var{};
    var.vt = VT_R8;
    var.dblVal = v;
    return var;
}

// Tries three signs in turn: a known subtype, a format tag carried in the subtype, and the tag in
// the format block. GetAudioInfo uses the answer to decide how the length is measured.
bool IsMpegAudio(const AM_MEDIA_TYPE& mt) {
    if (mt.subtype == MEDIASUBTYPE_MPEG1Audio || mt.subtype == MEDIASUBTYPE_MPEG2_AUDIO ||
        mt.subtype == MEDIASUBTYPE_MP3 || mt.subtype == MEDIASUBTYPE_MPEG1Payload)
        return true;
    // Wave-format subtypes: the format tag in the first field, the common tail after it.
    GUID tail = mt.subtype;
    // Overwriting Data1 makes the comparison cover just the other fields of the GUID; the tag
    // itself is still read from the untouched mt.subtype.
    tail.Data1 = MEDIASUBTYPE_PCM.Data1;
    if (tail == MEDIASUBTYPE_PCM && (mt.subtype.Data1 == 0x50 || mt.subtype.Data1 == 0x55))
        return true;
    // The size is checked before the cast, so a block too short for a WAVEFORMATEX is never read
    // as one.
    if (mt.formattype == FORMAT_WaveFormatEx && mt.pbFormat && mt.cbFormat >= sizeof(WAVEFORMATEX)) {
        const WORD tag = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat)->wFormatTag;
        return tag == 0x50 || tag == 0x55;
    }
    return false;
}

}  // namespace

// Returns the pin with the given zero-based index among those of one direction, or null. The
// caller owns the returned reference.
IPin* GetPin(IBaseFilter* filter, PIN_DIRECTION direction, int index) {
    if (!filter) return nullptr;
    IEnumPins* pins = nullptr;
    if (FAILED(filter->EnumPins(&pins)) || !pins) return nullptr;
    IPin* pin = nullptr;
    IPin* found = nullptr;
    while (!found && pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION d;
        // The index goes down only when the direction matches, because && stops earlier otherwise.
        // With pins in, out, out and index 1 for outputs, the first output lowers it to 0 and the
        // second is returned.
        if (SUCCEEDED(pin->QueryDirection(&d)) && d == direction && index-- == 0) {
            found = pin;
            // Leaving the loop here skips the Release below, which keeps the reference for the
            // caller.
            break;
        }
        pin->Release();
    }
    pins->Release();
    return found;
}

CSlideShowMaker::CSlideShowMaker() {
    std::memset(videoSettings_, 0, sizeof(videoSettings_));
    std::memset(audioSettings_, 0, sizeof(audioSettings_));
    std::memset(muxSettings_, 0, sizeof(muxSettings_));
    comInit_ = CoInitialize(nullptr);
}

// The interfaces must go before COM is shut down. CoUninitialize balances only a successful
// CoInitialize, and S_FALSE, meaning COM was already initialized on this thread, counts as a
// success too.
CSlideShowMaker::~CSlideShowMaker() {
    ReleaseAll();
    if (SUCCEEDED(comInit_)) CoUninitialize();
}

// Stops the graph before anything in it is released, then lets go of the pins and filters before
// the graph itself. Null members are skipped, so this works after a run that failed at any step.
void CSlideShowMaker::ReleaseAll() {
    if (control_) control_->Stop();
    SafeRelease(control_);
    SafeRelease(events_);
    SafeRelease(videoPin_);
    SafeRelease(audioPin_);
    SafeRelease(smartTee_);
    SafeRelease(builder_);
    SafeRelease(graph_);
    SafeRelease(spareSlot_);
    // ScrapIt tears down what the engine built before its reference is dropped, while the timeline
    // it was given still exists.
    if (engine_) engine_->ScrapIt();
    SafeRelease(engine_);
    // Groups and timeline refer to each other, so the groups are cleared first; a plain Release
    // would not free them.
    if (timeline_) timeline_->ClearAllGroups();
    SafeRelease(timeline_);
}

HRESULT CSlideShowMaker::CreateTimeline() {
    SafeRelease(timeline_);
    return CoCreateInstance(CLSID_AMTimeline, nullptr, CLSCTX_INPROC_SERVER, IID_IAMTimeline,
                            reinterpret_cast<void**>(&timeline_));
}

// Most failures come back as a plain E_FAIL. The job is also written to: timing modes 1 and 2
// replace its slideDuration with the computed one.
HRESULT CSlideShowMaker::Run(const wchar_t* output, SlideShowMovieParams* job) {
    if (!output || !*output || !job) return E_FAIL;
    // Later steps read these copies rather than the job: the volume fade uses fadeOut_, and the
    // encoder setup uses pal_.
    pal_ = job->pal;
    timingMode_ = job->timingMode;
    overlap_ = job->overlap;
    fadeOut_ = job->fadeOut;
    if (FAILED(CreateTimeline())) return E_FAIL;

    CMediaType audioType;
    double seconds = 0;
    double audioSeconds = 0;
    HRESULT hr;
    // Each mode must settle totalDuration_ and the slide duration before BuildVideoGroup, which
    // places the pictures by that duration.
    switch (timingMode_) {
    case 0:
        // The cast comes before the multiplication so that the product is computed in 64 bits.
        totalDuration_ = static_cast<LONGLONG>(job->count) * job->slideDuration;
        // A picture that cannot be found leaves a movie with holes: stop here.
        if (FAILED(BuildVideoGroup(job))) return E_FAIL;
        if (FAILED(GetAudioInfo(job->music, &audioType, &seconds))) return E_FAIL;
        // Dividing two integers keeps whole seconds only: a show of 12.5 s asks for 12 s of music.
        audioSeconds = static_cast<double>(totalDuration_ / kUnits);
        break;
    case 1:
        // A missing path returns 1, which is not a failure code, so it passes the first test and
        // is caught by the comparison with S_OK. The other two modes accept it and make a silent
        // movie.
        hr = GetAudioInfo(job->music, &audioType, &seconds);
        if (FAILED(hr)) return hr;
        // Without music there is no length to spread the slides over.
        if (hr != S_OK || seconds <= 0 || job->count == 0) return E_FAIL;
        // Music of 185.7 s gives a show of 185 s, and ten slides then last 18.5 s each. The audio
        // keeps the full 185.7 s.
        totalDuration_ = static_cast<LONGLONG>(std::floor(seconds)) * kUnits;
        job->slideDuration = totalDuration_ / job->count;
        if (FAILED(BuildVideoGroup(job))) return E_FAIL;
        audioSeconds = seconds;
        break;
    case 2:
        // Guards the division below against a count of zero.
        if (job->count < 1) return E_FAIL;
        totalDuration_ = job->totalDuration;
        job->slideDuration = totalDuration_ / job->count;
        if (FAILED(BuildVideoGroup(job))) return E_FAIL;
        if (FAILED(GetAudioInfo(job->music, &audioType, &seconds))) return E_FAIL;
        audioSeconds = static_cast<double>(totalDuration_ / kUnits);
        break;
    default:
        return E_FAIL;
    }

    if (FAILED(BuildAudioGroup(job->music, &audioType, audioSeconds))) return E_FAIL;
    if (FAILED(CreateRenderEngine())) return E_FAIL;
    if (FAILED(GetGroupOutputPins())) return E_FAIL;
    if (FAILED(BuildOutputGraph(output, job->width, job->height))) return E_FAIL;

    if (FAILED(As(graph_, IID_IMediaControl, &control_)) ||
        FAILED(As(graph_, IID_IMediaEvent, &events_)))
        return E_FAIL;
    // The file is written as fast as the graph can go, not in real time.
    IMediaFilter* mediaFilter = nullptr;
    // Failure here is not fatal: the graph then keeps its clock and still runs.
    if (SUCCEEDED(As(graph_, IID_IMediaFilter, &mediaFilter))) {
        mediaFilter->SetSyncSource(nullptr);
        mediaFilter->Release();
    }
    if (FAILED(control_->Run())) {
        // Some filters may have started even though Run as a whole failed, so the graph is stopped
        // explicitly.
        control_->Stop();
        return E_FAIL;
    }
    // The wait is bounded generously by the movie's length: ten times real time plus five
    // minutes. A graph that has not finished by then is stopped and the run fails.
    REFERENCE_TIME length = totalDuration_;
    // In mode 1 the music can outlast the pictures by a fraction of a second, so the longer of the
    // two sets the limit.
    if (audioSeconds * kUnits > length) length = static_cast<REFERENCE_TIME>(audioSeconds * kUnits);
    // A 60 s movie gives 60000 ms times 10 plus 300000 ms, which is 900000 ms or 15 minutes. The
    // cap on the next line keeps the value within a 32-bit long.
    const double limitMs = static_cast<double>(length) / 10000.0 * 10.0 + 5.0 * 60.0 * 1000.0;
    const long timeout = limitMs > 2.0e9 ? 2000000000L : static_cast<long>(limitMs);
    long code = 0;
    hr = events_->WaitForCompletion(timeout, &code);
    // The graph is stopped on success and on failure alike, before the result is judged.
    control_->Stop();
    SafeRelease(spareSlot_);
    // A wait that ran out (E_ABORT) or a graph that stopped on an error leaves no usable movie.
    if (FAILED(hr) || code != EC_COMPLETE) return E_FAIL;
    return hr;
}

// Lays the pictures alternately on two tracks so that neighbours can overlap, and gives fades to
// the second track alone. A picture there fades in over the one before it, and its fade-out
// uncovers the one after it.
HRESULT CSlideShowMaker::BuildVideoGroup(SlideShowMovieParams* job) {
    if (!timeline_ || !job || !job->pictures || job->count == 0) return E_FAIL;
    IAMTimelineObj* group = nullptr;
    IAMTimelineGroup* groupIf = nullptr;
    IAMTimelineComp* comp = nullptr;
    IAMTimelineObj* tracks[2] = {nullptr, nullptr};
    HRESULT hr = timeline_->CreateEmptyNode(&group, TIMELINE_MAJOR_TYPE_GROUP);
    // Each exit goes through this lambda, which drops the local references. Objects already added
    // to the timeline live on through the references it holds.
    auto done = [&](HRESULT result) {
        for (IAMTimelineObj*& t : tracks) SafeRelease(t);
        SafeRelease(comp);
        SafeRelease(groupIf);
        SafeRelease(group);
        return result;
    };
    if (FAILED(hr)) return done(hr);
    if (FAILED(hr = As(group, IID_IAMTimelineGroup, &groupIf))) return done(hr);
    groupIf->SetPreviewMode(FALSE);

    const int width = job->width;
    const int height = job->height;
    // A negative height marks a top-down bitmap; the buffer size needs the plain number of rows.
    const LONG rows = height < 0 ? -height : height;
    // Rows are padded to a multiple of four bytes: 641 pixels need 1923 bytes, and (15384 + 31) /
    // 8 = 1926 is rounded down to 1924.
    const DWORD stride = static_cast<DWORD>(((width * 24 + 31) / 8) & ~3);
    const DWORD imageSize = stride * static_cast<DWORD>(rows);
    CMediaType mt;
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = MEDIASUBTYPE_RGB24;
    mt.formattype = FORMAT_VideoInfo;
    mt.bFixedSizeSamples = TRUE;
    mt.lSampleSize = imageSize;
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    if (!vih) return done(E_OUTOFMEMORY);
    std::memset(vih, 0, sizeof(VIDEOINFOHEADER));
    vih->bmiHeader.biSize = 40;
    vih->bmiHeader.biWidth = width;
    vih->bmiHeader.biHeight = height;
    vih->bmiHeader.biPlanes = 1;
    vih->bmiHeader.biBitCount = 24;
    vih->bmiHeader.biSizeImage = imageSize;
    if (FAILED(hr = groupIf->SetMediaType(&mt))) return done(hr);
    // NTSC at its real rate, 30000/1001, so the frames match what the encoder is told.
    groupIf->SetOutputFPS(job->pal ? 25.0 : 30000.0 / 1001.0);
    if (FAILED(hr = timeline_->AddGroup(group))) return done(hr);

    if (FAILED(hr = As(group, IID_IAMTimelineComp, &comp))) return done(hr);
    for (IAMTimelineObj*& t : tracks) {
        if (FAILED(hr = timeline_->CreateEmptyNode(&t, TIMELINE_MAJOR_TYPE_TRACK))) return done(hr);
        // A position of -1 appends, so tracks[1] gets the higher priority and covers tracks[0]
        // where both have a picture.
        if (FAILED(hr = comp->VTrackInsBefore(t, -1))) return done(hr);
    }

    const LONGLONG d = job->slideDuration;
    const LONGLONG o = job->overlap;
    for (UINT i = 0; i < job->count; ++i) {
        IAMTimelineObj* track = tracks[i & 1];
        IAMTimelineObj* source = nullptr;
        IAMTimelineSrc* src = nullptr;
        IAMTimelineTrack* trackIf = nullptr;
        auto next = [&](HRESULT result) {
            SafeRelease(trackIf);
            SafeRelease(src);
            SafeRelease(source);
            return result;
        };
        // With slides of 5 s and an overlap of 1 s, the pictures run 0-5, 4-10 and 9-15 s. The
        // first and third share a track without touching, which holds as long as the overlap is
        // not longer than a slide.
        const REFERENCE_TIME start = i == 0 ? 0 : i * d - o;
        const REFERENCE_TIME stop = (i + 1) * d;
        if (FAILED(hr = timeline_->CreateEmptyNode(&source, TIMELINE_MAJOR_TYPE_SOURCE)) ||
            FAILED(hr = source->SetStartStop(start, stop)) ||
            FAILED(hr = As(source, IID_IAMTimelineSrc, &src)))
            return done(next(hr));
        BSTR name = SysAllocString(job->pictures[i] ? job->pictures[i] : L"");
        hr = src->SetMediaName(name);
        SysFreeString(name);
        if (FAILED(hr) || FAILED(hr = src->SetStretchMode(job->stretchMode)) ||
            FAILED(hr = src->SetMediaLength(d)) || FAILED(hr = src->SetDefaultFPS(0.0)) ||
            FAILED(hr = As(track, IID_IAMTimelineTrack, &trackIf)) ||
            FAILED(hr = trackIf->SrcAdd(source)))
            return done(next(hr));
        // The source now belongs to the track, so the local references are dropped before the next
        // picture.
        next(S_OK);
        // In the same example picture 1 fades in from 4 to 5 s and out from 9 to 10 s, exactly
        // while its neighbours are on the track below. The results are not checked, so a failed
        // fade does not end the build.
        if (i & 1) {
            AddFade(track, i * d - o, i * d, FALSE);
            AddFade(track, (i + 1) * d - o, (i + 1) * d, TRUE);
        }
    }
    // Every picture must exist: a missing one makes the whole show fail.
    hr = timeline_->ValidateSourceNames(SFN_VALIDATEF_CHECK | SFN_VALIDATEF_POPUP |
                                            SFN_VALIDATEF_REPLACE,
                                        nullptr, 0);
    // Success codes other than S_OK also count as failure here.
    return done(hr == S_OK ? S_OK : E_FAIL);
}

// Ramps the picture's alpha between 0 and 255, then adds a key over the same span that turns this
// alpha into transparency. After the first error the remaining steps are skipped, but the releases
// still run.
HRESULT CSlideShowMaker::AddFade(IAMTimelineObj* track, REFERENCE_TIME start, REFERENCE_TIME stop,
                                 BOOL fadeOut) {
    if (!timeline_ || !track) return E_FAIL;
    IPropertySetter* setter = nullptr;
    IAMTimelineObj* effect = nullptr;
    IAMTimelineEffectable* effectable = nullptr;
    // The ramp's length equals the effect's span, so the last value is reached exactly at stop.
    HRESULT hr = MakeRamp(L"alpha", Real(fadeOut ? 255.0 : 0.0), Real(fadeOut ? 0.0 : 255.0),
                          stop - start, &setter);
    if (SUCCEEDED(hr)) hr = timeline_->CreateEmptyNode(&effect, TIMELINE_MAJOR_TYPE_EFFECT);
    if (SUCCEEDED(hr)) hr = effect->SetSubObjectGUID(CLSID_DxtAlphaSetter);
    if (SUCCEEDED(hr)) hr = effect->SetStartStop(start, stop);
    if (SUCCEEDED(hr)) hr = effect->SetPropertySetter(setter);
    if (SUCCEEDED(hr)) hr = As(track, IID_IAMTimelineEffectable, &effectable);
    if (SUCCEEDED(hr)) hr = effectable->EffectInsBefore(effect, -1);
    SafeRelease(effectable);
    SafeRelease(effect);
    SafeRelease(setter);
    if (SUCCEEDED(hr)) hr = AddAlphaKey(track, start, stop);
    return hr;
}

// Adds a transition that mixes this track with what lies below it according to alpha. Without it
// the ramp set by AddFade would change alpha but not blend the two pictures.
HRESULT CSlideShowMaker::AddAlphaKey(IAMTimelineObj* track, REFERENCE_TIME start,
                                     REFERENCE_TIME stop) {
    if (!timeline_ || !track) return E_FAIL;
    IPropertySetter* setter = nullptr;
    IAMTimelineObj* trans = nullptr;
    IAMTimelineTransable* transable = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_PropertySetter, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IPropertySetter, reinterpret_cast<void**>(&setter));
    if (SUCCEEDED(hr)) {
        DEXTER_PARAM param{SysAllocString(L"KeyType"), 0, 1};
        DEXTER_VALUE value{};
        value.v.vt = VT_BSTR;
        // The key type is passed as text in a BSTR, which has to be freed by hand after AddProp.
        value.v.bstrVal = SysAllocString(L"3");  // key on alpha
        hr = setter->AddProp(param, &value);
        SysFreeString(value.v.bstrVal);
        SysFreeString(param.Name);
    }
    if (SUCCEEDED(hr)) hr = timeline_->CreateEmptyNode(&trans, TIMELINE_MAJOR_TYPE_TRANSITION);
    if (SUCCEEDED(hr)) hr = trans->SetSubObjectGUID(CLSID_DxtKey);
    if (SUCCEEDED(hr)) hr = trans->SetStartStop(start, stop);
    if (SUCCEEDED(hr)) hr = trans->SetPropertySetter(setter);
    if (SUCCEEDED(hr)) hr = As(track, IID_IAMTimelineTransable, &transable);
    if (SUCCEEDED(hr)) hr = transable->TransAdd(trans);
    SafeRelease(transable);
    SafeRelease(trans);
    SafeRelease(setter);
    return hr;
}

// Finds the first audio stream and reports its format and length. Returns 1 without a path,
// leaving both outputs untouched, and E_FAIL when the file has no audio stream.
HRESULT CSlideShowMaker::GetAudioInfo(const wchar_t* path, AM_MEDIA_TYPE* mediaType,
                                      double* seconds) {
    if (!path || !*path) return 1;
    IMediaDet* det = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_MediaDet, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaDet,
                                  reinterpret_cast<void**>(&det));
    if (FAILED(hr)) return hr;
    BSTR name = SysAllocString(path);
    hr = det->put_Filename(name);
    SysFreeString(name);
    long streams = 0;
    if (SUCCEEDED(hr)) hr = det->get_OutputStreams(&streams);
    // From here on the detector must be released on each way out.
    if (FAILED(hr)) {
        det->Release();
        return hr;
    }
    for (long i = 0; i < streams; ++i) {
        GUID major = GUID_NULL;
        // A stream that cannot be selected or queried is passed over like one that is not audio.
        if (FAILED(det->put_CurrentStream(i)) || FAILED(det->get_StreamType(&major)) ||
            major != MEDIATYPE_Audio)
            continue;
        AM_MEDIA_TYPE mt{};
        hr = det->get_StreamMediaType(&mt);
        if (FAILED(hr)) break;
        double length = 0;
        int version = 0, layer = 0;
        DWORD avg = 0, peak = 0, rate = 0, ms = 0;
        // MPEG audio is timed by adding up its frames, so 185700 ms becomes 185.7 s. If that scan
        // fails, the length comes from the detector, as for other formats.
        if (IsMpegAudio(mt) &&
            ReadMpegAudioInfo(path, &version, &layer, &avg, &peak, &rate, &ms))
            length = ms / 1000.0;
        else
            hr = det->get_StreamLength(&length);
        // A length the program cannot hold: the music is of an invalid format.
        if (SUCCEEDED(hr) && !MediaSecondsToUnits(length, nullptr)) hr = VFW_E_INVALID_FILE_FORMAT;
        if (seconds) *seconds = SUCCEEDED(hr) ? length : 0;
        if (mediaType) {
            // The old format block is freed before it is overwritten, so the caller must pass an
            // initialized media type. Ownership of the new block passes to the caller even when
            // the length turned out invalid.
            FreeMediaType(*mediaType);
            *mediaType = mt;  // hands the format block over
        } else {
            FreeMediaType(mt);
        }
        det->Release();
        return hr;
    }
    det->Release();
    return E_FAIL;
}

// Adds the group even without music, because GetGroupOutputPins expects a second group. In that
// case its track stays empty.
HRESULT CSlideShowMaker::BuildAudioGroup(const wchar_t* path, AM_MEDIA_TYPE* mediaType,
                                         double seconds) {
    if (!timeline_ || !mediaType) return E_FAIL;
    IAMTimelineObj* group = nullptr;
    IAMTimelineGroup* groupIf = nullptr;
    HRESULT hr = timeline_->CreateEmptyNode(&group, TIMELINE_MAJOR_TYPE_GROUP);
    if (SUCCEEDED(hr)) hr = As(group, IID_IAMTimelineGroup, &groupIf);
    if (SUCCEEDED(hr)) {
        groupIf->SetPreviewMode(FALSE);
        // Without a path the media type is reset to bare audio, so that the format below is set
        // for a silent movie as well.
        if (!path || !*path) {
            FreeMediaType(*mediaType);
            std::memset(mediaType, 0, sizeof(*mediaType));
            mediaType->majortype = MEDIATYPE_Audio;
        }
        if (mediaType->majortype == MEDIATYPE_Audio) {
            // This is the format the group delivers, whatever the music file holds. Two channels
            // of 16 bits make 4 bytes per sample, and 48000 times 4 gives 192000 bytes per second.
            CMediaType pcm;
            pcm.majortype = MEDIATYPE_Audio;
            pcm.subtype = MEDIASUBTYPE_PCM;
            pcm.formattype = FORMAT_WaveFormatEx;
            pcm.bFixedSizeSamples = TRUE;
            pcm.lSampleSize = 4;
            auto* wfx = reinterpret_cast<WAVEFORMATEX*>(pcm.AllocFormatBuffer(sizeof(WAVEFORMATEX)));
            if (!wfx) hr = E_OUTOFMEMORY;
            if (SUCCEEDED(hr)) {
                std::memset(wfx, 0, sizeof(WAVEFORMATEX));
                wfx->wFormatTag = 1;
                wfx->nChannels = 2;
                wfx->nSamplesPerSec = 48000;
                wfx->nAvgBytesPerSec = 192000;
                wfx->nBlockAlign = 4;
                wfx->wBitsPerSample = 16;
                hr = groupIf->SetMediaType(&pcm);
            }
        }
    }
    if (SUCCEEDED(hr)) hr = timeline_->AddGroup(group);
    const REFERENCE_TIME length = static_cast<REFERENCE_TIME>(seconds * kUnits);
    if (SUCCEEDED(hr)) hr = AddAudioTrack(group, path, 0, length, 0, length);
    SafeRelease(groupIf);
    SafeRelease(group);
    return hr;
}

// Adds a track to the group and, if there is a path, one clip that maps the media range onto the
// timeline range. An empty path or range leaves a track without a clip and is not an error.
HRESULT CSlideShowMaker::AddAudioTrack(IAMTimelineObj* group, const wchar_t* path,
                                       REFERENCE_TIME start, REFERENCE_TIME stop,
                                       REFERENCE_TIME mediaStart, REFERENCE_TIME mediaStop) {
    if (!timeline_ || !group) return E_FAIL;
    IAMTimelineObj* track = nullptr;
    IAMTimelineComp* comp = nullptr;
    HRESULT hr = timeline_->CreateEmptyNode(&track, TIMELINE_MAJOR_TYPE_TRACK);
    if (SUCCEEDED(hr)) hr = As(group, IID_IAMTimelineComp, &comp);
    if (SUCCEEDED(hr)) hr = comp->VTrackInsBefore(track, -1);
    SafeRelease(comp);
    if (SUCCEEDED(hr) && path && *path && mediaStop > 0) {
        // Media cannot start before zero, so the clip starts later by the same amount. With start
        // 0 and mediaStart -2 s, it begins at 2 s with the media at 0, and sound and timeline stay
        // aligned.
        if (mediaStart < 0) {
            start -= mediaStart;
            mediaStart = 0;
        }
        if (mediaStart < mediaStop && start < stop) {
            IAMTimelineObj* source = nullptr;
            IAMTimelineSrc* src = nullptr;
            IAMTimelineTrack* trackIf = nullptr;
            hr = timeline_->CreateEmptyNode(&source, TIMELINE_MAJOR_TYPE_SOURCE);
            if (SUCCEEDED(hr)) hr = source->SetStartStop(start, stop);
            if (SUCCEEDED(hr)) hr = As(source, IID_IAMTimelineSrc, &src);
            if (SUCCEEDED(hr)) {
                BSTR name = SysAllocString(path);
                hr = src->SetMediaName(name);
                SysFreeString(name);
            }
            if (SUCCEEDED(hr)) hr = src->SetMediaTimes(mediaStart, mediaStop);
            if (SUCCEEDED(hr)) hr = As(track, IID_IAMTimelineTrack, &trackIf);
            if (SUCCEEDED(hr)) hr = trackIf->SrcAdd(source);
            SafeRelease(trackIf);
            SafeRelease(src);
            SafeRelease(source);
            // The fade covers the end of the clip: a stop of 185 s and a fade of 3 s give 182 to
            // 185 s.
            if (SUCCEEDED(hr) && fadeOut_ != 0) hr = AddVolumeFadeOut(track, stop - fadeOut_, stop);
        }
    }
    SafeRelease(track);
    return hr;
}

HRESULT CSlideShowMaker::AddVolumeFadeOut(IAMTimelineObj* track, REFERENCE_TIME start,
                                          REFERENCE_TIME stop) {
    if (!timeline_ || !track) return E_FAIL;
    // A fade longer than the whole movie is refused, and this error travels up through the audio
    // group and fails the run.
    if (stop - start > totalDuration_) return E_FAIL;
    IAMTimelineObj* effect = nullptr;
    IAMTimelineEffectable* effectable = nullptr;
    IPropertySetter* setter = nullptr;
    HRESULT hr = timeline_->CreateEmptyNode(&effect, TIMELINE_MAJOR_TYPE_EFFECT);
    if (SUCCEEDED(hr)) hr = effect->SetStartStop(start, stop);
    if (SUCCEEDED(hr)) hr = effect->SetSubObjectGUID(CLSID_AudMixer);
    if (SUCCEEDED(hr)) hr = As(track, IID_IAMTimelineEffectable, &effectable);
    if (SUCCEEDED(hr)) hr = effectable->EffectInsBefore(effect, -1);
    // Volume falls in a straight line from full to silent, passing 0.5 halfway.
    if (SUCCEEDED(hr)) hr = MakeRamp(L"Vol", Real(1.0), Real(0.0), stop - start, &setter);
    if (SUCCEEDED(hr)) hr = effect->SetPropertySetter(setter);
    SafeRelease(setter);
    SafeRelease(effectable);
    SafeRelease(effect);
    return hr;
}

// The order is fixed: the engine needs the timeline before ConnectFrontEnd can build the graph,
// and the graph must exist before it is fetched. The capture builder is then given that same
// graph, so the encoder lands beside the timeline's filters.
HRESULT CSlideShowMaker::CreateRenderEngine() {
    if (!timeline_) return E_FAIL;
    HRESULT hr = CoCreateInstance(CLSID_RenderEngine, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IRenderEngine, reinterpret_cast<void**>(&engine_));
    if (SUCCEEDED(hr)) hr = engine_->SetTimelineObject(timeline_);
    if (SUCCEEDED(hr)) hr = engine_->ConnectFrontEnd();
    if (SUCCEEDED(hr)) hr = engine_->GetFilterGraph(&graph_);
    // A successful call can still hand back no graph, so the pointer is checked as well.
    if (SUCCEEDED(hr) && !graph_) hr = E_FAIL;
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                              IID_ICaptureGraphBuilder2, reinterpret_cast<void**>(&builder_));
    if (SUCCEEDED(hr)) hr = builder_->SetFiltergraph(graph_);
    return hr;
}

// Groups are numbered in the order they were added: 0 is the pictures, 1 the audio.
HRESULT CSlideShowMaker::GetGroupOutputPins() {
    if (!engine_) return E_FAIL;
    HRESULT hr = engine_->GetGroupOutputPin(0, &videoPin_);
    if (SUCCEEDED(hr)) hr = engine_->GetGroupOutputPin(1, &audioPin_);
    if (SUCCEEDED(hr) && (!videoPin_ || !audioPin_)) hr = E_FAIL;
    return hr;
}

// Connects the two group pins to the encoder and then configures it. The video goes through a
// smart tee, while the audio pin is joined to the encoder directly.
HRESULT CSlideShowMaker::BuildOutputGraph(const wchar_t* path, int width, int height) {
    std::memset(videoSettings_, 0, sizeof(videoSettings_));
    std::memset(audioSettings_, 0, sizeof(audioSettings_));
    std::memset(muxSettings_, 0, sizeof(muxSettings_));
    if (!builder_ || !graph_ || !videoPin_ || !audioPin_) return E_FAIL;
    IBaseFilter* encoder = nullptr;
    IFileSinkFilter* sink = nullptr;
    // Creates the encoder filter, adds it to the graph and sets the output file. The sink
    // interface is not needed afterwards and is released at once.
    HRESULT hr = builder_->SetOutputFileName(&CLSID_Mpeg2EncoderMux, path, &encoder, &sink);
    SafeRelease(sink);
    if (FAILED(hr)) return hr;
    if (!encoder) return E_FAIL;

    IPin* teeIn = nullptr;
    IPin* teeOut = nullptr;
    IPin* teePreview = nullptr;
    IPin* audioIn = nullptr;
    IMpeg2VideoSettings* video = nullptr;
    IMpeg2AudioSettings* audio = nullptr;
    IMpeg2MuxSettings* mux = nullptr;
    // The pointers above start as null, so this can be called at any stage and releases just what
    // was obtained. The casts give the list one common type.
    auto done = [&](HRESULT result) {
        for (IUnknown* u : {static_cast<IUnknown*>(teeIn), static_cast<IUnknown*>(teeOut),
                            static_cast<IUnknown*>(teePreview), static_cast<IUnknown*>(audioIn),
                            static_cast<IUnknown*>(video), static_cast<IUnknown*>(audio),
                            static_cast<IUnknown*>(mux), static_cast<IUnknown*>(encoder)})
            if (u) u->Release();
        return result;
    };

    SafeRelease(smartTee_);
    hr = CoCreateInstance(CLSID_SmartTee, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                          reinterpret_cast<void**>(&smartTee_));
    if (FAILED(hr)) return done(hr);
    if (FAILED(hr = graph_->AddFilter(smartTee_, L"Video Smart Tee"))) return done(hr);
    teeIn = GetPin(smartTee_, PINDIR_INPUT, 0);
    teeOut = GetPin(smartTee_, PINDIR_OUTPUT, 0);
    teePreview = GetPin(smartTee_, PINDIR_OUTPUT, 1);
    audioIn = GetPin(encoder, PINDIR_INPUT, 1);
    // The preview pin must exist but is left unconnected; just the first output feeds the encoder.
    if (!teeIn || !teeOut || !teePreview || !audioIn) return done(E_FAIL);
    // The tee's input is connected before its output is rendered, since the output takes its
    // format from the input.
    if (FAILED(hr = graph_->Connect(videoPin_, teeIn))) return done(hr);
    if (FAILED(hr = graph_->Render(teeOut))) return done(hr);
    if (FAILED(hr = graph_->Connect(audioPin_, audioIn))) return done(hr);

    if (FAILED(hr = As(encoder, IID_IMpeg2VideoSettings, &video)) ||
        FAILED(hr = As(encoder, IID_IMpeg2AudioSettings, &audio)) ||
        FAILED(hr = As(encoder, IID_IMpeg2MuxSettings, &mux)))
        return done(hr);
    // The defaults must be loaded first: the writes below replace single fields, and the rest of
    // each block keeps its default.
    video->GetVideoDefaults(videoSettings_, 4, pal_);
    audio->GetAudioDefaults(audioSettings_, 4);
    mux->GetMuxDefaults(muxSettings_, 4);

    // Fields are addressed by byte offset. The highest one written here is 812, so videoSettings_
    // must hold at least 813 bytes.
    BYTE* v = videoSettings_;
    PutInt(v, 0, 4);
    PutInt(v, 20, 1);
    PutInt(v, 40, 0x200000);
    PutInt(v, 48, 2);
    // The value follows the same PAL or NTSC choice that set the frame rate of the video group.
    PutInt(v, 52, pal_ ? 3 : 4);
    const double bitRate = 8000000.0;
    // This field is a double and takes 8 bytes, offsets 64 to 71, so PutInt cannot write it.
    std::memcpy(v + 64, &bitRate, sizeof(bitRate));
    PutInt(v, 88, 1);
    PutInt(v, 96, 1);
    PutInt(v, 100, 1);
    PutInt(v, 392, 2);
    PutInt(v, 408, width);
    PutInt(v, 412, height);
    PutInt(v, 440, 0);
    PutInt(v, 544, 0);
    // A single byte is written here, leaving the three after it at their defaults.
    v[812] = 15;
    PutInt(audioSettings_, 0, 0);
    PutInt(audioSettings_, 4, 2);
    PutInt(audioSettings_, 12, 8);
    PutInt(audioSettings_, 24, 0);
    PutInt(muxSettings_, 44, 4);
    PutInt(muxSettings_, 72, 1);

    // The edited blocks take effect only when handed back to the encoder. If it refuses one, the
    // error is returned and the graph is not run.
    if (FAILED(hr = video->SetVideoSettings(videoSettings_))) return done(hr);
    long outputs[3] = {0, 0, 0};
    video->QueryVideoProfile(4, &outputs[0], &outputs[1], &outputs[2]);
    video->SetVideoOption(0, -1, 0);
    if (FAILED(hr = audio->SetAudioSettings(audioSettings_))) return done(hr);
    if (FAILED(hr = mux->SetMuxSettings(muxSettings_))) return done(hr);
    return done(S_OK);
}

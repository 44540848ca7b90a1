// CMusic: probing, disc-size estimate and the audio-only preview graph of one audio file.
#include "app/model/music.h"

#include "app/base/multi_util.h"
#include "app/base/registered_messages.h"
#include "app/model/item.h"
#include "platform/com/com.h"
#include "platform/media/media_length.h"
#include "platform/media/qedit.h"
#include "platform/media/streams.h"

namespace {

// The output types of the platform's MPEG demultiplexer (video, audio); other demultiplexers
// answer the plain major types.
// {39430734-662D-4392-87B8-0A8887A5476A}
const GUID kDemuxVideoType = {0x39430734, 0x662D, 0x4392, {0x87, 0xB8, 0x0A, 0x88, 0x87, 0xA5, 0x47, 0x6A}};
// {CD2928C1-A896-48E9-9028-93EF0A782920}
const GUID kDemuxAudioType = {0xCD2928C1, 0xA896, 0x48E9, {0x90, 0x28, 0x93, 0xEF, 0x0A, 0x78, 0x29, 0x20}};

// Clearing the pointer makes a second release harmless and lets the preview methods test for a
// missing interface.
template <class T>
void SafeRelease(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// The major type of a pin's connection; GUID_NULL when it is not connected.
GUID ConnectionMajor(IPin* pin) {
    // A successful call hands over a media type whose format block the caller must free, so the
    // major type is copied out first.
    AM_MEDIA_TYPE mt{};
    if (FAILED(pin->ConnectionMediaType(&mt))) return GUID_NULL;
    const GUID major = mt.majortype;
    FreeMediaType(mt);
    return major;
}

bool IsVideoMajor(const GUID& g) { return g == MEDIATYPE_Video || g == kDemuxVideoType; }
bool IsAudioMajor(const GUID& g) { return g == MEDIATYPE_Audio || g == kDemuxAudioType; }

// Every pin of a filter, each holding a reference.
std::vector<IPin*> PinsOf(IBaseFilter* filter) {
    // The caller must give the references back through ReleasePins.
    std::vector<IPin*> pins;
    IEnumPins* e = nullptr;
    if (!filter || FAILED(filter->EnumPins(&e)) || !e) return pins;
    IPin* pin = nullptr;
    // A filter has few pins; the bound keeps a broken enumerator from running away.
    for (int i = 0; i < 256 && e->Next(1, &pin, nullptr) == S_OK; ++i) pins.push_back(pin);
    e->Release();
    return pins;
}

void ReleasePins(std::vector<IPin*>& pins) {
    for (IPin* p : pins) p->Release();
    pins.clear();
}

// The caller must release the returned filter; null means the pin could not be queried.
IBaseFilter* OwnerOf(IPin* pin) {
    PIN_INFO info{};
    if (FAILED(pin->QueryPinInfo(&info))) return nullptr;
    return info.pFilter;  // counted
}

double PacketBytes(double seconds, double rate, double payload) {
    return ((seconds * rate + 7) * 0.125 + payload - 1) / payload * 2048;
}

}  // namespace

WORD CMusic::s_savedSpeakerVolume = 0xFFFF;

CMusic::CMusic() : Volume(s_savedSpeakerVolume) {}

CMusic::~CMusic() { ReleaseGraph(); }

// An index of 15 or more gives 0, which Probe takes as an unknown rate. Index 10, for example,
// gives 192000.
int CMusic::MpegAudioBitRate(unsigned index) {
    static const int kRates[15] = {32000,  32000,  48000,  56000,  64000,  80000,  96000, 112000,
                                   128000, 160000, 192000, 224000, 256000, 320000, 384000};
    return index < 15 ? kRates[index] : 0;
}

// Two neighbouring codes share one rate, hence the halving: 28 and 29 both give entry 14, which is
// 384000. Codes from 38 up give 0.
int CMusic::Ac3BitRate(unsigned frmsizecod) {
    static const int kRates[19] = {32000,  40000,  48000,  56000,  64000,  80000,  96000,
                                   112000, 128000, 160000, 192000, 224000, 256000, 320000,
                                   384000, 448000, 512000, 576000, 640000};
    const unsigned half = frmsizecod / 2;
    return half < 19 ? kRates[half] : 0;
}

// Classifies the file first and then checks its streams against the project's TV standard. The
// result equals Probed, and EstimateDiscSize relies on that flag: a probe that fails late may
// already have changed Format or StreamInfo.
int CMusic::Probe() {
    if (m_strPath.IsEmpty()) {
        Probed = 0;
        return 0;
    }
    switch (GetDVDFileType(m_strPath)) {
    case DVD_FILE_PROGRAM_STREAM: Format = MUSICFORMAT_PROGRAM_STREAM; break;
    case DVD_FILE_MPEG_AUDIO_ES: Format = MUSICFORMAT_MPEG_AUDIO; break;
    case DVD_FILE_AC3_ES: Format = MUSICFORMAT_AC3; break;
    // Other file types are accepted without a look at their streams; they are marked for encoding
    // straight away.
    case DVD_FILE_OTHER:
        Format = MUSICFORMAT_OTHER;
        Compliant = 0;
        NeedsEncode = 1;
        Probed = 1;
        return 1;
    default:  // MPEG video or an unreadable file
        Probed = 0;
        return 0;
    }
    int videos = 0, audios = 0;
    GetDVDFileStreamCount(m_strPath, &videos, &audios);
    // A file without audio still counts as probed, with a format of its own.
    if (audios == 0) {
        Format = MUSICFORMAT_NO_AUDIO;
        Compliant = 0;
        NeedsEncode = 1;
        Probed = 1;
        return 1;
    }
    if (!GetDVDFileStreamInfo(m_strPath, 0, 0, &StreamInfo)) {
        Probed = 0;
        return 0;
    }
    const CTVStandard tv = ProjectTVStandard();
    // Compliance can only be judged against a known TV standard, so without one the probe fails.
    if (!tv.IsKnown()) {
        Probed = 0;
        return 0;
    }
    Compliant = CheckDVDFileStreamInfo(&StreamInfo, tv.Code(), 2) ? 1 : 0;
    NeedsEncode = !Compliant;
    int rate = 0;
    if (Format == MUSICFORMAT_MPEG_AUDIO || Format == MUSICFORMAT_PROGRAM_STREAM)
        rate = MpegAudioBitRate(StreamInfo.audio.bitrateIndex);
    else if (Format == MUSICFORMAT_AC3)
        rate = Ac3BitRate(StreamInfo.ac3.frmsizecod);
    // An unknown rate leaves the earlier BitRate in place.
    if (rate) BitRate = rate;
    Probed = 1;
    return 1;
}

// The path is stored before anything is checked and stays even when the result is 0. Duration is
// written only at the very end, so a failure leaves the old length.
int CMusic::SetFile(const CString& path) {
    m_strPath = path;
    // A missing file is taken as it is, unprobed; what was probed before stays.
    if (!N_MultiUtil::PathExists(path)) return 1;
    // The length changes only when the detector measures the file's first stream as audio.
    if (!Probe()) return 0;
    IMediaDet* det = nullptr;
    if (FAILED(CoCreateInstance(CLSID_MediaDet, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaDet,
                                reinterpret_cast<void**>(&det))) ||
        !det)
        return 0;
    wchar_t name[260] = {};
    // At most 259 characters are copied into the zeroed buffer, so the last element always ends
    // the string.
    wcsncpy(name, m_strPath.GetString(), 259);
    BSTR file = SysAllocString(name);
    long streams = 0;
    HRESULT hr = det->put_Filename(file);
    SysFreeString(file);
    if (SUCCEEDED(hr)) hr = det->get_OutputStreams(&streams);
    int result = 0;
    GUID major = GUID_NULL;
    double seconds = 0;
    REFERENCE_TIME length = 0;
    // A length the program cannot hold refuses the file, as one of an invalid format.
    if (SUCCEEDED(hr) && streams > 0 && SUCCEEDED(det->put_CurrentStream(0)) &&
        SUCCEEDED(det->get_StreamType(&major)) && major == MEDIATYPE_Audio &&
        SUCCEEDED(det->get_StreamLength(&seconds)) && MediaSecondsToUnits(seconds, &length)) {
        Duration = length;
        result = 1;
    }
    det->Release();
    return result;
}

// Only the path, play length and volume are taken over; format, compliance and duration are worked
// out again from the file. The result is 1 even if SetFile refuses it.
int CMusic::CopyFrom(const CMusic& other) {
    m_strPath = other.m_strPath;
    PlayLength = other.PlayLength;
    Volume = other.Volume;
    SetFile(m_strPath);
    return 1;
}

// Audio that is not compliant must be encoded whatever the choice; compliant audio is kept only
// when MPEG audio is in use. Probe sets NeedsEncode anew from compliance alone, so this has to be
// called after it, and again after each new SetFile or CopyFrom.
void CMusic::SetUseMpegAudio(int useMpegAudio) {
    NeedsEncode = !Compliant ? 1 : (useMpegAudio ? 0 : 1);
}

void CMusic::SetVolume(int level) {
    if (static_cast<unsigned>(level) <= 655535u) Volume = level;
}

int64_t CMusic::EstimateDiscSize() const {
    if (!Probed) return 0;
    // A play length set in seconds takes precedence over the measured one. Duration counts units
    // of 100 ns and is cut to whole seconds: 1857000000 becomes 185.
    const double s = PlayLength != 0 ? PlayLength : static_cast<double>(Duration / 10000000);
    CDVDItemManager* manager = CDVDItemManager::GetInstance();
    const bool mpeg = manager && manager->GetUseMpegAudio();
    double rate = 0, payload = 0;
    // Audio to be encoded is sized by the target rate, not the file's own. A minute comes to about
    // 1.95 million bytes with MPEG audio and about 11.7 million without.
    if (NeedsEncode) {
        rate = mpeg ? 256000 : 1536000;
        payload = mpeg ? 2017 : 2010;
    } else if (mpeg) {
        if (Format == MUSICFORMAT_MPEG_AUDIO || Format == MUSICFORMAT_PROGRAM_STREAM) {
            rate = BitRate;
            payload = 2017;
        } else if (Format == MUSICFORMAT_AC3) {
            rate = BitRate;
            payload = 2013;
        } else {
            return 0;
        }
    } else {
        // Reached without MPEG audio, or without a manager, while NeedsEncode is still 0; the
        // figures match those for encoding.
        rate = 1536000;
        payload = 2010;
    }
    return static_cast<int64_t>(PacketBytes(s, rate, payload));
}

// ---- Preview ----

void CMusic::ReleaseGraph() {
    // The interfaces obtained from the graph go before the graph itself. Calling this twice, or
    // before any graph was opened, does nothing.
    SafeRelease(m_pEvents);
    SafeRelease(m_pSeeking);
    SafeRelease(m_pControl);
    SafeRelease(m_pGraph);
}

// Works depth first: everything that follows a pin is removed before the pin itself is
// disconnected. The filter passed in stays in the graph. After a failure the current pin is still
// cleaned up, but the remaining pins are left.
bool CMusic::RemoveBranch(IBaseFilter* filter, const GUID& major) {
    std::vector<IPin*> pins = PinsOf(filter);
    bool ok = true;
    for (IPin* pin : pins) {
        PIN_DIRECTION dir;
        if (FAILED(pin->QueryDirection(&dir)) || dir != PINDIR_OUTPUT) continue;
        // Outputs carrying another major type are left alone, and so are unconnected ones, which
        // report GUID_NULL.
        if (ConnectionMajor(pin) != major) continue;
        IPin* peer = nullptr;
        if (FAILED(pin->ConnectedTo(&peer)) || !peer) {
            ok = false;
            break;
        }
        IBaseFilter* downstream = OwnerOf(peer);
        if (downstream && !RemoveBranch(downstream, major)) ok = false;
        // Disconnect breaks only the end it is given, so both pins need a call.
        m_pGraph->Disconnect(pin);
        m_pGraph->Disconnect(peer);
        if (downstream) {
            m_pGraph->RemoveFilter(downstream);
            downstream->Release();
        }
        peer->Release();
        if (!ok) break;
    }
    ReleasePins(pins);
    return ok;
}

// Starts at the video renderer and follows the connections back to the demultiplexer, then cuts
// its video branch. Without a video renderer there is nothing to cut and the graph is accepted;
// false means that no filter sending out both kinds was found.
bool CMusic::KeepAudioOnly() {
    IBaseFilter* renderer = nullptr;
    if (FAILED(m_pGraph->FindFilterByName(L"Video Renderer", &renderer)) || !renderer) return true;
    std::vector<IPin*> rendererPins = PinsOf(renderer);
    renderer->Release();
    IPin* out = nullptr;
    if (rendererPins.empty() || FAILED(rendererPins[0]->ConnectedTo(&out))) out = nullptr;
    ReleasePins(rendererPins);
    // Walk upstream until a filter sends out both video and audio: the demultiplexer. A graph
    // is finite and acyclic; the bound only guards against a broken one.
    for (int step = 0; out && step < 64; ++step) {
        // Here out is the upstream output pin that feeds the filter seen last. In a chain of
        // demultiplexer, decoder and renderer, the first step examines the decoder and the second
        // the demultiplexer.
        IBaseFilter* filter = OwnerOf(out);
        out->Release();
        out = nullptr;
        if (!filter) return false;
        std::vector<IPin*> pins = PinsOf(filter);
        bool video = false, audio = false;
        GUID videoMajor = MEDIATYPE_Video;
        for (IPin* pin : pins) {
            PIN_DIRECTION dir;
            if (FAILED(pin->QueryDirection(&dir))) continue;
            if (dir == PINDIR_INPUT) {
                IPin* up = nullptr;
                // Only the first connected input is followed. Testing out first also avoids
                // fetching a further pin reference that nobody would release.
                if (!out && SUCCEEDED(pin->ConnectedTo(&up)) && up) out = up;
                continue;
            }
            const GUID major = ConnectionMajor(pin);
            if (IsVideoMajor(major)) {
                video = true;
                // The exact type is remembered because RemoveBranch compares for equality, and the
                // demultiplexer may use its own video type.
                videoMajor = major;
            } else if (IsAudioMajor(major)) {
                audio = true;
            }
        }
        ReleasePins(pins);
        if (video && audio) {
            // The next pin upstream may already have been fetched and is no longer needed.
            if (out) out->Release();
            RemoveBranch(filter, videoMajor);
            filter->Release();
            return true;
        }
        filter->Release();
    }
    if (out) out->Release();
    return false;
}

// Always starts from a fresh graph. Each step runs only if the one before succeeded, and a failure
// at any point releases whatever was obtained.
int CMusic::OpenGraph() {
    ReleaseGraph();
    bool ok = SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                         reinterpret_cast<void**>(&m_pGraph))) &&
              m_pGraph &&
              SUCCEEDED(m_pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_pControl))) &&
              SUCCEEDED(m_pGraph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&m_pSeeking))) &&
              SUCCEEDED(m_pGraph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&m_pEvents)));
    // Makes positions count in units of 100 ns, which Seek, GetPosition and the stop position in
    // SetNotifyWindow rely on.
    if (ok) m_pSeeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME);
    if (ok) {
        wchar_t name[260] = {};
        wcsncpy(name, m_strPath.GetString(), 259);
        ok = !m_strPath.IsEmpty() && SUCCEEDED(m_pGraph->RenderFile(name, nullptr));
    }
    // RenderFile also connects the video of a file that has any, so the video branch must be cut
    // after it and before Play.
    if (ok) ok = KeepAudioOnly();
    if (ok) return 1;
    // A preview that cannot be built leaves the path in place: clearing it would drop the
    // user's music from the item, and from the saved project, over a missing codec.
    ReleaseGraph();
    return 0;
}

void CMusic::Play() {
    if (m_pGraph && m_pControl) m_pControl->Run();
}

// Unlike Halt, this also rewinds, so the next Play starts from the beginning.
void CMusic::Stop() {
    if (!m_pControl || !m_pSeeking) return;
    m_pControl->Stop();
    LONGLONG start = 0;
    m_pSeeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

void CMusic::Halt() {
    if (m_pControl) m_pControl->Stop();
}

void CMusic::Seek(int64_t position) {
    if (!m_pSeeking) return;
    LONGLONG current = position;
    m_pSeeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

// Gives 0 both at the start and when there is no graph or the position cannot be read.
int64_t CMusic::GetPosition() {
    LONGLONG position = 0;
    if (!m_pSeeking || FAILED(m_pSeeking->GetCurrentPosition(&position))) return 0;
    return position;
}

// The window receives the event interface as the message's parameter without a reference of its
// own, so it may use it only while this graph exists. Needs a graph from OpenGraph, and has to be
// called again after each new one.
void CMusic::SetNotifyWindow(HWND window) {
    if (!m_pGraph || !m_pEvents) return;
    if (window) {
        m_pEvents->SetNotifyWindow(reinterpret_cast<OAHWND>(window), static_cast<long>(UWM_MUSIC_GRAPH_NOTIFY),
                                   reinterpret_cast<LONG_PTR>(m_pEvents));
        m_pEvents->SetNotifyFlags(0);
        // The stop is set relative to the current position, so the graph should already stand
        // where playing is to begin. A play length of 30 gives 300000000 units, a stop 30 seconds
        // further on.
        if (PlayLength != 0 && m_pSeeking) {
            LONGLONG stop = static_cast<LONGLONG>(PlayLength) * 10000000LL;
            m_pSeeking->SetPositions(nullptr, AM_SEEKING_NoPositioning, &stop, AM_SEEKING_IncrementalPositioning);
        }
    } else {
        // Notifications are switched off before the window is taken away.
        m_pEvents->SetNotifyFlags(AM_MEDIAEVENT_NONOTIFY);
        m_pEvents->SetNotifyWindow(0, 0, 0);
    }
}

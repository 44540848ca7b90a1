// The capture graph's recording outputs: an AVI file, an MPEG-2 file through the outside
// encoder, or a transport stream through the outside writer, hung behind the capture pins;
// starting a recording now, between two stream times (tape segments) or through stream
// control (analog sources), and removing the output again while the preview goes on.
//
// Every output step that fails makes the start answer false: a missing encoder or writer
// would otherwise leave a graph that runs and reports a recording while no file is written.
#include <cwchar>

#include "app/capture/capture_graph.h"
#include "app/capture/dshow_util.h"

namespace {

// Stream times count 100-nanosecond units. The same lead is added to both ends of a range, so the
// length of the recording does not change.
constexpr REFERENCE_TIME kTimedPreRoll = 50000000;  // five seconds
// Travels with the stop request only (the start cookie is 0), so the stream-control stop event can
// be matched to a timed recording.
constexpr WORD kTimedStopCookie = 777;

}  // namespace

// Takes the same lock as StopCapture, because the flag is shared between the streaming thread and
// the window's thread.
BOOL CCaptureGraph::IsRecording() const
{
    std::lock_guard<std::mutex> lock(m_dateLock);
    return m_bRecording;
}

// Expects a stopped graph with no earlier output in it: the two releases only drop this object's
// references and take no filter out. On failure, filters already added stay in the graph until the
// caller runs RemoveOutput.
BOOL CCaptureGraph::SetAviOutput(LPCWSTR path)
{
    if (!m_pBuilder || !m_pVideoCapture || !m_pGraph) return FALSE;
    SafeRelease(m_pOutputFilter);
    SafeRelease(m_pFileSink);
    // The builder adds the multiplexer and the file writer to the graph and hands back both. They
    // have to be there before the pins are rendered, so that Render can connect to the waiting
    // multiplexer.
    if (FAILED(m_pBuilder->SetOutputFileName(&MEDIASUBTYPE_Avi, path, &m_pOutputFilter, &m_pFileSink))) return FALSE;
    // A DV source records its interleaved stream (picture and sound in one); an analog
    // source adds its audio capture pin.
    if (!m_pVideoCapturePin || FAILED(m_pGraph->Render(m_pVideoCapturePin))) return FALSE;
    if (m_pAudioCapturePin && FAILED(m_pGraph->Render(m_pAudioCapturePin))) return FALSE;
    return TRUE;
}

// Places the encoder first, then handles the video, audio and multiplexer settings in turn: read
// the defaults for the profile, write the capture's values over them, hand the block back. The
// first failure skips the remaining steps but still reaches the releases at the end.
HRESULT CCaptureGraph::SetMpeg2Output(LPCWSTR path)
{
    if (!m_pBuilder || !m_pVideoCapture || !m_pGraph) return E_UNEXPECTED;
    SafeRelease(m_pOutputFilter);
    SafeRelease(m_pFileSink);
    // The type argument may be a filter's class identifier instead of a media subtype, which is
    // how the encoder itself becomes the output filter.
    HRESULT hr = m_pBuilder->SetOutputFileName(&CLSID_Mpeg2EncoderMux, path, &m_pOutputFilter, &m_pFileSink);
    if (FAILED(hr)) return hr;
    if (!m_pVideoCapturePin) return E_POINTER;
    if (FAILED(hr = m_pGraph->Render(m_pVideoCapturePin))) return hr;
    if (m_pAudioCapturePin && FAILED(hr = m_pGraph->Render(m_pAudioCapturePin))) return hr;

    IMpeg2VideoSettings* video = nullptr;
    IMpeg2AudioSettings* audio = nullptr;
    IMpeg2MuxSettings* mux = nullptr;
    m_pOutputFilter->QueryInterface(IID_IMpeg2VideoSettings, reinterpret_cast<void**>(&video));
    m_pOutputFilter->QueryInterface(IID_IMpeg2AudioSettings, reinterpret_cast<void**>(&audio));
    m_pOutputFilter->QueryInterface(IID_IMpeg2MuxSettings, reinterpret_cast<void**>(&mux));
    // The three queries are judged together by their pointers. Some may have succeeded, so each is
    // released before giving up.
    if (!video || !audio || !mux) {
        SafeRelease(video);
        SafeRelease(audio);
        SafeRelease(mux);
        return E_NOINTERFACE;
    }
    const long profile = 4;
    long width = 0, height = 0;
    // Without a preview interface both sizes stay 0, which selects the encoder's default size
    // below.
    if (m_pBasicVideo) m_pBasicVideo->GetVideoSize(&width, &height);
    hr = video->GetVideoDefaults(m_videoSettings.bytes, profile, m_nTvSystem == TV_SYSTEM_PAL);
    if (SUCCEEDED(hr)) {
        // Without a preview the source's size is unknown and the encoder's own stays.
        if (width <= 0 || height <= 0) {
            // Reads from the block that GetVideoDefaults has just filled, so this must come after
            // that call and before the capture's values are written.
            width = Mpeg2SettingsInt(m_videoSettings.bytes, MPEG2_VIDEO_WIDTH_OFFSET);
            height = Mpeg2SettingsInt(m_videoSettings.bytes, MPEG2_VIDEO_HEIGHT_OFFSET);
        }
        WriteCaptureVideoSettings(m_videoSettings, m_nQuality, width, height);
        hr = video->SetVideoSettings(m_videoSettings.bytes);
    }
    if (SUCCEEDED(hr)) {
        long a = 0, b = 0, c = 0;
        video->QueryVideoProfile(profile, &a, &b, &c);
        hr = video->SetVideoOption(1, 0, 0);
    }
    if (SUCCEEDED(hr)) hr = audio->GetAudioDefaults(m_audioSettings.bytes, profile);
    if (SUCCEEDED(hr)) {
        WriteCaptureAudioSettings(m_audioSettings, m_nQuality);
        hr = audio->SetAudioSettings(m_audioSettings.bytes);
    }
    if (SUCCEEDED(hr)) hr = mux->GetMuxDefaults(m_muxSettings.bytes, profile);
    if (SUCCEEDED(hr)) {
        WriteCaptureMuxSettings(m_muxSettings);
        hr = mux->SetMuxSettings(m_muxSettings.bytes);
    }
    video->Release();
    audio->Release();
    mux->Release();
    // Folds other success codes into S_OK, because AddOutput accepts nothing but S_OK.
    return FAILED(hr) ? hr : S_OK;
}

// "tape.avi" has its dot at 4 and becomes "tape.m2t". "tape" (no dot, -1) and ".avi" (dot at 0)
// come back unchanged, and a null path gives an empty name.
CString CCaptureGraph::TsFileName(LPCWSTR path)
{
    CString name(path ? path : L"");
    const int dot = name.ReverseFind(L'.');
    if (dot >= 1) name = name.Left(dot) + L".m2t";
    return name;
}

BOOL CCaptureGraph::SetTsOutput(LPCWSTR path)
{
    if (!m_pBuilder || !m_pVideoCapture || !m_pGraph) return FALSE;
    const CString file = TsFileName(path);
    IBaseFilter* writer = nullptr;
    if (FAILED(AddFilterByClsid(m_pGraph, CLSID_MpegTsWriter, L"MPEG-TS Writer", &writer))) return FALSE;
    SafeRelease(m_pFileSink);
    // The writer is remembered only through its file sink interface, not in m_pOutputFilter.
    // RemoveOutput later asks the sink for its filter to take it out of the graph.
    HRESULT hr = writer->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&m_pFileSink));
    if (SUCCEEDED(hr)) hr = m_pFileSink->SetFileName(file, nullptr);
    if (SUCCEEDED(hr)) hr = m_pVideoTee ? ConnectFilters(m_pGraph, m_pVideoTee, writer) : E_POINTER;
    // Drops the local reference only; the graph and m_pFileSink hold their own.
    writer->Release();
    return SUCCEEDED(hr);
}

// The source kind is tested first, so an HDV source writes a transport stream whatever format was
// asked for.
BOOL CCaptureGraph::AddOutput(LPCWSTR path, int format)
{
    if (m_nSourceKind == CAPTURE_SOURCE_HDV) return SetTsOutput(path);
    if (format == CAPTURE_FORMAT_AVI) return SetAviOutput(path);
    if (format == CAPTURE_FORMAT_MPEG2) return SetMpeg2Output(path) == S_OK;
    return TRUE;
}

// The graph is stopped before filters are removed and runs again only once the output is gone.
// Results are ignored, since the callers report failure anyway.
void CCaptureGraph::AbandonStart()
{
    if (m_pMediaControl) m_pMediaControl->Stop();
    RemoveOutput();
    SetRecordingFlag(FALSE);
    if (m_pMediaControl) m_pMediaControl->Run();
}

BOOL CCaptureGraph::StartCapture(LPCWSTR path, int format, int quality)
{
    m_nQuality = quality;
    m_nOutputFormat = format;
    // Raised before the graph restarts, so the first frames of the recording already find it set;
    // every failing exit lowers it again.
    SetRecordingFlag(TRUE);
    if (!IsCapturePath(path) || !m_pMediaControl || FAILED(m_pMediaControl->Stop())) {
        SetRecordingFlag(FALSE);
        return FALSE;
    }
    if (m_nSourceKind != CAPTURE_SOURCE_DV && m_nSourceKind != CAPTURE_SOURCE_ANALOG &&
        m_nSourceKind != CAPTURE_SOURCE_HDV) {
        SetRecordingFlag(FALSE);
        return FALSE;
    }
    // From here a partial output may be in the graph, so lowering the flag is no longer enough and
    // AbandonStart has to clean up.
    if (!AddOutput(path, format) || FAILED(m_pMediaControl->Run())) {
        AbandonStart();
        return FALSE;
    }
    return TRUE;
}

// Pauses the tape, stops the graph, adds the output, schedules the range, then starts the tape and
// the graph.
BOOL CCaptureGraph::StartTimedCapture(const CaptureRequest& request)
{
    // A request from 10 to 12 seconds, 100000000 to 120000000, is scheduled as 150000000 to
    // 170000000.
    REFERENCE_TIME start = request.start + kTimedPreRoll;
    REFERENCE_TIME stop = request.stop + kTimedPreRoll;
    m_nOutputFormat = request.format;
    m_nQuality = request.quality;
    if (!IsCapturePath(request.path) || !m_pMediaControl || !m_pBuilder) return FALSE;
    SetTransportMode(CAPTURE_MODE_PAUSE);
    if (FAILED(m_pMediaControl->Stop())) return FALSE;
    HRESULT hr = S_OK;
    // These outputs schedule the capture streams of any media type; the AVI branch names the
    // interleaved DV stream of the video source.
    if (m_nSourceKind == CAPTURE_SOURCE_HDV || request.format == CAPTURE_FORMAT_MPEG2) {
        if (!AddOutput(request.path, request.format)) hr = E_FAIL;
        if (SUCCEEDED(hr))
            hr = m_pBuilder->ControlStream(&PIN_CATEGORY_CAPTURE, nullptr, nullptr, &start, &stop, 0,
                                           kTimedStopCookie);
    } else if (request.format == CAPTURE_FORMAT_AVI) {
        if (!SetAviOutput(request.path)) hr = E_FAIL;
        if (SUCCEEDED(hr))
            hr = m_pBuilder->ControlStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved, m_pVideoCapture, &start,
                                           &stop, 0, kTimedStopCookie);
    }
    // The tests run left to right, so the tape does not start when the output or the schedule
    // failed, and the graph runs only once the tape plays.
    if (FAILED(hr) || !SetTransportMode(CAPTURE_MODE_PLAY) || FAILED(m_pMediaControl->Run())) {
        AbandonStart();
        return FALSE;
    }
    return TRUE;
}

// Runs the graph with the capture stream held back, fetches the dropped-frame counter, and only
// then lets the stream through.
BOOL CCaptureGraph::StartAnalogCapture(const CaptureRequest& request)
{
    m_nOutputFormat = request.format;
    m_nQuality = request.quality;
    if (!m_pMediaControl || !m_pBuilder || FAILED(m_pMediaControl->Stop())) return FALSE;
    // From here on a failure puts the preview back as it was.
    auto fail = [this] {
        AbandonStart();
        return FALSE;
    };
    if (!IsCapturePath(request.path)) return fail();
    if ((request.format == CAPTURE_FORMAT_AVI || request.format == CAPTURE_FORMAT_MPEG2) &&
        !AddOutput(request.path, request.format))
        return fail();
    if (!StartPreview()) return fail();
    // The largest stream time is never reached: as a start time it holds the stream back, and as a
    // stop time it lets recording go on until the graph stops.
    REFERENCE_TIME never = MAXLONGLONG;
    if (FAILED(m_pBuilder->ControlStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, m_pVideoCapture, &never, nullptr, 0,
                                         0)) ||
        FAILED(m_pMediaControl->Run()))
        return fail();
    SafeRelease(m_pDroppedFrames);
    // The interleaved stream is tried first, then plain video; the start fails only when neither
    // offers the counter.
    if (FAILED(m_pBuilder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved, m_pVideoCapture,
                                         IID_IAMDroppedFrames, reinterpret_cast<void**>(&m_pDroppedFrames))) &&
        FAILED(m_pBuilder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, m_pVideoCapture,
                                         IID_IAMDroppedFrames, reinterpret_cast<void**>(&m_pDroppedFrames))))
        return fail();
    // A null start time means at once, so recording begins with this call.
    if (FAILED(m_pBuilder->ControlStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, m_pVideoCapture, nullptr, &never, 0,
                                         0)))
        return fail();
    long dropped = 0, delivered = 0;
    // The counts themselves are not kept; only whether both can be read decides the answer.
    return SUCCEEDED(m_pDroppedFrames->GetNumDropped(&dropped)) &&
           SUCCEEDED(m_pDroppedFrames->GetNumNotDropped(&delivered));
}

// Expects a stopped graph. A failed step does not end the work, and the first failure is the one
// returned.
HRESULT CCaptureGraph::RemoveOutput()
{
    if (!m_pGraph) return -1;
    HRESULT result = S_OK;
    if (m_pOutputFilter) {
        HRESULT hr = m_pGraph->RemoveFilter(m_pOutputFilter);
        if (FAILED(hr)) result = hr;
        SafeRelease(m_pOutputFilter);
    }
    if (m_pFileSink) {
        IBaseFilter* sinkFilter = nullptr;
        if (SUCCEEDED(m_pFileSink->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&sinkFilter)))) {
            HRESULT hr = m_pGraph->RemoveFilter(sinkFilter);
            if (FAILED(hr) && SUCCEEDED(result)) result = hr;
            sinkFilter->Release();
        }
        SafeRelease(m_pFileSink);
    }
    // The capture pins must be free again, because a connected pin cannot be rendered into the
    // next output.
    DisconnectPin(m_pVideoCapturePin);
    DisconnectPin(m_pAudioCapturePin);
    return result;
}

BOOL CCaptureGraph::StopCapture()
{
    if (m_pMediaControl) m_pMediaControl->Stop();
    {
        // The block keeps the lock off the graph work that follows. Clearing the date makes
        // GetRecordingTime answer all zero again.
        std::lock_guard<std::mutex> lock(m_dateLock);
        m_bRecording = FALSE;
        m_recordingTime = CaptureDateTime{};
    }
    const HRESULT removed = RemoveOutput();
    // The preview restarts even when the removal failed; the result still reports that failure.
    if (m_pMediaControl) m_pMediaControl->Run();
    return removed == S_OK;
}

// Leaves the recording flag alone, as a successful StartAnalogCapture does not raise it.
BOOL CCaptureGraph::StopAnalogCapture()
{
    if (m_pMediaControl) m_pMediaControl->Stop();
    if (RemoveOutput() != S_OK) return FALSE;
    if (m_pMediaControl) m_pMediaControl->Run();
    SafeRelease(m_pDroppedFrames);
    return TRUE;
}

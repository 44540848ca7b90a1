// The capture graph behind the capture windows: lists the capture devices, opens one as a DV,
// HDV or analog source with a smart tee splitting preview from recording, shows the live
// picture in a child window of its owner, drives a DV tape and reads its time code and the
// recording date of its frames, routes analog inputs through their crossbars and reaches the
// TV tuner.
#pragma once

#include <atomic>
#include <ctime>
#include <mutex>

#include "app/capture/capture_types.h"
#include "app/capture/mpeg2_capture_settings.h"
#include "app/capture/time_code.h"
#include "platform/base/cstring.h"
#include "platform/media/capture.h"
#include "platform/media/qedit.h"

class CGrabberCB;
class CrossbarRouter;

// Transport modes of a DV tape deck.
enum {
    CAPTURE_MODE_PLAY = 4296,
    CAPTURE_MODE_STOP = 4297,
    CAPTURE_MODE_PAUSE = 4298,
    CAPTURE_MODE_FF = 4300,
    CAPTURE_MODE_REW = 4301,
    CAPTURE_MODE_STEP_FWD = 4304,
    CAPTURE_MODE_STEP_REV = 4905,
    CAPTURE_MODE_FAST_FWD_PLAY = 5029,
    CAPTURE_MODE_SLOW_FWD_PLAY = 5030,
    CAPTURE_MODE_FAST_REV_PLAY = 5031,
    CAPTURE_MODE_SLOW_REV_PLAY = 5032,
};

// Device types reported by CCaptureGraph::GetDeviceType.
enum { CAPTURE_DEVICE_CAMERA = 0, CAPTURE_DEVICE_DECK = 1, CAPTURE_DEVICE_NONE = 4 };

// Output formats of a recording.
enum { CAPTURE_FORMAT_AVI = 0, CAPTURE_FORMAT_MPEG2 = 1 };

// What a timed or analog recording is asked for: the file, its format and quality, and for a
// timed recording the start and stop stream times (100-nanosecond units).
struct CaptureRequest {
    LPCWSTR path;
    int format;
    int quality;
    REFERENCE_TIME start;
    REFERENCE_TIME stop;
};

class CCaptureGraph {
public:
    CCaptureGraph();
    virtual ~CCaptureGraph();

    // ---- set-up and state
    virtual HRESULT Init(HWND notifyWnd, HWND videoOwnerWnd, int tvSystem);
    virtual BOOL IsReady() const { return m_pGraph && m_pBuilder; }
    void SetOwner(CCaptureOwner* owner) { m_pOwner = owner; }
    BOOL SetDeviceList(CCaptureDeviceList* list);
    virtual BOOL IsDeviceOpened() const { return m_bDeviceOpened; }
    virtual BOOL IsListReady() const { return m_bListReady; }
    virtual int GetSourceKind() const { return m_nSourceKind; }
    int GetTvSystem() const { return m_nTvSystem; }
    void SetTvSystem(int tvSystem) { m_nTvSystem = tvSystem; }
    int GetOutputFormat() const { return m_nOutputFormat; }
    void SetOutputFormat(int format, int quality)
    {
        m_nOutputFormat = format;
        m_nQuality = quality;
    }
    IMediaControl* GetMediaControl() const { return m_pMediaControl; }
    IGraphBuilder* GetFilterGraph() const { return m_pGraph; }
    CCaptureDeviceList* GetCheckList() { return &m_checkList; }

    // ---- device listing and the capture path
    virtual HRESULT ListDvDevices();
    virtual HRESULT ListAllDevices();
    BOOL IsCapturePath(LPCWSTR path) const;
    void ClearCheckList();
    void SetRecordingFlag(BOOL flag);

    // ---- opening
    int BuildForDevice(IMoniker* moniker);
    BOOL StartPreview();
    virtual BOOL ShowVideo(int show);
    virtual int OpenFirstDevice();
    virtual BOOL OpenDevice(const CaptureDeviceEntry* entry);
    virtual void HandleGraphEvents();
    virtual BOOL RecheckDevices();

    // ---- recording outputs (the state machine drives these; a scripted graph in the tests
    // stands in for them)
    // The AVI multiplexer and file writer behind the capture pins: true when in place.
    virtual BOOL SetAviOutput(LPCWSTR path);
    // The MPEG-2 encoder behind the capture pins, with the capture's settings: 0, or the
    // code of the step that failed (a missing encoder fails here).
    virtual HRESULT SetMpeg2Output(LPCWSTR path);
    // The transport-stream writer behind the tee's capture output (HDV), writing the path
    // with its extension replaced by ".m2t": true when in place.
    virtual BOOL SetTsOutput(LPCWSTR path);
    // The file name the transport-stream writer is given for a path.
    static CString TsFileName(LPCWSTR path);
    virtual BOOL StartCapture(LPCWSTR path, int format, int quality);
    virtual BOOL StartTimedCapture(const CaptureRequest& request);
    virtual BOOL StartAnalogCapture(const CaptureRequest& request);
    virtual BOOL StopCapture();
    virtual BOOL StopAnalogCapture();
    // 0, a failure code, or -1 without a filter graph.
    virtual HRESULT RemoveOutput();
    BOOL IsRecording() const;

    // ---- graph surgery
    void RemoveDownstream(IBaseFilter* filter);
    void DisconnectPin(IPin* pin);
    void RemoveUpstream(IBaseFilter* filter);

    // ---- teardown
    virtual void Teardown();
    void ResetMembers();
    void ReleaseGrabber();

    // ---- DV tape, time code and recording date
    virtual BOOL GetDeviceType(int* type);
    virtual BOOL SetTransportMode(long mode);
    virtual long GetTransportMode();
    virtual DWORD ReadTimecode();
    // On the streaming thread: keeps the date and finds recording breaks while recording.
    void OnRecordingTime(const std::tm& when);
    // A copy of the last recording date and time read from a frame (all zero before any).
    CaptureDateTime GetRecordingTime() const;

    // ---- analog inputs and the TV tuner
    int FindCrossbar(IBaseFilter* captureFilter);
    int ScanAnalogInputs(IMoniker* moniker, LPCWSTR friendlyName, LPCWSTR devicePath);
    int SelectFirstInput(wchar_t* nameBuffer, int* route);
    int SelectInput(wchar_t* inputName, int routeIndex);
    BOOL FindTunerInterfaces();
    BOOL InitTuner();
    BOOL GetChannel(long* channel);
    virtual BOOL SetChannel(long channel);
    virtual BOOL TuneAndCheck(long channel);
    BOOL GetCountryAndSpace(long* country, long* tuningSpace);
    BOOL SetCountryCode(long country);
    virtual BOOL GetChannelRange(long* lowest, long* highest);
    int GetRouteCount() const { return m_nRouteCount; }
    CrossbarRouter* GetCrossbarRouter() const { return m_pCrossbar; }
    long GetCurrentChannel() const { return m_nCurrentChannel; }

protected:
    HRESULT BuildDvGraph();
    HRESULT BuildHdvGraph();
    HRESULT BuildAnalogGraph();
    HRESULT AddGrabber();
    HRESULT AddAudioCapture();
    // Enumerates the video input category: S_OK with the enumerator, or a failure.
    HRESULT EnumVideoDevices(IEnumMoniker** monikers);
    // Switches route n on and copies its connector name into a buffer of 260 characters.
    void SwitchRoute(int route, wchar_t* nameBuffer);
    // A tuner route behind which no tuner was found: drop its entry, fall back to route 0.
    void FallBackFromTuner(int route, wchar_t* nameBuffer);
    void DestroyCrossbar();

public:
    IBasicVideo* m_pBasicVideo = nullptr;
    IBaseFilter* m_pVideoCapture = nullptr;
    IBaseFilter* m_pAudioCapture = nullptr;
    IVideoWindow* m_pVideoWindow = nullptr;
    IMediaControl* m_pMediaControl = nullptr;
    IMediaSeeking* m_pMediaSeeking = nullptr;
    IMediaEventEx* m_pMediaEvents = nullptr;
    ICaptureGraphBuilder2* m_pBuilder = nullptr;
    IGraphBuilder* m_pGraph = nullptr;
    IBaseFilter* m_pGrabberFilter = nullptr;
    ISampleGrabber* m_pSampleGrabber = nullptr;
    IBaseFilter* m_pDvSplitter = nullptr;
    IBaseFilter* m_pVideoTee = nullptr;
    IBaseFilter* m_pAudioTee = nullptr;
    IBaseFilter* m_pOutputFilter = nullptr;
    IFileSinkFilter* m_pFileSink = nullptr;
    IPin* m_pVideoCapturePin = nullptr;
    IPin* m_pAudioCapturePin = nullptr;
    IPin* m_pVideoPreviewPin = nullptr;
    IPin* m_pAudioPreviewPin = nullptr;
    IAMExtDevice* m_pExtDevice = nullptr;
    IAMExtTransport* m_pTransport = nullptr;
    IAMTimecodeReader* m_pTimecodeReader = nullptr;
    BOOL m_bHasExtDevice = FALSE;
    BOOL m_bHasTransport = FALSE;
    BOOL m_bHasTimecodeReader = FALSE;
    int m_nTvSystem = TV_SYSTEM_NTSC;
    HWND m_hVideoOwnerWnd = nullptr;
    HWND m_hNotifyWnd = nullptr;
    int m_nSourceKind = CAPTURE_SOURCE_NONE;
    CCaptureDeviceList* m_pDeviceList = nullptr;
    CCaptureDeviceList m_checkList;
    CCaptureOwner* m_pOwner = nullptr;
    BOOL m_bDeviceOpened = FALSE;
    BOOL m_bListReady = FALSE;
    CGrabberCB* m_pGrabberCB = nullptr;
    CrossbarRouter* m_pCrossbar = nullptr;
    int m_nRouteCount = 0;
    IAMStreamConfig* m_pVideoConfig = nullptr;
    IAMStreamConfig* m_pAudioConfig = nullptr;
    IAMTVTuner* m_pTuner = nullptr;
    IAMAnalogVideoDecoder* m_pVideoDecoder = nullptr;
    IAMDroppedFrames* m_pDroppedFrames = nullptr;
    long m_nCurrentChannel = 0;
    int m_nOutputFormat = 0;
    int m_nQuality = 0;
    CTimeCode m_timeCode;
    Mpeg2VideoSettings m_videoSettings{};
    Mpeg2AudioSettings m_audioSettings{};
    Mpeg2MuxSettings m_muxSettings{};

protected:
    // Adds the output of a format (0 AVI, 1 MPEG-2, other formats none): false when a step
    // failed.
    BOOL AddOutput(LPCWSTR path, int format);
    // After a failed start: the partial output leaves the graph, the recording flag is
    // cleared and the preview runs again.
    void AbandonStart();

    // Written on the streaming thread, read on the window's thread.
    mutable std::mutex m_dateLock;
    CaptureDateTime m_recordingTime{};
    int64_t m_previousTime = 0;
    DWORD m_dwFirstTimeCode = 0;
    BOOL m_bRecording = FALSE;
};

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
#include "app/capture/time_code.h"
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

class CCaptureGraph {
public:
    CCaptureGraph();
    virtual ~CCaptureGraph();

    // ---- set-up and state
    HRESULT Init(HWND notifyWnd, HWND videoOwnerWnd, int tvSystem);
    BOOL IsReady() const { return m_pGraph && m_pBuilder; }
    void SetOwner(CCaptureOwner* owner) { m_pOwner = owner; }
    BOOL SetDeviceList(CCaptureDeviceList* list);
    BOOL IsDeviceOpened() const { return m_bDeviceOpened; }
    BOOL IsListReady() const { return m_bListReady; }
    int GetSourceKind() const { return m_nSourceKind; }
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
    HRESULT ListDvDevices();
    HRESULT ListAllDevices();
    BOOL IsCapturePath(LPCWSTR path) const;
    void ClearCheckList();
    void SetRecordingFlag(BOOL flag);

    // ---- opening
    int BuildForDevice(IMoniker* moniker);
    BOOL StartPreview();
    BOOL ShowVideo(int show);
    int OpenFirstDevice();
    BOOL OpenDevice(const CaptureDeviceEntry* entry);
    void HandleGraphEvents();
    BOOL RecheckDevices();

    // ---- graph surgery
    void RemoveDownstream(IBaseFilter* filter);
    void DisconnectPin(IPin* pin);
    void RemoveUpstream(IBaseFilter* filter);

    // ---- teardown
    void Teardown();
    void ResetMembers();
    void ReleaseGrabber();

    // ---- DV tape, time code and recording date
    BOOL GetDeviceType(int* type);
    BOOL SetTransportMode(long mode);
    long GetTransportMode();
    DWORD ReadTimecode();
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
    BOOL SetChannel(long channel);
    BOOL TuneAndCheck(long channel);
    BOOL GetCountryAndSpace(long* country, long* tuningSpace);
    BOOL SetCountryCode(long country);
    BOOL GetChannelRange(long* lowest, long* highest);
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

protected:
    // Written on the streaming thread, read on the window's thread.
    mutable std::mutex m_dateLock;
    CaptureDateTime m_recordingTime{};
    int64_t m_previousTime = 0;
    DWORD m_dwFirstTimeCode = 0;
    BOOL m_bRecording = FALSE;
};

// The capture graph: listing, classification, the three graph shapes, preview, opening,
// events, the device re-check, graph surgery and teardown.
#include "app/capture/capture_graph.h"

#include <cwchar>

#include "app/base/registered_messages.h"
#include "app/capture/crossbar.h"
#include "app/capture/dshow_util.h"
#include "app/capture/dv_grabber.h"
#include "platform/com/oleauto.h"

namespace {

const wchar_t kDvDriverName[] = L"Microsoft DV Camera and VCR";

// Reads one string of a device's property bag into a buffer of 260 characters.
HRESULT ReadBagString(IPropertyBag* bag, LPCOLESTR name, wchar_t* out)
{
    VARIANT v;
    VariantInit(&v);
    HRESULT hr = bag->Read(name, &v, nullptr);
    if (SUCCEEDED(hr)) {
        if (v.vt == VT_BSTR && v.bstrVal)
            CopyCaptureName(out, v.bstrVal);
        else
            hr = E_FAIL;
    }
    VariantClear(&v);
    return hr;
}

// "FriendlyName" then "DevicePath" of a moniker; the first failing code.
HRESULT ReadDeviceNames(IMoniker* moniker, wchar_t* name, wchar_t* path)
{
    IPropertyBag* bag = nullptr;
    HRESULT hr = moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag));
    if (FAILED(hr)) return hr;
    hr = ReadBagString(bag, L"FriendlyName", name);
    if (SUCCEEDED(hr)) hr = ReadBagString(bag, L"DevicePath", path);
    bag->Release();
    return hr;
}

HRESULT EnumCategory(REFCLSID category, IEnumMoniker** monikers)
{
    *monikers = nullptr;
    ICreateDevEnum* devices = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                  reinterpret_cast<void**>(&devices));
    if (FAILED(hr)) return hr;
    hr = devices->CreateClassEnumerator(category, monikers, 0);
    devices->Release();
    if (hr != S_OK) {
        SafeRelease(*monikers);
        return -1;
    }
    return S_OK;
}

}  // namespace

CCaptureGraph::CCaptureGraph() { ResetMembers(); }

CCaptureGraph::~CCaptureGraph()
{
    Teardown();
    SafeRelease(m_pDroppedFrames);
    SafeRelease(m_pVideoDecoder);
    SafeRelease(m_pTuner);
    SafeRelease(m_pAudioConfig);
    SafeRelease(m_pVideoConfig);
    SafeRelease(m_pTimecodeReader);
    SafeRelease(m_pTransport);
    SafeRelease(m_pExtDevice);
    SafeRelease(m_pAudioPreviewPin);
    SafeRelease(m_pVideoPreviewPin);
    SafeRelease(m_pAudioCapturePin);
    SafeRelease(m_pVideoCapturePin);
    SafeRelease(m_pAudioCapture);
}

HRESULT CCaptureGraph::Init(HWND notifyWnd, HWND videoOwnerWnd, int tvSystem)
{
    if (m_pGraph) return E_UNEXPECTED;
    m_hNotifyWnd = notifyWnd;
    m_hVideoOwnerWnd = videoOwnerWnd;
    m_nTvSystem = tvSystem;
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                  reinterpret_cast<void**>(&m_pGraph));
    if (FAILED(hr)) return hr;
    hr = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                          reinterpret_cast<void**>(&m_pBuilder));
    if (FAILED(hr)) return hr;
    if (FAILED(hr = m_pBuilder->SetFiltergraph(m_pGraph))) return hr;
    // The video window is answered by the graph's renderer, so a graph without one yet gives
    // it at the first preview.
    m_pGraph->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&m_pVideoWindow));
    if (FAILED(hr = m_pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_pMediaControl))))
        return hr;
    if (FAILED(hr = m_pGraph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&m_pMediaSeeking))))
        return hr;
    if (FAILED(hr = m_pGraph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&m_pMediaEvents))))
        return hr;
    hr = m_pMediaEvents->SetNotifyWindow(reinterpret_cast<OAHWND>(notifyWnd),
                                         static_cast<long>(UWM_CAPTURE_FILTER_GRAPH_NOTIFY), 0);
    return FAILED(hr) ? hr : S_OK;
}

BOOL CCaptureGraph::SetDeviceList(CCaptureDeviceList* list)
{
    if (!list) return FALSE;
    m_pDeviceList = list;
    return TRUE;
}

// ---- listing --------------------------------------------------------------------------------

HRESULT CCaptureGraph::EnumVideoDevices(IEnumMoniker** monikers)
{
    return EnumCategory(CLSID_VideoInputDeviceCategory, monikers);
}

HRESULT CCaptureGraph::ListDvDevices()
{
    m_nRouteCount = 0;
    if (!m_pDeviceList) return E_POINTER;
    IEnumMoniker* monikers = nullptr;
    HRESULT hr = EnumVideoDevices(&monikers);
    if (hr != S_OK) return hr;
    // The list is filled anew each time.
    ClearCaptureDeviceList(m_pDeviceList);
    HRESULT last = S_OK;
    IMoniker* moniker = nullptr;
    while (monikers->Next(1, &moniker, nullptr) == S_OK) {
        wchar_t name[kCaptureNameLength] = {}, path[kCaptureNameLength] = {};
        last = ReadDeviceNames(moniker, name, path);
        if (SUCCEEDED(last) && std::wcscmp(name, kDvDriverName) == 0)
            m_pDeviceList->Add(NewCaptureDeviceEntry(name, name, path, CAPTURE_ENTRY_DEVICE, -1));
        moniker->Release();
    }
    monikers->Release();
    if (m_pDeviceList->GetSize() == 0) return S_OK;
    if (m_pOwner) m_pOwner->NotifyDeviceList();
    m_bListReady = TRUE;
    return last;
}

HRESULT CCaptureGraph::ListAllDevices()
{
    m_nRouteCount = 0;
    if (!m_pDeviceList) return E_POINTER;
    IEnumMoniker* monikers = nullptr;
    HRESULT hr = EnumVideoDevices(&monikers);
    if (hr != S_OK) return hr;
    ClearCaptureDeviceList(m_pDeviceList);
    HRESULT last = S_OK;
    bool told = false;
    IMoniker* moniker = nullptr;
    while (monikers->Next(1, &moniker, nullptr) == S_OK) {
        if (!told) {
            told = true;
            if (m_pOwner) m_pOwner->NotifySearchStart();
        }
        wchar_t name[kCaptureNameLength] = {}, path[kCaptureNameLength] = {};
        last = ReadDeviceNames(moniker, name, path);
        if (SUCCEEDED(last) && ScanAnalogInputs(moniker, name, path) == 0)
            m_pDeviceList->Add(NewCaptureDeviceEntry(name, name, path, CAPTURE_ENTRY_DEVICE, -1));
        moniker->Release();
    }
    monikers->Release();
    if (m_pDeviceList->GetSize() == 0) return S_OK;
    if (m_pOwner) m_pOwner->NotifyDeviceList();
    m_bListReady = TRUE;
    return last;
}

BOOL CCaptureGraph::IsCapturePath(LPCWSTR path) const
{
    if (!path || !*path) return FALSE;
    if (m_nSourceKind == CAPTURE_SOURCE_HDV) return TRUE;
    if (m_nOutputFormat == 0) return std::wcsstr(path, L".avi") || std::wcsstr(path, L".AVI");
    return std::wcsstr(path, L".mpg") || std::wcsstr(path, L".MPG");
}

void CCaptureGraph::ClearCheckList() { ClearCaptureDeviceList(&m_checkList); }

void CCaptureGraph::SetRecordingFlag(BOOL flag)
{
    std::lock_guard<std::mutex> lock(m_dateLock);
    m_bRecording = flag;
    // Each recording starts without a reference: its first frame only stores one.
    if (flag) m_previousTime = 0;
}

// ---- classification and the graph shapes -----------------------------------------------------

int CCaptureGraph::BuildForDevice(IMoniker* moniker)
{
    if (!moniker || !m_pGraph) return CAPTURE_SOURCE_NONE;
    if (FAILED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&m_pVideoCapture))))
        return CAPTURE_SOURCE_NONE;
    if (FAILED(m_pGraph->AddFilter(m_pVideoCapture, L"Video Capture"))) {
        SafeRelease(m_pVideoCapture);
        return CAPTURE_SOURCE_NONE;
    }
    m_bHasExtDevice = SUCCEEDED(m_pVideoCapture->QueryInterface(IID_IAMExtDevice, reinterpret_cast<void**>(&m_pExtDevice)));
    m_bHasTransport = m_bHasExtDevice &&
        SUCCEEDED(m_pVideoCapture->QueryInterface(IID_IAMExtTransport, reinterpret_cast<void**>(&m_pTransport)));
    m_bHasTimecodeReader = m_bHasTransport &&
        SUCCEEDED(m_pVideoCapture->QueryInterface(IID_IAMTimecodeReader, reinterpret_cast<void**>(&m_pTimecodeReader)));
    int kind = m_bHasTimecodeReader ? CAPTURE_SOURCE_DV : CAPTURE_SOURCE_NONE;

    IEnumPins* pins = nullptr;
    if (FAILED(m_pVideoCapture->EnumPins(&pins))) return CAPTURE_SOURCE_NONE;
    SafeRelease(m_pVideoConfig);
    if (FAILED(m_pBuilder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved, m_pVideoCapture,
                                         IID_IAMStreamConfig, reinterpret_cast<void**>(&m_pVideoConfig))))
        m_pBuilder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, m_pVideoCapture, IID_IAMStreamConfig,
                                  reinterpret_cast<void**>(&m_pVideoConfig));
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION direction;
        IEnumMediaTypes* types = nullptr;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT &&
            SUCCEEDED(pin->EnumMediaTypes(&types))) {
            AM_MEDIA_TYPE* mt = nullptr;
            while (types->Next(1, &mt, nullptr) == S_OK) {
                if (mt->majortype == MEDIATYPE_Interleaved && mt->subtype == MEDIASUBTYPE_dvsd)
                    kind = CAPTURE_SOURCE_DV;
                else if (mt->majortype == MEDIATYPE_Stream && mt->subtype == MEDIASUBTYPE_MPEG2_TRANSPORT)
                    kind = CAPTURE_SOURCE_HDV;
                else if (mt->majortype == MEDIATYPE_Video && mt->formattype == FORMAT_VideoInfo)
                    kind = CAPTURE_SOURCE_ANALOG;
                DeleteMediaType(mt);
            }
            types->Release();
        }
        pin->Release();
    }
    pins->Release();

    switch (kind) {
        case CAPTURE_SOURCE_ANALOG:
            if (FindCrossbar(m_pVideoCapture) == 0) return CAPTURE_SOURCE_REJECTED;
            AddAudioCapture();
            BuildAnalogGraph();
            break;
        case CAPTURE_SOURCE_DV:
            BuildDvGraph();
            break;
        case CAPTURE_SOURCE_HDV:
            BuildHdvGraph();
            break;
        default:
            break;
    }
    return kind;
}

HRESULT CCaptureGraph::AddGrabber()
{
    HRESULT hr = AddFilterByClsid(m_pGraph, CLSID_SampleGrabber, L"Grabber", &m_pGrabberFilter);
    if (FAILED(hr)) return hr;
    hr = m_pGrabberFilter->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&m_pSampleGrabber));
    if (FAILED(hr)) return hr;
    AM_MEDIA_TYPE mt{};
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = MEDIASUBTYPE_dvsd;
    m_pSampleGrabber->SetMediaType(&mt);
    m_pGrabberCB = new CGrabberCB(this, m_nTvSystem == TV_SYSTEM_PAL);
    if (FAILED(hr = m_pSampleGrabber->SetOneShot(FALSE))) return hr;
    m_pSampleGrabber->SetBufferSamples(FALSE);
    return m_pSampleGrabber->SetCallback(m_pGrabberCB, 1);
}

HRESULT CCaptureGraph::BuildDvGraph()
{
    HRESULT hr = AddGrabber();
    if (FAILED(hr)) return hr;
    if (FAILED(hr = AddFilterByClsid(m_pGraph, CLSID_SmartTee, L"Video Smart Tee0013", &m_pVideoTee))) return hr;
    IPin* source = nullptr;
    if (FAILED(hr = m_pBuilder->FindPin(m_pVideoCapture, PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved,
                                        TRUE, 0, &source)))
        return hr;
    IPin* teeIn = FindPinByDirection(m_pVideoTee, PINDIR_INPUT);
    hr = teeIn ? m_pGraph->Connect(source, teeIn) : E_FAIL;
    SafeRelease(teeIn);
    SafeRelease(source);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = AddFilterByClsid(m_pGraph, CLSID_DVSplitter, L"DV Splitter", &m_pDvSplitter))) return hr;
    IPin* preview = FindPinByIndex(m_pVideoTee, PINDIR_OUTPUT, 1);
    IPin* splitterIn = nullptr;
    hr = preview ? GetUnconnectedPin(m_pDvSplitter, PINDIR_INPUT, &splitterIn) : E_FAIL;
    if (SUCCEEDED(hr)) hr = m_pGraph->Connect(preview, splitterIn);
    SafeRelease(splitterIn);
    SafeRelease(preview);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = ConnectFilters(m_pGraph, m_pDvSplitter, m_pGrabberFilter))) return hr;
    m_pVideoPreviewPin = FindPinByDirection(m_pGrabberFilter, PINDIR_OUTPUT);
    if (!m_pVideoPreviewPin) return E_FAIL;
    GetUnconnectedPin(m_pVideoTee, PINDIR_OUTPUT, &m_pVideoCapturePin);
    GetUnconnectedPin(m_pDvSplitter, PINDIR_OUTPUT, &m_pAudioPreviewPin);
    return S_OK;
}

HRESULT CCaptureGraph::BuildHdvGraph()
{
    IPin* source = FindPinByDirection(m_pVideoCapture, PINDIR_OUTPUT);
    if (!source) return S_OK;
    HRESULT hr = AddFilterByClsid(m_pGraph, CLSID_SmartTee, L"Video Smart Tee0013", &m_pVideoTee);
    if (SUCCEEDED(hr)) {
        IPin* teeIn = FindPinByDirection(m_pVideoTee, PINDIR_INPUT);
        hr = teeIn ? m_pGraph->Connect(source, teeIn) : E_FAIL;
        SafeRelease(teeIn);
    }
    SafeRelease(source);
    // The tee's capture output feeds the recording.
    if (SUCCEEDED(hr)) m_pVideoCapturePin = FindPinByIndex(m_pVideoTee, PINDIR_OUTPUT, 0);
    return hr;
}

HRESULT CCaptureGraph::BuildAnalogGraph()
{
    IPin* video = nullptr;
    HRESULT hr = m_pBuilder->FindPin(m_pVideoCapture, PINDIR_OUTPUT, nullptr, &MEDIATYPE_Video, TRUE, 0, &video);
    if (SUCCEEDED(hr)) hr = AddFilterByClsid(m_pGraph, CLSID_SmartTee, L"Video Smart Tee", &m_pVideoTee);
    if (SUCCEEDED(hr)) {
        IPin* teeIn = FindPinByDirection(m_pVideoTee, PINDIR_INPUT);
        hr = teeIn ? m_pGraph->Connect(video, teeIn) : E_FAIL;
        SafeRelease(teeIn);
    }
    SafeRelease(video);
    if (m_pAudioCapture) {
        IPin* audio = nullptr;
        if (SUCCEEDED(GetUnconnectedPin(m_pAudioCapture, PINDIR_OUTPUT, &audio)) &&
            SUCCEEDED(AddFilterByClsid(m_pGraph, CLSID_SmartTee, L"Audio Smart Tee", &m_pAudioTee))) {
            IPin* teeIn = FindPinByDirection(m_pAudioTee, PINDIR_INPUT);
            if (teeIn) m_pGraph->Connect(audio, teeIn);
            SafeRelease(teeIn);
        }
        SafeRelease(audio);
    }
    if (m_pVideoTee) {
        m_pVideoPreviewPin = FindPinByIndex(m_pVideoTee, PINDIR_OUTPUT, 1);
        m_pVideoCapturePin = FindPinByIndex(m_pVideoTee, PINDIR_OUTPUT, 0);
    }
    if (m_pAudioTee) m_pAudioCapturePin = FindPinByIndex(m_pAudioTee, PINDIR_OUTPUT, 0);
    if (!m_pVideoPreviewPin || !m_pVideoCapturePin || !m_pAudioCapturePin) return E_FAIL;
    return hr;
}

HRESULT CCaptureGraph::AddAudioCapture()
{
    IEnumMoniker* monikers = nullptr;
    if (EnumCategory(CLSID_AudioInputDeviceCategory, &monikers) != S_OK) return -1;
    IMoniker* moniker = nullptr;
    HRESULT hr = monikers->Next(1, &moniker, nullptr) == S_OK ? S_OK : -1;
    monikers->Release();
    if (hr != S_OK) return hr;
    hr = moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&m_pAudioCapture));
    moniker->Release();
    if (FAILED(hr)) return hr;
    if (FAILED(hr = m_pGraph->AddFilter(m_pAudioCapture, L"Audio Capture"))) {
        SafeRelease(m_pAudioCapture);
        return hr;
    }
    SafeRelease(m_pAudioConfig);
    return m_pBuilder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, m_pAudioCapture, IID_IAMStreamConfig,
                                     reinterpret_cast<void**>(&m_pAudioConfig));
}

// ---- preview and opening -----------------------------------------------------------------------

BOOL CCaptureGraph::StartPreview()
{
    if (!m_pGraph || !m_pMediaControl) return FALSE;
    if (m_pVideoPreviewPin) m_pGraph->Render(m_pVideoPreviewPin);
    if (m_pAudioPreviewPin) m_pGraph->Render(m_pAudioPreviewPin);
    if (!m_pVideoWindow &&
        FAILED(m_pGraph->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&m_pVideoWindow))))
        return FALSE;
    if (!m_pBasicVideo &&
        FAILED(m_pGraph->QueryInterface(IID_IBasicVideo, reinterpret_cast<void**>(&m_pBasicVideo))))
        return FALSE;
    long width = 0, height = 0;
    if (FAILED(m_pBasicVideo->GetVideoSize(&width, &height)) || width <= 0 || height <= 0) return FALSE;
    if (m_nTvSystem == TV_SYSTEM_DETECT) {
        // 720 x 480 is 525-line video, 720 x 576 is 625-line video.
        if (width * 2 == height * 3)
            m_nTvSystem = TV_SYSTEM_NTSC;
        else if (width * 4 == height * 5)
            m_nTvSystem = TV_SYSTEM_PAL;
    }
    m_timeCode.SetFrameRate(m_nTvSystem == TV_SYSTEM_PAL ? 1 : 0);
    RECT client{};
    if (m_hVideoOwnerWnd) ::GetClientRect(m_hVideoOwnerWnd, &client);
    const long cx = client.right - client.left, cy = client.bottom - client.top;
    if (FAILED(m_pVideoWindow->put_AutoShow(OAFALSE)) ||
        FAILED(m_pVideoWindow->put_MessageDrain(reinterpret_cast<OAHWND>(m_hNotifyWnd))) ||
        FAILED(m_pVideoWindow->put_Owner(reinterpret_cast<OAHWND>(m_hVideoOwnerWnd))) ||
        FAILED(m_pVideoWindow->put_WindowStyle(0x44000000)) ||
        FAILED(m_pVideoWindow->SetWindowPosition(0, 0, cx, cy)))
        return FALSE;
    // The renderer's window is named by what it shows, not by the renderer's own word.
    if (BSTR caption = SysAllocString(L"プレビュー")) {
        m_pVideoWindow->put_Caption(caption);
        SysFreeString(caption);
    }
    if ((m_nSourceKind == CAPTURE_SOURCE_ANALOG || m_nTvSystem == TV_SYSTEM_NTSC || m_nTvSystem == TV_SYSTEM_PAL) &&
        FAILED(m_pBasicVideo->SetDestinationPosition(0, 0, cx, cy)))
        return FALSE;
    if (FAILED(m_pVideoWindow->put_Visible(OATRUE))) return FALSE;
    return SUCCEEDED(m_pMediaControl->Run());
}

BOOL CCaptureGraph::ShowVideo(int show)
{
    if (m_pVideoWindow) m_pVideoWindow->put_Visible(show == 1 ? OATRUE : OAFALSE);
    if (m_hVideoOwnerWnd) ::SendMessageW(m_hVideoOwnerWnd, UWM_VIDEO_BACK_GROUND, show, 0);
    return TRUE;
}

int CCaptureGraph::OpenFirstDevice()
{
    IEnumMoniker* monikers = nullptr;
    if (!m_pGraph || EnumVideoDevices(&monikers) != S_OK) return -1;
    wchar_t name[kCaptureNameLength] = {}, path[kCaptureNameLength] = {};
    int kind = CAPTURE_SOURCE_NONE;
    IMoniker* moniker = nullptr;
    HRESULT failed = S_OK;
    while (monikers->Next(1, &moniker, nullptr) == S_OK) {
        failed = ReadDeviceNames(moniker, name, path);
        if (SUCCEEDED(failed)) kind = BuildForDevice(moniker);
        moniker->Release();
        if (FAILED(failed) || kind != CAPTURE_SOURCE_NONE) break;
        // A device that could not be used leaves the graph again.
        if (m_pVideoCapture) m_pGraph->RemoveFilter(m_pVideoCapture);
        SafeRelease(m_pVideoCapture);
        SafeRelease(m_pTimecodeReader);
        SafeRelease(m_pTransport);
        SafeRelease(m_pExtDevice);
    }
    monikers->Release();
    if (FAILED(failed)) return failed;
    m_nSourceKind = kind;
    if (kind == CAPTURE_SOURCE_NONE || kind == CAPTURE_SOURCE_REJECTED) return -1;
    if (kind == CAPTURE_SOURCE_DV) m_nTvSystem = TV_SYSTEM_DETECT;
    if (kind != CAPTURE_SOURCE_HDV && !StartPreview()) return -1;
    m_bDeviceOpened = TRUE;
    wchar_t input[kCaptureNameLength] = {};
    CopyCaptureName(input, name);
    int route = -1;
    if (kind == CAPTURE_SOURCE_ANALOG) {
        const int tuner = SelectFirstInput(input, &route);
        if (m_pOwner) m_pOwner->m_nDeviceMode = tuner == 1 ? 3 : 2;
    }
    CaptureDeviceEntry* entry = NewCaptureDeviceEntry(name, input, path, kind, kind == CAPTURE_SOURCE_ANALOG ? route : -1);
    if (m_pOwner) m_pOwner->NotifyCurrentDevice(*entry, m_nTvSystem);
    delete entry;
    return 0;
}

BOOL CCaptureGraph::OpenDevice(const CaptureDeviceEntry* entry)
{
    if (!entry || !m_pGraph) return FALSE;
    // The entry may belong to the list refreshed below, so it is copied first.
    CaptureDeviceEntry copy = *entry;
    ReleaseGrabber();
    if (m_pOwner && m_pOwner->m_bDvOnly)
        ListDvDevices();
    else
        ListAllDevices();
    IEnumMoniker* monikers = nullptr;
    if (EnumVideoDevices(&monikers) != S_OK) return FALSE;
    IMoniker* found = nullptr;
    IMoniker* moniker = nullptr;
    while (!found && monikers->Next(1, &moniker, nullptr) == S_OK) {
        wchar_t name[kCaptureNameLength] = {}, path[kCaptureNameLength] = {};
        if (SUCCEEDED(ReadDeviceNames(moniker, name, path)) && std::wcscmp(name, copy.szName) == 0 &&
            std::wcscmp(path, copy.szDevicePath) == 0) {
            found = moniker;
            continue;
        }
        moniker->Release();
    }
    monikers->Release();
    if (!found) return FALSE;
    const int kind = BuildForDevice(found);
    found->Release();
    m_nSourceKind = kind;
    if (kind == CAPTURE_SOURCE_NONE) return FALSE;
    if (kind == CAPTURE_SOURCE_DV) m_nTvSystem = TV_SYSTEM_DETECT;
    if (kind != CAPTURE_SOURCE_HDV && !StartPreview()) return FALSE;
    m_bDeviceOpened = TRUE;
    if (kind == CAPTURE_SOURCE_ANALOG) {
        const int tuner = SelectInput(copy.szInputName, copy.nRouteIndex);
        if (m_pOwner) {
            m_pOwner->m_nDeviceMode = tuner == 1 ? 3 : 2;
            m_pOwner->NotifyDeviceList();
        }
    }
    if (m_pOwner) m_pOwner->NotifyCurrentDevice(copy, m_nTvSystem);
    return TRUE;
}

void CCaptureGraph::HandleGraphEvents()
{
    if (!m_pMediaEvents) return;
    long code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    while (m_pMediaEvents->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        m_pMediaEvents->FreeEventParams(code, p1, p2);
        if ((code == EC_ERRORABORT || code == EC_DEVICE_LOST) && m_pOwner && m_pOwner->m_nState > 10) {
            if (m_hNotifyWnd) ::SendMessageW(m_hNotifyWnd, UWM_CAPTURE_DEVICE_LOST, 0, 0);
        } else if (code == EC_STREAM_CONTROL_STOPPED) {
            if (m_hNotifyWnd) ::SendMessageW(m_hNotifyWnd, UWM_STOPPED_CAPTURE, 0, 0);
        }
    }
}

BOOL CCaptureGraph::RecheckDevices()
{
    IEnumMoniker* monikers = nullptr;
    if (EnumVideoDevices(&monikers) != S_OK) return FALSE;
    ClearCheckList();
    BOOL result = TRUE;
    IMoniker* moniker = nullptr;
    while (monikers->Next(1, &moniker, nullptr) == S_OK) {
        wchar_t name[kCaptureNameLength] = {}, path[kCaptureNameLength] = {};
        IPropertyBag* bag = nullptr;
        HRESULT hr = moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag));
        if (SUCCEEDED(hr)) {
            if (FAILED(ReadBagString(bag, L"FriendlyName", name)))
                result = FALSE;
            else if (FAILED(hr = ReadBagString(bag, L"DevicePath", path)))
                result = hr;
            bag->Release();
        }
        moniker->Release();
        if (result != TRUE) break;
        if (SUCCEEDED(hr)) m_checkList.Add(NewCaptureDeviceEntry(name, name, path, CAPTURE_ENTRY_DEVICE, -1));
    }
    monikers->Release();
    if (result != TRUE) return result;
    if (m_pOwner) m_pOwner->NotifyDeviceCheck(&m_checkList);
    return TRUE;
}

// ---- graph surgery ------------------------------------------------------------------------------

namespace {

// The pins of a filter, each with a reference.
CArray<IPin*, IPin*> PinsOf(IBaseFilter* filter)
{
    CArray<IPin*, IPin*> out;
    IEnumPins* pins = nullptr;
    if (filter && SUCCEEDED(filter->EnumPins(&pins))) {
        IPin* pin = nullptr;
        while (pins->Next(1, &pin, nullptr) == S_OK) out.Add(pin);
        pins->Release();
    }
    return out;
}

IBaseFilter* FilterOf(IPin* pin)
{
    PIN_INFO info{};
    if (FAILED(pin->QueryPinInfo(&info))) return nullptr;
    return info.pFilter;
}

}  // namespace

void CCaptureGraph::RemoveDownstream(IBaseFilter* filter)
{
    if (!filter || !m_pGraph) return;
    CArray<IPin*, IPin*> pins = PinsOf(filter);
    for (INT_PTR i = 0; i < pins.GetSize(); ++i) {
        IPin* pin = pins[i];
        IPin* to = nullptr;
        PIN_DIRECTION direction;
        if (SUCCEEDED(pin->ConnectedTo(&to)) && to && SUCCEEDED(to->QueryDirection(&direction)) &&
            direction == PINDIR_INPUT) {
            IBaseFilter* next = FilterOf(to);
            RemoveDownstream(next);
            m_pGraph->Disconnect(to);
            m_pGraph->Disconnect(pin);
            if (next) m_pGraph->RemoveFilter(next);
            SafeRelease(next);
        }
        SafeRelease(to);
        pin->Release();
    }
}

void CCaptureGraph::DisconnectPin(IPin* pin)
{
    if (!pin || !m_pGraph) return;
    IPin* to = nullptr;
    if (FAILED(pin->ConnectedTo(&to)) || !to) return;
    IBaseFilter* next = FilterOf(to);
    RemoveDownstream(next);
    m_pGraph->Disconnect(to);
    m_pGraph->Disconnect(pin);
    if (next) m_pGraph->RemoveFilter(next);
    SafeRelease(next);
    to->Release();
}

void CCaptureGraph::RemoveUpstream(IBaseFilter* filter)
{
    if (!filter || !m_pGraph) return;
    CArray<IPin*, IPin*> pins = PinsOf(filter);
    for (INT_PTR i = 0; i < pins.GetSize(); ++i) {
        IPin* pin = pins[i];
        IPin* from = nullptr;
        PIN_DIRECTION direction;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_INPUT &&
            pin->ConnectedTo(&from) != VFW_E_NOT_CONNECTED && from) {
            IBaseFilter* previous = FilterOf(from);
            RemoveUpstream(previous);
            m_pGraph->Disconnect(pin);
            m_pGraph->Disconnect(from);
            if (previous) m_pGraph->RemoveFilter(previous);
            SafeRelease(previous);
        }
        SafeRelease(from);
        pin->Release();
    }
}

// ---- teardown ---------------------------------------------------------------------------------------

void CCaptureGraph::ReleaseGrabber()
{
    SafeRelease(m_pGrabberFilter);
    if (m_pSampleGrabber) m_pSampleGrabber->SetCallback(nullptr, 0);
    SafeRelease(m_pSampleGrabber);
    if (m_pGrabberCB) {
        m_pGrabberCB->Release();
        delete m_pGrabberCB;
        m_pGrabberCB = nullptr;
    }
}

void CCaptureGraph::DestroyCrossbar()
{
    delete m_pCrossbar;
    m_pCrossbar = nullptr;
    m_nRouteCount = 0;
}

void CCaptureGraph::Teardown()
{
    ClearCheckList();
    SafeRelease(m_pBasicVideo);
    SafeRelease(m_pExtDevice);
    SafeRelease(m_pTimecodeReader);
    SafeRelease(m_pTransport);
    SafeRelease(m_pMediaEvents);
    SafeRelease(m_pOutputFilter);
    SafeRelease(m_pFileSink);
    if (m_pMediaControl) m_pMediaControl->Stop();
    SafeRelease(m_pMediaControl);
    SafeRelease(m_pDroppedFrames);
    SafeRelease(m_pAudioConfig);
    if (m_pTuner) m_pTuner->StoreAutoTune();
    SafeRelease(m_pTuner);
    SafeRelease(m_pVideoDecoder);
    SafeRelease(m_pVideoConfig);
    SafeRelease(m_pVideoCapture);
    if (m_pVideoWindow) {
        m_pVideoWindow->put_Visible(OAFALSE);
        m_pVideoWindow->put_Owner(0);
    }
    SafeRelease(m_pVideoWindow);
    SafeRelease(m_pVideoTee);
    SafeRelease(m_pAudioTee);
    SafeRelease(m_pMediaSeeking);
    ReleaseGrabber();
    SafeRelease(m_pDvSplitter);
    SafeRelease(m_pAudioCapture);
    SafeRelease(m_pVideoCapturePin);
    SafeRelease(m_pAudioCapturePin);
    SafeRelease(m_pVideoPreviewPin);
    SafeRelease(m_pAudioPreviewPin);
    SafeRelease(m_pBuilder);
    SafeRelease(m_pGraph);
    DestroyCrossbar();
    ResetMembers();
}

void CCaptureGraph::ResetMembers()
{
    SafeRelease(m_pBasicVideo);
    SafeRelease(m_pOutputFilter);
    SafeRelease(m_pFileSink);
    SafeRelease(m_pVideoCapture);
    SafeRelease(m_pVideoWindow);
    SafeRelease(m_pMediaControl);
    SafeRelease(m_pMediaSeeking);
    SafeRelease(m_pMediaEvents);
    SafeRelease(m_pBuilder);
    SafeRelease(m_pGraph);
    SafeRelease(m_pVideoConfig);
    SafeRelease(m_pAudioConfig);
    SafeRelease(m_pTuner);
    SafeRelease(m_pVideoDecoder);
    SafeRelease(m_pGrabberFilter);
    SafeRelease(m_pSampleGrabber);
    SafeRelease(m_pVideoTee);
    SafeRelease(m_pAudioTee);
    m_bDeviceOpened = FALSE;
    m_bListReady = FALSE;
    m_pCrossbar = nullptr;
    m_nRouteCount = 0;
    m_nSourceKind = CAPTURE_SOURCE_NONE;
    m_pGrabberCB = nullptr;
    SafeRelease(m_pVideoCapturePin);
    SafeRelease(m_pAudioCapturePin);
    SafeRelease(m_pVideoPreviewPin);
    SafeRelease(m_pAudioPreviewPin);
    m_videoSettings = Mpeg2VideoSettings{};
    m_audioSettings = Mpeg2AudioSettings{};
    m_muxSettings = Mpeg2MuxSettings{};
    std::lock_guard<std::mutex> lock(m_dateLock);
    m_previousTime = 0;
    m_recordingTime = CaptureDateTime{};
    m_bRecording = FALSE;
}

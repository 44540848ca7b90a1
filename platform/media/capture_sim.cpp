// Capture devices: the live pins of capture filters, the simulated DV and HDV camcorders
// (with a simulated tape: transport modes move the time code), the simulated analog tuner
// card (capture filter, two cascaded crossbars, TV tuner, audio capture), and the device
// lists of the video and audio input categories.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <cwchar>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/media/capture_internal.h"
#include "platform/registry/registry.h"

namespace plat::media {

DEFINE_GUID(CLSID_SimDvCamera, 0x5F4C6D70, 0x3B1E, 0x4C57, 0x9A, 0x62, 0x2E, 0x8D, 0x41, 0x70, 0xC3,
            0x11);
DEFINE_GUID(CLSID_SimHdvCamera, 0x5F4C6D71, 0x3B1E, 0x4C57, 0x9A, 0x62, 0x2E, 0x8D, 0x41, 0x70,
            0xC3, 0x11);
DEFINE_GUID(CLSID_SimTunerCapture, 0x5F4C6D72, 0x3B1E, 0x4C57, 0x9A, 0x62, 0x2E, 0x8D, 0x41, 0x70,
            0xC3, 0x11);
DEFINE_GUID(CLSID_SimTunerAudio, 0x5F4C6D73, 0x3B1E, 0x4C57, 0x9A, 0x62, 0x2E, 0x8D, 0x41, 0x70,
            0xC3, 0x11);
DEFINE_GUID(CLSID_SimCrossbar, 0x5F4C6D74, 0x3B1E, 0x4C57, 0x9A, 0x62, 0x2E, 0x8D, 0x41, 0x70, 0xC3,
            0x11);
DEFINE_GUID(CLSID_V4l2Capture, 0x5F4C6D76, 0x3B1E, 0x4C57, 0x9A, 0x62, 0x2E, 0x8D, 0x41, 0x70, 0xC3,
            0x11);
DEFINE_GUID(CLSID_SimTvTuner, 0x5F4C6D75, 0x3B1E, 0x4C57, 0x9A, 0x62, 0x2E, 0x8D, 0x41, 0x70, 0xC3,
            0x11);

namespace {

// IKsPropertySet::Get of a pin whose one property is its category.
HRESULT GetPinCategory(const GUID& category, REFGUID set, DWORD id, LPVOID data, DWORD size,
                       DWORD* returned) {
    if (set != AMPROPSETID_Pin || id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
    if (!data || size < sizeof(GUID)) return E_UNEXPECTED;
    *static_cast<GUID*>(data) = category;
    if (returned) *returned = sizeof(GUID);
    return S_OK;
}

// ---- A live output pin: produces samples at their own pace once the graph runs ------------------
class CLivePin : public CBaseOutputPin,
                 public IAMStreamControl,
                 public IKsPropertySet,
                 public IAMStreamConfig,
                 public IAMDroppedFrames {
public:
    // Fills the k-th sample; false ends the stream.
    typedef std::function<bool(int64_t k, std::vector<uint8_t>& data)> Producer;

    CLivePin(CBaseFilter* filter, CCritSec* lock, const wchar_t* name, const CMediaType& mt,
             REFGUID category, REFERENCE_TIME sampleTime, long bufferSize, Producer produce)
        : CBaseOutputPin(L"Live pin", filter, lock, nullptr, name),
          type_(mt),
          category_(category),
          sampleTime_(sampleTime),
          bufferSize_(bufferSize),
          produce_(std::move(produce)) {}
    ~CLivePin() override { StopThread(); }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return NonDelegatingQueryInterface(riid, ppv);
    }
    ULONG AddRef() override { return CBasePin::NonDelegatingAddRef(); }
    ULONG Release() override { return CBasePin::NonDelegatingRelease(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IAMStreamControl)
            return GetInterface(static_cast<IAMStreamControl*>(this), ppv);
        if (riid == IID_IKsPropertySet)
            return GetInterface(static_cast<IKsPropertySet*>(this), ppv);
        if (riid == IID_IAMStreamConfig)
            return GetInterface(static_cast<IAMStreamConfig*>(this), ppv);
        if (riid == IID_IAMDroppedFrames)
            return GetInterface(static_cast<IAMDroppedFrames*>(this), ppv);
        return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
    }
    HRESULT CheckMediaType(const CMediaType* mt) override { return *mt == type_ ? S_OK : S_FALSE; }
    HRESULT GetMediaType(int i, CMediaType* mt) override { return OfferOneType(i, mt, type_); }
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* req) override {
        return AskBuffers(alloc, *req, 8, bufferSize_);
    }
    HRESULT Run(REFERENCE_TIME) override {
        if (!thread_.joinable()) {
            quit_ = false;
            thread_ = std::thread([this] { Stream(); });
        }
        return S_OK;
    }
    HRESULT Inactive() override {
        quit_ = true;
        HRESULT hr = CBaseOutputPin::Inactive();
        StopThread();
        // A stopped graph forgets its stream control: the next run flows from its start
        // unless told otherwise again.
        std::lock_guard<std::mutex> l(control_);
        start_ = 0;
        stop_ = MAXLONGLONG;
        stopSent_ = false;
        return hr;
    }

    // ---- IAMStreamControl ----
    HRESULT StartAt(const REFERENCE_TIME* t, DWORD cookie) override {
        std::lock_guard<std::mutex> l(control_);
        start_ = t ? *t : 0;
        startCookie_ = cookie;
        stopSent_ = false;
        return S_OK;
    }
    HRESULT StopAt(const REFERENCE_TIME* t, BOOL, DWORD cookie) override {
        std::lock_guard<std::mutex> l(control_);
        stop_ = t ? *t : 0;
        stopCookie_ = cookie;
        stopSent_ = false;
        return S_OK;
    }
    HRESULT GetInfo(AM_STREAM_INFO* info) override {
        if (!info) return E_POINTER;
        std::lock_guard<std::mutex> l(control_);
        info->tStart = start_;
        info->tStop = stop_;
        info->dwStartCookie = startCookie_;
        info->dwStopCookie = stopCookie_;
        info->dwFlags = (start_ != 0 ? AM_STREAM_INFO_START_DEFINED : 0) |
                        (stop_ != MAXLONGLONG ? AM_STREAM_INFO_STOP_DEFINED : 0);
        return S_OK;
    }
    // ---- IKsPropertySet ----
    HRESULT Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) override {
        return E_PROP_ID_UNSUPPORTED;
    }
    HRESULT Get(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD size,
                DWORD* returned) override {
        return GetPinCategory(category_, set, id, data, size, returned);
    }
    HRESULT QuerySupported(REFGUID set, DWORD id, DWORD* support) override {
        if (set != AMPROPSETID_Pin || id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
        if (support) *support = 1;  // get
        return S_OK;
    }
    // ---- IAMStreamConfig (one fixed format) ----
    HRESULT SetFormat(AM_MEDIA_TYPE* mt) override {
        if (!mt) return E_POINTER;
        return CMediaType(*mt) == type_ ? S_OK : VFW_E_INVALIDMEDIATYPE;
    }
    HRESULT GetFormat(AM_MEDIA_TYPE** pp) override {
        if (!pp) return E_POINTER;
        *pp = CreateMediaType(&type_);
        return *pp ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT GetNumberOfCapabilities(int* count, int* size) override {
        if (!count || !size) return E_POINTER;
        *count = 1;
        *size = type_.majortype == MEDIATYPE_Audio ? sizeof(AUDIO_STREAM_CONFIG_CAPS)
                                                   : sizeof(VIDEO_STREAM_CONFIG_CAPS);
        return S_OK;
    }
    HRESULT GetStreamCaps(int i, AM_MEDIA_TYPE** pp, BYTE* caps) override {
        if (!pp || !caps) return E_POINTER;
        if (i != 0) return S_FALSE;
        *pp = CreateMediaType(&type_);
        if (type_.majortype == MEDIATYPE_Audio) {
            std::memset(caps, 0, sizeof(AUDIO_STREAM_CONFIG_CAPS));
        } else {
            VIDEO_STREAM_CONFIG_CAPS c{};
            c.guid = type_.formattype;
            c.MinFrameInterval = c.MaxFrameInterval = sampleTime_;
            std::memcpy(caps, &c, sizeof(c));
        }
        return S_OK;
    }
    // ---- IAMDroppedFrames ----
    HRESULT GetNumDropped(long* n) override { return Give(n, 0); }
    HRESULT GetNumNotDropped(long* n) override {
        return Give(n, static_cast<long>(delivered_.load()));
    }
    HRESULT GetDroppedInfo(long, long*, long* copied) override {
        if (!copied) return E_POINTER;
        *copied = 0;
        return S_OK;
    }
    HRESULT GetAverageFrameSize(long* size) override { return Give(size, bufferSize_); }

    REFGUID Category() const { return category_; }
    const CMediaType& Type() const { return type_; }
    // Asked before each sample: true when the device has gone (the stream then ends with
    // EC_DEVICE_LOST).
    std::function<bool()> unplugged;

private:
    void StopThread() {
        quit_ = true;
        if (thread_.joinable()) thread_.join();
    }
    void Stream() {
        using clock = std::chrono::steady_clock;
        const auto begin = clock::now();
        std::vector<uint8_t> data;
        for (int64_t k = 0; !quit_; ++k) {
            const REFERENCE_TIME t = k * sampleTime_;
            std::this_thread::sleep_until(begin + std::chrono::microseconds(t / 10));
            if (quit_) break;
            if (unplugged && unplugged()) {
                m_pFilter->NotifyEvent(EC_DEVICE_LOST,
                                       reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(m_pFilter)),
                                       0);
                break;
            }
            if (!produce_(k, data)) break;
            bool pass = true;
            {
                std::lock_guard<std::mutex> l(control_);
                if (t < start_) pass = false;
                if (stop_ != MAXLONGLONG && t >= stop_) {
                    pass = false;
                    if (!stopSent_) {
                        stopSent_ = true;
                        m_pFilter->NotifyEvent(EC_STREAM_CONTROL_STOPPED,
                                               reinterpret_cast<LONG_PTR>(static_cast<IPin*>(this)),
                                               stopCookie_);
                    }
                }
            }
            if (!pass) continue;
            IMediaSample* sample = nullptr;
            if (FAILED(GetDeliveryBuffer(&sample, nullptr, nullptr, 0))) break;
            BYTE* buf = nullptr;
            sample->GetPointer(&buf);
            const long n = std::min<long>(static_cast<long>(data.size()), sample->GetSize());
            if (n > 0) std::memcpy(buf, data.data(), static_cast<size_t>(n));  // an empty frame has no bytes
            sample->SetActualDataLength(n);
            REFERENCE_TIME s = t, e = t + sampleTime_;
            sample->SetTime(&s, &e);
            sample->SetSyncPoint(TRUE);
            HRESULT hr = Deliver(sample);
            sample->Release();
            ++delivered_;
            if (FAILED(hr)) break;
        }
    }

    CMediaType type_;
    GUID category_;
    REFERENCE_TIME sampleTime_;
    long bufferSize_;
    Producer produce_;
    std::mutex control_;
    REFERENCE_TIME start_ = 0, stop_ = MAXLONGLONG;
    DWORD startCookie_ = 0, stopCookie_ = 0;
    bool stopSent_ = false;
    std::atomic<bool> quit_{false};
    std::atomic<int64_t> delivered_{0};
    std::thread thread_;
};

// An input pin that only takes part in the topology (no samples flow on analog links, nor
// into a camcorder's tape input).
class CAnalogInPin : public CBaseInputPin, public IKsPropertySet {
public:
    CAnalogInPin(CBaseFilter* f, CCritSec* lock, const wchar_t* name, REFGUID major,
                 REFGUID category)
        : CBaseInputPin(L"Analog in", f, lock, nullptr, name), major_(major), category_(category) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return NonDelegatingQueryInterface(riid, ppv);
    }
    ULONG AddRef() override { return CBasePin::NonDelegatingAddRef(); }
    ULONG Release() override { return CBasePin::NonDelegatingRelease(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IKsPropertySet)
            return GetInterface(static_cast<IKsPropertySet*>(this), ppv);
        return CBaseInputPin::NonDelegatingQueryInterface(riid, ppv);
    }
    HRESULT CheckMediaType(const CMediaType* mt) override {
        return mt->majortype == major_ ? S_OK : S_FALSE;
    }
    HRESULT Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) override {
        return E_PROP_ID_UNSUPPORTED;
    }
    HRESULT Get(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD size,
                DWORD* returned) override {
        return GetPinCategory(category_, set, id, data, size, returned);
    }
    HRESULT QuerySupported(REFGUID, DWORD, DWORD* s) override {
        if (s) *s = 1;
        return S_OK;
    }

private:
    GUID major_, category_;
};

// ---- The simulated tape ------------------------------------------------------------------------
// Position in frames; each transport mode moves it at its own speed.
class Tape {
public:
    explicit Tape(double fps) : fps_(fps), last_(std::chrono::steady_clock::now()) {}
    double Position() {
        std::lock_guard<std::mutex> l(m_);
        Update();
        return pos_;
    }
    long Mode() {
        std::lock_guard<std::mutex> l(m_);
        return mode_;
    }
    void SetMode(long mode) {
        std::lock_guard<std::mutex> l(m_);
        Update();
        if (mode == ED_MODE_STEP_FWD || mode == ED_MODE_STEP_REV) {
            pos_ = std::max(0.0, std::floor(pos_) + (mode == ED_MODE_STEP_FWD ? 1 : -1));
            mode_ = ED_MODE_FREEZE;
            return;
        }
        mode_ = mode;
    }
    // Binary-coded decimal hh:mm:ss:ff.
    DWORD Timecode() {
        const int64_t f = static_cast<int64_t>(Position());
        const int fpsInt = static_cast<int>(std::lround(fps_));
        const int ff = static_cast<int>(f % fpsInt), total = static_cast<int>(f / fpsInt);
        auto bcd = [](int v) { return static_cast<DWORD>(((v / 10) << 4) | (v % 10)); };
        return bcd(total / 3600 % 24) << 24 | bcd(total / 60 % 60) << 16 | bcd(total % 60) << 8 |
               bcd(ff);
    }

private:
    double Speed() const {
        switch (mode_) {
            case ED_MODE_PLAY:
                return 1.0;
            case ED_MODE_FF:
                return 20.0;
            case ED_MODE_REW:
                return -20.0;
            case ED_MODE_PLAY_FASTEST_FWD:
                return 2.0;
            case ED_MODE_PLAY_SLOWEST_FWD:
                return 0.25;
            case ED_MODE_PLAY_FASTEST_REV:
                return -2.0;
            case ED_MODE_PLAY_SLOWEST_REV:
                return -0.25;
            default:
                return 0.0;
        }
    }
    void Update() {
        const auto now = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(now - last_).count();
        last_ = now;
        pos_ = std::clamp(pos_ + Speed() * seconds * fps_, 0.0, kLength * fps_);
        if ((pos_ <= 0.0 && Speed() < 0) || (pos_ >= kLength * fps_ && Speed() > 0))
            mode_ = ED_MODE_STOP;
    }
    static constexpr double kLength = 3600.0;  // a one-hour tape
    std::mutex m_;
    double fps_;
    double pos_ = 0;
    long mode_ = ED_MODE_STOP;
    std::chrono::steady_clock::time_point last_;
};

// ---- Simulated tape camcorders (DV and HDV)
// --------------------------------------------------------
class CSimTapeCamera : public CBaseFilter,
                       public IAMExtDevice,
                       public IAMExtTransport,
                       public IAMTimecodeReader {
public:
    // Besides its output, a camcorder has a DV input for recording to its tape. Writing to
    // tape is not simulated: the pin accepts no media type (the class identifier stands for
    // a type nothing offers), so graph building never connects to it.
    CSimTapeCamera(const wchar_t* name, REFCLSID clsid, bool vcr, double fps)
        : CBaseFilter(name, nullptr, &lock_, clsid),
          vcr_(vcr),
          tape_(fps),
          in_(this, &lock_, L"DV A/V In", clsid, GUID_NULL) {}
    ~CSimTapeCamera() override { delete pin_; }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IAMExtDevice) return GetInterface(static_cast<IAMExtDevice*>(this), ppv);
        if (riid == IID_IAMExtTransport)
            return GetInterface(static_cast<IAMExtTransport*>(this), ppv);
        if (riid == IID_IAMTimecodeReader)
            return GetInterface(static_cast<IAMTimecodeReader*>(this), ppv);
        return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
    }
    int GetPinCount() override { return pin_ ? 2 : 0; }
    CBasePin* GetPin(int n) override {
        if (!pin_) return nullptr;
        return n == 0 ? static_cast<CBasePin*>(pin_) : n == 1 ? &in_ : nullptr;
    }

    // ---- IAMExtDevice / IAMExtTransport ----
    HRESULT GetCapability(long cap, long* value, double* dbl) override {
        if (dbl) *dbl = 0;
        if (!value) return E_POINTER;
        if (cap == ED_DEVCAP_DEVICE_TYPE) {
            *value = vcr_ ? ED_DEVTYPE_VCR : ED_DEVTYPE_CAMERA;
            return S_OK;
        }
        if (cap == ED_DEVCAP_TIMECODE_READ) {
            *value = OATRUE;
            return S_OK;
        }
        return E_NOTIMPL;
    }
    HRESULT get_ExternalDeviceID(LPOLESTR* p) override {
        return CopyText(L"SIMULATED-TAPE-0001", p);
    }
    HRESULT get_ExternalDeviceVersion(LPOLESTR* p) override { return CopyText(L"1.0", p); }
    HRESULT put_DevicePower(long) override { return S_OK; }
    HRESULT get_DevicePower(long* p) override { return Give(p, ED_POWER_ON); }
    HRESULT Calibrate(HEVENT, long, long* status) override {
        if (status) *status = 0;
        return S_OK;
    }
    HRESULT put_DevicePort(long) override { return S_OK; }
    HRESULT get_DevicePort(long* p) override { return Give(p, 0); }
    HRESULT put_MediaState(long) override { return S_OK; }
    HRESULT get_MediaState(long* p) override { return Give(p, ED_MEDIA_PRESENT); }
    HRESULT put_LocalControl(long) override { return S_OK; }
    HRESULT get_LocalControl(long* p) override { return Give(p, OAFALSE); }
    HRESULT GetStatus(long, long* p) override {
        if (!p) return E_POINTER;
        *p = 0;
        return E_NOTIMPL;
    }
    // A camera records live and has no tape transport to drive.
    HRESULT put_Mode(long mode) override {
        if (!vcr_) return E_FAIL;
        switch (mode) {
            case ED_MODE_PLAY:
            case ED_MODE_STOP:
            case ED_MODE_FREEZE:
            case ED_MODE_FF:
            case ED_MODE_REW:
            case ED_MODE_STEP_FWD:
            case ED_MODE_STEP_REV:
            case ED_MODE_PLAY_FASTEST_FWD:
            case ED_MODE_PLAY_SLOWEST_FWD:
            case ED_MODE_PLAY_FASTEST_REV:
            case ED_MODE_PLAY_SLOWEST_REV:
                tape_.SetMode(mode);
                return S_OK;
            default:
                return E_INVALIDARG;
        }
    }
    HRESULT get_Mode(long* p) override { return Give(p, vcr_ ? tape_.Mode() : ED_MODE_STOP); }
    HRESULT put_Rate(double) override { return E_NOTIMPL; }
    HRESULT get_Rate(double* p) override { return Give(p, 1.0); }
    // ---- IAMTimecodeReader ----
    HRESULT GetTCRMode(long, long* p) override {
        if (!p) return E_POINTER;
        *p = 0;
        return S_OK;
    }
    HRESULT SetTCRMode(long, long) override { return S_OK; }
    HRESULT put_VITCLine(long) override { return S_OK; }
    HRESULT get_VITCLine(long* p) override { return Give(p, 0); }
    HRESULT GetTimecode(PTIMECODE_SAMPLE s) override {
        if (!s) return E_POINTER;
        s->timecode.dwFrames = tape_.Timecode();
        s->timecode.wFrameRate = 0;
        s->timecode.wFrameFract = 0;
        s->qwTick = 0;
        return S_OK;
    }

protected:
    // The picture follows the tape while a deck plays; a camera shows the live scene.
    int64_t PicturePosition(int64_t k) { return vcr_ ? static_cast<int64_t>(tape_.Position()) : k; }
    static HRESULT CopyText(const wchar_t* text, LPOLESTR* out) {
        if (!out) return E_POINTER;
        size_t n = std::wcslen(text) + 1;
        *out = static_cast<LPOLESTR>(CoTaskMemAlloc(n * sizeof(wchar_t)));
        if (!*out) return E_OUTOFMEMORY;
        std::wmemcpy(*out, text, n);
        return S_OK;
    }
    CCritSec lock_;
    bool vcr_;
    Tape tape_;
    CAnalogInPin in_;
    CLivePin* pin_ = nullptr;
};

// A DWORD of the capture settings; `missing` when the value is not there (or not a DWORD).
DWORD SimulationSetting(const wchar_t* name, DWORD missing = 0) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, PLAT_CAPTURE_SETTINGS_KEY, 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return missing;
    DWORD value = 0, type = 0, size = sizeof(value);
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
        value = missing;
    RegCloseKey(key);
    return value;
}

// "position:seconds" pairs separated by commas; damaged pairs are skipped.
std::vector<std::pair<int64_t, int64_t>> ParseBreaks(const std::wstring& text) {
    std::vector<std::pair<int64_t, int64_t>> out;
    size_t from = 0;
    while (from < text.size()) {
        size_t comma = text.find(L',', from);
        if (comma == std::wstring::npos) comma = text.size();
        const std::wstring pair = text.substr(from, comma - from);
        long long at = 0, jump = 0;
        if (std::swscanf(pair.c_str(), L"%lld:%lld", &at, &jump) == 2 && at >= 0)
            out.emplace_back(at, jump);
        from = comma + 1;
    }
    return out;
}

std::wstring SimulationText(const wchar_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, PLAT_CAPTURE_SETTINGS_KEY, 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return {};
    wchar_t text[4096] = {};
    DWORD type = 0, size = sizeof(text) - sizeof(wchar_t);
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        text[0] = 0;
    RegCloseKey(key);
    return text;
}

std::mutex g_unplugLock;
std::vector<std::wstring> g_unplugged;
std::atomic<bool> g_anyUnplugged{false};

class CSimDvCamera : public CSimTapeCamera {
public:
    CSimDvCamera()
        : CSimTapeCamera(L"DV Camera and VCR", CLSID_SimDvCamera,
                         SimulationSetting(L"SimulatedDV") != 2,
                         SimulationSetting(L"SimulatedDVPal") == 1 ? 25.0 : 30000.0 / 1001) {
        maker_ = std::make_unique<DvFrameMaker>(SimulationSetting(L"SimulatedDVPal") == 1);
        if (const DWORD start = SimulationSetting(L"SimulatedDVDate"))
            maker_->SetRecordingDates(start, ParseBreaks(SimulationText(L"SimulatedDVBreaks")));
        else
            maker_->SetRecordingDates(std::time(nullptr),
                                      ParseBreaks(SimulationText(L"SimulatedDVBreaks")));
        CMediaType mt;
        mt.InitMediaType();
        mt.majortype = MEDIATYPE_Interleaved;
        mt.subtype = MEDIASUBTYPE_dvsd;
        mt.formattype = FORMAT_DvInfo;
        DVINFO info{};
        mt.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof(info));
        mt.SetSampleSize(static_cast<ULONG>(maker_->FrameBytes()));
        pin_ = new CLivePin(this, &lock_, L"DV A/V Out", mt, PIN_CATEGORY_CAPTURE,
                            maker_->FrameTime(), static_cast<long>(maker_->FrameBytes()),
                            [this](int64_t k, std::vector<uint8_t>& out) {
                                return maker_->Make(PicturePosition(k), out);
                            });
        pin_->unplugged = [] { return CaptureDeviceUnplugged(PLAT_SIMULATED_DV_PATH); };
    }

private:
    std::unique_ptr<DvFrameMaker> maker_;
};

class CSimHdvCamera : public CSimTapeCamera {
public:
    CSimHdvCamera() : CSimTapeCamera(L"HDV Camcorder", CLSID_SimHdvCamera, true, 30000.0 / 1001) {
        CMediaType mt;
        mt.InitMediaType();
        mt.majortype = MEDIATYPE_Stream;
        mt.subtype = MEDIASUBTYPE_MPEG2_TRANSPORT;
        mt.formattype = FORMAT_None;
        mt.SetVariableSize();
        pin_ = new CLivePin(this, &lock_, L"MPEG2 TS Out", mt, PIN_CATEGORY_CAPTURE, 333667,
                            1 << 20, [this](int64_t k, std::vector<uint8_t>& out) {
                                if (!maker_) maker_ = std::make_unique<TsFrameMaker>();
                                return maker_->Make(PicturePosition(k), out);
                            });
        pin_->unplugged = [] { return CaptureDeviceUnplugged(PLAT_SIMULATED_HDV_PATH); };
    }

private:
    std::unique_ptr<TsFrameMaker> maker_;
};

// ---- The simulated analog tuner card
// ---------------------------------------------------------------

class CAnalogOutPin : public CBaseOutputPin {
public:
    CAnalogOutPin(CBaseFilter* f, CCritSec* lock, const wchar_t* name, REFGUID major)
        : CBaseOutputPin(L"Analog out", f, lock, nullptr, name), major_(major) {}
    HRESULT CheckMediaType(const CMediaType* mt) override {
        return mt->majortype == major_ ? S_OK : S_FALSE;
    }
    HRESULT GetMediaType(int i, CMediaType* mt) override {
        if (i < 0) return E_INVALIDARG;
        if (i > 0) return VFW_S_NO_MORE_ITEMS;
        mt->InitMediaType();
        mt->majortype = major_;
        mt->subtype = MEDIASUBTYPE_None;
        mt->formattype = FORMAT_None;
        return S_OK;
    }
    // Analog links carry no samples: no allocator is needed.
    HRESULT DecideAllocator(IMemInputPin*, IMemAllocator**) override { return S_OK; }
    HRESULT DecideBufferSize(IMemAllocator*, ALLOCATOR_PROPERTIES*) override { return S_OK; }
    HRESULT Active() override { return S_OK; }
    HRESULT Inactive() override { return S_OK; }

private:
    GUID major_;
};

struct CrossbarPinDesc {
    const wchar_t* name;
    long type;
    long related;
};

class CSimCrossbar : public CBaseFilter, public IAMCrossbar {
public:
    CSimCrossbar(const wchar_t* name, std::vector<CrossbarPinDesc> inputs,
                 std::vector<CrossbarPinDesc> outputs, std::vector<std::vector<long>> routable)
        : CBaseFilter(name, nullptr, &lock_, CLSID_SimCrossbar),
          inDesc_(std::move(inputs)),
          outDesc_(std::move(outputs)),
          routable_(std::move(routable)),
          routed_(outDesc_.size(), -1) {
        for (auto& d : inDesc_)
            ins_.push_back(new CAnalogInPin(
                this, &lock_, d.name,
                d.type >= 0x1000 ? MEDIATYPE_AnalogAudio : MEDIATYPE_AnalogVideo, GUID_NULL));
        for (auto& d : outDesc_)
            outs_.push_back(new CAnalogOutPin(
                this, &lock_, d.name,
                d.type >= 0x1000 ? MEDIATYPE_AnalogAudio : MEDIATYPE_AnalogVideo));
        for (size_t o = 0; o < outDesc_.size(); ++o)
            if (!routable_[o].empty()) routed_[o] = routable_[o][0];
    }
    ~CSimCrossbar() override {
        for (auto* p : ins_) delete p;
        for (auto* p : outs_) delete p;
    }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IAMCrossbar) return GetInterface(static_cast<IAMCrossbar*>(this), ppv);
        return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
    }
    // Inputs first, then outputs, as crossbars list their pins.
    int GetPinCount() override { return static_cast<int>(ins_.size() + outs_.size()); }
    CBasePin* GetPin(int n) override {
        if (n < 0) return nullptr;
        if (n < static_cast<int>(ins_.size())) return ins_[n];
        n -= static_cast<int>(ins_.size());
        return n < static_cast<int>(outs_.size()) ? outs_[n] : nullptr;
    }
    HRESULT get_PinCounts(long* outputs, long* inputs) override {
        if (!outputs || !inputs) return E_POINTER;
        *outputs = static_cast<long>(outs_.size());
        *inputs = static_cast<long>(ins_.size());
        return S_OK;
    }
    HRESULT CanRoute(long out, long in) override {
        if (out < 0 || out >= static_cast<long>(outs_.size()) || in < -1 ||
            in >= static_cast<long>(ins_.size()))
            return E_INVALIDARG;
        if (in == -1) return S_OK;
        const auto& r = routable_[out];
        return std::find(r.begin(), r.end(), in) != r.end() ? S_OK : S_FALSE;
    }
    HRESULT Route(long out, long in) override {
        HRESULT hr = CanRoute(out, in);
        if (hr != S_OK) return hr == S_FALSE ? E_FAIL : hr;
        if (onRoute && in >= 0) {
            hr = onRoute(out, in);
            if (FAILED(hr)) return hr;
        }
        routed_[out] = in;
        return S_OK;
    }
    // Switches the hardware when a route is set (a device's inputs); none for the simulation.
    std::function<HRESULT(long out, long in)> onRoute;
    HRESULT get_IsRoutedTo(long out, long* in) override {
        if (!in) return E_POINTER;
        if (out < 0 || out >= static_cast<long>(outs_.size())) return E_INVALIDARG;
        *in = routed_[out];
        return S_OK;
    }
    HRESULT get_CrossbarPinInfo(BOOL isInput, long index, long* related, long* type) override {
        if (!related || !type) return E_POINTER;
        const auto& d = isInput ? inDesc_ : outDesc_;
        if (index < 0 || index >= static_cast<long>(d.size())) return E_INVALIDARG;
        *related = d[index].related;
        *type = d[index].type;
        return S_OK;
    }
    IPin* In(int i) { return ins_[i]; }
    IPin* Out(int i) { return outs_[i]; }

private:
    CCritSec lock_;
    std::vector<CrossbarPinDesc> inDesc_, outDesc_;
    std::vector<std::vector<long>> routable_;
    std::vector<long> routed_;
    std::vector<CAnalogInPin*> ins_;
    std::vector<CAnalogOutPin*> outs_;
};

// United States broadcast channels 2 to 69; a signal on channels 2, 4, 7, 11 and 13.
class CSimTvTuner : public CBaseFilter, public IAMTVTuner {
public:
    CSimTvTuner()
        : CBaseFilter(L"TV Tuner", nullptr, &lock_, CLSID_SimTvTuner),
          video_(this, &lock_, L"Analog Video", MEDIATYPE_AnalogVideo),
          audio_(this, &lock_, L"Analog Audio", MEDIATYPE_AnalogAudio) {}
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IAMTVTuner) return GetInterface(static_cast<IAMTVTuner*>(this), ppv);
        return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
    }
    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override {
        return n == 0 ? static_cast<CBasePin*>(&video_) : n == 1 ? &audio_ : nullptr;
    }
    HRESULT put_Channel(long ch, long, long) override {
        if (ch < 2 || ch > 69) return E_INVALIDARG;
        if (onTune) {
            HRESULT hr = onTune(VideoCarrier(ch));
            if (FAILED(hr)) return hr;
        }
        channel_ = ch;
        return S_OK;
    }
    // A device's tuner: tunes a picture carrier (Hz) and reads the signal (0 none).
    std::function<HRESULT(long hz)> onTune;
    std::function<long()> onSignal;
    HRESULT get_Channel(long* ch, long* v, long* a) override {
        if (!ch) return E_POINTER;
        *ch = channel_;
        if (v) *v = -1;
        if (a) *a = -1;
        return S_OK;
    }
    HRESULT ChannelMinMax(long* lo, long* hi) override {
        if (!lo || !hi) return E_POINTER;
        *lo = 2;
        *hi = 69;
        return S_OK;
    }
    HRESULT put_CountryCode(long c) override {
        country_ = c;
        return S_OK;
    }
    HRESULT get_CountryCode(long* c) override { return Give(c, country_); }
    HRESULT put_TuningSpace(long s) override {
        space_ = s;
        return S_OK;
    }
    HRESULT get_TuningSpace(long* s) override { return Give(s, space_); }
    HRESULT SignalPresent(long* s) override {
        if (!s) return E_POINTER;
        const bool present = onSignal ? onSignal() > 0 : HasSignal(channel_);
        *s = present ? AMTUNER_SIGNALPRESENT : AMTUNER_NOSIGNAL;
        return S_OK;
    }
    HRESULT put_Mode(AMTunerModeType m) override {
        return m == AMTUNER_MODE_TV ? S_OK : E_INVALIDARG;
    }
    HRESULT get_Mode(AMTunerModeType* m) override { return Give(m, AMTUNER_MODE_TV); }
    HRESULT get_AvailableTVFormats(long* f) override { return Give(f, AnalogVideo_NTSC_M); }
    HRESULT get_TVFormat(long* f) override { return get_AvailableTVFormats(f); }
    HRESULT AutoTune(long ch, long* found) override {
        if (!found) return E_POINTER;
        HRESULT hr = put_Channel(ch, -1, -1);
        long signal = 0;
        if (SUCCEEDED(hr)) SignalPresent(&signal);
        *found = signal == AMTUNER_SIGNALPRESENT;
        return hr;
    }
    HRESULT StoreAutoTune() override { return S_OK; }
    HRESULT get_NumInputConnections(long* n) override { return Give(n, 1); }
    HRESULT put_InputType(long i, TunerInputType t) override {
        if (i != 0) return E_INVALIDARG;
        input_ = t;
        return S_OK;
    }
    HRESULT get_InputType(long i, TunerInputType* t) override {
        if (!t) return E_POINTER;
        if (i != 0) return E_INVALIDARG;
        *t = input_;
        return S_OK;
    }
    HRESULT put_ConnectInput(long i) override { return i == 0 ? S_OK : E_INVALIDARG; }
    HRESULT get_ConnectInput(long* i) override { return Give(i, 0); }
    HRESULT get_VideoFrequency(long* f) override { return Give(f, VideoCarrier(channel_)); }
    HRESULT get_AudioFrequency(long* f) override {
        return Give(f, VideoCarrier(channel_) + 4500000);
    }
    IPin* VideoOut() { return &video_; }
    IPin* AudioOut() { return &audio_; }

private:
    static bool HasSignal(long ch) { return ch == 2 || ch == 4 || ch == 7 || ch == 11 || ch == 13; }
    // Picture carriers of the broadcast channels, in Hz.
    static long VideoCarrier(long ch) {
        if (ch <= 4) return 55250000 + (ch - 2) * 6000000;
        if (ch <= 6) return 77250000 + (ch - 5) * 6000000;
        if (ch <= 13) return 175250000 + (ch - 7) * 6000000;
        return 471250000 + (ch - 14) * 6000000;
    }
    CCritSec lock_;
    CAnalogOutPin video_, audio_;
    long channel_ = 2, country_ = 1, space_ = 0;
    TunerInputType input_ = TunerInputCable;
};

// The capture chip: an analog video input behind two cascaded crossbars, a 720 × 480 RGB24
// capture output.
class CSimTunerCapture : public CBaseFilter,
                         public IAMAnalogVideoDecoder,
                         public IUpstreamProvider {
public:
    CSimTunerCapture()
        : CBaseFilter(L"Analog Capture", nullptr, &lock_, CLSID_SimTunerCapture),
          in_(this, &lock_, L"Analog Video In", MEDIATYPE_AnalogVideo, PIN_CATEGORY_ANALOGVIDEOIN) {
        CMediaType mt;
        MakeVideoType(mt, MEDIASUBTYPE_RGB24, 720, 480, 333667);
        out_ = std::make_unique<CLivePin>(
            this, &lock_, L"Capture", mt, PIN_CATEGORY_CAPTURE, 333667, 720 * 480 * 3,
            [](int64_t k, std::vector<uint8_t>& out) {
                out.assign(720 * 480 * 3, static_cast<uint8_t>(64 + k % 128));
                return true;
            });
        out_->unplugged = [] { return CaptureDeviceUnplugged(PLAT_SIMULATED_TUNER_PATH); };
    }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IAMAnalogVideoDecoder)
            return GetInterface(static_cast<IAMAnalogVideoDecoder*>(this), ppv);
        if (riid == IID_IUpstreamProvider)
            return GetInterface(static_cast<IUpstreamProvider*>(this), ppv);
        return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
    }
    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override {
        return n == 0 ? static_cast<CBasePin*>(&in_) : n == 1 ? out_.get() : nullptr;
    }

    // Crossbar A (connectors): tuner, composite, S-Video and two audio inputs onto a video
    // and an audio decoder output. Crossbar B: A's video or a second composite connector
    // onto the capture chip. The tuner feeds A.
    HRESULT AddUpstream(IGraphBuilder* graph) override {
        if (!graph || in_.IsConnected()) return S_FALSE;
        auto* a = new CSimCrossbar(L"Crossbar A",
                                   {{L"0: Video Tuner In", PhysConn_Video_Tuner, 3},
                                    {L"1: Video Composite In", PhysConn_Video_Composite, 4},
                                    {L"2: Video SVideo In", PhysConn_Video_SVideo, 4},
                                    {L"3: Audio Tuner In", PhysConn_Audio_Tuner, 0},
                                    {L"4: Audio Line In", PhysConn_Audio_Line, 1}},
                                   {{L"0: Video Decoder Out", PhysConn_Video_VideoDecoder, 1},
                                    {L"1: Audio Decoder Out", PhysConn_Audio_AudioDecoder, 0}},
                                   {{0, 1, 2}, {3, 4}});
        auto* b = new CSimCrossbar(L"Crossbar B",
                                   {{L"0: Video Decoder In", PhysConn_Video_VideoDecoder, -1},
                                    {L"1: Video Composite In", PhysConn_Video_Composite, -1}},
                                   {{L"0: Video Decoder Out", PhysConn_Video_VideoDecoder, -1}},
                                   {{0, 1}});
        // "SimulatedTuner" 2: a card whose tuner connector has no TV tuner behind it.
        const bool withTuner = SimulationSetting(L"SimulatedTuner") != 2;
        auto* tuner = new CSimTvTuner();
        HRESULT hr = S_OK;
        for (CBaseFilter* f : std::initializer_list<CBaseFilter*>{a, b, tuner})
            f->NonDelegatingAddRef();
        if (SUCCEEDED(hr) && withTuner) hr = graph->AddFilter(tuner, L"TV Tuner");
        if (SUCCEEDED(hr)) hr = graph->AddFilter(a, L"Crossbar A");
        if (SUCCEEDED(hr)) hr = graph->AddFilter(b, L"Crossbar B");
        if (SUCCEEDED(hr) && withTuner) hr = graph->ConnectDirect(tuner->VideoOut(), a->In(0), nullptr);
        if (SUCCEEDED(hr) && withTuner) hr = graph->ConnectDirect(tuner->AudioOut(), a->In(3), nullptr);
        if (SUCCEEDED(hr)) hr = graph->ConnectDirect(a->Out(0), b->In(0), nullptr);
        if (SUCCEEDED(hr)) hr = graph->ConnectDirect(b->Out(0), &in_, nullptr);
        for (CBaseFilter* f : std::initializer_list<CBaseFilter*>{a, b, tuner})
            f->NonDelegatingRelease();
        return hr;
    }

    // ---- IAMAnalogVideoDecoder ----
    HRESULT get_AvailableTVFormats(long* f) override {
        return Give(f, AnalogVideo_NTSC_M | AnalogVideo_PAL_B);
    }
    HRESULT put_TVFormat(long f) override {
        if (f != AnalogVideo_NTSC_M && f != AnalogVideo_PAL_B) return E_INVALIDARG;
        format_ = f;
        return S_OK;
    }
    HRESULT get_TVFormat(long* f) override { return Give(f, format_); }
    HRESULT get_HorizontalLocked(long* l) override { return Give(l, 1); }
    HRESULT put_VCRHorizontalLocking(long) override { return S_OK; }
    HRESULT get_VCRHorizontalLocking(long* l) override { return Give(l, 0); }
    HRESULT get_NumberOfLines(long* n) override {
        return Give(n, format_ == AnalogVideo_NTSC_M ? 525 : 625);
    }
    HRESULT put_OutputEnable(long) override { return S_OK; }
    HRESULT get_OutputEnable(long* e) override { return Give(e, 1); }

private:
    CCritSec lock_;
    CAnalogInPin in_;
    std::unique_ptr<CLivePin> out_;
    long format_ = AnalogVideo_NTSC_M;
};

class CSimTunerAudio : public CBaseFilter {
public:
    CSimTunerAudio() : CBaseFilter(L"Audio Capture", nullptr, &lock_, CLSID_SimTunerAudio) {
        CMediaType mt;
        MakePcmType(mt, 2, 48000, 16);
        out_ = std::make_unique<CLivePin>(
            this, &lock_, L"Capture", mt, PIN_CATEGORY_CAPTURE, 200000, 4800 * 4,
            [](int64_t k, std::vector<uint8_t>& out) {
                out.resize(4800 * 4);
                auto* s = reinterpret_cast<int16_t*>(out.data());
                for (int i = 0; i < 4800; ++i)
                    s[2 * i] = s[2 * i + 1] = static_cast<int16_t>(
                        6000 * std::sin(2 * 3.14159265358979 * 440.0 * (k * 4800 + i) / 48000.0));
                return true;
            });
    }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? out_.get() : nullptr; }

private:
    CCritSec lock_;
    std::unique_ptr<CLivePin> out_;
};

// ---- V4L2 devices
// ---------------------------------------------------------------------------------- A V4L2 capture
// device: its current picture size in YUY2 (or 24-bit RGB) on a capture pin. A device with several
// inputs or a tuner gets a crossbar in front of an analog video input pin (routing switches the
// device's input), and a TV tuner on the tuner input (channels tune the device's tuner). V4L2
// devices have no tape transport.
class CV4l2Capture : public CBaseFilter, public IPersistPropertyBag, public IUpstreamProvider {
public:
    CV4l2Capture()
        : CBaseFilter(L"Video Capture", nullptr, &lock_, CLSID_V4l2Capture),
          in_(this, &lock_, L"Analog Video In", MEDIATYPE_AnalogVideo, PIN_CATEGORY_ANALOGVIDEOIN) {
    }
    ~CV4l2Capture() override {
        out_.reset();
        StopStreaming();
        if (fd_ >= 0) close(fd_);
    }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IPersistPropertyBag)
            return GetInterface(static_cast<IPersistPropertyBag*>(this), ppv);
        if (riid == IID_IUpstreamProvider && Routable())
            return GetInterface(static_cast<IUpstreamProvider*>(this), ppv);
        return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
    }
    int GetPinCount() override { return (out_ ? 1 : 0) + (Routable() ? 1 : 0); }
    CBasePin* GetPin(int n) override {
        if (Routable()) {
            if (n == 0) return &in_;
            --n;
        }
        return n == 0 ? out_.get() : nullptr;
    }
    HRESULT GetClassID(CLSID* c) override { return CBaseFilter::GetClassID(c); }
    HRESULT InitNew() override { return S_OK; }
    HRESULT Save(IPropertyBag*, BOOL, BOOL) override { return E_NOTIMPL; }
    HRESULT Load(IPropertyBag* bag, IErrorLog*) override {
        if (!bag) return E_POINTER;
        VARIANT v;
        VariantInit(&v);
        HRESULT hr = bag->Read(L"DevicePath", &v, nullptr);
        if (FAILED(hr) || v.vt != VT_BSTR) return FAILED(hr) ? hr : E_INVALIDARG;
        std::wstring path(v.bstrVal);
        VariantClear(&v);
        return Open(std::string(path.begin(), path.end()));
    }
    HRESULT Stop() override {
        HRESULT hr = CBaseFilter::Stop();
        StopStreaming();
        return hr;
    }
    HRESULT AddUpstream(IGraphBuilder* graph) override {
        if (!graph || in_.IsConnected() || !Routable()) return S_FALSE;
        std::vector<CrossbarPinDesc> ins;
        std::vector<long> all;
        for (size_t i = 0; i < inputs_.size(); ++i) {
            ins.push_back({inputNames_[i].c_str(), inputTypes_[i], -1});
            all.push_back(static_cast<long>(i));
        }
        auto* xbar = new CSimCrossbar(
            L"Crossbar", ins, {{L"0: Video Decoder Out", PhysConn_Video_VideoDecoder, -1}}, {all});
        xbar->onRoute = [this](long, long in) {
            int index = inputs_[static_cast<size_t>(in)];
            return ioctl(fd_, VIDIOC_S_INPUT, &index) == 0 ? S_OK : E_FAIL;
        };
        xbar->NonDelegatingAddRef();
        HRESULT hr = graph->AddFilter(xbar, L"Crossbar");
        if (SUCCEEDED(hr)) hr = graph->ConnectDirect(xbar->Out(0), &in_, nullptr);
        for (size_t i = 0; SUCCEEDED(hr) && i < inputs_.size(); ++i) {
            if (inputTypes_[i] != PhysConn_Video_Tuner) continue;
            auto* tuner = new CSimTvTuner();
            const int tunerIndex = tuners_[i];
            tuner->onTune = [this, tunerIndex](long hz) {
                v4l2_tuner t{};
                t.index = static_cast<__u32>(tunerIndex);
                if (ioctl(fd_, VIDIOC_G_TUNER, &t) != 0) return E_FAIL;
                const double unit = (t.capability & V4L2_TUNER_CAP_LOW) ? 62.5 : 62500.0;
                v4l2_frequency f{};
                f.tuner = static_cast<__u32>(tunerIndex);
                f.type = V4L2_TUNER_ANALOG_TV;
                f.frequency = static_cast<__u32>(hz / unit + 0.5);
                return ioctl(fd_, VIDIOC_S_FREQUENCY, &f) == 0 ? S_OK : E_FAIL;
            };
            tuner->onSignal = [this, tunerIndex]() -> long {
                v4l2_tuner t{};
                t.index = static_cast<__u32>(tunerIndex);
                return ioctl(fd_, VIDIOC_G_TUNER, &t) == 0 ? static_cast<long>(t.signal) : 0;
            };
            tuner->NonDelegatingAddRef();
            hr = graph->AddFilter(tuner, L"TV Tuner");
            if (SUCCEEDED(hr))
                hr =
                    graph->ConnectDirect(tuner->VideoOut(), xbar->In(static_cast<int>(i)), nullptr);
            tuner->NonDelegatingRelease();
        }
        xbar->NonDelegatingRelease();
        return hr;
    }

private:
    bool Routable() const {
        return inputs_.size() > 1 || std::find(inputTypes_.begin(), inputTypes_.end(),
                                               PhysConn_Video_Tuner) != inputTypes_.end();
    }
    HRESULT Open(const std::string& path) {
        if (fd_ >= 0) return E_UNEXPECTED;
        fd_ = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        v4l2_capability cap{};
        if (ioctl(fd_, VIDIOC_QUERYCAP, &cap) != 0) return E_FAIL;
        const __u32 caps =
            (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
        if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING))
            return VFW_E_UNSUPPORTED_VIDEO;
        v4l2_format fmt{};
        fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (ioctl(fd_, VIDIOC_G_FMT, &fmt) != 0) return E_FAIL;
        if (fmt.fmt.pix.pixelformat != V4L2_PIX_FMT_YUYV &&
            fmt.fmt.pix.pixelformat != V4L2_PIX_FMT_BGR24) {
            fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
            if (ioctl(fd_, VIDIOC_S_FMT, &fmt) != 0 || fmt.fmt.pix.pixelformat != V4L2_PIX_FMT_YUYV)
                return VFW_E_UNSUPPORTED_VIDEO;
        }
        width_ = static_cast<int>(fmt.fmt.pix.width);
        height_ = static_cast<int>(fmt.fmt.pix.height);
        yuyv_ = fmt.fmt.pix.pixelformat == V4L2_PIX_FMT_YUYV;
        stride_ = static_cast<int>(fmt.fmt.pix.bytesperline ? fmt.fmt.pix.bytesperline
                                                            : fmt.fmt.pix.width * (yuyv_ ? 2 : 3));
        REFERENCE_TIME frameTime = 333667;
        v4l2_streamparm parm{};
        parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (ioctl(fd_, VIDIOC_G_PARM, &parm) == 0 && parm.parm.capture.timeperframe.denominator)
            frameTime = static_cast<REFERENCE_TIME>(UNITS) *
                        parm.parm.capture.timeperframe.numerator /
                        parm.parm.capture.timeperframe.denominator;
        for (int i = 0;; ++i) {
            v4l2_input in{};
            in.index = static_cast<__u32>(i);
            if (ioctl(fd_, VIDIOC_ENUMINPUT, &in) != 0) break;
            std::string name(reinterpret_cast<const char*>(in.name));
            long type = PhysConn_Video_Composite;
            if (in.type == V4L2_INPUT_TYPE_TUNER)
                type = PhysConn_Video_Tuner;
            else if (name.find("S-Video") != std::string::npos ||
                     name.find("SVideo") != std::string::npos)
                type = PhysConn_Video_SVideo;
            inputs_.push_back(i);
            inputTypes_.push_back(type);
            tuners_.push_back(static_cast<int>(in.tuner));
            inputNames_.push_back(std::to_wstring(i) + L": " +
                                  std::wstring(name.begin(), name.end()));
        }
        CMediaType mt;
        MakeVideoType(mt, yuyv_ ? MEDIASUBTYPE_YUY2 : MEDIASUBTYPE_RGB24, width_, height_,
                      frameTime);
        const long frameBytes = static_cast<long>(VideoHeader(mt)->biSizeImage);
        out_ = std::make_unique<CLivePin>(
            this, &lock_, L"Capture", mt, PIN_CATEGORY_CAPTURE, frameTime, frameBytes,
            [this](int64_t k, std::vector<uint8_t>& out) { return ReadFrame(k, out); });
        return S_OK;
    }
    bool StartStreaming() {
        v4l2_requestbuffers req{};
        req.count = 4;
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        if (ioctl(fd_, VIDIOC_REQBUFS, &req) != 0 || req.count < 2) return false;
        for (__u32 i = 0; i < req.count; ++i) {
            v4l2_buffer b{};
            b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            b.memory = V4L2_MEMORY_MMAP;
            b.index = i;
            if (ioctl(fd_, VIDIOC_QUERYBUF, &b) != 0) return false;
            void* p = mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, b.m.offset);
            if (p == MAP_FAILED) return false;
            maps_.push_back({p, b.length});
            if (ioctl(fd_, VIDIOC_QBUF, &b) != 0) return false;
        }
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        streaming_ = ioctl(fd_, VIDIOC_STREAMON, &type) == 0;
        return streaming_;
    }
    void StopStreaming() {
        if (fd_ < 0) return;
        if (streaming_) {
            v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            ioctl(fd_, VIDIOC_STREAMOFF, &type);
            streaming_ = false;
        }
        for (auto& m : maps_) munmap(m.first, m.second);
        maps_.clear();
        v4l2_requestbuffers req{};
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        ioctl(fd_, VIDIOC_REQBUFS, &req);
    }
    // One frame from the device (waiting at most two seconds); rows bottom-up for RGB.
    bool ReadFrame(int64_t k, std::vector<uint8_t>& out) {
        if (k == 0) {
            StopStreaming();
            if (!StartStreaming()) return false;
        }
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0) return false;
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        if (ioctl(fd_, VIDIOC_DQBUF, &b) != 0) return false;
        const auto* src = static_cast<const uint8_t*>(maps_[b.index].first);
        const int rowBytes = width_ * (yuyv_ ? 2 : 3);
        const int dibStride = static_cast<int>(DibRowBytes(width_, yuyv_ ? 16 : 24));
        out.assign(static_cast<size_t>(dibStride) * height_, 0);
        for (int y = 0; y < height_; ++y) {
            const int dy = yuyv_ ? y : height_ - 1 - y;
            std::memcpy(out.data() + static_cast<size_t>(dy) * dibStride,
                        src + static_cast<size_t>(y) * stride_, static_cast<size_t>(rowBytes));
        }
        ioctl(fd_, VIDIOC_QBUF, &b);
        return true;
    }

    CCritSec lock_;
    CAnalogInPin in_;
    std::unique_ptr<CLivePin> out_;
    int fd_ = -1;
    int width_ = 0, height_ = 0, stride_ = 0;
    bool yuyv_ = true, streaming_ = false;
    std::vector<int> inputs_, tuners_;
    std::vector<long> inputTypes_;
    std::vector<std::wstring> inputNames_;
    std::vector<std::pair<void*, size_t>> maps_;
};

template <class T>
HRESULT CreateSim(REFIID riid, void** ppv) {
    return HandOut(new (std::nothrow) T(), riid, ppv);
}

plat::DeviceDescription Device(const wchar_t* name, const wchar_t* path, REFCLSID clsid) {
    plat::DeviceDescription d;
    d.displayName = std::wstring(L"@device:pnp:") + path;
    d.clsid = clsid;
    d.properties = {plat::StringProperty(L"FriendlyName", name),
                    plat::StringProperty(L"DevicePath", path)};
    return d;
}

// V4L2 video capture devices as the kernel names them.
void ListV4l2(std::vector<plat::DeviceDescription>& out) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/sys/class/video4linux", ec)) {
        std::ifstream nameFile(e.path() / "name");
        std::string name;
        std::getline(nameFile, name);
        const std::string node = "/dev/" + e.path().filename().string();
        if (name.empty()) continue;
        plat::DeviceDescription d;
        d.displayName = L"@device:pnp:" + std::wstring(node.begin(), node.end());
        d.clsid = CLSID_V4l2Capture;
        d.properties = {
            plat::StringProperty(L"FriendlyName", std::wstring(name.begin(), name.end())),
            plat::StringProperty(L"DevicePath", std::wstring(node.begin(), node.end()))};
        out.push_back(std::move(d));
    }
}

}  // namespace

DWORD CaptureSimulationSetting(const wchar_t* name) { return SimulationSetting(name); }

bool CaptureDeviceUnplugged(const wchar_t* devicePath) {
    if (!g_anyUnplugged.load()) return false;
    std::lock_guard<std::mutex> l(g_unplugLock);
    return std::find(g_unplugged.begin(), g_unplugged.end(), devicePath) != g_unplugged.end();
}

void SetCaptureDevicePlugged(const wchar_t* devicePath, bool plugged) {
    if (!devicePath) return;
    std::lock_guard<std::mutex> l(g_unplugLock);
    auto it = std::find(g_unplugged.begin(), g_unplugged.end(), devicePath);
    if (plugged && it != g_unplugged.end()) g_unplugged.erase(it);
    if (!plugged && it == g_unplugged.end()) g_unplugged.push_back(devicePath);
    g_anyUnplugged = !g_unplugged.empty();
}

HRESULT PinCategoryOf(IPin* pin, GUID* category) {
    IKsPropertySet* ks = nullptr;
    if (FAILED(pin->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void**>(&ks))))
        return E_NOINTERFACE;
    DWORD got = 0;
    HRESULT hr =
        ks->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, category, sizeof(GUID), &got);
    ks->Release();
    return hr;
}

void RegisterCaptureClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        plat::RegisterComClass(CLSID_SimDvCamera, CreateSim<CSimDvCamera>);
        plat::RegisterComClass(CLSID_SimHdvCamera, CreateSim<CSimHdvCamera>);
        plat::RegisterComClass(CLSID_SimTunerCapture, CreateSim<CSimTunerCapture>);
        plat::RegisterComClass(CLSID_SimTunerAudio, CreateSim<CSimTunerAudio>);
        plat::RegisterComClass(CLSID_V4l2Capture, CreateSim<CV4l2Capture>);
        plat::RegisterComClass(CLSID_CaptureGraphBuilder2, CreateCaptureGraphBuilder);
        plat::RegisterComClass(CLSID_DVSplitter, CreateDvSplitter);
        plat::RegisterComClass(CLSID_AviDest, CreateAviMux);
        plat::RegisterComClass(CLSID_FileWriter, CreateFileWriter);
        plat::RegisterComClass(CLSID_MpegTsWriter, CreateTsWriter);
        plat::RegisterComClass(CLSID_Mpeg2EncoderMux, CreateMpeg2EncoderMux);
        plat::AddDeviceProvider(
            CLSID_VideoInputDeviceCategory, [](std::vector<plat::DeviceDescription>& out) {
                auto plugged = [](const wchar_t* path) { return !CaptureDeviceUnplugged(path); };
                std::vector<plat::DeviceDescription> real;
                ListV4l2(real);
                const DWORD byDefault = real.empty() ? 1 : 0;
                if (SimulationSetting(L"SimulatedDV", byDefault) && plugged(PLAT_SIMULATED_DV_PATH))
                    out.push_back(
                        Device(PLAT_SIMULATED_DV_NAME, PLAT_SIMULATED_DV_PATH, CLSID_SimDvCamera));
                if (SimulationSetting(L"SimulatedHDV") && plugged(PLAT_SIMULATED_HDV_PATH))
                    out.push_back(Device(PLAT_SIMULATED_HDV_NAME, PLAT_SIMULATED_HDV_PATH,
                                         CLSID_SimHdvCamera));
                if (SimulationSetting(L"SimulatedTuner", byDefault) &&
                    plugged(PLAT_SIMULATED_TUNER_PATH))
                    out.push_back(Device(PLAT_SIMULATED_TUNER_NAME, PLAT_SIMULATED_TUNER_PATH,
                                         CLSID_SimTunerCapture));
                for (auto& d : real) out.push_back(std::move(d));
            });
        plat::AddDeviceProvider(
            CLSID_AudioInputDeviceCategory, [](std::vector<plat::DeviceDescription>& out) {
                std::vector<plat::DeviceDescription> real;
                ListV4l2(real);
                if (SimulationSetting(L"SimulatedTuner", real.empty() ? 1 : 0) &&
                    !CaptureDeviceUnplugged(PLAT_SIMULATED_TUNER_AUDIO_PATH))
                    out.push_back(Device(PLAT_SIMULATED_TUNER_AUDIO_NAME,
                                         PLAT_SIMULATED_TUNER_AUDIO_PATH, CLSID_SimTunerAudio));
            });
    });
}

}  // namespace plat::media

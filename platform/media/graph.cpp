// The filter graph: filters and connections, intelligent connect through the filter
// registry, state changes, the reference clock, seeking and the event queue.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/gui/user/winuser.h"
#include "platform/kernel/path.h"
#include "platform/kernel/sync.h"
#include "platform/media/media_internal.h"
#include "platform/registry/registry.h"

namespace plat::media {
namespace {

// How long a frame step on a paused graph waits for the frame to be played.
constexpr DWORD kStepWaitMs = 10000;

// HKEY_CLASSES_ROOT\Media Type\Extensions\.ext, value "Source Filter": the class of the
// source filter that opens files with that extension.
bool SourceFilterForExtension(LPCWSTR file, CLSID* clsid) {
    std::wstring_view name(file);
    const size_t slash = name.find_last_of(L"\\/");
    const size_t dot = name.find_last_of(L'.');
    // A dot before the last slash belongs to a directory: in C:\v1.2\clip the dot is at 5 and the
    // slash at 7, so the file has no extension and the caller falls back to the library's own file
    // source.
    if (dot == std::wstring_view::npos || (slash != std::wstring_view::npos && dot < slash)) return false;
    // The dot stays in the key name, as in Media Type\Extensions\.avi.
    const std::wstring key = L"Media Type\\Extensions\\" + std::wstring(name.substr(dot));
    HKEY hkey = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &hkey) != ERROR_SUCCESS) return false;
    wchar_t text[CHARS_IN_GUID + 1] = {};
    // The size offered leaves out the last character of the zeroed array, so text ends in a null
    // even if the registry value was stored without one. A longer value makes the query fail, and
    // the extension counts as unregistered.
    DWORD type = 0, bytes = sizeof(text) - sizeof(wchar_t);
    const LONG rc = RegQueryValueExW(hkey, L"Source Filter", nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes);
    RegCloseKey(hkey);
    return rc == ERROR_SUCCESS && type == REG_SZ && SUCCEEDED(CLSIDFromString(text, clsid));
}

REFERENCE_TIME NowRefTime() {
    using namespace std::chrono;
    // Nanoseconds divided by 100 give reference time units, so 1,500 ns is 15. A steady clock
    // keeps running evenly when the machine's date is changed, which stream times depend on.
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count() / 100;
}

// The system clock: the machine's monotonic time in 100 ns units.
class SystemClock : public plat::ComObject<IReferenceClock> {
public:
    ~SystemClock() override {
        {
            // quit_ is set under the lock so that Loop cannot test it, miss the change and then
            // sleep through the notification. The lock is released before the join, since Loop
            // needs it to wake and leave.
            std::lock_guard<std::mutex> lock(m_);
            quit_ = true;
            cv_.notify_all();
        }
        if (thread_.joinable()) thread_.join();
    }
    HRESULT GetTime(REFERENCE_TIME* t) override {
        if (!t) return E_POINTER;
        *t = NowRefTime();
        return S_OK;
    }
    HRESULT AdviseTime(REFERENCE_TIME base, REFERENCE_TIME stream, HEVENT ev, DWORD_PTR* cookie) override {
        if (!cookie || !ev) return E_POINTER;
        // A single advise: it is due at the sum of the two times, and its period of 0 goes unused
        // because Loop removes the entry once it has fired.
        return Add(base + stream, 0, reinterpret_cast<HANDLE>(ev), false, cookie);
    }
    HRESULT AdvisePeriodic(REFERENCE_TIME start, REFERENCE_TIME period, HSEMAPHORE sem, DWORD_PTR* cookie) override {
        if (!cookie || !sem) return E_POINTER;
        if (period <= 0) return E_INVALIDARG;
        return Add(start, period, reinterpret_cast<HANDLE>(sem), true, cookie);
    }
    HRESULT Unadvise(DWORD_PTR cookie) override {
        std::lock_guard<std::mutex> lock(m_);
        // S_FALSE also answers for a single advise that has already fired, as Loop has erased it
        // by then.
        return advises_.erase(cookie) ? S_OK : S_FALSE;
    }

private:
    // The handle stays the caller's: it is signalled here but not closed, so it has to remain open
    // until the advise has fired or been cancelled.
    struct Advise {
        REFERENCE_TIME due;
        REFERENCE_TIME period;
        HANDLE handle;
        bool semaphore;
    };
    HRESULT Add(REFERENCE_TIME due, REFERENCE_TIME period, HANDLE h, bool sem, DWORD_PTR* cookie) {
        std::lock_guard<std::mutex> lock(m_);
        *cookie = next_++;
        advises_[*cookie] = Advise{due, period, h, sem};
        // The thread starts with the first advise, so a clock that is just read costs none. If it
        // already runs, the notification below makes it work out its wake-up time again, as the
        // new entry may be due before the one it sleeps for.
        if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
        cv_.notify_all();
        return S_OK;
    }
    // Holds m_ except while waiting. Each round signals what is due, finds the nearest due time
    // among the remaining entries and sleeps until then, or until a change to the list or the quit
    // flag wakes it.
    void Loop() {
        std::unique_lock<std::mutex> lock(m_);
        while (!quit_) {
            REFERENCE_TIME now = NowRefTime();
            // The longest sleep when no entry is due sooner.
            REFERENCE_TIME next = now + 10 * MILLISECONDS * 100;
            for (auto it = advises_.begin(); it != advises_.end();) {
                Advise& a = it->second;
                if (a.due <= now) {
                    if (a.semaphore) {
                        ReleaseSemaphore(a.handle, 1, nullptr);
                        // The due time moves on by one period from the old due time, not from now,
                        // so lateness does not add up. An entry that is still behind is released
                        // again in the next round: one whose start lies three periods back gets
                        // four releases in quick succession.
                        a.due += a.period;
                    } else {
                        SetEvent(a.handle);
                        // erase returns the following entry, so the loop goes on without the
                        // increment at its end.
                        it = advises_.erase(it);
                        continue;
                    }
                }
                next = std::min(next, a.due);
                ++it;
            }
            // Ten units make a microsecond, and the added 1 rounds up so the thread does not wake
            // just too early: 25 units give 3 microseconds. A due time already past gives zero or
            // a negative wait, which returns at once.
            cv_.wait_for(lock, std::chrono::microseconds((next - now) / 10 + 1));
        }
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::map<DWORD_PTR, Advise> advises_;
    // Counting from 1 leaves 0 free for callers to mean that they hold no advise.
    DWORD_PTR next_ = 1;
    bool quit_ = false;
    std::thread thread_;
};

// Holds a reference on each filter of its snapshot.
class FilterEnum : public plat::SnapshotEnum<FilterEnum, IEnumFilters, IBaseFilter*, IBaseFilter*> {
public:
    explicit FilterEnum(std::vector<IBaseFilter*> f, size_t pos = 0) : SnapshotEnum(std::move(f), pos) {
        for (auto* x : items_) x->AddRef();
    }
    ~FilterEnum() override {
        for (auto* x : items_) x->Release();
    }
    // The caller of an enumerator releases what it receives, so a filter given out carries a
    // reference beyond the snapshot's own.
    static IBaseFilter* Give(IBaseFilter* f) {
        f->AddRef();
        return f;
    }
};

// Owns one COM reference and releases it at the end of the scope. Taking the address gives out the
// bare slot without releasing what is in it, so it may be filled just once. Copying is off because
// two owners would release the same reference twice.
template <class T>
struct Ptr {
    T* p = nullptr;
    Ptr() = default;
    Ptr(const Ptr&) = delete;
    Ptr& operator=(const Ptr&) = delete;
    ~Ptr() {
        if (p) p->Release();
    }
    T** operator&() { return &p; }
    T* operator->() const { return p; }
    operator T*() const { return p; }
};

// Returns the pins of one direction, each with a reference that the caller gives back through
// ReleaseAll. Pins of the other direction are released here. A filter that cannot enumerate its
// pins gives an empty list, so callers treat it as having none.
std::vector<IPin*> Pins(IBaseFilter* f, PIN_DIRECTION want) {
    std::vector<IPin*> pins;
    Ptr<IEnumPins> e;
    if (FAILED(f->EnumPins(&e)) || !e) return pins;
    IPin* pin = nullptr;
    while (e->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION d;
        if (SUCCEEDED(pin->QueryDirection(&d)) && d == want) {
            pins.push_back(pin);
        } else {
            pin->Release();
        }
    }
    return pins;
}
void ReleaseAll(std::vector<IPin*>& pins) {
    for (IPin* p : pins) p->Release();
    pins.clear();
}
// ConnectedTo hands out a counted pin, which has to be released even though just its presence
// matters here.
bool IsConnected(IPin* pin) {
    IPin* other = nullptr;
    if (SUCCEEDED(pin->ConnectedTo(&other)) && other) {
        other->Release();
        return true;
    }
    return false;
}
// The reference that QueryPinInfo puts on the filter passes to the caller. Null means that the pin
// gave no information.
IBaseFilter* OwnerOf(IPin* pin) {
    PIN_INFO info{};
    if (FAILED(pin->QueryPinInfo(&info))) return nullptr;
    return info.pFilter;  // counted
}

// ConnectVia builds chains of filters, and Pause, RunGraph and StopAllLocked move them between
// states in DownstreamFirst order. graphLock_ covers the filter list and state changes and is
// recursive because public methods call one another. eventLock_ covers the event queue and
// completion, so Notify, called from streaming threads, need not wait for a state change that may
// itself wait for those threads. Where both are held, graphLock_ is taken first.
class FilterGraph : public plat::ComObject<IFilterGraph2, IMediaControl, IMediaSeeking, IMediaEventEx, IMediaFilter,
                                           IMediaEventSink, IObjectWithSite, IVideoFrameStep> {
public:
    FilterGraph() {
        // Manual reset: the event stays signalled while the queue holds events, and GetEvent
        // resets it on taking the last one.
        eventHandle_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ~FilterGraph() override {
        // Streaming has to end before the pins under it are disconnected.
        StopAll();
        std::vector<Entry> filters;
        {
            std::lock_guard<std::recursive_mutex> lock(graphLock_);
            filters = filters_;
        }
        // Connections are broken throughout the graph before the first filter is released, because
        // a connected pin still refers to a pin of another filter.
        for (auto& e : filters) {
            for (PIN_DIRECTION d : {PINDIR_INPUT, PINDIR_OUTPUT}) {
                auto pins = Pins(e.filter, d);
                for (IPin* p : pins) p->Disconnect();
                ReleaseAll(pins);
            }
        }
        for (auto& e : filters) {
            // The filter forgets the graph here. An application may hold the filter longer, and it
            // would otherwise keep a pointer to a destroyed graph.
            e.filter->JoinFilterGraph(nullptr, nullptr);
            e.filter->Release();
        }
        if (clock_) clock_->Release();
        if (site_) site_->Release();
        if (eventHandle_) CloseHandle(eventHandle_);
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        // The query succeeds once a filter with the interface has been added, so an application
        // asks after rendering. The pointer returned counts on that filter, not on the graph.
        if (riid == IID_IBasicAudio || riid == IID_IVideoWindow || riid == IID_IBasicVideo) {
            // Answered by the renderer that has the interface.
            *ppv = nullptr;
            std::lock_guard<std::recursive_mutex> lock(graphLock_);
            for (auto& e : filters_)
                if (SUCCEEDED(e.filter->QueryInterface(riid, ppv))) return S_OK;
            return E_NOINTERFACE;
        }
        if (riid == IID_IMediaPosition) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        return ComObject::QueryInterface(riid, ppv);
    }

    // ---- IDispatch -------------------------------------------------------------------------------
    HRESULT GetTypeInfoCount(UINT* n) override {
        if (n) *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

    // ---- IFilterGraph ---------------------------------------------------------------------------
    HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override {
        if (!filter) return E_POINTER;
        std::lock_guard<std::recursive_mutex> lock(graphLock_);
        // A filter may be in the graph once; a second entry would have it started, stopped and
        // released twice.
        for (auto& e : filters_)
            if (e.filter == filter) return VFW_E_DUPLICATE_NAME;
        std::wstring n = name ? name : L"";
        if (n.empty()) {
            FILTER_INFO info{};
            if (SUCCEEDED(filter->QueryFilterInfo(&info))) {
                n = info.achName;
                // QueryFilterInfo returns the filter's graph with a reference, which would leak if
                // it were not released here.
                if (info.pGraph) info.pGraph->Release();
            }
            if (n.empty()) n = L"Filter";
        }
        HRESULT result = S_OK;
        // A taken name gets the first free number: with "Video" and "Video 0001" present the new
        // filter becomes "Video 0002". The success code VFW_S_DUPLICATE_NAME tells the caller that
        // the name was changed.
        if (FindByName(n)) {
            result = VFW_S_DUPLICATE_NAME;
            for (int i = 1; i < 10000; ++i) {
                wchar_t suffix[16];
                swprintf(suffix, 16, L" %04d", i);
                if (!FindByName(n + suffix)) {
                    n += suffix;
                    break;
                }
            }
        }
        // The filter joins before it is counted and listed, so one that refuses leaves the graph
        // as it was.
        HRESULT hr = filter->JoinFilterGraph(this, n.c_str());
        if (FAILED(hr)) return hr;
        filter->AddRef();
        filters_.push_back(Entry{filter, n});
        // SetSyncSource reaches the filters present at the time; one added later gets the clock
        // here.
        if (clock_) filter->SetSyncSource(clock_);
        return result;
    }
    HRESULT RemoveFilter(IBaseFilter* filter) override {
        if (!filter) return E_POINTER;
        std::lock_guard<std::recursive_mutex> lock(graphLock_);
        auto it = std::find_if(filters_.begin(), filters_.end(), [&](const Entry& e) { return e.filter == filter; });
        if (it == filters_.end()) return VFW_E_NOT_FOUND;
        // In a paused or running graph the filter has to stop before its pins can be disconnected.
        if (state_ != State_Stopped) filter->Stop();
        for (PIN_DIRECTION d : {PINDIR_INPUT, PINDIR_OUTPUT}) {
            auto pins = Pins(filter, d);
            // Disconnect works on one end of a connection, so the other filter's pin is
            // disconnected too; it would otherwise still believe itself connected to a filter that
            // has gone.
            for (IPin* p : pins) {
                IPin* other = nullptr;
                if (SUCCEEDED(p->ConnectedTo(&other)) && other) {
                    other->Disconnect();
                    other->Release();
                }
                p->Disconnect();
            }
            ReleaseAll(pins);
        }
        filters_.erase(it);
        filter->JoinFilterGraph(nullptr, nullptr);
        // This may be the last reference. A caller that goes on using the filter needs one of its
        // own.
        filter->Release();
        return S_OK;
    }
    HRESULT EnumFilters(IEnumFilters** out) override {
        if (!out) return E_POINTER;
        std::lock_guard<std::recursive_mutex> lock(graphLock_);
        std::vector<IBaseFilter*> list;
        // Newest first. The bare pointers are good until FilterEnum takes its references, since
        // the lock keeps the filters in the graph.
        for (auto it = filters_.rbegin(); it != filters_.rend(); ++it) list.push_back(it->filter);
        *out = new FilterEnum(std::move(list));
        return S_OK;
    }
    HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** out) override {
        if (!name || !out) return E_POINTER;
        std::lock_guard<std::recursive_mutex> lock(graphLock_);
        *out = FindByName(name);
        if (!*out) return VFW_E_NOT_FOUND;
        (*out)->AddRef();
        return S_OK;
    }
    // Joins the two pins as they are, with no filter put between them; Connect is the call that
    // looks for intermediates.
    HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* mt) override {
        if (!out || !in) return E_POINTER;
        std::lock_guard<std::recursive_mutex> lock(graphLock_);
        if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
        PIN_DIRECTION d;
        if (FAILED(out->QueryDirection(&d)) || d != PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
        return out->Connect(in, mt);
    }
    HRESULT Reconnect(IPin* pin) override { return ReconnectEx(pin, nullptr); }
    HRESULT Disconnect(IPin* pin) override {
        if (!pin) return E_POINTER;
        std::lock_guard<std::recursive_mutex> lock(graphLock_);
        if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
        return pin->Disconnect();
    }
    HRESULT SetDefaultSyncSource() override {
        IReferenceClock* clock = nullptr;
        HRESULT hr = CreateSystemClock(IID_IReferenceClock, reinterpret_cast<void**>(&clock));
        if (FAILED(hr)) return hr;
        hr = SetSyncSource(clock);
        // SetSyncSource has taken the graph's own reference, so the one from creation goes,
        // whether or not the clock was accepted.
        clock->Release();
        return hr;
    }

    // ---- IGraphBuilder ---------------------------------------------------------------------------
    HRESULT Connect(IPin* out, IPin* in) override {
        if (!out || !in) return E_POINTER;
        std::lock_guard<std::recursive_mutex> lock(graphLock_);
        if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
        PIN_DIRECTION d;
        if (FAILED(out->QueryDirection(&d))) return E_FAIL;
        // The pins may be given in either order.
        if (d != PINDIR_OUTPUT) std::swap(out, in);
        // Holds the classes of the registry filters inserted on the path being tried, starting
        // empty for a new search.
        std::vector<CLSID> chain;
        return ConnectVia(out, in, 0, chain);
    }
    HRESULT Render(IPin* out) override {
        if (!out) return E_POINTER;
        std::lock_guard<std::recursive_mutex> lock(graphLock_);
        if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
        if (IsConnected(out)) return VFW_E_ALREADY_CONNECTED;
        std::vector<CLSID> chain;
        return ConnectVia(out, nullptr, 0, chain);
    }
    HRESULT RenderFile(LPCWSTR file, LPCWSTR) override {
        if (!file) return E_POINTER;
        std::lock_guard<std::recursive_mutex> lock(graphLock_);
        Ptr<IBaseFilter> source;
        HRESULT hr = AddSourceFilter(file, file, &source);
        if (FAILED(hr)) return hr;
        auto pins = Pins(source, PINDIR_OUTPUT);
        int rendered = 0, total = 0;
        HRESULT last = VFW_E_CANNOT_RENDER;
        for (IPin* p : pins) {
            ++total;
            // A new chain for each stream, so two streams of a file may use the same filter class.
            std::vector<CLSID> chain;
            HRESULT r = ConnectVia(p, nullptr, 0, chain);
            if (SUCCEEDED(r)) {
                ++rendered;
            } else {
                last = r;
            }
        }
        ReleaseAll(pins);
        // A file whose video renders and whose audio does not gives 1 of 2 and so
        // VFW_S_PARTIAL_RENDER. If nothing renders, the source is taken out again and the last
        // stream's error is returned.
        if (rendered == 0) {
            RemoveFilter(source);
            return total == 0 ? VFW_E_CANNOT_RENDER : last;
        }
        return rendered == total ? S_OK : VFW_S_PARTIAL_RENDER;
    }
    HRESULT AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** out) override {
        if (!file || !out) return E_POINTER;
        *out = nullptr;
        std::string native = plat::ToNativePath(std::wstring_view(file));
        // Opening the file first reports a bad path before a filter is created. A file that exists
        // but cannot be opened gives the same error.
        FILE* probe = native.empty() ? nullptr : std::fopen(native.c_str(), "rb");
        if (!probe) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        std::fclose(probe);
        IBaseFilter* filter = nullptr;
        // A source filter named for the file's extension opens it; any other file goes to
        // the file source of this library.
        CLSID sourceClass{};
        HRESULT hr = E_FAIL;
        if (SourceFilterForExtension(file, &sourceClass))
            hr = CoCreateInstance(sourceClass, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  reinterpret_cast<void**>(&filter));
        // Reached when no class is registered for the extension and also when the registered one
        // cannot be created, since hr starts as a failure.
        if (FAILED(hr)) hr = CreateFileSource(IID_IBaseFilter, reinterpret_cast<void**>(&filter));
        if (FAILED(hr)) return hr;
        IFileSourceFilter* load = nullptr;
        hr = filter->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&load));
        if (SUCCEEDED(hr)) {
            // Loading comes before AddFilter, so a file that the filter cannot read leaves no
            // trace in the graph.
            hr = load->Load(file, nullptr);
            load->Release();
        }
        if (SUCCEEDED(hr)) hr = AddFilter(filter, name ? name : file);
        // On failure the creation reference is given up. On success it passes to the caller
        // through *out, beside the one the graph holds, so the caller has to release it.
        if (FAILED(hr)) {
            filter->Release();
            return hr;
        }
        *out = filter;
        return S_OK;
    }
    HRESULT SetLogFile(DWORD_PTR) override { return S_OK; }
    HRESULT Abort() override { return S_OK; }
    HRESULT ShouldOperationContinue() override { return S_OK; }

    // ---- IFilterGraph2 -----------------------------------------------------------------------------
    HRESULT AddSourceFilterForMoniker(IMoniker* moniker, IBindCtx* ctx, LPCWSTR name, IBaseFilter** out) override {
        if (!moniker || !out) return E_POINTER;
        HRESULT hr = moniker->BindToObject(ctx, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(out));
        if (FAILED(hr)) return hr;
        // As with AddSourceFilter, the reference from binding becomes the caller's and the graph
        // takes its own. On failure *out is cleared, so no released pointer is left behind.
        hr = AddFilter(*out, name);
        if (FAILED(hr)) {
            (*out)->Release();
            *out = nullptr;
        }
        return hr;
    }
    HRESULT ReconnectEx(IPin* pin, const AM_MEDIA_TYPE* mt) override {
        if (!pin) return E_POINTER;
        std::lock_guard<std::recursive_mutex> lock(graphLock_);
        if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
        IPin* other = nullptr;
        // The reference on the other pin is kept until the new connection has been tried, as
        // disconnecting drops the one that the connection held.
        if (FAILED(pin->ConnectedTo(&other)) || !other) return VFW_E_NOT_CONNECTED;
        PIN_DIRECTION d;
        pin->QueryDirection(&d);
        IPin* out = d == PINDIR_OUTPUT ? pin : other;
        IPin* in = d == PINDIR_OUTPUT ? other : pin;
        // Both ends have to be free before they can connect again. If the new type is refused, the
        // pins stay disconnected and the caller gets the error. A null type leaves the pins to
        // agree on one.
        out->Disconnect();
        in->Disconnect();
        HRESULT hr = out->Connect(in, mt);
        other->Release();
        return hr;
    }
    HRESULT RenderEx(IPin* out, DWORD flags, DWORD*) override {
        if (!out) return E_POINTER;
        if (!(flags & AM_RENDEREX_RENDERTOEXISTINGRENDERERS)) return Render(out);
        std::lock_guard<std::recursive_mutex> lock(graphLock_);
        std::vector<CLSID> chain;
        // The pin itself is connected to a filter already in the graph or not at all; no new
        // filter is brought in for it.
        return TryExisting(out, nullptr, 0, chain) ? S_OK : VFW_E_CANNOT_RENDER;
    }

    // ---- IObjectWithSite -----------------------------------------------------------------------
    HRESULT SetSite(IUnknown* site) override {
        std::lock_guard<std::recursive_mutex> lock(graphLock_);
        // The new site is counted before the old one is released, so setting the same site twice
        // is harmless. ConnectVia asks the site for a callback that can turn filters down.
        if (site) site->AddRef();
        if (site_) site_->Release();
        site_ = site;
        return S_OK;
    }
    HRESULT GetSite(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (!site_) return E_FAIL;
        return site_->QueryInterface(riid, ppv);
    }

    // ---- State ---------------------------------------------------------------------------------
    HRESULT GetClassID(CLSID* id) override {
        if (!id) return E_POINTER;
        *id = CLSID_FilterGraph;
        return S_OK;
    }
    HRESULT Stop() override {
        StopAll();
        return S_OK;
    }
    HRESULT Pause() override {
        std::lock_guard<std::recursive_mutex> lock(graphLock_);
        if (state_ == State_Paused) return S_OK;
        // Renderers are counted and the clock is set while the filters are still stopped, since
        // SetSyncSource refuses in another state.
        if (state_ == State_Stopped) PrepareRun();
        // Remembered so that RunGraph can move the start time on by the length of the pause.
        // Pausing from stopped records nothing.
        if (state_ == State_Running && clock_) clock_->GetTime(&pausedAt_);
        HRESULT result = S_OK;
        // A filter is paused before those feeding it, so it is ready to receive when a source
        // starts to send. The loop goes on past a failure, and afterwards the whole graph is
        // stopped rather than left half paused.
        for (IBaseFilter* f : DownstreamFirst()) {
            HRESULT hr = f->Pause();
            if (FAILED(hr)) result = hr;
        }
        if (FAILED(result)) {
            StopAllLocked();
            return result;
        }
        state_ = State_Paused;
        // Returns without waiting for the first samples to arrive; GetState does that waiting.
        return S_OK;
    }
    // The time passed in is ignored, as RunGraph works out the start from the graph's clock.
    HRESULT Run(REFERENCE_TIME) override { return RunGraph(); }
    HRESULT Run() override { return RunGraph(); }
    HRESULT GetState(DWORD ms, FILTER_STATE* s) override {
        if (!s) return E_POINTER;
        // The state is read after the wait, so a stop that came in meanwhile shows in the result.
        HRESULT hr = WaitCued(ms);
        *s = state_;
        return hr;
    }
    HRESULT SetSyncSource(IReferenceClock* clock) override {
        std::lock_guard<std::recursive_mutex> lock(graphLock_);
        if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
        if (clock) clock->AddRef();
        if (clock_) clock_->Release();
        clock_ = clock;
        // Set for a null clock as well: that is a choice to run without one, and PrepareRun must
        // not replace it with the default.
        clockChosen_ = true;
        for (auto& e : filters_) e.filter->SetSyncSource(clock_);
        return S_OK;
    }
    HRESULT GetSyncSource(IReferenceClock** out) override {
        if (!out) return E_POINTER;
        *out = clock_;
        if (clock_) clock_->AddRef();
        return S_OK;
    }

    // ---- IMediaControl -------------------------------------------------------------------------
    HRESULT GetState(LONG ms, OAFilterState* s) override {
        if (!s) return E_POINTER;
        // A negative time means no limit. WaitCued takes an unsigned count, so it is turned into
        // INFINITE here.
        HRESULT hr = WaitCued(ms < 0 ? INFINITE : static_cast<DWORD>(ms));
        *s = state_;
        return hr;
    }
    HRESULT RenderFile(BSTR file) override { return RenderFile(file, nullptr); }
    HRESULT AddSourceFilter(BSTR file, IDispatch** out) override {
        if (out) *out = nullptr;
        // Drops the caller's reference at the end of the scope; the graph's own keeps the filter.
        Ptr<IBaseFilter> f;
        return AddSourceFilter(file, file, &f);
    }
    HRESULT get_FilterCollection(IDispatch**) override { return E_NOTIMPL; }
    HRESULT get_RegFilterCollection(IDispatch**) override { return E_NOTIMPL; }
    HRESULT StopWhenReady() override { return Stop(); }

    // ---- IMediaSeeking ---------------------------------------------------------------------------
    HRESULT GetCapabilities(DWORD* caps) override { return Seek([&](IMediaSeeking* s) { return s->GetCapabilities(caps); }); }
    HRESULT CheckCapabilities(DWORD* caps) override {
        return Seek([&](IMediaSeeking* s) { return s->CheckCapabilities(caps); });
    }
    HRESULT IsFormatSupported(const GUID* f) override { return Seek([&](IMediaSeeking* s) { return s->IsFormatSupported(f); }); }
    HRESULT QueryPreferredFormat(GUID* f) override {
        if (!f) return E_POINTER;
        *f = TIME_FORMAT_MEDIA_TIME;
        return S_OK;
    }
    HRESULT GetTimeFormat(GUID* f) override { return Seek([&](IMediaSeeking* s) { return s->GetTimeFormat(f); }); }
    HRESULT IsUsingTimeFormat(const GUID* f) override {
        return Seek([&](IMediaSeeking* s) { return s->IsUsingTimeFormat(f); });
    }
    HRESULT SetTimeFormat(const GUID* f) override {
        if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
        return Seek([&](IMediaSeeking* s) { return s->SetTimeFormat(f); });
    }
    HRESULT GetDuration(LONGLONG* d) override { return Seek([&](IMediaSeeking* s) { return s->GetDuration(d); }); }
    HRESULT GetStopPosition(LONGLONG* p) override { return Seek([&](IMediaSeeking* s) { return s->GetStopPosition(p); }); }
    HRESULT GetCurrentPosition(LONGLONG* p) override {
        return Seek([&](IMediaSeeking* s) { return s->GetCurrentPosition(p); });
    }
    HRESULT ConvertTimeFormat(LONGLONG* t, const GUID* tf, LONGLONG src, const GUID* sf) override {
        return Seek([&](IMediaSeeking* s) { return s->ConvertTimeFormat(t, tf, src, sf); });
    }
    HRESULT SetPositions(LONGLONG* cur, DWORD cf, LONGLONG* stop, DWORD sf) override {
        std::lock_guard<std::recursive_mutex> lock(graphLock_);
        {
            std::lock_guard<std::mutex> ev(eventLock_);
            // Cleared before the seek, as filters may report the new stream's end before the seek
            // call returns. Reports left from the old stream would also make the count reach its
            // target too early.
            completed_ = false;
            completeCount_ = 0;
        }
        HRESULT hr = Seek([&](IMediaSeeking* s) { return s->SetPositions(cur, cf, stop, sf); });
        if (SUCCEEDED(hr) && state_ == State_Running && clock_) {
            // Stream time restarts at the new position.
            REFERENCE_TIME now = 0;
            clock_->GetTime(&now);
            // Set slightly ahead of now, so the first samples are not late on arrival. Filters
            // that are already running are run again simply to give them this new start.
            start_ = now + 10 * MILLISECONDS;
            for (IBaseFilter* f : DownstreamFirst()) f->Run(start_);
        }
        return hr;
    }
    HRESULT GetPositions(LONGLONG* cur, LONGLONG* stop) override {
        return Seek([&](IMediaSeeking* s) { return s->GetPositions(cur, stop); });
    }
    HRESULT GetAvailable(LONGLONG* e, LONGLONG* l) override { return Seek([&](IMediaSeeking* s) { return s->GetAvailable(e, l); }); }
    HRESULT SetRate(double r) override { return Seek([&](IMediaSeeking* s) { return s->SetRate(r); }); }
    HRESULT GetRate(double* r) override { return Seek([&](IMediaSeeking* s) { return s->GetRate(r); }); }
    HRESULT GetPreroll(LONGLONG* p) override {
        if (!p) return E_POINTER;
        *p = 0;
        return S_OK;
    }

    // ---- Events ------------------------------------------------------------------------------------
    HRESULT Notify(long code, LONG_PTR p1, LONG_PTR p2) override {
        std::unique_lock<std::mutex> lock(eventLock_);
        if (code == EC_COMPLETE) {
            // Passed on once every renderer has finished.
            if (++completeCount_ < std::max(1, renderers_)) return S_OK;
            completed_ = true;
            completionCode_ = EC_COMPLETE;
            p1 = S_OK;
            p2 = 0;
        } else if (code == EC_ERRORABORT || code == EC_USERABORT || code == EC_DEVICE_LOST) {
            // EC_DEVICE_LOST with a second parameter of 0 says that the device has gone, which
            // ends playback; another value says that it is back, which does not.
            if (code != EC_DEVICE_LOST || p2 == 0) {
                completed_ = true;
                completionCode_ = code;
            }
        }
        cv_.notify_all();
        // Completion has been recorded and waiters woken by now, so WaitForCompletion works even
        // with notifications off. Just the queue, the event handle and the window message are
        // skipped.
        if (noNotify_) return S_OK;
        events_.push_back(Event{code, p1, p2});
        SetEvent(eventHandle_);
        // The window settings are copied under the lock and the message is posted after it is
        // released, so a consistent set is used without holding up other threads.
        HWND hwnd = notifyWindow_;
        long msg = notifyMessage_;
        LONG_PTR instance = notifyInstance_;
        lock.unlock();
        if (hwnd) PostMessageW(hwnd, static_cast<UINT>(msg), 0, instance);
        return S_OK;
    }
    HRESULT GetEventHandle(OAEVENT* h) override {
        if (!h) return E_POINTER;
        *h = reinterpret_cast<OAEVENT>(eventHandle_);
        return S_OK;
    }
    HRESULT GetEvent(long* code, LONG_PTR* p1, LONG_PTR* p2, long timeout) override {
        if (!code || !p1 || !p2) return E_POINTER;
        std::unique_lock<std::mutex> lock(eventLock_);
        auto ready = [&] { return !events_.empty(); };
        // An endless wait also ends when notifications are turned off, since no event would be
        // queued to end it. The empty queue then gives E_ABORT, just as a timeout does.
        if (timeout < 0) {
            // INFINITE: events come from running filters, so wait while there can be any.
            cv_.wait(lock, [&] { return ready() || noNotify_; });
        } else {
            cv_.wait_for(lock, std::chrono::milliseconds(timeout), ready);
        }
        if (events_.empty()) {
            *code = 0;
            *p1 = *p2 = 0;
            return E_ABORT;
        }
        Event e = events_.front();
        events_.pop_front();
        // Reset under the lock that Notify holds to queue and signal, so an event arriving now
        // cannot have its signal wiped out.
        if (events_.empty()) ResetEvent(eventHandle_);
        *code = e.code;
        *p1 = e.p1;
        *p2 = e.p2;
        return S_OK;
    }
    HRESULT WaitForCompletion(long timeout, long* evCode) override {
        if (!evCode) return E_POINTER;
        *evCode = 0;
        std::unique_lock<std::mutex> lock(eventLock_);
        if (state_ != State_Running) return VFW_E_WRONG_STATE;
        // Leaving the running state ends the wait too. StopAllLocked changes state_ under
        // eventLock_ and notifies, so a stop from another thread gives VFW_E_WRONG_STATE here,
        // unless completion came first.
        auto done = [&] { return completed_ || state_ != State_Running; };
        if (timeout < 0) {
            cv_.wait(lock, done);
        } else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeout), done)) {
            return E_ABORT;
        }
        if (!completed_) return VFW_E_WRONG_STATE;
        *evCode = completionCode_;
        return S_OK;
    }
    HRESULT CancelDefaultHandling(long) override { return S_OK; }
    HRESULT RestoreDefaultHandling(long) override { return S_OK; }
    HRESULT FreeEventParams(long, LONG_PTR, LONG_PTR) override { return S_OK; }
    HRESULT SetNotifyWindow(OAHWND hwnd, long msg, LONG_PTR instance) override {
        std::lock_guard<std::mutex> lock(eventLock_);
        // A null window is accepted and turns the messages off.
        if (hwnd && !IsWindow(reinterpret_cast<HWND>(hwnd))) return E_INVALIDARG;
        notifyWindow_ = reinterpret_cast<HWND>(hwnd);
        notifyMessage_ = msg;
        notifyInstance_ = instance;
        return S_OK;
    }
    HRESULT SetNotifyFlags(long flags) override {
        std::lock_guard<std::mutex> lock(eventLock_);
        if (flags & ~AM_MEDIAEVENT_NONOTIFY) return E_INVALIDARG;
        noNotify_ = flags & AM_MEDIAEVENT_NONOTIFY;
        // Events already queued are dropped and the handle is reset, so a reader does not wake for
        // something it can no longer fetch. The notification below releases a GetEvent that waits
        // without limit.
        if (noNotify_) {
            events_.clear();
            ResetEvent(eventHandle_);
        }
        cv_.notify_all();
        return S_OK;
    }
    HRESULT GetNotifyFlags(long* flags) override {
        if (!flags) return E_POINTER;
        *flags = noNotify_ ? AM_MEDIAEVENT_NONOTIFY : 0;
        return S_OK;
    }

    // ---- IVideoFrameStep -------------------------------------------------------------------------
    // Paused, the call returns once the frames have been played (at most kStepWaitMs), so
    // the renderer and a grabber before it show the stepped-to frame when it returns.
    HRESULT Step(DWORD frames, IUnknown* obj) override {
        // Stepping through an object named by the caller is not offered; the graph finds the
        // renderer itself.
        if (obj) return E_INVALIDARG;
        if (frames == 0) return E_INVALIDARG;
        IRendererStep* r = nullptr;
        HRESULT hr = S_OK;
        bool paused = false;
        {
            std::lock_guard<std::recursive_mutex> lock(graphLock_);
            r = VideoRenderer();
            if (!r) return VFW_E_FRAME_STEP_UNSUPPORTED;
            // The step count is set before the graph is paused, so it is in place when the first
            // sample reaches the renderer.
            hr = r->SetStep(frames);
            if (SUCCEEDED(hr) && state_ == State_Stopped) hr = Pause();
            paused = state_ == State_Paused;
        }
        // The wait is made without graphLock_, so a stop or seek from another thread can get in.
        // The reference from VideoRenderer keeps the renderer alive even if its filter is removed
        // meanwhile. While the graph runs there is no wait.
        if (SUCCEEDED(hr) && paused) hr = r->WaitStepped(kStepWaitMs);
        r->Release();
        return hr;
    }
    HRESULT CanStep(long, IUnknown* obj) override {
        if (obj) return S_FALSE;
        std::lock_guard<std::recursive_mutex> lock(graphLock_);
        IRendererStep* r = VideoRenderer();
        if (!r) return S_FALSE;
        r->Release();
        return S_OK;
    }
    HRESULT CancelStep() override {
        std::lock_guard<std::recursive_mutex> lock(graphLock_);
        IRendererStep* r = VideoRenderer();
        // With no video renderer there is no step to cancel, which counts as success.
        if (!r) return S_OK;
        r->CancelStep();
        r->Release();
        return S_OK;
    }

private:
    // An entry holds one reference on its filter. The name is the one the filter joined under,
    // which may differ from the one asked for.
    struct Entry {
        IBaseFilter* filter;
        std::wstring name;
    };
    struct Event {
        long code;
        LONG_PTR p1, p2;
    };

    // Returns a borrowed pointer, good while graphLock_ is held; FindFilterByName adds the
    // reference for its caller.
    IBaseFilter* FindByName(const std::wstring& name) {
        for (auto& e : filters_)
            if (e.name == name) return e.filter;
        return nullptr;
    }

    // Returns the step interface with a reference that the caller releases, or null. A renderer of
    // another kind may have the interface too, so it is asked whether it shows video.
    IRendererStep* VideoRenderer() {
        for (auto& e : filters_) {
            IRendererStep* r = nullptr;
            if (SUCCEEDED(e.filter->QueryInterface(IID_IRendererStep, reinterpret_cast<void**>(&r)))) {
                if (r->IsVideoRenderer()) return r;
                r->Release();
            }
        }
        return nullptr;
    }

    // Offers the call to the filters with IMediaSeeking in the order they were added and stops at
    // the first success, so a seek is carried out by one filter. If they all fail, the last error
    // is returned; with no such filter it is E_NOTIMPL.
    template <class F>
    HRESULT Seek(F&& call) {
        std::lock_guard<std::recursive_mutex> lock(graphLock_);
        HRESULT last = E_NOTIMPL;
        for (auto& e : filters_) {
            IMediaSeeking* s = nullptr;
            if (SUCCEEDED(e.filter->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&s)))) {
                HRESULT hr = call(s);
                s->Release();
                if (SUCCEEDED(hr)) return hr;
                last = hr;
            }
        }
        return last;
    }

    // Filters ordered so that each comes before the filters feeding it.
    std::vector<IBaseFilter*> DownstreamFirst() {
        std::vector<IBaseFilter*> order;
        std::set<IBaseFilter*> placed;
        std::vector<IBaseFilter*> all;
        for (auto& e : filters_) all.push_back(e.filter);
        // Each round places the filters whose downstream neighbours are placed. For source,
        // decoder and renderer added in that order, the first round places the renderer, the
        // second the decoder and the third the source. The pointers returned are borrowed and rely
        // on graphLock_.
        for (size_t round = 0; round <= all.size() && order.size() < all.size(); ++round) {
            for (IBaseFilter* f : all) {
                if (placed.count(f)) continue;
                bool ready = true;
                auto outs = Pins(f, PINDIR_OUTPUT);
                for (IPin* p : outs) {
                    IPin* other = nullptr;
                    if (SUCCEEDED(p->ConnectedTo(&other)) && other) {
                        IBaseFilter* down = OwnerOf(other);
                        if (down) {
                            if (!placed.count(down) && down != f) ready = false;
                            down->Release();
                        }
                        other->Release();
                    }
                }
                ReleaseAll(outs);
                // Filters connected in a circle would never become ready; the extra last round
                // places them regardless, so none is left out of a state change.
                if (ready || round == all.size()) {
                    placed.insert(f);
                    order.push_back(f);
                }
            }
        }
        return order;
    }

    // Paused, the graph has reached its state once every filter has (a renderer: once it
    // holds a sample or has seen the end of its stream). Waits up to `ms` in all, without the
    // graph's lock, so a stop or seek from another thread ends the wait;
    // VFW_S_STATE_INTERMEDIATE when some filter is still on its way.
    HRESULT WaitCued(DWORD ms) {
        std::vector<IBaseFilter*> filters;
        {
            std::lock_guard<std::recursive_mutex> lock(graphLock_);
            if (state_ != State_Paused) return S_OK;
            for (auto& e : filters_) {
                // The references keep the filters alive once the lock is released, even if one is
                // removed during the wait.
                e.filter->AddRef();
                filters.push_back(e.filter);
            }
        }
        // One deadline serves the whole list: of 500 ms, a first filter that takes 300 leaves 200
        // for the rest. Past the deadline the time left is held at 0, so later filters are still
        // asked but not waited for.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        HRESULT result = S_OK;
        for (IBaseFilter* f : filters) {
            DWORD left = INFINITE;
            if (ms != INFINITE) {
                const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
                left = static_cast<DWORD>(std::max<long long>(0, rest.count()));
            }
            FILTER_STATE state;
            const HRESULT hr = f->GetState(left, &state);
            // A filter still on its way outweighs one that cannot cue, whichever answers first.
            // Other results leave the outcome unchanged.
            if (hr == VFW_S_STATE_INTERMEDIATE) result = hr;
            else if (hr == VFW_S_CANT_CUE && result == S_OK) result = hr;
            f->Release();
        }
        return result;
    }

    void PrepareRun() {
        // The default clock is used if nobody has chosen one, and a deliberate null counts as a
        // choice.
        if (!clock_ && !clockChosen_) SetDefaultSyncSource();
        // Renderers: filters with an input connected and no output connected.
        int count = 0;
        for (auto& e : filters_) {
            bool in = false, out = false;
            auto ins = Pins(e.filter, PINDIR_INPUT);
            for (IPin* p : ins) in = in || IsConnected(p);
            ReleaseAll(ins);
            auto outs = Pins(e.filter, PINDIR_OUTPUT);
            for (IPin* p : outs) out = out || IsConnected(p);
            ReleaseAll(outs);
            // Such a filter ends its stream and owes one EC_COMPLETE. A sample grabber with
            // nothing behind it is counted as well, and it sends that event itself.
            if (in && !out) ++count;
        }
        // Taken after the pins have been asked, so eventLock_ is not held during calls into
        // filters.
        std::lock_guard<std::mutex> lock(eventLock_);
        renderers_ = count;
        completeCount_ = 0;
        completed_ = false;
    }

    HRESULT RunGraph() {
        std::lock_guard<std::recursive_mutex> lock(graphLock_);
        if (state_ == State_Running) return S_OK;
        // Filters go from stopped to running by way of paused, and Pause also does the preparation
        // for a start.
        if (state_ == State_Stopped) {
            HRESULT hr = Pause();
            if (FAILED(hr)) return hr;
        }
        REFERENCE_TIME now = 0;
        // Stream time is the clock minus start_. Started at 1000 and paused at 5000, it stood at
        // 4000; resumed at 8000, start_ becomes 1000 + 3000 = 4000, and stream time is 4000 again.
        // A pausedAt_ of 0 marks a fresh start.
        if (clock_) {
            clock_->GetTime(&now);
            // Resuming keeps the stream time where the pause left it.
            start_ = pausedAt_ ? start_ + (now - pausedAt_) : now + 10 * MILLISECONDS;
        } else {
            start_ = 0;
        }
        pausedAt_ = 0;
        HRESULT result = S_OK;
        for (IBaseFilter* f : DownstreamFirst()) {
            HRESULT hr = f->Run(start_);
            if (FAILED(hr)) result = hr;
        }
        // One filter that cannot run stops the whole graph, so the filters do not end up in
        // different states.
        if (FAILED(result)) {
            StopAllLocked();
            return result;
        }
        // The state changes under eventLock_ because WaitForCompletion reads it under that lock.
        std::lock_guard<std::mutex> ev(eventLock_);
        state_ = State_Running;
        cv_.notify_all();
        return S_OK;
    }

    void StopAll() {
        std::lock_guard<std::recursive_mutex> lock(graphLock_);
        StopAllLocked();
    }
    void StopAllLocked() {
        {
            // The state changes first, so threads in WaitForCompletion wake without waiting for
            // the filters. The lock is released before they stop, as a filter may still call
            // Notify while its streaming thread winds down.
            std::lock_guard<std::mutex> ev(eventLock_);
            state_ = State_Stopped;
            cv_.notify_all();
        }
        // Stopping a renderer first frees an upstream thread blocked in delivering to it, which
        // that filter's own Stop may have to wait for.
        for (IBaseFilter* f : DownstreamFirst()) f->Stop();
        pausedAt_ = 0;
    }

    // Tries the filters already in the graph that have a free input pin.
    bool TryExisting(IPin* out, IPin* target, int depth, std::vector<CLSID>& chain) {
        IBaseFilter* owner = OwnerOf(out);
        // A copy of the list, because ConnectVia below can add filters to filters_ and remove them
        // while the loop runs. The pin's own filter is left out so that it is not connected to
        // itself.
        std::vector<IBaseFilter*> candidates;
        for (auto& e : filters_)
            if (e.filter != owner) candidates.push_back(e.filter);
        if (owner) owner->Release();
        for (IBaseFilter* f : candidates) {
            auto ins = Pins(f, PINDIR_INPUT);
            bool done = false;
            for (IPin* in : ins) {
                if (done || IsConnected(in)) continue;
                if (FAILED(out->Connect(in, nullptr))) continue;
                // Without a target the first input that accepts is enough: the result is success
                // even if some of that filter's outputs cannot be rendered further.
                if (!target) {
                    // Whatever the existing filter gives on is rendered as well.
                    done = true;
                    auto outs = Pins(f, PINDIR_OUTPUT);
                    for (IPin* o : outs)
                        if (!IsConnected(o)) ConnectVia(o, nullptr, depth + 1, chain);
                    ReleaseAll(outs);
                } else {
                    auto outs = Pins(f, PINDIR_OUTPUT);
                    for (IPin* o : outs)
                        if (!done && !IsConnected(o) && SUCCEEDED(ConnectVia(o, target, depth + 1, chain))) done = true;
                    ReleaseAll(outs);
                    if (!done) out->Disconnect(), in->Disconnect();
                }
            }
            ReleaseAll(ins);
            if (done) return true;
        }
        return false;
    }

    // Connects out to target, or renders it when target is null. It tries the direct connection,
    // then, for rendering, the filters already present, then the registered ones, calling itself
    // on the outputs of a filter it has inserted. A filter that leads nowhere is removed before
    // the next is tried.
    HRESULT ConnectVia(IPin* out, IPin* target, int depth, std::vector<CLSID>& chain) {
        if (target && SUCCEEDED(out->Connect(target, nullptr))) return S_OK;
        HRESULT fail = target ? VFW_E_CANNOT_CONNECT : VFW_E_CANNOT_RENDER;
        // Depth runs from 0 to 5, which allows six filters in a row; beyond that just the direct
        // connection above is tried. Without a limit the search could grow out of hand.
        if (depth > 5) return fail;
        // Filters in the graph come before the registry, so a renderer or decoder that the
        // application added itself is used in preference to a new one.
        if (!target && TryExisting(out, nullptr, depth, chain)) return S_OK;

        // The types the output pin offers, for matching against the registry.
        std::vector<std::pair<GUID, GUID>> offered;
        {
            Ptr<IEnumMediaTypes> e;
            if (SUCCEEDED(out->EnumMediaTypes(&e)) && e) {
                AM_MEDIA_TYPE* mt = nullptr;
                while (e->Next(1, &mt, nullptr) == S_OK) {
                    offered.emplace_back(mt->majortype, mt->subtype);
                    DeleteMediaType(mt);
                }
            }
        }
        Ptr<IAMGraphBuilderCallback> callback;
        // Without a site, or with one that lacks the interface, callback stays null and the checks
        // below are passed over.
        if (site_) site_->QueryInterface(IID_IAMGraphBuilderCallback, reinterpret_cast<void**>(&callback));

        for (const RegisteredFilter& reg : ReadFilterRegistry(CLSID_LegacyAmFilterCategory)) {
            // Filters of this merit are for explicit use and are not picked automatically.
            if (reg.merit <= MERIT_DO_NOT_USE) continue;
            // A class already on the path is not inserted again, or a filter that accepts its own
            // output type could be chained to itself up to the depth limit.
            if (std::find(chain.begin(), chain.end(), reg.clsid) != chain.end()) continue;
            // A pin that offers no types matches every filter with an input, and the connection
            // attempt decides. The match is a first sieve in other cases too: a registered video
            // type with a null subtype fits whatever video is offered, but the pins may still
            // refuse.
            bool matches = offered.empty(), hasInput = false, rendererPin = false;
            for (const RegisteredPin& p : reg.pins) {
                if (p.flags & REG_PINFLAG_B_OUTPUT) continue;
                hasInput = true;
                if (p.flags & REG_PINFLAG_B_RENDERER) rendererPin = true;
                for (auto& t : p.types)
                    for (auto& o : offered)
                        if ((t.first == GUID_NULL || t.first == o.first) && (t.second == GUID_NULL || t.second == o.second))
                            matches = true;
            }
            if (!hasInput || !matches) continue;
            // A renderer cannot lead on to the target of a Connect.
            if (target && rendererPin) continue;
            Ptr<IMoniker> moniker;
            CreateFilterMoniker(reg, &moniker);
            // The application can turn a filter down twice: here before it is created, and below
            // once it exists and can be examined.
            if (callback && FAILED(callback->SelectedFilter(moniker))) continue;
            IBaseFilter* filter = nullptr;
            if (FAILED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter))))
                continue;
            if (callback && FAILED(callback->CreatedFilter(filter))) {
                filter->Release();
                continue;
            }
            if (FAILED(AddFilter(filter, reg.name.c_str()))) {
                filter->Release();
                continue;
            }
            filter->Release();  // the graph holds it now
            // On the path for the nested calls below and taken off again before the result is
            // looked at, so chain leaves this loop as it entered.
            chain.push_back(reg.clsid);
            bool ok = false;
            auto ins = Pins(filter, PINDIR_INPUT);
            for (IPin* in : ins) {
                if (ok || IsConnected(in)) continue;
                if (FAILED(out->Connect(in, nullptr))) continue;
                auto outs = Pins(filter, PINDIR_OUTPUT);
                // A filter without outputs ends the path. That is success when rendering, but it
                // cannot lead to a target.
                if (outs.empty()) {
                    ok = !target;
                } else {
                    for (IPin* o : outs) {
                        if (ok || IsConnected(o)) continue;
                        // One output that gets through is enough, and the rest are then left
                        // unconnected.
                        if (SUCCEEDED(ConnectVia(o, target, depth + 1, chain))) ok = true;
                    }
                }
                ReleaseAll(outs);
                // Undone at once, so that out is free for the next input pin or the next
                // registered filter.
                if (!ok) {
                    out->Disconnect();
                    in->Disconnect();
                }
            }
            ReleaseAll(ins);
            chain.pop_back();
            if (ok) return S_OK;
            // Takes the failed filter and its connections out. Filters tried further along were
            // removed by the nested call that added them.
            RemoveFilter(filter);
        }
        return fail;
    }

    std::recursive_mutex graphLock_;
    std::vector<Entry> filters_;
    // Changed while graphLock_ is held.
    FILTER_STATE state_ = State_Stopped;
    IReferenceClock* clock_ = nullptr;
    bool clockChosen_ = false;
    // The clock time at which stream time is 0, as passed to the filters' Run.
    REFERENCE_TIME start_ = 0;
    // Clock time at which a running graph was paused, or 0 if there is no pause to make up for.
    REFERENCE_TIME pausedAt_ = 0;
    IUnknown* site_ = nullptr;

    std::mutex eventLock_;
    std::condition_variable cv_;
    std::deque<Event> events_;
    HANDLE eventHandle_ = nullptr;
    HWND notifyWindow_ = nullptr;
    long notifyMessage_ = 0;
    LONG_PTR notifyInstance_ = 0;
    bool noNotify_ = false;
    // Number of EC_COMPLETE reports that make the graph complete, counted in PrepareRun while the
    // graph is stopped.
    int renderers_ = 0;
    int completeCount_ = 0;
    bool completed_ = false;
    long completionCode_ = 0;
};

}  // namespace

HRESULT CreateFilterGraph(REFIID riid, void** ppv) {
    // Comes before the graph is created, because ConnectVia finds its filters through the
    // registry.
    EnsureRegistered();
    return plat::CreateComObject<FilterGraph>(riid, ppv);
}
HRESULT CreateSystemClock(REFIID riid, void** ppv) { return plat::CreateComObject<SystemClock>(riid, ppv); }

}  // namespace plat::media

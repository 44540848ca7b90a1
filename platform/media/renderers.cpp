// Renderers: a common base that holds samples while paused, waits for their time on the
// reference clock while running and sends EC_COMPLETE at the end of the stream; the Null
// Renderer, the video renderer and the audio renderer.
#include <chrono>
#include <cmath>
#include <deque>
#include <condition_variable>
#include <cstring>
#include <atomic>
#include <mutex>
#include <optional>

#include "platform/gui/gdi/gdi.h"
#include "platform/gui/user/winuser.h"
#include "platform/imaging/dib.h"

#include "platform/media/media_internal.h"

namespace plat::media {
namespace {

// Passes incoming samples to Render when their moment has come, on the thread that delivered them.
// The pin lets its base class check a call and hands it to CRenderer::Receive, which blocks until
// the state, a frame step or the clock lets the sample through; a paused graph holds its source
// back simply because Receive does not return. State changes, steps and flushes come from other
// threads and notify cv_ under m_ after changing what Receive waits for. Derived classes supply
// CheckType and Render. Render runs with m_ released, so the video and audio classes guard their
// picture or device with a mutex of their own.
class CRenderer;

// Forwards type checks, samples and stream events to the renderer that contains it. The flushing
// and streaming checks stay in CBaseInputPin, so the renderer's own functions run only after those
// have passed.
class CRendererPin : public CBaseInputPin {
public:
    CRendererPin(CRenderer* r, CBaseFilter* f, CCritSec* lock, const wchar_t* name)
        : CBaseInputPin(L"Renderer pin", f, lock, nullptr, name), renderer_(r) {}
    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

private:
    // A plain pointer without a reference: the pin is a member of this renderer, so the renderer
    // outlives it.
    CRenderer* renderer_;
};

// The waiting logic shared by the renderers. Functions on the application's side change the state
// or the step count and wake cv_; the streaming thread waits in Receive, and GetState and
// WaitStepped wait on the same variable for Receive to report that it holds a sample.
class CRenderer : public CBaseFilter, public IRendererStep {
public:
    CRenderer(const wchar_t* name, REFCLSID clsid, bool video, const wchar_t* pinName)
        : CBaseFilter(name, nullptr, &lock_, clsid), video_(video), pin_(this, this, &lock_, pinName) {}
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IRendererStep) return GetInterface(static_cast<IRendererStep*>(this), ppv);
        return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
    }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &pin_ : nullptr; }

    HRESULT Stop() override {
        {
            // The flags are reset in a scope of their own, so m_ is free again before lock_ is
            // taken. Holding m_ while waiting for lock_ would reverse the order used in Pause and
            // Run and could deadlock.
            std::lock_guard<std::mutex> l(m_);
            eosPending_ = false;
            eosSeen_ = false;
            step_ = 0;
            posterShown_ = false;
            cv_.notify_all();
        }
        CAutoLock lock(&lock_);
        HRESULT hr = CBaseFilter::Stop();
        // Receive tests m_State when it wakes, so the wake-up must follow the base class's state
        // change. Woken earlier, it would still see the old state and go back to sleep.
        Wake();
        return hr;
    }
    HRESULT Pause() override {
        CAutoLock lock(&lock_);
        HRESULT hr = CBaseFilter::Pause();
        Wake();
        return hr;
    }
    // Paused, a connected renderer has reached the state once it holds a sample to show or
    // the stream has ended; until then it answers VFW_S_STATE_INTERMEDIATE, having waited up
    // to `ms` for either.
    HRESULT GetState(DWORD ms, FILTER_STATE* state) override {
        if (!state) return E_POINTER;
        std::unique_lock<std::mutex> l(m_);
        // An unconnected or flushing pin counts as ready, since no sample may ever come to end the
        // wait. Outside the paused state there is nothing to wait for either.
        auto cued = [&] {
            return m_State != State_Paused || !pin_.IsConnected() || pin_.IsFlushing() || holding_ || eosSeen_;
        };
        bool done = true;
        // INFINITE needs its own branch: taken as a number of milliseconds it would be a limit of
        // about 49 days, not an endless wait.
        if (ms == INFINITE) cv_.wait(l, cued);
        else done = cv_.wait_for(l, std::chrono::milliseconds(ms), cued);
        *state = m_State;
        return done ? S_OK : VFW_S_STATE_INTERMEDIATE;
    }
    HRESULT Run(REFERENCE_TIME t) override {
        CAutoLock lock(&lock_);
        HRESULT hr = CBaseFilter::Run(t);
        bool eos = false;
        {
            std::lock_guard<std::mutex> l(m_);
            // Takes over an end of stream that arrived while paused. The flag is cleared as it is
            // read, so a later pause and run do not report the same end twice, and the event goes
            // out after m_ is released.
            eos = eosPending_;
            eosPending_ = false;
            cv_.notify_all();
        }
        if (eos) NotifyEvent(EC_COMPLETE, S_OK, 0);
        return hr;
    }

    // ---- IRendererStep ----
    BOOL IsVideoRenderer() override { return video_; }
    // Sets how many samples Receive may let through while paused. With 3, three calls of Receive
    // render at once and count 3, 2, 1 down to 0; the next sample is held again. A new value
    // replaces what is left of the old one.
    HRESULT SetStep(DWORD frames) override {
        std::lock_guard<std::mutex> l(m_);
        step_ = frames;
        cv_.notify_all();
        return S_OK;
    }
    HRESULT CancelStep() override { return SetStep(0); }
    HRESULT WaitStepped(DWORD ms) override {
        std::unique_lock<std::mutex> l(m_);
        // Stepped once the next sample is held, the stream has ended or the state changed.
        const bool done = cv_.wait_for(l, std::chrono::milliseconds(ms), [&] {
            return m_State != State_Paused || pin_.IsFlushing() || (step_ == 0 && (holding_ || eosSeen_));
        });
        return done ? S_OK : VFW_E_TIMEOUT;
    }

    // Answers S_OK to accept a media type and S_FALSE to refuse it; the pin returns the answer
    // unchanged.
    virtual HRESULT CheckType(const CMediaType* mt) = 0;
    // Called on the streaming thread without m_. The sample belongs to the caller, so an
    // implementation copies what it needs after returning.
    virtual void Render(IMediaSample* sample) = 0;

    // Runs on the streaming thread and returns only when the sample has been played or dropped.
    // S_FALSE tells the sender to stop sending, after a stop or during a flush. The order is:
    // first picture, hold while paused, wait for the due time, render, count the step.
    HRESULT Receive(IMediaSample* sample) {
        std::unique_lock<std::mutex> l(m_);
        if (m_State == State_Paused && step_ == 0 && !posterShown_ && video_ && !pin_.IsFlushing()) {
            // The first picture after a stop or a seek is shown while paused; it still counts
            // as not yet played, so the next frame step plays it.
            posterShown_ = true;
            // Rendering without m_ lets GetState, SetStep and the state changes go on meanwhile,
            // and keeps Render's own locks from nesting inside m_.
            l.unlock();
            Render(sample);
            l.lock();
        }
        // Paused: hold the sample until running, a frame step, a flush or a stop.
        holding_ = true;
        // Wakes GetState and WaitStepped, which treat a held sample as the sign of being ready. It
        // comes after the first picture was rendered, so a caller told that the pause is complete
        // can already fetch that picture.
        cv_.notify_all();
        cv_.wait(l, [&] { return m_State != State_Paused || step_ > 0 || pin_.IsFlushing(); });
        holding_ = false;
        // The state is tested again because the wait ends for several reasons; after a stop or a
        // flush the sample is out of date and must not be rendered.
        if (m_State == State_Stopped || pin_.IsFlushing()) return S_FALSE;
        // Remembered before the wait and the rendering, since the state may change while m_ is
        // released. A stepped frame skips the clock, as it is wanted now and not at its time
        // stamp.
        bool stepping = m_State == State_Paused && step_ > 0;
        REFERENCE_TIME s = 0, e = 0;
        // Without a clock or a time stamp the sample is rendered at once. Only the start time is
        // used; the end time is fetched because GetTime needs both pointers.
        if (!stepping && m_pClock && sample->GetTime(&s, &e) != VFW_E_SAMPLE_TIME_NOT_SET) {
            for (;;) {
                REFERENCE_TIME now = 0;
                m_pClock->GetTime(&now);
                // Sample times count from the start of the run, so the start time given to Run is
                // added to get a time on the clock.
                REFERENCE_TIME due = m_tStart + s;
                if (now >= due || m_State != State_Running || pin_.IsFlushing()) break;
                // Times are in units of 100 ns, so dividing by 10 gives microseconds: 400000 units
                // ahead becomes a wait of 40 ms. The loop reads the clock again after each
                // wake-up, because a notification may come early and the reference clock need not
                // keep step with the timer of cv_.
                cv_.wait_for(l, std::chrono::microseconds((due - now) / 10));
            }
            if (m_State == State_Stopped || pin_.IsFlushing()) return S_FALSE;
        }
        l.unlock();
        Render(sample);
        l.lock();
        // Also set after normal playing, so a pause in mid-stream does not show the held frame
        // ahead of its turn. Only a stop or a flush makes the next picture a first one again.
        posterShown_ = true;
        // Only the last frame of a step sends the event, and m_ is released first, so whoever
        // handles it can call back into the renderer.
        if (stepping && --step_ == 0) {
            l.unlock();
            NotifyEvent(EC_STEP_COMPLETE, FALSE, 0);
        }
        return S_OK;
    }
    HRESULT EndOfStream() {
        {
            std::lock_guard<std::mutex> l(m_);
            eosSeen_ = true;
            cv_.notify_all();
            // Only a running graph reports completion at once. While paused the end is kept in
            // eosPending_ for Run to send; once stopped it is not kept at all.
            if (m_State != State_Running) {
                eosPending_ = m_State == State_Paused;
                return S_OK;
            }
        }
        NotifyEvent(EC_COMPLETE, S_OK, 0);
        return S_OK;
    }
    // Taking m_ matters even though nothing is changed here: m_State changes outside m_, and
    // without the lock a waiter that has just tested it but is not yet asleep would miss the
    // notification.
    void Wake() {
        std::lock_guard<std::mutex> l(m_);
        cv_.notify_all();
    }
    // A flush starts a new run of samples: a pending step is dropped and the next picture
    // is shown again while paused.
    void Flushed() {
        std::lock_guard<std::mutex> l(m_);
        step_ = 0;
        posterShown_ = false;
        eosSeen_ = false;
        cv_.notify_all();
    }

protected:
    // lock_ serialises Stop, Pause and Run. m_ guards the fields below and is what cv_ waits with,
    // separate because Receive can wait for a long time. Where both are held, lock_ is taken
    // first.
    CCritSec lock_;
    bool video_;
    std::mutex m_;
    std::condition_variable cv_;
    // Samples still to be let through while paused; 0 means no step is under way.
    DWORD step_ = 0;
    // An end of stream seen while paused whose EC_COMPLETE is still to be sent by Run. Unlike
    // eosSeen_, it is cleared once sent.
    bool eosPending_ = false;
    bool eosSeen_ = false;      // the stream has ended since the last stop or flush
    bool holding_ = false;      // a sample waits in Receive while paused
    bool posterShown_ = false;  // a picture was shown since the last stop or flush
    // Declared after lock_, whose address its constructor receives, so the lock is built before
    // the pin and destroyed after it.
    CRendererPin pin_;
};

HRESULT CRendererPin::CheckMediaType(const CMediaType* mt) { return renderer_->CheckType(mt); }
HRESULT CRendererPin::Receive(IMediaSample* sample) {
    HRESULT hr = CBaseInputPin::Receive(sample);
    // A result other than S_OK, such as S_FALSE during a flush, goes back to the sender and the
    // sample never reaches the renderer.
    if (hr != S_OK) return hr;
    return renderer_->Receive(sample);
}
HRESULT CRendererPin::EndOfStream() {
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    return renderer_->EndOfStream();
}
HRESULT CRendererPin::BeginFlush() {
    // The base class goes first, so that the pin already counts as flushing when Flushed wakes the
    // waiting Receive. In the other order Receive could find nothing changed and sleep on,
    // blocking the flush.
    CBaseInputPin::BeginFlush();
    renderer_->Flushed();
    return S_OK;
}
HRESULT CRendererPin::EndFlush() { return CBaseInputPin::EndFlush(); }

// Accepts whatever type is offered and draws nothing, but the waiting in CRenderer::Receive still
// applies, so timed samples are consumed at the pace of the clock.
class CNullRenderer : public CRenderer {
public:
    CNullRenderer() : CRenderer(L"Null Renderer", CLSID_NullRenderer, false, L"In") {}
    HRESULT CheckType(const CMediaType*) override { return S_OK; }
    void Render(IMediaSample*) override {}
};

// Keeps the last picture and shows it in its own window ("ActiveMovie Window"), which an
// application may put into one of its windows through IVideoWindow. The streaming thread
// only marks the window for painting; the picture is drawn on the window's thread when it
// paints.
RECT Rect(long l, long t, long r, long b) {
    // The casts are needed because brace initialisation refuses a narrowing conversion, and long
    // may be wider than LONG.
    return RECT{static_cast<LONG>(l), static_cast<LONG>(t), static_cast<LONG>(r), static_cast<LONG>(b)};
}
constexpr wchar_t kVideoWindowClass[] = L"VideoRendererWindow";

// The window is created on first need by EnsureWindow, on the thread that asks, and that thread
// then has to dispatch its messages. frameLock_ guards what the streaming and window threads
// share: the picture, the published window handle and the two chosen rectangles.
class CVideoRenderer : public CRenderer, public IVideoWindow, public IBasicVideo {
public:
    CVideoRenderer() : CRenderer(L"Video Renderer", CLSID_VideoRenderer, true, L"Input") {}
    ~CVideoRenderer() override {
        if (hwnd_) {
            // Cleared before DestroyWindow, which sends further messages to WindowProc. With no
            // object stored these go to the default handling and do not reach a half-destroyed
            // renderer.
            SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
            DestroyWindow(hwnd_);
        }
    }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IVideoWindow) return GetInterface(static_cast<IVideoWindow*>(this), ppv);
        if (riid == IID_IBasicVideo) return GetInterface(static_cast<IBasicVideo*>(this), ppv);
        return CRenderer::NonDelegatingQueryInterface(riid, ppv);
    }
    HRESULT CheckType(const CMediaType* mt) override {
        if (mt->majortype != MEDIATYPE_Video) return S_FALSE;
        if (mt->subtype != MEDIASUBTYPE_RGB32 && mt->subtype != MEDIASUBTYPE_RGB24) return S_FALSE;
        const BITMAPINFOHEADER* bih = VideoHeader(*mt);
        // A negative height is valid and means that the rows run from top to bottom; only zero is
        // refused. The size functions and Draw take the absolute value for this reason.
        return bih && bih->biWidth > 0 && bih->biHeight != 0 ? S_OK : S_FALSE;
    }
    void Render(IMediaSample* sample) override {
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        HWND hwnd = nullptr;
        {
            std::lock_guard<std::mutex> l(frameLock_);
            // Copied because the sample's buffer may be reused once Receive returns, while the
            // window may paint much later, or again after being uncovered.
            frame_.assign(p, p + sample->GetActualDataLength());
            hwnd = hwnd_;
        }
        // The window paints the newest picture when its thread next paints: frames that come
        // faster than it draws replace the picture instead of filling its queue (a window that
        // draws slower than the frame rate never saw its queue empty). A paint is never lost:
        // a loop that drops posted messages (a progress window's) still paints, where a posted
        // draw taken by it left the picture black until something else repainted the window.
        if (hwnd) InvalidateRect(hwnd, nullptr, FALSE);
    }
    HRESULT Pause() override {
        HRESULT hr = CRenderer::Pause();
        // Shown without being activated, so that starting playback does not take the keyboard
        // focus away from the application. With AutoShow off, the window is not even created here.
        if (SUCCEEDED(hr) && autoShow_ && pin_.IsConnected() && EnsureWindow()) ShowWindow(hwnd_, SW_SHOWNA);
        return hr;
    }

    // ---- IDispatch (no type information) ----
    HRESULT GetTypeInfoCount(UINT* n) override {
        if (n) *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

    // ---- IVideoWindow ----
    HRESULT put_Caption(BSTR caption) override {
        if (!EnsureWindow()) return VFW_E_NOT_CONNECTED;
        SetWindowTextW(hwnd_, caption ? caption : L"");
        return S_OK;
    }
    HRESULT get_Caption(BSTR* caption) override {
        if (!caption) return E_POINTER;
        if (!EnsureWindow()) return VFW_E_NOT_CONNECTED;
        // Titles longer than 255 characters are cut to fit, with the last place kept for the
        // terminating zero.
        wchar_t text[256] = {};
        GetWindowTextW(hwnd_, text, 256);
        *caption = SysAllocString(text);
        return S_OK;
    }
    HRESULT put_WindowStyle(long style) override {
        // Styles the window cannot take.
        if (style & (WS_DISABLED | WS_ICONIC | WS_MAXIMIZE | WS_HSCROLL | WS_VSCROLL)) return E_INVALIDARG;
        if (!EnsureWindow()) return VFW_E_NOT_CONNECTED;
        // Visibility is carried over from the window and never taken from the caller: a visible
        // window stays visible even if the new style lacks WS_VISIBLE. Showing and hiding go
        // through ShowWindow, which does more than set the bit.
        LONG_PTR visible = GetWindowLongPtrW(hwnd_, GWL_STYLE) & WS_VISIBLE;
        // Goes through DWORD so that a style with the top bit set, such as WS_POPUP, is not
        // sign-extended into the upper half of a 64-bit value.
        SetWindowLongPtrW(hwnd_, GWL_STYLE, (static_cast<LONG_PTR>(static_cast<DWORD>(style)) & ~WS_VISIBLE) | visible);
        return S_OK;
    }
    HRESULT get_WindowStyle(long* style) override {
        if (!style) return E_POINTER;
        if (!EnsureWindow()) return VFW_E_NOT_CONNECTED;
        *style = static_cast<long>(GetWindowLongPtrW(hwnd_, GWL_STYLE));
        return S_OK;
    }
    HRESULT put_WindowStyleEx(long style) override {
        if (!EnsureWindow()) return VFW_E_NOT_CONNECTED;
        SetWindowLongPtrW(hwnd_, GWL_EXSTYLE, static_cast<LONG_PTR>(static_cast<DWORD>(style)));
        return S_OK;
    }
    HRESULT get_WindowStyleEx(long* style) override {
        if (!style) return E_POINTER;
        if (!EnsureWindow()) return VFW_E_NOT_CONNECTED;
        *style = static_cast<long>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE));
        return S_OK;
    }
    HRESULT put_AutoShow(long on) override {
        autoShow_ = on != OAFALSE;
        return S_OK;
    }
    HRESULT get_AutoShow(long* on) override {
        if (!on) return E_POINTER;
        *on = autoShow_ ? OATRUE : OAFALSE;
        return S_OK;
    }
    HRESULT put_WindowState(long state) override {
        if (!EnsureWindow()) return VFW_E_NOT_CONNECTED;
        ShowWindow(hwnd_, static_cast<int>(state));
        return S_OK;
    }
    HRESULT get_WindowState(long* state) override {
        if (!state) return E_POINTER;
        if (!EnsureWindow()) return VFW_E_NOT_CONNECTED;
        *state = IsWindowVisible(hwnd_) ? SW_SHOW : SW_HIDE;
        return S_OK;
    }
    HRESULT put_BackgroundPalette(long) override { return S_OK; }
    HRESULT get_BackgroundPalette(long* p) override {
        if (!p) return E_POINTER;
        *p = OAFALSE;
        return S_OK;
    }
    HRESULT put_Visible(long visible) override {
        if (!EnsureWindow()) return VFW_E_NOT_CONNECTED;
        ShowWindow(hwnd_, visible != OAFALSE ? SW_SHOW : SW_HIDE);
        return S_OK;
    }
    HRESULT get_Visible(long* visible) override {
        if (!visible) return E_POINTER;
        if (!EnsureWindow()) return VFW_E_NOT_CONNECTED;
        *visible = IsWindowVisible(hwnd_) ? OATRUE : OAFALSE;
        return S_OK;
    }
    // The numbers 0 to 3 stand for left, top, width and height, here as well as in SetRectPart and
    // GetRectPart.
    HRESULT put_Left(long v) override { return MoveEdge(0, v); }
    HRESULT get_Left(long* v) override { return GetEdge(0, v); }
    HRESULT put_Top(long v) override { return MoveEdge(1, v); }
    HRESULT get_Top(long* v) override { return GetEdge(1, v); }
    HRESULT put_Width(long v) override { return MoveEdge(2, v); }
    HRESULT get_Width(long* v) override { return GetEdge(2, v); }
    HRESULT put_Height(long v) override { return MoveEdge(3, v); }
    HRESULT get_Height(long* v) override { return GetEdge(3, v); }
    HRESULT put_Owner(OAHWND owner) override {
        HWND o = reinterpret_cast<HWND>(owner);
        if (o && !IsWindow(o)) return E_INVALIDARG;
        if (!EnsureWindow()) return VFW_E_NOT_CONNECTED;
        owner_ = o;
        // A child of its owner when owned, a window of its own otherwise.
        LONG_PTR style = GetWindowLongPtrW(hwnd_, GWL_STYLE);
        // WS_CHILD excludes the popup and overlapped styles, so one set is removed as the other is
        // added. A null owner gives the window its frame and caption back.
        style = o ? ((style & ~static_cast<LONG_PTR>(WS_POPUP | WS_OVERLAPPEDWINDOW)) | WS_CHILD)
                  : ((style & ~static_cast<LONG_PTR>(WS_CHILD)) | WS_OVERLAPPEDWINDOW);
        SetWindowLongPtrW(hwnd_, GWL_STYLE, style);
        SetParent(hwnd_, o);
        return S_OK;
    }
    HRESULT get_Owner(OAHWND* owner) override {
        if (!owner) return E_POINTER;
        if (!EnsureWindow()) return VFW_E_NOT_CONNECTED;
        *owner = reinterpret_cast<OAHWND>(owner_);
        return S_OK;
    }
    HRESULT put_MessageDrain(OAHWND drain) override {
        HWND d = reinterpret_cast<HWND>(drain);
        if (d && !IsWindow(d)) return E_INVALIDARG;
        if (!EnsureWindow()) return VFW_E_NOT_CONNECTED;
        // Null is accepted and ends the forwarding; WindowProc then handles input by itself.
        drain_ = d;
        return S_OK;
    }
    HRESULT get_MessageDrain(OAHWND* drain) override {
        if (!drain) return E_POINTER;
        if (!EnsureWindow()) return VFW_E_NOT_CONNECTED;
        *drain = reinterpret_cast<OAHWND>(drain_);
        return S_OK;
    }
    HRESULT get_BorderColor(long* c) override {
        if (!c) return E_POINTER;
        *c = static_cast<long>(border_);
        return S_OK;
    }
    HRESULT put_BorderColor(long c) override {
        border_ = static_cast<COLORREF>(c);
        return S_OK;
    }
    HRESULT get_FullScreenMode(long* m) override {
        if (!m) return E_POINTER;
        *m = OAFALSE;
        return S_OK;
    }
    HRESULT put_FullScreenMode(long) override { return E_NOTIMPL; }
    HRESULT SetWindowForeground(long) override {
        if (!EnsureWindow()) return VFW_E_NOT_CONNECTED;
        return S_OK;
    }
    HRESULT NotifyOwnerMessage(OAHWND, long, LONG_PTR, LONG_PTR) override { return S_OK; }
    HRESULT SetWindowPosition(long left, long top, long width, long height) override {
        if (width < 0 || height < 0) return E_INVALIDARG;
        if (!EnsureWindow()) return VFW_E_NOT_CONNECTED;
        MoveWindow(hwnd_, left, top, width, height, TRUE);
        return S_OK;
    }
    HRESULT GetWindowPosition(long* left, long* top, long* width, long* height) override {
        if (!left || !top || !width || !height) return E_POINTER;
        if (!EnsureWindow()) return VFW_E_NOT_CONNECTED;
        RECT r = WindowRect();
        *left = r.left;
        *top = r.top;
        *width = r.right - r.left;
        *height = r.bottom - r.top;
        return S_OK;
    }
    HRESULT GetMinIdealImageSize(long* w, long* h) override { return GetVideoSize(w, h); }
    HRESULT GetMaxIdealImageSize(long* w, long* h) override { return GetVideoSize(w, h); }
    HRESULT GetRestorePosition(long* l, long* t, long* w, long* h) override { return GetWindowPosition(l, t, w, h); }
    HRESULT HideCursor(long hide) override {
        cursorHidden_ = hide != OAFALSE;
        return S_OK;
    }
    HRESULT IsCursorHidden(long* hidden) override {
        if (!hidden) return E_POINTER;
        *hidden = cursorHidden_ ? OATRUE : OAFALSE;
        return S_OK;
    }

    // ---- IBasicVideo ----
    HRESULT get_AvgTimePerFrame(REFTIME* t) override {
        // The frame time is in units of 100 ns and the result in seconds: 400000 / UNITS gives
        // 0.04, or 25 frames a second.
        return ConnectedValue(t, [](const CMediaType& mt) { return static_cast<double>(VideoFrameTime(mt)) / UNITS; });
    }
    HRESULT get_BitRate(long* r) override {
        // The bit rate is read only when the format block is a VIDEOINFOHEADER; the cast would be
        // wrong for another layout, which gives 0 instead.
        return ConnectedValue(r, [](const CMediaType& mt) {
            return mt.formattype == FORMAT_VideoInfo
                       ? static_cast<long>(reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->dwBitRate)
                       : 0L;
        });
    }
    HRESULT get_BitErrorRate(long* r) override {
        return ConnectedValue(r, [](const CMediaType&) { return 0L; });
    }
    HRESULT get_VideoWidth(long* w) override {
        // GetVideoSize refuses null pointers, so the unwanted half of the size needs somewhere to
        // go.
        long h = 0;
        return GetVideoSize(w, &h);
    }
    HRESULT get_VideoHeight(long* h) override {
        long w = 0;
        return GetVideoSize(&w, h);
    }
    // For the Source and Destination properties, false selects the source rectangle and true the
    // destination. Each single change goes through SetRectPart and is checked as a whole
    // rectangle.
    HRESULT put_SourceLeft(long v) override { return SetRectPart(false, 0, v); }
    HRESULT get_SourceLeft(long* v) override { return GetRectPart(false, 0, v); }
    HRESULT put_SourceWidth(long v) override { return SetRectPart(false, 2, v); }
    HRESULT get_SourceWidth(long* v) override { return GetRectPart(false, 2, v); }
    HRESULT put_SourceTop(long v) override { return SetRectPart(false, 1, v); }
    HRESULT get_SourceTop(long* v) override { return GetRectPart(false, 1, v); }
    HRESULT put_SourceHeight(long v) override { return SetRectPart(false, 3, v); }
    HRESULT get_SourceHeight(long* v) override { return GetRectPart(false, 3, v); }
    HRESULT put_DestinationLeft(long v) override { return SetRectPart(true, 0, v); }
    HRESULT get_DestinationLeft(long* v) override { return GetRectPart(true, 0, v); }
    HRESULT put_DestinationWidth(long v) override { return SetRectPart(true, 2, v); }
    HRESULT get_DestinationWidth(long* v) override { return GetRectPart(true, 2, v); }
    HRESULT put_DestinationTop(long v) override { return SetRectPart(true, 1, v); }
    HRESULT get_DestinationTop(long* v) override { return GetRectPart(true, 1, v); }
    HRESULT put_DestinationHeight(long v) override { return SetRectPart(true, 3, v); }
    HRESULT get_DestinationHeight(long* v) override { return GetRectPart(true, 3, v); }
    HRESULT SetSourcePosition(long l, long t, long w, long h) override { return SetRect(false, Rect(l, t, l + w, t + h)); }
    HRESULT GetSourcePosition(long* l, long* t, long* w, long* h) override { return GetRect(false, l, t, w, h); }
    HRESULT SetDefaultSourcePosition() override {
        std::lock_guard<std::mutex> lock(frameLock_);
        // An empty optional means the default, which is worked out anew at each use and so follows
        // a new picture size or a resized window.
        source_.reset();
        return Redraw();
    }
    HRESULT SetDestinationPosition(long l, long t, long w, long h) override { return SetRect(true, Rect(l, t, l + w, t + h)); }
    HRESULT GetDestinationPosition(long* l, long* t, long* w, long* h) override { return GetRect(true, l, t, w, h); }
    HRESULT SetDefaultDestinationPosition() override {
        std::lock_guard<std::mutex> lock(frameLock_);
        dest_.reset();
        return Redraw();
    }
    HRESULT GetVideoSize(long* w, long* h) override {
        if (!w || !h) return E_POINTER;
        // On failure neither output is touched; EnsureWindow relies on that to keep its fallback
        // size.
        if (!pin_.IsConnected()) return VFW_E_NOT_CONNECTED;
        const BITMAPINFOHEADER* bih = VideoHeader(pin_.CurrentMediaType());
        *w = bih->biWidth;
        *h = std::abs(bih->biHeight);
        return S_OK;
    }
    HRESULT GetVideoPaletteEntries(long, long, long*, long*) override { return VFW_E_NO_PALETTE_AVAILABLE; }
    // A BITMAPINFOHEADER followed by the last picture; with no buffer gives the size needed.
    HRESULT GetCurrentImage(long* size, long* image) override {
        if (!size) return E_POINTER;
        if (!pin_.IsConnected()) return VFW_E_NOT_CONNECTED;
        std::lock_guard<std::mutex> lock(frameLock_);
        if (frame_.empty()) return E_UNEXPECTED;
        // For a 320 x 240 picture at 32 bits this is 40 + 307200 = 307240 bytes. The lock is held
        // through the copy, so the picture cannot change between this sum and the memcpy.
        long need = static_cast<long>(sizeof(BITMAPINFOHEADER) + frame_.size());
        if (!image) {
            *size = need;
            return S_OK;
        }
        if (*size < need) return E_OUTOFMEMORY;
        BITMAPINFOHEADER bih = *VideoHeader(pin_.CurrentMediaType());
        // An uncompressed format may leave biSizeImage at zero, so the real length is filled in
        // for the receiver.
        bih.biSizeImage = static_cast<DWORD>(frame_.size());
        std::memcpy(image, &bih, sizeof(bih));
        std::memcpy(reinterpret_cast<BYTE*>(image) + sizeof(bih), frame_.data(), frame_.size());
        *size = need;
        return S_OK;
    }
    HRESULT IsUsingDefaultSource() override {
        std::lock_guard<std::mutex> lock(frameLock_);
        return source_ ? S_FALSE : S_OK;
    }
    HRESULT IsUsingDefaultDestination() override {
        std::lock_guard<std::mutex> lock(frameLock_);
        return dest_ ? S_FALSE : S_OK;
    }

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        // Null for messages sent while the window is being created and after the destructor has
        // cleared it; those get the default handling.
        auto* self = reinterpret_cast<CVideoRenderer*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self) {
            if (msg == WM_PAINT) {
                PAINTSTRUCT ps;
                HDC dc = BeginPaint(hwnd, &ps);
                self->Draw(dc);
                EndPaint(hwnd, &ps);
                return 0;
            }
            // Claims the background as erased, because Draw fills the bands around the picture
            // itself; erasing first would make each frame flicker.
            if (msg == WM_ERASEBKGND) return 1;
            // Mouse and keyboard go on to the drain, as the application asked.
            bool input = (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) || (msg >= WM_KEYFIRST && msg <= WM_KEYLAST);
            if (input && self->drain_) {
                // The parameters are passed on unchanged, so the position in a WM_MOUSEMOVE stays
                // relative to this window and not to the drain.
                PostMessageW(self->drain_, msg, wp, lp);
                return 0;
            }
        }
        return DefWindowProcW(hwnd, msg, wp, lp);
    }

    // Gives the window, creating it hidden on the first call; the functions that work on the
    // window go through here first. It also works before the input is connected.
    bool EnsureWindow() {
        if (hwnd_) return true;
        static std::once_flag registered;
        // A window class is registered once per process, while there may be several renderers,
        // even on different threads.
        std::call_once(registered, [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = WindowProc;
            wc.lpszClassName = kVideoWindowClass;
            RegisterClassW(&wc);
        });
        // The size used when no picture size is known yet; GetVideoSize replaces it once the input
        // is connected.
        long w = 320, h = 240;
        GetVideoSize(&w, &h);
        HWND hwnd = CreateWindowExW(0, kVideoWindowClass, L"ActiveMovie Window", WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS,
                                    0, 0, w, h, nullptr, nullptr, nullptr, nullptr);
        if (!hwnd) return false;
        // The object is attached before the handle is published, so a paint asked for by Render
        // finds it. The handle is stored under frameLock_ because Render reads it there on the
        // streaming thread.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        std::lock_guard<std::mutex> lock(frameLock_);
        hwnd_ = hwnd;
        return true;
    }
    RECT WindowRect() {
        RECT r{};
        GetWindowRect(hwnd_, &r);
        // MoveWindow takes a child's position in its parent's client area, so the screen rectangle
        // is converted to match. With the parent's client area starting at (100, 100), a child at
        // (110, 120) on the screen gives (10, 20).
        if (HWND parent = GetParent(hwnd_)) MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
        return r;
    }
    HRESULT MoveEdge(int which, long v) {
        if (!EnsureWindow()) return VFW_E_NOT_CONNECTED;
        RECT r = WindowRect();
        // The size is taken before an edge is changed, so setting left or top moves the window
        // without resizing it: a window from 10 to 330 with left set to 50 ends up from 50 to 370.
        long w = r.right - r.left, h = r.bottom - r.top;
        if ((which == 2 || which == 3) && v < 0) return E_INVALIDARG;
        switch (which) {
            case 0: r.left = v; break;
            case 1: r.top = v; break;
            case 2: w = v; break;
            default: h = v; break;
        }
        MoveWindow(hwnd_, r.left, r.top, w, h, TRUE);
        return S_OK;
    }
    HRESULT GetEdge(int which, long* v) {
        if (!v) return E_POINTER;
        long l, t, w, h;
        HRESULT hr = GetWindowPosition(&l, &t, &w, &h);
        if (FAILED(hr)) return hr;
        *v = which == 0 ? l : which == 1 ? t : which == 2 ? w : h;
        return S_OK;
    }

    // Source rectangle within the picture; destination within the window's client area.
    RECT DefaultRect(bool dest) {
        RECT r{0, 0, 0, 0};
        if (dest) {
            // Without a window the destination is empty. Otherwise it is the current client area,
            // so an unset destination grows and shrinks with the window.
            if (hwnd_) GetClientRect(hwnd_, &r);
        } else if (pin_.IsConnected()) {
            const BITMAPINFOHEADER* bih = VideoHeader(pin_.CurrentMediaType());
            r = RECT{0, 0, bih->biWidth, std::abs(bih->biHeight)};
        }
        return r;
    }
    // Stores what `of` reads from the connected media type; fails while the input is unconnected.
    template <typename T, typename Of>
    HRESULT ConnectedValue(T* out, Of of) {
        if (!out) return E_POINTER;
        if (!pin_.IsConnected()) return VFW_E_NOT_CONNECTED;
        *out = of(pin_.CurrentMediaType());
        return S_OK;
    }
    HRESULT SetRect(bool dest, RECT r) {
        if (!pin_.IsConnected()) return VFW_E_NOT_CONNECTED;
        if (r.right <= r.left || r.bottom <= r.top) return E_INVALIDARG;
        if (!dest) {
            RECT full = DefaultRect(false);
            // A source must lie inside the picture; right and bottom are exclusive and may equal
            // its size. A destination has no such limit and may reach beyond the window, which
            // then clips it.
            if (r.left < 0 || r.top < 0 || r.right > full.right || r.bottom > full.bottom) return E_INVALIDARG;
        }
        {
            std::lock_guard<std::mutex> lock(frameLock_);
            (dest ? dest_ : source_) = r;
        }
        return Redraw();
    }
    HRESULT GetRect(bool dest, long* l, long* t, long* w, long* h) {
        if (!l || !t || !w || !h) return E_POINTER;
        if (!pin_.IsConnected()) return VFW_E_NOT_CONNECTED;
        RECT r;
        {
            std::lock_guard<std::mutex> lock(frameLock_);
            const std::optional<RECT>& set = dest ? dest_ : source_;
            r = set ? *set : RECT{};
        }
        if (!(dest ? dest_ : source_)) r = DefaultRect(dest);
        *l = r.left;
        *t = r.top;
        *w = r.right - r.left;
        *h = r.bottom - r.top;
        return S_OK;
    }
    // Reads the whole rectangle, changes one part and stores it again. Left and top keep the size,
    // so in a 640-wide picture a left of 100 fails at first, as 100 + 640 exceeds 640; setting the
    // width to 540 beforehand makes it fit. Setting one part also fixes the others, ending the
    // default.
    HRESULT SetRectPart(bool dest, int which, long v) {
        long l, t, w, h;
        HRESULT hr = GetRect(dest, &l, &t, &w, &h);
        if (FAILED(hr)) return hr;
        (which == 0 ? l : which == 1 ? t : which == 2 ? w : h) = v;
        return SetRect(dest, Rect(l, t, l + w, t + h));
    }
    HRESULT GetRectPart(bool dest, int which, long* v) {
        if (!v) return E_POINTER;
        long l, t, w, h;
        HRESULT hr = GetRect(dest, &l, &t, &w, &h);
        if (FAILED(hr)) return hr;
        *v = which == 0 ? l : which == 1 ? t : which == 2 ? w : h;
        return S_OK;
    }
    HRESULT Redraw() {
        // Only marks the window as needing a paint, so it does not wait for Draw and may be called
        // with frameLock_ held.
        if (hwnd_) InvalidateRect(hwnd_, nullptr, FALSE);
        return S_OK;
    }

    // Stretches the source rectangle of the last picture onto the destination rectangle;
    // the rest of the client area takes the border colour (on the window's paint DC).
    void Draw(HDC dc) {
        if (!pin_.IsConnected() || !dc) return;
        long sl = 0, st = 0, sw = 0, sh = 0, dl = 0, dt = 0, dw = 0, dh = 0;
        // Both calls lock frameLock_ themselves and so must come before it is taken below;
        // std::mutex cannot be locked twice by one thread.
        GetRect(false, &sl, &st, &sw, &sh);
        GetRect(true, &dl, &dt, &dw, &dh);
        RECT client{};
        GetClientRect(hwnd_, &client);
        HBRUSH brush = CreateSolidBrush(border_);
        // Top and bottom span the full width, left and right only the picture's rows. In an 800 x
        // 600 client area with a 600 x 500 destination at (100, 50), the bands are rows 0 to 50,
        // rows 550 to 600, columns 0 to 100 and columns 700 to 800. The picture's own area is left
        // out, so it does not flash in the border colour.
        RECT bands[4] = {Rect(0, 0, client.right, dt), Rect(0, dt + dh, client.right, client.bottom),
                         Rect(0, dt, dl, dt + dh), Rect(dl + dw, dt, client.right, dt + dh)};
        for (const RECT& b : bands)
            if (b.right > b.left && b.bottom > b.top) FillRect(dc, &b, brush);
        DeleteObject(brush);
        {
            std::lock_guard<std::mutex> lock(frameLock_);
            BITMAPINFO bmi{};
            bmi.bmiHeader = *VideoHeader(pin_.CurrentMediaType());
            size_t need = DibRowBytes(bmi.bmiHeader.biWidth, bmi.bmiHeader.biBitCount) *
                          static_cast<size_t>(std::abs(bmi.bmiHeader.biHeight));
            // StretchDIBits trusts the header for the amount of data, so a picture shorter than
            // the header promises is skipped rather than read past its end.
            if (!frame_.empty() && frame_.size() >= need) {
                // DIB source coordinates count from the bottom row for bottom-up pictures.
                long ys = bmi.bmiHeader.biHeight > 0 ? bmi.bmiHeader.biHeight - st - sh : st;
                StretchDIBits(dc, dl, dt, dw, dh, sl, ys, sw, sh, frame_.data(), &bmi, DIB_RGB_COLORS, SRCCOPY);
            }
        }
    }

    std::mutex frameLock_;
    std::vector<BYTE> frame_;
    HWND hwnd_ = nullptr;
    HWND owner_ = nullptr;
    HWND drain_ = nullptr;
    bool autoShow_ = true;
    bool cursorHidden_ = false;
    COLORREF border_ = 0;
    // Empty while the default applies; a stored rectangle has a positive width and height, as
    // SetRect checks.
    std::optional<RECT> source_, dest_;
};

// Plays through the wave output layer (SDL audio when a device opens there, silent and
// timed otherwise). Samples reach the device when their time comes on the reference
// clock, so a graph with sound keeps its pace with or without a device.
class CAudioRenderer : public CRenderer, public IBasicAudio {
public:
    CAudioRenderer() : CRenderer(L"Audio Renderer", CLSID_DSoundRender, false, L"Audio Input pin (rendered)") {}
    ~CAudioRenderer() override { CloseDevice(); }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        // IDispatch is answered through IBasicAudio, which derives from it.
        if (riid == IID_IBasicAudio || riid == IID_IDispatch) return GetInterface(static_cast<IBasicAudio*>(this), ppv);
        return CRenderer::NonDelegatingQueryInterface(riid, ppv);
    }
    HRESULT CheckType(const CMediaType* mt) override {
        if (mt->majortype != MEDIATYPE_Audio || mt->subtype != MEDIASUBTYPE_PCM || mt->formattype != FORMAT_WaveFormatEx ||
            mt->cbFormat < sizeof(WAVEFORMATEX))
            return S_FALSE;
        return S_OK;
    }
    void Render(IMediaSample* sample) override {
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        long n = sample->GetActualDataLength();
        std::lock_guard<std::mutex> l(deviceLock_);
        // The device is opened without a callback, so finished buffers are found by looking for
        // them each time a new sample arrives.
        Reclaim(false);
        // Opened with the first sample, when the connected format is known. A failure is
        // remembered, so that not every sample tries again; CloseDevice clears it, and the next
        // start makes a new attempt.
        if (!device_ && !openFailed_) {
            const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(pin_.CurrentMediaType().pbFormat);
            if (waveOutOpen(&device_, WAVE_MAPPER, wfx, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) {
                device_ = nullptr;
                openFailed_ = true;  // stays silent; the clock keeps the pace
            } else {
                // A volume or balance set before the device was open has only been stored, so it
                // is applied now.
                ApplyVolume();
            }
        }
        if (!device_ || n <= 0) return;
        // Allocated on its own because the device keeps using the header and data after
        // waveOutWrite returns; neither may move or be freed until WHDR_DONE is set.
        auto* buffer = new Buffer;
        buffer->data.assign(p, p + n);
        buffer->header.lpData = reinterpret_cast<LPSTR>(buffer->data.data());
        buffer->header.dwBufferLength = static_cast<DWORD>(n);
        if (waveOutPrepareHeader(device_, &buffer->header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR ||
            waveOutWrite(device_, &buffer->header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
            waveOutUnprepareHeader(device_, &buffer->header, sizeof(WAVEHDR));
            delete buffer;
            return;
        }
        queued_.push_back(buffer);
    }
    HRESULT Stop() override {
        // The base class stops first and releases a waiting Receive, and only then is the device
        // closed and the queued sound dropped.
        HRESULT hr = CRenderer::Stop();
        CloseDevice();
        return hr;
    }
    HRESULT Pause() override {
        HRESULT hr = CRenderer::Pause();
        std::lock_guard<std::mutex> l(deviceLock_);
        // Sound already queued in the device would play on without this; it keeps its place until
        // waveOutRestart in Run.
        if (device_) waveOutPause(device_);
        return hr;
    }
    HRESULT Run(REFERENCE_TIME t) override {
        {
            std::lock_guard<std::mutex> l(deviceLock_);
            // Restarts what was queued before the pause, before the base class lets held samples
            // through.
            if (device_) waveOutRestart(device_);
        }
        return CRenderer::Run(t);
    }
    // Whether a wave device took the samples (for tests and diagnostics).
    bool Playing() {
        std::lock_guard<std::mutex> l(deviceLock_);
        return device_ != nullptr;
    }

    HRESULT GetTypeInfoCount(UINT* n) override {
        if (n) *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
    HRESULT put_Volume(long v) override { return PutLevel(volume_, v, -10000, 0); }
    HRESULT get_Volume(long* v) override { return Give(v, volume_); }
    HRESULT put_Balance(long b) override { return PutLevel(balance_, b, -10000, 10000); }
    HRESULT get_Balance(long* b) override { return Give(b, balance_); }

private:
    // Volume and balance: a level in [lo, hi] that takes effect on the device at once.
    HRESULT PutLevel(long& level, long v, long lo, long hi) {
        // A value out of range leaves the old level in place. A valid one is stored even without a
        // device and takes effect when Render opens one.
        if (v < lo || v > hi) return E_INVALIDARG;
        std::lock_guard<std::mutex> l(deviceLock_);
        level = v;
        ApplyVolume();
        return S_OK;
    }
    struct Buffer {
        WAVEHDR header{};
        std::vector<BYTE> data;
    };
    // Frees the buffers the device has finished with (all of them after a reset).
    void Reclaim(bool all) {
        // Buffers are played in the order they were queued, so the search can end at the first
        // unfinished one.
        while (!queued_.empty() && (all || (queued_.front()->header.dwFlags & WHDR_DONE))) {
            waveOutUnprepareHeader(device_, &queued_.front()->header, sizeof(WAVEHDR));
            delete queued_.front();
            queued_.pop_front();
        }
    }
    void CloseDevice() {
        std::lock_guard<std::mutex> l(deviceLock_);
        if (device_) {
            // The reset returns every queued buffer, which allows Reclaim(true) to unprepare and
            // free them; waveOutClose fails while buffers are still queued, so it comes last.
            waveOutReset(device_);
            Reclaim(true);
            waveOutClose(device_);
            device_ = nullptr;
        }
        openFailed_ = false;
    }
    // Volume in hundredths of a decibel below full, balance as attenuation of one side.
    void ApplyVolume() {
        if (!device_) return;
        auto scale = [](long attenuation) {
            // 2000 steps are a factor of ten in amplitude, and -10000 or less is full silence. The
            // sum of volume and balance can fall below -10000, which the comparison covers.
            double gain = attenuation <= -10000 ? 0.0 : std::pow(10.0, attenuation / 2000.0);
            return static_cast<DWORD>(std::lround(gain * 0xFFFF));
        };
        // A positive balance lowers the left side, a negative one the right. With volume -1000 and
        // balance 2000, left gets -3000 and becomes 2072, right keeps -1000 and becomes 20724.
        DWORD left = scale(volume_ + std::min(0L, -balance_));
        DWORD right = scale(volume_ + std::min(0L, balance_));
        // waveOutSetVolume takes both sides in one value, left in the low 16 bits and right in the
        // high ones.
        waveOutSetVolume(device_, left | (right << 16));
    }

    std::mutex deviceLock_;
    HWAVEOUT device_ = nullptr;
    bool openFailed_ = false;
    // Oldest first, the order Reclaim depends on. The buffers are owned here from a successful
    // waveOutWrite until Reclaim deletes them.
    std::deque<Buffer*> queued_;
    long volume_ = 0;
    long balance_ = 0;
};

}  // namespace

// The renderer classes sit in an unnamed namespace, so other source files cannot name them and
// obtain one through these functions instead.
HRESULT CreateNullRenderer(REFIID riid, void** ppv) { return HandOut(new CNullRenderer(), riid, ppv); }
HRESULT CreateVideoRenderer(REFIID riid, void** ppv) { return HandOut(new CVideoRenderer(), riid, ppv); }
HRESULT CreateAudioRenderer(REFIID riid, void** ppv) { return HandOut(new CAudioRenderer(), riid, ppv); }

}  // namespace plat::media

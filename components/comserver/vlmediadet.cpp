// VlMediaDet: the probe graph that learns what a file holds, the frame graph that grabs
// single frames, the delegation of AVI and Windows Media files to the system's media
// detector, and Plyx mode.
#include "components/comserver/vlmediadet.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "pixel/pixelfilter.h"
#include "pixel/stretch.h"
#include "components/comserver/comserver.h"
#include "components/comserver/framereader.h"
#include "platform/base/codepage.h"
#include "platform/com/atl.h"
#include "platform/kernel/module.h"
#include "platform/kernel/path.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/system.h"
#include "platform/media/capture.h"
#include "platform/media/grabbound.h"
#include "platform/registry/registry.h"

// Answers questions about a media file (streams, length, frame rate, types) and delivers single
// frames as a bitmap header followed by pixels. Setting the file name first builds a throw-away
// probe graph, which fills the stream summary and picks one of three ways to work: the system
// detector, a direct Plyx reader, or a paused filter graph kept for grabs. The getters answer from
// the summary or pass the call to the system detector. A grab in the kept graph seeks, pauses, and
// takes the sample that the grabber callback holds, scaling it when another size is wanted. The
// file name must therefore be set before anything is asked.
uint32_t Stride24(int32_t width) {
    return ((static_cast<uint32_t>(width) * 24 + 31) / 32) * 4;
}

// Format 2 counts two bytes a pixel after adding w % 4 columns, so 320 x 240 gives 153600.
// Otherwise rows are 24-bit and padded to four bytes: a width of 101 needs 303 bytes and takes
// 304. The height counts by its absolute value, so top-down pictures have the same size.
uint32_t ImageBytes(int format, int32_t width, int32_t height) {
    const uint32_t w = static_cast<uint32_t>(width);
    const uint32_t h = static_cast<uint32_t>(std::abs(height));
    if (format == 2) return ((w + (w % 4)) * h * 4) / 2;
    return Stride24(width) * h;
}

// Takes only the first video type and the first audio type it is shown, and answers false for any
// further one. The summary gets its own copy of the type, so the caller still frees the one it
// passed. A video type with an unknown format block counts as video but leaves width and height as
// they were.
bool TakeRendererType(MediaDetSummary& summary, const AM_MEDIA_TYPE& type) {
    if (type.majortype == MEDIATYPE_Video && !summary.hasVideo) {
        summary.hasVideo = TRUE;
        CopyMediaType(&summary.videoType, &type);
        const BITMAPINFOHEADER* header = nullptr;
        REFERENCE_TIME frameTime = 0;
        // The block's length is checked before the structure is copied out of it, as the format
        // tag alone does not prove that the bytes are there.
        if (type.formattype == FORMAT_VideoInfo && type.pbFormat && type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
            VIDEOINFOHEADER vih;
            std::memcpy(&vih, type.pbFormat, sizeof(vih));
            summary.width = vih.bmiHeader.biWidth;
            summary.height = vih.bmiHeader.biHeight;
            frameTime = vih.AvgTimePerFrame;
            header = &vih.bmiHeader;
        } else if (type.formattype == FORMAT_VideoInfo2 && type.pbFormat &&
                   type.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
            VIDEOINFOHEADER2 vih2;
            std::memcpy(&vih2, type.pbFormat, sizeof(vih2));
            summary.width = vih2.bmiHeader.biWidth;
            summary.height = vih2.bmiHeader.biHeight;
            frameTime = vih2.AvgTimePerFrame;
            header = &vih2.bmiHeader;
        }
        // Frame times are in units of 100 ns, so 400000 gives 25 frames a second. A missing or
        // zero time gives a rate of 0 instead of a division by zero.
        summary.frameRate = header && frameTime > 0 ? 10000000.0 / static_cast<double>(frameTime) : 0.0;
        return true;
    }
    if (type.majortype == MEDIATYPE_Audio && !summary.hasAudio) {
        summary.hasAudio = TRUE;
        CopyMediaType(&summary.audioType, &type);
        return true;
    }
    return false;
}

// Writes an uncompressed bitmap file and returns 0 on success, 1 on any failure. Callers ignore
// the result, so a debug image that cannot be written never fails a grab.
int WriteDebugBitmap(const char* path, const void* image, int32_t width, int32_t height, int bits) {
    if (!path || !image) return 1;
    const std::string native = plat::ToNativePath(std::string_view(path));
    if (native.empty()) return 1;
    // The folder must be a real folder of this user that nobody else may write into, and the
    // file is never opened through a link: the default folder lies in a shared place.
    const size_t slash = native.find_last_of('/');
    // A bare file name is checked against the current folder. For a file directly under the root
    // the slash is at 0, and the root itself is kept instead of an empty string.
    const std::string folder = slash == std::string::npos ? std::string(".") : native.substr(0, slash ? slash : 1);
    // lstat does not follow a link in the last component, so a link that points to a folder fails
    // the directory test.
    struct stat st{};
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH)))
        return 1;
    const int fd = open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return 1;
    // The open may have met an existing file. Asking the descriptor rather than the path makes the
    // answer hold for the very file that is about to be written.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        return 1;
    }
    const uint32_t imageSize = ((static_cast<uint32_t>(width) * bits + 31) / 32) * 4 *
                               static_cast<uint32_t>(std::abs(height));
    uint8_t head[54] = {};
    // The header is put together byte by byte in little-endian order, which avoids structure
    // padding. It is 14 bytes of file header and 40 of info header, hence the pixel offset 54;
    // fields not set stay zero from the initializer.
    auto put16 = [&](int at, uint32_t v) {
        head[at] = static_cast<uint8_t>(v);
        head[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    auto put32 = [&](int at, uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    head[0] = 'B';
    head[1] = 'M';
    put32(2, imageSize + 54);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    put16(26, 1);
    put16(28, static_cast<uint32_t>(bits));
    put32(30, BI_RGB);
    put32(34, imageSize);
    bool ok = write(fd, head, sizeof(head)) == static_cast<ssize_t>(sizeof(head));
    const uint8_t* bytes = static_cast<const uint8_t*>(image);
    // A write may take only part of the data, so the loop goes on from where the last one ended.
    // Zero or a negative result ends it as a failure.
    for (size_t done = 0; ok && done < imageSize;) {
        const ssize_t n = write(fd, bytes + done, imageSize - done);
        if (n <= 0) ok = false;
        else done += static_cast<size_t>(n);
    }
    close(fd);
    return ok ? 0 : 1;
}

namespace {

// Bounds on waits that the graph's own design leaves open: another process's grab holding the
// lock, and a grab's pause that never completes (neither its frame nor the stream's end comes).
constexpr DWORD kLockWaitMs = 60000;
constexpr long kCueWaitMs = 60000;

// The debug images' counters: process-wide, only growing.
std::atomic<uint32_t> g_ownImageCounter{0};
std::atomic<uint32_t> g_delegatedImageCounter{0};

// The height keeps its sign in the header, while the image size uses its absolute value. For 100 x
// 50 at 24 bits a row is 300 bytes and the image 15000.
BITMAPINFOHEADER FreshHeader(int32_t width, int32_t height, int bits) {
    BITMAPINFOHEADER h{};
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(bits);
    h.biCompression = BI_RGB;
    h.biSizeImage = ((static_cast<uint32_t>(width) * bits + 31) / 32) * 4 * static_cast<uint32_t>(std::abs(height));
    return h;
}

// The source columns (or rows) a bilinear stretch of `from` pixels onto `to` reads: the pair
// around each step's position, and the first and last (the positions the stretchers walk).
std::vector<int> SampledPositions(int from, int to) {
    // `from` must be at least 1, since front and back are taken below; ScaleImage checks this
    // before it calls.
    std::vector<char> used(static_cast<size_t>(from), 0);
    // Positions are 16.16 fixed point. Going from 9 to 3 the step is 8 / 2 = 4, so the positions
    // are 0, 4 and 8 and the marked set is 0, 1, 4, 5, 8. With a single target pixel the step is
    // 0, which also avoids dividing by zero.
    const uint64_t step = to > 1 ? (uint64_t(from - 1) << 16) / uint64_t(to - 1) : 0;
    uint64_t at = 0;
    for (int i = 0; i < to; ++i, at += step) {
        const int s = std::min(static_cast<int>(at >> 16), from - 1);
        used[static_cast<size_t>(s)] = 1;
        used[static_cast<size_t>(std::min(s + 1, from - 1))] = 1;
    }
    used.front() = used.back() = 1;
    std::vector<int> positions;
    for (int i = 0; i < from; ++i)
        if (used[static_cast<size_t>(i)]) positions.push_back(i);
    return positions;
}

// The 32-bit copy of the source a stretch reads, kept by a detector from grab to grab: the same
// few pages of it are written each time instead of a fresh mapping's.
struct ScaleWork {
    // Between grabs the buffer keeps old pixels. That does no harm as long as each stretch
    // rewrites all the positions it is going to read.
    std::unique_ptr<uint8_t[]> wide;
    size_t bytes = 0;
};

// Stretches a whole 24-bit bottom-up picture onto the destination's size (format 0 only), as
// the pixel converter's placement does: the source made 32-bit, stretched, made 24-bit again.
// A thumbnail of a large frame reads a few hundred of its rows and columns, so only those
// pixels are made 32-bit; the rest of that picture is never written nor read (its pages are
// never touched).
bool ScaleImage(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight, uint8_t* destination,
                int32_t width, int32_t height, int format, ScaleWork& work) {
    // Returns false without writing to the destination for a missing pointer, another format, an
    // empty size or a failed allocation. Heights may be negative; only their absolute value is
    // used.
    if (!source || !destination || format != 0) return false;
    const int32_t h = std::abs(height), sh = std::abs(sourceHeight);
    if (sourceWidth <= 0 || sh <= 0 || width <= 0 || h <= 0) return false;
    if (!pixel::FrameBytes(uint32_t(sourceWidth), uint32_t(sh)) || !pixel::FrameBytes(uint32_t(width), uint32_t(h)))
        return false;
    SelectBlitRoutines();
    if (width == sourceWidth && h == sh) {
        const size_t stride = size_t(pixel::Stride24(width));
        // Only the pixels of each row are copied, not its padding: at width 101 that is 303 of 304
        // bytes.
        for (int32_t y = 0; y < h; ++y) std::memcpy(destination + y * stride, source + y * stride, size_t(width) * 3);
        return true;
    }
    const size_t wideBytes = size_t(sourceWidth) * sh * 4;
    // The buffer is replaced only when the source size in bytes changes. After a failed allocation
    // the recorded size is 0, which matches no real picture, so the next call tries again.
    if (work.bytes != wideBytes) {
        work.wide.reset(new (std::nothrow) uint8_t[wideBytes]);
        work.bytes = work.wide ? wideBytes : 0;
    }
    uint8_t* wide = work.wide.get();
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[size_t(width) * h * 4]);
    if (!wide || !out) return false;
    // Each target row marks at most two source rows, plus the two ends. A thumbnail 120 rows high
    // therefore converts at most 242 rows, however tall the source is. These sets must cover what
    // the stretcher reads, or it would pick up stale or uninitialised pixels.
    const std::vector<int> columns = SampledPositions(sourceWidth, width), rows = SampledPositions(sh, h);
    const size_t sourceStride = size_t(pixel::Stride24(sourceWidth));
    for (int y : rows) {
        const uint8_t* s = source + size_t(y) * sourceStride;
        // Converted pixels keep the place they have in the full picture, because the stretcher
        // below is given the whole source rectangle and stride.
        uint8_t* d = wide + size_t(y) * sourceWidth * 4;
        for (int x : columns) {
            d[4 * x] = s[3 * x], d[4 * x + 1] = s[3 * x + 1], d[4 * x + 2] = s[3 * x + 2], d[4 * x + 3] = 0;
        }
    }
    pixel::CurrentStretcher()(wide, RECT{0, 0, sourceWidth, sh}, sourceWidth * 4, out.get(), RECT{0, 0, width, h},
                              width * 4);
    pixel::Rgb32ToRgb24(out.get(), width * 4, destination, pixel::Stride24(width), width, h, false);
    return true;
}

// The attribute lets the compiler check the arguments against the format string. Output longer
// than 511 characters is cut by vsnprintf.
void DebugOut(const char* format, ...) __attribute__((format(printf, 1, 2)));
void DebugOut(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    OutputDebugStringA(line);
}

// A DWORD of HKEY_LOCAL_MACHINE\Software\Q.N.T\Debug; false when the key or value is missing.
bool ReadDebugValue(const wchar_t* name, DWORD* value) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Q.N.T\\Debug", 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD type = 0, data = 0, bytes = sizeof(data);
    const LONG rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &bytes);
    RegCloseKey(key);
    // On failure `value` is left untouched, so the caller's default stands.
    if (rc != ERROR_SUCCESS || bytes != sizeof(data)) return false;
    *value = data;
    return true;
}

// The creation result is not returned: a class that is not available shows as a null pointer,
// which callers test.
CComPtr<IBaseFilter> CreateFilter(REFCLSID clsid) {
    CComPtr<IBaseFilter> filter;
    CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    return filter;
}

// A null filter or a failed query gives GUID_NULL, which matches none of the classes compared
// against.
CLSID FilterClass(IBaseFilter* filter) {
    CLSID clsid = GUID_NULL;
    if (filter) filter->GetClassID(&clsid);
    return clsid;
}

// Output pins of a filter, counted up to two.
int CountOutputPins(IBaseFilter* filter) {
    CComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(&pins)) || !pins) return 0;
    int count = 0;
    IPin* pin = nullptr;
    // Counting stops at two because callers distinguish only none, one and several. Each pin from
    // Next carries a reference that must be released here.
    while (count < 2 && pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION dir;
        if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_OUTPUT) ++count;
        pin->Release();
    }
    return count;
}

// Calls `visit` for each filter of the graph until it answers true.
template <class Visit>
void ForEachFilter(IGraphBuilder* graph, Visit visit) {
    // The filter is released right after the visit, so a visitor that wants to keep it must take
    // its own reference.
    CComPtr<IEnumFilters> filters;
    if (FAILED(graph->EnumFilters(&filters)) || !filters) return;
    IBaseFilter* filter = nullptr;
    while (filters->Next(1, &filter, nullptr) == S_OK) {
        const bool stop = visit(filter);
        filter->Release();
        if (stop) break;
    }
}

// The grabber's callback: keeps the frame of the last grab that got one. A sample is taken
// only while a grab is open, and only the first: one that comes between grabs (a straggler of
// an earlier seek) never replaces the held frame. The frame is the decoder's own sample, held
// by a reference rather than copied (a large picture is megabytes to copy, and as many to
// map afresh); the decoder works on with its other buffers. Its lifetime belongs to the
// detector, so it counts no references of its own.
class CGrabberCallback : public ISampleGrabberCB {
public:
    ~CGrabberCallback() { Drop(); }
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ISampleGrabberCB) {
            *ppv = static_cast<ISampleGrabberCB*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOTIMPL;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 2; }
    // Takes the sample only while open_ is set and clears the flag itself, so a second sample of
    // the same grab is passed over with S_OK. The reference added here keeps the buffer out of the
    // decoder's pool until the next frame replaces it or Drop is called.
    HRESULT SampleCB(double, IMediaSample* sample) override {
        if (!sample) return E_POINTER;
        BYTE* data = nullptr;
        const long length = sample->GetActualDataLength();
        if (FAILED(sample->GetPointer(&data)) || !data || length < 0) return E_POINTER;
        IMediaSample* previous = nullptr;
        {
            std::lock_guard<std::mutex> lock(lock_);
            if (!open_) return S_OK;
            sample->AddRef();
            previous = sample_;
            sample_ = sample;
            held_ = data;
            heldSize_ = static_cast<uint32_t>(length);
            open_ = false;
            got_ = true;
        }
        // The old sample is released after the lock is left, because its last release hands the
        // buffer back to its allocator and can run foreign code.
        if (previous) previous->Release();
        return S_OK;
    }
    HRESULT BufferCB(double, BYTE*, long) override { return E_NOTIMPL; }
    // Lets the held frame go (before the graph whose buffer it is goes).
    void Drop() {
        IMediaSample* held = nullptr;
        {
            std::lock_guard<std::mutex> lock(lock_);
            held = sample_;
            sample_ = nullptr;
            held_ = nullptr;
            heldSize_ = 0;
        }
        if (held) held->Release();
    }
    // Opens a grab: the next sample delivered is its frame.
    void OpenGrab() {
        // The held sample stays in place, so a grab that gets no frame can still use the earlier
        // picture.
        std::lock_guard<std::mutex> lock(lock_);
        open_ = true;
        got_ = false;
    }
    // Closes the grab; true when its frame came.
    bool CloseGrab() {
        // When a frame came, SampleCB has already cleared open_. Clearing it here matters when
        // none came: a sample arriving later is then refused.
        std::lock_guard<std::mutex> lock(lock_);
        open_ = false;
        return got_;
    }
    // Hands the held frame to `use` under the lock (false when it is below `need` bytes).
    template <class Use>
    bool UseHeld(uint32_t need, Use use) {
        // The lock keeps SampleCB and Drop from releasing the buffer while it is being read. `use`
        // must not call back into this object, since the mutex is not recursive.
        std::lock_guard<std::mutex> lock(lock_);
        if (!held_ || heldSize_ < need) return false;
        return use(held_, heldSize_);
    }

private:
    std::mutex lock_;
    IMediaSample* sample_ = nullptr;
    const uint8_t* held_ = nullptr;  // the held sample's bytes
    uint32_t heldSize_ = 0;
    bool open_ = false;
    bool got_ = false;
};

// Holds the cross-process grab lock for one call (no lock: nothing to hold).
class GrabLock {
public:
    explicit GrabLock(HANDLE lock) : lock_(lock) {
        // The handle is null until put_Filename has created the mutex, and it stays null in
        // delegation mode, so those calls go ahead without waiting.
        if (!lock_) {
            held_ = true;
            owned_ = false;
            return;
        }
        const DWORD r = WaitForSingleObject(lock_, kLockWaitMs);
        // An abandoned wait means that the previous owner ended without releasing the mutex.
        // Ownership still passes to this thread, so it must be released like a normal one. A
        // timeout leaves both flags false and the grab is refused.
        held_ = owned_ = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
    }
    ~GrabLock() {
        if (owned_) ReleaseMutex(lock_);
    }
    bool Held() const { return held_; }

private:
    HANDLE lock_;
    bool held_ = false;
    bool owned_ = false;
};

// The numbers are the dispatch identifiers that the switch in Invoke handles, so the two must
// change together. GetSampleGrabber has no entry and cannot be reached by name.
const plat::DispatchMember kMembers[] = {
    {L"FrameRate", 1},          {L"OutputStreams", 2},      {L"StreamLength", 3},   {L"GetBitmapBits", 4},
    {L"CurrentStream", 5},      {L"Filename", 6},           {L"StreamMediaType", 7}, {L"StreamType", 8},
    {L"SetCallback", 9},        {L"SetMainConceptFlag", 10}, {L"SetSubtype", 11},    {L"SetKeyFrameSeeking", 12},
};

// After put_Filename the detector is in one of three states: delegating to the system detector, in
// Plyx mode with a reader, or holding a frame graph. The delegation flag is tested first in the
// methods that depend on the file, because the frame graph is not built in that state.
class CVlMediaDet : public plat::ComObject<IVlMediaDet> {
public:
    CVlMediaDet() : plat::ComObject<IVlMediaDet>(ComserverModule()) {
        DWORD value = 0;
        // The debug values are read once, here, so a change in the registry reaches only detectors
        // created afterwards.
        if (ReadDebugValue(L"VlSceneDet", &value)) m_debugLevel = value;
        if (ReadDebugValue(L"VlSceneDetImgOut", &value)) m_imageOut = value != 0;
    }
    ~CVlMediaDet() override { ReleaseFileState(); }

    // ---- IDispatch (no type library here: the member table answers) ----
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info) *info = nullptr;
        return TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        return plat::DispatchTable(kMembers, sizeof(kMembers) / sizeof(kMembers[0])).GetIDsOfNames(names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                   UINT* argErr) override;

    // ---- IVlMediaDet ----
    HRESULT get_FrameRate(double* pVal) override {
        if (m_delegating) return m_delegate->get_FrameRate(pVal);
        if (!Ready()) return E_FAIL;
        if (!pVal) return E_POINTER;
        *pVal = m_summary.frameRate;
        return S_OK;
    }
    HRESULT get_OutputStreams(long* pVal) override {
        if (m_delegating) return m_delegate->get_OutputStreams(pVal);
        if (!Ready()) return E_FAIL;
        if (!pVal) return E_POINTER;
        *pVal = m_summary.streamCount;
        return S_OK;
    }
    // The summary keeps the length in whole milliseconds: 12500 is reported as 12.5 seconds.
    HRESULT get_StreamLength(double* pVal) override {
        if (m_delegating) return m_delegate->get_StreamLength(pVal);
        if (!Ready()) return E_FAIL;
        if (!pVal) return E_POINTER;
        *pVal = m_summary.length * 0.001;
        return S_OK;
    }
    HRESULT GetBitmapBits(double StreamTime, long* pBufferSize, unsigned char* pBuffer, long Width,
                          long Height) override;
    HRESULT put_CurrentStream(long newVal) override {
        if (m_delegating) return m_delegate->put_CurrentStream(newVal);
        if (!Ready() || newVal < 0 || newVal >= m_summary.streamCount) return E_FAIL;
        m_currentStream = newVal;
        return S_OK;
    }
    HRESULT put_Filename(BSTR newVal) override;
    HRESULT get_StreamMediaType(unsigned char* pVal) override {
        if (m_delegating) return m_delegate->get_StreamMediaType(reinterpret_cast<AM_MEDIA_TYPE*>(pVal));
        if (!Ready()) return E_FAIL;
        if (!pVal) return E_POINTER;
        const AM_MEDIA_TYPE* type = SelectedType();
        if (!type) return E_INVALIDARG;
        // A deep copy: the format block in task memory and one more reference on pUnk.
        return CopyMediaType(reinterpret_cast<AM_MEDIA_TYPE*>(pVal), type);
    }
    HRESULT get_StreamType(unsigned char* pVal) override {
        if (m_delegating) return m_delegate->get_StreamType(reinterpret_cast<GUID*>(pVal));
        if (!Ready()) return E_FAIL;
        if (!pVal) return E_POINTER;
        const AM_MEDIA_TYPE* type = SelectedType();
        if (!type) return E_INVALIDARG;
        // SelectedType returns a pointer into the summary, so comparing addresses is enough to
        // tell which stream was chosen.
        const GUID major = type == &m_summary.videoType ? MEDIATYPE_Video : MEDIATYPE_Audio;
        std::memcpy(pVal, &major, sizeof(major));
        return S_OK;
    }
    // The callback is called while graphs are being built, so it has to be set before put_Filename
    // and stay valid during that call. No reference is taken; null switches it off.
    HRESULT SetCallback(unsigned char* pVal) override {
        m_callback = reinterpret_cast<IVlMediaDetGraphCallback*>(pVal);
        return S_OK;
    }
    HRESULT SetMainConceptFlag(long bFlag) override {
        m_mainConcept = bFlag;
        return S_OK;
    }
    // Used when the graphs are built and again by GetBitmapBits to work out sizes, so it has to be
    // set before put_Filename for the two to agree.
    HRESULT SetSubtype(unsigned char* pVal) override {
        if (!pVal) return E_FAIL;
        std::memcpy(&m_subtype, pVal, sizeof(GUID));
        return S_OK;
    }
    // Read at each seek, so it can be switched between grabs without setting the file again.
    HRESULT SetKeyFrameSeeking(long bEnable) override {
        m_keyFrameSeeking = bEnable;
        return S_OK;
    }
    HRESULT GetSampleGrabber(ISampleGrabber** ppVal) override {
        if (!ppVal) return E_POINTER;
        if (m_delegating) {
            // The system detector offers its sample grabber only in bitmap grab mode, so that mode
            // is entered first, at time 0.
            HRESULT hr = m_delegate->EnterBitmapGrabMode(0.0);
            if (FAILED(hr)) return hr;
            return m_delegate->GetSampleGrabber(ppVal);
        }
        if (!m_grabber || m_plyxMode) {
            *ppVal = nullptr;
            return E_FAIL;
        }
        return m_grabber.CopyTo(ppVal);
    }

private:
    bool Ready() const { return m_graph != nullptr || m_plyxMode; }
    // Video comes first and audio second; when there is no video, audio moves to index 0. Index 1
    // therefore exists only when both are present. The pointer refers to the summary and loses its
    // meaning when the file is changed.
    const AM_MEDIA_TYPE* SelectedType() const {
        if (m_currentStream == 0 && m_summary.hasVideo) return &m_summary.videoType;
        if (m_currentStream == 0 && m_summary.hasAudio) return &m_summary.audioType;
        if (m_currentStream == 1 && m_summary.hasVideo && m_summary.hasAudio) return &m_summary.audioType;
        return nullptr;
    }
    void AddMainConceptFilters(IGraphBuilder* graph) {
        const struct {
            const CLSID* clsid;
            const wchar_t* name;
        } filters[] = {
            {&CLSID_MainConceptMpegSplitter, L"MainConcept Mpeg Splitter"},
            {&CLSID_MainConceptMpegVideoDecoder, L"MainConcept Mpeg Video Decoder"},
            {&CLSID_MainConceptMpegAudioDecoder, L"MainConcept Mpeg Audio Decoder"},
        };
        for (const auto& f : filters) {
            // A decoder that is not installed is simply passed over, and the graph builder then
            // has to find another.
            CComPtr<IBaseFilter> filter = CreateFilter(*f.clsid);
            if (filter) graph->AddFilter(filter, f.name);
        }
    }
    // Runs for the probe graph and again for the frame graph, both times before the source is
    // added, so OnGraph can be called twice for one file.
    void PrepareGraph(IGraphBuilder* graph) {
        if (m_mainConcept) AddMainConceptFilters(graph);
        if (m_callback) m_callback->OnGraph(graph);
    }
    // The types are freed before the memory is cleared, as clearing first would lose the pointers
    // to their format blocks.
    void ClearSummary() {
        FreeMediaType(m_summary.videoType);
        FreeMediaType(m_summary.audioType);
        std::memset(&m_summary, 0, sizeof(m_summary));
    }
    void ReleaseFrameGraph() {
        // Stopped first: a paused renderer holds the grabber's delivery until the graph stops.
        if (m_control) m_control->Stop();
        // The grabber is detached before the callback object goes, because that object counts no
        // references and the grabber could not keep it alive. The held sample is dropped while the
        // graph still exists.
        if (m_grabber) m_grabber->SetCallback(nullptr, 0);
        if (m_grabberCallback) m_grabberCallback->Drop();
        m_heldIsLanding = false;
        m_seeking.Release();
        m_control.Release();
        m_event.Release();
        m_grabber.Release();
        m_grabBound.Release();
        m_graph.Release();
        m_grabberCallback.reset();
    }
    // Drops everything that belongs to the current file. What was set through SetCallback,
    // SetSubtype, SetMainConceptFlag and SetKeyFrameSeeking stays in force for the next one.
    void ReleaseFileState() {
        ReleaseFrameGraph();
        m_delegate.Release();
        ClearSummary();
        m_fileName.clear();
        if (m_plyxReader) {
            m_plyxReader->Close();
            m_plyxReader.reset();
        }
        m_plyxBuffer.clear();
        if (m_lock) CloseHandle(m_lock);
        m_lock = nullptr;
        m_plyxMode = false;
        m_delegating = false;
    }
    HRESULT Probe(const wchar_t* name);
    void CollectSummary(IGraphBuilder* graph);
    void DetectPlyx(IGraphBuilder* graph);
    HRESULT BuildFrameGraph(const wchar_t* name);
    HRESULT DelegatedGrab(double time, long* size, unsigned char* buffer, long width, long height, int format);
    HRESULT GrabFromGraph(double time, BITMAPINFOHEADER* header, uint32_t sourceBytes, uint8_t* out, long width,
                          long height, int format, uint32_t requested);

    // 1. The stream summary.
    MediaDetSummary m_summary{};
    // 2. Current stream index.
    long m_currentStream = 0;
    // 3. Frame-graph interfaces.
    CComPtr<IMediaSeeking> m_seeking;
    CComPtr<IMediaControl> m_control;
    CComPtr<IMediaEvent> m_event;
    CComPtr<IGraphBuilder> m_graph;
    CComPtr<ISampleGrabber> m_grabber;
    // The file source's bound on a grab's decoding, when the source has one.
    CComPtr<IGrabBound> m_grabBound;
    // 4. The system media detector in delegation mode.
    CComPtr<IMediaDet> m_delegate;
    // 5. The grabber callback.
    std::unique_ptr<CGrabberCallback> m_grabberCallback;
    // 6. The caller's callback (not owned).
    IVlMediaDetGraphCallback* m_callback = nullptr;
    // 7. MainConcept flag.
    BOOL m_mainConcept = TRUE;
    // 8. Requested output subtype.
    GUID m_subtype = MEDIASUBTYPE_RGB24;
    // 9. File name in the ANSI code page.
    std::string m_fileName;
    // 10. Plyx mode, reader and frame buffer.
    bool m_plyxMode = false;
    std::unique_ptr<PlyxFrameReader> m_plyxReader;
    std::vector<uint8_t> m_plyxBuffer;
    ScaleWork m_scaleWork;
    // The held frame is where the bound stopped the last grab, which was fresh.
    bool m_heldIsLanding = false;
    // 11. The cross-process grab lock.
    HANDLE m_lock = nullptr;
    // 12. Key-frame seeking.
    BOOL m_keyFrameSeeking = FALSE;
    // 13, 14. Debug values.
    DWORD m_debugLevel = 0;
    bool m_imageOut = false;
    // 15. Delegation flag.
    bool m_delegating = false;
};

HRESULT CVlMediaDet::put_Filename(BSTR newVal) {
    // A null name is refused before anything is released, so the present file stays usable. Any
    // other name drops it first, even if opening the new one then fails.
    if (!newVal) return E_FAIL;
    ReleaseFileState();
    {
        // The returned length includes the terminator: "a.avi" gives 6, and the string is cut back
        // to 5 below. This narrow name serves the Plyx reader and the debug output; the graphs get
        // the wide one.
        const int n = WideCharToMultiByte(CP_ACP, 0, newVal, -1, nullptr, 0, nullptr, nullptr);
        if (n > 0) {
            std::string text(static_cast<size_t>(n), '\0');
            WideCharToMultiByte(CP_ACP, 0, newVal, -1, text.data(), n, nullptr, nullptr);
            text.resize(static_cast<size_t>(n - 1));
            m_fileName = text;
        }
    }
    if (m_debugLevel) DebugOut("put_Filename: %s\n", m_fileName.c_str());
    // Fills the summary and sets the mode flags that the rest of this method branches on, so it
    // has to come before both the delegation test and BuildFrameGraph.
    HRESULT hr = Probe(newVal);
    if (FAILED(hr)) return E_FAIL;
    // Delegation wins over Plyx mode. It returns before the mutex is created, so delegated grabs
    // do not take the cross-process lock.
    if (m_delegating) {
        if (m_debugLevel) DebugOut("Use MediaDet\n");
        hr = CoCreateInstance(CLSID_MediaDet, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaDet,
                              reinterpret_cast<void**>(&m_delegate));
        if (FAILED(hr)) {
            // Left in delegation mode without a delegate, every later call would go through
            // a null detector.
            m_delegating = false;
            return hr;
        }
        return m_delegate->put_Filename(newVal);
    }
    if (!m_plyxMode) {
        hr = BuildFrameGraph(newVal);
        if (FAILED(hr)) {
            ReleaseFrameGraph();
            return hr;
        }
    }
    if (m_lock) CloseHandle(m_lock);
    // A named mutex: taking it is one step, and it serves every detector of every process.
    m_lock = CreateMutexA(nullptr, FALSE, "VlMediaDet");
    return m_lock ? S_OK : E_FAIL;
}

// Builds a temporary graph that ends in two grabbers and two null renderers, one pair for video
// and one for audio. The types their inputs connect with become the summary. The graph is never
// run.
HRESULT CVlMediaDet::Probe(const wchar_t* name) {
    CComPtr<IGraphBuilder> graph;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&graph))))
        return E_FAIL;
    PrepareGraph(graph);
    CComPtr<IBaseFilter> videoGrabber = CreateFilter(CLSID_SampleGrabber);
    CComPtr<IBaseFilter> audioGrabber = CreateFilter(CLSID_SampleGrabber);
    CComPtr<IBaseFilter> videoNull = CreateFilter(CLSID_NullRenderer);
    CComPtr<IBaseFilter> audioNull = CreateFilter(CLSID_NullRenderer);
    if (videoGrabber) graph->AddFilter(videoGrabber, L"Sample Grabber");
    if (audioGrabber) graph->AddFilter(audioGrabber, L"Sample Grabber");
    if (videoNull) graph->AddFilter(videoNull, L"Video Null");
    if (audioNull) graph->AddFilter(audioNull, L"Audio Null");

    // If the filter could not be created, the query on its null pointer gives null too, so this
    // test covers both failures.
    CComQIPtr<ISampleGrabber> videoSG(static_cast<IUnknown*>(videoGrabber.p));
    if (!videoSG) return E_FAIL;
    AM_MEDIA_TYPE wanted{};
    // The type set on the grabber restricts what it will connect to, so the builder has to insert
    // whatever decoders lead to that subtype.
    wanted.majortype = MEDIATYPE_Video;
    wanted.subtype = m_subtype;
    wanted.formattype = FORMAT_VideoInfo;
    videoSG->SetMediaType(&wanted);
    CComQIPtr<ISampleGrabber> audioSG(static_cast<IUnknown*>(audioGrabber.p));
    if (!audioSG) return E_FAIL;
    wanted = AM_MEDIA_TYPE{};
    wanted.majortype = MEDIATYPE_Audio;
    wanted.subtype = MEDIASUBTYPE_PCM;
    wanted.formattype = FORMAT_WaveFormatEx;
    audioSG->SetMediaType(&wanted);

    CComPtr<IBaseFilter> source;
    HRESULT hr = graph->AddSourceFilter(name, nullptr, &source);
    if (FAILED(hr)) return hr;
    CComPtr<ICaptureGraphBuilder2> builder;
    if (FAILED(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                                reinterpret_cast<void**>(&builder))))
        return E_FAIL;
    hr = builder->SetFiltergraph(graph);
    if (FAILED(hr)) return hr;

    const int outputs = CountOutputPins(source);
    if (FilterClass(source) == CLSID_WMAsfReader || outputs >= 2) {
        // The results are not checked, since a file may well lack one of the two streams. What
        // really connected is read from the pins afterwards.
        builder->RenderStream(nullptr, &MEDIATYPE_Video, source, videoGrabber, videoNull);
        builder->RenderStream(nullptr, &MEDIATYPE_Audio, source, audioGrabber, audioNull);
    } else if (outputs == 1) {
        // With a single output the streams are told apart only further down the graph, so no type
        // is named here and the grabbers' own media types sort video from audio.
        builder->RenderStream(nullptr, nullptr, source, videoGrabber, videoNull);
        builder->RenderStream(nullptr, nullptr, source, audioGrabber, audioNull);
    } else {
        return E_FAIL;
    }

    m_delegating = false;
    // This has to follow the rendering, because the splitter may be a filter that the builder
    // added while connecting.
    ForEachFilter(graph, [&](IBaseFilter* filter) {
        const CLSID clsid = FilterClass(filter);
        if (clsid == CLSID_AviSplitter || clsid == CLSID_WMAsfReader) m_delegating = true;
        return m_delegating;
    });

    CollectSummary(graph);
    if (m_summary.hasVideo || m_summary.hasAudio) {
        CComQIPtr<IMediaSeeking> seeking(static_cast<IUnknown*>(graph.p));
        if (seeking) {
            seeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME);
            LONGLONG earliest = 0, latest = 0;
            // Positions are in units of 100 ns, so dividing by 10000 gives milliseconds: 125000000
            // becomes 12500. When the query fails, the length stays 0.
            if (SUCCEEDED(seeking->GetAvailable(&earliest, &latest)))
                m_summary.length = static_cast<uint32_t>(latest / 10000);
        }
        m_summary.streamCount = (m_summary.hasVideo ? 1 : 0) + (m_summary.hasAudio ? 1 : 0);
    }
    // The Plyx path works with 24-bit pictures only, so for another subtype the file goes through
    // the frame graph.
    if (m_subtype == MEDIASUBTYPE_RGB24) DetectPlyx(graph);
    // The probe graph is torn down with its last references here.
    return S_OK;
}

// Recognises a renderer by its shape, exactly one pin and that an input, instead of by class. The
// walk ends as soon as both a video and an audio type have been found.
void CVlMediaDet::CollectSummary(IGraphBuilder* graph) {
    ForEachFilter(graph, [&](IBaseFilter* filter) {
        FILTER_INFO info{};
        if (FAILED(filter->QueryFilterInfo(&info))) return false;
        // QueryFilterInfo adds a reference to the graph, which would keep the probe graph alive if
        // it were not released here.
        if (info.pGraph) info.pGraph->Release();
        CComPtr<IEnumPins> pins;
        if (FAILED(filter->EnumPins(&pins)) || !pins) return false;
        CComPtr<IPin> first;
        int count = 0;
        IPin* pin = nullptr;
        while (pins->Next(1, &pin, nullptr) == S_OK) {
            // The smart pointer takes its own reference, so the first pin survives the release on
            // the next line.
            if (count++ == 0) first = pin;
            pin->Release();
        }
        PIN_DIRECTION dir;
        if (count != 1 || FAILED(first->QueryDirection(&dir)) || dir != PINDIR_INPUT) return false;
        AM_MEDIA_TYPE type{};
        // An unconnected pin has no type and is skipped, as happens with the audio renderer of a
        // silent file.
        if (SUCCEEDED(first->ConnectionMediaType(&type))) {
            TakeRendererType(m_summary, type);
            FreeMediaType(type);
        }
        return m_summary.hasVideo && m_summary.hasAudio;
    });
}

void CVlMediaDet::DetectPlyx(IGraphBuilder* graph) {
    bool found = false;
    // The assignment is also the return value, so the walk stops at the first match with `found`
    // set.
    ForEachFilter(graph, [&](IBaseFilter* filter) { return found = FilterClass(filter) == CLSID_PlyxSource; });
    if (!found) return;
    m_plyxMode = true;
    // The host program's folder, where the codec plug-ins lie.
    char path[256] = {};
    // For a path too long for the buffer the returned count can equal its size, so the length is
    // limited to 255 characters.
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof(path));
    std::string folder(path, std::min<size_t>(n, sizeof(path) - 1));
    const size_t slash = folder.find_last_of("\\/");
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash);
    folder += '\\';
    m_plyxReader = std::make_unique<PlyxFrameReader>();
    // A file the reader cannot open falls back to the ordinary route: with the mode cleared,
    // put_Filename goes on to build the frame graph.
    if (m_plyxReader->Open(m_fileName.c_str(), folder.c_str()) != 0) {
        m_plyxReader.reset();
        m_plyxMode = false;
        return;
    }
    // Holds one whole source frame at 24 bits. ReadFrame is given this size as its limit.
    m_plyxBuffer.assign(ImageBytes(0, m_summary.width, m_summary.height), 0);
}

// Connects like Probe, but keeps its interfaces in members and renders one stream only. On failure
// the members may be partly filled, and put_Filename then calls ReleaseFrameGraph.
HRESULT CVlMediaDet::BuildFrameGraph(const wchar_t* name) {
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&m_graph))))
        return E_FAIL;
    PrepareGraph(m_graph);
    CComPtr<IBaseFilter> videoGrabber = CreateFilter(CLSID_SampleGrabber);
    CComPtr<IBaseFilter> audioGrabber = CreateFilter(CLSID_SampleGrabber);
    if (videoGrabber) m_graph->AddFilter(videoGrabber, L"Sample Grabber");
    if (audioGrabber) m_graph->AddFilter(audioGrabber, L"Sample Grabber");
    if (!videoGrabber || FAILED(videoGrabber->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&m_grabber))))
        return E_FAIL;
    AM_MEDIA_TYPE wanted{};
    wanted.majortype = MEDIATYPE_Video;
    wanted.subtype = m_subtype;
    wanted.formattype = FORMAT_VideoInfo;
    // In one-shot mode the grabber ends the stream after a sample, which suits a graph that
    // delivers one picture per seek.
    if (FAILED(m_grabber->SetMediaType(&wanted)) || FAILED(m_grabber->SetBufferSamples(TRUE)) ||
        FAILED(m_grabber->SetOneShot(TRUE)))
        return E_FAIL;
    m_grabberCallback = std::make_unique<CGrabberCallback>();
    // The 0 selects SampleCB, which hands over the sample itself and not a copied buffer.
    m_grabber->SetCallback(m_grabberCallback.get(), 0);
    CComPtr<IBaseFilter> videoNull = CreateFilter(CLSID_NullRenderer);
    CComPtr<IBaseFilter> audioNull = CreateFilter(CLSID_NullRenderer);
    if (videoNull) m_graph->AddFilter(videoNull, L"Video Null");
    if (audioNull) m_graph->AddFilter(audioNull, L"Audio Null");

    CComPtr<IBaseFilter> source;
    HRESULT hr = m_graph->AddSourceFilter(name, nullptr, &source);
    if (FAILED(hr)) return hr;
    // A source without this interface leaves the pointer null, and each use of it is preceded by a
    // test.
    source->QueryInterface(IID_IGrabBound, reinterpret_cast<void**>(&m_grabBound));
    CComPtr<ICaptureGraphBuilder2> builder;
    if (FAILED(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                                reinterpret_cast<void**>(&builder))))
        return E_FAIL;
    hr = builder->SetFiltergraph(m_graph);
    if (FAILED(hr)) return hr;
    const int outputs = CountOutputPins(source);
    if (FilterClass(source) == CLSID_WMAsfReader || outputs >= 2) {
        hr = builder->RenderStream(nullptr, &MEDIATYPE_Video, source, videoGrabber, videoNull);
    } else if (outputs == 1) {
        // Relies on the summary that Probe has filled. An audio-only file also gets a graph,
        // because Ready needs one for the getters to answer.
        if (m_summary.hasVideo) hr = builder->RenderStream(nullptr, nullptr, source, videoGrabber, videoNull);
        else if (m_summary.hasAudio) hr = builder->RenderStream(nullptr, nullptr, source, audioGrabber, audioNull);
        else return E_FAIL;
    } else {
        return E_FAIL;
    }
    if (FAILED(hr)) return E_FAIL;
    if (FAILED(m_graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_control))) ||
        FAILED(m_graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&m_event))) ||
        FAILED(m_graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&m_seeking))))
        return E_FAIL;
    // No reference clock: the graph runs as fast as the data comes.
    CComQIPtr<IMediaFilter> mediaFilter(static_cast<IUnknown*>(m_graph.p));
    if (mediaFilter) mediaFilter->SetSyncSource(nullptr);
    return S_OK;
}

HRESULT CVlMediaDet::GetBitmapBits(double StreamTime, long* pBufferSize, unsigned char* pBuffer, long Width,
                                   long Height) {
    // Held until the method returns, so the lock covers the seek, the copy and the debug image,
    // and pure size queries as well.
    GrabLock lock(m_lock);
    if (!lock.Held()) return E_FAIL;
    int format = 0;
    if (m_subtype == MEDIASUBTYPE_RGB24) format = 0;
    else if (m_subtype == MEDIASUBTYPE_YUY2) format = 2;
    else return E_FAIL;
    // The size of a full source picture; GrabFromGraph refuses a held sample smaller than this.
    const uint32_t sourceBytes = ImageBytes(format, m_summary.width, m_summary.height);
    if (m_debugLevel) DebugOut("GetBitmapBits: %f 0x%08x\n", StreamTime, static_cast<unsigned>(reinterpret_cast<uintptr_t>(pBuffer)));
    if (m_delegating) {
        if (m_debugLevel >= 2) DebugOut("Before MediaDet::GetBitmapBits\n");
        HRESULT hr = DelegatedGrab(StreamTime, pBufferSize, pBuffer, Width, Height, format);
        if (m_debugLevel >= 2) DebugOut("After MediaDet::GetBitmapBits\n");
        return hr;
    }
    if (!pBufferSize && !pBuffer) return E_FAIL;
    if (Width < 1 || Height < 1) return E_FAIL;
    if (!m_plyxMode && (!m_graph || !m_seeking || !m_control || !m_event || !m_grabber)) return E_FAIL;
    const uint32_t requested = ImageBytes(format, Width, Height);
    // Header and pixels together: 320 x 240 at 24 bits needs 230400 + 40 = 230440 bytes. The sum
    // is made in 64 bits, and a total that does not fit a signed 32-bit size is refused.
    const uint64_t total = uint64_t(requested) + sizeof(BITMAPINFOHEADER);
    if (total > 0x7FFFFFFF) return E_FAIL;
    // Without a buffer the call is a size query. It reports the total and returns before anything
    // is read or sought.
    if (!pBuffer) {
        *pBufferSize = static_cast<long>(total);
        return S_OK;
    }
    // A caller that names its buffer's size gets nothing written into a smaller one.
    if (pBufferSize && static_cast<uint64_t>(*pBufferSize) < total) return E_FAIL;
    const bool plyxOpen = m_plyxMode && m_plyxReader;
    if (m_debugLevel) DebugOut("GetBitmapBits: %f Plyx[%d]\n", StreamTime, plyxOpen ? 1 : 0);
    uint8_t* image = pBuffer + sizeof(BITMAPINFOHEADER);
    BITMAPINFOHEADER header{};
    HRESULT result = S_OK;
    if (plyxOpen) {
        // An unreadable frame is a failure, never the previous frame's bytes.
        if (m_plyxReader->ReadFrame(StreamTime, m_plyxBuffer.data(), m_plyxBuffer.size()) != 0) return E_FAIL;
        header = FreshHeader(m_summary.width, m_summary.height, 24);
        if (Width == header.biWidth && Height == header.biHeight) {
            std::memcpy(image, m_plyxBuffer.data(), requested);
        } else {
            // The reader delivers frames in source size only, so another size is scaled from its
            // buffer straight into the caller's.
            if (!ScaleImage(m_plyxBuffer.data(), header.biWidth, header.biHeight, image, Width, Height, format, m_scaleWork))
                return E_FAIL;
            header.biWidth = Width;
            header.biHeight = Height;
            header.biSizeImage = requested;
        }
    } else if (m_plyxMode) {
        return E_FAIL;
    } else {
        // This may be VFW_S_ESTIMATED, a success code that must reach the caller, so it is kept
        // and returned at the end.
        result = GrabFromGraph(StreamTime, &header, sourceBytes, image, Width, Height, format, requested);
        if (FAILED(result)) return result;
    }
    // The header goes in last, so it appears in the caller's buffer only once the pixels are
    // complete.
    std::memcpy(pBuffer, &header, sizeof(header));
    if (m_imageOut) {
        char path[64];
        // The counter names the file: 7 gives 00000007.bmp. It moves on even when the write fails.
        std::snprintf(path, sizeof(path), "C:\\tmp\\Output\\%08u.bmp", g_ownImageCounter.load());
        WriteDebugBitmap(path, image, header.biWidth, header.biHeight, header.biBitCount);
        ++g_ownImageCounter;
    }
    return result;
}

HRESULT CVlMediaDet::GrabFromGraph(double time, BITMAPINFOHEADER* header, uint32_t sourceBytes, uint8_t* out,
                                   long width, long height, int format, uint32_t requested) {
    AM_MEDIA_TYPE type{};
    // The connected type, not the summary, describes the samples this graph delivers, so the
    // header is taken from it.
    if (FAILED(m_grabber->GetConnectedMediaType(&type))) return E_FAIL;
    const bool haveHeader = type.formattype == FORMAT_VideoInfo && type.pbFormat &&
                            type.cbFormat >= sizeof(VIDEOINFOHEADER);
    if (haveHeader) {
        VIDEOINFOHEADER vih;
        std::memcpy(&vih, type.pbFormat, sizeof(vih));
        *header = vih.bmiHeader;
    }
    FreeMediaType(type);
    if (!haveHeader) return E_FAIL;

    // Seconds become units of 100 ns: 2.5 gives 25000000.
    LONGLONG position = static_cast<LONGLONG>(time * 10000000.0);
    // The bound stopped the last grab before its time at the picture held, and this one would
    // decode from the same key frame and stop there again: that picture is given again.
    const bool again = m_heldIsLanding && m_grabBound && m_grabBound->WouldLandAsLast(position) == S_OK;
    bool fresh = false;
    if (!again) {
        // Cleared before the seek, so that a failure further down cannot leave the next call
        // believing that the held picture is a known landing.
        m_heldIsLanding = false;
        // Stopped, the graph's streaming has ended: nothing of an earlier seek is on its way
        // to the grabber any more, so the first sample after the grab opens is this seek's frame.
        m_control->Stop();
        // Opened after the stop and before the seek: earlier would let an old sample in, later
        // could miss the frame.
        m_grabberCallback->OpenGrab();
        const DWORD flags = AM_SEEKING_AbsolutePositioning | (m_keyFrameSeeking ? AM_SEEKING_SeekToKeyFrame : 0);
        // One picture: what the seek decodes to reach it is bounded.
        if (m_grabBound) m_grabBound->BoundNextSeek();
        if (FAILED(m_seeking->SetPositions(&position, flags, nullptr, AM_SEEKING_NoPositioning))) {
            m_grabberCallback->CloseGrab();
            return E_FAIL;
        }
        // The pause is complete once the renderer behind the grabber holds the frame (which
        // passed the grabber first) or the stream ended without one (past the end).
        m_control->Pause();
        // GetState waits until the pause is complete or the limit has passed. Right after Pause
        // the state may still be in transition.
        OAFilterState state = State_Stopped;
        const HRESULT cued = m_control->GetState(kCueWaitMs, &state);
        // Closed before the result is judged, so a frame that turns up after a timeout is not
        // taken for a later grab's.
        fresh = m_grabberCallback->CloseGrab();
        // Neither the frame nor the end came: the held frame is not known to be this time's.
        if (!fresh && (FAILED(cued) || cued == VFW_S_STATE_INTERMEDIATE)) return E_FAIL;
    }

    // Past the end no frame comes: the one held from the last grab that got one is used.
    const bool sameSize = width == header->biWidth && height == header->biHeight;
    // The sample must cover both the summary's size and the connected type's. With equal sizes
    // `requested` equals `own`, so the copy below stays inside the held bytes.
    const uint32_t own = ImageBytes(format, header->biWidth, header->biHeight);
    const bool done = m_grabberCallback->UseHeld(std::max(sourceBytes, own), [&](const uint8_t* held, uint32_t) {
        if (sameSize) {
            std::memcpy(out, held, requested);
            return true;
        }
        // Packed 4:2:2 is never scaled: the picture could not be written.
        return ScaleImage(held, header->biWidth, header->biHeight, out, width, height, format, m_scaleWork);
    });
    if (!done) return E_FAIL;
    if (!sameSize) {
        header->biWidth = width;
        header->biHeight = height;
        header->biSizeImage = requested;
    }
    // The bound ended the seek before the time asked for: the picture is the nearest one.
    REFERENCE_TIME landed = 0;
    // The repeated picture gets the same answer as when it was first delivered, an estimate and
    // not an exact hit.
    if (again) return VFW_S_ESTIMATED;
    // Asked only when a frame came in this grab; otherwise the landing would not describe the
    // picture held. Setting the flag lets the next grab skip its seek if it would end at the same
    // place.
    if (fresh && m_grabBound && m_grabBound->GetGrabLanding(&landed) == S_OK) {
        m_heldIsLanding = true;
        return VFW_S_ESTIMATED;
    }
    return S_OK;
}

// Size queries and grabs in the source size go straight to the system detector. For another size
// the full picture is fetched into a block of its own and scaled into the caller's buffer.
HRESULT CVlMediaDet::DelegatedGrab(double time, long* size, unsigned char* buffer, long width, long height,
                                   int format) {
    if (!m_delegate) return E_FAIL;
    if (!buffer) return m_delegate->GetBitmapBits(time, size, nullptr, width, height);
    if (width == m_summary.width && height == m_summary.height)
        return m_delegate->GetBitmapBits(time, size, reinterpret_cast<char*>(buffer), width, height);
    if (format != 0) return E_FAIL;
    if (width < 1 || height < 1 || m_summary.width < 1 || m_summary.height == 0) return E_FAIL;
    const uint32_t requested = ImageBytes(0, width, height);
    if (size && static_cast<uint64_t>(*size) < uint64_t(requested) + sizeof(BITMAPINFOHEADER)) return E_FAIL;
    // The 40 is the bitmap header that the system detector puts before the pixels. For 320 x 240
    // the block is 960 * 240 + 40 = 230440 bytes.
    const size_t blockSize = size_t(Stride24(m_summary.width)) * std::abs(m_summary.height) + 40;
    std::vector<uint8_t> block(blockSize);
    long blockLength = static_cast<long>(blockSize);
    HRESULT hr = m_delegate->GetBitmapBits(time, &blockLength, reinterpret_cast<char*>(block.data()),
                                           m_summary.width, m_summary.height);
    if (FAILED(hr)) return hr;
    if (!ScaleImage(block.data() + 40, m_summary.width, m_summary.height, buffer + 40, width, height, 0, m_scaleWork))
        return E_FAIL;
    // The fetched header describes the source size, so a new one is made for the scaled picture.
    const BITMAPINFOHEADER header = FreshHeader(width, height, 24);
    std::memcpy(buffer, &header, sizeof(header));
    if (m_imageOut) {
        char path[64];
        std::snprintf(path, sizeof(path), "C:\\tmp\\Output\\%08u.bmp", g_delegatedImageCounter.load());
        WriteDebugBitmap(path, buffer + 40, width, height, 24);
        ++g_delegatedImageCounter;
    }
    return hr;
}

// Arguments through IDispatch: numbers convert; pointers come as references (VT_BYREF) or
// as nothing (a null pointer).
bool NumberArg(VARIANT* arg, VARTYPE type, VARIANT* out) {
    // The target is initialised first because VariantChangeType clears it before storing, and
    // would otherwise act on random contents.
    VariantInit(out);
    return SUCCEEDED(VariantChangeType(out, arg, 0, type));
}
// A value that is not passed by reference gives null, so a plain number is never taken for an
// address.
void* PointerArg(VARIANT* arg) {
    if (arg->vt == VT_EMPTY || arg->vt == VT_NULL) return nullptr;
    if (arg->vt & VT_BYREF) return arg->byref;
    return nullptr;
}

// Maps the dispatch identifiers onto the interface methods. A call with the wrong flags is
// answered in the same way as a wrong argument count, by DISP_E_BADPARAMCOUNT.
HRESULT CVlMediaDet::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                            UINT* argErr) {
    VARIANT* args[5];
    UINT count = 0;
    HRESULT hr = plat::DispatchTable::CollectArguments(params, flags, args, 5, &count);
    if (FAILED(hr)) return hr;
    auto expect = [&](UINT n) { return count == n; };
    // Clears what the caller's variant held before storing. The type tag and the value's C++ type
    // must agree, since only a double goes into dblVal and anything else is stored as a 32-bit
    // integer.
    auto setResult = [&](VARTYPE type, auto value) {
        if (!result) return;
        VariantClear(result);
        result->vt = type;
        if constexpr (std::is_same_v<decltype(value), double>) result->dblVal = value;
        else result->lVal = static_cast<LONG>(value);
    };
    auto mismatch = [&](UINT position) {
        // The arguments in DISPPARAMS run from last to first, so the reported index is turned
        // round: position 0 of 5 is reported as 4.
        if (argErr) *argErr = count - 1 - position;
        return DISP_E_TYPEMISMATCH;
    };
    const bool get = flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD);
    const bool put = flags & (DISPATCH_PROPERTYPUT | DISPATCH_METHOD);
    const bool method = flags & DISPATCH_METHOD;
    VARIANT v;
    switch (id) {
        case 1:
        case 3: {
            if (!get || !expect(0)) return DISP_E_BADPARAMCOUNT;
            double value = 0;
            hr = id == 1 ? get_FrameRate(&value) : get_StreamLength(&value);
            if (SUCCEEDED(hr)) setResult(VT_R8, value);
            return hr;
        }
        case 2: {
            if (!get || !expect(0)) return DISP_E_BADPARAMCOUNT;
            long value = 0;
            hr = get_OutputStreams(&value);
            if (SUCCEEDED(hr)) setResult(VT_I4, value);
            return hr;
        }
        case 4: {
            if (!method || !expect(5)) return DISP_E_BADPARAMCOUNT;
            VARIANT t, w, h;
            if (!NumberArg(args[0], VT_R8, &t)) return mismatch(0);
            if (!NumberArg(args[3], VT_I4, &w)) return mismatch(3);
            if (!NumberArg(args[4], VT_I4, &h)) return mismatch(4);
            auto* size = static_cast<long*>(PointerArg(args[1]));
            // The size is read and written back as a 32-bit integer, so a reference to another
            // type is refused.
            if (size && (args[1]->vt & VT_TYPEMASK) != VT_I4) return mismatch(1);
            LONG sizeValue = size ? static_cast<LONG>(*reinterpret_cast<LONG*>(size)) : 0;
            // Goes through a local because the platform's long may be wider than the caller's
            // 32-bit LONG, and writing through the pointer directly could overrun it.
            long wide = sizeValue;
            hr = GetBitmapBits(t.dblVal, size ? &wide : nullptr, static_cast<unsigned char*>(PointerArg(args[2])),
                               w.lVal, h.lVal);
            // Written back on failure too; if the grab did not change it, the caller finds the
            // value it passed.
            if (size) *reinterpret_cast<LONG*>(size) = static_cast<LONG>(wide);
            return hr;
        }
        case 5:
            if (!put || !expect(1)) return DISP_E_BADPARAMCOUNT;
            if (!NumberArg(args[0], VT_I4, &v)) return mismatch(0);
            return put_CurrentStream(v.lVal);
        case 6: {
            if (!put || !expect(1)) return DISP_E_BADPARAMCOUNT;
            if (args[0]->vt != VT_BSTR) return mismatch(0);
            return put_Filename(args[0]->bstrVal);
        }
        case 7:
        case 8:
        case 9:
        case 11: {
            // Only the argument count is checked for these four. With no pointer given,
            // SetCallback removes the callback and SetSubtype answers E_FAIL.
            if (!expect(1)) return DISP_E_BADPARAMCOUNT;
            auto* p = static_cast<unsigned char*>(PointerArg(args[0]));
            if (id == 7) return get_StreamMediaType(p);
            if (id == 8) return get_StreamType(p);
            if (id == 9) return SetCallback(p);
            return SetSubtype(p);
        }
        case 10:
        case 12:
            if (!method || !expect(1)) return DISP_E_BADPARAMCOUNT;
            if (!NumberArg(args[0], VT_I4, &v)) return mismatch(0);
            return id == 10 ? SetMainConceptFlag(v.lVal) : SetKeyFrameSeeking(v.lVal);
        default:
            return DISP_E_MEMBERNOTFOUND;
    }
}

}  // namespace

// The class is local to this source file, so this function is how other code creates a detector.
HRESULT CreateVlMediaDet(REFIID riid, void** ppv) { return plat::CreateComObject<CVlMediaDet>(riid, ppv); }

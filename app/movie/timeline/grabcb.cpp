/*
 * Supplies the callbacks a DirectShow graph makes into the program while it is built and while it
 * plays. One sample grabber callback blends a coloured mask into each frame in place, and another
 * keeps a copy of the newest frame for a thread that waits for it. Both guard their state with a
 * mutex, because frames come in on a streaming thread while the setters and getters run on others.
 * The graph builder callback judges candidate filters by friendly name, by class and by the MPEG
 * input types they registered, and it lets filters through until Init has run.
 */
#include "app/movie/timeline/grabcb.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <string>

#include "pixel/filtermerit.h"
#include "platform/com/com.h"
#include "platform/com/oleauto.h"

namespace {

constexpr size_t kMaskHeaderBytes = 44;  // BITMAPINFOHEADER and the 4 bytes after it

constexpr const GUID& kMcSplitter = FilterInfo::kMcSplitter;
constexpr const GUID& kMcAudioDecoder = FilterInfo::kMcAudioDecoder;
constexpr const GUID& kMcVideoDecoder = FilterInfo::kMcVideoDecoder;
// The audio decoder let through when it also takes AC-3.
DEFINE_GUID(kAc3Candidate, 0x37140341, 0x76D1, 0x4056, 0xA9, 0x6E, 0x65, 0xCB, 0xEE, 0x32, 0xAE, 0x4B);

// Decoders never used in a preview graph.
constexpr GUID kRefusedClasses[] = {
    {0x0F40E1E5, 0x4F79, 0x4988, {0xB1, 0xA9, 0xCC, 0x98, 0x79, 0x4E, 0x6B, 0x55}},
    {0x25598261, 0xC8E7, 0x11D3, {0xB2, 0x6D, 0x00, 0x90, 0x27, 0x52, 0xC7, 0xB4}},
    {0xCB51EFC1, 0x40D6, 0x11D3, {0xB2, 0x65, 0x00, 0xA0, 0xC9, 0xA3, 0xA5, 0x6F}},
    {0xCB51EFC2, 0x40D6, 0x11D3, {0xB2, 0x65, 0x00, 0xA0, 0xC9, 0xA3, 0xA5, 0x6F}},
    {0xCB51EFC6, 0x40D6, 0x11D3, {0xB2, 0x65, 0x00, 0xA0, 0xC9, 0xA3, 0xA5, 0x6F}},
    {0xEA94B3E2, 0xCBEC, 0x11D2, {0xB2, 0x61, 0x00, 0xA0, 0xC9, 0xA3, 0xA5, 0x6F}},
    {0x9BC1B781, 0x85E3, 0x11D2, {0x98, 0xD0, 0x00, 0x80, 0xC8, 0x4E, 0x9C, 0x39}},
    {0x4A2286E0, 0x7BEF, 0x11CE, {0x9B, 0xD9, 0x00, 0x00, 0xE2, 0x02, 0x59, 0x9C}},
    {0xA753A1EC, 0x973E, 0x4718, {0xAF, 0x8E, 0xA3, 0xF5, 0x54, 0xD4, 0x5C, 0x44}},
    {0x0246CA20, 0x776D, 0x11D2, {0x80, 0x10, 0x00, 0x10, 0x4B, 0x9B, 0x85, 0x92}},
};

// Matches the whole name, not a prefix, so a decoder whose name carries a suffix needs its own
// entry in the caller's test.
bool EqualsIgnoringCase(const std::wstring& a, const wchar_t* b) {
    const size_t n = std::wcslen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::towlower(a[i]) != std::towlower(b[i])) return false;
    return true;
}

// Parses the bag's "FilterData" and reports the classes of the input pins' subtypes.
bool InputClasses(IPropertyBag* bag, bool seen[6]) {
    // The flags are cleared before the first exit, so after a failure the caller sees no class at
    // all. The index is the value ClassifyMpegSubtype returns, which therefore has to stay below
    // 6.
    for (int i = 0; i < 6; ++i) seen[i] = false;
    if (!bag) return false;
    VARIANT v;
    VariantInit(&v);
    if (FAILED(bag->Read(L"FilterData", &v, nullptr))) return false;
    std::vector<BYTE> data;
    if (v.vt == VT_BSTR && v.bstrVal) {
        const BYTE* p = reinterpret_cast<const BYTE*>(v.bstrVal);
        data.assign(p, p + SysStringByteLen(v.bstrVal));
    }
    VariantClear(&v);
    if (data.empty()) return false;
    IAMFilterData* mapper = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IAMFilterData,
                                reinterpret_cast<void**>(&mapper))) ||
        !mapper)
        return false;
    BYTE* block = nullptr;
    const HRESULT hr = mapper->ParseFilterData(data.data(), static_cast<ULONG>(data.size()), &block);
    mapper->Release();
    if (FAILED(hr) || !block) return false;
    // The parsed block begins with a pointer to the filter record, hence the double indirection.
    // Everything needed from the record has to be read before the block is freed below.
    const REGFILTER2* rf2 = *reinterpret_cast<REGFILTER2**>(block);
    // Subtypes that are not recognised set seen[0], which the callers ignore. Media types
    // registered without a subtype are skipped.
    auto classify = [&](const REGPINTYPES* types, UINT n) {
        for (UINT t = 0; t < n; ++t)
            if (types[t].clsMinorType) seen[ClassifyMpegSubtype(*types[t].clsMinorType)] = true;
    };
    if (rf2 && rf2->dwVersion == 1) {
        for (ULONG i = 0; i < rf2->cPins; ++i)
            if (!rf2->rgPins[i].bOutput) classify(rf2->rgPins[i].lpMediaType, rf2->rgPins[i].nMediaTypes);
    } else if (rf2 && rf2->dwVersion == 2) {
        for (ULONG i = 0; i < rf2->cPins2; ++i)
            if (!(rf2->rgPins2[i].dwFlags & REG_PINFLAG_B_OUTPUT))
                classify(rf2->rgPins2[i].lpMediaType, rf2->rgPins2[i].nMediaTypes);
    }
    CoTaskMemFree(block);
    return true;
}

}  // namespace

// A program stream shares class 3 with MPEG-2 video, so a splitter counts as a video filter in the
// selection below. AC-3 has its own class because it must be told apart from the MPEG and LPCM
// audio of class 4.
int ClassifyMpegSubtype(const GUID& subtype) {
    if (subtype == MEDIASUBTYPE_MPEG2_PROGRAM || subtype == MEDIASUBTYPE_MPEG2_VIDEO) return 3;
    if (subtype == MEDIASUBTYPE_MPEG2_AUDIO || subtype == MEDIASUBTYPE_DVD_LPCM_AUDIO) return 4;
    if (subtype == MEDIASUBTYPE_DOLBY_AC3) return 5;
    return 0;
}

// ---- CGrabCB ----

CGrabCB::CGrabCB(const BITMAPINFOHEADER& frame) : m_frameHeader(frame) {}

CGrabCB::~CGrabCB() {
    std::free(m_pMaskHeader);
    std::free(m_pMaskBits);
}

HRESULT CGrabCB::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_ISampleGrabberCB || riid == IID_IUnknown) {
        *ppv = static_cast<ISampleGrabberCB*>(this);
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

HRESULT CGrabCB::BufferCB(double, BYTE* buffer, long length) {
    const long b = m_frameHeader.biBitCount / 8;
    // The height may be negative for a top-down picture, so its absolute value is used. A 32-bit
    // 720 x 480 frame needs 4 * 720 * 480 = 1382400 bytes.
    const long long need = static_cast<long long>(b) * m_frameHeader.biWidth * std::abs(m_frameHeader.biHeight);
    // A buffer shorter than the frame the header describes is passed unchanged.
    if (buffer && length >= need) BlendOverlay(buffer);
    return S_OK;
}

void CGrabCB::SetOverlayPosition(int x, int y) {
    std::lock_guard<std::mutex> g(m_lock);
    m_nX = x;
    m_nY = y;
}

// Copies both the header and the pixels, so the caller keeps its own buffers. The bits must hold
// at least biSizeImage bytes. A null header leaves the current mask in place, while null bits, a
// zero biSizeImage or a failed allocation removes it and so turns the overlay off.
void CGrabCB::SetOverlayMask(const BITMAPINFOHEADER* header, const BYTE* bits) {
    if (!header) return;
    // Held across the free and the copy, since BlendOverlay may be reading the old mask on the
    // streaming thread.
    std::lock_guard<std::mutex> g(m_lock);
    std::free(m_pMaskHeader);
    std::free(m_pMaskBits);
    m_pMaskHeader = static_cast<BYTE*>(std::calloc(1, kMaskHeaderBytes));
    const size_t size = header->biSizeImage;
    m_pMaskBits = size && bits ? static_cast<BYTE*>(std::malloc(size)) : nullptr;
    if (!m_pMaskHeader || !m_pMaskBits) {
        std::free(m_pMaskHeader);
        std::free(m_pMaskBits);
        m_pMaskHeader = m_pMaskBits = nullptr;
        return;
    }
    std::memcpy(m_pMaskHeader, header, sizeof(BITMAPINFOHEADER));
    std::memcpy(m_pMaskBits, bits, size);
}

void CGrabCB::SetOverlayColor(COLORREF colour) {
    std::lock_guard<std::mutex> g(m_lock);
    m_crColor = colour;
}

namespace {

// One channel of the overlay: the mask byte weighs the colour against the frame's byte, with
// the weights summing to 255 and the result rounded, so mask 255 gives the colour exactly and
// mask 0 leaves the frame's byte as it was.
BYTE Mix(int frame, int colour, int mask) {
    // Adding 127 before the division rounds to the nearest value. With frame 100, colour 200 and
    // mask 128 the sum is 12700 + 25600 + 127 = 38427, which gives 150.
    return static_cast<BYTE>(((255 - mask) * frame + colour * mask + 127) / 255);
}

}  // namespace

void CGrabCB::BlendOverlay(BYTE* frame) {
    std::lock_guard<std::mutex> g(m_lock);
    // A negative coordinate switches the whole overlay off; it does not clip the mask at the left
    // or top edge.
    if (!frame || m_nX < 0 || m_nY < 0 || !m_pMaskHeader || !m_pMaskBits) return;
    BITMAPINFOHEADER mask;
    std::memcpy(&mask, m_pMaskHeader, sizeof mask);
    const int b = m_frameHeader.biBitCount == 32 ? 4 : 3;
    const long fw = m_frameHeader.biWidth, fh = std::abs(m_frameHeader.biHeight);
    const long stride = b * fw;
    const long mw = mask.biWidth, mh = std::abs(mask.biHeight);
    // Only the pixels the mask copy holds are read.
    if (mw <= 0 || mh <= 0 || static_cast<unsigned long long>(mw) * mh * 4 > mask.biSizeImage) return;
    // A COLORREF keeps red in its low byte, while the frame stores blue first, so cb goes to p[0]
    // and cr to p[2].
    const int cr = m_crColor & 0xFF, cg = (m_crColor >> 8) & 0xFF, cb = (m_crColor >> 16) & 0xFF;
    // Rows count from the bottom of the picture, while m_nY is the distance from its top. With a
    // frame 480 high, a mask 100 high and m_nY 20, r0 is 360 and the mask covers rows 360 to 459,
    // leaving 20 rows above it.
    const long r0 = fh - mh - m_nY;  // the frame row that takes the mask's bottom row
    for (long k = 0; k < mh; ++k) {
        const long row = r0 + k;
        // A mask that reaches past the top or bottom of the frame is clipped row by row; the
        // column test below does the same at the right edge.
        if (row < 0 || row >= fh) continue;
        const BYTE* m = m_pMaskBits + static_cast<size_t>(k) * mw * 4;
        for (long j = 0; j < mw; ++j) {
            const long col = m_nX + j;
            if (col >= fw) break;
            BYTE* p = frame + static_cast<size_t>(row) * stride + static_cast<size_t>(col) * b;
            // Each channel has its own weight, taken from the matching mask byte. The fourth byte
            // of a mask pixel is not used, and that of a 32-bit frame pixel stays as it was.
            const int m0 = m[j * 4], m1 = m[j * 4 + 1], m2 = m[j * 4 + 2];
            p[0] = Mix(p[0], cb, m0);
            p[1] = Mix(p[1], cg, m1);
            p[2] = Mix(p[2], cr, m2);
        }
    }
}

// ---- CGrabCBPLAY ----

CGrabCBPLAY::CGrabCBPLAY(const BITMAPINFOHEADER& frame) : m_frameHeader(frame) {}

HRESULT CGrabCBPLAY::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_ISampleGrabberCB || riid == IID_IUnknown) {
        *ppv = static_cast<ISampleGrabberCB*>(this);
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

HRESULT CGrabCBPLAY::BufferCB(double, BYTE* buffer, long length) {
    std::lock_guard<std::mutex> g(m_lock);
    // The sample goes back to the graph after this call: keep a copy, never the address.
    if (buffer && length > 0) m_lastFrame.assign(buffer, buffer + length);
    // The request is cleared even when the call brought no data, in which case the waiter wakes up
    // and finds the previous frame still stored.
    m_bFrameWanted = FALSE;
    m_frameArrived.notify_all();
    return S_OK;
}

// Returns a copy made under the lock, so a later frame cannot change what the caller holds. It is
// empty until a frame with data has arrived.
std::vector<BYTE> CGrabCBPLAY::GetLastBuffer() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_lastFrame;
}

// Set this to TRUE before asking the graph for a frame, then call WaitForFrame and GetLastBuffer.
// If it is set after the frame came in, the wait lasts until another frame arrives or the time
// runs out.
void CGrabCBPLAY::SetFrameWanted(BOOL wanted) {
    std::lock_guard<std::mutex> g(m_lock);
    m_bFrameWanted = wanted;
}

BOOL CGrabCBPLAY::IsFrameWanted() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_bFrameWanted;
}

BOOL CGrabCBPLAY::WaitForFrame(DWORD ms) {
    std::unique_lock<std::mutex> g(m_lock);
    // The condition is tested before sleeping, so a frame that arrived between the request and
    // this call is not missed. FALSE means the time ran out, and the request then stays set.
    return m_frameArrived.wait_for(g, std::chrono::milliseconds(ms), [this] { return !m_bFrameWanted; });
}

// ---- GraphBuilderCB ----

BOOL GraphBuilderCB::Init() {
    m_bInitialized = TRUE;
    // Asked once here and remembered, so a later change in the decoders takes effect only after
    // another Init.
    m_bMcUsable = FilterInfo::McDecodersUsable();
    return m_bInitialized;
}

HRESULT GraphBuilderCB::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IAMGraphBuilderCallback || riid == IID_IUnknown) {
        *ppv = static_cast<IAMGraphBuilderCallback*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

// The object is embedded in its timeline, which holds one reference for its whole life.
ULONG GraphBuilderCB::AddRef() { return static_cast<ULONG>(__atomic_add_fetch(&m_nRef, 1, __ATOMIC_ACQ_REL)); }
// Does not delete the object at zero, because its memory belongs to the timeline. Surplus releases
// report 0 instead of a negative count turned into a huge unsigned one.
ULONG GraphBuilderCB::Release() {
    const long left = __atomic_sub_fetch(&m_nRef, 1, __ATOMIC_ACQ_REL);
    return static_cast<ULONG>(left < 0 ? 0 : left);
}

// Either result pointer may be null. When the filter's registration data cannot be read both kinds
// are FALSE, which SelectedFilter takes as not being an MPEG filter.
BOOL GraphBuilderCB::GetMpegInputKinds(IPropertyBag* bag, BOOL* video, BOOL* audio) {
    bool seen[6];
    const bool ok = InputClasses(bag, seen);
    const BOOL v = ok && seen[3], a = ok && seen[4];
    if (video) *video = v;
    if (audio) *audio = a;
    return v || a;
}

BOOL GraphBuilderCB::GetAudioInputKinds(IPropertyBag* bag, BOOL* mpegAudio, BOOL* ac3) {
    bool seen[6];
    const bool ok = InputClasses(bag, seen);
    const BOOL a = ok && seen[4], c = ok && seen[5];
    if (mpegAudio) *mpegAudio = a;
    if (ac3) *ac3 = c;
    return a || c;
}

// S_OK accepts the candidate and a failure code makes the graph builder look for another. A filter
// that cannot be examined is accepted, so an unreadable registration does not block the graph.
HRESULT GraphBuilderCB::SelectedFilter(IMoniker* moniker) {
    if (!m_bInitialized || !moniker) return S_OK;
    IPropertyBag* bag = nullptr;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag))) || !bag)
        return S_OK;
    HRESULT result = S_OK;
    VARIANT v;
    VariantInit(&v);
    if (SUCCEEDED(bag->Read(L"FriendlyName", &v, nullptr)) && v.vt == VT_BSTR && v.bstrVal) {
        const std::wstring name(v.bstrVal, SysStringLen(v.bstrVal));
        if (EqualsIgnoringCase(name, L"Ligos MPEG Video Decoder") ||
            EqualsIgnoringCase(name, L"Ligos MPEG Video Decoder (DVR)"))
            result = E_NOINTERFACE;
    }
    VariantClear(&v);
    if (result == S_OK) {
        IBaseFilter* filter = nullptr;
        CLSID id{};
        bool haveClass = false;
        // The filter is created just to ask for its class and is released at once. The name test
        // comes first so that a decoder refused by name is not created here.
        if (SUCCEEDED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter))) &&
            filter) {
            haveClass = SUCCEEDED(filter->GetClassID(&id));
            filter->Release();
        }
        if (haveClass) {
            for (const GUID& g : kRefusedClasses)
                if (g == id) result = E_NOINTERFACE;
            // With the Mc decoders usable, a filter that takes MPEG video, program streams, or
            // MPEG or LPCM audio must be one of the three Mc classes or the AC-3 candidate. A
            // decoder that registers only AC-3 input sets neither kind and passes.
            if (result == S_OK && m_bMcUsable) {
                BOOL video = FALSE, audio = FALSE;
                if (GetMpegInputKinds(bag, &video, &audio)) {
                    BOOL mpegAudio = FALSE, ac3 = FALSE;
                    if (id == kAc3Candidate) {
                        GetAudioInputKinds(bag, &mpegAudio, &ac3);
                        if (!(mpegAudio && ac3)) result = E_NOINTERFACE;
                    } else if (id != kMcSplitter && id != kMcAudioDecoder && id != kMcVideoDecoder) {
                        result = E_NOINTERFACE;
                    }
                }
            }
        }
    }
    bag->Release();
    return result;
}

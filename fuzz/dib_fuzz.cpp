// The program's picture class loading a file and fitting it into a slide: the first byte
// chooses how the rest is read — as a ".bmp" or ".tmp" file, as a ".jpg" file, or as the
// replies of a media detector to the video-frame path (the frame size its stream declares,
// the block size it asks for, then the packed DIB it delivers). A loaded picture is fitted
// into a box whose size comes from the next two bytes, as the slide and menu pages do.
#include <algorithm>
#include <cstring>
#include <string>

#include "app/pictures/dib/dib.h"
#include "components/comserver/vlmediadet.h"
#include "fuzz/fuzz_support.h"
#include "platform/imaging/gdiplus.h"
#include "platform/media/strmif.h"

namespace {

// The detector's replies for one input.
struct Replies {
    long width = 0, height = 0, declared = 0;
    const uint8_t* frame = nullptr;
    size_t frameBytes = 0;
};
Replies g_replies;

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// One video stream of the declared size; its frame is whatever bytes the input holds,
// zeros after them, in a block of the size the caller names.
struct ScriptedDetector final : IVlMediaDet {
    virtual ~ScriptedDetector() = default;
    long refs = 1;
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        const long left = --refs;
        if (!left) delete this;
        return left;
    }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
    HRESULT get_FrameRate(double*) override { return E_NOTIMPL; }
    HRESULT get_OutputStreams(long* n) override {
        *n = 1;
        return S_OK;
    }
    HRESULT get_StreamLength(double*) override { return E_NOTIMPL; }
    HRESULT GetBitmapBits(double, long* size, unsigned char* buffer, long, long) override {
        if (!size) return E_POINTER;
        if (!buffer) {
            *size = g_replies.declared;
            return S_OK;
        }
        if (*size < 0) return E_INVALIDARG;
        const size_t room = static_cast<size_t>(*size);
        const size_t n = std::min(room, g_replies.frameBytes);
        if (n) std::memcpy(buffer, g_replies.frame, n);
        std::memset(buffer + n, 0, room - n);
        return S_OK;
    }
    HRESULT put_CurrentStream(long) override { return S_OK; }
    HRESULT put_Filename(BSTR) override { return S_OK; }
    HRESULT get_StreamMediaType(unsigned char* p) override {
        auto* mt = reinterpret_cast<AM_MEDIA_TYPE*>(p);
        *mt = AM_MEDIA_TYPE{};
        mt->majortype = MEDIATYPE_Video;
        mt->formattype = FORMAT_VideoInfo;
        mt->cbFormat = sizeof(VIDEOINFOHEADER);
        mt->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
        if (!mt->pbFormat) return E_OUTOFMEMORY;
        VIDEOINFOHEADER vih{};
        vih.bmiHeader.biWidth = g_replies.width;
        vih.bmiHeader.biHeight = g_replies.height;
        std::memcpy(mt->pbFormat, &vih, sizeof(vih));
        return S_OK;
    }
    HRESULT get_StreamType(unsigned char*) override { return E_NOTIMPL; }
    HRESULT SetCallback(unsigned char*) override { return E_NOTIMPL; }
    HRESULT SetMainConceptFlag(long) override { return S_OK; }
    HRESULT SetSubtype(unsigned char*) override { return E_NOTIMPL; }
    HRESULT SetKeyFrameSeeking(long) override { return E_NOTIMPL; }
    HRESULT GetSampleGrabber(ISampleGrabber**) override { return E_NOTIMPL; }
};

HRESULT MakeScripted(IVlMediaDet** detector) {
    *detector = new ScriptedDetector;
    return S_OK;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Root();
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&token, &input, nullptr);
    CDIB::SetDetectorFactory(MakeScripted);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const int how = data[0] % 4;
    // A box of 1 to 96 pixels a side (the fitting's arithmetic is the same at any size; a
    // small box keeps the runs quick).
    const int boxW = 1 + data[1] % 96, boxH = 1 + data[2] % 96;
    data += 3;
    size -= 3;
    static const char* const kNames[] = {"picture.bmp", "picture.tmp", "picture.jpg", "clip.mpg"};
    if (how == 3) {
        if (size < 12) return 0;
        g_replies.width = static_cast<int32_t>(Le32(data));
        g_replies.height = static_cast<int32_t>(Le32(data + 4));
        g_replies.declared = static_cast<int32_t>(Le32(data + 8));
        g_replies.frame = data + 12;
        g_replies.frameBytes = size - 12;
    }
    const std::wstring path = fuzz::WideInput(data, size, kNames[how]);
    CDIB picture;
    picture.CreateFilled(3, 2, 0x00123456);
    if (!picture.Load(path.c_str())) {
        // A refused file leaves the picture as it was.
        if (picture.GetWidth() != 3 || picture.GetHeight() != 2 || picture.GetPixel(2, 1) != 0x00563412u)
            __builtin_trap();
        return 0;
    }
    const int w = picture.GetWidth(), h = picture.GetHeight();
    if (w <= 0 || h <= 0 || picture.GetHeader()->biSizeImage != static_cast<DWORD>(w) * 4 * static_cast<DWORD>(h))
        __builtin_trap();
    // What a small file may cost: never a picture larger than the budget of its size.
    if (static_cast<uint64_t>(w) * h * 4 > plat::PictureDecodeBudget(size)) __builtin_trap();
    picture.FitInto(boxW, boxH, 0x00FF00FF);
    if (picture.GetWidth() != boxW || picture.GetHeight() != boxH) __builtin_trap();
    return 0;
}

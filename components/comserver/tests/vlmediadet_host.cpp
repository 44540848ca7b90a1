// A host program for the media detector's tests: it creates VlMediaDet through the registry
// (the caller registers the server first), opens a file and grabs one frame into a file.
// A stand-in Plyx source filter is registered in this process for ".vgm" files: one RGB24
// output pin at the container's picture size, enough for the detector's probe to find it.
//
//   vlmediadet_host <file> <seconds> <width> <height> <output>
//
// Prints "hr=0x%08X" of the grab (or of the failing step) and writes the header and the
// picture to <output> on success. Exit code 0 when the grab succeeded.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "components/comserver/plyx.h"
#include "components/comserver/vlmediadet.h"
#include "platform/base/codepage.h"
#include "platform/com/atl.h"
#include "platform/kernel/module.h"
#include "platform/media/streams.h"
#include "platform/registry/registry.h"

namespace {

// Registers a small source filter inside the process, points the ".vgm" extension at it in the
// registry, then drives the detector from naming the file to writing the picture. The filter's
// Load reads the picture size through the container reader and passes it to the pin, which offers
// exactly one media type built from it. Until a Load succeeds the filter shows no pin. Class and
// extension are registered before the detector is created, so both are in place when it looks for
// a source. After the argument check, main leaves through Finish on success and failure alike.
class CPlyxStandInPin : public CBaseOutputPin {
public:
    CPlyxStandInPin(CBaseFilter* filter, CCritSec* lock, HRESULT* hr)
        : CBaseOutputPin(L"Plyx pin", filter, lock, hr, L"Video") {}
    void SetSize(int width, int height) {
        type_.InitMediaType();
        type_.SetType(&MEDIATYPE_Video);
        type_.SetSubtype(&MEDIASUBTYPE_RGB24);
        type_.SetFormatType(&FORMAT_VideoInfo);
        VIDEOINFOHEADER vih{};
        // Frame time counts in units of 100 ns, so 400000 is 40 ms, or 25 frames a second.
        vih.AvgTimePerFrame = 400000;
        vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        vih.bmiHeader.biWidth = width;
        vih.bmiHeader.biHeight = height;
        vih.bmiHeader.biPlanes = 1;
        vih.bmiHeader.biBitCount = 24;
        // Rows are padded to four bytes: a picture of 5 by 3 has rows of 16 bytes and a size of
        // 48.
        vih.bmiHeader.biSizeImage = Stride24(width) * static_cast<uint32_t>(height);
        type_.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof(vih));
        type_.SetSampleSize(vih.bmiHeader.biSizeImage);
    }
    // Only the exact type from SetSize is accepted. S_FALSE is a refusal here, although SUCCEEDED
    // would let it pass.
    HRESULT CheckMediaType(const CMediaType* mt) override { return *mt == type_ ? S_OK : S_FALSE; }
    HRESULT GetMediaType(int i, CMediaType* mt) override {
        if (i < 0) return E_INVALIDARG;
        // A success code that ends the enumeration after the single type at index 0.
        if (i > 0) return VFW_S_NO_MORE_ITEMS;
        *mt = type_;
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* req) override {
        // Starts from the caller's request, so that the fields not set below keep their values.
        ALLOCATOR_PROPERTIES want = *req, got{};
        want.cBuffers = 1;
        // A sample size of 0 becomes one byte, so an empty buffer is never requested.
        want.cbBuffer = static_cast<long>(type_.lSampleSize ? type_.lSampleSize : 1);
        if (want.cbAlign <= 0) want.cbAlign = 1;
        return alloc->SetProperties(&want, &got);
    }

private:
    CMediaType type_;
};

class CPlyxStandIn : public CBaseFilter, public IFileSourceFilter {
public:
    CPlyxStandIn() : CBaseFilter(L"Plyx Source", nullptr, &lock_, CLSID_PlyxSource), pin_(this, &lock_, &hr_) {}
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
        return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
    }
    // Must agree with GetPin: both depend on loaded_, so the pin appears only once it has a type.
    int GetPinCount() override { return loaded_ ? 1 : 0; }
    CBasePin* GetPin(int n) override { return loaded_ && n == 0 ? &pin_ : nullptr; }
    HRESULT Load(LPCOLESTR file, const AM_MEDIA_TYPE*) override {
        if (!file) return E_POINTER;
        char path[1024] = {}, folder[1024] = {};
        WideCharToMultiByte(CP_ACP, 0, file, -1, path, sizeof(path), nullptr, nullptr);
        GetModuleFileNameA(nullptr, folder, sizeof(folder));
        std::string codecs(folder);
        // Keeps the trailing separator: "/opt/app/host" gives "/opt/app/". Without a separator,
        // npos + 1 wraps to 0 and the folder is empty.
        codecs = codecs.substr(0, codecs.find_last_of("\\/") + 1);
        PlyxContainerParams params{};
        params.size = 32;
        // The parameters only borrow path and codecs, so both must outlive the last reader call
        // below.
        params.filePath = path;
        params.codecFolder = codecs.c_str();
        if (PlyxOpenContainer(&params) != kPlyxOk) return VFW_E_INVALID_FILE_FORMAT;
        PlyxStream* stream = nullptr;
        PlyxStreamInfo info{};
        const bool ok = PlyxCreateStream(&params, &stream) == kPlyxOk && PlyxGetStreamInfo(&params, &info, stream) == kPlyxOk;
        // The stream is destroyed before its container, and both are closed before ok is tested,
        // so a failed query releases them too.
        if (stream) PlyxDestroyStream(&params, stream);
        PlyxCloseContainer(&params);
        if (!ok) return VFW_E_INVALID_FILE_FORMAT;
        pin_.SetSize(static_cast<int>(info.width), static_cast<int>(info.height));
        loaded_ = true;
        return S_OK;
    }
    HRESULT GetCurFile(LPOLESTR* name, AM_MEDIA_TYPE*) override {
        if (name) *name = nullptr;
        return E_NOTIMPL;
    }

private:
    CCritSec lock_;
    HRESULT hr_ = S_OK;
    // Must stay declared after lock_ and hr_: members are built in declaration order, and the
    // pin's constructor is given the addresses of both.
    CPlyxStandInPin pin_;
    bool loaded_ = false;
};

HRESULT CreatePlyxStandIn(REFIID riid, void** ppv) {
    auto* filter = new CPlyxStandIn();
    // A new filter starts with no references. This temporary one makes the count go 1, 2, 1 when
    // the query succeeds, leaving the caller's reference; when it fails, the release below drops
    // it to 0 and deletes the filter.
    filter->NonDelegatingAddRef();
    HRESULT hr = filter->NonDelegatingQueryInterface(riid, ppv);
    filter->NonDelegatingRelease();
    return hr;
}

int Finish(HRESULT hr) {
    std::printf("hr=0x%08X\n", static_cast<unsigned>(hr));
    // Other success codes, such as VFW_S_ESTIMATED, also give exit code 0; the printed value tells
    // them apart.
    return SUCCEEDED(hr) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: vlmediadet_host <file> <seconds> <width> <height> <output>\n");
        return 2;
    }
    CoInitialize(nullptr);
    plat::RegisterComClass(CLSID_PlyxSource, CreatePlyxStandIn);
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, L"Media Type\\Extensions\\.vgm", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) == ERROR_SUCCESS) {
        // Must spell the class registered above as CLSID_PlyxSource. Its sizeof includes the
        // terminating null, which REG_SZ data needs.
        const wchar_t value[] = L"{5F7CD501-C9E5-44D4-9CC9-CF807AEE65A1}";
        RegSetValueExW(key, L"Source Filter", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), sizeof(value));
        RegCloseKey(key);
    }
    CComPtr<IVlMediaDet> det;
    HRESULT hr = CoCreateInstance(CLSID_VlMediaDet, nullptr, CLSCTX_INPROC_SERVER, IID_IVlMediaDet,
                                  reinterpret_cast<void**>(&det));
    if (FAILED(hr)) return Finish(hr);
    std::wstring name;
    // Widens byte by byte. Going through unsigned char keeps 0xE9 as 0x00E9 instead of
    // sign-extending it.
    for (const char* c = argv[1]; *c; ++c) name += static_cast<wchar_t>(static_cast<unsigned char>(*c));
    CComBSTR file(name.c_str());
    hr = det->put_Filename(file);
    if (FAILED(hr)) return Finish(hr);
    const long width = std::atol(argv[3]), height = std::atol(argv[4]);
    long size = 0;
    // With a null buffer the call only reports the byte count, header included: 56 by 42 gives 40
    // + 7056 = 7096.
    hr = det->GetBitmapBits(std::atof(argv[2]), &size, nullptr, width, height);
    if (FAILED(hr)) return Finish(hr);
    std::vector<unsigned char> picture(static_cast<size_t>(size));
    hr = det->GetBitmapBits(std::atof(argv[2]), &size, picture.data(), width, height);
    if (FAILED(hr)) return Finish(hr);
    FILE* out = std::fopen(argv[5], "wb");
    if (!out || std::fwrite(picture.data(), 1, picture.size(), out) != picture.size()) return Finish(E_FAIL);
    std::fclose(out);
    det.Release();
    return Finish(hr);
}

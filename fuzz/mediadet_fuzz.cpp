// The media layer's detector on movie bytes: the file opened and probed as an MP4, MOV, MKV
// or AVI file (by the first byte), its streams described, a picture grabbed at the start and
// one at the time the second byte names, and its pixel aspect read. The runs are held to the
// bounds a small file's probe and grab keep (fuzz::BoundMovieRuns).
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/media/media_internal.h"
#include "platform/media/pixel_aspect.h"

extern "C" void av_log_set_level(int level);

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Root();
    fuzz::BoundMovieRuns(argc, argv);
    av_log_set_level(-8);  // quiet
    CoInitialize(nullptr);
    plat::media::EnsureRegistered();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const double seconds = data[1] / 8.0;
    const std::wstring path = fuzz::WideInput(data + 2, size - 2, fuzz::MovieName(data[0]));
    IMediaDet* det = nullptr;
    if (FAILED(plat::media::CreateMediaDet(IID_IMediaDet, reinterpret_cast<void**>(&det))) || !det) return 0;
    BSTR name = SysAllocString(path.c_str());
    if (SUCCEEDED(det->put_Filename(name))) {
        long streams = 0;
        det->get_OutputStreams(&streams);
        for (long i = 0; i < streams; ++i) {
            if (FAILED(det->put_CurrentStream(i))) __builtin_trap();
            GUID type;
            double length = 0, rate = 0;
            det->get_StreamType(&type);
            det->get_StreamLength(&length);
            det->get_FrameRate(&rate);
            AM_MEDIA_TYPE mt{};
            if (SUCCEEDED(det->get_StreamMediaType(&mt))) FreeMediaType(mt);
        }
        for (const double at : {0.0, seconds}) {
            long bytes = 0;
            if (FAILED(det->GetBitmapBits(at, &bytes, nullptr, 56, 42))) break;
            std::vector<char> picture(static_cast<size_t>(bytes));
            det->GetBitmapBits(at, &bytes, picture.data(), 56, 42);
        }
    }
    SysFreeString(name);
    det->Release();
    long w = 0, h = 0, pw = 0, ph = 0;
    GetVideoPixelAspect(path.c_str(), &w, &h, &pw, &ph);
    return 0;
}

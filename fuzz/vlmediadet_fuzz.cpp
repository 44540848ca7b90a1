// The program's media detector on movie bytes (MP4, MOV, MKV or AVI by the first byte) as the
// program uses it. The second byte's top bit picks the path: the detector named, its streams
// described, a thumbnail grabbed at the start as the file list makes one and a chapter picture
// at the time the byte's other bits name (in eighths of a second); or the program's picture
// class loading the picture at that time through the detector, as the chapter menu loads it.
// The runs are held to the bounds a small file's probe and grab keep (fuzz::BoundMovieRuns).
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/pictures/dib/dib.h"
#include "components/comserver/vlmediadet.h"
#include "fuzz/fuzz_support.h"
#include "platform/com/atl.h"
#include "platform/imaging/gdiplus.h"
#include "platform/media/media_internal.h"

extern "C" void av_log_set_level(int level);

namespace {
HRESULT MakeDetector(IVlMediaDet** detector) {
    return CreateVlMediaDet(IID_IVlMediaDet, reinterpret_cast<void**>(detector));
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Root();
    fuzz::BoundMovieRuns(argc, argv);
    av_log_set_level(-8);  // quiet
    CoInitialize(nullptr);
    plat::media::EnsureRegistered();
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&token, &input, nullptr);
    CDIB::SetDetectorFactory(MakeDetector);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const double seconds = (data[1] & 0x7F) / 8.0;
    const bool throughPictureClass = data[1] & 0x80;
    const std::wstring path = fuzz::WideInput(data + 2, size - 2, fuzz::MovieName(data[0]));
    if (!throughPictureClass) {
        CComPtr<IVlMediaDet> det;
        if (FAILED(MakeDetector(&det)) || !det) return 0;
        CComBSTR name(path.c_str());
        det->SetMainConceptFlag(1);
        if (SUCCEEDED(det->put_Filename(name))) {
            long streams = 0;
            det->get_OutputStreams(&streams);
            long width = 0, height = 0;
            for (long i = 0; i < streams; ++i) {
                if (FAILED(det->put_CurrentStream(i))) __builtin_trap();
                double value = 0;
                det->get_StreamLength(&value);
                det->get_FrameRate(&value);
                AM_MEDIA_TYPE mt{};
                if (FAILED(det->get_StreamMediaType(reinterpret_cast<unsigned char*>(&mt)))) continue;
                if (mt.majortype == MEDIATYPE_Video && mt.pbFormat && mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
                    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
                    width = vih->bmiHeader.biWidth;
                    height = vih->bmiHeader.biHeight;
                }
                FreeMediaType(mt);
            }
            // The file list's thumbnail (the frame fitted into 56 x 42), then a chapter picture.
            const long fitW = width > 0 && height != 0 ? 56 : 0;
            const long fitH = fitW ? std::max<long>(1, std::min<long>(42, 56 * std::labs(height) / width)) : 0;
            const struct {
                double at;
                long w, h;
            } grabs[] = {{0.0, fitW, fitH}, {seconds, 96, 72}};
            for (const auto& g : grabs) {
                if (g.w <= 0) continue;
                long bytes = 0;
                if (FAILED(det->GetBitmapBits(g.at, &bytes, nullptr, g.w, g.h)) || bytes <= 0) continue;
                std::vector<unsigned char> picture(static_cast<size_t>(bytes));
                det->GetBitmapBits(g.at, &bytes, picture.data(), g.w, g.h);
            }
        }
        return 0;
    }
    CDIB picture;
    if (picture.LoadImageOrFrame(path.c_str(), seconds)) {
        if (picture.GetWidth() <= 0 || picture.GetHeight() <= 0) __builtin_trap();
        // What a small file may cost: never a picture larger than the budget of its size.
        if (static_cast<uint64_t>(picture.GetWidth()) * picture.GetHeight() * 4 > plat::PictureDecodeBudget(size - 2))
            __builtin_trap();
    }
    return 0;
}

// One movie timeline encoded to DVD video: clip A trimmed to 5–35 s, fading out to white over
// its last 3 s, then clip B 0–30 s, built by CBaseTimeline and encoded by CMpegVideoEncoder
// (NTSC DVD, constant 8,000,000 bit/s) as one whole process.
//   timeline_encode_bench <clip A> <clip B> <output .m2v>
#include <cstdio>
#include <string>

#include "app/movie/timeline/basetimeline.h"
#include "components/comserver/vlmediadet.h"
#include "encoder/api/mpegencoder.h"
#include "platform/com/com.h"
#include "platform/kernel/path.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: timeline_encode_bench <clip A> <clip B> <output .m2v>\n");
        return 2;
    }
    CoInitialize(nullptr);
    plat::RegisterComClass(CLSID_VlMediaDet, CreateVlMediaDet);
    CBaseTimeline::SetSettingsSource([] { return TimelineSettings{}; });
    const std::wstring a = plat::ToWindowsPath(argv[1]), b = plat::ToWindowsPath(argv[2]);
    constexpr int64_t kSecond = 10000000;
    int rc = 1;
    {
        CBaseTimeline tl;
        tl.m_nObjectKind = 1;
        tl.m_nBitsPerPixel = 32;
        if (!tl.ProbeMediaFile(a.c_str()) || !tl.AddVideoGroup()) {
            std::fprintf(stderr, "probe or group failed: 0x%08x\n", unsigned(tl.m_hr));
            return 1;
        }
        auto* track = new TrackDesc;
        track->kind = 1;
        auto* first = new SourceDesc;
        first->filePath = a;
        first->inPoint = 5 * kSecond;
        first->outPoint = 35 * kSecond;
        first->fadeOut = 1;
        first->transitionType = 1;
        auto* second = new SourceDesc;
        second->filePath = b;
        second->inPoint = 0;
        second->outPoint = 30 * kSecond;
        track->sources = {first, second};
        tl.m_tracks.push_back(track);
        if (!tl.BuildTracks()) {
            std::fprintf(stderr, "build failed: 0x%08x\n", unsigned(tl.m_hr));
            return 1;
        }
        tl.m_pVideoGroup->SetOutputFPS(tl.m_dFrameRate);
        tl.m_pVideoGroup->SetPreviewMode(TRUE);
        CMpegVideoEncoder enc(VIDEO_FORMAT_720x480);
        enc.SetRateMode(RATE_MODE_CBR);
        enc.SetBitRate(8000000);
        const tag_ENCODE_ERR err = enc.Encode(tl.m_pTimeline, plat::ToWindowsPath(argv[3]).c_str(), nullptr, nullptr);
        if (err != ENCODE_ERR_NONE) std::fprintf(stderr, "encode failed: %d\n", int(err));
        else rc = 0;
    }
    CoUninitialize();
    return rc;
}

// One movie timeline encoded to DVD video: clip A trimmed to 5–35 s, fading out to white over
// its last 3 s, then clip B 0–30 s, built by CBaseTimeline and encoded by CMpegVideoEncoder
// (NTSC DVD, constant 8,000,000 bit/s) as one whole process. With a quality level the same
// timeline goes through the encoding wrapper at that level instead.
//   timeline_encode_bench <clip A> <clip B> <output .m2v> [quality level 0..7]
// A movie title (the clip trimmed to 5–35 s, fading in and out) through the object preview and
// the wrappers: MPEG-2 video at the quality level and MPEG-1 Layer II audio.
//   timeline_encode_bench --title <clip> <output .m2v> <output .mp2> <quality level>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/model/titles.h"
#include "app/movie/timeline/basetimeline.h"
#include "app/movie/timeline/moviedat.h"
#include "app/movie/timeline/previewobj.h"
#include "app/movie/timeline/utils.h"
#include "components/comserver/vlmediadet.h"
#include "encoder/api/mpegencoder.h"
#include "platform/com/com.h"
#include "platform/kernel/path.h"

namespace {

void UseLevel(int level) {
    CUtils::SetOptionsSource([level] {
        EncodeOptions o;
        o.qualityLevel = level;
        o.mpegAudio = TRUE;
        return o;
    });
}

int EncodeTitle(char** argv) {
    constexpr int64_t kSecond = 10000000;
    UseLevel(std::atoi(argv[5]));
    CMovieDat dat;
    dat.SetDuration(40 * kSecond);
    dat.SetTrimRangeRaw(5 * kSecond, 35 * kSecond);
    dat.m_bFadeIn = 1;
    dat.m_bFadeOut = 1;
    CDVDChapterMenu title;
    title.m_pMovieDat = &dat;
    title.m_strMoviePath = plat::ToWindowsPath(argv[2]).c_str();
    CPreviewObj preview;
    IAMTimeline* timeline = preview.SetObject(&title);
    if (!timeline) {
        std::fprintf(stderr, "title timeline failed\n");
        return 1;
    }
    if (!CUtils::EncodeTimelineVideoEx(timeline, 0, 0, plat::ToWindowsPath(argv[3]).c_str(), nullptr, nullptr) ||
        !CUtils::EncodeAudio(timeline, plat::ToWindowsPath(argv[4]).c_str(), nullptr, nullptr)) {
        std::fprintf(stderr, "title encode failed\n");
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool title = argc == 6 && std::strcmp(argv[1], "--title") == 0;
    if (!title && argc != 4 && argc != 5) {
        std::fprintf(stderr,
                     "usage: timeline_encode_bench <clip A> <clip B> <output .m2v> [level]\n"
                     "       timeline_encode_bench --title <clip> <output .m2v> <output .mp2> <level>\n");
        return 2;
    }
    CoInitialize(nullptr);
    plat::RegisterComClass(CLSID_VlMediaDet, CreateVlMediaDet);
    CBaseTimeline::SetSettingsSource([] { return TimelineSettings{}; });
    if (title) {
        const int rc = EncodeTitle(argv);
        CoUninitialize();
        return rc;
    }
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
        if (argc == 5) {
            UseLevel(std::atoi(argv[4]));
            if (!CUtils::EncodeTimelineVideoEx(tl.m_pTimeline, 0, 3, plat::ToWindowsPath(argv[3]).c_str(), nullptr,
                                               nullptr))
                std::fprintf(stderr, "encode failed\n");
            else rc = 0;
        } else {
            CMpegVideoEncoder enc(VIDEO_FORMAT_720x480);
            enc.SetRateMode(RATE_MODE_CBR);
            enc.SetBitRate(8000000);
            const tag_ENCODE_ERR err =
                enc.Encode(tl.m_pTimeline, plat::ToWindowsPath(argv[3]).c_str(), nullptr, nullptr);
            if (err != ENCODE_ERR_NONE) std::fprintf(stderr, "encode failed: %d\n", int(err));
            else rc = 0;
        }
    }
    CoUninitialize();
    return rc;
}

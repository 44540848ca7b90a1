// The Video CD MPEG readers of the recording library: a movie track taking an MPEG-1
// program stream (pack walk, stream survey, header analysis, its sectors read back), the
// pack reader's own analysis of a buffer, and a segment play item loaded into its sectors.
#include <vector>

#include "burnengine/image/track/mpegtrack.h"
#include "burnengine/image/track/vcdbuilder.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Root();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::WriteInput(data, size, "movie.mpg");
    {
        CMpegTrack track;
        if (track.Init(path.c_str()) == 0) {
            track.ScanAndClose(nullptr, nullptr);
            if (track.Open() == 0) {
                std::vector<BYTE> blocks(static_cast<size_t>(kBlockMode2) * 8);
                DWORD read = 0;
                for (DWORD at = 0; at < 40 && track.Read(blocks.data(), 8, &read) == 0 && read; at += 8) {
                }
                track.Close();
            }
        }
    }
    {
        CMpegFileReader reader;
        DWORD fileSize = 0;
        if (reader.Open(path.c_str(), &fileSize)) {
            int v = 0, vh = 0, a = 0, ah = 0;
            reader.SurveyStreams(&v, &vh, &a, &ah);
            reader.IsMpeg1();
            DWORD videoPack = 0, audioPack = 0;
            reader.GetPackSizes(&videoPack, &audioPack);
            MpegVideoInfo video{};
            MpegAudioInfo audio{};
            reader.ReadVideoInfo(&video);
            reader.ReadAudioInfo(&audio);
            MpegVideoCheck vc{};
            MpegAudioCheck ac{};
            CMpegFileReader::CheckVideo(video, &vc);
            CMpegFileReader::CheckAudio(audio, &ac);
            reader.CloseFile();
        }
    }
    const std::vector<BYTE> bytes(data, data + size);  // exact size, so over-reads show
    MpegVideoInfo video{};
    MpegAudioInfo audio{};
    CMpegFileReader::AnalyseBuffer(static_cast<DWORD>(bytes.size()), bytes.data(), &video, &audio);
    std::vector<BYTE> item(static_cast<size_t>(kVcdItemSectors) * kBlockMode2);
    CVcdTrackBase::LoadSegmentItem(path, item.data());
    return 0;
}

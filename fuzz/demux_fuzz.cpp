// The program-stream demultiplexer: streams listed, the head of each gathered, and the
// first video and audio streams extracted.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "vtsauthor/media/demultiplex.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Root();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring path = fuzz::WideInput(data, size, "stream.vob");
    vts::CDemultiplex demux;
    if (demux.Open(path.c_str()) != 0) return 0;
    std::vector<uint8_t> head(64 * 1024);
    vts::StreamKey video{}, audio{};
    for (int i = 0; i < demux.VideoCount(); ++i) {
        demux.GetVideoKey(i, &video);
        uint64_t got = head.size();
        demux.ReadStreamHead(head.data(), &got, video);
    }
    for (int i = 0; i < demux.AudioCount(); ++i) {
        demux.GetAudioKey(i, &audio);
        uint64_t got = head.size();
        demux.ReadStreamHead(head.data(), &got, audio);
    }
    if (demux.VideoCount() && demux.AudioCount()) {
        const std::wstring v = path + L".m2v", a = path + L".aud", t = path + L".tim";
        demux.ExtractStreams(v.c_str(), video, a.c_str(), audio, t.c_str(), nullptr, nullptr);
    }
    return 0;
}

// Media probing: a file's type told and its streams described.
#include <string>

#include "fuzz/fuzz_support.h"
#include "vtsauthor/media/media_tool.h"

// Detects the type of each input's file, then opens the same path with the media tool; results are
// dropped, so no answer counts as wrong.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Root();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring path = fuzz::WideInput(data, size, "probe.mpg");
    vts::DetectDVDFileType(path.c_str());
    vts::CDVDMediaTool tool;
    // Zero means opened, and both stream indexes count from 0.
    if (tool.Open(path.c_str()) == 0) {
        for (int i = 0; i < tool.VideoCount(); ++i) tool.Video(i);
        for (int i = 0; i < tool.AudioCount(); ++i) tool.Audio(i);
    }
    return 0;
}

// Cue sheets: read, and every track's record filled.
#include <string>

#include "burnengine/image/track/cuesheet.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Root();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::WriteInput(data, size, "sheet.cue");
    CCueSheetParser parser;
    if (parser.Open(path.c_str()) != 1) return 0;
    CueTrackRecord r;
    for (int n = 0; n <= parser.GetTrackCount() + 1; ++n) parser.GetTrack(n, &r);
    return 0;
}

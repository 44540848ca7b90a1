// CD-Text packs as a drive returns them from the lead-in: languages, track range and every
// title and performer of every block.
#include <vector>

#include "burnengine/image/cdtext/cdtext.h"
#include "burnengine/image/track/tracklist.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Root();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so a read past the packs is caught.
    const std::vector<BYTE> raw(data, data + size);
    const BYTE* p = raw.empty() ? nullptr : raw.data();
    const DWORD n = static_cast<DWORD>(raw.size());
    CCdText cd;
    char text[kCdTextSize];
    cd.GetLanguageCount(p, n);
    for (int k = 0; k <= 9; ++k) cd.GetLanguageCode(k, p, n);
    int first = 0, last = 0;
    cd.GetTrackRange(&first, &last, p, n);
    for (int block = 0; block <= 9; ++block) {
        cd.GetAlbumTitle(text, block, p, n);
        cd.GetAlbumPerformer(text, block, p, n);
        for (int track = 0; track <= 100; ++track) {
            cd.GetTitle(text, block, track, p, n);
            cd.GetPerformer(text, block, track, p, n);
        }
    }
    return 0;
}

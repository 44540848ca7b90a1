// Produced VOB files read back as the information-file builder reads them: one or two
// files (the input's pieces cut at "FUZZ") scanned for cells and VOBUs from their
// navigation packs, their video and audio probed and the presentation interval read.
#include <string>

#include "fuzz/fuzz_support.h"
#include "vtsauthor/ifo/analyze_vob.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Root();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto parts = fuzz::Split(data, size, 2);
    CAnalyzeVOB vob;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string name = "VTS_01_" + std::to_string(i + 1) + ".VOB";
        vob.AddFile(fuzz::WideInput(reinterpret_cast<const uint8_t*>(parts[i].data()), parts[i].size(), name.c_str()).c_str());
    }
    if (vob.GetFileCount() == 0) return 0;
    if (vob.Scan(nullptr, nullptr)) {
        for (int c = 0; c < vob.GetCellCount(); ++c) {
            CCellParam* cell = vob.GetCell(c);
            int32_t a, b, s, e;
            for (int v = 0; cell && v < cell->GetVobuCount(); ++v) cell->GetVobu(v, &a, &b, &s, &e);
        }
    }
    vob.ProbeVideo();
    vob.ProbeAudio();
    vob.ReadPresentationInterval();
    return 0;
}

// The VIDEO_TS information files as the UDF builder reads them when it lays out a DVD-Video:
// the video manager's title table and each title set's sizes (VIDEO_TS.IFO, then
// VTS_01_0.IFO and VTS_02_0.IFO, the input's pieces cut at "FUZZ"), and the cell starts of
// a title set's program chains.
#include <cstring>
#include <vector>

#include "burnengine/image/fs/udfbuilder.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Root();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> parts = fuzz::Split(data, size, 3);
    static const char* kNames[] = {"VIDEO_TS.IFO", "VTS_01_0.IFO", "VTS_02_0.IFO"};
    std::vector<std::string> paths;
    std::vector<FileTreeNode> nodes(3);
    for (size_t i = 0; i < 3; ++i) {
        paths.push_back(fuzz::WriteInput(reinterpret_cast<const uint8_t*>(parts[i].data()), parts[i].size(), kNames[i]));
        std::memset(&nodes[i], 0, sizeof nodes[i]);
        nodes[i].tag = kFileTreeNodeTag;
        nodes[i].name = const_cast<char*>(kNames[i]);
        nodes[i].sourcePath = paths[i].data();
        nodes[i].sizeLow = static_cast<DWORD>(parts[i].size());
        nodes[i].next = i + 1 < 3 ? &nodes[i + 1] : nullptr;
    }
    CUdfDvdBuilder builder;
    DvdVideoLayout layout{};
    builder.ReadVideoManagerLayout(&nodes[0], &layout);
    if (layout.count > 99) __builtin_trap();
    std::vector<DWORD> starts;
    CUdfDvdBuilder::ReadCellStarts(paths[1].c_str(), 1000, &starts);
    return 0;
}

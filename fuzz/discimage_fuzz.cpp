// Disc images read as an earlier session: the input is the image from sector 16 on (the
// volume descriptors), behind sixteen empty sectors and padded to whole sectors; its
// file system is told and its tree imported through ISO 9660 or UDF.
#include <vector>

#include "burnengine/image/fs/discreader.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Root();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (4u << 20)) return 0;
    std::vector<uint8_t> image(16 * 2048, 0);
    image.insert(image.end(), data, data + size);
    image.resize((image.size() + 2047) / 2048 * 2048, 0);
    const std::string path = fuzz::WriteInput(image.data(), image.size(), "session.iso");
    DiscFsSource source{1, 0, path.c_str(), nullptr, nullptr, 0};
    CDiscFsReader reader;
    DiscFsRecord record{};
    reader.DetectFileSystem(&source, &record);
    BYTE descriptor[2048];
    DWORD start = 0;
    CDiscFsReader tree;
    tree.ReadTree(&source, descriptor, &start);
    return 0;
}

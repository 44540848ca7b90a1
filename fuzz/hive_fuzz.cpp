// Registry hive files: parsed, written back, and the written form parsed again to the same text.
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/registry/hive.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Root();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace plat::regimpl;
    Key root;
    uint64_t nextId = 0;
    std::string error;
    ParseHive(std::string_view(reinterpret_cast<const char*>(data), size), root, nextId, error);
    const std::string text = SerializeHive(root, nextId);
    Key again;
    uint64_t againId = 0;
    // What this system writes it reads back whole, to the same text.
    if (!ParseHive(text, again, againId, error) || SerializeHive(again, againId) != text) std::abort();
    return 0;
}

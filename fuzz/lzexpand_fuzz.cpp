// LZ-compressed files (the 'SZDD' form that compress.exe writes) expanded through the
// kernel's LZ functions, in small and large reads.
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/kernel/lzexpand.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Root();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::WriteInput(data, size, "packed.ex_");
    const INT file = LZOpenFileA(path.c_str(), nullptr, OF_READ);
    if (file < 0) return 0;
    std::vector<char> buffer(70000);
    INT chunk = 1;
    size_t total = 0;
    for (;;) {
        const INT n = LZRead(file, buffer.data(), chunk);
        if (n <= 0) break;
        if (n > chunk) __builtin_trap();
        total += static_cast<size_t>(n);
        // Expanded output is bounded by what the LZ code can make of the input.
        if (total > size * 20 + 4096) __builtin_trap();
        chunk = chunk < 65536 ? chunk * 4 : chunk;
    }
    LZClose(file);
    return 0;
}

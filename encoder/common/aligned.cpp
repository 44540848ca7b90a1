#include "encoder/common/aligned.h"

#include <cstdint>
#include <cstdlib>

namespace mpegenc {

void* aligned_alloc_16(size_t size) {
    if (size > SIZE_MAX - 16) return nullptr;
    unsigned char* raw = static_cast<unsigned char*>(std::malloc(size + 16));
    if (!raw) return nullptr;
    // First 16-byte boundary strictly above the start: 16 bytes up when already aligned.
    size_t distance = 16 - (reinterpret_cast<uintptr_t>(raw) & 15);
    unsigned char* block = raw + distance;
    block[-1] = static_cast<unsigned char>(distance);
    return block;
}

void aligned_free_16(void* block) {
    if (!block) return;
    unsigned char* p = static_cast<unsigned char*>(block);
    std::free(p - p[-1]);
}

}  // namespace mpegenc

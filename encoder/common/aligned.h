// 16-byte aligned blocks for picture planes. The byte just below the returned address holds
// the distance (1..16) back to the start of the underlying allocation.
#pragma once

#include <cstddef>

namespace mpegenc {

void* aligned_alloc_16(size_t size);  // null when memory is short or the size overflows
void aligned_free_16(void* block);    // null is ignored

}  // namespace mpegenc

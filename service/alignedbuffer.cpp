#include "service/alignedbuffer.h"

#include <cstdint>
#include <cstring>
#include <new>

BYTE* CAlignedBuffer::Resize(DWORD size) {
    if (size > size_) {
        Free();
        block_ = new (std::nothrow) BYTE[static_cast<size_t>(size) + 15];
        if (!block_) return nullptr;
        const auto address = reinterpret_cast<uintptr_t>(block_);
        start_ = block_ + ((16 - (address & 15)) & 15);
        size_ = size;
    }
    if (start_) std::memset(start_, 0, size_);
    return start_;
}

void CAlignedBuffer::Free() {
    delete[] block_;
    block_ = nullptr;
    start_ = nullptr;
    size_ = 0;
}

#include "service/alignedbuffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <new>

namespace {

// Blocks from this size up are mapped from the system: they come zeroed, take memory only
// where they are written, and go back to the system when freed (the heap would keep a
// freed block this large for its next use).
constexpr DWORD kMappedFrom = 64 * 1024;

size_t PageRounded(DWORD size) {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return (static_cast<size_t>(size) + page - 1) / page * page;
}

}  // namespace

BYTE* CAlignedBuffer::Resize(DWORD size) {
    if (size > size_) {
        Free();
        if (size >= kMappedFrom) {
            void* block = ::mmap(nullptr, PageRounded(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (block == MAP_FAILED) return nullptr;
            block_ = start_ = static_cast<BYTE*>(block);  // page-aligned, and zero already
            size_ = size;
            mapped_ = true;
            return start_;
        }
        block_ = new (std::nothrow) BYTE[static_cast<size_t>(size) + 15];
        if (!block_) return nullptr;
        const auto address = reinterpret_cast<uintptr_t>(block_);
        start_ = block_ + ((16 - (address & 15)) & 15);
        size_ = size;
    }
    if (mapped_) {
        // Hands the pages back: the block reads as zero again and holds no memory until
        // it is written.
        if (::madvise(start_, PageRounded(size_), MADV_DONTNEED) != 0) std::memset(start_, 0, size_);
    } else if (start_) {
        std::memset(start_, 0, size_);
    }
    return start_;
}

void CAlignedBuffer::Free() {
    if (mapped_) ::munmap(block_, PageRounded(size_));
    else delete[] block_;
    block_ = nullptr;
    start_ = nullptr;
    size_ = 0;
    mapped_ = false;
}

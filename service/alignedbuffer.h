// A buffer whose usable start is aligned to 16 bytes; it only grows, and is zero-filled
// each time it is sized. The service's executor and the controller keep their CDB, sense
// and data buffers in these. A large block holds memory only where it has been written
// since it was last sized, so a command that announces much data and moves little costs
// little.
#pragma once

#include "platform/base/types.h"

class CAlignedBuffer {
public:
    CAlignedBuffer() = default;
    ~CAlignedBuffer() { Free(); }
    CAlignedBuffer(const CAlignedBuffer&) = delete;
    CAlignedBuffer& operator=(const CAlignedBuffer&) = delete;

    // Makes the buffer hold at least `size` bytes (a smaller request keeps the larger
    // block), zeroes all of it and returns its start; null when the memory runs out (the
    // buffer is then empty).
    BYTE* Resize(DWORD size);
    BYTE* Data() const { return start_; }
    DWORD Size() const { return size_; }
    void Free();

private:
    BYTE* block_ = nullptr;
    BYTE* start_ = nullptr;
    DWORD size_ = 0;
    bool mapped_ = false;  // mapped from the system rather than taken from the heap
};

// Whether a transfer of whole blocks fits a buffer. The command block's transfer block size
// may be the drive's own (it reported it, or refused a change), so a reader whose buffer was
// made for a block size of its choice checks before it reads.
#pragma once

#include <cstddef>

#include "drivers/core/sff_context.h"

// The drivers' code for an unsupported path (1001): here a block length no transfer can use.
inline constexpr DWORD kScsiErrBlockLength = 1001;

// Whether `count` blocks at the block's current transfer block size fit `bytes` bytes.
inline bool ScsiBlocksFit(const SffCommandBlock* block, DWORD count, size_t bytes) {
    return static_cast<size_t>(block->blockSize) * count <= bytes;
}

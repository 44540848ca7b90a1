// The chain's and the stage header's field offsets, pinned at compile time. Both modules that
// share a chain by address compile this header, so a change of layout stops the build.
#pragma once

#include <cstddef>

#include "pixel/pixelfilter.h"

#pragma GCC diagnostic push
// The stage has a virtual table, so it is not standard-layout; the compiler places the table
// pointer first and the header fields after it, which is what is checked here.
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace pixel {

constexpr size_t kPtr = sizeof(void*);

static_assert(offsetof(CFilterManager, stageCount) == 0);
static_assert(offsetof(CFilterManager, capacity) == 4);
static_assert(offsetof(CFilterManager, stages) == 8);
static_assert(offsetof(CFilterManager, workBuffer) == 8 + kPtr);
static_assert(offsetof(CFilterManager, workPixels) == 8 + 2 * kPtr);
static_assert(offsetof(CFilterManager, converters) == (kPtr == 8 ? 32 : 20));
static_assert(offsetof(CFilterManager, processorLevel) == (kPtr == 8 ? 40 : 24));
static_assert(offsetof(CFilterManager, length) == (kPtr == 8 ? 44 : 28));
static_assert(sizeof(CFilterManager) == (kPtr == 8 ? 48 : 32));

static_assert(offsetof(CPixelFilter, enabled) == kPtr);
static_assert(offsetof(CPixelFilter, stageCode) == kPtr + 1);
static_assert(offsetof(CPixelFilter, processorLevel) == kPtr + 2);
static_assert(offsetof(CPixelFilter, scratch) == 2 * kPtr);
static_assert(offsetof(CPixelFilter, scratchSize) == 3 * kPtr);

// The offsets as this module compiled them, in header order (chain fields, then the stage
// header's enabled, stageCode, processorLevel, scratch, scratchSize).
inline void ChainLayout(size_t offsets[13]) {
    const size_t values[13] = {
        offsetof(CFilterManager, stageCount),   offsetof(CFilterManager, capacity),
        offsetof(CFilterManager, stages),       offsetof(CFilterManager, workBuffer),
        offsetof(CFilterManager, workPixels),   offsetof(CFilterManager, converters),
        offsetof(CFilterManager, processorLevel), offsetof(CFilterManager, length),
        offsetof(CPixelFilter, enabled),        offsetof(CPixelFilter, stageCode),
        offsetof(CPixelFilter, processorLevel), offsetof(CPixelFilter, scratch),
        offsetof(CPixelFilter, scratchSize)};
    for (int i = 0; i < 13; ++i) offsets[i] = values[i];
}

}  // namespace pixel

#pragma GCC diagnostic pop

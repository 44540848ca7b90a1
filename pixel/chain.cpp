// The chain: stage list, work area and the run over the enabled stages.
#include <atomic>
#include <cstring>

#include "pixel/cpu.h"
#include "pixel/layout.h"
#include "pixel/pixelfilter.h"
#include "platform/kernel/globalmem.h"

namespace pixel {

namespace {
// Counts down the PixelAlloc calls up to and including the one made to fail; 0 means no failure is
// armed.
std::atomic<int> g_failCountdown{0};
}  // namespace

size_t FrameBytes(uint32_t width, uint32_t height) {
    if (!width || !height) return 0;
    // The product is taken in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass the limit
    // below.
    const uint64_t pixels = uint64_t(width) * height;
    if (pixels > kMaxFramePixels) return 0;
    return size_t(pixels) * 4;
}

void* PixelAlloc(size_t bytes) {
    int left = g_failCountdown.load();
    if (left > 0) {
        g_failCountdown.store(left - 1);
        // The counter has just gone to 0, so later calls allocate normally again. Armed with 3,
        // two calls succeed and the third returns null.
        if (left == 1) return nullptr;
    }
    return GlobalAlloc(GMEM_FIXED, bytes);
}

void PixelFree(void* block) {
    if (block) GlobalFree(block);
}

void SetPixelAllocFailure(int countdown) { g_failCountdown.store(countdown > 0 ? countdown : 0); }

}  // namespace pixel

using pixel::PixelAlloc;
using pixel::PixelFree;

// ---- Stage base ------------------------------------------------------------------------------

CPixelFilter::CPixelFilter(uint8_t code)
    : enabled(1), stageCode(code), processorLevel(static_cast<uint8_t>(GetProcessorLevel())), scratch(nullptr),
      scratchSize(0) {}

CPixelFilter::~CPixelFilter() { FreeScratch(); }

int CPixelFilter::EnsureScratch(uint32_t bytes) {
    // The size must match exactly, so a smaller request reallocates too, and old contents are not
    // carried over. With an unchanged size the block keeps its bytes.
    if (scratch && scratchSize != bytes) FreeScratch();
    if (!scratch) {
        scratch = static_cast<uint8_t*>(PixelAlloc(bytes));
        if (!scratch) {
            scratchSize = 0;
            return 1;
        }
        scratchSize = bytes;
    }
    return 0;
}

void CPixelFilter::FreeScratch() {
    PixelFree(scratch);
    scratch = nullptr;
    scratchSize = 0;
}

// ---- Chain ----------------------------------------------------------------------------------

CFilterManager::CFilterManager()
    : stageCount(0), capacity(8), stages(nullptr), workBuffer(nullptr), workPixels(0), converters(nullptr),
      processorLevel(GetProcessorLevel()), length(0) {
    // If this fails, stages stays null and the next AddStage allocates the array instead.
    stages = static_cast<CPixelFilter**>(PixelAlloc(8 * sizeof(CPixelFilter*)));
    pixel::SelectColorConverters(&converters, processorLevel);
}

CFilterManager::~CFilterManager() { FreeBuffers(); }

// Releases the array and the work area, but does not delete the stage objects. The chain stays
// usable: Run then just copies the source, and AddStage starts a new array.
void CFilterManager::FreeBuffers() {
    PixelFree(stages);
    stages = nullptr;
    stageCount = 0;
    PixelFree(workBuffer);
    workBuffer = nullptr;
    workPixels = 0;
}

int CFilterManager::AddStage(CPixelFilter* stage) {
    if (!stage) return 1;
    if (!stages || stageCount >= capacity) {
        const int grown = stages ? capacity + 8 : 8;
        // The new array is allocated before the old one goes, so a failure leaves the list as it
        // was. A ninth stage grows a full array of 8 slots to 16.
        auto** array = static_cast<CPixelFilter**>(PixelAlloc(size_t(grown) * sizeof(CPixelFilter*)));
        if (!array) return 1;
        if (stages && stageCount > 0) std::memcpy(array, stages, size_t(stageCount) * sizeof(CPixelFilter*));
        PixelFree(stages);
        stages = array;
        capacity = grown;
    }
    stages[stageCount++] = stage;
    return 0;
}

int CFilterManager::RemoveAll() {
    if (stageCount == 0 && stages) return 0;
    // A fresh array of 8 slots replaces the old one; if it cannot be had, the old list stays
    // whole. The stage objects are not deleted.
    auto** array = static_cast<CPixelFilter**>(PixelAlloc(8 * sizeof(CPixelFilter*)));
    if (!array) return 1;
    PixelFree(stages);
    stages = array;
    stageCount = 0;
    capacity = 8;
    return 0;
}

CPixelFilter* CFilterManager::GetStage(int index) const {
    if (!stages || index < 0 || index >= stageCount) return nullptr;
    return stages[index];
}

uint8_t CFilterManager::GetStageCode(int index) const {
    CPixelFilter* stage = GetStage(index);
    return stage ? stage->stageCode : 0xFF;
}

// Applies the same test as Run: enabled must equal 1, not just be non-zero. Run also stops at
// kMaxRunStages, so this count can exceed the stages it runs.
int CFilterManager::CountEnabled() const {
    int count = 0;
    for (int i = 0; stages && i < stageCount; ++i)
        if (stages[i] && stages[i]->enabled == 1) ++count;
    return count;
}

int CFilterManager::AllocBuffers(uint32_t pixelCount) {
    if (pixelCount == 0 || pixelCount > pixel::kMaxFramePixels) return 1;
    // workPixels counts the pixels of both work frames: a frame of 100 x 50 gives 10000 here and a
    // block of 40000 bytes.
    if (workBuffer && 2 * pixelCount != workPixels) {
        PixelFree(workBuffer);
        workBuffer = nullptr;
        workPixels = 0;
    }
    if (!workBuffer) {
        workBuffer = static_cast<uint8_t*>(PixelAlloc(size_t(pixelCount) * 8));
        if (!workBuffer) return 1;
        workPixels = 2 * pixelCount;
    }
    return 0;
}

int CFilterManager::Run(const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height,
                        uint32_t frameNumber) {
    const size_t bytes = pixel::FrameBytes(width, height);
    if (!source || !bytes) return 1;
    if (AllocBuffers(width * height)) return 1;
    // Without a destination the result stays in the work area.
    uint8_t* const buffers[2] = {WorkFrame(0), WorkFrame(1)};

    CPixelFilter* run[kMaxRunStages];
    int count = 0;
    for (int i = 0; stages && i < stageCount && count < kMaxRunStages; ++i)
        if (stages[i] && stages[i]->enabled == 1) run[count++] = stages[i];
    if (count == 0) {
        std::memcpy(destination ? destination : buffers[0], source, bytes);
        return 0;
    }

    const uint8_t* current = source;
    int toggle = 0;
    // All stages but the last alternate between the two work frames. With stages A, B, C, A writes
    // frame 0, B reads it and writes frame 1, and C reads that. If B returns non-zero, current and
    // toggle stay, so C reads A's result and B's output is ignored.
    for (int i = 0; i + 1 < count; ++i) {
        if (run[i]->Process(current, buffers[toggle], width, height, frameNumber) == 0) {
            current = buffers[toggle];
            toggle ^= 1;
        }
    }
    // The toggled frame is not the one current points to, so the last stage does not write over
    // its own input.
    uint8_t* last = destination ? destination : buffers[toggle];
    if (run[count - 1]->Process(current, last, width, height, frameNumber) != 0)
        std::memcpy(last, source, bytes);
    return 0;
}

void CFilterManager::ToYCbCr(uint8_t* pixels, uint32_t count) {
    if (pixels && converters) converters->rgbToYCbCr(pixels, pixels, count);
}

void CFilterManager::ToRGB(uint8_t* pixels, uint32_t count) {
    if (pixels && converters) converters->yCbCrToRgb(pixels, pixels, count);
}

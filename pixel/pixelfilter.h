// The pixel-filter chain and the stage base.
//
// A chain (`CFilterManager`) is an ordered list of stages (`CPixelFilter`); each stage turns
// one frame into another through its one virtual operation, Process. The program hands the
// chain's address to effectfilter, which runs it from another module with its own copy of
// this code: both sides compile this one header, so the field order below is an interface
// between modules and must not change.
//
// Frame format: width × height pixels of 4 bytes, rows top first, no padding; byte 0 Cb,
// byte 1 Cr (both offset by 128), byte 2 Y, byte 3 unused.
//
// All memory of the chain and of the stages (stage array, work area, scratch) is fixed
// global-heap memory (GlobalAlloc), because the other module frees and reallocates the
// chain's work area through these same fields.
//
// Results: 0 done, 1 failure (missing argument, zero size, frame too large, out of memory).
#pragma once

#include <cstddef>
#include <cstdint>

#include "pixel/colorconv.h"

namespace pixel {

// Frames larger than this many pixels are refused (the work area holds two frames, the
// noise-cut history six, and sizes are kept in 32 bits).
constexpr size_t kMaxFramePixels = size_t(1) << 26;

// The byte size of a width × height frame, or 0 when a size is 0 or the frame is too large.
size_t FrameBytes(uint32_t width, uint32_t height);

// Fixed global-heap blocks for the chain and the stages.
void* PixelAlloc(size_t bytes);
void PixelFree(void* block);
// Test hook: the `countdown`-th PixelAlloc from now fails (1 = the next one); 0 turns it off.
void SetPixelAllocFailure(int countdown);

}  // namespace pixel

// Stage codes (not the filter kinds of the settings record).
enum PixelStageCode : uint8_t {
    kStageNonInterless = 0,
    kStageNoisCut = 1,
    kStageVerticalGhostCut = 2,
    kStageGhostCut = 3,
    kStageSharpness = 4,
    kStageEdge = 5,
    kStageAdjustColor = 6,
    kStageAdjustContrast = 7,
};

// Stage base. The object starts with its virtual table (slot 0 Process, the only virtual
// operation; the destructor is not virtual), then the header fields below.
class CPixelFilter {
public:
    // Reads `source` and writes `destination` (never the same buffer), both width × height
    // frames. frameNumber is a running frame number; only the noise-cut stage uses it.
    virtual int Process(const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height,
                        uint32_t frameNumber) = 0;

    // Makes the scratch `bytes` long: a buffer of another size is freed and a new one
    // allocated. 0, or 1 when the allocation fails (the size is then 0).
    int EnsureScratch(uint32_t bytes);
    void FreeScratch();

    uint8_t enabled;         // 1 = the chain runs this stage
    uint8_t stageCode;       // PixelStageCode
    uint8_t processorLevel;  // 0..5, taken at construction; picks the kernels
    uint8_t* scratch;        // fixed global-heap memory, or null
    uint32_t scratchSize;    // bytes

protected:
    explicit CPixelFilter(uint8_t code);
    ~CPixelFilter();
    CPixelFilter(const CPixelFilter&) = delete;
    CPixelFilter& operator=(const CPixelFilter&) = delete;
};

// The chain. Plain fields in this order; the array and the work area are fixed global-heap
// memory. The chain does not own its stages.
struct CFilterManager {
    int32_t stageCount;                    // stages in the list
    int32_t capacity;                      // slots in the stage array (8 after construction)
    CPixelFilter** stages;                 // array of capacity stage pointers, or null
    uint8_t* workBuffer;                   // two frames back to back, or null
    uint32_t workPixels;                   // twice the pixel count of one work frame, 0 without
    const pixel::ColorConverters* converters;  // converter row for processorLevel
    int32_t processorLevel;                // 0..5
    uint32_t length;                       // the movie's frame count, set by the timeline; 0 after
                                           // construction (effectfilter scales its progress by it)

    CFilterManager();
    ~CFilterManager();
    CFilterManager(const CFilterManager&) = delete;
    CFilterManager& operator=(const CFilterManager&) = delete;

    int AddStage(CPixelFilter* stage);
    int RemoveAll();
    CPixelFilter* GetStage(int index) const;
    uint8_t GetStageCode(int index) const;  // 0xFF past the end
    int CountEnabled() const;
    int Run(const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height, uint32_t frameNumber);
    int AllocBuffers(uint32_t pixelCount);
    void ToYCbCr(uint8_t* pixels, uint32_t count);
    void ToRGB(uint8_t* pixels, uint32_t count);
    void FreeBuffers();

    // Buffer 0 and buffer 1 of the work area.
    uint8_t* WorkFrame(int which) const {
        return workBuffer ? workBuffer + (which ? size_t(workPixels) * 2 : 0) : nullptr;
    }
};

// The most stages one run applies; enabled stages past these are not run.
constexpr int kMaxRunStages = 32;

// The eight stages of the pixel-filter chain. Each works on the chain's frame format
// (bytes Cb, Cr, Y, unused) and gives 0 when it wrote the destination, 1 on failure (missing
// frame, zero size, frame too large, allocation failure); the chain skips a failing stage.
//
// Parameters are plain fields that the dialogs and the movie write directly (with the
// rebuild flags where a stage keeps tables); a stage picks a change up at its next frame.
#pragma once

#include "pixel/pixelfilter.h"

// One row of a frame: (source row(s) ..., destination row, width in pixels).
typedef void (*PixelLineAverageFn)(const uint8_t* a, const uint8_t* b, uint8_t* out, uint32_t width);
typedef void (*PixelGhostLineFn)(const uint8_t* in, uint8_t* out, uint32_t width, uint32_t offset, int w0, int w1);
// Sharpening and edge kernels over one row: above, row, below (unused by the edge kernel).
typedef void (*PixelRowKernelFn)(const uint8_t* above, const uint8_t* row, const uint8_t* below, uint8_t* out,
                                 uint32_t width, int strength);

// ---- Colour: brightness, saturation, hue (stage code 6) -----------------------------------

class CAdjustColorFilter final : public CPixelFilter {
public:
    CAdjustColorFilter();
    ~CAdjustColorFilter();
    int Process(const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height,
                uint32_t frameNumber) override;

    uint16_t brightness;  // 256 = no change
    uint16_t saturation;  // 256 = no change
    uint16_t hue;         // 256 = no change
    uint32_t cbTable[65536];  // indexed by Cr × 256 + Cb of the input pixel; low byte used
    uint32_t crTable[65536];
    uint32_t lumaTable[256];  // indexed by Y
    int32_t lumaRebuild;      // set by whoever changes brightness
    int32_t chromaRebuild;    // set by whoever changes saturation or hue

private:
    void BuildLuma();
    void BuildChroma();
};

// ---- Contrast (stage code 7) -------------------------------------------------------------

class CAdjustContrastFilter final : public CPixelFilter {
public:
    CAdjustContrastFilter();
    ~CAdjustContrastFilter();
    int Process(const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height,
                uint32_t frameNumber) override;
    void SetContrast(uint8_t value);

    uint8_t factor;      // 128 = no change
    uint8_t table[256];
    int32_t tableRebuild;
};

// ---- De-interlace (stage code 0) -----------------------------------------------------------

class CNonInterlessFilter final : public CPixelFilter {
public:
    CNonInterlessFilter();
    ~CNonInterlessFilter();
    int Process(const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height,
                uint32_t frameNumber) override;

    // 0 rows 0,0,2,2..., 1 odd rows averaged, 2 rows 1,1,3,3..., 3 even rows averaged,
    // 4 every row blended with its neighbours; above 4 as 0.
    uint8_t mode;
    PixelLineAverageFn lineAverage;  // scalar at level 0, vector above (same results)
};

// ---- Ghost cut (stage code 3) ----------------------------------------------------------------

struct PixelGhostLayer {
    uint8_t offset;    // pixels to the left where the echo's source lies
    uint8_t strength;  // 128 = no change
    uint8_t on;        // 0 = off
    uint8_t spare;
};

class CGhostCutFilter final : public CPixelFilter {
public:
    CGhostCutFilter();
    ~CGhostCutFilter();
    int Process(const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height,
                uint32_t frameNumber) override;
    // Index above 7: ignored.
    void SetLayer(int index, uint8_t offset, uint8_t strength, uint8_t on);

    PixelGhostLayer layers[8];
    PixelGhostLineFn lineKernel;  // scalar at level 0, vector above (same results)
};

// ---- Vertical ghost cut (stage code 2) -------------------------------------------------------

class CVerticalGhostCutFilter final : public CPixelFilter {
public:
    CVerticalGhostCutFilter();
    ~CVerticalGhostCutFilter();
    int Process(const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height,
                uint32_t frameNumber) override;

    void SetStartLine(int row);
    void SetEndLine(int row);
    void SetLines(int start, int end);
    // Loads a stored table of measured gains: 0, or 1 (missing table, zero count, no memory).
    int SetColumnGains(const uint16_t* gains, int count);
    // The measured table and its count (the table stays the stage's); 1 when an out pointer
    // is missing.
    int GetColumnGains(const uint16_t** gains, int* count) const;

    // The measured gains (255 = unity) and the applied gains (8.8 fixed point), gainCount each.
    const uint16_t* MeasuredGains() const { return reinterpret_cast<const uint16_t*>(scratch); }
    const uint16_t* AppliedGains() const { return MeasuredGains() + gainCount; }

    uint8_t strength;  // 0 = applied gains unity, 255 = measured gains as they are
    int32_t gainCount;
    int32_t startRow, endRow;  // the band of rows measured
    int32_t remeasure, rederive, measureOnly;

private:
    int Measure(const uint8_t* source, uint32_t width, uint32_t height);
    void Derive();
};

// ---- Sharpness (stage code 4) ----------------------------------------------------------------

class CSharpnessFilter final : public CPixelFilter {
public:
    CSharpnessFilter();
    ~CSharpnessFilter();
    int Process(const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height,
                uint32_t frameNumber) override;

    uint8_t strength;       // 128 after construction
    uint8_t neighbourhood;  // 0 = four neighbours, anything else eight
    PixelRowKernelFn kernel4, kernel8;  // vector at level 5, scalar below
};

// ---- Edge (stage code 5) ---------------------------------------------------------------------

class CEdgeFilter final : public CPixelFilter {
public:
    CEdgeFilter();
    ~CEdgeFilter();
    int Process(const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height,
                uint32_t frameNumber) override;

    uint8_t strength;         // 128 after construction
    PixelRowKernelFn kernel;  // level 0 raises and lowers; levels 1..5 only darken
};

// ---- Noise cut (stage code 1) ----------------------------------------------------------------

// One frame of the noise cut: for every interior pixel the triples chosen against each of the
// n earlier frames are summed and blended with the source; borders are copied.
struct PixelNoisePass {
    const uint8_t* current;         // this frame (its history slot)
    const uint8_t* earlier[5];      // the earlier frames, nearest first
    int count;                      // n, 0..5
    int colorLimit, detailLimit;    // colour threshold >> 3, detail threshold
    uint32_t inv, a0, a1;           // 65535 / n and the blend weights
};
typedef void (*PixelNoiseKernelFn)(const PixelNoisePass& pass, const uint8_t* source, uint8_t* destination,
                                   uint32_t width, uint32_t height);

class CNoisCutFilter final : public CPixelFilter {
public:
    CNoisCutFilter();
    ~CNoisCutFilter();
    // With recordOnly set the frame only goes into the history and destination may be null.
    int Process(const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height,
                uint32_t frameNumber) override;

    uint8_t strength;         // weight of the filtered result, strength / 255
    uint8_t depth;            // earlier frames consulted (at most 5 are kept)
    uint8_t colorThreshold;   // an earlier pixel is taken below colorThreshold >> 3
    uint8_t detailThreshold;  // a luma Laplacian above it keeps the pixel
    uint8_t storedCount;      // 0..6
    uint8_t ringPosition;     // 0..5
    int32_t recordOnly;
    uint32_t lastFrame;       // 0xFFFFFFFF after construction
    // Accumulates the passes and blends: the vector kernel (level 5) sums with saturation
    // and shifts each blend product before adding; the integer kernel below.
    PixelNoiseKernelFn kernel;
};

// The level 5 sharpening arithmetic pixel by pixel (the reference for the SSE2 kernels);
// neighbours 4 or 8.
void PixelSharpenRowLanes(const uint8_t* above, const uint8_t* row, const uint8_t* below, uint8_t* out, uint32_t width,
                          int strength, int neighbours);

// The levels 1..5 edge arithmetic byte by byte, without vector instructions (the reference
// for the SSE2 kernel).
void PixelEdgeRowLanes(const uint8_t* above, const uint8_t* row, const uint8_t* below, uint8_t* out, uint32_t width,
                       int strength);

// The level 5 noise-cut arithmetic pixel by pixel (the reference for the SSE2 kernel).
void PixelNoiseLanes(const PixelNoisePass& pass, const uint8_t* source, uint8_t* destination, uint32_t width,
                     uint32_t height);

// Stage code for a filter kind of the settings record, 0xFF for an unknown kind.
uint8_t StageCodeForKind(int kind);

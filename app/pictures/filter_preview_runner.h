// CFilterPreviewRunner: the filtered preview of one movie frame. It works on a short run of
// frames ending at the current one, so that the noise-cut stage has its history and the
// vertical ghost-cut stage measures its gains on the frame as it reaches that stage, and it
// runs the movie's own chain with the stages switched on and off as each step needs.
//
// Calling order: Attach, FramesNeeded, (the caller grabs that many frames), LoadFrames, Prime,
// ProcessCurrent, EnableAll. Prime and ProcessCurrent leave the stages' enabled bytes and the
// noise-cut and vertical ghost-cut flags changed; EnableAll switches every stage back on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pixel/pixelfilter.h"

// Result codes of the runner's operations.
enum FilterPreviewResult {
    kPreviewDone = 0,
    kPreviewMissingArgument = 2,
    kPreviewNoMemory = 3,
    kPreviewBadIndices = 4,
    kPreviewNotAttached = 5,
    kPreviewNoNoiseStage = 17,
    kPreviewRunFailed = 18,
};

class CFilterPreviewRunner {
public:
    // The most frames one preview loads: the current one and five earlier ones.
    static constexpr int kMaxFrames = 6;

    CFilterPreviewRunner() = default;
    ~CFilterPreviewRunner();
    CFilterPreviewRunner(const CFilterPreviewRunner&) = delete;
    CFilterPreviewRunner& operator=(const CFilterPreviewRunner&) = delete;

    // Binds the runner to a chain, the stage under adjustment (or none) and the frame size.
    // 2 when the chain, width or height is missing; otherwise Locate's result.
    int Attach(CPixelFilter* selected, CFilterManager* chain, uint32_t width, uint32_t height);
    // Finds the selected stage (s; the stage count when it is not in the chain) and the
    // noise-cut stage (z; -1 without one). 5 when nothing is attached.
    int Locate();
    // How many frames ending at movie frame r the preview needs: 0 without a chain.
    int FramesNeeded(int r);
    // Copies `count` 32-bit RGB frames (top row first) into the frame store and converts them
    // to the chain's format: 2 (no array or a missing frame), 5, 3 or 0.
    int LoadFrames(uint8_t* const* frames, int count);
    // Runs the stages before the selected one over the loaded frames and fills the noise-cut
    // history where it comes before or is the selected stage: 0, 4, 5, 17 or 18.
    int Prime();
    // The filtered current frame as 32-bit RGB in `destination` (width × height pixels), or
    // null on failure.
    uint8_t* ProcessCurrent(uint8_t* destination);
    // Switches every stage of the chain on. 0.
    int EnableAll();
    // Keeps a frame store of `bytes` (a store of another size is freed first): 0, or 3.
    int EnsureFrames(size_t bytes);
    void FreeFrames();

    // State, for the owner and tests.
    int SelectedIndex() const { return m_nSelected; }
    int NoiseIndex() const { return m_nNoise; }
    int LoadedCount() const { return m_nLoaded; }
    int CurrentFrame() const { return m_nFrame; }
    // Loaded frame j (0 the oldest) in the chain's format; the work slot after the last.
    uint8_t* Frame(int j) const;
    uint8_t* WorkSlot() const { return m_pWork; }

private:
    size_t FrameSize() const { return size_t(m_nWidth) * m_nHeight * 4; }
    // Enables stages first..last (inclusive; an empty range does nothing) or disables them.
    void SetEnabled(int first, int last, bool on);
    // Runs loaded frame j through the chain into `destination` (none: the chain's work area)
    // with frame number `number`; copy back puts the work slot over frame j. false on failure.
    bool RunFrame(int j, uint8_t* destination, int number);
    bool RunAndCopyBack(int j, int number);
    // m = min(r, noise-cut depth).
    int HistoryFrames(const CPixelFilter* noise) const;

    uint32_t m_nWidth = 0;
    uint32_t m_nHeight = 0;
    CFilterManager* m_pChain = nullptr;
    CPixelFilter* m_pSelected = nullptr;
    int m_nFrame = 0;
    uint8_t* m_pStore = nullptr;  // loaded frames one after another, then the work slot
    uint8_t* m_pWork = nullptr;
    size_t m_nStoreBytes = 0;
    int m_nLoaded = 0;
    int m_nSelected = -1;
    int m_nNoise = -1;
};

// CImageFilterTool: the picture the movie setting dialog shows while a filter dialog is open:
// the movie's current frame with its filter chain applied, as a complete 32-bit BMP file
// image in memory (file header, info header, pixels with the bottom row first).
//
// Calling order: Attach when the dialog takes a movie; SelectFilter when a filter dialog
// opens; Reprocess (after the dialog's enable toggle) and RenderPreview while the user
// changes values; RestoreStages when the dialog closes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/pictures/filter_movie.h"
#include "app/pictures/filter_preview_runner.h"
#include "pixel/filterinfo.h"

// Sizes of the two BMP headers at the front of the preview image.
constexpr size_t kBmpFileHeaderBytes = 14;
constexpr size_t kBmpInfoHeaderBytes = 40;
constexpr size_t kBmpHeaderBytes = kBmpFileHeaderBytes + kBmpInfoHeaderBytes;

class CImageFilterTool {
public:
    CImageFilterTool() = default;
    virtual ~CImageFilterTool();
    CImageFilterTool(const CImageFilterTool&) = delete;
    CImageFilterTool& operator=(const CImageFilterTool&) = delete;

    // Binds the tool to a movie and its chain, frees the buffers, takes the frame size and
    // fills the headers. Returns the image's pixel bytes (0 while the movie has no size).
    size_t Attach(IFilterMovie* movie, CFilterManager* chain);
    // Prepares the preview for one filter kind: the preview image, or null (no frame size, no
    // frame duration or position, or the frames could not be grabbed).
    const uint8_t* SelectFilter(int kind);
    // Re-runs the chain after the open dialog's enable toggle changed: 0, or the runner's code.
    int Reprocess(const DIGITALFILTERINFO* record);
    // The filtered frame in the preview image; null before a SelectFilter that allocated it.
    const uint8_t* RenderPreview();
    void RestoreStages();
    void FreeBuffers();

    // State, for the owner and tests.
    const uint8_t* GetPreviewImage() const { return m_pImage; }
    size_t GetImageSize() const { return m_nImageSize; }
    size_t GetImageBytes() const { return m_nImageBytes; }
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    int GetFrameIndex() const { return m_nFrameIndex; }
    int GetFrameCount() const { return m_nFrameCount; }
    CFilterPreviewRunner& GetRunner() { return m_runner; }

private:
    // Loads the frames the chain needs into the runner and primes it: 0 or the runner's code.
    int LoadAndPrime();
    // Headers, then `rows` (top first) copied bottom row first.
    void FillImage(const uint8_t* rows);
    void FillHeaders();

    uint8_t* m_pImage = nullptr;       // headers and pixels, one block
    uint8_t* m_pOutput = nullptr;      // the runner's filtered frame, top row first
    int m_nSelectedKind = -1;
    IFilterMovie* m_pMovie = nullptr;  // not owned
    uint8_t* m_pFrames[CFilterPreviewRunner::kMaxFrames] = {};
    CFilterManager* m_pChain = nullptr;  // not owned
    CFilterPreviewRunner m_runner;
    CPixelFilter* m_pSelectedStage = nullptr;
    int m_nFrameIndex = 0;
    int m_nFrameCount = 0;
    std::vector<CDigitalFilter*>* m_pFilters = nullptr;
    DIGITALFILTERINFO* m_pSelectedRecord = nullptr;
    int m_nWidth = 0;
    int m_nHeight = 0;
    size_t m_nImageBytes = 0;
    size_t m_nImageSize = 0;
    uint8_t m_fileHeader[kBmpFileHeaderBytes] = {};
    uint8_t m_infoHeader[kBmpInfoHeaderBytes] = {};
};

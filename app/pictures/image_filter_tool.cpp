#include "app/pictures/image_filter_tool.h"

#include <algorithm>
#include <cstring>

#include "platform/base/byteorder.h"

namespace {

uint8_t* AllocBlock(size_t bytes) { return static_cast<uint8_t*>(pixel::PixelAlloc(bytes)); }

void FreeBlock(uint8_t*& block) {
    pixel::PixelFree(block);
    block = nullptr;
}

}  // namespace

CImageFilterTool::~CImageFilterTool() {
    FreeBuffers();
    m_runner.FreeFrames();
}

void CImageFilterTool::FreeBuffers() {
    FreeBlock(m_pImage);
    FreeBlock(m_pOutput);
    for (uint8_t*& frame : m_pFrames) FreeBlock(frame);
}

void CImageFilterTool::FillHeaders() {
    std::memset(m_fileHeader, 0, sizeof m_fileHeader);
    std::memset(m_infoHeader, 0, sizeof m_infoHeader);
    plat::PutLe16(m_fileHeader + 0, 0x4D42);  // "BM"
    plat::PutLe32(m_fileHeader + 2, static_cast<uint32_t>(m_nImageSize));
    plat::PutLe32(m_fileHeader + 10, static_cast<uint32_t>(kBmpHeaderBytes));
    plat::PutLe32(m_infoHeader + 0, static_cast<uint32_t>(kBmpInfoHeaderBytes));
    plat::PutLe32(m_infoHeader + 4, static_cast<uint32_t>(m_nWidth));
    plat::PutLe32(m_infoHeader + 8, static_cast<uint32_t>(m_nHeight));  // positive: bottom row first
    plat::PutLe16(m_infoHeader + 12, 1);
    plat::PutLe16(m_infoHeader + 14, 32);
    plat::PutLe32(m_infoHeader + 16, 0);
    plat::PutLe32(m_infoHeader + 20, static_cast<uint32_t>(m_nImageBytes));
}

size_t CImageFilterTool::Attach(IFilterMovie* movie, CFilterManager* chain) {
    m_pMovie = movie;
    m_pChain = chain;
    m_pFilters = movie ? movie->GetFilterList() : nullptr;
    m_pSelectedStage = nullptr;
    m_pSelectedRecord = nullptr;
    FreeBuffers();
    m_nWidth = m_nHeight = 0;
    m_nImageBytes = m_nImageSize = 0;
    std::memset(m_fileHeader, 0, sizeof m_fileHeader);
    std::memset(m_infoHeader, 0, sizeof m_infoHeader);
    SIZE size{};
    // Without a preview graph the movie has no frame size: the tool then has no headers and
    // SelectFilter refuses to build a picture.
    if (!movie || !movie->GetGrabSize(&size) || size.cx <= 0 || size.cy <= 0) return 0;
    const size_t bytes = pixel::FrameBytes(static_cast<uint32_t>(size.cx), static_cast<uint32_t>(size.cy));
    if (!bytes) return 0;
    m_nWidth = size.cx;
    m_nHeight = size.cy;
    m_nImageBytes = bytes;
    m_nImageSize = bytes + kBmpHeaderBytes;
    FillHeaders();
    return m_nImageBytes;
}

void CImageFilterTool::FillImage(const uint8_t* rows) {
    std::memcpy(m_pImage, m_fileHeader, kBmpFileHeaderBytes);
    std::memcpy(m_pImage + kBmpFileHeaderBytes, m_infoHeader, kBmpInfoHeaderBytes);
    const size_t stride = size_t(m_nWidth) * 4;
    uint8_t* out = m_pImage + kBmpHeaderBytes;
    for (int y = 0; y < m_nHeight; ++y)
        std::memcpy(out + stride * size_t(y), rows + stride * size_t(m_nHeight - 1 - y), stride);
}

int CImageFilterTool::LoadAndPrime() {
    int n = m_runner.FramesNeeded(m_nFrameIndex);
    if (n <= 0) return kPreviewNotAttached;
    n = std::min(n, m_nFrameCount);
    // Fewer frames than were grabbed (the noise cut was previewed while off): the newest ones.
    if (int result = m_runner.LoadFrames(m_pFrames + (m_nFrameCount - n), n)) return result;
    return m_runner.Prime();
}

const uint8_t* CImageFilterTool::SelectFilter(int kind) {
    m_nSelectedKind = kind;
    FreeBuffers();
    if (!m_pMovie || !m_pChain || !m_pFilters || m_nWidth <= 0 || m_nHeight <= 0) return nullptr;
    int64_t duration = 0, position = 0;
    if (!m_pMovie->GetFrameDuration(&duration) || !m_pMovie->QueryCurrentPosition(&position) || duration <= 0)
        return nullptr;

    m_pMovie->ClearFilterChain();
    m_pSelectedStage = nullptr;
    m_pSelectedRecord = nullptr;
    m_runner.Attach(nullptr, m_pChain, static_cast<uint32_t>(m_nWidth), static_cast<uint32_t>(m_nHeight));
    for (CDigitalFilter* entry : *m_pFilters) {
        if (!entry || !entry->info) continue;
        const int entryKind = entry->info->kind;
        if (entryKind == kind) {
            m_pSelectedStage = entry->stage;
            m_pSelectedRecord = entry->info;
            m_runner.Attach(entry->stage, m_pChain, static_cast<uint32_t>(m_nWidth), static_cast<uint32_t>(m_nHeight));
        }
        // A noise cut under adjustment counts its history even while it is off.
        if (entry->info->enabled || (entryKind == kFilterNoiseCut && kind == kFilterNoiseCut))
            m_pChain->AddStage(entry->stage);
    }
    m_nFrameIndex = static_cast<int>(static_cast<double>(position) / static_cast<double>(duration) + 0.5);
    m_nFrameCount = std::clamp(m_runner.FramesNeeded(m_nFrameIndex), 1, int(CFilterPreviewRunner::kMaxFrames));
    m_pMovie->ClearFilterChain();

    m_pOutput = AllocBlock(m_nImageBytes);
    m_pImage = AllocBlock(m_nImageSize);
    bool allocated = m_pOutput && m_pImage;
    for (int j = 0; j < m_nFrameCount && allocated; ++j) allocated = (m_pFrames[j] = AllocBlock(m_nImageBytes)) != nullptr;
    if (!allocated) {
        FreeBuffers();
        return nullptr;
    }
    if (!m_pMovie->GrabFrames(m_pFrames, m_nFrameCount, m_nWidth, m_nHeight)) return nullptr;
    m_pMovie->RebuildFilterChain();
    const bool on = m_pSelectedRecord && m_pSelectedRecord->enabled;
    m_runner.Attach(on ? m_pSelectedStage : nullptr, m_pChain, static_cast<uint32_t>(m_nWidth),
                    static_cast<uint32_t>(m_nHeight));

    if (LoadAndPrime() == kPreviewDone && m_runner.ProcessCurrent(m_pOutput)) {
        FillImage(m_pOutput);
    } else {
        // The unfiltered current frame, upright like the filtered one.
        FillImage(m_pFrames[m_nFrameCount - 1]);
    }
    return m_pImage;
}

int CImageFilterTool::Reprocess(const DIGITALFILTERINFO* record) {
    if (!record || !m_pMovie || !m_pChain) return kPreviewMissingArgument;
    m_pMovie->ClearFilterChain();
    m_pMovie->RebuildFilterChain();
    const int attached = m_runner.Attach(record->enabled ? m_pSelectedStage : nullptr, m_pChain,
                                         static_cast<uint32_t>(m_nWidth), static_cast<uint32_t>(m_nHeight));
    if (attached) return attached;
    if (m_nFrameCount <= 0 || !m_pFrames[0]) return kPreviewMissingArgument;
    return LoadAndPrime();
}

const uint8_t* CImageFilterTool::RenderPreview() {
    if (!m_pImage || !m_pOutput) return nullptr;
    m_runner.ProcessCurrent(m_pOutput);
    FillImage(m_pOutput);
    return m_pImage;
}

void CImageFilterTool::RestoreStages() { m_runner.EnableAll(); }

#include "app/pictures/filter_preview_runner.h"

#include <algorithm>
#include <cstring>

#include "pixel/stages.h"

CFilterPreviewRunner::~CFilterPreviewRunner() { FreeFrames(); }

int CFilterPreviewRunner::Attach(CPixelFilter* selected, CFilterManager* chain, uint32_t width, uint32_t height) {
    if (!chain || width == 0 || height == 0) return kPreviewMissingArgument;
    m_pSelected = selected;
    m_pChain = chain;
    m_nWidth = width;
    m_nHeight = height;
    return Locate();
}

int CFilterPreviewRunner::Locate() {
    if (!m_pChain || m_nWidth == 0 || m_nHeight == 0) return kPreviewNotAttached;
    m_nSelected = -1;
    m_nNoise = -1;
    const int count = m_pChain->stageCount;
    for (int i = 0; i < count; ++i) {
        const uint8_t code = m_pChain->GetStageCode(i);
        if (m_pSelected && code == m_pSelected->stageCode) m_nSelected = i;
        if (code == kStageNoisCut) m_nNoise = i;
    }
    if (m_nSelected < 0) m_nSelected = count;
    return kPreviewDone;
}

int CFilterPreviewRunner::FramesNeeded(int r) {
    if (Locate() != kPreviewDone) return 0;
    if (r < 0) r = 0;
    // The frame number is kept in every case (it only matters where a noise-cut stage runs).
    m_nFrame = r;
    if (m_pSelected && m_pSelected->stageCode == kStageNoisCut) return std::min(kMaxFrames, r + 1);
    const CPixelFilter* noise = m_nNoise >= 0 ? m_pChain->GetStage(m_nNoise) : nullptr;
    if (!noise) return 1;
    const int depth = static_cast<const CNoisCutFilter*>(noise)->depth;
    if (depth == 0) return 1;
    return std::min(depth + 1, r + 1);
}

int CFilterPreviewRunner::EnsureFrames(size_t bytes) {
    if (m_pStore && m_nStoreBytes == bytes) return kPreviewDone;
    FreeFrames();
    m_pStore = static_cast<uint8_t*>(pixel::PixelAlloc(bytes));
    if (!m_pStore) return kPreviewNoMemory;
    m_nStoreBytes = bytes;
    return kPreviewDone;
}

void CFilterPreviewRunner::FreeFrames() {
    pixel::PixelFree(m_pStore);
    m_pStore = nullptr;
    m_pWork = nullptr;
    m_nStoreBytes = 0;
    m_nLoaded = 0;
}

int CFilterPreviewRunner::LoadFrames(uint8_t* const* frames, int count) {
    if (!frames || count <= 0 || count > kMaxFrames) return kPreviewMissingArgument;
    for (int j = 0; j < count; ++j)
        if (!frames[j]) return kPreviewMissingArgument;
    if (Locate() != kPreviewDone) return kPreviewNotAttached;
    const size_t frame = pixel::FrameBytes(m_nWidth, m_nHeight);
    if (!frame) return kPreviewNoMemory;
    m_nLoaded = 0;
    if (EnsureFrames(frame * size_t(count + 1)) != kPreviewDone) return kPreviewNoMemory;
    for (int j = 0; j < count; ++j) std::memcpy(m_pStore + frame * size_t(j), frames[j], frame);
    m_pWork = m_pStore + frame * size_t(count);
    m_nLoaded = count;
    for (int j = 0; j < count; ++j) m_pChain->ToYCbCr(Frame(j), m_nWidth * m_nHeight);
    return kPreviewDone;
}

uint8_t* CFilterPreviewRunner::Frame(int j) const {
    if (!m_pStore || j < 0 || j >= m_nLoaded) return nullptr;
    return m_pStore + FrameSize() * size_t(j);
}

void CFilterPreviewRunner::SetEnabled(int first, int last, bool on) {
    first = std::max(first, 0);
    last = std::min(last, m_pChain->stageCount - 1);
    for (int i = first; i <= last; ++i)
        if (CPixelFilter* stage = m_pChain->GetStage(i)) stage->enabled = on ? 1 : 0;
}

bool CFilterPreviewRunner::RunFrame(int j, uint8_t* destination, int number) {
    uint8_t* source = Frame(j);
    if (!source) return false;
    return m_pChain->Run(source, destination, m_nWidth, m_nHeight, static_cast<uint32_t>(number)) == 0;
}

bool CFilterPreviewRunner::RunAndCopyBack(int j, int number) {
    if (!RunFrame(j, m_pWork, number)) return false;
    std::memcpy(Frame(j), m_pWork, FrameSize());
    return true;
}

int CFilterPreviewRunner::HistoryFrames(const CPixelFilter* noise) const {
    return std::min(m_nFrame, int(static_cast<const CNoisCutFilter*>(noise)->depth));
}

int CFilterPreviewRunner::Prime() {
    if (int result = Locate()) return result;
    if (!m_pWork || m_nLoaded <= 0) return kPreviewBadIndices;
    const int n = m_pChain->stageCount, s = m_nSelected, z = m_nNoise, r = m_nFrame;

    if (z < 0) {
        SetEnabled(0, s - 1, true);
        SetEnabled(s, n - 1, false);
        return RunAndCopyBack(0, r) ? kPreviewDone : kPreviewRunFailed;
    }
    auto* noise = static_cast<CNoisCutFilter*>(m_pChain->GetStage(z));
    if (!noise) return kPreviewNoNoiseStage;
    const int m = HistoryFrames(noise);

    if (z < s) {
        // The noise cut comes before the selected stage: fill its history, then bring the
        // current frame through every stage before the selected one.
        if (m >= m_nLoaded) return kPreviewBadIndices;
        noise->recordOnly = 1;
        SetEnabled(0, z, true);
        SetEnabled(z + 1, n - 1, false);
        bool ok = true;
        for (int i = 0; i < m && ok; ++i) ok = RunFrame(i, nullptr, r - m + i);
        noise->recordOnly = 0;
        if (!ok) return kPreviewRunFailed;
        SetEnabled(z + 1, s - 1, true);
        return RunAndCopyBack(m, r) ? kPreviewDone : kPreviewRunFailed;
    }
    if (z == s) {
        // The noise cut is under adjustment: every frame takes the stages before it, then the
        // earlier ones go into its history.
        const int k = std::min(r, kMaxFrames - 1) + 1;
        if (k > m_nLoaded) return kPreviewBadIndices;
        SetEnabled(0, s - 1, true);
        SetEnabled(s, n - 1, false);
        for (int j = 0; j < k; ++j)
            if (!RunAndCopyBack(j, r - k + 1 + j)) return kPreviewRunFailed;
        SetEnabled(0, s - 1, false);
        SetEnabled(s, s, true);
        noise->recordOnly = 1;
        bool ok = true;
        for (int i = 0; i + 1 < k && ok; ++i) ok = RunFrame(i, m_pWork, r - k + 1 + i);
        noise->recordOnly = 0;
        return ok ? kPreviewDone : kPreviewRunFailed;
    }
    // The noise cut comes after the selected stage: the frames it will need take the stages
    // before the selected one.
    if (m >= m_nLoaded) return kPreviewBadIndices;
    SetEnabled(0, s - 1, true);
    SetEnabled(s, n - 1, false);
    for (int j = 0; j <= m; ++j)
        if (!RunAndCopyBack(j, r - m + j)) return kPreviewRunFailed;
    return kPreviewDone;
}

uint8_t* CFilterPreviewRunner::ProcessCurrent(uint8_t* destination) {
    if (!destination || !m_pChain || !m_pWork || m_nWidth == 0 || m_nHeight == 0) return nullptr;
    if (Locate() != kPreviewDone || m_nLoaded <= 0) return nullptr;
    const int n = m_pChain->stageCount, s = m_nSelected, z = m_nNoise, r = m_nFrame;
    SetEnabled(0, s - 1, false);
    const bool vertical = m_pSelected && m_pSelected->stageCode == kStageVerticalGhostCut && s < n;

    if (z >= 0 && s < z) {
        auto* noise = static_cast<CNoisCutFilter*>(m_pChain->GetStage(z));
        if (!noise) return nullptr;
        const int m = HistoryFrames(noise);
        if (m >= m_nLoaded) return nullptr;
        if (vertical) {
            // Measure the gains on the current frame as it reaches the selected stage.
            auto* stage = static_cast<CVerticalGhostCutFilter*>(m_pChain->GetStage(s));
            stage->measureOnly = 1;
            stage->enabled = 1;
            const bool ok = RunFrame(m, destination, r);
            stage->measureOnly = 0;
            if (!ok) return nullptr;
        }
        SetEnabled(s, z, true);
        noise->recordOnly = 1;
        bool ok = true;
        for (int i = 0; i < m && ok; ++i) ok = RunFrame(i, nullptr, r - m + i);
        SetEnabled(z + 1, n - 1, true);
        noise->recordOnly = 0;
        if (!ok || !RunFrame(m, destination, r)) return nullptr;
    } else {
        SetEnabled(s, n - 1, true);
        if (vertical) static_cast<CVerticalGhostCutFilter*>(m_pChain->GetStage(s))->remeasure = 1;
        if (!RunFrame(m_nLoaded - 1, destination, r)) return nullptr;
    }
    m_pChain->ToRGB(destination, m_nWidth * m_nHeight);
    return destination;
}

int CFilterPreviewRunner::EnableAll() {
    if (m_pChain) SetEnabled(0, m_pChain->stageCount - 1, true);
    return kPreviewDone;
}

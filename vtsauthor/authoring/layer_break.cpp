// The layer break of a dual-layer disc: the last sector of layer 0 must end a 16-sector block
// and fall where a player can change layers, at the end of a cell. The manager measures the
// authored set, lets the title that holds the layer-0 limit cut a cell there and author itself
// again, and pads the video manager so that the break ends a block.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "vtsauthor/authoring/manager.h"
#include "vtsauthor/authoring/progress.h"

namespace {

// 90 kHz ticks of one frame. An NTSC frame lasts 3003 ticks: counting 3000 would put the cut
// 0.1% late, seconds past the layer-0 limit deep into a long cell.
double FrameTicks(int tvSystem) { return tvSystem == 1 ? 3600.0 : 3003.0; }

}  // namespace

int CDVDManager::TitleVobStart(const std::vector<int>& before, const std::vector<int>& vobs, int t) {
    int start = 0;
    for (int i = 0; i < t; ++i) start += before[i] + vobs[i];
    return start + before[t];
}

void CDVDManager::PadLayerBreak(int layerBreak) {
    const int padding = 15 - layerBreak % 16;
    m_layerBreak = layerBreak + padding;
    m_vmgPadding = padding;
}

// Returns 1 on success, 0 for the general failure path and -1 for the layer failure path.
int CDVDManager::LayerStep() {
    if (m_boundaryTitle && m_boundaryPoint) {
        if (!CheckLayerBoundary()) return -1;
        return AuthorVmg() ? 1 : 0;
    }
    if (m_layerBlockCount == -1 || m_boundaryTitle || m_boundaryPoint) return 1;
    ++AuthoringProgress().itemIndex;
    if (!ComputeLayerBreak()) return 0;
    return CheckLayerBreak() ? 1 : -1;
}

int CDVDManager::ComputeLayerBreak() {
    const int capacity = m_layerBlockCount;
    const int limit = capacity - 4096;
    if (limit <= 0) return 0;
    std::vector<int> before, vobs;
    const int total = GetLayerSizes(before, vobs);
    if (total <= capacity) {
        m_layerBreak = total;  // everything fits layer 0: no padding, nothing authored again
        m_vmgPadding = 0;
        return 1;
    }
    if (static_cast<int64_t>(total) > 2 * static_cast<int64_t>(limit)) return 0;

    int p = 0, t = 0;
    const int sets = std::min(GetTitleCount(), kMaxTitles);
    for (; t < sets; ++t) {
        const int s = p + before[t];
        if (s > limit) {
            // The limit falls before this set's title VOBs: break after the previous set.
            if (total - p < p) {
                PadLayerBreak(p);
                return AuthorVmg();
            }
            return 0;
        }
        if (s + vobs[t] > limit) break;
        p = s + vobs[t];
    }
    if (t >= sets) return 0;

    // The break lies inside title set t.
    const int start = p + before[t];
    if (total - start < start) {
        PadLayerBreak(start);
        return AuthorVmg();
    }
    CDVDTitle* title = m_titles[t].get();
    const CAnalyzeVOB& analysis = title->Analysis();
    int j = 0;
    const CCellParam* cell = nullptr;
    for (; j < analysis.GetCellCount(); ++j) {
        const CCellParam* c = analysis.GetCell(j);
        if (c && !c->vobus.empty() && c->vobus.back().endSector > limit - start) {
            cell = c;
            break;
        }
    }
    if (!cell) return 0;
    const uint32_t a = static_cast<uint32_t>(start + cell->vobus.front().startSector);
    const uint32_t b = static_cast<uint32_t>(start + cell->vobus.back().endSector);
    const uint32_t p0 = static_cast<uint32_t>(cell->vobus.front().startPtm);
    const uint32_t p1 = static_cast<uint32_t>(cell->vobus.back().endPtm);
    const double frameTicks = FrameTicks(m_tvSystem);
    // Time into the cell at sector x, as if the cell's sectors were spread evenly over its time.
    auto timeAt = [&](uint32_t x) {
        return (static_cast<double>(p1) - static_cast<double>(p0)) / (static_cast<double>(b) - a + 1) *
               (static_cast<double>(x) - a);
    };
    auto framesAt = [&](uint32_t x) { return static_cast<int>(timeAt(x) / frameTicks); };
    // Authoring the title again may change the size of its information file: the title
    // VOBs' start is measured again, so that the break stays at the cell's end.
    auto startAgain = [this](int set) {
        std::vector<int> b, v;
        GetLayerSizes(b, v);
        return TitleVobStart(b, v, set);
    };
    const bool atCellStart = total - static_cast<int>(a) < static_cast<int>(a) || static_cast<int>(a) == limit;
    const int cellsBefore = analysis.GetCellCount();

    switch (title->GetKind()) {
        case kKindSlideTitle: {
            auto* slide = static_cast<CDVDTitleSlide*>(title);
            const uint32_t x = total - static_cast<int>(a) < static_cast<int>(a) ? a : static_cast<uint32_t>(limit);
            if (!slide->SetLayerBreak(j, framesAt(x)) || !slide->Author()) return 0;
            break;
        }
        case kKindChapterTitle: {
            auto* chapter = static_cast<CDVDTitleChapter*>(title);
            if (atCellStart) {
                // The break falls just before cell j: its point becomes the boundary.
                CDVDChapter* point = chapter->GetPoint(j);
                if (!point) return 0;
                point->flags |= CDVDChapter::kLayerBoundary;
            } else {
                // Frames count from the title's first picture: counting them from the clock's
                // origin would move the cut later by the stream's start time.
                const double shown = static_cast<double>(p0) - title->GetStartPtm() + timeAt(static_cast<uint32_t>(limit));
                const int frame = static_cast<int>(shown / frameTicks);
                if (!chapter->AddPoint(frame, CDVDChapter::kLayerBoundary)) return 0;
            }
            if (!chapter->Validate() || !chapter->Author()) return 0;
            break;
        }
        case kKindMusicTitle: {
            auto* music = static_cast<CDVDTitleMusic*>(title);
            if (atCellStart) {
                PadLayerBreak(static_cast<int>(a) - 1);
                return AuthorVmg();
            }
            const int page = cell->vobId - 1;
            if (!music->SetPageSplitFrame(page, framesAt(static_cast<uint32_t>(limit))) || !music->Author()) return 0;
            const CCellParam* first = music->Analysis().FindCell(static_cast<WORD>(page + 1), 1);
            if (!first || first->vobus.empty()) return 0;
            PadLayerBreak(startAgain(t) + first->vobus.back().endSector);
            return AuthorVmg();
        }
        default:
            return 0;
    }

    // A slide show or chapter title authored again: a cut made a cell that ends at the break;
    // otherwise the break lies just before cell j.
    const CAnalyzeVOB& again = title->Analysis();
    const CCellParam* cut = again.GetCell(j);
    if (!cut || cut->vobus.empty()) return 0;
    if (again.GetCellCount() != cellsBefore)
        PadLayerBreak(startAgain(t) + cut->vobus.back().endSector);
    else
        PadLayerBreak(startAgain(t) + cut->vobus.front().startSector - 1);
    return AuthorVmg();
}

int CDVDManager::CheckLayerBoundary() {
    if (!m_boundaryTitle || !m_boundaryPoint || m_boundaryTitle->GetKind() != kKindChapterTitle) return 0;
    const auto* title = static_cast<const CDVDTitleChapter*>(m_boundaryTitle);
    const int i = title->IndexOfPoint(m_boundaryPoint);
    if (i < 1) return 0;
    const CCellParam* cell = title->Analysis().GetCell(i - 1);
    if (!cell || cell->vobus.empty()) return 0;
    std::vector<int> before, vobs;
    const int total = GetLayerSizes(before, vobs);
    const int t = GetTitleNumber(title) - 1;
    if (t < 0) return 0;
    const int layerBreak = TitleVobStart(before, vobs, t) + cell->vobus.back().endSector;
    PadLayerBreak(layerBreak);
    return static_cast<int64_t>(m_layerBreak) <= m_layerBlockCount && total - layerBreak <= m_layerBreak ? 1 : 0;
}

// Slide-show title: still pictures joined into one video stream, each with an empty
// sub-picture unit and three invisible buttons that step through the show, multiplexed into
// the title's VOBs; one program and one cell per picture (two for a picture the layer break
// splits).
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <vector>

#include "vtsauthor/authoring/manager.h"
#include "vtsauthor/authoring/title.h"
#include "vtsauthor/ifo/attributes.h"
#include "vtsauthor/ifo/navi_cmd.h"
#include "vtsauthor/media/media_file.h"
#include "vtsauthor/menu/highlight.h"
#include "vtsauthor/menu/spu_builder.h"
#include "vtsauthor/mux/mux.h"

namespace {

constexpr DWORD kCellStcDiscontinuity = 0x02000000u;
constexpr DWORD kCellSeamless = 0x08000000u;
constexpr DWORD kCopyBufferSize = 131072;

// Which of the three highlight records: the first picture, one in between, the last.
enum SlideRecord { kFirstSlide = 0, kMiddleSlide = 1, kLastSlide = 2 };

void SetButton(vtsauthor::HighlightButtonEntry& e, int autoAction, int y, int neighbours[4], const NaviWord& command) {
    e.colourSet = 1;
    e.autoAction = static_cast<uint8_t>(autoAction);
    e.startX = 2;
    e.startY = static_cast<uint16_t>(y);
    e.endX = 3;
    e.endY = static_cast<uint16_t>(y + 1);
    e.up = static_cast<uint16_t>(neighbours[0]);
    e.down = static_cast<uint16_t>(neighbours[1]);
    e.left = static_cast<uint16_t>(neighbours[2]);
    e.right = static_cast<uint16_t>(neighbours[3]);
    e.commandHigh = command.high;
    e.commandLow = command.low;
}

// The three invisible buttons of a slide: 1 (selected) goes on with enter when there is music,
// 2 (left, acts at once) goes back, 3 (right, acts at once) goes on.
vtsauthor::HighlightRecord SlideHighlight(SlideRecord which, bool music) {
    vtsauthor::HighlightRecord r{};
    r.buttonCount = 3;
    r.selectableCount = 3;
    r.forcedSelection = 1;
    r.forcedAction = 0;
    const NaviWord none{0, 0};
    const NaviWord forward = which == kLastSlide ? navi::LinkSub(13) : navi::LinkSub(6);
    const NaviWord back = which == kFirstSlide ? navi::LinkSub(5) : navi::LinkSub(7);
    int n1[4] = {1, 1, 2, 3}, n2[4] = {2, 2, 2, 2}, n3[4] = {3, 3, 3, 3};
    SetButton(r.buttons[0], 0, 2, n1, music ? forward : none);
    SetButton(r.buttons[1], 1, 4, n2, back);
    SetButton(r.buttons[2], 1, 6, n3, forward);
    return r;
}

}  // namespace

int CDVDTitleSlide::GetPictureCellCount(int i) const {
    return IsLayerBreakPicture(i) && m_layerBreakOffset != 0 ? 2 : 1;
}

int CDVDTitleSlide::Validate() {
    if (GetPictureCount() < 1) return 0;
    if (GetPictureCount() > kMaxPictures) {
        if (m_manager) m_manager->SetError(DVD_ERR_OVER_MAX_SLIDE, this);
        return 0;
    }
    if (m_pTime < 0 || m_pTime > 254) return 0;
    for (const auto& p : m_pictures)
        if (p->path.empty()) return 0;
    return 1;
}

int CDVDTitleSlide::Multiplex(wchar_t* progressText) {
    if (!m_manager) return 0;
    const bool music = !m_music.empty();
    uint8_t records[3 * kHighlightRecordSize];
    for (int i = 0; i < 3; ++i) SlideHighlight(static_cast<SlideRecord>(i), music).Store(records + i * kHighlightRecordSize);

    const int number = m_manager->GetTitleNumber(this);
    const std::wstring folder = m_manager->VideoTsFolder();
    wchar_t output[MAX_PATH * 2];
    std::swprintf(output, MAX_PATH * 2, L"%ls\\VTS_%02d_1.V00", folder.c_str(), number);
    if (progressText) std::swprintf(progressText, MAX_PATH + 1, L"%ls\\VTS_%02d_X.VOB", folder.c_str(), number);
    DeleteTitleVobs(number);

    std::vector<uint8_t> buffer(kCopyBufferSize);
    const std::wstring& temp = m_manager->TempFolder();
    std::wstring slv, spu, sls;
    int result = 0;
    auto build = [&]() -> int {
        // The pictures joined into one stream; a split picture goes in twice.
        slv = MakeTempFile(temp, L"slv");
        if (slv.empty()) return 0;
        for (int i = 0; i < GetPictureCount(); ++i)
            for (int c = 0; c < GetPictureCellCount(i); ++c)
                if (!AppendFile(slv.c_str(), m_pictures[i]->path.c_str(), buffer.data(), kCopyBufferSize)) return 0;
        // One empty sub-picture unit per picture (and per copy).
        spu = MakeTempFile(temp, L"spu");
        if (spu.empty()) return 0;
        CSPUBuilder builder;
        if (!builder.Build(nullptr, spu.c_str(), m_manager->GetTVSystem())) return 0;
        sls = MakeTempFile(temp, L"sls");
        if (sls.empty()) return 0;
        for (int i = 0; i < GetPictureCount(); ++i)
            for (int c = 0; c < GetPictureCellCount(i); ++c)
                if (!AppendFile(sls.c_str(), spu.c_str(), buffer.data(), kCopyBufferSize)) return 0;
        // Without music a picture plays for its whole display time, so its cell (and the
        // chapter players list) lasts that long; a picture that stays until the viewer moves
        // on is a short still held for ever. A half-second still held by the cell's still
        // time would have players list every picture as a chapter of half a second.
        const double seconds = !music && m_pTime > 0 ? m_pTime : 0.5;
        const int muxed = MuxSlideShowVob(slv.c_str(), music ? m_music.c_str() : nullptr, sls.c_str(), output, records,
                                          1, 1, &CDVDTitle::MuxProgress, this, m_layerBreakIndex, m_layerBreakOffset,
                                          seconds);
        return TakeMuxParts(muxed, number);
    };
    result = build();
    for (const auto* path : {&slv, &spu, &sls})
        if (!path->empty()) vts::DeleteMediaFile(path->c_str());
    return result;
}

int CDVDTitleSlide::Analyze() { return AnalyzeVobFiles(!m_music.empty()); }

int CDVDTitleSlide::BuildVtsInformation(wchar_t* progressText) { return WriteVtsInformation(progressText); }

// One program chain: every picture a program starting at its first cell. Cells play through:
// without music each lasts PTime seconds (PTime 0: a still held until the viewer moves on),
// with music the last holds one second at its end.
int CDVDTitleSlide::BuildTitlePgc(CPGCI* pgc) {
    const bool audio = !m_music.empty();
    if (!AddNaviCmd(pgc, navi::SetGprm(2, 0), 0) || !AddTitleExitCommands(pgc)) return 0;
    pgc->commands.UpdateHeader();
    const int last = GetPictureCount() - 1;
    int n = 1;
    for (int i = 0; i <= last; ++i) {
        pgc->programMap.push_back(static_cast<BYTE>(n));
        const int cells = GetPictureCellCount(i);
        for (int c = 0; c < cells; ++c, ++n) {
            const bool discontinuity = i == 0 || (IsLayerBreakPicture(i) && c == cells - 1);
            DWORD category = discontinuity ? kCellStcDiscontinuity : (audio ? kCellSeamless : 0);
            const BYTE still = audio ? (i == last ? 1 : 0) : (m_pTime > 0 ? 0 : 0xFF);
            if (!AddTitleCell(pgc, n, category, still)) return 0;
        }
    }
    pgc->programCount = static_cast<BYTE>(pgc->programMap.size() & 0x7F);
    FinishTitlePgc(pgc, audio, true);
    return 1;
}

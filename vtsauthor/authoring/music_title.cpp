// Music titles: every page is a still picture over its music with Next, Previous and Back
// buttons, authored into one VOB of its own; the pages' VOBs are joined into the title set's
// VOB files, and every page becomes one program chain of the set's one title.
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <memory>
#include <new>
#include <vector>

#include "platform/kernel/fileapi.h"
#include "vtsauthor/authoring/manager.h"
#include "vtsauthor/authoring/title.h"
#include "vtsauthor/ifo/attributes.h"
#include "vtsauthor/ifo/navi_cmd.h"
#include "vtsauthor/media/media_file.h"
#include "vtsauthor/menu/adjacent_button.h"
#include "vtsauthor/menu/spu_builder.h"
#include "vtsauthor/mux/mux.h"

namespace {

// Set on every cell of the title, since each page comes from a multiplexing run of its own.
constexpr DWORD kCellStcDiscontinuity = 0x02000000u;

// The progress function of the page being authored: one page at a time per process.
MusicPageProgressProc& PageProgressSlot() {
    // MuxProgress ignores its user pointer and finds the callback here; Author fills the slot and
    // empties it when the page is done.
    static MusicPageProgressProc slot = nullptr;
    return slot;
}

// The music title whose pages are being authored, and where the current page stands.
struct PageShare {
    // Null while no page is being authored; PageProgress then just answers 1.
    CDVDTitleMusic* title = nullptr;
    int page = 0;
    int pages = 1;
};
PageShare& CurrentShare() {
    static PageShare share;
    return share;
}

// Ignores case, as Windows file names do, but compares the text as given: two spellings of one
// path count as different.
bool SameName(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(a[i]) != std::towlower(b[i])) return false;
    return true;
}

int64_t FileSectors(const std::wstring& path) {
    // Counts whole 2048-byte sectors; -1 marks a file that can't be opened, so that callers can
    // tell it from an empty one.
    vts::CMediaReader file;
    return file.Open(path.c_str()) ? file.Size() / 2048 : -1;
}

template <class T>
std::unique_ptr<T> Allocate() {
    // Returns null instead of throwing, which lets the table builders record the memory error and
    // return 0.
    return std::unique_ptr<T>(new (std::nothrow) T);
}

}  // namespace

// Pages.

int CDVDMusic::ComputeAdjacentButtons() {
    // This doubles as the page's validity check for the title's Validate: music, picture and mask
    // are all required, while a page without buttons passes.
    if (m_bgm.empty() || m_picture.empty() || m_mask.empty()) return 0;
    if (m_buttons.empty()) return 1;
    vtsauthor::CDVDAdjacentButton search;
    for (const auto& b : m_buttons) search.AddButton(b.get());
    search.Compute();
    return 1;
}

// The position decides where Next and Previous lead. The neighbours must already be computed,
// which the title's Validate does through ComputeAdjacentButtons.
void CDVDMusic::FillHighlight(vtsauthor::HighlightRecord& record, int position) const {
    record = vtsauthor::HighlightRecord{};
    const int n = GetButtonCount();
    record.buttonCount = static_cast<uint8_t>(n);
    record.selectableCount = static_cast<uint8_t>(n);
    // The colours belong to the title, not the page; without an owner they stay zero.
    if (m_owner) {
        for (int set = 1; set <= 3; ++set) {
            BYTE selection[4] = {}, action[4] = {};
            m_owner->GetColor(selection, 1, set);
            m_owner->GetColor(action, 0, set);
            vtsauthor::SetHighlightColours(record, set, selection, action);
        }
    }
    std::vector<vtsauthor::CDVDButton*> buttons;
    for (const auto& b : m_buttons) buttons.push_back(b.get());
    const CDVDManager* manager = m_owner ? m_owner->GetManager() : nullptr;
    vtsauthor::FillHighlightButtons(record, buttons.data(), n, manager ? manager->GetTVSystem() : 0, false);
    // The only page of a title has no next program chain: its Next goes to the title's end,
    // as the last page's does.
    const bool only = m_owner && m_owner->GetPageCount() == 1;
    for (int i = 0; i < n && i < vtsauthor::HighlightRecord::kMaxButtons; ++i) {
        NaviWord w{0, 0};
        // With three pages, Next gets 10, 10 and 13, and Previous gets 9, 11 and 11, because the
        // first page has none before it. Type 2 calls the root menu, and an unknown type keeps the
        // zero command.
        switch (m_buttons[i]->GetType()) {
            case 0: w = navi::LinkSub(position == kLastPage || only ? 13 : 10); break;
            case 1: w = navi::LinkSub(position == kFirstPage ? 9 : 11); break;
            case 2: w = navi::CallRootMenu(); break;
            default: break;
        }
        record.buttons[i].commandHigh = w.high;
        record.buttons[i].commandLow = w.low;
    }
}

int CDVDMusic::MuxProgress(int, int percent, void*) {
    MusicPageProgressProc callback = PageProgressSlot();
    // A callback that answers 0 becomes 2 for the multiplexer; otherwise the run gets 0 and goes
    // on.
    return callback && !callback(percent) ? 2 : 0;
}

int CDVDMusic::Author(int vobId, int cellId, int position, MusicPageProgressProc progress) {
    if (vobId < 0 || vobId > 99 || cellId < 0 || cellId > 99 || !m_owner || !m_owner->GetManager()) return 0;
    if (m_bgm.empty() || m_picture.empty() || m_mask.empty()) return 0;
    CDVDManager* manager = m_owner->GetManager();
    PageProgressSlot() = progress;

    vtsauthor::HighlightRecord record;
    FillHighlight(record, position);
    uint8_t highlight[vtsauthor::HighlightRecord::kSize];
    record.Store(highlight);

    // With a split frame set, the still picture and the subpicture are each written twice, so both
    // streams always hold the same number of copies.
    const int copies = m_splitFrame == -1 ? 1 : 2;
    const std::wstring& temp = manager->TempFolder();
    std::wstring spu, slv, sls;
    int result = 0;
    // Wrapped in a lambda so that each early return still reaches the clean-up of the temporary
    // streams below.
    auto build = [&]() -> int {
        spu = MakeTempFile(temp, L"spu");
        slv = MakeTempFile(temp, L"slv");
        sls = MakeTempFile(temp, L"sls");
        if (spu.empty() || slv.empty() || sls.empty()) return 0;
        CSPUBuilder builder;
        if (!builder.Build(m_mask.c_str(), spu.c_str(), manager->GetTVSystem())) return 0;
        for (int c = 0; c < copies; ++c)
            if (!AppendFile(slv.c_str(), m_picture.c_str(), nullptr, 0) ||
                !AppendFile(sls.c_str(), spu.c_str(), nullptr, 0))
                return 0;
        // This file only reserves a unique name. The multiplexer writes beside it under the
        // extension .U00, so "mtv1.tmp" leads to "mtv1.U00", and the reserved file is deleted
        // after the run.
        const std::wstring mtv = MakeTempFile(temp, L"mtv");
        if (mtv.empty()) return 0;
        std::wstring output = mtv;
        const size_t dot = output.find_last_of(L'.');
        const size_t slash = output.find_last_of(L"\\/");
        if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash)) output.erase(dot);
        output += L".U00";
        const int muxed = MuxMenuVob(slv.c_str(), m_bgm.c_str(), sls.c_str(), output.c_str(), highlight, vobId, cellId,
                                     &CDVDMusic::MuxProgress, this, m_splitFrame);
        vts::DeleteMediaFile(mtv.c_str());
        const int parts = MuxGetPartCount();
        if (!muxed || parts < 1) {
            for (int k = 0; k < parts; ++k) vts::DeleteMediaFile(MuxGetPartPath(k).c_str());
            manager->SetError(DVD_ERR_MULTIPLEX, this);
            return 0;
        }
        // If the first part got another name, whatever lies under the requested name is no part of
        // the result. Without the comparison the first part itself would be deleted.
        if (!SameName(output, MuxGetPartPath(0))) vts::DeleteMediaFile(output.c_str());
        // Clears an earlier run's files. It has to come before the new parts are listed, or it
        // would delete those.
        DeleteOutputs();
        for (int k = 0; k < parts; ++k) m_vobFiles.push_back(MuxGetPartPath(k));
        // A page that can't be analysed leaves no VOB files behind.
        if (!AnalyzeVOB()) {
            DeleteOutputs();
            return 0;
        }
        return 1;
    };
    result = build();
    // Runs after success and failure alike; a name that was never made is still empty and is
    // skipped.
    for (const auto* path : {&spu, &slv, &sls})
        if (!path->empty()) vts::DeleteMediaFile(path->c_str());
    PageProgressSlot() = nullptr;
    return result;
}

int CDVDMusic::AnalyzeVOB() {
    CAnalyzeVOB analysis;
    // The parts are added in the order the multiplexer numbered them and analysed as one stream.
    for (const auto& path : m_vobFiles)
        if (path.empty() || !analysis.AddFile(path.c_str())) return 0;
    if (!analysis.ProbeVideo() || !analysis.ProbeAudio()) return 0;
    int coding = 0, width = 0, height = 0, aspect = 0, tv = 0;
    analysis.GetVideo(&coding, &width, &height, &aspect, &tv);
    m_media.Reset();
    // The page takes its own TV system; the title compares it with the disc's.
    if (!MediaFromAnalysis(analysis, true, tv, 1, true, &m_media)) return 0;
    int64_t sectors = 0;
    for (const auto& path : m_vobFiles) {
        const int64_t n = FileSectors(path);
        if (n < 0) return 0;
        sectors += n;
    }
    // The page's size is the sum over its parts, each counted in whole sectors.
    m_vobSize = static_cast<int>(sectors);
    return 1;
}

int CDVDMusic::DeleteOutputs() {
    for (const auto& path : m_vobFiles)
        if (!path.empty()) vts::DeleteMediaFile(path.c_str());
    // Emptying the list makes a repeated call do nothing, which Author and the title both count
    // on.
    m_vobFiles.clear();
    m_vobSize = 0;
    return 1;
}

// The title.

int CDVDTitleMusic::Validate() {
    if (m_pages.empty()) return 0;
    // Too many pages is the one failure here that records its own error code.
    if (GetPageCount() > kMaxPages) {
        if (m_manager) m_manager->SetError(DVD_ERR_OVER_MAX_MUSIC, this);
        return 0;
    }
    // A page reaches its colours and its manager through its owner, so it must point back to this
    // title.
    for (const auto& page : m_pages)
        if (page->Owner() != this || !page->ComputeAdjacentButtons()) return 0;
    return 1;
}

int CDVDTitleMusic::DeleteOutputs() {
    CDVDTitle::DeleteOutputs();
    for (const auto& page : m_pages) page->DeleteOutputs();
    return 1;
}

// Page k, counted from 0, was authored as VOB k + 1 with cells numbered from 1. Counting stops at
// the first number not found, so 0 means the page's VOB is not in the analysis.
int CDVDTitleMusic::GetPageCellCount(int page) const {
    int n = 0;
    while (m_analysis.FindCell(static_cast<WORD>(page + 1), static_cast<WORD>(n + 1))) ++n;
    return n;
}

// With 4 pages, page index 2 at 50 percent reports (200 + 50) / 8 = 31. The result of
// ReportStepPercent goes back through MuxProgress, where 0 becomes the stop value.
int CDVDTitleMusic::PageProgress(int percent) {
    const PageShare& share = CurrentShare();
    if (!share.title) return 1;
    // The pages share the first half of the step equally.
    return share.title->ReportStepPercent((share.page * 100 + percent) / (2 * share.pages));
}

// Authors all pages first, then checks that they match, and only then builds the set's files.
// Analyze needs the final names that this leaves in m_vobFiles.
int CDVDTitleMusic::Multiplex(wchar_t* progressText) {
    if (!m_manager) return 0;
    const int number = m_manager->GetTitleNumber(this);
    const std::wstring folder = m_manager->VideoTsFolder();
    if (progressText) std::swprintf(progressText, MAX_PATH + 1, L"%ls\\VTS_%02d_X.VOB", folder.c_str(), number);
    DeleteTitleVobs(number);

    const int pages = GetPageCount();
    // Used while the pages' temporary VOBs are still separate: drops them all and clears the
    // progress share.
    auto failPages = [&] {
        for (const auto& page : m_pages) page->DeleteOutputs();
        CurrentShare() = PageShare{};
        return 0;
    };
    for (int k = 0; k < pages; ++k) {
        CurrentShare() = PageShare{this, k, pages};
        // The first test wins, so the only page of a title counts as the first one; FillHighlight
        // handles its Next button separately.
        const int position = k == 0 ? CDVDMusic::kFirstPage
                             : k == pages - 1 ? CDVDMusic::kLastPage
                                              : CDVDMusic::kMiddlePage;
        // The VOB number k + 1 is what the later steps use to find a page's cells, so the two must
        // change together.
        if (!m_pages[k]->Author(k + 1, 1, position, &CDVDTitleMusic::PageProgress)) return failPages();
    }
    CurrentShare() = PageShare{};
    // One title set: every page must have the first page's attributes.
    const CMediaParam& first = m_pages[0]->Media();
    // Compared before any page file is copied into VIDEO_TS, so a mismatch leaves only temporary
    // files to remove.
    for (const auto& page : m_pages) {
        const CMediaParam& m = page->Media();
        if (m.videoCoding != first.videoCoding || m.pictureSize != first.pictureSize || m.aspect != first.aspect ||
            m.tvSystem != first.tvSystem || m.frameRate != first.frameRate || m.audioCoding != first.audioCoding ||
            m.quantization != first.quantization || m.sampleRate != first.sampleRate || m.channels != first.channels)
            return failPages();
    }

    // Second half: the first page's files move into VIDEO_TS, the others are joined on.
    m_vobFiles.clear();
    for (const auto& path : m_pages[0]->VobFiles()) {
        const std::wstring moved = MakeTempFile(folder, L"MTV");
        // MakeTempFile has already created the target, so the copy must be allowed to overwrite
        // it.
        if (moved.empty() || !CopyFileW(path.c_str(), moved.c_str(), FALSE)) {
            if (!moved.empty()) DeleteFileW(moved.c_str());
            return failPages();
        }
        m_vobFiles.push_back(moved);
    }
    m_pages[0]->DeleteOutputs();
    // With 4 pages the second half reports 62, 75, 87 and 100.
    if (!ReportStepPercent(50 + 50 / pages)) return 0;
    for (int k = 1; k < pages; ++k) {
        const auto& files = m_pages[k]->VobFiles();
        // Slot 0 is the last file so far, which the join continues; the page's own files follow.
        // The count goes in as the number of names and comes back as the number of files to keep.
        auto names = std::make_unique<WCHAR[][MAX_PATH]>(1 + files.size());
        std::wcsncpy(names[0], m_vobFiles.back().c_str(), MAX_PATH - 1);
        // wcsncpy writes no terminator when the path fills the buffer.
        names[0][MAX_PATH - 1] = 0;
        for (size_t f = 0; f < files.size(); ++f) {
            std::wcsncpy(names[f + 1], files[f].c_str(), MAX_PATH - 1);
            names[f + 1][MAX_PATH - 1] = 0;
        }
        int count = static_cast<int>(1 + files.size());
        if (!JoinMusicVobs(names.get(), &count)) return 0;
        // The returned names include the file that went in as slot 0, so its old entry has to go.
        // From A, B and a page file C the join gets B and C; if only B comes back, the list is A,
        // B again.
        m_vobFiles.pop_back();
        for (int f = 0; f < count; ++f) m_vobFiles.push_back(names[f]);
        m_pages[k]->DeleteOutputs();
        if (!ReportStepPercent(50 + (k + 1) * 50 / pages)) return 0;
    }
    // The part number in the file name is a single digit from 1 to 9.
    if (m_vobFiles.size() > 9) return 0;

    for (size_t k = 0; k < m_vobFiles.size(); ++k) {
        wchar_t target[MAX_PATH * 2];
        std::swprintf(target, MAX_PATH * 2, L"%ls\\VTS_%02d_%01d.VOB", folder.c_str(), number, int(k) + 1);
        // MoveFileW fails if the target exists, so an old file of that name goes first.
        DeleteFileW(target);
        if (!MoveFileW(m_vobFiles[k].c_str(), target)) return 0;
        // The list now holds the final names, which Analyze opens.
        m_vobFiles[k] = target;
    }
    return 1;
}

int CDVDTitleMusic::Analyze() {
    m_analysis.Reset();
    for (const auto& path : m_vobFiles)
        if (path.empty() || !m_analysis.AddFile(path.c_str())) return 0;
    // The results are combined with &, so the later steps run even after a failed one, and a
    // single 0 fails the whole.
    int ok = m_analysis.Scan(&CDVDTitle::AnalyzeProgress, this);
    ok &= m_analysis.ReadPresentationInterval();
    ok &= m_analysis.ProbeVideo();
    ok &= m_analysis.ProbeAudio();
    if (!ok || !m_manager) return 0;

    int start = 0, end = 0;
    m_analysis.GetPresentationInterval(&start, &end);
    m_startPtm = static_cast<DWORD>(start);
    m_endPtm = static_cast<DWORD>(end);
    m_media.Reset();
    // Here the disc's TV system is passed, not the stream's own as in the page's analysis.
    if (!MediaFromAnalysis(m_analysis, true, m_manager->GetTVSystem(), 1, true, &m_media)) return 0;
    if (m_media.audioCoding == 0) return 0;  // a music title must have audio
    // Set after the reset and the analysis, and before IsValid looks at the complete attributes.
    m_media.userOperations = m_userOperations;
    if (!m_media.IsValid()) return 0;
    m_totalSectors = m_analysis.GetTotalPackCount();
    // The table builders take each page's first cell for granted, so a page without cells stops
    // here.
    for (int k = 0; k < GetPageCount(); ++k)
        if (GetPageCellCount(k) == 0) return 0;
    return 1;
}

int CDVDTitleMusic::BuildVtsInformation(wchar_t* progressText) { return WriteVtsInformation(progressText); }

// Tables.

int CDVDTitleMusic::BuildPartOfTitleTable() {
    CVTS_PTT_SRPT& ptt = m_vtsi->pttSrpt;
    ptt.Reset();
    auto unit = Allocate<CTTU>();
    if (!unit) {
        m_manager->SetError(DVD_ERR_MEMORY_ALLOC, this);
        return 0;
    }
    // Every page is one part of the title: page k points to program chain k, program 1.
    for (int k = 1; k <= GetPageCount(); ++k) unit->entries.push_back({static_cast<WORD>(k), 1});
    ptt.count = 1;
    // The unit follows the 8-byte header and its single 4-byte pointer: 8 + 4 = 12.
    ptt.pointers.push_back(12);
    ptt.units.push_back(std::move(unit));
    // An end address names the last byte, hence size minus 1; it can only be computed once the
    // units are in.
    ptt.endAddress = static_cast<DWORD>(ptt.GetSize() - 1);
    return 1;
}

// Builds the program chain of page s, counted from 0. The commands come first, then the cells, and
// PlaceTables last, because the offsets depend on the size of what was added.
int CDVDTitleMusic::BuildPagePgc(CPGCI* pgc, int s) {
    const int pages = GetPageCount();
    const bool last = s == pages - 1;
    auto add = [&](const NaviWord& w, int list) { return AddNaviCmd(pgc, w, list) != 0; };
    // Only the first page carries the entry commands. The request is copied to GPRM 15 before GPRM
    // 3 is cleared, so the next entry without a request starts at page 1. With 3 pages this makes
    // 4 + 3 = 7 commands.
    if (s == 0) {
        // Entering with GPRM3 = i starts page i; 0 starts page 1.
        if (!add(navi::SetGprm(2, 0), 0) || !add(navi::CopyGprmTo15(3), 0) || !add(navi::SetGprm(3, 0), 0) ||
            !add(navi::IfGprm15LinkPtt(0, 1), 0))
            return 0;
        for (int i = 1; i <= pages; ++i)
            if (!add(navi::IfGprm15LinkPtt(static_cast<WORD>(i), static_cast<BYTE>(i)), 0)) return 0;
    }
    // The last page leaves the title through its exit commands; every other page gets a command
    // that leads to the next program chain.
    if (last && !AddTitleExitCommands(pgc)) return 0;
    if (!last && !add(navi::LinkSub(10), 2)) return 0;
    pgc->commands.UpdateHeader();

    const int cells = GetPageCellCount(s);
    if (cells == 0) return 0;
    uint32_t pageStart = 0, pageEnd = 0;
    for (int c = 1; c <= cells; ++c) {
        const CCellParam* cell = m_analysis.FindCell(static_cast<WORD>(s + 1), static_cast<WORD>(c));
        if (!cell || cell->GetVobuCount() == 0) return 0;
        const VobuRecord& first = cell->vobus.front();
        const VobuRecord& lastVobu = cell->vobus.back();
        CellPlaybackEntry entry;
        // The low byte names cell command 1, the link added above, and only the last cell carries
        // it so that the earlier cells play through. A middle page with two cells gets 0x02000000
        // and 0x02000001.
        entry.category = kCellStcDiscontinuity | (!last && c == cells ? 1u : 0u);
        // Subtracting as unsigned 32-bit values keeps the length right when a time stamp passes
        // the signed range.
        PlaybackTimeBcd(static_cast<uint32_t>(lastVobu.endPtm) - static_cast<uint32_t>(first.startPtm),
                        entry.playbackTime, m_media.tvSystem, m_media.frameRate);
        entry.firstVobuStart = static_cast<DWORD>(first.startSector);
        entry.lastVobuStart = static_cast<DWORD>(lastVobu.startSector);
        entry.lastVobuEnd = static_cast<DWORD>(lastVobu.endSector);
        pgc->cellPlayback.push_back(entry);
        // The VOB and cell numbers must match those the page was multiplexed with.
        pgc->cellPosition.push_back({static_cast<WORD>(s + 1), 0, static_cast<BYTE>(c)});
        if (c == 1) pageStart = static_cast<uint32_t>(first.startPtm);
        pageEnd = static_cast<uint32_t>(lastVobu.endPtm);
    }
    pgc->cellCount = static_cast<BYTE>(cells);
    // One program, starting at cell 1, holds all cells of the page.
    pgc->programMap.push_back(1);
    pgc->programCount = 1;
    // Program chains count from 1, and 0 means none. For three pages the next ones are 2, 3, 0 and
    // the previous ones 0, 1, 2.
    pgc->nextPgc = static_cast<WORD>(last ? 0 : s + 2);
    pgc->previousPgc = static_cast<WORD>(s == 0 ? 0 : s);

    PlaybackTimeBcd(pageEnd - pageStart, pgc->playbackTime, m_media.tvSystem, m_media.frameRate);
    // The value 0x80000000 alone is replaced by 0; any other setting is written as it is.
    pgc->prohibitedOperations = m_userOperations == 0x80000000u ? 0 : m_userOperations;
    pgc->audioControl[0] = 0x8000;
    pgc->subpictureControl[0] = 0x80000000u;
    pgc->SetHighlightPalette([this](BYTE* rgb, int selection, int set) { GetColor(rgb, selection, set); });
    // Needs the finished commands, cells and program map. BuildTitlePgcTable reads the size
    // afterwards to place the next page.
    pgc->PlaceTables();
    return 1;
}

int CDVDTitleMusic::BuildTitlePgcTable() {
    CVTS_PGCIT& table = m_vtsi->pgcit;
    table.Reset();
    const int pages = GetPageCount();
    // The first program chain follows the 8-byte header and one 8-byte pointer for each page: 3
    // pages give 32.
    DWORD offset = static_cast<DWORD>(8 + 8 * pages);
    for (int s = 0; s < pages; ++s) {
        auto pgc = Allocate<CPGCI>();
        if (!pgc) {
            m_manager->SetError(DVD_ERR_MEMORY_ALLOC, this);
            return 0;
        }
        if (!BuildPagePgc(pgc.get(), s)) return 0;
        pgc->offsetInTable = offset;
        // All pages belong to title 1; the top bit marks the first one as the title's entry
        // program chain.
        table.pointers.push_back({s == 0 ? 0x81000000u : 0x01000000u, offset});
        offset += static_cast<DWORD>(pgc->GetSize());
        table.pgcs.push_back(std::move(pgc));
    }
    table.count = static_cast<WORD>(pages);
    table.endAddress = static_cast<DWORD>(table.GetSize() - 1);
    return 1;
}

int CDVDTitleMusic::BuildTimeMap() {
    CVTS_TMAPT& table = m_vtsi->tmapt;
    table.Reset();
    const bool pal = m_media.tvSystem == 1;
    const int pages = GetPageCount();
    // The header takes 8 bytes and each page's pointer 4, so with 3 pages the first map starts at
    // 20.
    DWORD offset = static_cast<DWORD>(8 + 4 * pages);
    for (int s = 0; s < pages; ++s) {
        auto map = Allocate<CVTS_TMAP>();
        if (!map) {
            m_manager->SetError(DVD_ERR_MEMORY_ALLOC, this);
            return 0;
        }
        const int cells = GetPageCellCount(s);
        const CCellParam* firstCell = m_analysis.FindCell(static_cast<WORD>(s + 1), 1);
        const CCellParam* lastCell = m_analysis.FindCell(static_cast<WORD>(s + 1), static_cast<WORD>(cells));
        if (!firstCell || !lastCell || firstCell->vobus.empty() || lastCell->vobus.empty()) return 0;
        std::vector<const CCellParam*> pageCells;
        for (int c = 1; c <= cells; ++c)
            pageCells.push_back(m_analysis.FindCell(static_cast<WORD>(s + 1), static_cast<WORD>(c)));
        // The map runs from the first cell's start to the last cell's end, over the cells in play
        // order.
        FillTimeMap(map.get(), static_cast<uint32_t>(firstCell->vobus.front().startPtm),
                    static_cast<uint32_t>(lastCell->vobus.back().endPtm), pal, pageCells);
        table.pointers.push_back(offset);
        // A map takes 4 bytes plus 4 for each entry: one with 10 entries at offset 20 puts the
        // next at 64.
        offset += static_cast<DWORD>(4 + 4 * map->entries.size());
        table.maps.push_back(std::move(map));
    }
    table.count = static_cast<WORD>(pages);
    table.endAddress = static_cast<DWORD>(table.GetSize() - 1);
    return 1;
}

int CDVDTitleMusic::BuildCellAddressTable() {
    CVTS_C_ADT& adt = m_vtsi->cAdt;
    adt.Reset();
    // The count is of VOBs, one for each page, and not of the entries, which are one for each
    // cell.
    adt.count = static_cast<WORD>(GetPageCount());
    for (int s = 0; s < GetPageCount(); ++s) {
        for (int c = 1; c <= GetPageCellCount(s); ++c) {
            // Not null here, because GetPageCellCount has just found every cell up to its count.
            const CCellParam* cell = m_analysis.FindCell(static_cast<WORD>(s + 1), static_cast<WORD>(c));
            if (cell->GetVobuCount() == 0) return 0;
            adt.entries.push_back({static_cast<WORD>(s + 1), static_cast<BYTE>(c), 0,
                                   static_cast<DWORD>(cell->vobus.front().startSector),
                                   static_cast<DWORD>(cell->vobus.back().endSector)});
        }
    }
    if (adt.entries.empty()) return 0;
    adt.endAddress = static_cast<DWORD>(adt.GetSize() - 1);
    return 1;
}

int CDVDTitleMusic::BuildVobuAddressMap() {
    CVTS_VOBU_ADMAP& map = m_vtsi->vobuAdmap;
    map.Reset();
    // Lists the start sector of every VOBU, page by page and cell by cell, which is the order in
    // which the pages were joined.
    for (int s = 0; s < GetPageCount(); ++s)
        for (int c = 1; c <= GetPageCellCount(s); ++c)
            for (const auto& v : m_analysis.FindCell(static_cast<WORD>(s + 1), static_cast<WORD>(c))->vobus)
                map.entries.push_back(static_cast<DWORD>(v.startSector));
    map.endAddress = static_cast<DWORD>(map.GetSize() - 1);
    return 1;
}

// A title's VTS information: the analysis of its VOB files and the tables of VTS_nn_0.IFO,
// written once and copied byte for byte as VTS_nn_0.BUP.
#include <cstring>
#include <cwchar>
#include <new>

#include "platform/kernel/fileapi.h"
#include "vtsauthor/authoring/manager.h"
#include "vtsauthor/authoring/menu.h"
#include "vtsauthor/authoring/title.h"
#include "vtsauthor/ifo/attributes.h"
#include "vtsauthor/ifo/navi_cmd.h"

namespace {

// Analyses the VOB files of a title, derives the tables of its title set from them and saves these
// as an IFO with a BUP copy. WriteVtsInformation sets the order: Analyze fills m_analysis, m_media
// and the start and end times, CreateVtsi provides m_vtsi, and the builders then fill that from
// the analysis. The kind of title supplies the analysis step and the program chain, while the
// cell, exit and finishing steps are shared. Register values left by the video manager choose the
// starting chapter, and the exit commands lead back there.
constexpr DWORD kCellStcDiscontinuity = 0x02000000u;
constexpr DWORD kCellSeamless = 0x08000000u;
// 2,048 seconds of the 90 kHz clock: a time map holds at most about 2,048 entries.
constexpr uint32_t kTimeUnitTicks = 184320000u;

// Gives null instead of throwing, so each caller has to test the result and report the memory
// error.
template <class T>
std::unique_ptr<T> Allocate() {
    return std::unique_ptr<T>(new (std::nothrow) T);
}

}  // namespace

// The scan passes the title back as a plain pointer; a null one is answered with 1 and no report.
int CDVDTitle::AnalyzeProgress(int percent, void* title) {
    auto* self = static_cast<CDVDTitle*>(title);
    return self ? self->ReportStepPercent(percent) : 1;
}

// Analysis of the produced VOB files.

int CDVDTitle::AnalyzeVobFiles(bool audio) {
    m_analysis.Reset();
    for (const auto& path : m_vobFiles)
        if (path.empty() || !m_analysis.AddFile(path.c_str())) return 0;
    // Every probe runs; the step fails when any of them failed.
    int ok = m_analysis.Scan(&CDVDTitle::AnalyzeProgress, this);
    ok &= m_analysis.ReadPresentationInterval();
    ok &= m_analysis.ProbeVideo();
    if (audio) ok &= m_analysis.ProbeAudio();
    if (!ok) return 0;

    int start = 0, end = 0;
    m_analysis.GetPresentationInterval(&start, &end);
    m_startPtm = static_cast<DWORD>(start);
    m_endPtm = static_cast<DWORD>(end);
    m_media.Reset();
    if (!m_manager || !MediaFromAnalysis(m_analysis, audio, m_manager->GetTVSystem(), 1, false, &m_media)) return 0;
    // Has to follow the Reset and the filling of m_media, and is in place before the validity
    // check.
    m_media.userOperations = m_userOperations;
    if (!m_media.IsValid()) return 0;
    m_totalSectors = m_analysis.GetTotalPackCount();
    return 1;
}

// Sound is probed only when the title has audio, so a silent title does not fail for lack of it.
int CDVDTitleChapter::Analyze() { return AnalyzeVobFiles(!m_audio.empty()); }

int CDVDTitleChapter::BuildVtsInformation(wchar_t* progressText) { return WriteVtsInformation(progressText); }

// The one program chain of a chapter title: every point a cell, every chapter a program,
// and pre-commands that start at the chapter the caller left in GPRM3.
int CDVDTitleChapter::BuildTitlePgc(CPGCI* pgc) {
    const int chapters = GetChapterCount();
    auto add = [&](const NaviWord& w, int list) { return AddNaviCmd(pgc, w, list) != 0; };
    // GPRM 3 is copied to GPRM 15 before it is cleared, so the request serves once and a later
    // start does not repeat it. The value 0 leads to part 1.
    if (!add(navi::SetGprm(2, 0), 0) || !add(navi::CopyGprmTo15(3), 0) || !add(navi::SetGprm(3, 0), 0) ||
        !add(navi::IfGprm15LinkPtt(0, 1), 0))
        return 0;
    for (int k = 1; k <= chapters; ++k)
        if (!add(navi::IfGprm15LinkPtt(static_cast<WORD>(k), static_cast<BYTE>(k)), 0)) return 0;
    if (!AddTitleExitCommands(pgc)) return 0;
    pgc->commands.UpdateHeader();

    for (int n = 1; n <= GetPointCount(); ++n) {
        const CDVDChapter* point = GetPoint(n - 1);
        // The first cell and one after a layer boundary restart the clock; the others join on
        // seamlessly.
        const bool discontinuity = n == 1 || (point->flags & CDVDChapter::kLayerBoundary);
        if (!AddTitleCell(pgc, n, discontinuity ? kCellStcDiscontinuity : kCellSeamless, 0)) return 0;
        // The program map holds the first cell of each program. With three points of which the
        // second is only a layer boundary, it is 1, 3: cell 2 belongs to program 1.
        if (point->flags & CDVDChapter::kChapterPoint) pgc->programMap.push_back(static_cast<BYTE>(n));
    }
    pgc->programCount = static_cast<BYTE>(pgc->programMap.size() & 0x7F);
    FinishTitlePgc(pgc, !m_audio.empty(), false);
    return 1;
}

// Shared building blocks.

int CDVDTitle::AddTitleExitCommands(CPGCI* pgc) const {
    const int next = m_next ? m_manager->GetTitleNumber(m_next) : 0;
    if (next > 0) {
        return AddNaviCmd(pgc, navi::SetGprm(2, static_cast<WORD>(next)), 1) &&
               AddNaviCmd(pgc, navi::CallVmgPgc(static_cast<WORD>(m_manager->PlayTitlePgcNumber())), 1);
    }
    return AddNaviCmd(pgc, navi::SetGprm(2, 0), 1) &&
           AddNaviCmd(pgc, navi::CallVmgPgc(static_cast<WORD>(m_manager->FirstReturnPgcNumber())), 1);
}

// Cell n of VOB 1 must exist and have a VOBU. Cells are to be added in rising order, as their
// place in the list is their number in the PGC.
int CDVDTitle::AddTitleCell(CPGCI* pgc, int n, DWORD categoryBits, BYTE stillTime) const {
    const CCellParam* cell = m_analysis.FindCell(1, static_cast<WORD>(n));
    if (!cell || cell->GetVobuCount() == 0) return 0;
    const VobuRecord& first = cell->vobus.front();
    const VobuRecord& last = cell->vobus.back();
    CellPlaybackEntry entry;
    entry.category = categoryBits | DWORD(stillTime) << 8;
    // The unsigned difference stays right when the clock wraps within the cell.
    PlaybackTimeBcd(static_cast<uint32_t>(last.endPtm) - static_cast<uint32_t>(first.startPtm), entry.playbackTime,
                    m_media.tvSystem, m_media.frameRate);
    entry.firstVobuStart = static_cast<DWORD>(first.startSector);
    entry.firstIlvuEnd = 0;
    entry.lastVobuStart = static_cast<DWORD>(last.startSector);
    entry.lastVobuEnd = static_cast<DWORD>(last.endSector);
    pgc->cellPlayback.push_back(entry);
    pgc->cellPosition.push_back({1, 0, static_cast<BYTE>(n)});
    pgc->cellCount = static_cast<BYTE>(pgc->cellPlayback.size());
    return 1;
}

// Called once the commands, programs and cells are in, because PlaceTables lays out what the PGC
// holds by then.
void CDVDTitle::FinishTitlePgc(CPGCI* pgc, bool audio, bool subpicture) const {
    PlaybackTimeBcd(m_endPtm - m_startPtm, pgc->playbackTime, m_media.tvSystem, m_media.frameRate);
    pgc->prohibitedOperations = m_userOperations == 0x80000000u ? 0 : m_userOperations;
    if (audio) pgc->audioControl[0] = 0x8000;
    if (subpicture) pgc->subpictureControl[0] = 0x80000000u;
    // Luma 16 with both colour values at 128 is black, for each palette entry.
    for (auto& p : pgc->palette) p[0] = 0, p[1] = 16, p[2] = 128, p[3] = 128;
    pgc->PlaceTables();
}

int CDVDTitle::BuildPartOfTitleTable() {
    CVTS_PTT_SRPT& ptt = m_vtsi->pttSrpt;
    ptt.Reset();
    auto unit = Allocate<CTTU>();
    if (!unit) {
        m_manager->SetError(DVD_ERR_MEMORY_ALLOC, this);
        return 0;
    }
    const int parts = GetPartOfTitleCount();
    if (parts <= 0) return 0;
    // Part k is program k of PGC 1, so the number of parts has to agree with the programs that
    // BuildTitlePgc makes.
    for (int k = 1; k <= parts; ++k) unit->entries.push_back({1, static_cast<WORD>(k)});
    ptt.count = 1;
    // The 8-byte header and one 4-byte pointer put the unit at 12.
    ptt.pointers.push_back(12);
    ptt.units.push_back(std::move(unit));
    ptt.endAddress = static_cast<DWORD>(ptt.GetSize() - 1);
    return 1;
}

int CDVDTitle::BuildTitlePgcTable() {
    CVTS_PGCIT& table = m_vtsi->pgcit;
    table.Reset();
    auto pgc = Allocate<CPGCI>();
    if (!pgc) {
        m_manager->SetError(DVD_ERR_MEMORY_ALLOC, this);
        return 0;
    }
    if (!BuildTitlePgc(pgc.get())) return 0;
    pgc->offsetInTable = 16;
    table.count = 1;
    // Marks the PGC as the entry of title 1. It starts at 16, after the 8-byte header and one
    // 8-byte pointer; offsetInTable has to say the same.
    table.pointers.push_back({0x81000000u, 16});
    table.pgcs.push_back(std::move(pgc));
    table.endAddress = static_cast<DWORD>(table.GetSize() - 1);
    return 1;
}

// The title set's root menu: it only sends the menu key back to the video manager.
int CDVDTitle::BuildMenuPgcTable() {
    CVTSM_PGCI_UT& ut = m_vtsi->menuPgciUt;
    ut.Reset();
    auto unit = Allocate<CVTSM_LU>();
    auto pgc = Allocate<CPGCI>();
    if (!unit || !pgc) {
        m_manager->SetError(DVD_ERR_MEMORY_ALLOC, this);
        return 0;
    }
    pgc->playbackTime[3] = static_cast<BYTE>((m_media.frameRate & 3) << 6);
    pgc->commandOffset = CPGCI::kHeaderSize;
    const int menuPgc = m_rootMenu ? m_manager->MenuPgcNumber(m_rootMenu) : 0;
    // Without a root menu of its own, the title uses the return PGC, which goes by GPRM 5.
    const int target = menuPgc > 0 ? menuPgc : m_manager->FirstReturnPgcNumber();
    if (!AddNaviCmd(pgc.get(), navi::SetHighlightButton1(), 0) ||
        !AddNaviCmd(pgc.get(), navi::JumpVmgPgc(static_cast<WORD>(target)), 0))
        return 0;
    pgc->commands.UpdateHeader();
    pgc->offsetInTable = 16;
    unit->count = 1;
    unit->pointers.push_back({0x83000000u, 16});
    unit->pgcs.push_back(std::move(pgc));
    // End addresses come from the sizes, so the PGC has to be in the unit here, and the unit in
    // the table further down.
    unit->endAddress = static_cast<DWORD>(unit->GetSize() - 1);

    ut.count = 1;
    LanguageSearchPointer lp;
    lp.languageCode = m_manager->GetLanguageCode();
    lp.menuExistence = 0x80;
    lp.offset = 16;
    ut.pointers.push_back(lp);
    ut.units.push_back(std::move(unit));
    ut.endAddress = static_cast<DWORD>(ut.GetSize() - 1);
    return 1;
}

// Records the start sector of the VOBU that reaches each time mark. A VOBU yields at most one
// entry, even if it spans several marks; the following ones then catch up.
void CDVDTitle::FillTimeMap(CVTS_TMAP* map, uint32_t start, uint32_t end, bool pal,
                            const std::vector<const CCellParam*>& cells) {
    // An hour is 324,000,000 ticks, which gives a unit of 2 seconds; in PAL that is a step of 50
    // frames and about 1,800 entries. A 32-bit span gives 24 at most, so the unit fits its byte.
    const uint32_t unit = (end - start) / kTimeUnitTicks + 1;
    const uint32_t step = unit * (pal ? 25 : 30);
    uint32_t mark = step;
    for (const CCellParam* cell : cells) {
        for (const auto& v : cell->vobus) {
            // A frame lasts 3600 ticks in PAL and 3003 in NTSC. Unsigned arithmetic allows for a
            // clock that wraps after the start.
            const uint32_t frames = (static_cast<uint32_t>(v.endPtm) - start) / (pal ? 3600 : 3003);
            if (frames >= mark) {
                map->entries.push_back(static_cast<DWORD>(v.startSector) & 0x7FFFFFFFu);
                mark += step;
            }
        }
        // The top bit, kept clear in the sector above, marks the last entry before a cell ends. A
        // cell too short for an entry marks the previous one again.
        if (!map->entries.empty()) map->entries.back() |= 0x80000000u;
    }
    map->timeUnit = static_cast<BYTE>(unit);
    map->entryCount = static_cast<WORD>(map->entries.size());
}

// A title shorter than one step gives a map without entries, which still counts as success.
int CDVDTitle::BuildTimeMap() {
    CVTS_TMAPT& table = m_vtsi->tmapt;
    table.Reset();
    auto map = Allocate<CVTS_TMAP>();
    if (!map) {
        m_manager->SetError(DVD_ERR_MEMORY_ALLOC, this);
        return 0;
    }
    std::vector<const CCellParam*> cells;
    for (int c = 0; c < m_analysis.GetCellCount(); ++c) cells.push_back(m_analysis.GetCell(c));
    FillTimeMap(map.get(), m_startPtm, m_endPtm, m_media.tvSystem == 1, cells);
    table.count = 1;
    table.pointers.push_back(12);
    table.maps.push_back(std::move(map));
    table.endAddress = static_cast<DWORD>(table.GetSize() - 1);
    return 1;
}

// Stops at the first number without a cell, so the cells of VOB 1 must be numbered from 1 without
// a gap. No cell at all is a failure.
int CDVDTitle::BuildCellAddressTable() {
    CVTS_C_ADT& adt = m_vtsi->cAdt;
    adt.Reset();
    adt.count = 1;
    for (int n = 1;; ++n) {
        const CCellParam* cell = m_analysis.FindCell(1, static_cast<WORD>(n));
        if (!cell) break;
        if (cell->GetVobuCount() == 0) return 0;
        adt.entries.push_back({1, static_cast<BYTE>(n), 0, static_cast<DWORD>(cell->vobus.front().startSector),
                               static_cast<DWORD>(cell->vobus.back().endSector)});
    }
    if (adt.entries.empty()) return 0;
    adt.endAddress = static_cast<DWORD>(adt.GetSize() - 1);
    return 1;
}

// The VOBUs are listed in the order in which the analysis holds its cells.
int CDVDTitle::BuildVobuAddressMap() {
    CVTS_VOBU_ADMAP& map = m_vtsi->vobuAdmap;
    map.Reset();
    for (int c = 0; c < m_analysis.GetCellCount(); ++c)
        for (const auto& v : m_analysis.GetCell(c)->vobus) map.entries.push_back(static_cast<DWORD>(v.startSector));
    map.endAddress = static_cast<DWORD>(map.GetSize() - 1);
    return 1;
}

// Leaves m_vtsi filled, because the video manager's tables read it later: this has to succeed for
// each title before WriteVmgi runs.
int CDVDTitle::WriteVtsInformation(wchar_t* progressText) {
    if (!m_manager) return 0;
    const int number = m_manager->GetTitleNumber(this);
    wchar_t ifo[MAX_PATH * 2], bup[MAX_PATH * 2];
    const std::wstring folder = m_manager->VideoTsFolder();
    std::swprintf(ifo, MAX_PATH * 2, L"%ls\\VTS_%02d_0.IFO", folder.c_str(), number);
    std::swprintf(bup, MAX_PATH * 2, L"%ls\\VTS_%02d_0.BUP", folder.c_str(), number);
    if (progressText) {
        // The progress text holds MAX_PATH characters: a longer path keeps its tail, which
        // names the file.
        const size_t length = std::wcslen(ifo);
        // With a MAX_PATH of 260, a path of 270 characters loses its first 10. The buffer needs
        // one more place for the closing zero.
        std::wcsncpy(progressText, length > MAX_PATH ? ifo + (length - MAX_PATH) : ifo, MAX_PATH);
        progressText[MAX_PATH] = 0;
    }
    // The builders read the analysis and the media data, so nothing can be built before this
    // succeeds.
    if (!Analyze()) {
        m_manager->SetError(DVD_ERR_ANALYZE_TITLEVOB, this);
        return 0;
    }
    if (!CreateVtsi()) {
        m_manager->SetError(DVD_ERR_MEMORY_ALLOC, this);
        return 0;
    }
    if (!BuildPartOfTitleTable() || !BuildTitlePgcTable() || !BuildMenuPgcTable() || !BuildTimeMap() ||
        !BuildCellAddressTable() || !BuildVobuAddressMap() || !FillVtsiMat())
        return 0;

    // Old files go only after all tables are built, so a failure up to here leaves them as they
    // were.
    if (GetFileAttributesW(ifo) != INVALID_FILE_ATTRIBUTES && !DeleteFileW(ifo)) return 0;
    if (GetFileAttributesW(bup) != INVALID_FILE_ATTRIBUTES && !DeleteFileW(bup)) return 0;
    CIfoStream stream;
    if (!m_vtsi->Write(&stream) || !stream.SaveTo(ifo)) {
        DeleteFileW(ifo);
        return 0;
    }
    // Without its backup the new IFO is removed again, and the stored paths are not changed.
    if (!CopyFileW(ifo, bup, FALSE)) {
        DeleteFileW(ifo);
        return 0;
    }
    m_ifoPath = ifo;
    m_bupPath = bup;
    return 1;
}

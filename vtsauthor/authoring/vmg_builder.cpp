// The video manager: its menu-domain program chains, its tables and VIDEO_TS.IFO/BUP.
#include <algorithm>
#include <cstring>
#include <cwchar>
#include <new>

#include "platform/kernel/fileapi.h"
#include "vtsauthor/authoring/manager.h"
#include "vtsauthor/authoring/progress.h"
#include "vtsauthor/ifo/attributes.h"
#include "vtsauthor/ifo/navi_cmd.h"

namespace {

// Builds the navigation data of the disc's video manager and saves it as an IFO with a BUP copy.
// WriteVmgi drives the work: it scans the joined menu VOB into m_menuAnalysis, lets BuildVmgi fill
// the tables of m_vmgi and writes the result. The titles must have built their own VTS information
// before, because the attribute and title tables read it. On the disc the program chains pass data
// through player registers: GPRM 2 names a title, 3 a part of it, 5 the menu and 6 the button.
constexpr int kTitlesPerPlayPgc = 50;
// The first return PGC can hold 120 links, three highlight commands and a closing link: 124
// commands, within the 128 that a DVD program chain may have.
constexpr int kMenusPerReturnPgc = 120;

// A PGC that holds only commands: a zero header but for the frame-rate bits and the
// command-table offset.
void InitCommandPgc(CPGCI* pgc, int frameRateCode) {
    pgc->Reset();
    pgc->playbackTime[3] = static_cast<BYTE>((frameRateCode & 3) << 6);
    pgc->commandOffset = CPGCI::kHeaderSize;
}

// List 0 takes the commands run before the cells, list 1 those run after them and list 2 the cell
// commands.
bool Add(CPGCI* pgc, const NaviWord& w, int list = 0) { return AddNaviCmd(pgc, w, list) != 0; }

int AnalyzePercent(int percent, void*) { return SetAuthoringPercent(percent); }

// Without a menu the code is 0, which leaves the rate bits of the command PGCs clear.
int FirstMenuFrameRate(const CDVDManager& m) { return m.GetMenuCount() ? m.GetMenu(0)->Media().frameRate : 0; }

}  // namespace

// Menu k must be VOB k of the joined menu VOB, with its picture in cell 1; sectors and times come
// from that cell. A cell that is missing or has no VOBU fails the build.
int CDVDManager::BuildMenuPgc(CPGCI* pgc, int k) {
    vtsauthor::CDVDMenu* menu = GetMenu(k - 1);
    const CMediaParam& media = menu->Media();
    pgc->Reset();
    // Cell command 1 links back to cell 1, which makes a moving menu loop. The low byte of the
    // cell category selects it.
    if (!Add(pgc, navi::LinkCell1(), 2)) return 0;
    pgc->commands.UpdateHeader();
    pgc->programCount = 1;
    pgc->programMap.push_back(1);
    const CCellParam* cell = m_menuAnalysis.FindCell(static_cast<WORD>(k), 1);
    if (!cell || cell->GetVobuCount() == 0) return 0;
    const VobuRecord& first = cell->vobus.front();
    const VobuRecord& last = cell->vobus.back();
    // Unsigned subtraction keeps the length right when the 32-bit clock wraps inside the menu.
    const uint32_t duration = static_cast<uint32_t>(last.endPtm) - static_cast<uint32_t>(first.startPtm);
    int frames = 0;
    FramesFrom90kHz(duration, &frames, media.tvSystem);
    const bool still = media.audioCoding == 0 && frames == (media.tvSystem == 1 ? 10 : 12);
    CellPlaybackEntry entry;
    // Bits 8-15 hold the still time, where 255 means without end. A still menu gets 0x0200FF01 and
    // a moving one 0x02000001; the final 1 is the cell command.
    entry.category = 0x02000000u | (still ? 0xFFu : 0u) << 8 | 1u;
    PlaybackTimeBcd(duration, entry.playbackTime, media.tvSystem, media.frameRate);
    entry.firstVobuStart = static_cast<DWORD>(first.startSector);
    entry.firstIlvuEnd = 0;
    entry.lastVobuStart = static_cast<DWORD>(last.startSector);
    entry.lastVobuEnd = static_cast<DWORD>(last.endSector);
    pgc->cellPlayback.push_back(entry);
    pgc->cellPosition.push_back({static_cast<WORD>(k), 0, 1});
    pgc->cellCount = 1;
    std::memcpy(pgc->playbackTime, entry.playbackTime, 4);
    // 0x80000000 is stored as 0, so nothing is prohibited; other values go into the PGC unchanged.
    const DWORD ops = menu->GetUserOperation();
    pgc->prohibitedOperations = ops == 0x80000000u ? 0 : ops;
    if (media.audioCoding != 0) pgc->audioControl[0] = 0x8000;
    // Button highlights are drawn through the subpicture stream, so it is enabled for silent menus
    // too.
    pgc->subpictureControl[0] = 0x80000000u;
    pgc->SetHighlightPalette([menu](BYTE* rgb, int selection, int set) { menu->GetColor(rgb, selection, set); });
    pgc->PlaceTables();
    return 1;
}

// Turns the button number in GPRM 6 into a jump. Each button has a block of three commands: a test
// that skips to the next block, a write to GPRM 3, and the jump or link. When no test matches, the
// closing link shows the menu again.
int CDVDManager::BuildButtonProgram(CPGCI* pgc, int k) {
    vtsauthor::CDVDMenu* menu = GetMenu(k - 1);
    InitCommandPgc(pgc, menu->Media().frameRate);
    const WORD ownPgc = static_cast<WORD>(k + 1);
    // GPRM 5 records this menu, so that a return PGC can find it once a title has ended.
    if (!Add(pgc, navi::SetGprm(1, 0)) || !Add(pgc, navi::SetGprm(5, static_cast<WORD>(k))) ||
        !Add(pgc, navi::SetHighlightButton1()))
        return 0;
    for (int i = 1; i <= menu->GetButtonCount(); ++i) {
        // Commands count from 1 and three precede the first block: button 1 takes 4 to 6 and skips
        // to 7. With two buttons the second skips to 10, the closing link. Changing the length of
        // a block or of the start means changing this sum.
        const BYTE next = static_cast<BYTE>(7 + 3 * (i - 1));
        if (!Add(pgc, navi::IfGprmNotEqualGoto(6, static_cast<WORD>(i), next))) return 0;
        CObjectBase* link = menu->GetButton(i - 1)->GetLink();
        const int kind = link ? link->GetKind() : kKindObject;
        WORD part = 0;
        int title = 0;
        if (kind >= kKindMovieTitle && kind <= kKindMusicTitle) {
            title = GetTitleNumber(link);
        } else if (kind == kKindChapter) {
            auto* point = static_cast<CDVDChapter*>(link);
            // Without an owner the title stays 0 and the button leads back to its own menu.
            if (point->owner) {
                title = GetTitleNumber(point->owner);
                // Parts count from 1, the index from 0. Part 0 asks for the whole title.
                part = static_cast<WORD>(point->owner->IndexOfChapter(point) + 1);
            }
        } else if (kind == kKindMusic) {
            auto* page = static_cast<CDVDMusic*>(link);
            if (page->Owner()) {
                title = GetTitleNumber(page->Owner());
                part = static_cast<WORD>(page->Owner()->IndexOfPage(page) + 1);
            }
        }
        bool ok;
        if (title > 0) {
            // GPRM 3 has to be set first, as nothing after the jump runs. A chapter title's
            // pre-commands read it to pick the chapter.
            ok = Add(pgc, navi::SetGprm(3, part)) && Add(pgc, navi::JumpTitle(static_cast<BYTE>(title)));
        } else {
            const int target = kind == kKindNormalMenu ? MenuPgcNumber(link) : 0;
            ok = Add(pgc, navi::SetGprm(3, 0)) &&
                 Add(pgc, navi::LinkPgc(static_cast<WORD>(target > 0 ? target : ownPgc)));
        }
        if (!ok) return 0;
    }
    if (!Add(pgc, navi::LinkPgc(ownPgc))) return 0;
    pgc->commands.UpdateHeader();
    return 1;
}

// The player runs this chain first. It clears the registers before it stores a title number in
// GPRM 2, since the play PGC reads that number to choose its jump.
int CDVDManager::BuildFirstPlay(CPGCI* pgc) {
    InitCommandPgc(pgc, FirstMenuFrameRate(*this));
    for (int r : {1, 2, 3, 5, 6})
        if (!Add(pgc, navi::SetGprm(r, 0), 1)) return 0;
    const int first = m_firstPlay ? GetTitleNumber(m_firstPlay) : 0;
    if (first > 0) {
        if (!Add(pgc, navi::SetGprm(2, static_cast<WORD>(first)), 1) ||
            !Add(pgc, navi::JumpVmgPgc(static_cast<WORD>(PlayTitlePgcNumber())), 1))
            return 0;
    } else if (!Add(pgc, navi::JumpVmgTitleMenu(), 1)) {
        return 0;
    }
    pgc->commands.UpdateHeader();
    return 1;
}

// PGC numbers follow from the order of creation, and the links rely on them. With 3 menus, 1 is
// the entry, 2 to 4 are the menus, 5 to 7 their button programs, 8 and 9 the play PGCs and 10 the
// return PGC. An extra PGC in between would shift all later numbers.
int CDVDManager::BuildMenuLanguageUnit() {
    const int M = GetMenuCount(), T = GetTitleCount();
    const int frameRate = FirstMenuFrameRate(*this);
    auto unit = std::unique_ptr<CVMGM_LU>(new (std::nothrow) CVMGM_LU);
    if (!unit) {
        SetError(DVD_ERR_MEMORY_ALLOC, nullptr);
        return 0;
    }
    auto newPgc = [&]() -> CPGCI* {
        auto pgc = std::unique_ptr<CPGCI>(new (std::nothrow) CPGCI);
        if (!pgc) {
            SetError(DVD_ERR_MEMORY_ALLOC, nullptr);
            return nullptr;
        }
        // The unit owns the PGC. The plain pointer stays valid while the list grows, because only
        // the owning pointers move.
        unit->pgcs.push_back(std::move(pgc));
        return unit->pgcs.back().get();
    };

    // 1: the title menu's entry.
    CPGCI* entry = newPgc();
    if (!entry) return 0;
    InitCommandPgc(entry, frameRate);
    if (!Add(entry, navi::SetHighlightButton1())) return 0;
    // Without a usable title menu the entry puts 1 into GPRM 2 and goes to the play PGC, which
    // starts title 1.
    if (m_titleMenu && MenuPgcNumber(m_titleMenu) > 0) {
        if (!Add(entry, navi::LinkPgc(static_cast<WORD>(MenuPgcNumber(m_titleMenu))))) return 0;
    } else if (!Add(entry, navi::SetGprm2To1LinkPgc(static_cast<WORD>(PlayTitlePgcNumber())))) {
        return 0;
    }
    entry->commands.UpdateHeader();

    // k + 1: the menus; M + 1 + k: their button programs.
    for (int k = 1; k <= M; ++k) {
        CPGCI* pgc = newPgc();
        if (!pgc || !BuildMenuPgc(pgc, k)) return 0;
    }
    for (int k = 1; k <= M; ++k) {
        CPGCI* pgc = newPgc();
        if (!pgc || !BuildButtonProgram(pgc, k)) return 0;
    }

    // 2M + 2 and 2M + 3: play the title that GPRM 2 names.
    CPGCI* playA = newPgc();
    if (!playA) return 0;
    InitCommandPgc(playA, frameRate);
    if (!Add(playA, navi::SetGprm(1, 1)) || !Add(playA, navi::SetGprm(3, 0))) return 0;
    for (int t = 1; t <= std::min(T, kTitlesPerPlayPgc); ++t) {
        // Two commands come before the pairs: title 1 is tested at command 3, jumps at 4 and skips
        // to 5. Title 50 skips to 103, the link to the second play PGC.
        const BYTE skip = static_cast<BYTE>(3 + 2 * (t - 1) + 2);
        if (!Add(playA, navi::IfGprmNotEqualGoto(2, static_cast<WORD>(t), skip)) ||
            !Add(playA, navi::JumpTitle(static_cast<BYTE>(t))))
            return 0;
    }
    if (!Add(playA, navi::LinkPgc(static_cast<WORD>(2 * M + 3)))) return 0;
    playA->commands.UpdateHeader();
    CPGCI* playB = newPgc();
    if (!playB) return 0;
    InitCommandPgc(playB, frameRate);
    // With 50 titles or fewer this adds nothing, but the PGC is still needed to keep the
    // numbering.
    for (int t = kTitlesPerPlayPgc + 1; t <= T; ++t) {
        // No commands come before these pairs: title 51 is tested at 1, jumps at 2 and skips to 3.
        const BYTE skip = static_cast<BYTE>(1 + 2 * (t - kTitlesPerPlayPgc - 1) + 2);
        if (!Add(playB, navi::IfGprmNotEqualGoto(2, static_cast<WORD>(t), skip)) ||
            !Add(playB, navi::JumpTitle(static_cast<BYTE>(t))))
            return 0;
    }
    if (!Add(playB, navi::LinkPgc(1))) return 0;
    playB->commands.UpdateHeader();

    // 2M + 4 + j: back to the menu that GPRM 5 names, with the last button highlighted.
    const int returns = M / kMenusPerReturnPgc + 1;
    int k = 1;
    for (int j = 0; j < returns; ++j) {
        CPGCI* pgc = newPgc();
        if (!pgc) return 0;
        InitCommandPgc(pgc, frameRate);
        if (j == 0 && M > 0) {
            // The highlight register keeps the button number from bit 10 up, hence the factor
            // 1024: button 3 becomes 3072. The setting outlasts the links, so the first return PGC
            // does it for all.
            if (!Add(pgc, navi::CopyGprmTo15(6)) || !Add(pgc, navi::MultiplyGprm15By1024()) ||
                !Add(pgc, navi::SetHighlightFromGprm15()))
                return 0;
        }
        for (int n = 0; n < kMenusPerReturnPgc && k <= M; ++n, ++k)
            if (!Add(pgc, navi::IfGprm5LinkPgc(static_cast<WORD>(k), static_cast<WORD>(k + 1)))) return 0;
        // Every return PGC but the last goes on to the next one, also when the menus fill
        // it exactly, so that no PGC runs off its end.
        const WORD next = j + 1 < returns ? static_cast<WORD>(FirstReturnPgcNumber() + j + 1) : 1;
        if (!Add(pgc, navi::LinkPgc(next))) return 0;
        pgc->commands.UpdateHeader();
    }

    // Search pointers and offsets.
    const int P = static_cast<int>(unit->pgcs.size());
    unit->count = static_cast<WORD>(P);
    // An 8-byte header and 8 bytes per pointer come before the first PGC: 6 PGCs start at 56.
    // Commands have to be complete here, since each size fixes the offsets after it.
    DWORD offset = 8 + 8 * P;
    for (int i = 0; i < P; ++i) {
        PgcSearchPointer sp;
        // Only PGC 1 is marked as an entry, that of the title menu, which the first-play jump
        // looks for.
        sp.category = i == 0 ? 0x82000000u : 0;
        sp.offset = offset;
        unit->pgcs[i]->offsetInTable = offset;
        unit->pointers.push_back(sp);
        offset += unit->pgcs[i]->GetSize();
    }
    unit->endAddress = offset - 1;

    CVMGM_PGCI_UT& ut = m_vmgi->pgciUt;
    ut.Reset();
    ut.count = 1;
    LanguageSearchPointer lp;
    lp.languageCode = GetLanguageCode();
    lp.menuExistence = 0x80;
    lp.offset = 16;
    ut.pointers.push_back(lp);
    // The size must be read before the unit is moved into the table, which leaves this pointer
    // null.
    ut.endAddress = static_cast<DWORD>(16 + unit->GetSize() - 1);
    ut.units.push_back(std::move(unit));
    return 1;
}

// Each title has one record of 776 bytes behind the 8-byte header and the 4-byte pointers. Two
// titles put the records at 16 and 792 and the last byte at 1567. A title without VTS information
// fails the build.
int CDVDManager::BuildVtsAttributes() {
    const int T = GetTitleCount();
    CVTS_ATRT& atrt = m_vmgi->vtsAtrt;
    atrt.Reset();
    atrt.count = static_cast<WORD>(T & 0x7F);
    atrt.endAddress = static_cast<DWORD>(780 * T + 7);
    for (int t = 1; t <= T; ++t) {
        const CVTSI* vtsi = GetTitle(t - 1)->GetVtsi();
        if (!vtsi) return 0;
        atrt.pointers.push_back(static_cast<DWORD>(8 + 4 * T + 776 * (t - 1)));
        VtsAttributeRecord record;
        record.endAddress = 775;
        record.category = vtsi->mat.category;
        record.area = vtsi->mat.attributes;
        atrt.records.push_back(record);
    }
    return 1;
}

// Lists the sectors of each menu cell and, in menu order, of each VOBU. End addresses name the
// last byte: 3 menus give 8 + 36 - 1 = 43. Without menus both tables stay empty and that counts as
// success.
int CDVDManager::BuildMenuAddressTables() {
    const int M = GetMenuCount();
    m_vmgi->cAdt.Reset();
    m_vmgi->vobuAdmap.Reset();
    if (M == 0) return 1;
    CVMGM_C_ADT& adt = m_vmgi->cAdt;
    adt.count = static_cast<WORD>(M);
    adt.endAddress = static_cast<DWORD>(12 * M + 7);
    for (int k = 1; k <= M; ++k) {
        const CCellParam* cell = m_menuAnalysis.FindCell(static_cast<WORD>(k), 1);
        if (!cell || cell->GetVobuCount() == 0) return 0;
        CellAddressEntry e;
        e.vobId = static_cast<WORD>(k);
        e.cellId = 1;
        e.startSector = static_cast<DWORD>(cell->vobus.front().startSector);
        e.lastSector = static_cast<DWORD>(cell->vobus.back().endSector);
        adt.entries.push_back(e);
        for (const auto& v : cell->vobus) m_vmgi->vobuAdmap.entries.push_back(static_cast<DWORD>(v.startSector));
    }
    m_vmgi->vobuAdmap.endAddress = static_cast<DWORD>(4 * m_vmgi->vobuAdmap.entries.size() + 3);
    return 1;
}

// Places the tables in the IFO by their sector counts, so the menu, attribute and address tables
// have to be finished before.
int CDVDManager::FillVmgiMat() {
    CVMGI_MAT& mat = m_vmgi->mat;
    const int M = GetMenuCount(), T = GetTitleCount();
    mat.Reset();
    mat.firstPlay.reset(new (std::nothrow) CPGCI);
    if (!mat.firstPlay) {
        SetError(DVD_ERR_MEMORY_ALLOC, nullptr);
        return 0;
    }
    if (!BuildFirstPlay(mat.firstPlay.get())) {
        mat.firstPlay.reset();
        return 0;
    }
    std::memcpy(mat.identifier, "DVDVIDEO-VMG", 12);
    const int ut = m_vmgi->pgciUt.GetSectorCount(), atrt = m_vmgi->vtsAtrt.GetSectorCount();
    const int adt = m_vmgi->cAdt.GetSectorCount(), admap = m_vmgi->vobuAdmap.GetSectorCount();
    const int n = 1 + m_vmgi->ttSrpt.GetSectorCount() + ut + atrt + adt + admap;
    // The IFO, the menu VOB and the BUP follow one another. With n = 6 and a VOB of 100 sectors,
    // the VOB starts at sector 6 and the last sector is 111.
    mat.vmgLastSector = static_cast<DWORD>(m_menuVobSectors + 2 * n - 1);
    mat.ifoLastSector = static_cast<DWORD>(n - 1);
    const CMediaParam* firstMenu = M ? &GetMenu(0)->Media() : nullptr;
    mat.version = firstMenu && firstMenu->tvSystem == 1 && firstMenu->audioCoding == 2 ? 0x0011 : 0x0010;
    mat.category = 0;
    mat.volumeCount = 1;
    mat.volumeNumber = 1;
    mat.side = 1;
    // Bytes 0x2B-0x3D are reserved and stay zero: a 1 at 0x2E would make libdvdread report a
    // failed zero check on every disc.
    mat.field2E = 0;
    mat.titleSetCount = static_cast<WORD>(T & 0x7F);
    std::memset(mat.provider, ' ', sizeof mat.provider);
    std::memset(mat.posCode, 0, sizeof mat.posCode);
    mat.matEndAddress = static_cast<DWORD>(1024 + mat.firstPlay->GetSize() - 1);
    mat.firstPlayStart = 0x400;
    mat.menuVobSector = M > 0 ? static_cast<DWORD>(n) : 0;
    mat.ttSrptSector = 1;
    // The title table at sector 1 needs one sector: even 99 titles, the most a DVD can have, take
    // 12 * 99 + 8 = 1196 bytes.
    mat.pgciUtSector = 2;
    mat.ptlMaitSector = 0;
    mat.vtsAtrtSector = static_cast<DWORD>(2 + ut);
    mat.txtdtSector = 0;
    mat.cAdtSector = M > 0 ? mat.vtsAtrtSector + atrt : 0;
    mat.vobuAdmapSector = M > 0 ? mat.cAdtSector + adt : 0;
    if (M == 0) return 1;
    // The same word as a title set's: the picture size in the resolution bits 5-3. Its bit 0 in
    // bit 2 would set the letterbox flag of a 704-wide menu and leave it marked 720 wide.
    mat.menuVideo = VideoAttributeWord(*firstMenu);
    // The menus share one audio attribute word, taken from the first menu that has sound.
    for (int k = 0; k < M; ++k) {
        const CMediaParam& media = GetMenu(k)->Media();
        if (media.audioCoding == 0) continue;
        mat.menuAudioCount = 1;
        if (!AudioAttributeWord(media, &mat.menuAudio)) return 0;
        break;
    }
    mat.menuSubpictureCount = 1;
    mat.menuSubpicture = 0;
    return 1;
}

// Each title has a title set of its own, and the sets follow the video manager in title order. If
// its last sector is 111 and the padding 0, title 1 starts at 112; with a vtsLastSector of 999,
// title 2 starts at 1112.
int CDVDManager::BuildTitleTable() {
    CTT_SRPT& tt = m_vmgi->ttSrpt;
    const int T = GetTitleCount();
    tt.Reset();
    tt.count = static_cast<WORD>(T);
    tt.endAddress = static_cast<DWORD>(12 * T + 7);
    DWORD start = m_vmgi->mat.vmgLastSector + 1 + static_cast<DWORD>(m_vmgPadding);
    for (int t = 1; t <= T; ++t) {
        const CDVDTitle* title = GetTitle(t - 1);
        const CVTSI* vtsi = title->GetVtsi();
        if (!vtsi) return 0;
        TitleSearchPointer e;
        switch (title->GetKind()) {
            case kKindSlideTitle: e.playbackType = 0x1C; break;
            case kKindChapterTitle: e.playbackType = 0x3C; break;
            case kKindMusicTitle: e.playbackType = 0x7D; break;
            default: return 0;
        }
        e.angles = 1;
        e.partsOfTitle = static_cast<WORD>(title->GetPartOfTitleCount());
        e.parentalMask = 0;
        e.titleSet = static_cast<BYTE>(t);
        e.titleInSet = 1;
        e.titleSetStart = start;
        tt.entries.push_back(e);
        start += vtsi->mat.vtsLastSector + 1;
    }
    return 1;
}

// The order matters: FillVmgiMat needs the sizes of the tables before it, and BuildTitleTable
// needs its vmgLastSector. A failure drops the whole structure.
int CDVDManager::BuildVmgi() {
    m_vmgi.reset(new (std::nothrow) CVMGI);
    if (!m_vmgi) {
        SetError(DVD_ERR_MEMORY_ALLOC, nullptr);
        return 0;
    }
    if (BuildMenuLanguageUnit() && BuildVtsAttributes() && BuildMenuAddressTables() && FillVmgiMat() &&
        BuildTitleTable())
        return 1;
    m_vmgi.reset();
    return 0;
}

// Returns 1 once both files are written and their paths stored. The buffer, if given, must hold
// MAX_PATH + 1 characters.
int CDVDManager::WriteVmgi(wchar_t* pathBuffer) {
    const std::wstring ifo = VideoTsFolder() + L"\\VIDEO_TS.IFO";
    const std::wstring bup = VideoTsFolder() + L"\\VIDEO_TS.BUP";
    if (pathBuffer) {
        std::wcsncpy(pathBuffer, ifo.c_str(), MAX_PATH);
        pathBuffer[MAX_PATH] = 0;
    }
    // The joined menu VOB: its cells and VOBUs feed the menu PGCs and address tables.
    m_menuAnalysis.Reset();
    if (m_menus.empty()) {
        m_menuVobSectors = 0;
        if (!SetAuthoringPercent(100)) return 0;
    } else {
        const std::wstring vob = VideoTsFolder() + L"\\VIDEO_TS.VOB";
        // A menu VOB without any navigation pack has no cell to show: it cannot be analysed.
        if (!m_menuAnalysis.AddFile(vob.c_str()) || !m_menuAnalysis.Scan(AnalyzePercent, nullptr) ||
            m_menuAnalysis.GetCellCount() == 0) {
            SetError(DVD_ERR_ANALYZE_MENUVOB, nullptr);
            return 0;
        }
        // One pack fills one sector. BuildVmgi needs this count for the sector numbers, so the
        // scan comes first.
        m_menuVobSectors = m_menuAnalysis.GetTotalPackCount();
    }

    // From here on a failure leaves neither file behind, so an IFO never stays without its BUP
    // unless the deletion fails too.
    auto fail = [&] {
        m_vmgi.reset();
        DeleteFileW(ifo.c_str());
        DeleteFileW(bup.c_str());
        return 0;
    };
    if (!BuildVmgi()) return fail();
    if (GetFileAttributesW(ifo.c_str()) != INVALID_FILE_ATTRIBUTES && !DeleteFileW(ifo.c_str())) return fail();
    if (GetFileAttributesW(bup.c_str()) != INVALID_FILE_ATTRIBUTES && !DeleteFileW(bup.c_str())) return fail();
    CIfoStream stream;
    if (!m_vmgi->Write(&stream) || !stream.SaveTo(ifo.c_str())) return fail();
    if (!CopyFileW(ifo.c_str(), bup.c_str(), FALSE)) return fail();
    m_vmgIfo = ifo;
    m_vmgBup = bup;
    return 1;
}

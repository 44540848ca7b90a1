#include "vtsauthor/ifo/ifo_tables.h"

#include <cstring>
#include <new>

#include "vtsauthor/ifo/media_param.h"

namespace {
bool Pad(CIfoStream* s, long target) { return s && s->PadTo(target); }

void AppendTime(CBeBytes& b, const BYTE t[4]) { b.Raw(t, 4); }
}  // namespace

// Commands.

bool C_navi_cmd::Write(CIfoStream* s) const {
    CBeBytes b(8);
    b.U32(high).U32(low);
    return b.WriteTo(s);
}

void CPGC_CMDT::Reset() {
    preCount = postCount = cellCount = endAddress = 0;
    pre.clear();
    post.clear();
    cell.clear();
}

void CPGC_CMDT::UpdateHeader() {
    preCount = static_cast<WORD>(pre.size());
    postCount = static_cast<WORD>(post.size());
    cellCount = static_cast<WORD>(cell.size());
    endAddress = static_cast<WORD>(8 * CommandCount() + 7);
}

bool CPGC_CMDT::Write(CIfoStream* s) const {
    if (!s || !s->IsOpen()) return false;
    if (preCount != pre.size() || postCount != post.size() || cellCount != cell.size()) return false;
    const long start = s->Tell();
    CBeBytes b(8);
    b.U16(preCount).U16(postCount).U16(cellCount).U16(endAddress);
    if (!b.WriteTo(s)) return false;
    for (const auto* list : {&pre, &post, &cell})
        for (const auto& c : *list)
            if (!c->Write(s)) return false;
    return Pad(s, start + endAddress + 1);
}

int AddNaviCmd(CPGCI* pgc, DWORD low, DWORD high, int list) {
    if (!pgc || list < 0 || list > 2) return 0;
    std::unique_ptr<C_navi_cmd> cmd(new (std::nothrow) C_navi_cmd(low, high));
    if (!cmd) return 0;
    auto& target = list == 0 ? pgc->commands.pre : list == 1 ? pgc->commands.post : pgc->commands.cell;
    try {
        target.push_back(std::move(cmd));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

// Program chain.

void CPGCI::Reset() {
    programCount = cellCount = 0;
    std::memset(playbackTime, 0, sizeof playbackTime);
    prohibitedOperations = 0;
    std::memset(audioControl, 0, sizeof audioControl);
    std::memset(subpictureControl, 0, sizeof subpictureControl);
    nextPgc = previousPgc = goUpPgc = 0;
    playbackMode = stillTime = 0;
    std::memset(palette, 0, sizeof palette);
    commandOffset = programMapOffset = cellPlaybackOffset = cellPositionOffset = 0;
    commands.Reset();
    programMap.clear();
    cellPlayback.clear();
    cellPosition.clear();
    offsetInTable = 0;
}

void CPGCI::PlaceTables() {
    commandOffset = kHeaderSize;
    programMapOffset = static_cast<WORD>(kHeaderSize + commands.endAddress + 1);
    cellPlaybackOffset = static_cast<WORD>(programMapOffset + (programCount + 1) / 2 * 2);
    cellPositionOffset = static_cast<WORD>(cellPlaybackOffset + 24 * cellCount);
}

void CPGCI::SetBlackPalette() {
    BYTE y, cb, cr;
    RgbToYCbCr(0, 0, 0, &y, &cb, &cr);
    for (auto& p : palette) p[0] = 0, p[1] = y, p[2] = cr, p[3] = cb;
}

void CPGCI::SetPaletteEntry(int index, const BYTE rgb[4]) {
    BYTE y, cb, cr;
    RgbToYCbCr(rgb[0], rgb[1], rgb[2], &y, &cb, &cr);
    BYTE* entry = palette[index];
    entry[0] = 0, entry[1] = y, entry[2] = cr, entry[3] = cb;
}

int CPGCI::GetSize() const {
    const int map = static_cast<int>(programMap.size());
    return kHeaderSize + commands.GetSize() + (map + (map & 1)) + 24 * static_cast<int>(cellPlayback.size()) +
           4 * static_cast<int>(cellPosition.size());
}

bool CPGCI::Write(CIfoStream* s) const {
    if (!s || !s->IsOpen()) return false;
    const long start = s->Tell();
    CBeBytes b(kHeaderSize);
    b.U16(0).U8(programCount).U8(cellCount);
    AppendTime(b, playbackTime);
    b.U32(prohibitedOperations);
    for (WORD a : audioControl) b.U16(a);
    for (DWORD sp : subpictureControl) b.U32(sp);
    b.U16(nextPgc).U16(previousPgc).U16(goUpPgc).U8(playbackMode).U8(stillTime);
    b.Raw(palette, sizeof palette);
    b.U16(commandOffset).U16(programMapOffset).U16(cellPlaybackOffset).U16(cellPositionOffset);
    if (!b.WriteTo(s)) return false;
    if (!Pad(s, start + commandOffset)) return false;
    commands.Write(s);

    auto reach = [&](WORD offset) {
        // Past the table's place (an offset of 0 always is): the PGC ends here.
        return offset != 0 && s->Tell() <= start + offset;
    };
    if (!reach(programMapOffset)) return true;
    if (!Pad(s, start + programMapOffset)) return false;
    if (programMap.size() != static_cast<size_t>(programCount & 0x7F)) return false;
    if (!programMap.empty() && !s->Write(programMap.data(), programMap.size())) return false;

    if (!reach(cellPlaybackOffset)) return true;
    if (!Pad(s, start + cellPlaybackOffset)) return false;
    if (cellPlayback.size() != cellCount) return false;
    for (const auto& c : cellPlayback) {
        CBeBytes e(24);
        e.U32(c.category);
        AppendTime(e, c.playbackTime);
        e.U32(c.firstVobuStart).U32(c.firstIlvuEnd).U32(c.lastVobuStart).U32(c.lastVobuEnd);
        if (!e.WriteTo(s)) return false;
    }

    if (!reach(cellPositionOffset)) return true;
    if (!Pad(s, start + cellPositionOffset)) return false;
    if (cellPosition.size() != cellCount) return false;
    for (const auto& c : cellPosition) {
        CBeBytes e(4);
        e.U16(c.vobId).U8(c.reserved).U8(c.cellId);
        if (!e.WriteTo(s)) return false;
    }
    return true;
}

// PGC lists.

void CPgcList::Reset() {
    count = 0;
    endAddress = 0;
    pointers.clear();
    pgcs.clear();
}

int CPgcList::GetSize() const {
    if (m_emptyWhenNoCount && count == 0) return 0;
    int size = 8 + 8 * static_cast<int>(pointers.size());
    for (const auto& p : pgcs) size += p->GetSize();
    return size;
}

bool CPgcList::Write(CIfoStream* s) const {
    if (!s || !s->IsOpen()) return false;
    if (count != pointers.size()) return false;
    const long start = s->Tell();
    CBeBytes b(8 + 8 * pointers.size());
    b.U16(count).U16(0).U32(endAddress);
    for (const auto& p : pointers) b.U32(p.category).U32(p.offset);
    if (!b.WriteTo(s)) return false;
    if (!Pad(s, start + static_cast<long>(endAddress) + 1)) return false;
    for (const auto& p : pointers) {
        const CPGCI* pgc = nullptr;
        for (const auto& candidate : pgcs)
            if (candidate->offsetInTable == p.offset) {
                pgc = candidate.get();
                break;
            }
        if (!pgc) return false;
        if (!s->Seek(start + static_cast<long>(p.offset))) return false;
        pgc->Write(s);
    }
    return s->Seek(start + static_cast<long>(endAddress) + 1);
}

// Part-of-title table.

void CVTS_PTT_SRPT::Reset() {
    count = 0;
    endAddress = 0;
    pointers.clear();
    units.clear();
}

int CVTS_PTT_SRPT::GetSize() const {
    if (count == 0) return 0;
    int size = 8 + 4 * static_cast<int>(pointers.size());
    for (const auto& u : units) size += 4 * static_cast<int>(u->entries.size());
    return size;
}

bool CVTS_PTT_SRPT::Write(CIfoStream* s) const {
    if (!s || !s->IsOpen()) return false;
    if (count != pointers.size() || count != units.size()) return false;
    const long start = s->Tell();
    CBeBytes b(8 + 4 * pointers.size());
    b.U16(count).U16(0).U32(endAddress);
    for (DWORD p : pointers) b.U32(p);
    if (!b.WriteTo(s)) return false;
    for (size_t i = 0; i < pointers.size(); ++i) {
        if (!Pad(s, start + static_cast<long>(pointers[i]))) return false;
        CBeBytes e(4 * units[i]->entries.size());
        for (const auto& ptt : units[i]->entries) e.U16(ptt.pgcNumber).U16(ptt.programNumber);
        e.WriteTo(s);
    }
    return Pad(s, start + static_cast<long>(endAddress) + 1);
}

// Time-map table.

void CVTS_TMAPT::Reset() {
    count = 0;
    endAddress = 0;
    pointers.clear();
    maps.clear();
}

int CVTS_TMAPT::GetSize() const {
    if (count == 0) return 0;
    int size = 8 + 4 * static_cast<int>(pointers.size());
    for (const auto& m : maps) size += 4 + 4 * static_cast<int>(m->entries.size());
    return size;
}

bool CVTS_TMAPT::Write(CIfoStream* s) const {
    if (!s || !s->IsOpen()) return false;
    if (count != pointers.size() || count != maps.size()) return false;
    const long start = s->Tell();
    CBeBytes b(8 + 4 * pointers.size());
    b.U16(count).U16(0).U32(endAddress);
    for (DWORD p : pointers) b.U32(p);
    if (!b.WriteTo(s)) return false;
    for (size_t i = 0; i < pointers.size(); ++i) {
        if (!Pad(s, start + static_cast<long>(pointers[i]))) return false;
        const auto& m = *maps[i];
        CBeBytes e(4 + 4 * m.entries.size());
        e.U8(m.timeUnit).U8(m.reserved).U16(m.entryCount);
        for (DWORD v : m.entries) e.U32(v);
        e.WriteTo(s);
    }
    return Pad(s, start + static_cast<long>(endAddress) + 1);
}

// Title table.

void CTT_SRPT::Reset() {
    count = 0;
    endAddress = 0;
    entries.clear();
}

bool CTT_SRPT::Write(CIfoStream* s) const {
    if (!s || !s->IsOpen()) return false;
    if (count != entries.size()) return false;
    const long start = s->Tell();
    CBeBytes b(GetSize());
    b.U16(count).U16(0).U32(endAddress);
    for (const auto& e : entries)
        b.U8(e.playbackType).U8(e.angles).U16(e.partsOfTitle).U16(e.parentalMask).U8(e.titleSet).U8(e.titleInSet)
            .U32(e.titleSetStart);
    if (!b.WriteTo(s)) return false;
    return Pad(s, start + static_cast<long>(endAddress) + 1);
}

// Title-set attributes.

void VtsAttributeArea::Append(CBeBytes& b) const {
    const size_t base = b.Size();  // byte 0x100 of the management table
    b.U16(menuVideo).U16(menuAudioCount);
    for (uint64_t a : menuAudio) b.U64(a);
    b.ZerosTo(base + 0x54).U16(menuSubpictureCount).U48(menuSubpicture);
    b.ZerosTo(base + 0x100).U16(video).U16(audioCount);
    for (uint64_t a : audio) b.U64(a);
    b.ZerosTo(base + 0x154).U16(subpictureCount);
    for (uint64_t sp : subpicture) b.U48(sp);
    b.ZerosTo(base + 0x218);
    b.Raw(multichannel, sizeof multichannel);
}

void CVTS_ATRT::Reset() {
    count = 0;
    endAddress = 0;
    pointers.clear();
    records.clear();
}

int CVTS_ATRT::GetSize() const {
    if ((count & 0x7F) == 0) return 0;
    return 8 + 4 * static_cast<int>(pointers.size()) + 776 * static_cast<int>(records.size());
}

bool CVTS_ATRT::Write(CIfoStream* s) const {
    if (!s || !s->IsOpen()) return false;
    if (count != pointers.size() || count != records.size()) return false;
    const long start = s->Tell();
    CBeBytes b(8 + 4 * pointers.size());
    b.U16(count).U16(0).U32(endAddress);
    for (DWORD p : pointers) b.U32(p);
    if (!b.WriteTo(s)) return false;
    for (size_t i = 0; i < pointers.size(); ++i) {
        if (!Pad(s, start + static_cast<long>(pointers[i]))) return false;
        CBeBytes r(776);
        r.U32(records[i].endAddress).U32(records[i].category);
        records[i].area.Append(r);
        r.ZerosTo(776);
        r.WriteTo(s);
    }
    return Pad(s, start + static_cast<long>(endAddress) + 1);
}

// Address tables.

void CCellAddressTable::Reset() {
    count = 0;
    endAddress = 0;
    entries.clear();
}

bool CCellAddressTable::Write(CIfoStream* s) const {
    if (!s || !s->IsOpen()) return false;
    const long start = s->Tell();
    CBeBytes b(8 + 12 * entries.size());
    b.U16(count).U16(0).U32(endAddress);
    for (const auto& e : entries) b.U16(e.vobId).U8(e.cellId).U8(e.reserved).U32(e.startSector).U32(e.lastSector);
    if (!b.WriteTo(s)) return false;
    return Pad(s, start + static_cast<long>(endAddress) + 1);
}

bool CVobuAddressMap::Write(CIfoStream* s) const {
    if (!s || !s->IsOpen()) return false;
    if (endAddress < 3 || (endAddress - 3) / 4 != entries.size()) return false;
    const long start = s->Tell();
    CBeBytes b(4 + 4 * entries.size());
    b.U32(endAddress);
    for (DWORD e : entries) b.U32(e);
    if (!b.WriteTo(s)) return false;
    return Pad(s, start + static_cast<long>(endAddress) + 1);
}

// Management tables.

void CVMGI_MAT::Reset() {
    std::memset(identifier, 0, sizeof identifier);
    vmgLastSector = ifoLastSector = 0;
    version = 0;
    category = 0;
    volumeCount = volumeNumber = 0;
    side = 0;
    field2E = 0;
    titleSetCount = 0;
    std::memset(provider, 0, sizeof provider);
    std::memset(posCode, 0, sizeof posCode);
    matEndAddress = firstPlayStart = 0;
    menuVobSector = ttSrptSector = pgciUtSector = ptlMaitSector = 0;
    vtsAtrtSector = txtdtSector = cAdtSector = vobuAdmapSector = 0;
    menuVideo = menuAudioCount = menuSubpictureCount = 0;
    menuAudio = menuSubpicture = 0;
    firstPlay.reset();
}

bool CVMGI_MAT::Write(CIfoStream* s) const {
    if (!s || !s->IsOpen()) return false;
    CBeBytes b(1024);
    b.Raw(identifier, 12).U32(vmgLastSector).ZerosTo(0x1C).U32(ifoLastSector).U16(version).U32(category);
    b.U16(volumeCount).U16(volumeNumber).U8(side).ZerosTo(0x2E).U16(field2E).ZerosTo(0x3E).U16(titleSetCount);
    b.Raw(provider, 32).Raw(posCode, 8).ZerosTo(0x80).U32(matEndAddress).U32(firstPlayStart);
    b.ZerosTo(0xC0);
    for (DWORD v : {menuVobSector, ttSrptSector, pgciUtSector, ptlMaitSector, vtsAtrtSector, txtdtSector, cAdtSector,
                    vobuAdmapSector})
        b.U32(v);
    b.ZerosTo(0x100).U16(menuVideo).U16(menuAudioCount).U64(menuAudio);
    b.ZerosTo(0x154).U16(menuSubpictureCount).U48(menuSubpicture).ZerosTo(1024);
    if (!b.WriteTo(s)) return false;
    if (firstPlay) firstPlay->Write(s);
    return true;
}

void CVTSI_MAT::Reset() {
    std::memset(identifier, 0, sizeof identifier);
    vtsLastSector = ifoLastSector = 0;
    version = 0;
    category = 0;
    matEndAddress = 0;
    menuVobSector = titleVobSector = pttSrptSector = pgcitSector = menuPgciUtSector = 0;
    tmaptSector = menuCAdtSector = menuVobuAdmapSector = cAdtSector = vobuAdmapSector = 0;
    attributes = VtsAttributeArea{};
}

bool CVTSI_MAT::Write(CIfoStream* s) const {
    if (!s || !s->IsOpen()) return false;
    CBeBytes b(2048);
    b.Raw(identifier, 12).U32(vtsLastSector).ZerosTo(0x1C).U32(ifoLastSector).U16(version).U32(category);
    b.ZerosTo(0x80).U32(matEndAddress).ZerosTo(0xC0);
    for (DWORD v : {menuVobSector, titleVobSector, pttSrptSector, pgcitSector, menuPgciUtSector, tmaptSector,
                    menuCAdtSector, menuVobuAdmapSector, cAdtSector, vobuAdmapSector})
        b.U32(v);
    b.ZerosTo(0x100);
    attributes.Append(b);
    b.ZerosTo(2048);
    return b.WriteTo(s);
}

// Files.

void CVMGI::Reset() {
    mat.Reset();
    ttSrpt.Reset();
    pgciUt.Reset();
    vtsAtrt.Reset();
    cAdt.Reset();
    vobuAdmap.Reset();
}

bool CVMGI::Write(CIfoStream* s) const {
    if (!s || !s->IsOpen()) return false;
    auto fail = [&] {
        s->Close();
        return false;
    };
    auto at = [](DWORD sector) { return static_cast<long>(sector) * kIfoSector; };
    if (!mat.Write(s)) return fail();
    if (!Pad(s, at(mat.ttSrptSector)) || !ttSrpt.Write(s)) return fail();
    if (mat.pgciUtSector > 0 && (!Pad(s, at(mat.pgciUtSector)) || !pgciUt.Write(s))) return fail();
    if (!Pad(s, at(mat.vtsAtrtSector)) || !vtsAtrt.Write(s)) return fail();
    if (mat.cAdtSector > 0 && (!Pad(s, at(mat.cAdtSector)) || !cAdt.Write(s))) return fail();
    if (mat.vobuAdmapSector > 0 && (!Pad(s, at(mat.vobuAdmapSector)) || !vobuAdmap.Write(s))) return fail();
    if (!Pad(s, at(mat.ifoLastSector + 1))) return fail();
    return true;
}

void CVTSI::Reset() {
    mat.Reset();
    pttSrpt.Reset();
    pgcit.Reset();
    menuPgciUt.Reset();
    tmapt.Reset();
    menuCAdt.Reset();
    menuVobuAdmap.Reset();
    cAdt.Reset();
    vobuAdmap.Reset();
}

bool CVTSI::Write(CIfoStream* s) const {
    if (!s || !s->IsOpen()) return false;
    auto fail = [&] {
        s->Close();
        return false;
    };
    auto at = [](DWORD sector) { return static_cast<long>(sector) * kIfoSector; };
    if (!mat.Write(s)) return fail();
    if (!Pad(s, at(mat.pttSrptSector)) || !pttSrpt.Write(s)) return fail();
    if (!Pad(s, at(mat.pgcitSector)) || !pgcit.Write(s)) return fail();
    if (mat.menuPgciUtSector > 0 && (!Pad(s, at(mat.menuPgciUtSector)) || !menuPgciUt.Write(s))) return fail();
    if (mat.tmaptSector > 0 && (!Pad(s, at(mat.tmaptSector)) || !tmapt.Write(s))) return fail();
    if (mat.menuCAdtSector > 0 && (!Pad(s, at(mat.menuCAdtSector)) || !menuCAdt.Write(s))) return fail();
    if (mat.menuVobuAdmapSector > 0 && (!Pad(s, at(mat.menuVobuAdmapSector)) || !menuVobuAdmap.Write(s)))
        return fail();
    if (!Pad(s, at(mat.cAdtSector)) || !cAdt.Write(s)) return fail();
    if (mat.vobuAdmapSector > 0 && (!Pad(s, at(mat.vobuAdmapSector)) || !vobuAdmap.Write(s))) return fail();
    if (!Pad(s, at(mat.ifoLastSector + 1))) return fail();
    return true;
}

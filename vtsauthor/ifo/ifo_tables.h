// The DVD-Video information tables in memory and their writer. Every table keeps native
// integers and writes itself field by field in big-endian order; sizes and offsets can be
// recomputed at any time. Sectors are 2048 bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/base/types.h"
#include "vtsauthor/ifo/ifo_stream.h"

constexpr int kIfoSector = 2048;

// Whole sectors needed for `bytes` (0 for 0).
inline int SectorsOf(int bytes) { return bytes <= 0 ? 0 : (bytes + kIfoSector - 1) / kIfoSector; }

class CEntityBase {
public:
    virtual ~CEntityBase() = default;
    virtual int GetEntityType() const { return 0; }
};

// One 8-byte navigation command: bytes 0-3 in `high`, bytes 4-7 in `low`.
class C_navi_cmd : public CEntityBase {
public:
    C_navi_cmd(DWORD lowValue = 0, DWORD highValue = 0) : low(lowValue), high(highValue) {}
    int GetEntityType() const override { return 49; }
    int GetSize() const { return 8; }
    bool Write(CIfoStream* s) const;
    DWORD low;
    DWORD high;
};

class CPGC_CMDT : public CEntityBase {
public:
    int GetEntityType() const override { return 48; }
    void Reset();
    int GetSize() const { return 8 + 8 * CommandCount(); }
    int GetSectorCount() const { return SectorsOf(GetSize()); }
    bool Write(CIfoStream* s) const;
    int CommandCount() const { return static_cast<int>(pre.size() + post.size() + cell.size()); }
    // Sets the three counts from the lists and the end address.
    void UpdateHeader();

    WORD preCount = 0, postCount = 0, cellCount = 0, endAddress = 0;
    std::vector<std::unique_ptr<C_navi_cmd>> pre, post, cell;
};

struct CellPlaybackEntry {
    DWORD category = 0;  // byte 0: category bits, byte 2: still time, byte 3: cell command
    BYTE playbackTime[4] = {};
    DWORD firstVobuStart = 0;
    DWORD firstIlvuEnd = 0;
    DWORD lastVobuStart = 0;
    DWORD lastVobuEnd = 0;
};

struct CellPositionEntry {
    WORD vobId = 0;
    BYTE reserved = 0;
    BYTE cellId = 0;
};

class CPGCI : public CEntityBase {
public:
    static constexpr int kHeaderSize = 0xEC;
    CPGCI() { Reset(); }
    int GetEntityType() const override { return 47; }
    void Reset();
    int GetSize() const;
    int GetSectorCount() const { return SectorsOf(GetSize()); }
    bool Write(CIfoStream* s) const;
    // Places the command table right after the header and the program map, cell playback
    // and cell position tables after it, from the command table's size and the counts.
    void PlaceTables();
    // A highlighting palette: entry 0 and the unused ones black, entries 1-6 the selected and
    // the unselected colour of highlight sets 1-3 as colourOf(rgb, selection, set) gives them.
    template <class ColourOf>
    void SetHighlightPalette(ColourOf&& colourOf) {
        SetBlackPalette();
        for (int set = 1; set <= 3; ++set)
            for (int selection = 1; selection >= 0; --selection) {
                BYTE rgb[4] = {};
                colourOf(rgb, selection, set);
                SetPaletteEntry(selection ? 2 * set - 1 : 2 * set, rgb);
            }
    }

    // Header.
    BYTE programCount = 0;
    BYTE cellCount = 0;
    BYTE playbackTime[4] = {};
    DWORD prohibitedOperations = 0;
    WORD audioControl[8] = {};
    DWORD subpictureControl[32] = {};
    WORD nextPgc = 0, previousPgc = 0, goUpPgc = 0;
    BYTE playbackMode = 0, stillTime = 0;
    BYTE palette[16][4] = {};  // 0, Y, Cr, Cb
    WORD commandOffset = 0, programMapOffset = 0, cellPlaybackOffset = 0, cellPositionOffset = 0;

    CPGC_CMDT commands;
    std::vector<BYTE> programMap;
    std::vector<CellPlaybackEntry> cellPlayback;
    std::vector<CellPositionEntry> cellPosition;
    DWORD offsetInTable = 0;  // where the listing table places this PGC

private:
    void SetBlackPalette();
    void SetPaletteEntry(int index, const BYTE rgb[4]);
};

// Adds a command to one of the PGC's lists (0 pre, 1 post, 2 cell); 1, or 0 when refused.
int AddNaviCmd(CPGCI* pgc, DWORD low, DWORD high, int list);

struct PgcSearchPointer {
    DWORD category = 0;
    DWORD offset = 0;
};

// A list of program chains behind search pointers: the title PGC table and the menu
// language units.
class CPgcList : public CEntityBase {
public:
    void Reset();
    int GetSize() const;
    int GetSectorCount() const { return SectorsOf(GetSize()); }
    bool Write(CIfoStream* s) const;
    WORD count = 0;
    DWORD endAddress = 0;
    std::vector<PgcSearchPointer> pointers;
    std::vector<std::unique_ptr<CPGCI>> pgcs;

protected:
    bool m_emptyWhenNoCount = false;
};

class CVTS_PGCIT : public CPgcList {
public:
    int GetEntityType() const override { return 5; }
};
class CVTSM_LU : public CPgcList {
public:
    CVTSM_LU() { m_emptyWhenNoCount = true; }
    int GetEntityType() const override { return 7; }
};
class CVMGM_LU : public CPgcList {
public:
    CVMGM_LU() { m_emptyWhenNoCount = true; }
    int GetEntityType() const override { return 18; }
};

struct LanguageSearchPointer {
    WORD languageCode = 0;
    BYTE reserved = 0;
    BYTE menuExistence = 0;
    DWORD offset = 0;
};

template <class Unit, int Type>
class CPgciUnitTable : public CEntityBase {
public:
    int GetEntityType() const override { return Type; }
    void Reset() {
        count = 0;
        endAddress = 0;
        pointers.clear();
        units.clear();
    }
    int GetSize() const {
        if (count == 0) return 0;
        int size = 8 + 8 * static_cast<int>(pointers.size());
        for (const auto& u : units) size += u->GetSize();
        return size;
    }
    int GetSectorCount() const { return SectorsOf(GetSize()); }
    bool Write(CIfoStream* s) const;

    WORD count = 0;
    DWORD endAddress = 0;
    std::vector<LanguageSearchPointer> pointers;
    std::vector<std::unique_ptr<Unit>> units;
};
using CVTSM_PGCI_UT = CPgciUnitTable<CVTSM_LU, 6>;
using CVMGM_PGCI_UT = CPgciUnitTable<CVMGM_LU, 17>;

struct PttEntry {
    WORD pgcNumber = 0;
    WORD programNumber = 0;
};

class CTTU : public CEntityBase {
public:
    int GetEntityType() const override { return 4; }
    std::vector<PttEntry> entries;
};

class CVTS_PTT_SRPT : public CEntityBase {
public:
    int GetEntityType() const override { return 3; }
    void Reset();
    int GetSize() const;
    int GetSectorCount() const { return SectorsOf(GetSize()); }
    bool Write(CIfoStream* s) const;
    WORD count = 0;
    DWORD endAddress = 0;
    std::vector<DWORD> pointers;
    std::vector<std::unique_ptr<CTTU>> units;
};

class CVTS_TMAP : public CEntityBase {
public:
    int GetEntityType() const override { return 9; }
    BYTE timeUnit = 0;
    BYTE reserved = 0;
    WORD entryCount = 0;
    std::vector<DWORD> entries;
};

class CVTS_TMAPT : public CEntityBase {
public:
    int GetEntityType() const override { return 8; }
    void Reset();
    int GetSize() const;
    int GetSectorCount() const { return SectorsOf(GetSize()); }
    bool Write(CIfoStream* s) const;
    WORD count = 0;
    DWORD endAddress = 0;
    std::vector<DWORD> pointers;
    std::vector<std::unique_ptr<CVTS_TMAP>> maps;
};

struct TitleSearchPointer {
    BYTE playbackType = 0;
    BYTE angles = 0;
    WORD partsOfTitle = 0;
    WORD parentalMask = 0;
    BYTE titleSet = 0;
    BYTE titleInSet = 0;
    DWORD titleSetStart = 0;
};

class CTT_SRPT : public CEntityBase {
public:
    int GetEntityType() const override { return 16; }
    void Reset();
    int GetSize() const { return 8 + 12 * static_cast<int>(entries.size()); }
    // At most 99 titles (1196 bytes): always one sector.
    int GetSectorCount() const { return 1; }
    bool Write(CIfoStream* s) const;
    WORD count = 0;
    DWORD endAddress = 0;
    std::vector<TitleSearchPointer> entries;
};

// The attribute area of a title set, bytes 0x100-0x3D7 of its management table.
struct VtsAttributeArea {
    static constexpr int kSize = 0x2D8;
    WORD menuVideo = 0;
    WORD menuAudioCount = 0;
    uint64_t menuAudio[8] = {};
    WORD menuSubpictureCount = 0;
    uint64_t menuSubpicture = 0;  // 48 bits
    WORD video = 0;
    WORD audioCount = 0;
    uint64_t audio[8] = {};
    WORD subpictureCount = 0;
    uint64_t subpicture[32] = {};  // 48 bits each
    BYTE multichannel[8][24] = {};
    void Append(CBeBytes& b) const;
};

struct VtsAttributeRecord {
    DWORD endAddress = 775;
    DWORD category = 0;
    VtsAttributeArea area;
};

class CVTS_ATRT : public CEntityBase {
public:
    int GetEntityType() const override { return 22; }
    void Reset();
    int GetSize() const;
    int GetSectorCount() const { return SectorsOf(GetSize()); }
    bool Write(CIfoStream* s) const;
    WORD count = 0;
    DWORD endAddress = 0;
    std::vector<DWORD> pointers;
    std::vector<VtsAttributeRecord> records;
};

struct CellAddressEntry {
    WORD vobId = 0;
    BYTE cellId = 0;
    BYTE reserved = 0;
    DWORD startSector = 0;
    DWORD lastSector = 0;
};

class CCellAddressTable : public CEntityBase {
public:
    void Reset();
    int GetSize() const { return count == 0 ? 0 : 8 + 12 * static_cast<int>(entries.size()); }
    int GetSectorCount() const { return SectorsOf(GetSize()); }
    bool Write(CIfoStream* s) const;
    WORD count = 0;  // number of VOBs
    DWORD endAddress = 0;
    std::vector<CellAddressEntry> entries;
};
class CVTSM_C_ADT : public CCellAddressTable {
public:
    int GetEntityType() const override { return 10; }
};
class CVTS_C_ADT : public CCellAddressTable {
public:
    int GetEntityType() const override { return 12; }
};
class CVMGM_C_ADT : public CCellAddressTable {
public:
    int GetEntityType() const override { return 27; }
};

// The body shared by the VOBU address maps.
class CVobuAddressMap {
public:
    void Reset() {
        endAddress = 0;
        entries.clear();
    }
    int GetSize() const { return entries.empty() ? 0 : 4 + 4 * static_cast<int>(entries.size()); }
    int GetSectorCount() const { return SectorsOf(GetSize()); }
    bool Write(CIfoStream* s) const;
    DWORD endAddress = 0;
    std::vector<DWORD> entries;
};
class CVTSM_VOBU_ADMAP : public CEntityBase, public CVobuAddressMap {
public:
    int GetEntityType() const override { return 11; }
};
class CVMGM_VOBU_ADMAP : public CEntityBase, public CVobuAddressMap {
public:
    int GetEntityType() const override { return 28; }
};
// The title set's map has the same two virtual operations but no CEntityBase.
class CVTS_VOBU_ADMAP : public CVobuAddressMap {
public:
    virtual ~CVTS_VOBU_ADMAP() = default;
    virtual int GetEntityType() const { return 13; }
};

// Members of the video manager that nothing fills.
class CPTL_MAIT : public CEntityBase {
public:
    int GetEntityType() const override { return 19; }
};
class CTXTDT_MG : public CEntityBase {
public:
    int GetEntityType() const override { return 24; }
};

class CVMGI_MAT : public CEntityBase {
public:
    CVMGI_MAT() { Reset(); }
    int GetEntityType() const override { return 15; }
    void Reset();
    int GetSize() const { return 1024 + (firstPlay ? firstPlay->GetSize() : 0); }
    int GetSectorCount() const { return SectorsOf(GetSize()); }
    bool Write(CIfoStream* s) const;

    char identifier[12];
    DWORD vmgLastSector;
    DWORD ifoLastSector;
    WORD version;
    DWORD category;
    WORD volumeCount;
    WORD volumeNumber;
    BYTE side;
    WORD field2E;
    WORD titleSetCount;
    char provider[32];
    BYTE posCode[8];
    DWORD matEndAddress;
    DWORD firstPlayStart;
    DWORD menuVobSector;
    DWORD ttSrptSector;
    DWORD pgciUtSector;
    DWORD ptlMaitSector;
    DWORD vtsAtrtSector;
    DWORD txtdtSector;
    DWORD cAdtSector;
    DWORD vobuAdmapSector;
    WORD menuVideo;
    WORD menuAudioCount;
    uint64_t menuAudio;
    WORD menuSubpictureCount;
    uint64_t menuSubpicture;  // 48 bits
    std::unique_ptr<CPGCI> firstPlay;
};

class CVTSI_MAT : public CEntityBase {
public:
    CVTSI_MAT() { Reset(); }
    int GetEntityType() const override { return 2; }
    void Reset();
    int GetSize() const { return 2048; }
    int GetSectorCount() const { return 1; }
    bool Write(CIfoStream* s) const;

    char identifier[12];
    DWORD vtsLastSector;
    DWORD ifoLastSector;
    WORD version;
    DWORD category;
    DWORD matEndAddress;
    DWORD menuVobSector;
    DWORD titleVobSector;
    DWORD pttSrptSector;
    DWORD pgcitSector;
    DWORD menuPgciUtSector;
    DWORD tmaptSector;
    DWORD menuCAdtSector;
    DWORD menuVobuAdmapSector;
    DWORD cAdtSector;
    DWORD vobuAdmapSector;
    VtsAttributeArea attributes;
};

class CVMGI : public CEntityBase {
public:
    int GetEntityType() const override { return 14; }
    void Reset();
    // Writes the whole VIDEO_TS.IFO from position 0; closes the stream on failure.
    bool Write(CIfoStream* s) const;

    CVMGI_MAT mat;
    CTT_SRPT ttSrpt;
    CVMGM_PGCI_UT pgciUt;
    CPTL_MAIT ptlMait;
    CVTS_ATRT vtsAtrt;
    CTXTDT_MG txtdt;
    CVMGM_C_ADT cAdt;
    CVMGM_VOBU_ADMAP vobuAdmap;
};

class CVTSI : public CEntityBase {
public:
    int GetEntityType() const override { return 1; }
    void Reset();
    // Writes the whole VTS_nn_0.IFO from position 0; closes the stream on failure.
    bool Write(CIfoStream* s) const;

    CVTSI_MAT mat;
    CVTS_PTT_SRPT pttSrpt;
    CVTS_PGCIT pgcit;
    CVTSM_PGCI_UT menuPgciUt;
    CVTS_TMAPT tmapt;
    CVTSM_C_ADT menuCAdt;
    CVTSM_VOBU_ADMAP menuVobuAdmap;
    CVTS_C_ADT cAdt;
    CVTS_VOBU_ADMAP vobuAdmap;
};

// Template body: the language units follow their pointers with zero padding between.
template <class Unit, int Type>
bool CPgciUnitTable<Unit, Type>::Write(CIfoStream* s) const {
    if (!s || !s->IsOpen()) return false;
    if (count != pointers.size() || count != units.size()) return false;
    const long start = s->Tell();
    CBeBytes b(8 + 8 * pointers.size());
    b.U16(count).U16(0).U32(endAddress);
    for (const auto& p : pointers) b.U16(p.languageCode).U8(p.reserved).U8(p.menuExistence).U32(p.offset);
    if (!b.WriteTo(s)) return false;
    for (size_t i = 0; i < pointers.size(); ++i) {
        if (!s->PadTo(start + static_cast<long>(pointers[i].offset))) return false;
        units[i]->Write(s);
    }
    return s->PadTo(start + static_cast<long>(endAddress) + 1);
}

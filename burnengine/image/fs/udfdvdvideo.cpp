// DVD-Video placement: the VIDEO_TS files go where their IFO files expect them, in DVD-Video
// order, and on a double-layer recordable DVD the layer break lands on a cell start.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "burnengine/image/fs/fsdiag.h"
#include "burnengine/image/fs/udfbuilder.h"
#include "platform/base/byteorder.h"
#include "platform/base/codepage.h"
#include "platform/kernel/fileapi.h"

using namespace udf;

namespace {

// Big-endian fields of an IFO's bytes; 0 for a field past the end.
DWORD FieldBe32(const std::vector<BYTE>& b, size_t at) { return at + 4 <= b.size() ? plat::GetBe32(&b[at]) : 0; }
DWORD FieldBe16(const std::vector<BYTE>& b, size_t at) { return at + 2 <= b.size() ? plat::GetBe16(&b[at]) : 0; }

// Reads a whole IFO (at most 16 MiB: a real one is far smaller).
bool ReadWhole(const char* path, std::vector<BYTE>& out) {
    // A null path counts as a failed read, so callers handle a node without a source file like an
    // unreadable one.
    if (!path) return false;
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    // The size is tested before the allocation and before the cast to DWORD. An empty file fails
    // here, so callers get at least one byte on success.
    bool ok = GetFileSizeEx(h, &size) && size.QuadPart > 0 && size.QuadPart <= (16 << 20);
    if (ok) {
        out.assign(static_cast<size_t>(size.QuadPart), 0);
        DWORD got = 0;
        // A short read is a failure too; otherwise the zero-filled rest of the buffer would be
        // taken for IFO fields.
        ok = ReadFile(h, out.data(), static_cast<DWORD>(out.size()), &got, nullptr) && got == out.size();
    }
    CloseHandle(h);
    return ok;
}

// Returns the first non-folder sibling whose upper-cased name equals the pattern, or null. The
// pattern itself must already be upper case, because CompareName converts just the name.
FileTreeNode* FindNamed(FileTreeNode* first, const char* pattern) {
    for (FileTreeNode* c = first; c; c = c->next)
        if (!c->IsFolder() && CUdfDvdBuilder::CompareName(c->name, pattern) == 0) return c;
    return nullptr;
}

// Rounds up, so a single byte takes a whole block and an empty file takes none. The sum is 64-bit
// so that adding kBlock - 1 cannot wrap for a size near 4 GiB.
DWORD Blocks(const FileTreeNode* n) { return static_cast<DWORD>((static_cast<ULONGLONG>(n->sizeLow) + kBlock - 1) / kBlock); }

// printf into a wide string for the diagnostic boxes.
template <class... Args>
std::wstring Wide(const wchar_t* format, Args... args) {
    wchar_t text[256];
    std::swprintf(text, sizeof text / sizeof *text, format, args...);
    return text;
}

}  // namespace

// Returns strcmp's result, 0 for a match. Case is folded on the name side alone, and a null name
// compares as an empty string.
int CUdfDvdBuilder::CompareName(const char* name, const char* pattern) {
    std::string upper = fs::UpperSbcs(name ? name : "");
    return std::strcmp(upper.c_str(), pattern);
}

// Kinds 0 to 2 are the manager's IFO, VOB and BUP, 3 to 5 the same for a title set, and 6 is any
// other name, which returns 0. "vts_02_1.vob" gives kind 4, title set 2, part 1. The title set and
// part stay 0 for the manager and for kind 6, so the title set can index the layout's sets
// directly.
int CUdfDvdBuilder::ClassifyDvdVideoName(const char* name, int* kind, int* titleSet, int* part) {
    static const char* const kManager[3] = {"VIDEO_TS.IFO", "VIDEO_TS.VOB", "VIDEO_TS.BUP"};
    *titleSet = *part = 0;
    for (int k = 0; k < 3; ++k)
        if (CompareName(name, kManager[k]) == 0) return *kind = k, 1;
    const std::string upper = fs::UpperSbcs(name ? name : "");
    int j = 0, k = 0;
    char ext[4] = {};
    char tail = 0;
    // The length and digit tests close what sscanf leaves open: %2d would also take a sign, so
    // "VTS_+1_0.IFO" would pass without them. A result of 3 means nothing follows the extension.
    if (upper.size() == 12 && std::sscanf(upper.c_str(), "VTS_%2d_%1d.%3s%c", &j, &k, ext, &tail) == 3 &&
        upper[4] >= '0' && upper[4] <= '9' && upper[5] >= '0' && upper[5] <= '9' && j >= 0 && j <= 99) {
        const int kinds = !std::strcmp(ext, "IFO") ? 3 : !std::strcmp(ext, "VOB") ? 4 : !std::strcmp(ext, "BUP") ? 5 : 0;
        if (kinds) {
            *kind = kinds;
            *titleSet = j;
            *part = k;
            return 1;
        }
    }
    *kind = 6;
    return 0;
}

// Fills the layout from the IFO files themselves. Slot 0 is the manager, slot n the title set n,
// and start, setLast and the VOB starts count blocks from the start of VIDEO_TS.IFO. Returns 0 if
// the manager or the first title set's IFO is missing, or if an IFO it finds cannot be read; the
// output may then be partly filled.
int CUdfDvdBuilder::ReadVideoManagerLayout(FileTreeNode* first, DvdVideoLayout* out) const {
    std::memset(out, 0, sizeof *out);
    FileTreeNode* vmg = FindNamed(first, "VIDEO_TS.IFO");
    std::vector<BYTE> ifo;
    if (!vmg || !ReadWhole(vmg->sourcePath, ifo)) return 0;
    out->sets[0].ifoLast = FieldBe32(ifo, 0x1C);
    out->sets[0].setLast = FieldBe32(ifo, 0x0C);
    out->sets[0].menuVobStart = FieldBe32(ifo, 0xC0);
    // The IFO stores the title table's position in blocks, so it is scaled to a byte offset. If
    // that lies past the end of the file, the title count reads as 0 and no title set is followed.
    const size_t table = static_cast<size_t>(FieldBe32(ifo, 0xC4)) * kBlock;
    DWORD count = FieldBe16(ifo, table);
    // A DVD-Video has at most 99 title sets; more titles than that are not followed.
    const DWORD titles = count;
    // The number of titles is just an upper limit for the number of title sets, since several
    // titles can share a set. The loop over the VTS files below lowers it to the sets that exist.
    count = std::min<DWORD>(count, 99);
    for (DWORD t = 0; t < titles; ++t) {
        // Records of 12 bytes follow an 8-byte header: the third title (t = 2) is at table + 32,
        // with its set number at table + 38 and the set's start block at table + 40.
        const size_t rec = table + 8 + 12 * t;
        if (rec + 12 > ifo.size()) break;
        int set = static_cast<signed char>(ifo[rec + 6]);
        // A set number outside 1 to count is replaced by the title's own number. With two titles,
        // a second one that names set 5 is booked under set 2. Bytes from 128 up turn negative and
        // are replaced as well.
        if (set <= 0 || set > static_cast<int>(count)) set = static_cast<int>(t + 1);
        // The loop runs over the unclamped title count, so the replacement above can pass 99; such
        // a title must not index the sets.
        if (set > 99) continue;
        out->sets[set].start = FieldBe32(ifo, rec + 8);
    }
    for (DWORD n = 1; n <= count; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "VTS_%02u_0.IFO", n);
        FileTreeNode* v = FindNamed(first, name);
        // Title sets are numbered without gaps, so the first missing IFO ends the list. Five
        // titles in two sets start with count 5, find no VTS_03_0.IFO and end with count 2.
        // Without a first set there is no usable layout.
        if (!v) {
            if (n == 1) return 0;
            count = n - 1;
            break;
        }
        std::vector<BYTE> vts;
        if (!ReadWhole(v->sourcePath, vts)) return 0;
        DvdVideoSetLayout& s = out->sets[n];
        s.ifoLast = FieldBe32(vts, 0x1C);
        // Offsets in a title set's IFO count from that set's own start, so the start read from the
        // manager is added. With start 1000 and a stored last block of 499, setLast is 1499. This
        // needs the title loop above to have run first.
        s.setLast = s.start + FieldBe32(vts, 0x0C);
        s.menuVobStart = s.start + FieldBe32(vts, 0xC0);
        s.titleVobStart = s.start + FieldBe32(vts, 0xC4);
    }
    out->count = count;
    return 1;
}

// Looks for VIDEO_TS among the given siblings without descending further. A result of 1 also means
// m_dvd holds that folder's layout, which the placing and gap methods read later.
int CUdfDvdBuilder::ScanDvdVideoFolders(FileTreeNode* first, int* count, FileTreeNode** folder) {
    *count = 0;
    if (folder) *folder = nullptr;
    // Layer-jump mode reports no DVD-Video folder.
    if (m_jumpMode) return 0;
    for (FileTreeNode* c = first; c; c = c->next) {
        if (!c->IsFolder() || CompareName(c->name, "VIDEO_TS") != 0) continue;
        bool plain = true;
        // One child that is not a plain file from disk disqualifies the folder, and the scan then
        // reports 0.
        for (FileTreeNode* k = c->firstChild; k; k = k->next)
            if (k->kind != kEntryFromDisk) plain = false;
        if (!plain) return *count = 0;
        if (!ReadVideoManagerLayout(c->firstChild, &m_dvd)) return *count = 0;
        *count = 1;
        if (folder) *folder = c;
    }
    return *count;
}

// Moves the items from source to out, which must have room for all of them, and leaves source
// empty. Recognised names come first and matched receives their number; the others follow in their
// old order.
void CUdfDvdBuilder::SortDvdVideoFiles(FileListItem* out, std::vector<FileListItem>& source, DWORD* matched) const {
    DWORD n = 0;
    // Erasing shifts the next item into position i, so the index advances only when nothing was
    // taken.
    auto take = [&](const char* name, bool all) {
        for (size_t i = 0; i < source.size();) {
            if (CompareName(source[i].entry->name, name) == 0) {
                out[n++] = source[i];
                source.erase(source.begin() + static_cast<long>(i));
                if (!all) return;
            } else {
                ++i;
            }
        }
    };
    take("VIDEO_TS.IFO", false);
    take("VIDEO_TS.VOB", false);
    take("VIDEO_TS.BUP", false);
    static const char* const kPatterns[3] = {"VTS_%02d_%d.IFO", "VTS_%02d_%d.VOB", "VTS_%02d_%d.BUP"};
    // Within a set all IFO parts come first, then the VOBs by part number, then the BUPs:
    // VTS_01_0.IFO, VTS_01_0.VOB, VTS_01_1.VOB, VTS_01_0.BUP, VTS_02_0.IFO. PlaceDvdVideoFiles
    // relies on this order to chain VOB parts and to keep a BUP behind its VOBs.
    for (int l = 0; l < 100; ++l)
        for (const char* p : kPatterns)
            for (int m = 0; m < 10; ++m) {
                char name[16];
                std::snprintf(name, sizeof name, p, l, m);
                take(name, true);
            }
    *matched = n;
    for (const FileListItem& f : source) out[n++] = f;
    source.clear();
}

// Gives the sorted files their blocks: base plus the offset that m_dvd holds for them. On entry
// base is the block of VIDEO_TS.IFO; on return it is the first block free for other files.
void CUdfDvdBuilder::PlaceDvdVideoFiles(FileListItem* files, DWORD count, DWORD* base) const {
    DWORD managerIfoEnd = 0, titleEnd = 0, previousEnd = 0, largestEnd = 0;
    for (DWORD i = 0; i < count; ++i) {
        FileTreeNode* n = files[i].entry;
        int kind = 6, j = 0, k = 0;
        ClassifyDvdVideoName(n->name, &kind, &j, &k);
        const DWORD b = Blocks(n);
        const DvdVideoSetLayout& set = m_dvd.sets[j];
        DWORD offset = 0;
        switch (kind) {
        case 0: offset = 0; managerIfoEnd = b; break;
        // If the manager's IFO gives no menu VOB start, the VOB goes right behind that IFO, whose
        // size the previous case noted.
        case 1: offset = m_dvd.sets[0].menuVobStart ? m_dvd.sets[0].menuVobStart : managerIfoEnd; break;
        // The backup copy ends on the set's last block. With setLast 1499 and 20 blocks it takes
        // 1480 to 1499.
        case 2: offset = m_dvd.sets[0].setLast + 1 - b; break;
        case 3: offset = set.start; break;
        case 4:
            if (k == 0) offset = set.menuVobStart;
            else if (k == 1) offset = set.titleVobStart, titleEnd = offset + b;
            else {
                // The IFO gives a start for the first title VOB alone; later parts follow the part
                // before without a gap. With titleVobStart 2000 and a first part of 500 blocks,
                // part 2 begins at offset 2500.
                offset = titleEnd ? titleEnd : set.titleVobStart;
                titleEnd = offset + b;
            }
            break;
        case 5: offset = set.setLast + 1 - b; break;
        default: break;
        }
        DWORD first = *base + offset;
        // If the files are larger than their IFO says, the backup would overlap the file before
        // it, so it is pushed behind that file. IFOs and VOBs are not moved, because other
        // addresses point at them.
        if ((kind == 2 || kind == 5) && i > 0 && first < previousEnd) first = previousEnd;
        n->firstBlock = n->dataBlock = first;
        previousEnd = first + b;
        largestEnd = std::max(largestEnd, previousEnd);
    }
    // The free space begins behind both the last set's declared end and the furthest file, as a
    // pushed backup can reach past the declared end.
    const DWORD next = *base + m_dvd.sets[m_dvd.count].setLast + 1;
    *base = std::max(next, largestEnd);
}

// Counts the blocks of the video area that no recognised file covers, including the padding in
// front. It reads firstBlock, so the files must have been placed. An area of 1500 blocks with 1400
// blocks of files gives 100.
DWORD CUdfDvdBuilder::GetDvdVideoGapBlocks() const {
    if (!m_dvdFolder) return 0;
    DWORD zone = m_dvd.sets[m_dvd.count].setLast + m_padding + 1;
    ULONGLONG sum = 0;
    DWORD smallest = 0xFFFFFFFF, largest = 0;
    for (FileTreeNode* c = m_dvdFolder->firstChild; c; c = c->next) {
        int kind, j, k;
        if (c->IsFolder() || !ClassifyDvdVideoName(c->name, &kind, &j, &k)) continue;
        sum += Blocks(c);
        smallest = std::min(smallest, c->firstBlock);
        largest = std::max(largest, c->firstBlock + Blocks(c));
    }
    // When files reach past the declared end, the span they really occupy replaces the declared
    // size.
    if (largest && smallest != 0xFFFFFFFF && zone + smallest < largest) zone = largest - smallest;
    return sum < zone ? static_cast<DWORD>(zone - sum) : 0;
}

// Walks the title set's program chains and appends the image block of each usable cell start. With
// a null out it just counts. A cell at 5000 in an IFO at block 1000 whose title VOB offset is 200
// gives 6200.
DWORD CUdfDvdBuilder::ReadCellStarts(const char* path, DWORD ifoBlock, std::vector<DWORD>* out) {
    std::vector<BYTE> ifo;
    if (!ReadWhole(path, ifo)) return 0;
    const DWORD titleVob = FieldBe32(ifo, 0xC4);
    const size_t table = static_cast<size_t>(FieldBe32(ifo, 0xCC)) * kBlock;
    const DWORD chains = FieldBe16(ifo, table);
    DWORD found = 0;
    for (DWORD i = 0; i < chains; ++i) {
        // Chain offsets count in bytes from the table's start, and an 8-byte entry holds its
        // offset in the second half.
        const size_t chain = table + FieldBe32(ifo, table + 8 + 8 * i + 4);
        // 0xEA is the end of the two-byte field at 0xE8, so this one test covers both chain fields
        // read below.
        if (chain + 0xEA > ifo.size()) break;
        const DWORD cells = ifo[chain + 3];
        const size_t cellTable = chain + FieldBe16(ifo, chain + 0xE8);
        for (DWORD c = 0; c < cells; ++c) {
            const size_t cell = cellTable + 24 * c;
            if (cell + 24 > ifo.size()) break;
            // Bit 3 is the seamless-play flag. Such cells are passed over, so the layer break is
            // not placed where playback should run on without a pause.
            if (ifo[cell] & 0x08) continue;
            if (out) out->push_back(ifoBlock + titleVob + FieldBe32(ifo, cell + 8));
            ++found;
        }
    }
    return found;
}

// The candidates are image blocks built from firstBlock, so this must run after
// PlaceDvdVideoFiles, and the list is out of date once the files move.
void CUdfDvdBuilder::CollectBreakCandidates(FileListItem* files, DWORD count) {
    FreeBreakCandidates();
    for (DWORD i = 0; i < count; ++i) {
        int kind, j, k;
        FileTreeNode* n = files[i].entry;
        if (ClassifyDvdVideoName(n->name, &kind, &j, &k) && kind == 3 && k == 0)
            ReadCellStarts(n->sourcePath, n->firstBlock, &m_candidates);
    }
}

// Places all files from the block in next and returns the end there. The first pass places without
// padding and looks for a layer break; if the break needs the files shifted, a second pass places
// them again behind m_padding blocks. The files array is reordered on the way.
void CUdfDvdBuilder::LayoutFiles(FileListItem* files, DWORD count, DWORD* next) {
    const DWORD firstFree = *next;
    m_padding = 0;
    FreeBreakCandidates();
    if (!m_dvdFolder || !m_dvdCount) {
        *next = PlaceFiles(files, count, *next, false);
        return;
    }
    // The folder's files come first, in DVD-Video order (kept when placing again).
    std::vector<FileListItem> dvd, rest;
    for (DWORD i = 0; i < count; ++i) {
        if (files[i].entry->parent == m_dvdFolder && files[i].entry->kind == kEntryFromDisk) dvd.push_back(files[i]);
        else rest.push_back(files[i]);
    }
    const DWORD dvdCount = static_cast<DWORD>(dvd.size());
    DWORD matched = 0;
    // Both lists are copies, so files can be overwritten. It ends up as recognised DVD files, the
    // folder's other files, then everything else.
    SortDvdVideoFiles(files, dvd, &matched);
    for (size_t i = 0; i < rest.size(); ++i) files[dvdCount + i] = rest[i];

    DWORD capacity = 0, end = 0;
    bool forced = false, chosen = false, forcedTaken = false;
    // Capacity stays 0 without the double-layer flag, without a drive or with break setting 1, and
    // 0 skips all the break handling below.
    if (m_layerFlag && m_drive && m_breakSetting != 1) m_drive->GetLayerCapacity(&capacity);
    if (m_drive && capacity) {
        WORD profile = 0;
        DWORD tracks = 0;
        // Profile 0x15 is sequential recording on dual-layer DVD-R; there the break is moved to
        // the layer capacity instead of being set in the drive.
        if (m_drive->GetMediumProfile(&profile, &tracks) == 0 && profile == 0x15) forced = true;
    }
    for (int pass = 0; pass < 2; ++pass) {
        DWORD base = firstFree + m_padding;
        PlaceDvdVideoFiles(files, matched, &base);
        end = PlaceFiles(files + matched, count - matched, base, false);
        *next = end;
        if (pass == 1 || matched == 0 || capacity == 0) break;
        if (m_layerFlag && m_drive) m_drive->SetLayerBreak(0);
        // Everything fits on layer 0, so no cell start is needed and the first placement stands.
        if (capacity >= end) {
            if (m_layerFlag && m_drive) m_drive->SetLayerBreak(0xFFFFFFFF);
            chosen = true;
            break;
        }
        CollectBreakCandidates(files, matched);
        DWORD brk = 0;
        // The list follows the program chains and need not ascend, so it is searched in full for
        // the highest start that layer 0 can hold.
        for (DWORD c : m_candidates)
            if (c <= capacity) brk = std::max(brk, c);
        DWORD padding = 0;
        // The break must fall on a multiple of 16 blocks, the size of a DVD error-correction
        // block. A cell at 1,000,005 gets 11 blocks of padding, and the files move with it, so the
        // cell then starts at 1,000,016.
        if (brk % 16) {
            padding = 16 - brk % 16;
            brk += padding;
        }
        // Shifts the files until the chosen cell starts exactly at the layer's capacity: a break
        // at 1,900,000 with capacity 2,000,000 adds 100,000 blocks of padding.
        auto force = [&] {
            if (brk < capacity) {
                padding += capacity - brk;
                brk = capacity;
            }
            chosen = forcedTaken = true;
        };
        if (forced) {
            force();
        } else if (end + padding < 2 * brk) {
            // Less data lies behind the break than before it, as layer 1 cannot hold more than
            // layer 0 does.
            if (m_layerFlag && m_drive) m_drive->SetLayerBreak(brk);
            chosen = true;
        } else {
            // Padding by d moves break and end alike, so the front half gains d on the back half.
            // With end 3,500,000 and break 1,740,000, the first fit is d = 20,032, which puts the
            // break at 1,760,032. The search stops short of the layer's capacity.
            for (DWORD d = 16; brk + d < capacity; d += 16) {
                if (end + d + 16 < 2 * (brk + d)) {
                    padding += d;
                    brk += d;
                    if (m_layerFlag && m_drive) m_drive->SetLayerBreak(brk);
                    chosen = true;
                    break;
                }
            }
            if (!chosen && m_breakSetting == 2) force();
        }
        // Without a break, or with one that needs no shift, the first placement is final.
        if (!chosen || padding == 0) break;
        m_padding = padding;
    }
    m_placed = true;
    // Ctrl+D: why no break was chosen on a double-layer medium (its layer-0 capacity, the
    // layout's end and the cell starts it could have taken), or that it was forced.
    if (capacity && fs::DiagnosticKeyHeld(fs::kKeyControl) && fs::DiagnosticKeyHeld('D')) {
        if (!chosen) {
            fs::DiagnosticShow(Wide(L"Invalid:L0 length:%d Break:L0 Setting:%d", static_cast<int>(capacity),
                                    static_cast<int>(end)),
                               L"DL L0 Information");
            std::wstring list = Wide(L"Num=%d : ", static_cast<int>(m_candidates.size()));
            for (DWORD c : m_candidates) list += Wide(L"-%d", static_cast<int>(c));
            fs::DiagnosticShow(list, L"Check");
        } else if (forcedTaken) {
            fs::DiagnosticShow(L"Auto adjust Layer Break Point", L"Info");
        }
    }
}

// ---- layer jump --------------------------------------------------------------------------

namespace {
constexpr DWORD kBlankLeadIn = 0x3700;  // 14,080 blocks added to a blank medium's half
// Rounds up to a multiple of 16; a multiple stays as it is.
DWORD Up16(DWORD v) { return (v + 15) / 16 * 16; }
}  // namespace

// Clears the old plan, so outside jump mode it returns 0 with an empty one. In jump mode a missing
// drive or a failed query gives kErrNotFound. The end passed in is that of the finished layout.
int CUdfDvdBuilder::MakeJumpPlan(FileListItem* files, DWORD count, DWORD end) {
    m_jump = {};
    m_straddler = nullptr;
    if (!m_jumpMode) return 0;
    if (!m_drive) return fs::kErrNotFound;
    WORD profile = 0;
    DWORD tracks = 0, jumpValue = 0;
    if (m_drive->GetMediumProfile(&profile, &tracks) != 0) return fs::kErrNotFound;
    if (m_drive->GetTrackSize(1, &m_jump.trackValue) != 0) return fs::kErrNotFound;
    // On a blank medium tracks is 0, so both size queries ask for track 1.
    if (m_drive->GetTrackSize(static_cast<int>(tracks) + 1, &jumpValue) != 0) return fs::kErrNotFound;
    m_jump.recordedEnd = end;
    // A small image on a blank medium gets fixed values. They agree with the general rule: 2 *
    // 0x3800 - 0x3700 is 0x3900, and the jump target lies 0x100 = 256 below the track value.
    if (tracks == 0 && end <= 0x3800) {
        m_jump.recordedEnd = 0x3900;
        m_jump.layer0End = 0x3800;
        m_jump.jumpTarget = m_jump.trackValue - 256;
        if (fs::DiagnosticKeyHeld(fs::kKeyControl))
            fs::DiagnosticAsk(Wide(L"折り返しなし\nSize: %d", static_cast<int>(end)), L"継続しますか？");
        return 0;
    }
    PlanJumpLayout(files, count, end, jumpValue, tracks == 0 ? 1 : 0);
    return 0;
}

// Packs the files from index from onward end to end, starting at next. That is counted from the
// start of the medium, while nodes store blocks relative to the session, hence the subtraction.
// Entries not from disk keep their place and use no room.
void CUdfDvdBuilder::MoveFiles(FileListItem* files, DWORD from, DWORD count, DWORD next) {
    const DWORD s = GetSessionOffset();
    for (DWORD i = from; i < count; ++i) {
        FileTreeNode* n = files[i].entry;
        if (!n || n->kind != kEntryFromDisk) continue;
        n->firstBlock = n->dataBlock = next - s;
        next += static_cast<DWORD>(FileBlocks(n));
    }
}

// Layer 0 ends at layer0End; nothing moves, and the rest is filled up to the recorded end.
void CUdfDvdBuilder::FinishJumpPlan(DWORD layer0End, DWORD blank) {
    m_jump.layer0End = layer0End;
    m_jump.padding = 0;
    m_jump.recordedEnd = 2 * layer0End - (blank ? kBlankLeadIn : 0);
}

// Picks the way to split the image. A UDF image whose blocks outside the files make up less than
// half may be cut inside a file; otherwise the break goes in front of a whole file.
void CUdfDvdBuilder::PlanJumpLayout(FileListItem* files, DWORD count, DWORD end, DWORD jumpValue, int blank) {
    const DWORD metadata = static_cast<DWORD>((m_imageBytes - m_fileBytes) / kBlock);
    if (m_sectorType == fs::kSectorUdf && metadata < end / 2) {
        PlanJumpLayoutUdf(files, count, end, jumpValue, blank);
        return;
    }
    if (fs::DiagnosticKeyHeld(fs::kKeyControl))
        fs::DiagnosticAsk(Wide(L"非マルチ書き込み\ndwFSystem=%d\ndwLength/2=%d\nUDF=%d", static_cast<int>(metadata),
                               static_cast<int>(end / 2), m_sectorType == fs::kSectorUdf ? 1 : 0),
                          L"継続しますか？");
    const DWORD track = m_jump.trackValue;
    m_jump = {};
    m_jump.trackValue = track;
    m_straddler = nullptr;
    const DWORD lead = blank ? kBlankLeadIn : 0;
    // The lead is added before halving because the recorded end is twice layer 0 less the lead. A
    // blank medium with end 100,000 gives 57,040.
    const DWORD half = (end + lead) / 2;
    for (DWORD i = 0; i < count; ++i) {
        FileTreeNode* n = files[i].entry;
        // The first file that starts behind the half opens layer 1; one that crosses the half
        // stays whole on layer 0. The list must be in block order, as all later files move too.
        if (!n || n->kind != kEntryFromDisk || n->firstBlock <= half) continue;
        const DWORD p = n->firstBlock;
        m_jump.paddingPosition = p;
        // Leaves 16 to 31 blocks of padding. For p = 60,005 layer 0 ends at 60,032 with 27 of
        // padding, and on a blank medium the recorded end is 105,984.
        m_jump.layer0End = Up16(p) + 16;
        m_jump.padding = m_jump.layer0End - p;
        m_jump.jumpTarget = jumpValue - m_jump.layer0End + lead;
        m_jump.recordedEnd = 2 * m_jump.layer0End - lead;
        MoveFiles(files, i, count, m_jump.jumpTarget);
        return;
    }
    DWORD layer0 = Up16(end);
    // The minimum keeps twice layer 0 above the lead, so the unsigned subtraction in
    // FinishJumpPlan cannot wrap.
    if (blank && layer0 < kBlankLeadIn) layer0 = 0x3800;
    FinishJumpPlan(layer0, blank);
    m_jump.jumpTarget = jumpValue + m_jump.layer0End - m_jump.recordedEnd;
}

// Puts the break near the middle of the data even if that cuts a file in two; m_straddler then
// names the cut file.
void CUdfDvdBuilder::PlanJumpLayoutUdf(FileListItem* files, DWORD count, DWORD end, DWORD jumpValue, int blank) {
    const DWORD track = m_jump.trackValue;
    m_jump = {};
    m_jump.trackValue = track;
    m_straddler = nullptr;
    const DWORD lead = blank ? kBlankLeadIn : 0;
    DWORD half = (end + lead + 16) / 2;
    // The result is a multiple of 16. A remainder up to 8 goes to the next multiple, a larger one
    // to the multiple after: 1000 becomes 1008, 1001 becomes 1024.
    if (half % 16) half += half % 16;
    half = Up16(half);
    if (fs::DiagnosticKeyHeld(fs::kKeyControl)) {
        // The planned break and every file's blocks.
        if (count == 0) {
            fs::DiagnosticShow(L"デバッグ情報なし", L"Debug");
        } else {
            const DWORD metadata = static_cast<DWORD>((m_imageBytes - m_fileBytes) / kBlock);
            std::wstring listing =
                Wide(L"LayerBreak: %d\nFileSystem: %d\n", static_cast<int>(half), static_cast<int>(metadata));
            for (DWORD i = 0; i < count; ++i) {
                const FileTreeNode* n = files[i].entry;
                if (!n) continue;
                const DWORD blocks = static_cast<DWORD>(FileBlocks(n));
                listing += Wide(L"%08d %08d ", static_cast<int>(n->firstBlock),
                                static_cast<int>(n->firstBlock + (blocks ? blocks - 1 : 0)));
                listing += plat::AnsiToWide(n->name ? n->name : "") + L"\n";
            }
            fs::DiagnosticAsk(listing, L"継続しますか？");
        }
    }
    for (DWORD i = 0; i < count; ++i) {
        FileTreeNode* n = files[i].entry;
        if (!n || n->kind != kEntryFromDisk) continue;
        const DWORD first = n->firstBlock, blocks = static_cast<DWORD>(FileBlocks(n));
        // Finds the file that holds the break block. An empty file cannot match, and if the break
        // falls outside the files the fallback below applies.
        if (half < first || half >= first + blocks) continue;
        m_jump.layer0End = half;
        m_jump.recordedEnd = 2 * half - lead;
        m_jump.jumpTarget = jumpValue + half - m_jump.recordedEnd;
        if (first == half) {
            MoveFiles(files, i, count, m_jump.jumpTarget);
        } else {
            m_straddler = n;
            // The cut file keeps its first block and its tail opens layer 1, so the next file
            // follows the tail. With first 1000, 100 blocks and the break at 1040, that is 60
            // blocks after the jump target.
            MoveFiles(files, i + 1, count, m_jump.jumpTarget + (first + blocks - half));
        }
        return;
    }
    DWORD layer0 = Up16(end);
    if (blank && layer0 < kBlankLeadIn) layer0 = 0x3800;
    FinishJumpPlan(layer0, blank);
    // Must follow FinishJumpPlan, which sets both values used here.
    m_jump.jumpTarget = jumpValue + m_jump.layer0End - m_jump.recordedEnd;
}

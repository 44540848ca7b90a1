/*
 * Lays out and writes an ISO 9660 volume, with a second Joliet hierarchy over the same file data
 * when m_joliet is set. Layout measures both hierarchies and fixes the order of the areas: 16
 * leading sectors, descriptors, path tables, directories, file data. The writers then fill caller
 * buffers from those totals, the fitted names and the extents held in the tree nodes, so a layout
 * has to succeed first and the tree must not change afterwards. Content is composed in 2048-byte
 * sectors, and ToOutputForm widens it to 2336 bytes as the last step when m_sectorType is set.
 */
#include "burnengine/image/fs/isobuilder.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "burnengine/image/fs/fsroutines.h"
#include "burnengine/image/fs/jolietbuilder.h"
#include "platform/base/byteorder.h"
#include "platform/base/codepage.h"
#include "platform/kernel/fileapi.h"

namespace {

// The unit of all layout arithmetic, even when the output sectors are larger; only the public size
// getters and ToOutputForm deal with the output size.
constexpr DWORD kSector = 2048;

// ISO 9660 both-byte-order fields: the little-endian form, then the big-endian one.
void Put32Both(BYTE* p, DWORD v) {
    plat::PutLe32(p, v);
    plat::PutBe32(p + 4, v);
}
void Put16Both(BYTE* p, DWORD v) {
    plat::PutLe16(p, static_cast<WORD>(v));
    plat::PutBe16(p + 2, static_cast<WORD>(v));
}

// Has no guard against b = 0, unlike the class routine of the same name; the calls here pass
// kSector. 2049 becomes 4096 and 2048 stays 2048.
ULONGLONG RoundUp64(ULONGLONG a, ULONGLONG b) { return (a + b - 1) / b * b; }

// UCS-2 big-endian bytes of a wide text (characters beyond the BMP as surrogate pairs).
std::string WideToUcs2BE(const std::wstring& w) {
    std::string out;
    for (wchar_t wc : w) {
        uint32_t c = static_cast<uint32_t>(wc);
        auto put = [&](uint32_t u) {
            out.push_back(static_cast<char>(u >> 8));
            out.push_back(static_cast<char>(u & 0xFF));
        };
        // Matters where wchar_t holds 32 bits; 16-bit surrogates already in the text fall through
        // unchanged. U+1F600 leaves 0xF600 after the subtraction, giving D83D and DE00, so the
        // bytes D8 3D DE 00.
        if (c >= 0x10000 && c <= 0x10FFFF) {
            c -= 0x10000;
            put(0xD800 + (c >> 10));
            put(0xDC00 + (c & 0x3FF));
        } else {
            put(c);
        }
    }
    return out;
}

// Counts the units WideToUcs2BE would emit, so FitNames can measure a candidate without converting
// it.
size_t Utf16Units(const std::wstring& w) {
    size_t n = 0;
    for (wchar_t c : w) n += static_cast<uint32_t>(c) >= 0x10000 ? 2 : 1;
    return n;
}

std::wstring UpperWide(std::wstring w) {
    for (auto& c : w) c = plat::ToUpperWide(c);
    return w;
}

// A code-page text field: filled with blanks, then at most `field` bytes of the text
// (never a split character).
void PutTextField(BYTE* p, size_t field, const char* text, size_t textCapacity) {
    // The blanks come first so that a null or short text still leaves a properly padded field.
    std::memset(p, ' ', field);
    if (!text) return;
    size_t len = strnlen(text, textCapacity);
    size_t keep = 0;
    while (keep < len) {
        size_t n = fs::AnsiCharBytes(text + keep);
        // The zero test keeps the loop from standing still. With a 32-byte field, 31 bytes kept
        // and a two-byte character next, the character is dropped whole and the last byte stays
        // blank.
        if (n == 0 || keep + n > field || keep + n > len) break;
        keep += n;
    }
    std::memcpy(p, text, keep);
}

// A d-character field (the primary volume identifier): capitals, digits and '_' only. The
// code-page text is read character by character: small letters become capitals, every other
// character (blanks, punctuation, anything beyond ASCII) becomes '_'; at most `field`
// characters, the rest of the field blanks. The name copied as it stands would put code-page
// bytes where readers expect d-characters: a Japanese title reads as garbage on every system
// that shows the primary name.
void PutDCharField(BYTE* p, size_t field, const char* text, size_t textCapacity) {
    std::memset(p, ' ', field);
    if (!text) return;
    const std::wstring wide = plat::AnsiToWide(std::string(text, strnlen(text, textCapacity)));
    size_t n = 0;
    for (wchar_t c : wide) {
        if (n == field) break;
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
        const bool dChar = (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_';
        p[n++] = static_cast<BYTE>(dChar ? c : L'_');
    }
}

// A UCS-2 field of the supplementary descriptor: the big-endian text cut at the field
// size (never within a character), padded with 0x0020.
void PutUcs2Field(BYTE* p, size_t field, const char* text, size_t textCapacity) {
    for (size_t i = 0; i + 1 < field; i += 2) {
        p[i] = 0x00;
        p[i + 1] = 0x20;
    }
    if (field % 2) p[field - 1] = 0x00;
    if (!text) return;
    std::string bytes = WideToUcs2BE(plat::AnsiToWide(std::string(text, strnlen(text, textCapacity))));
    // The field size is rounded down to whole units: a 37-byte field takes at most 36 bytes, or 18
    // units, and its last byte stays zero. If the cut falls after the first half of a surrogate
    // pair, that half goes too.
    size_t keep = std::min(bytes.size(), field & ~static_cast<size_t>(1));
    // Do not leave half of a surrogate pair at the end.
    if (keep >= 2 && (static_cast<BYTE>(bytes[keep - 2]) & 0xFC) == 0xD8) keep -= 2;
    std::memcpy(p, bytes.data(), keep);
}

}  // namespace

CIsoBuilder::CIsoBuilder() : m_joliet(false) {}
CIsoBuilder::CIsoBuilder(bool joliet) : m_joliet(joliet) {}

// ---- names ----------------------------------------------------------------------------

std::string CIsoBuilder::DefaultName(View v, const FileTreeNode* n) const {
    // The result is the raw bytes of the record's name without a version suffix. Joliet names
    // contain zero bytes, so callers must go by size() and not treat them as C strings. The short
    // name is read with a bound because it may fill its array without a terminator.
    switch (v) {
    case kViewShort: return fs::UpperSbcs(std::string(n->shortName, strnlen(n->shortName, sizeof(n->shortName))));
    case kViewJoliet: return WideToUcs2BE(plat::AnsiToWide(n->name ? n->name : ""));
    default: return fs::UpperSbcs(n->name ? n->name : "");
    }
}

// Sizing and writing both take names from here, which keeps the measured record lengths equal to
// the written ones. A name replaced by FitNames takes precedence over the default.
std::string CIsoBuilder::Name(View v, const FileTreeNode* n) const {
    auto it = m_fitted[v].find(n);
    return it != m_fitted[v].end() ? it->second : DefaultName(v, n);
}

std::string CIsoBuilder::GetWrittenName(const FileTreeNode* node, bool joliet) const {
    return Name(joliet ? kViewJoliet : PrimaryView(), node);
}

size_t CIsoBuilder::NameLimit(View v, bool file) const {
    // This limit is in bytes, two per unit. At 64 units a file record needs at most 33 + 128 + 4 +
    // 1 + 14 + 6 = 186 bytes, so the one-byte record length is never what decides.
    if (v == kViewJoliet) return kJolietMaxNameUnits * 2;
    // The record length is one byte: 33 + name + pad + XA field + bridge bytes <= 255.
    const size_t x = m_sectorType != 0 ? 14 : 0, b = m_bridge ? 6 : 0;
    // One byte is held back for the pad. With XA and bridge bytes the limit is 255 - 33 - 14 - 6 -
    // 1 = 201 for a folder; a file gets 199, leaving room for the ";1" added when the record is
    // written.
    const size_t longest = 255 - 33 - x - b - 1;
    return longest - (file ? 2 : 0);
}

// Shortens the names of a directory's children that do not fit their records (or, in
// the Joliet hierarchy, exceed 64 characters): the extension is kept, the base cut, and
// "~N" keeps the name unique among its siblings.
void CIsoBuilder::FitNames(View v, const FileTreeNode* dir) {
    // Two passes are needed: the names that fit are all reserved first, so a shortened name cannot
    // take one that a later sibling already has. Comparison is on capitals, so names differing
    // only in case count as equal.
    std::vector<const FileTreeNode*> tooLong;
    std::set<std::wstring> used;
    for (const FileTreeNode* c = FirstChild(v, dir); c; c = Next(v, c)) {
        if (!Included(c)) continue;
        std::string name = DefaultName(v, c);
        if (name.size() > NameLimit(v, !c->IsFolder())) tooLong.push_back(c);
        else used.insert(UpperWide(plat::AnsiToWide(c->name)));
    }
    for (const FileTreeNode* c : tooLong) {
        std::wstring w = plat::AnsiToWide(c->name);
        if (v != kViewJoliet) w = UpperWide(w);
        const size_t limit = NameLimit(v, !c->IsFolder());
        auto measure = [&](const std::wstring& s) {
            return v == kViewJoliet ? Utf16Units(s) * 2 : plat::WideToAnsi(s).size();
        };
        std::wstring base = w, ext;
        size_t dot = w.rfind(L'.');
        // The count of 9 includes the dot, so up to eight characters after it are kept as an
        // extension. A leading dot does not start one, and folders have none.
        if (!c->IsFolder() && dot != std::wstring::npos && dot > 0 && w.size() - dot <= 9) {
            base = w.substr(0, dot);
            ext = w.substr(dot);
        }
        // The base loses characters until base, number and extension fit together. In Joliet a
        // 70-character base with ".txt" is cut to 58 units, since "~1.txt" takes 6 of the 64. If a
        // sibling holds the result, the next number is tried and the base is cut afresh, because
        // "~10" needs more room than "~9".
        for (int n = 1;; ++n) {
            std::wstring suffix = L"~" + std::to_wstring(n) + ext;
            std::wstring b = base;
            while (!b.empty() && measure(b + suffix) > limit) b.pop_back();
            std::wstring candidate = b + suffix;
            // Reached when the suffix alone is over the limit even with an empty base; the
            // extension is then given up.
            if (measure(candidate) > limit) candidate = L"~" + std::to_wstring(n);
            // The insertion both tests the candidate and reserves it against the names still to be
            // shortened.
            if (used.insert(UpperWide(candidate)).second) {
                // Stored in the same byte form DefaultName returns, so Name can hand out either
                // one.
                m_fitted[v][c] = v == kViewJoliet ? WideToUcs2BE(candidate) : plat::WideToAnsi(candidate);
                break;
            }
        }
    }
}

// ---- layout ---------------------------------------------------------------------------

int CIsoBuilder::SizeDirectory(View v, int h, FileTreeNode* dir, bool countData) {
    const DWORD x = m_sectorType != 0 ? 14 : 0, b = m_bridge ? 6 : 0;
    const bool isRoot = dir == m_tree->GetRoot();
    size_t n = isRoot ? 1 : Name(v, dir).size();
    // A path table entry is 8 bytes plus the name, padded to even length: 10 for the root, 12 for
    // "DOCS". WritePathTable must use the same formula, since it stops at the end of the space
    // reserved here.
    m_ptBytes[h] += static_cast<DWORD>(8 + n + (n & 1));
    // Has to run before any child's name is measured or its folder entered. The name of this
    // directory was already fitted by the call for its parent.
    FitNames(v, dir);
    // Starts with the two records for the directory itself and its parent, each 33 bytes plus a
    // one-byte name and the optional fields.
    ULONGLONG c = 2 * (34 + x + b);
    for (FileTreeNode* child = FirstChild(v, dir); child; child = Next(v, child)) {
        if (!Included(child)) continue;
        ULONGLONG e = 33 + Name(v, child).size() + x;
        if (child->IsFolder()) {
            int rc = SizeDirectory(v, h, child, countData);
            if (rc != fs::kOk) return rc;
        } else {
            e += v == kViewJoliet ? 4 : 2;
            // The record's data length is 32-bit: larger files only fit a UDF layout.
            if (child->sizeHigh != 0) return fs::kErrFileTooLargeForIso;
            // Has to agree with the skip test in ReadFileData, or the reserved space would differ
            // from the data delivered. Each file takes whole sectors, so 5000 bytes count as 6144.
            // Only the primary pass counts, because both hierarchies point to the same file
            // extents.
            if (countData && child->kind == kEntryFromDisk &&
                !(m_markMode == 2 && !(child->attributes & kAttrMarked)))
                m_fileData += RoundUp64(child->sizeLow, kSector);
        }
        // Padding to even length comes before the bridge bytes, which are even themselves. A file
        // "README.TXT" without optional fields gives 33 + 10 + 2 = 45, so 46 bytes, as WriteRecord
        // computes.
        e = (e + 1) & ~1ULL;
        e += b;
        // A record may not cross a sector boundary. At offset 2000 a 60-byte record moves to 2048
        // and ends at 2108. The result depends on the order of the children, so
        // WriteDirectoryExtent must walk them in the same order.
        if ((c % kSector) + e > kSector) c = RoundUp64(c, kSector);
        c += e;
    }
    c = RoundUp64(c, kSector);
    // The short-name hierarchy keeps its directory size in a field of its own, so that the Joliet
    // pass over the same nodes does not overwrite it.
    if (v == kViewShort) dir->primarySize = static_cast<DWORD>(c);
    else dir->sizeLow = static_cast<DWORD>(c);
    m_dirArea[h] += static_cast<DWORD>(c);
    return fs::kOk;
}

int CIsoBuilder::Layout(bool bridge) {
    m_bridge = bridge;
    m_ptBytes[0] = m_ptBytes[1] = m_ptArea[0] = m_ptArea[1] = 0;
    m_dirArea[0] = m_dirArea[1] = 0;
    m_fileData = m_image = 0;
    m_ptSector[0] = m_ptSector[1] = m_dirSector[0] = m_dirSector[1] = m_dataSector = 0;
    m_progress = 0;
    // The fitted names are keyed by node address and depend on the record overhead of this layout,
    // so those of an earlier run cannot be reused.
    for (auto& f : m_fitted) f.clear();
    m_bootImage = m_bootCatalog = nullptr;
    if (!m_tree) return fs::kErrNotFound;

    FileTreeNode* image = m_tree->FindChild("", "BOOTIMG.BIN", 2);
    FileTreeNode* catalog = m_tree->FindChild("", "BOOTCTG.BIN", 2);
    m_tree->ChangeFolder(nullptr, 0);
    // Booting needs both entries as files, and in mark mode 1 both must also be included.
    // Otherwise both pointers stay null and neither the boot record nor its sector is produced.
    if (image && catalog && !image->IsFolder() && !catalog->IsFolder() &&
        (m_markMode != 1 || (Included(image) && Included(catalog)))) {
        m_bootImage = image;
        m_bootCatalog = catalog;
        // The catalogue is built here and delivered as the entry's data: one sector.
        // Writing it into the entry's source file instead would overwrite the user's own
        // file on the computer.
        if (catalog->kind != kEntryEarlierSession) catalog->SetSize(kSector);
    }

    FileTreeNode* root = m_tree->GetRoot();
    // Runs after the catalogue got its size, because that size is counted into the file data here.
    int rc = SizeDirectory(PrimaryView(), 0, root, true);
    if (rc == fs::kOk && m_joliet) rc = SizeDirectory(kViewJoliet, 1, root, false);
    if (rc != fs::kOk) {
        // The directory and path table totals keep their partial sums at this point, so the size
        // getters are meaningful only after kOk.
        m_fileData = 0;
        return rc;
    }
    // The primary descriptor and the terminator are always there; the boot record and the Joliet
    // descriptor add one sector each. WriteVolumeDescriptors must emit exactly this many, since
    // the path tables follow directly.
    m_descBytes = ((m_bootImage ? 3 : 2) + (m_joliet ? 1 : 0)) * kSector;
    // Each hierarchy has a little-endian and a big-endian table, each starting on its own sector.
    // 3000 bytes of entries round to 4096 and reserve 8192. Without Joliet the second area is
    // zero.
    for (int h = 0; h < 2; ++h) m_ptArea[h] = static_cast<DWORD>(RoundUp64(m_ptBytes[h], kSector) * 2);
    // Positions are relative to the start of the image, without m_start. With four descriptors,
    // one-sector tables and three directory sectors per hierarchy, the tables start at 20 and 22,
    // the directories at 24 and 27, and the data at 30.
    m_ptSector[0] = m_descBytes / kSector + 16;
    m_ptSector[1] = m_ptSector[0] + m_ptArea[0] / kSector;
    m_dirSector[0] = m_ptSector[1] + m_ptArea[1] / kSector;
    m_dirSector[1] = m_dirSector[0] + m_dirArea[0] / kSector;
    m_dataSector = m_dirSector[1] + m_dirArea[1] / kSector;
    m_image = 16ULL * kSector + m_descBytes + m_ptArea[0] + m_ptArea[1] + m_dirArea[0] + m_dirArea[1] +
              m_fileData;
    return fs::kOk;
}

int CIsoBuilder::BuildLayout() { return Layout(false); }
// The bridge form adds 6 bytes to every directory record, so it can change directory sizes and
// everything placed after them.
int CIsoBuilder::BuildBridgeLayout() { return Layout(true); }

void CIsoBuilder::AssignPrimaryDirectoryExtents(DWORD* running, DirListItem* list, DWORD count) {
    // Only Joliet volumes have a second set of directories to place. The extents run on without
    // gaps in list order, and the caller's counter ends at the next free sector. The sizes come
    // from the layout, and WriteDirectories must later get the same order in listB.
    if (!m_joliet || !running || !list) return;
    for (DWORD i = 0; i < count; ++i) {
        list[i].entry->primaryExtent = *running;
        *running += list[i].entry->primarySize / kSector;
    }
}

// This and the getters below turn 2048-byte counts into output bytes: four descriptors take 8192
// bytes, or 9344 with 2336-byte sectors. The writers clear this many bytes, so buffers must be at
// least that large.
DWORD CIsoBuilder::GetDescriptorAreaSize() { return m_descBytes / kSector * GetSectorSize(); }
DWORD CIsoBuilder::GetPathTableAreaSize() { return (m_ptArea[0] + m_ptArea[1]) / kSector * GetSectorSize(); }
DWORD CIsoBuilder::GetDirectoryAreaSize() { return (m_dirArea[0] + m_dirArea[1]) / kSector * GetSectorSize(); }
ULONGLONG CIsoBuilder::GetFileDataSize() { return m_fileData / kSector * GetSectorSize(); }
ULONGLONG CIsoBuilder::GetImageSize() { return m_image / kSector * GetSectorSize(); }

// ---- records --------------------------------------------------------------------------

DWORD CIsoBuilder::FileExtent(const FileTreeNode* n) const {
    // Blocks of earlier-session files are already absolute, as are those of unmarked files in mark
    // mode 2. Others count from the image start: block 30 in an image starting at 12000 gives
    // 12030.
    if (n->kind == kEntryEarlierSession) return n->firstBlock;
    if (m_markMode == 2 && !(n->attributes & kAttrMarked)) return n->firstBlock;
    return n->firstBlock + m_start;
}

size_t CIsoBuilder::WriteRecord(BYTE* area, size_t pos, const std::string& name, DWORD extent, DWORD size,
                                const FileTreeNode* node) const {
    const size_t x = m_sectorType != 0 ? 14 : 0, b = m_bridge ? 6 : 0;
    const size_t n = name.size();
    const size_t pad = (n % 2 == 0) ? 1 : 0;
    const size_t length = 33 + n + pad + x + b;
    // The skipped bytes stay zero from the caller's clearing of the buffer; a zero length byte
    // tells a reader to continue at the next sector.
    if ((pos % kSector) + length > kSector) pos = RoundUp64(pos, kSector);
    BYTE* r = area + pos;
    r[0] = static_cast<BYTE>(length);
    r[1] = 0;
    Put32Both(r + 2, extent);
    Put32Both(r + 10, size);
    SYSTEMTIME t{};
    FileTimeToSystemTime(&node->lastWrite, &t);
    CFsRoutines().MakeRecordDate(r + 18, t);
    r[25] = static_cast<BYTE>((node->IsFolder() ? 0x02 : 0) | ((node->attributes & kAttrHidden) ? 0x01 : 0));
    r[26] = r[27] = 0;
    Put16Both(r + 28, 1);
    r[32] = static_cast<BYTE>(n);
    std::memcpy(r + 33, name.data(), n);
    if (x) {
        // The XA field follows the pad byte so that it begins at an even offset. Its bytes not set
        // here, and the bridge bytes after it, rely on the cleared buffer.
        BYTE* s = r + 33 + n + pad;
        const bool form2 = node->kind == kEntryForm2Elsewhere;
        s[4] = form2 ? 0x31 : 0x0D;
        s[5] = form2 ? 0x11 : 0x55;
        if (node->IsFolder()) s[4] |= 0x80;
        s[6] = 'X';
        s[7] = 'A';
        s[8] = form2 ? 1 : m_xaFileNumber;
    }
    return pos + length;
}

void CIsoBuilder::WriteDirectoryExtent(View v, BYTE* area, const FileTreeNode* dir,
                                       const FileTreeNode* parent) const {
    size_t pos = 0;
    // The first two records have fixed one-byte names, 0 for the directory itself and 1 for its
    // parent. The root is passed as its own parent.
    pos = WriteRecord(area, pos, std::string(1, '\0'), DirExtent(v, dir) + m_start, DirSize(v, dir), dir);
    pos = WriteRecord(area, pos, std::string(1, '\1'), DirExtent(v, parent) + m_start, DirSize(v, parent),
                      parent);
    for (const FileTreeNode* c = FirstChild(v, dir); c; c = Next(v, c)) {
        if (!Included(c)) continue;
        std::string name = Name(v, c);
        if (c->IsFolder()) {
            pos = WriteRecord(area, pos, name, DirExtent(v, c) + m_start, DirSize(v, c), c);
        } else {
            // The explicit length is needed because the suffix contains zero bytes. The octal
            // escape ends after three digits, so the literal is 00 3B 00 31, the big-endian form
            // of ";1".
            name += v == kViewJoliet ? std::string("\0;\0001", 4) : std::string(";1");
            pos = WriteRecord(area, pos, name, FileExtent(c), c->sizeLow, c);
        }
    }
}

int CIsoBuilder::ToOutputForm(BYTE* buffer, DWORD sectors, const std::vector<BYTE>& flags, DWORD areaClass) {
    // Widening happens in place, so the buffer must hold the larger form: ten sectors need 23360
    // bytes, not 20480. The flags hold one byte per sector, with 1 on the last sector of a unit
    // such as a directory, table or file.
    if (m_sectorType == 0 || sectors == 0) return fs::kOk;
    CFsRoutines r;
    if (!r.ConvertSectorForm(buffer, sectors, 17, kSector, 2336)) return fs::kErrNoMemory;
    r.StampXaSubheaders(buffer, sectors, flags.data(), areaClass, 2336);
    return fs::kOk;
}

int CIsoBuilder::WriteDirectories(BYTE* buffer, DirListItem* listA, DirListItem* listB, DWORD count) {
    if (!buffer) return fs::kErrNoMemory;
    std::memset(buffer, 0, GetDirectoryAreaSize());
    const DWORD totalSectors = (m_dirArea[0] + m_dirArea[1]) / kSector;
    std::vector<BYTE> flags(totalSectors, 0);
    // Directories are packed in list order, and nothing here compares the position with the extent
    // recorded in the node. The lists must therefore have the order in which the extents were
    // assigned, or records would point to the wrong sectors.
    auto writeList = [&](View v, DirListItem* list, size_t offset) {
        if (!list) return;
        for (DWORD i = 0; i < count; ++i) {
            const FileTreeNode* dir = list[i].entry;
            const FileTreeNode* parent = list[0].entry;
            if (i > 0) {
                DWORD p = list[i].parentNumber;
                // A list numbered from 1 in order finds the parent directly; any other numbering
                // falls back to a search. If no entry matches, the root is used.
                if (p >= 1 && p <= count && list[p - 1].number == p) parent = list[p - 1].entry;
                else
                    for (DWORD k = 0; k < count; ++k)
                        if (list[k].number == p) parent = list[k].entry;
            }
            const DWORD size = DirSize(v, dir);
            if (offset + size > m_dirArea[0] + m_dirArea[1]) return;
            WriteDirectoryExtent(v, buffer + offset, dir, parent);
            offset += size;
            // The offset has already moved past the directory: one of 4096 bytes at offset 0 marks
            // sector 1 as its last.
            if (size) flags[offset / kSector - 1] = 1;
        }
    };
    if (m_joliet) {
        // With Joliet, listB carries the primary hierarchy and listA the Joliet one, placed
        // directly behind it as in the layout. Without Joliet only listA is used.
        writeList(kViewShort, listB, 0);
        writeList(kViewJoliet, listA, m_dirArea[0]);
    } else {
        writeList(kViewLong, listA, 0);
    }
    return ToOutputForm(buffer, totalSectors, flags, 2);
}

void CIsoBuilder::WritePathTable(View v, int h, BYTE* buffer, const DirListItem* list, DWORD count) const {
    // The first half holds the little-endian table and the second half the big-endian one. Both
    // get the same entries at the same offsets, so one position serves for both.
    const size_t half = m_ptArea[h] / 2;
    BYTE* l = buffer;
    BYTE* m = buffer + half;
    size_t pos = 0;
    for (DWORD i = 0; i < count; ++i) {
        const FileTreeNode* dir = list[i].entry;
        std::string name = i == 0 ? std::string(1, '\0') : Name(v, dir);
        const size_t n = name.size();
        const size_t length = 8 + n + (n & 1);
        if (pos + length > half) break;
        const DWORD extent = DirExtent(v, dir) + m_start;
        // Parents are given by their number in the table, counted from 1, and the root is its own
        // parent.
        const DWORD parent = i == 0 ? 1 : list[i].parentNumber;
        for (int t = 0; t < 2; ++t) {
            BYTE* r = (t == 0 ? l : m) + pos;
            r[0] = static_cast<BYTE>(n);
            r[1] = 0;
            if (t == 0) {
                plat::PutLe32(r + 2, extent);
                plat::PutLe16(r + 6, parent);
            } else {
                plat::PutBe32(r + 2, extent);
                plat::PutBe16(r + 6, parent);
            }
            std::memcpy(r + 8, name.data(), n);
        }
        pos += length;
    }
}

int CIsoBuilder::WritePathTables(BYTE* buffer, DirListItem* listA, DirListItem* listB, DWORD count) {
    if (!buffer) return fs::kErrNoMemory;
    std::memset(buffer, 0, GetPathTableAreaSize());
    const DWORD totalSectors = (m_ptArea[0] + m_ptArea[1]) / kSector;
    std::vector<BYTE> flags(totalSectors, 0);
    if (m_joliet) {
        if (listB) WritePathTable(kViewShort, 0, buffer, listB, count);
        if (listA) WritePathTable(kViewJoliet, 1, buffer + m_ptArea[0], listA, count);
    } else if (listA) {
        WritePathTable(kViewLong, 0, buffer, listA, count);
    }
    DWORD at = 0;
    for (int h = 0; h < (m_joliet ? 2 : 1); ++h) {
        // Each copy of a table counts as a unit of its own. With two one-sector copies per
        // hierarchy and Joliet on, all four sectors are flagged as last.
        DWORD tableSectors = m_ptArea[h] / 2 / kSector;
        for (int t = 0; t < 2 && tableSectors; ++t) {
            at += tableSectors;
            flags[at - 1] = 1;
        }
    }
    return ToOutputForm(buffer, totalSectors, flags, 1);
}

// ---- descriptors ----------------------------------------------------------------------

namespace {

void DescriptorDates(BYTE* s, const QKVolumeInfo* volume) {
    CFsRoutines r;
    if (volume && volume->useTimes) {
        r.MakeDescriptorDate(s + 813, volume->creationTime);
        r.MakeDescriptorDate(s + 830, volume->modificationTime);
        r.MakeDescriptorDate(s + 847, volume->expirationTime);
        r.MakeDescriptorDate(s + 864, volume->effectiveTime);
    } else {
        SYSTEMTIME now;
        GetLocalTime(&now);
        // The four dates are adjacent fields of 17 bytes each, so 813 + 17 = 830 and so on.
        for (int at : {813, 830, 847, 864}) r.MakeDescriptorDate(s + at, now);
    }
}

void RootRecord(BYTE* r, DWORD extent, DWORD size) {
    // Always 34 bytes, without XA or bridge bytes, because the descriptor has a fixed slot for it
    // from 156 to 189 and the volume set name starts at 190.
    r[0] = 34;
    Put32Both(r + 2, extent);
    Put32Both(r + 10, size);
    SYSTEMTIME now;
    GetLocalTime(&now);
    CFsRoutines().MakeRecordDate(r + 18, now);
    r[25] = 0x02;
    Put16Both(r + 28, 1);
    r[32] = 1;
    r[33] = 0;
}

}  // namespace

void CIsoBuilder::WritePrimaryDescriptor(BYTE* s, const QKVolumeInfo* v, const FileTreeNode* root,
                                         DWORD volumeSize) const {
    const View pv = PrimaryView();
    s[0] = 1;
    std::memcpy(s + 1, "CD001", 5);
    s[6] = 1;
    // sizeof does not evaluate its operand, so a null volume is allowed here and leaves the field
    // blank.
    PutTextField(s + 8, 32, v ? v->systemId : nullptr, sizeof(v->systemId));
    PutDCharField(s + 40, 32, v ? v->volumeId : nullptr, sizeof(v->volumeId));
    Put32Both(s + 80, volumeSize);
    Put16Both(s + 120, 1);
    Put16Both(s + 124, 1);
    Put16Both(s + 128, kSector);
    Put32Both(s + 132, m_ptBytes[0]);
    const DWORD rootExtent = DirExtent(pv, root) + m_start;
    // The table position is found backwards from the root, which must therefore be the first
    // directory of the area. With the root at 24 and two table areas of two sectors each, the
    // little-endian table is at 20 and the big-endian one at 21.
    const DWORD lTable = rootExtent - (m_ptArea[0] + m_ptArea[1]) / kSector;
    plat::PutLe32(s + 140, lTable);
    plat::PutBe32(s + 148, lTable + m_ptArea[0] / 2 / kSector);
    RootRecord(s + 156, rootExtent, DirSize(pv, root));
    const char* volumeSet = v ? v->volumeSetId : nullptr;
    if (m_bridge && (!volumeSet || !*volumeSet)) volumeSet = "NOT_SET";
    PutTextField(s + 190, 128, volumeSet, 130);
    PutTextField(s + 318, 128, v ? v->publisherId : nullptr, 130);
    PutTextField(s + 446, 128, v ? v->preparerId : nullptr, 130);
    PutTextField(s + 574, 128, v ? v->applicationId : nullptr, 130);
    PutTextField(s + 702, 37, v ? v->copyrightFileId : nullptr, 38);
    PutTextField(s + 739, 37, v ? v->abstractFileId : nullptr, 38);
    PutTextField(s + 776, 37, v ? v->bibliographicFileId : nullptr, 38);
    DescriptorDates(s, v);
    s[881] = 1;
    if (m_sectorType != 0) std::memcpy(s + 1024, "CD-XA001", 8);
}

void CIsoBuilder::WriteJolietDescriptor(BYTE* s, const QKVolumeInfo* v, const FileTreeNode* root,
                                        DWORD volumeSize) const {
    s[0] = 2;
    std::memcpy(s + 1, "CD001", 5);
    s[6] = 1;
    PutUcs2Field(s + 8, 32, v ? v->systemId : nullptr, sizeof(v->systemId));
    PutUcs2Field(s + 40, 32, v ? v->volumeId : nullptr, sizeof(v->volumeId));
    Put32Both(s + 80, volumeSize);
    // This escape sequence announces UCS-2 level 1; without it readers would not recognise the
    // descriptor as Joliet.
    std::memcpy(s + 88, "%/@", 3);
    Put16Both(s + 120, 1);
    Put16Both(s + 124, 1);
    Put16Both(s + 128, kSector);
    Put32Both(s + 132, m_ptBytes[1]);
    // The Joliet tables lie directly before the primary root, so its extent is the reference and
    // AssignPrimaryDirectoryExtents must have run. With that root at 24 and two table sectors, the
    // tables are at 22 and 23. The root's firstBlock belongs to the Joliet hierarchy.
    const DWORD primaryRoot = root->primaryExtent + m_start;
    plat::PutLe32(s + 140, primaryRoot - m_ptArea[1] / kSector);
    plat::PutBe32(s + 148, primaryRoot - m_ptArea[1] / 2 / kSector);
    RootRecord(s + 156, root->firstBlock + m_start, root->sizeLow);
    const char* volumeSet = v ? v->volumeSetId : nullptr;
    if (m_bridge && (!volumeSet || !*volumeSet)) volumeSet = "NOT_SET";
    PutUcs2Field(s + 190, 128, volumeSet, 130);
    PutUcs2Field(s + 318, 128, v ? v->publisherId : nullptr, 130);
    PutUcs2Field(s + 446, 128, v ? v->preparerId : nullptr, 130);
    PutUcs2Field(s + 574, 128, v ? v->applicationId : nullptr, 130);
    PutUcs2Field(s + 702, 37, v ? v->copyrightFileId : nullptr, 38);
    PutUcs2Field(s + 739, 37, v ? v->abstractFileId : nullptr, 38);
    PutUcs2Field(s + 776, 37, v ? v->bibliographicFileId : nullptr, 38);
    DescriptorDates(s, v);
    s[881] = 1;
    if (m_sectorType != 0) std::memcpy(s + 1024, "CD-XA001", 8);
}

void CIsoBuilder::WriteBootRecord(BYTE* s) const {
    s[0] = 0;
    std::memcpy(s + 1, "CD001", 5);
    s[6] = 1;
    static const char kSystem[] = "EL TORITO SPECIFICATION";
    std::memcpy(s + 7, kSystem, sizeof(kSystem) - 1);
    // An earlier-session catalogue already has an absolute block, so the session start is added
    // only to a new one.
    plat::PutLe32(s + 71, m_bootCatalog->firstBlock + (m_bootCatalog->kind == kEntryEarlierSession ? 0 : m_start));
}

void CIsoBuilder::MakeBootCatalog(BYTE* c) const {
    std::memset(c, 0, kSector);
    // Validation entry: header 1, platform 80x86, checksum word 0x55AA, key 55 AA.
    c[0] = 0x01;
    c[1] = 0x00;
    // The 16-bit words of the validation entry must add up to zero: 0x0001 + 0x55AA + 0xAA55 =
    // 0x10000. Changing any other byte of these 32, such as adding an identifier, requires a new
    // checksum.
    c[28] = 0xAA;
    c[29] = 0x55;
    c[30] = 0x55;
    c[31] = 0xAA;
    // Default entry: bootable, 1.44 MB diskette emulation, load segment 07C0, one sector.
    BYTE* e = c + 32;
    e[0] = 0x88;
    e[1] = 0x02;
    plat::PutLe16(e + 2, 0x07C0);
    e[4] = 0;
    plat::PutLe16(e + 6, 1);
    // The image's block must be final by now, which holds only once extents are assigned; the
    // catalogue is therefore made while file data is delivered.
    plat::PutLe32(e + 8, m_bootImage->firstBlock + (m_bootImage->kind == kEntryEarlierSession ? 0 : m_start));
}

int CIsoBuilder::WriteVolumeDescriptors(BYTE* buffer, const QKVolumeInfo* volume, FileTreeNode* root, DWORD,
                                        DWORD volumeSizeOverride) {
    if (!buffer) return fs::kErrNoMemory;
    if (!root) root = m_tree ? m_tree->GetRoot() : nullptr;
    if (!root) return fs::kErrNotFound;
    std::memset(buffer, 0, GetDescriptorAreaSize());
    // The computed size counts from the start of the disc, not of the session: 500 image sectors
    // starting at 12000 give 12500. A nonzero override replaces it.
    const DWORD volumeSize =
        volumeSizeOverride ? volumeSizeOverride : static_cast<DWORD>(m_image / kSector) + m_start;
    DWORD k = 0;
    WritePrimaryDescriptor(buffer + kSector * k++, volume, root, volumeSize);
    // El Torito expects the boot record in sector 17, so it must come directly after the primary
    // descriptor and before the Joliet one.
    if (m_bootImage && m_bootCatalog) WriteBootRecord(buffer + kSector * k++);
    if (m_joliet) WriteJolietDescriptor(buffer + kSector * k++, volume, root, volumeSize);
    BYTE* t = buffer + kSector * k++;
    t[0] = 255;
    std::memcpy(t + 1, "CD001", 5);
    t[6] = 1;
    std::vector<BYTE> flags(k, 0);
    flags[k - 1] = 1;
    return ToOutputForm(buffer, k, flags, 0);
}

// ---- file data ------------------------------------------------------------------------

void CIsoBuilder::BeginFileData(BuildProgressProc callback, void* user) {
    m_progressProc = callback;
    m_progressUser = user;
    // Counting starts with the sectors that precede the file data, so progress ends at the image
    // total: with 500 sectors, 470 of them data, it starts at 30. Call this before the first
    // ReadFileData.
    m_progress = static_cast<DWORD>((m_image - m_fileData) / kSector);
}

int CIsoBuilder::ReadFileData(FileDataCursor* cursor, BYTE* buffer, DWORD capacity, DWORD* filled,
                              FileListItem* files, DWORD fileCount) {
    if (!cursor || !buffer || !filled || (!files && fileCount)) return fs::kErrNoMemory;
    // Capacity is in sectors, and the buffer must hold that many in the output size. The clearing
    // also supplies the zero padding after the end of each file.
    std::memset(buffer, 0, static_cast<size_t>(capacity) * GetSectorSize());
    *filled = 0;
    std::vector<BYTE> flags(m_sectorType != 0 ? capacity : 0, 0);
    auto report = [&](const FileTreeNode* n) {
        if (!m_progressProc) return;
        BuildProgress p{};
        p.phase = m_markMode == 1 ? 27 : 7;
        p.step = 1;
        p.progressSectors = m_progress;
        p.totalSectors = static_cast<DWORD>(m_image / kSector);
        p.name = n->name;
        m_progressProc(&p, m_progressUser);
    };
    auto closeSource = [&]() {
        if (cursor->file && cursor->file != INVALID_HANDLE_VALUE) CloseHandle(cursor->file);
        cursor->file = nullptr;
    };

    // Each call resumes where the cursor stands: file index, bytes delivered and the open source.
    // The caller repeats until the index reaches the file count; one that stops in the middle of a
    // file is left with an open handle in the cursor.
    while (cursor->index < fileCount && *filled < capacity) {
        FileTreeNode* item = files[cursor->index].entry;
        // Only files from the computer carry data in this layout; earlier-session files
        // stay where they are, and in mark mode 2 only the marked files are laid out.
        if (!item || item->kind != kEntryFromDisk || (m_markMode == 2 && !(item->attributes & kAttrMarked)) ||
            item->sizeLow == 0 || !Included(item)) {
            closeSource();
            cursor->delivered = 0;
            ++cursor->index;
            continue;
        }
        // Sectors are packed at 2048 bytes even for XA output, because the whole buffer is widened
        // once at the end.
        BYTE* at = buffer + static_cast<size_t>(*filled) * kSector;
        if (item == m_bootCatalog) {
            MakeBootCatalog(at);
            *filled += 1;
            m_progress += 1;
            report(item);
            if (!flags.empty()) flags[*filled - 1] = 1;
            cursor->delivered = 0;
            ++cursor->index;
            continue;
        }
        // A file that spans several calls stays open between them, and reading goes on from the
        // handle's own position without a seek.
        if (!cursor->file) {
            HANDLE h = CreateFileA(item->sourcePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h == INVALID_HANDLE_VALUE) return fs::kErrSourceOpen;
            cursor->file = h;
        }
        // The minimum keeps the unsigned subtraction from wrapping when the delivered count
        // exceeds the size.
        const ULONGLONG remaining = item->sizeLow - std::min(item->sizeLow, cursor->delivered);
        const ULONGLONG room = static_cast<ULONGLONG>(capacity - *filled) * kSector;
        // A 5000-byte file with two sectors free reads 4096 bytes and stops; the next call reads
        // the remaining 904 into one sector. Room is always whole sectors, so a partial read never
        // ends inside one.
        const bool partial = room < remaining;
        const DWORD toRead = static_cast<DWORD>(partial ? room : remaining);
        DWORD got = 0;
        while (got < toRead) {
            DWORD n = 0;
            if (!ReadFile(cursor->file, at + got, toRead - got, &n, nullptr)) {
                closeSource();
                return fs::kErrSourceRead;
            }
            if (n == 0) break;  // a source shorter than recorded: the rest stays zero
            got += n;
        }
        // Counts the bytes asked for, not those received, so a source that has shrunk still fills
        // its reserved sectors and later files keep their extents.
        const DWORD sectors = static_cast<DWORD>((static_cast<ULONGLONG>(toRead) + kSector - 1) / kSector);
        *filled += sectors;
        m_progress += sectors;
        report(item);
        if (partial) {
            cursor->delivered += toRead;
            break;
        }
        // Reached only when the file is complete, so a file split over several calls gets its end
        // flag once, on its true last sector.
        if (!flags.empty()) flags[*filled - 1] = 1;
        closeSource();
        cursor->delivered = 0;
        ++cursor->index;
    }
    return ToOutputForm(buffer, *filled, flags, 3);
}

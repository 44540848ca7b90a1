/*
 * Turns the track list's titles and performers into CD-Text packs and reads such packs back as
 * strings. Writing measures first: the string lists built for a block give its byte and pack
 * counts, the packs are laid out to match, size information is patched into the last three packs
 * of each block, and the CRCs come last because they cover all of that. The lead-in form repacks
 * the finished packs into six-bit symbols. Reading starts from the raw buffer on each call and
 * keeps no state, finding a block by its title pack numbered 0. The same texts also travel through
 * an INI file or are derived from file names, both of which replace what the list held.
 */
#include "burnengine/image/cdtext/cdtext.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "burnengine/image/track/tracklist.h"
#include "platform/base/codepage.h"
#include "platform/registry/privprofile.h"

namespace {

constexpr BYTE kTypeTitle = 0x80;
constexpr BYTE kTypePerformer = 0x81;
constexpr BYTE kTypeSize = 0x8F;
// Both tables are indexed by block, 1 or 2; entry 0 only fills the unused place.
constexpr BYTE kCharCode[3] = {0, 0x01, 0x80};
constexpr BYTE kLanguage[3] = {0, 0x09, 0x69};
constexpr int kIniValueSize = 170;  // 169 characters and a zero

// Double-byte handling depends on the system's ANSI code page. On any other page no byte counts as
// a lead byte, so texts are walked byte by byte.
bool Cp932() { return GetACP() == 932; }

bool IsLead(BYTE b) { return Cp932() && IsDBCSLeadByteEx(932, b); }

// The number of tracks that carry CD-Text: all but the data track of a CD-Extra.
int TextTracks(CTrackList* list) {
    // Dropping one from the count leaves out the highest track number, as callers loop from 1 to
    // the result. The clamp covers a CD-Extra list with no tracks, which would give -1.
    int n = list->GetTrackCount();
    if (list->IsCdExtra()) --n;
    return n < 0 ? 0 : n;
}

bool InMask(CTrackList* list, int block) {
    // Block 1 is bit 0 and block 2 is bit 1, so a mask of 3 means both. Testing the range first
    // keeps other block numbers out of the shift.
    return (block == 1 || block == 2) && (list->GetCdTextBlocks() & (1 << (block - 1)));
}

// One string of a block's text, with its track number.
struct TextString {
    std::string text;
    int track;
};

// Track 0 is the disc title. Empty titles keep their entry, because a reader finds a track's
// string only by counting terminators from the start.
std::vector<TextString> TitleStrings(CTrackList* list, int block) {
    std::vector<TextString> out;
    char text[kCdTextSize];
    list->GetTitle(0, text, block);
    out.push_back({text, 0});
    const int n = TextTracks(list);
    for (int t = 1; t <= n; ++t) {
        list->GetTitle(t, text, block);
        out.push_back({text, t});
    }
    return out;
}

// The disc entry is kept even when empty, so a block has at least one performer pack. The list
// ends at the first track without a performer; ValidatePerformers refuses lists with a performer
// after such a gap, which would be lost here.
std::vector<TextString> PerformerStrings(CTrackList* list, int block) {
    std::vector<TextString> out;
    char text[kCdTextSize];
    list->GetPerformer(0, text, block);
    out.push_back({text, 0});
    const int n = TextTracks(list);
    for (int t = 1; t <= n; ++t) {
        list->GetPerformer(t, text, block);
        if (!text[0]) break;
        out.push_back({text, t});
    }
    return out;
}

// The text bytes of a string list: each string and its terminator (two zeros in block 2).
int TextBytes(const std::vector<TextString>& strings, int block, BYTE* buffer) {
    // With a null buffer this only measures. "AB" and "C" take 3 + 2 = 5 bytes in block 1 and 4 +
    // 3 = 7 in block 2.
    int n = 0;
    for (const auto& s : strings) {
        if (buffer) std::memcpy(buffer + n, s.text.data(), s.text.size());
        n += static_cast<int>(s.text.size());
        const int term = block == 2 ? 2 : 1;
        if (buffer) std::memset(buffer + n, 0, term);
        n += term;
    }
    return n;
}

// Rounds up to whole packs of 12 text bytes: 12 bytes need one pack, 13 need two.
int PacksFor(int bytes) { return (bytes + 11) / 12; }

// Emits the packs of one type; returns the next sequence number.
int EmitTextPacks(CCdText& cd, const std::vector<TextString>& strings, BYTE type, int block,
                  int blockNumber, int sequence, BYTE*& out) {
    const bool dbcs = block == 2;
    const int term = dbcs ? 2 : 1;
    // This index runs on across strings, so one pack can hold the end of one string and the start
    // of the next. It is 0 at the first byte, which opens a pack before anything is stored through
    // the pointer.
    int at = 0;          // byte index within this type's text
    BYTE* pack = nullptr;
    for (const auto& s : strings) {
        const int len = static_cast<int>(s.text.size());
        for (int i = 0; i < len + term; ++i, ++at) {
            if (at % 12 == 0) {
                // A pack's header names the string its first byte belongs to and how many
                // characters of it earlier packs held. The second terminator byte of a
                // double-byte string already belongs to the next string.
                int track = s.track;
                // For a 14-letter disc title in block 1 the second pack opens at i = 12, so its
                // header says track 0 with 12 characters already sent. In block 2 the same place
                // counts as 6 characters.
                int chars = dbcs ? i / 2 : i;
                // Only block 2 gets here. After an 11-byte string the terminators are bytes 11 and
                // 12, so a pack opening on byte 12 names the next track with 0 characters.
                if (i > len) {
                    track = s.track + 1;
                    chars = 0;
                }
                // The header has four bits for the position. Without the limit, 24 characters
                // would be masked to 8.
                if (chars > 15) chars = 15;
                pack = out;
                std::memset(pack, 0, kCdTextPackSize);
                cd.SetPackHeader(pack, type, track, sequence++, chars, blockNumber, block);
                out += kCdTextPackSize;
            }
            // Bytes after the last terminator stay zero from the clearing above and pad the final
            // pack.
            pack[4 + at % 12] = i < len ? static_cast<BYTE>(s.text[i]) : 0;
        }
    }
    return sequence;
}

// Raw CD-Text as a drive returns it: a 4-byte header, then packs.
struct RawPacks {
    const BYTE* data;
    DWORD size;
    // A cut-off last pack is not counted: 100 bytes give 96 / 18 = 5 packs. The size test keeps
    // the unsigned subtraction from wrapping.
    int count() const { return size < 4 ? 0 : static_cast<int>((size - 4) / kCdTextPackSize); }
    const BYTE* pack(int i) const { return data + 4 + i * kCdTextPackSize; }
};

// The first size-information pack (0x8F, track 0) of the data, or null.
const BYTE* FindSizeInfo(const BYTE* raw, DWORD size) {
    // The minimum size also keeps the backward search inside the buffer: at 100 bytes the farthest
    // step back still lands on byte 39.
    if (!raw || size < 100) return nullptr;
    // The 36 bytes of size information end 52 bytes after the start of its first pack, so
    // any of these places can be read whole, even when the data stops inside the last CRC.
    for (DWORD back = 52; back <= 61; ++back) {
        // Track byte 0 marks the first of the three size packs, so a match on the second or third
        // is rejected.
        const BYTE* p = raw + size - back;
        if (p[0] == kTypeSize && p[1] == 0) return p;
    }
    RawPacks packs{raw, size};
    // Scans from the front when the end of the data did not match. The bound asks for two more
    // whole packs after this one, since SizeByte reads across all three.
    for (int i = 0; i + 2 < packs.count(); ++i)
        if (packs.pack(i)[0] == kTypeSize && packs.pack(i)[1] == 0) return packs.pack(i);
    return nullptr;
}

// Byte k (0..35) of the size information that starts at the pack `p`.
BYTE SizeByte(const BYTE* p, int k) { return p[(k / 12) * kCdTextPackSize + 4 + k % 12]; }

// Index of the first title pack of block k (1-based), or -1.
int BlockStart(const RawPacks& packs, int block) {
    // Sequence numbers restart at 0 in each block and titles come first, so a title pack numbered
    // 0 opens a block. A block without title packs is not counted.
    int seen = 0;
    for (int i = 0; i < packs.count(); ++i) {
        const BYTE* p = packs.pack(i);
        if (p[0] == kTypeTitle && p[2] == 0 && ++seen == block) return i;
    }
    return -1;
}

// Copies the n-th zero-terminated string of the text of consecutive packs of `type`,
// starting at pack `first`.
void ReadString(const RawPacks& packs, int first, BYTE type, int n, LPSTR out) {
    // The output must hold kCdTextSize bytes; longer strings are cut to fit. A missing block,
    // reported as -1 by BlockStart, leaves it empty.
    out[0] = '\0';
    if (first < 0 || first >= packs.count()) return;
    const bool dbcs = (packs.pack(first)[3] & 0x80) != 0;
    int index = 0;
    int length = 0;
    bool skipZero = false;
    // Performer or size packs lie between the titles of two blocks, so stopping at the first other
    // type keeps the count within one block.
    for (int i = first; i < packs.count() && packs.pack(i)[0] == type; ++i) {
        const BYTE* text = packs.pack(i) + 4;
        for (int b = 0; b < 12; ++b) {
            const BYTE c = text[b];
            // In double-byte text a string ends in two zeros. The second is swallowed here, or it
            // would count as an extra empty string and shift the later tracks. If the next byte is
            // not zero, it is kept as text.
            if (skipZero) {
                skipZero = false;
                if (c == 0) continue;
            }
            if (c == 0) {
                if (index == n) {
                    out[length] = '\0';
                    return;
                }
                ++index;
                skipZero = dbcs;
                continue;
            }
            if (index == n && length < kCdTextSize - 1) out[length++] = static_cast<char>(c);
        }
    }
    // If the packs end before a terminator, the wanted string is returned as far as it went; if it
    // was never reached, the result is empty.
    out[index == n ? length : 0] = '\0';
}

std::string BaseName(const char* path) {
    std::string p = path ? path : "";
    size_t slash = p.find_last_of("\\/");
    if (slash != std::string::npos) p = p.substr(slash + 1);
    // The folder is removed first, so a dot in a folder name is not taken for an extension. Only
    // the last extension goes: "a.b.wav" becomes "a.b".
    size_t dot = p.find_last_of('.');
    if (dot != std::string::npos) p = p.substr(0, dot);
    if (p.size() > 160) p.resize(160);
    return p;
}

}  // namespace

// ---- Text helpers --------------------------------------------------------------------------

int CCdText::GetWideLength(LPCSTR text) {
    if (!text) return 0;
    int n = 0;
    for (const BYTE* p = reinterpret_cast<const BYTE*>(text); *p;) {
        // The test of the second byte keeps a lead byte at the very end from stepping over the
        // terminator; it then counts as one character, like any other.
        if (IsLead(*p) && p[1]) {
            n += 2;
            p += 2;
        } else {
            n += 2;
            ++p;
        }
    }
    return n;
}

// Widens each character to its full-width form, so the output needs room for twice the text plus a
// zero. Outside code page 932 the text is copied unchanged.
void CCdText::MakeDoubleByte(LPCSTR text, LPSTR out) {
    if (!out) return;
    out[0] = '\0';
    if (!text) return;
    if (!Cp932()) {
        std::strcpy(out, text);
        return;
    }
    static const wchar_t kKana[] =
        L"。「」、・ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテトナニヌネノ"
        L"ハヒフヘホマミムメモヤユヨラリルレロワン゛゜";
    std::wstring wide;
    std::string result;
    for (const BYTE* p = reinterpret_cast<const BYTE*>(text); *p;) {
        if (IsDBCSLeadByteEx(932, *p) && p[1]) {
            result.push_back(static_cast<char>(p[0]));
            result.push_back(static_cast<char>(p[1]));
            p += 2;
            continue;
        }
        wchar_t w;
        // Printable ASCII maps by a fixed offset: "A", 0x41, becomes 0xFF21. Half-width kana use
        // the table, where 0xB1 is entry 16. Control characters and other bytes give 0 and are
        // kept as they are.
        if (*p == 0x20) w = 0x3000;
        else if (*p > 0x20 && *p < 0x7F) w = static_cast<wchar_t>(0xFF00 + (*p - 0x20));
        else if (*p >= 0xA1 && *p <= 0xDF) w = kKana[*p - 0xA1];
        else w = 0;
        if (w) {
            std::string two = plat::WideToCodePage(932, std::wstring(1, w));
            result += two.empty() ? std::string(1, static_cast<char>(*p)) : two;
        } else {
            result.push_back(static_cast<char>(*p));
        }
        ++p;
    }
    std::strcpy(out, result.c_str());
}

// Means 7-bit text only: half-width kana are single bytes but answer 0. Null and empty text answer
// 1.
int CCdText::IsSingleByteText(LPCSTR text) {
    if (!text) return 1;
    for (const BYTE* p = reinterpret_cast<const BYTE*>(text); *p; ++p)
        if (*p >= 0x80) return 0;
    return 1;
}

// Keeps only the lead and trail byte pairs. Outside code page 932 there are none, so the result is
// empty.
void CCdText::ExtractDoubleByte(LPCSTR text, LPSTR out) {
    if (!out) return;
    int n = 0;
    for (const BYTE* p = reinterpret_cast<const BYTE*>(text ? text : ""); *p;) {
        if (IsLead(*p) && p[1]) {
            out[n++] = static_cast<char>(p[0]);
            out[n++] = static_cast<char>(p[1]);
            p += 2;
        } else {
            ++p;
        }
    }
    out[n] = '\0';
}

// The complement of ExtractDoubleByte: it drops the pairs and keeps the rest, half-width kana
// included.
void CCdText::ExtractSingleByte(LPCSTR text, LPSTR out) {
    if (!out) return;
    int n = 0;
    for (const BYTE* p = reinterpret_cast<const BYTE*>(text ? text : ""); *p;) {
        if (IsLead(*p) && p[1]) {
            p += 2;
        } else {
            out[n++] = static_cast<char>(*p++);
        }
    }
    out[n] = '\0';
}

// ---- Validation and measurement -----------------------------------------------------------

int CCdText::ValidateTitles(CTrackList* list, int block) {
    // A block outside the mask is not written, so its titles cannot fail. Within the mask the disc
    // and every text track need a title.
    if (!InMask(list, block)) return 1;
    for (const auto& s : TitleStrings(list, block))
        if (s.text.empty()) return 0;
    return 1;
}

int CCdText::ValidatePerformers(CTrackList* list, int block) {
    if (!InMask(list, block)) return 1;
    char text[kCdTextSize];
    // Performers may stop but not resume: "X", "Y", "" passes, while "X", "", "Y" fails. No
    // performers at all also passes.
    bool sawEmpty = false;
    const int n = TextTracks(list);
    for (int t = 0; t <= n; ++t) {
        list->GetPerformer(t, text, block);
        if (!text[0]) sawEmpty = true;
        else if (sawEmpty) return 0;
    }
    return 1;
}

int CCdText::GetPackCount(CTrackList* list, int block) {
    if (!InMask(list, block)) return 0;
    // The last 3 are the size packs. With 30 title bytes and 20 performer bytes the block takes 3
    // + 2 + 3 = 8 packs. Buffers are sized from this sum, so it must match what BuildBlockPacks
    // emits.
    return PacksFor(GetTitleBytes(list, block, nullptr)) +
           PacksFor(GetPerformerBytes(list, block, nullptr)) + 3;
}

int CCdText::GetTitleBytes(CTrackList* list, int block, BYTE* buffer) {
    return TextBytes(TitleStrings(list, block), block, buffer);
}

int CCdText::GetPerformerBytes(CTrackList* list, int block, BYTE* buffer) {
    return TextBytes(PerformerStrings(list, block), block, buffer);
}

// ---- Packs ---------------------------------------------------------------------------------

WORD CCdText::PackCrc(const BYTE* pack) {
    // Polynomial 0x1021 from a start of 0, high bit first, with the result inverted; sixteen zero
    // bytes therefore give 0xFFFF.
    WORD crc = 0;
    for (int i = 0; i < 16; ++i) {
        crc ^= static_cast<WORD>(pack[i] << 8);
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) ? static_cast<WORD>((crc << 1) ^ 0x1021) : static_cast<WORD>(crc << 1);
    }
    return static_cast<WORD>(crc ^ 0xFFFF);
}

void CCdText::SetCrcs(BYTE* packs, int count) {
    for (int i = 0; i < count; ++i) {
        BYTE* p = packs + i * kCdTextPackSize;
        const WORD crc = PackCrc(p);
        // Stored high byte first. The CRC covers header and text, so a pack changed afterwards
        // needs it set again.
        p[16] = static_cast<BYTE>(crc >> 8);
        p[17] = static_cast<BYTE>(crc);
    }
}

void CCdText::SetPackHeader(BYTE* out, int type, int track, int sequence, int position,
                            int blockNumber, int block) {
    out[0] = static_cast<BYTE>(type);
    out[1] = static_cast<BYTE>(track);
    out[2] = static_cast<BYTE>(sequence);
    // Position 5 in block 2 as block number 1 gives 0x05 + 0x10 + 0x80 = 0x95. ReadString takes
    // the top bit as the sign of double-byte text.
    out[3] = static_cast<BYTE>((position & 0x0F) | ((blockNumber & 0x07) << 4) |
                               (block == 2 ? 0x80 : 0));
}

// Leaves the text of the three size packs and all CRCs at zero; BuildPacks fills them. The return
// value is 0, not a pack count.
int CCdText::BuildBlockPacks(CTrackList* list, BYTE* out, int block, int blockNumber) {
    BYTE* at = out;
    int sequence = EmitTextPacks(*this, TitleStrings(list, block), kTypeTitle, block,
                                 blockNumber, 0, at);
    sequence = EmitTextPacks(*this, PerformerStrings(list, block), kTypePerformer, block,
                             blockNumber, sequence, at);
    for (int i = 0; i < 3; ++i) {
        std::memset(at, 0, kCdTextPackSize);
        SetPackHeader(at, kTypeSize, i, sequence++, 0, blockNumber, block);
        at += kCdTextPackSize;
    }
    return 0;
}

int CCdText::BuildPacks(CTrackList* list, BYTE* out) {
    const int a = GetPackCount(list, 1);
    const int b = GetPackCount(list, 2);
    if (a + b == 0) return 0;
    std::memset(out, 0, static_cast<size_t>(a + b) * kCdTextPackSize);
    // Blocks present, in order: (block, block number, pack count).
    struct Present { int block, number, packs; };
    Present present[2];
    int n = 0;
    if (a) present[n++] = {1, 0, a};
    // The block number counts the blocks present, so block 2 alone is number 0.
    if (b) present[n++] = {2, a ? 1 : 0, b};
    int first = 0, last = 0;
    const int tracks = TextTracks(list);
    first = 1;
    last = tracks;
    BYTE* at = out;
    for (int i = 0; i < n; ++i) {
        const Present& p = present[i];
        BuildBlockPacks(list, at, p.block, p.number);
        BYTE info[36] = {};
        info[0] = kCharCode[p.block];
        info[1] = static_cast<BYTE>(first);
        info[2] = static_cast<BYTE>(last);
        // These bytes must repeat the counts used for the layout, so they come from the same
        // measuring calls.
        info[4] = static_cast<BYTE>(PacksFor(GetTitleBytes(list, p.block, nullptr)));
        info[5] = static_cast<BYTE>(PacksFor(GetPerformerBytes(list, p.block, nullptr)));
        info[19] = 3;
        // Each block's size information describes all the blocks present. The first entry is the
        // last sequence number, so a block of 8 packs stores 7.
        for (int j = 0; j < n; ++j) {
            info[20 + present[j].number] = static_cast<BYTE>(present[j].packs - 1);
            info[28 + present[j].number] = kLanguage[present[j].block];
        }
        BYTE* size = at + static_cast<size_t>(p.packs - 3) * kCdTextPackSize;
        // Spreads the 36 bytes over three packs, skipping headers and CRCs: byte 19 falls in the
        // second pack, at 18 + 4 + 7 = 29.
        for (int k = 0; k < 36; ++k) size[(k / 12) * kCdTextPackSize + 4 + k % 12] = info[k];
        at += static_cast<size_t>(p.packs) * kCdTextPackSize;
    }
    // Must follow the loop, since the size information has only just been written into the packs.
    SetCrcs(out, a + b);
    return a + b;
}

int CCdText::BuildLeadIn(CTrackList* list, BYTE* out) {
    const int a = GetPackCount(list, 1);
    const int b = GetPackCount(list, 2);
    // Having nothing to write and success both return 0, so a caller learns the amount from
    // GetPackCount. The output needs 24 bytes for each pack.
    if (a + b == 0) return 0;
    std::vector<BYTE> packs(static_cast<size_t>(a + b) * kCdTextPackSize);
    BuildPacks(list, packs.data());
    // 144 bits a pack, most significant first, in 24 six-bit symbols.
    for (int i = 0; i < a + b; ++i) {
        const BYTE* p = packs.data() + i * kCdTextPackSize;
        BYTE* o = out + i * kCdTextLeadInPackSize;
        for (int s = 0; s < 24; ++s) {
            const int bit = s * 6;
            const int byte = bit / 8, shift = bit % 8;
            // Two bytes are joined because a symbol may cross a byte border: symbol 1 takes the
            // low 2 bits of byte 0 and the high 4 of byte 1. Symbol 23 ends exactly with byte 17,
            // so the zero used in place of a next byte never reaches the result.
            const unsigned window = (p[byte] << 8) | (byte + 1 < kCdTextPackSize ? p[byte + 1] : 0);
            o[s] = static_cast<BYTE>((window >> (10 - shift)) & 0x3F);
        }
    }
    return 0;
}

int CheckCdTextForWrite(CTrackList* list) {
    CCdText cd;
    // Block 2 is checked before block 1, and titles before performers, which decides the error
    // returned when several apply. Pack counts are looked at only once all texts pass.
    for (int block = 2; block >= 1; --block) {
        if (!cd.ValidateTitles(list, block)) return 13;
        if (!cd.ValidatePerformers(list, block)) return 14;
    }
    for (int block = 1; block <= 2; ++block)
        if (cd.GetPackCount(list, block) > kCdTextMaxPacksPerBlock) return 12;
    return 0;
}

// ---- Reading raw data ----------------------------------------------------------------------

int CCdText::GetLanguageCount(const BYTE* raw, DWORD size) {
    const BYTE* info = FindSizeInfo(raw, size);
    if (!info) return 0;
    int count = 0;
    char title[kCdTextSize];
    for (int k = 1; k <= 8; ++k) {
        if (!SizeByte(info, 28 + k - 1)) continue;
        // A language counts only if its block also has a disc title. Language slot k - 1 belongs
        // to block k.
        GetTitle(title, k, 0, raw, size);
        if (title[0]) ++count;
    }
    return count;
}

int CCdText::GetLanguageCode(int n, const BYTE* raw, DWORD size) {
    const BYTE* info = FindSizeInfo(raw, size);
    if (!info || n < 1) return 0;
    int seen = 0;
    for (int k = 0; k < 8; ++k) {
        const BYTE code = SizeByte(info, 28 + k);
        // Counts non-zero codes only, from n = 1, and unlike GetLanguageCount does not ask for a
        // title: with 0x09 and 0x69 stored, n = 2 gives 0x69.
        if (code && ++seen == n) return code;
    }
    return 0;
}

int CCdText::GetTrackRange(int* first, int* last, const BYTE* raw, DWORD size) {
    const BYTE* info = FindSizeInfo(raw, size);
    if (!info) return 0;
    // Either pointer may be null; without size information neither value is touched.
    if (first) *first = SizeByte(info, 1);
    if (last) *last = SizeByte(info, 2);
    return 1;
}

int CCdText::GetAlbumTitle(LPSTR out, int block, const BYTE* raw, DWORD size) {
    return GetTitle(out, block, 0, raw, size);
}

int CCdText::GetAlbumPerformer(LPSTR out, int block, const BYTE* raw, DWORD size) {
    return GetPerformer(out, block, 0, raw, size);
}

int CCdText::GetTitle(LPSTR out, int block, int track, const BYTE* raw, DWORD size) {
    if (!out) return 0;
    out[0] = '\0';
    if (!raw || size < 100 || block < 1 || track < 0) return 0;
    RawPacks packs{raw, size};
    ReadString(packs, BlockStart(packs, block), kTypeTitle, track, out);
    // Returns 1 even when the block or track was not found, so callers must test the text for
    // being empty.
    return 1;
}

int CCdText::GetPerformer(LPSTR out, int block, int track, const BYTE* raw, DWORD size) {
    if (!out) return 0;
    out[0] = '\0';
    if (!raw || size < 100 || block < 1 || track < 0) return 0;
    RawPacks packs{raw, size};
    int i = BlockStart(packs, block);
    if (i < 0) return 0;
    for (; i < packs.count(); ++i) {
        const BYTE type = packs.pack(i)[0];
        if (type == kTypePerformer) break;
        // Reaching the size packs means this block has no performers; going on would return those
        // of the next block.
        if (type == kTypeSize) return 0;
    }
    ReadString(packs, i, kTypePerformer, track, out);
    return 1;
}

// ---- Whole-list operations -----------------------------------------------------------------

int CCdText::HasText(CTrackList* list) {
    char text[kCdTextSize];
    for (int block = 1; block <= 2; ++block) {
        if (!InMask(list, block)) continue;
        // Goes by the full track count, so text on the data track of a CD-Extra is found too,
        // although it is not written to packs.
        for (int t = 0; t <= list->GetTrackCount(); ++t) {
            list->GetTitle(t, text, block);
            if (text[0]) return 1;
            list->GetPerformer(t, text, block);
            if (text[0]) return 1;
        }
    }
    return 0;
}

int CCdText::ExportIni(CTrackList* list, LPCSTR path) {
    static const char* kSections[3] = {nullptr, "EN", "JP"};
    // Removing a section that is not there is no failure.
    WritePrivateProfileStringA("EN", nullptr, nullptr, path);
    // Both sections are emptied first, because empty texts are not written below and their old
    // keys would otherwise survive.
    WritePrivateProfileStringA("JP", nullptr, nullptr, path);
    char text[kCdTextSize], key[16];
    for (int block = 1; block <= 2; ++block) {
        for (int t = 0; t <= list->GetTrackCount(); ++t) {
            list->GetTitle(t, text, block);
            if (text[0]) {
                // Keys are the two-digit track number with M for the title and A for the
                // performer: "00M" is the disc title, "03A" the performer of track 3.
                std::snprintf(key, sizeof(key), "%02dM", t);
                if (!WritePrivateProfileStringA(kSections[block], key, text, path)) return 0;
            }
            list->GetPerformer(t, text, block);
            if (text[0]) {
                std::snprintf(key, sizeof(key), "%02dA", t);
                if (!WritePrivateProfileStringA(kSections[block], key, text, path)) return 0;
            }
        }
    }
    return 1;
}

int CCdText::ImportIni(CTrackList* list, LPCSTR path) {
    static const char* kSections[3] = {nullptr, "EN", "JP"};
    const int count = list->GetTrackCount();
    char value[kIniValueSize], key[16];
    int mask = 0;
    for (int block = 1; block <= 2; ++block) {
        // The first pass only finds out which sections hold a value, and stops at the first one.
        // The list is untouched until then, so a file without texts returns 0 and changes nothing.
        for (int t = 0; t <= count && !(mask & (1 << (block - 1))); ++t) {
            for (const char* form : {"%02dM", "%02dA"}) {
                std::snprintf(key, sizeof(key), form, t);
                if (GetPrivateProfileStringA(kSections[block], key, "", value, sizeof(value), path))
                    mask |= 1 << (block - 1);
            }
        }
    }
    if (!mask) return 0;
    list->SetCdTextBlocks(mask);
    // Both blocks are cleared, also one the file lacks, so no earlier text stays beside the
    // imported ones.
    for (int block = 1; block <= 2; ++block) {
        for (int t = 0; t <= 99; ++t) {
            if (t > 0 && t > count) break;  // entries past the last track address the disc
            list->SetTitle(t, "", block);
            list->SetPerformer(t, "", block);
        }
    }
    for (int block = 1; block <= 2; ++block) {
        if (!(mask & (1 << (block - 1)))) continue;
        for (int t = 0; t <= count; ++t) {
            std::snprintf(key, sizeof(key), "%02dM", t);
            GetPrivateProfileStringA(kSections[block], key, "", value, sizeof(value), path);
            list->SetTitle(t, value, block);
            std::snprintf(key, sizeof(key), "%02dA", t);
            GetPrivateProfileStringA(kSections[block], key, "", value, sizeof(value), path);
            list->SetPerformer(t, value, block);
        }
    }
    return 1;
}

int CCdText::FillFromFileNames(CTrackList* list) {
    const int count = list->GetTrackCount();
    std::vector<std::string> names;
    bool anySingle = false;
    char path[1024];
    for (int t = 1; t <= count; ++t) {
        // Reset for each track, so a missing track yields an empty name and not the one before it.
        path[0] = '\0';
        CTrack* track = list->GetTrack(t);
        if (track) track->GetKind(path);
        names.push_back(BaseName(path));
        if (IsSingleByteText(names.back().c_str())) anySingle = true;
    }
    // Block 1 is switched on only if at least one name is 7-bit text; block 2 is used in either
    // case.
    list->SetCdTextBlocks(anySingle ? 3 : 2);
    for (int block = 1; block <= 2; ++block)
        for (int t = 0; t <= count; ++t) {
            list->SetTitle(t, "", block);
            list->SetPerformer(t, "", block);
        }
    std::vector<char> wide(2 * 1024 + 2);
    for (int t = 1; t <= count; ++t) {
        const std::string& name = names[t - 1];
        MakeDoubleByte(name.c_str(), wide.data());
        // Cut at 160 bytes without splitting a double-byte character.
        std::string two = wide.data();
        if (two.size() > 160) {
            size_t keep = 0;
            for (size_t i = 0; i < two.size();) {
                size_t step = (IsLead(static_cast<BYTE>(two[i])) && i + 1 < two.size()) ? 2 : 1;
                // A pair that starts at byte 159 would end at 161, so it is left out whole and 159
                // bytes remain.
                if (i + step > 160) break;
                i += step;
                keep = i;
            }
            two.resize(keep);
        }
        if (IsSingleByteText(name.c_str())) {
            list->SetTitle(t, name.c_str(), 1);
            // The first track's name also serves as the disc title, here for block 1 and below for
            // block 2.
            if (t == 1) list->SetTitle(0, name.c_str(), 1);
        }
        list->SetTitle(t, two.c_str(), 2);
        if (t == 1) list->SetTitle(0, two.c_str(), 2);
    }
    return 1;
}

int CCdText::FillFromTags(CTrackList* list, int track) {
    // Tag records come from track kinds 36 and 44 to 46, which no class of this library
    // provides: there is nothing to read.
    CTrack* t = list->GetTrack(track);
    if (!t) return 0;
    const int kind = t->GetKind(nullptr);
    if (kind != 36 && (kind < 44 || kind > 46)) return 0;
    return 0;
}

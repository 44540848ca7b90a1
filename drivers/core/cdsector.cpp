// The CD sector encoder (see cdsector.h). Sector layout, EDC, RSPC parity and scrambler of
// ECMA-130; every computation goes through a table built once.
#include "drivers/core/cdsector.h"

#include <cstdint>
#include <cstring>
#include <mutex>

namespace {

// ---- Tables ------------------------------------------------------------------------------

struct Tables {
    BYTE bcd[100];
    DWORD edc[256];
    BYTE gfMul[45][256];  // gfMul[w][x] = alpha^w * x
    BYTE gfDiv1PlusAlpha[256];  // 244 * x, 244 = (1 + alpha)^-1
    BYTE scrambler[kCdSectorBodySize];
};
Tables g_tables;
std::once_flag g_tablesOnce;

// The 45 weights alpha^0 .. alpha^44 of GF(2^8) with x^8 + x^4 + x^3 + x^2 + 1.
constexpr BYTE kAlphaPowers[45] = {
    1,   2,   4,   8,   16,  32,  64,  128, 29,  58,  116, 232, 205, 135, 19,
    38,  76,  152, 45,  90,  180, 117, 234, 201, 143, 3,   6,   12,  24,  48,
    96,  192, 157, 39,  78,  156, 37,  74,  148, 53,  106, 212, 181, 119, 238};

BYTE GfMultiply(BYTE a, BYTE b) {
    BYTE r = 0;
    while (b) {
        if (b & 1) r ^= a;
        a = static_cast<BYTE>((a << 1) ^ ((a & 0x80) ? 0x1D : 0));
        b >>= 1;
    }
    return r;
}

void BuildTables() {
    Tables& t = g_tables;
    for (int i = 0; i < 100; ++i) t.bcd[i] = static_cast<BYTE>((i / 10) << 4 | (i % 10));
    for (DWORD i = 0; i < 256; ++i) {
        DWORD c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xD8018001u : c >> 1;
        t.edc[i] = c;
    }
    for (int w = 0; w < 45; ++w)
        for (int x = 0; x < 256; ++x) t.gfMul[w][x] = GfMultiply(kAlphaPowers[w], static_cast<BYTE>(x));
    for (int x = 0; x < 256; ++x) t.gfDiv1PlusAlpha[x] = GfMultiply(244, static_cast<BYTE>(x));
    DWORD reg = 1;
    for (DWORD i = 0; i < kCdSectorBodySize; ++i) {
        BYTE b = 0;
        for (int bit = 0; bit < 8; ++bit) {
            b |= static_cast<BYTE>((reg & 1) << bit);
            const DWORD feedback = (reg ^ (reg >> 1)) & 1;
            reg = (reg >> 1) | (feedback << 14);
        }
        t.scrambler[i] = b;
    }
}

const Tables& T() {
    std::call_once(g_tablesOnce, BuildTables);
    return g_tables;
}

constexpr BYTE kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// ---- Parity --------------------------------------------------------------------------------

// Two parity bytes of one RSPC vector: `count` data bytes read through `at`, weights from
// count + 1 down to 2.
template <typename At>
inline void ParityPair(const Tables& t, int count, At at, BYTE& p0, BYTE& p1) {
    BYTE a = 0, b = 0;
    for (int i = 0; i < count; ++i) {
        const BYTE d = at(i);
        a ^= t.gfMul[count + 1 - i][d];
        b ^= d;
    }
    p0 = t.gfDiv1PlusAlpha[a ^ b];
    p1 = p0 ^ b;
}

// Reads a body byte, with the four header bytes optionally taken as zero; `shift` is 4 for
// a 2336-byte block that lacks the header (its byte i is body byte i + 4).
struct BodyView {
    BYTE* p;
    bool zeroHeader;
    int shift;
    BYTE Get(int i) const { return (i < 4 && (zeroHeader || shift)) ? 0 : p[i - shift]; }
    void Set(int i, BYTE v) const { p[i - shift] = v; }
};

void PColumn(const Tables& t, const BodyView& v, int col) {
    BYTE p0, p1;
    ParityPair(t, 24, [&](int i) { return v.Get(col + 86 * i); }, p0, p1);
    v.Set(2064 + col, p0);
    v.Set(2150 + col, p1);
}

void QDiagonal(const Tables& t, const BodyView& v, int diag) {
    for (int plane = 0; plane < 2; ++plane) {
        BYTE p0, p1;
        int pos = 86 * diag + plane;
        BYTE data[43];
        for (int i = 0; i < 43; ++i) {
            data[i] = v.Get(pos);
            pos += 88;
            if (pos >= 2236) pos -= 2236;
        }
        ParityPair(t, 43, [&](int i) { return data[i]; }, p0, p1);
        v.Set(2236 + 2 * diag + plane, p0);
        v.Set(2288 + 2 * diag + plane, p1);
    }
}

void EccAll(const BodyView& v) {
    const Tables& t = T();
    for (int col = 0; col < 86; ++col) PColumn(t, v, col);
    for (int diag = 0; diag < 26; ++diag) QDiagonal(t, v, diag);
}

// ---- Encoder state ----------------------------------------------------------------------

enum class Callback { None, Mode1, Mode2Raw, Mode2Block };

struct EncoderState {
    Callback callback = Callback::None;
    bool swap = false;
    bool convert = false;
    bool syncFlag = false, headerFlag = false, edcFlag = false, eccFlag = false, anySynthesis = false;
    bool scramble = false, scrambleSwap = false;
    DWORD hostBlockSize = 0, driveBlockSize = 0;
    BYTE* buffer = nullptr;
    DWORD bufferSize = 0;
    WORD dataOffset = 0;
    BYTE sectorMode = 0;
};
EncoderState g_state;

// Running MSF of a run of blocks.
struct RunningMsf {
    BYTE m = 0, s = 0, f = 0;
    explicit RunningMsf(LONG address) {
        BYTE msf[3] = {0, 0, 0};
        if (LbaToMsf(address, msf, FALSE) == 0) {
            m = msf[0];
            s = msf[1];
            f = msf[2];
        }
    }
    void Next() {
        if (++f == 75) {
            f = 0;
            if (++s == 60) {
                s = 0;
                ++m;
            }
        }
    }
};

void WriteHeader(BYTE* sector, const RunningMsf& msf, BYTE mode, DWORD kind) {
    const Tables& t = T();
    BYTE minute = t.bcd[msf.m % 100];
    if (kind == kCdBlockKindLeadIn) minute = static_cast<BYTE>(minute + 0xA0);
    sector[12] = minute;
    sector[13] = t.bcd[msf.s];
    sector[14] = t.bcd[msf.f];
    sector[15] = mode;
}

void StoreEdc(BYTE* at, DWORD state) {
    at[0] = static_cast<BYTE>(state);
    at[1] = static_cast<BYTE>(state >> 8);
    at[2] = static_cast<BYTE>(state >> 16);
    at[3] = static_cast<BYTE>(state >> 24);
}

void Mode1Callback(BYTE* blocks, DWORD count, LONG address, DWORD kind) {
    const EncoderState& s = g_state;
    RunningMsf msf(address);
    for (DWORD n = 0; n < count; ++n, msf.Next()) {
        BYTE* p = blocks + static_cast<size_t>(n) * kCdRawSectorSize;
        if (s.syncFlag) std::memcpy(p, kSync, 12);
        if (s.headerFlag) WriteHeader(p, msf, 1, kind);
        if (s.edcFlag) {
            ComputeEdc(p + 12, kCdEdcAfterSync, 2052);
            ComputeEccPQ(p + 12);
        }
    }
}

bool IsForm2(const BYTE* submodeA, const BYTE* submodeB) { return (*submodeA & 0x20) && (*submodeB & 0x20); }

void Mode2RawCallback(BYTE* blocks, DWORD count, LONG address, DWORD kind) {
    const EncoderState& s = g_state;
    RunningMsf msf(address);
    for (DWORD n = 0; n < count; ++n, msf.Next()) {
        BYTE* p = blocks + static_cast<size_t>(n) * kCdRawSectorSize;
        if (s.syncFlag) std::memcpy(p, kSync, 12);
        if (s.headerFlag) {
            if (s.sectorMode == 4) {
                p[18] |= 0x20;
                p[22] |= 0x20;
            }
            WriteHeader(p, msf, 2, kind);
        }
        if (s.edcFlag) {
            if (IsForm2(p + 18, p + 22)) {
                ComputeEdc(p + 16, 0, 2332);
            } else {
                ComputeEdc(p + 16, 0, 2056);
                ComputeEccPQZeroHeader(p + 12);
            }
        }
    }
}

void Mode2BlockCallback(BYTE* blocks, DWORD count, LONG, DWORD) {
    const EncoderState& s = g_state;
    for (DWORD n = 0; n < count; ++n) {
        BYTE* p = blocks + static_cast<size_t>(n) * kCdMode2BlockSize;
        if (s.sectorMode == 4) {
            p[2] |= 0x20;
            p[6] |= 0x20;
        }
        if (!s.edcFlag) continue;
        if (IsForm2(p + 2, p + 6)) {
            ComputeEdc(p, 0, 2332);
        } else {
            ComputeEdc(p, 0, 2056);
            ComputeEccPQByUnits(p);
        }
    }
}

void RunSynthesisAndScramble(BYTE* blocks, DWORD count, LONG address, DWORD kind) {
    const EncoderState& s = g_state;
    if (s.anySynthesis) {
        switch (s.callback) {
            case Callback::Mode1: Mode1Callback(blocks, count, address, kind); break;
            case Callback::Mode2Raw: Mode2RawCallback(blocks, count, address, kind); break;
            case Callback::Mode2Block: Mode2BlockCallback(blocks, count, address, kind); break;
            case Callback::None: break;
        }
    }
    if (s.scrambleSwap)
        ScrambleSectorsSwapped(blocks, count);
    else if (s.scramble)
        ScrambleSectors(blocks, count);
}

void SetConversion(EncoderState& s, DWORD driveBlock, WORD offset) {
    s.convert = true;
    s.driveBlockSize = driveBlock;
    s.dataOffset = offset;
}

void SynthesizeAll(EncoderState& s) { s.syncFlag = s.headerFlag = s.edcFlag = s.eccFlag = true; }

DWORD ScramblingRules(EncoderState& s, DWORD caps) {
    if (caps & kCdCapScrambleSwap) {
        if (s.driveBlockSize != kCdRawSectorSize) return kCdFormatScrambleNeedsRaw;
        s.scrambleSwap = true;
    }
    if (caps & kCdCapScramble) {
        if (s.driveBlockSize != kCdRawSectorSize) return kCdFormatScrambleNeedsRaw;
        s.scramble = true;
    }
    return kCdFormatOk;
}

DWORD Mode1Rules(EncoderState& s, DWORD method, DWORD attr, DWORD caps) {
    const DWORD h = s.hostBlockSize;
    if (method == kCdWriteMethodTao) {
        switch (h) {
            case 2048: break;
            case 2336: SetConversion(s, 2048, 0); break;
            case 2340: SetConversion(s, 2048, 4); break;
            case 2352: SetConversion(s, 2048, 16); break;
            default: return kCdFormatBadHostBlock;
        }
        if (!(caps & kCdCapTaoMode1Block2048)) return kCdFormatNoLayout;
        if (attr != 0) return kCdFormatBadAttribute;
        s.driveBlockSize = 2048;
        return kCdFormatOk;
    }
    if (h == 2048) {
        if (attr != 0) return kCdFormatBadAttribute;
        if (caps & kCdCapRawMode1Block2048) {
            s.driveBlockSize = 2048;
        } else if (caps & kCdCapRawMode1Raw2352) {
            SetConversion(s, kCdRawSectorSize, 16);
            if (!(caps & kCdCapHostComplete)) SynthesizeAll(s);
        } else {
            return kCdFormatNoLayout;
        }
    } else if (h == kCdRawSectorSize) {
        if (caps & kCdCapRawMode1Block2048)
            SetConversion(s, 2048, 16);
        else if ((caps & kCdCapRawMode1Raw2352) && attr != 2 && !(caps & kCdCapHostComplete))
            SynthesizeAll(s);
    } else {
        return kCdFormatBadHostBlock;
    }
    return ScramblingRules(s, caps);
}

DWORD Mode2Rules(EncoderState& s, DWORD method, DWORD attr, DWORD caps) {
    const DWORD h = s.hostBlockSize;
    if (method == kCdWriteMethodTao) {
        if (h == kCdMode2BlockSize) {
        } else if (h == kCdRawSectorSize) {
            SetConversion(s, kCdMode2BlockSize, 16);
        } else {
            return kCdFormatBadHostBlock;
        }
        if (!(caps & kCdCapTaoMode2Block2336)) return kCdFormatNoLayout;
    } else {
        if (h == 2048) {
            if (attr != 0) return kCdFormatBadAttribute;
            if (caps & kCdCapRawMode2Block2336) {
                SetConversion(s, kCdMode2BlockSize, 0);
                s.headerFlag = true;
                if (!(caps & kCdCapHostComplete)) s.edcFlag = s.eccFlag = true;
            } else if (caps & kCdCapRawMode2Raw2352) {
                SetConversion(s, kCdRawSectorSize, 16);
                if (!(caps & kCdCapHostComplete)) s.headerFlag = s.edcFlag = s.eccFlag = true;
            } else {
                return kCdFormatNoLayout;
            }
        } else if (h == kCdMode2BlockSize) {
            if (caps & kCdCapRawMode2Block2336) {
            } else if (caps & kCdCapRawMode2Raw2352) {
                SetConversion(s, kCdRawSectorSize, 16);
            }
        } else if (h == kCdRawSectorSize) {
            if (caps & kCdCapRawMode2Block2336) SetConversion(s, kCdMode2BlockSize, 16);
        } else {
            return kCdFormatBadHostBlock;
        }
        if (DWORD rc = ScramblingRules(s, caps)) return rc;
    }
    // Final rules.
    if (attr != 2 && !(caps & kCdCapHostComplete)) {
        if (s.driveBlockSize == kCdRawSectorSize) s.syncFlag = s.headerFlag = true;
        if (s.driveBlockSize >= kCdMode2BlockSize) s.edcFlag = s.eccFlag = true;
    }
    return kCdFormatOk;
}

}  // namespace

// ---- Public operations -------------------------------------------------------------------

void InitSectorEncoder() { (void)T(); }

const BYTE* CdScramblerTable() { return T().scrambler; }

void SetEncoderBuffer(BYTE* buffer, DWORD size) {
    g_state.buffer = buffer;
    g_state.bufferSize = size;
}

DWORD SectorEncoderDriveBlockSize() { return g_state.driveBlockSize; }

DWORD SetupSectorFormat(DWORD writeMethod, BYTE sectorMode, WORD trackAttribute, WORD hostBlockSize,
                        DWORD capabilities) {
    (void)T();
    EncoderState& s = g_state;
    BYTE* buffer = s.buffer;
    const DWORD bufferSize = s.bufferSize;
    s = EncoderState{};
    s.buffer = buffer;
    s.bufferSize = bufferSize;
    s.hostBlockSize = s.driveBlockSize = hostBlockSize;
    const DWORD attr = trackAttribute & 3;
    DWORD rc = kCdFormatOk;
    switch (sectorMode) {
        case 0:
            s.swap = (capabilities & kCdCapAudioSwap) != 0;
            s.hostBlockSize = kCdRawSectorSize;
            break;
        case 1:
            s.callback = Callback::Mode1;
            rc = Mode1Rules(s, writeMethod, attr, capabilities);
            break;
        case 2:
        case 3:
        case 4:
            rc = Mode2Rules(s, writeMethod, attr, capabilities);
            s.callback = s.driveBlockSize == kCdMode2BlockSize ? Callback::Mode2Block : Callback::Mode2Raw;
            break;
        default: break;
    }
    if (rc != kCdFormatOk) return rc;
    s.sectorMode = sectorMode;
    s.anySynthesis = s.syncFlag || s.headerFlag || s.edcFlag || s.eccFlag;
    return kCdFormatOk;
}

BYTE* EncodeBlocksForWrite(BYTE* blocks, DWORD count, LONG address) {
    const EncoderState& s = g_state;
    // A conversion needs the caller's buffer, and the whole run must fit in it: refuse the
    // run before touching anything rather than write past the buffer's end.
    if (s.convert && (!s.buffer || static_cast<uint64_t>(count) * s.driveBlockSize > s.bufferSize))
        return nullptr;
    if (s.swap) SwapBytePairs(blocks, count * s.hostBlockSize);
    BYTE* result = blocks;
    if (s.convert) {
        const CdBlockLayout layout{blocks, s.hostBlockSize, count, s.buffer, s.driveBlockSize, s.dataOffset};
        ConvertBlockLayout(&layout);
        result = s.buffer;
    }
    RunSynthesisAndScramble(result, count, address, kCdBlockKindData);
    return result;
}

void EncodeBlocksInPlace(BYTE* blocks, DWORD count, LONG address, DWORD kind) {
    RunSynthesisAndScramble(blocks, count, address, kind);
}

void ConvertBlockLayout(const CdBlockLayout* l) {
    if (!l || !l->source || !l->destination) return;
    for (DWORD n = 0; n < l->blockCount; ++n) {
        const BYTE* src = l->source + static_cast<size_t>(n) * l->sourceBlockSize;
        BYTE* dst = l->destination + static_cast<size_t>(n) * l->destinationBlockSize;
        if (l->sourceBlockSize < l->destinationBlockSize) {
            std::memset(dst, 0, l->destinationBlockSize);
            const DWORD room = l->destinationBlockSize - l->offset;
            std::memcpy(dst + l->offset, src, l->sourceBlockSize < room ? l->sourceBlockSize : room);
        } else {
            std::memmove(dst, src + l->offset, l->destinationBlockSize);
        }
    }
}

BYTE* SwapBytePairs(BYTE* buffer, DWORD length) {
    DWORD i = 0;
    for (; i + 1 < length; i += 2) {
        const BYTE b = buffer[i];
        buffer[i] = buffer[i + 1];
        buffer[i + 1] = b;
    }
    return buffer + i;
}

DWORD CdEdcState(const BYTE* data, DWORD state, DWORD length) {
    const DWORD* table = T().edc;
    for (DWORD i = 0; i < length; ++i) state = (state >> 8) ^ table[(state ^ data[i]) & 0xFF];
    return state;
}

BYTE* ComputeEdc(BYTE* data, DWORD state, DWORD length) {
    BYTE* at = data + length;
    StoreEdc(at, CdEdcState(data, state, length));
    return at;
}

void ComputeEccPQ(BYTE* body) { EccAll(BodyView{body, false, 0}); }
void ComputeEccPQZeroHeader(BYTE* body) { EccAll(BodyView{body, true, 0}); }
void ComputeEccPQByUnits(BYTE* block) { EccAll(BodyView{block, true, 4}); }

void ComputeEccPartial(BYTE* body) {
    const Tables& t = T();
    const BodyView v{body, false, 0};
    for (int col : {0, 1, 2, 3, 74, 75, 76, 77}) PColumn(t, v, col);
    for (int diag : {0, 11, 12, 13, 14, 23, 24, 25}) QDiagonal(t, v, diag);
}

void ScrambleSector(BYTE* sector) {
    const BYTE* table = T().scrambler;
    for (DWORD i = 0; i < kCdSectorBodySize; ++i) sector[12 + i] ^= table[i];
}

void ScrambleSectors(BYTE* sectors, DWORD count) {
    for (DWORD n = 0; n < count; ++n) ScrambleSector(sectors + static_cast<size_t>(n) * kCdRawSectorSize);
}

void ScrambleSectorsSwapped(BYTE* sectors, DWORD count) {
    for (DWORD n = 0; n < count; ++n) {
        BYTE* p = sectors + static_cast<size_t>(n) * kCdRawSectorSize;
        ScrambleSector(p);
        SwapBytePairs(p, kCdRawSectorSize);
    }
}

void ScrambleSectorsByMode(BYTE* sectors, DWORD count, BYTE modeCharacter) {
    const BYTE* table = T().scrambler;
    // Raw sector offsets: [xorStart, dataStart) is XORed, [dataStart, dataEnd) replaced by
    // the table, [dataEnd, 2352) XORed.
    DWORD dataStart = 16, dataEnd = 2064;
    switch (modeCharacter) {
        case kCdBlankMode2: dataEnd = 2352; break;
        case kCdBlankMode2Form1: dataStart = 24; dataEnd = 2072; break;
        case kCdBlankMode2Form2: dataStart = 24; dataEnd = 2352; break;
        default: break;
    }
    for (DWORD n = 0; n < count; ++n) {
        BYTE* p = sectors + static_cast<size_t>(n) * kCdRawSectorSize;
        for (DWORD i = 12; i < dataStart; ++i) p[i] ^= table[i - 12];
        for (DWORD i = dataStart; i < dataEnd; ++i) p[i] = table[i - 12];
        for (DWORD i = dataEnd; i < kCdRawSectorSize; ++i) p[i] ^= table[i - 12];
        SwapBytePairs(p, kCdRawSectorSize);
    }
}

void SynthesizeRawSectors(BYTE* buffer, LONG address, DWORD count, BYTE modeCharacter, DWORD kind) {
    RunningMsf msf(address);
    for (DWORD n = 0; n < count; ++n, msf.Next()) {
        BYTE* p = buffer + static_cast<size_t>(n) * kCdRawSectorSize;
        std::memcpy(p, kSync, 12);
        WriteHeader(p, msf, modeCharacter == kCdBlankMode1 ? 1 : 2, kind);
        if (modeCharacter == kCdBlankMode1) {
            ComputeEdc(p + 12, kCdEdcAfterSync, 2052);
            if (kind == kCdBlockKindData)
                ComputeEccPQ(p + 12);
            else
                ComputeEccPartial(p + 12);
            continue;
        }
        const bool form1 = !(p[18] & 0x20) && !(p[22] & 0x20);
        if (modeCharacter == kCdBlankMode2Form1) {
            p[18] &= static_cast<BYTE>(~0x20);
            p[22] &= static_cast<BYTE>(~0x20);
        } else if (modeCharacter == kCdBlankMode2Form2) {
            p[18] |= 0x20;
            p[22] |= 0x20;
        }
        if (form1 && (kind == kCdBlockKindData || modeCharacter == kCdBlankMode2Form1)) {
            ComputeEdc(p + 16, 0, 2056);
            ComputeEccPQZeroHeader(p + 12);
        }
    }
}

BYTE ToBcd(BYTE value) { return static_cast<BYTE>((value / 10) * 16 + value % 10); }
BYTE FromBcd(BYTE bcd) { return static_cast<BYTE>((bcd >> 4) * 10 + (bcd & 0x0F)); }

DWORD MsfToLba(DWORD packedMsf, LONG* address, BOOL absolute) {
    const DWORD m = packedMsf & 0xFF, s = (packedMsf >> 8) & 0xFF, f = (packedMsf >> 16) & 0xFF;
    if (s >= 60 || f >= 75 || !address) return 1;
    LONG a = static_cast<LONG>(m * 4500 + s * 75 + f);
    if (!absolute) a -= 150;
    *address = a;
    return 0;
}

DWORD LbaToMsf(LONG address, BYTE* msf, BOOL absolute) {
    if (address < -150 || !msf) return 1;
    if (!absolute) address += 150;
    const LONG minute = address / 4500;
    msf[0] = static_cast<BYTE>(minute > 255 ? 255 : minute);
    msf[1] = static_cast<BYTE>((address / 75) % 60);
    msf[2] = static_cast<BYTE>(address % 75);
    return 0;
}

DWORD AddMsf(DWORD a, DWORD b, DWORD* out) {
    DWORD f = ((a >> 16) & 0xFF) + ((b >> 16) & 0xFF);
    DWORD s = ((a >> 8) & 0xFF) + ((b >> 8) & 0xFF);
    DWORD m = (a & 0xFF) + (b & 0xFF);
    s += f / 75;
    f %= 75;
    m += s / 60;
    s %= 60;
    if (out) *out = CdPackMsf(static_cast<BYTE>(m), static_cast<BYTE>(s), static_cast<BYTE>(f));
    return 0;
}

DWORD SubtractMsf(DWORD a, DWORD b, DWORD* out) {
    const auto frames = [](DWORD v) {
        return static_cast<LONG>((v & 0xFF) * 4500 + ((v >> 8) & 0xFF) * 75 + ((v >> 16) & 0xFF));
    };
    const LONG d = frames(a) - frames(b);
    if (d < 0) return 1;
    if (out)
        *out = CdPackMsf(static_cast<BYTE>(d / 4500), static_cast<BYTE>((d / 75) % 60), static_cast<BYTE>(d % 75));
    return 0;
}

WORD CdQCrc(const BYTE* data, DWORD length) {
    WORD crc = 0;
    for (DWORD i = 0; i < length; ++i) {
        crc ^= static_cast<WORD>(data[i] << 8);
        for (int k = 0; k < 8; ++k) crc = (crc & 0x8000) ? static_cast<WORD>((crc << 1) ^ 0x1021) : static_cast<WORD>(crc << 1);
    }
    return static_cast<WORD>(~crc);
}

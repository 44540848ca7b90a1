// Everything the video engine writes into the elementary stream: quantiser matrices,
// sequence, GOP, picture and slice headers, and the macroblock and block layer codes.
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "encoder/common/engine_state.h"
#include "encoder/video/video_engine.h"

namespace mpegenc {

const uint8_t kZigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

const uint8_t kAlternateScan[64] = {
    0,  8,  16, 24, 1,  9,  2,  10, 17, 25, 32, 40, 48, 56, 57, 49, 41, 33, 26, 18, 3,  11,
    4,  12, 19, 27, 34, 42, 50, 58, 35, 43, 51, 59, 20, 28, 5,  13, 6,  14, 21, 29, 36, 44,
    52, 60, 37, 45, 53, 61, 22, 30, 7,  15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63};

const uint8_t kDefaultIntraMatrix[64] = {
    8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22, 26, 27, 29, 34,
    34, 38, 22, 22, 26, 27, 29, 34, 37, 40, 22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32,
    35, 40, 48, 58, 26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};

const uint8_t kDefaultNonIntraMatrix[64] = {
    16, 17, 18, 19, 20, 21, 22, 23, 17, 18, 19, 20, 21, 22, 23, 24, 18, 19, 20, 21, 22, 23,
    24, 25, 19, 20, 21, 22, 23, 24, 26, 27, 20, 21, 22, 23, 25, 26, 27, 28, 21, 22, 23, 24,
    26, 27, 28, 30, 22, 23, 24, 26, 27, 28, 30, 31, 23, 24, 25, 27, 28, 30, 31, 33};

const uint8_t kNonLinearScale[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12,
                                     14, 16, 18, 20, 22, 24, 28, 32, 36, 40, 44,
                                     48, 52, 56, 64, 72, 80, 88, 96, 104, 112};

namespace {

struct Vlc {
    uint16_t code;
    uint8_t len;
};

constexpr Vlc Bits(const char* s) {
    Vlc v{0, 0};
    for (; *s; ++s)
        if (*s == '0' || *s == '1') {
            v.code = static_cast<uint16_t>(v.code * 2 + (*s - '0'));
            v.len++;
        }
    return v;
}

const char* const kAddressIncrement[34] = {
    "", "1", "011", "010", "0011", "0010", "00011", "00010", "0000111", "0000110", "00001011",
    "00001010", "00001001", "00001000", "00000111", "00000110", "0000010111", "0000010110",
    "0000010101", "0000010100", "0000010011", "0000010010", "00000100011", "00000100010",
    "00000100001", "00000100000", "00000011111", "00000011110", "00000011101", "00000011100",
    "00000011011", "00000011010", "00000011001", "00000011000"};

// coded_block_pattern 0..63.
const char* const kCbp[64] = {
    "000000001", "01011",    "01001",    "001101",   "1101",     "0010111",  "0010011",
    "00011111",  "1100",     "0010110",  "0010010",  "00011110", "10011",    "00011011",
    "00010111",  "00010011", "1011",     "0010101",  "0010001",  "00011101", "10001",
    "00011001",  "00010101", "00010001", "001111",   "00001111", "00001101", "000000011",
    "01111",     "00001011", "00000111", "000000111", "1010",    "0010100",  "0010000",
    "00011100",  "001110",   "00001110", "00001100", "000000010", "10000",   "00011000",
    "00010100",  "00010000", "01110",    "00001010", "00000110", "000000110", "10010",
    "00011010",  "00010110", "00010010", "01101",    "00001001", "00000101", "000000101",
    "01100",     "00001000", "00000100", "000000100", "111",     "01010",    "01000",
    "001100"};

const char* const kMotionCode[17] = {"1",          "01",         "001",        "0001",
                                     "000011",     "0000101",    "0000100",    "0000011",
                                     "000001011",  "000001010",  "000001001",  "0000010001",
                                     "0000010000", "0000001111", "0000001110", "0000001101",
                                     "0000001100"};

const char* const kDcLuma[12] = {"100",     "00",       "01",        "101",
                                 "110",     "1110",     "11110",     "111110",
                                 "1111110", "11111110", "111111110", "111111111"};
const char* const kDcChroma[12] = {"00",       "01",        "10",         "110",
                                   "1110",     "11110",     "111110",     "1111110",
                                   "11111110", "111111110", "1111111110", "1111111111"};

struct RunLevel {
    int run, level;
    const char* table0;
    const char* table1;  // null: the same as table zero
};

// DCT coefficient codes without the sign bit.
const RunLevel kRunLevels[] = {
    {0, 1, "11", "10"}, {1, 1, "011", "010"}, {0, 2, "0100", "110"}, {2, 1, "0101", "00101"},
    {0, 3, "00101", "0111"}, {3, 1, "00111", "00111"}, {4, 1, "00110", "000110"},
    {1, 2, "000110", "00110"}, {5, 1, "000111", "000111"}, {6, 1, "000101", "0000110"},
    {7, 1, "000100", "0000100"}, {0, 4, "0000110", "11100"}, {2, 2, "0000100", "0000111"},
    {8, 1, "0000111", "0000101"}, {9, 1, "0000101", "1111000"}, {0, 5, "00100110", "11101"},
    {0, 6, "00100001", "000101"}, {1, 3, "00100101", "1111001"}, {3, 2, "00100100", "00100110"},
    {10, 1, "00100111", "1111010"}, {11, 1, "00100011", "00100001"},
    {12, 1, "00100010", "00100101"}, {13, 1, "00100000", "00100100"},
    {0, 7, "0000001010", "000100"}, {1, 4, "0000001100", "00100111"},
    {2, 3, "0000001011", "11111100"}, {4, 2, "0000001111", "11111101"},
    {5, 2, "0000001001", "000000100"}, {14, 1, "0000001110", "000000101"},
    {15, 1, "0000001101", "000000111"}, {16, 1, "0000001000", "0000001101"},
    {0, 8, "000000011101", "1111011"}, {0, 9, "000000011000", "1111100"},
    {0, 10, "000000010011", "00100011"}, {0, 11, "000000010000", "00100010"},
    {1, 5, "000000011011", "00100000"}, {2, 4, "000000010100", "0000001100"},
    {3, 3, "000000011100", nullptr}, {4, 3, "000000010010", nullptr},
    {6, 2, "000000011110", nullptr}, {7, 2, "000000010101", nullptr},
    {8, 2, "000000010001", nullptr}, {17, 1, "000000011111", nullptr},
    {18, 1, "000000011010", nullptr}, {19, 1, "000000011001", nullptr},
    {20, 1, "000000010111", nullptr}, {21, 1, "000000010110", nullptr},
    {0, 12, "0000000011010", "11111010"}, {0, 13, "0000000011001", "11111011"},
    {0, 14, "0000000011000", "11111110"}, {0, 15, "0000000010111", "11111111"},
    {1, 6, "0000000010110", nullptr}, {1, 7, "0000000010101", nullptr},
    {2, 5, "0000000010100", nullptr}, {3, 4, "0000000010011", nullptr},
    {5, 3, "0000000010010", nullptr}, {9, 2, "0000000010001", nullptr},
    {10, 2, "0000000010000", nullptr}, {22, 1, "0000000011111", nullptr},
    {23, 1, "0000000011110", nullptr}, {24, 1, "0000000011101", nullptr},
    {25, 1, "0000000011100", nullptr}, {26, 1, "0000000011011", nullptr},
    {0, 16, "00000000011111", nullptr}, {0, 17, "00000000011110", nullptr},
    {0, 18, "00000000011101", nullptr}, {0, 19, "00000000011100", nullptr},
    {0, 20, "00000000011011", nullptr}, {0, 21, "00000000011010", nullptr},
    {0, 22, "00000000011001", nullptr}, {0, 23, "00000000011000", nullptr},
    {0, 24, "00000000010111", nullptr}, {0, 25, "00000000010110", nullptr},
    {0, 26, "00000000010101", nullptr}, {0, 27, "00000000010100", nullptr},
    {0, 28, "00000000010011", nullptr}, {0, 29, "00000000010010", nullptr},
    {0, 30, "00000000010001", nullptr}, {0, 31, "00000000010000", nullptr},
    {0, 32, "000000000011000", nullptr}, {0, 33, "000000000010111", nullptr},
    {0, 34, "000000000010110", nullptr}, {0, 35, "000000000010101", nullptr},
    {0, 36, "000000000010100", nullptr}, {0, 37, "000000000010011", nullptr},
    {0, 38, "000000000010010", nullptr}, {0, 39, "000000000010001", nullptr},
    {0, 40, "000000000010000", nullptr}, {1, 8, "000000000011111", nullptr},
    {1, 9, "000000000011110", nullptr}, {1, 10, "000000000011101", nullptr},
    {1, 11, "000000000011100", nullptr}, {1, 12, "000000000011011", nullptr},
    {1, 13, "000000000011010", nullptr}, {1, 14, "000000000011001", nullptr},
    {1, 15, "0000000000010011", nullptr}, {1, 16, "0000000000010010", nullptr},
    {1, 17, "0000000000010001", nullptr}, {1, 18, "0000000000010000", nullptr},
    {6, 3, "0000000000010100", nullptr}, {11, 2, "0000000000011010", nullptr},
    {12, 2, "0000000000011001", nullptr}, {13, 2, "0000000000011000", nullptr},
    {14, 2, "0000000000010111", nullptr}, {15, 2, "0000000000010110", nullptr},
    {16, 2, "0000000000010101", nullptr}, {27, 1, "0000000000011111", nullptr},
    {28, 1, "0000000000011110", nullptr}, {29, 1, "0000000000011101", nullptr},
    {30, 1, "0000000000011100", nullptr}, {31, 1, "0000000000011011", nullptr},
};

// (code, length) tables built once from the strings above. AC tables: runs 0-1 with
// levels 1-40 and runs 2-31 with levels 1-5; length 0 marks a pair without a code.
struct Tables {
    Vlc addr[34];
    Vlc cbp[64];
    Vlc motion[17];
    Vlc dcLuma[12], dcChroma[12];
    Vlc ac[2][32][41];
    Tables() {
        std::memset(this, 0, sizeof(*this));
        for (int i = 1; i < 34; ++i) addr[i] = Bits(kAddressIncrement[i]);
        for (int i = 0; i < 64; ++i) cbp[i] = Bits(kCbp[i]);
        for (int i = 0; i < 17; ++i) motion[i] = Bits(kMotionCode[i]);
        for (int i = 0; i < 12; ++i) {
            dcLuma[i] = Bits(kDcLuma[i]);
            dcChroma[i] = Bits(kDcChroma[i]);
        }
        for (const RunLevel& e : kRunLevels) {
            ac[0][e.run][e.level] = Bits(e.table0);
            ac[1][e.run][e.level] = Bits(e.table1 ? e.table1 : e.table0);
        }
    }
};

const Tables& T() {
    static const Tables tables;
    return tables;
}
// The code tables for the per-coefficient paths, without the guard of a local static.
const Tables& kTables = T();

// The engine's bit output: the n low bits of value, most significant first, on its writer.
inline void put_bits(uint32_t value, int n) { bitwriter_put_bits(&video_engine().bw, value, n); }
inline void put_bits(const Vlc& v) { put_bits(v.code, v.len); }
inline void StartCode(uint32_t code) {
    bitwriter_align(&video_engine().bw);
    put_bits(code, 32);
}

int ReadMatrixFile(const char* path, uint8_t* m) {
    std::FILE* f = std::fopen(path, "r");
    if (!f) return 0;
    int ok = 1;
    for (int i = 0; i < 64 && ok; ++i) {
        int v = 0;
        if (std::fscanf(f, "%d", &v) != 1 || v < 1 || v > 255)
            ok = 0;
        else
            m[i] = static_cast<uint8_t>(v);
    }
    std::fclose(f);
    return ok;
}

uint32_t BitRateValue() {
    const VideoEngineState& e = video_engine();
    double rate;
    if (e.p.constant_bit_rate)
        rate = e.p.bit_rate;
    else if (e.p.mpeg2)
        rate = e.p.max_bit_rate;
    else
        return 0x3FFFF;
    double v = rate / 400.0;
    long long iv = static_cast<long long>(v);
    if (v > static_cast<double>(iv)) ++iv;
    return static_cast<uint32_t>(iv & 0x3FFFFFFF);
}

// Position in scan order of each raster position, for both scans.
struct InverseScans {
    uint8_t zigzag[64], alternate[64];
};
const InverseScans kInverseScans = [] {
    InverseScans t{};
    for (int n = 0; n < 64; ++n) {
        t.zigzag[kZigzag[n]] = static_cast<uint8_t>(n);
        t.alternate[kAlternateScan[n]] = static_cast<uint8_t>(n);
    }
    return t;
}();

// A mask with bit n set where the n-th coefficient in scan order is not zero: the coders
// then visit only the coded coefficients instead of branching on all 64. The nonzero
// raster positions are found sixteen at a time and moved to their scan positions.
uint64_t ScanMask(const int16_t* block, bool alternate) {
    uint64_t raster = 0;
#if defined(__SSE2__)
    const __m128i z = _mm_setzero_si128();
    for (int k = 0; k < 4; ++k) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * k + 8));
        // Saturation keeps every nonzero coefficient nonzero.
        const int zero = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_packs_epi16(a, b), z));
        raster |= static_cast<uint64_t>(~zero & 0xFFFF) << (16 * k);
    }
#else
    for (int i = 0; i < 64; ++i) raster |= static_cast<uint64_t>(block[i] != 0) << i;
#endif
    const uint8_t* inverse = alternate ? kInverseScans.alternate : kInverseScans.zigzag;
    uint64_t mask = 0;
    for (; raster; raster &= raster - 1) mask |= uint64_t{1} << inverse[std::countr_zero(raster)];
    return mask;
}

// The writer's word and free count held in locals while a block is coded, so that every code
// of the block is appended without going through memory; full words go straight into the
// writer's buffer while it keeps room after them, and a code that spills the word otherwise
// goes to the writer itself. The bit count is not kept per code: it follows from the words
// stored and the free count, and is settled when the locals go back to the writer: Done()
// gives them back. (There is no destructor doing it: one would keep the locals in memory, for
// the unwinding of the calls out of the block's loop.)
class BlockBits {
public:
    explicit BlockBits(BitWriter* w) : w_(w) { Load(); }
    void Done() { Store(); }
    BlockBits(const BlockBits&) = delete;
    BlockBits& operator=(const BlockBits&) = delete;
    void Put(uint32_t value, int n) {
        if (n >= 1 && n <= free_) {
            acc_ = (acc_ << n) | (value & ((uint64_t{1} << n) - 1));
            free_ -= n;
            return;
        }
        // The word fills: its last free bits are value's upper ones, and it goes into the
        // writer's buffer here while that keeps room after it (the writer's own spill
        // writes the buffer out past that point, and handles a failed or absent output).
        const int rest = n - free_;
        if (n <= 32 && out_ < end_) {
            const uint64_t v = value & ((uint64_t{1} << n) - 1);
            const uint64_t word = free_ ? (acc_ << free_) | (v >> rest) : acc_;
            const uint64_t bytes = __builtin_bswap64(word);
            std::memcpy(out_, &bytes, 8);
            out_ += 8;
            acc_ = v & ((uint64_t{1} << rest) - 1);
            free_ = 64 - rest;
            return;
        }
        Store();
        bitwriter_put_bits_spill(w_, value, n);
        Load();
    }
    void Put(const Vlc& v) { Put(v.code, v.len); }
    BitWriter* writer() {
        Store();
        return w_;
    }
    void Reload() { Load(); }

private:
    void Load() {
        acc_ = w_->accumulator;
        free_ = w_->freeBits;
        count0_ = w_->bitCount;
        free0_ = free_;
        // A buffer filled past the last whole word's room has out_ >= end_ at once.
        out_ = start_ = end_ = nullptr;
        if (w_->buffer && !w_->writeError) {
            out_ = start_ = w_->buffer + w_->fill;
            end_ = w_->buffer + (kBitWriterFlushAt - 7);
        }
    }
    // Gives the writer its word, free count, fill and bit count, and starts counting anew
    // from there (a second store adds nothing).
    void Store() {
        const int stored = static_cast<int>(out_ - start_);
        w_->accumulator = acc_;
        w_->freeBits = free_;
        w_->fill += stored;
        w_->bitCount = count0_ + 8 * static_cast<int64_t>(stored) + (free0_ - free_);
        count0_ = w_->bitCount;
        free0_ = free_;
        start_ = out_;
    }
    BitWriter* w_;
    uint64_t acc_ = 0;
    int free_ = 64;
    int free0_ = 64;
    int64_t count0_ = 0;
    uint8_t* out_ = nullptr;
    uint8_t* start_ = nullptr;
    uint8_t* end_ = nullptr;
};

// The escape form of a run/level pair.
[[gnu::noinline]] void PutEscape(BitWriter* w, int run, int level) {
    bitwriter_put_bits(w, 1, 6);
    bitwriter_put_bits(w, static_cast<uint32_t>(run), 6);
    if (video_engine().p.mpeg2) {
        bitwriter_put_bits(w, static_cast<uint32_t>(level) & 0xFFF, 12);
    } else {
        if (level > 127)
            bitwriter_put_bits(w, 0x00, 8);
        else if (level < -127)
            bitwriter_put_bits(w, 0x80, 8);
        bitwriter_put_bits(w, static_cast<uint32_t>(level) & 0xFF, 8);
    }
}

// The AC codes of both tables with room for their sign bit, for runs 0-31 and levels 0-40:
// (code << 1) << 5 | (length + 1), 0 where a pair is escaped (runs 0-1 beyond level 40 and
// runs 2-31 beyond level 5 are escaped whatever the table holds).
struct AcCodes {
    uint32_t code[2][32][41];
};
const AcCodes kAcCodes = [] {
    AcCodes t{};
    for (int table = 0; table < 2; ++table)
        for (int run = 0; run < 32; ++run)
            for (int a = 0; a < 41; ++a) {
                const Vlc& v = T().ac[table][run][a];
                if (v.len && (run < 2 || a < 6))
                    t.code[table][run][a] = (static_cast<uint32_t>(v.code) << 6) | static_cast<uint32_t>(v.len + 1);
            }
    return t;
}();

// Run/level pair with sign; escape when the table has no code.
[[gnu::always_inline]] inline void PutRunLevel(BlockBits& bits, int run, int level, const uint32_t (*codes)[41]) {
    const unsigned a = static_cast<unsigned>(level < 0 ? -level : level);
    const uint32_t c = static_cast<unsigned>(run) < 32 && a < 41 ? codes[run][a] : 0;
    if (c) {
        // The code and its sign bit in one put.
        bits.Put((c >> 5) | (static_cast<uint32_t>(level) >> 31), static_cast<int>(c & 31));
        return;
    }
    PutEscape(bits.writer(), run, level);
    bits.Reload();
}

}  // namespace

int load_quant_matrices() {
    VideoEngineState& e = video_engine();
    if (!e.p.intra_matrix_file[0]) {
        std::memcpy(e.intra_matrix, kDefaultIntraMatrix, 64);
        e.load_intra = 0;
    } else {
        if (!ReadMatrixFile(e.p.intra_matrix_file, e.intra_matrix)) {
            engine_set_error(kVideoMatrixFile);
            return 0;
        }
        e.load_intra = 1;
    }
    if (!e.p.non_intra_matrix_file[0]) {
        std::memcpy(e.non_intra_matrix, kDefaultNonIntraMatrix, 64);
        e.load_non_intra = 1;
    } else if (std::strcmp(e.p.non_intra_matrix_file, "mpeg default") == 0) {
        std::memset(e.non_intra_matrix, 16, 64);
        e.load_non_intra = 0;
    } else {
        if (!ReadMatrixFile(e.p.non_intra_matrix_file, e.non_intra_matrix)) {
            engine_set_error(kVideoMatrixFile);
            return 0;
        }
        e.load_non_intra = 1;
    }
    for (int i = 0; i < 64; ++i) {
        e.non_intra16[i] = e.non_intra_matrix[i];
        e.non_intra_recip[i] = static_cast<uint16_t>(65536 / e.non_intra_matrix[i] > 65535 ? 65535 : 65536 / e.non_intra_matrix[i]);
    }
    return 1;
}

void put_sequence_header() {
    const VideoEngineState& e = video_engine();
    const MpegVideoParam& p = e.p;
    StartCode(0x1B3);
    put_bits(p.horizontal_size & 0xFFF, 12);
    put_bits(p.vertical_size & 0xFFF, 12);
    put_bits(p.aspect_ratio_information, 4);
    put_bits(p.pulldown == 1 || p.pulldown == 2 ? 4 : p.frame_rate_code, 4);
    put_bits(BitRateValue() & 0x3FFFF, 18);
    put_bits(1, 1);
    put_bits(p.vbv_buffer_size & 0x3FF, 10);
    put_bits(p.constrained_parameters_flag ? 1 : 0, 1);
    put_bits(e.load_intra, 1);
    if (e.load_intra)
        for (int i = 0; i < 64; ++i) put_bits(e.intra_matrix[kZigzag[i]], 8);
    put_bits(e.load_non_intra, 1);
    if (e.load_non_intra)
        for (int i = 0; i < 64; ++i) put_bits(e.non_intra_matrix[kZigzag[i]], 8);
}

void put_sequence_extension() {
    const MpegVideoParam& p = video_engine().p;
    StartCode(0x1B5);
    put_bits(1, 4);
    put_bits(p.profile * 16 + p.level, 8);
    put_bits(p.progressive_sequence ? 1 : 0, 1);
    put_bits(1, 2);
    put_bits(p.horizontal_size >> 12, 2);
    put_bits(p.vertical_size >> 12, 2);
    put_bits(BitRateValue() >> 18, 12);
    put_bits(1, 1);
    put_bits(p.vbv_buffer_size >> 10, 8);
    put_bits(0, 1);
    put_bits(0, 2);
    put_bits(0, 5);
}

void put_sequence_display_extension() {
    const MpegVideoParam& p = video_engine().p;
    if (!p.write_display_extension) return;
    StartCode(0x1B5);
    put_bits(2, 4);
    put_bits(p.video_format, 3);
    put_bits(1, 1);
    put_bits(p.colour_primaries, 8);
    put_bits(p.transfer_characteristics, 8);
    put_bits(p.matrix_coefficients, 8);
    put_bits(p.display_horizontal_size, 14);
    put_bits(1, 1);
    put_bits(p.display_vertical_size, 14);
}

uint32_t frame_to_time_code(int64_t f) {
    const MpegVideoParam& p = video_engine().p;
    int64_t fps;
    if (p.pulldown == 1 || p.pulldown == 2) {
        fps = 30;
        f = ((f / 2) * 5) / 2;
    } else {
        fps = static_cast<int64_t>(p.frame_rate + 0.5);
        if (fps < 1) fps = 1;
    }
    const int64_t pictures = f % fps, s = f / fps;
    const int64_t seconds = s % 60, minutes = (s / 60) % 60, hours = (s / 3600) % 24;
    return static_cast<uint32_t>(hours << 19 | minutes << 13 | 1 << 12 | seconds << 6 | pictures);
}

void put_gop_header(int64_t f0, int closed) {
    StartCode(0x1B8);
    put_bits(frame_to_time_code(f0 + video_engine().p.time_code_start), 25);
    put_bits(closed ? 1 : 0, 1);
    put_bits(0, 1);
}

void put_sequence_end() {
    if (!video_engine().p.write_sequence_end) return;
    StartCode(0x1B7);
}

void put_picture_header() {
    const VideoEngineState& e = video_engine();
    StartCode(0x100);
    put_bits(e.temporal_reference & 0x3FF, 10);
    put_bits(e.picture_type, 3);
    put_bits(e.p.vbv_delay_ffff ? 0xFFFF : rate_vbv_delay(), 16);
    if (e.picture_type == kPictureP || e.picture_type == kPictureB) {
        put_bits(0, 1);
        put_bits(e.p.mpeg2 ? 7 : e.f_code[0][0], 3);
    }
    if (e.picture_type == kPictureB) {
        put_bits(0, 1);
        put_bits(e.p.mpeg2 ? 7 : e.f_code[1][0], 3);
    }
    put_bits(0, 1);
}

void put_picture_coding_extension() {
    const VideoEngineState& e = video_engine();
    const MpegVideoParam& p = e.p;
    StartCode(0x1B5);
    put_bits(8, 4);
    put_bits(e.f_code[0][0], 4);
    put_bits(e.f_code[0][1], 4);
    put_bits(e.f_code[1][0], 4);
    put_bits(e.f_code[1][1], 4);
    put_bits(p.intra_dc_precision, 2);
    put_bits(3, 2);
    put_bits(p.top_field_first ? 1 : 0, 1);
    put_bits(e.frame_pred_frame_dct ? 1 : 0, 1);
    put_bits(0, 1);
    put_bits(e.q_scale_type ? 1 : 0, 1);
    put_bits(e.intra_vlc_format ? 1 : 0, 1);
    put_bits(e.alternate_scan ? 1 : 0, 1);
    put_bits(p.repeat_first_field ? 1 : 0, 1);
    put_bits(p.progressive_frame ? 1 : 0, 1);
    put_bits(p.progressive_frame ? 1 : 0, 1);
    put_bits(0, 1);
}

void put_picture_display_extension() {
    const MpegVideoParam& p = video_engine().p;
    StartCode(0x1B5);
    put_bits(7, 4);
    int n;
    if (p.progressive_sequence)
        n = p.repeat_first_field ? (p.top_field_first ? 3 : 2) : 1;
    else
        n = p.repeat_first_field ? 3 : 2;
    for (int i = 0; i < n; ++i) {
        put_bits(static_cast<uint32_t>(p.frame_centre_horizontal_offset) & 0xFFFF, 16);
        put_bits(1, 1);
        put_bits(static_cast<uint32_t>(p.frame_centre_vertical_offset) & 0xFFFF, 16);
        put_bits(1, 1);
    }
}

int quantiser_scale_code(int v, int qScaleType) {
    if (!qScaleType) return v / 2;
    if (v <= 7) return v < 1 ? 1 : v;
    static const int kUpper[32] = {0,  1,  2,  3,  4,  5,  6,  7,  9,  11, 13,
                                   15, 17, 19, 21, 23, 26, 29, 33, 37, 41, 45,
                                   49, 53, 60, 67, 75, 83, 90, 100, 107, 112};
    for (int c = 8; c < 32; ++c)
        if (v <= kUpper[c]) return c;
    return 31;
}

void put_quantiser_code(int quant) { put_bits(quantiser_scale_code(quant, video_engine().q_scale_type), 5); }

void put_slice_header(int row, int quant) {
    const VideoEngineState& e = video_engine();
    if (e.p.mpeg2 && e.p.vertical_size > 2800) {
        StartCode(0x101 + (row & 127));
        put_bits(row >> 7, 3);
    } else {
        StartCode(0x101 + row);
    }
    put_quantiser_code(quant);
    put_bits(0, 1);
}

void put_address_increment(int n) {
    while (n > 33) {
        put_bits(0x008, 11);  // macroblock_escape
        n -= 33;
    }
    put_bits(T().addr[n]);
}

namespace {
// macroblock_type code of an I, P and B picture by the five flags; length 0 where the
// combination has no code (nothing is put, as before).
const char* MacroblockTypeCode(int pictureType, int f) {
    if (pictureType == kPictureI) return (f & kMbQuant) ? "01" : "1";
    if (pictureType == kPictureP) {
        switch (f) {
            case kMbForward | kMbPattern: return "1";
            case kMbPattern: return "01";
            case kMbForward: return "001";
            case kMbIntra: return "00011";
            case kMbForward | kMbPattern | kMbQuant: return "00010";
            case kMbPattern | kMbQuant: return "00001";
            case kMbIntra | kMbQuant: return "000001";
        }
        return "";
    }
    switch (f) {
        case kMbForward | kMbBackward: return "10";
        case kMbForward | kMbBackward | kMbPattern: return "11";
        case kMbBackward: return "010";
        case kMbBackward | kMbPattern: return "011";
        case kMbForward: return "0010";
        case kMbForward | kMbPattern: return "0011";
        case kMbIntra: return "00011";
        case kMbForward | kMbBackward | kMbPattern | kMbQuant: return "00010";
        case kMbForward | kMbPattern | kMbQuant: return "000011";
        case kMbBackward | kMbPattern | kMbQuant: return "000010";
        case kMbIntra | kMbQuant: return "000001";
    }
    return "";
}

struct MacroblockTypeTable {
    Vlc code[3][32];
};
const MacroblockTypeTable kMacroblockTypes = [] {
    MacroblockTypeTable t{};
    for (int type = 0; type < 3; ++type)
        for (int f = 0; f < 32; ++f) t.code[type][f] = Bits(MacroblockTypeCode(type + 1, f));
    return t;
}();
}  // namespace

void put_macroblock_type(int pictureType, int flags) {
    const int t = pictureType == kPictureI ? 0 : pictureType == kPictureP ? 1 : 2;
    const Vlc& v = kMacroblockTypes.code[t][flags & 31];
    if (v.len) put_bits(v);
}

void put_motion_vector(int delta, int fcode) {
    const int r = fcode - 1, f = 1 << r;
    if (delta > 16 * f - 1)
        delta -= 32 * f;
    else if (delta < -16 * f)
        delta += 32 * f;
    const int t = std::abs(delta) + f - 1;
    const int code = t >> r;
    put_bits(T().motion[code]);
    if (code) put_bits(delta < 0 ? 1 : 0, 1);
    if (r > 0 && code) put_bits(static_cast<uint32_t>(t & (f - 1)), r);
}

namespace {
// The block layer's AC coefficients after the first, given their scan-order nonzero mask and
// level(n), the coefficient at scan position n: run/level codes, then the end of block.
template <class Level>
[[gnu::always_inline]] inline void PutCoefficients(BlockBits& bits, uint64_t mask, int last, Level level,
                                                   const uint32_t (*codes)[41]) {
    while (mask) {
        const int n = std::countr_zero(mask);
        mask &= mask - 1;
        PutRunLevel(bits, n - last - 1, level(n), codes);
        last = n;
    }
}

template <class Level>
[[gnu::always_inline]] inline void PutIntraBlock(VideoEngineState& e, int component, const int16_t* block,
                                                 uint64_t mask, Level level) {
    const int diff = block[0] - e.dc_pred[component];
    e.dc_pred[component] = block[0];
    const int size = std::bit_width(static_cast<unsigned>(std::abs(diff)));
    BlockBits bits(&e.bw);
    bits.Put(component == 0 ? kTables.dcLuma[size] : kTables.dcChroma[size]);
    if (size) bits.Put(static_cast<uint32_t>(diff >= 0 ? diff : diff + (1 << size) - 1), size);
    PutCoefficients(bits, mask & ~uint64_t{1}, 0, level, kAcCodes.code[e.intra_vlc_format ? 1 : 0]);
    if (e.intra_vlc_format)
        bits.Put(0x6, 4);
    else
        bits.Put(0x2, 2);
    bits.Done();
}

template <class Level>
[[gnu::always_inline]] inline void PutInterBlock(VideoEngineState& e, uint64_t mask, Level level) {
    BlockBits bits(&e.bw);
    int last = -1;
    if (mask & 1) {
        // A first coefficient of +-1 at the start has its own short code.
        const int first = level(0);
        if (first == 1 || first == -1)
            bits.Put(first < 0 ? 3 : 2, 2);
        else
            PutRunLevel(bits, 0, first, kAcCodes.code[0]);
        mask &= mask - 1;
        last = 0;
    }
    PutCoefficients(bits, mask, last, level, kAcCodes.code[0]);
    bits.Put(0x2, 2);
    bits.Done();
}

// The scan orders as the reordering kernel's word indices.
struct ScanIndex {
    alignas(64) uint16_t zigzag[64];
    alignas(64) uint16_t alternate[64];
};
const ScanIndex kScanIndex = [] {
    ScanIndex t{};
    for (int n = 0; n < 64; ++n) {
        t.zigzag[n] = kZigzag[n];
        t.alternate[n] = kAlternateScan[n];
    }
    return t;
}();

// Runs code(mask, level) on a block's coefficients in scan order: level(n) is the coefficient
// at scan position n and bit n of mask says it is nonzero. The processor's reordering kernel
// copies them into scan order where there is one (the mask comes in the same step); otherwise
// they are read through the scan table, with the mask built from the block's nonzero words.
template <class Code>
[[gnu::always_inline]] inline void InScanOrder(const int16_t* block, bool alternate, Code code) {
    if (const ScanBlockFunc scan = scan_block) {
        alignas(64) int16_t scanned[64];
        const uint64_t mask = scan(block, alternate ? kScanIndex.alternate : kScanIndex.zigzag, scanned);
        code(mask, [&](int n) { return static_cast<int>(scanned[n]); });
        return;
    }
    const uint8_t* order = alternate ? kAlternateScan : kZigzag;
    code(ScanMask(block, alternate), [&](int n) { return static_cast<int>(block[order[n]]); });
}
}  // namespace

void put_intra_block(int component, const int16_t* block) {
    VideoEngineState& e = video_engine();
    InScanOrder(block, e.alternate_scan != 0,
                [&](uint64_t mask, auto level) { PutIntraBlock(e, component, block, mask, level); });
}

void put_inter_block(const int16_t* block) {
    VideoEngineState& e = video_engine();
    InScanOrder(block, e.alternate_scan != 0, [&](uint64_t mask, auto level) { PutInterBlock(e, mask, level); });
}

}  // namespace mpegenc

namespace mpegenc {
void put_coded_block_pattern(int cbp) { put_bits(T().cbp[cbp & 63]); }
}  // namespace mpegenc

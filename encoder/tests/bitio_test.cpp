#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "encoder/common/aligned.h"
#include "encoder/common/bitio.h"
#include "encoder/common/engine_state.h"
#include "encoder/tests/test_files.h"

using namespace mpegenc;
using enctest::ReadAll;
using enctest::TestDir;
using enctest::WPath;
using Bytes = std::vector<unsigned char>;

namespace {

struct PutCase {
    const char* name;
    std::vector<std::pair<uint32_t, int>> puts;  // (value, n); n = 0 puts a single bit
    bool align;
    Bytes expected;
    double bits;  // bits counted, alignment included
};

Bytes WriteBits(const PutCase& c, double* bitCount) {
    auto path = TestDir() / (std::string(c.name) + ".bits");
    BitWriter w;
    EXPECT_EQ(bitwriter_open(&w, WPath(path).c_str()), 1);
    for (auto [v, n] : c.puts) {
        if (n == 0)
            bitwriter_put_bit(&w, v);
        else
            bitwriter_put_bits(&w, v, n);
    }
    if (c.align) bitwriter_align(&w);
    *bitCount = bitwriter_bit_count(&w);
    bitwriter_close(&w);
    return ReadAll(path);
}

}  // namespace

TEST(BitWriter, WritesBitsMostSignificantFirst) {
    const PutCase cases[] = {
        {"one_then_31", {{0x1, 1}, {0x7FFFFFFF, 31}}, false, {0xFF, 0xFF, 0xFF, 0xFF}, 32},
        {"three_unaligned", {{0x5, 3}}, false, {}, 3},
        {"three_aligned", {{0x5, 3}}, true, {0xA0}, 8},
        // The second value straddles the word; its bits above the remainder never show.
        {"straddle", {{0xFABC, 12}, {0x12345678, 32}}, true, {0xAB, 0xC1, 0x23, 0x45, 0x67, 0x80}, 48},
        {"high_bits_masked", {{0xFFFFFFF0, 4}, {0xFF, 4}}, false, {0x0F}, 8},
        // A word filled exactly by put_bits is still pending when a single bit follows.
        {"bit_after_full_word", {{0xDEADBEEF, 32}, {1, 0}}, true, {0xDE, 0xAD, 0xBE, 0xEF, 0x80}, 40},
        {"single_bits", {{1, 0}, {0, 0}, {1, 0}, {1, 0}, {0, 0}, {0, 0}, {0, 0}, {1, 0}}, false, {0xB1}, 8},
        {"three_bytes_pending", {{0x123456, 24}}, false, {0x12, 0x34, 0x56}, 24},
        // Across the 64-bit word: the value's upper bits end one word and its lower bits
        // start the next, and bits above the value's width never show.
        {"straddle_64", {{0xFABC, 12}, {0x12345678, 32}, {0x9ABCDEF0, 32}}, true,
         {0xAB, 0xC1, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x00}, 80},
        {"masked_across_64", {{0xFFFFFFFF, 31}, {0xFFFFFFFF, 31}, {0xF0F0F0F5, 4}}, true,
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFD, 0x40}, 72},
        {"bit_after_full_64", {{0xDEADBEEF, 32}, {0x01234567, 32}, {1, 0}}, true,
         {0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x80}, 72},
        // An unaligned close keeps every whole 32-bit word put before the partial one and
        // leaves out only the partial word.
        {"unaligned_after_word", {{0xDEADBEEF, 32}, {0x5, 4}}, false, {0xDE, 0xAD, 0xBE, 0xEF}, 36},
        {"unaligned_word_and_bytes", {{0xDEADBEEF, 32}, {0x1234, 16}, {0x1, 1}}, false,
         {0xDE, 0xAD, 0xBE, 0xEF}, 49},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        double bits = 0;
        EXPECT_EQ(WriteBits(c, &bits), c.expected);
        EXPECT_EQ(bits, c.bits);
    }
}

TEST(BitWriter, BuffersAcrossTheMegabyteFlush) {
    auto path = TestDir() / "big.bits";
    BitWriter w;
    ASSERT_EQ(bitwriter_open(&w, WPath(path).c_str()), 1);
    const uint32_t words = 300000;  // 1.2 MB: one full buffer goes out before the close
    for (uint32_t i = 0; i < words; ++i) {
        bitwriter_put_bits(&w, i >> 16, 16);
        bitwriter_put_bits(&w, i & 0xFFFF, 16);
    }
    bitwriter_close(&w);
    Bytes got = ReadAll(path);
    ASSERT_EQ(got.size(), size_t{words} * 4);
    for (uint32_t i = 0; i < words; i += 7919) {
        uint32_t v = (uint32_t{got[4 * i]} << 24) | (got[4 * i + 1] << 16) | (got[4 * i + 2] << 8) | got[4 * i + 3];
        ASSERT_EQ(v, i);
    }
}

TEST(BitWriter, WithoutFileOnlyCountsAndFailedOpenSetsError) {
    BitWriter w;
    ASSERT_EQ(bitwriter_open(&w, nullptr), 1);
    for (int i = 0; i < 600000; ++i) bitwriter_put_bits(&w, 0xFFFFFFFF, 32);
    bitwriter_align(&w);
    EXPECT_EQ(bitwriter_bit_count(&w), 600000.0 * 32);
    bitwriter_close(&w);

    EngineContext context;
    ContextScope bind(&context);
    engine_clear_run_state();
    auto bad = TestDir() / "no-such-dir" / "x.m2v";
    EXPECT_EQ(bitwriter_open(&w, WPath(bad).c_str()), 0);
    EXPECT_EQ(engine_error_code(), kEngineCannotCreate);
    bitwriter_close(&w);  // harmless after a failed open
}

namespace {
std::wstring MakeFile(const char* name, const Bytes& bytes) {
    auto path = TestDir() / name;
    enctest::WriteAll(path, bytes);
    return WPath(path);
}
}  // namespace

TEST(BitReader, AlignedAndUnalignedReadsAgree) {
    auto path = MakeFile("abcd.bin", {0xAB, 0xCD, 0xEF});
    BitReader a, b;
    ASSERT_EQ(bitreader_open(&a, path.c_str()), 1);
    ASSERT_EQ(bitreader_open(&b, path.c_str()), 1);
    uint32_t v12 = 0, v16 = 0;
    ASSERT_EQ(bitreader_get_bits(&a, &v12, 12), 1);  // bit by bit
    ASSERT_EQ(bitreader_get_bits(&b, &v16, 16), 1);  // two whole bytes
    EXPECT_EQ(v12, 0xABCu);
    EXPECT_EQ(v16, 0xABCDu);
    EXPECT_EQ(v16 >> 4, v12);
    EXPECT_EQ(bitwriter_bit_count(&a), 12);
    EXPECT_EQ(bitwriter_bit_count(&b), 16);
    uint32_t rest = 0;
    ASSERT_EQ(bitreader_get_bits(&a, &rest, 12), 1);
    EXPECT_EQ(rest, 0xDEFu);
    // At the end: the call fails and stores nothing.
    uint32_t untouched = 0x55;
    EXPECT_EQ(bitreader_get_bits(&a, &untouched, 1), 0);
    EXPECT_EQ(untouched, 0x55u);
    EXPECT_TRUE(bitreader_at_end(&a));
    EXPECT_EQ(bitreader_get_bits(&b, &untouched, 16), 0);  // only one byte is left
    bitreader_close(&a);
    bitreader_close(&b);
}

TEST(BitReader, SeeksStartCodePattern) {
    auto path = MakeFile("startcode.bin", {0x00, 0x00, 0x00, 0x01, 0xB3, 0x16});
    BitReader r;
    ASSERT_EQ(bitreader_open(&r, path.c_str()), 1);
    uint32_t bit;
    ASSERT_EQ(bitreader_get_bit(&r, &bit), 1);  // off the byte boundary first
    EXPECT_EQ(bitreader_seek_pattern(&r, 0x000001, 24), 1);
    EXPECT_EQ(bitwriter_bit_count(&r), 32);  // four bytes
    uint32_t code = 0;
    ASSERT_EQ(bitreader_get_bits(&r, &code, 8), 1);
    EXPECT_EQ(code, 0xB3u);
    // No further start code: the search runs to the end and the end flag tells.
    EXPECT_EQ(bitreader_seek_pattern(&r, 0x000001, 24), 0);
    EXPECT_TRUE(bitreader_at_end(&r));
    bitreader_close(&r);
}

TEST(BitReader, RefillsAcrossTheBufferBoundary) {
    Bytes data(kBitReaderBufferSize + 10);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7 + (i >> 12));
    auto path = MakeFile("refill.bin", data);
    BitReader r;
    ASSERT_EQ(bitreader_open(&r, path.c_str()), 1);
    size_t i = 0;
    uint32_t v;
    while (bitreader_get_bits(&r, &v, 8)) {
        ASSERT_LT(i, data.size());
        ASSERT_EQ(v, data[i]) << i;
        ++i;
    }
    EXPECT_EQ(i, data.size());
    bitreader_close(&r);

    // Exactly one buffer: the refill after it finds nothing and ends the data.
    data.resize(kBitReaderBufferSize);
    path = MakeFile("exact.bin", data);
    ASSERT_EQ(bitreader_open(&r, path.c_str()), 1);
    i = 0;
    while (bitreader_get_bits(&r, &v, 32)) i += 4;
    EXPECT_EQ(i, data.size());
    bitreader_close(&r);
}

TEST(BitReader, OpenFailuresSetEngineErrors) {
    BitReader r;
    EngineContext context;
    ContextScope bind(&context);
    engine_clear_run_state();
    auto missing = WPath(TestDir() / "missing.bin");
    EXPECT_EQ(bitreader_open(&r, missing.c_str()), 0);
    EXPECT_EQ(engine_error_code(), kEngineCannotOpen);
    engine_clear_run_state();
    auto empty = MakeFile("empty.bin", {});
    EXPECT_EQ(bitreader_open(&r, empty.c_str()), 0);
    EXPECT_EQ(engine_error_code(), kEngineEmptyInput);
    uint32_t v;
    EXPECT_EQ(bitreader_get_bits(&r, &v, 8), 0);
}

TEST(AlignedAlloc, SixteenByteBoundaryAboveTheBlock) {
    for (size_t size : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{1000}, size_t{720 * 576}}) {
        auto* p = static_cast<unsigned char*>(aligned_alloc_16(size));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        EXPECT_GE(p[-1], 1);
        EXPECT_LE(p[-1], 16);
        for (size_t i = 0; i < size; ++i) p[i] = 0xAA;
        aligned_free_16(p);
    }
    EXPECT_EQ(aligned_alloc_16(SIZE_MAX - 4), nullptr);
    aligned_free_16(nullptr);
}

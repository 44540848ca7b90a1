// Buffered bit writer (elementary-stream output) and bit reader (stream analysis).
// Both move data to and from the file a megabyte at a time. Failures are reported through
// the engine error code of the calling thread's bound context (common/engine_state.h) and 0
// results.
#pragma once

#include <cstdint>

#include "platform/base/types.h"

namespace plat {
class WriteBehind;
}

namespace mpegenc {

inline constexpr int kBitWriterBufferSize = 1048600;  // 1 MiB plus room for one more word
inline constexpr int kBitWriterFlushAt = 1048575;     // the buffer goes out once fill exceeds this
inline constexpr int kBitReaderBufferSize = 1048576;

struct BitWriter {
    uint64_t accumulator = 0;  // bits of the 64-bit word being built, right-aligned
    int freeBits = 64;         // bits still free in the accumulator
    uint8_t* buffer = nullptr; // kBitWriterBufferSize bytes while open
    int fill = 0;              // bytes in the buffer
    int64_t bitCount = 0;      // every bit ever put, with or without a file
    HANDLE file = nullptr;     // output file, or null when only counting
    int writeError = 0;        // a write failed or came up short: later words are dropped
    // With a file, a thread that writes each full buffer while the next one fills (`buffer`
    // is then its current buffer). A failed write shows in writeError at the next buffer.
    plat::WriteBehind* behind = nullptr;
};

struct BitReader {
    int bitIndex = 8;          // next bit of the current byte, 8 = most significant
    uint8_t* data = nullptr;   // kBitReaderBufferSize bytes while open
    int position = 0;          // current byte in the buffer
    int size = 0;              // bytes in the buffer
    double bitCount = 0;       // every bit read
    HANDLE file = nullptr;
    int end = 0;               // the data is exhausted or a read failed
};

// Opens the writer; with a path the file is created (an existing one is replaced), without
// one bits are only counted. 0 with engine error 4 (cannot create) or 3 (no buffer).
int bitwriter_open(BitWriter* writer, const wchar_t* path);
// Appends the n low bits of value, most significant first (1 <= n <= 32; other n put nothing).
// The common case, bits that fit the word being built, is inline; the rest goes out of line.
void bitwriter_put_bits_spill(BitWriter* writer, uint32_t value, int n);
inline void bitwriter_put_bits(BitWriter* writer, uint32_t value, int n) {
    if (n >= 1 && n <= writer->freeBits) {
        writer->bitCount += n;
        writer->accumulator = (writer->accumulator << n) | (value & ((uint64_t{1} << n) - 1));
        writer->freeBits -= n;
        return;
    }
    bitwriter_put_bits_spill(writer, value, n);
}
void bitwriter_put_bit(BitWriter* writer, uint32_t bit);
// Zero bits up to the next byte boundary.
void bitwriter_align(BitWriter* writer);
double bitwriter_bit_count(const BitWriter* writer);
double bitwriter_bit_count(const BitReader* reader);
// Writes out the complete pending bytes and the buffer, closes the file, frees the buffer.
void bitwriter_close(BitWriter* writer);

// Opens an existing file. 0 with engine error 5 (cannot open), 3 (no buffer) or 6 (empty).
int bitreader_open(BitReader* reader, const wchar_t* path);
int bitreader_get_bit(BitReader* reader, uint32_t* bit);  // 1, or 0 at the end
// n bits, most significant first (1 <= n <= 32); 0 at the end, with nothing stored.
int bitreader_get_bits(BitReader* reader, uint32_t* value, int n);
int bitreader_at_end(const BitReader* reader);
// Moves to the next byte boundary, then reads on a byte at a time until the last `width`
// bits read equal the pattern. 0 only when the first reads fail; callers test the end flag.
int bitreader_seek_pattern(BitReader* reader, uint32_t pattern, int width);
void bitreader_close(BitReader* reader);

}  // namespace mpegenc

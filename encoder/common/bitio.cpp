#include "encoder/common/bitio.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "encoder/common/engine_state.h"
#include "platform/base/handles.h"
#include "platform/base/write_behind.h"
#include "platform/kernel/fileapi.h"

namespace mpegenc {

namespace {

inline uint32_t LowBits(uint64_t value, int n) {
    return static_cast<uint32_t>(value & ((uint64_t{1} << n) - 1));
}

void WriteBuffer(BitWriter* w) {
    if (!w->file || w->fill <= 0) return;
    DWORD written = 0;
    if (!WriteFile(w->file, w->buffer, static_cast<DWORD>(w->fill), &written, nullptr) ||
        written != static_cast<DWORD>(w->fill))
        w->writeError = 1;
}

// The full 64-bit word goes into the buffer most significant byte first, in one store.
void FlushWord(BitWriter* w) {
    if (!w->writeError && w->buffer) {
        uint8_t bytes[8];
        for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(w->accumulator >> (56 - 8 * i));
        std::memcpy(w->buffer + w->fill, bytes, 8);
        w->fill += 8;
        if (w->fill > kBitWriterFlushAt) {
            if (w->behind) {
                if (!w->behind->Submit(static_cast<size_t>(w->fill))) w->writeError = 1;
                w->buffer = w->behind->Buffer();
            } else {
                WriteBuffer(w);
            }
            w->fill = 0;
        }
    }
    w->freeBits = 64;
    w->accumulator = 0;
}

void Refill(BitReader* r) {
    DWORD got = 0;
    if (!ReadFile(r->file, r->data, kBitReaderBufferSize, &got, nullptr) || got == 0) {
        r->end = 1;
        r->size = 0;
    } else {
        r->size = static_cast<int>(got);
    }
}

// Steps past the current byte, refilling at the end of a full buffer.
void NextByte(BitReader* r) {
    r->position++;
    if (r->position == r->size) {
        if (r->size == kBitReaderBufferSize)
            Refill(r);
        else
            r->end = 1;
        r->position = 0;
    }
}

}  // namespace

int bitwriter_open(BitWriter* w, const wchar_t* path) {
    *w = BitWriter{};
    if (path) {
        HANDLE f = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (f == INVALID_HANDLE_VALUE) {
            engine_set_error(kEngineCannotCreate);
            return 0;
        }
        w->file = f;
    }
    // The file's megabytes are written by a thread of their own while the coding goes on;
    // without one (or without a file) the buffer is written on this thread.
    if (w->file) {
        auto* behind = new (std::nothrow) plat::WriteBehind;
        HANDLE file = w->file;
        if (behind && behind->Open(kBitWriterBufferSize, [file](const uint8_t* data, size_t size) {
                DWORD written = 0;
                return WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) &&
                       written == static_cast<DWORD>(size);
            })) {
            w->behind = behind;
            w->buffer = behind->Buffer();
            return 1;
        }
        delete behind;
    }
    w->buffer = static_cast<uint8_t*>(std::malloc(kBitWriterBufferSize));
    if (!w->buffer) {
        engine_set_error(kEngineOutOfMemory);
        if (w->file) CloseHandle(w->file);
        w->file = nullptr;
        return 0;
    }
    return 1;
}

void bitwriter_put_bits_spill(BitWriter* w, uint32_t value, int n) {
    if (n < 1 || n > 32) return;
    w->bitCount += n;
    if (n <= w->freeBits) {
        w->accumulator = (w->accumulator << n) | LowBits(value, n);
        w->freeBits -= n;
        return;
    }
    // The value straddles the word: its upper f bits complete this word, the rest start the
    // next one.
    const int f = w->freeBits;
    if (f > 0) w->accumulator = (w->accumulator << f) | LowBits(uint64_t{value} >> (n - f), f);
    FlushWord(w);
    w->freeBits = 64 - (n - f);
    w->accumulator = LowBits(value, n - f);
}

void bitwriter_put_bit(BitWriter* w, uint32_t bit) {
    if (w->freeBits == 0) FlushWord(w);  // a word filled by put_bits waits for the next put
    w->accumulator = (w->accumulator << 1) | (bit & 1);
    w->bitCount += 1;
    if (--w->freeBits == 0) FlushWord(w);
}

void bitwriter_align(BitWriter* w) {
    int pad = w->freeBits % 8;
    if (pad) bitwriter_put_bits(w, 0, pad);
}

double bitwriter_bit_count(const BitWriter* w) { return static_cast<double>(w->bitCount); }
double bitwriter_bit_count(const BitReader* r) { return r->bitCount; }

void bitwriter_close(BitWriter* w) {
    if (w->file) {
        // The stream is made of 32-bit words: every whole word goes out, and the last one
        // only when it ends on a byte boundary (the engines align before closing). The
        // accumulator holds two of those words, so with an unaligned end its first word,
        // when complete, is still written.
        const int bits = 64 - w->freeBits;
        const int pending = bits % 8 == 0 ? bits / 8 : (bits > 32 ? 4 : 0);
        const int below = bits - 8 * pending;  // pending bits after the bytes written
        if (!w->writeError && w->buffer) {
            for (int i = pending - 1; i >= 0; --i)
                w->buffer[w->fill++] = static_cast<uint8_t>(w->accumulator >> (below + 8 * i));
            if (w->behind) {
                if (!w->behind->Submit(static_cast<size_t>(w->fill))) w->writeError = 1;
            } else {
                WriteBuffer(w);
            }
        }
        // Every buffer handed to the thread is written before the file closes.
        if (w->behind && !w->behind->Finish()) w->writeError = 1;
        CloseHandle(w->file);
        w->file = nullptr;
    }
    if (w->behind) {
        delete w->behind;  // owns the buffer
        w->behind = nullptr;
    } else {
        std::free(w->buffer);
    }
    w->buffer = nullptr;
    w->fill = 0;
    w->accumulator = 0;
    w->freeBits = 64;
}

int bitreader_open(BitReader* r, const wchar_t* path) {
    *r = BitReader{};
    HANDLE f = path ? CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
                    : INVALID_HANDLE_VALUE;
    if (f == INVALID_HANDLE_VALUE) {
        engine_set_error(kEngineCannotOpen);
        r->end = 1;
        return 0;
    }
    r->file = f;
    r->data = static_cast<uint8_t*>(std::malloc(kBitReaderBufferSize));
    if (!r->data) {
        engine_set_error(kEngineOutOfMemory);
        bitreader_close(r);
        r->end = 1;
        return 0;
    }
    Refill(r);
    if (r->end) {
        engine_set_error(kEngineEmptyInput);
        bitreader_close(r);
        r->end = 1;
        return 0;
    }
    return 1;
}

int bitreader_get_bit(BitReader* r, uint32_t* bit) {
    if (r->end || !r->data) return 0;
    *bit = (r->data[r->position] >> (r->bitIndex - 1)) & 1u;
    r->bitCount += 1;
    if (--r->bitIndex == 0) {
        r->bitIndex = 8;
        NextByte(r);
    }
    return 1;
}

int bitreader_get_bits(BitReader* r, uint32_t* value, int n) {
    if (n < 1 || n > 32 || r->end || !r->data) return 0;
    uint32_t v = 0;
    if (r->bitIndex == 8 && n % 8 == 0) {
        for (int i = 0; i < n / 8; ++i) {
            if (r->end) return 0;
            v = (v << 8) | r->data[r->position];
            r->bitCount += 8;
            NextByte(r);
        }
    } else {
        for (int i = 0; i < n; ++i) {
            uint32_t b;
            if (!bitreader_get_bit(r, &b)) return 0;
            v = (v << 1) | b;
        }
    }
    *value = v;
    return 1;
}

int bitreader_at_end(const BitReader* r) { return r->end; }

int bitreader_seek_pattern(BitReader* r, uint32_t pattern, int width) {
    if (width < 1 || width > 32) return 0;
    uint32_t bit;
    while (r->bitIndex != 8)
        if (!bitreader_get_bit(r, &bit)) return 0;
    uint32_t first;
    if (!bitreader_get_bits(r, &first, width)) return 0;
    const uint64_t mask = (uint64_t{1} << width) - 1;
    uint64_t value = first;
    while ((value & mask) != pattern) {
        uint32_t byte;
        if (!bitreader_get_bits(r, &byte, 8)) break;
        value = (value << 8) | byte;
    }
    return 1;
}

void bitreader_close(BitReader* r) {
    if (r->file) CloseHandle(r->file);
    r->file = nullptr;
    std::free(r->data);
    r->data = nullptr;
}

}  // namespace mpegenc

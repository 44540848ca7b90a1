// The analyses' input reader: a buffer of up to 2 MiB that hands out 1 to 32 bits at a time, most
// significant bit first, and counts the bits consumed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vts::mux {

class CBitReader {
public:
    CBitReader() = default;
    ~CBitReader() { Close(); }
    CBitReader(const CBitReader&) = delete;
    CBitReader& operator=(const CBitReader&) = delete;

    bool Open(const std::wstring& path);
    void Close();
    int64_t Size() const { return m_size; }
    uint64_t BitsConsumed() const { return m_bits; }
    uint64_t BytePosition() const { return m_bits >> 3; }
    // True once a read ran past the end of the file (the missing bits read as 0).
    bool AtEnd() const { return m_end; }
    bool ReadError() const { return m_error; }

    uint32_t GetBits(int count);
    // Skips to the next byte boundary.
    void Align() { m_bits = (m_bits + 7) & ~7ull; }
    // Next start code after the current position (aligned first): returns the code byte that
    // follows 0x000001, or -1 at the end of the file.
    int NextStartCode();
    // Reads until the last 32 bits equal `code`; false at the end of the file.
    bool FindCode(uint32_t code);
    // Moves to an absolute byte offset.
    bool SeekByte(uint64_t offset);

private:
    int ByteAt(uint64_t offset);

    int m_fd = -1;
    int64_t m_size = -1;
    // As large as the file, up to a most: made without clearing, as only the bytes a read put
    // there are looked at.
    std::unique_ptr<uint8_t[]> m_buffer;
    size_t m_bufferSize = 0;
    uint64_t m_bufferStart = 0;  // file offset of m_buffer[0]
    size_t m_bufferFill = 0;
    uint64_t m_bits = 0;
    bool m_end = false;
    bool m_error = false;
};

}  // namespace vts::mux

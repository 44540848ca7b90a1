// The output stream the information files are written to: an in-memory file with a position,
// saved to disk in one piece once the whole file is complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/base/types.h"

class CIfoStream {
public:
    bool IsOpen() const { return m_open; }
    void Close() { m_open = false; }
    long Tell() const { return static_cast<long>(m_pos); }
    // Moves the position; the gap a later write leaves behind reads as zeros.
    bool Seek(long position);
    bool Write(const void* data, size_t size);
    // Zero bytes up to `target`; false when the position is already beyond it.
    bool PadTo(long target);
    const std::vector<uint8_t>& Bytes() const { return m_data; }
    // Writes the bytes to a new file (replacing an old one).
    bool SaveTo(LPCWSTR path) const;

private:
    std::vector<uint8_t> m_data;
    size_t m_pos = 0;
    bool m_open = true;
};

// Builds the big-endian bytes of one record before it goes to the stream.
class CBeBytes {
public:
    explicit CBeBytes(size_t reserve = 0) { m_bytes.reserve(reserve); }
    CBeBytes& U8(uint32_t v) {
        m_bytes.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    CBeBytes& U16(uint32_t v) { return U8(v >> 8).U8(v); }
    CBeBytes& U32(uint32_t v) { return U16(v >> 16).U16(v); }
    CBeBytes& U48(uint64_t v) { return U16(static_cast<uint32_t>(v >> 32)).U32(static_cast<uint32_t>(v)); }
    CBeBytes& U64(uint64_t v) { return U32(static_cast<uint32_t>(v >> 32)).U32(static_cast<uint32_t>(v)); }
    CBeBytes& Raw(const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        m_bytes.insert(m_bytes.end(), b, b + n);
        return *this;
    }
    CBeBytes& Zeros(size_t n) {
        m_bytes.insert(m_bytes.end(), n, 0);
        return *this;
    }
    // Zeros up to an absolute offset inside the record.
    CBeBytes& ZerosTo(size_t offset) {
        if (m_bytes.size() < offset) m_bytes.resize(offset, 0);
        return *this;
    }
    size_t Size() const { return m_bytes.size(); }
    const uint8_t* Data() const { return m_bytes.data(); }
    bool WriteTo(CIfoStream* s) const { return s && s->Write(m_bytes.data(), m_bytes.size()); }

private:
    std::vector<uint8_t> m_bytes;
};

#include "vtsauthor/mux/bit_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vtsauthor/mux/mux_state.h"

namespace vts::mux {
namespace {
constexpr size_t kBufferSize = 2 << 20;
}

bool CBitReader::Open(const std::wstring& path) {
    Close();
    m_fd = ::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) return false;
    struct stat st;
    if (fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        Close();
        return false;
    }
    m_size = st.st_size;
    const size_t want = static_cast<size_t>(std::clamp<int64_t>(m_size, 1, kBufferSize));
    if (want != m_bufferSize) {
        m_buffer.reset(new (std::nothrow) uint8_t[want]);
        m_bufferSize = m_buffer ? want : 0;
        if (!m_buffer) {
            Close();
            return false;
        }
    }
    return true;
}

void CBitReader::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_size = -1;
    m_bufferStart = 0;
    m_bufferFill = 0;
    m_bits = 0;
    m_end = m_error = false;
}

int CBitReader::ByteAt(uint64_t offset) {
    if (offset >= m_bufferStart && offset < m_bufferStart + m_bufferFill)
        return m_buffer[offset - m_bufferStart];
    if (m_fd < 0 || offset >= static_cast<uint64_t>(m_size)) return -1;
    size_t fill = 0;
    while (fill < m_bufferSize) {
        ssize_t n = ::pread(m_fd, m_buffer.get() + fill, m_bufferSize - fill,
                            static_cast<off_t>(offset + fill));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) m_error = true;
        if (n <= 0) break;
        fill += static_cast<size_t>(n);
    }
    m_bufferStart = offset;
    m_bufferFill = fill;
    return fill ? m_buffer[0] : -1;
}

uint32_t CBitReader::GetBits(int count) {
    uint32_t value = 0;
    while (count > 0) {
        const int byte = ByteAt(m_bits >> 3);
        if (byte < 0) {
            m_end = true;
            value <<= count;
            m_bits += count;
            return value;
        }
        const int bitInByte = static_cast<int>(m_bits & 7);
        const int available = 8 - bitInByte;
        const int take = count < available ? count : available;
        const uint32_t bits = (static_cast<uint32_t>(byte) >> (available - take)) & ((1u << take) - 1);
        value = (take == 32 ? 0 : value << take) | bits;
        m_bits += take;
        count -= take;
    }
    return value;
}

int CBitReader::NextStartCode() {
    Align();
    // The buffered bytes are searched for the 0x01 of a prefix with memchr, and the two bytes
    // before it checked; only bytes read in this search count, so a prefix needs two zeros
    // from here on. `before` holds the two bytes before the current chunk (0xFFFF: none).
    uint64_t pos = m_bits >> 3;
    uint32_t before = 0xFFFF;
    for (;;) {
        if (ByteAt(pos) < 0) {
            m_bits = pos << 3;
            m_end = true;
            return -1;
        }
        const uint8_t* buf = m_buffer.get();
        const size_t first = static_cast<size_t>(pos - m_bufferStart), fill = m_bufferFill;
        size_t i = first;
        while (i < fill) {
            const void* hit = std::memchr(buf + i, 1, fill - i);
            if (!hit) break;
            const size_t k = static_cast<size_t>(static_cast<const uint8_t*>(hit) - buf);
            const uint32_t b1 = k >= first + 1 ? buf[k - 1] : (before & 0xFF);
            const uint32_t b2 = k >= first + 2 ? buf[k - 2] : k == first + 1 ? (before & 0xFF) : (before >> 8);
            if (b1 == 0 && b2 == 0) {
                const uint64_t codeAt = m_bufferStart + k + 1;
                const int code = ByteAt(codeAt);
                if (code < 0) {
                    m_bits = codeAt << 3;
                    m_end = true;
                    return -1;
                }
                m_bits = (codeAt + 1) << 3;
                return code;
            }
            i = k + 1;
        }
        before = fill - first >= 2 ? (static_cast<uint32_t>(buf[fill - 2]) << 8) | buf[fill - 1]
                                   : ((before << 8) | buf[fill - 1]) & 0xFFFF;
        pos = m_bufferStart + fill;
    }
}

bool CBitReader::FindCode(uint32_t code) {
    Align();
    uint32_t last = 0xFFFFFFFF;
    uint64_t read = 0;
    for (;;) {
        const int byte = ByteAt(m_bits >> 3);
        if (byte < 0) {
            m_end = true;
            return false;
        }
        m_bits += 8;
        ++read;
        last = (last << 8) | static_cast<uint32_t>(byte);
        if (read >= 4 && last == code) return true;
    }
}

bool CBitReader::SeekByte(uint64_t offset) {
    if (m_fd < 0 || offset > static_cast<uint64_t>(m_size)) return false;
    m_bits = offset << 3;
    m_end = false;
    return true;
}

}  // namespace vts::mux

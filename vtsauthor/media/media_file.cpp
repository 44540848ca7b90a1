#include "vtsauthor/media/media_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/kernel/path.h"

namespace vts {
namespace {
constexpr size_t kReadBuffer = 1 << 20;
// A file that grows after it was opened is read in pieces of at least this much.
constexpr int64_t kLeastReadBuffer = 64 << 10;
}

std::string NativeMediaPath(LPCWSTR path) {
    return path ? plat::ToNativePath(std::wstring_view(path)) : std::string();
}

bool CMediaReader::Open(LPCWSTR path) {
    Close();
    if (!path) return false;
    std::string native = NativeMediaPath(path);
    m_fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) return false;
    struct stat st;
    if (fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        Close();
        return false;
    }
    m_size = st.st_size;
    const size_t want = static_cast<size_t>(std::clamp<int64_t>(m_size, kLeastReadBuffer, static_cast<int64_t>(kReadBuffer)));
    if (want > m_bufferSize) {
        m_buffer.reset(new (std::nothrow) uint8_t[want]);
        m_bufferSize = m_buffer ? want : 0;
        if (!m_buffer) {
            Close();
            return false;
        }
    }
    m_next = m_end = 0;
    m_position = 0;
    return true;
}

void CMediaReader::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_size = -1;
    m_next = m_end = 0;
    m_position = 0;
}

bool CMediaReader::Fill() {
    if (m_fd < 0) return false;
    for (;;) {
        ssize_t n = ::read(m_fd, m_buffer.get(), m_bufferSize);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;  // end of file, or a read error ends the walk alike
        m_next = 0;
        m_end = static_cast<size_t>(n);
        return true;
    }
}

size_t CMediaReader::Read(void* buffer, size_t size) {
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < size) {
        if (m_next == m_end && !Fill()) break;
        size_t n = std::min(size - done, m_end - m_next);
        std::memcpy(out + done, m_buffer.get() + m_next, n);
        m_next += n;
        done += n;
    }
    m_position += done;
    return done;
}

uint64_t CMediaReader::Skip(uint64_t count) {
    uint64_t done = 0;
    uint64_t inBuffer = std::min<uint64_t>(count, m_end - m_next);
    m_next += inBuffer;
    done += inBuffer;
    if (done < count && m_fd >= 0) {
        // Beyond the buffer: seek, but never past the end of the file.
        off_t here = ::lseek(m_fd, 0, SEEK_CUR);
        uint64_t remaining = count - done;
        if (here >= 0 && m_size >= 0) {
            uint64_t left = static_cast<uint64_t>(m_size) > static_cast<uint64_t>(here)
                                ? static_cast<uint64_t>(m_size) - here
                                : 0;
            uint64_t step = std::min(remaining, left);
            if (::lseek(m_fd, static_cast<off_t>(step), SEEK_CUR) >= 0) done += step;
        }
    }
    m_position += done;
    return done;
}

namespace {
// Buffers at least this large are written behind the caller by a thread of their own.
constexpr size_t kWriteBehindFrom = 1 << 20;
}  // namespace

bool CMediaWriter::Create(LPCWSTR path, size_t bufferSize) {
    Close();
    if (!path) return false;
    std::string native = NativeMediaPath(path);
    m_fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_fd < 0) return false;
    m_fill = 0;
    if (bufferSize >= kWriteBehindFrom) {
        auto behind = std::make_unique<plat::WriteBehind>();
        if (behind->Open(bufferSize, [this](const uint8_t* data, size_t size) { return WriteOut(data, size); })) {
            m_behind = std::move(behind);
            return true;
        }
    }
    if (bufferSize != m_bufferSize) {
        // No buffer when none can be had: the file is written packet by packet.
        m_buffer.reset(bufferSize ? new (std::nothrow) uint8_t[bufferSize] : nullptr);
        m_bufferSize = m_buffer ? bufferSize : 0;
    }
    return true;
}

bool CMediaWriter::WriteOut(const uint8_t* data, size_t size) {
    while (size) {
        ssize_t n = ::write(m_fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool CMediaWriter::Spill() {
    if (!m_fill) return !m_behind || !m_behind->Failed();
    const bool ok = m_behind ? m_behind->Submit(m_fill) : WriteOut(m_buffer.get(), m_fill);
    m_fill = 0;
    return ok;
}

bool CMediaWriter::Settle() {
    const bool spilled = Spill();
    return (!m_behind || m_behind->Drain()) && spilled;
}

bool CMediaWriter::Write(const void* data, size_t size) {
    if (m_fd < 0) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    const size_t capacity = m_behind ? m_behind->Capacity() : m_bufferSize;
    if (!capacity) return WriteOut(bytes, size);
    if (m_fill + size > capacity) {
        if (!Spill()) return false;
        // Larger than the buffer: straight to the file, after what went before.
        if (size > capacity) return (!m_behind || m_behind->Drain()) && WriteOut(bytes, size);
    }
    std::memcpy(Buffer() + m_fill, bytes, size);
    m_fill += size;
    return true;
}

bool CMediaWriter::Seek(uint64_t offset) {
    if (m_fd < 0) return false;
    // The writing thread writes at the file's offset: it must be done before it moves.
    if (!Settle()) return false;
    return ::lseek(m_fd, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

bool CMediaWriter::WriteAt(uint64_t offset, const void* data, size_t size) {
    return Seek(offset) && Write(data, size);
}

bool CMediaWriter::Flush() {
    if (m_fd < 0) return false;
    return Settle();
}

void CMediaWriter::Close() {
    // What was handed to the writing thread is written before the file closes; bytes still
    // in the buffer are left out, as without the thread (Flush writes them).
    if (m_behind) {
        m_behind->Finish();
        m_behind.reset();
    }
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_fill = 0;
}

void DeleteMediaFile(LPCWSTR path) {
    if (path) ::unlink(NativeMediaPath(path).c_str());
}

}  // namespace vts

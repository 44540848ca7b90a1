#include "vtsauthor/ifo/ifo_stream.h"

#include <cstring>

#include "platform/kernel/fileapi.h"

bool CIfoStream::Seek(long position) {
    if (!m_open || position < 0) return false;
    m_pos = static_cast<size_t>(position);
    return true;
}

bool CIfoStream::Write(const void* data, size_t size) {
    if (!m_open) return false;
    if (m_data.size() < m_pos + size) m_data.resize(m_pos + size, 0);
    if (size) std::memcpy(m_data.data() + m_pos, data, size);
    m_pos += size;
    return true;
}

bool CIfoStream::PadTo(long target) {
    if (!m_open || target < 0 || m_pos > static_cast<size_t>(target)) return false;
    const size_t n = static_cast<size_t>(target) - m_pos;
    if (m_data.size() < m_pos + n) m_data.resize(m_pos + n, 0);
    std::memset(m_data.data() + m_pos, 0, n);
    m_pos += n;
    return true;
}

bool CIfoStream::SaveTo(LPCWSTR path) const {
    if (!path) return false;
    HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    size_t done = 0;
    bool ok = true;
    while (ok && done < m_data.size()) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(m_data.size() - done, 1u << 20));
        DWORD written = 0;
        ok = WriteFile(h, m_data.data() + done, chunk, &written, nullptr) && written == chunk;
        done += written;
    }
    CloseHandle(h);
    if (!ok) DeleteFileW(path);
    return ok;
}

#include "platform/base/write_behind.h"

#include <new>
#include <system_error>

namespace plat {

bool WriteBehind::Open(size_t capacity, Sink sink) {
    Finish();
    if (capacity == 0 || !sink) return false;
    for (auto& b : m_buffers) {
        b.reset(new (std::nothrow) uint8_t[capacity]);
        if (!b) {
            m_buffers[0].reset();
            m_buffers[1].reset();
            return false;
        }
    }
    m_capacity = capacity;
    m_current = 0;
    m_sink = std::move(sink);
    m_pending = -1;
    m_quit = m_failed = false;
    try {
        m_thread = std::thread([this] { Loop(); });
    } catch (const std::system_error&) {
        m_buffers[0].reset();
        m_buffers[1].reset();
        m_capacity = 0;
        return false;
    }
    return true;
}

void WriteBehind::Loop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_cv.wait(lock, [&] { return m_quit || m_pending >= 0; });
        if (m_pending < 0) return;  // quit with nothing left
        const int index = m_pending;
        const size_t size = m_pendingSize;
        const bool skip = m_failed;
        lock.unlock();
        const bool ok = skip || size == 0 || m_sink(m_buffers[index].get(), size);
        lock.lock();
        if (!ok) m_failed = true;
        m_pending = -1;
        m_cv.notify_all();
    }
}

bool WriteBehind::Submit(size_t size) {
    if (!IsOpen()) return false;
    std::unique_lock<std::mutex> lock(m_mutex);
    // The other buffer becomes the producer's: the sink must be done with it.
    m_cv.wait(lock, [&] { return m_pending < 0; });
    if (m_failed) return false;
    m_pending = m_current;
    m_pendingSize = size < m_capacity ? size : m_capacity;
    m_current = 1 - m_current;
    m_cv.notify_all();
    return true;
}

bool WriteBehind::Drain() {
    if (!IsOpen()) return !m_failed;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait(lock, [&] { return m_pending < 0; });
    return !m_failed;
}

bool WriteBehind::Finish() {
    if (!IsOpen()) return !m_failed;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [&] { return m_pending < 0; });
        m_quit = true;
    }
    m_cv.notify_all();
    m_thread.join();
    m_buffers[0].reset();
    m_buffers[1].reset();
    m_capacity = 0;
    m_sink = nullptr;
    return !m_failed;
}

bool WriteBehind::Failed() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failed;
}

}  // namespace plat

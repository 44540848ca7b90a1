// Writing behind a producer: the producer fills one buffer while a thread of this object
// hands the buffer filled before to a sink (a file write). Two buffers of a fixed size take
// turns, so the data reaches the sink in the order it was submitted, in the same pieces, and
// the producer waits only when it has filled a buffer before the sink took the previous one.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace plat {

class WriteBehind {
public:
    // Writes all `size` bytes or fails.
    using Sink = std::function<bool(const uint8_t* data, size_t size)>;

    WriteBehind() = default;
    ~WriteBehind() { Finish(); }
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // Two buffers of `capacity` bytes and the thread. False when either cannot be had; the
    // object is then not open and the caller writes for itself.
    bool Open(size_t capacity, Sink sink);
    bool IsOpen() const { return m_thread.joinable(); }
    size_t Capacity() const { return m_capacity; }
    // The buffer the producer fills now.
    uint8_t* Buffer() const { return m_buffers[m_current].get(); }
    // Hands the first `size` bytes of Buffer() to the sink and makes the other buffer the
    // current one, once the sink is done with it. False once any write has failed: nothing
    // more is written after a failure.
    bool Submit(size_t size);
    // Waits until every submitted buffer is written; false when a write failed. The object
    // stays open.
    bool Drain();
    // Drains, ends the thread and frees the buffers; false when a write failed.
    bool Finish();
    bool Failed() const;

private:
    void Loop();

    std::unique_ptr<uint8_t[]> m_buffers[2];
    size_t m_capacity = 0;
    int m_current = 0;
    Sink m_sink;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    // Under the mutex: a buffer waiting for the sink or being written (-1: none), its size,
    // the end, a failed write.
    int m_pending = -1;
    size_t m_pendingSize = 0;
    bool m_quit = false;
    bool m_failed = false;
};

}  // namespace plat

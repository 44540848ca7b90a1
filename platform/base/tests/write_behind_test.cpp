// A producer filling buffers while a thread writes the ones filled before.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/base/write_behind.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The sink is held back on each piece until the producer has scribbled over the buffer it
// got back from Submit: the sink must still see every piece as it was submitted, in order
// and whole.
TEST(WriteBehind, PiecesReachTheSinkWholeAndInOrderWhileTheProducerGoesOn) {
    std::mutex m;
    std::condition_variable cv;
    int released = 0;  // pieces the sink may write
    std::vector<Bytes> seen;
    plat::WriteBehind w;
    ASSERT_TRUE(w.Open(64, [&](const uint8_t* data, size_t size) {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return released > static_cast<int>(seen.size()); });
        seen.emplace_back(data, data + size);
        return true;
    }));
    EXPECT_EQ(w.Capacity(), 64u);
    std::vector<Bytes> sent;
    for (int piece = 0; piece < 9; ++piece) {
        const size_t size = piece == 4 ? 0 : 1 + (piece * 23) % 64;
        std::memset(w.Buffer(), 0xEE, 64);  // what a producer overwriting a busy buffer would leave
        for (size_t k = 0; k < size; ++k) w.Buffer()[k] = static_cast<uint8_t>(piece * 16 + k);
        ASSERT_TRUE(w.Submit(size));
        if (size) {
            sent.emplace_back(size);
            for (size_t k = 0; k < size; ++k) sent.back()[k] = static_cast<uint8_t>(piece * 16 + k);
        }
        // Only now, with the producer's next buffer scribbled over, may the sink write it.
        std::memset(w.Buffer(), 0xEE, 64);
        std::lock_guard<std::mutex> lock(m);
        released = static_cast<int>(sent.size());
        cv.notify_all();
    }
    EXPECT_TRUE(w.Drain());
    EXPECT_TRUE(w.Finish());
    EXPECT_EQ(seen, sent);
}

TEST(WriteBehind, AFailedWriteStopsTheRestAndIsReported) {
    int calls = 0;
    plat::WriteBehind w;
    ASSERT_TRUE(w.Open(16, [&](const uint8_t*, size_t) { return ++calls != 2; }));
    bool refused = false;
    for (int piece = 0; piece < 6 && !refused; ++piece) refused = !w.Submit(8);
    EXPECT_FALSE(w.Drain());
    EXPECT_TRUE(w.Failed());
    EXPECT_FALSE(w.Submit(8));
    EXPECT_FALSE(w.Finish());
    EXPECT_EQ(calls, 2);  // nothing written after the failure
    EXPECT_FALSE(w.Open(0, [](const uint8_t*, size_t) { return true; }));
    EXPECT_FALSE(w.IsOpen());
    EXPECT_FALSE(w.Submit(1));
}

}  // namespace

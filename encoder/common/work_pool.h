// A small pool of worker threads that the engines use to spread the rows of a picture over
// the processor's cores. The caller's thread takes rows as well, so a pool of one thread
// runs everything on the caller's thread. Work is handed out as row indices in increasing
// order; a job whose rows depend on the row above waits on that row's progress with
// `WaitRow`, which never deadlocks because every row it waits for was handed out earlier and
// is being worked on by a thread that does not wait on a later row.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace mpegenc {

class WorkPool {
public:
    // threads <= 0: one per processor core.
    explicit WorkPool(int threads);
    ~WorkPool();
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    int Threads() const { return static_cast<int>(workers_.size()) + 1; }

    // Runs job(row) for row = 0 .. rows - 1 on all threads and returns when every row is
    // done. Rows are handed out in increasing order.
    void Run(int rows, const std::function<void(int)>& job);

    // Runs unit(r, c) for every cell of a rows x cols grid, where a cell may start only when
    // the cell to its left and the cell above right of it (above, in the last column) are
    // done, then rowDone(r) on the thread that finished row r. Every thread takes whichever
    // cell is ready, so a thread the system holds back delays one cell, not a whole row.
    // stop() is asked after every cell; once it answers true no further cell starts and
    // RunGrid returns false.
    bool RunGrid(int rows, int cols, const std::function<void(int, int)>& unit,
                 const std::function<void(int)>& rowDone, const std::function<bool()>& stop);

private:
    void WorkerLoop();
    void TakeRows(const std::function<void(int)>& job, int rows);

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void(int)>* job_ = nullptr;
    int rows_ = 0;
    std::atomic<int> next_{0};
    int busy_ = 0;
    uint64_t generation_ = 0;
    bool stop_ = false;
    // Grid state: per row the next column to claim and the columns done; a counter of
    // finished cells that idle threads sleep on.
    std::unique_ptr<std::atomic<int>[]> next_col_;
    std::unique_ptr<std::atomic<int>[]> done_col_;
    int gridRows_ = 0;
    std::atomic<int> finished_{0};
    std::atomic<int> sleepers_{0};
};

// The number of threads a pool asked for `threads` gets: threads itself when above 0, else
// the processor's cores (at least 1).
int work_pool_threads(int threads);

}  // namespace mpegenc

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

    // Wavefront support for jobs run by Run: a row publishes how many of its units are done,
    // and a row waits until the row above has done at least `units`.
    void ResetProgress(int rows);
    void PublishRow(int row, int done);
    void WaitRow(int row, int units);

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
    std::unique_ptr<std::atomic<int>[]> progress_;
    std::unique_ptr<std::atomic<int>[]> sleepers_;
    int progressRows_ = 0;
};

// The number of threads a pool asked for `threads` gets: threads itself when above 0, else
// the processor's cores (at least 1).
int work_pool_threads(int threads);

}  // namespace mpegenc

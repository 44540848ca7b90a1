#include "encoder/common/work_pool.h"

#include <algorithm>
#include <system_error>

namespace mpegenc {

int work_pool_threads(int threads) {
    if (threads > 0) return threads;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? static_cast<int>(cores) : 1;
}

WorkPool::WorkPool(int threads) {
    const int n = work_pool_threads(threads);
    workers_.reserve(static_cast<size_t>(n - 1));
    // A thread the system refuses leaves the pool smaller; the work is the same.
    try {
        for (int i = 1; i < n; ++i) workers_.emplace_back([this] { WorkerLoop(); });
    } catch (const std::system_error&) {
    }
}

WorkPool::~WorkPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
}

void WorkPool::TakeRows(const std::function<void(int)>& job, int rows) {
    for (;;) {
        const int row = next_.fetch_add(1, std::memory_order_relaxed);
        if (row >= rows) return;
        job(row);
    }
}

void WorkPool::WorkerLoop() {
    uint64_t seen = 0;
    for (;;) {
        const std::function<void(int)>* job = nullptr;
        int rows = 0;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
            if (stop_) return;
            seen = generation_;
            // A worker that wakes after the caller finished the rows finds no job.
            if (!job_) continue;
            job = job_;
            rows = rows_;
            ++busy_;
        }
        TakeRows(*job, rows);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (--busy_ == 0) done_.notify_all();
        }
    }
}

void WorkPool::Run(int rows, const std::function<void(int)>& job) {
    if (rows <= 0) return;
    if (workers_.empty() || rows == 1) {
        for (int r = 0; r < rows; ++r) job(r);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job_ = &job;
        rows_ = rows;
        next_.store(0, std::memory_order_relaxed);
        ++generation_;
    }
    wake_.notify_all();
    TakeRows(job, rows);
    // Every worker that picked up this generation has finished its last row once busy_ is
    // back at 0; a worker that wakes later finds no rows left and touches nothing.
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return busy_ == 0; });
    rows_ = 0;
    job_ = nullptr;
}

bool WorkPool::RunGrid(int rows, int cols, const std::function<void(int, int)>& unit,
                       const std::function<void(int)>& rowDone, const std::function<bool()>& stop) {
    if (rows <= 0 || cols <= 0) return true;
    if (rows > gridRows_) {
        next_col_.reset(new std::atomic<int>[static_cast<size_t>(rows)]);
        done_col_.reset(new std::atomic<int>[static_cast<size_t>(rows)]);
        gridRows_ = rows;
    }
    for (int r = 0; r < rows; ++r) {
        next_col_[r].store(0, std::memory_order_relaxed);
        done_col_[r].store(0, std::memory_order_relaxed);
    }
    finished_.store(0, std::memory_order_relaxed);
    sleepers_.store(0, std::memory_order_relaxed);
    std::atomic<bool> stopped{false};
    std::atomic<int> firstOpen{0};  // rows above it are done
    const int total = rows * cols;
    auto worker = [&](int) {
        for (;;) {
            if (stopped.load(std::memory_order_relaxed)) return;
            const int seen = finished_.load(std::memory_order_acquire);
            if (seen >= total) return;
            // The first ready cell from the top: a row whose last cell is done and whose row
            // above is far enough ahead. Rows below the first one not yet started cannot be
            // ready.
            bool ran = false;
            for (int r = firstOpen.load(std::memory_order_relaxed); r < rows; ++r) {
                const int c = next_col_[r].load(std::memory_order_acquire);
                if (c >= cols) continue;
                if (done_col_[r].load(std::memory_order_acquire) != c) {
                    if (c == 0) break;
                    continue;  // a cell of this row is under way
                }
                if (r > 0 && done_col_[r - 1].load(std::memory_order_acquire) < std::min(c + 2, cols)) {
                    if (c == 0) break;
                    continue;
                }
                int expected = c;
                if (!next_col_[r].compare_exchange_strong(expected, c + 1, std::memory_order_acq_rel)) {
                    ran = true;  // another thread took it: look again at once
                    break;
                }
                unit(r, c);
                if (stop()) stopped.store(true, std::memory_order_relaxed);
                done_col_[r].store(c + 1, std::memory_order_release);
                if (c + 1 == cols) {
                    if (!stopped.load(std::memory_order_relaxed)) rowDone(r);
                    int open = firstOpen.load(std::memory_order_relaxed);
                    while (open < rows && done_col_[open].load(std::memory_order_acquire) == cols &&
                           !firstOpen.compare_exchange_weak(open, open + 1, std::memory_order_relaxed)) {
                    }
                }
                const int now = finished_.fetch_add(1, std::memory_order_seq_cst) + 1;
                // A finished cell readies at most the one to its right, which this thread
                // takes next, and one in the row below: one sleeper is enough, except at the
                // end or a stop, when every sleeper must see it.
                if (sleepers_.load(std::memory_order_seq_cst) > 0) {
                    if (now >= total || stopped.load(std::memory_order_relaxed))
                        finished_.notify_all();
                    else
                        finished_.notify_one();
                }
                ran = true;
                break;
            }
            if (ran) continue;
            // Nothing ready: the cells that would make one ready are under way on other
            // threads. Spin briefly, then sleep until a cell finishes.
            bool moved = false;
            for (int spin = 0; spin < 200 && !moved; ++spin) {
#if defined(__x86_64__) || defined(__i386__)
                __builtin_ia32_pause();
#endif
                moved = finished_.load(std::memory_order_acquire) != seen || stopped.load(std::memory_order_relaxed);
            }
            if (moved) continue;
            sleepers_.fetch_add(1, std::memory_order_seq_cst);
            if (finished_.load(std::memory_order_seq_cst) == seen && !stopped.load(std::memory_order_relaxed))
                finished_.wait(seen, std::memory_order_seq_cst);
            sleepers_.fetch_sub(1, std::memory_order_seq_cst);
        }
    };
    Run(Threads(), worker);
    // A thread that saw the stop while others slept on the counter wakes them.
    return !stopped.load();
}

}  // namespace mpegenc

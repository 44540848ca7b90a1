#include "encoder/common/work_pool.h"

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

void WorkPool::ResetProgress(int rows) {
    if (rows > progressRows_) {
        progress_.reset(new std::atomic<int>[static_cast<size_t>(rows)]);
        sleepers_.reset(new std::atomic<int>[static_cast<size_t>(rows)]);
        progressRows_ = rows;
    }
    for (int r = 0; r < rows; ++r) {
        progress_[r].store(0, std::memory_order_relaxed);
        sleepers_[r].store(0, std::memory_order_relaxed);
    }
}

void WorkPool::PublishRow(int row, int done) {
    progress_[row].store(done, std::memory_order_seq_cst);
    // A wake-up is a system call: only when a thread sleeps on this row.
    if (sleepers_[row].load(std::memory_order_seq_cst) > 0) progress_[row].notify_all();
}

void WorkPool::WaitRow(int row, int units) {
    // The row above is being worked on by a running thread and its next unit is usually
    // microseconds away: a short spin first, then a sleep until that row publishes (on a
    // busy machine the thread it waits for may not be running).
    for (int spin = 0; spin < 200; ++spin) {
        if (progress_[row].load(std::memory_order_acquire) >= units) return;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    sleepers_[row].fetch_add(1, std::memory_order_seq_cst);
    for (int seen = progress_[row].load(std::memory_order_seq_cst); seen < units;
         seen = progress_[row].load(std::memory_order_seq_cst))
        progress_[row].wait(seen, std::memory_order_seq_cst);
    sleepers_[row].fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace mpegenc

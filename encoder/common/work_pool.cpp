#include "encoder/common/work_pool.h"

#include <algorithm>
#include <climits>
#include <ctime>
#include <cstdlib>

#if defined(__linux__)
#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif
#include <system_error>

namespace mpegenc {

namespace {
// A pause takes about twenty nanoseconds on the processors the engine meets (measured: 21 ns
// on a current x86-64 core; older ones take up to twice that). Most spins below stay within a
// few microseconds: a wait that lasts longer costs its thread a sleep and its waker a system
// call, which is cheaper than a core kept busy on the pause for the whole wait.
//
// Pauses a thread spins for a job or for the next grid before it sleeps: about four
// microseconds, enough to catch a job handed out right after the one before.
constexpr int kSpin = 200;
// A thread waiting for a count another raises (Progress: the coding thread's rows of an
// anchor, a B picture's rebuilt rows) spins about four microseconds, then sleeps until the
// count it needs is reached.
constexpr int kProgressSpin = 200;
// A row's thread waiting for the row above spins about forty microseconds before it sleeps.
// The row above is being worked on, so the wait is mostly a cell or two; but a sleeper takes
// tens of microseconds to come back to its core on a virtual machine, and a row that sleeps
// holds up every row below it, a sleep apiece. (Paired runs of the whole job at eight threads:
// with every worker serving, a four-microsecond spin cost about a third more wall time.)
constexpr int kRowSpin = 2000;
// The follower's spin for a row: about eight microseconds. The follower (the coding thread)
// is the one every picture waits for, and it spins only for a row that is nearly done.
constexpr int kFollowSpin = 400;
// The follower spins for a row only when at most this many of its cells are still to be
// done (see WaitCount).
constexpr int kNearCells = 4;

// Sleeps while the counter holds `seen`, and wakes every sleeper on a counter: the futex
// itself, with no spinning or yielding of its own around it.
static_assert(sizeof(std::atomic<int>) == sizeof(int), "a counter is the futex word itself");

void WaitWhile(std::atomic<int>& counter, int seen) {
#if defined(__linux__)
    syscall(SYS_futex, reinterpret_cast<int*>(&counter), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
#else
    counter.wait(seen);
#endif
}

void WakeAll(std::atomic<int>& counter) {
#if defined(__linux__)
    syscall(SYS_futex, reinterpret_cast<int*>(&counter), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
#else
    counter.notify_all();
#endif
}

// Sleeps while the counter holds `seen`, for at most `nanoseconds`.
void SleepWhile(std::atomic<int>& counter, int seen, long nanoseconds) {
#if defined(__linux__)
    timespec timeout{0, nanoseconds};
    syscall(SYS_futex, reinterpret_cast<int*>(&counter), FUTEX_WAIT_PRIVATE, seen, &timeout, nullptr, 0);
#else
    (void)nanoseconds;
    if (counter.load() == seen) std::this_thread::yield();
#endif
}

void WakeOne(std::atomic<int>& counter) {
#if defined(__linux__)
    syscall(SYS_futex, reinterpret_cast<int*>(&counter), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
#else
    counter.notify_one();
#endif
}
}  // namespace

int work_pool_threads(int threads) {
    if (threads > 0) return threads;
#if defined(__linux__)
    // The processors this process may run on: a run confined to some of the machine's (a
    // processor mask, a container's set) that sized its pool for all of them would have its
    // threads take turns on the few, each spinning while the one it waits for is off its core.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0 && CPU_COUNT(&allowed) > 0) return CPU_COUNT(&allowed);
#endif
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? static_cast<int>(cores) : 1;
}

WorkPool::WorkPool(int threads, std::function<void()> threadStart) {
    const int n = work_pool_threads(threads);
    workers_.reserve(static_cast<size_t>(n - 1));
    // A thread the system refuses leaves the pool smaller; the work is the same.
    try {
        for (int i = 1; i < n; ++i)
            workers_.emplace_back([this, threadStart] {
                if (threadStart) threadStart();
                WorkerLoop();
            });
    } catch (const std::system_error&) {
    }
}

WorkPool::~WorkPool() {
    EndServing();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        posted_.store(~uint64_t{0}, std::memory_order_release);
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
        // The engines hand out jobs in quick succession (the strips of a frame, the rows of a
        // picture): a short spin catches the next without a sleep and a wake-up.
        for (int spin = 0; spin < kSpin && posted_.load(std::memory_order_acquire) == seen; ++spin) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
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

void WorkPool::Start(int rows, const std::function<void(int)>& job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job_ = &job;
        rows_ = rows;
        next_.store(0, std::memory_order_relaxed);
        ++generation_;
        posted_.store(generation_, std::memory_order_release);
    }
    wake_.notify_all();
}

void WorkPool::Join() {
    // Every row was taken once next_ has passed the last, and a worker that took one counts
    // in busy_ until it has finished: both together mean the job is done. A worker that
    // wakes later finds no rows left and touches nothing.
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return busy_ == 0 && next_.load(std::memory_order_relaxed) >= rows_; });
    rows_ = 0;
    job_ = nullptr;
}

void WorkPool::Run(int rows, const std::function<void(int)>& job) {
    if (rows <= 0) return;
    // The workers serve begun grids: a grid still running keeps them, the job runs here.
    bool gridsRunning = false;
    for (const std::atomic<Wavefront*>& slot : active_) gridsRunning |= slot.load(std::memory_order_relaxed) != nullptr;
    if (!gridsRunning) EndServing();
    if (workers_.empty() || rows == 1 || gridsRunning) {
        for (int r = 0; r < rows; ++r) job(r);
        return;
    }
    Start(rows, job);
    TakeRows(job, rows);
    Join();
}

bool WorkPool::RunGrid(int rows, int cols, const std::function<void(int, int)>& unit,
                       const std::function<void(int)>& rowDone, const std::function<bool()>& stop) {
    return Grid(rows, cols, unit, rowDone, stop, nullptr);
}

bool WorkPool::RunGridFollowed(int rows, int cols, const std::function<void(int, int)>& unit,
                               const std::function<void(int)>& rowDone, const std::function<bool()>& stop,
                               const std::function<void(int)>& follow) {
    return Grid(rows, cols, unit, rowDone, stop, &follow);
}

void WorkPool::PrepareGrid(Wavefront& g, int rows, int cols, std::function<void(int, int)> unit,
                           std::function<void(int)> rowDone, std::function<bool()> stop) {
    if (rows > g.capacity) {
        g.row.reset(new Wavefront::Row[static_cast<size_t>(rows)]);
        g.capacity = rows;
    }
    for (int r = 0; r < rows; ++r) {
        g.row[r].done.store(0, std::memory_order_relaxed);
        for (std::atomic<int>& w : g.row[r].wanted) w.store(0, std::memory_order_relaxed);
    }
    g.rows = rows;
    g.cols = cols;
    g.next.store(0, std::memory_order_relaxed);
    g.finished.store(0, std::memory_order_relaxed);
    g.stopped.store(false, std::memory_order_relaxed);
    g.unit = std::move(unit);
    g.rowDone = std::move(rowDone);
    g.stop = std::move(stop);
}

// Marks every row stopped and wakes whoever sleeps on one, so that no thread waits for a row
// that will not go on.
void WorkPool::StopGrid(Wavefront& g) {
    if (g.stopped.exchange(true)) return;
    for (int r = 0; r < g.rows; ++r) {
        g.row[r].done.fetch_add(kGridStopped, std::memory_order_seq_cst);
        WakeAll(g.row[r].done);
    }
}

// Waits until a row's count reaches `need` or the grid is stopped; false on a stop. Two
// threads may sleep on a row, the one of the row below (slot 0) and the follower (slot 1);
// each says in its slot what count it waits for, so that the row's thread wakes it only once
// that count is reached, not at every cell.
//
// The follower spins only for a row that is nearly done: one with more than kNearCells cells
// to go takes longer than the spin (a cell of the motion search takes one to a few
// microseconds, a row's end its prediction and transform besides), and the follower sleeps at
// once, to be woken by the row's thread when the row is done.
bool WorkPool::WaitCount(Wavefront::Row& row, int need, int slot) {
    int v = row.done.load(std::memory_order_acquire);
    const int spins = slot == 1 ? (need - v > kNearCells ? 0 : kFollowSpin) : kRowSpin;
    for (int spin = 0; v < need && spin < spins; ++spin) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        v = row.done.load(std::memory_order_acquire);
    }
    while (v < need) {
        row.wanted[slot].store(need, std::memory_order_seq_cst);
        v = row.done.load(std::memory_order_seq_cst);
        if (v < need) WaitWhile(row.done, v);
        row.wanted[slot].store(0, std::memory_order_relaxed);
        v = row.done.load(std::memory_order_acquire);
    }
    return v < kGridStopped;
}

// A row of a grid, each cell once the row above is far enough. A row's count runs to cols as
// its cells finish and to cols + 1 once its rowDone has.
void WorkPool::GridRow(Wavefront& g, int r) {
    // The thread that wakes a sleeper also clears its slot: a sleeper takes a while to come
    // back to its core (on a virtual machine tens of microseconds, many cells), and the cells
    // done meanwhile would otherwise each wake it again, a system call apiece.
    auto advance = [](Wavefront::Row& row) {
        const int v = row.done.fetch_add(1, std::memory_order_seq_cst) + 1;
        bool wake = false;
        for (std::atomic<int>& wanted : row.wanted) {
            int w = wanted.load(std::memory_order_seq_cst);
            while (w && v >= w) {
                if (wanted.compare_exchange_weak(w, 0, std::memory_order_seq_cst)) {
                    wake = true;
                    break;
                }
            }
        }
        if (wake) WakeAll(row.done);
    };
    const int cols = g.cols;
    Wavefront::Row& row = g.row[r];
    for (int c = 0; c < cols; ++c) {
        if (r > 0 && !WaitCount(g.row[r - 1], std::min(c + 2, cols), 0)) return;
        if (g.stopped.load(std::memory_order_relaxed)) return;
        g.unit(r, c);
        if (g.stop()) {
            StopGrid(g);
            return;
        }
        advance(row);
    }
    if (g.stopped.load(std::memory_order_relaxed)) return;
    g.rowDone(r);
    g.finished.fetch_add(1, std::memory_order_release);
    advance(row);
}

// A thread's share of a grid: whole rows in increasing order.
void WorkPool::GridWork(Wavefront& g) {
    for (;;) {
        const int r = g.next.fetch_add(1, std::memory_order_relaxed);
        if (r >= g.rows || g.stopped.load(std::memory_order_relaxed)) return;
        GridRow(g, r);
    }
}

// Takes and works one row of the begun grids, the older grids' first; false when none has a
// row left. A thread counts among a grid's users from before it looks at the grid's rows
// until it has finished its row, and looks only if the grid is still begun after it counted
// itself, so that once EndGrid has taken the grid out and seen no users, no thread touches it.
bool WorkPool::TakeGridRow() {
    // The slots hold the grids from the oldest on, and a grid only ever moves to the slot
    // before its own: a grid read from a later slot is never older than one read before it.
    for (std::atomic<Wavefront*>& slot : active_) {
        Wavefront* w = slot.load(std::memory_order_seq_cst);
        if (!w) continue;
        w->users.fetch_add(1, std::memory_order_seq_cst);
        bool begun = false;
        for (std::atomic<Wavefront*>& other : active_) begun |= other.load(std::memory_order_seq_cst) == w;
        if (!begun) {
            w->users.fetch_sub(1, std::memory_order_seq_cst);
            continue;
        }
        bool took = false;
        if (w->next.load(std::memory_order_relaxed) < w->rows && !w->stopped.load(std::memory_order_relaxed)) {
            const int r = w->next.fetch_add(1, std::memory_order_relaxed);
            if (r < w->rows && !w->stopped.load(std::memory_order_relaxed)) {
                GridRow(*w, r);
                took = true;
            }
        }
        w->users.fetch_sub(1, std::memory_order_seq_cst);
        if (took) return true;
    }
    return false;
}

void WorkPool::ServeGrids() {
    bool idle = false;  // the last sleep ended with no grid begun
    for (;;) {
        const int seen = posted_grids_.load(std::memory_order_seq_cst);
        if (TakeGridRow()) {
            idle = false;
            continue;
        }
        if (serve_end_.load(std::memory_order_seq_cst)) return;
        // Rows appear only with a grid begun, which raises the count: a short spin catches
        // the next picture's grid without a sleep. A worker that has slept through a whole
        // step with no grid begun sleeps again without it: the spin after every step would
        // cost about a twentieth of its core while it waits.
        int spin = idle ? kSpin : 0;
        for (; spin < kSpin && posted_grids_.load(std::memory_order_acquire) == seen; ++spin) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        if (spin < kSpin) continue;
        // Asleep, looking again every 200 microseconds: a grid begun while the one before is
        // still worked on is wanted only later, so nobody need wake the workers for it. The
        // caller's thread wakes one sleeper only when it waits for a row itself, and each
        // woken thread wakes the next.
        sleepers_.fetch_add(1, std::memory_order_seq_cst);
        if (posted_grids_.load(std::memory_order_seq_cst) == seen) SleepWhile(posted_grids_, seen, 200000);
        idle = posted_grids_.load(std::memory_order_relaxed) == seen;
        if (sleepers_.fetch_sub(1, std::memory_order_seq_cst) > 1 &&
            posted_grids_.load(std::memory_order_relaxed) != seen)
            WakeOne(posted_grids_);
    }
}

// The workers leave ServeGrids once no grid is begun any more; the pool's other jobs then
// have them again.
void WorkPool::EndServing() {
    if (!serving_) return;
    serve_end_.store(true, std::memory_order_seq_cst);
    posted_grids_.fetch_add(1, std::memory_order_seq_cst);
    WakeAll(posted_grids_);
    Join();
    serving_ = false;
}

bool WorkPool::Grid(int rows, int cols, const std::function<void(int, int)>& unit,
                    const std::function<void(int)>& rowDone, const std::function<bool()>& stop,
                    const std::function<void(int)>* follow) {
    if (rows <= 0 || cols <= 0) return true;
    if (follow && workers_.empty()) {
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                unit(r, c);
                if (stop()) return false;
            }
            rowDone(r);
            (*follow)(r);
        }
        return true;
    }
    if (!follow) {
        PrepareGrid(grid_, rows, cols, unit, rowDone, stop);
        Run(Threads(), [this](int) { GridWork(grid_); });
        return !grid_.stopped.load();
    }
    BeginGrid(grid_, rows, cols, unit, rowDone, stop);
    for (int r = 0; r < rows && WaitGridRow(grid_, r); ++r) (*follow)(r);
    return EndGrid(grid_);
}

void WorkPool::BeginGrid(Wavefront& g, int rows, int cols, std::function<void(int, int)> unit,
                         std::function<void(int)> rowDone, std::function<bool()> stop) {
    PrepareGrid(g, std::max(rows, 0), std::max(cols, 0), std::move(unit), std::move(rowDone), std::move(stop));
    if (g.rows == 0 || g.cols == 0) {
        // Nothing to do: every row counts as finished.
        g.rows = 0;
        return;
    }
    if (workers_.empty()) {
        GridWork(g);
        return;
    }
    // The first free slot; every slot taken: the oldest grid must end before another is begun.
    int free = 0;
    while (free < kMaxGrids && active_[free].load(std::memory_order_relaxed)) ++free;
    if (free == kMaxGrids) std::abort();
    g.running = true;
    active_[free].store(&g, std::memory_order_seq_cst);
    if (!serving_) {
        serve_end_.store(false, std::memory_order_relaxed);
        if (!serve_) serve_ = [this](int) { ServeGrids(); };
        serving_ = true;
        Start(static_cast<int>(workers_.size()), serve_);
    }
    posted_grids_.fetch_add(1, std::memory_order_seq_cst);
}

// Every worker serves the begun grids. (A limit that followed the caller's waits, one worker
// more after a grid it waited for often, one fewer after one it hardly waited for, settled at
// one or two of the five workers at eight threads: the anchors, estimated ahead, are hardly
// waited for, while the B picture estimated beside the anchor's coding then fell behind it.
// Paired runs of the whole job, eight threads on eight cores: about 0.9 of the wall time with
// every worker serving, at about 1.2 times the CPU time.)
bool WorkPool::WaitGridRow(Wavefront& g, int r) {
    if (r < 0 || r >= g.rows) return !g.stopped.load();
    Wavefront::Row& row = g.row[r];
    const int done = row.done.load(std::memory_order_acquire);
    if (done >= g.cols + 1) return done < kGridStopped;
    // Workers asleep while this thread waits for a row: wake one, which wakes the others.
    if (sleepers_.load(std::memory_order_seq_cst) > 0) WakeOne(posted_grids_);
    // Rather than wait, this thread works rows of the grid it waits for that no worker has
    // taken yet (with few workers there are such rows). Only that grid's: its rows wait for
    // nothing this thread would still have to do, unlike those of a grid begun ahead, which
    // may wait for the rows this thread codes next.
    while (g.running && row.done.load(std::memory_order_acquire) < g.cols + 1 &&
           g.next.load(std::memory_order_relaxed) < g.rows && !g.stopped.load(std::memory_order_relaxed)) {
        const int k = g.next.fetch_add(1, std::memory_order_relaxed);
        if (k >= g.rows) break;
        GridRow(g, k);
    }
    return WaitCount(row, g.cols + 1, 1);
}

void WorkPool::Advance(Progress& p, int count) {
    p.count.store(count, std::memory_order_seq_cst);
    if (p.sleepers.load(std::memory_order_seq_cst) > 0) WakeAll(p.count);
}

// After the spin the waiter sleeps, counted among the count's sleepers, until the count
// changes (and looks again every 200 microseconds all the same); Advance wakes the sleepers
// only when there are any. A B picture's rows that wait for the anchor rows the coding thread
// codes are then woken at the row they need, rather than up to 200 microseconds after it.
void WorkPool::Wait(Progress& p, int need) {
    int v = p.count.load(std::memory_order_acquire);
    for (int spin = 0; v < need && spin < kProgressSpin; ++spin) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        v = p.count.load(std::memory_order_acquire);
    }
    while (v < need) {
        p.sleepers.fetch_add(1, std::memory_order_seq_cst);
        if (p.count.load(std::memory_order_seq_cst) == v) SleepWhile(p.count, v, 200000);
        p.sleepers.fetch_sub(1, std::memory_order_seq_cst);
        v = p.count.load(std::memory_order_acquire);
    }
}

bool WorkPool::GridFinished(const Wavefront& g) {
    return g.stopped.load(std::memory_order_acquire) || g.finished.load(std::memory_order_acquire) >= g.rows;
}

bool WorkPool::EndGrid(Wavefront& g) {
    if (g.running) {
        for (int r = 0; r < g.rows && WaitGridRow(g, r); ++r) {
        }
        // Out of its slot; the younger grids move up a slot each (each is in a slot all
        // along).
        int k = 0;
        while (k < kMaxGrids && active_[k].load(std::memory_order_relaxed) != &g) ++k;
        if (k < kMaxGrids) {
            bool moved = false;
            for (; k + 1 < kMaxGrids; ++k) {
                Wavefront* younger = active_[k + 1].load(std::memory_order_relaxed);
                active_[k].store(younger, std::memory_order_seq_cst);
                moved |= younger != nullptr;
            }
            active_[kMaxGrids - 1].store(nullptr, std::memory_order_seq_cst);
            // A thread that looked at a later slot after the move may have missed a younger
            // grid's rows: the count tells it to look again.
            if (moved) posted_grids_.fetch_add(1, std::memory_order_seq_cst);
        }
        // A thread still counted is finishing its last step on the grid (or found it taken
        // out): a few instructions.
        while (g.users.load(std::memory_order_seq_cst) > 0) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
            std::this_thread::yield();
        }
        g.running = false;
    }
    return !g.stopped.load();
}

}  // namespace mpegenc

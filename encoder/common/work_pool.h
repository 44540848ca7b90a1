// A small pool of worker threads that the engines use to spread the rows of a picture over
// the processor's cores. The caller's thread takes rows as well, so a pool of one thread
// runs everything on the caller's thread. Work is handed out as row indices in increasing
// order; a job whose rows depend on the row above waits on that row's progress with
// `WaitGridRow`, which never deadlocks because every row it waits for was handed out earlier and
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
    // threads <= 0: one per processor core. Each worker thread runs threadStart (when given)
    // before it takes any work: what the owner's jobs need of the thread (its bindings).
    explicit WorkPool(int threads, std::function<void()> threadStart = nullptr);
    ~WorkPool();
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    int Threads() const { return static_cast<int>(workers_.size()) + 1; }

    // Runs job(row) for row = 0 .. rows - 1 on all threads and returns when every row is
    // done. Rows are handed out in increasing order.
    void Run(int rows, const std::function<void(int)>& job);

    // Runs unit(r, c) for every cell of a rows x cols grid, where a cell may start only when
    // the cell to its left and the cell above right of it (above, in the last column) are
    // done, then rowDone(r) on the thread that finished row r. A thread takes a whole row at a
    // time, rows in increasing order, and works along it as far as the row above allows: the
    // only hand-off per cell is one counter of the row's progress in a cache line of its own,
    // and a thread sleeps only when the row above has fallen behind for longer than a short
    // spin. stop() is asked after every cell; once it answers true no further cell starts
    // and RunGrid returns false.
    bool RunGrid(int rows, int cols, const std::function<void(int, int)>& unit,
                 const std::function<void(int)>& rowDone, const std::function<bool()>& stop);

    // RunGrid on the worker threads alone while the caller's thread runs follow(r) for
    // r = 0 .. rows - 1 in order, each as soon as row r and its rowDone are finished: a
    // sequential stage that reads a row's results overlaps the grid's later rows. After a
    // stop no further follow starts. A pool without workers runs each row, then its follow.
    bool RunGridFollowed(int rows, int cols, const std::function<void(int, int)>& unit,
                         const std::function<void(int)>& rowDone, const std::function<bool()>& stop,
                         const std::function<void(int)>& follow);

    // A grid on the worker threads that the caller's thread does not wait for at once: it
    // may code the rows of an earlier grid while this one runs. BeginGrid hands it out and
    // returns (with no worker threads it runs the whole grid first); WaitGridRow waits until
    // row r and its rowDone are finished (false once a stop ended the grid); GridFinished says
    // without waiting whether every row is; EndGrid waits until every row is finished (or the
    // grid stopped) and the workers have left it, and says whether it ran to the end. Three
    // grids may run at once: another may be begun while the earlier are still being worked
    // on, and the workers take its rows only once every row of the earlier ones has been
    // taken, so a row of a later grid may wait for progress that needs an earlier grid's rows
    // without a deadlock. A Wavefront's rows can still be waited for after EndGrid, until it is begun
    // again. The functions are copied and live until then. Run and the RunGrid forms called
    // while a begun grid has not ended do their work on the caller's thread alone.
    class Wavefront {
    public:
        Wavefront() = default;
        Wavefront(const Wavefront&) = delete;
        Wavefront& operator=(const Wavefront&) = delete;

    private:
        friend class WorkPool;
        struct alignas(64) Row {
            std::atomic<int> done{0};
            std::atomic<int> wanted[2] = {};
        };
        std::unique_ptr<Row[]> row;
        int capacity = 0;
        int rows = 0, cols = 0;
        std::atomic<int> next{0};
        std::atomic<int> finished{0};
        std::atomic<bool> stopped{false};
        bool running = false;
        std::atomic<int> users{0};     // worker threads that may touch it right now
        std::function<void(int, int)> unit;
        std::function<void(int)> rowDone;
        std::function<bool()> stop;
    };
    // A count one thread raises (Advance, to a higher value) and others wait for (Wait: until
    // it reaches `need`, after a short spin asleep; Advance wakes the sleepers, if any). Any
    // number of threads may wait.
    struct alignas(64) Progress {
        std::atomic<int> count{0};
        std::atomic<int> sleepers{0};
    };
    static void Advance(Progress& progress, int count);
    static void Wait(Progress& progress, int need);

    void BeginGrid(Wavefront& grid, int rows, int cols, std::function<void(int, int)> unit,
                   std::function<void(int)> rowDone, std::function<bool()> stop);
    bool WaitGridRow(Wavefront& grid, int r);
    static bool GridFinished(const Wavefront& grid);
    bool EndGrid(Wavefront& grid);

private:
    void WorkerLoop();
    void TakeRows(const std::function<void(int)>& job, int rows);
    // Hands rows 0 .. rows - 1 of job to the worker threads and returns at once; Join waits
    // until every row is done.
    void Start(int rows, const std::function<void(int)>& job);
    void Join();
    bool Grid(int rows, int cols, const std::function<void(int, int)>& unit, const std::function<void(int)>& rowDone,
              const std::function<bool()>& stop, const std::function<void(int)>* follow);
    // Sets up a grid's rows and functions; the threads then run GridWork on it.
    static void PrepareGrid(Wavefront& g, int rows, int cols, std::function<void(int, int)> unit,
                            std::function<void(int)> rowDone, std::function<bool()> stop);
    static void GridWork(Wavefront& g);
    // Row r of a grid: its cells as the row above allows, then its rowDone.
    static void GridRow(Wavefront& g, int r);
    // The workers' share of the begun grids: rows of the older grid first, asleep while no
    // grid has a row left, until EndServing.
    void ServeGrids();
    bool TakeGridRow();
    void EndServing();
    static void StopGrid(Wavefront& g);
    static bool WaitCount(Wavefront::Row& row, int need, int slot);

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void(int)>* job_ = nullptr;
    int rows_ = 0;
    std::atomic<int> next_{0};
    int busy_ = 0;
    uint64_t generation_ = 0;
    std::atomic<uint64_t> posted_{0};  // generation_, readable without the lock
    bool stop_ = false;
    // Grid state (in Wavefront): per row the columns done (with kGridStopped added once a
    // stop ends the grid) and, for each of the two threads that may sleep on it, the count it
    // waits for (0: not asleep). The grids of RunGrid and RunGridFollowed.
    static constexpr int kGridStopped = 1 << 30;
    Wavefront grid_;
    // The begun grids the workers serve (at most kMaxGrids, from the oldest on) and the
    // serving job's state, all changed on the caller's thread only; `posted_grids_` rises at
    // every grid begun and at the serving's end, and is the futex word idle servers sleep on.
    static constexpr int kMaxGrids = 3;
    std::atomic<Wavefront*> active_[kMaxGrids] = {};
    bool serving_ = false;
    std::atomic<bool> serve_end_{false};
    std::atomic<int> posted_grids_{0};
    std::atomic<int> sleepers_{0};
    std::function<void(int)> serve_;
};

// The number of threads a pool asked for `threads` gets: threads itself when above 0, else
// the processors the process may run on (its processor mask's count where the system gives
// one, else the machine's cores; at least 1).
int work_pool_threads(int threads);

}  // namespace mpegenc

// The encoder's work pool: every row of a Run is done once, a grid run gives the values of the
// sequential order whatever the thread count (with or without a follower on the caller's
// thread), and a stop ends it early on every thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

#if defined(__linux__)
#include <sched.h>

#include "testing/processor_mask.h"
#endif

#include "encoder/common/work_pool.h"

using namespace mpegenc;

// The cells' values are kept below this, so the rules that grow them never overflow.
constexpr long kCellModulus = 1000003;

#if defined(__linux__)
// A pool of "one thread per processor" counts the processors the process may run on: confined
// to one, then to two of its processors, a pool asked for 0 threads gets one, then two; an
// explicit count stays what it is.
TEST(WorkPool, DefaultThreadsFollowTheProcessorMask) {
    cpu_set_t original;
    CPU_ZERO(&original);
    ASSERT_EQ(sched_getaffinity(0, sizeof(original), &original), 0);
    EXPECT_EQ(work_pool_threads(0), CPU_COUNT(&original));
    for (int n = 1; n <= std::min(2, CPU_COUNT(&original)); ++n) {
        ProcessorMask mask(n);
        ASSERT_TRUE(mask.Applied());
        ASSERT_EQ(mask.Count(), n);
        EXPECT_EQ(work_pool_threads(0), n);
        EXPECT_EQ(work_pool_threads(5), 5);
        WorkPool pool(0);
        EXPECT_EQ(pool.Threads(), n);
    }
    EXPECT_EQ(work_pool_threads(0), CPU_COUNT(&original));
}
#endif

TEST(WorkPool, RowsAndGridsOnAnyThreadCount) {
    constexpr int R = 30, C = 45;
    // Each cell from its left and above-right neighbours, as the motion search uses them.
    auto sequential = [] {
        std::vector<long> w(R * C);
        for (int r = 0; r < R; ++r)
            for (int c = 0; c < C; ++c)
                w[r * C + c] = ((c ? w[r * C + c - 1] : 0) * 3 + (r ? w[(r - 1) * C + std::min(c + 1, C - 1)] : 0) + 1) % kCellModulus;
        return w;
    }();
    for (int threads : {1, 2, 8}) {
        SCOPED_TRACE(threads);
        WorkPool pool(threads);
        EXPECT_EQ(pool.Threads(), threads);
        for (int rep = 0; rep < 20; ++rep) {
            std::vector<long> v(R * C, -1);
            std::vector<long> rowSums(R, -1);
            const bool done = pool.RunGrid(
                R, C,
                [&](int r, int c) {
                    v[r * C + c] = ((c ? v[r * C + c - 1] : 0) * 3 + (r ? v[(r - 1) * C + std::min(c + 1, C - 1)] : 0) + 1) % kCellModulus;
                },
                [&](int r) {
                    long s = 0;
                    for (int c = 0; c < C; ++c) s += v[r * C + c];
                    rowSums[r] = s;
                },
                [] { return false; });
            ASSERT_TRUE(done);
            ASSERT_EQ(v, sequential) << rep;
            for (int r = 0; r < R; ++r) {
                long s = 0;
                for (int c = 0; c < C; ++c) s += sequential[r * C + c];
                ASSERT_EQ(rowSums[r], s) << r;
            }
            // The follower sees each row complete, with its rowDone, and the rows in order.
            std::vector<long> f(R * C, -1), followed;
            const bool fdone = pool.RunGridFollowed(
                R, C,
                [&](int r, int c) {
                    f[r * C + c] = ((c ? f[r * C + c - 1] : 0) * 3 + (r ? f[(r - 1) * C + std::min(c + 1, C - 1)] : 0) + 1) % kCellModulus;
                },
                [&](int r) { rowSums[r] = -2 - r; },
                [] { return false; },
                [&](int r) {
                    ASSERT_EQ(rowSums[r], -2 - r);
                    ASSERT_TRUE(std::equal(f.begin() + r * C, f.begin() + (r + 1) * C, sequential.begin() + r * C));
                    followed.push_back(r);
                });
            ASSERT_TRUE(fdone);
            ASSERT_EQ(followed.size(), static_cast<size_t>(R));
            for (int r = 0; r < R; ++r) ASSERT_EQ(followed[r], r);
            std::vector<std::atomic<int>> hits(100);
            pool.Run(100, [&](int i) { hits[i]++; });
            for (int i = 0; i < 100; ++i) ASSERT_EQ(hits[i].load(), 1) << i;
        }
        // A stop after some cells: the run reports it and no further cell starts on any thread
        // (at most one cell per thread is already under way).
        std::atomic<int> cells{0}, rowsDone{0};
        const bool done = pool.RunGrid(
            R, C, [&](int, int) { cells++; }, [&](int) { rowsDone++; }, [&] { return cells.load() >= 100; });
        EXPECT_FALSE(done);
        EXPECT_LE(cells.load(), 100 + threads);
        EXPECT_LE(rowsDone.load(), 100 / C + 1);
        // The same with a follower: it follows no row that was not finished.
        cells = 0;
        rowsDone = 0;
        int follows = 0;
        const bool fdone = pool.RunGridFollowed(
            R, C, [&](int, int) { cells++; }, [&](int) { rowsDone++; }, [&] { return cells.load() >= 100; },
            [&](int) { follows++; });
        EXPECT_FALSE(fdone);
        EXPECT_LE(cells.load(), 100 + threads);
        EXPECT_LE(follows, rowsDone.load());
        EXPECT_LE(rowsDone.load(), 100 / C + 1);
    }
}

// The cells of the grids that the caller follows in the tests below: each from the cell on
// its left (or the grid's seed) and the one above and to the right of it.
namespace {
constexpr int kFollowedRows = 12, kFollowedColumns = 20;
void FollowedCell(std::vector<long>& v, int r, int c, long seed) {
    constexpr int C = kFollowedColumns;
    v[r * C + c] = ((c ? v[r * C + c - 1] : seed) * 5 + (r ? v[(r - 1) * C + std::min(c + 1, C - 1)] : 0) + 1) % kCellModulus;
}

// A followed grid's cells worked out in order on one thread.
std::vector<long> FollowedGridInOrder(long seed) {
    std::vector<long> v(kFollowedRows * kFollowedColumns, 0);
    for (int r = 0; r < kFollowedRows; ++r)
        for (int c = 0; c < kFollowedColumns; ++c) FollowedCell(v, r, c, seed);
    return v;
}
}  // namespace

// Two grids in turn as the video engine runs them: the caller follows the first one's rows and
// begins the second either once GridFinished says every row of the first is done (ending the
// first, whose remaining rows it still reads without waiting) or right after the first row,
// with the first still running; the second grid's rows each wait for the caller's progress
// two rows further (as a B picture's estimation waits for the rows of the anchor being coded),
// which needs the first grid's rows, and come out right however the threads are spread; a job
// run while a grid runs does every row once; a stop in a begun grid ends it on every thread.
TEST(WorkPool, GridBegunWhileTheOneBeforeIsFollowed) {
    constexpr int R = kFollowedRows, C = kFollowedColumns;
    const auto cell = FollowedCell;
    std::vector<long> want[2];
    for (int k = 0; k < 2; ++k) want[k] = FollowedGridInOrder(k + 1);
    for (int threads : {1, 2, 8}) {
        SCOPED_TRACE(threads);
        WorkPool pool(threads);
        WorkPool::Wavefront grids[2];
        for (int rep = 0; rep < 20; ++rep) {
            const bool beginAtOnce = rep % 2 == 1;
            std::vector<long> v[2] = {std::vector<long>(R * C, -1), std::vector<long>(R * C, -1)};
            std::vector<std::atomic<int>> rowsDone(2 * R);
            WorkPool::Progress followed;
            std::atomic<int> early{0};
            auto begin = [&](int k) {
                pool.BeginGrid(
                    grids[k], R, C,
                    [&, k](int r, int c) {
                        // With one thread the grid runs inside BeginGrid, before any progress.
                        if (k == 1 && c == 0 && threads > 1) {
                            WorkPool::Wait(followed, std::min(R, r + 2));
                            if (followed.count.load() < std::min(R, r + 2)) early++;
                        }
                        cell(v[k], r, c, k + 1);
                    },
                    [&, k](int r) { rowsDone[k * R + r]++; }, [] { return false; });
            };
            begin(0);
            bool second = false;
            for (int r = 0; r < R; ++r) {
                ASSERT_TRUE(pool.WaitGridRow(grids[0], r));
                ASSERT_EQ(rowsDone[r].load(), 1) << r;
                ASSERT_TRUE(std::equal(v[0].begin() + r * C, v[0].begin() + (r + 1) * C, want[0].begin() + r * C));
                WorkPool::Advance(followed, r + 1);
                if (!second && beginAtOnce) {
                    begin(1);
                    second = true;
                    std::vector<std::atomic<int>> hits(50);
                    pool.Run(50, [&](int i) { hits[i]++; });
                    for (int i = 0; i < 50; ++i) ASSERT_EQ(hits[i].load(), 1) << i;
                }
                if (!second && WorkPool::GridFinished(grids[0])) {
                    ASSERT_TRUE(pool.EndGrid(grids[0]));
                    begin(1);
                    second = true;
                }
            }
            ASSERT_TRUE(second);  // at the latest after the last row
            ASSERT_TRUE(pool.EndGrid(grids[0]));
            for (int r = 0; r < R; ++r) ASSERT_TRUE(pool.WaitGridRow(grids[1], r));
            ASSERT_TRUE(pool.EndGrid(grids[1]));
            ASSERT_EQ(v[1], want[1]);
            ASSERT_EQ(early.load(), 0);
            for (int r = 0; r < 2 * R; ++r) ASSERT_EQ(rowsDone[r].load(), 1) << r;
        }
        std::atomic<int> cells{0};
        pool.BeginGrid(grids[0], R, C, [&](int, int) { cells++; }, [](int) {}, [&] { return cells.load() >= 30; });
        int followed = 0;
        while (followed < R && pool.WaitGridRow(grids[0], followed)) ++followed;
        EXPECT_TRUE(WorkPool::GridFinished(grids[0]));
        EXPECT_FALSE(pool.EndGrid(grids[0]));
        EXPECT_LE(followed, 30 / C + 1);
        EXPECT_LE(cells.load(), 30 + threads);
    }
}

// Three grids at once, as an anchor's coding runs beside the two B pictures estimated ahead
// of it: the caller follows grid 0; grid 1's rows wait for the caller's progress two rows
// further and raise a count of their own at their last cells; grid 2's rows wait for that
// count.
// Grids 1 and 2 begin right after the caller's first row, and every grid comes out right
// however the threads are spread, followed in turn.
TEST(WorkPool, ThreeGridsEachWaitingForTheOneBefore) {
    constexpr int R = kFollowedRows, C = kFollowedColumns;
    const auto cell = FollowedCell;
    std::vector<long> want[3];
    for (int k = 0; k < 3; ++k) want[k] = FollowedGridInOrder(k + 1);
    for (int threads : {2, 3, 8}) {
        SCOPED_TRACE(threads);
        WorkPool pool(threads);
        WorkPool::Wavefront grids[3];
        for (int rep = 0; rep < 20; ++rep) {
            std::vector<long> v[3];
            for (auto& g : v) g.assign(R * C, -1);
            WorkPool::Progress followed, rebuilt;
            std::atomic<int> early{0};
            auto begin = [&](int k) {
                pool.BeginGrid(
                    grids[k], R, C,
                    [&, k](int r, int c) {
                        if (k > 0 && c == 0) {
                            WorkPool::Progress& need = k == 1 ? followed : rebuilt;
                            WorkPool::Wait(need, std::min(R, r + 2));
                            if (need.count.load() < std::min(R, r + 2)) early++;
                        }
                        cell(v[k], r, c, k + 1);
                        // A row's last cell waits for the one above it, so the count only grows.
                        if (k == 1 && c == C - 1) WorkPool::Advance(rebuilt, r + 1);
                    },
                    [](int) {}, [] { return false; });
            };
            begin(0);
            for (int r = 0; r < R; ++r) {
                ASSERT_TRUE(pool.WaitGridRow(grids[0], r));
                WorkPool::Advance(followed, r + 1);
                if (r == 0) {
                    begin(1);
                    begin(2);
                }
            }
            for (int k = 0; k < 3; ++k) {
                for (int r = 0; r < R; ++r) ASSERT_TRUE(pool.WaitGridRow(grids[k], r));
                ASSERT_TRUE(pool.EndGrid(grids[k]));
                ASSERT_EQ(v[k], want[k]) << k;
            }
            ASSERT_EQ(early.load(), 0);
        }
    }
}

// Work of a fixed amount (not of a fixed time): n steps of a small generator, so that a cell
// or a follower costs the same on a quiet machine and on a busy one.
namespace {
long Spend(int n) {
    unsigned long x = static_cast<unsigned long>(n) | 1u;
    for (int i = 0; i < n; ++i) x = x * 6364136223846793005ul + 1442695040888963407ul;
    return static_cast<long>(x >> 60);
}
}  // namespace

// Many more threads than cores, and cells of very uneven cost: a row waits for the row above
// far longer than its spin, so the waits end asleep and each row's thread has to wake the one
// below (and the follower) when the count they wait for is reached. Every grid, run plain and
// followed, still gives the values of the sequential order, and every row is followed once.
TEST(WorkPool, SleepingWaitsAreWokenUnderManyThreads) {
    constexpr int R = 10, C = 16;
    auto cell = [](std::vector<long>& v, int r, int c) {
        const long slow = (r * 7 + c) % 11 == 0 ? Spend(200000) : Spend(50);
        v[r * C + c] =
            ((c ? v[r * C + c - 1] : r + 1) * 3 + (r ? v[(r - 1) * C + std::min(c + 1, C - 1)] : 0) + slow) %
            kCellModulus;
    };
    std::vector<long> want(R * C, 0);
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < C; ++c) cell(want, r, c);
    for (int threads : {16, 32}) {
        SCOPED_TRACE(threads);
        WorkPool pool(threads);
        for (int rep = 0; rep < 8; ++rep) {
            std::vector<long> v(R * C, -1);
            ASSERT_TRUE(pool.RunGrid(R, C, [&](int r, int c) { cell(v, r, c); }, [](int) {}, [] { return false; }));
            ASSERT_EQ(v, want);
            std::vector<long> f(R * C, -1);
            std::vector<int> order;
            ASSERT_TRUE(pool.RunGridFollowed(
                R, C, [&](int r, int c) { cell(f, r, c); }, [](int) {}, [] { return false; },
                [&](int r) {
                    EXPECT_TRUE(std::equal(f.begin() + r * C, f.begin() + (r + 1) * C, want.begin() + r * C)) << r;
                    order.push_back(r);
                }));
            ASSERT_EQ(f, want);
            ASSERT_EQ(order.size(), static_cast<size_t>(R));
            for (int r = 0; r < R; ++r) ASSERT_EQ(order[r], r);
        }
    }
}

// Followed grids while the caller's waits change: first a slow follower (the caller finds its
// rows done, workers go to sleep), then slow cells and a quick follower (the caller waits),
// then a slow follower again, with a job run between grids (the sleeping workers leave their
// sleep for it). Whichever threads the system lets run, every grid does each cell once and
// each rowDone once, the follower sees the rows in order, each finished with its rowDone, and
// the values are those of the sequential order. How many threads finish rows is measured by
// bench/work_pool_bench, not here: it depends on how the system schedules the threads.
TEST(WorkPool, FollowedGridsWhileTheCallersWaitsChange) {
    constexpr int R = 30, C = 45;
    std::vector<long> want(R * C);
    auto rule = [](std::vector<long>& v, int r, int c) {
        v[r * C + c] = ((c ? v[r * C + c - 1] : 0) * 3 + (r ? v[(r - 1) * C + std::min(c + 1, C - 1)] : 0) + 1) % kCellModulus;
    };
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < C; ++c) rule(want, r, c);
    WorkPool pool(8);
    std::atomic<long> sink{0};
    struct Phase {
        int grids, cellWork, followWork;
    } phases[] = {{40, 1000, 100000}, {40, 4000, 0}, {10, 1000, 100000}};
    for (const Phase& phase : phases) {
        SCOPED_TRACE(testing::Message() << "cell work " << phase.cellWork << ", follower work " << phase.followWork);
        for (int k = 0; k < phase.grids; ++k) {
            std::vector<long> v(R * C, -1);
            std::vector<std::atomic<int>> cellRuns(R * C), rowDones(R);
            std::vector<int> followed;
            const bool done = pool.RunGridFollowed(
                R, C,
                [&](int r, int c) {
                    cellRuns[r * C + c]++;
                    rule(v, r, c);
                    sink += Spend(phase.cellWork);
                },
                [&](int r) { rowDones[r]++; }, [] { return false; },
                [&](int r) {
                    EXPECT_EQ(rowDones[r].load(), 1) << r;
                    EXPECT_TRUE(std::equal(v.begin() + r * C, v.begin() + (r + 1) * C, want.begin() + r * C)) << r;
                    followed.push_back(r);
                    sink += Spend(phase.followWork);
                });
            ASSERT_TRUE(done) << k;
            ASSERT_EQ(v, want) << k;
            for (int i = 0; i < R * C; ++i) ASSERT_EQ(cellRuns[i].load(), 1) << k << ": cell " << i;
            for (int r = 0; r < R; ++r) ASSERT_EQ(rowDones[r].load(), 1) << k << ": row " << r;
            ASSERT_EQ(followed.size(), static_cast<size_t>(R)) << k;
            for (int r = 0; r < R; ++r) ASSERT_EQ(followed[r], r) << k;
            std::vector<std::atomic<int>> hits(64);
            pool.Run(64, [&](int i) { hits[i]++; });
            for (int i = 0; i < 64; ++i) ASSERT_EQ(hits[i].load(), 1) << k << ": row " << i;
        }
    }
}

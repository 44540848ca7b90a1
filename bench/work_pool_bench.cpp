// How many of the work pool's threads finish a followed grid's rows as the caller's waits
// change, and at what cost in wall and CPU time: figures that depend on how the system
// schedules the threads, so they are measured here and not asserted by a test. (Every worker
// serves; the phases show where the workers' spinning costs CPU time.)
//   work_pool_bench [threads] [grids per phase] [cell work] [follower work]
// threads defaults to 8, grids to 40; the work figures (steps of a small generator, about a
// nanosecond each) default to 4000 per cell in the busy phase and 100000 per row for the
// slow follower. Three phases run in turn on one pool, as the encoder meets them:
//   slow follower  the caller's thread is the slow one (it finds its rows done);
//   busy cells     slow cells and a follower that does nothing: the caller waits for its
//                  rows;
//   slow follower  again.
// For each phase it prints the threads that finished a grid's rows (the caller's thread among
// them when it worked rows itself) over the second half of its grids, as median (min-max),
// and the wall and CPU milliseconds per grid.
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "encoder/common/work_pool.h"

namespace {

// The work's results go here, so that the compiler keeps the work.
std::atomic<unsigned long> gSink{0};

void Spend(int n) {
    unsigned long x = static_cast<unsigned long>(n) | 1u;
    for (int i = 0; i < n; ++i) x = x * 6364136223846793005ul + 1442695040888963407ul;
    gSink.fetch_add(x >> 60, std::memory_order_relaxed);
}

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Figures {
    std::vector<size_t> threads;  // per grid
    double wallMs = 0, cpuMs = 0;  // per grid
};

Figures RunPhase(mpegenc::WorkPool& pool, int grids, int cellWork, int followWork) {
    constexpr int R = 30, C = 45;  // a DVD picture's macroblock rows and columns
    Figures f;
    const auto wall0 = std::chrono::steady_clock::now();
    const double cpu0 = CpuSeconds();
    for (int k = 0; k < grids; ++k) {
        std::vector<std::thread::id> by(R);
        pool.RunGridFollowed(
            R, C, [&](int, int) { Spend(cellWork); }, [&](int r) { by[r] = std::this_thread::get_id(); },
            [] { return false; }, [&](int) { Spend(followWork); });
        std::sort(by.begin(), by.end());
        f.threads.push_back(static_cast<size_t>(std::unique(by.begin(), by.end()) - by.begin()));
        // A job between grids, as the engine runs its strips between pictures.
        pool.Run(64, [](int) { Spend(100); });
    }
    f.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count() / grids;
    f.cpuMs = (CpuSeconds() - cpu0) * 1000 / grids;
    return f;
}

void Print(const char* name, const Figures& f) {
    std::vector<size_t> late(f.threads.begin() + static_cast<long>(f.threads.size() / 2), f.threads.end());
    std::sort(late.begin(), late.end());
    std::printf("%-16s threads a grid %zu (%zu-%zu), %.2f ms a grid, CPU %.2f ms\n", name, late[late.size() / 2],
                late.front(), late.back(), f.wallMs, f.cpuMs);
}

}  // namespace

int main(int argc, char** argv) {
    const int threads = argc > 1 ? std::atoi(argv[1]) : 8;
    const int grids = argc > 2 ? std::atoi(argv[2]) : 40;
    const int cellWork = argc > 3 ? std::atoi(argv[3]) : 4000;
    const int followWork = argc > 4 ? std::atoi(argv[4]) : 100000;
    if (threads < 1 || grids < 2 || cellWork < 0 || followWork < 0) {
        std::fprintf(stderr, "usage: work_pool_bench [threads] [grids per phase] [cell work] [follower work]\n");
        return 2;
    }
    mpegenc::WorkPool pool(threads);
    std::printf("pool of %d threads, %d grids of 30 x 45 a phase\n", pool.Threads(), grids);
    Print("slow follower", RunPhase(pool, grids, cellWork / 4, followWork));
    Print("busy cells", RunPhase(pool, grids, cellWork, 0));
    Print("slow follower", RunPhase(pool, grids, cellWork / 4, followWork));
    return 0;
}

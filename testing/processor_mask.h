// Confines the calling thread, and the threads it starts while the object lives, to the first
// `count` of the processors it may run on; the mask it had comes back with the object's end.
// A run made meanwhile sees a machine of that many cores.
#pragma once

#include <sched.h>

#include <algorithm>

class ProcessorMask {
public:
    explicit ProcessorMask(int count) {
        if (count <= 0 || sched_getaffinity(0, sizeof(saved_), &saved_) != 0) return;
        cpu_set_t some;
        CPU_ZERO(&some);
        for (int cpu = 0; cpu < CPU_SETSIZE && count_ < count; ++cpu)
            if (CPU_ISSET(cpu, &saved_)) {
                CPU_SET(cpu, &some);
                ++count_;
            }
        applied_ = sched_setaffinity(0, sizeof(some), &some) == 0;
    }
    ~ProcessorMask() {
        if (applied_) sched_setaffinity(0, sizeof(saved_), &saved_);
    }
    ProcessorMask(const ProcessorMask&) = delete;
    ProcessorMask& operator=(const ProcessorMask&) = delete;

    bool Applied() const { return applied_; }
    // The processors in the mask (fewer than asked when the thread may run on fewer).
    int Count() const { return applied_ ? count_ : 0; }

private:
    cpu_set_t saved_{};
    int count_ = 0;
    bool applied_ = false;
};

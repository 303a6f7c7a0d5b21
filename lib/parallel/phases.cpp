/*
 * Lets a leader publish tasks by index, which it and the serving threads draw from one shared
 * counter. start() resets that counter and raises generation_ under the mutex, waking serve();
 * finish() joins in through work(), then waits for active_ to reach 0. Once lead returns, run()
 * sets stopped_ and the servers leave.
 */
#include "parallel/phases.h"

#include "parallel/threads.h"

void Phases::run(const std::function<void(Phases &)> &lead) {
    run_threads(threads_, [&](int t) {
        if (t > 0) return serve();
        lead(*this);
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        wake_.notify_all();
    });
}

void Phases::serve() {
    size_t seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return generation_ != seen || stopped_; });
            if (generation_ == seen) return;
            seen = generation_;
            // Counted under the lock that saw the generation, so start() cannot swap the task
            // during work().
            active_++;
        }
        work();
        std::lock_guard<std::mutex> lock(mutex_);
        if (--active_ == 0) idle_.notify_all();
    }
}

void Phases::work() {
    for (;;) {
        size_t k = next_.fetch_add(1, std::memory_order_relaxed);
        if (k >= tasks_) return;
        (*task_)(k);
    }
}

void Phases::start(size_t tasks, const std::function<void(size_t)> &task) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // No thread may still be reading the last phase's counters.
        idle_.wait(lock, [&] { return active_ == 0; });
        // Only the address is kept: task must live until finish() returns.
        task_ = &task;
        tasks_ = tasks;
        next_.store(0, std::memory_order_relaxed);
        generation_++;
    }
    wake_.notify_all();
}

void Phases::finish() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        active_++;
    }
    work();
    std::unique_lock<std::mutex> lock(mutex_);
    active_--;
    // Every task has been taken; those taken by others end before their
    // threads leave work().
    idle_.wait(lock, [&] { return active_ == 0; });
}

// Work in phases on a fixed set of threads: one leading thread (the
// caller) prepares a phase, the threads take its tasks by index, and the
// leader goes on when all are done. The threads are started once for the
// whole job, not once per phase; which thread takes a task never changes
// what the task computes.
#ifndef VELMORA_PHASES_H
#define VELMORA_PHASES_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

class Phases {
public:
    explicit Phases(int threads) : threads_(threads < 1 ? 1 : threads) {}
    Phases(const Phases &) = delete;
    Phases &operator=(const Phases &) = delete;

    int threads() const { return threads_; }

    // Runs lead(*this) in the caller while the other threads serve the
    // phases it starts; returns when lead has returned.
    void run(const std::function<void(Phases &)> &lead);

    // Called by the leader: makes task(0) .. task(tasks - 1) available to
    // the threads. The previous phase must have been finished.
    void start(size_t tasks, const std::function<void(size_t)> &task);
    // Called by the leader: takes part in the phase's tasks and returns
    // when all of them are done.
    void finish();
    // start and finish at once.
    void phase(size_t tasks, const std::function<void(size_t)> &task) {
        start(tasks, task);
        finish();
    }

private:
    void serve();
    void work();

    int threads_;
    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    size_t generation_ = 0;
    bool stopped_ = false;
    int active_ = 0;  // threads inside work()
    const std::function<void(size_t)> *task_ = nullptr;
    size_t tasks_ = 0;
    std::atomic<size_t> next_{0};
};

#endif

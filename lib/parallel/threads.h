// Worker threads: how many a program uses, and running a piece of work on
// each. Work is always split by index, never by timing, so which thread
// computes a value never changes the value.
#ifndef VELMORA_THREADS_H
#define VELMORA_THREADS_H

#include <cstddef>
#include <functional>
#include <type_traits>

// A piece of work for the threads, work(t): a reference to a callable
// that outlives the call it is passed to (a lambda written in the call, a
// std::function), taken without copying it, so that handing work to the
// threads asks the system for no memory.
class ThreadWork {
public:
    template <typename F,
              typename = typename std::enable_if<!std::is_same<
                  typename std::decay<F>::type, ThreadWork>::value>::type>
    ThreadWork(F &&f)  // NOLINT: converts any callable, as std::function
        : object_((const void *)&f),
          call_([](const void *o, int t) {
              (*(typename std::remove_reference<F>::type *)o)(t);
          }) {}
    void operator()(int t) const { call_(object_, t); }

private:
    const void *object_;
    void (*call_)(const void *, int);
};

// The thread count: VELMORA_THREADS when it is set (a positive integer;
// anything else ends the run with one line naming the program), otherwise
// the CPUs the process may run on (its affinity mask, bounded by a cgroup
// CPU quota where one is set). At least 1, at most max_threads.
int thread_count();
constexpr int max_threads = 1024;

// The default per kind of work is chosen here and only here: the
// transforms of advance, focus_advance and angular_spectrum (and of
// propagate on their routes) take idle_thread_count (below); everything
// else (passes point by point, the reading and writing of the stream, text
// tables, pictures, matrix products, far_advance's transforms with their
// phase factors) takes thread_count, all the CPUs, measured within 5 % of
// the fastest count (bench/default_threads_bench.py, bench/peer_bench.py).

// The thread count for the transforms of advance, focus_advance and
// angular_spectrum (and of propagate on their routes), whose passes wait
// for their slowest thread: VELMORA_THREADS when it is set; otherwise the
// CPUs the process may use less those that other work takes at this
// moment (cpus_busy_elsewhere), but at least `least` (`least` where that
// cannot be read). On a machine of 15 CPUs these transforms ran fastest
// on all fifteen while the machine was quiet (advance at N = 2048, 4096
// and 8192: fifteen threads 0.73 to 0.83 times as long as eight), and on
// eight while other work took most of it: threads beyond the idle CPUs
// wait for the others at every pass.
int idle_thread_count(int least = 8);

// Runs work(t) for t = 0 .. count - 1, each on a thread of its own, and
// returns when all have finished. count <= 1 runs in the caller and starts
// no thread; a thread the system refuses is run in the caller instead. The
// threads are made the first time they are needed and kept for later
// calls (see let_threads_go).
void run_threads(int count, ThreadWork work);

// Runs work(t) for t = 0 .. count - 1 on threads that all run at once, for
// work whose pieces wait for each other: either every thread is started and
// true is returned when all have finished, or (a thread refused) nothing is
// run and false is returned. count <= 1 runs in the caller.
bool run_threads_together(int count, ThreadWork work);

// Lets the kept threads end and gives back their memory; later calls make
// them again as they are needed. Does nothing while they run a job.
void let_threads_go();

// Memory of `bytes` bytes, aligned to 64, for work the calling thread
// cannot do without (its own buffers, and what all threads share): when
// the system refuses it, what the other threads keep is given back (see
// when_memory_is_short), the kept threads are let go, and it is asked for
// once more. nullptr when it cannot be had even so; released with free().
void *lead_alloc(size_t bytes);

// What lead_alloc does when memory runs short, for memory the calling
// thread asks for in other ways (a std::vector that threw std::bad_alloc,
// to be asked for once more): the other threads' kept memory is given
// back and the kept threads are let go.
void give_way_to_lead();

// Registers a function that frees the memory kept for threads other than
// the calling one (buffers kept from pass to pass), for lead_alloc to call
// when memory runs short. Called from the leading thread only.
void when_memory_is_short(void (*give_back)());

// Piece t of `total` items split into `count` contiguous pieces as evenly
// as possible: [*begin, *end).
void thread_piece(size_t total, int count, int t, size_t *begin, size_t *end);

// Runs row(i) for every row i = 1 .. n of an n x n grid, the rows shared
// among the worker threads in contiguous pieces (one thread for a small
// grid). For loops over the grid whose rows are independent: every point is
// computed as it would be on one thread.
void for_each_row(int n, ThreadWork row);
// The number of threads for_each_row and for_each_row_dealt use for an
// n x n grid.
int row_threads(int n);
// Runs row(i, t) for every row i = 1 .. n, the rows dealt to the threads
// t = 0 .. row_threads(n) - 1 in blocks of eight, in turn (thread t takes
// blocks t, t + count, ...): for work that changes along the grid (a shape
// that fills the middle rows), each thread gets a like share of every
// part. t names the thread, for work space made for each beforehand.
template <class Row>
void for_each_row_dealt(int n, const Row &row) {
    const long long block = 8;
    int count = row_threads(n);
    run_threads(count, [&](int t) {
        for (long long b = t * block; b < n; b += count * block)
            for (long long i = b; i < b + block && i < n; i++) row((int)i + 1, t);
    });
}

#endif

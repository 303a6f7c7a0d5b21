#include "parallel/threads.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <new>
#include <csignal>
#include <pthread.h>
#include <sys/mman.h>
#include <cstdint>

#include "frame/frame.h"
#include "machine/cpus.h"

// The CPUs the process may run on, at most max_threads.
static int usable_cpus() {
    int n = available_cpus();
    return n > max_threads ? max_threads : n;
}

int thread_count() {
    static int count = 0;
    if (count) return count;
    const char *v = getenv("VELMORA_THREADS");
    if (!v) return count = usable_cpus();
    // Digits alone, without sign, space or anything after them.
    const char *s = v;
    long long n = 0;
    bool digits = *s != 0;
    for (; *s; s++) {
        if (*s < '0' || *s > '9') {
            digits = false;
            break;
        }
        if (n <= max_threads) n = n * 10 + (*s - '0');
    }
    if (!digits || n < 1)
        dief("%s: VELMORA_THREADS must be a positive integer, not \"%s\"\n",
             program_name, v);
    return count = n > max_threads ? max_threads : (int)n;
}

// A thread of its own for one call, std::thread without its exceptions:
// false when the system refuses the thread or the memory of its state.
static bool start_thread(std::thread *slot, const ThreadWork &work, int t) {
    try {
        new (slot) std::thread([work, t] { work(t); });
        return true;
    } catch (...) {
        return false;
    }
}

// Room for count std::thread objects, or nullptr.
static std::thread *thread_slots(int count) {
    return (std::thread *)malloc(sizeof(std::thread) * (size_t)count);
}

// As run_threads_together, with threads of its own for this call.
static bool run_fresh_together(int count, const ThreadWork &work) {
    std::thread *threads = thread_slots(count - 1);
    if (!threads) return false;
    // The started threads wait at a gate until all of them are there.
    std::mutex m;
    std::condition_variable open;
    bool decided = false, go = false;
    auto gate = [&](int t) {
        {
            std::unique_lock<std::mutex> lock(m);
            open.wait(lock, [&] { return decided; });
        }
        if (go) work(t);
    };
    int started = 0;
    while (started < count - 1 && start_thread(threads + started, gate,
                                               started + 1))
        started++;
    bool all = started == count - 1;
    {
        std::lock_guard<std::mutex> lock(m);
        decided = true;
        go = all;
    }
    open.notify_all();
    if (all) work(0);
    for (int k = 0; k < started; k++) {
        threads[k].join();
        threads[k].~thread();
    }
    free(threads);
    return all;
}

// ---- The kept threads ----
// The threads that run the pieces t = 1, 2, ... are made once, the first
// time that many are asked for, and kept for the rest of the process: a
// program's passes over the grid then cost no thread creation each, and
// the threads' memory (a stack of their own, made here, so that it can be
// given back) is taken once. Between jobs they wait on a condition
// variable; no thread spins or yields. A job is run by one caller at a
// time: a call made while the kept threads are busy (from inside a piece,
// or from another thread) gets threads of its own for that call, as
// before.
namespace {

const size_t stack_bytes = (size_t)2 << 20;

struct Worker {
    pthread_t id;
    void *stack = nullptr;
};

struct Pool {
    // Taken by the caller whose job the threads run (a flag, not a mutex,
    // so that a call from inside that job, on the same thread, only finds
    // it taken).
    std::atomic<bool> busy{false};
    std::mutex m;
    std::condition_variable wake, done;
    Worker workers[max_threads];  // worker w runs piece w + 1
    int worker_count = 0;
    const ThreadWork *job = nullptr;
    int pieces = 0;     // pieces 1 .. pieces - 1 go to the workers
    int pending = 0;    // workers still in the job
    unsigned long generation = 0;
    int quitting = -1;  // workers from this index on leave
};

// Never destroyed: the threads may still wait on it when the program ends.
// Made in static storage, so that its first use asks for no memory.
Pool &pool() {
    alignas(Pool) static unsigned char storage[sizeof(Pool)];
    static Pool *p = new (storage) Pool;
    return *p;
}

void *serve(void *arg) {
    Pool &P = pool();
    int w = (int)(intptr_t)arg;
    unsigned long seen = 0;
    std::unique_lock<std::mutex> lock(P.m);
    for (;;) {
        P.wake.wait(lock, [&] {
            return P.generation != seen || (P.quitting >= 0 && w >= P.quitting);
        });
        if (P.quitting >= 0 && w >= P.quitting) return nullptr;
        seen = P.generation;
        if (w + 1 < P.pieces) {
            const ThreadWork *job = P.job;
            lock.unlock();
            (*job)(w + 1);
            lock.lock();
            if (--P.pending == 0) P.done.notify_all();
        }
    }
}

// Holds the kept threads for one caller, if they are free.
struct Claim {
    Pool &P;
    bool owns;
    explicit Claim(Pool &p) : P(p) {
        bool expected = false;
        owns = P.busy.compare_exchange_strong(expected, true,
                                              std::memory_order_acquire);
    }
    ~Claim() {
        if (owns) P.busy.store(false, std::memory_order_release);
    }
};

// Starts workers until there are `want` (the threads claimed); stops at the
// first the system refuses (its stack or the thread itself).
void grow(Pool &P, int want) {
    while (P.worker_count < want) {
        Worker k;
        k.stack = mmap(nullptr, stack_bytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (k.stack == MAP_FAILED) return;
        mprotect(k.stack, 4096, PROT_NONE);  // the guard page
        // The kept threads take no signal meant for the process (an
        // interrupt, a termination, a timer): those go to the threads that
        // run the program's own code, as they would with no kept threads.
        // Only the signals of the thread's own faults stay open.
        sigset_t all, old;
        sigfillset(&all);
        for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS})
            sigdelset(&all, s);
        pthread_sigmask(SIG_BLOCK, &all, &old);
        pthread_attr_t attr;
        bool made = pthread_attr_init(&attr) == 0;
        if (made) {
            made = pthread_attr_setstack(&attr, k.stack, stack_bytes) == 0 &&
                   pthread_create(&k.id, &attr, serve,
                                  (void *)(intptr_t)P.worker_count) == 0;
            pthread_attr_destroy(&attr);
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        if (!made) {
            munmap(k.stack, stack_bytes);
            return;
        }
        P.workers[P.worker_count++] = k;
    }
}

// Runs pieces 0 .. count - 1 with the workers 0 .. count - 2 (all there).
void run_job(Pool &P, int count, const ThreadWork &work) {
    {
        std::lock_guard<std::mutex> lock(P.m);
        P.job = &work;
        P.pieces = count;
        P.pending = count - 1;
        P.generation++;
    }
    P.wake.notify_all();
    work(0);
    std::unique_lock<std::mutex> lock(P.m);
    P.done.wait(lock, [&] { return P.pending == 0; });
    P.job = nullptr;
    P.pieces = 0;
}

// Threads of its own for one call, for a call made while the kept threads
// are busy: as run_threads. The pieces from the first thread refused on
// run in the caller.
void run_fresh_threads(int count, const ThreadWork &work) {
    std::thread *threads = thread_slots(count - 1);
    int started = 0;
    if (threads)
        while (started < count - 1 &&
               start_thread(threads + started, work, started + 1))
            started++;
    work(0);
    for (int t = started + 1; t < count; t++) work(t);
    for (int k = 0; k < started; k++) {
        threads[k].join();
        threads[k].~thread();
    }
    free(threads);
}

}  // namespace

void run_threads(int count, ThreadWork work) {
    if (count <= 1) {
        work(0);
        return;
    }
    Pool &P = pool();
    Claim claim(P);
    if (!claim.owns) return run_fresh_threads(count, work);
    grow(P, count - 1);
    int have = P.worker_count + 1;
    if (have > count) have = count;
    // Pieces without a thread run in the caller after its own.
    auto pieces = [&](int t) {
        work(t);
        if (t == 0)
            for (int u = have; u < count; u++) work(u);
    };
    run_job(P, have, pieces);
}

bool run_threads_together(int count, ThreadWork work) {
    if (count <= 1) {
        work(0);
        return true;
    }
    Pool &P = pool();
    Claim claim(P);
    if (!claim.owns) return run_fresh_together(count, work);
    grow(P, count - 1);
    if (P.worker_count < count - 1) return false;
    run_job(P, count, work);
    return true;
}

void let_threads_go() {
    Pool &P = pool();
    Claim claim(P);
    if (!claim.owns || P.worker_count == 0) return;
    {
        std::lock_guard<std::mutex> lock(P.m);
        P.quitting = 0;
    }
    P.wake.notify_all();
    for (int w = 0; w < P.worker_count; w++) {
        pthread_join(P.workers[w].id, nullptr);
        munmap(P.workers[w].stack, stack_bytes);
    }
    P.worker_count = 0;
    std::lock_guard<std::mutex> lock(P.m);
    P.quitting = -1;
}

static void (*givers[8])();
static int giver_count = 0;

void when_memory_is_short(void (*give_back)()) {
    if (giver_count < 8) givers[giver_count++] = give_back;
}

void give_way_to_lead() {
    for (int k = 0; k < giver_count; k++) givers[k]();
    let_threads_go();
}

void *lead_alloc(size_t bytes) {
    if (bytes == 0) bytes = 1;
    void *p = aligned_alloc(64, (bytes + 63) & ~(size_t)63);
    if (p) return p;
    give_way_to_lead();
    return aligned_alloc(64, (bytes + 63) & ~(size_t)63);
}


int idle_thread_count(int least) {
    int count = thread_count();
    if (getenv("VELMORA_THREADS") || count <= least) return count;
    int busy = cpus_busy_elsewhere();
    if (busy < 0) return least;
    int idle = count - busy;
    return idle < least ? (least < 1 ? 1 : least) : idle > count ? count : idle;
}

void thread_piece(size_t total, int count, int t, size_t *begin,
                  size_t *end) {
    if (count < 1) count = 1;
    size_t base = total / count, extra = total % count;
    size_t ut = (size_t)t;
    *begin = ut * base + (ut < extra ? ut : extra);
    *end = *begin + base + (ut < extra ? 1 : 0);
}

int row_threads(int n) {
    // A thread is worth starting for some 64 Ki points of work at least.
    const size_t points_per_thread = (size_t)1 << 16;
    size_t rows = n > 0 ? (size_t)n : 0;
    size_t most = rows * rows / points_per_thread;
    int count = thread_count();
    if ((size_t)count > most) count = most > 1 ? (int)most : 1;
    return count;
}

void for_each_row(int n, ThreadWork row) {
    size_t rows = n > 0 ? (size_t)n : 0;
    int count = row_threads(n);
    run_threads(count, [&](int t) {
        size_t begin, end;
        thread_piece(rows, count, t, &begin, &end);
        for (size_t i = begin; i < end; i++) row((int)i + 1);
    });
}


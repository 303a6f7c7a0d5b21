#include "parallel/threads.h"

#include <cerrno>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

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

void run_threads(int count, const std::function<void(int)> &work) {
    if (count <= 1) {
        work(0);
        return;
    }
    std::vector<std::thread> threads;
    std::vector<int> left;  // pieces no thread could be started for
    threads.reserve(count - 1);
    for (int t = 1; t < count; t++) {
        try {
            threads.emplace_back(work, t);
        } catch (const std::system_error &) {
            left.push_back(t);
        }
    }
    work(0);
    for (int t : left) work(t);
    for (auto &th : threads) th.join();
}

bool run_threads_together(int count, const std::function<void(int)> &work) {
    if (count <= 1) {
        work(0);
        return true;
    }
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
    std::vector<std::thread> threads;
    threads.reserve(count - 1);
    bool all = true;
    for (int t = 1; t < count && all; t++) {
        try {
            threads.emplace_back(gate, t);
        } catch (const std::system_error &) {
            all = false;
        }
    }
    {
        std::lock_guard<std::mutex> lock(m);
        decided = true;
        go = all;
    }
    open.notify_all();
    if (all) work(0);
    for (auto &th : threads) th.join();
    return all;
}

void thread_piece(size_t total, int count, int t, size_t *begin,
                  size_t *end) {
    if (count < 1) count = 1;
    size_t base = total / count, extra = total % count;
    size_t ut = (size_t)t;
    *begin = ut * base + (ut < extra ? ut : extra);
    *end = *begin + base + (ut < extra ? 1 : 0);
}

void for_each_row(int n, const std::function<void(int)> &row) {
    // A thread is worth starting for some 64 Ki points of work at least.
    const size_t points_per_thread = (size_t)1 << 16;
    size_t rows = n > 0 ? (size_t)n : 0;
    size_t most = rows * rows / points_per_thread;
    int count = thread_count();
    if ((size_t)count > most) count = most > 1 ? (int)most : 1;
    run_threads(count, [&](int t) {
        size_t begin, end;
        thread_piece(rows, count, t, &begin, &end);
        for (size_t i = begin; i < end; i++) row((int)i + 1);
    });
}

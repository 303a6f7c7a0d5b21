// Two arrays of doubles of a regular file read on the worker threads, each
// thread reading its own contiguous part of both in blocks with pread and
// using each block at once: for the programs that combine a second field
// file with the field point by point, whose single read of the file on one
// thread held them back.
#ifndef VELMORA_FILE_PARTS_H
#define VELMORA_FILE_PARTS_H

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "parallel/threads.h"

// Whether fd is a regular file that holds at least `bytes` bytes.
inline bool regular_file_holding(int fd, size_t bytes) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (size_t)st.st_size >= bytes;
}

// Reads exactly n bytes at `offset` of fd; false on an error or an end.
inline bool pread_all(int fd, void *into, size_t n, size_t offset) {
    char *p = (char *)into;
    while (n > 0) {
        ssize_t r = pread(fd, p, n, (off_t)offset);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r, n -= (size_t)r, offset += (size_t)r;
    }
    return true;
}

// What read_pairs_on_threads did.
enum PairsRead {
    PAIRS_READ,      // every value read and used
    PAIRS_NOT_READ,  // nothing read (no memory for the buffers)
    PAIRS_FAILED,    // a read failed or ended early; some blocks may have
                     // been used, so the caller ends the run
};

// Values 0 .. count - 1 of two arrays of doubles of fd, the first at byte
// `first_at`, the second at `second_at`: the values shared among the
// threads in contiguous parts, each part read in blocks of up to 2^14
// values into the thread's own buffers (made beforehand on the leading
// thread), and use(a, b, first, n) called on that thread for values
// first .. first + n - 1 of both (a and b the thread's buffers, which use
// may change). Where `into_a` and `into_b` are given, the values are read
// straight into them at their places instead, and use is called on those.
template <class Use>
PairsRead read_pairs_on_threads(int fd, size_t first_at, size_t second_at, size_t count,
                           const Use &use, double *into_a = nullptr,
                           double *into_b = nullptr) {
    const size_t block = (size_t)1 << 14;
    int threads = thread_count();
    size_t most = count / (4 * block);  // a thread for some 64 Ki values
    if ((size_t)threads > most) threads = most > 1 ? (int)most : 1;
    double *space = nullptr;
    if (!into_a) {
        space = (double *)lead_alloc(2 * block * sizeof(double) * threads);
        if (!space) return PAIRS_NOT_READ;
    }
    std::atomic<bool> fine(true);
    run_threads(threads, [&](int t) {
        size_t begin, end;
        thread_piece(count, threads, t, &begin, &end);
        for (size_t first = begin; first < end && fine; first += block) {
            size_t n = end - first < block ? end - first : block;
            double *a = into_a ? into_a + first : space + 2 * block * t;
            double *b = into_a ? into_b + first : space + 2 * block * t + block;
            if (!pread_all(fd, a, n * sizeof(double), first_at + first * sizeof(double)) ||
                !pread_all(fd, b, n * sizeof(double), second_at + first * sizeof(double))) {
                fine = false;
                return;
            }
            use(a, b, first, n);
        }
    });
    free(space);
    return fine ? PAIRS_READ : PAIRS_FAILED;
}

#endif

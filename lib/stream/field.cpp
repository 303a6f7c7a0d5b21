#include "stream/field.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "frame/frame.h"
#include "machine/memory.h"
#include "machine/pipe.h"
#include "parallel/threads.h"
#include "stream/terminal.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the field stream is little-endian and copied as it lies");
static_assert(sizeof(double) == 8, "doubles are IEEE binary64");

FIELD field;
bool field_passed_on = true;

void field_report_only() { field_passed_on = false; }

const FieldMessages field_read_messages = {{
    "Error while reading FIELD.number\n",
    "Error while reading FIELD.size\n",
    "Error while reading FIELD.lambda\n",
    "Error while reading FIELD.int1\n",
    "Error while reading FIELD.int2\n",
    "Error while reading FIELD.int3\n",
    "Error while reading FIELD.double1\n",
    "Error while reading FIELD.double2\n",
    "Error while reading FIELD.double3\n",
    "Error while reading FIELD real\n",
    "Error while reading FIELD imaginary\n",
}};

const FieldMessages field_write_messages = {{
    "Error while writing FIELD.number\n",
    "Error while writing FIELD.size\n",
    "Error while writing FIELD.lambda\n",
    "Error while writing FIELD.int1\n",
    "Error while writing FIELD.int2\n",
    "Error while writing FIELD.int3\n",
    "Error while writing FIELD.double1\n",
    "Error while writing FIELD.double2\n",
    "Error while writing FIELD.double3\n",
    "error writing field.real\n",
    "error writing field.imaginary\n",
}};

// Offsets of the nine header members on the stream, and the header's end.
static const size_t member_end[9] = {4, 12, 20, 24, 28, 32, 40, 48, 56};

size_t field_points(int number) {
    return (size_t)((int64_t)number * (int64_t)number);
}

void newfield(int number, double size, double lambda, int int1, int int2,
              int int3, double double1, double double2, double double3) {
    refuse_terminals(false);
    field.number = number;
    field.size = size;
    field.lambda = lambda;
    field.int1 = int1;
    field.int2 = int2;
    field.int3 = int3;
    field.double1 = double1;
    field.double2 = double2;
    field.double3 = double3;
    size_t count = field_points(number);
    // Both arrays are weighed before either is taken, so that a grid the
    // process cannot hold is refused before any of its pages is touched.
    uint64_t room = memory_within_reach(), cost = grid_cost(count);
    if (cost > room) die("Allocation error, Real\n");
    field.real = grid_alloc(count);
    if (!field.real) die("Allocation error, Real\n");
    if (cost > room - cost) die("Allocation error, Imaginary\n");
    field.imaginary = grid_alloc(count);
    if (!field.imaginary) die("Allocation error, Imaginary\n");
}

// --- Moving the stream -------------------------------------------------
//
// A field of N = 4096 is 256 MiB, and in a pipeline every hop carries it
// whole. Three things make a hop cost little more than one copy:
// - the pipe is enlarged as far as the system allows, so that writer and
//   reader take turns less often;
// - write_field hands the pages of mapped grid arrays to the pipe
//   (vmsplice) instead of copying them into it: the reader then copies
//   straight from the writer's memory. This is safe because the arrays are
//   never written again: write_field unmaps them right after, and unmapped
//   pages stay with the pipe until they have been read;
// - read_field has helper threads fault in the fresh pages of the arrays
//   ahead of a pipe's read, so that the kernel's clearing of new memory
//   runs on other cores than the one read; a file it reads in parts on
//   several threads at once, each faulting in its own pages.
// Written files, sockets and terminals, and small grids, get plain writes;
// sockets, terminals and small grids plain reads.

size_t read_full(int fd, void *buf, size_t n) {
    char *p = (char *)buf;
    size_t got = 0;
    while (got < n) {
        size_t chunk = n - got;
        if (chunk > ((size_t)1 << 30)) chunk = (size_t)1 << 30;
        ssize_t r = read(fd, p + got, chunk);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += (size_t)r;
    }
    return got;
}

// Writes the pieces one after the other, resuming after partial writes.
static bool writev_full(int fd, struct iovec *iov, int count) {
    while (count > 0) {
        ssize_t w = writev(fd, iov, count);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        size_t done = (size_t)w;
        while (count > 0 && done >= iov->iov_len) {
            done -= iov->iov_len;
            iov++, count--;
        }
        if (count > 0) {
            iov->iov_base = (char *)iov->iov_base + done;
            iov->iov_len -= done;
        }
    }
    return true;
}

bool write_full(int fd, const void *buf, size_t n) {
    struct iovec iov = {const_cast<void *>(buf), n};
    return writev_full(fd, &iov, 1);
}

// Hands n bytes at p to the pipe at fd. Returns false when the pipe does not
// take them (the reader gone: SIGPIPE and EPIPE as for a write). A system
// without vmsplice gets the rest by plain writes.
static bool splice_full(int fd, const void *p, size_t n) {
    const char *q = (const char *)p;
    while (n > 0) {
        struct iovec iov = {const_cast<char *>(q), n};
        ssize_t w = vmsplice(fd, &iov, 1, 0);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == ENOSYS || errno == EINVAL || errno == EPERM))
            return write_full(fd, q, n);
        if (w <= 0) return false;
        q += w, n -= (size_t)w;
    }
    return true;
}

// The record of `f` on fd; `gift`: the arrays are mapped grid arrays that
// are unmapped after this write and never written before, so their pages
// may go to a pipe as they are.
static void send_record(int fd, const FIELD &f, const FieldMessages &msgs,
                        bool gift) {
    unsigned char head[FIELD_HEADER_BYTES];
    memcpy(head + 0, &f.number, 4);
    memcpy(head + 4, &f.size, 8);
    memcpy(head + 12, &f.lambda, 8);
    memcpy(head + 20, &f.int1, 4);
    memcpy(head + 24, &f.int2, 4);
    memcpy(head + 28, &f.int3, 4);
    memcpy(head + 32, &f.double1, 8);
    memcpy(head + 40, &f.double2, 8);
    memcpy(head + 48, &f.double3, 8);
    size_t bytes = field_points(f.number) * sizeof(double);

    // The record leaves as a buffered stream would send it: small pieces
    // gather in a buffer of one block, and a failure is charged to the
    // member whose write sent the buffer out. A record that fits the buffer
    // whole is sent by the final flush, charged to the imaginary part.
    const size_t block = 4096;
    bool pipe = is_pipe(fd);
    if (pipe) enlarge_pipe(fd);
    if (pipe && gift && bytes > block) {
        // The header and the real part go out together, as below.
        if (!write_full(fd, head, sizeof head) ||
            !splice_full(fd, f.real, bytes))
            die(msgs.member[9]);
        if (!splice_full(fd, f.imaginary, bytes)) die(msgs.member[10]);
        return;
    }
    struct iovec iov[3];
    int pending = 0;
    iov[pending++] = {head, sizeof head};
    iov[pending++] = {f.real, bytes};
    if (sizeof head + bytes > block) {
        if (!writev_full(fd, iov, pending)) die(msgs.member[9]);
        pending = 0;
    }
    iov[pending++] = {f.imaginary, bytes};
    if (!writev_full(fd, iov, pending)) die(msgs.member[10]);
}

void write_record(int fd, const FIELD &f, const FieldMessages &msgs) {
    send_record(fd, f, msgs, false);
}

// Reads and fault-ins go in pieces of one huge page.
static const size_t huge_piece = (size_t)2 << 20;

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

// Faulting in the fresh pages of the two arrays ahead of the read: the
// arrays are cut into pieces of one huge page, handed out in stream order
// to the helpers. A piece the read has already reached is skipped, and a
// piece more than `window` bytes ahead of the reader waits until the reader
// comes near: a stream that is slow to come (or a header whose data never
// does) gets no more memory than the window ahead of what has arrived.
class Prefault {
public:
    Prefault(char *real, char *imaginary, size_t bytes)
        : bytes_(bytes), pieces_((bytes + huge_piece - 1) / huge_piece) {
        base_[0] = real;
        base_[1] = imaginary;
    }
    // Helpers worth starting for arrays of this size, besides the reader:
    // a few are ahead of a pipe's reader soon enough; more only take the
    // memory's bandwidth from it.
    static int helpers(size_t bytes) {
        if (bytes < ((size_t)8 << 20)) return 0;
        int t = thread_count() - 1;
        return t < max_helpers ? t : max_helpers;
    }
    void help() {
        for (;;) {
            size_t k = next_.fetch_add(1, std::memory_order_relaxed);
            if (k >= 2 * pieces_) return;
            size_t off = (k % pieces_) * piece;
            size_t stream_pos = k / pieces_ * bytes_ + off;
            if (stream_pos >= read_.load(std::memory_order_relaxed) + window) {
                std::unique_lock<std::mutex> lock(mutex_);
                moved_.wait(lock, [&] {
                    return done_ || stream_pos < read_.load(std::memory_order_relaxed) + window;
                });
                if (done_) return;
            }
            if (stream_pos + piece <= read_.load(std::memory_order_relaxed))
                continue;
            size_t len = bytes_ - off < piece ? bytes_ - off : piece;
            touch(base_[k / pieces_] + off, len);
        }
    }
    // The reader's position in the two arrays, counted from the real part.
    void reached(size_t pos) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            read_.store(pos, std::memory_order_relaxed);
        }
        moved_.notify_all();
    }
    void finish() {
        next_.store(2 * pieces_, std::memory_order_relaxed);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        moved_.notify_all();
    }

private:
    // How far ahead of the reader the pages are faulted in: enough for the
    // helpers to stay ahead of a fast pipe (a smaller window of 32 MiB
    // slowed a pipeline of N = 4096 by a fifth), bounded whatever the
    // header claims.
    static const size_t window = (size_t)128 << 20;
    static const size_t piece = huge_piece;
    static const int max_helpers = 3;

    void touch(char *p, size_t len) {
        // Page-aligned start for madvise; the pages before lie in the same
        // array or were the heap's already.
        uintptr_t a = (uintptr_t)p & ~(uintptr_t)4095;
        size_t n = len + ((uintptr_t)p - a);
        if (!populate_failed_.load(std::memory_order_relaxed) &&
            madvise((void *)a, n, MADV_POPULATE_WRITE) == 0)
            return;
        populate_failed_.store(true, std::memory_order_relaxed);
        // Without the kernel's help: an atomic add of zero to one word of
        // every page faults the page in, and cannot lose a value that the
        // read stores there at the same moment.
        for (size_t k = 0; k < len; k += 4096)
            __atomic_fetch_add((uint64_t *)((uintptr_t)(p + k) & ~(uintptr_t)7), 0,
                               __ATOMIC_RELAXED);
    }

    char *base_[2];
    size_t bytes_, pieces_;
    std::atomic<size_t> next_{0};
    std::atomic<size_t> read_{0};
    std::atomic<bool> populate_failed_{false};
    std::mutex mutex_;
    std::condition_variable moved_;
    bool done_ = false;
};

// Reads the stream's next n bytes at dst from a regular file on fd, in
// pieces of one huge page taken in turn by `threads` threads (each faulting
// in its own fresh pages; a thread that the machine holds up delays only
// its piece), and leaves the file offset after them as a read would.
// Returns the bytes obtained from the start without a gap.
static size_t read_file_parallel(int fd, char *dst, size_t n, int threads) {
    off_t start = lseek(fd, 0, SEEK_CUR);
    std::atomic<size_t> got{n};  // the first byte not obtained
    std::atomic<size_t> next{0};
    size_t pieces = (n + huge_piece - 1) / huge_piece;
    run_threads(threads, [&](int) {
        for (;;) {
            size_t k = next.fetch_add(1, std::memory_order_relaxed);
            if (k >= pieces) return;
            size_t off = k * huge_piece;
            size_t end = off + huge_piece < n ? off + huge_piece : n;
            while (off < end) {
                ssize_t r = pread(fd, dst + off, end - off, start + (off_t)off);
                if (r < 0 && errno == EINTR) continue;
                if (r <= 0) {
                    size_t g = got.load();
                    while (off < g && !got.compare_exchange_weak(g, off)) {
                    }
                    return;
                }
                off += (size_t)r;
            }
        }
    });
    lseek(fd, start + (off_t)got.load(), SEEK_SET);
    return got.load();
}

// Reads len bytes at dst from offset at of fd; false (and the first byte
// not obtained, counted from dst_start, lowered to it in *got) when the
// file ends or fails first.
static bool pread_exactly(int fd, char *dst, size_t len, off_t at, size_t from,
                          std::atomic<size_t> *got) {
    size_t done = 0;
    while (done < len) {
        ssize_t r = pread(fd, dst + done, len - done, at + (off_t)done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            size_t g = got->load(), off = from + done;
            while (off < g && !got->compare_exchange_weak(g, off)) {
            }
            return false;
        }
        done += (size_t)r;
    }
    return true;
}

// The two arrays of `bytes` bytes each from a regular file on fd, on
// `threads` threads: a thread takes one huge page of each array at a time
// (faulting in its own fresh pages) and reads it in pieces of
// field_look_points points, both parts of a piece and then look() on it,
// while they are in the cache. Leaves the file offset after what was read,
// as a read would; dies with the message of the array that ends short.
static void read_file_looking(int fd, size_t bytes, int threads, const FieldLook &look) {
    off_t start = lseek(fd, 0, SEEK_CUR);
    std::atomic<size_t> got_re{bytes}, got_im{bytes};
    std::atomic<size_t> next{0};
    size_t pages = (bytes + huge_piece - 1) / huge_piece;
    const size_t piece = field_look_points * sizeof(double);
    char *re = (char *)field.real, *im = (char *)field.imaginary;
    run_threads(threads, [&](int) {
        for (;;) {
            size_t k = next.fetch_add(1, std::memory_order_relaxed);
            if (k >= pages) return;
            size_t end = std::min(bytes, (k + 1) * huge_piece);
            for (size_t off = k * huge_piece; off < end; off += piece) {
                size_t len = std::min(piece, end - off);
                if (!pread_exactly(fd, re + off, len, start + (off_t)off, off, &got_re) ||
                    !pread_exactly(fd, im + off, len, start + (off_t)(bytes + off), off, &got_im))
                    return;
                look(off / sizeof(double), (off + len) / sizeof(double));
            }
        }
    });
    if (got_re.load() < bytes) {
        lseek(fd, start + (off_t)got_re.load(), SEEK_SET);
        die(field_read_messages.member[9]);
    }
    lseek(fd, start + (off_t)(bytes + got_im.load()), SEEK_SET);
    if (got_im.load() < bytes) die(field_read_messages.member[10]);
}

// look() over the pieces of the arrays read whole, on the worker threads.
static void look_at_pieces(size_t points, const FieldLook &look) {
    size_t pieces = (points + field_look_points - 1) / field_look_points;
    int T = (int)std::min<size_t>((size_t)thread_count(), std::max<size_t>(pieces, 1));
    std::atomic<size_t> next{0};
    run_threads(T, [&](int) {
        for (;;) {
            size_t k = next.fetch_add(1, std::memory_order_relaxed);
            if (k >= pieces) return;
            look(k * field_look_points, std::min(points, (k + 1) * field_look_points));
        }
    });
}

// Reads the two arrays of `bytes` bytes each from standard input, with the
// messages of the two members; with `look`, looks at every point.
static void read_arrays(size_t bytes, const FieldLook *look) {
    if (bytes == 0) die(field_read_messages.member[9]);
    struct stat st;
    bool file = fstat(0, &st) == 0 && S_ISREG(st.st_mode);
    int threads = bytes < ((size_t)8 << 20) ? 1 : thread_count();
    if (file && (threads > 1 || look)) {
        // A file is read in parallel, one array after the other, on up to
        // eight threads: beyond that the memory, not the cores, sets the
        // pace. With a look, even on one thread, the file is read piece by
        // piece so that each piece is looked at while it is in the cache.
        if (threads > 8) threads = 8;
        if (look) return read_file_looking(0, bytes, threads, *look);
        size_t g = read_file_parallel(0, (char *)field.real, bytes, threads);
        if (g != bytes) die(field_read_messages.member[9]);
        g = read_file_parallel(0, (char *)field.imaginary, bytes, threads);
        if (g != bytes) die(field_read_messages.member[10]);
        return;
    }
    if (is_pipe(0)) enlarge_pipe(0);
    threads = Prefault::helpers(bytes) + 1;
    if (threads == 1) {
        if (read_full(0, field.real, bytes) != bytes)
            die(field_read_messages.member[9]);
        if (read_full(0, field.imaginary, bytes) != bytes)
            die(field_read_messages.member[10]);
        if (look) look_at_pieces(bytes / sizeof(double), *look);
        return;
    }
    Prefault pre((char *)field.real, (char *)field.imaginary, bytes);
    run_threads(threads, [&](int t) {
        if (t > 0) return pre.help();
        // The read goes in pieces so that the helpers know where it is.
        const size_t step = (size_t)8 << 20;
        char *arrays[2] = {(char *)field.real, (char *)field.imaginary};
        for (int a = 0; a < 2; a++)
            for (size_t off = 0; off < bytes; off += step) {
                size_t n = bytes - off < step ? bytes - off : step;
                if (read_full(0, arrays[a] + off, n) != n)
                    die(field_read_messages.member[9 + a]);
                pre.reached(a * bytes + off + n);
            }
        pre.finish();
    });
    if (look) look_at_pieces(bytes / sizeof(double), *look);
}

static void read_field_with(const FieldLook *look) {
    refuse_terminals(true);
    thread_count();  // a bad VELMORA_THREADS is refused before reading
    unsigned char head[FIELD_HEADER_BYTES];
    size_t got = read_full(0, head, sizeof head);
    if (got < member_end[0]) die(field_read_messages.member[0]);
    int32_t number;
    memcpy(&number, head, 4);
    if (number < 0)
        die("Error while reading FIELD.number: the grid dimension is "
            "negative\n");
    for (int k = 1; k < 9; k++)
        if (got < member_end[k]) die(field_read_messages.member[k]);

    // Header words travel bit for bit: NaN patterns and spare words survive.
    double size, lambda, double1, double2, double3;
    int32_t int1, int2, int3;
    memcpy(&size, head + 4, 8);
    memcpy(&lambda, head + 12, 8);
    memcpy(&int1, head + 20, 4);
    memcpy(&int2, head + 24, 4);
    memcpy(&int3, head + 28, 4);
    memcpy(&double1, head + 32, 8);
    memcpy(&double2, head + 40, 8);
    memcpy(&double3, head + 48, 8);
    newfield(number, size, lambda, int1, int2, int3, double1, double2,
             double3);
    // Restore the words exactly as they came, whatever the passage of
    // floating-point arguments may do to a signalling NaN.
    memcpy(&field.size, head + 4, 8);
    memcpy(&field.lambda, head + 12, 8);
    memcpy(&field.double1, head + 32, 8);
    memcpy(&field.double2, head + 40, 8);
    memcpy(&field.double3, head + 48, 8);

    read_arrays(field_points(number) * sizeof(double), look);
}

void read_field() { read_field_with(nullptr); }

void read_field_looking(const FieldLook &look) { read_field_with(&look); }

void write_field() {
    size_t count = field_points(field.number);
    send_record(1, field, field_write_messages, grid_mapped(count));
    // Output is delivered only when the descriptor closes without complaint.
    if (close(1) != 0) die(field_write_messages.member[10]);
    grid_free(field.real, count);
    field.real = nullptr;
    grid_free(field.imaginary, count);
    field.imaginary = nullptr;
}

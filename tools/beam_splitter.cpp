// beam_splitter R IN OUT: a lossless beam splitter of power reflectance R.
// With E1 the field on standard input and E2 the field in the file IN
// (the same grid), it writes
//     sqrt(1 - R) E1 + i sqrt(R) E2   to standard output,
//     i sqrt(R) E1 + sqrt(1 - R) E2   to the file OUT,
// the quarter-wave phase of a reflection keeping the power of every point:
// |out1|^2 + |out2|^2 = |E1|^2 + |E2|^2. Standard output keeps the header
// of standard input, OUT that of IN. OUT is complete and closed before
// standard output receives anything, and may name IN: a regular file OUT
// (written under a temporary name) is filled block by block as IN is read,
// at the places of its two arrays; an OUT that is IN itself in place, or
// no regular file, waits until IN has been read whole.
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "stream/field.h"
#include "machine/memory.h"
#include "stream/field_file.h"
#include "frame/frame.h"
#include "parallel/file_parts.h"
#include "tables/textout.h"
#include "parallel/threads.h"

static void error_print() {
    fputs("\nbeam_splitter mixes two beams in a lossless beam splitter of "
          "power reflectance R\n",
          stderr);
    fputs("\nUSAGE: beam_splitter R IN OUT < F1 > F2, where R is the power "
          "reflectance from 0 to 1,\nIN the file of the second input beam, "
          "OUT the file of the second output beam;\nF2 = sqrt(1-R) F1 + i "
          "sqrt(R) IN, OUT = i sqrt(R) F1 + sqrt(1-R) IN\n\n",
          stderr);
}

// What --help prints (the frame adds the exit status and the manual page).
static const char help[] =
    "beam_splitter R IN OUT\n"
    "A lossless beam splitter of power reflectance R: the field on standard\n"
    "input and the field in IN meet; one output goes to standard output, the\n"
    "other into OUT (which may name IN).\n"
    "\n"
    "  R      power reflectance, 0 to 1 (no unit)\n"
    "  IN     the second input field (file, field stream)\n"
    "  OUT    the second output field (file, field stream; replaced)\n"
    "\n"
    "Reads a field on standard input and writes it on standard output.\n";

static const FieldMessages out_messages = {{
    "beam_splitter Error while writing FIELD.number\n",
    "beam_splitter Error while writing FIELD.size\n",
    "beam_splitter Error while writing FIELD.lambda\n",
    "beam_splitter Error while writing FIELD.int1\n",
    "beam_splitter Error while writing FIELD.int2\n",
    "beam_splitter Error while writing FIELD.int3\n",
    "beam_splitter Error while writing FIELD.double1\n",
    "beam_splitter Error while writing FIELD.double2\n",
    "beam_splitter Error while writing FIELD.double3\n",
    "beam_splitter Error while writing FIELD.real\n",
    "beam_splitter Error while writing FIELD.imaginary\n",
}};

// The two outputs of n points: out1 in place of E1 (a1, b1), out2 into
// (a2, b2) in place of E2. Returns false when finite values mixed beyond
// the range of doubles.
static bool split(double t, double r, double *a1, double *b1, double *a2,
                  double *b2, size_t n) {
    bool in_range = true;
    for (size_t k = 0; k < n; k++) {
        double x1 = a1[k], y1 = b1[k], x2 = a2[k], y2 = b2[k];
        a1[k] = t * x1 - r * y2, b1[k] = t * y1 + r * x2;
        a2[k] = t * x2 - r * y1, b2[k] = t * y2 + r * x1;
        if (std::isinf(a1[k]) || std::isinf(b1[k]) || std::isinf(a2[k]) || std::isinf(b2[k]))
            if (std::isfinite(x1) && std::isfinite(y1) && std::isfinite(x2) && std::isfinite(y2))
                in_range = false;
    }
    return in_range;
}

static const char *const beyond =
    "beam_splitter: the mixed amplitudes are beyond the range of doubles\n";

// Writes n bytes at offset `at` of fd; false when a write failed.
static bool put_all(int fd, const void *p, size_t n, off_t at) {
    const char *q = (const char *)p;
    while (n > 0) {
        ssize_t w = pwrite(fd, q, n, at);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        q += w, n -= (size_t)w, at += w;
    }
    return true;
}

// Writes n bytes at offset `at` of fd, or fails with the member's message.
static void put(int fd, const void *p, size_t n, off_t at, int member) {
    if (!put_all(fd, p, n, at)) die(out_messages.member[member]);
}

int main(int argc, char **argv) {
    check_args("beam_splitter", argc, 3, 3, error_print, help);
    double R = required_double(argv[1], error_print);
    const char *in_name = argv[2], *out_name = argv[3];
    if (!(R >= 0 && R <= 1))
        die("beam_splitter: the reflectance R must lie between 0 and 1\n");
    double t = std::sqrt(1 - R), r = std::sqrt(R);

    read_field();
    FieldFile in;
    field_file_open(in, "beam_splitter", in_name);
    FIELD other;
    field_file_matching_header(in, other);
    size_t count = field_points(field.number);
    struct stat si, so;
    bool same = fstat(in.fd, &si) == 0 && stat(out_name, &so) == 0 &&
                si.st_dev == so.st_dev && si.st_ino == so.st_ino;
    std::unique_ptr<OutputFile> file;
    if (!same) {
        file.reset(new OutputFile(out_name));
        // Only a fresh regular file (not a descriptor of the shell's that
        // holds data already, or appends) is filled at its places.
        int flags = fcntl(file->fd(), F_GETFL);
        if (fstat(file->fd(), &so) == 0 && S_ISREG(so.st_mode) && so.st_size == 0 &&
            flags >= 0 && !(flags & O_APPEND) && lseek(file->fd(), 0, SEEK_CUR) == 0) {
            // Block by block: out1 in place of E1, out2 at its places in OUT.
            unsigned char h[FIELD_HEADER_BYTES];
            memcpy(h, &other.number, 4), memcpy(h + 4, &other.size, 8);
            memcpy(h + 12, &other.lambda, 8), memcpy(h + 20, &other.int1, 4);
            memcpy(h + 24, &other.int2, 4), memcpy(h + 28, &other.int3, 4);
            memcpy(h + 32, &other.double1, 8), memcpy(h + 40, &other.double2, 8);
            memcpy(h + 48, &other.double3, 8);
            put(file->fd(), h, sizeof h, 0, 9);
            // A regular IN that holds both arrays: block by block as it is
            // read from any other file (the same places, OUT written in the
            // same order, so that a disk that fills up stops it where it
            // did), each block read and mixed on the threads, each its own
            // part of both arrays.
            size_t bytes = count * sizeof(double);
            bool threads_read = regular_file_holding(in.fd, in.position + 2 * bytes);
            if (threads_read) {
                const size_t block = (size_t)1 << 17;  // the file reader's
                std::vector<double> a2(std::min(block, count)), b2(a2.size());
                int most = thread_count();
                for (size_t first = 0; first < count; first += block) {
                    size_t n = std::min(block, count - first);
                    int threads = (int)std::min<size_t>(most, std::max<size_t>(n >> 13, 1));
                    std::atomic<bool> read(true), in_range(true);
                    run_threads(threads, [&](int th) {
                        size_t begin, end;
                        thread_piece(n, threads, th, &begin, &end);
                        size_t at = in.position + (first + begin) * sizeof(double);
                        if (!pread_all(in.fd, a2.data() + begin, (end - begin) * 8, at) ||
                            !pread_all(in.fd, b2.data() + begin, (end - begin) * 8,
                                       at + bytes)) {
                            read = false;
                            return;
                        }
                        if (!split(t, r, field.real + first + begin,
                                   field.imaginary + first + begin, a2.data() + begin,
                                   b2.data() + begin, end - begin))
                            in_range = false;
                    });
                    if (!read) {
                        // Read again for the reason, which ends the run.
                        field_file_value_pairs(
                            in, count, [](const double *, const double *, size_t, size_t) {});
                        dief("beam_splitter: cannot read %s\n", in_name);
                    }
                    if (!in_range) die(beyond);
                    off_t at = FIELD_HEADER_BYTES + 8 * (off_t)first;
                    put(file->fd(), a2.data(), 8 * n, at, 9);
                    put(file->fd(), b2.data(), 8 * n, at + 8 * (off_t)count, 10);
                }
                in.position += 2 * bytes;
            }
            std::vector<double> a2, b2;
            if (!threads_read)
                field_file_value_pairs(in, count, [&](const double *re, const double *im,
                                                      size_t first, size_t n) {
                    a2.assign(re, re + n), b2.assign(im, im + n);
                    if (!split(t, r, field.real + first, field.imaginary + first,
                               a2.data(), b2.data(), n))
                        die(beyond);
                    off_t at = FIELD_HEADER_BYTES + 8 * (off_t)first;
                    put(file->fd(), a2.data(), 8 * n, at, 9);
                    put(file->fd(), b2.data(), 8 * n, at + 8 * (off_t)count, 10);
                });
            field_file_close(in);
            // The file's offset after the record, for a descriptor that
            // standard output shares.
            lseek(file->fd(), FIELD_HEADER_BYTES + 16 * (off_t)count, SEEK_SET);
            file->finish();
            write_field();
            return 0;
        }
    }

    // IN whole first (OUT is IN, or takes its bytes in order), then OUT.
    other.real = grid_alloc(count);
    other.imaginary = grid_alloc(count);
    if (!other.real || !other.imaginary)
        dief("beam_splitter: no memory to hold the field in %s\n", in_name);
    // On the threads, each reading its own part of both arrays straight
    // into place, where IN is a regular file that holds them; else, or
    // after a failed read there (which this read repeats or explains), in
    // blocks.
    size_t bytes = count * sizeof(double);
    PairsRead how = PAIRS_NOT_READ;
    if (regular_file_holding(in.fd, in.position + 2 * bytes))
        how = read_pairs_on_threads(
            in.fd, in.position, in.position + bytes, count,
            [](double *, double *, size_t, size_t) {}, other.real, other.imaginary);
    if (how != PAIRS_READ)
        field_file_value_pairs(in, count, [&](const double *re, const double *im,
                                              size_t first, size_t n) {
            memcpy(other.real + first, re, 8 * n);
            memcpy(other.imaginary + first, im, 8 * n);
        });
    field_file_close(in);
    int N = field.number;
    std::atomic<bool> in_range(true);
    for_each_row(N, [&](int i) {
        size_t p = (size_t)(i - 1) * N;
        if (!split(t, r, field.real + p, field.imaginary + p, other.real + p,
                   other.imaginary + p, N))
            in_range = false;
    });
    if (!in_range) die(beyond);
    if (!file) file.reset(new OutputFile(out_name));
    write_record(file->fd(), other, out_messages);
    file->finish();
    grid_free(other.real, count);
    grid_free(other.imaginary, count);
    write_field();
    return 0;
}

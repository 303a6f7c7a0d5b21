#include "field.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include "frame.h"
#include "terminal.h"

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

// Grids from 4 MiB up come straight from the kernel, aligned to 2 MiB so
// that transparent huge pages can back them: the first touch of fresh memory
// in 4 KiB pages costs more than the data's own transfer. Such pages arrive
// zero-filled, so nothing clears them again.
static const size_t big_grid = (size_t)4 << 20;
static const size_t huge_page = (size_t)2 << 20;

static size_t mapped_bytes(size_t count) {
    return (count * sizeof(double) + huge_page - 1) & ~(huge_page - 1);
}

double *grid_alloc(size_t count) {
    if (count == 0) count = 1;
    if (count > SIZE_MAX / sizeof(double) - huge_page) return nullptr;
    size_t bytes = count * sizeof(double);
    if (bytes < big_grid) return (double *)calloc(count, sizeof(double));
    size_t want = mapped_bytes(count);
    // Charged to the system's commit in full, so that a grid the machine
    // cannot hold is refused here, not killed when its pages are touched.
    void *p = mmap(nullptr, want + huge_page, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    uintptr_t start = (uintptr_t)p;
    uintptr_t aligned = (start + huge_page - 1) & ~(uintptr_t)(huge_page - 1);
    if (aligned > start) munmap(p, aligned - start);
    size_t tail = (start + want + huge_page) - (aligned + want);
    if (tail) munmap((void *)(aligned + want), tail);
    madvise((void *)aligned, want, MADV_HUGEPAGE);
    return (double *)aligned;
}

void grid_free(double *p, size_t count) {
    if (!p) return;
    if (count == 0) count = 1;
    if (count * sizeof(double) < big_grid)
        free(p);
    else
        munmap(p, mapped_bytes(count));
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
    field.real = grid_alloc(count);
    if (!field.real) die("Allocation error, Real\n");
    field.imaginary = grid_alloc(count);
    if (!field.imaginary) die("Allocation error, Imaginary\n");
}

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

void write_record(int fd, const FIELD &f, const FieldMessages &msgs) {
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

void read_field() {
    refuse_terminals(true);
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

    size_t bytes = field_points(number) * sizeof(double);
    if (bytes == 0 || read_full(0, field.real, bytes) != bytes)
        die(field_read_messages.member[9]);
    if (read_full(0, field.imaginary, bytes) != bytes)
        die(field_read_messages.member[10]);
}

void write_field() {
    write_record(1, field, field_write_messages);
    // Output is delivered only when the descriptor closes without complaint.
    if (close(1) != 0) die(field_write_messages.member[10]);
    size_t count = field_points(field.number);
    grid_free(field.real, count);
    field.real = nullptr;
    grid_free(field.imaginary, count);
    field.imaginary = nullptr;
}

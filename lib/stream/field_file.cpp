/*
 * Reads a second field from a named file and holds its header against the global `field`, whose
 * own header must be in place before either matching function runs. Calls follow the stream: open,
 * the header members, the arrays, then close. What is read in sequence goes through read_bytes,
 * which keeps `position` and `any_byte`, and a shortfall ends in cut_short. Array values reach the
 * caller's function in blocks, from static buffers shared by all files. Failures to open or read
 * end the run, so callers get no error result to check.
 */
#include "stream/field_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frame/frame.h"
#include "machine/memory.h"

static const char *const member_names[11] = {
    "number", "size",    "lambda",  "int1", "int2",     "int3",
    "double1", "double2", "double3", "real", "imaginary"};
// Widths on the stream, where the members lie packed: 4+8+8+4+4+4+8+8+8 = 56, which is
// FIELD_HEADER_BYTES. Indexes 9 and 10, the arrays, have a name above but no width here.
static const size_t member_widths[9] = {4, 8, 8, 4, 4, 4, 8, 8, 8};

void field_file_open(FieldFile &f, const char *program, const char *name,
                     const FieldMessages *header_messages) {
    f.program = program;
    f.name = name;
    f.header_messages = header_messages;
    do {
        f.fd = open(name, O_RDONLY | O_CLOEXEC);
    } while (f.fd < 0 && errno == EINTR);
    if (f.fd < 0)
        dief("%s: cannot open %s: %s\n", program, name, strerror(errno));
    // Opening a directory read-only succeeds, and only the later read would fail, so it is refused
    // here by name.
    struct stat st;
    if (fstat(f.fd, &st) == 0 && S_ISDIR(st.st_mode))
        dief("%s: %s is a directory, not a field stream\n", program, name);
}

// Reads up to n bytes, fewer only at the end of the file; a failing read
// ends the run with its reason.
static size_t read_bytes(FieldFile &f, void *into, size_t n) {
    char *p = (char *)into;
    size_t got = 0;
    // A pipe may deliver fewer bytes than asked for, so a short read just goes round again; only a
    // result of 0 is the end.
    while (got < n) {
        size_t chunk = n - got;
        if (chunk > ((size_t)1 << 30)) chunk = (size_t)1 << 30;
        ssize_t r = read(f.fd, p + got, chunk);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0)
            dief("%s: cannot read %s: %s\n", f.program, f.name,
                 strerror(errno));
        if (r == 0) break;
        got += (size_t)r;
    }
    if (got > 0) f.any_byte = true;
    f.position += got;
    return got;
}

// An empty file is reported as such even when the caller supplied a message. That message goes out
// as it stands, without program or file name.
[[noreturn]] static void cut_short(FieldFile &f, int member,
                                   const char *message) {
    if (!f.any_byte)
        dief("%s: %s is empty, not a field stream\n", f.program, f.name);
    if (message) die(message);
    dief("%s: %s ends within FIELD.%s\n", f.program, f.name,
         member_names[member]);
}

// `into` must have the member's exact width, 4 bytes for an integer and 8 for a double; the bytes
// are stored as they come, with no change of byte order.
void field_file_member(FieldFile &f, int member, void *into) {
    size_t width = member_widths[member];
    if (read_bytes(f, into, width) != width)
        cut_short(f, member,
                  f.header_messages ? f.header_messages->member[member]
                                    : nullptr);
}

// The header of the file into h, refused on the grid dimension and size,
// on the wavelength where `wavelength`, on the coordinate word where
// `coordinates`.
static void read_matching_header(FieldFile &f, FIELD &h, bool wavelength,
                                 bool coordinates) {
    h = field;
    // The copy above also took the pointers of `field`; clearing them keeps h from sharing, or
    // later freeing, its arrays.
    h.real = h.imaginary = nullptr;
    field_file_member(f, 0, &h.number);
    if (h.number != field.number)
        dief("%s: the field in %s has %d points per side, the field on "
             "standard input %d\n",
             f.program, f.name, (int)h.number, (int)field.number);
    field_file_member(f, 1, &h.size);
    if (!same_grid_size(h.size, field.size))
        dief("%s: the field in %s has the size %.17g, the field on standard "
             "input %.17g\n",
             f.program, f.name, h.size, field.size);
    field_file_member(f, 2, &h.lambda);
    // NaN equals nothing, so a NaN wavelength is refused even if both fields have it, unlike a NaN
    // size.
    if (wavelength && !(h.lambda == field.lambda))
        dief("%s: the field in %s has the wavelength %.17g, the field on "
             "standard input %.17g\n",
             f.program, f.name, h.lambda, field.lambda);
    field_file_member(f, 3, &h.int1);
    field_file_member(f, 4, &h.int2);
    field_file_member(f, 5, &h.int3);
    field_file_member(f, 6, &h.double1);
    if (coordinates && !(h.double1 == field.double1))
        dief("%s: the field in %s has the coordinate word %.17g, the field "
             "on standard input %.17g\n",
             f.program, f.name, h.double1, field.double1);
    field_file_member(f, 7, &h.double2);
    field_file_member(f, 8, &h.double3);
}

void field_file_matching_header(FieldFile &f, FIELD &h, bool any_wavelength) {
    read_matching_header(f, h, !any_wavelength, true);
}

void field_file_matching_grid(FieldFile &f, FIELD &h) {
    read_matching_header(f, h, false, false);
}

static const size_t block_values = (size_t)1 << 17;  // 1 MiB of doubles

// Each buffer is allocated at first use and kept for the rest of the run. The next block
// overwrites it, so a `use` function must copy what it wants to keep and must not start another
// block read itself.
static double *block_buffer(FieldFile &f, int which) {
    static double *buffers[2] = {nullptr, nullptr};
    if (!buffers[which]) {
        buffers[which] = (double *)malloc(block_values * sizeof(double));
        if (!buffers[which])
            dief("Allocation error, %s buffer\n", f.program);
    }
    return buffers[which];
}

void field_file_values(
    FieldFile &f, int member, size_t count, const char *short_message,
    const std::function<void(const double *, size_t, size_t)> &use) {
    double *v = block_buffer(f, 0);
    // With count 300000 the blocks start at 0, 131072 and 262144, the last holding 37856 values; a
    // count of 0 never calls `use`.
    for (size_t first = 0; first < count;) {
        size_t n = count - first < block_values ? count - first : block_values;
        if (read_bytes(f, v, n * sizeof(double)) != n * sizeof(double))
            cut_short(f, member, short_message);
        use(v, first, n);
        first += n;
    }
}

// Reads exactly n bytes at `offset`, or ends the run as a file cut short.
static void read_at(FieldFile &f, void *into, size_t n, size_t offset,
                    int member) {
    char *p = (char *)into;
    size_t got = 0;
    while (got < n) {
        // pread takes an explicit offset and leaves the descriptor's own alone, so reads can
        // alternate between the two arrays.
        ssize_t r = pread(f.fd, p + got, n - got, (off_t)(offset + got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0)
            dief("%s: cannot read %s: %s\n", f.program, f.name,
                 strerror(errno));
        if (r == 0) cut_short(f, member, nullptr);
        got += (size_t)r;
    }
}

void field_file_value_pairs(
    FieldFile &f, size_t count,
    const std::function<void(const double *, const double *, size_t, size_t)>
        &use) {
    size_t bytes = count * sizeof(double);
    struct stat st;
    if (fstat(f.fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // Which array is cut short is known from the length, before any
        // value is used.
        size_t length = (size_t)st.st_size;
        // For N = 512 after a 56-byte header, each array takes 2097152 bytes: the file must reach
        // 2097208 for the real part and 4194360 for both.
        if (length < f.position + bytes) cut_short(f, 9, nullptr);
        if (length < f.position + 2 * bytes) cut_short(f, 10, nullptr);
        double *re = block_buffer(f, 0), *im = block_buffer(f, 1);
        size_t start = f.position;
        for (size_t first = 0; first < count;) {
            size_t n = count - first < block_values ? count - first
                                                    : block_values;
            read_at(f, re, n * sizeof(double), start + first * sizeof(double),
                    9);
            read_at(f, im, n * sizeof(double),
                    start + bytes + first * sizeof(double), 10);
            use(re, im, first, n);
            first += n;
        }
        f.position = start + 2 * bytes;
        return;
    }
    // Weighed first, as the field's own arrays are: a mapping granted
    // beyond what the machine holds would bring the out-of-memory killer
    // only when its pages are touched.
    double *re = grid_cost(count) <= memory_within_reach() ? grid_alloc(count)
                                                          : nullptr;
    // Reached both when the cost exceeds the memory within reach and when the allocation itself
    // fails.
    if (!re)
        dief("%s: no memory to hold the real part of %s, which is not a "
             "regular file\n",
             f.program, f.name);
    // A pipe gives the whole real part first and cannot be rewound, so each block is copied out
    // before the buffer is reused.
    field_file_values(f, 9, count, nullptr,
                      [&](const double *v, size_t first, size_t n) {
                          memcpy(re + first, v, n * sizeof(double));
                      });
    field_file_values(f, 10, count, nullptr,
                      [&](const double *v, size_t first, size_t n) {
                          // `first` counts from the start of either array, so re + first and v are
                          // the same points.
                          use(re + first, v, first, n);
                      });
    grid_free(re, count);
}

void field_file_close(FieldFile &f) {
    if (f.fd >= 0) close(f.fd);
    // With the descriptor at -1, a second close does nothing.
    f.fd = -1;
}

bool same_grid_size(double a, double b) {
    if (a == b) return true;
    uint64_t x, y;
    memcpy(&x, &a, 8);
    memcpy(&y, &b, 8);
    // a != a holds only for NaN, so two NaNs match on identical bits, while NaN against 1.0 gives
    // false.
    return a != a && x == y;
}

// The field stream reader and writer: any bytes on standard input either
// give back the record they begin with, byte for byte, or end with the one
// message that the first missing or refused piece calls for; nothing past
// the record is read.
//
// read_field and write_field work on descriptors 0 and 1, so both are
// memory files here for the time of one input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "machine/memory.h"
#include "stream/field.h"
#include "trap_exit.h"

static int in_fd = -1, out_fd = -1;
static off_t consumed = -1;
static bool read_done = false;

static void pass_record(void *) {
    read_field();
    read_done = true;
    consumed = lseek(0, 0, SEEK_CUR);
    write_field();
}

static void put(int fd, const uint8_t *data, size_t size) {
    if (ftruncate(fd, 0) != 0) abort();
    size_t done = 0;
    while (done < size) {
        ssize_t w = pwrite(fd, data + done, size - done, (off_t)done);
        if (w <= 0) abort();
        done += (size_t)w;
    }
    if (lseek(fd, 0, SEEK_SET) != 0) abort();
}

static std::string contents(int fd) {
    std::string s;
    char buf[4096];
    off_t at = 0;
    for (;;) {
        ssize_t r = pread(fd, buf, sizeof buf, at);
        if (r <= 0) break;
        s.append(buf, (size_t)r);
        at += r;
    }
    return s;
}

static const char *const header_messages[9] = {
    "Error while reading FIELD.number\n", "Error while reading FIELD.size\n",
    "Error while reading FIELD.lambda\n", "Error while reading FIELD.int1\n",
    "Error while reading FIELD.int2\n",   "Error while reading FIELD.int3\n",
    "Error while reading FIELD.double1\n", "Error while reading FIELD.double2\n",
    "Error while reading FIELD.double3\n",
};
static const size_t member_end[9] = {4, 12, 20, 24, 28, 32, 40, 48, 56};

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    in_fd = memfd_create("fuzz-stdin", 0);
    out_fd = memfd_create("fuzz-stdout", 0);
    if (in_fd < 0 || out_fd < 0) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    put(in_fd, data, size);
    put(out_fd, nullptr, 0);
    if (dup2(in_fd, 0) != 0 || dup2(out_fd, 1) != 1) abort();
    // The shared descriptions would carry the offset over: 0 starts at 0.
    if (lseek(0, 0, SEEK_SET) != 0) abort();

    field.number = 0;
    field.real = field.imaginary = nullptr;
    read_done = false;
    consumed = -1;
    Trapped t = run_trapped(pass_record, nullptr);
    // A failed read leaves what newfield allocated; free it here.
    if (t.exited && !read_done) {
        size_t count = field_points(field.number);
        grid_free(field.real, count);
        grid_free(field.imaginary, count);
    }

    // What the stream's layout calls for, worked out from the bytes alone.
    std::string want;
    size_t record = 0;
    bool large = false;  // arrays a small machine may refuse (64 MiB and up)
    int32_t number = 0;
    if (size >= 4) memcpy(&number, data, 4);
    if (size < 4) {
        want = header_messages[0];
    } else if (number < 0) {
        want = "Error while reading FIELD.number: the grid dimension is negative\n";
    } else {
        for (int k = 1; k < 9 && want.empty(); k++)
            if (size < member_end[k]) want = header_messages[k];
        if (want.empty()) {
            unsigned __int128 bytes = (unsigned __int128)number * number * 8;
            large = bytes >= ((unsigned __int128)1 << 26);
            if (number == 0 || size - 56 < bytes)
                want = "Error while reading FIELD real\n";
            else if (size - 56 - bytes < bytes)
                want = "Error while reading FIELD imaginary\n";
            else
                record = 56 + 2 * (size_t)bytes;
        }
    }

    if (record) {
        if (t.exited)
            mismatch("a whole record was refused", t.err);
        if (consumed != (off_t)record)
            mismatch("the reader did not stop at the record's end",
                     std::to_string(consumed) + " of " + std::to_string(record));
        std::string out = contents(out_fd);
        if (out.size() != record || memcmp(out.data(), data, record) != 0)
            mismatch("the record was not rewritten byte for byte",
                     std::to_string(out.size()) + " bytes out");
        if (!t.err.empty()) mismatch("a message for a whole record", t.err);
        return 0;
    }
    if (!t.exited || t.status != 1)
        mismatch("a faulty stream was not refused with status 1",
                 "status " + std::to_string(t.status) + ", wanted " + want);
    bool allocation = t.err == "Allocation error, Real\n" ||
                      t.err == "Allocation error, Imaginary\n";
    if (t.err != want && !(large && allocation))
        mismatch("wrong message", "got: " + t.err + "want: " + want);
    if (!contents(out_fd).empty())
        mismatch("output after a refused stream", t.err);
    return 0;
}

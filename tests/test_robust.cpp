// Cases where a program used to die at the kernel's hands or end with a
// wrong result: grids beyond the memory the process can have, and a text
// file cut short by a write failure.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/stat.h>

#include "runner.h"

// A header claiming an n x n grid, with no values after it.
static std::string header(int32_t n) {
    TestField f = make_field(0);
    f.number = n;
    return encode(f);
}

// The largest grid whose one array holds at most `bytes`.
static int32_t grid_for(double bytes) {
    return (int32_t)std::floor(std::sqrt(bytes / 8));
}

// The machine's memory that can be had now: available memory plus free
// swap, in bytes; 0 when the figures cannot be read.
static double memory_available() {
    FILE *f = fopen("/proc/meminfo", "r");
    if (!f) return 0;
    char key[64];
    unsigned long long kb;
    double avail = 0, swap = 0;
    while (fscanf(f, "%63s %llu kB", key, &kb) == 2) {
        if (std::string(key) == "MemAvailable:") avail = 1024.0 * kb;
        if (std::string(key) == "SwapFree:") swap = 1024.0 * kb;
    }
    fclose(f);
    return avail > 0 ? avail + swap : 0;
}

// Two arrays that the machine cannot hold together are refused when they
// are allocated, before any page is touched; the kernel's overcommit would
// grant each mapping and kill the program (or another) once they fill.
TEST(MemoryBound, GridsBeyondTheMachineAreRefused) {
    double avail = memory_available();
    if (avail == 0) GTEST_SKIP() << "no /proc/meminfo";
    struct Case {
        double share;  // one array, as a share of the memory available
        const char *message;
    } cases[] = {
        // One fits, two do not (a tighter cgroup may refuse the first).
        {0.6, "Allocation error, "},
        {1.2, "Allocation error, Real\n"},
    };
    for (const Case &c : cases) {
        int32_t n = grid_for(c.share * avail);
        RunResult r = run_program("absorber", {"1"}, header(n));
        expect_refused(r, c.message, std::to_string(n));
    }
}

// Within a limit set on the process: the address space (ulimit -v) or the
// data segment (ulimit -d), both in KiB. The limit less what the program
// already maps is the bound: arrays of 40% of it fit twice, of 60% once,
// of 110% not at all.
TEST(MemoryBound, ProcessLimits) {
#ifdef VELMORA_SANITIZED
    GTEST_SKIP() << "the sanitizer's shadow memory cannot run under a limit";
#endif
    const double limit_kib = 1 << 20;  // 1 GiB
    struct Case {
        double share;
        const char *message;
    } cases[] = {
        {0.4, "Error while reading FIELD real\n"},
        {0.6, "Allocation error, Imaginary\n"},
        {1.1, "Allocation error, Real\n"},
    };
    for (const char *option : {"-v", "-d"}) {
        for (const Case &c : cases) {
            int32_t n = grid_for(c.share * limit_kib * 1024);
            write_file(scratch_path("head"), header(n));
            RunResult r = run_shell(std::string("ulimit ") + option + " " +
                                    std::to_string((long)limit_kib) +
                                    " && exec absorber 1 < head");
            std::string what = std::string(option) + " " + std::to_string(n);
            EXPECT_EQ(r.status, 1) << what;
            EXPECT_EQ(r.err, c.message) << what;
            EXPECT_EQ(r.out, "") << what;
        }
    }
}

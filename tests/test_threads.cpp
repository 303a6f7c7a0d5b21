// The propagators on several threads: advance, focus_advance,
// angular_spectrum and far_advance write the same stream byte for byte for
// every thread count and on both instruction sets, and a thread count that
// is not a positive integer is refused before the field is read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "machine/cpus.h"
#include "parallel/threads.h"
#include "runner.h"

// Random values with the zeros an aperture leaves (some of them negative),
// or zeros alone with random signs, where the sign of every output zero
// depends on the signs of the factors and on the order of the arithmetic.
static TestField random_field(int n, unsigned seed, bool zeros) {
    TestField f = make_field(n, 1.3e-2, 6.328e-7);
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    for (size_t k = 0; k < f.re.size(); k++) {
        f.re[k] = u(gen), f.im[k] = u(gen);
        if (zeros) f.re[k] = f.re[k] < 0 ? -0.0 : 0.0, f.im[k] = f.im[k] < 0 ? -0.0 : 0.0;
    }
    for (size_t k = 0; k < f.re.size(); k += 7) f.re[k] = 0, f.im[k] = -0.0;
    return f;
}

static std::string run_with(const std::string &environment,
                            const std::string &command,
                            const std::string &input) {
    RunResult r = run_shell(environment + " " + command, input);
    EXPECT_EQ(r.status, 0) << environment << " " << command << ": " << r.err;
    EXPECT_EQ(r.err, "") << environment << " " << command;
    return r.out;
}

// The column groups go to the threads in mirrored pairs: with W = 32
// columns to a group (these grids leave room for the widest groups at
// every count) N = 64 has one pair, N = 256 four, which three threads
// cannot share evenly, N = 1024 sixteen; N = 96 = 3 2^5 has three pairs of
// 16 columns, N = 240 = 15 2^4 fifteen pairs of 8, which no count but one
// shares evenly, on the mixed-radix stages. The row batches (N/4) divide
// unevenly among three threads too. Every count and every kernel (with the
// column passes streamed past the caches too) must give
// the stream of one thread on the widest kernel.
TEST(Threads, SameStreamForEveryCountOnEveryKernel) {
    struct Program {
        const char *command;
        double double1;
    } programs[] = {
        {"advance 0.37", 0},
        {"advance -2.5e3", 0},
        {"focus_advance 2 0.5", 0},
        {"focus_advance -0.7 1.1", 0.25},
        {"angular_spectrum 0.37", 0},
        {"angular_spectrum -2e-5", 0},
        {"propagate 0.37", 0},
        {"propagate 80", 0},
        {"far_advance 80", 0},
        {"far_advance 0.05", 0},
        {"far_advance -3 0.03", 0.5},
    };
    for (int n : {64, 256, 1024, 96, 240}) {
      for (bool zeros : {false, true}) {
        if (zeros && n > 256) continue;  // small grids show the signs
        TestField f = random_field(n, 17 * n, zeros);
        for (const Program &p : programs) {
            f.double1 = p.double1;
            std::string input = encode(f);
            std::string want = run_with("VELMORA_THREADS=1", p.command, input);
            ASSERT_EQ(want.size(), input.size()) << p.command;
            for (const char *kernel : {"", "VELMORA_FFT_STREAM=1", "VELMORA_FFT_KERNEL=avx2", "VELMORA_FFT_BASELINE=1"}) {
                for (int T : {1, 2, 3, 8, 12}) {
                    std::string env = std::string(kernel) +
                                      " VELMORA_THREADS=" + std::to_string(T);
                    std::string got = run_with(env, p.command, input);
                    EXPECT_TRUE(got == want)
                        << p.command << ", N = " << n << ", " << env
                        << (zeros ? ", zeros" : "");
                }
            }
        }
      }
    }
}

// The matrix products go in tiles of whole rows, 128 rows halved down to 32
// until there are 16, that the threads take in turn: a 64-point field onto
// 600 points makes 2 tiles and then 19, a 300-point one onto 100 points 10
// and then 4, shared by more or fewer threads than tiles. The copies of
// pad and crop share nothing.
TEST(Threads, SameStreamForEveryCountOnTheNewGrids) {
    struct Run {
        int n;
        const char *command;
    } runs[] = {
        {64, "focal_plane 0.5 2e-6 600 1e-5 -3e-6"},
        {300, "focal_plane -0.8 3e-6 100"},
        {64, "resample 520 0.011 1e-4 -2e-4"},
        {300, "resample 100 0.005"},
        {64, "pad 600"},
        {300, "crop 100"},
    };
    for (const Run &run : runs) {
        TestField f = random_field(run.n, run.n, false);
        std::string input = encode(f);
        std::string want = run_with("VELMORA_THREADS=1", run.command, input);
        ASSERT_GT(want.size(), 56u) << run.command;
        for (int T : {2, 3, 8, 12}) {
            std::string env = "VELMORA_THREADS=" + std::to_string(T);
            EXPECT_TRUE(run_with(env, run.command, input) == want)
                << run.command << ", N = " << run.n << ", " << env;
        }
    }
}

// Refused with one line naming the program, before anything is read: the
// input here is empty, which would otherwise be refused as a short header.
TEST(Threads, CountThatIsNotAPositiveIntegerIsRefusedBeforeReading) {
    for (const char *command :
         {"advance 1", "focus_advance 2 1", "angular_spectrum 1",
          "far_advance 1", "focal_plane 1 1e-6 4", "pad 8", "crop 2",
          "resample 4 1"}) {
        std::string prog(command, std::string(command).find(' '));
        for (const char *value : {"0", "-1", "x", "", "2x", " 2", "+2"}) {
            RunResult r = run_shell(std::string("VELMORA_THREADS='") + value +
                                    "' " + command);
            expect_refused(r, prog + ": VELMORA_THREADS must be a positive "
                                     "integer, not \"" + value + "\"\n",
                           std::string(command) + " with \"" + value + "\"");
        }
    }
}

// The measures: strehl's report, spot_info's lines and table, dump_png's
// picture, the same bytes for every thread count, on a grid whose rows do
// not divide evenly among the threads.
TEST(Threads, MeasuresSameForEveryCount) {
    TestField f = make_field(300, 3e-3, 1e-6);
    std::mt19937_64 gen(3);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int i = 1; i <= 300; i++)
        for (int j = 1; j <= 300; j++) {
            double x = j - 151.3, y = i - 148.8, r2 = x * x + y * y;
            if (r2 > 100 * 100) continue;
            double phase = 3e-4 * r2 + 0.02 * x + 0.3 * u(gen);
            f.r(i, j) = std::exp(-r2 / 5000) * std::cos(phase);
            f.m(i, j) = std::exp(-r2 / 5000) * std::sin(phase);
        }
    std::string input = encode(f);
    const char *commands[] = {
        "strehl 0.5",
        "spot_info t.dat 2>&1 >/dev/null && cat t.dat",
        "dump_png p.png phase crop 0 0 2e-3 zoom 2 >/dev/null && cat p.png",
    };
    for (const char *c : commands) {
        std::string want;
        for (const char *t : {"1", "2", "3", "8", "15"}) {
            RunResult r = run_shell(std::string("VELMORA_THREADS=") + t +
                                        " sh -c '" + c + "'",
                                    input);
            ASSERT_EQ(r.status, 0) << c << ": " << r.err;
            ASSERT_NE(r.out, "") << c;
            if (want.empty())
                want = r.out;
            else
                EXPECT_TRUE(r.out == want) << c << ": " << t << " threads differ";
        }
    }
}

// Without VELMORA_THREADS, angular_spectrum's transforms take the CPUs that
// no other work holds at the start, from eight to all of them: the
// machine's running threads must be readable, or every run would fall
// back to eight.
TEST(Threads, TheIdleCountReadsTheMachinesRunningThreads) {
    EXPECT_GE(cpus_busy_elsewhere(), 0);
    int all = thread_count(), idle = idle_thread_count();
    if (getenv("VELMORA_THREADS")) {
        EXPECT_EQ(idle, all);
    } else {
        EXPECT_LE(idle, all);
        EXPECT_GE(idle, std::min(8, all));
    }
}

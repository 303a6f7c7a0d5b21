// The programs that change each point on its own share the grid's rows
// among threads: their output is the same, byte for byte, for every thread
// count, on grids whose rows divide evenly among the threads and on grids
// whose rows do not.
#include <gtest/gtest.h>

#include <random>
#include <utility>

#include "runner.h"

// Random values, with zeros of both signs and a NaN here and there, in
// plane coordinates on a grid of 1 cm at 1 um.
static TestField random_field(int n) {
    TestField f = make_field(n, 1e-2, 1e-6);
    std::mt19937_64 gen(n);
    std::uniform_real_distribution<double> u(-1, 1);
    for (size_t k = 0; k < f.re.size(); k++) f.re[k] = u(gen), f.im[k] = u(gen);
    for (size_t k = 0; k < f.re.size(); k += 11) f.re[k] = -0.0, f.im[k] = 0.0;
    for (size_t k = 5; k < f.re.size(); k += 997) f.im[k] = std::nan("");
    return f;
}

TEST(Rows, SameStreamForEveryThreadCount) {
    const char *commands[] = {
        "absorber 0.3",
        "round_hole 0.003 0.0004 -0.001",
        "round_stop 0.002 -0.0003",
        "box_hole 0.006 0.004 0.001 0 17",
        "box_stop 0.003 0.002 0 0.0005 -40",
        "thin_lens 0.8 0.001 0.002",
        "zernike 5 -3 0.004 0.37 0.0002",
        "focus_advance 1 0.2 | to_plane",
        "aperture circle 0.003 --at 0.0004 -0.001",
        "aperture hexagons 2 0.0012 0.00005 --angle 10 --stop",
        "aperture spider 3 0.0002 --at 0.0001 0 --hard",
        "aperture polygon 9 0.004 --angle 3",
        "beam_splitter 0.3 other.fld out.fld | wave_merge out.fld",
        "power_merge other.fld",
    };
    // 1000 rows: 15 threads take pieces of 66 and 67 rows.
    for (int n : {512, 1000}) {
        TestField f = random_field(n);
        std::string input = encode(f);
        // The second beam of the two-beam programs: the parts swapped.
        std::swap(f.re, f.im);
        write_file(scratch_path("other.fld"), encode(f));
        for (const char *c : commands) {
            std::string want;
            for (const char *t : {"1", "2", "3", "8", "15"}) {
                std::string command = std::string(c);
                RunResult r = run_shell(std::string("VELMORA_THREADS=") + t +
                                            " sh -c '" + command + "'",
                                        input);
                ASSERT_EQ(r.status, 0) << c << " on " << t << ": " << r.err;
                ASSERT_EQ(r.out.size(), input.size()) << c;
                if (want.empty())
                    want = r.out;
                else
                    EXPECT_TRUE(r.out == want)
                        << c << ": " << t << " threads differ from one, N = " << n;
            }
        }
    }
    // wave_source makes the field itself.
    std::string want;
    for (const char *t : {"1", "4", "15"}) {
        RunResult r = run_shell(std::string("VELMORA_THREADS=") + t +
                                " wave_source 1000 0.01 1e-6 0.002");
        ASSERT_EQ(r.status, 0) << r.err;
        if (want.empty())
            want = r.out;
        else
            EXPECT_TRUE(r.out == want) << "wave_source on " << t << " threads";
    }
}

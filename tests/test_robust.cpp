// Cases where a program used to die at the kernel's hands or end with a
// wrong result: grids beyond the memory the process can have, and a text
// file cut short by a write failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

#include "parallel/threads.h"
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
// The sanitizer's shadow memory cannot run under a limit: the case is not
// made in that build.
#ifndef VELMORA_SANITIZED
TEST(MemoryBound, ProcessLimits) {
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
#endif

// Under an address-space or data limit a propagation gives the same result
// at every thread count: work buffers that cannot be had for further
// threads take those threads away, and only when one thread's buffers
// cannot be had does the program refuse (as it then does at every count).
// The limits step upwards from the least at which one thread succeeds,
// through the range where some but not all of the threads' buffers fit.
// The sanitizer's shadow memory cannot run under a limit: the case is not
// made in that build.
#ifndef VELMORA_SANITIZED
TEST(MemoryBound, ThreadBuffersGiveWay) {
    const int n = 1024;
    TestField f = make_field(n, 0.01, 1e-6);
    for (int i = 1; i <= n; i++)
        for (int j = 1; j <= n; j++)
            f.r(i, j) = ((i * 7 + j * 13) % 31) / 31.0, f.m(i, j) = (i % 5) * 0.25;
    write_file(scratch_path("in"), encode(f));
    for (const char *option : {"-v", "-d"}) {
        auto run = [&](long limit_kib, int threads) {
            return run_shell(std::string("ulimit ") + option + " " +
                             std::to_string(limit_kib) + " && VELMORA_THREADS=" +
                             std::to_string(threads) + " exec advance 0.5 < in");
        };
        // The least limit, to 256 KiB, at which one thread succeeds.
        long lo = 8 << 10, hi = 1 << 20;
        ASSERT_NE(run(lo, 1).status, 0) << option;
        ASSERT_EQ(run(hi, 1).status, 0) << option;
        while (hi - lo > 256) {
            long mid = (lo + hi) / 2;
            (run(mid, 1).status == 0 ? hi : lo) = mid;
        }
        for (long limit = lo; limit < hi + (16 << 10); limit += 2048) {
            RunResult one = run(limit, 1);
            for (int threads : {4, 64}) {
                RunResult r = run(limit, threads);
                std::string what = std::string("ulimit ") + option + " " +
                                   std::to_string(limit) + ", threads " +
                                   std::to_string(threads);
                EXPECT_EQ(r.status, one.status) << what << ": " << r.err;
                EXPECT_EQ(r.err, one.err) << what;
                EXPECT_TRUE(r.out == one.out) << what;
            }
        }
    }
}
#endif

// Memory refused to a worker thread where nothing catches it ends the run
// as every failure does: one line naming the program, exit status 1, not
// an abort.
TEST(MemoryBound, RefusalNothingCatchesEndsWithOneLine) {
    // A child of its own, whatever threads this process keeps.
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(run_threads(2,
                            [](int t) {
                                if (t == 1) throw std::bad_alloc();
                            }),
                ::testing::ExitedWithCode(1), "^velmora: out of memory\n$");
}

// The matrices of a matrix transform are weighed as the grids are: on a
// machine whose memory is nearly used up (a /proc/meminfo of 1.5 MB
// available, bound over the real one in a mount namespace of its own), a
// 200-point field goes onto 300 points with its grids within reach and its
// matrices beyond it: refused, where the kernel would have granted them.
// A window of 20 points still fits.
// The sanitizer's own memory is not weighed: the case is not made in that
// build.
#ifndef VELMORA_SANITIZED
TEST(MemoryBound, MatrixTransformsWeighTheirMatrices) {
    if (geteuid() != 0) GTEST_SKIP() << "a mount namespace needs root";
    write_file(scratch_path("meminfo"),
               "MemTotal: 24000000 kB\nMemAvailable: 1500 kB\nSwapFree: 0 kB\n");
    write_file(scratch_path("in"), encode(uniform_field(200, 0.5, 0.25, 0.01)));
    std::string bind = "unshare -m sh -c 'mount --bind meminfo /proc/meminfo && exec ";
    RunResult probe = run_shell(bind + "true'");
    if (probe.status != 0) GTEST_SKIP() << "no mount namespace here: " << probe.err;
    struct Case {
        const char *run, *message;
    } cases[] = {
        {"resample 300 0.005", "resample: the matrices of the interpolation do not fit in memory\n"},
        {"focal_plane 1 1e-5 300", "focal_plane: the matrices of the transform do not fit in memory\n"},
        {"resample 20 0.005", nullptr},
        {"focal_plane 1 1e-5 20", nullptr},
    };
    for (const Case &c : cases) {
        RunResult r = run_shell(bind + c.run + " < in'");
        if (c.message) {
            EXPECT_EQ(r.status, 1) << c.run;
            EXPECT_EQ(r.err, c.message) << c.run;
            EXPECT_EQ(r.out, "") << c.run;
        } else {
            EXPECT_EQ(r.status, 0) << c.run << ": " << r.err;
            EXPECT_EQ(r.out.size(), 56u + 2 * 8 * 400) << c.run;
        }
    }
}
#endif

// ---- Fields far from unit amplitude ----

// A 16 x 16 field with moduli spread from 2^-12 to 1, random phases, some
// points zero; every component carries at most 40 significant bits, so the
// copies scaled by 2^k for |k| <= 1000 are exact.
static TestField spread_field() {
    TestField f = make_field(16, 1e-2, 1e-6);
    uint64_t state = 12345;
    auto next = [&state]() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (double)(state >> 11) / 9007199254740992.0;  // [0, 1)
    };
    for (size_t p = 0; p < f.re.size(); p++) {
        if (p % 11 == 3) continue;
        double modulus = std::exp2(-12 * next()), angle = 6.283185307179586 * next();
        f.re[p] = std::ldexp(std::round(std::ldexp(modulus * std::cos(angle), 40)), -40);
        f.im[p] = std::ldexp(std::round(std::ldexp(modulus * std::sin(angle), 40)), -40);
    }
    return f;
}

static TestField scaled(TestField f, int k) {
    for (double &x : f.re) x = std::ldexp(x, k);
    for (double &x : f.im) x = std::ldexp(x, k);
    return f;
}

// Far beyond 1e154 the squares overflow (k = 600, 1000), below 1e-162 they
// vanish (k = -600, -1000); 2^70 and 2^-70 leave the single-precision range
// of the picture's reference.
static const int scales[] = {70, -70, 300, -300, 600, -600, 1000, -1000};

// The ratio is that of the field itself, the same for every copy: here
// checked against the sums taken in extended precision.
TEST(FarFromUnitAmplitude, PeakmeterRatio) {
    TestField f = spread_field();
    long double A = 0, Sr = 0, Si = 0;
    for (size_t p = 0; p < f.re.size(); p++) {
        A += std::sqrt((long double)f.re[p] * f.re[p] + (long double)f.im[p] * f.im[p]);
        Sr += f.re[p];
        Si += f.im[p];
    }
    double want = (double)((Sr * Sr + Si * Si) / (A * A));
    RunResult base = run_program("Peakmeter", {"y"}, encode(f));
    ASSERT_EQ(base.status, 0) << base.err;
    double got = 0;
    ASSERT_EQ(sscanf(base.err.c_str(), "Peakmeter: ratio= %le", &got), 1) << base.err;
    EXPECT_NEAR(got, want, 1e-6 * want);
    for (int k : scales) {
        std::string in = encode(scaled(f, k));
        RunResult r = run_program("Peakmeter", {"y"}, in);
        EXPECT_EQ(r.status, 0) << k << ": " << r.err;
        EXPECT_EQ(r.err, base.err) << k;
        EXPECT_EQ(r.out, in) << k;
    }
}

// Output files of a field and of its scaled copies, byte for byte; the
// field itself passes on unchanged.
static void expect_same_file(const std::string &prog,
                             const std::vector<std::string> &more) {
    TestField f = spread_field();
    std::vector<std::string> args{"F"};
    args.insert(args.end(), more.begin(), more.end());
    RunResult base = run_program(prog, args, encode(f));
    ASSERT_EQ(base.status, 0) << base.err;
    std::string want = read_file(scratch_path("F"));
    for (int k : scales) {
        std::string in = encode(scaled(f, k));
        RunResult r = run_program(prog, args, in);
        std::string what = prog + " " + (more.empty() ? "" : more[0]) +
                           " scaled by 2^" + std::to_string(k);
        EXPECT_EQ(r.status, 0) << what << ": " << r.err;
        EXPECT_EQ(r.out, in) << what;
        EXPECT_TRUE(read_file(scratch_path("F")) == want) << what;
    }
}

// On a thinned grid the darker points are written as 0 against a
// threshold of a thousandth of the brightest; the field has points on
// both sides of it.
TEST(FarFromUnitAmplitude, PhaseTable) {
    run_program("dump_wavefront", {"F", "8"}, encode(spread_field()));
    std::string table = read_file(scratch_path("F"));
    size_t zeros = 0;
    for (size_t at = 0; (at = table.find("0.000000e+00\n", at)) != std::string::npos; at++)
        zeros++;
    EXPECT_GT(zeros, 10u);
    EXPECT_LT(zeros, 40u);  // of 64 values
    expect_same_file("dump_wavefront", {"8"});
    expect_same_file("dump_wavefront", {"16"});
}

TEST(FarFromUnitAmplitude, Picture) {
    expect_same_file("dump_picture", {"8"});
    expect_same_file("dump_picture", {});
    expect_same_file("dump_picture", {"16", "0.5"});
}

// ---- Files cut short ----

// The names in the scratch folder, the runner's own files left out.
static std::vector<std::string> folder_names() {
    std::vector<std::string> names;
    DIR *d = opendir(scratch_dir().c_str());
    while (struct dirent *e = d ? readdir(d) : nullptr) {
        std::string n = e->d_name;
        if (n != "." && n != ".." && n != ".stdin" && n != ".stdout" &&
            n != ".stderr")
            names.push_back(n);
    }
    if (d) closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

static unsigned file_mode(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A ramp of intensities, large enough that every writer's file exceeds 8 KiB.
static TestField ramp_field(int n) {
    TestField f = make_field(n);
    for (size_t p = 0; p < f.re.size(); p++) f.re[p] = 1 + (double)p, f.im[p] = 0.5;
    return f;
}

struct Writer {
    const char *prog;
    std::vector<std::string> args;  // after the file name
    const char *message;            // start of the failure line
};

static const Writer writers[] = {
    {"dump_power", {"128"}, "dump_power: error while writing t: File too large\n"},
    {"dump_wavefront", {"128"}, "dump_wavefront: error while writing t: File too large\n"},
    {"dump_profiles", {}, "dump_profiles: error while writing t: File too large\n"},
    {"dump_picture", {"128"}, "dump_picture: error while writing t: File too large\n"},
    {"wave_divide", {}, "wave_divide Error while writing FIELD.real\n"},
};

static std::string command(const Writer &w, const std::string &before) {
    std::string c = before + "exec " + w.prog + " t";
    for (const std::string &a : w.args) c += " " + a;
    return c + " < in";
}

// Under a file-size limit of 8 KiB (ulimit -f counts 512-byte blocks) the
// write fails: one line, nothing passed on, and no file under the name;
// an older file of that name stays as it was. It is so whether the limit's
// signal is ignored by the caller or left to the program.
TEST(FileCutShort, NothingCompleteLooking) {
    write_file(scratch_path("in"), encode(ramp_field(128)));
    for (const Writer &w : writers) {
        for (const char *before : {"ulimit -f 16; ", "ulimit -f 16; trap '' XFSZ; "}) {
            std::string what = std::string(w.prog) + " after " + before;
            RunResult r = run_shell(command(w, before));
            EXPECT_EQ(r.status, 1) << what;
            EXPECT_EQ(r.err, w.message) << what;
            EXPECT_EQ(r.out, "") << what;
            EXPECT_EQ(folder_names(), std::vector<std::string>{"in"}) << what;

            write_file(scratch_path("t"), "an older file\n");
            r = run_shell(command(w, before));
            EXPECT_EQ(r.status, 1) << what;
            EXPECT_EQ(read_file(scratch_path("t")), "an older file\n") << what;
            EXPECT_EQ(folder_names(), (std::vector<std::string>{"in", "t"})) << what;
            unlink(scratch_path("t").c_str());
        }
    }
}

// Written in full, the file is in place under its name with the
// permissions that creating it gives, or those it had; nothing else is
// left in the folder.
TEST(FileCutShort, CompleteFilesAndTheirPermissions) {
    write_file(scratch_path("in"), encode(ramp_field(8)));
    for (const Writer &w : writers) {
        RunResult r = run_shell(command(w, "umask 027; "));
        ASSERT_EQ(r.status, 0) << w.prog << ": " << r.err;
        EXPECT_EQ(file_mode(scratch_path("t")), 0640u) << w.prog;
        std::string made = read_file(scratch_path("t"));
        EXPECT_FALSE(made.empty()) << w.prog;
        chmod(scratch_path("t").c_str(), 0604);
        r = run_shell(command(w, "umask 077; "));
        ASSERT_EQ(r.status, 0) << w.prog << ": " << r.err;
        EXPECT_EQ(file_mode(scratch_path("t")), 0604u) << w.prog;
        EXPECT_EQ(read_file(scratch_path("t")), made) << w.prog;
        EXPECT_EQ(folder_names(), (std::vector<std::string>{"in", "t"})) << w.prog;
        unlink(scratch_path("t").c_str());
    }
}

// Targets that are not plain files are written directly: a FIFO, a
// symbolic link (through to its file, the link staying a link), a file of
// two names (both seeing the new contents); and /dev/full refuses.
TEST(FileCutShort, OtherTargetsAreWrittenDirectly) {
    write_file(scratch_path("in"), encode(ramp_field(8)));
    for (const Writer &w : writers) {
        RunResult plain = run_shell(command(w, ""));
        ASSERT_EQ(plain.status, 0) << w.prog << ": " << plain.err;
        std::string want = read_file(scratch_path("t"));
        unlink(scratch_path("t").c_str());

        RunResult r = run_shell("mkfifo t && { cat t > got & } && (" +
                                command(w, "") + ") > /dev/null; wait");
        EXPECT_EQ(r.status, 0) << w.prog << ": " << r.err;
        EXPECT_EQ(read_file(scratch_path("got")), want) << w.prog;
        unlink(scratch_path("t").c_str());

        r = run_shell("echo old > real && ln -s real t && " + command(w, ""));
        EXPECT_EQ(r.status, 0) << w.prog << ": " << r.err;
        EXPECT_EQ(read_file(scratch_path("real")), want) << w.prog;
        struct stat st;
        EXPECT_TRUE(lstat(scratch_path("t").c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            << w.prog;
        unlink(scratch_path("t").c_str());

        r = run_shell("ln real t && " + command(w, ""));
        EXPECT_EQ(r.status, 0) << w.prog << ": " << r.err;
        EXPECT_EQ(read_file(scratch_path("real")), want) << w.prog;
        unlink(scratch_path("t").c_str());
        unlink(scratch_path("real").c_str());
        unlink(scratch_path("got").c_str());

        r = run_shell(command(w, "").replace(command(w, "").find(" t"), 2, " /dev/full"));
        EXPECT_EQ(r.status, 1) << w.prog;
        EXPECT_EQ(r.out, "") << w.prog;
    }
}

// A name so long that ".NAME.XXXXXX" would not fit in the folder: the
// temporary's name is cut short, so such a file is replaced whole too. A
// failed write leaves nothing, and an older file as it was.
TEST(FileCutShort, ALongNameGetsAShorterTemporary) {
    write_file(scratch_path("in"), encode(ramp_field(128)));
    for (size_t length : {248, 250, 255}) {
        std::string name(length, 'a');
        std::string cmd = "ulimit -f 16; exec dump_power " + name + " 128 < in";
        RunResult r = run_shell(cmd);
        expect_refused(r, "dump_power: error while writing " + name);
        EXPECT_EQ(folder_names(), std::vector<std::string>{"in"}) << length;
        write_file(scratch_path(name), "an older file\n");
        r = run_shell(cmd);
        expect_refused(r, "dump_power: error while writing " + name);
        EXPECT_EQ(read_file(scratch_path(name)), "an older file\n") << length;
        EXPECT_EQ(folder_names(), (std::vector<std::string>{name, "in"})) << length;
        r = run_shell("exec dump_power " + name + " 128 < in > /dev/null");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(scratch_path(name)).size(), 128u * (128 * 13 + 1));
        unlink(scratch_path(name).c_str());
    }
}

// A file-size limit on standard output: the write that passes it fails and
// is reported, for a filter as for a source; no program is killed by it.
TEST(FileCutShort, StandardOutputUnderAFileSizeLimit) {
    write_file(scratch_path("in"), encode(ramp_field(128)));
    for (const char *before : {"", "trap '' XFSZ; "}) {
        RunResult r = run_shell(std::string("ulimit -f 16; ") + before +
                                "exec absorber 1 < in > out");
        EXPECT_EQ(r.status, 1) << before;
        EXPECT_EQ(r.err, "error writing field.real\n") << before;
        r = run_shell(std::string("ulimit -f 16; ") + before +
                      "exec wave_source 128 0.01 1e-6 > out");
        EXPECT_EQ(r.status, 1) << before;
        EXPECT_EQ(r.err, "error writing field.real\n") << before;
    }
}

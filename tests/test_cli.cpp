// What every program does for a user at a shell: --help and --version on
// standard output, and a refusal, before anything is read or created, to
// take the binary field from a terminal or to write it onto one.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "frame/frame.h"
#include "runner.h"

// Every program, with arguments for an ordinary run on a 4 x 4 field,
// whether it reads a field from standard input and whether it writes one
// to standard output, and the file it creates (empty: none).
struct Program {
    const char *name;
    std::vector<std::string> args;
    bool reads, writes;
    const char *creates;
};

static const std::vector<Program> programs = {
    {"Peakmeter", {"y"}, true, true, ""},
    {"absorber", {"0.5"}, true, true, ""},
    {"advance", {"0.1"}, true, true, ""},
    {"box_hole", {"0.5"}, true, true, ""},
    {"box_stop", {"0.5"}, true, true, ""},
    {"dump_picture", {"made.eps"}, true, true, "made.eps"},
    {"dump_power", {"made.dat"}, true, true, "made.dat"},
    {"dump_profiles", {"made.dat"}, true, true, "made.dat"},
    {"dump_wavefront", {"made.dat"}, true, true, "made.dat"},
    {"focus_advance", {"-1", "0.5"}, true, true, ""},
    {"power_mask", {"mask.dat"}, true, true, ""},
    {"round_hole", {"0.5"}, true, true, ""},
    {"round_stop", {"0.5"}, true, true, ""},
    {"wave_divide", {"made.fld"}, true, true, "made.fld"},
    {"wave_merge", {"other.fld"}, true, true, ""},
    {"wave_source", {"4", "1", "0.001"}, false, true, ""},
    {"wavefront_mask", {"mask.dat"}, true, true, ""},
    {"field_info", {}, true, false, ""},
    {"thin_lens", {"1"}, true, true, ""},
    {"to_plane", {}, true, true, ""},
    {"zernike", {"2", "0", "0.5", "0.1"}, true, true, ""},
    {"wave_multiply", {"other.fld"}, true, true, ""},
    {"strehl", {}, true, false, ""},
    {"spot_info", {"made.dat"}, true, true, "made.dat"},
    {"dump_png", {"made.png"}, true, true, "made.png"},
    {"angular_spectrum", {"0.1"}, true, true, ""},
    {"propagate", {"0.1"}, true, true, ""},
    {"far_advance", {"10"}, true, true, ""},
    {"aperture", {"circle", "0.3", "--at", "0.1", "0"}, true, true, ""},
    {"beam_splitter", {"0.3", "other.fld", "made.fld"}, true, true, "made.fld"},
    {"power_merge", {"other.fld"}, true, true, ""},
    {"focal_plane", {"1", "1e-3", "4"}, true, true, ""},
    {"pad", {"8"}, true, true, ""},
    {"crop", {"2"}, true, true, ""},
    {"resample", {"6", "1.5"}, true, true, ""},
};

static std::string bin(const std::string &name) {
    return std::string(VELMORA_BIN_DIR) + "/" + name;
}
static bool built(const Program &p) {
    return access(bin(p.name).c_str(), X_OK) == 0;
}

// Files the runs read: a mask of 16 ones and a second field.
static std::string prepare_inputs() {
    std::string mask;
    for (int k = 0; k < 16; k++) mask += "1.000000e+00\n";
    write_file(scratch_path("mask.dat"), mask);
    write_file(scratch_path("other.fld"), encode(uniform_field(4, 0.5)));
    return encode(uniform_field(4, 1));
}

struct Pty {
    int master = -1, slave = -1;
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        fcntl(master, F_SETFL, O_NONBLOCK);
    }
    ~Pty() {
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
    }
    // What the program wrote to the terminal.
    std::string written() {
        std::string s;
        char buf[4096];
        ssize_t n;
        while ((n = read(master, buf, sizeof buf)) > 0) s.append(buf, n);
        return s;
    }
};

struct Outcome {
    int status;
    std::string out, err;
    off_t input_offset;  // how far the program read its standard input file
};

// Runs the program in the scratch folder with the given descriptors as
// standard input and output (-1: files of its own); a program that hangs is
// killed after ten seconds.
static Outcome run_on(const std::string &name,
                      const std::vector<std::string> &args, int in_fd,
                      int out_fd, const std::string &input) {
    std::string dir = scratch_dir();
    std::string in = dir + "/.in", out = dir + "/.out", err = dir + "/.err";
    write_file(in, input);
    int own_in = open(in.c_str(), O_RDONLY);
    if (in_fd < 0) in_fd = own_in;
    pid_t pid = fork();
    if (pid == 0) {
        int fo = out_fd >= 0 ? out_fd
                             : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                    0644);
        int fe = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in_fd, 0), dup2(fo, 1), dup2(fe, 2);
        if (chdir(dir.c_str()) != 0) _exit(127);
        std::vector<char *> argv;
        std::string path = bin(name);
        argv.push_back((char *)path.c_str());
        for (const std::string &a : args) argv.push_back((char *)a.c_str());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    for (int tick = 0; waitpid(pid, &status, WNOHANG) == 0; tick++) {
        if (tick == 1000) kill(pid, SIGKILL);
        usleep(10000);
    }
    Outcome o;
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    o.out = out_fd < 0 ? read_file(out) : "";
    o.err = read_file(err);
    o.input_offset = lseek(own_in, 0, SEEK_CUR);
    close(own_in);
    unlink(out.c_str());
    return o;
}

// One line on standard error, exit status 1, nothing read or created.
static void expect_refusal(const Outcome &o, const Program &p,
                           const std::string &line, const std::string &what) {
    EXPECT_EQ(o.status, 1) << what;
    EXPECT_EQ(o.err, line) << what;
    EXPECT_EQ(o.out, "") << what;
    EXPECT_EQ(o.input_offset, 0) << what;
    if (*p.creates) {
        EXPECT_FALSE(file_exists(scratch_path(p.creates))) << what;
    }
}

static std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// What --help prints: "Usage: " and the synopsis, what the program does, a
// line for every argument of the synopsis with its unit in brackets, the
// exit status and the manual page, in lines a terminal shows whole; not the
// usage text of a wrong count, and none of its misspellings.
static void expect_help_text(const std::string &name, const std::string &text,
                             const std::string &usage) {
    EXPECT_NE(text, usage) << name;
    std::vector<std::string> lines = lines_of(text);
    ASSERT_GE(lines.size(), 4u) << name << ": " << text;
    std::string synopsis = "Usage: " + name;
    EXPECT_EQ(lines[0].substr(0, synopsis.size()), synopsis) << name;
    EXPECT_TRUE(lines[0].size() == synopsis.size() || lines[0][synopsis.size()] == ' ')
        << name << ": " << lines[0];
    EXPECT_EQ(lines.back(), "For more, see man " + name) << name;
    bool exit_status = false;
    for (const std::string &l : lines) {
        EXPECT_LE(l.size(), 79u) << name << ": " << l;
        for (char c : l) EXPECT_TRUE(c >= ' ' && c <= '~') << name << ": " << l;
        if (l.rfind("Exit status: 0 ", 0) == 0) exit_status = true;
    }
    EXPECT_TRUE(exit_status) << name << ": " << text;
    for (const char *typo : {"[units you use]", "zhe ", "roatated", "lenght", "aperure"})
        EXPECT_EQ(text.find(typo), std::string::npos) << name << ": " << typo;
    // Every argument named in the synopsis has its line: two spaces, the
    // names (up to the next two spaces), then the meaning with a unit or
    // kind in brackets.
    std::string words = lines[0].substr(synopsis.size());
    for (char &c : words)
        if (c == '[' || c == ']' || c == '|') c = ' ';
    std::istringstream in(words);
    for (std::string arg; in >> arg;) {
        if (arg.size() > 3 && arg.compare(arg.size() - 3, 3, "...") == 0)
            arg.resize(arg.size() - 3);
        bool found = false;
        for (const std::string &l : lines) {
            if (l.rfind("  ", 0) != 0 || l.size() < 3 || l[2] == ' ') continue;
            size_t end = l.find("  ", 2);
            std::istringstream names(l.substr(2, end == std::string::npos ? end : end - 2));
            for (std::string w; names >> w;)
                if (w == arg && end != std::string::npos &&
                    l.find('(', end) != std::string::npos)
                    found = true;
        }
        EXPECT_TRUE(found) << name << ": no line for argument " << arg << " in\n" << text;
    }
}

TEST(Programs, EveryProgramIsInTheTable) {
    std::set<std::string> known;
    for (const Program &p : programs) known.insert(p.name);
    DIR *d = opendir(VELMORA_TOOLS_DIR);
    ASSERT_NE(d, nullptr);
    while (dirent *e = readdir(d)) {
        std::string f = e->d_name;
        if (f.size() > 4 && f.compare(f.size() - 4, 4, ".cpp") == 0) {
            EXPECT_TRUE(known.count(f.substr(0, f.size() - 4)))
                << f << " is missing from the table of programs";
        }
    }
    closedir(d);
}

TEST(Programs, HelpAndVersionOnStandardOutput) {
    std::string field = prepare_inputs();
    const std::vector<std::string> too_many(8, "x");
    for (const Program &p : programs) {
        if (!built(p)) continue;
        Outcome wrong = run_on(p.name, too_many, -1, -1, field);
        EXPECT_EQ(wrong.status, 1) << p.name;
        EXPECT_NE(wrong.err, "") << p.name;

        // A text of its own on standard output, exit 0, standard input
        // unread and no file named --help.
        Outcome help = run_on(p.name, {"--help"}, -1, -1, field);
        EXPECT_EQ(help.status, 0) << p.name;
        expect_help_text(p.name, help.out, wrong.err);
        EXPECT_EQ(help.err, "") << p.name;
        EXPECT_EQ(help.input_offset, 0) << p.name;
        EXPECT_FALSE(file_exists(scratch_path("--help"))) << p.name;

        Outcome version = run_on(p.name, {"--version"}, -1, -1, field);
        EXPECT_EQ(version.status, 0) << p.name;
        EXPECT_EQ(version.out,
                  std::string(p.name) + " (Velmora) " VELMORA_VERSION "\n")
            << p.name;
        EXPECT_EQ(version.err, "") << p.name;
        EXPECT_EQ(version.input_offset, 0) << p.name;

        // An answer that cannot be delivered is a failure of its own.
        int full = open("/dev/full", O_WRONLY);
        ASSERT_GE(full, 0);
        for (const char *option : {"--help", "--version"}) {
            Outcome lost = run_on(p.name, {option}, -1, full, field);
            expect_refusal(lost, p,
                           std::string(p.name) +
                               ": cannot write to standard output: No space "
                               "left on device\n",
                           std::string(p.name) + " " + option + " > /dev/full");
        }
        close(full);
    }
}

TEST(Programs, HelpOrVersionAmongOtherArgumentsKeepsItsMeaning) {
    std::string field = prepare_inputs();
    // A file named --help, as the user asked.
    Outcome named = run_on("dump_power", {"--help", "4"}, -1, -1, field);
    EXPECT_EQ(named.status, 0);
    EXPECT_EQ(named.out, field);
    EXPECT_TRUE(file_exists(scratch_path("--help")));
    // Two options are a wrong count for absorber: usage on standard error.
    Outcome two = run_on("absorber", {"--help", "--version"}, -1, -1, field);
    EXPECT_EQ(two.status, 1);
    EXPECT_EQ(two.out, "");
    EXPECT_NE(two.err.find("USAGE"), std::string::npos);
}

TEST(Programs, NoFieldFromOrOntoATerminal) {
    {
        Pty probe;
        if (probe.slave < 0) GTEST_SKIP() << "no pseudo-terminal to be had here";
    }
    std::string field = prepare_inputs();
    for (const Program &p : programs) {
        if (!built(p)) continue;
        std::string name = p.name;
        {
            Pty tty;
            ASSERT_GE(tty.slave, 0);
            ASSERT_TRUE(isatty(tty.slave));
            Outcome o = run_on(name, p.args, tty.slave, -1, "");
            if (p.reads) {
                expect_refusal(o, p,
                               name + ": standard input is a terminal: pipe a "
                                      "field into it, see " + name + " --help\n",
                               name + " < terminal");
            } else {
                EXPECT_EQ(o.status, 0) << name << " < terminal: " << o.err;
            }
            EXPECT_EQ(tty.written(), "") << name;
        }
        {
            Pty tty;
            ASSERT_GE(tty.slave, 0);
            Outcome o = run_on(name, p.args, -1, tty.slave, field);
            std::string shown = tty.written();
            if (p.writes) {
                expect_refusal(o, p,
                               name + ": standard output is a terminal: "
                                      "redirect it to a file or a pipe, see " +
                                   name + " --help\n",
                               name + " > terminal");
                EXPECT_EQ(shown, "") << name;
            } else {
                EXPECT_EQ(o.status, 0) << name << " > terminal: " << o.err;
                EXPECT_NE(shown, "") << name;
            }
        }
        {
            // --help and --version are for the terminal.
            Pty in, out;
            Outcome o = run_on(name, {"--help"}, in.slave, out.slave, "");
            EXPECT_EQ(o.status, 0) << name;
            EXPECT_NE(out.written(), "") << name;
        }
        if (p.reads) {
            // /dev/null is an empty input, not a terminal.
            int null_fd = open("/dev/null", O_RDONLY);
            Outcome o = run_on(name, p.args, null_fd, -1, "");
            close(null_fd);
            EXPECT_EQ(o.status, 1) << name;
            EXPECT_EQ(o.err, "Error while reading FIELD.number\n") << name;
        }
        // Files and pipes as always: a plain run through a pipe.
        RunResult piped = run_shell("cat .in | " + name + [&] {
            std::string s;
            for (const std::string &a : p.args) s += " '" + a + "'";
            return s;
        }() + " | cat", field);
        EXPECT_EQ(piped.status, 0) << name << ": " << piped.err;
    }
}

// A number with text after it keeps the value of its decimal prefix, and an
// argument with no number keeps its default; either draws one warning after
// the run naming the argument and the value taken, and the run is otherwise
// byte for byte that of the plain number. VELMORA_WARNINGS=0 silences the
// warnings and changes nothing else; any other value leaves them on.
TEST(Programs, NumbersFollowedByTextAreReadAsTheirPrefixWithAWarning) {
    ShownWarnings shown;  // the number warnings are part of the check
    std::string field = prepare_inputs();
    auto run = [&](const std::string &name, const std::vector<std::string> &args,
                   const char *warnings) {
        if (warnings)
            setenv("VELMORA_WARNINGS", warnings, 1);
        else
            unsetenv("VELMORA_WARNINGS");
        Outcome o = run_on(name, args, -1, -1, field);
        unsetenv("VELMORA_WARNINGS");
        return o;
    };
    auto expect_read_as = [&](const std::string &name,
                              const std::vector<std::string> &args,
                              const std::vector<std::string> &plain,
                              const std::string &warnings) {
        std::string what = name + " " + ::testing::PrintToString(args);
        Outcome want = run(name, plain, nullptr);
        ASSERT_EQ(want.status, 0) << what << ": " << want.err;
        Outcome got = run(name, args, nullptr);
        EXPECT_EQ(got.status, 0) << what;
        EXPECT_TRUE(got.out == want.out) << what;
        // Warnings are held to the end of the run, in the order given: the
        // program's other lines first, then the argument's warning (given
        // as the argument is converted), then those of the run itself (the
        // sampling warnings of a propagation on this small field).
        std::string lines, warned;
        std::istringstream in(want.err);
        for (std::string l; std::getline(in, l);)
            (l.find(": warning: ") != std::string::npos ? warned : lines) += l + "\n";
        EXPECT_EQ(got.err, lines + warnings + warned) << what;
        Outcome on = run(name, args, "1");
        EXPECT_EQ(on.err, got.err) << what << " with VELMORA_WARNINGS=1";
        Outcome quiet = run(name, args, "0");
        EXPECT_EQ(quiet.status, 0) << what;
        EXPECT_TRUE(quiet.out == want.out) << what << " with VELMORA_WARNINGS=0";
        EXPECT_EQ(quiet.err, lines) << what << " with VELMORA_WARNINGS=0";
    };
    // Every numeric argument of every program, with a unit written after it.
    for (const Program &p : programs) {
        if (!built(p)) continue;
        for (size_t k = 0; k < p.args.size(); k++) {
            const std::string &a = p.args[k];
            if (decimal_prefix(a.c_str()) != (int)a.size()) continue;
            std::vector<std::string> args = p.args;
            args[k] = a + "mm";
            // The value as the warning prints it reads back as the number.
            Outcome got = run(p.name, args, nullptr);
            std::string start = std::string(p.name) + ": warning: argument " +
                                std::to_string(k + 1) + " \"" + a + "mm\" is read as ";
            size_t at = got.err.rfind(start, 0) == 0 ? start.size() : std::string::npos;
            ASSERT_NE(at, std::string::npos) << p.name << ": " << got.err;
            std::string value = got.err.substr(at, got.err.find('\n', at) - at);
            EXPECT_EQ(strtod(value.c_str(), nullptr), strtod(a.c_str(), nullptr))
                << p.name << ": " << value;
            expect_read_as(p.name, args, p.args, start + value + "\n");
        }
    }
    struct Case {
        const char *name;
        std::vector<std::string> args, plain;
        std::string warnings;
    };
    const Case cases[] = {
        {"round_hole", {"0.5", "abc"}, {"0.5"},
         "round_hole: warning: argument 2 \"abc\" is read as 0\n"},
        {"round_hole", {"0.5", "0,25", " 0.25 "}, {"0.5", "0", "0.25"},
         "round_hole: warning: argument 2 \"0,25\" is read as 0\n"},
        {"box_hole", {"0.5mm", "0.25", "0", "0", "30deg"}, {"0.5", "0.25", "0", "0", "30"},
         "box_hole: warning: argument 1 \"0.5mm\" is read as 0.5\n"
         "box_hole: warning: argument 5 \"30deg\" is read as 30\n"},
        // Integers and single-precision numbers print as what they hold.
        {"wave_source", {"4.5", "1", "0.001"}, {"4", "1", "0.001"},
         "wave_source: warning: argument 1 \"4.5\" is read as 4\n"},
        {"dump_picture", {"made.eps", "4", "0.1x"}, {"made.eps", "4", "0.1"},
         "dump_picture: warning: argument 3 \"0.1x\" is read as 0.1\n"},
        {"dump_power", {"made.dat", "3e1"}, {"made.dat", "3"},
         "dump_power: warning: argument 2 \"3e1\" is read as 3\n"},
        // The value printed reads back as the double taken.
        {"advance", {"0.1000000000000000055511151231257827x"}, {"0.1"},
         "advance: warning: argument 1 \"0.1000000000000000055511151231257827x\" is read as "
         "0.1\n"},
        {"advance", {"0.30000000000000004m"}, {"0.30000000000000004"},
         "advance: warning: argument 1 \"0.30000000000000004m\" is read as "
         "0.30000000000000004\n"},
        {"absorber", {"-0e"}, {"-0"}, "absorber: warning: argument 1 \"-0e\" is read as -0\n"},
    };
    for (const Case &c : cases) expect_read_as(c.name, c.args, c.plain, c.warnings);

    // A run that is refused ends with its refusal alone.
    Outcome refused = run("zernike", {"-1x", "0", "0.5", "0.1"}, nullptr);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "zernike: the radial order N must not be negative\n");
    Outcome no_number = run("advance", {"abc"}, nullptr);
    EXPECT_EQ(no_number.status, 1);
    EXPECT_EQ(no_number.err.find("warning"), std::string::npos) << no_number.err;
}

#include "frame/frame.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <unistd.h>

#include "frame/warn.h"
#include "numbers/decimal.h"

const char *program_name = "velmora";

void die(const char *message) {
    warnings_drop();
    fputs(message, stderr);
    exit(1);
}

void dief(const char *format, ...) {
    warnings_drop();
    va_list ap;
    va_start(ap, format);
    vfprintf(stderr, format, ap);
    va_end(ap);
    exit(1);
}

void usage(void (*error_print)()) {
    warnings_drop();
    error_print();
    exit(1);
}

// The command line as main receives it, kept for check_args so that no
// program needs to pass it on: the C library calls the program's
// constructors with the arguments of main.
static int command_argc = 0;
static char **command_argv = nullptr;

// An exception that nothing catches ends the run as every failure does:
// one line naming the program, exit status 1 (memory the system refuses:
// "out of memory"), in place of an abort.
[[noreturn]] static void uncaught() {
    const char *what = "internal error: an exception no part caught";
    try {
        std::exception_ptr e = std::current_exception();
        if (e) std::rethrow_exception(e);
    } catch (const std::bad_alloc &) {
        what = "out of memory";
    } catch (...) {
    }
    warnings_drop();
    fprintf(stderr, "%s: %s\n", program_name, what);
    exit(1);
}

__attribute__((constructor)) static void keep_command_line(int argc,
                                                            char **argv,
                                                            char **) {
    command_argc = argc;
    command_argv = argv;
    std::set_terminate(uncaught);
}

// The one argument of the command line, when there is exactly one.
static const char *only_argument(int argc) {
    if (argc != 2 || command_argc != 2 || !command_argv) return nullptr;
    return command_argv[1];
}

// Ends a run whose answer went to standard output: exit status 0 once
// every byte has been delivered and the descriptor closed without
// complaint, else one line on standard error and exit status 1.
[[noreturn]] static void finish_answer(bool written, int error) {
    if (fflush(stdout) != 0 || ferror(stdout)) written = false, error = errno;
    if (written && fclose(stdout) != 0) written = false, error = errno;
    if (!written)
        dief("%s: cannot write to standard output: %s\n", program_name,
             strerror(error ? error : EIO));
    exit(0);
}

// --help: the usage text that error_print writes to standard error goes to
// standard output instead, descriptor 2 standing in for 1 meanwhile.
[[noreturn]] static void print_help(void (*error_print)()) {
    fflush(stdout);
    fflush(stderr);
    int saved = dup(2);
    if (saved < 0 || dup2(1, 2) < 0)
        dief("%s: cannot write to standard output: %s\n", program_name,
             strerror(errno));
    errno = 0;
    clearerr(stderr);
    error_print();
    bool written = !ferror(stderr) && fflush(stderr) == 0;
    int error = errno;
    dup2(saved, 2);
    close(saved);
    clearerr(stderr);
    finish_answer(written, error);
}

// --help of a program with a help text of its own.
[[noreturn]] static void print_own_help(const char *help) {
    errno = 0;
    bool written =
        printf("Usage: %s\n"
               "Exit status: 0 when the run is complete, 1 on any failure "
               "(one line on\nstandard error, nothing on standard output). "
               "Warnings go to standard error\nand change neither; "
               "VELMORA_WARNINGS=0 silences them.\n"
               "For more, see man %s\n",
               help, program_name) > 0;
    finish_answer(written, errno);
}

[[noreturn]] static void print_version() {
    errno = 0;
    bool written = printf("%s (Velmora) %s\n", program_name,
                          VELMORA_VERSION) > 0;
    finish_answer(written, errno);
}

static bool program_named = false;

bool args_checked() { return program_named; }

void check_args(const char *name, int argc, int least, int most,
                void (*error_print)()) {
    check_args(name, argc, least, most, error_print, nullptr);
}

void check_args(const char *name, int argc, int least, int most,
                void (*error_print)(), const char *help) {
    program_name = name;
    program_named = true;
    // A file-size limit fails the write that passes it, which is then
    // reported, instead of killing the program without a word.
    signal(SIGXFSZ, SIG_IGN);
    if (const char *only = only_argument(argc)) {
        if (strcmp(only, "--help") == 0) {
            if (help) print_own_help(help);
            print_help(error_print);
        }
        if (strcmp(only, "--version") == 0) print_version();
    }
    if (argc - 1 < least || argc - 1 > most) usage(error_print);
}

static bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
           c == '\r';
}
static bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The white space before an argument's number.
static size_t leading_space(const char *s) {
    size_t i = 0;
    while (is_space(s[i])) i++;
    return i;
}

int decimal_prefix(const char *s) {
    size_t i = leading_space(s);
    double v;
    size_t n = parse_decimal(s + i, s + i + strlen(s + i), &v);
    return n == 0 ? 0 : (int)(i + n);
}

static void refuse_infinite(const char *arg) {
    dief("%s: the number \"%s\" is too large\n", program_name, arg);
}

// The position of an argument on the command line (1 for the first), or 0
// for a text that is not one of them.
static int argument_number(const char *arg) {
    if (!program_named || !command_argv) return 0;
    for (int k = 1; k < command_argc; k++)
        if (command_argv[k] == arg) return k;
    return 0;
}

// Whether the argument holds more than its number: anything but white
// space after the `used` characters.
static bool text_beyond(const char *arg, size_t used) {
    for (const char *s = arg + used; *s; s++)
        if (!is_space(*s)) return true;
    return false;
}

// The shortest "%.*g" form that reads back as v, written without an
// exponent where the number has at most 16 digits before the point (30,
// not 3e+01).
template <class T>
static std::string shortest(T v, int most, T (*read)(const char *, char **)) {
    char buf[64];
    int digits = 1;
    for (; digits < most; digits++) {
        snprintf(buf, sizeof buf, "%.*g", digits, (double)v);
        if (read(buf, nullptr) == v || v != v) break;
    }
    double a = std::fabs((double)v);
    if (a >= 1 && a < 1e16)
        while (digits < 17) {
            snprintf(buf, sizeof buf, "%.*g", digits, (double)v);
            if (!strchr(buf, 'e')) break;
            digits++;
        }
    snprintf(buf, sizeof buf, "%.*g", digits, (double)v);
    return buf;
}
static std::string shortest(double v) { return shortest<double>(v, 17, strtod); }
static std::string shortest(float v) { return shortest<float>(v, 9, strtof); }
static std::string shortest(int v) { return std::to_string(v); }

// The warning for an argument of the command line whose number took `used`
// characters of it (0: none), holding `value` now.
template <class T>
static void note_conversion(const char *arg, size_t used, T value) {
    if (used > 0 && !text_beyond(arg, used)) return;
    int k = argument_number(arg);
    if (k == 0) return;
    warn("argument %d \"%s\" is read as %s", k, arg,
            shortest(value).c_str());
}

// The conversion of formatted input, by std::from_chars inside the
// toolbox's grammar (parse_decimal).
template <class T>
static bool convert_real(const char *arg, T *value) {
    size_t space = leading_space(arg);
    const char *s = arg + space;
    T v = 0;
    size_t n = parse_decimal(s, s + strlen(s), &v);
    if (n == 0) {
        note_conversion(arg, 0, *value);
        return false;
    }
    if (std::isinf(v)) refuse_infinite(arg);
    *value = v;
    note_conversion(arg, space + n, v);
    return true;
}

bool convert_double(const char *arg, double *value) {
    return convert_real(arg, value);
}

bool convert_float(const char *arg, float *value) {
    return convert_real(arg, value);
}

bool convert_int(const char *arg, int *value) {
    const char *s = arg;
    while (is_space(*s)) s++;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = (*s++ == '-');
    if (!is_digit(*s)) {
        note_conversion(arg, 0, *value);
        return false;
    }
    long long v = 0;
    for (; is_digit(*s); s++) {
        if (v <= (long long)INT_MAX + 1) v = v * 10 + (*s - '0');
    }
    if (negative) v = -v;
    if (v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    *value = (int)v;
    note_conversion(arg, (size_t)(s - arg), *value);
    return true;
}

double required_double(const char *arg, void (*error_print)()) {
    double v = 0;
    if (!convert_double(arg, &v)) usage(error_print);
    return v;
}

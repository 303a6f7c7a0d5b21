/*
 * Ends a run with a message on standard error and exit status 1, and turns argument text into
 * numbers. check_args stores the name that refusals print, so it belongs before the conversions.
 * The floating-point conversions measure the text with decimal_prefix and give the C library that
 * part alone, while convert_int scans its digits itself.
 */
#include "frame.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

const char *program_name = "velmora";

void die(const char *message) {
    fputs(message, stderr);
    exit(1);
}

void dief(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    vfprintf(stderr, format, ap);
    va_end(ap);
    exit(1);
}

void usage(void (*error_print)()) {
    error_print();
    exit(1);
}

void check_args(const char *name, int argc, int least, int most,
                void (*error_print)()) {
    program_name = name;
    if (argc - 1 < least || argc - 1 > most) usage(error_print);
}

static bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
           c == '\r';
}
static bool is_digit(char c) { return c >= '0' && c <= '9'; }

int decimal_prefix(const char *s) {
    int i = 0;
    while (is_space(s[i])) i++;
    if (s[i] == '+' || s[i] == '-') i++;
    int digits = 0;
    while (is_digit(s[i])) i++, digits++;
    if (s[i] == '.') {
        i++;
        while (is_digit(s[i])) i++, digits++;
    }
    // A sign or a point without a digit converts nothing: "-." gives 0, not 2.
    if (digits == 0) return 0;
    // The exponent counts only when a digit follows it: for "2e+x" i stays at 1, the length of
    // "2".
    if (s[i] == 'e' || s[i] == 'E') {
        int k = i + 1;
        if (s[k] == '+' || s[k] == '-') k++;
        if (is_digit(s[k])) {
            while (is_digit(s[k])) k++;
            i = k;
        }
    }
    return i;
}

static void refuse_infinite(const char *arg) {
    dief("%s: the number \"%s\" is too large\n", program_name, arg);
}

bool convert_double(const char *arg, double *value) {
    int n = decimal_prefix(arg);
    if (n == 0) return false;
    // The copy keeps strtod to this grammar: "0x10" has the prefix "0" and gives 0, not 16.
    std::string prefix(arg, n);
    double v = strtod(prefix.c_str(), nullptr);
    if (std::isinf(v)) refuse_infinite(arg);
    *value = v;
    return true;
}

bool convert_float(const char *arg, float *value) {
    int n = decimal_prefix(arg);
    if (n == 0) return false;
    std::string prefix(arg, n);
    float v = strtof(prefix.c_str(), nullptr);
    if (std::isinf(v)) refuse_infinite(arg);
    *value = v;
    return true;
}

bool convert_int(const char *arg, int *value) {
    const char *s = arg;
    while (is_space(*s)) s++;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = (*s++ == '-');
    if (!is_digit(*s)) return false;
    long long v = 0;
    for (; is_digit(*s); s++) {
        // Later digits are passed over once v exceeds 2147483648, so v stays at most 21474836489
        // and cannot overflow, yet is still large enough for the clamps below.
        if (v <= (long long)INT_MAX + 1) v = v * 10 + (*s - '0');
    }
    if (negative) v = -v;
    if (v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    *value = (int)v;
    return true;
}

double required_double(const char *arg, void (*error_print)()) {
    double v = 0;
    if (!convert_double(arg, &v)) usage(error_print);
    return v;
}

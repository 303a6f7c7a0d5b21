// The conversions of numbers (decimal_prefix, convert_double, convert_float,
// convert_int of the command line; parse_decimal of the tables and the
// command line) against the grammar of grammar.h and the C library's strtod,
// strtof and strtoll on the same prefix.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frame/frame.h"
#include "grammar.h"
#include "numbers/decimal.h"
#include "tables/table_read.h"
#include "trap_exit.h"

#include <sanitizer/lsan_interface.h>

static std::string arg;
static double dvalue;
static float fvalue;
static int ivalue;
static bool converted;

static void run_double(void *) { converted = convert_double(arg.c_str(), &dvalue); }
static void run_float(void *) { converted = convert_float(arg.c_str(), &fvalue); }
static void run_int(void *) { converted = convert_int(arg.c_str(), &ivalue); }

static std::string show(const std::string &s) {
    std::string r = "\"";
    for (unsigned char c : s) {
        if (c >= 32 && c < 127 && c != '\\') {
            r += (char)c;
        } else {
            char b[8];
            snprintf(b, sizeof b, "\\x%02x", c);
            r += b;
        }
    }
    return r + "\"";
}

// The refusal of an overflow ends the run from inside the conversion, past
// the destructors of its locals, so what they hold is not freed; the leak
// checker is told not to count it.
static void check_refusal(void (*run)(void *), const std::string &message,
                          const char *what, const std::string &arg) {
    __lsan_disable();
    Trapped t = run_trapped(run, nullptr);
    __lsan_enable();
    if (!t.exited || t.status != 1 || t.err != message)
        mismatch(what, arg + ": " + t.err);
}

template <class T>
static bool same_bits(T a, T b) {
    return memcmp(&a, &b, sizeof a) == 0;
}

// parse_decimal on the raw bytes (NULs included): the longest prefix, and
// the value strtod or strtof gives it, infinite on overflow.
static void check_parse_decimal(const char *s, size_t n) {
    size_t want = decimal_length(s, n);
    std::string prefix(s, want);
    double d = -7.25;
    size_t got = parse_decimal(s, s + n, &d);
    if (got != want)
        mismatch("parse_decimal length", show(std::string(s, n)) + " gave " +
                                             std::to_string(got) + ", wanted " +
                                             std::to_string(want));
    if (!want ? !same_bits(d, -7.25) : !same_bits(d, strtod(prefix.c_str(), nullptr)))
        mismatch("parse_decimal value", show(prefix));
    float f = -7.25f;
    got = parse_decimal(s, s + n, &f);
    if (got != want) mismatch("parse_decimal (float) length", show(std::string(s, n)));
    if (!want ? !same_bits(f, -7.25f) : !same_bits(f, strtof(prefix.c_str(), nullptr)))
        mismatch("parse_decimal (float) value", show(prefix));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    check_parse_decimal((const char *)data, size);
    // An argument is a C string: it ends at the first NUL.
    arg.assign((const char *)data, strnlen((const char *)data, size));
    const char *s = arg.c_str();
    size_t lead = 0;
    while (white(s[lead])) lead++;
    size_t body = decimal_length(s + lead, arg.size() - lead);
    size_t want = body ? lead + body : 0;
    std::string prefix = arg.substr(0, want);
    std::string too_large = "velmora: the number \"" + arg + "\" is too large\n";

    int got = decimal_prefix(s);
    if (got != (int)want)
        mismatch("decimal_prefix", show(arg) + " gave " + std::to_string(got) +
                                       ", wanted " + std::to_string(want));

    // Double.
    dvalue = -7.25;
    converted = false;
    double dref = body ? strtod(prefix.c_str(), nullptr) : 0;
    Trapped t;
    if (body && std::isinf(dref))
        check_refusal(run_double, too_large, "convert_double on an overflow", show(arg));
    else
        t = run_trapped(run_double, nullptr);
    if (!body) {
        if (t.exited || converted || !same_bits(dvalue, -7.25))
            mismatch("convert_double took a non-number", show(arg));
    } else {
        double ref = dref;
        if (!std::isinf(ref) && (t.exited || !converted || !same_bits(dvalue, ref))) {
            mismatch("convert_double value", show(arg) + ": " + t.err);
        }
        // strtod on the whole argument agrees wherever it stops at the same
        // place (it also reads hexadecimal, inf and nan, which we do not).
        char *end = nullptr;
        double whole = strtod(s, &end);
        if ((size_t)(end - s) == want && !same_bits(whole, ref))
            mismatch("strtod on the whole argument", show(arg));
    }

    // Single precision.
    fvalue = -7.25f;
    converted = false;
    float fref = body ? strtof(prefix.c_str(), nullptr) : 0;
    t = Trapped();
    if (body && std::isinf(fref))
        check_refusal(run_float, too_large, "convert_float on an overflow", show(arg));
    else
        t = run_trapped(run_float, nullptr);
    if (!body) {
        if (t.exited || converted || !same_bits(fvalue, -7.25f))
            mismatch("convert_float took a non-number", show(arg));
    } else {
        float ref = fref;
        if (!std::isinf(ref) && (t.exited || !converted || !same_bits(fvalue, ref))) {
            mismatch("convert_float value", show(arg) + ": " + t.err);
        }
    }

    // Integer: sign and digits, saturating at the range of int.
    size_t k = lead;
    if (s[k] == '+' || s[k] == '-') k++;
    size_t digits = 0;
    while (s[k + digits] >= '0' && s[k + digits] <= '9') digits++;
    ivalue = -7;
    converted = false;
    t = run_trapped(run_int, nullptr);
    if (t.exited) mismatch("convert_int ended the run", show(arg) + ": " + t.err);
    if (!digits) {
        if (converted || ivalue != -7)
            mismatch("convert_int took a non-number", show(arg));
    } else {
        errno = 0;
        long long ref = strtoll(arg.substr(lead, k + digits - lead).c_str(), nullptr, 10);
        if (ref > INT_MAX) ref = INT_MAX;
        if (ref < INT_MIN) ref = INT_MIN;
        if (!converted || ivalue != ref)
            mismatch("convert_int value", show(arg) + " gave " + std::to_string(ivalue) +
                                              ", wanted " + std::to_string(ref));
    }
    return 0;
}

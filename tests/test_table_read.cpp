// The reader of number tables: every value bit for bit as strtod converts
// the same decimal text, whatever the form of the number and wherever the
// read blocks fall, and the refusals of text that is not a number.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "numbers/decimal.h"
#include "runner.h"
#include "tables/table_read.h"

static uint64_t bits(double v) {
    uint64_t b;
    memcpy(&b, &v, 8);
    return b;
}

// strtod on exactly the text of the number.
static double reference(const std::string &number) {
    return strtod(number.c_str(), nullptr);
}

// parse_decimal must take the whole text and give strtod's double.
static void expect_as_strtod(const std::string &number) {
    double v = -12345.0;
    size_t n = parse_decimal(number.data(), number.data() + number.size(), &v);
    ASSERT_EQ(n, number.size()) << number.substr(0, 80);
    double want = reference(number);
    ASSERT_EQ(bits(v), bits(want))
        << number.substr(0, 120) << " gives " << v << ", strtod " << want;
}

TEST(TableParse, WorkedValuesMatchStrtod) {
    const char *cases[] = {
        "0", "-0", "+0", "0.0", "-0.0", "0e0", "-0e-999999", "00000.00000",
        "1", "-1", "+1", ".5", "-.5", "5.", "+5.", "0.1", "0.3", "1e0",
        "1E5", "1e+5", "1e-5", "1.5e-05", "1.234567e-05", "9.999999e+99",
        "3.141592653589793", "2.718281828459045235360287", "123456789012345678901234567890",
        "0.000000000000000000000000000000000000001234",
        "1e22", "1e23", "9007199254740992", "9007199254740993",
        "9007199254740993.0000000000000000001", "9007199254740995",
        "18014398509481985", "4.35e-12", "8.589973e9",
        // The edges of the double range.
        "1.7976931348623157e308", "1.7976931348623158e308",
        "1.797693134862315807e308", "-1.7976931348623157e+308",
        "2.2250738585072014e-308", "2.2250738585072011e-308",
        "2.2250738585072012e-308", "2.225073858507201136057409796709131975934819546351645648e-308",
        "4.9406564584124654e-324", "5e-324", "3e-324", "2.4703282292062328e-324",
        "2.4703282292062327e-324", "2.4703282292062327208828439643411068618252990130716238221279284125033775364e-324",
        "1e-400", "-1e-400", "1e-320", "1.5e-323",
        "0.0000000000000000000000000000001e-290",
        "100000000000000000000000000000000000000000e-350",
        "1e308", "10e307", "0.1e309", "1.0000000000000000000001",
        "0.99999999999999999999999999999", "1.00000000000000011102230246251565404236316680908203125",
        "1.00000000000000011102230246251565404236316680908203124",
        "1.00000000000000011102230246251565404236316680908203126",
        "7.3177701707893310e+15", "1e-5000000000000000000000",
    };
    for (const char *c : cases) expect_as_strtod(c);
}

TEST(TableParse, PrefixAndNoConversion) {
    struct Case {
        const char *text;
        size_t taken;  // 0: nothing converts
        double value;
    } cases[] = {
        {"1.5abc", 3, 1.5},   {"2e-3mm", 4, 0.002}, {"1e", 1, 1},
        {"1e+", 1, 1},        {"1e-x", 1, 1},       {"7E+2.", 4, 700},
        {"1.5-2", 3, 1.5},    {"0x1p3", 1, 0},      {"1..2", 2, 1},
        {"-.e1", 0, 0},       {".", 0, 0},          {"+", 0, 0},
        {"-", 0, 0},          {"", 0, 0},           {"e5", 0, 0},
        {"inf", 0, 0},        {"-inf", 0, 0},       {"nan", 0, 0},
        {"NAN", 0, 0},        {"infinity", 0, 0},   {"+-1", 0, 0},
        {" 1", 0, 0},         {"abc", 0, 0},
    };
    for (const Case &c : cases) {
        double v = 42;
        size_t n = parse_decimal(c.text, c.text + strlen(c.text), &v);
        EXPECT_EQ(n, c.taken) << c.text;
        if (c.taken)
            EXPECT_EQ(v, c.value) << c.text;
        else
            EXPECT_EQ(v, 42) << c.text << ": the value stays as it was";
    }
    // The text ends where the range ends, not at a terminating zero.
    const char *s = "12345";
    double v = 0;
    EXPECT_EQ(parse_decimal(s, s + 3, &v), 3u);
    EXPECT_EQ(v, 123);
}

// Exact decimal of a number that a long double holds exactly, with
// trailing zeros of the fraction removed.
static std::string exact_decimal(long double x) {
    std::vector<char> buf(2000);
    snprintf(buf.data(), buf.size(), "%.900Le", x);
    std::string s(buf.data());
    size_t e = s.find('e');
    std::string mant = s.substr(0, e), ex = s.substr(e);
    while (mant.back() == '0') mant.pop_back();
    if (mant.back() == '.') mant.pop_back();
    return mant + ex;
}

// Keeps the first `digits` significant digits of a d.ddd...e±x text.
static std::string cut_digits(const std::string &s, size_t digits) {
    size_t e = s.find('e');
    std::string mant = s.substr(0, e);
    size_t start = mant[0] == '-' ? 1 : 0;
    size_t keep = start + digits + 1;  // + the point
    if (mant.size() > keep) mant.resize(keep);
    return mant + s.substr(e);
}

// Adds one unit in the last digit of a d.ddd...e±x text (no carry past 9s
// needed by the callers: they skip texts ending in 9).
static std::string bump_last(std::string s) {
    size_t e = s.find('e');
    s[e - 1]++;
    return s;
}

TEST(TableParse, HalfwayCasesBetweenNeighbours) {
    // The exact midpoints between neighbouring doubles round to even; a
    // hair above or below them decides the other way. Midpoints need up to
    // hundreds of digits; cut to 19 digits they test the quick product's
    // refusal to guess.
    std::mt19937_64 rng(12345);
    std::vector<double> seeds = {1.0, 0.1, 9007199254740992.0, DBL_MAX,
                                 DBL_MIN, 4.9406564584124654e-324,
                                 2.2250738585072009e-308, 1e-300, 1e300};
    for (int k = 0; k < 3000; k++) {
        uint64_t b = rng() & 0x7fefffffffffffffull;
        double d;
        memcpy(&d, &b, 8);
        seeds.push_back(d);
    }
    for (double d : seeds) {
        double up = nextafter(d, INFINITY);
        if (std::isinf(up)) up = d;  // the largest double: its own midpoint
        long double mid = ((long double)d + (long double)up) / 2;
        if (std::isinf(up) || up == d)
            mid = (long double)d + ((long double)d - (long double)nextafter(d, 0)) / 2;
        std::string exact = exact_decimal(mid);
        expect_as_strtod(exact);
        expect_as_strtod("-" + exact);
        for (size_t digits : {16, 17, 18, 19, 20, 25}) {
            std::string cut = cut_digits(exact, digits);
            expect_as_strtod(cut);
            if (cut[cut.find('e') - 1] != '9') expect_as_strtod(bump_last(cut));
        }
        // Far more digits than the quick way takes, and beyond the digits
        // the exact conversion keeps: a nonzero digit after many zeros must
        // still lift the midpoint up.
        size_t e = exact.find('e');
        std::string mant = exact.substr(0, e), ex = exact.substr(e);
        if (mant.find('.') == std::string::npos) mant += ".";
        expect_as_strtod(mant + std::string(1200, '0') + ex);
        expect_as_strtod(mant + std::string(1200, '0') + "1" + ex);
        expect_as_strtod(mant + std::string(300, '0') + "1" + ex);
    }
}

TEST(TableParse, RandomNumbersMatchStrtod) {
    std::mt19937_64 rng(2718281828);
    char buf[512];
    const char *formats[] = {"%e", "%.17g", "%.16e", "%.20e", "%.3e", "%.12f",
                             "%.0f"};
    for (int k = 0; k < 300000; k++) {
        // Doubles of every magnitude, subnormals included, in the forms a
        // table writer might print.
        uint64_t b = rng();
        double d;
        memcpy(&d, &b, 8);
        if (!std::isfinite(d)) continue;
        snprintf(buf, sizeof buf, formats[k % 7], d);
        expect_as_strtod(buf);
    }
    for (int k = 0; k < 300000; k++) {
        // Decimal texts built digit by digit: signs, leading and trailing
        // points, leading zeros, long digit strings, exponents of every
        // size.
        std::string s;
        int sign = rng() % 3;
        if (sign == 1) s += '-';
        if (sign == 2) s += '+';
        int zeros = rng() % 4 == 0 ? rng() % 30 : 0;
        s += std::string(zeros, '0');
        int before = rng() % 4 == 0 ? 0 : rng() % 25;
        for (int i = 0; i < before; i++) s += char('0' + rng() % 10);
        int after = 0;
        if (before == 0 || rng() % 2) {
            s += '.';
            if (rng() % 3 == 0) s += std::string(rng() % 20, '0');
            after = rng() % 25;
            if (before + zeros == 0 && after == 0) after = 1;
            for (int i = 0; i < after; i++) s += char('0' + rng() % 10);
        }
        if (rng() % 3) {
            s += rng() % 2 ? 'e' : 'E';
            int es = rng() % 3;
            if (es == 1) s += '-';
            if (es == 2) s += '+';
            s += std::to_string(rng() % 700);
        }
        expect_as_strtod(s);
    }
}

// Writes a table file in the scratch folder and returns its path.
static std::string table_file(const std::string &name, const std::string &text) {
    std::string path = scratch_path(name);
    write_file(path, text);
    return path;
}

// Every value of the reader until it stops, and the result it stops with.
static std::vector<double> read_all(const std::string &path, size_t block,
                                    TableReader::Result *last) {
    TableReader t(path.c_str(), block);
    EXPECT_TRUE(t.is_open());
    std::vector<double> values;
    double v;
    TableReader::Result r;
    while ((r = t.next(&v)) == TableReader::VALUE) values.push_back(v);
    *last = r;
    // It stays where it stopped.
    EXPECT_EQ(t.next(&v), r);
    return values;
}

TEST(TableReader, BlockBoundariesNeverSplitANumber) {
    // A table with numbers of every length, in every spacing, read through
    // blocks from the smallest size up: the block edges fall inside
    // numbers, exponents and runs of white space.
    std::mt19937_64 rng(99);
    std::string text;
    std::vector<double> want;
    const char *gaps[] = {"\n", "\n\n", " ", "\t", "  \r\n", "\v\f"};
    char buf[64];
    for (int k = 0; k < 3000; k++) {
        uint64_t b = rng();
        double d;
        memcpy(&d, &b, 8);
        if (!std::isfinite(d)) d = k;
        snprintf(buf, sizeof buf, k % 3 ? "%e" : "%.17g", d);
        text += buf;
        want.push_back(reference(buf));
        text += gaps[rng() % 6];
    }
    std::string path = table_file("t", text);
    for (size_t block : {16, 17, 23, 64, 4096, 1 << 20}) {
        TableReader::Result last;
        std::vector<double> got = read_all(path, block, &last);
        EXPECT_EQ(last, TableReader::END) << block;
        ASSERT_EQ(got.size(), want.size()) << block;
        for (size_t k = 0; k < got.size(); k++)
            ASSERT_EQ(bits(got[k]), bits(want[k])) << block << " value " << k;
    }
}

TEST(TableReader, NumbersLongerThanTheBlock) {
    // Numbers of thousands of characters read through a buffer of 64 bytes.
    std::string tiny = "0." + std::string(5000, '0') + "15e+5000";
    std::string digits = "1" + std::string(3000, '0') + "1e-3000";
    std::string mid = "2.4703282292062327208828439643411068618252990130716238221279284125033775363510437593264991818081799618989828234772285886546332835517796989819938739800539093906315035659515570226392290858392449105184435931802849936536152500319370457678249219365623669863658480757001585769269903706311928279558551332927834338409351978015531246597263579574622766465272827220056374006485499977096599470454020828166226237857393450736339007967761930577506740176324673600968951340535537458516661134223766678604162159680461914467291840300530057530849048765391711386591646239524912623653881879636239373280423891018672348497668235089863388587925628302755995657524455507255189313690836254779186948667994968324049705821028513185451396213837722826145437693412532098591327667236328125" + std::string(1500, '0') + "1e-324";
    std::string text = tiny + "\n" + digits + "  " + mid + "\n7\n";
    std::string path = table_file("long", text);
    for (size_t block : {16, 64, 1 << 20}) {
        TableReader::Result last;
        std::vector<double> got = read_all(path, block, &last);
        EXPECT_EQ(last, TableReader::END);
        ASSERT_EQ(got.size(), 4u) << block;
        EXPECT_EQ(bits(got[0]), bits(reference(tiny))) << block;
        EXPECT_EQ(got[0], 1.5e-1);
        EXPECT_EQ(bits(got[1]), bits(reference(digits))) << block;
        EXPECT_EQ(bits(got[2]), bits(reference(mid))) << block;
        EXPECT_EQ(got[2], 4.9406564584124654e-324) << "just above half the smallest";
        EXPECT_EQ(got[3], 7);
    }
    // A long number with a dangling exponent mark: the number is taken, the
    // mark is the text that follows it and does not convert.
    std::string dangling = std::string(200, '3') + "e+";
    for (const char *after : {"", "\n", "x 5"}) {
        std::string p = table_file("dangle", dangling + after);
        TableReader::Result last;
        std::vector<double> got = read_all(p, 32, &last);
        ASSERT_EQ(got.size(), 1u) << after;
        EXPECT_EQ(bits(got[0]), bits(reference(dangling))) << after;
        EXPECT_EQ(last, TableReader::NOT_A_NUMBER) << after;
    }
}

TEST(TableReader, RefusalsAndTheEnd) {
    struct Case {
        std::string text;
        size_t values;  // read before the reader stops
        TableReader::Result last;
    } cases[] = {
        {"", 0, TableReader::END},
        {" \n\n\t \n", 0, TableReader::END},
        {"1 2 3", 3, TableReader::END},
        {"1\n2\n3\n\n", 3, TableReader::END},
        {"1 2 abc 4", 2, TableReader::NOT_A_NUMBER},
        {"1 2abc", 2, TableReader::NOT_A_NUMBER},
        {"inf", 0, TableReader::NOT_A_NUMBER},
        {"1 nan", 1, TableReader::NOT_A_NUMBER},
        {"0x10", 1, TableReader::NOT_A_NUMBER},
        {"1e400", 0, TableReader::INFINITE},
        {"1 -1e400", 1, TableReader::INFINITE},
        {"1" "000000000000000000000000000000000000000000000000000000000000"
         "e300", 0, TableReader::INFINITE},
        {"1e", 1, TableReader::NOT_A_NUMBER},
        {"1,2", 1, TableReader::NOT_A_NUMBER},
        {".", 0, TableReader::NOT_A_NUMBER},
        {std::string("1 \0 2", 5), 1, TableReader::NOT_A_NUMBER},
    };
    for (const Case &c : cases) {
        std::string path = table_file("r", c.text);
        TableReader t(path.c_str(), 16);
        double v = 42;
        size_t n = 0;
        TableReader::Result r;
        while ((r = t.next(&v)) == TableReader::VALUE) n++;
        EXPECT_EQ(n, c.values) << c.text;
        EXPECT_EQ(r, c.last) << c.text;
        EXPECT_EQ(t.count(), (long long)c.values) << c.text;
        double before = v;
        EXPECT_EQ(t.next(&v), r) << c.text;
        EXPECT_EQ(bits(v), bits(before)) << "left alone: " << c.text;
    }

    TableReader missing(scratch_path("no such file").c_str());
    EXPECT_FALSE(missing.is_open());
    EXPECT_NE(missing.error(), 0);
    double v;
    EXPECT_EQ(missing.next(&v), TableReader::READ_ERROR);

    TableReader folder(scratch_dir().c_str());
    ASSERT_TRUE(folder.is_open());
    EXPECT_EQ(folder.next(&v), TableReader::READ_ERROR);
    EXPECT_EQ(folder.error(), EISDIR);
}

// The whole table through apply: the values of next(), in order, for every
// thread count and block size, and the same first failure.
struct Applied {
    std::vector<double> values;  // by index; NaN where none was handed over
    TableReader::Result result;
    long long count;
};

static Applied apply_all(const std::string &path, size_t total, int threads,
                         size_t block, bool refuse_negative) {
    TableReader t(path.c_str(), block);
    EXPECT_TRUE(t.is_open());
    Applied a;
    a.values.assign(total, std::nan(""));
    a.result = t.apply(total, threads,
                       [&](size_t first, const double *v, size_t n) {
                           for (size_t k = 0; k < n; k++) {
                               if (refuse_negative && v[k] < 0) return k;
                               a.values[first + k] = v[k];
                           }
                           return n;
                       });
    a.count = t.count();
    return a;
}

// The reference: next() value by value, refusing as apply's caller does.
static Applied serial(const std::string &path, size_t total,
                      bool refuse_negative) {
    TableReader t(path.c_str(), 1 << 20);
    Applied a;
    a.values.assign(total, std::nan(""));
    a.result = TableReader::VALUE;
    size_t k = 0;
    for (; k < total; k++) {
        double v;
        TableReader::Result r = t.next(&v);
        if (r != TableReader::VALUE) {
            a.result = r;
            break;
        }
        if (refuse_negative && v < 0) {
            a.result = TableReader::REFUSED;
            break;
        }
        a.values[k] = v;
    }
    a.count = (long long)k;
    return a;
}

static void expect_same(const Applied &got, const Applied &want,
                        const std::string &what) {
    EXPECT_EQ(got.result, want.result) << what;
    EXPECT_EQ(got.count, want.count) << what;
    ASSERT_EQ(got.values.size(), want.values.size());
    size_t upto = want.result == TableReader::VALUE ? want.values.size()
                                                    : (size_t)want.count;
    for (size_t k = 0; k < upto; k++)
        ASSERT_EQ(bits(got.values[k]), bits(want.values[k]))
            << what << " value " << k;
}

// A table of n values in mixed forms and spacing, numbers glued to each
// other where the grammar separates them ("1.5-2" is two values).
static std::string mixed_table(size_t n, uint64_t seed) {
    std::mt19937_64 rng(seed);
    const char *gaps[] = {"\n", "\n\n", " ", "\t", "  \r\n", ""};
    const char *formats[] = {"%e", "%.17g", "%.3f", "%.0f", "%g"};
    std::string text;
    char buf[64];
    bool glued = false;
    for (size_t k = 0; k < n; k++) {
        uint64_t b = rng();
        double d;
        memcpy(&d, &b, 8);
        if (!std::isfinite(d) || rng() % 4 == 0)
            d = (double)(int64_t)(rng() % 2001) / 8 - 125;
        snprintf(buf, sizeof buf, formats[rng() % 5], d);
        // A glued value begins with a sign to stay a value of its own.
        if (glued && buf[0] != '-') text += '+';
        text += buf;
        text += gaps[rng() % 6];
        glued = text.back() != '\n' && text.back() != ' ' &&
                text.back() != '\t';
    }
    return text;
}

TEST(TableApply, ValuesAsOneAtATimeForEveryThreadCount) {
    // Blocks from a few bytes (numbers longer than the block, taken one
    // at a time) to several pieces per thread.
    struct Size {
        size_t values, block;
    } sizes[] = {{2000, 16}, {2000, 23}, {2000, 4096}, {60000, 1 << 16},
                 {60000, 4 << 20}};
    for (const Size &z : sizes) {
        std::string path = table_file("mixed", mixed_table(z.values, z.block));
        Applied want = serial(path, z.values, false);
        ASSERT_EQ(want.result, TableReader::VALUE);
        for (int threads : {1, 2, 8}) {
            std::string what = "T=" + std::to_string(threads) + " block " +
                               std::to_string(z.block);
            expect_same(apply_all(path, z.values, threads, z.block, false),
                        want, what);
            // Fewer values asked for: the rest is never reported on.
            expect_same(apply_all(path, z.values - 1, threads, z.block, false),
                        serial(path, z.values - 1, false), what + " fewer");
            // More values asked for than there are: the end, after all.
            Applied more =
                apply_all(path, z.values + 1, threads, z.block, false);
            EXPECT_EQ(more.result, TableReader::END) << what;
            EXPECT_EQ(more.count, (long long)z.values) << what;
        }
    }
}

TEST(TableApply, FirstFailureInOrderWins) {
    // A table of 40000 values with text that does not convert, an infinite
    // value and a refused (negative) value at chosen places: whichever
    // comes first is reported, with the count of the values before it,
    // wherever the pieces of the threads fall.
    const size_t n = 40000;
    struct Case {
        long bad, infinite, negative;  // -1: none
    } cases[] = {
        {39000, -1, -1}, {-1, 20001, -1}, {-1, -1, 5},   {30000, -1, 29999},
        {100, -1, 30000}, {25000, 12000, 39999}, {-1, -1, 39999}, {0, -1, -1},
    };
    for (const Case &c : cases) {
        std::string text;
        for (size_t k = 0; k < n; k++) {
            if ((long)k == c.bad)
                text += "1.5x";
            else if ((long)k == c.infinite)
                text += "-2e400";
            else if ((long)k == c.negative)
                text += "-1.25e-3";
            else
                text += std::to_string(k % 977) + ".25e-1";
            text += k % 7 ? "\n" : "\n\n";
        }
        std::string path = table_file("fail", text);
        Applied want = serial(path, n, true);
        std::string what = std::to_string(c.bad) + "/" +
                           std::to_string(c.infinite) + "/" +
                           std::to_string(c.negative);
        for (int threads : {1, 2, 8})
            for (size_t block : {(size_t)4096, (size_t)1 << 16,
                                 (size_t)4 << 20})
                expect_same(apply_all(path, n, threads, block, true), want,
                            what + " T=" + std::to_string(threads) +
                                " block " + std::to_string(block));
    }
    // A folder opens but cannot be read.
    TableReader folder(scratch_dir().c_str());
    EXPECT_EQ(folder.apply(4, 8, [](size_t, const double *, size_t n) {
        return n;
    }), TableReader::READ_ERROR);
    EXPECT_EQ(folder.error(), EISDIR);
}

TEST(TableParse, SinglePrecisionMatchesStrtof) {
    // The float conversion against strtof: random decimal texts, and the
    // edges of the single-precision range (overflow to infinity, underflow
    // to zero or the nearest subnormal).
    const char *edges[] = {"3.4028235e38", "3.4028236e38", "3.40282356779733661637539395458142568448e38",
                           "1e39", "-1e39", "1.4e-45", "7e-46", "7.1e-46",
                           "7.006492321624085354618647916449580656401e-46",
                           "1e-46", "-1e-46", "1.17549435e-38", "0.1", "16777217"};
    auto check = [](const std::string &s) {
        float v = -12345.0f;
        size_t n = parse_decimal(s.data(), s.data() + s.size(), &v);
        ASSERT_EQ(n, s.size()) << s;
        float want = strtof(s.c_str(), nullptr);
        uint32_t a, b;
        memcpy(&a, &v, 4);
        memcpy(&b, &want, 4);
        ASSERT_EQ(a, b) << s << " gives " << v << ", strtof " << want;
    };
    for (const char *e : edges) check(e);
    std::mt19937_64 rng(31415);
    char buf[64];
    for (int k = 0; k < 200000; k++) {
        uint32_t b = (uint32_t)rng();
        float f;
        memcpy(&f, &b, 4);
        if (!std::isfinite(f)) continue;
        snprintf(buf, sizeof buf, k % 2 ? "%.9g" : "%.3e", (double)f);
        check(buf);
        // Halfway between two floats, and a hair either side of it.
        double mid = ((double)f + (double)std::nextafter(f, INFINITY)) / 2;
        snprintf(buf, sizeof buf, "%.25e", mid);
        check(buf);
    }
}

TEST(TableParse, HugeDigitStringsAndExponentsMatchStrtod) {
    // Where the standard conversion answers "out of range" the value is
    // strtod's infinity or zero; exponents beyond any integer type and
    // digit strings of thousands of digits convert as strtod has them.
    std::string zeros(5000, '0'), nines(3000, '9');
    const std::string cases[] = {
        "1e99999999999999999999999", "-1e99999999999999999999999",
        "1e-99999999999999999999999", "-1e-99999999999999999999999",
        "0." + zeros + "1e5010", "0." + zeros + "1e-5000",
        "1" + zeros + "e-5300", "1" + zeros + "e-4700",
        "1" + zeros + "e-4692", nines + "e-3000", nines + "e-2692",
        nines + "." + nines + "e-3308", "0." + zeros + "e99999999999",
        "2.4703282292062327208828439643411068618252990130716238221279284125"
        "033775363510437593264991818081799618989828234772285886546332835517"
        "796989819938739800539093906315035659515570226392290858392449105184"
        "435931802849936536152500319370457678249219365623669863658480757001"
        "585769269903706311928279558551332927834338409351978015531246597263"
        "579574622766465272827220056374006485499977096599470454020828166226"
        "237857393450736339007967761930577506740176324673600968951340535537"
        "458516661134223766678604162159680461914467291840300530057530849048"
        "765391711386591646239524912623653881879636239373280423891018672348"
        "497668235089863388587925628302755995657524455507255189313690836254"
        "779186948667994968324049705821028513185451396213837722826145437693"
        "412532098591327667236328125" + zeros + "1e-324",
        "2.4703282292062327208828439643411068618252990130716238221279284125"
        "033775363510437593264991818081799618989828234772285886546332835517"
        "796989819938739800539093906315035659515570226392290858392449105184"
        "435931802849936536152500319370457678249219365623669863658480757001"
        "585769269903706311928279558551332927834338409351978015531246597263"
        "579574622766465272827220056374006485499977096599470454020828166226"
        "237857393450736339007967761930577506740176324673600968951340535537"
        "458516661134223766678604162159680461914467291840300530057530849048"
        "765391711386591646239524912623653881879636239373280423891018672348"
        "497668235089863388587925628302755995657524455507255189313690836254"
        "779186948667994968324049705821028513185451396213837722826145437693"
        "412532098591327667236328125" + zeros + "e-324",
    };
    for (const std::string &c : cases) expect_as_strtod(c);
}

TEST(TableApply, TextWithoutWhiteSpace) {
    // Runs without white space, longer than a thread's piece or the whole
    // buffer: values glued by their signs, and one number of 300000
    // digits among short ones. The pieces may only end at white space.
    std::string glued;
    for (int k = 0; k < 200000; k++) glued += k % 3 ? "+1.5" : "-2";
    std::string one_long = "1 2 3 " + std::string(300000, '7') + "e-299990 4 5\n";
    for (int k = 0; k < 50000; k++) one_long += "0.5 ";
    // A number longer than the buffer, stopped by an exponent mark without
    // digits: the mark is the next value's text, and does not convert.
    std::string dangling = "0." + std::string((size_t)3 << 20, '0') + "1e.5 ";
    for (int k = 0; k < 50000; k++) dangling += "1 ";
    for (const std::string &text : {glued, one_long, dangling}) {
        std::string path = table_file("run", text);
        for (size_t total : {(size_t)50005, (size_t)200000, (size_t)200001}) {
            Applied want = serial(path, total, false);
            for (int threads : {1, 2, 8})
                for (size_t block : {(size_t)4096, (size_t)1 << 20})
                    expect_same(apply_all(path, total, threads, block, false),
                                want,
                                "T=" + std::to_string(threads) + " block " +
                                    std::to_string(block) + " total " +
                                    std::to_string(total));
        }
    }
}

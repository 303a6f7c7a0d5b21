#include "numbers/decimal.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>

namespace {

inline bool is_digit(char c) { return (unsigned char)(c - '0') < 10; }

// The value of a nonzero decimal number [p, end) (digits, point, exponent;
// no sign) that lies beyond the range of T: infinity when it is large, 0
// when it is small. Only those two ever lie beyond it, so the decimal
// exponent of the first significant digit tells them apart.
template <class T>
T beyond_range(const char *p, const char *end) {
    const int64_t cap = (int64_t)1 << 50;
    int64_t lead = 0;  // 10^lead > the number >= 10^(lead - 1)
    bool seen = false;
    for (; p < end && is_digit(*p); p++)
        if (seen || *p != '0') seen = true, lead += lead < cap;
    if (p < end && *p == '.') {
        for (p++; p < end && is_digit(*p) && !seen; p++) {
            if (*p == '0')
                lead -= lead > -cap;
            else
                seen = true;
        }
    }
    while (p < end && is_digit(*p)) p++;
    int64_t exponent = 0;
    if (p < end && (*p == 'e' || *p == 'E')) {
        p++;
        bool negative = p < end && *p == '-';
        if (p < end && (*p == '+' || *p == '-')) p++;
        for (; p < end && is_digit(*p); p++)
            if (exponent < cap) exponent = exponent * 10 + (*p - '0');
        if (negative) exponent = -exponent;
    }
    return lead + exponent > 0 ? std::numeric_limits<T>::infinity() : T(0);
}

// The toolbox's grammar around the standard library's conversion: a sign
// of either kind, then a digit or a point and a digit (so that "inf",
// "nan" and hexadecimal convert nothing beyond a leading 0), the rest as
// std::from_chars reads it, which takes the longest decimal prefix and
// rounds to nearest. Where from_chars reports the result out of range,
// strtod gives infinity or zero, and so does this.
template <class T>
size_t parse_number(const char *s, const char *end, T *value) {
    const char *p = s;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    if (!(p < end && (is_digit(*p) ||
                      (*p == '.' && p + 1 < end && is_digit(p[1])))))
        return 0;
    T v = 0;
    std::from_chars_result r =
        std::from_chars(p, end, v, std::chars_format::general);
    if (r.ec == std::errc::invalid_argument) return 0;
    if (r.ec == std::errc::result_out_of_range) v = beyond_range<T>(p, r.ptr);
    *value = negative ? -v : v;
    return (size_t)(r.ptr - s);
}

}  // namespace

size_t parse_decimal(const char *s, const char *end, double *value) {
    return parse_number(s, end, value);
}

size_t parse_decimal(const char *s, const char *end, float *value) {
    return parse_number(s, end, value);
}

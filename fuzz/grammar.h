// An independent reading of the decimal grammar of the command line and the
// mask tables, as a small automaton: an optional sign, digits with an
// optional decimal point (at least one digit on either side), and an
// optional exponent, e or E, an optional sign and digits. Used to check the
// library's own scanners.
#ifndef VELMORA_FUZZ_GRAMMAR_H
#define VELMORA_FUZZ_GRAMMAR_H

#include <cstddef>

// Length of the longest prefix of s[0, n) that is a decimal number; 0 when
// none is.
inline size_t decimal_length(const char *s, size_t n) {
    // States: 0 start, 1 after a sign, 2 integer digits*, 3 a point without
    // digits, 4 fraction digits*, 5 exponent mark, 6 exponent sign,
    // 7 exponent digits*. (* accepting)
    int state = 0;
    size_t best = 0;
    for (size_t k = 0; k < n; k++) {
        char c = s[k];
        bool digit = c >= '0' && c <= '9';
        bool sign = c == '+' || c == '-';
        bool mark = c == 'e' || c == 'E';
        int next = -1;
        switch (state) {
        case 0: next = sign ? 1 : digit ? 2 : c == '.' ? 3 : -1; break;
        case 1: next = digit ? 2 : c == '.' ? 3 : -1; break;
        case 2: next = digit ? 2 : c == '.' ? 4 : mark ? 5 : -1; break;
        case 3: next = digit ? 4 : -1; break;
        case 4: next = digit ? 4 : mark ? 5 : -1; break;
        case 5: next = sign ? 6 : digit ? 7 : -1; break;
        case 6: next = digit ? 7 : -1; break;
        case 7: next = digit ? 7 : -1; break;
        }
        if (next < 0) break;
        state = next;
        if (state == 2 || state == 4 || state == 7) best = k + 1;
    }
    return best;
}

// The six white-space characters of the C locale.
inline bool white(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
           c == '\r';
}

#endif

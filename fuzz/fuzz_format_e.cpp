// The "%e" formatter against the C library's printf: every double (any bit
// pattern, NaNs and subnormals included) gives the same text.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "numbers/format_e.h"
#include "trap_exit.h"

// Takes the input as up to 64 raw doubles, checks each one formatted alone, then formats them all
// in one call and compares that with the collected lines. Trailing bytes short of a double are
// ignored.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    size_t count = size / 8;
    if (count == 0) return 0;
    if (count > 64) count = 64;
    double values[64];
    memcpy(values, data, count * 8);

    std::string want_lines;
    for (size_t k = 0; k < count; k++) {
        char want[64], got[FORMAT_E_MAX + 8];
        int wn = snprintf(want, sizeof want, "%e", values[k]);
        // The fill shows a write just past the text; the 8 spare bytes keep got[gn] inside the
        // array even at gn = FORMAT_E_MAX.
        memset(got, '#', sizeof got);
        int gn = format_e(values[k], got);
        if (gn < 0 || gn > FORMAT_E_MAX)
            mismatch("format_e length", want);
        if (got[gn] != '#') mismatch("format_e wrote past its length", want);
        if (gn != wn || memcmp(got, want, (size_t)wn) != 0)
            mismatch("format_e text", std::string(got, (size_t)gn) + " against " + want);
        want_lines += want;
        want_lines += '\n';
    }
    // Room for 64 texts of full length, each with its newline.
    char lines[64 * (FORMAT_E_MAX + 1)];
    char *end = format_e_lines(values, count, lines);
    if (std::string(lines, (size_t)(end - lines)) != want_lines)
        mismatch("format_e_lines", want_lines);
    return 0;
}

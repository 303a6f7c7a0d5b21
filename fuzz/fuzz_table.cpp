// The mask table reader against strtod on the same text: values separated
// by white space, each the longest decimal prefix of what follows (grammar.h),
// converted to the nearest double; then the end, a text that is not a
// number, or a number beyond the range of doubles, repeated by every later
// call. The first byte chooses the size of the read buffer, so that numbers
// and white space fall across refills.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "grammar.h"
#include "table_read.h"
#include "trap_exit.h"

static int text_fd = -1;
static char path[64];

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    text_fd = memfd_create("fuzz-table", 0);
    if (text_fd < 0) abort();
    snprintf(path, sizeof path, "/proc/self/fd/%d", text_fd);
    return 0;
}

static const char *name(TableReader::Result r) {
    switch (r) {
    case TableReader::VALUE: return "VALUE";
    case TableReader::END: return "END";
    case TableReader::NOT_A_NUMBER: return "NOT_A_NUMBER";
    case TableReader::INFINITE: return "INFINITE";
    case TableReader::READ_ERROR: return "READ_ERROR";
    }
    return "?";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    size_t block = data[0] < 200 ? 16 + data[0] % 48 : (size_t)1 << 20;
    const char *text = (const char *)data + 1;
    size_t n = size - 1;
    if (ftruncate(text_fd, 0) != 0) abort();
    if (n && pwrite(text_fd, text, n, 0) != (ssize_t)n) abort();

    TableReader table(path, block);
    if (!table.is_open()) abort();
    size_t at = 0;
    long long values = 0;
    for (;;) {
        // The reference: the next token of the text.
        while (at < n && white(text[at])) at++;
        TableReader::Result want;
        double ref = 0;
        size_t len = 0;
        if (at == n) {
            want = TableReader::END;
        } else {
            len = decimal_length(text + at, n - at);
            if (!len) {
                want = TableReader::NOT_A_NUMBER;
            } else {
                ref = strtod(std::string(text + at, len).c_str(), nullptr);
                want = std::isinf(ref) ? TableReader::INFINITE : TableReader::VALUE;
            }
        }
        double v = -7.25;
        TableReader::Result got = table.next(&v);
        std::string where = "value " + std::to_string(values + 1) + " at byte " +
                            std::to_string(at) + ", block " + std::to_string(block) +
                            ": " + std::string(text + at, len);
        if (got != want)
            mismatch("table result", where + ": got " + name(got) + ", wanted " + name(want));
        if (got != TableReader::VALUE) {
            if (v != -7.25) mismatch("value changed on a non-value", where);
            double w = -7.25;
            if (table.next(&w) != got || w != -7.25)
                mismatch("a final result was not repeated", where);
            break;
        }
        if (memcmp(&v, &ref, sizeof v) != 0) {
            char b[128];
            snprintf(b, sizeof b, ": got %.17g, wanted %.17g", v, ref);
            mismatch("table value", where + b);
        }
        values++;
        if (table.count() != values) mismatch("count", where);
        at += len;
    }
    if (!table.close()) mismatch("close failed", "");
    return 0;
}

// The mask table reader against strtod on the same text: values separated
// by white space, each the longest decimal prefix of what follows (grammar.h),
// converted to the nearest double; then the end, a text that is not a
// number, or a number beyond the range of doubles, repeated by every later
// call. The first byte chooses the size of the read buffer for next(), so
// that numbers and white space fall across refills, and how the whole table
// goes through apply(): on how many threads, how many values are asked for,
// whether the program refuses one, and whether the text is repeated beyond
// the size at which it is cut into pieces for several threads.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <sys/mman.h>
#include <unistd.h>

#include "grammar.h"
#include "tables/table_read.h"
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
    case TableReader::REFUSED: return "REFUSED";
    }
    return "?";
}

// The reference reading of a whole text: its values, and the result that
// follows the last of them.
static TableReader::Result reference(const char *text, size_t n, std::vector<double> *values) {
    size_t at = 0;
    for (;;) {
        while (at < n && white(text[at])) at++;
        if (at == n) return TableReader::END;
        size_t len = decimal_length(text + at, n - at);
        if (!len) return TableReader::NOT_A_NUMBER;
        double v = strtod(std::string(text + at, len).c_str(), nullptr);
        if (std::isinf(v)) return TableReader::INFINITE;
        values->push_back(v);
        at += len;
    }
}

static void put_text(const char *text, size_t n) {
    if (ftruncate(text_fd, 0) != 0) abort();
    size_t done = 0;
    while (done < n) {
        ssize_t w = pwrite(text_fd, text + done, n - done, (off_t)done);
        if (w <= 0) abort();
        done += (size_t)w;
    }
}

// The whole table through apply(), as the mask programs take it.
static void check_apply(const uint8_t *data, size_t size, const std::string &text) {
    uint8_t b = data[0];
    int threads = 1 + (b >> 4) % 4;
    std::string all = text;
    if ((b & 0x0e) == 0x0e) {
        // Beyond two pieces of the threaded conversion (64 KiB each).
        all.reserve((size_t)200 << 10);
        while (all.size() < ((size_t)160 << 10)) all += text.empty() ? std::string(" ") : text;
    }
    std::vector<double> refs;
    TableReader::Result last = reference(all.data(), all.size(), &refs);
    size_t total = refs.size() + (b & 1);
    size_t refuse_at = (b & 4) ? size % 11 : (size_t)-1;
    put_text(all.data(), all.size());

    // A buffer that holds the repeated text whole, or a small one that cuts
    // the text into many blocks.
    static const size_t small_blocks[4] = {16, 64, 256, 4096};
    size_t block = all.size() > text.size() ? (size_t)1 << 20 : small_blocks[(b >> 1) & 3];
    TableReader table(path, block);
    if (!table.is_open()) abort();
    std::vector<double> got(total + 1, -7.25);
    std::vector<char> handed(total + 1, 0);
    bool outside = false;
    TableReader::Result r = table.apply(total, threads, [&](size_t first, const double *v, size_t n) {
        for (size_t k = 0; k < n; k++) {
            if (first + k >= total) {
                outside = true;
                break;
            }
            got[first + k] = v[k];
            handed[first + k] = 1;
        }
        if (refuse_at >= first && refuse_at < first + n) return refuse_at - first;
        return n;
    });
    std::string where = "apply of " + std::to_string(total) + " values on " +
                        std::to_string(threads) + " threads, block " +
                        std::to_string(block) + ", text of " +
                        std::to_string(all.size()) + " bytes";
    if (outside) mismatch("apply handed over values beyond those asked for", where);
    TableReader::Result want;
    size_t count;
    if (refuse_at < total && refuse_at < refs.size())
        want = TableReader::REFUSED, count = refuse_at;
    else if (total <= refs.size())
        want = TableReader::VALUE, count = total;
    else
        want = last, count = refs.size();
    if (r != want)
        mismatch("apply result", where + ": got " + name(r) + ", wanted " + name(want));
    if ((size_t)table.count() != count)
        mismatch("apply count", where + ": " + std::to_string(table.count()) + ", wanted " +
                                    std::to_string(count));
    for (size_t k = 0; k < total && k < refs.size(); k++) {
        if (k < count && want != TableReader::REFUSED && !handed[k])
            mismatch("apply left out a value", where + ": value " + std::to_string(k + 1));
        if (handed[k] && memcmp(&got[k], &refs[k], sizeof(double)) != 0) {
            char d[96];
            snprintf(d, sizeof d, ": value %zu got %.17g, wanted %.17g", k + 1, got[k], refs[k]);
            mismatch("apply value", where + d);
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    size_t block = data[0] < 200 ? 16 + data[0] % 48 : (size_t)1 << 20;
    const char *text = (const char *)data + 1;
    size_t n = size - 1;
    put_text(text, n);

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

    check_apply(data, size, std::string(text, n));
    return 0;
}

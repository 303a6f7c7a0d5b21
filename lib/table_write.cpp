#include "table_write.h"

#include "format_e.h"

void table_row(TextOut &out, const double *values, int count) {
    const size_t line = FORMAT_E_MAX + 1;
    // Fill the buffer in runs of lines that fit, checking room once per run.
    const int run = (int)(TextOut::capacity / line);
    for (int k = 0; k < count;) {
        int n = count - k < run ? count - k : run;
        char *p = out.room((size_t)n * line);
        out.commit(format_e_lines(values + k, (size_t)n, p));
        k += n;
    }
    out.put('\n');
}

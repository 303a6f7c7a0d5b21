#include "tables/table_write.h"

#include <cstdlib>
#include <vector>

#include "frame/frame.h"
#include "numbers/format_e.h"
#include "parallel/phases.h"

namespace {

// The text of a run of rows, formatted by one task.
struct Slot {
    std::vector<double> row;
    char *text = nullptr;
    size_t length = 0;
};

}  // namespace

void table_rows(TextOut &out, int rows, int count, int threads,
                const std::function<void(int r, double *row)> &values) {
    if (rows <= 0) return;
    if (count < 0) count = 0;
    const size_t line = FORMAT_E_MAX + 1;
    const size_t row_bytes = (size_t)count * line + 1;
    // Tasks of about 128 KiB of text, a batch of a few per thread (so that
    // they even out among the threads); two batches are held, one being
    // written while the next is formatted.
    const size_t task_bytes = (size_t)128 << 10;
    int per_task = (int)(task_bytes / row_bytes);
    if (per_task < 1) per_task = 1;
    int tasks_all = (rows + per_task - 1) / per_task;
    int per_batch = threads < 1 ? 1 : (threads > 8 ? 32 : 4 * threads);
    if (per_batch > tasks_all) per_batch = tasks_all;
    std::vector<Slot> slots(2 * (size_t)per_batch);
    for (Slot &s : slots) {
        s.row.resize((size_t)count);
        s.text = (char *)malloc((size_t)per_task * row_bytes);
        if (!s.text) die("Allocation error, table buffer\n");
    }
    int batches = (tasks_all + per_batch - 1) / per_batch;
    // Task k of batch b formats rows [first, first + per_task) into slot
    // (b % 2) * per_batch + k.
    int batch = 0;
    std::function<void(size_t)> format = [&](size_t k) {
        int task = batch * per_batch + (int)k;
        Slot &s = slots[(size_t)(batch % 2) * per_batch + k];
        s.length = 0;
        if (task >= tasks_all) return;
        int r0 = task * per_task, r1 = r0 + per_task;
        if (r1 > rows) r1 = rows;
        char *p = s.text;
        for (int r = r0; r < r1; r++) {
            values(r, s.row.data());
            p = format_e_lines(s.row.data(), (size_t)count, p);
            *p++ = '\n';
        }
        s.length = (size_t)(p - s.text);
    };
    auto write_batch = [&](int b) {
        for (int k = 0; k < per_batch; k++) {
            const Slot &s = slots[(size_t)(b % 2) * per_batch + k];
            out.put(s.text, s.length);
        }
    };
    Phases phases(threads);
    phases.run([&](Phases &ph) {
        ph.phase((size_t)per_batch, format);
        for (int b = 1; b < batches; b++) {
            batch = b;
            ph.start((size_t)per_batch, format);
            write_batch(b - 1);
            ph.finish();
        }
        write_batch(batches - 1);
    });
    for (Slot &s : slots) free(s.text);
}

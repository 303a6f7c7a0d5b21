#include "machine/memory.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>

// Grids from 4 MiB up come straight from the kernel, aligned to 2 MiB so
// that transparent huge pages can back them: the first touch of fresh memory
// in 4 KiB pages costs more than the data's own transfer. Such pages arrive
// zero-filled, so nothing clears them again.
static const size_t big_grid = (size_t)4 << 20;
static const size_t huge_page = (size_t)2 << 20;

static size_t mapped_bytes(size_t count) {
    return (count * sizeof(double) + huge_page - 1) & ~(huge_page - 1);
}

double *grid_alloc(size_t count) {
    if (count == 0) count = 1;
    if (count > SIZE_MAX / sizeof(double) - huge_page) return nullptr;
    size_t bytes = count * sizeof(double);
    if (bytes < big_grid) return (double *)calloc(count, sizeof(double));
    size_t want = mapped_bytes(count);
    // The kernel may grant a mapping beyond what it can back; newfield
    // weighs both arrays against the memory within reach before this.
    void *p = mmap(nullptr, want + huge_page, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    uintptr_t start = (uintptr_t)p;
    uintptr_t aligned = (start + huge_page - 1) & ~(uintptr_t)(huge_page - 1);
    if (aligned > start) munmap(p, aligned - start);
    size_t tail = (start + want + huge_page) - (aligned + want);
    if (tail) munmap((void *)(aligned + want), tail);
    madvise((void *)aligned, want, MADV_HUGEPAGE);
    return (double *)aligned;
}

void grid_free(double *p, size_t count) {
    if (!p) return;
    if (count == 0) count = 1;
    if (count * sizeof(double) < big_grid)
        free(p);
    else
        munmap(p, mapped_bytes(count));
}

bool grid_mapped(size_t count) {
    return count * sizeof(double) >= big_grid;
}

uint64_t grid_cost(size_t count) {
    if (count == 0) count = 1;
    if (count > SIZE_MAX / sizeof(double) - huge_page) return no_bound;
    size_t bytes = count * sizeof(double);
    if (bytes < big_grid) return bytes;
    return (uint64_t)mapped_bytes(count) + huge_page;
}

static uint64_t smaller(uint64_t a, uint64_t b) { return a < b ? a : b; }

// Room left in the process's memory cgroup and every group above it: the
// limit less the usage at each level (memory.max and memory.current in the
// unified hierarchy, memory.limit_in_bytes and memory.usage_in_bytes in the
// older one).
static void group_room(const CgroupFolder &g, void *context) {
    uint64_t &room = *(uint64_t *)context;
    const char *limit = g.unified ? "/memory.max" : "/memory.limit_in_bytes";
    const char *usage = g.unified ? "/memory.current" : "/memory.usage_in_bytes";
    std::string dir = g.dir;
    const std::string &point = g.mount;
    // From the process's own group up to the top of the hierarchy.
    for (;;) {
        uint64_t l = cgroup_number(dir + limit);
        if (l != no_bound) {
            uint64_t u = cgroup_number(dir + usage);
            if (u == no_bound) u = 0;
            room = smaller(room, l > u ? l - u : 0);
        }
        size_t slash = dir.rfind('/');
        if (dir.size() <= point.size() || slash == std::string::npos ||
            slash < point.size())
            break;
        dir.resize(slash);
    }
}

// A resource limit less what is already counted against it.
static uint64_t limit_room(int resource, const std::string &status,
                           const char *counted) {
    struct rlimit rl;
    if (getrlimit(resource, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY)
        return no_bound;
    uint64_t used = 0;
    keyed_number(status, counted, 1024, &used);
    return rl.rlim_cur > used ? rl.rlim_cur - used : 0;
}

uint64_t memory_within_reach() {
    uint64_t room = no_bound;
    std::string info = small_file("/proc/meminfo");
    uint64_t avail, swap = 0;
    if (keyed_number(info, "MemAvailable:", 1024, &avail)) {
        keyed_number(info, "SwapFree:", 1024, &swap);
        room = avail > no_bound - swap ? no_bound : avail + swap;
    }
    uint64_t groups = no_bound;
    cgroup_folders("memory", group_room, &groups);
    room = smaller(room, groups);
    std::string status = small_file("/proc/self/status");
    room = smaller(room, limit_room(RLIMIT_AS, status, "VmSize:"));
    room = smaller(room, limit_room(RLIMIT_DATA, status, "VmData:"));
    return room;
}

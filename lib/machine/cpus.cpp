/*
 * Works out how many CPUs the process can use and how many other threads want them now.
 * available_cpus starts from the affinity mask, or the hardware count if that fails, and a cgroup
 * quota can only lower the figure. Nothing is cached, so each call reads the system afresh.
 */
#include "machine/cpus.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <string>
#include <thread>

#include "machine/system_files.h"

// CPUs allowed by a cgroup quota: cgroup v2 "cpu.max" ("max 100000" or
// "200000 100000"), else cgroup v1 "cpu.cfs_quota_us" / "cpu.cfs_period_us".
// 0 when no quota is set or none can be read.
static int cgroup_cpus() {
    long long quota = -1, period = 0;
    std::string text;
    // The older files are tried only when this one cannot be opened; "max" here leaves quota at
    // -1, meaning no limit.
    if (read_small_file("/sys/fs/cgroup/cpu.max", &text)) {
        char q[32] = {0};
        if (sscanf(text.c_str(), "%31s %lld", q, &period) == 2 &&
            strcmp(q, "max") != 0)
            quota = atoll(q);
    } else {
        std::string tq, tp;
        bool fq = read_small_file("/sys/fs/cgroup/cpu/cpu.cfs_quota_us", &tq);
        bool fp = read_small_file("/sys/fs/cgroup/cpu/cpu.cfs_period_us", &tp);
        if (fq && fp && (sscanf(tq.c_str(), "%lld", &quota) != 1 ||
                         sscanf(tp.c_str(), "%lld", &period) != 1))
            quota = -1;
    }
    if (quota <= 0 || period <= 0) return 0;
    // Rounds up, so a part of a CPU counts as one: 150000 over 100000 gives 2.
    long long n = (quota + period - 1) / period;
    return n > INT_MAX ? INT_MAX : (int)n;
}

int available_cpus() {
    int n = 0;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
    if (n <= 0) {
        unsigned h = std::thread::hardware_concurrency();
        // hardware_concurrency may return 0 when the count is unknown; 1 keeps the result
        // positive.
        n = h ? (int)h : 1;
    }
    int quota = cgroup_cpus();
    if (quota > 0 && quota < n) n = quota;
    return n;
}

int cpus_busy_elsewhere() {
    std::string text;
    if (!read_small_file("/proc/loadavg", &text)) return -1;
    double one, five, fifteen;
    int running = 0, total = 0;
    if (sscanf(text.c_str(), "%lf %lf %lf %d/%d", &one, &five, &fifteen,
               &running, &total) != 5 ||
        running < 1)
        return -1;
    // The caller is running while it reads, so it is taken off: "3/412" gives 2.
    return running - 1;
}

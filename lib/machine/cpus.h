// The processors a process may use.
#ifndef VELMORA_CPUS_H
#define VELMORA_CPUS_H

// The CPUs the process may run on: its affinity mask, bounded by a cgroup
// CPU quota where one is set. At least 1.
int available_cpus();

// The threads of the whole machine that are running or ready to run at
// this moment, less the caller ("/proc/loadavg", its fourth field
// "running/total"): other work that takes CPUs now. -1 when it cannot be
// read.
int cpus_busy_elsewhere();

#endif

// The processors a process may use.
#ifndef VELMORA_CPUS_H
#define VELMORA_CPUS_H

// The CPUs the process may run on: its affinity mask, bounded by a cgroup
// CPU quota where one is set. At least 1.
int available_cpus();

#endif

// What the machine says about itself, read in one place: the small text
// files of /proc and /sys (memory figures, limits, cgroups), and the
// numbers in them.
#ifndef VELMORA_SYSTEM_FILES_H
#define VELMORA_SYSTEM_FILES_H

#include <cstddef>
#include <cstdint>
#include <string>

// A figure that sets no bound.
constexpr uint64_t no_bound = UINT64_MAX;

// The whole of a small text file into *text; false (and *text empty) when
// the file cannot be opened.
bool read_small_file(const std::string &path, std::string *text);
// The same, "" for a file that cannot be opened.
std::string small_file(const std::string &path);

// The lines of a text, one at a time from *at; false after the last.
bool next_line(const std::string &text, size_t *at, std::string *line);

// The number after `key` at the start of a line ("MemAvailable:  123 kB"),
// times `unit` (saturating); false when there is no such line.
bool keyed_number(const std::string &text, const char *key, uint64_t unit,
                  uint64_t *value);

// A cgroup file holding one number, or "max" for none (no_bound).
uint64_t cgroup_number(const std::string &path);

// The folders of the process's own cgroup for a controller ("memory"),
// from /proc/self/cgroup and /proc/self/mountinfo: for each hierarchy that
// carries it (the unified one, or an older one with that controller), the
// folder of the process's group, and whether the hierarchy is the unified
// one. Folders that cannot be found are left out.
struct CgroupFolder {
    std::string dir;    // the process's group
    std::string mount;  // where the hierarchy is mounted (the top)
    bool unified;
};
void cgroup_folders(const char *controller,
                    void (*each)(const CgroupFolder &, void *), void *context);

#endif

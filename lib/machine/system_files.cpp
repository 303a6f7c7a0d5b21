/*
 * Reads small system files whole and picks numbers and cgroup directories out of their text.
 * small_file drops the success flag of read_small_file, so a file that cannot be opened looks
 * empty to its callers. The line-based parsers share next_line, and cgroup_folders joins each
 * group of the process to its mount point before passing it to the callback.
 */
#include "machine/system_files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

bool read_small_file(const std::string &path, std::string *text) {
    text->clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[4096];
    for (;;) {
        ssize_t r = read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        // A read error ends the loop like the end of the file: the text read so far is kept and
        // the result is still true.
        if (r <= 0) break;
        text->append(buf, (size_t)r);
    }
    close(fd);
    return true;
}

std::string small_file(const std::string &path) {
    std::string text;
    read_small_file(path, &text);
    return text;
}

bool next_line(const std::string &text, size_t *at, std::string *line) {
    if (*at >= text.size()) return false;
    size_t end = text.find('\n', *at);
    // A last line without a line end is still delivered; *at then lies past the size, which the
    // first test takes as the end.
    if (end == std::string::npos) end = text.size();
    *line = text.substr(*at, end - *at);
    *at = end + 1;
    return true;
}

// The first line that starts with key decides, even if no number follows, and then *value stays
// untouched. unit must not be 0, as it divides the bound; 2048 with unit 1024 gives 2097152, and a
// product that would pass no_bound becomes no_bound.
bool keyed_number(const std::string &text, const char *key, uint64_t unit,
                  uint64_t *value) {
    size_t at = 0, len = strlen(key);
    std::string line;
    while (next_line(text, &at, &line)) {
        if (line.compare(0, len, key) != 0) continue;
        const char *p = line.c_str() + len;
        char *stop;
        unsigned long long v = strtoull(p, &stop, 10);
        if (stop == p) return false;
        *value = v > no_bound / unit ? no_bound : (uint64_t)v * unit;
        return true;
    }
    return false;
}

uint64_t cgroup_number(const std::string &path) {
    std::string t = small_file(path);
    // An unreadable file, "max" and text without a number all count as no limit.
    if (t.empty() || t.compare(0, 3, "max") == 0) return no_bound;
    char *stop;
    unsigned long long v = strtoull(t.c_str(), &stop, 10);
    return stop == t.c_str() ? no_bound : (uint64_t)v;
}

// Where a hierarchy is mounted, from /proc/self/mountinfo: each line is
// "id parent dev root mount-point options ... - type source super-options".
// The unified hierarchy has type cgroup2; an older one has type cgroup with
// the controller among its super-options.
static bool cgroup_mount(const std::string &mounts, bool unified,
                         const std::string &controller, std::string *root,
                         std::string *point) {
    size_t at = 0;
    std::string line;
    while (next_line(mounts, &at, &line)) {
        size_t dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        std::string tail = line.substr(dash + 3);
        std::string type = tail.substr(0, tail.find(' '));
        // Commas at both ends let a controller, itself passed between commas, match whole names
        // only: ",cpu," is not found in ",rw,cpuset,".
        std::string opts = "," + tail.substr(tail.rfind(' ') + 1) + ",";
        if (unified ? type != "cgroup2"
                    : type != "cgroup" || opts.find(controller) == std::string::npos)
            continue;
        char r[4096], m[4096];
        if (sscanf(line.c_str(), "%*s %*s %*s %4095s %4095s", r, m) != 2)
            continue;
        *root = strcmp(r, "/") == 0 ? "" : r;
        *point = m;
        return true;
    }
    return false;
}

void cgroup_folders(const char *controller,
                    void (*each)(const CgroupFolder &, void *), void *context) {
    std::string groups = small_file("/proc/self/cgroup");
    std::string mounts;
    std::string marked = std::string(",") + controller + ",";
    size_t at = 0;
    std::string line;
    while (next_line(groups, &at, &line)) {
        // "hierarchy-id:controllers:path"
        size_t c1 = line.find(':'), c2 = line.find(':', c1 + 1);
        if (c1 == std::string::npos || c2 == std::string::npos) continue;
        std::string controllers = "," + line.substr(c1 + 1, c2 - c1 - 1) + ",";
        // The unified hierarchy's line has the form "0::/path", so its empty controller list
        // becomes ",,".
        bool unified = line.compare(0, c1, "0") == 0 && controllers == ",,";
        if (!unified && controllers.find(marked) == std::string::npos)
            continue;
        // Read at the first line that needs it, then reused for the others.
        if (mounts.empty()) mounts = small_file("/proc/self/mountinfo");
        std::string root, point, path = line.substr(c2 + 1);
        if (!cgroup_mount(mounts, unified, marked, &root, &point)) continue;
        // A group outside the mounted root has no folder under the mount point. Otherwise the root
        // is replaced by that point: root "/a", path "/a/b" and point "/mnt" give "/mnt/b".
        if (path.compare(0, root.size(), root) != 0) continue;
        each({point + path.substr(root.size()), point, unified}, context);
    }
}

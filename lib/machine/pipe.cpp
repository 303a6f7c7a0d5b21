/*
 * Recognises pipes and grows their kernel buffers, trying sizes from the system maximum downwards.
 */
#include "machine/pipe.h"

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

#include "machine/system_files.h"

bool is_pipe(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

// The largest pipe an unprivileged process may ask for.
static long pipe_max_size() {
    long max = 0;
    std::string text;
    if (read_small_file("/proc/sys/fs/pipe-max-size", &text) &&
        sscanf(text.c_str(), "%ld", &max) != 1)
        max = 0;
    return max;
}

void enlarge_pipe(int fd) {
    long have = fcntl(fd, F_GETPIPE_SZ);
    if (have < 0) return;
    // Stopping above the present size means a pipe never shrinks: from 1048576 with 65536 held,
    // 131072 is the last try.
    for (long want = pipe_max_size(); want > have; want /= 2)
        if (fcntl(fd, F_SETPIPE_SZ, want) >= 0) return;
}

// Preloaded into a program by the tests of output files: stops the program
// (SIGSTOP) at a chosen moment of writing a named file, so that a test can
// send it a signal at exactly that moment. VELMORA_STOP_AT names the
// moment: "write1", "write2", ... before the first, second ... write (or
// write at a place) to a regular file opened for writing; "close" before such a file, once
// written, is closed; "rename" before a file is renamed. Without the
// variable nothing changes.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

int writes = 0;
bool written[1024];

const char *moment() {
    const char *m = getenv("VELMORA_STOP_AT");
    return m ? m : "";
}

bool output_file(int fd) {
    struct stat st;
    if (fd < 3 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    int fl = fcntl(fd, F_GETFL);
    return fl >= 0 && (fl & O_ACCMODE) != O_RDONLY;
}

void stop_here() {
    int saved = errno;
    raise(SIGSTOP);
    errno = saved;
}

void before_write(int fd) {
    if (!output_file(fd)) return;
    if (fd < 1024) written[fd] = true;
    char want[32];
    snprintf(want, sizeof want, "write%d", ++writes);
    if (strcmp(moment(), want) == 0) stop_here();
}

template <class F>
F real(const char *name) {
    return (F)dlsym(RTLD_NEXT, name);
}

}  // namespace

extern "C" ssize_t writev(int fd, const struct iovec *iov, int count) {
    static auto next = real<ssize_t (*)(int, const struct iovec *, int)>("writev");
    before_write(fd);
    return next(fd, iov, count);
}

extern "C" ssize_t write(int fd, const void *buf, size_t n) {
    static auto next = real<ssize_t (*)(int, const void *, size_t)>("write");
    before_write(fd);
    return next(fd, buf, n);
}

extern "C" ssize_t pwrite(int fd, const void *buf, size_t n, off_t at) {
    static auto next = real<ssize_t (*)(int, const void *, size_t, off_t)>("pwrite");
    before_write(fd);
    return next(fd, buf, n, at);
}

extern "C" ssize_t pwrite64(int fd, const void *buf, size_t n, off_t at) {
    static auto next = real<ssize_t (*)(int, const void *, size_t, off_t)>("pwrite64");
    before_write(fd);
    return next(fd, buf, n, at);
}

extern "C" int close(int fd) {
    static auto next = real<int (*)(int)>("close");
    if (fd >= 0 && fd < 1024 && written[fd]) {
        written[fd] = false;
        if (strcmp(moment(), "close") == 0) stop_here();
    }
    return next(fd);
}

extern "C" int rename(const char *from, const char *to) {
    static auto next = real<int (*)(const char *, const char *)>("rename");
    if (strcmp(moment(), "rename") == 0) stop_here();
    return next(from, to);
}

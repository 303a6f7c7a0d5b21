#include "tables/textout.h"

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>
#include <unistd.h>

#include "frame/frame.h"
#include "stream/field.h"

// ---- Output files that are complete or absent ----

static OutputFile *unfinished = nullptr;

void discard_unfinished_files() {
    while (unfinished) unfinished->discard();
}

[[noreturn]] static void open_failed(const char *path, int err) {
    dief("%s: cannot open %s for writing: %s\n", program_name, path,
         strerror(err));
}

// A temporary name in the folder of `path`, made and opened exclusively;
// -1 when the folder takes none.
static int make_temporary(const char *path, std::string *temp) {
    const char *slash = strrchr(path, '/');
    std::string folder = slash ? std::string(path, (size_t)(slash - path) + 1) : "";
    std::string name = folder + "." + (slash ? slash + 1 : path) + ".XXXXXX";
    std::vector<char> t(name.begin(), name.end());
    t.push_back('\0');
    int fd = mkostemp(t.data(), O_CLOEXEC);
    if (fd >= 0) *temp = t.data();
    return fd;
}

// The descriptor that a name of one of the program's own descriptors
// (/dev/stdout, /dev/stderr, /dev/fd/N) stands for, or -1. Such a file is
// written where the descriptor stands, as the shell's redirections would
// have it: opening the name anew would start a regular file behind it over
// from its beginning, over what others wrote there before.
static int given_descriptor(const char *path) {
    if (strcmp(path, "/dev/stdout") == 0) return 1;
    if (strcmp(path, "/dev/stderr") == 0) return 2;
    if (strncmp(path, "/dev/fd/", 8) != 0) return -1;
    const char *d = path + 8;
    long n = 0;
    if (!*d) return -1;
    for (; *d; d++) {
        if (*d < '0' || *d > '9' || n > 1000000) return -1;
        n = n * 10 + (*d - '0');
    }
    return (int)n;
}

OutputFile::OutputFile(const char *path) : path_(path) {
    static bool cleanup_set = false;
    if (!cleanup_set) atexit(discard_unfinished_files);
    cleanup_set = true;

    int given = given_descriptor(path);
    if (given >= 0) {
        int flags = fcntl(given, F_GETFL);
        if (flags < 0) open_failed(path, errno);
        if ((flags & O_ACCMODE) == O_RDONLY) open_failed(path, EBADF);
        fd_ = fcntl(given, F_DUPFD_CLOEXEC, 3);
        if (fd_ < 0) open_failed(path, errno);
        return;
    }

    struct stat st;
    bool absent = lstat(path, &st) != 0 && errno == ENOENT;
    bool replaceable = !absent && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
                       st.st_uid == geteuid();
    if (replaceable && access(path, W_OK) != 0) open_failed(path, errno);
    if (absent || replaceable) {
        fd_ = make_temporary(path, &temp_);
        if (fd_ >= 0) {
            mode_t mask = umask(0);
            umask(mask);
            mode_t mode = replaceable ? st.st_mode & 0777 : 0666 & ~mask;
            if (fchmod(fd_, mode) != 0) { /* the temporary stays private */ }
        }
    }
    if (fd_ < 0) {
        do fd_ = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        while (fd_ < 0 && errno == EINTR);
        if (fd_ < 0) open_failed(path, errno);
        struct stat now;
        in_place_ = fstat(fd_, &now) == 0 && S_ISREG(now.st_mode);
        created_ = absent;
    }
    if (!temp_.empty() || in_place_) {
        next_ = unfinished;
        unfinished = this;
    }
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() {
    for (OutputFile **p = &unfinished; *p; p = &(*p)->next_)
        if (*p == this) {
            *p = next_;
            break;
        }
    if (in_place_) {
        if (created_)
            unlink(path_);
        else if ((fd_ >= 0 ? ftruncate(fd_, 0) : truncate(path_, 0)) != 0) {
            // Nothing more can be done about it.
        }
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) unlink(temp_.c_str());
    temp_.clear();
    in_place_ = false;
}

void OutputFile::finish() {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        dief("%s: error while closing %s: %s\n", program_name, path_,
             strerror(errno));
    if (!temp_.empty() && rename(temp_.c_str(), path_) != 0)
        dief("%s: cannot give the written file its name %s: %s\n",
             program_name, path_, strerror(errno));
    temp_.clear();
    in_place_ = false;
    discard();
}

// ---- The text writer ----

TextOut::TextOut(const char *path) : path_(path), file_(path) {
    buf_ = (char *)malloc(capacity);
    if (!buf_) fail("cannot get the memory to write ", "", ENOMEM);
    pos_ = buf_;
    end_ = buf_ + capacity;
}

TextOut::~TextOut() { free(buf_); }

void TextOut::fail(const char *before, const char *after, int err) {
    dief("%s: %s%s%s: %s\n", program_name, before, path_, after,
         strerror(err));
}

void TextOut::flush() {
    size_t n = (size_t)(pos_ - buf_);
    errno = 0;
    if (n && !write_full(file_.fd(), buf_, n))
        fail("error while writing ", "", errno ? errno : EIO);
    pos_ = buf_;
}

void TextOut::put(const char *s, size_t n) {
    while (n) {
        size_t k = (size_t)(end_ - pos_);
        if (k == 0) {
            flush();
            k = capacity;
        }
        if (k > n) k = n;
        memcpy(pos_, s, k);
        pos_ += k, s += k, n -= k;
    }
}

void TextOut::close() {
    flush();
    file_.finish();
}

/*
 * Gathers text in one heap buffer and writes it to a file opened at construction. The buffer goes
 * out when it is full and once more in close(), so a caller must end with close(): the destructor
 * releases the descriptor and the memory but writes nothing.
 */
#include "textout.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "field.h"
#include "frame.h"

TextOut::TextOut(const char *path) : path_(path), fd_(-1) {
    buf_ = (char *)malloc(capacity);
    if (!buf_) fail("cannot get the memory to write ", "", ENOMEM);
    pos_ = buf_;
    end_ = buf_ + capacity;
    do fd_ = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) fail("cannot open ", " for writing", errno);
}

TextOut::~TextOut() {
    if (fd_ >= 0) ::close(fd_);
    free(buf_);
}

void TextOut::fail(const char *before, const char *after, int err) {
    dief("%s: %s%s%s: %s\n", program_name, before, path_, after,
         strerror(err));
}

void TextOut::flush() {
    size_t n = (size_t)(pos_ - buf_);
    // Cleared first, so that a write that falls short without setting errno is reported as EIO,
    // not with a stale reason.
    errno = 0;
    if (n && !write_full(fd_, buf_, n))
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
    int fd = fd_;
    // Forgotten before the close, so that the destructor cannot close the number a second time.
    fd_ = -1;
    if (::close(fd) != 0) fail("error while closing ", "", errno);
}

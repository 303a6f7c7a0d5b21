// A buffered writer for the text files of the table and picture writers.
// Every write to the file is checked and so is the close; any failure ends
// the program with one line naming the program and the file, exit status 1.
#ifndef VELMORA_TEXTOUT_H
#define VELMORA_TEXTOUT_H

#include <cstddef>
#include <cstring>

class TextOut {
public:
    // Creates or replaces the file `path`; a file that cannot be opened for
    // writing ends the program.
    explicit TextOut(const char *path);
    ~TextOut();
    TextOut(const TextOut &) = delete;
    TextOut &operator=(const TextOut &) = delete;

    // Room for at least n bytes (n <= capacity) at the returned pointer; the
    // bytes count once commit() is called with the end of what was put there.
    char *room(size_t n) {
        if ((size_t)(end_ - pos_) < n) flush();
        return pos_;
    }
    void commit(char *end) { pos_ = end; }

    void put(const char *s, size_t n);
    void put(const char *s) { put(s, strlen(s)); }
    void put(char c) { *room(1) = c; pos_++; }

    // Sends what is buffered and closes the file, checked.
    void close();

    static constexpr size_t capacity = (size_t)1 << 20;

private:
    void flush();
    // "<program>: <before><file><after>: <reason>", exit status 1.
    [[noreturn]] void fail(const char *before, const char *after, int err);

    const char *path_;
    int fd_;
    char *buf_, *pos_, *end_;
};

#endif

// Output files named on the command line: written complete or not at all,
// and a buffered writer for the text files of the table and picture
// writers. Every write to the file is checked and so is the close; any
// failure ends the program with one line naming the program and the file,
// exit status 1.
#ifndef VELMORA_TEXTOUT_H
#define VELMORA_TEXTOUT_H

#include <cstddef>
#include <cstring>
#include <string>

// A named output file that is either complete or not there. A regular file,
// or a name not yet taken, is written under a temporary name in the same
// folder and renamed to its own name once all of it is written and closed;
// if the program ends before that, the temporary is removed and an older
// file of that name stays as it was. A new file gets the permissions that
// creating it would give (0666 less the umask), a replaced one keeps its
// own. Where the file cannot be replaced that way (a folder that takes no
// new file, a file with further links or another owner, a symbolic link)
// it is written in place as before and emptied if the program ends before
// it is complete. Devices and FIFOs (/dev/null) are written directly, and
// the names of the program's own descriptors (/dev/stdout, /dev/stderr,
// /dev/fd/N) write to that descriptor where it stands, as a redirection
// would, even when a regular file lies behind it.
class OutputFile {
public:
    // A file that cannot be opened for writing ends the program with
    // "<program>: cannot open <path> for writing: <reason>".
    explicit OutputFile(const char *path);
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    int fd() const { return fd_; }
    // Closes the file, checked, and gives it its name; a failure ends the
    // program with one line naming the file.
    void finish();
    // Removes what was written of an unfinished file (at the latest when
    // the program ends).
    void discard();

private:
    friend void discard_unfinished_files();
    const char *path_;
    std::string temp_;    // the temporary name, or "" when written in place
    bool in_place_ = false, created_ = false;
    int fd_ = -1;
    OutputFile *next_ = nullptr;  // unfinished files, for the exit
};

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
    OutputFile file_;
    char *buf_, *pos_, *end_;
};

#endif

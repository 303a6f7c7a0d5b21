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

// A named output file that is either complete or not there.
//
// A regular file of the user's own with one name, or a name not yet taken,
// is written under a temporary name in the same folder (".F.XXXXXX", F cut
// short where the folder allows no longer name) and renamed to F once all
// of it is written and closed. A new file gets the permissions that
// creating it would give (0666 less the umask), a replaced one keeps its
// own. Any failure, and the signals SIGINT, SIGTERM, SIGHUP, SIGPIPE,
// SIGXFSZ, SIGQUIT, SIGXCPU, SIGALRM, SIGUSR1 and SIGUSR2 (those not
// ignored) while it is written, remove the temporary; an older F stays as
// it was.
//
// F is written in place only where it cannot be replaced: a file with
// further names or of another owner, a symbolic link of the user's own (or
// of the folder's owner), whose target is written, or a folder that
// refuses new names (EACCES, EROFS). It is opened without truncation,
// checked, then emptied; a failure or one of those signals empties it again
// (or removes it where the program created it). Any other reason for which
// the temporary cannot be made (a full disk or inode table, a quota, a name
// too long) ends the run with that reason and F untouched.
//
// In a folder with the sticky bit that others may write to, a file or a
// symbolic link of another user (neither the user's nor the folder
// owner's) is refused, untouched; so is such a link anywhere. Devices and
// FIFOs (/dev/null) are written directly, and the names of the program's
// own descriptors (/dev/stdout, /dev/stderr, /dev/fd/N) write to that
// descriptor where it stands, as a redirection would, even when a regular
// file lies behind it (reopening the name would empty that file).
//
// The signals are caught only while such a file is open; the handler makes
// async-signal-safe calls only and then raises the signal again, so the
// exit status is the signal's.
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

    enum Kind { DIRECT, TEMPORARY, CREATED, EMPTIED };

private:
    friend void discard_unfinished_files();
    const char *path_;
    Kind kind_ = DIRECT;
    std::string temp_name_;  // TEMPORARY: the name it is written under
    int fd_ = -1;
    int slot_ = -1;  // the entry the signal handler sees, or -1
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

// Reader of number tables: the mask files of power_mask and wavefront_mask.
//
// A table is a text of decimal numbers separated by any white space (blanks,
// tabs, line ends, empty lines); only the order of the values counts. Each
// value is the longest prefix of the text that forms a decimal number: an
// optional sign, digits with an optional decimal point (".5" and "5." count),
// and an optional exponent, e or E with an optional sign and digits. Nothing
// else converts: no "inf", no "nan", no hexadecimal. Every value is the
// double nearest to the decimal number, exactly as strtod gives it.
//
// The file is read through its descriptor in blocks. One value at a time
// (next), a value is converted as soon as it is complete; a whole table
// (table_apply) is converted block by block on several threads, the text
// of a block cut at white space into pieces, one per thread. Either way a
// surplus of values, or text after the last value asked for, is never
// reported on.
#ifndef VELMORA_TABLE_READ_H
#define VELMORA_TABLE_READ_H

#include <cstddef>
#include <functional>

class TableReader {
public:
    enum Result {
        VALUE,         // a value was converted
        END,           // only white space, or nothing, was left
        NOT_A_NUMBER,  // the next text does not convert as a number
        INFINITE,      // the number is beyond the range of doubles
        READ_ERROR,    // the file could not be read (see error())
        REFUSED,       // table_apply: the program refused a value
    };

    // Opens the file for reading; is_open() and error() tell the outcome.
    // `block` is the size of the read buffer in bytes.
    explicit TableReader(const char *path, size_t block = (size_t)2 << 20);
    ~TableReader();
    TableReader(const TableReader &) = delete;
    TableReader &operator=(const TableReader &) = delete;

    bool is_open() const { return fd_ >= 0; }
    // errno of the failed open or read; 0 if none failed.
    int error() const { return errno_; }
    // Values converted so far.
    long long count() const { return count_; }

    // Converts the next value into *value. On anything but VALUE, *value is
    // left alone and every later call gives the same result.
    Result next(double *value);
    // Closes the file; false if the close failed.
    bool close();

    // Values handed to a program in runs: apply(first, values, n) takes the
    // values of indices first .. first + n - 1 and returns how many of them
    // it accepted, from the first on (n: all).
    using Run = std::function<size_t(size_t first, const double *values,
                                     size_t n)>;
    // Converts the next `total` values on `threads` threads and hands them
    // to `apply`, which runs on those threads at once for disjoint runs.
    // VALUE when all were taken; otherwise the result that concerns the
    // first value in order that failed or was refused, with count() the
    // number of values before it. Values in a run after a refused one may
    // or may not have been handed over.
    Result apply(size_t total, int threads, const Run &apply);

private:
    bool refill();  // more bytes after those from pos_ on; false at the end
    bool fill();    // refill until the buffer is full or the file ends
    Result long_number(double *value);

    int fd_ = -1;
    int errno_ = 0;
    char *buf_ = nullptr;
    size_t cap_ = 0;
    // The unconsumed bytes are buf_[pos_ .. end_), and buf_[end_] is 0.
    size_t pos_ = 0, end_ = 0;
    unsigned long long offset_ = 0;  // file position of buf_[0]
    bool eof_ = false;
    Result stuck_ = VALUE;  // a result that every later call repeats
    long long count_ = 0;
};

// The first `count` values of a mask table for the running program, handed
// to `apply` in runs on the program's threads (thread_count()). The first
// value that does not come ends the run with one line on standard error and
// exit status 1: the end of the file writes `end_message`; text that does
// not convert, a number beyond the range of doubles, and a failed read are
// reported with a line that begins with the program's name and names
// `path`. `refused_message` ends the run when apply refuses a value before
// any such failure.
void table_apply(TableReader &table, const char *path, size_t count,
                 const char *end_message, const char *refused_message,
                 const TableReader::Run &apply);
// Opens a mask table for the running program, or ends the run with one line
// beginning with the program's name when it cannot be opened.
void table_open_or_die(const TableReader &table, const char *path);

#endif

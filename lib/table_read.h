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
// The file is read through its descriptor in blocks; a value is converted as
// soon as it is complete, and nothing past the last value asked for is
// converted, so a surplus of values, or text after them, is never looked at.
#ifndef VELMORA_TABLE_READ_H
#define VELMORA_TABLE_READ_H

#include <cstddef>

class TableReader {
public:
    enum Result {
        VALUE,         // a value was converted
        END,           // only white space, or nothing, was left
        NOT_A_NUMBER,  // the next text does not convert as a number
        INFINITE,      // the number is beyond the range of doubles
        READ_ERROR,    // the file could not be read (see error())
    };

    // Opens the file for reading; is_open() and error() tell the outcome.
    // `block` is the size of the read buffer in bytes.
    explicit TableReader(const char *path, size_t block = (size_t)1 << 20);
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

private:
    bool refill();  // more bytes after those from pos_ on; false at the end
    Result long_number(double *value);

    int fd_ = -1;
    int errno_ = 0;
    char *buf_ = nullptr;
    size_t cap_ = 0;
    // The unconsumed bytes are buf_[pos_ .. end_), and buf_[end_] is 0.
    size_t pos_ = 0, end_ = 0;
    bool eof_ = false;
    Result stuck_ = VALUE;  // a result that every later call repeats
    long long count_ = 0;
};

// The next value of a mask table for the running program: returns it, or
// ends the run with one line on standard error and exit status 1. The end of
// the file writes `end_message`; text that does not convert, a number beyond
// the range of doubles, and a failed read are reported with a line that
// begins with the program's name and names `path`.
double table_value(TableReader &table, const char *path,
                   const char *end_message);
// Opens a mask table for the running program, or ends the run with one line
// beginning with the program's name when it cannot be opened.
void table_open_or_die(const TableReader &table, const char *path);

// Converts the longest decimal prefix of [s, end) (no leading white space)
// into *value; returns the length of the prefix, 0 when nothing converts
// (then *value is left alone). An overflow gives an infinite value.
size_t parse_decimal(const char *s, const char *end, double *value);

#endif

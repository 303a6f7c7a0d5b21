// A field stream in a named file, read beside the field on standard input
// by the programs that combine two fields: opened with a clear refusal,
// its header read member by member, its arrays in blocks of values, so
// that the second field is never held whole.
#ifndef VELMORA_FIELD_FILE_H
#define VELMORA_FIELD_FILE_H

#include <cstddef>
#include <functional>

#include "stream/field.h"

struct FieldFile {
    const char *program = nullptr;  // begins the file's own messages
    const char *name = nullptr;
    int fd = -1;
    bool any_byte = false;  // whether the file has given a byte yet
    size_t position = 0;    // bytes read from the file's start
    // Messages of a header member cut short, in stream order; nullptr: the
    // file's own, "<program>: NAME ends within FIELD.<member>".
    const FieldMessages *header_messages = nullptr;
};

// Opens `name` for reading. A file that cannot be opened:
// "<program>: cannot open NAME: REASON"; a directory:
// "<program>: NAME is a directory, not a field stream".
void field_file_open(FieldFile &f, const char *program, const char *name,
                     const FieldMessages *header_messages = nullptr);

// Reads header member `member` (0 number ... 8 double3) into `into`, with
// the member's width. A file without a single byte:
// "<program>: NAME is empty, not a field stream"; a failing read:
// "<program>: cannot read NAME: REASON"; a member cut short: its message.
void field_file_member(FieldFile &f, int member, void *into);

// Reads the next `count` values of the file, in blocks, handing each block
// to use(values, first, n), the values first .. first + n - 1 of the array.
// An array cut short ends the run with `short_message` (nullptr:
// "<program>: NAME ends within FIELD.real", or ".imaginary" for member 10).
void field_file_values(
    FieldFile &f, int member, size_t count, const char *short_message,
    const std::function<void(const double *, size_t, size_t)> &use);

// Reads the file's two arrays of `count` values side by side: use(re, im,
// first, n) receives the real and the imaginary parts of the same points.
// A regular file is read in blocks at the two places; any other file (a
// pipe) has its real part held in memory while the imaginary part streams
// past. Cut short: the file's own messages, as field_file_values.
void field_file_value_pairs(
    FieldFile &f, size_t count,
    const std::function<void(const double *, const double *, size_t, size_t)>
        &use);

// Reads the whole header of the file and refuses, with one line naming the
// program and the file, a field whose grid dimension, size, wavelength
// (unless `any_wavelength`) or coordinate word is not that of `field`
// (each compared as soon as it is read: the size as same_grid_size, the
// wavelength and the coordinate word equal as numbers). The file's header
// goes into `header`.
void field_file_matching_header(FieldFile &f, FIELD &header,
                                bool any_wavelength = false);

// The same for a field that must only lie on the same grid: the whole
// header read into `header`, refused on the grid dimension and size alone.
void field_file_matching_grid(FieldFile &f, FIELD &header);

// Closes the file; the result of closing a file only read does not matter.
void field_file_close(FieldFile &f);

// Two grid sizes that are the same: equal, +0 and -0 included, or NaN with
// identical bits (the same size carried from one field into another).
bool same_grid_size(double a, double b);

#endif

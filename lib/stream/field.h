// The optical field: complex amplitudes on an N x N grid with its header,
// and the binary field stream that carries it between programs.
#ifndef VELMORA_FIELD_H
#define VELMORA_FIELD_H

#include <cstddef>
#include <cstdint>
#include <functional>

struct FIELD {
    int32_t number;  // N, grid points along each side
    double size;     // side length of the grid
    double lambda;   // wavelength
    int32_t int1, int2, int3;  // spare words
    double double1;  // coordinate system: 0 plane, else curvature 1/R
    double double2, double3;   // spare words
    double *real;       // N*N values, row after row
    double *imaginary;  // N*N values, row after row
};

extern FIELD field;

// Stores the header in `field` and allocates both arrays zero-filled.
void newfield(int number, double size, double lambda, int int1, int int2,
              int int3, double double1, double double2, double double3);
// Reads one field stream from standard input into `field`.
void read_field();
// Reads the field as read_field does, and looks at every point once as it
// comes in: look(begin, end) for the points [begin, end) of both arrays
// (point p at real[p] and imaginary[p]), in pieces of field_look_points
// points from the first (the last one shorter), each once both of its
// parts are in memory, on the worker threads in any order. A file read on
// several threads is looked at piece by piece while the piece is in the
// cache; other streams once they are whole.
typedef std::function<void(size_t begin, size_t end)> FieldLook;
constexpr size_t field_look_points = 65536;
void read_field_looking(const FieldLook &look);
// Writes `field` to standard output and releases its arrays.
void write_field();
// For programs that print a report instead of passing the field on: called
// before read_field, it tells the stream that standard output carries no
// field (so a terminal there is the program's to use).
void field_report_only();
extern bool field_passed_on;  // false after field_report_only()

// Bytes of the header on the stream, and of one array of a grid of n points.
constexpr size_t FIELD_HEADER_BYTES = 56;
size_t field_points(int number);  // number*number

// The messages of the eleven members, in stream order.
struct FieldMessages {
    const char *member[11];
};
extern const FieldMessages field_read_messages;
extern const FieldMessages field_write_messages;

// Writes the record of `f` to the descriptor, member by member, failing with
// the message of the member whose bytes were not delivered. The descriptor is
// not closed.
void write_record(int fd, const FIELD &f, const FieldMessages &msgs);

// Reads exactly n bytes unless the input ends first; returns the byte count
// obtained. A read error counts as the end of the input.
size_t read_full(int fd, void *buf, size_t n);
// Writes all n bytes; false when they were not all accepted.
bool write_full(int fd, const void *buf, size_t n);

#endif

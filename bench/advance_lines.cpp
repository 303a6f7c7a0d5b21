// Benchmark peer of advance: the same routine computed the straightforward
// way, one pass per step and fft3 one line at a time through four1. Its
// output is the reference that advance must match byte for byte.
#include "fft/propagate.h"
#include "frame/frame.h"
#include "stream/field.h"

static void error_print() {}

int main(int argc, char **argv) {
    check_args("advance_lines", argc, 1, 1, error_print);
    double Z = required_double(argv[1], error_print);
    read_field();
    if (!(field.double1 == 0)) die("advance_lines: spherical coordinates\n");
    advance_line_by_line(Z);
    write_field();
    return 0;
}

// The frame shared by every program: argument count, usage text, number
// conversion and the one way of failing.
#ifndef VELMORA_FRAME_H
#define VELMORA_FRAME_H

// The program's name, as its messages begin; set by check_args.
extern const char *program_name;

// Ends the run: writes the message verbatim to standard error, exit status 1.
[[noreturn]] void die(const char *message);
// The same with a printf format.
[[noreturn]] void dief(const char *format, ...)
    __attribute__((format(printf, 1, 2)));
// Prints the usage text through error_print and ends with exit status 1.
[[noreturn]] void usage(void (*error_print)());

// True once check_args has named the program: the code runs as a program
// on the standard streams, not inside a test or a benchmark.
bool args_checked();

// Names the program and tests the argument count (argc counts the program
// name): fewer than `least` or more than `most` arguments print the usage.
// A lone argument --help prints the usage text to standard output instead,
// a lone --version the line "<name> (Velmora) <version>"; either ends the
// run with exit status 0 before anything is read or created.
void check_args(const char *name, int argc, int least, int most,
                void (*error_print)());
// The same for a program with a help text of its own, which --help prints
// in place of the usage text (a wrong count still prints the usage text).
// The text starts with the synopsis line, then what the program does and
// one line per argument with its unit; the frame puts "Usage: " before it
// and adds the exit status and the pointer to the manual page. A program
// adopts it by passing its text as the last argument of check_args.
void check_args(const char *name, int argc, int least, int most,
                void (*error_print)(), const char *help);

// Warnings (warn, frame/warn.h) are held to the end of the run and written
// once each when it ends well; a run that fails (die, dief, usage) drops
// them, so that its refusal stays one line. The number conversions below
// warn through it.

// Conversions of the longest decimal prefix of an argument, after leading
// white space: sign, digits, point and digits, exponent ("%le" grammar).
// Nothing converted: false and *value untouched. A value that overflows to
// infinity is refused with a line beginning with the program's name.
// For an argument of the command line, text after the number (other than
// white space), or no number at all, draws the warning
//     argument 3 "1mm" is read as 1
// with the value the variable holds after the conversion, printed so that
// it reads back as that value; a program that refuses the argument instead
// ends with its refusal alone.
bool convert_double(const char *arg, double *value);
// The same into a single-precision number ("%e").
bool convert_float(const char *arg, float *value);
// Sign and digits ("%d"); a value beyond the range of int saturates.
bool convert_int(const char *arg, int *value);

// Length of the decimal prefix that convert_double would take from s, with
// leading white space; 0 when there is none.
int decimal_prefix(const char *s);

// A required number: converts it or prints the usage text.
double required_double(const char *arg, void (*error_print)());

#endif

// The field stream is binary: a program refuses to read it from a terminal,
// where it would wait silently for a user to type it, and to write it to
// one, where it would fill the screen with bytes.
#ifndef VELMORA_TERMINAL_H
#define VELMORA_TERMINAL_H

// Refuses, with one line naming the program, a terminal on standard input
// when `reading`, and one on standard output unless the program only
// reports (field_report_only). Only the first call of a program's run
// checks: the stream's first use decides which ends carry a field. Code
// that never called check_args (tests, benchmarks) is not checked.
void refuse_terminals(bool reading);

#endif

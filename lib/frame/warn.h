// Warnings: a program that finishes may tell on standard error that its
// result is doubtful, one line "<program>: warning: <text>" per cause. A
// warning never changes the exit status or a byte of standard output, and
// a refusal stays one line: the lines are held to the end of the run and
// written when the program ends well, dropped when it ends with a refusal
// (die, dief, usage).
#ifndef VELMORA_WARN_H
#define VELMORA_WARN_H

// False when the environment variable VELMORA_WARNINGS is "0"; any other
// value, or none, keeps the warnings on.
bool warnings_on();

// Holds the line "<program>: warning: " and the formatted text, for
// standard error when the run ends, unless warnings are off; the same line
// twice is written once. The text has no line end of its own.
void warn(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Drops the lines held: the run ends with a refusal, its one line alone.
void warnings_drop();

#endif

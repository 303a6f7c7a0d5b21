// Warnings: a program that finishes may tell on standard error that its
// result is doubtful, one line "<program>: warning: <text>" per cause. A
// warning never changes the exit status or a byte of standard output.
#ifndef VELMORA_WARN_H
#define VELMORA_WARN_H

// False when the environment variable VELMORA_WARNINGS is "0"; any other
// value, or none, keeps the warnings on.
bool warnings_on();

// Writes "<program>: warning: " and the formatted text, then a line end,
// to standard error, unless warnings are off. The text has no line end of
// its own.
void warn(const char *format, ...) __attribute__((format(printf, 1, 2)));

#endif

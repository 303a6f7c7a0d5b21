// Runs a piece of the library that ends the program on failure (die, dief:
// a message on standard error, then exit) and returns instead: exit() is
// wrapped at link time (-Wl,--wrap=exit) and, while a call is trapped, jumps
// back here. Standard error is caught in a string for the time of the call.
#ifndef VELMORA_FUZZ_TRAP_EXIT_H
#define VELMORA_FUZZ_TRAP_EXIT_H

#include <string>

struct Trapped {
    bool exited = false;  // the call ended in exit()
    int status = 0;       // its status
    std::string err;      // what it wrote to standard error
};

// Calls fn(arg); fn must not leave objects with destructors on the stack
// between itself and the exit() it may reach.
Trapped run_trapped(void (*fn)(void *), void *arg);

// Ends the fuzzing run with a report on standard error (abort: libFuzzer
// keeps the input as a crash).
[[noreturn]] void mismatch(const char *what, const std::string &detail);

#endif

#include "frame/warn.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/frame.h"

bool warnings_on() {
    const char *v = getenv("VELMORA_WARNINGS");
    return !(v && strcmp(v, "0") == 0);
}

// The lines held to the end of the run, in their order, each once.
static std::vector<std::string> *held = nullptr;

static void write_held() {
    if (!held) return;
    // One write per line, so that lines of programs sharing a terminal do
    // not interleave within a line.
    for (const std::string &line : *held) fputs(line.c_str(), stderr);
    fflush(stderr);
    held->clear();
}

void warn(const char *format, ...) {
    if (!warnings_on()) return;
    char text[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    std::string line = std::string(program_name) + ": warning: " + text + "\n";
    if (!held) {
        held = new std::vector<std::string>;
        atexit(write_held);
    }
    for (const std::string &l : *held)
        if (l == line) return;
    held->push_back(line);
}

void warnings_drop() {
    if (held) held->clear();
}

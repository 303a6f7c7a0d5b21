#include "frame/warn.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/frame.h"

bool warnings_on() {
    const char *v = getenv("VELMORA_WARNINGS");
    return !(v && strcmp(v, "0") == 0);
}

void warn(const char *format, ...) {
    if (!warnings_on()) return;
    // One write for the whole line, so that lines of programs sharing a
    // terminal do not interleave within a line.
    char text[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    fprintf(stderr, "%s: warning: %s\n", program_name, text);
    fflush(stderr);
}

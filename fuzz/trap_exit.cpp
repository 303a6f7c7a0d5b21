/*
 * run_trapped arms a jump target that __wrap_exit uses at most once; with none armed, exit goes
 * through to the real one.
 */
#include "trap_exit.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

extern "C" [[noreturn]] void __real_exit(int status);

static jmp_buf *armed = nullptr;
static int exit_status = 0;

extern "C" [[noreturn]] void __wrap_exit(int status) {
    if (armed) {
        jmp_buf *back = armed;
        armed = nullptr;
        // Passed in a static because longjmp turns a value of 0 into 1, which would hide exit(0).
        exit_status = status;
        longjmp(*back, 1);
    }
    __real_exit(status);
}

Trapped run_trapped(void (*fn)(void *), void *arg) {
    Trapped t;
    char *text = nullptr;
    size_t length = 0;
    FILE *saved = stderr;
    FILE *catcher = open_memstream(&text, &length);
    if (!catcher) abort();
    stderr = catcher;
    jmp_buf back;
    if (setjmp(back) == 0) {
        armed = &back;
        fn(arg);
        armed = nullptr;
    } else {
        t.exited = true;
        t.status = exit_status;
    }
    stderr = saved;
    // Closing flushes the stream and brings text and length up to date, so it must come before the
    // copy.
    fclose(catcher);
    t.err.assign(text, length);
    free(text);
    return t;
}

void mismatch(const char *what, const std::string &detail) {
    fprintf(stderr, "MISMATCH: %s\n%s\n", what, detail.c_str());
    fflush(stderr);
    abort();
}

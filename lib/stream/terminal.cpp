/*
 * Stops a program whose field stream would come from or go to a terminal. A call made before
 * args_checked() holds leaves the flag unset, so a later call still checks.
 */
#include "stream/terminal.h"

#include <unistd.h>

#include "frame/frame.h"
#include "stream/field.h"

void refuse_terminals(bool reading) {
    static bool checked = false;
    if (checked || !args_checked()) return;
    checked = true;
    if (reading && isatty(0))
        dief("%s: standard input is a terminal: pipe a field into it, see "
             "%s --help\n",
             program_name, program_name);
    if (field_passed_on && isatty(1))
        dief("%s: standard output is a terminal: redirect it to a file or a "
             "pipe, see %s --help\n",
             program_name, program_name);
}

// Pipes as large as the system lets them be.
#ifndef VELMORA_PIPE_H
#define VELMORA_PIPE_H

// Whether fd is a pipe (or FIFO).
bool is_pipe(int fd);

// Enlarges the pipe at fd as far as the system lets it, from the allowed
// maximum (/proc/sys/fs/pipe-max-size) down to the size it has; a refusal
// (a per-user limit reached) leaves it as it is. Both ends of a pipe call
// it: the first to come enlarges.
void enlarge_pipe(int fd);

#endif

/*
 * Kernel helpers shared by both kernel monitors: a pause for their stop and
 * device-removal loops, and the executable path of any process for the
 * network monitor's path rules.
 */
#ifndef QX_HLPGENERAL_H
#define QX_HLPGENERAL_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

/* Returns after `milliseconds` (a real sleep of the calling thread; 0 returns
 * at once). */
void qx_sleep(uint32_t milliseconds);

/* Takes the process information the device's opener sends about itself
 * (its user-stack address). The executable paths of processes come from the
 * kernel's own process facts, so nothing has to be learned from it: the
 * first call with a non-zero address marks the information as given and
 * later calls change nothing. 0 given (now or before), -1 for a zero address
 * while nothing was given. */
int get_textvp_offset(uint64_t user_stack);

/* Whether get_textvp_offset has succeeded. */
int qx_textvp_known(void);

/* The executable path of process `pid`, NUL-terminated, into `buffer` of
 * `size` bytes: 0; ESRCH when there is no such process or its executable
 * cannot be found; ENAMETOOLONG when the path does not fit; EINVAL for no
 * buffer. */
int get_pid_exepath(pid_t pid, char* buffer, size_t size);

#endif /* QX_HLPGENERAL_H */

#pragma once
// Process-exit watch: one queue shared by the whole process.
//
//   insert_wait_pid(pid);             // watch one process, once
//   pid_t gone = wait_process_exit(); // blocks until a watched process ends
//
// The queue is made at the first use of either function and lives until the
// process ends. Each watch reports one exit and is then gone; watching a pid
// again replaces its earlier watch. Registering and waiting may happen on
// different threads.
//
// On Linux a watch is a pidfd (pidfd_open) in an epoll set: it turns readable
// when the process exits, whether or not it is a child of this process. Each
// watch holds one file descriptor until its exit has been taken by
// wait_process_exit.

#include <cstdint>

// Watches the process for its exit. Creates the queue when there is none; when
// that fails, answers -1 (and tries again on the next call). Answers -1 when the
// process cannot be watched (for example it no longer exists), else 0.
int32_t insert_wait_pid(int32_t pid);

// Blocks, without a timeout, until a watched process has exited and answers its
// pid; each exit is answered once. Creates the queue when there is none. When a
// wait fails (no queue, interrupted) it sleeps 3 s on the process clock
// (platform/dispatch) and waits again, without end. Events that are not an exit
// are skipped.
int32_t wait_process_exit();

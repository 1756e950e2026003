/*
 * Sends SIGINT to a single process; ids of 0 and below are refused because kill would address
 * whole groups with them.
 */
#include "platform/process_interrupt.h"

#include <csignal>

#include <sys/types.h>

bool interruptProcess(qint64 pid) { return pid > 0 && ::kill(pid_t(pid), SIGINT) == 0; }

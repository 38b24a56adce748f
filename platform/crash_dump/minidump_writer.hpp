#pragma once
// Writes the minidump of a crashed process from the dump helper process: the crash, every
// thread's registers and stack, the loaded modules with their build ids, and the process's
// memory map, status and command line.
#include <sys/types.h>

#include "platform/crash_dump/crash_context.hpp"

namespace crash_dump {

// Writes into fd, an empty file open for writing. The other threads of pid are stopped while
// their registers and stacks are read, and let go again before it returns. Nothing here
// allocates from the heap: the helper is a copy of a process whose heap may be broken.
bool write_minidump(int fd, pid_t pid, const crash_context_t& crash);

}  // namespace crash_dump

#pragma once
// Ends a program the benchmark started and waits for it: asked first (SIGTERM), then, if it
// has not ended within the patience, forced. One already ended and awaited is left alone, so
// that its number, perhaps another program's by now, is never signalled.
#include <sys/types.h>

#include <chrono>

namespace bench {

void stop_process(pid_t pid, std::chrono::seconds patience = std::chrono::seconds(30));

}  // namespace bench

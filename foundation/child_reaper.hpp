#pragma once
// Children we start and nobody waits for are reaped by one thread for the whole process, so
// that none lingers as a zombie and starting a program costs no thread of its own.
#include <sys/types.h>

#include <cstddef>

namespace tovik {

// Reaps the child once it has ended. Must be called before anything could reap it, so that
// its process id cannot have been reused.
void reap_when_ended(pid_t id);

// How many handed-over children have not been reaped yet.
std::size_t children_awaiting_reap();

}  // namespace tovik

#pragma once
// Reading another process of the same user from the dump helper: memory, /proc files, its
// threads and their registers. Nothing here allocates or takes locks.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/crash_dump/minidump_format.hpp"

namespace crash_dump {

// Copies size bytes at address; false when any of them cannot be read.
bool read_process_memory(pid_t pid, std::uint64_t address, void* out, std::size_t size);

// Reads a whole /proc file (or as much as fits); the number of bytes read, 0 on failure.
std::size_t read_proc_file(pid_t pid, const char* name, std::span<char> out);

// The ids of the process's threads (at most out.size()); 0 when they cannot be listed.
std::size_t list_threads(pid_t pid, std::span<pid_t> out);

// Stops one thread under ptrace and reads its registers; false when it cannot be stopped
// (it may be exiting), in which case it is left running.
bool stop_thread(pid_t thread_id, minidump::context_amd64_t& context);
// Lets a thread stopped by stop_thread run again.
void resume_thread(pid_t thread_id);

}  // namespace crash_dump

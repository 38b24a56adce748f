#pragma once
// Ending processes by name or id, and giving back memory of processes by name.
#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "foundation/sleep_fn.hpp"

namespace tovik {

// Kills (SIGKILL) every process with exactly this name except the caller; processes we may
// not signal are skipped. Does not wait.
void kill_processes_by_name(std::wstring_view name);

// Kills (SIGKILL) every process with exactly this name whose executable lies inside `folder`,
// except the caller: only our installation's copies, never another installation's or an
// unrelated program's of the same name. Does not wait.
void kill_processes_in(std::wstring_view name, const std::filesystem::path& folder);

// Kills the process with this id and then pauses 2 seconds (through sleep) so that it is gone
// before the caller goes on; true when the kill was delivered. Ids below 1 are refused: they
// name process groups, not a process.
bool terminate_process(pid_t id, const sleep_fn_t& sleep = real_sleep);

// Returns free heap memory to the system for every process with exactly this name that is
// our own; other processes' memory cannot be trimmed from outside.
void trim_working_sets(std::wstring_view name);

}  // namespace tovik

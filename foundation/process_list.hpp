#pragma once
// The running processes and their executable names, read from /proc.
#include <sys/types.h>

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

struct process_entry_t {
    pid_t id = 0;
    // File name of the executable, or the kernel's short command name when that is hidden.
    std::wstring name;
    // The executable's path; empty when the process is not ours to inspect.
    std::filesystem::path executable;
};

// Live processes in ascending id order; processes that have ended but are not yet reaped are
// left out, as a process list leaves out ended processes.
std::vector<process_entry_t> list_processes();

// True when a process with exactly this executable name (case-sensitive) runs.
bool is_process_running(std::wstring_view name);

// The first (lowest) id of a process with exactly this name; 0 when none runs.
pid_t find_process_id(std::wstring_view name);

// Ids, ascending, of the processes with exactly this name whose executable lies inside `folder`
// (our installation): another installation's copy or an unrelated program of that name is not
// ours.
std::vector<pid_t> process_ids_in(std::wstring_view name, const std::filesystem::path& folder);

// The first of process_ids_in; 0 when none runs.
pid_t find_process_id_in(std::wstring_view name, const std::filesystem::path& folder);

// Ids of all processes whose name equals this one when both are lower-cased.
std::vector<pid_t> process_ids_by_name(std::wstring_view name);

// Names of all running processes, ordered by code unit, duplicates collapsed.
std::set<std::wstring> process_names();

}  // namespace tovik

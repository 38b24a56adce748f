/*
 * Ends processes from the process list with SIGKILL and trims heap memory. Each killing entry
 * point first calls enable_debug_privilege_on_old_systems, matches names exactly and skips the
 * calling process.
 */
#include "foundation/process_kill.hpp"

#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include "foundation/privileges.hpp"
#include "foundation/process_list.hpp"

namespace tovik {
void kill_processes_by_name(std::wstring_view name) {
    enable_debug_privilege_on_old_systems();
    const pid_t self = getpid();
    for (const auto& process : list_processes()) {
        if (process.name == name && process.id != self) {
            kill(process.id, SIGKILL);
        }
    }
}

void kill_processes_in(std::wstring_view name, const std::filesystem::path& folder) {
    enable_debug_privilege_on_old_systems();
    const pid_t self = getpid();
    for (const pid_t id : process_ids_in(name, folder)) {
        if (id != self) {
            kill(id, SIGKILL);
        }
    }
}

bool terminate_process(pid_t id, const sleep_fn_t& sleep) {
    if (id < 1) {
        return false;
    }
    enable_debug_privilege_on_old_systems();
    // When the process is already gone or we may not signal it, this fails at once and there is no
    // pause.
    if (kill(id, SIGKILL) != 0) {
        return false;
    }
    sleep(std::chrono::seconds(2));
    return true;
}

void trim_working_sets(std::wstring_view name) {
    const pid_t self = getpid();
    for (const auto& process : list_processes()) {
        // malloc_trim can release only this process's heap, so only the caller's own entry
        // triggers it.
        if (process.name == name && process.id == self) {
            malloc_trim(0);
        }
    }
}

}  // namespace tovik

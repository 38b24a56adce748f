/*
 * Builds the update_system_t the updater runs with on this machine, filling each function member
 * with a lambda over the platform's network, patch and process calls. The limits are captured by
 * value, so the returned system does not depend on the caller's object. The process's own id, its
 * executable path and the install folders are read once, here.
 */
#include <unistd.h>

#include <filesystem>

#include "foundation/exe_dir.hpp"
#include "foundation/process.hpp"
#include "foundation/process_kill.hpp"
#include "foundation/process_list.hpp"
#include "foundation/text_conversion.hpp"
#include "updater/update_system.hpp"

namespace tovik {

update_system_t machine_update_system(const transfer_limits_t& limits) {
    update_system_t system;
    system.fetch = [limits](const std::wstring& url) { return fetch_capped(url, limits); };
    system.fetch_if_changed = [limits](const std::wstring& url, const std::string& etag,
                                       const std::string& last_modified) {
        return fetch_if_changed(url, etag, last_modified, limits);
    };
    system.download = [limits](const std::vector<download_job_t>& jobs,
                               const download_events_t& events) {
        download_files_in_parallel(jobs, events, limits);
    };
    system.apply_patch = [cap = limits.file_cap](const std::filesystem::path& source,
                                                 const std::filesystem::path& patch,
                                                 const std::filesystem::path& target) {
        return apply_patch(source, patch, target, cap);
    };
    system.start_program = [](const std::wstring& program, const std::wstring& arguments) {
        // The platform's process id is narrowed to the 32-bit id the system interface uses, and
        // terminate_process casts it back.
        return static_cast<std::uint32_t>(start_process(program, arguments).id);
    };
    system.terminate_process = [](std::uint32_t id) {
        return terminate_process(static_cast<pid_t>(id));
    };
    // Only the client of this installation: another installation's or an unrelated program
    // of the same name is never terminated.
    system.find_process = [](const std::wstring& name) {
        return static_cast<std::uint32_t>(find_process_id_in(name, to_path(exe_dir())));
    };
    system.process_executable = [](std::uint32_t id) {
        std::error_code error;
        // An unreadable link, such as that of a process already gone, sets error and gives an
        // empty path, so the executable reads as empty.
        return utf8_to_wide(
            std::filesystem::read_symlink("/proc/" + std::to_string(id) + "/exe", error).string());
    };
    system.sleep = real_sleep;
    system.own_id = static_cast<std::uint32_t>(getpid());
    // Taken now: once the running file has been moved aside, the link names the backup.
    std::error_code error;
    system.own_exe = utf8_to_wide(std::filesystem::read_symlink("/proc/self/exe", error).string());
    system.folders = machine_install_folders();
    return system;
}

}  // namespace tovik

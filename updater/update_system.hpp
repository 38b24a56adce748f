#pragma once
// What an update run needs from the machine: downloads, processes, pauses and folders. Tests
// hand in their own.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/sleep_fn.hpp"
#include "updater/downloads.hpp"
#include "updater/install_folders.hpp"
#include "updater/patch_apply.hpp"

namespace tovik {

// The body of a 200 answer; throws after the last failed attempt.
using fetch_fn_t = std::function<body_t(const std::wstring& url)>;
// Asks for a manifest unless the copy with these validators is still current, as
// fetch_if_changed does.
using fetch_if_changed_fn_t = std::function<manifest_answer_t(
    const std::wstring& url, const std::string& etag, const std::string& last_modified)>;
// Downloads files to disk, as download_files_in_parallel does.
using download_fn_t =
    std::function<void(const std::vector<download_job_t>& jobs, const download_events_t& events)>;
// Makes target from source and a downloaded patch, as apply_patch does.
using apply_patch_fn_t = std::function<patch_outcome_t(const std::filesystem::path& source,
                                                       const std::filesystem::path& patch,
                                                       const std::filesystem::path& target)>;
// Starts a program in its own folder; the new process id, or 0 when it did not start.
using start_fn_t =
    std::function<std::uint32_t(const std::wstring& program, const std::wstring& arguments)>;
// Ends a process by id, pausing afterwards as the system utilities do; false when it could
// not be ended.
using terminate_fn_t = std::function<bool(std::uint32_t id)>;
// The first process running the executable of that file name, or 0.
using find_process_fn_t = std::function<std::uint32_t(const std::wstring& name)>;
// The path of the executable a process runs, as the system names it (a file deleted since it
// started has " (deleted)" added); empty when there is no such process or it cannot be seen.
using process_executable_fn_t = std::function<std::wstring(std::uint32_t id)>;

struct update_system_t {
    fetch_fn_t fetch;
    // Empty: manifests are fetched whole every time and no copy is kept.
    fetch_if_changed_fn_t fetch_if_changed;
    download_fn_t download;
    // Empty: patches are never used, every changed file is downloaded whole.
    apply_patch_fn_t apply_patch;
    start_fn_t start_program;
    terminate_fn_t terminate_process;
    find_process_fn_t find_process;
    process_executable_fn_t process_executable;
    sleep_fn_t sleep;
    std::uint32_t own_id = 0;
    std::wstring own_exe;  // the path this updater was started from
    install_folders_t folders;
};

// The real machine: transfers within the given limits, the process utilities, real pauses.
update_system_t machine_update_system(const transfer_limits_t& limits = {});

}  // namespace tovik

#include <unistd.h>

#include <filesystem>
#include <thread>

#include "foundation/text_conversion.hpp"
#include "net/fetch_with_retry.hpp"
#include "updater/pending_system.hpp"
#include "updater/update_system.hpp"

namespace tovik {

update_system_t machine_update_system() {
    update_system_t system;
    system.fetch = http::fetch_with_retry;
    system.start_program = pending::start;
    system.terminate_process = pending::terminate;
    system.find_process = [](const std::wstring&) -> std::uint32_t { return 0; };
    system.sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
    system.own_id = static_cast<std::uint32_t>(getpid());
    // Taken now: once the running file has been moved aside, the link names the backup.
    std::error_code error;
    system.own_exe = utf8_to_wide(std::filesystem::read_symlink("/proc/self/exe", error).string());
    system.folders = machine_install_folders();
    return system;
}

}  // namespace tovik

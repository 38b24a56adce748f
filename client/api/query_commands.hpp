#pragma once
// Queries of the machine and of the netbar it stands in: running programs, the client's own
// load and version, the machine's address and the netbar identifiers in the registry store.
#include <filesystem>
#include <mutex>
#include <set>
#include <string>

#include "foundation/platform_constants.hpp"
#include "foundation/sleep_fn.hpp"

namespace tovik {

class query_commands_t {
public:
    struct setup_t {
        // Where the netbar management systems left their keys.
        std::filesystem::path registry_store;
        // The pause between the two processor samples.
        sleep_fn_t sleep;
    };

    explicit query_commands_t(setup_t setup);

    // The client's executable file name; given once at start-up, before any command runs.
    void set_exe_name(const std::string& name) { exe_name_ = name; }

    std::string query_process(const std::string& params);
    std::string query_system_info(const std::string& params);
    std::string query_computer_info(const std::string& params);
    std::string query_netbar_info(const std::string& params);
    std::string query_jf_netbar_info(const std::string& params);
    std::string query_wql_netbar_info(const std::string& params);
    std::string app_path(const std::string& params);

private:
    const std::set<std::wstring>& excluded_processes();

    setup_t setup_;
    std::string exe_name_ = platform::program_file_name(platform::client_program);
    std::once_flag excluded_once_;
    std::set<std::wstring> excluded_;
};

}  // namespace tovik

// The updater program: started by the client with no arguments, or by itself as the executor
// with "auto_update" and the id of the instance it replaces.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/exe_dir.hpp"
#include "foundation/logger.hpp"
#include "foundation/per_day_file.hpp"
#include "foundation/scheduler.hpp"
#include "foundation/shared_install.hpp"
#include "foundation/text_conversion.hpp"
#include "platform/crash_dump/crash_handler.hpp"
#include "updater/update_program.hpp"
#include "updater/update_settings.hpp"
#include "updater/window/progress_shown.hpp"

int main(int argc, char** argv) {
    crash_dump::install_crash_handler_for_running_program();
    tovik::keep_group_write_in_shared_install(tovik::to_path(tovik::exe_dir()));
    auto channel = std::make_shared<logger::logger_t>();
    logger::log_fn_t log = logger::make_log_fn(channel);
    task::scheduler_t scheduler(log);
    logger::sink::per_day_file_t log_file(channel, scheduler);
    scheduler.start();
    log_file.start("updator");
    // The executor may end this process at any moment; what it logged must be on disk by then.
    channel->add_sink([&log_file](const std::string&) { log_file.flush(); });

    std::vector<std::wstring> arguments;
    for (int at = 1; at < argc; ++at) {
        arguments.push_back(tovik::utf8_to_wide(argv[at]));
    }
    tovik::transfer_limits_t limits;
    limits.proxy = http::proxy_route(tovik::wide_to_utf8(tovik::update_proxy()));
    const tovik::update_system_t system = tovik::machine_update_system(limits);
    std::optional<int> code = tovik::run_before_client_update(arguments, log, system);
    if (!code) {
        code = tovik::run_client_update_shown(log, system);
    }
    log_file.flush();
    scheduler.stop();
    return *code;
}

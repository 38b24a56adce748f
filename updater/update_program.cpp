/*
 * Decides what an updater run does before and during the client's update. run_before_client_update
 * returns a code when the run ends there, either as the executor or with updates off. Otherwise it
 * tries a self-update and returns nothing, so the caller goes on to the client. run_update_program
 * chains both steps. run_client_update_program updates the client's executable and player program
 * against a signed manifest.
 */
#include "updater/update_program.hpp"

#include <cstdio>

#include "foundation/log_format.hpp"
#include "foundation/platform_constants.hpp"
#include "foundation/text_conversion.hpp"
#include "foundation/update_server.hpp"
#include "updater/executor.hpp"
#include "updater/update_settings.hpp"

namespace tovik {
namespace {

using logger::level_t;

constexpr std::chrono::milliseconds takeover_poll{250};

std::wstring program_file(std::string_view name) {
    return utf8_to_wide(platform::program_file_name(name));
}

// The executor ends this process; going on meanwhile could leave the client's files half
// replaced when that happens, so the client's update waits.
void wait_for_takeover(const logger::log_fn_t& log, const update_system_t& system) {
    log_format(log, level_t::info, "wait for the restarted updater...");
    // Sleeps in 250 ms steps until executor_takeover_wait has passed; a 1 s wait would be four
    // sleeps.
    for (auto waited = std::chrono::milliseconds::zero(); waited < executor_takeover_wait;
         waited += takeover_poll) {
        system.sleep(takeover_poll);
    }
    // Reaching here means this process was not ended, so the client update proceeds.
    log_format(log, level_t::warning, "restarted updater did not take over, go on");
}

}  // namespace

std::optional<int> run_before_client_update(const std::vector<std::wstring>& arguments,
                                            const logger::log_fn_t& log,
                                            const update_system_t& system) {
    // Only exactly two arguments starting with the executor argument select the executor; anything
    // else falls through.
    if (arguments.size() == 2 && arguments[0] == utf8_to_wide(executor_argument)) {
        return run_executor(log, system, arguments[1]) ? 0 : 1;
    }
    if (!updates_configured()) {
        // Run by hand, it says so where it was started too.
        log_format(log, level_t::info, "%s", std::string(updates_off_text));
        std::fprintf(stderr, "%s\n", std::string(updates_off_text).c_str());
        // Updates being off counts as success.
        return 0;
    }
    log_format(log, level_t::info, "no auto update");
    const std::wstring self_url = self_manifest_url();
    if (self_url.empty()) {
        // With no self manifest the self-update is skipped.
        return std::nullopt;
    }
    auto_updater_t self_updater(log, {program_file(platform::updater_program)}, system);
    self_updater.require_signature(manifest_public_key());
    // Only a successful self-update waits for the executor to take over.
    if (self_updater.run_self_update(L"", self_url)) {
        wait_for_takeover(log, system);
    }
    return std::nullopt;
}

int run_client_update_program(const logger::log_fn_t& log, const update_system_t& system,
                              const progress_fn_t& progress) {
    std::wstring exe = client_exe_name();
    // The running client is looked up before updating and handed to the updater with its path.
    auto client_id = system.find_process(exe);
    auto_updater_t client_updater(log, {exe, program_file(platform::player_program)}, system,
                                  progress);
    client_updater.require_signature(manifest_public_key());
    bool updated =
        client_updater.run_client_update(L"", client_manifest_url(), client_id, client_exe_path());
    // Finding nothing to update also counts as success.
    return updated || client_updater.nothing_to_update() ? 0 : 1;
}

int run_update_program(const std::vector<std::wstring>& arguments, const logger::log_fn_t& log,
                       const update_system_t& system, const progress_fn_t& progress) {
    if (std::optional<int> code = run_before_client_update(arguments, log, system)) {
        return *code;
    }
    return run_client_update_program(log, system, progress);
}

}  // namespace tovik

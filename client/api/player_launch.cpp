// Starting the streaming player with the page's command line, prepared for this machine.
#include <chrono>
#include <filesystem>

#include "client/api/player_commands.hpp"
#include "client/api/result_envelope.hpp"
#include "client/player/launch_command_line.hpp"
#include "foundation/config.hpp"
#include "foundation/exe_dir.hpp"
#include "foundation/log_format.hpp"
#include "foundation/process.hpp"
#include "foundation/process_kill.hpp"
#include "foundation/text_conversion.hpp"
#include "foundation/version_map.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// An old player gets this long to leave after its connection closed, in checks 100 ms apart.
constexpr int exit_checks = 20;

// One entry per name in player::override_names, in that order, each read from the override section
// of config/config.ini; an absent key gives an empty value.
player::overrides_t read_overrides() {
    player::overrides_t overrides;
    for (const char* name : player::override_names) {
        overrides.emplace_back(name, wide_to_utf8(read_ini_value(L"config/config.ini", L"override",
                                                                 utf8_to_wide(name), L"")));
    }
    return overrides;
}

// An absent "default" gives an empty folder, which makes the fallback path the player name
// directly inside path's folder.
std::string default_directory(const version_map_t& versions) {
    const auto found = versions.find("default");
    return found == versions.end() ? std::string() : found->second;
}

}  // namespace

// Prepares the line (version choice, overrides, exclusive option, port), then makes way for the
// new player and starts it. Any exception becomes a -1 answer.
std::string player_commands_t::launch(const std::string& path, const std::string& command_line) {
    try {
        const version_map_t versions = read_version_map(setup_.app_log);
        const player::option_map_t options = player::parse_option_map(command_line);
        const player::player_version_t version = player::select_player_version(versions, options);
        std::string text =
            player::apply_overrides(command_line, options, read_overrides(), setup_.app_log);
        // A version that doesn't accept exclusive loses the option from the line. Otherwise the
        // main frame is told the mode: 1 only when the option is exactly "1".
        if (!player::accepts_exclusive(version.selected)) {
            text = player::remove_exclusive(text);
        } else if (setup_.post_player_mode) {
            const auto exclusive = options.find("exclusive");
            setup_.post_player_mode(exclusive != options.end() && exclusive->second == "1" ? 1 : 0);
        }

        // The player sits in a version folder beside path; when the selected version's file is
        // missing, the default folder's path is used as is.
        const fs::path folder = fs::path(path).parent_path();
        fs::path program = folder / version.directory / setup_.player_name;
        if (!fs::exists(program)) {
            program = folder / default_directory(versions) / setup_.player_name;
        }
        // The channel's own port goes into the line, and the player state is reset before the old
        // player is dealt with.
        std::string line = player::insert_port(text, channel_.port());
        channel_.reset_player_state();

        // An old player is asked to leave by closing its connections, then checked every 100 ms up
        // to 20 times. After 20 failed checks (about 2 s) it is killed and given 1 s more.
        if (running()) {
            channel_.close_connections();
            int still_running = 0;
            while (still_running < exit_checks) {
                setup_.sleep(100ms);
                if (!running()) {
                    break;
                }
                ++still_running;
            }
            if (still_running == exit_checks) {
                kill_processes_in(utf8_to_wide(setup_.player_name), to_path(exe_dir()));
                setup_.sleep(1s);
            }
        }
        log_format(setup_.app_log, logger::level_t::info, "Varnel cmdline=%s", line);
        // --version is removed only after the first line is logged, so both forms appear in the
        // log.
        if (line.find("--version") != std::string::npos) {
            line = player::remove_version(line);
        }
        log_format(setup_.app_log, logger::level_t::info, "Varnel cmdline2=%s", line);

        if (!start_process(utf8_to_wide(program.string()), utf8_to_wide(line))) {
            return make_result(-1, "tovik::base_api_t::impl::run_varnel" + line, "fail", false);
        }
        // Only a non-empty command line is remembered, under the file name of path.
        if (!command_line.empty()) {
            setup_.started.remember(fs::path(path).filename().string(), command_line);
        }
        return make_result(0, "", "", false);
    } catch (const std::exception& e) {
        return make_result(-1, e.what(), "fail", false);
    } catch (...) {
        return make_result(-1, "", "catch ...", false);
    }
}

}  // namespace tovik

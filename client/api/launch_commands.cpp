/*
 * Carries out page commands that start and end programs, open URLs, start games and power the
 * machine off. External effects go through setup_: the shell opener, sleep, power and the registry
 * store. The shared player and started-parameters objects are held by reference. run_process hands
 * the player's own program to player_commands_t. Other programs are restarted or left running,
 * started, and their arguments remembered so query_process_params can return them later.
 * kill_progress and is_process_exist take the raw program name rather than JSON.
 */
#include "client/api/launch_commands.hpp"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <utility>

#include "client/api/command_params.hpp"
#include "client/api/desktop_open.hpp"
#include "client/api/result_envelope.hpp"
#include "foundation/exe_dir.hpp"
#include "foundation/json_text.hpp"
#include "foundation/log_format.hpp"
#include "foundation/platform_constants.hpp"
#include "foundation/process.hpp"
#include "foundation/process_kill.hpp"
#include "foundation/process_list.hpp"
#include "foundation/registry.hpp"
#include "foundation/text_conversion.hpp"
#include "foundation/windows_program_name.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;

// Longer URLs are refused before the fallback browser is tried.
constexpr std::size_t longest_fallback_url = 4096;
constexpr const char* netbar_client_key =
    R"(SOFTWARE\{3798BE84-4E13-4b81-B8CF-5063730FF905}\kvoskclient)";

// The last element of a path the page wrote with either separator.
std::string file_name_of(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    // Example: "C:\games\a.exe" gives "a.exe" and "dir/b" gives "b"; a path with no separator is
    // returned whole.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    // Searching resumes after the inserted text, so a replacement that contains from is never
    // rescanned. Example: ver=\"1\" becomes ver="1".
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

bool member_flag(const Json::Value& object, const char* key) {
    const Json::Value& value = object[key];
    // A missing member or one that cannot convert to a boolean reads as false.
    return value.isConvertibleTo(Json::booleanValue) && value.asBool();
}

std::wstring program_name(std::string_view base) {
    return utf8_to_wide(platform::program_file_name(base));
}

// A page's "….exe" that is not here as given means the program without the suffix.
std::string existing_program_path(const std::string& path) {
    std::error_code failed;
    if (std::filesystem::exists(to_path(utf8_to_wide(path)), failed)) {
        return path;
    }
    // Example: "x/a.exe" is missing, so "x/a" is tried. If that is missing too, or there was no
    // suffix, the path is returned as given.
    const auto stripped = without_exe_suffix(utf8_to_wide(path));
    return stripped && std::filesystem::exists(to_path(*stripped), failed) ? wide_to_utf8(*stripped)
                                                                           : path;
}

// The running program's name as the page gave it or, when none runs so, without ".exe".
std::wstring running_program_name(const std::wstring& name) {
    if (is_process_running(name)) {
        return name;
    }
    const auto stripped = without_exe_suffix(name);
    // When neither name runs, the given name is returned unchanged.
    return stripped && is_process_running(*stripped) ? *stripped : name;
}

}  // namespace

launch_commands_t::launch_commands_t(setup_t setup) : setup_(std::move(setup)) {}

std::string launch_commands_t::open_default_browser(const std::string& params) {
    Json::Value object;
    if (!parse_params(params, object)) {
        return make_result(-1, "tovik::base_api_t::open_default_browser" + params, "", true);
    }
    const std::string url = member_text(object, "url");
    // With no opener configured, ENOSYS sends the request straight to the fallback.
    const int error = setup_.shell_open ? setup_.shell_open(url) : ENOSYS;
    if (error == 0) {
        return make_result(0, "", "", true);
    }
    if (url.size() > longest_fallback_url) {
        return make_result(-1, "url addr too long", "fail", true);
    }
    // The fallback gets the URL as one quoted argument, whatever spaces or quotes it holds.
    const bool started = static_cast<bool>(
        start_process(utf8_to_wide(setup_.fallback_browser.string()), quoted_argument(url)));
    return make_result(started ? 0 : -1, started ? "" : "open default browser fail", "fail", true);
}

std::string launch_commands_t::run_process(const std::string& params) {
    Json::Value object;
    if (!parse_params(params, object)) {
        return make_result(-1, "tovik::base_api_t::run_process" + params, "", false);
    }
    const std::string path = existing_program_path(member_text(object, "path"));
    const std::string arguments = member_text(object, "params");
    const bool is_restart = member_flag(object, "is_restart");
    const std::wstring wide_path = utf8_to_wide(path);
    const std::wstring wide_arguments = utf8_to_wide(arguments);
    // Arguments are logged as received and again after conversion to cp936.
    log_format(setup_.log, logger::level_t::debug, "before transfer:%s", arguments);
    log_format(setup_.log, logger::level_t::debug, "after transfer:%s",
               wide_to_cp936(wide_arguments));

    const std::string name = file_name_of(path);
    // The player is matched on file name alone. A running player is stopped first, and its own
    // launch builds the answer.
    if (name == setup_.player.program_name()) {
        if (setup_.player.running()) {
            setup_.player.stop_player();
        }
        return setup_.player.launch(path, arguments);
    }
    const std::wstring wide_name = utf8_to_wide(name);
    // Without is_restart, an already running program is reported as success and not started again.
    // With it, every process of that name is killed, then the code waits one second through the
    // injected sleep.
    if (is_process_running(wide_name)) {
        if (!is_restart) {
            return make_result(0, "", "", false);
        }
        kill_processes_by_name(wide_name);
        setup_.sleep(1s);
    }
    // Pages escape the quotes of version texts; the program wants them plain.
    const std::string command_arguments = arguments.find("ver") == std::string::npos
                                              ? arguments
                                              : replace_all(arguments, "\\\"", "\"");
    if (!start_process(wide_path, utf8_to_wide(command_arguments))) {
        return make_result(-1, "tovik::base_api_t::impl::run_process" + command_arguments, "fail",
                           false);
    }
    // Parameters are stored under the file name, and only when there are some, so
    // query_process_params finds them with the same name.
    if (!arguments.empty()) {
        setup_.started.remember(name, arguments);
    }
    return make_result(0, "", "", false);
}

std::string launch_commands_t::run_game(const std::string& params) {
    Json::Value object;
    if (!parse_params(params, object)) {
        return make_result(-1, "tovik::base_api_t::run_game" + params, Json::Value(), true);
    }
    // Any non-empty xygt answers success and starts nothing.
    if (!member_text(object, "xygt").empty()) {
        return make_result(0, "", "", false);
    }
    const std::string gid = member_text(object, "gid");
    if (gid.empty()) {
        return make_result(-1, "tovik::base_api_t::impl::run_gamegid is empty", "fail", true);
    }
    // Example: gid "12" gives "/gid=12", which becomes "/gid=12 12" for the netbar program.
    std::string arguments = "/gid=" + gid;
    const std::string install_dir =
        read_hklm_string(setup_.registry_store, netbar_client_key, "InstDir");
    if (!install_dir.empty()) {
        std::wstring program = cp936_to_wide(install_dir);
        // A separator is appended unless the folder already ends in ':', '/' or '\'. For example,
        // "D:\client" becomes "D:\client\".
        if (program.find_last_of(L":/\\") != program.size() - 1) {
            program.push_back(platform::path_separator);
        }
        program += program_name(platform::netbar_prerun_program);
        arguments += " " + gid;
        if (start_process(program, utf8_to_wide(arguments))) {
            return make_result(0, "suc", "suc", false);
        }
    }
    // The fallback launcher is reached when the netbar folder is unknown or its program failed to
    // start. In the second case the arguments already carry the extra gid.
    const auto launcher = setup_.fallback_launcher_dir /
                          platform::program_file_name(platform::fallback_launcher_program);
    if (start_process(utf8_to_wide(launcher.string()), utf8_to_wide(arguments))) {
        return make_result(0, "suc", "suc", false);
    }
    return make_result(-1,
                       "tovik::base_api_t::impl::run_game[" +
                           std::string(platform::fallback_launcher_program) + "]run fail," +
                           arguments,
                       "fail", false);
}

std::string launch_commands_t::kill_progress(const std::string& params) {
    // params is the program's name as text, not JSON. Any text containing the player's name stops
    // the player instead of killing by name.
    if (params.find(setup_.player.program_name()) == std::string::npos) {
        kill_processes_by_name(running_program_name(utf8_to_wide(params)));
    } else {
        setup_.player.stop_player();
    }
    // Both branches answer with an empty string.
    return {};
}

std::string launch_commands_t::pc_shutdown(const std::string&) {
    if (setup_.power) {
        // With no power callable these commands do nothing and still answer empty.
        shutdown_machine(power_action_t::shutdown, setup_.power);
    }
    return {};
}

std::string launch_commands_t::pc_reboot(const std::string&) {
    if (setup_.power) {
        shutdown_machine(power_action_t::reboot, setup_.power);
    }
    return {};
}

std::string launch_commands_t::is_process_exist(const std::string& params) {
    // Answers a plain "1" or "0", not an envelope.
    return is_process_running(running_program_name(utf8_to_wide(params))) ? "1" : "0";
}

std::string launch_commands_t::query_process_params(const std::string& params) {
    // params is the program's file name, as stored by run_process. Nothing stored, or a text that
    // is not JSON, gives -1.
    const std::string stored = setup_.started.find(params);
    Json::Value value;
    if (stored.empty() || !parse_json(stored, value)) {
        return make_result(-1, "", "", false);
    }
    return make_result(0, "", value, false);
}

}  // namespace tovik

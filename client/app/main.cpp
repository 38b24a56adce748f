// The client shell: start-up, then the window loop on the main thread until asked to quit
// (SIGTERM or SIGINT, or the client's own quit).
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <iostream>
#include <thread>

#include "client/api/computer_address.hpp"
#include "client/app/account_check.hpp"
#include "client/app/network_wait.hpp"
#include "client/app/single_instance.hpp"
#include "client/app/updater_download.hpp"
#include "client/app/zelvan_app.hpp"
#include "client/display/display_commands.hpp"
#include "client/player/player_window.hpp"
#include "foundation/config.hpp"
#include "foundation/exe_dir.hpp"
#include "foundation/file_version.hpp"
#include "foundation/log_format.hpp"
#include "foundation/machine_facts.hpp"
#include "foundation/platform_constants.hpp"
#include "foundation/power.hpp"
#include "foundation/process.hpp"
#include "foundation/process_kill.hpp"
#include "foundation/process_list.hpp"
#include "foundation/shared_install.hpp"
#include "foundation/text_conversion.hpp"
#include "foundation/unique_fd.hpp"
#include "foundation/update_server.hpp"
#include "platform/crash_dump/crash_handler.hpp"
#include "platform/window/open_window_system.hpp"

namespace {

// The display-mode commands read the displays on the window thread, whichever thread asks.
tovik::outside_commands_t display_commands(window::window_system_t& windows, logger::log_fn_t log) {
    // The command object is shared by the three command lambdas below, so it lives as long as any
    // of them does.
    auto commands = std::make_shared<tovik::display_commands_t>(
        std::move(log),
        tovik::display_facts_t{
            [&windows] { return windows.call([&windows] { return windows.display_devices(); }); },
            [&windows] {
                // The rectangle is that of the monitor under the cursor at the moment of the call.
                return windows.call(
                    [&windows] { return windows.monitor_from_point(windows.cursor_pos()).rect; });
            }});
    return {
        {"get_support_fps",
         [commands](const std::string& params) { return commands->get_support_fps(params); }},
        {"get_support_w_h_fps",
         [commands](const std::string& params) { return commands->get_support_w_h_fps(params); }},
        {"get_sys_resolution_ratio",
         [commands](const std::string& params) {
             return commands->get_sys_resolution_ratio(params);
         }},
    };
}

tovik::app::app_system_t machine_system(window::window_system_t& windows,
                                        const logger::log_fn_t& app_log) {
    tovik::app::app_system_t system;
    // Only whether a process started is kept from the result.
    system.start_process = [](const std::wstring& program, const std::wstring& arguments) {
        return static_cast<bool>(tovik::start_process(program, arguments));
    };
    system.start_process_as_shell_user = [](const std::wstring& program,
                                            const std::wstring& arguments) {
        return static_cast<bool>(tovik::start_process_as_shell_user(program, arguments));
    };
    system.download_updater = [](logger::log_fn_t log) {
        // Each run reads the client's file version, the update server and the proxy setting from
        // config/config.ini afresh, then runs the download.
        tovik::app::updater_download_t download{
            std::move(log),
            tovik::wide_to_utf8(tovik::file_version_text(
                tovik::exe_dir() + tovik::utf8_to_wide(std::string(platform::client_program)))),
            tovik::real_sleep, tovik::wide_to_utf8(tovik::update_server()),
            http::proxy_route(tovik::wide_to_utf8(
                tovik::read_ini_value(L"config/config.ini", L"config", L"proxy", L"")))};
        download.run();
    };
    system.network_alive = tovik::app::is_network_alive;
    system.sleep = tovik::real_sleep;
    system.user_name = tovik::app::process_user_name;
    system.message_box = [&windows](const std::string& text, const std::string& caption) {
        windows.message_box(text, caption);
    };
    system.activate_window = [&windows](std::uint32_t window) {
        // An id that no longer names a window gives false without touching any window.
        if (!windows.exists(window)) {
            return false;
        }
        windows.show(window, window::show_t::show_normal);
        windows.set_foreground(window);
        return true;
    };
    system.chromium = std::string(platform::chromium_executable);
    system.lock_folder = tovik::app::lock_folder();
    system.mapping_name = std::string(platform::main_window_mapping);
    system.mac = [] { return tovik::mac_text(); };
    system.ip = tovik::computer_ip_text;
    system.player_process_running = [] {
        return tovik::is_process_running(
            tovik::utf8_to_wide(platform::program_file_name(platform::player_program)));
    };
    // Captures its own copy of the process check, so the lambda does not depend on system after it
    // is returned.
    system.is_player_running = [&windows, process_running = system.player_process_running] {
        return tovik::is_player_running(windows, process_running, tovik::real_sleep);
    };
    // Only this installation's copies: another installation's client, or a test's, is not
    // ours to end.
    system.end_other_clients = [] {
        const std::wstring name =
            tovik::utf8_to_wide(platform::program_file_name(platform::client_program));
        // Only processes with the client's file name that run from this executable's folder; the
        // own pid is skipped so that the caller survives.
        for (const pid_t id : tovik::process_ids_in(name, tovik::to_path(tovik::exe_dir()))) {
            if (id != ::getpid()) {
                tovik::terminate_process(id);
            }
        }
    };
    // The pages may power the machine off or restart it; only the real program may.
    system.api_machine.power = tovik::system_power_fn();
    // The display commands log through app_log, so their lines reach the app channel once main has
    // set it.
    system.window_commands = display_commands(windows, app_log);
    return system;
}

}  // namespace

int main(int argc, char** argv) {
    // Installed before any other start-up step runs.
    crash_dump::install_crash_handler_for_running_program();
    tovik::keep_group_write_in_shared_install(tovik::to_path(tovik::exe_dir()));
    // Every thread inherits the blocked signals, so they arrive only through the descriptor
    // the window loop watches.
    sigset_t quit_signals;
    sigemptyset(&quit_signals);
    sigaddset(&quit_signals, SIGTERM);
    sigaddset(&quit_signals, SIGINT);
    // Must come before any thread is made: a thread created earlier keeps its own mask and could
    // still receive the signals with their default action, which ends the process.
    pthread_sigmask(SIG_BLOCK, &quit_signals, nullptr);
    // Nonblocking, so the watcher's read loop below ends once no signal is left instead of
    // waiting.
    const tovik::unique_fd_t quit_signal(signalfd(-1, &quit_signals, SFD_CLOEXEC | SFD_NONBLOCK));

    // The window system and the display commands log to the app channel once the application
    // has made it.
    logger::log_fn_t app_channel;
    // Lines logged before app_channel is set are dropped. The lambda holds a reference to
    // app_channel, which is declared before windows and app and so is destroyed after them.
    const logger::log_fn_t app_log = [&app_channel](logger::level_t level,
                                                    const std::string& text) {
        if (app_channel) {
            app_channel(level, text);
        }
    };
    const auto windows = window::open_window_system(app_log);

    std::vector<std::wstring> args;
    for (int i = 0; i < argc; ++i) {
        args.push_back(tovik::utf8_to_wide(argv[i]));
    }
    tovik::app::CZelvanApp app(*windows, machine_system(*windows, app_log));
    // From here on, the window system's and the display commands' log lines go to the app's
    // channel.
    app_channel = app.core().log;
    // A failed start-up returns the app's exit code without entering the window loop.
    if (!app.InitInstance(args)) {
        return app.exit_code();
    }
    windows->loop().watch(quit_signal.get(), [&] {
        signalfd_siginfo info{};
        // Reads every queued signal record; each one asks the window loop to quit with code 0.
        while (read(quit_signal.get(), &info, sizeof info) == sizeof info) {
            windows->quit(0);
        }
    });
    windows->run();
    // The descriptor is unwatched before quit_signal closes it at the end of main.
    windows->loop().unwatch(quit_signal.get());
    // The process's exit code comes from ExitInstance once the window loop has returned.
    return app.ExitInstance();
}

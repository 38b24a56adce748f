#include "client/app/zelvan_app.hpp"

#include <unistd.h>

#include <filesystem>
#include <future>
#include <thread>

#include "client/api/command_table.hpp"
#include "client/api/page_push.hpp"
#include "client/api/player_commands.hpp"
#include "client/app/account_check.hpp"
#include "client/app/command_line.hpp"
#include "client/app/network_wait.hpp"
#include "client/app/player_folder.hpp"
#include "client/server/port_probe.hpp"
#include "client/ui/game_link.hpp"
#include "client/ui/page_operations.hpp"
#include "client/ui/window_commands.hpp"
#include "foundation/config.hpp"
#include "foundation/exe_dir.hpp"
#include "foundation/known_folders.hpp"
#include "foundation/log_format.hpp"
#include "foundation/platform_constants.hpp"
#include "foundation/process_kill.hpp"
#include "foundation/text_conversion.hpp"
#include "foundation/tmp_files.hpp"
#include "foundation/update_server.hpp"
#include "foundation/version_map.hpp"

namespace tovik::app {
namespace {

// The product's title, shown to users.
constexpr const char* product_title = "Talomir";

// Where the developer tools' server looks for a free port first.
constexpr std::uint16_t devtools_first_port = 9222;
// The class of Chromium's windows, which the client adopts into its page windows.
constexpr const char* browser_window_class = "skivora_browser";
// The instance name of Chromium's toolkit windows, which show no page.
constexpr const char* browser_toolkit_instance = "chromium";

std::wstring program_file(const std::string& name) {
    return exe_dir() + utf8_to_wide(platform::program_file_name(name));
}

}  // namespace

CZelvanApp::CZelvanApp(window::window_system_t& windows, app_system_t system)
    : windows_(windows),
      system_(std::move(system)),
      browser_windows_([this](const engine::page_window_opened_t& opened, window::handle_t window) {
          if (frame_) {
              frame_->browser_window_opened(opened, window);
          }
      }) {
    // The player's launch tells the frame whether the player runs exclusive.
    system_.api_machine.post_player_mode = [this](int exclusive) {
        post_to_frame(ui::player_mode_message, static_cast<std::uint32_t>(exclusive));
    };
    // Page events reach pages through the browser host, which exists from here on.
    core_ = std::make_unique<app_core_t>(
        [this](const std::string& wnd_id, const std::string& content) {
            // Events go through the frame, which knows the pages; before it exists there are
            // none.
            if (frame_window_.load() != 0) {
                frame_->to_browser(wnd_id, content);
            }
        },
        system_.api_machine);

    load_end_.push = [this](const std::string& name,
                            const std::map<std::string, std::string>& values) {
        return push_to_page(web_->browser_host(), core_->log, name, app_callback_function, values);
    };
    load_end_.mac = system_.mac;
    load_end_.ip = system_.ip;
    load_end_.http_port = [this] { return core_->port; };
    // Loads finish on the engine's thread; the frame hears of them on its own.
    load_end_.post_frame_event = [this](int wparam) {
        post_to_frame(ui::frame_event_message, static_cast<std::uint32_t>(wparam));
    };
    load_end_.app_log = core_->log;

    browser::event_handler_t::callables_t callables;
    callables.log = [](const std::string&) {};
    callables.load_end = [this](const std::string& url) { load_end_(url); };
    // Every request may go: with no filter, none waits for the engine to ask whether it may.
    callables.load_error = [this](int code, const std::string& name, const std::string& text,
                                  const std::string& url) { (*retry_)(code, name, text, url); };
    callables.window_operation = [this](browser::window_handle_t window, const std::string& name,
                                        const std::string& params) {
        // Pages call before the frame exists only while start-up registers the commands.
        if (frame_window_.load() == 0) {
            return std::string();
        }
        return ui::run_page_operation(*frame_, window, name, params);
    };
    callables.open_devtools = [this](engine::browser_id_t browser) { open_devtools(browser); };
    callables.documents_folder = [] { return wide_to_utf8(documents_folder(true)); };
    callables.app_log = core_->log;
    callables.page_window_opened = [this](const engine::page_window_opened_t& opened) {
        windows_.post_task([this, opened] { browser_windows_.browser_opened(opened); });
    };
    callables.browser_gone = [this] {
        log_format(core_->log, logger::level_t::error, "the browser has ended: the client quits");
        windows_.post_task([this] {
            if (frame_) {
                frame_->quit_client();
            } else {
                windows_.quit(1);
            }
        });
    };
    web_ = std::make_unique<browser::web_t>(std::move(callables));
    ui::game_link_callables_t game_links;
    game_links.open_with_shell = [this](const std::string& url) {
        return system_.api_machine.shell_open && system_.api_machine.shell_open(url) == 0;
    };
    game_links.reload = [this](const std::string& name) { web_->reload(name); };
    game_links.log = core_->log;
    retry_ = std::make_unique<browser::load_retry_t>(
        *web_,
        [game_links](const std::string& url, const std::string& name) {
            return ui::open_game_link(url, name, game_links);
        },
        core_->scheduler);

    guard_callables_t guard_callables;
    guard_callables.is_player_running = system_.is_player_running;
    guard_callables.player_process_running = system_.player_process_running;
    // The timed tasks start after the frame and its handles exist and stop before they go.
    guard_callables.set_frame_hotkeys = [this](bool on) {
        post_to_frame(ui::frame_hotkeys_message, on ? 1 : 0);
    };
    guard_callables.unregister_boss_key = [this] {
        if (handles_) {
            handles_->unregister_boss_hotkey();
        }
    };
    guard_callables.ball_watcher = [this] {
        if (handles_) {
            handles_->watch();
        }
    };
    guard_callables.trim_memory = [] {
        trim_working_sets(utf8_to_wide(platform::program_file_name(platform::client_program)));
    };
    guard_callables.set_reload_on_f5 = [this](bool on) { web_->handler().set_reload_on_f5(on); };
    guards_ = std::make_unique<periodic_guards_t>(core_->log, std::move(guard_callables));
    guards_->schedule(core_->scheduler, core_->scheduler.now());
}

CZelvanApp::~CZelvanApp() = default;

bool CZelvanApp::InitInstance(const std::vector<std::wstring>& args) {
    const logger::log_fn_t& log = core_->log;

    // 1. Command line.
    const bool update = apply_command_line(
        args, log,
        [](const std::wstring& section, const std::wstring& key, const std::wstring& value) {
            return write_ini_value(L"config/config.ini", section, key, value);
        });

    // 2. Hand over to the updater, which restarts the client with "--update". Without an
    // update server it would only fail, at every start.
    if (!update && !updates_configured()) {
        log_format(log, logger::level_t::info, "%s", std::string(updates_off_text));
    } else if (!update) {
        if (system_.start_process(program_file(std::string(platform::updater_program)), L"")) {
            return false;
        }
        std::thread([download = system_.download_updater, log] { download(log); }).detach();
    }

    // 3. Network.
    if (!wait_for_network(system_.network_alive, system_.sleep, log)) {
        system_.message_box("网络未初始化，请稍后重试", product_title);
        return false;
    }

    // 4. Account.
    account_check_t account{
        system_.user_name, system_.sleep,
        [this, &args] { system_.start_process_as_shell_user(args.empty() ? L"" : args[0], L""); }};
    if (!check_account(account, log)) {
        return false;
    }
    if (::geteuid() == 0) {
        // Chromium refuses its sandbox as root: the pages, and what they start, run unconfined.
        log_format(log, logger::level_t::warning,
                   "running as root: Chromium runs without its sandbox");
    }

    // 5. Left-over temporary files, and the client's executable name.
    // Logged as the updater logs it, whose left-overs these are.
    sweep_tmp_files(
        [&log](logger::level_t level, const std::string& text) { log(level, "[update] " + text); },
        to_path(exe_dir()));
    core_->api.set_exe_name(args.empty() ? std::string() : to_path(args[0]).filename().string());

    // 6. One client per machine.
    instance_ = std::make_unique<single_instance_t>(
        system_.lock_folder / (core_->profile.app_name + "_mutex"), system_.mapping_name);
    if (!instance_->acquire(system_.activate_window, log)) {
        return false;
    }

    // The page server's port and the main page's URL: their origins get the page bridge.
    core_->port = find_free_port();
    const std::string server_url = "http://127.0.0.1:" + core_->port;
    core_->profile.ui_url = wide_to_utf8(read_ini_value(
        L"config/config.ini", L"config", L"url", utf8_to_wide(server_url + "/html/index.html")));
    load_end_.ui_url = core_->profile.ui_url;

    // Without its browser the client can show nothing at all: the operator must hear of it.
    if (::access(system_.chromium.c_str(), X_OK) != 0) {
        log_format(log, logger::level_t::error, "chromium missing: %s", system_.chromium);
        system_.message_box("未找到浏览器组件，请重新安装", product_title);
        exit_code_ = 1;
        return false;
    }

    // 8-9. Browser engine. Chromium needs nothing the services make, so it starts while they
    // do: its start is most of the time before the main page shows. With [web] debug "on", F12
    // shows Chromium's own developer tools, served on the loopback.
    const bool debug = read_ini_value(L"config/config.ini", L"web", L"debug", L"off") == L"on";
    const std::string devtools_port = debug ? find_free_port(devtools_first_port) : "";
    // On a display Chromium's windows are taken out of sight from their first moment, before
    // a window manager shows them, and go to their page windows.
    const std::string window_class = adopts_browser_windows() ? browser_window_class : "";
    if (!window_class.empty()) {
        windows_.watch_new_windows(window_class, browser_toolkit_instance,
                                   [this](window::handle_t window) {
                                       windows_.adopt_window(0, window);
                                       browser_windows_.window_appeared(window);
                                   });
    }
    std::future<bool> engine_started =
        std::async(std::launch::async, [this, server_url, devtools_port, window_class] {
            return web_->init(system_.chromium, {server_url, core_->profile.ui_url}, devtools_port,
                              window_class);
        });

    // 7. Services and the page server.
    core_->start_services();

    if (!engine_started.get()) {
        log_format(log, logger::level_t::error, "cef wedb init fail!");
        exit_code_ = 1;
        return false;
    }

    // 10-11. Commands and the main frame, which carries out the page-window commands: it exists
    // before their rows are registered.
    create_main_frame();
    outside_commands_t outside = ui::window_commands(*frame_);
    outside.insert(system_.window_commands.begin(), system_.window_commands.end());
    const outside_commands_t player_window_commands = handles_->commands();
    outside.insert(player_window_commands.begin(), player_window_commands.end());
    register_commands(web_->commands(), log, core_->api, outside);

    // 12. Main page, after the queues its commands feed are running.
    core_->api.start_queues();
    if (!core_->profile.ui_url.empty()) {
        open_main_page();
    }

    // 13. Timed tasks.
    core_->scheduler.start();

    // 14. Player versions the version map no longer names.
    tidy_player_folder(path_in_exe_dir(L"Varnel"), read_version_map(log));
    return true;
}

void CZelvanApp::create_main_frame() {
    ui::main_frame_callables_t callables;
    callables.log = core_->log;
    callables.create_browser = [this](const std::string& name, const std::string& url,
                                      window::handle_t window, window::extent_t size,
                                      std::function<void(engine::browser_id_t)> created) {
        web_->create_browser(window, url,
                             [name, created = std::move(created)](engine::browser_id_t browser) {
                                 created(browser);
                                 return name;
                             },
                             {0, 0, size.width, size.height});
    };
    callables.close_browser = [this](const std::string& name) { web_->close_browser(name); };
    callables.publish_main_window = [this](window::handle_t window) {
        instance_->publish_window(window);
    };
    callables.call_to_browser = [this](const std::string& wnd_id, const std::string& content) {
        call_page_function(web_->browser_host(), wnd_id, "to_browser", content);
    };
    callables.stop_player = [this] { core_->api.player().stop_player(); };
    callables.end_other_clients = system_.end_other_clients;
    // Leaving the loop lets exit take the client down in order (the engine ends Chromium and
    // removes its profile), where ending the process outright would skip that.
    callables.end_client = [this] { windows_.quit(0); };
    callables.lock_enabled = [] {
        return read_ini_value(L"config/config.ini", L"config", L"lock", L"on") == L"on";
    };
    ui::main_frame_config_t config;
    config.app_name = core_->profile.app_name;
    config.product_title = product_title;
    config.reload_main_on_f5 =
        read_ini_value(L"config/config.ini", L"web", L"enable_f5", L"off") == L"on";
    config.web_debug = read_ini_value(L"config/config.ini", L"web", L"debug", L"off") == L"on";
    config.adopt_browser_windows = adopts_browser_windows();
    frame_ = std::make_unique<ui::main_frame_t>(windows_, web_->engine(), std::move(callables),
                                                std::move(config));
    web_->engine().set_paint_sink(frame_->sink());
    retry_->set_waiting_page(frame_->not_found_page());
    handles_ = std::make_unique<ui::frame_handles_t>(
        *frame_, ui::frame_handles_callables_t{
                     core_->log, system_.sleep,
                     [this](const std::string& wnd_id, const std::string& content) {
                         frame_->to_browser(wnd_id, content);
                     },
                     [this] { frame_->quit_client(); },
                     [] {
                         return read_ini_value(L"config/config.ini", L"config", L"boss_key",
                                               L"false") == L"true";
                     }});
    handles_->start();
    frame_window_ = frame_->frame_window();
}

bool CZelvanApp::adopts_browser_windows() const {
    return !windows_.headless() &&
           read_ini_value(L"config/config.ini", L"web", L"chromium_windows", L"off") == L"on";
}

void CZelvanApp::post_to_frame(std::uint32_t message, std::uint32_t wparam) {
    const window::handle_t frame = frame_window_.load();
    if (frame != 0) {
        windows_.post_message(frame, message, wparam, 0);
    }
}

void CZelvanApp::open_devtools(engine::browser_id_t browser) {
    const std::string url = web_->devtools_url(browser);
    if (url.empty()) {
        return;
    }
    windows_.post_task([this, browser, url] {
        if (frame_) {
            frame_->open_devtools(browser, url);
        }
    });
}

void CZelvanApp::open_main_page() {
    std::string url = core_->profile.ui_url;
    // The page server's pages without their folder: the built-in page says so, where the
    // server's bare answer would leave a blank window.
    const std::filesystem::path pages = path_in_exe_dir(L"html");
    if (url.starts_with("http://127.0.0.1:" + core_->port + "/") &&
        !std::filesystem::is_directory(pages)) {
        log_format(core_->log, logger::level_t::error, "html folder missing: %s", pages.string());
        url = frame_->not_found_page();
    }
    // The main thread runs start-up, so the frame is reached directly.
    frame_->open_main_page("main", url, false, false);
}

int CZelvanApp::ExitInstance() {
    core_->scheduler.stop();
    retry_.reset();
    web_->shutdown();
    core_->stop_services([this] {
        // Neither a browser nor a queue calls into the frame any more.
        frame_window_ = 0;
        handles_.reset();
        frame_.reset();
    });
    instance_.reset();
    return 0;
}

}  // namespace tovik::app

#pragma once
// The client application: brings the client up in its fixed order and takes it down again.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/api/command_table.hpp"
#include "client/app/app_core.hpp"
#include "client/app/guards.hpp"
#include "client/app/single_instance.hpp"
#include "client/browser/load_retry.hpp"
#include "client/browser/page_load_end.hpp"
#include "client/browser/web.hpp"
#include "client/ui/browser_window_queue.hpp"
#include "client/ui/frame_handles.hpp"
#include "client/ui/main_frame.hpp"
#include "foundation/sleep_fn.hpp"

namespace tovik::app {

// What start-up does to the machine beyond the client's own folder; tests replace it.
struct app_system_t {
    // Starts a program with an argument text; true when it started.
    std::function<bool(const std::wstring& program, const std::wstring& arguments)> start_process;
    std::function<bool(const std::wstring& program, const std::wstring& arguments)>
        start_process_as_shell_user;
    // Fetches the updater program in the background when it could not be started.
    std::function<void(logger::log_fn_t log)> download_updater;
    std::function<bool()> network_alive;
    sleep_fn_t sleep;
    std::function<std::optional<std::string>()> user_name;
    // A message for the user: (text, caption).
    std::function<void(const std::string& text, const std::string& caption)> message_box;
    std::function<bool(std::uint32_t window)> activate_window;
    std::string chromium;
    std::filesystem::path lock_folder;
    std::string mapping_name;
    std::function<std::string()> mac;
    std::function<std::string()> ip;
    // What the pages' commands take from the machine.
    api_machine_t api_machine;
    // The streaming player runs with its window present; a process of the player runs.
    std::function<bool()> is_player_running;
    std::function<bool()> player_process_running;
    // Ends the other running copies of this installation's client, pausing after each.
    std::function<void()> end_other_clients;
    // Commands whose operations live on the window system (display modes), by name.
    outside_commands_t window_commands;
};

class CZelvanApp {
public:
    // windows: the window system whose loop the main thread runs after start-up.
    CZelvanApp(window::window_system_t& windows, app_system_t system);
    ~CZelvanApp();
    CZelvanApp(const CZelvanApp&) = delete;
    CZelvanApp& operator=(const CZelvanApp&) = delete;

    // False ends the process at once. args holds the program path first.
    bool InitInstance(const std::vector<std::wstring>& args);
    int ExitInstance();
    // The process's exit status after InitInstance returned false: non-zero when start-up failed.
    int exit_code() const { return exit_code_; }

    app_core_t& core() { return *core_; }
    browser::web_t& web() { return *web_; }
    // Exists from start-up's command registration until exit.
    ui::main_frame_t* frame() { return frame_.get(); }

private:
    void create_main_frame();
    // Posts a frame message from any thread; nothing before the frame exists or after it went.
    // Pages show in Chromium's own windows: on a display, with [web] chromium_windows "on".
    bool adopts_browser_windows() const;
    void post_to_frame(std::uint32_t message, std::uint32_t wparam);
    void open_devtools(engine::browser_id_t browser);
    void open_main_page();

    window::window_system_t& windows_;
    app_system_t system_;
    // Runs on the core's scheduler, so it goes only after the core.
    std::unique_ptr<periodic_guards_t> guards_;
    std::unique_ptr<app_core_t> core_;
    browser::page_load_end_t load_end_;
    std::unique_ptr<browser::web_t> web_;
    std::unique_ptr<browser::load_retry_t> retry_;
    std::unique_ptr<single_instance_t> instance_;
    // Reached by the browsers' callbacks, so it goes before the browser host.
    std::unique_ptr<ui::main_frame_t> frame_;
    // Chromium's windows paired with their browsers, from before Chromium starts.
    ui::browser_window_queue_t browser_windows_;
    // The hover ball, tray, hotkeys and frame events; they go before the frame.
    std::unique_ptr<ui::frame_handles_t> handles_;
    // The frame's window once the frame exists, read by other threads; 0 before and after.
    std::atomic<window::handle_t> frame_window_{0};
    int exit_code_ = 0;
};

}  // namespace tovik::app

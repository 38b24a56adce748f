/*
 * Builds a fixture that constructs a main frame over the page fixture's headless windows and
 * engine, then the frame handles bound to that frame. It sets two monitors, opens the windowed
 * "main" page and the off-screen "hoverball" page, and hides the ball. Its helpers act the way
 * outside events would: posting frame messages, pressing keys, clicking the tray and opening a
 * player window. Each helper runs posted tasks afterwards, so the window thread's work is done
 * before a test checks anything. The handles' callables append to the public vectors and counters
 * that tests read directly; the frame's callables do nothing, and lock_enabled answers false.
 */
#pragma once
// A main frame on the headless backend with its hover ball, tray, hotkeys and frame events,
// a stand-in player window, and everything they hand out recorded.
#include <json/json.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "client/ui/frame_handles.hpp"
#include "tests/ui/page_fixture.hpp"

namespace testing_support {

class frame_handles_fixture_t : public page_fixture_t {
public:
    frame_handles_fixture_t()
        : frame(windows, engine, frame_callables()), handles(frame, handle_callables()) {
        // Each monitor carries a name, two rects and a flag; the left one's second rect stops at
        // 1040 rather than 1080. The ball tests expect the ball to cover the first rect of one of
        // these monitors.
        windows.set_monitors({{"left", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true},
                              {"right", {1920, 0, 4480, 1440}, {1920, 0, 4480, 1440}, false}});
        tovik::ui::page_request_t main;
        main.wnd_id = "main";
        main.url = "http://127.0.0.1/index.html";
        main.width = 400;
        main.height = 300;
        // A request without osr opens a windowed page.
        frame.pop_wnd(main);
        tovik::ui::page_request_t ball;
        ball.wnd_id = "hoverball";
        ball.url = "http://127.0.0.1/html/hoverBall.html";
        ball.osr = true;
        // osr makes this an off-screen page; the ball tests find it by its wnd_id "hoverball".
        frame.pop_wnd(ball);
        // The pages hide the ball until the client shows it.
        windows.show(ball_window(), window::show_t::hide);
    }

    // The stand-in player's window: "decorated", "borderless" or "fullscreen", shown in front.
    window::handle_t open_player(const std::string& mode) {
        window::window_options_t options;
        options.class_name = "SDL_app";
        options.title = "Talomir";
        options.rect = window::rect_t::from_size(100, 100, 800, 600);
        // Only "decorated" gets a caption and no popup style; every other mode is a popup, and
        // only "fullscreen" also sets full_screen, so any unknown string behaves as "borderless".
        options.style.caption = mode == "decorated";
        options.style.popup = mode != "decorated";
        options.style.full_screen = mode == "fullscreen";
        options.style.taskbar_button = true;
        options.visible = true;
        // The handler declines every event; the handle is kept in player so tests can show, hide
        // or destroy the window.
        player = windows.create_window(
            options, [](window::handle_t, const window::event_t&) { return false; });
        // Putting the player in front is what the watcher's in-front cases rely on.
        windows.set_foreground(player);
        return player;
    }

    // A frame message as another thread or program posts it.
    void post(std::uint32_t message, std::uint32_t wparam, std::uint32_t lparam = 0) {
        // The post must succeed, or the test fails here rather than at a later, less clear check.
        EXPECT_TRUE(windows.post_message(frame.frame_window(), message, wparam, lparam));
        run_posted_tasks();
    }

    // A key combination on the desktop; true when a hotkey took it.
    bool press(std::uint32_t modifiers, std::uint32_t key) {
        // press_keys reports whether a registered hotkey consumed the combination; its handler
        // only runs once the posted tasks run.
        const bool taken = windows.press_keys(modifiers, key);
        run_posted_tasks();
        return taken;
    }

    void click_tray(window::tray_action_t action) {
        windows.click_tray(tovik::ui::tray_icon_id, action);
        run_posted_tasks();
    }

    window::handle_t main_window() const { return frame.find_page_window("main"); }
    window::handle_t ball_window() const { return frame.find_page_window("hoverball"); }
    bool ball_shown() const { return windows.is_visible(ball_window()); }

    // The show_flg of every "ballshow" event the ball's page got.
    std::vector<bool> ballshows() const {
        std::vector<bool> shows;
        // Entries for other pages, texts that do not parse and events of another data.type are
        // skipped; the results keep delivery order.
        for (const auto& [page, content] : deliveries) {
            Json::Value envelope;
            if (page == "hoverball" && Json::Reader().parse(content, envelope) &&
                envelope["data"]["type"] == "ballshow") {
                shows.push_back(envelope["data"]["ips"]["show_flg"].asBool());
            }
        }
        return shows;
    }

    bool logged(const std::string& line) const {
        // The match is on the whole text and ignores the level.
        for (const auto& [level, text] : lines) {
            if (text == line) {
                return true;
            }
        }
        return false;
    }

    // Returned by reference, so tests can set flags between watch passes and see what the handles
    // changed.
    tovik::ui::ball_flags_t& flags() { return handles.flags(); }

    std::vector<std::pair<logger::level_t, std::string>> lines;
    std::vector<std::chrono::milliseconds> sleeps;
    std::vector<std::pair<std::string, std::string>> deliveries;
    // Counts calls of quit_client. boss_key_hides is read on every call of its callable, so tests
    // may change it at any time.
    int quits = 0;
    bool boss_key_hides = false;
    // 0 means no player window is open.
    window::handle_t player = 0;
    tovik::ui::main_frame_t frame;
    tovik::ui::frame_handles_t handles;

private:
    tovik::ui::main_frame_callables_t frame_callables() {
        tovik::ui::main_frame_callables_t callables;
        // The frame's callables are inert: no browser is ever created through them, so frame pages
        // stay without browsers.
        callables.log = [](logger::level_t, const std::string&) {};
        callables.create_browser = [](const std::string&, const std::string&, window::handle_t,
                                      window::extent_t,
                                      std::function<void(engine::browser_id_t)>) {};
        callables.close_browser = [](const std::string&) {};
        callables.publish_main_window = [](window::handle_t) {};
        callables.call_to_browser = [](const std::string&, const std::string&) {};
        callables.stop_player = [] {};
        callables.end_other_clients = [] {};
        callables.end_client = [] {};
        callables.lock_enabled = [] { return false; };
        return callables;
    }

    tovik::ui::frame_handles_callables_t handle_callables() {
        tovik::ui::frame_handles_callables_t callables;
        callables.log = [this](logger::level_t level, const std::string& text) {
            lines.emplace_back(level, text);
        };
        // Only records the pause and returns at once, so the watcher's half-second retries cost no
        // real time and tests can count them.
        callables.sleep = [this](std::chrono::milliseconds pause) { sleeps.push_back(pause); };
        callables.deliver = [this](const std::string& page, const std::string& content) {
            deliveries.emplace_back(page, content);
        };
        callables.quit_client = [this] { ++quits; };
        callables.boss_key_hides = [this] { return boss_key_hides; };
        return callables;
    }
};

}  // namespace testing_support

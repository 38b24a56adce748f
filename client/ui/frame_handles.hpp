#pragma once
// The ways back to the client while the player runs, owned by the main frame: the hover ball
// and its watcher, the tray icon, the hotkeys and the frame's events, and the command that
// moves the player's window.
#include <functional>

#include "client/api/command_table.hpp"
#include "client/ui/ball_watcher.hpp"
#include "client/ui/frame_events.hpp"
#include "client/ui/hotkeys.hpp"
#include "client/ui/tray_menu.hpp"

namespace tovik::ui {

struct frame_handles_callables_t {
    logger::log_fn_t log;  // the app channel
    sleep_fn_t sleep;
    // to_browser of a page.
    page_deliver_fn_t deliver;
    std::function<void()> quit_client;
    // [config] boss_key is "true"; read at every boss-key press.
    std::function<bool()> boss_key_hides;
};

class frame_handles_t {
public:
    // Answers the frame's events from then on; the frame must outlive it.
    frame_handles_t(main_frame_t& frame, frame_handles_callables_t callables);
    frame_handles_t(const frame_handles_t&) = delete;
    frame_handles_t& operator=(const frame_handles_t&) = delete;

    // Window thread: the frame's events these handles answer; true when handled.
    bool handle(const window::event_t& event);
    // Window thread: the tray icon appears.
    void start();
    // The watcher's pass, every 100 ms on the timed-task thread.
    void watch() { watcher_.run(); }
    // Any thread: the boss key goes once the player has gone.
    void unregister_boss_hotkey();
    // The command varnel_window.
    outside_commands_t commands();

    ball_flags_t& flags() { return flags_; }

private:
    main_frame_t& frame_;
    ball_flags_t flags_;
    player_window_control_t player_;
    hover_ball_t ball_;
    ball_watcher_t watcher_;
    frame_events_t events_;
    tray_menu_t tray_;
    hotkeys_t hotkeys_;
};

}  // namespace tovik::ui

#pragma once
// The two desktop hotkeys of the frame while the player runs: Ctrl+\ puts the player aside and
// brings the ball, Ctrl+/ (the boss key) hides or minimises everything and brings it back.
// Window thread.
#include <cstdint>
#include <functional>

#include "client/ui/ball_flags.hpp"
#include "client/ui/hover_ball.hpp"
#include "client/ui/player_window_control.hpp"
#include "foundation/logger.hpp"

namespace tovik::ui {

// Posted by the keyboard guard: wparam 1 registers both hotkeys, 0 gives up Ctrl+\.
inline constexpr std::uint32_t frame_hotkeys_message = 2027;
inline constexpr std::uint32_t show_hotkey_id = 1001;
inline constexpr std::uint32_t boss_hotkey_id = 1002;

class hotkeys_t {
public:
    // boss_key_hides: [config] boss_key is "true", read at every press. toggle_ball: the tray
    // menu's ball toggle.
    hotkeys_t(main_frame_t& frame, ball_flags_t& flags, player_window_control_t& player,
              hover_ball_t& ball, std::function<bool()> boss_key_hides,
              std::function<void()> toggle_ball, logger::log_fn_t log);

    // True when the event is a hotkey press or the hotkeys message.
    bool handle(const window::event_t& event);

    void register_hotkeys();
    void unregister_show_hotkey();
    void unregister_boss_hotkey();

private:
    void on_show_key();
    void on_boss_key();
    // The player minimised and the ball brought up in its place.
    void put_player_aside(window::handle_t player);

    main_frame_t& frame_;
    ball_flags_t& flags_;
    player_window_control_t& player_;
    hover_ball_t& ball_;
    std::function<bool()> boss_key_hides_;
    std::function<void()> toggle_ball_;
    logger::log_fn_t log_;
};

}  // namespace tovik::ui

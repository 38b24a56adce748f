#pragma once
// The tray icon and its two-item menu: a double click brings the main page back, the menu
// toggles the hover ball or quits the client. Window thread.
#include <cstdint>
#include <functional>

#include "client/ui/ball_flags.hpp"
#include "client/ui/player_window_control.hpp"
#include "foundation/logger.hpp"

namespace tovik::ui {

inline constexpr std::uint32_t tray_icon_id = 100;
inline constexpr std::uint32_t menu_quit = 32771;
inline constexpr std::uint32_t menu_toggle_ball = 32776;

class tray_menu_t {
public:
    tray_menu_t(main_frame_t& frame, ball_flags_t& flags, player_window_control_t& player,
                std::function<void()> quit_client, logger::log_fn_t log);

    // Docks the icon; without a tray now it docks once one appears.
    void add_icon();
    void remove_icon();
    // True when the event is a click on the icon.
    bool handle(const window::event_t& event);
    // A menu choice: the ball toggle or quit.
    void run_command(std::uint32_t id);
    // With a player window, the user's wish for the ball flips.
    void toggle_ball();

private:
    void show_main_and_player();

    main_frame_t& frame_;
    ball_flags_t& flags_;
    player_window_control_t& player_;
    std::function<void()> quit_client_;
    logger::log_fn_t log_;
};

}  // namespace tovik::ui

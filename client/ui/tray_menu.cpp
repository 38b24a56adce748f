/*
 * Runs the tray icon on the frame window: add_icon and remove_icon dock and undock it, and handle
 * turns tray events into actions. A double click shows the main page and brings a hidden player
 * back as minimised. A right click opens the same menu the desktop shows and passes the choice to
 * run_command, as does a choice the desktop reports.
 */
#include "client/ui/tray_menu.hpp"

#include <utility>
#include <vector>

#include "client/ui/frame_icon.hpp"
#include "foundation/log_format.hpp"

namespace tovik::ui {
namespace {

constexpr const char* tray_tip = "Talomir";
constexpr int icon_size = 16;

// The same two items whether we show the menu or the desktop does.
std::vector<window::menu_item_t> menu_items() {
    return {{menu_toggle_ball, "显示/隐藏 悬浮球"}, {menu_quit, "退出"}};
}

}  // namespace

tray_menu_t::tray_menu_t(main_frame_t& frame, ball_flags_t& flags, player_window_control_t& player,
                         std::function<void()> quit_client, logger::log_fn_t log)
    : frame_(frame),
      flags_(flags),
      player_(player),
      quit_client_(std::move(quit_client)),
      log_(std::move(log)) {}

void tray_menu_t::add_icon() {
    // Without a frame window there is nothing to dock the icon on, so nothing is tried or logged.
    if (frame_.frame_window() == 0) {
        return;
    }
    if (!frame_.windows().add_tray_icon(
            frame_.frame_window(), {tray_icon_id, frame_icon(icon_size), tray_tip, menu_items()})) {
        log_format(log_, logger::level_t::warning, "no system tray: the tray icon waits for one");
    }
}

void tray_menu_t::remove_icon() {
    if (frame_.frame_window() != 0) {
        frame_.windows().remove_tray_icon(frame_.frame_window(), tray_icon_id);
    }
}

bool tray_menu_t::handle(const window::event_t& event) {
    if (event.kind != window::event_kind_t::tray) {
        return false;
    }
    if (event.tray_action == window::tray_action_t::left_double_click) {
        show_main_and_player();
    } else if (event.tray_action == window::tray_action_t::right_click) {
        // track_popup_menu hands back the chosen item. An id that matches neither item does
        // nothing in run_command.
        run_command(frame_.windows().track_popup_menu(frame_.frame_window(), menu_items(),
                                                      event.screen_point));
    } else if (event.tray_action == window::tray_action_t::menu_choice) {
        run_command(event.menu_item);
    }
    // Every tray event counts as handled, even an action that none of the branches above matches.
    return true;
}

void tray_menu_t::show_main_and_player() {
    const window::handle_t main = frame_.find_page_window("main");
    frame_.show_visible(main);
    const window::handle_t player = player_.find_player();
    window::window_system_t& windows = frame_.windows();
    // A hidden player becomes a minimised one, so that the taskbar offers it again.
    if (player != 0 && !windows.is_shown_or_minimized(player)) {
        windows.show(player, window::show_t::minimize);
        // The main page is shown again after the player's state has changed.
        frame_.show_visible(main);
    }
}

void tray_menu_t::run_command(std::uint32_t id) {
    if (id == menu_quit) {
        quit_client_();
    } else if (id == menu_toggle_ball) {
        toggle_ball();
    }
}

void tray_menu_t::toggle_ball() {
    // find_player may wait while it looks, and here it waits on the window thread. Without a
    // player the flag stays as it is.
    if (player_.find_player() != 0) {
        flags_.ball_enabled = !flags_.ball_enabled;
    }
}

}  // namespace tovik::ui

/*
 * Implements the varnel_window command and its three moves on the player's window. The command
 * finds the player first and answers -1 when there is none. It then reads type from the parameters
 * and runs the matching move through the window system's call, so show, hide and minimize run on
 * the window thread. An unreadable parameter text or an unknown type still answers 0, with nothing
 * done. hide and minimize set ball_resume_pending in the shared flags; show leaves it as it is.
 */
#include "client/ui/player_window_control.hpp"

#include <json/json.h>

#include <exception>
#include <utility>

#include "client/api/command_params.hpp"
#include "client/api/result_envelope.hpp"
#include "client/player/player_window.hpp"

namespace tovik::ui {
namespace {

constexpr const char* command_name = "CMainFrame::varnel_window";
constexpr std::uint32_t ball_off_event = 4;

}  // namespace

player_window_control_t::player_window_control_t(main_frame_t& frame, ball_flags_t& flags,
                                                 sleep_fn_t sleep)
    : frame_(frame), flags_(flags), sleep_(std::move(sleep)) {}

window::handle_t player_window_control_t::find_player() const {
    return find_player_window(frame_.windows(), sleep_);
}

std::string player_window_control_t::varnel_window(const std::string& params) {
    try {
        const window::handle_t player = find_player();
        if (player == 0) {
            return make_result(-1, std::string(command_name) + "not find varnel window", "", false);
        }
        Json::Value parsed;
        std::string type;
        if (parse_params(params, parsed) && parsed["type"].isString()) {
            type = parsed["type"].asString();
        }
        // type and player are taken by reference, which holds only while call runs the lambda
        // before it returns.
        frame_.windows().call([&] {
            if (type == "show") {
                show(player);
            } else if (type == "hide") {
                hide(player);
            } else if (type == "minisize") {
                minimize(player);
            }
        });
        return make_result(0, "", "", false);
    } catch (const std::exception& error) {
        return make_result(-1, std::string(command_name) + error.what(), "", false);
    }
}

void player_window_control_t::show(window::handle_t player) {
    window::window_system_t& windows = frame_.windows();
    windows.show(player,
                 windows.is_minimized(player) ? window::show_t::restore : window::show_t::show);
    windows.set_foreground(player);
    windows.set_z_order(player, window::z_order_t::top);
    // The second z-order call leaves the window that was just raised not topmost.
    windows.set_z_order(player, window::z_order_t::not_topmost);
}

void player_window_control_t::hide(window::handle_t player) {
    window::window_system_t& windows = frame_.windows();
    // The ball-off event is posted to the frame window before the player hides, so the frame
    // handles it later from its own queue.
    windows.post_message(frame_.frame_window(), frame_event_message, ball_off_event, 0);
    windows.show(player, window::show_t::hide);
    if (const window::handle_t main = frame_.find_page_window("main")) {
        windows.show(main, window::show_t::hide);
    }
    flags_.ball_resume_pending = true;
}

void player_window_control_t::minimize(window::handle_t player) {
    frame_.windows().show(player, window::show_t::minimize);
    frame_.show_visible(frame_.find_page_window("main"));
    flags_.ball_resume_pending = true;
}

}  // namespace tovik::ui

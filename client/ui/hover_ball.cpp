/*
 * Looks the ball's window up by its page name on every call, so until the pages have opened it
 * each method leaves windows alone. set_visible still keeps the flag and tells the page when the
 * ball's state changes.
 */
#include "client/ui/hover_ball.hpp"

#include <json/json.h>

#include <utility>

#include "client/api/result_envelope.hpp"

namespace tovik::ui {

hover_ball_t::hover_ball_t(main_frame_t& frame, ball_flags_t& flags, page_deliver_fn_t deliver)
    : frame_(frame), flags_(flags), deliver_(std::move(deliver)) {}

window::handle_t hover_ball_t::window() const {
    return frame_.find_page_window(hover_ball_page);
}

void hover_ball_t::set_visible(bool show) {
    window::window_system_t& windows = frame_.windows();
    if (const window::handle_t ball = window()) {
        if (!show) {
            windows.show(ball, window::show_t::hide);
        } else {
            windows.show(
                ball, windows.is_minimized(ball) ? window::show_t::restore : window::show_t::show);
        }
    }
    // Compared with the last state the page was told of, so repeated calls with the same value
    // send no event; the flag is updated even when there is no window or no deliver.
    if (show != flags_.ball_last_shown.load()) {
        Json::Value event(Json::objectValue);
        event["type"] = "ballshow";
        event["ips"]["show_flg"] = show;
        if (deliver_) {
            deliver_(hover_ball_page, make_envelope(0, "", event, false));
        }
    }
    flags_.ball_last_shown = show;
}

void hover_ball_t::place(const window::rect_t& area) {
    const window::handle_t ball = window();
    if (ball == 0) {
        return;
    }
    window::window_system_t& windows = frame_.windows();
    window::style_t child;
    child.child = true;
    windows.set_style(ball, child);
    // The move happens between the two z-order changes, and the final step leaves the ball topmost
    // over the area.
    windows.set_z_order(ball, window::z_order_t::top);
    windows.move(ball, area);
    windows.set_z_order(ball, window::z_order_t::topmost);
}

}  // namespace tovik::ui

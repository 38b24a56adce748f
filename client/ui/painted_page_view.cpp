/*
 * Turns browser paint frames into window paints, and window events into browser input, for one of
 * our windows. attach records the browser and tells it whether our window has the focus now.
 * take_browser_window parks Chromium's own window at our window's size, and set_visible and resize
 * keep that window in step with ours. present runs each frame through frame_view and paints only a
 * view that is not empty. forward_input drops everything until a browser is attached.
 */
#include "client/ui/painted_page_view.hpp"

#include "client/ui/page_input.hpp"

namespace tovik::ui {

window::image_view_t frame_view(engine::paint_frame_t& frame, bool opaque) {
    // The pixel count must cover width times height. A 4 by 3 frame holding 11 pixels, or any
    // frame with a zero or negative side, yields the empty view, whose null pixels present skips.
    if (frame.width <= 0 || frame.height <= 0 ||
        frame.argb.size() < static_cast<std::size_t>(frame.width) * frame.height) {
        return {};
    }
    if (opaque && !frame.opaque) {
        // Only the alpha byte is forced and the colour bits stay as they are. Marking the frame
        // opaque afterwards keeps a second call on the same frame from looping again.
        for (std::uint32_t& pixel : frame.argb) {
            pixel |= 0xff000000u;
        }
        frame.opaque = true;
    }
    // The row stride equals the width: rows lie back to back.
    return {frame.argb.data(), frame.width, frame.height, frame.width};
}

painted_page_view_t::painted_page_view_t(window::window_system_t& windows, engine::engine_t& engine,
                                         window::handle_t window, bool opaque)
    : windows_(windows),
      engine_(engine),
      window_(window),
      opaque_(opaque),
      cursor_(windows, engine, window) {}

void painted_page_view_t::attach(engine::browser_id_t browser) {
    browser_ = browser;
    engine_.set_focus(browser_, windows_.focus_window() == window_);
}

void painted_page_view_t::take_browser_window(window::handle_t browser_window) {
    // Out of sight, at our window's size: the page renders there and we paint its frames.
    browser_window_ = browser_window;
    windows_.adopt_window(0, browser_window_);
    const window::rect_t rect = windows_.window_rect(window_);
    windows_.set_adopted_size(browser_window_, {rect.width(), rect.height()});
    if (!windows_.is_visible(window_)) {
        windows_.set_adopted_hidden(browser_window_, true);
    }
}

void painted_page_view_t::set_visible(bool visible) {
    // A page nobody sees gets no frames and learns it is hidden, so Chromium slows its timers
    // and animations; shown again, it paints its current state.
    if (browser_ != 0) {
        engine_.set_visible(browser_, visible);
    }
    if (browser_window_ != 0) {
        windows_.set_adopted_hidden(browser_window_, !visible);
    }
}

void painted_page_view_t::set_focus(bool focused) {
    if (browser_ != 0) {
        engine_.set_focus(browser_, focused);
    }
}

void painted_page_view_t::resize(window::extent_t size) {
    if (browser_ != 0) {
        engine_.resize(browser_, size.width, size.height);
    }
    if (browser_window_ != 0) {
        windows_.set_adopted_size(browser_window_, size);
    }
}

void painted_page_view_t::present(engine::paint_frame_t& frame) {
    const window::image_view_t view = frame_view(frame, opaque_);
    if (view.pixels != nullptr) {
        windows_.paint(window_, view);
    }
}

void painted_page_view_t::forward_input(const window::event_t& event) {
    if (browser_ == 0) {
        return;
    }
    if (auto mouse = mouse_event_for(event)) {
        engine_.send_mouse_event(browser_, *mouse);
        // Only moves update the cursor; other mouse events reach the browser alone.
        if (event.kind == window::event_kind_t::mouse_move) {
            cursor_.pointer_moved(browser_, event.point);
        }
    } else {
        for (const engine::key_event_t& key : key_events_for(event)) {
            engine_.send_key_event(browser_, key);
        }
    }
}

}  // namespace tovik::ui

#include "client/ui/adopted_page_view.hpp"

#include "client/ui/chromium_keys.hpp"
#include "client/ui/page_input.hpp"
#include "platform/window/key_codes.hpp"

namespace tovik::ui {

adopted_page_view_t::adopted_page_view_t(window::window_system_t& windows, engine::engine_t& engine,
                                         window::handle_t window)
    : windows_(windows), engine_(engine), window_(window) {
    visible_ = windows_.is_visible(window_);
    windows_.hold_keys(window_, chromium_command_keys());
}

void adopted_page_view_t::take_browser_window(window::handle_t browser_window) {
    browser_window_ = browser_window;
    windows_.adopt_window(window_, browser_window_);
    // Only a change is written: Chromium takes every write of its state as news.
    if (!visible_) {
        windows_.set_adopted_hidden(browser_window_, true);
    }
}

void adopted_page_view_t::set_visible(bool visible) {
    visible_ = visible;
    // Chromium renders nothing for a window it is told nobody sees, and at once again when
    // told it is seen.
    if (browser_window_ != 0) {
        windows_.set_adopted_hidden(browser_window_, !visible);
    }
}

void adopted_page_view_t::forward_input(const window::event_t& event) {
    if (browser_ == 0) {
        return;
    }
    if (auto mouse = mouse_event_for(event)) {
        engine_.send_mouse_event(browser_, *mouse);
        return;
    }
    // Of the keys held back from Chromium, F5 and F12 are the client's to answer (reload and
    // developer tools, where the settings allow them); the engine offers them to its handler
    // and never to the page.
    if (event.key_code == window::key::f5 || event.key_code == window::key::f12) {
        for (const engine::key_event_t& key : key_events_for(event)) {
            engine_.send_key_event(browser_, key);
        }
    }
}

}  // namespace tovik::ui

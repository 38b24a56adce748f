/*
 * Matches opened-browser notices with appeared windows in arrival order. Whichever side arrives
 * first waits in its queue, and each arrival delivers as many front-to-front pairs as both queues
 * allow.
 */
#include "client/ui/browser_window_queue.hpp"

namespace tovik::ui {

void browser_window_queue_t::browser_opened(const engine::page_window_opened_t& opened) {
    opened_.push_back(opened);
    pair();
}

void browser_window_queue_t::window_appeared(window::handle_t window) {
    windows_.push_back(window);
    pair();
}

void browser_window_queue_t::pair() {
    while (!opened_.empty() && !windows_.empty()) {
        const engine::page_window_opened_t opened = opened_.front();
        const window::handle_t window = windows_.front();
        opened_.pop_front();
        windows_.pop_front();
        deliver_(opened, window);
    }
}

}  // namespace tovik::ui

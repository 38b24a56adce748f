#pragma once
// Pairs the windows Chromium opens with the browsers they show. The engine reports each window
// Chromium opens, in order, with its browser; the window system reports each new window of
// Chromium's class, in the same order. Either may come first. Window thread only.
#include <deque>
#include <functional>

#include "platform/engine/engine.hpp"
#include "platform/window/window_system.hpp"

namespace tovik::ui {

class browser_window_queue_t {
public:
    using deliver_fn_t =
        std::function<void(const engine::page_window_opened_t& opened, window::handle_t window)>;

    explicit browser_window_queue_t(deliver_fn_t deliver) : deliver_(std::move(deliver)) {}

    void browser_opened(const engine::page_window_opened_t& opened);
    void window_appeared(window::handle_t window);

private:
    void pair();

    deliver_fn_t deliver_;
    std::deque<engine::page_window_opened_t> opened_;
    std::deque<window::handle_t> windows_;
};

}  // namespace tovik::ui

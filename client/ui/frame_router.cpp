/*
 * Keeps one shared state behind a weak pointer, so the paint-thread sink and its posted tasks do
 * nothing once the router is gone. The sink stores the newest frame of each browser under the
 * mutex and posts a delivery task only when no frame for that browser was pending. The
 * window-thread deliver then presents whichever frame is newest when it runs. add registers the
 * window and delivers any frame that was waiting; remove drops pending frames and marks the
 * browser, so frames that arrive later are ignored.
 */
#include "client/ui/frame_router.hpp"

#include <utility>

namespace tovik::ui {

frame_router_t::frame_router_t(window::window_system_t& windows)
    : windows_(windows), state_(std::make_shared<state_t>()) {}

engine::paint_sink_t frame_router_t::sink() {
    std::weak_ptr<state_t> weak = state_;
    window::window_system_t* windows = &windows_;
    return [weak, windows](engine::paint_frame_t frame) {
        auto state = weak.lock();
        if (!state) {
            return;
        }
        const engine::browser_id_t browser = frame.browser;
        bool already_posted = false;
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            if (state->removed.count(browser) != 0) {
                return;
            }
            // A frame that replaces a pending one makes the older frame skipped; the task already
            // posted presents this newer frame.
            auto [slot, added] = state->pending.try_emplace(browser);
            already_posted = !added;
            slot->second = std::move(frame);
        }
        if (!already_posted) {
            windows->post_task([weak, browser] {
                if (auto alive = weak.lock()) {
                    deliver(alive, browser);
                }
            });
        }
    };
}

void frame_router_t::deliver(const std::shared_ptr<state_t>& state, engine::browser_id_t browser) {
    auto window = state->windows.find(browser);
    if (window == state->windows.end()) {
        return;  // the frame waits for add()
    }
    engine::paint_frame_t frame;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        auto found = state->pending.find(browser);
        if (found == state->pending.end()) {
            return;
        }
        frame = std::move(found->second);
        state->pending.erase(found);
    }
    window->second->present(frame);
}

void frame_router_t::add(engine::browser_id_t browser, page_window_t& window) {
    state_->windows[browser] = &window;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->removed.erase(browser);
    }
    deliver(state_, browser);
}

void frame_router_t::remove(engine::browser_id_t browser) {
    state_->windows.erase(browser);
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->pending.erase(browser);
    state_->removed.insert(browser);
}

}  // namespace tovik::ui

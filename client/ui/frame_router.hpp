#pragma once
// Carries painted frames from the engine's paint thread to the page windows on the window
// thread. Only the newest frame of a browser waits: a window thread that falls behind skips
// frames instead of queueing them. A frame that comes before its window is registered waits
// for it: the page may not paint again, and its window would stay blank or stale.
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "client/ui/page_window.hpp"

namespace tovik::ui {

class frame_router_t {
public:
    explicit frame_router_t(window::window_system_t& windows);
    frame_router_t(const frame_router_t&) = delete;
    frame_router_t& operator=(const frame_router_t&) = delete;

    // The engine's paint sink; stays harmless after the router is gone.
    engine::paint_sink_t sink();

    // Window thread. Frames of the browser go to the window until removed; the newest frame
    // that came before is shown at once.
    void add(engine::browser_id_t browser, page_window_t& window);
    // Window thread. Frames still on their way for the browser are dropped.
    void remove(engine::browser_id_t browser);

private:
    struct state_t {
        std::mutex mutex;
        std::map<engine::browser_id_t, engine::paint_frame_t> pending;
        std::set<engine::browser_id_t> removed;
        // Window thread only.
        std::map<engine::browser_id_t, page_window_t*> windows;
    };

    static void deliver(const std::shared_ptr<state_t>& state, engine::browser_id_t browser);

    window::window_system_t& windows_;
    std::shared_ptr<state_t> state_;
};

}  // namespace tovik::ui

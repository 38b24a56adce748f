#pragma once
// The updater's progress window on our window system: a borderless 610 × 96 window that
// shows an update run's reports, is dragged by its body, ignores Escape and Return, closes by
// itself when the run has finished and offers a close button and the web site after a failure.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/window/window_system.hpp"
#include "updater/window/progress_painter.hpp"

namespace tovik {

struct progress_window_options_t {
    std::string title;     // the window text
    std::string site_url;  // where the hint leads
    // Opens an address in the desktop's browser (xdg-open on the real machine).
    std::function<void(const std::string& url)> open_url;
};

class progress_window_t {
public:
    // Window thread. Creates and shows the window in the middle of the primary work area.
    progress_window_t(window::window_system_t& system, progress_window_options_t options);
    ~progress_window_t();
    progress_window_t(const progress_window_t&) = delete;
    progress_window_t& operator=(const progress_window_t&) = delete;

    // Any thread: the report reaches the window by a task posted to its thread.
    void post(std::uint8_t kind, std::uint32_t done, std::uint32_t total);
    // Window thread. Runs the loop until the window has closed; false when the loop was asked
    // to quit first.
    bool run_until_closed();

    window::handle_t handle() const { return handle_; }
    bool closed() const { return handle_ == 0; }
    const progress_view_t& view() const { return view_; }

private:
    bool on_event(const window::event_t& event);
    void apply(std::uint8_t kind, std::uint32_t done, std::uint32_t total);
    void track_pointer(window::point_t point);
    void repaint();
    void close();

    window::window_system_t& system_;
    progress_window_options_t options_;
    progress_view_t view_;
    window::handle_t handle_ = 0;
    bool close_pressed_ = false;
    // Reports posted before the window went must not touch it afterwards.
    std::shared_ptr<progress_window_t*> alive_;
};

}  // namespace tovik

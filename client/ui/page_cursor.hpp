#pragma once
// The pointer shape a page asks for, shown on its window. Headless Chromium reports no cursor
// changes, so the window asks the page which shape the element under the pointer has: one
// question at a time, the newest position asked next.
#include <memory>
#include <optional>
#include <string>

#include "platform/engine/engine.hpp"
#include "platform/window/window_system.hpp"

namespace tovik::ui {

// The window system's shape for a CSS cursor value ("pointer", "url(a.png) 2 2, move", ...);
// unknown names and "auto" give the arrow.
window::cursor_t cursor_for_css(const std::string& css);

// Script that answers the cursor value at the point of the page's viewport, "auto" resolved as
// the browser resolves it over text, editable fields and links.
std::string cursor_probe_script(int x, int y);

class page_cursor_t {
public:
    // Window thread only; the window outlives this object.
    page_cursor_t(window::window_system_t& windows, engine::engine_t& engine,
                  window::handle_t window);
    ~page_cursor_t();
    page_cursor_t(const page_cursor_t&) = delete;
    page_cursor_t& operator=(const page_cursor_t&) = delete;

    // The pointer is at point in the browser's page.
    void pointer_moved(engine::browser_id_t browser, window::point_t point);

private:
    struct state_t;
    void ask(engine::browser_id_t browser, window::point_t point);
    void answered(const std::string& css);

    window::window_system_t& windows_;
    engine::engine_t& engine_;
    window::handle_t window_;
    // Answers in flight hold it weakly: they may come after this object is gone.
    std::shared_ptr<state_t> state_;
};

}  // namespace tovik::ui

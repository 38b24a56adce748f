#pragma once
// A page we paint from the browser's frames, with its input sent to the browser: the
// transparent kind (the hover ball), and every page without a display. On a display Chromium
// still opens a window for the page; it is kept in a window of ours that is never shown.
#include <memory>

#include "client/ui/page_cursor.hpp"
#include "client/ui/page_view.hpp"

namespace tovik::ui {

class painted_page_view_t final : public page_view_t {
public:
    // opaque: the window cannot show what lies behind, so every pixel is made opaque.
    painted_page_view_t(window::window_system_t& windows, engine::engine_t& engine,
                        window::handle_t window, bool opaque);

    void attach(engine::browser_id_t browser) override;
    void take_browser_window(window::handle_t browser_window) override;
    void set_visible(bool visible) override;
    void set_focus(bool focused) override;
    void resize(window::extent_t size) override;
    void present(engine::paint_frame_t& frame) override;
    void forward_input(const window::event_t& event) override;
    bool takes_own_input() const override { return false; }

private:
    window::window_system_t& windows_;
    engine::engine_t& engine_;
    window::handle_t window_;
    bool opaque_;
    engine::browser_id_t browser_ = 0;
    window::handle_t browser_window_ = 0;
    page_cursor_t cursor_;
};

// The frame's pixels as the window takes them, in place: opaque forces full alpha for a window
// that cannot show what lies behind. An empty view for a frame shorter than its size says.
window::image_view_t frame_view(engine::paint_frame_t& frame, bool opaque);

}  // namespace tovik::ui

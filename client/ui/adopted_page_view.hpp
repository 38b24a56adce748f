#pragma once
// A page shown in Chromium's own window, adopted into the page window: Chromium paints, takes
// the input, opens its lists, menus and dialogs. Only the drag zone's pointer events come to
// us, and go on to the page when they drag nothing, and Chromium's own command keys, which go
// nowhere but to the client's F5 and F12.
#include "client/ui/page_view.hpp"

namespace tovik::ui {

class adopted_page_view_t final : public page_view_t {
public:
    adopted_page_view_t(window::window_system_t& windows, engine::engine_t& engine,
                        window::handle_t window);

    void attach(engine::browser_id_t browser) override { browser_ = browser; }
    void take_browser_window(window::handle_t browser_window) override;
    void set_visible(bool visible) override;
    void set_focus(bool) override {}
    void resize(window::extent_t) override {}
    void present(engine::paint_frame_t&) override {}
    void forward_input(const window::event_t& event) override;
    bool takes_own_input() const override { return true; }

private:
    window::window_system_t& windows_;
    engine::engine_t& engine_;
    window::handle_t window_;
    engine::browser_id_t browser_ = 0;
    window::handle_t browser_window_ = 0;
    bool visible_ = false;
};

}  // namespace tovik::ui

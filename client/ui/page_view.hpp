#pragma once
// How a page window shows its page: Chromium's own window adopted into ours (windowed pages on
// a display), or frames we paint ourselves (the transparent kind, and every page without a
// display). The page window decides when; the view knows how. Window thread only.
#include "platform/engine/engine.hpp"
#include "platform/window/window_system.hpp"

namespace tovik::ui {

class page_view_t {
public:
    virtual ~page_view_t() = default;

    // The page's browser from now on.
    virtual void attach(engine::browser_id_t browser) = 0;
    // The window Chromium opened for the browser's page, to keep where the view wants it.
    virtual void take_browser_window(window::handle_t browser_window) = 0;
    // Whether anybody can see the page window.
    virtual void set_visible(bool visible) = 0;
    // Whether the page window has the keyboard focus.
    virtual void set_focus(bool focused) = 0;
    // The page window's new size.
    virtual void resize(window::extent_t size) = 0;
    // A painted frame of the browser, its pixels the view's to change on the way.
    virtual void present(engine::paint_frame_t& frame) = 0;
    // An input event the page window took (all of them for painted pages, those in the drag
    // zone for adopted ones).
    virtual void forward_input(const window::event_t& event) = 0;
    // Whether Chromium takes the window's input itself, apart from the drag zone.
    virtual bool takes_own_input() const = 0;
};

}  // namespace tovik::ui

#pragma once
// A top-level window of ours that shows one browser's page through its view (Chromium's own
// window adopted, or painted frames), and keeps the described rules for dragging, closing,
// locking and focus. Lives on the window thread: every call is made there.
#include <functional>
#include <memory>
#include <string>

#include "client/ui/page_view.hpp"
#include "platform/engine/engine.hpp"
#include "platform/window/window_system.hpp"

namespace tovik::ui {

enum class page_kind_t {
    windowed,   // an ordinary borderless window, dragged by its top strip
    offscreen,  // an ARGB window whose transparent parts show what lies behind
};

struct page_window_options_t {
    std::string name;   // the page's window identifier
    std::string title;  // windowed pages only
    window::rect_t rect;
    page_kind_t kind = page_kind_t::windowed;
    bool resizable = false;    // the page follows the window's size
    bool full_screen = false;  // covers its rectangle: no drag strip, the page follows its size
    bool taskbar_button = false;
    bool click_activates = false;  // a left press brings the window to the foreground
    bool reload_on_f5 = false;
    // After a click, the page lets go of the keyboard focus while a game client that wants it
    // back is open (off-screen pages over a game; off while debugging pages).
    bool yields_focus_to_game = false;
    window::handle_t owner = 0;  // the window stays above its owner
    // Chromium's own window shows the page (windowed pages on a display); else we paint it.
    bool adopted = false;
    // A pop-up a person closes with the window manager's close button; it also goes when its
    // page closes itself.
    bool closable = false;
};

class page_window_t {
public:
    // Called once the window is gone, whoever destroyed it.
    using on_destroyed_t = std::function<void()>;

    // The window starts hidden. window_handle() is 0 when the window could not be made.
    page_window_t(window::window_system_t& windows, engine::engine_t& engine,
                  page_window_options_t options, on_destroyed_t on_destroyed = {});
    ~page_window_t();
    page_window_t(const page_window_t&) = delete;
    page_window_t& operator=(const page_window_t&) = delete;

    window::handle_t window_handle() const { return handle_; }
    const page_window_options_t& options() const { return options_; }
    engine::browser_id_t browser() const { return browser_; }
    // Input goes to the browser from now on; before, it is dropped. The page learns whether
    // the window has the focus.
    void attach(engine::browser_id_t browser);
    // The window Chromium opened for the attached browser's page.
    void take_browser_window(window::handle_t browser_window);

    // Where a left press drags the window, relative to its top-left corner.
    void set_drag_zone(const window::rect_t& zone);
    const window::rect_t& drag_zone() const { return drag_zone_; }
    void set_dragging_enabled(bool enabled);

    // The page takes the window's current size.
    void fit_page_to_window();

    // A locked window comes back in front and takes the keyboard focus whenever another window
    // is activated, until unlocked. Locking a locked window changes nothing.
    void set_locked(bool locked);
    bool locked() const { return locked_; }

    // Shows a painted frame of the attached browser; its pixels may be changed on the way.
    void present(engine::paint_frame_t& frame);

private:
    bool handle_event(const window::event_t& event);
    bool in_drag_zone(window::point_t point) const;
    bool press_left(const window::event_t& event);
    bool drag_pointer(const window::event_t& event);
    void start_drag(window::point_t press);  // screen coordinates
    void round_corners();
    void yield_focus_to_game();
    bool follows_window_size() const;
    void forward_input(const window::event_t& event);
    void take_front();
    // Where Chromium takes the input itself, the drag zone's events still come to us.
    void update_input_zone();
    void close_pop_up();

    window::window_system_t& windows_;
    engine::engine_t& engine_;
    page_window_options_t options_;
    on_destroyed_t on_destroyed_;
    window::handle_t handle_ = 0;
    engine::browser_id_t browser_ = 0;
    window::rect_t drag_zone_;
    bool dragging_enabled_ = true;
    // A left press in the drag zone of a windowed page: the page has it, and the first move
    // with the button held drags the window. Without a window manager to drag it, we move it.
    enum class drag_t { none, pending, moving };
    drag_t drag_ = drag_t::none;
    window::point_t drag_press_;  // window coordinates of the press
    window::point_t drag_last_;   // screen coordinates, last seen
    bool locked_ = false;
    bool taking_front_ = false;
    std::unique_ptr<page_view_t> view_;
};

}  // namespace tovik::ui

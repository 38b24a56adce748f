#pragma once
// The window system on an X server: Xlib windows following the window-manager conventions
// (EWMH, ICCCM), XRandR monitors and modes, XShape regions, MIT-SHM for large frames.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "foundation/logger.hpp"
#include "platform/window/window_system.hpp"
#include "platform/window/x11_atoms.hpp"
#include "platform/window/x11_window_cache.hpp"

namespace window {

class x11_painter_t;
class x11_tray_t;
class status_notifier_tray_t;

class x11_window_system_t final : public window_system_t {
public:
    // Throws std::runtime_error when the display cannot be opened. An empty name means the
    // display of the session.
    x11_window_system_t(logger::log_fn_t log, const std::string& display_name = {});
    ~x11_window_system_t() override;

    bool headless() const override { return false; }
    bool post_message(handle_t window, std::uint32_t message, std::uint32_t wparam,
                      std::uint32_t lparam) override;

    handle_t create_window(const window_options_t& options, window_proc_t proc) override;
    void destroy_window(handle_t window) override;
    bool is_own_window(handle_t window) const override { return windows_.count(window) != 0; }
    void set_style(handle_t window, const style_t& style) override;
    void set_text(handle_t window, const std::string& text) override;
    void set_cursor(handle_t window, cursor_t cursor) override;
    void set_icon(handle_t window, const image_t& icon) override;
    void set_round_region(handle_t window, int ellipse_width, int ellipse_height) override;
    void paint(handle_t window, const image_view_t& image) override;
    void set_timer(handle_t window, std::uint32_t id, std::chrono::milliseconds period) override;
    void kill_timer(handle_t window, std::uint32_t id) override;
    void set_focus(handle_t window) override;
    handle_t focus_window() const override;
    bool begin_move_drag(handle_t window, point_t screen_point) override;

    handle_t find_window(const std::string& class_name, const std::string& title) const override;
    bool exists(handle_t window) const override;
    std::string text(handle_t window) const override;
    style_t style(handle_t window) const override;
    rect_t window_rect(handle_t window) const override;
    bool is_visible(handle_t window) const override;
    bool is_minimized(handle_t window) const override;
    bool is_shown_or_minimized(handle_t window) const override;
    void show(handle_t window, show_t how) override;
    void move(handle_t window, const rect_t& rect) override;
    void set_z_order(handle_t window, z_order_t where) override;
    void set_foreground(handle_t window) override;
    handle_t foreground_window() const override;

    bool register_hotkey(handle_t window, std::uint32_t id, std::uint32_t modifiers,
                         std::uint32_t key_code) override;
    bool unregister_hotkey(handle_t window, std::uint32_t id) override;

    bool add_tray_icon(handle_t owner, const tray_icon_t& icon) override;
    void remove_tray_icon(handle_t owner, std::uint32_t id) override;
    std::uint32_t track_popup_menu(handle_t owner, const std::vector<menu_item_t>& items,
                                   point_t screen_point) override;
    void message_box(const std::string& text, const std::string& caption) override;

    std::vector<monitor_t> monitors() const override;
    rect_t desktop_rect() const override;
    point_t cursor_pos() const override;
    std::vector<display_device_t> display_devices() const override;

    // Off puts frames with plain XPutImage even where MIT-SHM works (to compare the two).
    void set_shared_memory_painting(bool on);
    // Whether frames go through MIT-SHM now (the server offers it and it is not switched off).
    bool shared_memory_painting() const;

    // For the backend's helpers (painter, tray).
    Display* display() const { return display_; }
    const x11_atoms_t& atoms() const { return atoms_; }
    Window root() const { return root_; }
    // Runs the procedure of one of our windows; false when it did not handle the event.
    bool dispatch(handle_t window, const event_t& event);
    // Extra handling of raw events for windows that are not ours (tray host, popups).
    using raw_handler_t = std::function<void(const XEvent&)>;
    void set_raw_handler(Window window, raw_handler_t handler);

private:
    struct own_window_t {
        window_options_t options;
        window_proc_t proc;
        Visual* visual = nullptr;
        int depth = 0;
        Colormap colormap = 0;
        bool minimized = false;
        bool mapped = false;
        bool visible = false;
        bool destroying = false;
        rect_t rect;  // last known, in root coordinates
        std::map<std::uint32_t, event_loop_t::timer_id_t> timers;
        // Multi-click detection: time and place of the last press.
        Time last_press_time = 0;
        point_t last_press_point;
        mouse_button_t last_press_button = mouse_button_t::none;
        int click_count = 0;
    };
    struct hotkey_t {
        handle_t window = 0;
        std::uint32_t id = 0;
        unsigned int x_modifiers = 0;
        KeyCode keycode = 0;
        std::uint32_t modifiers = 0;
        std::uint32_t key_code = 0;
    };

    // Xlib calls this instead of ending the process when a connection to the server breaks.
    static void on_connection_lost(Display* display, void* system);
    void drain_events();
    void handle_event(XEvent& event);
    void handle_own_event(handle_t handle, own_window_t& own, XEvent& event);
    void handle_key(handle_t handle, XKeyEvent& key);
    void handle_hotkey(const XKeyEvent& key);
    void update_shown_state(handle_t handle, own_window_t& own);
    void handle_button(handle_t handle, own_window_t& own, const XButtonEvent& button);
    void handle_client_message(handle_t handle, const XClientMessageEvent& message);
    void handle_root_event(XEvent& event);
    // Our window that is now the active one (0 for none or another program's): deactivated and
    // activated go to the windows concerned.
    void note_active(handle_t now);
    void apply_style(handle_t window, own_window_t& own);
    // Adds or removes a _NET_WM_STATE item, through the window manager once it manages it.
    void set_net_state(handle_t window, Atom state, bool on);
    void send_active_window(handle_t window);
    // Maps the window, asking the window manager for the initial state (normal or iconic).
    void map_with_state(handle_t window, long initial_state);
    // A property of any window as 32-bit items: from the cache for the windows it follows.
    std::vector<unsigned long> read_longs(Window window, Atom property, Atom type) const;
    std::vector<Atom> net_states(Window window) const;
    bool has_net_state(Window window, Atom state) const;
    long wm_state(Window window) const;
    // Mapped, with every ancestor mapped.
    bool is_viewable(handle_t window) const;
    bool window_manager_running() const;
    own_window_t* own(handle_t window);
    // Top-level windows: the manager's client list, then the tree two levels down.
    std::vector<Window> client_list() const;

    logger::log_fn_t log_;
    // Set once the server is gone: Xlib then sends nothing more and the loop is left.
    std::atomic<bool> connection_lost_{false};
    Display* display_ = nullptr;
    std::string display_name_;
    int screen_ = 0;
    Window root_ = 0;
    x11_atoms_t atoms_;
    XIM input_method_ = nullptr;
    std::map<handle_t, own_window_t> windows_;
    std::map<handle_t, XIC> input_contexts_;
    std::map<Window, raw_handler_t> raw_handlers_;
    std::map<cursor_t, Cursor> cursors_;
    std::vector<hotkey_t> hotkeys_;
    int randr_event_base_ = 0;
    KeyCode repeating_keycode_ = 0;
    handle_t active_ = 0;
    // Other programs' windows and the root, as their events left them; emplaced once root_ is
    // known.
    mutable std::optional<x11_window_cache_t> cache_;
    // find_window's last answers by class and title, checked first while they still fit.
    mutable std::map<std::pair<std::string, std::string>, Window> found_;
    std::unique_ptr<x11_painter_t> painter_;
    std::unique_ptr<x11_tray_t> tray_;
    std::unique_ptr<status_notifier_tray_t> status_notifier_tray_;
    // post_message may be called from any thread: it checks our handles under this lock and
    // sends to other programs' windows over a connection of its own.
    mutable std::mutex post_mutex_;
    std::set<handle_t> live_;
    Display* post_display_ = nullptr;
};

}  // namespace window

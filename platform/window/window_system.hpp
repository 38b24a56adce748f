#pragma once
// Our window system: windows with 32-bit handles, their events, other programs' windows,
// posted messages, timers, hotkeys, tray icon, monitors and display modes.
//
// Thread rule: one thread owns the windows and runs the loop (run()). Every call below is made
// on that thread, except the few marked "any thread": post_task, post_message, quit, call.
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/window/event_loop.hpp"

namespace window {

// 0 is no window. On X11 the X window id.
using handle_t = std::uint32_t;

struct point_t {
    int x = 0;
    int y = 0;
    friend bool operator==(const point_t&, const point_t&) = default;
};

struct extent_t {
    int width = 0;
    int height = 0;
};

// Edges as Windows writes them: right and bottom lie just outside.
struct rect_t {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool contains(point_t p) const {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    static rect_t from_size(int x, int y, int width, int height) {
        return {x, y, x + width, y + height};
    }
    friend bool operator==(const rect_t&, const rect_t&) = default;
};

// How a window looks and behaves towards the window manager and the taskbar. Our own windows
// keep it as set; other programs' windows report caption and popup (and full_screen) as read
// from their decorations and state.
struct style_t {
    bool caption = false;         // decorated: title bar and frame
    bool popup = false;           // borderless, or full screen
    bool child = false;           // no decorations, no taskbar button, no activation by the manager
    bool tool = false;            // a utility window: no taskbar button
    bool taskbar_button = false;  // shown in the taskbar (ignored for tool and child)
    bool no_activate = false;     // clicks do not activate it
    bool full_screen = false;
    bool topmost = false;
    friend bool operator==(const style_t&, const style_t&) = default;
};

enum class show_t {
    hide,
    show,         // show in its current state
    show_normal,  // show, restoring from minimised or maximised
    restore,
    minimize,
    maximize,
    show_no_activate,
};

enum class z_order_t { top, bottom, topmost, not_topmost };

enum class cursor_t {
    arrow,
    hand,
    ibeam,
    wait,
    progress,
    cross,
    help,
    move,
    size_we,
    size_ns,
    size_nesw,
    size_nwse,
    not_allowed,
    none,
};

// Modifier and button bits of input events and hotkeys.
enum modifier_t : std::uint32_t {
    mod_shift = 1u << 0,
    mod_control = 1u << 1,
    mod_alt = 1u << 2,
    mod_super = 1u << 3,
    mod_caps_lock = 1u << 4,
    mod_num_lock = 1u << 5,
    mod_left_button = 1u << 6,
    mod_middle_button = 1u << 7,
    mod_right_button = 1u << 8,
};

enum class mouse_button_t { none, left, middle, right };

enum class event_kind_t {
    mouse_move,
    mouse_leave,
    button_down,  // click_count 2 for a double click
    button_up,
    wheel,
    key_down,
    key_up,
    text,  // typed or composed text, UTF-8
    focus_in,
    focus_out,
    activated,
    deactivated,
    moved,    // rect holds the new window rectangle
    resized,  // rect holds the new window rectangle
    shown,
    hidden,
    minimized,
    restored,
    close_request,  // left unhandled, the window is destroyed
    destroyed,
    timer,    // id
    message,  // message, wparam, lparam (posted by this or another process)
    hotkey,   // id, modifiers, key_code
    tray,     // id, tray_action, point in screen coordinates
};

// menu_choice: an item of the icon's own menu was chosen where the desktop shows that menu.
enum class tray_action_t { left_click, left_double_click, right_click, menu_choice };

struct event_t {
    event_kind_t kind = event_kind_t::mouse_move;
    point_t point;         // window coordinates
    point_t screen_point;  // screen coordinates
    std::uint32_t modifiers = 0;
    mouse_button_t button = mouse_button_t::none;
    int click_count = 0;
    int wheel_dx = 0;  // 120 per notch, as page scripts expect
    int wheel_dy = 0;
    std::uint32_t key_code = 0;     // virtual key code (key_codes.hpp)
    std::uint32_t native_code = 0;  // the key's hardware code
    bool auto_repeat = false;
    std::string text;  // typed text; for a key, the printable symbol it makes, if any
    rect_t rect;
    std::uint32_t id = 0;  // timer, hotkey or tray icon
    std::uint32_t message = 0;
    std::uint32_t wparam = 0;
    std::uint32_t lparam = 0;
    tray_action_t tray_action = tray_action_t::left_click;
    std::uint32_t menu_item = 0;  // the chosen item of a menu_choice
};

// The events every backend makes alike for posted messages and fired timers.
event_t message_event(std::uint32_t message, std::uint32_t wparam, std::uint32_t lparam);
event_t timer_event(std::uint32_t id);

// Answers true when it handled the event; an unhandled close_request destroys the window.
using window_proc_t = std::function<bool(handle_t, const event_t&)>;

struct window_options_t {
    std::string title;       // window text, UTF-8
    std::string class_name;  // class part of WM_CLASS; find_window matches it
    rect_t rect;
    style_t style;
    bool argb = false;  // per-pixel alpha: painted images keep their alpha
    bool visible = false;
    handle_t owner = 0;  // stays above its owner
};

// Premultiplied ARGB, 32 bits per pixel in native byte order (cairo's ARGB32, the engine's
// BGRA frames on little-endian machines). stride counts pixels.
struct image_view_t {
    const std::uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};

struct image_t {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // stride = width
    image_view_t view() const { return {pixels.data(), width, height, width}; }
};

struct monitor_t {
    std::string name;
    rect_t rect;
    rect_t work_area;
    bool primary = false;
};

struct display_mode_t {
    int width = 0;
    int height = 0;
    int refresh_hz = 0;  // whole hertz, rounded down as display drivers report (143.9 -> 143)
    friend bool operator==(const display_mode_t&, const display_mode_t&) = default;
};

struct display_device_t {
    std::string name;
    std::optional<display_mode_t> current;  // none when the device is off
    std::vector<display_mode_t> modes;      // in the order the driver lists them
};

struct menu_item_t {
    std::uint32_t id = 0;  // 0 draws a separator
    std::string text;
};

struct tray_icon_t {
    std::uint32_t id = 0;
    image_t icon;
    std::string tip;
    // The icon's menu, for desktops that show it themselves (StatusNotifierItem hosts).
    std::vector<menu_item_t> menu;
};

class window_system_t {
public:
    window_system_t() = default;
    virtual ~window_system_t() = default;
    window_system_t(const window_system_t&) = delete;
    window_system_t& operator=(const window_system_t&) = delete;

    virtual bool headless() const = 0;

    // --- The loop -------------------------------------------------------------------------
    // Runs the loop on the calling thread until quit(); returns quit's code.
    int run() { return loop_.run(); }
    // Any thread.
    void quit(int code) { loop_.quit(code); }
    // Any thread. The task runs on the window thread.
    void post_task(event_loop_t::task_t task) { loop_.post(std::move(task)); }
    // Any thread. Runs f on the window thread and waits for its result (at once when called
    // there). Throws std::runtime_error once the loop has ended, so that no caller waits for a
    // loop that will never run its task. Never call it from a thread the window thread waits for.
    template <class F>
    auto call(F f) -> std::invoke_result_t<F> {
        if (loop_.on_loop_thread()) {
            return f();
        }
        auto task = std::make_shared<std::packaged_task<std::invoke_result_t<F>()>>(std::move(f));
        auto result = task->get_future();
        loop_.post([task] { (*task)(); });
        while (result.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
            if (loop_.quitting()) {
                throw std::runtime_error("the window loop has ended");
            }
        }
        return result.get();
    }
    // Any thread. Posts message with two arguments to a window of this or another process
    // (found with find_window); it arrives as an event_kind_t::message. False when the window
    // does not exist.
    virtual bool post_message(handle_t window, std::uint32_t message, std::uint32_t wparam,
                              std::uint32_t lparam) = 0;
    // Extra descriptors, timers without a window: the loop itself.
    event_loop_t& loop() { return loop_; }

    // --- Our windows ----------------------------------------------------------------------
    // 0 when the window could not be made.
    virtual handle_t create_window(const window_options_t& options, window_proc_t proc) = 0;
    virtual void destroy_window(handle_t window) = 0;
    // A window of this process (and not destroyed).
    virtual bool is_own_window(handle_t window) const = 0;
    virtual void set_style(handle_t window, const style_t& style) = 0;
    virtual void set_text(handle_t window, const std::string& text) = 0;
    virtual void set_cursor(handle_t window, cursor_t cursor) = 0;
    virtual void set_icon(handle_t window, const image_t& icon) = 0;
    // A rounded-rectangle window shape (corner ellipse width and height); 0 removes the shape.
    virtual void set_round_region(handle_t window, int ellipse_width, int ellipse_height) = 0;
    // Shows the image at the window's top-left corner, clipped to the window. On an argb window
    // the alpha shows what lies behind, and fully transparent pixels let the pointer through.
    virtual void paint(handle_t window, const image_view_t& image) = 0;
    // Timers fire as event_kind_t::timer with their id until killed or the window goes.
    virtual void set_timer(handle_t window, std::uint32_t id, std::chrono::milliseconds period) = 0;
    virtual void kill_timer(handle_t window, std::uint32_t id) = 0;
    // Keyboard focus to one of our windows; 0 gives it to the desktop.
    virtual void set_focus(handle_t window) = 0;
    virtual handle_t focus_window() const = 0;
    // Lets the window manager move the window with the pointer held down at screen_point (a
    // drag by the caption). False when no window manager does it: the caller moves the window.
    virtual bool begin_move_drag(handle_t window, point_t screen_point) = 0;

    // --- Any window, ours or another program's --------------------------------------------
    // 0 when none. Either text may be empty to match any.
    virtual handle_t find_window(const std::string& class_name, const std::string& title) const = 0;
    virtual bool exists(handle_t window) const = 0;
    virtual std::string text(handle_t window) const = 0;
    virtual style_t style(handle_t window) const = 0;
    virtual rect_t window_rect(handle_t window) const = 0;
    virtual bool is_visible(handle_t window) const = 0;  // mapped and not minimised
    virtual bool is_minimized(handle_t window) const = 0;
    // Shown or minimised, not hidden: what Windows calls a window with the visible style, which
    // keeps it while minimised.
    virtual bool is_shown_or_minimized(handle_t window) const = 0;
    virtual void show(handle_t window, show_t how) = 0;
    virtual void move(handle_t window, const rect_t& rect) = 0;
    virtual void set_z_order(handle_t window, z_order_t where) = 0;
    // Activates the window and makes it the foreground window.
    virtual void set_foreground(handle_t window) = 0;
    virtual handle_t foreground_window() const = 0;

    // --- Hotkeys --------------------------------------------------------------------------
    // Grabs modifiers + key_code (Caps Lock and Num Lock ignored) for the whole desktop; the
    // presses arrive at window as event_kind_t::hotkey with id. False when another program
    // holds the combination or the id is taken.
    virtual bool register_hotkey(handle_t window, std::uint32_t id, std::uint32_t modifiers,
                                 std::uint32_t key_code) = 0;
    virtual bool unregister_hotkey(handle_t window, std::uint32_t id) = 0;

    // --- Tray icon, menu, message box -----------------------------------------------------
    // Clicks arrive at owner as event_kind_t::tray. The icon docks again by itself when a tray
    // appears later. False when no tray exists now.
    virtual bool add_tray_icon(handle_t owner, const tray_icon_t& icon) = 0;
    virtual void remove_tray_icon(handle_t owner, std::uint32_t id) = 0;
    // Shows a popup menu at the screen point and waits (the loop keeps running) for a choice:
    // the chosen item's id, 0 when dismissed.
    virtual std::uint32_t track_popup_menu(handle_t owner, const std::vector<menu_item_t>& items,
                                           point_t screen_point) = 0;
    // A small modal box with an OK button.
    virtual void message_box(const std::string& text, const std::string& caption) = 0;

    // --- Screen ---------------------------------------------------------------------------
    virtual std::vector<monitor_t> monitors() const = 0;
    // The monitor containing the point, or else the nearest one.
    monitor_t monitor_from_point(point_t point) const;
    monitor_t primary_monitor() const;
    // Size of the primary monitor.
    extent_t screen_size() const;
    // The primary monitor's work area (the desktop's, less panels and docks).
    rect_t work_area() const;
    // The whole desktop (the root window).
    virtual rect_t desktop_rect() const = 0;
    virtual point_t cursor_pos() const = 0;
    // Display devices in the driver's order, with their current and listed modes.
    virtual std::vector<display_device_t> display_devices() const = 0;

private:
    event_loop_t loop_;
};

}  // namespace window

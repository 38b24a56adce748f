#pragma once
// The window system without a display: the same semantics kept in memory, for machines
// without X and for fast tests (which also drive it: input, hotkeys, tray clicks, pixels).
#include <map>
#include <mutex>
#include <set>

#include "foundation/logger.hpp"
#include "platform/window/window_system.hpp"

namespace window {

struct headless_config_t {
    std::vector<monitor_t> monitors{
        {"headless-0", rect_t{0, 0, 1920, 1080}, rect_t{0, 0, 1920, 1040}, true}};
    std::vector<display_device_t> display_devices{
        {"headless-0", display_mode_t{1920, 1080, 60}, {display_mode_t{1920, 1080, 60}}}};
    point_t cursor;
    bool tray_available = false;
};

class headless_window_system_t final : public window_system_t {
public:
    explicit headless_window_system_t(logger::log_fn_t log, headless_config_t config = {});

    bool headless() const override { return true; }
    bool post_message(handle_t window, std::uint32_t message, std::uint32_t wparam,
                      std::uint32_t lparam) override;

    handle_t create_window(const window_options_t& options, window_proc_t proc) override;
    void destroy_window(handle_t window) override;
    bool is_own_window(handle_t window) const override { return exists(window); }
    void set_style(handle_t window, const style_t& style) override;
    void set_text(handle_t window, const std::string& text) override;
    void set_cursor(handle_t window, cursor_t cursor) override;
    void set_icon(handle_t window, const image_t& icon) override;
    void set_round_region(handle_t window, int ellipse_width, int ellipse_height) override;
    void paint(handle_t window, const image_view_t& image) override;
    void set_timer(handle_t window, std::uint32_t id, std::chrono::milliseconds period) override;
    void kill_timer(handle_t window, std::uint32_t id) override;
    void set_focus(handle_t window) override;
    handle_t focus_window() const override { return focus_; }
    bool begin_move_drag(handle_t window, point_t screen_point) override;

    handle_t find_window(const std::string& class_name, const std::string& title) const override;
    bool exists(handle_t window) const override { return windows_.count(window) != 0; }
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
    handle_t foreground_window() const override { return foreground_; }

    void watch_new_windows(const std::string& class_name, const std::string& toolkit_instance,
                           std::function<void(handle_t)> on_new) override;
    void adopt_window(handle_t host, handle_t foreign) override;
    handle_t adopted_window(handle_t host) const override;
    void set_adopted_hidden(handle_t foreign, bool hidden) override;
    bool adopted_hidden(handle_t foreign) const override;
    void set_adopted_size(handle_t foreign, extent_t size) override;
    void set_input_zone(handle_t host, const rect_t& zone) override;
    void hold_keys(handle_t window, const std::vector<key_combination_t>& keys) override;

    bool register_hotkey(handle_t window, std::uint32_t id, std::uint32_t modifiers,
                         std::uint32_t key_code) override;
    bool unregister_hotkey(handle_t window, std::uint32_t id) override;

    bool add_tray_icon(handle_t owner, const tray_icon_t& icon) override;
    void remove_tray_icon(handle_t owner, std::uint32_t id) override;
    std::uint32_t track_popup_menu(handle_t owner, const std::vector<menu_item_t>& items,
                                   point_t screen_point) override;
    void message_box(const std::string& text, const std::string& caption) override;

    std::vector<monitor_t> monitors() const override { return config_.monitors; }
    rect_t desktop_rect() const override;
    point_t cursor_pos() const override { return config_.cursor; }
    std::vector<display_device_t> display_devices() const override {
        return config_.display_devices;
    }

    // --- What tests see and do ------------------------------------------------------------
    // The last image painted into the window, clipped to its size at the time.
    image_t frame(handle_t window) const;
    bool is_maximized(handle_t window) const;
    cursor_t cursor(handle_t window) const;
    // Our windows from the top of the Z order down.
    std::vector<handle_t> z_order() const { return z_order_; }
    void set_cursor_pos(point_t point) { config_.cursor = point; }
    void set_monitors(std::vector<monitor_t> monitors) { config_.monitors = std::move(monitors); }
    void set_display_devices(std::vector<display_device_t> devices) {
        config_.display_devices = std::move(devices);
    }
    // Hands the event to the window's procedure as the display would; button presses activate.
    void deliver(handle_t window, const event_t& event);
    // A key combination pressed on the desktop: true when a hotkey took it.
    bool press_keys(std::uint32_t modifiers, std::uint32_t key_code);
    // Another program grabs the combination first.
    void hold_hotkey_elsewhere(std::uint32_t modifiers, std::uint32_t key_code);
    // A tray appears or goes; icons dock again when one appears.
    void set_tray_available(bool available);
    std::vector<std::uint32_t> docked_tray_icons() const;
    void click_tray(std::uint32_t id, tray_action_t action);
    // Answers the next popup menus: the items shown, the chosen id back.
    void set_menu_chooser(std::function<std::uint32_t(const std::vector<menu_item_t>&)> chooser) {
        menu_chooser_ = std::move(chooser);
    }
    std::vector<std::string> message_boxes() const { return message_boxes_; }
    // Another program opens a top-level window of the class (the watcher hears of it when the
    // class is watched) or destroys one.
    handle_t open_foreign_window(const std::string& class_name);
    void destroy_foreign_window(handle_t foreign);
    // Where an adopted window is kept: its host, 0 when out of sight or not adopted.
    handle_t adoption_host(handle_t foreign) const;
    // Its size: its host's, or the one set while out of sight.
    extent_t adopted_size(handle_t foreign) const;
    rect_t input_zone(handle_t host) const;
    // Whether the window holds the combination for itself.
    bool holds_key(handle_t window, std::uint32_t modifiers, std::uint32_t key_code) const;

private:
    struct window_state_t {
        window_options_t options;
        window_proc_t proc;
        bool mapped = false;
        bool minimized = false;
        bool maximized = false;
        rect_t normal_rect;  // the rectangle to restore after maximise
        cursor_t cursor = cursor_t::arrow;
        bool destroying = false;
        image_t frame;
        std::map<std::uint32_t, event_loop_t::timer_id_t> timers;
    };
    struct hotkey_t {
        handle_t window = 0;
        std::uint32_t id = 0;
    };
    struct foreign_t {
        std::string class_name;
        bool adopted = false;
        handle_t host = 0;
        bool hidden = false;
        extent_t size;
    };
    using combination_t = std::pair<std::uint32_t, std::uint32_t>;

    window_state_t* find(handle_t window);
    const window_state_t* find(handle_t window) const;
    bool dispatch(handle_t window, event_t event);
    void dispatch_rect(handle_t window, event_kind_t kind);
    void raise_in_band(handle_t window);
    void activate(handle_t window);
    // Foreground and focus move on when their window can no longer hold them.
    void leave(handle_t window);
    handle_t topmost_visible() const;

    logger::log_fn_t log_;
    headless_config_t config_;
    handle_t next_handle_ = 0x00400001;
    std::map<handle_t, window_state_t> windows_;
    // post_message checks existence from any thread.
    mutable std::mutex live_mutex_;
    std::set<handle_t> live_;
    std::vector<handle_t> z_order_;
    handle_t foreground_ = 0;
    handle_t focus_ = 0;
    std::map<combination_t, hotkey_t> hotkeys_;
    std::set<combination_t> held_elsewhere_;
    std::map<std::uint32_t, handle_t> tray_icons_;  // id -> owner
    std::function<std::uint32_t(const std::vector<menu_item_t>&)> menu_chooser_;
    std::vector<std::string> message_boxes_;
    std::string watched_class_;
    std::string toolkit_instance_;
    std::function<void(handle_t)> on_new_window_;
    std::map<handle_t, foreign_t> foreign_;
    std::map<handle_t, rect_t> input_zones_;
    std::map<handle_t, std::vector<key_combination_t>> held_keys_;
};

}  // namespace window

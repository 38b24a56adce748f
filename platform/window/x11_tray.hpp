#pragma once
// Our tray icons in the freedesktop system tray: docked into whichever program owns the tray
// selection, and docked again when a tray appears later.
#include <X11/Xlib.h>

#include <map>

#include "foundation/logger.hpp"
#include "platform/window/window_system.hpp"

namespace window {

class x11_window_system_t;

class x11_tray_t {
public:
    x11_tray_t(x11_window_system_t& system, logger::log_fn_t log);
    ~x11_tray_t();
    x11_tray_t(const x11_tray_t&) = delete;
    x11_tray_t& operator=(const x11_tray_t&) = delete;

    // False when no tray exists now; the icon docks when one appears.
    bool add(handle_t owner, const tray_icon_t& icon);
    void remove(handle_t owner, std::uint32_t id);
    void forget_owner(handle_t owner);
    // A new owner of a selection was announced on the root window.
    void on_manager(const XClientMessageEvent& message);

private:
    struct icon_t {
        handle_t owner = 0;
        tray_icon_t icon;
        Window window = 0;
        Time last_left_press = 0;
        int width = 0;
        int height = 0;
    };

    Window tray_owner() const;
    bool dock(icon_t& icon);
    void handle(std::uint32_t id, const XEvent& event);
    void draw(const icon_t& icon);
    void destroy(icon_t& icon);

    x11_window_system_t& system_;
    Display* display_;
    logger::log_fn_t log_;
    std::map<std::uint32_t, icon_t> icons_;
};

}  // namespace window

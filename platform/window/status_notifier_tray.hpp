#pragma once
// Our tray icons as StatusNotifierItems on the session bus, for the desktops whose panels host
// those (KDE Plasma, GNOME with the AppIndicator extension, Xfce's and MATE's plugins): the
// desktop draws the icon and its menu, and clicks and menu choices come back as tray events.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "foundation/logger.hpp"
#include "platform/window/window_system.hpp"

namespace window {

class status_notifier_tray_t {
public:
    using dispatch_fn_t = std::function<void(handle_t owner, const event_t& event)>;

    // Window thread; the loop watches the icons' bus connections.
    status_notifier_tray_t(event_loop_t& loop, dispatch_fn_t dispatch, logger::log_fn_t log);
    ~status_notifier_tray_t();
    status_notifier_tray_t(const status_notifier_tray_t&) = delete;
    status_notifier_tray_t& operator=(const status_notifier_tray_t&) = delete;

    // True when the session bus's StatusNotifierWatcher took the icon; false without a session
    // bus or a watcher on it.
    bool add(handle_t owner, const tray_icon_t& icon);
    void remove(handle_t owner, std::uint32_t id);
    void forget_owner(handle_t owner);

    struct item_t;

private:
    event_loop_t& loop_;
    dispatch_fn_t dispatch_;
    logger::log_fn_t log_;
    std::map<std::uint32_t, std::unique_ptr<item_t>> items_;
};

}  // namespace window

// The headless window system's desktop services: hotkeys, tray icon, popup menu, message box.
#include <cstdio>

#include "foundation/log_format.hpp"
#include "platform/window/headless_window_system.hpp"

namespace window {
namespace {

// Hotkeys match whatever the lock keys' state, as they do on a desktop.
constexpr std::uint32_t lock_modifiers = mod_caps_lock | mod_num_lock;

}  // namespace

// A hotkey is keyed by its combination with Caps Lock and Num Lock stripped, so Ctrl+Caps Lock+K
// registers as Ctrl+K. It fails for an unknown window, for a combination held elsewhere or already
// registered, or for an id this window already uses.
bool headless_window_system_t::register_hotkey(handle_t window, std::uint32_t id,
                                               std::uint32_t modifiers, std::uint32_t key_code) {
    if (!exists(window)) {
        return false;
    }
    const combination_t combination{modifiers & ~lock_modifiers, key_code};
    if (held_elsewhere_.count(combination) != 0 || hotkeys_.count(combination) != 0) {
        return false;
    }
    for (const auto& [taken, hotkey] : hotkeys_) {
        if (hotkey.window == window && hotkey.id == id) {
            return false;
        }
    }
    hotkeys_[combination] = hotkey_t{window, id};
    return true;
}

// Removes the first entry matching both window and id; register_hotkey keeps that pair unique.
bool headless_window_system_t::unregister_hotkey(handle_t window, std::uint32_t id) {
    for (auto it = hotkeys_.begin(); it != hotkeys_.end(); ++it) {
        if (it->second.window == window && it->second.id == id) {
            hotkeys_.erase(it);
            return true;
        }
    }
    return false;
}

// Simulates a key press. The event carries the lock-stripped modifiers and goes to the registering
// window through dispatch; true only when a hotkey matched.
bool headless_window_system_t::press_keys(std::uint32_t modifiers, std::uint32_t key_code) {
    const combination_t combination{modifiers & ~lock_modifiers, key_code};
    auto found = hotkeys_.find(combination);
    if (found == hotkeys_.end()) {
        return false;
    }
    event_t event;
    event.kind = event_kind_t::hotkey;
    event.id = found->second.id;
    event.modifiers = combination.first;
    event.key_code = key_code;
    dispatch(found->second.window, event);
    return true;
}

void headless_window_system_t::hold_hotkey_elsewhere(std::uint32_t modifiers,
                                                     std::uint32_t key_code) {
    // Makes later register_hotkey calls for this combination fail.
    held_elsewhere_.insert({modifiers & ~lock_modifiers, key_code});
}

bool headless_window_system_t::add_tray_icon(handle_t owner, const tray_icon_t& icon) {
    if (!exists(owner)) {
        return false;
    }
    // The icon is recorded even without a tray, replacing any icon with the same id, so it docks
    // once set_tray_available(true) is called. The false return only reports that it is not shown
    // yet.
    tray_icons_[icon.id] = owner;
    if (!config_.tray_available) {
        log_format(log_, logger::level_t::warning, "no system tray: icon %d waits for one",
                   icon.id);
    }
    return config_.tray_available;
}

void headless_window_system_t::remove_tray_icon(handle_t owner, std::uint32_t id) {
    auto found = tray_icons_.find(id);
    // Only the owner that added an icon can remove it.
    if (found != tray_icons_.end() && found->second == owner) {
        tray_icons_.erase(found);
    }
}

void headless_window_system_t::set_tray_available(bool available) {
    config_.tray_available = available;
}

std::vector<std::uint32_t> headless_window_system_t::docked_tray_icons() const {
    std::vector<std::uint32_t> docked;
    // Without a tray nothing is docked, though the icons stay recorded.
    if (config_.tray_available) {
        for (const auto& [id, owner] : tray_icons_) {
            docked.push_back(id);
        }
    }
    return docked;
}

void headless_window_system_t::click_tray(std::uint32_t id, tray_action_t action) {
    auto found = tray_icons_.find(id);
    // Clicks on an unknown icon, or while no tray is available, are dropped; the event's screen
    // point is the configured cursor.
    if (found == tray_icons_.end() || !config_.tray_available) {
        return;
    }
    event_t event;
    event.kind = event_kind_t::tray;
    event.id = id;
    event.tray_action = action;
    event.screen_point = config_.cursor;
    dispatch(found->second, event);
}

std::uint32_t headless_window_system_t::track_popup_menu(handle_t,
                                                         const std::vector<menu_item_t>& items,
                                                         point_t) {
    // Returns what the chooser picks from the items, or 0 when no chooser is set.
    return menu_chooser_ ? menu_chooser_(items) : 0;
}

void headless_window_system_t::message_box(const std::string& text, const std::string& caption) {
    // Besides being logged and printed to stderr, each box is kept as one "caption: text" string.
    log_format(log_, logger::level_t::warning, "%s: %s", caption, text);
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    message_boxes_.push_back(caption + ": " + text);
}

}  // namespace window

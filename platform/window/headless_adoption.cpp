// Another program's windows inside ours, kept in memory: tests open and destroy them.
#include "platform/window/headless_window_system.hpp"

namespace window {

// Replaces any earlier watch. Only open_foreign_window consults it, so windows opened before this
// call are not reported, and only class_name decides which windows are.
void headless_window_system_t::watch_new_windows(const std::string& class_name,
                                                 const std::string& toolkit_instance,
                                                 std::function<void(handle_t)> on_new) {
    watched_class_ = class_name;
    toolkit_instance_ = toolkit_instance;
    on_new_window_ = std::move(on_new);
}

handle_t headless_window_system_t::open_foreign_window(const std::string& class_name) {
    const handle_t foreign = next_handle_++;
    foreign_[foreign].class_name = class_name;
    // An empty watched class matches nothing. The callback is copied first, so it can call
    // watch_new_windows again without destroying the function being run.
    if (!watched_class_.empty() && class_name == watched_class_ && on_new_window_) {
        auto on_new = on_new_window_;
        on_new(foreign);
    }
    return foreign;
}

void headless_window_system_t::destroy_foreign_window(handle_t foreign) {
    const auto found = foreign_.find(foreign);
    if (found == foreign_.end()) {
        return;
    }
    // The host is read before erasing; a host that still exists gets an adopted_gone event.
    const handle_t host = found->second.host;
    foreign_.erase(found);
    if (host != 0 && exists(host)) {
        event_t gone;
        gone.kind = event_kind_t::adopted_gone;
        deliver(host, gone);
    }
}

void headless_window_system_t::adopt_window(handle_t host, handle_t foreign) {
    const auto found = foreign_.find(foreign);
    if (found == foreign_.end()) {
        return;
    }
    // Adopting into a host takes the host away from any other window it held, so each host keeps
    // one adopted window. Host 0 skips this and leaves the window adopted with no host.
    if (host != 0) {
        for (auto& [other, adopted] : foreign_) {
            if (adopted.host == host && other != foreign) {
                adopted.host = 0;  // one adopted window per host
            }
        }
    }
    found->second.adopted = true;
    // A host that does not exist is stored as 0, yet the window is still marked adopted.
    found->second.host = exists(host) ? host : 0;
}

// Linear search over the foreign windows. Host 0 never matches, so it returns 0 rather than some
// unhosted window.
handle_t headless_window_system_t::adopted_window(handle_t host) const {
    for (const auto& [foreign, adopted] : foreign_) {
        if (host != 0 && adopted.host == host) {
            return foreign;
        }
    }
    return 0;
}

handle_t headless_window_system_t::adoption_host(handle_t foreign) const {
    const auto found = foreign_.find(foreign);
    return found == foreign_.end() ? 0 : found->second.host;
}

void headless_window_system_t::set_adopted_hidden(handle_t foreign, bool hidden) {
    if (const auto found = foreign_.find(foreign); found != foreign_.end()) {
        found->second.hidden = hidden;
    }
}

bool headless_window_system_t::adopted_hidden(handle_t foreign) const {
    const auto found = foreign_.find(foreign);
    return found != foreign_.end() && found->second.hidden;
}

void headless_window_system_t::set_adopted_size(handle_t foreign, extent_t size) {
    if (const auto found = foreign_.find(foreign); found != foreign_.end()) {
        found->second.size = size;
    }
}

extent_t headless_window_system_t::adopted_size(handle_t foreign) const {
    const auto found = foreign_.find(foreign);
    if (found == foreign_.end()) {
        return {};
    }
    // A hosted window takes its host's current rectangle size; a size from set_adopted_size
    // applies only while it has no host.
    if (found->second.host != 0) {
        const rect_t rect = window_rect(found->second.host);
        return {rect.width(), rect.height()};
    }
    return found->second.size;
}

void headless_window_system_t::set_input_zone(handle_t host, const rect_t& zone) {
    if (!exists(host)) {
        return;
    }
    // An empty or inverted zone removes the host's zone, and input_zone then returns an empty
    // rect_t.
    if (zone.width() <= 0 || zone.height() <= 0) {
        input_zones_.erase(host);
    } else {
        input_zones_[host] = zone;
    }
}

rect_t headless_window_system_t::input_zone(handle_t host) const {
    const auto found = input_zones_.find(host);
    return found == input_zones_.end() ? rect_t{} : found->second;
}

// Replaces the window's whole list; unknown windows are ignored.
void headless_window_system_t::hold_keys(handle_t window,
                                         const std::vector<key_combination_t>& keys) {
    if (exists(window)) {
        held_keys_[window] = keys;
    }
}

// Modifiers must match exactly, lock keys included, unlike the hotkey lookups.
bool headless_window_system_t::holds_key(handle_t window, std::uint32_t modifiers,
                                         std::uint32_t key_code) const {
    const auto found = held_keys_.find(window);
    if (found == held_keys_.end()) {
        return false;
    }
    for (const key_combination_t& key : found->second) {
        if (key.modifiers == modifiers && key.key_code == key_code) {
            return true;
        }
    }
    return false;
}

}  // namespace window

/*
 * Keeps page windows, each owned by a unique_ptr, in a map keyed by window identifier. Lookups by
 * identifier use the map directly, while lookups by window handle or browser scan all entries in
 * identifier order and return the first match.
 */
#include "client/ui/page_registry.hpp"

#include <utility>

namespace tovik::ui {

page_window_t* page_registry_t::find(const std::string& wnd_id) const {
    const auto found = windows_.find(wnd_id);
    return found == windows_.end() ? nullptr : found->second.get();
}

page_window_t* page_registry_t::find_window(window::handle_t window) const {
    return find_if([window](const page_window_t& page) { return page.window_handle() == window; });
}

page_window_t* page_registry_t::find_browser(engine::browser_id_t browser) const {
    return find_if([browser](const page_window_t& page) { return page.browser() == browser; });
}

page_window_t* page_registry_t::find_if(
    const std::function<bool(const page_window_t&)>& wanted) const {
    for (const auto& [wnd_id, page] : windows_) {
        if (wanted(*page)) {
            return page.get();
        }
    }
    return nullptr;
}

std::unique_ptr<page_window_t> page_registry_t::put(const std::string& wnd_id,
                                                    std::unique_ptr<page_window_t> window) {
    // operator[] makes an empty slot for a new identifier, so the swap hands back nullptr then, or
    // the replaced window when the identifier was taken.
    auto& slot = windows_[wnd_id];
    std::swap(slot, window);
    return window;
}

std::unique_ptr<page_window_t> page_registry_t::take(const std::string& wnd_id) {
    const auto found = windows_.find(wnd_id);
    if (found == windows_.end()) {
        return nullptr;
    }
    auto window = std::move(found->second);
    windows_.erase(found);
    return window;
}

}  // namespace tovik::ui

namespace tovik::ui {

std::unique_ptr<page_window_t> page_registry_t::take_window(window::handle_t window) {
    // The first entry with the handle leaves the map, and the caller owns the returned page.
    for (auto found = windows_.begin(); found != windows_.end(); ++found) {
        if (found->second->window_handle() == window) {
            auto page = std::move(found->second);
            windows_.erase(found);
            return page;
        }
    }
    return nullptr;
}

}  // namespace tovik::ui

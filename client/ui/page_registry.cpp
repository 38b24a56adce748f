#include "client/ui/page_registry.hpp"

#include <utility>

namespace tovik::ui {

page_window_t* page_registry_t::find(const std::string& wnd_id) const {
    const auto found = windows_.find(wnd_id);
    return found == windows_.end() ? nullptr : found->second.get();
}

page_window_t& page_registry_t::put(const std::string& wnd_id,
                                    std::unique_ptr<page_window_t> window) {
    auto& slot = windows_[wnd_id];
    slot = std::move(window);
    return *slot;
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

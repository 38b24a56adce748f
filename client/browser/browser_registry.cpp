/*
 * Keeps a map from window names to engine browser identifiers behind one mutex, so each method is
 * atomic on its own. One browser may sit under several names, and lookups by identifier walk the
 * whole map in sorted name order.
 */
#include "client/browser/browser_registry.hpp"

namespace tovik::browser {

void browser_registry_t::set(const std::string& name, engine::browser_id_t browser) {
    std::lock_guard lock(mutex_);
    browsers_[name] = browser;
}

engine::browser_id_t browser_registry_t::find(const std::string& name) const {
    std::lock_guard lock(mutex_);
    const auto found = browsers_.find(name);
    return found == browsers_.end() ? 0 : found->second;
}

std::string browser_registry_t::name_of(engine::browser_id_t browser) const {
    std::lock_guard lock(mutex_);
    for (const auto& [name, id] : browsers_) {
        if (id == browser) {
            return name;
        }
    }
    return {};
}

void browser_registry_t::erase(const std::string& name) {
    std::lock_guard lock(mutex_);
    browsers_.erase(name);
}

void browser_registry_t::erase_browser(engine::browser_id_t browser) {
    std::lock_guard lock(mutex_);
    for (auto entry = browsers_.begin(); entry != browsers_.end();) {
        // erase returns the following entry, so the loop moves on in both cases and never steps
        // from an erased iterator.
        entry = entry->second == browser ? browsers_.erase(entry) : std::next(entry);
    }
}

}  // namespace tovik::browser

/*
 * A name-to-handler map behind one mutex: add overwrites a duplicate name, and find leaves the
 * handler unchanged and returns false for an unknown name.
 */
#include "client/api/command_registry.hpp"

namespace tovik {

void command_registry_t::add(const std::string& name, command_fn_t handler) {
    std::lock_guard lock(mutex_);
    handlers_[name] = std::move(handler);
}

bool command_registry_t::find(const std::string& name, command_fn_t& handler) const {
    std::lock_guard lock(mutex_);
    const auto found = handlers_.find(name);
    if (found == handlers_.end()) {
        return false;
    }
    handler = found->second;
    return true;
}

}  // namespace tovik

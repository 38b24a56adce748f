/*
 * A mutex-guarded map from executable name to parameter text; a later remember for the same name
 * replaces the earlier text.
 */
#include "client/api/started_params.hpp"

namespace tovik {

void started_params_t::remember(const std::string& name, const std::string& params) {
    std::lock_guard lock(mutex_);
    params_[name] = params;
}

std::string started_params_t::find(const std::string& name) const {
    std::lock_guard lock(mutex_);
    const auto found = params_.find(name);
    return found == params_.end() ? std::string() : found->second;
}

}  // namespace tovik
